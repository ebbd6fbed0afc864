// The public-key facade: X25519, Ed25519, the NIST curves and ASN.1 documents, with the
// Wycheproof suites for each.
#include <gtest/gtest.h>

#include "Corvane.Crypto.Asn1.h"
#include "Corvane.Crypto.Functions.h"
#include "Corvane.Crypto.h"
#include "JsonLite.h"
#include "TestSupport.h"
#include "CryptoTestText.h"

namespace {

using wltest::JsonValue;

// Runs f and returns the text of the std::exception it throws, or the marker "(no error)" when f
// returns normally. One EXPECT_EQ on the result thus checks both that a call failed and why it
// failed.
std::string KeyErrorOf(const std::function<void()>& f)
{
  try {
    f();
  } catch (const std::exception& e) {
    return e.what();
  }
  return "(no error)";
}

JsonValue LoadSuite(const std::string& file)
{
  return wltest::ParseJson(wltest::ReadFileText(wltest::TestData("wycheproof/" + file)));
}

// The cast keeps the id an integer in the text: std::to_string of a floating-point 12 would print
// "12.000000".
std::string CaseId(const std::string& file, const JsonValue& t)
{
  return file + "#" + std::to_string(static_cast<int>(t["tcId"].Number));
}

// A PKCS#1 RSA public key (1024 bits) made with openssl for these tests.
const char* const RsaPublicKeyHex = "30818902818100B254A9342F9455F2A34C4C4E5FE1CC94A4C614B0B675C38BEDD86D320EB7E6AA13854F2A704BA990515A84761ECB1A1A4E18F599518ED4A684656A595FFCA3C94929FB1B04E2164D2E0491111AC72BA1C4A256F83969960216253BFBE7E0D09C5E73F302D326A979E07E3743DFED2957337FBE9E50F3B789B2A493C31C245A9D0203010001";
// The point of an EC SubjectPublicKeyInfo on the expected named curve, or empty when the
// structure, the algorithm, the curve or the encoding is anything else.
TBytes SpkiPoint(const TBytes& der, const TBytes& curveOid)
{
  size_t pos = 0;
  // Reads one DER tag and its length at pos and leaves pos on the first content byte. It answers
  // true only when the tag matches and the content fits in the remaining input. After a false, pos
  // may already have moved, so the code below gives up at once.
  auto header = [&](uint8_t tag, size_t& len) {
    if (pos + 2 > der.size() || der[pos] != tag)
      return false;
    ++pos;
    const uint8_t first = der[pos++];
    if (first < 0x80) {
      len = first;
    } else if (first == 0x81 && pos < der.size() && der[pos] >= 0x80) {
      // Long form with a single length byte, taken only from 0x80 up because DER demands the
      // shortest encoding: 81 85 means 133, while 81 05 is refused. With 0x82 and above refused as
      // well, an element holds at most 255 bytes, enough for a P-521 key with its 133-byte point.
      len = der[pos++];
    } else {
      return false;
    }
    // Subtracting from the size cannot wrap, since the checks above keep pos at or below
    // der.size().
    return len <= der.size() - pos;
  };
  size_t len;
  // The outer SEQUENCE must end exactly where the input ends, which refuses trailing bytes. The
  // second SEQUENCE holds the algorithm and the curve. len is written by header before anything
  // reads it, as || stops at the first failure.
  if (!header(0x30, len) || pos + len != der.size() || !header(0x30, len))
    return {};
  // Kept for the check further down that nothing follows the curve OID inside the algorithm
  // SEQUENCE.
  const size_t algEnd = pos + len;
  const TBytes ecPublicKey = Hex("2A8648CE3D0201");
  if (!header(0x06, len) || TBytes(der.begin() + pos, der.begin() + pos + len) != ecPublicKey)
    return {};
  pos += len;
  // Explicit curve parameters would be a SEQUENCE at this place, so asking for tag 0x06 refuses
  // them before any comparison.
  if (!header(0x06, len) || TBytes(der.begin() + pos, der.begin() + pos + len) != curveOid)
    return {};
  pos += len;
  // The BIT STRING must reach the end of the input and start with an unused-bit count of 0.
  // Requiring len >= 2 leaves at least one byte for the point, so a successful result is never
  // empty and an empty one can only mean refusal.
  if (pos != algEnd || !header(0x03, len) || pos + len != der.size() || len < 2 || der[pos] != 0)
    return {};
  return TBytes(der.begin() + pos + 1, der.end());
}

// One row drives both the Ecdsa and the Ecdh test for a curve; hash is what the ECDSA messages are
// digested with.
struct TCurveSuite {
  TCorvaneCryptoEcCurve curve;
  const char* ecdsaFile;
  TCorvaneCryptoHashKind hash;
  const char* ecdhFile;
  // Hex of the OID's content bytes, without tag and length, because SpkiPoint compares only the
  // content.
  const char* oid;
  // Scalar length in bytes, to which the Ecdh test pads private keys; for P-521 the 521 bits round
  // up to 66.
  size_t keySize;
};
// The row order matters: the name generator at the end of the suite turns index 0 into P256, 1
// into P384 and any other into P521. A fourth row needs its own name there, since gtest wants the
// names to be unique.
const TCurveSuite CurveSuites[] = {
    {TCorvaneCryptoEcCurve::ecP256, "ecdsa_secp256r1_sha256_test.json", TCorvaneCryptoHashKind::hkSHA256,
     "ecdh_secp256r1_test.json", "2A8648CE3D030107", 32},
    {TCorvaneCryptoEcCurve::ecP384, "ecdsa_secp384r1_sha384_test.json", TCorvaneCryptoHashKind::hkSHA384,
     "ecdh_secp384r1_test.json", "2B81040022", 48},
    {TCorvaneCryptoEcCurve::ecP521, "ecdsa_secp521r1_sha512_test.json", TCorvaneCryptoHashKind::hkSHA512,
     "ecdh_secp521r1_test.json", "2B81040023", 66},
};

// gtest finds this by argument-dependent lookup and prints the file names for a parameter instead
// of a dump of its bytes.
void PrintTo(const TCurveSuite& s, std::ostream* os) { *os << s.ecdsaFile << ", " << s.ecdhFile; }

}  // namespace

