// What every TLS unit shares: the protocol error with its alert, versions, the cipher-suite
// tables, the byte queue of the record reader and a few byte-string routines.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "Base.SysUtils.h"
#include "Corvane.Crypto.h"

// A protocol or range error; the engine answers it with a fatal alert of this description.
// It stands outside the network exception family on purpose: the TLS transport recognises
// anything outside that family and reports it with its "TLS: " prefix.
class ECorvaneTlsError : public Exception {
public:
  ECorvaneTlsError(std::string message, uint8_t alert) : Exception(std::move(message)), Alert(alert) {}
  uint8_t Alert;
};

// The ordinals are shared by the engine, the record protection and the key schedule; they are
// not in protocol order.
enum class TCorvaneTlsVersion : uint8_t { tvNone = 0, tvTls12 = 1, tvTls13 = 2, tvTls11 = 3, tvTls10 = 4 };

enum class TCorvaneTlsKeyExchange : uint8_t { tkxNone = 0, tkxEcdhe = 1, tkxDhe = 2, tkxRsa = 3 };

// The key kind the server certificate of a suite must carry.
enum class TCorvaneTlsCertificateKey : uint8_t { tckAny = 0, tckRsa = 1, tckEcdsa = 2 };

// The parameters of one cipher suite under one version.
struct TCorvaneTlsSuiteParams {
  uint16_t Suite = 0;
  TCorvaneTlsVersion Version = TCorvaneTlsVersion::tvNone;
  TCorvaneCryptoCipherKind Cipher = TCorvaneCryptoCipherKind::ckAES;
  // The PRF or HKDF hash.
  TCorvaneCryptoHashKind Hash = TCorvaneCryptoHashKind::hkMD5;
  int32_t KeyLength = 0;
  // Bytes of each write IV taken from the key block or the key schedule.
  int32_t FixedIvLength = 0;
  // Bytes of explicit IV per CBC record (the block size); 0 for AEAD.
  int32_t RecordIvLength = 0;
  // The HMAC hash of CBC suites; zero for AEAD.
  TCorvaneCryptoHashKind MacHash = TCorvaneCryptoHashKind::hkMD5;
  int32_t MacKeyLength = 0;
  TCorvaneTlsKeyExchange KeyExchange = TCorvaneTlsKeyExchange::tkxNone;
  bool Cbc = false;
  TCorvaneTlsCertificateKey CertificateKey = TCorvaneTlsCertificateKey::tckAny;
};

// 0x0301 to 0x0304; 0 for anything else.
uint16_t TlsVersionCode(TCorvaneTlsVersion version);
// "TLS 1.0" to "TLS 1.3"; empty for anything else.
std::string TlsVersionName(TCorvaneTlsVersion version);
// The suite's name without "TLS_" and "WITH", or "0x" and four upper-case hex digits.
std::string TlsCipherSuiteName(uint16_t code);
// False when the suite is unknown or not allowed with the version; params then hold only the
// suite and the version.
bool GetTlsSuiteParams(uint16_t suite, TCorvaneTlsVersion version, TCorvaneTlsSuiteParams& params);
bool IsTlsSuiteAllowed(uint16_t suite, TCorvaneTlsVersion version);

// Zero-fills, then empties.
void TlsWipeBytes(TBytes& bytes);
// Moves the first `keep` bytes into a fresh block of at least `needed` bytes and wipes the old
// block rather than freeing it with its content. The size starts at the current one or
// `minimum`, whichever is larger, and doubles; past `doublingLimit` it jumps straight to `needed`.
void TlsGrowWiped(TBytes& bytes, size_t keep, int64_t needed, int64_t minimum, int64_t doublingLimit);

