// The drawing walk over the element tree, its containers and the basic shapes.
#include <cmath>
#include <numbers>
#include <optional>

#include "Base.SysUtils.h"
#include "Quillon.SvgRenderer.h"

// Walks the parsed element tree in document order and turns it into the virtual path, paint, clip
// and layer calls. RenderDocument sets the viewport and the element budget; RenderChildren then
// computes a child's style from its parent's, and RenderElement picks a method by tag, with
// containers recursing into RenderChildren. Shapes, groups and images draw inside a TFrame, whose
// destructor undoes what its constructor pushed. Percentages resolve against FViewportWidth and
// FViewportHeight, which a nested svg swaps while its children draw. FUseDepth, FMarkerDepth and
// FElementBudget are shared by the whole walk and keep circular or fanned-out references finite.
void TQuillonSvgRendererBase::DrawMarkers(const TDOMElement*, const TQuillonSvgState& state, float startX,
                                          float startY, float endX, float endY, float startAngle, float endAngle)
{
  if (state.MarkerStart.empty() && state.MarkerMid.empty() && state.MarkerEnd.empty())
    return;
  const float strokeWidth = state.StrokeWidth;
  // ExtractUrlId gives an empty id for text without "#", so a value such as "none" passes the test
  // above but draws nothing here.
  if (const std::string id = ExtractUrlId(state.MarkerStart); !id.empty())
    DrawMarker(id, startX, startY, startAngle, strokeWidth, state, true);
  if (const std::string id = ExtractUrlId(state.MarkerEnd); !id.empty())
    DrawMarker(id, endX, endY, endAngle, strokeWidth, state, false);
}

