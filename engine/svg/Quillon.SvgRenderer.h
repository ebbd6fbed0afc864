// The SVG document's renderer base: the value parsers, path data, arcs and transform lists that
// every concrete renderer shares. Geometry leaves it only through the virtual path operations, so
// a renderer decides what "drawing" means (the canvas renderer paints, a test records).
//
// Numbers are read with "." whatever the process locale is. No parser raises: bad text gives 0,
// an empty list or false.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "Quillon.SimpleXml.h"
#include "Quillon.SvgAnimation.h"
#include "Quillon.Types.h"
#include "Quillon.WebColor.h"

using TQuillonSingleArray = std::vector<float>;

// One path command as written (letter case kept) with its numbers.
struct TQuillonSvgPathCmd {
  char Command = 0;
  TQuillonSingleArray Numbers;
};
using TQuillonSvgPathCmdList = std::vector<TQuillonSvgPathCmd>;

// The points a path's start and end markers are placed and turned by.
struct TQuillonSvgMarkerInfo {
  float StartX = 0, StartY = 0;
  float EndX = 0, EndY = 0;
  float FirstX = 0, FirstY = 0;
  float LastX = 0, LastY = 0;
  bool HasFirst = false;
};

// One decimal number ("12px" is no number: callers strip units). Beyond ±1e15 clamps; malformed
// text and exponents below -60 give 0.
float ParseSvgNumber(std::string_view text);
// Ignoring trailing blanks, ends with "%" or with "em" in any case.
bool EndsWithPercentOrEm(std::string_view text);
// The id after the first "#" of a url(...) reference, up to ")"; empty without "#".
std::string ExtractUrlId(std::string_view text);

enum class TQuillonSvgLineCap : uint8_t { slcButt, slcRound, slcSquare };
enum class TQuillonSvgLineJoin : uint8_t { sljMiter, sljRound, sljBevel };
enum class TQuillonSvgTextAnchor : uint8_t { staStart, staEnd, staMiddle };
enum class TQuillonSvgBlendMode : uint8_t {
  sbmNormal, sbmMultiply, sbmScreen, sbmOverlay, sbmDarken, sbmLighten, sbmColorDodge, sbmColorBurn,
  sbmHardLight, sbmSoftLight, sbmDifference, sbmExclusion, sbmHue, sbmSaturation, sbmColor, sbmLuminosity
};
enum class TQuillonSvgDominantBaseline : uint8_t {
  sdbAuto, sdbHanging, sdbMiddle, sdbCentral, sdbMathematical, sdbIdeographic, sdbTextBeforeEdge, sdbTextAfterEdge
};
constexpr uint32_t tdUnderline = 1;
constexpr uint32_t tdOverline = 2;
constexpr uint32_t tdLineThrough = 4;

// The computed style of one element, copied from parent to child.
struct TQuillonSvgState {
  TQuillonWebColor FillColor = TQuillonWebColor::Black();
  TQuillonWebColor StrokeColor = TQuillonWebColor::Black();
  TQuillonWebColor Color = TQuillonWebColor::Black();
  float StrokeWidth = 1;
  TQuillonSvgLineCap LineCap = TQuillonSvgLineCap::slcButt;
  TQuillonSvgLineJoin LineJoin = TQuillonSvgLineJoin::sljMiter;
  TQuillonSingleArray DashArray;
  float DashOffset = 0;
  float Opacity = 1;
  bool Hidden = false;
  float FillOpacity = 1;
  float StrokeOpacity = 1;
  bool HasFill = true;
  bool HasStroke = false;
  bool EvenOdd = false;
  std::string FontFamily = "sans-serif";
  float FontSize = 16;
  int32_t FontWeight = 400;
  bool Italic = false;
  float LetterSpacing = 0;
  TQuillonSvgTextAnchor TextAnchor = TQuillonSvgTextAnchor::staStart;
  uint32_t TextDecoration = 0;
  std::string FillRef;
  std::string StrokeRef;
  TQuillonSvgBlendMode BlendMode = TQuillonSvgBlendMode::sbmNormal;
  bool PreserveSpace = false;
  bool StrokeFirst = false;
  float BaselineShift = 0;
  TQuillonSvgDominantBaseline DominantBaseline = TQuillonSvgDominantBaseline::sdbAuto;
  std::string MarkerStart, MarkerMid, MarkerEnd;
};

// One colour stop of a gradient; the stop's opacity is already in the colour's alpha.
struct TQuillonSvgGradientStop {
  float Offset = 0;
  TQuillonWebColor Color;
};

