// A backup put over the database file of a running program, which the connection has opened but
// whose settings and hosts the program has not read yet: none of the writes the program makes by
// itself reaches it (a check's result, the purge by the running list's retention, a renumbering,
// an identity renewal, the schema's set-up, the switch of a WAL file's journal mode), until both
// are read from it. And a backup put over
// the file while a transaction of the program writes it: the transaction is not committed into
// it, and the file is read anew as any file put in place.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>

#include "Base.Classes.h"
#include "CoreTestSupport.h"
#include "Core.HostManager.h"
#include "Core.Settings.h"
#include "Core.Storage.h"

namespace {

std::string BytesOf(const std::string& path)
{
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Written as cp writes it: the same file, from its start.
void WriteOver(const std::string& path, const std::string& bytes)
{
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

void ExecOn(const std::string& file, const std::string& sql)
{
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
  char* message = nullptr;
  const int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &message);
  EXPECT_EQ(rc, SQLITE_OK) << (message ? message : "");
  sqlite3_free(message);
  sqlite3_close(db);
}

// A backup whose retention is unlimited, with 10 history rows last seen 77 days ago.
void MakeBackup(const std::string& file)
{
  TLightwardDB backup{file};
  TSettingsManager settings{backup};
  settings.SaveValues({{"DATA_RETENTION_DAYS", "0"}});
  TSQLiteLock lock(backup);
  backup.BeginTransaction();
  backup.Exec("INSERT INTO HOST (ID, ADDRESS, SORT_ORDER) VALUES (1, 'backup.example', 0)");
  backup.Exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 10) INSERT INTO "
              "CHECK_HISTORY (HOST_ID, FIRST_SEEN, LAST_SEEN, STATUS) SELECT 1, datetime('now', '-80 days', "
              "'localtime'), datetime('now', '-77 days', 'localtime'), 0 FROM n");
  backup.Commit();
}

}  // namespace

