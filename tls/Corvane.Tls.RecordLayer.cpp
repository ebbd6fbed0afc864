/*
 * Seals and opens TLS records for one direction, with one cipher object, IV, MAC key and sequence
 * number. Protect and Unprotect check that a sequence number is left, pick the CBC or AEAD path by
 * suite and version, and advance the number only after success. Both peers must therefore handle
 * records in the same order, since the number enters each nonce or MAC. Calls change shared state
 * (the sequence, and the chained IV in TLS 1.0), so calls on one object must not overlap.
 */
#include "Corvane.Tls.RecordLayer.h"

#include <algorithm>

namespace {

constexpr uint8_t kUnexpectedMessage = 10;
constexpr uint8_t kBadRecordMac = 20;
constexpr uint8_t kRecordOverflow = 22;
constexpr uint8_t kProtocolVersion = 70;
constexpr uint8_t kInternalError = 80;

// SealChecked enforces this size, and the opening paths rely on it to cut the tag off the end of a
// fragment.
constexpr size_t kTagSize = 16;
constexpr size_t kMaxPlaintext = 16384;
// Plaintext plus the most expansion TLS 1.2 and earlier allow (RFC 5246 6.2.3).
constexpr size_t kMaxCiphertext12 = 16384 + 2048;
// Plaintext, the content type and 255 bytes of padding and tag (RFC 8446 5.2).
constexpr size_t kMaxCiphertext13 = 16384 + 256;

using V = TCorvaneTlsVersion;

// Allows alert (21), handshake (22) and application data (23). Change cipher spec (20) is left
// out, so it is refused on both the sending and the receiving side.
bool IsProtectedType(uint8_t type) { return type >= 21 && type <= 23; }

// Keeps the low 16 bits only, so the callers bound a size before they pass it.
void Append16(TBytes& bytes, size_t value)
{
  bytes.push_back(static_cast<uint8_t>(value >> 8));
  bytes.push_back(static_cast<uint8_t>(value));
}

// Does no range check: offset + count must not exceed the size, which callers establish first.
TBytes Slice(const TBytes& bytes, size_t offset, size_t count)
{
  return TBytes(bytes.begin() + static_cast<std::ptrdiff_t>(offset),
                bytes.begin() + static_cast<std::ptrdiff_t>(offset + count));
}

[[noreturn]] void AuthenticationFailed() { throw ECorvaneTlsError("TLS record authentication failed", kBadRecordMac); }

}  // namespace

TCorvaneTlsRecordProtection::TCorvaneTlsRecordProtection(TCorvaneTlsVersion version,
                                                         const TCorvaneTlsSuiteParams& params, const TBytes& key,
                                                         const TBytes& iv, const TBytes& macKey)
    : Version_(version)
{
  if (version != params.Version)
    throw ECorvaneTlsError("TLS cipher version mismatch", kInternalError);
  if (static_cast<int64_t>(key.size()) != params.KeyLength)
    throw ECorvaneTlsError("TLS traffic key has the wrong size", kInternalError);
  if (static_cast<int64_t>(iv.size()) != params.FixedIvLength)
    throw ECorvaneTlsError("TLS traffic IV has the wrong size", kInternalError);
  // A CBC suite needs a MAC key of exact length, while an AEAD suite authenticates with the
  // traffic key alone.
  if (params.Cbc) {
    if (static_cast<int64_t>(macKey.size()) != params.MacKeyLength)
      throw ECorvaneTlsError("TLS traffic MAC key has the wrong size", kInternalError);
  } else if (!macKey.empty()) {
    throw ECorvaneTlsError("TLS AEAD traffic has an unexpected MAC key", kInternalError);
  }
  Params_ = params;
  Iv_ = iv;
  MacKey_ = macKey;
  Sequence_ = 0;
  SequenceExhausted_ = false;
  if (!params.Cbc) {
    Cipher_ = std::make_unique<TCorvaneCryptoCipher>(params.Cipher, TCorvaneCryptoCipherMode::cmAEAD, key);
  } else {
    Cipher_ = std::make_unique<TCorvaneCryptoCipher>(params.Cipher, TCorvaneCryptoCipherMode::cmCBC, key);
    // RecordIvLength later serves as the CBC block size and as a divisor, so it must be positive
    // and agree with the cipher.
    if (params.RecordIvLength < 1 || params.RecordIvLength != Cipher_->GetBlockSize()) {
      // The destructor does not run when a constructor throws, so the copied secrets are wiped
      // here.
      Cipher_.reset();
      TlsWipeBytes(Iv_);
      TlsWipeBytes(MacKey_);
      throw ECorvaneTlsError("TLS CBC block size mismatch", kInternalError);
    }
  }
}

