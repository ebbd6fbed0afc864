// The abstract canvas: ids, the font and width caches, surface limits, tiling, gradient paint of
// paths, and PNG and BMP output, through a canvas that writes its calls down.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QImageReader>

#include <algorithm>
#include <cmath>
#include <limits>

#include "Quillon.Canvas.h"
#include "RecordingCanvas.h"

using wltest::RecordingCanvas;

namespace {

// Each test drives the base canvas through its own RecordingCanvas, so caches, counters and log
// start fresh. Switches such as failFonts, allowSurface and allowCapture, and the target pixels,
// are set before the call under test, because they decide how the recorded backend answers. The
// results are then read from the log, whose lines follow call order, from the counters, or from
// the bytes written to a stream. Desc builds font keys, while Bgra and Le32 pack pixels and read
// back header fields.
TQuillonFontDescription Desc(const std::string& family, float size)
{
  TQuillonFontDescription d;
  // Init has to run before the assignments so that it can't undo them. The remaining fields keep
  // its values, which lets two calls with equal arguments give equal font keys.
  d.Init();
  d.Family = family;
  d.Size = size;
  return d;
}

}  // namespace

TEST(QuillonCanvas, IdsGrowAndScaleStartsAtOne)
{
  RecordingCanvas a, b;
  EXPECT_GT(a.Id, 0);
  // The counter outlives a single canvas, so only the step between two neighbours is fixed.
  // Creating another canvas between a and b would break this check.
  EXPECT_EQ(b.Id, a.Id + 1);
  EXPECT_EQ(a.Scale, 1.0f);
  EXPECT_TRUE(a.SupportsTransforms());
  for (uint8_t mode = 0; mode <= 16; ++mode)
    EXPECT_FALSE(a.BeginBlend(mode));
}

TEST(QuillonCanvas, CreateSurfaceLimits)
{
  // The last two sizes overflow 32 bits: 65536 × 65536 wraps to 0 and 2147483647 × 2 wraps to -2.
  // A limit tested on a 32-bit product would let both through.
  struct Case {
    int32_t w, h;
    bool made;
  } cases[] = {{8192, 8192, true}, {8192, 8193, false}, {0, 10, false}, {-1, -1, false},
               {10, 0, false},     {1, 1, true},         {65536, 65536, false}, {2147483647, 2, false}};
  RecordingCanvas c;
  for (const Case& k : cases) {
    auto s = c.CreateSurface(k.w, k.h);
    EXPECT_EQ(s != nullptr, k.made) << k.w << "x" << k.h;
    if (s) {
      EXPECT_EQ(s->Width, k.w);
      // Rows are packed at four bytes a pixel with no padding, so a width of 8192 gives a stride
      // of 32768.
      EXPECT_EQ(s->Stride, k.w * 4);
    }
  }
  // A size within the limits still gives null when the backend refuses the surface.
  c.allowSurface = false;
  EXPECT_EQ(c.CreateSurface(4, 4), nullptr);
}

TEST(QuillonCanvas, GetFontSharesOneHandlePerKeyAndRetriesFailures)
{
  RecordingCanvas c;
  TQuillonFontMetrics m1, m2;
  const TQuillonFontHandle h1 = c.GetFont(Desc("Serif", 12), m1);
  const TQuillonFontHandle h2 = c.GetFont(Desc("Serif", 12), m2);
  EXPECT_NE(h1, 0u);
  EXPECT_EQ(h1, h2);
  EXPECT_EQ(c.createFontCalls, 1);
  // A cache hit must fill the caller's metrics too, so they are kept along with the handle.
  EXPECT_EQ(m2.Height, 16);
  EXPECT_NE(c.GetFont(Desc("Serif", 13), m1), h1);
  EXPECT_EQ(c.createFontCalls, 2);

  // A failed creation gives 0 and isn't remembered. The two failing calls raise the count from 2
  // to 4, and the fifth attempt succeeds once fonts work again.
  c.failFonts = true;
  EXPECT_EQ(c.GetFont(Desc("Mono", 10), m1), 0u);
  EXPECT_EQ(c.GetFont(Desc("Mono", 10), m1), 0u);
  EXPECT_EQ(c.createFontCalls, 4);
  c.failFonts = false;
  EXPECT_NE(c.GetFont(Desc("Mono", 10), m1), 0u);
  EXPECT_EQ(c.createFontCalls, 5);
}

