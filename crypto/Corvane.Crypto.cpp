#include "Corvane.Crypto.h"

#include <cstring>
#include <limits>

namespace {
constexpr int64_t MaxBufferSize = std::numeric_limits<int32_t>::max();
}

void CryptoCheckRange(const TBytes& bytes, int32_t offset, int32_t count)
{
  const int64_t length = static_cast<int64_t>(bytes.size());
  if (offset < 0 || count < 0 || offset > length || count > length - offset)
    throw ECorvaneCryptoError("Buffer range is out of bounds");
}

void CryptoCheckBuffer(const void* pointer, int64_t length)
{
  if (length < 0)
    throw ECorvaneCryptoError("Buffer size must not be negative");
  if (length > 0 && pointer == nullptr)
    throw ECorvaneCryptoError("Buffer must not be nil");
  if (length > MaxBufferSize)
    throw ECorvaneCryptoError("Buffer size exceeds the supported limit");
}

void CryptoCheckSize(const TBytes& bytes, std::string_view what)
{
  if (static_cast<uint64_t>(bytes.size()) > static_cast<uint64_t>(MaxBufferSize))
    throw CryptoErrorFmt("%s size exceeds the supported limit", {what});
}

void CryptoRequire32Bytes(const TBytes& bytes, std::string_view what)
{
  if (bytes.size() != 32)
    throw CryptoErrorFmt("%s must be 32 bytes", {what});
}

TBytes CryptoCopyBytes(const TBytes& bytes) { return bytes; }

void CryptoWipeMemory(void* pointer, size_t length)
{
  if (pointer && length)
    explicit_bzero(pointer, length);
}

void CryptoWipeBytes(TBytes& bytes)
{
  CryptoWipeMemory(bytes.data(), bytes.size());
  bytes.clear();
  bytes.shrink_to_fit();
}

bool CryptoConstantTimeEquals(const TBytes& a, const TBytes& b)
{
  if (a.size() != b.size())
    return false;
  volatile uint8_t diff = 0;
  for (size_t i = 0; i < a.size(); ++i)
    diff = static_cast<uint8_t>(diff | (a[i] ^ b[i]));
  return diff == 0;
}

// ---- Hashes, HMAC, HKDF and random bytes ----

#include <algorithm>
#include <iterator>

#include "Corvane.Crypto.Hash.h"
#include "Corvane.Crypto.Hmac.h"
#include "Corvane.Crypto.Rng.h"

namespace {

struct THashKindInfo {
  THashAlgorithmClass Class;
  int DigestSize;
};

const THashKindInfo& HashKindInfo(TCorvaneCryptoHashKind kind)
{
  static const THashKindInfo table[] = {
      {&THash_MD5::Create, 16},      {&THash_SHA1::Create, 20},     {&THash_SHA2_224::Create, 28},
      {&THash_SHA2_256::Create, 32}, {&THash_SHA2_384::Create, 48}, {&THash_SHA2_512::Create, 64},
  };
  const auto i = static_cast<size_t>(kind);
  if (i >= std::size(table))
    throw ECorvaneCryptoError("Unsupported hash algorithm");
  return table[i];
}

void AbsorbBytes(THashAlgorithm& hash, const TBytes& bytes, int32_t offset, int32_t count)
{
  CryptoCheckRange(bytes, offset, count);
  if (count > 0)
    hash.TransformBlock(bytes.data(), offset, count);
}

void AbsorbBuffer(THashAlgorithm& hash, const void* pointer, int64_t length)
{
  CryptoCheckBuffer(pointer, length);
  if (length > 0)
    hash.TransformBlock(static_cast<const uint8_t*>(pointer), 0, static_cast<int32_t>(length));
}

// Finishes the message, copies the result and starts the next message.
TBytes FinishMessage(THashAlgorithm& hash)
{
  hash.TransformFinalBlock(nullptr, 0, 0);
  TBytes result = hash.HashValue();
  hash.Initialize();
  return result;
}

}  // namespace

std::unique_ptr<THashAlgorithm> CreateHashAlgorithm(TCorvaneCryptoHashKind kind) { return HashKindInfo(kind).Class(); }

THashAlgorithmClass HashAlgorithmClass(TCorvaneCryptoHashKind kind) { return HashKindInfo(kind).Class; }

int HashDigestSize(TCorvaneCryptoHashKind kind) { return HashKindInfo(kind).DigestSize; }

TCorvaneCryptoHash::TCorvaneCryptoHash(TCorvaneCryptoHashKind kind) : Hash_(CreateHashAlgorithm(kind)), Kind_(kind) {}