// Looks the marker up by id, builds one matrix that puts its reference point on (x, y), and walks
// its children under that matrix. The marker depth, the context paints and the saved canvas state
// must all be back to their old values on return, because the shape's other marker and any
// enclosing marker rely on them.
void TQuillonSvgRendererBase::DrawMarker(const std::string& id, float x, float y, float angle, float strokeWidth,
                                         const TQuillonSvgState& state, bool isStart)
{
  if (!FIds)
    return;
  const auto it = FIds->find(id);
  if (it == FIds->end() || it->second->TagName != "marker")
    return;
  const TDOMElement* marker = it->second;
  // Marker content may hold shapes with markers of their own, even the same marker. The depth
  // limit ends such a cycle after four levels.
  if (FMarkerDepth >= 4)
    return;
  // A marker drawn from inside another also costs one unit of the budget, since nested markers can
  // multiply quickly; a marker directly on a shape is free.
  if (FMarkerDepth > 0) {
    if (FElementBudget <= 0)
      return;
    --FElementBudget;
  }
  const float markerWidth = ParseLength(GetAttr(marker, "markerWidth", "3"));
  const float markerHeight = ParseLength(GetAttr(marker, "markerHeight", "3"));
  const float refX = ParseLength(GetAttr(marker, "refX", "0"));
  const float refY = ParseLength(GetAttr(marker, "refY", "0"));
  const std::string orient = GetAttr(marker, "orient", "auto");
  const std::string units = GetAttr(marker, "markerUnits", "strokeWidth");
  float vbx = 0, vby = 0, vbw = 0, vbh = 0;
  bool hasViewBox = false;
  if (const std::string vb = GetAttr(marker, "viewBox"); !vb.empty()) {
    ParseFourNumbers(vb, vbx, vby, vbw, vbh);
    // Both sizes must be positive because they become divisors below. Without a usable viewBox the
    // scale stays 1 and marker content is drawn in its own units.
    hasViewBox = vbw > 0 && vbh > 0;
  }
  float sx = 1, sy = 1;
  if (hasViewBox) {
    sx = markerWidth / vbw;
    sy = markerHeight / vbh;
  }
  // Each Multiply adds a step nearer to the marker content, so the content meets these steps from
  // last to first: viewBox origin, scale, reference offset, stroke width, rotation, position.
  // Changing the order would turn or scale the marker about the wrong point.
  TQuillonMatrix m = TQuillonMatrix::Translate(x, y);
  // Only the start marker gets the half turn: with auto-start-reverse and an angle of 30, the
  // start marker is turned by 210 and the end marker by 30.
  if (orient == "auto" || orient == "auto-start-reverse")
    m = TQuillonMatrix::Multiply(
        m, TQuillonMatrix::Rotate(angle + (orient == "auto-start-reverse" && isStart ? 180.0f : 0.0f)));
  if (units == "strokeWidth")
    m = TQuillonMatrix::Multiply(m, TQuillonMatrix::Scale(strokeWidth, strokeWidth));
  // The offset is already in scaled units because it is applied after the scale. With viewBox "0 0
  // 10 10", markerWidth 3 and refX 5, sx is 0.3 and the offset is -1.5; content x 5 scales to 1.5
  // and lands on 0, the marked point.
  m = TQuillonMatrix::Multiply(m, TQuillonMatrix::Translate(sx * (vbx - refX), sy * (vby - refY)));
  m = TQuillonMatrix::Multiply(m, TQuillonMatrix::Scale(sx, sy));
  m = TQuillonMatrix::Multiply(m, TQuillonMatrix::Translate(-vbx, -vby));
  SaveState();
  ConcatTransform(m);
  // Nested markers overwrite the context paints, so the enclosing marker's values are kept in
  // locals and put back after the children are drawn.
  const TQuillonWebColor savedFill = FContextFill, savedStroke = FContextStroke;
  const bool savedHasFill = FHasContextFill, savedHasStroke = FHasContextStroke;
  FContextFill = state.FillColor;
  FContextStroke = state.StrokeColor;
  // The context paints carry plain colours only. A shape painted through a reference has no single
  // colour to hand on, so the flag is false then.
  FHasContextFill = state.HasFill && state.FillRef.empty();
  FHasContextStroke = state.HasStroke && state.StrokeRef.empty();
  ++FMarkerDepth;
  TQuillonSvgState markerState;
  // The marker's style starts from the root's, not from the shape that uses it, so the shape's
  // fill, stroke width and so on do not leak into the marker.
  ApplyStyle(markerState, marker, FRootState);
  RenderChildren(marker, markerState);
  --FMarkerDepth;
  FContextFill = savedFill, FContextStroke = savedStroke;
  FHasContextFill = savedHasFill, FHasContextStroke = savedHasStroke;
  RestoreState();
}

