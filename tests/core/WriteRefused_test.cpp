// A backup copied over the database file while a change of the program writes into it: from the
// first write that finds another file there, nothing more of the change reaches that file, its
// rollback included. The change's journal stays beside the file and is set aside when the file is
// next opened, the file is then read as it was copied, and what became of it is told once.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <limits>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "CoreTestSupport.h"
#include "Core.HostManager.h"
#include "Core.Settings.h"
#include "Core.Storage.h"
#include "General.SQLiteVfs.h"

namespace {

using SQLiteVfs::TMainWrite;

std::string BytesOfFile(const std::string& path)
{
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Written over the file as cp writes it: the same file opened with O_TRUNC, then written from its
// start in chunks, with no lock taken.
void CopyOver(const std::string& path, const std::string& bytes)
{
  const int fd = open(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  constexpr size_t Chunk = 128 * 1024;
  for (size_t at = 0; at < bytes.size(); at += Chunk) {
    const size_t size = std::min(Chunk, bytes.size() - at);
    ASSERT_EQ(write(fd, bytes.data() + at, size), static_cast<ssize_t>(size));
  }
  close(fd);
}

// A backup with hosts and history of its own, and a retention that keeps all history.
std::string MakeBackupOf(const std::string& file, int hosts, int historyRows)
{
  {
    TLightwardDB backup{file};
    TSettingsManager settings{backup};
    settings.SaveValues({{"DATA_RETENTION_DAYS", "0"}});
    TSQLiteLock lock(backup);
    backup.BeginTransaction();
    backup.Exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " + std::to_string(hosts) +
                ") INSERT INTO HOST (ID, ADDRESS, SORT_ORDER) SELECT i, 'backup' || i || '.example', i FROM n");
    backup.Exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " +
                std::to_string(historyRows) +
                ") INSERT INTO CHECK_HISTORY (HOST_ID, FIRST_SEEN, LAST_SEEN, STATUS) SELECT 1 + i % " +
                std::to_string(hosts) + ", datetime('now', '-80 days', 'localtime'), datetime('now', '-77 days', "
                "'localtime'), 0 FROM n");
    backup.Commit();
  }
  return BytesOfFile(file);
}

// History rows last seen long ago, for the purge of the running list's retention.
void AddOldHistory(TLightwardDB& db, int32_t hostId, int rows)
{
  TSQLiteLock lock(db);
  db.BeginTransaction();
  db.Exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " + std::to_string(rows) +
          ") INSERT INTO CHECK_HISTORY (HOST_ID, FIRST_SEEN, LAST_SEEN, STATUS, SUBJECT_CN) SELECT " +
          std::to_string(hostId) + ", datetime('now', '-400 days', 'localtime'), datetime('now', '-399 days', "
          "'localtime'), 0, 'an old subject of the running list ' || i FROM n");
  db.Commit();
}

// Calls the action once, at the n-th write, cut or sync (of the kind given, or of any) of the
// file's main file after Arm, before the write is checked; and counts them.
class TAtMainWrite {
public:
  explicit TAtMainWrite(const std::string& file) : path_(std::filesystem::weakly_canonical(file).string())
  {
    SQLiteVfs::SetMainWriteHook([this](const std::string& path, TMainWrite kind) {
      if (path != path_)
        return;
      std::function<void()> action;
      {
        std::lock_guard<std::mutex> lock(guard_);
        ++count_;
        if (!action_ || (kind_ && *kind_ != kind) || --nth_ > 0)
          return;
        action = std::exchange(action_, nullptr);
      }
      action();
      fired_ = true;
    });
  }
  ~TAtMainWrite() { SQLiteVfs::SetMainWriteHook(nullptr); }
  void Arm(std::optional<TMainWrite> kind, int nth, std::function<void()> action)
  {
    std::lock_guard<std::mutex> lock(guard_);
    kind_ = kind;
    nth_ = nth;
    action_ = std::move(action);
    fired_ = false;
  }
  bool Fired() const { return fired_.load(); }
  int Count() const
  {
    std::lock_guard<std::mutex> lock(guard_);
    return count_;
  }

private:
  std::string path_;
  mutable std::mutex guard_;
  std::optional<TMainWrite> kind_;
  int nth_ = 0;
  int count_ = 0;
  std::function<void()> action_;
  std::atomic<bool> fired_{false};
};

