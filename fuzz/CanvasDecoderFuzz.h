// Picture files come from any page: a decoder must stop cleanly on every input, its format probe
// must leave the stream where it found it, and whatever it returns must be whole frames of the
// canvas size.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>

#include "Quillon.AnimatedImage.h"

template <typename Probe, typename Decode>
int FuzzAnimationDecoder(const uint8_t* data, size_t size, Probe probe, Decode decode)
{
  std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
  probe(in);
  if (in.tellg() != 0)
    std::abort();
  TQuillonRawAnimation raw;
  const bool ok = decode(&in, raw);
  if (ok != !raw.Frames.empty())
    std::abort();
  for (const TQuillonRawAnimFrame& f : raw.Frames)
    if (f.Pixels.size() != static_cast<size_t>(raw.Width) * static_cast<size_t>(raw.Height) * 4)
      std::abort();
  return 0;
}
