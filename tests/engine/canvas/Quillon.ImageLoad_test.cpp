// Pictures loaded and drawn by the Qt canvas: PngSuite through the whole path, SVG through the
// installed hook, the pixel limit, tiling, animated files, and names that are not regular files.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <QBuffer>
#include <QImageWriter>

#include <chrono>
#include <fstream>
#include <sstream>

#include "ApngWriter.h"
#include "GifWriter.h"
#include "GuiApp.h"
#include "ImageHelpers.h"
#include "PixelHelpers.h"
#include "Quillon.AnimatedImage.h"
#include "Quillon.SvgImageHook.h"
#include "Quillon.WebPDecode.h"
#include "TestSupport.h"

namespace {

// Takes picture files through TQuillonD2DCanvas and checks the handles, sizes and pixels that come
// back. A typical test writes a small file, loads it to a handle, draws it with DrawnPixels into a
// transparent offscreen, compares the blue, green, red, alpha bytes and frees the handle. A handle
// of 0 is how LoadImageFromPath says that it has no picture. SVG content goes to a registered
// hook, which FakeSvgHook plays here, so registration has to come before loading. The fixture
// makes sure the GUI application exists before each test.
class ImageLoad : public ::testing::Test {
protected:
  void SetUp() override { wltest::EnsureGuiApp(); }
};

// Draws the image 1:1 into a transparent offscreen of its size and reads the pixels back.
std::vector<uint8_t> DrawnPixels(TQuillonD2DCanvas& c, TQuillonImageHandle image, int w, int h)
{
  c.BeginOffscreen(w, h, TQuillonWebColor::Create(0, 0, 0, 0));
  c.DrawImage(image, 0, 0, static_cast<float>(w), static_cast<float>(h));
  void* bits = nullptr;
  int32_t bw = 0, bh = 0, stride = 0;
  std::vector<uint8_t> out;
  if (c.LockTargetBits(bits, bw, bh, stride)) {
    // Rows are copied one at a time because the stride may be wider than bw * 4. A failed lock
    // leaves the result empty, which then differs from the pixels a test expects.
    for (int y = 0; y < bh; ++y)
      out.insert(out.end(), static_cast<const uint8_t*>(bits) + y * stride,
                 static_cast<const uint8_t*>(bits) + y * stride + bw * 4);
    c.UnlockTargetBits(bits);
  }
  c.EndOffscreen();
  return out;
}

void WriteFile(const std::filesystem::path& p, const std::string& bytes)
{
  // Binary mode keeps the bytes as given, and the temporary stream closes at the end of the
  // statement, so the file is complete before it is loaded.
  std::ofstream(p, std::ios::binary) << bytes;
}

TEST_F(ImageLoad, PngSuiteDrawsItsPixels)
{
  WL_REQUIRE_TESTDATA("pngsuite/json");
  const auto dir = wltest::TestData("pngsuite");
  wltest::ExpectedFailures expected({
      {"tbbn2c16", "Qt matches 16-bit transparent colours on the reduced samples"},
      {"tbgn2c16", "Qt matches 16-bit transparent colours on the reduced samples"},
      {"xcsn0g01", "the image readers check chunk CRCs"},
      {"xhdn0g08", "the image readers check chunk CRCs"},
  });
  TQuillonD2DCanvas c;
  int checked = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir / "json")) {
    const std::string name = entry.path().stem().string();
    if (name.find("_to8") != std::string::npos)
      continue;
    const auto png = dir / "png" / (name + ".png");
    if (!std::filesystem::exists(png))
      continue;
    const TQuillonImageHandle image = c.LoadImageFromPath(png.string());
    std::string detail = "not loaded";
    bool passed = false;
    if (image != 0) {
      float w = 0, h = 0;
      c.GetImageSize(image, w, h);
      // PngSuite names end in the bit depth, so "tbbn2c16" asks for 16-bit samples and "xcsn0g01"
      // does not.
      const std::vector<uint8_t> want = wltest::JsonPixels(entry.path(), name.substr(name.size() - 2) == "16");
      // An empty difference means that the pixels are equal.
      detail = wltest::FirstDifference(DrawnPixels(c, image, int(w), int(h)), want, int(w));
      passed = detail.empty();
      c.FreeImage(image);
    }
    // Reported for a picture that did not load as well, with "not loaded" as the detail, so the
    // expected failures can match either kind.
    expected.Check(name, passed, detail);
    ++checked;
  }
  // Keeps the test from passing when the directory holds few or no usable pairs.
  EXPECT_GT(checked, 150);
}

