// The engine's host on a canvas: draws everything through one canvas, loads and caches images
// (files, program resources, data URIs, bytes the host registered and remote resources the host
// fetches), keeps decoded animations alive while they play, caches imported style sheets, loads
// @font-face fonts into the canvas, answers media queries with the view's size and colour scheme,
// and turns link, click and animation requests into events for the HTML view.
#pragma once

#include <cstdint>
#include <functional>
#include <istream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Base.Classes.h"
#include "Quillon.Container.h"
#include "Quillon.Types.h"

class TQuillonFontFaceEntry;

// Fetches a remote resource: writes its bytes into the stream and sets success.
using TQuillonFetchUrlEvent = std::function<void(void* sender, const std::string& url, TStream& stream, bool& success)>;

struct TQuillonCssCacheEntry {
  std::string Text;
  std::string BaseUrl;
};

// Image kinds the sniff tells apart.
enum TQuillonImageKind : uint8_t {
  ikUnknown = 0,
  ikPng = 1,
  ikJpeg = 2,
  ikBmp = 3,
  ikGif = 4,
  ikSvg = 5,
  ikWebP = 6,
};

class TQuillonNativeContainer : public TQuillonCanvasContainer {
public:
  explicit TQuillonNativeContainer(TQuillonCanvas* canvas);
  ~TQuillonNativeContainer() override;

  TQuillonCanvas* Canvas = nullptr;  // not owned
  std::map<std::string, TQuillonImageHandle> Images;
  std::map<std::string, std::unique_ptr<TQuillonAnimatedImage>> AnimatedImages;
  std::map<std::string, std::unique_ptr<TMemoryStream>> PendingImages;
  std::map<std::string, uint64_t> FailedUrls;  // key → millisecond tick of the failure
  std::vector<std::unique_ptr<TQuillonAnimatedImage>> RetiredAnimations;
  std::function<bool(TQuillonAnimatedImage*)> OnIsAnimationInUse;
  std::map<std::string, TQuillonCssCacheEntry> CssCache;
  std::string BaseUrl;
  float DefaultFontSize = 16;
  std::string DefaultFontName = "serif";
  float ClientWidth = 1024, ClientHeight = 768;
  // The view's handlers of link and element clicks (the container's own OnAnchorClick and
  // OnElementClick call them).
  std::function<void(void* sender, TQuillonElement* el, const std::string& url)> OnAnchorClickEvent;
  std::function<bool(void* sender, TQuillonElement* el)> OnElementClickEvent;
  TQuillonFetchUrlEvent OnFetchUrl;
  std::function<void(void* sender, const std::string& key, TQuillonAnimatedImage* image)> OnAnimatedImageLoaded;
  std::function<TQuillonAnimationCursorBase*(void* sender, TQuillonElement* el, TQuillonAnimatedImage* image)>
      OnStartAnimation;
  std::function<void(void* sender, TQuillonAnimationCursorBase* cursor)> OnStopAnimation;
  std::function<TQuillonAnimationCursorBase*(void* sender, TQuillonElement* el, TQuillonSvgAnimTimeline* timeline)>
      OnStartTimedAnimation;
  std::function<void(void* sender)> OnCaptionChange;
  std::string Caption;
  std::string Cursor;
  bool CaretVisible = true;
  uint8_t MediaType = 3;
  TQuillonColorScheme ColorScheme = TQuillonColorScheme::qcsAuto;
  // The millisecond clock of the failed-URL rule; a monotonic clock unless a test sets another.
  std::function<uint64_t()> Now;

  // The canvas-giving host.
  TQuillonCanvas* GetCanvas() override { return Canvas; }
  bool GetCaretVisible() override { return CaretVisible; }

