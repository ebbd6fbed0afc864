// The real wardlight program in an X session with a window manager (run through x-session), as
// a new user meets it: the first window painted (the time from exec reported), a host added with
// the keyboard through xdotool and checked against a loopback server, a second start that ends
// at once and leaves the first window as it was, and Ctrl+Q ending the program with exit code 0
// and nothing from the sanitizers; a start right after Exit while a check hangs, and starts whose
// first pass is held up by a slow host.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QScreen>

#include <algorithm>
#include <cstring>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "../../../tls/LoopbackPeer.h"
#include "../../../tls/SilentResolver.h"
#include "../E2eSupport.h"
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>

extern char** environ;

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

std::string ProgramPath()
{
  const char* exe = std::getenv("WARDLIGHT_EXE");
  return exe ? exe : "";
}

void EnsureGuiApp()
{
  static int argc = 1;
  static char name[] = "tests_e2e_program";
  static char* argv[] = {name, nullptr};
  if (QGuiApplication::instance() == nullptr)
    new QGuiApplication(argc, argv);  // lives until the process ends
}

// The environment of this process with the user's home put in.
std::vector<std::string> ProgramEnvironment(const e2e::UserHome& home)
{
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e)
    env.emplace_back(*e);
  for (const std::string& pair : home.Environment()) {
    const std::string key = pair.substr(0, pair.find('=') + 1);
    env.erase(std::remove_if(env.begin(), env.end(), [&](const std::string& s) { return s.rfind(key, 0) == 0; }),
              env.end());
    env.push_back(pair);
  }
  return env;
}

// The program run as a user starts it: its own process group, output to a log file, the
// environment of this process with the user's home put in.
class ProgramProcess {
public:
  ~ProgramProcess() { Kill(); }

  // extra: variables added to the environment ("NAME=value"), or put in place of one there.
  bool Start(const e2e::UserHome& home, const fs::path& log, const std::vector<std::string>& extra = {})
  {
    std::vector<std::string> env = ProgramEnvironment(home);
    for (const std::string& pair : extra) {
      const std::string key = pair.substr(0, pair.find('=') + 1);
      env.erase(std::remove_if(env.begin(), env.end(), [&](const std::string& e) { return e.rfind(key, 0) == 0; }),
                env.end());
      env.push_back(pair);
    }
    std::vector<char*> envp;
    for (std::string& s : env)
      envp.push_back(s.data());
    envp.push_back(nullptr);
    std::string exe = ProgramPath();
    char* argv[] = {exe.data(), nullptr};
    log_ = log;
    started_ = Clock::now();
    pid_ = fork();
    if (pid_ < 0)
      return false;
    if (pid_ == 0) {
      setpgid(0, 0);
      const int in = open("/dev/null", O_RDONLY);
      const int out = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      dup2(in, 0);
      dup2(out, 1);
      dup2(out, 2);
      execve(argv[0], argv, envp.data());
      _exit(127);
    }
    return true;
  }
  int Pid() const { return pid_; }
  Clock::time_point Started() const { return started_; }
  // The exit status once the process ended within the time, else nothing.
  std::optional<int> WaitForExit(std::chrono::milliseconds limit)
  {
    if (pid_ > 0) {
      const std::optional<int> status = wltest::WaitForChild(pid_, limit);
      if (!status)
        return std::nullopt;
      exitStatus_ = status;
    }
    return exitStatus_;
  }
  std::string Log() const { return wltest::ReadFileText(log_); }
  void Kill() { wltest::KillChildGroup(pid_); }

private:
  pid_t pid_ = -1;
  std::optional<int> exitStatus_;
  Clock::time_point started_;
  fs::path log_;
};

// The output of an xdotool command.
std::string Xdotool(const std::string& arguments)
{
  return wltest::RunCommand("xdotool " + arguments + " 2>/dev/null");
}

// The visible top-level windows of a process whose title matches the pattern (a dialog's title
// ends in " — Wardlight").
std::vector<unsigned long> VisibleWindows(int pid, const std::string& pattern)
{
  std::istringstream in(
      Xdotool("search --all --onlyvisible --pid " + std::to_string(pid) + " --name '" + pattern + "'"));
  std::vector<unsigned long> ids;
  for (unsigned long id = 0; in >> id;)
    ids.push_back(id);
  return ids;
}

QImage GrabWindow(unsigned long id)
{
  return QGuiApplication::primaryScreen()->grabWindow(static_cast<WId>(id)).toImage();
}

// A window that still shows only its background has one colour; the painted main window has its
// toolbar pictures, texts and lines.
bool LooksPainted(const QImage& image)
{
  if (image.isNull() || image.width() < 100 || image.height() < 100)
    return false;
  std::set<QRgb> colours;
  for (int y = 0; y < image.height(); y += 3)
    for (int x = 0; x < image.width(); x += 3) {
      colours.insert(image.pixel(x, y));
      if (colours.size() > 16)
        return true;
    }
  return false;
}

// Waits for the process's main window to appear and be painted; the time from exec to the
// first grab that shows a painted window, or nothing when none came within the limit.
std::optional<std::chrono::milliseconds> WaitForFirstFrame(ProgramProcess& program, unsigned long& window,
                                                           std::chrono::seconds limit = 60s)
{
  const auto end = Clock::now() + limit;
  while (Clock::now() < end) {
    const std::vector<unsigned long> ids = VisibleWindows(program.Pid(), "^Wardlight$");
    if (!ids.empty() && LooksPainted(GrabWindow(ids.front()))) {
      window = ids.front();
      return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - program.Started());
    }
    if (program.WaitForExit(0ms).has_value())
      return std::nullopt;
    std::this_thread::sleep_for(5ms);
  }
  return std::nullopt;
}

// One row of a query on the program's database (read by the sqlite3 program; empty while the
// file does not exist).
std::string Query(const e2e::UserHome& home, const std::string& sql)
{
  if (!fs::exists(home.Database()))
    return {};
  std::string out = wltest::RunCommand("sqlite3 -batch -readonly -cmd '.timeout 10000' '" + home.Database().string() +
                                       "' \"" + sql + "\" 2>/dev/null");
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r'))
    out.pop_back();
  return out;
}

bool WaitFor(const std::function<bool()>& done, std::chrono::milliseconds limit)
{
  const auto end = Clock::now() + limit;
  while (Clock::now() < end) {
    if (done())
      return true;
    std::this_thread::sleep_for(50ms);
  }
  return done();
}

// File > the item `downs` places down, until a window of the title shows (the windows that do):
// a busy machine can lose keys, so the menu is opened again while none shows. `menuShown`, when
// given, runs once the menu has first opened.
std::vector<unsigned long> OpenFromFileMenu(int pid, unsigned long window, int downs, const std::string& title,
                                            const std::function<void()>& menuShown = nullptr)
{
  std::vector<unsigned long> shown;
  for (int opening = 0; opening < 3 && shown.empty(); ++opening) {
    if (opening > 0)
      Xdotool("key Escape Escape");
    Xdotool("windowactivate --sync " + std::to_string(window));
    Xdotool("mousemove --window " + std::to_string(window) + " 20 10 click 1");
    std::this_thread::sleep_for(500ms * (opening + 1));
    if (opening == 0 && menuShown)
      menuShown();
    std::string keys = "key --delay 80";
    for (int i = 0; i < downs; ++i)
      keys += " Down";
    Xdotool(keys + " Return");
    WaitFor([&] { return !(shown = VisibleWindows(pid, "^" + title)).empty(); }, 20s);
  }
  return shown;
}

// What the sanitizers say when they find something.
bool SanitizersQuiet(const std::string& log)
{
  for (const char* mark : {"ERROR: AddressSanitizer", "ERROR: LeakSanitizer", "runtime error:", "SUMMARY: "})
    if (log.find(mark) != std::string::npos)
      return false;
  return true;
}

