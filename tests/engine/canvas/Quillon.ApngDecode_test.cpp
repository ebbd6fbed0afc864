// APNG decoding: every PngSuite picture wrapped as a one-frame APNG against its decoded pixels,
// and hand-made files for composition, frame counts, delays and broken data.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <sstream>

#include "ApngWriter.h"
#include "FramePixels.h"
#include "ImageHelpers.h"
#include "Quillon.ApngDecode.h"
#include "TestSupport.h"

namespace {

using wltest::ApngWriter;

// Checks how a byte stream becomes composed BGRA frames. Test files are built chunk by chunk with
// ApngWriter, read back through DecodeApngBytes as an in-memory stream, and compared by pixel,
// delay, frame count and loop count. Real pictures cover the pixel formats, while tiny hand-made
// files of plain colours make disposal, blending and offsets visible in single pixels. Sniffing
// and inflating are also tested on their own, including where the stream position and the output
// buffer end up after a failure.
bool DecodeApngBytes(const std::vector<uint8_t>& bytes, TQuillonRawAnimation& raw)
{
  std::istringstream in(wltest::BytesText(bytes));
  return DecodeApng(&in, raw);
}

// w × h RGBA pixels of one colour, compressed as PNG image data.
std::vector<uint8_t> Solid(int w, int h, int r, int g, int b, int a)
{
  // Rows are packed without padding, so the row length handed to Compress is four bytes per pixel:
  // a 2 × 1 picture is one row of 8 bytes.
  std::vector<uint8_t> raw;
  for (int i = 0; i < w * h; ++i)
    raw.insert(raw.end(), {static_cast<uint8_t>(r), static_cast<uint8_t>(g), static_cast<uint8_t>(b),
                           static_cast<uint8_t>(a)});
  return ApngWriter::Compress(raw, static_cast<size_t>(w) * 4);
}

TEST(ApngDecode, PngSuiteWrappedAsOneFrame)
{
  WL_REQUIRE_TESTDATA("pngsuite/png");
  const auto dir = wltest::TestData("pngsuite");
  int compared = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir / "png")) {
    const std::string name = entry.path().stem().string();
    if (entry.path().extension() != ".png")
      continue;
    SCOPED_TRACE(name);
    TQuillonRawAnimation raw;
    const bool ok = DecodeApngBytes(ApngWriter::WrapAsApng(wltest::ReadFileBytes(entry.path())), raw);
    // The fourth letter of the picture's name marks interlacing, and such pictures must be
    // refused, not decoded wrongly.
    const bool interlaced = name.size() > 3 && name[3] == 'i';
    // Names beginning with x stand for broken pictures, except these two, which must decode like
    // ordinary ones.
    const bool corrupt = name[0] == 'x' && name != "xcsn0g01" && name != "xhdn0g08";
    if (interlaced || corrupt) {
      EXPECT_FALSE(ok);
      continue;
    }
    ASSERT_TRUE(ok);
    ASSERT_EQ(raw.Frames.size(), 1u);
    EXPECT_EQ(raw.LoopCount, 0);
    const auto json = dir / "json" / (name + ".json");
    // Without a JSON file of expected pixels only success, the single frame and the loop count are
    // checked, and the picture is not counted as compared.
    if (!std::filesystem::exists(json))
      continue;
    const bool sixteen = name.substr(name.size() - 2) == "16";
    EXPECT_EQ(wltest::FirstDifference(raw.Frames[0].Pixels, wltest::JsonPixels(json, sixteen), raw.Width), "");
    ++compared;
  }
  // Pictures without expected pixels are skipped silently, so this floor keeps the test from
  // passing after comparing few or none.
  EXPECT_GE(compared, 128);
}

