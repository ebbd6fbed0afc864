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
#include "SmtpPeerTest.h"
#include "TestSupport.h"

namespace {

using T = TCorvaneSmtpTlsMode;

using wltest::FileBytes;

class SmtpTlsTest : public wltest::SmtpPeerTest {
protected:
  void SetUp() override
  {
    if (!wltest::HaveProgram("python3") || !wltest::HaveProgram("openssl"))
      GTEST_SKIP() << "python3 or openssl not installed";
    // Nothing here fetches the intermediate, so its address may point anywhere.
    MakeChain(9);
  }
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
