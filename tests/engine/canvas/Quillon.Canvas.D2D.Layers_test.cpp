// The Qt canvas's state and layer stacks: opacity groups, antialiased path clips, image masks,
// rectangle clips, their nesting and their limits, on plain and high-density targets.
#include <gtest/gtest.h>

#include <QPainterPath>

#include <cfenv>
#include <cmath>
#include <limits>

#include "CanvasTestValues.h"
#include "GuiApp.h"
#include "PixelHelpers.h"
#include "Quillon.Bitmap.h"

using namespace wltest;

namespace {

// Draws small scenes with the canvas and checks single pixels, a whole image against a QPainter or
// a second canvas drawing, or the canvas's own counters. Most tests pass a lambda to
// DrawWithCanvas; those that need the painter, an image handle or a surface call BeginPaint and
// EndPaint themselves. Clips and opacity groups share one layer stack, and Save marks a depth in
// it to which Restore returns. So the tests check both what was drawn and that the depth still
// matches the calls, even for pushes that had no effect.
const TQuillonWebColor White = TQuillonWebColor::White();

// 4/3 · (√2 − 1): how far each control point lies from its end of the arc, as a share of the
// radius. CirclePath and QCircle share it so that both sides of a comparison trace the same curve.
constexpr float K = 0.5522847f;  // a quarter circle as one cubic

// Leaves the circle as the canvas's current path, neither filled nor stroked, ready for
// PushPathClip. It starts at the rightmost point and goes by the bottom, as y grows downwards.
void CirclePath(TQuillonCanvas& c, float cx, float cy, float r)
{
  c.BeginPath();
  c.MoveTo(cx + r, cy);
  c.CubicTo(cx + r, cy + K * r, cx + K * r, cy + r, cx, cy + r);
  c.CubicTo(cx - K * r, cy + r, cx - r, cy + K * r, cx - r, cy);
  c.CubicTo(cx - r, cy - K * r, cx - K * r, cy - r, cx, cy - r);
  c.CubicTo(cx + K * r, cy - r, cx + r, cy - K * r, cx + r, cy);
  c.ClosePath();
}

// Mirrors CirclePath call for call, with the same float sums. Change both together: another start
// point or arc order could shift edge pixels and fail the comparisons.
QPainterPath QCircle(float cx, float cy, float r)
{
  QPainterPath p;
  p.moveTo(cx + r, cy);
  p.cubicTo(cx + r, cy + K * r, cx + K * r, cy + r, cx, cy + r);
  p.cubicTo(cx - K * r, cy + r, cx - r, cy + K * r, cx - r, cy);
  p.cubicTo(cx - r, cy - K * r, cx - K * r, cy - r, cx, cy - r);
  p.cubicTo(cx + K * r, cy - r, cx + r, cy - K * r, cx + r, cy);
  p.closeSubpath();
  return p;
}

class CanvasLayers : public ::testing::Test {
protected:
  void SetUp() override { EnsureGuiApp(); }
};

}  // namespace

// Were the opacity applied to each fill, the overlap would come out at 1 − 0.5 · 0.5 = 0.75, alpha
// 191, beside 128 where one square lies alone. Equal pixels show that the group is faded once, as
// a whole.
TEST_F(CanvasLayers, AnOpacityGroupShowsOneColourOverlapOrNot)
{
  for (double dpr : {1.0, 2.0}) {
    const QImage img = DrawWithCanvas(40, 40, [](TQuillonD2DCanvas& c) {
      c.PushOpacity(0.5f);
      c.FillRect(0, 0, 25, 25, OpaqueRed);
      c.FillRect(10, 10, 25, 25, OpaqueRed);
      c.PopLayer();
    }, 1, dpr);
    // Px takes device pixels while the scene is in canvas units, so a probe at 15 reads pixel 30
    // at density 2.
    const int s = static_cast<int>(dpr);
    const uint32_t single = Px(img, 2 * s, 2 * s), overlap = Px(img, 15 * s, 15 * s);
    EXPECT_EQ(single, overlap);
    EXPECT_NEAR(Alpha(single), 128, 1);
    EXPECT_EQ(Alpha(Px(img, 37 * s, 2 * s)), 0);
  }
}

