// The big-endian, length-prefixed structures of the TLS protocol: a writer that builds them,
// a reader that walks them with a decode error on any shortfall, and the framing of handshake
// messages and plaintext records.
#pragma once

#include <cstdint>

#include "Base.SysUtils.h"
#include "Corvane.Tls.Types.h"

class TCorvaneTlsWriter {
public:
  TCorvaneTlsWriter() = default;
  // The buffer may hold key material and secrets on their way into a record.
  ~TCorvaneTlsWriter();
  TCorvaneTlsWriter(const TCorvaneTlsWriter&) = delete;
  TCorvaneTlsWriter& operator=(const TCorvaneTlsWriter&) = delete;

  int32_t Length() const { return Length_; }
  int32_t Capacity() const { return static_cast<int32_t>(Buffer_.size()); }

  // The low bits of the value, big-endian.
  void WriteUInt8(uint32_t value);
  void WriteUInt16(uint32_t value);
  // "TLS uint24 value is out of range" (80) above 16777215.
  void WriteUInt24(uint32_t value);
  void WriteBytes(const TBytes& bytes);
  void WriteBytes(const TBytes& bytes, int32_t offset, int32_t count);
  void WriteVector8(const TBytes& bytes);
  void WriteVector16(const TBytes& bytes);
  // Hands the written bytes over and leaves the writer empty.
  void ToBytes(TBytes& bytes);

private:
  void Grow(int64_t n);
  TBytes Buffer_;
  int32_t Length_ = 0;
};

// Reads a window of a byte string the caller keeps alive; every shortfall is a decode error (50).
class TCorvaneTlsReader {
public:
  explicit TCorvaneTlsReader(const TBytes& data);
  TCorvaneTlsReader(const TBytes& data, int32_t offset, int32_t count);

  int32_t Remaining() const { return Limit_ - Position_; }
  int32_t Position() const { return Position_; }
  int32_t Limit() const { return Limit_; }

  uint8_t ReadUInt8();
  uint16_t ReadUInt16();
  uint32_t ReadUInt24();
  uint32_t ReadUInt32();
  void ReadBytes(TBytes& bytes, int32_t count);
  void ReadVector8(TBytes& bytes);
  void ReadVector16(TBytes& bytes);
  void ReadVector24(TBytes& bytes);
  // "Trailing data in TLS message" (50) unless everything was read.
  void ExpectEnd() const;

private:
  void Require(int64_t n) const;
  const TBytes* Data_;
  int32_t Position_ = 0;
  int32_t Limit_ = 0;
};

// The 4-byte header (type, 24-bit length) and the body.
void TlsBuildHandshakeMessage(TBytes& message, uint8_t handshakeType, const TBytes& body);
// The 5-byte header (type, version, 16-bit length) and at most 16384 bytes of fragment.
void TlsBuildPlaintextRecord(TBytes& record, uint8_t contentType, const TBytes& fragment, uint16_t version);
