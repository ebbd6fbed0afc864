// Element transforms, group opacity and the outline of clip and mask geometry.
#include <cmath>

#include "Quillon.SvgRenderer.h"

namespace {

// Reads element transforms, opens opacity groups and turns clip and mask shapes into path
// operations. GetElementTransform prefers an animated matrix to the attribute and reports whether
// the result is worth applying; ApplyElementTransform uses that to skip needless calls.
// EmitClipGeometry maps each point itself rather than changing the canvas transform, because
// shapes with different transforms end up in one shared path. It only adds to that path and sets
// FGeometryEmitted; clearing the flag beforehand and clipping afterwards are up to the caller.
bool NearIdentity(const TQuillonMatrix& m)
{
  return std::fabs(m.A - 1) <= 0.0001f && std::fabs(m.B) <= 0.0001f && std::fabs(m.C) <= 0.0001f &&
         std::fabs(m.D - 1) <= 0.0001f && std::fabs(m.E) <= 0.0001f && std::fabs(m.F) <= 0.0001f;
}

}  // namespace

// The result is false when the matrix is within 0.0001 of identity in each entry, but m is filled
// in either way, so a caller may ignore the result and use m.
bool TQuillonSvgRendererBase::GetElementTransform(const TDOMElement* node, TQuillonMatrix& m) const
{
  m = TQuillonMatrix::Identity();
  // An animated transform is taken as the matrix its value text would spell out.
  if (FAnimations && FAnimations->TryGetMatrix(node, "transform", m))
    return !NearIdentity(m);
  const std::string text = GetAttr(node, "transform");
  if (!text.empty())
    ParseTransformList(m, text);
  return !NearIdentity(m);
}

void TQuillonSvgRendererBase::ApplyElementTransform(const TDOMElement* node)
{
  TQuillonMatrix m;
  if (GetElementTransform(node, m))
    ConcatTransform(m);
}

void TQuillonSvgRendererBase::PushGroupOpacity(const TQuillonSvgState& state, bool& pushed,
                                               const TQuillonPosition* within)
{
  pushed = false;
  // Full opacity needs no group. When pushed comes back true, the caller owes one PopOpacity.
  if (!(state.Opacity >= 1)) {
    if (within != nullptr)
      PushOpacityWithin(state.Opacity, *within);
    else
      PushOpacity(state.Opacity);
    pushed = true;
  }
}

