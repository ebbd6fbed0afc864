// CSS borders on the Qt canvas, probed pixel by pixel.
#include <gtest/gtest.h>

#include <QPainterPath>

#include "CanvasTestValues.h"
#include "GuiApp.h"
#include "PixelHelpers.h"

using namespace wltest;

namespace {

TQuillonBorders Uniform(float width, uint8_t style, const TQuillonWebColor& color)
{
  TQuillonBorders b;
  b.Init(width, style, color);
  return b;
}

QImage Draw(const TQuillonBorders& b, const TQuillonPosition& box, int w = 120, int h = 90)
{
  return DrawWithCanvas(w, h, [&](TQuillonD2DCanvas& c) {
    c.DrawBorders(b, box, false);
    EXPECT_EQ(c.LayerCount(), 0);
  });
}

class CanvasBorders : public ::testing::Test {
protected:
  void SetUp() override { EnsureGuiApp(); }
};

}  // namespace

TEST_F(CanvasBorders, UniformRoundedRingIsAnOddEvenFill)
{
  TQuillonBorders b = Uniform(4, BorderStyleSolid, OpaqueRed);
  b.Radius.TopLeftX = b.Radius.TopLeftY = 12;
  b.Radius.BottomRightX = 16;
  b.Radius.BottomRightY = 8;
  const QImage mine = Draw(b, TQuillonPosition::Create(10.5f, 10, 80, 60));
  const QImage theirs = DrawWithPainter(120, 90, [](QPainter& p) {
    QPainterPath ring;
    ring.setFillRule(Qt::OddEvenFill);
    ring.moveTo(10.5, 22);
    ring.arcTo(QRectF(10.5, 10, 24, 24), 180, -90);
    ring.lineTo(90.5, 10);
    ring.lineTo(90.5, 62);
    ring.arcTo(QRectF(58.5, 54, 32, 16), 0, -90);
    ring.lineTo(10.5, 70);
    ring.closeSubpath();
    ring.moveTo(14.5, 22);
    ring.arcTo(QRectF(14.5, 14, 16, 16), 180, -90);
    ring.lineTo(86.5, 14);
    ring.lineTo(86.5, 62);
    ring.arcTo(QRectF(62.5, 58, 24, 8), 0, -90);
    ring.lineTo(14.5, 66);
    ring.closeSubpath();
    p.fillPath(ring, QColor(255, 0, 0));
  });
  EXPECT_LE(MaxChannelDiff(mine, theirs), 1);
}

TEST_F(CanvasBorders, DifferentSidesSplitAlongTheCornerDiagonals)
{
  TQuillonBorders b = Uniform(10, BorderStyleSolid, OpaqueBlue);
  b.Top.Color = OpaqueRed;
  const QImage img = Draw(b, TQuillonPosition::Create(10, 10, 100, 60));
  EXPECT_EQ(Px(img, 16, 12), 0xFFFF0000u);   // above the diagonal: the top side
  EXPECT_EQ(Px(img, 12, 16), 0xFF0000FFu);   // below it: the left side
  EXPECT_EQ(Px(img, 103, 12), 0xFFFF0000u);  // the top-right corner, mirrored
  EXPECT_EQ(Px(img, 107, 16), 0xFF0000FFu);
  EXPECT_EQ(Px(img, 60, 65), 0xFF0000FFu);
  EXPECT_EQ(Alpha(Px(img, 60, 40)), 0);
}