TEST(PublicKeyFacade, X25519)
{
  const TBytes alice = Hex("77076d0a7318a57d3c16c17251b26645df4c2f87ebc0992ab177fba51db92c2a");
  const TBytes bob = Hex("5dab087e624a8a4b79e17f8b83800ee66f3bb1292618b6fd1c2f8b27ff88e0eb");
  const TBytes shared = Hex("4a5d9d5ba4ce2de1728e3bf480350f25e07e21c947d19e3376f09b3c1e161742");
  EXPECT_EQ(CryptoX25519PublicKey(alice), Hex("8520f0098930a754748b7ddcb43ef75a0dbf3a0d26381af4eba4a98eaa9b4e6a"));
  // Both directions of the exchange must reach one secret: alice's private key with bob's public
  // value, and the reverse.
  EXPECT_EQ(CryptoX25519SharedSecret(alice, CryptoX25519PublicKey(bob)), shared);
  EXPECT_EQ(CryptoX25519SharedSecret(bob, CryptoX25519PublicKey(alice)), shared);
  // Zero is a low-order public value, so the product is zero whatever the private key. The facade
  // must raise instead of handing back 32 zero bytes.
  EXPECT_EQ(KeyErrorOf([&] { CryptoX25519SharedSecret(alice, TBytes(32, 0)); }), "X25519 produced an all-zero secret");
  EXPECT_EQ(KeyErrorOf([&] { CryptoX25519PublicKey(TBytes(31, 1)); }), "X25519 private key must be 32 bytes");
  EXPECT_EQ(KeyErrorOf([&] { CryptoX25519SharedSecret(alice, TBytes(33, 1)); }), "X25519 public key must be 32 bytes");
}

