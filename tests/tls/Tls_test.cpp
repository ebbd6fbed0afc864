// The TLS engine fed crafted server bytes: the ClientHello byte for byte, the ServerHello and
// HelloRetryRequest rules, record limits, alerts, ChangeCipherSpec rules and what happens once
// the connection is open. Whole handshakes against real servers are in TlsInterop_test.cpp.
#include <gtest/gtest.h>

#include <deque>
#include <fstream>
#include <functional>

#include "Corvane.Tls.h"
#include "TestSupport.h"
#include "TlsTestUtil.h"
#include "X509TestUtil.h"

using tlstest::Hex;
using tlstest::ToHex;

namespace {

// The randoms the engine draws, in order; anything beyond them comes from a counter.
std::deque<TBytes> gRandoms;
// Nothing resets this between tests, so bytes drawn from it depend on what ran before. Tests must
// not expect exact values from it; it wraps from 0xFF to 0.
uint8_t gCounter = 0x80;

// Stands in for the random source of the engine. The front entry is taken off the queue whether or
// not it fits; when its size differs from the request it is lost and counter bytes are returned
// instead. The queue must therefore list the draws in the order and sizes the engine uses.
TBytes FixedRandom(int32_t count)
{
  if (!gRandoms.empty()) {
    TBytes next = gRandoms.front();
    gRandoms.pop_front();
    if (static_cast<int32_t>(next.size()) == count)
      return next;
  }
  TBytes out(static_cast<size_t>(count));
  for (auto& b : out)
    b = gCounter++;
  return out;
}

// RFC 7748 section 6.1, Alice.
const char* const kX25519Private = "77076d0a7318a57d3c16c17251b26645df4c2f87ebc0992ab177fba51db92c2a";
// The public half of the key above. Because the private half is handed to the engine as a random,
// its key share is known in advance and the test server can compute the shared secret.
const char* const kX25519Public = "8520f0098930a754748b7ddcb43ef75a0dbf3a0d26381af4eba4a98eaa9b4e6a";
// RFC 6979 appendix A.2.5: the P-256 key.
const char* const kP256Private = "c9afa9d845ba75166b5c215767b1d6934e50c3db36e89b127b8a622b120f6721";
// An uncompressed point: the marker 04, then 32 bytes of X and 32 of Y, 65 (0x41) bytes in all.
const char* const kP256Public =
    "04"
    "60fed4ba255a9d31c961eb74c6356d68c049b8923b61fa6ce669622e60f29fb6"
    "7903fe1008b8bc99a41ae9e95628bc64f2f1b20c2d7e9f5177a3c294d4462299";

// HelloRetryRequest has the same message type as ServerHello, 2. Only this fixed value in the
// random field tells the two apart.
const char* const kHelloRetryRandom = "cf21ad74e59a6111be1d8c021e65b891c2a211167abb8c5e079e09e2c8a8339c";

// The engine with reproducible randoms and a way to put it into an open connection.
class TTestClient : public TCorvaneTlsClient {
public:
  // The base constructor runs before the hook is set, so only randoms drawn afterwards, from
  // StartHandshake on, are reproducible.
  explicit TTestClient(const std::string& host) : TCorvaneTlsClient(host) { RandomBytes_ = &FixedRandom; }

  // An open TLS 1.2 connection on suite 0xC02F with keys the test also holds.
  void OpenTls12(TCorvaneTlsVersion version = TCorvaneTlsVersion::tvTls12, uint16_t suite = 0xC02F)
  {
    // An ASSERT inside a helper leaves only the helper. A suite not allowed for the version
    // records a failure here, but the calling test goes on with a client that is not open.
    ASSERT_TRUE(GetTlsSuiteParams(suite, version, Suite_));
    Version_ = version;
    CipherSuite_ = suite;
    // State, phase and the completion flag are set together, as input and output handling may look
    // at any of them. No handshake bytes are produced, so pending output starts empty.
    State_ = TCorvaneTlsState::tsOpen;
    Phase_ = TCorvaneTlsPhase::tpConnected;
    HandshakeComplete_ = true;
    // The two directions use different keys. A test that plays the server must write with fill 1
    // and read with fill 2, the reverse of the client.
    ReadProtection_ = MakeProtection(Suite_, 1);
    WriteProtection_ = MakeProtection(Suite_, 2);
  }

  static std::unique_ptr<TCorvaneTlsRecordProtection> MakeProtection(const TCorvaneTlsSuiteParams& p, uint8_t fill)
  {
    // Key, fixed IV and MAC key are the same byte repeated to the lengths the suite asks for; a
    // length of 0 gives an empty array. Each object protects one direction and counts its records,
    // so the two ends stay in step only if every record is processed once and in order.
    return std::make_unique<TCorvaneTlsRecordProtection>(p.Version, p, TBytes(static_cast<size_t>(p.KeyLength), fill),
                                                         TBytes(static_cast<size_t>(p.FixedIvLength), fill),
                                                         TBytes(static_cast<size_t>(p.MacKeyLength), fill));
  }

  // Returned as a plain number, so the tests can compare a phase without naming its enumerator.
  uint8_t Phase() const { return static_cast<uint8_t>(Phase_); }
  const TBytes& KeySharePublic() const { return KeySharePublic_; }
};

// Puts the five header bytes, type, version and big-endian length, before the fragment. The size
// is neither checked nor split, so tests can build records the engine has to refuse; above 65535
// the length field would wrap.
TBytes Record(uint8_t type, uint16_t version, const TBytes& fragment)
{
  TBytes out{type, static_cast<uint8_t>(version >> 8), static_cast<uint8_t>(version),
             static_cast<uint8_t>(fragment.size() >> 8), static_cast<uint8_t>(fragment.size())};
  out.insert(out.end(), fragment.begin(), fragment.end());
  return out;
}

// Yields type, 24-bit length and body with no record header. Several messages can thus be joined
// in one record or one message cut over several, which the tests use to check reassembly.
TBytes Handshake(uint8_t type, const TBytes& body)
{
  TBytes out;
  TlsBuildHandshakeMessage(out, type, body);
  return out;
}

using x509test::Cat;

// Type and length take two bytes each. Ext(43, 0304) gives 002b 0002 0304; in a ServerHello that
// is supported_versions selecting TLS 1.3.
TBytes Ext(uint16_t type, const TBytes& data)
{
  return Cat({{static_cast<uint8_t>(type >> 8), static_cast<uint8_t>(type), static_cast<uint8_t>(data.size() >> 8),
               static_cast<uint8_t>(data.size())},
              data});
}

// A ServerHello body: version, random, the given session id, suite, no compression, and the
// extensions block when any extension is given (or when forced).
TBytes ServerHelloBody(uint16_t version, const TBytes& random, const TBytes& sessionId, uint16_t suite,
                       const TBytes& extensions, bool withBlock = true)
{
  TBytes body{static_cast<uint8_t>(version >> 8), static_cast<uint8_t>(version)};
  body.insert(body.end(), random.begin(), random.end());
  body.push_back(static_cast<uint8_t>(sessionId.size()));
  body.insert(body.end(), sessionId.begin(), sessionId.end());
  body.push_back(static_cast<uint8_t>(suite >> 8));
  body.push_back(static_cast<uint8_t>(suite));
  body.push_back(0);
  // With the flag set, an empty list still writes the length 0000. With the flag cleared the body
  // ends after the compression byte, the old form that a legacy server may send.
  if (withBlock) {
    body.push_back(static_cast<uint8_t>(extensions.size() >> 8));
    body.push_back(static_cast<uint8_t>(extensions.size()));
    body.insert(body.end(), extensions.begin(), extensions.end());
  }
  return body;
}

// Takes everything the client has queued, so a later call shows only what was produced since. The
// resize keeps the result honest if ReadOutput returns fewer bytes than announced.
TBytes Drain(TCorvaneTlsClient& client)
{
  TBytes out(static_cast<size_t>(client.PendingOutputSize()));
  const int32_t n = client.ReadOutput(out, 0, static_cast<int32_t>(out.size()));
  out.resize(static_cast<size_t>(n));
  return out;
}

// Hands over all bytes in one call, so several records in them are processed together and only the
// final result is seen.
TCorvaneTlsInputResult Feed(TCorvaneTlsClient& client, const TBytes& bytes)
{
  return client.ProcessInput(bytes, 0, static_cast<int32_t>(bytes.size()));
}

// The bytes 20 to 3f. A TLS 1.3 server must echo them, so the ServerHello bodies for that version
// pass this same array.
const TBytes kSessionId = tlstest::Seq(32, 0x20);

class TlsEngine : public ::testing::Test {
protected:
  // Starts an engine for the host with client random 00..1f, session id 20..3f and the RFC 7748
  // X25519 key, and takes its ClientHello.
  std::unique_ptr<TTestClient> Start(const std::string& host)
  {
    // Assigning replaces whatever an earlier test left over. The order is that of the engine's
    // draws: client random, session id, X25519 key, and the P-256 key, which is drawn only if a
    // retry asks for that group.
    gRandoms = {tlstest::Seq(32, 0), kSessionId, Hex(kX25519Private), Hex(kP256Private)};
    auto client = std::make_unique<TTestClient>(host);
    client->StartHandshake();
    // Draining here leaves pending output at zero, so tests can treat all later output as a
    // reaction to what they feed.
    firstHello = Drain(*client);
    return client;
  }

