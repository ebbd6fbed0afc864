// The facade of the cryptography library: the hash, cipher and public-key entry points. The
// argument checks and byte helpers they share come with Corvane.Crypto.Support.h.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "Base.SysUtils.h"
#include "Corvane.Crypto.EcCryptography.h"
#include "Corvane.Crypto.HashAlgorithm.h"
#include "Corvane.Crypto.Support.h"

// ---- Hashes, HMAC, HKDF and random bytes ----

class THMAC;

// The ordinals are shared with the X.509 algorithm tables and the TLS suite table.
enum class TCorvaneCryptoHashKind : uint8_t { hkMD5, hkSHA1, hkSHA224, hkSHA256, hkSHA384, hkSHA512 };

// Each raises "Unsupported hash algorithm" for an ordinal outside the table.
std::unique_ptr<THashAlgorithm> CreateHashAlgorithm(TCorvaneCryptoHashKind kind);
THashAlgorithmClass HashAlgorithmClass(TCorvaneCryptoHashKind kind);
int HashDigestSize(TCorvaneCryptoHashKind kind);

// A digest in progress; Final hands out the digest and starts the next message.
class TCorvaneCryptoHash {
public:
  explicit TCorvaneCryptoHash(TCorvaneCryptoHashKind kind);
  ~TCorvaneCryptoHash();
  TCorvaneCryptoHash(const TCorvaneCryptoHash&) = delete;
  TCorvaneCryptoHash& operator=(const TCorvaneCryptoHash&) = delete;

  void Update(const TBytes& bytes);
  void Update(const TBytes& bytes, int32_t offset, int32_t count);
  void UpdateBuffer(const void* pointer, int64_t length);
  TBytes Final();
  int GetHashSize() const;
  TCorvaneCryptoHashKind Kind() const { return Kind_; }

private:
  std::unique_ptr<THashAlgorithm> Hash_;
  TCorvaneCryptoHashKind Kind_;
};

// A MAC in progress under a fixed key; Final hands out the MAC and starts the next message.
class TCorvaneCryptoHmac {
public:
  TCorvaneCryptoHmac(TCorvaneCryptoHashKind kind, const TBytes& key);
  ~TCorvaneCryptoHmac();
  TCorvaneCryptoHmac(const TCorvaneCryptoHmac&) = delete;
  TCorvaneCryptoHmac& operator=(const TCorvaneCryptoHmac&) = delete;

  // Abandons a message in progress.
  void Reset();
  void Update(const TBytes& bytes);
  void Update(const TBytes& bytes, int32_t offset, int32_t count);
  void UpdateBuffer(const void* pointer, int64_t length);
  TBytes Final();
  int GetHashSize() const;
  TCorvaneCryptoHashKind Kind() const { return Kind_; }

private:
  std::unique_ptr<THMAC> Hmac_;
  TCorvaneCryptoHashKind Kind_;
};

TBytes CryptoHash(TCorvaneCryptoHashKind kind, const TBytes& bytes);
TBytes CryptoHashBuffer(TCorvaneCryptoHashKind kind, const void* pointer, int64_t length);
TBytes CryptoHmac(TCorvaneCryptoHashKind kind, const TBytes& key, const TBytes& bytes);
// The same with the kind as a plain ordinal.
TBytes CryptoHmacEx(uint8_t kind, const TBytes& key, const TBytes& bytes);
// HKDF-Expand (RFC 5869); HKDF-Extract is CryptoHmac with the salt as key.
TBytes CryptoHkdfExpand(TCorvaneCryptoHashKind kind, const TBytes& prk, const TBytes& info, int32_t length);
TBytes CryptoRandomBytes(int32_t count);

// ---------------------------------------------------------------------------------------------
// Cipher objects and AEAD: one object binds an algorithm, a mode and a key; each call brings its
// own IV or nonce, so nothing carries over from one call to the next.

class TSymmetricAlgorithm;

enum class TCorvaneCryptoCipherKind : uint8_t { ckAES = 0, ckDES = 1, ckTripleDES = 2, ckChaCha20Poly1305 = 3 };

enum class TCorvaneCryptoCipherMode : uint8_t { cmECB = 0, cmCBC = 1, cmCTR = 2, cmCFB128 = 3, cmAEAD = 4 };

class TCorvaneCryptoCipher {
public:
  // Raises on a combination the algorithms do not offer and on a key of the wrong length.
  TCorvaneCryptoCipher(TCorvaneCryptoCipherKind kind, TCorvaneCryptoCipherMode mode, const TBytes& key);
  ~TCorvaneCryptoCipher();
  TCorvaneCryptoCipher(const TCorvaneCryptoCipher&) = delete;
  TCorvaneCryptoCipher& operator=(const TCorvaneCryptoCipher&) = delete;

  // 16 for AES, 8 for DES and triple DES; also the IV length outside AEAD.
  int32_t GetBlockSize() const;
  TCorvaneCryptoCipherKind Kind() const { return Kind_; }
  TCorvaneCryptoCipherMode Mode() const { return Mode_; }

