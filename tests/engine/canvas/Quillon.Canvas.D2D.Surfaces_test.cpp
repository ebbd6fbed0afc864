// Surfaces, captures and offscreen drawing on the Qt canvas: what each saves and puts back,
// their pixels, and how a surface is shown in a window.
#include <gtest/gtest.h>

#include <QImageReader>

#include "CanvasTestValues.h"
#include "GuiApp.h"
#include "PixelHelpers.h"
#include "TestSupport.h"

using namespace wltest;

namespace {

// Checks drawing that goes somewhere other than the window: into surfaces, captures and an
// offscreen bitmap. Each Begin call switches the canvas to a new target and the matching End call
// returns it, so the tests set a recognisable transform or clip first and look for it afterwards.
// Pixels are then compared with values worked out by hand or with the same drawing made by a plain
// QPainter. The fixture only makes sure that the Qt application exists before each test.
class CanvasTargets : public ::testing::Test {
protected:
  void SetUp() override { EnsureGuiApp(); }
};

// The offscreen pixels, copied out through LockTargetBits.
std::vector<uint8_t> LockedBytes(TQuillonD2DCanvas& c, int32_t& w, int32_t& h)
{
  void* bits = nullptr;
  int32_t stride = 0;
  if (!c.LockTargetBits(bits, w, h, stride))
    return {};
  // Rows without padding are what lets the tests find a pixel at byte (y * w + x) * 4.
  EXPECT_EQ(stride, w * 4);
  // The copy is made before the unlock, since the pointer is only used while the bits are locked.
  std::vector<uint8_t> out(static_cast<const uint8_t*>(bits), static_cast<const uint8_t*>(bits) + size_t(stride) * h);
  c.UnlockTargetBits(bits);
  return out;
}

}  // namespace

TEST_F(CanvasTargets, OneSurfaceAtATimeAndTheWindowStateComesBack)
{
  TQuillonD2DCanvas c;
  QImage img = BlankImage(10, 10);
  QPainter painter(&img);
  c.BeginPaint(&painter);
  // A scale of 3 differs from the surface's 2 and from identity, so the checks can tell which
  // state is in force.
  c.ConcatTransform(3, 0, 0, 3, 0, 0);
  auto a = c.CreateSurface(4, 4);
  auto b = c.CreateSurface(4, 4);
  ASSERT_TRUE(c.BeginDrawSurface(a.get(), 2));
  float sx, sy;
  c.GetTransformScale(sx, sy);
  EXPECT_EQ(sx, 2);
  EXPECT_EQ(c.Scale, 2);
  EXPECT_FALSE(c.BeginDrawSurface(b.get(), 1));
  c.GetTransformScale(sx, sy);
  EXPECT_EQ(sx, 2);  // unchanged by the refused one
  c.EndDrawSurface();
  c.GetTransformScale(sx, sy);
  EXPECT_EQ(sx, 3);
  // Scale is kept apart from the transform: it returns to 1 while the transform returns to 3.
  EXPECT_EQ(c.Scale, 1);
  c.EndDrawSurface();  // nothing more
  c.EndPaint();
  painter.end();
  EXPECT_FALSE(c.BeginDrawSurface(nullptr, 1));
  // No surface is being drawn by now, so the refusal comes from the zero scale and not from
  // another surface in progress.
  EXPECT_FALSE(c.BeginDrawSurface(a.get(), 0));
}

TEST_F(CanvasTargets, CaptureInsideAPaint)
{
  TQuillonD2DCanvas c;
  EXPECT_EQ(c.EndCapture(), 0u);
  QImage img = BlankImage(20, 20);
  QPainter painter(&img);
  c.BeginPaint(&painter);
  c.PushClipRect(TQuillonPosition::Create(0, 0, 5, 5), {});
  c.Save();
  c.ConcatTransform(2, 0, 0, 2, 0, 0);
  ASSERT_TRUE(c.BeginCapture(10, 10));
  EXPECT_FALSE(c.BeginCapture(4, 4));
  float sx, sy;
  c.GetTransformScale(sx, sy);
  EXPECT_EQ(sx, 1);  // a capture starts at identity
  c.PopClip();       // cannot reach the window's clip
  c.FillRect(0, 0, 4, 4, OpaqueRed);
  const TQuillonImageHandle captured = c.EndCapture();
  ASSERT_NE(captured, 0u);
  float w, h;
  c.GetImageSize(captured, w, h);
  EXPECT_EQ(w, 10);
  EXPECT_EQ(h, 10);
  // The window's clip is still there, although PopClip was called during the capture.
  EXPECT_EQ(c.LayerCount(), 1);
  c.GetTransformScale(sx, sy);
  EXPECT_EQ(sx, 2);
  c.DrawImage(captured, 0, 0, 10, 10);  // the red 4 × 4 square, doubled, clipped to 5 × 5
  c.Restore();
  c.PopClip();
  c.EndPaint();
  painter.end();
  c.FreeImage(captured);
  EXPECT_EQ(Px(img, 2, 2), 0xFFFF0000u);
  // (6, 2) lies inside the doubled red square, which reaches 8, but outside the 5 × 5 clip. A
  // blank pixel here shows that the clip works again after the capture.
  EXPECT_EQ(Alpha(Px(img, 6, 2)), 0);
  EXPECT_EQ(Alpha(Px(img, 2, 6)), 0);
}

