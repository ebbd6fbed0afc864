// The program started on data folders a new user may have: one that cannot be written, whose
// database holds rows with IDs no host can carry; one whose history holds texts of ten megabytes
// (and a configuration that brings more); one where the database cannot be opened at all, under
// a folder name longer than the start-up box is wide. The program's database is opened once per
// process: each case takes the one opened before, or runs in a process of its own.
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QLineEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QSpinBox>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "Core.HostManager.h"
#include "Core.Settings.h"
#include "Core.Storage.h"
#include "Corvane.X509.Chain.h"
#include "GUI.CommonTree.h"
#include "GUI.Commands.h"
#include "GUI.DetailPanel.h"
#include "GUI.HostDialog.h"
#include "GUI.HtmlText.h"
#include "GUI.Main.h"
#include "GUI.MessageBox.h"
#include "GUI.Settings.h"
#include "General.SQLiteVfs.h"
#include "GUI.TableView.h"
#include "GuiTestSupport.h"
#include "TestSupport.h"
#include "../core/CoreTestSupport.h"
#include "../desktop/DesktopTestSupport.h"
#include "WholeHistory.h"

namespace {

namespace fs = std::filesystem;

// Runs the program's start-up function with the check run once its window is up, then Exit.
int RunProgram(const std::function<void(TfmMain&)>& check)
{
  QTimer::singleShot(200, [check] {
    TfmMain* form = MainForm();
    if (form == nullptr)
      return;  // the start failed; WardlightMain says so
    check(*form);
    form->acExit->trigger();
  });
  static char name[] = "wardlight";
  static char* argv[] = {name, nullptr};
  return WardlightMain(1, argv);
}

struct TBoxes {
  std::vector<TBoxSpec> Seen;
  TBoxes()
  {
    SetBoxTestHandler([this](const TBoxSpec& spec) {
      Seen.push_back(spec);
      return TBoxResult{0};
    });
  }
  ~TBoxes() { SetBoxTestHandler({}); }
  bool Has(const std::string& html) const
  {
    return std::any_of(Seen.begin(), Seen.end(), [&](const TBoxSpec& s) { return s.Html.find(html) != std::string::npos; });
  }
};

class TRuntimeFolder {
public:
  TRuntimeFolder() { setenv("XDG_RUNTIME_DIR", dir_.Path().c_str(), 1); }
  ~TRuntimeFolder() { unsetenv("XDG_RUNTIME_DIR"); }

private:
  wltest::TempDir dir_;
};

// A data folder of the test's own, empty, for as long as it lives.
class TEmptyDataFolder {
public:
  TEmptyDataFolder()
  {
    guitest::ProcessDatabase();
    if (const char* old = std::getenv("XDG_DATA_HOME"))
      saved_ = old;
    setenv("XDG_DATA_HOME", dir_.Path().c_str(), 1);
  }
  // Unset again when it was unset: an empty value would be a folder of its own to the next case.
  ~TEmptyDataFolder()
  {
    if (saved_)
      setenv("XDG_DATA_HOME", saved_->c_str(), 1);
    else
      unsetenv("XDG_DATA_HOME");
  }
  // The database file the program reads there, without hosts, history or settings. The
  // program's database is opened once per process: where another test opened it already, in
  // another folder, the program reads that one, and that one is emptied.
  std::string Database()
  {
    fs::create_directories(fs::path(TLightwardDB::DefaultFileName()).parent_path());
    TLightwardDB& db = DB();
    if (db.FileName != TLightwardDB::DefaultFileName()) {
      TSQLiteLock lock(db);
      for (const char* table : {"CHECK_HISTORY", "HOST", "SETTING"})
        db.Exec(std::string("DELETE FROM ") + table);
    }
    return db.FileName;
  }

private:
  wltest::TempDir dir_;
  std::optional<std::string> saved_;
};

// A data folder that cannot be written, whose database holds two hosts with IDs no host can
// carry, each with its history: the program starts with both, under IDs of their own. Settings
// changed there are shown as not saved, the dialog comes back with what was entered, and nothing
// of it is used.
TEST(StartUpReadOnly, OutOfRangeIdsStartAndSettingsAreUsedOnlyOnceStored)
{
  // The program must open its database in the folder that cannot be written.
  if (!guitest::RunsInANewProcess())
    return;
  guitest::EnsureApp();
  TRuntimeFolder runtime;
  const std::string file = TLightwardDB::DefaultFileName();
  // Once the folder is gone again, the list is read from the database then in its place, for
  // the cases that follow in this process: where the database was made on the folder's own file
  // system, an empty one takes its place, and the process's connection opens it, writable.
  struct TListAgain {
    const std::string& file;
    ~TListAgain()
    {
      try {
        if (!fs::exists(file))
          TLightwardDB fresh{file};
        HostManager().LoadHosts();
      } catch (...) {
      }
    }
  } listAgain{file};
  wltest::ReadOnlyFolder folder(file);
  if (!folder.Ready())
    GTEST_SKIP() << "cannot mount a small file system here";
  {
    TLightwardDB db{file};
    TSQLiteLock lock(db);
    db.Exec("INSERT INTO SETTING (NAME, VALUE) VALUES ('AUTO_UPDATE', '0'), ('TIMEOUT', '30000')");
    db.Exec("INSERT INTO HOST (ID, ADDRESS, SORT_ORDER) VALUES (4294967296, 'a.example', 0), (-3, 'b.example', 1)");
    db.Exec("INSERT INTO CHECK_HISTORY (HOST_ID, FIRST_SEEN, LAST_SEEN, STATUS, ERROR_MESSAGE) VALUES "
            "(4294967296, '2025-01-01 00:00:00', '2025-01-01 00:00:00', 5, 'of a'), "
            "(-3, '2025-01-01 00:00:00', '2025-01-01 00:00:00', 5, 'of b')");
  }
  ASSERT_TRUE(folder.SetWritable(false));
  struct TWritableAgain {
    wltest::ReadOnlyFolder& folder;
    ~TWritableAgain() { folder.SetWritable(true); }
  } writableAgain{folder};
  guitest::UseQuietProbe();
  TBoxes boxes;

  std::vector<std::string> shown;
  int dialogs = 0;
  int timeoutShownAgain = 0;
  int32_t timeoutInUse = 0;
  const int code = RunProgram([&](TfmMain& form) {
    for (const THostSnapshot& s : HostManager().GetSnapshots()) {
      shown.push_back(s.Address);
      EXPECT_GE(s.ID, 1);
      const std::vector<TCheckHistoryRecord> history = WholeHistory(HostManager(), s.ID);
      ASSERT_EQ(history.size(), 1u) << s.Address;
      EXPECT_EQ(history[0].ErrorMessage, "of " + s.Address.substr(0, 1));
    }
    // OK with a new time-out; then the dialog is back: what it shows is looked at, and it is
    // cancelled.
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
      auto* d = dynamic_cast<TfmSettings*>(QApplication::activeModalWidget());
      if (d == nullptr || !d->isVisible())
        return;
      if (++dialogs == 1) {
        d->seTimeout->setValue(77);
        QTest::mouseClick(d->btOK, Qt::LeftButton);
      } else {
        timeoutShownAgain = d->seTimeout->value();
        QTest::mouseClick(d->btCancel, Qt::LeftButton);
      }
    });
    poll.start(20);
    form.acSettings->trigger();
    poll.stop();
    timeoutInUse = Settings().GetInt("TIMEOUT", 30000);
  });
  EXPECT_EQ(code, 0) << (boxes.Seen.empty() ? "" : boxes.Seen.front().Html);
  EXPECT_EQ(shown, (std::vector<std::string>{"a.example", "b.example"}));
  EXPECT_EQ(dialogs, 2) << "the dialog comes back after the failed save";
  EXPECT_EQ(timeoutShownAgain, 77) << "with what was entered";
  EXPECT_EQ(timeoutInUse, 30000) << "nothing is used that was not stored";
  const std::string folderName = fs::path(file).parent_path().string();
  EXPECT_TRUE(boxes.Has("The folder " + folderName + " cannot be written to, so nothing can be saved."))
      << (boxes.Seen.empty() ? "no box" : boxes.Seen.back().Html);
  for (const TBoxSpec& box : boxes.Seen)
    EXPECT_EQ(box.Html.find("readonly database"), std::string::npos) << box.Html;
}

