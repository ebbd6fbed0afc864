// The TLS building blocks against openssl s_server on loopback: a bare handshake driven by the
// test itself derives every secret with the key schedule, reads the server's encrypted flight
// with the record protection, checks the server's signature and Finished, and exchanges
// application data with a server that answers each line reversed.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <deque>
#include <string>

#include "Corvane.Tls.Keys.h"
#include "Corvane.Tls.Messages.h"
#include "Corvane.Tls.RecordLayer.h"
#include "TestSupport.h"
#include "TlsTestUtil.h"

namespace {

using tlstest::Hex;
using tlstest::RunCommand;
using tlstest::Seq;
using H = TCorvaneCryptoHashKind;
using V = TCorvaneTlsVersion;

// Record content types, as found in the first header byte. Unprotect returns the same values for
// the content it recovers.
constexpr uint8_t kChangeCipherSpec = 20, kAlert = 21, kHandshake = 22, kApplicationData = 23;

// A blocking loopback connection that reads whole records.
class TConnection {
public:
  // A failed connect is only noted in Connected, so a test must assert on that before it sends or
  // reads.
  explicit TConnection(int port)
  {
    Fd_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    Connected = connect(Fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  }
  // The object owns the descriptor, so the connection lasts as long as the local variable in the
  // test.
  ~TConnection() { close(Fd_); }

  // MSG_NOSIGNAL turns a write to a closed connection into a failed assertion instead of a SIGPIPE
  // that would end the whole test program. The assertion leaves only Send; the calling test goes
  // on.
  void Send(const TBytes& bytes) { ASSERT_EQ(send(Fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL), static_cast<ssize_t>(bytes.size())); }

  // False on end of stream or after ten seconds without data.
  bool ReadRecord(uint8_t& type, uint16_t& version, TBytes& fragment)
  {
    // Five header bytes: type, two of version, two of length. Length bytes 01 02 mean a fragment
    // of 258 bytes.
    TBytes header;
    if (!ReadExactly(5, header))
      return false;
    type = header[0];
    version = static_cast<uint16_t>((header[1] << 8) | header[2]);
    return ReadExactly((static_cast<size_t>(header[3]) << 8) | header[4], fragment);
  }

  bool Connected = false;

private:
  bool ReadExactly(size_t n, TBytes& out)
  {
    out.clear();
    while (out.size() < n) {
      pollfd p{Fd_, POLLIN, 0};
      // The ten seconds start anew for every chunk, so a slow but steady server does not time out.
      if (poll(&p, 1, 10000) <= 0)
        return false;
      uint8_t buffer[4096];
      // Never asks for more than is missing. Nothing here buffers a surplus, so bytes taken from
      // the next record would be lost.
      const ssize_t got = recv(Fd_, buffer, std::min(sizeof buffer, n - out.size()), 0);
      if (got <= 0)
        return false;
      out.insert(out.end(), buffer, buffer + got);
    }
    return true;
  }
  int Fd_ = -1;
};

// Handshake messages cut out of a stream of handshake record fragments.
class TMessages {
public:
  // A fragment may hold several messages or only part of one, so the bytes queue up until Next can
  // cut at a message boundary.
  void Feed(const TBytes& fragment) { Bytes_.insert(Bytes_.end(), fragment.begin(), fragment.end()); }
  // Returns one whole message with its four-byte header, which the transcript needs too. While a
  // message is incomplete it returns false and leaves the queue untouched, so the caller can feed
  // another fragment and try again.
  bool Next(TBytes& message)
  {
    if (Bytes_.size() < 4)
      return false;
    // The three length bytes after the type exclude the header: 00 01 02 means 258, so 262 bytes
    // must be queued.
    const size_t length = (static_cast<size_t>(Bytes_[1]) << 16) | (static_cast<size_t>(Bytes_[2]) << 8) | Bytes_[3];
    if (Bytes_.size() < 4 + length)
      return false;
    message.assign(Bytes_.begin(), Bytes_.begin() + static_cast<std::ptrdiff_t>(4 + length));
    Bytes_.erase(Bytes_.begin(), Bytes_.begin() + static_cast<std::ptrdiff_t>(4 + length));
    return true;
  }
  // Lets a test prove that no partial message is left once the last expected one has been read.
  bool Empty() const { return Bytes_.empty(); }

private:
  std::deque<uint8_t> Bytes_;
};

// Encodes type, two-byte length, then data. Extension(23, {}) yields 00 17 00 00.
TBytes Extension(uint16_t type, const TBytes& data)
{
  TCorvaneTlsWriter w;
  w.WriteUInt16(type);
  w.WriteVector16(data);
  TBytes out;
  w.ToBytes(out);
  return out;
}

// Builds a complete handshake message of type 1. The caller passes the extensions already encoded
// and joined; this function adds only their total length.
TBytes ClientHello(uint16_t version, const TBytes& random, const TBytes& sessionId, const std::vector<uint16_t>& suites,
                   const TBytes& extensions)
{
  TCorvaneTlsWriter w;
  w.WriteUInt16(version);
  w.WriteBytes(random);
  w.WriteVector8(sessionId);
  // The length counts bytes, not suites: one suite gives 00 02.
  w.WriteUInt16(static_cast<uint32_t>(2 * suites.size()));
  for (uint16_t s : suites)
    w.WriteUInt16(s);
  // The only compression method offered is 0, meaning no compression.
  w.WriteVector8({0});
  w.WriteVector16(extensions);
  TBytes body, message;
  w.ToBytes(body);
  TlsBuildHandshakeMessage(message, 1, body);
  return message;
}

// The server certificates are the leaf first; only the leaf's key matters here.
TBytes LeafOf(TCorvaneTlsReader& list, bool tls13)
{
  TBytes leaf, skipped;
  list.ReadVector24(leaf);
  // In TLS 1.3 each certificate is followed by its own extension block, which older versions lack.
  // Skipping it keeps the reader aligned with the next entry.
  if (tls13)
    list.ReadVector16(skipped);
  // Walking to the end makes the reader check every remaining length, although the certificates
  // themselves are dropped.
  while (list.Remaining() > 0) {
    list.ReadVector24(skipped);
    if (tls13)
      list.ReadVector16(skipped);
  }
  return leaf;
}

// Shares one directory of throwaway certificates among the tests of a suite, while each test
// starts its own server process.
class TlsPeer : public ::testing::Test {
protected:
  static void SetUpTestSuite()
  {
    if (!wltest::HaveProgram("openssl"))
      return;
    Dir = new wltest::TempDir();
    RunCommand("cd " + Dir->Path().string() +
               " && openssl req -x509 -newkey rsa:2048 -nodes -keyout rsa.key -out rsa.crt -subj /CN=localhost -days 2"
               " 2>/dev/null && openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -keyout ec.key"
               " -out ec.crt -subj /CN=localhost -days 2 2>/dev/null");
  }
  static void TearDownTestSuite()
  {
    delete Dir;
    // Both parameterized suites use this pointer, so it goes back to null for the next
    // SetUpTestSuite.
    Dir = nullptr;
  }
  void SetUp() override
  {
    // Skipping in SetUp also keeps the test body from running, so the bodies can rely on Dir.
    if (Dir == nullptr)
      GTEST_SKIP() << "openssl absent";
  }

