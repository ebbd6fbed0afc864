// GIF decoding: the public GIF suite frame by frame, and hand-made files for loops, delays,
// disposal, interlacing, clipping and broken data.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <sstream>

#include "FramePixels.h"
#include "GifWriter.h"
#include "ImageHelpers.h"
#include "Quillon.GifDecode.h"
#include "TestSupport.h"

namespace {

// Wraps the bytes in a stream of their own, so each call starts reading at position 0.
bool Decode(const std::string& bytes, TQuillonRawAnimation& raw)
{
  std::istringstream in(bytes);
  return DecodeGif(&in, raw);
}

bool Decode(const wltest::GifWriter& w, TQuillonRawAnimation& raw) { return Decode(w.Text(), raw); }

const std::vector<uint8_t> Rgb3{255, 0, 0, 0, 255, 0, 0, 0, 255, 0, 0, 0};  // red, green, blue, black

// The expected values follow from the file names: static files and the one without a loop play
// once (1), and the others repeat for ever (0).
TEST(GifDecode, SuiteFilesGiveTheirFrames)
{
  WL_REQUIRE_TESTDATA("gif-test-suite/gifs");
  const auto dir = wltest::TestData("gif-test-suite/gifs");
  int files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    if (entry.path().extension() != ".gif")
      continue;
    const std::string name = entry.path().stem().string();
    SCOPED_TRACE(name);
    ++files;
    TQuillonRawAnimation raw;
    ASSERT_TRUE(Decode(wltest::ReadFileText(entry.path()), raw));
    const bool still = name.rfind("static_", 0) == 0;
    EXPECT_EQ(raw.LoopCount, still || name == "animated_noloop" ? 1 : 0);
    std::vector<std::filesystem::path> refs;
    if (still)
      refs.push_back(dir / "frames" / (name + ".png"));
    else
      for (int i = 0; std::filesystem::exists(dir / "frames" / (name + "-" + std::to_string(i) + ".png")); ++i)
        refs.push_back(dir / "frames" / (name + "-" + std::to_string(i) + ".png"));
    ASSERT_EQ(raw.Frames.size(), refs.size());
    for (size_t i = 0; i < refs.size(); ++i) {
      int w = 0, h = 0;
      const std::vector<uint8_t> want = wltest::ReferenceBgra(refs[i].string(), w, h);
      ASSERT_EQ(w, raw.Width);
      ASSERT_EQ(h, raw.Height);
      EXPECT_EQ(wltest::FirstDifference(raw.Frames[i].Pixels, want, w), "") << "frame " << i;
      if (!still) {
        // Delays are in milliseconds, while the file stores hundredths of a second. One frame of
        // one file is shorter than the rest.
        const int delay = name == "animated_loop_variable_delay" && i == 2 ? 100 : 1000;
        EXPECT_EQ(raw.Frames[i].Delay, delay) << "frame " << i;
      }
    }
  }
  // Without this count an empty or incomplete folder would pass, as the loop would have little or
  // nothing to check.
  EXPECT_EQ(files, 13);
}

// Testing the signature must leave the stream where it was, so that a caller can go on to try
// other formats.
TEST(GifDecode, SignatureAndStreamPosition)
{
  for (const char* sig : {"GIF87a", "GIF89a"}) {
    std::istringstream in(std::string("xx") + sig);
    // Starts behind two foreign bytes: the test reads from the current position and returns to it,
    // not to 0.
    in.seekg(2);
    EXPECT_TRUE(IsGifStream(in));
    EXPECT_EQ(in.tellg(), 2);
  }
  for (const char* bad : {"GIF88a", "gif89a", "GIF89", ""}) {
    std::istringstream in(bad);
    EXPECT_FALSE(IsGifStream(in));
    // tellg gives -1 on a failed stream, so this also checks that a signature cut short leaves no
    // error state behind.
    EXPECT_EQ(in.tellg(), 0);
    TQuillonRawAnimation raw;
    // A leftover value, to see that a failed decode resets the result.
    raw.Width = 5;
    EXPECT_FALSE(DecodeGif(&in, raw));
    EXPECT_EQ(raw.Width, 0);
    // DecodeGif may leave error flags set, and with them tellg could not report the position.
    in.clear();
    EXPECT_EQ(in.tellg(), 0);
  }
  TQuillonRawAnimation raw;
  EXPECT_FALSE(DecodeGif(nullptr, raw));
}