// Runs SQL on the program's database while no copy runs (the sqlite3 program); its output.
std::string Execute(const e2e::UserHome& home, const std::string& sql)
{
  return wltest::RunCommand("sqlite3 -batch -cmd '.timeout 10000' '" + home.Database().string() + "' \"" + sql +
                            "\" 2>&1");
}

// The gate's sockets in the user's runtime folder (the lock files beside them are not sockets).
int GateSockets(const e2e::UserHome& home)
{
  int count = 0;
  for (const auto& entry : fs::directory_iterator(home.Runtime()))
    count += entry.is_socket() && entry.path().filename().string().rfind("AppInstance-", 0) == 0;
  return count;
}

// A peer that accepts and then never says a word; counts the connections it holds.
struct SilentServer {
  SilentServer()
  {
    listener.Serve([this](int fd) {
      listener.Hold(fd);
      ++accepted;
    });
  }
  wltest::LoopbackListener listener;
  std::atomic<int> accepted{0};
};

// The other end of EventLoopProbe.cpp, loaded into the program: from a thread of its own, one
// byte after another with a short pause, each timed until the program's event loop has sent it
// back. An answer that does not come within five seconds counts as five seconds.
class EventLoopWatch {
public:
  struct TAnswer {
    Clock::time_point Sent;
    double Ms;
  };
  static constexpr double PatienceMs = 5000;
  ~EventLoopWatch() { Stop(); }
  bool Start(const fs::path& socketPath, std::chrono::seconds patience)
  {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, socketPath.c_str(), sizeof address.sun_path - 1);
    const auto end = Clock::now() + patience;
    while (fd_ < 0 && Clock::now() < end) {
      const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
      if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
        fd_ = fd;
      } else {
        close(fd);
        std::this_thread::sleep_for(50ms);
      }
    }
    if (fd_ < 0)
      return false;
    thread_ = std::thread([this] {
      while (!stop_) {
        const auto sent = Clock::now();
        char byte = 'p';
        double ms = PatienceMs;
        pollfd p{fd_, POLLIN, 0};
        if (write(fd_, &byte, 1) == 1 && poll(&p, 1, static_cast<int>(PatienceMs)) == 1 && read(fd_, &byte, 1) == 1)
          ms = std::chrono::duration<double, std::milli>(Clock::now() - sent).count();
        {
          std::lock_guard<std::mutex> lock(mutex_);
          answers_.push_back({sent, ms});
        }
        std::this_thread::sleep_for(10ms);
      }
    });
    return true;
  }
  void Stop()
  {
    stop_ = true;
    if (thread_.joinable())
      thread_.join();
    if (fd_ >= 0)
      close(fd_);
    fd_ = -1;
  }
  // The answers to the bytes sent within the span, however late they came.
  std::vector<TAnswer> Within(Clock::time_point from, Clock::time_point to)
  {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<TAnswer> out;
    for (const TAnswer& a : answers_)
      if (a.Sent >= from && a.Sent <= to)
        out.push_back(a);
    return out;
  }
  static double Slowest(const std::vector<TAnswer>& answers)
  {
    double slowest = 0;
    for (const TAnswer& a : answers)
      slowest = std::max(slowest, a.Ms);
    return slowest;
  }
  // When the slowest answer was asked for, in seconds after the moment given.
  static double SlowestAt(const std::vector<TAnswer>& answers, Clock::time_point from)
  {
    const auto slowest = std::max_element(answers.begin(), answers.end(),
                                          [](const TAnswer& a, const TAnswer& b) { return a.Ms < b.Ms; });
    return slowest == answers.end() ? 0 : std::chrono::duration<double>(slowest->Sent - from).count();
  }

private:
  int fd_ = -1;
  std::thread thread_;
  std::atomic<bool> stop_{false};
  std::mutex mutex_;
  std::vector<TAnswer> answers_;
};

// How a test tells that the window kept answering through a span: no ping waited longer than
// the ceiling, and answers came all along, with no stretch longer than the ceiling without one.
// The ceiling lies far above what a loaded machine makes of a window that answers (a few hundred
// milliseconds on two busy cores under the sanitizers) and far below what the work a test runs
// would hold the window for if it were done on the GUI thread. How soon the window answers is
// measured in a Release build (benchmarks/gui_large_lists.cpp).
constexpr double kAnswerCeilingMs = 2000;

// Spans in which the test took a picture: a picture holds up the X server, and with it the
// program's answer, so the answers and stretches it overlapped are not the program's.
class AnswerSpans {
public:
  void Picture(Clock::time_point from, Clock::time_point to) { pictures_.emplace_back(from, to); }
  // The answers that no picture overlapped.
  std::vector<EventLoopWatch::TAnswer> Programs(std::vector<EventLoopWatch::TAnswer> answers) const
  {
    std::erase_if(answers, [&](const EventLoopWatch::TAnswer& a) { return Overlaps(a.Sent, AnsweredAt(a)); });
    return answers;
  }
  // The longest stretch of the span in which no answer arrived, leaving out the stretches a
  // picture overlapped.
  double LongestSilenceMs(const std::vector<EventLoopWatch::TAnswer>& answers, Clock::time_point from,
                          Clock::time_point to) const
  {
    std::vector<Clock::time_point> points{from, to};
    for (const EventLoopWatch::TAnswer& a : answers)
      if (a.Ms < EventLoopWatch::PatienceMs)  // an answer that never came is no answer
        points.push_back(std::clamp(AnsweredAt(a), from, to));
    std::sort(points.begin(), points.end());
    double longest = 0;
    for (size_t i = 1; i < points.size(); ++i)
      if (!Overlaps(points[i - 1], points[i]))
        longest = std::max(longest, std::chrono::duration<double, std::milli>(points[i] - points[i - 1]).count());
    return longest;
  }

private:
  static Clock::time_point AnsweredAt(const EventLoopWatch::TAnswer& a)
  {
    return a.Sent + std::chrono::microseconds(static_cast<int64_t>(a.Ms * 1000));
  }
  bool Overlaps(Clock::time_point from, Clock::time_point to) const
  {
    return std::any_of(pictures_.begin(), pictures_.end(),
                       [&](const auto& p) { return from <= p.second && to >= p.first; });
  }
  std::vector<std::pair<Clock::time_point, Clock::time_point>> pictures_;
};

class ProgramUnderX : public ::testing::Test {
protected:
  void SetUp() override
  {
    if (!e2e::OnX11())
      GTEST_SKIP() << "runs inside an X session (x-session)";
    if (ProgramPath().empty() || !fs::exists(ProgramPath()))
      GTEST_SKIP() << "the wardlight program is not built";
    for (const char* tool : {"xdotool", "import", "sqlite3"})
      if (!wltest::HaveProgram(tool))
        GTEST_SKIP() << tool << " is not installed";
    EnsureGuiApp();
    shots = e2e::ScreenshotDir("e2e-program");
  }

  // A new user's first start and Ctrl+Q, which leaves the database in place.
  void CreateDatabase(const e2e::UserHome& home)
  {
    ProgramProcess program;
    ASSERT_TRUE(program.Start(home, home.Root() / "create.log"));
    unsigned long window = 0;
    ASSERT_TRUE(WaitForFirstFrame(program, window).has_value()) << program.Log();
    Xdotool("windowactivate --sync " + std::to_string(window));
    Xdotool("key --clearmodifiers ctrl+q");
    const std::optional<int> exit = program.WaitForExit(60s);
    ASSERT_TRUE(exit.has_value());
    ASSERT_EQ(*exit, 0) << program.Log();
    ASSERT_TRUE(fs::exists(home.Database()));
  }

  // The event-loop probe's library (EventLoopProbe.cpp), or empty when it is not built.
  static std::string ProbeLibrary()
  {
    const char* lib = std::getenv("WARDLIGHT_EVENT_LOOP_PROBE_LIB");
    return lib != nullptr && fs::exists(lib) ? lib : "";
  }

