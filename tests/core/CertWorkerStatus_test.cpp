// One host per status through the real worker: the checker probes an openssl s_server on
// loopback, the test root comes from trusted-roots.pem in a temporary data folder, and the
// result lands in the host and in a history row of the real database.
#include <gtest/gtest.h>

#include <sys/socket.h>

#include <atomic>
#include <chrono>
#include <future>
#include <fstream>
#include <thread>

#include "../tls/LoopbackPeer.h"
#include "StatusPeers.h"
#include "Core.CertWorker.h"
#include "Core.HostManager.h"
#include "Core.Settings.h"
#include "Core.Storage.h"
#include "CoreTestSupport.h"
#include "Corvane.X509.Windows.h"

namespace {

using namespace std::chrono_literals;
using wltest::StatusCertificates;

class WorkerProbeTest : public wltest::DataFolderTest {
protected:
  WorkerProbeTest()
  {
    // The user's roots file of the data folder only: the system bundle would add seconds of
    // start-up under the sanitizers and nothing the tests look at.
    options.LoadAnchors = [] {
      TCorvaneX509RootStorePaths paths = DefaultRootStorePaths();
      paths.Bundle = "/nonexistent/ca-certificates.crt";
      paths.CertFolder = "/nonexistent/certs";
      return LoadSystemTrustAnchors(paths);
    };
  }
  ~WorkerProbeTest() override
  {
    manager.StopWorker();
  }

  TCheckWorkerOptions options;
  void SetUp() override
  {
    WL_REQUIRE_STATUS_CERTIFICATES();
    std::filesystem::create_directories(DefaultRootStorePaths().UserFile.parent_path());
    std::ofstream roots(DefaultRootStorePaths().UserFile);
    roots << wltest::ReadFileText(StatusCertificates::Get() / "root.pem");
    settings.SetInt("TIMEOUT", 10000);
  }

  // Starts the worker and waits for its first full pass to end.
  void RunFirstPass(int32_t hosts)
  {
    manager.StartWorker(options);
    const auto end = std::chrono::steady_clock::now() + 120s;
    while (std::chrono::steady_clock::now() < end) {
      bool checking = false;
      int32_t done = 0, total = 0;
      TDateTime due = 0;
      manager.GetProgress(checking, done, total, due);
      if (!checking && done == hosts && due != 0)
        return;
      std::this_thread::sleep_for(10ms);
    }
    ADD_FAILURE() << "the first pass did not end";
  }

  std::string Query(const std::string& sql)
  { return wltest::QueryText(db, sql); }

