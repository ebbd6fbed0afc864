// Configurations from elsewhere and the host rows they carry, through the real database: files
// crafted with Python's sqlite3 module whose schema would stop the program (a collation nobody
// has, a CHECK, a conflict clause that drops rows, IDs beyond 32 bits), files that are empty or
// cannot be read, and a database file that is read-only for a while. Each is rebuilt or refused
// with the current hosts kept, and the program starts again afterwards.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <random>
#include <set>

#include "Base.Classes.h"
#include "Core.HostManager.h"
#include "Core.Settings.h"
#include "Core.Storage.h"
#include "CoreTestSupport.h"
#include "FifoSupport.h"
#include "WholeHistory.h"

namespace {

constexpr int64_t Id32 = 4294967296;  // 2^32

// The program's own schema as a file of another build would hold it, with one clause changed.
std::string HostTable(const std::string& id, const std::string& displayName, const std::string& sortOrder)
{
  return "CREATE TABLE HOST (ID INTEGER PRIMARY KEY" + id + ", ADDRESS TEXT NOT NULL, DISPLAY_NAME TEXT" +
         displayName + ", PORT INTEGER DEFAULT 443, ENABLED INTEGER DEFAULT 1, SORT_ORDER INTEGER" + sortOrder +
         " DEFAULT 0, CREATED_AT TEXT DEFAULT (datetime('now')))";
}

const char* const OtherTables =
    "CREATE TABLE SETTING (NAME TEXT PRIMARY KEY, VALUE TEXT);"
    "CREATE INDEX IDX_HOST_ADDRESS ON HOST(ADDRESS);"
    "CREATE TABLE CHECK_HISTORY (ID INTEGER PRIMARY KEY, HOST_ID INTEGER NOT NULL, FIRST_SEEN TEXT NOT NULL, "
    "LAST_SEEN TEXT NOT NULL, CHECK_COUNT INTEGER DEFAULT 1, STATUS INTEGER NOT NULL, GRADE TEXT, SUBJECT_CN TEXT, "
    "ISSUER TEXT, SERIAL_NUMBER TEXT, NOT_BEFORE TEXT, NOT_AFTER TEXT, SANS TEXT, FINGERPRINT TEXT, KEY_ALGORITHM "
    "TEXT, KEY_SIZE INTEGER, SIGNATURE_ALGORITHM TEXT, IS_SELF_SIGNED INTEGER DEFAULT 0, TLS_VERSION TEXT, "
    "CIPHER_SUITE TEXT, ERROR_MESSAGE TEXT, FOREIGN KEY (HOST_ID) REFERENCES HOST(ID) ON DELETE CASCADE);";

class ConfigurationImport : public wltest::DataFolderTest {
protected:
  void SetUp() override
  {
    if (!wltest::HaveProgram("python3"))
      GTEST_SKIP() << "python3 is not installed";
  }

  // Makes a database file with Python's sqlite3 module, which knows the collation "nosuch" the
  // program does not; hosts a and b, each with a history row named after it, and one setting.
  void Craft(const std::string& file, const std::string& hostTable, int64_t idA, int64_t idB)
  {
    const std::string script = "import sqlite3,sys\n"
                               "c=sqlite3.connect(sys.argv[1])\n"
                               "c.create_collation('nosuch',lambda x,y:(x>y)-(x<y))\n"
                               "c.executescript(sys.argv[2])\n"
                               "a,b=int(sys.argv[3]),int(sys.argv[4])\n"
                               "c.execute(\"INSERT INTO HOST (ID,ADDRESS,DISPLAY_NAME,SORT_ORDER) VALUES (?,'a.example','A',0),(?,'b.example','B',1)\",(a,b))\n"
                               "c.execute(\"INSERT INTO CHECK_HISTORY (HOST_ID,FIRST_SEEN,LAST_SEEN,STATUS,ERROR_MESSAGE) VALUES (?,'2025-01-01 00:00:00','2025-01-01 00:00:00',5,'of a'),(?,'2025-01-01 00:00:00','2025-01-01 00:00:00',5,'of b')\",(a,b))\n"
                               "c.execute(\"INSERT INTO SETTING VALUES ('TIMEOUT','7000')\")\n"
                               "c.commit()\n";
    std::ofstream(Path("craft.py")) << script;
    const std::string out = wltest::RunCommand("python3 '" + Path("craft.py") + "' '" + file + "' \"" + hostTable +
                                               ";" + OtherTables + "\" " + std::to_string(idA) + " " +
                                               std::to_string(idB) + " 2>&1");
    ASSERT_EQ(out, "") << file;
  }

  // Each host of the manager as "ID address", and the same read from the database.
  static std::vector<std::string> ListOf(THostManager& manager)
  {
    std::vector<std::string> out;
    for (const THostSnapshot& s : manager.GetSnapshots())
      out.push_back(std::to_string(s.ID) + " " + s.Address);
    return out;
  }
  static std::vector<std::string> RowsOf(TLightwardDB& db)
  {
    std::vector<std::string> out;
    TSQLiteLock lock(db);
    db.Prepare("SELECT ID, ADDRESS FROM HOST ORDER BY SORT_ORDER, ID");
    while (db.Step())
      out.push_back(std::to_string(db.ColumnInt64(0)) + " " + db.ColumnText(1));
    db.Finalize();
    return out;
  }

  // What the program does at start: the database, the settings, the hosts.
  static void StartsAgain(const std::vector<std::string>& addresses)
  {
    TLightwardDB db;
    TSettingsManager settings{db};
    THostManager manager{db, settings};
    ASSERT_NO_THROW(manager.LoadHosts());
    std::vector<std::string> shown;
    for (const THostSnapshot& s : manager.GetSnapshots())
      shown.push_back(s.Address);
    EXPECT_EQ(shown, addresses);
    EXPECT_EQ(ListOf(manager), RowsOf(db));
  }

  // The two hosts of a crafted file load as two hosts with IDs a host can carry, each with its
  // own history.
  static void ExpectTwoHostsWithTheirHistory(THostManager& manager, std::vector<THostSnapshot>& hosts)
  {
    ASSERT_NO_THROW(manager.LoadHosts());
    hosts = manager.GetSnapshots();
    ASSERT_EQ(hosts.size(), 2u);
    EXPECT_NE(hosts[0].ID, hosts[1].ID);
    for (const THostSnapshot& host : hosts) {
      EXPECT_GE(host.ID, 1);
      const std::vector<TCheckHistoryRecord> history = WholeHistory(manager, host.ID);
      ASSERT_EQ(history.size(), 1u) << host.Address;
      EXPECT_EQ(history[0].ErrorMessage, "of " + host.Address.substr(0, 1));
    }
  }

