// A data folder of its own for each test: XDG_DATA_HOME points into a fresh temporary folder
// while the test runs, so the program's database is created there.
#pragma once

#include <gtest/gtest.h>

#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <optional>
#include <string_view>
#include <string>
#include <thread>
#include <vector>

#include "Core.HostManager.h"
#include "Core.Storage.h"
#include "TestSupport.h"

namespace wltest {

class DataFolderTest : public ::testing::Test {
protected:
  // Set in the constructor, so that members of a derived fixture already open their files in
  // the test's folder.
  DataFolderTest()
  {
    if (const char* old = std::getenv("XDG_DATA_HOME"))
      saved_ = old;
    setenv("XDG_DATA_HOME", data.Path().c_str(), 1);
  }
  ~DataFolderTest() override
  {
    if (saved_)
      setenv("XDG_DATA_HOME", saved_->c_str(), 1);
    else
      unsetenv("XDG_DATA_HOME");
  }
  std::string DbPath() const { return (data.Path() / "Brisvale" / "Wardlight" / "Wardlight.db").string(); }
  std::string Path(const std::string& name) const { return (data.Path() / name).string(); }

  TempDir data;

private:
  std::optional<std::string> saved_;
};

// The worker's turn with a target of the pass under way: its probe begun, and what the probe
// found handed in (handIn answers what ApplyResult or ApplyFailure answered). False, with
// nothing handed in, when the pass no longer probes the target's host.
inline bool ProbeTarget(THostManager& manager, TCheckTarget target,
                        const std::function<bool(THostManager&, const TCheckTarget&)>& handIn)
{
  return manager.BeginProbe(target) == TProbeTurn::ptProbe && handIn(manager, target);
}
inline bool ProbeTarget(THostManager& manager, const TCheckTarget& target, const TCertCheckResult& result)
{
  return ProbeTarget(manager, target, [&](THostManager& m, const TCheckTarget& t) { return m.ApplyResult(t, result); });
}
inline bool ProbeTargetFails(THostManager& manager, const TCheckTarget& target, const std::string& message)
{
  return ProbeTarget(manager, target,
                     [&](THostManager& m, const TCheckTarget& t) { return m.ApplyFailure(t, message); });
}

// A check of one host as the worker makes it when that host alone is asked to be checked: a
// pass over it, its probe, what the probe found handed in, the progress and the pass's end.
// Such a pass is no full one: it leaves a storage warning as it was. False when the host was
// not probed (not listed, disabled or refused). No other pass may be under way.
inline bool CheckHost(THostManager& manager, int32_t id,
                      const std::function<bool(THostManager&, const TCheckTarget&)>& handIn)
{
  const std::vector<int32_t> ids{id};
  const std::vector<TCheckTarget> targets = manager.BeginPass(&ids);
  bool counted = false;
  for (const TCheckTarget& target : targets)
    counted = ProbeTarget(manager, target, handIn) || counted;
  manager.SetProgressDone(counted ? 1 : 0);
  manager.EndPass();
  return counted;
}
inline bool CheckHost(THostManager& manager, int32_t id, const TCertCheckResult& result)
{
  return CheckHost(manager, id, [&](THostManager& m, const TCheckTarget& t) { return m.ApplyResult(t, result); });
}
inline bool CheckHostFails(THostManager& manager, int32_t id, const std::string& message)
{
  return CheckHost(manager, id, [&](THostManager& m, const TCheckTarget& t) { return m.ApplyFailure(t, message); });
}

// Runs the work in a child process that ends, with status 0, as its SQLite is about to delete a
// rollback journal: a commit has written the database file, and the journal stays beside it, hot,
// as when a program is killed at that moment. True when the child ended there.
inline bool StopAtJournalDeletion(const std::function<void()>& work)
{
  const pid_t child = fork();
  if (child < 0)
    return false;
  if (child == 0) {
    static sqlite3_vfs* const base = sqlite3_vfs_find(nullptr);
    static sqlite3_vfs stopping = *base;
    stopping.zName = "stop-at-journal-deletion";
    stopping.xDelete = [](sqlite3_vfs*, const char* name, int syncDirectory) {
      const std::string_view file(name);
      if (file.size() > 8 && file.substr(file.size() - 8) == "-journal")
        _exit(0);
      return base->xDelete(base, name, syncDirectory);
    };
    sqlite3_vfs_register(&stopping, 1);
    try {
      work();
    } catch (...) {
    }
    _exit(1);
  }
  int status = 0;
  waitpid(child, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Runs the work in a child process that ends, with status 0, right after its SQLite has written
// the database file once since the work called arm (the journal files are not counted): in the
// middle of a long change, the first page written as the cache is full; within a commit, its
// first page. The journal stays beside the file, hot, as when a program is killed at that moment.
// True when the child ended there. With firstPageOnly it ends only at a write of the first page
// (the header): in a commit, right after the first page it writes.
inline bool StopAtDatabaseWrite(const std::function<void(const std::function<void()>& arm)>& work,
                                bool firstPageOnly = false)
{
  const pid_t child = fork();
  if (child < 0)
    return false;
  if (child == 0) {
    static sqlite3_vfs* const base = sqlite3_vfs_find(nullptr);
    static sqlite3_vfs stopping = *base;
    static const sqlite3_io_methods* baseMethods = nullptr;
    static sqlite3_io_methods methods{};
    static bool armed = false;
    static bool pageOne = false;
    pageOne = firstPageOnly;
    stopping.zName = "stop-at-database-write";
    stopping.xOpen = [](sqlite3_vfs*, const char* name, sqlite3_file* file, int flags, int* outFlags) {
      const int rc = base->xOpen(base, name, file, flags, outFlags);
      if (rc == SQLITE_OK && (flags & SQLITE_OPEN_MAIN_DB) != 0 && file->pMethods != nullptr) {
        baseMethods = file->pMethods;
        methods = *baseMethods;
        methods.xWrite = [](sqlite3_file* f, const void* data, int amount, sqlite3_int64 offset) {
          const int written = baseMethods->xWrite(f, data, amount, offset);
          if (armed && (!pageOne || offset == 0))
            _exit(0);
          return written;
        };
        file->pMethods = &methods;
      }
      return rc;
    };
    sqlite3_vfs_register(&stopping, 1);
    try {
      work([] { armed = true; });
    } catch (...) {
    }
    _exit(1);
  }
  int status = 0;
  waitpid(child, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The standard output of the sqlite3 program run on a database file with one command.
inline std::string Sqlite3Output(const std::string& file, const std::string& command)
{
  return RunCommand("sqlite3 -batch '" + file + "' '" + command + "' 2>&1");
}

// Asks until the answer is yes, every 10 ms; false only when it is still no after the limit,
// which is there to end a test that fails, not to time anything.
inline bool WaitUntilTrue(const std::function<bool()>& done, std::chrono::seconds limit = std::chrono::seconds(300))
{
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > end)
      return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

// Waits for the answer of the look for a process still copying in the file put in the
// database's place (it runs on a thread of its own, started by whoever asks first), then takes
// the database once, as its users do: the file is tried then.
inline void LookAtReplacedFile(TSQLiteDBEx& db)
{
  EXPECT_TRUE(WaitUntilTrue([&] {
    db.FileReplaced();
    return db.FileLookedAt();
  }));
  TSQLiteLock lock(db);
}

// The rows of a query as text: columns joined by commas, rows by bars, NULL as <null>.
inline std::string QueryText(TLightwardDB& db, const std::string& sql)
{
  TSQLiteLock lock(db);
  db.Prepare(sql);
  std::string out;
  while (db.Step()) {
    if (!out.empty())
      out += "|";
    for (int i = 0; i < static_cast<int>(db.ColumnNames.size()); ++i)
      out += (i ? "," : "") + (db.ColumnIsNull(i) ? std::string("<null>") : db.ColumnText(i));
  }
  db.Finalize();
  return out;
}

// Damage of the kind a disk or another tool leaves, written into a closed database file whose
// table has a b-tree of two levels: its root points its second child at its third, so that a
// scan reads the third twice and never the second (SQLite's quick check sees it, a scan does
// not); or the header of its second child is overwritten, so that a scan fails there. Answers
// the number of the table's rows a scan still reads, or -1 when the tree is not of two levels.
enum class TTreeDamage { ChildPointsAtNext, LeafOverwritten };
inline int64_t DamageTableTree(const std::string& file, const std::string& table, TTreeDamage damage)
{
  int64_t root = 0, pageSize = 0;
  {
    TSQLiteDB db{file};
    db.Prepare("SELECT rootpage, (SELECT page_size FROM pragma_page_size) FROM sqlite_master WHERE name = :NAME");
    db.BindText("NAME", table);
    if (db.Step()) {
      root = db.ColumnInt64(0);
      pageSize = db.ColumnInt64(1);
    }
    db.Finalize();
  }
  std::fstream f(file, std::ios::in | std::ios::out | std::ios::binary);
  auto page = [&](int64_t number) {
    std::vector<unsigned char> bytes(static_cast<size_t>(pageSize));
    f.seekg((number - 1) * pageSize);
    f.read(reinterpret_cast<char*>(bytes.data()), pageSize);
    return bytes;
  };
  auto word = [](const std::vector<unsigned char>& b, size_t at, int size) {
    int64_t value = 0;
    for (int i = 0; i < size; ++i)
      value = value << 8 | b[at + static_cast<size_t>(i)];
    return value;
  };
  if (root < 2 || pageSize == 0)
    return -1;
  const std::vector<unsigned char> top = page(root);
  const int64_t cells = word(top, 3, 2);
  if (top[0] != 0x05 || cells < 3)
    return -1;
  // The children in key order: one per cell, then the right-most.
  std::vector<int64_t> children, rows;
  for (int64_t i = 0; i < cells; ++i)
    children.push_back(word(top, static_cast<size_t>(word(top, 12 + 2 * static_cast<size_t>(i), 2)), 4));
  children.push_back(word(top, 8, 4));
  for (int64_t child : children) {
    const std::vector<unsigned char> leaf = page(child);
    if (leaf[0] != 0x0D)
      return -1;
    rows.push_back(word(leaf, 3, 2));
  }
  int64_t total = 0;
  for (int64_t n : rows)
    total += n;
  if (damage == TTreeDamage::ChildPointsAtNext) {
    // The second cell's child pointer takes the third cell's value.
    const std::streamoff second = (root - 1) * pageSize + word(top, 14, 2);
    const std::streamoff third = (root - 1) * pageSize + word(top, 16, 2);
    char pointer[4];
    f.seekg(third);
    f.read(pointer, 4);
    f.seekp(second);
    f.write(pointer, 4);
    return f.good() ? total - rows[1] : -1;
  }
  const char garbage[8] = {'\xFF', '\xFF', '\xFF', '\xFF', '\xFF', '\xFF', '\xFF', '\xFF'};
  f.seekp((children[1] - 1) * pageSize);
  f.write(garbage, sizeof garbage);
  return f.good() ? rows[0] : -1;
}

}  // namespace wltest