  // The program with the probe loaded into it, answering on probeSocket. The probe comes before
  // the sanitizers' runtime in the list of libraries; asanOptions are added to the sanitizers'.
  static bool StartWithProbe(const e2e::UserHome& home, ProgramProcess& program, const fs::path& probeSocket,
                             const std::string& asanOptions = "")
  {
    const char* asan = std::getenv("ASAN_OPTIONS");
    return program.Start(home, home.Root() / "program.log",
                         {"LD_PRELOAD=" + ProbeLibrary(), "WARDLIGHT_EVENT_LOOP_PROBE=" + probeSocket.string(),
                          "ASAN_OPTIONS=" + std::string(asan ? asan : "") + ":verify_asan_link_order=0" + asanOptions});
  }

  // Ctrl+Q in the window: the program ends cleanly, its sanitizers quiet.
  static void QuitCleanly(ProgramProcess& program, unsigned long window)
  {
    Xdotool("windowactivate --sync " + std::to_string(window));
    Xdotool("key --clearmodifiers ctrl+q");
    const std::optional<int> exit = program.WaitForExit(60s);
    ASSERT_TRUE(exit.has_value());
    EXPECT_EQ(*exit, 0) << program.Log();
    EXPECT_TRUE(SanitizersQuiet(program.Log())) << program.Log();
  }

  void Shot(const std::string& name, unsigned long window)
  {
    if (window != 0) {
      EXPECT_TRUE(GrabWindow(window).save(QString::fromStdString((shots / (name + ".png")).string())));
    }
    e2e::GrabRootWindow(shots / (name + "-screen.png"));
  }

  fs::path shots;
};

TEST_F(ProgramUnderX, NewUserAddsAHostStartsASecondCopyAndQuits)
{
  WL_REQUIRE_STATUS_CERTIFICATES();
  e2e::UserHome home;
  ASSERT_TRUE(home.TrustTestRoot());
  wltest::PeerProcess server;
  const int port = wltest::StartTlsServer(server, "valid", {"-tls1_3"});
  ASSERT_NE(port, 0);

  // The first start: a new user, no database yet.
  ProgramProcess first;
  ASSERT_TRUE(first.Start(home, home.Root() / "first.log"));
  unsigned long window = 0;
  const auto firstFrame = WaitForFirstFrame(first, window);
  ASSERT_TRUE(firstFrame.has_value()) << first.Log();
  std::printf("first window painted %lld ms after exec\n", static_cast<long long>(firstFrame->count()));
  RecordProperty("FirstFrameMs", std::to_string(firstFrame->count()));
  Shot("1-first-window", window);

  // Ctrl+N opens the host dialog; the address has the focus, the port is two fields on.
  Xdotool("windowactivate --sync " + std::to_string(window));
  Xdotool("key --clearmodifiers ctrl+n");
  std::vector<unsigned long> dialogs;
  ASSERT_TRUE(WaitFor([&] { return !(dialogs = VisibleWindows(first.Pid(), "^Add Host")).empty(); }, 20s))
      << "no Add Host dialog";
  Xdotool("windowactivate --sync " + std::to_string(dialogs.front()));
  Xdotool("type --delay 20 localhost");
  Xdotool("key --delay 50 Tab Tab ctrl+a");
  Xdotool("type --delay 20 " + std::to_string(port));
  Shot("2-add-host-dialog", dialogs.front());
  Xdotool("key Return");
  ASSERT_TRUE(WaitFor([&] { return VisibleWindows(first.Pid(), "^Add Host").empty(); }, 10s));

  // The host is stored and checked: its first history row holds the valid status.
  ASSERT_TRUE(WaitFor([&] { return !Query(home, "SELECT STATUS FROM CHECK_HISTORY").empty(); }, 60s))
      << Query(home, "SELECT * FROM HOST") << "\n" << first.Log();
  EXPECT_EQ(Query(home, "SELECT ADDRESS || ':' || PORT FROM HOST"), "localhost:" + std::to_string(port));
  EXPECT_EQ(Query(home, "SELECT STATUS FROM CHECK_HISTORY"), "0");
  std::this_thread::sleep_for(2500ms);  // one refresh tick shows the result
  Shot("3-host-checked", window);

  // A second start hands over to the first and ends at once, without a window of its own.
  // The window with the filter box's text cursor on and off: grabbed until it has been seen
  // both ways (each grab may take long on a busy machine, so no span of time promises both).
  // Above the status line, whose countdown may move on.
  const auto aboveStatusLine = [](const QImage& image) { return image.copy(0, 0, image.width(), image.height() - 40); };
  std::vector<QImage> before{GrabWindow(window)};
  WaitFor(
      [&] {
        QImage again = GrabWindow(window);
        if (aboveStatusLine(again) == aboveStatusLine(before.front()))
          return false;
        before.push_back(std::move(again));
        return true;
      },
      30s);
  const std::string geometryBefore = Xdotool("getwindowgeometry " + std::to_string(window));
  ProgramProcess second;
  ASSERT_TRUE(second.Start(home, home.Root() / "second.log"));
  bool secondShowedWindow = false;
  std::optional<int> secondExit;
  const auto secondEnd = Clock::now() + 30s;
  while (!(secondExit = second.WaitForExit(0ms)).has_value() && Clock::now() < secondEnd) {
    secondShowedWindow = secondShowedWindow || !VisibleWindows(second.Pid(), "").empty();
    std::this_thread::sleep_for(20ms);
  }
  ASSERT_TRUE(secondExit.has_value()) << "the second start did not end";
  EXPECT_EQ(*secondExit, 0) << second.Log();
  EXPECT_FALSE(secondShowedWindow);
  EXPECT_TRUE(SanitizersQuiet(second.Log())) << second.Log();
  EXPECT_EQ(VisibleWindows(first.Pid(), "^Wardlight$"), std::vector<unsigned long>{window});
  EXPECT_EQ(Xdotool("getwindowgeometry " + std::to_string(window)), geometryBefore);
  EXPECT_EQ(Query(home, "SELECT COUNT(*) FROM HOST"), "1");
  // The window above the status line (toolbar, table, detail panel) is as it was once the
  // hand-over's bringing to the front has been painted; the status line's countdown may move on.
  const auto changedPixels = [&](const QImage& after, QRect& where) {
    for (const QImage& earlier : before)
      if (earlier.size() != after.size())
        return -1;
    const int top = after.height() - 40;
    int changed = 0;
    where = QRect();
    for (int y = 0; y < top; ++y)
      for (int x = 0; x < after.width(); ++x) {
        const QRgb now = after.pixel(x, y) & 0xffffff;
        if (std::none_of(before.begin(), before.end(),
                         [&](const QImage& earlier) { return (earlier.pixel(x, y) & 0xffffff) == now; })) {
          ++changed;
          where |= QRect(x, y, 1, 1);
        }
      }
    return changed;
  };
  QImage after;
  QRect where;
  int changed = -1;
  WaitFor([&] { return (changed = changedPixels(after = GrabWindow(window), where)) == 0; }, 30s);
  Shot("4-after-second-start", window);
  EXPECT_EQ(changed, 0) << "changed within " << where.x() << "," << where.y() << " " << where.width() << "x"
                        << where.height() << " (-1: the window's size changed)";
  if (changed != 0) {
    before.front().save(QString::fromStdString((shots / "4-before-second-start.png").string()));
    after.save(QString::fromStdString((shots / "4-changed-after-second-start.png").string()));
  }

  // Ctrl+Q ends the program cleanly.
  Xdotool("windowactivate --sync " + std::to_string(window));
  Xdotool("key --clearmodifiers ctrl+q");
  const std::optional<int> firstExit = first.WaitForExit(60s);
  ASSERT_TRUE(firstExit.has_value()) << "Ctrl+Q did not end the program";
  EXPECT_EQ(*firstExit, 0) << first.Log();
  EXPECT_TRUE(SanitizersQuiet(first.Log())) << first.Log();
  Shot("5-after-ctrl-q", 0);
}