// -1 writes no loop block, and such a file plays once. A loop block with 0 stays 0, which means
// for ever, and 3 stays 3. Without a graphic control the delay is 0, and the comment block is
// passed over.
TEST(GifDecode, StillAndLoopCounts)
{
  for (int loop : {-1, 0, 3}) {
    wltest::GifWriter w(2, 1, Rgb3);
    if (loop >= 0)
      w.Loop(loop);
    w.Comment("made by hand");
    w.Image(0, 0, 2, 1, {0, 1});
    w.Trailer();
    TQuillonRawAnimation raw;
    ASSERT_TRUE(Decode(w, raw));
    EXPECT_EQ(raw.LoopCount, loop < 0 ? 1 : loop);
    ASSERT_EQ(raw.Frames.size(), 1u);
    EXPECT_EQ(raw.Frames[0].Delay, 0);
    EXPECT_EQ(FramePx(raw, 0, 0, 0), BgraRed);
    EXPECT_EQ(FramePx(raw, 0, 1, 0), BgraGreen);
  }
}

// Every frame is stored as the complete 3 x 2 canvas, built on what the earlier frames left. A
// frame's disposal is carried out only after that frame has been stored, so its effect shows in
// the next one.
TEST(GifDecode, DisposalTransparencyAndClipping)
{
  wltest::GifWriter w(3, 2, Rgb3);
  w.Image(0, 0, 3, 2, {0, 0, 0, 0, 0, 0});  // red everywhere
  w.Control(2, 7, 3);                       // black is transparent; clear the rectangle afterwards
  w.Image(1, 0, 2, 1, {1, 3});              // green at (1,0), (2,0) keeps red
  w.Control(3, 1);                          // restore the canvas after this frame
  w.Image(0, 1, 1, 1, {2});                 // blue at (0,1)
  w.Control(1, 0);
  w.Image(2, 1, 4, 4, std::vector<uint8_t>(16, 1));  // mostly outside: only (2,1) lands
  w.Trailer();
  TQuillonRawAnimation raw;
  ASSERT_TRUE(Decode(w, raw));
  ASSERT_EQ(raw.Frames.size(), 4u);
  EXPECT_EQ(FramePx(raw, 1, 1, 0), BgraGreen);
  EXPECT_EQ(FramePx(raw, 1, 2, 0), BgraRed);
  // 7 hundredths of a second are 70 milliseconds.
  EXPECT_EQ(raw.Frames[1].Delay, 70);
  // Disposal 2 left the frame's rectangle transparent, not the background colour.
  EXPECT_EQ(FramePx(raw, 2, 1, 0), BgraClear);
  // The frame did not paint this pixel, as its index was the transparent one. Disposal clears the
  // whole rectangle all the same.
  EXPECT_EQ(FramePx(raw, 2, 2, 0), BgraClear);
  EXPECT_EQ(FramePx(raw, 2, 0, 1), BgraBlue);
  EXPECT_EQ(raw.Frames[2].Delay, 10);
  // Disposal 3 brought the blue pixel back to red.
  EXPECT_EQ(FramePx(raw, 3, 0, 1), BgraRed);
  EXPECT_EQ(FramePx(raw, 3, 2, 1), BgraGreen);
  EXPECT_EQ(FramePx(raw, 3, 0, 0), BgraRed);
}

// An interlaced image stores its rows in four passes. With 11 rows they are 0, 8, then 4, then 2,
// 6, 10, then 1, 3, 5, 7, 9. Each row's colour index is its own final row number, so a row in the
// wrong place shows at once.
TEST(GifDecode, InterlacedRowsLandInPassOrder)
{
  const int h = 11;
  // Rows in the file's order carry their pass position as the index: 0..3 by colour.
  std::vector<int> order;
  for (int start : {0, 4, 2, 1})
    for (int y = start; y < h; y += start == 0 || start == 4 ? 8 : start == 2 ? 4 : 2)
      order.push_back(y);
  ASSERT_EQ(order.size(), static_cast<size_t>(h));
  std::vector<uint8_t> palette;
  for (int i = 0; i < 16; ++i)
    palette.insert(palette.end(), {static_cast<uint8_t>(i * 10), 0, 0});
  std::vector<uint8_t> indices;
  for (int y : order)
    indices.push_back(static_cast<uint8_t>(y));
  wltest::GifWriter w(1, h, palette);
  // The rows use indices up to 10, which need 4 bits; hence the code size of 4 and a palette of 16
  // colours.
  w.Image(0, 0, 1, h, indices, {}, true, 4);
  w.Trailer();
  TQuillonRawAnimation raw;
  ASSERT_TRUE(Decode(w, raw));
  // Pixels are in BGRA order, so element 2 is red, which the palette sets to ten times the index.
  for (int y = 0; y < h; ++y)
    EXPECT_EQ(FramePx(raw, 0, 0, y)[2], y * 10) << y;
}

