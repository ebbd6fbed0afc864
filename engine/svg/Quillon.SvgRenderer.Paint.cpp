// Gradient paints of the canvas renderer's current path. Repeat and reflect are drawn as one
// clamped gradient whose stops hold every period that covers the shape.
#include <algorithm>
#include <cmath>

#include "Quillon.SvgRenderer.Canvas.h"

namespace {

// Rounds to the nearest whole alpha and holds it to 0..255: 255 at 0.5 is 127.5 and becomes 128 in
// the default rounding mode. The negated test also sends NaN to 0, which a cast could not convert.
uint8_t ScaledAlpha(uint8_t alpha, float factor)
{
  double v = std::nearbyint(double(alpha) * double(factor));
  if (!(v >= 0))
    v = 0;
  return static_cast<uint8_t>(std::min(v, 255.0));
}

TQuillonColorPoint Point(float offset, const TQuillonWebColor& c, float opacity)
{
  return TQuillonColorPoint::Create(offset, TQuillonWebColor::CreateWithAlpha(c, ScaledAlpha(c.A, opacity)));
}

// Both results come from the original x and y; they are written back only after Apply has finished
// with the pair.
void MapPoint(const TQuillonMatrix& t, float& x, float& y)
{
  float nx, ny;
  TQuillonMatrix::Apply(t, x, y, nx, ny);
  x = nx;
  y = ny;
}

}  // namespace

void TQuillonSvgCanvasRenderer::AddGradientStops(TQuillonGradientBase& layer, const TQuillonSvgGradient& g,
                                                 float opacity)
{
  for (const TQuillonSvgGradientStop& s : g.Stops)
    layer.ColorPoints.push_back(Point(s.Offset, s.Color, opacity));
}

// Projects the corners of the box onto the gradient line, widens the line to whole periods that
// cover them and repeats the stops once per period. With p1 = (0,0), p2 = (10,0) and a box from x
// 0 to 35, t reaches 3.5, so four periods run to x = 40 and offset 0.5 of period 2 becomes 2.5 / 4
// = 0.625.
void TQuillonSvgCanvasRenderer::AddSpreadGradientStops(TQuillonLinearGradientLayer& layer,
                                                       const TQuillonSvgGradient& g, float p1x, float p1y, float p2x,
                                                       float p2y, float bx, float by, float bw, float bh,
                                                       float opacity)
{
  const double dx = double(p2x) - p1x, dy = double(p2y) - p1y;
  const double len2 = dx * dx + dy * dy;
  // With no spread, fewer than two stops or a line of almost no length, the plain stops serve. The
  // negated comparison catches a NaN length too, before len2 is used as a divisor.
  if (!g.HasSpread || g.Spread == 0 || g.Stops.size() < 2 || !(len2 >= 1e-9)) {
    layer.StartX = p1x, layer.StartY = p1y, layer.EndX = p2x, layer.EndY = p2y;
    AddGradientStops(layer, g, opacity);
    return;
  }
  // Starting at 0 and 1 keeps the gradient's own period in the range even when the box lies wholly
  // to one side of it.
  double lo = 0, hi = 1;
  const double cx[4] = {bx, bx + double(bw), bx, bx + double(bw)};
  const double cy[4] = {by, by, by + double(bh), by + double(bh)};
  for (int i = 0; i < 4; ++i) {
    const double t = ((cx[i] - p1x) * dx + (cy[i] - p1y) * dy) / len2;
    if (std::isfinite(t)) {
      lo = std::min(lo, t);
      hi = std::max(hi, t);
    }
  }
  double tmin = std::floor(lo), tmax = std::ceil(hi);
  if (tmax <= tmin)
    tmax = tmin + 1;
  // Caps the stop list at 256 periods around the middle of the range, which also keeps the cast to
  // int in range.
  if (tmax - tmin > 256) {
    const double c = std::floor((lo + hi) / 2);
    tmin = c - 128;
    tmax = c + 128;
  }
  const int n = static_cast<int>(tmax - tmin);
  layer.StartX = static_cast<float>(p1x + dx * tmin);
  layer.StartY = static_cast<float>(p1y + dy * tmin);
  layer.EndX = static_cast<float>(p1x + dx * tmax);
  layer.EndY = static_cast<float>(p1y + dy * tmax);
  layer.ColorPoints.reserve(size_t(n) * g.Stops.size());
  for (int i = 0; i < n; ++i) {
    // Parity belongs to the period's place on the original line, not to i. With tmin = -1 the
    // first period is -1, whose remainder is -1, hence the test against 0 rather than 1.
    const bool reversed = g.Spread == 2 && (static_cast<int64_t>(i + tmin) % 2 != 0);
    if (reversed) {
      // A mirrored period walks the stops backwards so that offsets still ascend: offset 0.25 in
      // period 1 of 4 lands at (2 - 0.25) / 4 = 0.4375.
      for (auto it = g.Stops.rbegin(); it != g.Stops.rend(); ++it)
        layer.ColorPoints.push_back(Point(static_cast<float>((i + 1 - double(it->Offset)) / n), it->Color, opacity));
    } else {
      for (const TQuillonSvgGradientStop& s : g.Stops)
        layer.ColorPoints.push_back(Point(static_cast<float>((i + double(s.Offset)) / n), s.Color, opacity));
    }
  }
}