// The look for a process that writes the file goes through a processes folder with none in it:
// this process, the only one that copies here, is never looked at anyway, and a look through a
// busy machine's processes is no part of what is tested.
void LookAtNoProcesses(TLightwardDB& db, const std::filesystem::path& dir)
{
  const std::filesystem::path proc = dir / "proc";
  std::filesystem::create_directories(proc / "self");
  std::ofstream(proc / "self" / "mountinfo").flush();
  db.ProcFolder = proc.string();
}

std::vector<THostManager::TNewHost> ImportedHosts(int count)
{
  std::vector<THostManager::TNewHost> hosts;
  hosts.reserve(static_cast<size_t>(count));
  for (int i = 0; i < count; ++i)
    hosts.push_back({"imported" + std::to_string(i) + ".example", 443, ""});
  return hosts;
}

}  // namespace

// The backup put over the file at a write of each kind of change: nothing the program writes
// after that reaches the backup, which is then read as it was copied; the change's journal, left
// beside it, is set aside as it is opened, and the refused change is told once, with the name
// the journal was given, and not again as a journal of another file.
TEST(WriteRefused, NothingMoreOfAChangeReachesABackupPutOverTheFile)
{
  struct TCase {
    const char* Name;
    std::optional<TMainWrite> At;  // the kind of write at which the backup is put over
    int Nth;                       // and which of them, counted from the change's start
    // Makes the change; a spilling change first gets a cache too small to hold it.
    std::function<void(TLightwardDB&, THostManager&, TAtMainWrite&, const std::function<void()>&)> Change;
  };
  const TCase cases[] = {
      {"an import that spills pages before its commit", TMainWrite::Write, 3,
       [](TLightwardDB& db, THostManager& manager, TAtMainWrite& at, const std::function<void()>& copy) {
         {
           TSQLiteLock lock(db);
           db.Exec("PRAGMA cache_size = 20");
         }
         at.Arm(TMainWrite::Write, 3, copy);
         EXPECT_THROW(manager.StoreNewHosts(ImportedHosts(3000), 1), ESQLiteWriteRefused);
       }},
      {"a check's result, at its commit's first write, after the commit read the identity", TMainWrite::Write, 1,
       [](TLightwardDB&, THostManager& manager, TAtMainWrite& at, const std::function<void()>& copy) {
         int32_t id = 0;
         {
           THostManagerLock lock(manager);
           id = manager.GetHost(0)->ID;
         }
         at.Arm(TMainWrite::Write, 1, copy);
         manager.SaveHistory(id, Now(), TCertStatus::csOK, 'A', TCertificateInfo{}, "of the running list");
       }},
      {"a rollback of a change whose pages reached the file", std::nullopt, 1,
       [](TLightwardDB& db, THostManager&, TAtMainWrite& at, const std::function<void()>& copy) {
         TSQLiteLock lock(db);
         db.Exec("PRAGMA cache_size = 20");
         db.BeginTransaction();
         db.Exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 3000) INSERT INTO HOST "
                 "(ADDRESS, SORT_ORDER) SELECT 'rolled-back' || i || '.example', 10 + i FROM n");
         ASSERT_GT(at.Count(), 0) << "no page reached the file before the rollback";
         at.Arm(std::nullopt, 1, copy);
         db.Rollback();
         EXPECT_FALSE(db.InTransaction);
         EXPECT_FALSE(db.HoldsKnownFile()) << "taken as the list's";
       }},
      {"the purge of the running list's retention", TMainWrite::Write, 2,
       [](TLightwardDB& db, THostManager& manager, TAtMainWrite& at, const std::function<void()>& copy) {
         {
           TSQLiteLock lock(db);
           db.Exec("PRAGMA cache_size = 20");
         }
         at.Arm(TMainWrite::Write, 2, copy);
         manager.PurgeHistory();
       }},
  };
  wltest::TempDir backupDir;
  const std::string backup = MakeBackupOf((backupDir / "backup.db").string(), 20, 2000);
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    wltest::TempDir dir;
    const std::string file = (dir / "Wardlight.db").string();
    const std::string journal = file + "-journal";
    TLightwardDB db{file};
    LookAtNoProcesses(db, dir.Path());
    TSettingsManager settings{db};
    settings.SaveValues({{"DATA_RETENTION_DAYS", "7"}});
    THostManager manager{db, settings};
    manager.AddHost("running.example", 443, "");
    manager.LoadHosts();
    {
      THostManagerLock lock(manager);
      AddOldHistory(db, manager.GetHost(0)->ID, 3000);
    }
    TAtMainWrite at(file);
    c.Change(db, manager, at, [&] { CopyOver(file, backup); });
    ASSERT_TRUE(at.Fired()) << "the change never wrote as far";
    // A backup written into is not what the rest looks at (and may never be read anew).
    if (BytesOfFile(file) != backup) {
      ADD_FAILURE() << "written into after it was put in place";
      continue;
    }
    EXPECT_TRUE(std::filesystem::exists(journal)) << "the change's journal removed";
    EXPECT_TRUE(db.TakeRefusedChanges().empty()) << "told before the file was opened again";

    // Opened again, as any file put in place: the journal set aside first, the backup read as it
    // was copied.
    wltest::LookAtReplacedFile(db);
    ASSERT_TRUE(wltest::WaitUntilTrue([&] {
      { TSQLiteLock lock(db); }
      return db.ReplacedCount.load() + db.RefusedCount.load() != 0;
    }));
    EXPECT_EQ(db.ReplacedCount.load(), 1u);
    EXPECT_FALSE(std::filesystem::exists(journal));
    const std::string aside = journal + TSQLiteDB::SetAsideSuffix;
    EXPECT_TRUE(std::filesystem::exists(aside));
    EXPECT_EQ(db.TakeRefusedChanges(), std::vector<std::string>{aside});
    EXPECT_TRUE(db.TakeRefusedChanges().empty()) << "told twice";
    EXPECT_TRUE(db.TakeSetAsideJournals().empty()) << "told again as another file's journal";
    EXPECT_TRUE(BytesOfFile(file) == backup) << "written into as it was opened";
    settings.Load();
    manager.LoadHosts();
    EXPECT_EQ(wltest::QueryText(db, "PRAGMA quick_check"), "ok");
    EXPECT_EQ(wltest::QueryText(db, "SELECT count(*) || ',' || min(ADDRESS) FROM HOST"), "20,backup1.example");
    EXPECT_EQ(wltest::QueryText(db, "SELECT count(*) FROM CHECK_HISTORY"), "2000");
    // Read, it is the program's file: written into again.
    manager.AddHost("after.example", 443, "");
    EXPECT_EQ(wltest::QueryText(db, "SELECT count(*) FROM HOST WHERE ADDRESS = 'after.example'"), "1");
  }
}

