#include "General.AppInstance.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

#include "DesktopTestSupport.h"
#include "ProbeProcess.h"
#include "TestSupport.h"

extern char** environ;

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

std::string Hex(const std::string& s)
{
  static const char* digits = "0123456789abcdef";
  std::string h = "x";
  for (unsigned char c : s) {
    h += digits[c >> 4];
    h += digits[c & 15];
  }
  return h;
}

// The gate's helper program.
class Probe : public wltest::Probe {
public:
  Probe(const std::vector<std::string>& args, const std::map<std::string, std::string>& env,
        const std::string& exe = WL_APPINSTANCE_PROBE)
      : wltest::Probe(args, env, exe)
  {
  }
};

// A private runtime folder per test, so tests never meet each other's copies.
class AppInstanceProcessTest : public ::testing::Test {
protected:
  std::map<std::string, std::string> Env(const std::string& session = "7") const
  {
    return {{"XDG_RUNTIME_DIR", runtime_.Path().string()},
            {"XDG_SESSION_ID", session},
            {"WL_PROBE_TIMES", (runtime_.Path() / "times").string()}};
  }
  // Milliseconds from the old copy's exit to the new copy's first look at its own socket, both
  // by the processes' own monotonic clocks.
  long long TakeOverMs() const
  {
    std::ifstream in(runtime_.Path() / "times");
    std::string pid, event;
    long long ms = 0, exitAt = -1, listenAt = -1;
    while (in >> pid >> event >> ms) {
      if (event == "EXIT")
        exitAt = ms;
      else if (event == "LISTENING" && exitAt >= 0 && listenAt < 0)
        listenAt = ms;
    }
    return exitAt >= 0 && listenAt >= 0 ? listenAt - exitAt : -1;
  }
  wltest::TempDir runtime_;
};

std::string MsgLine(const std::vector<std::string>& texts)
{
  std::string line = "MSG " + std::to_string(texts.size());
  for (const auto& t : texts)
    line += " " + Hex(t);
  return line;
}

TEST_F(AppInstanceProcessTest, SecondCopyForwardsItsCommandLineExactly)
{
  Probe primary({}, Env());
  ASSERT_EQ(primary.Line(), "PRIMARY");
  ASSERT_EQ(primary.Line(), "LISTENING");

  const std::vector<std::string> args{"two words", "  leading and trailing  ", "Grüße ✓ 日本", "", "/x", "last"};
  Probe second(args, Env());
  EXPECT_EQ(second.Line(), "SECONDARY");
  EXPECT_EQ(second.Wait(), 0);
  std::vector<std::string> expected{WL_APPINSTANCE_PROBE};
  expected.insert(expected.end(), args.begin(), args.end());
  EXPECT_EQ(primary.Line(), MsgLine(expected));
}

TEST_F(AppInstanceProcessTest, OtherProgramPathOrSessionDoesNotMeet)
{
  // A copy of the program file elsewhere is another program.
  wltest::TempDir other;
  const auto copy = other / "probe-copy";
  std::filesystem::copy_file(WL_APPINSTANCE_PROBE, copy);
  std::filesystem::permissions(copy, std::filesystem::perms::owner_all);

  Probe a({}, Env("7"));
  ASSERT_EQ(a.Line(), "PRIMARY");
  Probe b({}, Env("7"), copy.string());
  EXPECT_EQ(b.Line(), "PRIMARY");
  Probe c({}, Env("8"));
  EXPECT_EQ(c.Line(), "PRIMARY");
  // Yet a second copy of the same file in the same session still finds the first.
  Probe d({}, Env("7"));
  EXPECT_EQ(d.Line(), "SECONDARY");
}

TEST_F(AppInstanceProcessTest, StaleSocketOfAKilledCopyIsReplaced)
{
  Probe a({}, Env());
  ASSERT_EQ(a.Line(), "PRIMARY");
  ASSERT_EQ(a.Line(), "LISTENING");
  a.Kill(SIGKILL);
  // The socket file stays behind, but nobody holds the lock any more.
  bool socketLeft = false;
  for (auto& e : std::filesystem::directory_iterator(runtime_.Path()))
    socketLeft |= e.is_socket();
  EXPECT_TRUE(socketLeft);

  Probe b({}, Env());
  EXPECT_EQ(b.Line(), "PRIMARY");
  EXPECT_EQ(b.Line(), "LISTENING");
  Probe c({"hello"}, Env());
  EXPECT_EQ(c.Line(), "SECONDARY");
  EXPECT_EQ(b.Line(), MsgLine({WL_APPINSTANCE_PROBE, "hello"}));
}