namespace {

// The full frame (or the frame without mask) of an element: state, transform, clip, mask,
// opacity; torn down in reverse by Close. A shape passes the bounds of everything it draws, so
// that its opacity layer need not cover more.
class TFrame {
public:
  TFrame(TQuillonSvgRendererBase& r, const TDOMElement* node, const TQuillonSvgState& state, bool withMask,
         const TQuillonPosition* within = nullptr)
      : r_(r)
  {
    // The transform comes before the clip, the mask and the opacity layer so that these, and the
    // bounds in within, are in the element's own user space. The opacity layer is pushed last and
    // therefore has to be popped first.
    r_.SaveState();
    r_.ApplyElementTransform(node);
    r_.ApplyClipPath(node);
    if (withMask)
      r_.ApplyMask(node, mask_);
    r_.PushGroupOpacity(state, opacity_, within);
  }
  ~TFrame()
  {
    // The flags record whether a layer was really pushed; popping without a push would close a
    // layer that belongs to an enclosing element.
    if (opacity_)
      r_.PopOpacity();
    if (mask_)
      r_.PopMaskImage();
    r_.RestoreState();
  }
  // A copied frame would pop the layers and restore the state a second time.
  TFrame(const TFrame&) = delete;
  TFrame& operator=(const TFrame&) = delete;

private:
  TQuillonSvgRendererBase& r_;
  bool mask_ = false;
  bool opacity_ = false;
};

bool IsAnimationElementName(const std::string& tag)
{
  return tag == "animate" || tag == "animateTransform" || tag == "set";
}

// The direction in degrees, from -180 to 180. With y pointing down, (dy 1, dx 1) gives 45, which
// is clockwise on screen. Two coincident points give 0, as atan2(0, 0) is 0.
float Degrees(double dy, double dx) { return static_cast<float>(std::atan2(dy, dx) * 180.0 / std::numbers::pi); }

// The bounds of a shape's fill and stroke from the box of its outline: the stroke reaches at most
// its width times the canvas's largest miter limit (10) past the outline. Nullopt when markers
// may draw elsewhere or a number is not finite.
std::optional<TQuillonPosition> ShapeBounds(const TQuillonSvgState& state, double minX, double minY, double maxX,
                                            double maxY, bool markers)
{
  if (markers && (!state.MarkerStart.empty() || !state.MarkerMid.empty() || !state.MarkerEnd.empty()))
    return std::nullopt;
  // A stroke width of 2 gives a pad of 21 on each side, so the box grows by 42 in width and
  // height; the extra 1 is slack around the stroke.
  const double pad = state.HasStroke ? 10.0 * std::fabs(static_cast<double>(state.StrokeWidth)) + 1 : 0;
  const double x = minX - pad, y = minY - pad, w = maxX - minX + 2 * pad, h = maxY - minY + 2 * pad;
  if (!std::isfinite(x) || !std::isfinite(y) || !std::isfinite(w) || !std::isfinite(h) || w < 0 || h < 0)
    return std::nullopt;
  return TQuillonPosition::Create(static_cast<float>(x), static_cast<float>(y), static_cast<float>(w),
                                  static_cast<float>(h));
}

// The pointer refers into the caller's optional, so that must be a named variable that outlives
// the use; the shapes declare it just before their frame.
const TQuillonPosition* OrNull(const std::optional<TQuillonPosition>& p) { return p ? &*p : nullptr; }

// Scale by the viewport over the viewBox per axis, then move by minus the viewBox origin.
void MapViewBox(TQuillonSvgRendererBase& r, float w, float h, float vx, float vy, float vw, float vh)
{
  // Written as a negated "all greater" test so that NaN also returns. A missing or degenerate size
  // leaves the transform alone instead of collapsing the content or dividing by zero.
  if (!(vw > 0.0001f && vh > 0.0001f && w > 0.0001f && h > 0.0001f))
    return;
  const float sx = static_cast<float>(static_cast<double>(w) / vw);
  const float sy = static_cast<float>(static_cast<double>(h) / vh);
  // The scale is concatenated first, so the translation is in viewBox units. A 200 by 100 viewport
  // over viewBox "10 10 100 100" scales by 2 and 1, then moves by -10, -10, which brings the
  // viewBox corner to the viewport corner.
  if (std::fabs(sx - 1) > 0.0001f || std::fabs(sy - 1) > 0.0001f)
    r.ConcatTransform(TQuillonMatrix::Scale(sx, sy));
  if (std::fabs(vx) > 0.0001f || std::fabs(vy) > 0.0001f)
    r.ConcatTransform(TQuillonMatrix::Translate(-vx, -vy));
}

}  // namespace

void TQuillonSvgRendererBase::RenderDocument()
{
  if (!FDocument || FRoot == nullptr)
    return;
  // Animated values must be brought up to date before the walk, since GetAttr returns them in
  // place of the attributes.
  if (FAnimations)
    UpdateAnimations();
  // The budget is renewed for every drawing; otherwise a picture drawn repeatedly would lose its
  // nested content once the count ran out.
  FElementBudget = 100000;
  FViewportWidth = FViewBoxWidth;
  FViewportHeight = FViewBoxHeight;
  RenderChildren(FRoot, FRootState);
}

