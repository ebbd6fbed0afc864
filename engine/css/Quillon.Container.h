// The rendering engine's host interface. Documents, elements and render boxes never reach fonts,
// images, the window or the clock themselves: every such need goes through a container. The
// program's own container draws on a canvas; engine tests use a fixed-metrics one.
//
// Only canvas-level headers are included here: the style, document, image and animation types
// that merely pass through are declared, so every engine library can include this unit.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "Quillon.Borders.h"
#include "Quillon.FontDescription.h"
#include "Quillon.Types.h"
#include "Quillon.WebColor.h"

class TQuillonDocument;
class TQuillonElement;
class TQuillonCanvas;
class TQuillonAnimatedImage;
class TQuillonSvgAnimTimeline;
class TQuillonAnimationCursorBase;
class TQuillonGradient;
struct TQuillonBackgroundLayerPaint;
struct TQuillonHtmlAttribute;

// A font made by CreateFont; null means no font.
using TQuillonFontHandle = void*;
// A loaded image; 0 means no image.
using TQuillonImageHandle = uint64_t;
// What the host hands to the document's drawing and what every drawing operation receives
// first; containers that draw on their own surface ignore it.
using TQuillonDrawHandle = void*;
// One token of SplitText: the text, whether it is white space, and the caller's pointer.
using TQuillonSplitTextCallback = std::function<void(const std::string& text, bool isSpace, void* user)>;

// Frees an animation timeline. The timeline's class lives in the SVG library, which installs
// its deleter when the engine is set up; until then nothing can free a timeline here.
using TQuillonSvgAnimTimelineDeleter = void (*)(TQuillonSvgAnimTimeline* timeline);
void SetSvgAnimTimelineDeleter(TQuillonSvgAnimTimelineDeleter deleter);
void FreeSvgAnimTimeline(TQuillonSvgAnimTimeline* timeline);

// List-style types the container draws as shapes; every other value is drawn as the number.
constexpr uint8_t ListMarkerCircle = 1;
constexpr uint8_t ListMarkerDisc = 2;
constexpr uint8_t ListMarkerSquare = 3;

struct TQuillonListMarker {
  std::string Image;    // list-style-image URL, empty when none
  std::string BaseUrl;  // against which Image resolves
  uint8_t MarkerType = 0;
  TQuillonWebColor Color;  // the item's text colour
  TQuillonPosition Pos;    // the marker box in view coordinates
  int32_t Index = 0;       // the item's number
  TQuillonFontHandle Font = nullptr;
};

class TQuillonContainer {
public:
  TQuillonContainer() = default;
  virtual ~TQuillonContainer() = default;
  TQuillonContainer(const TQuillonContainer&) = delete;
  TQuillonContainer& operator=(const TQuillonContainer&) = delete;

  // Fonts and text. CreateFont is called on a document's font-cache miss; Doc gives the
  // document's @font-face registry.
  virtual TQuillonFontHandle CreateFont(const TQuillonFontDescription& descr, TQuillonDocument* doc,
                                        TQuillonFontMetrics& metrics) = 0;
  virtual void DeleteFont(TQuillonFontHandle font) = 0;
  // Releases the font a @font-face entry loaded; called once per loaded entry.
  virtual void DeleteFontFace(void* handle);
  virtual float TextWidth(const std::string& text, TQuillonFontHandle font) = 0;
  virtual void DrawText(TQuillonDrawHandle hdc, const std::string& text, TQuillonFontHandle font,
                        const TQuillonWebColor& color, const TQuillonPosition& pos) = 0;
  virtual float PointsToPixels(float pt) = 0;
  virtual float GetDefaultFontSize() = 0;
  virtual std::string GetDefaultFontName() = 0;
  virtual void DrawListMarker(TQuillonDrawHandle hdc, const TQuillonListMarker& marker) = 0;

  // Images. LoadImage answers 0 while the image is not available.
  virtual TQuillonImageHandle LoadImage(const std::string& url, const std::string& baseUrl) = 0;
  virtual void GetImageSize(const std::string& url, const std::string& baseUrl, TQuillonSizeF& size) = 0;
  // Size as GetImageSize gives it, plus the image's own aspect ratio (width / height) when it
  // declares one.
  virtual void GetImageSizeEx(const std::string& url, const std::string& baseUrl, TQuillonSizeF& size,
                              bool& hasRatio, float& ratio);
  // Image 0: load from url and baseUrl first. Time is the animation clock in seconds.
  virtual void DrawImage(TQuillonDrawHandle hdc, const TQuillonBackgroundLayerPaint& layer, const std::string& url,
                         const std::string& baseUrl, TQuillonImageHandle image, double time) = 0;
  // The container keeps the animation; null for still images.
  virtual TQuillonAnimatedImage* GetAnimatedImage(const std::string& url, const std::string& baseUrl);
  // A cursor the element keeps and hands to StopAnimation; null when the host does not animate.
  virtual TQuillonAnimationCursorBase* StartAnimation(TQuillonElement* el, TQuillonAnimatedImage* image);
  virtual void StopAnimation(TQuillonAnimationCursorBase* cursor);
  // Takes ownership of the timeline whatever it answers.
  virtual TQuillonAnimationCursorBase* StartTimedAnimation(TQuillonElement* el, TQuillonSvgAnimTimeline* timeline);
  // A new timeline the caller owns; null when the image is not SVG or has no animations.
  virtual TQuillonSvgAnimTimeline* GetSvgAnimationTimeline(const std::string& url, const std::string& baseUrl);

