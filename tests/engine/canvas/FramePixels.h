// The pixels of decoded animation frames, premultiplied BGRA as the decoders store them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "Quillon.AnimFrames.h"

// One pixel of a frame as {B, G, R, A}.
inline std::vector<int> FramePx(const TQuillonRawAnimation& raw, size_t frame, int x, int y)
{
  const uint8_t* p = raw.Frames[frame].Pixels.data() + (static_cast<size_t>(y) * raw.Width + x) * 4;
  return {p[0], p[1], p[2], p[3]};
}

inline const std::vector<int> BgraRed{0, 0, 255, 255}, BgraGreen{0, 255, 0, 255}, BgraBlue{255, 0, 0, 255},
    BgraClear{0, 0, 0, 0}, BgraBlack{0, 0, 0, 255};
