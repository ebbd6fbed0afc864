#include <gtest/gtest.h>

#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <mutex>
#include <sstream>

#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include "Base.DateUtils.h"
#include "Base.SysUtils.h"
#include "DesktopTestSupport.h"
#include "General.OnlineUpdate.h"
#include "TestSupport.h"
#include "WidgetTestApp.h"

namespace {

// Stands in for the GUI thread's queue: the check thread posts, the test runs what was posted.
class GuiQueue {
public:
  TPostToGuiThread Poster()
  {
    return [this](std::function<void()> f) {
      std::lock_guard<std::mutex> g(mutex_);
      queue_.push_back(std::move(f));
      cond_.notify_all();
    };
  }
  bool RunOne(int timeoutMs = 20000)
  {
    std::function<void()> f;
    {
      std::unique_lock<std::mutex> g(mutex_);
      if (!cond_.wait_for(g, std::chrono::milliseconds(timeoutMs), [this] { return !queue_.empty(); }))
        return false;
      f = std::move(queue_.front());
      queue_.pop_front();
    }
    f();
    return true;
  }

private:
  std::mutex mutex_;
  std::condition_variable cond_;
  std::deque<std::function<void()>> queue_;
};

class OnlineUpdateTest : public ::testing::Test {
protected:
  void SetUp() override
  {
    auto script = std::filesystem::path(__FILE__).parent_path() / "peers" / "http_peer.py";
    port = peer.StartOnFreePort(
        [&](int p) { return std::vector<std::string>{"python3", script.string(), std::to_string(p), GetProductVersion()}; });
    ASSERT_NE(port, 0);
  }

  // Runs one check against the path and answers the messages and update offers it produced.
  struct Result {
    std::vector<std::pair<int, std::string>> Messages;
    std::vector<std::string> Offers;
    int Outcome = -1;
  };
  Result CheckPath(const std::string& path, bool silent, int portOverride = 0)
  {
    Result r;
    TOnlineUpdate update("http://127.0.0.1:" + std::to_string(portOverride ? portOverride : port) + path,
                         "https://example.invalid/download", gui.Poster());
    update.OnMessage = [&](int kind, const std::string& text) {
      r.Messages.emplace_back(kind, text);
      return true;
    };
    update.OnUpdateFound = [&](const std::string& local, const std::string& remote) {
      r.Offers.push_back(local + "->" + remote);
      return false;
    };
    update.Check(silent);
    auto thread = update.Thread;
    EXPECT_TRUE(gui.RunOne());
    r.Outcome = thread->Outcome;
    EXPECT_FALSE(update.Checking());
    return r;
  }

