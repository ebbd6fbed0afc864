// WebP: still pictures through libwebp against the suite's reference output, the premultiplied
// form, animated files built with libwebp's mux API against its own animation decoder, and the
// fallback loader.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QCryptographicHash>

#include <webp/decode.h>
#include <webp/demux.h>
#include <webp/encode.h>
#include <webp/mux.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "ImageHelpers.h"
#include "Quillon.WebPDecode.h"
#include "TestSupport.h"

namespace {

// The digest comes back as lower-case hex text, so it can be compared with the list's entries as
// strings.
std::string Md5Hex(const std::string& bytes)
{
  return QCryptographicHash::hash(QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size())),
                                  QCryptographicHash::Md5)
      .toHex()
      .toStdString();
}

// libwebp's straight RGBA as a PAM file, as the reference decoder writes it.
std::string PamOf(const std::vector<uint8_t>& file)
{
  int w = 0, h = 0;
  uint8_t* rgba = WebPDecodeRGBA(file.data(), file.size(), &w, &h);
  if (rgba == nullptr)
    return {};
  // Must match the reference byte for byte, spaces and newlines included, because callers compare
  // the whole file or its MD5.
  std::string pam = "P7\nWIDTH " + std::to_string(w) + "\nHEIGHT " + std::to_string(h) +
                    "\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n";
  pam.append(reinterpret_cast<const char*>(rgba), static_cast<size_t>(w) * h * 4);
  WebPFree(rgba);
  return pam;
}

// Our premultiplied decode equals libwebp's straight BGRA premultiplied.
void ExpectPremultipliedMatches(const std::vector<uint8_t>& file)
{
  int w = 0, h = 0;
  uint8_t* bgra = WebPDecodeBGRA(file.data(), file.size(), &w, &h);
  ASSERT_NE(bgra, nullptr);
  std::vector<uint8_t> want(bgra, bgra + static_cast<size_t>(w) * h * 4);
  WebPFree(bgra);
  wltest::PremultiplyBgra(want);
  int32_t gw = 0, gh = 0;
  uint8_t* got = nullptr;
  // A failed ASSERT leaves only this helper, not the calling test. The size checks after it are
  // EXPECTs, so that got is still freed when a size is wrong.
  ASSERT_TRUE(DecodeWebPPremultiplied(file.data(), static_cast<int64_t>(file.size()), gw, gh, got));
  EXPECT_EQ(gw, w);
  EXPECT_EQ(gh, h);
  const std::vector<uint8_t> mine(got, got + static_cast<size_t>(gw) * gh * 4);
  FreeDecodedPixels(got);
  EXPECT_EQ(wltest::FirstDifference(mine, want, w), "");
}

TEST(WebPDecode, SuiteFilesMatchTheReferenceOutput)
{
  WL_REQUIRE_TESTDATA("libwebp-test-data/libwebp_tests.md5");
  const auto dir = wltest::TestData("libwebp-test-data");
  std::ifstream list(dir / "libwebp_tests.md5");
  std::string md5, name;
  int checked = 0;
  while (list >> md5 >> name) {
    const std::string suffix = ".webp.pam";
    if (name.size() <= suffix.size() || name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0)
      continue;
    // Dropping the last four characters turns "x.webp.pam" into "x.webp", the input picture.
    // Listed pictures that are not on disk are skipped, and the final count makes sure enough were
    // there.
    const auto file = dir / name.substr(0, name.size() - 4);
    if (!std::filesystem::exists(file))
      continue;
    SCOPED_TRACE(name);
    const std::vector<uint8_t> bytes = wltest::ReadFileBytes(file);
    EXPECT_EQ(Md5Hex(PamOf(bytes)), md5);
    ExpectPremultipliedMatches(bytes);
    ++checked;
  }
  EXPECT_GT(checked, 30);
}