// A group rendered at density 1 and then enlarged would have coarse edges; the fractional position
// makes many edge pixels partly covered. The painter can use plain opacity here because a single
// shape has no overlap to fade twice.
TEST_F(CanvasLayers, AGroupIsDrawnAtTheTargetsPixelDensity)
{
  const QImage mine = DrawWithCanvas(40, 40, [](TQuillonD2DCanvas& c) {
    c.PushOpacity(0.5f);
    c.FillEllipse(3.3f, 5.1f, 30, 21, OpaqueRed);
    c.PopLayer();
  }, 1, 2);
  const QImage theirs = DrawWithPainter(40, 40, [](QPainter& p) {
    p.setOpacity(0.5);
    p.setPen(Qt::NoPen);
    p.setBrush(Q(OpaqueRed));
    p.drawEllipse(QRectF(3.3, 5.1, 30, 21));
  }, 2);
  EXPECT_SAME_PIXELS(mine, theirs);
}

// An opaque fill through the clip must leave the coverage that filling the circle itself leaves,
// edge pixels included. No PopClip follows: Restore has to take the clip away, which the zero
// layer count confirms.
TEST_F(CanvasLayers, CircularPathClipIsAntialiasedLikeTheFill)
{
  for (double dpr : {1.0, 2.0}) {
    const QImage mine = DrawWithCanvas(50, 50, [](TQuillonD2DCanvas& c) {
      c.Save();
      CirclePath(c, 24.3f, 25.7f, 17.6f);
      c.PushPathClip(0);
      c.FillRect(0, 0, 50, 50, OpaqueRed);
      c.Restore();
      EXPECT_EQ(c.LayerCount(), 0);
    }, 1, dpr);
    const QImage theirs =
        DrawWithPainter(50, 50, [](QPainter& p) { p.fillPath(QCircle(24.3f, 25.7f, 17.6f), Q(OpaqueRed)); }, dpr);
    EXPECT_SAME_PIXELS(mine, theirs);
  }
}

TEST_F(CanvasLayers, PathClipUnderATransform)
{
  const QImage mine = DrawWithCanvas(60, 60, [](TQuillonD2DCanvas& c) {
    c.Save();
    // A pure rotation, since 0.8² + 0.6² = 1, followed by a shift. The circle's centre (10, 20)
    // lands at (0.8 · 10 − 0.6 · 20 + 30, 0.6 · 10 + 0.8 · 20 + 5) = (26, 27).
    c.ConcatTransform(0.8f, 0.6f, -0.6f, 0.8f, 30, 5);
    CirclePath(c, 10, 20, 12);
    c.PushPathClip(1);
    c.ConcatTransform(1, 0, 0, 1, 100, 100);  // later transforms do not move the clip
    // After the shift by 100 this spans −100 to 300 in the clip's own space, so it still covers
    // the whole circle and only the clip shapes the result.
    c.FillRect(-200, -200, 400, 400, OpaqueRed);
    c.Restore();
  });
  const QImage theirs = DrawWithPainter(60, 60, [](QPainter& p) {
    p.setTransform(QTransform(0.8, 0.6, -0.6, 0.8, 30, 5));
    p.fillPath(QCircle(10, 20, 12), Q(OpaqueRed));
  });
  EXPECT_SAME_PIXELS(mine, theirs);
}

// The mask is as large as its rectangle, so mask pixels and canvas pixels match one to one. Image
// row 9 reads mask row 4, where column 4 has red 100 and must let through alpha 100, although
// green there is 155 and blue 80.
TEST_F(CanvasLayers, AMasksRedChannelBecomesCoverage)
{
  TQuillonD2DCanvas c;
  // Red rises by 25 per column; green and blue must not matter.
  std::vector<uint32_t> bits(10 * 10);
  for (int y = 0; y < 10; ++y)
    for (int x = 0; x < 10; ++x)
      bits[y * 10 + x] = 0xFF000000u | (uint32_t(x * 25) << 16) | (uint32_t(255 - x * 25) << 8) | uint32_t(y * 20);
  const TQuillonImageHandle mask = c.CreateImageFromBits(10, 10, bits.data(), 40);
  ASSERT_NE(mask, 0u);
  QImage img = BlankImage(30, 30);
  QPainter painter(&img);
  c.BeginPaint(&painter);
  c.PushClip(mask, 5, 5, 10, 10);
  // The fill is opaque, so the alpha left in the image is the mask's coverage itself.
  c.FillRect(0, 0, 30, 30, White);
  c.PopClip();
  c.EndPaint();
  painter.end();
  for (int x = 0; x < 10; ++x)
    EXPECT_NEAR(Alpha(Px(img, 5 + x, 9)), x * 25, 1) << x;
  EXPECT_EQ(Alpha(Px(img, 2, 2)), 0);    // outside the mask's rectangle everything is clipped
  EXPECT_EQ(Alpha(Px(img, 20, 20)), 0);
  c.FreeImage(mask);
}

