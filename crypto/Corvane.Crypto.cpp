/*
 * Implements the library's callable operations on top of its primitive classes: hashing, HMAC,
 * HKDF, ciphers, RSA and elliptic-curve functions, and ASN.1 lookup. Arguments are checked here,
 * then the work goes to a hash, cipher, big-integer or curve routine. Misuse is generally raised
 * as ECorvaneCryptoError, while data that fails verification makes Open and CryptoRsaVerify return
 * false. Cipher objects are keyed once in the constructor and take the IV or nonce with each call.
 * Modular powers have a public route, CryptoModPow, and a route for secret exponents,
 * CryptoModPowSecret, which does the same work for each exponent bit.
 */
#include "Corvane.Crypto.h"

#include <cstring>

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
  // Rows are looked up by the numeric value of the kind, so their order must match the enum; the
  // table in DigestInfoPrefix relies on the same order.
  static const THashKindInfo table[] = {
      {&THash_MD5::Create, 16},      {&THash_SHA1::Create, 20},     {&THash_SHA2_224::Create, 28},
      {&THash_SHA2_256::Create, 32}, {&THash_SHA2_384::Create, 48}, {&THash_SHA2_512::Create, 64},
  };
  const auto i = static_cast<size_t>(kind);
  // CryptoHmacEx casts an arbitrary byte to the enum, so this bound is what keeps an unknown kind
  // from reading past the table.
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

// Starts a new message under the same key, which CryptoHkdfExpand relies on for each of its
// blocks.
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

