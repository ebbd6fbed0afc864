/*
 * Pins the small conversions behind the certificate list: status and grade to colour, status to
 * text and group, expiry limits, day and date texts, host and port parsing, and the day counts of
 * a certificate. Most tests walk a table of inputs and expected results, so a new edge case is one
 * more row. Tests whose expected texts depend on the language run on a fixture, because the tables
 * behind Language() outlive a single test. The other tests keep no state between them and can run
 * in any order.
 */
#include "Common.Types.h"

#include <gtest/gtest.h>

namespace {

// A test on this fixture may load its own translation tables: they replace shared ones, so without
// the reload in TearDown a later test would look its texts up in the few lines loaded here.
class CoreTexts : public ::testing::Test {
protected:
  void SetUp() override { Language().SelectLanguage("English"); }
  void TearDown() override
  {
    // Back to the shipped tables for the next test.
    Language().LoadFromStrings(SplitResourceLines(LanguagesResourceText()));
    Language().SelectLanguage("English");
  }
};

}  // namespace

// The casts to 9 and 255 stand for values without a name, such as a stored number might give: they
// must yield "Unknown", grey and sgAll rather than read past a table.
TEST_F(CoreTexts, StatusTable)
{
  using S = TCertStatus;
  using G = TStatusGroup;
  struct Row {
    S status;
    const char* text;
    // Red sits in the low byte and blue in the third, the reverse of HTML order: 0x1EBE63 is blue
    // 1E, green BE, red 63, and so is written #63BE1E.
    uint32_t color;
    const char* html;
    G group;
  };
  const Row rows[] = {
      {S::csOK, "Valid", 0x1EBE63, "#63BE1E", G::sgOK},
      {S::csExpiring, "Expiring Soon", 0x1AC6FF, "#FFC61A", G::sgExpiring},
      {S::csExpired, "Expired", 0x2953E7, "#E75329", G::sgProblem},
      {S::csChainError, "Chain Error", 0x4444EF, "#EF4444", G::sgProblem},
      {S::csMismatch, "Mismatch", 0x4444EF, "#EF4444", G::sgProblem},
      {S::csUnreachable, "Unreachable", 0x4444EF, "#EF4444", G::sgUnreachable},
      {S::csTLSError, "TLS Error", 0x4444EF, "#EF4444", G::sgProblem},
      {S::csPending, "Pending", 0x8C8C8C, "#8C8C8C", G::sgAll},
      {S::csChecking, "Checking...", 0xC4BE19, "#19BEC4", G::sgAll},
      {static_cast<S>(9), "Unknown", 0x8C8C8C, "#8C8C8C", G::sgAll},
      {static_cast<S>(255), "Unknown", 0x8C8C8C, "#8C8C8C", G::sgAll},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.text);
    EXPECT_EQ(StatusText(r.status), r.text);
    EXPECT_EQ(StatusColor(r.status), r.color);
    EXPECT_EQ(ColorToHtml(StatusColor(r.status)), r.html);
    EXPECT_EQ(StatusGroupOf(r.status), r.group);
  }
  // Three different bytes, so that any swap of channels shows.
  EXPECT_EQ(ColorToHtml(0x00010203), "#030201");
  EXPECT_EQ(ColorToHtml(0xFF000000), "#000000");  // the high byte is no colour channel
}

TEST_F(CoreTexts, StatusTextsAreTranslated)
{
  // The English text is the lookup key, and the dots of "Checking..." are added after the lookup.
  // "Expired" is left out of the Russian section on purpose, to show that a missing entry falls
  // back to its key.
  Language().LoadFromStrings(SplitResourceLines("[English]\n[Russian]\nChecking = Проверка\nValid = Действителен\n"));
  Language().SelectLanguage("Russian");
  EXPECT_EQ(StatusText(TCertStatus::csChecking), "Проверка...");
  EXPECT_EQ(StatusText(TCertStatus::csOK), "Действителен");
  EXPECT_EQ(StatusText(TCertStatus::csExpired), "Expired");
}