class FakeSvgHook : public TQuillonSvgImageHook {
public:
  TQuillonSvgRendererBase* Load(TQuillonCanvas&, const void* data, int32_t size, float& width, float& height,
                                bool& hasIntrinsicSize, float& aspectRatio) override
  {
    // The length comes from size, so the data need not end in a null byte.
    const std::string text(static_cast<const char*>(data), static_cast<size_t>(size));
    if (text.rfind("<svg", 0) != 0)
      return nullptr;
    ++loads;
    hasIntrinsicSize = text.find("width") != std::string::npos;
    // Both sizes lie halfway between whole numbers, which shows how the canvas rounds: 12.5 goes
    // down to 12 and 7.5 up to 8.
    width = hasIntrinsicSize ? 12.5f : 0;
    height = hasIntrinsicSize ? 7.5f : 0;
    aspectRatio = 2;
    // The canvas only passes the renderer back to the hook, so an int serves as one. Free casts it
    // back to int before deleting, to match this allocation.
    return reinterpret_cast<TQuillonSvgRendererBase*>(new int(0));
  }
  void Draw(TQuillonSvgRendererBase*, float, float, float w, float) override { lastDrawWidth = w; }
  void Free(TQuillonSvgRendererBase* r) override
  {
    delete reinterpret_cast<int*>(r);
    ++frees;
  }
  int loads = 0, frees = 0;
  float lastDrawWidth = 0;
};

TEST_F(ImageLoad, SvgPicturesGoThroughTheHook)
{
  wltest::TempDir tmp;
  // The upper-case extension checks that the name is matched without regard to case. This picture
  // has a width and the next has only a viewBox, which selects the two branches of the fake's
  // Load.
  WriteFile(tmp / "a.SVG", "<svg width='1'/>");
  WriteFile(tmp / "b.svg", "<svg viewBox='0 0 2 1'/>");
  WriteFile(tmp / "empty.svg", "");
  TQuillonD2DCanvas c;
  EXPECT_EQ(c.LoadImageFromPath((tmp / "a.SVG").string()), 0u);  // no hook installed
  FakeSvgHook hook;
  RegisterSvgImageHook(&hook);
  const TQuillonImageHandle a = c.LoadImageFromPath((tmp / "a.SVG").string());
  ASSERT_NE(a, 0u);
  // The ratio starts at 9 so that the 0 expected below proves the call writes it even when it
  // returns false.
  float w = 0, h = 0, ratio = 9;
  c.GetImageSize(a, w, h);
  EXPECT_EQ(w, 12);  // rounded half to even
  EXPECT_EQ(h, 8);
  EXPECT_FALSE(c.TryGetImageAspectRatio(a, ratio));
  EXPECT_EQ(ratio, 0);
  EXPECT_NE(c.GetImageObject(a), nullptr);
  const TQuillonImageHandle b = c.LoadImageFromPath((tmp / "b.svg").string());
  ASSERT_NE(b, 0u);
  EXPECT_TRUE(c.TryGetImageAspectRatio(b, ratio));
  EXPECT_EQ(ratio, 2);
  c.BeginOffscreen(4, 4, TQuillonWebColor::Create(0, 0, 0, 0));
  c.DrawImage(b, 0, 0, 3, 3);
  c.EndOffscreen();
  EXPECT_EQ(hook.lastDrawWidth, 3);
  EXPECT_EQ(c.LoadImageFromPath((tmp / "missing.svg").string()), 0u);
  EXPECT_EQ(c.LoadImageFromPath((tmp / "empty.svg").string()), 0u);
  c.FreeImage(a);
  c.FreeImage(b);
  EXPECT_EQ(hook.frees, 2);
  // The fake counts only texts that begin with "<svg", so the missing and empty files add nothing
  // to the two loads.
  EXPECT_EQ(hook.loads, 2);
  // The hook is a local object, so it is unregistered before it goes out of scope, and after both
  // images have handed their renderers back to it.
  RegisterSvgImageHook(nullptr);
}

