// X.509 certificates: a strict DER reader, distinguished names, times, algorithm identifiers,
// the extensions the program acts on, the parsed certificate and its signature check.
//
// Nothing here is a general ASN.1 decoder. The callers walk the structures they know element by
// element; every element is a set of absolute offsets into one buffer, so the input is never
// copied to descend into it and anything malformed raises ECorvaneX509Error with a fixed text.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "Base.DateUtils.h"
#include "Base.SysUtils.h"
#include "Corvane.Crypto.h"

// The one exception of malformed certificates and unusable chains.
class ECorvaneX509Error : public Exception {
public:
  using Exception::Exception;
};

// ---- DER reader ----

// One element as read. All offsets are absolute indexes into the reader's buffer, so an element
// read by a sub-reader can be handed to any routine together with that same buffer.
struct TDerElement {
  uint8_t Tag = 0;  // the whole identifier octet
  int32_t Offset = 0;
  int32_t TotalLength = 0;  // identifier + length octets + content
  int32_t ContentOffset = 0;
  int32_t ContentLength = 0;
};

// A cursor over a range of a buffer. The reader does not own the buffer: whoever starts a
// parse keeps it alive (and unchanged) for as long as readers and elements over it are used.
// Copying a reader copies the cursor, not the bytes.
struct TDerReader {
  const TBytes* Data = nullptr;
  int32_t Pos = 0;
  int32_t Limit = 0;

  // "DER reader range is out of bounds" unless 0 <= offset <= length and 0 <= count <= length - offset.
  void Init(const TBytes& buffer, int32_t offset, int32_t count);
  bool AtEnd() const { return Pos == Limit; }
  // The next identifier octet without consuming it, or -1 at the end.
  int PeekTag() const;
  void ReadElement(TDerElement& element);
  // ReadElement, then "Unexpected DER tag %.2x; expected %.2x" for another identifier octet.
  void ReadExpected(TDerElement& element, uint8_t expectedTag);
  // A reader over the element's content, on the same buffer.
  void EnterElement(const TDerElement& element, TDerReader& sub) const;
};

TBytes DerCopyBytes(const TBytes& buffer, int32_t offset, int32_t count);
TBytes DerElementBytes(const TBytes& buffer, const TDerElement& element);
TBytes DerContentBytes(const TBytes& buffer, const TDerElement& element);
// Upper-case hexadecimal, two digits a byte, with the separator between bytes when not empty.
std::string DerRangeHex(const TBytes& buffer, int32_t offset, int32_t count, std::string_view separator = {});
std::string DerOidToText(const TBytes& buffer, int32_t offset, int32_t count);
std::string DerReadOid(const TBytes& buffer, const TDerElement& element);
void DerCheckPositiveInteger(const TBytes& buffer, const TDerElement& element, bool allowZero);
// The magnitude of a validated INTEGER, big-endian, without its sign byte.
TBytes DerIntegerBytes(const TBytes& buffer, const TDerElement& element, bool allowZero);
// A validated INTEGER of at most four bytes (0 .. 2^31-1).
int32_t DerSmallInteger(const TBytes& buffer, const TDerElement& element);
// The bits after the unused-bits octet, and that octet's value.
TBytes DerBitString(const TBytes& buffer, const TDerElement& element, int& unusedBits);
// Validation of an implicitly tagged BIT STRING; the tag is not examined.
void DerCheckImplicitBitString(const TBytes& buffer, const TDerElement& element);
// A directory string as UTF-8; a type the reader does not know comes back as "#" and the
// hexadecimal of the whole encoding.
std::string DerStringToUtf8(const TBytes& buffer, const TDerElement& element);
// 8 x length less the leading zero bits of the first byte (a zero first byte counts 8).
int32_t BytesBitLength(const TBytes& bytes);

// ---- Names ----

struct TCorvaneX509NameAttribute {
  int32_t RdnIndex = 0;  // attributes of one multi-valued RDN share it
  std::string Oid;
  std::string ShortName;  // empty for types without a short name
  std::string Value;
};

