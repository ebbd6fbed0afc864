// Picture files come from any page: the decoder must stop cleanly on every input, and whatever it
// returns must be whole frames of the canvas size.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>

#include "Quillon.WebPDecode.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
  IsAnimatedWebPStream(in);
  if (in.tellg() != 0)
    std::abort();
  TQuillonRawAnimation raw;
  const bool ok = DecodeAnimatedWebP(&in, raw);
  if (ok != !raw.Frames.empty())
    std::abort();
  for (const TQuillonRawAnimFrame& f : raw.Frames)
    if (f.Pixels.size() != static_cast<size_t>(raw.Width) * static_cast<size_t>(raw.Height) * 4)
      std::abort();
  return 0;
}
