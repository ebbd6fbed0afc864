// The certificate checker against real loopback peers: openssl s_server for the statuses,
// python3 -m http.server for missing intermediates, the SMTP test server for STARTTLS, a closed
// port, a plain HTTP server and raw listeners that misbehave.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "../tls/LoopbackPeer.h"
#include "Base.DateUtils.h"
#include "StatusPeers.h"
#include "Core.CertChecker.h"
#include "Corvane.X509.Chain.h"

namespace {

using namespace std::chrono_literals;
using wltest::StatusCertificates;

constexpr int32_t kTimeout = 5000;

using Bytes = std::vector<unsigned char>;

Bytes Tlv(unsigned char tag, const Bytes& content)
{
  Bytes out{tag};
  const size_t n = content.size();
  if (n < 0x80) {
    out.push_back(static_cast<unsigned char>(n));
  } else if (n < 0x100) {
    out.insert(out.end(), {0x81, static_cast<unsigned char>(n)});
  } else {
    out.insert(out.end(), {0x82, static_cast<unsigned char>(n >> 8), static_cast<unsigned char>(n)});
  }
  out.insert(out.end(), content.begin(), content.end());
  return out;
}

Bytes Cat(std::initializer_list<Bytes> parts)
{
  Bytes out;
  for (const Bytes& p : parts)
    out.insert(out.end(), p.begin(), p.end());
  return out;
}

// A self-signed certificate for localhost whose RSA key is far beyond any sensible size: a
// 16,448-bit modulus and an exponent of 2,049 bytes. Its signature is noise of the same size.
Bytes HugeKeyCertificate()
{
  const Bytes sha256Rsa = Tlv(0x30, Cat({Tlv(0x06, {0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x01, 0x0B}), Tlv(0x05, {})}));
  const Bytes rsa = Tlv(0x30, Cat({Tlv(0x06, {0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x01, 0x01}), Tlv(0x05, {})}));
  const Bytes name = Tlv(0x30, Tlv(0x31, Tlv(0x30, Cat({Tlv(0x06, {0x55, 0x04, 0x03}),
                                                       Tlv(0x0C, {'l', 'o', 'c', 'a', 'l', 'h', 'o', 's', 't'})}))));
  auto text = [](const char* t) { return Bytes(t, t + std::char_traits<char>::length(t)); };
  const Bytes validity = Tlv(0x30, Cat({Tlv(0x17, text("250101000000Z")), Tlv(0x17, text("351231235959Z"))}));
  Bytes modulus(2057, 0xC5);
  modulus[0] = 0x00;
  modulus.back() = 0x01;
  Bytes exponent(2049, 0xFF);
  exponent[0] = 0x7F;
  const Bytes key = Tlv(0x30, Cat({Tlv(0x02, modulus), Tlv(0x02, exponent)}));
  const Bytes spki = Tlv(0x30, Cat({rsa, Tlv(0x03, Cat({{0x00}, key}))}));
  const Bytes tbs = Tlv(0x30, Cat({Tlv(0xA0, Tlv(0x02, {0x02})), Tlv(0x02, {0x01}), sha256Rsa, name, validity, name, spki}));
  return Tlv(0x30, Cat({tbs, sha256Rsa, Tlv(0x03, Cat({{0x00}, Bytes(2056, 0x5A)}))}));
}

// A TLS 1.2 ServerHello choosing ECDHE_RSA_AES_128_GCM_SHA256, in a record of its own.
Bytes ServerHelloRecord()
{
  Bytes body{0x03, 0x03};
  for (int i = 0; i < 32; ++i)
    body.push_back(static_cast<unsigned char>(0x40 + i));
  body.insert(body.end(), {0x00, 0xC0, 0x2F, 0x00});
  Bytes message{0x02, 0x00, 0x00, static_cast<unsigned char>(body.size())};
  message.insert(message.end(), body.begin(), body.end());
  Bytes record{0x16, 0x03, 0x03, 0x00, static_cast<unsigned char>(message.size())};
  record.insert(record.end(), message.begin(), message.end());
  return record;
}

void SendAll(int fd, const Bytes& bytes) { (void)send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL); }

