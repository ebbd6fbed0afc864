/*
 * Decodes an animated PNG into premultiplied full-canvas frames and a loop count. DecodeApng walks
 * the chunks, fills one context from the header, palette and transparency chunks, and collects a
 * frame's compressed data until the next frame control or the end chunk shows it is complete.
 * ComposeApngFrame then inflates, unfilters and converts that data, puts it on the canvas, takes a
 * snapshot and applies the disposal. The canvas carries over from frame to frame, so frames must
 * be composed in file order. IsApngStream is a separate probe that puts the stream position back.
 */
#include "Quillon.ApngDecode.h"

#include <zlib.h>

#include <array>
#include <cstdlib>
#include <cstring>

namespace {

const uint8_t PngSignature[8] = {137, 80, 78, 71, 13, 10, 26, 10};

struct TQuillonApngFrameControl {
  int32_t Width = 0, Height = 0, XOffset = 0, YOffset = 0;
  int32_t DelayMs = 0;
  uint8_t DisposeOp = 0, BlendOp = 0;
};

struct TQuillonApngContext {
  int32_t Width = 0, Height = 0;
  uint8_t BitDepth = 0, ColorType = 0, Interlace = 0;
  bool HasPalette = false;
  // Up to 256 entries of four bytes: red, green, blue, alpha.
  std::array<uint8_t, 1024> Palette{};
  int32_t PaletteCount = 0;
  bool HasTrnsGrey = false;
  // The transparent grey at the file's own bit depth, so it is compared with samples before they
  // are scaled to 8 bits.
  uint16_t TrnsGrey = 0;
  bool HasTrnsRgb = false;
  uint16_t TrnsRed = 0, TrnsGreen = 0, TrnsBlue = 0;
  // Set when a frame control comes before the first IDAT: the default image is then the first
  // frame; otherwise its data is skipped.
  bool DefaultIsFrame = false;
  // Set when AppendRawFrame refuses a frame; decoding then ends but keeps the frames it has.
  bool FrameLimitHit = false;
  // SavedCanvas holds the canvas as it was before a frame whose disposal is 2.
  std::vector<uint8_t> Canvas, SavedCanvas;
  // Reused from frame to frame.
  std::vector<uint8_t> FramePixels, Inflated, Unpacked;
};

uint32_t Be32(const uint8_t* p)
{
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}
uint16_t Be16(const uint8_t* p) { return static_cast<uint16_t>((p[0] << 8) | p[1]); }

bool ReadPngU32(std::istream& s, uint32_t& v)
{
  uint8_t b[4];
  if (!ReadAnimationBytes(s, b, 4))
    return false;
  v = Be32(b);
  return true;
}

bool ParseIhdr(TQuillonApngContext& c, const std::vector<uint8_t>& d)
{
  if (d.size() < 13)
    return false;
  // A size of 2^31 or more turns negative in the cast and is refused by the test below.
  c.Width = static_cast<int32_t>(Be32(d.data()));
  c.Height = static_cast<int32_t>(Be32(d.data() + 4));
  c.BitDepth = d[8];
  c.ColorType = d[9];
  c.Interlace = d[12];
  // Interlaced images are refused because the unfiltering expects a single pass of full-width
  // rows.
  if (c.Width <= 0 || c.Height <= 0 || c.Interlace != 0)
    return false;
  const uint8_t b = c.BitDepth;
  // The bit depths the PNG standard allows for each colour type; the unpacking and row-size
  // arithmetic rely on them.
  switch (c.ColorType) {
  case 0: return b == 1 || b == 2 || b == 4 || b == 8 || b == 16;
  case 2:
  case 4:
  case 6: return b == 8 || b == 16;
  case 3: return b == 1 || b == 2 || b == 4 || b == 8;
  default: return false;
  }
}

void ParsePlte(TQuillonApngContext& c, const std::vector<uint8_t>& d)
{
  // An incomplete last entry is dropped, and the cap of 256 keeps the writes inside Palette.
  const size_t count = std::min<size_t>(d.size() / 3, 256);
  for (size_t i = 0; i < count; ++i) {
    c.Palette[i * 4] = d[i * 3];
    c.Palette[i * 4 + 1] = d[i * 3 + 1];
    c.Palette[i * 4 + 2] = d[i * 3 + 2];
    // Opaque until a tRNS chunk gives the entry an alpha.
    c.Palette[i * 4 + 3] = 255;
  }
  c.PaletteCount = static_cast<int32_t>(count);
  c.HasPalette = true;
}

void ParseTrns(TQuillonApngContext& c, const std::vector<uint8_t>& d)
{
  if (c.ColorType == 0 && d.size() >= 2) {
    c.HasTrnsGrey = true;
    c.TrnsGrey = Be16(d.data());
  } else if (c.ColorType == 2 && d.size() >= 6) {
    c.HasTrnsRgb = true;
    c.TrnsRed = Be16(d.data());
    c.TrnsGreen = Be16(d.data() + 2);
    c.TrnsBlue = Be16(d.data() + 4);
  } else if (c.ColorType == 3) {
    // Palette entries beyond the end of the chunk stay opaque. The palette has to come first:
    // until it does, PaletteCount is 0 and nothing is set.
    const size_t n = std::min<size_t>(static_cast<size_t>(c.PaletteCount), d.size());
    for (size_t i = 0; i < n; ++i)
      c.Palette[i * 4 + 3] = d[i];
  }
}

bool ParseFctl(const std::vector<uint8_t>& d, TQuillonApngFrameControl& f)
{
  if (d.size() < 26)
    return false;
  const uint32_t w = Be32(d.data() + 4), h = Be32(d.data() + 8), x = Be32(d.data() + 12), y = Be32(d.data() + 16);
  // Values beyond the signed range can never fit a canvas; they fail the frame.
  if (w > 0x7FFFFFFF || h > 0x7FFFFFFF || x > 0x7FFFFFFF || y > 0x7FFFFFFF)
    return false;
  f.Width = static_cast<int32_t>(w);
  f.Height = static_cast<int32_t>(h);
  f.XOffset = static_cast<int32_t>(x);
  f.YOffset = static_cast<int32_t>(y);
  const int32_t num = Be16(d.data() + 20);
  int32_t den = Be16(d.data() + 22);
  // APNG defines a zero denominator as hundredths of a second, so a numerator of 5 gives 50 ms.
  if (den == 0)
    den = 100;
  // Whole milliseconds, cut down: 1/30 s gives 33. The largest product, 65535 · 1000, fits 32
  // bits.
  f.DelayMs = num * 1000 / den;
  f.DisposeOp = d[24];
  f.BlendOp = d[25];
  return f.Width > 0 && f.Height > 0;
}

// Picks the neighbour closest to a + b - c. For a = 10, b = 20, c = 12 the estimate is 18, the
// distances are 8, 2 and 6, and b wins. Ties must go to a, then b, as in the PNG standard, or the
// pixels differ from what the encoder predicted.
uint8_t PaethPredictor(int a, int b, int c)
{
  const int p = a + b - c;
  const int pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
  if (pa <= pb && pa <= pc)
    return static_cast<uint8_t>(a);
  if (pb <= pc)
    return static_cast<uint8_t>(b);
  return static_cast<uint8_t>(c);
}

// Unfilters in place. Each row stays where it is, after its filter type byte: row y's samples
// start at y × (row bytes + 1) + 1.
bool UnfilterScanlines(std::vector<uint8_t>& data, size_t height, size_t rowBytes, size_t unit)
{
  // The row pointers below are not checked again; this exact size is what keeps them inside the
  // buffer.
  if (data.size() != (rowBytes + 1) * height)
    return false;
  // Null on the first row, where the row above counts as zeroes.
  const uint8_t* prev = nullptr;
  for (size_t y = 0; y < height; ++y) {
    uint8_t* row = data.data() + y * (rowBytes + 1) + 1;
    const uint8_t type = row[-1];
    switch (type) {
    case 0: break;
    case 1:
      // Starts one unit in: the first pixel has no left neighbour, so its bytes are already final.
      for (size_t i = unit; i < rowBytes; ++i)
        row[i] = static_cast<uint8_t>(row[i] + row[i - unit]);
      break;
    case 2:
      if (prev != nullptr)
        for (size_t i = 0; i < rowBytes; ++i)
          row[i] = static_cast<uint8_t>(row[i] + prev[i]);
      break;
    case 3:
      for (size_t i = 0; i < rowBytes; ++i) {
        const int a = i >= unit ? row[i - unit] : 0, b = prev ? prev[i] : 0;
        // The sum is taken as int, so 200 and 100 average to 150 without wrapping at 256; only the
        // final result wraps, as the filter requires.
        row[i] = static_cast<uint8_t>(row[i] + (a + b) / 2);
      }
      break;
    case 4:
      for (size_t i = 0; i < rowBytes; ++i) {
        const int a = i >= unit ? row[i - unit] : 0, b = prev ? prev[i] : 0;
        const int c = (prev && i >= unit) ? prev[i - unit] : 0;
        row[i] = static_cast<uint8_t>(row[i] + PaethPredictor(a, b, c));
      }
      break;
    default: return false;
    }
    // The next row predicts from the unfiltered bytes, which is why rows are handled from top to
    // bottom.
    prev = row;
  }
  return true;
}

// One byte per sample from rows of packed samples (rows of (width × depth + 7) div 8 bytes,
// stride apart), most significant bits first.
void UnpackSamples(const uint8_t* data, size_t stride, size_t height, size_t width, int depth,
                   std::vector<uint8_t>& out)
{
  const int perByte = 8 / depth;
  const int mask = (1 << depth) - 1;
  out.resize(width * height);
  for (size_t y = 0; y < height; ++y) {
    const uint8_t* row = data + y * stride;
    for (size_t x = 0; x < width; ++x) {
      // For depth 2 and x = 5, the sample is the second in byte 1: shift 8 - 2 · 2 = 4, then
      // masked with 3.
      const int shift = 8 - depth * (1 + static_cast<int>(x % static_cast<size_t>(perByte)));
      out[y * width + x] = static_cast<uint8_t>((row[x / static_cast<size_t>(perByte)] >> shift) & mask);
    }
  }
}

// Straight-alpha BGRA from rows of samples (inStride apart) into rows outStride apart.
bool ConvertSamplesToBgra(const TQuillonApngContext& c, const uint8_t* samples, size_t inStride, size_t width,
                          size_t height, uint8_t* out, size_t outStride)
{
  const int depth = c.BitDepth;
  // UnpackSamples has already widened depths below 8 to a byte each, so only 16-bit samples take
  // two.
  const size_t bps = depth == 16 ? 2 : 1;  // bytes per sample after unpacking
  if (c.ColorType == 3 && !c.HasPalette)
    return false;
  for (size_t y = 0; y < height; ++y) {
    const uint8_t* s = samples + y * inStride;
    uint8_t* o = out + y * outStride;
    // The common 8-bit colour forms without a per-pixel switch.
    if (depth == 8 && c.ColorType == 6) {
      for (size_t p = 0; p < width; ++p) {
        o[p * 4] = s[p * 4 + 2];
        o[p * 4 + 1] = s[p * 4 + 1];
        o[p * 4 + 2] = s[p * 4];
        o[p * 4 + 3] = s[p * 4 + 3];
      }
      continue;
    }
    // With a transparent colour set, each pixel must be compared, so such images take the general
    // loop below.
    if (depth == 8 && c.ColorType == 2 && !c.HasTrnsRgb) {
      for (size_t p = 0; p < width; ++p) {
        o[p * 4] = s[p * 3 + 2];
        o[p * 4 + 1] = s[p * 3 + 1];
        o[p * 4 + 2] = s[p * 3];
        o[p * 4 + 3] = 255;
      }
      continue;
    }
    auto sample = [&](size_t i) -> uint32_t { return bps == 2 ? Be16(&s[i * 2]) : s[i]; };
    for (size_t p = 0; p < width; ++p, o += 4) {
      switch (c.ColorType) {
      case 0: {
        const uint32_t v = sample(p);
        uint8_t g;
        // Stretches the range to 0..255: at depth 2, the value 2 becomes 2 · 255 / 3 = 170.
        if (depth < 8)
          g = static_cast<uint8_t>(v * 255 / ((1u << depth) - 1));
        else
          g = static_cast<uint8_t>(depth == 16 ? v >> 8 : v);
        o[0] = o[1] = o[2] = g;
        o[3] = (c.HasTrnsGrey && v == c.TrnsGrey) ? 0 : 255;
        break;
      }
      case 2: {
        const uint32_t r = sample(p * 3), g = sample(p * 3 + 1), b = sample(p * 3 + 2);
        const int sh = depth == 16 ? 8 : 0;
        o[0] = static_cast<uint8_t>(b >> sh);
        o[1] = static_cast<uint8_t>(g >> sh);
        o[2] = static_cast<uint8_t>(r >> sh);
        // Compared at full depth, before the shift, so 16-bit colours that differ only in their
        // low bytes stay distinct.
        o[3] = (c.HasTrnsRgb && r == c.TrnsRed && g == c.TrnsGreen && b == c.TrnsBlue) ? 0 : 255;
        break;
      }
      case 3: {
        const uint32_t i = s[p];
        // An index past the palette gives a transparent black pixel instead of failing the frame.
        if (i >= static_cast<uint32_t>(c.PaletteCount)) {
          std::memset(o, 0, 4);
        } else {
          const uint8_t* e = &c.Palette[i * 4];
          o[0] = e[2];
          o[1] = e[1];
          o[2] = e[0];
          o[3] = e[3];
        }
        break;
      }
      case 4: {
        const int sh = depth == 16 ? 8 : 0;
        o[0] = o[1] = o[2] = static_cast<uint8_t>(sample(p * 2) >> sh);
        o[3] = static_cast<uint8_t>(sample(p * 2 + 1) >> sh);
        break;
      }
      case 6: {
        const int sh = depth == 16 ? 8 : 0;
        o[0] = static_cast<uint8_t>(sample(p * 4 + 2) >> sh);
        o[1] = static_cast<uint8_t>(sample(p * 4 + 1) >> sh);
        o[2] = static_cast<uint8_t>(sample(p * 4) >> sh);
        o[3] = static_cast<uint8_t>(sample(p * 4 + 3) >> sh);
        break;
      }
      default: return false;
      }
    }
  }
  return true;
}

// Inflates and unfilters one frame's image data, then writes it as straight-alpha BGRA rows of
// outStride bytes at out: where the caller points, which may be a place in the canvas.
bool DecodePngImageData(TQuillonApngContext& c, const std::vector<uint8_t>& compressed, int32_t width,
                        int32_t height, uint8_t* out, size_t outStride)
{
  size_t channels;
  switch (c.ColorType) {
  case 0:
  case 3: channels = 1; break;
  case 2: channels = 3; break;
  case 4: channels = 2; break;
  case 6: channels = 4; break;
  default: return false;
  }
  const size_t depth = c.BitDepth;
  // Filters look back one whole pixel in bytes, at least 1: 6 for 16-bit RGB, 1 for 1-bit grey.
  const size_t unit = std::max<size_t>(1, (depth * channels + 7) / 8);
  const size_t w = static_cast<size_t>(width), h = static_cast<size_t>(height);
  // Rows are padded to whole bytes: 10 pixels of 1 bit take 2. The extra 1 in the next line is the
  // row's filter type byte.
  const size_t rowBytes = (w * channels * depth + 7) / 8;
  const uint64_t expected = static_cast<uint64_t>(rowBytes + 1) * h;
  // InflateBytes takes the size as a signed 32-bit number.
  if (expected > 0x7FFFFFFF)
    return false;
  std::vector<uint8_t>& data = c.Inflated;
  // The expected size is at least 2 here, so this uses the fixed-size mode: too little data fails,
  // and output beyond the expected size is not kept.
  if (!InflateBytes(compressed, data, static_cast<int32_t>(expected)))
    return false;
  if (!UnfilterScanlines(data, h, rowBytes, unit))
    return false;
  if (depth < 8) {
    // Starts past the first filter byte; the unpacked rows lie close together, so their stride is
    // the width alone.
    UnpackSamples(data.data() + 1, rowBytes + 1, h, w, static_cast<int>(depth), c.Unpacked);
    return ConvertSamplesToBgra(c, c.Unpacked.data(), w, w, h, out, outStride);
  }
  return ConvertSamplesToBgra(c, data.data() + 1, rowBytes + 1, w, h, out, outStride);
}

bool ComposeApngFrame(TQuillonApngContext& c, const std::vector<uint8_t>& data, const TQuillonApngFrameControl& f,
                      bool isFirst, TQuillonRawAnimFrameArray& frames)
{
  // The sums are 64-bit because offset and size may each reach 2147483647. The direct write into
  // the canvas below depends on the frame lying wholly inside it.
  if (f.XOffset < 0 || f.YOffset < 0 || int64_t{f.XOffset} + f.Width > c.Width ||
      int64_t{f.YOffset} + f.Height > c.Height || data.empty())
    return false;
  uint8_t dispose = f.DisposeOp;
  // Before the first frame there is no earlier picture to go back to, so its rectangle is cleared
  // instead, as APNG prescribes.
  if (dispose == 2 && isFirst)
    dispose = 1;
  const bool over = f.BlendOp == 1;
  // Blending needs the old canvas pixels and the new ones together, so the frame is decoded into
  // its own buffer first.
  if (over) {
    std::vector<uint8_t>& pixels = c.FramePixels;
    pixels.resize(static_cast<size_t>(f.Width) * static_cast<size_t>(f.Height) * 4);
    if (!DecodePngImageData(c, data, f.Width, f.Height, pixels.data(), static_cast<size_t>(f.Width) * 4))
      return false;
    if (dispose == 2)
      CopyCanvasBytes(c.Canvas, c.SavedCanvas);
    BlendFrameOnto(c.Canvas, c.Width, pixels, f.XOffset, f.YOffset, f.Width, f.Height, true);
  } else {
    // Replacing pixels: the frame is written straight into its place in the canvas. A frame that
    // fails ends the whole decode, so a half-written canvas is never shown.
    if (dispose == 2)
      CopyCanvasBytes(c.Canvas, c.SavedCanvas);
    const size_t stride = static_cast<size_t>(c.Width) * 4;
    uint8_t* at = c.Canvas.data() + static_cast<size_t>(f.YOffset) * stride + static_cast<size_t>(f.XOffset) * 4;
    if (!DecodePngImageData(c, data, f.Width, f.Height, at, stride))
      return false;
  }
  // The snapshot comes before the disposal, which only prepares the canvas for the next frame.
  if (!AppendRawFrame(c.Canvas, f.DelayMs, frames)) {
    // Reported as success: the caller sees the flag, stops and keeps the earlier frames.
    c.FrameLimitHit = true;
    return true;
  }
  // Disposal 1 clears only this frame's rectangle, 2 brings back the whole saved canvas, and other
  // values leave the picture as it is.
  if (dispose == 1)
    ClearCanvasRect(c.Canvas, c.Width, c.Height, f.XOffset, f.YOffset, f.Width, f.Height);
  else if (dispose == 2)
    RestoreCanvasBytes(c.Canvas, c.SavedCanvas);
  return true;
}

// Measures by seeking to the end and back. A stream that cannot tell its position gives -1, which
// makes DecodeApng stop at its first chunk.
int64_t Remaining(std::istream& s)
{
  const std::istream::pos_type at = s.tellg();
  if (at < 0)
    return -1;
  s.seekg(0, std::ios::end);
  const std::istream::pos_type end = s.tellg();
  s.seekg(at);
  return static_cast<int64_t>(end - at);
}

}  // namespace

