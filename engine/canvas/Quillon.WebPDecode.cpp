/*
 * Decodes still and animated WebP with libwebp, and other pictures with Qt's image readers, into
 * premultiplied BGRA. LoadImageWithReaders tries WebP first and falls back to the readers.
 * DecodeAnimatedWebP walks the file's chunks, has DecodeAnmfFrame decode each frame, and composes
 * the frames on one canvas that lives through the loop. Still pictures come back in a buffer from
 * libwebp's allocator, which the caller releases with FreeDecodedPixels.
 */
#include "Quillon.WebPDecode.h"

#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QImageReader>

#include <webp/decode.h>

#include <cstring>
#include <iterator>

#include "Quillon.ImageLoad.h"

namespace {

uint32_t Le24(const uint8_t* p) { return p[0] | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16); }
uint32_t Le32(const uint8_t* p) { return Le24(p) | (uint32_t{p[3]} << 24); }

void Put24(uint8_t* p, uint32_t v)
{
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
  p[2] = static_cast<uint8_t>(v >> 16);
}

bool ReadAll(std::istream& s, std::vector<uint8_t>& out, int64_t limit)
{
  // Measures from the current position to the end, not the whole stream, and goes back there
  // afterwards.
  const std::istream::pos_type at = s.tellg();
  if (at < 0)
    return false;
  s.seekg(0, std::ios::end);
  const int64_t size = static_cast<int64_t>(s.tellg() - at);
  s.seekg(at);
  if (size < 0 || size > limit)
    return false;
  out.resize(static_cast<size_t>(size));
  s.read(reinterpret_cast<char*>(out.data()), size);
  const bool ok = s.gcount() == size;
  // After a short read the stream is in a failed state, in which seekg would do nothing.
  s.clear();
  s.seekg(at);
  return ok;
}

}  // namespace

bool DecodeWebPPremultiplied(const uint8_t* data, int64_t size, int32_t& width, int32_t& height, uint8_t*& pixels)
{
  width = height = 0;
  pixels = nullptr;
  if (data == nullptr || size <= 0)
    return false;
  int w = 0, h = 0;
  uint8_t* out = WebPDecodeBGRA(data, static_cast<size_t>(size), &w, &h);
  if (out == nullptr)
    return false;
  // Premultiplies in place; source and target are the same buffer.
  PremultiplyBgra(out, out, static_cast<size_t>(w) * static_cast<size_t>(h) * 4);
  width = w;
  height = h;
  pixels = out;
  return true;
}

void FreeDecodedPixels(uint8_t* pixels)
{
  if (pixels != nullptr)
    WebPFree(pixels);
}

bool IsAnimatedWebPStream(std::istream& stream)
{
  const std::istream::pos_type at = stream.tellg();
  // Up to the flags byte: 12 bytes of RIFF header, 8 of chunk header, flags at 20, and 3 more. The
  // position is restored, so the stream can still be decoded afterwards.
  uint8_t h[24];
  stream.read(reinterpret_cast<char*>(h), 24);
  const bool got = stream.gcount() == 24;
  stream.clear();
  stream.seekg(at);
  return got && std::memcmp(h, "RIFF", 4) == 0 && std::memcmp(h + 8, "WEBP", 4) == 0 &&
         std::memcmp(h + 12, "VP8X", 4) == 0 && (h[20] & 2) != 0;
}

