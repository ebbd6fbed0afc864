/*
 * Checks Base64 in both directions, the splitting of PEM text into certificates, and the loading
 * of root certificates from a bundle, a folder and a user file. The helper Pem turns committed
 * certificates into text, WriteText puts that text into a temporary folder, and a
 * TCorvaneX509RootStorePaths value points the loader there, so these tests do not depend on the
 * roots of the machine. The last test does read the system's own bundle and compares each
 * certificate with what the openssl program prints. It skips itself when the bundle is absent, and
 * ends as skipped after its other checks when openssl is.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "Base.DateUtils.h"
#include "Base.Xdg.h"
#include "Corvane.X509.Windows.h"
#include "FifoSupport.h"
#include "TestSupport.h"
#include "X509TestUtil.h"

namespace {

TBytes Bytes(const std::string& s) { return TBytes(s.begin(), s.end()); }

TEST(EncodeBase64, Rfc4648Vectors)
{
  // RFC 4648 section 10.
  const std::pair<const char*, const char*> cases[] = {
      {"", ""},         {"f", "Zg=="},         {"fo", "Zm8="},         {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"}, {"abc", "YWJj"},
      {"ab", "YWI="},   {"a", "YQ=="},
  };
  for (const auto& [in, out] : cases)
    EXPECT_EQ(EncodeBase64(Bytes(in)), out) << in;
}

TEST(EncodeBase64, UsesBothHighCharactersAndNoLineBreaks)
{
  // The 24 bits split into the six-bit values 62, 63, 62, 63, the last two of the alphabet, which
  // Base64 writes as + and /.
  EXPECT_EQ(EncodeBase64(TBytes{0xFB, 0xFF, 0xBF}), "+/+/");
  TBytes hundred(100, 0xA5);
  std::string text = EncodeBase64(hundred);
  // 100 bytes make 34 groups of three, the last one padded, and 34 * 4 is 136. A line break would
  // add to that count.
  EXPECT_EQ(text.size(), 136u);
  EXPECT_EQ(text.find_first_of("\r\n"), std::string::npos);
}

}  // namespace

// ---- Base64 decoding and PEM blocks ----

namespace {

using x509test::Cert;

TEST(DecodeBase64, ToleratesWhiteSpaceAndRefusesEverythingElse)
{
  // White space may stand anywhere, even between the two padding signs.
  const std::pair<const char*, const char*> good[] = {
      {"", ""}, {"Zg==", "f"}, {"Zm8=", "fo"}, {"Zm9v", "foo"}, {"Zm9v\r\nYmFy", "foobar"},
      {" Zm 9v\tYg = = \n", "foob"}, {"YWJj", "abc"},
  };
  for (const auto& [in, out] : good) {
    // The leftover byte shows that decoding replaces the content of data and does not append to
    // it.
    TBytes data{1};
    EXPECT_TRUE(DecodeBase64(in, data)) << in;
    EXPECT_EQ(std::string(data.begin(), data.end()), out) << in;
  }
  TBytes data;
  EXPECT_TRUE(DecodeBase64("+/+/", data));
  EXPECT_EQ(data, (TBytes{0xFB, 0xFF, 0xBF}));
  // Missing or surplus padding, data after the padding, and the - and _ of the URL alphabet are
  // all refused.
  for (const char* bad : {"Zg", "Zg=", "Zm9", "Z===", "Zg==Zg==", "Zm9v!A==", "Zm-v", "Zm_v", "===="})
    EXPECT_FALSE(DecodeBase64(bad, data)) << bad;
  // The length is given because the view would otherwise end at the NUL and test just "Zm".
  EXPECT_FALSE(DecodeBase64(std::string_view("Zm\0v", 4), data));
  // 256 is 85 * 3 + 1, so the round trip covers each byte value and also ends in a padded group.
  TBytes all(256);
  for (int i = 0; i < 256; ++i)
    all[i] = static_cast<uint8_t>(i);
  EXPECT_TRUE(DecodeBase64(EncodeBase64(all), data));
  EXPECT_EQ(data, all);
}

std::string Pem(const TBytes& der, const std::string& label = "CERTIFICATE", const std::string& eol = "\n")
{
  std::string b64 = EncodeBase64(der);
  std::string text = "-----BEGIN " + label + "-----" + eol;
  // Lines hold 64 characters, and the last may be shorter. Empty input gives the two marker lines
  // with nothing between them.
  for (size_t i = 0; i < b64.size(); i += 64)
    text += b64.substr(i, 64) + eol;
  return text + "-----END " + label + "-----" + eol;
}

TEST(ReadPemCertificates, BlocksInOrder)
{
  TBytes a = Cert("root-rsa"), b = Cert("root-ec");
  std::string text = "# a comment\n" + Pem(a) + "junk between\n" + Pem(TBytes{1, 2, 3}, "PRIVATE KEY") +
                     Pem(b, "CERTIFICATE", "\r\n") + "-----BEGIN CERTIFICATE-----\n!!!!\n-----END CERTIFICATE-----\n" +
                     "-----BEGIN CERTIFICATE-----\nMIIB";
  // The private key is skipped for its label, and the last block is dropped because its END line
  // is missing. The block of exclamation marks is closed but cannot be decoded, so it keeps its
  // place as an empty entry.
  TCorvaneX509DerList list = ReadPemCertificates(text);
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[0], a);
  EXPECT_EQ(list[1], b);
  EXPECT_TRUE(list[2].empty());
  EXPECT_TRUE(ReadPemCertificates("").empty());
}

// ---- Root stores ----

void WriteText(const std::filesystem::path& path, const std::string& text)
{
  std::filesystem::create_directories(path.parent_path());
  // The stream is a temporary, so the file is flushed and closed when the statement ends and can
  // be read at once.
  std::ofstream(path, std::ios::binary) << text;
}

TEST(RootStores, LocalMachineThenCurrentUserAndMissingStores)
{
  wltest::TempDir dir;
  TCorvaneX509RootStorePaths paths{dir / "bundle.crt", dir / "certs", dir / "user" / "trusted-roots.pem"};
  // Neither store: an empty set, every chain stays untrusted.
  auto anchors = LoadSystemTrustAnchors(paths);
  EXPECT_TRUE(anchors->Certificates().empty());
  EXPECT_EQ(anchors->FailedCount(), 0);

  // Neither the bundle nor the folder exists yet, so the one certificate found comes from the user
  // file.
  WriteText(paths.UserFile, Pem(Cert("root-ec")));
  anchors = LoadSystemTrustAnchors(paths);
  ASSERT_EQ(anchors->Certificates().size(), 1u);
  EXPECT_EQ(anchors->Certificates()[0]->GetSubjectText(), "Test Root EC");

  // The same root in both stores is kept twice and works as one.
  WriteText(paths.Bundle, Pem(Cert("root-rsa")) + Pem(Cert("root-ec")) + Pem(x509test::H("30 03 02 01 01")));
  TCorvaneX509DerList list = GetRootStoreCertificates(paths);
  // Three blocks from the bundle are followed by one from the user file. 30 03 02 01 01 is
  // well-formed DER but no certificate, so it counts here and turns up later in FailedCount.
  ASSERT_EQ(list.size(), 4u);
  EXPECT_EQ(list[0], Cert("root-rsa"));
  EXPECT_EQ(list[3], Cert("root-ec"));
  anchors = LoadSystemTrustAnchors(paths);
  EXPECT_EQ(anchors->Certificates().size(), 3u);
  EXPECT_EQ(anchors->FailedCount(), 1);
  auto rootEc = std::make_unique<TCorvaneX509Certificate>(Cert("root-ec"));
  auto longCa = std::make_unique<TCorvaneX509Certificate>(Cert("long-00"));
  EXPECT_TRUE(anchors->Contains(rootEc.get()));
  // Index 1 is the bundle's copy of the root and index 2 the user's, so the first match in store
  // order is returned.
  EXPECT_EQ(anchors->FindIssuer(longCa.get()), anchors->Certificates()[1].get());
  // The date is fixed so that the result does not change with the clock.
  auto chain = TCorvaneX509Chain::Build({Cert("leaf"), Cert("int-ec")}, anchors.get(), EncodeDate(2030, 6, 1));
  EXPECT_TRUE(chain->Status().Empty());

  // Only the local machine's store.
  std::filesystem::remove(paths.UserFile);
  EXPECT_EQ(LoadSystemTrustAnchors(paths)->Certificates().size(), 2u);
  TCorvaneX509DerList user;
  AddStoreCertificates(user, CERT_SYSTEM_STORE_CURRENT_USER, paths);
  EXPECT_TRUE(user.empty());
  AddStoreCertificates(user, 0x40000, paths);  // a location without a store
  EXPECT_TRUE(user.empty());
}

// A named pipe as the user's trusted-roots.pem or as the system's bundle is passed over at once,
// like a missing file, and the other store still counts.
TEST(RootStores, ANamedPipeInAStoresPlaceIsPassedOver)
{
  wltest::TempDir dir;
  TCorvaneX509RootStorePaths paths{dir / "bundle.crt", dir / "certs", dir / "user" / "trusted-roots.pem"};
  std::filesystem::create_directories(paths.UserFile.parent_path());
  struct Case {
    std::filesystem::path fifo, file;
  } cases[] = {{paths.UserFile, paths.Bundle}, {paths.Bundle, paths.UserFile}};
  for (const Case& c : cases) {
    // The round before left a pipe and a file in swapped places, so both are cleared first.
    std::filesystem::remove(c.fifo);
    std::filesystem::remove(c.file);
    ASSERT_TRUE(wltest::MakeFifo(c.fifo));
    WriteText(c.file, Pem(Cert("root-ec")));
    TCorvaneX509DerList list;
    // Opening a pipe for reading normally waits until a writer comes, so a loader that simply
    // opened the path would hang here.
    EXPECT_TRUE(wltest::RunAgainstFifo(c.fifo, [&] { list = GetRootStoreCertificates(paths); }))
        << c.fifo << " held the reading";
    EXPECT_EQ(list, TCorvaneX509DerList{Cert("root-ec")}) << c.fifo;
  }
}

TEST(RootStores, CertificateFolderWhenThereIsNoBundle)
{
  wltest::TempDir dir;
  TCorvaneX509RootStorePaths paths{dir / "absent.crt", dir / "certs", {}};
  // Files are written out of order on purpose: the result runs by file name, a.crt with its two
  // blocks, then b.pem and e.pem. The .txt file and the subfolder are left out, while the link
  // e.pem is followed, so its root appears twice.
  WriteText(paths.CertFolder / "b.pem", Pem(Cert("root-ec")));
  WriteText(paths.CertFolder / "a.crt", Pem(Cert("root-rsa")) + Pem(Cert("root-other")));
  WriteText(paths.CertFolder / "c.txt", Pem(Cert("ss-p256")));
  WriteText(paths.CertFolder / "sub" / "d.pem", Pem(Cert("ss-p384")));
  std::filesystem::create_symlink(paths.CertFolder / "b.pem", paths.CertFolder / "e.pem");
  auto anchors = LoadSystemTrustAnchors(paths);
  std::vector<std::string> subjects;
  for (const auto& c : anchors->Certificates())
    subjects.push_back(c->GetSubjectText());
  EXPECT_EQ(subjects, (std::vector<std::string>{"Test Root RSA", "Other Root", "Test Root EC", "Test Root EC"}));
  EXPECT_EQ(anchors->FailedCount(), 0);
}

TEST(RootStores, DefaultPathsFollowTheDataFolder)
{
  TCorvaneX509RootStorePaths paths = DefaultRootStorePaths();
  EXPECT_EQ(paths.Bundle, "/etc/ssl/certs/ca-certificates.crt");
  EXPECT_EQ(paths.CertFolder, "/etc/ssl/certs");
  // The user file is expected below whatever XdgDataHome returns, so the test does not assume a
  // fixed home folder.
  EXPECT_EQ(paths.UserFile, XdgDataHome() / "Brisvale" / "Wardlight" / "trusted-roots.pem");
}

// The facts openssl prints for one certificate.
std::map<std::string, std::string> OpensslFacts(const TBytes& der, const std::filesystem::path& file)
{
  std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(der.data()), der.size());
  std::string command = "openssl x509 -inform DER -in '" + file.string() +
                        "' -noout -serial -fingerprint -sha256 -dates -text 2>/dev/null";
  std::map<std::string, std::string> facts;
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe)
    return facts;
  char line[4096];
  while (fgets(line, sizeof line, pipe)) {
    std::string s = Trim(line);
    // Trimming lets the indented lines of -text match at position 0. The first hit for a key is
    // kept, so later lines with the same start do not replace it.
    for (const char* key : {"serial=", "sha256 Fingerprint=", "notBefore=", "notAfter=", "Public Key Algorithm: "})
      if (s.rfind(key, 0) == 0 && !facts.count(key))
        facts[key] = s.substr(strlen(key));
    size_t at = s.find("Public-Key: (");
    if (at != std::string::npos && !facts.count("bits"))
      facts["bits"] = s.substr(at + 13, s.find(' ', at + 13) - at - 13);
  }
  pclose(pipe);
  return facts;
}

// "Jan  1 00:00:00 2020 GMT"
TDateTime OpensslTime(const std::string& text)
{
  static const char* months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  std::istringstream in(text);
  std::string month, clock, zone;
  int day = 0, year = 0;
  in >> month >> day >> clock >> year >> zone;
  int m = 0;
  // The index of the month starts at 0, hence the m + 1 below. The double blank before a one-digit
  // day is swallowed by the stream extraction.
  while (m < 12 && month != months[m])
    ++m;
  return EncodeDateTime(year, m + 1, day, std::stoi(clock.substr(0, 2)), std::stoi(clock.substr(3, 2)),
                        std::stoi(clock.substr(6, 2)), 0);
}

TEST(RootStores, SystemBundleAgreesWithOpenssl)
{
  const std::filesystem::path bundle = "/etc/ssl/certs/ca-certificates.crt";
  if (!std::filesystem::exists(bundle))
    GTEST_SKIP() << "no system bundle";
  std::string text = wltest::ReadFileText(bundle);
  size_t blocks = 0;
  for (size_t pos = 0; (pos = text.find("-----BEGIN CERTIFICATE-----", pos)) != std::string::npos; ++pos)
    ++blocks;
  // The folder and the user file are left empty, so the count can be compared with the blocks of
  // the bundle alone.
  auto anchors = LoadSystemTrustAnchors({bundle, {}, {}});
  EXPECT_EQ(anchors->FailedCount(), 0);
  EXPECT_EQ(anchors->Certificates().size(), blocks);
  EXPECT_GT(blocks, 50u);

  const bool haveOpenssl = wltest::HaveProgram("openssl");
  wltest::TempDir dir;
  const std::map<std::string, std::string> keyNames = {
      {"rsaEncryption", "RSA"}, {"rsassaPss", "RSA"}, {"id-ecPublicKey", "EC"}, {"ED25519", "Ed25519"},
      {"ED448", "Ed448"}, {"dsaEncryption", "DSA"}};
  for (const auto& cert : anchors->Certificates()) {
    const std::string who = cert->Subject()->GetText();
    // A root store may also hold certificates issued by another name, which cannot be checked with
    // their own key, so they are passed over here.
    if (cert->IsSelfIssued()) {
      EXPECT_EQ(cert->SelfSignStatus(), TCorvaneX509SelfSignStatus::ssSelfSigned) << who;
    }
    if (!haveOpenssl)
      continue;  // the skip at the end says so
    auto facts = OpensslFacts(cert->Der(), dir / "cert.der");
    // Without this stop, an openssl call that printed nothing would show up as a row of misleading
    // mismatches.
    ASSERT_FALSE(facts.empty()) << who;
    EXPECT_EQ(cert->SerialNumber(), facts["serial="]) << who;
    // openssl prints the fingerprint in upper-case pairs parted by colons. Lowering the case
    // leaves the colons, so Fingerprint has to return them too.
    EXPECT_EQ(cert->Fingerprint(), LowerCase(facts["sha256 Fingerprint="])) << who;
    EXPECT_EQ(cert->NotBefore(), OpensslTime(facts["notBefore="])) << who;
    EXPECT_EQ(cert->NotAfter(), OpensslTime(facts["notAfter="])) << who;
    EXPECT_EQ(cert->KeyAlgorithm(), keyNames.count(facts["Public Key Algorithm: "])
                                        ? keyNames.at(facts["Public Key Algorithm: "])
                                        : facts["Public Key Algorithm: "])
        << who;
    EXPECT_EQ(std::to_string(cert->KeyBits()), facts["bits"]) << who;
  }
  // The skip comes last so that the counts and the self-signature checks have run even without
  // openssl.
  if (!haveOpenssl)
    GTEST_SKIP() << "openssl is not installed: the certificates were not compared with its reading";
}

}  // namespace