  int port = 0;
  wltest::PeerProcess peer;
  GuiQueue gui;
};

TEST_F(OnlineUpdateTest, Outcomes)
{
  struct Case {
    std::string path;
    int outcome;
  } cases[] = {{"/same", 0}, {"/older", 1}, {"/prerelease", 1}, {"/missing", 3}, {"/empty", 3}, {"/portal", 3}};
  for (const auto& c : cases) {
    Result r = CheckPath(c.path, false);
    EXPECT_EQ(r.Outcome, c.outcome) << c.path;
  }
  const wltest::ClosedTcpPort closed;
  EXPECT_EQ(CheckPath("/same", false, closed.Port()).Outcome, 3);
}

TEST_F(OnlineUpdateTest, ManualChecksReportSilentOnesOnlyOfferUpdates)
{
  Result same = CheckPath("/same", false);
  ASSERT_EQ(same.Messages.size(), 1u);
  EXPECT_EQ(same.Messages[0], std::make_pair(0, std::string("No new version is available at this time. You are using the latest version.")));
  EXPECT_TRUE(CheckPath("/same", true).Messages.empty());

  Result missing = CheckPath("/missing", false);
  ASSERT_EQ(missing.Messages.size(), 1u);
  EXPECT_EQ(missing.Messages[0], std::make_pair(1, std::string("Unable to get version information from the server")));
  EXPECT_TRUE(CheckPath("/missing", true).Messages.empty());

  Result older = CheckPath("/older", true);
  ASSERT_EQ(older.Offers.size(), 1u);
  EXPECT_EQ(older.Offers[0], GetProductVersion() + "->1.0");

  // A network portal's sign-in page in place of the version file is a failed check, not a
  // version: reported as one when asked for, and no offer either way.
  Result portal = CheckPath("/portal", false);
  EXPECT_TRUE(portal.Offers.empty());
  ASSERT_EQ(portal.Messages.size(), 1u);
  EXPECT_EQ(portal.Messages[0], std::make_pair(1, std::string("Unable to get version information from the server")));
  Result quietPortal = CheckPath("/portal", true);
  EXPECT_TRUE(quietPortal.Messages.empty());
  EXPECT_TRUE(quietPortal.Offers.empty());

  Result prerelease = CheckPath("/prerelease", true);
  ASSERT_EQ(prerelease.Offers.size(), 1u);
  EXPECT_EQ(prerelease.Offers[0], GetProductVersion() + "->99.1.0-beta.2");
}

// One check the user asked for, with the growth of the process's peak resident memory while it
// ran; written without test assertions, so a child process can run it too.
struct MeasuredCheck {
  int Outcome = -1;
  std::vector<std::pair<int, std::string>> Messages;
  long GrowthKiB = -1;
  long Seconds = -1;
};
MeasuredCheck RunMeasuredCheck(const std::string& url, GuiQueue& gui, int32_t timeout = 15)
{
  MeasuredCheck r;
  if (!wltest::ResetPeakResident())
    return r;
  const long before = wltest::ResidentKiB("VmRSS");
  const auto start = std::chrono::steady_clock::now();
  {
    TOnlineUpdate update(url, "https://example.invalid/download", gui.Poster());
    update.Timeout = timeout;
    update.OnMessage = [&](int kind, const std::string& text) {
      r.Messages.emplace_back(kind, text);
      return true;
    };
    update.OnUpdateFound = [](const std::string&, const std::string&) { return false; };
    update.Check(false);
    auto thread = update.Thread;
    if (!gui.RunOne(180000))
      return r;
    r.Outcome = thread->Outcome;
  }
  r.Seconds = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - start).count();
  r.GrowthKiB = wltest::ResidentKiB("VmHWM") - before;
  return r;
}

// The peer would send 64 MiB of an endless answer; a check that kept reading would grow by that.
constexpr long AllowedGrowthKiB = 8 << 10;

TEST_F(OnlineUpdateTest, AnEndlessAnswerIsReadOnlyToTheLimitAndReportedAsAFailure)
{
  // The first check sets up what later ones share.
  ASSERT_EQ(RunMeasuredCheck("http://127.0.0.1:" + std::to_string(port) + "/same", gui).Outcome, 0);
  for (const char* path : {"/endless", "/huge"}) {
    SCOPED_TRACE(path);
    const MeasuredCheck r = RunMeasuredCheck("http://127.0.0.1:" + std::to_string(port) + path, gui);
    EXPECT_EQ(r.Outcome, 3);
    EXPECT_EQ(r.Messages, (std::vector<std::pair<int, std::string>>{
                              {1, "Unable to get version information from the server"}}));
    ASSERT_GE(r.GrowthKiB, 0);
    RecordProperty(std::string("peak_growth_kib") + path, std::to_string(r.GrowthKiB));
    EXPECT_LT(r.GrowthKiB, AllowedGrowthKiB);
  }
}