class TCorvaneX509Name {
public:
  std::vector<TCorvaneX509NameAttribute> Attributes;

  // The attributes in encoded order (not reversed), "+" inside an RDN and ", " between RDNs.
  std::string GetText() const;
  // The value of the first attribute of the type, or empty text.
  std::string FindValue(std::string_view oid) const;
  // The first non-empty of CN, OU, O, E, else the first attribute's value.
  std::string GetDisplayValue() const;
  // Same RDN structure and types, values equal after trimming and ignoring ASCII case.
  bool IsSameName(const TCorvaneX509Name* other) const;
};

std::unique_ptr<TCorvaneX509Name> ParseX509Name(const TBytes& buffer, const TDerElement& element);
std::string X509AttributeShortName(std::string_view oid);
std::string EscapeX509NameValue(std::string_view value);

// ---- Times and algorithms ----

// UTCTime or GeneralizedTime, whole seconds, "Z" only, as a UTC date-time.
TDateTime ReadX509Time(const TBytes& buffer, const TDerElement& element);
// The algorithm OID and the parameters' whole encoding (empty when absent).
void ReadAlgorithmIdentifier(const TBytes& buffer, const TDerElement& element, std::string& oid, TBytes& parameters);
// The same inside an explicit context tag.
void ReadExplicitAlgorithm(const TBytes& buffer, const TDerElement& element, std::string& oid, TBytes& parameters);

enum class TCorvaneX509KeyKind : uint8_t { kkUnknown = 0, kkRsa = 1, kkDsa = 2, kkEc = 3, kkEd25519 = 4, kkEd448 = 5 };
enum class TCorvaneX509SignatureFamily : uint8_t { sfNone = 0, sfRsa = 1, sfEcdsa = 2, sfEd25519 = 3 };

// "RSA", "DSA", "EC", "Ed25519", "Ed448", or the OID itself with kkUnknown.
std::string KeyAlgorithmName(std::string_view oid, TCorvaneX509KeyKind& kind);
std::string SignatureAlgorithmName(std::string_view oid);
// The facade's curve number (0 P-256, 1 P-384, 2 P-521) and the key size, or -1 and 0.
int32_t CurveFromOid(std::string_view oid, int32_t& keyBits);
bool HashIdFromOid(std::string_view oid, TCorvaneCryptoHashKind& hash);
// False for algorithms that are named but cannot be verified.
bool SignatureAlgorithmInfo(std::string_view oid, TCorvaneX509SignatureFamily& family, TCorvaneCryptoHashKind& hash,
                            bool& pss);
// RSASSA-PSS parameters (RFC 4055); false for parameters that cannot be verified.
bool ParsePssParameters(const TBytes& parameters, TCorvaneCryptoHashKind& hash, int32_t& saltLength);
void ParseRsaPublicKey(const TBytes& publicKey, TBytes& modulus, TBytes& exponent, int32_t& keyBits);
int32_t DsaKeyBits(const TBytes& parameters);

// ---- Extensions and general names ----

struct TCorvaneX509Extension {
  std::string Oid;
  bool Critical = false;
  TBytes Value;  // the content of the extnValue OCTET STRING
};

// The numbers are the GeneralName context tags.
enum class TCorvaneX509GeneralNameKind : uint8_t {
  gnOtherName = 0,
  gnRfc822Name = 1,
  gnDnsName = 2,
  gnX400Address = 3,
  gnDirectoryName = 4,
  gnEdiPartyName = 5,
  gnUri = 6,
  gnIpAddress = 7,
  gnRegisteredId = 8
};

struct TCorvaneX509GeneralName {
  TCorvaneX509GeneralNameKind Kind = TCorvaneX509GeneralNameKind::gnOtherName;
  std::string Oid;  // type-id of an otherName, identifier of a registeredID
  std::string Value;
};
using TCorvaneX509GeneralNames = std::vector<TCorvaneX509GeneralName>;

