// Full handshakes per second of the TLS transport against openssl s_server on loopback: TLS 1.3
// over x25519 with AES-128-GCM and TLS 1.2 with ECDHE-RSA and AES-128-GCM, each with an RSA-2048
// leaf; every iteration connects, completes the handshake and closes. For a comparison with
// `openssl s_time -connect 127.0.0.1:<port> -new` against the same servers, start them yourself
// and name their ports in WARDLIGHT_TLS_BENCH_PORT13 and WARDLIGHT_TLS_BENCH_PORT12.
#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "Corvane.Transport.Sync.h"

namespace {

// Both benchmarks share one lazily built server object, which supplies a port per protocol
// version; the loop then opens a fresh connection to that port each round. The object takes its
// ports from the environment, or makes a key and certificate in a temporary folder and forks its
// own servers, which its destructor stops. A port counts as ready once a plain TCP connect to it
// succeeds.
int FreePort()
{
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // The port is still zero here, so the kernel picks an unused one, and getsockname reads it back
  // into the same struct.
  bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t len = sizeof a;
  getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  close(fd);
  return ntohs(a.sin_port);
}

bool Accepting(int port)
{
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const bool ok = connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  close(fd);
  return ok;
}

// One openssl s_server per protocol version with a certificate made for the run.
class Servers {
public:
  static Servers& Get()
  {
    // Built on the first call and destroyed at normal process exit, so the servers start once and
    // outlive both benchmarks.
    static Servers instance;
    return instance;
  }
  int Port13() const { return port13_; }
  int Port12() const { return port12_; }
  bool Ok() const { return ok_; }

  ~Servers()
  {
    // The list stays empty when the ports came from the environment, so servers started by hand
    // keep running.
    for (pid_t pid : pids_) {
      kill(pid, SIGTERM);
      waitpid(pid, nullptr, 0);
    }
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::error_code ec;
    if (!dir_.empty())
      std::filesystem::remove_all(dir_, ec);
  }

private:
  Servers()
  {
    const char* given13 = std::getenv("WARDLIGHT_TLS_BENCH_PORT13");
    const char* given12 = std::getenv("WARDLIGHT_TLS_BENCH_PORT12");
    // Both variables are needed; with only one set, it is ignored and two servers are started
    // here.
    if (given13 != nullptr && given12 != nullptr) {
      port13_ = std::atoi(given13);
      port12_ = std::atoi(given12);
      ok_ = Accepting(port13_) && Accepting(port12_);
      return;
    }
    char folder[] = "/tmp/wl-tls-bench-XXXXXX";
    if (mkdtemp(folder) == nullptr)
      return;
    dir_ = folder;
    const std::string cert = (dir_ / "cert.pem").string();
    const std::string key = (dir_ / "key.pem").string();
    // -nodes leaves the key unencrypted, so the server can load it without asking for a
    // passphrase.
    const std::string make = "openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=localhost -keyout " + key +
                             " -out " + cert + " >/dev/null 2>&1";
    if (std::system(make.c_str()) != 0)
      return;
    port13_ = Start({"-tls1_3", "-ciphersuites", "TLS_AES_128_GCM_SHA256"}, cert, key);
    port12_ = Start({"-tls1_2", "-cipher", "ECDHE-RSA-AES128-GCM-SHA256"}, cert, key);
    ok_ = port13_ > 0 && port12_ > 0;
  }

  // Returns the port once the child accepts connections, or 0 after 100 tries with 50 ms pauses,
  // about five seconds. A failed exec shows up only as that timeout.
  int Start(const std::vector<std::string>& options, const std::string& cert, const std::string& key)
  {
    const int port = FreePort();
    std::vector<std::string> argv = {"openssl", "s_server", "-quiet", "-accept", "127.0.0.1:" + std::to_string(port),
                                     "-cert", cert, "-key", key, "-www"};
    argv.insert(argv.end(), options.begin(), options.end());
    const pid_t pid = fork();
    if (pid == 0) {
      // execvp needs a null-terminated array of mutable pointers; these point into the strings of
      // argv, which must stay alive until the call.
      std::vector<char*> args;
      for (auto& a : argv)
        args.push_back(a.data());
      args.push_back(nullptr);
      freopen("/dev/null", "w", stdout);
      freopen("/dev/null", "w", stderr);
      execvp(args[0], args.data());
      // Reached only if execvp fails; _exit skips the exit handlers and static destructors copied
      // from the parent.
      _exit(127);
    }
    // Recorded before the polling, so the destructor also ends a child that never became ready.
    pids_.push_back(pid);
    for (int i = 0; i < 100; ++i) {
      if (Accepting(port))
        return port;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return 0;
  }

  std::filesystem::path dir_;
  std::vector<pid_t> pids_;
  int port13_ = 0;
  int port12_ = 0;
  bool ok_ = false;
};

void Handshakes(benchmark::State& state, bool tls13)
{
  Servers& servers = Servers::Get();
  if (!servers.Ok()) {
    state.SkipWithError("openssl s_server could not be started");
    return;
  }
  const int port = tls13 ? servers.Port13() : servers.Port12();
  for (auto _ : state) {
    auto socket = std::make_unique<TCorvaneTcpSocket>();
    socket->SetConnectTimeout(5000);
    socket->Connect("127.0.0.1", static_cast<uint16_t>(port));
    TCorvaneTlsTransport transport(std::move(socket), "localhost");
    transport.SetTimeout(10000);
    transport.Handshake();
    transport.Close();
  }
  // kIsRate divides the count by the elapsed time: 500 iterations in 2 s give 250.
  state.counters["handshakes_per_second"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  state.SetLabel("port " + std::to_string(port));
}

void BM_TlsHandshake13(benchmark::State& state) { Handshakes(state, true); }
void BM_TlsHandshake12Ecdhe(benchmark::State& state) { Handshakes(state, false); }

}  // namespace

// Real time is used because part of each handshake is spent waiting for the server process, which
// this process's CPU time leaves out.
BENCHMARK(BM_TlsHandshake13)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_TlsHandshake12Ecdhe)->Unit(benchmark::kMillisecond)->UseRealTime();