// Answers that never end but by a long body: trailer lines after the last chunk that keep
// coming (64 MiB of them), and a body dripped for two minutes just fast enough for the low-speed
// limit. With a time-out of one second the check may take four; it fails, reports so, and
// keeps its memory bounded.
TEST_F(OnlineUpdateTest, EndlessTrailersAndADrippedAnswerFailTheCheckWithinItsTime)
{
  ASSERT_EQ(RunMeasuredCheck("http://127.0.0.1:" + std::to_string(port) + "/same", gui, 1).Outcome, 0);
  for (const char* path : {"/trailers", "/drip"}) {
    SCOPED_TRACE(path);
    const MeasuredCheck r = RunMeasuredCheck("http://127.0.0.1:" + std::to_string(port) + path, gui, 1);
    EXPECT_EQ(r.Outcome, 3);
    EXPECT_EQ(r.Messages, (std::vector<std::pair<int, std::string>>{
                              {1, "Unable to get version information from the server"}}));
    ASSERT_GE(r.GrowthKiB, 0);
    RecordProperty(std::string("peak_growth_kib") + path, std::to_string(r.GrowthKiB));
    RecordProperty(std::string("seconds") + path, std::to_string(r.Seconds));
    EXPECT_LT(r.GrowthKiB, AllowedGrowthKiB);
    // A generous ceiling far below the peer's two minutes: the check ended by its own time.
    EXPECT_LT(r.Seconds, 60);
  }
}

// Makes the certificate the only root this process trusts, by putting it in place of the
// system's bundle in a mount namespace of the process's own (with a user namespace of its own
// where it is not root). The process must not run other threads.
bool TrustOnly(const std::string& certificate)
{
  const uid_t uid = geteuid();
  const gid_t gid = getegid();
  if (unshare(CLONE_NEWNS | (uid != 0 ? CLONE_NEWUSER : 0)) != 0)
    return false;
  if (uid != 0) {
    auto write = [](const char* file, const std::string& text) {
      std::ofstream out(file);
      out << text;
      out.flush();
      return static_cast<bool>(out);
    };
    write("/proc/self/setgroups", "deny");
    if (!write("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1") ||
        !write("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1"))
      return false;
  }
  return mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
         mount(certificate.c_str(), "/etc/ssl/certs/ca-certificates.crt", nullptr, MS_BIND, nullptr) == 0;
}

// The check as it runs for real: HTTPS with the certificate checked. A child process trusts the
// peer's own certificate (see TrustOnly), checks once against the version and then against the
// endless answers, and tells the parent what came of each.
TEST(OnlineUpdateEndless, AnEndlessHttpsAnswerIsReadOnlyToTheLimitAndReportedAsAFailure)
{
  wltest::TempDir dir;
  const auto [cert, key] = wltest::MakeLoopbackCertificate(dir.Path());
  ASSERT_FALSE(cert.empty()) << "openssl could not make a certificate";
  wltest::PeerProcess peer;
  auto script = std::filesystem::path(__FILE__).parent_path() / "peers" / "http_peer.py";
  const int port = peer.StartOnFreePort([&](int p) {
    return std::vector<std::string>{"python3", script.string(), std::to_string(p), GetProductVersion(), cert, key};
  });
  ASSERT_NE(port, 0);

  const std::string report = (dir / "report.txt").string();
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (!TrustOnly(cert))
      _exit(77);
    std::ofstream out(report);
    GuiQueue gui;
    for (const char* path : {"/same", "/endless", "/huge"}) {
      const MeasuredCheck r = RunMeasuredCheck("https://127.0.0.1:" + std::to_string(port) + path, gui);
      out << path << ' ' << r.Outcome << ' ' << r.GrowthKiB << ' ' << r.Messages.size();
      for (const auto& [kind, text] : r.Messages)
        out << ' ' << kind << ':' << text;
      out << '\n';
    }
    out.flush();
    _exit(out ? 0 : 1);
  }
  const std::optional<int> status = wltest::WaitForChild(child, std::chrono::seconds(120));
  ASSERT_TRUE(status.has_value()) << "the checking child did not end";
  if (*status == 77)
    GTEST_SKIP() << "no mount namespace of its own for the child";
  ASSERT_EQ(*status, 0);

  std::ifstream in(report);
  std::string line;
  std::vector<std::string> lines;
  while (std::getline(in, line))
    lines.push_back(line);
  ASSERT_EQ(lines.size(), 3u);
  // The version over a checked connection: the trust set-up works, so the failures below are
  // the answers' own.
  EXPECT_EQ(lines[0].substr(0, 8), "/same 0 ") << lines[0];
  EXPECT_NE(lines[0].find("No new version is available"), std::string::npos) << lines[0];
  for (size_t i = 1; i < lines.size(); ++i) {
    SCOPED_TRACE(lines[i]);
    std::istringstream fields(lines[i]);
    std::string path;
    int outcome = -1;
    long growth = -1;
    size_t messages = 0;
    fields >> path >> outcome >> growth >> messages;
    RecordProperty("peak_growth_kib" + path, std::to_string(growth));
    EXPECT_EQ(outcome, 3);
    EXPECT_EQ(messages, 1u);
    EXPECT_NE(lines[i].find(" 1:Unable to get version information from the server"), std::string::npos);
    EXPECT_GE(growth, 0);
    EXPECT_LT(growth, AllowedGrowthKiB);
  }
}

