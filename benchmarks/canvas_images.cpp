// Picture decoding against the peers in the same run: our GIF decoder against Qt's image reader
// reading every frame, our APNG decoder against Qt decoding the same frames as still PNG files,
// and our animated WebP decoder against libwebp's animation decoder.
#include <benchmark/benchmark.h>

#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QImageReader>

#include <webp/demux.h>
#include <webp/encode.h>
#include <webp/mux.h>

#include <sstream>
#include <string>
#include <vector>

#include "../tests/support/ApngWriter.h"
#include "../tests/support/GifWriter.h"
#include "Quillon.ApngDecode.h"
#include "Quillon.GifDecode.h"
#include "Quillon.WebPDecode.h"

namespace {

// Builds animated GIF, APNG and WebP files in memory and times how long different decoders take to
// read them. GifFile, Pngs and WebPFile each encode their data on the first call and keep it in a
// static, so encoding stays outside the timed loops and both decoders of a pair get matching
// frames. The pixels come from Value, whose results wrap at 256. Side is the edge of the GIF and
// PNG pictures; the WebP frames use a smaller one of their own.
constexpr int Side = 1000;

// A picture that changes a little from frame to frame, like a real animation.
uint8_t Value(int x, int y, int frame, int channel) { return static_cast<uint8_t>((x / 8 + y / 8 + frame * 3) * (channel + 1) + ((x * y) >> 9)); }

const std::string& GifFile()
{
  static const std::string file = [] {
    std::vector<uint8_t> palette;
    // Fills 256 entries, so every byte Value can return is a valid index. The casts wrap: entry 40
    // has 280 - 256 = 24 as its third component.
    for (int i = 0; i < 256; ++i)
      palette.insert(palette.end(), {static_cast<uint8_t>(i), static_cast<uint8_t>(255 - i), static_cast<uint8_t>(i * 7)});
    wltest::GifWriter w(Side, Side, palette);
    w.Loop(0);
    for (int f = 0; f < 20; ++f) {
      std::vector<uint8_t> idx(static_cast<size_t>(Side) * Side);
      for (int y = 0; y < Side; ++y)
        for (int x = 0; x < Side; ++x)
          idx[static_cast<size_t>(y) * Side + x] = Value(x, y, f, 0);
      // In a GIF the graphic control block applies to the image after it, so it is written before
      // each frame.
      w.Control(1, 5);
      w.Image(0, 0, Side, Side, idx);
    }
    w.Trailer();
    return w.Text();
  }();
  return file;
}

// Returns rows from the top, four bytes to a pixel, with alpha fixed at 255. At x 80, y 40, frame
// 2, channel 1 holds (10 + 5 + 6) * 2 + (3200 >> 9) = 48.
std::vector<uint8_t> FrameRgba(int f)
{
  std::vector<uint8_t> px(static_cast<size_t>(Side) * Side * 4);
  for (int y = 0; y < Side; ++y)
    for (int x = 0; x < Side; ++x)
      for (int c = 0; c < 4; ++c)
        px[(static_cast<size_t>(y) * Side + x) * 4 + c] = c == 3 ? 255 : Value(x, y, f, c);
  return px;
}

struct PngSet {
  std::string apng;
  std::vector<QByteArray> stills;
};

// One compressed buffer goes into both the animation and the matching still, so the two decoders
// inflate identical data.
const PngSet& Pngs()
{
  static const PngSet set = [] {
    PngSet s;
    wltest::ApngWriter a;
    a.Ihdr(Side, Side);
    // The count must equal the number of frames the loop below writes.
    a.Actl(16, 0);
    for (int f = 0; f < 16; ++f) {
      const std::vector<uint8_t> z = wltest::ApngWriter::Compress(FrameRgba(f), Side * 4);
      a.Fctl(Side, Side, 0, 0, 1, 20, 0, 0);
      // APNG keeps the first frame in IDAT, where plain PNG readers find it, and later frames in
      // fdAT chunks.
      if (f == 0)
        a.Idat(z);
      else
        a.Fdat(z);
      wltest::ApngWriter still;
      still.Ihdr(Side, Side);
      still.Idat(z);
      still.Iend();
      // QByteArray copies the bytes here, so they outlast the writer, which ends with this pass of
      // the loop.
      s.stills.push_back(QByteArray(still.Text().data(), static_cast<qsizetype>(still.Text().size())));
    }
    a.Iend();
    s.apng = a.Text();
    return s;
  }();
  return set;
}

const std::string& WebPFile()
{
  static const std::string file = [] {
    WebPMux* mux = WebPMuxNew();
    std::vector<std::vector<uint8_t>> keep;
    const int side = 400;
    for (int f = 0; f < 12; ++f) {
      std::vector<uint8_t> px(static_cast<size_t>(side) * side * 4);
      for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x)
          for (int c = 0; c < 4; ++c)
            px[(static_cast<size_t>(y) * side + x) * 4 + c] = c == 3 ? static_cast<uint8_t>(128 + (x & 127)) : Value(x, y, f, c);
      // Alpha runs from 128 to 255 across each 128 columns (x 130 gives 130), so frames are partly
      // transparent and blending has real work to do.
      uint8_t* out = nullptr;
      const size_t n = WebPEncodeLosslessRGBA(px.data(), side, side, side * 4, &out);
      // The bytes are copied before WebPFree releases the encoder's buffer.
      keep.emplace_back(out, out + n);
      WebPFree(out);
      WebPMuxFrameInfo info{};
      info.bitstream = {keep.back().data(), keep.back().size()};
      info.duration = 50;
      info.id = WEBP_CHUNK_ANMF;
      // Blending over a canvas that is not disposed makes each picture depend on the ones before
      // it, so frames must be decoded in order.
      info.blend_method = WEBP_MUX_BLEND;
      info.dispose_method = WEBP_MUX_DISPOSE_NONE;
      // The final 1 asks the mux to take its own copy of the bitstream.
      WebPMuxPushFrame(mux, &info, 1);
    }
    WebPMuxAnimParams params{0, 0};
    WebPMuxSetAnimationParams(mux, &params);
    WebPMuxSetCanvasSize(mux, side, side);
    WebPData out{};
    WebPMuxAssemble(mux, &out);
    // The assembled data is copied into the string before WebPDataClear frees it.
    std::string s(reinterpret_cast<const char*>(out.bytes), out.size);
    WebPDataClear(&out);
    WebPMuxDelete(mux);
    return s;
  }();
  return file;
}