TEST(QuillonCanvas, DestructionDeletesEveryCachedFont)
{
  // Declared outside the inner scope because the canvas destructor writes to it and it is read
  // afterwards.
  std::vector<TQuillonFontHandle> deleted;
  TQuillonFontHandle a = 0, b = 0;
  {
    RecordingCanvas c;
    TQuillonFontMetrics m;
    a = c.GetFont(Desc("A", 10), m);
    b = c.GetFont(Desc("B", 10), m);
    // Measuring gives font a a width cache, so the next line has something to remove.
    c.TextWidth("x", a);
    c.DeleteFont(a);  // the cache of a goes; its Fonts entry stays
    EXPECT_EQ(c.TextWidthCaches.count(a), 0u);
    EXPECT_EQ(c.Fonts.size(), 2u);
    c.deletedFonts.clear();
    // The sink is attached after the explicit DeleteFont, so it receives only what destruction
    // deletes. Handle a is expected there because its Fonts entry remained.
    c.deletedSink = &deleted;
  }
  // Sorting keeps the check independent of the order in which the cache is walked.
  std::sort(deleted.begin(), deleted.end());
  EXPECT_EQ(deleted, (std::vector<TQuillonFontHandle>{std::min(a, b), std::max(a, b)}));
}

TEST(QuillonCanvas, TextWidthCacheIsBoundedPerFont)
{
  RecordingCanvas c;
  // The recording canvas measures 10 units a character, hence 30 for three. The repeated call must
  // come from the cache and leave measureCalls at 1.
  EXPECT_EQ(c.TextWidth("abc", 7), 30.0f);
  EXPECT_EQ(c.TextWidth("abc", 7), 30.0f);
  EXPECT_EQ(c.measureCalls, 1);
  EXPECT_EQ(c.TextWidth("abc", 8), 30.0f);  // another font measures again
  EXPECT_EQ(c.measureCalls, 2);
  EXPECT_EQ(c.TextWidth("ABC", 7), 30.0f);  // case is part of the key
  EXPECT_EQ(c.measureCalls, 3);

  // Font 7 already holds "abc" and "ABC", so 4094 new strings, t0 to t4093, bring it to 4096. The
  // loop ends only if the cache can really reach that size.
  for (int i = 0; c.TextWidthCaches[7].size() < 4096; ++i)
    c.TextWidth("t" + std::to_string(i), 7);
  ASSERT_EQ(c.TextWidthCaches[7].size(), 4096u);
  c.TextWidth("the 4097th", 7);
  // A new string arriving at a full cache empties that font's cache first and is then stored
  // alone. Font 8 keeps its entry, since the bound is applied per font.
  EXPECT_EQ(c.TextWidthCaches[7].size(), 1u);
  EXPECT_EQ(c.TextWidthCaches[8].size(), 1u);
}

TEST(QuillonCanvas, DrawImageRectTilesOverTheClip)
{
  RecordingCanvas c;
  // The tile origin is 3 and the step 10, so the grid is moved back to -7 to cover the clip's left
  // and top edges. Columns start at -7, 3 and 13, and 23 lies past the edge at 20. Three columns
  // by three rows give nine draws, row by row.
  c.DrawImageRect(42, 3, 3, 10, 10, 0, 0, 20, 20);
  const auto draws = c.Calls("DrawImage ");
  ASSERT_EQ(draws.size(), 9u);
  EXPECT_EQ(draws.front(), "DrawImage 42 -7,-7,10,10");
  EXPECT_EQ(draws[1], "DrawImage 42 3,-7,10,10");
  EXPECT_EQ(draws.back(), "DrawImage 42 13,13,10,10");
}