// A history row with ten megabytes in its subject, names and error text, found in the database
// at start and brought by an imported configuration: the history tab and a row's card show them
// cut, and the page stays small.
TEST(StartUpLargeTexts, HistoryTextsOfMegabytesAreShownCut)
{
  guitest::EnsureApp();
  TRuntimeFolder runtime;
  wltest::TempDir dir;
  TEmptyDataFolder data;
  auto writeBigRow = [](TLightwardDB& db, const std::string& address) {
    TSQLiteLock lock(db);
    db.Exec("INSERT OR REPLACE INTO SETTING (NAME, VALUE) VALUES ('AUTO_UPDATE', '0')");
    db.Exec("INSERT INTO HOST (ID, ADDRESS) VALUES (1, '" + address + "')");
    db.Exec("INSERT INTO CHECK_HISTORY (HOST_ID, FIRST_SEEN, LAST_SEEN, STATUS, GRADE, SUBJECT_CN, SANS, "
            "ERROR_MESSAGE) VALUES (1, datetime('now', 'localtime'), datetime('now', 'localtime'), 0, 'A', "
            "hex(zeroblob(5000000)), "
            "hex(zeroblob(5000000)), hex(zeroblob(5000000)))");
  };
  data.Database();
  writeBigRow(DB(), "big.example");
  const std::string imported = (dir / "imported.db").string();
  {
    TLightwardDB importedDb{imported};
    writeBigRow(importedDb, "imported.example");
  }
  guitest::UseQuietProbe();
  TBoxes boxes;

  // The history tab of the first host and the card of its first row.
  auto historyPage = [](TfmMain& form) {
    form.RefreshViews();
    GUI::TBrambleStringTree* tree = form.TableView()->Tree();
    tree->SetSelected(tree->GetFirst(), true);
    tree->SetFocusedNode(tree->GetFirst());
    form.DetailPanel()->ActiveTab = 1;
    form.UpdateDetailPanel();
    const std::string& page = form.DetailPanel()->LastPage();
    return page + form.DetailPanel()->BuildHistoryDetail(0);
  };
  std::string atStart, afterImport, stored;
  const int code = RunProgram([&](TfmMain& form) {
    atStart = historyPage(form);
    SetFileChooser([&](TFileDialogSpec& spec) {
      spec.FileName = imported;
      return true;
    });
    form.acImportConfig->trigger();
    SetFileChooser({});
    afterImport = historyPage(form);
    // The card of the imported row, the oldest.
    if (const auto* rows = form.DetailPanel()->History(); rows != nullptr && !rows->empty())
      form.DetailPanel()->ToggleHistoryRow(static_cast<int32_t>(rows->size()) - 1);
    QApplication::processEvents();
    fs::create_directories("screenshots");
    EXPECT_TRUE(form.grab().save("screenshots/detail-history-long-texts.png"));
    TSQLiteLock lock(DB());
    DB().Prepare("SELECT length(SUBJECT_CN) || ',' || length(SANS) || ',' || length(ERROR_MESSAGE) FROM CHECK_HISTORY");
    if (DB().Step())
      stored = DB().ColumnText(0);
    DB().Finalize();
  });
  EXPECT_EQ(code, 0);
  EXPECT_TRUE(boxes.Seen.empty()) << boxes.Seen.front().Html;
  const std::string bound = std::to_string(MaxStoredTextChars);
  EXPECT_EQ(stored, bound + "," + bound + "," + bound);
  for (const std::string* page : {&atStart, &afterImport}) {
    EXPECT_LT(page->size(), 64u * 1024u);
    // Cut with a mark; the page's overflow-wrap lets its long run of digits wrap.
    EXPECT_NE(page->find("00\xE2\x80\xA6"), std::string::npos) << "the texts are shown cut, with a mark";
  }
  EXPECT_NE(afterImport.find("imported.example"), std::string::npos);
}

