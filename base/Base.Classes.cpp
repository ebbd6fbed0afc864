/*
 * Moves bytes between callers and memory or files, and turns UTF-8 text into the bytes of a chosen
 * encoding. The base class turns short writes and early ends into exceptions, while the subclasses
 * do the transfer and keep the shared position and size up to date. Saving a file has a fixed
 * order: a temporary file is made beside the target, filled, synced, given the old file's mode and
 * finally renamed over it. A failure on the way leaves the target as it was.
 */
#include "Base.Classes.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <random>

#include "Base.Unicode.h"

void TStream::WriteBuffer(const void* data, size_t count)
{
  if (count == 0)
    return;
  size_t written = DoWrite(data, count);
  if (written != count)
    throw EWriteError("Stream write error");
}

size_t TMemoryStream::DoWrite(const void* data, size_t count)
{
  const auto* p = static_cast<const uint8_t*>(data);
  size_t pos = static_cast<size_t>(position_);
  // Only a write past the end grows the buffer; inside it, old bytes are overwritten and those
  // behind them stay. With 10 bytes held and position 8, writing 4 gives 12.
  if (bytes_.size() < pos + count)
    bytes_.resize(pos + count);
  std::memcpy(bytes_.data() + pos, p, count);
  position_ += static_cast<int64_t>(count);
  size_ = static_cast<int64_t>(bytes_.size());
  return count;
}

void TStream::ReadBuffer(void* data, size_t count)
{
  auto* p = static_cast<uint8_t*>(data);
  size_t done = 0;
  // One Read may bring fewer bytes than asked, so it is repeated; only an answer of 0 counts as
  // the end. The position is not set back before raising.
  while (done < count) {
    const size_t n = Read(p + done, count - done);
    if (n == 0)
      throw EReadError("Stream read error");
    done += n;
  }
}

size_t TStream::DoRead(void*, size_t) { return 0; }

int64_t TStream::DoSeek(int64_t, TSeekOrigin) { throw EStreamError("Stream does not support seeking"); }

int64_t TStream::SeekTarget(int64_t offset, TSeekOrigin origin) const
{
  int64_t base = 0;
  if (origin == TSeekOrigin::soCurrent)
    base = position_;
  else if (origin == TSeekOrigin::soEnd)
    base = size_;
  // Saturating: a huge offset must not overflow.
  int64_t target = 0;
  if (__builtin_add_overflow(base, offset, &target))
    target = offset < 0 ? 0 : size_;
  // With size 100, soEnd and -30 give 70, while soEnd and +5 give 100. No seek gets past the end,
  // so a write after one leaves no gap.
  return std::clamp<int64_t>(target, 0, size_);
}

size_t TMemoryStream::DoRead(void* data, size_t count)
{
  const int64_t left = size_ - position_;
  if (left <= 0)
    return 0;
  const size_t n = std::min(count, static_cast<size_t>(left));
  std::memcpy(data, bytes_.data() + position_, n);
  position_ += static_cast<int64_t>(n);
  return n;
}

int64_t TMemoryStream::DoSeek(int64_t offset, TSeekOrigin origin)
{
  position_ = SeekTarget(offset, origin);
  return position_;
}

TReadOnlyStream::TReadOnlyStream(const void* data, size_t count) : data_(static_cast<const uint8_t*>(data))
{
  size_ = static_cast<int64_t>(count);
}

size_t TReadOnlyStream::DoWrite(const void*, size_t) { return 0; }

size_t TReadOnlyStream::DoRead(void* data, size_t count)
{
  const int64_t left = size_ - position_;
  if (left <= 0)
    return 0;
  const size_t n = std::min(count, static_cast<size_t>(left));
  std::memcpy(data, data_ + position_, n);
  position_ += static_cast<int64_t>(n);
  return n;
}

int64_t TReadOnlyStream::DoSeek(int64_t offset, TSeekOrigin origin)
{
  position_ = SeekTarget(offset, origin);
  return position_;
}

std::filesystem::path CreateTempFileBeside(const std::filesystem::path& path, int* fd, int mode)
{
  static const char digits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
  std::random_device random;
  for (int attempt = 0; attempt < 16; ++attempt) {
    std::filesystem::path temp = path;
    temp += ".tmp-";
    for (int i = 0; i < 8; ++i)
      temp += digits[random() % 36];
    // O_EXCL makes open fail with EEXIST when the name is taken, so an existing file is never
    // reused; only that error earns another suffix.
    int handle = open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, static_cast<mode_t>(mode));
    if (handle >= 0) {
      if (fd)
        *fd = handle;
      else
        close(handle);
      return temp;
    }
    if (errno != EEXIST)
      break;
  }
  // Kept at once, since building the message may change errno.
  const int saved = errno;
  throw EFCreateError(Format("Cannot create file \"%s\". %s", {path.string(), std::strerror(saved)}), saved,
                      path.string());
}