// A figure for people: the time from exec to the first painted window, median of
// three cold starts in fresh homes (no database yet). Reported, not judged: speed belongs to
// benchmarks.
TEST_F(ProgramUnderX, ColdStartToFirstFrame)
{
  std::vector<long long> times;
  for (int run = 0; run < 3; ++run) {
    e2e::UserHome home;
    ProgramProcess program;
    ASSERT_TRUE(program.Start(home, home.Root() / "program.log"));
    unsigned long window = 0;
    const auto frame = WaitForFirstFrame(program, window);
    ASSERT_TRUE(frame.has_value()) << program.Log();
    times.push_back(frame->count());
    Xdotool("windowactivate --sync " + std::to_string(window));
    Xdotool("key --clearmodifiers ctrl+q");
    const std::optional<int> exit = program.WaitForExit(60s);
    ASSERT_TRUE(exit.has_value());
    EXPECT_EQ(*exit, 0) << program.Log();
  }
  std::sort(times.begin(), times.end());
  std::printf("cold start to first frame: %lld, %lld, %lld ms (median %lld ms)\n", times[0], times[1], times[2],
              times[1]);
  RecordProperty("ColdStartMedianMs", std::to_string(times[1]));
}

// Exit while a check waits on a server that never answers (its time-out ten minutes): the
// program gives the single-instance gate up before it waits for anything and ends without
// waiting out the check, so a start right after it is a new copy with a window of its own, not
// a command line handed to a copy on its way out.
TEST_F(ProgramUnderX, StartRightAfterExitWhileACheckHangs)
{
  e2e::UserHome home;
  CreateDatabase(home);
  SilentServer silent;
  ASSERT_TRUE(silent.listener.Ok());
  ASSERT_EQ(Execute(home, "INSERT INTO HOST (ADDRESS, PORT) VALUES ('127.0.0.1', " +
                              std::to_string(silent.listener.Port()) +
                              "); INSERT OR REPLACE INTO SETTING (NAME, VALUE) VALUES ('TIMEOUT', '600000');"),
            "");

  ProgramProcess first;
  ASSERT_TRUE(first.Start(home, home.Root() / "first.log"));
  unsigned long window = 0;
  ASSERT_TRUE(WaitForFirstFrame(first, window).has_value()) << first.Log();
  ASSERT_TRUE(WaitFor([&] { return silent.accepted >= 1; }, 60s)) << "the check did not reach the server";
  Shot("6-check-hangs", window);

  Xdotool("windowactivate --sync " + std::to_string(window));
  Xdotool("key --clearmodifiers ctrl+q");
  ASSERT_TRUE(WaitFor([&] { return VisibleWindows(first.Pid(), "").empty(); }, 30s)) << "Ctrl+Q closed nothing";
  // Once the window is gone, the gate must be too (the limit only keeps a failing run short).
  EXPECT_TRUE(WaitFor([&] { return GateSockets(home) == 0; }, 10s)) << "the ending copy still answers";

  ProgramProcess next;
  ASSERT_TRUE(next.Start(home, home.Root() / "next.log"));
  unsigned long nextWindow = 0;
  const bool nextShown = WaitForFirstFrame(next, nextWindow).has_value();
  EXPECT_TRUE(nextShown) << "the start right after Exit showed no window\n" << next.Log();
  if (nextShown)
    Shot("7-start-after-exit", nextWindow);

  // The ending copy did not wait out the check: it is gone well within a minute (the check's
  // own time-out is ten), cleanly, and wrote nothing for the check it cut short.
  const std::optional<int> firstExit = first.WaitForExit(60s);
  ASSERT_TRUE(firstExit.has_value()) << "Exit waited for the check";
  EXPECT_EQ(*firstExit, 0) << first.Log();
  EXPECT_TRUE(SanitizersQuiet(first.Log())) << first.Log();
  EXPECT_EQ(Query(home, "SELECT COUNT(*) FROM CHECK_HISTORY"), "0");

  if (nextShown) {
    Xdotool("windowactivate --sync " + std::to_string(nextWindow));
    Xdotool("key --clearmodifiers ctrl+q");
    const std::optional<int> nextExit = next.WaitForExit(60s);
    ASSERT_TRUE(nextExit.has_value()) << "Exit waited for the check";
    EXPECT_EQ(*nextExit, 0) << next.Log();
    EXPECT_TRUE(SanitizersQuiet(next.Log())) << next.Log();
  }
}

// Hosts that fail, checked after one that is slow to answer (the first pass spends seconds on
// it while the others wait without a status): neither the first start nor a restart raises a
// pop-up, since a host's first result after loading is no change. The pop-up a person asks for
// (Ctrl+Shift+Alt+N) is seen, so the watching sees what it looks for.
TEST_F(ProgramUnderX, StartsWithFailingHostsBehindASlowOneRaiseNoPopUp)
{
  e2e::UserHome home;
  CreateDatabase(home);
  SilentServer slow;
  ASSERT_TRUE(slow.listener.Ok());
  std::string sql = "INSERT OR REPLACE INTO SETTING (NAME, VALUE) VALUES ('TIMEOUT', '6000'); "
                    "INSERT INTO HOST (ADDRESS, PORT, SORT_ORDER) VALUES ('127.0.0.1', " +
                    std::to_string(slow.listener.Port()) + ", 0);";
  // Nothing listens there, and no peer of another test can meanwhile: refused at once.
  wltest::ClosedTcpPort closed[3];
  for (int i = 1; i <= 3; ++i)
    sql += " INSERT INTO HOST (ADDRESS, PORT, SORT_ORDER) VALUES ('127.0.0.1', " +
           std::to_string(closed[i - 1].Port()) + ", " + std::to_string(i) + ");";
  ASSERT_EQ(Execute(home, sql), "");

  for (int run = 1; run <= 2; ++run) {
    SCOPED_TRACE(run == 1 ? "first start" : "restart");
    ProgramProcess program;
    ASSERT_TRUE(program.Start(home, home.Root() / ("run" + std::to_string(run) + ".log")));
    unsigned long window = 0;
    ASSERT_TRUE(WaitForFirstFrame(program, window).has_value()) << program.Log();
    // Every window of the program but the main one, looked at until the pass is over and two
    // refresh ticks more have passed.
    std::set<unsigned long> others;
    auto look = [&] {
      for (unsigned long id : VisibleWindows(program.Pid(), ""))
        if (id != window)
          others.insert(id);
    };
    const std::string passDone = std::to_string(4 * run);
    ASSERT_TRUE(WaitFor(
        [&] {
          look();
          return Query(home, "SELECT SUM(CHECK_COUNT) FROM CHECK_HISTORY") == passDone;
        },
        120s))
        << Query(home, "SELECT HOST_ID, STATUS, CHECK_COUNT, ERROR_MESSAGE FROM CHECK_HISTORY") << "\n"
        << program.Log();
    EXPECT_EQ(Query(home, "SELECT COUNT(*) FROM CHECK_HISTORY WHERE STATUS = 5"), "4");  // all unreachable
    for (const auto end = Clock::now() + 4500ms; Clock::now() < end; std::this_thread::sleep_for(100ms))
      look();
    Shot("8-no-pop-up-run" + std::to_string(run), window);
    EXPECT_TRUE(others.empty()) << others.size() << " window(s) besides the main window";

    if (run == 2) {
      Xdotool("windowactivate --sync " + std::to_string(window));
      Xdotool("key --clearmodifiers ctrl+shift+alt+n");
      EXPECT_TRUE(WaitFor(
          [&] {
            look();
            return !others.empty();
          },
          20s))
          << "the asked-for pop-up was not seen";
      e2e::GrabRootWindow(shots / "9-asked-for-pop-up-screen.png");
    }
    QuitCleanly(program, window);
  }
}

