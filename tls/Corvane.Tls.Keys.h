// The cryptographic helpers of the TLS engine that do not depend on its state: the handshake
// transcript, the TLS 1.3 key-schedule primitives, the TLS 1.0-1.2 pseudo-random functions and
// the server's certificate key with its signature checks and the RSA key exchange. Every error is
// an ECorvaneTlsError; signature checks answer false instead.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

#include "Base.SysUtils.h"
#include "Corvane.Crypto.h"
#include "Corvane.Tls.Types.h"

// The text's bytes; "TLS label is not ASCII" (80) for any byte with the high bit set.
TBytes TlsLabelBytes(std::string_view text);
// The digest size of the hash in bytes.
int32_t TlsHashLength(TCorvaneCryptoHashKind hash);
// A shorter string sorts first; equal lengths compare as unsigned bytes.
bool TlsBytesLess(const TBytes& a, const TBytes& b);

// The whole handshake messages of one connection, hashed on demand (at most 32 MiB).
class TCorvaneTlsTranscript {
public:
  TCorvaneTlsTranscript() = default;
  ~TCorvaneTlsTranscript();
  TCorvaneTlsTranscript(const TCorvaneTlsTranscript&) = delete;
  TCorvaneTlsTranscript& operator=(const TCorvaneTlsTranscript&) = delete;

  int32_t Length() const { return Length_; }
  int32_t Capacity() const { return static_cast<int32_t>(Buffer_.size()); }

  // One whole handshake message, its header included.
  void Add(const TBytes& message);
  TBytes Hash(TCorvaneCryptoHashKind hash) const;
  // MD5 followed by SHA-1, 36 bytes: the transcript hash of TLS 1.0 and 1.1.
  TBytes HashMd5Sha1() const;
  // The content becomes one message_hash message over its hash (after a HelloRetryRequest).
  void ReplaceWithMessageHash(TCorvaneCryptoHashKind hash);
  void Clear();

private:
  TBytes Buffer_;
  int32_t Length_ = 0;
};

// HKDF-Expand-Label of TLS 1.3 with the "tls13 " prefix.
TBytes TlsHkdfExpandLabel(TCorvaneCryptoHashKind hash, const TBytes& secret, std::string_view label,
                          const TBytes& context, int32_t length);
// Derive-Secret, given the transcript hash rather than the messages.
TBytes TlsDeriveSecret(TCorvaneCryptoHashKind hash, const TBytes& secret, std::string_view label,
                       const TBytes& transcriptHash);
// The verify_data of a TLS 1.3 Finished under a handshake traffic secret.
TBytes Tls13FinishedVerifyData(TCorvaneCryptoHashKind hash, const TBytes& baseSecret, const TBytes& transcriptHash);

// P_hash over label + seed: the PRF of TLS 1.2 with its suite's hash.
TBytes TlsPHash(TCorvaneCryptoHashKind hash, const TBytes& secret, std::string_view label, const TBytes& seed,
                int32_t length);
// The MD5 and SHA-1 PRF of TLS 1.0 and 1.1.
TBytes TlsPrf10(const TBytes& secret, std::string_view label, const TBytes& seed, int32_t length);

// A signature scheme of the handshake; every field 0 for an unknown code.
struct TTlsSignatureSchemeInfo {
  uint8_t KeyKind = 0;  // 1 RSA, 2 EC
  uint8_t Hash = 0;     // TCorvaneCryptoHashKind ordinal
  uint8_t Curve = 0;    // 0 P-256, 1 P-384, 2 P-521; bound only where Tls13 is set
  uint8_t Pss = 0;      // 0 PKCS#1 v1.5, 1 PSS
  uint8_t Tls13 = 0;    // allowed in a TLS 1.3 CertificateVerify
};

// False for a scheme the engine does not know (info then all zero).
bool TlsSignatureSchemeInfo(uint16_t scheme, TTlsSignatureSchemeInfo& info);

// The subject public key of the server's leaf certificate.
class TCorvaneTlsPeerKey {
public:
  static constexpr uint8_t kRsa = 1;
  static constexpr uint8_t kEc = 2;

  TCorvaneTlsPeerKey() = default;
  ~TCorvaneTlsPeerKey();
  TCorvaneTlsPeerKey(const TCorvaneTlsPeerKey&) = delete;
  TCorvaneTlsPeerKey& operator=(const TCorvaneTlsPeerKey&) = delete;

  // Reads the key through the built-in certificate schema; raises for keys the engine cannot use.
  static std::unique_ptr<TCorvaneTlsPeerKey> FromCertificate(const TBytes& certificateDer);

  // A handshake signature of the message under the scheme; tls13 applies the CertificateVerify rules.
  bool VerifySignature(uint16_t scheme, const TBytes& message, const TBytes& signature, bool tls13) const;
  // The ServerKeyExchange signature of TLS 1.0 and 1.1.
  bool VerifyMd5Sha1Signature(const TBytes& message, const TBytes& signature) const;
  // PKCS#1 v1.5 type 2 encryption of the premaster secret.
  TBytes EncryptPremaster(const TBytes& plaintext) const;

  uint8_t Kind = 0;
  // 0 P-256, 1 P-384, 2 P-521.
  uint8_t Curve = 0;
  // Big-endian magnitudes without leading zero bytes.
  TBytes Modulus;
  TBytes Exponent;
  // Uncompressed: 04, X, Y.
  TBytes Point;
};
