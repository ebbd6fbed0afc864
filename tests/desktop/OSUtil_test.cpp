/*
 * Exercises the helpers behind GetOSUtil, and RestartParameters, against real temporary files,
 * environment variables, a private D-Bus and child processes. The test program doubles as its own
 * helper: the tests start it again with a WL_TEST_ variable set, and a global object's constructor
 * sees that variable before main and plays the portal or the restarting program instead of running
 * tests. Results from other processes come back through exit codes, a registered bus name or files
 * that are polled for. The environment, the system window colour and Qt's session bus connection
 * are shared by the whole process, so the order in which a test sets them matters.
 */
#include "OSUtil.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <pwd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <map>
#include <optional>
#include <thread>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QDBusVirtualObject>

#include <gtest/gtest.h>

#include "Base.SysUtils.h"
#include "DesktopTestSupport.h"
#include "TestSupport.h"

// POSIX leaves this declaration to the program. The restart test hands it to posix_spawn so that
// the child inherits the variables set just before.
extern char** environ;

namespace {

constexpr const char* kPortalService = "org.freedesktop.portal.Desktop";

// A stand-in for the desktop portal's settings interface, run in a copy of this test program
// (see TestModes). WL_TEST_FAKE_PORTAL is the colour scheme, with ",read-only" for a portal
// that predates ReadOne.
class FakePortal : public QDBusVirtualObject {
public:
  FakePortal(uint scheme, bool oldPortal) : scheme_(scheme), oldPortal_(oldPortal) {}
  // Empty introspection data is enough here, as calls are dispatched by member name in
  // handleMessage.
  QString introspect(const QString&) const override { return {}; }
  // Answers both generations of the settings call. ReadOne wraps the number in one variant, while
  // Read wraps it in two, so a caller has to unwrap the right depth for the method it used.
  // Returning true tells Qt that the message has been dealt with, including when the reply is an
  // error.
  bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override
  {
    const QList<QVariant> args = message.arguments();
    const bool known = args.size() == 2 && args[0].toString() == QLatin1String("org.freedesktop.appearance") &&
                       args[1].toString() == QLatin1String("color-scheme");
    QDBusMessage reply;
    // For an old portal this condition fails and "ReadOne" does not equal "Read" either, so the
    // call ends in UnknownMethod. That is the answer that should send the caller on to Read.
    if (message.member() == QLatin1String("ReadOne") && !oldPortal_)
      reply = known ? message.createReply(QVariant::fromValue(QDBusVariant(QVariant::fromValue(scheme_))))
                    : message.createErrorReply(QStringLiteral("org.freedesktop.portal.Error.NotFound"), "no such key");
    else if (message.member() == QLatin1String("Read"))
      reply = known ? message.createReply(QVariant::fromValue(
                          QDBusVariant(QVariant::fromValue(QDBusVariant(QVariant::fromValue(scheme_))))))
                    : message.createErrorReply(QStringLiteral("org.freedesktop.portal.Error.NotFound"), "no such key");
    else
      reply = message.createErrorReply(QDBusError::UnknownMethod, QStringLiteral("no such method"));
    connection.send(reply);
    return true;
  }

private:
  uint scheme_;
  bool oldPortal_;
};

int RunFakePortal(const std::string& spec)
{
  // QCoreApplication keeps references to argc and argv, so both are locals that outlive the app
  // object.
  int argc = 1;
  char name[] = "fake-portal";
  char* argv[] = {name, nullptr};
  QCoreApplication app(argc, argv);
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected())
    return 2;
  // stoul stops at the first character that is not a digit: "1,read-only" gives scheme 1, and the
  // search then finds the suffix and sets oldPortal. A spec that does not begin with a number
  // would throw.
  FakePortal portal(static_cast<uint>(std::stoul(spec)), spec.find("read-only") != std::string::npos);
  // The object goes onto the bus before the name does. The test waits for the name alone, so once
  // it appears the object must already be there to answer.
  if (!bus.registerVirtualObject(QStringLiteral("/org/freedesktop/portal/desktop"), &portal) ||
      !bus.registerService(QString::fromLatin1(kPortalService)))
    return 3;
  return app.exec();
}