void TQuillonSvgRendererBase::RenderChildren(const TDOMElement* element, const TQuillonSvgState& parentState)
{
  for (const TDOMNode* c = element->FirstChild; c != nullptr; c = c->NextSibling) {
    if (c->NodeType != TDOMNode::ElementNode)
      continue;
    const auto* child = static_cast<const TDOMElement*>(c);
    // Animation elements draw nothing, and an animated picture has several per shape: their
    // style is not worth computing. Inside a used element or a marker they still count against
    // the element budget, so there they take the ordinary way.
    if (FUseDepth <= 1 && FMarkerDepth <= 1 && IsAnimationElementName(child->TagName))
      continue;
    TQuillonSvgState state;
    ApplyStyle(state, child, parentState);
    RenderElement(child, state);
  }
}

void TQuillonSvgRendererBase::RenderElement(const TDOMElement* element, const TQuillonSvgState& state)
{
  // The first source that names a display wins: the animated value or attribute, then the inline
  // style, then the element's full style text. "none" drops the whole subtree before it can cost
  // any budget.
  std::string display = GetAttr(element, "display");
  if (display.empty())
    display = GetStyleProperty(GetAttr(element, "style"), "display");
  if (display.empty())
    display = GetStyleProperty(GetElementStyleText(element), "display");
  if (display == "none")
    return;
  // Content of a first-level use or marker is free; counting starts at the second level, where
  // references that each hold several more can grow exponentially although the depth is limited.
  if (FUseDepth > 1 || FMarkerDepth > 1) {
    if (FElementBudget <= 0)
      return;
    --FElementBudget;
  }
  const std::string& tag = element->TagName;
  // A symbol draws nothing where it stands. RenderUse walks its children directly, since sending
  // the symbol through here would end at this return.
  if (tag == "symbol")
    return;
  // Hidden containers are still walked because a descendant may make itself visible again; a
  // hidden leaf has nothing to draw.
  if (state.Hidden && tag != "g" && tag != "a" && tag != "svg" && tag != "use" && tag != "switch" && tag != "text")
    return;
  if (tag == "g" || tag == "a") {
    // The frame stays open until the children are done, so the group's clip, mask and opacity act
    // on the group as a whole.
    TFrame frame(*this, element, state, true);
    RenderChildren(element, state);
  } else if (tag == "svg") {
    RenderNestedSvg(element, state);
  } else if (tag == "rect") {
    RenderRect(element, state);
  } else if (tag == "circle") {
    RenderCircle(element, state);
  } else if (tag == "ellipse") {
    RenderEllipse(element, state);
  } else if (tag == "line") {
    RenderLine(element, state);
  } else if (tag == "polyline") {
    RenderPoly(element, state, false);
  } else if (tag == "polygon") {
    RenderPoly(element, state, true);
  } else if (tag == "path") {
    RenderPath(element, state);
  } else if (tag == "text") {
    LayoutText(element, state);
  } else if (tag == "image") {
    RenderImage(element, state);
  } else if (tag == "use") {
    RenderUse(element, state);
  } else if (tag == "switch") {
    RenderSwitch(element, state);
  } else if (tag == "defs") {
    CollectGradientsInDefs(element);
  } else if (tag == "lineargradient") {
    ParseGradient(element, false);
  } else if (tag == "radialgradient") {
    ParseGradient(element, true);
  }
}

