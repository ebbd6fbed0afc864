/*
 * Computes the secrets, hashes and signature checks on which the handshake rests. Messages collect
 * in a transcript whose digest is fed to the TLS 1.3 derivations, which all end in one label
 * expansion, while the older protocol versions stretch their secrets through an HMAC chain. The
 * server's key is taken from its certificate once and then checks signatures or encrypts the
 * premaster. Intermediate secrets are mostly held under wipe guards, so they are erased on
 * exceptions too. Wrong sizes raise an error, whereas a signature that does not verify yields
 * false.
 */
#include "Corvane.Tls.Keys.h"

#include <algorithm>
#include <cstring>

#include "Corvane.Tls.Messages.h"

namespace {

constexpr uint8_t kBadCertificate = 42;
constexpr uint8_t kIllegalParameter = 47;
constexpr uint8_t kDecodeError = 50;
constexpr uint8_t kInternalError = 80;

constexpr int32_t kMaxTranscript = 33554432;

}  // namespace

TBytes TlsLabelBytes(std::string_view text)
{
  // The cast matters where char is signed: a byte such as 0xE9 would be negative there and pass
  // the comparison.
  for (char c : text)
    if (static_cast<uint8_t>(c) >= 0x80)
      throw ECorvaneTlsError("TLS label is not ASCII", kInternalError);
  return TlsStringToBytes(text);
}

int32_t TlsHashLength(TCorvaneCryptoHashKind hash) { return HashDigestSize(hash); }

bool TlsBytesLess(const TBytes& a, const TBytes& b) { return CryptoBytesLess(a, b); }

// ---- Transcript ----

TCorvaneTlsTranscript::~TCorvaneTlsTranscript() { Clear(); }

// Accepts exactly one message, whose 24-bit length must match its size. A header of 14 00 00 20
// announces 32 bytes, so the whole message must be 36 bytes long. Two joined messages or a
// fragment are refused before the buffer changes.
void TCorvaneTlsTranscript::Add(const TBytes& message)
{
  if (message.size() < 4)
    throw ECorvaneTlsError("Truncated TLS handshake header", kDecodeError);
  const size_t bodyLength = (static_cast<size_t>(message[1]) << 16) | (static_cast<size_t>(message[2]) << 8) | message[3];
  if (bodyLength != message.size() - 4)
    throw ECorvaneTlsError("Invalid TLS handshake message length", kDecodeError);
  // The sum is formed in 64 bits, so it cannot overflow before the limit is tested; the limit in
  // turn keeps Length_ within 32 bits.
  const int64_t needed = static_cast<int64_t>(Length_) + static_cast<int64_t>(message.size());
  if (needed > kMaxTranscript)
    throw ECorvaneTlsError("TLS handshake transcript is too large", kDecodeError);
  // Buffer_.size() is the room available and Length_ the part in use, so the buffer can be larger
  // than its content.
  if (static_cast<int64_t>(Buffer_.size()) < needed)
    TlsGrowWiped(Buffer_, static_cast<size_t>(Length_), needed, 1024, 16777216);
  std::memcpy(Buffer_.data() + Length_, message.data(), message.size());
  Length_ = static_cast<int32_t>(needed);
}

TBytes TCorvaneTlsTranscript::Hash(TCorvaneCryptoHashKind hash) const
{
  // Hashes the first Length_ bytes only, never the spare room. Nothing is consumed, so the digest
  // can be taken at several points of one handshake.
  return CryptoHashBuffer(hash, Buffer_.data(), Length_);
}

TBytes TCorvaneTlsTranscript::HashMd5Sha1() const
{
  return TlsConcatBytes(Hash(TCorvaneCryptoHashKind::hkMD5), Hash(TCorvaneCryptoHashKind::hkSHA1));
}

// The digest must be taken before Clear, which discards its input. With SHA-256 the new content is
// FE 00 00 20 and 32 digest bytes, 36 in all.
void TCorvaneTlsTranscript::ReplaceWithMessageHash(TCorvaneCryptoHashKind hash)
{
  const TBytes digest = Hash(hash);
  TBytes message;
  TlsBuildHandshakeMessage(message, 254, digest);
  Clear();
  Add(message);
}

void TCorvaneTlsTranscript::Clear()
{
  TlsWipeBytes(Buffer_);
  Length_ = 0;
}

// ---- TLS 1.3 key schedule ----