TEST_F(AppInstanceProcessTest, TwentyPairsStartedAtOnceGiveOnePrimaryEach)
{
  std::vector<std::unique_ptr<Probe>> probes;
  for (int pair = 0; pair < 20; ++pair)
    for (int i = 0; i < 2; ++i)
      probes.push_back(std::make_unique<Probe>(std::vector<std::string>{"pair" + std::to_string(pair)},
                                               Env("pair" + std::to_string(pair))));
  for (int pair = 0; pair < 20; ++pair) {
    const std::string first = probes[2 * pair]->Line();
    const std::string second = probes[2 * pair + 1]->Line();
    EXPECT_TRUE((first == "PRIMARY" && second == "SECONDARY") || (first == "SECONDARY" && second == "PRIMARY"))
        << "pair " << pair << ": " << first << " / " << second;
    // The secondary's command line reached the primary.
    Probe& primary = first == "PRIMARY" ? *probes[2 * pair] : *probes[2 * pair + 1];
    EXPECT_EQ(primary.Line(), "LISTENING");
    EXPECT_EQ(primary.Line(), MsgLine({WL_APPINSTANCE_PROBE, "pair" + std::to_string(pair)}));
  }
}

TEST_F(AppInstanceProcessTest, RestartedCopyRunsAtOnceAndTakesOverAfterTheOldCopyEnds)
{
  Probe old({}, Env());
  ASSERT_EQ(old.Line(), "PRIMARY");
  ASSERT_EQ(old.Line(), "LISTENING");

  Probe restarted({"/restart"}, Env());
  EXPECT_EQ(restarted.Line(), "PRIMARY");
  // Still waiting: nothing more from it for a while.
  EXPECT_EQ(restarted.Line(300ms), "");

  // A start before the old copy has ended still reaches the old copy.
  Probe early({"early"}, Env());
  EXPECT_EQ(early.Line(), "SECONDARY");
  EXPECT_EQ(old.Line(), MsgLine({WL_APPINSTANCE_PROBE, "early"}));

  Probe quit({"--probe-exit"}, Env());
  EXPECT_EQ(quit.Line(), "SECONDARY");
  EXPECT_EQ(old.Line(), MsgLine({WL_APPINSTANCE_PROBE, "--probe-exit"}));
  EXPECT_EQ(old.Wait(), 0);
  EXPECT_EQ(restarted.Line(), "LISTENING");
  // By the processes' own clocks, it listened only once the old copy had ended.
  EXPECT_GE(TakeOverMs(), 0);

  Probe late({"late"}, Env());
  EXPECT_EQ(late.Line(), "SECONDARY");
  EXPECT_EQ(restarted.Line(), MsgLine({WL_APPINSTANCE_PROBE, "late"}));
}

TEST_F(AppInstanceProcessTest, RestartApplicationHandsTheGateToTheNewCopy)
{
  // The old copy restarts itself for real: the new copy must not inherit the lock (or it would
  // wait for itself for ever).
  Probe old({"keep me"}, Env());
  ASSERT_EQ(old.Line(), "PRIMARY");
  ASSERT_EQ(old.Line(), "LISTENING");
  Probe trigger({"--probe-restart"}, Env());
  EXPECT_EQ(trigger.Line(), "SECONDARY");
  EXPECT_EQ(old.Line(), MsgLine({WL_APPINSTANCE_PROBE, "--probe-restart"}));
  EXPECT_EQ(old.Wait(), 0);

  pid_t from = 0;
  EXPECT_EQ(old.Line(wltest::kProbeGuard, &from), "PRIMARY");
  const pid_t newPid = from;
  EXPECT_EQ(old.Line(wltest::kProbeGuard, &from), "LISTENING");
  EXPECT_EQ(from, newPid);
  // By the processes' own clocks, it listened only once the old copy had ended.
  EXPECT_GE(TakeOverMs(), 0);

  Probe next({"after"}, Env());
  EXPECT_EQ(next.Line(), "SECONDARY");
  EXPECT_EQ(old.Line(wltest::kProbeGuard, &from), MsgLine({WL_APPINSTANCE_PROBE, "after"}));
  EXPECT_EQ(from, newPid);
  Probe quit({"--probe-exit"}, Env());
  EXPECT_EQ(quit.Line(), "SECONDARY");
  EXPECT_EQ(old.Line(wltest::kProbeGuard, &from), MsgLine({WL_APPINSTANCE_PROBE, "--probe-exit"}));
}