  // Starts s_server with the certificate and the options; returns its port (0 on failure).
  int StartServer(const std::string& cert, const std::vector<std::string>& options)
  {
    return Server.StartOnFreePort(
        [&](int port) {
          // cert is the stem of the file pair, "rsa" or "ec". The -rev option makes the server
          // send each line back reversed, which the final checks of both tests depend on.
          std::vector<std::string> argv{"openssl", "s_server", "-accept", std::to_string(port), "-cert",
                                        (Dir->Path() / (cert + ".crt")).string(), "-key",
                                        (Dir->Path() / (cert + ".key")).string(), "-rev", "-quiet"};
          argv.insert(argv.end(), options.begin(), options.end());
          return argv;
        },
        Dir->Path() / "server.log");
  }

  // Null also records that openssl was not found.
  static wltest::TempDir* Dir;
  wltest::PeerProcess Server;
};

wltest::TempDir* TlsPeer::Dir = nullptr;

// ---- TLS 1.3 ----

struct T13Case {
  // The client offers this suite alone and the server is limited to opensslSuite, so both fields
  // must name the same one or the handshake fails.
  uint16_t suite;
  const char* opensslSuite;
  const char* cert;
  uint16_t scheme;  // the CertificateVerify scheme to expect
  bool retry;       // the server insists on P-256 and sends a HelloRetryRequest
  // Becomes the suffix of the test name, so it must be unique and use only letters, digits and
  // underscores.
  const char* name;
};

class TlsPeer13 : public TlsPeer, public ::testing::WithParamInterface<T13Case> {};

TEST_P(TlsPeer13, FullHandshakeAndApplicationData)
{
  const T13Case c = GetParam();
  std::vector<std::string> options{"-tls1_3", "-ciphersuites", c.opensslSuite, "-num_tickets", "1"};
  // The client lists P-256 as supported but sends only an x25519 share at first. A server limited
  // to P-256 therefore has to ask for another share.
  if (c.retry)
    options.insert(options.end(), {"-groups", "P-256"});
  const int port = StartServer(c.cert, options);
  ASSERT_NE(port, 0);
  TCorvaneTlsSuiteParams params;
  ASSERT_TRUE(GetTlsSuiteParams(c.suite, V::tvTls13, params));
  const H h = params.Hash;
  const int32_t hashLength = TlsHashLength(h);

  // The first ClientHello offers an x25519 share; a server that wants P-256 asks again.
  const TBytes random = CryptoRandomBytes(32), sessionId = CryptoRandomBytes(32);
  // The same 32 bytes serve as the X25519 key and, after a retry, as the P-256 private key.
  TBytes privateKey = CryptoRandomBytes(32);
  // 0x001d is x25519 and 0x0017 is P-256. The hello builder, the share check and the shared secret
  // all follow this variable.
  uint16_t group = 0x001d;
  // Captures by reference, so changing group before the next call switches the share. The random
  // and session id stay the same, as TLS 1.3 demands of a second ClientHello.
  auto buildHello = [&](const TBytes& cookie) {
    const TBytes publicKey = group == 0x001d ? CryptoX25519PublicKey(privateKey)
                                             : CryptoEcPublicKey(TCorvaneCryptoEcCurve::ecP256, privateKey);
    TCorvaneTlsWriter share;
    share.WriteUInt16(group);
    share.WriteVector16(publicKey);
    TBytes shareBytes, shares;
    share.ToBytes(shareBytes);
    TCorvaneTlsWriter list;
    // The list of shares has a length of its own around the entry. An x25519 entry takes 2 + 2 +
    // 32 = 36 bytes, so the list starts with 00 24.
    list.WriteVector16(shareBytes);
    list.ToBytes(shares);
    // Extension 43 offers TLS 1.3 alone, 10 lists the groups, 51 carries the share and 13 the
    // signature schemes. The scheme list holds six entries of two bytes, hence its length 000c.
    TBytes extensions = TlsConcatBytes(
        TlsConcatBytes(Extension(43, Hex("02 0304")), Extension(10, Hex("0004 001d 0017"))),
        TlsConcatBytes(Extension(51, shares), Extension(13, Hex("000c 0804 0805 0806 0403 0503 0603"))));
    if (!cookie.empty())
      extensions = TlsConcatBytes(extensions, Extension(44, cookie));
    return ClientHello(0x0303, random, sessionId, {c.suite}, extensions);
  };
  // A HelloRetryRequest has the same message type as a ServerHello. Only this fixed random value
  // tells them apart.
  const TBytes retryRandom = Hex("cf21ad74e59a6111be1d8c021e65b891c2a211167abb8c5e079e09e2c8a8339c");

  TConnection connection(port);
  ASSERT_TRUE(connection.Connected);
  TBytes clientHello = buildHello({});
  TBytes record;
  TlsBuildPlaintextRecord(record, kHandshake, clientHello, 0x0301);
  connection.Send(record);

  // Holds handshake messages without record headers. Every hash below depends on which messages
  // have been added by then, so the order of Add and Hash calls matters.
  TCorvaneTlsTranscript transcript;
  transcript.Add(clientHello);
  uint8_t type;
  uint16_t version;
  TBytes fragment;
  TBytes serverShare;
  bool retried = false;
  // Runs once for a direct ServerHello and twice when the server first asks for a retry.
  for (;;) {
    do
      ASSERT_TRUE(connection.ReadRecord(type, version, fragment));
    while (type == kChangeCipherSpec);
    ASSERT_EQ(type, kHandshake);
    // The queue is new for each pass, so the hello is expected to fit in a single record.
    TMessages plain;
    plain.Feed(fragment);
    TBytes serverHello;
    ASSERT_TRUE(plain.Next(serverHello));
    ASSERT_EQ(serverHello[0], 2);

    // ServerHello: version, random, session id, suite, compression, then the key share.
    TCorvaneTlsReader sh(serverHello, 4, static_cast<int32_t>(serverHello.size()) - 4);
    TBytes serverRandom, skip, cookie;
    EXPECT_EQ(sh.ReadUInt16(), 0x0303);
    sh.ReadBytes(serverRandom, 32);
    sh.ReadVector8(skip);
    EXPECT_EQ(sh.ReadUInt16(), c.suite);
    EXPECT_EQ(sh.ReadUInt8(), 0);
    TBytes shExtensions;
    sh.ReadVector16(shExtensions);
    sh.ExpectEnd();
    const bool retry = serverRandom == retryRandom;
    // Stays 0 if the server sends no key share, which then fails the group comparisons below.
    uint16_t selected = 0;
    TCorvaneTlsReader ext(shExtensions);
    while (ext.Remaining() > 0) {
      const uint16_t extType = ext.ReadUInt16();
      TBytes data;
      ext.ReadVector16(data);
      if (extType == 51) {
        TCorvaneTlsReader ks(data);
        selected = ks.ReadUInt16();
        // A retry request names only the group, while a ServerHello adds the server's public key.
        // Reading a key in both cases would run past the end of the retry's data.
        if (!retry)
          ks.ReadVector16(serverShare);
        ks.ExpectEnd();
      } else if (extType == 44) {
        TCorvaneTlsReader ck(data);
        ck.ReadVector16(cookie);
        ck.ExpectEnd();
      }
    }
    // A real ServerHello has to answer with the group of the share we last sent.
    if (!retry) {
      EXPECT_EQ(selected, group);
      transcript.Add(serverHello);
      break;
    }
    // HelloRetryRequest: the first ClientHello shrinks to its hash, and the second one carries
    // the share the server asked for.
    ASSERT_FALSE(retried) << "a second HelloRetryRequest";
    ASSERT_EQ(selected, 0x0017);
    retried = true;
    // Has to come before the retry request is added: the hash stands in for the first ClientHello
    // alone, followed by the retry request and the second ClientHello in full.
    transcript.ReplaceWithMessageHash(params.Hash);
    transcript.Add(serverHello);
    // Set before buildHello runs, because the lambda reads group to choose the kind of public key.
    group = selected;
    clientHello = buildHello(cookie);
    transcript.Add(clientHello);
    TlsBuildPlaintextRecord(record, kHandshake, clientHello, 0x0303);
    // An unencrypted ChangeCipherSpec record, sent for middlebox compatibility. It is no handshake
    // message and stays out of the transcript.
    connection.Send(Hex("140303000101"));
    connection.Send(record);
  }
  EXPECT_EQ(retried, c.retry);
  // An x25519 key has 32 bytes; an uncompressed P-256 point has 1 + 32 + 32 = 65.
  ASSERT_EQ(serverShare.size(), group == 0x001d ? 32u : 65u);

  const TBytes zeros(static_cast<size_t>(hashLength), 0);
  const TBytes emptyHash = CryptoHash(h, {});
  // HKDF-Extract is an HMAC with the salt as its key, so CryptoHmac performs each extract step of
  // the key schedule. This first one has no pre-shared key to mix in.
  const TBytes early = CryptoHmac(h, {}, zeros);
  const TBytes shared = group == 0x001d
                            ? CryptoX25519SharedSecret(privateKey, serverShare)
                            : CryptoEcdhSharedSecret(TCorvaneCryptoEcCurve::ecP256, privateKey, serverShare);
  // The "derived" secret is the salt of the next extract, and the ECDH result is its input.
  const TBytes handshakeSecret = CryptoHmac(h, TlsDeriveSecret(h, early, "derived", emptyHash), shared);
  // Must be taken now, while the transcript ends with the ServerHello; both handshake traffic
  // secrets are bound to that point.
  const TBytes helloHash = transcript.Hash(h);
  const TBytes clientHs = TlsDeriveSecret(h, handshakeSecret, "c hs traffic", helloHash);
  const TBytes serverHs = TlsDeriveSecret(h, handshakeSecret, "s hs traffic", helloHash);
  // Each traffic secret gets an object of its own, with a key and IV expanded from it, so record
  // numbering starts again at every key change. The MAC key is empty because TLS 1.3 ciphers
  // authenticate by themselves.
  auto protection = [&](const TBytes& secret) {
    return std::make_unique<TCorvaneTlsRecordProtection>(V::tvTls13, params,
                                                         TlsHkdfExpandLabel(h, secret, "key", {}, params.KeyLength),
                                                         TlsHkdfExpandLabel(h, secret, "iv", {}, 12), TBytes());
  };
  auto serverRead = protection(serverHs);

  // The encrypted flight: EncryptedExtensions, Certificate, CertificateVerify, Finished.
  TMessages flight;
  std::unique_ptr<TCorvaneTlsPeerKey> peerKey;
  bool finished = false;
  while (!finished) {
    ASSERT_TRUE(connection.ReadRecord(type, version, fragment));
    // The server's ChangeCipherSpec is not encrypted and must not reach Unprotect.
    if (type == kChangeCipherSpec)
      continue;
    TBytes plaintext;
    // Unprotect returns the content type hidden inside the encrypted record; the outer type of
    // such records is application data.
    ASSERT_EQ(serverRead->Unprotect(type, version, fragment, plaintext), kHandshake);
    flight.Feed(plaintext);
    TBytes message;
    while (flight.Next(message)) {
      switch (message[0]) {
      // A TLS 1.3 Certificate starts with a request context, ahead of the list.
      case 11: {
        TCorvaneTlsReader r(message, 4, static_cast<int32_t>(message.size()) - 4);
        TBytes context, list;
        r.ReadVector8(context);
        r.ReadVector24(list);
        r.ExpectEnd();
        TCorvaneTlsReader entries(list);
        peerKey = TCorvaneTlsPeerKey::FromCertificate(LeafOf(entries, true));
        break;
      }
      // The signature covers 64 spaces, the label, a zero byte and the transcript hash up to and
      // including Certificate. The Certificate must have come first, as it supplies the key.
      case 15: {
        ASSERT_TRUE(peerKey);
        TCorvaneTlsReader r(message, 4, static_cast<int32_t>(message.size()) - 4);
        const uint16_t scheme = r.ReadUInt16();
        TBytes signature;
        r.ReadVector16(signature);
        r.ExpectEnd();
        EXPECT_EQ(scheme, c.scheme);
        TBytes content(64, 0x20);
        const TBytes label = TlsStringToBytes("TLS 1.3, server CertificateVerify");
        content.insert(content.end(), label.begin(), label.end());
        content.push_back(0);
        const TBytes hash = transcript.Hash(h);
        content.insert(content.end(), hash.begin(), hash.end());
        EXPECT_TRUE(peerKey->VerifySignature(scheme, content, signature, true));
        // Flipping one bit of the transcript hash has to break the signature, which proves that
        // the check depends on the hash.
        content.back() ^= 1;
        EXPECT_FALSE(peerKey->VerifySignature(scheme, content, signature, true));
        break;
      }
      // The server's Finished covers everything up to CertificateVerify and is keyed from its
      // handshake traffic secret.
      case 20: {
        const TBytes expected = Tls13FinishedVerifyData(h, serverHs, transcript.Hash(h));
        EXPECT_EQ(TBytes(message.begin() + 4, message.end()), expected);
        finished = true;
        break;
      }
      }
      // Added only after the switch, since CertificateVerify and Finished each cover the messages
      // before them and not themselves. Messages without a case, such as EncryptedExtensions, are
      // still hashed.
      transcript.Add(message);
    }
  }
  // No handshake bytes may follow Finished under these keys.
  EXPECT_TRUE(flight.Empty());
  EXPECT_EQ(serverRead->Sequence(), 4u) << "one record per message from this server";

  // Ends with the server's Finished and leaves out ours. The client's Finished and both
  // application secrets use this same value.
  const TBytes finishedHash = transcript.Hash(h);
  const TBytes master = CryptoHmac(h, TlsDeriveSecret(h, handshakeSecret, "derived", emptyHash), zeros);
  const TBytes clientAp = TlsDeriveSecret(h, master, "c ap traffic", finishedHash);
  const TBytes serverAp = TlsDeriveSecret(h, master, "s ap traffic", finishedHash);

  // Our Finished under the client handshake keys; the server drops the connection if it is wrong.
  TBytes clientFinished;
  TlsBuildHandshakeMessage(clientFinished, 20, Tls13FinishedVerifyData(h, clientHs, finishedHash));
  auto clientWrite = protection(clientHs);
  connection.Send(Hex("140303000101"));
  connection.Send(clientWrite->Protect(kHandshake, clientFinished));
  // Application data may follow our Finished at once, but under new keys, so it needs a fresh
  // protection object.
  auto appWrite = protection(clientAp);
  connection.Send(appWrite->Protect(kApplicationData, TlsStringToBytes("hello tls\n")));

  auto appRead = protection(serverAp);
  std::string reply;
  // A session ticket can arrive before the reply, and the reply may span several records, so this
  // reads on until the newline.
  while (reply.find('\n') == std::string::npos) {
    ASSERT_TRUE(connection.ReadRecord(type, version, fragment)) << "no reply";
    TBytes plaintext;
    const uint8_t inner = appRead->Unprotect(type, version, fragment, plaintext);
    ASSERT_NE(inner, kAlert);
    if (inner == kHandshake)
      EXPECT_EQ(plaintext[0], 4);  // NewSessionTicket
    else if (inner == kApplicationData)
      reply.append(plaintext.begin(), plaintext.end());
  }
  EXPECT_EQ(reply, "slt olleh\n");
}

// Covers the three suites, both certificate types and both hash lengths. The retry cases use
// SHA-256 and SHA-384 because the replaced first ClientHello is hashed with the suite's own hash.
INSTANTIATE_TEST_SUITE_P(Suites, TlsPeer13,
                         ::testing::Values(T13Case{0x1301, "TLS_AES_128_GCM_SHA256", "rsa", 0x0804, false, "Aes128Gcm"},
                                           T13Case{0x1302, "TLS_AES_256_GCM_SHA384", "rsa", 0x0804, false, "Aes256Gcm"},
                                           T13Case{0x1303, "TLS_CHACHA20_POLY1305_SHA256", "ec", 0x0403, false, "ChaCha20"},
                                           T13Case{0x1301, "TLS_AES_128_GCM_SHA256", "ec", 0x0403, true, "RetryAes128Gcm"},
                                           T13Case{0x1302, "TLS_AES_256_GCM_SHA384", "rsa", 0x0804, true, "RetryAes256Gcm"}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- TLS 1.0 to 1.2 ----

struct T12Case {
  const char* name;
  // Must be the same suite as opensslCipher, as the client offers nothing else and the server is
  // restricted to that one.
  uint16_t suite;
  V version;
  const char* opensslCipher;
  const char* versionOption;
  // Decides both whether the client offers the extension and how the test derives the master
  // secret, so the two cannot drift apart.
  bool extendedMasterSecret;
};

class TlsPeer12 : public TlsPeer, public ::testing::WithParamInterface<T12Case> {};

TEST_P(TlsPeer12, FullHandshakeAndApplicationData)
{
  const T12Case c = GetParam();
  // Some openssl builds leave out old suites such as 3DES altogether.
  if (RunCommand(std::string("openssl ciphers '") + c.opensslCipher + ":@SECLEVEL=0' >/dev/null 2>&1 && echo yes") != "yes\n")
    GTEST_SKIP() << c.opensslCipher << " is not in this openssl";
  // Security level 0 lets openssl accept the old protocol versions and SHA-1, which higher levels
  // can refuse.
  std::vector<std::string> options{c.versionOption, "-cipher", std::string(c.opensslCipher) + ":@SECLEVEL=0"};
  // Every suite in the table authenticates with RSA, so the RSA certificate fits all cases.
  const int port = StartServer("rsa", options);
  ASSERT_NE(port, 0);
  TCorvaneTlsSuiteParams params;
  ASSERT_TRUE(GetTlsSuiteParams(c.suite, c.version, params));
  const bool tls12 = c.version == V::tvTls12;
  const uint16_t wire = TlsVersionCode(c.version);
  const bool ecdhe = params.KeyExchange == TCorvaneTlsKeyExchange::tkxEcdhe;
  // TLS 1.2 runs the PRF on the suite's hash. Earlier versions have one fixed PRF made of MD5 and
  // SHA-1, so no hash is passed.
  auto prf = [&](const TBytes& secret, const char* label, const TBytes& seed, int32_t length) {
    return tls12 ? TlsPHash(params.Hash, secret, label, seed, length) : TlsPrf10(secret, label, seed, length);
  };

  const TBytes clientRandom = CryptoRandomBytes(32);
  // Without the extended_master_secret extension the server falls back to the classic master secret.
  TBytes extensions = Extension(0xff01, Hex("00"));
  if (c.extendedMasterSecret)
    extensions = TlsConcatBytes(extensions, Extension(23, {}));
  // x25519 is the only group offered, so the ServerKeyExchange check below can insist on it.
  extensions = TlsConcatBytes(extensions, TlsConcatBytes(Extension(10, Hex("0002 001d")), Extension(11, Hex("01 00"))));
  // The signature_algorithms extension exists only from TLS 1.2 on; older versions fix the
  // signature hash.
  if (tls12)
    extensions = TlsConcatBytes(extensions, Extension(13, Hex("0006 0804 0401 0201")));
  const TBytes clientHello = ClientHello(wire, clientRandom, {}, {c.suite}, extensions);

  TConnection connection(port);
  ASSERT_TRUE(connection.Connected);
  TBytes record;
  TlsBuildPlaintextRecord(record, kHandshake, clientHello, 0x0301);
  connection.Send(record);
  TCorvaneTlsTranscript transcript;
  transcript.Add(clientHello);

  // Lives across records, unlike the queue for the TLS 1.3 hello, because the server may split or
  // join its messages freely.
  TMessages messages;
  TBytes serverRandom, serverPublic;
  bool emsEchoed = false;
  std::unique_ptr<TCorvaneTlsPeerKey> peerKey;
  uint8_t type;
  uint16_t version;
  TBytes fragment, message;
  bool done = false;
  while (!done) {
    ASSERT_TRUE(connection.ReadRecord(type, version, fragment));
    ASSERT_EQ(type, kHandshake);
    messages.Feed(fragment);
    while (messages.Next(message)) {
      // Starts behind the four-byte header. Positions still count from the start of the message,
      // which the signature check relies on.
      TCorvaneTlsReader r(message, 4, static_cast<int32_t>(message.size()) - 4);
      switch (message[0]) {
      case 2: {
        EXPECT_EQ(r.ReadUInt16(), wire);
        r.ReadBytes(serverRandom, 32);
        TBytes skip;
        r.ReadVector8(skip);
        EXPECT_EQ(r.ReadUInt16(), c.suite);
        EXPECT_EQ(r.ReadUInt8(), 0);
        TBytes ext;
        r.ReadVector16(ext);
        TCorvaneTlsReader e(ext);
        while (e.Remaining() > 0) {
          const uint16_t extType = e.ReadUInt16();
          e.ReadVector16(skip);
          // Extension 23 in the answer shows that the server agreed to the extended master secret.
          emsEchoed |= extType == 23;
        }
        break;
      }
      case 11: {
        TBytes list;
        r.ReadVector24(list);
        TCorvaneTlsReader entries(list);
        peerKey = TCorvaneTlsPeerKey::FromCertificate(LeafOf(entries, false));
        break;
      }
      case 12: {
        // ECDHE parameters signed with the randoms in front.
        ASSERT_TRUE(peerKey);
        // Curve type 3 means a named curve, and 0x001d is x25519.
        EXPECT_EQ(r.ReadUInt8(), 3);
        EXPECT_EQ(r.ReadUInt16(), 0x001d);
        r.ReadVector8(serverPublic);
        // The signed parameters end where the reader stands: 4 + 1 + 2 + 1 + 32 = 40, so bytes 4
        // to 39 are covered. This has to be cut out before the signature is read.
        const TBytes paramsBytes(message.begin() + 4, message.begin() + r.Position());
        const TBytes signed_ = TlsConcatBytes(TlsConcatBytes(clientRandom, serverRandom), paramsBytes);
        TBytes signature;
        // TLS 1.2 names the signature scheme in the message. Earlier versions sign the joined MD5
        // and SHA-1 hashes and send no scheme.
        if (tls12) {
          const uint16_t scheme = r.ReadUInt16();
          r.ReadVector16(signature);
          EXPECT_TRUE(peerKey->VerifySignature(scheme, signed_, signature, false)) << scheme;
        } else {
          r.ReadVector16(signature);
          EXPECT_TRUE(peerKey->VerifyMd5Sha1Signature(signed_, signature));
          // One changed bit in the client random must make the signature fail.
          TBytes other = signed_;
          other[0] ^= 1;
          EXPECT_FALSE(peerKey->VerifyMd5Sha1Signature(other, signature));
        }
        break;
      }
      // ServerHelloDone carries no data and only ends the server's flight.
      case 14:
        done = true;
        break;
      }
      transcript.Add(message);
    }
  }
  EXPECT_EQ(emsEchoed, c.extendedMasterSecret);
  // RSA key exchange encrypts to this key, so the Certificate must have been seen.
  ASSERT_TRUE(peerKey);

  // ClientKeyExchange.
  TBytes premaster, keyExchange;
  TCorvaneTlsWriter cke;
  // ECDHE sends a public key with a one-byte length, RSA an encrypted premaster with a two-byte
  // length.
  if (ecdhe) {
    ASSERT_EQ(serverPublic.size(), 32u);
    const TBytes privateKey = CryptoRandomBytes(32);
    premaster = CryptoX25519SharedSecret(privateKey, serverPublic);
    cke.WriteVector8(CryptoX25519PublicKey(privateKey));
  } else {
    // The RSA premaster is 48 bytes: the version from the ClientHello, then 46 random ones. The
    // server can compare the version to detect a downgrade.
    premaster = TlsConcatBytes({static_cast<uint8_t>(wire >> 8), static_cast<uint8_t>(wire)}, CryptoRandomBytes(46));
    cke.WriteVector16(peerKey->EncryptPremaster(premaster));
  }
  TBytes body;
  cke.ToBytes(body);
  TlsBuildHandshakeMessage(keyExchange, 16, body);
  // Must precede the master secret, because the extended form hashes the handshake through
  // ClientKeyExchange.
  transcript.Add(keyExchange);
  // Hashes the transcript as it stands at each call, so the result changes between the master
  // secret and the server's Finished.
  auto sessionHash = [&] { return tls12 ? transcript.Hash(params.Hash) : transcript.HashMd5Sha1(); };

  // The classic form seeds with the client random first, while the key expansion below puts the
  // server random first. Swapping either order gives keys that the server does not share.
  const TBytes master = c.extendedMasterSecret
                            ? prf(premaster, "extended master secret", sessionHash(), 48)
                            : prf(premaster, "master secret", TlsConcatBytes(clientRandom, serverRandom), 48);
  const int32_t mac = params.MacKeyLength, key = params.KeyLength, iv = params.FixedIvLength;
  const TBytes block = prf(master, "key expansion", TlsConcatBytes(serverRandom, clientRandom), 2 * (mac + key + iv));
  int32_t at = 0;
  // Cuts the next n bytes off the key block and moves on, so the order of the calls decides which
  // key gets which bytes.
  auto take = [&](int32_t n) {
    const TBytes part = TlsCopyBytes(block, at, n);
    at += n;
    return part;
  };
  // The standard fixes this order: MAC keys, cipher keys, then IVs, client before server each
  // time. For AES128-SHA in TLS 1.0 that is 2 * (20 + 16 + 16) = 104 bytes.
  const TBytes clientMac = take(mac), serverMac = take(mac), clientKey = take(key), serverKey = take(key),
               clientIv = take(iv), serverIv = take(iv);
  // One object per direction serves both Finished and application data, since the keys do not
  // change again and the record count must run on.
  TCorvaneTlsRecordProtection clientWrite(c.version, params, clientKey, clientIv, clientMac);
  TCorvaneTlsRecordProtection serverRead(c.version, params, serverKey, serverIv, serverMac);

  TBytes clientFinished;
  TlsBuildHandshakeMessage(clientFinished, 20, prf(master, "client finished", sessionHash(), 12));
  TlsBuildPlaintextRecord(record, kHandshake, keyExchange, wire);
  connection.Send(record);
  // From here on the server expects our records encrypted. ChangeCipherSpec is not a handshake
  // message, so the transcript leaves it out.
  TlsBuildPlaintextRecord(record, kChangeCipherSpec, {1}, wire);
  connection.Send(record);
  connection.Send(clientWrite.Protect(kHandshake, clientFinished));
  // The server's Finished also covers ours, so this must happen before the expected value is
  // computed.
  transcript.Add(clientFinished);

  ASSERT_TRUE(connection.ReadRecord(type, version, fragment)) << "the server refused our Finished";
  // No session ticket can come first, because the ClientHello did not offer that extension.
  ASSERT_EQ(type, kChangeCipherSpec);
  ASSERT_TRUE(connection.ReadRecord(type, version, fragment));
  ASSERT_EQ(type, kHandshake);
  TBytes plaintext;
  ASSERT_EQ(serverRead.Unprotect(type, version, fragment, plaintext), kHandshake);
  TBytes expected;
  // Built as a whole message, so the comparison checks the header as well as the twelve verify
  // bytes.
  TlsBuildHandshakeMessage(expected, 20, prf(master, "server finished", sessionHash(), 12));
  EXPECT_EQ(plaintext, expected);

  // Two records each way so that sequence numbers and, in TLS 1.0, the IV chain carry over.
  connection.Send(clientWrite.Protect(kApplicationData, TlsStringToBytes("hello ")));
  connection.Send(clientWrite.Protect(kApplicationData, TlsStringToBytes("tls\n")));
  std::string reply;
  while (reply.find('\n') == std::string::npos) {
    ASSERT_TRUE(connection.ReadRecord(type, version, fragment)) << "no reply";
    // Any other content type, such as an alert, ends the test here.
    ASSERT_EQ(serverRead.Unprotect(type, version, fragment, plaintext), kApplicationData);
    reply.append(plaintext.begin(), plaintext.end());
  }
  EXPECT_EQ(reply, "slt olleh\n");
}

// Each version runs with RSA and ECDHE key exchange, and with and without the extended master
// secret. The GCM and ChaCha20 suites appear only under TLS 1.2, which introduced such ciphers.
INSTANTIATE_TEST_SUITE_P(
    Suites, TlsPeer12,
    ::testing::Values(T12Case{"Tls10_RsaAes128Sha", 0x002F, V::tvTls10, "AES128-SHA", "-tls1", true},
                      T12Case{"Tls10_EcdheRsaAes256Sha", 0xC014, V::tvTls10, "ECDHE-RSA-AES256-SHA", "-tls1", false},
                      T12Case{"Tls11_RsaAes256Sha", 0x0035, V::tvTls11, "AES256-SHA", "-tls1_1", false},
                      T12Case{"Tls11_EcdheRsaAes128Sha", 0xC013, V::tvTls11, "ECDHE-RSA-AES128-SHA", "-tls1_1", true},
                      T12Case{"Tls12_RsaAes128Sha256", 0x003C, V::tvTls12, "AES128-SHA256", "-tls1_2", true},
                      T12Case{"Tls12_EcdheRsaAes256Sha384", 0xC028, V::tvTls12, "ECDHE-RSA-AES256-SHA384", "-tls1_2", true},
                      T12Case{"Tls12_EcdheRsaAes128Sha", 0xC013, V::tvTls12, "ECDHE-RSA-AES128-SHA", "-tls1_2", false},
                      T12Case{"Tls12_RsaAes128Gcm", 0x009C, V::tvTls12, "AES128-GCM-SHA256", "-tls1_2", false},
                      T12Case{"Tls12_EcdheRsaAes256Gcm", 0xC030, V::tvTls12, "ECDHE-RSA-AES256-GCM-SHA384", "-tls1_2", true},
                      T12Case{"Tls12_EcdheRsaChaCha20", 0xCCA8, V::tvTls12, "ECDHE-RSA-CHACHA20-POLY1305", "-tls1_2", true}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