TBytes TlsHkdfExpandLabel(TCorvaneCryptoHashKind hash, const TBytes& secret, std::string_view label,
                          const TBytes& context, int32_t length)
{
  // The length is written as a 16-bit field below, so a larger value would not fit.
  if (length < 0 || length > 65535)
    throw ECorvaneTlsError("TLS 1.3 HKDF output size is out of range", kInternalError);
  // HKDF can produce at most 255 digest blocks, which is 8160 bytes with SHA-256.
  if (length > 255 * TlsHashLength(hash))
    throw ECorvaneTlsError("TLS 1.3 HKDF output is too long", kInternalError);
  if (context.size() >= 256)
    throw ECorvaneTlsError("TLS 1.3 HKDF context is too long", kInternalError);
  std::string full = "tls13 ";
  full.append(label);
  const TBytes fullLabel = TlsLabelBytes(full);
  if (fullLabel.size() >= 256)
    throw ECorvaneTlsError("TLS 1.3 HKDF label is too long", kInternalError);
  // The layout is the output length in two bytes, then label and context, each behind a one-byte
  // length. For "key" with 16 bytes and no context this gives 00 10, 09, "tls13 key", 00: 13
  // bytes.
  TCorvaneTlsWriter writer;
  writer.WriteUInt16(static_cast<uint32_t>(length));
  writer.WriteVector8(fullLabel);
  writer.WriteVector8(context);
  TBytes info;
  writer.ToBytes(info);
  return CryptoHkdfExpand(hash, secret, info, length);
}

// The transcript hash becomes the expansion's context, and the output is one digest long. The size
// checks catch a mix of hashes, such as a 48-byte SHA-384 secret used with SHA-256.
TBytes TlsDeriveSecret(TCorvaneCryptoHashKind hash, const TBytes& secret, std::string_view label,
                       const TBytes& transcriptHash)
{
  const size_t size = static_cast<size_t>(TlsHashLength(hash));
  if (secret.size() != size)
    throw ECorvaneTlsError("TLS 1.3 secret has the wrong size", kInternalError);
  if (transcriptHash.size() != size)
    throw ECorvaneTlsError("TLS 1.3 transcript hash has the wrong size", kInternalError);
  return TlsHkdfExpandLabel(hash, secret, label, transcriptHash, static_cast<int32_t>(size));
}

// Expands a separate key from the traffic secret and uses it in an HMAC over the transcript hash.
// Each side's Finished uses that side's own secret, so the caller's choice of baseSecret decides
// whose value results.
TBytes Tls13FinishedVerifyData(TCorvaneCryptoHashKind hash, const TBytes& baseSecret, const TBytes& transcriptHash)
{
  const size_t size = static_cast<size_t>(TlsHashLength(hash));
  if (baseSecret.size() != size)
    throw ECorvaneTlsError("TLS 1.3 traffic secret has the wrong size", kInternalError);
  if (transcriptHash.size() != size)
    throw ECorvaneTlsError("TLS 1.3 transcript hash has the wrong size", kInternalError);
  TBytes finishedKey = TlsHkdfExpandLabel(hash, baseSecret, "finished", {}, static_cast<int32_t>(size));
  TTlsWipeGuard wipeKey(finishedKey);
  return CryptoHmac(hash, finishedKey, transcriptHash);
}

// ---- TLS 1.0-1.2 PRF ----

TBytes TlsPHash(TCorvaneCryptoHashKind hash, const TBytes& secret, std::string_view label, const TBytes& seed,
                int32_t length)
{
  if (length < 0)
    throw ECorvaneTlsError("Negative TLS PRF output size", kInternalError);
  TBytes labelSeed = TlsConcatBytes(TlsLabelBytes(label), seed);
  TTlsWipeGuard wipeLabelSeed(labelSeed);
  // One keyed object serves the whole chain, so the code relies on Final leaving it ready for a
  // new message under the same key.
  TCorvaneCryptoHmac hmac(hash, secret);
  hmac.Update(labelSeed);
  // This is A(1), the HMAC of label and seed. Each round outputs HMAC(A(i) + label + seed) and
  // then steps to A(i+1) = HMAC(A(i)).
  TBytes a = hmac.Final();
  TTlsWipeGuard wipeA(a);
  TBytes block;
  TTlsWipeGuard wipeBlock(block);
  TBytes result;
  // Reserving the full length keeps the appends from reallocating, which would leave partial key
  // material in freed memory.
  result.reserve(static_cast<size_t>(length));
  while (result.size() < static_cast<size_t>(length)) {
    TlsWipeBytes(block);
    hmac.Update(a);
    hmac.Update(labelSeed);
    block = hmac.Final();
    // The last block is cut to fit: 48 bytes with SHA-256 take 32 from the first block and 16 from
    // the second. A length of 0 skips the loop and returns an empty result.
    const size_t take = std::min(block.size(), static_cast<size_t>(length) - result.size());
    result.insert(result.end(), block.begin(), block.begin() + static_cast<std::ptrdiff_t>(take));
    hmac.Update(a);
    TBytes next = hmac.Final();
    TlsWipeBytes(a);
    a = std::move(next);
  }
  return result;
}