// A 2 × 2 mask of one colour is stretched over the whole image. Opaque blue must hide everything
// just as a fully transparent pixel does, because only red counts.
TEST_F(CanvasLayers, SolidMaskColours)
{
  struct Case {
    uint32_t pixel;
    int alpha;
  } cases[] = {{0xFFFFFFFFu, 255}, {0xFFFF0000u, 255}, {0xFF0000FFu, 0}, {0x00000000u, 0}};
  for (const Case& k : cases) {
    TQuillonD2DCanvas c;
    std::vector<uint32_t> bits(4, k.pixel);
    const TQuillonImageHandle mask = c.CreateImageFromBits(2, 2, bits.data(), 8);
    QImage img = BlankImage(20, 20);
    QPainter painter(&img);
    c.BeginPaint(&painter);
    c.PushClip(mask, 0, 0, 20, 20);
    c.FillRect(0, 0, 20, 20, OpaqueRed);
    c.PopClip();
    c.EndPaint();
    painter.end();
    EXPECT_EQ(Alpha(Px(img, 10, 10)), k.alpha) << std::hex << k.pixel;
    c.FreeImage(mask);
  }
}

// A mask that cannot be applied still counts as a layer but clips nothing, so the caller's PopClip
// has something to match and does not remove an enclosing layer. This differs from PushClipRect,
// where an empty rectangle hides everything.
TEST_F(CanvasLayers, MasksThatCannotApplyKeepThePairing)
{
  TQuillonD2DCanvas c;
  std::vector<uint32_t> bits(4, 0xFF0000FFu);  // blue: would clip everything
  const TQuillonImageHandle mask = c.CreateImageFromBits(2, 2, bits.data(), 8);
  QImage img = BlankImage(20, 20);
  QPainter painter(&img);
  c.BeginPaint(&painter);
  c.PushClip(0, 0, 0, 20, 20);     // no image
  c.PushClip(mask, 0, 0, 0, 20);   // no width
  c.PushClip(mask, 0, 0, 20, -1);  // no height
  EXPECT_EQ(c.LayerCount(), 3);
  c.FillRect(0, 0, 20, 20, OpaqueRed);
  c.PopClip();
  c.PopClip();
  c.PopClip();
  EXPECT_EQ(c.LayerCount(), 0);
  c.EndPaint();
  painter.end();
  EXPECT_EQ(Alpha(Px(img, 10, 10)), 255);
  c.FreeImage(mask);
}

// The two clips meet in 20 to 30 on both axes, so (25, 25) shows the group's half opacity while
// (35, 35), inside the inner clip alone, stays empty. Pixel (2, 2) is reached only once the inner
// clip is popped with the group still open. Pops run in reverse order of the pushes.
TEST_F(CanvasLayers, ClipInOpacityInClip)
{
  const QImage img = DrawWithCanvas(60, 60, [](TQuillonD2DCanvas& c) {
    c.PushClipRect(TQuillonPosition::Create(0, 0, 30, 30), {});
    c.PushOpacity(0.5f);
    c.PushClipRect(TQuillonPosition::Create(20, 20, 30, 30), {});
    c.FillRect(0, 0, 60, 60, OpaqueRed);
    c.PopClip();
    c.FillRect(0, 0, 5, 5, OpaqueRed);  // inside the group, outside the inner clip
    c.PopLayer();
    c.PopClip();
    c.FillRect(55, 55, 5, 5, OpaqueRed);  // everything popped: unclipped, opaque
  });
  EXPECT_NEAR(Alpha(Px(img, 25, 25)), 128, 1);
  EXPECT_EQ(Alpha(Px(img, 35, 35)), 0);
  EXPECT_EQ(Alpha(Px(img, 25, 35)), 0);
  EXPECT_EQ(Alpha(Px(img, 10, 10)), 0);
  EXPECT_NEAR(Alpha(Px(img, 2, 2)), 128, 1);
  EXPECT_EQ(Alpha(Px(img, 57, 57)), 255);
}