// A linearGradient or radialGradient element as parsed, before href inheritance.
class TQuillonSvgGradient {
public:
  std::string Id;
  bool IsRadial = false;
  float X1 = 0, Y1 = 0, X2 = 1, Y2 = 0;
  float CX = 0.5f, CY = 0.5f, R = 0.5f;
  float FX = -1, FY = -1;  // -1: not given
  std::vector<TQuillonSvgGradientStop> Stops;
  bool UserSpaceOnUse = false;
  std::string Href;       // without "#"
  std::string Transform;  // the gradientTransform text, unparsed
  bool HasUnits = false;
  bool HasGeometry = false;
  bool HasTransform = false;
  uint8_t Spread = 0;  // 0 pad, 1 repeat, 2 reflect
  bool HasSpread = false;
};

// A resolved pattern: its tile, viewBox, first image and content element.
struct TQuillonSvgPatternInfo {
  std::string ImageHref;
  float TileX = 0, TileY = 0, TileWidth = 0, TileHeight = 0;
  bool HasViewBox = false;
  float ViewBoxX = 0, ViewBoxY = 0, ViewBoxWidth = 0, ViewBoxHeight = 0;
  float ImageX = 0, ImageY = 0, ImageWidth = 0, ImageHeight = 0;
  bool UserSpaceUnits = false;
  bool ContentBoundingBox = false;
  const TDOMElement* ContentElement = nullptr;
  bool HasContent = false;
  bool HasTransform = false;
  TQuillonMatrix PatternTransform;

  // Everything but the transform to zero; the transform is read only with HasTransform.
  void Clear()
  {
    const TQuillonMatrix keep = PatternTransform;
    *this = TQuillonSvgPatternInfo{};
    PatternTransform = keep;
  }
};

// The base value of an animated property when nothing sets it.
struct TQuillonSvgPropertyDefault {
  std::string_view Name;
  bool Inherited;
  std::string_view Default;
};

class TQuillonSvgRendererBase {
public:
  // The control-point distance of a quarter circle drawn as one cubic, as a fraction of the radius.
  static constexpr float CircleK = 0.55228478f;

  TQuillonSvgRendererBase() = default;
  TQuillonSvgRendererBase(const TQuillonSvgRendererBase&) = delete;
  TQuillonSvgRendererBase& operator=(const TQuillonSvgRendererBase&) = delete;
  virtual ~TQuillonSvgRendererBase();

  // ---- the document ----
  std::unique_ptr<TXMLDocument> FDocument;
  TDOMElement* FRoot = nullptr;
  TQuillonSvgState FRootState;
  float FViewBoxX = 0, FViewBoxY = 0, FViewBoxWidth = 0, FViewBoxHeight = 0;
  bool FHasIntrinsicSize = false;
  bool FOverflowVisible = true;
  // Paint-server caches, created on first use; freed by Clear and when an animation frame changes
  // a paint server.
  std::unique_ptr<std::unordered_map<std::string, std::unique_ptr<TQuillonSvgGradient>>> FGradients;
  std::unique_ptr<std::unordered_map<std::string, TQuillonSvgPatternInfo>> FPatterns;
  // Created on first use; "no index" and "an empty index" differ for paint fallbacks.
  std::unique_ptr<std::unordered_map<std::string, TDOMElement*>> FIds;
  std::unique_ptr<std::unordered_map<std::string, std::string>> FCssRules;
  std::unordered_map<std::string, std::string> FDeclarations;
  int32_t FUseDepth = 0, FElementBudget = 0, FMarkerDepth = 0;
  int32_t FClipUseDepth = 0;
  bool FGeometryEmitted = false;
  // Reference sizes for percentages; the document renderer sets them when it starts drawing and
  // nested viewports change them.
  float FViewportWidth = 0;
  float FViewportHeight = 0;
  int32_t FImageSearchBudget = 0;
  std::string FLanguage;
  TQuillonWebColor FContextFill, FContextStroke;
  bool FHasContextFill = false, FHasContextStroke = false;
  std::unique_ptr<TQuillonSvgAnimationSet> FAnimations;
  double FAnimationTime = 0;
  bool FAnimationDirty = false;
  bool FAnimatesPaintServers = false;
  TQuillonSvgState FDefaultState;