TEST(WebPDecode, LosslessVectorsMatchTheirPictures)
{
  WL_REQUIRE_TESTDATA("libwebp-test-data/grid.pam");
  const auto dir = wltest::TestData("libwebp-test-data");
  const std::string grid = wltest::ReadFileText(dir / "grid.pam"), peak = wltest::ReadFileText(dir / "peak.pam");
  int checked = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    const std::string n = entry.path().filename().string();
    if (n.rfind("lossless_vec_", 0) != 0 || entry.path().extension() != ".webp")
      continue;
    SCOPED_TRACE(n);
    const std::vector<uint8_t> bytes = wltest::ReadFileBytes(entry.path());
    // The trailing underscore matters: names starting "lossless_vec_1_" decode to the grid
    // picture, while "lossless_vec_10_" would not match and is held against the peak picture.
    EXPECT_EQ(PamOf(bytes), n.rfind("lossless_vec_1_", 0) == 0 ? grid : peak);
    ExpectPremultipliedMatches(bytes);
    ++checked;
  }
  EXPECT_EQ(checked, 32);
  const std::vector<uint8_t> ct = wltest::ReadFileBytes(dir / "lossless_color_transform.webp");
  EXPECT_EQ(PamOf(ct), wltest::ReadFileText(dir / "lossless_color_transform.pam"));
  ExpectPremultipliedMatches(ct);
}

// A lossless still WebP of w × h straight RGBA pixels.
std::vector<uint8_t> Lossless(int w, int h, const std::vector<uint8_t>& rgba)
{
  uint8_t* out = nullptr;
  // A failed encode returns 0 and leaves out null, giving an empty vector. libwebp's simple
  // lossless call may change colours under alpha 0; premultiplying turns those pixels to zero
  // anyway, so the comparisons are unaffected.
  const size_t n = WebPEncodeLosslessRGBA(rgba.data(), w, h, w * 4, &out);
  std::vector<uint8_t> v(out, out + n);
  WebPFree(out);
  return v;
}

std::vector<uint8_t> Pattern(int w, int h, int seed, bool halfAlpha)
{
  std::vector<uint8_t> px;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      // Moving one pixel right or down raises k by 7 or 13, each 1 modulo 3, so with halfAlpha the
      // pixels cycle through clear, opaque and partial alpha from 40 to 219. At (0, 0) with seed
      // 1, k is 29 and the alpha is 40 + 319 % 180 = 179. Colour values wrap at 256: 29 * 9 = 261
      // becomes 5.
      const int k = (x * 7 + y * 13 + seed * 29);
      const int a = halfAlpha ? (k % 3 == 0 ? 0 : k % 3 == 1 ? 255 : 40 + (k * 11) % 180) : 255;
      px.insert(px.end(), {static_cast<uint8_t>(k * 5), static_cast<uint8_t>(k * 3 + 50), static_cast<uint8_t>(k * 9),
                           static_cast<uint8_t>(a)});
    }
  return px;
}

// One frame to encode: its place and size on the canvas, its duration in milliseconds, and how it
// is composed. x and y must be even because the container stores them halved. dispose takes effect
// after the frame has been shown, so it shapes the next one.
struct MuxFrame {
  int x, y, w, h, duration;
  bool blend, dispose, halfAlpha;
};