TEST_F(CanvasLayers, DegenerateClipRectangles)
{
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // With no x radius the corners have no curve, so this must behave like a clip without radii.
  TQuillonBorderRadiuses onlyY;
  onlyY.TopLeftY = onlyY.TopRightY = onlyY.BottomRightY = onlyY.BottomLeftY = 4;
  TQuillonBorderRadiuses round;
  round.TopLeftX = round.TopLeftY = 4;
  struct Case {
    TQuillonPosition rect;
    TQuillonBorderRadiuses radii;
    int left, right;  // columns fully inside; -1: nothing drawn
  } cases[] = {
      {{2.5f, 2.5f, 10, 10}, {}, 2, 12},    // snapped: 2.5 and 12.5 round to even
      {{2.5f, 2.5f, 10, 10}, onlyY, 2, 12}, // only y radii: the plain rectangle
      {{2, 2, 0, 10}, {}, -1, -1},
      {{2, 2, -5, 10}, {}, -1, -1},
      {{2, 2, 10, nan}, {}, -1, -1},
      {{2, 2, 0, 10}, round, -1, -1},      // rounded but empty: a plain empty clip
  };
  // An empty, negative or NaN size still pushes one layer, and that layer hides everything.
  // Rounding halves to even turns 2.5 into 2 and 12.5 into 12; rounding them up would fill columns
  // 3 to 12 instead of 2 to 11.
  for (const Case& k : cases) {
    int depth = -1;
    const QImage img = DrawWithCanvas(20, 20, [&](TQuillonD2DCanvas& c) {
      c.PushClipRect(k.rect, k.radii);
      depth = c.LayerCount();
      c.FillRect(0, 0, 20, 20, OpaqueRed);
      c.PopClip();
      EXPECT_EQ(c.LayerCount(), 0);
    });
    EXPECT_EQ(depth, 1);
    for (int x = 0; x < 20; ++x) {
      // Columns are half-open, right excluded. A left of −1 makes the test expect alpha 0 in every
      // column.
      const bool inside = k.left >= 0 && x >= k.left && x < k.right;
      EXPECT_EQ(Alpha(Px(img, x, 7)), inside ? 255 : 0) << k.rect.X << "," << k.rect.Width << " x " << x;
    }
  }
}

// Only two opposite corners are round, so swapped corners would show. The reference is the
// canvas's own FillBackgroundColor, which ShapesMatchThePainter compares with a QPainter.
TEST_F(CanvasLayers, RoundedClipRectangle)
{
  TQuillonBorderRadiuses r;
  r.TopLeftX = r.TopLeftY = r.BottomRightX = r.BottomRightY = 8;
  const QImage mine = DrawWithCanvas(40, 40, [&](TQuillonD2DCanvas& c) {
    c.PushClipRect(TQuillonPosition::Create(5, 5, 30, 25), r);
    c.FillRect(0, 0, 40, 40, OpaqueRed);
    c.PopClip();
  });
  const QImage theirs = DrawWithCanvas(40, 40, [&](TQuillonD2DCanvas& c) { c.FillBackgroundColor(5, 5, 30, 25, r, OpaqueRed); });
  EXPECT_SAME_PIXELS(mine, theirs);
}

// Past 256 layers a push only raises the count, and its pop only lowers it. If the 2 × 2 clip were
// applied, pixel (10, 10) would be empty; if the opacity were, its alpha would be about 26.
TEST_F(CanvasLayers, The257thPushIsCountedButPushesNothing)
{
  const QImage img = DrawWithCanvas(20, 20, [](TQuillonD2DCanvas& c) {
    for (int i = 0; i < 256; ++i)
      c.PushClipRect(TQuillonPosition::Create(0, 0, 20, 20), {});
    c.PushClipRect(TQuillonPosition::Create(0, 0, 2, 2), {});  // not applied
    c.PushOpacity(0.1f);                                        // not applied either
    EXPECT_EQ(c.LayerCount(), 258);
    c.FillRect(0, 0, 20, 20, OpaqueRed);
    c.PopLayer();
    c.PopClip();
    EXPECT_EQ(c.LayerCount(), 256);
    // The stack is full again at 256, so this pair too is counted and uncounted without touching
    // the real clips beneath.
    c.PushClipRect(TQuillonPosition::Create(0, 0, 2, 2), {});
    c.PopClip();
  });
  EXPECT_EQ(Alpha(Px(img, 10, 10)), 255);
}

