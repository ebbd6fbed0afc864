// Gradient paints of the canvas renderer's current path. Repeat and reflect are drawn as one
// clamped gradient whose stops hold every period that covers the shape.
#include <algorithm>
#include <climits>
#include <cmath>

#include "Quillon.SvgRenderer.Canvas.h"

namespace {

// An opacity factor is applied to an alpha and kept within 0 to 255. With the default rounding
// mode a tie goes to the even value: 255 at 0.5 is 127.5 and gives 128.
uint8_t ScaledAlpha(uint8_t alpha, float factor)
{
  double v = std::nearbyint(double(alpha) * double(factor));
  // Written as a negated test so that NaN, which fails every comparison, also ends up as 0 instead
  // of reaching the integer cast.
  if (!(v >= 0))
    v = 0;
  return static_cast<uint8_t>(std::min(v, 255.0));
}

TQuillonColorPoint Point(float offset, const TQuillonWebColor& c, float opacity)
{
  return TQuillonColorPoint::Create(offset, TQuillonWebColor::CreateWithAlpha(c, ScaledAlpha(c.A, opacity)));
}

uint8_t FillRule(bool evenOdd) { return evenOdd ? 1 : 0; }

void MapPoint(const TQuillonMatrix& t, float& x, float& y)
{
  // The results go to temporaries so that x is not overwritten while it is still an input of the
  // mapping.
  float nx, ny;
  TQuillonMatrix::Apply(t, x, y, nx, ny);
  x = nx;
  y = ny;
}

}  // namespace

// Stops are copied in their given order with unchanged offsets; only the alpha is scaled. The
// spread version below falls back to this when there is nothing to repeat.
void TQuillonSvgCanvasRenderer::AddGradientStops(TQuillonGradientBase& layer, const TQuillonSvgGradient& g,
                                                 float opacity)
{
  for (const TQuillonSvgGradientStop& s : g.Stops)
    layer.ColorPoints.push_back(Point(s.Offset, s.Color, opacity));
}

