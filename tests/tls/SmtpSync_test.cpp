// The SMTP client against a small standard-library Python server on loopback, one server per
// test with the behaviour the test asks for. The server logs every line it receives, so the
// tests can check what went over the wire as well as what the client reports.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "Base.Sync.h"
#include "Corvane.Smtp.Sync.h"
#include "NetExpect.h"
#include "TestSupport.h"

namespace {

using M = TCorvaneSmtpAuthMechanism;
using T = TCorvaneSmtpTlsMode;

// These are the credentials used in the protocol tests, so the encoded responses expected there
// can be compared with what crosses the wire here.
const char kUser[] = "tim";
const char kPassword[] = "tanstaaftanstaaf";
const char kClearText[] = "SMTP credentials are not sent over an unencrypted connection";

// The SMTP error a call raised (failing the test for none or another class).
template <class F>
ECorvaneSmtpError CatchSmtp(F&& f)
{
  try {
    f();
  } catch (const ECorvaneSmtpError& e) {
    return e;
  } catch (const std::exception& e) {
    ADD_FAILURE() << "unexpected exception " << typeid(e).name() << ": " << e.what();
    // ADD_FAILURE does not end the test, so the caller gets an error with code 0 and goes on to
    // its own comparisons.
    return ECorvaneSmtpError(0, "");
  }
  ADD_FAILURE() << "no exception";
  return ECorvaneSmtpError(0, "");
}

std::string PeerScript()
{
  // The path is taken from this source file as compiled, so the source tree must still be in place
  // when the tests run.
  return (std::filesystem::path(__FILE__).parent_path() / "peers" / "smtp_peer.py").string();
}

// Runs one Python server process and reads back its log. Start has to succeed before Port or
// Transcript means anything. Each finished session leaves an "<end>" line in the log, and counting
// those lines is how this class knows that a session is over and its lines are complete.
class SmtpPeer {
public:
  bool Start(const std::vector<std::string>& options)
  {
    // The command line is built by a callback because the port is known only once StartOnFreePort
    // has picked one. The script gets the port, the log path and then the test's options. A result
    // of 0 means the server did not start.
    port_ = process_.StartOnFreePort(
        [&](int port) {
          std::vector<std::string> argv{"python3", PeerScript(), std::to_string(port), (dir_ / "log").string()};
          argv.insert(argv.end(), options.begin(), options.end());
          return argv;
        },
        dir_ / "stderr");
    if (port_ == 0)
      return false;
    // The readiness probe is a connection of its own; wait until it is over.
    return WaitForEnds(1);
  }

  uint16_t Port() const { return static_cast<uint16_t>(port_); }