// Save number i, counted from 0, sees the scale 2^i. The first 64 are recorded; the last, at 2^64,
// is not, so its Restore leaves 2^65 in place and the next one goes straight to 2^63. Powers of
// two are exact in a float, which allows the exact comparisons.
TEST_F(CanvasLayers, TheSixtyFifthSaveLeavesTheEnclosingStatesAlone)
{
  DrawWithCanvas(4, 4, [](TQuillonD2DCanvas& c) {
    for (int i = 0; i < 65; ++i) {
      c.Save();
      c.ConcatTransform(2, 0, 0, 2, 0, 0);
    }
    EXPECT_EQ(c.StateCount(), 64);
    float sx, sy;
    c.Restore();  // matches the unrecorded save: nothing changes
    c.GetTransformScale(sx, sy);
    EXPECT_EQ(sx, std::ldexp(1.0f, 65));
    EXPECT_EQ(c.StateCount(), 64);
    for (int i = 63; i >= 0; --i) {
      c.Restore();
      c.GetTransformScale(sx, sy);
      EXPECT_EQ(sx, std::ldexp(1.0f, i)) << i;
    }
    EXPECT_EQ(c.StateCount(), 0);
    c.ConcatTransform(3, 0, 0, 3, 0, 0);
    c.Restore();  // an empty stack: nothing
    c.GetTransformScale(sx, sy);
    EXPECT_EQ(sx, 3);
  });
}

// The first Save is made at depth 1 and the second at depth 3, so the restores go from 4 to 3 and
// then to 1. The third Restore has no Save left and must not touch the opacity group pushed before
// them.
TEST_F(CanvasLayers, RestorePopsExactlyItsLayers)
{
  DrawWithCanvas(10, 10, [](TQuillonD2DCanvas& c) {
    c.PushOpacity(0.5f);
    c.Save();
    c.PushClipRect(TQuillonPosition::Create(0, 0, 5, 5), {});
    c.PushOpacity(0.5f);
    c.Save();
    c.PushOpacity(0.5f);
    EXPECT_EQ(c.LayerCount(), 4);
    c.Restore();
    EXPECT_EQ(c.LayerCount(), 3);
    c.Restore();
    EXPECT_EQ(c.LayerCount(), 1);
    c.Restore();
    EXPECT_EQ(c.LayerCount(), 1);
    c.PopLayer();
    c.PopLayer();  // never below the floor
    c.PopClip();
    EXPECT_EQ(c.LayerCount(), 0);
  });
}

// Unlike a mask that cannot apply, a path clip without a path is not counted at all. A PopClip
// meant for it would take an enclosing layer, so path clips are best ended by Restore.
TEST_F(CanvasLayers, PathClipWithoutAPathPushesNothing)
{
  DrawWithCanvas(10, 10, [](TQuillonD2DCanvas& c) {
    c.Save();
    c.BeginPath();
    c.DiscardPath();
    c.PushPathClip(0);
    EXPECT_EQ(c.LayerCount(), 0);
    c.Restore();
  });
}

