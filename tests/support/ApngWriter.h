// A small PNG and APNG writer for hand-made test pictures: chunks with real CRCs, zlib-compressed
// image data from unfiltered rows, frame controls and frame data split at will.
#pragma once

#include <zlib.h>

#include <cstdint>
#include <string>
#include <vector>

namespace wltest {

// Builds a picture file in memory, one chunk per call and in call order, so the caller must keep
// the order the format asks for: Ihdr first, Actl and the first Fctl before the image data, Iend
// last. Nothing checks that order, nor that the sizes given match the data. Pixel data goes
// through Compress and then into Idat or Fdat; Bytes or Text gives the result at any point.
class ApngWriter {
public:
  ApngWriter() { bytes_ = {137, 80, 78, 71, 13, 10, 26, 10}; }

  // Most significant byte first, as PNG stores its numbers: 258 becomes 0, 0, 1, 2.
  static std::vector<uint8_t> U32(uint32_t v)
  {
    return {static_cast<uint8_t>(v >> 24), static_cast<uint8_t>(v >> 16), static_cast<uint8_t>(v >> 8),
            static_cast<uint8_t>(v)};
  }

  // The length field counts the data alone, while the CRC covers type and data, which is why those
  // two are joined in body first. The type must be four characters, since its length is written
  // nowhere.
  void Chunk(const std::string& type, const std::vector<uint8_t>& data)
  {
    Append(U32(static_cast<uint32_t>(data.size())));
    std::vector<uint8_t> body(type.begin(), type.end());
    body.insert(body.end(), data.begin(), data.end());
    Append(body);
    Append(U32(static_cast<uint32_t>(crc32(0, body.data(), static_cast<uInt>(body.size())))));
  }

  // The defaults describe 8-bit RGBA, so a row passed to Compress is then 4 * w bytes. The two
  // fixed zeros are the compression and filter methods, which brings the data to 13 bytes.
  void Ihdr(uint32_t w, uint32_t h, int depth = 8, int colorType = 6, int interlace = 0)
  {
    std::vector<uint8_t> d = U32(w);
    const auto hh = U32(h);
    d.insert(d.end(), hh.begin(), hh.end());
    d.insert(d.end(), {static_cast<uint8_t>(depth), static_cast<uint8_t>(colorType), 0, 0,
                       static_cast<uint8_t>(interlace)});
    Chunk("IHDR", d);
  }

  void Actl(uint32_t frames, uint32_t plays)
  {
    std::vector<uint8_t> d = U32(frames);
    const auto p = U32(plays);
    d.insert(d.end(), p.begin(), p.end());
    Chunk("acTL", d);
  }

  // Takes the next number from seq_, which it shares with Fdat: an APNG numbers its frame controls
  // and frame data in one run, in file order. The delay is a fraction of a second held in two
  // 16-bit fields, so a delayNum of 300 is written as 1, 44.
  void Fctl(uint32_t w, uint32_t h, uint32_t x, uint32_t y, int delayNum, int delayDen, int dispose, int blend)
  {
    std::vector<uint8_t> d = U32(seq_++);
    for (uint32_t v : {w, h, x, y}) {
      const auto b = U32(v);
      d.insert(d.end(), b.begin(), b.end());
    }
    d.insert(d.end(), {static_cast<uint8_t>(delayNum >> 8), static_cast<uint8_t>(delayNum),
                       static_cast<uint8_t>(delayDen >> 8), static_cast<uint8_t>(delayDen),
                       static_cast<uint8_t>(dispose), static_cast<uint8_t>(blend)});
    Chunk("fcTL", d);
  }

  // zlib data of rows that each get filter type 0 (rows of rowBytes bytes).
  static std::vector<uint8_t> Compress(const std::vector<uint8_t>& raw, size_t rowBytes)
  {
    std::vector<uint8_t> filtered;
    // Two rows of 3 bytes come out as 8 bytes, a zero before each row. A last row that is too
    // short is taken as it is, not filled up. rowBytes is the loop's step and must be above 0.
    for (size_t at = 0; at < raw.size(); at += rowBytes) {
      filtered.push_back(0);
      filtered.insert(filtered.end(), raw.begin() + static_cast<std::ptrdiff_t>(at),
                      raw.begin() + static_cast<std::ptrdiff_t>(std::min(raw.size(), at + rowBytes)));
    }
    return Deflate(filtered);
  }