// sgAll takes in every status tried here, even the unnamed 20, while a pending or running check
// belongs to none of the narrower groups asked about.
TEST(StatusGroups, Membership)
{
  using S = TCertStatus;
  using G = TStatusGroup;
  EXPECT_FALSE(IsInStatusGroup(S::csPending, G::sgProblem));
  EXPECT_TRUE(IsInStatusGroup(S::csPending, G::sgAll));
  EXPECT_FALSE(IsInStatusGroup(S::csChecking, G::sgOK));
  EXPECT_TRUE(IsInStatusGroup(S::csTLSError, G::sgProblem));
  EXPECT_FALSE(IsInStatusGroup(S::csTLSError, G::sgUnreachable));
  EXPECT_TRUE(IsInStatusGroup(S::csUnreachable, G::sgUnreachable));
  EXPECT_TRUE(IsInStatusGroup(S::csExpired, G::sgProblem));
  EXPECT_FALSE(IsInStatusGroup(S::csExpired, G::sgExpiring));
  EXPECT_TRUE(IsInStatusGroup(static_cast<S>(20), G::sgAll));
  EXPECT_FALSE(IsInStatusGroup(static_cast<S>(20), G::sgOK));
}

TEST(Grades, Colours)
{
  // Letters are matched exactly: 'a' and the unused 'E' get the same grey as '-', the mark for no
  // grade.
  const std::pair<char, uint32_t> cases[] = {{'A', 0x1EBE63}, {'B', 0x16CC84}, {'C', 0x08B3EA}, {'D', 0x1673F9},
                                             {'F', 0x4444EF}, {'-', 0x8C8C8C}, {'E', 0x8C8C8C}, {'a', 0x8C8C8C}};
  for (auto [grade, color] : cases)
    EXPECT_EQ(GradeColor(grade), color) << grade;
  EXPECT_EQ(ColorToHtml(GradeColor('C')), "#EAB308");
}

TEST(ExpiryThresholds, FromValidityLength)
{
  struct Case {
    int32_t validity, warn, penalty, critical;
  };
  // The expected limits are a third, a sixth and a twelfth of the validity, rounded down and
  // capped at 30, 14 and 7 days: 47 gives 15, 7 and 3. Warning and penalty are at least 1, but
  // critical may be 0, as for 11 days. Zero or negative validity takes the caps, and 83 and 84
  // straddle the point where the last two caps begin.
  const Case cases[] = {{0, 30, 14, 7},  {-5, 30, 14, 7}, {365, 30, 14, 7}, {90, 30, 14, 7}, {47, 15, 7, 3},
                        {7, 2, 1, 0},    {1, 1, 1, 0},    {11, 3, 1, 0},    {12, 4, 2, 1},   {2, 1, 1, 0},
                        {84, 28, 14, 7}, {83, 27, 13, 6}};
  for (const auto& c : cases) {
    const TExpiryThresholds t = GetExpiryThresholds(c.validity);
    EXPECT_EQ(t.WarnDays, c.warn) << c.validity;
    EXPECT_EQ(t.PenaltyDays, c.penalty) << c.validity;
    EXPECT_EQ(t.CriticalDays, c.critical) << c.validity;
  }
}