std::vector<uint8_t> BuildAnimation(int cw, int ch, int loops, const std::vector<MuxFrame>& frames)
{
  WebPMux* mux = WebPMuxNew();
  std::vector<std::vector<uint8_t>> keep;
  int seed = 0;
  for (const MuxFrame& f : frames) {
    keep.push_back(Lossless(f.w, f.h, Pattern(f.w, f.h, ++seed, f.halfAlpha)));
    WebPMuxFrameInfo info{};
    info.bitstream.bytes = keep.back().data();
    info.bitstream.size = keep.back().size();
    info.x_offset = f.x;
    info.y_offset = f.y;
    info.duration = f.duration;
    info.id = WEBP_CHUNK_ANMF;
    info.dispose_method = f.dispose ? WEBP_MUX_DISPOSE_BACKGROUND : WEBP_MUX_DISPOSE_NONE;
    info.blend_method = f.blend ? WEBP_MUX_BLEND : WEBP_MUX_NO_BLEND;
    EXPECT_EQ(WebPMuxPushFrame(mux, &info, 1), WEBP_MUX_OK);
  }
  // The background colour is not zero: libwebp's animation decoder ignores it and clears disposed
  // areas to transparent, so the comparison holds our decoder to the same.
  WebPMuxAnimParams params{0xFF336699u, loops};
  EXPECT_EQ(WebPMuxSetAnimationParams(mux, &params), WEBP_MUX_OK);
  EXPECT_EQ(WebPMuxSetCanvasSize(mux, cw, ch), WEBP_MUX_OK);
  const std::string xmp = "<x:xmpmeta/>";  // an odd-sized chunk, padded
  WebPData meta{reinterpret_cast<const uint8_t*>(xmp.data()), xmp.size()};
  EXPECT_EQ(WebPMuxSetChunk(mux, "XMP ", &meta, 1), WEBP_MUX_OK);
  WebPData out{};
  EXPECT_EQ(WebPMuxAssemble(mux, &out), WEBP_MUX_OK);
  std::vector<uint8_t> file(out.bytes, out.bytes + out.size);
  WebPDataClear(&out);
  WebPMuxDelete(mux);
  return file;
}

// What libwebp makes of a file; each frame is the whole composed canvas, not just the changed
// rectangle. It stays empty when no decoder can be made, which the caller notices by the frame
// count.
struct Oracle {
  int width = 0, height = 0, loops = 0;
  std::vector<std::vector<uint8_t>> frames;  // premultiplied BGRA
  std::vector<int> durations;
};

Oracle DecodeWithLibwebp(const std::vector<uint8_t>& file)
{
  Oracle o;
  WebPAnimDecoderOptions opt;
  WebPAnimDecoderOptionsInit(&opt);
  opt.color_mode = MODE_BGRA;
  const WebPData data{file.data(), file.size()};
  WebPAnimDecoder* dec = WebPAnimDecoderNew(&data, &opt);
  if (dec == nullptr)
    return o;
  WebPAnimInfo info;
  WebPAnimDecoderGetInfo(dec, &info);
  o.width = static_cast<int>(info.canvas_width);
  o.height = static_cast<int>(info.canvas_height);
  o.loops = static_cast<int>(info.loop_count);
  int prev = 0;
  while (WebPAnimDecoderHasMoreFrames(dec)) {
    // buf belongs to the decoder and is drawn over by the next call, so the frame is copied.
    uint8_t* buf = nullptr;
    int ts = 0;
    if (!WebPAnimDecoderGetNext(dec, &buf, &ts))
      break;
    std::vector<uint8_t> f(buf, buf + static_cast<size_t>(o.width) * o.height * 4);
    wltest::PremultiplyBgra(f);
    o.frames.push_back(f);
    // The timestamp is the end of the frame counted from the start, so a duration is the
    // difference: 80, 160, 230 gives 80, 80, 70.
    o.durations.push_back(ts - prev);
    prev = ts;
  }
  WebPAnimDecoderDelete(dec);
  return o;
}

