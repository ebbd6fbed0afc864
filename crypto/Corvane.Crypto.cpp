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

// ---------------------------------------------------------------------------------------------
// Cipher objects and AEAD.

#include "Corvane.Crypto.Cipher.h"

TCorvaneCryptoCipher::TCorvaneCryptoCipher(TCorvaneCryptoCipherKind kind, TCorvaneCryptoCipherMode mode,
                                           const TBytes& key)
{
  using K = TCorvaneCryptoCipherKind;
  using M = TCorvaneCryptoCipherMode;
  if (static_cast<uint8_t>(mode) > 4)
    throw ECorvaneCryptoError("Unsupported cipher mode");
  if (kind == K::ckChaCha20Poly1305 && mode != M::cmAEAD)
    throw ECorvaneCryptoError("ChaCha20-Poly1305 requires AEAD mode");
  if (mode == M::cmAEAD && kind != K::ckAES && kind != K::ckChaCha20Poly1305)
    throw ECorvaneCryptoError("AEAD mode is not supported by this cipher");
  if (mode == M::cmCFB128 && kind != K::ckAES)
    throw ECorvaneCryptoError("CFB128 mode requires AES");
  Kind_ = kind;
  Mode_ = mode;
  switch (kind) {
  case K::ckAES:
    Cipher_ = std::make_unique<TCipher_Rijndael>();
    break;
  case K::ckDES:
    Cipher_ = std::make_unique<TCipher_1DES>();
    break;
  case K::ckTripleDES:
    Cipher_ = std::make_unique<TCipher_3DES>();
    break;
  case K::ckChaCha20Poly1305:
    Cipher_ = std::make_unique<TCipher_Chacha20Poly1305>();
    break;
  default:
    throw ECorvaneCryptoError("Unsupported cipher algorithm");
  }
  static constexpr TSymmetricMode ObjectMode[5] = {TSymmetricMode::smECB, TSymmetricMode::smCBC,
                                                   TSymmetricMode::smCTR, TSymmetricMode::smECB,
                                                   TSymmetricMode::smGCM};
  // Should either raise, the unique_ptr frees (and thereby wipes) the cipher object.
  Cipher_->SetMode(ObjectMode[static_cast<uint8_t>(mode)]);
  Cipher_->SetKey(key);
}

TCorvaneCryptoCipher::~TCorvaneCryptoCipher() = default;

int32_t TCorvaneCryptoCipher::GetBlockSize() const { return Cipher_->GetBlockSize(); }

void TCorvaneCryptoCipher::CheckIV(const TBytes& iv) const
{
  if (Mode_ == TCorvaneCryptoCipherMode::cmECB) {
    if (!iv.empty())
      throw ECorvaneCryptoError("ECB mode does not use an IV");
    return;
  }
  const int32_t expected = Mode_ == TCorvaneCryptoCipherMode::cmAEAD ? 12 : GetBlockSize();
  if (iv.size() != static_cast<size_t>(expected))
    throw CryptoErrorFmt("Invalid IV or nonce size: expected %d bytes, received %d",
                         {expected, static_cast<int64_t>(iv.size())});
}

TBytes TCorvaneCryptoCipher::Encrypt(const TBytes& input, const TBytes& iv) { return Transform(input, iv, true); }

TBytes TCorvaneCryptoCipher::Decrypt(const TBytes& input, const TBytes& iv) { return Transform(input, iv, false); }

