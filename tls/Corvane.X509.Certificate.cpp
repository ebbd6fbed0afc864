// X.509 certificates: parsing one from its DER, its fields and key, and checking the
// signatures made with it.
#include "Corvane.X509.h"

#include <algorithm>

#include "Base.Unicode.h"
#include "Corvane.Crypto.Functions.h"
#include "Corvane.X509.Support.h"

using namespace CorvaneX509Support;

// ---- Certificates ----

TCorvaneX509Certificate::TCorvaneX509Certificate(const TBytes& der)
{
  // Both limits are checked before the bytes are copied or parsed. The upper one also keeps the
  // size within the int32_t offsets that Parse works with.
  if (der.empty())
    Fail("X.509 certificate is empty");
  if (der.size() > static_cast<size_t>(kX509MaxCertificateSize))
    Fail("X.509 certificate is too large");
  // The certificate owns its copy of the bytes. The elements read by Parse and ParseExtensions
  // hold offsets into FDer, not pointers to the caller's buffer.
  FDer = der;
  Parse();
}

TCorvaneX509Certificate::~TCorvaneX509Certificate()
{
  CryptoWipeBytes(FPublicKey);
  CryptoWipeBytes(FRsaModulus);
  CryptoWipeBytes(FRsaExponent);
  CryptoWipeBytes(FSignature);
}

// Wraps the throwing constructor for callers that expect bad input. On failure the pointer is null
// and errorText holds the exception's message; on success errorText is empty.
bool TCorvaneX509Certificate::TryParse(const TBytes& der, std::unique_ptr<TCorvaneX509Certificate>& certificate,
                                       std::string& errorText)
{
  certificate.reset();
  errorText.clear();
  try {
    certificate = std::make_unique<TCorvaneX509Certificate>(der);
    return true;
  } catch (const std::exception& e) {
    certificate.reset();
    errorText = e.what();
    return false;
  }
}