// Copies of this program started by the tests below take another role before main runs.
struct TestModes {
  TestModes()
  {
    // _exit ends the process without running static destructors or reaching main, so a helper copy
    // does not run the test suite itself.
    if (const char* spec = std::getenv("WL_TEST_FAKE_PORTAL"))
      _exit(RunFakePortal(spec));
    if (const char* marker = std::getenv("WL_TEST_RESTART_MARKER")) {
      const auto params = ProgramParameters();
      // The comparison is case-sensitive on purpose. The first copy is started with "/RESTART" and
      // so goes on to RestartApplication; the copy that starts has "/restart" in front and stops
      // here. Without this difference the copies would keep restarting.
      if (!params.empty() && params[0] == "/restart") {
        // The restarted copy: report the parameters it was given.
        std::ofstream out(std::string(marker) + ".tmp", std::ios::binary);
        for (const auto& p : params)
          out << p << '\n';
        out.close();
        // The rename makes the marker appear in one step with its full content, so the test
        // polling for it cannot read a half-written list.
        std::rename((std::string(marker) + ".tmp").c_str(), marker);
        _exit(0);
      }
      try {
        GetOSUtil().RestartApplication();
      } catch (...) {
      }
      // Reached only if RestartApplication returned or threw. The parent expects exit code 0, so 3
      // marks the restart as failed.
      _exit(3);
    }
  }
} gTestModes;

using wltest::EnvGuard;

// Waits for the state; the limit only guards against one that never comes, and leaves a busy
// machine minutes for a process to start.
template <typename Pred>
bool WaitFor(Pred pred, int timeoutMs = 180000)
{
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (std::chrono::steady_clock::now() < deadline) {
    if (pred())
      return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // One last look after the deadline catches a state that arrived during the final sleep, and
  // gives a zero time-out a single check.
  return pred();
}

std::string SelfPath()
{
  // The link names the running binary whatever argv[0] or the current folder is, so the program
  // can be started again from it.
  return std::filesystem::read_symlink("/proc/self/exe").string();
}

// A folder of fake desktop programs that record the arguments they were started with, one per
// line after the count, into <name>.out beside them.
class FakePrograms {
public:
  explicit FakePrograms(std::initializer_list<const char*> names)
  {
    for (const char* name : names) {
      const auto path = dir_ / name;
      std::ofstream script(path);
      // For one argument "x" the script writes the lines "1" and "x". The count shows an argument
      // that was split or lost, and the final mv makes the .out file appear only when it is
      // complete.
      script << "#!/bin/sh\nout=\"$(dirname \"$0\")/$(basename \"$0\").out\"\n"
                "printf '%s\\n' \"$#\" \"$@\" > \"$out.tmp\"\nmv \"$out.tmp\" \"$out\"\n";
      // Closed before anyone runs it: Linux refuses to execute a file that is still open for
      // writing.
      script.close();
      chmod(path.c_str(), 0700);
    }
    // The fakes come first so that they hide installed programs of the same name. The system
    // folders stay on the path because the scripts themselves need dirname, basename and mv.
    env_.Set("PATH", (dir_.Path().string() + ":/usr/bin:/bin").c_str());
  }
  // The recorded lines, or nothing when the program did not run within the time.
  std::optional<std::vector<std::string>> Recorded(const char* name)
  {
    const auto out = dir_ / (std::string(name) + ".out");
    if (!WaitFor([&] { return std::filesystem::exists(out); }))
      return std::nullopt;
    std::ifstream in(out);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
      lines.push_back(line);
    return lines;
  }
  const std::filesystem::path& Path() const { return dir_.Path(); }

private:
  wltest::TempDir dir_;
  EnvGuard env_;
};

}  // namespace