TEST(GifDecode, EmptyImagesAndOddBlocksGoOn)
{
  wltest::GifWriter w(1, 1, Rgb3);
  w.Byte(0);  // stray zero between blocks
  // Its delay of 50 ms belongs to the next image only. That image is empty, so the delay is used
  // up and must not reach the later one.
  w.Control(0, 5);
  w.Image(0, 0, 0, 0, {});  // skipped, resets the graphic control
  // An application extension of another kind and a graphic control of the wrong size.
  for (int b : std::initializer_list<int>{0x21, 0xFF, 11, 'A', 'B', 'C', 'D', 'E', 'F', 'G', 'H', '1', '.', '0', 2, 9, 9, 0})
    w.Byte(b);
  // A graphic control has four data bytes. This one says three, so its values are ignored and the
  // delay stays 0, but its bytes must still be skipped for the next image to be found.
  for (int b : {0x21, 0xF9, 3, 1, 2, 3, 0})
    w.Byte(b);
  w.Image(0, 0, 1, 1, {5});  // an index beyond the table draws opaque black
  w.Trailer();
  TQuillonRawAnimation raw;
  ASSERT_TRUE(Decode(w, raw));
  ASSERT_EQ(raw.Frames.size(), 1u);
  EXPECT_EQ(raw.Frames[0].Delay, 0);
  EXPECT_EQ(FramePx(raw, 0, 0, 0), BgraBlack);
}

// Each file has a good red image, a broken one and a good blue one. Decoding stops at the broken
// image: the red frame is kept and the call succeeds, but the blue one is not reached, since
// nothing tells where the next block starts.
TEST(GifDecode, BrokenImagesEndDecodingAndKeepEarlierFrames)
{
  struct Case {
    const char* name;
    std::function<void(wltest::GifWriter&)> second;
  };
  const Case cases[] = {
      {"truncated LZW", [](wltest::GifWriter& w) { w.Image(0, 0, 2, 2, {1, 1, 1, 1}, {}, false, 8, false, 2); }},
      {"bad code size", [](wltest::GifWriter& w) { w.Image(0, 0, 2, 2, {1, 1, 1, 1}, {}, false, 9); }},
      {"end code first", [](wltest::GifWriter& w) { w.Image(0, 0, 2, 2, {}, {}, false, 2); }},
      {"cut in the descriptor", [](wltest::GifWriter& w) { w.Byte(0x2C); w.Byte(1); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    wltest::GifWriter w(2, 2, Rgb3);
    w.Image(0, 0, 2, 2, {0, 0, 0, 0});
    c.second(w);
    w.Image(0, 0, 2, 2, {2, 2, 2, 2});
    TQuillonRawAnimation raw;
    ASSERT_TRUE(Decode(w, raw));
    ASSERT_EQ(raw.Frames.size(), 1u);
    EXPECT_EQ(FramePx(raw, 0, 1, 1), BgraRed);
  }
  // An end code after some pixels keeps index 0 for the rest.
  wltest::GifWriter w(2, 2, Rgb3);
  // One pixel before the end code is enough for the frame to count, unlike the case above with
  // none at all. The other three pixels keep index 0, red.
  w.Image(0, 0, 2, 2, {2}, {}, false, 2);
  TQuillonRawAnimation raw;
  ASSERT_TRUE(Decode(w, raw));
  EXPECT_EQ(FramePx(raw, 0, 0, 0), BgraBlue);
  EXPECT_EQ(FramePx(raw, 0, 1, 1), BgraRed);
}

// An image needs a colour table, its own or the global one, and the canvas needs a size. If no
// frame comes out, the decode fails as a whole.
TEST(GifDecode, FilesThatGiveNoFrames)
{
  {
    wltest::GifWriter w(2, 2);  // no global table, image without a local one
    w.Image(0, 0, 1, 1, {0});
    TQuillonRawAnimation raw;
    EXPECT_FALSE(Decode(w, raw));
  }
  {
    wltest::GifWriter w(2, 2);  // a local table works without a global one
    w.Image(0, 0, 1, 1, {1}, Rgb3);
    TQuillonRawAnimation raw;
    ASSERT_TRUE(Decode(w, raw));
    EXPECT_EQ(FramePx(raw, 0, 0, 0), BgraGreen);
  }
  {
    wltest::GifWriter w(0, 0, Rgb3);
    w.Image(0, 0, 1, 1, {0});
    TQuillonRawAnimation raw;
    EXPECT_FALSE(Decode(w, raw));
  }
  {
    // Header and screen descriptor take 13 bytes and the table of four colours 12 more. Cutting at
    // 20 leaves 7 bytes of the table.
    const std::string cut = wltest::GifWriter(4, 4, Rgb3).Text().substr(0, 20);  // global table cut
    TQuillonRawAnimation raw;
    EXPECT_FALSE(Decode(cut, raw));
  }
}

}  // namespace