TEST_F(ImageLoad, SizesAndFallbacks)
{
  wltest::TempDir tmp;
  TQuillonD2DCanvas c;
  WriteFile(tmp / "short.bin", "0123456789a");
  EXPECT_EQ(c.LoadImageFromPath((tmp / "short.bin").string()), 0u);
  EXPECT_EQ(c.LoadImageFromPath((tmp / "missing.png").string()), 0u);
  // A PNG header announcing 10000 × 10000 pixels is refused before anything is decoded.
  wltest::ApngWriter big;
  big.Ihdr(10000, 10000, 8, 0);
  // One filter byte and 10000 one-byte grey samples make a single row, so the file stays tiny
  // while its header asks for 100 million pixels.
  big.Idat(wltest::ApngWriter::Deflate(std::vector<uint8_t>(10001, 0)));
  big.Iend();
  WriteFile(tmp / "big.png", big.Text());
  EXPECT_EQ(c.LoadImageFromPath((tmp / "big.png").string()), 0u);
  // A raster picture keeps its size before its first draw and draws with rounded premultiplying.
  QImage img(2, 1, QImage::Format_RGBA8888);
  const uint8_t px[8] = {50, 100, 200, 128, 0, 0, 1, 128};
  // Two pixels of four bytes fill the row exactly, with no padding to skip.
  std::memcpy(img.bits(), px, 8);
  ASSERT_TRUE(img.save(QString::fromStdString((tmp / "half.png").string())));
  const TQuillonImageHandle image = c.LoadImageFromPath((tmp / "half.png").string());
  ASSERT_NE(image, 0u);
  float w = 0, h = 0;
  c.GetImageSize(image, w, h);
  EXPECT_EQ(w, 2);
  EXPECT_EQ(h, 1);
  // Each colour is multiplied by 128/255: 200 gives 100.4, so 100, and the blue of 1 gives 0.502,
  // so 1 where truncation would give 0.
  EXPECT_EQ(DrawnPixels(c, image, 2, 1), (std::vector<uint8_t>{100, 50, 25, 128, 1, 0, 0, 128}));
  c.FreeImage(image);
}

TEST_F(ImageLoad, ReadersTakeTiffBmpAndPnm)
{
  QImage img(3, 2, QImage::Format_RGB32);
  img.fill(qRgb(10, 20, 30));
  wltest::TempDir tmp;
  TQuillonD2DCanvas c;
  for (const char* format : {"tiff", "bmp", "ppm"}) {
    SCOPED_TRACE(format);
    if (!QImageWriter::supportedImageFormats().contains(format)) {
      // A missing plugin fails the test but lets the remaining formats run.
      ADD_FAILURE() << "no image plugin for " << format;
      continue;
    }
    const auto path = tmp / (std::string("p.") + format);
    ASSERT_TRUE(img.save(QString::fromStdString(path.string()), format));
    const TQuillonImageHandle image = c.LoadImageFromPath(path.string());
    ASSERT_NE(image, 0u);
    // Byte 0 is blue, which the fill set to 30.
    EXPECT_EQ(DrawnPixels(c, image, 3, 2)[0], 30);
    c.FreeImage(image);
    std::ifstream in(path, std::ios::binary);
    uint8_t* px = nullptr;
    int32_t w = 0, h = 0, stride = 0;
    // The same file goes straight to the readers, without the canvas. The caller owns the pixels
    // they return and releases them with FreeDecodedPixels.
    ASSERT_TRUE(LoadImageWithReaders(&in, px, w, h, stride));
    EXPECT_EQ(w, 3);
    EXPECT_EQ(std::vector<uint8_t>(px, px + 4), (std::vector<uint8_t>{30, 20, 10, 255}));
    FreeDecodedPixels(px);
  }
}