// What the version file may hold: dotted numbers, perhaps with a few short labels; nothing else
// is taken for a version.
TEST(OnlineUpdateVersionText, OnlyVersionsReadAsVersions)
{
  struct Case {
    const char* Text;
    bool Version;
  } cases[] = {
      {"26.10", true}, {"1.0", true}, {"2026.12.14.1", true}, {"1.2.3-beta.2", true}, {"26.11-rc1", true},
      {"1.0-a.b.c", true}, {"123456789.0", true},
      {"", false}, {"26", false}, {"1.2.3.4.5", false}, {"1..2", false}, {".1.2", false}, {"1.2.", false},
      {"1234567890.0", false}, {"1.0-", false}, {"1.0-beta..2", false}, {"1.0-a.b.c.d", false},
      {"1.0-beta_2", false}, {"1.0-abcdefghijklmnopq", false}, {"1.0 beta", false}, {"v1.0", false},
      {"<!DOCTYPE html>", false}, {"1.0\n<html>", false}, {"1.0-beta-2", false}, {"1.0+build", false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ReadsAsVersion(c.Text), c.Version) << '"' << c.Text << '"';
}

TEST_F(OnlineUpdateTest, AutomaticCheckOnlyAfterAWeek)
{
  TOnlineUpdate update("http://127.0.0.1:" + std::to_string(port) + "/same", "", gui.Poster());
  update.AutoCheck = true;
  update.LastUpdateCheck = 1000;
  update.CheckAutomatically(1007);
  EXPECT_FALSE(update.Checking());
  update.AutoCheck = false;
  update.CheckAutomatically(1008);
  EXPECT_FALSE(update.Checking());
  update.AutoCheck = true;
  bool done = false;
  update.OnCheckDone = [&](TOnlineUpdate&) { done = true; };
  update.CheckAutomatically(1008);
  EXPECT_TRUE(update.Checking());
  ASSERT_TRUE(gui.RunOne());
  EXPECT_TRUE(done);
  EXPECT_EQ(update.LastUpdateCheck, static_cast<int32_t>(Trunc(Now())));

  TOnlineUpdate first("http://127.0.0.1:" + std::to_string(port) + "/same", "", gui.Poster());
  first.AutoCheck = true;
  first.CheckAutomatically(46000);  // never checked before: at once
  EXPECT_TRUE(first.Checking());
  ASSERT_TRUE(gui.RunOne());
}

TEST_F(OnlineUpdateTest, ASecondRequestJoinsTheRunningCheck)
{
  std::vector<std::pair<int, std::string>> messages;
  TOnlineUpdate update("http://127.0.0.1:" + std::to_string(port) + "/slow", "", gui.Poster());
  update.OnMessage = [&](int kind, const std::string& text) {
    messages.emplace_back(kind, text);
    return true;
  };
  update.Check(true);
  auto running = update.Thread;
  update.Check(true);
  EXPECT_EQ(update.Thread, running);
  EXPECT_TRUE(running->Silent);
  update.Check(false);  // the user asks while the automatic check runs: it will report
  EXPECT_EQ(update.Thread, running);
  EXPECT_FALSE(running->Silent);
  ASSERT_TRUE(gui.RunOne());
  EXPECT_FALSE(gui.RunOne(300));  // one thread, one report
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].first, 0);
}