TEST_F(CanvasBorders, DoubleGrooveRidgeInsetOutset)
{
  const TQuillonWebColor grey = TQuillonWebColor::Create(128, 128, 128, 255);
  const TQuillonWebColor tone = TQuillonWebColor::Create(200, 100, 0, 255);
  struct Probe {
    int y;           // a row of the top side, at x = 60
    uint32_t pixel;  // 0: transparent
  };
  struct Case {
    const char* name;
    TQuillonBorders borders;
    std::vector<Probe> top;
    uint32_t bottomRow;  // the pixel at (60, 69)
  } cases[] = {
      {"double 3", Uniform(3, BorderStyleDouble, OpaqueRed), {{10, 0xFFFF0000u}, {11, 0}, {12, 0xFFFF0000u}, {13, 0}},
       0xFFFF0000u},
      {"double 2", Uniform(2, BorderStyleDouble, OpaqueRed), {{10, 0xFFFF0000u}, {11, 0xFFFF0000u}, {12, 0}}, 0xFFFF0000u},
      {"groove", Uniform(4, BorderStyleGroove, grey),
       {{10, 0xFF404040u}, {11, 0xFF404040u}, {12, 0xFFBFBFBFu}, {13, 0xFFBFBFBFu}}, 0xFFBFBFBFu},
      {"ridge", Uniform(4, BorderStyleRidge, grey),
       {{10, 0xFFBFBFBFu}, {11, 0xFFBFBFBFu}, {12, 0xFF404040u}, {13, 0xFF404040u}}, 0xFF404040u},
      {"inset", Uniform(2, BorderStyleInset, tone), {{10, 0xFF643200u}, {11, 0xFF643200u}}, 0xFFE3B17Fu},
      {"outset", Uniform(2, BorderStyleOutset, tone), {{10, 0xFFE3B17Fu}}, 0xFF643200u},
  };
  for (const Case& k : cases) {
    const QImage img = Draw(k.borders, TQuillonPosition::Create(10, 10, 100, 60));
    for (const Probe& p : k.top)
      EXPECT_EQ(Px(img, 60, p.y), p.pixel) << k.name << " row " << p.y;
    EXPECT_EQ(Px(img, 60, 69), k.bottomRow) << k.name;
  }
  // Inset white stays white on the lit sides and black becomes 127 there.
  const QImage white = Draw(Uniform(2, BorderStyleInset, TQuillonWebColor::White()), TQuillonPosition::Create(10, 10, 100, 60));
  EXPECT_EQ(Px(white, 60, 69), 0xFFFFFFFFu);
  EXPECT_EQ(Px(white, 60, 10), 0xFF7F7F7Fu);
  const QImage black = Draw(Uniform(2, BorderStyleInset, TQuillonWebColor::Black()), TQuillonPosition::Create(10, 10, 100, 60));
  EXPECT_EQ(Px(black, 60, 69), 0xFF7F7F7Fu);
}

TEST_F(CanvasBorders, DashesAreFittedToTheSide)
{
  TQuillonBorders b;
  b.Top = TQuillonBorder{2, BorderStyleDashed, OpaqueRed};
  const QImage img = Draw(b, TQuillonPosition::Create(0, 10, 100, 40));
  // 17 dashes of 100/17 × 2/3 with gaps of 100/17 × 1/3, starting half a dash early.
  const double period = 100.0 / 17, dash = period * 2 / 3;
  for (int x = 0; x < 100; ++x) {
    const double from = x, to = x + 1.0;
    // Where pixel x lies in the pattern shifted by half a dash.
    const double a = std::fmod(from + dash / 2, period), c = a + (to - from);
    const bool inDash = c <= dash, inGap = a >= dash && c <= period;
    if (inDash)
      EXPECT_EQ(Alpha(Px(img, x, 10)), 255) << x;
    else if (inGap)
      EXPECT_EQ(Alpha(Px(img, x, 10)), 0) << x;
  }
  EXPECT_EQ(Alpha(Px(img, 50, 20)), 0);
}

TEST_F(CanvasBorders, DotsEveryFourUnits)
{
  TQuillonBorders b;
  b.Top = TQuillonBorder{2, BorderStyleDotted, OpaqueRed};
  const QImage img = Draw(b, TQuillonPosition::Create(10, 10, 40, 30));
  // Round dots of diameter 2 centred at x = 10, 14, …, 50 on y = 11.
  for (int dot = 0; dot <= 10; ++dot) {
    const int cx = 10 + 4 * dot;
    EXPECT_GT(Alpha(Px(img, cx, 10)) + Alpha(Px(img, cx - 1, 10)), 200) << cx;
    if (dot < 10)
      EXPECT_EQ(Alpha(Px(img, cx + 2, 10)), 0) << cx;
  }
}

TEST_F(CanvasBorders, OnlyTheBottomSideAndFullWidthSides)
{
  TQuillonBorders b;
  b.Bottom = TQuillonBorder{5, BorderStyleSolid, OpaqueBlue};
  const QImage img = Draw(b, TQuillonPosition::Create(10, 10, 100, 60));
  EXPECT_EQ(Px(img, 60, 67), 0xFF0000FFu);
  EXPECT_EQ(Px(img, 11, 67), 0xFF0000FFu);
  EXPECT_EQ(Alpha(Px(img, 60, 60)), 0);
  EXPECT_EQ(Alpha(Px(img, 11, 30)), 0);
  EXPECT_EQ(Alpha(Px(img, 60, 11)), 0);

  // Left and right together as wide as the box: the whole box is border.
  TQuillonBorders wide = Uniform(50, BorderStyleSolid, OpaqueRed);
  wide.Top.Width = wide.Bottom.Width = 5;
  const QImage full = Draw(wide, TQuillonPosition::Create(10, 10, 100, 60));
  EXPECT_EQ(Px(full, 60, 40), 0xFFFF0000u);

  // No visible side: nothing.
  TQuillonBorders none = Uniform(3, BorderStyleHidden, OpaqueRed);
  EXPECT_EQ(MaxChannelDiff(Draw(none, TQuillonPosition::Create(10, 10, 100, 60)), BlankImage(120, 90)), 0);
}