// Runs the MD5 chain on the first half of the secret and the SHA-1 chain on the second, then XORs
// the two streams.
TBytes TlsPrf10(const TBytes& secret, std::string_view label, const TBytes& seed, int32_t length)
{
  if (length < 0)
    throw ECorvaneTlsError("Negative TLS PRF output size", kInternalError);
  // The halves share the middle byte of an odd-length secret.
  const size_t half = (secret.size() + 1) / 2;
  // A 48-byte secret splits into two halves of 24. With 5 bytes, half is 3, so s1 takes bytes 0 to
  // 2 and s2 bytes 2 to 4.
  TBytes s1(secret.begin(), secret.begin() + static_cast<std::ptrdiff_t>(half));
  TTlsWipeGuard wipeS1(s1);
  TBytes s2(secret.end() - static_cast<std::ptrdiff_t>(half), secret.end());
  TTlsWipeGuard wipeS2(s2);
  TBytes md5 = TlsPHash(TCorvaneCryptoHashKind::hkMD5, s1, label, seed, length);
  TTlsWipeGuard wipeMd5(md5);
  TBytes result = TlsPHash(TCorvaneCryptoHashKind::hkSHA1, s2, label, seed, length);
  // Both streams were requested with the same length, so md5[i] is in range for every index of
  // result.
  for (size_t i = 0; i < result.size(); ++i)
    result[i] ^= md5[i];
  return result;
}

// ---- Signature schemes and the peer key ----

bool TlsSignatureSchemeInfo(uint16_t scheme, TTlsSignatureSchemeInfo& info)
{
  using H = TCorvaneCryptoHashKind;
  // The arguments are key kind, hash, curve, PSS flag and TLS 1.3 flag. Curve 0 also fills the RSA
  // and SHA-1 rows, where it does not mean P-256.
  auto make = [](uint8_t key, H hash, uint8_t curve, uint8_t pss, uint8_t tls13) {
    return TTlsSignatureSchemeInfo{key, static_cast<uint8_t>(hash), curve, pss, tls13};
  };
  info = TTlsSignatureSchemeInfo{};
  switch (scheme) {
  case 0x0201: info = make(1, H::hkSHA1, 0, 0, 0); break;
  case 0x0203: info = make(2, H::hkSHA1, 0, 0, 0); break;
  // RSA with PKCS#1 v1.5 padding has the TLS 1.3 flag clear, since that version demands PSS for
  // RSA handshake signatures.
  case 0x0401: info = make(1, H::hkSHA256, 0, 0, 0); break;
  case 0x0403: info = make(2, H::hkSHA256, 0, 0, 1); break;
  case 0x0501: info = make(1, H::hkSHA384, 0, 0, 0); break;
  case 0x0503: info = make(2, H::hkSHA384, 1, 0, 1); break;
  case 0x0601: info = make(1, H::hkSHA512, 0, 0, 0); break;
  case 0x0603: info = make(2, H::hkSHA512, 2, 0, 1); break;
  case 0x0804: info = make(1, H::hkSHA256, 0, 1, 1); break;
  case 0x0805: info = make(1, H::hkSHA384, 0, 1, 1); break;
  case 0x0806: info = make(1, H::hkSHA512, 0, 1, 1); break;
  default: return false;
  }
  return true;
}

TCorvaneTlsPeerKey::~TCorvaneTlsPeerKey()
{
  TlsWipeBytes(Modulus);
  TlsWipeBytes(Exponent);
  TlsWipeBytes(Point);
}