TEST(OSUtil, DataFolderUnderXdgDataHome)
{
  wltest::TempDir tmp;
  EnvGuard env;
  const auto base = tmp / "home data";
  // The value has a space, a trailing slash and two levels that do not exist yet. The folder must
  // be created with its parents, and the returned path must come without the slash.
  env.Set("XDG_DATA_HOME", (base.string() + "/nested/").c_str());
  TOSUtil& os = GetOSUtil();
  const std::string folder = os.GetAppDataFolder();
  EXPECT_EQ(folder, base.string() + "/nested");
  EXPECT_TRUE(std::filesystem::is_directory(folder));
  EXPECT_EQ(std::filesystem::status(folder).permissions() & std::filesystem::perms::all, std::filesystem::perms::owner_all);

  EXPECT_EQ(os.GetAppDataPath("Brisvale", "Wardlight"), folder + "/Brisvale/Wardlight");
  EXPECT_FALSE(std::filesystem::exists(folder + "/Brisvale"));  // only the data folder is made
  EXPECT_EQ(os.GetAppDataPath("", "Wardlight"), folder + "/Wardlight");
  EXPECT_EQ(os.GetAppDataPath("Brisvale", ""), folder + "/Brisvale");
  EXPECT_EQ(os.GetAppDataPath("", ""), folder);

  // A relative value is not a valid base directory: the home folder's default applies.
  env.Set("XDG_DATA_HOME", "relative/path");
  env.Set("HOME", (tmp / "home").c_str());
  EXPECT_EQ(os.GetAppDataFolder(), (tmp / "home" / ".local" / "share").string());
}

TEST(OSUtil, WindowColourLightness)
{
  TOSUtil& os = GetOSUtil();
  const uint32_t saved = GetSystemWindowColor();
  // Values are laid out as 0x00BBGGRR. The two greys pin the threshold: 0x808080 counts as light
  // and 0x7F7F7F, one step lower in each channel, as dark. The pure colours show that the channels
  // are weighted, since at full strength green is light while red and blue are dark.
  const std::pair<uint32_t, bool> cases[] = {
      {0xFFFFFF, false}, {0x000000, true}, {0x808080, false}, {0x7F7F7F, true},
      {0x00FF00, false},  // green weighs most
      {0xFF0000, true},   // blue ($00BBGGRR) weighs least
      {0x0000FF, true},   {0x202020, true},
  };
  for (auto [color, dark] : cases) {
    SetSystemWindowColor(color);
    EXPECT_EQ(os.IsWindowColorDark(), dark) << std::hex << color;
  }
  SetSystemWindowColor(saved);
}

TEST(OSUtil, AppsThemeFromTheDesktopPortal)
{
  if (!wltest::HaveProgram("dbus-daemon"))
    GTEST_SKIP() << "dbus-daemon absent";
  wltest::TempDir tmp;
  wltest::PeerProcess daemon;
  const std::string address = wltest::StartPrivateSessionBus(tmp.Path(), daemon);
  ASSERT_FALSE(address.empty()) << wltest::ReadFileText(tmp / "daemon.log");

  EnvGuard env;
  env.Set("DBUS_SESSION_BUS_ADDRESS", address.c_str());
  // Qt opens the session bus connection on first use and then keeps it for the process, so the
  // private address has to be in the environment before this call.
  QDBusConnection bus = QDBusConnection::sessionBus();
  ASSERT_TRUE(bus.isConnected());
  auto registered = [&] { return bus.interface()->isServiceRegistered(QString::fromLatin1(kPortalService)).value(); };

  const uint32_t saved = GetSystemWindowColor();
  struct Case {
    const char* portal;  // nullptr: no portal on the bus
    uint32_t window;
    bool dark;
  };
  // Where the portal states a preference, the window colour is chosen to say the opposite, so a
  // result taken from the wrong source fails. With "0" or no portal, the same call must follow the
  // colour.
  const Case cases[] = {
      {"1", 0xFFFFFF, true},            // prefers dark, whatever the palette says
      {"2", 0x000000, false},           // prefers light
      {"0", 0x000000, true},            // no preference: the palette decides
      {"0", 0xFFFFFF, false},
      {"1,read-only", 0xFFFFFF, true},  // a portal that only knows Read
      {"2,read-only", 0x000000, false},
      {nullptr, 0xFFFFFF, false},
      {nullptr, 0x101010, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.portal ? c.portal : "no portal");
    wltest::PeerProcess portal;
    if (c.portal) {
      // The variable is set only around the start: the child inherits it, and processes started
      // later do not turn into portals.
      env.Set("WL_TEST_FAKE_PORTAL", c.portal);
      ASSERT_TRUE(portal.Start({SelfPath()}, tmp / "portal.log"));
      env.Set("WL_TEST_FAKE_PORTAL", nullptr);
      ASSERT_TRUE(WaitFor(registered)) << wltest::ReadFileText(tmp / "portal.log");
    }
    SetSystemWindowColor(c.window);
    EXPECT_EQ(GetOSUtil().IsAppsDarkTheme(), c.dark);
    portal.Stop();
    // The name must be gone before the next case, or that case could be answered by the portal
    // just stopped. Without a portal this holds at once.
    ASSERT_TRUE(WaitFor([&] { return !registered(); }));
  }
  SetSystemWindowColor(saved);
}

