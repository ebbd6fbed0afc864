/*
 * Holds the cipher suite table and the byte helpers that the rest of the TLS code builds on. A
 * suite lookup finds the table row, checks the version against it and copies the row out,
 * adjusting the IV length for CBC. The byte queue keeps its content between Head_ and Tail_ in one
 * block: Append writes at the tail, Read and Discard move the head, and EnsureFree shifts or
 * enlarges the block when the tail runs out of room. Bytes that leave the queue are wiped in
 * place.
 */
#include "Corvane.Tls.Types.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace {

constexpr uint8_t kInternalError = 80;
// Offsets and counts are int32_t throughout, so no byte string may grow beyond what they can
// address.
constexpr int64_t kMaxBytes = std::numeric_limits<int32_t>::max();

using K = TCorvaneCryptoCipherKind;
using H = TCorvaneCryptoHashKind;
using X = TCorvaneTlsKeyExchange;
using C = TCorvaneTlsCertificateKey;

// Says which protocol versions may use a suite; VersionAllowed turns it into a check.
enum class TSuiteVersions : uint8_t { Tls13, Tls12, Tls10To12 };

// One row of the table below, whose initializers follow this field order, so a field moved here
// must move in every row.
struct TSuiteEntry {
  uint16_t Code;
  const char* Name;
  TSuiteVersions Versions;
  X KeyExchange;
  C CertificateKey;
  K Cipher;
  int32_t KeyLength;
  // For the SHA-1 CBC suites this is the TLS 1.0 value: TLS 1.1 and 1.2 carry the IV per record.
  int32_t FixedIvLength;
  // Doubles as the cipher block size in the record layer: 16 for AES, 8 for triple DES, and 0 in
  // the AEAD rows.
  int32_t RecordIvLength;
  H Prf;
  bool Cbc;
  // The AEAD rows carry hkMD5 with a key length of 0 only to fill the field; the record layer
  // reads it on its CBC paths alone.
  H MacHash;
  // Also the expected size of the HMAC output, which the record layer compares with it.
  int32_t MacKeyLength;
};