TEST(QuillonCanvas, DrawImageRectRefusesTilesThatNeverEnd)
{
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  // NaN fails every ordered comparison, so a plain "less than or equal to zero" test would miss
  // it. A zero step never advances, and an infinite clip is never filled.
  struct Case {
    float tw, th, cw, ch;
  } cases[] = {{nan, 10, 20, 20}, {10, nan, 20, 20}, {10, 10, nan, 20}, {0, 10, 20, 20}, {10, 0, 20, 20},
               {inf, 10, 20, 20}, {10, inf, 20, 20}, {10, 10, inf, 20}, {10, 10, 20, inf}, {-5, 10, 20, 20}};
  for (const Case& k : cases) {
    RecordingCanvas c;
    // Captures are allowed so that an attempt to compose a bigger tile would also show up in the
    // log.
    c.allowCapture = true;
    c.DrawImageRect(42, 0, 0, k.tw, k.th, 0, 0, k.cw, k.ch);
    // The message after the macro is evaluated only on failure, so front() isn't called on an
    // empty log when the check passes.
    EXPECT_TRUE(c.log.empty()) << k.tw << " " << k.th << " " << k.cw << " " << k.ch << ": " << c.log.front();
  }
  RecordingCanvas c;
  c.DrawImageRect(0, 0, 0, 10, 10, 0, 0, 20, 20);  // no image
  EXPECT_TRUE(c.log.empty());
}

TEST(QuillonCanvas, DrawImageRectComposesBigTilesInACapture)
{
  RecordingCanvas c;
  c.allowCapture = true;
  // Drawn directly, this would take 100 × 100 draws. Composing needs 4096 small draws plus 4 big
  // ones.
  c.DrawImageRect(42, 0, 0, 4, 4, 0, 0, 400, 400);
  // 64 × 64 small tiles make one 256-unit tile, which then covers the clip 2 × 2 times.
  ASSERT_FALSE(c.log.empty());
  EXPECT_EQ(c.log[0], "BeginCapture 256x256");
  EXPECT_EQ(c.log[1], "ConcatTransform 1,0,0,1,0,0");
  EXPECT_EQ(c.Calls("DrawImage 42 ").size(), 64u * 64u);
  // The last small tile starts at 63 × 4 = 252 and so ends exactly at the capture's edge of 256.
  EXPECT_EQ(c.Calls("DrawImage 42 ").back(), "DrawImage 42 252,252,4,4");
  const auto big = c.Calls("DrawImage 5001 ");
  ASSERT_EQ(big.size(), 4u);
  EXPECT_EQ(big[3], "DrawImage 5001 256,256,256,256");
  // DrawImageRect owns the captured image and must free it after its last use, or liveImages would
  // stay above 0.
  EXPECT_EQ(c.log.back(), "FreeImage 5001");
  EXPECT_EQ(c.liveImages, 0);
}

TEST(QuillonCanvas, DrawImageRectStretchesTilesWithoutACapture)
{
  RecordingCanvas c;
  // Image draws are only counted here, which keeps nearly a million lines out of the log.
  c.quietImages = true;
  c.DrawImageRect(42, 0, 0, 0.1f, 0.1f, 0, 0, 200, 200);
  EXPECT_EQ(c.Calls("BeginCapture").size(), 1u);
  // About 998 tiles along each side instead of 2000.
  EXPECT_GE(c.drawImageCalls, 998 * 998);
  // The capture is tried once and not obtained, so the tiles grow to about 0.2 units to keep the
  // count below a million. The range of one tile per side leaves room for float rounding.
  EXPECT_LE(c.drawImageCalls, 999 * 999);
}

TEST(QuillonCanvas, PathGradientsFillThroughAPathClip)
{
  RecordingCanvas c;
  TQuillonLinearGradientLayer plain;
  c.FillPathLinear(&plain, 1);
  // Without a transform of its own, the gradient fills a square from -1e6 to 1e6 on both axes and
  // the path clip limits what shows. Save and Restore keep that clip from leaking into later
  // drawing.
  EXPECT_EQ(c.log, (std::vector<std::string>{"Save", "PushPathClip 1", "FillLinearGradient -1e+06,-1e+06,2e+06,2e+06",
                                             "Restore"}));
  c.log.clear();
  TQuillonRadialGradientLayer own;
  own.HasTransform = true;
  own.Transform = TQuillonMatrix{2, 0, 0, 3, 5, 6};
  c.FillPathRadial(&own, 0);
  // The clip is pushed before the gradient's transform, so the transform shapes the paint and not
  // the path. The filled rectangle, from -1 to 2 on both axes, is given in the gradient's own
  // space.
  EXPECT_EQ(c.log, (std::vector<std::string>{"Save", "PushPathClip 0", "ConcatTransform 2,0,0,3,5,6",
                                             "FillRadialGradient -1,-1,3,3", "Restore"}));
  c.log.clear();
  c.StrokePathLinear(&plain, 2);
  // The default stroke paints nothing and leaves just a fresh path behind.
  EXPECT_EQ(c.log, (std::vector<std::string>{"BeginPath"}));
}