// Every valid case gives the file's secret; the acceptable ones (low-order and non-canonical
// public values) either give it too or are refused with the all-zero error, never anything else.
TEST(PublicKeyFacade, WycheproofX25519)
{
  WL_REQUIRE_TESTDATA("wycheproof/x25519_test.json");
  const JsonValue doc = LoadSuite("x25519_test.json");
  int run = 0, acceptableRefused = 0;
  for (const auto& group : doc["testGroups"].Array)
    for (const auto& t : group["tests"].Array) {
      ++run;
      const std::string id = CaseId("x25519", t);
      const TBytes expected = Hex(t["shared"].String);
      try {
        // When the call throws, the comparison never runs and the case is judged in the handler
        // alone.
        EXPECT_EQ(CryptoX25519SharedSecret(Hex(t["private"].String), Hex(t["public"].String)), expected) << id;
      } catch (const ECorvaneCryptoError& e) {
        // A refusal is right only if the file calls the case acceptable and lists an all-zero
        // secret for it.
        EXPECT_EQ(t["result"].String, "acceptable") << id;
        EXPECT_STREQ(e.what(), "X25519 produced an all-zero secret") << id;
        EXPECT_EQ(expected, TBytes(32, 0)) << id;
        ++acceptableRefused;
      }
    }
  // Comparing with the count stated in the file shows up groups or cases that the reader or the
  // loops dropped.
  EXPECT_EQ(run, static_cast<int>(doc["numberOfTests"].Number));
  std::printf("x25519: %d cases, %d acceptable refused as all-zero secrets\n", run, acceptableRefused);
}

TEST(PublicKeyFacade, Ed25519)
{
  const TBytes pk = Hex("3d4017c3e843895a92b70aa74d1b7ebc9c982ccf2ec4968cc0cd55f12af4660c");
  const TBytes sig = Hex("92a009a9f0d4cab8720e820b5f642540a2b27b5416503f8fb3762223ebdb69da085ac1e43e15996e458f3613d0f11d8c387b2eaeb4302aeeb00d291612bb0c00");
  EXPECT_TRUE(CryptoEd25519Verify(TBytes{0x72}, sig, pk));
  // A 63-byte signature is just a failed verification and answers false, whereas the 31-byte
  // public key below raises an error.
  EXPECT_FALSE(CryptoEd25519Verify(TBytes{0x72}, TBytes(sig.begin(), sig.end() - 1), pk));
  EXPECT_EQ(KeyErrorOf([&] { CryptoEd25519Verify(TBytes{0x72}, sig, TBytes(31, 1)); }),
            "Ed25519 public key must be 32 bytes");
}

TEST(PublicKeyFacade, WycheproofEd25519)
{
  WL_REQUIRE_TESTDATA("wycheproof/ed25519_test.json");
  const JsonValue doc = LoadSuite("ed25519_test.json");
  // Built from an empty list: no case is named as a deviation from the file.
  wltest::ExpectedFailures deliberate({});
  int run = 0;
  for (const auto& group : doc["testGroups"].Array) {
    const TBytes pk = Hex(group["publicKey"]["pk"].String);
    for (const auto& t : group["tests"].Array) {
      ++run;
      // Nothing catches an exception here, so a malformed signature has to come back as false for
      // its case to pass.
      const bool ok = CryptoEd25519Verify(Hex(t["msg"].String), Hex(t["sig"].String), pk);
      deliberate.Check(CaseId("ed25519", t), ok == (t["result"].String == "valid"), t["comment"].String);
    }
  }
  EXPECT_EQ(run, static_cast<int>(doc["numberOfTests"].Number));
}