// Reads the outer SEQUENCE in encoding order: the signed TBS part, the signature algorithm, then
// the signature. Anything unexpected throws, so a constructed object has passed every check below.
void TCorvaneX509Certificate::Parse()
{
  const TBytes& d = FDer;
  TDerReader top;
  top.Init(d, 0, static_cast<int32_t>(d.size()));
  TDerElement certificate;
  top.ReadExpected(certificate, 0x30);
  // Bytes after the certificate are refused, so the fingerprint taken over FDer covers the
  // certificate and nothing else.
  if (!top.AtEnd())
    Fail("Trailing X.509 certificate data");
  TDerReader cert;
  top.EnterElement(certificate, cert);

  TDerElement tbsElement;
  cert.ReadExpected(tbsElement, 0x30);
  // The signature covers the TBS part exactly as it was encoded, so these bytes are kept as read.
  // VerifyCertificateSignature hashes them or passes them on whole.
  FTbsBytes = DerElementBytes(d, tbsElement);
  TDerReader tbs;
  cert.EnterElement(tbsElement, tbs);

  TDerElement e;
  // The encoded version is one less than the real one: 2 means v3. An absent field means v1, which
  // is why 1 is set first.
  FVersion = 1;
  int32_t v = 0;
  if (ReadExplicitSmallInteger(tbs, d, 0xA0, "Trailing X.509 version data", v)) {
    if (v > 2)
      Fail("Unsupported X.509 version");
    FVersion = v + 1;
  }

  tbs.ReadExpected(e, 0x02);
  FSerialNumber = BytesToHex(DerIntegerBytes(d, e, true));

  std::string innerSignatureOid;
  TBytes innerSignatureParameters;
  tbs.ReadExpected(e, 0x30);
  // Held until the outer identifier has been read near the end, where the two OIDs must agree.
  ReadAlgorithmIdentifier(d, e, innerSignatureOid, innerSignatureParameters);

  tbs.ReadExpected(e, 0x30);
  FIssuer = ParseX509Name(d, e);

  tbs.ReadExpected(e, 0x30);
  {
    TDerReader validity;
    tbs.EnterElement(e, validity);
    TDerElement t;
    // No tag is demanded here, because X.509 allows two time types. The whole element goes to
    // ReadX509Time instead.
    validity.ReadElement(t);
    FNotBefore = ReadX509Time(d, t);
    validity.ReadElement(t);
    FNotAfter = ReadX509Time(d, t);
    if (!validity.AtEnd())
      Fail("Trailing certificate validity data");
    FNotBeforeLocal = UniversalToLocal(FNotBefore);
    FNotAfterLocal = UniversalToLocal(FNotAfter);
  }

  tbs.ReadExpected(e, 0x30);
  FSubject = ParseX509Name(d, e);

  tbs.ReadExpected(e, 0x30);
  TBytes keyParameters;
  int unusedBits = 0;
  {
    TDerReader spki;
    tbs.EnterElement(e, spki);
    TDerElement a;
    spki.ReadExpected(a, 0x30);
    // The parameters outlive this block because the key switch below needs them for DSA and EC
    // keys.
    ReadAlgorithmIdentifier(d, a, FKeyAlgorithmOid, keyParameters);
    // Also sets FKeyKind, which the switch below depends on.
    FKeyAlgorithm = KeyAlgorithmName(FKeyAlgorithmOid, FKeyKind);
    spki.ReadExpected(a, 0x03);
    FPublicKey = DerBitString(d, a, unusedBits);
    if (!spki.AtEnd())
      Fail("Trailing subject public-key data");
  }

  // A BIT STRING may leave some bits of its last byte unused. The named key kinds are whole bytes,
  // so for them the unused count must be zero.
  switch (FKeyKind) {
    case TCorvaneX509KeyKind::kkRsa:
      if (unusedBits != 0)
        Fail("Invalid RSA public-key padding");
      ParseRsaPublicKey(FPublicKey, FRsaModulus, FRsaExponent, FKeyBits);
      break;
    case TCorvaneX509KeyKind::kkDsa:
      if (unusedBits != 0)
        Fail("Invalid DSA public-key padding");
      // The DSA key size comes from the algorithm parameters, not from the length of the public
      // key.
      FKeyBits = DsaKeyBits(keyParameters);
      break;
    case TCorvaneX509KeyKind::kkEc:
      if (unusedBits != 0)
        Fail("Invalid EC public-key padding");
      // Missing parameters are no error here; the curve fields are then left as they were. If
      // parameters are present, they must be a single OID, and CurveFromOid also supplies the key
      // size.
      if (!keyParameters.empty()) {
        TDerElement curve;
        ReadSole(keyParameters, curve, 0x06, "Trailing EC key parameters");
        FCurveOid = DerReadOid(keyParameters, curve);
        FCurveId = CurveFromOid(FCurveOid, FKeyBits);
      }
      break;
    case TCorvaneX509KeyKind::kkEd25519:
      if (unusedBits != 0)
        Fail("Invalid Ed25519 public-key padding");
      FKeyBits = static_cast<int32_t>(8 * FPublicKey.size());
      break;
    case TCorvaneX509KeyKind::kkEd448:
      if (unusedBits != 0)
        Fail("Invalid Ed448 public-key padding");
      FKeyBits = static_cast<int32_t>(8 * FPublicKey.size());
      break;
    default:
      // Other key kinds just report their number of used bits: 10 bytes with 3 unused bits give
      // 77.
      FKeyBits = static_cast<int32_t>(8 * FPublicKey.size()) - unusedBits;
      break;
  }

  // -1 stands for no path limit, and the chain check applies only limits of zero or more. It must
  // be set before ParseExtensions runs, which may overwrite it.
  FPathLenConstraint = -1;
  // These flags enforce both order and uniqueness of the optional fields: issuer UID, subject UID,
  // extensions. A subject UID after the extensions fails, as does a second one.
  bool seenIssuerUid = false, seenSubjectUid = false, seenExtensions = false;
  while (!tbs.AtEnd()) {
    int tag = tbs.PeekTag();
    tbs.ReadElement(e);
    if (tag == 0x81) {
      if (FVersion < 2 || seenIssuerUid || seenSubjectUid || seenExtensions)
        Fail("Issuer UID requires X.509 v2");
      // The unique identifiers are only checked for form; their value is not kept.
      DerCheckImplicitBitString(d, e);
      seenIssuerUid = true;
    } else if (tag == 0x82) {
      if (FVersion < 2 || seenSubjectUid || seenExtensions)
        Fail("Subject UID requires X.509 v2");
      DerCheckImplicitBitString(d, e);
      seenSubjectUid = true;
    } else if (tag == 0xA3) {
      // Unlike the UIDs, which are accepted from v2 on, extensions are accepted in v3 alone.
      if (FVersion != 3 || seenExtensions)
        Fail("Extensions require X.509 v3");
      seenExtensions = true;
      ParseExtensions(e);
    } else {
      throw ECorvaneX509Error(Format("Unexpected TBSCertificate tag %.2x", {tag}));
    }
  }

  cert.ReadExpected(e, 0x30);
  // The parameters kept for verification are these outer ones; the PSS settings are later read
  // from them.
  ReadAlgorithmIdentifier(d, e, FSignatureAlgorithmOid, FSignatureParameters);
  // This identifier lies outside the signed bytes, so its OID has to match the one read from
  // inside them.
  if (FSignatureAlgorithmOid != innerSignatureOid)
    Fail("Certificate signature algorithms differ");
  FSignatureAlgorithm = SignatureAlgorithmName(FSignatureAlgorithmOid);

  cert.ReadExpected(e, 0x03);
  FSignature = DerBitString(d, e, unusedBits);
  if (unusedBits != 0)
    Fail("Invalid certificate signature padding");
  if (FSignature.empty())
    Fail("Empty certificate signature");
  if (!cert.AtEnd())
    Fail("Trailing certificate fields");

  // TCorvaneX509TrustAnchors::Contains compares these strings directly, so case and separator must
  // be the same for each certificate.
  FFingerprint = LowerCase(BytesToHexWithSeparator(CryptoHash(TCorvaneCryptoHashKind::hkSHA256, FDer), ":"));
  // Must stay last: it verifies the certificate against itself and so needs the names, key, TBS
  // bytes, algorithm and signature already in place.
  UpdateSelfSignStatus(*this);
}