  // The same, and removing one removes that one alone, in the list and in the database.
  static void ExpectTwoDistinctHosts(TLightwardDB& db, THostManager& manager)
  {
    std::vector<THostSnapshot> hosts;
    ExpectTwoHostsWithTheirHistory(manager, hosts);
    if (::testing::Test::HasFatalFailure())
      return;
    EXPECT_EQ(ListOf(manager), RowsOf(db));
    manager.RemoveHostByID(hosts[0].ID);
    EXPECT_EQ(RowsOf(db), (std::vector<std::string>{std::to_string(hosts[1].ID) + " b.example"}));
    EXPECT_EQ(ListOf(manager), RowsOf(db));
    EXPECT_EQ(wltest::QueryText(db, "SELECT ERROR_MESSAGE FROM CHECK_HISTORY"), "of b");
  }
};

// A clause of the file's schema that the schema check does not compare would survive a copy of
// the file: the collation stops the host list from loading at every start, the CHECK refuses a
// fourth host, the conflict clause drops a host without a name. The file is rebuilt instead.
TEST_F(ConfigurationImport, CraftedSchemasAreRebuiltFromTheProgramsOwn)
{
  struct Case {
    const char* what;
    std::string hostTable;
  } cases[] = {
      {"unknown collation", HostTable("", "", " COLLATE nosuch")},
      {"CHECK (ID < 4)", HostTable(" CHECK (ID < 4)", "", "")},
      {"NOT NULL ON CONFLICT IGNORE", HostTable("", " NOT NULL ON CONFLICT IGNORE", "")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove(DbPath());
    const std::string file = Path("crafted.db");
    std::filesystem::remove(file);
    Craft(file, c.hostTable, 1, 2);
    {
      TLightwardDB db;
      TSettingsManager settings{db};
      THostManager manager{db, settings};
      manager.AddHost("current.example", 443, "Current");
      {
        TSQLiteLock lock(db);
        ASSERT_NO_THROW(db.Restore(file));
      }
      settings.Load();
      EXPECT_EQ(settings.GetInt("TIMEOUT", 0), 7000);
      ASSERT_NO_THROW(manager.LoadHosts());
      EXPECT_EQ(ListOf(manager), (std::vector<std::string>{"1 a.example", "2 b.example"}));
      for (const char* address : {"c.example", "d.example", "e.example"})
        EXPECT_NO_THROW(manager.AddHost(address, 443, ""));
      EXPECT_EQ(ListOf(manager), RowsOf(db));
      EXPECT_EQ(wltest::QueryText(db, "SELECT sql FROM sqlite_master WHERE name = 'HOST'"),
                "CREATE TABLE HOST (ID INTEGER PRIMARY KEY, ADDRESS TEXT NOT NULL, DISPLAY_NAME TEXT, PORT INTEGER "
                "DEFAULT 443, ENABLED INTEGER DEFAULT 1, SORT_ORDER INTEGER DEFAULT 0, CREATED_AT TEXT DEFAULT "
                "(datetime('now')))");
      EXPECT_FALSE(std::filesystem::exists(DbPath() + ".old"));
    }
    StartsAgain({"a.example", "b.example", "c.example", "d.example", "e.example"});
  }
}

// A file that holds nothing, or that cannot be read, is refused with a sentence that says so;
// the current hosts stay and the program starts as before.
TEST_F(ConfigurationImport, EmptyAndUnreadableFilesAreRefusedPlainly)
{
  {
    TLightwardDB db;
    TSettingsManager settings{db};
    THostManager manager{db, settings};
    manager.AddHost("current.example", 443, "");
    std::ofstream(Path("empty.db")).close();
    std::filesystem::create_directory(Path("folder.db"));
    struct Case {
      std::string file;
      const char* error;
    } cases[] = {
        {Path("empty.db"), "The chosen file is empty, so it holds no configuration."},
        {Path("folder.db"), "The chosen file cannot be read."},
    };
    for (const Case& c : cases) {
      TSQLiteLock lock(db);
      try {
        db.Restore(c.file);
        ADD_FAILURE() << c.file << " taken";
      } catch (const ESQLiteException& e) {
        EXPECT_EQ(e.Message(), c.error) << c.file;
      }
      EXPECT_EQ(RowsOf(db), ListOf(manager)) << c.file;
    }
    EXPECT_EQ(ListOf(manager).size(), 1u);
  }
  StartsAgain({"current.example"});
}

// A named pipe chosen as the configuration is refused at once, before SQLite would open it and
// wait for a writer; the current hosts stay.
TEST_F(ConfigurationImport, ANamedPipeIsRefusedWithoutWaiting)
{
  TLightwardDB db;
  TSettingsManager settings{db};
  THostManager manager{db, settings};
  manager.AddHost("current.example", 443, "");
  ASSERT_TRUE(wltest::MakeFifo(Path("pipe.db")));
  std::string error;
  EXPECT_TRUE(wltest::RunAgainstFifo(Path("pipe.db"), [&] {
    try {
      db.PrepareRestore(Path("pipe.db"));
    } catch (const ESQLiteException& e) {
      error = e.Message();
    }
  })) << "the import waited for the named pipe";
  EXPECT_EQ(error, NotRegularFileText);
  EXPECT_EQ(RowsOf(db), (std::vector<std::string>{"1 current.example"}));
}

// The new database is made on another thread while the database stays in use: its progress
// rises to the end, the copy is readable by its owner alone from its creation on, and a stop
// asked for half-way leaves nothing behind. Put in place, it is the database.
TEST_F(ConfigurationImport, APreparedCopyReportsProgressStopsOnRequestAndIsPrivate)
{
  TLightwardDB db;
  TSettingsManager settings{db};
  THostManager manager{db, settings};
  manager.AddHost("current.example", 443, "");
  {
    std::filesystem::create_directories(Path("source"));
    TLightwardDB source(Path("source/Wardlight.db"));
    TSQLiteLock lock(source);
    source.Exec("INSERT INTO HOST (ID, ADDRESS) VALUES (1, 'imported.example')");
    source.Exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 200000) INSERT INTO "
                "CHECK_HISTORY (HOST_ID, FIRST_SEEN, LAST_SEEN, STATUS, FINGERPRINT) SELECT 1, '2025-01-01 00:00:00', "
                "'2025-01-01 00:00:00', 1, printf('%064x', i) FROM n");
  }
  // The database readable by its owner alone, as the copy must be from its creation on.
  ASSERT_EQ(chmod(DbPath().c_str(), 0600), 0);
  const std::filesystem::path folder = std::filesystem::path(DbPath()).parent_path();
  auto tempFiles = [&] {
    std::vector<std::filesystem::path> found;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
      if (entry.path().filename().string().find(".tmp-") != std::string::npos)
        found.push_back(entry.path());
    return found;
  };
  for (const bool stop : {true, false}) {
    SCOPED_TRACE(stop ? "stopped" : "to the end");
    TCopyProgress progress;
    std::string prepared;
    std::exception_ptr error;
    std::atomic<bool> finished{false};
    std::thread worker([&] {
      try {
        prepared = db.PrepareRestore(Path("source/Wardlight.db"), &progress);
      } catch (...) {
        error = std::current_exception();
      }
      finished = true;
    });
    std::vector<int32_t> seen;
    std::set<unsigned> modes;
    while (!finished) {
      for (const auto& temp : tempFiles()) {
        struct stat st {};
        if (temp.string().find("-journal") == std::string::npos && stat(temp.c_str(), &st) == 0)
          modes.insert(st.st_mode & 0777);
      }
      const int32_t now = progress.Permille;
      if (seen.empty() || seen.back() != now)
        seen.push_back(now);
      if (stop && now > 0)
        progress.Stop = true;
      // The database answers meanwhile.
      EXPECT_EQ(RowsOf(db), (std::vector<std::string>{"1 current.example"}));
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    worker.join();
    EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
    EXPECT_GT(seen.size(), stop ? 1u : 2u) << "no progress between the start and the end";
    for (unsigned mode : modes)
      EXPECT_EQ(mode, 0600u) << "the copy could be read by others";
    if (stop) {
      ASSERT_TRUE(error);
      EXPECT_THROW(std::rethrow_exception(error), ESQLiteCancelled);
      EXPECT_TRUE(tempFiles().empty());
      EXPECT_EQ(RowsOf(db), (std::vector<std::string>{"1 current.example"}));
      continue;
    }
    ASSERT_FALSE(error);
    EXPECT_EQ(progress.Permille, 1000);
    {
      TSQLiteLock lock(db);
      db.InstallRestore(prepared);
      db.DiscardPrevious();
    }
    EXPECT_EQ(RowsOf(db), (std::vector<std::string>{"1 imported.example"}));
    EXPECT_EQ(wltest::QueryText(db, "SELECT COUNT(*) FROM CHECK_HISTORY"), "200000");
    EXPECT_TRUE(tempFiles().empty());
  }
}

// A second copy of the program on the same data folder, after the first imported a
// configuration (a new file renamed into place): its next use of the database opens the new
// file, reads the imported rows and writes where the first copy reads.
TEST_F(ConfigurationImport, ASecondConnectionOpensTheFileThatReplacedItsOwn)
{
  TLightwardDB first;
  TLightwardDB second;
  EXPECT_EQ(RowsOf(second), std::vector<std::string>{});
  Craft(Path("crafted.db"), HostTable("", "", ""), 1, 2);
  {
    TSQLiteLock lock(first);
    first.Restore(Path("crafted.db"));
  }
  const uint64_t replaced = second.ReplacedCount;
  wltest::LookAtReplacedFile(second);
  EXPECT_EQ(RowsOf(second), (std::vector<std::string>{"1 a.example", "2 b.example"}));
  EXPECT_EQ(second.ReplacedCount, replaced + 1);
  EXPECT_EQ(RowsOf(first), (std::vector<std::string>{"1 a.example", "2 b.example"}));
  EXPECT_EQ(first.ReplacedCount, 0u) << "its own import is no replacement";
  {
    TSQLiteLock lock(second);
    EXPECT_NO_THROW(second.Exec("INSERT INTO HOST (ID, ADDRESS, SORT_ORDER) VALUES (3, 'c.example', 2)"));
  }
  // Host rows the other copy wrote are a change this one did not make: a list read before is
  // read anew.
  wltest::LookAtReplacedFile(first);
  EXPECT_EQ(RowsOf(first), (std::vector<std::string>{"1 a.example", "2 b.example", "3 c.example"}));
  EXPECT_EQ(first.ReplacedCount, 1u);
}

// Root reads every file whatever its permissions: the program runs in a child process as a user
// without that right, in the test's folder given to that user.
TEST_F(ConfigurationImport, AFileWithoutReadPermissionIsRefusedPlainly)
{
  std::string why;
  const std::optional<std::string> refusal = wltest::RunUnprivileged(
      data.Path(),
      [&]() -> std::string {
        TLightwardDB db;
        {
          TSQLiteLock lock(db);
          db.Backup(Path("locked.db"), false);
        }
        if (chmod(Path("locked.db").c_str(), 0) != 0)
          return "the file's permissions were kept";
        TSQLiteLock lock(db);
        try {
          db.Restore(Path("locked.db"));
          return "taken";
        } catch (const ESQLiteException& e) {
          return e.Message();
        }
      },
      why);
  ASSERT_TRUE(refusal.has_value()) << why;
  EXPECT_EQ(*refusal, "The chosen file cannot be read.");
}

// The previous database stays beside the new one until it is let go, and goes back into place
// on request, with its rows.
TEST_F(ConfigurationImport, ThePreviousDatabaseIsKeptUntilLetGoAndCanBePutBack)
{
  TLightwardDB db;
  Craft(Path("crafted.db"), HostTable("", "", ""), 1, 2);
  {
    TSQLiteLock lock(db);
    db.Exec("INSERT INTO HOST (ADDRESS) VALUES ('current.example')");
    db.RestoreKeepingPrevious(Path("crafted.db"));
  }
  EXPECT_TRUE(std::filesystem::exists(DbPath() + ".old"));
  EXPECT_EQ(wltest::QueryText(db, "SELECT ADDRESS FROM HOST ORDER BY ID"), "a.example|b.example");
  {
    TSQLiteLock lock(db);
    db.RevertRestore();
  }
  EXPECT_FALSE(std::filesystem::exists(DbPath() + ".old"));
  EXPECT_EQ(wltest::QueryText(db, "SELECT ADDRESS FROM HOST"), "current.example");
  EXPECT_EQ(wltest::QueryText(db, "PRAGMA foreign_keys"), "1");
  {
    TSQLiteLock lock(db);
    db.RestoreKeepingPrevious(Path("crafted.db"));
    db.DiscardPrevious();
    EXPECT_THROW(db.RevertRestore(), ESQLiteException);
  }
  EXPECT_FALSE(std::filesystem::exists(DbPath() + ".old"));
  EXPECT_EQ(wltest::QueryText(db, "SELECT ADDRESS FROM HOST ORDER BY ID"), "a.example|b.example");
}

// IDs 2^32 and 2^32 + 1 read as 32-bit numbers are 0 and 1: two hosts whose results and removal
// meet the wrong row. Whichever way they arrive, they are given IDs a host can carry.
TEST_F(ConfigurationImport, IdsBeyond32BitsAreNeverCutOnLoad)
{
  {
    std::filesystem::create_directories(std::filesystem::path(DbPath()).parent_path());
    Craft(DbPath(), HostTable("", "", ""), Id32, Id32 + 1);
  }
  TLightwardDB db;
  TSettingsManager settings{db};
  THostManager manager{db, settings};
  ExpectTwoDistinctHosts(db, manager);
}

TEST_F(ConfigurationImport, IdsBeyond32BitsAreNeverCutOnImport)
{
  Craft(Path("crafted.db"), HostTable("", "", ""), Id32, Id32 + 1);
  TLightwardDB db;
  TSettingsManager settings{db};
  THostManager manager{db, settings};
  manager.AddHost("current.example", 443, "");
  {
    TSQLiteLock lock(db);
    db.Restore(Path("crafted.db"));
  }
  ExpectTwoDistinctHosts(db, manager);
}

TEST_F(ConfigurationImport, IdsBeyond32BitsAreNeverAssignedOnInsert)
{
  TLightwardDB db;
  TSettingsManager settings{db};
  THostManager manager{db, settings};
  {
    TSQLiteLock lock(db);
    db.Exec("INSERT INTO HOST (ID, ADDRESS) VALUES (1, 'first.example'), (2147483647, 'last.example')");
  }
  manager.LoadHosts();
  std::set<int32_t> ids{1, 2147483647};
  for (const char* address : {"new.example", "newer.example"}) {
    THost* added = manager.AddHost(address, 443, "");
    EXPECT_TRUE(ids.insert(added->ID).second) << added->ID;
    EXPECT_GE(added->ID, 1);
    EXPECT_EQ(wltest::QueryText(db, std::string("SELECT ID FROM HOST WHERE ADDRESS = '") + address + "'"),
              std::to_string(added->ID));
  }
  EXPECT_EQ(ListOf(manager), RowsOf(db));
}

// A write the database takes without error but without changing a row (the row was deleted
// behind the program's back; a conflict clause an earlier build's import left in the schema)
// raises, and the list keeps what it had.
TEST_F(ConfigurationImport, AWriteThatChangesNoRowRaisesAndChangesNothing)
{
  std::filesystem::create_directories(std::filesystem::path(DbPath()).parent_path());
  Craft(DbPath(), HostTable("", " NOT NULL ON CONFLICT IGNORE", ""), 1, 2);
  TLightwardDB db;
  TSettingsManager settings{db};
  THostManager manager{db, settings};
  manager.LoadHosts();
  const std::vector<std::string> before = ListOf(manager);
  try {
    manager.AddHost("nameless.example", 443, "");
    ADD_FAILURE() << "a host the database dropped was added";
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), THostManager::NotStoredText);
  }
  EXPECT_EQ(ListOf(manager), before);
  EXPECT_EQ(RowsOf(db), before);

  {
    TSQLiteLock lock(db);
    db.Exec("DELETE FROM HOST WHERE ADDRESS = 'a.example'");
  }
  THostManagerLock lock(manager);
  THost* a = manager.GetHost(0);
  THost values = *a;
  values.Address = "changed.example";
  values.Enabled = false;
  try {
    manager.UpdateHost(a, values);
    ADD_FAILURE() << "an update of no row passed";
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), THostManager::NotFoundText);
  }
  EXPECT_EQ(a->Address, "a.example");
  EXPECT_TRUE(a->Enabled);
}

