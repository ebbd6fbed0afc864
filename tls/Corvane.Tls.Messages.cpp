/*
 * Turns values into TLS wire bytes and back. The writer appends to a buffer whose size is its
 * capacity, while Length_ counts the bytes written. Grow makes room before a value is stored, and
 * ToBytes moves the result out. The reader keeps a pointer to the caller's bytes and an absolute
 * position; Require checks a read against the window before the position moves. The two framing
 * functions at the end use a local writer, which is destroyed, and so wiped, on return and on an
 * exception.
 */
#include "Corvane.Tls.Messages.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace {

constexpr uint8_t kDecodeError = 50;
constexpr uint8_t kInternalError = 80;
constexpr uint8_t kRecordOverflow = 22;

[[noreturn]] void Truncated() { throw ECorvaneTlsError("Truncated TLS message", kDecodeError); }

}  // namespace

// ---- Writer ----

TCorvaneTlsWriter::~TCorvaneTlsWriter()
{
  // Buffer_ is passed at its full size, so bytes beyond Length_ are covered as well.
  TlsWipeBytes(Buffer_);
  Length_ = 0;
}

void TCorvaneTlsWriter::Grow(int64_t n)
{
  if (n < 0)
    throw ECorvaneTlsError("Negative TLS message growth", kInternalError);
  // The sum is taken in 64 bits, because a Length_ near the int32 limit plus n would overflow in
  // 32.
  const int64_t needed = static_cast<int64_t>(Length_) + n;
  if (needed > std::numeric_limits<int32_t>::max())
    throw ECorvaneTlsError("TLS message size overflow", kInternalError);
  int64_t capacity = static_cast<int64_t>(Buffer_.size());
  if (capacity >= needed)
    return;
  // The first Length_ bytes are kept. A needed size of 100 on an empty writer gives 128: the start
  // value 64, doubled once.
  TlsGrowWiped(Buffer_, static_cast<size_t>(Length_), needed, 64, 1073741823);
}

void TCorvaneTlsWriter::WriteUInt8(uint32_t value)
{
  Grow(1);
  Buffer_[Length_++] = static_cast<uint8_t>(value);
}

void TCorvaneTlsWriter::WriteUInt16(uint32_t value)
{
  Grow(2);
  Buffer_[Length_++] = static_cast<uint8_t>(value >> 8);
  Buffer_[Length_++] = static_cast<uint8_t>(value);
}

void TCorvaneTlsWriter::WriteUInt24(uint32_t value)
{
  // The 8 and 16-bit writers drop high bits; here a value that does not fit is refused, so a
  // length prefix cannot be cut short unnoticed.
  if (value > 16777215)
    throw ECorvaneTlsError("TLS uint24 value is out of range", kInternalError);
  Grow(3);
  Buffer_[Length_++] = static_cast<uint8_t>(value >> 16);
  Buffer_[Length_++] = static_cast<uint8_t>(value >> 8);
  Buffer_[Length_++] = static_cast<uint8_t>(value);
}

void TCorvaneTlsWriter::WriteBytes(const TBytes& bytes)
{
  if (bytes.size() > static_cast<size_t>(std::numeric_limits<int32_t>::max()))
    throw ECorvaneTlsError("TLS message size overflow", kInternalError);
  WriteBytes(bytes, 0, static_cast<int32_t>(bytes.size()));
}

void TCorvaneTlsWriter::WriteBytes(const TBytes& bytes, int32_t offset, int32_t count)
{
  if (offset < 0 || count < 0 || static_cast<int64_t>(offset) + count > static_cast<int64_t>(bytes.size()))
    throw ECorvaneTlsError("TLS message input range is out of bounds", kInternalError);
  // Returning early keeps memcpy away from the null pointers that empty vectors may hand out.
  if (count == 0)
    return;
  Grow(count);
  std::memcpy(Buffer_.data() + Length_, bytes.data() + offset, static_cast<size_t>(count));
  Length_ += count;
}

void TCorvaneTlsWriter::WriteVector8(const TBytes& bytes)
{
  if (bytes.size() > 255)
    throw ECorvaneTlsError("TLS vector8 is too long", kInternalError);
  // Room for both parts first, so a failure leaves the writer as it was.
  Grow(1 + static_cast<int64_t>(bytes.size()));
  // The room is already there, so the Grow calls inside these two writes return at once.
  WriteUInt8(static_cast<uint32_t>(bytes.size()));
  WriteBytes(bytes);
}

void TCorvaneTlsWriter::WriteVector16(const TBytes& bytes)
{
  if (bytes.size() > 65535)
    throw ECorvaneTlsError("TLS vector16 is too long", kInternalError);
  Grow(2 + static_cast<int64_t>(bytes.size()));
  WriteUInt16(static_cast<uint32_t>(bytes.size()));
  WriteBytes(bytes);
}