  // The lines the server received in the sessions after the readiness probe, once that many
  // sessions have ended.
  std::vector<std::string> Transcript(int sessions = 1)
  {
    // The readiness probe left an "<end>" of its own, hence one more than the sessions asked for.
    // If the wait fails the test is marked as failed, but the lines logged so far are still
    // returned.
    EXPECT_TRUE(WaitForEnds(sessions + 1)) << "the server did not see the session end";
    std::vector<std::string> lines;
    std::istringstream in(wltest::ReadFileText(dir_ / "log"));
    std::string line;
    bool probe = true;
    while (std::getline(in, line)) {
      // Everything up to and including the first "<end>" belongs to the probe and is skipped.
      // Later "<end>" lines are dropped too, so the lines of several sessions follow each other
      // without a separator.
      if (probe) {
        probe = line != "<end>";
        continue;
      }
      if (line != "<end>")
        lines.push_back(line);
    }
    return lines;
  }

private:
  bool WaitForEnds(int count)
  {
    // Polls at most 200 times with 25 ms between, about 5 seconds, because the server writes the
    // log from another process. The file may not exist yet on the first rounds.
    for (int i = 0; i < 200; ++i) {
      if (std::filesystem::exists(dir_ / "log")) {
        std::string text = wltest::ReadFileText(dir_ / "log");
        size_t ends = 0;
        for (size_t p = text.find("<end>"); p != std::string::npos; p = text.find("<end>", p + 1))
          ++ends;
        if (static_cast<int>(ends) >= count)
          return true;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    return false;
  }

  // Declared before the process so that it is destroyed after it: the server is gone before the
  // directory with its log is.
  wltest::TempDir dir_;
  wltest::PeerProcess process_;
  int port_ = 0;
};

// STARTTLS without TLS: the server says 220 and carries on in plain text, and this transport
// claims to be secured. It stands in for the TLS transport so that what the client does after a
// handshake (a second EHLO, mechanisms that need encryption) can be checked on its own.
class ClaimsSecured : public TCorvaneStreamTransport {
public:
  // Takes ownership of the plain transport and passes the calls below on to it unchanged. Only
  // IsSecured gives an answer of its own.
  explicit ClaimsSecured(std::unique_ptr<TCorvaneStreamTransport> inner) : inner_(std::move(inner)) {}
  int Read(void* buffer, int count) override { return inner_->Read(buffer, count); }
  void Write(const void* data, int count) override { inner_->Write(data, count); }
  void Close() override { inner_->Close(); }
  bool GetConnected() override { return inner_->GetConnected(); }
  void SetTimeout(int32_t milliseconds) override { inner_->SetTimeout(milliseconds); }
  bool IsSecured() override { return true; }

private:
  std::unique_ptr<TCorvaneStreamTransport> inner_;
};

// A client whose TLS handshake is replaced by wrapping the current transport. Handshakes counts
// the calls, so a test can tell whether and how often the client tried to secure the connection.
class ClaimedTlsClient : public TCorvaneSmtpClient {
public:
  int Handshakes = 0;

protected:
  void SecureTransport() override
  {
    ApplyTimeout();
    // The old transport moves into the wrapper, which then takes its place, so the same socket
    // stays in use and bytes still travel in plain text.
    transport_ = std::make_unique<ClaimsSecured>(std::move(transport_));
    ++Handshakes;
  }
};

class SmtpClientTest : public ::testing::Test {
protected:
  void SetUp() override
  {
    // Skipping in SetUp also keeps the test body from running, so a machine without Python reports
    // a skip and not a failure.
    if (!wltest::HaveProgram("python3"))
      GTEST_SKIP() << "python3 not installed";
  }

  // Builds a client for the fixture's server. The peer must have been started, since its port is 0
  // until then. HeloName is fixed so that transcripts can be compared exactly, and the 5 second
  // limit keeps a stuck exchange from hanging the test.
  template <class C = TCorvaneSmtpClient>
  std::unique_ptr<C> Client(T mode = T::stmNone)
  {
    auto c = std::make_unique<C>();
    c->Host = "127.0.0.1";
    c->Port = peer.Port();
    c->TlsMode = mode;
    c->HeloName = "client.test";
    c->IoTimeout = 5000;
    return c;
  }

  static bool Sent(const std::vector<std::string>& lines, const std::string& prefix)
  {
    // rfind with position 0 can match only at the start of the line, which makes it a prefix test.
    return std::any_of(lines.begin(), lines.end(), [&](const std::string& l) { return l.rfind(prefix, 0) == 0; });
  }

  SmtpPeer peer;
};

TEST(SmtpClientDefaults, PortsAndSettings)
{
  EXPECT_EQ(SmtpDefaultPort(T::stmNone), 25);
  EXPECT_EQ(SmtpDefaultPort(T::stmStartTls), 587);
  EXPECT_EQ(SmtpDefaultPort(T::stmRequireStartTls), 587);
  EXPECT_EQ(SmtpDefaultPort(T::stmImplicitTls), 465);
  // A value outside the enumeration falls back to the plain SMTP port.
  EXPECT_EQ(SmtpDefaultPort(static_cast<T>(9)), 25);
  EXPECT_FALSE(SmtpLocalHostName().empty());

  TCorvaneSmtpClient c;
  EXPECT_EQ(c.IoTimeout, 10000);
  EXPECT_EQ(c.ConnectTimeout, 10000);
  EXPECT_EQ(c.TotalTimeout, 0);
  EXPECT_TRUE(c.UseEhlo);
  EXPECT_EQ(c.Mechanism, M::amAuto);
  // Compared as raw bits: 2 to 6 are set, 0 and 1 are clear. A change to the default set or to the
  // numbering shows up here.
  EXPECT_EQ(c.AllowedMechanisms.Bits, 0b1111100);
  EXPECT_FALSE(c.IsConnected());
  EXPECT_EQ(c.LastReplyCode(), 0);
  EXPECT_EQ(c.LastReplyText(), "");
}

TEST(SmtpClientDefaults, MisuseBeforeConnecting)
{
  TCorvaneSmtpClient c;
  auto e = wltest::Catch<ECorvaneDisconnected>([&] { c.Login(); });
  EXPECT_EQ(e.Message(), "SMTP client is not connected");
  // Blanks do not count as a host name, and the check fails before a connection is tried.
  c.Host = " \t ";
  auto h = wltest::Catch<ECorvaneException>([&] { c.Connect(); });
  EXPECT_EQ(h.Message(), "SMTP host name is empty");
  c.Quit();  // nothing to close, nothing raised
  EXPECT_EQ(c.GetTlsClient(), nullptr);
}

TEST_F(SmtpClientTest, GreetingEhloLoginWithoutCredentialsAndQuit)
{
  ASSERT_TRUE(peer.Start({}));
  auto c = Client();
  c->Connect();
  EXPECT_TRUE(c->IsConnected());
  EXPECT_FALSE(c->IsSecure());
  // Connect reads the greeting and also sends EHLO, so the last reply is the 250 to EHLO and not
  // the greeting's 220.
  EXPECT_EQ(c->LastReplyCode(), 250);
  EXPECT_EQ(c->LastReplyText(), "mail.test greets client.test\r\nSTARTTLS\r\nAUTH CRAM-SHA1 CRAM-MD5 LOGIN PLAIN\r\n");
  EXPECT_TRUE(c->Capabilities.Has("starttls"));
  EXPECT_TRUE(c->Capabilities.SupportsAuth(M::amPlain));
  EXPECT_FALSE(c->Authenticated);
  auto again = wltest::Catch<ECorvaneException>([&] { c->Connect(); });
  EXPECT_EQ(again.Message(), "SMTP client is already connected");

  EXPECT_TRUE(c->Login());  // stmNone: no STARTTLS, and no credentials: no AUTH
  EXPECT_TRUE(c->Authenticated);
  EXPECT_EQ(c->GetTlsClient(), nullptr);
  c->Quit();
  EXPECT_FALSE(c->IsConnected());
  EXPECT_FALSE(c->Authenticated);
  EXPECT_EQ(c->LastReplyCode(), 221);
  // The exact list also proves what was not sent: no STARTTLS and no AUTH, although the server
  // offered both.
  EXPECT_EQ(peer.Transcript(), (std::vector<std::string>{"C: EHLO client.test", "C: QUIT"}));
}

TEST_F(SmtpClientTest, HeloWhenEhloIsRefusedOrNotWanted)
{
  ASSERT_TRUE(peer.Start({"ehlo=502"}));
  // Without capabilities nothing advertises STARTTLS: required fails, opportunistic stays plain.
  auto required = Client(T::stmRequireStartTls);
  required->Connect();
  EXPECT_TRUE(required->Capabilities.Lines.empty());
  auto e = wltest::Catch<ECorvaneException>([&] { required->Login(); });
  EXPECT_EQ(e.Message(), "SMTP server does not advertise required STARTTLS");
  EXPECT_FALSE(required->IsConnected());

  auto optional = Client(T::stmStartTls);
  optional->Connect();
  EXPECT_TRUE(optional->Login());
  EXPECT_TRUE(optional->Authenticated);
  EXPECT_FALSE(optional->IsSecure());
  optional->Quit();

  auto helo = Client();
  helo->UseEhlo = false;
  helo->Connect();
  helo->Quit();
  // The sessions give 2, 3 and 2 lines. The first has no QUIT because the failed Login closed the
  // connection itself.
  EXPECT_EQ(peer.Transcript(3), (std::vector<std::string>{"C: EHLO client.test", "C: HELO client.test",
                                                          "C: EHLO client.test", "C: HELO client.test", "C: QUIT",
                                                          "C: HELO client.test", "C: QUIT"}));
}

TEST_F(SmtpClientTest, StartTlsRefusedWith454)
{
  // The same refusal ends differently by mode: the required one raises the server's reply and
  // closes, while the opportunistic one carries on unencrypted.
  ASSERT_TRUE(peer.Start({"starttls=454"}));
  auto required = Client(T::stmRequireStartTls);
  required->Connect();
  auto e = CatchSmtp([&] { required->Login(); });
  EXPECT_EQ(e.ReplyCode, 454);
  EXPECT_EQ(e.Message(), "SMTP 454: TLS not available due to temporary reason\r\n");
  EXPECT_FALSE(required->IsConnected());

  auto optional = Client(T::stmStartTls);
  optional->Connect();
  EXPECT_TRUE(optional->Login());
  EXPECT_FALSE(optional->IsSecure());
  optional->Quit();
  EXPECT_EQ(optional->LastReplyCode(), 221);
}

TEST_F(SmtpClientTest, PlaintextAfterStartTlsIsRefused)
{
  ASSERT_TRUE(peer.Start({"starttls=plaintext"}));
  ClaimedTlsClient c;
  c.Host = "127.0.0.1";
  c.Port = peer.Port();
  c.TlsMode = T::stmRequireStartTls;
  c.Connect();
  auto e = wltest::Catch<ECorvaneException>([&] { c.Login(); });
  // Bytes that arrive before the handshake must not be taken for replies from the encrypted
  // session, so the client gives up. No handshake may have been counted, which shows that the
  // check comes first.
  EXPECT_EQ(e.Message(), "SMTP server sent plaintext after accepting STARTTLS");
  EXPECT_FALSE(c.IsConnected());
  EXPECT_EQ(c.Handshakes, 0);
}

TEST_F(SmtpClientTest, ErrorRepliesEndTheConnection)
{
  // duringConnect tells which call has to raise: the greeting and EHLO belong to Connect, STARTTLS
  // and AUTH to Login. The last row advertises no STARTTLS, so the opportunistic mode goes
  // straight to AUTH.
  struct Case {
    std::vector<std::string> options;
    int code;
    bool duringConnect;
  } cases[] = {
      {{"greeting=554 no service here"}, 554, true},
      {{"c421=EHLO"}, 421, true},
      {{"c421=STARTTLS"}, 421, false},
      {{"c421=AUTH", "caps=AUTH CRAM-MD5"}, 421, false},
  };
  for (const Case& c : cases) {
    SmtpPeer server;
    ASSERT_TRUE(server.Start(c.options));
    auto client = std::make_unique<TCorvaneSmtpClient>();
    client->Host = "127.0.0.1";
    client->Port = server.Port();
    client->TlsMode = T::stmStartTls;
    client->Username = kUser;
    client->Password = kPassword;
    if (!c.duringConnect)
      client->Connect();
    auto e = CatchSmtp([&] {
      if (c.duringConnect)
        client->Connect();
      else
        client->Login();
    });
    EXPECT_EQ(e.ReplyCode, c.code) << c.options[0];
    EXPECT_EQ(e.Code, 0);
    EXPECT_FALSE(client->IsConnected()) << c.options[0];
    EXPECT_EQ(client->LastReplyCode(), c.code);  // the reply stays readable after the close
  }
}

TEST_F(SmtpClientTest, ServerClosingOrOverflowing)
{
  {
    ASSERT_TRUE(peer.Start({"close=EHLO"}));
    auto c = Client();
    auto e = wltest::Catch<ECorvaneDisconnected>([&] { c->Connect(); });
    EXPECT_EQ(e.Message(), "SMTP server closed before completing its reply");
    EXPECT_FALSE(c->IsConnected());
  }
  struct Case {
    std::string greeting;
    const char* message;
  } cases[] = {
      {"220 " + std::string(8200, 'x'), "SMTP reply line is too long"},
      {"greeting", "SMTP reply has an invalid code"},
      {"", "SMTP reply has too many lines"},
  };
  // The line breaks are written as a backslash and an n, since the greeting travels as a command
  // line argument. 300 continuation lines and the final one make 301, over the limit of 256.
  for (int i = 0; i < 300; ++i)
    cases[2].greeting += "220-line\\n";
  cases[2].greeting += "220 end";
  for (const Case& c : cases) {
    SmtpPeer server;
    ASSERT_TRUE(server.Start({"greeting=" + c.greeting}));
    TCorvaneSmtpClient client;
    client.Host = "127.0.0.1";
    client.Port = server.Port();
    client.IoTimeout = 5000;
    auto e = wltest::Catch<ECorvaneException>([&] { client.Connect(); });
    EXPECT_EQ(e.Message(), c.message);
    EXPECT_FALSE(client.IsConnected());
  }
}

TEST_F(SmtpClientTest, TimeOuts)
{
  ASSERT_TRUE(peer.Start({"silent=1"}));
  auto io = Client();
  // Limits each single wait for the silent server, in contrast to TotalTimeout below.
  io->IoTimeout = 200;
  wltest::Catch<ECorvaneTimeoutError>([&] { io->Connect(); });
  EXPECT_FALSE(io->IsConnected());

  auto total = Client();
  total->IoTimeout = 0;  // no per-call limit: only the whole operation's
  total->TotalTimeout = 200;
  wltest::Catch<ECorvaneTimeoutError>([&] { total->Connect(); });
  EXPECT_FALSE(total->IsConnected());
}

TEST_F(SmtpClientTest, CramOverPlainConnection)
{
  // The server lists CRAM-MD5 first, yet the client picks CRAM-SHA1, because the automatic choice
  // goes by the client's order.
  ASSERT_TRUE(peer.Start({"caps=AUTH CRAM-MD5 CRAM-SHA1 LOGIN PLAIN"}));
  auto c = Client();
  c->Username = kUser;
  c->Password = kPassword;
  c->Connect();
  EXPECT_TRUE(c->Login());
  EXPECT_TRUE(c->Authenticated);
  EXPECT_EQ(c->LastReplyCode(), 235);
  EXPECT_TRUE(c->Login());  // already authenticated: nothing more is sent
  c->Quit();

  auto md5 = Client();
  md5->Username = kUser;
  md5->Password = kPassword;
  md5->Mechanism = M::amCramMd5;
  md5->Connect();
  EXPECT_TRUE(md5->Login());
  md5->Quit();

  auto lines = peer.Transcript(2);
  // Each session has four lines: EHLO, AUTH, the response and QUIT. The second session therefore
  // starts at index 4, with its AUTH at 5. The repeated Login above would have added lines if it
  // had sent anything.
  ASSERT_EQ(lines.size(), 8u);
  EXPECT_EQ(lines[1], "C: AUTH CRAM-SHA1");
  EXPECT_EQ(lines[2], "C: dGltIDhjYjEwZWQwYThiNzY0YWIwZTA1MTI1ZGQ2ZWFhMjk1ZjE5YjU5NDM=");
  EXPECT_EQ(lines[5], "C: AUTH CRAM-MD5");
  EXPECT_EQ(lines[6], "C: dGltIGI5MTNhNjAyYzdlZGE3YTQ5NWI0ZTZlNzMzNGQzODkw");
}

// Passwords and tokens never cross an unencrypted connection, whatever the settings say and
// whether STARTTLS was never offered (or stripped on the way), or refused.
TEST_F(SmtpClientTest, CredentialsNeverGoOutInTheClear)
{
  struct Case {
    std::vector<std::string> options;
    T mode;
    M mechanism;
    const char* message;
  } cases[] = {
      {{"caps=AUTH LOGIN PLAIN"}, T::stmStartTls, M::amAuto, kClearText},
      {{"caps=AUTH PLAIN"}, T::stmNone, M::amPlain, kClearText},
      {{"caps=AUTH LOGIN"}, T::stmStartTls, M::amLogin, kClearText},
      {{"caps=AUTH XOAUTH2"}, T::stmNone, M::amXOAuth2, kClearText},
      {{"starttls=454"}, T::stmStartTls, M::amAuto, kClearText},  // CRAM is tried first and passes
      {{"caps=AUTH XOAUTH2"}, T::stmNone, M::amAuto, "SMTP server advertises no supported authentication mechanism"},
      {{"caps=AUTH LOGIN"}, T::stmNone, M::amPlain, "requested SMTP AUTH mechanism is not advertised"},
  };
  for (Case& c : cases) {
    SmtpPeer server;
    ASSERT_TRUE(server.Start(c.options));
    TCorvaneSmtpClient client;
    client.Host = "127.0.0.1";
    client.Port = server.Port();
    client.TlsMode = c.mode;
    client.Mechanism = c.mechanism;
    client.Username = kUser;
    client.Password = kPassword;
    client.Connect();
    // The peer's default capabilities include CRAM, so this row logs in where the others fail.
    if (c.options[0] == "starttls=454") {
      // Refused STARTTLS with CRAM on offer: CRAM keeps the password to itself, and passes.
      EXPECT_TRUE(client.Login());
      client.Quit();
      auto lines = server.Transcript();
      EXPECT_TRUE(Sent(lines, "C: AUTH CRAM-SHA1"));
      continue;
    }
    auto e = wltest::Catch<ECorvaneException>([&] { client.Login(); });
    EXPECT_EQ(e.Message(), c.message) << c.options[0];
    EXPECT_FALSE(client.Authenticated);
    // These refusals happen on the client's side and leave the connection open, so Quit is needed
    // to end the session before the log is read.
    client.Quit();
    auto lines = server.Transcript();
    // This covers all mechanisms, as not even the AUTH command may go out. The search below looks
    // for the encoded password as LOGIN would send it, without its padding.
    EXPECT_FALSE(Sent(lines, "C: AUTH")) << c.options[0];
    for (const std::string& l : lines)
      EXPECT_EQ(l.find("dGFuc3RhYWZ0YW5zdGFhZg"), std::string::npos) << l;
  }
}

TEST_F(SmtpClientTest, CramRejectedThenNothingElseOverPlain)
{
  ASSERT_TRUE(peer.Start({"caps=AUTH CRAM-SHA1 CRAM-MD5 PLAIN", "reject=CRAM-SHA1|CRAM-MD5"}));
  // The server does not advertise STARTTLS, so the connection stays plain and only the two CRAM
  // mechanisms may be used.
  auto c = Client(T::stmStartTls);
  c->Username = kUser;
  c->Password = kPassword;
  c->Connect();
  auto e = CatchSmtp([&] { c->Login(); });
  // PLAIN is still on offer but needs encryption. The caller sees the server's 535 to CRAM and not
  // the message about unencrypted credentials.
  EXPECT_EQ(e.ReplyCode, 535);
  EXPECT_EQ(e.Message(), "SMTP 535: 5.7.8 authentication credentials invalid\r\n");
  EXPECT_TRUE(c->IsConnected());  // left for the caller's Quit
  c->Quit();
  auto lines = peer.Transcript();
  EXPECT_TRUE(Sent(lines, "C: AUTH CRAM-SHA1"));
  EXPECT_TRUE(Sent(lines, "C: AUTH CRAM-MD5"));
  EXPECT_FALSE(Sent(lines, "C: AUTH PLAIN"));
}

TEST_F(SmtpClientTest, AfterStartTlsEhloAgainAndPasswordMechanisms)
{
  // The server offers other capabilities after STARTTLS than before it. Its log marks lines with
  // "C:" before the switch and with "T:" after it.
  ASSERT_TRUE(peer.Start({"starttls=fake", "tlscaps=AUTH LOGIN PLAIN XOAUTH2", "reject=LOGIN"}));
  ClaimedTlsClient c;
  c.Host = "127.0.0.1";
  c.Port = peer.Port();
  c.TlsMode = T::stmRequireStartTls;
  c.HeloName = "client.test";
  c.Username = kUser;
  c.Password = kPassword;
  c.Connect();
  EXPECT_FALSE(c.IsSecure());
  // LOGIN refused with 535: the password is wrong for PLAIN as well, so PLAIN is not tried.
  auto e = CatchSmtp([&] { c.Login(); });
  EXPECT_EQ(e.ReplyCode, 535);
  EXPECT_EQ(c.Handshakes, 1);
  EXPECT_TRUE(c.IsSecure());
  // The second EHLO replaces the first list instead of adding to it, so STARTTLS and the CRAM
  // mechanisms are gone.
  EXPECT_EQ(c.Capabilities.Lines, (std::vector<std::string>{"AUTH LOGIN PLAIN XOAUTH2"}));
  // The 535 left the connection open, so Login can be called again with another mechanism. The
  // transcript has a single STARTTLS, which shows that the secured session is reused.
  c.Mechanism = M::amXOAuth2;
  EXPECT_TRUE(c.Login());
  c.Quit();
  EXPECT_EQ(peer.Transcript(), (std::vector<std::string>{
                                   "C: EHLO client.test",
                                   "C: STARTTLS",
                                   "T: EHLO client.test",
                                   "T: AUTH LOGIN",
                                   "T: dGlt",
                                   "T: dGFuc3RhYWZ0YW5zdGFhZg==",
                                   "T: AUTH XOAUTH2 dXNlcj10aW0BYXV0aD1CZWFyZXIgdGFuc3RhYWZ0YW5zdGFhZgEB",
                                   "T: QUIT",
                               }));
}

TEST_F(SmtpClientTest, AutomaticChoiceGoesOnAfterCram)
{
  ASSERT_TRUE(peer.Start({"starttls=fake", "tlscaps=AUTH CRAM-MD5 PLAIN", "reject=CRAM-MD5"}));
  ClaimedTlsClient c;
  c.Host = "127.0.0.1";
  c.Port = peer.Port();
  c.TlsMode = T::stmStartTls;
  c.Username = kUser;
  c.Password = kPassword;
  c.Connect();
  // A refused CRAM does not end the automatic choice, unlike a refused LOGIN in the test above, so
  // PLAIN follows on the encrypted session.
  EXPECT_TRUE(c.Login());
  EXPECT_TRUE(c.Authenticated);
  c.Quit();
  auto lines = peer.Transcript();
  EXPECT_TRUE(Sent(lines, "T: AUTH CRAM-MD5"));
  EXPECT_TRUE(Sent(lines, "T: AUTH PLAIN AHRpbQB0YW5zdGFhZnRhbnN0YWFm"));
}

TEST_F(SmtpClientTest, ImplicitTlsSecuresBeforeTheGreeting)
{
  ASSERT_TRUE(peer.Start({}));
  ClaimedTlsClient c;
  c.Host = "127.0.0.1";
  c.Port = peer.Port();
  c.TlsMode = T::stmImplicitTls;
  c.Connect();
  // Already 1 after Connect, before Login has been called. The server still advertises STARTTLS,
  // and the unchanged count after Login shows that it is ignored.
  EXPECT_EQ(c.Handshakes, 1);
  EXPECT_TRUE(c.IsSecure());
  EXPECT_TRUE(c.Login());  // no STARTTLS on an encrypted session
  EXPECT_EQ(c.Handshakes, 1);
  c.Quit();
}

TEST_F(SmtpClientTest, QuitNeverRaises)
{
  ASSERT_TRUE(peer.Start({"quit=500"}));
  auto c = Client();
  c->Connect();
  // The 500 is kept as the last reply but not raised, and the connection is closed all the same.
  c->Quit();
  EXPECT_FALSE(c->IsConnected());
  EXPECT_EQ(c->LastReplyCode(), 500);

  // The server hangs up after EHLO without a word: QUIT meets a closed connection.
  SmtpPeer gone;
  ASSERT_TRUE(gone.Start({"hangup=EHLO"}));
  auto d = std::make_unique<TCorvaneSmtpClient>();
  d->Host = "127.0.0.1";
  d->Port = gone.Port();
  d->Connect();
  // Gives the server's close time to arrive, so that Quit meets a dead connection and not one that
  // is still closing.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  d->Quit();
  EXPECT_FALSE(d->IsConnected());
  // And a client whose connection died connects afresh.
  d->Connect();
  EXPECT_TRUE(d->IsConnected());
}

}  // namespace