bool DecodeAnmfFrame(const std::vector<uint8_t>& fileBytes, int64_t offset, int64_t length, int32_t width,
                     int32_t height, std::vector<uint8_t>& pixels)
{
  // The upper limit is 2147483647 - 30, which leaves room for the header put before the frame.
  if (length <= 0 || width <= 0 || height <= 0 || offset < 0 || length > 2147483617 ||
      offset + length > static_cast<int64_t>(fileBytes.size())) {
    pixels.clear();
    return false;
  }
  // An ANMF payload is no file by itself, so it is given a header of its own: 12 bytes of RIFF, 8
  // of chunk header and 10 of VP8X payload. The vector starts zeroed, so bytes not set below are
  // 0.
  std::vector<uint8_t> file(static_cast<size_t>(length) + 30);
  uint8_t* p = file.data();
  std::memcpy(p, "RIFF", 4);
  // The RIFF size leaves out its own first 8 bytes: length + 30 - 8.
  const auto riff = static_cast<uint32_t>(length + 22);
  Put24(p + 4, riff);
  p[7] = static_cast<uint8_t>(riff >> 24);
  std::memcpy(p + 8, "WEBPVP8X", 8);
  p[16] = 10;
  // The VP8X alpha flag, so that an ALPH chunk in the frame data is taken into account.
  p[20] = 0x10;
  // VP8X stores each side less one, in 24 bits.
  Put24(p + 24, static_cast<uint32_t>(width - 1));
  Put24(p + 27, static_cast<uint32_t>(height - 1));
  std::memcpy(p + 30, fileBytes.data() + offset, static_cast<size_t>(length));
  // The frame is decoded straight into the caller's buffer, which keeps its room from frame to
  // frame; a frame whose picture is not the announced size fails.
  int w = 0, h = 0;
  if (!WebPGetInfo(file.data(), file.size(), &w, &h) || w != width || h != height) {
    pixels.clear();
    return false;
  }
  const size_t stride = static_cast<size_t>(w) * 4;
  pixels.resize(stride * static_cast<size_t>(h));
  if (WebPDecodeBGRAInto(file.data(), file.size(), pixels.data(), pixels.size(), static_cast<int>(stride)) ==
      nullptr) {
    pixels.clear();
    return false;
  }
  return true;
}

bool DecodeAnimatedWebP(std::istream* stream, TQuillonRawAnimation& raw)
{
  raw.Clear();
  if (stream == nullptr)
    return false;
  std::vector<uint8_t> file;
  // More than 20 bytes also covers the signature comparisons below.
  if (!ReadAll(*stream, file, 2147483647) || file.size() <= 20)
    return false;
  if (std::memcmp(file.data(), "RIFF", 4) != 0 || std::memcmp(file.data() + 8, "WEBP", 4) != 0)
    return false;
  bool vp8x = false, animated = false;
  int32_t canvasWidth = 0, canvasHeight = 0, loopCount = 0;
  std::vector<uint8_t> canvas;
  std::vector<uint8_t> pixels;  // one frame's picture, reused
  TQuillonRawAnimFrameArray frames;
  const int64_t total = static_cast<int64_t>(file.size());
  // The first chunk follows the 12-byte RIFF header.
  int64_t at = 12;
  while (total - at >= 8) {
    const uint8_t* h = file.data() + at;
    const int64_t size = Le32(h + 4);
    // A chunk running past the end stops the walk; frames already composed are still returned.
    if (size > total - at - 8)
      break;
    const uint8_t* d = h + 8;
    // Only the first VP8X chunk counts, so the canvas size cannot change once frames are drawn.
    if (std::memcmp(h, "VP8X", 4) == 0 && size > 9 && !vp8x) {
      vp8x = true;
      animated = (d[0] & 2) != 0;
      canvasWidth = static_cast<int32_t>(Le24(d + 4) + 1);
      canvasHeight = static_cast<int32_t>(Le24(d + 7) + 1);
    } else if (std::memcmp(h, "ANIM", 4) == 0 && size > 5) {
      // The first four bytes are the background colour, which is not used; the loop count follows
      // as 16 bits, low byte first.
      loopCount = d[4] | (d[5] << 8);
    } else if (std::memcmp(h, "ANMF", 4) == 0) {
      if (!vp8x)
        break;
      if (!animated)
        return false;
      // 16 bytes of frame header and at least one byte of picture.
      if (size < 17)
        break;
      // Offsets are stored halved, so a frame starts at even coordinates.
      const int32_t x = static_cast<int32_t>(Le24(d) * 2), y = static_cast<int32_t>(Le24(d + 3) * 2);
      const int32_t w = static_cast<int32_t>(Le24(d + 6) + 1), fh = static_cast<int32_t>(Le24(d + 9) + 1);
      const int32_t duration = static_cast<int32_t>(Le24(d + 12));
      const uint8_t flags = d[15];
      if (int64_t{x} + w > canvasWidth || int64_t{y} + fh > canvasHeight)
        break;
      if (canvas.empty() && !AllocAnimationCanvas(canvas, canvasWidth, canvasHeight))
        break;
      // The picture data lies after 8 bytes of chunk header and 16 of frame header.
      if (!DecodeAnmfFrame(file, at + 24, size - 16, w, fh, pixels))
        break;
      // Flag 2 means the frame replaces what is below it, so blending is asked for when it is
      // clear.
      BlendFrameOnto(canvas, canvasWidth, pixels, x, y, w, fh, (flags & 2) == 0);
      if (!AppendRawFrame(canvas, duration, frames))
        break;
      // Flag 1 clears the frame's area once it has been shown, so this must come after
      // AppendRawFrame; the next frame then starts from the cleared canvas.
      if ((flags & 1) != 0)
        ClearCanvasRect(canvas, canvasWidth, canvasHeight, x, y, w, fh);
    }
    // Chunks are padded to an even length: a size of 5 advances by 8 + 5 + 1 = 14.
    at += 8 + size + (size & 1);
  }
  if (!animated || frames.empty())
    return false;
  // raw is filled only here, so on failure it stays as Clear left it.
  raw.Width = canvasWidth;
  raw.Height = canvasHeight;
  raw.LoopCount = loopCount;
  raw.Frames = std::move(frames);
  return true;
}