// Key usage bits: bit i is the named bit i of RFC 5280.
constexpr uint16_t kuDigitalSignature = 0x01;
constexpr uint16_t kuKeyCertSign = 0x20;
constexpr uint16_t kuDecipherOnly = 0x100;

// Strict: errors here fail the certificate.
TCorvaneX509GeneralNames ParseSubjectAltNames(const TBytes& value);
TCorvaneX509GeneralName ParseGeneralName(const TBytes& buffer, const TDerElement& element);
std::string IpAddressText(const TBytes& buffer, int32_t offset, int32_t count);
std::string AsciiGeneralName(const TBytes& buffer, int32_t offset, int32_t count);
// Tolerant: a malformed value gives the fallback and never raises.
bool ParseBasicConstraints(const TBytes& value, bool& isCA, int32_t& pathLen);
bool ParseKeyUsage(const TBytes& value, uint16_t& bits);
std::string ParseKeyIdentifier(const TBytes& value, bool authorityForm);
std::vector<std::string> ParseCaIssuers(const TBytes& value);

// ---- Certificates ----

enum class TCorvaneX509SelfSignStatus : uint8_t {
  ssNotSelfIssued = 0,
  ssSelfSigned = 1,
  ssBadSelfSignature = 2,
  ssUnverifiable = 3
};

enum class TCorvaneX509SignatureResult : uint8_t { srValid = 0, srInvalid = 1, srUnsupported = 2 };

constexpr int32_t kX509MaxCertificateSize = 16777216;

// One parsed, immutable certificate. It exists only fully parsed: the constructor either
// completes or raises.
class TCorvaneX509Certificate {
public:
  explicit TCorvaneX509Certificate(const TBytes& der);
  virtual ~TCorvaneX509Certificate();
  TCorvaneX509Certificate(const TCorvaneX509Certificate&) = delete;
  TCorvaneX509Certificate& operator=(const TCorvaneX509Certificate&) = delete;

  // Never raises: false with the error text and no certificate when the bytes do not parse.
  static bool TryParse(const TBytes& der, std::unique_ptr<TCorvaneX509Certificate>& certificate,
                       std::string& errorText);

  TBytes GetDer() const { return FDer; }
  int32_t GetAltNameCount() const { return static_cast<int32_t>(FAltNames.size()); }
  // ERangeError "X.509 alternative-name index is out of range".
  TCorvaneX509GeneralName GetAltName(int32_t index) const;
  int32_t GetCaIssuerUrlCount() const { return static_cast<int32_t>(FCaIssuerUrls.size()); }
  // ERangeError "X.509 caIssuers index is out of range".
  std::string GetCaIssuerUrl(int32_t index) const;
  std::string GetIssuerText() const;
  std::string GetSubjectText() const;
  std::string GetSubjectCommonName() const;
  // The alternative names as one comma-separated text, quoted where an item needs it.
  std::string GetAltNamesText() const;
  std::string GetDisplayName() const;
  bool IsSelfIssued() const;
  bool IsSelfSigned() const { return FSelfSignStatus == TCorvaneX509SelfSignStatus::ssSelfSigned; }

