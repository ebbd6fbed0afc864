// The Qt canvas's shapes, paths, transforms and gradients, pixel for pixel against a plain
// QPainter drawing the same (each channel within 1).
#include <gtest/gtest.h>

#include <QLinearGradient>
#include <QPainterPath>
#include <QRadialGradient>

#include <cmath>
#include <limits>

#include "CanvasTestValues.h"
#include "GuiApp.h"
#include "PixelHelpers.h"

using namespace wltest;

namespace {

const TQuillonWebColor Green50 = TQuillonWebColor::Create(0, 160, 0, 128);

class CanvasPixels : public ::testing::Test {
protected:
  void SetUp() override { EnsureGuiApp(); }
};

}  // namespace

TEST_F(CanvasPixels, ShapesMatchThePainter)
{
  const QImage mine = DrawWithCanvas(120, 90, [](TQuillonD2DCanvas& c) {
    c.FillRect(5, 5, 30, 20, OpaqueRed);
    c.FillEllipse(40, 5, 35, 22.5f, Green50);
    c.DrawEllipse(80, 5, 30, 30, OpaqueBlue, 2);
    c.DrawRect(5, 40, 30, 20, OpaqueBlue, 3);
    c.DrawLine(40, 40, 110, 60, OpaqueRed, 2.5f, 0);
    const float pts[] = {5, 85, 30, 65, 55, 85, 80, 65};
    c.DrawPolyline(pts, Green50, 4);
    TQuillonBorderRadiuses r;
    r.TopLeftX = r.TopLeftY = r.BottomRightX = r.BottomRightY = 8;
    c.FillBackgroundColor(85, 45, 30, 40, r, OpaqueBlue);
  });
  const QImage theirs = DrawWithPainter(120, 90, [](QPainter& p) {
    p.fillRect(QRectF(5, 5, 30, 20), Q(OpaqueRed));
    p.setPen(Qt::NoPen);
    p.setBrush(Q(Green50));
    p.drawEllipse(QRectF(40, 5, 35, 22.5));
    p.setBrush(Qt::NoBrush);
    QPen pen(Q(OpaqueBlue), 2, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin);
    p.setPen(pen);
    p.drawEllipse(QRectF(80, 5, 30, 30));
    pen.setWidthF(3);
    p.setPen(pen);
    p.drawRect(QRectF(5, 40, 30, 20));
    p.setPen(QPen(Q(OpaqueRed), 2.5, Qt::SolidLine, Qt::FlatCap));
    p.drawLine(QPointF(40, 40), QPointF(110, 60));
    p.setPen(QPen(Q(Green50), 4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.drawPolyline(QPolygonF({{5, 85}, {30, 65}, {55, 85}, {80, 65}}));
    QPainterPath rounded;
    rounded.moveTo(85, 53);
    rounded.arcTo(QRectF(85, 45, 16, 16), 180, -90);
    rounded.lineTo(115, 45);
    rounded.lineTo(115, 77);
    rounded.arcTo(QRectF(99, 69, 16, 16), 0, -90);
    rounded.lineTo(85, 85);
    rounded.closeSubpath();
    p.fillPath(rounded, Q(OpaqueBlue));
  });
  EXPECT_SAME_PIXELS(mine, theirs);
}

TEST_F(CanvasPixels, PathsUnderBothFillRules)
{
  for (uint8_t rule : {0, 1}) {
    const QImage mine = DrawWithCanvas(60, 60, [rule](TQuillonD2DCanvas& c) {
      c.BeginPath();
      c.MoveTo(5, 5);
      c.LineTo(55, 5);
      c.LineTo(55, 55);
      c.LineTo(5, 55);
      c.ClosePath();
      c.MoveTo(15, 15);
      c.LineTo(45, 15);
      c.CubicTo(50, 25, 50, 35, 45, 45);
      c.LineTo(15, 45);
      c.ClosePath();
      c.FillPath(OpaqueRed, rule);
    });
    const QImage theirs = DrawWithPainter(60, 60, [rule](QPainter& p) {
      QPainterPath path;
      path.setFillRule(rule == 1 ? Qt::OddEvenFill : Qt::WindingFill);
      path.addPolygon(QPolygonF({{5, 5}, {55, 5}, {55, 55}, {5, 55}}));
      path.closeSubpath();
      path.moveTo(15, 15);
      path.lineTo(45, 15);
      path.cubicTo(50, 25, 50, 35, 45, 45);
      path.lineTo(15, 45);
      path.closeSubpath();
      p.fillPath(path, Q(OpaqueRed));
    });
    EXPECT_SAME_PIXELS(mine, theirs);
    // Even-odd leaves the hole empty; non-zero with both squares wound alike fills it.
    EXPECT_EQ(Alpha(Px(mine, 30, 30)), rule == 1 ? 0 : 255);
  }
}

TEST_F(CanvasPixels, CapsJoinsAndDashes)
{
  struct Case {
    uint8_t cap, join;
    Qt::PenCapStyle qcap;
    Qt::PenJoinStyle qjoin;
    std::vector<float> dashes;
    float offset;
    float width;
  } cases[] = {
      {0, 0, Qt::FlatCap, Qt::SvgMiterJoin, {}, 0, 1},
      {1, 1, Qt::RoundCap, Qt::RoundJoin, {}, 0, 3.5f},
      {2, 2, Qt::SquareCap, Qt::BevelJoin, {}, 0, 2},
      {0, 0, Qt::FlatCap, Qt::SvgMiterJoin, {6, 3}, 2, 1},
      {1, 0, Qt::RoundCap, Qt::SvgMiterJoin, {8, 4, 2, 4}, 5, 2},
      {2, 1, Qt::SquareCap, Qt::RoundJoin, {7, 5}, -3, 3.5f},
      {0, 2, Qt::FlatCap, Qt::BevelJoin, {5, 2, 3}, 1, 2},  // an odd list repeats
  };
  for (const Case& k : cases) {
    const QImage mine = DrawWithCanvas(80, 60, [&k](TQuillonD2DCanvas& c) {
      c.SetLineStyle(k.cap, k.join);
      c.SetDashes(k.dashes, k.offset);
      c.BeginPath();
      c.MoveTo(10, 50);
      c.LineTo(25, 10);
      c.LineTo(40, 50);
      c.LineTo(70, 12);
      c.StrokePath(OpaqueBlue, k.width);
    });
    const QImage theirs = DrawWithPainter(80, 60, [&k](QPainter& p) {
      QPen pen(Q(OpaqueBlue), k.width, Qt::SolidLine, k.qcap, k.qjoin);
      pen.setMiterLimit(4);
      if (!k.dashes.empty()) {
        QList<qreal> pattern;
        for (int rep = 0; rep < (k.dashes.size() % 2 == 1 ? 2 : 1); ++rep)
          for (float v : k.dashes)
            pattern.append(v / k.width);
        pen.setDashPattern(pattern);
        pen.setDashOffset(k.offset / k.width);
      }
      p.setPen(pen);
      p.drawPolyline(QPolygonF({{10, 50}, {25, 10}, {40, 50}, {70, 12}}));
    });
    EXPECT_SAME_PIXELS(mine, theirs);
  }
}

TEST_F(CanvasPixels, ZeroLengthDashesAndDottedLinesDrawDots)
{
  // Round dots on a horizontal line: a dot of the stroke width every period.
  const QImage mine = DrawWithCanvas(60, 20, [](TQuillonD2DCanvas& c) {
    c.SetLineStyle(1, 0);
    const float dashes[] = {0, 10};
    c.SetDashes(dashes, 0);
    c.BeginPath();
    c.MoveTo(5, 10);
    c.LineTo(55, 10);
    c.StrokePath(OpaqueRed, 4);
  });
  const QImage theirs = DrawWithPainter(60, 20, [](QPainter& p) {
    QPainterPath dots;
    for (int i = 0; i <= 5; ++i)
      dots.addEllipse(QPointF(5 + 10 * i, 10), 2, 2);
    p.fillPath(dots, Q(OpaqueRed));
  });
  EXPECT_SAME_PIXELS(mine, theirs);

  const QImage dotted =
      DrawWithCanvas(60, 20, [](TQuillonD2DCanvas& c) { c.DrawLine(5, 10.5f, 55, 10.5f, OpaqueRed, 2, 2); });
  int dots = 0;
  for (int x = 1; x < 59; ++x)
    if (Alpha(Px(dotted, x, 10)) > 100 && Alpha(Px(dotted, x - 1, 10)) <= 100)
      ++dots;
  EXPECT_EQ(dots, 13);  // a dot every 2 widths over 50 units, both ends included
  const QImage dashed =
      DrawWithCanvas(60, 20, [](TQuillonD2DCanvas& c) { c.DrawLine(5, 10.5f, 55, 10.5f, OpaqueRed, 2, 3); });
  EXPECT_EQ(Alpha(Px(dashed, 6, 10)), 255);
  EXPECT_EQ(Alpha(Px(dashed, 11, 10)), 0);  // the gap between two round-capped dashes of 4 units
}

// A curve that is a straight line (control points on the chord, one a hair from its end point)
// is stroked as that line: its butt caps stand across the line, not along the tiny control leg.
// A subpath of no length shows its round or square cap as a dot; a butt cap shows nothing.
TEST_F(CanvasPixels, CapsOfStraightCurvesAndZeroLengthSubpaths)
{
  for (float hair : {0.0001f, 0.1f}) {
    const QImage mine = DrawWithCanvas(100, 100, [hair](TQuillonD2DCanvas& c) {
      c.SetLineStyle(0, 0);
      c.BeginPath();
      c.MoveTo(20, 80);
      c.CubicTo(20 + hair, 80, 80, 20, 80 + hair, 20);
      c.StrokePath(OpaqueBlue, 20);
    });
    const QImage theirs = DrawWithPainter(100, 100, [hair](QPainter& p) {
      QPainterPath line;
      line.moveTo(20, 80);
      line.lineTo(80 + hair, 20);
      p.strokePath(line, QPen(Q(OpaqueBlue), 20, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin));
    });
    EXPECT_SAME_PIXELS(mine, theirs);
    EXPECT_EQ(Alpha(Px(mine, 14, 88)), 0) << hair;  // where a cap turned along the control leg would reach
  }
  // A curve that only starts along its chord keeps its shape.
  const QImage bent = DrawWithCanvas(100, 100, [](TQuillonD2DCanvas& c) {
    c.BeginPath();
    c.MoveTo(10, 50);
    c.CubicTo(10, 0, 90, 0, 90, 50);
    c.StrokePath(OpaqueBlue, 2);
  });
  EXPECT_GT(Alpha(Px(bent, 50, 13)), 100);

  struct Case {
    uint8_t cap;
    int atCentre, atCorner;  // alpha at the point and at a corner of the width's square around it
  } cases[] = {{0, 0, 0}, {1, 255, 0}, {2, 255, 255}};
  for (const Case& k : cases) {
    const QImage dots = DrawWithCanvas(60, 40, [&k](TQuillonD2DCanvas& c) {
      c.SetLineStyle(k.cap, 0);
      c.BeginPath();
      c.MoveTo(15, 20);
      c.LineTo(15, 20);
      c.MoveTo(45, 20);
      c.LineTo(45, 20);
      c.LineTo(45, 20);  // a second line to the same point keeps it a dot
      c.StrokePath(OpaqueRed, 20);
    });
    for (int x : {15, 45}) {
      EXPECT_EQ(Alpha(Px(dots, x, 20)), k.atCentre) << int(k.cap);
      EXPECT_EQ(Alpha(Px(dots, x - 9, 11)), k.atCorner) << int(k.cap);
    }
    // A line that leaves after one to its start draws as that line alone: its square cap points
    // along it, not along x.
    const QImage leaving = DrawWithCanvas(60, 60, [&k](TQuillonD2DCanvas& c) {
      c.SetLineStyle(k.cap, 0);
      c.BeginPath();
      c.MoveTo(30, 10);
      c.LineTo(30, 10);
      c.LineTo(30, 50);
      c.StrokePath(OpaqueRed, 10);
    });
    const QImage plain = DrawWithCanvas(60, 60, [&k](TQuillonD2DCanvas& c) {
      c.SetLineStyle(k.cap, 0);
      c.BeginPath();
      c.MoveTo(30, 10);
      c.LineTo(30, 50);
      c.StrokePath(OpaqueRed, 10);
    });
    EXPECT_SAME_PIXELS(leaving, plain);
  }
}

TEST_F(CanvasPixels, ZeroWidthAndTransparentDrawNothing)
{
  const QImage img = DrawWithCanvas(30, 30, [](TQuillonD2DCanvas& c) {
    c.DrawLine(0, 0, 30, 30, OpaqueRed, 0, 0);
    c.DrawRect(2, 2, 20, 20, OpaqueRed, 0);
    c.DrawEllipse(2, 2, 20, 20, OpaqueRed, -1);
    c.FillRect(0, 0, 30, 30, TQuillonWebColor::Create(255, 0, 0, 0));
    c.BeginPath();
    c.MoveTo(0, 0);
    c.LineTo(30, 30);
    c.StrokePath(OpaqueRed, 0);
    const float pts[] = {0, 0, 30, 30, 7};
    c.DrawPolyline(std::span<const float>(pts, 3), OpaqueRed, 3);  // one point
  });
  EXPECT_EQ(MaxChannelDiff(img, BlankImage(30, 30)), 0);
}

TEST_F(CanvasPixels, ConcatTransformChainsMatchQTransform)
{
  const QImage mine = DrawWithCanvas(100, 100, [](TQuillonD2DCanvas& c) {
    c.ConcatTransform(1, 0, 0, 1, 50, 50);
    const float a = static_cast<float>(30 * M_PI / 180);
    c.ConcatTransform(std::cos(a), std::sin(a), -std::sin(a), std::cos(a), 0, 0);
    c.ConcatTransform(1, 0, std::tan(static_cast<float>(20 * M_PI / 180)), 1, 0, 0);
    c.ConcatTransform(1.5f, 0, 0, 0.75f, 0, 0);
    c.FillEllipse(-20, -20, 40, 40, OpaqueRed);
    c.FillRect(-30, -5, 10, 10, OpaqueBlue);
    float sx, sy;
    c.GetTransformScale(sx, sy);
    QTransform t;
    t.translate(50, 50).rotate(30).shear(std::tan(20 * M_PI / 180), 0).scale(1.5, 0.75);
    EXPECT_NEAR(sx, std::hypot(t.m11(), t.m21()), 1e-5);
    EXPECT_NEAR(sy, std::hypot(t.m12(), t.m22()), 1e-5);
  });
  const QImage theirs = DrawWithPainter(100, 100, [](QPainter& p) {
    QTransform t;
    t.translate(50, 50).rotate(30).shear(std::tan(20 * M_PI / 180), 0).scale(1.5, 0.75);
    p.setTransform(t);
    p.setPen(Qt::NoPen);
    p.setBrush(Q(OpaqueRed));
    p.drawEllipse(QRectF(-20, -20, 40, 40));
    p.fillRect(QRectF(-30, -5, 10, 10), Q(OpaqueBlue));
  });
  EXPECT_SAME_PIXELS(mine, theirs);
}

TEST_F(CanvasPixels, NonFiniteTransformsAreIgnored)
{
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  const float big = std::numeric_limits<float>::max();
  const QImage mine = DrawWithCanvas(20, 20, [&](TQuillonD2DCanvas& c) {
    c.ConcatTransform(nan, 0, 0, 1, 0, 0);
    c.ConcatTransform(1, 0, 0, 1, inf, 0);
    c.ConcatTransform(big, 0, 0, big, 0, 0);
    c.ConcatTransform(big, 0, 0, big, 0, 0);  // the product leaves the range of a Single
    float sx, sy;
    c.GetTransformScale(sx, sy);
    EXPECT_EQ(sx, big);
    c.ConcatTransform(1 / big, 0, 0, 1 / big, 0, 0);
    c.FillRect(2, 2, 5, 5, OpaqueRed);
  });
  EXPECT_EQ(Alpha(Px(mine, 4, 4)), 255);
}

TEST_F(CanvasPixels, ScaleTwoSnapsRectanglesToDevicePixels)
{
  struct Case {
    float x, y, w, h;
    int left, top, right, bottom;  // device pixels filled: [left, right) × [top, bottom)
  } cases[] = {
      {0.3f, 0.3f, 1, 1, 1, 1, 3, 3},
      {0.25f, 0.75f, 1, 1, 0, 2, 2, 4},  // halves go to even
      {1, 1, 0.2f, 0.2f, 2, 2, 2, 2},    // snaps to nothing
      {2.6f, 0, 2, 1, 5, 0, 9, 2},
  };
  for (const Case& k : cases) {
    const QImage img = DrawWithCanvas(16, 16, [&k](TQuillonD2DCanvas& c) { c.FillRect(k.x, k.y, k.w, k.h, OpaqueRed); }, 2);
    for (int y = 0; y < 16; ++y)
      for (int x = 0; x < 16; ++x) {
        const bool inside = x >= k.left && x < k.right && y >= k.top && y < k.bottom;
        EXPECT_EQ(Alpha(Px(img, x, y)), inside ? 255 : 0) << k.x << "," << k.y << " at " << x << "," << y;
      }
  }
}

TEST_F(CanvasPixels, ScaleTwoMatchesThePainterAtTwiceTheSize)
{
  const QImage mine = DrawWithCanvas(80, 80, [](TQuillonD2DCanvas& c) {
    c.FillEllipse(3, 3, 15, 11, OpaqueRed);
    c.BeginPath();
    c.MoveTo(2, 30);
    c.LineTo(35, 20);
    c.StrokePath(OpaqueBlue, 1.5f);
  }, 2);
  const QImage theirs = DrawWithPainter(80, 80, [](QPainter& p) {
    p.scale(2, 2);
    p.setPen(Qt::NoPen);
    p.setBrush(Q(OpaqueRed));
    p.drawEllipse(QRectF(3, 3, 15, 11));
    p.setPen(QPen(Q(OpaqueBlue), 1.5, Qt::SolidLine, Qt::FlatCap, Qt::SvgMiterJoin));
    p.drawLine(QPointF(2, 30), QPointF(35, 20));
  });
  EXPECT_SAME_PIXELS(mine, theirs);
}

TEST_F(CanvasPixels, FigureStartsAgainAfterClosePath)
{
  const QImage mine = DrawWithCanvas(30, 30, [](TQuillonD2DCanvas& c) {
    c.BeginPath();
    c.LineTo(20, 20);  // before any MoveTo: dropped
    c.MoveTo(5, 5);
    c.LineTo(25, 5);
    c.LineTo(25, 25);
    c.ClosePath();
    c.LineTo(5, 25);
    c.StrokePath(OpaqueRed, 2);
  });
  const QImage theirs = DrawWithPainter(30, 30, [](QPainter& p) {
    QPainterPath path;
    path.moveTo(5, 5);
    path.lineTo(25, 5);
    path.lineTo(25, 25);
    path.closeSubpath();
    path.moveTo(5, 5);
    path.lineTo(5, 25);
    QPen pen(Q(OpaqueRed), 2, Qt::SolidLine, Qt::FlatCap, Qt::SvgMiterJoin);
    pen.setMiterLimit(4);
    p.strokePath(path, pen);
  });
  EXPECT_SAME_PIXELS(mine, theirs);

  const QImage none = DrawWithCanvas(30, 30, [](TQuillonD2DCanvas& c) {
    c.BeginPath();
    c.LineTo(20, 20);
    c.LineTo(0, 20);
    c.FillPath(OpaqueRed, 0);
    c.FillPath(OpaqueRed, 0);  // the path was consumed
  });
  EXPECT_EQ(MaxChannelDiff(none, BlankImage(30, 30)), 0);
}

TEST_F(CanvasPixels, FillAndStrokeThenDiscard)
{
  const QImage mine = DrawWithCanvas(40, 40, [](TQuillonD2DCanvas& c) {
    c.BeginPath();
    c.MoveTo(5, 5);
    c.LineTo(35, 5);
    c.LineTo(20, 35);
    c.ClosePath();
    c.FillAndStrokePath(Green50, OpaqueBlue, 2, 0);
    c.MoveTo(0, 0);
    c.LineTo(40, 40);
    c.DiscardPath();
    c.StrokePath(OpaqueRed, 5);  // nothing left to stroke
  });
  const QImage theirs = DrawWithPainter(40, 40, [](QPainter& p) {
    QPainterPath path;
    path.moveTo(5, 5);
    path.lineTo(35, 5);
    path.lineTo(20, 35);
    path.closeSubpath();
    p.fillPath(path, Q(Green50));
    QPen pen(Q(OpaqueBlue), 2, Qt::SolidLine, Qt::FlatCap, Qt::SvgMiterJoin);
    pen.setMiterLimit(4);
    p.strokePath(path, pen);
  });
  EXPECT_SAME_PIXELS(mine, theirs);
}

namespace {

QGradientStops QStops(std::initializer_list<std::pair<float, TQuillonWebColor>> stops)
{
  QGradientStops out;
  for (const auto& s : stops)
    out.append(QGradientStop(s.first, Q(s.second)));
  return out;
}

}  // namespace

TEST_F(CanvasPixels, LinearAndEllipticalRadialGradients)
{
  const auto stops = {std::pair{0.0f, OpaqueRed}, std::pair{0.4f, Green50}, std::pair{1.0f, OpaqueBlue}};
  TQuillonLinearGradientLayer lin;
  lin.StartX = 10;
  lin.StartY = 5;
  lin.EndX = 70;
  lin.EndY = 35;
  Stops(lin, stops);
  TQuillonRadialGradientLayer rad;
  rad.CenterX = 40;
  rad.CenterY = 80;
  rad.RadiusX = 30;
  rad.RadiusY = 12;
  Stops(rad, stops);
  TQuillonBorderRadiuses round;
  round.TopLeftX = round.TopLeftY = 6;
  const QImage mine = DrawWithCanvas(80, 100, [&](TQuillonD2DCanvas& c) {
    c.FillLinearGradient(0, 0, 80, 40, round, &lin);
    c.FillRadialGradient(0, 50, 80, 50, TQuillonBorderRadiuses{}, &rad);
  });
  const QImage theirs = DrawWithPainter(80, 100, [&](QPainter& p) {
    QLinearGradient lg(10, 5, 70, 35);
    lg.setStops(QStops(stops));
    lg.setInterpolationMode(QGradient::ComponentInterpolation);
    QPainterPath path;
    path.moveTo(0, 6);
    path.arcTo(QRectF(0, 0, 12, 12), 180, -90);
    path.lineTo(80, 0);
    path.lineTo(80, 40);
    path.lineTo(0, 40);
    path.closeSubpath();
    p.fillPath(path, lg);
    QRadialGradient rg(40, 80, 30);
    rg.setStops(QStops(stops));
    rg.setInterpolationMode(QGradient::ComponentInterpolation);
    QBrush brush(rg);
    QTransform t;
    t.translate(40, 80).scale(1, 12.0 / 30).translate(-40, -80);
    brush.setTransform(t);
    p.fillRect(QRectF(0, 50, 80, 50), brush);
  });
  EXPECT_SAME_PIXELS(mine, theirs);
  // The ellipse is 30 wide and 12 high: 12 units below the centre is the last colour already.
  EXPECT_EQ(Px(mine, 40, 93), 0xFF0000FFu);
  EXPECT_NE(Px(mine, 64, 80), 0xFF0000FFu);
}

TEST_F(CanvasPixels, GradientEdgeCases)
{
  // One colour point: nothing at all is drawn.
  TQuillonLinearGradientLayer one;
  Stops(one, {{0.5f, OpaqueRed}});
  TQuillonRadialGradientLayer oneRadial;
  oneRadial.RadiusX = oneRadial.RadiusY = 10;
  Stops(oneRadial, {{0.5f, OpaqueRed}});
  TQuillonConicGradientLayer oneConic;
  Stops(oneConic, {{0.5f, OpaqueRed}});
  const QImage nothing = DrawWithCanvas(20, 20, [&](TQuillonD2DCanvas& c) {
    c.FillLinearGradient(0, 0, 20, 20, {}, &one);
    c.FillRadialGradient(0, 0, 20, 20, {}, &oneRadial);
    c.FillConicGradient(0, 0, 20, 20, {}, &oneConic);
    c.FillLinearGradient(0, 0, 20, 20, {}, nullptr);
    c.BeginPath();
    c.MoveTo(0, 0);
    c.LineTo(20, 0);
    c.LineTo(20, 20);
    c.FillPathRadial(&oneRadial, 0);
    c.FillPath(OpaqueRed, 0);  // the failed gradient fill still consumed the path
  });
  EXPECT_EQ(MaxChannelDiff(nothing, BlankImage(20, 20)), 0);

  // Straight-alpha interpolation: red to transparent black is half-transparent red halfway.
  TQuillonLinearGradientLayer fade;
  fade.EndX = 100;
  Stops(fade, {{0, OpaqueRed}, {1, TQuillonWebColor::Transparent()}});
  // Clamped: below the end point the last colour stays.
  TQuillonLinearGradientLayer down;
  down.EndY = 100;
  Stops(down, {{0, OpaqueRed}, {1, OpaqueBlue}});
  const QImage img = DrawWithCanvas(100, 200, [&](TQuillonD2DCanvas& c) {
    c.FillLinearGradient(0, 0, 100, 10, {}, &fade);
    c.FillLinearGradient(0, 10, 100, 190, {}, &down);
  });
  const uint32_t mid = Px(img, 50, 5);
  EXPECT_NEAR(Alpha(mid), 128, 3);
  EXPECT_NEAR(RedOf(mid), 64, 3);  // premultiplied; interpolating premultiplied would give 128
  EXPECT_EQ(GreenOf(mid) + BlueOf(mid), 0);
  for (int y : {101, 150, 199})
    EXPECT_EQ(Px(img, 30, y), 0xFF0000FFu) << y;
}

TEST_F(CanvasPixels, PointsAtOneOffsetMakeAHardStep)
{
  // Red up to the middle, then blue at once; and two points at the far end keep both colours.
  TQuillonLinearGradientLayer step;
  step.EndX = 100;
  Stops(step, {{0, OpaqueRed}, {0.5f, OpaqueRed}, {0.5f, OpaqueBlue}, {1, OpaqueBlue}});
  TQuillonLinearGradientLayer end;
  end.EndX = 100;
  Stops(end, {{0, OpaqueRed}, {1, OpaqueRed}, {1, OpaqueBlue}});
  const QImage img = DrawWithCanvas(100, 20, [&](TQuillonD2DCanvas& c) {
    c.FillLinearGradient(0, 0, 100, 10, {}, &step);
    c.FillLinearGradient(0, 10, 100, 10, {}, &end);
  });
  for (int x : {10, 45, 48})
    EXPECT_EQ(Px(img, x, 5), 0xFFFF0000u) << x;
  for (int x : {52, 55, 90})
    EXPECT_EQ(Px(img, x, 5), 0xFF0000FFu) << x;
  for (int x : {5, 50, 97})
    EXPECT_EQ(Px(img, x, 15), 0xFFFF0000u) << x;
}

TEST_F(CanvasPixels, ConicColoursAtProbeAngles)
{
  TQuillonConicGradientLayer g;
  g.CenterX = 50;
  g.CenterY = 50;
  g.Angle = 90;
  Stops(g, {{0, OpaqueRed}, {1, OpaqueBlue}});
  const QImage img = DrawWithCanvas(100, 100, [&](TQuillonD2DCanvas& c) { c.FillConicGradient(0, 0, 100, 100, {}, &g); });
  // Starting at east and going clockwise: just below east is red, just above it almost blue.
  const uint32_t below = Px(img, 95, 52), above = Px(img, 95, 48);
  EXPECT_GE(RedOf(below), 250);
  EXPECT_LE(BlueOf(below), 5);
  EXPECT_GE(BlueOf(above), 245);
  EXPECT_LE(RedOf(above), 10);
  // South is a quarter of the way round: t = 0.25 in the wedge that starts there.
  const uint32_t south = Px(img, 50, 98);
  EXPECT_NEAR(RedOf(south), 191, 3);
  EXPECT_NEAR(BlueOf(south), 64, 3);

  // Points closer than 1e-4 apart: the wedge at t = 0.5 takes the second colour.
  TQuillonConicGradientLayer hard;
  hard.CenterX = 50;
  hard.CenterY = 50;
  Stops(hard, {{0.5f, OpaqueRed}, {0.5f + 5e-5f, OpaqueBlue}});
  const QImage h = DrawWithCanvas(100, 100, [&](TQuillonD2DCanvas& c) { c.FillConicGradient(0, 0, 100, 100, {}, &hard); });
  EXPECT_EQ(Px(h, 51, 97), 0xFFFF0000u);  // just before south: before the first point
  EXPECT_EQ(Px(h, 49, 97), 0xFF0000FFu);  // the wedge at t = 0.5
  EXPECT_EQ(Px(h, 47, 97), 0xFFFF0000u);  // past the last point the first colour is taken

  // A centre outside the rectangle still covers all of it; the fill stays inside the rectangle.
  TQuillonConicGradientLayer outside;
  outside.CenterX = -200;
  outside.CenterY = 300;
  Stops(outside, {{0, OpaqueRed}, {1, OpaqueBlue}});
  const QImage o = DrawWithCanvas(100, 100, [&](TQuillonD2DCanvas& c) { c.FillConicGradient(10, 10, 80, 80, {}, &outside); });
  for (int y = 10; y < 90; y += 7)
    for (int x = 10; x < 90; x += 7)
      EXPECT_EQ(Alpha(Px(o, x, y)), 255) << x << "," << y;
  EXPECT_EQ(Alpha(Px(o, 5, 5)), 0);
  EXPECT_EQ(Alpha(Px(o, 95, 95)), 0);
}

TEST_F(CanvasPixels, PathGradientsApplyTheirTransformToFillsOnly)
{
  TQuillonLinearGradientLayer g;
  g.EndX = 1;  // the unit square of the gradient's own space
  g.HasTransform = true;
  g.Transform = TQuillonMatrix{40, 0, 0, 40, 10, 0};
  Stops(g, {{0, OpaqueRed}, {1, OpaqueBlue}});
  const QImage img = DrawWithCanvas(60, 40, [&](TQuillonD2DCanvas& c) {
    c.BeginPath();
    c.MoveTo(0, 0);
    c.LineTo(60, 0);
    c.LineTo(60, 20);
    c.LineTo(0, 20);
    c.ClosePath();
    c.FillPathLinear(&g, 0);
    c.BeginPath();
    c.MoveTo(0, 30);
    c.LineTo(60, 30);
    c.StrokePathLinear(&g, 4);
  });
  // The fill runs from red at x = 10 to blue at x = 50.
  EXPECT_EQ(Px(img, 5, 10), 0xFFFF0000u);
  EXPECT_NEAR(RedOf(Px(img, 30, 10)), 128, 5);
  EXPECT_EQ(Px(img, 55, 10), 0xFF0000FFu);
  // The stroke ignores the transform: its gradient runs over 0..1 and is blue beyond.
  EXPECT_EQ(Px(img, 5, 30), 0xFF0000FFu);
}

TEST_F(CanvasPixels, GetDeviceScaleIsTheWindowsPixelRatio)
{
  TQuillonD2DCanvas c;
  QImage img = BlankImage(10, 10, 1.5);
  EXPECT_EQ(c.GetDeviceScale(&img), 1.5f);
  EXPECT_EQ(c.GetDeviceScale(nullptr), 1.0f);
}