constexpr TSuiteEntry kSuites[] = {
    {0x1301, "AES_128_GCM_SHA256", TSuiteVersions::Tls13, X::tkxNone, C::tckAny, K::ckAES, 16, 12, 0, H::hkSHA256, false, H::hkMD5, 0},
    {0x1302, "AES_256_GCM_SHA384", TSuiteVersions::Tls13, X::tkxNone, C::tckAny, K::ckAES, 32, 12, 0, H::hkSHA384, false, H::hkMD5, 0},
    {0x1303, "CHACHA20_POLY1305_SHA256", TSuiteVersions::Tls13, X::tkxNone, C::tckAny, K::ckChaCha20Poly1305, 32, 12, 0, H::hkSHA256, false, H::hkMD5, 0},
    {0xC02F, "ECDHE_RSA_AES_128_GCM_SHA256", TSuiteVersions::Tls12, X::tkxEcdhe, C::tckRsa, K::ckAES, 16, 4, 0, H::hkSHA256, false, H::hkMD5, 0},
    {0xC030, "ECDHE_RSA_AES_256_GCM_SHA384", TSuiteVersions::Tls12, X::tkxEcdhe, C::tckRsa, K::ckAES, 32, 4, 0, H::hkSHA384, false, H::hkMD5, 0},
    {0xC02B, "ECDHE_ECDSA_AES_128_GCM_SHA256", TSuiteVersions::Tls12, X::tkxEcdhe, C::tckEcdsa, K::ckAES, 16, 4, 0, H::hkSHA256, false, H::hkMD5, 0},
    {0xC02C, "ECDHE_ECDSA_AES_256_GCM_SHA384", TSuiteVersions::Tls12, X::tkxEcdhe, C::tckEcdsa, K::ckAES, 32, 4, 0, H::hkSHA384, false, H::hkMD5, 0},
    {0xCCA8, "ECDHE_RSA_CHACHA20_POLY1305_SHA256", TSuiteVersions::Tls12, X::tkxEcdhe, C::tckRsa, K::ckChaCha20Poly1305, 32, 12, 0, H::hkSHA256, false, H::hkMD5, 0},
    {0xCCA9, "ECDHE_ECDSA_CHACHA20_POLY1305_SHA256", TSuiteVersions::Tls12, X::tkxEcdhe, C::tckEcdsa, K::ckChaCha20Poly1305, 32, 12, 0, H::hkSHA256, false, H::hkMD5, 0},
    {0x009E, "DHE_RSA_AES_128_GCM_SHA256", TSuiteVersions::Tls12, X::tkxDhe, C::tckRsa, K::ckAES, 16, 4, 0, H::hkSHA256, false, H::hkMD5, 0},
    {0x009F, "DHE_RSA_AES_256_GCM_SHA384", TSuiteVersions::Tls12, X::tkxDhe, C::tckRsa, K::ckAES, 32, 4, 0, H::hkSHA384, false, H::hkMD5, 0},
    {0x009C, "RSA_AES_128_GCM_SHA256", TSuiteVersions::Tls12, X::tkxRsa, C::tckRsa, K::ckAES, 16, 4, 0, H::hkSHA256, false, H::hkMD5, 0},
    {0x009D, "RSA_AES_256_GCM_SHA384", TSuiteVersions::Tls12, X::tkxRsa, C::tckRsa, K::ckAES, 32, 4, 0, H::hkSHA384, false, H::hkMD5, 0},
    {0xC027, "ECDHE_RSA_AES_128_CBC_SHA256", TSuiteVersions::Tls12, X::tkxEcdhe, C::tckRsa, K::ckAES, 16, 0, 16, H::hkSHA256, true, H::hkSHA256, 32},
    {0xC028, "ECDHE_RSA_AES_256_CBC_SHA384", TSuiteVersions::Tls12, X::tkxEcdhe, C::tckRsa, K::ckAES, 32, 0, 16, H::hkSHA384, true, H::hkSHA384, 48},
    {0xC023, "ECDHE_ECDSA_AES_128_CBC_SHA256", TSuiteVersions::Tls12, X::tkxEcdhe, C::tckEcdsa, K::ckAES, 16, 0, 16, H::hkSHA256, true, H::hkSHA256, 32},
    {0xC024, "ECDHE_ECDSA_AES_256_CBC_SHA384", TSuiteVersions::Tls12, X::tkxEcdhe, C::tckEcdsa, K::ckAES, 32, 0, 16, H::hkSHA384, true, H::hkSHA384, 48},
    {0x0067, "DHE_RSA_AES_128_CBC_SHA256", TSuiteVersions::Tls12, X::tkxDhe, C::tckRsa, K::ckAES, 16, 0, 16, H::hkSHA256, true, H::hkSHA256, 32},
    {0x006B, "DHE_RSA_AES_256_CBC_SHA256", TSuiteVersions::Tls12, X::tkxDhe, C::tckRsa, K::ckAES, 32, 0, 16, H::hkSHA256, true, H::hkSHA256, 32},
    {0x003C, "RSA_AES_128_CBC_SHA256", TSuiteVersions::Tls12, X::tkxRsa, C::tckRsa, K::ckAES, 16, 0, 16, H::hkSHA256, true, H::hkSHA256, 32},
    {0x003D, "RSA_AES_256_CBC_SHA256", TSuiteVersions::Tls12, X::tkxRsa, C::tckRsa, K::ckAES, 32, 0, 16, H::hkSHA256, true, H::hkSHA256, 32},
    {0xC013, "ECDHE_RSA_AES_128_CBC_SHA", TSuiteVersions::Tls10To12, X::tkxEcdhe, C::tckRsa, K::ckAES, 16, 16, 16, H::hkSHA256, true, H::hkSHA1, 20},
    {0xC014, "ECDHE_RSA_AES_256_CBC_SHA", TSuiteVersions::Tls10To12, X::tkxEcdhe, C::tckRsa, K::ckAES, 32, 16, 16, H::hkSHA256, true, H::hkSHA1, 20},
    {0xC012, "ECDHE_RSA_3DES_168_CBC_SHA", TSuiteVersions::Tls10To12, X::tkxEcdhe, C::tckRsa, K::ckTripleDES, 24, 8, 8, H::hkSHA256, true, H::hkSHA1, 20},
    {0xC009, "ECDHE_ECDSA_AES_128_CBC_SHA", TSuiteVersions::Tls10To12, X::tkxEcdhe, C::tckEcdsa, K::ckAES, 16, 16, 16, H::hkSHA256, true, H::hkSHA1, 20},
    {0xC00A, "ECDHE_ECDSA_AES_256_CBC_SHA", TSuiteVersions::Tls10To12, X::tkxEcdhe, C::tckEcdsa, K::ckAES, 32, 16, 16, H::hkSHA256, true, H::hkSHA1, 20},
    {0xC008, "ECDHE_ECDSA_3DES_168_CBC_SHA", TSuiteVersions::Tls10To12, X::tkxEcdhe, C::tckEcdsa, K::ckTripleDES, 24, 8, 8, H::hkSHA256, true, H::hkSHA1, 20},
    {0x0033, "DHE_RSA_AES_128_CBC_SHA", TSuiteVersions::Tls10To12, X::tkxDhe, C::tckRsa, K::ckAES, 16, 16, 16, H::hkSHA256, true, H::hkSHA1, 20},
    {0x0039, "DHE_RSA_AES_256_CBC_SHA", TSuiteVersions::Tls10To12, X::tkxDhe, C::tckRsa, K::ckAES, 32, 16, 16, H::hkSHA256, true, H::hkSHA1, 20},
    {0x0016, "DHE_RSA_3DES_168_CBC_SHA", TSuiteVersions::Tls10To12, X::tkxDhe, C::tckRsa, K::ckTripleDES, 24, 8, 8, H::hkSHA256, true, H::hkSHA1, 20},
    {0x002F, "RSA_AES_128_CBC_SHA", TSuiteVersions::Tls10To12, X::tkxRsa, C::tckRsa, K::ckAES, 16, 16, 16, H::hkSHA256, true, H::hkSHA1, 20},
    {0x0035, "RSA_AES_256_CBC_SHA", TSuiteVersions::Tls10To12, X::tkxRsa, C::tckRsa, K::ckAES, 32, 16, 16, H::hkSHA256, true, H::hkSHA1, 20},
    {0x000A, "RSA_3DES_168_CBC_SHA", TSuiteVersions::Tls10To12, X::tkxRsa, C::tckRsa, K::ckTripleDES, 24, 8, 8, H::hkSHA256, true, H::hkSHA1, 20},
};