namespace {

// Copies the backup over the file, as cp does, from a thread of its own, once the file has been
// written the chosen number of times (counted by the hook), or when the change has ended before
// that; the change goes on writing meanwhile, as it would beside a real cp.
class TCopyAtWrite {
public:
  TCopyAtWrite(const std::string& file, const std::string& backup, int atWrite)
      : path_(std::filesystem::weakly_canonical(file).string()), atWrite_(atWrite)
  {
    SQLiteVfs::SetMainWriteHook([this](const std::string& path, TMainWrite) {
      if (path != path_)
        return;
      std::lock_guard<std::mutex> lock(guard_);
      if (++count_ == atWrite_)
        wake_.notify_all();
    });
    copier_ = std::thread([this, file, &backup] {
      {
        std::unique_lock<std::mutex> lock(guard_);
        wake_.wait(lock, [this] { return count_ >= atWrite_ || ended_; });
        copiedAtWrite_ = count_;
      }
      CopyOver(file, backup);
    });
  }
  // The change has ended: the copy is made now, if it was not yet, and has ended on return.
  void End()
  {
    {
      std::lock_guard<std::mutex> lock(guard_);
      ended_ = true;
      wake_.notify_all();
    }
    copier_.join();
    SQLiteVfs::SetMainWriteHook(nullptr);
  }
  ~TCopyAtWrite()
  {
    if (copier_.joinable())
      End();
  }
  int Writes() const
  {
    std::lock_guard<std::mutex> lock(guard_);
    return count_;
  }
  int CopiedAtWrite() const { return copiedAtWrite_; }

private:
  std::string path_;
  int atWrite_;
  mutable std::mutex guard_;
  std::condition_variable wake_;
  int count_ = 0;
  bool ended_ = false;
  int copiedAtWrite_ = 0;
  std::thread copier_;
};

// Runs the change on a database made from the bytes given, with the backup copied over the file
// at a random write of the change, ten times, and once before without a copy to count the
// writes. Whenever the copy came, the file is left as the copy made it, is read whole when it is
// opened anew, and is never taken as the file the program wrote.
void CopyOverAtRandomWrites(const std::string& start,
                            const std::function<void(TLightwardDB&, THostManager&)>& change)
{
  wltest::TempDir backupDir;
  const std::string backup = MakeBackupOf((backupDir / "backup.db").string(), 200, 10000);
  std::mt19937 random{std::random_device{}()};
  int writes = 0;
  for (int run = 0; run <= 10; ++run) {
    wltest::TempDir dir;
    const std::string file = (dir / "Wardlight.db").string();
    std::ofstream(file, std::ios::binary) << start;
    TLightwardDB db{file};
    LookAtNoProcesses(db, dir.Path());
    TSettingsManager settings{db};
    THostManager manager{db, settings};
    manager.LoadHosts();
    if (run == 0) {
      TCopyAtWrite count(file, backup, std::numeric_limits<int>::max());
      change(db, manager);
      writes = count.Writes();
      count.End();
      ASSERT_GT(writes, 10) << "the change wrote too little to be copied over midway";
      continue;
    }
    // Now and then after the change has ended, too.
    const int atWrite = std::uniform_int_distribution<int>(1, writes + writes / 8)(random);
    SCOPED_TRACE("run " + std::to_string(run) + ", the copy at write " + std::to_string(atWrite) + " of " +
                 std::to_string(writes));
    TCopyAtWrite copy(file, backup, atWrite);
    try {
      change(db, manager);
    } catch (const std::exception&) {
      // Refused, or failed on a page of the copy read midway: either way, not committed.
    }
    copy.End();
    // cp takes no lock: one write of the change already past its check as cp cuts the file lands
    // in it, and no other. That page lies past the copy's end, where SQLite never reads (the
    // header gives the file's size in pages), or cp writes over it as it goes on; the copy's own
    // bytes are as it made them.
    const std::string now = BytesOfFile(file);
    size_t at = 0;
    while (at < now.size() && at < backup.size() && now[at] == backup[at])
      ++at;
    if (at != backup.size()) {
      ADD_FAILURE() << "the copy written into by the program: " << now.size() << " bytes for " << backup.size()
                    << ", the first other at " << at << ", copied at write " << copy.CopiedAtWrite();
      continue;
    }
    constexpr size_t PageSize = 4096;
    int pagesBeyond = 0;
    for (size_t page = backup.size(); page < now.size(); page += PageSize)
      pagesBeyond += now.compare(page, PageSize, std::string(std::min(PageSize, now.size() - page), '\0')) != 0;
    EXPECT_LE(pagesBeyond, 1) << "more than the write under way when the copy began";
    wltest::LookAtReplacedFile(db);
    ASSERT_TRUE(wltest::WaitUntilTrue([&] {
      { TSQLiteLock lock(db); }
      return db.ReplacedCount.load() + db.RefusedCount.load() != 0;
    }));
    EXPECT_EQ(db.ReplacedCount.load(), 1u) << "not opened anew as a file put in place";
    EXPECT_TRUE(BytesOfFile(file) == now) << "written into as it was opened";
    settings.Load();
    manager.LoadHosts();
    EXPECT_EQ(wltest::QueryText(db, "PRAGMA quick_check"), "ok");
    EXPECT_EQ(wltest::QueryText(db, "SELECT count(*) FROM HOST"), "200");
    EXPECT_EQ(wltest::QueryText(db, "SELECT count(*) FROM CHECK_HISTORY"), "10000");
    EXPECT_LE(db.TakeRefusedChanges().size(), 1u);
  }
}

}  // namespace