class CheckerProbeTest : public ::testing::Test {
protected:
  void SetUp() override
  {
    WL_REQUIRE_STATUS_CERTIFICATES();
    anchors = StatusCertificates::Get().Anchors();
  }

  TCertCheckResult Check(TCertChecker& checker, const std::string& address, int port, int32_t timeout = kTimeout)
  {
    TCertCheckResult result;
    result.ErrorMessage = "stale";
    checker.Check(result, address, port, timeout);
    return result;
  }

  std::unique_ptr<TCorvaneX509TrustAnchors> anchors;
  wltest::PeerProcess server;
  wltest::PeerProcess issuers;
};

TEST_F(CheckerProbeTest, ValidChainIsDescribed)
{
  const int port = wltest::StartTlsServer(server, "valid", {"-tls1_3"});
  ASSERT_NE(port, 0);
  TCertChecker checker(anchors.get(), false);
  const TCertCheckResult r = Check(checker, "localhost", port);
  ASSERT_TRUE(r.Success) << r.ErrorMessage;
  EXPECT_EQ(r.Status, TCertStatus::csOK);
  EXPECT_EQ(r.ErrorMessage, "");
  EXPECT_EQ(r.ChainFlags, 0);
  const auto leaf = StatusCertificates::Get().Certificate("valid");
  const TCertificateInfo& info = r.CertInfo;
  EXPECT_EQ(info.SubjectCN, "localhost");
  EXPECT_EQ(info.Issuer, leaf->GetIssuerText());
  EXPECT_EQ(info.SerialNumber, leaf->SerialNumber());
  EXPECT_EQ(info.NotBefore, leaf->NotBefore());  // the certificate's UTC times
  EXPECT_EQ(info.NotAfter, leaf->NotAfter());
  EXPECT_EQ(info.SANs, leaf->GetAltNamesText());
  EXPECT_EQ(info.Fingerprint, UpperCase(leaf->Fingerprint()));
  EXPECT_EQ(info.Fingerprint.size(), 95u);
  EXPECT_EQ(info.KeyAlgorithm, "EC");
  EXPECT_EQ(info.KeySize, 256);
  EXPECT_EQ(info.SignatureAlgorithm, "sha256ECDSA");
  EXPECT_FALSE(info.IsSelfSigned);
  EXPECT_FALSE(info.MissingIntermediates);
  EXPECT_EQ(info.TLSVersion, "TLS 1.3");
  EXPECT_FALSE(info.CipherSuite.empty());
  ASSERT_EQ(r.Chain.size(), 3u);  // leaf, intermediate, and the anchor that ends it
  EXPECT_EQ(r.Chain[0].Subject, leaf->GetSubjectText());
  const auto intermediate = StatusCertificates::Get().Certificate("int");
  EXPECT_EQ(r.Chain[1].Subject, intermediate->GetSubjectText());
  EXPECT_EQ(r.Chain[1].Issuer, intermediate->GetIssuerText());
  EXPECT_EQ(r.Chain[1].NotAfter, intermediate->NotAfter());
  EXPECT_TRUE(r.Chain[2].IsSelfSigned);
  EXPECT_EQ(r.Chain[0].SerialNumber, info.SerialNumber);
}