// Returns a pointer into the constant table, which the caller must not free, or null for an
// unknown code.
const TSuiteEntry* FindSuite(uint16_t code)
{
  for (const TSuiteEntry& entry : kSuites)
    if (entry.Code == code)
      return &entry;
  return nullptr;
}

bool VersionAllowed(TSuiteVersions versions, TCorvaneTlsVersion version)
{
  switch (versions) {
  case TSuiteVersions::Tls13:
    return version == TCorvaneTlsVersion::tvTls13;
  case TSuiteVersions::Tls12:
    return version == TCorvaneTlsVersion::tvTls12;
  case TSuiteVersions::Tls10To12:
    return version == TCorvaneTlsVersion::tvTls12 || version == TCorvaneTlsVersion::tvTls11 ||
           version == TCorvaneTlsVersion::tvTls10;
  }
  return false;
}

// Adds in 64 bits, so a large offset plus count cannot wrap past the check. An empty range right
// at the end, offset == size with count 0, is accepted.
bool RangeInside(int64_t size, int32_t offset, int32_t count)
{
  return offset >= 0 && count >= 0 && static_cast<int64_t>(offset) + count <= size;
}

}  // namespace

// Gives the protocol's own number, or 0 for other values. For TLS 1.3 that is 0x0304, which does
// not appear in record headers; the record layer puts 0x0303 there.
uint16_t TlsVersionCode(TCorvaneTlsVersion version)
{
  switch (version) {
  case TCorvaneTlsVersion::tvTls12:
    return 0x0303;
  case TCorvaneTlsVersion::tvTls13:
    return 0x0304;
  case TCorvaneTlsVersion::tvTls11:
    return 0x0302;
  case TCorvaneTlsVersion::tvTls10:
    return 0x0301;
  default:
    return 0;
  }
}

std::string TlsVersionName(TCorvaneTlsVersion version)
{
  switch (version) {
  case TCorvaneTlsVersion::tvTls12:
    return "TLS 1.2";
  case TCorvaneTlsVersion::tvTls13:
    return "TLS 1.3";
  case TCorvaneTlsVersion::tvTls11:
    return "TLS 1.1";
  case TCorvaneTlsVersion::tvTls10:
    return "TLS 1.0";
  default:
    return {};
  }
}

std::string TlsCipherSuiteName(uint16_t code)
{
  if (const TSuiteEntry* entry = FindSuite(code))
    return entry->Name;
  return Format("0x%.4x", {static_cast<int>(code)});
}