TEST(OSUtil, ExpandEnvironmentStrings)
{
  EnvGuard env;
  env.Set("WL_TEST_X", "value");
  env.Set("WL_TEST_EMPTY", "");
  env.Set("WL_TEST_UNSET", nullptr);
  // A set but empty variable is replaced by nothing, while an unset one leaves its reference as
  // written. In "x%WL_TEST_UNSET%y%WL_TEST_X%" the closing sign of the unknown name must not open
  // a new reference: reading "%y%" as one would leave WL_TEST_X unexpanded.
  const std::pair<const char*, const char*> cases[] = {
      {"no references", "no references"},
      {"", ""},
      {"%WL_TEST_X%", "value"},
      {"a%WL_TEST_X%b%WL_TEST_X%c", "avaluebvaluec"},
      {"%WL_TEST_UNSET%", "%WL_TEST_UNSET%"},
      {"x%WL_TEST_UNSET%y%WL_TEST_X%", "x%WL_TEST_UNSET%yvalue"},
      {"[%WL_TEST_EMPTY%]", "[]"},
      {"100%", "100%"},
      {"%%", "%%"},
      {"50% of %WL_TEST_X", "50% of %WL_TEST_X"},
  };
  for (const auto& [in, out] : cases)
    EXPECT_EQ(GetOSUtil().ExpandEnvironmentStrings(in), out) << in;
}