// Draws the referenced element at the use's position, with a style that inherits from the use and
// not from the target's own parent. Only references within the document ("#id") are followed.
void TQuillonSvgRendererBase::RenderUse(const TDOMElement* element, const TQuillonSvgState& state)
{
  if (!FIds || FUseDepth >= 10)
    return;
  const std::string href = GetHref(element);
  if (href.size() < 2 || href[0] != '#')
    return;
  const auto it = FIds->find(href.substr(1));
  if (it == FIds->end())
    return;
  const TDOMElement* target = it->second;
  // A use that points at itself or at one of its ancestors would contain itself, so it draws
  // nothing. Longer cycles through other use elements are not found here and end at the depth
  // limit of 10.
  for (const TDOMNode* n = element; n != nullptr; n = n->ParentNode)
    if (n == target)
      return;
  const float x = ParseLengthPct(GetAttr(element, "x", "0"), FViewportWidth);
  const float y = ParseLengthPct(GetAttr(element, "y", "0"), FViewportHeight);
  TFrame frame(*this, element, state, true);
  if (std::fabs(x) > 0.0001f || std::fabs(y) > 0.0001f)
    ConcatTransform(TQuillonMatrix::Translate(x, y));
  TQuillonSvgState targetState;
  ApplyStyle(targetState, target, state);
  ++FUseDepth;
  // Lowers the depth on both ways out below. A depth left raised would make later, unrelated uses
  // count as nested and finally stop drawing.
  struct TLower {
    int32_t& Depth;
    ~TLower() { --Depth; }
  } lower{FUseDepth};
  if (target->TagName != "symbol") {
    RenderElement(target, targetState);
    return;
  }
  const float w = ParseLengthPct(GetAttr(element, "width", "0"), FViewportWidth);
  const float h = ParseLengthPct(GetAttr(element, "height", "0"), FViewportHeight);
  float vx, vy, vw, vh;
  ParseFourNumbers(GetAttr(target, "viewBox"), vx, vy, vw, vh);
  MapViewBox(*this, w, h, vx, vy, vw, vh);
  RenderChildren(target, targetState);
}

// Compares each tag of a list separated by blanks or commas with FLanguage. With FLanguage
// "en-us", the list "de, en" matches through "en", as "en-us" starts with "en-". With FLanguage
// "en", the longer tag "en-us" does not match. Tags are lowercased first, so FLanguage has to be
// lower case.
bool TQuillonSvgRendererBase::MatchesLanguage(std::string_view languages) const
{
  size_t i = 0;
  while (i < languages.size()) {
    while (i < languages.size() && (languages[i] == ' ' || languages[i] == ','))
      ++i;
    const size_t start = i;
    while (i < languages.size() && languages[i] != ' ' && languages[i] != ',')
      ++i;
    if (i == start)
      continue;
    const std::string token = LowerCase(languages.substr(start, i - start));
    if (token == FLanguage)
      return true;
    if (token.size() < FLanguage.size() && FLanguage.starts_with(token + "-"))
      return true;
  }
  return false;
}

// Draws at most one child: the first whose systemLanguage matches, else the first that sets no
// condition. The loop runs on past a fallback, so a matching child later in the order still wins
// over it.
void TQuillonSvgRendererBase::RenderSwitch(const TDOMElement* element, const TQuillonSvgState& state)
{
  TFrame frame(*this, element, state, false);
  const TDOMElement* chosen = nullptr;
  const TDOMElement* fallback = nullptr;
  for (const TDOMNode* c = element->FirstChild; c != nullptr && chosen == nullptr; c = c->NextSibling) {
    if (c->NodeType != TDOMNode::ElementNode)
      continue;
    const auto* child = static_cast<const TDOMElement*>(c);
    const std::string& languages = child->GetAttribute("systemLanguage");
    if (!languages.empty()) {
      if (MatchesLanguage(languages))
        chosen = child;
    } else if (fallback == nullptr && child->GetAttribute("requiredFeatures").empty() &&
               child->GetAttribute("requiredExtensions").empty()) {
      fallback = child;
    }
  }
  if (chosen == nullptr)
    chosen = fallback;
  if (chosen == nullptr)
    return;
  TQuillonSvgState childState;
  ApplyStyle(childState, chosen, state);
  RenderElement(chosen, childState);
}