  // The whole record with its five-byte header; the test server strips the header before hashing.
  TBytes firstHello;
};

// The fixed part of both ClientHellos: version, random, session id, suites, compression.
const std::string kHelloPrefix =
    "0303"
    "000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f"
    "20202122232425262728292a2b2c2d2e2f303132333435363738393a3b3c3d3e3f"
    "0044"
    "130113031302"
    "c02fc02bcca8cca9c030c02c009e009f009c009dc027c028c013c014c012c023c024c009c00ac008"
    "0067006b003300390016003c003d002f0035000a00ff"
    "0100";
// supported_groups, ec_point_formats, signature_algorithms, extended_master_secret,
// renegotiation_info, supported_versions.
const std::string kFixedExtensions =
    "000a00080006001d00170018"
    "000b00020100"
    "000d" "0018" "0016" "0804" "0403" "0805" "0503" "0806" "0603" "0401" "0501" "0601" "0203" "0201"
    "0017" "0000"
    "ff01" "0001" "00"
    "002b" "0009" "08" "0304" "0303" "0302" "0301";

}  // namespace

TEST_F(TlsEngine, FirstClientHelloWithServerNameByteForByte)
{
  auto client = Start("example.com");
  // The nested lengths must agree. The fixed part takes 139 bytes, the extension length 2 and the
  // extensions 130 (0x82), so the body is 271 (0x10f). The handshake header adds 4, giving a
  // record of 275 (0x113).
  const std::string expected = "160301" "0113" "01" "00010f" + kHelloPrefix + "0082" +
                               "0000" "0010" "000e" "00" "000b" "6578616d706c652e636f6d" + kFixedExtensions +
                               "0033" "0026" "0024" "001d" "0020" + kX25519Public;
  // Passing the expected text through Hex and back gives both sides the same spelling and makes a
  // mismatch readable.
  EXPECT_EQ(ToHex(firstHello), ToHex(Hex(expected)));
  EXPECT_EQ(client->State(), TCorvaneTlsState::tsHandshaking);
  EXPECT_EQ(client->Phase(), 1);
}

TEST_F(TlsEngine, FirstClientHelloWithoutServerNameForIpLiterals)
{
  // An address must not be sent as a server name, and neither must an empty host. Without that
  // 20-byte extension the block shrinks from 130 to 110 bytes (0x6e) and the record to 255 (0xff).
  for (const char* host : {"192.0.2.1", "::1", "fe80::1%eth0", ""}) {
    auto client = Start(host);
    const std::string expected = "160301" "00ff" "01" "0000fb" + kHelloPrefix + "006e" + kFixedExtensions +
                                 "0033" "0026" "0024" "001d" "0020" + kX25519Public;
    EXPECT_EQ(ToHex(firstHello), ToHex(Hex(expected))) << host;
  }
}

TEST_F(TlsEngine, SecondClientHelloAfterRetryCarriesCookieAndNewShare)
{
  auto client = Start("192.0.2.1");
  // The retry selects TLS 1.3, asks for group 0017 (P-256) and sets the three-byte cookie 616263.
  // The session id is echoed, as TLS 1.3 demands of this message too.
  const TBytes hrr = Handshake(2, ServerHelloBody(0x0303, Hex(kHelloRetryRandom), kSessionId, 0x1301,
                                                  Cat({Ext(43, Hex("0304")), Ext(51, Hex("0017")),
                                                       Ext(44, Hex("0003616263"))})));
  // A compatibility ChangeCipherSpec may follow the retry request.
  EXPECT_EQ(Feed(*client, Cat({Record(22, 0x0303, hrr), Record(20, 0x0303, {1})})),
            TCorvaneTlsInputResult::irProgress);
  const TBytes second = Drain(*client);
  // Random and session id must repeat those of the first hello; the record version is now 0303.
  // The cookie goes before the key share, which holds the 65-byte P-256 point alone: 65 + 4 = 69
  // (0x45) for the entry, and 71 (0x47) with the list length.
  const std::string expected = "160303" "0129" "01" "000125" + kHelloPrefix + "0098" + kFixedExtensions +
                               "002c" "0005" "0003" "616263" +
                               "0033" "0047" "0045" "0017" "0041" + kP256Public;
  EXPECT_EQ(ToHex(second), ToHex(Hex(expected)));
  EXPECT_EQ(client->State(), TCorvaneTlsState::tsHandshaking);
  // Still phase 1, the same as after the first hello, because a ServerHello has yet to come.
  EXPECT_EQ(client->Phase(), 1);
}

TEST_F(TlsEngine, RetryWithOnlyACookieKeepsTheKeyShare)
{
  auto client = Start("192.0.2.1");
  // A retry has to ask for some change, and a cookie alone is enough. With no group named, the
  // X25519 share goes out again unchanged and no new key is drawn.
  const TBytes hrr = Handshake(
      2, ServerHelloBody(0x0303, Hex(kHelloRetryRandom), kSessionId, 0x1302,
                         Cat({Ext(43, Hex("0304")), Ext(44, Hex("0004c0ffee00"))})));
  EXPECT_EQ(Feed(*client, Record(22, 0x0303, hrr)), TCorvaneTlsInputResult::irProgress);
  const TBytes second = Drain(*client);
  // The extensions add up to 68 fixed bytes, 10 for the cookie and 42 for the share, 120 (0x78) in
  // all.
  const std::string expected = "160303" "0109" "01" "000105" + kHelloPrefix + "0078" + kFixedExtensions +
                               "002c" "0006" "0004" "c0ffee00" +
                               "0033" "0026" "0024" "001d" "0020" + kX25519Public;
  EXPECT_EQ(ToHex(second), ToHex(Hex(expected)));
}

namespace {

struct HelloCase {
  const char* name;
  // A function, so the bytes are built when the case runs. Cases that capture by reference need
  // the captured retry to outlive the table.
  std::function<TBytes()> serverBytes;
  const char* message;
  uint8_t alert;
};

// A retry that is valid in all but its extensions, so a case fails on the extension under test and
// not on the random, the session id or the suite.
TBytes RetryRequest(const TBytes& extensions, uint16_t suite = 0x1301)
{
  return Record(22, 0x0303, Handshake(2, ServerHelloBody(0x0303, Hex(kHelloRetryRandom), kSessionId, suite, extensions)));
}

// A server that knows a newer version but settles for an old one ends its random with DOWNGRD and
// one more byte: 01 for TLS 1.2, 00 for older versions. Seven letters go to positions 24 to 30 and
// the last byte to 31. Suite 0xC013 is valid for both versions tested, so the suite cannot cause
// the refusal.
TBytes Downgrade(uint16_t version, uint8_t last)
{
  TBytes random = tlstest::Seq(32, 0x40);
  const TBytes marker = TlsStringToBytes("DOWNGRD");
  std::copy(marker.begin(), marker.end(), random.begin() + 24);
  random[31] = last;
  return Record(22, 0x0303, Handshake(2, ServerHelloBody(version, random, {}, 0xC013, {}, false)));
}

// Plaintext alerts carry the negotiated legacy version, else 0x0303.
TBytes AlertVersion(TCorvaneTlsVersion v)
{
  // TLS 1.3 keeps 0x0303 in its record headers, and the same value is used while no version is
  // chosen. After a TLS 1.1 ServerHello the alert carries 0x0302.
  const uint16_t code = v == TCorvaneTlsVersion::tvTls13 || v == TCorvaneTlsVersion::tvNone ? 0x0303 : TlsVersionCode(v);
  return {static_cast<uint8_t>(code >> 8), static_cast<uint8_t>(code)};
}

}  // namespace