// Fills only the fields of the key's own kind. Kind is set last, after the checks have passed, and
// any other key raises an error instead of returning null.
std::unique_ptr<TCorvaneTlsPeerKey> TCorvaneTlsPeerKey::FromCertificate(const TBytes& certificateDer)
{
  TCorvaneCryptoAsn1Document certificate(TCorvaneCryptoAsn1Format::afCertificate, certificateDer);
  const std::string algorithm = certificate.GetOid("PublicKeyAlgorithm");
  const TBytes keyBytes = certificate.GetBytes("SubjectPublicKey");
  auto key = std::make_unique<TCorvaneTlsPeerKey>();
  if (algorithm == "1.2.840.113549.1.1.1") {
    TCorvaneCryptoAsn1Document rsa(TCorvaneCryptoAsn1Format::afRsaPublicKey, keyBytes);
    key->Modulus = CryptoStripLeadingZeros(rsa.GetInteger("PubMod"));
    key->Exponent = CryptoStripLeadingZeros(rsa.GetInteger("PubExp"));
    const TBytes& n = key->Modulus;
    const TBytes& e = key->Exponent;
    // The modulus must be 64 to 1024 bytes long and odd. The size test comes first, so back() is
    // never called on an empty array.
    const bool modulusOk = n.size() >= 64 && n.size() <= 1024 && (n.back() & 1) != 0;
    // The exponent must be odd, at most 8 bytes and not 1, which would leave the input unchanged.
    // The common 65537 is 01 00 01 and passes.
    const bool exponentOk = !e.empty() && e.size() <= 8 && (e.back() & 1) != 0 && !(e.size() == 1 && e[0] == 1);
    if (!modulusOk || !exponentOk)
      throw ECorvaneTlsError("Unsupported RSA certificate public key", kBadCertificate);
    key->Kind = kRsa;
    return key;
  }
  if (algorithm == "1.2.840.10045.2.1") {
    std::string curve;
    try {
      curve = certificate.GetOid("PublicKeyParameters");
    } catch (const ECorvaneCryptoError&) {
      // Absent parameters or explicit curve parameters instead of a named curve.
      curve.clear();
    }
    size_t pointSize;
    const char* invalid;
    if (curve == "1.2.840.10045.3.1.7") {
      key->Curve = 0;
      // The size is the 04 marker plus two coordinates: 1 + 2 * 32 = 65 here, 1 + 2 * 48 = 97 for
      // P-384, and 1 + 2 * 66 = 133 for P-521, whose 521 bits round up to 66 bytes.
      pointSize = 65;
      invalid = "Invalid P-256 certificate public key";
    } else if (curve == "1.3.132.0.34") {
      key->Curve = 1;
      pointSize = 97;
      invalid = "Invalid P-384 certificate public key";
    } else if (curve == "1.3.132.0.35") {
      key->Curve = 2;
      pointSize = 133;
      invalid = "Invalid P-521 certificate public key";
    } else {
      throw ECorvaneTlsError("Unsupported EC certificate curve", kBadCertificate);
    }
    // The exact length is tested first, which also makes the access to keyBytes[0] valid.
    if (keyBytes.size() != pointSize)
      throw ECorvaneTlsError(invalid, kBadCertificate);
    if (keyBytes[0] != 0x04)
      throw ECorvaneTlsError("Compressed EC certificate key is unsupported", kBadCertificate);
    key->Point = keyBytes;
    key->Kind = kEc;
    return key;
  }
  throw ECorvaneTlsError("Unsupported certificate public-key algorithm", kBadCertificate);
}

bool TCorvaneTlsPeerKey::VerifySignature(uint16_t scheme, const TBytes& message, const TBytes& signature,
                                         bool tls13) const
{
  TTlsSignatureSchemeInfo info;
  if (!TlsSignatureSchemeInfo(scheme, info))
    return false;
  if (info.KeyKind != Kind)
    return false;
  // Under TLS 1.3 an ECDSA scheme also fixes the curve, so 0x0403 with a P-384 key is refused.
  // With tls13 false the same pair goes on, because the older codes name only the hash.
  if (tls13 && (info.Tls13 == 0 || (Kind == kEc && info.Curve != Curve)))
    return false;
  try {
    const auto hash = static_cast<TCorvaneCryptoHashKind>(info.Hash);
    const TBytes digest = CryptoHash(hash, message);
    if (Kind == kRsa) {
      // TLS uses a PSS salt as long as the digest, hence the hash length as last argument. PKCS#1
      // v1.5 has no salt.
      if (info.Pss != 0)
        return CryptoRsaVerify(hash, TCorvaneCryptoRsaPadding::rpPss, digest, signature, Modulus, Exponent,
                               TlsHashLength(hash));
      return CryptoRsaVerify(hash, TCorvaneCryptoRsaPadding::rpPkcs1v15, digest, signature, Modulus, Exponent, -1);
    }
    return CryptoEcdsaVerify(static_cast<TCorvaneCryptoEcCurve>(Curve), digest, signature, Point);
  } catch (const ECorvaneCryptoError&) {
    // A signature or key that the crypto library rejects with an exception counts as a failed
    // check, so callers need to handle only false.
    return false;
  }
}