// A database file that SQLite could open only for reading (here: on a file system mounted
// read-only, or without write permission) is opened again once it can be written: hosts are
// moved and removed, and results saved, from then on without a restart.
TEST_F(ConfigurationImport, AReadOnlyDatabaseIsOpenedAgainOnceWritable)
{
  wltest::ReadOnlyFolder folder(DbPath());
  if (!folder.Ready())
    GTEST_SKIP() << "cannot mount a small file system here";
  int32_t id = 0, other = 0;
  {
    TLightwardDB db;
    TSettingsManager settings{db};
    THostManager manager{db, settings};
    id = manager.AddHost("host.example", 443, "")->ID;
    other = manager.AddHost("other.example", 443, "")->ID;
  }
  ASSERT_TRUE(folder.SetWritable(false));
  TLightwardDB db;
  TSettingsManager settings{db};
  THostManager manager{db, settings};
  manager.LoadHosts();
  TCertCheckResult result;
  result.Status = TCertStatus::csUnreachable;
  result.ErrorMessage = "refused";
  EXPECT_TRUE(wltest::CheckHost(manager, id, result));
  EXPECT_EQ(manager.GetStorageError().rfind("Attempt to write a readonly database", 0), 0u)
      << manager.GetStorageError();
  ASSERT_TRUE(folder.SetWritable(true));
  EXPECT_NO_THROW(manager.Reorder({other, id}));
  EXPECT_NO_THROW(manager.RemoveHostByID(other));
  EXPECT_EQ(wltest::QueryText(db, "SELECT ADDRESS, SORT_ORDER FROM HOST"), "host.example,1");
  const std::vector<TCheckTarget> targets = manager.BeginPass(nullptr);
  ASSERT_EQ(targets.size(), 1u);
  EXPECT_TRUE(wltest::ProbeTarget(manager, targets[0], result));
  manager.SetProgressDone(1);
  manager.EndPass();
  EXPECT_EQ(manager.GetStorageError(), "");
  EXPECT_EQ(wltest::QueryText(db, "SELECT count(*) FROM CHECK_HISTORY"), "1");
  EXPECT_NO_THROW(manager.AddHost("another.example", 443, ""));
}

