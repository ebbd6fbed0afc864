#include "Core.Host.h"
#include "Core.Snapshot.h"

#include <cstdlib>
#include <ctime>
#include <optional>

#include <gtest/gtest.h>

namespace {

// Runs a test in a given time zone (a POSIX TZ text) and restores the old one.
class TimeZoneGuard {
public:
  explicit TimeZoneGuard(const char* tz)
  {
    if (const char* old = std::getenv("TZ"))
      saved_ = old;
    setenv("TZ", tz, 1);
    tzset();
  }
  ~TimeZoneGuard()
  {
    if (saved_)
      setenv("TZ", saved_->c_str(), 1);
    else
      unsetenv("TZ");
    tzset();
  }

private:
  std::optional<std::string> saved_;
};

class HostModel : public ::testing::Test {
protected:
  void SetUp() override { Language().SelectLanguage("English"); }
};

constexpr double kHour = 1.0 / 24;

}  // namespace

TEST_F(HostModel, NewHostDefaultsAndStatus)
{
  const TDateTime before = Now();
  THost host;
  EXPECT_EQ(host.ID, 0);
  EXPECT_EQ(host.Port, 443);
  EXPECT_TRUE(host.Enabled);
  EXPECT_EQ(host.Status, TCertStatus::csPending);
  EXPECT_EQ(host.LastStatus, TCertStatus::csPending);
  EXPECT_EQ(host.Grade, '-');
  EXPECT_EQ(host.LastCheck, 0);
  EXPECT_TRUE(host.Chain.empty());
  EXPECT_GE(host.CreatedAt, before - 1.0 / SecsPerDay);
  EXPECT_LE(host.CreatedAt, Now() + 1.0 / SecsPerDay);
  EXPECT_EQ(host.DaysLeft(), -1);

  host.SetStatus(TCertStatus::csOK);
  EXPECT_EQ(host.LastStatus, TCertStatus::csOK);
  host.SetStatus(TCertStatus::csChecking);
  EXPECT_EQ(host.Status, TCertStatus::csChecking);
  EXPECT_EQ(host.LastStatus, TCertStatus::csOK);  // keeps its colour while checked
  host.SetStatus(TCertStatus::csUnreachable);
  EXPECT_EQ(host.LastStatus, TCertStatus::csUnreachable);
}

TEST_F(HostModel, SnapshotCopiesTheHost)
{
  THost host;
  host.ID = 7;
  host.Address = "example.com";
  host.DisplayName = "Shop";
  host.Port = 8443;
  host.Enabled = false;
  host.SortOrder = 3;
  host.SetStatus(TCertStatus::csExpiring);
  host.SetStatus(TCertStatus::csChecking);
  host.Grade = 'B';
  host.LastCheck = 45000.5;
  host.ErrorMessage = "none";
  host.CertInfo.SubjectCN = "example.com";
  host.CertInfo.NotBefore = 45000;
  host.CertInfo.NotAfter = 45090;
  host.Chain.push_back({"CN=example.com", "CN=Issuer", 45000, 45090, false, "01"});

  THostSnapshot snap(host);
  host.Chain[0].Subject = "changed";
  host.Chain.clear();
  EXPECT_EQ(snap.ID, 7);
  EXPECT_EQ(snap.Address, "example.com");
  EXPECT_EQ(snap.DisplayName, "Shop");
  EXPECT_EQ(snap.Port, 8443);
  EXPECT_FALSE(snap.Enabled);
  EXPECT_EQ(snap.SortOrder, 3);
  EXPECT_EQ(snap.Status, TCertStatus::csChecking);
  EXPECT_EQ(snap.LastStatus, TCertStatus::csExpiring);
  EXPECT_EQ(snap.Grade, 'B');
  EXPECT_EQ(snap.LastCheck, 45000.5);
  EXPECT_EQ(snap.ErrorMessage, "none");
  EXPECT_EQ(snap.ValidityDays(), 90);
  ASSERT_EQ(snap.Chain.size(), 1u);
  EXPECT_EQ(snap.Chain[0].Subject, "CN=example.com");
  EXPECT_EQ(snap.DisplayText(), "Shop");
  EXPECT_EQ(snap.AddressText(), "example.com:8443");
}

TEST_F(HostModel, DisplayAndAddressTexts)
{
  THost host;
  host.Address = "2001:db8::1";
  EXPECT_EQ(THostSnapshot(host).DisplayText(), "2001:db8::1");
  EXPECT_EQ(THostSnapshot(host).AddressText(), "2001:db8::1");
  host.Port = 993;
  EXPECT_EQ(THostSnapshot(host).AddressText(), "[2001:db8::1]:993");
  host.DisplayName = "   ";
  EXPECT_EQ(THostSnapshot(host).DisplayText(), "   ");
}