// BeginDrawSurface raises the floor to the current depth, here 1, and pops inside the surface stop
// there. EndDrawSurface drops what the surface left open and puts the floor back to 0, so the
// window's own clip and Save carry on as before.
TEST_F(CanvasLayers, ASurfaceDrawingCannotPopTheWindowsLayers)
{
  TQuillonD2DCanvas c;
  QImage img = BlankImage(20, 20);
  QPainter painter(&img);
  c.BeginPaint(&painter);
  c.PushClipRect(TQuillonPosition::Create(0, 0, 10, 10), {});
  c.Save();
  auto surface = c.CreateSurface(8, 8);
  ASSERT_NE(surface, nullptr);
  ASSERT_TRUE(c.BeginDrawSurface(surface.get(), 2));
  EXPECT_EQ(c.LayerFloor(), 1);
  c.Clear(TQuillonWebColor::Create(0, 0, 255, 255));
  c.PopClip();  // the window's clip stays
  c.Save();
  c.PushOpacity(0.5f);
  c.Restore();
  EXPECT_EQ(c.LayerCount(), 1);
  c.FillRect(0, 0, 2, 2, OpaqueRed);  // 4 × 4 device pixels at scale 2
  // Left open on purpose: EndDrawSurface has to remove it to bring the count back to 1.
  c.PushOpacity(0.5f);
  c.EndDrawSurface();
  EXPECT_EQ(c.LayerCount(), 1);
  EXPECT_EQ(c.LayerFloor(), 0);
  c.FillRect(0, 0, 20, 20, OpaqueRed);  // still clipped to the window's 10 × 10
  c.Restore();
  EXPECT_EQ(c.LayerCount(), 1);  // pushed before the Save
  c.PopClip();
  EXPECT_EQ(c.LayerCount(), 0);
  c.EndPaint();
  painter.end();
  EXPECT_EQ(Alpha(Px(img, 5, 5)), 255);
  EXPECT_EQ(Alpha(Px(img, 15, 15)), 0);
  const auto* px = static_cast<const uint32_t*>(surface->GetBits());
  // Pixel (3, 3) is the last one inside the 4 × 4 red square and (4, 4) the first one outside it,
  // still the blue from Clear.
  EXPECT_EQ(px[3 * 8 + 3], 0xFFFF0000u);
  EXPECT_EQ(px[4 * 8 + 4], 0xFF0000FFu);
}

// The bitmap is drawn without any BeginPaint on the canvas. Red 255 at alpha 128 is stored as
// about 128 because the bytes are premultiplied; byte 8 + 3 is the alpha of the third pixel, just
// right of the fill.
TEST_F(CanvasLayers, BitmapsDrawOnTheQtCanvas)
{
  TQuillonD2DCanvas c;
  TQuillonBitmap bmp(&c, 4, 2);
  TQuillonDrawingCanvas* dc = bmp.BeginDraw(TQuillonWebColor::Create(0, 0, 0, 0));
  ASSERT_NE(dc, nullptr);
  dc->SetFill(TQuillonWebColor::Create(255, 0, 0, 128));
  dc->FillRect(0, 0, 2, 2);
  bmp.EndDraw();
  const auto* row = static_cast<const uint8_t*>(bmp.ScanLine(1));
  // B, G, R, A premultiplied.
  EXPECT_EQ(row[0], 0);
  EXPECT_EQ(row[1], 0);
  EXPECT_NEAR(row[2], 128, 1);
  EXPECT_EQ(row[3], 128);
  EXPECT_EQ(row[8 + 3], 0);
}

TEST_F(CanvasLayers, APaintLeavesThePainterAsItFoundIt)
{
  QImage img = BlankImage(20, 20);
  QPainter painter(&img);
  painter.translate(3, 4);
  painter.setClipRect(QRect(0, 0, 10, 10));
  const QTransform before = painter.worldTransform();
  TQuillonD2DCanvas c;
  c.SetScale(2);
  c.BeginPaint(&painter);
  c.ConcatTransform(5, 0, 0, 5, 1, 1);
  c.PushClipRect(TQuillonPosition::Create(0, 0, 1, 1), {});
  c.PushOpacity(0.5f);
  c.Save();
  c.EndPaint();  // pops everything above the floor
  EXPECT_EQ(c.LayerCount(), 0);
  EXPECT_EQ(painter.worldTransform(), before);
  // clipBoundingRect answers in the painter's logical coordinates, so it matches only if both the
  // clip and the transform are back.
  EXPECT_EQ(painter.clipBoundingRect(), QRectF(0, 0, 10, 10));
  painter.end();
  // Without a paint nothing is drawn and nothing fails.
  const int32_t states = c.StateCount();
  c.FillRect(0, 0, 5, 5, OpaqueRed);
  c.Save();
  c.PushClipRect(TQuillonPosition::Create(0, 0, 1, 1), {});
  EXPECT_EQ(c.LayerCount(), 0);
  EXPECT_EQ(c.StateCount(), states);
}