// Saving the settings and purging old history rows are writes like those of a host: each fails
// while the database file is read-only, and once it can be written each lands without a restart.
TEST_F(ConfigurationImport, SettingsAndHistoryPurgeOpenAReadOnlyDatabaseAgain)
{
  wltest::ReadOnlyFolder folder(DbPath());
  if (!folder.Ready())
    GTEST_SKIP() << "cannot mount a small file system here";
  {
    TLightwardDB db;
    TSettingsManager settings{db};
    THostManager manager{db, settings};
    manager.AddHost("host.example", 443, "");
  }
  struct Case {
    const char* what;
    std::function<void(TSettingsManager&, THostManager&)> write;
    const char* query;
    const char* before;
    const char* after;
  } cases[] = {
      {"settings saved",
       [](TSettingsManager& settings, THostManager&) {
         settings.SetInt("TIMEOUT", 9000);
         settings.Save();
       },
       "SELECT VALUE FROM SETTING WHERE NAME = 'TIMEOUT'", "", "9000"},
      {"history purged", [](TSettingsManager&, THostManager& manager) { manager.PurgeHistory(); },
       "SELECT count(*) FROM CHECK_HISTORY", "1", "0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    {
      TLightwardDB db;
      TSQLiteLock lock(db);
      db.Exec("DELETE FROM SETTING");
      db.Exec("DELETE FROM CHECK_HISTORY");
      db.Exec("INSERT INTO CHECK_HISTORY (HOST_ID, FIRST_SEEN, LAST_SEEN, STATUS) SELECT ID, '2000-01-01 00:00:00', "
              "'2000-01-01 00:00:00', 5 FROM HOST");
    }
    ASSERT_TRUE(folder.SetWritable(false));
    TLightwardDB db;
    TSettingsManager settings{db};
    THostManager manager{db, settings};
    manager.LoadHosts();
    EXPECT_ANY_THROW(c.write(settings, manager));
    EXPECT_EQ(wltest::QueryText(db, c.query), c.before);
    ASSERT_TRUE(folder.SetWritable(true));
    EXPECT_NO_THROW(c.write(settings, manager));
    EXPECT_EQ(wltest::QueryText(db, c.query), c.after);
  }
}

// ENABLED and SORT_ORDER of a file another tool wrote may hold integers beyond 32 bits, in the
// program's own database file as in an imported one: a host is enabled when its value is not 0,
// the list follows the whole value, and an edit of the host stores the values it read.
TEST_F(ConfigurationImport, EnabledAndSortOrderAreReadWithAllTheirBits)
{
  for (const bool imported : {false, true}) {
    SCOPED_TRACE(imported ? "imported" : "the program's own file");
    std::filesystem::remove(DbPath());
    std::filesystem::create_directories(std::filesystem::path(DbPath()).parent_path());
    const std::string file = imported ? Path("crafted.db") : DbPath();
    std::filesystem::remove(file);
    Craft(file, HostTable("", "", ""), 1, 2);
    std::ofstream(Path("values.py"))
        << "import sqlite3,sys\n"
           "c=sqlite3.connect(sys.argv[1])\n"
           "c.execute('UPDATE HOST SET ENABLED = ?, SORT_ORDER = ? WHERE ID = 1', (2**32, 5000000000))\n"
           "c.execute('UPDATE HOST SET ENABLED = 0, SORT_ORDER = -1 WHERE ID = 2')\n"
           "c.execute(\"INSERT INTO HOST (ID, ADDRESS, ENABLED, SORT_ORDER) VALUES (3, 'c.example', ?, ?)\", (-2**32, 2**32))\n"
           "c.commit()\n";
    const std::string out = wltest::RunCommand("python3 '" + Path("values.py") + "' '" + file + "' 2>&1");
    ASSERT_EQ(out, "");
    {
      TLightwardDB db;
      TSettingsManager settings{db};
      THostManager manager{db, settings};
      if (imported) {
        manager.AddHost("current.example", 443, "");
        TSQLiteLock lock(db);
        ASSERT_NO_THROW(db.Restore(file));
      }
      manager.LoadHosts();
      std::vector<std::string> shown;
      for (const THostSnapshot& s : manager.GetSnapshots())
        shown.push_back(s.Address + " " + (s.Enabled ? "on " : "off ") + std::to_string(s.SortOrder));
      EXPECT_EQ(shown, (std::vector<std::string>{"b.example off -1", "c.example on 4294967296",
                                                 "a.example on 5000000000"}));
      THostManagerLock lock(manager);
      THost* a = manager.FindByID(1);
      ASSERT_NE(a, nullptr);
      THost values = *a;
      values.DisplayName = "Edited";
      ASSERT_NO_THROW(manager.UpdateHost(a, values));
      EXPECT_EQ(wltest::QueryText(db, "SELECT ENABLED, SORT_ORDER FROM HOST WHERE ID = 1"), "1,5000000000");
    }
    StartsAgain({"b.example", "c.example", "a.example"});
  }
}

}  // namespace

namespace {

// A history row another tool wrote, with ten megabytes in each of three of its texts.
void WriteHugeHistoryRow(TLightwardDB& db, int64_t hostId)
{
  TSQLiteLock lock(db);
  db.Exec("INSERT INTO CHECK_HISTORY (HOST_ID, FIRST_SEEN, LAST_SEEN, STATUS, SUBJECT_CN, SANS, ERROR_MESSAGE) "
          "VALUES (" + std::to_string(hostId) + ", '2025-01-01 00:00:00', '2025-01-01 00:00:00', 5, "
          "hex(zeroblob(5000000)), hex(zeroblob(5000000)), hex(zeroblob(5000000)))");
}

}  // namespace