  static std::vector<uint8_t> Deflate(const std::vector<uint8_t>& data)
  {
    // compress2 reads size as the room in the buffer and sets it to the bytes written, so out
    // starts at zlib's upper bound and is cut down afterwards.
    uLongf size = compressBound(static_cast<uLong>(data.size()));
    std::vector<uint8_t> out(size);
    compress2(out.data(), &size, data.data(), static_cast<uLong>(data.size()), 9);
    out.resize(size);
    return out;
  }

  // Image data as IDAT chunks (pieces of at most split bytes).
  void Idat(const std::vector<uint8_t>& z, size_t split = 1 << 20)
  {
    // With 25 bytes and a split of 10 the chunks hold 10, 10 and 5 bytes. Empty data writes no
    // chunk at all, and split must be above 0 for the loop to advance.
    for (size_t at = 0; at < z.size(); at += split)
      Chunk("IDAT", Slice(z, at, split));
  }

  // Each piece carries its own sequence number in front, so a chunk is 4 bytes longer than its
  // piece: 25 bytes split at 10 give chunks of 14, 14 and 9 bytes.
  void Fdat(const std::vector<uint8_t>& z, size_t split = 1 << 20)
  {
    for (size_t at = 0; at < z.size(); at += split) {
      std::vector<uint8_t> d = U32(seq_++);
      const auto piece = Slice(z, at, split);
      d.insert(d.end(), piece.begin(), piece.end());
      Chunk("fdAT", d);
    }
  }

  void Iend() { Chunk("IEND", {}); }
  void Append(const std::vector<uint8_t>& b) { bytes_.insert(bytes_.end(), b.begin(), b.end()); }
  const std::vector<uint8_t>& Bytes() const { return bytes_; }
  std::string Text() const { return std::string(bytes_.begin(), bytes_.end()); }

  // Inserts an animation control and a full-size frame control before the first IDAT of a
  // PNG file, making it a one-frame APNG; other bytes are kept as they are.
  static std::vector<uint8_t> WrapAsApng(const std::vector<uint8_t>& png)
  {
    // Chunks start after the 8 signature bytes.
    size_t at = 8;
    while (at + 8 <= png.size()) {
      const uint32_t len = (uint32_t{png[at]} << 24) | (uint32_t{png[at + 1]} << 16) | (uint32_t{png[at + 2]} << 8) |
                           png[at + 3];
      if (std::string(png.begin() + static_cast<std::ptrdiff_t>(at + 4),
                      png.begin() + static_cast<std::ptrdiff_t>(at + 8)) == "IDAT" &&
          png.size() >= 24) {
        ApngWriter w;
        // Only the two control chunks are wanted here, so the signature written by the constructor
        // is dropped. The new writer's seq_ is 0, as the first frame control needs.
        w.bytes_.clear();
        w.Actl(1, 0);
        const auto word = [&](size_t o) {
          return (uint32_t{png[o]} << 24) | (uint32_t{png[o + 1]} << 16) | (uint32_t{png[o + 2]} << 8) | png[o + 3];
        };
        // IHDR is the first chunk, so its data begins at 8 + 4 + 4 = 16: the width is at 16 and
        // the height at 20. The size check above covers both words.
        w.Fctl(word(16), word(20), 0, 0, 0, 0, 0, 0);
        std::vector<uint8_t> out(png.begin(), png.begin() + static_cast<std::ptrdiff_t>(at));
        out.insert(out.end(), w.bytes_.begin(), w.bytes_.end());
        out.insert(out.end(), png.begin() + static_cast<std::ptrdiff_t>(at), png.end());
        return out;
      }
      // Length, type and CRC take 12 bytes besides the data: an IHDR of 13 bytes at 8 leads on to
      // 33.
      at += 12 + static_cast<size_t>(len);
    }
    // No IDAT was met, so the input goes back unchanged.
    return png;
  }

private:
  static std::vector<uint8_t> Slice(const std::vector<uint8_t>& v, size_t at, size_t n)
  {
    return std::vector<uint8_t>(v.begin() + static_cast<std::ptrdiff_t>(at),
                                v.begin() + static_cast<std::ptrdiff_t>(std::min(v.size(), at + n)));
  }

  std::vector<uint8_t> bytes_;
  // Next number for a frame control or frame data chunk; Idat does not use it.
  uint32_t seq_ = 0;
};

}  // namespace wltest
