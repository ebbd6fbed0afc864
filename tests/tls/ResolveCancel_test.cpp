// Name resolution under a cancellation token, against a name server that really never answers:
// the test program runs itself again in private namespaces whose resolv.conf points at a silent
// UDP socket on loopback (SilentResolver.h), and the case inside checks that a Cancel ends a
// lookup in progress at once, that the abandoned lookup's thread ends by itself and nothing
// stays behind (the sanitizer's leak check at the inner program's exit), and that answers and
// failures are those of a lookup without a token.
#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <future>
#include <sstream>
#include <thread>

#include "Corvane.Sync.h"
#include "Corvane.Sys.h"
#include "NetExpect.h"
#include "SilentResolver.h"
#include "TestSupport.h"

extern char** environ;

namespace {

using namespace std::chrono_literals;

// Exposes the socket's own resolution.
class TResolvingSocket : public TCorvaneTcpSocket {
public:
  using TCorvaneTcpSocket::Resolve;
};

int ProcessThreads()
{
  int count = 0;
  if (DIR* dir = opendir("/proc/self/task")) {
    while (dirent* entry = readdir(dir))
      count += entry->d_name[0] != '.';
    closedir(dir);
  }
  return count;
}

// Reads the queries that came so far, so that the next one can be told from them.
void DrainQueries(int silent)
{
  char buffer[512];
  while (recv(silent, buffer, sizeof buffer, MSG_DONTWAIT) > 0) {
  }
}

std::string EndpointsText(const TEndpointArray& endpoints)
{
  std::string text;
  for (const TEndpoint& e : endpoints)
    text += e.Address + "/" + std::to_string(e.Port) + " ";
  return text;
}

}  // namespace

TEST(ResolveCancel, AStopEndsALookupTheNameServerNeverAnswers)
{
  wltest::TempDir dir;
  const std::filesystem::path conf = dir.Path() / "resolv.conf";
  // Each lookup gives up after a few seconds by itself, so the abandoned one is seen to end.
  wltest::SilentResolverProcess::WriteResolvConf(conf, "timeout:2 attempts:1");
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e)
    env.emplace_back(*e);
  const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
  wltest::SilentResolverProcess inner;
  std::string whyNot;
  if (!inner.Start({self, "--gtest_filter=ResolveCancelInside.DISABLED_StopEndsTheLookup",
                    "--gtest_also_run_disabled_tests"},
                   env, conf, dir.Path() / "inner.log", true, whyNot))
    GTEST_SKIP() << "cannot run a process in private user, mount and network namespaces here: " << whyNot;
  const int status = inner.WaitForExit(180000);
  const std::string log = wltest::ReadFileText(dir.Path() / "inner.log");
  EXPECT_EQ(status, 0) << log;
  EXPECT_NE(log.find("[  PASSED  ] 1 test"), std::string::npos) << log;
  EXPECT_EQ(log.find("SKIPPED"), std::string::npos) << log;
  std::istringstream lines(log);
  for (std::string line; std::getline(lines, line);)
    if (line.rfind("measured:", 0) == 0)
      std::printf("%s\n", line.c_str());
}

// Runs only inside the namespaces the case above makes (the silent socket is kept as
// KeptSocket there).
TEST(ResolveCancelInside, DISABLED_StopEndsTheLookup)
{
  const int silent = wltest::SilentResolverProcess::KeptSocket;
  if (fcntl(silent, F_GETFD) < 0)
    GTEST_SKIP() << "runs inside the namespaces of ResolveCancel.AStopEndsALookupTheNameServerNeverAnswers";

  TCorvaneCancelToken token;
  {
    // A name from /etc/hosts: the same endpoints with a token as without.
    const TCorvaneCancelScope scope(token);
    TResolvingSocket socket;
    TEndpointArray withToken, plain;
    socket.Resolve("localhost", 443, withToken);
    ASSERT_EQ(SysResolve("localhost", 443, false, plain), TSysResult::srOk);
    EXPECT_FALSE(withToken.empty());
    EXPECT_EQ(EndpointsText(withToken), EndpointsText(plain));

    // A lookup the name server lets run out: the same class, code and text with a token as
    // without one (getaddrinfo's own code and text).
    // The plain lookup runs on a thread without a scope.
    TResolvingSocket plainSocket;
    std::string plainMessage;
    std::thread([&] {
      TEndpointArray endpoints;
      plainMessage = wltest::Catch<ECorvaneResolveError>([&] { plainSocket.Resolve("unanswered.wardlight.test", 443, endpoints); })
                         .Message();
    }).join();
    TEndpointArray endpoints;
    const auto e = wltest::Catch<ECorvaneResolveError>([&] { socket.Resolve("unanswered.wardlight.test", 443, endpoints); });
    EXPECT_EQ(e.Message(), plainMessage);
    EXPECT_EQ(e.Message().rfind("cannot resolve unanswered.wardlight.test [-", 0), 0u) << e.Message();
  }

  // A connect whose name is in resolution when the stop comes, with time-outs of ten minutes.
  DrainQueries(silent);
  const int threadsBefore = ProcessThreads();
  std::chrono::steady_clock::time_point stopped;
  std::future<std::string> outcome = std::async(std::launch::async, [&]() -> std::string {
    const TCorvaneCancelScope scope(token);
    TCorvaneTcpSocket s;
    s.SetConnectTimeout(600000);
    s.SetIoTimeout(600000);
    try {
      s.Connect("silent.wardlight.test", 443);
      return "connected";
    } catch (const ECorvaneInterrupted& e) {
      return std::string("interrupted: ") + e.what();
    } catch (const std::exception& e) {
      return std::string("raised: ") + e.what();
    }
  });
  ASSERT_TRUE(wltest::SilentResolverProcess::QueryArrived(silent, 60000)) << "the lookup never asked the name server";
  stopped = std::chrono::steady_clock::now();
  token.Cancel();
  const std::string said = outcome.get();
  const auto took = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - stopped);
  std::printf("measured: the stop ended the lookup in %.3f ms\n", took.count() / 1000.0);
  EXPECT_EQ(said, "interrupted: " + wltest::WithCode("resolve silent.wardlight.test interrupted", ECANCELED));

  // A lookup asked for after the stop fails at once, without asking the name server.
  DrainQueries(silent);
  {
    const TCorvaneCancelScope scope(token);
    TResolvingSocket socket;
    TEndpointArray endpoints;
    const auto e = wltest::Catch<ECorvaneInterrupted>([&] { socket.Resolve("later.wardlight.test", 443, endpoints); });
    EXPECT_EQ(e.Message(), wltest::WithCode("resolve later.wardlight.test interrupted", ECANCELED));
  }
  EXPECT_FALSE(wltest::SilentResolverProcess::QueryArrived(silent, 0));

  // The abandoned lookup ends when the resolver gives up, and its thread with it; what it held
  // is freed then (the leak check at exit would say otherwise).
  const auto end = std::chrono::steady_clock::now() + 60s;
  while (ProcessThreads() > threadsBefore && std::chrono::steady_clock::now() < end)
    std::this_thread::sleep_for(20ms);
  EXPECT_EQ(ProcessThreads(), threadsBefore);
}