TCorvaneTlsRecordProtection::~TCorvaneTlsRecordProtection()
{
  Cipher_.reset();
  TlsWipeBytes(Iv_);
  TlsWipeBytes(MacKey_);
}

// Writes the number as 8 big-endian bytes, from shift 56 down to shift 0; sequence 258 ends in 01
// 02.
TBytes TCorvaneTlsRecordProtection::SequenceBytes() const
{
  TBytes bytes(8);
  for (int i = 0; i < 8; ++i)
    bytes[static_cast<size_t>(i)] = static_cast<uint8_t>(Sequence_ >> (56 - 8 * i));
  return bytes;
}

// XORs the sequence number into the last 8 bytes of a copy of the IV. With a 12-byte IV, start is
// 4 and the first four bytes stay as they are. Different numbers under one IV thus give different
// nonces.
TBytes TCorvaneTlsRecordProtection::BuildNonce() const
{
  // Without this check a shorter IV would make size() - 8 wrap around. The 4-byte IVs of the TLS
  // 1.2 GCM suites do not come here; they are joined with the explicit nonce instead.
  if (Iv_.size() < 8)
    throw ECorvaneTlsError("TLS traffic IV is too short", kInternalError);
  TBytes nonce = Iv_;
  const TBytes sequence = SequenceBytes();
  const size_t start = nonce.size() - 8;
  for (size_t i = 0; i < 8; ++i)
    nonce[start + i] ^= sequence[i];
  return nonce;
}

void TCorvaneTlsRecordProtection::CheckSequence() const
{
  if (SequenceExhausted_)
    throw ECorvaneTlsError("TLS record sequence exhausted", kInternalError);
}

void TCorvaneTlsRecordProtection::AdvanceSequence()
{
  // The number stays at its maximum and the flag is set instead, so the record numbered UINT64_MAX
  // can still be used. Wrapping to 0 would repeat nonces under the same key.
  if (Sequence_ == UINT64_MAX)
    SequenceExhausted_ = true;
  else
    ++Sequence_;
}

TBytes TCorvaneTlsRecordProtection::BuildRecord(uint8_t contentType, const TBytes& fragment) const
{
  // The header has 16 bits for the length, and Append16 would silently cut a larger one.
  if (fragment.size() > 65535)
    throw ECorvaneTlsError("TLS record fragment is too large", kRecordOverflow);
  // TLS 1.3 records keep the TLS 1.2 version for the sake of middleboxes.
  const uint16_t version = Version_ == V::tvTls13 ? 0x0303 : TlsVersionCode(Version_);
  TBytes record;
  record.reserve(5 + fragment.size());
  record.push_back(contentType);
  Append16(record, version);
  Append16(record, fragment.size());
  record.insert(record.end(), fragment.begin(), fragment.end());
  return record;
}

// Lays out what the HMAC covers: sequence (8), type (1), version (2), content length (2), then the
// content, hence 13 bytes before the fragment. The sequence is never sent in a CBC record, so a
// reordered or repeated record fails its MAC.
TBytes TCorvaneTlsRecordProtection::BuildMacInput(uint8_t contentType, uint16_t version, const TBytes& fragment) const
{
  if (fragment.size() > 65535)
    throw ECorvaneTlsError("TLS MAC input is too large", kRecordOverflow);
  TBytes input = SequenceBytes();
  input.reserve(13 + fragment.size());
  input.push_back(contentType);
  Append16(input, version);
  Append16(input, fragment.size());
  input.insert(input.end(), fragment.begin(), fragment.end());
  return input;
}