// Wipes a byte string when the scope ends, on every path, unless its content was handed on.
class TTlsWipeGuard {
public:
  explicit TTlsWipeGuard(TBytes& bytes) : Bytes_(bytes) {}
  ~TTlsWipeGuard() { TlsWipeBytes(Bytes_); }
  TTlsWipeGuard(const TTlsWipeGuard&) = delete;
  TTlsWipeGuard& operator=(const TTlsWipeGuard&) = delete;

private:
  TBytes& Bytes_;
};
// A secret byte string that wipes itself whenever its content goes: when it is destroyed, given
// a new value or moved from, and on Wipe. Reads as a const TBytes& wherever one is taken, so a
// derived key is assigned to it straight from the derivation and handed to it the same way.
class TTlsSecret {
public:
  TTlsSecret() = default;
  // Takes the bytes over; the caller's copy is left empty.
  TTlsSecret(TBytes&& bytes) noexcept : Bytes_(std::move(bytes)) {}
  ~TTlsSecret() { Wipe(); }
  TTlsSecret(const TTlsSecret&) = delete;
  TTlsSecret& operator=(const TTlsSecret&) = delete;
  TTlsSecret(TTlsSecret&& other) noexcept : Bytes_(std::move(other.Bytes_)) { other.Bytes_.clear(); }
  TTlsSecret& operator=(TTlsSecret&& other) noexcept
  {
    if (this != &other) {
      Wipe();
      Bytes_.swap(other.Bytes_);
    }
    return *this;
  }
  TTlsSecret& operator=(TBytes&& bytes) noexcept
  {
    Wipe();
    Bytes_ = std::move(bytes);
    return *this;
  }
  // A copy of bytes that stay the caller's (and the caller's to wipe).
  TTlsSecret& operator=(const TBytes& bytes)
  {
    Wipe();
    Bytes_ = bytes;
    return *this;
  }

  void Wipe() noexcept { TlsWipeBytes(Bytes_); }
  const TBytes& Bytes() const { return Bytes_; }
  operator const TBytes&() const { return Bytes_; }
  size_t size() const { return Bytes_.size(); }
  bool empty() const { return Bytes_.empty(); }
  uint8_t& operator[](size_t i) { return Bytes_[i]; }
  const uint8_t* data() const { return Bytes_.data(); }

private:
  TBytes Bytes_;
};

// False at once for different lengths; otherwise the time does not depend on the content.
bool TlsConstantTimeEquals(const TBytes& a, const TBytes& b);
// "TLS byte range is out of bounds" (80) unless the range lies inside the source.
TBytes TlsCopyBytes(const TBytes& source, int32_t start, int32_t count);
// "TLS byte string size overflow" (80) beyond 2^31-1 bytes.
TBytes TlsConcatBytes(const TBytes& a, const TBytes& b);
TBytes TlsStringToBytes(std::string_view text);
// Equal lengths and bytes equal up to the case of ASCII letters; no other folding.
bool TlsSameTextAscii(std::string_view a, std::string_view b);

// A FIFO of bytes. Bytes that leave it are zero-filled in place; the storage only grows, and
// shrinks back to nothing on Clear. Every error carries alert 80.
class TCorvaneTlsByteQueue {
public:
  TCorvaneTlsByteQueue() = default;
  virtual ~TCorvaneTlsByteQueue();
  TCorvaneTlsByteQueue(const TCorvaneTlsByteQueue&) = delete;
  TCorvaneTlsByteQueue& operator=(const TCorvaneTlsByteQueue&) = delete;

  int32_t Count() const { return Tail_ - Head_; }
  int32_t Capacity() const { return static_cast<int32_t>(Storage_.size()); }
  int32_t Head() const { return Head_; }
  int32_t Tail() const { return Tail_; }

  // Makes room for n more bytes after the tail.
  void EnsureFree(int32_t n);
  void Append(const TBytes& source, int32_t offset, int32_t count);
  // Moves up to count bytes into buffer at offset; returns how many were moved.
  int32_t Read(TBytes& buffer, int32_t offset, int32_t count);
  TBytes Peek(int32_t offset, int32_t count) const;
  uint8_t PeekByte(int32_t offset) const;
  void Discard(int32_t n);
  void Clear();

private:
  TBytes Storage_;
  int32_t Head_ = 0;
  int32_t Tail_ = 0;
};