  TQuillonFontHandle CreateFont(const TQuillonFontDescription& descr, TQuillonDocument* doc,
                                TQuillonFontMetrics& metrics) override;
  void DeleteFont(TQuillonFontHandle font) override;
  void DeleteFontFace(void* handle) override;
  float TextWidth(const std::string& text, TQuillonFontHandle font) override;
  void DrawText(TQuillonDrawHandle hdc, const std::string& text, TQuillonFontHandle font,
                const TQuillonWebColor& color, const TQuillonPosition& pos) override;
  float PointsToPixels(float pt) override;
  float GetDefaultFontSize() override { return DefaultFontSize; }
  std::string GetDefaultFontName() override { return DefaultFontName; }
  void DrawListMarker(TQuillonDrawHandle hdc, const TQuillonListMarker& marker) override;
  TQuillonImageHandle LoadImage(const std::string& url, const std::string& baseUrl) override;
  void GetImageSize(const std::string& url, const std::string& baseUrl, TQuillonSizeF& size) override;
  void GetImageSizeEx(const std::string& url, const std::string& baseUrl, TQuillonSizeF& size, bool& hasRatio,
                      float& ratio) override;
  void DrawImage(TQuillonDrawHandle hdc, const TQuillonBackgroundLayerPaint& layer, const std::string& url,
                 const std::string& baseUrl, TQuillonImageHandle image, double time) override;
  TQuillonAnimatedImage* GetAnimatedImage(const std::string& url, const std::string& baseUrl) override;
  TQuillonAnimationCursorBase* StartAnimation(TQuillonElement* el, TQuillonAnimatedImage* image) override;
  void StopAnimation(TQuillonAnimationCursorBase* cursor) override;
  TQuillonAnimationCursorBase* StartTimedAnimation(TQuillonElement* el, TQuillonSvgAnimTimeline* timeline) override;
  TQuillonSvgAnimTimeline* GetSvgAnimationTimeline(const std::string& url, const std::string& baseUrl) override;
  void DrawSolidFill(TQuillonDrawHandle hdc, const TQuillonBackgroundLayerPaint& layer,
                     const TQuillonWebColor& color) override;
  void DrawLinearGradient(TQuillonDrawHandle hdc, const TQuillonBackgroundLayerPaint& layer,
                          const TQuillonGradientBase& gradient) override;
  void DrawRadialGradient(TQuillonDrawHandle hdc, const TQuillonBackgroundLayerPaint& layer,
                          const TQuillonGradientBase& gradient) override;
  void DrawConicGradient(TQuillonDrawHandle hdc, const TQuillonBackgroundLayerPaint& layer,
                         const TQuillonGradientBase& gradient) override;
  void DrawBorders(TQuillonDrawHandle hdc, const TQuillonBorders& borders, const TQuillonPosition& pos,
                   bool root) override;
  void SetCaption(const std::string& caption) override;
  void SetBaseUrl(const std::string& baseUrl) override { BaseUrl = baseUrl; }
  void OnLink(TQuillonDocument* /*doc*/, TQuillonElement* /*el*/) override {}
  void OnAnchorClick(const std::string& url, TQuillonElement* el) override;
  bool OnElementClick(TQuillonElement* el) override;
  void OnHoverChange(TQuillonElement* /*el*/, bool /*leaving*/) override {}
  void SetCursor(const std::string& cursor) override { Cursor = cursor; }
  void TransformText(std::string& text, uint8_t transform) override;
  void ImportCss(std::string& text, const std::string& url, std::string& baseUrl) override;
  void PushOpacity(float opacity) override;
  void PopOpacity() override;
  void PushClip(const TQuillonPosition& pos, const TQuillonBorderRadiuses& radii) override;
  void PopClip() override;
  void SaveState() override;
  void RestoreState() override;
  void ConcatTransform(float a, float b, float c, float d, float e, float f) override;
  bool SupportsTransforms() override;
  void GetClientRect(TQuillonPosition& rect) override;
  void GetMediaFeatures(TQuillonMediaFeatures& features) override;
  void GetLanguage(std::string& language, std::string& culture) override;
  TQuillonElement* CreateElement(const std::string& /*tagName*/,
                                 const std::vector<TQuillonHtmlAttribute>& /*attributes*/,
                                 TQuillonDocument* /*doc*/) override
  {
    return nullptr;
  }
  void FillRect(TQuillonDrawHandle hdc, const TQuillonPosition& pos, const TQuillonWebColor& color) override;
  void DrawLine(TQuillonDrawHandle hdc, float x1, float y1, float x2, float y2, const TQuillonWebColor& color,
                float width, uint8_t style) override;

  // For the view.
  // Registers image bytes under "#" + name; decoded on first request.
  void AddImage(const std::string& name, TStream& stream);
  void RemoveImage(const std::string& name);
  // Forgets the page's images; images registered with AddImage stay.
  void ClearImages();
  void ClearCssCache() { CssCache.clear(); }
  // Frees retired animations no cursor uses any more (all of them when forced).
  void SweepRetiredAnimations(bool force);

  std::string ImageKey(const std::string& url, const std::string& baseUrl) const;
  std::string ResolveResourceUrl(const std::string& url, const std::string& baseUrl) const;
  static bool IsRemoteUrl(const std::string& url);
  static TQuillonImageKind SniffImageKind(std::istream& stream);
  // 0 without a canvas or for an empty stream.
  TQuillonImageHandle DecodeImageStream(std::istream& stream, const std::string& key);
  // True when the stream held an animation that is now kept under key.
  bool DecodeAnimation(std::istream& stream, const std::string& key, TQuillonImageHandle& handle);
  bool LoadFontFace(TQuillonFontFaceEntry& entry);
  // Whether the colour-scheme test finds the desktop dark (for the automatic scheme).
  static bool IsDarkDesktop();
  // The same test on one window colour: relative luminance below one half.
  static bool IsDarkColor(uint8_t r, uint8_t g, uint8_t b);

private:
  uint64_t NowTick() const;
  void RetireOrFree(std::unique_ptr<TQuillonAnimatedImage> animation);
  void FreeAnimation(TQuillonAnimatedImage& animation);
  bool ReadResource(const std::string& url, TMemoryStream& stream);
  bool FetchInto(const std::string& url, TMemoryStream& stream);
};

// Percent-decoding of file references: "%" and two hex digits give the byte; anything else stays.
std::string PercentDecodePath(const std::string& text);
