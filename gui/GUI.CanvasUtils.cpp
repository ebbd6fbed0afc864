#include "GUI.CanvasUtils.h"

#include <cstring>

TQuillonWebColor WebColorFromColor(TColor color, uint8_t alpha)
{
  const TColor rgb = ColorToRGB(color) & 0xFFFFFF;
  return TQuillonWebColor::Create(uint8_t(rgb & 0xFF), uint8_t((rgb >> 8) & 0xFF), uint8_t((rgb >> 16) & 0xFF), alpha);
}

QImage BitmapToLclBitmap(const TQuillonBitmap& bitmap)
{
  if (!bitmap.Surface || bitmap.GetWidth() <= 0 || bitmap.GetHeight() <= 0)
    return QImage();
  const int32_t w = bitmap.GetWidth(), h = bitmap.GetHeight();
  QImage out(w, h, QImage::Format_ARGB32);
  if (out.isNull())
    return out;
  for (int32_t y = 0; y < h; ++y) {
    const auto* src = static_cast<const uint8_t*>(bitmap.ScanLine(y));
    auto* dst = out.scanLine(y);
    if (src == nullptr) {
      std::memset(dst, 0, size_t(w) * 4);
      continue;
    }
    // B, G, R, A in memory on both sides (ARGB32 is native-endian 0xAARRGGBB).
    for (int32_t x = 0; x < w; ++x) {
      const uint8_t* s = src + size_t(x) * 4;
      uint8_t* d = dst + size_t(x) * 4;
      const uint32_t a = s[3];
      if (a == 0 || a == 255) {
        std::memcpy(d, s, 4);
        continue;
      }
      for (int c = 0; c < 3; ++c) {
        const uint32_t v = (uint32_t(s[c]) * 255 + a / 2) / a;
        d[c] = uint8_t(v > 255 ? 255 : v);
      }
      d[3] = uint8_t(a);
    }
  }
  return out;
}
