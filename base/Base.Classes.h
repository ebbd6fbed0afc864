// Byte streams and text encodings for the whole program, with checked writes: a stream that
// cannot take all the bytes raises, so no caller mistakes a full disk for success.
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>

#include "Base.SysUtils.h"

class EStreamError : public Exception {
public:
  using Exception::Exception;
  // A file call the system refused: its errno and the file the caller named, so that whoever
  // tells the user can name the cause (a folder that cannot be written to, say).
  EStreamError(std::string message, int errorCode, std::string path)
      : Exception(std::move(message)), ErrorCode(errorCode), Path(std::move(path))
  {
  }
  int ErrorCode = 0;  // 0: not the system's failure
  std::string Path;
};
class EWriteError : public EStreamError { using EStreamError::EStreamError; };
class EFCreateError : public EStreamError { using EStreamError::EStreamError; };
class EReadError : public EStreamError { using EStreamError::EStreamError; };

enum class TSeekOrigin { soBeginning, soCurrent, soEnd };

class TStream {
public:
  virtual ~TStream() = default;
  // Writes all the bytes at the current position or raises EWriteError.
  void WriteBuffer(const void* data, size_t count);
  int64_t Position() const { return position_; }
  int64_t Size() const { return size_; }
  // Reads up to count bytes from the current position; answers how many came (0 at the end).
  size_t Read(void* data, size_t count) { return count == 0 ? 0 : DoRead(data, count); }
  // Reads exactly count bytes or raises EReadError.
  void ReadBuffer(void* data, size_t count);
  // Answers the new position. A stream that cannot seek raises EStreamError.
  int64_t Seek(int64_t offset, TSeekOrigin origin) { return DoSeek(offset, origin); }
  void SetPosition(int64_t position) { DoSeek(position, TSeekOrigin::soBeginning); }

protected:
  // Writes up to count bytes; answers how many were taken.
  virtual size_t DoWrite(const void* data, size_t count) = 0;
  // Streams that only write read nothing.
  virtual size_t DoRead(void* data, size_t count);
  virtual int64_t DoSeek(int64_t offset, TSeekOrigin origin);
  // The position that offset from origin names within [0, size]; negative offsets stop at 0.
  int64_t SeekTarget(int64_t offset, TSeekOrigin origin) const;

  int64_t position_ = 0;
  int64_t size_ = 0;
};

class TMemoryStream : public TStream {
public:
  const TBytes& Bytes() const { return bytes_; }
  std::string Text() const { return std::string(bytes_.begin(), bytes_.end()); }

protected:
  size_t DoWrite(const void* data, size_t count) override;
  size_t DoRead(void* data, size_t count) override;
  int64_t DoSeek(int64_t offset, TSeekOrigin origin) override;

private:
  TBytes bytes_;
};

// Reads memory that the caller owns and keeps alive for the stream's life, without copying it.
// Nothing can be written to it.
class TReadOnlyStream : public TStream {
public:
  TReadOnlyStream(const void* data, size_t count);

protected:
  size_t DoWrite(const void* data, size_t count) override;
  size_t DoRead(void* data, size_t count) override;
  int64_t DoSeek(int64_t offset, TSeekOrigin origin) override;

private:
  const uint8_t* data_;
};

// Creates a new, empty file with a random name beside the given path (path + ".tmp-" and a
// random suffix) and answers its name, with the open descriptor in fd when asked for (else it is
// closed). The file has the given permission bits (less the umask) from its creation on.
// Raises EFCreateError naming the given path when no such file can be made.
std::filesystem::path CreateTempFileBeside(const std::filesystem::path& path, int* fd = nullptr, int mode = 0644);

// A file the user chose, opened for reading without ever waiting for it: a named pipe, a
// device or a socket would hold open() or the first read until something else answers, so the
// file is opened without blocking and taken only when it is a regular file. Answers the open
// descriptor (close-on-exec, blocking again for its reads), or raises ENotRegularFileError with
// NotRegularFileText for anything but a regular file (a folder too) and EReadError with the
// system's reason when it cannot be opened.
class ENotRegularFileError : public EReadError { using EReadError::EReadError; };
inline constexpr const char* NotRegularFileText = "The chosen file is not a regular file, so it cannot be read.";
int OpenRegularFileForReading(const std::filesystem::path& path);

// When a file is at existing, gives the file at path its permission bits: a file written anew in
// another's place keeps that file's mode. Raises EWriteError naming existing when it cannot.
void KeepFileMode(const std::filesystem::path& existing, const std::filesystem::path& path);

// A file written under a temporary name beside its final place and moved there only by
// Commit, after everything was written, flushed and synced, with the mode of the file it
// replaces. Destroying it without Commit
// removes the temporary file and leaves any earlier file at the final place untouched.
class TSafeFileStream : public TStream {
public:
  explicit TSafeFileStream(std::filesystem::path path);
  ~TSafeFileStream() override;
  TSafeFileStream(const TSafeFileStream&) = delete;
  TSafeFileStream& operator=(const TSafeFileStream&) = delete;

  void Commit();
  const std::filesystem::path& TempPath() const { return tempPath_; }

protected:
  size_t DoWrite(const void* data, size_t count) override;

private:
  std::filesystem::path path_;
  std::filesystem::path tempPath_;
  int fd_ = -1;
};

enum class TTextEncodingKind { teUTF8, teUTF16LE };

// The two encodings the program writes: text inside the program is UTF-8.
class TEncoding {
public:
  static const TEncoding& UTF8();
  static const TEncoding& Unicode();  // UTF-16 little-endian

  TBytes GetBytes(std::string_view utf8) const;
  TBytes GetPreamble() const;
  TTextEncodingKind Kind() const { return kind_; }

private:
  explicit TEncoding(TTextEncodingKind kind) : kind_(kind) {}
  TTextEncodingKind kind_;
};