TEST(QuillonCanvas, TextDefaultsGoThroughDrawText)
{
  RecordingCanvas c;
  TQuillonFontMetrics m;
  m.Ascent = 12;
  m.Height = 16;
  c.DrawTextAtBaseline("ab", 3, m, TQuillonWebColor::Black(), 5, 20);
  c.DrawTextAt("cd", 3, TQuillonWebColor::Black(), 1, 2);
  // The top is the baseline less the ascent, 20 - 12 = 8, and the metrics give the height of 16.
  // DrawTextAt has no metrics, so its box is a million units both ways.
  EXPECT_EQ(c.log, (std::vector<std::string>{"DrawText 'ab' f3 5,8 1e+06x16", "DrawText 'cd' f3 1,2 1e+06x1e+06"}));
  // One entry is put in beforehand to show that BreakLines empties the list even when it returns
  // false.
  TQuillonTextEnds ends{1};
  // The qualified name calls the base version directly, without virtual dispatch.
  EXPECT_FALSE(c.TQuillonCanvas::BreakLines("ab", 3, 10, false, ends));
  EXPECT_TRUE(ends.empty());
}

TEST(QuillonCanvas, StrokeSettingsAreKept)
{
  RecordingCanvas c;
  c.SetLineStyle(1, 2);
  const float dashes[] = {4, 2};
  // The 3 is the dash offset, not a count; the two lengths come from the array itself.
  c.SetDashes(dashes, 3);
  EXPECT_EQ(c.LineCap, 1);
  EXPECT_EQ(c.LineJoin, 2);
  EXPECT_EQ(c.Dashes, (std::vector<float>{4, 2}));
  EXPECT_EQ(c.DashOffset, 3);
  c.ClearDashes();
  EXPECT_TRUE(c.Dashes.empty());
  EXPECT_EQ(c.DashOffset, 0);
}

namespace {

uint32_t Bgra(uint8_t b, uint8_t g, uint8_t r, uint8_t a)
{
  // Blue takes the lowest byte, so Bgra(1, 2, 3, 255) is 0xFF030201 and lies in little-endian
  // memory as B, G, R, A.
  return uint32_t(b) | (uint32_t(g) << 8) | (uint32_t(r) << 16) | (uint32_t(a) << 24);
}

// Assembles the value byte by byte, so the result doesn't depend on the host's byte order. The
// caller must make sure that four bytes exist from at onwards.
uint32_t Le32(const TBytes& b, size_t at)
{
  return uint32_t(b[at]) | (uint32_t(b[at + 1]) << 8) | (uint32_t(b[at + 2]) << 16) | (uint32_t(b[at + 3]) << 24);
}

}  // namespace

TEST(QuillonCanvas, BmpIsWrittenByteExactBottomUp)
{
  RecordingCanvas c;
  c.targetWidth = 2;
  c.targetHeight = 2;
  c.targetPixels = {Bgra(1, 2, 3, 255), Bgra(4, 5, 6, 128), Bgra(7, 8, 9, 0), Bgra(10, 11, 12, 13)};
  TMemoryStream out;
  c.SaveBmpToStream(out);
  const TBytes& b = out.Bytes();
  // The file size of 70 is 14 + 40 header bytes plus 16 of pixels, which begin at offset 54. Pixel
  // bytes go out unchanged, alpha included, and four-byte pixels need no row padding.
  const TBytes expected = {
      'B', 'M', 70, 0, 0, 0, 0, 0, 0, 0, 54, 0, 0, 0,  // file header
      40, 0, 0, 0, 2, 0, 0, 0, 2, 0, 0, 0, 1, 0, 32, 0, 0, 0, 0, 0, 16, 0, 0, 0,
      0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  // resolutions and colour counts
      7, 8, 9, 0, 10, 11, 12, 13,                       // the last row first
      1, 2, 3, 255, 4, 5, 6, 128};
  EXPECT_EQ(b, expected);
  // The pixels are locked once, and the lock is released again.
  EXPECT_EQ(c.log, (std::vector<std::string>{"Lock", "Unlock"}));

  RecordingCanvas one;
  one.targetWidth = 2;
  one.targetHeight = 1;
  one.targetPixels = {0, 0};
  TMemoryStream small;
  one.SaveBmpToStream(small);
  // Two pixels make 54 + 8 = 62 bytes. This is an assertion because the reads below index into the
  // buffer.
  ASSERT_EQ(small.Bytes().size(), 62u);
  EXPECT_EQ(Le32(small.Bytes(), 2), 62u);
  EXPECT_EQ(Le32(small.Bytes(), 22), 1u);
}