bool LoadImageWithReaders(std::istream* stream, uint8_t*& pixels, int32_t& width, int32_t& height, int32_t& stride)
{
  pixels = nullptr;
  width = height = stride = 0;
  if (stream == nullptr)
    return false;
  // An earlier read may have hit the end; the state is cleared so that the seek to the start
  // works.
  stream->clear();
  stream->seekg(0);
  std::vector<uint8_t> bytes;
  if (!ReadAll(*stream, bytes, 2147483647) || bytes.empty())
    return false;
  if (bytes.size() >= 12 && std::memcmp(bytes.data(), "RIFF", 4) == 0 && std::memcmp(bytes.data() + 8, "WEBP", 4) == 0 &&
      DecodeWebPPremultiplied(bytes.data(), static_cast<int64_t>(bytes.size()), width, height, pixels)) {
    stride = width * 4;
    return true;
  }
  QImage image;
  try {
    // fromRawData does not copy, so bytes must outlive data and the reader.
    QByteArray data = QByteArray::fromRawData(reinterpret_cast<const char*>(bytes.data()),
                                              static_cast<qsizetype>(bytes.size()));
    QBuffer buffer(&data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    const QSize size = reader.size();
    // A reader may not know the size before decoding; such a picture goes on and is bounded by the
    // allocation limit.
    if (size.isValid() && int64_t{size.width()} * size.height() > QuillonAnimMaxPixels)
      return false;
    // The limit is process-wide and in megabytes; taking the maximum never lowers it.
    QImageReader::setAllocationLimit(std::max(QImageReader::allocationLimit(), 512));
    image = reader.read();
  } catch (...) {
    return false;
  }
  if (image.isNull() || image.width() <= 0 || image.height() <= 0)
    return false;
  image = image.convertToFormat(QImage::Format_RGBA64);
  const int32_t w = image.width(), h = image.height();
  // Allocated with WebPMalloc so that FreeDecodedPixels fits this buffer as well as one from the
  // WebP path.
  auto* out = static_cast<uint8_t*>(WebPMalloc(static_cast<size_t>(w) * static_cast<size_t>(h) * 4));
  if (out == nullptr)
    return false;
  PremultiplyRgba64(image, out, qsizetype{w} * 4, TQuillonPremultiplyRounding::Down);
  pixels = out;
  width = w;
  height = h;
  stride = w * 4;
  return true;
}
