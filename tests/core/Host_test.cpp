#include "Core.Host.h"
#include "Core.Snapshot.h"
#include "Corvane.Sys.h"

#include <cstdlib>
#include <ctime>
#include <map>
#include <memory>
#include <optional>
#include <thread>
#include <vector>
#include <chrono>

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

// A name of 253 bytes, the most a DNS name holds, in labels of the most a label holds.
const std::string LongestName = std::string(63, 'a') + "." + std::string(63, 'b') + "." + std::string(63, 'c') + "." +
                                std::string(61, 'd');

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
      {LongestName, std::string(1024, 'n'), ""},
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
      {LongestName, "", 443, ""},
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
      {"\xEF\xBF\xBD.example", "", 443, "The address holds characters that internationalised host names do not allow."},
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

// Internationalised names are judged by libidn2 and ICU's spoof checker: what IDNA2008 takes,
// as it was typed apart from case and normal form, is looked up as its A-label; look-alikes,
// characters the processing would drop or change, and names that end in a number other than
// a plain dotted quad are refused.
TEST(HostTexts, InternationalNamesLookAlikesAndNumbers)
{
  const char* const disallowed = "The address holds characters that internationalised host names do not allow.";
  const char* const mixed = "The address mixes scripts, digits or marks so that it can pass for another name.";
  const char* const numeric =
      "A numeric address must be four numbers from 0 to 255 without leading zeros.";
  const char* const tooLong =
      "The address or one of its labels is too long in its ASCII form (253 and 63 characters at most).";
  const char* const invisible = "The address holds an invisible or text-direction character.";
  const char* const notAHost = "The address is not a host name or an IP address.";
  const char* const unspecified = "The address 0.0.0.0 or :: names no host.";
  std::string bucher10;  // 70 bytes of UTF-8, 67 characters as an A-label
  for (int i = 0; i < 10; ++i)
    bucher10 += "bücher";
  struct Case {
    std::string address;
    const char* problem;  // "" when the address can be stored
    const char* lookup;   // the name probed, when it can
  } cases[] = {
      {"bücher.example", "", "xn--bcher-kva.example"},
      {"Bücher.EXAMPLE", "", "xn--bcher-kva.example"},
      {"BÜCHER.example", "", "xn--bcher-kva.example"},
      {"bu\u0308cher.example", "", "xn--bcher-kva.example"},  // decomposed: the same text to a reader
      {"xn--bcher-kva.example", "", "xn--bcher-kva.example"},
      {"faß.de", "", "xn--fa-hia.de"},  // non-transitional: not "fass.de"
      {"пример.испытание", "", "xn--e1afmkfd.xn--80akhbyknj4f"},
      {"例子.测试", "", "xn--fsqu00a.xn--0zwm56d"},
      {"日本abc.example", "", "xn--abc-s08fl0d.example"},  // Han with Latin is how Japanese is written
      {"good.example.", "", "good.example."},
      {"_dmarc.Mail-1.example", "", "_dmarc.mail-1.example"},
      {"1.2.3.example", "", "1.2.3.example"},
      {"host.0xfoo", "", "host.0xfoo"},
      {"127.0.0.1", "", "127.0.0.1"},
      {"0.0.0.0", unspecified, ""},  // Linux connects it to this machine
      {"::", unspecified, ""},
      {"::0.0.0.0", unspecified, ""},
      {"::ffff:0.0.0.0", unspecified, ""},
      {"::ffff:127.0.0.1", "", "::ffff:127.0.0.1"},
      {"::1.2.3.4", "", "::1.2.3.4"},
      {"::ffff:0.0.0.1", "", "::ffff:0.0.0.1"},
      {"0.0.0.1", "", "0.0.0.1"},
      {"1:2:3:4:5:6:7::8", notAHost, ""},  // "::" for no group: the resolver would look it up as a name
      {"1:2:3:4:5:6:7:8", "", "1:2:3:4:5:6:7:8"},
      {"::ffff:127.0.0.01", notAHost, ""},
      {"2001:DB8::1", "", "2001:DB8::1"},
      {"xn--pypal-4ve.com", "", "xn--pypal-4ve.com"},  // a mixed label typed as its A-label reads as one
      {"a\uFE0F.example", disallowed, ""},                // variation selectors: dropped by the mapping
      {"a\U000E0100.example", disallowed, ""},
      {"a\u034F.example", disallowed, ""},  // combining grapheme joiner
      {"a\u180B.example", disallowed, ""},  // Mongolian free variation selector
      {"a\u17B4.example", disallowed, ""},  // Khmer inherent vowel
      {"\u115Fa.example", disallowed, ""},  // Hangul fillers
      {"a\u3164.example", disallowed, ""},
      {"a\uFFA0.example", disallowed, ""},
      {"\u0301a.example", disallowed, ""},  // a label that starts with a combining mark
      {"ｅｘａｍｐｌｅ.com", disallowed, ""},  // full-width letters map to "example.com"
      {"example\u3002com", disallowed, ""},  // an ideographic full stop maps to a dot
      {"xn--zz.example", disallowed, ""},     // no A-label
      {"a\u00ADb.example", invisible, ""},    // the soft hyphen is a format character
      {"a\u037Eb.example", disallowed, ""},   // the Greek question mark normalises to ";"
      {"a\u1FEFb.example", disallowed, ""},   // Greek varia: "`"
      {"b\u00FC_cher.example", disallowed, ""},  // converted labels obey the ASCII rules
      {"-lead.example", notAHost, ""},
      {"trail-.example", notAHost, ""},
      {"b\u00FCcher-.example", notAHost, ""},
      {"-b\u00FCcher.example", notAHost, ""},
      {"good.-example", notAHost, ""},
      {"a-b.example", "", "a-b.example"},
      {"p\u0430ypal.com", mixed, ""},         // Cyrillic a among Latin letters
      {"\u0440\u0430ypal.com", mixed, ""},
      {"g\u03BFogle.com", mixed, ""},  // Greek omicron
      {"a\u0967\u0032.example", mixed, ""},  // Devanagari and European digits
      {std::string(64, 'a') + ".example", tooLong, ""},
      {bucher10 + ".example", tooLong, ""},
      {"127.1", numeric, ""},
      {"0x7f.1", numeric, ""},
      {"0x7F000001", numeric, ""},
      {"2130706433", numeric, ""},
      {"017700000001", numeric, ""},
      {"010.0.0.1", numeric, ""},
      {"0127.0.0.1", numeric, ""},
      {"999.1.1.1", numeric, ""},
      {"256.0.0.1", numeric, ""},
      {"1.2.3.4.5", numeric, ""},
      {"127.0.0.1.", numeric, ""},
      {"host.example.0x", numeric, ""},
      {"host.example.42", numeric, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.address);
    EXPECT_EQ(HostProblem(c.address, 443, ""), c.problem);
    EXPECT_EQ(HostLookupName(c.address), c.lookup);
  }
  // The duplicate checks compare names as they are looked up.
  EXPECT_EQ(HostAddressKey("Bücher.Example"), HostAddressKey("XN--BCHER-KVA.example"));
  EXPECT_NE(HostAddressKey("faß.de"), HostAddressKey("fass.de"));
  EXPECT_EQ(HostAddressKey("p\u0430ypal.com"), "p\u0430ypal.com");  // refused: its own text
}