  // Backgrounds and borders.
  virtual void DrawSolidFill(TQuillonDrawHandle hdc, const TQuillonBackgroundLayerPaint& layer,
                             const TQuillonWebColor& color) = 0;
  virtual void DrawLinearGradient(TQuillonDrawHandle hdc, const TQuillonBackgroundLayerPaint& layer,
                                  const TQuillonGradient& gradient) = 0;
  virtual void DrawRadialGradient(TQuillonDrawHandle hdc, const TQuillonBackgroundLayerPaint& layer,
                                  const TQuillonGradient& gradient) = 0;
  virtual void DrawConicGradient(TQuillonDrawHandle hdc, const TQuillonBackgroundLayerPaint& layer,
                                 const TQuillonGradient& gradient) = 0;
  virtual void DrawBorders(TQuillonDrawHandle hdc, const TQuillonBorders& borders, const TQuillonPosition& pos,
                           bool root) = 0;

  // Document events.
  virtual void SetCaption(const std::string& caption) = 0;
  virtual void SetBaseUrl(const std::string& baseUrl) = 0;
  virtual void OnLink(TQuillonDocument* doc, TQuillonElement* el) = 0;
  virtual void OnAnchorClick(const std::string& url, TQuillonElement* el) = 0;
  // True when the host handled the click.
  virtual bool OnElementClick(TQuillonElement* el);
  virtual void OnHoverChange(TQuillonElement* el, bool leaving) = 0;
  virtual void SetCursor(const std::string& cursor) = 0;
  // 1 capitalize, 2 uppercase, 3 lowercase; other values leave the text.
  virtual void TransformText(std::string& text, uint8_t transform) = 0;
  // On return text is the sheet (empty when none) and baseUrl the base for its own references.
  virtual void ImportCss(std::string& text, const std::string& url, std::string& baseUrl) = 0;
  // Cuts a text node into words and white-space tokens, in order.
  virtual void SplitText(const std::string& text, const TQuillonSplitTextCallback& callback, void* user);

  // Drawing state.
  virtual void PushOpacity(float opacity);
  virtual void PopOpacity();
  virtual void PushClip(const TQuillonPosition& pos, const TQuillonBorderRadiuses& radii) = 0;
  virtual void PopClip() = 0;
  virtual void SaveState() = 0;
  virtual void RestoreState() = 0;
  virtual void ConcatTransform(float a, float b, float c, float d, float e, float f) = 0;
  virtual bool SupportsTransforms() = 0;

  // Viewport, media and language.
  virtual void GetClientRect(TQuillonPosition& rect) = 0;
  virtual void GetMediaFeatures(TQuillonMediaFeatures& features) = 0;
  virtual void GetLanguage(std::string& language, std::string& culture) = 0;
  // The host's own element for a tag; null lets the document create its standard one.
  virtual TQuillonElement* CreateElement(const std::string& tagName,
                                         const std::vector<TQuillonHtmlAttribute>& attributes,
                                         TQuillonDocument* doc) = 0;
  virtual void FillRect(TQuillonDrawHandle hdc, const TQuillonPosition& pos, const TQuillonWebColor& color);
  virtual void DrawLine(TQuillonDrawHandle hdc, float x1, float y1, float x2, float y2, const TQuillonWebColor& color,
                        float width, uint8_t style);

  // The byte length of the UTF-8 prefix of text whose width (TextWidth) lies closest to x; ties
  // keep the shorter prefix, and the result never falls inside a character.
  int32_t GetCharIndexAtX(const std::string& text, TQuillonFontHandle font, float x);
};

// A container that paints on a canvas of its own. Form controls and inline SVG draw and measure
// only through such a container, and text inputs read its caret blink phase.
class TQuillonCanvasContainer : public TQuillonContainer {
public:
  virtual TQuillonCanvas* GetCanvas() = 0;
  virtual bool GetCaretVisible() = 0;
};