// With the trap enabled, a floating-point division by zero raises SIGFPE instead of giving
// infinity. BeginPaint masks it and EndPaint restores the caller's setting; the surface scope
// nested between them must not restore it early.
TEST_F(CanvasLayers, FloatingPointTrapsAreMaskedWhileDrawing)
{
  feclearexcept(FE_ALL_EXCEPT);
  feenableexcept(FE_DIVBYZERO);
  {
    QImage img = BlankImage(4, 4);
    QPainter painter(&img);
    TQuillonD2DCanvas c;
    c.BeginPaint(&painter);
    EXPECT_EQ(fegetexcept(), 0);
    auto surface = c.CreateSurface(2, 2);
    ASSERT_TRUE(c.BeginDrawSurface(surface.get(), 1));
    c.EndDrawSurface();
    EXPECT_EQ(fegetexcept(), 0);  // the paint's scope is still open
    c.EndPaint();
    EXPECT_EQ(fegetexcept(), FE_DIVBYZERO);
    painter.end();
  }
  // The trap setting belongs to the thread, so it is switched off here before later tests run.
  fedisableexcept(FE_ALL_EXCEPT);
}

// A group at opacity 1 must change nothing, even nested in another. Whatever is lost or cut off
// when the groups are composited shows as a difference from the plain drawing.
TEST_F(CanvasLayers, EverythingDrawnInAGroupIsComposited)
{
  auto scene = [](TQuillonD2DCanvas& c) {
    c.ConcatTransform(1.2f, 0.2f, -0.1f, 0.9f, 4, 3);
    c.FillRect(2, 2, 10, 10, OpaqueRed);
    c.FillEllipse(40, 2, 20, 12, OpaqueRed);
    c.SetLineStyle(0, 0);
    c.BeginPath();
    c.MoveTo(10, 60);
    c.LineTo(20, 20);
    c.LineTo(30, 60);
    c.StrokePath(OpaqueRed, 6);  // a long miter at the apex
    c.DrawLine(40, 30, 70, 60, OpaqueRed, 3, 2);
    TQuillonLinearGradientLayer g;
    g.EndX = 10;
    g.ColorPoints = {TQuillonColorPoint::Create(0, OpaqueRed), TQuillonColorPoint::Create(1, White)};
    c.FillLinearGradient(50, 50, 20, 15, {}, &g);
    std::vector<uint32_t> bits(4, 0xFF00FF00u);
    const TQuillonImageHandle img = c.CreateImageFromBits(2, 2, bits.data(), 8);
    c.DrawImage(img, 70, 5, 8, 8);
    // The image is freed while the groups are still open, so what was drawn from it must outlive
    // the handle.
    c.FreeImage(img);
    c.Save();
    c.PushClipRect(TQuillonPosition::Create(0, 60, 40, 20), {});
    c.FillRect(0, 0, 80, 80, TQuillonWebColor::Create(0, 0, 255, 100));
    c.Restore();
  };
  const QImage plain = DrawWithCanvas(100, 90, scene);
  const QImage grouped = DrawWithCanvas(100, 90, [&](TQuillonD2DCanvas& c) {
    c.PushOpacity(1);
    c.PushOpacity(1);
    scene(c);
    c.PopLayer();
    c.PopLayer();
  });
  EXPECT_SAME_PIXELS(plain, grouped);
}

// Density 2 multiplies both axes: 3 · 2 = 6 and 1.5 · 2 = 3. EndCapture must bring back the
// transform that was current before BeginCapture.
TEST_F(CanvasLayers, TransformScaleCountsThePixelDensity)
{
  DrawWithCanvas(10, 10, [](TQuillonD2DCanvas& c) {
    c.ConcatTransform(3, 0, 0, 1.5f, 0, 0);
    float sx, sy;
    c.GetTransformScale(sx, sy);
    EXPECT_EQ(sx, 6);
    EXPECT_EQ(sy, 3);
    ASSERT_TRUE(c.BeginCapture(4, 4));  // a capture has its own pixels: identity, density 1
    c.GetTransformScale(sx, sy);
    EXPECT_EQ(sx, 1);
    c.FreeImage(c.EndCapture());
    c.GetTransformScale(sx, sy);
    EXPECT_EQ(sx, 6);
  }, 1, 2);
}