TEST(HostTexts, DisplayNamesRefuseWhatShowsNothingOfItsOwn)
{
  const char* const control = "The display name holds a control character.";
  const char* const invisible = "The display name holds an invisible or text-direction character.";
  const char* const unassigned = "The display name holds a private-use, unassigned or non-character code point.";
  struct Case {
    std::string name;
    const char* problem;
  } cases[] = {
      {"Shop front 👍🏽", ""},
      {"Heart \u2764\uFE0F", ""},  // a variation selector is a mark, and shows its base as intended
      {"Line\u2028separator", control},
      {"Paragraph\u2029", control},
      {"Tag\U000E0041\U000E007F", invisible},
      {"soft\u00ADhyphen", invisible},
      {"Mongolian\u180Evowel separator", invisible},
      {"private\uE000", unassigned},
      {"plane 15 \U000F0000", unassigned},
      {"nonchar\uFDD0", unassigned},
      {"nonchar\uFFFE", unassigned},
      {"nonchar\U0010FFFF", unassigned},
      {"unassigned\u0378", unassigned},
      {"\uE000 then \u202E", invisible},  // the format character is named first
      {"\uE000 then tab\t", control},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(HostTextsProblem("good.example", c.name), c.problem);
    // What cannot be stored is not shown either.
    if (*c.problem != 0)
      EXPECT_NE(VisibleHostText(c.name, MaxDisplayNameBytes), c.name);
  }
  EXPECT_EQ(VisibleHostText("a\u2028b\uE000c\U000E0041", MaxDisplayNameBytes), "a\uFFFDb\uFFFDc\uFFFD");
}

