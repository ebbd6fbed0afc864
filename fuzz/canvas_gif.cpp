// The GIF decoder on arbitrary bytes.
#include "CanvasDecoderFuzz.h"
#include "Quillon.GifDecode.h"

// Input under ten bytes counts as a canvas of 0, so decoding it to a non-empty picture aborts.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  return FuzzAnimationDecoder(data, size, GifCanvasPixels(data, size), [](std::istream& in) { IsGifStream(in); },
                              [](std::istream* in, TQuillonRawAnimation& raw) { return DecodeGif(in, raw); });
}