TEST_F(CheckerProbeTest, MissingIntermediateIsFetchedOncePerPass)
{
  ASSERT_TRUE(wltest::StartIssuerServer(issuers));
  // The server sends its leaf alone.
  const int port = wltest::StartTlsServer(server, "valid", {"-tls1_3"}, false, false);
  ASSERT_NE(port, 0);
  TCertChecker checker(anchors.get(), false);
  for (const char* address : {"localhost", "127.0.0.1"}) {
    const TCertCheckResult r = Check(checker, address, port);
    ASSERT_TRUE(r.Success) << r.ErrorMessage;
    EXPECT_EQ(r.Status, TCertStatus::csOK) << address;
    EXPECT_TRUE(r.CertInfo.MissingIntermediates);
    EXPECT_EQ(r.ChainFlags, 0);
    EXPECT_EQ(r.Chain.size(), 3u);
  }
  EXPECT_EQ(checker.FetchCount(), 1);

  // A server that sends its intermediate needs no fetch and is not flagged.
  wltest::PeerProcess full;
  const int fullPort = wltest::StartTlsServer(full, "valid", {"-tls1_3"});
  const TCertCheckResult r = Check(checker, "localhost", fullPort);
  EXPECT_FALSE(r.CertInfo.MissingIntermediates);
  EXPECT_EQ(checker.FetchCount(), 1);
}

size_t Requests(const std::string& path)
{
  const std::string log = wltest::ReadFileText(StatusCertificates::Get() / "http.log");
  size_t count = 0;
  for (size_t at = log.find("GET " + path + " "); at != std::string::npos; at = log.find("GET " + path + " ", at + 1))
    ++count;
  return count;
}

// deep -> deep-c -> deep-b -> deep-a -> root, each naming its issuer by caIssuers; the leaf by
// https, ldap and then "HTTP://" in capitals.
TEST_F(CheckerProbeTest, IssuerFetchesFollowTheChainUpToThree)
{
  ASSERT_TRUE(wltest::StartIssuerServer(issuers));
  const int leafOnly = wltest::StartTlsServer(server, "deep", {"-tls1_3"}, false, false);
  ASSERT_NE(leafOnly, 0);
  {
    TCertChecker checker(anchors.get(), false);
    const TCertCheckResult r = Check(checker, "localhost", leafOnly);
    ASSERT_TRUE(r.Success) << r.ErrorMessage;
    EXPECT_EQ(r.Status, TCertStatus::csOK);
    EXPECT_EQ(r.ChainFlags, 0);
    EXPECT_EQ(r.Chain.size(), 5u);
    EXPECT_TRUE(r.CertInfo.MissingIntermediates);
    EXPECT_EQ(checker.FetchCount(), 3);
  }
  EXPECT_EQ(Requests("/deep-c.der"), 1u);  // by its HTTP:// address; https and ldap are never tried
  EXPECT_EQ(Requests("/deep-a.der"), 1u);
  EXPECT_EQ(Requests("/root.der"), 0u);

  // Without the root among the anchors the chain still lacks an issuer after three fetches: the
  // fourth is not made.
  {
    TCorvaneX509TrustAnchors none;
    TCertChecker checker(&none, false);
    const TCertCheckResult r = Check(checker, "localhost", leafOnly);
    ASSERT_TRUE(r.Success) << r.ErrorMessage;
    EXPECT_EQ(r.Status, TCertStatus::csChainError);
    EXPECT_EQ(r.ChainFlags & 0x11, 0x11);
    EXPECT_EQ(r.Chain.size(), 4u);
    EXPECT_EQ(checker.FetchCount(), 3);
  }
  EXPECT_EQ(Requests("/root.der"), 0u);

  // A server that sends one of its three intermediates gets the other two fetched and is not
  // flagged for missing intermediates.
  wltest::PeerProcess partial;
  const int partialPort = wltest::StartTlsServer(partial, "deep", {"-tls1_3"});
  ASSERT_NE(partialPort, 0);
  TCertChecker checker(anchors.get(), false);
  const TCertCheckResult r = Check(checker, "localhost", partialPort);
  ASSERT_TRUE(r.Success) << r.ErrorMessage;
  EXPECT_EQ(r.Status, TCertStatus::csOK);
  EXPECT_EQ(r.Chain.size(), 5u);
  EXPECT_FALSE(r.CertInfo.MissingIntermediates);
  EXPECT_EQ(checker.FetchCount(), 2);
}