// Ten megabytes in a history text cost every view that shows the host's history: an import takes
// each text cut to the bound with a mark, and rows already in the database are read cut.
TEST_F(ConfigurationImport, HistoryTextsOfMegabytesAreCutAtImportAndWhenRead)
{
  const std::string file = Path("big.db");
  {
    TLightwardDB other{file};
    {
      TSQLiteLock lock(other);
      other.Exec("INSERT INTO HOST (ID, ADDRESS) VALUES (1, 'big.example')");
    }
    WriteHugeHistoryRow(other, 1);
  }
  TLightwardDB db;
  TSettingsManager settings{db};
  THostManager manager{db, settings};
  {
    TSQLiteLock lock(db);
    db.Restore(file);
  }
  const std::string bound = std::to_string(MaxStoredTextChars);
  EXPECT_EQ(wltest::QueryText(db, "SELECT length(SUBJECT_CN), length(SANS), length(ERROR_MESSAGE), "
                                  "substr(SUBJECT_CN, -2), ADDRESS FROM CHECK_HISTORY, HOST"),
            bound + "," + bound + "," + bound + ",0\xE2\x80\xA6,big.example");

  // Rows another tool wrote into the database the program starts with: a history row, a host
  // with a name of ten megabytes and a setting as long.
  WriteHugeHistoryRow(db, 1);
  {
    TSQLiteLock lock(db);
    db.Exec("INSERT INTO HOST (ID, ADDRESS, DISPLAY_NAME, SORT_ORDER) VALUES (2, 'long.example', "
            "hex(zeroblob(5000000)), 1)");
    db.Exec("INSERT OR REPLACE INTO SETTING (NAME, VALUE) VALUES ('COLOR_SCHEME', hex(zeroblob(5000000)))");
  }
  settings.Load();
  EXPECT_LE(settings.GetString("COLOR_SCHEME", "").size(), MaxStoredTextBytes);
  manager.LoadHosts();
  {
    THostManagerLock lock(manager);
    const THost* named = manager.FindByID(2);
    ASSERT_NE(named, nullptr);
    EXPECT_LE(named->DisplayName.size(), MaxStoredTextBytes);
    EXPECT_TRUE(named->Refused);
  }
  const std::vector<TCheckHistoryRecord> history = WholeHistory(manager, 1);
  ASSERT_EQ(history.size(), 2u);
  for (const TCheckHistoryRecord& r : history) {
    for (const std::string* text : {&r.SubjectCN, &r.SANs, &r.ErrorMessage}) {
      EXPECT_LE(text->size(), MaxStoredTextBytes);
      EXPECT_GE(text->size(), MaxStoredTextChars);
      EXPECT_EQ(text->substr(text->size() - 4), "0\xE2\x80\xA6");
    }
  }
}

// Texts whose bytes hide their length from a count that stops at a NUL or passes over stray
// continuation bytes, and UTF-8 in a blob, counted by bytes: each is cut to the bound at a
// character boundary, with the mark, when a configuration brings it in and when the program
// reads it from rows another tool wrote. A NUL counts as a character, and so does each
// ill-formed run (shown as one replacement character).
TEST_F(ConfigurationImport, EveryTextIsCutToTheBoundAtACharacterWhateverItsBytes)
{
  auto times = [](const std::string& unit, size_t count) {
    std::string out;
    for (size_t i = 0; i < count; ++i)
      out += unit;
    return out;
  };
  auto hex = [](const std::string& bytes) {
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : bytes) {
      out += digits[c >> 4];
      out += digits[c & 15];
    }
    return out;
  };
  const size_t keep = MaxStoredTextChars - 1;  // characters before the mark
  const std::string mark = "\xE2\x80\xA6", nul(1, '\0'), euro = "\xE2\x82\xAC", face = "\xF0\x9F\x98\x80";
  const struct {
    const char* name;
    std::string bytes;
    bool blob;
    std::string stored;
  } cases[] = {
      {"a NUL first", nul + times("b", 20000), false, nul + times("b", keep - 1) + mark},
      {"NULs only", times(nul, 20000), false, times(nul, keep) + mark},
      {"stray continuation bytes", times("\x80", 20000), false, times("\x80", keep) + mark},
      {"a character, then stray continuation bytes", "\xC3\x80" + times("\x80", 20000), false,
       "\xC3\x80" + times("\x80", keep - 1) + mark},
      {"three-byte characters in a blob", times(euro, 10000), true, times(euro, keep) + mark},
      {"four-byte characters up to the bound", times(face, MaxStoredTextChars), false,
       times(face, MaxStoredTextChars)},
      {"one character over", times("x", MaxStoredTextChars + 1), false, times("x", keep) + mark},
  };
  auto insertAll = [&](TLightwardDB& into) {
    TSQLiteLock lock(into);
    for (size_t i = 0; i < std::size(cases); ++i) {
      const std::string literal = "X'" + hex(cases[i].bytes) + "'";
      into.Exec("INSERT INTO HOST (ID, ADDRESS, DISPLAY_NAME, SORT_ORDER) VALUES (" + std::to_string(i + 1) + ", 'h" +
                std::to_string(i + 1) + ".example', " +
                (cases[i].blob ? literal : "CAST(" + literal + " AS TEXT)") + ", " + std::to_string(i) + ")");
    }
  };
  const std::string file = Path("texts.db");
  {
    TLightwardDB other{file};
    insertAll(other);
  }
  TLightwardDB db;
  TSettingsManager settings{db};
  THostManager manager{db, settings};
  {
    TSQLiteLock lock(db);
    db.Restore(file);
  }
  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].name);
    const std::string stored =
        wltest::QueryText(db, "SELECT hex(DISPLAY_NAME) FROM HOST WHERE ID = " + std::to_string(i + 1));
    EXPECT_EQ(stored.size(), 2 * cases[i].stored.size());
    EXPECT_TRUE(stored == hex(cases[i].stored)) << "stored as " << stored.substr(0, 64) << "...";
  }

  // The same rows written into the program's own file by another tool, read at start.
  {
    TSQLiteLock lock(db);
    db.Exec("DELETE FROM HOST");
  }
  insertAll(db);
  manager.LoadHosts();
  THostManagerLock lock(manager);
  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].name);
    const THost* host = manager.FindByID(static_cast<int32_t>(i + 1));
    ASSERT_NE(host, nullptr);
    EXPECT_EQ(host->DisplayName.size(), cases[i].stored.size());
    EXPECT_TRUE(host->DisplayName == cases[i].stored);
  }
}

// History rows whose host is gone (another tool's, an older build's) never show under a new host:
// they are dropped at start, and a new host never takes an ID that history rows point to.
TEST_F(ConfigurationImport, OrphanHistoryRowsStayUnseenAndTheirIdsAreNeverGiven)
{
  TLightwardDB db;
  TSettingsManager settings{db};
  THostManager manager{db, settings};
  const int32_t kept = manager.AddHost("kept.example", 443, "")->ID;
  auto writeOrphan = [&db](int64_t hostId, const char* error) {
    TSQLiteLock lock(db);
    db.Exec("PRAGMA foreign_keys = OFF");
    db.Exec("INSERT INTO CHECK_HISTORY (HOST_ID, FIRST_SEEN, LAST_SEEN, STATUS, ERROR_MESSAGE) VALUES (" +
            std::to_string(hostId) + ", '2025-01-01 00:00:00', '2025-01-01 00:00:00', 5, '" + error + "')");
    db.Exec("PRAGMA foreign_keys = ON");
  };
  writeOrphan(kept, "of kept");
  writeOrphan(kept + 1, "orphan at start");
  manager.LoadHosts();
  // Nothing is deleted at start: a host the file holds may only read as gone.
  EXPECT_EQ(wltest::QueryText(db, "SELECT HOST_ID, ERROR_MESSAGE FROM CHECK_HISTORY ORDER BY ID"),
            std::to_string(kept) + ",of kept|" + std::to_string(kept + 1) + ",orphan at start");
  EXPECT_EQ(WholeHistory(manager, kept).size(), 1u);

  // Found at start or written while the program runs: the new host passes the orphans' IDs by.
  writeOrphan(kept + 2, "orphan while running");
  const int32_t added = manager.AddHost("new.example", 443, "")->ID;
  EXPECT_NE(added, kept + 1);
  EXPECT_NE(added, kept + 2);
  EXPECT_TRUE(WholeHistory(manager, added).empty());
}