TEST_F(AppInstanceProcessTest, ACopyStartedWhileTheOldOneEndsBecomesThePrimary)
{
  // The old copy gives the gate up as the program does at its end, then lives on (as a program
  // still waiting for its last work to finish). A start in that time runs as the new primary
  // rather than handing its command line to a copy that will never show it.
  Probe old({}, Env());
  ASSERT_EQ(old.Line(), "PRIMARY");
  ASSERT_EQ(old.Line(), "LISTENING");
  Probe trigger({"--probe-release"}, Env());
  EXPECT_EQ(trigger.Line(), "SECONDARY");
  EXPECT_EQ(old.Line(), MsgLine({WL_APPINSTANCE_PROBE, "--probe-release"}));
  ASSERT_EQ(old.Line(), "RELEASED");

  Probe next({"next"}, Env());
  EXPECT_EQ(next.Line(), "PRIMARY");
  EXPECT_EQ(next.Line(), "LISTENING");
  EXPECT_EQ(old.Wait(0ms), -1);  // the old copy is still there
  // Later starts find the new primary.
  Probe third({"third"}, Env());
  EXPECT_EQ(third.Line(), "SECONDARY");
  EXPECT_EQ(next.Line(), MsgLine({WL_APPINSTANCE_PROBE, "third"}));
  EXPECT_EQ(old.Line(300ms), "");  // nothing reached the old copy
}

TEST_F(AppInstanceProcessTest, LongCommandLineArrivesWhole)
{
  Probe primary({}, Env());
  ASSERT_EQ(primary.Line(), "PRIMARY");
  ASSERT_EQ(primary.Line(), "LISTENING");
  std::string big(100 * 1024, 'a');
  for (size_t i = 0; i < big.size(); i += 97)
    big[i] = char('a' + i % 26);
  Probe second({big}, Env());
  EXPECT_EQ(second.Line(), "SECONDARY");
  EXPECT_EQ(primary.Line(), MsgLine({WL_APPINSTANCE_PROBE, big}));
}

// --- in-process gate --------------------------------------------------------------------------

// A gate in this process, with a poster that runs the call at once and records what arrives.
class AppInstanceGateTest : public ::testing::Test {
protected:
  void SetUp() override
  {
    env_.Set("XDG_RUNTIME_DIR", runtime_.Path().c_str());
    env_.Set("XDG_SESSION_ID", "gate");
    gate_ = std::make_unique<TWindowsAppInstance>(AppInstanceId("/opt/test/wardlight"));
    gate_->OnParams = [this](TAppInstance* sender, const std::vector<std::string>& params) {
      EXPECT_EQ(sender, gate_.get());
      std::lock_guard<std::mutex> lock(lock_);
      received_.push_back(params);
      signal_.notify_all();
    };
    SetAppInstancePoster([](const std::function<void()>& call) { call(); });
  }
  void TearDown() override
  {
    gate_.reset();
    SetAppInstancePoster(nullptr);
  }

  // Waits until n messages have arrived (or the time is up) and returns them.
  std::vector<std::vector<std::string>> Received(size_t n, std::chrono::milliseconds timeout = 30s)
  {
    std::unique_lock<std::mutex> lock(lock_);
    signal_.wait_for(lock, timeout, [&] { return received_.size() >= n; });
    return received_;
  }

  // Connects to the gate's socket and returns the descriptor.
  int Connect() const
  {
    const int s = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::snprintf(addr.sun_path, sizeof(addr.sun_path), "%s", gate_->PipeName.c_str());
    EXPECT_EQ(connect(s, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)), 0);
    return s;
  }

  static void Send(int s, const std::string& data)
  {
    size_t done = 0;
    while (done < data.size()) {
      const ssize_t w = send(s, data.data() + done, data.size() - done, MSG_NOSIGNAL);
      if (w <= 0)
        return;
      done += size_t(w);
    }
  }

  wltest::TempDir runtime_;
  wltest::EnvGuard env_;
  std::unique_ptr<TWindowsAppInstance> gate_;
  std::mutex lock_;
  std::condition_variable signal_;
  std::vector<std::vector<std::string>> received_;
};