// Checks the cipher's output sizes, because the lengths put into the additional data beforehand
// assume a 16-byte tag and a ciphertext as long as its plaintext.
void TCorvaneTlsRecordProtection::SealChecked(const TBytes& plaintext, const TBytes& nonce,
                                              const TBytes& additionalData, TBytes& ciphertext, TBytes& tag)
{
  Cipher_->Seal(plaintext, nonce, additionalData, ciphertext, tag);
  if (tag.size() != kTagSize)
    throw ECorvaneTlsError("TLS AEAD returned an invalid tag size", kInternalError);
  if (ciphertext.size() != plaintext.size())
    throw ECorvaneTlsError("TLS AEAD returned an invalid ciphertext size", kInternalError);
}

// ---- Protect ----

TBytes TCorvaneTlsRecordProtection::Protect(uint8_t contentType, const TBytes& plaintext)
{
  // An exception anywhere before AdvanceSequence leaves the sequence number unchanged.
  CheckSequence();
  if (!IsProtectedType(contentType))
    throw ECorvaneTlsError("Invalid protected TLS content type", kInternalError);
  if (plaintext.size() > kMaxPlaintext)
    throw ECorvaneTlsError("TLS plaintext record is too large", kRecordOverflow);
  TBytes record = Params_.Cbc ? ProtectCbc(contentType, plaintext) : ProtectAead(contentType, plaintext);
  AdvanceSequence();
  return record;
}

TBytes TCorvaneTlsRecordProtection::ProtectCbc(uint8_t contentType, const TBytes& plaintext)
{
  if (Version_ != V::tvTls12 && Version_ != V::tvTls11 && Version_ != V::tvTls10)
    throw ECorvaneTlsError("TLS CBC has an invalid version", kInternalError);
  // CBC suites compute the MAC over the plaintext first and then encrypt plaintext, MAC and
  // padding together.
  TBytes macInput = BuildMacInput(contentType, TlsVersionCode(Version_), plaintext);
  TTlsWipeGuard wipeMacInput(macInput);
  TBytes mac = CryptoHmac(Params_.MacHash, MacKey_, macInput);
  TTlsWipeGuard wipeMac(mac);
  if (static_cast<int64_t>(mac.size()) != Params_.MacKeyLength)
    throw ECorvaneTlsError("TLS HMAC returned an invalid size", kInternalError);
  const size_t blockSize = static_cast<size_t>(Params_.RecordIvLength);
  // The padding length byte counts itself out. For 5 bytes of plaintext, a 20-byte MAC and 16-byte
  // blocks, 16 - 9 - 1 gives 6, and 5 + 20 + 6 + 1 fills 32 bytes. When the sum is already a
  // multiple of 16, pad is 15 and a whole block is added.
  const size_t pad = blockSize - ((plaintext.size() + mac.size()) % blockSize) - 1;
  TBytes block;
  TTlsWipeGuard wipeBlock(block);
  // Reserving the final size keeps the inserts from reallocating, which would leave stray copies
  // of the plaintext behind in freed memory.
  block.reserve(plaintext.size() + mac.size() + pad + 1);
  block.insert(block.end(), plaintext.begin(), plaintext.end());
  block.insert(block.end(), mac.begin(), mac.end());
  // Writes the pad bytes and the length byte in one go, since they all hold the same value.
  block.insert(block.end(), pad + 1, static_cast<uint8_t>(pad));
  TBytes fragment;
  if (Version_ == V::tvTls10) {
    fragment = Cipher_->Encrypt(block, Iv_);
    // TLS 1.0 chains the records: the next IV is this record's last ciphertext block.
    Iv_.assign(fragment.end() - static_cast<std::ptrdiff_t>(blockSize), fragment.end());
  } else {
    // From TLS 1.1 on, each record gets a fresh random IV, sent in front of the ciphertext; Iv_ is
    // not used here.
    const TBytes explicitIv = CryptoRandomBytes(static_cast<int32_t>(blockSize));
    fragment = TlsConcatBytes(explicitIv, Cipher_->Encrypt(block, explicitIv));
  }
  return BuildRecord(contentType, fragment);
}