// The stream and the result are new in each iteration, so decoding starts at the first byte;
// copying the file into the stream is part of the time.
void BM_DecodeGif(benchmark::State& state)
{
  const std::string& file = GifFile();
  for (auto _ : state) {
    std::istringstream in(file);
    TQuillonRawAnimation raw;
    benchmark::DoNotOptimize(DecodeGif(&in, raw));
  }
}

void BM_QtReadsGifFrames(benchmark::State& state)
{
  const QByteArray data(GifFile().data(), static_cast<qsizetype>(GifFile().size()));
  for (auto _ : state) {
    QByteArray copy = data;
    QBuffer buf(&copy);
    buf.open(QIODevice::ReadOnly);
    QImageReader reader(&buf, "gif");
    int frames = 0;
    // After the last frame read returns a null image, which ends the loop.
    for (QImage img = reader.read(); !img.isNull(); img = reader.read())
      ++frames;
    // Guards the comparison: a reader that stops early would look fast. The number must follow the
    // frame count in GifFile.
    if (frames != 20)
      state.SkipWithError("Qt read a different number of frames");
  }
}

void BM_DecodeApng(benchmark::State& state)
{
  const std::string& file = Pngs().apng;
  for (auto _ : state) {
    std::istringstream in(file);
    TQuillonRawAnimation raw;
    benchmark::DoNotOptimize(DecodeApng(&in, raw));
  }
}

// One iteration decodes all 16 stills, the same number of pictures as one pass over the APNG.
void BM_QtDecodesStillPngs(benchmark::State& state)
{
  const std::vector<QByteArray>& stills = Pngs().stills;
  for (auto _ : state)
    for (const QByteArray& png : stills) {
      QImage img = QImage::fromData(png, "PNG");
      benchmark::DoNotOptimize(img.constBits());
    }
}

void BM_DecodeAnimatedWebP(benchmark::State& state)
{
  const std::string& file = WebPFile();
  for (auto _ : state) {
    std::istringstream in(file);
    TQuillonRawAnimation raw;
    benchmark::DoNotOptimize(DecodeAnimatedWebP(&in, raw));
  }
}

void BM_LibwebpAnimDecoder(benchmark::State& state)
{
  const std::string& file = WebPFile();
  for (auto _ : state) {
    WebPAnimDecoderOptions opt;
    WebPAnimDecoderOptionsInit(&opt);
    opt.color_mode = MODE_BGRA;
    // Only a view of the string's bytes, which must stay alive until the decoder is deleted.
    const WebPData data{reinterpret_cast<const uint8_t*>(file.data()), file.size()};
    WebPAnimDecoder* dec = WebPAnimDecoderNew(&data, &opt);
    uint8_t* buf = nullptr;
    int ts = 0;
    // Each call composes the next full canvas into memory the decoder owns, so buf is not freed
    // here.
    while (WebPAnimDecoderHasMoreFrames(dec))
      WebPAnimDecoderGetNext(dec, &buf, &ts);
    WebPAnimDecoderDelete(dec);
  }
}

BENCHMARK(BM_DecodeGif)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_QtReadsGifFrames)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeApng)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_QtDecodesStillPngs)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeAnimatedWebP)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LibwebpAnimDecoder)->Unit(benchmark::kMillisecond);

}  // namespace