TEST_F(AppInstanceGateTest, SocketNameAndOwnership)
{
  EXPECT_EQ(gate_->PipeName,
            (runtime_.Path() / ("AppInstance-gate-" + AppInstanceId("/opt/test/wardlight"))).string());
  ASSERT_TRUE(gate_->StartListening());
  EXPECT_TRUE(gate_->IsPrimary);
  // A second gate of the same name in this process is refused by the lock, and it is not taken
  // for a broken socket.
  TWindowsAppInstance other(AppInstanceId("/opt/test/wardlight"));
  EXPECT_FALSE(other.StartListening());
  EXPECT_FALSE(other.SocketUnavailable);
  EXPECT_FALSE(other.IsPrimary);
  EXPECT_TRUE(other.SendToPrimary({"/opt/test/wardlight", "a b"}));
  EXPECT_EQ(Received(1), (std::vector<std::vector<std::string>>{{"/opt/test/wardlight", "a b"}}));
  // An empty command line is not sent and counts as sent.
  EXPECT_TRUE(other.SendToPrimary({}));
}

TEST_F(AppInstanceGateTest, LateBytesAreReadToTheEndOfTheMessage)
{
  ASSERT_TRUE(gate_->StartListening());
  const int s = Connect();
  Send(s, "/opt/test/wardlight\r\nfir");
  std::this_thread::sleep_for(300ms);
  Send(s, "st\r\nsecond\r\n");
  close(s);
  EXPECT_EQ(Received(1), (std::vector<std::vector<std::string>>{{"/opt/test/wardlight", "first", "second"}}));
}

TEST_F(AppInstanceGateTest, SlowOrOversizedMessagesAreDroppedWhole)
{
  ASSERT_TRUE(gate_->StartListening());
  {
    // Still open after the time limit: dropped, and the connection closed by the gate.
    const int s = Connect();
    Send(s, "slow\r\n");
    std::this_thread::sleep_for(1300ms);
    char c;
    pollfd p{s, POLLIN, 0};
    EXPECT_EQ(poll(&p, 1, 30000), 1);
    EXPECT_EQ(recv(s, &c, 1, MSG_DONTWAIT), 0);
    close(s);
  }
  {
    const int s = Connect();
    Send(s, std::string(TWindowsAppInstance::MaxMessageSize + 1, 'x'));
    close(s);
  }
  {
    // Exactly the limit is still taken.
    const int s = Connect();
    Send(s, std::string(TWindowsAppInstance::MaxMessageSize - 2, 'y') + "\r\n");
    close(s);
  }
  const auto got = Received(1);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0], std::vector<std::string>{std::string(TWindowsAppInstance::MaxMessageSize - 2, 'y')});
}

TEST_F(AppInstanceGateTest, WithoutPosterMessagesAreDropped)
{
  SetAppInstancePoster(nullptr);
  ASSERT_TRUE(gate_->StartListening());
  TWindowsAppInstance other(AppInstanceId("/opt/test/wardlight"));
  EXPECT_TRUE(other.SendToPrimary({"x"}));
  {
    // Clients are served one after the other: once the gate has given up on this unfinished
    // message and closed it, "x" has certainly been handled.
    const int s = Connect();
    Send(s, "unfinished");
    pollfd p{s, POLLIN, 0};
    EXPECT_EQ(poll(&p, 1, 30000), 1);
    close(s);
  }
  // The gate keeps serving: once a poster is there, the next message arrives.
  SetAppInstancePoster([](const std::function<void()>& call) { call(); });
  EXPECT_TRUE(other.SendToPrimary({"y"}));
  EXPECT_EQ(Received(1), (std::vector<std::vector<std::string>>{{"y"}}));
}