void TCorvaneTlsWriter::ToBytes(TBytes& bytes)
{
  TlsWipeBytes(bytes);
  // Cuts the spare capacity off: 5 bytes written into a 64-byte buffer come out as 5 bytes.
  Buffer_.resize(static_cast<size_t>(Length_));
  bytes = std::move(Buffer_);
  // A moved-from vector has unspecified content, so an empty one takes its place to match Length_
  // = 0.
  Buffer_ = TBytes();
  Length_ = 0;
}

// ---- Reader ----

TCorvaneTlsReader::TCorvaneTlsReader(const TBytes& data)
    : Data_(&data), Position_(0),
      Limit_(static_cast<int32_t>(std::min<size_t>(data.size(), std::numeric_limits<int32_t>::max())))
{
}

TCorvaneTlsReader::TCorvaneTlsReader(const TBytes& data, int32_t offset, int32_t count) : Data_(&data)
{
  if (offset < 0 || count < 0 || static_cast<int64_t>(offset) + count > static_cast<int64_t>(data.size()))
    throw ECorvaneTlsError("TLS message range is out of bounds", kDecodeError);
  Position_ = offset;
  // Both ends are absolute indexes into the data: offset 5 and count 10 give a limit of 15, and
  // Position() starts at 5.
  Limit_ = offset + count;
}

void TCorvaneTlsReader::Require(int64_t n) const
{
  // The test for a negative n matters for ReadBytes, whose count comes straight from the caller.
  if (n < 0 || n > Remaining())
    Truncated();
}

uint8_t TCorvaneTlsReader::ReadUInt8()
{
  Require(1);
  return (*Data_)[Position_++];
}

uint16_t TCorvaneTlsReader::ReadUInt16()
{
  Require(2);
  const uint8_t* p = Data_->data() + Position_;
  Position_ += 2;
  return static_cast<uint16_t>((p[0] << 8) | p[1]);
}

uint32_t TCorvaneTlsReader::ReadUInt24()
{
  Require(3);
  const uint8_t* p = Data_->data() + Position_;
  Position_ += 3;
  return (static_cast<uint32_t>(p[0]) << 16) | (static_cast<uint32_t>(p[1]) << 8) | p[2];
}

uint32_t TCorvaneTlsReader::ReadUInt32()
{
  Require(4);
  const uint8_t* p = Data_->data() + Position_;
  Position_ += 4;
  // The casts come before the shifts because a byte promotes to signed int, where 0x80 << 24 would
  // run into the sign bit.
  return (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) |
         (static_cast<uint32_t>(p[2]) << 8) | p[3];
}

void TCorvaneTlsReader::ReadBytes(TBytes& bytes, int32_t count)
{
  Require(count);
  const auto first = Data_->begin() + Position_;
  bytes.assign(first, first + count);
  Position_ += count;
}

// The length prefix is consumed first, so when the body is short the exception leaves the position
// just after the prefix.
void TCorvaneTlsReader::ReadVector8(TBytes& bytes) { ReadBytes(bytes, ReadUInt8()); }

void TCorvaneTlsReader::ReadVector16(TBytes& bytes) { ReadBytes(bytes, ReadUInt16()); }

void TCorvaneTlsReader::ReadVector24(TBytes& bytes) { ReadBytes(bytes, static_cast<int32_t>(ReadUInt24())); }

void TCorvaneTlsReader::ExpectEnd() const
{
  if (Remaining() != 0)
    throw ECorvaneTlsError("Trailing data in TLS message", kDecodeError);
}

// ---- Framing ----

void TlsBuildHandshakeMessage(TBytes& message, uint8_t handshakeType, const TBytes& body)
{
  if (body.size() > 16777215)
    throw ECorvaneTlsError("TLS handshake message is too large", kDecodeError);
  TCorvaneTlsWriter writer;
  writer.WriteUInt8(handshakeType);
  writer.WriteUInt24(static_cast<uint32_t>(body.size()));
  writer.WriteBytes(body);
  // The output is touched last, after the body has been copied, so message and body may be the
  // same vector.
  writer.ToBytes(message);
}

void TlsBuildPlaintextRecord(TBytes& record, uint8_t contentType, const TBytes& fragment, uint16_t version)
{
  if (fragment.size() > 16384)
    throw ECorvaneTlsError("TLS plaintext record is too large", kRecordOverflow);
  TCorvaneTlsWriter writer;
  writer.WriteUInt8(contentType);
  writer.WriteUInt16(version);
  writer.WriteUInt16(static_cast<uint32_t>(fragment.size()));
  writer.WriteBytes(fragment);
  writer.ToBytes(record);
}
