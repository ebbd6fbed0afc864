// The main window driven as a user would: the refresh cycle and its pop-up records with the
// worker's probe answering chosen statuses, commands through their shortcuts with the file
// chooser answered by the test, the close and exit paths and the language switch.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QScopeGuard>
#include <QDialog>
#include <QDialogButtonBox>
#include <QProgressBar>
#include <QFileDialog>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QAbstractScrollArea>
#include <QSplitter>
#include <QStackedWidget>
#include <QSystemTrayIcon>
#include <QThreadPool>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QtTest/QTest>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>

#include <atomic>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <numeric>
#include <random>
#include <regex>
#include <set>
#include <thread>

#include "Base.Classes.h"
#include "Core.Host.h"
#include "FifoSupport.h"
#include "Core.HostManager.h"
#include "Core.Settings.h"
#include "Core.Storage.h"
#include "General.SQLiteDB.h"
#include "Corvane.X509.Chain.h"
#include "General.Lang.h"
#include "GUI.Commands.h"
#include "GUI.CommonTree.h"
#include "GUI.DetailPanel.h"
#include "GUI.TableView.h"
#include "GUI.FormHtmlView.h"
#include "GUI.HostDialog.h"
#include "GUI.HtmlText.h"
#include "GUI.Legend.h"
#include "GUI.MessageBox.h"
#include "GUI.Main.h"
#include "GUI.Resources.h"
#include "GUI.TilesView.h"
#include "GuiTestSupport.h"
#include "TestSupport.h"

namespace {

// What the stand-in probe answers, per address.
struct TProbeAnswers {
  std::mutex lock;
  std::map<std::string, TCertStatus> status;
  std::atomic<int> probes{0};
  std::vector<int32_t> passTotals;  // of each pass begun that probed a host, under lock

  std::vector<int32_t> PassTotals()
  {
    std::lock_guard<std::mutex> g(lock);
    return passTotals;
  }

  void Set(const std::string& address, TCertStatus s)
  {
    std::lock_guard<std::mutex> g(lock);
    status[address] = s;
  }
  TCertStatus Get(const std::string& address)
  {
    std::lock_guard<std::mutex> g(lock);
    const auto it = status.find(address);
    return it == status.end() ? TCertStatus::csOK : it->second;
  }
};

std::string ReadFile(const std::filesystem::path& path)
{
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The database file as the case found it, put back in place when the case ends whatever happens,
// and the boxes the case shows collected rather than shown. A case that puts another file in
// place by a rename keeps the connection's own file under a second name; one that writes over it
// in place keeps a copy of its bytes.
class TFileKeptAside {
public:
  enum class TKeep { SecondName, Copy };
  TFileKeptAside(const std::string& file, TKeep keep, bool collectBoxes)
      : File(file), Kept(file + ".kept-by-test"), Collects(collectBoxes)
  {
    if (keep == TKeep::SecondName)
      Held = link(File.c_str(), Kept.c_str()) == 0;
    else
      Held = static_cast<bool>(std::ofstream(Kept, std::ios::binary) << ReadFile(File));
    if (Collects)
      SetBoxTestHandler([this](const TBoxSpec& spec) {
        Boxes.push_back(spec);
        return TBoxResult{0};
      });
  }
  ~TFileKeptAside()
  {
    rename(Kept.c_str(), File.c_str());
    if (Collects)
      SetBoxTestHandler({});
  }
  TFileKeptAside(const TFileKeptAside&) = delete;
  TFileKeptAside& operator=(const TFileKeptAside&) = delete;

  const std::string File, Kept;
  bool Held = false;
  std::vector<TBoxSpec> Boxes;

private:
  const bool Collects;
};

// The bytes of a database of the program's own holding one host, `address`, with `historyRows`
// rows of history, made at `path`.
std::string DatabaseOfOneHost(const std::filesystem::path& path, const std::string& address, int historyRows)
{
  {
    TLightwardDB source(path.string());
    TSQLiteLock lock(source);
    source.Exec("INSERT INTO HOST (ID, ADDRESS, SORT_ORDER) VALUES (1, '" + address + "', 0)");
    if (historyRows > 0)
      source.Exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " +
                  std::to_string(historyRows) +
                  ") INSERT INTO CHECK_HISTORY (HOST_ID, FIRST_SEEN, LAST_SEEN, STATUS, SUBJECT_CN) SELECT 1, "
                  "'2025-01-01 00:00:00', '2025-01-01 00:00:00', 0, printf('%0100d', i) FROM n");
  }
  return ReadFile(path);
}

class MainFormTest : public ::testing::Test {
protected:
  void SetUp() override
  {
    guitest::EnsureApp();
    RegisterGuiResources();
    StartFromADatabaseOfItsOwn();
    if (HasFatalFailure())
      return;
    for (const char* key : {"ALERT_NOTIFICATIONS", "ALERT_ON_EXPIRING", "ALERT_ON_EXPIRED", "ALERT_ON_ERROR"})
      Settings().SetBool(key, true);
    Settings().SetBool("ALERT_ON_RECOVERY", false);
    Settings().SetBool("AUTO_UPDATE", false);
    Settings().SetBool("MINIMISE_TO_TRAY", false);
    Settings().SetInt("TILE_SIZE", 1);
    Settings().Save();
    Language().SelectLanguage("English");
    ClearHosts();
    SetCommandErrorHandler([this](const std::string& message) { errors.push_back(message); });
  }

  void TearDown() override
  {
    form.reset();
    SetCommandErrorHandler({});
    SetFileChooser({});
    // The case may leave the connection on a file another one was put over (its own, put back
    // in place): the cases after it start from a database of their own, read.
    StartFromADatabaseOfItsOwn();
    ClearHosts();
  }

  static void ClearHosts() { guitest::RemoveAllHosts(HostManager()); }

  // The process's connection opened anew on a new database put in place of the file: whatever a
  // case before left with the connection (a file refused, or still awaited while another process
  // wrote it, a connection SQLite opened read-only) goes with the file it was on, and a case
  // that failed half-way fails no case after it.
  static void StartFromADatabaseOfItsOwn()
  {
    TLightwardDB& db = guitest::ProcessDatabase();
    const std::string fresh = db.FileName + ".fresh-by-test";
    std::filesystem::remove(fresh);
    std::filesystem::remove(fresh + "-journal");
    { TLightwardDB made(fresh); }
    ASSERT_EQ(rename(fresh.c_str(), db.FileName.c_str()), 0) << strerror(errno);
    const uint64_t replaced = db.ReplacedCount.load();
    // The outermost lock takes up the file put in place: once the look for a process copying it
    // in has answered, or, where the case before left a file awaited (written over by another
    // process), once the new one has held still for as long as the program's rule asks.
    const auto until = std::chrono::steady_clock::now() + guitest::FileTakenUp;
    while (db.ReplacedCount.load() == replaced && std::chrono::steady_clock::now() < until) {
      try {
        TSQLiteLock lock(db);
      } catch (const std::exception&) {
        // The file the connection is still on may be damaged; the next look tries again.
      }
      if (db.ReplacedCount.load() == replaced)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ASSERT_GT(db.ReplacedCount.load(), replaced) << "the connection stayed on the file before";
    ASSERT_FALSE(db.FileRefused());
    ASSERT_FALSE(db.FileSettling());
    // The settings and the host list are read from it, as the window reads a file put in place:
    // nothing is written into a file they were not read from.
    Settings().Load();
    HostManager().LoadHosts();
    ASSERT_TRUE(db.ContentRead());
  }

  // Ticks the window until done holds, handling no other event between the ticks (a box the
  // ticks queue stays queued), and answers whether it came to hold: a file put in place is tried
  // at the first tick after the look for a process still copying it in has answered, which a
  // busy machine may make late.
  bool TickUntil(const std::function<bool()>& done)
  {
    const auto until = std::chrono::steady_clock::now() + guitest::FileTakenUp;
    for (;;) {
      form->tmRefreshTimer();
      if (done())
        return true;
      if (std::chrono::steady_clock::now() > until)
        return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }

  static void AddHosts(const std::vector<std::string>& addresses)
  {
    THostManagerLock lock(HostManager());
    for (const std::string& a : addresses)
      HostManager().AddHost(a, 443, "");
  }

  TCheckWorkerOptions Options()
  {
    TCheckWorkerOptions options;
    options.LoadAnchors = [] { return std::make_unique<TCorvaneX509TrustAnchors>(); };
    options.Probe = [this](TCertChecker&, TCertCheckResult& result, const std::string& address, int32_t, int32_t) {
      result.Status = answers.Get(address);
      result.Success = result.Status == TCertStatus::csOK || result.Status == TCertStatus::csExpiring ||
                       result.Status == TCertStatus::csExpired;
      if (result.Success) {
        result.CertInfo.SubjectCN = address;
        result.CertInfo.NotBefore = NowUTC() - 30;
        result.CertInfo.NotAfter = NowUTC() + (result.Status == TCertStatus::csExpired ? -2 : 60);
      } else {
        result.ErrorMessage = "refused";
      }
      // The first host of a pass finds nothing done in it yet.
      bool checking = false;
      int32_t done = 0, total = 0;
      TDateTime due = 0;
      HostManager().GetProgress(checking, done, total, due);
      if (done == 0) {
        std::lock_guard<std::mutex> g(answers.lock);
        answers.passTotals.push_back(total);
      }
      ++answers.probes;
    };
    return options;
  }

  // Every file dialog chooses the file.
  static void ChooseFile(const std::filesystem::path& file)
  {
    SetFileChooser([file](TFileDialogSpec& spec) {
      spec.FileName = file.string();
      return true;
    });
  }

  // Every box shown is kept in `shown` and answered with its default.
  static void CollectBoxes(std::vector<TBoxSpec>& shown)
  {
    SetBoxTestHandler([&shown](const TBoxSpec& spec) {
      shown.push_back(spec);
      return TBoxResult{};
    });
  }

  void MakeForm(bool show = true)
  {
    const int before = answers.probes;
    form = std::make_unique<TfmMain>(Options());
    form->OnStatusChanges = [this](const std::vector<TStatusChangeInfo>& changes) { popups.push_back(changes); };
    form->tmRefresh->stop();  // the test makes the ticks
    if (show) {
      form->show();
      QCoreApplication::processEvents();
    }
    WaitForPass(before);
  }

  // Until the worker probed every host once more after `before` and the pass has ended.
  void WaitForPass(int before)
  {
    int32_t count = 0;
    {
      THostManagerLock lock(HostManager());
      count = HostManager().GetHostCount();
    }
    const bool ended = guitest::WaitUntil([&] {
      bool checking = false;
      int32_t done = 0, total = 0;
      TDateTime due = 0;
      HostManager().GetProgress(checking, done, total, due);
      return answers.probes >= before + count && !checking;
    });
    ASSERT_TRUE(ended) << "the check pass did not end";
  }

  // The tiles shown, and the second of their two tiles clicked: it is the selected host.
  void ClickTheSecondOfTwoTiles()
  {
    form->SetView(1);
    form->RefreshViews();
    ASSERT_EQ(form->TilesView()->TileCount(), 2);
    QTest::mouseClick(form->TilesView()->Panel(), Qt::LeftButton, {},
                      form->TilesView()->TileRect(1).topLeft() + QPoint(10, 10));
    ASSERT_NE(form->GetSelectedSnapshot(), nullptr);
  }

  void FullPass()
  {
    const int before = answers.probes;
    HostManager().RequestFullCheck();
    WaitForPass(before);
  }

  TProbeAnswers answers;
  std::unique_ptr<TfmMain> form;
  std::vector<std::vector<TStatusChangeInfo>> popups;
  std::vector<std::string> errors;
  wltest::TempDir dir;
};

std::string KindName(TStatusChangeKind k)
{
  switch (k) {
    case TStatusChangeKind::sckExpiring:
      return "expiring";
    case TStatusChangeKind::sckExpired:
      return "expired";
    case TStatusChangeKind::sckError:
      return "error";
    case TStatusChangeKind::sckRecovery:
      return "recovery";
  }
  return "?";
}

TEST_F(MainFormTest, NotificationRules)
{
  using S = TCertStatus;
  struct Case {
    const char* host;
    S before, after;
    const char* withoutRecovery;  // the record's kind with ALERT_ON_RECOVERY off, "" for none
    const char* withRecovery;     // and with it on
  };
  const Case cases[] = {
      {"a-expiring-expired", S::csExpiring, S::csExpired, "expired", "expired"},
      {"b-expired-ok", S::csExpired, S::csOK, "", "recovery"},
      {"c-chain-ok", S::csChainError, S::csOK, "", "recovery"},
      {"d-mismatch-ok", S::csMismatch, S::csOK, "", "recovery"},
      {"e-unreachable-ok", S::csUnreachable, S::csOK, "", "recovery"},
      {"f-tls-ok", S::csTLSError, S::csOK, "", "recovery"},
      {"g-expiring-ok", S::csExpiring, S::csOK, "", ""},  // no recovery
      {"h-ok-expiring", S::csOK, S::csExpiring, "expiring", "expiring"},
      {"i-ok-expired", S::csOK, S::csExpired, "expired", "expired"},
      {"j-ok-chain", S::csOK, S::csChainError, "error", "error"},
      {"k-chain-unreachable", S::csChainError, S::csUnreachable, "error", "error"},  // error to error again
      {"l-ok-mismatch", S::csOK, S::csMismatch, "error", "error"},
      {"m-ok-tls", S::csOK, S::csTLSError, "error", "error"},
      {"n-ok-ok", S::csOK, S::csOK, "", ""},
  };
  for (bool recovery : {false, true}) {
    SCOPED_TRACE(recovery ? "recovery alerts on" : "recovery alerts off");
    ClearHosts();
    std::vector<std::string> hosts;
    for (const Case& c : cases) {
      hosts.push_back(c.host);
      answers.Set(c.host, c.before);
    }
    AddHosts(hosts);
    Settings().SetBool("ALERT_ON_RECOVERY", recovery);
    popups.clear();
    MakeForm();
    form->tmRefreshTimer();  // first sight: recorded silently
    EXPECT_TRUE(popups.empty());
    EXPECT_EQ(form->Notified().size(), std::size(cases));

    for (const Case& c : cases)
      answers.Set(c.host, c.after);
    FullPass();
    form->tmRefreshTimer();
    std::map<std::string, std::string> got;
    ASSERT_LE(popups.size(), 1u) << "one pop-up for all changes of a tick";
    if (!popups.empty())
      for (const TStatusChangeInfo& info : popups[0])
        got[info.Name] = KindName(info.Kind);
    for (const Case& c : cases) {
      const std::string expected = recovery ? c.withRecovery : c.withoutRecovery;
      const auto it = got.find(c.host);
      EXPECT_EQ(it == got.end() ? std::string() : it->second, expected) << c.host;
    }
    // Records come in list order.
    if (!popups.empty()) {
      EXPECT_TRUE(std::is_sorted(popups[0].begin(), popups[0].end(),
                                 [](const auto& a, const auto& b) { return a.Name < b.Name; }));
    }
    // The next tick without changes raises nothing.
    popups.clear();
    form->tmRefreshTimer();
    EXPECT_TRUE(popups.empty());
    form.reset();
  }
}

TEST_F(MainFormTest, AlertsOffThenOn)
{
  answers.Set("one.test", TCertStatus::csOK);
  answers.Set("two.test", TCertStatus::csOK);
  AddHosts({"one.test", "two.test"});
  MakeForm();
  form->tmRefreshTimer();
  EXPECT_TRUE(popups.empty());

  Settings().SetBool("ALERT_NOTIFICATIONS", false);
  answers.Set("one.test", TCertStatus::csExpired);
  FullPass();
  form->tmRefreshTimer();
  EXPECT_TRUE(popups.empty());
  // Nothing recorded while off: the map still holds what was seen before.
  for (const auto& [id, status] : form->Notified())
    EXPECT_EQ(status, TCertStatus::csOK);

  Settings().SetBool("ALERT_NOTIFICATIONS", true);
  form->tmRefreshTimer();
  ASSERT_EQ(popups.size(), 1u);
  ASSERT_EQ(popups[0].size(), 1u);
  EXPECT_EQ(popups[0][0].Name, "one.test");
  EXPECT_EQ(popups[0][0].Kind, TStatusChangeKind::sckExpired);
}

TEST_F(MainFormTest, StatusLineAndGroupLinks)
{
  answers.Set("ok.test", TCertStatus::csOK);
  answers.Set("soon.test", TCertStatus::csExpiring);
  answers.Set("down.test", TCertStatus::csUnreachable);
  AddHosts({"ok.test", "soon.test", "down.test"});
  MakeForm();
  form->tmRefreshTimer();
  EXPECT_TRUE(form->acRefresh->isEnabled());
  const std::string& line = form->LastStatusHtml();
  EXPECT_NE(line.find("<span class=\"chip\">Idle</span>"), std::string::npos) << line;
  EXPECT_NE(line.find("Valid: 1"), std::string::npos);
  EXPECT_NE(line.find("Expiring: 1"), std::string::npos);
  EXPECT_NE(line.find("<a class=\"item problem zero\""), std::string::npos);
  EXPECT_NE(line.find("Unreachable: 1"), std::string::npos);
  EXPECT_NE(line.find("font:"), std::string::npos);  // the key carries the base style
  EXPECT_EQ(form->TilesView()->TileCount(), 3);

  // A click on the "Expiring" link filters both views, a second click shows all again; the
  // filter is applied from the queue, after the click handler returned.
  form->SetView(1);
  form->hvStatusAnchorClick("cm:expiring");
  EXPECT_EQ(form->GroupFilter(), TStatusGroup::sgAll);
  QCoreApplication::processEvents();
  EXPECT_EQ(form->GroupFilter(), TStatusGroup::sgExpiring);
  EXPECT_NE(form->LastStatusHtml().find("<a class=\"item expiring on\""), std::string::npos);
  EXPECT_EQ(form->TilesView()->TileCount(), 1);
  form->hvStatusAnchorClick("cm:expiring");
  QCoreApplication::processEvents();
  EXPECT_EQ(form->GroupFilter(), TStatusGroup::sgAll);
  EXPECT_EQ(form->TilesView()->TileCount(), 3);
  form->hvStatusAnchorClick("cm:Expiring");  // exact names only
  form->hvStatusAnchorClick("https://example.com/");
  QCoreApplication::processEvents();
  EXPECT_EQ(form->GroupFilter(), TStatusGroup::sgAll);

  // Hidden, the line is not rebuilt; shown again, it is.
  form->hide();
  const std::string before = form->LastStatusHtml();
  form->SetGroupFilter(TStatusGroup::sgOK);
  EXPECT_EQ(form->LastStatusHtml(), before);
  form->show();
  QCoreApplication::processEvents();
  EXPECT_NE(form->LastStatusHtml().find("<a class=\"item ok on\""), std::string::npos);
}

TEST_F(MainFormTest, LayoutAndViews)
{
  MakeForm();
  EXPECT_EQ(form->windowTitle(), "Wardlight");
  EXPECT_GE(form->minimumWidth(), 600);
  EXPECT_EQ(form->nbViews->currentIndex(), 0);
  EXPECT_TRUE(form->acViewTable->isChecked());
  EXPECT_FALSE(form->acViewTiles->isChecked());
  EXPECT_TRUE(form->pnDetail->isVisible());
  EXPECT_GE(form->pnDetail->minimumHeight(), 100);

  QTest::keyClick(form.get(), Qt::Key_2, Qt::ControlModifier);
  EXPECT_EQ(form->nbViews->currentIndex(), 1);
  EXPECT_TRUE(form->acViewTiles->isChecked());
  EXPECT_FALSE(form->acViewTable->isChecked());
  QTest::keyClick(form.get(), Qt::Key_1, Qt::ControlModifier);
  EXPECT_EQ(form->nbViews->currentIndex(), 0);
  EXPECT_TRUE(form->acViewTable->isChecked());

  QTest::keyClick(form.get(), Qt::Key_D, Qt::ControlModifier);
  EXPECT_FALSE(form->ShowDetail());
  EXPECT_FALSE(form->pnDetail->isVisible());
  EXPECT_FALSE(form->acShowDetailPanel->isChecked());
  QTest::keyClick(form.get(), Qt::Key_D, Qt::ControlModifier);
  EXPECT_TRUE(form->pnDetail->isVisible());

  // The Language menu's caption is fixed; the other menus carry the actions in order.
  EXPECT_EQ(form->miLanguage->title(), "Language");
  EXPECT_EQ(form->miLanguage->objectName(), "miLanguage");
  EXPECT_FALSE(form->miLanguage->actions().isEmpty());
  const QList<QAction*> file = form->miFile->actions();
  ASSERT_EQ(file.size(), 11);
  EXPECT_EQ(file[0]->objectName(), "miAddHost");
  EXPECT_EQ(file[10]->objectName(), "miExit");
}

// The menus' items, the tray menu's items and the toolbar's buttons are objects of their own
// under their names, each showing its action and running it.
TEST_F(MainFormTest, NamedMenuItemsAndButtonsFollowTheirActions)
{
  MakeForm();
  const std::pair<QMenu*, std::vector<std::pair<const char*, QAction*>>> menus[] = {
      {form->miFile,
       {{"miAddHost", form->acAddHost}, {"miImportHosts", form->acImportHosts}, {"miSaveAs", form->acSaveAs},
        {"miExportConfig", form->acExportConfig}, {"miImportConfig", form->acImportConfig},
        {"miSettings", form->acSettings}, {"miExit", form->acExit}}},
      {form->miView,
       {{"miViewTable", form->acViewTable}, {"miViewTiles", form->acViewTiles},
        {"miShowDetail", form->acShowDetailPanel}, {"miRefresh", form->acRefresh}, {"miLegend", form->acLegend}}},
      {form->miHelp,
       {{"miHelpOnline", form->acHelpOnline}, {"miAbout", form->acAbout},
        {"miCheckForUpdates", form->acCheckForUpdates}, {"miAutoUpdate", form->acAutoUpdate}}},
      {form->pmHost,
       {{"pmiRefresh", form->acHostRefresh}, {"pmiEdit", form->acHostEdit}, {"pmiDuplicate", form->acHostDuplicate},
        {"pmiRemove", form->acHostRemove}}},
      {form->pmTray, {{"pmiTrayExit", form->acExit}}},
  };
  for (const auto& [menu, items] : menus) {
    std::vector<QAction*> shown;
    for (QAction* a : menu->actions())
      if (!a->isSeparator())
        shown.push_back(a);
    for (const auto& [name, action] : items) {
      SCOPED_TRACE(name);
      auto* item = menu->findChild<QAction*>(name);
      ASSERT_NE(item, nullptr);
      EXPECT_NE(std::find(shown.begin(), shown.end(), item), shown.end());
      EXPECT_NE(item, action);
      EXPECT_EQ(item->text().section('\t', 0, 0), action->text());
      EXPECT_EQ(item->isChecked(), action->isChecked());
      // The key is shown; only the action answers it.
      EXPECT_EQ(item->text().section('\t', 1), action->shortcut().toString(QKeySequence::NativeText));
      EXPECT_TRUE(item->shortcut().isEmpty());
    }
  }
  ASSERT_NE(form->pmTray->findChild<QAction*>("pmiTrayShow"), nullptr);
  EXPECT_EQ(form->findChild<QAction*>("miSaveAs")->text(), "Save As...\tCtrl+S");

  // Running an item runs its action; the action's state shows on the item.
  auto* miShowDetail = form->findChild<QAction*>("miShowDetail");
  miShowDetail->trigger();
  EXPECT_FALSE(form->ShowDetail());
  EXPECT_FALSE(form->acShowDetailPanel->isChecked());
  EXPECT_FALSE(miShowDetail->isChecked());
  miShowDetail->trigger();
  EXPECT_TRUE(form->ShowDetail());
  EXPECT_TRUE(miShowDetail->isChecked());
  auto* miViewTiles = form->findChild<QAction*>("miViewTiles");
  auto* miViewTable = form->findChild<QAction*>("miViewTable");
  miViewTiles->trigger();
  EXPECT_EQ(form->nbViews->currentIndex(), 1);
  EXPECT_TRUE(miViewTiles->isChecked());
  EXPECT_FALSE(miViewTable->isChecked());
  QTest::keyClick(form.get(), Qt::Key_1, Qt::ControlModifier);  // the key still reaches the action
  EXPECT_EQ(form->nbViews->currentIndex(), 0);
  EXPECT_TRUE(miViewTable->isChecked());
  form->acRefresh->setEnabled(false);
  EXPECT_FALSE(form->findChild<QAction*>("miRefresh")->isEnabled());
  form->acRefresh->setEnabled(true);
  EXPECT_TRUE(form->findChild<QAction*>("miRefresh")->isEnabled());

  const std::pair<const char*, QAction*> buttons[] = {
      {"tbtAddHost", form->acAddHost},         {"tbtViewTable", form->acViewTable}, {"tbtViewTiles", form->acViewTiles},
      {"tbtShowDetail", form->acShowDetailPanel}, {"tbtRefresh", form->acRefresh},  {"tbtSettings", form->acSettings},
  };
  for (const auto& [name, action] : buttons) {
    SCOPED_TRACE(name);
    auto* button = form->tbMain->findChild<QToolButton*>(name);
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->defaultAction(), action);
    EXPECT_GE(button->minimumWidth(), 60);
  }
  for (const char* name : {"tbtSep1", "tbtSep2", "tbtSep3", "tbtSep4"})
    EXPECT_NE(form->tbMain->findChild<QWidget*>(name), nullptr) << name;
}

TEST_F(MainFormTest, SaveAsEveryFormat)
{
  answers.Set("alpha.test", TCertStatus::csOK);
  answers.Set("beta.test", TCertStatus::csUnreachable);
  AddHosts({"alpha.test", "beta.test"});
  MakeForm();
  struct Case {
    int filter;
    const char* name;
    const char* begins;
  };
  const Case cases[] = {
      {1, "report", "<"},            // default extension added
      {2, "report.csv", "Wardlight\r\n\"Name\",\"Host\""},
      {3, "report.txt", ""},
      {4, "report.xml", "<?xml"},
      {5, "report-json.htm", "{"},   // the filter decides, not the name
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string chosenTitle;
    SetFileChooser([&](TFileDialogSpec& spec) {
      chosenTitle = spec.Title;
      EXPECT_TRUE(spec.Save);
      EXPECT_TRUE(spec.OverwritePrompt);
      EXPECT_EQ(spec.DefaultExt, "htm");
      spec.FileName = (dir / c.name).string();
      spec.FilterIndex = c.filter;
      return true;
    });
    QTest::keyClick(form.get(), Qt::Key_S, Qt::ControlModifier);
    EXPECT_EQ(chosenTitle, "Save As");
    const std::filesystem::path written = c.filter == 1 ? dir / "report.htm" : dir / c.name;
    const std::string text = ReadFile(written);
    ASSERT_FALSE(text.empty());
    std::string body = text.rfind("\xEF\xBB\xBF", 0) == 0 ? text.substr(3) : text;
    while (!body.empty() && std::isspace(static_cast<unsigned char>(body[0])))
      body.erase(0, 1);
    EXPECT_EQ(body.rfind(c.begins, 0), 0u) << body.substr(0, 60);
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(dir.Path(), ec))
      EXPECT_EQ(entry.path().filename().string().find(".tmp-"), std::string::npos) << "left behind";
    EXPECT_NE(text.find("alpha.test"), std::string::npos);
    EXPECT_NE(text.find("beta.test"), std::string::npos);
  }
  EXPECT_TRUE(errors.empty());