// Both imports of files several hundred megabytes large, through the File menu, while a probe
// pings the main window all along: the window keeps answering all through each import, the
// import shows its progress, Cancel leaves the hosts, their statuses and the database as they
// were and the import says so in a box, a Return held on the progress dialog leaves the import
// running, and an import let run to its end brings its hosts in and ends on its result box.
TEST_F(ProgramUnderX, LargeImportsKeepTheWindowAnsweringAndCancelChangesNothing)
{
  if (ProbeLibrary().empty())
    GTEST_SKIP() << "the event-loop probe is not built";
  e2e::UserHome home;
  CreateDatabase(home);
  // One host nothing listens for: refused at once, it shows as unreachable.
  const wltest::ClosedTcpPort closed;
  const std::string port = std::to_string(closed.Port());
  ASSERT_EQ(Execute(home, "INSERT INTO HOST (ADDRESS, PORT, SORT_ORDER) VALUES ('127.0.0.1', " + port + ", 0);"), "");

  // The configuration: the program's own file with 10,000 other hosts (not checked) and about
  // 250 MB of history.
  const fs::path config = home.Root() / "large-config.db";
  ASSERT_EQ(wltest::RunCommand("sqlite3 -batch '" + home.Database().string() + "' \".backup '" + config.string() +
                               "'\" 2>&1"),
            "");
  ASSERT_EQ(wltest::RunCommand(
                "sqlite3 -batch '" + config.string() +
                "' \"PRAGMA journal_mode = OFF; PRAGMA synchronous = OFF; BEGIN; DELETE FROM HOST; "
                "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 10000) INSERT INTO HOST (ID, "
                "ADDRESS, PORT, ENABLED, SORT_ORDER) SELECT i, 'config-' || i || '.wardlight.test', 443, 0, i FROM n; "
                "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 500000) INSERT INTO "
                "CHECK_HISTORY (HOST_ID, FIRST_SEEN, LAST_SEEN, STATUS, GRADE, SUBJECT_CN, ISSUER, SERIAL_NUMBER, SANS, "
                "FINGERPRINT) SELECT 1 + i % 200, datetime('now', 'localtime'), datetime('now', 'localtime'), 0, 'A', "
                "'config.wardlight.test', 'CN=Some Certification Authority, O=Some Organisation, C=NL', "
                "printf('%032x', i), printf('DNS:config.wardlight.test, DNS:www-%d.wardlight.test, DNS:mail-%d."
                "wardlight.test, DNS:shop-%d.wardlight.test', i, i, i), printf('%064x', i) FROM n; COMMIT;\" 2>&1"),
            "off\n");  // the journal mode's answer
  // The host list: 200 hosts nothing listens for, then lines that name nothing new (a host
  // already listed, comments) up to about 300 MB.
  const fs::path list = home.Root() / "large-hosts.csv";
  {
    std::ofstream out(list, std::ios::binary);
    out << "Host,Port,Name\n";
    for (int i = 1; i <= 200; ++i)
      out << "127.0.0.1," << 40000 + i << ",Listed " << i << "\n";
    std::string block;
    for (int i = 0; i < 150; ++i)
      block += "127.0.0.1:" + port + ",,Already listed\n";
    block += "# " + std::string(8000, '-') + "\n";
    while (out.tellp() < 300LL * 1024 * 1024)
      out << block;
  }
  auto hosts = [&] { return Query(home, "SELECT GROUP_CONCAT(ID || ' ' || ADDRESS || ':' || PORT) FROM HOST"); };
  auto listed = [&] { return Query(home, "SELECT COUNT(*) FROM HOST"); };
  const std::string hostsBefore = hosts();

  // The program, with the event-loop probe loaded into it.
  const fs::path probeSocket = home.Runtime() / "event-loop-probe";
  ProgramProcess program;
  // Memory freed is given back at once, not held for checks, so that the peak below is what the
  // program holds.
  ASSERT_TRUE(StartWithProbe(home, program, probeSocket, ":quarantine_size_mb=8"));
  unsigned long window = 0;
  ASSERT_TRUE(WaitForFirstFrame(program, window).has_value()) << program.Log();
  ASSERT_TRUE(WaitFor([&] { return Query(home, "SELECT STATUS FROM CHECK_HISTORY") == "5"; }, 60s)) << program.Log();
  std::this_thread::sleep_for(2500ms);  // a refresh tick shows the status
  Shot("20-before-imports", window);
  AnswerSpans pictures;
  auto picture = [&](const std::string& name, unsigned long id) {
    const auto from = Clock::now();
    Shot(name, id);
    pictures.Picture(from, Clock::now());
  };
  EventLoopWatch watch;
  ASSERT_TRUE(watch.Start(probeSocket, 30s)) << "the probe in the program does not answer\n" << program.Log();

  // File > the item, the file's path in its dialog, Return; then the progress dialog (a window of
  // the same title as the file dialog, and not that one). Each import is timed from the
  // moment its progress shows until the last moment it was seen.
  struct TSpan {
    Clock::time_point From, To, Asked;
  };
  std::vector<TSpan> spans;
  auto startImport = [&](int downs, const std::string& title, const fs::path& file) -> unsigned long {
    // A busy machine can lose keys: the menu may not be open yet when they come, or a typed path
    // may miss a character. A start is taken when the file dialog has gone and another window of
    // its title shows (a file the dialog cannot find keeps it open, with a warning of the same
    // title); otherwise every window of the title is closed and the whole start tried again.
    for (int attempt = 0; attempt < 4; ++attempt) {
      for (int closing = 0; closing < 4; ++closing) {
        const std::vector<unsigned long> left = VisibleWindows(program.Pid(), "^" + title);
        if (left.empty())
          break;
        Xdotool("windowactivate --sync " + std::to_string(left.back()));
        Xdotool("key Escape");
        std::this_thread::sleep_for(500ms);
      }
      const std::vector<unsigned long> fileDialogs = OpenFromFileMenu(program.Pid(), window, downs, title);
      if (fileDialogs.empty())
        continue;
      const unsigned long fileDialog = fileDialogs.front();
      Xdotool("windowactivate --sync " + std::to_string(fileDialog));
      std::this_thread::sleep_for(300ms * (attempt + 1));  // its name field takes the focus
      Xdotool("type --delay " + std::to_string(20 * (attempt + 1)) + " '" + file.string() + "'");
      const auto asked = Clock::now();
      Xdotool("key Return");
      unsigned long progress = 0;
      WaitFor(
          [&] {
            const std::vector<unsigned long> shown = VisibleWindows(program.Pid(), "^" + title);
            if (std::find(shown.begin(), shown.end(), fileDialog) != shown.end())
              return false;
            for (unsigned long id : shown)
              progress = id;
            return progress != 0;
          },
          30s);
      if (progress == 0)
        continue;
      spans.push_back({Clock::now(), Clock::now(), asked});
      return progress;
    }
    return 0;
  };
  // Until the progress dialog is gone; the span ends when it was last seen.
  auto waitWhileShown = [&](unsigned long progress, std::chrono::seconds limit) {
    return WaitFor(
        [&] {
          const std::vector<unsigned long> ids = VisibleWindows(program.Pid(), "");
          if (std::find(ids.begin(), ids.end(), progress) == ids.end())
            return true;
          spans.back().To = Clock::now();
          return false;
        },
        limit);
  };

  // Once the progress dialog has gone, the box that tells how the import ended (another window of
  // the import's title): its id, or 0 when none came.
  auto endsOnItsBox = [&](unsigned long progress, const std::string& title) -> unsigned long {
    std::vector<unsigned long> boxes;
    WaitFor(
        [&] {
          boxes = VisibleWindows(program.Pid(), "^" + title);
          std::erase(boxes, progress);
          return !boxes.empty();
        },
        30s);
    return boxes.empty() ? 0ul : boxes.front();
  };
  // Return on the box's default button closes it.
  auto closeBox = [&](unsigned long box, const std::string& title) {
    Xdotool("windowactivate --sync " + std::to_string(box));
    Xdotool("key Return");
    return WaitFor([&] { return VisibleWindows(program.Pid(), "^" + title).empty(); }, 20s);
  };

  struct Case {
    int downs;
    std::string title;
    fs::path file;
  } cases[] = {{5, "Import Configuration", config}, {2, "Import Hosts", list}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    // Cancelled while it reads: the import says so, and nothing changed.
    const unsigned long progress = startImport(c.downs, c.title, c.file);
    ASSERT_NE(progress, 0u) << "no progress shown\n" << program.Log();
    std::this_thread::sleep_for(1500ms);
    spans.back().To = Clock::now();  // shown until now at least
    picture("21-progress-" + c.title, progress);
    Xdotool("windowactivate --sync " + std::to_string(progress));
    Xdotool("key Escape");
    ASSERT_TRUE(waitWhileShown(progress, 60s)) << program.Log();
    const unsigned long box = endsOnItsBox(progress, c.title);
    ASSERT_NE(box, 0u) << "the cancelled import said nothing\n" << program.Log();
    picture("22-cancelled-" + c.title, box);
    ASSERT_TRUE(closeBox(box, c.title)) << program.Log();
    std::this_thread::sleep_for(2500ms);  // a refresh tick after it
    picture("22-after-cancel-" + c.title, window);
    EXPECT_EQ(hosts(), hostsBefore);
    EXPECT_EQ(Query(home, "SELECT COUNT(*) FROM CHECK_HISTORY"), "1");
  }
  EXPECT_TRUE(std::none_of(fs::directory_iterator(home.ProductData()), fs::directory_iterator(),
                           [](const fs::directory_entry& e) {
                             return e.path().filename().string().find(".tmp-") != std::string::npos;
                           }))
      << "a copy was left behind";

  // The host list to its end: its 200 new hosts come in, and the result is shown. The list is
  // read a line at a time: the program's peak memory grows by far less than the file's size.
  auto peakMemoryMB = [&] {
    std::istringstream status(wltest::ReadFileText("/proc/" + std::to_string(program.Pid()) + "/status"));
    for (std::string line; std::getline(status, line);)
      if (line.rfind("VmHWM:", 0) == 0)
        return std::stoll(line.substr(6)) / 1024;
    return -1LL;
  };
  const long long peakBefore = peakMemoryMB();
  unsigned long progress = startImport(2, "Import Hosts", list);
  ASSERT_NE(progress, 0u) << program.Log();
  // A held Return, repeated onto the progress dialog (the key that chose the file, or a second
  // press of it): the import goes on.
  Xdotool("windowactivate --sync " + std::to_string(progress));
  Xdotool("key --delay 40 Return Return Return Return Return Return Return Return Return Return");
  std::this_thread::sleep_for(1000ms);
  spans.back().To = Clock::now();
  ASSERT_EQ(std::ranges::count(VisibleWindows(program.Pid(), ""), progress), 1)
      << "Return stopped the import\n" << program.Log();
  ASSERT_TRUE(waitWhileShown(progress, 300s)) << program.Log();
  // It ends on its result box; a dialog gone without one was cancelled or failed unseen.
  const unsigned long box = endsOnItsBox(progress, "Import Hosts");
  ASSERT_NE(box, 0u) << "the import ended without its result box\n" << program.Log();
  ASSERT_EQ(listed(), "201") << "the result box shows, but the hosts are not in\n" << program.Log();
  const long long peakAfter = peakMemoryMB();
  std::printf("measured: peak memory %lld MB before the 300 MB host list, %lld MB after it\n", peakBefore, peakAfter);
  ASSERT_GT(peakBefore, 0);
  EXPECT_LT(peakAfter - peakBefore, 100) << "the host list was held in memory";
  std::this_thread::sleep_for(1500ms);
  picture("23-hosts-imported", box);
  ASSERT_TRUE(closeBox(box, "Import Hosts")) << program.Log();

  // The configuration to its end: its hosts take the place of the list.
  progress = startImport(5, "Import Configuration", config);
  ASSERT_NE(progress, 0u) << program.Log();
  ASSERT_TRUE(waitWhileShown(progress, 600s)) << program.Log();
  ASSERT_TRUE(WaitFor([&] { return listed() == "10000"; }, 60s)) << program.Log();
  EXPECT_TRUE(WaitFor(
      [&] { return Query(home, "SELECT COUNT(*) FROM CHECK_HISTORY WHERE HOST_ID <= 200") == "500000"; }, 30s));
  std::this_thread::sleep_for(2500ms);
  picture("24-configuration-imported", window);
  watch.Stop();
  const auto watchStopped = Clock::now();

  // From the moment the file was chosen until three seconds after the progress dialog went (the
  // list shown anew, the result, the next refresh tick), the window kept answering.
  const char* const names[] = {"configuration, cancelled", "host list, cancelled", "host list", "configuration"};
  ASSERT_EQ(spans.size(), 4u);
  size_t answers = 0;
  for (size_t i = 0; i < spans.size(); ++i) {
    const auto from = spans[i].Asked, to = std::min(spans[i].To + 3s, watchStopped);
    const std::vector<EventLoopWatch::TAnswer> during = pictures.Programs(watch.Within(spans[i].From, spans[i].To));
    const std::vector<EventLoopWatch::TAnswer> whole = pictures.Programs(watch.Within(from, to));
    answers += whole.size();
    const double silence = pictures.LongestSilenceMs(whole, from, to);
    std::printf("measured: import of the %s: %zu answers in %.1f s, the slowest %.1f ms (%.1f ms with its start "
                "and end, asked %.1f s after the file was chosen), at most %.1f ms without an answer\n",
                names[i], during.size(), std::chrono::duration<double>(spans[i].To - spans[i].From).count(),
                EventLoopWatch::Slowest(during), EventLoopWatch::Slowest(whole),
                EventLoopWatch::SlowestAt(whole, from), silence);
    EXPECT_FALSE(during.empty()) << names[i];
    EXPECT_LE(EventLoopWatch::Slowest(whole), kAnswerCeilingMs) << names[i];
    EXPECT_LE(silence, kAnswerCeilingMs) << names[i];
  }
  EXPECT_GT(answers, 100u);

  QuitCleanly(program, window);
}

