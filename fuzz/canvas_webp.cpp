// The animated WebP decoder on arbitrary bytes.
#include "CanvasDecoderFuzz.h"
#include "Quillon.WebPDecode.h"

// With no VP8X chunk longer than nine bytes the canvas counts as 0, so decoding to a non-empty
// picture aborts.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  return FuzzAnimationDecoder(data, size, WebPCanvasPixels(data, size), [](std::istream& in) { IsAnimatedWebPStream(in); },
                              [](std::istream* in, TQuillonRawAnimation& raw) { return DecodeAnimatedWebP(in, raw); });
}