  // Cancel changes nothing; a report that cannot be written leaves the old file as it was.
  SetFileChooser([](TFileDialogSpec&) { return false; });
  form->acSaveAs->trigger();
  EXPECT_TRUE(errors.empty());
  const std::string old = ReadFile(dir / "report.csv");
  std::ofstream(dir / "plain-file") << "x";  // a file where a folder should be
  SetFileChooser([&](TFileDialogSpec& spec) {
    spec.FileName = (dir / "plain-file" / "r.csv").string();
    spec.FilterIndex = 2;
    return true;
  });
  form->acSaveAs->trigger();
  EXPECT_EQ(errors.size(), 1u);
  EXPECT_EQ(ReadFile(dir / "report.csv"), old);
}

TEST_F(MainFormTest, ExportThenImportConfiguration)
{
  answers.Set("keep-one.test", TCertStatus::csExpired);
  answers.Set("keep-two.test", TCertStatus::csOK);
  AddHosts({"keep-one.test", "keep-two.test"});
  Settings().SetInt("TILE_SIZE", 2);
  Settings().Save();
  MakeForm();
  form->tmRefreshTimer();
  const std::filesystem::path exported = dir / "config.db";
  SetFileChooser([&](TFileDialogSpec& spec) {
    EXPECT_TRUE(spec.OverwritePrompt);
    EXPECT_EQ(spec.Title, "Export Configuration");
    spec.FileName = (dir / "config").string();  // ".db" added
    return true;
  });
  form->acExportConfig->trigger();
  ASSERT_TRUE(errors.empty()) << errors[0];
  ASSERT_TRUE(std::filesystem::exists(exported));

  // Change the live configuration, then bring the exported one back.
  ClearHosts();
  AddHosts({"other.test"});
  Settings().SetInt("TILE_SIZE", 0);
  Settings().Save();
  form->ApplyTileSize();
  form->RefreshViews();
  EXPECT_EQ(form->TilesView()->TileSize(), 0);

  SetFileChooser([&](TFileDialogSpec& spec) {
    EXPECT_FALSE(spec.Save);
    EXPECT_EQ(spec.Title, "Import Configuration");
    spec.FileName = exported.string();
    return true;
  });
  const int before = answers.probes;
  form->acImportConfig->trigger();
  ASSERT_TRUE(errors.empty()) << errors[0];
  EXPECT_EQ(guitest::HostsText(HostManager()),
            (std::vector<std::string>{"keep-one.test:443=", "keep-two.test:443="}));
  EXPECT_EQ(Settings().GetInt("TILE_SIZE", 1), 2);
  EXPECT_EQ(form->TilesView()->TileSize(), 2);
  EXPECT_EQ(form->TilesView()->TileCount(), 2);
  WaitForPass(before);  // the worker runs again
  popups.clear();
  form->tmRefreshTimer();
  EXPECT_TRUE(popups.empty()) << "no pop-up for the imported statuses";
  // Their statuses are what a change is measured against from then on.
  answers.Set("keep-two.test", TCertStatus::csExpired);
  FullPass();
  form->tmRefreshTimer();
  ASSERT_EQ(popups.size(), 1u);
  ASSERT_EQ(popups[0].size(), 1u);
  EXPECT_EQ(popups[0][0].Name, "keep-two.test");
}

// On a machine, or in a container, that gives the program one processor, Qt's global thread pool
// has one thread, and the window's thread paints with it: the raster engine hands parts of a
// fill to the pool and waits for them. Each command that shows the progress window ends there,
// the window painted while its work runs: Import Configuration and a backup another program
// copied over the file, whose work hands steps to the window's thread and waits for them, and
// Import Hosts; Export Configuration ends too. Should a command hold the pool's only thread while the window waits
// for it, a guard gives the pool a second thread once the command has had as long as a file put
// in place may take to be read, and the case fails instead of hanging.
TEST_F(MainFormTest, CommandsShowingProgressEndWhenQtPaintsWithOneThread)
{
  QThreadPool* pool = QThreadPool::globalInstance();
  const int threads = pool->maxThreadCount();
  pool->setMaxThreadCount(1);
  const auto restorePool = qScopeGuard([pool, threads] { pool->setMaxThreadCount(threads); });
  AddHosts({"stay.test"});
  MakeForm();
  form->tmRefreshTimer();
  const std::string configuration = DatabaseOfOneHost(dir / "configuration.db", "imported.test", 0);
  const std::string backup = DatabaseOfOneHost(dir / "backup.db", "backup.test", 0);
  std::ofstream(dir / "hosts.txt") << "listed.test\n";
  std::vector<TBoxSpec> shown;
  CollectBoxes(shown);
  const auto noBoxes = qScopeGuard([] { SetBoxTestHandler({}); });
  const std::string file = DB().FileName;
  struct TCase {
    const char* Name;
    std::function<void()> Run;
    std::function<bool()> Done;
    bool Progress;
  };
  const TCase cases[] = {
      {"import-configuration",
       [&] {
         ChooseFile(dir / "configuration.db");
         form->acImportConfig->trigger();
       },
       [] { return guitest::HostsText(HostManager()) == std::vector<std::string>{"imported.test:443="}; }, true},
      {"backup-copied-over",
       [&] {
         std::ofstream(file, std::ios::binary | std::ios::trunc) << backup;
         TickUntil([] { return guitest::HostsText(HostManager()) == std::vector<std::string>{"backup.test:443="}; });
       },
       [] { return guitest::HostsText(HostManager()) == std::vector<std::string>{"backup.test:443="}; }, true},
      {"import-hosts",
       [&] {
         ChooseFile(dir / "hosts.txt");
         form->acImportHosts->trigger();
       },
       [] {
         return guitest::HostsText(HostManager()) ==
                std::vector<std::string>{"backup.test:443=", "listed.test:443="};
       },
       true},
      {"export-configuration",
       [&] {
         ChooseFile(dir / "exported.db");
         form->acExportConfig->trigger();
       },
       [&] { return std::filesystem::exists(dir / "exported.db"); }, false},
  };
  std::filesystem::create_directories("screenshots");
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    // Once the progress window shows, it is painted here, on the window's thread, while the
    // work runs: into a picture.
    bool painted = false;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
      auto* dialog = form->findChild<QDialog*>("dlgImportProgress");
      if (painted || !dialog || !dialog->isVisible())
        return;
      painted = true;
      EXPECT_TRUE(dialog->grab().save(QString("screenshots/progress-one-paint-thread-%1.png").arg(c.Name)));
    });
    watch.start(1);
    std::mutex lock;
    std::condition_variable changed;
    bool ended = false, rescued = false;
    std::thread guard([&] {
      std::unique_lock<std::mutex> held(lock);
      if (!changed.wait_for(held, guitest::FileTakenUp, [&] { return ended; })) {
        rescued = true;
        pool->setMaxThreadCount(2);
      }
    });
    c.Run();
    {
      std::lock_guard<std::mutex> held(lock);
      ended = true;
    }
    changed.notify_all();
    guard.join();
    watch.stop();
    pool->setMaxThreadCount(1);
    EXPECT_FALSE(rescued) << "the command waited for the pool's only thread, which waited for the window's thread";
    EXPECT_EQ(painted, c.Progress);
    EXPECT_TRUE(c.Done());
    EXPECT_TRUE(errors.empty()) << errors[0];
    errors.clear();
  }
  // A check's result being saved just as the backup is written over the file in place is refused,
  // and said: that box belongs to the copy, not to the commands.
  std::string boxes;
  for (const TBoxSpec& box : shown)
    boxes += "[" + box.Title + "] " + box.Html + "\n";
  std::erase_if(shown, [](const TBoxSpec& box) {
    return box.Html.find("while a change was being saved") != std::string::npos;
  });
  ASSERT_EQ(shown.size(), 1u) << boxes;
  EXPECT_EQ(shown[0].Title, "Import Hosts");
}