TEST(PublicKeyFacade, EcdsaEdgeCases)
{
  TBytes key(32, 0);
  // The same key bytes feed CryptoEcPublicKey and the scalar d, so a signature made with d must
  // verify under pub.
  key[31] = 0x2A;
  const TBytes pub = CryptoEcPublicKey(TCorvaneCryptoEcCurve::ecP256, key);
  const TBytes digest = CryptoHash(TCorvaneCryptoHashKind::hkSHA256, TBytes{'a', 'b', 'c'});
  auto ec = CreateEcCurve(TCorvaneCryptoEcCurve::ecP256);
  const TBigInteger d = TBigInteger::CreateFromBytes(key);
  const TBytes sig = ec->SignDigest(digest, &d);
  EXPECT_TRUE(CryptoEcdsaVerify(TCorvaneCryptoEcCurve::ecP256, digest, sig, pub));
  // A public key that is no point at all answers false rather than raising.
  EXPECT_FALSE(CryptoEcdsaVerify(TCorvaneCryptoEcCurve::ecP256, digest, sig, TBytes{0x00}));
  TBytes off = pub;
  // Changes the low bit of Y and leaves X alone. One X allows only Y and p - Y, so the altered
  // point is no longer on the curve.
  off.back() ^= 1;
  EXPECT_FALSE(CryptoEcdsaVerify(TCorvaneCryptoEcCurve::ecP256, digest, sig, off));
  // The prefix 02 or 03, chosen by the parity of Y, plus the 32 bytes of X make a well-formed
  // compressed form of the same point. It is still refused, as the facade takes uncompressed
  // points only.
  TBytes compressed(pub.begin(), pub.begin() + 33);
  compressed[0] = 0x02 | (pub.back() & 1);
  EXPECT_FALSE(CryptoEcdsaVerify(TCorvaneCryptoEcCurve::ecP256, digest, sig, compressed));
  // Unlike a bad point or signature, an unknown curve raises, both when verifying and when
  // deriving a public key.
  EXPECT_EQ(KeyErrorOf([&] { CryptoEcdsaVerify(static_cast<TCorvaneCryptoEcCurve>(3), digest, sig, pub); }),
            "Unsupported elliptic curve");
  EXPECT_EQ(KeyErrorOf([&] { CryptoEcPublicKey(static_cast<TCorvaneCryptoEcCurve>(3), key); }),
            "Unsupported elliptic curve");
  const TCorvaneCryptoECParameters p521 = GetEcCurveParameters(TCorvaneCryptoEcCurve::ecP521);
  // CurveTag is numbered apart from the enum: ecP521 carries tag 3, while the enum value 3 was
  // refused above.
  EXPECT_EQ(p521.CurveTag, 3);
  EXPECT_EQ(p521.KeySize, 66u);
  // The parameters are hex text with two digits a byte, so 66 bytes make 132 digits. A starts with
  // 01 because 521 = 65 * 8 + 1 leaves a single bit for the top byte.
  EXPECT_EQ(p521.P.size(), 132u);
  EXPECT_EQ(p521.A.substr(0, 2), "01");
  EXPECT_EQ(p521.A.back(), 'C');  // p - 3
  // The facade's shared secret on P-521 keeps the curve's full length.
  TBytes a(66, 0), b(66, 0);
  a[65] = 5;
  b[65] = 9;
  // The top byte of a P-521 coordinate is 00 or 01, so a secret stripped of leading zeros would
  // often be shorter than 66 bytes.
  EXPECT_EQ(CryptoEcdhSharedSecret(TCorvaneCryptoEcCurve::ecP521, a, CryptoEcPublicKey(TCorvaneCryptoEcCurve::ecP521, b)).size(), 66u);
}

// Every valid and invalid case as the files say; the facade takes raw public points and SHA-2
// digests, and refuses no valid case.
class WycheproofCurve : public ::testing::TestWithParam<TCurveSuite> {};

TEST_P(WycheproofCurve, Ecdsa)
{
  const TCurveSuite& s = GetParam();
  WL_REQUIRE_TESTDATA(std::string("wycheproof/") + s.ecdsaFile);
  {
    const JsonValue doc = LoadSuite(s.ecdsaFile);
    wltest::ExpectedFailures deliberate({});
    int run = 0;
    for (const auto& group : doc["testGroups"].Array) {
      const TBytes pub = Hex(group["publicKey"]["uncompressed"].String);
      for (const auto& t : group["tests"].Array) {
        ++run;
        // The facade verifies a digest and not a message, so the hashing is done here with the
        // hash of the curve's row.
        const TBytes digest = CryptoHash(s.hash, Hex(t["msg"].String));
        const bool ok = CryptoEcdsaVerify(s.curve, digest, Hex(t["sig"].String), pub);
        // Any result other than "valid" counts as a case that must be refused.
        deliberate.Check(CaseId(s.ecdsaFile, t), ok == (t["result"].String == "valid"), t["comment"].String);
      }
    }
    EXPECT_EQ(run, static_cast<int>(doc["numberOfTests"].Number)) << s.ecdsaFile;
  }
}