TEST_F(CheckerProbeTest, FailedIssuerFetchIsCachedAndTheChainJudgedAsItIs)
{
  // Nobody serves the caIssuers address.
  const int port = wltest::StartTlsServer(server, "valid", {"-tls1_3"}, false, false);
  ASSERT_NE(port, 0);
  TCertChecker checker(anchors.get(), false);
  for (int i = 0; i < 2; ++i) {
    const TCertCheckResult r = Check(checker, "localhost", port);
    ASSERT_TRUE(r.Success) << r.ErrorMessage;
    EXPECT_EQ(r.Status, TCertStatus::csChainError);
    EXPECT_EQ(r.ChainFlags & 0x11, 0x11);
    EXPECT_FALSE(r.CertInfo.MissingIntermediates);
    EXPECT_EQ(r.Chain.size(), 1u);
  }
  EXPECT_EQ(checker.FetchCount(), 1);
}

TEST_F(CheckerProbeTest, UnreachableHosts)
{
  TCertChecker checker(anchors.get(), false);
  const wltest::ClosedTcpPort closedPort;
  const int closed = closedPort.Port();
  TCertCheckResult r = Check(checker, "127.0.0.1", closed);
  EXPECT_FALSE(r.Success);
  EXPECT_EQ(r.Status, TCertStatus::csUnreachable);
  EXPECT_NE(r.ErrorMessage.find("connect"), std::string::npos) << r.ErrorMessage;

  r = Check(checker, "no-such-host.invalid", 443);
  EXPECT_FALSE(r.Success);
  EXPECT_EQ(r.Status, TCertStatus::csUnreachable);
  EXPECT_FALSE(r.ErrorMessage.empty());

  // An internationalised name is looked up as its A-label and named as the user wrote it.
  r = Check(checker, "bücher.invalid", 443);
  EXPECT_EQ(r.Status, TCertStatus::csUnreachable);
  EXPECT_EQ(r.ErrorMessage.rfind("cannot resolve bücher.invalid", 0), 0u) << r.ErrorMessage;
  EXPECT_EQ(r.ErrorMessage.find("xn--"), std::string::npos) << r.ErrorMessage;

  // Not a port at all: refused before anything is sent instead of wrapping around to another.
  r = Check(checker, "127.0.0.1", 65536 + closed);
  EXPECT_EQ(r.Status, TCertStatus::csUnreachable);
  r = Check(checker, "127.0.0.1", 0);
  EXPECT_EQ(r.Status, TCertStatus::csUnreachable);
}

TEST_F(CheckerProbeTest, PeersThatDoNotSpeakTlsGiveTlsError)
{
  TCertChecker checker(anchors.get(), false);
  // A plain HTTP server answers the ClientHello with an HTTP error page.
  const int httpPort = issuers.StartOnFreePort([](int port) {
    return std::vector<std::string>{"python3", "-m", "http.server", "--bind", "127.0.0.1", std::to_string(port)};
  });
  ASSERT_NE(httpPort, 0);
  TCertCheckResult r = Check(checker, "127.0.0.1", httpPort);
  EXPECT_FALSE(r.Success);
  EXPECT_EQ(r.Status, TCertStatus::csTLSError);
  EXPECT_FALSE(r.ErrorMessage.empty());

  // A peer that closes at once.
  wltest::LoopbackListener closer;
  ASSERT_TRUE(closer.Ok());
  closer.Serve([](int) {});
  r = Check(checker, "127.0.0.1", closer.Port());
  EXPECT_FALSE(r.Success);
  EXPECT_EQ(r.Status, TCertStatus::csTLSError) << r.ErrorMessage;
  EXPECT_FALSE(r.ErrorMessage.empty());
}