// A copy watched for its progress ends cleanly on each way out: refused while the file is
// checked (no database; another program's), stopped before its first step, or taken to the end.
// Each connection the watch followed is let go before it closes, which valgrind's memcheck, run
// on these tests, would otherwise report as a call on freed memory inside SQLite.
TEST_F(ConfigurationImport, AWatchedCopyEndsCleanlyOnEveryWayOut)
{
  TLightwardDB db;
  std::ofstream(Path("text.db")) << std::string(8192, 'x');
  {
    TSQLiteDB other(Path("other.db"));
    other.Exec("CREATE TABLE PLACES (URL TEXT)");
  }
  {
    TLightwardDB source(Path("ours.db"));
    TSQLiteLock lock(source);
    source.Exec("INSERT INTO HOST (ID, ADDRESS) VALUES (1, 'imported.example')");
  }
  const struct {
    const char* file;
    bool stopFirst;
    int code;  // of the refusal; 0: prepared, -1: stopped
  } cases[] = {
      {"text.db", false, ESQLiteException::NotConfiguration},
      {"other.db", false, ESQLiteException::NotConfiguration},
      {"ours.db", true, -1},
      {"ours.db", false, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.file) + (c.stopFirst ? ", stopped first" : ""));
    TCopyProgress progress;
    progress.Stop = c.stopFirst;
    try {
      const std::string prepared = db.PrepareRestore(Path(c.file), &progress);
      EXPECT_EQ(c.code, 0);
      TSQLiteDB::DropPrepared(prepared);
    } catch (const ESQLiteCancelled&) {
      EXPECT_EQ(c.code, -1);
    } catch (const ESQLiteException& e) {
      EXPECT_EQ(e.Code, c.code) << e.what();
    }
  }
}

// A HOST table whose b-tree is damaged: its root points one child at another, so that a scan
// reads one leaf twice and another never (while the address index still lists every host), or
// one of its leaves cannot be read at all. The load deletes nothing and renumbers nothing, lists
// what it could read, each host once with its own history, and tells of the damage once.
TEST_F(ConfigurationImport, ADamagedHostTableChangesNothingAndListsEachHostReadOnce)
{
  const struct {
    const char* name;
    wltest::TTreeDamage damage;
    bool outOfRange;  // a row whose ID no host can carry: a renumbering would be due
  } cases[] = {
      {"a leaf read twice", wltest::TTreeDamage::ChildPointsAtNext, false},
      {"a leaf read twice, an ID to renumber", wltest::TTreeDamage::ChildPointsAtNext, true},
      {"a leaf that cannot be read", wltest::TTreeDamage::LeafOverwritten, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string file = Path(std::string(c.name) + ".db");
    const std::string hosts = c.outOfRange ? "401" : "400";
    {
      TLightwardDB db{file};
      TSQLiteLock lock(db);
      db.Exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 400) INSERT INTO HOST (ID, "
              "ADDRESS, DISPLAY_NAME, SORT_ORDER) SELECT i, printf('host-%03d.example.net', i), printf('Service %03d "
              "of the estate', i), 400 - i FROM n");
      if (c.outOfRange)
        db.Exec("INSERT INTO HOST (ID, ADDRESS, SORT_ORDER) VALUES (" + std::to_string(Id32) + ", 'far.example', 0)");
      db.Exec("INSERT INTO CHECK_HISTORY (HOST_ID, FIRST_SEEN, LAST_SEEN, STATUS, ERROR_MESSAGE) SELECT ID, "
              "'2025-01-01 00:00:00', '2025-01-01 00:00:00', 5, 'of ' || ADDRESS FROM HOST");
    }
    const int64_t readable = wltest::DamageTableTree(file, "HOST", c.damage);
    ASSERT_GT(readable, 0) << "the table's tree is not of two levels";
    ASSERT_LT(readable, std::stoll(hosts));

    TLightwardDB db{file};
    TSettingsManager settings{db};
    THostManager manager{db, settings};
    if (c.damage == wltest::TTreeDamage::ChildPointsAtNext)
      EXPECT_EQ(wltest::QueryText(db, "SELECT count(*) FROM HOST INDEXED BY IDX_HOST_ADDRESS WHERE ADDRESS >= ''"),
                hosts);
    ASSERT_NO_THROW(manager.LoadHosts());
    const std::vector<THostSnapshot> listed = manager.GetSnapshots();
    EXPECT_EQ(static_cast<int64_t>(listed.size()), readable);
    std::set<int32_t> ids;
    int64_t previousOrder = INT64_MIN;
    for (const THostSnapshot& s : listed) {
      EXPECT_TRUE(ids.insert(s.ID).second) << s.Address << " listed twice";
      EXPECT_GE(s.SortOrder, previousOrder) << "in the user's order";
      previousOrder = s.SortOrder;
      const std::vector<TCheckHistoryRecord> history = WholeHistory(manager, s.ID);
      ASSERT_EQ(history.size(), 1u) << s.Address;
      EXPECT_EQ(history[0].ErrorMessage, "of " + s.Address);
    }
    EXPECT_EQ(wltest::QueryText(db, "SELECT count(*) FROM CHECK_HISTORY"), hosts) << "history deleted";
    if (c.outOfRange) {
      EXPECT_EQ(wltest::QueryText(db, "SELECT count(*) FROM HOST WHERE ID = " + std::to_string(Id32)), "1")
          << "renumbered in a damaged file";
      EXPECT_EQ(std::count_if(listed.begin(), listed.end(), [](const THostSnapshot& s) { return s.ID >= 1; }),
                static_cast<long>(listed.size()));
    }
    const std::string damage = manager.TakeUntoldDamage();
    EXPECT_NE(damage.find("malformed"), std::string::npos) << damage;
    EXPECT_EQ(manager.TakeUntoldDamage(), "") << "told once";
  }
}

// A database with rows whose IDs no host can carry, on a folder that cannot be written: the
// program starts with those hosts under IDs of their own, shows their history, and writes the
// new IDs at the first write that goes through once the folder can be written.
TEST_F(ConfigurationImport, OutOfRangeIdsOnAReadOnlyDatabaseLoadAndAreWrittenLater)
{
  wltest::ReadOnlyFolder folder(DbPath());
  if (!folder.Ready())
    GTEST_SKIP() << "cannot mount a small file system here";
  Craft(DbPath(), HostTable("", "", ""), Id32, -3);
  TLightwardDB{};  // an earlier build's file: the schema complete, the rows as they are
  ASSERT_TRUE(folder.SetWritable(false));
  TLightwardDB db;
  TSettingsManager settings{db};
  THostManager manager{db, settings};
  std::vector<THostSnapshot> hosts;
  ExpectTwoHostsWithTheirHistory(manager, hosts);
  ASSERT_FALSE(HasFatalFailure());
  EXPECT_EQ(RowsOf(db), (std::vector<std::string>{std::to_string(Id32) + " a.example", "-3 b.example"}));
  TCertCheckResult result;
  result.Status = TCertStatus::csUnreachable;
  result.ErrorMessage = "refused";
  EXPECT_TRUE(wltest::CheckHost(manager, hosts[0].ID, result));
  EXPECT_NE(manager.GetStorageError(), "");

  ASSERT_TRUE(folder.SetWritable(true));
  EXPECT_TRUE(wltest::CheckHost(manager, hosts[0].ID, result));
  EXPECT_EQ(ListOf(manager), RowsOf(db));
  EXPECT_EQ(WholeHistory(manager, hosts[0].ID).size(), 2u);
  EXPECT_EQ(WholeHistory(manager, hosts[1].ID).size(), 1u);
  StartsAgain({"a.example", "b.example"});
}