  TLightwardDB db;
  TSettingsManager settings{db};
  THostManager manager{db, settings};
  wltest::PeerProcess server;
  wltest::PeerProcess issuers;
};

struct StatusCase {
  const char* Label;
  const char* Certificate;
  std::vector<std::string> ServerOptions;
  const char* Address;
  TCertStatus Status;
  char Grade;
  bool Ipv6 = false;
  bool SendChain = true;
};

void PrintTo(const StatusCase& c, std::ostream* os) { *os << c.Label; }

class WorkerStatusTest : public WorkerProbeTest, public ::testing::WithParamInterface<StatusCase> {};

const std::vector<std::string> kLegacy{"-cipher", "DEFAULT@SECLEVEL=0"};
std::vector<std::string> Legacy(const char* version)
{
  std::vector<std::string> options{version};
  options.insert(options.end(), kLegacy.begin(), kLegacy.end());
  return options;
}

INSTANTIATE_TEST_SUITE_P(
    Statuses, WorkerStatusTest,
    ::testing::Values(StatusCase{"valid_tls13", "valid", {"-tls1_3"}, "localhost", TCertStatus::csOK, 'A'},
                      StatusCase{"valid_tls12", "valid", {"-tls1_2"}, "localhost", TCertStatus::csOK, 'B'},
                      StatusCase{"valid_tls11", "valid", Legacy("-tls1_1"), "localhost", TCertStatus::csOK, 'C'},
                      StatusCase{"valid_tls10", "valid", Legacy("-tls1"), "localhost", TCertStatus::csOK, 'D'},
                      StatusCase{"ip_literal", "valid", {"-tls1_3"}, "127.0.0.1", TCertStatus::csOK, 'A'},
                      StatusCase{"ipv6_literal", "valid", {"-tls1_3"}, "::1", TCertStatus::csOK, 'A', true},
                      StatusCase{"expiring", "expiring", {"-tls1_3"}, "localhost", TCertStatus::csExpiring, 'B'},
                      StatusCase{"expired", "expired", {"-tls1_3"}, "localhost", TCertStatus::csExpired, 'F'},
                      StatusCase{"not_yet_valid", "future", {"-tls1_3"}, "localhost", TCertStatus::csChainError, 'F'},
                      StatusCase{"self_signed", "selfsigned", {"-tls1_3"}, "localhost", TCertStatus::csOK, 'B'},
                      StatusCase{"untrusted_root", "untrusted", {"-tls1_3"}, "localhost", TCertStatus::csChainError,
                                 'F'},
                      StatusCase{"wrong_name", "wrongname", {"-tls1_3"}, "localhost", TCertStatus::csMismatch, 'F'},
                      StatusCase{"rsa1024", "rsa1024", Legacy("-tls1_3"), "localhost", TCertStatus::csOK, 'C'},
                      StatusCase{"sha1_signature", "sha1", Legacy("-tls1_3"), "localhost", TCertStatus::csOK, 'C'}),
    [](const ::testing::TestParamInfo<StatusCase>& info) { return std::string(info.param.Label); });

TEST_P(WorkerStatusTest, StatusGradeAndHistory)
{
  const StatusCase& c = GetParam();
  const int port = wltest::StartTlsServer(server, c.Certificate, c.ServerOptions, c.Ipv6, c.SendChain);
  ASSERT_NE(port, 0);
  const int32_t id = manager.AddHost(c.Address, port, "")->ID;
  RunFirstPass(1);
  manager.StopWorker();

  manager.Lock();
  const THost& host = *manager.FindByID(id);
  EXPECT_EQ(host.Status, c.Status) << StatusText(host.Status) << ": " << host.ErrorMessage;
  EXPECT_EQ(host.Grade, c.Grade);
  EXPECT_EQ(host.ErrorMessage, "");
  EXPECT_EQ(host.CertInfo.Fingerprint, UpperCase(StatusCertificates::Get().Certificate(c.Certificate)->Fingerprint()));
  const std::string version = host.CertInfo.TLSVersion;
  manager.Unlock();
  EXPECT_EQ(Query("SELECT STATUS, GRADE, CHECK_COUNT, TLS_VERSION FROM CHECK_HISTORY WHERE HOST_ID = " +
                  std::to_string(id)),
            std::to_string(static_cast<int>(c.Status)) + "," + std::string(1, c.Grade) + ",1," + version);
}

TEST_F(WorkerProbeTest, SharedMissingIntermediateIsFetchedOncePerPass)
{
  ASSERT_TRUE(wltest::StartIssuerServer(issuers));
  const int port = wltest::StartTlsServer(server, "valid", {"-tls1_3"}, false, false);
  ASSERT_NE(port, 0);
  const int32_t a = manager.AddHost("localhost", port, "")->ID;
  const int32_t b = manager.AddHost("127.0.0.1", port, "")->ID;
  RunFirstPass(2);
  manager.StopWorker();
  for (int32_t id : {a, b}) {
    manager.Lock();
    const THost& host = *manager.FindByID(id);
    EXPECT_EQ(host.Status, TCertStatus::csOK) << host.ErrorMessage;
    EXPECT_TRUE(host.CertInfo.MissingIntermediates);
    EXPECT_EQ(host.Grade, 'B');  // capped for the missing intermediate
    EXPECT_EQ(host.Chain.size(), 3u);
    manager.Unlock();
  }
  const std::string log = wltest::ReadFileText(StatusCertificates::Get() / "http.log");
  size_t fetches = 0;
  for (size_t at = log.find("GET /int.der"); at != std::string::npos; at = log.find("GET /int.der", at + 1))
    ++fetches;
  EXPECT_EQ(fetches, 1u) << log;
}

TEST_F(WorkerProbeTest, FailedProbesAreRecordedAndTheNextHostIsChecked)
{
  const int port = wltest::StartTlsServer(server, "valid", {"-tls1_3"});
  ASSERT_NE(port, 0);
  const wltest::ClosedTcpPort closedPort;
  const int32_t closed = manager.AddHost("127.0.0.1", closedPort.Port(), "")->ID;
  const int32_t unknown = manager.AddHost("no-such-host.invalid", 443, "")->ID;
  const int32_t good = manager.AddHost("localhost", port, "")->ID;
  RunFirstPass(3);
  manager.StopWorker();
  manager.Lock();
  EXPECT_EQ(manager.FindByID(closed)->Status, TCertStatus::csUnreachable);
  EXPECT_EQ(manager.FindByID(unknown)->Status, TCertStatus::csUnreachable);
  EXPECT_FALSE(manager.FindByID(unknown)->ErrorMessage.empty());
  EXPECT_EQ(manager.FindByID(closed)->Grade, '-');
  EXPECT_EQ(manager.FindByID(good)->Status, TCertStatus::csOK);
  manager.Unlock();
  EXPECT_EQ(Query("SELECT STATUS, GRADE, SUBJECT_CN FROM CHECK_HISTORY WHERE HOST_ID = " + std::to_string(closed)),
            "5,-,<null>");
}

// An internationalised name through the real worker: "bücher.example" is looked up, sent as the
// server name and matched as "xn--bcher-kva.example". The name is found in a hosts file of the
// test's own mount namespace; the server shows the certificate for the A-label only to a client
// that names it, and a localhost certificate to any other. The host keeps the name as typed.
TEST_F(WorkerProbeTest, AnInternationalNameIsProbedAsItsALabel)
{
  const std::filesystem::path hosts = data.Path() / "hosts";
  std::ofstream(hosts) << "127.0.0.1 localhost\n127.0.0.1 xn--bcher-kva.example\n";
  if (const std::string why = wltest::UsePrivateHostsFile(hosts); !why.empty())
    GTEST_SKIP() << why;
  const StatusCertificates& certs = StatusCertificates::Get();
  const std::filesystem::path dir = data.Path();
  std::ofstream(dir / "idn.cnf") << "[e]\nbasicConstraints = critical,CA:false\n"
                                    "keyUsage = critical,digitalSignature\nextendedKeyUsage = serverAuth\n"
                                    "subjectAltName = DNS:xn--bcher-kva.example\n";
  const std::string made = wltest::RunCommand(
      "cd '" + dir.string() + "' && openssl req -new -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes "
      "-keyout idn.key -subj /CN=xn--bcher-kva.example -out idn.csr 2>&1 && openssl x509 -req -in idn.csr -CA '" +
      (certs / "root.pem").string() + "' -CAkey '" + (certs / "root.key").string() +
      "' -set_serial 4242 -days 30 -extfile idn.cnf -extensions e -out idn.pem 2>&1 && echo made");
  ASSERT_NE(made.find("made"), std::string::npos) << made;
  const int port = wltest::StartTlsServer(server, "valid",
                                          {"-tls1_3", "-servername", "xn--bcher-kva.example", "-cert2",
                                           (dir / "idn.pem").string(), "-key2", (dir / "idn.key").string()});
  ASSERT_NE(port, 0);
  const int32_t id = manager.AddHost("bücher.example", port, "Bücher")->ID;
  RunFirstPass(1);
  manager.StopWorker();

  manager.Lock();
  const THost& host = *manager.FindByID(id);
  EXPECT_EQ(host.Status, TCertStatus::csOK) << StatusText(host.Status) << ": " << host.ErrorMessage;
  EXPECT_EQ(host.Grade, 'A');
  EXPECT_EQ(host.ErrorMessage, "");
  EXPECT_EQ(host.CertInfo.SubjectCN, "xn--bcher-kva.example");
  EXPECT_EQ(host.Address, "bücher.example");
  manager.Unlock();
  const std::vector<THostSnapshot> shown = manager.GetSnapshots();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].Address, "bücher.example");
  EXPECT_EQ(Query("SELECT h.ADDRESS, c.STATUS, c.SUBJECT_CN FROM HOST h JOIN CHECK_HISTORY c ON c.HOST_ID = h.ID"),
            "bücher.example," + std::to_string(static_cast<int>(TCertStatus::csOK)) + ",xn--bcher-kva.example");
}