TEST_F(OnlineUpdateTest, FreeingDuringACheckDetachesIt)
{
  auto update = std::make_unique<TOnlineUpdate>("http://127.0.0.1:" + std::to_string(port) + "/slow", "", gui.Poster());
  bool reported = false;
  update->OnMessage = [&](int, const std::string&) { return reported = true; };
  update->Check(false);
  update.reset();
  ASSERT_TRUE(gui.RunOne());
  EXPECT_FALSE(reported);
}

// What the update dialog showed, read once it is up, and what the test did to it.
struct ShownUpdateForm {
  bool Shown = false;
  QString Title, Headline, NewVersion, YourVersion, Button;
  QSize Size;
  bool HasIcon = false;
};

// Answers the next modal window: reads the update dialog, writes its picture when asked, then
// presses "Download Now" or closes the window.
void AnswerUpdateForm(ShownUpdateForm& shown, bool download, const std::string& picture = "")
{
  QTimer::singleShot(0, [&shown, download, picture] {
    QWidget* form = QApplication::activeModalWidget();
    if (form == nullptr || form->objectName() != "fmUpdate")
      return;
    shown.Shown = true;
    shown.Title = form->windowTitle();
    shown.Size = form->size();
    auto text = [form](const char* name) {
      const auto* label = form->findChild<QLabel*>(name);
      return label != nullptr ? label->text() : QString();
    };
    shown.Headline = text("lbHeadline");
    shown.NewVersion = text("lbNewVersion");
    shown.YourVersion = text("lbYourVersion");
    if (const auto* icon = form->findChild<QLabel*>("imIcon"))
      shown.HasIcon = !icon->pixmap().isNull();
    auto* button = form->findChild<QPushButton*>("btDownload");
    shown.Button = button != nullptr ? button->text() : QString();
    if (!picture.empty()) {
      std::filesystem::create_directories(std::filesystem::path(picture).parent_path());
      form->grab().save(QString::fromStdString(picture));
    }
    if (download && button != nullptr)
      button->click();
    else
      form->close();
  });
}

class UpdateFormTest : public ::testing::Test {
protected:
  void SetUp() override
  {
    wltest::WidgetApp();
    QApplication::setApplicationDisplayName("Wardlight");
    QImage art(32, 32, QImage::Format_ARGB32);
    art.fill(QColor(0x19, 0xBE, 0xC4));
    QApplication::setWindowIcon(QIcon(QPixmap::fromImage(art)));
  }
  void TearDown() override { QApplication::setWindowIcon(QIcon()); }
};

TEST_F(UpdateFormTest, TextsButtonAndResult)
{
  struct Case {
    std::string language;
    bool download;
    const char *title, *headline, *newVersion, *yourVersion, *button;
  } cases[] = {
      {"English", true, "Update Found", "New version of Wardlight is available!", "New version: 27.1",
       "Your version: 26.10", "Download Now"},
      {"German", true, "Update gefunden", "Eine neue Version von Wardlight ist verfügbar!", "Neue Version: 27.1",
       "Ihre Version: 26.10", "Jetzt herunterladen"},
      {"German", false, "Update gefunden", "Eine neue Version von Wardlight ist verfügbar!", "Neue Version: 27.1",
       "Ihre Version: 26.10", "Jetzt herunterladen"},
      {"Klingon", false, "Update Found", "New version of Wardlight is available!", "New version: 27.1",
       "Your version: 26.10", "Download Now"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.language + (c.download ? " download" : " close"));
    TOnlineUpdate update("", "https://example.invalid/download", [](std::function<void()>) {});
    update.LanguageName = c.language;
    std::vector<std::string> opened;
    update.OnOpenUrl = [&](const std::string& url) { opened.push_back(url); };
    ShownUpdateForm shown;
    AnswerUpdateForm(shown, c.download,
                     c.language == "German" && c.download ? "screenshots/update-dialog-german.png" : "");
    update.ShowUpdateForm("26.10", "27.1");
    ASSERT_TRUE(shown.Shown);
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);  // closed and gone
    EXPECT_EQ(shown.Title.toStdString(), c.title);
    EXPECT_EQ(shown.Headline.toStdString(), c.headline);
    EXPECT_EQ(shown.NewVersion.toStdString(), c.newVersion);
    EXPECT_EQ(shown.YourVersion.toStdString(), c.yourVersion);
    EXPECT_EQ(shown.Button.toStdString(), c.button);
    EXPECT_EQ(shown.Size, QSize(300, 220));
    EXPECT_TRUE(shown.HasIcon);
    // Only the button opens the download page; closing the window opens nothing.
    EXPECT_EQ(opened, c.download ? std::vector<std::string>{"https://example.invalid/download"}
                                 : std::vector<std::string>{});
  }
}