TEST_F(CanvasBorders, RoundedDottedBordersFollowTheMiddleLine)
{
  TQuillonBorders b = Uniform(4, BorderStyleDotted, OpaqueRed);
  b.Bottom.Color = OpaqueBlue;
  b.Radius.TopLeftX = b.Radius.TopLeftY = 20;
  const QImage img = Draw(b, TQuillonPosition::Create(10, 10, 100, 60));
  // Nothing outside the rounded corner, and the bottom's dots stay blue away from the corners,
  // where the side wedges meet.
  EXPECT_EQ(Alpha(Px(img, 11, 11)), 0);
  int red = 0, blue = 0;
  for (int x = 30; x < 90; ++x) {
    red += RedOf(Px(img, x, 67)) > 100;
    blue += BlueOf(Px(img, x, 67)) > 100;
  }
  EXPECT_EQ(red, 0);
  EXPECT_GT(blue, 10);
}

// A border on one side only, with rounded corners: the ring has no width along the other sides,
// where its outer and inner curves fall on each other, and nothing may be drawn there (no
// hairline arcs at the far corners), on whole and on fractional positions.
TEST_F(CanvasBorders, OneSidedRoundedBorderDrawsNothingWhereTheRingHasNoWidth)
{
  struct Case {
    const char* Name;
    int Side;  // 0 top, 1 right, 2 bottom, 3 left
    uint8_t Style;
    float Width, Radius, X, Y;
  };
  const Case cases[] = {
      {"top", 0, BorderStyleSolid, 4, 6, 10, 10},          {"right", 1, BorderStyleSolid, 6, 16, 10, 10},
      {"bottom", 2, BorderStyleSolid, 3, 10, 10, 10},      {"left", 3, BorderStyleSolid, 5, 12, 10, 10},
      {"top-fractional", 0, BorderStyleSolid, 4, 6, 10.4f, 10.7f},
      {"left-fractional", 3, BorderStyleSolid, 5, 12, 10.5f, 10.25f},
      {"top-double", 0, BorderStyleDouble, 6, 10, 10, 10}, {"bottom-groove", 2, BorderStyleGroove, 4, 10, 10.5f, 10},
  };
  const float w = 100, h = 60;
  for (const Case& c : cases) {
    TQuillonBorders b;
    TQuillonBorder* sides[4] = {&b.Top, &b.Right, &b.Bottom, &b.Left};
    *sides[c.Side] = TQuillonBorder{c.Width, c.Style, OpaqueRed};
    b.Radius.TopLeftX = b.Radius.TopLeftY = b.Radius.TopRightX = b.Radius.TopRightY = c.Radius;
    b.Radius.BottomRightX = b.Radius.BottomRightY = b.Radius.BottomLeftX = b.Radius.BottomLeftY = c.Radius;
    const QImage img = Draw(b, TQuillonPosition::Create(c.X, c.Y, w, h));
    // Everything farther from the side than its width and the corner radius stays empty.
    const float reach = c.Width + c.Radius + 1;
    int inked = 0, worst = 0;
    for (int y = 0; y < img.height(); ++y)
      for (int x = 0; x < img.width(); ++x) {
        const bool near = (c.Side == 0 && y < c.Y + reach) || (c.Side == 2 && y >= c.Y + h - reach) ||
                          (c.Side == 3 && x < c.X + reach) || (c.Side == 1 && x >= c.X + w - reach);
        if (near)
          continue;
        const int a = Alpha(Px(img, x, y));
        inked += a > 0;
        worst = std::max(worst, a);
      }
    EXPECT_EQ(inked, 0) << c.Name << ": " << inked << " pixels, alpha up to " << worst;
    // The side itself is drawn, half way along it.
    const int mx = static_cast<int>(c.X + w / 2), my = static_cast<int>(c.Y + h / 2);
    const int px = c.Side == 1 ? static_cast<int>(c.X + w - 1) : c.Side == 3 ? static_cast<int>(c.X + 1) : mx;
    const int py = c.Side == 0 ? static_cast<int>(c.Y + 1) : c.Side == 2 ? static_cast<int>(c.Y + h - 1) : my;
    EXPECT_GT(Alpha(Px(img, px, py)), 200) << c.Name;
  }
}