TCorvaneCryptoHash::~TCorvaneCryptoHash() = default;

void TCorvaneCryptoHash::Update(const TBytes& bytes) { Update(bytes, 0, static_cast<int32_t>(bytes.size())); }

void TCorvaneCryptoHash::Update(const TBytes& bytes, int32_t offset, int32_t count)
{
  AbsorbBytes(*Hash_, bytes, offset, count);
}

void TCorvaneCryptoHash::UpdateBuffer(const void* pointer, int64_t length) { AbsorbBuffer(*Hash_, pointer, length); }

TBytes TCorvaneCryptoHash::Final() { return FinishMessage(*Hash_); }

int TCorvaneCryptoHash::GetHashSize() const { return Hash_->HashSize(); }

TCorvaneCryptoHmac::TCorvaneCryptoHmac(TCorvaneCryptoHashKind kind, const TBytes& key)
    : Hmac_(std::make_unique<THMAC>(HashAlgorithmClass(kind), key)), Kind_(kind)
{
}

TCorvaneCryptoHmac::~TCorvaneCryptoHmac() = default;

void TCorvaneCryptoHmac::Reset() { Hmac_->Initialize(); }

void TCorvaneCryptoHmac::Update(const TBytes& bytes) { Update(bytes, 0, static_cast<int32_t>(bytes.size())); }

void TCorvaneCryptoHmac::Update(const TBytes& bytes, int32_t offset, int32_t count)
{
  AbsorbBytes(*Hmac_, bytes, offset, count);
}

void TCorvaneCryptoHmac::UpdateBuffer(const void* pointer, int64_t length) { AbsorbBuffer(*Hmac_, pointer, length); }

TBytes TCorvaneCryptoHmac::Final() { return FinishMessage(*Hmac_); }

int TCorvaneCryptoHmac::GetHashSize() const { return Hmac_->HashSize(); }

TBytes CryptoHash(TCorvaneCryptoHashKind kind, const TBytes& bytes)
{
  TCorvaneCryptoHash hash(kind);
  hash.Update(bytes);
  return hash.Final();
}

TBytes CryptoHashBuffer(TCorvaneCryptoHashKind kind, const void* pointer, int64_t length)
{
  TCorvaneCryptoHash hash(kind);
  hash.UpdateBuffer(pointer, length);
  return hash.Final();
}

TBytes CryptoHmac(TCorvaneCryptoHashKind kind, const TBytes& key, const TBytes& bytes)
{
  TCorvaneCryptoHmac mac(kind, key);
  mac.Update(bytes);
  return mac.Final();
}

TBytes CryptoHmacEx(uint8_t kind, const TBytes& key, const TBytes& bytes)
{
  return CryptoHmac(static_cast<TCorvaneCryptoHashKind>(kind), key, bytes);
}

TBytes CryptoHkdfExpand(TCorvaneCryptoHashKind kind, const TBytes& prk, const TBytes& info, int32_t length)
{
  if (length < 0)
    throw ECorvaneCryptoError("HKDF output length must not be negative");
  TCorvaneCryptoHmac mac(kind, prk);
  const int64_t hashLen = mac.GetHashSize();
  if (static_cast<int64_t>(length) > 255 * hashLen)
    throw ECorvaneCryptoError("HKDF output is too long");

  TBytes result(static_cast<size_t>(length));
  TBytes t, block;
  try {
    int64_t done = 0;
    uint8_t counter = 1;
    while (done < length) {
      mac.Reset();
      mac.Update(t);
      mac.Update(info);
      mac.UpdateBuffer(&counter, 1);
      block = mac.Final();
      const int64_t take = std::min<int64_t>(length - done, hashLen);
      std::memcpy(result.data() + done, block.data(), static_cast<size_t>(take));
      done += take;
      CryptoWipeBytes(t);
      t = std::move(block);
      block.clear();
      if (done < length)
        ++counter;
    }
  } catch (...) {
    CryptoWipeBytes(t);
    CryptoWipeBytes(block);
    CryptoWipeBytes(result);
    throw;
  }
  CryptoWipeBytes(t);
  CryptoWipeBytes(block);
  return result;
}

TBytes CryptoRandomBytes(int32_t count)
{
  if (count < 0)
    throw ECorvaneCryptoError("Random byte count must not be negative");
  TBytes result(static_cast<size_t>(count));
  if (count > 0)
    SystemRandomFill(result.data(), count);
  return result;
}