TEST_F(HostModel, ExpiryTexts)
{
  const TDateTime now = EncodeDateTime(2025, 6, 15, 12, 0, 0, 0);
  THost host;
  EXPECT_EQ(THostSnapshot(host).ExpiryText(now), "-");
  EXPECT_EQ(THostSnapshot(host).ExpiryText(), "-");
  EXPECT_EQ(THostSnapshot(host).DaysLeft(now), -1);

  struct Case {
    TDateTime notAfter;
    const char* text;
  };
  const Case cases[] = {
      {now - 3 * 24 * kHour, "Expired 3 days ago"},
      {now - 30 * kHour, "Expired 1 day ago"},
      {now - 2 * kHour, "Today  15 June 2025"},  // expired, but less than a whole day ago
      {now + 36 * kHour, "1 day  17 June 2025"},
      {now + 10 * 24 * kHour, "10 days  25 June 2025"},
  };
  for (const auto& c : cases) {
    host.CertInfo.NotAfter = c.notAfter;
    EXPECT_EQ(THostSnapshot(host).ExpiryText(now), c.text);
  }
}

// The certificate's NotAfter is UTC; the days left must not shift with the local time zone.
TEST_F(HostModel, DaysLeftIgnoresTheLocalTimeZone)
{
  for (const char* tz : {"EAST-14", "WEST+11", "UTC0"}) {
    SCOPED_TRACE(tz);
    TimeZoneGuard zone(tz);
    THost host;
    // 30 hours ahead: one whole day. Judged on local time it would read 0 in UTC+14.
    host.CertInfo.NotAfter = NowUTC() + 30 * kHour;
    EXPECT_EQ(host.DaysLeft(), 1);
    EXPECT_EQ(THostSnapshot(host).DaysLeft(), 1);
    EXPECT_EQ(THostSnapshot(host).ExpiryText().substr(0, 7), "1 day  ");
    // 30 hours past: expired a day ago. Judged on local time it would read 0 in UTC-11.
    host.CertInfo.NotAfter = NowUTC() - 30 * kHour;
    EXPECT_EQ(host.DaysLeft(), -1);
    EXPECT_EQ(THostSnapshot(host).ExpiryText(), "Expired 1 day ago");
    // 20 hours past: expired less than a whole day ago reads 0 everywhere.
    host.CertInfo.NotAfter = NowUTC() - 20 * kHour;
    EXPECT_EQ(host.DaysLeft(), 0);
  }
}

