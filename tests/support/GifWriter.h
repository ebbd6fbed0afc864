// A small GIF writer for hand-made test pictures: images are coded as plain LZW literals (a clear
// code often enough that the code size never grows), so any index stream can be written, and
// blocks can be left out or cut short to make broken files.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace wltest {

class GifWriter {
public:
  // The header and logical screen; a global table of the given RGB triplets (padded to a power
  // of two) when it is not empty.
  GifWriter(int width, int height, const std::vector<uint8_t>& globalRgb = {})
  {
    Str("GIF89a");
    Word(width);
    Word(height);
    const int bits = globalRgb.empty() ? 0 : TableBits(globalRgb.size() / 3);
    Byte(globalRgb.empty() ? 0 : 0x80 | (bits - 1));
    Byte(0);  // background colour index
    Byte(0);  // pixel aspect
    if (!globalRgb.empty())
      Table(globalRgb, bits);
  }

  void Loop(int count)
  {
    Byte(0x21);
    Byte(0xFF);
    Byte(11);
    Str("NETSCAPE2.0");
    Byte(3);
    Byte(1);
    Word(count);
    Byte(0);
  }

  // delay in hundredths of a second; transparent −1 for none.
  void Control(int disposal, int delay, int transparent = -1)
  {
    Byte(0x21);
    Byte(0xF9);
    Byte(4);
    Byte(((disposal & 7) << 2) | (transparent >= 0 ? 1 : 0));
    Word(delay);
    Byte(transparent >= 0 ? transparent : 0);
    Byte(0);
  }

  void Comment(const std::string& text)
  {
    Byte(0x21);
    Byte(0xFE);
    Byte(static_cast<int>(text.size()));
    Str(text);
    Byte(0);
  }

  // One image of indices (row by row, or in interlaced order when interlaced is set).
  // minCodeSize 2..8; endCode false leaves the end code out; cutBytes drops the last bytes of the
  // LZW data.
  void Image(int left, int top, int width, int height, const std::vector<uint8_t>& indices,
             const std::vector<uint8_t>& localRgb = {}, bool interlaced = false, int minCodeSize = 8,
             bool endCode = true, size_t cutBytes = 0)
  {
    Byte(0x2C);
    Word(left);
    Word(top);
    Word(width);
    Word(height);
    int packed = interlaced ? 0x40 : 0;
    int bits = 0;
    if (!localRgb.empty()) {
      bits = TableBits(localRgb.size() / 3);
      packed |= 0x80 | (bits - 1);
    }
    Byte(packed);
    if (!localRgb.empty())
      Table(localRgb, bits);
    Byte(minCodeSize);
    std::vector<uint8_t> data = Lzw(indices, minCodeSize, endCode);
    data.resize(data.size() > cutBytes ? data.size() - cutBytes : 0);
    for (size_t at = 0; at < data.size(); at += 255) {
      const size_t n = std::min<size_t>(255, data.size() - at);
      Byte(static_cast<int>(n));
      bytes_.insert(bytes_.end(), data.begin() + static_cast<std::ptrdiff_t>(at),
                    data.begin() + static_cast<std::ptrdiff_t>(at + n));
    }
    Byte(0);
  }

  void Trailer() { Byte(0x3B); }
  void Byte(int b) { bytes_.push_back(static_cast<uint8_t>(b)); }
  const std::vector<uint8_t>& Bytes() const { return bytes_; }
  std::string Text() const { return std::string(bytes_.begin(), bytes_.end()); }

private:
  static int TableBits(size_t entries)
  {
    int bits = 1;
    while ((size_t{1} << bits) < entries)
      ++bits;
    return bits;
  }
  void Table(const std::vector<uint8_t>& rgb, int bits)
  {
    std::vector<uint8_t> t(rgb);
    t.resize((size_t{1} << bits) * 3, 0);
    bytes_.insert(bytes_.end(), t.begin(), t.end());
  }
  void Word(int v)
  {
    Byte(v & 0xFF);
    Byte((v >> 8) & 0xFF);
  }
  void Str(const std::string& s) { bytes_.insert(bytes_.end(), s.begin(), s.end()); }

  static std::vector<uint8_t> Lzw(const std::vector<uint8_t>& indices, int minCodeSize, bool endCode)
  {
    std::vector<uint8_t> out;
    uint32_t acc = 0;
    int nbits = 0;
    const int size = minCodeSize + 1;
    auto put = [&](int code) {
      acc |= static_cast<uint32_t>(code) << nbits;
      nbits += size;
      while (nbits >= 8) {
        out.push_back(static_cast<uint8_t>(acc & 0xFF));
        acc >>= 8;
        nbits -= 8;
      }
    };
    const int clear = 1 << minCodeSize;
    // Each literal after the first adds a table entry; clear before the code size would grow.
    const int perRun = (1 << size) - clear - 2;
    int run = 0;
    put(clear);
    for (uint8_t i : indices) {
      if (run == perRun) {
        put(clear);
        run = 0;
      }
      put(i & (clear - 1));
      ++run;
    }
    if (endCode)
      put(clear + 1);
    if (nbits > 0)
      out.push_back(static_cast<uint8_t>(acc & 0xFF));
    return out;
  }

  std::vector<uint8_t> bytes_;
};

}  // namespace wltest
