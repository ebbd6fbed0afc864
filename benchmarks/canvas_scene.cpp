// One 1920 × 1080 scene (2,000 rectangles and ellipses, 500 dashed paths, 100 gradients, 50
// rounded clips, 20 opacity groups) drawn through the canvas and drawn directly with QPainter,
// layers composited by hand, in the same run.
#include <benchmark/benchmark.h>

#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>

#include <cstdint>
#include <vector>

#include "Quillon.Canvas.D2D.h"

namespace {

// Draws one generated scene in two ways, so that their times can be compared. MakeScene fills
// lists of shapes from a generator with a fixed seed; DrawThroughCanvas and DrawDirectly then walk
// those lists in the same order, which matters because later shapes cover or blend with earlier
// ones. Geometry, colours and order have to be changed in both together. The direct version
// replaces the canvas's clips and opacity groups with HandLayer images. W and H are the size of
// the target and bound the positions of the shapes.
constexpr int W = 1920, H = 1080;

// A linear congruential generator whose state wraps at 32 bits. The fixed start gives both
// benchmarks the same scene, and an extra draw anywhere shifts every value after it.
struct Rng {
  uint32_t s = 12345;
  float Next(float lo, float hi)
  {
    s = s * 1664525u + 1013904223u;
    // Uses the upper 24 bits, which a float holds exactly, as a fraction below 1. The first draw
    // has 342300 there, about 0.0204, so Next(10, 60) returns roughly 11.02.
    return lo + (hi - lo) * static_cast<float>(s >> 8) / static_cast<float>(1u << 24);
  }
  // The cast drops the fraction, so the upper bound of 255.99 makes 255 reachable without passing
  // it.
  uint8_t Byte() { return static_cast<uint8_t>(Next(0, 255.99f)); }
};

struct Shape {
  float x, y, w, h;
  TQuillonWebColor color;
};

struct DashedPath {
  float x, y, width;
  TQuillonWebColor color;
};

struct Scene {
  std::vector<Shape> rects, ellipses, gradients, clips, groups;
  std::vector<DashedPath> paths;
};

Scene MakeScene()
{
  Rng r;
  Scene s;
  auto shape = [&r](float minSize, float maxSize) {
    // The size is drawn before the position, because the range of the position depends on it: W -
    // w and H - h keep the whole shape inside the picture.
    const float w = r.Next(minSize, maxSize), h = r.Next(minSize, maxSize);
    // About half the shapes are opaque and the rest have alpha 180, so both plain and blended
    // filling are covered.
    return Shape{r.Next(0, W - w), r.Next(0, H - h), w, h,
                 TQuillonWebColor::Create(r.Byte(), r.Byte(), r.Byte(), r.Next(0, 1) < 0.5f ? 255 : 180)};
  };
  for (int i = 0; i < 1000; ++i)
    s.rects.push_back(shape(10, 60));
  for (int i = 0; i < 1000; ++i)
    s.ellipses.push_back(shape(10, 60));
  for (int i = 0; i < 500; ++i)
    s.paths.push_back(DashedPath{r.Next(0, W - 120), r.Next(0, H - 80), r.Next(1, 3),
                                 TQuillonWebColor::Create(r.Byte(), r.Byte(), r.Byte(), 255)});
  for (int i = 0; i < 100; ++i)
    s.gradients.push_back(shape(40, 120));
  for (int i = 0; i < 50; ++i)
    s.clips.push_back(shape(80, 120));
  for (int i = 0; i < 20; ++i)
    s.groups.push_back(shape(150, 200));
  return s;
}

// Dash and gap in pixels; DrawDirectly converts them to Qt's unit.
const float Dash[] = {6, 3};

// Builds an open path of line, curve and line. The points repeat those in QPathOf and must stay
// equal to them.
void PathOf(TQuillonCanvas& c, const DashedPath& p)
{
  c.BeginPath();
  c.MoveTo(p.x, p.y + 40);
  c.LineTo(p.x + 30, p.y);
  c.CubicTo(p.x + 60, p.y + 80, p.x + 90, p.y, p.x + 120, p.y + 60);
  c.LineTo(p.x + 60, p.y + 80);
}

QPainterPath QPathOf(const DashedPath& p)
{
  QPainterPath q;
  q.moveTo(p.x, p.y + 40);
  q.lineTo(p.x + 30, p.y);
  q.cubicTo(p.x + 60, p.y + 80, p.x + 90, p.y, p.x + 120, p.y + 60);
  q.lineTo(p.x + 60, p.y + 80);
  return q;
}

TQuillonBorderRadiuses Radii(float r)
{
  TQuillonBorderRadiuses b;
  b.TopLeftX = b.TopLeftY = b.TopRightX = b.TopRightY = r;
  b.BottomRightX = b.BottomRightY = b.BottomLeftX = b.BottomLeftY = r;
  return b;
}

QColor Q(const TQuillonWebColor& c) { return QColor(c.R, c.G, c.B, c.A); }

// Rotates the channels and makes the colour opaque: (200, 100, 50, 180) becomes (50, 200, 100,
// 255). It supplies a second colour without another draw from the generator.
TQuillonWebColor Shifted(const TQuillonWebColor& c)
{
  return TQuillonWebColor::Create(c.B, c.R, c.G, 255);
}

void DrawThroughCanvas(TQuillonD2DCanvas& c, const Scene& s)
{
  // Covers the previous iteration's picture, since the target image is not cleared between
  // iterations.
  c.FillRect(0, 0, W, H, TQuillonWebColor::White());
  for (const Shape& r : s.rects)
    c.FillRect(r.x, r.y, r.w, r.h, r.color);
  for (const Shape& e : s.ellipses)
    c.FillEllipse(e.x, e.y, e.w, e.h, e.color);
  c.SetLineStyle(1, 0);
  c.SetDashes(Dash, 0);
  for (const DashedPath& p : s.paths) {
    PathOf(c, p);
    c.StrokePath(p.color, p.width);
  }
  // Drops the dash pattern so that it does not stay set on the canvas, which is used again in the
  // next iteration.
  c.ClearDashes();
  for (size_t i = 0; i < s.gradients.size(); ++i) {
    const Shape& g = s.gradients[i];
    // Even entries are linear, from the top left corner to the bottom right, and odd ones radial,
    // so there are 50 of each.
    if (i % 2 == 0) {
      TQuillonLinearGradientLayer lin;
      lin.StartX = g.x;
      lin.StartY = g.y;
      lin.EndX = g.x + g.w;
      lin.EndY = g.y + g.h;
      lin.ColorPoints = {TQuillonColorPoint::Create(0, g.color), TQuillonColorPoint::Create(1, Shifted(g.color))};
      c.FillLinearGradient(g.x, g.y, g.w, g.h, {}, &lin);
    } else {
      TQuillonRadialGradientLayer rad;
      rad.CenterX = g.x + g.w / 2;
      rad.CenterY = g.y + g.h / 2;
      rad.RadiusX = g.w / 2;
      rad.RadiusY = g.h / 2;
      rad.ColorPoints = {TQuillonColorPoint::Create(0, g.color), TQuillonColorPoint::Create(1, Shifted(g.color))};
      c.FillRadialGradient(g.x, g.y, g.w, g.h, {}, &rad);
    }
  }
  for (const Shape& k : s.clips) {
    c.PushClipRect(TQuillonPosition::Create(k.x, k.y, k.w, k.h), Radii(14));
    // The fills reach 10 pixels past the clip, so its rounded edge really cuts them. With a height
    // of 100 the first covers -10 to 50 and the second 50 to 110.
    c.FillRect(k.x - 10, k.y - 10, k.w + 20, k.h / 2 + 10, k.color);
    c.FillRect(k.x - 10, k.y + k.h / 2, k.w + 20, k.h / 2 + 10, Shifted(k.color));
    c.FillEllipse(k.x + k.w / 2, k.y + k.h / 2, k.w, k.h, TQuillonWebColor::Create(0, 0, 0, 120));
    c.PopClip();
  }
  for (const Shape& g : s.groups) {
    // The opacity applies to the finished group, not to each ellipse, so the overlapping ellipses
    // do not show through one another because of it. PopLayer closes the group.
    c.PushOpacity(0.6f);
    for (int i = 0; i < 5; ++i)
      c.FillEllipse(g.x + i * g.w / 10, g.y + i * g.h / 10, g.w / 2, g.h / 2, i % 2 ? g.color : Shifted(g.color));
    c.PopLayer();
  }
}

// A layer by hand: an image over the given device bounds, drawn with the transform moved to it.
struct HandLayer {
  QRect bounds;
  QImage image;
  // Declared after image so that it is destroyed first; a painter must not outlive the image it
  // paints on.
  QPainter painter;
  explicit HandLayer(const QRect& b) : bounds(b), image(b.size(), QImage::Format_ARGB32_Premultiplied)
  {
    // A new QImage has undefined pixels, so it has to be cleared before anything is blended onto
    // it.
    image.fill(Qt::transparent);
    painter.begin(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    // Lets callers keep using scene coordinates: with bounds at (500, 300), the point (510, 320)
    // lands on pixel (10, 20).
    painter.translate(-b.x(), -b.y());
  }
};

void DrawDirectly(QPainter& p, const Scene& s)
{
  p.setRenderHint(QPainter::Antialiasing);
  p.fillRect(QRectF(0, 0, W, H), Qt::white);
  for (const Shape& r : s.rects)
    p.fillRect(QRectF(r.x, r.y, r.w, r.h), Q(r.color));
  p.setPen(Qt::NoPen);
  for (const Shape& e : s.ellipses) {
    p.setBrush(Q(e.color));
    p.drawEllipse(QRectF(e.x, e.y, e.w, e.h));
  }
  p.setBrush(Qt::NoBrush);
  for (const DashedPath& d : s.paths) {
    QPen pen(Q(d.color), d.width, Qt::SolidLine, Qt::RoundCap, Qt::SvgMiterJoin);
    pen.setMiterLimit(4);
    // Qt counts dashes in pen widths, so the pixel lengths are divided by the width: at width 2
    // they become 3 and 1.5. Widths are drawn from 1 upwards, so the divisor is not zero.
    pen.setDashPattern({Dash[0] / d.width, Dash[1] / d.width});
    p.strokePath(QPathOf(d), pen);
  }
  for (size_t i = 0; i < s.gradients.size(); ++i) {
    const Shape& g = s.gradients[i];
    if (i % 2 == 0) {
      QLinearGradient lin(g.x, g.y, g.x + g.w, g.y + g.h);
      lin.setColorAt(0, Q(g.color));
      lin.setColorAt(1, Q(Shifted(g.color)));
      // Interpolates colour and alpha separately instead of premultiplied, which shows where a
      // start colour of alpha 180 runs to the opaque shifted one.
      lin.setInterpolationMode(QGradient::ComponentInterpolation);
      p.fillRect(QRectF(g.x, g.y, g.w, g.h), lin);
    } else {
      const double cx = g.x + g.w / 2, cy = g.y + g.h / 2;
      QRadialGradient rad(cx, cy, g.w / 2);
      rad.setColorAt(0, Q(g.color));
      rad.setColorAt(1, Q(Shifted(g.color)));
      rad.setInterpolationMode(QGradient::ComponentInterpolation);
      QBrush brush(rad);
      // QRadialGradient has one radius here, so the circle is stretched into an ellipse about its
      // centre: move to the origin, scale y, move back. Qt applies the left factor first. For 80
      // by 40 the radius is 40 and the y scale 0.5, giving 20.
      brush.setTransform(QTransform::fromTranslate(-cx, -cy) * QTransform::fromScale(1, g.h / g.w) *
                         QTransform::fromTranslate(cx, cy));
      p.fillRect(QRectF(g.x, g.y, g.w, g.h), brush);
    }
  }
  for (const Shape& k : s.clips) {
    QPainterPath clip;
    clip.addRoundedRect(QRectF(k.x, k.y, k.w, k.h), 14, 14);
    // One extra pixel on each side, rounded outwards to whole pixels, leaves room for antialiased
    // edges.
    HandLayer layer(clip.boundingRect().adjusted(-1, -1, 1, 1).toAlignedRect());
    layer.painter.fillRect(QRectF(k.x - 10, k.y - 10, k.w + 20, k.h / 2 + 10), Q(k.color));
    layer.painter.fillRect(QRectF(k.x - 10, k.y + k.h / 2, k.w + 20, k.h / 2 + 10), Q(Shifted(k.color)));
    layer.painter.setPen(Qt::NoPen);
    layer.painter.setBrush(QColor(0, 0, 0, 120));
    layer.painter.drawEllipse(QRectF(k.x + k.w / 2, k.y + k.h / 2, k.w, k.h));
    // An image takes one active painter at a time, so this one ends before ip opens on the same
    // image.
    layer.painter.end();
    QImage mask(layer.image.size(), QImage::Format_ARGB32_Premultiplied);
    mask.fill(Qt::transparent);
    {
      QPainter mp(&mask);
      mp.setRenderHint(QPainter::Antialiasing);
      mp.translate(-layer.bounds.x(), -layer.bounds.y());
      // Only the alpha of this fill counts; the colour has no effect on the result.
      mp.fillPath(clip, Qt::black);
    }
    {
      QPainter ip(&layer.image);
      // DestinationIn multiplies the layer by the mask's alpha: pixels outside the rounded
      // rectangle vanish, and a corner pixel half covered keeps half its strength.
      ip.setCompositionMode(QPainter::CompositionMode_DestinationIn);
      ip.drawImage(0, 0, mask);
    }
    p.drawImage(layer.bounds.topLeft(), layer.image);
  }
  for (const Shape& g : s.groups) {
    // The group's rectangle is large enough, since the last ellipse starts at 0.4 of the size and
    // ends at 0.9.
    HandLayer layer(QRectF(g.x, g.y, g.w, g.h).adjusted(-1, -1, 1, 1).toAlignedRect());
    layer.painter.setPen(Qt::NoPen);
    for (int i = 0; i < 5; ++i) {
      layer.painter.setBrush(Q(i % 2 ? g.color : Shifted(g.color)));
      layer.painter.drawEllipse(QRectF(g.x + i * g.w / 10, g.y + i * g.h / 10, g.w / 2, g.h / 2));
    }
    layer.painter.end();
    p.setOpacity(0.6);
    p.drawImage(layer.bounds.topLeft(), layer.image);
    // Restored at once, or the next layers would be drawn at 0.6 as well.
    p.setOpacity(1);
  }
}

// Creates the application on the first call and returns the same pointer afterwards, or null if
// another application already existed then. The callers need only the side effect.
QGuiApplication* App()
{
  static int argc = 1;
  static char name[] = "bench_canvas_scene";
  static char* argv[] = {name, nullptr};
  static QGuiApplication* app = QGuiApplication::instance() ? nullptr : new QGuiApplication(argc, argv);
  return app;
}

void BM_SceneThroughCanvas(benchmark::State& state)
{
  App();
  const Scene scene = MakeScene();
  QImage target(W, H, QImage::Format_ARGB32_Premultiplied);
  // One canvas serves every iteration, so whatever it keeps between paints is reused, while the
  // painter is new each time.
  TQuillonD2DCanvas canvas;
  for (auto _ : state) {
    QPainter painter(&target);
    canvas.BeginPaint(&painter);
    DrawThroughCanvas(canvas, scene);
    // EndPaint comes before painter.end, because the canvas draws through that painter until then.
    canvas.EndPaint();
    painter.end();
    benchmark::DoNotOptimize(target.constBits());
  }
}
BENCHMARK(BM_SceneThroughCanvas)->Unit(benchmark::kMillisecond);

void BM_SceneDirectlyWithQPainter(benchmark::State& state)
{
  App();
  // A fresh generator with the same seed rebuilds exactly the scene the canvas benchmark draws.
  const Scene scene = MakeScene();
  QImage target(W, H, QImage::Format_ARGB32_Premultiplied);
  for (auto _ : state) {
    QPainter painter(&target);
    DrawDirectly(painter, scene);
    painter.end();
    benchmark::DoNotOptimize(target.constBits());
  }
}
BENCHMARK(BM_SceneDirectlyWithQPainter)->Unit(benchmark::kMillisecond);

}  // namespace