TBytes TCorvaneTlsRecordProtection::ProtectAead(uint8_t contentType, const TBytes& plaintext)
{
  TBytes ciphertext, tag;
  if (Version_ == V::tvTls13) {
    TBytes inner = plaintext;
    TTlsWipeGuard wipeInner(inner);
    // The real type travels encrypted behind the content, and the outer header shows 23. No zero
    // padding is added.
    inner.push_back(contentType);
    const TBytes nonce = BuildNonce();
    // 100 bytes of plaintext become 101 with the type and 117 with the tag.
    const size_t length = inner.size() + kTagSize;
    // These bytes must equal the header that BuildRecord writes, because the receiver
    // authenticates the header it got.
    TBytes additionalData{23, 0x03, 0x03};
    Append16(additionalData, length);
    SealChecked(inner, nonce, additionalData, ciphertext, tag);
    return BuildRecord(23, TlsConcatBytes(ciphertext, tag));
  }
  if (Version_ == V::tvTls12) {
    const TBytes sequence = SequenceBytes();
    const bool chacha = Params_.Cipher == TCorvaneCryptoCipherKind::ckChaCha20Poly1305;
    // Both forms give 12 bytes: ChaCha20 XORs the sequence into its 12-byte IV, and GCM appends
    // the 8 sequence bytes to its 4-byte IV.
    const TBytes nonce = chacha ? BuildNonce() : TlsConcatBytes(Iv_, sequence);
    TBytes additionalData = sequence;
    additionalData.push_back(contentType);
    additionalData.push_back(0x03);
    additionalData.push_back(0x03);
    // TLS 1.2 authenticates the plaintext length, without explicit nonce and tag, where TLS 1.3
    // uses the length of the whole fragment.
    Append16(additionalData, plaintext.size());
    SealChecked(plaintext, nonce, additionalData, ciphertext, tag);
    // GCM sends the sequence number as its explicit nonce.
    TBytes fragment = chacha ? TBytes() : sequence;
    fragment.insert(fragment.end(), ciphertext.begin(), ciphertext.end());
    fragment.insert(fragment.end(), tag.begin(), tag.end());
    return BuildRecord(contentType, fragment);
  }
  // Reached when an AEAD suite is paired with TLS 1.0 or 1.1.
  throw ECorvaneTlsError("TLS record protection has no version", kInternalError);
}

// ---- Unprotect ----

uint8_t TCorvaneTlsRecordProtection::Unprotect(uint8_t contentType, uint16_t recordVersion, const TBytes& fragment,
                                               TBytes& plaintext)
{
  CheckSequence();
  const uint16_t expected = Version_ == V::tvTls13 ? 0x0303 : TlsVersionCode(Version_);
  if (recordVersion != expected)
    throw ECorvaneTlsError("Invalid protected TLS record version", kProtocolVersion);
  // The plaintext is built apart and handed over only on success, so a caller may decrypt a
  // fragment into the very buffer that holds it.
  TBytes result;
  TTlsWipeGuard wipeResult(result);
  uint8_t type;
  if (Params_.Cbc)
    type = UnprotectCbc(contentType, recordVersion, fragment, result);
  else if (Version_ == V::tvTls13)
    type = UnprotectAead13(contentType, recordVersion, fragment, result);
  else if (Version_ == V::tvTls12)
    type = UnprotectAead12(contentType, recordVersion, fragment, result);
  else
    throw ECorvaneTlsError("TLS record protection has no version", kInternalError);
  // A record that fails throws before this point, so it does not use up a sequence number.
  AdvanceSequence();
  TlsWipeBytes(plaintext);
  plaintext.swap(result);
  return type;
}