TEST_F(WorkerProbeTest, SmtpHostGoesThroughStartTls)
{
  if (!wltest::HaveProgram("python3"))
    GTEST_SKIP() << "python3 not installed";
  const std::filesystem::path log = data.Path() / "smtp.log";
  const int port = server.StartOnFreePort([&](int p) { return wltest::SmtpServerCommand(p, log); });
  ASSERT_NE(port, 0);
  options.ExtraSmtpPort = port;  // probed as ports 25 and 587 are
  // The whole conversation (greeting, EHLO, STARTTLS, handshake) shares one time-out: leave room
  // for a loaded machine running the sanitizer build.
  settings.SetInt("TIMEOUT", 30000);
  const int32_t id = manager.AddHost("localhost", port, "")->ID;
  RunFirstPass(1);
  manager.StopWorker();
  manager.Lock();
  EXPECT_EQ(manager.FindByID(id)->Status, TCertStatus::csOK) << manager.FindByID(id)->ErrorMessage;
  EXPECT_EQ(manager.FindByID(id)->CertInfo.SubjectCN, "localhost");
  manager.Unlock();
  const std::string said = wltest::ReadFileText(log);
  EXPECT_NE(said.find("C: STARTTLS"), std::string::npos) << said;
  EXPECT_EQ(Query("SELECT STATUS FROM CHECK_HISTORY WHERE HOST_ID = " + std::to_string(id)), "0");
}