// Chains HMAC blocks keyed with prk: each one covers the previous block, info and a one-byte
// counter that starts at 1. With SHA-256 and a length of 42, the first block gives 32 bytes and
// the second gives 10. A length of 0 returns an empty string.
TBytes CryptoHkdfExpand(TCorvaneCryptoHashKind kind, const TBytes& prk, const TBytes& info, int32_t length)
{
  if (length < 0)
    throw ECorvaneCryptoError("HKDF output length must not be negative");
  TCorvaneCryptoHmac mac(kind, prk);
  const int64_t hashLen = mac.GetHashSize();
  // The counter is one byte, so 255 blocks are the limit, which is 8160 bytes for SHA-256.
  if (static_cast<int64_t>(length) > 255 * hashLen)
    throw ECorvaneCryptoError("HKDF output is too long");

  TBytes result(static_cast<size_t>(length));
  TBytes t, block;
  try {
    int64_t done = 0;
    uint8_t counter = 1;
    while (done < length) {
      mac.Reset();
      // t is empty in the first round, so that block covers only info and the counter.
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
      // Not stepping after the last block keeps the counter from wrapping when all 255 blocks are
      // used.
      if (done < length)
        ++counter;
    }
  } catch (...) {
    // A partly filled result is derived key material as well, so it is wiped along with the chain
    // values before the error goes on.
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
  // The mode indexes ObjectMode below, so a value beyond its five entries has to be refused first.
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
  // CFB128 runs the cipher object in ECB because Cfb128 builds the chaining itself; AEAD maps to
  // smGCM for ChaCha20-Poly1305 as well as for AES.
  static constexpr TSymmetricMode ObjectMode[5] = {TSymmetricMode::smECB, TSymmetricMode::smCBC,
                                                   TSymmetricMode::smCTR, TSymmetricMode::smECB,
                                                   TSymmetricMode::smGCM};
  // Should either raise, the unique_ptr frees (and thereby wipes) the cipher object.
  Cipher_->SetMode(ObjectMode[static_cast<uint8_t>(mode)]);
  // Setting the key after the mode lets FinishKeySetup prepare the authenticator once, with the
  // key in place.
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
  // The size must match exactly: 12 bytes for AEAD, otherwise one full block, which is 16 bytes
  // for AES and 8 for DES. The base SetIV alone would accept a shorter one.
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
  // The CBC engine would process a short tail in its own way, so such input has to be refused
  // here; callers add and strip any padding themselves.
  if ((Mode_ == TCorvaneCryptoCipherMode::cmECB || Mode_ == TCorvaneCryptoCipherMode::cmCBC) &&
      input.size() % static_cast<size_t>(GetBlockSize()) != 0)
    throw ECorvaneCryptoError("Input length must be a multiple of the block size");
  // Setting the IV restarts the chain or counter, so the result does not depend on earlier calls.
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
    // Encrypts the register r into k, the keystream for this segment. Both directions use
    // EncryptBuffer, because decryption needs the same keystream.
    std::memcpy(k, r, 16);
    Cipher_->EncryptBuffer(k, 16);
    for (size_t i = 0; i < n; ++i) {
      output[done + i] = static_cast<uint8_t>(input[done + i] ^ k[i]);
      // The register takes ciphertext in both directions: the output when encrypting, the input
      // when decrypting. A short last segment updates only the first n bytes, which does not
      // matter because the loop ends there.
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
  // The outputs are emptied before the inputs are read, so ciphertext and tag must be different
  // objects from plaintext, nonce and additionalData. Emptying first also means a failed check
  // leaves no earlier result behind.
  CryptoWipeBytes(ciphertext);
  CryptoWipeBytes(tag);
  if (Mode_ != TCorvaneCryptoCipherMode::cmAEAD)
    throw ECorvaneCryptoError("Cipher is not in AEAD mode");
  CryptoCheckSize(plaintext, "Cipher plaintext");
  CryptoCheckSize(additionalData, "Cipher additional authenticated data");
  CheckIV(nonce);
  Cipher_->SetIVBytes(nonce);
  // Set on each call, even when empty, because the cipher object may still hold the data of the
  // previous call.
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
  // As in Seal, the output must not be one of the inputs, since it is wiped first.
  CryptoWipeBytes(plaintext);
  if (Mode_ != TCorvaneCryptoCipherMode::cmAEAD)
    throw ECorvaneCryptoError("Cipher is not in AEAD mode");
  CryptoCheckSize(ciphertext, "Ciphertext");
  CryptoCheckSize(additionalData, "Cipher additional authenticated data");
  CheckIV(nonce);
  // A tag of the wrong length counts as failed authentication, not as misuse, so the answer is
  // false.
  if (tag.size() != 16)
    return false;
  Cipher_->SetIVBytes(nonce);
  Cipher_->SetAuthenticatedData(additionalData);
  // Must be in place before DecryptBuffer, which compares the tag at the end of the same call.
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

// ---- RSA verification and modular exponentiation ----

#include "Corvane.Crypto.BigInteger.h"
#include "Corvane.Crypto.Functions.h"
#include "Corvane.Crypto.MontgomeryPow.h"

namespace {

// Keys beyond these sizes are refused before any arithmetic, so that a hostile certificate or
// handshake cannot tie up the caller with an enormous modular exponentiation.
constexpr int32_t MaxRsaModulusBits = 16384;
constexpr size_t MaxRsaExponentBytes = 8;

// Wipes the listed byte strings when the scope ends, on every way out.
class TWipeBytesOnExit {
public:
  // Holds pointers only, so it must be declared after the strings it names: locals are destroyed
  // in reverse order, and the strings have to be alive when it runs. Strings assigned later are
  // still covered, because their addresses do not change.
  explicit TWipeBytesOnExit(std::initializer_list<TBytes*> items) : Items_(items) {}
  ~TWipeBytesOnExit()
  {
    for (TBytes* b : Items_)
      CryptoWipeBytes(*b);
  }
  TWipeBytesOnExit(const TWipeBytesOnExit&) = delete;
  TWipeBytesOnExit& operator=(const TWipeBytesOnExit&) = delete;

private:
  std::vector<TBytes*> Items_;
};

// DER of DigestInfo up to the digest, NULL parameters (RFC 8017 9.2 note 1).
TBytes DigestInfoPrefix(TCorvaneCryptoHashKind kind)
{
  static const char* const prefixes[] = {
      "3020300C06082A864886F70D020505000410",     // MD5
      "3021300906052B0E03021A05000414",           // SHA-1
      "302D300D06096086480165030402040500041C",   // SHA-224
      "3031300D060960864801650304020105000420",   // SHA-256
      "3041300D060960864801650304020205000430",   // SHA-384
      "3051300D060960864801650304020305000440",   // SHA-512
  };
  const auto i = static_cast<size_t>(kind);
  if (i >= std::size(prefixes))
    throw ECorvaneCryptoError("Unsupported hash algorithm");
  return HexToBytes(prefixes[i]);
}

// MGF1 (RFC 8017 B.2.1).
TBytes Mgf1(TCorvaneCryptoHashKind kind, const TBytes& seed, int32_t maskLen)
{
  if (maskLen < 0)
    throw ECorvaneCryptoError("Mask length must not be negative");
  TBytes result(static_cast<size_t>(maskLen));
  TBytes buffer = seed;
  buffer.resize(seed.size() + 4);
  TBytes digest;
  TWipeBytesOnExit wipe({&buffer, &digest});
  size_t filled = 0;
  // Hashes the seed followed by a four-byte big-endian counter until the mask is full, cutting the
  // last digest. With SHA-256 a mask of 223 bytes takes seven digests: six whole ones give 192
  // bytes and the seventh gives 31.
  for (uint32_t counter = 0; filled < result.size(); ++counter) {
    for (int i = 0; i < 4; ++i)
      buffer[seed.size() + static_cast<size_t>(i)] = static_cast<uint8_t>(counter >> (24 - 8 * i));
    CryptoWipeBytes(digest);
    digest = CryptoHash(kind, buffer);
    const size_t take = std::min(digest.size(), result.size() - filled);
    std::memcpy(result.data() + filled, digest.data(), take);
    filled += take;
  }
  return result;
}

// Encode and compare (RFC 8017 8.2.2 step 3): no parsing of the recovered block.
bool VerifyPkcs1v15Encoding(TCorvaneCryptoHashKind kind, const TBytes& digest, const TBytes& em)
{
  if (static_cast<int>(digest.size()) != HashDigestSize(kind))
    return false;
  TBytes prefix = DigestInfoPrefix(kind);
  TBytes expected;
  TWipeBytesOnExit wipe({&prefix, &expected});
  // What is left for the FF bytes after the prefix, the digest and three fixed bytes. For SHA-256
  // and a 256-byte block that is 256 - 19 - 32 - 3 = 202. The arithmetic is signed, so a block
  // that is too small gives a negative number, which the minimum of 8 refuses.
  const int64_t padding = static_cast<int64_t>(em.size()) - static_cast<int64_t>(prefix.size()) -
                          static_cast<int64_t>(digest.size()) - 3;
  if (padding < 8)
    return false;
  expected.reserve(em.size());
  expected.push_back(0x00);
  expected.push_back(0x01);
  expected.insert(expected.end(), static_cast<size_t>(padding), 0xFF);
  expected.push_back(0x00);
  expected.insert(expected.end(), prefix.begin(), prefix.end());
  expected.insert(expected.end(), digest.begin(), digest.end());
  return CryptoConstantTimeEquals(expected, em);
}

// EMSA-PSS-VERIFY (RFC 8017 9.1.2).
bool VerifyPssEncoding(TCorvaneCryptoHashKind kind, const TBytes& mHash, const TBytes& em, int32_t modBits,
                       int32_t sLen)
{
  const int32_t hLen = HashDigestSize(kind);
  if (static_cast<int32_t>(mHash.size()) != hLen)
    return false;
  // -1 asks for a salt as long as the digest; other negative values are refused.
  if (sLen == -1)
    sLen = hLen;
  if (sLen < 0)
    return false;
  // The encoding is one bit shorter than the modulus. With 2048 bits emBits is 2047 and emLen is
  // 256. With 2049 bits emLen is still 256 while em has 257 bytes, so one leading byte must be
  // zero.
  const int32_t emBits = modBits - 1;
  const int32_t emLen = (emBits + 7) / 8;
  if (emLen < 1 || static_cast<int64_t>(em.size()) < emLen)
    return false;
  const size_t lead = em.size() - static_cast<size_t>(emLen);
  for (size_t i = 0; i < lead; ++i)
    if (em[i] != 0)
      return false;

  TBytes block(em.begin() + static_cast<std::ptrdiff_t>(lead), em.end());
  TBytes db, mask, h, mPrime, hPrime;
  TWipeBytesOnExit wipe({&block, &db, &mask, &h, &mPrime, &hPrime});
  if (block.back() != 0xBC)
    return false;
  // The block is laid out as the masked db, then h, then the closing 0xBC. For 2048 bits, SHA-256
  // and a 32-byte salt, dbLen is 223 and psLen is 190. A negative psLen means the salt cannot fit;
  // refusing it also ensures that dbLen is at least 1, so db[0] exists.
  const int64_t dbLen = int64_t(emLen) - hLen - 1;
  const int64_t psLen = dbLen - sLen - 1;
  if (psLen < 0)
    return false;
  db.assign(block.begin(), block.begin() + dbLen);
  h.assign(block.begin() + dbLen, block.begin() + dbLen + hLen);
  // Counts the bits of the first byte that lie above emBits: 1 for a 2048-bit modulus, which gives
  // the mask 0x80. They must be zero before unmasking and are cleared after it, since the XOR
  // fills them.
  const int zeroBits = 8 * emLen - emBits;
  if (zeroBits > 0 && (db[0] & static_cast<uint8_t>(0xFF << (8 - zeroBits))) != 0)
    return false;
  mask = Mgf1(kind, h, static_cast<int32_t>(dbLen));
  for (size_t i = 0; i < db.size(); ++i)
    db[i] ^= mask[i];
  if (zeroBits > 0)
    db[0] &= static_cast<uint8_t>(0xFF >> zeroBits);
  // After unmasking, db must read as psLen zeros, a single 0x01 and then the salt.
  for (int64_t i = 0; i < psLen; ++i)
    if (db[static_cast<size_t>(i)] != 0)
      return false;
  if (db[static_cast<size_t>(psLen)] != 0x01)
    return false;
  // Eight zero bytes, the message hash and the recovered salt are hashed again; the signature
  // holds only if this reproduces h.
  mPrime.assign(8, 0);
  mPrime.insert(mPrime.end(), mHash.begin(), mHash.end());
  mPrime.insert(mPrime.end(), db.end() - sLen, db.end());
  hPrime = CryptoHash(kind, mPrime);
  return CryptoConstantTimeEquals(hPrime, h);
}

// Montgomery arithmetic on n-word vectors, least significant word first.

using TWords = TBigIntegerLimbs;  // wiped when released

// Zero-extended to n words; "Integer is wider than the modulus" beyond 4n bytes.
TWords BytesToWords(const TBytes& bytes, size_t n)
{
  if (bytes.size() > 4 * n)
    throw ECorvaneCryptoError("Integer is wider than the modulus");
  TWords w(n, 0);
  for (size_t i = 0; i < bytes.size(); ++i) {
    // Bytes are big-endian and words little-endian, so positions count from the end: 01 02 03 04
    // 05 with n = 2 gives w[0] = 0x02030405 and w[1] = 1.
    const size_t fromEnd = bytes.size() - 1 - i;
    w[fromEnd / 4] |= uint32_t(bytes[i]) << (8 * (fromEnd % 4));
  }
  return w;
}

bool WordsLess(const TWords& a, const TWords& b)
{
  for (size_t i = a.size(); i-- > 0;)
    if (a[i] != b[i])
      return a[i] < b[i];
  return false;
}

// All ones when x is non-zero, else zero, without a branch.
inline uint32_t NonZeroMask(uint32_t x) { return 0u - ((x | (0u - x)) >> 31); }

// -M^-1 mod 2^32 by Newton's iteration: each step doubles the number of correct low bits.
uint32_t MontgomeryInverse(uint32_t m0)
{
  if ((m0 & 1) == 0)
    throw ECorvaneCryptoError("Modulus must be odd");
  uint32_t c = 1;
  // Five steps take 1 correct bit to 32. For m0 = 3, c ends as 0xAAAAAAAB and the function returns
  // 0x55555555; 3 * 0x55555555 + 1 is 0 modulo 2^32.
  for (int i = 0; i < 5; ++i)
    c *= 2 - m0 * c;
  return 0u - c;
}

// out := a * b * R^-1 mod M, the same word operations whatever the values. t is scratch of 2n + 1
// words; out may be a or b.
void MontgomeryMultiply(const TWords& a, const TWords& b, const TWords& m, uint32_t mInv, TWords& out, TWords& t)
{
  const size_t n = m.size();
  if (n == 0 || a.size() != n || b.size() != n)
    throw ECorvaneCryptoError("Invalid Montgomery operand size");
  // t must be a separate vector from a and b, as it is cleared before they are read. out may share
  // storage with them because it is written only after both have been used up.
  t.assign(2 * n + 1, 0);
  for (size_t i = 0; i < n; ++i) {
    uint64_t carry = 0;
    for (size_t j = 0; j < n; ++j) {
      const uint64_t p = uint64_t(a[i]) * b[j] + t[i + j] + carry;
      t[i + j] = static_cast<uint32_t>(p);
      carry = p >> 32;
    }
    // The carry is taken to the top word even when it is already zero, so the number of steps
    // depends only on n.
    for (size_t k = i + n; k <= 2 * n; ++k) {
      const uint64_t s = uint64_t(t[k]) + carry;
      t[k] = static_cast<uint32_t>(s);
      carry = s >> 32;
    }
  }
  for (size_t i = 0; i < n; ++i) {
    // u is chosen so that adding u * M, shifted up by i words, makes word i zero. After n rounds
    // the low half is zero, and dropping it divides by R = 2^(32n).
    const uint32_t u = t[i] * mInv;
    uint64_t carry = 0;
    for (size_t j = 0; j < n; ++j) {
      const uint64_t p = uint64_t(u) * m[j] + t[i + j] + carry;
      t[i + j] = static_cast<uint32_t>(p);
      carry = p >> 32;
    }
    for (size_t k = i + n; k <= 2 * n; ++k) {
      const uint64_t s = uint64_t(t[k]) + carry;
      t[k] = static_cast<uint32_t>(s);
      carry = s >> 32;
    }
  }
  // The candidate t[n .. 2n] is below 2M: subtract M once and keep the difference when the
  // candidate had a top word or the subtraction did not borrow.
  if (out.size() != n) {
    CryptoWipeMemory(out.data(), out.size() * sizeof(uint32_t));
    out.assign(n, 0);
  }
  uint32_t borrow = 0;
  TWords d(n);
  for (size_t k = 0; k < n; ++k) {
    const uint64_t diff = uint64_t(t[n + k]) - m[k] - borrow;
    d[k] = static_cast<uint32_t>(diff);
    borrow = static_cast<uint32_t>(diff >> 32) & 1;
  }
  // borrow - 1 is all ones when the subtraction did not borrow and zero when it did.
  const uint32_t takeDiff = NonZeroMask(t[2 * n]) | (borrow - 1);
  for (size_t k = 0; k < n; ++k)
    out[k] = (d[k] & takeDiff) | (t[n + k] & ~takeDiff);
}

// R^2 mod M by 64n modular doublings of 1, each chosen by a mask.
TWords MontgomeryRSquared(const TWords& m)
{
  const size_t n = m.size();
  TWords x(n, 0), d(n);
  // x stays below M throughout, which needs M to be greater than 1. For a one-word M of 5 the
  // doublings run 1, 2, 4, 3, 1, and 64 of them give 2^64 mod 5 = 1.
  x[0] = 1;
  for (size_t step = 0; step < 64 * n; ++step) {
    uint32_t carry = 0;
    for (size_t k = 0; k < n; ++k) {
      const uint32_t next = x[k] >> 31;
      x[k] = (x[k] << 1) | carry;
      carry = next;
    }
    uint32_t borrow = 0;
    for (size_t k = 0; k < n; ++k) {
      const uint64_t diff = uint64_t(x[k]) - m[k] - borrow;
      d[k] = static_cast<uint32_t>(diff);
      borrow = static_cast<uint32_t>(diff >> 32) & 1;
    }
    // The difference is also taken when the doubling carried out of the top word, because the true
    // value then needs more than n words and so exceeds M.
    const uint32_t takeDiff = (0u - carry) | (borrow - 1);
    for (size_t k = 0; k < n; ++k)
      x[k] = (d[k] & takeDiff) | (x[k] & ~takeDiff);
  }
  return x;
}

TBytes ModPowMontgomery(const TBytes& base, const TBytes& exponent, const TBytes& modulus)
{
  // n follows the byte length of modulus, leading zeros included, and base and exponent must fit
  // in the same number of words.
  const size_t n = (modulus.size() + 3) / 4;
  if (n == 0)
    throw ECorvaneCryptoError("Modulus must not be empty");
  const TWords m = BytesToWords(modulus, n);
  const TWords b = BytesToWords(base, n);
  const TWords e = BytesToWords(exponent, n);
  // MontgomeryMultiply subtracts M at most once, which is enough only for operands below M.
  if (!WordsLess(b, m))
    throw ECorvaneCryptoError("Base must be smaller than the modulus");
  const uint32_t mInv = MontgomeryInverse(m[0]);

  TBytes result(modulus.size(), 0);
  // Modulo 1 every power is 0; R mod 1 cannot be formed by the ladder below.
  bool modulusIsOne = m[0] == 1;
  for (size_t k = 1; k < n; ++k)
    modulusIsOne = modulusIsOne && m[k] == 0;
  if (modulusIsOne)
    return result;

  const TWords rr = MontgomeryRSquared(m);
  TWords one(n, 0), scratch, bm(n), x(n), t(n), u(n);
  one[0] = 1;
  // Multiplying by R^2 brings b into Montgomery form, b * R mod M; the same step on 1 gives the
  // starting value R mod M.
  MontgomeryMultiply(b, rr, m, mInv, bm, scratch);
  MontgomeryMultiply(one, rr, m, mInv, x, scratch);
  // Goes through all 32n exponent bits from the top, leading zeros included. Each round squares
  // and multiplies, then keeps the product or the square by mask, so neither branches nor memory
  // indices depend on the exponent's value. For an exponent of 5 the last three rounds give b, b^2
  // and b^5.
  for (size_t i = 32 * n; i-- > 0;) {
    const uint32_t bit = (e[i / 32] >> (i % 32)) & 1;
    MontgomeryMultiply(x, x, m, mInv, t, scratch);
    MontgomeryMultiply(t, bm, m, mInv, u, scratch);
    const uint32_t mask = 0u - bit;
    for (size_t k = 0; k < n; ++k)
      x[k] = (u[k] & mask) | (t[k] & ~mask);
  }
  TWords y(n);
  // Multiplying by a plain 1 removes the factor R.
  MontgomeryMultiply(x, one, m, mInv, y, scratch);
  for (size_t i = 0; i < result.size(); ++i) {
    const size_t fromEnd = result.size() - 1 - i;
    result[i] = static_cast<uint8_t>(y[fromEnd / 4] >> (8 * (fromEnd % 4)));
  }
  return result;
}

}  // namespace

TBytes CryptoStripLeadingZeros(const TBytes& bytes)
{
  size_t i = 0;
  while (i < bytes.size() && bytes[i] == 0)
    ++i;
  return TBytes(bytes.begin() + static_cast<std::ptrdiff_t>(i), bytes.end());
}

bool CryptoBytesLess(const TBytes& a, const TBytes& b)
{
  // Comparing lengths first is right only for numbers without leading zeros or of equal length;
  // CryptoRsaVerify calls this with equal lengths.
  if (a.size() != b.size())
    return a.size() < b.size();
  for (size_t i = 0; i < a.size(); ++i)
    if (a[i] != b[i])
      return a[i] < b[i];
  return false;
}

int32_t CryptoBitLength(const TBytes& bytes)
{
  if (bytes.empty())
    return 0;
  // Zero is kept away from __builtin_clz, whose result is undefined for it. The count is exact
  // only without leading zero bytes: 01 00 gives 8 + 1 = 9 bits.
  const int first = bytes[0] == 0 ? 0 : 32 - __builtin_clz(bytes[0]);
  return static_cast<int32_t>((bytes.size() - 1) * 8) + first;
}

bool CryptoRsaKeySizeSupported(const TBytes& modulus, const TBytes& exponent)
{
  return CryptoBitLength(modulus) <= MaxRsaModulusBits && CryptoStripLeadingZeros(exponent).size() <= MaxRsaExponentBytes;
}

bool CryptoRsaVerify(TCorvaneCryptoHashKind kind, TCorvaneCryptoRsaPadding padding, const TBytes& digest,
                     const TBytes& signature, const TBytes& modulus, const TBytes& exponent, int32_t saltLength)
{
  TBytes n = CryptoStripLeadingZeros(modulus);
  TBytes e = CryptoStripLeadingZeros(exponent);
  TBytes em;
  TWipeBytesOnExit wipe({&n, &e, &em});
  // The signature must be exactly as long as the stripped modulus, with its own leading zeros
  // kept.
  if (n.empty() || e.empty() || signature.size() != n.size())
    return false;
  if (!CryptoRsaKeySizeSupported(n, e))
    return false;
  // An RSA modulus is a product of odd primes, so an even one is malformed. The exponent must be
  // odd as well, and an exponent of 1 would return the signature itself as the encoded block.
  if ((n.back() & 1) == 0 || (e.back() & 1) == 0 || (e.size() == 1 && e[0] == 1))
    return false;
  // A value at or above n would be a second representation of a smaller one, so it is refused.
  if (!CryptoBytesLess(signature, n))
    return false;
  em = CryptoModPow(signature, e, n);
  switch (padding) {
  case TCorvaneCryptoRsaPadding::rpPkcs1v15:
    return VerifyPkcs1v15Encoding(kind, digest, em);
  case TCorvaneCryptoRsaPadding::rpPss:
    return VerifyPssEncoding(kind, digest, em, CryptoBitLength(n), saltLength);
  }
  return false;
}

TBytes CryptoModPow(const TBytes& base, const TBytes& exponent, const TBytes& modulus)
{
  if (exponent.empty() || modulus.empty())
    throw ECorvaneCryptoError("Exponent and modulus must not be empty");
  // MontgomeryPowPublic reports whether it produced the result; if not, the big-integer path below
  // takes over. Secret exponents belong in CryptoModPowSecret instead.
  if (TBytes fast; MontgomeryPowPublic(base, exponent, modulus, fast))
    return fast;
  const TBigInteger b = TBigInteger::CreateFromBytes(base);
  const TBigInteger e = TBigInteger::CreateFromBytes(exponent);
  const TBigInteger m = TBigInteger::CreateFromBytes(modulus);
  if (TBigInteger::IsZeroOrNegative(m))
    throw ECorvaneCryptoError("Modulus must be positive");
  TBytes result;
  TBigInteger::ToBytes(TBigInteger::ModPow(b, e, m), result, static_cast<int32_t>(modulus.size()));
  return result;
}

TBytes CryptoModPowSecret(const TBytes& base, const TBytes& exponent, const TBytes& modulus)
{
  if (exponent.empty())
    throw ECorvaneCryptoError("Secret exponent must not be empty");
  // An even modulus, a base not below the modulus or an exponent that needs more words than it is
  // raised as an error; there is no fallback to TBigInteger.
  return ModPowMontgomery(base, exponent, modulus);
}

// ---------------------------------------------------------------------------------------------
// Public-key operations and ASN.1 documents

#include "Corvane.Crypto.Asn1.h"
#include "Corvane.Crypto.ConstTime.h"
#include "Corvane.Crypto.Curve25519.h"
#include "Corvane.Crypto.NistCurves.h"

namespace {

int CurveIndex(TCorvaneCryptoEcCurve curve)
{
  const int index = static_cast<int>(curve);
  // The result indexes three-entry curve tables, hence the range 0 to 2.
  if (index < 0 || index > 2)
    throw ECorvaneCryptoError("Unsupported elliptic curve");
  return index;
}

// Zeroes a byte string or a fixed buffer on every way out of a scope.
struct TWipeBufferOnExit {
  // As with TWipeBytesOnExit, the guard must be declared after the buffer it points to.
  void* Pointer;
  size_t Length;
  ~TWipeBufferOnExit() { CryptoWipeMemory(Pointer, Length); }
};

}  // namespace

TBytes CryptoX25519PublicKey(const TBytes& privateKey)
{
  CryptoRequire32Bytes(privateKey, "X25519 private key");
  uint8_t key[32];
  TWipeBufferOnExit wipeKey{key, sizeof key};
  std::memcpy(key, privateKey.data(), 32);
  // The remaining 31 bytes are zero, so this is the coordinate 9 in little-endian form, the
  // standard X25519 base point.
  static constexpr uint8_t BasePoint[32] = {9};
  TBytes out(32);
  X25519ScalarMult(out.data(), key, BasePoint);
  return out;
}

TBytes CryptoX25519SharedSecret(const TBytes& privateKey, const TBytes& peerPublicKey)
{
  CryptoRequire32Bytes(privateKey, "X25519 private key");
  CryptoRequire32Bytes(peerPublicKey, "X25519 public key");
  uint8_t key[32], secret[32];
  TWipeBufferOnExit wipeKey{key, sizeof key}, wipeSecret{secret, sizeof secret};
  std::memcpy(key, privateKey.data(), 32);
  X25519ScalarMult(secret, key, peerPublicKey.data());
  uint8_t any = 0;
  // All 32 bytes are ORed without stopping early. A peer key of low order yields an all-zero
  // secret whatever the private key is, so that result must not be used. Only the combined byte
  // goes to CryptoDeclassify, and the branch after it shows just whether everything was zero.
  for (uint8_t b : secret)
    any |= b;
  CryptoDeclassify(&any, sizeof any);
  if (any == 0)
    throw ECorvaneCryptoError("X25519 produced an all-zero secret");
  return TBytes(secret, secret + 32);
}

bool CryptoEd25519Verify(const TBytes& message, const TBytes& signature, const TBytes& publicKey)
{
  CryptoRequire32Bytes(publicKey, "Ed25519 public key");
  return Ed25519Verify(message, signature, publicKey);
}

TBytes CryptoEcPublicKey(TCorvaneCryptoEcCurve curve, const TBytes& privateKey)
{
  return NistPublicKey(CurveIndex(curve), privateKey);
}

TBytes CryptoEcdhSharedSecret(TCorvaneCryptoEcCurve curve, const TBytes& privateKey, const TBytes& peerPublicKey)
{
  return NistSharedSecret(CurveIndex(curve), privateKey, peerPublicKey);
}

TCorvaneCryptoECParameters GetEcCurveParameters(TCorvaneCryptoEcCurve curve)
{
  // Indexed like NistCurveTexts, so both tables must keep the same curve order.
  static constexpr uint32_t KeySizes[3] = {32, 48, 66};
  const int index = CurveIndex(curve);
  const TNistCurveText& t = NistCurveTexts[index];
  TCorvaneCryptoECParameters p;
  p.CurveTag = static_cast<uint8_t>(index + 1);
  p.CryptographyClass = &TCorvaneCryptoECCryptographyFp::CreateFrom;
  p.KeySize = KeySizes[index];
  p.P = t.P;
  p.A = t.A;
  p.B = t.B;
  p.Gx = t.Gx;
  p.Gy = t.Gy;
  p.N = t.N;
  return p;
}

std::unique_ptr<TCorvaneCryptoECCryptographyFp> CreateEcCurve(TCorvaneCryptoEcCurve curve)
{
  return std::make_unique<TCorvaneCryptoECCryptographyFp>(GetEcCurveParameters(curve));
}

bool CryptoEcdsaVerify(TCorvaneCryptoEcCurve curve, const TBytes& digest, const TBytes& signature,
                       const TBytes& publicKey)
{
  // The encoding of the point at infinity is never a usable key.
  if (publicKey.size() == 1 && publicKey[0] == 0x00)
    return false;
  return NistEcdsaVerify(CurveIndex(curve), digest, signature, publicKey);
}

TCorvaneCryptoAsn1Document::TCorvaneCryptoAsn1Document(TCorvaneCryptoAsn1Format format, const TBytes& der)
{
  const int index = static_cast<int>(format);
  if (index < 0 || index > static_cast<int>(TCorvaneCryptoAsn1Format::afRsassaPssParams))
    throw ECorvaneCryptoError("Unsupported ASN.1 format");
  // The formats share their numbers with the first five built-in schemas.
  auto decoder = std::make_unique<TCorvaneCryptoASN1Compiler>();
  // Decoder_ is set only after the DER has loaded, so a malformed document never yields an object;
  // the local pointer frees the decoder when this throws.
  if (!decoder->Load(static_cast<TCorvaneCryptoASN1Description>(index), der))
    throw ECorvaneCryptoError("The ASN.1 document is malformed");
  Decoder_ = std::move(decoder);
}

TCorvaneCryptoAsn1Document::~TCorvaneCryptoAsn1Document() = default;

// Shared by GetBytes, GetInteger and GetOid, which differ only in how they read the element found.
TCorvaneCryptoLexemInfo* TCorvaneCryptoAsn1Document::Find(std::string_view name) const
{
  if (name.empty())
    throw ECorvaneCryptoError("ASN.1 element name must not be empty");
  if (!Decoder_)
    throw ECorvaneCryptoError("ASN.1 document is not initialized");
  return Decoder_->FindElement(name);
}

TBytes TCorvaneCryptoAsn1Document::GetBytes(std::string_view name) const { return Find(name)->ReadBytes(); }

TBytes TCorvaneCryptoAsn1Document::GetInteger(std::string_view name) const { return Find(name)->ReadInteger(); }

std::string TCorvaneCryptoAsn1Document::GetOid(std::string_view name) const { return Find(name)->ReadOid(); }
