// The checker's judgement without the network: DNS-name and IP matching, the host-name rule over
// real certificates made by openssl, and the order of the status rules.
#include <gtest/gtest.h>

#include "Base.DateUtils.h"
#include "StatusPeers.h"
#include "Core.CertChecker.h"

namespace {

using wltest::StatusCertificates;

TEST(MatchDnsName, Table)
{
  struct Case {
    const char* Pattern;
    const char* Name;
    bool Match;
  } cases[] = {
      {"app.example.com", "App.Example.COM.", true},
      {"APP.EXAMPLE.COM.", " app.example.com ", true},
      {"*.example.com", "app.example.com", true},
      {"*.example.com", "APP.example.com.", true},
      {"*.example.com", "example.com", false},
      {"*.example.com", "a.b.example.com", false},
      {"*.example.com", ".example.com", true},  // an empty leftmost label is the name's own affair
      {"*.", "a.", false},                      // "*" alone after the dot is no wildcard
      {"a*.example.com", "ab.example.com", false},
      {"app.*.com", "app.example.com", false},
      {"*", "anything", false},
      {".", ".", true},
      {"", "", true},
      {"app.example.com", "app.example.co", false},
      {"ÄPP.example.com", "äpp.example.com", false},  // ASCII letters only are folded
  };
  for (const Case& c : cases)
    EXPECT_EQ(TCertChecker::MatchDnsName(c.Pattern, c.Name), c.Match) << c.Pattern << " / " << c.Name;
}

class CheckerRulesTest : public ::testing::Test {
protected:
  void SetUp() override { WL_REQUIRE_STATUS_CERTIFICATES(); }
};

TEST_F(CheckerRulesTest, HostNames)
{
  const auto& certs = StatusCertificates::Get();
  struct Case {
    const char* Certificate;
    const char* Address;
    bool Match;
  } cases[] = {
      // SANs localhost, 127.0.0.1, ::1
      {"valid", "localhost", true},
      {"valid", " LOCALHOST. ", true},
      {"valid", "127.0.0.1", true},
      {"valid", "::1", true},
      {"valid", "0:0::1", true},
      {"valid", "::1%3", true},  // the zone is cut before the comparison
      {"valid", "127.0.0.2", false},
      {"valid", "", false},
      {"valid", "  ", false},
      // SANs *.example.com, Exact.Example.ORG., 192.0.2.7, fe80::1; CN wild.example.com
      {"wild", "app.example.com", true},
      {"wild", "example.com", false},
      {"wild", "a.b.example.com", false},
      {"wild", "exact.example.org", true},
      {"wild", "192.0.2.7", true},
      {"wild", "fe80::1%3", true},
      {"wild", "fe80::2", false},
      {"wild", "wild.example.com", true},  // by the wildcard, not the common name
      // SAN other.test only: the common name localhost does not count
      {"wrongname", "localhost", false},
      {"wrongname", "other.test", true},
      // No SAN: the common name decides, but never for an IP literal
      {"cnonly", "cn.test", true},
      {"cnonly", "CN.TEST.", true},
      {"cnonly", "other.test", false},
  };
  for (const Case& c : cases) {
    const auto leaf = certs.Certificate(c.Certificate);
    EXPECT_EQ(TCertChecker::MatchesHostName(*leaf, c.Address), c.Match) << c.Certificate << " / '" << c.Address << "'";
  }
}

TEST_F(CheckerRulesTest, StatusRulesInOrder)
{
  const auto leaf = StatusCertificates::Get().Certificate("valid");  // names localhost
  const TDateTime now = EncodeDateTime(2030, 6, 1, 12, 0, 0, 0);
  TCertificateInfo info;
  info.NotBefore = now - 60;
  info.NotAfter = now + 30;  // 90 days: warned at 30 days or fewer
  struct Case {
    const char* Label;
    double NotAfterOffset;
    uint8_t Flags;
    bool LoneSelfSigned;
    const char* Address;
    TCertStatus Status;
  } cases[] = {
      {"fine", 31, 0, false, "localhost", TCertStatus::csOK},
      {"warned", 30, 0, false, "localhost", TCertStatus::csExpiring},
      {"last second", 1.0 / 86400, 0, false, "localhost", TCertStatus::csExpiring},
      {"past its end", -1.0 / 86400, 0, false, "localhost", TCertStatus::csExpired},
      {"expired before chain", -1, 0x1F, false, "other", TCertStatus::csExpired},
      {"validity flag", 31, 0x02, false, "localhost", TCertStatus::csChainError},
      {"validity flag, self-signed", 31, 0x02, true, "localhost", TCertStatus::csChainError},
      {"not anchored", 31, 0x01, false, "localhost", TCertStatus::csChainError},
      {"incomplete", 31, 0x11, false, "localhost", TCertStatus::csChainError},
      {"bad signature", 31, 0x04, false, "localhost", TCertStatus::csChainError},
      {"constraint", 31, 0x08, false, "localhost", TCertStatus::csChainError},
      {"lone self-signed", 31, 0x05, true, "localhost", TCertStatus::csOK},
      {"lone self-signed, warned", 3, 0x05, true, "localhost", TCertStatus::csExpiring},
      {"chain before name", 31, 0x01, false, "other", TCertStatus::csChainError},
      {"name", 31, 0, false, "other.test", TCertStatus::csMismatch},
      {"name before expiry", 3, 0, false, "other.test", TCertStatus::csMismatch},
  };
  for (const Case& c : cases) {
    info.NotAfter = now + c.NotAfterOffset;
    info.NotBefore = info.NotAfter - 90;
    EXPECT_EQ(TCertChecker::ComputeStatus(info, *leaf, c.Flags, c.LoneSelfSigned, c.Address, now), c.Status)
        << c.Label;
  }
  // Without an end date only the chain and the name are judged.
  info.NotBefore = 0;
  info.NotAfter = 0;
  EXPECT_EQ(TCertChecker::ComputeStatus(info, *leaf, 0, false, "localhost", now), TCertStatus::csOK);
}

TEST_F(CheckerRulesTest, DescriptionUsesTheCertificatesOwnUtcTimes)
{
  const auto leaf = StatusCertificates::Get().Certificate("rsa1024");
  TCertificateInfo info;
  TCertChecker::DescribeLeaf(*leaf, info);
  EXPECT_EQ(info.NotBefore, leaf->NotBefore());
  EXPECT_EQ(info.NotAfter, leaf->NotAfter());
  EXPECT_EQ(info.KeyAlgorithm, "RSA");
  EXPECT_EQ(info.KeySize, 1024);
  EXPECT_EQ(info.SignatureAlgorithm, "sha256ECDSA");
  EXPECT_EQ(info.SubjectCN, "localhost");
  EXPECT_EQ(info.SANs, leaf->GetAltNamesText());
  EXPECT_FALSE(info.IsSelfSigned);

  const auto self = StatusCertificates::Get().Certificate("selfsigned");
  TCertChecker::DescribeLeaf(*self, info);
  EXPECT_TRUE(info.IsSelfSigned);
  EXPECT_EQ(info.Issuer, self->GetIssuerText());
  const auto sha1 = StatusCertificates::Get().Certificate("sha1");
  TCertChecker::DescribeLeaf(*sha1, info);
  EXPECT_EQ(info.SignatureAlgorithm, "sha1ECDSA");
}

}  // namespace