// Applies m as given and doesn't read the node's own transform; ApplyClipPath, ApplyMask and the g
// branch combine it into m beforehand. Tags not handled below add nothing to the path.
void TQuillonSvgRendererBase::EmitClipGeometry(const TDOMElement* node, const TQuillonMatrix& m)
{
  auto moveTo = [&](double x, double y) {
    float a, b;
    TQuillonMatrix::Apply(m, static_cast<float>(x), static_cast<float>(y), a, b);
    MoveTo(a, b);
    FGeometryEmitted = true;
  };
  auto lineTo = [&](double x, double y) {
    float a, b;
    TQuillonMatrix::Apply(m, static_cast<float>(x), static_cast<float>(y), a, b);
    LineTo(a, b);
  };
  auto cubicTo = [&](double x1, double y1, double x2, double y2, double x, double y) {
    float p[6];
    TQuillonMatrix::Apply(m, static_cast<float>(x1), static_cast<float>(y1), p[0], p[1]);
    TQuillonMatrix::Apply(m, static_cast<float>(x2), static_cast<float>(y2), p[2], p[3]);
    TQuillonMatrix::Apply(m, static_cast<float>(x), static_cast<float>(y), p[4], p[5]);
    CubicTo(p[0], p[1], p[2], p[3], p[4], p[5]);
  };
  auto len = [&](const char* name, float reference) { return ParseLengthPct(GetAttr(node, name, "0"), reference); };
  const double k = CircleK;
  // Draws four cubic quarter arcs from the top through right, bottom and left: centre (50, 50)
  // with radii 10 starts at (50, 40) and passes (60, 50), (50, 60) and (40, 50). The rectangles
  // run in the same direction, so under the nonzero rule the two kinds add up where they overlap,
  // given the same m.
  auto ellipse = [&](double cx, double cy, double rx, double ry) {
    moveTo(cx, cy - ry);
    cubicTo(cx + k * rx, cy - ry, cx + rx, cy - k * ry, cx + rx, cy);
    cubicTo(cx + rx, cy + k * ry, cx + k * rx, cy + ry, cx, cy + ry);
    cubicTo(cx - k * rx, cy + ry, cx - rx, cy + k * ry, cx - rx, cy);
    cubicTo(cx - rx, cy - k * ry, cx - k * rx, cy - ry, cx, cy - ry);
    ClosePath();
  };
  const std::string& tag = node->TagName;
  if (tag == "rect") {
    const double x = len("x", FViewportWidth), y = len("y", FViewportHeight);
    const double w = len("width", FViewportWidth), h = len("height", FViewportHeight);
    double rx = len("rx", FViewportWidth), ry = len("ry", FViewportHeight);
    // A radius given for one axis only serves both: rx 5 alone makes ry 5.
    if (rx > 0 && ry == 0)
      ry = rx;
    if (ry > 0 && rx == 0)
      rx = ry;
    // Written as a negated test so that a NaN size is rejected as well.
    if (!(w > 0 && h > 0))
      return;
    if (rx <= 0 && ry <= 0) {
      moveTo(x, y);
      lineTo(x + w, y);
      lineTo(x + w, y + h);
      lineTo(x, y + h);
      ClosePath();
      return;
    }
    // Radii are capped at half the side. With width 20 and rx 15, the top edge would otherwise run
    // backwards from x + 15 to x + 5.
    rx = std::min(rx, w / 2);
    ry = std::min(ry, h / 2);
    moveTo(x + rx, y);
    lineTo(x + w - rx, y);
    cubicTo(x + w - rx + k * rx, y, x + w, y + ry - k * ry, x + w, y + ry);
    lineTo(x + w, y + h - ry);
    cubicTo(x + w, y + h - ry + k * ry, x + w - rx + k * rx, y + h, x + w - rx, y + h);
    lineTo(x + rx, y + h);
    cubicTo(x + rx - k * rx, y + h, x, y + h - ry + k * ry, x, y + h - ry);
    lineTo(x, y + ry);
    cubicTo(x, y + ry - k * ry, x + rx - k * rx, y, x + rx, y);
    ClosePath();
  } else if (tag == "circle") {
    const double r = len("r", DiagonalReference());
    if (r > 0)
      ellipse(len("cx", FViewportWidth), len("cy", FViewportHeight), r, r);
  } else if (tag == "ellipse") {
    const double rx = len("rx", FViewportWidth), ry = len("ry", FViewportHeight);
    if (rx > 0 && ry > 0)
      ellipse(len("cx", FViewportWidth), len("cy", FViewportHeight), rx, ry);
  } else if (tag == "polygon" || tag == "polyline") {
    TQuillonSingleArray n;
    ParseNumberList(GetAttr(node, "points"), n);
    if (n.size() < 4)
      return;
    moveTo(n[0], n[1]);
    // Takes whole pairs only: of five numbers, the last is ignored. The first pair was used by
    // moveTo, hence the start at 2.
    for (size_t i = 2; i + 2 <= n.size(); i += 2)
      lineTo(n[i], n[i + 1]);
    ClosePath();
  } else if (tag == "path") {
    const TQuillonSvgPathCmdList commands = ParsePathData(GetAttr(node, "d"));
    // Every point (both controls and the end of each cubic, arcs included) goes through m, which
    // is exact for any affine m, relative commands and arc radii included.
    bool moved = false;
    // Path data counts as geometry only if some move command has a full coordinate pair. Otherwise
    // the flag stays unset, and ApplyClipPath can still put its empty outline in place.
    for (const TQuillonSvgPathCmd& c : commands)
      moved = moved || ((c.Command == 'M' || c.Command == 'm') && c.Numbers.size() >= 2);
    if (NearIdentity(m))
      BuildPath(commands);
    else
      BuildPathMapped(commands, m);
    if (moved)
      FGeometryEmitted = true;
  } else if (tag == "g") {
    for (const TDOMNode* c = node->FirstChild; c != nullptr; c = c->NextSibling) {
      if (c->NodeType != TDOMNode::ElementNode)
        continue;
      const auto* child = static_cast<const TDOMElement*>(c);
      TQuillonMatrix t;
      // The child's transform is nested inside m, so transforms add up through any depth of
      // groups.
      if (GetElementTransform(child, t))
        EmitClipGeometry(child, TQuillonMatrix::Multiply(m, t));
      else
        EmitClipGeometry(child, m);
    }
  } else if (tag == "use") {
    const std::string href = GetHref(node);
    // The depth counter is a member because a cycle may pass through g elements between two uses.
    // It stops the recursion after 10 nested references.
    if (href.size() > 1 && href[0] == '#' && FIds && FClipUseDepth < 10) {
      const auto it = FIds->find(href.substr(1));
      if (it != FIds->end()) {
        ++FClipUseDepth;
        EmitClipGeometry(it->second, m);
        --FClipUseDepth;
      }
    }
  }
}