TEST_F(TlsEngine, ServerHelloRefusals)
{
  // Kept outside the table because one case sends it twice: it is a proper request the first time
  // and a protocol error the second.
  const TBytes p256Retry = RetryRequest(Cat({Ext(43, Hex("0304")), Ext(51, Hex("0017"))}));
  const HelloCase cases[] = {
      {"downgrade marker 01 under TLS 1.2", [] { return Downgrade(0x0303, 1); }, "TLS downgrade marker received", 47},
      {"downgrade marker 00 under TLS 1.1", [] { return Downgrade(0x0302, 0); }, "TLS downgrade marker received", 47},
      {"second retry request", [&] { return Cat({p256Retry, p256Retry}); }, "Second TLS HelloRetryRequest", 10},
      {"retry request for the group already offered",
       [] { return RetryRequest(Cat({Ext(43, Hex("0304")), Ext(51, Hex("001d"))})); },
       "Invalid TLS retry key-share group", 47},
      {"retry request that asks for nothing", [] { return RetryRequest(Ext(43, Hex("0304"))); },
       "Invalid TLS retry key-share group", 47},
      {"retry request without supported_versions", [] { return RetryRequest(Ext(51, Hex("0017"))); },
       "HelloRetryRequest has no TLS version", 109},
      {"retry request followed by more handshake data",
       [&] {
         // The retry is followed in the same record by another handshake message, type 8. The
         // client must answer with a new hello first, so nothing may follow.
         TBytes hrr = Handshake(2, ServerHelloBody(0x0303, Hex(kHelloRetryRandom), kSessionId, 0x1301,
                                                   Cat({Ext(43, Hex("0304")), Ext(51, Hex("0017"))})));
         return Record(22, 0x0303, Cat({hrr, Handshake(8, Hex("0000"))}));
       },
       "Handshake data follows TLS HelloRetryRequest", 10},
      {"TLS 1.3 without echoed session id",
       [] {
         // The echoed id is 21 to 40 instead of 20 to 3f: the right length but the wrong bytes.
         // The key share is valid, so only the comparison of the id can fail.
         return Record(22, 0x0303, Handshake(2, ServerHelloBody(0x0303, tlstest::Seq(32, 0x50), tlstest::Seq(32, 0x21),
                                                                0x1301, Cat({Ext(43, Hex("0304")),
                                                                             Ext(51, Cat({Hex("001d0020"), Hex(kX25519Public)}))}))));
       },
       "TLS 1.3 session ID was not echoed", 47},
      {"signalling value as suite",
       [] { return Record(22, 0x0303, Handshake(2, ServerHelloBody(0x0303, tlstest::Seq(32, 0x50), {}, 0x00FF, {}, false))); },
       "Server selected an unoffered cipher", 47},
      {"TLS 1.3 suite without supported_versions",
       [] { return Record(22, 0x0303, Handshake(2, ServerHelloBody(0x0303, tlstest::Seq(32, 0x50), {}, 0x1301, {}, false))); },
       "Server selected an unoffered cipher", 47},
      {"all-zero X25519 share",
       [] {
         // An all-zero public key would make the X25519 result zero whatever the client's key is,
         // so no secret would be agreed.
         return Record(22, 0x0303, Handshake(2, ServerHelloBody(0x0303, tlstest::Seq(32, 0x50), kSessionId, 0x1301,
                                                                Cat({Ext(43, Hex("0304")),
                                                                     Ext(51, Cat({Hex("001d0020"), TBytes(32, 0)}))}))));
       },
       "Invalid TLS server key share", 47},
      {"31-byte X25519 share",
       [] {
         // The length field says 001f and 31 bytes follow, so the extension parses and the refusal
         // comes from the key size that X25519 requires.
         return Record(22, 0x0303, Handshake(2, ServerHelloBody(0x0303, tlstest::Seq(32, 0x50), kSessionId, 0x1301,
                                                                Cat({Ext(43, Hex("0304")),
                                                                     Ext(51, Cat({Hex("001d001f"), TBytes(31, 9)}))}))));
       },
       "Invalid X25519 server key share", 47},
      {"unsolicited extension",
       [] { return Record(22, 0x0303, Handshake(2, ServerHelloBody(0x0303, tlstest::Seq(32, 0x50), {}, 0xC02F, Ext(16, {})))); },
       "Unsolicited TLS ServerHello extension", 110},
      {"server name answered to an IP literal",
       [] { return Record(22, 0x0303, Handshake(2, ServerHelloBody(0x0303, tlstest::Seq(32, 0x50), {}, 0xC02F, Ext(0, {})))); },
       "Unsolicited server-name response", 110},
      {"non-empty renegotiation info",
       [] { return Record(22, 0x0303, Handshake(2, ServerHelloBody(0x0303, tlstest::Seq(32, 0x50), {}, 0xC02F, Ext(0xFF01, Hex("0100"))))); },
       "TLS renegotiation is unsupported", 40},
      {"handshake message other than ServerHello", [] { return Record(22, 0x0303, Handshake(11, Hex("000000"))); },
       "Expected TLS ServerHello", 10},
  };
  for (const HelloCase& c : cases) {
    // A fresh client each time, since a failed one stays failed. The host is an address so that no
    // server name is offered, which the case with the answered name depends on.
    auto client = Start("192.0.2.1");
    EXPECT_EQ(Feed(*client, c.serverBytes()), TCorvaneTlsInputResult::irFailed) << c.name;
    EXPECT_EQ(client->FailureMessage(), c.message) << c.name;
    EXPECT_EQ(client->FailureAlert(), c.alert) << c.name;
    // The fatal alert goes out in plaintext; whatever a retry queued before stays ahead of it.
    const TBytes out = Drain(*client);
    // An alert record is five header bytes and two of content. The ASSERT keeps the iterators
    // below from reaching before the start.
    ASSERT_GE(out.size(), 7u) << c.name;
    // Only the last seven bytes are compared. For alert 47 under TLS 1.2 they are 15 0303 0002 02
    // 2f: type 21, version, length 2, level fatal, alert.
    EXPECT_EQ(ToHex(TBytes(out.end() - 7, out.end())),
              ToHex(Cat({{21}, AlertVersion(client->Version()), Hex("0002"), {2, c.alert}})))
        << c.name;
  }
}

TEST_F(TlsEngine, LegacyServerHelloWithoutExtensionsIsAccepted)
{
  auto client = Start("example.com");
  // The body is 38 bytes without an extensions block, so the record has 47. The first 46
  // single-byte calls must ask for more input and the last one must complete it.
  const TBytes hello = Record(22, 0x0303, Handshake(2, ServerHelloBody(0x0303, tlstest::Seq(32, 0x50), {}, 0xC02F, {}, false)));
  // One byte at a time: nothing happens until the record is whole.
  for (size_t i = 0; i + 1 < hello.size(); ++i)
    ASSERT_EQ(client->ProcessInput(hello, static_cast<int32_t>(i), 1), TCorvaneTlsInputResult::irNeedMoreInput);
  EXPECT_EQ(client->ProcessInput(hello, static_cast<int32_t>(hello.size() - 1), 1), TCorvaneTlsInputResult::irProgress);
  EXPECT_EQ(client->Version(), TCorvaneTlsVersion::tvTls12);
  EXPECT_EQ(client->CipherSuite(), 0xC02F);
  EXPECT_EQ(client->Phase(), 7);
}

TEST_F(TlsEngine, RecordSizeLimits)
{
  auto client = Start("example.com");
  // 0x4800 is 16384 + 2048, the largest protected fragment of TLS 1.2. Only the header is fed, so
  // the engine has accepted the length and waits for the rest.
  EXPECT_EQ(Feed(*client, Hex("1603034800")), TCorvaneTlsInputResult::irNeedMoreInput);  // 18432 is waited for
  auto failing = Start("example.com");
  // One byte more is refused from the header alone, before any of the fragment is buffered. The 16
  // at the end of the reply is hex for alert 22, record_overflow.
  EXPECT_EQ(Feed(*failing, Hex("1603034801")), TCorvaneTlsInputResult::irFailed);
  EXPECT_EQ(failing->FailureMessage(), "TLS record is too large");
  EXPECT_EQ(ToHex(Drain(*failing)), "150303000202" "16");
}

