// Chain building over certificates made by openssl (data/make-certs.sh): every scenario a server
// can present, checked at a fixed time inside the validity of the test certificates.
#include <gtest/gtest.h>

#include "Corvane.X509.Chain.h"
#include "X509TestUtil.h"

using namespace x509test;

namespace {

using F = TCorvaneX509ChainFlag;
using S = TCorvaneX509ChainStatus;

const TDateTime kCheckTime = EncodeDateTime(2030, 6, 1, 12, 0, 0, 0);

// The order given here is the order the certificates are sent in, and Build takes the first one as
// the leaf, so a scenario must name its leaf first.
TCorvaneX509DerList Certs(std::initializer_list<const char*> names)
{
  TCorvaneX509DerList list;
  for (const char* n : names)
    list.push_back(Cert(n));
  return list;
}

// The check on FailedCount turns an unreadable root into a failure right here, instead of a
// puzzling cfUntrusted later. It is an EXPECT, so the set is still returned and the test goes on.
std::unique_ptr<TCorvaneX509TrustAnchors> Anchors(std::initializer_list<const char*> names)
{
  auto anchors = std::make_unique<TCorvaneX509TrustAnchors>();
  for (const char* n : names)
    anchors->Add(Cert(n));
  EXPECT_EQ(anchors->FailedCount(), 0);
  return anchors;
}

std::string Subjects(const TCorvaneX509Chain& chain)
{
  std::string text;
  for (int i = 0; i < chain.GetCount(); ++i)
    text += (i ? " | " : "") + chain.GetCertificate(i)->GetSubjectText();
  return text;
}

// A copy of a certificate whose signature no longer verifies (the last signature byte changed;
// the encoding stays valid).
TBytes Tampered(const char* name)
{
  TBytes der = Cert(name);
  // The signature value is the last field of a certificate, so its final byte belongs to the
  // signature. Flipping one bit leaves every length and the signed part alone: the certificate
  // still parses and its names still match, and only verification fails.
  der.back() ^= 0x01;
  return der;
}

// The whole encoding of the subject name of a certificate.
TBytes SubjectOf(const TBytes& der)
{
  TDerReader r, cert, tbs;
  TDerElement e;
  r.Init(der, 0, static_cast<int32_t>(der.size()));
  r.ReadElement(e);
  r.EnterElement(e, cert);
  cert.ReadElement(e);
  cert.EnterElement(e, tbs);
  // Each read overwrites e, so after six reads it holds the subject. This counts on an explicit
  // version field: a version 1 certificate leaves it out, and the sixth read would then land on
  // the public key.
  for (int i = 0; i < 6; ++i)  // version, serial, signature, issuer, validity, subject
    tbs.ReadElement(e);
  return DerElementBytes(der, e);
}

TEST(X509Chain, Scenarios)
{
  auto anchors = Anchors({"root-rsa", "root-ec"});
  struct Case {
    const char* what;
    TCorvaneX509DerList sent;
    S status;
    const char* subjects;
    // Separate from trust: the broken-signature rows reach an anchor and are still cfUntrusted,
    // while a leaf that is itself an anchor is trusted with this false.
    bool endsAtAnchor;
  };
  // The flags are independent: an expired certificate gives cfOutsideValidity without cfUntrusted,
  // while a bad signature brings both cfBadSignature and cfUntrusted. In the path length rows,
  // int-pl0 allows no intermediate below it. With leaf-pl sent, int-below is such an intermediate
  // and the limit is exceeded; when int-below is sent first it is the leaf itself, which does not
  // count, so the status is empty.
  const Case cases[] = {
      {"leaf alone", Certs({"leaf"}), {F::cfUntrusted, F::cfIncomplete}, "leaf.test", false},
      {"leaf and intermediate", Certs({"leaf", "int-ec"}), {}, "leaf.test | Test Intermediate EC | Test Root RSA", true},
      {"root sent too", Certs({"leaf", "int-ec", "root-rsa"}), {}, "leaf.test | Test Intermediate EC | Test Root RSA",
       true},
      {"wrong order", Certs({"leaf", "root-rsa", "int-ec"}), {}, "leaf.test | Test Intermediate EC | Test Root RSA",
       true},
      {"missing intermediate", Certs({"leaf", "root-rsa"}), {F::cfUntrusted, F::cfIncomplete}, "leaf.test", false},
      {"expired intermediate", Certs({"leaf-expired-int", "int-expired"}), {F::cfOutsideValidity},
       "a.test | Expired Intermediate | Test Root RSA", true},
      {"expired leaf", Certs({"leaf-expired", "int-ec"}), {F::cfOutsideValidity},
       "expired.test | Test Intermediate EC | Test Root RSA", true},
      {"leaf not yet valid", Certs({"leaf-future", "int-ec"}), {F::cfOutsideValidity},
       "future.test | Test Intermediate EC | Test Root RSA", true},
      {"intermediate without keyCertSign", Certs({"leaf-nokcs", "int-nokcs"}), {F::cfIssuerConstraint},
       "b.test | No keyCertSign | Test Root RSA", true},
      {"intermediate without basicConstraints", Certs({"leaf-nobc", "int-nobc"}), {F::cfIssuerConstraint},
       "c.test | No basicConstraints | Test Root RSA", true},
      {"path length 0 exceeded", Certs({"leaf-pl", "int-below", "int-pl0"}), {F::cfIssuerConstraint},
       "d.test | Below Path Length Zero | Path Length Zero | Test Root RSA", true},
      {"path length 0 not exceeded", Certs({"int-below", "int-pl0"}), {},
       "Below Path Length Zero | Path Length Zero | Test Root RSA", true},
      {"self-signed leaf", Certs({"ss-p256"}), {F::cfUntrusted}, "P-256", false},
      {"untrusted root", Certs({"leaf-other", "root-other"}), {F::cfUntrusted}, "other.test | Other Root", false},
      {"Ed25519", Certs({"leaf-ed", "int-ed"}), {}, "ed.test | Test Intermediate Ed25519 | Test Root RSA", true},
      {"version 1 certificate", Certs({"v1"}), {}, "Version One | Test Root RSA", true},
      {"leaf signature broken", {Tampered("leaf"), Cert("int-ec")}, {F::cfUntrusted, F::cfBadSignature},
       "leaf.test | Test Intermediate EC | Test Root RSA", true},
      {"intermediate signature broken", {Cert("leaf"), Tampered("int-ec")}, {F::cfUntrusted, F::cfBadSignature},
       "leaf.test | Test Intermediate EC | Test Root RSA", true},
      {"self-signed leaf with a bad signature", {Tampered("ss-p256")}, {F::cfUntrusted, F::cfBadSignature}, "P-256",
       false},
      {"garbage after the leaf", {Cert("leaf"), H("30 03 02 01 01"), {}, Cert("int-ec")}, {},
       "leaf.test | Test Intermediate EC | Test Root RSA", true},
  };
  for (const auto& c : cases) {
    auto chain = TCorvaneX509Chain::Build(c.sent, anchors.get(), kCheckTime);
    // The whole flag set is compared, so an unexpected extra flag fails the row just as a missing
    // one does. The row's name is printed because all rows share these lines.
    EXPECT_EQ(chain->Status().Byte(), c.status.Byte()) << c.what;
    EXPECT_EQ(Subjects(*chain), c.subjects) << c.what;
    EXPECT_EQ(chain->EndsAtAnchor(), c.endsAtAnchor) << c.what;
  }
}

TEST(X509Chain, TheAnchorCopyEndsTheChainNotTheSentRoot)
{
  auto anchors = Anchors({"root-rsa"});
  auto chain = TCorvaneX509Chain::Build(Certs({"leaf", "int-ec", "root-rsa"}), anchors.get(), kCheckTime);
  ASSERT_EQ(chain->GetCount(), 3);
  const TCorvaneX509Certificate* last = chain->GetCertificate(2);
  // A different object with the same fingerprint: the chain holds its own copy of the anchor.
  // These comparisons read the anchor set, so they must come before the reset below.
  EXPECT_NE(last, anchors->Certificates()[0].get());
  EXPECT_EQ(last->Fingerprint(), anchors->Certificates()[0]->Fingerprint());
  anchors.reset();  // the chain outlives the anchor set
  EXPECT_EQ(chain->GetCertificate(2)->GetSubjectText(), "Test Root RSA");
  EXPECT_THROW(chain->GetCertificate(3), ERangeError);
  EXPECT_THROW(chain->GetCertificate(-1), ERangeError);
  // This block only checks the message. That the call throws at all is already checked above, so
  // it needs no failure branch of its own.
  try {
    chain->GetCertificate(3);
  } catch (const ERangeError& e) {
    EXPECT_STREQ(e.what(), "Chain certificate index is out of range");
  }
}

TEST(X509Chain, LeafAmongTheAnchors)
{
  auto anchors = Anchors({"ss-p256"});
  auto chain = TCorvaneX509Chain::Build(Certs({"ss-p256"}), anchors.get(), kCheckTime);
  // The same certificate is cfUntrusted in the scenario table, where it is not an anchor. Here the
  // leaf itself is found in the set, so nothing is appended and the count stays 1.
  EXPECT_TRUE(chain->Status().Empty());
  EXPECT_EQ(chain->GetCount(), 1);
  EXPECT_FALSE(chain->EndsAtAnchor());
  // An intermediate that is itself an anchor ends the search as well.
  auto intAnchor = Anchors({"int-ec"});
  // Only the leaf is sent, so the second certificate comes from the anchors. The intermediate's
  // own issuer is absent, yet cfIncomplete is not set.
  chain = TCorvaneX509Chain::Build(Certs({"leaf"}), intAnchor.get(), kCheckTime);
  EXPECT_TRUE(chain->Status().Empty());
  EXPECT_EQ(chain->GetCount(), 2);
}

TEST(X509Chain, WithoutAnchorsNothingIsTrusted)
{
  auto chain = TCorvaneX509Chain::Build(Certs({"leaf", "int-ec", "root-rsa"}), nullptr, kCheckTime);
  // The sent root completes the chain, so it is untrusted but not incomplete. Below, without the
  // root, the search ends at an intermediate whose issuer is unknown, and cfIncomplete joins in.
  EXPECT_EQ(chain->Status(), S({F::cfUntrusted}));
  EXPECT_EQ(chain->GetCount(), 3);
  EXPECT_FALSE(chain->EndsAtAnchor());
  TCorvaneX509TrustAnchors none;
  chain = TCorvaneX509Chain::Build(Certs({"leaf", "int-ec"}), &none, kCheckTime);
  EXPECT_EQ(chain->Status(), S({F::cfUntrusted, F::cfIncomplete}));
  EXPECT_EQ(chain->GetCount(), 2);
}

TEST(X509Chain, LongChainStopsAtSixteen)
{
  auto anchors = Anchors({"root-ec"});
  TCorvaneX509DerList sent = Certs({"long-leaf"});
  // Adds long-16 down to long-00, 17 certificates, which makes 18 with the leaf. The chain is cut
  // at 16, before it can reach the anchor.
  for (int i = 16; i >= 0; --i)
    sent.push_back(Cert(Format("long-%.2d", {i})));
  auto chain = TCorvaneX509Chain::Build(sent, anchors.get(), kCheckTime);
  EXPECT_EQ(chain->GetCount(), 16);
  EXPECT_EQ(chain->Status(), S({F::cfUntrusted, F::cfIncomplete}));
  // Fifteen certificates and the anchor fit.
  sent.erase(sent.begin(), sent.begin() + 3);
  chain = TCorvaneX509Chain::Build(sent, anchors.get(), kCheckTime);
  EXPECT_EQ(chain->GetCount(), 16);
  EXPECT_TRUE(chain->Status().Empty());
  EXPECT_TRUE(chain->EndsAtAnchor());
}

TEST(X509Chain, UnusableLeafAndEmptyList)
{
  auto anchors = Anchors({"root-rsa"});
  try {
    TCorvaneX509Chain::Build({}, anchors.get(), kCheckTime);
    // Without this, a Build that returned normally would let the test pass unnoticed.
    ADD_FAILURE();
  } catch (const ECorvaneX509Error& e) {
    EXPECT_STREQ(e.what(), "Chain build requires a leaf certificate");
  }
  try {
    // An unusable leaf throws, with the parser's reason after a fixed prefix, whereas the scenario
    // table shows that garbage after the leaf is skipped.
    TCorvaneX509Chain::Build({H("30 80 00 00"), Cert("int-ec")}, anchors.get(), kCheckTime);
    ADD_FAILURE();
  } catch (const ECorvaneX509Error& e) {
    EXPECT_STREQ(e.what(), "Invalid leaf certificate: Indefinite-length DER is unsupported");
  }
}

// A certificate that names the Ed25519 intermediate as its subject but carries a 31-byte key:
// the crypto facade refuses such a key outright.
TBytes JunkEd25519Intermediate()
{
  const TBytes ed = Seq({Tlv(0x06, H("2B 65 70"))});
  // The issuer is copied from root-rsa and the subject from int-ed, so the certificate fits
  // between the leaf and the root by name. Two-digit years below 50 mean 20xx, so it is valid from
  // 2020 to 2049, which covers the check time. The extension marks it as a CA, which leaves the
  // key as the thing under test.
  TBytes tbs = Seq({Tlv(0xA0, H("02 01 02")), H("02 01 07"), ed, SubjectOf(Cert("root-rsa")),
                    Seq({Tlv(0x17, Str("200101000000Z")), Tlv(0x17, Str("491231235959Z"))}),
                    SubjectOf(Cert("int-ed")), Seq({ed, Tlv(0x03, Cat({H("00"), TBytes(31, 0x42)}))}),
                    Tlv(0xA3, Seq({Seq({Tlv(0x06, H("55 1D 13")), Tlv(0x04, H("30 03 01 01 FF"))})}))});
  return Seq({tbs, ed, Tlv(0x03, Cat({H("00"), TBytes(64, 0x01)}))});
}

TEST(X509Chain, JunkIssuerKeyDoesNotStopTheSearch)
{
  auto anchors = Anchors({"root-rsa"});
  TBytes junk = JunkEd25519Intermediate();
  std::unique_ptr<TCorvaneX509Certificate> parsed;
  std::string error;
  // The junk must parse, or Build would skip it as garbage and the test would prove nothing about
  // keys.
  ASSERT_TRUE(TCorvaneX509Certificate::TryParse(junk, parsed, error)) << error;
  auto leaf = std::make_unique<TCorvaneX509Certificate>(Cert("leaf-ed"));
  // Verification throws here instead of reporting a mismatch, so Build has to treat the exception
  // as a failed candidate and go on.
  EXPECT_THROW(VerifyCertificateSignature(*leaf, parsed.get()), ECorvaneCryptoError);

  // The junk stands before the genuine intermediate with the same subject, so a search in sent
  // order meets it first.
  auto chain = TCorvaneX509Chain::Build({Cert("leaf-ed"), junk, Cert("int-ed")}, anchors.get(), kCheckTime);
  EXPECT_TRUE(chain->Status().Empty());
  EXPECT_EQ(Subjects(*chain), "ed.test | Test Intermediate Ed25519 | Test Root RSA");
  // Alone, the junk certificate is the only name match: used, but its signature counts as bad.
  chain = TCorvaneX509Chain::Build({Cert("leaf-ed"), junk}, anchors.get(), kCheckTime);
  EXPECT_EQ(chain->Status(), S({F::cfUntrusted, F::cfBadSignature}));
  EXPECT_EQ(chain->GetCount(), 3);
}

TEST(X509TrustAnchors, AddContainsFindIssuer)
{
  TCorvaneX509TrustAnchors anchors;
  anchors.Add(Cert("root-rsa"));
  anchors.Add(Cert("root-rsa"));
  anchors.Add(H("30 00"));
  anchors.Add({});
  // Duplicates are kept, and input that does not parse is counted in FailedCount instead of
  // throwing.
  EXPECT_EQ(anchors.Certificates().size(), 2u);
  EXPECT_EQ(anchors.FailedCount(), 2);
  auto root = std::make_unique<TCorvaneX509Certificate>(Cert("root-rsa"));
  auto intermediate = std::make_unique<TCorvaneX509Certificate>(Cert("int-ec"));
  auto leaf = std::make_unique<TCorvaneX509Certificate>(Cert("leaf"));
  // This root was parsed separately from the one in the set, so Contains matches by content and
  // not by address.
  EXPECT_TRUE(anchors.Contains(root.get()));
  EXPECT_FALSE(anchors.Contains(intermediate.get()));
  EXPECT_FALSE(anchors.Contains(nullptr));
  EXPECT_EQ(anchors.FindIssuer(intermediate.get()), anchors.Certificates()[0].get());
  // The leaf was issued by int-ec, which is not in the set. FindIssuer looks for the direct issuer
  // only and does not climb to the root.
  EXPECT_EQ(anchors.FindIssuer(leaf.get()), nullptr);
  EXPECT_EQ(anchors.FindIssuer(nullptr), nullptr);
  // A duplicate changes nothing in a chain.
  auto chain = TCorvaneX509Chain::Build(Certs({"leaf", "int-ec"}), &anchors, kCheckTime);
  EXPECT_TRUE(chain->Status().Empty());
  EXPECT_EQ(chain->GetCount(), 3);
}

TEST(X509TrustAnchors, KeyIdentifiersSkipCandidates)
{
  // root-other has the right kind of key but another name and key identifier: never chosen.
  auto anchors = Anchors({"root-other", "root-rsa"});
  auto intermediate = std::make_unique<TCorvaneX509Certificate>(Cert("int-ec"));
  // The result points at the set's own object, so it is usable only while the set lives.
  EXPECT_EQ(anchors->FindIssuer(intermediate.get()), anchors->Certificates()[1].get());
}

}  // namespace