  // A new byte string of the input's length. The facade never pads: ECB and CBC want whole blocks.
  TBytes Encrypt(const TBytes& input, const TBytes& iv);
  TBytes Decrypt(const TBytes& input, const TBytes& iv);
  // AEAD with a 12-byte nonce and a 16-byte tag.
  void Seal(const TBytes& plaintext, const TBytes& nonce, const TBytes& additionalData, TBytes& ciphertext,
            TBytes& tag);
  // False, with an empty plaintext, when the tag is not 16 bytes or does not match.
  bool Open(const TBytes& ciphertext, const TBytes& nonce, const TBytes& additionalData, const TBytes& tag,
            TBytes& plaintext);

private:
  void CheckIV(const TBytes& iv) const;
  TBytes Transform(const TBytes& input, const TBytes& iv, bool encrypt);
  TBytes Cfb128(const TBytes& input, const TBytes& iv, bool encrypt);

  std::unique_ptr<TSymmetricAlgorithm> Cipher_;
  TCorvaneCryptoCipherKind Kind_;
  TCorvaneCryptoCipherMode Mode_;
};

// ---- RSA verification and modular exponentiation ----

enum class TCorvaneCryptoRsaPadding : uint8_t { rpPkcs1v15, rpPss };

// RSA signature check of a digest (RFC 8017 8.1.2 and 8.2.2), all numbers unsigned big-endian.
// The salt length matters for PSS only: -1 means the digest's length. Answers false for any
// malformed signature, key or encoding, and for keys beyond 16,384 modulus bits or 8 exponent
// bytes; raises only for an unsupported hash kind.
bool CryptoRsaVerify(TCorvaneCryptoHashKind kind, TCorvaneCryptoRsaPadding padding, const TBytes& digest,
                     const TBytes& signature, const TBytes& modulus, const TBytes& exponent, int32_t saltLength);
// Whether an RSA key is within the sizes the verification accepts (leading zeros ignored).
bool CryptoRsaKeySizeSupported(const TBytes& modulus, const TBytes& exponent);
// base^exponent mod modulus for public values, as long as the modulus byte string.
TBytes CryptoModPow(const TBytes& base, const TBytes& exponent, const TBytes& modulus);
// The same for a secret exponent, in constant time on a Montgomery ladder; the modulus must be
// odd and the base below it.
TBytes CryptoModPowSecret(const TBytes& base, const TBytes& exponent, const TBytes& modulus);

// A copy without leading zero bytes (all zeros give an empty string).
TBytes CryptoStripLeadingZeros(const TBytes& bytes);
// A shorter string is smaller; strings of equal length compare byte by byte.
bool CryptoBytesLess(const TBytes& a, const TBytes& b);
int32_t CryptoBitLength(const TBytes& bytes);

// ---------------------------------------------------------------------------------------------
// Public-key operations and ASN.1 documents: X25519, Ed25519 verification, the NIST curves and
// DER documents read against the built-in schemas. Private-key copies are zeroed before their
// memory is given back.

class TCorvaneCryptoASN1Compiler;
class TCorvaneCryptoLexemInfo;

// Any other ordinal raises "Unsupported elliptic curve".
enum class TCorvaneCryptoEcCurve : uint8_t { ecP256, ecP384, ecP521 };
// Any other ordinal raises "Unsupported ASN.1 format".
enum class TCorvaneCryptoAsn1Format : uint8_t {
  afCertificate,
  afEcSignature,
  afRsaPublicKey,
  afRsaPrivateKey,
  afRsassaPssParams,
};

TBytes CryptoX25519PublicKey(const TBytes& privateKey);
// Raises "X25519 produced an all-zero secret" for a low-order peer key.
TBytes CryptoX25519SharedSecret(const TBytes& privateKey, const TBytes& peerPublicKey);
// Raises for a public key that is not 32 bytes; answers false for any malformed signature.
bool CryptoEd25519Verify(const TBytes& message, const TBytes& signature, const TBytes& publicKey);

// 04 || X || Y.
TBytes CryptoEcPublicKey(TCorvaneCryptoEcCurve curve, const TBytes& privateKey);
// The X coordinate of the shared point, exactly the curve's key size; no key derivation.
TBytes CryptoEcdhSharedSecret(TCorvaneCryptoEcCurve curve, const TBytes& privateKey, const TBytes& peerPublicKey);
// False for a bad signature and for a malformed or off-curve public key.
bool CryptoEcdsaVerify(TCorvaneCryptoEcCurve curve, const TBytes& digest, const TBytes& signature,
                       const TBytes& publicKey);
TCorvaneCryptoECParameters GetEcCurveParameters(TCorvaneCryptoEcCurve curve);
std::unique_ptr<TCorvaneCryptoECCryptographyFp> CreateEcCurve(TCorvaneCryptoEcCurve curve);

// A DER document decoded at once against the schema of its format; read by element name.
class TCorvaneCryptoAsn1Document {
public:
  TCorvaneCryptoAsn1Document(TCorvaneCryptoAsn1Format format, const TBytes& der);
  ~TCorvaneCryptoAsn1Document();
  TCorvaneCryptoAsn1Document(const TCorvaneCryptoAsn1Document&) = delete;
  TCorvaneCryptoAsn1Document& operator=(const TCorvaneCryptoAsn1Document&) = delete;

  // Content bytes (a BIT STRING without its unused-bits byte).
  TBytes GetBytes(std::string_view name) const;
  // The unsigned big-endian magnitude of an INTEGER.
  TBytes GetInteger(std::string_view name) const;
  // Dotted decimal.
  std::string GetOid(std::string_view name) const;

private:
  TCorvaneCryptoLexemInfo* Find(std::string_view name) const;
  std::unique_ptr<TCorvaneCryptoASN1Compiler> Decoder_;
};