TEST_F(CheckerProbeTest, SmtpPortsGoThroughStartTls)
{
  if (!wltest::HaveProgram("python3"))
    GTEST_SKIP() << "python3 not installed";
  const StatusCertificates& certs = StatusCertificates::Get();
  const int port =
      server.StartOnFreePort([&](int p) { return wltest::SmtpServerCommand(p, certs / "smtp.log"); }, certs / "smtp.err");
  ASSERT_NE(port, 0);
  TCertChecker checker(anchors.get(), false, port);
  const TCertCheckResult r = Check(checker, "localhost", port);
  ASSERT_TRUE(r.Success) << r.ErrorMessage;
  EXPECT_EQ(r.Status, TCertStatus::csOK);
  EXPECT_EQ(r.Chain.size(), 3u);
  const std::string log = wltest::ReadFileText(certs / "smtp.log");
  EXPECT_NE(log.find("C: STARTTLS"), std::string::npos) << log;
  EXPECT_NE(log.find("SNI: localhost"), std::string::npos) << log;
  EXPECT_NE(log.find("T: QUIT"), std::string::npos) << log;

}

TEST_F(CheckerProbeTest, SmtpServerWithoutStartTlsIsATlsError)
{
  if (!wltest::HaveProgram("python3"))
    GTEST_SKIP() << "python3 not installed";
  const StatusCertificates& certs = StatusCertificates::Get();
  const int port = server.StartOnFreePort([&](int p) {
    return std::vector<std::string>{"python3", wltest::SmtpPeerScript().string(), std::to_string(p),
                                    (certs / "smtp2.log").string(), "caps=AUTH PLAIN"};
  });
  ASSERT_NE(port, 0);
  TCertChecker checker(anchors.get(), false, port);
  const TCertCheckResult r = Check(checker, "localhost", port);
  EXPECT_FALSE(r.Success);
  EXPECT_EQ(r.Status, TCertStatus::csTLSError);
  EXPECT_EQ(r.ErrorMessage, "SMTP server does not advertise required STARTTLS");
}

// A mail server that answers one byte at a time, never slow enough for a single read to time
// out: the SMTP check still ends at its time-out, counted from its start, wherever the server
// is in the conversation (greeting, EHLO, STARTTLS reply or handshake).
TEST_F(CheckerProbeTest, DribblingSmtpServerEndsAtTheTimeout)
{
  using namespace std::chrono;
  constexpr int32_t timeout = 1500;
  struct Case {
    const char* name;
    size_t dribbleFrom;  // bytes of the script sent at once before the dribble starts
  };
  // The whole conversation the server plays, in order; it reads whatever the client says
  // between its replies.
  const std::vector<std::string> replies = {"220 dribble.example ESMTP ready\r\n",
                                            "250-dribble.example\r\n250-PIPELINING\r\n250 STARTTLS\r\n",
                                            "220 go ahead\r\n",
                                            std::string("\x16\x03\x03\x00\x40\x02\x00\x00\x3C\x03\x03", 11)};
  for (const Case& c : {Case{"greeting", 0}, Case{"ehlo", 1}, Case{"starttls", 2}, Case{"handshake", 3}}) {
    SCOPED_TRACE(c.name);
    wltest::LoopbackListener peer;
    ASSERT_TRUE(peer.Ok());
    peer.Serve([&](int fd) {
      char buffer[4096];
      for (size_t i = 0; i < replies.size() && !peer.Stopping(); ++i) {
        if (i > 0 && recv(fd, buffer, sizeof buffer, 0) <= 0)
          return;
        if (i < c.dribbleFrom) {
          (void)send(fd, replies[i].data(), replies[i].size(), MSG_NOSIGNAL);
          continue;
        }
        for (char b : replies[i]) {
          if (peer.Stopping() || send(fd, &b, 1, MSG_NOSIGNAL) < 0)
            return;
          std::this_thread::sleep_for(150ms);
        }
      }
      // Then on and on: only the check's own time-out can end the conversation.
      while (!peer.Stopping() && send(fd, "", 1, MSG_NOSIGNAL) == 1)
        std::this_thread::sleep_for(150ms);
    });
    TCertChecker checker(anchors.get(), false, peer.Port());
    const auto start = steady_clock::now();
    const TCertCheckResult r = Check(checker, "127.0.0.1", peer.Port(), timeout);
    const auto took = duration_cast<milliseconds>(steady_clock::now() - start);
    EXPECT_FALSE(r.Success);
    EXPECT_EQ(r.Status, TCertStatus::csUnreachable) << StatusText(r.Status) << ": " << r.ErrorMessage;
    // The server alone holds the check for as long as it runs: the bound tells a check that ended
    // at its time-out from one it holds, and leaves a busy machine minutes for the rest.
    EXPECT_LT(took.count(), timeout + 120000);
  }
}