TEST(OSUtil, FilesFoldersDisksAndMemory)
{
  TOSUtil& os = GetOSUtil();
  wltest::TempDir tmp;
  EXPECT_TRUE(os.IsDirectoryWritable(tmp.Path().string()));
  EXPECT_TRUE(std::filesystem::is_empty(tmp.Path()));  // the probe file is gone again
  EXPECT_FALSE(os.IsDirectoryWritable((tmp / "missing").string()));
  // Root may write regardless of permission bits, so the read-only case proves something only for
  // an ordinary user.
  if (geteuid() != 0) {
    std::filesystem::create_directory(tmp / "ro");
    chmod((tmp / "ro").c_str(), 0500);
    EXPECT_FALSE(os.IsDirectoryWritable((tmp / "ro").string()));
    chmod((tmp / "ro").c_str(), 0700);
  }

  const auto file = tmp / "data.bin";
  std::ofstream(file) << "12345";
  // 2024-02-29 10:20:30.250 UTC as the modification time.
  const TDateTime utc = EncodeDateTime(2024, 2, 29, 10, 20, 30, 250);
  timespec times[2];
  times[0].tv_sec = times[1].tv_sec = DateTimeToUnix(EncodeDateTime(2024, 2, 29, 10, 20, 30, 0));
  // The fraction travels separately from the whole seconds: 250 ms is 250,000,000 ns.
  times[0].tv_nsec = times[1].tv_nsec = 250000000;
  ASSERT_EQ(utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
  TDateTime created = -1, modified = -1;
  int64_t size = -1;
  ASSERT_TRUE(os.GetFileInfo(file.string(), created, modified, size));
  EXPECT_EQ(size, 5);
  // A TDateTime counts days, so half a millisecond is 0.5 / MSecsPerDay. The tolerance absorbs
  // floating-point rounding yet still notices a lost millisecond part.
  EXPECT_NEAR(modified, UniversalToLocal(utc), 0.5 / MSecsPerDay);
  EXPECT_GT(created, 0);
  // Known values go in before the failing call, to show that a failure leaves the caller's
  // variables untouched.
  created = modified = 7;
  size = 7;
  EXPECT_FALSE(os.GetFileInfo((tmp / "missing").string(), created, modified, size));
  EXPECT_EQ(created, 7);
  EXPECT_EQ(modified, 7);
  EXPECT_EQ(size, 7);

  uint64_t freeBytes = 1, totalBytes = 1;
  ASSERT_TRUE(os.GetDiskFreeSpace(tmp.Path().string(), freeBytes, totalBytes));
  EXPECT_GT(totalBytes, 0u);
  EXPECT_LE(freeBytes, totalBytes);
  freeBytes = totalBytes = 3;
  EXPECT_FALSE(os.GetDiskFreeSpace((tmp / "missing").string(), freeBytes, totalBytes));
  EXPECT_EQ(freeBytes, 3u);
  EXPECT_EQ(totalBytes, 3u);

  ASSERT_TRUE(os.GetMemoryStatus(freeBytes, totalBytes));
  EXPECT_GT(totalBytes, 0u);
  EXPECT_LE(freeBytes, totalBytes);
}

TEST(OSUtil, UserComputerAndIconFacts)
{
  TOSUtil& os = GetOSUtil();
  const passwd* pw = getpwuid(geteuid());
  ASSERT_NE(pw, nullptr);
  EXPECT_EQ(os.GetUserName(), pw->pw_name);
  const std::string computer = os.GetComputerName();
  EXPECT_FALSE(computer.empty());
  EXPECT_LE(computer.size(), 15u);
  EXPECT_EQ(computer.find('.'), std::string::npos);
  // Whether an ordinary user counts as an administrator depends on the machine, so only a stable
  // answer is required; for root it must be true.
  EXPECT_EQ(os.IsUserAdmin(), os.IsUserAdmin());
  if (geteuid() == 0) {
    EXPECT_TRUE(os.IsUserAdmin());
  }
  EXPECT_EQ(os.GetSmallIconSize().Width, 16);
  EXPECT_EQ(os.GetSmallIconSize().Height, 16);
}

TEST(OSUtil, FirstDayOfWeekFromTheLocale)
{
  EnvGuard env;
  // LC_ALL outranks LC_TIME, which outranks LANG. Clearing the lower two leaves LC_ALL alone in
  // charge of the result.
  env.Set("LC_TIME", nullptr);
  env.Set("LANG", nullptr);
  env.Set("LC_ALL", "C");
  EXPECT_EQ(GetOSUtil().GetFirstDayOfWeek(), 7);  // the C locale's week starts on Sunday
  env.Set("LC_ALL", "xx_NOWHERE.UTF-8");
  EXPECT_EQ(GetOSUtil().GetFirstDayOfWeek(), 1);  // a locale that cannot be loaded

  // Real locales, compiled into a private folder.
  if (!wltest::HaveProgram("localedef"))
    GTEST_SKIP() << "localedef absent";
  wltest::TempDir locales;
  const std::pair<const char*, int> cases[] = {{"de_DE", 1}, {"en_US", 7}, {"ar_EG", 6}};
  for (auto [name, first] : cases) {
    const std::string cmd = std::string("localedef -i ") + name + " -f UTF-8 " + (locales / name).string() +
                            ".UTF-8 >/dev/null 2>&1";
    // localedef can return a non-zero code for mere warnings and still write the locale, so the
    // case is skipped only when the output is missing too.
    if (std::system(cmd.c_str()) != 0 && !std::filesystem::exists(locales / (std::string(name) + ".UTF-8")))
      GTEST_SKIP() << "cannot build locale " << name;
    // glibc keeps a little memory for good once LOCPATH is used, so the lookup runs in a
    // child process that reports the day as its exit code.
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      setenv("LOCPATH", locales.Path().c_str(), 1);
      setenv("LC_ALL", (std::string(name) + ".UTF-8").c_str(), 1);
      _exit(GetOSUtil().GetFirstDayOfWeek());
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), first) << name;
  }
}

TEST(OSUtil, RestartParameters)
{
  using V = std::vector<std::string>;
  EXPECT_EQ(RestartParameters({}), V{"/restart"});
  EXPECT_EQ(RestartParameters({"/restart"}), V{"/restart"});
  // Both spellings of the switch are dropped whatever their case, and a single "/restart" goes in
  // front. The other parameters keep their order, including "-restart" and "restart", which merely
  // resemble it.
  EXPECT_EQ(RestartParameters({"-x", "/RESTART", "a b", "/Restart", "-restart", "restart"}),
            (V{"/restart", "-x", "a b", "-restart", "restart"}));
  EXPECT_EQ(RestartParameters({"/restart2", "", "q\"uote"}), (V{"/restart", "/restart2", "", "q\"uote"}));
}