TEST(WebPDecode, AnimationsDecodeLikeLibwebp)
{
  struct Case {
    const char* name;
    int cw, ch, loops;
    std::vector<MuxFrame> frames;
  };
  // Each case has a later frame that covers only part of the canvas, so a wrong blend, dispose or
  // offset shows in the pixels under or around it. The second frame of "overwritten" lasts 0 ms,
  // and that 0 must come through as its Delay.
  const Case cases[] = {
      {"opaque, no blending", 7, 5, 0, {{0, 0, 7, 5, 100, false, false, false}, {2, 2, 3, 3, 50, false, false, false}}},
      {"blended over", 9, 7, 3, {{0, 0, 9, 7, 80, false, false, true}, {2, 0, 5, 7, 80, true, false, true},
                                 {4, 4, 5, 3, 70, true, false, true}}},
      {"overwritten", 9, 7, 1, {{0, 0, 9, 7, 80, false, false, true}, {2, 2, 7, 5, 0, false, false, true}}},
      {"disposed", 11, 9, 2, {{0, 0, 11, 9, 40, true, true, true}, {4, 2, 3, 7, 40, true, true, true},
                              {0, 0, 11, 9, 40, true, false, true}, {6, 6, 5, 3, 40, true, false, true}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<uint8_t> file = BuildAnimation(c.cw, c.ch, c.loops, c.frames);
    const Oracle want = DecodeWithLibwebp(file);
    ASSERT_EQ(want.frames.size(), c.frames.size());
    std::istringstream probe(wltest::BytesText(file));
    EXPECT_TRUE(IsAnimatedWebPStream(probe));
    // Two bytes before the picture make the start position differ from 0: the decoder must read
    // from where the stream stands and put it back there, which the tellg check proves.
    std::istringstream in("ab" + wltest::BytesText(file));
    in.seekg(2);
    TQuillonRawAnimation raw;
    ASSERT_TRUE(DecodeAnimatedWebP(&in, raw));
    EXPECT_EQ(in.tellg(), 2);
    EXPECT_EQ(raw.Width, c.cw);
    EXPECT_EQ(raw.Height, c.ch);
    EXPECT_EQ(raw.LoopCount, want.loops);
    ASSERT_EQ(raw.Frames.size(), want.frames.size());
    for (size_t i = 0; i < raw.Frames.size(); ++i) {
      EXPECT_EQ(raw.Frames[i].Delay, c.frames[i].duration);
      const TQuillonFramePixels& got = raw.Frames[i].Pixels;
      const std::vector<uint8_t>& ref = want.frames[i];
      ASSERT_EQ(got.size(), ref.size());
      // libwebp works out a blended alpha with a shift by 8 where we divide by 255 with rounding;
      // when the two alphas differ by one, the premultiplied colours may differ by two.
      for (size_t p = 0; p < got.size(); p += 4) {
        const bool exact = ref[p + 3] == 0 || ref[p + 3] == 255;
        const int alphaGap = std::abs(int(got[p + 3]) - int(ref[p + 3]));
        // Fully clear and fully opaque reference pixels must match exactly. Otherwise a reference
        // alpha of 179 against 180 lets the colours differ by 2; against 179, by 1. The alpha gap
        // itself is capped at 1, so 181 fails.
        const int allowed = exact ? 0 : alphaGap == 0 ? 1 : 2;
        for (int k = 0; k < 4; ++k)
          EXPECT_LE(std::abs(int(got[p + k]) - int(ref[p + k])), k == 3 ? std::min(allowed, 1) : allowed)
              << "frame " << i << " pixel " << p / 4 << " channel " << k;
      }
    }
  }
}

TEST(WebPDecode, StillFilesAndBrokenContainers)
{
  const std::vector<uint8_t> still = Lossless(3, 3, Pattern(3, 3, 1, true));
  std::istringstream s1(wltest::BytesText(still));
  EXPECT_FALSE(IsAnimatedWebPStream(s1));
  TQuillonRawAnimation raw;
  EXPECT_FALSE(DecodeAnimatedWebP(&s1, raw));
  EXPECT_FALSE(DecodeAnimatedWebP(nullptr, raw));

  std::vector<uint8_t> anim = BuildAnimation(6, 4, 0, {{0, 0, 6, 4, 10, false, false, false},
                                                       {2, 2, 2, 2, 10, true, false, false}});
  // Clearing the animation flag makes the first frame fail the whole file.
  std::vector<uint8_t> flagless = anim;
  // After the 12-byte RIFF header comes the VP8X chunk: four letters, four size bytes, then the
  // flags at byte 20, where the bit of value 2 marks an animation. The check makes sure that this
  // layout holds before the byte is changed.
  ASSERT_EQ(std::string(flagless.begin() + 12, flagless.begin() + 16), "VP8X");
  flagless[20] &= ~2;
  std::istringstream s2(wltest::BytesText(flagless));
  EXPECT_FALSE(IsAnimatedWebPStream(s2));
  EXPECT_FALSE(DecodeAnimatedWebP(&s2, raw));
  // A cut file keeps the frames before the cut.
  const std::string animText = wltest::BytesText(anim);
  // Cuts inside the second frame: 30 bytes from its "ANMF" keep the 8-byte chunk header, the
  // 16-byte frame header and 6 bytes of picture data.
  std::istringstream s3(animText.substr(0, animText.rfind("ANMF") + 30));
  ASSERT_TRUE(DecodeAnimatedWebP(&s3, raw));
  EXPECT_EQ(raw.Frames.size(), 1u);
  std::istringstream tiny("RIFF\x10\0\0\0WEBPVP8X");
  EXPECT_FALSE(IsAnimatedWebPStream(tiny));
  // The probe gives the position back even when it fails; tellg would return -1 if the failed
  // state were left set.
  EXPECT_EQ(tiny.tellg(), 0);
  EXPECT_FALSE(DecodeAnimatedWebP(&tiny, raw));
  std::vector<uint8_t> frame;
  EXPECT_FALSE(DecodeAnmfFrame(anim, 0, 0, 1, 1, frame));
  EXPECT_FALSE(DecodeAnmfFrame(anim, 10, static_cast<int64_t>(anim.size()), 1, 1, frame));
}

TEST(WebPDecode, PremultiplyingRoundsWhereTheReadersTruncate)
{
  // Blue 200, green 100, red 50 at alpha 128, and blue 1 at alpha 128.
  const std::vector<uint8_t> rgba{50, 100, 200, 128, 0, 0, 1, 128};
  const std::vector<uint8_t> webp = Lossless(2, 1, rgba);
  int32_t w = 0, h = 0;
  uint8_t* px = nullptr;
  ASSERT_TRUE(DecodeWebPPremultiplied(webp.data(), static_cast<int64_t>(webp.size()), w, h, px));
  // The second pixel is the telling one: 1 * 128 / 255 is 0.502, which rounds to 1 and truncates
  // to 0. The first gives 100, 50, 25 either way (100.39, 50.2, 25.1). The output order is blue,
  // green, red, alpha.
  EXPECT_EQ(std::vector<uint8_t>(px, px + 8), (std::vector<uint8_t>{100, 50, 25, 128, 1, 0, 0, 128}));
  FreeDecodedPixels(px);
  EXPECT_FALSE(DecodeWebPPremultiplied(nullptr, 5, w, h, px));
  EXPECT_FALSE(DecodeWebPPremultiplied(webp.data(), 0, w, h, px));
  FreeDecodedPixels(nullptr);

  // The same pixels as a PNG through the image readers: truncated, so blue 1 becomes 0.
  QImage img(2, 1, QImage::Format_RGBA8888);
  std::memcpy(img.bits(), rgba.data(), 8);
  QByteArray png;
  QBuffer buf(&png);
  buf.open(QIODevice::WriteOnly);
  ASSERT_TRUE(img.save(&buf, "PNG"));
  std::istringstream in("" + png.toStdString());
  in.seekg(5);  // read from the start whatever the position
  int32_t stride = 0;
  ASSERT_TRUE(LoadImageWithReaders(&in, px, w, h, stride));
  EXPECT_EQ(stride, 8);
  EXPECT_EQ(std::vector<uint8_t>(px, px + 8), (std::vector<uint8_t>{100, 50, 25, 128, 0, 0, 0, 128}));
  FreeDecodedPixels(px);
  // A WebP file goes to libwebp.
  std::istringstream wi(wltest::BytesText(webp));
  ASSERT_TRUE(LoadImageWithReaders(&wi, px, w, h, stride));
  // Byte 4 is the blue of the second pixel: 1 shows that libwebp's rounding path was taken, as the
  // image readers gave 0 for it.
  EXPECT_EQ(px[4], 1);
  FreeDecodedPixels(px);
  std::istringstream empty("");
  EXPECT_FALSE(LoadImageWithReaders(&empty, px, w, h, stride));
  std::istringstream junk("not a picture at all");
  EXPECT_FALSE(LoadImageWithReaders(&junk, px, w, h, stride));
  // px was freed above and still held the old address, so null here shows that a failed load
  // clears it.
  EXPECT_EQ(px, nullptr);
}

}  // namespace