TEST_F(ImageLoad, TilesPassThroughTheOrigin)
{
  // A 10 × 10 picture whose pixel (x, y) has red 20x + 1 and green 20y + 1.
  QImage img(10, 10, QImage::Format_ARGB32);
  for (int y = 0; y < 10; ++y)
    for (int x = 0; x < 10; ++x)
      img.setPixel(x, y, qRgb(20 * x + 1, 20 * y + 1, 0));
  QByteArray png;
  QBuffer buf(&png);
  buf.open(QIODevice::WriteOnly);
  ASSERT_TRUE(img.save(&buf, "PNG"));
  wltest::TempDir tmp;
  WriteFile(tmp / "tile.png", png.toStdString());
  TQuillonD2DCanvas c;
  const TQuillonImageHandle image = c.LoadImageFromPath((tmp / "tile.png").string());
  ASSERT_NE(image, 0u);
  c.BeginOffscreen(40, 40, TQuillonWebColor::Create(0, 0, 0, 0));
  // The tile's origin sits at (5, 5) and the clip covers 0 to 30, so target x shows tile column (x
  // - 5) mod 10. For x = 29 that is column 4, whose red is 20 * 4 + 1 = 81.
  c.DrawImageRect(image, 5, 5, 10, 10, 0, 0, 30, 30);
  void* bits = nullptr;
  int32_t bw = 0, bh = 0, stride = 0;
  ASSERT_TRUE(c.LockTargetBits(bits, bw, bh, stride));
  const auto at = [&](int x, int y) { return static_cast<const uint8_t*>(bits) + y * stride + x * 4; };
  // (0, 0) shows the tile's (5, 5); (5, 5) its (0, 0); (29, 12) its (4, 7); nothing past the clip.
  EXPECT_EQ(at(0, 0)[2], 101);
  EXPECT_EQ(at(0, 0)[1], 101);
  EXPECT_EQ(at(5, 5)[2], 1);
  EXPECT_EQ(at(29, 12)[2], 81);
  EXPECT_EQ(at(29, 12)[1], 141);
  // The target is 40 pixels wide and high, so these points exist but keep the transparent clear
  // colour.
  EXPECT_EQ(at(30, 10)[3], 0);
  EXPECT_EQ(at(10, 30)[3], 0);
  c.UnlockTargetBits(bits);
  c.EndOffscreen();
  c.FreeImage(image);
}

TEST_F(ImageLoad, FifosAndDevicesGiveNothingAtOnce)
{
  wltest::TempDir tmp;
  const auto fifo = tmp / "pipe.png";
  // Opening a FIFO for reading normally waits for a writer, and none ever comes here. /dev/zero
  // opens at once but never ends.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  TQuillonD2DCanvas c;
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(c.LoadImageFromPath(fifo.string()), 0u);
  EXPECT_EQ(c.LoadImageFromPath("/dev/zero"), 0u);
  const auto svgFifo = tmp / "pipe.svg";
  ASSERT_EQ(::mkfifo(svgFifo.c_str(), 0600), 0);
  EXPECT_EQ(c.LoadImageFromPath(svgFifo.string()), 0u);
  // LoadImageFromFile reports the same refusal by throwing, where LoadImageFromPath returns 0.
  EXPECT_THROW(c.LoadImageFromFile(fifo), EFOpenError);
  EXPECT_THROW(c.LoadImageFromFile("/dev/zero"), EFOpenError);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(60));  // none of them blocks for ever
}

TEST_F(ImageLoad, AnimatedPicturesBecomeFrameImages)
{
  // The palette holds red as index 0 and blue as index 1. The first frame is red all over and the
  // second covers only the left pixel with blue.
  wltest::GifWriter gif(2, 1, {255, 0, 0, 0, 0, 255});
  gif.Loop(2);
  gif.Control(0, 0);
  gif.Image(0, 0, 2, 1, {0, 0});
  gif.Control(0, 3);
  gif.Image(0, 0, 1, 1, {1});
  gif.Trailer();
  TQuillonD2DCanvas c;
  std::istringstream in(gif.Text());
  std::unique_ptr<TQuillonAnimatedImage> anim(c.LoadAnimatedImage(&in));
  ASSERT_NE(anim, nullptr);
  EXPECT_EQ(anim->Width, 2);
  EXPECT_EQ(anim->LoopCount, 2);
  ASSERT_EQ(anim->GetFrameCount(), 2);
  // GIF delays count hundredths of a second, so 3 becomes 30 ms, while a delay of 0 is raised to
  // 20 ms.
  EXPECT_EQ(anim->GetFrame(0).Delay, 20);
  EXPECT_EQ(anim->GetFrame(1).Delay, 30);
  // The second frame comes out at full size, blue beside the red kept from the first, so frames
  // are already composed when they become images.
  EXPECT_EQ(DrawnPixels(c, anim->GetFrame(1).Image, 2, 1), (std::vector<uint8_t>{255, 0, 0, 255, 0, 0, 255, 255}));
  // The frame images are canvas handles, and the test frees them one by one.
  for (const TQuillonAnimFrame& f : anim->Frames)
    c.FreeImage(f.Image);
  std::istringstream junk("not animated at all");
  EXPECT_EQ(c.LoadAnimatedImage(&junk), nullptr);
}

}  // namespace