bool GetTlsSuiteParams(uint16_t suite, TCorvaneTlsVersion version, TCorvaneTlsSuiteParams& params)
{
  // Clears the output first, so after a false result it holds the suite and version asked for and
  // defaults elsewhere, not leftovers of an earlier call.
  params = TCorvaneTlsSuiteParams{};
  params.Suite = suite;
  params.Version = version;
  const TSuiteEntry* entry = FindSuite(suite);
  if (entry == nullptr || !VersionAllowed(entry->Versions, version))
    return false;
  params.Cipher = entry->Cipher;
  params.Hash = entry->Prf;
  params.KeyLength = entry->KeyLength;
  // Only TLS 1.0 takes the CBC IV from the key block; later versions send one with each record.
  params.FixedIvLength =
      (entry->Cbc && version != TCorvaneTlsVersion::tvTls10) ? 0 : entry->FixedIvLength;
  // Stays set for TLS 1.0 too, where no IV is sent, because the record layer takes the block size
  // from it. Suite 0x002F thus gets a fixed IV of 16 under TLS 1.0 and 0 under TLS 1.2, with 16
  // here both times.
  params.RecordIvLength = entry->RecordIvLength;
  params.MacHash = entry->MacHash;
  params.MacKeyLength = entry->MacKeyLength;
  params.KeyExchange = entry->KeyExchange;
  params.Cbc = entry->Cbc;
  params.CertificateKey = entry->CertificateKey;
  return true;
}

bool IsTlsSuiteAllowed(uint16_t suite, TCorvaneTlsVersion version)
{
  TCorvaneTlsSuiteParams scratch;
  return GetTlsSuiteParams(suite, version, scratch);
}

void TlsWipeBytes(TBytes& bytes) { CryptoWipeBytes(bytes); }

// Replaces the block with a larger one and keeps the first keep bytes, which must fit in both the
// old block and the new. The vector's size becomes the new capacity, so callers track the used
// length themselves.
void TlsGrowWiped(TBytes& bytes, size_t keep, int64_t needed, int64_t minimum, int64_t doublingLimit)
{
  int64_t capacity = std::max<int64_t>(static_cast<int64_t>(bytes.size()), minimum);
  // From an empty vector with minimum 256, a need of 1000 goes 256, 512, 1024. The minimum must be
  // positive, since doubling 0 would never end.
  while (capacity < needed) {
    // Above the limit the exact size is taken. Both callers pass 1073741823, which doubles to
    // 2147483646 and so still fits an int32_t.
    if (capacity > doublingLimit)
      capacity = needed;
    else
      capacity *= 2;
  }
  // Allocated before the old block is touched, so a failed allocation leaves the content intact.
  TBytes grown(static_cast<size_t>(capacity));
  if (keep > 0)
    std::memcpy(grown.data(), bytes.data(), keep);
  // The wipe must precede the move, which releases the old block.
  CryptoWipeBytes(bytes);
  bytes = std::move(grown);
}

bool TlsConstantTimeEquals(const TBytes& a, const TBytes& b) { return CryptoConstantTimeEquals(a, b); }

TBytes TlsCopyBytes(const TBytes& source, int32_t start, int32_t count)
{
  if (!RangeInside(static_cast<int64_t>(source.size()), start, count))
    throw ECorvaneTlsError("TLS byte range is out of bounds", kInternalError);
  return TBytes(source.begin() + start, source.begin() + start + count);
}

TBytes TlsConcatBytes(const TBytes& a, const TBytes& b)
{
  if (static_cast<int64_t>(a.size()) + static_cast<int64_t>(b.size()) > kMaxBytes)
    throw ECorvaneTlsError("TLS byte string size overflow", kInternalError);
  TBytes result;
  // One allocation of the final size, so the inserts do not reallocate and leave partial copies
  // behind.
  result.reserve(a.size() + b.size());
  result.insert(result.end(), a.begin(), a.end());
  result.insert(result.end(), b.begin(), b.end());
  return result;
}

TBytes TlsStringToBytes(std::string_view text) { return TBytes(text.begin(), text.end()); }

// Folds only A to Z, independent of locale; bytes from 0x80 up must match exactly. It returns at
// the first difference, so its running time depends on the content, unlike what comparing secrets
// calls for.
bool TlsSameTextAscii(std::string_view a, std::string_view b)
{
  if (a.size() != b.size())
    return false;
  for (size_t i = 0; i < a.size(); ++i) {
    uint8_t x = static_cast<uint8_t>(a[i]);
    uint8_t y = static_cast<uint8_t>(b[i]);
    if (x >= 'A' && x <= 'Z')
      x = static_cast<uint8_t>(x + ('a' - 'A'));
    if (y >= 'A' && y <= 'Z')
      y = static_cast<uint8_t>(y + ('a' - 'A'));
    if (x != y)
      return false;
  }
  return true;
}

// ---- Byte queue ----

TCorvaneTlsByteQueue::~TCorvaneTlsByteQueue() { Clear(); }