// The test takes the point out of each SubjectPublicKeyInfo; another curve, explicit parameters
// or a bad encoding count as rejected before the facade. Acceptable cases may go either way.
TEST_P(WycheproofCurve, Ecdh)
{
  const TCurveSuite& s = GetParam();
  WL_REQUIRE_TESTDATA(std::string("wycheproof/") + s.ecdhFile);
  {
    const JsonValue doc = LoadSuite(s.ecdhFile);
    wltest::ExpectedFailures deliberate({});
    int run = 0, acceptableAccepted = 0, acceptableRefused = 0;
    for (const auto& group : doc["testGroups"].Array)
      for (const auto& t : group["tests"].Array) {
        ++run;
        const std::string id = CaseId(s.ecdhFile, t);
        // The private scalar as the curve's key size (the file writes it as a signed integer).
        TBytes priv = CryptoStripLeadingZeros(Hex(t["private"].String));
        // With P-256, a 33-byte value 00 FF... was stripped to 32 bytes above, and a 31-byte one
        // gains a zero in front here. A scalar that is still longer than keySize is passed on
        // unchanged.
        if (priv.size() < s.keySize)
          priv.insert(priv.begin(), s.keySize - priv.size(), 0);
        const TBytes point = SpkiPoint(Hex(t["public"].String), Hex(s.oid));
        bool accepted = false;
        TBytes secret;
        // An empty point means that SpkiPoint refused the key; accepted then stays false without a
        // call to the facade.
        if (!point.empty()) {
          try {
            secret = CryptoEcdhSharedSecret(s.curve, priv, point);
            // Reached only when the call did not throw. Just ECorvaneCryptoError counts as a
            // refusal; an exception of another type fails the test.
            accepted = true;
          } catch (const ECorvaneCryptoError&) {
          }
        }
        const std::string& result = t["result"].String;
        if (result == "acceptable") {
          (accepted ? acceptableAccepted : acceptableRefused)++;
          // Accepting such a case is optional, but an accepted one must still give the listed
          // secret.
          if (accepted) {
            EXPECT_EQ(secret, Hex(t["shared"].String)) << id;
          }
          continue;
        }
        // A valid case needs both acceptance and the right secret; an invalid one needs only the
        // refusal.
        const bool met = result == "valid" ? accepted && secret == Hex(t["shared"].String) : !accepted;
        deliberate.Check(id, met, t["comment"].String);
      }
    EXPECT_EQ(run, static_cast<int>(doc["numberOfTests"].Number)) << s.ecdhFile;
    std::printf("%s: %d cases; acceptable: %d accepted, %d refused\n", s.ecdhFile, run, acceptableAccepted,
                acceptableRefused);
  }
}

INSTANTIATE_TEST_SUITE_P(PublicKeyFacade, WycheproofCurve, ::testing::ValuesIn(CurveSuites),
                         [](const auto& info) { return std::string(info.index == 0 ? "P256" : info.index == 1 ? "P384" : "P521"); });