TEST_F(HostModel, FilterByGroupAndText)
{
  THost host;
  host.Address = "mail.example.org";
  THostSnapshot pending(host);
  EXPECT_TRUE(pending.MatchesFilter("", TStatusGroup::sgAll));
  EXPECT_FALSE(pending.MatchesFilter("", TStatusGroup::sgExpiring));
  EXPECT_FALSE(pending.MatchesFilter("mail", TStatusGroup::sgProblem));
  EXPECT_TRUE(pending.MatchesFilter("pend", TStatusGroup::sgAll));  // the status text counts

  host.DisplayName = "Ärztekammer Wien";
  host.CertInfo.SubjectCN = "ПОЧТА.РФ";
  host.SetStatus(TCertStatus::csChainError);
  host.SetStatus(TCertStatus::csChecking);
  THostSnapshot snap(host);
  struct Case {
    const char* filter;
    TStatusGroup group;
    bool expected;
  };
  const Case cases[] = {
      {"ärzte", TStatusGroup::sgAll, true},
      {"ÄRZTEKAMMER", TStatusGroup::sgProblem, true},
      {"ARZTE", TStatusGroup::sgAll, false},  // folding case is not stripping accents
      {"почта", TStatusGroup::sgAll, true},
      {"Почта.рф", TStatusGroup::sgProblem, true},
      {"EXAMPLE.ORG", TStatusGroup::sgAll, true},  // the address, though a display name exists
      {"chain err", TStatusGroup::sgAll, true},    // status of the last finished check
      {"checking", TStatusGroup::sgAll, false},
      {" mail", TStatusGroup::sgAll, false},  // used as given, not trimmed
      {"wien", TStatusGroup::sgOK, false},
      {"wien", TStatusGroup::sgUnreachable, false},
      {"xyz", TStatusGroup::sgAll, false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(snap.MatchesFilter(c.filter, c.group), c.expected) << c.filter;
}

TEST_F(HostModel, FilterSeesTranslatedStatus)
{
  Language().LoadFromStrings(SplitResourceLines("[English]\n[Greek]\nUnreachable = Μη προσβάσιμος\n"));
  Language().SelectLanguage("Greek");
  THost host;
  host.Address = "example.com";
  host.SetStatus(TCertStatus::csUnreachable);
  EXPECT_TRUE(THostSnapshot(host).MatchesFilter("ΠΡΟΣΒΆΣΙΜΟΣ", TStatusGroup::sgUnreachable));
  EXPECT_FALSE(THostSnapshot(host).MatchesFilter("unreach", TStatusGroup::sgAll));
  Language().LoadFromStrings(SplitResourceLines(LanguagesResourceText()));
  Language().SelectLanguage("English");
}

TEST(HostTexts, WhatAnAddressAndADisplayNameMayHold)
{
  struct Case {
    std::string address, name;
    const char* problem;  // "" when both can be stored
  } cases[] = {
      {"example.com", "", ""},
      {"Ünïcode.example", "Ein schöner Name 名前", ""},
      {std::string(253, 'a'), std::string(1024, 'n'), ""},
      {std::string(254, 'a'), "", "The address is longer than 253 bytes."},
      {"example.com", std::string(1025, 'n'), "The display name is longer than 1024 bytes."},
      {std::string("exa\0mple.com", 12), "", "The address holds a control character."},
      {"example.com", "tab\there", "The display name holds a control character."},
      {"example.com", "line\nbreak", "The display name holds a control character."},
      {"del\x7F.example", "", "The address holds a control character."},
      {"example.com", "C1 \xC2\x85 next line", "The display name holds a control character."},
      {"example.com", "no-break\xC2\xA0space", ""},
      {"bad\xFF.example", "", "The address is not valid UTF-8 text."},
      {"example.com", "cut \xE2\x82", "The display name is not valid UTF-8 text."},
      {"example.com", "surrogate \xED\xA0\x80", "The display name is not valid UTF-8 text."},
      {"example.com", "real replacement \xEF\xBF\xBD", ""},
      {std::string(300, 'a'), "tab\there", "The address is longer than 253 bytes."},  // the address first
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.address.substr(0, 20) + " / " + c.name.substr(0, 20));
    EXPECT_EQ(HostTextsProblem(c.address, c.name), c.problem);
  }
  EXPECT_EQ(HostTextFault(std::string(10 * 1024 * 1024, 'x'), MaxAddressBytes), THostTextFault::htfTooLong);
}

// What an address is: a host name of letters of any script, digits, "-" and "_" in dotted labels,
// or an IP literal; and no character that would make an address or a name read as another.
TEST(HostTexts, AddressesAndNamesThatPassForOthersAreRefused)
{
  const char* const notAHost = "The address is not a host name or an IP address.";
  const char* const invisibleAddress = "The address holds an invisible or text-direction character.";
  const char* const invisibleName = "The display name holds an invisible or text-direction character.";
  struct Case {
    std::string address, name;
    int32_t port;
    const char* problem;  // "" when the host can be stored
  } cases[] = {
      {"good.example", "Good", 443, ""},
      {"good.example.", "", 443, ""},  // fully qualified
      {"_dmarc.mail-1.example", "", 443, ""},
      {"bücher.example", "Bücher", 443, ""},
      {"пример.испытание", "", 443, ""},
      {"例子.测试", "", 443, ""},
      {"हिन्दी.example", "", 443, ""},  // with combining vowel signs
      {"localhost", "", 8443, ""},
      {"127.0.0.1", "", 24001, ""},
      {"2001:db8::1", "", 443, ""},
      {"::1", "", 443, ""},
      {"fe80::1%eth0", "", 443, ""},
      {std::string(253, 'a'), "", 443, ""},
      {"\u202Eelpmaxe.live", "", 24106, invisibleAddress},
      {"good\u200B.example", "", 443, invisibleAddress},
      {"\uFEFFgood.example", "", 443, invisibleAddress},
      {"good.example\u2066", "", 443, invisibleAddress},
      {"good.example", "\u202Eevil", 443, invisibleName},
      {"good.example", "Shop\u200Dfront", 443, invisibleName},
      {"good.example", "\u061Cname", 443, invisibleName},
      {"good.example", "\u2069", 443, invisibleName},
      {"good.example", "tab\t\u202E", 443, "The display name holds a control character."},
      {"good example", "", 443, notAHost},
      {"<img src=x onerror=alert(1)>", "", 443, notAHost},
      {".", "", 443, notAHost},
      {"..", "", 443, notAHost},
      {".good.example", "", 443, notAHost},
      {"good..example", "", 443, notAHost},
      {"good.example..", "", 443, notAHost},
      {"u:p@host", "", 443, notAHost},
      {"user@host.example", "", 443, notAHost},
      {"127.0.0.1:24001", "", 443, notAHost},
      {"https://host/path", "", 443, notAHost},
      {"host/path", "", 443, notAHost},
      {"[2001:db8::1]", "", 443, notAHost},
      {"2001:db8::1::2", "", 443, notAHost},
      {"fe80::1%", "", 443, notAHost},
      {"fe80::1%eth 0", "", 443, notAHost},
      {"o'brien.example", "", 443, notAHost},
      {"semi;colon.example", "", 443, notAHost},
      {"\xEF\xBF\xBD.example", "", 443, notAHost},  // a replacement character is no letter
      {"", "", 443, notAHost},
      {"good.example", "", 0, "The port must be a number from 1 to 65535."},
      {"good.example", "", 65536, "The port must be a number from 1 to 65535."},
      {"good.example", "", 65535, ""},
      {"bad host", "tab\there", 99999, notAHost},  // the address first, then the name, then the port
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.address + " / " + c.name + " / " + std::to_string(c.port));
    EXPECT_EQ(HostProblem(c.address, c.port, c.name), c.problem);
    const bool portOnly = std::string(c.problem).rfind("The port", 0) == 0;
    EXPECT_EQ(HostTextsProblem(c.address, c.name), portOnly ? "" : c.problem);
  }
}

