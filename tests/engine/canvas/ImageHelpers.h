// Pixels of reference pictures for the image decoder tests: PNG files read as straight RGBA and
// premultiplied the way the decoders store frames.
#pragma once

#include <QImage>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "TestSupport.h"

namespace wltest {

inline void PremultiplyBgra(std::vector<uint8_t>& px)
{
  for (size_t i = 0; i + 3 < px.size(); i += 4) {
    const uint32_t a = px[i + 3];
    for (int c = 0; c < 3; ++c)
      px[i + c] = static_cast<uint8_t>((px[i + c] * a + 127) / 255);
  }
}

// A picture file as premultiplied BGRA; empty when it cannot be read.
inline std::vector<uint8_t> ReferenceBgra(const std::string& path, int& width, int& height)
{
  QImage img(QString::fromStdString(path));
  width = img.width();
  height = img.height();
  if (img.isNull())
    return {};
  img = img.convertToFormat(QImage::Format_RGBA8888);
  std::vector<uint8_t> out(static_cast<size_t>(width) * height * 4);
  for (int y = 0; y < height; ++y) {
    const uint8_t* s = img.constScanLine(y);
    for (int x = 0; x < width; ++x) {
      uint8_t* d = out.data() + (static_cast<size_t>(y) * width + x) * 4;
      d[0] = s[x * 4 + 2];
      d[1] = s[x * 4 + 1];
      d[2] = s[x * 4];
      d[3] = s[x * 4 + 3];
    }
  }
  PremultiplyBgra(out);
  return out;
}

// Where two equal-sized buffers first differ, as text; empty when they are equal.
template <typename Bytes>
std::string FirstDifference(const Bytes& got, const std::vector<uint8_t>& want, int width)
{
  if (got.size() != want.size())
    return "size " + std::to_string(got.size()) + " != " + std::to_string(want.size());
  for (size_t i = 0; i < got.size(); ++i)
    if (got[i] != want[i]) {
      const size_t p = i / 4;
      std::ostringstream s;
      s << "pixel (" << p % width << ", " << p / width << ") channel " << i % 4 << ": " << int(got[i])
        << " != " << int(want[i]);
      return s.str();
    }
  return {};
}

// The decoded pixels of the suite's JSON (straight RGBA, 16-bit values for 16-bit files) as
// premultiplied BGRA.
inline std::vector<uint8_t> JsonPixels(const std::filesystem::path& path, bool sixteen)
{
  const std::string text = ReadFileText(path);
  std::vector<uint8_t> rgba;
  const char* p = text.c_str();
  while (*p != 0) {
    if (*p >= '0' && *p <= '9') {
      char* end = nullptr;
      const long v = std::strtol(p, &end, 10);
      rgba.push_back(static_cast<uint8_t>(sixteen ? v >> 8 : v));
      p = end;
    } else {
      ++p;
    }
  }
  for (size_t i = 0; i + 3 < rgba.size(); i += 4)
    std::swap(rgba[i], rgba[i + 2]);
  PremultiplyBgra(rgba);
  return rgba;
}

inline std::string BytesText(const std::vector<uint8_t>& v) { return std::string(v.begin(), v.end()); }

}  // namespace wltest
