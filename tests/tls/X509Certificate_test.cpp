// Certificates: real ones made by openssl (data/make-certs.sh) for the fields, hand-made ones for
// every structural rule of the parser.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "Corvane.X509.h"
#include "X509TestUtil.h"

using namespace x509test;

namespace {

// A parse failure is recorded with EXPECT, which does not stop the test, and a null pointer comes
// back. Callers need their own ASSERT before they dereference the result.
std::unique_ptr<TCorvaneX509Certificate> Load(const std::string& name)
{
  std::unique_ptr<TCorvaneX509Certificate> cert;
  std::string error;
  EXPECT_TRUE(TCorvaneX509Certificate::TryParse(Cert(name), cert, error)) << name << ": " << error;
  return cert;
}

// ---- Real certificates ----

TEST(X509Certificate, KeysAndSignatureAlgorithmsOfRealCertificates)
{
  using K = TCorvaneX509KeyKind;
  // The expected curve is -1 for keys that are not EC; 0, 1 and 2 stand for the 256, 384 and 521
  // bit curves.
  struct Case {
    const char* name;
    K kind;
    const char* keyAlgorithm;
    int32_t bits;
    int32_t curve;
    const char* signature;
  };
  // The last column is the algorithm the issuer signed with, not that of the certificate's own
  // key: int-ed holds an Ed25519 key but is signed with sha256RSA. A key marked for PSS only, as
  // in ss-psskey, still reports the kind and name of plain RSA; the difference shows only in its
  // key OID, checked after the loop.
  const Case cases[] = {
      {"ss-rsa1024", K::kkRsa, "RSA", 1024, -1, "sha256RSA"},
      {"ss-rsa2048", K::kkRsa, "RSA", 2048, -1, "sha256RSA"},
      {"ss-rsa3072", K::kkRsa, "RSA", 3072, -1, "sha256RSA"},
      {"ss-rsa4096", K::kkRsa, "RSA", 4096, -1, "sha256RSA"},
      {"ss-sha1", K::kkRsa, "RSA", 2048, -1, "sha1RSA"},
      {"ss-md5", K::kkRsa, "RSA", 2048, -1, "md5RSA"},
      {"ss-pss-sha256", K::kkRsa, "RSA", 2048, -1, "RSASSA-PSS"},
      {"ss-psskey", K::kkRsa, "RSA", 2048, -1, "RSASSA-PSS"},
      {"ss-p256", K::kkEc, "EC", 256, 0, "sha256ECDSA"},
      {"ss-p384", K::kkEc, "EC", 384, 1, "sha384ECDSA"},
      {"ss-p521", K::kkEc, "EC", 521, 2, "sha512ECDSA"},
      {"ss-ed25519", K::kkEd25519, "Ed25519", 256, -1, "Ed25519"},
      {"int-ed", K::kkEd25519, "Ed25519", 256, -1, "sha256RSA"},
      {"leaf-ed", K::kkEd25519, "Ed25519", 256, -1, "Ed25519"},
      {"root-ec", K::kkEc, "EC", 384, 1, "sha384ECDSA"},
  };
  for (const auto& c : cases) {
    auto cert = Load(c.name);
    ASSERT_TRUE(cert) << c.name;
    EXPECT_EQ(cert->KeyKind(), c.kind) << c.name;
    EXPECT_EQ(cert->KeyAlgorithm(), c.keyAlgorithm) << c.name;
    EXPECT_EQ(cert->KeyBits(), c.bits) << c.name;
    EXPECT_EQ(cert->CurveId(), c.curve) << c.name;
    EXPECT_EQ(cert->SignatureAlgorithm(), c.signature) << c.name;
    // Self-issued is expected for names that start with "ss-" and for root-ec, so int-ed and
    // leaf-ed must report false here.
    EXPECT_TRUE(cert->IsSelfIssued() == (std::string(c.name).rfind("ss-", 0) == 0 || c.name == std::string("root-ec")))
        << c.name;
    if (c.kind == K::kkRsa) {
      // The modulus is measured in significant bits, so a leading zero byte would not change the
      // result.
      EXPECT_EQ(BytesBitLength(cert->RsaModulus()), c.bits);
      EXPECT_EQ(cert->RsaExponent(), H("01 00 01"));
    } else {
      // Keys of other kinds leave the RSA fields empty rather than failing.
      EXPECT_TRUE(cert->RsaModulus().empty());
    }
  }
  EXPECT_EQ(Load("ss-psskey")->KeyAlgorithmOid(), "1.2.840.113549.1.1.10");
  EXPECT_EQ(Load("ss-p256")->CurveOid(), "1.2.840.10045.3.1.7");
  // An uncompressed P-256 point is one marker byte plus two 32-byte coordinates, 65 in all. The
  // count of unused bits that leads a BIT STRING is therefore not part of PublicKey.
  EXPECT_EQ(Load("ss-p256")->PublicKey().size(), 65u);
  EXPECT_EQ(Load("ss-ed25519")->PublicKey().size(), 32u);
}

// Feeds the signature parameters of parsed certificates to ParsePssParameters. The salt lengths
// 32, 0, 64 and 20 show that the salt is read from the parameters and not taken from the hash
// size: SHA-384 comes with 0, not 48.
TEST(X509Certificate, PssParametersOfRealCertificates)
{
  using K = TCorvaneCryptoHashKind;
  struct Case {
    const char* name;
    bool verifiable;
    K hash;
    int32_t salt;
  };
  // The hash and salt given for ss-pss-mixed are fillers; a row marked false is tested for the
  // refusal alone.
  const Case cases[] = {
      {"ss-pss-sha256", true, K::hkSHA256, 32}, {"ss-pss-sha384", true, K::hkSHA384, 0},
      {"ss-pss-sha512", true, K::hkSHA512, 64}, {"ss-pss-sha1", true, K::hkSHA1, 20},
      {"ss-pss-mixed", false, K::hkSHA256, 0},
  };
  for (const auto& c : cases) {
    auto cert = Load(c.name);
    ASSERT_TRUE(cert);
    // Neither variable is initialised, so both may be read only for rows where the call is
    // expected to succeed and fill them.
    K hash;
    int32_t salt;
    EXPECT_EQ(ParsePssParameters(cert->SignatureParameters(), hash, salt), c.verifiable) << c.name;
    if (c.verifiable) {
      EXPECT_EQ(hash, c.hash) << c.name;
      EXPECT_EQ(salt, c.salt) << c.name;
    }
  }
}

TEST(X509Certificate, LeafFields)
{
  auto leaf = Load("leaf");
  auto issuer = Load("int-ec");
  ASSERT_TRUE(leaf && issuer);
  EXPECT_EQ(leaf->Version(), 3);
  EXPECT_EQ(leaf->Subject()->GetText(), "O=Wardlight Test, CN=leaf.test");
  EXPECT_EQ(leaf->Issuer()->GetText(), "O=Wardlight Test, CN=Test Intermediate EC");
  EXPECT_EQ(leaf->GetSubjectText(), "leaf.test");
  EXPECT_EQ(leaf->GetIssuerText(), "Test Intermediate EC");
  EXPECT_EQ(leaf->GetSubjectCommonName(), "leaf.test");
  EXPECT_EQ(leaf->GetDisplayName(), "leaf.test");
  EXPECT_EQ(leaf->NotBefore(), EncodeDateTime(2025, 1, 1, 0, 0, 0, 0));
  EXPECT_EQ(leaf->NotAfter(), EncodeDateTime(2035, 1, 1, 0, 0, 0, 0));
  // NotAfter is in UTC; the local form must be the same instant converted to the machine's time
  // zone, so the test does not depend on where it runs.
  EXPECT_EQ(leaf->NotAfterLocal(), UniversalToLocal(leaf->NotAfter()));
  // Names are joined in certificate order, and none here needs quotes.
  EXPECT_EQ(leaf->GetAltNamesText(), "leaf.test,*.leaf.test,192.0.2.7");
  ASSERT_EQ(leaf->GetAltNameCount(), 3);
  EXPECT_EQ(leaf->GetAltName(2).Kind, TCorvaneX509GeneralNameKind::gnIpAddress);
  ASSERT_EQ(leaf->GetCaIssuerUrlCount(), 2);
  EXPECT_EQ(leaf->GetCaIssuerUrl(0), "http://ca.test/int-ec.der");
  EXPECT_EQ(leaf->GetCaIssuerUrl(1), "https://ca.test/int-ec.p7c");
  EXPECT_TRUE(leaf->HasKeyUsage());
  EXPECT_EQ(leaf->KeyUsage(), 0x05);
  EXPECT_TRUE(leaf->HasBasicConstraints());
  EXPECT_FALSE(leaf->IsCA());
  // Forty characters are 20 bytes written as two hex digits each, with no separators.
  EXPECT_EQ(leaf->SubjectKeyId().size(), 40u);
  // This match is what links a leaf to its issuer's key; both sides must use the same text form.
  EXPECT_EQ(leaf->AuthorityKeyId(), issuer->SubjectKeyId());
  EXPECT_EQ(leaf->SelfSignStatus(), TCorvaneX509SelfSignStatus::ssNotSelfIssued);
  // A 32-byte digest takes 64 hex digits and 31 separators, which makes 95 characters.
  EXPECT_EQ(leaf->Fingerprint().size(), 95u);
  EXPECT_EQ(leaf->Fingerprint(), LowerCase(leaf->Fingerprint()));
  EXPECT_EQ(leaf->GetDer(), Cert("leaf"));
  // What the issuer signed is the first element inside the certificate.
  EXPECT_EQ(TBytes(leaf->Der().begin() + 4, leaf->Der().begin() + 4 + leaf->TbsBytes().size()), leaf->TbsBytes());

  EXPECT_TRUE(issuer->IsCA());
  // An absent path length is -1, which keeps it apart from a real limit of 0 as in int-pl0.
  // Treating the two alike would turn an unlimited CA into one that may issue no further CAs.
  EXPECT_EQ(issuer->PathLenConstraint(), -1);
  EXPECT_EQ(issuer->KeyUsage(), 0x60);
  EXPECT_EQ(Load("int-pl0")->PathLenConstraint(), 0);
  EXPECT_FALSE(Load("int-nobc")->HasBasicConstraints());
  EXPECT_EQ(Load("int-nokcs")->KeyUsage() & kuKeyCertSign, 0);
}

TEST(X509Certificate, EveryAlternativeNameKindAndUnknownExtensions)
{
  auto cert = Load("sans");
  ASSERT_TRUE(cert);
  // Attributes that share one relative name are joined with a plus sign, while separate relative
  // names are joined with a comma.
  EXPECT_EQ(cert->Subject()->GetText(), "C=XX, O=Wardlight Test, OU=Unit+CN=host.test");
  // Entries that contain a comma, here the URI and the directory name, are put in quotes so the
  // list can still be split. The other name is printed as its OID, a colon and its raw DER value
  // in hex: 0C0161 is a UTF-8 string of one byte, "a". IPv6 groups are written out without
  // shortening the run of zeros.
  EXPECT_EQ(cert->GetAltNamesText(),
            "host.test,www.host.test,192.0.2.1,2001:db8:0:0:0:0:0:1,admin@host.test,"
            "\"https://host.test/path?q=1,2\",1.2.3.4,1.2.3.4:0C0161,\"C=DE, O=Dir Org, CN=Dir Name\"");
  using K = TCorvaneX509GeneralNameKind;
  const K kinds[] = {K::gnDnsName, K::gnDnsName, K::gnIpAddress,    K::gnIpAddress,    K::gnRfc822Name,
                     K::gnUri,     K::gnRegisteredId, K::gnOtherName, K::gnDirectoryName};
  ASSERT_EQ(cert->GetAltNameCount(), 9);
  for (int i = 0; i < 9; ++i)
    EXPECT_EQ(cert->GetAltName(i).Kind, kinds[i]) << i;
  EXPECT_EQ(cert->GetAltName(7).Oid, "1.2.3.4");
  // Both start false, so a missing extension fails the test just as a non-critical one does.
  bool nameConstraints = false, unknownCritical = false;
  for (const auto& x : cert->Extensions()) {
    if (x.Oid == "2.5.29.30")
      nameConstraints = x.Critical;
    if (x.Oid == "1.2.3.4.5") {
      unknownCritical = x.Critical;
      EXPECT_EQ(x.Value, H("05 00"));
    }
  }
  EXPECT_TRUE(nameConstraints);
  EXPECT_TRUE(unknownCritical);
  EXPECT_EQ(cert->GetCaIssuerUrlCount(), 0);
  // With no URLs in the certificate even index 0 is out of range.
  EXPECT_THROW(cert->GetCaIssuerUrl(0), ERangeError);
  try {
    cert->GetAltName(9);
    ADD_FAILURE();
  } catch (const ERangeError& e) {
    EXPECT_STREQ(e.what(), "X.509 alternative-name index is out of range");
  }
  EXPECT_THROW(cert->GetAltName(-1), ERangeError);
}

// A version 1 certificate has no extensions, so each value that comes from one must fall back to
// its "absent" form instead of raising.
TEST(X509Certificate, VersionOne)
{
  auto cert = Load("v1");
  ASSERT_TRUE(cert);
  EXPECT_EQ(cert->Version(), 1);
  EXPECT_TRUE(cert->Extensions().empty());
  EXPECT_FALSE(cert->HasBasicConstraints());
  EXPECT_FALSE(cert->HasKeyUsage());
  EXPECT_EQ(cert->PathLenConstraint(), -1);
  EXPECT_EQ(cert->GetAltNamesText(), "");
}

// ---- Hand-made certificates ----

const TBytes kEcdsaSha256 = Seq({Tlv(0x06, H("2A 86 48 CE 3D 04 03 02"))});
// The second OID names the P-256 curve, so keys built with this algorithm get CurveId 0.
const TBytes kEcKeyAlg = Seq({Tlv(0x06, H("2A 86 48 CE 3D 02 01")), Tlv(0x06, H("2A 86 48 CE 3D 03 01 07"))});
// Builds a name with a single common name, held as a UTF-8 string inside one SET.
TBytes CnName(const std::string& cn) { return Seq({Tlv(0x31, Seq({Tlv(0x06, H("55 04 03")), Tlv(0x0C, Str(cn))}))}); }
// The critical argument is a whole encoded element, not a flag, so tests can pass malformed ones.
// Left empty it adds no bytes, which is how DER writes the default of false.
TBytes Ext(const char* oidHex, const TBytes& value, const TBytes& critical = {})
{
  return Seq({Tlv(0x06, H(oidHex)), critical, Tlv(0x04, value)});
}

// Holds a certificate in pieces, each already encoded with its tag and length, so a test can break
// one piece and leave the rest valid. A cleared piece simply disappears from the output. Der
// computes the enclosing lengths afresh, so a changed piece never causes a length error further
// out. The defaults form a version 3 certificate with a made-up signature, which parses because
// issuer and subject differ and nothing is verified.
struct Parts {
  // Versions are encoded one lower than they are called: the value 2 means version 3.
  TBytes version = Tlv(0xA0, H("02 01 02"));
  TBytes serial = H("02 02 10 01");
  TBytes innerAlg = kEcdsaSha256;
  TBytes issuer = CnName("Issuer");
  // One date in each permitted form: UTCTime with a two-digit year, then GeneralizedTime with four
  // digits.
  TBytes validity = Seq({Tlv(0x17, Str("200101000000Z")), Tlv(0x18, Str("20491231235959Z"))});
  TBytes subject = CnName("Subject");
  // The 00 is the number of unused bits in the BIT STRING, and 04 marks an uncompressed point,
  // followed by 64 filler bytes.
  TBytes spki = Seq({kEcKeyAlg, Tlv(0x03, Cat({H("00 04"), TBytes(64, 0x11)}))});
  TBytes tail;  // unique ids and extensions
  TBytes outerAlg = kEcdsaSha256;
  // After the unused-bits byte comes a SEQUENCE of two INTEGERs of value 1, the shape of an ECDSA
  // signature.
  TBytes signature = Tlv(0x03, H("00 30 06 02 01 01 02 01 01"));
  TBytes after;  // inside the Certificate after the signature