TQuillonWebColor TQuillonSvgCanvasRenderer::GetGradientFirstColor(const std::string& id)
{
  const TQuillonSvgGradient* g = ResolveGradient(id);
  if (g == nullptr || g->Stops.empty())
    return TQuillonWebColor::Transparent();
  return g->Stops.front().Color;
}

// An empty reference leaves the current path untouched; every other way out hands it to the
// canvas, to be painted or discarded.
void TQuillonSvgCanvasRenderer::FillPathWithGradient(const TQuillonSvgState& state, bool evenOdd)
{
  if (state.FillRef.empty())
    return;
  const uint8_t rule = evenOdd ? 1 : 0;
  const TQuillonSvgGradient* g = ResolveGradient(state.FillRef);
  if (g == nullptr || g->Stops.empty()) {
    FCanvas->DiscardPath();
    return;
  }
  if (g->Stops.size() == 1) {
    const TQuillonWebColor& c = g->Stops[0].Color;
    FCanvas->FillPath(TQuillonWebColor::CreateWithAlpha(c, ScaledAlpha(c.A, state.FillOpacity)), rule);
    return;
  }
  const float bx = FPathMinX, by = FPathMinY, bw = FPathMaxX - FPathMinX, bh = FPathMaxY - FPathMinY;
  // Box units need a box with some width and height, so a purely horizontal or vertical line gets
  // no paint. NaN sizes fail the test as well.
  if (!g->UserSpaceOnUse && !(FHasPathBounds && bw >= 0.001f && bh >= 0.001f)) {
    FCanvas->DiscardPath();
    return;
  }
  TQuillonMatrix t;
  if (g->HasTransform)
    ParseTransformList(t, g->Transform);
  // In box units the geometry stays in the unit square and the layer's matrix stretches it: (0.5,
  // 0.5) in a 100 by 50 box at (10, 20) comes out at (60, 45).
  auto setBrush = [&](TQuillonGradientBase& layer) {
    if (!g->UserSpaceOnUse) {
      layer.HasTransform = true;
      layer.Transform = TQuillonMatrix{bw, 0, 0, bh, bx, by};
    }
  };
  if (g->IsRadial) {
    TQuillonRadialGradientLayer layer;
    float cx = g->CX, cy = g->CY, rx = g->R, ry = g->R;
    if (g->HasTransform) {
      MapPoint(t, cx, cy);
      // Radii are lengths, so MapPoint would wrongly add the translation. Each is scaled by the
      // length of its transformed unit axis instead.
      rx *= std::sqrt(t.A * t.A + t.B * t.B);
      ry *= std::sqrt(t.C * t.C + t.D * t.D);
    }
    layer.CenterX = cx, layer.CenterY = cy, layer.RadiusX = rx, layer.RadiusY = ry;
    setBrush(layer);
    AddGradientStops(layer, *g, state.FillOpacity);
    FCanvas->FillPathRadial(&layer, rule);
    return;
  }
  TQuillonLinearGradientLayer layer;
  float x1 = g->X1, y1 = g->Y1, x2 = g->X2, y2 = g->Y2;
  if (g->HasTransform) {
    MapPoint(t, x1, y1);
    MapPoint(t, x2, y2);
  }
  setBrush(layer);
  // The covering box must be in the same units as the points: the path's bounds in user space, the
  // unit square when the layer carries the box matrix.
  if (g->UserSpaceOnUse)
    AddSpreadGradientStops(layer, *g, x1, y1, x2, y2, bx, by, bw, bh, state.FillOpacity);
  else
    AddSpreadGradientStops(layer, *g, x1, y1, x2, y2, 0, 0, 1, 1, state.FillOpacity);
  FCanvas->FillPathLinear(&layer, rule);
}