TEST_F(AppInstanceGateTest, PeerOfAnotherUserIsClosedUnread)
{
  if (geteuid() != 0)
    GTEST_SKIP() << "needs root to run a peer as another user";
  ASSERT_TRUE(gate_->StartListening());
  chmod(runtime_.Path().c_str(), 0755);
  chmod(gate_->PipeName.c_str(), 0777);
  const std::string path = gate_->PipeName;
  const pid_t child = fork();
  if (child == 0) {
    if (setgid(65534) != 0 || setuid(65534) != 0)
      _exit(2);
    const int s = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path, path.data(), path.size());
    if (connect(s, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0)
      _exit(3);
    const char msg[] = "intruder\r\n";
    // The gate may already have closed the connection: then the send fails, which is fine.
    if (send(s, msg, sizeof(msg) - 1, MSG_NOSIGNAL) != ssize_t(sizeof(msg) - 1))
      _exit(errno == EPIPE || errno == ECONNRESET ? 0 : 4);
    shutdown(s, SHUT_WR);
    // The gate closes the connection without reading (an unread close shows as a reset).
    char c;
    const ssize_t r = recv(s, &c, 1, 0);
    _exit(r == 0 || (r < 0 && errno == ECONNRESET) ? 0 : 5);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);

  TWindowsAppInstance other(AppInstanceId("/opt/test/wardlight"));
  EXPECT_TRUE(other.SendToPrimary({"friend"}));
  // Clients are served in turn, so a message of the intruder would have come first.
  EXPECT_EQ(Received(1), (std::vector<std::vector<std::string>>{{"friend"}}));
}

// --- start-up without a usable socket ---------------------------------------------------------

TEST(AppInstanceStartup, NoSocketMeansRunningAloneNotQuitting)
{
  wltest::TempDir tmp;
  wltest::EnvGuard env;
  env.Set("XDG_SESSION_ID", "1");
  // A runtime folder that does not exist, and one whose socket name is too long for an address.
  const std::string missing = (tmp / "missing").string();
  const std::string deep = (tmp / std::string(120, 'd')).string();
  std::filesystem::create_directory(deep);
  for (const std::string& folder : {missing, deep}) {
    env.Set("XDG_RUNTIME_DIR", folder.c_str());
    testing::internal::CaptureStderr();
    TAppInstance& gate = InitAppInstance("/opt/test/wardlight", {"a"});
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(gate.IsPrimary) << folder;
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    EXPECT_EQ(AppInstance(), &gate);
    DoneAppInstance();
    EXPECT_EQ(AppInstance(), nullptr);
  }
}