// The host dialog and the host-list import read a host the same way.
TEST(HostTexts, SplitHostInput)
{
  struct Case {
    const char* text;
    bool ok;
    const char* address;
    int32_t port;  // the caller's default is 8080
  } cases[] = {
      {"host.example", true, "host.example", 8080},
      {"127.0.0.1:24001", true, "127.0.0.1", 24001},
      {"[2001:db8::1]:8443", true, "2001:db8::1", 8443},
      {"[2001:db8::1]", true, "2001:db8::1", 8080},
      {"2001:db8::1", true, "2001:db8::1", 8080},
      {"https://host.example/path?q=1", true, "host.example", 443},
      {"https://host.example:8443/path", true, "host.example", 8443},
      {"HTTPS://host.example", true, "host.example", 443},
      {"https://host.example?q=1", true, "host.example", 443},
      {"https://host.example#top", true, "host.example", 443},
      {"smtps://mail.example", true, "mail.example", 465},
      {"smtp://mail.example:587", true, "mail.example", 587},
      {"imaps://mail.example", true, "mail.example", 993},
      {"ldap://dir.example", true, "dir.example", 8080},  // no TLS service the program knows
      {"host.example/path", true, "host.example", 8080},
      {"https://[2001:db8::1]:8443/", true, "2001:db8::1", 8443},
      {"host.example:99999", false, "host.example", 99999},
      {"host.example:+443", false, "host.example", 8080},
      {"host.example:0", false, "host.example", 0},
      {"https:///path", false, "", 443},
      {"[2001:db8::1", false, "", 8080},
      {"", false, "", 8080},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    std::string address = "stale";
    int32_t port = 8080;
    EXPECT_EQ(SplitHostInput(c.text, address, port), c.ok);
    EXPECT_EQ(address, c.address);
    EXPECT_EQ(port, c.port);
  }
  // "u:p@host" names no port: it is split like "host:port" and refused as such.
  std::string address;
  int32_t port = 443;
  EXPECT_FALSE(SplitHostInput("https://u:p@host/", address, port));
}

TEST(HostTexts, VisibleTextOfARefusedRow)
{
  EXPECT_EQ(VisibleHostText("good.example", MaxAddressBytes), "good.example");
  EXPECT_EQ(VisibleHostText("\u202Eelpmaxe.live", MaxAddressBytes), "\uFFFDelpmaxe.live");
  EXPECT_EQ(VisibleHostText("good\u200B.example", MaxAddressBytes), "good\uFFFD.example");
  EXPECT_EQ(VisibleHostText("tab\there\xFF", MaxDisplayNameBytes), "tab\uFFFDhere\uFFFD");
  // Cut at the bound, before a character the bound falls into.
  const std::string big = std::string(1023, 'n') + "名" + std::string(10 * 1024 * 1024, 'x');
  EXPECT_EQ(VisibleHostText(big, MaxDisplayNameBytes), std::string(1023, 'n') + "\u2026");
  // What is shown is still refused, so a shown row never becomes a probed one by being shown.
  EXPECT_NE(HostTextFault(VisibleHostText(big, MaxDisplayNameBytes), MaxDisplayNameBytes), THostTextFault::htfNone);
}