// Each write the program makes by itself, driven while a backup put over the file has been
// opened but not read: the backup stays byte for byte. Once its settings and hosts are read, the
// program writes into it again, by its settings (the purge keeps its rows) and with the schema
// and identity it was missing.
TEST(FileNotRead, NoWriteOfTheProgramsOwnReachesABackupBeforeItIsRead)
{
  enum class TBackup { Current, OutOfRangeIds, EarlierBuild, WalMode };
  struct TCase {
    const char* Name;
    TBackup Backup;
    std::function<void(TLightwardDB&, THostManager&, int32_t)> Write;
  };
  const TCase cases[] = {
      {"a check's result", TBackup::Current,
       [](TLightwardDB&, THostManager& manager, int32_t id) {
         wltest::CheckHost(manager, id, TCertCheckResult{});
         manager.SaveHistory(id, Now(), TCertStatus::csOK, 'A', TCertificateInfo{}, "of the running list");
       }},
      {"the purge", TBackup::Current, [](TLightwardDB&, THostManager& manager, int32_t) { manager.PurgeHistory(); }},
      {"the renumbering", TBackup::OutOfRangeIds,
       [](TLightwardDB&, THostManager& manager, int32_t) { (void)manager.ReadHosts(); }},
      {"an identity renewal", TBackup::Current,
       [](TLightwardDB& db, THostManager&, int32_t) {
         TSQLiteLock lock(db);
         EXPECT_THROW(
             {
               db.BeginTransaction();
               db.Commit();
             },
             ESQLiteNotRead);
       }},
      {"the schema's set-up", TBackup::EarlierBuild, [](TLightwardDB& db, THostManager&, int32_t) {
         TSQLiteLock lock(db);
       }},
      {"the journal mode's switch", TBackup::WalMode, [](TLightwardDB& db, THostManager&, int32_t) {
         TSQLiteLock lock(db);
       }},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    wltest::TempDir dir;
    const std::string file = (dir / "Wardlight.db").string();
    const std::string backupFile = (dir / "backup.db").string();
    MakeBackup(backupFile);
    if (c.Backup == TBackup::OutOfRangeIds)
      ExecOn(backupFile, "UPDATE HOST SET ID = 4294967296; UPDATE CHECK_HISTORY SET HOST_ID = 4294967296");
    if (c.Backup == TBackup::EarlierBuild)
      ExecOn(backupFile, "DROP TABLE CHECK_HISTORY; PRAGMA user_version = 0");
    if (c.Backup == TBackup::WalMode)
      ExecOn(backupFile, "PRAGMA journal_mode = WAL");
    const std::string backup = BytesOf(backupFile);

    TLightwardDB db{file};
    TSettingsManager settings{db};
    settings.SaveValues({{"DATA_RETENTION_DAYS", "7"}});
    THostManager manager{db, settings};
    manager.AddHost("running.example", 443, "");
    manager.LoadHosts();
    int32_t id = 0;
    {
      THostManagerLock lock(manager);
      id = manager.GetHost(0)->ID;
    }
    WriteOver(file, backup);
    wltest::LookAtReplacedFile(db);
    ASSERT_EQ(db.ReplacedCount.load(), 1u) << "the backup not opened";
    EXPECT_TRUE(BytesOf(file) == backup) << "written into as it was opened";
    c.Write(db, manager, id);
    EXPECT_TRUE(BytesOf(file) == backup) << "written into before it was read";
    { TSQLiteLock lock(db); }
    EXPECT_TRUE(BytesOf(file) == backup) << "written into before it was read";

    // Read: the settings, then the hosts, as a window reads a file put in place.
    settings.Load();
    EXPECT_TRUE(BytesOf(file) == backup) << "written into before its hosts were read";
    manager.LoadHosts();
    manager.PurgeHistory();
    manager.AddHost("added.example", 443, "");
    if (c.Backup == TBackup::EarlierBuild) {
      EXPECT_EQ(wltest::QueryText(db, "SELECT count(*) FROM sqlite_master WHERE name = 'CHECK_HISTORY'"), "1");
      EXPECT_NE(wltest::QueryText(db, "PRAGMA user_version"), "0");
      continue;
    }
    if (c.Backup == TBackup::WalMode)
      EXPECT_EQ(wltest::QueryText(db, "PRAGMA journal_mode"), "delete");
    EXPECT_EQ(wltest::QueryText(db, "SELECT count(*) FROM CHECK_HISTORY"), "10") << "purged by another retention";
    EXPECT_EQ(wltest::QueryText(db, "SELECT count(*) FROM HOST WHERE ID BETWEEN 1 AND 2147483647"), "2");
    EXPECT_EQ(wltest::QueryText(db, "SELECT ADDRESS FROM HOST ORDER BY SORT_ORDER"), "backup.example|added.example");
  }
}

namespace {

// Runs the hook once, as SQLite first writes a rollback journal after Arm: the transaction has
// begun and journals its first page, nothing of it is in the file yet. The connections opened
// while it is registered use it.
class TAtJournalWrite {
public:
  TAtJournalWrite()
  {
    base_ = sqlite3_vfs_find(nullptr);
    vfs_ = *base_;
    vfs_.zName = "at-journal-write";
    vfs_.xOpen = [](sqlite3_vfs*, const char* name, sqlite3_file* file, int flags, int* outFlags) {
      const int rc = base_->xOpen(base_, name, file, flags, outFlags);
      if (rc == SQLITE_OK && (flags & SQLITE_OPEN_MAIN_JOURNAL) != 0 && file->pMethods != nullptr) {
        baseMethods_ = file->pMethods;
        methods_ = *baseMethods_;
        methods_.xWrite = [](sqlite3_file* f, const void* data, int amount, sqlite3_int64 offset) {
          if (auto hook = std::exchange(hook_, nullptr))
            hook();
          return baseMethods_->xWrite(f, data, amount, offset);
        };
        file->pMethods = &methods_;
      }
      return rc;
    };
    sqlite3_vfs_register(&vfs_, 1);
  }
  ~TAtJournalWrite()
  {
    sqlite3_vfs_unregister(&vfs_);
    sqlite3_vfs_register(base_, 1);
  }
  void Arm(std::function<void()> hook) { hook_ = std::move(hook); }

private:
  static inline sqlite3_vfs* base_ = nullptr;
  static inline sqlite3_vfs vfs_{};
  static inline const sqlite3_io_methods* baseMethods_ = nullptr;
  static inline sqlite3_io_methods methods_{};
  static inline std::function<void()> hook_;
};

}  // namespace