TEST_F(CanvasTargets, OffscreenPixelsByteByByte)
{
  TQuillonD2DCanvas c;
  // Starting at 7 shows that the failed lock itself sets both sizes to 0.
  int32_t w = 7, h = 7;
  EXPECT_TRUE(LockedBytes(c, w, h).empty());
  EXPECT_EQ(w, 0);
  EXPECT_EQ(h, 0);

  c.BeginOffscreen(3, 2, TQuillonWebColor::Create(10, 20, 30, 255));
  c.FillRect(0, 0, 1, 1, TQuillonWebColor::Create(255, 0, 0, 128));
  c.FillRect(2, 1, 1, 1, TQuillonWebColor::Create(0, 255, 0, 255));
  const std::vector<uint8_t> px = LockedBytes(c, w, h);
  ASSERT_EQ(px.size(), 24u);
  EXPECT_EQ(w, 3);
  EXPECT_EQ(h, 2);
  // B, G, R, A: half-transparent red over the background, the background, green.
  EXPECT_NEAR(px[0], 15, 1);
  // Green is 20 × 127/255, about 10. Red is 128 + 10 × 127/255, about 133. The tolerance of 1
  // allows for rounding.
  EXPECT_NEAR(px[1], 10, 1);
  EXPECT_NEAR(px[2], 133, 1);
  EXPECT_EQ(px[3], 255);
  EXPECT_EQ((std::vector<uint8_t>(px.begin() + 4, px.begin() + 8)), (std::vector<uint8_t>{30, 20, 10, 255}));
  // Byte 20 starts pixel (2, 1): (1 × 3 + 2) × 4.
  EXPECT_EQ((std::vector<uint8_t>(px.begin() + 20, px.end())), (std::vector<uint8_t>{0, 255, 0, 255}));

  TMemoryStream bmp;
  c.SaveBmpToStream(bmp);
  // A BMP has 14 + 40 bytes of headers; the pixels take 3 × 2 × 4 = 24 more.
  EXPECT_EQ(bmp.Size(), 54 + 24);
  TempDir dir;
  c.SavePngToFile(dir / "offscreen.png");
  QImageReader reader(QString::fromStdString((dir / "offscreen.png").string()));
  const QImage back = reader.read().convertToFormat(QImage::Format_ARGB32);
  ASSERT_FALSE(back.isNull());
  EXPECT_EQ(back.pixel(1, 0), 0xFF0A141Eu);
  EXPECT_EQ(back.pixel(2, 1), 0xFF00FF00u);
  c.EndOffscreen();
  EXPECT_TRUE(LockedBytes(c, w, h).empty());
  // Nothing is drawn once the offscreen drawing has ended.
  c.FillRect(0, 0, 1, 1, OpaqueRed);
}

TEST_F(CanvasTargets, ASecondOffscreenEndsTheFirst)
{
  TQuillonD2DCanvas c;
  c.BeginOffscreen(2, 2, OpaqueRed);
  // The saved state and the opacity layer are left open on purpose, so that the second
  // BeginOffscreen has something to clear.
  c.Save();
  c.PushOpacity(0.5f);
  c.BeginOffscreen(1, 1, TQuillonWebColor::Create(0, 0, 255, 255));
  EXPECT_EQ(c.LayerCount(), 0);
  EXPECT_EQ(c.StateCount(), 0);
  int32_t w, h;
  const std::vector<uint8_t> px = LockedBytes(c, w, h);
  EXPECT_EQ(px, (std::vector<uint8_t>{255, 0, 0, 255}));
  c.EndOffscreen();
}

