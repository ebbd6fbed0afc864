/*
 * Turns a GIF stream into full-canvas BGRA frames in a single forward pass. DecodeGif reads the
 * header and global colour table, then loops over blocks: extensions only update the shared
 * context, while each image is unpacked by the LZW decoder, drawn over the persistent canvas and
 * appended as a snapshot. A graphic control extension must therefore come before the image it
 * describes, and its values are dropped once that image is done. A failure inside an image ends
 * the loop, and frames appended earlier are still returned.
 */
#include "Quillon.GifDecode.h"

#include <array>
#include <cstring>

namespace {

// Canvas carries the picture from one frame to the next. SavedCanvas is filled only for disposal
// 3. TransparentIndex is -1 when no index is transparent, which no palette byte can equal.
struct TQuillonGifContext {
  std::istream* Stream = nullptr;
  int32_t ScreenWidth = 0, ScreenHeight = 0;
  bool HasGlobalTable = false;
  std::array<uint8_t, 768> GlobalTable{};
  int32_t LoopCount = 1;
  std::vector<uint8_t> Canvas, SavedCanvas;
  int32_t Delay = 0;
  int32_t Disposal = 0;
  int32_t TransparentIndex = -1;
  bool HasGraphicControl = false;
  std::vector<uint8_t> Data, Indices;  // one image's LZW data and indices, reused
};

bool ReadGifByte(TQuillonGifContext& c, uint8_t& b) { return ReadAnimationBytes(*c.Stream, &b, 1); }

bool ReadGifWord(TQuillonGifContext& c, int32_t& w)
{
  uint8_t b[2];
  if (!ReadAnimationBytes(*c.Stream, b, 2))
    return false;
  // The low byte comes first: 2C 01 gives 44 + 256 = 300.
  w = b[0] | (b[1] << 8);
  return true;
}

bool ReadGifColorTable(TQuillonGifContext& c, int count, std::array<uint8_t, 768>& table)
{
  // Entries beyond count stay black, so a pixel index larger than a short table still reads
  // defined bytes. The largest count, 256, fills the 768 bytes exactly.
  table.fill(0);
  return ReadAnimationBytes(*c.Stream, table.data(), static_cast<size_t>(count) * 3);
}

// Concatenates data sub-blocks until a zero length or a short read.
void ReadGifSubBlocks(TQuillonGifContext& c, std::vector<uint8_t>& data)
{
  data.clear();
  uint8_t len = 0;
  while (ReadGifByte(c, len) && len != 0) {
    const size_t at = data.size();
    data.resize(at + len);
    // Read directly rather than through the helper because gcount is needed: a block cut short by
    // the end of the stream keeps the bytes that did arrive.
    c.Stream->read(reinterpret_cast<char*>(data.data() + at), len);
    const auto got = static_cast<size_t>(c.Stream->gcount());
    if (got != len) {
      data.resize(at + got);
      break;
    }
  }
}

void SkipGifSubBlocks(TQuillonGifContext& c)
{
  uint8_t len = 0;
  char buf[255];
  while (ReadGifByte(c, len) && len != 0)
    if (!ReadAnimationBytes(*c.Stream, buf, len))
      break;
}

// True when the block size byte is n; otherwise the block and the rest are skipped.
bool ExpectGifBlockSize(TQuillonGifContext& c, uint8_t n)
{
  uint8_t size = 0;
  if (!ReadGifByte(c, size))
    return false;
  if (size == n)
    return true;
  char buf[255];
  if (ReadAnimationBytes(*c.Stream, buf, size))
    SkipGifSubBlocks(c);
  return false;
}

void ResetGraphicControl(TQuillonGifContext& c)
{
  c.HasGraphicControl = false;
  c.Delay = 0;
  c.Disposal = 0;
  c.TransparentIndex = -1;
}

void ReadGraphicControlExtension(TQuillonGifContext& c)
{
  if (!ExpectGifBlockSize(c, 4))
    return;
  uint8_t packed = 0, index = 0, terminator = 0;
  int32_t delay = 0;
  if (!ReadGifByte(c, packed) || !ReadGifWord(c, delay) || !ReadGifByte(c, index))
    return;
  ReadGifByte(c, terminator);
  c.HasGraphicControl = true;
  // With packed 0x09, bits 2 to 4 give disposal 2 and the set low bit makes index the transparent
  // one.
  c.Disposal = (packed >> 2) & 7;
  // The file counts hundredths of a second; a stored 10 becomes 100 milliseconds.
  c.Delay = delay * 10;
  c.TransparentIndex = (packed & 1) != 0 ? index : -1;
}

void ReadApplicationExtension(TQuillonGifContext& c)
{
  if (!ExpectGifBlockSize(c, 11))
    return;
  char id[11];
  if (!ReadAnimationBytes(*c.Stream, id, 11))
    return;
  if (std::memcmp(id, "NETSCAPE2.0", 11) != 0) {
    SkipGifSubBlocks(c);
    return;
  }
  uint8_t len = 0;
  uint8_t buf[255];
  while (ReadGifByte(c, len) && len != 0) {
    if (!ReadAnimationBytes(*c.Stream, buf, len))
      return;
    // The sub-block 01 05 00 sets a loop count of 5. Sub-blocks of another length or first byte
    // are read and ignored, and without a match the count stays 1.
    if (len == 3 && buf[0] == 1)
      c.LoopCount = buf[1] | (buf[2] << 8);
  }
}

void ReadGifExtension(TQuillonGifContext& c)
{
  uint8_t label = 0;
  if (!ReadGifByte(c, label))
    return;
  if (label == 0xF9)
    ReadGraphicControlExtension(c);
  else if (label == 0xFF)
    ReadApplicationExtension(c);
  else
    SkipGifSubBlocks(c);
}

// A decoded string is stored as its last byte plus the code of the string before it, with -1
// ending the chain. First and Length are kept beside it so that a new entry can be made without
// walking the chain.
struct TLzwEntry {
  int32_t Prefix;
  uint8_t Last;
  uint8_t First;
  int32_t Length;
};

// Fills indices with at most pixelCount bytes, which it must already hold. True when the picture
// is full or an end code follows some output; false when the data runs out or a code is
// impossible.
bool DecodeGifLzw(const std::vector<uint8_t>& data, int minCodeSize, std::vector<uint8_t>& indices, size_t pixelCount)
{
  if (minCodeSize < 2 || minCodeSize > 8)
    return false;
  std::array<TLzwEntry, 4096> table;
  std::array<uint8_t, 4096> str;
  const int clear = 1 << minCodeSize;
  const int end = clear + 1;
  for (int i = 0; i < clear; ++i)
    table[static_cast<size_t>(i)] = {-1, static_cast<uint8_t>(i), static_cast<uint8_t>(i), 1};
  int codeSize = minCodeSize + 1;
  int nextCode = clear + 2;
  int previous = -1;
  size_t written = 0;
  uint32_t bitBuffer = 0;
  int bitCount = 0;
  size_t pos = 0;
  for (;;) {
    while (bitCount < codeSize) {
      if (pos >= data.size())
        return false;
      // Codes are packed from the low bit up. At most 11 bits are waiting here, so adding a byte
      // never exceeds 19 of the 32.
      bitBuffer |= static_cast<uint32_t>(data[pos++]) << bitCount;
      bitCount += 8;
    }
    const int code = static_cast<int>(bitBuffer & ((1u << codeSize) - 1));
    bitBuffer >>= codeSize;
    bitCount -= codeSize;
    if (code == clear) {
      codeSize = minCodeSize + 1;
      nextCode = clear + 2;
      previous = -1;
      continue;
    }
    if (code == end)
      return written > 0;
    // Only codes below nextCode have an entry. The one exception is nextCode itself, the entry
    // this step is about to add, and that needs a previous string to build on.
    if (code > nextCode || (code == nextCode && previous < 0))
      return false;
    // The string is written backwards along the prefix chain: straight into the indices when it
    // fits, else into the string buffer and cut there.
    size_t length;
    uint8_t first;
    int k;
    // The string is the previous one followed by its own first byte: after "ab", the not yet
    // stored code means "aba".
    if (code == nextCode) {
      const TLzwEntry& p = table[static_cast<size_t>(previous)];
      length = static_cast<size_t>(p.Length) + 1;
      first = p.First;
      k = previous;
    } else {
      const TLzwEntry& e = table[static_cast<size_t>(code)];
      length = static_cast<size_t>(e.Length);
      first = e.First;
      k = code;
    }
    if (length > str.size())
      return false;
    const size_t room = pixelCount - written;
    uint8_t* out = length <= room ? indices.data() + written : str.data();
    size_t i = length;
    if (code == nextCode)
      out[--i] = first;
    while (i > 0 && k >= 0) {
      out[--i] = table[static_cast<size_t>(k)].Last;
      k = table[static_cast<size_t>(k)].Prefix;
    }
    if (length <= room) {
      written += length;
    } else {
      // The last string may run past the picture; only its first room bytes are kept.
      std::memcpy(indices.data() + written, str.data(), room);
      written += room;
    }
    if (written >= pixelCount)
      return true;
    // The new entry is the previous string plus the first byte of this one. The first code after a
    // clear has no previous and adds nothing; a full table of 4096 stays as it is until the next
    // clear.
    if (previous >= 0 && nextCode < 4096) {
      const TLzwEntry& p = table[static_cast<size_t>(previous)];
      table[static_cast<size_t>(nextCode)] = {previous, first, p.First, p.Length + 1};
      ++nextCode;
      // With a minimum code size of 2, codes start at 3 bits and the first free entry is 6. Once 6
      // and 7 are added, nextCode is 8 and codes grow to 4 bits. Width stops at 12.
      if (nextCode == (1 << codeSize) && codeSize < 12)
        ++codeSize;
    }
    previous = code;
  }
}

// Maps the k-th stored row to its place in the picture. A height of 5 gives 0, 4, 2, 1, 3.
std::vector<int32_t> BuildInterlaceRowMap(int32_t height)
{
  std::vector<int32_t> map;
  map.reserve(static_cast<size_t>(height));
  static const int starts[4] = {0, 4, 2, 1}, steps[4] = {8, 8, 4, 2};
  for (int pass = 0; pass < 4; ++pass)
    for (int32_t y = starts[pass]; y < height; y += steps[pass])
      map.push_back(y);
  return map;
}

void BlitGifFrame(TQuillonGifContext& c, const std::vector<uint8_t>& indices, const uint8_t* table, int32_t left,
                  int32_t top, int32_t width, int32_t height, bool interlaced, int32_t transparent)
{
  const std::vector<int32_t> rows = interlaced ? BuildInterlaceRowMap(height) : std::vector<int32_t>();
  for (int32_t k = 0; k < height; ++k) {
    // Widened to 64 bits before the bounds test; rows outside the screen are skipped, since an
    // image may extend beyond it.
    const int64_t y = int64_t{top} + (interlaced ? rows[static_cast<size_t>(k)] : k);
    if (y < 0 || y >= c.ScreenHeight)
      continue;
    const uint8_t* src = indices.data() + static_cast<size_t>(k) * static_cast<size_t>(width);
    uint8_t* dst = c.Canvas.data() + static_cast<size_t>(y) * static_cast<size_t>(c.ScreenWidth) * 4;
    for (int32_t x = 0; x < width; ++x) {
      const int i = src[x];
      // Skipping the pixel leaves what earlier frames drew there.
      if (i == transparent)
        continue;
      const int64_t cx = int64_t{left} + x;
      if (cx >= c.ScreenWidth)
        break;
      uint8_t* p = dst + cx * 4;
      // The table holds red, green, blue; the canvas takes blue first, then opaque alpha.
      p[0] = table[i * 3 + 2];
      p[1] = table[i * 3 + 1];
      p[2] = table[i * 3];
      p[3] = 255;
    }
  }
}

bool DecodeGifFrame(TQuillonGifContext& c, TQuillonRawAnimFrameArray& frames)
{
  int32_t left = 0, top = 0, width = 0, height = 0;
  uint8_t packed = 0;
  if (!ReadGifWord(c, left) || !ReadGifWord(c, top) || !ReadGifWord(c, width) || !ReadGifWord(c, height) ||
      !ReadGifByte(c, packed))
    return false;
  const bool hasLocal = (packed & 0x80) != 0;
  const bool interlaced = (packed & 0x40) != 0;
  const int tableCount = 1 << ((packed & 7) + 1);
  // An empty image adds no frame, but its table and data must still be consumed to reach the next
  // block, and it uses up the pending graphic control.
  if (width == 0 || height == 0) {
    if (hasLocal)
      c.Stream->seekg(tableCount * 3, std::ios::cur);
    uint8_t codeSize = 0;
    if (!ReadGifByte(c, codeSize))
      return false;
    SkipGifSubBlocks(c);
    ResetGraphicControl(c);
    return true;
  }
  // Two 16-bit sides can multiply past 32 bits, hence the 64-bit product. The test comes before
  // the index buffer is sized.
  if (static_cast<int64_t>(width) * height > QuillonAnimMaxPixels)
    return false;
  std::array<uint8_t, 768> local{};
  const uint8_t* table;
  if (hasLocal) {
    if (!ReadGifColorTable(c, tableCount, local))
      return false;
    table = local.data();
  } else if (c.HasGlobalTable) {
    table = c.GlobalTable.data();
  } else {
    return false;
  }
  uint8_t minCodeSize = 0;
  if (!ReadGifByte(c, minCodeSize))
    return false;
  ReadGifSubBlocks(c, c.Data);
  const size_t pixels = static_cast<size_t>(width) * static_cast<size_t>(height);
  std::vector<uint8_t>& indices = c.Indices;
  // Zeroed so that pixels left over after an early end code read as index 0, not as the previous
  // image's data.
  indices.assign(pixels, 0);
  if (!DecodeGifLzw(c.Data, minCodeSize, indices, pixels))
    return false;
  const int32_t disposal = c.HasGraphicControl ? c.Disposal : 0;
  const int32_t transparent = c.HasGraphicControl ? c.TransparentIndex : -1;
  // Disposal 3 needs the canvas as it was before this image, so the copy must precede the drawing.
  if (disposal == 3)
    CopyCanvasBytes(c.Canvas, c.SavedCanvas);
  BlitGifFrame(c, indices, table, left, top, width, height, interlaced, transparent);
  if (!AppendRawFrame(c.Canvas, c.Delay, frames))
    return false;
  // Disposal runs after the frame is appended: it prepares the canvas for the next image and must
  // not show in this one.
  if (disposal == 2)
    ClearCanvasRect(c.Canvas, c.ScreenWidth, c.ScreenHeight, left, top, width, height);
  else if (disposal == 3)
    RestoreCanvasBytes(c.Canvas, c.SavedCanvas);
  ResetGraphicControl(c);
  return true;
}

}  // namespace