// A database whose HOST table has a damaged b-tree: its root points one leaf at the next, so that
// a scan reads that leaf twice and the one it replaced never, while the address index still
// lists every host. The program starts with every host it can read listed once, each with its
// own history, deletes no history row, and tells the user once, in their language, naming the
// file.
TEST(StartUpDamaged, AHostTableThatReadsALeafTwiceListsEachHostOnceAndKeepsAllHistory)
{
  guitest::EnsureApp();
  TRuntimeFolder runtime;
  wltest::TempDir dir;
  guitest::ProcessDatabase();
  wltest::EnvGuard environment;
  environment.Set("XDG_DATA_HOME", dir.Path().c_str());
  std::string file = TLightwardDB::DefaultFileName();
  fs::create_directories(fs::path(file).parent_path());
  {
    TLightwardDB db{file};
    TSQLiteLock lock(db);
    db.Exec("INSERT INTO SETTING (NAME, VALUE) VALUES ('AUTO_UPDATE', '0')");
    db.Exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 400) INSERT INTO HOST (ID, "
            "ADDRESS, DISPLAY_NAME, SORT_ORDER) SELECT i, printf('host-%03d.example.net', i), printf('Service %03d of "
            "the estate', i), i FROM n");
    // Rows of yesterday: a row older than the retention (90 days by default) is purged by the pass
    // the program starts with, which may end before the rows are looked at.
    db.Exec("INSERT INTO CHECK_HISTORY (HOST_ID, FIRST_SEEN, LAST_SEEN, STATUS, ERROR_MESSAGE) SELECT ID, "
            "datetime('now', '-1 day'), datetime('now', '-1 day'), 5, 'of ' || ADDRESS FROM HOST");
  }
  const int64_t readable = wltest::DamageTableTree(file, "HOST", wltest::TTreeDamage::ChildPointsAtNext);
  ASSERT_GT(readable, 0) << "the table's tree is not of two levels";
  ASSERT_LT(readable, 400);
  // The program's database is opened once per process: where another test opened it already, in
  // another folder, the damaged file takes that one's place, as a file another copy imported
  // does, and the list is read from it before the window is made.
  if (DB().FileName != file) {
    const std::string moved = DB().FileName + ".damaged-by-test";
    fs::copy_file(file, moved, fs::copy_options::overwrite_existing);
    const uint64_t replaced = DB().ReplacedCount.load();
    fs::rename(moved, DB().FileName);
    file = DB().FileName;
    ASSERT_TRUE(guitest::TakeUpFilePutInPlace(replaced));
    ASSERT_FALSE(DB().FileReplaced());
  }
  // A sound database in the file's place afterwards, for the cases that follow in this process.
  struct TSoundAfterwards {
    ~TSoundAfterwards()
    {
      const std::string sound = DB().FileName + ".sound-by-test";
      {
        TLightwardDB db{sound};
        TSQLiteLock lock(db);
        db.Exec("INSERT INTO SETTING (NAME, VALUE) VALUES ('AUTO_UPDATE', '0')");
      }
      const uint64_t replaced = DB().ReplacedCount.load();
      fs::rename(sound, DB().FileName);
      EXPECT_TRUE(guitest::TakeUpFilePutInPlace(replaced));
    }
  } soundAfterwards;
  guitest::UseQuietProbe();
  // German, also where the language was chosen before by this process.
  environment.Set("LANGUAGE", "de");
  const std::string language = Language().CurrentLanguage();
  Language().SelectLanguage("German");
  const auto languageBack = qScopeGuard([&] { Language().SelectLanguage(language); });
  TBoxes boxes;
  std::set<int32_t> ids;
  size_t listed = 0, withOwnHistory = 0;
  std::string historyKept;
  const int code = RunProgram([&](TfmMain&) {
    for (const THostSnapshot& s : HostManager().GetSnapshots()) {
      ++listed;
      ids.insert(s.ID);
      const std::vector<TCheckHistoryRecord> history = WholeHistory(HostManager(), s.ID);
      withOwnHistory += std::count_if(history.begin(), history.end(),
                                      [&](const TCheckHistoryRecord& r) { return r.ErrorMessage == "of " + s.Address; });
    }
    TSQLiteLock lock(DB());
    DB().Prepare("SELECT count(*) FROM CHECK_HISTORY WHERE ERROR_MESSAGE LIKE 'of host-%'");
    if (DB().Step())
      historyKept = DB().ColumnText(0);
    DB().Finalize();
  });
  const std::string told = Format(Language().Section("German")->at(DamagedFileText), {file});
  EXPECT_EQ(code, 0);
  EXPECT_EQ(static_cast<int64_t>(listed), readable);
  EXPECT_EQ(ids.size(), listed) << "a host listed twice";
  EXPECT_EQ(withOwnHistory, listed);
  EXPECT_EQ(historyKept, "400") << "history deleted";
  ASSERT_EQ(boxes.Seen.size(), 1u) << boxes.Seen.back().Html;
  EXPECT_EQ(boxes.Seen[0].Kind, bkError);
  EXPECT_NE(boxes.Seen[0].Html.find(HtmlEscape(told)), std::string::npos) << boxes.Seen[0].Html;
}