// An import of 200,000 hosts, whose pages reach the file long before its commit.
TEST(WriteRefusedStress, ABackupCopiedOverAnImportAtARandomMomentIsLeftAsCopied)
{
  wltest::TempDir dir;
  const std::string file = (dir / "Wardlight.db").string();
  {
    TLightwardDB db{file};
    TSettingsManager settings{db};
    THostManager manager{db, settings};
    manager.AddHost("running.example", 443, "");
  }
  const std::string start = BytesOfFile(file);
  const std::vector<THostManager::TNewHost> hosts = ImportedHosts(200000);
  CopyOverAtRandomWrites(start, [&](TLightwardDB&, THostManager& manager) { manager.StoreNewHosts(hosts, 2); });
}

// The purge of 30,000 history rows past the running list's retention, as the start-up pass makes
// it.
TEST(WriteRefusedStress, ABackupCopiedOverAPurgeAtARandomMomentIsLeftAsCopied)
{
  wltest::TempDir dir;
  const std::string file = (dir / "Wardlight.db").string();
  {
    TLightwardDB db{file};
    TSettingsManager settings{db};
    settings.SaveValues({{"DATA_RETENTION_DAYS", "90"}});
    THostManager manager{db, settings};
    manager.AddHost("running.example", 443, "");
    manager.LoadHosts();
    THostManagerLock lock(manager);
    AddOldHistory(db, manager.GetHost(0)->ID, 30000);
  }
  const std::string start = BytesOfFile(file);
  CopyOverAtRandomWrites(start, [](TLightwardDB&, THostManager& manager) { manager.PurgeHistory(); });
}