// The host being probed is removed while its peer says nothing (as a TLS server, and as a mail
// server whose greeting never comes): it leaves the pass's number at once, its probe ends, and
// the pass goes on with the next host, which its own probe judges. The probe time-out is ten
// minutes; the test's limit of a minute only keeps a failing test from hanging.
TEST_F(WorkerProbeTest, RemovingTheHostBeingProbedEndsItsProbeAndThePassGoesOn)
{
  struct Case {
    const char* Label;
    bool Smtp;
    bool Together;  // in a removal of many, as a selection goes
  } cases[] = {{"tls", false, false}, {"smtp", true, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Label);
    wltest::LoopbackListener silent;
    ASSERT_TRUE(silent.Ok());
    std::atomic<int> accepted{0};
    silent.Serve([&](int fd) {
      silent.Hold(fd);
      ++accepted;
    });
    const wltest::ClosedTcpPort closedPort;
    settings.SetInt("TIMEOUT", 600000);
    options.ExtraSmtpPort = c.Smtp ? silent.Port() : 0;
    THostManager local{db, settings};
    const int32_t held = local.AddHost("127.0.0.1", silent.Port(), "")->ID;
    const int32_t next = local.AddHost("127.0.0.1", closedPort.Port(), "")->ID;
    local.StartWorker(options);
    auto progress = [&](bool& checking, int32_t& done, int32_t& total) {
      TDateTime due = 0;
      local.GetProgress(checking, done, total, due);
    };
    auto heldChecking = [&] {
      THostManagerLock lock(local);
      return local.FindByID(held)->Status == TCertStatus::csChecking;
    };
    const auto waitEnd = std::chrono::steady_clock::now() + 60s;
    while ((accepted == 0 || !heldChecking()) && std::chrono::steady_clock::now() < waitEnd)
      std::this_thread::sleep_for(10ms);
    ASSERT_EQ(accepted, 1);
    bool checking = false;
    int32_t done = 0, total = 0;
    progress(checking, done, total);
    EXPECT_EQ(total, 2);

    if (c.Together)
      local.RemoveHosts({held});
    else
      local.RemoveHostByID(held);
    progress(checking, done, total);
    EXPECT_EQ(total, 1) << "the removed host still counts in the pass";
    EXPECT_LE(done, 1);

    bool ended = false;
    while (!ended && std::chrono::steady_clock::now() < waitEnd + 60s) {
      std::this_thread::sleep_for(10ms);
      TDateTime due = 0;
      local.GetProgress(checking, done, total, due);
      ended = !checking && due != 0;
    }
    ASSERT_TRUE(ended) << "the pass waited for the removed host's probe";
    EXPECT_EQ(done, 1);
    EXPECT_EQ(total, 1);
    {
      THostManagerLock lock(local);
      ASSERT_EQ(local.GetHostCount(), 1);
      const THost& host = *local.FindByID(next);
      EXPECT_EQ(host.Status, TCertStatus::csUnreachable) << host.ErrorMessage;
    }
    EXPECT_EQ(Query("SELECT HOST_ID, STATUS FROM CHECK_HISTORY WHERE HOST_ID IN (" + std::to_string(held) + ", " +
                    std::to_string(next) + ")"),
              std::to_string(next) + ",5");
    EXPECT_TRUE(local.GetStorageError().empty()) << local.GetStorageError();
    local.StopWorker();
    local.RemoveHostByID(next);
  }
}

