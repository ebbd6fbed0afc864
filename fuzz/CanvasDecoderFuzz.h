// Picture files come from any page: a decoder must stop cleanly on every input, its format probe
// must leave the stream where it found it, and whatever it returns must be whole frames of the
// canvas size.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <sstream>
#include <string>

#include "Quillon.AnimatedImage.h"

// The canvas a picture file announces in its header, in pixels (width × height as the decoder
// reads them), or 0 when the header gives none; checked against the decoder on every input. Under the fuzzer, files that ask for a canvas of
// more than FuzzMaxCanvasPixels are skipped: they are legal, but filling thousands of frames of
// that size takes seconds each run and keeps the fuzzer from the bitstream parsers. The decoders'
// own limits stay as they are, and the committed corpora replay whole in the ordinary build.
constexpr int64_t FuzzMaxCanvasPixels = int64_t{4} << 20;

// GIF: the logical screen, two little-endian words after the six-byte signature.
inline int64_t GifCanvasPixels(const uint8_t* data, size_t size)
{
  if (size < 10)
    return 0;
  return int64_t{data[6] | (data[7] << 8)} * int64_t{data[8] | (data[9] << 8)};
}

// APNG: the first IHDR chunk after the signature, two big-endian 32-bit values.
inline int64_t ApngCanvasPixels(const uint8_t* data, size_t size)
{
  auto be32 = [&](size_t at) {
    return (uint32_t{data[at]} << 24) | (uint32_t{data[at + 1]} << 16) | (uint32_t{data[at + 2]} << 8) | data[at + 3];
  };
  for (size_t at = 8; at + 8 <= size;) {
    const uint64_t length = be32(at);
    if (std::memcmp(data + at + 4, "IHDR", 4) == 0)
      // Two 32-bit sizes multiply beyond int64_t: the product is taken unsigned and held at the
      // largest value, which no decoder accepts.
      return length >= 8 && at + 16 <= size
                 ? static_cast<int64_t>(std::min<uint64_t>(uint64_t{be32(at + 8)} * be32(at + 12),
                                                           std::numeric_limits<int64_t>::max()))
                 : 0;
    at += 12 + length;
  }
  return 0;
}

// Animated WebP: the first VP8X chunk, 24-bit little-endian width and height less one.
inline int64_t WebPCanvasPixels(const uint8_t* data, size_t size)
{
  auto le24 = [&](size_t at) { return uint32_t{data[at]} | (uint32_t{data[at + 1]} << 8) | (uint32_t{data[at + 2]} << 16); };
  for (size_t at = 12; at + 8 <= size;) {
    const uint64_t length = le24(at + 4) | (uint64_t{data[at + 7]} << 24);
    if (std::memcmp(data + at, "VP8X", 4) == 0 && length > 9)
      return at + 18 <= size ? int64_t{le24(at + 12) + 1} * int64_t{le24(at + 15) + 1} : 0;
    at += 8 + length + (length & 1);
  }
  return 0;
}

template <typename Probe, typename Decode>
int FuzzAnimationDecoder(const uint8_t* data, size_t size, int64_t canvasPixels, Probe probe, Decode decode)
{
#ifdef WARDLIGHT_FUZZING
  if (canvasPixels > FuzzMaxCanvasPixels)
    return 0;
#endif
  std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
  probe(in);
  if (in.tellg() != 0)
    std::abort();
  TQuillonRawAnimation raw;
  const bool ok = decode(&in, raw);
  if (ok != !raw.Frames.empty())
    std::abort();
  // The header reader above must see the canvas the decoder took.
  if (ok && canvasPixels != int64_t{raw.Width} * raw.Height)
    std::abort();
  for (const TQuillonRawAnimFrame& f : raw.Frames)
    if (f.Pixels.size() != static_cast<size_t>(raw.Width) * static_cast<size_t>(raw.Height) * 4)
      std::abort();
  return 0;
}
