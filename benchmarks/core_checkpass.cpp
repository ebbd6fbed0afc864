// A full check pass over 200 hosts on loopback TLS servers: one checker for the pass, a TLS 1.3
// handshake, chain build against the test root, judgement and the result applied to the host
// with its history row, host after host as the worker does it. Needs openssl; the servers are
// four openssl s_server processes with the test certificates of the core tests.
#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "Base.DateUtils.h"
#include "Core.CertChecker.h"
#include "Core.HostManager.h"
#include "Core.Settings.h"
#include "Core.Storage.h"
#include "Corvane.X509.Chain.h"

// Sets up a host manager with real servers behind it and times complete passes. TPassBench makes
// certificates in a temporary folder, starts the servers, waits for them to accept connections,
// then opens a database there and adds the hosts. BM_FullPass200Hosts drives the manager in the
// order a pass takes: BeginPass, then BeginProbe, Check and ApplyResult for a target, and EndPass
// last. Set-up and tear-down lie outside the timed loop.
extern char** environ;

namespace {

constexpr int kHosts = 200;
constexpr int kServers = 4;

// Binds to port 0, left so by the zeroed address, so that the system picks a free port, and reads
// the number back. The socket is closed because another process is to bind the port.
int FreePort()
{
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  socklen_t len = sizeof addr;
  getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  close(fd);
  return ntohs(addr.sin_port);
}

bool Accepts(int port)
{
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(static_cast<uint16_t>(port));
  const bool ok = connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  close(fd);
  return ok;
}

struct TPassBench {
  TPassBench()
  {
    folder = std::filesystem::temp_directory_path() / ("wardlight-passbench-" + std::to_string(::getpid()));
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    const std::filesystem::path script =
        std::filesystem::path(WARDLIGHT_SOURCE_DIR) / "tests" / "support" / "peers" / "make_status_certs.sh";
    const std::string command =
        "bash '" + script.string() + "' '" + folder.string() + "' " + std::to_string(FreePort()) + " >/dev/null 2>&1";
    // The status is 0 when the script succeeded. Otherwise the constructor stops here with null
    // pointers and empty lists, which the destructor copes with, and the benchmark is skipped.
    ok = std::system(command.c_str()) == 0;
    if (!ok)
      return;
    for (int i = 0; i < kServers; ++i) {
      const int port = FreePort();
      std::vector<std::string> args{"openssl", "s_server", "-quiet", "-tls1_3",
                                    "-accept", "127.0.0.1:" + std::to_string(port),
                                    "-cert", (folder / "valid.pem").string(),
                                    "-key", (folder / "valid.key").string(),
                                    "-cert_chain", (folder / "valid-chain.pem").string()};
      // These pointers lead into the strings of args, which must stay unchanged until the spawn;
      // the closing null ends the list for posix_spawnp.
      std::vector<char*> argv;
      for (auto& a : args)
        argv.push_back(a.data());
      argv.push_back(nullptr);
      posix_spawn_file_actions_t actions;
      posix_spawn_file_actions_init(&actions);
      posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
      posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
      pid_t pid = 0;
      if (posix_spawnp(&pid, "openssl", &actions, nullptr, argv.data(), environ) == 0)
        pids.push_back(pid);
      posix_spawn_file_actions_destroy(&actions);
      ports.push_back(port);
    }
    // Up to 200 tries 50 ms apart, about 10 seconds for a port; after that the set-up goes on
    // regardless.
    for (int port : ports)
      for (int i = 0; i < 200 && !Accepts(port); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    std::ifstream root(folder / "root.der", std::ios::binary);
    anchors.Add(TBytes(std::istreambuf_iterator<char>(root), {}));
    db = std::make_unique<TLightwardDB>((folder / "Wardlight.db").string());
    settings = std::make_unique<TSettingsManager>(*db);
    manager = std::make_unique<THostManager>(*db, *settings);
    // Host i goes to server i % 4, so hosts 0, 4, 8 and so on share the first port and each port
    // gets 50 hosts.
    for (int i = 0; i < kHosts; ++i)
      manager->AddHost("localhost", ports[i % kServers], "");
  }
  ~TPassBench()
  {
    // Reset by hand, users before what they use: members are otherwise destroyed after this body,
    // when the folder with the database file is already gone.
    manager.reset();
    settings.reset();
    db.reset();
    for (pid_t pid : pids) {
      kill(pid, SIGTERM);
      // Waiting reaps the child and makes sure the server has ended before its certificate files
      // are removed.
      waitpid(pid, nullptr, 0);
    }
    std::filesystem::remove_all(folder);
  }
  std::filesystem::path folder;
  bool ok = false;
  std::vector<pid_t> pids;
  std::vector<int> ports;
  TCorvaneX509TrustAnchors anchors;
  std::unique_ptr<TLightwardDB> db;
  std::unique_ptr<TSettingsManager> settings;
  std::unique_ptr<THostManager> manager;
};

void BM_FullPass200Hosts(benchmark::State& state)
{
  TPassBench bench;
  if (!bench.ok) {
    state.SkipWithError("openssl is needed for the loopback servers");
    return;
  }
  int64_t failures = 0;
  for (auto _ : state) {
    TCertChecker checker(&bench.anchors, false);
    std::vector<TCheckTarget> targets = bench.manager->BeginPass(nullptr);
    int32_t done = 0;
    for (TCheckTarget& target : targets) {
      if (bench.manager->BeginProbe(target) != TProbeTurn::ptProbe)
        continue;
      TCertCheckResult result;
      checker.Check(result, target.Address, target.Port, 10000);
      if (result.Status != TCertStatus::csOK)
        ++failures;
      if (bench.manager->ApplyResult(target, result))
        bench.manager->SetProgressDone(++done);
    }
    bench.manager->EndPass();
  }
  // Counts kHosts for each pass, skipped hosts included: two passes in 4 seconds give 400 / 4 =
  // 100 hosts a second.
  state.counters["hosts/s"] = benchmark::Counter(static_cast<double>(state.iterations() * kHosts),
                                                 benchmark::Counter::kIsRate);
  state.counters["failures"] = static_cast<double>(failures);
}
// Real time, because the servers' work and the waits on sockets are not CPU time of this thread.
BENCHMARK(BM_FullPass200Hosts)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();

}  // namespace