// A backup copied over the file by another process while a check's result, or an import of
// thousands of hosts (whose pages reach the file before the commit), is stored: the store is not
// committed into it, nothing says the list is the file's, and the file is then read anew, once,
// as any file put in place. The check's store wrote nothing into the file: the backup is read as
// it was copied.
TEST(FileNotRead, AStoreIntoAFilePutOverItMidwayIsNotCommitted)
{
  if (!wltest::HaveProgram("cp"))
    GTEST_SKIP() << "cp is not installed";
  for (const bool import : {false, true}) {
    SCOPED_TRACE(import ? "an import's store" : "a check's store");
    wltest::TempDir dir;
    const std::string file = (dir / "Wardlight.db").string();
    const std::string backupFile = (dir / "backup.db").string();
    MakeBackup(backupFile);
    const std::string backup = BytesOf(backupFile);
    TAtJournalWrite journalWrite;
    TLightwardDB db{file};
    TSettingsManager settings{db};
    THostManager manager{db, settings};
    manager.AddHost("running.example", 443, "");
    manager.LoadHosts();
    int32_t id = 0;
    {
      THostManagerLock lock(manager);
      id = manager.GetHost(0)->ID;
    }
    const uint32_t before = static_cast<uint32_t>(std::stoul(wltest::QueryText(db, "PRAGMA user_version")));
    journalWrite.Arm([&] {
      EXPECT_EQ(wltest::RunCommand("cp '" + backupFile + "' '" + file + "' && echo copied"), "copied\n");
    });
    if (import) {
      {
        TSQLiteLock lock(db);
        db.Exec("PRAGMA cache_size = 20");  // the import's pages reach the file before its commit
      }
      std::vector<THostManager::TNewHost> hosts;
      for (int i = 0; i < 5000; ++i)
        hosts.push_back({"imported" + std::to_string(i) + ".example", 443, ""});
      EXPECT_THROW(manager.StoreNewHosts(hosts, 1), ESQLiteNotRead);
    } else {
      manager.SaveHistory(id, Now(), TCertStatus::csOK, 'A', TCertificateInfo{}, "of the running list");
      EXPECT_TRUE(BytesOf(file) == backup) << "committed into the backup";
    }
    EXPECT_EQ(manager.GetStorageError(), "");
    {
      TSQLiteLock lock(db);
      EXPECT_FALSE(db.HoldsKnownFile()) << "taken as the list's";
    }
    EXPECT_TRUE(db.FileReplaced() || !db.FileLookedAt() || db.FileSettling());
    wltest::LookAtReplacedFile(db);
    EXPECT_TRUE(wltest::WaitUntilTrue([&] {
      { TSQLiteLock lock(db); }
      return db.ReplacedCount.load() + db.RefusedCount.load() != 0;
    }));
    EXPECT_EQ(db.ReplacedCount.load() + db.RefusedCount.load(), 1u) << "read anew or refused, once";
    { TSQLiteLock lock(db); }
    EXPECT_EQ(db.ReplacedCount.load() + db.RefusedCount.load(), 1u) << "told again";
    if (!import) {
      EXPECT_TRUE(BytesOf(file) == backup) << "written into";
      EXPECT_EQ(wltest::QueryText(db, "SELECT ADDRESS FROM HOST"), "backup.example");
      EXPECT_NE(wltest::QueryText(db, "PRAGMA user_version"), std::to_string(static_cast<int32_t>(before)));
    }
  }
}

// A host row written outside a transaction gives the file a new identity as the lock is let go,
// in a transaction of its own; a backup copied over the file while that transaction writes is not
// committed into, and is read anew as any file put in place.
TEST(FileNotRead, ANewIdentityIsNotCommittedIntoAFilePutOverItMidway)
{
  if (!wltest::HaveProgram("cp"))
    GTEST_SKIP() << "cp is not installed";
  wltest::TempDir dir;
  const std::string file = (dir / "Wardlight.db").string();
  const std::string backupFile = (dir / "backup.db").string();
  MakeBackup(backupFile);
  const std::string backup = BytesOf(backupFile);
  TAtJournalWrite journalWrite;
  TLightwardDB db{file};
  {
    TSQLiteLock lock(db);
    db.Exec("INSERT INTO HOST (ID, ADDRESS) VALUES (1, 'running.example')");
    journalWrite.Arm([&] {
      EXPECT_EQ(wltest::RunCommand("cp '" + backupFile + "' '" + file + "' && echo copied"), "copied\n");
    });
  }
  ASSERT_TRUE(BytesOf(file) == backup) << "the new identity committed into the backup";
  {
    TSQLiteLock lock(db);
    EXPECT_FALSE(db.HoldsKnownFile()) << "taken as the list's";
  }
  wltest::LookAtReplacedFile(db);
  EXPECT_TRUE(wltest::WaitUntilTrue([&] {
    { TSQLiteLock lock(db); }
    return db.ReplacedCount.load() != 0;
  }));
  EXPECT_EQ(wltest::QueryText(db, "SELECT ADDRESS FROM HOST"), "backup.example");
}