// A full pass with no host to probe saved all it had: the storage warning goes.
TEST_F(ConfigurationImport, AFullPassWithNothingToProbeClearsTheStorageWarning)
{
  TLightwardDB db;
  TSettingsManager settings{db};
  THostManager manager{db, settings};
  const int32_t id = manager.AddHost("host.example", 443, "")->ID;
  auto queryOnly = [&db](bool on) {
    TSQLiteLock lock(db);
    db.Exec(on ? "PRAGMA query_only = ON" : "PRAGMA query_only = OFF");
  };
  queryOnly(true);
  TCertCheckResult result;
  result.Status = TCertStatus::csUnreachable;
  EXPECT_TRUE(wltest::CheckHost(manager, id, result));
  ASSERT_NE(manager.GetStorageError(), "");
  ASSERT_TRUE(manager.GetStorageFailure());
  queryOnly(false);
  manager.RemoveHostByID(id);
  EXPECT_TRUE(manager.BeginPass(nullptr).empty());
  manager.EndPass();
  EXPECT_EQ(manager.GetStorageError(), "");
  EXPECT_FALSE(manager.GetStorageFailure());
}

// The database file written over in place (its inode kept, as `cat other.db > Wardlight.db` or a
// backup copied over it do) under a host list read from it: another database, whose header
// counters agree with the old file's so that SQLite's own check takes its cached pages as
// current; a backup of the same database from before a host was added; and bytes that are no
// database. No check result and no edit of the old list reaches the file, neither when the write
// takes the database first (the file is then read anew once, or refused once) nor when the
// write's lock was taken before the file changed (its transaction finds it).
TEST(FileWrittenOver, NoResultOrEditOfTheOldListReachesTheFile)
{
  enum class TOver { OtherDatabase, EarlierBackup, Garbage };
  for (const TOver over : {TOver::OtherDatabase, TOver::EarlierBackup, TOver::Garbage}) {
    for (const bool lockedBefore : {false, true}) {
      SCOPED_TRACE(std::to_string(static_cast<int>(over)) + (lockedBefore ? " locked before" : ""));
      wltest::TempDir dir;
      const std::string file = (dir / "Wardlight.db").string();
      const std::string backup = (dir / "backup.db").string();
      auto bytesOf = [](const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
      };
      // The replacement, made by the same statements as the database itself.
      std::string replacement;
      if (over == TOver::OtherDatabase) {
        TLightwardDB other{(dir / "other.db").string()};
        TSQLiteLock lock(other);
        other.Exec("INSERT INTO HOST (ID, ADDRESS, SORT_ORDER) VALUES (1, 'other.example', 0)");
      }
      TLightwardDB db{file};
      TSettingsManager settings{db};
      THostManager manager{db, settings};
      manager.AddHost("old.example", 443, "");
      if (over == TOver::EarlierBackup) {
        TSQLiteLock lock(db);
        db.Backup(backup, false);
      }
      manager.AddHost("later.example", 443, "");
      manager.LoadHosts();
      if (over == TOver::OtherDatabase) {
        replacement = bytesOf((dir / "other.db").string());
        // What SQLite compares before it trusts its cache: the change counter, the page count and
        // the free list.
        ASSERT_EQ(replacement.substr(24, 16), bytesOf(file).substr(24, 16));
      } else if (over == TOver::EarlierBackup) {
        replacement = bytesOf(backup);
      } else {
        replacement.assign(8192, '\0');
        std::mt19937 random(7);
        for (char& b : replacement)
          b = static_cast<char>(random());
      }
      int32_t oldID = 0, laterID = 0;
      {
        THostManagerLock lock(manager);
        oldID = manager.GetHost(0)->ID;
        laterID = manager.GetHost(1)->ID;
      }
      struct stat before {};
      ASSERT_EQ(stat(file.c_str(), &before), 0);
      std::optional<TSQLiteLock> held;
      if (lockedBefore)
        held.emplace(db);
      std::ofstream(file, std::ios::binary | std::ios::trunc) << replacement;
      struct stat after {};
      ASSERT_EQ(stat(file.c_str(), &after), 0);
      ASSERT_EQ(after.st_ino, before.st_ino);

      manager.SaveHistory(oldID, Now(), TCertStatus::csOK, 'A', TCertificateInfo{}, "of the old list");
      {
        THostManagerLock lock(manager);
        THost edited = *manager.GetHost(0);
        edited.DisplayName = "Edited";
        EXPECT_THROW(manager.UpdateHost(manager.GetHost(0), edited), Exception);
      }
      // Every other write that names rows by the list's IDs: a move and both kinds of removal,
      // the hosts staying listed.
      EXPECT_THROW(manager.Reorder({laterID, oldID}), Exception);
      EXPECT_THROW(manager.RemoveHosts({oldID}), Exception);
      EXPECT_THROW(manager.RemoveHostByID(oldID), Exception);
      // Nor does a new host under the lock taken before, whose commit would give the file the
      // identity the list then trusts (taken first, the lock reads the file anew before).
      if (lockedBefore) {
        EXPECT_THROW(manager.AddHost("new.example", 443, ""), Exception);
        EXPECT_THROW(manager.StoreNewHosts({{"imported.example", 443, ""}}, 2), Exception);
      }
      {
        THostManagerLock lock(manager);
        EXPECT_EQ(manager.GetHostCount(), 2);
      }
      EXPECT_EQ(manager.GetStorageError(), "");
      held.reset();
      // The next outermost lock once the look for a process still writing it has answered.
      wltest::LookAtReplacedFile(db);
      if (over == TOver::Garbage) {
        // Tried, and once more when it has held still: refused only then. (The writes above may
        // have tried it first, and the steps since taken longer than the settle time.)
        if (db.RefusedCount == 0u)
          EXPECT_TRUE(db.FileSettling());
        EXPECT_TRUE(wltest::WaitUntilTrue([&] {
          { TSQLiteLock lock(db); }
          return db.RefusedCount.load() != 0u;
        }));
        EXPECT_FALSE(db.FileSettling());
        EXPECT_EQ(bytesOf(file), replacement) << "written into";
        EXPECT_EQ(db.ReplacedCount, 0u);
        EXPECT_EQ(db.RefusedCount, 1u);
        EXPECT_TRUE(db.FileRefused());
        EXPECT_FALSE(db.FileReplaced());
        // Tried once: the next results and locks leave it alone.
        manager.SaveHistory(oldID, Now(), TCertStatus::csOK, 'A', TCertificateInfo{}, "of the old list");
        { TSQLiteLock lock(db); }
        EXPECT_EQ(db.RefusedCount, 1u);
        EXPECT_EQ(bytesOf(file), replacement) << "written into";
        continue;
      }
      EXPECT_EQ(db.ReplacedCount, 1u) << "read anew once";
      EXPECT_EQ(db.RefusedCount, 0u);
      EXPECT_EQ(wltest::QueryText(db, "SELECT count(*) FROM CHECK_HISTORY"), "0") << "a result of the old list";
      EXPECT_EQ(wltest::QueryText(db, "SELECT ADDRESS || '=' || ifnull(DISPLAY_NAME, '') FROM HOST ORDER BY ID"),
                over == TOver::OtherDatabase ? "other.example=" : "old.example=");
      EXPECT_EQ(wltest::QueryText(db, "SELECT SORT_ORDER FROM HOST"), "0") << "moved by the old list";
      // The settings and the list read anew take results and edits again.
      settings.Load();
      manager.LoadHosts();
      manager.SaveHistory(oldID, Now(), TCertStatus::csOK, 'A', TCertificateInfo{}, "of the new list");
      EXPECT_EQ(wltest::QueryText(db, "SELECT ERROR_MESSAGE FROM CHECK_HISTORY"), "of the new list");
      EXPECT_EQ(db.ReplacedCount, 1u);
    }
  }
}

