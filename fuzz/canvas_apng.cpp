// The APNG decoder on arbitrary bytes.
#include "CanvasDecoderFuzz.h"
#include "Quillon.ApngDecode.h"

// The probe's answer is dropped: only the stream position it leaves behind is checked, and
// decoding runs either way.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  return FuzzAnimationDecoder(data, size, ApngCanvasPixels(data, size), [](std::istream& in) { IsApngStream(in); },
                              [](std::istream* in, TQuillonRawAnimation& raw) { return DecodeApng(in, raw); });
}