// An EC key signs the SHA-1 digest alone. An RSA key signs the bare 36 bytes of MD5 and SHA-1 with
// no hash identifier around them, so the padding is taken apart here by hand.
bool TCorvaneTlsPeerKey::VerifyMd5Sha1Signature(const TBytes& message, const TBytes& signature) const
{
  try {
    if (Kind == kEc)
      return CryptoEcdsaVerify(static_cast<TCorvaneCryptoEcCurve>(Curve),
                               CryptoHash(TCorvaneCryptoHashKind::hkSHA1, message), signature, Point);
    if (Kind != kRsa)
      return false;
    // An RSA signature is exactly as long as the modulus and numerically below it.
    if (signature.size() != Modulus.size() || !TlsBytesLess(signature, Modulus))
      return false;
    const TBytes expected = TlsConcatBytes(CryptoHash(TCorvaneCryptoHashKind::hkMD5, message),
                                           CryptoHash(TCorvaneCryptoHashKind::hkSHA1, message));
    const TBytes em = CryptoModPow(signature, Exponent, Modulus);
    const size_t k = Modulus.size();
    // The smallest valid block is 47 bytes: the 36-byte digest and 11 bytes for 00 01, eight FF
    // and the 00 separator.
    if (em.size() != k || k < 36 + 11 || em[0] != 0x00 || em[1] != 0x01)
      return false;
    // With a 256-byte modulus the padding is 217 bytes of FF, so i stops at the separator at 219
    // and the digest starts at 220.
    size_t i = 2;
    while (i < k && em[i] == 0xFF)
      ++i;
    // At least eight bytes of 0xFF padding, then the separator.
    if (i < 10 || i >= k || em[i] != 0x00)
      return false;
    const TBytes digest(em.begin() + static_cast<std::ptrdiff_t>(i + 1), em.end());
    // The size test requires the digest to fill the block to its end, so nothing may follow it. It
    // also keeps unequal lengths out of the comparison.
    return digest.size() == 36 && TlsConstantTimeEquals(digest, expected);
  } catch (const ECorvaneCryptoError&) {
    return false;
  }
}

TBytes TCorvaneTlsPeerKey::EncryptPremaster(const TBytes& plaintext) const
{
  if (Kind != kRsa)
    throw ECorvaneTlsError("RSA key exchange requires an RSA key", kIllegalParameter);
  const size_t k = Modulus.size();
  // The padding takes at least 11 bytes. Testing k first keeps the unsigned subtraction from
  // wrapping around.
  if (k < 11 || plaintext.size() > k - 11)
    throw ECorvaneTlsError("RSA key-exchange plaintext is too long", kInternalError);
  // The fill takes whatever remains beside three fixed bytes: for a 48-byte plaintext and a
  // 256-byte modulus, 256 - 48 - 3 = 205 random bytes.
  TBytes ps = CryptoRandomBytes(static_cast<int32_t>(k - plaintext.size() - 3));
  TTlsWipeGuard wipePs(ps);
  // The receiver takes the first zero after the header as the end of the fill, so each zero byte
  // is drawn again until it is nonzero.
  for (uint8_t& b : ps) {
    while (b == 0) {
      TBytes fresh = CryptoRandomBytes(1);
      b = fresh[0];
      TlsWipeBytes(fresh);
    }
  }
  TBytes block;
  TTlsWipeGuard wipeBlock(block);
  // The block ends up exactly k bytes long, so this reservation prevents a reallocation that would
  // leave a copy of the plaintext outside the wipe guard.
  block.reserve(k);
  // The leading zero keeps the block numerically below the modulus, whose first byte is not zero.
  block.push_back(0x00);
  block.push_back(0x02);
  block.insert(block.end(), ps.begin(), ps.end());
  block.push_back(0x00);
  block.insert(block.end(), plaintext.begin(), plaintext.end());
  try {
    return CryptoModPow(block, Exponent, Modulus);
  } catch (const ECorvaneCryptoError& e) {
    throw ECorvaneTlsError("RSA key exchange failed: " + e.Message(), kInternalError);
  }
}