TEST_F(CanvasTargets, PaintToBlendsCopiesOrStretches)
{
  TQuillonD2DCanvas c;
  auto surface = c.CreateSurface(4, 4);
  auto* bits = static_cast<uint32_t*>(surface->GetBits());
  // The rows are 4 pixels wide, so even columns are blue and odd ones red. The red is
  // premultiplied: alpha 0x80 with red 0x80 is full red at half opacity.
  for (int i = 0; i < 16; ++i)
    bits[i] = (i % 2) ? 0x80800000u : 0xFF0000FFu;  // half-transparent red, opaque blue
  auto* image = surface->GetBitmap();
  ASSERT_NE(image, nullptr);
  struct Case {
    bool opaque;
    int w, h;
  } cases[] = {{false, 4, 4}, {true, 4, 4}, {true, 8, 6}, {false, 8, 8}};
  // Two cases keep the surface's own size and two stretch it, one of them out of proportion.
  for (const Case& k : cases) {
    QImage mine = BlankImage(12, 12);
    mine.fill(QColor(0, 200, 0));
    // Copied before either painter starts, so both drawings lie on the same green.
    QImage theirs = mine.copy();
    {
      QPainter p(&mine);
      surface->PaintTo(&p, 2, 3, k.w, k.h, k.opaque);
    }
    {
      QPainter p(&theirs);
      p.setCompositionMode(k.opaque ? QPainter::CompositionMode_Source : QPainter::CompositionMode_SourceOver);
      // Smoothing is asked for only when the size changes, which is what PaintTo is expected to
      // match within one step per channel.
      p.setRenderHint(QPainter::SmoothPixmapTransform, k.w != 4 || k.h != 4);
      p.drawImage(QRect(2, 3, k.w, k.h), *image);
    }
    EXPECT_LE(MaxChannelDiff(mine, theirs), 1) << k.opaque << " " << k.w;
    // The surface is drawn at (2, 3), so (3, 3) shows its pixel (1, 0), one of the
    // half-transparent reds.
    if (k.opaque && k.w == 4)
      EXPECT_EQ(Px(mine, 3, 3), 0x80800000u);  // copied, alpha and all
    if (!k.opaque && k.w == 4)
      EXPECT_EQ(Alpha(Px(mine, 3, 3)), 255);  // blended over the green
  }
}

TEST_F(CanvasTargets, DrawSurfaceWithOpacity)
{
  TQuillonD2DCanvas c;
  auto surface = c.CreateSurface(2, 2);
  auto* bits = static_cast<uint32_t*>(surface->GetBits());
  std::fill(bits, bits + 4, 0xFFFF0000u);
  // The surface was made by c but is drawn by another canvas. Its 2 × 2 pixels are stretched over
  // 2..6 in both directions, so (3, 3) is well inside.
  const QImage img = DrawWithCanvas(10, 10, [&](TQuillonD2DCanvas& canvas) {
    canvas.DrawSurface(surface.get(), 2, 2, 4, 4, 0.5f);
    canvas.DrawSurface(surface.get(), 6, 6, 0, 4, 1);  // no width: nothing
  });
  EXPECT_NEAR(Alpha(Px(img, 3, 3)), 128, 1);
  // Had a zero width meant the surface's own 2 pixels, this pixel would be red.
  EXPECT_EQ(Alpha(Px(img, 7, 8)), 0);
  EXPECT_EQ(Alpha(Px(img, 0, 0)), 0);
}

TEST_F(CanvasTargets, ASurfacesPainterDrawsOnItsPixels)
{
  TQuillonD2DCanvas c;
  auto surface = c.CreateSurface(4, 4);
  TQuillonDC dc = surface->GetDC();
  ASSERT_NE(dc, nullptr);
  EXPECT_EQ(surface->GetDC(), dc);
  dc->fillRect(QRect(0, 0, 4, 4), QColor(0, 0, 255));
  ASSERT_TRUE(c.BeginDrawSurface(surface.get(), 1));  // ends that painter first
  c.FillRect(0, 0, 2, 2, OpaqueRed);
  c.EndDrawSurface();
  const auto* px = static_cast<const uint32_t*>(surface->GetBits());
  EXPECT_EQ(px[0], 0xFFFF0000u);
  // The last pixel lies outside the red square and is still blue, so what the surface's painter
  // drew was kept when the canvas took over.
  EXPECT_EQ(px[15], 0xFF0000FFu);
}