namespace {

// Runs the hook, once, as its connection is next set up after opening a file.
class TAtSetUp : public TLightwardDB {
public:
  using TLightwardDB::TLightwardDB;
  std::function<void()> Hook;

protected:
  void AfterOpen() override
  {
    if (auto hook = std::exchange(Hook, nullptr))
      hook();
    TLightwardDB::AfterOpen();
  }
};

}  // namespace

// A file put in place that opens but cannot be set up leaves the connection on the file its
// readers read; a reader added meanwhile (from another thread) counts as one of that file, as
// one added a moment before or after does, and nothing is kept from being saved in it.
TEST(FileNotRead, AReaderAddedWhileAFileFailsToBeSetUpBelongsToTheFileKept)
{
  wltest::TempDir dir;
  const std::string file = (dir / "Wardlight.db").string();
  const std::string other = (dir / "other.db").string();
  {
    TLightwardDB db{other};
    TSQLiteLock lock(db);
    db.Exec("INSERT INTO HOST (ID, ADDRESS) VALUES (1, 'other.example')");
  }
  TAtSetUp db{file};
  const int reader = db.AddReader();
  {
    TSQLiteLock lock(db);
    db.ReaderRead(reader, db.ContentGeneration());
  }
  const uint64_t generation = db.ContentGeneration();
  int added = 0;
  db.Hook = [&] {
    added = db.AddReader();
    throw ESQLiteException("cannot be set up now");
  };
  std::filesystem::rename(other, file);
  wltest::LookAtReplacedFile(db);
  ASSERT_NE(added, 0) << "the file put in place not tried";
  EXPECT_EQ(db.ReplacedCount.load(), 0u);
  EXPECT_EQ(db.ContentGeneration(), generation);
  EXPECT_TRUE(db.ContentRead()) << "the reader added meanwhile counts as one of another file";
  const int later = db.AddReader();
  EXPECT_TRUE(db.ContentRead());
  db.RemoveReader(later);
  db.RemoveReader(added);
  db.RemoveReader(reader);
}

// A file last written by an earlier build, whose identity changed only when hosts did, holds the
// identity its backups hold. Opened here the first time it is given a new one, and the mark of
// this build, once: a later opening changes neither. The first change after that is killed at its
// end, and such a backup is copied over the file: the change's journal is set aside, not rolled
// into the backup.
TEST(FileIdentity, AFileOfAnEarlierBuildGetsANewIdentityWhenFirstOpened)
{
  wltest::TempDir dir;
  const std::string file = (dir / "Wardlight.db").string();
  {
    TLightwardDB db{file};
    TSQLiteLock lock(db);
    db.BeginTransaction();
    db.Exec("INSERT INTO HOST (ID, ADDRESS, SORT_ORDER) VALUES (1, 'earlier.example', 0)");
    db.Commit();
  }
  ExecOn(file, "PRAGMA application_id = 0; PRAGMA user_version = 777");
  const std::string earlierBackup = BytesOf(file);
  std::string identity;
  {
    TLightwardDB db{file};
    identity = wltest::QueryText(db, "PRAGMA user_version");
    EXPECT_NE(identity, "777");
    EXPECT_NE(identity, "0");
    EXPECT_EQ(wltest::QueryText(db, "PRAGMA application_id"), std::to_string(0x574C4944));
  }
  {
    TLightwardDB db{file};
    EXPECT_EQ(wltest::QueryText(db, "PRAGMA user_version"), identity) << "renewed at a later opening";
  }
  ASSERT_TRUE(wltest::StopAtJournalDeletion([&] {
    TLightwardDB db{file};
    TSettingsManager settings{db};
    THostManager manager{db, settings};
    manager.LoadHosts();
    manager.AddHost("after.example", 443, "");
  }));
  ASSERT_TRUE(std::filesystem::exists(file + "-journal"));
  WriteOver(file, earlierBackup);
  TLightwardDB db{file};
  EXPECT_EQ(db.TakeSetAsideJournals().size(), 1u) << "rolled into the backup";
  EXPECT_EQ(wltest::QueryText(db, "SELECT ADDRESS FROM HOST"), "earlier.example");
}