  // Read-only fields.
  const TBytes& Der() const { return FDer; }
  const TBytes& TbsBytes() const { return FTbsBytes; }
  int32_t Version() const { return FVersion; }
  const std::string& SerialNumber() const { return FSerialNumber; }
  const TCorvaneX509Name* Issuer() const { return FIssuer.get(); }
  const TCorvaneX509Name* Subject() const { return FSubject.get(); }
  TDateTime NotBefore() const { return FNotBefore; }
  TDateTime NotAfter() const { return FNotAfter; }
  TDateTime NotBeforeLocal() const { return FNotBeforeLocal; }
  TDateTime NotAfterLocal() const { return FNotAfterLocal; }
  const TCorvaneX509GeneralNames& AltNames() const { return FAltNames; }
  const std::vector<TCorvaneX509Extension>& Extensions() const { return FExtensions; }
  const std::string& Fingerprint() const { return FFingerprint; }
  TCorvaneX509KeyKind KeyKind() const { return FKeyKind; }
  const std::string& KeyAlgorithmOid() const { return FKeyAlgorithmOid; }
  const std::string& KeyAlgorithm() const { return FKeyAlgorithm; }
  int32_t KeyBits() const { return FKeyBits; }
  const std::string& CurveOid() const { return FCurveOid; }
  const std::string& SignatureAlgorithmOid() const { return FSignatureAlgorithmOid; }
  const std::string& SignatureAlgorithm() const { return FSignatureAlgorithm; }
  TCorvaneX509SelfSignStatus SelfSignStatus() const { return FSelfSignStatus; }
  const TBytes& PublicKey() const { return FPublicKey; }
  const TBytes& RsaModulus() const { return FRsaModulus; }
  const TBytes& RsaExponent() const { return FRsaExponent; }
  const TBytes& Signature() const { return FSignature; }
  const TBytes& SignatureParameters() const { return FSignatureParameters; }
  int32_t CurveId() const { return FCurveId; }
  bool HasBasicConstraints() const { return FHasBasicConstraints; }
  bool IsCA() const { return FIsCA; }
  int32_t PathLenConstraint() const { return FPathLenConstraint; }
  bool HasKeyUsage() const { return FHasKeyUsage; }
  uint16_t KeyUsage() const { return FKeyUsage; }
  const std::string& SubjectKeyId() const { return FSubjectKeyId; }
  const std::string& AuthorityKeyId() const { return FAuthorityKeyId; }
  const std::vector<std::string>& CaIssuerUrls() const { return FCaIssuerUrls; }

private:
  friend void UpdateSelfSignStatus(TCorvaneX509Certificate& certificate);

  void Parse();
  void ParseExtensions(const TDerElement& wrapper);

  TBytes FDer;
  TBytes FTbsBytes;
  int32_t FVersion = 1;
  std::string FSerialNumber;
  std::unique_ptr<TCorvaneX509Name> FIssuer;
  std::unique_ptr<TCorvaneX509Name> FSubject;
  TDateTime FNotBefore = 0;
  TDateTime FNotAfter = 0;
  TDateTime FNotBeforeLocal = 0;
  TDateTime FNotAfterLocal = 0;
  TCorvaneX509GeneralNames FAltNames;
  std::vector<TCorvaneX509Extension> FExtensions;
  std::string FFingerprint;
  TCorvaneX509KeyKind FKeyKind = TCorvaneX509KeyKind::kkUnknown;
  std::string FKeyAlgorithmOid;
  std::string FKeyAlgorithm;
  int32_t FKeyBits = 0;
  std::string FCurveOid;
  std::string FSignatureAlgorithmOid;
  std::string FSignatureAlgorithm;
  TCorvaneX509SelfSignStatus FSelfSignStatus = TCorvaneX509SelfSignStatus::ssNotSelfIssued;
  TBytes FPublicKey;
  TBytes FRsaModulus;
  TBytes FRsaExponent;
  TBytes FSignature;
  TBytes FSignatureParameters;
  int32_t FCurveId = -1;
  bool FHasBasicConstraints = false;
  bool FIsCA = false;
  int32_t FPathLenConstraint = -1;
  bool FHasKeyUsage = false;
  uint16_t FKeyUsage = 0;
  std::string FSubjectKeyId;
  std::string FAuthorityKeyId;
  std::vector<std::string> FCaIssuerUrls;
};

// ---- Signatures ----

// The certificate's signature under the issuer's key. "Signature check requires an issuer" for
// no issuer; errors of the crypto facade on malformed key material pass through.
TCorvaneX509SignatureResult VerifyCertificateSignature(const TCorvaneX509Certificate& certificate,
                                                       const TCorvaneX509Certificate* issuer);
// Sets the self-signature status; the last step of every parse.
void UpdateSelfSignStatus(TCorvaneX509Certificate& certificate);