// Export Configuration and Save As into a folder that cannot be written to (mounted read-only
// for root, who writes into any folder, and without write permission for anyone else) and into
// a folder that is a file: the one storage sentence for that cause, naming the folder, in the
// interface language.
TEST_F(MainFormTest, ExportAndSaveAsIntoAFolderThatCannotBeWrittenToSayWhy)
{
  AddHosts({"one.test"});
  MakeForm();
  const std::filesystem::path readOnly = dir / "read-only", notAFolder = dir / "plain-file";
  std::ofstream(notAFolder) << "a file where a folder should be";
  wltest::ReadOnlyFolder mounted(readOnly / "unused");
  const bool root = geteuid() == 0;
  // Where root cannot mount a small file system (a container without the right to), only the
  // folder that is a file is tried.
  const bool readOnlyMade = root ? mounted.Ready() && mounted.SetWritable(false) : chmod(readOnly.c_str(), 0555) == 0;
  if (!root)
    ASSERT_TRUE(readOnlyMade);
  std::vector<std::filesystem::path> folders{notAFolder};
  if (readOnlyMade)
    folders.insert(folders.begin(), readOnly);
  const struct {
    const char* language;
    const char* sentence;
  } languages[] = {
      {"English", "The folder %s cannot be written to, so nothing can be saved."},
      {"German", "In den Ordner %s kann nicht geschrieben werden, daher kann nichts gespeichert werden."},
  };
  for (const auto& language : languages) {
    Language().SelectLanguage(language.language);
    for (const std::filesystem::path& folder : folders) {
      for (QAction* command : {form->acExportConfig, form->acSaveAs}) {
        SCOPED_TRACE(std::string(language.language) + " " + folder.filename().string() + " " +
                     command->objectName().toStdString());
        SetFileChooser([&](TFileDialogSpec& spec) {
          spec.FileName = (folder / (command == form->acSaveAs ? "report.csv" : "config.db")).string();
          spec.FilterIndex = command == form->acSaveAs ? 2 : 1;
          return true;
        });
        errors.clear();
        command->trigger();
        EXPECT_EQ(errors, std::vector<std::string>{Format(language.sentence, {folder.string()})});
      }
    }
  }
  Language().SelectLanguage("English");
  if (root && readOnlyMade)
    mounted.SetWritable(true);
  else if (!root)
    chmod(readOnly.c_str(), 0755);
  if (readOnlyMade)
    EXPECT_TRUE(std::filesystem::is_empty(readOnly)) << "nothing left behind";
}

// The program's own save dialog: a name typed without its extension, whose file with the
// extension exists, is asked about before the export replaces it; "No" keeps the older file.
TEST_F(MainFormTest, ExportConfigurationAsksBeforeReplacingAFile)
{
  MakeForm();
  std::ofstream(dir / "config.db") << "an older export";
  SetFileChooser({});
  std::string question;
  int accepts = 0;
  QTimer boxes;
  QObject::connect(&boxes, &QTimer::timeout, [&] {
    if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
      question = box->text().toStdString();
      box->button(QMessageBox::No)->click();
    }
  });
  // Types the name into the dialog's name field and confirms it once, then cancels. (The
  // dialog's own selectFile leaves the field alone once the field has the focus, so it would
  // race with the dialog's showing.)
  QTimer dialogs;
  QObject::connect(&dialogs, &QTimer::timeout, [&] {
    if (auto* fd = qobject_cast<QFileDialog*>(QApplication::activeModalWidget())) {
      if (accepts++ == 0) {
        auto* name = fd->findChild<QLineEdit*>("fileNameEdit");
        ASSERT_NE(name, nullptr);
        name->setText(QString::fromStdString((dir / "config").string()));
        QMetaObject::invokeMethod(fd, "accept");
      } else {
        fd->reject();
      }
    }
  });
  boxes.start(20);
  dialogs.start(20);
  form->acExportConfig->trigger();
  boxes.stop();
  dialogs.stop();
  EXPECT_NE(question.find("config.db"), std::string::npos) << question;
  EXPECT_EQ(ReadFile(dir / "config.db"), "an older export");
  EXPECT_TRUE(errors.empty());
}

// A database that takes no writes (SQLite's read-only connection) while hosts are checked: each
// host shows what its probe found, no status changes and pops up, one error message reports the
// failure and the status line says results are not being saved, until saving works again.
TEST_F(MainFormTest, AStorageFailureIsReportedOnceAndStatusesStay)
{
  answers.Set("good.test", TCertStatus::csOK);
  answers.Set("closed.test", TCertStatus::csUnreachable);
  AddHosts({"good.test", "closed.test"});
  MakeForm();
  form->tmRefreshTimer();  // first sight
  std::vector<TBoxSpec> boxes;
  SetBoxTestHandler([&](const TBoxSpec& spec) {
    boxes.push_back(spec);
    return TBoxResult{0};
  });
  auto setReadOnly = [](bool on) {
    TSQLiteLock lock(DB());
    DB().Exec(on ? "PRAGMA query_only = ON" : "PRAGMA query_only = OFF");
  };
  struct TWritable {
    std::function<void(bool)> set;
    ~TWritable()
    {
      set(false);
      SetBoxTestHandler({});
    }
  } writable{setReadOnly};
  auto tick = [&] {
    FullPass();
    form->tmRefreshTimer();
    QCoreApplication::processEvents();  // the queued message
  };
  const std::string warning = "<span>Results are not being saved</span>";

  setReadOnly(true);
  popups.clear();
  tick();
  tick();
  EXPECT_TRUE(popups.empty()) << "no host changed";
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].Kind, bkError);
  EXPECT_EQ(boxes[0].Title, "Results are not being saved");
  // One sentence that names the file and the cause, not SQLite's own text twice: SQLite holds
  // the file read-only while folder and file could be written.
  EXPECT_EQ(boxes[0].Html.find("Attempt to write a readonly database"), std::string::npos) << boxes[0].Html;
  EXPECT_NE(boxes[0].Html.find(HtmlEscape("The file " + DB().FileName + " is read-only, so nothing can be saved.")),
            std::string::npos)
      << boxes[0].Html;
  std::map<std::string, std::pair<TCertStatus, char>> shown;
  for (const THostSnapshot& s : HostManager().GetSnapshots())
    shown[s.Address] = {s.Status, s.Grade};
  EXPECT_EQ(shown["good.test"].first, TCertStatus::csOK);
  EXPECT_NE(shown["good.test"].second, '-');
  EXPECT_EQ(shown["closed.test"], std::make_pair(TCertStatus::csUnreachable, '-'));
  EXPECT_NE(form->LastStatusHtml().find(warning), std::string::npos) << form->LastStatusHtml();
  std::filesystem::create_directories("screenshots");
  EXPECT_TRUE(form->grab().save("screenshots/mainwindow-not-saving.png"));

  // Saving works again: the warning goes; a new failure is reported anew.
  setReadOnly(false);
  tick();
  EXPECT_EQ(form->LastStatusHtml().find(warning), std::string::npos);
  EXPECT_EQ(boxes.size(), 1u);
  setReadOnly(true);
  tick();
  EXPECT_EQ(boxes.size(), 2u);
  EXPECT_TRUE(popups.empty());

  // With no host left to probe, a full pass saved all it had: the warning goes too.
  setReadOnly(false);
  for (const THostSnapshot& s : HostManager().GetSnapshots())
    HostManager().RemoveHostByID(s.ID);
  HostManager().RequestFullCheck();
  guitest::WaitUntil([&] { return HostManager().GetStorageError().empty(); });
  form->tmRefreshTimer();
  EXPECT_EQ(HostManager().GetStorageError(), "");
  EXPECT_EQ(form->LastStatusHtml().find(warning), std::string::npos);
}

TEST_F(MainFormTest, RefusedImportKeepsHostsAndWorker)
{
  answers.Set("stay.test", TCertStatus::csOK);
  AddHosts({"stay.test"});
  MakeForm();
  // A text file, a database without the host table, and the live database itself.
  {
    std::ofstream(dir / "notes.db") << "just some text, not a database\n";
    TSQLiteDB other((dir / "nohost.db").string());
    other.Exec("CREATE TABLE SETTINGS (NAME TEXT, VALUE TEXT)");
  }
  const std::string files[] = {(dir / "notes.db").string(), (dir / "nohost.db").string(), DB().FileName};
  for (const std::string& file : files) {
    SCOPED_TRACE(file);
    errors.clear();
    SetFileChooser([&](TFileDialogSpec& spec) {
      spec.FileName = file;
      return true;
    });
    form->acImportConfig->trigger();
    EXPECT_EQ(errors.size(), 1u);
    EXPECT_EQ(guitest::HostsText(HostManager()), std::vector<std::string>{"stay.test:443="});
    FullPass();  // the worker checks again
  }
}

// An empty configuration file is refused with a sentence in the interface language, not with
// SQLite's "(Internal Only)" text; the hosts and the worker stay.
TEST_F(MainFormTest, AnEmptyConfigurationIsRefusedInTheInterfaceLanguage)
{
  answers.Set("stay.test", TCertStatus::csOK);
  AddHosts({"stay.test"});
  MakeForm();
  std::ofstream(dir / "empty.db").close();
  SetFileChooser([&](TFileDialogSpec& spec) {
    spec.FileName = (dir / "empty.db").string();
    return true;
  });
  const std::string saved = Language().CurrentLanguage();
  Language().SelectLanguage("German");
  form->acImportConfig->trigger();
  Language().SelectLanguage(saved);
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0], "Die gewählte Datei ist leer und enthält daher keine Konfiguration.");
  EXPECT_EQ(guitest::HostsText(HostManager()), std::vector<std::string>{"stay.test:443="});
  FullPass();  // the worker checks again
}

// The result of a host import says how many lines named no usable host.
TEST_F(MainFormTest, ImportResultCountsTheSkippedLines)
{
  MakeForm();
  std::vector<TBoxSpec> shown;
  CollectBoxes(shown);
  const std::filesystem::path file = dir / "hosts.csv";
  ChooseFile(file);
  struct Case {
    std::string bytes;
    const char* result;
    const char* skipped;  // nullptr: no line skipped
  } cases[] = {
      {"Host,Port,Name\none.test\ntwo.test,,Two\nbad.test,443,Tab\tname\nport.test:70000\n# note\n",
       "Imported 2 hosts.", "Skipped 2 lines that name no usable host."},
      {std::string("one.test\nnul\0.test\n", 19), "No new hosts were found in the file.",
       "Skipped 1 line that names no usable host."},
      {"three.test\n", "Imported 1 host.", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.result);
    {
      std::ofstream out(file, std::ios::binary | std::ios::trunc);
      out << c.bytes;
    }
    shown.clear();
    form->acImportHosts->trigger();
    ASSERT_TRUE(errors.empty()) << errors[0];
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].Title, "Import Hosts");
    EXPECT_NE(shown[0].Html.find(HtmlEscape(c.result)), std::string::npos) << shown[0].Html;
    EXPECT_EQ(shown[0].Html.find("Skipped"), c.skipped ? shown[0].Html.find(HtmlEscape(c.skipped)) : std::string::npos)
        << shown[0].Html;
  }
  EXPECT_EQ(guitest::HostsText(HostManager()),
            (std::vector<std::string>{"one.test:443=", "two.test:443=Two", "three.test:443="}));
  SetBoxTestHandler({});
}

// A look-alike named on the line before its twin is refused as it is on the line after it: the
// whole file is judged before anything is counted, so both orders give the same box and the same
// list, the look-alike named in the box and never stored.
TEST_F(MainFormTest, ALookalikeBeforeItsTwinInOneFileGivesTheSameBoxAsAfterIt)
{
  MakeForm();
  std::vector<TBoxSpec> shown;
  CollectBoxes(shown);
  const std::filesystem::path file = dir / "hosts.txt";
  ChooseFile(file);
  const std::string lookalike = "\u0440\u0430\u0443\u0440\u0430\u04CF.com";  // Cyrillic, reads as paypal.com
  struct Order {
    const char* name;
    std::vector<std::string> lines;
  } orders[] = {
      {"twin first", {"one.test", "paypal.com", lookalike, "two.test"}},
      {"look-alike first", {"one.test", lookalike, "paypal.com", "two.test"}},
  };
  std::vector<std::string> boxes;
  std::vector<std::vector<std::string>> lists;
  for (const Order& order : orders) {
    SCOPED_TRACE(order.name);
    ClearHosts();
    {
      std::ofstream out(file, std::ios::binary | std::ios::trunc);
      for (const std::string& line : order.lines)
        out << line << "\n";
    }
    shown.clear();
    form->acImportHosts->trigger();
    ASSERT_TRUE(errors.empty()) << errors[0];
    ASSERT_EQ(shown.size(), 1u);
    boxes.push_back(shown[0].Html);
    lists.push_back(guitest::HostsText(HostManager()));
    EXPECT_NE(shown[0].Html.find(HtmlEscape("Imported 3 hosts.")), std::string::npos) << shown[0].Html;
    EXPECT_NE(shown[0].Html.find(HtmlEscape(Format(Language().Translate(LookalikeText), {"paypal.com"}))),
              std::string::npos)
        << shown[0].Html;
    EXPECT_EQ(guitest::StoredHostsText(DB(), Settings()),
              (std::vector<std::string>{"one.test:443=", "paypal.com:443=", "two.test:443="}));
  }
  EXPECT_EQ(boxes[0], boxes[1]);
  EXPECT_EQ(lists[0], lists[1]);
  SetBoxTestHandler({});
}

// A row dropped in a filtered table of many hosts: the drop looks at the row that moved and the
// rows between its two places, and the window takes it as a move, judging no row by the filter
// again but the moved host's new copy; the order shown, held and stored agree, and rows hidden by
// the filter stay hidden.
TEST_F(MainFormTest, ADropInAFilteredTableLooksAtTheSpanBetweenTheTwoPlacesAlone)
{
  std::vector<std::string> names;
  for (int i = 0; i < 1000; ++i)
    names.push_back((i % 2 == 0 ? "even-" : "odd-") + std::to_string(i) + ".test");
  AddHosts(names);
  MakeForm();
  form->SetView(0);
  form->RefreshViews();
  form->FTableFilter->setText("even");
  QCoreApplication::processEvents();
  form->RefreshViews();
  TTableViewHelper* table = form->TableView();
  GUI::TBrambleStringTree* tree = table->Tree();
  std::vector<PBrambleNode> shown;
  for (PBrambleNode n = tree->GetFirstVisible(); n != nullptr; n = tree->GetNextVisible(n))
    shown.push_back(n);
  ASSERT_EQ(shown.size(), 500u);
  // even-600 (place 600) dropped above even-610 (place 610).
  PBrambleNode source = shown[300], target = shown[305];
  ASSERT_EQ(table->RowSnapshot(source)->Address, "even-600.test");
  tree->ClearSelection();
  tree->SetSelected(source, true);
  tree->ScrollIntoView(target, true);
  QCoreApplication::processEvents();
  const TRect rect = tree->GetDisplayRect(target, 3, false);
  const TPoint pt{rect.Right - 8, rect.Top + int(tree->NodeHeight(target)) / 4};
  const uint64_t filtered = table->RowsFiltered();
  tree->DragOverTree(tree, 0, TDragState::dsDragEnter, pt);
  ASSERT_EQ(tree->LastDropMode(), TBrambleDropMode::dmAbove);
  tree->DropAt(tree, 0, pt);
  EXPECT_EQ(table->LastDropWork().Moved, 1u);
  EXPECT_EQ(table->LastDropWork().Span, 10u);
  EXPECT_FALSE(table->LastDropWork().Whole);
  form->tmRefreshTimer();
  QCoreApplication::processEvents();
  // Only the hosts of the span whose stored values changed come as new copies: the filter judges
  // them, not the thousand rows.
  EXPECT_LE(table->RowsFiltered() - filtered, 2 * (table->LastDropWork().Span + 1)) << "the table was filtered again";
  std::vector<std::string> expected = names;
  expected.erase(expected.begin() + 600);
  expected.insert(expected.begin() + 609, "even-600.test");
  std::vector<std::string> held, stored, rows;
  for (const std::string& h : guitest::HostsText(HostManager()))
    held.push_back(h.substr(0, h.find(':')));
  for (const std::string& h : guitest::StoredHostsText(DB(), Settings()))
    stored.push_back(h.substr(0, h.find(':')));
  size_t visible = 0;
  for (PBrambleNode n = tree->GetFirst(); n != nullptr; n = tree->GetNext(n)) {
    rows.push_back(table->RowSnapshot(n)->Address);
    EXPECT_EQ(n->Index, rows.size() - 1);
    visible += tree->IsVisible(n) ? 1 : 0;
    EXPECT_EQ(tree->IsVisible(n), rows.back().rfind("even-", 0) == 0) << rows.back();
  }
  EXPECT_EQ(held, expected);
  EXPECT_EQ(stored, expected);
  EXPECT_EQ(rows, expected);
  EXPECT_EQ(visible, 500u);
  EXPECT_EQ(table->GetSelectedSnapshot()->Address, "even-600.test");
}