TEST_F(WorkerProbeTest, StopEndsTheProbeInProgressAndRecordsNothingForIt)
{
  // A peer that accepts and then says nothing at all, once as a TLS server and once as a mail
  // server (whose greeting never comes). The probe time-out is ten minutes, so only ending the
  // probe itself lets the stop return: the test's own limit of a minute is there to fail the
  // test rather than hang it, not to time anything.
  struct Case {
    const char* Label;
    bool Smtp;
  } cases[] = {{"tls", false}, {"smtp", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Label);
    auto silent = std::make_unique<wltest::LoopbackListener>();
    ASSERT_TRUE(silent->Ok());
    std::atomic<int> accepted{0};
    silent->Serve([&](int fd) {
      silent->Hold(fd);
      ++accepted;
    });
    settings.SetInt("TIMEOUT", 600000);
    options.ExtraSmtpPort = c.Smtp ? silent->Port() : 0;
    THostManager local{db, settings};
    const int32_t held = local.AddHost("127.0.0.1", silent->Port(), "")->ID;
    const int32_t skipped = local.AddHost("localhost", silent->Port(), "")->ID;
    local.StartWorker(options);
    // The probe is under way once the pass has begun and the peer took its connection (a
    // connection alone could be another process's, made to a port that was free a moment ago).
    auto passBegun = [&] {
      local.Lock();
      const bool checking = local.FindByID(held)->Status == TCertStatus::csChecking;
      local.Unlock();
      return checking;
    };
    const auto waitEnd = std::chrono::steady_clock::now() + 60s;
    while ((accepted == 0 || !passBegun()) && std::chrono::steady_clock::now() < waitEnd)
      std::this_thread::sleep_for(10ms);
    ASSERT_EQ(accepted, 1);

    std::future<void> stopped = std::async(std::launch::async, [&] { local.StopWorker(); });
    const bool stoppedInTime = stopped.wait_for(60s) == std::future_status::ready;
    EXPECT_TRUE(stoppedInTime) << "the stop waited for the probe";
    silent.reset();  // a stop still waiting ends with the peer's connections
    stopped.get();

    EXPECT_EQ(accepted.load(), 1);  // the rest of the pass was skipped
    local.Lock();
    for (int32_t id : {held, skipped}) {
      const THost& host = *local.FindByID(id);
      EXPECT_EQ(host.Status, TCertStatus::csChecking) << id << ": " << host.ErrorMessage;
      EXPECT_EQ(host.LastStatus, TCertStatus::csPending) << id;
      EXPECT_EQ(host.ErrorMessage, "") << id;
    }
    local.Unlock();
    EXPECT_EQ(Query("SELECT COUNT(*) FROM CHECK_HISTORY WHERE HOST_ID IN (" + std::to_string(held) + ", " +
                    std::to_string(skipped) + ")"),
              "0");
  }
}

}  // namespace
