// The SMTP client over real TLS against the standard-library Python server (its ssl module on
// loopback) with a chain openssl makes for the test.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "Corvane.Smtp.Sync.h"
#include "Corvane.Tls.h"
#include "NetExpect.h"
#include "TestSupport.h"

namespace {

using T = TCorvaneSmtpTlsMode;

std::filesystem::path Peers()
{
  return std::filesystem::path(__FILE__).parent_path() / "peers";
}

TBytes FileBytes(const std::filesystem::path& path)
{
  auto bytes = wltest::ReadFileBytes(path);
  return TBytes(bytes.begin(), bytes.end());
}

class SmtpTlsTest : public ::testing::Test {
protected:
  void SetUp() override
  {
    if (!wltest::HaveProgram("python3") || !wltest::HaveProgram("openssl"))
      GTEST_SKIP() << "python3 or openssl not installed";
    // Nothing here fetches the intermediate, so its address may point anywhere.
    const std::string command = "sh '" + (Peers() / "make_chain.sh").string() + "' '" + dir_.Path().string() + "' 9";
    ASSERT_EQ(std::system(command.c_str()), 0);
  }

  // The SMTP server with the leaf alone (full = false) or leaf and intermediate.
  void StartSmtp(std::vector<std::string> options, bool full = false)
  {
    smtpPort_ = wltest::FreeTcpPort();
    std::vector<std::string> argv{"python3", (Peers() / "smtp_peer.py").string(), std::to_string(smtpPort_),
                                  (dir_ / "log").string(), "cert=" + (dir_ / (full ? "chain.pem" : "leaf.pem")).string(),
                                  "key=" + (dir_ / "leaf.key").string()};
    argv.insert(argv.end(), options.begin(), options.end());
    ASSERT_TRUE(smtp_.Start(argv, dir_ / "smtp.err"));
    ASSERT_TRUE(smtp_.WaitForPort(smtpPort_));
  }

  std::unique_ptr<TCorvaneSmtpClient> Client(T mode)
  {
    auto c = std::make_unique<TCorvaneSmtpClient>();
    c->Host = "localhost";
    c->Port = static_cast<uint16_t>(smtpPort_);
    c->TlsMode = mode;
    c->HeloName = "client.test";
    c->IoTimeout = 5000;
    c->ConnectTimeout = 5000;
    return c;
  }

  static std::vector<TBytes> Certificates(TCorvaneTlsClient& client)
  {
    std::vector<TBytes> list;
    for (int i = 0; i < client.GetPeerCertificateCount(); ++i)
      list.push_back(client.GetPeerCertificate(i));
    return list;
  }

  wltest::TempDir dir_;
  wltest::PeerProcess smtp_;
  int smtpPort_ = 0;
};

TEST_F(SmtpTlsTest, StartTlsHandsOutTheTlsClient)
{
  StartSmtp({}, true);
  auto c = Client(T::stmRequireStartTls);
  c->Connect();
  EXPECT_EQ(c->GetTlsClient(), nullptr);  // nothing encrypted yet
  EXPECT_TRUE(c->Capabilities.Has("STARTTLS"));
  EXPECT_TRUE(c->Login());
  EXPECT_TRUE(c->IsSecure());
  EXPECT_FALSE(c->Capabilities.Has("STARTTLS"));  // the capabilities announced over TLS
  TCorvaneTlsClient* tls = c->GetTlsClient();
  ASSERT_NE(tls, nullptr);
  auto list = Certificates(*tls);
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0], FileBytes(dir_ / "leaf.der"));
  EXPECT_EQ(list[1], FileBytes(dir_ / "int.der"));
  c->IoTimeout = std::min(c->IoTimeout, 5000);
  c->Quit();
  EXPECT_EQ(c->GetTlsClient(), nullptr);
  EXPECT_FALSE(c->IsConnected());
  EXPECT_NE(wltest::ReadFileText(dir_ / "log").find("SNI: localhost\n"), std::string::npos);
}

TEST_F(SmtpTlsTest, PasswordsGoOutOnlyAfterTheHandshake)
{
  StartSmtp({"caps=STARTTLS", "tlscaps=AUTH PLAIN"});
  auto c = Client(T::stmStartTls);
  c->Username = "tim";
  c->Password = "tanstaaftanstaaf";
  c->Connect();
  EXPECT_TRUE(c->Login());
  EXPECT_TRUE(c->Authenticated);
  c->Quit();
  const std::string log = wltest::ReadFileText(dir_ / "log");
  EXPECT_NE(log.find("T: AUTH PLAIN AHRpbQB0YW5zdGFhZnRhbnN0YWFm"), std::string::npos) << log;
}

TEST_F(SmtpTlsTest, ImplicitTls)
{
  StartSmtp({"implicit=1"}, true);
  auto c = Client(T::stmImplicitTls);
  c->Host = "127.0.0.1";  // an address literal goes out as no server name at all
  c->Connect();
  EXPECT_TRUE(c->IsSecure());
  ASSERT_NE(c->GetTlsClient(), nullptr);
  EXPECT_EQ(c->GetTlsClient()->GetPeerCertificateCount(), 2);
  EXPECT_TRUE(c->Login());
  c->Quit();
  EXPECT_NE(wltest::ReadFileText(dir_ / "log").find("SNI: None\n"), std::string::npos);
}

TEST_F(SmtpTlsTest, HandshakeWithAPlainServerFails)
{
  StartSmtp({"starttls=junk"});  // says 220 to STARTTLS and then goes on in plain text
  auto c = Client(T::stmRequireStartTls);
  c->Connect();
  try {
    c->Login();
    ADD_FAILURE() << "no exception";
  } catch (const ECorvaneException& e) {
    EXPECT_EQ(typeid(e), typeid(ECorvaneException)) << e.Message();
    EXPECT_EQ(e.Message().rfind("TLS: ", 0), 0u) << e.Message();
  }
  EXPECT_FALSE(c->IsSecure());
  c->Quit();
}

}  // namespace