// Changes of other SQLite tools, and of an earlier build, killed in their commits just after the
// first page was written: a tool that sets the user version before it changes rows (every order
// turned over, or every other host removed), a migration that adds an index and then bumps the
// user version (both journal the first page first, as this program's changes do, but carry no
// proof of the program's), and an earlier build's import of thousands of hosts (its pages written
// into the file as its cache filled; the first page journaled, but not first, and the header now
// counting the grown file). Each file is rolled back as SQLite alone rolls back a copy of the same
// two files, byte for byte, and nothing is set aside.
TEST(OtherJournal, AnotherToolsChangeKilledInItsCommitIsRolledBackAsSQLiteDoes)
{
  struct TCase {
    const char* Name;
    const char* Change;
    int CacheSize;
  };
  const TCase cases[] = {
      {"user version, then an update", "BEGIN; PRAGMA user_version = 5; UPDATE HOST SET SORT_ORDER = -SORT_ORDER; COMMIT",
       2000},
      {"user version, then a removal", "BEGIN; PRAGMA user_version = 5; DELETE FROM HOST WHERE ID % 2 = 0; COMMIT",
       2000},
      {"an index, then the user version",
       "BEGIN; CREATE INDEX IDX_HOST_ORDER ON HOST(SORT_ORDER); PRAGMA user_version = 5; COMMIT", 2000},
      {"an earlier build's growing import",
       "BEGIN; WITH RECURSIVE n(i) AS (SELECT 3001 UNION ALL SELECT i + 1 FROM n WHERE i < 9000) INSERT INTO HOST "
       "(ID, ADDRESS, SORT_ORDER) SELECT i, 'imported' || i || '.example', i FROM n; COMMIT",
       10},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    wltest::TempDir dir;
    const std::string file = (dir / "Wardlight.db").string();
    {
      TLightwardDB db{file};
      TSQLiteLock lock(db);
      db.BeginTransaction();
      db.Exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 3000) INSERT INTO HOST (ID, "
              "ADDRESS, SORT_ORDER) SELECT i, 'host' || i || '.example', i FROM n");
      db.Commit();
    }
    ASSERT_TRUE(wltest::StopAtDatabaseWrite([&](const std::function<void()>& arm) {
      sqlite3* db = nullptr;
      if (sqlite3_open(file.c_str(), &db) != SQLITE_OK)
        return;
      sqlite3_exec(db, ("PRAGMA cache_size = " + std::to_string(c.CacheSize)).c_str(), nullptr, nullptr, nullptr);
      arm();
      sqlite3_exec(db, c.Change, nullptr, nullptr, nullptr);
    }, /*firstPageOnly=*/true));
    ASSERT_TRUE(std::filesystem::exists(file + "-journal"));
    const std::string copy = (dir / "copy.db").string();
    std::filesystem::copy_file(file, copy);
    std::filesystem::copy_file(file + "-journal", copy + "-journal");
    {
      sqlite3* db = nullptr;
      ASSERT_EQ(sqlite3_open(copy.c_str(), &db), SQLITE_OK);
      EXPECT_EQ(sqlite3_exec(db, "SELECT count(*) FROM HOST", nullptr, nullptr, nullptr), SQLITE_OK);
      sqlite3_close(db);
    }
    {
      TSQLiteDBEx db{file};
      TSQLiteLock lock(db);
      db.Prepare("SELECT count(*) FROM HOST");
      EXPECT_TRUE(db.Step());
      EXPECT_EQ(db.ColumnInt(0), 3000);
      db.Finalize();
      EXPECT_TRUE(db.TakeSetAsideJournals().empty()) << "set aside";
    }
    EXPECT_FALSE(std::filesystem::exists(file + "-journal"));
    EXPECT_TRUE(BytesOf(file) == BytesOf(copy)) << "not as SQLite rolls it back";
  }
}