// Lays the gradient line from p1 to p2 over the box bx, by, bw, bh. The line is lengthened to a
// whole number of periods that covers the box, and the stops are written once per period with
// their offsets squeezed to match. The points and the box must be in the same coordinate space.
void TQuillonSvgCanvasRenderer::AddSpreadGradientStops(TQuillonLinearGradientLayer& layer,
                                                       const TQuillonSvgGradient& g, float p1x, float p1y, float p2x,
                                                       float p2y, float bx, float by, float bw, float bh,
                                                       float opacity)
{
  const double dx = double(p2x) - p1x, dy = double(p2y) - p1y;
  const double len2 = dx * dx + dy * dy;
  // No spread, fewer than two stops or a line of almost no length gives a plain gradient. The
  // length test also protects the division by len2 below, and its negated form catches NaN.
  if (!g.HasSpread || g.Spread == 0 || g.Stops.size() < 2 || !(len2 >= 1e-9)) {
    layer.StartX = p1x, layer.StartY = p1y, layer.EndX = p2x, layer.EndY = p2y;
    AddGradientStops(layer, g, opacity);
    return;
  }
  // Starting from 0 and 1 keeps the gradient's own period in the range even when the box lies
  // wholly to one side of it.
  double lo = 0, hi = 1;
  const double cx[4] = {bx, bx + double(bw), bx, bx + double(bw)};
  const double cy[4] = {by, by, by + double(bh), by + double(bh)};
  for (int i = 0; i < 4; ++i) {
    // Each corner is projected on the gradient line, where 0 is p1 and 1 is p2. With p1 (0,0), p2
    // (10,0) and a corner at x 35, t is 350 / 100 = 3.5.
    const double t = ((cx[i] - p1x) * dx + (cy[i] - p1y) * dy) / len2;
    if (std::isfinite(t)) {
      lo = std::min(lo, t);
      hi = std::max(hi, t);
    }
  }
  // Rounding outward to whole periods keeps the pattern in phase with p1. A range of 0 to 3.5
  // becomes 0 to 4, so four periods are written.
  double tmin = std::floor(lo), tmax = std::ceil(hi);
  if (tmax <= tmin)
    tmax = tmin + 1;
  // At most 256 periods are written, centred on the middle of the range, which bounds the stop
  // list for a tiny gradient on a large shape. A range of 0 to 1000 becomes 372 to 628.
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
    // Spread 2 mirrors the odd periods, counted from p1 and not from the start of the extended
    // line. Periods before p1 are negative and their remainder is -1, hence the comparison with 0
    // and not with 1.
    const bool reversed = g.Spread == 2 && (static_cast<int64_t>(i + tmin) % 2 != 0);
    if (reversed) {
      // Walking the stops backwards keeps the offsets rising within a mirrored period. With n 4, a
      // stop at 0.2 in period 1 lands at (2 - 0.2) / 4 = 0.45; unmirrored it would be 1.2 / 4 =
      // 0.3.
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

// Fills the path already built on the canvas, using the bounds recorded with it. Box-relative
// gradients are set up in a unit square and stretched over the shape by the layer's transform,
// while user-space ones use the path's own coordinates.
void TQuillonSvgCanvasRenderer::FillPathWithGradient(const TQuillonSvgState& state, bool evenOdd)
{
  if (state.FillRef.empty())
    return;
  const uint8_t rule = evenOdd ? 1 : 0;
  const TQuillonSvgGradient* g = ResolveGradient(state.FillRef);
  if (g == nullptr || g->Stops.empty()) {
    // The path is dropped even though nothing is painted, so that its segments do not join the
    // next shape.
    FCanvas->DiscardPath();
    return;
  }
  // One stop has nothing to blend with, so the shape gets that solid colour, and no bounds are
  // needed.
  if (g->Stops.size() == 1) {
    const TQuillonWebColor& c = g->Stops[0].Color;
    FCanvas->FillPath(TQuillonWebColor::CreateWithAlpha(c, ScaledAlpha(c.A, state.FillOpacity)), rule);
    return;
  }
  const float bx = FPathMinX, by = FPathMinY, bw = FPathMaxX - FPathMinX, bh = FPathMaxY - FPathMinY;
  // A box-relative gradient has no meaning on a shape without width or height, such as a
  // horizontal line, so nothing is painted. User-space gradients skip this test.
  if (!g->UserSpaceOnUse && !(FHasPathBounds && bw >= 0.001f && bh >= 0.001f)) {
    FCanvas->DiscardPath();
    return;
  }
  TQuillonMatrix t;
  if (g->HasTransform)
    ParseTransformList(t, g->Transform);
  auto setBrush = [&](TQuillonGradientBase& layer) {
    if (!g->UserSpaceOnUse) {
      layer.HasTransform = true;
      // Maps the unit square to the shape's box: (0,0) goes to (bx, by) and (1,1) to (bx + bw, by
      // + bh). The gradient's own transform is applied to the points before this, inside the unit
      // square.
      layer.Transform = TQuillonMatrix{bw, 0, 0, bh, bx, by};
    }
  };
  if (g->IsRadial) {
    TQuillonRadialGradientLayer layer;
    float cx = g->CX, cy = g->CY, rx = g->R, ry = g->R;
    if (g->HasTransform) {
      MapPoint(t, cx, cy);
      // Each radius grows by the length of the transformed unit axis, so a scale of 2 doubles it
      // and a pure rotation leaves it unchanged.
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
  if (g->UserSpaceOnUse)
    AddSpreadGradientStops(layer, *g, x1, y1, x2, y2, bx, by, bw, bh, state.FillOpacity);
  else
    AddSpreadGradientStops(layer, *g, x1, y1, x2, y2, 0, 0, 1, 1, state.FillOpacity);
  FCanvas->FillPathLinear(&layer, rule);
}

// Works like the fill version, but box-relative coordinates are turned into path coordinates here
// and no layer transform is set.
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
  const bool box = !g->UserSpaceOnUse;
  if (g->IsRadial) {
    TQuillonRadialGradientLayer layer;
    float cx = g->CX, cy = g->CY, rx = g->R, ry = g->R;
    if (box) {
      // Fractions of the box become path coordinates: with bx 10, bw 200 and CX 0.5 the centre is
      // at 110. The two radii differ when the box is not square.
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

// Replaces a box by the upright box that encloses it in the space before m. A matrix that cannot
// be inverted leaves the box as it was.
void TQuillonSvgCanvasRenderer::InverseTransformBounds(const TQuillonMatrix& m, float& x, float& y, float& w, float& h)
{
  if (std::fabs(double(m.A) * m.D - double(m.C) * m.B) < 1e-10)
    return;
  TQuillonMatrix inv;
  if (!TQuillonMatrix::Invert(m, inv))
    return;
  // All four corners are mapped because a rotation or skew can make any of them the extreme one.
  // Under a scale of 2, the box 10, 10, 20, 20 becomes 5, 5, 10, 10.
  const float cx[4] = {x, x + w, x, x + w};
  const float cy[4] = {y, y, y + h, y + h};
  float minX = 0, minY = 0, maxX = 0, maxY = 0;
  for (int i = 0; i < 4; ++i) {
    float px, py;
    TQuillonMatrix::Apply(inv, cx[i], cy[i], px, py);
    if (i == 0) {
      minX = maxX = px;
      minY = maxY = py;
    } else {
      minX = std::min(minX, px), maxX = std::max(maxX, px);
      minY = std::min(minY, py), maxY = std::max(maxY, py);
    }
  }
  x = minX, y = minY, w = maxX - minX, h = maxY - minY;
}

// Styles start from the root state, so the content does not inherit from the shape that uses the
// pattern. Text and comment nodes are passed over.
void TQuillonSvgCanvasRenderer::RenderPatternContent(const TDOMElement* content)
{
  for (const TDOMNode* c = content->FirstChild; c != nullptr; c = c->NextSibling) {
    if (c->NodeType != TDOMNode::ElementNode)
      continue;
    const auto* child = static_cast<const TDOMElement*>(c);
    TQuillonSvgState state;
    ApplyStyle(state, child, FRootState);
    RenderElement(child, state);
  }
}

// Clips to the path and covers its bounds with tiles, drawn from the pattern's elements or from a
// single image. The recorded path is the same afterwards, so PaintPath can replay it for a stroke.
void TQuillonSvgCanvasRenderer::FillPathWithPattern(const TQuillonSvgState& state, bool evenOdd)
{
  TQuillonSvgPatternInfo info;
  if (!GetPatternInfo(state.FillRef, info) || !FHasPathBounds) {
    FCanvas->DiscardPath();
    return;
  }
  // The depth limit ends the recursion of a pattern whose content is filled with a pattern again.
  // Past it, only a pattern image can still be drawn.
  const bool vector = info.HasContent && FPatternDepth < 3;
  TQuillonImageHandle image = 0;
  if (!vector && !info.ImageHref.empty())
    image = GetImage(info.ImageHref);
  float bx = FPathMinX, by = FPathMinY, bw = FPathMaxX - FPathMinX, bh = FPathMaxY - FPathMinY;
  if ((!vector && image == 0) || !(bw > 0) || !(bh > 0)) {
    FCanvas->DiscardPath();
    return;
  }
  float tx, ty, tw, th;
  if (info.UserSpaceUnits) {
    tx = info.TileX, ty = info.TileY, tw = info.TileWidth, th = info.TileHeight;
  } else {
    // Box units are fractions of the shape: a TileWidth of 0.1 on a shape 200 wide gives tiles of
    // 20.
    tx = bx + bw * info.TileX, ty = by + bh * info.TileY, tw = bw * info.TileWidth, th = bh * info.TileHeight;
  }
  // The content scale of bounding-box units belongs to the shape, before any pattern transform.
  const float contentW = bw, contentH = bh;
  FCanvas->Save();
  FCanvas->PushPathClip(FillRule(evenOdd));
  const bool layered = state.FillOpacity < 1;
  if (layered)
    FCanvas->PushOpacity(state.FillOpacity);
  if (info.HasTransform) {
    const TQuillonMatrix& p = info.PatternTransform;
    FCanvas->ConcatTransform(p.A, p.B, p.C, p.D, p.E, p.F);
    // The tiles are laid out in pattern space, so the shape's bounds must be taken there too, or
    // the tile range would miss part of the shape.
    InverseTransformBounds(p, bx, by, bw, bh);
  }
  if (!(tw > 0) || !(th > 0) || !std::isfinite(tw) || !std::isfinite(th)) {
    // This exit has to undo the opacity layer and the saved state just as the normal end does.
    if (layered)
      FCanvas->PopLayer();
    FCanvas->Restore();
    return;
  }
  // First and last tile that overlap the bounds. With tx 0, tw 10, bx 5 and bw 20 the range is 0
  // to 2. A right edge exactly at 20 gives ceil(2) - 1 = 1, so a tile that only touches the edge
  // is left out.
  const double i0 = std::floor((double(bx) - tx) / tw), i1 = std::ceil((double(bx) + bw - tx) / tw) - 1;
  const double j0 = std::floor((double(by) - ty) / th), j1 = std::ceil((double(by) + bh - ty) / th) - 1;
  const double countD = (i1 - i0 + 1) * (j1 - j0 + 1);
  // Casting an infinite or too large double to an integer is undefined, so such counts become the
  // maximum, which also fails the 100000 limits below.
  const int64_t count = std::isfinite(countD) && countD < 9e18 ? static_cast<int64_t>(countD) : INT64_MAX;
  if (vector) {
    ++FPatternDepth;
    std::vector<TPathEntry> saved;
    // The content is drawn through this same renderer and overwrites its path and bounds, so both
    // are set aside and put back after the tiles.
    saved.swap(FPath);
    const float sMinX = FPathMinX, sMinY = FPathMinY, sMaxX = FPathMaxX, sMaxY = FPathMaxY;
    const bool sHas = FHasPathBounds;
    ResetPath();
    bool hasContent = false;
    TQuillonMatrix content = TQuillonMatrix::Identity();
    if (info.HasViewBox) {
      // The view box is stretched to the tile on each axis separately: a 10 by 40 box in a 20 by
      // 20 tile gives sx 2 and sy 0.5.
      const float sx = tw / info.ViewBoxWidth, sy = th / info.ViewBoxHeight;
      content = {sx, 0, 0, sy, -info.ViewBoxX * sx, -info.ViewBoxY * sy};
      hasContent = true;
    } else if (info.ContentBoundingBox) {
      content = TQuillonMatrix::Scale(contentW, contentH);
      hasContent = true;
    }
    float sx = 1, sy = 1;
    FCanvas->GetTransformScale(sx, sy);
    // A hair above a whole pixel count is rounding noise of the scale, not one more pixel (which
    // would resample the whole tile).
    const auto side = [](double v) {
      // A side of 64.004 stays 64 and 64.3 becomes 65. The clamp keeps the bitmap between 1 and
      // 4096 pixels a side.
      return static_cast<int32_t>(std::clamp(std::ceil(std::isfinite(v) ? v - 0.01 : 1.0), 1.0, 4096.0));
    };
    const int32_t w = side(double(sx) * tw), h = side(double(sy) * th);
    TQuillonImageHandle tile = 0;
    // With more than four tiles the content is rendered once to a bitmap and repeated. If the
    // capture cannot start or yields no image, tile stays 0 and the tiles are drawn one by one.
    if (count > 4 && FCanvas->BeginCapture(w, h)) {
      // Makes one tile fill the whole bitmap, whose sides were rounded to full pixels.
      FCanvas->ConcatTransform(w / tw, 0, 0, h / th, 0, 0);
      if (hasContent)
        ConcatTransform(content);
      RenderPatternContent(info.ContentElement);
      tile = FCanvas->EndCapture();
    }
    if (tile != 0) {
      FCanvas->DrawImageRect(tile, tx, ty, tw, th, float(i0 * tw + tx), float(j0 * th + ty),
                             float((i1 - i0 + 1) * tw), float((j1 - j0 + 1) * th));
      FCanvas->FreeImage(tile);
    } else if (count <= 100000) {
      for (double j = j0; j <= j1; ++j)
        for (double i = i0; i <= i1; ++i) {
          FCanvas->Save();
          FCanvas->ConcatTransform(1, 0, 0, 1, float(i * tw + tx), float(j * th + ty));
          FCanvas->BeginPath();
          FCanvas->MoveTo(0, 0);
          FCanvas->LineTo(tw, 0);
          FCanvas->LineTo(tw, th);
          FCanvas->LineTo(0, th);
          FCanvas->ClosePath();
          // Cuts the content at the tile's edges, as the bitmap does in the captured case.
          FCanvas->PushPathClip(0);
          if (hasContent)
            ConcatTransform(content);
          RenderPatternContent(info.ContentElement);
          FCanvas->Restore();
        }
    }
    FPath.swap(saved);
    FPathMinX = sMinX, FPathMinY = sMinY, FPathMaxX = sMaxX, FPathMaxY = sMaxY;
    FHasPathBounds = sHas;
    --FPatternDepth;
  } else {
    float ix, iy, iw, ih;
    if (info.HasViewBox) {
      const float sx = tw / info.ViewBoxWidth, sy = th / info.ViewBoxHeight;
      ix = sx * (info.ImageX - info.ViewBoxX), iy = sy * (info.ImageY - info.ViewBoxY);
      iw = sx * info.ImageWidth, ih = sy * info.ImageHeight;
    } else if (info.ContentBoundingBox) {
      if (info.ImageWidth <= 1.01f && info.ImageHeight <= 1.01f)
        ix = tw * info.ImageX, iy = th * info.ImageY, iw = tw * info.ImageWidth, ih = th * info.ImageHeight;
      else
        ix = iy = iw = ih = 0;
    } else {
      ix = info.ImageX, iy = info.ImageY, iw = info.ImageWidth, ih = info.ImageHeight;
    }
    // An image without a usable size fills the whole tile.
    if (iw <= 0 || ih <= 0)
      ix = 0, iy = 0, iw = tw, ih = th;
    // An image that matches the tile can be repeated by one canvas call, whatever the tile count.
    // Otherwise there are gaps or offsets, and each tile needs its own draw.
    if (std::fabs(ix) <= 0.001f && std::fabs(iy) <= 0.001f && std::fabs(iw - tw) <= 0.001f &&
        std::fabs(ih - th) <= 0.001f) {
      FCanvas->DrawImageRect(image, tx, ty, tw, th, bx, by, bw, bh);
    } else if (count <= 100000) {
      for (double j = j0; j <= j1; ++j)
        for (double i = i0; i <= i1; ++i)
          FCanvas->DrawImage(image, float(ix + i * tw + tx), float(iy + j * th + ty), iw, ih);
    }
  }
  // The layer was pushed after the save, so it is popped before the restore.
  if (layered)
    FCanvas->PopLayer();
  FCanvas->Restore();
}