// Hostile peers end within the time-out in TLS error or unreachable, and the next host is still
// checked by the same checker.
TEST_F(CheckerProbeTest, HostilePeers)
{
  wltest::PeerProcess good;
  const int goodPort = wltest::StartTlsServer(good, "valid", {"-tls1_2"});
  ASSERT_NE(goodPort, 0);

  // A record header that declares 65,535 bytes, and then nothing.
  wltest::LoopbackListener bigRecord;
  bigRecord.Serve([&](int fd) {
    char buffer[4096];
    (void)recv(fd, buffer, sizeof buffer, 0);
    const unsigned char header[] = {0x16, 0x03, 0x03, 0xFF, 0xFF, 0x02, 0x00, 0x00};
    (void)send(fd, header, sizeof header, MSG_NOSIGNAL);
    bigRecord.Hold(fd);
  });
  // After a ServerHello, a Certificate message that declares 16 MiB, sent slowly in records of
  // its own.
  wltest::LoopbackListener bigMessage;
  bigMessage.Serve([&](int fd) {
    char buffer[4096];
    (void)recv(fd, buffer, sizeof buffer, 0);
    SendAll(fd, ServerHelloRecord());
    const unsigned char header[] = {0x16, 0x03, 0x03, 0x00, 0x04, 0x0B, 0xFF, 0xFF, 0xFF};
    (void)send(fd, header, sizeof header, MSG_NOSIGNAL);
    for (int i = 0; i < 40; ++i) {
      const unsigned char chunk[] = {0x16, 0x03, 0x03, 0x00, 0x10, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
      if (send(fd, chunk, sizeof chunk, MSG_NOSIGNAL) < 0)
        break;
      std::this_thread::sleep_for(200ms);
    }
  });
  // One byte per second of a plausible ServerHello record.
  wltest::LoopbackListener trickle;
  trickle.Serve([&](int fd) {
    char buffer[4096];
    (void)recv(fd, buffer, sizeof buffer, 0);
    const unsigned char hello[] = {0x16, 0x03, 0x03, 0x00, 0x40, 0x02, 0x00, 0x00, 0x3C, 0x03, 0x03};
    for (unsigned char b : hello) {
      if (send(fd, &b, 1, MSG_NOSIGNAL) < 0)
        break;
      std::this_thread::sleep_for(1s);
    }
  });

  // After a ServerHello, a Certificate message with the huge self-signed key, then silence.
  wltest::LoopbackListener hugeKey;
  hugeKey.Serve([&](int fd) {
    char buffer[4096];
    (void)recv(fd, buffer, sizeof buffer, 0);
    SendAll(fd, ServerHelloRecord());
    const Bytes der = HugeKeyCertificate();
    auto u24 = [](size_t n) {
      return Bytes{static_cast<unsigned char>(n >> 16), static_cast<unsigned char>(n >> 8), static_cast<unsigned char>(n)};
    };
    const Bytes list = Cat({u24(der.size()), der});
    const Bytes message = Cat({{0x0B}, u24(list.size() + 3), u24(list.size()), list});
    SendAll(fd, Cat({{0x16, 0x03, 0x03, static_cast<unsigned char>(message.size() >> 8),
                      static_cast<unsigned char>(message.size())},
                     message}));
    hugeKey.Hold(fd);
  });

  TCertChecker checker(anchors.get(), false);
  for (wltest::LoopbackListener* peer : {&bigRecord, &bigMessage, &trickle, &hugeKey}) {
    ASSERT_TRUE(peer->Ok());
    const auto start = std::chrono::steady_clock::now();
    const TCertCheckResult r = Check(checker, "127.0.0.1", peer->Port(), 3000);
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_FALSE(r.Success);
    EXPECT_TRUE(r.Status == TCertStatus::csTLSError || r.Status == TCertStatus::csUnreachable)
        << StatusText(r.Status) << ": " << r.ErrorMessage;
    EXPECT_LT(took, 20s);
    const TCertCheckResult next = Check(checker, "localhost", goodPort);
    EXPECT_EQ(next.Status, TCertStatus::csOK) << next.ErrorMessage;
  }
}

// A server that asks every client for a certificate: on TLS 1.0-1.2 it shows its own, proves it
// holds its key by signing its (EC)DHE key exchange, and ends the handshake with an alert once
// our flight comes without a certificate. Its certificate is judged as on TLS 1.3, where the
// handshake completes first, and the host's text says what the server wants. Under RSA key
// transport the server proves nothing before its Finished, so there the alert stays a TLS error,
// from a real server as from one that sends a chain whose key it does not hold (which would
// otherwise pass for a valid server, graded B). A server that ends before its certificate is
// proven is a TLS error too.
TEST_F(CheckerProbeTest, ServerRequiringAClientCertificate)
{
  auto u24 = [](size_t n) {
    return Bytes{static_cast<unsigned char>(n >> 16), static_cast<unsigned char>(n >> 8), static_cast<unsigned char>(n)};
  };
  const Bytes alert40{0x15, 0x03, 0x03, 0x00, 0x02, 0x02, 0x28};
  // The ServerHello and then the alert, before any certificate.
  wltest::LoopbackListener beforeCertificate;
  beforeCertificate.Serve([&](int fd) {
    char buffer[4096];
    (void)recv(fd, buffer, sizeof buffer, 0);
    SendAll(fd, Cat({ServerHelloRecord(), alert40}));
    beforeCertificate.Hold(fd);
  });
  // The ServerHello, a certificate the key exchange never proves, and the alert.
  wltest::LoopbackListener unproven;
  unproven.Serve([&](int fd) {
    char buffer[4096];
    (void)recv(fd, buffer, sizeof buffer, 0);
    const TBytes der = StatusCertificates::Get().Der("rsa1024");
    const Bytes list = Cat({u24(der.size()), Bytes(der.begin(), der.end())});
    const Bytes message = Cat({{0x0B}, u24(list.size() + 3), u24(list.size()), list});
    SendAll(fd, Cat({ServerHelloRecord(),
                     {0x16, 0x03, 0x03, static_cast<unsigned char>(message.size() >> 8),
                      static_cast<unsigned char>(message.size())},
                     message, alert40}));
    unproven.Hold(fd);
  });
  // The valid RSA chain for localhost, without its key, on TLS 1.2 and on TLS 1.0.
  const std::vector<Bytes> chain{StatusCertificates::Get().Der("rsa2048"), StatusCertificates::Get().Der("int")};
  wltest::LoopbackListener keyless12;
  wltest::ServeKeylessTls12Server(keyless12, chain, 0x0303, 0x009C);
  wltest::LoopbackListener keyless10;
  wltest::ServeKeylessTls12Server(keyless10, chain, 0x0301, 0x002F);

  struct Case {
    const char* Label;
    const char* Leaf;
    std::vector<std::string> Options;  // empty: the raw peer below
    wltest::LoopbackListener* Raw;
    const char* Version;  // null: a TLS error
    const char* Suite;
    bool Required;
  } cases[] = {
      {"TLS 1.2 ECDHE", "valid", {"-tls1_2", "-Verify", "1", "-cipher", "ECDHE-ECDSA-AES128-GCM-SHA256"}, nullptr,
       "TLS 1.2", "ECDHE_ECDSA_AES_128_GCM_SHA256", true},
      {"TLS 1.2 DHE", "rsa2048", {"-tls1_2", "-Verify", "1", "-cipher", "DHE-RSA-AES128-GCM-SHA256"}, nullptr,
       "TLS 1.2", "DHE_RSA_AES_128_GCM_SHA256", true},
      {"TLS 1.0 ECDHE", "rsa2048", {"-tls1", "-Verify", "1", "-cipher", "ECDHE-RSA-AES128-SHA:@SECLEVEL=0"}, nullptr,
       "TLS 1.0", "ECDHE_RSA_AES_128_CBC_SHA", true},
      {"TLS 1.3", "valid", {"-tls1_3", "-Verify", "1"}, nullptr, "TLS 1.3", "", false},
      {"TLS 1.2 RSA key exchange", "rsa2048", {"-tls1_2", "-Verify", "1", "-cipher", "AES128-GCM-SHA256"}, nullptr,
       nullptr, nullptr, false},
      {"TLS 1.1 RSA key exchange", "rsa2048", {"-tls1_1", "-Verify", "1", "-cipher", "AES256-SHA:@SECLEVEL=0"},
       nullptr, nullptr, nullptr, false},
      {"TLS 1.2 chain without its key", nullptr, {}, &keyless12, nullptr, nullptr, false},
      {"TLS 1.0 chain without its key", nullptr, {}, &keyless10, nullptr, nullptr, false},
      {"alert before the certificate", nullptr, {}, &beforeCertificate, nullptr, nullptr, false},
      {"alert after an unproven certificate", nullptr, {}, &unproven, nullptr, nullptr, false},
  };
  TCertChecker checker(anchors.get(), false);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Label);
    wltest::PeerProcess peer;
    int port = 0;
    if (c.Raw) {
      ASSERT_TRUE(c.Raw->Ok());
      port = c.Raw->Port();
    } else {
      port = wltest::StartTlsServer(peer, c.Leaf, c.Options);
      ASSERT_NE(port, 0);
    }
    const TCertCheckResult r = Check(checker, c.Raw ? "127.0.0.1" : "localhost", port);
    if (!c.Version) {
      EXPECT_FALSE(r.Success);
      EXPECT_EQ(r.Status, TCertStatus::csTLSError)
          << StatusText(r.Status) << ", grade " << ComputeGrade(r.CertInfo, r.Status, -1);
      EXPECT_EQ(r.ErrorMessage, "TLS: Peer sent TLS alert 40");
      continue;
    }
    // The same certificate from a server that asks for nothing, over TLS 1.3 (at the security
    // level that lets openssl serve a 1,024-bit key at all).
    wltest::PeerProcess plain;
    const int plainPort = wltest::StartTlsServer(plain, c.Leaf, {"-tls1_3", "-cipher", "DEFAULT:@SECLEVEL=0"});
    ASSERT_NE(plainPort, 0);
    const TCertCheckResult expected = Check(checker, "localhost", plainPort);
    ASSERT_TRUE(expected.Success) << expected.ErrorMessage;
    ASSERT_TRUE(r.Success) << r.ErrorMessage;
    EXPECT_EQ(r.Status, expected.Status) << StatusText(r.Status);
    EXPECT_EQ(r.CertInfo.Fingerprint, expected.CertInfo.Fingerprint);
    EXPECT_EQ(r.ChainFlags, expected.ChainFlags);
    EXPECT_EQ(r.Chain.size(), expected.Chain.size());
    EXPECT_EQ(r.CertInfo.TLSVersion, c.Version);
    if (*c.Suite)
      EXPECT_EQ(r.CertInfo.CipherSuite, c.Suite);
    EXPECT_EQ(r.ErrorMessage, c.Required ? ClientCertificateRequiredText : "");
  }
}

}  // namespace
