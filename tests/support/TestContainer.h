// A container with fixed metrics for the engine's tests. Every code point advances 1 em; ascent
// 0.8 em, descent 0.2 em, x-height 0.8 em, line height 1 em, so layouts come out in round
// numbers and match pages measured in a browser with a box font of the same metrics. Image sizes
// come from the PNG header of a file; every drawing, clip, opacity and transform call is recorded
// as one line of text, and host events as another list, for the tests to compare.
#pragma once

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Quillon.Background.h"
#include "Quillon.Container.h"

namespace wltest {

struct TestFont {
  std::string Family;
  float Size = 0;
  int32_t Weight = 400;
  uint8_t Style = 0;
};

// Width and height from a PNG file's IHDR chunk; false for anything that is not a PNG.
bool ReadPngSize(const std::filesystem::path& path, uint32_t& width, uint32_t& height);

class TestContainer : public TQuillonContainer {
public:
  TestContainer();
  ~TestContainer() override;

  // Settings.
  TQuillonPosition ClientRect = TQuillonPosition::Create(0, 0, 800, 600);
  TQuillonMediaFeatures MediaFeatures;
  float DefaultFontSize = 16;
  std::string DefaultFontName = "serif";
  std::string Language = "en";
  std::string Culture;
  bool Transforms = true;
  // Relative image URLs with no base URL resolve against this folder.
  std::filesystem::path ImageFolder;
  // Images without files, by URL as written: their size, and for images that have no intrinsic
  // size but an aspect ratio (as SVG images may), the ratio GetImageSizeEx reports.
  std::map<std::string, TQuillonSizeF> ImageSizes;
  std::map<std::string, float> ImageRatios;
  // Every LoadImage call as "url|baseUrl", in order.
  std::vector<std::string> ImageRequests;
  // Style sheets ImportCss hands out, by URL as written.
  std::map<std::string, std::string> Sheets;

  // What happened.
  std::vector<std::string> Drawing;  // one line per drawing, clip, opacity or transform call
  std::vector<std::string> Events;   // one line per host event (caption, links, hover, cursor...)
  std::vector<TQuillonBackgroundLayerPaint> SolidFills;  // the geometry of every DrawSolidFill
  std::string Caption;
  std::string BaseUrl;
  std::string Cursor = "auto";

  size_t LiveFontCount() const { return fonts_.size(); }
  // The font behind a handle this container made; null for anything else.
  const TestFont* FontOf(TQuillonFontHandle font) const;

  TQuillonFontHandle CreateFont(const TQuillonFontDescription& descr, TQuillonDocument* doc,
                                TQuillonFontMetrics& metrics) override;
  void DeleteFont(TQuillonFontHandle font) override;
  void DeleteFontFace(void* handle) override;
  float TextWidth(const std::string& text, TQuillonFontHandle font) override;
  void DrawText(TQuillonDrawHandle hdc, const std::string& text, TQuillonFontHandle font,
                const TQuillonWebColor& color, const TQuillonPosition& pos) override;
  float PointsToPixels(float pt) override;
  float GetDefaultFontSize() override;
  std::string GetDefaultFontName() override;
  void DrawListMarker(TQuillonDrawHandle hdc, const TQuillonListMarker& marker) override;
  TQuillonImageHandle LoadImage(const std::string& url, const std::string& baseUrl) override;
  void GetImageSize(const std::string& url, const std::string& baseUrl, TQuillonSizeF& size) override;
  void GetImageSizeEx(const std::string& url, const std::string& baseUrl, TQuillonSizeF& size, bool& hasRatio,
                      float& ratio) override;
  void DrawImage(TQuillonDrawHandle hdc, const TQuillonBackgroundLayerPaint& layer, const std::string& url,
                 const std::string& baseUrl, TQuillonImageHandle image, double time) override;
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
  void SetBaseUrl(const std::string& baseUrl) override;
  void OnLink(TQuillonDocument* doc, TQuillonElement* el) override;
  void OnAnchorClick(const std::string& url, TQuillonElement* el) override;
  void OnHoverChange(TQuillonElement* el, bool leaving) override;
  void SetCursor(const std::string& cursor) override;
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
  TQuillonElement* CreateElement(const std::string& tagName, const std::vector<TQuillonHtmlAttribute>& attributes,
                                 TQuillonDocument* doc) override;
  void FillRect(TQuillonDrawHandle hdc, const TQuillonPosition& pos, const TQuillonWebColor& color) override;
  void DrawLine(TQuillonDrawHandle hdc, float x1, float y1, float x2, float y2, const TQuillonWebColor& color,
                float width, uint8_t style) override;

private:
  struct Image {
    std::string Key;
    float Width = 0, Height = 0;
  };
  std::filesystem::path Resolve(const std::string& url, const std::string& baseUrl) const;
  const Image* FindImage(const std::string& url, const std::string& baseUrl);

  std::map<const void*, std::unique_ptr<TestFont>> fonts_;
  std::vector<Image> images_;  // handle = index + 1
};

// "x,y,w,h" with the shortest exact float text, as the recorded lines write rectangles.
std::string RectText(const TQuillonPosition& pos);

}  // namespace wltest