// Remove of 100,000 hosts with 900,000 history rows, every row of the table selected: the
// question, then the hosts leave the list and the database in one transaction behind a progress
// dialog, and the window answers throughout, as in the large imports above.
TEST_F(ProgramUnderX, RemovingAHundredThousandHostsKeepsTheWindowAnswering)
{
  if (ProbeLibrary().empty())
    GTEST_SKIP() << "the event-loop probe is not built";
  e2e::UserHome home;
  CreateDatabase(home);
  // Not checked: the hosts are switched off.
  ASSERT_EQ(Execute(home,
                    "BEGIN; WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 100000) INSERT INTO "
                    "HOST (ID, ADDRESS, PORT, ENABLED, SORT_ORDER) SELECT i, 'gone-' || i || '.wardlight.test', 443, 0, "
                    "i FROM n; WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 900000) INSERT "
                    "INTO CHECK_HISTORY (HOST_ID, FIRST_SEEN, LAST_SEEN, STATUS, GRADE, SUBJECT_CN, SERIAL_NUMBER) SELECT "
                    "1 + i % 100000, datetime('now', 'localtime'), datetime('now', 'localtime'), 0, 'A', "
                    "'gone.wardlight.test', printf('%032x', i) FROM n; COMMIT;"),
            "");
  auto count = [&](const char* table) { return Query(home, std::string("SELECT COUNT(*) FROM ") + table); };
  ASSERT_EQ(count("HOST"), "100000");

  const fs::path probeSocket = home.Runtime() / "event-loop-probe";
  ProgramProcess program;
  ASSERT_TRUE(StartWithProbe(home, program, probeSocket));
  unsigned long window = 0;
  ASSERT_TRUE(WaitForFirstFrame(program, window).has_value()) << program.Log();
  std::this_thread::sleep_for(2500ms);  // a refresh tick shows the list
  EventLoopWatch watch;
  ASSERT_TRUE(watch.Start(probeSocket, 30s)) << "the probe in the program does not answer\n" << program.Log();
  AnswerSpans pictures;

  // The first row clicked, every row selected, Delete; the question answered with its default,
  // Yes. On a busy machine a key may be lost: the whole is tried again until the question shows.
  std::vector<unsigned long> questions;
  Clock::time_point asked;
  for (int attempt = 0; attempt < 3 && questions.empty(); ++attempt) {
    Xdotool("windowactivate --sync " + std::to_string(window));
    Xdotool("mousemove --window " + std::to_string(window) + " 300 165 click 1");
    std::this_thread::sleep_for(500ms * (attempt + 1));
    Xdotool("key --delay 100 ctrl+a Delete");
    asked = Clock::now();
    WaitFor([&] { return !(questions = VisibleWindows(program.Pid(), "^Remove Host")).empty(); }, 30s);
  }
  ASSERT_FALSE(questions.empty()) << "no question\n" << program.Log();
  const auto from = Clock::now();
  Shot("30-remove-question", questions.front());
  pictures.Picture(from, Clock::now());
  // Return, again while the question stays (a lost key).
  for (int attempt = 0; attempt < 3; ++attempt) {
    Xdotool("windowactivate --sync " + std::to_string(questions.front()));
    Xdotool("key Return");
    if (WaitFor(
            [&] {
              const std::vector<unsigned long> shown = VisibleWindows(program.Pid(), "^Remove Host");
              return std::find(shown.begin(), shown.end(), questions.front()) == shown.end();
            },
            10s))
      break;
  }
  // The progress dialog, if the removal lasts long enough to show it, until it is gone; then the
  // hosts are gone from the file.
  ASSERT_TRUE(WaitFor([&] { return count("HOST") == "0"; }, 300s)) << program.Log();
  ASSERT_TRUE(WaitFor([&] { return VisibleWindows(program.Pid(), "^Remove Host").empty(); }, 60s)) << program.Log();
  const auto removed = Clock::now();
  EXPECT_EQ(count("CHECK_HISTORY"), "0");
  std::this_thread::sleep_for(3000ms);  // the list shown anew, the next refresh tick
  const auto shotFrom = Clock::now();
  Shot("31-hosts-removed", window);
  pictures.Picture(shotFrom, Clock::now());
  const auto to = Clock::now();
  watch.Stop();

  const std::vector<EventLoopWatch::TAnswer> whole = pictures.Programs(watch.Within(asked, to));
  const double silence = pictures.LongestSilenceMs(whole, asked, to);
  std::printf("measured: removal of 100,000 hosts: %zu answers in %.1f s (%.1f s until the file held none), the "
              "slowest %.1f ms (asked %.1f s after Delete), at most %.1f ms without an answer\n",
              whole.size(), std::chrono::duration<double>(to - asked).count(),
              std::chrono::duration<double>(removed - asked).count(), EventLoopWatch::Slowest(whole),
              EventLoopWatch::SlowestAt(whole, asked), silence);
  EXPECT_GT(whole.size(), 10u);
  EXPECT_LE(EventLoopWatch::Slowest(whole), kAnswerCeilingMs);
  EXPECT_LE(silence, kAnswerCeilingMs);
  QuitCleanly(program, window);
}