TEST_F(CoreTexts, DayAndDateTexts)
{
  EXPECT_EQ(DaysText(-3), "Expired");
  EXPECT_EQ(DaysText(0), "Today");
  EXPECT_EQ(DaysText(1), "1 day");
  EXPECT_EQ(DaysText(45), "45 days");
  EXPECT_EQ(DateText(EncodeDateTime(2025, 3, 7, 9, 5, 0, 0)), "7 March 2025");
  EXPECT_EQ(DateText(EncodeDate(1999, 12, 31)), "31 December 1999");
  EXPECT_EQ(DateText(EncodeDate(2024, 1, 1)), "1 January 2024");
  // Seconds are cut, not rounded: 09:05:59 stays 09:05.
  EXPECT_EQ(DateTimeText(EncodeDateTime(2025, 3, 7, 9, 5, 59, 0)), "7 March 2025 09:05");
  EXPECT_EQ(DateTimeText(EncodeDateTime(2025, 11, 30, 23, 59, 0, 0)), "30 November 2025 23:59");

  // The month name is part of the key, so each language can set its own word order and
  // punctuation. The {one} entry serves a count of 1; without it "1 Tage" would appear.
  Language().LoadFromStrings(SplitResourceLines(
      "[English]\n[German]\n%d March %d = %d. März %d\n%d days = %d Tage\n%d days{one} = %d Tag\nToday = Heute\n"));
  Language().SelectLanguage("German");
  EXPECT_EQ(DateText(EncodeDate(2025, 3, 7)), "7. März 2025");
  EXPECT_EQ(DaysText(1), "1 Tag");
  EXPECT_EQ(DaysText(2), "2 Tage");
  EXPECT_EQ(DaysText(0), "Heute");
}

TEST(HostPort, Parse)
{
  struct Case {
    const char* text;
    // The port argument goes both ways: it carries the default in and the result out. A number
    // that fits 32 bits is written even when out of range, so 65536 comes back with a failure,
    // while text that is no such number leaves the default.
    int32_t preset;
    bool ok;
    const char* host;
    int32_t port;
  };
  // Two or more colons without brackets mean a bare IPv6 address, so "2001:db8::1:8443" is all
  // host and keeps the default port. A port after an IPv6 address needs the brackets.
  const Case cases[] = {
      {"example.com:8443", 443, true, "example.com", 8443},
      {"example.com", 443, true, "example.com", 443},
      {"example.com:", 443, true, "example.com", 443},
      {"example.com:", 0, false, "example.com", 0},  // the preset itself must be valid
      {"[2001:db8::1]:993", 443, true, "2001:db8::1", 993},
      {"[::1]", 443, true, "::1", 443},
      {"[::1]:", 25, true, "::1", 25},
      {"[::1]8443", 443, false, "", 443},
      {"[::1", 443, false, "", 443},
      {"[]:443", 443, false, "", 443},
      {"fe80::1", 443, true, "fe80::1", 443},
      {"fe80::1%eth0", 443, true, "fe80::1%eth0", 443},
      {"2001:db8::1:8443", 443, true, "2001:db8::1:8443", 443},
      {":443", 443, false, "", 443},
      {"", 443, false, "", 443},
      {"example.com:0", 443, false, "example.com", 0},
      {"example.com:65535", 443, true, "example.com", 65535},
      {"example.com:65536", 443, false, "example.com", 65536},
      {"example.com:-1", 443, false, "example.com", -1},
      {"example.com:https", 443, false, "example.com", 443},
      {"example.com: 25", 443, false, "example.com", 443},
      {"example.com:$19", 443, false, "example.com", 443},  // decimal only
      {"example.com:99999999999", 443, false, "example.com", 443},
      {"mail.example.org:587", 443, true, "mail.example.org", 587},
      {"bücher.example:8443", 443, true, "bücher.example", 8443},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    // A leftover value proves that the host is overwritten on failure too: "[::1" must leave it
    // empty.
    std::string host = "stale";
    int32_t port = c.preset;
    EXPECT_EQ(ParseHostPort(c.text, host, port), c.ok);
    EXPECT_EQ(host, c.host);
    EXPECT_EQ(port, c.port);
  }
}