int OpenRegularFileForReading(const std::filesystem::path& path)
{
  // O_NONBLOCK makes open() of a pipe without a writer return at once; it is taken off again
  // once the file is known to be a regular one, where it changes nothing anyway.
  const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) {
    const int saved = errno;
    if (saved == EISDIR || saved == ENXIO)  // a folder; a socket or a device without its driver
      throw ENotRegularFileError(NotRegularFileText);
    throw EReadError(Format("Cannot open file \"%s\". %s", {path.string(), std::strerror(saved)}));
  }
  struct stat st {};
  // The check is on the open descriptor, not the path, so it holds for the very file that will be
  // read even if the name passes to another.
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    throw ENotRegularFileError(NotRegularFileText);
  }
  const int flags = fcntl(fd, F_GETFL);
  if (flags != -1)
    fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  return fd;
}

void KeepFileMode(const std::filesystem::path& existing, const std::filesystem::path& path)
{
  struct stat st {};
  if (stat(existing.c_str(), &st) != 0) {
    if (errno == ENOENT)
      return;
  } else {
    // A file that has the mode already is left alone: a chmod would mark it changed, and the
    // next fsync would have to write that out again.
    struct stat own {};
    if (stat(path.c_str(), &own) == 0 && (own.st_mode & 07777) == (st.st_mode & 07777))
      return;
    if (chmod(path.c_str(), st.st_mode & 07777) == 0)
      return;
  }
  throw EWriteError(Format("Cannot write file \"%s\". %s", {existing.string(), std::strerror(errno)}));
}

TSafeFileStream::TSafeFileStream(std::filesystem::path path) : path_(std::move(path))
{
  tempPath_ = CreateTempFileBeside(path_, &fd_);
}

TSafeFileStream::~TSafeFileStream()
{
  // Commit clears fd_ before it does its work, so an open descriptor here means nothing was
  // committed.
  if (fd_ >= 0) {
    close(fd_);
    unlink(tempPath_.c_str());
  }
}

size_t TSafeFileStream::DoWrite(const void* data, size_t count)
{
  if (fd_ < 0)
    return 0;
  const auto* p = static_cast<const uint8_t*>(data);
  size_t done = 0;
  // write may take only part of the data or be interrupted by a signal (EINTR); the loop carries
  // on after both. Any other error ends it, and the short count makes WriteBuffer raise.
  while (done < count) {
    ssize_t n = write(fd_, p + done, count - done);
    if (n < 0) {
      if (errno == EINTR)
        continue;
      break;
    }
    if (n == 0)
      break;
    done += static_cast<size_t>(n);
  }
  position_ += static_cast<int64_t>(done);
  if (position_ > size_)
    size_ = position_;
  return done;
}

void TSafeFileStream::Commit()
{
  if (fd_ < 0)
    throw EWriteError("Stream write error");
  int fd = fd_;
  // From here Commit itself closes the descriptor and removes the file on failure; the destructor
  // must do neither.
  fd_ = -1;
  // Synced before the rename, so that the final name does not come to stand for data that is not
  // yet on disk.
  bool ok = fsync(fd) == 0;
  int saved = errno;
  ok = (close(fd) == 0) && ok;
  if (!ok) {
    unlink(tempPath_.c_str());
    throw EWriteError(Format("Cannot write file \"%s\". %s", {path_.string(), std::strerror(saved ? saved : errno)}));
  }
  try {
    // The mode is set before the rename, so the file does not show under its final name with other
    // permissions first.
    KeepFileMode(path_, tempPath_);
  } catch (...) {
    unlink(tempPath_.c_str());
    throw;
  }
  // Both names are in one folder, so rename replaces the target in a single step: readers see the
  // old file or the new one.
  if (rename(tempPath_.c_str(), path_.c_str()) != 0) {
    saved = errno;
    unlink(tempPath_.c_str());
    throw EWriteError(Format("Cannot write file \"%s\". %s", {path_.string(), std::strerror(saved)}));
  }
}

const TEncoding& TEncoding::UTF8()
{
  static const TEncoding e(TTextEncodingKind::teUTF8);
  return e;
}

const TEncoding& TEncoding::Unicode()
{
  static const TEncoding e(TTextEncodingKind::teUTF16LE);
  return e;
}

TBytes TEncoding::GetBytes(std::string_view utf8) const
{
  if (kind_ == TTextEncodingKind::teUTF8)
    return TBytes(utf8.begin(), utf8.end());
  std::u16string wide = Utf8ToUtf16(utf8);
  TBytes out;
  out.reserve(wide.size() * 2);
  // Low byte first: U+20AC becomes AC 20. The preamble is not included; GetPreamble gives it
  // separately.
  for (char16_t c : wide) {
    out.push_back(static_cast<uint8_t>(c & 0xFF));
    out.push_back(static_cast<uint8_t>(c >> 8));
  }
  return out;
}

TBytes TEncoding::GetPreamble() const
{
  if (kind_ == TTextEncodingKind::teUTF8)
    return {0xEF, 0xBB, 0xBF};
  return {0xFF, 0xFE};
}