void TQuillonSvgRendererBase::RenderNestedSvg(const TDOMElement* element, const TQuillonSvgState& state)
{
  // Position and size are percentages of the outer viewport, so they are read before the viewport
  // is switched for the children.
  const float x = ParseLengthPct(GetAttr(element, "x", "0"), FViewportWidth);
  const float y = ParseLengthPct(GetAttr(element, "y", "0"), FViewportHeight);
  const float w = ParseLengthPct(GetAttr(element, "width", "0"), FViewportWidth);
  const float h = ParseLengthPct(GetAttr(element, "height", "0"), FViewportHeight);
  float vx, vy, vw, vh;
  ParseFourNumbers(GetAttr(element, "viewBox"), vx, vy, vw, vh);
  std::string overflow = LowerCase(Trim(GetAttr(element, "overflow")));
  if (overflow.empty())
    overflow = GetStyleProperty(GetElementStyleText(element), "overflow");
  TFrame frame(*this, element, state, false);
  if (std::fabs(x) > 0.0001f || std::fabs(y) > 0.0001f)
    ConcatTransform(TQuillonMatrix::Translate(x, y));
  // The clip is laid down after the move to (x, y) but before the viewBox mapping, because w and h
  // are in the outer units. The frame's RestoreState removes it again.
  if (overflow != "visible" && w > 0 && h > 0) {
    MoveTo(0, 0);
    LineTo(w, 0);
    LineTo(w, h);
    LineTo(0, h);
    ClosePath();
    ClipToPath(false);
  }
  MapViewBox(*this, w, h, vx, vy, vw, vh);
  const float oldW = FViewportWidth, oldH = FViewportHeight;
  // Percentages inside refer to the viewBox size when there is one, else to the element's size,
  // else to the outer viewport. With width 200 and viewBox "0 0 50 50", a child's width of 50% is
  // 25 units, which the scale of 4 turns into 100.
  if (vw > 0.0001f && vh > 0.0001f) {
    FViewportWidth = vw;
    FViewportHeight = vh;
  } else if (w > 0.0001f && h > 0.0001f) {
    FViewportWidth = w;
    FViewportHeight = h;
  }
  RenderChildren(element, state);
  FViewportWidth = oldW;
  FViewportHeight = oldH;
}

void TQuillonSvgRendererBase::RenderImage(const TDOMElement* element, const TQuillonSvgState& state)
{
  const float x = ParseLengthPct(GetAttr(element, "x", "0"), FViewportWidth);
  const float y = ParseLengthPct(GetAttr(element, "y", "0"), FViewportHeight);
  const float w = ParseLengthPct(GetAttr(element, "width", "0"), FViewportWidth);
  const float h = ParseLengthPct(GetAttr(element, "height", "0"), FViewportHeight);
  const std::string href = GetHref(element);
  if (href.empty() || !(w > 0 && h > 0))
    return;
  TFrame frame(*this, element, state, true);
  DrawImage(href, x, y, w, h);
}

// ---- shapes ----