TEST(AppInstanceStartup, FallbackFolderMustBeOurOwnPrivateFolder)
{
  wltest::TempDir tmp;
  std::string reason;
  const std::string fresh = (tmp / "fresh").string();
  EXPECT_TRUE(PrivateFolder(fresh, reason)) << reason;
  struct stat st{};
  ASSERT_EQ(lstat(fresh.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0700u);
  EXPECT_TRUE(PrivateFolder(fresh, reason));  // already there

  const std::string open = (tmp / "open").string();
  mkdir(open.c_str(), 0755);
  chmod(open.c_str(), 0755);
  EXPECT_FALSE(PrivateFolder(open, reason));
  EXPECT_FALSE(reason.empty());

  const std::string link = (tmp / "link").string();
  ASSERT_EQ(symlink(fresh.c_str(), link.c_str()), 0);
  EXPECT_FALSE(PrivateFolder(link, reason));

  const std::string file = (tmp / "file").string();
  std::ofstream(file) << "x";
  EXPECT_FALSE(PrivateFolder(file, reason));
  EXPECT_FALSE(PrivateFolder((tmp / "missing" / "deeper").string(), reason));
}

TEST(AppInstanceStartup, PrimaryThenSecondaryThenRestart)
{
  wltest::TempDir tmp;
  wltest::EnvGuard env;
  env.Set("XDG_RUNTIME_DIR", tmp.Path().c_str());
  env.Set("XDG_SESSION_ID", "1");
  TWindowsAppInstance holder(AppInstanceId("/opt/test/wardlight"));
  ASSERT_TRUE(holder.StartListening());

  TAppInstance& second = InitAppInstance("/opt/test/wardlight", {"a"});
  EXPECT_FALSE(second.IsPrimary);
  EXPECT_FALSE(second.IsListening());
  TAppInstance& restarted = InitAppInstance("/opt/test/wardlight", {"-restart"});
  EXPECT_TRUE(restarted.IsPrimary);
  EXPECT_TRUE(restarted.IsWaitingForLock());
  holder.StopListening();
  DoneAppInstance();
}

TEST(AppInstanceStartup, LockHeldWithNobodyListeningIsWaitedOutThenTaken)
{
  // A copy holding the lock without a socket is starting up or ending. When it ends (gives the
  // lock up) within the 5 s, the new start takes the gate over instead of giving up unseen.
  wltest::TempDir tmp;
  wltest::EnvGuard env;
  env.Set("XDG_RUNTIME_DIR", tmp.Path().c_str());
  env.Set("XDG_SESSION_ID", "1");
  const std::string name = TWindowsAppInstance(AppInstanceId("/opt/test/wardlight")).PipeName;
  const int lock = open((name + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_GE(lock, 0);
  ASSERT_EQ(flock(lock, LOCK_EX | LOCK_NB), 0);
  std::thread ending([lock] {
    std::this_thread::sleep_for(300ms);
    close(lock);
  });
  TAppInstance& gate = InitAppInstance("/opt/test/wardlight", {"a"});
  ending.join();
  EXPECT_TRUE(gate.IsPrimary);
  EXPECT_TRUE(gate.IsListening());

  // Given up, the gate no longer answers and its lock is free for the next copy.
  gate.Release();
  EXPECT_FALSE(gate.IsListening());
  EXPECT_FALSE(std::filesystem::exists(name));
  TAppInstance& next = InitAppInstance("/opt/test/wardlight", {"b"});
  EXPECT_TRUE(next.IsPrimary);
  EXPECT_TRUE(next.IsListening());
  DoneAppInstance();
}

// --- pure helpers -----------------------------------------------------------------------------

TEST(AppInstanceHelpers, InstanceIdIsTheMd5OfThePathBytes)
{
  EXPECT_EQ(AppInstanceId(""), "d41d8cd98f00b204e9800998ecf8427e");
  EXPECT_EQ(AppInstanceId("abc"), "900150983cd24fb0d6963f7d28e17f72");
  EXPECT_NE(AppInstanceId("/opt/Wardlight"), AppInstanceId("/opt/wardlight"));
}

TEST(AppInstanceHelpers, SessionNameIsAPlainNameOrZero)
{
  const std::vector<std::pair<const char*, std::string>> cases{
      {nullptr, "0"}, {"", "0"}, {"3", "3"}, {"c2", "c2"}, {"../x", "0"}, {"a/b", "0"}, {"a b", "0"},
  };
  wltest::EnvGuard env;
  for (const auto& [value, expected] : cases) {
    env.Set("XDG_SESSION_ID", value);
    EXPECT_EQ(AppInstanceSession(), expected) << (value ? value : "(unset)");
  }
}

TEST(AppInstanceHelpers, MessageEncodingAndSplitting)
{
  EXPECT_EQ(EncodeAppInstanceMessage({"a", "b c", ""}), "a\r\nb c\r\n\r\n");
  EXPECT_EQ(EncodeAppInstanceMessage({}), "");
  const std::vector<std::pair<std::string, std::vector<std::string>>> cases{
      {"a\r\nb\r\n", {"a", "b"}},
      {"a\nb", {"a", "b"}},
      {"a\rb\r", {"a", "b"}},
      {"a\r\n\r\nb\r\n", {"a", "", "b"}},
      {"a\n\rb", {"a", "", "b"}},
      {"\r\n", {""}},
      {"", {}},
      {"Grüße\r\n", {"Grüße"}},
  };
  for (const auto& [text, lines] : cases)
    EXPECT_EQ(DecodeAppInstanceMessage(text), lines) << text;
}

TEST(AppInstanceHelpers, RestartSwitch)
{
  EXPECT_TRUE(HasRestartSwitch({"/restart"}));
  EXPECT_TRUE(HasRestartSwitch({"x", "-restart"}));
  EXPECT_FALSE(HasRestartSwitch({"/Restart"}));
  EXPECT_FALSE(HasRestartSwitch({"restart"}));
  EXPECT_FALSE(HasRestartSwitch({"--restart"}));
  EXPECT_FALSE(HasRestartSwitch({}));
}

}  // namespace