// A new user's home for the program in private namespaces whose only name server never answers
// (SilentResolver.h), the resolver configured with the options given.
class ProgramBehindASilentNameServer : public ProgramUnderX {
protected:
  void SetUpHome(const char* resolverOptions)
  {
    ProgramUnderX::SetUp();
    if (IsSkipped())
      return;
    CreateDatabase(home);
    ASSERT_FALSE(HasFatalFailure());
    wltest::SilentResolverProcess::WriteResolvConf(home.Root() / "resolv.conf", resolverOptions);
  }

  e2e::UserHome home;
};

// The program there with one host whose name is in no hosts file: its check waits in name
// resolution, which the resolver's configuration would let last minutes (thirty seconds a try,
// five tries).
class ProgramWithSilentResolver : public ProgramBehindASilentNameServer {
protected:
  void SetUp() override
  {
    SetUpHome("timeout:30 attempts:5");
    if (IsSkipped() || HasFatalFailure())
      return;
    ASSERT_EQ(Execute(home, "INSERT INTO HOST (ADDRESS, PORT) VALUES ('silent.wardlight.test', 443); "
                            "INSERT OR REPLACE INTO SETTING (NAME, VALUE) VALUES ('TIMEOUT', '600000');"),
              "");
  }

  // Starts the program there and waits for its window and for its check's first query.
  void StartProgram(unsigned long& window)
  {
    std::string whyNot;
    if (!program.Start({ProgramPath()}, ProgramEnvironment(home), home.Root() / "resolv.conf",
                       home.Root() / "program.log", false, whyNot))
      GTEST_SKIP() << "cannot run the program in private user, mount and network namespaces here: " << whyNot;
    const auto end = Clock::now() + 60s;
    while (Clock::now() < end && window == 0) {
      const std::vector<unsigned long> ids = VisibleWindows(program.Pid(), "^Wardlight$");
      if (!ids.empty() && LooksPainted(GrabWindow(ids.front())))
        window = ids.front();
      else if (program.WaitForExit(0) >= 0)
        break;
      else
        std::this_thread::sleep_for(20ms);
    }
    ASSERT_NE(window, 0u) << "no window\n" << Log();
    ASSERT_TRUE(program.QueryArrived(60000)) << "the check never asked the name server\n" << Log();
  }

  std::string Log() const { return wltest::ReadFileText(home.Root() / "program.log"); }

  wltest::SilentResolverProcess program;
};

// Exit while the check waits for the name server: the program ends at once, cleanly, and
// without a word from the sanitizers about the lookup it left behind.
TEST_F(ProgramWithSilentResolver, ExitEndsAtOnceWithAHostInResolution)
{
  unsigned long window = 0;
  StartProgram(window);
  if (IsSkipped() || HasFatalFailure())
    return;
  Shot("10-host-in-resolution", window);
  Xdotool("windowactivate --sync " + std::to_string(window));
  const auto asked = Clock::now();
  Xdotool("key --clearmodifiers ctrl+q");
  // The limit only keeps a failing run short: the resolver alone would hold on for minutes.
  const int exit = program.WaitForExit(60000);
  const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - asked);
  ASSERT_GE(exit, 0) << "Exit waited for the name server";
  std::printf("measured: Exit with a host in resolution ended the program %lld ms after Ctrl+Q\n",
              static_cast<long long>(took.count()));
  RecordProperty("ExitMs", std::to_string(took.count()));
  EXPECT_EQ(exit, 0) << Log();
  EXPECT_TRUE(SanitizersQuiet(Log())) << Log();
  EXPECT_EQ(Query(home, "SELECT COUNT(*) FROM CHECK_HISTORY"), "0");
}

