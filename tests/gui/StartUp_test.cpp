// The program's start-up function in this process: the window comes up with the hosts of the
// database, runs its message loop and ends with exit code 0 on Exit, leaving no window behind.
#include <gtest/gtest.h>

#include <QApplication>
#include <QSystemTrayIcon>
#include <QTest>
#include <QTimer>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include "Base.DateUtils.h"
#include "Core.HostManager.h"
#include "Core.Settings.h"
#include "Core.Storage.h"
#include "GUI.CommonTree.h"
#include "Corvane.X509.Chain.h"
#include "General.TrayIcon.h"
#include "GUI.Main.h"
#include "GUI.MessageBox.h"
#include "GUI.TableView.h"
#include "GUI.TilesView.h"
#include "GuiTestSupport.h"
#include "TestSupport.h"

namespace {

class StartUpTest : public ::testing::TestWithParam<bool> {};

TEST_P(StartUpTest, RunsUntilExit)
{
  const bool minimised = GetParam();
  guitest::EnsureApp();
  wltest::TempDir runtime;  // the single-instance socket of this process only
  setenv("XDG_RUNTIME_DIR", runtime.Path().c_str(), 1);
  Settings().SetBool("AUTO_UPDATE", false);
  Settings().SetBool("START_MINIMISED", minimised);
  Settings().Save();
  guitest::RemoveAllHosts(HostManager());
  {
    THostManagerLock lock(HostManager());
    if (HostManager().FindByAddressPort("start.test", 443) == nullptr)
      HostManager().AddHost("start.test", 443, "Start");
  }
  guitest::UseQuietProbe();

  bool sawWindow = false, sawMinimised = false, sawTray = false;
  int tiles = -1;
  QTimer::singleShot(200, [&] {
    TfmMain* form = MainForm();
    ASSERT_NE(form, nullptr);
    sawWindow = form->isVisible() && !form->isMinimized();
    sawMinimised = form->isMinimized();
    sawTray = form->TrayIcon() != nullptr && form->TrayIcon()->Visible();
    tiles = form->TilesView()->TileCount();
    form->acExit->trigger();
  });
  static char name[] = "wardlight";
  static char* argv[] = {name, nullptr};
  EXPECT_EQ(WardlightMain(1, argv), 0);
  EXPECT_EQ(MainForm(), nullptr);
  EXPECT_EQ(tiles, 1);
  EXPECT_TRUE(sawTray);
  if (!minimised) {
    EXPECT_TRUE(sawWindow);
  } else if (!QSystemTrayIcon::isSystemTrayAvailable()) {
    EXPECT_TRUE(sawMinimised) << "without a tray area the window starts minimised, not hidden";
  } else {
    EXPECT_FALSE(sawWindow);
  }
  // One list: two calls give two lists, whose iterators do not meet.
  const QWidgetList windows = QApplication::topLevelWidgets();
  EXPECT_TRUE(std::none_of(windows.begin(), windows.end(), [](QWidget* w) { return w->isVisible(); }));
  Settings().SetBool("START_MINIMISED", false);
  Settings().Save();
  unsetenv("XDG_RUNTIME_DIR");
}

INSTANTIATE_TEST_SUITE_P(Shown, StartUpTest, ::testing::Values(false));
INSTANTIATE_TEST_SUITE_P(Minimised, StartUpTest, ::testing::Values(true));

// Rows another tool wrote into the database are in the window after the start, as they would
// read and with the reason they cannot be checked; the first pass probes the good host alone.
TEST(StartUpRows, RowsThatCannotBeCheckedAreShownWithTheirReasonAndNotProbed)
{
  if (!wltest::HaveProgram("python3"))
    GTEST_SKIP() << "python3 is needed to write the rows";
  guitest::EnsureApp();
  wltest::TempDir runtime;
  setenv("XDG_RUNTIME_DIR", runtime.Path().c_str(), 1);
  // The reasons are compared in English, whichever language a case before chose.
  Language().SelectLanguage("English");
  Settings().SetBool("AUTO_UPDATE", false);
  Settings().Save();
  guitest::RemoveAllHosts(HostManager());
  {
    THostManagerLock lock(HostManager());
    if (HostManager().FindByAddressPort("start.test", 443) == nullptr)
      HostManager().AddHost("start.test", 443, "Start");
  }
  const std::string script = (runtime.Path() / "rows.py").string();
  {
    std::ofstream out(script);
    out << "import sqlite3, sys\n"
           "con = sqlite3.connect(sys.argv[1])\n"
           "for i, (a, n, p) in enumerate([('127.0.0.1', '\\u202e' + 'live.example', 24106),\n"
           "                               ('ctl\\x01.example', 'Control', 443),\n"
           "                               ('good.example', 'Port 99999', 99999)]):\n"
           "    con.execute('INSERT INTO HOST (ADDRESS, DISPLAY_NAME, PORT, SORT_ORDER) VALUES (?, ?, ?, ?)',\n"
           "                (a, n, p, 10 + i))\n"
           "con.commit()\n";
  }
  ASSERT_EQ(wltest::RunCommand("python3 '" + script + "' '" + DB().FileName + "' 2>&1"), "");

  // The options stay set for any later start in this process: the probe holds what it writes.
  struct TProbed {
    std::mutex Mutex;
    std::vector<std::string> Addresses;
  };
  const auto probed = std::make_shared<TProbed>();
  TCheckWorkerOptions options;
  options.LoadAnchors = [] { return std::make_unique<TCorvaneX509TrustAnchors>(); };
  options.Probe = [probed](TCertChecker&, TCertCheckResult& result, const std::string& address, int32_t, int32_t) {
    {
      std::lock_guard<std::mutex> lock(probed->Mutex);
      probed->Addresses.push_back(address);
    }
    result.Status = TCertStatus::csUnreachable;
    result.ErrorMessage = "refused";
  };
  SetStartupWorkerOptions(options);

  std::vector<std::string> rows, tileTexts;
  std::vector<int32_t> pictures;
  std::vector<THostSnapshot> hosts;
  std::string statusLine;
  bool settled = false;
  QTimer::singleShot(200, [&] {
    TfmMain* form = MainForm();
    ASSERT_NE(form, nullptr);
    for (int i = 0; i < 6000 && !settled; ++i) {
      bool checking = false;
      int32_t done = 0, total = 0;
      TDateTime nextDue = 0;
      HostManager().GetProgress(checking, done, total, nextDue);
      settled = !checking && nextDue != 0;
      QTest::qWait(10);
    }
    // The views' refresh, as the window's timer makes it, once the pass has ended: not a wait
    // for the timer, which a busy machine may hold back for longer than any time chosen here.
    form->tmRefreshTimer();
    QCoreApplication::processEvents();
    hosts = HostManager().GetSnapshots();
    if (auto* tree = form->pgTable->findChild<GUI::TBrambleStringTree*>()) {
      tree->GetTextLines(false, rows, -1);
      for (PBrambleNode n = tree->GetFirst(); n != nullptr; n = tree->GetNext(n)) {
        bool ghosted = false;
        int32_t index = -1;
        form->TableView()->TreeGetImageIndex(tree, n, TBrambleImageKind::ikNormal, 0, ghosted, index);
        pictures.push_back(index);
      }
    }
    statusLine = form->LastStatusHtml();
    form->SetView(1);
    form->RefreshViews();
    QTest::qWait(100);
    for (int32_t i = 0; i < form->TilesView()->TileCount(); ++i)
      if (const THostSnapshot* s = form->TilesView()->TileSnapshot(i))
        tileTexts.push_back(FillTileDrawData(*s, NowUTC()).Text);
    std::filesystem::create_directories("screenshots");
    EXPECT_TRUE(form->grab().save("screenshots/startup-refused-rows-tiles.png"));
    form->acExit->trigger();
  });
  static char name[] = "wardlight";
  static char* argv[] = {name, nullptr};
  EXPECT_EQ(WardlightMain(1, argv), 0);
  unsetenv("XDG_RUNTIME_DIR");
  EXPECT_TRUE(settled);
  ASSERT_EQ(hosts.size(), 4u);
  std::string all;
  for (const std::string& row : rows)
    all += row + "\n";
  EXPECT_NE(all.find("\uFFFDlive.example"), std::string::npos) << all;
  EXPECT_EQ(all.find("\u202E"), std::string::npos) << all;
  EXPECT_NE(all.find("Port 99999"), std::string::npos) << all;
  // Never connected to, the refused rows read as addresses that cannot be reached, with the
  // refusal as their message: in the table's status column and picture, on the tiles and in the
  // status line's counts, none as a failed handshake. (The stand-in probe finds the one good
  // host unreachable too.)
  for (size_t i = 1; i < hosts.size(); ++i) {
    EXPECT_EQ(hosts[i].Status, TCertStatus::csUnreachable) << i;
    EXPECT_FALSE(hosts[i].ErrorMessage.empty()) << i;
  }
  EXPECT_EQ(all.find("TLS Error"), std::string::npos) << all;
  EXPECT_EQ(pictures, std::vector<int32_t>(4, StatusImageIndex(TCertStatus::csUnreachable)));
  EXPECT_EQ(tileTexts, std::vector<std::string>(4, "Unreachable"));
  EXPECT_NE(statusLine.find("Unreachable: 4"), std::string::npos) << statusLine;
  EXPECT_NE(statusLine.find("<a class=\"item problem zero\""), std::string::npos) << statusLine;
  EXPECT_EQ(hosts[1].ErrorMessage, "The display name holds an invisible or text-direction character.");
  EXPECT_EQ(hosts[2].ErrorMessage, "The address holds a control character.");
  EXPECT_EQ(hosts[3].ErrorMessage, "The port must be a number from 1 to 65535.");
  std::lock_guard<std::mutex> lock(probed->Mutex);
  EXPECT_EQ(probed->Addresses, std::vector<std::string>{"start.test"});
}

// The program started with a data folder under dataHome whose database file is not one, and
// the error boxes it showed; none when this process had opened its database before.
struct TBrokenStart {
  int Rc = 0;
  std::vector<std::string> Shown;
};

TBrokenStart StartWithBrokenDatabase(const std::filesystem::path& dataHome)
{
  guitest::EnsureApp();
  wltest::TempDir runtime;
  const char* oldData = std::getenv("XDG_DATA_HOME");
  const std::string savedData = oldData != nullptr ? oldData : "";
  setenv("XDG_RUNTIME_DIR", runtime.Path().c_str(), 1);
  setenv("XDG_DATA_HOME", dataHome.c_str(), 1);
  std::filesystem::create_directories(dataHome / "Brisvale" / "Wardlight");
  std::ofstream(dataHome / "Brisvale" / "Wardlight" / "Wardlight.db") << std::string(4096, 'x');
  TBrokenStart run;
  SetBoxTestHandler([&](const TBoxSpec& spec) {
    run.Shown.push_back(spec.Html);
    return TBoxResult{0};
  });
  // Should the database of this process be open already, the window comes up: it is closed.
  QTimer::singleShot(1000, [] {
    if (TfmMain* form = MainForm())
      form->acExit->trigger();
  });
  static char name[] = "wardlight";
  static char* argv[] = {name, nullptr};
  EXPECT_NO_THROW(run.Rc = WardlightMain(1, argv));
  SetBoxTestHandler({});
  setenv("XDG_DATA_HOME", savedData.c_str(), 1);
  unsetenv("XDG_RUNTIME_DIR");
  return run;
}

// A database file that is not one: the program says so in its error box and ends with a failure
// code; it does not abort.
TEST(StartUpFailure, AnUnreadableDatabaseIsShownAndTheProgramEnds)
{
  if (!guitest::RunsInANewProcess())
    return;
  wltest::TempDir data;
  const TBrokenStart run = StartWithBrokenDatabase(data.Path());
  if (run.Rc == 0 && run.Shown.empty())
    GTEST_SKIP() << "this process had opened its database before";
  EXPECT_EQ(run.Rc, 1);
  ASSERT_EQ(run.Shown.size(), 1u);
  EXPECT_NE(run.Shown[0].find("not a database"), std::string::npos) << run.Shown[0];
  EXPECT_EQ(MainForm(), nullptr);
}

// A database in a folder whose path is longer than the error box is wide: the box wraps the
// path instead of cutting it off.
TEST(StartUpFailure, ALongPathWrapsInTheErrorBox)
{
  if (!guitest::RunsInANewProcess())
    return;
  wltest::TempDir data;
  std::filesystem::path deep = data.Path();
  while (deep.string().size() < 300)
    deep /= "a-rather-long-folder-name";
  const TBrokenStart run = StartWithBrokenDatabase(deep);
  if (run.Rc == 0 && run.Shown.empty())
    GTEST_SKIP() << "this process had opened its database before";
  ASSERT_EQ(run.Shown.size(), 1u);
  // The box as it comes up with that text: every line of it within the box.
  TfmBox box(InitBoxSpec(bkError, "", run.Shown[0]), nullptr, nullptr);
  box.AutoSizeBox();
  std::filesystem::create_directories("screenshots");
  EXPECT_TRUE(box.grab().save("screenshots/start-up-error-long-path.png"));
  EXPECT_FALSE(box.hvBody->NeedsScroll);
  EXPECT_GE(box.hvBody->ContentHeight, 4 * 16) << "the path's lines";
  EXPECT_NE(run.Shown[0].find("Wardlight.db"), std::string::npos);
}

}  // namespace