uint8_t TCorvaneTlsRecordProtection::UnprotectCbc(uint8_t contentType, uint16_t recordVersion,
                                                  const TBytes& fragment, TBytes& plaintext)
{
  if (!IsProtectedType(contentType))
    throw ECorvaneTlsError("Invalid protected TLS content type", kUnexpectedMessage);
  if (fragment.size() > kMaxCiphertext12)
    throw ECorvaneTlsError("TLS CBC record overflow", kRecordOverflow);
  const size_t blockSize = static_cast<size_t>(Params_.RecordIvLength);
  TBytes decrypted;
  TTlsWipeGuard wipeDecrypted(decrypted);
  if (Version_ == V::tvTls10) {
    // Slicing off the last block for the next IV needs at least one full block.
    if (fragment.empty() || fragment.size() % blockSize != 0)
      throw ECorvaneTlsError("Malformed TLS CBC record", kBadRecordMac);
    decrypted = Cipher_->Decrypt(fragment, Iv_);
    // The chain moves on even when the record then fails its MAC.
    Iv_.assign(fragment.end() - static_cast<std::ptrdiff_t>(blockSize), fragment.end());
  } else {
    // The smallest valid size is the explicit IV plus one block, 32 bytes for AES.
    if (fragment.size() < 2 * blockSize || (fragment.size() - blockSize) % blockSize != 0)
      throw ECorvaneTlsError("Malformed TLS CBC record", kBadRecordMac);
    const TBytes iv = Slice(fragment, 0, blockSize);
    decrypted = Cipher_->Decrypt(Slice(fragment, blockSize, fragment.size() - blockSize), iv);
  }

  // The padding check looks at 256 positions whatever the padding says, and the MAC below is
  // always computed, so a bad padding and a bad MAC cost the same and read the same.
  const size_t length = decrypted.size();
  const uint32_t pad = decrypted[length - 1];
  uint32_t mismatch = 0;
  for (uint32_t i = 0; i < 256; ++i) {
    const uint32_t value = i < length ? decrypted[length - 1 - i] : 0;
    // With pad 3, i = 3 gives 3 - 4, which wraps to 0xFFFFFFFF; its top bit becomes 1 and 0 - 1
    // sets the whole mask. With i = 4 the difference is 0 and the mask is empty.
    const uint32_t inPadding = 0u - ((i - (pad + 1)) >> 31);  // all ones when i <= pad
    mismatch |= (value ^ pad) & inPadding;
  }
  bool bad = mismatch != 0 || length < pad + 1;
  const size_t macLength = static_cast<size_t>(Params_.MacKeyLength);
  // Signed, because a forged padding value can ask for more than there is. A 32-byte block with
  // pad 6 and a 20-byte MAC gives 32 - 6 - 1 - 20 = 5 bytes of content.
  int64_t n = static_cast<int64_t>(length) - pad - 1 - static_cast<int64_t>(macLength);
  if (n < 0) {
    bad = true;
    // Goes on with empty content, so the slice stays in range and the HMAC is still computed.
    n = 0;
  }
  TBytes result = Slice(decrypted, 0, static_cast<size_t>(n));
  TTlsWipeGuard wipeResult(result);
  TBytes receivedMac(macLength, 0);
  // After a failure n no longer marks where a MAC starts, so the zero-filled receivedMac is left
  // alone; the bad flag decides the outcome.
  if (!bad)
    std::copy_n(decrypted.begin() + n, macLength, receivedMac.begin());
  TBytes macInput = BuildMacInput(contentType, recordVersion, result);
  TTlsWipeGuard wipeMacInput(macInput);
  const TBytes expectedMac = CryptoHmac(Params_.MacHash, MacKey_, macInput);
  const bool macOk = TlsConstantTimeEquals(expectedMac, receivedMac);
  if (bad || !macOk)
    AuthenticationFailed();
  // The ciphertext limit leaves room for more than 16384 bytes of content, so the plaintext needs
  // a limit of its own.
  if (result.size() > kMaxPlaintext)
    throw ECorvaneTlsError("TLS CBC plaintext overflow", kRecordOverflow);
  plaintext = std::move(result);
  result = TBytes();
  return contentType;
}