// The database cannot be opened: the start-up box says why in the user's language, and a folder
// name longer than the box is wide breaks inside the box.
TEST(StartUpBox, ADatabaseThatCannotBeOpenedIsToldInTheUsersLanguage)
{
  // The database opened for the first time: in a process of its own.
  if (!guitest::RunsInANewProcess())
    return;
  guitest::EnsureApp();
  TRuntimeFolder runtime;
  wltest::TempDir dir;
  const fs::path home = dir / ("data-folder-" + std::string(120, 'x'));
  fs::create_directories(home / "Brisvale");
  std::ofstream(home / "Brisvale" / "Wardlight") << "a file where the program's folder belongs";
  int code = 0;
  TBoxes boxes;
  {
    wltest::EnvGuard environment;
    environment.Set("XDG_DATA_HOME", home.c_str());
    environment.Set("LANGUAGE", "de");
    code = RunProgram([](TfmMain&) {});
  }
  EXPECT_EQ(code, 1);
  ASSERT_EQ(boxes.Seen.size(), 1u);
  const TBoxSpec& box = boxes.Seen[0];
  EXPECT_EQ(box.Kind, bkError);
  const std::string folderText = (home / "Brisvale" / "Wardlight").string();
  EXPECT_NE(box.Html.find("In den Ordner "), std::string::npos) << box.Html;
  EXPECT_NE(box.Html.find(" kann nicht geschrieben werden, daher kann nichts gespeichert werden."), std::string::npos)
      << box.Html;
  // The long segment has break opportunities of its own, not only at its slashes.
  EXPECT_NE(box.Html.find("x<wbr>x<wbr>x"), std::string::npos) << box.Html;

  // The box as the user sees it: every line within its width.
  TfmBox shown(box, nullptr, nullptr);
  shown.AutoSizeBox();
  shown.show();
  QApplication::processEvents();
  fs::create_directories("screenshots");
  const QImage picture = shown.grab().toImage();
  EXPECT_TRUE(picture.save("screenshots/startup-box-long-folder.png"));
  EXPECT_LE(shown.width(), 800) << "the box does not grow to the folder's name";
}