TEST_F(OnlineUpdateTest, WithoutTheProgramsDialogTheBuiltInOneOffersTheUpdate)
{
  wltest::WidgetApp();
  QApplication::setApplicationDisplayName("Wardlight");
  for (bool silent : {false, true}) {
    SCOPED_TRACE(silent ? "automatic" : "asked for");
    TOnlineUpdate update("http://127.0.0.1:" + std::to_string(port) + "/older", "https://example.invalid/download",
                         gui.Poster());
    std::vector<std::string> opened;
    update.OnOpenUrl = [&](const std::string& url) { opened.push_back(url); };
    update.OnMessage = [](int, const std::string&) { return true; };
    update.Check(silent);
    ShownUpdateForm shown;
    AnswerUpdateForm(shown, true);
    ASSERT_TRUE(gui.RunOne());
    ASSERT_TRUE(shown.Shown);
    EXPECT_EQ(shown.NewVersion.toStdString(), "New version: 1.0");
    EXPECT_EQ(shown.YourVersion.toStdString(), "Your version: " + GetProductVersion());
    EXPECT_EQ(opened, std::vector<std::string>{"https://example.invalid/download"});
  }
}

TEST_F(UpdateFormTest, WithoutTheProgramsMessageBoxAStandardOneAsks)
{
  struct Case {
    int kind;
    QMessageBox::Icon icon;
    QMessageBox::StandardButton answer;
    bool result;
  } cases[] = {
      {0, QMessageBox::Information, QMessageBox::Ok, false},
      {1, QMessageBox::Critical, QMessageBox::Ok, false},
      {2, QMessageBox::Question, QMessageBox::Yes, true},
      {2, QMessageBox::Question, QMessageBox::No, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    TOnlineUpdate update("", "", [](std::function<void()>) {});
    QString caption, text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    bool answered = false;
    QTimer::singleShot(0, [&] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      if (box == nullptr)
        return;
      caption = box->windowTitle();
      text = box->text();
      icon = box->icon();
      if (QAbstractButton* button = box->button(c.answer)) {
        answered = true;
        button->click();
      } else {
        box->close();
      }
    });
    EXPECT_EQ(update.ShowMessage(c.kind, "Unable to get version information from the server"), c.result);
    EXPECT_TRUE(answered);
    EXPECT_EQ(caption.toStdString(), "Wardlight");
    EXPECT_EQ(text.toStdString(), "Unable to get version information from the server");
    EXPECT_EQ(icon, c.icon);
  }
}

TEST(OnlineUpdateTexts, LanguagesAndFallback)
{
  TOnlineUpdate update("", "", [](std::function<void()>) {});
  EXPECT_EQ(update.TextFor("Download Now"), "Download Now");
  update.LanguageName = "German";
  EXPECT_EQ(update.TextFor("Download Now"), "Jetzt herunterladen");
  EXPECT_EQ(update.TextFor("Not a key"), "Not a key");
  update.LanguageName = "Klingon";
  EXPECT_EQ(update.TextFor("Update Found"), "Update Found");
  EXPECT_EQ(update.Texts["English"].size(), 11u);
  EXPECT_EQ(update.Texts["German"].size(), 11u);
  EXPECT_FALSE(GetProductVersion().empty());
}

}  // namespace