TEST_F(TlsEngine, Alerts)
{
  {
    // Warnings are final, except the server's "unrecognized name" before its ServerHello.
    auto client = Start("example.com");
    // Level 1 is a warning, and 5a is 90, user_canceled. FailureAlert reports the number received,
    // and no alert is sent back in answer.
    EXPECT_EQ(Feed(*client, Record(21, 0x0303, Hex("015a"))), TCorvaneTlsInputResult::irFailed);
    EXPECT_EQ(client->FailureMessage(), "Peer sent TLS alert 90");
    EXPECT_EQ(client->FailureAlert(), 90);
    EXPECT_EQ(client->PendingOutputSize(), 0);
  }
  {
    auto client = Start("example.com");
    // 70 is alert 112, unrecognized_name. Some servers send it as a warning and then carry on, so
    // the handshake must stay alive.
    EXPECT_EQ(Feed(*client, Record(21, 0x0303, Hex("0170"))), TCorvaneTlsInputResult::irProgress);
    EXPECT_EQ(client->State(), TCorvaneTlsState::tsHandshaking);
    // The empty server_name extension is a valid acknowledgement, as this client did offer a name.
    // After the ServerHello the exemption ends and the same warning fails the connection.
    EXPECT_EQ(Feed(*client, Record(22, 0x0303, Handshake(2, ServerHelloBody(0x0303, tlstest::Seq(32, 0x50), {},
                                                                            0xC02F, Ext(0, {}))))),
              TCorvaneTlsInputResult::irProgress);
    EXPECT_EQ(Feed(*client, Record(21, 0x0303, Hex("0170"))), TCorvaneTlsInputResult::irFailed);
    EXPECT_EQ(client->FailureMessage(), "Peer sent TLS alert 112");
  }
  {
    auto client = Start("example.com");
    // The same alert at level 2 is fatal even before the ServerHello: the exemption depends on the
    // level as well as the number.
    EXPECT_EQ(Feed(*client, Record(21, 0x0303, Hex("0270"))), TCorvaneTlsInputResult::irFailed);
    EXPECT_EQ(client->FailureMessage(), "Peer sent TLS alert 112");
  }
  {
    auto client = Start("example.com");
    // Only levels 1 and 2 exist.
    EXPECT_EQ(Feed(*client, Record(21, 0x0303, Hex("0370"))), TCorvaneTlsInputResult::irFailed);
    EXPECT_EQ(client->FailureMessage(), "Malformed TLS alert level");
    // Failure is final. More input keeps returning irFailed, and the first message stays even
    // though this second record is a well-formed alert.
    EXPECT_EQ(Feed(*client, Record(21, 0x0303, Hex("0228"))), TCorvaneTlsInputResult::irFailed);
    EXPECT_EQ(client->FailureMessage(), "Malformed TLS alert level");
  }
}

TEST_F(TlsEngine, ChangeCipherSpecRules)
{
  {
    auto client = Start("example.com");
    // Servers may send this record for the sake of middleboxes. It changes no state when it comes
    // before the ServerHello.
    EXPECT_EQ(Feed(*client, Record(20, 0x0303, {1})), TCorvaneTlsInputResult::irProgress);
    EXPECT_EQ(client->State(), TCorvaneTlsState::tsHandshaking);
  }
  {
    auto client = Start("example.com");
    // Before a version is chosen, the record must carry 0x0303; alert 70 is protocol_version.
    EXPECT_EQ(Feed(*client, Record(20, 0x0301, {1})), TCorvaneTlsInputResult::irFailed);
    EXPECT_EQ(client->FailureMessage(), "Invalid TLS ChangeCipherSpec version");
    EXPECT_EQ(client->FailureAlert(), 70);
  }
  // Only the value 1 is legal content, yet both bodies give the same message, so the order is
  // judged before the content.
  for (const TBytes& body : {TBytes{2}, TBytes{1}}) {
    // After a TLS 1.2 ServerHello any ChangeCipherSpec before the client's flight is out of order.
    auto client = Start("example.com");
    Feed(*client, Record(22, 0x0303, Handshake(2, ServerHelloBody(0x0303, tlstest::Seq(32, 0x50), {}, 0xC02F, {}, false))));
    EXPECT_EQ(Feed(*client, Record(20, 0x0303, body)), TCorvaneTlsInputResult::irFailed);
    EXPECT_EQ(client->FailureMessage(), "Unexpected TLS ChangeCipherSpec");
    EXPECT_EQ(client->FailureAlert(), 10);
  }
  {
    auto client = Start("example.com");
    // TLS 1.1 has been agreed, so 0303 no longer fits the record. It is also too early for this
    // message, but the version is what gets reported, so that check comes first.
    Feed(*client, Record(22, 0x0302, Handshake(2, ServerHelloBody(0x0302, tlstest::Seq(32, 0x50), {}, 0xC013, {}, false))));
    EXPECT_EQ(Feed(*client, Record(20, 0x0303, {1})), TCorvaneTlsInputResult::irFailed);
    EXPECT_EQ(client->FailureMessage(), "Invalid TLS ChangeCipherSpec version");
  }
}

TEST_F(TlsEngine, HelloRequestOnAnOpenConnectionIsRefusedPolitely)
{
  // Built directly, because OpenTls12 replaces the handshake. Clearing the queue keeps entries
  // left by an earlier test out of this one.
  TTestClient client("example.com");
  gRandoms.clear();
  client.OpenTls12();
  TCorvaneTlsSuiteParams params;
  ASSERT_TRUE(GetTlsSuiteParams(0xC02F, TCorvaneTlsVersion::tvTls12, params));
  // Plays the server with the mirrored keys. Both objects live through the whole test because
  // their record counters must keep pace with those of the client.
  auto server = TTestClient::MakeProtection(params, 1);
  auto serverReads = TTestClient::MakeProtection(params, 2);
  // A server may ask more than once. The second round shows that neither the refusal nor its
  // record upsets the keys or closes the connection.
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(Feed(client, server->Protect(22, Handshake(0, {}))), TCorvaneTlsInputResult::irProgress);
    const TBytes out = Drain(client);
    ASSERT_GT(out.size(), 5u);
    TBytes plain;
    // Unprotect takes the fragment without its five-byte header, returns the content type and puts
    // the plaintext in the last argument. 21 is an alert.
    EXPECT_EQ(serverReads->Unprotect(out[0], 0x0303, TBytes(out.begin() + 5, out.end()), plain), 21);
    // Level 1 with 64, alert 100 (no_renegotiation): a warning, so the server may keep using the
    // connection.
    EXPECT_EQ(ToHex(plain), "0164");
    EXPECT_EQ(client.State(), TCorvaneTlsState::tsOpen);
  }
  EXPECT_EQ(Feed(client, server->Protect(23, TlsStringToBytes("still here"))), TCorvaneTlsInputResult::irProgress);
  EXPECT_EQ(client.ApplicationDataSize(), 10);
  // An actual ServerHello on an open connection is more than a request and ends it.
  EXPECT_EQ(Feed(client, server->Protect(22, Handshake(2, ServerHelloBody(0x0303, tlstest::Seq(32, 0x50), {}, 0xC02F, {}, false)))),
            TCorvaneTlsInputResult::irFailed);
  EXPECT_EQ(client.FailureMessage(), "TLS renegotiation is unsupported");
  // The fatal alert is protected with the keys in use.
  const TBytes out = Drain(client);
  TBytes plain;
  EXPECT_EQ(serverReads->Unprotect(out[0], 0x0303, TBytes(out.begin() + 5, out.end()), plain), 21);
  // Level 2, alert 10 (unexpected_message). It can be read only because it used the next record
  // number after the two warnings.
  EXPECT_EQ(ToHex(plain), "020a");
  // The ten bytes received earlier are gone: failing drops application data that was not yet read.
  EXPECT_EQ(client.ApplicationDataSize(), 0);
}

// Under TLS 1.0 with CBC the first byte travels in a record of its own, so that the IV of the rest
// cannot be foreseen. Five bytes give 1 and 4, while a single byte gives one record and no empty
// one. Other suites cut at the 16384-byte limit: 40000 = 16384 + 16384 + 7232.
TEST_F(TlsEngine, ApplicationDataRecordSizes)
{
  struct Case {
    TCorvaneTlsVersion version;
    uint16_t suite;
    int32_t count;
    std::vector<int32_t> plainSizes;
  } cases[] = {
      {TCorvaneTlsVersion::tvTls10, 0xC013, 5, {1, 4}},
      {TCorvaneTlsVersion::tvTls10, 0xC013, 1, {1}},
      {TCorvaneTlsVersion::tvTls12, 0xC02F, 5, {5}},
      {TCorvaneTlsVersion::tvTls12, 0xC02F, 40000, {16384, 16384, 7232}},
  };
  for (const Case& c : cases) {
    TTestClient client("example.com");
    client.OpenTls12(c.version, c.suite);
    TCorvaneTlsSuiteParams params;
    ASSERT_TRUE(GetTlsSuiteParams(c.suite, c.version, params));
    auto serverReads = TTestClient::MakeProtection(params, 2);
    const TBytes data(static_cast<size_t>(c.count), 0x61);
    EXPECT_EQ(client.WriteApplicationData(data, 0, c.count), c.count);
    const TBytes out = Drain(client);
    std::vector<int32_t> sizes;
    size_t at = 0;
    // Walks the output record by record. The version from each header is passed on as sent,
    // because the cases use both TLS 1.0 and 1.2.
    while (at + 5 <= out.size()) {
      const size_t len = static_cast<size_t>(out[at + 3] << 8 | out[at + 4]);
      TBytes plain;
      EXPECT_EQ(serverReads->Unprotect(out[at], static_cast<uint16_t>(out[at + 1] << 8 | out[at + 2]),
                                       TBytes(out.begin() + static_cast<long>(at + 5), out.begin() + static_cast<long>(at + 5 + len)),
                                       plain),
                23);
      sizes.push_back(static_cast<int32_t>(plain.size()));
      at += 5 + len;
    }
    // Shows that the output ends on a record boundary, with no stray bytes the loop would have
    // skipped.
    EXPECT_EQ(at, out.size());
    EXPECT_EQ(sizes, c.plainSizes) << c.count;
  }
}