// Each host as "address status grade", in list order: what the views show of it.
std::vector<std::string> StatusesOf(THostManager& manager)
{
  std::vector<std::string> out;
  for (const THostSnapshot& s : manager.GetSnapshots())
    out.push_back(s.Address + " " + std::to_string(static_cast<int>(s.Status)) + " " + std::string(1, s.Grade));
  return out;
}

// When the worker's next full pass is due, once it has published that after its last pass.
TDateTime PublishedDueTime()
{
  TDateTime due = 0;
  EXPECT_TRUE(guitest::WaitUntil([&] {
    bool checking = false;
    int32_t done = 0, total = 0;
    HostManager().GetProgress(checking, done, total, due);
    return !checking && due > 0;
  })) << "the worker published no due time";
  return due;
}

// The status line with the time left until the next check taken out: it shrinks while a case
// runs, by a minute for every minute a slow machine takes. The due time is compared by itself.
std::string WithoutTimeLeft(const std::string& line)
{
  static const std::regex left("Next check in [^<]*");
  return std::regex_replace(line, left, "Next check in");
}

// A configuration that is refused (an empty file, text, a database without the host table, the
// program's own file, a named pipe) changes nothing the user sees or the worker does: the
// hosts keep their statuses and the status line its counters, and no new pass starts.
TEST_F(MainFormTest, ARefusedConfigurationKeepsStatusesCountersAndTheWorker)
{
  answers.Set("stay.test", TCertStatus::csOK);
  answers.Set("down.test", TCertStatus::csUnreachable);
  AddHosts({"stay.test", "down.test"});
  MakeForm();
  const TDateTime due = PublishedDueTime();
  form->tmRefreshTimer();
  const std::vector<std::string> statuses = StatusesOf(HostManager());
  ASSERT_EQ(statuses.size(), 2u);
  EXPECT_EQ(statuses[0].rfind("stay.test " + std::to_string(int(TCertStatus::csOK)) + " ", 0), 0u) << statuses[0];
  EXPECT_EQ(statuses[1], "down.test " + std::to_string(int(TCertStatus::csUnreachable)) + " -");
  const std::string statusLine = WithoutTimeLeft(form->LastStatusHtml());
  ASSERT_NE(statusLine.find("Next check in"), std::string::npos) << statusLine;
  int32_t stayId = 0;
  {
    THostManagerLock lock(HostManager());
    stayId = HostManager().GetHost(0)->ID;
  }
  std::ofstream(dir / "empty.db").close();
  std::ofstream(dir / "notes.db") << "just some text, not a database\n";
  {
    TSQLiteDB other((dir / "nohost.db").string());
    other.Exec("CREATE TABLE SETTINGS (NAME TEXT, VALUE TEXT)");
  }
  ASSERT_TRUE(wltest::MakeFifo(dir / "pipe.db"));
  const std::string files[] = {(dir / "empty.db").string(), (dir / "notes.db").string(),
                               (dir / "nohost.db").string(), DB().FileName, (dir / "pipe.db").string()};
  for (const std::string& file : files) {
    SCOPED_TRACE(file);
    errors.clear();
    SetFileChooser([&](TFileDialogSpec& spec) {
      spec.FileName = file;
      return true;
    });
    const int probes = answers.probes;
    {
      wltest::TFifoWatchdog watchdog(dir / "pipe.db");
      form->acImportConfig->trigger();
      EXPECT_FALSE(watchdog.HadToUnblock()) << "the import waited for the named pipe";
    }
    ASSERT_EQ(errors.size(), 1u);
    if (file == (dir / "pipe.db").string())
      EXPECT_EQ(errors[0], NotRegularFileText);
    // A check of one host asked for now, and waited for: the worker takes it together with any
    // pass the import asked for, or after such a pass, so either shows as more than one probe.
    HostManager().RequestHostCheck(stayId);
    WaitForPass(probes - 1);
    EXPECT_EQ(answers.probes, probes + 1) << "the import started a pass";
    EXPECT_EQ(answers.PassTotals().back(), 1);
    EXPECT_EQ(StatusesOf(HostManager()), statuses);
    EXPECT_EQ(PublishedDueTime(), due) << "the import started a full pass";
    form->tmRefreshTimer();
    EXPECT_EQ(WithoutTimeLeft(form->LastStatusHtml()), statusLine);
  }
}

// Another copy of the program on the same data folder imported a configuration (its file was
// renamed over the database): at a tick soon after, this one reads the new file's hosts, checks
// them, and stores what it is given there, instead of holding on to the file that was replaced.
TEST_F(MainFormTest, AConfigurationImportedByAnotherCopyIsTakenAtTheNextTick)
{
  answers.Set("other.test", TCertStatus::csOK);
  AddHosts({"before.test"});
  MakeForm();
  {
    TLightwardDB source((dir / "other.db").string());
    TSQLiteLock lock(source);
    source.Exec("INSERT INTO HOST (ID, ADDRESS, SORT_ORDER) VALUES (1, 'other.test', 0)");
  }
  {
    TLightwardDB second(DB().FileName);
    TSQLiteLock lock(second);
    second.Restore((dir / "other.db").string());
  }
  const int before = answers.probes;
  // Read at the first tick after the look for a process still copying it in has answered.
  EXPECT_TRUE(guitest::WaitUntil([&] {
    form->tmRefreshTimer();
    return guitest::HostsText(HostManager()) == std::vector<std::string>{"other.test:443="};
  }, guitest::FileTakenUp));
  WaitForPass(before);
  AddHosts({"added.test"});
  EXPECT_EQ(guitest::StoredHostsText(DB(), Settings()),
            (std::vector<std::string>{"other.test:443=", "added.test:443="}));
  EXPECT_TRUE(errors.empty()) << errors[0];
}

// While a dialog is open over the window (an edit holds its host), the ticks leave a replaced
// file for later: the host the dialog holds stays. The tick after the dialog has closed reads it.
TEST_F(MainFormTest, AReplacedFileIsReadOnlyOnceNoDialogIsOpen)
{
  AddHosts({"before.test"});
  MakeForm();
  {
    TLightwardDB source((dir / "other.db").string());
    TSQLiteLock lock(source);
    source.Exec("INSERT INTO HOST (ID, ADDRESS, SORT_ORDER) VALUES (1, 'other.test', 0)");
  }
  const THost* held = nullptr;
  {
    THostManagerLock lock(HostManager());
    held = HostManager().GetHost(0);
  }
  QDialog dialog(form.get());
  dialog.setWindowModality(Qt::ApplicationModal);
  QTimer::singleShot(0, &dialog, [&] {
    {
      TLightwardDB second(DB().FileName);
      TSQLiteLock lock(second);
      second.Restore((dir / "other.db").string());
    }
    form->tmRefreshTimer();
    form->tmRefreshTimer();
    EXPECT_EQ(guitest::HostsText(HostManager()), std::vector<std::string>{"before.test:443="});
    THostManagerLock lock(HostManager());
    EXPECT_EQ(HostManager().GetHost(0), held);
    dialog.reject();
  });
  dialog.exec();
  EXPECT_TRUE(guitest::WaitUntil([&] {
    form->tmRefreshTimer();
    return guitest::HostsText(HostManager()) == std::vector<std::string>{"other.test:443="};
  }, guitest::FileTakenUp));
  EXPECT_TRUE(errors.empty()) << errors[0];
}

// The same when the connection had already moved to the new file before the tick, as it does
// when the worker or a command takes the database first: the tick still reads the new list, and
// nothing done between to a host of the replaced file (a check result, an edit, a removal, a
// move) is written under the ID another host has in the new file.
TEST_F(MainFormTest, AConfigurationImportedByAnotherCopyIsTakenAlsoWhenTheConnectionMovedFirst)
{
  AddHosts({"before.test"});
  MakeForm();
  int32_t beforeId = 0;
  {
    THostManagerLock lock(HostManager());
    beforeId = HostManager().GetHost(0)->ID;
  }
  {
    TLightwardDB source((dir / "other.db").string());
    TSQLiteLock lock(source);
    source.Exec("INSERT INTO HOST (ID, ADDRESS, SORT_ORDER) VALUES (" + std::to_string(beforeId) +
                ", 'other.test', 0)");
  }
  {
    TLightwardDB second(DB().FileName);
    TSQLiteLock lock(second);
    second.Restore((dir / "other.db").string());
  }
  // The connection moves to the new file once the look for a process still copying it in has
  // answered.
  const uint64_t replaced = DB().ReplacedCount.load();
  ASSERT_TRUE(guitest::WaitUntil([&] {
    { TSQLiteLock lock(DB()); }
    return DB().ReplacedCount.load() != replaced;
  }, guitest::FileTakenUp));
  ASSERT_FALSE(DB().FileReplaced());
  HostManager().SaveHistory(beforeId, Now(), TCertStatus::csOK, 'A', TCertificateInfo{}, "");
  {
    TSQLiteLock lock(DB());
    DB().Prepare("SELECT COUNT(*) FROM CHECK_HISTORY");
    ASSERT_TRUE(DB().Step());
    EXPECT_EQ(DB().ColumnInt64(0), 0) << "a result saved under another host's ID";
    DB().Finalize();
  }
  // Nor is an edit, a removal or a move of it: each names a row of the replaced file.
  {
    THostManagerLock lock(HostManager());
    THost edited = *HostManager().GetHost(0);
    edited.DisplayName = "Edited";
    EXPECT_THROW(HostManager().UpdateHost(HostManager().GetHost(0), edited), Exception);
    EXPECT_THROW(HostManager().RemoveHostByID(beforeId), Exception);
    EXPECT_THROW(HostManager().Reorder({beforeId}), Exception);
  }
  EXPECT_EQ(guitest::StoredHostsText(DB(), Settings()), std::vector<std::string>{"other.test:443="});
  form->tmRefreshTimer();
  EXPECT_EQ(guitest::HostsText(HostManager()), std::vector<std::string>{"other.test:443="});
  EXPECT_TRUE(errors.empty()) << errors[0];
  // A window opened on the list read from the new file takes it as it is: its tick reads
  // nothing again and leaves the worker's pass alone.
  form.reset();
  MakeForm();
  const int probes = answers.probes;
  form->tmRefreshTimer();
  QTest::qWait(100);
  EXPECT_EQ(answers.probes, probes) << "the list was read again and checked anew";
}

// Another copy put 64 KB of random bytes in place of the database: the file is tried at once,
// and once more when it has held still (it might have been still being written), then refused;
// the user is told once, in their language and naming the file (and that no result is saved while
// it is there), the worker runs on with the list it had, however many ticks and locks follow,
// and the status line says that results are not being saved for as long as the file is there.
TEST_F(MainFormTest, AFileThatIsNoDatabasePutInPlaceIsTriedOnceAndToldOnce)
{
  answers.Set("stay.test", TCertStatus::csOK);
  AddHosts({"stay.test"});
  MakeForm();
  const std::string file = DB().FileName;
  TFileKeptAside aside(file, TFileKeptAside::TKeep::SecondName, true);
  ASSERT_TRUE(aside.Held);
  const std::string& kept = aside.Kept;
  std::vector<TBoxSpec>& boxes = aside.Boxes;
  {
    std::string bytes(64 * 1024, '\0');
    std::mt19937 random(76);
    for (char& b : bytes)
      b = static_cast<char>(random());
    std::ofstream(file + ".random-by-test", std::ios::binary) << bytes;
    ASSERT_EQ(rename((file + ".random-by-test").c_str(), file.c_str()), 0);
  }
  const uint64_t refused = DB().RefusedCount.load(), replaced = DB().ReplacedCount.load();
  const std::string saved = Language().CurrentLanguage();
  Language().SelectLanguage("German");
  const std::string told = Format(Language().Translate("The file %s is not a database of this program."), {file}) +
                           " " + Language().Translate(ReplacementRefusedText);
  const int probes = answers.probes;
  const std::string notSaving = "<span>" + Language().Translate("Results are not being saved") + "</span>";
  form->tmRefreshTimer();
  QCoreApplication::processEvents();  // a queued message
  EXPECT_TRUE(boxes.empty()) << "refused before it held still";
  EXPECT_NE(form->LastStatusHtml().find(notSaving), std::string::npos) << form->LastStatusHtml();
  // Tried once the look for a writer has answered, and refused once it has held still.
  EXPECT_TRUE(guitest::WaitUntil([&] {
    form->tmRefreshTimer();
    QCoreApplication::processEvents();
    return DB().RefusedCount.load() != refused;
  }, guitest::FileTakenUp));
  for (int i = 0; i < 3; ++i) {
    form->tmRefreshTimer();
    QCoreApplication::processEvents();
  }
  Language().SelectLanguage(saved);
  QTest::qWait(300);  // a pass a restarted worker would have begun has begun by now
  EXPECT_EQ(answers.probes, probes) << "the worker was stopped and started again";
  FullPass();  // the worker runs on, taking the database many times
  form->tmRefreshTimer();
  QCoreApplication::processEvents();
  EXPECT_EQ(DB().RefusedCount.load(), refused + 1) << "tried more than once";
  EXPECT_EQ(DB().ReplacedCount.load(), replaced);
  ASSERT_EQ(boxes.size(), 1u) << boxes.back().Title << ": " << boxes.back().Html;
  EXPECT_EQ(boxes[0].Kind, bkError);
  EXPECT_NE(boxes[0].Html.find(HtmlEscape(told)), std::string::npos) << boxes[0].Html;
  EXPECT_EQ(guitest::HostsText(HostManager()), std::vector<std::string>{"stay.test:443="});
  EXPECT_EQ(guitest::StoredHostsText(DB(), Settings()), std::vector<std::string>{"stay.test:443="});
  EXPECT_TRUE(errors.empty()) << errors[0];
  // Passes go on and are shown, and the line keeps saying that nothing is saved; once the
  // database is back in its place, it says so no more.
  const std::string english = "<span>Results are not being saved</span>";
  EXPECT_NE(form->LastStatusHtml().find(english), std::string::npos) << form->LastStatusHtml();
  FullPass();
  form->tmRefreshTimer();
  EXPECT_NE(form->LastStatusHtml().find(english), std::string::npos) << form->LastStatusHtml();
  ASSERT_EQ(rename(kept.c_str(), file.c_str()), 0);
  // Once the look for a process copying it in has answered.
  EXPECT_TRUE(TickUntil([&] {
    QCoreApplication::processEvents();
    return form->LastStatusHtml().find(english) == std::string::npos;
  })) << form->LastStatusHtml();
  EXPECT_EQ(boxes.size(), 1u);
}

// Another database copied over the file (in place, as cp does) while the window's ticks run: the
// file written part of the way is no reason for a box. The status line says that results are not being
// saved while the copy is awaited, and once the finished file has held still the window reads
// it as it reads another copy's import, with no box at all.
TEST_F(MainFormTest, AFileBeingCopiedInIsReadOnceWholeWithoutABox)
{
  answers.Set("copied.test", TCertStatus::csOK);
  AddHosts({"stay.test"});
  MakeForm();
  const std::string file = DB().FileName;
  TFileKeptAside aside(file, TFileKeptAside::TKeep::Copy, true);
  ASSERT_TRUE(aside.Held);
  const uint64_t refused = DB().RefusedCount.load();
  std::vector<TBoxSpec>& boxes = aside.Boxes;
  const std::string copy = DatabaseOfOneHost(dir / "other.db", "copied.test", 3000);
  ASSERT_GT(copy.size(), 16 * 4096u);
  // Written a quarter at a time, a tick after each of the first three quarters, however long the
  // ticks take.
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  const std::string notSaving = "<span>Results are not being saved</span>";
  const size_t quarter = copy.size() / 4;
  for (int part = 0; part < 3; ++part) {
    out.write(copy.data() + part * quarter, static_cast<std::streamsize>(quarter));
    out.flush();
    form->tmRefreshTimer();
    QCoreApplication::processEvents();
    EXPECT_TRUE(boxes.empty()) << boxes.front().Html;
    EXPECT_EQ(guitest::HostsText(HostManager()), std::vector<std::string>{"stay.test:443="});
    EXPECT_NE(form->LastStatusHtml().find(notSaving), std::string::npos) << form->LastStatusHtml();
  }
  out.write(copy.data() + 3 * quarter, static_cast<std::streamsize>(copy.size() - 3 * quarter));
  out.close();
  // Read once the look for a writer has answered and the file has held still.
  EXPECT_TRUE(guitest::WaitUntil([&] {
    form->tmRefreshTimer();
    QCoreApplication::processEvents();
    return guitest::HostsText(HostManager()) == std::vector<std::string>{"copied.test:443="};
  }, guitest::FileTakenUp));
  EXPECT_TRUE(boxes.empty()) << boxes.front().Html;
  EXPECT_EQ(form->LastStatusHtml().find(notSaving), std::string::npos) << form->LastStatusHtml();
  EXPECT_EQ(DB().RefusedCount.load(), refused);
  EXPECT_TRUE(errors.empty()) << errors[0];
}