// A row found in the database whose address is refused is shown so that it never reads as the
// name it imitates: its labels beyond ASCII in their "xn--" form, of exactly the stored characters
// (Python's punycode codec gives the same).
TEST(HostTexts, ARefusedAddressIsShownInItsRawACEForm)
{
  struct Case {
    std::string stored, shown;
  } cases[] = {
      {"p\u0430ypal.com", "xn--pypal-4ve.com"},
      {"ｅｘａｍｐｌｅ.com", "xn--mi7chab1aes7c.com"},
      {"a\uFE0F.example", "xn--a-i89h.example"},
      {"\u115Fa.example", "xn--a-2bh.example"},
      {"bücher.example", "bücher.example"},  // accepted: shown as typed
      {"127.1", "127.1"},
      {"\u202Eelpmaxe.live", "\uFFFDelpmaxe.live"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(VisibleHostAddress(c.stored), c.shown) << c.stored;
}

// The rule and the resolver read IP literals with one reader: what the rule takes as a literal,
// the resolver connects to without a lookup, and what the resolver does not read as one the rule
// refuses rather than hand to DNS as a name.
TEST(HostTexts, TheRuleAndTheResolverReadLiteralsAlike)
{
  const char* const texts[] = {"127.0.0.1", "0.0.0.1", "255.255.255.255", "::1", "2001:db8::1", "fe80::1%eth0",
                               "::ffff:127.0.0.1", "::1.2.3.4", "1:2:3:4:5:6:7:8", "1:2:3:4:5:6:7::8",
                               "1::2::3", "::ffff:127.0.0.01", "1.2.3.04", "::ffff:1.2.3", "12345::1"};
  for (const char* text : texts) {
    SCOPED_TRACE(text);
    bool ipv6 = false;
    uint8_t bytes[16];
    EXPECT_EQ(IsHostAddress(text), SysParseHostLiteral(text, ipv6, bytes));
  }
}

// A label beyond ASCII that reads as ASCII letters ("аррӏе" as "apple") is shown in its "xn--"
// form everywhere; one that does not read as ASCII is shown as typed.
TEST(HostTexts, WholeScriptLookAlikesAreShownInTheirACEForm)
{
  struct Case {
    std::string address, shown, readsAs;  // readsAs: an ASCII name with the same skeleton
  } cases[] = {
      {"\u0430\u0440\u0440\u04CF\u0435.example", "xn--80ak6aa92e.example", "apple.example"},  // all Cyrillic
      {"\u0455\u0441\u043E\u0440\u0435.example", "xn--e1argc3h.example", "scope.example"},
      {"\u0441\u043E\u0441\u043E.example", "xn--n1aahb.example", "coco.example"},
      {"\u03BF\u03C1\u03BF.example", "xn--0xaaf.example", "opo.example"},  // all Greek
      {"\u0261oogle.com", "xn--oogle-qmc.com", "google.com"},  // one script: U+0261 reads as g
      {"\u0131.com", "xn--cfa.com", "i.com"},
      {"b\u00FCcher.example", "b\u00FCcher.example", ""},
      {"\u4F8B\u5B50.\u6D4B\u8BD5", "\u4F8B\u5B50.\u6D4B\u8BD5", ""},
      {"apple.example", "apple.example", "apple.example"},
      {"modern.example", "modern.example", "modem.example"},
      {"xn--80ak6aa92e.example", "xn--80ak6aa92e.example", ""},  // typed as its A-label: reads as one
      {"::ffff:127.0.0.1", "::ffff:127.0.0.1", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.address);
    EXPECT_EQ(ShownHostAddress(c.address, false), c.shown);
    EXPECT_EQ(VisibleHostAddress(c.address), c.shown);
    if (!c.readsAs.empty())
      EXPECT_EQ(HostSkeleton(c.address), HostSkeleton(c.readsAs));
    THost host;
    host.Address = c.address;
    EXPECT_EQ(JudgeHost(host), "");
    EXPECT_EQ(host.ShownAddress(), c.shown);
    EXPECT_EQ(host.AddressKey(), HostAddressKey(c.address));
    EXPECT_EQ(host.Skeleton(), HostSkeleton(c.address));
  }
  // Refused, every label beyond ASCII is shown in its "xn--" form, and nothing reads as it.
  EXPECT_EQ(ShownHostAddress("b\u00FCcher.example", true), "xn--bcher-kva.example");
  THost refused;
  refused.Address = "b\u00FCcher.example";
  refused.Port = 0;
  EXPECT_EQ(JudgeHost(refused), "The port must be a number from 1 to 65535.");
  EXPECT_TRUE(refused.Refused);
  EXPECT_EQ(refused.ShownAddress(), "xn--bcher-kva.example");
  EXPECT_EQ(refused.Skeleton(), "");
}

// What a name reads as is folded past case, marks and the look-alikes ICU's confusable data
// leaves unmapped, and what a name shows is converted back from what is looked up: typed
// capitals, full-width and compatibility forms never reach the screen.
TEST(HostTexts, NamesReadAlikePastCaseMarksAndUnmappedLookAlikes)
{
  struct Case {
    std::string address, readsAs;
  } alike[] = {
      {"\u0412\u0410\u0422.com", "bat.com"},  // Cyrillic capitals
      {"\u0432\u0430\u0442.com", "bat.com"},  // and their small forms
      {"\u03A4\u039F\u03A1.com", "top.com"},  // Greek capitals
      {"\u041D\u041E\u0422.com", "hot.com"},
      {"\u0415\u042C\u0410\u0423.com", "ebay.com"},
      {"\u0417.com", "3.com"},
      {"\u043E\u0440\u0435\u043F.example", "open.example"},  // "п", which ICU reads as Greek "π"
      {"\u0441\u0430\u043F\u043E\u043F.example", "canon.example"},
      {"\u043A\u043E\u0441\u043A.example", "kock.example"},
      {"\u044C\u0430\u0441\u043A.example", "back.example"},
      {"b\u00FCcher.example", "bucher.example"},  // marks dropped
      {"B\u00DCCHER.example", "bucher.example"},
      {"\u03A4\u0391\u03A7\u0399.example", "\u0422\u0410\u0425\u0406.example"},  // two names beyond ASCII
      {"Example.COM", "example.com"},
      {"b\u00FCcher.example.", "bucher.example"},  // the root of a fully qualified name reads as nothing
      {"\u0430\u0440\u0440\u04CF\u0435.com.", "apple.com"},
      {"\u0581\u0585\u0585\u0581\u056C.com", "googl.com"},  // Armenian, "լ" drawn as "l"
  };
  for (const Case& c : alike) {
    SCOPED_TRACE(c.address);
    EXPECT_FALSE(HostSkeleton(c.address).empty());
    EXPECT_EQ(HostSkeleton(c.address), HostSkeleton(c.readsAs));
  }
  EXPECT_NE(HostSkeleton("\u0431\u0443\u043A.example"), HostSkeleton("bak.example"));
  // Shown as looked up: the stored text keeps its capitals, the screen never sees them.
  struct Shown {
    std::string address, shown;
  } shown[] = {
      {"B\u00DCCHER.Example", "b\u00FCcher.example"},
      {"xn--bcher-kva.example", "b\u00FCcher.example"},
      // Letters that tell names apart without being drawn as Latin ones ("в", "т", "н", "ь",
      // "з"): shown in them, refused beside a listed twin.
      {"\u0412\u0410\u0422.com", "\u0432\u0430\u0442.com"},
      {"\u03A4\u039F\u03A1.com", "xn--0xaeh.com"},  // Python's punycode codec gives the same
      {"\u041D\u041E\u0422.com", "\u043D\u043E\u0442.com"},
      {"\u0415\u042C\u0410\u0423.com", "\u0435\u044C\u0430\u0443.com"},
      {"\u0417.com", "\u0437.com"},
      {"\u03A4\u0391\u03A7\u0399.example", "\u03C4\u03B1\u03C7\u03B9.example"},  // "\u03C7" is drawn apart from "x"
      {"\u0422\u0410\u0425\u0406.example", "\u0442\u0430\u0445\u0456.example"},  // "т" as "к" in "кот"
      {"Example.COM", "example.com"},
      {"2001:DB8::1", "2001:DB8::1"},
      // Armenian look-alike letters only: shown as looked up, but under Armenia's own domain.
      {"\u0581\u0585\u0585\u0581\u056C.com", "xn--99a5bapa.com"},
      {"\u0581\u0585\u0585\u0581\u056C.am", "\u0581\u0585\u0585\u0581\u056C.am"},
  };
  for (const Shown& c : shown) {
    SCOPED_TRACE(c.address);
    EXPECT_EQ(ShownHostAddress(c.address, false), c.shown);
    THost host;
    host.Address = c.address;
    EXPECT_EQ(JudgeHost(host), "");
    EXPECT_EQ(host.Address, c.address);
    EXPECT_EQ(host.ShownAddress(), c.shown);
    EXPECT_EQ(host.Skeleton(), HostSkeleton(c.address));
  }
}

// A list read as a whole keeps every host, and refuses those beyond ASCII that read as another
// host with another address: the ASCII names first, then the others in list order.
TEST(HostTexts, AListRefusesTheNamesThatReadAsAnotherHost)
{
  struct Case {
    std::string address;
    int32_t port;
    const char* imitated;  // "" when taken
  } cases[] = {
      {"\u0430\u0440\u0440\u04CF\u0435.example", 443, "apple.example"},  // before the name it imitates
      {"apple.example", 443, ""},
      {"modern.example", 443, ""},  // two ASCII names are never alike: both are real
      {"modem.example", 443, ""},
      {"\u0441\u043E\u0441\u043E.example", 443, ""},  // reads as no listed host
      {"\u0441\u043E\u0441\u043E.example", 8443, ""},  // the same name on another port
      {"\u03BF\u03C1\u03BF.example", 443, ""},
      {"\u043E\u0440\u043E.example", 443, "xn--0xaaf.example"},  // Cyrillic, as the Greek before it
      {"b\u00FCcher.example", 443, ""},
      {"xn--bcher-kva.example", 25, ""},  // the same name as its A-label
      {"\u0261oogle.com", 443, "google.com"},
      {"google.com", 443, ""},
      {"\u0131.com", 443, "i.com"},
      {"i.com", 443, ""},
      {"p\u0430ypal.com", 443, ""},  // refused by the rule already: not judged again
  };
  std::vector<std::unique_ptr<THost>> hosts;
  for (const Case& c : cases) {
    hosts.push_back(std::make_unique<THost>());
    hosts.back()->Address = c.address;
    hosts.back()->Port = c.port;
    JudgeHost(*hosts.back());
  }
  std::map<const THost*, std::string> refused;
  for (const auto& [host, imitated] : RefuseLookalikes(hosts))
    refused[host] = imitated;
  THostLookalikes shown;
  for (size_t i = 0; i < hosts.size(); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.address + ":" + std::to_string(c.port));
    const auto it = refused.find(hosts[i].get());
    EXPECT_EQ(it == refused.end() ? "" : it->second, c.imitated);
    if (*c.imitated != 0) {
      EXPECT_TRUE(hosts[i]->Refused);
      EXPECT_EQ(hosts[i]->ShownAddress(), ShownHostAddress(c.address, true));
    }
    // What each host is shown as reads as no other host shown with another address.
    const std::string skeleton = HostSkeleton(hosts[i]->ShownAddress());
    EXPECT_EQ(shown.Imitated(hosts[i]->ShownAddress(), hosts[i]->AddressKey(), skeleton), nullptr);
    shown.Add(skeleton, hosts[i]->AddressKey(), hosts[i]->ShownAddress());
  }
}

// A scheme is one only at the start of the text; without one, the host ends at the first "/",
// "?" or "#", whatever URL a path or query holds.
TEST(HostTexts, SplitHostInputReadsASchemeOnlyAtTheStart)
{
  struct Case {
    const char* text;
    bool ok;
    const char* address;
    int32_t port;  // the caller's default is 8080
  } cases[] = {
      {"example.com/redir?to=https://other.example:25/", true, "example.com", 8080},
      {"example.com?to=https://other.example:25/", true, "example.com", 8080},
      {"example.com#https://other.example:25/", true, "example.com", 8080},
      {"example.com:8443/x?u=smtps://other.example", true, "example.com", 8443},
      {"svn+ssh://repo.example/x", true, "repo.example", 8080},
      {"https://example.com/redir?to=smtps://other.example:25/", true, "example.com", 443},
      {"1https://other.example", true, "1https", 8080},  // no scheme starts with a digit
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    std::string address = "stale";
    int32_t port = 8080;
    EXPECT_EQ(SplitHostInput(c.text, address, port), c.ok);
    EXPECT_EQ(address, c.address);
    EXPECT_EQ(port, c.port);
  }
}

// A list let go of is freed whole: a long one away from the caller, a short one at once; a copy
// the caller still holds stays.
TEST(SnapshotRelease, ListsLetGoOfAreFreedAndHeldCopiesStay)
{
  for (size_t length : {size_t(10), size_t(30000)}) {
    SCOPED_TRACE(length);
    THost host;
    host.Address = "release.test";
    std::vector<THostSnapshotPtr> list;
    std::vector<std::weak_ptr<const THostSnapshot>> watched;
    for (size_t i = 0; i < length; ++i) {
      list.push_back(std::make_shared<const THostSnapshot>(host));
      watched.push_back(list.back());
    }
    const THostSnapshotPtr held = list[length / 2];
    ReleaseWhole(list);
    EXPECT_TRUE(list.empty());
    auto freed = [&] {
      for (size_t i = 0; i < length; ++i)
        if (i != length / 2 && !watched[i].expired())
          return false;
      return true;
    };
    for (int wait = 0; wait < 1000 && !freed(); ++wait)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_TRUE(freed());
    EXPECT_EQ(held->Address, "release.test");
    EXPECT_FALSE(watched[length / 2].expired());
  }
}