TEST_F(TlsEngine, CloseNotifyBothWays)
{
  TTestClient client("example.com");
  client.OpenTls12();
  TCorvaneTlsSuiteParams params;
  ASSERT_TRUE(GetTlsSuiteParams(0xC02F, TCorvaneTlsVersion::tvTls12, params));
  auto server = TTestClient::MakeProtection(params, 1);
  // 0100 is a warning with alert 0, close_notify. The client answers with its own at once, so both
  // directions are closed after a single input, but the reply still has to be drained and sent.
  EXPECT_EQ(Feed(client, server->Protect(21, Hex("0100"))), TCorvaneTlsInputResult::irProgress);
  EXPECT_TRUE(client.PeerClosed());
  EXPECT_TRUE(client.CloseNotifySent());
  EXPECT_EQ(client.State(), TCorvaneTlsState::tsClosed);
  EXPECT_GT(client.PendingOutputSize(), 0);
  EXPECT_TLS_ERROR(client.WriteApplicationData(TBytes{1}, 0, 1), "TLS application-data writes are closed", 80);
}

TEST_F(TlsEngine, MisuseRaises)
{
  TTestClient fresh("example.com");
  TBytes buffer(4);
  // Misuse by the caller raises an exception, unlike bad bytes from the peer, which return
  // irFailed.
  EXPECT_TLS_ERROR(fresh.ProcessInput(buffer, 0, 4), "Start the TLS handshake before input", 80);
  EXPECT_TLS_ERROR(fresh.GetPeerCertificate(0), "TLS peer-certificate index is out of bounds", 80);
  EXPECT_TLS_ERROR(fresh.GetPeerCertificate(-1), "TLS peer-certificate index is out of bounds", 80);
  auto client = Start("example.com");
  EXPECT_TLS_ERROR(client->StartHandshake(), "TLS handshake has already been started", 80);
  // 2 + 3 = 5 goes past the four-byte buffer.
  EXPECT_TLS_ERROR(client->ProcessInput(buffer, 2, 3), "TLS input range is out of bounds", 80);
  EXPECT_TLS_ERROR(client->ProcessInput(buffer, -1, 1), "TLS input range is out of bounds", 80);
  // Both calls come while the handshake is running. A valid range reports that writing is not
  // open, but 3 + 2 > 4 reports the range, so the range is checked first.
  EXPECT_TLS_ERROR(client->WriteApplicationData(buffer, 0, 1), "TLS application-data writes are closed", 80);
  EXPECT_TLS_ERROR(client->WriteApplicationData(buffer, 3, 2), "TLS plaintext range is out of bounds", 80);
}

TEST_F(TlsEngine, ServerNamesThatCannotBeSent)
{
  const struct {
    std::string host;
    const char* message;
  } cases[] = {
      {std::string(254, 'a'), "TLS server name has an invalid length"},
      {"caf\xc3\xa9.example", "TLS server name must be an ASCII DNS name"},
  };
  for (const auto& c : cases) {
    // Start is not used here, since the exception would leave it before a client could be returned
    // for inspection.
    TTestClient client(c.host);
    EXPECT_TLS_ERROR(client.StartHandshake(), c.message, 80);
    // The raise also moves the client to the failed state, with nothing queued that might be sent
    // by mistake.
    EXPECT_EQ(client.State(), TCorvaneTlsState::tsFailed);
    EXPECT_EQ(client.FailureMessage(), c.message);
    EXPECT_EQ(client.PendingOutputSize(), 0);
  }
  // 253 letters without a dot are accepted: the length check looks at the whole name and not at
  // single labels.
  TTestClient longest(std::string(253, 'a'));
  EXPECT_NO_THROW(longest.StartHandshake());
}