// Each frame changes a different part of one shared canvas, so a wrong disposal shows up in the
// frame after it. Red fills everything, green covers (1,1) and (2,1) and is then cleared, blue
// touches (3,0) and is then undone, and the last frame shows what is left.
TEST(ApngDecode, ComposesOffsetsDisposalAndBlending)
{
  ApngWriter w;
  w.Ihdr(4, 2);
  // A declared count of 0 does not limit the frames: all four below are expected, and 3 is the
  // loop count.
  w.Actl(0, 3);
  w.Chunk("gAMA", ApngWriter::U32(45455));
  w.Fctl(4, 2, 0, 0, 1, 0, 0, 0);  // 1/0: a hundredth of a second
  w.Idat(Solid(4, 2, 255, 0, 0, 255), 7);
  w.Fctl(2, 1, 1, 1, 0, 0, 1, 0);  // then cleared to transparent
  w.Fdat(Solid(2, 1, 0, 255, 0, 255), 5);
  w.Fctl(1, 1, 3, 0, 3, 10, 2, 1);  // half-transparent blue over red, then the canvas restored
  w.Fdat(Solid(1, 1, 0, 0, 255, 128));
  w.Fctl(1, 1, 0, 0, 250, 1000, 0, 1);  // a fully transparent pixel over: nothing changes
  w.Fdat(Solid(1, 1, 9, 9, 9, 0));
  w.Iend();
  TQuillonRawAnimation raw;
  ASSERT_TRUE(DecodeApngBytes(w.Bytes(), raw));
  EXPECT_EQ(raw.Width, 4);
  EXPECT_EQ(raw.Height, 2);
  EXPECT_EQ(raw.LoopCount, 3);
  ASSERT_EQ(raw.Frames.size(), 4u);
  // Delays come out in milliseconds: 1/0 is read as 1/100 s and gives 10, 0/0 gives 0, 3/10 gives
  // 300 and 250/1000 gives 250.
  EXPECT_EQ(raw.Frames[0].Delay, 10);
  EXPECT_EQ(raw.Frames[1].Delay, 0);
  EXPECT_EQ(raw.Frames[2].Delay, 300);
  EXPECT_EQ(raw.Frames[3].Delay, 250);
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 4; ++x) {
      SCOPED_TRACE(std::to_string(x) + "," + std::to_string(y));
      // The two pixels under the green frame, which is 2 × 1 at offset (1,1). They are green in
      // frame 1 and empty from frame 2 on, because that frame's disposal clears only its own
      // rectangle.
      const bool hole = y == 1 && (x == 1 || x == 2);
      EXPECT_EQ(FramePx(raw, 0, x, y), BgraRed);
      EXPECT_EQ(FramePx(raw, 1, x, y), hole ? BgraGreen : BgraRed);
      // Blue 255·128 over red 255 opaque: blue (255·128 + 127) / 255 = 128, red (255·127 + 127) / 255 = 127.
      const std::vector<int> mixed{128, 0, 127, 255};
      EXPECT_EQ(FramePx(raw, 2, x, y), hole ? BgraClear : (x == 3 && y == 0) ? mixed : BgraRed);
      // Pixel (3,0) is red again here, which shows that the blue was undone after frame 2, while
      // the cleared pixels stay empty because that restore goes back only to the state before the
      // blue.
      EXPECT_EQ(FramePx(raw, 3, x, y), hole ? BgraClear : BgraRed);
    }
}

TEST(ApngDecode, DefaultImageAndFrameCounts)
{
  // IDAT before the first frame control: the default image is not a frame.
  {
    // The default image is blue and the only frame red, so a decoder that took the default image
    // for a frame would show the wrong colour.
    ApngWriter w;
    w.Ihdr(1, 1);
    w.Actl(1, 0);
    w.Idat(Solid(1, 1, 0, 0, 255, 255));
    w.Fctl(1, 1, 0, 0, 1, 10, 0, 0);
    w.Fdat(Solid(1, 1, 255, 0, 0, 255));
    w.Iend();
    TQuillonRawAnimation raw;
    ASSERT_TRUE(DecodeApngBytes(w.Bytes(), raw));
    ASSERT_EQ(raw.Frames.size(), 1u);
    EXPECT_EQ(FramePx(raw, 0, 0, 0), BgraRed);
    EXPECT_EQ(raw.Frames[0].Delay, 100);
  }
  // The file holds three frames whatever it declares. A count of 2 stops after the second, while 0
  // and 3 both give all three.
  for (uint32_t numFrames : {0u, 2u, 3u}) {
    ApngWriter w;
    w.Ihdr(1, 1);
    w.Actl(numFrames, 0);
    w.Fctl(1, 1, 0, 0, 0, 0, 2, 0);  // restore-previous on the first frame clears instead
    w.Idat(Solid(1, 1, 255, 0, 0, 255));
    // This frame is fully transparent and blended over, so it shows the canvas exactly as the
    // first frame's disposal left it. Had the red stayed, frame 1 would be red and not clear.
    w.Fctl(1, 1, 0, 0, 0, 0, 0, 1);
    w.Fdat(Solid(1, 1, 0, 255, 0, 0));
    w.Fctl(1, 1, 0, 0, 0, 0, 0, 0);
    w.Fdat(Solid(1, 1, 0, 0, 255, 255));
    w.Iend();
    TQuillonRawAnimation raw;
    ASSERT_TRUE(DecodeApngBytes(w.Bytes(), raw));
    ASSERT_EQ(raw.Frames.size(), numFrames == 2 ? 2u : 3u);
    EXPECT_EQ(FramePx(raw, 1, 0, 0), BgraClear);
  }
}

