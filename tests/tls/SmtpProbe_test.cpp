// The whole probe the monitoring core runs on a host, without the core: connect, TLS directly
// or after STARTTLS with the Python server, take the certificates, build the chain against a
// test anchor, and fetch the missing intermediate from the leaf's caIssuers address served by
// python3 -m http.server.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "Base.DateUtils.h"
#include "Corvane.Http.Sync.h"
#include "Corvane.Smtp.Sync.h"
#include "Corvane.Tls.h"
#include "Corvane.Transport.Sync.h"
#include "Corvane.X509.Chain.h"
#include "NetExpect.h"
#include "SmtpPeerTest.h"
#include "TestSupport.h"

namespace {

using T = TCorvaneSmtpTlsMode;
using F = TCorvaneX509ChainFlag;

using wltest::FileBytes;

// Adds to the SMTP fixture an HTTP server for the test's folder and the chain step that fetches
// from it. SetUp only makes the certificates; each test starts both servers itself, and StartHttp
// has to come before Probe, which downloads from that server.
class SmtpProbeTest : public wltest::SmtpPeerTest {
protected:
  void SetUp() override
  {
    // A skip raised in SetUp also keeps the test body from running.
    if (!wltest::HaveProgram("python3") || !wltest::HaveProgram("openssl"))
      GTEST_SKIP() << "python3 or openssl not installed";
    // The port is picked before the chain is made because the leaf's caIssuers address contains
    // it; StartHttp later serves on the same number.
    httpPort_ = wltest::FreeTcpPort();
    MakeChain(httpPort_);
  }

  using SmtpPeerTest::Certificates;

  // Declaring this overload would hide the base class's Certificates for a TLS client, hence the
  // using declaration above it.
  static TCorvaneX509DerList Certificates(TCorvaneStreamTransport& transport)
  {
    TCorvaneX509DerList list;
    for (int i = 0; i < transport.GetPeerCertificateCount(); ++i) {
      TBytes der;
      transport.GetPeerCertificate(der, i);
      list.push_back(der);
    }
    return list;
  }

  // The monitoring core's chain step: build, and while the chain is incomplete fetch what the
  // last certificate's caIssuers address gives and build again.
  TCorvaneX509ChainStatus Probe(TCorvaneX509DerList list, int& fetched)
  {
    TCorvaneX509TrustAnchors anchors;
    anchors.Add(FileBytes(dir_ / "root.der"));
    auto chain = TCorvaneX509Chain::Build(list, &anchors, NowUTC());
    fetched = 0;
    // Three fetches at most, so a chain that never completes cannot loop forever. In these tests
    // one is enough: leaf, fetched intermediate, then the root among the anchors.
    while (chain->Status().Contains(F::cfIncomplete) && fetched < 3) {
      const TCorvaneX509Certificate* last = chain->GetCertificate(chain->GetCount() - 1);
      if (last->GetCaIssuerUrlCount() == 0)
        break;
      EXPECT_EQ(last->GetCaIssuerUrl(0), "http://127.0.0.1:" + std::to_string(httpPort_) + "/int.der");
      TCorvaneHttpClient http;
      http.IoTimeout = 5000;
      if (!http.Request("GET", last->GetCaIssuerUrl(0)) || http.GetStatusCode() != 200) {
        ADD_FAILURE() << "fetch failed: " << http.ErrorMessage;
        break;
      }
      ++fetched;
      // The list is Probe's own copy, so the caller's stays as the server sent it. The new
      // certificate goes to the end, and the chain is rebuilt from the whole list.
      list.push_back(http.Body);
      chain = TCorvaneX509Chain::Build(list, &anchors, NowUTC());
    }
    return chain->Status();
  }

  void StartHttp()
  {
    ASSERT_TRUE(http_.Start({"python3", "-m", "http.server", "--bind", "127.0.0.1", "--directory",
                             dir_.Path().string(), std::to_string(httpPort_)},
                            dir_ / "http.err"));
    // Waiting here keeps Probe from asking before the server listens.
    ASSERT_TRUE(http_.WaitUntilListening(httpPort_)) << "the port the certificates name is another's";
  }

  // A member of the derived class is destroyed before the base's dir_, the folder this server
  // reads from.
  wltest::PeerProcess http_;
  int httpPort_ = 0;
};

TEST_F(SmtpProbeTest, WholeProbeViaStartTls)
{
  StartHttp();
  StartSmtp({});
  auto c = Client(T::stmRequireStartTls);
  c->Connect();
  c->Login();
  ASSERT_NE(c->GetTlsClient(), nullptr);
  auto list = Certificates(*c->GetTlsClient());
  c->IoTimeout = std::min(c->IoTimeout, 5000);
  c->Quit();
  // StartSmtp was called without full, so the server presents the leaf alone and the intermediate
  // is left for Probe to fetch.
  ASSERT_EQ(list.size(), 1u);

  TCorvaneX509TrustAnchors anchors;
  anchors.Add(FileBytes(dir_ / "root.der"));
  // Building without a fetch must report the gap first; otherwise the success below would not show
  // that the download closed it.
  EXPECT_TRUE(TCorvaneX509Chain::Build(list, &anchors, NowUTC())->Status().Contains(F::cfIncomplete));
  int fetched = 0;
  EXPECT_TRUE(Probe(list, fetched).Empty());
  EXPECT_EQ(fetched, 1);
}

TEST_F(SmtpProbeTest, WholeProbeDirect)
{
  StartHttp();
  StartSmtp({"implicit=1"});
  auto socket = std::make_unique<TCorvaneTcpSocket>();
  socket->SetConnectTimeout(5000);
  socket->SetIoTimeout(5000);
  socket->Connect("localhost", static_cast<uint16_t>(smtpPort_));
  // The transport takes over the socket, so the socket's own time-outs and Connect have to come
  // before this.
  TCorvaneTlsTransport transport(std::move(socket), "localhost");
  transport.SetTimeout(5000);
  transport.Handshake();
  // Copied out before Close, while the session is still open.
  auto list = Certificates(transport);
  EXPECT_NE(transport.Client().CipherSuite(), 0);
  transport.Close();
  ASSERT_EQ(list.size(), 1u);
  int fetched = 0;
  // An empty status means that no flag at all is left, not only that cfIncomplete is gone.
  EXPECT_TRUE(Probe(list, fetched).Empty());
  EXPECT_EQ(fetched, 1);
}

}  // namespace