TEST(TlsEngineNames, IpLiterals)
{
  // A colon is enough to count as IPv6, as a:b shows. An IPv4 literal needs four parts of one to
  // three digits up to 255, with leading zeros allowed. The empty host is no literal, so leaving
  // out its server name is decided elsewhere.
  const struct {
    const char* host;
    bool literal;
  } cases[] = {
      {"192.0.2.1", true},   {"010.000.000.001", true}, {"255.255.255.255", true}, {"::1", true},
      {"a:b", true},         {"1.2.3", false},          {"1.2.3.4.5", false},      {"256.1.1.1", false},
      {"1.2.3.4.", false},   {"1..2.3", false},         {"1234.1.1.1", false},     {"example.com", false},
      {"1.2.3.a", false},    {"", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(TCorvaneTlsClient::IsIpLiteral(c.host), c.literal) << c.host;
}

namespace {

TBytes CommittedCertificate(const char* name)
{
  // The path is built from this source file's own location, so the source tree must be present
  // where the test runs.
  const auto bytes = wltest::ReadFileBytes(std::filesystem::path(__FILE__).parent_path() / "data" / name);
  return TBytes(bytes.begin(), bytes.end());
}

// Big-endian length fields of three and two bytes, as TLS writes them. Higher bits are dropped
// without notice.
TBytes U24(size_t n) { return {static_cast<uint8_t>(n >> 16), static_cast<uint8_t>(n >> 8), static_cast<uint8_t>(n)}; }
TBytes U16(size_t n) { return {static_cast<uint8_t>(n >> 8), static_cast<uint8_t>(n)}; }

// ServerHello for the suite and a Certificate message with the given entries.
TBytes LegacyHelloAndCertificate(uint16_t suite, const std::vector<TBytes>& entries)
{
  // Each certificate gets a 24-bit length and the list another one in front. Two messages come
  // back without a record header, so the caller can append more of the flight before wrapping it.
  TBytes list;
  for (const TBytes& e : entries)
    list = Cat({list, U24(e.size()), e});
  return Cat({Handshake(2, ServerHelloBody(0x0303, tlstest::Seq(32, 0x50), {}, suite, {}, false)),
              Handshake(11, Cat({U24(list.size()), list}))});
}

// A 1024-bit odd modulus (all ones) and its neighbours.
TBytes Modulus(size_t bytes, uint8_t last) { return Cat({TBytes(bytes - 1, 0xFF), {last}}); }

// The modulus, the generator and the server's public value, each behind a 16-bit length. The
// signature is not included and must be appended.
TBytes DheParams(const TBytes& p, const TBytes& g, const TBytes& ys)
{
  return Cat({U16(p.size()), p, U16(g.size()), g, U16(ys.size()), ys});
}

}  // namespace

TEST_F(TlsEngine, ServerKeyExchangeRefusals)
{
  // The scheme 0401 with four meaningless bytes. Parameters are checked before the signature, so
  // bad ones give their own message, and acceptable ones are recognised by getting as far as alert
  // 51.
  const TBytes signature = Cat({Hex("0401"), U16(4), Hex("01020304")});
  // 128 bytes of FF: 1024 bits and odd, the smallest length the cases accept. Changing the last
  // byte to FE gives p - 1, which together with 1 has to be refused for both the generator and the
  // server's share, since their powers take at most two values.
  const TBytes p = Modulus(128, 0xFF);
  const TBytes pMinus1 = Modulus(128, 0xFE);
  const struct {
    const char* name;
    uint16_t suite;
    TBytes params;
    const char* message;
    uint8_t alert;
  } cases[] = {
      {"127-byte modulus", 0x009E, DheParams(Modulus(127, 0xFF), {2}, {5}), "Unsupported TLS DHE modulus", 47},
      {"even modulus", 0x009E, DheParams(Modulus(128, 0xFE), {2}, {5}), "Unsupported TLS DHE modulus", 47},
      {"generator 1", 0x009E, DheParams(p, {0, 1}, {5}), "Invalid TLS DHE generator", 47},
      {"generator p - 1", 0x009E, DheParams(p, pMinus1, {5}), "Invalid TLS DHE generator", 47},
      {"server share p - 1", 0x009E, DheParams(p, {2}, pMinus1), "Invalid TLS DHE server share", 47},
      {"server share 1", 0x009E, DheParams(p, {2}, {1}), "Invalid TLS DHE server share", 47},
      // Leading zeros do not count: this is a 128-byte modulus and passes to the signature.
      {"acceptable DHE parameters", 0x009E, DheParams(Cat({{0}, p}), {2}, Cat({{0, 0}, pMinus1.begin() + 1 == pMinus1.end() ? TBytes{} : TBytes(pMinus1.begin() + 1, pMinus1.end())})),
       "TLS ServerKeyExchange signature failed", 51},
      {"explicit curve", 0xC02F, Cat({Hex("01001d20"), TBytes(32, 9)}), "Unsupported TLS ECDHE curve type", 47},
      {"unsupported group", 0xC02F, Cat({Hex("03001920"), TBytes(32, 9)}), "Unsupported TLS ECDHE group", 47},
      {"short P-256 point", 0xC02F, Cat({Hex("03001740"), TBytes(64, 4)}), "Invalid P-256 server key share", 47},
      {"compressed P-384 point", 0xC02F, Cat({Hex("03001861"), {2}, TBytes(96, 4)}), "Invalid P-384 server key share", 47},
      {"31-byte X25519 key", 0xC02F, Cat({Hex("03001d1f"), TBytes(31, 9)}), "Invalid X25519 server key share", 47},
  };
  // Both suites in the table authenticate with RSA, so one RSA certificate serves all cases.
  const TBytes leaf = CommittedCertificate("ss-rsa2048.der");
  for (const auto& c : cases) {
    auto client = Start("example.com");
    // ServerHello, Certificate and ServerKeyExchange share one record, so a single Feed reaches
    // the check under test.
    const TBytes flight = Cat({LegacyHelloAndCertificate(c.suite, {leaf}), Handshake(12, Cat({c.params, signature}))});
    EXPECT_EQ(Feed(*client, Record(22, 0x0303, flight)), TCorvaneTlsInputResult::irFailed) << c.name;
    EXPECT_EQ(client->FailureMessage(), c.message) << c.name;
    EXPECT_EQ(client->FailureAlert(), c.alert) << c.name;
  }
  {
    auto client = Start("example.com");
    // The parameters are valid here: a named curve, group 001d and a 32-byte key. Only the
    // signature length is 0, which has its own message and never gets to verification.
    const TBytes flight = Cat({LegacyHelloAndCertificate(0xC02F, {leaf}),
                               Handshake(12, Cat({Hex("03001d20"), TBytes(32, 9), Hex("0401"), U16(0)}))});
    EXPECT_EQ(Feed(*client, Record(22, 0x0303, flight)), TCorvaneTlsInputResult::irFailed);
    EXPECT_EQ(client->FailureMessage(), "Empty ServerKeyExchange signature");
  }
}

TEST_F(TlsEngine, LegacyMessageOrderAndCertificateList)
{
  // Each case breaks one rule of the TLS 1.2 flight. With RSA key transport (0x009C) there is no
  // ServerKeyExchange, so the engine must already be waiting for ServerHelloDone. The 65 entries
  // hold a single byte each and are no certificates, yet the count is what gets reported.
  const TBytes leaf = CommittedCertificate("ss-rsa2048.der");
  const struct {
    const char* name;
    TBytes flight;
    const char* message;
    uint8_t alert;
  } cases[] = {
      {"key exchange message under RSA key transport",
       Cat({LegacyHelloAndCertificate(0x009C, {leaf}), Handshake(12, Hex("0000"))}), "Expected TLS ServerHelloDone", 10},
      {"no certificate", LegacyHelloAndCertificate(0xC02F, {}), "Server sent no certificate", 42},
      {"empty certificate", LegacyHelloAndCertificate(0xC02F, {leaf, {}}), "Empty server certificate", 42},
      {"65 certificates", LegacyHelloAndCertificate(0xC02F, std::vector<TBytes>(65, TBytes{0x30})), "Too many server certificates", 42},
      {"done before the certificate",
       Cat({Handshake(2, ServerHelloBody(0x0303, tlstest::Seq(32, 0x50), {}, 0xC02F, {}, false)), Handshake(14, {})}),
       "Expected TLS Certificate", 10},
      {"second certificate request",
       Cat({LegacyHelloAndCertificate(0x009C, {leaf}), Handshake(13, Hex("0101 00020401 0000")),
            Handshake(13, Hex("0101 00020401 0000"))}),
       "Duplicate TLS CertificateRequest", 10},
  };
  for (const auto& c : cases) {
    auto client = Start("example.com");
    EXPECT_EQ(Feed(*client, Record(22, 0x0303, c.flight)), TCorvaneTlsInputResult::irFailed) << c.name;
    EXPECT_EQ(client->FailureMessage(), c.message) << c.name;
    EXPECT_EQ(client->FailureAlert(), c.alert) << c.name;
  }
}

TEST_F(TlsEngine, RsaKeyTransportFlightAfterCertificateRequest)
{
  // RSA key transport: Certificate, CertificateRequest, ServerHelloDone; the client answers
  // with four records in order: its empty Certificate, ClientKeyExchange, ChangeCipherSpec and
  // the protected Finished.
  auto client = Start("example.com");
  // The request lists one certificate type (01), one signature scheme (0401) and no authorities.
  // The client has no certificate but must still answer with an empty list.
  const TBytes flight = Cat({LegacyHelloAndCertificate(0x002F, {CommittedCertificate("ss-rsa2048.der")}),
                             Handshake(13, Hex("0101 00020401 0000")), Handshake(14, {})});
  ASSERT_EQ(Feed(*client, Record(22, 0x0301, flight)), TCorvaneTlsInputResult::irProgress) << client->FailureMessage();
  const TBytes out = Drain(*client);
  // Collects type and version of each record and skips the content, as the last record is
  // protected and could not be read here.
  std::vector<std::string> headers;
  size_t at = 0;
  while (at + 5 <= out.size()) {
    headers.push_back(ToHex(TBytes(out.begin() + static_cast<long>(at), out.begin() + static_cast<long>(at + 3))));
    at += 5 + static_cast<size_t>(out[at + 3] << 8 | out[at + 4]);
  }
  EXPECT_EQ(at, out.size());
  // The legacy version of the ServerHello (0x0303) decides; every record carries it.
  EXPECT_EQ(headers, (std::vector<std::string>{"160303", "160303", "140303", "160303"}));
  // Type 11, length 3 and a list length of 0: the empty Certificate.
  EXPECT_EQ(ToHex(TBytes(out.begin() + 5, out.begin() + 12)), "0b000003000000");
  EXPECT_EQ(client->Phase(), 10);
}

namespace {

// RFC 7748 section 6.1, Bob.
const char* const kBobPrivate = "5dab087e624a8a4b79e17f8b83800ee66f3bb1292618b6fd1c2f8b27ff88e0eb";
// The public half of the server's key. It goes into the ServerHello, while the private half
// computes the shared secret.
const char* const kBobPublic = "de9edb7d7b7dc1b4d35b61c2ece435373f8343c85b78674dadfc7e146f882b4f";

// The server side of a TLS 1.3 handshake on TLS_AES_128_GCM_SHA256 over x25519, written out
// step by step from the key schedule primitives, with a P-256 leaf signed by openssl.
class TServer13 {
public:
  // Makes a P-256 key and a self-signed certificate in a temporary directory. False means that
  // openssl is missing or gave no certificate, and the other methods must then not be used.
  bool Prepare()
  {
    if (!wltest::HaveProgram("openssl"))
      return false;
    const std::string d = dir_.Path().string();
    tlstest::RunCommand("openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -days 2 -subj /CN=t -keyout " +
                        d + "/key.pem -out " + d + "/cert.pem 2>/dev/null && openssl x509 -in " + d +
                        "/cert.pem -outform DER -out " + d + "/cert.der");
    const auto der = wltest::ReadFileBytes(dir_ / "cert.der");
    leaf = TBytes(der.begin(), der.end());
    GetTlsSuiteParams(0x1301, TCorvaneTlsVersion::tvTls13, suite_);
    return !leaf.empty();
  }

  // The ServerHello record answering the ClientHello record; installs the handshake keys.
  TBytes Hello(const TBytes& clientHelloRecord)
  {
    // The transcript covers handshake messages and no record headers, hence the skip of five
    // bytes. It is not reset, so one object serves one handshake.
    transcript_.Add(TBytes(clientHelloRecord.begin() + 5, clientHelloRecord.end()));
    const TBytes hello = Handshake(2, ServerHelloBody(0x0303, tlstest::Seq(32, 0x50), kSessionId, 0x1301,
                                                      Cat({Ext(43, Hex("0304")), Ext(51, Cat({Hex("001d0020"), Hex(kBobPublic)}))})));
    transcript_.Add(hello);
    // Uses the fixed public key of the client and does not read it from the hello. This works only
    // for a client made by Start.
    const TBytes shared = CryptoX25519SharedSecret(Hex(kBobPrivate), Hex(kX25519Public));
    const TBytes zeros(32, 0);
    const TBytes empty = CryptoHash(TCorvaneCryptoHashKind::hkSHA256, {});
    // The extract step of HKDF is an HMAC with the salt as key. With no pre-shared key, both the
    // salt and the input are 32 zero bytes.
    const TBytes early = CryptoHmac(TCorvaneCryptoHashKind::hkSHA256, zeros, zeros);
    const TBytes hs = CryptoHmac(TCorvaneCryptoHashKind::hkSHA256, Derive(early, "derived", empty), shared);
    // The hash must cover exactly ClientHello and ServerHello; adding another message first would
    // give both sides different handshake keys.
    const TBytes th = TranscriptHash();
    clientHs_ = Derive(hs, "c hs traffic", th);
    serverHs_ = Derive(hs, "s hs traffic", th);
    master_ = CryptoHmac(TCorvaneCryptoHashKind::hkSHA256, Derive(hs, "derived", empty), zeros);
    // The ServerHello is returned in plaintext. What Seal produces from now on is under the
    // handshake keys.
    write_ = Protection(serverHs_);
    read_ = Protection(clientHs_);
    return Record(22, 0x0303, hello);
  }

  // This and the builders below add their message to the transcript as they return it. They must
  // be called once each, in the order the messages are sent.
  TBytes EncryptedExtensions(const TBytes& extensions) { return Add(Handshake(8, Cat({U16(extensions.size()), extensions}))); }
  // An empty context, then 8 bytes of extensions: a 4-byte header and 00020403, which lists ECDSA
  // with P-256 as the only scheme.
  TBytes CertificateRequest() { return Add(Handshake(13, Cat({{0}, U16(8), Ext(13, Hex("00020403"))}))); }
  TBytes Certificate(size_t copies = 1)
  {
    // Unlike TLS 1.2, each entry ends with its own extension length, here 0, and an empty context
    // stands before the list. More than one copy serves only the test of the count limit.
    TBytes list;
    for (size_t i = 0; i < copies; ++i)
      list = Cat({list, U24(leaf.size()), leaf, U16(0)});
    return Add(Handshake(11, Cat({{0}, U24(list.size()), list})));
  }
  TBytes CertificateVerify(uint16_t scheme = 0x0403)
  {
    // The signed content is 64 spaces, the context string, a zero byte and the transcript hash up
    // to the Certificate. It must be built before Add puts this message into the transcript.
    TBytes content = Cat({TBytes(64, 0x20), TlsStringToBytes("TLS 1.3, server CertificateVerify"), {0}, TranscriptHash()});
    // The unnamed stream is destroyed at the end of the statement, which closes the file before
    // openssl reads it.
    std::ofstream(dir_ / "content.bin", std::ios::binary).write(reinterpret_cast<const char*>(content.data()),
                                                                static_cast<std::streamsize>(content.size()));
    const std::string d = dir_.Path().string();
    tlstest::RunCommand("openssl dgst -sha256 -sign " + d + "/key.pem -out " + d + "/sig.bin " + d + "/content.bin");
    const auto sig = wltest::ReadFileBytes(dir_ / "sig.bin");
    // The scheme is only the label sent along. The signature is ECDSA with SHA-256 whatever it
    // says, so a wrong label tests whether the client holds the scheme against the key.
    return Add(Handshake(15, Cat({U16(scheme), U16(sig.size()), TBytes(sig.begin(), sig.end())})));
  }
  TBytes Finished()
  {
    // The verify data covers the transcript before this message. The application secrets cover it
    // including this message, so the hash is taken again after Add.
    const TBytes message = Add(Handshake(20, Tls13FinishedVerifyData(TCorvaneCryptoHashKind::hkSHA256, serverHs_, TranscriptHash())));
    const TBytes th = TranscriptHash();
    clientAp_ = Derive(master_, "c ap traffic", th);
    serverAp_ = Derive(master_, "s ap traffic", th);
    return message;
  }

  // One protected record with the messages under the current server keys.
  TBytes Seal(uint8_t type, const TBytes& plaintext)
  {
    TBytes out;
    // The second condition lets empty plaintext through once, giving one empty record before the
    // break. Otherwise the plaintext is cut at the record limit: 20000 bytes become 16384 and
    // 3616.
    for (size_t at = 0; at < plaintext.size() || at == 0; at += 16384) {
      const size_t n = std::min<size_t>(16384, plaintext.size() - at);
      out = Cat({out, write_->Protect(type, TBytes(plaintext.begin() + static_cast<long>(at),
                                                   plaintext.begin() + static_cast<long>(at + n)))});
      if (n == 0)
        break;
    }
    return out;
  }
  // After the server's Finished has gone out: application keys for the server's records.
  void SwitchToApplicationKeys() { write_ = Protection(serverAp_); }
  // Reads the client's records under the client handshake keys, then its application keys
  // once the handshake keys have carried the client's Finished.
  std::vector<std::pair<uint8_t, TBytes>> Open(const TBytes& records)
  {
    std::vector<std::pair<uint8_t, TBytes>> out;
    size_t at = 0;
    while (at + 5 <= records.size()) {
      const size_t len = static_cast<size_t>(records[at + 3] << 8 | records[at + 4]);
      TBytes plain;
      const uint8_t type = read_->Unprotect(records[at], 0x0303,
                                            TBytes(records.begin() + static_cast<long>(at + 5),
                                                   records.begin() + static_cast<long>(at + 5 + len)),
                                            plain);
      // The client changes keys right after its Finished (20), so the next record needs the
      // application keys. Only the first byte is looked at, so the Finished must begin its record.
      if (type == 22 && !plain.empty() && plain[0] == 20)
        read_ = Protection(clientAp_);
      out.emplace_back(type, plain);
      at += 5 + len;
    }
    return out;
  }
  // The next secret is derived from the current one alone. The new protection object also starts
  // its record count at 0, as a key change requires, so call this only after the client's
  // KeyUpdate has been opened.
  void UpdateClientKeys()
  {
    clientAp_ = TlsHkdfExpandLabel(TCorvaneCryptoHashKind::hkSHA256, clientAp_, "traffic upd", {}, 32);
    read_ = Protection(clientAp_);
  }
  // Call it after sealing the server's own KeyUpdate, which still has to go out under the old
  // keys.
  void UpdateServerKeys()
  {
    serverAp_ = TlsHkdfExpandLabel(TCorvaneCryptoHashKind::hkSHA256, serverAp_, "traffic upd", {}, 32);
    write_ = Protection(serverAp_);
  }

  // The certificate in DER form, as sent; tests compare it with what the client reports.
  TBytes leaf;

private:
  TBytes Add(const TBytes& message)
  {
    transcript_.Add(message);
    return message;
  }
  TBytes TranscriptHash() const { return transcript_.Hash(TCorvaneCryptoHashKind::hkSHA256); }
  // Takes a finished hash and not the messages, so the caller decides which point of the
  // transcript the secret is bound to.
  static TBytes Derive(const TBytes& secret, const char* label, const TBytes& hash)
  {
    return TlsDeriveSecret(TCorvaneCryptoHashKind::hkSHA256, secret, label, hash);
  }
  // AES-128-GCM needs a 16-byte key and a 12-byte IV. There is no MAC key, so the last argument is
  // empty.
  std::unique_ptr<TCorvaneTlsRecordProtection> Protection(const TBytes& secret) const
  {
    return std::make_unique<TCorvaneTlsRecordProtection>(
        TCorvaneTlsVersion::tvTls13, suite_, TlsHkdfExpandLabel(TCorvaneCryptoHashKind::hkSHA256, secret, "key", {}, 16),
        TlsHkdfExpandLabel(TCorvaneCryptoHashKind::hkSHA256, secret, "iv", {}, 12), TBytes{});
  }

  wltest::TempDir dir_;
  TCorvaneTlsSuiteParams suite_{};
  TCorvaneTlsTranscript transcript_;
  TBytes clientHs_, serverHs_, master_, clientAp_, serverAp_;
  // The direction is the server's: write_ protects what the client reads, and read_ opens what the
  // client sent.
  std::unique_ptr<TCorvaneTlsRecordProtection> write_, read_;
};

class TlsEngine13 : public TlsEngine {
protected:
  // Skipping in SetUp keeps the test body from running, so no test works with a server that has no
  // certificate.
  void SetUp() override
  {
    if (!server.Prepare())
      GTEST_SKIP() << "openssl is not installed";
  }
  // Starts the client and answers with the ServerHello and a compatibility ChangeCipherSpec.
  std::unique_ptr<TTestClient> Hello(TServer13& peer, const std::string& host = "example.com")
  {
    // Start comes first because it fills firstHello, which the server hashes and answers.
    auto client = Start(host);
    EXPECT_EQ(Feed(*client, Cat({peer.Hello(firstHello), Record(20, 0x0303, {1})})), TCorvaneTlsInputResult::irProgress);
    return client;
  }
  // Already prepared, for a test with a single handshake. A test with several needs a new server
  // each time, as transcript and keys carry on.
  TServer13 server;
};

}  // namespace

TEST_F(TlsEngine13, FullHandshakeWithCertificateRequestAndPostHandshakeMessages)
{
  auto client = Hello(server);
  // The elements of a braced list are evaluated from left to right. The builders rely on this,
  // since each one hashes its message when called.
  const TBytes flight = Cat({server.EncryptedExtensions(Ext(0, {})), server.CertificateRequest(), server.Certificate(),
                             server.CertificateVerify()});
  EXPECT_EQ(Feed(*client, server.Seal(22, flight)), TCorvaneTlsInputResult::irProgress);
  EXPECT_EQ(client->PendingOutputSize(), 0);  // nothing before the server's Finished
  // The Finished is built only now, so its verify data covers all four messages before it.
  EXPECT_EQ(Feed(*client, server.Seal(22, server.Finished())), TCorvaneTlsInputResult::irProgress) << client->FailureMessage();
  ASSERT_TRUE(client->HandshakeComplete());
  EXPECT_EQ(client->CipherSuite(), 0x1301);
  EXPECT_EQ(client->GetPeerCertificate(0), server.leaf);
  // The first record is opened with the handshake keys. Open then changes to the application keys
  // by itself when it sees the Finished.
  const auto answer = server.Open(Drain(*client));
  ASSERT_EQ(answer.size(), 2u);
  // Type 11, length 4, an empty context and an empty list. With no certificate there is no
  // CertificateVerify, so only the Finished follows.
  EXPECT_EQ(ToHex(answer[0].second), "0b00000400000000");
  EXPECT_EQ(answer[1].second[0], 20);

  server.SwitchToApplicationKeys();
  // A session ticket: lifetime 3600 seconds, age value, a one-byte nonce, a four-byte ticket and
  // no extensions. It is accepted without an answer, as the first record drained below is already
  // the KeyUpdate.
  const TBytes ticket = Handshake(4, Hex("00000e10 01020304 0100 0004aabbccdd 0000"));
  EXPECT_EQ(Feed(*client, server.Seal(22, ticket)), TCorvaneTlsInputResult::irProgress);
  // KeyUpdate asking for ours: one KeyUpdate under the old keys, then the new keys.
  EXPECT_EQ(Feed(*client, server.Seal(22, Handshake(24, {1}))), TCorvaneTlsInputResult::irProgress);
  server.UpdateServerKeys();
  const TBytes data = TlsStringToBytes("ping");
  client->WriteApplicationData(data, 0, 4);
  const TBytes out = Drain(*client);
  // The output holds two records under different keys, so it is cut at the length in the first
  // header and each part is opened separately.
  const auto update = server.Open(TBytes(out.begin(), out.begin() + 5 + (out[3] << 8 | out[4])));
  ASSERT_EQ(update.size(), 1u);
  // Type 24 with value 0: an update that asks for none in return, or the two sides would go on
  // updating forever.
  EXPECT_EQ(ToHex(update[0].second), "1800000100");
  server.UpdateClientKeys();
  const auto ping = server.Open(TBytes(out.begin() + 5 + (out[3] << 8 | out[4]), out.end()));
  ASSERT_EQ(ping.size(), 1u);
  EXPECT_EQ(ping[0].first, 23);
  EXPECT_EQ(ping[0].second, data);
  // Sealed with the updated server keys, which shows that the client moved its reading side as
  // well.
  EXPECT_EQ(Feed(*client, server.Seal(23, TlsStringToBytes("pong"))), TCorvaneTlsInputResult::irProgress);
  EXPECT_EQ(client->ApplicationDataSize(), 4);
}

TEST_F(TlsEngine13, EncryptedFlightRefusals)
{
  const struct {
    const char* name;
    const char* host;
    // Takes the server because the messages depend on its transcript and keys, which exist only
    // once the hello has been answered.
    std::function<TBytes(TServer13&)> flight;
    const char* message;
    uint8_t alert;
  } cases[] = {
      {"server name answered to an IP literal", "192.0.2.1", [](TServer13& s) { return s.EncryptedExtensions(Ext(0, {})); },
       "Invalid server-name response", 110},
      {"ALPN never asked for", "example.com", [](TServer13& s) { return s.EncryptedExtensions(Ext(16, Hex("0003026832"))); },
       "Unsolicited encrypted extension", 110},
      {"65 certificates", "example.com",
       [](TServer13& s) { return Cat({s.EncryptedExtensions({}), s.Certificate(65)}); }, "Too many server certificates", 42},
      {"PKCS#1 v1.5 scheme in CertificateVerify", "example.com",
       [](TServer13& s) { return Cat({s.EncryptedExtensions({}), s.Certificate(), s.CertificateVerify(0x0401)}); },
       "TLS CertificateVerify failed", 51},
      {"P-384 scheme for a P-256 key", "example.com",
       [](TServer13& s) { return Cat({s.EncryptedExtensions({}), s.Certificate(), s.CertificateVerify(0x0503)}); },
       "TLS CertificateVerify failed", 51},
      {"ticket in the record of the Finished", "example.com",
       [](TServer13& s) {
         // The ticket is sealed together with the Finished. Keys change at that point, so the
         // Finished must be the last message in its record.
         return Cat({s.EncryptedExtensions({}), s.Certificate(), s.CertificateVerify(), s.Finished(),
                     Handshake(4, Hex("00000e10 01020304 0100 0004aabbccdd 0000"))});
       },
       "Handshake data follows TLS Finished", 10},
      {"Finished before the certificate", "example.com",
       [](TServer13& s) { return Cat({s.EncryptedExtensions({}), s.Finished()}); }, "Expected TLS Certificate", 10},
  };
  for (const auto& c : cases) {
    // A new server for each case, with its own certificate and an empty transcript.
    TServer13 peer;
    ASSERT_TRUE(peer.Prepare());
    auto client = Hello(peer, c.host);
    // The whole flight goes out under the handshake keys, and Seal splits it where needed. With 65
    // certificates it can take more than one record.
    EXPECT_EQ(Feed(*client, peer.Seal(22, c.flight(peer))), TCorvaneTlsInputResult::irFailed) << c.name;
    EXPECT_EQ(client->FailureMessage(), c.message) << c.name;
    EXPECT_EQ(client->FailureAlert(), c.alert) << c.name;
  }
}

TEST_F(TlsEngine, HandshakeMessagesAcrossAndWithinRecords)
{
  auto client = Start("example.com");
  const TBytes leaf = CommittedCertificate("ss-rsa2048.der");
  // The ServerHello message is 42 bytes. The first record holds 2 of them, less than the four-byte
  // message header, the second 28, and the third the last 12 with the Certificate behind them.
  const TBytes messages = LegacyHelloAndCertificate(0x009C, {leaf});
  // The ServerHello split over three records, the rest of it sharing a record with the
  // Certificate.
  EXPECT_EQ(Feed(*client, Cat({Record(22, 0x0303, TBytes(messages.begin(), messages.begin() + 2)),
                               Record(22, 0x0303, TBytes(messages.begin() + 2, messages.begin() + 30)),
                               Record(22, 0x0303, TBytes(messages.begin() + 30, messages.end()))})),
            TCorvaneTlsInputResult::irProgress)
      << client->FailureMessage();
  // Phase 9 and one stored certificate show that both messages were read from the joined bytes.
  EXPECT_EQ(client->Phase(), 9);
  EXPECT_EQ(client->GetPeerCertificateCount(), 1);
}

TEST_F(TlsEngine, ApplicationDataAfterOurCloseNotify)
{
  TTestClient client("example.com");
  client.OpenTls12();
  // Only our side has closed, so the state is tsClosing until the peer closes too. Application
  // data arriving in between is refused with alert 10, and the message is worded as for data
  // before the handshake.
  client.SendCloseNotify();
  EXPECT_EQ(client.State(), TCorvaneTlsState::tsClosing);
  TCorvaneTlsSuiteParams params;
  ASSERT_TRUE(GetTlsSuiteParams(0xC02F, TCorvaneTlsVersion::tvTls12, params));
  auto server = TTestClient::MakeProtection(params, 1);
  EXPECT_EQ(Feed(client, server->Protect(23, TlsStringToBytes("late"))), TCorvaneTlsInputResult::irFailed);
  EXPECT_EQ(client.FailureMessage(), "Application data before TLS handshake");
  EXPECT_EQ(client.FailureAlert(), 10);
}