TEST(OSUtil, RestartStartsANewCopyAndEnds)
{
  wltest::TempDir tmp;
  const std::string marker = (tmp / "restarted").string();
  const std::string self = SelfPath();
  std::vector<std::string> argv{self, "/RESTART", "a b", "--x", "/restart", "", "c\"d $(x)"};
  std::vector<char*> args;
  // The pointers refer into the strings of argv, so that vector must stay unchanged until the
  // spawn. The list ends with the null pointer that posix_spawn requires.
  for (auto& a : argv)
    args.push_back(a.data());
  args.push_back(nullptr);
  EnvGuard env;
  env.Set("WL_TEST_RESTART_MARKER", marker.c_str());
  pid_t pid = 0;
  ASSERT_EQ(posix_spawn(&pid, self.c_str(), nullptr, nullptr, args.data(), environ), 0);
  env.Set("WL_TEST_RESTART_MARKER", nullptr);
  int status = 0;
  // This waits only for the first copy. The restarted one is not a child of this process, so its
  // outcome can be seen only through the marker file.
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  ASSERT_TRUE(WaitFor([&] { return std::filesystem::exists(marker); }));
  std::ifstream in(marker);
  std::vector<std::string> got;
  for (std::string line; std::getline(in, line);)
    got.push_back(line);
  // Both switches given at the start have become one, the empty argument survives as an empty
  // line, and the quote and "$(x)" arrive unchanged, as they would not through a shell.
  EXPECT_EQ(got, (std::vector<std::string>{"/restart", "a b", "--x", "", "c\"d $(x)"}));
}

TEST(OSUtil, OpenRevealAndPlayPassTheirArgumentUntouched)
{
  EnvGuard env;
  // No file manager service (no bus, or the private bus of another test): revealing falls back
  // to opening the folder.
  env.Set("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/bus");
  FakePrograms fakes{"xdg-open", "paplay"};
  // The name holds a space, a semicolon, both kinds of quote and two command substitutions. Had a
  // shell interpreted it, the argument would differ or a "pwned" file would appear, which the
  // checks further down look for.
  const std::string tricky = (fakes.Path() / "a b; $(touch pwned) `touch pwned2` 'q\".txt").string();

  ASSERT_TRUE(GetOSUtil().OpenDocument(tricky));
  auto got = fakes.Recorded("xdg-open");
  ASSERT_TRUE(got);
  EXPECT_EQ(*got, (std::vector<std::string>{"1", tricky}));
  // Removed so that the next Recorded call waits for the new run instead of reading this one
  // again.
  std::filesystem::remove(fakes.Path() / "xdg-open.out");

  ASSERT_TRUE(GetOSUtil().OpenDocument("https://example.com/?a=1&b=2"));
  got = fakes.Recorded("xdg-open");
  ASSERT_TRUE(got);
  EXPECT_EQ(*got, (std::vector<std::string>{"1", "https://example.com/?a=1&b=2"}));
  std::filesystem::remove(fakes.Path() / "xdg-open.out");

  ASSERT_TRUE(GetOSUtil().RevealInExplorer(tricky));
  got = fakes.Recorded("xdg-open");
  ASSERT_TRUE(got);
  EXPECT_EQ(*got, (std::vector<std::string>{"1", fakes.Path().string()}));

  ASSERT_TRUE(GetOSUtil().PlaySoundFile(tricky));
  got = fakes.Recorded("paplay");
  ASSERT_TRUE(got);
  EXPECT_EQ(*got, (std::vector<std::string>{"1", tricky}));

  EXPECT_FALSE(std::filesystem::exists(fakes.Path() / "pwned"));
  EXPECT_FALSE(std::filesystem::exists(fakes.Path() / "pwned2"));
  EXPECT_FALSE(std::filesystem::exists("pwned"));

  // Nothing to start with: failure, not a crash.
  env.Set("PATH", "/nonexistent");
  EXPECT_FALSE(GetOSUtil().OpenDocument("/tmp"));
  EXPECT_FALSE(GetOSUtil().PlaySoundFile("/tmp/x.wav"));
}