// A file refused while its box is up is written over again, with a whole database of ours (the
// copy the user meant, finished): the ticks under the box read it, and the box, whose words no
// longer hold, closes.
TEST_F(MainFormTest, AFileWrittenOverWhileItsRefusalIsShownIsReadAndTheBoxCloses)
{
  AddHosts({"stay.test"});
  MakeForm();
  const std::string file = DB().FileName;
  TFileKeptAside aside(file, TFileKeptAside::TKeep::SecondName, false);
  ASSERT_TRUE(aside.Held);
  const std::string meant = DatabaseOfOneHost(dir / "meant.db", "meant.test", 0);
  std::ofstream(file + ".garbage-by-test", std::ios::binary) << std::string(32 * 1024, 'x');
  ASSERT_EQ(rename((file + ".garbage-by-test").c_str(), file.c_str()), 0);
  const uint64_t refused = DB().RefusedCount.load();
  // Tried once the look for a writer has answered, and refused once it has held still.
  ASSERT_TRUE(TickUntil([&] { return DB().RefusedCount.load() != refused; }));
  ASSERT_EQ(DB().RefusedCount.load(), refused + 1);
  // Under the box: the file is written over in place, and the ticks go on.
  bool boxShown = false, givenUp = false;
  QTimer ticks;
  QObject::connect(&ticks, &QTimer::timeout, [&] {
    if (dynamic_cast<TfmBox*>(QApplication::activeModalWidget()) && !boxShown) {
      boxShown = true;
      std::ofstream(file, std::ios::binary | std::ios::trunc) << meant;
    }
    form->tmRefreshTimer();
  });
  ticks.start(250);
  QTimer::singleShot(30000, [&] {
    if (auto* box = dynamic_cast<TfmBox*>(QApplication::activeModalWidget())) {
      givenUp = true;
      box->reject();
    }
  });
  QCoreApplication::processEvents();  // the queued box, until it closes
  for (int i = 0; i < 40 && !boxShown; ++i)
    QTest::qWait(50);
  ticks.stop();
  EXPECT_TRUE(boxShown);
  EXPECT_FALSE(givenUp) << "the box stayed up over a file that was read";
  EXPECT_EQ(guitest::HostsText(HostManager()), std::vector<std::string>{"meant.test:443="});
  EXPECT_EQ(DB().RefusedCount.load(), refused + 1);
  EXPECT_TRUE(errors.empty()) << errors[0];
}

// Another database copied over the file from a slow medium: written in place in pieces of 64 KiB
// with pauses of a second and a half between them, while the window's ticks run. The pauses are
// no reason for a box: a file seen changing is watched on for as long as it has paused before.
// Once whole and still, it is read, with no box, and nothing was refused.
TEST_F(MainFormTest, AFileCopiedInWithPausesIsReadOnceWholeWithoutABox)
{
  answers.Set("slow.test", TCertStatus::csOK);
  AddHosts({"stay.test"});
  MakeForm();
  const std::string file = DB().FileName;
  TFileKeptAside aside(file, TFileKeptAside::TKeep::Copy, true);
  ASSERT_TRUE(aside.Held);
  const uint64_t refused = DB().RefusedCount.load();
  std::vector<TBoxSpec>& boxes = aside.Boxes;
  const std::string copy = DatabaseOfOneHost(dir / "slow.db", "slow.test", 1500);
  constexpr size_t kPiece = 64 * 1024;
  ASSERT_GT(copy.size(), 3 * kPiece);
  // Ticks every quarter of a second while the pieces come, the pauses by the clock however long
  // the ticks take.
  auto ticksFor = [&](int milliseconds) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    for (auto now = std::chrono::steady_clock::now(); now < until; now = std::chrono::steady_clock::now()) {
      form->tmRefreshTimer();
      QCoreApplication::processEvents();
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
      QTest::qWait(static_cast<int>(std::clamp<int64_t>(left.count(), 0, 250)));
    }
  };
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  for (size_t at = 0; at < copy.size(); at += kPiece) {
    out.write(copy.data() + at, static_cast<std::streamsize>(std::min(kPiece, copy.size() - at)));
    out.flush();
    ticksFor(1500);
    EXPECT_TRUE(boxes.empty()) << "at " << at << ": " << boxes.front().Html;
  }
  out.close();
  const std::vector<std::string> read{"slow.test:443="};
  EXPECT_TRUE(guitest::WaitUntil([&] {
    ticksFor(250);
    return guitest::HostsText(HostManager()) == read;
  }, guitest::FileTakenUp));
  EXPECT_TRUE(boxes.empty()) << boxes.front().Html;
  EXPECT_EQ(DB().RefusedCount.load(), refused);
  EXPECT_TRUE(errors.empty()) << errors[0];
}

namespace {

// Ticks the window until a look has answered that no other process writes the file now at the
// database's path (the window's questions start the looks; the limit only guards against an
// answer that never comes), then once more, so that a question has met that answer. A file
// refused meanwhile is looked at no more: the case fails on it.
void TickUntilNobodyWritesIt(const std::function<void()>& tick)
{
  EXPECT_TRUE(guitest::WaitUntil([&] {
    tick();
    return DB().WriterOfFile() == std::optional<bool>(false) || DB().FileRefused();
  }, guitest::FileTakenUp)) << "no look answered";
  EXPECT_FALSE(DB().FileRefused()) << "refused";
  tick();
}

// Once a copy has ended, with the settle clock held: the window's ticks until a look has answered
// that nobody writes the file, then the clock moved one step short of the settle time (the file
// is not yet taken up) and then to it; answers whether the next tick took the file up. How slowly
// the machine runs moves nothing here: the file holds still exactly as long as the clock is moved.
bool TakenUpOnceStillForTheSettleTime(const std::function<void()>& tick, uint64_t replaced)
{
  TickUntilNobodyWritesIt(tick);
  DB().MoveHeldClock(TSQLiteDB::SettleTime - std::chrono::milliseconds(1));
  tick();
  tick();
  EXPECT_EQ(DB().ReplacedCount.load(), replaced) << "taken up before it held still for the settle time";
  DB().MoveHeldClock(std::chrono::milliseconds(1));
  tick();
  return DB().ReplacedCount.load() != replaced;
}

}  // namespace

// Another process copies a database of ours over the file (as cp does, in place) and stalls
// half-way for ten seconds, as a copy from a network share or a slow stick does, holding the file
// open for writing all along. The file is still arriving however long it stands: nothing tries,
// refuses or writes into it meanwhile, while the ticks and a pass go on, and the status line says
// that results are not being saved. Once the copy is whole, the file is taken up when it has held
// still for the settle time (not for twice the stall), with no box, although the process then
// keeps it open for reading and writing, as a database engine (another copy of the program, the
// sqlite3 shell) keeps the file it uses.
TEST_F(MainFormTest, ACopyStallingHalfWayInAnotherProcessIsReadSoonAfterItsEnd)
{
  answers.Set("stalled.test", TCertStatus::csOK);
  AddHosts({"stay.test"});
  MakeForm();
  const std::string file = DB().FileName;
  TFileKeptAside aside(file, TFileKeptAside::TKeep::Copy, true);
  ASSERT_TRUE(aside.Held);
  std::vector<TBoxSpec>& boxes = aside.Boxes;
  const uint64_t refused = DB().RefusedCount.load(), replaced = DB().ReplacedCount.load();
  // The wait for the file to hold still reads a clock that moves only when the case moves it: a
  // quarter of a second each tick during the stall, so that the stall is as long to the program
  // as it is, and then exactly the settle time.
  DB().HoldSettleClock();
  const auto letGo = qScopeGuard([] { DB().LetGoOfSettleClock(); });
  const std::string copy = DatabaseOfOneHost(dir / "stalled.db", "stalled.test", 3000);
  const size_t half = copy.size() / 2;
  int go[2], halfWritten[2], whole[2];
  ASSERT_EQ(pipe(go), 0);
  ASSERT_EQ(pipe(halfWritten), 0);
  ASSERT_EQ(pipe(whole), 0);
  const pid_t writer = fork();
  ASSERT_GE(writer, 0);
  if (writer == 0) {
    auto writeAll = [](int fd, const char* data, size_t size) {
      while (size > 0) {
        const ssize_t n = write(fd, data, size);
        if (n <= 0)
          _exit(1);
        data += n;
        size -= static_cast<size_t>(n);
      }
    };
    char started = 0;
    if (read(go[0], &started, 1) != 1)
      _exit(1);
    const int out = open(file.c_str(), O_WRONLY | O_TRUNC);
    if (out < 0)
      _exit(1);
    writeAll(out, copy.data(), half);
    writeAll(halfWritten[1], "h", 1);
    const timespec stall{10, 0};
    nanosleep(&stall, nullptr);
    writeAll(out, copy.data() + half, copy.size() - half);
    close(out);
    // Kept open for reading and writing until the case ends.
    if (open(file.c_str(), O_RDWR) < 0)
      _exit(1);
    writeAll(whole[1], "w", 1);
    for (;;)
      pause();
  }
  const auto stopWriter = qScopeGuard([writer] {
    kill(writer, SIGKILL);
    waitpid(writer, nullptr, 0);
  });
  // The looks see the writer as the machine's process folder shows it, and no other process,
  // from before it opens the file.
  const guitest::TProcessShown shown(writer);
  close(go[0]);
  ASSERT_EQ(write(go[1], "g", 1), 1);
  close(go[1]);
  close(halfWritten[1]);
  close(whole[1]);
  char note = 0;
  ASSERT_EQ(read(halfWritten[0], &note, 1), 1);
  auto tick = [&] {
    form->tmRefreshTimer();
    QCoreApplication::processEvents();
  };
  const std::string notSaving = "<span>Results are not being saved</span>";
  const std::vector<std::string> before{"stay.test:443="};
  bool passed = false;
  for (;;) {
    pollfd done{whole[0], POLLIN, 0};
    if (poll(&done, 1, 0) == 1)
      break;
    tick();
    EXPECT_TRUE(boxes.empty()) << boxes.front().Html;
    if (!boxes.empty())
      break;
    EXPECT_EQ(guitest::HostsText(HostManager()), before);
    EXPECT_NE(form->LastStatusHtml().find(notSaving), std::string::npos) << form->LastStatusHtml();
    if (!passed) {
      FullPass();  // results to save, and the worker's locks look at the file
      passed = true;
    }
    // Read while the copy is still under way (its end is looked for after the read): once it has
    // ended, the program may take the file up and store the pass's results in it.
    const std::string now = ReadFile(file);
    pollfd ended{whole[0], POLLIN, 0};
    if (poll(&ended, 1, 0) != 1)
      EXPECT_TRUE(now.size() >= half && copy.compare(0, now.size(), now) == 0) << "written into";
    QTest::qWait(250);
    DB().MoveHeldClock(std::chrono::milliseconds(250));
  }
  ASSERT_EQ(read(whole[0], &note, 1), 1);
  EXPECT_EQ(DB().RefusedCount.load(), refused);
  // Taken up once it has held still for the settle time, not for twice the stall.
  EXPECT_TRUE(TakenUpOnceStillForTheSettleTime(tick, replaced)) << "not taken up when it had held still";
  const std::vector<std::string> read{"stalled.test:443="};
  EXPECT_TRUE(guitest::WaitUntil([&] {
    tick();
    return guitest::HostsText(HostManager()) == read;
  }, guitest::FileTakenUp));
  EXPECT_TRUE(boxes.empty()) << boxes.front().Html;
  EXPECT_EQ(DB().RefusedCount.load(), refused);
  EXPECT_EQ(form->LastStatusHtml().find(notSaving), std::string::npos) << form->LastStatusHtml();
  EXPECT_TRUE(errors.empty()) << errors[0];
  close(halfWritten[0]);
  close(whole[0]);
}

// A file that is no database of ours is put in place and refused. Half a minute later the user
// copies the right database over it, from a share whose writer this machine cannot see, and the
// window looks at the copy half-way. How long the refused file stood is no pause of the copy: the
// copy is taken up once it has held still for the settle time, and nothing more is refused.
TEST_F(MainFormTest, RefusedFileWrittenOverHalfAMinuteLaterIsReadSoonAfterTheCopyEnds)
{
  AddHosts({"stay.test"});
  MakeForm();
  const std::string file = DB().FileName;
  TFileKeptAside aside(file, TFileKeptAside::TKeep::SecondName, true);
  ASSERT_TRUE(aside.Held);
  std::vector<TBoxSpec>& boxes = aside.Boxes;
  auto tick = [&] {
    form->tmRefreshTimer();
    QCoreApplication::processEvents();
  };
  std::ofstream(file + ".garbage-by-test", std::ios::binary) << std::string(32 * 1024, 'x');
  ASSERT_EQ(rename((file + ".garbage-by-test").c_str(), file.c_str()), 0);
  const uint64_t refused = DB().RefusedCount.load(), replaced = DB().ReplacedCount.load();
  ASSERT_TRUE(guitest::WaitUntil([&] {
    tick();
    return DB().RefusedCount.load() != refused;
  }, guitest::FileTakenUp));
  tick();  // the box
  ASSERT_EQ(DB().RefusedCount.load(), refused + 1);
  // The refused file stands half a minute, the ticks going on: to the program, whose wait for a
  // file to hold still reads a clock the case holds and moves.
  DB().HoldSettleClock();
  const auto letGo = qScopeGuard([] { DB().LetGoOfSettleClock(); });
  for (int i = 0; i < 120; ++i) {
    tick();
    DB().MoveHeldClock(std::chrono::milliseconds(250));
  }
  ASSERT_EQ(boxes.size(), 1u);
  const std::string meant = DatabaseOfOneHost(dir / "meant.db", "meant.test", 3000);
  const size_t quarter = meant.size() / 4;
  {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(meant.data(), static_cast<std::streamsize>(quarter));
    out.flush();
    TickUntilNobodyWritesIt(tick);  // the copy, a quarter written, is tried and awaited
    EXPECT_EQ(DB().ReplacedCount.load(), replaced);
    EXPECT_TRUE(DB().FileSettling());
    out.write(meant.data() + quarter, static_cast<std::streamsize>(meant.size() - quarter));
  }
  // Taken up once it has held still for the settle time, not for twice the half minute.
  EXPECT_TRUE(TakenUpOnceStillForTheSettleTime(tick, replaced)) << "not taken up when it had held still";
  const std::vector<std::string> read{"meant.test:443="};
  EXPECT_TRUE(guitest::WaitUntil([&] {
    tick();
    return guitest::HostsText(HostManager()) == read;
  }, guitest::FileTakenUp));
  EXPECT_EQ(DB().RefusedCount.load(), refused + 1);
  EXPECT_EQ(boxes.size(), 1u) << boxes.back().Html;
  EXPECT_TRUE(errors.empty()) << errors[0];
}

// A database copied over the file from a share whose writer this machine cannot see, in quarters
// with pauses of 1.5 s between the first three, and one of 2.5 s before the last: longer than
// the settle time, but less than twice the pauses the copy made before. The file is watched on
// through it, and read once whole and still, with no box and nothing refused. The wait for the
// file to hold still reads a clock the case holds and moves: each pause is as long as meant,
// however slowly the window's ticks and the looks come on a busy machine.
TEST_F(MainFormTest, ACopyPausingLongerThanBeforeIsWatchedOnThroughThePause)
{
  answers.Set("paused.test", TCertStatus::csOK);
  AddHosts({"stay.test"});
  MakeForm();
  const std::string file = DB().FileName;
  TFileKeptAside aside(file, TFileKeptAside::TKeep::Copy, true);
  ASSERT_TRUE(aside.Held);
  const uint64_t refused = DB().RefusedCount.load(), replaced = DB().ReplacedCount.load();
  std::vector<TBoxSpec>& boxes = aside.Boxes;
  const std::string copy = DatabaseOfOneHost(dir / "paused.db", "paused.test", 3000);
  const size_t quarter = copy.size() / 4;
  using std::chrono::milliseconds;
  const milliseconds pauses[] = {milliseconds(1500), milliseconds(1500), milliseconds(2500)};
  static_assert(TSQLiteDB::SettleTime < milliseconds(2500) && milliseconds(2500) < 2 * milliseconds(1500) &&
                milliseconds(1500) < TSQLiteDB::SettleTime);
  DB().HoldSettleClock();
  const auto letGo = qScopeGuard([] { DB().LetGoOfSettleClock(); });
  auto tick = [&] {
    form->tmRefreshTimer();
    QCoreApplication::processEvents();
  };
  const std::vector<std::string> before{"stay.test:443="};
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  for (int part = 0; part < 3; ++part) {
    SCOPED_TRACE("after quarter " + std::to_string(part + 1));
    out.write(copy.data() + part * quarter, static_cast<std::streamsize>(quarter));
    out.flush();
    // The window sees the file as it now is, and a look answers for it, before the pause.
    TickUntilNobodyWritesIt(tick);
    for (int step = 0; step < 4; ++step) {
      DB().MoveHeldClock(pauses[part] / 4);
      tick();
      EXPECT_TRUE(boxes.empty()) << boxes.front().Html;
      EXPECT_EQ(guitest::HostsText(HostManager()), before);
      EXPECT_EQ(DB().ReplacedCount.load(), replaced);
    }
  }
  out.write(copy.data() + 3 * quarter, static_cast<std::streamsize>(copy.size() - 3 * quarter));
  out.close();
  // Whole, it must hold still twice as long as the longest pause before: 5 s.
  TickUntilNobodyWritesIt(tick);
  DB().MoveHeldClock(2 * pauses[2] - milliseconds(1));
  tick();
  EXPECT_EQ(DB().ReplacedCount.load(), replaced) << "taken up before it held still twice its longest pause";
  DB().MoveHeldClock(milliseconds(1));
  const std::vector<std::string> read{"paused.test:443="};
  EXPECT_TRUE(guitest::WaitUntil([&] {
    tick();
    return guitest::HostsText(HostManager()) == read;
  }, guitest::FileTakenUp));
  EXPECT_TRUE(boxes.empty()) << boxes.front().Html;
  EXPECT_EQ(DB().RefusedCount.load(), refused);
  EXPECT_TRUE(errors.empty()) << errors[0];
}