TEST(HostPort, TextAndRoundTrip)
{
  struct Case {
    const char* host;
    int32_t port;
    const char* text;
  };
  // Port 443 is left out of the text, and brackets appear only when a port follows an IPv6
  // address.
  const Case cases[] = {{"::1", 443, "::1"},
                        {"::1", 8443, "[::1]:8443"},
                        {"example.com", 25, "example.com:25"},
                        {"example.com", 443, "example.com"},
                        {"2001:db8::1", 993, "[2001:db8::1]:993"},
                        {"192.0.2.1", 587, "192.0.2.1:587"}};
  for (const auto& c : cases) {
    EXPECT_EQ(HostPortText(c.host, c.port), c.text);
    std::string host;
    // Must be 443, the port the text omits; with another default "::1" would not come back as it
    // was.
    int32_t port = 443;
    ASSERT_TRUE(ParseHostPort(c.text, host, port)) << c.text;
    EXPECT_EQ(host, c.host);
    EXPECT_EQ(port, c.port);
  }
  EXPECT_TRUE(IsSmtpPort(25));
  EXPECT_TRUE(IsSmtpPort(587));
  // Port 465 speaks TLS from the first byte, unlike 25 and 587, where SMTP starts in the clear.
  EXPECT_FALSE(IsSmtpPort(465));
  EXPECT_FALSE(IsSmtpPort(443));
}

TEST(CertificateRecords, ValidityDaysAndClearing)
{
  TCertificateInfo info;
  EXPECT_EQ(CertificateValidityDays(info), 0);
  info.NotBefore = EncodeDateTime(2025, 1, 1, 0, 0, 0, 0);
  // Dates count in days, so adding 90 moves the end by 90 days. Part days are dropped, and an end
  // that is unset or not after the start gives 0, never a negative length.
  info.NotAfter = info.NotBefore + 90;
  EXPECT_EQ(CertificateValidityDays(info), 90);
  info.NotAfter = info.NotBefore + 90 - 1.0 / SecsPerDay;  // the usual "one second short" certificate
  EXPECT_EQ(CertificateValidityDays(info), 89);
  info.NotAfter = info.NotBefore;
  EXPECT_EQ(CertificateValidityDays(info), 0);
  info.NotAfter = info.NotBefore - 10;
  EXPECT_EQ(CertificateValidityDays(info), 0);
  info.NotAfter = 0;
  EXPECT_EQ(CertificateValidityDays(info), 0);

  // Fields of each kind, text, number, date and flag, are filled first, so that a field the
  // clearing skips would show.
  info = {};
  info.SubjectCN = "a";
  info.KeySize = 2048;
  info.NotAfter = 5;
  info.IsSelfSigned = info.MissingIntermediates = true;
  info.CipherSuite = "AES_128_GCM_SHA256";
  ClearCertificateInfo(info);
  EXPECT_TRUE(info.SubjectCN.empty());
  EXPECT_TRUE(info.CipherSuite.empty());
  EXPECT_EQ(info.KeySize, 0);
  EXPECT_EQ(info.NotAfter, 0);
  EXPECT_FALSE(info.IsSelfSigned);
  EXPECT_FALSE(info.MissingIntermediates);
}

TEST(DaysLeft, BoundariesInUtc)
{
  const TDateTime now = EncodeDateTime(2025, 6, 15, 12, 0, 0, 0);
  const double hour = 1.0 / 24;
  struct Case {
    TDateTime notAfter;
    int32_t expected;
  };
  // The difference is rounded to whole milliseconds, then cut toward zero: 23 hours left and 2
  // hours past both give 0, and 36 hours past gives -1. A result of 0 therefore does not tell
  // whether the certificate has expired.
  const Case cases[] = {
      {0, -1},                               // never checked
      {now + 36 * hour, 1},                  // another 36 hours
      {now + 23 * hour, 0},
      {now + 24 * hour, 1},
      {now + 24 * hour - 0.4 / MSecsPerDay, 1},  // within half a millisecond of a whole day
      {now - 2 * hour, 0},                   // expired less than a day ago carries no sign
      {now - 36 * hour, -1},
      {now - 48 * hour, -2},
      {now + 400, 400},
  };
  for (const auto& c : cases)
    EXPECT_EQ(DaysLeftAt(c.notAfter, now), c.expected) << (c.notAfter - now) * 24 << " hours";
}