void TQuillonSvgRendererBase::RenderRect(const TDOMElement* element, const TQuillonSvgState& state)
{
  auto len = [&](const char* name, float ref) { return ParseLengthPct(GetAttr(element, name, "0"), ref); };
  const double x = len("x", FViewportWidth), y = len("y", FViewportHeight);
  const double w = len("width", FViewportWidth), h = len("height", FViewportHeight);
  double rx = len("rx", FViewportWidth), ry = len("ry", FViewportHeight);
  // Zero, negative and NaN sizes all fail this test and draw nothing.
  if (!(w > 0 && h > 0))
    return;
  // A negative radius is an error and counts as absent: the other radius applies to both.
  const bool rxGiven = !GetAttr(element, "rx").empty() && !(rx < 0);
  const bool ryGiven = !GetAttr(element, "ry").empty() && !(ry < 0);
  rx = std::max(rx, 0.0);
  ry = std::max(ry, 0.0);
  // A radius that is absent takes the other's value, while an explicit 0 is kept and gives square
  // corners. This precedes the clamp to half the side: a 20 by 10 rectangle with only rx 8 first
  // gets ry 8, which then becomes 5, while rx stays 8.
  if (rx > 0 && ry == 0 && !ryGiven)
    ry = rx;
  if (ry > 0 && rx == 0 && !rxGiven)
    rx = ry;
  const auto bounds = ShapeBounds(state, x, y, x + w, y + h, false);
  TFrame frame(*this, element, state, true, OrNull(bounds));
  auto f = [](double v) { return static_cast<float>(v); };
  if (rx <= 0 && ry <= 0) {
    MoveTo(f(x), f(y));
    LineTo(f(x + w), f(y));
    LineTo(f(x + w), f(y + h));
    LineTo(f(x), f(y + h));
    ClosePath();
  } else {
    rx = std::min(rx, w / 2);
    ry = std::min(ry, h / 2);
    // The control distance of a quarter ellipse as a fraction of the radius. For x 0, w 100 and rx
    // 10, the first corner leaves the top edge at 90 with its control point at about 95.5 and ends
    // on the right edge at 100.
    const double k = 0.5522848f;
    MoveTo(f(x + rx), f(y));
    LineTo(f(x + w - rx), f(y));
    CubicTo(f(x + w - rx + k * rx), f(y), f(x + w), f(y + ry - k * ry), f(x + w), f(y + ry));
    LineTo(f(x + w), f(y + h - ry));
    CubicTo(f(x + w), f(y + h - ry + k * ry), f(x + w - rx + k * rx), f(y + h), f(x + w - rx), f(y + h));
    LineTo(f(x + rx), f(y + h));
    CubicTo(f(x + rx - k * rx), f(y + h), f(x), f(y + h - ry + k * ry), f(x), f(y + h - ry));
    LineTo(f(x), f(y + ry));
    CubicTo(f(x), f(y + ry - k * ry), f(x + rx - k * rx), f(y), f(x + rx), f(y));
    ClosePath();
  }
  PaintPath(state);
}

void TQuillonSvgRendererBase::RenderCircle(const TDOMElement* element, const TQuillonSvgState& state)
{
  // A radius belongs to neither axis, so its percentage uses the diagonal reference instead of the
  // width or the height.
  const float r = ParseLengthPct(GetAttr(element, "r", "0"), DiagonalReference());
  if (!(r > 0))
    return;
  const float cx = ParseLengthPct(GetAttr(element, "cx", "0"), FViewportWidth);
  const float cy = ParseLengthPct(GetAttr(element, "cy", "0"), FViewportHeight);
  const auto bounds = ShapeBounds(state, double(cx) - r, double(cy) - r, double(cx) + r, double(cy) + r, false);
  TFrame frame(*this, element, state, true, OrNull(bounds));
  EmitEllipse(cx, cy, r, r);
  // EmitEllipse leaves the outline open; closing it joins the stroke at the top instead of leaving
  // two capped ends there.
  ClosePath();
  PaintPath(state);
}

void TQuillonSvgRendererBase::RenderEllipse(const TDOMElement* element, const TQuillonSvgState& state)
{
  const float rx = ParseLengthPct(GetAttr(element, "rx", "0"), FViewportWidth);
  const float ry = ParseLengthPct(GetAttr(element, "ry", "0"), FViewportHeight);
  if (!(rx > 0 && ry > 0))
    return;
  const float cx = ParseLengthPct(GetAttr(element, "cx", "0"), FViewportWidth);
  const float cy = ParseLengthPct(GetAttr(element, "cy", "0"), FViewportHeight);
  const auto bounds = ShapeBounds(state, double(cx) - rx, double(cy) - ry, double(cx) + rx, double(cy) + ry, false);
  TFrame frame(*this, element, state, true, OrNull(bounds));
  EmitEllipse(cx, cy, rx, ry);
  ClosePath();
  PaintPath(state);
}