// Inflates a zlib stream in one of two ways. An expectedSize of 1 or more asks for exactly that
// many bytes; otherwise the output grows until the stream ends or the limit is reached. On failure
// the output is left empty, so callers do not get partial data.
bool InflateBytes(const std::vector<uint8_t>& compressed, std::vector<uint8_t>& output, int32_t expectedSize)
{
  if (compressed.empty()) {
    output.clear();
    return false;
  }
  z_stream z{};
  if (inflateInit(&z) != Z_OK) {
    output.clear();
    return false;
  }
  z.next_in = const_cast<Bytef*>(compressed.data());
  z.avail_in = static_cast<uInt>(compressed.size());
  bool ok = false;
  if (expectedSize >= 1) {
    // Every byte is written or the result is false, so a buffer kept from an earlier call is not
    // cleared first.
    output.resize(static_cast<size_t>(expectedSize));
    z.next_out = output.data();
    z.avail_out = static_cast<uInt>(output.size());
    int rc = Z_OK;
    // One call may stop before the buffer is full, so it repeats until the buffer fills, the
    // stream ends or zlib reports that it cannot go on.
    while (z.avail_out > 0 && rc == Z_OK)
      rc = inflate(&z, Z_SYNC_FLUSH);
    // A full buffer decides the result, even if the stream has not reached its end marker.
    ok = z.avail_out == 0 && (rc == Z_OK || rc == Z_STREAM_END || rc == Z_BUF_ERROR);
  } else {
    output.clear();
    const size_t limit = 268435456;
    size_t chunk = 65536;
    int rc = Z_OK;
    for (;;) {
      const size_t held = output.size();
      // Checked before growing. The size doubles each round, so a buffer of 134217728 bytes that
      // needs more room would reach the limit and fails.
      if (held + chunk >= limit)
        break;
      output.resize(held + chunk);
      z.next_out = output.data() + held;
      z.avail_out = static_cast<uInt>(chunk);
      rc = inflate(&z, Z_NO_FLUSH);
      // Cuts off the part zlib did not write, so the size is again the number of real bytes.
      output.resize(output.size() - z.avail_out);
      if (rc == Z_STREAM_END) {
        ok = !output.empty();
        break;
      }
      // A buffer error with input left and no room left only means that more space is needed; the
      // next round provides it.
      if (rc != Z_OK && !(rc == Z_BUF_ERROR && z.avail_in > 0 && z.avail_out == 0))
        break;
      if (z.avail_in == 0 && z.avail_out > 0)
        break;  // the data ended before the stream did
      // As much again as is held: 65536, then 131072, then 262144 bytes in total.
      chunk = output.size();
    }
  }
  inflateEnd(&z);
  if (!ok)
    output.clear();
  return ok;
}