uint8_t TCorvaneTlsRecordProtection::UnprotectAead13(uint8_t contentType, uint16_t recordVersion,
                                                     const TBytes& fragment, TBytes& plaintext)
{
  // Comes before the slicing, where fragment.size() - kTagSize would otherwise wrap.
  if (fragment.size() < kTagSize)
    throw ECorvaneTlsError("Truncated protected TLS record", kBadRecordMac);
  if (contentType != 23)
    throw ECorvaneTlsError("Invalid TLS 1.3 outer content type", kUnexpectedMessage);
  if (fragment.size() > kMaxCiphertext13)
    throw ECorvaneTlsError("TLS 1.3 record overflow", kRecordOverflow);
  const TBytes ciphertext = Slice(fragment, 0, fragment.size() - kTagSize);
  const TBytes tag = Slice(fragment, fragment.size() - kTagSize, kTagSize);
  const TBytes nonce = BuildNonce();
  // Rebuilt from the header values as received, so a change to the type, version or length makes
  // Open fail.
  TBytes additionalData{contentType};
  Append16(additionalData, recordVersion);
  Append16(additionalData, fragment.size());
  TBytes inner;
  TTlsWipeGuard wipeInner(inner);
  if (!Cipher_->Open(ciphertext, nonce, additionalData, tag, inner))
    AuthenticationFailed();
  // Strips the zero padding from the end; the first nonzero byte is the content type. Content 68
  // 69, type 23 and two zeros give end = 3, type 23 and two bytes of content. Zeros within the
  // content survive, because the scan stops at the type.
  size_t end = inner.size();
  while (end > 0 && inner[end - 1] == 0)
    --end;
  if (end == 0)
    throw ECorvaneTlsError("TLS 1.3 inner plaintext has no content type", kUnexpectedMessage);
  const uint8_t type = inner[end - 1];
  if (!IsProtectedType(type))
    throw ECorvaneTlsError("Invalid TLS 1.3 inner content type", kUnexpectedMessage);
  if (end - 1 > kMaxPlaintext)
    throw ECorvaneTlsError("TLS 1.3 plaintext overflow", kRecordOverflow);
  plaintext = Slice(inner, 0, end - 1);
  return type;
}

uint8_t TCorvaneTlsRecordProtection::UnprotectAead12(uint8_t contentType, uint16_t recordVersion,
                                                     const TBytes& fragment, TBytes& plaintext)
{
  if (fragment.size() < kTagSize)
    throw ECorvaneTlsError("Truncated protected TLS record", kBadRecordMac);
  if (!IsProtectedType(contentType))
    throw ECorvaneTlsError("Invalid protected TLS content type", kUnexpectedMessage);
  if (fragment.size() > kMaxCiphertext12)
    throw ECorvaneTlsError("TLS 1.2 record overflow", kRecordOverflow);
  size_t explicitLength = 0;
  TBytes nonce;
  if (Params_.Cipher == TCorvaneCryptoCipherKind::ckChaCha20Poly1305) {
    nonce = BuildNonce();
  } else {
    // GCM needs 8 bytes of explicit nonce and the tag, 24 bytes at least, or the ciphertext length
    // below would wrap.
    if (fragment.size() < 8 + kTagSize)
      throw ECorvaneTlsError("Truncated TLS 1.2 GCM record", kBadRecordMac);
    explicitLength = 8;
    // The nonce is taken from the record, not derived from the local counter. The counter still
    // takes part through the additional data, so a record out of order fails.
    nonce = TlsConcatBytes(Iv_, Slice(fragment, 0, 8));
  }
  // A GCM fragment of 124 bytes holds 124 - 8 - 16 = 100 bytes of ciphertext, which is also the
  // plaintext length the additional data needs.
  const size_t ciphertextLength = fragment.size() - explicitLength - kTagSize;
  const TBytes ciphertext = Slice(fragment, explicitLength, ciphertextLength);
  const TBytes tag = Slice(fragment, fragment.size() - kTagSize, kTagSize);
  TBytes additionalData = SequenceBytes();
  additionalData.push_back(contentType);
  Append16(additionalData, recordVersion);
  Append16(additionalData, ciphertextLength);
  TBytes result;
  TTlsWipeGuard wipeResult(result);
  if (!Cipher_->Open(ciphertext, nonce, additionalData, tag, result))
    AuthenticationFailed();
  if (result.size() > kMaxPlaintext)
    throw ECorvaneTlsError("TLS 1.2 plaintext overflow", kRecordOverflow);
  plaintext = std::move(result);
  result = TBytes();
  return contentType;
}