TBytes TCorvaneCryptoCipher::Transform(const TBytes& input, const TBytes& iv, bool encrypt)
{
  if (Mode_ == TCorvaneCryptoCipherMode::cmAEAD)
    throw ECorvaneCryptoError("Call Seal or Open when using AEAD mode");
  CryptoCheckSize(input, "Cipher input");
  if (Mode_ == TCorvaneCryptoCipherMode::cmCFB128)
    return Cfb128(input, iv, encrypt);
  CheckIV(iv);
  if ((Mode_ == TCorvaneCryptoCipherMode::cmECB || Mode_ == TCorvaneCryptoCipherMode::cmCBC) &&
      input.size() % static_cast<size_t>(GetBlockSize()) != 0)
    throw ECorvaneCryptoError("Input length must be a multiple of the block size");
  if (Mode_ != TCorvaneCryptoCipherMode::cmECB)
    Cipher_->SetIVBytes(iv);
  TBytes output = input;
  try {
    if (encrypt)
      Cipher_->EncryptBuffer(output.data(), static_cast<int32_t>(output.size()));
    else
      Cipher_->DecryptBuffer(output.data(), static_cast<int32_t>(output.size()));
  } catch (...) {
    CryptoWipeBytes(output);
    throw;
  }
  return output;
}

// NIST SP 800-38A CFB with 128-bit segments over the raw AES block function (the cipher object
// is in ECB mode); the last segment may be short, so no padding is needed.
TBytes TCorvaneCryptoCipher::Cfb128(const TBytes& input, const TBytes& iv, bool encrypt)
{
  CheckIV(iv);
  uint8_t r[16];
  uint8_t k[16];
  std::memcpy(r, iv.data(), 16);
  TBytes output(input.size());
  for (size_t done = 0; done < input.size(); done += 16) {
    const size_t n = input.size() - done < 16 ? input.size() - done : 16;
    std::memcpy(k, r, 16);
    Cipher_->EncryptBuffer(k, 16);
    for (size_t i = 0; i < n; ++i) {
      output[done + i] = static_cast<uint8_t>(input[done + i] ^ k[i]);
      r[i] = encrypt ? output[done + i] : input[done + i];
    }
  }
  CryptoWipeMemory(k, sizeof k);
  CryptoWipeMemory(r, sizeof r);
  return output;
}

void TCorvaneCryptoCipher::Seal(const TBytes& plaintext, const TBytes& nonce, const TBytes& additionalData,
                                TBytes& ciphertext, TBytes& tag)
{
  CryptoWipeBytes(ciphertext);
  CryptoWipeBytes(tag);
  if (Mode_ != TCorvaneCryptoCipherMode::cmAEAD)
    throw ECorvaneCryptoError("Cipher is not in AEAD mode");
  CryptoCheckSize(plaintext, "Cipher plaintext");
  CryptoCheckSize(additionalData, "Cipher additional authenticated data");
  CheckIV(nonce);
  Cipher_->SetIVBytes(nonce);
  Cipher_->SetAuthenticatedData(additionalData);
  ciphertext = plaintext;
  try {
    Cipher_->EncryptBuffer(ciphertext.data(), static_cast<int32_t>(ciphertext.size()));
    tag = Cipher_->GetTag();
  } catch (...) {
    CryptoWipeBytes(ciphertext);
    CryptoWipeBytes(tag);
    throw;
  }
}

bool TCorvaneCryptoCipher::Open(const TBytes& ciphertext, const TBytes& nonce, const TBytes& additionalData,
                                const TBytes& tag, TBytes& plaintext)
{
  CryptoWipeBytes(plaintext);
  if (Mode_ != TCorvaneCryptoCipherMode::cmAEAD)
    throw ECorvaneCryptoError("Cipher is not in AEAD mode");
  CryptoCheckSize(ciphertext, "Ciphertext");
  CryptoCheckSize(additionalData, "Cipher additional authenticated data");
  CheckIV(nonce);
  if (tag.size() != 16)
    return false;
  Cipher_->SetIVBytes(nonce);
  Cipher_->SetAuthenticatedData(additionalData);
  Cipher_->SetExpectedTag(tag, 0, 16);
  plaintext = ciphertext;
  try {
    Cipher_->DecryptBuffer(plaintext.data(), static_cast<int32_t>(plaintext.size()));
  } catch (const ECorvaneCryptoAuthenticationError&) {
    // The buffer holds unverified plaintext: release none of it.
    CryptoWipeBytes(plaintext);
    return false;
  } catch (...) {
    CryptoWipeBytes(plaintext);
    throw;
  }
  return true;
}