bool IsApngStream(std::istream& stream)
{
  const std::istream::pos_type at = stream.tellg();
  bool result = false;
  uint8_t sig[8];
  if (ReadAnimationBytes(stream, sig, 8) && std::memcmp(sig, PngSignature, 8) == 0) {
    // Looks at no more than 32 chunks. The acTL chunk must come before the image data, so the
    // first IDAT settles the answer as no.
    for (int i = 0; i < 32; ++i) {
      uint32_t length = 0;
      char type[4];
      if (!ReadPngU32(stream, length) || !ReadAnimationBytes(stream, type, 4))
        break;
      if (std::memcmp(type, "acTL", 4) == 0) {
        result = true;
        break;
      }
      if (std::memcmp(type, "IDAT", 4) == 0 || std::memcmp(type, "IEND", 4) == 0)
        break;
      // Skips the chunk's data and its four checksum bytes.
      stream.seekg(static_cast<std::streamoff>(length) + 4, std::ios::cur);
      if (!stream)
        break;
    }
  }
  // A read past the end leaves the stream in a failed state, in which seekg would do nothing, so
  // the state is cleared first.
  stream.clear();
  stream.seekg(at);
  return result;
}

bool DecodeApng(std::istream* stream, TQuillonRawAnimation& raw)
{
  // Cleared at the start, so a failed decode leaves an empty animation.
  raw.Clear();
  if (stream == nullptr)
    return false;
  const std::istream::pos_type start = stream->tellg();
  uint8_t sig[8];
  // Only a wrong signature puts the stream back where it was; later failures leave it where
  // reading stopped.
  if (!ReadAnimationBytes(*stream, sig, 8) || std::memcmp(sig, PngSignature, 8) != 0) {
    stream->clear();
    stream->seekg(start);
    return false;
  }
  TQuillonApngContext c;
  TQuillonRawAnimFrameArray frames;
  bool haveIhdr = false, acTL = false, idatSeen = false, pending = false, first = true;
  uint32_t numFrames = 0, numPlays = 0;
  TQuillonApngFrameControl control;
  std::vector<uint8_t> collected, data;
  for (;;) {
    uint32_t length = 0;
    char type[4];
    if (!ReadPngU32(*stream, length) || !ReadAnimationBytes(*stream, type, 4))
      break;
    // Tested before the resize, so a false length cannot ask for up to 4 GiB. A chunk cut short
    // ends the loop, keeping the frames already composed and dropping the pending one.
    if (static_cast<int64_t>(length) > Remaining(*stream))
      break;
    data.resize(length);
    if (length > 0 && !ReadAnimationBytes(*stream, data.data(), length))
      break;
    auto is = [&](const char* t) { return std::memcmp(type, t, 4) == 0; };
    bool stop = false;
    if (is("IHDR")) {
      // A second header would change the canvas under the frames already taken.
      if (haveIhdr || !ParseIhdr(c, data) || !AllocAnimationCanvas(c.Canvas, c.Width, c.Height))
        return false;
      haveIhdr = true;
    } else if (is("PLTE")) {
      ParsePlte(c, data);
    } else if (is("tRNS")) {
      ParseTrns(c, data);
    } else if (is("acTL")) {
      if (data.size() < 8)
        return false;
      numFrames = Be32(data.data());
      numPlays = Be32(data.data() + 4);
      acTL = true;
    } else if (is("fcTL")) {
      // A new control means the data of the frame before it is complete, so that frame is composed
      // now, with its own control, before ParseFctl overwrites it.
      if (pending) {
        if (!haveIhdr || !ComposeApngFrame(c, collected, control, first, frames))
          return false;
        if (c.FrameLimitHit)
          break;
        pending = false;
        first = false;
        collected.clear();
      }
      if (!ParseFctl(data, control))
        return false;
      pending = true;
      if (!idatSeen)
        c.DefaultIsFrame = true;
    } else if (is("IDAT")) {
      idatSeen = true;
      // One compressed stream may be split over several IDAT chunks, so their data is joined in
      // file order.
      if (pending && c.DefaultIsFrame)
        collected.insert(collected.end(), data.begin(), data.end());
    } else if (is("fdAT")) {
      // The first four bytes are the chunk's sequence number, not image data.
      if (pending && data.size() > 4)
        collected.insert(collected.end(), data.begin() + 4, data.end());
    } else if (is("IEND")) {
      // No further control follows the last frame, so the end chunk completes it.
      if (pending && (!haveIhdr || !ComposeApngFrame(c, collected, control, first, frames)))
        return false;
      stop = true;
    }
    if (stop)
      break;
    // Read only to bring the stream to the next chunk.
    char crc[4];
    if (!ReadAnimationBytes(*stream, crc, 4))
      break;
  }
  // Without an acTL chunk the file is a still picture, even if frames were collected.
  if (!acTL || frames.empty())
    return false;
  // The announced count can only shorten the animation: 3 announced and 5 decoded keeps 3, while 0
  // or a larger number keeps them all.
  if (numFrames != 0 && numFrames < frames.size())
    frames.resize(numFrames);
  raw.Width = c.Width;
  raw.Height = c.Height;
  // 0 passes through as play forever; larger counts are capped to stay positive in the signed
  // field.
  raw.LoopCount = static_cast<int32_t>(std::min<uint32_t>(numPlays, 0x7FFFFFFF));
  raw.Frames = std::move(frames);
  return true;
}