// A removal was stopped after its commit had written the file, before its journal went, and a
// backup was then copied over the file with cp: the program starts with the backup's hosts, the
// backup as it was, and tells once, in a box, that another database's unfinished change was set
// aside, and where it is kept.
TEST(StartUpJournal, AnotherDatabasesJournalBesideARestoredBackupIsSetAsideAndToldOnce)
{
  // The database opened for the first time: in a process of its own.
  if (!guitest::RunsInANewProcess())
    return;
  wltest::TempDir dir;
  wltest::EnvGuard environment;
  environment.Set("XDG_DATA_HOME", dir.Path().c_str());
  const std::string file = TLightwardDB::DefaultFileName();
  const std::string backup = (dir / "backup.db").string();
  auto bytesOf = [](const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  fs::create_directories(fs::path(file).parent_path());
  {
    TLightwardDB db{file};
    TSQLiteLock lock(db);
    db.Exec("INSERT INTO SETTING (NAME, VALUE) VALUES ('AUTO_UPDATE', '0')");
    db.Exec("INSERT INTO HOST (ID, ADDRESS, SORT_ORDER) VALUES (1, 'backed-up.example', 0)");
    db.Backup(backup, true);
    db.Exec("WITH RECURSIVE n(i) AS (SELECT 2 UNION ALL SELECT i + 1 FROM n WHERE i < 60) INSERT INTO HOST (ID, "
            "ADDRESS, SORT_ORDER) SELECT i, 'later' || i || '.example', i FROM n");
    db.Exec("WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 2999) INSERT INTO "
            "CHECK_HISTORY (HOST_ID, FIRST_SEEN, LAST_SEEN, STATUS, SUBJECT_CN) SELECT 2 + i % 59, "
            "'2025-01-01 00:00:00', '2025-01-01 00:00:00', 0, printf('%0120d', i) FROM n");
  }
  ASSERT_TRUE(wltest::StopAtJournalDeletion([&] {
    TLightwardDB own{file};
    TSQLiteLock lock(own);
    own.BeginTransaction();
    own.Exec("DELETE FROM HOST WHERE ID > 1");
    own.Commit();
  }));
  const std::string journal = file + "-journal";
  const std::string journalBytes = bytesOf(journal);
  ASSERT_FALSE(journalBytes.empty());
  std::ofstream(file, std::ios::binary | std::ios::trunc) << bytesOf(backup);

  guitest::EnsureApp();
  TRuntimeFolder runtime;
  guitest::UseQuietProbe();
  TBoxes boxes;
  std::vector<std::string> shown;
  std::string integrity;
  const int code = RunProgram([&](TfmMain& form) {
    for (int i = 0; i < 3; ++i) {
      form.tmRefreshTimer();
      QApplication::processEvents();
    }
    shown = guitest::HostsText(HostManager());
    TSQLiteLock lock(DB());
    DB().Prepare("PRAGMA integrity_check");
    while (DB().Step())
      integrity += DB().ColumnText(0);
    DB().Finalize();
  });
  EXPECT_EQ(code, 0);
  EXPECT_EQ(shown, std::vector<std::string>{"backed-up.example:443="});
  EXPECT_EQ(integrity, "ok");
  const std::string aside = journal + TSQLiteDB::SetAsideSuffix;
  EXPECT_FALSE(fs::exists(journal));
  EXPECT_TRUE(bytesOf(aside) == journalBytes) << "not kept as it was";
  ASSERT_EQ(boxes.Seen.size(), 1u);
  EXPECT_EQ(boxes.Seen[0].Kind, bkWarning);
  const std::string told = TextToHtmlBreakingPaths(Format(Language().Translate(JournalSetAsideText), {file, aside}));
  EXPECT_NE(boxes.Seen[0].Html.find(told), std::string::npos) << boxes.Seen[0].Html;

  // The box as the user sees it, the long names broken within its width.
  TfmBox box(boxes.Seen[0], nullptr, nullptr);
  box.AutoSizeBox();
  box.show();
  QApplication::processEvents();
  fs::create_directories("screenshots");
  EXPECT_TRUE(box.grab().toImage().save("screenshots/startup-journal-set-aside.png"));
  EXPECT_LE(box.width(), 800);
}

// An import whose pages reach the file before its commit, with a backup copied over the file
// (as cp copies it) while it writes: the import is refused from its first write into the backup,
// the window goes on with the backup's hosts, read as they were copied, and one box says what
// happened and where the unfinished change was set aside; the import's own failure says nothing
// more.
TEST(StartUpJournal, AChangeRefusedAsABackupIsCopiedOverTheFileIsToldOnce)
{
  if (!guitest::RunsInANewProcess())
    return;
  wltest::TempDir dir;
  wltest::EnvGuard environment;
  environment.Set("XDG_DATA_HOME", dir.Path().c_str());
  const std::string file = TLightwardDB::DefaultFileName();
  const std::string backupFile = (dir / "backup.db").string();
  auto bytesOf = [](const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  fs::create_directories(fs::path(file).parent_path());
  {
    TLightwardDB backup{backupFile};
    TSQLiteLock lock(backup);
    backup.Exec("INSERT INTO SETTING (NAME, VALUE) VALUES ('AUTO_UPDATE', '0')");
    backup.Exec("INSERT INTO HOST (ID, ADDRESS, SORT_ORDER) VALUES (1, 'backed-up.example', 0)");
  }
  const std::string backup = bytesOf(backupFile);
  {
    TLightwardDB db{file};
    TSQLiteLock lock(db);
    db.Exec("INSERT INTO SETTING (NAME, VALUE) VALUES ('AUTO_UPDATE', '0')");
  }

  guitest::EnsureApp();
  TRuntimeFolder runtime;
  guitest::UseQuietProbe();
  TBoxes boxes;
  std::vector<std::string> shown;
  std::string copied;
  const int code = RunProgram([&](TfmMain& form) {
    {
      TSQLiteLock lock(DB());
      DB().Exec("PRAGMA cache_size = 20");  // the import's pages reach the file before its commit
    }
    const std::string path = fs::weakly_canonical(file).string();
    int writes = 0;
    SQLiteVfs::SetMainWriteHook([&](const std::string& written, SQLiteVfs::TMainWrite kind) {
      if (written == path && kind == SQLiteVfs::TMainWrite::Write && ++writes == 3)
        std::ofstream(file, std::ios::binary | std::ios::trunc) << backup;
    });
    std::vector<THostManager::TNewHost> hosts;
    for (int i = 0; i < 3000; ++i)
      hosts.push_back({"imported" + std::to_string(i) + ".example", 443, ""});
    EXPECT_FALSE(RunGuarded([&] { HostManager().StoreNewHosts(hosts, 1); }));
    SQLiteVfs::SetMainWriteHook(nullptr);
    copied = bytesOf(file);
    EXPECT_TRUE(wltest::WaitUntilTrue([&] {
      form.tmRefreshTimer();
      QApplication::processEvents();
      return !fs::exists(file + "-journal") && boxes.Seen.size() >= 1;
    }));
    for (int i = 0; i < 3; ++i) {
      form.tmRefreshTimer();
      QApplication::processEvents();
    }
    shown = guitest::HostsText(HostManager());
  });
  EXPECT_EQ(code, 0);
  EXPECT_TRUE(copied == backup) << "the import written into the backup";
  EXPECT_EQ(shown, std::vector<std::string>{"backed-up.example:443="});
  const std::string aside = file + "-journal" + TSQLiteDB::SetAsideSuffix;
  EXPECT_TRUE(fs::exists(aside));
  ASSERT_EQ(boxes.Seen.size(), 1u);
  EXPECT_EQ(boxes.Seen[0].Kind, bkWarning);
  const std::string told = TextToHtmlBreakingPaths(Format(Language().Translate(ChangeRefusedText), {file}) + " " +
                                                   Format(Language().Translate(ChangeSetAsideText), {aside}));
  EXPECT_NE(boxes.Seen[0].Html.find(told), std::string::npos) << boxes.Seen[0].Html;

  TfmBox box(boxes.Seen[0], nullptr, nullptr);
  box.AutoSizeBox();
  box.show();
  QApplication::processEvents();
  fs::create_directories("screenshots");
  EXPECT_TRUE(box.grab().toImage().save("screenshots/change-refused-backup-copied-over.png"));
  EXPECT_LE(box.width(), 800);
}

}  // namespace

namespace {

// History rows whose host is gone, left by another tool: they stay in the file after the start
// (nothing is deleted at start), and the host the user adds next (under the ID they had, or one
// another tool's rows point to while the program runs) shows no history.
TEST(StartUpOrphans, HistoryOfAGoneHostNeverShowsUnderANewOne)
{
  guitest::EnsureApp();
  TRuntimeFolder runtime;
  TEmptyDataFolder data;
  const std::string file = data.Database();
  auto writeOrphan = [](TLightwardDB& db, int64_t hostId) {
    TSQLiteLock lock(db);
    db.Exec("PRAGMA foreign_keys = OFF");
    db.Exec("INSERT INTO CHECK_HISTORY (HOST_ID, FIRST_SEEN, LAST_SEEN, STATUS, GRADE, SUBJECT_CN) VALUES (" +
            std::to_string(hostId) +
            ", datetime('now', 'localtime'), datetime('now', 'localtime'), 0, 'A', 'someone.else.example')");
    db.Exec("PRAGMA foreign_keys = ON");
  };
  const uint64_t replaced = DB().ReplacedCount.load();
  {
    TLightwardDB db{file};
    {
      TSQLiteLock lock(db);
      db.Exec("INSERT INTO SETTING (NAME, VALUE) VALUES ('AUTO_UPDATE', '0')");
      db.Exec("INSERT INTO HOST (ID, ADDRESS) VALUES (1, 'kept.example')");
    }
    writeOrphan(db, 2);
  }
  // The file as the other tool left it is the one the program starts on: the process's
  // connection, open since before, reads it anew first, as a program started now would.
  ASSERT_TRUE(guitest::TakeUpFilePutInPlace(replaced));
  guitest::UseQuietProbe();
  TBoxes boxes;
  std::vector<std::string> orphansAfterStart;
  std::vector<int32_t> added;
  std::vector<size_t> histories;
  const int code = RunProgram([&](TfmMain& form) {
    {
      TSQLiteLock lock(DB());
      DB().Prepare("SELECT HOST_ID FROM CHECK_HISTORY WHERE HOST_ID <> 1");
      while (DB().Step())
        orphansAfterStart.push_back(DB().ColumnText(0));
      DB().Finalize();
    }
    for (const char* address : {"first.example", "second.example"}) {
      // Another tool leaves rows for the ID the next host would take.
      writeOrphan(DB(), added.empty() ? 2 : added.back() + 1);
      QTimer poll;
      QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* d = dynamic_cast<TfmHostDialog*>(QApplication::activeModalWidget());
        if (d == nullptr || !d->isVisible())
          return;
        d->leAddress->setText(address);
        QTest::mouseClick(d->btOK, Qt::LeftButton);
      });
      poll.start(20);
      form.acAddHost->trigger();
      poll.stop();
      THostManagerLock lock(HostManager());
      if (THost* host = HostManager().FindByAddressPort(address, 443)) {
        added.push_back(host->ID);
        // The host's own first check may already be in its history; another's never is.
        const std::vector<TCheckHistoryRecord> history = WholeHistory(HostManager(), host->ID);
        histories.push_back(static_cast<size_t>(std::count_if(
            history.begin(), history.end(),
            [](const TCheckHistoryRecord& r) { return r.SubjectCN == "someone.else.example"; })));
      }
    }
  });
  EXPECT_EQ(code, 0);
  EXPECT_EQ(orphansAfterStart, std::vector<std::string>{"2"}) << "history deleted at start";
  ASSERT_EQ(added.size(), 2u);
  EXPECT_EQ(histories, (std::vector<size_t>{0, 0})) << "the new hosts show no one else's history";
  EXPECT_NE(added[0], 2);
  EXPECT_NE(added[1], added[0] + 1);
}

}  // namespace