// A named pipe chosen for Import Hosts is refused at once, in the interface language, and the
// list stays as it was.
TEST_F(MainFormTest, ANamedPipeChosenForImportHostsIsRefusedAtOnce)
{
  AddHosts({"stay.test"});
  MakeForm();
  ASSERT_TRUE(wltest::MakeFifo(dir / "hosts.txt"));
  SetFileChooser([&](TFileDialogSpec& spec) {
    spec.FileName = (dir / "hosts.txt").string();
    return true;
  });
  const std::string saved = Language().CurrentLanguage();
  Language().SelectLanguage("German");
  const std::string german = Language().Translate(NotRegularFileText);
  {
    wltest::TFifoWatchdog watchdog(dir / "hosts.txt");
    form->acImportHosts->trigger();
    EXPECT_FALSE(watchdog.HadToUnblock()) << "the import waited for the named pipe";
  }
  Language().SelectLanguage(saved);
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0], german);
  EXPECT_NE(german, NotRegularFileText);
  EXPECT_EQ(guitest::HostsText(HostManager()), std::vector<std::string>{"stay.test:443="});
}

// Both imports show their progress in a window-modal dialog with Cancel while the window goes on
// answering; Cancel leaves the hosts, their statuses, the database and the data folder as they
// were.
TEST_F(MainFormTest, ImportsShowProgressAndCancelKeepsEverything)
{
  answers.Set("stay.test", TCertStatus::csOK);
  AddHosts({"stay.test"});
  MakeForm();
  form->tmRefreshTimer();
  const std::vector<std::string> statuses = StatusesOf(HostManager());
  // A host list and a configuration, each large enough to be under way for a while.
  {
    std::ofstream out(dir / "hosts.csv", std::ios::binary);
    for (int i = 0; i < 300000; ++i)
      out << "host-" << i << ".example.net," << 443 + i % 3 << ",Service " << i << "\n";
  }
  {
    TLightwardDB source((dir / "config.db").string());
    TSQLiteLock lock(source);
    source.Exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 2000) INSERT INTO HOST "
                "(ID, ADDRESS, PORT, SORT_ORDER) SELECT i, 'host-' || i || '.example.net', 443, i FROM n");
    source.Exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 300000) INSERT INTO "
                "CHECK_HISTORY (HOST_ID, FIRST_SEEN, LAST_SEEN, STATUS, SUBJECT_CN, ISSUER, FINGERPRINT) SELECT 1 + i "
                "% 2000, '2025-01-01 00:00:00', '2025-01-02 00:00:00', 1, 'host.example.net', 'CN=Some CA', "
                "printf('%064x', i) FROM n");
  }
  auto folderEntries = [] {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(std::filesystem::path(DB().FileName).parent_path()))
      names.insert(entry.path().filename().string());
    return names;
  };
  const std::set<std::string> entries = folderEntries();
  std::vector<TBoxSpec> shown;
  CollectBoxes(shown);
  struct Case {
    QAction* action;
    const char* file;
    const char* title;
  } cases[] = {{form->acImportHosts, "hosts.csv", "Import Hosts"},
               {form->acImportConfig, "config.db", "Import Configuration"}};
  std::filesystem::create_directories("screenshots");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    SetFileChooser([&](TFileDialogSpec& spec) {
      spec.FileName = (dir / c.file).string();
      return true;
    });
    // Once the dialog shows some progress: a picture of it and of the window, a tick of the
    // window's own timer (it answers), then Cancel.
    bool sawDialog = false, modal = false, ticked = false;
    int progressed = 0;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
      auto* dialog = form->findChild<QDialog*>("dlgImportProgress");
      if (!dialog || !dialog->isVisible())
        return;
      sawDialog = true;
      modal = dialog->windowModality() == Qt::WindowModal;
      EXPECT_EQ(dialog->windowTitle().toStdString(), c.title);
      auto* bar = dialog->findChild<QProgressBar*>("pbImportProgress");
      progressed = bar ? bar->value() : 0;
      if (progressed <= 0)
        return;
      form->tmRefreshTimer();
      ticked = true;
      EXPECT_TRUE(dialog->grab().save(QString("screenshots/import-progress-%1.png").arg(c.file)));
      poll.stop();
      auto* cancel = dialog->findChild<QPushButton*>("btnImportCancel");
      ASSERT_NE(cancel, nullptr);
      EXPECT_EQ(cancel->text().toStdString(), "Cancel");
      // A Return meant for the file dialog, repeated while it is held, stops nothing: Cancel is
      // not the default button and has no focus.
      EXPECT_FALSE(cancel->isDefault());
      EXPECT_FALSE(cancel->hasFocus());
      for (int i = 0; i < 5; ++i)
        QTest::keyClick(dialog, Qt::Key_Return);
      EXPECT_TRUE(cancel->isEnabled()) << "Return asked the import to stop";
      EXPECT_TRUE(dialog->isVisible());
      cancel->click();
    });
    poll.start(10);
    c.action->trigger();
    poll.stop();
    EXPECT_TRUE(sawDialog);
    EXPECT_TRUE(modal);
    EXPECT_GT(progressed, 0);
    EXPECT_TRUE(ticked);
    EXPECT_TRUE(errors.empty()) << errors[0];
    // It says so: an import stopped unawares is not taken for one that found nothing.
    ASSERT_EQ(shown.size(), 1u) << "a cancelled import must say so";
    EXPECT_EQ(shown[0].Title, c.title);
    EXPECT_NE(shown[0].Html.find(HtmlEscape(ImportCancelledText)), std::string::npos) << shown[0].Html;
    shown.clear();
    EXPECT_EQ(guitest::HostsText(HostManager()), std::vector<std::string>{"stay.test:443="});
    EXPECT_EQ(guitest::StoredHostsText(DB(), Settings()), std::vector<std::string>{"stay.test:443="});
    EXPECT_EQ(StatusesOf(HostManager()), statuses);
    EXPECT_EQ(folderEntries(), entries);
  }
  SetBoxTestHandler({});
}

// A removal of several hosts that fails half-way: the hosts go together or not at all, so every
// one of them is still in the list, the database and the views alike, and the failure is shown.
TEST_F(MainFormTest, RemovalFailingHalfWayShowsWhatIsLeft)
{
  AddHosts({"r1.test", "r2.test", "r3.test"});
  MakeForm();
  form->RefreshViews();
  GUI::TBrambleStringTree* tree = form->TableView()->Tree();
  {
    TSQLiteLock lock(DB());
    DB().Exec("CREATE TRIGGER KEEP_R2 BEFORE DELETE ON HOST WHEN OLD.ADDRESS = 'r2.test' "
              "BEGIN SELECT RAISE(ABORT, 'r2 stays'); END");
  }
  form->SetView(0);
  tree->SelectAll(false);
  ASSERT_EQ(form->GetSelectedHostIds().size(), 3u);
  SetBoxTestHandler([](const TBoxSpec&) {
    TBoxResult r;
    r.Button = 0;  // Yes
    return r;
  });
  form->acHostRemove->trigger();
  SetBoxTestHandler({});
  {
    TSQLiteLock lock(DB());
    DB().Exec("DROP TRIGGER KEEP_R2");
  }
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_NE(errors[0].find("r2 stays"), std::string::npos) << errors[0];
  const std::vector<std::string> left = {"r1.test:443=", "r2.test:443=", "r3.test:443="};
  EXPECT_EQ(guitest::HostsText(HostManager()), left);
  EXPECT_EQ(guitest::StoredHostsText(DB(), Settings()), left);
  EXPECT_EQ(tree->VisibleCount(), 3u);
}

// A removal of a few hosts whose history runs long: the window answers while their rows go (the
// event loop runs), and every row of theirs goes.
TEST_F(MainFormTest, RemovingFewHostsWithALongHistoryLeavesTheWindowAnswering)
{
  AddHosts({"h1.test", "h2.test", "h3.test", "stays.test"});
  MakeForm();
  form->RefreshViews();
  auto historyOfTheFirstThree = [] {
    TSQLiteLock lock(DB());
    DB().Prepare("SELECT COUNT(*) FROM CHECK_HISTORY WHERE HOST_ID IN (SELECT ID FROM HOST WHERE ADDRESS <> "
                 "'stays.test')");
    DB().Step();
    const int64_t count = DB().ColumnInt64(0);
    DB().Finalize();
    return count;
  };
  {
    TSQLiteLock lock(DB());
    DB().Exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 60000) INSERT INTO "
              "CHECK_HISTORY (HOST_ID, FIRST_SEEN, LAST_SEEN, STATUS, SUBJECT_CN, SERIAL_NUMBER) SELECT (SELECT ID "
              "FROM HOST WHERE ADDRESS = 'h' || (1 + i % 3) || '.test'), datetime('now', 'localtime'), "
              "datetime('now', 'localtime'), 0, 'h.test', printf('%032x', i) FROM n");
  }
  ASSERT_GE(historyOfTheFirstThree(), 60000);
  GUI::TBrambleStringTree* tree = form->TableView()->Tree();
  form->SetView(0);
  for (PBrambleNode n = tree->GetFirst(); n != nullptr; n = tree->GetNext(n))
    tree->SetSelected(n, form->TableView()->RowSnapshot(n)->Address != "stays.test");
  ASSERT_EQ(form->GetSelectedHostIds().size(), 3u);
  SetBoxTestHandler([](const TBoxSpec&) { return TBoxResult{0}; });  // Yes
  int answered = 0;
  QTimer answer;
  QObject::connect(&answer, &QTimer::timeout, [&] { ++answered; });
  answer.start(5);
  form->acHostRemove->trigger();
  answer.stop();
  SetBoxTestHandler({});
  EXPECT_GT(answered, 0) << "the window did not answer while the hosts went";
  EXPECT_EQ(guitest::HostsText(HostManager()), std::vector<std::string>{"stays.test:443="});
  EXPECT_EQ(historyOfTheFirstThree(), 0);
  EXPECT_EQ(tree->VisibleCount(), 1u);
  EXPECT_TRUE(errors.empty());
}

// A configuration file whose settings could not be read once it replaced the database: its
// schema is checked first, so it is refused, the database is not replaced and the list shown is
// still the one stored.
TEST_F(MainFormTest, ImportedConfigurationWhoseSettingsCannotBeReadIsRefusedAndTheListKept)
{
  AddHosts({"old-one.test", "old-two.test"});
  MakeForm();
  const std::filesystem::path file = dir / "odd.db";
  {
    TSQLiteDB other(file.string());
    other.Exec("CREATE TABLE SETTING (NAME TEXT PRIMARY KEY)");  // no VALUE column
    other.Exec("CREATE TABLE HOST (ID INTEGER PRIMARY KEY, ADDRESS TEXT NOT NULL, DISPLAY_NAME TEXT, PORT INTEGER "
               "DEFAULT 443, ENABLED INTEGER DEFAULT 1, SORT_ORDER INTEGER DEFAULT 0, CREATED_AT TEXT)");
    other.Exec("INSERT INTO HOST (ID, ADDRESS, SORT_ORDER) VALUES (7, 'restored.test', 0)");
  }
  ChooseFile(file);
  // The next tests need settings that can be stored, whatever happens here.
  struct TRepair {
    ~TRepair()
    {
      TSQLiteLock lock(DB());
      DB().Exec("DROP TABLE IF EXISTS SETTING");
      DB().Exec("CREATE TABLE SETTING (NAME TEXT PRIMARY KEY, VALUE TEXT)");
    }
  } repair;
  form->acImportConfig->trigger();
  ASSERT_EQ(errors.size(), 1u);
  // The cause in one sentence that names the file, not the schema's English detail.
  EXPECT_EQ(errors[0], "The file " + file.string() + " is not a database of this program.");
  const std::vector<std::string> kept{"old-one.test:443=", "old-two.test:443="};
  EXPECT_EQ(guitest::HostsText(HostManager()), kept);
  EXPECT_EQ(form->TableView()->Tree()->VisibleCount(), 2u);
  HostManager().LoadHosts();
  EXPECT_EQ(guitest::HostsText(HostManager()), kept);
}

TEST_F(MainFormTest, ThrowingCommandLeavesTheProgramRunning)
{
  MakeForm();
  SetFileChooser([](TFileDialogSpec&) -> bool { throw std::runtime_error("the disk went away"); });
  QTest::keyClick(form.get(), Qt::Key_S, Qt::ControlModifier);
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0], "the disk went away");
  // Later commands still run.
  QTest::keyClick(form.get(), Qt::Key_2, Qt::ControlModifier);
  EXPECT_EQ(form->nbViews->currentIndex(), 1);
  form->tmRefreshTimer();
  EXPECT_TRUE(form->isVisible());
}

TEST_F(MainFormTest, CloseToTrayAndExit)
{
  MakeForm();
  // Without MINIMISE_TO_TRAY closing ends the program (the loop is told to quit).
  Settings().SetBool("MINIMISE_TO_TRAY", true);
  form->close();
  EXPECT_FALSE(form->isHidden() && QSystemTrayIcon::isSystemTrayAvailable() == false);
  if (!QSystemTrayIcon::isSystemTrayAvailable())
    EXPECT_TRUE(form->isMinimized()) << "no tray area: minimised, not hidden";
  else
    EXPECT_TRUE(form->isHidden());
  form->pmiTrayShowClick();
  EXPECT_TRUE(form->isVisible());
  EXPECT_FALSE(form->isMinimized());

  // Exit with a modal dialog open cancels the dialog first, then closes the form.
  bool rejected = false;
  QTimer::singleShot(0, [&] {
    QDialog* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
    ASSERT_NE(dialog, nullptr);
    QObject::connect(dialog, &QDialog::rejected, [&] { rejected = true; });
    form->acExit->trigger();
  });
  QDialog modal(form.get());
  modal.exec();
  EXPECT_TRUE(rejected);
  EXPECT_TRUE(form->Exiting());
  QCoreApplication::processEvents();
  EXPECT_FALSE(form->isVisible());  // closed despite MINIMISE_TO_TRAY
}

TEST_F(MainFormTest, TranslatedAtShowLanguageMenuStaysEnglish)
{
  MakeForm();
  std::vector<std::string> names;
  Language().GetLanguageNames(names);
  ASSERT_NE(std::find(names.begin(), names.end(), "German"), names.end());
  const std::string germanAdd = [] {
    Language().SelectLanguage("German");
    const std::string t = Language().Translate("Add Host");
    Language().SelectLanguage("English");
    return t;
  }();
  ASSERT_NE(germanAdd, "Add Host");

  Language().SelectLanguage("German");
  form->hide();
  form->show();
  QCoreApplication::processEvents();
  EXPECT_EQ(form->acAddHost->text().toStdString(), germanAdd);
  EXPECT_EQ(form->miFile->title().toStdString(), Language().Translate("File"));
  EXPECT_EQ(form->FTableFilter->placeholderText().toStdString(), Language().Translate("Filter..."));
  EXPECT_EQ(form->miLanguage->title(), "Language");
  QStringList items;
  for (QAction* a : form->miLanguage->actions())
    items << a->text();
  EXPECT_TRUE(items.contains("German"));
  EXPECT_TRUE(items.contains("English"));
  EXPECT_NE(form->LastStatusHtml().find(Language().Translate("Idle")), std::string::npos);

  Language().SelectLanguage("English");
  form->hide();
  form->show();
  QCoreApplication::processEvents();
  EXPECT_EQ(form->acAddHost->text(), "Add Host");
  EXPECT_EQ(form->miFile->title(), "File");
  EXPECT_EQ(form->FTableFilter->placeholderText(), "Filter...");
}

}  // namespace

