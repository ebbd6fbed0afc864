// What the files of the TLS engine share: the protocol's numbers, the limits the engine keeps
// and the small readers and checks every handshake step uses. Included by the engine's own
// files only.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "Corvane.Tls.h"

namespace CorvaneTlsEngine {

using P = TCorvaneTlsPhase;
using S = TCorvaneTlsSecretSlot;

// Record and handshake content types.
inline constexpr uint8_t kChangeCipherSpec = 20;
inline constexpr uint8_t kAlert = 21;
inline constexpr uint8_t kHandshake = 22;
inline constexpr uint8_t kApplicationData = 23;

// Handshake message types.
inline constexpr uint8_t kHelloRequest = 0;
inline constexpr uint8_t kClientHello = 1;
inline constexpr uint8_t kServerHello = 2;
inline constexpr uint8_t kNewSessionTicket = 4;
inline constexpr uint8_t kEncryptedExtensions = 8;
inline constexpr uint8_t kCertificate = 11;
inline constexpr uint8_t kServerKeyExchange = 12;
inline constexpr uint8_t kCertificateRequest = 13;
inline constexpr uint8_t kServerHelloDone = 14;
inline constexpr uint8_t kCertificateVerify = 15;
inline constexpr uint8_t kClientKeyExchange = 16;
inline constexpr uint8_t kFinished = 20;
inline constexpr uint8_t kKeyUpdate = 24;

// Alert descriptions.
inline constexpr uint8_t kUnexpectedMessage = 10;
inline constexpr uint8_t kRecordOverflow = 22;
inline constexpr uint8_t kHandshakeFailure = 40;
inline constexpr uint8_t kBadCertificate = 42;
inline constexpr uint8_t kIllegalParameter = 47;
inline constexpr uint8_t kDecodeError = 50;
inline constexpr uint8_t kDecryptError = 51;
inline constexpr uint8_t kProtocolVersion = 70;
inline constexpr uint8_t kInternalError = 80;
inline constexpr uint8_t kNoRenegotiation = 100;
inline constexpr uint8_t kMissingExtension = 109;
inline constexpr uint8_t kUnsupportedExtension = 110;
inline constexpr uint8_t kUnrecognizedName = 112;
inline constexpr uint8_t kCertificateRequired = 116;

// Groups.
inline constexpr uint16_t kX25519 = 29;
inline constexpr uint16_t kSecp256r1 = 23;
inline constexpr uint16_t kSecp384r1 = 24;

// Extensions.
inline constexpr uint16_t kExtServerName = 0;
inline constexpr uint16_t kExtSupportedGroups = 10;
inline constexpr uint16_t kExtEcPointFormats = 11;
inline constexpr uint16_t kExtSignatureAlgorithms = 13;
inline constexpr uint16_t kExtExtendedMasterSecret = 23;
inline constexpr uint16_t kExtSupportedVersions = 43;
inline constexpr uint16_t kExtCookie = 44;
inline constexpr uint16_t kExtKeyShare = 51;
inline constexpr uint16_t kExtRenegotiationInfo = 0xFF01;

inline constexpr int32_t kMaxRecordFragment = 18432;
inline constexpr int32_t kMaxPlaintext = 16384;
inline constexpr int64_t kMaxInputQueue = 4194304;
inline constexpr int64_t kMaxHandshakeBuffer = 16777219;
inline constexpr int64_t kMaxAppData = 16777216;
inline constexpr int32_t kMaxPeerCertificates = 64;
inline constexpr int64_t kMaxPeerCertificateBytes = 4194304;
inline constexpr size_t kMaxExtensionTypes = 64;

inline constexpr uint16_t kOfferedSuites[] = {
    0x1301, 0x1303, 0x1302, 0xC02F, 0xC02B, 0xCCA8, 0xCCA9, 0xC030, 0xC02C, 0x009E, 0x009F, 0x009C,
    0x009D, 0xC027, 0xC028, 0xC013, 0xC014, 0xC012, 0xC023, 0xC024, 0xC009, 0xC00A, 0xC008, 0x0067,
    0x006B, 0x0033, 0x0039, 0x0016, 0x003C, 0x003D, 0x002F, 0x0035, 0x000A, 0x00FF};

inline constexpr uint16_t kOfferedSchemes[] = {0x0804, 0x0403, 0x0805, 0x0503, 0x0806, 0x0603,
                                        0x0401, 0x0501, 0x0601, 0x0203, 0x0201};

// SHA-256 of "HelloRetryRequest".
inline constexpr uint8_t kHelloRetryRandom[32] = {
    0xCF, 0x21, 0xAD, 0x74, 0xE5, 0x9A, 0x61, 0x11, 0xBE, 0x1D, 0x8C, 0x02, 0x1E, 0x65, 0xB8, 0x91,
    0xC2, 0xA2, 0x11, 0x16, 0x7A, 0xBB, 0x8C, 0x5E, 0x07, 0x9E, 0x09, 0xE2, 0xC8, 0xA8, 0x33, 0x9C};

[[noreturn]] inline void Raise(const std::string& message, uint8_t alert) { throw ECorvaneTlsError(message, alert); }

inline TBytes Body(const TBytes& message) { return TlsCopyBytes(message, 4, static_cast<int32_t>(message.size()) - 4); }

// 1 < x < p - 1 on big-endian magnitudes without leading zeros.
inline bool InOpenRange(const TBytes& x, const TBytes& p)
{
  if (x.empty() || (x.size() == 1 && x[0] <= 1))
    return false;
  TBytes pm1 = p;
  for (size_t i = pm1.size(); i-- > 0;) {
    if (pm1[i] != 0) {
      --pm1[i];
      break;
    }
    pm1[i] = 0xFF;
  }
  return TlsBytesLess(x, CryptoStripLeadingZeros(pm1));
}

inline TCorvaneCryptoEcCurve CurveOfGroup(uint16_t group)
{
  return group == kSecp384r1 ? TCorvaneCryptoEcCurve::ecP384 : TCorvaneCryptoEcCurve::ecP256;
}

// The (EC)DHE shared secret of the client's private key and the peer's share, both of the group;
// raises the crypto library's error for a share that is not a point of the group.
inline TTlsSecret KeyShareSecret(uint16_t group, const TBytes& privateKey, const TBytes& peerShare)
{
  if (group == kX25519)
    return CryptoX25519SharedSecret(privateKey, peerShare);
  return CryptoEcdhSharedSecret(CurveOfGroup(group), privateKey, peerShare);
}

// Records each extension type of one block: at most 64, none twice.
inline void RecordExtensionType(std::vector<uint16_t>& seen, uint16_t type)
{
  if (seen.size() >= kMaxExtensionTypes)
    Raise("Too many TLS extensions", kDecodeError);
  if (std::find(seen.begin(), seen.end(), type) != seen.end())
    Raise("Duplicate TLS extension", kIllegalParameter);
  seen.push_back(type);
}

// An extensions block checked only for the limit and duplicates.
inline void SkimExtensions(const TBytes& block)
{
  TCorvaneTlsReader r(block);
  std::vector<uint16_t> seen;
  while (r.Remaining() > 0) {
    RecordExtensionType(seen, r.ReadUInt16());
    TBytes data;
    r.ReadVector16(data);
  }
}

inline bool IsLegacy(TCorvaneTlsVersion v)
{
  return v == TCorvaneTlsVersion::tvTls12 || v == TCorvaneTlsVersion::tvTls11 || v == TCorvaneTlsVersion::tvTls10;
}

}  // namespace CorvaneTlsEngine