// One pixel with red 0x1234, green 0x5678, blue 0x9ABC and alpha 0xFF01. Each sample keeps its
// first byte, and the result is in BGRA order, hence 9A, 56, 12, FF.
TEST(ApngDecode, SixteenBitSamplesKeepTheirHighBytes)
{
  ApngWriter w;
  w.Ihdr(1, 1, 16, 6);
  w.Actl(1, 0);
  w.Fctl(1, 1, 0, 0, 0, 0, 0, 0);
  w.Idat(ApngWriter::Compress({0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC, 0xFF, 0x01}, 8));
  w.Iend();
  TQuillonRawAnimation raw;
  ASSERT_TRUE(DecodeApngBytes(w.Bytes(), raw));
  EXPECT_EQ(FramePx(raw, 0, 0, 0), (std::vector<int>{0x9A, 0x56, 0x12, 0xFF}));
}

// Any of these faults must fail the whole decode and leave no frames behind, even when a complete
// frame came before the fault, as with the second header and the missing IEND.
TEST(ApngDecode, BadFilesGiveNoFrames)
{
  struct Case {
    const char* name;
    std::function<void(ApngWriter&)> body;
  };
  // Writes a 2 × 1 frame at column x. The data is passed in so that a case can give a valid frame
  // header with unusable pixels.
  const auto frame = [](ApngWriter& w, uint32_t x, std::vector<uint8_t> z) {
    w.Fctl(2, 1, x, 0, 0, 0, 0, 0);
    w.Idat(z);
  };
  // Each case breaks one rule. For example, a frame of width 2 at column 2 ends at 4 on a canvas 3
  // wide, PNG filter types stop at 4, RGBA allows only depths 8 and 16, and one pixel gives 4 of
  // the 8 bytes that a row needs.
  const Case cases[] = {
      {"frame one pixel past the canvas", [&](ApngWriter& w) { w.Ihdr(3, 1); w.Actl(1, 0); frame(w, 2, Solid(2, 1, 1, 2, 3, 255)); w.Iend(); }},
      {"interlaced", [&](ApngWriter& w) { w.Ihdr(2, 1, 8, 6, 1); w.Actl(1, 0); frame(w, 0, Solid(2, 1, 1, 2, 3, 255)); w.Iend(); }},
      {"no animation control", [&](ApngWriter& w) { w.Ihdr(2, 1); frame(w, 0, Solid(2, 1, 1, 2, 3, 255)); w.Iend(); }},
      {"short animation control", [&](ApngWriter& w) { w.Ihdr(2, 1); w.Chunk("acTL", {0, 0, 0, 1}); frame(w, 0, Solid(2, 1, 1, 2, 3, 255)); w.Iend(); }},
      {"bad depth", [&](ApngWriter& w) { w.Ihdr(2, 1, 4, 6); w.Actl(1, 0); frame(w, 0, Solid(2, 1, 1, 2, 3, 255)); w.Iend(); }},
      {"filter type 5", [&](ApngWriter& w) { w.Ihdr(2, 1); w.Actl(1, 0); frame(w, 0, ApngWriter::Deflate({5, 1, 2, 3, 4, 5, 6, 7, 8})); w.Iend(); }},
      {"data too short", [&](ApngWriter& w) { w.Ihdr(2, 1); w.Actl(1, 0); frame(w, 0, Solid(1, 1, 1, 2, 3, 255)); w.Iend(); }},
      {"no palette", [&](ApngWriter& w) { w.Ihdr(2, 1, 8, 3); w.Actl(1, 0); w.Fctl(2, 1, 0, 0, 0, 0, 0, 0); w.Idat(ApngWriter::Compress({0, 0}, 2)); w.Iend(); }},
      {"zero-width frame", [&](ApngWriter& w) { w.Ihdr(2, 1); w.Actl(1, 0); w.Fctl(0, 1, 0, 0, 0, 0, 0, 0); w.Idat(Solid(2, 1, 1, 2, 3, 255)); w.Iend(); }},
      {"second header", [&](ApngWriter& w) { w.Ihdr(2, 1); w.Actl(2, 0); frame(w, 0, Solid(2, 1, 1, 2, 3, 255)); w.Ihdr(4, 4); frame(w, 0, Solid(2, 1, 1, 2, 3, 255)); w.Iend(); }},
      {"truncated before IEND", [&](ApngWriter& w) { w.Ihdr(2, 1); w.Actl(1, 0); frame(w, 0, Solid(2, 1, 1, 2, 3, 255)); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ApngWriter w;
    c.body(w);
    TQuillonRawAnimation raw;
    EXPECT_FALSE(DecodeApngBytes(w.Bytes(), raw));
    EXPECT_TRUE(raw.Frames.empty());
  }
  // A bad signature leaves the stream where it was.
  std::istringstream in("\x89PNG\r\n\x1a\x0b....");
  TQuillonRawAnimation raw;
  EXPECT_FALSE(DecodeApng(&in, raw));
  // tellg gives -1 on a stream in a failed state, so this checks that the stream is still usable
  // as well as rewound.
  EXPECT_EQ(in.tellg(), 0);
  EXPECT_FALSE(DecodeApng(nullptr, raw));
}

// At 2 bits per pixel, the four pixels fit in one byte, leftmost in the highest bits. The
// transparency list covers only the first two of three colours, so blue stays opaque, and an index
// past the palette gives a clear pixel instead of an error.
TEST(ApngDecode, PalettesAndTransparency)
{
  ApngWriter w;
  w.Ihdr(4, 1, 2, 3);
  w.Actl(1, 0);
  w.Chunk("PLTE", {255, 0, 0, 0, 255, 0, 0, 0, 255});
  w.Chunk("tRNS", {255, 0});  // green fully transparent
  w.Fctl(4, 1, 0, 0, 0, 0, 0, 0);
  w.Idat(ApngWriter::Compress({0b00011011}, 1));  // indices 0, 1, 2, 3 (3 is past the palette)
  w.Iend();
  TQuillonRawAnimation raw;
  ASSERT_TRUE(DecodeApngBytes(w.Bytes(), raw));
  EXPECT_EQ(FramePx(raw, 0, 0, 0), BgraRed);
  EXPECT_EQ(FramePx(raw, 0, 1, 0), BgraClear);
  EXPECT_EQ(FramePx(raw, 0, 2, 0), BgraBlue);
  EXPECT_EQ(FramePx(raw, 0, 3, 0), BgraClear);
}

TEST(ApngDecode, Sniffing)
{
  // Here the animation control comes after the image data, which is too late: the stream must
  // count as a plain PNG.
  ApngWriter plain;
  plain.Ihdr(1, 1);
  plain.Idat(Solid(1, 1, 1, 1, 1, 255));
  plain.Chunk("acTL", {0, 0, 0, 1, 0, 0, 0, 0});
  plain.Iend();
  for (int others : {30, 31}) {
    ApngWriter w;
    w.Ihdr(1, 1);
    for (int i = 0; i < others; ++i)
      w.Chunk("tEXt", {'a', 0, 'b'});
    w.Actl(1, 0);
    std::istringstream in("xyz" + w.Text());
    // Sniffing starts at the current position, not at the start of the stream, and must return to
    // it whatever the answer.
    in.seekg(3);
    // The animation control is the 32nd chunk with 30 others, the 33rd with 31.
    EXPECT_EQ(IsApngStream(in), others == 30) << others;
    EXPECT_EQ(in.tellg(), 3);
  }
  std::istringstream in(plain.Text());
  EXPECT_FALSE(IsApngStream(in));
  std::istringstream tiny("\x89PN");
  EXPECT_FALSE(IsApngStream(tiny));
  // Reading past the end of so short a stream sets its fail state, which has to be cleared before
  // the position can be restored and reported.
  EXPECT_EQ(tiny.tellg(), 0);
}

// The last argument of InflateBytes is the wanted size, with 0 for unknown. The same output vector
// is reused throughout, so the checks also show that old contents are replaced on success and
// dropped on failure.
TEST(ApngDecode, Inflate)
{
  const std::vector<uint8_t> text(100000, 'a');
  const std::vector<uint8_t> z = ApngWriter::Deflate(text);
  std::vector<uint8_t> out;
  EXPECT_TRUE(InflateBytes(z, out, 100000));
  EXPECT_EQ(out, text);
  EXPECT_TRUE(InflateBytes(z, out, 10));  // extra output is ignored
  EXPECT_EQ(out.size(), 10u);
  // One byte more than the data holds is a failure, and the output is emptied instead of being
  // left partly filled.
  EXPECT_FALSE(InflateBytes(z, out, 100001));
  EXPECT_TRUE(out.empty());
  EXPECT_TRUE(InflateBytes(z, out, 0));  // unknown size: all of it
  EXPECT_EQ(out, text);
  std::vector<uint8_t> bad = z;
  bad[bad.size() / 2] ^= 0xFF;
  bad[bad.size() / 2 + 1] ^= 0x55;
  EXPECT_FALSE(InflateBytes(bad, out, 0));
  EXPECT_FALSE(InflateBytes({}, out, 5));
  EXPECT_FALSE(InflateBytes({1, 2, 3}, out, 5));
  EXPECT_FALSE(InflateBytes(ApngWriter::Deflate({}), out, 0));  // needs at least one byte
  // Six bytes reach past the four-byte checksum that ends a zlib stream, so the compressed data
  // itself is incomplete as well.
  std::vector<uint8_t> cut(z.begin(), z.end() - 6);
  EXPECT_FALSE(InflateBytes(cut, out, 0));
}

}  // namespace