void TQuillonSvgCanvasRenderer::StrokePathWithGradient(const TQuillonSvgState& state)
{
  if (state.StrokeRef.empty())
    return;
  const TQuillonSvgGradient* g = ResolveGradient(state.StrokeRef);
  if (g == nullptr || g->Stops.empty()) {
    FCanvas->DiscardPath();
    return;
  }
  if (g->Stops.size() == 1) {
    const TQuillonWebColor& c = g->Stops[0].Color;
    FCanvas->StrokePath(TQuillonWebColor::CreateWithAlpha(c, ScaledAlpha(c.A, state.StrokeOpacity)),
                        state.StrokeWidth);
    return;
  }
  const float bx = FPathMinX, by = FPathMinY, bw = FPathMaxX - FPathMinX, bh = FPathMaxY - FPathMinY;
  if (!g->UserSpaceOnUse && !(FHasPathBounds && bw >= 0.001f && bh >= 0.001f)) {
    FCanvas->DiscardPath();
    return;
  }
  TQuillonMatrix t;
  if (g->HasTransform)
    ParseTransformList(t, g->Transform);
  // Unlike the fill, which leaves box units to the layer's matrix, the stroke turns box fractions
  // into path coordinates here and sets no layer transform.
  const bool box = !g->UserSpaceOnUse;
  if (g->IsRadial) {
    TQuillonRadialGradientLayer layer;
    float cx = g->CX, cy = g->CY, rx = g->R, ry = g->R;
    if (box) {
      cx = bx + bw * g->CX, cy = by + bh * g->CY;
      rx = bw * g->R, ry = bh * g->R;
    }
    if (g->HasTransform) {
      MapPoint(t, cx, cy);
      rx *= std::sqrt(t.A * t.A + t.B * t.B);
      ry *= std::sqrt(t.C * t.C + t.D * t.D);
    }
    layer.CenterX = cx, layer.CenterY = cy, layer.RadiusX = rx, layer.RadiusY = ry;
    AddGradientStops(layer, *g, state.StrokeOpacity);
    FCanvas->StrokePathRadial(&layer, state.StrokeWidth);
    return;
  }
  TQuillonLinearGradientLayer layer;
  float x1 = g->X1, y1 = g->Y1, x2 = g->X2, y2 = g->Y2;
  if (box) {
    x1 = bx + bw * g->X1, y1 = by + bh * g->Y1;
    x2 = bx + bw * g->X2, y2 = by + bh * g->Y2;
  }
  if (g->HasTransform) {
    MapPoint(t, x1, y1);
    MapPoint(t, x2, y2);
  }
  AddSpreadGradientStops(layer, *g, x1, y1, x2, y2, bx, by, bw, bh, state.StrokeOpacity);
  FCanvas->StrokePathLinear(&layer, state.StrokeWidth);
}