namespace {

TEST_F(MainFormTest, RemoveAsksAndDetailFollowsTheSelection)
{
  answers.Set("first.test", TCertStatus::csOK);
  answers.Set("second.test", TCertStatus::csExpiring);
  AddHosts({"first.test", "second.test"});
  MakeForm();
  ASSERT_NO_FATAL_FAILURE(ClickTheSecondOfTwoTiles());
  EXPECT_EQ(form->GetSelectedSnapshot()->Address, "second.test");
  auto detailText = [&] {
    auto* view = form->pnDetail->findChild<TQuillonHtmlView*>();
    return view != nullptr ? view->Lines().Text() : std::string();
  };
  EXPECT_NE(detailText().find("second.test"), std::string::npos);

  std::vector<TBoxSpec> asked;
  int32_t answer = 1;  // No
  SetBoxTestHandler([&](const TBoxSpec& spec) {
    asked.push_back(spec);
    TBoxResult r;
    r.Button = answer;
    return r;
  });
  form->acHostRemove->trigger();
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0].Title, "Remove Host");
  // The singular form of the current language.
  EXPECT_NE(asked[0].Html.find(HtmlEscape(Language().FormatPlural("Remove %d selected host?", "Remove %d selected hosts?", 1))),
            std::string::npos)
      << asked[0].Html;
  EXPECT_EQ(form->TilesView()->TileCount(), 2);  // No keeps it

  answer = 0;  // Yes
  form->acHostRemove->trigger();
  EXPECT_EQ(guitest::HostsText(HostManager()), std::vector<std::string>{"first.test:443="});
  EXPECT_EQ(form->TilesView()->TileCount(), 1);
  EXPECT_EQ(form->GetSelectedSnapshot(), nullptr);
  EXPECT_EQ(detailText().find("second.test"), std::string::npos);
  EXPECT_NE(detailText().find("No host selected"), std::string::npos);

  // Nothing selected: nothing asked.
  asked.clear();
  form->acHostRemove->trigger();
  EXPECT_TRUE(asked.empty());
  SetBoxTestHandler({});
}

TEST_F(MainFormTest, LanguageMenuStoresAsksAndMovesTheMark)
{
  MakeForm();
  int questions = 0;
  SetBoxTestHandler([&](const TBoxSpec& spec) {
    ++questions;
    EXPECT_NE(spec.Html.find(HtmlEscape(Language().Translate("Your changes will take effect after a restart. Restart now?"))),
              std::string::npos);
    TBoxResult r;
    r.Button = 1;  // No: no restart
    return r;
  });
  auto checked = [&] {
    for (QAction* a : form->miLanguage->actions())
      if (a->isChecked())
        return a->text().toStdString();
    return std::string();
  };
  EXPECT_EQ(checked(), "English");
  form->LanguageMenuClick("English");  // the current one: nothing
  EXPECT_EQ(questions, 0);

  QAction* german = nullptr;
  for (QAction* a : form->miLanguage->actions())
    if (a->text() == "German")
      german = a;
  ASSERT_NE(german, nullptr);
  german->trigger();
  EXPECT_EQ(questions, 1);
  EXPECT_EQ(Language().CurrentLanguage(), "German");
  EXPECT_EQ(Settings().GetString("LANGUAGE", ""), "German");
  EXPECT_EQ(checked(), "German");
  EXPECT_EQ(form->miLanguage->title(), "Language");

  form->LanguageMenuClick("English");
  EXPECT_EQ(questions, 2);
  EXPECT_EQ(checked(), "English");
  EXPECT_EQ(Settings().GetString("LANGUAGE", ""), "English");
  SetBoxTestHandler({});
}

// On a database that takes no writes, a language or the automatic update check chosen from the
// menu is refused with the reason, and nothing of it is used: the language, the marks and the
// stored values stay.
TEST_F(MainFormTest, MenuChoicesTheDatabaseRefusesChangeNothing)
{
  MakeForm();
  int questions = 0;
  SetBoxTestHandler([&](const TBoxSpec&) {
    ++questions;
    return TBoxResult{1};
  });
  struct TWritable {
    ~TWritable()
    {
      TSQLiteLock lock(DB());
      DB().Exec("PRAGMA query_only = OFF");
      SetBoxTestHandler({});
    }
  } writable;
  {
    TSQLiteLock lock(DB());
    DB().Exec("PRAGMA query_only = ON");
  }
  const bool autoUpdate = form->acAutoUpdate->isChecked();
  const std::string storedAutoUpdate = Settings().GetString("AUTO_UPDATE", "");
  for (QAction* a : form->miLanguage->actions())
    if (a->text() == "German")
      a->trigger();
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_NE(errors[0].find("read-only"), std::string::npos) << errors[0];
  EXPECT_EQ(questions, 0) << "no restart is offered for what was not stored";
  EXPECT_EQ(Language().CurrentLanguage(), "English");
  EXPECT_EQ(Settings().GetString("LANGUAGE", "English"), "English");
  for (QAction* a : form->miLanguage->actions())
    EXPECT_EQ(a->isChecked(), a->text() == "English") << a->text().toStdString();

  form->acAutoUpdate->trigger();
  ASSERT_EQ(errors.size(), 2u);
  EXPECT_EQ(form->acAutoUpdate->isChecked(), autoUpdate);
  EXPECT_EQ(Settings().GetString("AUTO_UPDATE", ""), storedAutoUpdate);
}

// A language chosen without restarting reaches the table's headings at the window's next show,
// and Qt's own Save As dialog at once.
TEST_F(MainFormTest, ALanguageChangeWithoutRestartReachesHeadingsAndQtsDialogs)
{
  MakeForm();
  SetBoxTestHandler([](const TBoxSpec&) {
    TBoxResult r;
    r.Button = 1;  // No: no restart
    return r;
  });
  auto* tree = form->findChild<GUI::TBrambleStringTree*>("tvHosts");
  ASSERT_NE(tree, nullptr);
  auto headings = [tree] {
    std::vector<std::string> texts;
    for (int i = 0; i < tree->Header().Columns().Count(); ++i)
      texts.push_back(tree->Header().Columns()[i]->Text());
    return texts;
  };
  // The program's own Save As dialog (Qt's, not the tests' chooser): its title and its Save button.
  // It opens in the folder of the last dialog of the process; shown an empty one, no folder is
  // selected in its list, whose button would read Open.
  const std::filesystem::path empty = dir / "empty-folder";
  std::filesystem::create_directories(empty);
  auto saveAsDialog = [this, empty] {
    std::pair<std::string, std::string> seen;
    QTimer::singleShot(0, [&seen, empty] {
      auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
      if (dialog == nullptr)
        return;
      dialog->setDirectory(QString::fromStdString(empty.string()));
      QCoreApplication::processEvents();
      seen.first = dialog->windowTitle().toStdString();
      if (auto* box = dialog->findChild<QDialogButtonBox*>())
        for (QAbstractButton* b : box->buttons())
          if (box->buttonRole(b) == QDialogButtonBox::AcceptRole)
            seen.second = b->text().remove('&').toStdString();
      dialog->reject();
    });
    SetFileChooser({});
    form->acSaveAs->trigger();
    return seen;
  };
  const std::vector<std::string> english{"Name", "Host", "Grade", "Expires", "Status"};
  EXPECT_EQ(headings(), english);
  EXPECT_EQ(saveAsDialog(), std::make_pair(std::string("Save As"), std::string("Save")));

  form->LanguageMenuClick("German");
  form->hide();
  form->show();
  QCoreApplication::processEvents();
  EXPECT_EQ(headings(), (std::vector<std::string>{"Name", "Host", "Note", "Läuft ab", "Status"}));
  EXPECT_EQ(saveAsDialog(), std::make_pair(std::string("Speichern unter"), std::string("Speichern")));

  form->LanguageMenuClick("English");
  form->hide();
  form->show();
  QCoreApplication::processEvents();
  EXPECT_EQ(headings(), english);
  EXPECT_EQ(saveAsDialog(), std::make_pair(std::string("Save As"), std::string("Save")));
  SetBoxTestHandler({});
}

TEST_F(MainFormTest, SecondLegendOnlyComesToTheFront)
{
  MakeForm();
  form->acLegend->trigger();
  QCoreApplication::processEvents();
  auto legends = [] {
    int n = 0;
    for (QWidget* w : QApplication::topLevelWidgets())
      if (dynamic_cast<TfmLegend*>(w) != nullptr && w->isVisible())
        ++n;
    return n;
  };
  EXPECT_EQ(legends(), 1);
  form->acLegend->trigger();
  QCoreApplication::processEvents();
  EXPECT_EQ(legends(), 1);
}

TEST_F(MainFormTest, TestPopupShowsThreeSamples)
{
  MakeForm();
  QTest::keyClick(form.get(), Qt::Key_N, Qt::ControlModifier | Qt::ShiftModifier | Qt::AltModifier);
  ASSERT_EQ(popups.size(), 1u);
  ASSERT_EQ(popups[0].size(), 3u);
  EXPECT_EQ(popups[0][0].Kind, TStatusChangeKind::sckExpired);
  EXPECT_EQ(popups[0][1].Kind, TStatusChangeKind::sckExpiring);
  EXPECT_EQ(popups[0][2].Kind, TStatusChangeKind::sckRecovery);
}

}  // namespace

namespace {

TEST_F(MainFormTest, TableRemovalAsksWithThePluralAndFiltersReachTheTable)
{
  AddHosts({"t1.test", "t2.test", "t3.test"});
  MakeForm();
  form->RefreshViews();
  GUI::TBrambleStringTree* tree = form->TableView()->Tree();
  EXPECT_EQ(tree->VisibleCount(), 3u);

  // The table's filter box narrows the table.
  QTest::keyClicks(form->FTableFilter, "t2");
  EXPECT_EQ(form->TableView()->FilterText(), "t2");
  form->FTableFilter->clear();

  tree->SelectAll(false);
  EXPECT_EQ(form->GetSelectedHostIds().size(), 3u);
  std::vector<TBoxSpec> asked;
  SetBoxTestHandler([&](const TBoxSpec& spec) {
    asked.push_back(spec);
    TBoxResult r;
    r.Button = 0;
    return r;
  });
  form->acHostRemove->trigger();
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_NE(asked[0].Html.find(HtmlEscape(Language().FormatPlural("Remove %d selected host?", "Remove %d selected hosts?", 3))),
            std::string::npos)
      << asked[0].Html;
  EXPECT_TRUE(guitest::HostsText(HostManager()).empty());
  EXPECT_EQ(tree->VisibleCount(), 0u);
  SetBoxTestHandler({});
}

}  // namespace

namespace {

TEST_F(MainFormTest, RefreshIsGreyedWhileAPassRuns)
{
  AddHosts({"slow.test"});
  MakeForm();
  form->tmRefreshTimer();
  EXPECT_TRUE(form->acRefresh->isEnabled());
  // The next pass hangs in its probe until released.
  std::atomic<bool> release{false};
  std::atomic<bool> inProbe{false};
  form.reset();
  TCheckWorkerOptions options = Options();
  auto inner = options.Probe;
  options.Probe = [&, inner](TCertChecker& c, TCertCheckResult& r, const std::string& a, int32_t p, int32_t t) {
    inProbe = true;
    while (!release)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    inner(c, r, a, p, t);
  };
  form = std::make_unique<TfmMain>(options);
  form->tmRefresh->stop();
  guitest::WaitUntil([&] { return bool(inProbe); });
  ASSERT_TRUE(inProbe);
  form->tmRefreshTimer();
  EXPECT_FALSE(form->acRefresh->isEnabled());
  const int before = answers.probes;
  release = true;
  WaitForPass(before - 1);
  form->tmRefreshTimer();
  EXPECT_TRUE(form->acRefresh->isEnabled());
  form.reset();  // the worker ends before the probe's flags go out of scope
}

// Counts the paint events that reach the host table and the tiles.
class TViewPaints : public QObject {
public:
  explicit TViewPaints(TfmMain& form)
      : tableViewport_(form.TableView()->Tree()->viewport()), tilesPanel_(form.TilesView()->Panel())
  {
    qApp->installEventFilter(this);
  }
  ~TViewPaints() override { qApp->removeEventFilter(this); }
  int Count = 0;
  bool eventFilter(QObject* watched, QEvent* event) override
  {
    if (event->type() == QEvent::Paint &&
        (watched == tableViewport_ || watched == tilesPanel_))
      ++Count;
    return false;
  }

private:
  QObject* tableViewport_;
  QObject* tilesPanel_;
};

TEST_F(MainFormTest, AnIdleTickCopiesNoHostAndRepaintsNoView)
{
  AddHosts({"one.test", "two.test", "three.test"});
  MakeForm();
  form->tmRefreshTimer();
  for (int page : {0, 1}) {
    SCOPED_TRACE(page == 0 ? "table shown" : "tiles shown");
    form->SetView(page);
    form->tmRefreshTimer();
    QTest::qWait(50);
    TViewPaints paints(*form);
    const uint64_t copies = HostManager().CopiesMade();
    for (int tick = 0; tick < 3; ++tick) {
      form->tmRefreshTimer();
      QTest::qWait(20);
    }
    EXPECT_EQ(HostManager().CopiesMade(), copies);
    EXPECT_EQ(paints.Count, 0);
  }
}

// The rows shown by the table, in tree order.
std::vector<const THostSnapshot*> ShownRows(TTableViewHelper& table)
{
  std::vector<const THostSnapshot*> rows;
  GUI::TBrambleStringTree* tree = table.Tree();
  for (PBrambleNode n = tree->GetFirst(); n != nullptr; n = tree->GetNext(n))
    if (tree->IsVisible(n))
      rows.push_back(table.RowSnapshot(n));
  return rows;
}

TEST_F(MainFormTest, AChangedHostReachesBothViewsAndOnlyItIsCopied)
{
  for (const char* a : {"a.test", "b.test", "c.test", "d.test"})
    answers.Set(a, TCertStatus::csOK);
  AddHosts({"a.test", "b.test", "c.test", "d.test"});
  MakeForm();
  form->tmRefreshTimer();
  // Both views show problems only: none yet.
  form->SetGroupFilter(TStatusGroup::sgProblem);
  EXPECT_TRUE(ShownRows(*form->TableView()).empty());
  EXPECT_EQ(form->TilesView()->TileCount(), 0);

  answers.Set("c.test", TCertStatus::csExpired);
  int32_t id = 0;
  {
    THostManagerLock lock(HostManager());
    id = HostManager().FindByAddressPort("c.test", 443)->ID;
  }
  const uint64_t copies = HostManager().CopiesMade();
  const int before = answers.probes;
  HostManager().RequestHostCheck(id);
  WaitForPass(before - 3);  // one probe of the four hosts' list
  form->tmRefreshTimer();
  // The pass's start and its end may each have brought the one host once.
  EXPECT_GE(HostManager().CopiesMade() - copies, 1u);
  EXPECT_LE(HostManager().CopiesMade() - copies, 2u);

  const std::vector<const THostSnapshot*> rows = ShownRows(*form->TableView());
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0]->Address, "c.test");
  EXPECT_EQ(rows[0]->Status, TCertStatus::csExpired);
  ASSERT_EQ(popups.size(), 1u);
  ASSERT_EQ(popups[0].size(), 1u);
  EXPECT_EQ(popups[0][0].Name, "c.test");
  EXPECT_EQ(popups[0][0].Kind, TStatusChangeKind::sckExpired);

  // The tiles, hidden meanwhile, show it once they are shown.
  form->SetView(1);
  ASSERT_EQ(form->TilesView()->TileCount(), 1);
  ASSERT_NE(form->TilesView()->TileSnapshot(0), nullptr);
  EXPECT_EQ(form->TilesView()->TileSnapshot(0)->Address, "c.test");
  EXPECT_EQ(form->TilesView()->TileSnapshot(0)->Status, TCertStatus::csExpired);
}

// An import while the table is shown hands the hidden tiles no list: they let go of the one
// they hold and take the new one, once, when they are shown, with the tile selected before.
TEST_F(MainFormTest, AnImportHandsTheHiddenTilesTheListOnlyWhenTheyShow)
{
  AddHosts({"first.test", "second.test"});
  MakeForm();
  ASSERT_NO_FATAL_FAILURE(ClickTheSecondOfTwoTiles());
  ASSERT_EQ(form->GetSelectedSnapshot()->Address, "second.test");
  form->SetView(0);

  const std::filesystem::path file = dir / "more-hosts.txt";
  {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << "third.test\nfourth.test\n";
  }
  ChooseFile(file);
  SetBoxTestHandler([](const TBoxSpec&) { return TBoxResult{}; });
  const uint64_t taken = form->TilesView()->ListsTaken();
  form->acImportHosts->trigger();
  form->tmRefreshTimer();
  SetBoxTestHandler({});
  SetFileChooser({});
  ASSERT_TRUE(errors.empty()) << errors[0];
  EXPECT_EQ(form->TableView()->Tree()->RootNodeCount(), 4u);
  EXPECT_EQ(form->TilesView()->ListsTaken(), taken);

  form->SetView(1);
  EXPECT_EQ(form->TilesView()->ListsTaken(), taken + 1);
  EXPECT_EQ(form->TilesView()->TileCount(), 4);
  ASSERT_NE(form->GetSelectedSnapshot(), nullptr);
  EXPECT_EQ(form->GetSelectedSnapshot()->Address, "second.test");
  EXPECT_EQ(form->TilesView()->ListsTaken(), taken + 1);
}