// Takes the 0xA3 element, whose content is one SEQUENCE of extensions. Each extension is stored
// raw in FExtensions, and those with a known OID are also decoded into their own fields.
void TCorvaneX509Certificate::ParseExtensions(const TDerElement& wrapper)
{
  const TBytes& d = FDer;
  TDerReader outer;
  outer.Init(d, wrapper.ContentOffset, wrapper.ContentLength);
  TDerElement list;
  outer.ReadExpected(list, 0x30);
  if (!outer.AtEnd())
    Fail("Trailing extensions wrapper data");
  TDerReader reader;
  outer.EnterElement(list, reader);
  while (!reader.AtEnd()) {
    TDerElement seq, oid, flag, value;
    reader.ReadExpected(seq, 0x30);
    TDerReader ext;
    reader.EnterElement(seq, ext);
    ext.ReadExpected(oid, 0x06);
    TCorvaneX509Extension x;
    x.Oid = DerReadOid(d, oid);
    // The critical flag is optional. When present it must be one byte, 0x00 or 0xFF, the two
    // values DER allows for a boolean.
    if (ext.PeekTag() == 0x01) {
      ext.ReadElement(flag);
      if (flag.ContentLength != 1 || (d[flag.ContentOffset] != 0x00 && d[flag.ContentOffset] != 0xFF))
        Fail("Invalid extension critical flag");
      x.Critical = d[flag.ContentOffset] != 0;
    }
    ext.ReadExpected(value, 0x04);
    if (!ext.AtEnd())
      Fail("Trailing extension data");
    // Each new OID is compared with all stored ones. The count limit below keeps this quadratic
    // search small.
    for (const auto& earlier : FExtensions)
      if (earlier.Oid == x.Oid)
        Fail("Duplicate X.509 extension");
    if (FExtensions.size() >= kMaxExtensions)
      Fail("Too many X.509 extensions");
    x.Value = DerContentBytes(d, value);
    FExtensions.push_back(x);
    // The reference stays valid only until the next push_back. The decoders work with offsets into
    // this value, no longer into FDer.
    const TBytes& v = FExtensions.back().Value;
    // A malformed subjectAltName throws and rejects the whole certificate. The other decoders turn
    // parse errors into false, an empty result or a partial list, so the certificate still loads.
    // Extensions with other OIDs are merely stored, critical or not.
    if (x.Oid == "2.5.29.17")
      FAltNames = ParseSubjectAltNames(v);
    else if (x.Oid == "2.5.29.19")
      FHasBasicConstraints = ParseBasicConstraints(v, FIsCA, FPathLenConstraint);
    else if (x.Oid == "2.5.29.15")
      FHasKeyUsage = ParseKeyUsage(v, FKeyUsage);
    else if (x.Oid == "2.5.29.14")
      FSubjectKeyId = ParseKeyIdentifier(v, false);
    else if (x.Oid == "2.5.29.35")
      FAuthorityKeyId = ParseKeyIdentifier(v, true);
    else if (x.Oid == "1.3.6.1.5.5.7.1.1")
      FCaIssuerUrls = ParseCaIssuers(v);
  }
}