  // The order of the pieces is fixed by the X.509 structure. The signature is inserted as it
  // stands and is not computed over the signed part.
  TBytes Der() const
  {
    TBytes tbs = Seq({version, serial, innerAlg, issuer, validity, subject, spki, tail});
    return Seq({tbs, outerAlg, signature, after});
  }
};

// Returns the error text, or an empty string when the certificate parses. Each call also checks
// that the three outputs of TryParse agree: success comes with a certificate and no error text,
// failure with no certificate and some text.
std::string ParseError(const TBytes& der)
{
  std::unique_ptr<TCorvaneX509Certificate> cert;
  std::string error;
  bool ok = TCorvaneX509Certificate::TryParse(der, cert, error);
  EXPECT_EQ(ok, cert != nullptr);
  EXPECT_EQ(ok, error.empty());
  return error;
}

// For parts that are expected to be valid. A failure is only recorded and yields null, so a test
// that uses the result directly would then crash.
std::unique_ptr<TCorvaneX509Certificate> Parse(const Parts& p)
{
  std::unique_ptr<TCorvaneX509Certificate> cert;
  std::string error;
  EXPECT_TRUE(TCorvaneX509Certificate::TryParse(p.Der(), cert, error)) << error;
  return cert;
}

TEST(X509Certificate, HandMadeBaseline)
{
  auto cert = Parse(Parts());
  ASSERT_TRUE(cert);
  EXPECT_EQ(cert->SerialNumber(), "1001");
  // The two-digit year 20 is read as 2020.
  EXPECT_EQ(cert->NotBefore(), EncodeDate(2020, 1, 1));
  EXPECT_EQ(cert->CurveId(), 0);
  EXPECT_EQ(cert->SelfSignStatus(), TCorvaneX509SelfSignStatus::ssNotSelfIssued);
  // Signature leaves out the unused-bits byte that leads the encoded BIT STRING.
  EXPECT_EQ(cert->Signature(), H("30 06 02 01 01 02 01 01"));
}

TEST(X509Certificate, SizeLimits)
{
  EXPECT_EQ(ParseError({}), "X.509 certificate is empty");
  std::unique_ptr<TCorvaneX509Certificate> cert;
  std::string error = "x";
  EXPECT_FALSE(TCorvaneX509Certificate::TryParse({}, cert, error));
  EXPECT_FALSE(cert);
  // Exactly 16 MiB is still allowed: the error is about the first byte, 00 instead of 30, so the
  // size check has been passed. One byte more is refused for its size before the content is looked
  // at.
  TBytes big(16777216, 0);
  EXPECT_EQ(ParseError(big), "Unexpected DER tag 00; expected 30");
  big.push_back(0);
  EXPECT_EQ(ParseError(big), "X.509 certificate is too large");
  // The constructor reports by exception what TryParse reports through its return value and error
  // text.
  EXPECT_THROW(TCorvaneX509Certificate c(big), ECorvaneX509Error);
}

// Each case changes one piece of a valid certificate and expects the exact message, which shows
// that the intended check refused it and not some other one.
TEST(X509Certificate, StructuralErrors)
{
  struct Case {
    const char* what;
    std::function<void(Parts&)> change;
    const char* error;
  };
  // The lambdas that use these two algorithms capture them by reference, so both must stay alive
  // until the loop below has run.
  const TBytes rsaAlg = Seq({Tlv(0x06, H("2A 86 48 86 F7 0D 01 01 01")), H("05 00")});
  const TBytes edAlg = Seq({Tlv(0x06, H("2B 65 70"))});
  // Some messages cover order and repetition as well as version. In a version 3 certificate a
  // second extension block, a subject UID after the extensions, or an issuer UID after the subject
  // UID gets the same text as a version that is too low.
  const Case cases[] = {
      {"version trailing", [](Parts& p) { p.version = Tlv(0xA0, H("02 01 02 05 00")); }, "Trailing X.509 version data"},
      {"version 4", [](Parts& p) { p.version = Tlv(0xA0, H("02 01 03")); }, "Unsupported X.509 version"},
      {"version not integer", [](Parts& p) { p.version = Tlv(0xA0, H("04 01 02")); }, "Unexpected DER tag 04; expected 02"},
      {"negative serial", [](Parts& p) { p.serial = H("02 01 FF"); }, "Negative DER INTEGER is unsupported"},
      {"non-minimal serial", [](Parts& p) { p.serial = H("02 02 00 01"); }, "Non-minimal positive DER INTEGER"},
      {"validity trailing",
       [](Parts& p) {
         // Both times are valid here; only the third element inside the SEQUENCE is wrong.
         p.validity = Seq({Tlv(0x17, Str("200101000000Z")), Tlv(0x17, Str("300101000000Z")), H("05 00")});
       },
       "Trailing certificate validity data"},
      {"local time", [](Parts& p) { p.validity = Seq({Tlv(0x17, Str("200101000000+0100")), Tlv(0x17, Str("300101000000Z"))}); },
       "Invalid UTCTime length"},
      {"spki trailing", [](Parts& p) { p.spki = Seq({kEcKeyAlg, Tlv(0x03, H("00 04")), H("05 00")}); },
       "Trailing subject public-key data"},
      {"rsa padding",
       [&](Parts& p) { p.spki = Seq({rsaAlg, Tlv(0x03, Cat({H("01"), Seq({H("02 01 03"), H("02 01 02")})}))}); },
       "Invalid RSA public-key padding"},
      {"rsa key trailing",
       [&](Parts& p) { p.spki = Seq({rsaAlg, Tlv(0x03, Cat({H("00"), Seq({H("02 01 03"), H("02 01 03")}), H("00")}))}); },
       "Trailing RSA public-key data"},
      {"ec padding", [](Parts& p) { p.spki = Seq({kEcKeyAlg, Tlv(0x03, H("01 04 02"))}); }, "Invalid EC public-key padding"},
      {"ec null parameters",
       [](Parts& p) { p.spki = Seq({Seq({Tlv(0x06, H("2A 86 48 CE 3D 02 01")), H("05 00")}), Tlv(0x03, H("00 04"))}); },
       "Unexpected DER tag 05; expected 06"},
      {"ed25519 padding", [&](Parts& p) { p.spki = Seq({edAlg, Tlv(0x03, H("01 02"))}); }, "Invalid Ed25519 public-key padding"},
      {"ed448 padding", [](Parts& p) { p.spki = Seq({Seq({Tlv(0x06, H("2B 65 71"))}), Tlv(0x03, H("01 02"))}); },
       "Invalid Ed448 public-key padding"},
      {"dsa padding", [](Parts& p) { p.spki = Seq({Seq({Tlv(0x06, H("2A 86 48 CE 38 04 01"))}), Tlv(0x03, H("01 02"))}); },
       "Invalid DSA public-key padding"},
      {"issuer uid in v1",
       [](Parts& p) {
         // Without the version field the certificate counts as version 1, which allows neither
         // unique IDs nor extensions.
         p.version.clear();
         p.tail = Tlv(0x81, H("00 01"));
       },
       "Issuer UID requires X.509 v2"},
      {"extensions in v1",
       [](Parts& p) {
         p.version.clear();
         p.tail = Tlv(0xA3, Seq({}));
       },
       "Extensions require X.509 v3"},
      {"extensions in v2",
       [](Parts& p) {
         // The encoded 1 is version 2, which allows unique IDs but still no extensions.
         p.version = Tlv(0xA0, H("02 01 01"));
         p.tail = Tlv(0xA3, Seq({}));
       },
       "Extensions require X.509 v3"},
      {"subject uid after extensions", [](Parts& p) { p.tail = Cat({Tlv(0xA3, Seq({})), Tlv(0x82, H("00 01"))}); },
       "Subject UID requires X.509 v2"},
      {"issuer uid after subject uid", [](Parts& p) { p.tail = Cat({Tlv(0x82, H("00 01")), Tlv(0x81, H("00 01"))}); },
       "Issuer UID requires X.509 v2"},
      {"bad uid padding", [](Parts& p) { p.tail = Tlv(0x81, H("01 01")); }, "Non-zero implicit BIT STRING padding"},
      {"two extension blocks", [](Parts& p) { p.tail = Cat({Tlv(0xA3, Seq({})), Tlv(0xA3, Seq({}))}); },
       "Extensions require X.509 v3"},
      {"unknown tbs tag", [](Parts& p) { p.tail = Tlv(0x84, {}); }, "Unexpected TBSCertificate tag 84"},
      {"extensions wrapper trailing", [](Parts& p) { p.tail = Tlv(0xA3, Cat({Seq({}), H("05 00")})); },
       "Trailing extensions wrapper data"},
      {"critical 01", [](Parts& p) { p.tail = Tlv(0xA3, Seq({Ext("2A 03", H("05 00"), H("01 01 01"))})); },
       "Invalid extension critical flag"},
      {"critical two bytes", [](Parts& p) { p.tail = Tlv(0xA3, Seq({Ext("2A 03", H("05 00"), H("01 02 FF FF"))})); },
       "Invalid extension critical flag"},
      {"extension trailing",
       [](Parts& p) { p.tail = Tlv(0xA3, Seq({Seq({Tlv(0x06, H("2A 03")), Tlv(0x04, {}), H("05 00")})})); },
       "Trailing extension data"},
      {"duplicate extension", [](Parts& p) { p.tail = Tlv(0xA3, Seq({Ext("2A 03", {}), Ext("2A 03", {})})); },
       "Duplicate X.509 extension"},
      {"bad subjectAltName", [](Parts& p) { p.tail = Tlv(0xA3, Seq({Ext("55 1D 11", Seq({Tlv(0x82, H("C3"))}))})); },
       "Non-ASCII general name"},
      {"algorithms differ", [](Parts& p) { p.outerAlg = Seq({Tlv(0x06, H("2A 86 48 CE 3D 04 03 03"))}); },
       "Certificate signature algorithms differ"},
      {"signature padding", [](Parts& p) { p.signature = Tlv(0x03, H("01 02")); }, "Invalid certificate signature padding"},
      {"empty signature", [](Parts& p) { p.signature = Tlv(0x03, H("00")); }, "Empty certificate signature"},
      {"trailing fields", [](Parts& p) { p.after = H("05 00"); }, "Trailing certificate fields"},
      {"indefinite length", [](Parts& p) { p.issuer = H("30 80 00 00"); }, "Indefinite-length DER is unsupported"},
  };
  for (const auto& c : cases) {
    // A fresh set for each case keeps one change from leaking into the next.
    Parts p;
    c.change(p);
    EXPECT_EQ(ParseError(p.Der()), c.error) << c.what;
  }
  // This byte follows the complete certificate. The "trailing fields" case instead puts its extra
  // element inside the outer SEQUENCE, which is a different check.
  EXPECT_EQ(ParseError(Cat({Parts().Der(), H("00")})), "Trailing X.509 certificate data");
}

TEST(X509Certificate, AcceptedVariants)
{
  Parts p;
  p.version = Tlv(0xA0, H("02 01 00"));  // an explicit version 0 is still version 1
  EXPECT_EQ(Parse(p)->Version(), 1);
  p = Parts();
  p.version.clear();
  EXPECT_EQ(Parse(p)->Version(), 1);
  p = Parts();
  p.version = Tlv(0xA0, H("02 01 01"));
  // The second ID has 4 unused bits, and the low 4 bits of F0 are zero as DER demands. The "bad
  // uid padding" case fails because its one unused bit is set.
  p.tail = Cat({Tlv(0x81, H("00 01")), Tlv(0x82, H("04 F0"))});
  EXPECT_EQ(Parse(p)->Version(), 2);

  // The sign byte is dropped from the text, so 00 8F becomes 8F, but zero itself keeps two digits
  // and inner zero bytes stay: 01 00 gives 0100.
  for (auto [content, text] : {std::pair{"00", "00"}, {"00 8F", "8F"}, {"01 00", "0100"}}) {
    p = Parts();
    p.serial = Tlv(0x02, H(content));
    EXPECT_EQ(Parse(p)->SerialNumber(), text);
  }

  // The outer parameters may differ from the inner ones; only the OID is compared.
  p = Parts();
  p.outerAlg = Seq({Tlv(0x06, H("2A 86 48 CE 3D 04 03 02")), H("05 00")});
  // The inner algorithm has no parameters in this case, so the NULL found here shows that the
  // value comes from the outer one.
  EXPECT_EQ(Parse(p)->SignatureParameters(), H("05 00"));

  // An EC key without parameters has no curve.
  p = Parts();
  p.spki = Seq({Seq({Tlv(0x06, H("2A 86 48 CE 3D 02 01"))}), Tlv(0x03, H("00 04 01 02"))});
  auto cert = Parse(p);
  EXPECT_EQ(cert->CurveId(), -1);
  EXPECT_EQ(cert->KeyBits(), 0);
  EXPECT_EQ(cert->CurveOid(), "");

  // Unknown key algorithms count the bits of the key string.
  p = Parts();
  // Two bytes hold 16 bits, of which 3 are declared unused, leaving 13.
  p.spki = Seq({Seq({Tlv(0x06, H("2A 03 04"))}), Tlv(0x03, H("03 AA B8"))});
  cert = Parse(p);
  EXPECT_EQ(cert->KeyKind(), TCorvaneX509KeyKind::kkUnknown);
  // An OID without a known name is shown in dotted form.
  EXPECT_EQ(cert->KeyAlgorithm(), "1.2.3.4");
  EXPECT_EQ(cert->KeyBits(), 13);

  // DSA keys take their size from p.
  TBytes prime(129, 0xFF);
  // The leading zero keeps the INTEGER positive. The other 128 bytes are all ones, so p has 1024
  // bits; the tiny public value in the key string plays no part.
  prime[0] = 0;
  p = Parts();
  p.spki = Seq({Seq({Tlv(0x06, H("2A 86 48 CE 38 04 01")), Seq({Tlv(0x02, prime), H("02 01 05"), H("02 01 02")})}),
                Tlv(0x03, H("00 02 01 07"))});
  EXPECT_EQ(Parse(p)->KeyBits(), 1024);

  // Critical false written out, unknown critical extensions kept, malformed tolerant extensions
  // fall back.
  p = Parts();
  // The basic constraints hold a boolean that claims two bytes but has one, the key usage has
  // unused bits but no data byte, and the subject key identifier is one byte short. The authority
  // key identifier is well formed, but its field has tag 81 where the key identifier would be 80.
  p.tail = Tlv(0xA3, Seq({Ext("2A 03", H("05 00"), H("01 01 00")), Ext("2A 04", H("05 00"), H("01 01 FF")),
                          Ext("55 1D 13", H("30 03 01 02 FF")), Ext("55 1D 0F", H("03 01 01")),
                          Ext("55 1D 0E", H("04 02 AB")), Ext("55 1D 23", H("30 04 81 02 AB CD"))}));
  cert = Parse(p);
  // All six stay in the list, in order, even where their content could not be used.
  ASSERT_EQ(cert->Extensions().size(), 6u);
  EXPECT_FALSE(cert->Extensions()[0].Critical);
  EXPECT_TRUE(cert->Extensions()[1].Critical);
  EXPECT_FALSE(cert->HasBasicConstraints());
  EXPECT_FALSE(cert->IsCA());
  EXPECT_FALSE(cert->HasKeyUsage());
  EXPECT_EQ(cert->SubjectKeyId(), "");
  EXPECT_EQ(cert->AuthorityKeyId(), "");
}

TEST(X509Certificate, NamesAndDisplayTexts)
{
  Parts p;
  // The two names differ in letter case and a trailing space, and must still compare as equal.
  p.issuer = CnName("Example ");
  p.subject = CnName("example");
  auto cert = Parse(p);
  EXPECT_TRUE(cert->IsSelfIssued());
  // Only the fact that a self-signature check took place is tested, not its verdict, as the
  // signature is a dummy.
  EXPECT_NE(cert->SelfSignStatus(), TCorvaneX509SelfSignStatus::ssNotSelfIssued);

  p = Parts();
  p.subject = Seq({});
  p.tail = Tlv(0xA3, Seq({Ext("55 1D 11", Seq({Tlv(0x82, Str("first.test")), Tlv(0x82, Str("second.test"))}))}));
  cert = Parse(p);
  EXPECT_EQ(cert->GetSubjectText(), "");
  EXPECT_EQ(cert->GetSubjectCommonName(), "");
  // With an empty subject the first alternative name serves as display name; the second is
  // ignored.
  EXPECT_EQ(cert->GetDisplayName(), "first.test");

  // Builds a certificate whose only extension lists the given DNS names and returns their joined
  // text. The names are already concatenated, so they are wrapped with a bare tag 30 rather than
  // through Seq.
  auto altText = [](std::initializer_list<std::string> dnsNames) {
    TBytes names;
    for (const auto& n : dnsNames)
      names = Cat({names, Tlv(0x82, Str(n))});
    Parts q;
    q.tail = Tlv(0xA3, Seq({Ext("55 1D 11", Tlv(0x30, names))}));
    return Parse(q)->GetAltNamesText();
  };
  // A single empty name is written as a pair of quotes, since otherwise it would look like a list
  // with no names. With two names the comma already shows the empty one, so it stays bare.
  EXPECT_EQ(altText({""}), "\"\"");
  EXPECT_EQ(altText({"", "a"}), ",a");
  // A space or a quote inside a name forces quotes around it, and an inner quote is doubled.
  EXPECT_EQ(altText({"a b", "c\"d", "e"}), "\"a b\",\"c\"\"d\",e");
  EXPECT_EQ(altText({}), "");

  p = Parts();
  p.subject = Seq({Tlv(0x31, Seq({Tlv(0x06, H("55 04 0A")), Tlv(0x0C, Str("Org"))}))});
  cert = Parse(p);
  // Without a common name or alternative names the organization is shown.
  EXPECT_EQ(cert->GetDisplayName(), "Org");
}

// ---- Signatures ----

TEST(X509Signature, SelfSignStatusOfRealCertificates)
{
  using SS = TCorvaneX509SelfSignStatus;
  // The status says only whether the signature matches the certificate's own key. MD5, SHA-1 and
  // 1024-bit RSA therefore count as self-signed, while ss-pss-mixed is unverifiable because its
  // parameters are refused.
  const std::pair<const char*, SS> cases[] = {
      {"ss-rsa1024", SS::ssSelfSigned},     {"ss-rsa2048", SS::ssSelfSigned},    {"ss-rsa3072", SS::ssSelfSigned},
      {"ss-rsa4096", SS::ssSelfSigned},     {"ss-sha1", SS::ssSelfSigned},       {"ss-md5", SS::ssSelfSigned},
      {"ss-pss-sha256", SS::ssSelfSigned},  {"ss-pss-sha384", SS::ssSelfSigned}, {"ss-pss-sha512", SS::ssSelfSigned},
      {"ss-pss-sha1", SS::ssSelfSigned},    {"ss-psskey", SS::ssSelfSigned},     {"ss-p256", SS::ssSelfSigned},
      {"ss-p384", SS::ssSelfSigned},        {"ss-p521", SS::ssSelfSigned},       {"ss-ed25519", SS::ssSelfSigned},
      {"root-rsa", SS::ssSelfSigned},       {"root-ec", SS::ssSelfSigned},       {"ss-pss-mixed", SS::ssUnverifiable},
      {"leaf", SS::ssNotSelfIssued},        {"int-ec", SS::ssNotSelfIssued},
  };
  for (const auto& [name, status] : cases) {
    auto cert = Load(name);
    ASSERT_TRUE(cert) << name;
    EXPECT_EQ(cert->SelfSignStatus(), status) << name;
    EXPECT_EQ(cert->IsSelfSigned(), status == SS::ssSelfSigned) << name;
  }
}

// Replaces every occurrence of one byte pattern by another of the same length.
TBytes Patched(TBytes der, const TBytes& from, const TBytes& to)
{
  // Writing the condition as a sum avoids the unsigned wrap that a subtraction would give for
  // input shorter than the pattern. Both patterns must have equal length, or the DER lengths
  // around them would no longer fit.
  for (size_t i = 0; i + from.size() <= der.size(); ++i)
    if (std::equal(from.begin(), from.end(), der.begin() + i))
      std::copy(to.begin(), to.end(), der.begin() + i);
  return der;
}

TEST(X509Signature, BrokenAndUnverifiableSelfSignatures)
{
  using SS = TCorvaneX509SelfSignStatus;
  TBytes tampered = Cert("ss-rsa2048");
  // The signature is the last field of a certificate, so changing the last byte damages the
  // signature and leaves the structure valid.
  tampered.back() ^= 0x80;
  // A wrong self-signature is a status to query, not a parse error.
  EXPECT_EQ(ParseError(tampered), "");
  EXPECT_EQ(TCorvaneX509Certificate(tampered).SelfSignStatus(), SS::ssBadSelfSignature);
  tampered = Cert("ss-ed25519");
  tampered.back() ^= 0x01;
  EXPECT_EQ(TCorvaneX509Certificate(tampered).SelfSignStatus(), SS::ssBadSelfSignature);

  // md5WithRSAEncryption rewritten as md2WithRSAEncryption: named, not verifiable.
  TBytes md2 = Patched(Cert("ss-md5"), H("2A 86 48 86 F7 0D 01 01 04"), H("2A 86 48 86 F7 0D 01 01 02"));
  // The OID occurs in both the inner and the outer algorithm, and both must be replaced or parsing
  // would fail because they differ. The edit also changes the signed bytes, yet the result is
  // unverifiable and not a bad signature, since an unsupported algorithm is never checked.
  TCorvaneX509Certificate md2Cert(md2);
  EXPECT_EQ(md2Cert.SignatureAlgorithm(), "md2RSA");
  EXPECT_EQ(md2Cert.SelfSignStatus(), SS::ssUnverifiable);
}

TEST(X509Signature, IssuerKeyMustFitTheAlgorithm)
{
  using R = TCorvaneX509SignatureResult;
  auto leaf = Load("leaf");
  auto intermediate = Load("int-ec");
  auto root = Load("root-rsa");
  EXPECT_EQ(VerifyCertificateSignature(*leaf, intermediate.get()), R::srValid);
  EXPECT_EQ(VerifyCertificateSignature(*intermediate, root.get()), R::srValid);
  EXPECT_EQ(VerifyCertificateSignature(*leaf, root.get()), R::srInvalid);  // ECDSA under an RSA key
  // The intermediate was signed by the RSA root, so its own EC key does not fit that signature.
  EXPECT_EQ(VerifyCertificateSignature(*intermediate, intermediate.get()), R::srInvalid);
  EXPECT_EQ(VerifyCertificateSignature(*Load("leaf-other"), intermediate.get()), R::srInvalid);
  // A missing issuer is a caller's mistake and raises, unlike a signature that does not match,
  // which is returned as a result.
  try {
    VerifyCertificateSignature(*leaf, nullptr);
    ADD_FAILURE();
  } catch (const ECorvaneX509Error& e) {
    EXPECT_STREQ(e.what(), "Signature check requires an issuer");
  }
  // An EC issuer key without a named curve cannot be used.
  Parts p;
  // The key bytes are those of the true issuer and only the curve parameter is left out. The
  // result must be "unsupported", because without a curve nothing can be said about the signature.
  p.spki = Seq({Seq({Tlv(0x06, H("2A 86 48 CE 3D 02 01"))}), Tlv(0x03, Cat({H("00"), intermediate->PublicKey()}))});
  EXPECT_EQ(VerifyCertificateSignature(*leaf, Parse(p).get()), R::srUnsupported);
}

// Builds a certificate that counts as self-issued, as its names differ only in case, so parsing it
// leads to a signature check. Modulus and exponent are INTEGER contents, and the modulus must
// bring its leading zero byte: the filler signature is made one byte shorter to match the key
// size, for example 256 bytes for a 257-byte modulus.
Parts SelfIssuedRsa(const TBytes& modulus, const TBytes& exponent, const TBytes& algorithm)
{
  Parts p;
  p.issuer = CnName("Self");
  p.subject = CnName("self");
  p.innerAlg = p.outerAlg = algorithm;
  p.spki = Seq({Seq({Tlv(0x06, H("2A 86 48 86 F7 0D 01 01 01")), H("05 00")}),
                Tlv(0x03, Cat({H("00"), Seq({Tlv(0x02, modulus), Tlv(0x02, exponent)})}))});
  p.signature = Tlv(0x03, Cat({H("00"), TBytes(modulus.size() - 1, 0x33)}));
  return p;
}

TEST(X509Signature, KeysBeyondTheRsaLimitsAreUnverifiable)
{
  using SS = TCorvaneX509SelfSignStatus;
  const TBytes sha256Rsa = Seq({Tlv(0x06, H("2A 86 48 86 F7 0D 01 01 0B")), H("05 00")});
  // 16400 / 8 is 2050 bytes of C7, whose top bit is set, plus the zero byte in front. That gives
  // exactly 16400 significant bits.
  TBytes huge(1 + 16400 / 8, 0xC7);
  huge[0] = 0x00;
  auto cert = Parse(SelfIssuedRsa(huge, H("01 00 01"), sha256Rsa));
  EXPECT_EQ(cert->KeyBits(), 16400);
  EXPECT_EQ(cert->SelfSignStatus(), SS::ssUnverifiable);
  TBytes modulus(257, 0xC7);
  modulus[0] = 0x00;
  // Nine bytes encode 2^64 + 1, an exponent of 65 bits, while the modulus has an ordinary 2048
  // bits.
  cert = Parse(SelfIssuedRsa(modulus, H("01 00 00 00 00 00 00 00 01"), sha256Rsa));
  EXPECT_EQ(cert->SelfSignStatus(), SS::ssUnverifiable);
  // The same modulus with a common exponent is checked and found wrong, which shows that the
  // exponent alone caused the result before.
  cert = Parse(SelfIssuedRsa(modulus, H("01 00 01"), sha256Rsa));
  EXPECT_EQ(cert->SelfSignStatus(), SS::ssBadSelfSignature);
  // Malformed RSASSA-PSS parameters cannot be verified; they do not make the certificate unreadable.
  const TBytes badPss = Seq({Tlv(0x06, H("2A 86 48 86 F7 0D 01 01 0A")), Seq({Tlv(0xA4, H("02 01 01"))})});
  // Tag A4 is field 4, while RSASSA-PSS parameters define only fields 0 to 3.
  cert = Parse(SelfIssuedRsa(modulus, H("01 00 01"), badPss));
  EXPECT_EQ(cert->SelfSignStatus(), SS::ssUnverifiable);
}

TEST(X509Signature, MalformedEd25519KeyFailsTheSelfIssuedCertificate)
{
  const TBytes ed = Seq({Tlv(0x06, H("2B 65 70"))});
  Parts p;
  p.issuer = p.subject = CnName("Ed");
  p.innerAlg = p.outerAlg = ed;
  // One byte less than the 32 that an Ed25519 key needs.
  p.spki = Seq({ed, Tlv(0x03, Cat({H("00"), TBytes(31, 0x42)}))});
  p.signature = Tlv(0x03, Cat({H("00"), TBytes(64, 0x01)}));
  // Unlike the RSA limits above, which give an unverifiable status, a key of the wrong length
  // makes the whole certificate fail to parse once the self-signature check reaches it.
  EXPECT_EQ(ParseError(p.Der()), "Ed25519 public key must be 32 bytes");
  p.subject = CnName("Other");  // not self-issued: nothing is verified while parsing
  EXPECT_EQ(ParseError(p.Der()), "");
}

TEST(X509Certificate, TruncatedRealCertificatesNeverParse)
{
  TBytes der = Cert("sans");
  // With an empty file the loop below would not run at all and the test would pass without
  // checking anything.
  ASSERT_FALSE(der.empty());
  // Starts at 1 because empty input has its own error, and stops before the full length, which
  // would parse. Steps of 7 sample cuts across the whole certificate without trying each one.
  for (size_t n = 1; n < der.size(); n += 7) {
    TBytes part(der.begin(), der.begin() + n);
    EXPECT_NE(ParseError(part), "") << n;
  }
}

}  // namespace