// Hosts an import brings come into the window without a status. Their first results raise no
// pop-up, whether the notifications were on or off when they came; a later change does.
TEST_F(MainFormTest, ImportedHostsPopUpOnlyForALaterChange)
{
  std::ofstream(dir / "new.csv", std::ios::binary) << "new-1.test\nnew-2.test\n";
  SetFileChooser([&](TFileDialogSpec& spec) {
    spec.FileName = (dir / "new.csv").string();
    return true;
  });
  for (const bool alertsOn : {true, false}) {
    SCOPED_TRACE(alertsOn ? "notifications on" : "notifications off while the first results came");
    ClearHosts();
    Settings().SetBool("ALERT_NOTIFICATIONS", true);
    answers.Set("new-2.test", TCertStatus::csOK);
    AddHosts({"seen.test"});
    MakeForm();
    form->tmRefreshTimer();
    // No probe until the window holds the new hosts, so that it holds them without a status.
    HostManager().StopWorker();
    HostManager().EndPass();
    Settings().SetBool("ALERT_NOTIFICATIONS", alertsOn);
    SetBoxTestHandler([](const TBoxSpec&) { return TBoxResult{}; });
    form->acImportHosts->trigger();
    SetBoxTestHandler({});
    form->tmRefreshTimer();
    const std::vector<const THostSnapshot*> rows = ShownRows(*form->TableView());
    ASSERT_EQ(rows.size(), 3u);
    for (const THostSnapshot* row : rows)
      if (row->Address != "seen.test")
        EXPECT_EQ(row->LastStatus, TCertStatus::csPending) << row->Address;

    HostManager().StartWorker(Options());
    FullPass();
    form->tmRefreshTimer();
    Settings().SetBool("ALERT_NOTIFICATIONS", true);
    form->tmRefreshTimer();
    EXPECT_TRUE(popups.empty());

    answers.Set("new-2.test", TCertStatus::csExpired);
    FullPass();
    form->tmRefreshTimer();
    ASSERT_EQ(popups.size(), 1u);
    ASSERT_EQ(popups[0].size(), 1u);
    EXPECT_EQ(popups[0][0].Name, "new-2.test");
    EXPECT_EQ(popups[0][0].Kind, TStatusChangeKind::sckExpired);
    popups.clear();
    form.reset();
  }
  EXPECT_TRUE(errors.empty());
}

// The hosts of one import are asked for together: the worker checks them all in one pass, not
// in as many passes as it happens to wake up while they are being asked for one by one.
TEST_F(MainFormTest, OneImportIsCheckedInOnePass)
{
  MakeForm();
  constexpr int Hosts = 3000;
  {
    std::ofstream out(dir / "many.csv", std::ios::binary);
    for (int i = 0; i < Hosts; ++i)
      out << "many-" << i << ".test\n";
  }
  SetFileChooser([&](TFileDialogSpec& spec) {
    spec.FileName = (dir / "many.csv").string();
    return true;
  });
  SetBoxTestHandler([](const TBoxSpec&) { return TBoxResult{}; });
  const size_t passesBefore = answers.PassTotals().size();
  form->acImportHosts->trigger();
  SetBoxTestHandler({});
  // Until every new host is in a pass that has begun.
  std::vector<int32_t> totals;
  for (int i = 0; i < 3000; ++i) {
    totals = answers.PassTotals();
    totals.erase(totals.begin(), totals.begin() + static_cast<ptrdiff_t>(passesBefore));
    if (std::accumulate(totals.begin(), totals.end(), 0) >= Hosts)
      break;
    QTest::qWait(20);
  }
  EXPECT_EQ(totals, std::vector<int32_t>{Hosts});
  EXPECT_TRUE(errors.empty());
  // The hosts go in one transaction, not one by one.
  form.reset();
  std::vector<int32_t> ids;
  {
    THostManagerLock lock(HostManager());
    for (int32_t i = 0; i < HostManager().GetHostCount(); ++i)
      ids.push_back(HostManager().GetHost(i)->ID);
  }
  HostManager().RemoveHosts(ids);
}

// A pass begun over a long list changes every host at once: the tick hands their copies to a
// thread of its own and returns; the window takes them from the message loop, whole. An import
// chosen while they are being copied takes them first, and a window closed meanwhile waits.
TEST_F(MainFormTest, APassOverALongListIsCopiedAwayFromTheTickAndTakenWhole)
{
  MakeForm();
  HostManager().StopWorker();
  HostManager().EndPass();
  constexpr int Hosts = 6000;
  {
    THostManagerLock lock(HostManager());
    for (int i = 0; i < Hosts; ++i)
      HostManager().AddHost("long-" + std::to_string(i) + ".test", 443, "");
  }
  form->tmRefreshTimer();
  ASSERT_EQ(ShownRows(*form->TableView()).size(), size_t(Hosts));
  auto changeCount = [] {
    uint64_t count = 0, listChangedAt = 0;
    HostManager().GetChangeCounts(count, listChangedAt);
    return count;
  };
  auto allChecking = [&](size_t expected) {
    const std::vector<const THostSnapshot*> rows = ShownRows(*form->TableView());
    return rows.size() == expected && std::all_of(rows.begin(), rows.end(), [](const THostSnapshot* s) {
             return s != nullptr && s->Status == TCertStatus::csChecking;
           });
  };

  HostManager().BeginPass(nullptr);
  const uint64_t before = form->HostsVersion();
  form->tmRefreshTimer();
  EXPECT_EQ(form->HostsVersion(), before) << "the tick copied the changed hosts itself";
  guitest::WaitUntil([&] { return form->HostsVersion() == changeCount(); });
  ASSERT_EQ(form->HostsVersion(), changeCount());
  EXPECT_TRUE(allChecking(Hosts));
  form->SetView(1);
  ASSERT_EQ(form->TilesView()->TileCount(), Hosts);
  for (int i = 0; i < Hosts; ++i)
    ASSERT_EQ(form->TilesView()->TileSnapshot(i)->Status, TCertStatus::csChecking) << i;
  form->SetView(0);

  // An import chosen while a copy is under way.
  HostManager().EndPass();
  HostManager().BeginPass(nullptr);
  form->tmRefreshTimer();
  std::ofstream(dir / "more.csv", std::ios::binary) << "more-1.test\nmore-2.test\n";
  SetFileChooser([&](TFileDialogSpec& spec) {
    spec.FileName = (dir / "more.csv").string();
    return true;
  });
  SetBoxTestHandler([](const TBoxSpec&) { return TBoxResult{}; });
  form->acImportHosts->trigger();
  SetBoxTestHandler({});
  guitest::WaitUntil([&] {
    form->tmRefreshTimer();
    return form->HostsVersion() == changeCount();
  });
  const std::vector<const THostSnapshot*> rows = ShownRows(*form->TableView());
  ASSERT_EQ(rows.size(), size_t(Hosts + 2));
  EXPECT_EQ(std::count_if(rows.begin(), rows.end(),
                          [](const THostSnapshot* s) { return s->Status == TCertStatus::csChecking; }),
            Hosts);
  EXPECT_TRUE(errors.empty());

  // Closed while a copy is under way.
  HostManager().EndPass();
  HostManager().BeginPass(nullptr);
  form->tmRefreshTimer();
  form.reset();
  QCoreApplication::processEvents();
  HostManager().EndPass();
}

// The detail panel on its History tab reads the selected host's history; while an import of
// the window holds the database, the ticks leave the panel as it is rather than wait for it.
TEST_F(MainFormTest, TicksDuringAnImportDoNotReadTheSelectedHostsHistory)
{
  answers.Set("stay.test", TCertStatus::csOK);
  AddHosts({"stay.test"});
  MakeForm();
  form->RefreshViews();
  GUI::TBrambleStringTree* tree = form->TableView()->Tree();
  tree->SetSelected(tree->GetFirst(), true);
  form->DetailPanel()->ActiveTab = 1;
  int reads = 0, readsInImportTicks = 0, ticksDuringImport = 0;
  bool importing = false, inTick = false;
  form->DetailPanel()->GetHistoryPart = [&](int32_t id, THistoryCursor& cursor, size_t limit) {
    ++reads;
    if (inTick)
      ++readsInImportTicks;
    return HostManager().GetHistory(id, cursor, limit);
  };
  // The panel looks at the history's marker at every tick and reads the rows when it changed.
  int looks = 0, looksInImportTicks = 0;
  form->DetailPanel()->GetHistoryMarker = [&](int32_t id) {
    ++looks;
    if (inTick)
      ++looksInImportTicks;
    return HostManager().GetHistoryMarker(id);
  };
  form->tmRefreshTimer();
  ASSERT_GT(reads, 0) << "the panel shows no history";

  {
    std::ofstream out(dir / "many.csv", std::ios::binary);
    for (int i = 0; i < 10000; ++i)
      out << "many-" << i << ".example.net\n";
  }
  SetFileChooser([&](TFileDialogSpec& spec) {
    spec.FileName = (dir / "many.csv").string();
    return true;
  });
  SetBoxTestHandler([](const TBoxSpec&) { return TBoxResult{}; });
  QTimer ticks;
  QObject::connect(&ticks, &QTimer::timeout, [&] {
    if (!importing)
      return;
    ++ticksDuringImport;
    inTick = true;
    form->tmRefreshTimer();
    inTick = false;
  });
  ticks.start(50);
  importing = true;
  form->acImportHosts->trigger();
  importing = false;
  ticks.stop();
  SetBoxTestHandler({});
  EXPECT_GT(ticksDuringImport, 0);
  EXPECT_EQ(readsInImportTicks, 0);
  EXPECT_EQ(looksInImportTicks, 0);
  EXPECT_TRUE(errors.empty());
  // Once the import is over the panel looks at the history again.
  const int before = looks;
  form->tmRefreshTimer();
  EXPECT_GT(looks, before);
}

// Import Hosts started while the History tab of a long history still takes its rows in: the
// rows wait while the import stores (they are read from the database its thread holds), the
// window serves the import's dialog meanwhile, and the rows come in once it is over, the page then
// the one loaded whole. The panel reads its rows as the program does, a part at a time.
TEST_F(MainFormTest, ImportStartedWhileALongHistoryComesHoldsTheRowsNotTheWindow)
{
  AddHosts({"long-history.test"});
  int32_t id = 0;
  {
    THostManagerLock lock(HostManager());
    id = HostManager().FindByAddressPort("long-history.test", 443)->ID;
  }
  constexpr int rows = 3000;
  {
    TSQLiteLock lock(DB());
    DB().Exec("BEGIN");
    DB().Exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " + std::to_string(rows) +
              ") INSERT INTO CHECK_HISTORY (HOST_ID, FIRST_SEEN, LAST_SEEN, CHECK_COUNT, STATUS, GRADE, SUBJECT_CN, "
              "FINGERPRINT) SELECT " + std::to_string(id) + ", datetime('now', 'localtime', '-' || (i * 5 + 1) || "
              "' minutes'), datetime('now', 'localtime', '-' || (i * 5) || ' minutes'), 1 + i % 3, 0, 'A', CASE i % 2 "
              "WHEN 0 THEN 'www.example.com' ELSE 'lb-b.example.com' END, printf('%064x', i % 2) FROM n");
    DB().Exec("COMMIT");
  }
  MakeForm();
  GUI::TBrambleStringTree* tree = form->TableView()->Tree();
  tree->SetSelected(tree->GetFirst(), true);
  form->tmRefreshTimer();
  TDetailPanelHelper& panel = *form->DetailPanel();
  ASSERT_EQ(panel.Snapshot() != nullptr ? panel.Snapshot()->ID : 0, id);
  bool importing = false;
  int partsRead = 0, partsReadWhileImporting = 0;
  panel.GetHistoryPart = [&](int32_t host, THistoryCursor& cursor, size_t limit) {
    ++partsRead;
    partsReadWhileImporting += importing ? 1 : 0;
    return HostManager().GetHistory(host, cursor, limit);
  };
  // The History tab chosen; the tick shows it.
  panel.ActiveTab = 1;
  form->tmRefreshTimer();
  ASSERT_GT(panel.PendingHistoryRows(), 0u) << "the rows came in at once";

  {
    std::ofstream out(dir / "many.csv", std::ios::binary);
    for (int i = 0; i < 20000; ++i)
      out << "import-" << i << ".example.net\n";
  }
  ChooseFile(dir / "many.csv");
  SetBoxTestHandler([](const TBoxSpec&) { return TBoxResult{}; });
  // The window's turns while the import runs: its dialog is served.
  int turns = 0;
  QTimer meter;
  QObject::connect(&meter, &QTimer::timeout, [&] { turns += importing ? 1 : 0; });
  meter.start(10);
  // The first step may be under way when the import starts; none runs after.
  QTimer::singleShot(0, [&] { importing = true; });
  form->acImportHosts->trigger();
  importing = false;
  meter.stop();
  SetBoxTestHandler({});
  EXPECT_TRUE(errors.empty());
  {
    THostManagerLock lock(HostManager());
    EXPECT_EQ(HostManager().GetHostCount(), 20001);
  }
  EXPECT_GT(turns, 0);
  EXPECT_EQ(partsReadWhileImporting, 0) << "the History tab read its rows while the import stored its hosts";
  ASSERT_GT(panel.PendingHistoryRows(), 0u) << "the rows came in before the import";

  // Once the import is over the rows come in, and the page is the one loaded whole.
  ASSERT_TRUE(guitest::WaitUntil([&] { return panel.PendingHistoryRows() == 0; }));
  EXPECT_GT(partsRead, 1);
  ASSERT_NE(panel.History(), nullptr);
  EXPECT_GE(panel.History()->size(), size_t{rows});
  EXPECT_NE(panel.LastPage().find("id=\"hist-" + std::to_string(panel.History()->size() - 1) + "\""),
            std::string::npos);
  EXPECT_EQ(panel.LastPage(), panel.BuildPage());
}

TEST_F(MainFormTest, RefreshShowsThePassAtOnceAndItsEndWithoutATick)
{
  answers.Set("one.test", TCertStatus::csOK);
  answers.Set("two.test", TCertStatus::csOK);
  AddHosts({"one.test", "two.test"});
  // While held, each probe waits until released.
  std::atomic<bool> hold{false}, release{false}, inProbe{false};
  TCheckWorkerOptions options = Options();
  auto inner = options.Probe;
  options.Probe = [&, inner](TCertChecker& c, TCertCheckResult& r, const std::string& a, int32_t p, int32_t t) {
    if (hold) {
      inProbe = true;
      while (!release)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    inner(c, r, a, p, t);
  };
  const int start = answers.probes;
  form = std::make_unique<TfmMain>(options);
  form->OnStatusChanges = [this](const std::vector<TStatusChangeInfo>& changes) { popups.push_back(changes); };
  form->tmRefresh->stop();  // no tick from here on until the end
  form->show();
  WaitForPass(start);
  form->tmRefreshTimer();
  ASSERT_TRUE(form->acRefresh->isEnabled());

  hold = true;
  answers.Set("one.test", TCertStatus::csExpiring);
  const int before = answers.probes;
  form->acRefresh->trigger();
  // No tick runs: the news of the pass alone brings it to the window.
  // The command itself may already show the status line when the worker has begun; the rows
  // follow with the news of the pass, which comes through the event loop, not at a tick.
  auto showsChecking = [&] {
    if (!inProbe || form->acRefresh->isEnabled() ||
        form->LastStatusHtml().find("Checking 1 of 2") == std::string::npos)
      return false;
    for (const THostSnapshot* row : ShownRows(*form->TableView()))
      if (row->Status != TCertStatus::csChecking)
        return false;
    return true;
  };
  guitest::WaitUntil(showsChecking);
  EXPECT_FALSE(form->acRefresh->isEnabled());
  EXPECT_NE(form->LastStatusHtml().find("Checking 1 of 2"), std::string::npos) << form->LastStatusHtml();
  for (const THostSnapshot* row : ShownRows(*form->TableView()))
    EXPECT_EQ(row->Status, TCertStatus::csChecking) << row->Address;

  release = true;
  WaitForPass(before);
  auto showsIdle = [&] {
    return form->acRefresh->isEnabled() && form->LastStatusHtml().find(">Idle<") != std::string::npos;
  };
  guitest::WaitUntil(showsIdle);
  EXPECT_TRUE(form->acRefresh->isEnabled());
  EXPECT_NE(form->LastStatusHtml().find(">Idle<"), std::string::npos) << form->LastStatusHtml();
  const std::vector<const THostSnapshot*> rows = ShownRows(*form->TableView());
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0]->Status, TCertStatus::csExpiring);
  EXPECT_EQ(rows[1]->Status, TCertStatus::csOK);

  // The changes the pass's news showed still raise their pop-up at the tick.
  EXPECT_TRUE(popups.empty());
  form->tmRefreshTimer();
  ASSERT_EQ(popups.size(), 1u);
  ASSERT_EQ(popups[0].size(), 1u);
  EXPECT_EQ(popups[0][0].Name, "one.test");
  EXPECT_EQ(popups[0][0].Kind, TStatusChangeKind::sckExpiring);
  form.reset();  // the worker ends before the probe's flags go out of scope
}

TEST_F(MainFormTest, DoubleClickOnARowEditsThatHost)
{
  AddHosts({"one.test", "two.test"});
  MakeForm();
  form->RefreshViews();
  GUI::TBrambleStringTree* tree = form->TableView()->Tree();
  PBrambleNode second = tree->GetNext(tree->GetFirst());
  ASSERT_NE(second, nullptr);
  tree->SetSelected(second, true);
  tree->SetFocusedNode(second);
  std::string editedAddress;
  QTimer::singleShot(0, [&] {
    auto* dialog = dynamic_cast<TfmHostDialog*>(QApplication::activeModalWidget());
    if (dialog == nullptr)
      return;
    editedAddress = dialog->leAddress->text().toStdString();
    dialog->reject();
  });
  form->TableNodeDblClick();
  EXPECT_EQ(editedAddress, form->TableView()->RowSnapshot(second)->Address);
}

}  // namespace