void TQuillonSvgRendererBase::RenderLine(const TDOMElement* element, const TQuillonSvgState& state)
{
  if (!state.HasStroke)
    return;
  const float x1 = ParseLengthPct(GetAttr(element, "x1", "0"), FViewportWidth);
  const float y1 = ParseLengthPct(GetAttr(element, "y1", "0"), FViewportHeight);
  const float x2 = ParseLengthPct(GetAttr(element, "x2", "0"), FViewportWidth);
  const float y2 = ParseLengthPct(GetAttr(element, "y2", "0"), FViewportHeight);
  const auto bounds = ShapeBounds(state, std::min(x1, x2), std::min(y1, y2), std::max(x1, x2), std::max(y1, y2), true);
  TFrame frame(*this, element, state, true, OrNull(bounds));
  // A line has no area, so the copy switches the fill off for PaintPath. The markers get the
  // original state, because DrawMarker takes the context fill from it.
  TQuillonSvgState lineState = state;
  lineState.HasFill = false;
  MoveTo(x1, y1);
  LineTo(x2, y2);
  PaintPath(lineState);
  const float angle = Degrees(static_cast<double>(y2) - y1, static_cast<double>(x2) - x1);
  DrawMarkers(element, state, x1, y1, x2, y2, angle, angle);
}

void TQuillonSvgRendererBase::RenderPoly(const TDOMElement* element, const TQuillonSvgState& state, bool closed)
{
  TQuillonSingleArray n;
  ParseNumberList(GetAttr(element, "points"), n);
  // At least two points are needed; the angle code below reads n[3] and n[l - 2] without further
  // checks. An odd last number is dropped by the division: five numbers make two points.
  if (n.size() < 4)
    return;
  const size_t pairs = n.size() / 2;
  double minX = n[0], minY = n[1], maxX = n[0], maxY = n[1];
  for (size_t i = 1; i < pairs; ++i) {
    minX = std::min<double>(minX, n[2 * i]);
    maxX = std::max<double>(maxX, n[2 * i]);
    minY = std::min<double>(minY, n[2 * i + 1]);
    maxY = std::max<double>(maxY, n[2 * i + 1]);
  }
  const auto bounds = ShapeBounds(state, minX, minY, maxX, maxY, true);
  TFrame frame(*this, element, state, true, OrNull(bounds));
  MoveTo(n[0], n[1]);
  for (size_t i = 1; i < pairs; ++i)
    LineTo(n[2 * i], n[2 * i + 1]);
  if (closed)
    ClosePath();
  PaintPath(state);
  if (!closed) {
    // l is the index of the last point's x. With three points it is 4, so the end is (n[4], n[5])
    // and the last segment starts at (n[2], n[3]).
    const size_t l = 2 * (pairs - 1);
    const float startAngle = Degrees(static_cast<double>(n[3]) - n[1], static_cast<double>(n[2]) - n[0]);
    const float endAngle = Degrees(static_cast<double>(n[l + 1]) - n[l - 1], static_cast<double>(n[l]) - n[l - 2]);
    DrawMarkers(element, state, n[0], n[1], n[l], n[l + 1], startAngle, endAngle);
  }
}

void TQuillonSvgRendererBase::RenderPath(const TDOMElement* element, const TQuillonSvgState& state)
{
  const std::string d = GetAttr(element, "d");
  if (d.empty())
    return;
  // No bounds are passed, as the box of the curves and arcs is not worked out here, so an opacity
  // layer is not narrowed to the path.
  TFrame frame(*this, element, state, true);
  const TQuillonSvgPathCmdList commands = ParsePathData(d);
  BuildPath(commands);
  const TQuillonSvgMarkerInfo info = ComputeMarkerInfo(commands);
  PaintPath(state);
  float startAngle = 0, endAngle = 0;
  // The start angle runs from the start to the first point after it, the end angle from the last
  // point before the end to the end. Without such points both stay 0 and the markers are not
  // turned.
  if (info.HasFirst) {
    startAngle = Degrees(static_cast<double>(info.FirstY) - info.StartY, static_cast<double>(info.FirstX) - info.StartX);
    endAngle = Degrees(static_cast<double>(info.EndY) - info.LastY, static_cast<double>(info.EndX) - info.LastX);
  }
  // Markers come after PaintPath so that they lie on top of the stroke, and they are still inside
  // the frame, so the path's transform, clip and opacity apply to them.
  DrawMarkers(element, state, info.StartX, info.StartY, info.EndX, info.EndY, startAngle, endAngle);
}