  // ---- drawing operations a concrete renderer maps to its surface ----
  virtual void MoveTo(float x, float y);
  virtual void LineTo(float x, float y);
  virtual void CubicTo(float x1, float y1, float x2, float y2, float x, float y);
  virtual void ClosePath();
  virtual void SaveState();
  virtual void RestoreState();
  virtual void ConcatTransform(const TQuillonMatrix& m);
  virtual void PaintPath(const TQuillonSvgState& state);
  virtual void PushOpacity(float opacity);
  // PushOpacity for drawing that stays inside the rectangle (user units).
  virtual void PushOpacityWithin(float opacity, const TQuillonPosition& bounds);
  virtual void PopOpacity();
  virtual void ClipToPath(bool evenOdd);
  virtual void PushMaskImage(const std::string& href, float x, float y, float w, float h);
  virtual void PopMaskImage();
  virtual void DrawTextRun(const std::string& text, float x, float y, const TQuillonSvgState& state);
  virtual void DrawTextRunAt(const std::string& text, float x, float y, const TQuillonSvgState& state);
  virtual float MeasureText(const std::string& text, const TQuillonSvgState& state);
  virtual void DrawImage(const std::string& href, float x, float y, float w, float h);
  virtual void ReleaseImages();
  virtual void LayoutText(const TDOMElement* element, const TQuillonSvgState& state);
  virtual void Clear();

  // ---- loading ----
  // False (and 0 × 0) when the text holds no element; the intrinsic size after the size rules.
  bool LoadFromString(std::string text, float& width, float& height);
  bool LoadFromBuffer(const void* data, int64_t count, float& width, float& height);
  bool GetHasIntrinsicSize() const { return FHasIntrinsicSize; }
  float GetAspectRatio() const;
  void SetCurrentColor(const TQuillonWebColor& color);
  // NaN and negative times become 0, times above 10,000,000 s that limit.
  void SetAnimationTime(double seconds);
  bool HasAnimations() const { return FAnimations != nullptr; }
  std::unique_ptr<TQuillonSvgAnimTimeline> CreateAnimationTimeline() const;
  void BuildAnimation(const TDOMElement* element, const TDOMElement* parent, TQuillonSvgAnimKind kind);
  void PrepareAnimations();
  void GetBaseValue(std::string& text, const TDOMElement* element, const std::string& name);
  void UpdateAnimations();

  // ---- styles and the document index ----
  // The animated value when an animation has one, else the attribute, else def when it is
  // missing or empty.
  std::string GetAttr(const TDOMElement* node, std::string_view name, std::string_view def = {}) const;
  std::string GetHref(const TDOMElement* node) const { return GetAttr(node, "href"); }
  static const std::string& GetElementName(const TDOMElement* node) { return node->TagName; }
  void ParseStyleSheet(std::string_view text);
  std::string GetElementStyleText(const TDOMElement* node) const;
  void ParseDeclarations(std::string_view text);
  static std::string GetStyleProperty(std::string_view styleText, std::string_view name);
  void ApplyStyle(TQuillonSvgState& state, const TDOMElement* node, const TQuillonSvgState& parentState);
  void ApplyFontShorthand(std::string_view value, TQuillonSvgState& state) const;
  static std::string ParseFontFamily(std::string_view value);
  void IndexDocument(const TDOMElement* node);
  void CollectGradientsInDefs(const TDOMElement* node);
  // Gradient elements, clip paths, masks, patterns and markers.
  virtual void ParseGradient(const TDOMElement* element, bool radial);
  // The stored gradient of an id, parsing its element first when needed; nullptr when none.
  TQuillonSvgGradient* FindGradient(const std::string& id);
  // The gradient with what it inherits through href merged in; nullptr when it has no stops.
  TQuillonSvgGradient* ResolveGradient(const std::string& id);
  virtual void ApplyClipPath(const TDOMElement* node);
  virtual void ApplyMask(const TDOMElement* node, bool& pushed);
  virtual void DrawMarkers(const TDOMElement* element, const TQuillonSvgState& state, float startX, float startY,
                           float endX, float endY, float startAngle, float endAngle);
  void DrawMarker(const std::string& id, float x, float y, float angle, float strokeWidth,
                  const TQuillonSvgState& state, bool isStart);
  // True when the id names a pattern element.
  bool IsPatternRef(const std::string& id) const;
  // Resolves a pattern through its href chain (at most 10) and caches it; true when it can paint.
  bool GetPatternInfo(const std::string& id, TQuillonSvgPatternInfo& info);
  void ApplyPatternElement(const TDOMElement* element, TQuillonSvgPatternInfo& info);
  // The first image element inside a node (through use references); nullptr when none.
  const TDOMElement* FindFirstImage(const TDOMElement* node, int32_t depth);

  // ---- the drawing walk ----
  void RenderDocument();
  void RenderChildren(const TDOMElement* element, const TQuillonSvgState& parentState);
  void RenderElement(const TDOMElement* element, const TQuillonSvgState& state);
  void RenderUse(const TDOMElement* element, const TQuillonSvgState& state);
  void RenderSwitch(const TDOMElement* element, const TQuillonSvgState& state);
  void RenderNestedSvg(const TDOMElement* element, const TQuillonSvgState& state);
  void RenderImage(const TDOMElement* element, const TQuillonSvgState& state);
  bool MatchesLanguage(std::string_view languages) const;