// Makes sure n bytes can be written at Tail_, keeping 0 <= Head_ <= Tail_ <= Storage_.size(). It
// may move the content or replace the block, so pointers into Storage_ do not survive the call.
void TCorvaneTlsByteQueue::EnsureFree(int32_t n)
{
  if (n < 0)
    throw ECorvaneTlsError("Negative TLS buffer growth", kInternalError);
  // Counts the live bytes only; the space before Head_ can be reclaimed.
  const int64_t needed = static_cast<int64_t>(Count()) + n;
  if (needed > kMaxBytes)
    throw ECorvaneTlsError("TLS buffer size overflow", kInternalError);
  const int64_t capacity = static_cast<int64_t>(Storage_.size());
  if (capacity - Tail_ >= n)
    return;
  // Shifting to the front may be enough. With 256 bytes of storage, Head_ 200, Tail_ 250 and n =
  // 20, only 6 bytes are free at the end; moving the 50 live bytes down leaves 206.
  if (Head_ > 0) {
    const int32_t count = Count();
    // The old and new places can overlap, which memmove allows and memcpy does not.
    std::memmove(Storage_.data(), Storage_.data() + Head_, static_cast<size_t>(count));
    // Clears what the move left behind, bytes 50 to 249 in that example.
    CryptoWipeMemory(Storage_.data() + count, static_cast<size_t>(Tail_ - count));
    Head_ = 0;
    Tail_ = count;
    // If this is still too little, Head_ is 0 by now, so the first Tail_ bytes are exactly the
    // content to carry over.
    if (capacity - Tail_ >= n)
      return;
  }
  // A fresh block instead of resizing in place, so the old one can be wiped before it goes:
  // the queue carries decrypted application and handshake data.
  TlsGrowWiped(Storage_, static_cast<size_t>(Tail_), needed, 256, 1073741823);
}

void TCorvaneTlsByteQueue::Append(const TBytes& source, int32_t offset, int32_t count)
{
  if (!RangeInside(static_cast<int64_t>(source.size()), offset, count))
    throw ECorvaneTlsError("TLS input range is out of bounds", kInternalError);
  if (count == 0)
    return;
  EnsureFree(count);
  std::memcpy(Storage_.data() + Tail_, source.data() + offset, static_cast<size_t>(count));
  Tail_ += count;
}

int32_t TCorvaneTlsByteQueue::Read(TBytes& buffer, int32_t offset, int32_t count)
{
  if (!RangeInside(static_cast<int64_t>(buffer.size()), offset, count))
    throw ECorvaneTlsError("TLS output range is out of bounds", kInternalError);
  // Hands out what there is when fewer bytes are queued than asked for, and 0 when the queue is
  // empty.
  const int32_t n = std::min(count, Count());
  if (n >= 1) {
    std::memcpy(buffer.data() + offset, Storage_.data() + Head_, static_cast<size_t>(n));
    Discard(n);
  }
  return n;
}

// Copies without consuming; offset counts from the oldest queued byte. Unlike Read, it throws when
// the range reaches past the content.
TBytes TCorvaneTlsByteQueue::Peek(int32_t offset, int32_t count) const
{
  if (!RangeInside(Count(), offset, count))
    throw ECorvaneTlsError("TLS buffer range is out of bounds", kInternalError);
  const auto first = Storage_.begin() + Head_ + offset;
  return TBytes(first, first + count);
}

uint8_t TCorvaneTlsByteQueue::PeekByte(int32_t offset) const
{
  if (offset < 0 || offset >= Count())
    throw ECorvaneTlsError("TLS buffer offset is out of bounds", kInternalError);
  return Storage_[static_cast<size_t>(Head_ + offset)];
}

void TCorvaneTlsByteQueue::Discard(int32_t n)
{
  if (n < 0 || n > Count())
    throw ECorvaneTlsError("TLS discard range is out of bounds", kInternalError);
  // Wipes at once, since these bytes may stay in the block long after they were consumed.
  if (n > 0)
    CryptoWipeMemory(Storage_.data() + Head_, static_cast<size_t>(n));
  Head_ += n;
  // An emptied queue starts again at the front, so the next Append has the whole block without
  // moving data.
  if (Head_ == Tail_) {
    Head_ = 0;
    Tail_ = 0;
  }
}

void TCorvaneTlsByteQueue::Clear()
{
  // Passes the whole block to the wipe, not just the part between Head_ and Tail_.
  CryptoWipeBytes(Storage_);
  Head_ = 0;
  Tail_ = 0;
}