bool IsGifStream(std::istream& stream)
{
  const std::istream::pos_type at = stream.tellg();
  char sig[6];
  const bool got = ReadAnimationBytes(stream, sig, 6);
  // A short read leaves the stream failed, and seekg would then do nothing, so the state is
  // cleared first.
  stream.clear();
  stream.seekg(at);
  return got && (std::memcmp(sig, "GIF87a", 6) == 0 || std::memcmp(sig, "GIF89a", 6) == 0);
}

bool DecodeGif(std::istream* stream, TQuillonRawAnimation& raw)
{
  raw.Clear();
  if (stream == nullptr)
    return false;
  if (!IsGifStream(*stream))
    return false;
  // The signature check rewound the stream, so its six bytes are passed again here.
  stream->seekg(6, std::ios::cur);
  TQuillonGifContext c;
  c.Stream = stream;
  uint8_t packed = 0, background = 0, aspect = 0;
  if (!ReadGifWord(c, c.ScreenWidth) || !ReadGifWord(c, c.ScreenHeight) || !ReadGifByte(c, packed) ||
      !ReadGifByte(c, background) || !ReadGifByte(c, aspect))
    return false;
  c.LoopCount = 1;
  c.TransparentIndex = -1;
  if ((packed & 0x80) != 0) {
    if (!ReadGifColorTable(c, 1 << ((packed & 7) + 1), c.GlobalTable))
      return false;
    c.HasGlobalTable = true;
  }
  if (!AllocAnimationCanvas(c.Canvas, c.ScreenWidth, c.ScreenHeight))
    return false;
  TQuillonRawAnimFrameArray frames;
  uint8_t block = 0;
  while (ReadGifByte(c, block)) {
    // Stray zero bytes between blocks are tolerated; any introducer other than 0x21 and 0x2C, the
    // trailer included, ends the loop.
    if (block == 0x00)
      continue;
    if (block == 0x21) {
      ReadGifExtension(c);
    } else if (block == 0x2C) {
      if (!DecodeGifFrame(c, frames))
        break;
    } else {
      break;
    }
  }
  if (frames.empty())
    return false;
  raw.Width = c.ScreenWidth;
  raw.Height = c.ScreenHeight;
  raw.LoopCount = c.LoopCount;
  raw.Frames = std::move(frames);
  return true;
}
