/*
 * Reads files and turns encoded pictures into premultiplied BGRA. ReadImageHeader and
 * DecodeImagePremultiplied wrap the bytes in a QBuffer for a QImageReader and share HeaderSize, so
 * one size check stands before the decode. The decoded picture goes through RGBA64, and
 * PremultiplyRgba64 narrows it to bytes. No state is kept here apart from Qt's process-wide
 * allocation limit, which decoding may raise.
 */
#include "Quillon.ImageLoad.h"

#include <QBuffer>
#include <QImageReader>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "Quillon.AnimFrames.h"

std::optional<QByteArray> ReadRegularFile(const std::filesystem::path& path)
{
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
    return std::nullopt;
  // O_NONBLOCK: should the name be swapped for a FIFO after the check, opening does not hang.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0)
    return std::nullopt;
  // Type and size are taken again from the descriptor, so they belong to the file that is read
  // even if the name changed after stat.
  struct stat opened {};
  if (::fstat(fd, &opened) != 0 || !S_ISREG(opened.st_mode) || opened.st_size > 0x7FFFFFFF) {
    ::close(fd);
    return std::nullopt;
  }
  QByteArray data;
  data.resize(static_cast<qsizetype>(opened.st_size));
  qsizetype got = 0;
  // read may deliver less than asked, hence the loop; a file that shrank ends it early and the
  // last resize drops the unfilled tail.
  while (got < data.size()) {
    const ssize_t n = ::read(fd, data.data() + got, static_cast<size_t>(data.size() - got));
    if (n <= 0)
      break;
    got += n;
  }
  ::close(fd);
  data.resize(got);
  return data;
}

namespace {

bool HeaderSize(QImageReader& reader, int32_t& width, int32_t& height)
{
  const QSize size = reader.size();
  // The product is taken in 64 bits, as two int sides could overflow.
  if (!size.isValid() || size.width() <= 0 || size.height() <= 0 ||
      int64_t{size.width()} * size.height() > QuillonAnimMaxPixels)
    return false;
  width = size.width();
  height = size.height();
  return true;
}

}  // namespace

bool ReadImageHeader(const QByteArray& data, int32_t& width, int32_t& height)
{
  width = height = 0;
  QByteArray copy = data;
  QBuffer buffer(&copy);
  buffer.open(QIODevice::ReadOnly);
  QImageReader reader(&buffer);
  return reader.canRead() && HeaderSize(reader, width, height);
}

QImage DecodeImagePremultiplied(const QByteArray& data)
{
  QByteArray copy = data;
  QBuffer buffer(&copy);
  buffer.open(QIODevice::ReadOnly);
  QImageReader reader(&buffer);
  int32_t w = 0, h = 0;
  if (!HeaderSize(reader, w, h))
    return {};
  // The pixel limit above bounds the allocation; the reader's own limit must not be lower.
  if (QImageReader::allocationLimit() < 512)
    QImageReader::setAllocationLimit(512);
  QImage image = reader.read();
  if (image.isNull())
    return {};
  image = image.convertToFormat(QImage::Format_RGBA64);
  QImage out(image.width(), image.height(), QImage::Format_ARGB32_Premultiplied);
  if (out.isNull())
    return {};
  PremultiplyRgba64(image, out.bits(), out.bytesPerLine(), TQuillonPremultiplyRounding::Nearest);
  return out;
}

void PremultiplyRgba64(const QImage& image, uint8_t* target, qsizetype stride, TQuillonPremultiplyRounding rounding)
{
  // For c = 100 and a = 130 the product is 13000: Down gives 50, Nearest (13000 + 127) / 255 = 51.
  const uint32_t half = rounding == TQuillonPremultiplyRounding::Nearest ? 127 : 0;
  for (int y = 0; y < image.height(); ++y) {
    const auto* s = reinterpret_cast<const uint16_t*>(image.constScanLine(y));
    uint8_t* d = target + y * stride;
    for (int x = 0; x < image.width(); ++x, s += 4, d += 4) {
      const uint32_t a = s[3] >> 8;
      const uint32_t r = s[0] >> 8, g = s[1] >> 8, b = s[2] >> 8;
      // Only the high byte counts, so a 16-bit alpha below 256 also ends up here.
      if (a == 0) {
        d[0] = d[1] = d[2] = d[3] = 0;
      } else {
        d[0] = static_cast<uint8_t>((b * a + half) / 255);
        d[1] = static_cast<uint8_t>((g * a + half) / 255);
        d[2] = static_cast<uint8_t>((r * a + half) / 255);
        d[3] = static_cast<uint8_t>(a);
      }
    }
  }
}