TCorvaneX509GeneralName TCorvaneX509Certificate::GetAltName(int32_t index) const
{
  if (index < 0 || index >= GetAltNameCount())
    throw ERangeError("X.509 alternative-name index is out of range");
  return FAltNames[index];
}

std::string TCorvaneX509Certificate::GetCaIssuerUrl(int32_t index) const
{
  if (index < 0 || index >= GetCaIssuerUrlCount())
    throw ERangeError("X.509 caIssuers index is out of range");
  return FCaIssuerUrls[index];
}

std::string TCorvaneX509Certificate::GetIssuerText() const
{
  return FIssuer ? FIssuer->GetDisplayValue() : std::string();
}

std::string TCorvaneX509Certificate::GetSubjectText() const
{
  return FSubject ? FSubject->GetDisplayValue() : std::string();
}

std::string TCorvaneX509Certificate::GetSubjectCommonName() const
{
  return FSubject ? FSubject->FindValue(kOidCommonName) : std::string();
}

std::string TCorvaneX509Certificate::GetAltNamesText() const
{
  // A single empty name is shown as a pair of quotes, so that it differs from having no names,
  // which gives an empty text.
  if (FAltNames.size() == 1 && FAltNames[0].Value.empty())
    return "\"\"";
  std::string text;
  for (size_t i = 0; i < FAltNames.size(); ++i) {
    if (i > 0)
      text += ',';
    const std::string& v = FAltNames[i].Value;
    // The cast matters where char is signed: without it, bytes from 0x80 up would be negative and
    // count as control characters.
    bool quote = std::any_of(v.begin(), v.end(), [](char c) {
      return static_cast<unsigned char>(c) <= 0x20 || c == ',' || c == '"';
    });
    if (!quote) {
      text += v;
      continue;
    }
    text += '"';
    for (char c : v) {
      // A quote inside a quoted name is doubled: a"b becomes "a""b".
      if (c == '"')
        text += '"';
      text += c;
    }
    text += '"';
  }
  return text;
}

std::string TCorvaneX509Certificate::GetDisplayName() const
{
  // Takes the first of these that is not empty: common name, whole subject, first alternative
  // name. The result can still be empty.
  std::string name = GetSubjectCommonName();
  if (name.empty())
    name = GetSubjectText();
  if (name.empty() && !FAltNames.empty())
    name = FAltNames[0].Value;
  return name;
}

bool TCorvaneX509Certificate::IsSelfIssued() const
{
  // Compares names only. Whether the certificate's own key made the signature is settled by
  // UpdateSelfSignStatus.
  return FIssuer && FSubject && FIssuer->IsSameName(FSubject.get());
}

// ---- Signatures ----