// A renumbering left waiting at load (rows whose IDs no host can carry, the file busy then) names
// rows of the file it was planned in: another database written over that file in place, under a
// lock taken before, keeps its own rows' IDs, and the list read from it plans its own.
TEST(FileWrittenOver, AWaitingRenumberingStaysOutOfAnotherDatabase)
{
  wltest::TempDir dir;
  const std::string file = (dir / "Wardlight.db").string();
  const std::string other = (dir / "other.db").string();
  auto farRow = [](const char* address) {
    return "INSERT INTO HOST (ID, ADDRESS, SORT_ORDER) VALUES (" + std::to_string(Id32) + ", '" + address + "', 0)";
  };
  {
    TLightwardDB otherDB{other};
    TSQLiteLock lock(otherDB);
    otherDB.Exec(farRow("other.example"));
  }
  TLightwardDB db{file};
  {
    TSQLiteLock lock(db);
    db.Exec(farRow("far.example"));
    db.SetBusyTimeout(0);
  }
  TSettingsManager settings{db};
  THostManager manager{db, settings};
  {
    TLightwardDB busy{file};
    TSQLiteLock lock(busy);
    busy.Exec("BEGIN IMMEDIATE");
    manager.LoadHosts();
    busy.Exec("ROLLBACK");
  }
  int32_t id = 0;
  {
    THostManagerLock lock(manager);
    ASSERT_EQ(manager.GetHostCount(), 1);
    id = manager.GetHost(0)->ID;
  }
  ASSERT_NE(id, Id32);
  ASSERT_EQ(wltest::QueryText(db, "SELECT ID FROM HOST"), std::to_string(Id32)) << "renumbered while busy";
  {
    std::ifstream in(other, std::ios::binary);
    const std::string replacement(std::istreambuf_iterator<char>(in), {});
    TSQLiteLock held(db);
    std::ofstream(file, std::ios::binary | std::ios::trunc) << replacement;
    manager.SaveHistory(id, Now(), TCertStatus::csOK, 'A', TCertificateInfo{}, "of the old list");
  }
  wltest::LookAtReplacedFile(db);
  EXPECT_EQ(wltest::QueryText(db, "SELECT ID || ' ' || ADDRESS FROM HOST"), std::to_string(Id32) + " other.example")
      << "renumbered by the old list's plan";
  EXPECT_EQ(db.ReplacedCount, 1u) << "read anew";
  EXPECT_EQ(wltest::QueryText(db, "SELECT count(*) FROM CHECK_HISTORY"), "0");
  // Read, the file is renumbered by the list's own plan at the next write.
  settings.Load();
  manager.LoadHosts();
  manager.AddHost("added.example", 443, "");
  EXPECT_EQ(wltest::QueryText(db, "SELECT ADDRESS FROM HOST WHERE ID BETWEEN 1 AND 2147483647 ORDER BY SORT_ORDER"),
            "other.example|added.example");
}

// Another database copied over the file, looked at while the copy is under way: the file written
// half-way reads as damaged, and is tried again only once its size and change time have held
// still; the finished copy is then taken, and nothing was refused. A copy that stops half-way is
// refused when it has held still, its cause said once, in a sentence that ends.
TEST(FileWrittenOver, AFileStillBeingWrittenIsReadAgainBeforeItIsRefused)
{
  auto bytesOf = [](const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  for (const bool finished : {true, false}) {
    SCOPED_TRACE(finished ? "finished" : "stopped half-way");
    wltest::TempDir dir;
    const std::string file = (dir / "Wardlight.db").string();
    {
      TLightwardDB other{(dir / "other.db").string()};
      TSQLiteLock lock(other);
      other.Exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 2000) INSERT INTO HOST "
                 "(ID, ADDRESS, SORT_ORDER) SELECT i, 'other' || i || '.example', i FROM n");
    }
    const std::string copy = bytesOf((dir / "other.db").string());
    ASSERT_GT(copy.size(), 8 * 4096u);
    TLightwardDB db{file};
    {
      TSQLiteLock lock(db);
      db.Exec("INSERT INTO HOST (ID, ADDRESS) VALUES (1, 'old.example')");
    }
    // The wait reads a clock that moves only when the test moves it: however slowly the steps
    // below run, the file holds still no longer than the test says.
    db.HoldSettleClock();
    // As cp writes it: the same file, from its start.
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(copy.data(), static_cast<std::streamsize>(copy.size() / 2));
    out.flush();
    wltest::LookAtReplacedFile(db);  // the half-written file is tried
    EXPECT_EQ(db.RefusedCount, 0u);
    EXPECT_EQ(db.ReplacedCount, 0u);
    EXPECT_TRUE(db.FileSettling());
    EXPECT_FALSE(db.FileRefused());
    EXPECT_FALSE(db.FileReplaced()) << "offered again before it held still";
    if (finished)
      out.write(copy.data() + copy.size() / 2, static_cast<std::streamsize>(copy.size() - copy.size() / 2));
    out.close();
    // The file changed since: its wait begins anew, and what a look saw before it changed no
    // longer holds. It is looked at again.
    wltest::LookAtReplacedFile(db);
    EXPECT_EQ(db.RefusedCount, 0u);
    EXPECT_EQ(db.ReplacedCount, 0u);
    db.MoveHeldClock(TSQLiteDB::SettleTime - std::chrono::milliseconds(1));
    EXPECT_FALSE(db.FileReplaced()) << "offered again before it held still";
    db.MoveHeldClock(std::chrono::milliseconds(1));
    EXPECT_TRUE(db.FileReplaced());
    { TSQLiteLock lock(db); }  // tried again
    EXPECT_FALSE(db.FileSettling());
    if (finished) {
      EXPECT_EQ(db.ReplacedCount, 1u);
      EXPECT_EQ(db.RefusedCount, 0u);
      EXPECT_EQ(wltest::QueryText(db, "SELECT count(*) FROM HOST"), "2000");
      continue;
    }
    EXPECT_EQ(db.ReplacedCount, 0u);
    EXPECT_EQ(db.RefusedCount, 1u);
    EXPECT_TRUE(db.FileRefused());
    ASSERT_TRUE(db.LastRefusal());
    try {
      std::rethrow_exception(db.LastRefusal());
    } catch (const std::exception& e) {
      EXPECT_EQ(StorageFailureText(e, file), "The file " + file + " cannot be used: The database disk image is malformed.");
    }
    EXPECT_TRUE(bytesOf(file) == copy.substr(0, copy.size() / 2)) << "written into";
  }
}

// Another copy of the program on the same file saving its results is no change of the file: a
// list read before stays the file's, and nothing is read anew.
TEST(FileWrittenOver, AnotherCopysResultsLeaveTheListTheFiles)
{
  wltest::TempDir dir;
  const std::string file = (dir / "Wardlight.db").string();
  TLightwardDB db{file};
  TSettingsManager settings{db};
  THostManager manager{db, settings};
  manager.AddHost("old.example", 443, "");
  manager.LoadHosts();
  int32_t id = 0;
  {
    THostManagerLock lock(manager);
    id = manager.GetHost(0)->ID;
  }
  TLightwardDB second{file};
  TSettingsManager secondSettings{second};
  THostManager secondManager{second, secondSettings};
  secondManager.LoadHosts();
  secondManager.SaveHistory(id, Now(), TCertStatus::csOK, 'A', TCertificateInfo{}, "of the second");
  manager.SaveHistory(id, Now(), TCertStatus::csExpired, 'F', TCertificateInfo{}, "of the first");
  EXPECT_EQ(db.ReplacedCount, 0u);
  EXPECT_EQ(wltest::QueryText(db, "SELECT count(*) FROM CHECK_HISTORY"), "2");
}