// A backup copied over the file after a commit's last write (at its sync), which no write of the
// commit could find: the commit, once done, reads the file again and takes it as one in
// question at once, so that whoever asks without the lock (the window, while the worker holds
// the database) is told it was put in place. Both commits: a transaction's, and the identity's
// own, given as the lock is let go after a host row was written outside a transaction.
TEST(WriteRefused, AFileCopiedOverAtTheCommitsSyncIsToldWithoutTheLock)
{
  struct TCase {
    const char* Name;
    std::function<void(TLightwardDB&, TAtMainWrite&, const std::function<void()>&)> Commit;
  };
  const TCase cases[] = {
      {"a transaction's commit",
       [](TLightwardDB& db, TAtMainWrite& at, const std::function<void()>& copy) {
         TSQLiteLock lock(db);
         db.BeginTransaction();
         db.Exec("INSERT INTO SETTING (NAME, VALUE) VALUES ('TILE_SIZE', '2')");
         at.Arm(TMainWrite::Sync, 1, copy);
         db.Commit();
       }},
      {"the identity's commit as the lock is let go",
       [](TLightwardDB& db, TAtMainWrite& at, const std::function<void()>& copy) {
         TSQLiteLock lock(db);
         db.Exec("INSERT INTO HOST (ADDRESS) VALUES ('written-alone.example')");
         at.Arm(TMainWrite::Sync, 1, copy);
       }},
  };
  wltest::TempDir backupDir;
  const std::string backup = MakeBackupOf((backupDir / "backup.db").string(), 2, 10);
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    wltest::TempDir dir;
    const std::string file = (dir / "Wardlight.db").string();
    TLightwardDB db{file};
    LookAtNoProcesses(db, dir.Path());
    // Takes the database as soon as the commit lets it go, and holds it, as the worker would.
    std::thread holder;
    std::mutex guard;
    std::condition_variable changed;
    bool holding = false, release = false;
    {
      TAtMainWrite at(file);
      c.Commit(db, at, [&] {
        CopyOver(file, backup);
        holder = std::thread([&] {
          TSQLiteLock lock(db);
          std::unique_lock<std::mutex> wait(guard);
          holding = true;
          changed.notify_all();
          changed.wait(wait, [&] { return release; });
        });
      });
      ASSERT_TRUE(at.Fired());
    }
    {
      std::unique_lock<std::mutex> wait(guard);
      changed.wait(wait, [&] { return holding; });
    }
    EXPECT_TRUE(BytesOfFile(file) == backup);
    EXPECT_TRUE(wltest::WaitUntilTrue([&] {
      db.FileReplaced();
      return db.FileLookedAt();
    }));
    EXPECT_TRUE(db.FileReplaced()) << "not told while the database is held";
    {
      std::lock_guard<std::mutex> wait(guard);
      release = true;
      changed.notify_all();
    }
    holder.join();
  }
}