TCorvaneX509SignatureResult VerifyCertificateSignature(const TCorvaneX509Certificate& certificate,
                                                       const TCorvaneX509Certificate* issuer)
{
  using R = TCorvaneX509SignatureResult;
  // A missing issuer is a caller's error and throws; it is not taken to mean a self-signature.
  if (issuer == nullptr)
    Fail("Signature check requires an issuer");
  TCorvaneX509SignatureFamily family;
  TCorvaneCryptoHashKind hash;
  bool pss;
  if (!SignatureAlgorithmInfo(certificate.SignatureAlgorithmOid(), family, hash, pss))
    return R::srUnsupported;
  // Any family other than RSA and ECDSA ends up as Ed25519 here, so a new family needs its own
  // branch.
  const TCorvaneX509KeyKind wanted = family == TCorvaneX509SignatureFamily::sfRsa     ? TCorvaneX509KeyKind::kkRsa
                                     : family == TCorvaneX509SignatureFamily::sfEcdsa ? TCorvaneX509KeyKind::kkEc
                                                                                      : TCorvaneX509KeyKind::kkEd25519;
  if (issuer->KeyKind() != wanted)
    return R::srInvalid;

  // Ed25519 takes the message itself rather than a digest, so this case returns before the hashing
  // below.
  if (family == TCorvaneX509SignatureFamily::sfEd25519)
    return CryptoEd25519Verify(certificate.TbsBytes(), certificate.Signature(), issuer->PublicKey()) ? R::srValid
                                                                                                      : R::srInvalid;
  int32_t saltLength = -1;
  if (family == TCorvaneX509SignatureFamily::sfRsa) {
    // Keys beyond what the RSA code accepts can never verify; saying so before any work keeps a
    // self-issued certificate with a giant modulus from reading as a bad signature.
    if (!CryptoRsaKeySizeSupported(issuer->RsaModulus(), issuer->RsaExponent()))
      return R::srUnsupported;
    // The PSS parameters can replace the hash and set the salt length, so they have to be read
    // before the digest is computed.
    if (pss) {
      try {
        if (!ParsePssParameters(certificate.SignatureParameters(), hash, saltLength))
          return R::srUnsupported;
      } catch (const ECorvaneX509Error&) {
        return R::srUnsupported;  // malformed parameters cannot be verified either
      }
    }
  } else if (issuer->CurveId() < 0) {
    // Only ECDSA gets here, since Ed25519 has returned and RSA took the branch above. Without a
    // known curve the result is unsupported, not invalid.
    return R::srUnsupported;
  }

  TBytes digest = CryptoHash(hash, certificate.TbsBytes());
  bool ok = false;
  // Catches everything only to wipe the digest, then passes the exception on. The chain builder
  // relies on seeing ECorvaneCryptoError.
  try {
    if (family == TCorvaneX509SignatureFamily::sfRsa)
      ok = CryptoRsaVerify(hash, pss ? TCorvaneCryptoRsaPadding::rpPss : TCorvaneCryptoRsaPadding::rpPkcs1v15, digest,
                           certificate.Signature(), issuer->RsaModulus(), issuer->RsaExponent(), saltLength);
    else
      ok = CryptoEcdsaVerify(static_cast<TCorvaneCryptoEcCurve>(issuer->CurveId()), digest, certificate.Signature(),
                             issuer->PublicKey());
  } catch (...) {
    CryptoWipeBytes(digest);
    throw;
  }
  CryptoWipeBytes(digest);
  return ok ? R::srValid : R::srInvalid;
}

// Names are compared first, so the cost of a signature check falls only on self-issued
// certificates.
void UpdateSelfSignStatus(TCorvaneX509Certificate& certificate)
{
  using S = TCorvaneX509SelfSignStatus;
  if (!certificate.IsSelfIssued()) {
    certificate.FSelfSignStatus = S::ssNotSelfIssued;
    return;
  }
  switch (VerifyCertificateSignature(certificate, &certificate)) {
    case TCorvaneX509SignatureResult::srValid:
      certificate.FSelfSignStatus = S::ssSelfSigned;
      break;
    case TCorvaneX509SignatureResult::srInvalid:
      certificate.FSelfSignStatus = S::ssBadSelfSignature;
      break;
    // Kept apart from a bad signature because chain building treats them differently: an
    // unverifiable self-issued certificate ends the chain as a root, while one with a bad
    // signature still has its issuer looked for.
    default:
      certificate.FSelfSignStatus = S::ssUnverifiable;
      break;
  }
}