TEST(QuillonCanvas, NothingIsWrittenWithoutPixels)
{
  RecordingCanvas c;
  TMemoryStream png, bmp;
  c.SavePngToStream(png);
  c.SaveBmpToStream(bmp);
  // With no target pixels, not even a header is written, and no lock is recorded.
  EXPECT_EQ(png.Size(), 0);
  EXPECT_EQ(bmp.Size(), 0);
  EXPECT_TRUE(c.log.empty());
}

TEST(QuillonCanvas, PngReadsBackWithStraightAlpha)
{
  RecordingCanvas c;
  c.targetWidth = 3;
  c.targetHeight = 2;
  // Premultiplied: opaque red, half-transparent green (0, 128 premultiplied at alpha 128),
  // transparent, a dark translucent blue, opaque white, and alpha 1 with a colour byte of 1.
  c.targetPixels = {Bgra(0, 0, 255, 255), Bgra(0, 64, 0, 128),   Bgra(0, 0, 0, 0),
                    Bgra(50, 0, 0, 100),  Bgra(255, 255, 255, 255), Bgra(1, 0, 0, 1)};
  TMemoryStream out;
  c.SavePngToStream(out);
  // A PNG signature alone takes 8 bytes, so real output must be longer.
  ASSERT_GT(out.Size(), 8);
  QByteArray bytes(reinterpret_cast<const char*>(out.Bytes().data()), static_cast<qsizetype>(out.Bytes().size()));
  QBuffer buffer(&bytes);
  QImageReader reader(&buffer, "png");
  // ARGB32 holds straight alpha, so pixel() can be compared with the unpremultiplied colours. A
  // failed read stays null through the conversion and is caught by the next line.
  const QImage img = reader.read().convertToFormat(QImage::Format_ARGB32);
  ASSERT_FALSE(img.isNull()) << reader.errorString().toStdString();
  ASSERT_EQ(img.width(), 3);
  ASSERT_EQ(img.height(), 2);
  EXPECT_EQ(img.pixel(0, 0), 0xFFFF0000u);
  EXPECT_EQ(img.pixel(1, 0), 0x80008000u);  // 64 × 255 / 128 rounds to 128
  // Only alpha is compared, since colour has no visible meaning at alpha 0.
  EXPECT_EQ(qAlpha(img.pixel(2, 0)), 0);
  EXPECT_EQ(img.pixel(0, 1), 0x64000080u);  // (50 × 255 + 50) / 100 = 128
  EXPECT_EQ(img.pixel(1, 1), 0xFFFFFFFFu);
  // The smallest alpha gives the largest scaling: 1 × 255 / 1 = 255, just within a byte.
  EXPECT_EQ(img.pixel(2, 1), 0x010000FFu);
}

TEST(QuillonCanvas, FileOutputRaisesWhenTheFileCannotBeMade)
{
  RecordingCanvas c;
  c.targetWidth = 1;
  c.targetHeight = 1;
  // A valid pixel is supplied so that the missing folder is what makes the save fail.
  c.targetPixels = {Bgra(1, 2, 3, 255)};
  EXPECT_THROW(c.SaveBmpToFile("/nonexistent-folder/x.bmp"), EFCreateError);
  EXPECT_THROW(c.LoadImageFromFile("/nonexistent-folder/x.png"), EFOpenError);
}