TEST(PublicKeyFacade, Asn1Documents)
{
  const TBytes rsa = Hex(RsaPublicKeyHex);
  TCorvaneCryptoAsn1Document doc(TCorvaneCryptoAsn1Format::afRsaPublicKey, rsa);
  const TBytes modulus = doc.GetInteger("PubMod");
  EXPECT_EQ(modulus.size(), 128u);  // the sign byte is gone
  // The top bit is set, which is why the DER integer needed a 00 byte in front to stay positive.
  EXPECT_GE(modulus[0], 0x80);
  EXPECT_EQ(doc.GetInteger("PubExp"), Hex("010001"));
  EXPECT_EQ(KeyErrorOf([&] { doc.GetOid("Nothing"); }), "ASN.1 element 'Nothing' was not found");
  EXPECT_EQ(KeyErrorOf([&] { doc.GetBytes(""); }), "ASN.1 element name must not be empty");
  // PubMod exists but holds an integer, so the failure is about the type and not about a missing
  // name.
  EXPECT_EQ(KeyErrorOf([&] { doc.GetOid("PubMod"); }), "Value cannot be converted to the requested data type");
  // One byte after a complete structure is enough for the constructor to refuse the document.
  TBytes longer = rsa;
  longer.push_back(0);
  EXPECT_EQ(KeyErrorOf([&] { TCorvaneCryptoAsn1Document(TCorvaneCryptoAsn1Format::afRsaPublicKey, longer); }),
            "The ASN.1 document is malformed");
  EXPECT_EQ(KeyErrorOf([&] { TCorvaneCryptoAsn1Document(static_cast<TCorvaneCryptoAsn1Format>(5), rsa); }),
            "Unsupported ASN.1 format");
  // Decoder errors of the encoding itself pass through unchanged.
  EXPECT_EQ(KeyErrorOf([&] { TCorvaneCryptoAsn1Document(TCorvaneCryptoAsn1Format::afEcSignature, Hex("3080")); }),
            "The input data has an invalid format");
  // A SEQUENCE of 6 content bytes with two INTEGERs, 02 01 01 and 02 01 02, so the second one, S,
  // is 2.
  TCorvaneCryptoAsn1Document sig(TCorvaneCryptoAsn1Format::afEcSignature, Hex("3006020101020102"));
  EXPECT_EQ(sig.GetInteger("S"), TBytes{2});
  // Only the element tagged [2] is present, wrapping INTEGER 0x14, which is 20. It must be found
  // although the optional elements before it are left out.
  TCorvaneCryptoAsn1Document pss(TCorvaneCryptoAsn1Format::afRsassaPssParams, Hex("3005A203020114"));
  EXPECT_EQ(pss.GetInteger("PssSaltLength"), TBytes{0x14});
}

// The TLS peer-key road: the certificate's key algorithm and key through the certificate schema,
// then its own signature checked with the facade.
TEST(PublicKeyFacade, CertificateKeyAndSignature)
{
  const TBytes der = Hex(CertificateHex);
  TCorvaneCryptoAsn1Document cert(TCorvaneCryptoAsn1Format::afCertificate, der);
  EXPECT_EQ(cert.GetOid("PublicKeyAlgorithm"), "1.2.840.10045.2.1");
  // The key and the signature go into CryptoEcdsaVerify below exactly as the document returns
  // them.
  const TBytes key = cert.GetBytes("SubjectPublicKey");
  const TBytes signature = cert.GetBytes("SignatureValue");
  TCorvaneCryptoASN1Compiler c;
  // The signature covers the encoded TBSCertificate, so a second parse supplies its position in
  // der. ASSERT stops the test before FindElement is used on a failed load.
  ASSERT_TRUE(c.Load(TCorvaneCryptoASN1Description::asn1_CERTIFICATE_DESC, der));
  const TCorvaneCryptoLexemData& tbs = c.FindElement("TBSCertificate")->Data;
  // Offset points at the tag byte, so the range takes in the header as well as the content;
  // hashing the content alone would give another digest.
  const TBytes tbsBytes(der.begin() + tbs.Offset, der.begin() + tbs.Offset + tbs.HeaderLength + tbs.Length);
  const TBytes digest = CryptoHash(TCorvaneCryptoHashKind::hkSHA256, tbsBytes);
  EXPECT_TRUE(CryptoEcdsaVerify(TCorvaneCryptoEcCurve::ecP256, digest, signature, key));
  TBytes other = digest;
  other[5] ^= 0x20;
  EXPECT_FALSE(CryptoEcdsaVerify(TCorvaneCryptoEcCurve::ecP256, other, signature, key));
}