  // ---- shapes ----
  void RenderRect(const TDOMElement* element, const TQuillonSvgState& state);
  void RenderCircle(const TDOMElement* element, const TQuillonSvgState& state);
  void RenderEllipse(const TDOMElement* element, const TQuillonSvgState& state);
  void RenderLine(const TDOMElement* element, const TQuillonSvgState& state);
  void RenderPoly(const TDOMElement* element, const TQuillonSvgState& state, bool closed);
  void RenderPath(const TDOMElement* element, const TQuillonSvgState& state);
  // Every non-blank descendant text in order, without desc, title and metadata.
  static std::string GetTextContent(const TDOMElement* element);

  // ---- text layout ----
  // Line breaks dropped (preserve: made spaces), tabs made spaces, runs of spaces collapsed
  // unless preserve.
  static std::string NormalizeSpace(std::string_view text, bool preserve);
  // The text of one text node as drawn: collapsed, a leading or trailing space dropped where the
  // neighbouring text already has one or the run begins or ends.
  static std::string PrepareTextChunk(const TDOMNode* node, bool preserve);
  void LayoutChunk(const TDOMElement* element, const TQuillonSvgState& state, float& x, float& y);
  // The advance of the element's text up to the first tspan with its own x (stop is then set).
  float MeasureChunk(const TDOMElement* element, const TQuillonSvgState& state, bool& stop);
  void LayoutTextChildren(const TDOMElement* element, const TQuillonSvgState& state, float& x, float& y);
  void DrawPositionedChars(const TDOMElement* tspan, const TQuillonSvgState& state, const TQuillonSingleArray& xs,
                           const TQuillonSingleArray& ys, float dx, float dy, float& x, float& y);

  // ---- values ----
  float ParseLength(std::string_view text) const;
  // What ParseLength reads from the animation's text of the number (FormatAnimNumber), found
  // without writing the text in all but the rare cases that lie near a rounding boundary.
  float AnimatedNumber(double x) const;
  float ParseLengthPct(std::string_view text, float reference) const;
  float DiagonalReference() const;
  bool TryParseLength(std::string_view text, float& value) const;
  float ParseFontRelativeLength(std::string_view text, float fontSize) const;
  void ParseFourNumbers(std::string_view text, float& a, float& b, float& c, float& d) const;
  void ParseNumberList(std::string_view text, TQuillonSingleArray& numbers) const;
  void ParseDashArray(std::string_view text, TQuillonSingleArray& dashes) const;
  bool ParseColor(std::string_view text, TQuillonWebColor& color) const;

  // ---- path data ----
  static TQuillonSvgPathCmdList ParsePathData(std::string_view text);
  // Sends the commands to the path operations.
  void BuildPath(const TQuillonSvgPathCmdList& commands);
  // The same with every point sent (both controls and the end of each cubic included) mapped
  // through m. Exact for any affine m, relative commands and arcs included.
  void BuildPathMapped(const TQuillonSvgPathCmdList& commands, const TQuillonMatrix& m);
  static TQuillonSvgMarkerInfo ComputeMarkerInfo(const TQuillonSvgPathCmdList& commands);
  // An elliptical arc from the current point (x0, y0), as up to four cubics.
  void AddArc(float x0, float y0, float rx, float ry, float angle, bool largeArc, bool sweep, float x, float y);
  // A moveto at the top and four cubics, clockwise, without a closepath.
  void EmitEllipse(float cx, float cy, float rx, float ry);

  // ---- transforms ----
  static void ParseTransformList(TQuillonMatrix& m, std::string_view text);
  // The element's (possibly animated) transform; true when it differs from the identity.
  bool GetElementTransform(const TDOMElement* node, TQuillonMatrix& m) const;
  void ApplyElementTransform(const TDOMElement* node);
  // Opens an opacity layer when the state's opacity is below 1 (or not a number); within, when
  // given, bounds everything the element draws (user units).
  void PushGroupOpacity(const TQuillonSvgState& state, bool& pushed, const TQuillonPosition* within = nullptr);
  // The outline of a clip or mask element and its descendants, every point mapped through m.
  void EmitClipGeometry(const TDOMElement* node, const TQuillonMatrix& m);

private:
  void RunPath(const TQuillonSvgPathCmdList& commands, const TQuillonMatrix* map);
  void ArcTo(const TQuillonMatrix* map, double x0, double y0, double rx, double ry, double angle, bool largeArc,
             bool sweep, double x, double y);
};
