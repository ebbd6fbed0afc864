/*
 * Checks how address text becomes a TIpAddress, how two addresses are ordered, and how network
 * interfaces are looked up and shown. The tests run tables of cases: Parse turns a text into an
 * address and marks the test failed if it is refused, and the result is then checked by its bytes
 * or through CompareIpAddresses. The zone cases need a Linux loopback interface called "lo"; the
 * others depend on nothing outside the program.
 */
#include <gtest/gtest.h>

#include <net/if.h>

#include <string>
#include <vector>

#include "NetUtil.Windows.h"
#include "NetUtil.h"

namespace {

TIpAddress Parse(const std::string& text)
{
  TIpAddress a;
  // EXPECT rather than ASSERT, because an ASSERT macro cannot leave a function that returns a
  // value. After a refusal the caller carries on with whatever ParseIpAddress left in a.
  EXPECT_TRUE(ParseIpAddress(text, a)) << text;
  return a;
}

std::vector<uint8_t> Bytes(const TIpAddress& a)
{
  size_t n = a.Family == TIpAddressFamily::afIPv4 ? 4 : 16;
  return {a.Address.begin(), a.Address.begin() + n};
}

TEST(ParseIpAddress, AcceptsIPv4Forms)
{
  struct Case {
    const char* text;
    std::vector<uint8_t> bytes;
  };
  const Case cases[] = {
      {"192.168.1.1", {0xC0, 0xA8, 0x01, 0x01}},
      {"0.0.0.0", {0, 0, 0, 0}},
      {"255.255.255.255", {255, 255, 255, 255}},
      {"192. 168. 1. 1", {0xC0, 0xA8, 0x01, 0x01}},  // spaces anywhere are dropped
      {" \t10.0.0.1\r\n", {10, 0, 0, 1}},
      {"0x7f.0.0.1", {127, 0, 0, 1}},  // the integer reader's radix prefixes
      {"$7F.0.0.1", {127, 0, 0, 1}},
      {"010.0.0.1", {10, 0, 0, 1}},   // leading zeros are decimal, not octal
      {"+1.2.3.4", {1, 2, 3, 4}},
      {"1.2.3.4\xC2\xA0", {1, 2, 3, 4}},  // no-break space
  };
  for (const auto& c : cases) {
    TIpAddress a = Parse(c.text);
    EXPECT_EQ(a.Family, TIpAddressFamily::afIPv4) << c.text;
    EXPECT_EQ(Bytes(a), c.bytes) << c.text;
    EXPECT_EQ(a.ZoneIndex, 0u);
    // Bytes stops after four bytes here, so the other twelve are checked separately to be zero.
    for (size_t i = 4; i < 16; ++i)
      EXPECT_EQ(a.Address[i], 0) << c.text;
  }
}

TEST(ParseIpAddress, AcceptsIPv6Forms)
{
  struct Case {
    const char* text;
    const char* equalTo;  // another spelling of the same address, or null
    std::vector<uint8_t> bytes;
  };
  std::vector<uint8_t> zero(16, 0);
  std::vector<uint8_t> loop(16, 0);
  loop[15] = 1;
  std::vector<uint8_t> one(16, 0);
  // Groups are stored high byte first: the leading group 1 is 0x0001, so byte 0 stays 0 and byte 1
  // holds the 1.
  one[1] = 1;
  const Case cases[] = {
      {"::", nullptr, zero},
      {"::1", "0:0:0:0:0:0:0:1", loop},
      {"1::", "1:0:0:0:0:0:0:0", one},
      {"2001:db8::ff00:42:8329", "2001:0db8:0000:0000:0000:ff00:0042:8329",
       {0x20, 0x01, 0x0d, 0xb8, 0, 0, 0, 0, 0, 0, 0xff, 0x00, 0x00, 0x42, 0x83, 0x29}},
      // RFC 4291 section 2.2 examples.
      {"2001:DB8:0:0:8:800:200C:417A", "2001:db8::8:800:200c:417a",
       {0x20, 0x01, 0x0d, 0xb8, 0, 0, 0, 0, 0, 8, 8, 0, 0x20, 0x0c, 0x41, 0x7a}},
      {"FF01:0:0:0:0:0:0:101", "ff01::101",
       {0xff, 0x01, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x01, 0x01}},
      // RFC 5952 section 2: the same address written several ways.
      {"2001:db8:0:0:1:0:0:1", "2001:0db8::1:0:0:1",
       {0x20, 0x01, 0x0d, 0xb8, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 1}},
      {"2001:db8::0:1:0:0:1", "2001:db8:0::1:0:0:1",
       {0x20, 0x01, 0x0d, 0xb8, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 1}},
      // "::" may stand for no group at all.
      {"1:2:3:4::5:6:7:8", "1:2:3:4:5:6:7:8", {0, 1, 0, 2, 0, 3, 0, 4, 0, 5, 0, 6, 0, 7, 0, 8}},
      {"fe80 :: 1", "fe80::1", {0xfe, 0x80, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}},
  };
  for (const auto& c : cases) {
    TIpAddress a = Parse(c.text);
    EXPECT_EQ(a.Family, TIpAddressFamily::afIPv6) << c.text;
    EXPECT_EQ(Bytes(a), c.bytes) << c.text;
    // Both spellings go through the parser, so this also shows that shortened and full forms end
    // in equal addresses, not just in the expected bytes.
    if (c.equalTo) {
      EXPECT_EQ(CompareIpAddresses(a, Parse(c.equalTo)), 0) << c.text << " vs " << c.equalTo;
    }
  }
}

TEST(ParseIpAddress, RefusesMalformedTexts)
{
  const char* cases[] = {
      "", " ", "192.168.1.256", "1.2.3", "1.2.3.4.", "1..2.3", "a.b.c.d", "1.2.3.-1", "1.2.3.4.5",
      ":1::2", "1::2:", "1::2::3", ":::1", "12345::1", "1:2:3:4:5:6:7", "1:2:3:4:5:6:7:8:9",
      "1:2:3:4:5:6:7:8::", "::ffff:1.2.3.4", "::-1", "g::1", ":", "1:", "fe80::1%",
      "fe80::1%no-such-interface-x", "host.example",
  };
  for (const char* text : cases) {
    TIpAddress a;
    // Stale values go in first. A parser that returned false without resetting its output would
    // leave them there, and the comparison with a fresh TIpAddress is there to notice it.
    a.ZoneIndex = 7;
    a.Family = TIpAddressFamily::afIPv6;
    EXPECT_FALSE(ParseIpAddress(text, a)) << text;
    EXPECT_EQ(CompareIpAddresses(a, TIpAddress{}), 0) << text << " leaves a zero-filled address";
  }
}

TEST(ParseIpAddress, Zones)
{
  TIpAddress a = Parse("fe80::1%12");
  EXPECT_EQ(a.ZoneIndex, 12u);
  EXPECT_EQ(Parse("fe80::1%0").ZoneIndex, 0u);
  // 4294967295 is 2^32 - 1, the largest index a uint32_t holds, and must come through unchanged.
  // One more no longer fits, so the next text can only be tried as an interface name.
  EXPECT_EQ(Parse("fe80::1%4294967295").ZoneIndex, 4294967295u);
  TIpAddress b;
  EXPECT_FALSE(ParseIpAddress("fe80::1%4294967296", b));  // too large and no interface of that name
  // The loopback interface exists on every Linux machine.
  uint32_t lo = if_nametoindex("lo");
  // if_nametoindex returns 0 on failure. Going on with 0 would make the lookups below compare
  // against the "not found" answer, so the test stops here.
  ASSERT_NE(lo, 0u);
  EXPECT_EQ(Parse("fe80::1%lo").ZoneIndex, lo);
  EXPECT_EQ(TPlatformIfItem::IndexFromName("lo"), lo);
  EXPECT_EQ(TPlatformIfItem::NameFromIndex(lo), "lo");
  EXPECT_EQ(TPlatformIfItem::IndexFromName("no-such-if"), 0u);
  EXPECT_EQ(TPlatformIfItem::NameFromIndex(0), "");
}

TEST(CompareIpAddresses, Orders)
{
  struct Case {
    const char* a;
    const char* b;
    // Compared exactly, so CompareIpAddresses must return -1, 0 or 1 and not just a value of the
    // right sign.
    int expected;
  };
  const Case cases[] = {
      {"10.0.0.2", "10.0.0.10", -1},
      {"10.0.0.10", "10.0.0.2", 1},
      {"9.255.255.255", "10.0.0.0", -1},
      {"255.255.255.255", "::", -1},  // every IPv4 before every IPv6
      {"::", "0.0.0.0", 1},
      {"fe80::1%1", "fe80::1%2", -1},
      {"fe80::1%2", "fe80::2%1", -1},  // the address decides before the zone
      {"::1", "::1", 0},
      {"1.2.3.4", "1.2.3.4", 0},
      {"ff00::", "fe80::ffff", 1},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(CompareIpAddresses(Parse(c.a), Parse(c.b)), c.expected) << c.a << " vs " << c.b;
    // For equal addresses expected is 0, so LessThan and GreaterThan must both be false, as a
    // strict ordering requires.
    EXPECT_EQ(TIpAddress::LessThan(Parse(c.a), Parse(c.b)), c.expected < 0) << c.a << " vs " << c.b;
    EXPECT_EQ(TIpAddress::GreaterThan(Parse(c.a), Parse(c.b)), c.expected > 0) << c.a << " vs " << c.b;
  }
  // The initializer sets two bytes and the language zeroes the other fourteen, which is exactly
  // fe80::.
  const uint8_t v6[16] = {0xfe, 0x80};
  EXPECT_EQ(CompareIpAddresses(MakeIPv4Address(1, 2, 3, 4), Parse("1.2.3.4")), 0);
  EXPECT_EQ(CompareIpAddresses(MakeIPv6Address(v6), Parse("fe80::")), 0);
}

// An interface item whose network name the test can set. The name is handed out only while
// IsWireless is true, so one object can play both a wired and a wireless interface.
class TTestIfItem : public TIfItem {
public:
  std::string Network;
  std::string GetNetworkName() const override { return IsWireless ? Network : std::string(); }
};

TEST(IfItem, DisplayNameAndToString)
{
  TTestIfItem item;
  // With no FriendlyName set, ToString falls back to the Id.
  item.Id = "{6B29FC40}";
  EXPECT_EQ(item.ToString(), "{6B29FC40}");
  item.FriendlyName = "Wi-Fi";
  item.Network = "Home";
  EXPECT_EQ(item.ToString(), "Wi-Fi");  // wired: no network name
  item.IsWireless = true;
  // The three escaped bytes are the UTF-8 form of a right arrow. The space after \x92 also ends
  // the escape, which would otherwise take in any hex digits that followed.
  EXPECT_EQ(item.ToString(), "Wi-Fi \xE2\x86\x92 Home");
  // Still wireless, but with an empty network name: the arrow must go too, leaving the friendly
  // name alone.
  item.Network.clear();
  EXPECT_EQ(item.ToString(), "Wi-Fi");
  // The platform's own item reports an empty network name even when it is marked wireless.
  TPlatformIfItem platform;
  platform.IsWireless = true;
  EXPECT_EQ(platform.GetNetworkName(), "");
}

}  // namespace