// Import Configuration while the check waits for the name server: the window goes on answering
// (the worker it stops leaves the lookup behind) and the configuration is read in.
TEST_F(ProgramWithSilentResolver, ImportConfigurationDoesNotWaitForAHostInResolution)
{
  // The configuration to import: this home's own database as it is now, with one host more.
  const fs::path imported = home.Root() / "imported.db";
  ASSERT_EQ(wltest::RunCommand("sqlite3 -batch '" + home.Database().string() + "' \".backup '" + imported.string() +
                               "'\" 2>&1"),
            "");
  ASSERT_EQ(wltest::RunCommand("sqlite3 -batch '" + imported.string() +
                               "' \"INSERT INTO HOST (ADDRESS, PORT) VALUES ('imported.wardlight.test', 443);\" 2>&1"),
            "");
  unsigned long window = 0;
  StartProgram(window);
  if (IsSkipped() || HasFatalFailure())
    return;

  // File > Import Configuration (the fifth item), then the file's path in the dialog. On a busy
  // machine a key may be lost: the menu is opened again while no dialog shows, and the path is
  // typed again while the file dialog stays.
  std::vector<unsigned long> dialogs =
      OpenFromFileMenu(program.Pid(), window, 5, "Import Configuration", [this] { Shot("11-file-menu", 0); });
  ASSERT_FALSE(dialogs.empty()) << "no Import Configuration dialog";
  const unsigned long fileDialog = dialogs.front();
  Clock::time_point asked;
  bool chosen = false;
  for (int attempt = 0; attempt < 3 && !chosen; ++attempt) {
    Xdotool("windowactivate --sync " + std::to_string(fileDialog));
    std::this_thread::sleep_for(300ms * (attempt + 1));  // its name field takes the focus
    if (attempt > 0)
      Xdotool("key ctrl+a");  // what was typed before, to be typed over
    Xdotool("type --delay " + std::to_string(10 * (attempt + 1)) + " '" + imported.string() + "'");
    if (attempt == 0)
      Shot("12-import-dialog", fileDialog);
    asked = Clock::now();
    Xdotool("key Return");
    chosen = WaitFor(
        [&] {
          const std::vector<unsigned long> shown = VisibleWindows(program.Pid(), "^Import Configuration");
          return std::find(shown.begin(), shown.end(), fileDialog) == shown.end();
        },
        10s);
  }
  ASSERT_TRUE(chosen) << "the file dialog stayed";

  // The window answers again: the dialogs are gone and a new one (Add Host, Ctrl+N) opens. The
  // window manager maps the progress dialog, which on a busy machine can come after the file
  // dialog has gone; a Ctrl+N while the progress dialog is up goes nowhere. So Ctrl+N is pressed
  // again while no Add Host shows. The limits only keep a failing run short: the resolver alone
  // would hold on for minutes (five tries of 30 s).
  ASSERT_TRUE(WaitFor([&] { return VisibleWindows(program.Pid(), "^Import Configuration").empty(); }, 30s));
  dialogs.clear();
  for (int attempt = 0; attempt < 3 && dialogs.empty(); ++attempt) {
    Xdotool("windowactivate --sync " + std::to_string(window));
    Xdotool("key --clearmodifiers ctrl+n");
    WaitFor([&] { return !(dialogs = VisibleWindows(program.Pid(), "^Add Host")).empty(); }, 15s);
  }
  ASSERT_FALSE(dialogs.empty()) << "the window did not answer after the import; windows shown: "
                                << Xdotool("search --onlyvisible --pid " + std::to_string(program.Pid()) +
                                           " --name '' getwindowname %@")
                                << "\n" << Log();
  const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - asked);
  std::printf("measured: after Import Configuration with a host in resolution the window answered within %lld ms\n",
              static_cast<long long>(took.count()));
  RecordProperty("ImportAnswerMs", std::to_string(took.count()));
  Shot("13-answering-after-import", window);
  Xdotool("windowactivate --sync " + std::to_string(dialogs.front()));
  Xdotool("key Escape");
  ASSERT_TRUE(WaitFor([&] { return VisibleWindows(program.Pid(), "^Add Host").empty(); }, 10s));

  // The imported configuration is the one in place once the program has ended.
  Xdotool("windowactivate --sync " + std::to_string(window));
  Xdotool("key --clearmodifiers ctrl+q");
  const int exit = program.WaitForExit(60000);
  ASSERT_GE(exit, 0) << "Exit waited for the name server";
  EXPECT_EQ(exit, 0) << Log();
  EXPECT_TRUE(SanitizersQuiet(Log())) << Log();
  EXPECT_EQ(Query(home, "SELECT GROUP_CONCAT(ADDRESS, ' ') FROM (SELECT ADDRESS FROM HOST ORDER BY ID)"),
            "silent.wardlight.test imported.wardlight.test");
}

// The program there, its resolver asked to give up after a second: a host whose name is in no
// hosts file fails its check at once with the resolver's message, which names the host.
class ProgramWithFailingResolver : public ProgramBehindASilentNameServer {
protected:
  void SetUp() override { SetUpHome("timeout:1 attempts:1"); }

  // Starts the program there and waits for its window.
  void StartProgram(wltest::SilentResolverProcess& program, const std::string& log, unsigned long& window)
  {
    std::string whyNot;
    if (!program.Start({ProgramPath()}, ProgramEnvironment(home), home.Root() / "resolv.conf", home.Root() / log,
                       false, whyNot))
      GTEST_SKIP() << "cannot run the program in private user, mount and network namespaces here: " << whyNot;
    ASSERT_TRUE(WaitFor(
        [&] {
          const std::vector<unsigned long> ids = VisibleWindows(program.Pid(), "^Wardlight$");
          if (!ids.empty() && LooksPainted(GrabWindow(ids.front())))
            window = ids.front();
          return window != 0 || program.WaitForExit(0) >= 0;
        },
        60s));
    ASSERT_NE(window, 0u) << "no window\n" << wltest::ReadFileText(home.Root() / log);
  }
};

// A host whose Cyrillic letters read as "scope.example" fails its check: the error line of the
// detail panel, its history row (the stored text) and the History tab name it as every view
// shows it, "xn--e1argc3h.example", and so does the window after a restart. The pictures show
// the panel's error line and the History tab.
TEST_F(ProgramWithFailingResolver, ALookAlikesErrorNamesItsACEForm)
{
  const std::string lookalike = "\u0455\u0441\u043E\u0440\u0435.example";
  ASSERT_EQ(Execute(home, "INSERT INTO HOST (ADDRESS, PORT) VALUES ('" + lookalike + "', 22105);"), "");
  for (int start = 0; start < 2; ++start) {
    SCOPED_TRACE(start == 0 ? "first start" : "restart");
    wltest::SilentResolverProcess program;
    const std::string log = "lookalike-" + std::to_string(start) + ".log";
    // The first pass's result, stored (a row of its own, or one more check of the row before).
    // Counted before the program starts: on a busy machine its first check can be stored before
    // its window is painted.
    const std::string checksBefore = Query(home, "SELECT TOTAL(CHECK_COUNT) FROM CHECK_HISTORY");
    unsigned long window = 0;
    StartProgram(program, log, window);
    if (IsSkipped() || HasFatalFailure())
      return;
    ASSERT_TRUE(
        WaitFor([&] { return Query(home, "SELECT TOTAL(CHECK_COUNT) FROM CHECK_HISTORY") != checksBefore; }, 60s))
        << wltest::ReadFileText(home.Root() / log);
    const std::string stored = Query(home, "SELECT ERROR_MESSAGE FROM CHECK_HISTORY ORDER BY ID DESC LIMIT 1");
    EXPECT_EQ(stored.rfind("cannot resolve xn--e1argc3h.example", 0), 0u) << stored;
    EXPECT_EQ(stored.find("\u0455\u0441\u043E\u0440\u0435"), std::string::npos) << stored;
    // The host selected (a click on the table's first row), its panel painted by a tick.
    Xdotool("windowactivate --sync " + std::to_string(window));
    Xdotool("mousemove --window " + std::to_string(window) + " 100 165 click 1");
    std::this_thread::sleep_for(2500ms);
    Shot("lookalike-" + std::to_string(start) + "-error-line", window);
    // The panel's History tab, below the host's name.
    Xdotool("mousemove --window " + std::to_string(window) + " 154 480 click 1");
    std::this_thread::sleep_for(1500ms);
    Shot("lookalike-" + std::to_string(start) + "-history", window);
    Xdotool("windowactivate --sync " + std::to_string(window));
    Xdotool("key --clearmodifiers ctrl+q");
    const int exit = program.WaitForExit(60000);
    ASSERT_GE(exit, 0);
    EXPECT_EQ(exit, 0) << wltest::ReadFileText(home.Root() / log);
    EXPECT_TRUE(SanitizersQuiet(wltest::ReadFileText(home.Root() / log))) << wltest::ReadFileText(home.Root() / log);
  }
  EXPECT_EQ(Query(home, "SELECT COUNT(*) FROM CHECK_HISTORY WHERE ERROR_MESSAGE LIKE '%xn--e1argc3h.example%'"),
            Query(home, "SELECT COUNT(*) FROM CHECK_HISTORY"));
}

}  // namespace
