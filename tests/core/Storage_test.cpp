#include <gtest/gtest.h>

#include <sqlite3.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "Base.Xdg.h"
#include "CoreTestSupport.h"
#include "Core.Settings.h"
#include "Core.Storage.h"
#include "Corvane.X509.Windows.h"

namespace {

class StorageTest : public wltest::DataFolderTest {
protected:
  // Runs one query under the lock and gives its first column of every row, joined by "|".
  static std::string Query(TLightwardDB& db, const std::string& sql)
  {
    TSQLiteLock lock(db);
    db.Prepare(sql);
    std::string out;
    while (db.Step())
      out += (out.empty() ? "" : "|") + db.ColumnText(0);
    db.Finalize();
    return out;
  }
};

const char* const kStoredSchema =
    "CREATE TABLE SETTING (NAME TEXT PRIMARY KEY, VALUE TEXT);\n"
    "CREATE TABLE HOST (ID INTEGER PRIMARY KEY, ADDRESS TEXT NOT NULL, DISPLAY_NAME TEXT, PORT INTEGER DEFAULT 443, "
    "ENABLED INTEGER DEFAULT 1, SORT_ORDER INTEGER DEFAULT 0, CREATED_AT TEXT DEFAULT (datetime('now')));\n"
    "CREATE INDEX IDX_HOST_ADDRESS ON HOST(ADDRESS);\n"
    "CREATE TABLE CHECK_HISTORY (ID INTEGER PRIMARY KEY, HOST_ID INTEGER NOT NULL, FIRST_SEEN TEXT NOT NULL, "
    "LAST_SEEN TEXT NOT NULL, CHECK_COUNT INTEGER DEFAULT 1, STATUS INTEGER NOT NULL, GRADE TEXT, SUBJECT_CN TEXT, "
    "ISSUER TEXT, SERIAL_NUMBER TEXT, NOT_BEFORE TEXT, NOT_AFTER TEXT, SANS TEXT, FINGERPRINT TEXT, KEY_ALGORITHM "
    "TEXT, KEY_SIZE INTEGER, SIGNATURE_ALGORITHM TEXT, IS_SELF_SIGNED INTEGER DEFAULT 0, TLS_VERSION TEXT, "
    "CIPHER_SUITE TEXT, ERROR_MESSAGE TEXT, FOREIGN KEY (HOST_ID) REFERENCES HOST(ID) ON DELETE CASCADE);\n"
    "CREATE INDEX IDX_CHECK_HISTORY_HOST_FIRST ON CHECK_HISTORY(HOST_ID, FIRST_SEEN);\n"
    "CREATE INDEX IDX_CHECK_HISTORY_SERIAL ON CHECK_HISTORY(HOST_ID, SERIAL_NUMBER);\n";

TEST_F(StorageTest, FirstStartCreatesFoldersAndSchema)
{
  {
    TLightwardDB db;
    EXPECT_EQ(db.FileName, DbPath());
    EXPECT_EQ(TLightwardDB::DefaultFileName(), DbPath());
    EXPECT_TRUE(db.EmptyTextAsNull);
    EXPECT_EQ(Query(db, "PRAGMA foreign_keys"), "1");
    EXPECT_EQ(Query(db, "PRAGMA journal_mode"), "delete");
    EXPECT_EQ(Query(db, "PRAGMA synchronous"), "1");
  }
  for (const auto& folder : {data.Path() / "Brisvale", data.Path() / "Brisvale" / "Wardlight"}) {
    struct stat st {};
    ASSERT_EQ(stat(folder.c_str(), &st), 0) << folder;
    EXPECT_EQ(st.st_mode & 0777, 0700u) << folder;
  }
  if (!wltest::HaveProgram("sqlite3"))
    GTEST_SKIP() << "sqlite3 program not installed";
  EXPECT_EQ(wltest::Sqlite3Output(DbPath(), ".schema"), kStoredSchema);
}

// The database and the user's trusted roots share one product folder.
TEST_F(StorageTest, DatabaseAndTrustedRootsShareTheProductFolder)
{
  EXPECT_EQ(std::filesystem::path(TLightwardDB::DefaultFileName()).parent_path(), ProductDataFolder());
  EXPECT_EQ(DefaultRootStorePaths().UserFile.parent_path(), ProductDataFolder());
  EXPECT_EQ(ProductDataFolder(), data.Path() / "Brisvale" / "Wardlight");
}

TEST_F(StorageTest, ReopeningKeepsRowsAndCompletesAnOlderFile)
{
  ForceDirectories(data.Path() / "Brisvale" / "Wardlight");
  {
    // A file of an older build: settings and hosts, no history yet.
    TSQLiteDBEx old(DbPath());
    TSQLiteLock lock(old);
    old.Exec("CREATE TABLE SETTING (NAME TEXT PRIMARY KEY, VALUE TEXT)");
    old.Exec("CREATE TABLE HOST (ID INTEGER PRIMARY KEY, ADDRESS TEXT NOT NULL, DISPLAY_NAME TEXT, PORT INTEGER)");
    old.Exec("INSERT INTO HOST (ADDRESS) VALUES ('old.example')");
  }
  {
    TLightwardDB db;
    EXPECT_EQ(Query(db, "SELECT ADDRESS FROM HOST"), "old.example");
    EXPECT_EQ(Query(db, "SELECT name FROM sqlite_master WHERE name = 'CHECK_HISTORY'"), "CHECK_HISTORY");
  }
  TLightwardDB again;
  EXPECT_EQ(Query(again, "SELECT ADDRESS FROM HOST"), "old.example");
}

TEST_F(StorageTest, DeletingAHostDeletesItsHistoryAndEmptyTextsAreNull)
{
  TLightwardDB db;
  TSQLiteLock lock(db);
  db.Prepare("INSERT INTO HOST (ADDRESS, DISPLAY_NAME) VALUES (:ADDRESS, :DISPLAY_NAME)");
  db.BindText("ADDRESS", "a.example");
  db.BindText("DISPLAY_NAME", "");
  db.ExecPrepared();
  db.BindText("ADDRESS", "b.example");
  db.ExecPrepared();
  db.Finalize();
  db.Exec("INSERT INTO CHECK_HISTORY (HOST_ID, FIRST_SEEN, LAST_SEEN, STATUS) VALUES "
          "(1, '2025-01-01 00:00:00', '2025-01-01 00:00:00', 0), (1, '2025-01-02 00:00:00', '2025-01-02 00:00:00', 0), "
          "(2, '2025-01-02 00:00:00', '2025-01-02 00:00:00', 0)");
  EXPECT_EQ(Query(db, "SELECT count(*) FROM HOST WHERE DISPLAY_NAME IS NULL"), "2");
  db.Exec("DELETE FROM HOST WHERE ID = 1");
  EXPECT_EQ(Query(db, "SELECT HOST_ID FROM CHECK_HISTORY"), "2");
}

TEST_F(StorageTest, ExportAndImport)
{
  TLightwardDB db;
  {
    TSQLiteLock lock(db);
    db.Exec("INSERT INTO SETTING VALUES ('TIMEOUT', '10000')");
    db.Exec("INSERT INTO HOST (ADDRESS) VALUES ('kept.example')");
    db.Backup(Path("export.db"), true);
    db.Exec("DELETE FROM HOST");
    db.Exec("PRAGMA foreign_keys = OFF");
  }
  const bool haveSqlite3 = wltest::HaveProgram("sqlite3");
  if (haveSqlite3) {
    EXPECT_EQ(wltest::Sqlite3Output(Path("export.db"), "PRAGMA integrity_check"), "ok\n");
    EXPECT_EQ(wltest::Sqlite3Output(Path("export.db"), "SELECT ADDRESS FROM HOST"), "kept.example\n");
  }

  // Files that must not replace the database: each is refused and nothing changes.
  std::ofstream(Path("text.db")) << "ADDRESS,PORT\nexample.com,443\n";
  {
    std::ifstream in(Path("export.db"), std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), {});
    std::ofstream(Path("truncated.db"), std::ios::binary) << bytes.substr(0, bytes.size() - 1024);
  }
  {
    TSQLiteDBEx foreign(Path("foreign.db"));
    TSQLiteLock lock(foreign);
    foreign.Exec("CREATE TABLE SETTING (NAME TEXT PRIMARY KEY, VALUE TEXT)");  // no HOST table
  }
  {
    TSQLiteLock lock(db);
    db.Exec("INSERT INTO HOST (ADDRESS) VALUES ('current.example')");
  }
  for (const std::string& file : {Path("text.db"), Path("truncated.db"), Path("foreign.db"), DbPath()}) {
    TSQLiteLock lock(db);
    EXPECT_THROW(db.Restore(file), ESQLiteException) << file;
    EXPECT_EQ(Query(db, "SELECT ADDRESS FROM HOST"), "current.example") << file;
  }

  // A sound export comes back whole, with the connection set up again.
  {
    TSQLiteLock lock(db);
    db.Restore(Path("export.db"));
  }
  EXPECT_EQ(Query(db, "SELECT ADDRESS FROM HOST"), "kept.example");
  EXPECT_EQ(Query(db, "SELECT VALUE FROM SETTING WHERE NAME = 'TIMEOUT'"), "10000");
  EXPECT_EQ(Query(db, "PRAGMA foreign_keys"), "1");
  EXPECT_EQ(Query(db, "PRAGMA integrity_check"), "ok");

  // A file without the history (older build) is taken and completed.
  {
    TSQLiteDBEx older(Path("older.db"));
    TSQLiteLock lock(older);
    older.Exec("CREATE TABLE SETTING (NAME TEXT PRIMARY KEY, VALUE TEXT)");
    older.Exec("CREATE TABLE HOST (ID INTEGER PRIMARY KEY, ADDRESS TEXT NOT NULL, DISPLAY_NAME TEXT, PORT INTEGER "
               "DEFAULT 443, ENABLED INTEGER DEFAULT 1, SORT_ORDER INTEGER DEFAULT 0, CREATED_AT TEXT)");
    older.Exec("INSERT INTO HOST (ADDRESS) VALUES ('older.example')");
  }
  {
    TSQLiteLock lock(db);
    db.Restore(Path("older.db"));
  }
  EXPECT_EQ(Query(db, "SELECT ADDRESS FROM HOST"), "older.example");
  EXPECT_EQ(Query(db, "SELECT count(*) FROM CHECK_HISTORY"), "0");
  if (!haveSqlite3)
    GTEST_SKIP() << "sqlite3 is not installed: the exported file was not read back by it";
}

// A file's permission bits.
unsigned ModeOf(const std::string& file)
{
  struct stat st {};
  return stat(file.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

TEST_F(StorageTest, TheDatabaseIsPrivateAndExportsKeepTheModeTheyReplace)
{
  const mode_t oldMask = umask(022);
  {
    TLightwardDB db;
    EXPECT_EQ(ModeOf(DbPath()), 0600u);
    TSQLiteLock lock(db);
    db.Exec("INSERT INTO HOST (ADDRESS) VALUES ('kept.example')");
    // An export in place of an older one keeps that file's mode; an import keeps the database's.
    std::ofstream(Path("shared.db")) << "an older export";
    chmod(Path("shared.db").c_str(), 0640);
    db.Backup(Path("shared.db"), true);
    EXPECT_EQ(ModeOf(Path("shared.db")), 0640u);
    db.Restore(Path("shared.db"));
    EXPECT_EQ(ModeOf(DbPath()), 0600u);
    EXPECT_EQ(Query(db, "SELECT ADDRESS FROM HOST"), "kept.example");
  }
  umask(oldMask);
}

TEST_F(StorageTest, LeftOversOfAStoppedImportGoAtStart)
{
  { TLightwardDB db; }
  const std::filesystem::path folder = std::filesystem::path(DbPath()).parent_path();
  const char* const leftOvers[] = {"Wardlight.db.tmp-a1b2c3d4", "Wardlight.db.tmp-a1b2c3d4-journal",
                                   "Wardlight.db.tmp-zz99zz99-wal", "Wardlight.db.old"};
  const char* const others[] = {"Wardlight.db.tmp-short", "Wardlight.db.tmp-A1B2C3D4", "Wardlight.db.tmp-a1b2c3d4.txt",
                                "Other.db.tmp-a1b2c3d4", "notes.txt", "trusted-roots.pem"};
  for (const char* name : leftOvers)
    std::ofstream(folder / name) << std::string(4096, 'x');
  for (const char* name : others)
    std::ofstream(folder / name) << "keep";
  TLightwardDB db;
  for (const char* name : leftOvers)
    EXPECT_FALSE(std::filesystem::exists(folder / name)) << name;
  for (const char* name : others)
    EXPECT_TRUE(std::filesystem::exists(folder / name)) << name;
}

TEST_F(StorageTest, ADatabaseThatCannotBeOpenedIsNamed)
{
  { TLightwardDB db; }
  std::ofstream(DbPath(), std::ios::trunc) << "This is not a database but a note that is long enough to be read.\n";
  try {
    TLightwardDB db;
    FAIL() << "opened";
  } catch (const ESQLiteException& e) {
    EXPECT_EQ(e.Message(), "Cannot open the database \"" + DbPath() +
                               "\". File opened that is not a database file: file is not a database");
  }
}

// A configuration file must hold the program's tables and indexes and nothing else: a trigger
// in it would run at the next saved check (here: wiping every host).
TEST_F(StorageTest, AnImportTakesOnlyTheProgramsSchema)
{
  TLightwardDB db;
  {
    TSQLiteLock lock(db);
    db.Exec("INSERT INTO HOST (ADDRESS) VALUES ('current.example')");
    db.Backup(Path("export.db"), false);
  }
  struct Case {
    const char* change;
    const char* error;
  } cases[] = {
      {"CREATE TRIGGER WIPE AFTER INSERT ON CHECK_HISTORY BEGIN DELETE FROM HOST; END", "it holds the trigger WIPE"},
      {"CREATE TRIGGER HOST AFTER UPDATE ON CHECK_HISTORY BEGIN DELETE FROM HOST; END", "it holds the trigger HOST"},
      {"CREATE VIEW HOSTS AS SELECT * FROM HOST", "it holds the view HOSTS"},
      {"CREATE TABLE NOTES (TEXT TEXT)", "it holds the table NOTES"},
      {"ALTER TABLE HOST ADD COLUMN NOTE TEXT", "its table HOST differs"},
      {"ALTER TABLE CHECK_HISTORY DROP COLUMN ERROR_MESSAGE", "its table CHECK_HISTORY differs"},
      {"DROP TABLE SETTING; CREATE TABLE SETTING (NAME TEXT PRIMARY KEY, VALUE TEXT REFERENCES HOST(ID) ON DELETE "
       "CASCADE)",
       "its table SETTING differs"},
      {"CREATE INDEX IDX_HOST_PORT ON HOST(PORT)", "it holds the index IDX_HOST_PORT"},
      {"DROP INDEX IDX_HOST_ADDRESS; CREATE INDEX IDX_HOST_ADDRESS ON HOST(PORT)", "its index IDX_HOST_ADDRESS differs"},
      {"DROP INDEX IDX_HOST_ADDRESS; CREATE INDEX IDX_HOST_ADDRESS ON HOST(ADDRESS) WHERE PORT = 443",
       "its index IDX_HOST_ADDRESS differs"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.change);
    std::filesystem::copy_file(Path("export.db"), Path("changed.db"), std::filesystem::copy_options::overwrite_existing);
    {
      TSQLiteDBEx changed(Path("changed.db"));
      TSQLiteLock lock(changed);
      changed.Exec("PRAGMA foreign_keys = ON");
      changed.Exec(c.change);
      changed.Exec("UPDATE HOST SET ADDRESS = 'imported.example'");
    }
    TSQLiteLock lock(db);
    try {
      db.Restore(Path("changed.db"));
      ADD_FAILURE() << "taken";
    } catch (const ESQLiteException& e) {
      EXPECT_EQ(e.Message(), std::string("The file is not a configuration of this program: ") + c.error);
    }
    EXPECT_EQ(Query(db, "SELECT ADDRESS FROM HOST"), "current.example");
  }

  // The program's own objects may be missing: the set-up makes them again.
  {
    TSQLiteDBEx older(Path("export.db"));
    TSQLiteLock lock(older);
    older.Exec("DROP INDEX IDX_CHECK_HISTORY_SERIAL");
    older.Exec("UPDATE HOST SET ADDRESS = 'imported.example'");
  }
  TSQLiteLock lock(db);
  db.Restore(Path("export.db"));
  EXPECT_EQ(Query(db, "SELECT ADDRESS FROM HOST"), "imported.example");
  EXPECT_EQ(Query(db, "SELECT name FROM sqlite_master WHERE name = 'IDX_CHECK_HISTORY_SERIAL'"),
            "IDX_CHECK_HISTORY_SERIAL");
}

std::string BytesOf(const std::string& path)
{
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Hosts first to last, each with a history of 40 rows, in one transaction.
void AddHostsWithHistory(TLightwardDB& db, int first, int last)
{
  const std::string from = std::to_string(first), to = std::to_string(last);
  TSQLiteLock lock(db);
  db.BeginTransaction();
  db.Exec("WITH RECURSIVE n(i) AS (SELECT " + from + " UNION ALL SELECT i + 1 FROM n WHERE i < " + to +
          ") INSERT INTO HOST (ID, ADDRESS, SORT_ORDER) SELECT i, 'h' || i || '.example', i FROM n");
  db.Exec("WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 40 * (" + to + " - " + from +
          " + 1) - 1) INSERT INTO CHECK_HISTORY (HOST_ID, FIRST_SEEN, LAST_SEEN, STATUS, SUBJECT_CN) SELECT " + from +
          " + i / 40, '2025-01-01 00:00:00', '2025-01-01 00:00:00', 0, printf('%0120d', i) FROM n");
  db.Commit();
}

// A removal whose process was killed after its commit had written the file, before the journal
// went, leaves that journal beside the file, hot. A backup copied over the file since (an export
// made before later hosts came, or a byte copy made before them) is used as it is: the journal,
// whose pages are another database's, is set aside and kept, and named once. The file the
// journal belongs to is rolled back by it as before, to what it held before the removal, also
// though the removal gave it a new identity.
// A removal of the hosts after the fifth, made as the host list makes it (one transaction
// through the wrapper, the history going by its foreign key), killed once its journal is
// complete: the file's own hot journal is left beside it.
bool KilledRemovalOfAllButFive(const std::string& path)
{
  return wltest::StopAtJournalDeletion([&] {
    TLightwardDB own(path);
    TSQLiteLock lock(own);
    own.BeginTransaction();
    own.Exec("DELETE FROM HOST WHERE ID > 5");
    own.Commit();
  });
}

TEST_F(StorageTest, AHotJournalOfAnotherDatabaseLeavesARestoredBackupAsItWas)
{
  namespace fs = std::filesystem;
  enum class TOver { Nothing, ExportedBackup, CopiedBackup };
  for (const TOver over : {TOver::Nothing, TOver::ExportedBackup, TOver::CopiedBackup}) {
    SCOPED_TRACE(static_cast<int>(over));
    fs::remove_all(fs::path(DbPath()).parent_path());
    const std::string backup = Path("backup.db");
    fs::remove(backup);
    const std::string counts =
        "SELECT (SELECT count(*) || ',' || sum(ID) FROM HOST) || ' ' || (SELECT count(*) FROM CHECK_HISTORY)";
    std::string before;
    {
      TLightwardDB db;
      AddHostsWithHistory(db, 1, 30);
      if (over == TOver::ExportedBackup) {
        TSQLiteLock lock(db);
        db.Backup(backup, true);
      } else if (over == TOver::CopiedBackup) {
        std::ofstream(backup, std::ios::binary) << BytesOf(DbPath());
      }
      AddHostsWithHistory(db, 31, 60);
      before = Query(db, counts);
    }
    ASSERT_EQ(before, "60,1830 2400");
    const std::string identityBefore = BytesOf(DbPath()).substr(60, 4);
    ASSERT_TRUE(KilledRemovalOfAllButFive(DbPath()));
    const std::string journal = DbPath() + "-journal";
    const std::string journalBytes = BytesOf(journal);
    ASSERT_GT(journalBytes.size(), 4096u);
    // The commit wrote the file's first page with a new identity (the user version, at offset
    // 60), which the journal holds with the old one.
    ASSERT_NE(BytesOf(DbPath()).substr(60, 4), identityBefore) << "the identity was not renewed";
    std::string restored;
    if (over != TOver::Nothing) {
      // As cp does: the same file written over.
      restored = BytesOf(backup);
      std::ofstream(DbPath(), std::ios::binary | std::ios::trunc) << restored;
    }
    TLightwardDB db;
    const std::string after = BytesOf(DbPath());
    EXPECT_EQ(Query(db, "PRAGMA integrity_check"), "ok");
    EXPECT_FALSE(fs::exists(journal));
    const std::vector<std::string> aside = db.TakeSetAsideJournals();
    if (over == TOver::Nothing) {
      EXPECT_EQ(Query(db, counts), before) << "not rolled back";
      EXPECT_TRUE(aside.empty());
      EXPECT_FALSE(fs::exists(journal + TSQLiteDB::SetAsideSuffix));
      continue;
    }
    EXPECT_TRUE(after == restored) << "the backup was written into";
    EXPECT_EQ(Query(db, counts), "30,465 1200");
    ASSERT_EQ(aside, std::vector<std::string>{journal + TSQLiteDB::SetAsideSuffix});
    EXPECT_TRUE(BytesOf(aside[0]) == journalBytes) << "not kept as it was";
    // Named once; the next lock, and the next opening, find nothing more to set aside.
    { TSQLiteLock lock(db); }
    EXPECT_TRUE(db.TakeSetAsideJournals().empty());
    TLightwardDB again;
    EXPECT_TRUE(again.TakeSetAsideJournals().empty());
    EXPECT_TRUE(BytesOf(DbPath()) == restored);
  }
}

uint32_t BigEndianAt(const std::string& bytes, size_t at)
{
  uint32_t value = 0;
  for (size_t i = 0; i < 4; ++i)
    value = value << 8 | static_cast<unsigned char>(bytes[at + i]);
  return value;
}

// Where the copy of a page begins in a rollback journal, 0 when the journal holds none.
size_t JournalCopyOf(const std::string& journal, uint32_t page)
{
  static const std::string magic("\xd9\xd5\x05\xf9\x20\xa1\x63\xd7", 8);
  if (journal.size() < 28)
    return 0;
  const uint32_t sector = BigEndianAt(journal, 20), pageSize = BigEndianAt(journal, 24);
  size_t header = 0;
  while (header + 28 <= journal.size() && journal.compare(header, 8, magic) == 0) {
    const uint32_t count = BigEndianAt(journal, header + 8);
    size_t record = header + sector;
    for (uint32_t i = 0; i < count && record + pageSize + 8 <= journal.size(); ++i, record += pageSize + 8)
      if (BigEndianAt(journal, record) == page)
        return record + 4;
    header = (record + sector - 1) / sector * sector;
  }
  return 0;
}

// Statements run through a connection of SQLite's own, as another tool runs them: the first
// column of every row, joined by "|", or the error.
std::string RunPlain(const std::string& file, const std::string& sql)
{
  sqlite3* db = nullptr;
  std::string out;
  if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK) {
    char* message = nullptr;
    const int rc = sqlite3_exec(
        db, sql.c_str(),
        [](void* rows, int, char** values, char**) {
          auto& text = *static_cast<std::string*>(rows);
          text += (text.empty() ? "" : "|") + std::string(values[0] ? values[0] : "");
          return 0;
        },
        &out, &message);
    if (rc != SQLITE_OK)
      out = std::string("error: ") + (message ? message : "");
    sqlite3_free(message);
  } else {
    out = "error: cannot open";
  }
  sqlite3_close(db);
  return out;
}

// Hosts first to last, each with rows of history whose texts carry the tag, in one transaction
// of the program's.
void AddTaggedHosts(TLightwardDB& db, int first, int last, int rows, const std::string& tag, int width)
{
  const std::string from = std::to_string(first), to = std::to_string(last), per = std::to_string(rows);
  TSQLiteLock lock(db);
  db.BeginTransaction();
  db.Exec("WITH RECURSIVE n(i) AS (SELECT " + from + " UNION ALL SELECT i + 1 FROM n WHERE i < " + to +
          ") INSERT INTO HOST (ID, ADDRESS, SORT_ORDER) SELECT i, '" + tag + "' || i || '.example', i FROM n");
  db.Exec("WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < " + per + " * (" + to + " - " +
          from + " + 1) - 1) INSERT INTO CHECK_HISTORY (HOST_ID, FIRST_SEEN, LAST_SEEN, STATUS, SUBJECT_CN) SELECT " +
          from + " + i / " + per + ", '2025-01-01 00:00:00', '2025-01-01 00:00:00', 0, '" + tag + "' || printf('%0" +
          std::to_string(width) + "d', i) FROM n");
  db.Commit();
}

// A long change that neither takes nor frees a page (every history text rewritten in place, as
// the drag rewrites the order of many rows) fills SQLite's cache before it would touch page 1,
// and SQLite writes pages into the file in the middle of it. The process is killed right after
// the first such write, and a list of the same steps, an older copy of the same list, or a longer
// list is copied over the file with cp. The program's own changes write page 1 first, so the
// journal holds its copy: the copy is used as it is, byte for byte, the journal set aside and
// told once. The same of another tool's change, whose journal holds no page 1, where its
// header's size in pages tells the copy from the journal's file. The file the journal belongs to
// is rolled back by it, byte for byte to what it was.
TEST_F(StorageTest, ALongChangeKilledAtItsFirstSpillLeavesAFileCopiedOverItAsItWas)
{
  namespace fs = std::filesystem;
  fs::create_directories(fs::path(DbPath()).parent_path());
  // Each list made by the same steps, so that they share their change counters.
  auto makeList = [&](const std::string& file, const std::string& tag, std::string* older, bool longer) {
    TLightwardDB db{file};
    AddTaggedHosts(db, 1, 40, 25, tag, 110);
    if (older)
      *older = BytesOf(file);
    AddTaggedHosts(db, 41, 60, 25, tag, 110);
    if (longer)
      AddTaggedHosts(db, 61, 100, 25, tag, 110);
  };
  std::string olderBytes;
  makeList(DbPath(), "a", &olderBytes, false);
  const std::string fileBytes = BytesOf(DbPath());
  makeList(Path("same-steps.db"), "b", nullptr, false);
  makeList(Path("longer.db"), "c", nullptr, true);
  const std::string sameSteps = BytesOf(Path("same-steps.db")), longer = BytesOf(Path("longer.db"));
  ASSERT_EQ(sameSteps.substr(24, 4), fileBytes.substr(24, 4)) << "the change counters differ";
  ASSERT_EQ(sameSteps.size(), fileBytes.size());
  ASSERT_LT(olderBytes.size(), fileBytes.size());
  ASSERT_GT(longer.size(), fileBytes.size());

  const std::string update = "UPDATE CHECK_HISTORY SET SUBJECT_CN = 'z' || printf('%0110d', ID)";
  struct TCase {
    const char* Name;
    bool Ours;                  // the program's change, or another tool's
    const std::string* Over;    // what is copied over the file; none: the file stays
  };
  const TCase cases[] = {
      {"ours, the file stays", true, nullptr},
      {"ours, a list of the same steps", true, &sameSteps},
      {"ours, an older copy of the list", true, &olderBytes},
      {"another tool's, the file stays", false, nullptr},
      {"another tool's, a longer list", false, &longer},
      {"another tool's, an older copy of the list", false, &olderBytes},
  };
  const std::string journal = DbPath() + "-journal";
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    for (const char* suffix : {"-journal", "-journal.of-another-file"})
      fs::remove(DbPath() + suffix);
    std::ofstream(DbPath(), std::ios::binary | std::ios::trunc) << fileBytes;
    ASSERT_TRUE(wltest::StopAtDatabaseWrite([&](const std::function<void()>& arm) {
      if (c.Ours) {
        TLightwardDB own(DbPath());
        TSQLiteLock lock(own);
        own.Exec("PRAGMA cache_size = 16");  // full after a few pages, as a long change fills a larger one
        own.BeginTransaction();
        arm();
        own.Exec(update);
        own.Commit();
      } else {
        sqlite3* other = nullptr;
        sqlite3_open_v2(DbPath().c_str(), &other, SQLITE_OPEN_READWRITE, nullptr);
        sqlite3_exec(other, "PRAGMA cache_size = 16; BEGIN", nullptr, nullptr, nullptr);
        arm();
        sqlite3_exec(other, update.c_str(), nullptr, nullptr, nullptr);
        sqlite3_exec(other, "COMMIT", nullptr, nullptr, nullptr);
      }
    })) << "not killed at a write";
    const std::string journalBytes = BytesOf(journal);
    ASSERT_GT(journalBytes.size(), 4096u);
    ASSERT_NE(BytesOf(DbPath()), fileBytes) << "nothing written into the file before the kill";
    ASSERT_EQ(BytesOf(DbPath()).substr(0, 100), fileBytes.substr(0, 100)) << "page 1 written: not a spill";
    if (c.Ours)
      EXPECT_EQ(JournalCopyOf(journalBytes, 1), BigEndianAt(journalBytes, 20) + 4u) << "page 1 is not the first copy";
    else
      ASSERT_EQ(JournalCopyOf(journalBytes, 1), 0u);
    if (c.Over)
      std::ofstream(DbPath(), std::ios::binary | std::ios::trunc) << *c.Over;

    std::vector<std::string> aside;
    try {
      TLightwardDB db;
      EXPECT_EQ(Query(db, "PRAGMA integrity_check"), "ok");
      aside = db.TakeSetAsideJournals();
      { TSQLiteLock lock(db); }
      EXPECT_TRUE(db.TakeSetAsideJournals().empty()) << "told twice";
    } catch (const std::exception& e) {
      ADD_FAILURE() << "the file cannot be opened: " << e.what();
    }
    EXPECT_FALSE(fs::exists(journal));
    if (!c.Over) {
      EXPECT_TRUE(aside.empty());
      EXPECT_TRUE(BytesOf(DbPath()) == fileBytes) << "not rolled back";
      continue;
    }
    EXPECT_TRUE(BytesOf(DbPath()) == *c.Over) << "the copy was written into";
    EXPECT_EQ(aside, std::vector<std::string>{journal + TSQLiteDB::SetAsideSuffix});
    EXPECT_TRUE(BytesOf(journal + TSQLiteDB::SetAsideSuffix) == journalBytes) << "not kept as it was";
    try {
      TLightwardDB again;
      EXPECT_TRUE(again.TakeSetAsideJournals().empty());
    } catch (const std::exception& e) {
      ADD_FAILURE() << "the file cannot be opened again: " << e.what();
    }
  }
}

// The file's own journal, left by a change killed once it had written the file, is played back
// by SQLite whatever this change was: one of ours whose journal has since had one byte of its copy
// of page 1 changed where SQLite's checksum does not look (it samples every 200th byte), or a
// change of another tool that gave the file a new page size (VACUUM), a new index in a file that
// vacuums itself (which moves the largest root page the header names), or an application ID. The
// program's opening leaves it to SQLite: the file comes out as SQLite's own rollback of a copy
// makes it, byte for byte, sound and with every row.
TEST_F(StorageTest, TheFilesOwnJournalIsRolledBackAsSQLiteRollsItBack)
{
  namespace fs = std::filesystem;
  fs::create_directories(fs::path(DbPath()).parent_path());
  {
    TLightwardDB db;
    AddTaggedHosts(db, 1, 200, 50, "own", 8);
  }
  const std::string fileBytes = BytesOf(DbPath());
  const std::string counts = "SELECT (SELECT count(*) FROM HOST) || ' ' || (SELECT count(*) FROM CHECK_HISTORY)";
  struct TCase {
    const char* Name;
    const char* Before;  // run by another tool before the change
    const char* Change;  // by another tool; none: the program's removal of every host
  };
  const TCase cases[] = {
      {"ours, a byte of its copy of page 1 changed", nullptr, nullptr},
      {"VACUUM to another page size", nullptr, "PRAGMA page_size = 8192; VACUUM"},
      {"an index in a file that vacuums itself", "PRAGMA auto_vacuum = FULL; VACUUM",
       "CREATE INDEX IDX_BY_STATUS ON CHECK_HISTORY(STATUS, SUBJECT_CN)"},
      {"an application ID", nullptr, "PRAGMA application_id = 1234567"},
  };
  const std::string journal = DbPath() + "-journal";
  const std::string oracle = Path("oracle.db");
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    for (const std::string& file : {journal, journal + TSQLiteDB::SetAsideSuffix, oracle, oracle + "-journal"})
      fs::remove(file);
    std::ofstream(DbPath(), std::ios::binary | std::ios::trunc) << fileBytes;
    if (c.Before) {
      ASSERT_EQ(RunPlain(DbPath(), c.Before), "");
    }
    bool killed = false;
    if (!c.Change) {
      killed = wltest::StopAtJournalDeletion([&] {
        TLightwardDB own(DbPath());
        TSQLiteLock lock(own);
        own.BeginTransaction();
        own.Exec("DELETE FROM HOST");
        own.Commit();
      });
    } else {
      killed = wltest::StopAtDatabaseWrite([&](const std::function<void()>& arm) {
        sqlite3* other = nullptr;
        sqlite3_open_v2(DbPath().c_str(), &other, SQLITE_OPEN_READWRITE, nullptr);
        sqlite3_exec(other, "SELECT count(*) FROM sqlite_master", nullptr, nullptr, nullptr);
        arm();
        sqlite3_exec(other, c.Change, nullptr, nullptr, nullptr);
      });
    }
    ASSERT_TRUE(killed);
    std::string journalBytes = BytesOf(journal);
    const size_t pageOne = JournalCopyOf(journalBytes, 1);
    ASSERT_NE(pageOne, 0u);
    if (!c.Change) {
      // The cache size the header suggests: a byte no checksum covers.
      journalBytes[pageOne + 50] = static_cast<char>(journalBytes[pageOne + 50] ^ 0x5a);
      std::ofstream(journal, std::ios::binary | std::ios::trunc) << journalBytes;
    }
    // SQLite's own rollback, of a copy.
    std::ofstream(oracle, std::ios::binary) << BytesOf(DbPath());
    std::ofstream(oracle + "-journal", std::ios::binary) << journalBytes;
    ASSERT_EQ(RunPlain(oracle, "PRAGMA integrity_check"), "ok");
    ASSERT_EQ(RunPlain(oracle, counts), "200 10000");

    try {
      TLightwardDB db;
      EXPECT_TRUE(db.TakeSetAsideJournals().empty()) << "set aside";
      EXPECT_EQ(Query(db, "PRAGMA integrity_check"), "ok");
      EXPECT_EQ(Query(db, counts), "200 10000");
    } catch (const std::exception& e) {
      ADD_FAILURE() << "the file cannot be opened: " << e.what();
    }
    EXPECT_FALSE(fs::exists(journal + TSQLiteDB::SetAsideSuffix)) << "set aside";
    EXPECT_TRUE(BytesOf(DbPath()) == BytesOf(oracle)) << "not as SQLite rolls it back";
  }
}

// Another database whose change counter is one past the journal's (made by the same steps, and
// one change more) copied over the file after the file's own change was killed before its
// journal went: the counters say "one change on", as they do of the file itself, but only the
// file's own change gives page 1 the identity derived from the journal's. The copy is used as
// it is, byte for byte, and the journal set aside.
TEST_F(StorageTest, AnotherDatabaseOneChangeOnIsNotTakenForTheFiles)
{
  namespace fs = std::filesystem;
  fs::create_directories(fs::path(DbPath()).parent_path());
  {
    TLightwardDB db;
    AddTaggedHosts(db, 1, 30, 30, "a", 60);
  }
  {
    TLightwardDB other{Path("other.db")};
    AddTaggedHosts(other, 1, 30, 30, "b", 60);
    AddTaggedHosts(other, 31, 31, 30, "b", 60);
  }
  const std::string other = BytesOf(Path("other.db"));
  ASSERT_TRUE(KilledRemovalOfAllButFive(DbPath()));
  const std::string journal = DbPath() + "-journal";
  const std::string journalBytes = BytesOf(journal);
  const size_t pageOne = JournalCopyOf(journalBytes, 1);
  ASSERT_NE(pageOne, 0u);
  ASSERT_EQ(BigEndianAt(other, 24), BigEndianAt(journalBytes, pageOne + 24) + 1) << "not one change on";
  ASSERT_EQ(BigEndianAt(BytesOf(DbPath()), 24), BigEndianAt(other, 24));
  std::ofstream(DbPath(), std::ios::binary | std::ios::trunc) << other;

  TLightwardDB db;
  EXPECT_TRUE(BytesOf(DbPath()) == other) << "the other database was written into";
  EXPECT_EQ(Query(db, "PRAGMA integrity_check"), "ok");
  EXPECT_EQ(Query(db, "SELECT count(*) FROM HOST"), "31");
  const std::vector<std::string> aside = db.TakeSetAsideJournals();
  ASSERT_EQ(aside, std::vector<std::string>{journal + TSQLiteDB::SetAsideSuffix});
  EXPECT_TRUE(BytesOf(aside[0]) == journalBytes);
}

// The page of a rollback journal's first record, 0 when it holds none.
uint32_t FirstJournalRecord(const std::string& journal)
{
  if (journal.size() < 28)
    return 0;
  const uint32_t sector = BigEndianAt(journal, 20);
  return journal.size() >= size_t{sector} + 4 ? BigEndianAt(journal, sector) : 0;
}

void WriteBytes(const std::string& path, const std::string& bytes)
{
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// What becomes of a file with a journal beside it when the program opens it: the journal set
// aside (the file as it was, byte for byte, the journal kept beside it under another name and
// told once), or rolled back as SQLite's own rollback, by the sqlite3 program, rolls a copy of
// the same two files back, byte for byte.
enum class TVerdict { SetAside, RolledBack };
void ExpectOpening(const std::string& file, const std::string& journalBytes, TVerdict verdict,
                   const std::string& reference)
{
  namespace fs = std::filesystem;
  const std::string journal = file + "-journal";
  fs::remove(journal + TSQLiteDB::SetAsideSuffix);
  WriteBytes(journal, journalBytes);
  const std::string before = BytesOf(file);
  fs::remove(reference + "-journal");
  WriteBytes(reference, before);
  WriteBytes(reference + "-journal", journalBytes);
  const std::string referenceCheck = wltest::Sqlite3Output(reference, "PRAGMA integrity_check");
  ASSERT_FALSE(fs::exists(reference + "-journal")) << "not rolled back by SQLite";
  const std::string referenceBytes = BytesOf(reference);

  std::vector<std::string> aside, again;
  try {
    TLightwardDB db{file};
    EXPECT_EQ(wltest::QueryText(db, "PRAGMA integrity_check"), "ok");
    aside = db.TakeSetAsideJournals();
    { TSQLiteLock lock(db); }
    again = db.TakeSetAsideJournals();
  } catch (const std::exception& e) {
    ADD_FAILURE() << "the file cannot be opened: " << e.what();
  }
  EXPECT_FALSE(fs::exists(journal));
  if (verdict == TVerdict::RolledBack) {
    EXPECT_EQ(referenceCheck, "ok\n");
    EXPECT_TRUE(aside.empty()) << "set aside";
    EXPECT_FALSE(fs::exists(journal + TSQLiteDB::SetAsideSuffix)) << "set aside";
    EXPECT_TRUE(BytesOf(file) == referenceBytes) << "not as SQLite rolls it back";
    return;
  }
  EXPECT_FALSE(referenceBytes == before) << "SQLite's rollback leaves the file as it is: nothing is shown";
  EXPECT_TRUE(BytesOf(file) == before) << "the file was written into (SQLite's rollback gives: "
                                       << referenceCheck.substr(0, 200) << ")";
  EXPECT_EQ(aside, std::vector<std::string>{journal + TSQLiteDB::SetAsideSuffix});
  EXPECT_TRUE(BytesOf(journal + TSQLiteDB::SetAsideSuffix) == journalBytes) << "not kept as it was";
  EXPECT_TRUE(again.empty()) << "told twice";
  try {
    TLightwardDB reopened{file};
    EXPECT_TRUE(reopened.TakeSetAsideJournals().empty()) << "told again at the next opening";
  } catch (const std::exception& e) {
    ADD_FAILURE() << "the file cannot be opened again: " << e.what();
  }
  EXPECT_TRUE(BytesOf(file) == before) << "the file was written into";
}

// A check result of a host as the worker stores it.
void StoreCheck(TLightwardDB& db, int32_t id, const std::string& fingerprint, TDateTime when)
{
  TSettingsManager settings(db);
  THostManager manager(db, settings);
  TCertificateInfo info;
  info.SubjectCN = "host" + std::to_string(id) + ".example";
  info.Fingerprint = fingerprint;
  manager.SaveHistory(id, when, TCertStatus::csOK, 'A', info, "");
}

// The retention purge, thousands of rows thinly over the history (every third check aged out),
// spills pages of the history into the file long before it would reach page 1 when its cache is
// full. Killed right after the first such write, and then a backup one check round older (the
// same list, the same size) or another list made by the same steps copied over the file with
// cp: each copy is used as it is, byte for byte, its journal set aside and told once. The purge
// journals page 1 first, as every write does. The file itself is rolled back as SQLite rolls it
// back.
TEST_F(StorageTest, ThePurgeKilledAtItsFirstSpillLeavesACopyOverItAsItWas)
{
  namespace fs = std::filesystem;
  ASSERT_TRUE(wltest::HaveProgram("sqlite3"));
  fs::create_directories(fs::path(DbPath()).parent_path());
  // Two rounds of checks rewrite the history in place; every third row last seen long ago.
  auto makeList = [&](const std::string& file, const std::string& tag, std::string* older) {
    TLightwardDB db{file};
    AddTaggedHosts(db, 1, 40, 30, tag, 100);
    for (const char* day : {"01", "02"}) {
      TSQLiteLock lock(db);
      db.BeginTransaction();
      db.Exec(std::string("UPDATE CHECK_HISTORY SET LAST_SEEN = CASE WHEN ID % 3 = 0 THEN '2001-01-") + day +
              " 00:00:00' ELSE '2099-12-" + day + " 00:00:00' END, CHECK_COUNT = CHECK_COUNT + 1");
      db.Commit();
      if (older && *older == "")
        *older = BytesOf(file);
    }
  };
  std::string olderBytes;
  makeList(DbPath(), "a", &olderBytes);
  makeList(Path("same-steps.db"), "b", nullptr);
  const std::string fileBytes = BytesOf(DbPath()), sameSteps = BytesOf(Path("same-steps.db"));
  ASSERT_EQ(olderBytes.size(), fileBytes.size());
  ASSERT_EQ(sameSteps.size(), fileBytes.size());
  ASSERT_EQ(sameSteps.substr(24, 4), fileBytes.substr(24, 4)) << "the change counters differ";

  ASSERT_TRUE(wltest::StopAtDatabaseWrite([&](const std::function<void()>& arm) {
    TLightwardDB own(DbPath());
    TSettingsManager settings(own);
    THostManager manager(own, settings);
    {
      TSQLiteLock lock(own);
      own.Exec("PRAGMA cache_size = 16");  // full after a few pages, as a long purge fills a larger one
    }
    arm();
    manager.PurgeHistory();
  })) << "not killed at a write";
  const std::string crashed = BytesOf(DbPath());
  const std::string journalBytes = BytesOf(DbPath() + "-journal");
  ASSERT_GT(journalBytes.size(), 4096u);
  ASSERT_FALSE(crashed == fileBytes) << "nothing written into the file before the kill";
  ASSERT_EQ(crashed.substr(0, 100), fileBytes.substr(0, 100)) << "page 1 written: not a spill";
  EXPECT_EQ(FirstJournalRecord(journalBytes), 1u) << "the purge's journal does not begin with page 1";

  struct TCase {
    const char* Name;
    const std::string* Over;
  } const cases[] = {{"the file stays", nullptr}, {"a backup one round older", &olderBytes}, {"a list of the same steps", &sameSteps}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    WriteBytes(DbPath(), c.Over ? *c.Over : crashed);
    ExpectOpening(DbPath(), journalBytes, c.Over ? TVerdict::SetAside : TVerdict::RolledBack, Path("reference.db"));
    if (!c.Over) {
      EXPECT_TRUE(BytesOf(DbPath()) == fileBytes) << "not as before the purge";
    }
  }
}

// Two copies of one list (a second profile, a laptop kept in step by copying the file): profile
// A is killed right after the first write of a change's commit (page 1); profile B, a copy of A's
// file, makes one change of its own and is copied over A's file. Whether B is one change on from
// A's journal (both changed the settings once) or level with it (A stored a check before the one
// it was killed in, B one), B is used as it is, byte for byte, and A's journal set aside: B's
// commit gave it an identity derived from its own journal.
TEST_F(StorageTest, ACopyKeptInStepElsewhereIsNotTakenForTheFile)
{
  namespace fs = std::filesystem;
  ASSERT_TRUE(wltest::HaveProgram("sqlite3"));
  fs::create_directories(fs::path(DbPath()).parent_path());
  {
    TLightwardDB db;
    AddTaggedHosts(db, 1, 30, 10, "a", 40);
  }
  const std::string start = BytesOf(DbPath());
  const TDateTime now = Now();
  struct TCase {
    const char* Name;
    std::function<void(TLightwardDB&)> FirstOfA;  // committed by A before its killed change
    std::function<void(TLightwardDB&)> KilledOfA;
    std::function<void(TLightwardDB&)> OfB;
    int CountersApart;  // B's change counter less that of A's journal's copy of page 1
  };
  const auto saveSetting = [](const char* value) {
    return [value](TLightwardDB& db) {
      TSettingsManager settings(db);
      settings.SaveValues({{"TIMEOUT", value}});
    };
  };
  const auto storeCheck = [now](int32_t id, const char* fingerprint) {
    return [=](TLightwardDB& db) { StoreCheck(db, id, fingerprint, now); };
  };
  const TCase cases[] = {
      {"one change on", nullptr, saveSetting("5000"), saveSetting("7000"), 1},
      {"level", storeCheck(1, "A1"), storeCheck(2, "A2"), storeCheck(3, "B3"), 0},
  };
  const std::string journal = DbPath() + "-journal";
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    fs::remove(journal);
    WriteBytes(DbPath(), start);
    WriteBytes(Path("b.db"), start);
    if (c.FirstOfA) {
      TLightwardDB a;
      c.FirstOfA(a);
    }
    ASSERT_TRUE(wltest::StopAtDatabaseWrite([&](const std::function<void()>& arm) {
      TLightwardDB a;
      arm();
      c.KilledOfA(a);
    })) << "not killed at a write";
    const std::string journalBytes = BytesOf(journal);
    const size_t pageOne = JournalCopyOf(journalBytes, 1);
    ASSERT_NE(pageOne, 0u);
    {
      TLightwardDB b{Path("b.db")};
      c.OfB(b);
    }
    const std::string b = BytesOf(Path("b.db"));
    ASSERT_EQ(BigEndianAt(b, 24), BigEndianAt(journalBytes, pageOne + 24) + c.CountersApart);
    WriteBytes(DbPath(), b);
    ExpectOpening(DbPath(), journalBytes, TVerdict::SetAside, Path("reference.db"));
  }
}

// The program's own export of the file, page for page or vacuumed, made while the file stood at
// the state a change then killed after the first write of its commit began from, copied over the
// file: the export is used as it is, byte for byte, and the journal set aside; the export has an
// identity of its own. The file is itself an export put in place, whose change counter is as low
// as those of the exports made of it.
TEST_F(StorageTest, TheProgramsOwnExportIsNotTakenForTheFile)
{
  namespace fs = std::filesystem;
  ASSERT_TRUE(wltest::HaveProgram("sqlite3"));
  fs::create_directories(fs::path(DbPath()).parent_path());
  {
    TLightwardDB original{Path("original.db")};
    AddTaggedHosts(original, 1, 30, 20, "a", 60);
    TSQLiteLock lock(original);
    original.Exec("DELETE FROM CHECK_HISTORY WHERE ID % 2 = 0");  // room that a vacuum takes away
    original.Backup(DbPath(), false);
  }
  {
    TLightwardDB db;
    TSQLiteLock lock(db);
    db.Backup(Path("page-for-page.db"), false);
    db.Backup(Path("vacuumed.db"), true);
  }
  ASSERT_TRUE(wltest::StopAtDatabaseWrite([&](const std::function<void()>& arm) {
    TLightwardDB own;
    TSQLiteLock lock(own);
    own.BeginTransaction();
    own.Exec("DELETE FROM HOST WHERE ID > 5");
    arm();
    own.Commit();
  })) << "not killed at a write";
  const std::string journalBytes = BytesOf(DbPath() + "-journal");
  ASSERT_NE(JournalCopyOf(journalBytes, 1), 0u);
  for (const char* exported : {"page-for-page.db", "vacuumed.db"}) {
    SCOPED_TRACE(exported);
    WriteBytes(DbPath(), BytesOf(Path(exported)));
    ExpectOpening(DbPath(), journalBytes, TVerdict::SetAside, Path("reference.db"));
  }
}

// One byte of the change counter in the journal's copy of page 1 (offsets 24 to 27, which
// SQLite's record checksum does not sample) damaged since the change was killed: a removal and
// an import killed right after the first write of their commits, and an in-place update of every
// host's order killed once committed, before its journal went. Each is rolled back as SQLite
// rolls it back, byte for byte.
TEST_F(StorageTest, ADamagedChangeCounterInTheJournalDecidesNothing)
{
  namespace fs = std::filesystem;
  ASSERT_TRUE(wltest::HaveProgram("sqlite3"));
  fs::create_directories(fs::path(DbPath()).parent_path());
  {
    TLightwardDB db;
    AddTaggedHosts(db, 1, 60, 10, "a", 40);
  }
  const std::string start = BytesOf(DbPath());
  {
    TLightwardDB db{Path("other.db")};
    AddTaggedHosts(db, 1, 60, 10, "o", 40);
  }
  const std::string other = BytesOf(Path("other.db"));
  struct TCase {
    const char* Name;
    bool Committed;  // killed at the journal's deletion, else right after the commit's first write
    std::function<void(TLightwardDB&)> Change;
  };
  const TCase cases[] = {
      {"a removal", false,
       [](TLightwardDB& db) {
         TSettingsManager settings(db);
         THostManager manager(db, settings);
         manager.LoadHosts();
         std::vector<int32_t> ids;
         for (int32_t id = 1; id <= 60; ++id)
           ids.push_back(id);
         manager.RemoveHosts(ids);
       }},
      {"an import", false,
       [](TLightwardDB& db) {
         TSettingsManager settings(db);
         THostManager manager(db, settings);
         std::vector<THostManager::TNewHost> hosts;
         for (int i = 0; i < 300; ++i)
           hosts.push_back({"imported" + std::to_string(i) + ".example", 443, ""});
         manager.StoreNewHosts(hosts, 60);
       }},
      {"an in-place update of every order", true,
       [](TLightwardDB& db) {
         TSettingsManager settings(db);
         THostManager manager(db, settings);
         manager.LoadHosts();
         std::vector<int32_t> ids;
         for (int32_t id = 60; id >= 1; --id)
           ids.push_back(id);
         manager.Reorder(ids);
       }},
  };
  const std::string journal = DbPath() + "-journal";
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    fs::remove(journal);
    WriteBytes(DbPath(), start);
    bool killed = false;
    if (c.Committed) {
      killed = wltest::StopAtJournalDeletion([&] {
        TLightwardDB own;
        c.Change(own);
      });
    } else {
      killed = wltest::StopAtDatabaseWrite([&](const std::function<void()>& arm) {
        TLightwardDB own;
        arm();
        c.Change(own);
      });
    }
    ASSERT_TRUE(killed);
    const std::string crashed = BytesOf(DbPath());
    const std::string journalBytes = BytesOf(journal);
    const size_t pageOne = JournalCopyOf(journalBytes, 1);
    ASSERT_NE(pageOne, 0u);
    ASSERT_FALSE(crashed.substr(0, 100) == start.substr(0, 100)) << "page 1 not written";
    for (size_t byte = 24; byte < 28; ++byte) {
      SCOPED_TRACE(byte);
      std::string damaged = journalBytes;
      damaged[pageOne + byte] = static_cast<char>(damaged[pageOne + byte] ^ 0x5a);
      WriteBytes(DbPath(), crashed);
      ExpectOpening(DbPath(), damaged, TVerdict::RolledBack, Path("reference.db"));
      EXPECT_EQ(wltest::Sqlite3Output(DbPath(), "SELECT count(*), sum(SORT_ORDER = ID) FROM HOST"), "60|60\n")
          << "not as before the change";
    }
    // The proof in the journal's header (its mark and its hash), which SQLite never reads, damaged
    // one byte at a time: the journal is still the program's own, and another database put over
    // the file keeps its pages.
    for (size_t byte = 28; byte < 40; ++byte) {
      SCOPED_TRACE(byte);
      std::string damaged = journalBytes;
      damaged[byte] = static_cast<char>(damaged[byte] ^ 0x5a);
      WriteBytes(DbPath(), other);
      ExpectOpening(DbPath(), damaged, TVerdict::SetAside, Path("reference.db"));
    }
  }
}

// A journal whose first record is not page 1 was written by no change of this version: an
// earlier version's removal, which drew a new identity for the file at random as it committed,
// or another tool's change of the orders and of the header's user version (`UPDATE …; PRAGMA
// user_version = 5`), whose cache spilled half of it into the file; each killed right after the
// first write of its commit (page 1). Each is rolled back as SQLite rolls it back, byte for byte.
TEST_F(StorageTest, AJournalOfAnEarlierVersionOrAnotherToolIsRolledBackAsSQLiteDoes)
{
  namespace fs = std::filesystem;
  ASSERT_TRUE(wltest::HaveProgram("sqlite3"));
  fs::create_directories(fs::path(DbPath()).parent_path());
  {
    TLightwardDB db;
    AddTaggedHosts(db, 1, 2500, 1, "host-with-a-longer-name-", 10);
  }
  const std::string start = BytesOf(DbPath());
  struct TCase {
    const char* Name;
    const char* Before;  // run in one transaction before the commit
  };
  const TCase cases[] = {
      {"an earlier version's removal", "PRAGMA foreign_keys = ON; BEGIN; DELETE FROM HOST WHERE ID > 5; "
                                       "PRAGMA user_version = 1234567891"},
      {"a tool's change of the orders and the user version",
       "PRAGMA cache_size = 10; BEGIN; UPDATE HOST SET SORT_ORDER = -SORT_ORDER; PRAGMA user_version = 5"},
  };
  const std::string journal = DbPath() + "-journal";
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    fs::remove(journal);
    WriteBytes(DbPath(), start);
    ASSERT_TRUE(wltest::StopAtDatabaseWrite([&](const std::function<void()>& arm) {
      sqlite3* other = nullptr;
      sqlite3_open_v2(DbPath().c_str(), &other, SQLITE_OPEN_READWRITE, nullptr);
      if (sqlite3_exec(other, c.Before, nullptr, nullptr, nullptr) != SQLITE_OK)
        return;
      arm();
      sqlite3_exec(other, "COMMIT", nullptr, nullptr, nullptr);
    })) << "not killed at a write";
    const std::string journalBytes = BytesOf(journal);
    ASSERT_NE(JournalCopyOf(journalBytes, 1), 0u);
    ASSERT_NE(FirstJournalRecord(journalBytes), 1u);
    ASSERT_NE(BytesOf(DbPath()).substr(60, 4), start.substr(60, 4)) << "the user version not written";
    ExpectOpening(DbPath(), journalBytes, TVerdict::RolledBack, Path("reference.db"));
    EXPECT_TRUE(BytesOf(DbPath()) == start) << "not as before the change";
  }
}

// Watches, through a file system layer in front of SQLite's own, every write of the process to
// one database file and to its rollback journal: the database is written only while a journal
// is there whose first record is the copy of page 1 (or that has nothing to hold, the file
// having been empty). One watch at a time; the connections it watches are closed before it ends.
struct TJournalWatchState {
  std::string File;
  bool JournalReady = false;  // a journal is there that holds page 1 first, or needs nothing
  uint32_t Sector = 0;
  bool AwaitingFirstRecord = false;
  int PageOneFirst = 0;
  int DatabaseWrites = 0;
  std::vector<std::string> Faults;
};

class TJournalWatch {
public:
  explicit TJournalWatch(const std::string& file)
  {
    state_ = TState{};
    state_.File = file;
    base_ = sqlite3_vfs_find(nullptr);
    shim_ = *base_;
    shim_.zName = "journal-watch";
    shim_.xOpen = &Open;
    shim_.xDelete = [](sqlite3_vfs*, const char* name, int syncDirectory) {
      if (name && state_.File + "-journal" == name)
        state_.JournalReady = false;
      return base_->xDelete(base_, name, syncDirectory);
    };
    sqlite3_vfs_register(&shim_, 1);
  }
  ~TJournalWatch()
  {
    sqlite3_vfs_unregister(&shim_);
    sqlite3_vfs_register(base_, 1);
  }
  TJournalWatch(const TJournalWatch&) = delete;
  TJournalWatch& operator=(const TJournalWatch&) = delete;

  // What went against the rule, each once per kind.
  const std::vector<std::string>& Faults() const { return state_.Faults; }
  // The journals whose first record was page 1, and the writes into the database file.
  int JournalsWithPageOneFirst() const { return state_.PageOneFirst; }
  int DatabaseWrites() const { return state_.DatabaseWrites; }

private:
  using TState = TJournalWatchState;
  static void Fault(const std::string& what)
  {
    if (std::find(state_.Faults.begin(), state_.Faults.end(), what) == state_.Faults.end())
      state_.Faults.push_back(what);
  }
  static uint32_t Word(const void* data, size_t at)
  {
    const auto* b = static_cast<const unsigned char*>(data) + at;
    return uint32_t{b[0]} << 24 | uint32_t{b[1]} << 16 | uint32_t{b[2]} << 8 | b[3];
  }
  static int Open(sqlite3_vfs*, const char* name, sqlite3_file* file, int flags, int* outFlags)
  {
    const int rc = base_->xOpen(base_, name, file, flags, outFlags);
    if (rc != SQLITE_OK || file->pMethods == nullptr || name == nullptr)
      return rc;
    if ((flags & SQLITE_OPEN_MAIN_DB) != 0 && state_.File == name) {
      databaseBase_ = file->pMethods;
      database_ = *databaseBase_;
      database_.xWrite = [](sqlite3_file* f, const void* data, int amount, sqlite3_int64 offset) {
        ++state_.DatabaseWrites;
        if (!state_.JournalReady)
          Fault("page " + std::to_string(offset / std::max(amount, 1) + 1) +
                " written with no journal holding page 1 first");
        return databaseBase_->xWrite(f, data, amount, offset);
      };
      file->pMethods = &database_;
    } else if ((flags & SQLITE_OPEN_MAIN_JOURNAL) != 0 && state_.File + "-journal" == name) {
      state_.JournalReady = false;
      journalBase_ = file->pMethods;
      journal_ = *journalBase_;
      journal_.xWrite = [](sqlite3_file* f, const void* data, int amount, sqlite3_int64 offset) {
        if (offset == 0 && amount >= 28) {
          // A journal's first header: the file's size in pages before the change, the sector.
          state_.Sector = Word(data, 20);
          state_.AwaitingFirstRecord = Word(data, 16) != 0;
          state_.JournalReady = !state_.AwaitingFirstRecord;
        } else if (state_.AwaitingFirstRecord && offset == state_.Sector && amount == 4) {
          state_.AwaitingFirstRecord = false;
          const uint32_t page = Word(data, 0);
          state_.JournalReady = page == 1;
          if (page == 1)
            ++state_.PageOneFirst;
          else
            Fault("a journal whose first record is page " + std::to_string(page));
        }
        return journalBase_->xWrite(f, data, amount, offset);
      };
      journal_.xTruncate = [](sqlite3_file* f, sqlite3_int64 size) {
        if (size == 0)
          state_.JournalReady = false;
        return journalBase_->xTruncate(f, size);
      };
      journal_.xClose = [](sqlite3_file* f) {
        state_.JournalReady = false;
        return journalBase_->xClose(f);
      };
      file->pMethods = &journal_;
    }
    return rc;
  }

  static inline TState state_;
  static inline sqlite3_vfs* base_ = nullptr;
  static inline sqlite3_vfs shim_{};
  static inline const sqlite3_io_methods* databaseBase_ = nullptr;
  static inline sqlite3_io_methods database_{};
  static inline const sqlite3_io_methods* journalBase_ = nullptr;
  static inline sqlite3_io_methods journal_{};
};

// Every write the program makes into its database, through the host list, the settings, the
// worker's results and the retention purge, the set-up of a new file and the completion of an
// older one, and the renumbering of rows an earlier build left: each runs in a transaction whose
// journal holds page 1 before any other page, and each commit gives the file a new identity.
TEST_F(StorageTest, EveryWriteOfTheProgramJournalsPageOneFirst)
{
  namespace fs = std::filesystem;
  fs::create_directories(fs::path(DbPath()).parent_path());
  {
    // A file of an earlier build: no history table yet, a host whose ID no host can carry now,
    // and no identity.
    sqlite3* old = nullptr;
    ASSERT_EQ(sqlite3_open_v2(Path("older.db").c_str(), &old, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr),
              SQLITE_OK);
    EXPECT_EQ(sqlite3_exec(old,
                           "CREATE TABLE SETTING (NAME TEXT PRIMARY KEY, VALUE TEXT); CREATE TABLE HOST (ID INTEGER "
                           "PRIMARY KEY, ADDRESS TEXT NOT NULL, DISPLAY_NAME TEXT, PORT INTEGER DEFAULT 443, ENABLED "
                           "INTEGER DEFAULT 1, SORT_ORDER INTEGER DEFAULT 0, CREATED_AT TEXT DEFAULT (datetime('now')));"
                           "INSERT INTO HOST (ID, ADDRESS, SORT_ORDER) VALUES (1, 'one.example', 0), (4294967296, "
                           "'big.example', 1)",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(old);
  }
  uint32_t identity = 0;
  const auto renewed = [&] {
    const uint32_t now = BigEndianAt(BytesOf(DbPath()), 60);
    const bool changed = now != identity;
    identity = now;
    return changed;
  };
  TJournalWatch watch(DbPath());
  {
    TLightwardDB db;  // a new file
    EXPECT_TRUE(renewed()) << "a new file";
    TSettingsManager settings(db);
    settings.SaveValues({{"TIMEOUT", "5000"}});
    EXPECT_TRUE(renewed()) << "settings";
    THostManager manager(db, settings);
    THost* host = manager.AddHost("a.example", 443, "");
    EXPECT_TRUE(renewed()) << "a new host";
    THost* second = manager.AddHost("b.example", 443, "");
    host->DisplayName = "A";
    manager.UpdateHost(host);
    EXPECT_TRUE(renewed()) << "an edit";
    manager.Reorder({second->ID, host->ID});
    EXPECT_TRUE(renewed()) << "an order";
    std::vector<THostManager::TNewHost> imported;
    for (int i = 0; i < 50; ++i)
      imported.push_back({"imported" + std::to_string(i) + ".example", 443, ""});
    manager.AdoptHosts(manager.StoreNewHosts(imported, 100));
    EXPECT_TRUE(renewed()) << "an import";
    TCertificateInfo info;
    info.Fingerprint = "AB";
    manager.SaveHistory(host->ID, Now() - 400, TCertStatus::csOK, 'A', info, "");
    manager.SaveHistory(host->ID, Now() - 300, TCertStatus::csOK, 'A', info, "");
    EXPECT_TRUE(renewed()) << "a check";
    EXPECT_EQ(wltest::QueryText(db, "SELECT count(*) FROM CHECK_HISTORY"), "1");
    manager.PurgeHistory();
    EXPECT_TRUE(renewed()) << "the purge";
    EXPECT_EQ(wltest::QueryText(db, "SELECT count(*) FROM CHECK_HISTORY"), "0") << "nothing purged";
    manager.RemoveHostByID(host->ID);
    EXPECT_TRUE(renewed()) << "a removal";
    EXPECT_EQ(wltest::QueryText(db, "SELECT count(*) FROM HOST"), "51");
  }
  {
    // The earlier build's file put in place: the open completes it, the load renumbers its row.
    fs::copy_file(Path("older.db"), DbPath(), fs::copy_options::overwrite_existing);
    TLightwardDB db;
    EXPECT_TRUE(renewed()) << "an older file";
    TSettingsManager settings(db);
    THostManager manager(db, settings);
    manager.LoadHosts();
    manager.AddHost("c.example", 443, "");
    EXPECT_TRUE(renewed()) << "the renumbering and a new host";
    EXPECT_EQ(wltest::QueryText(db, "SELECT count(*) FROM HOST WHERE ID BETWEEN 1 AND 2147483647"), "3");
    EXPECT_EQ(wltest::QueryText(db, "SELECT name FROM sqlite_master WHERE name = 'CHECK_HISTORY'"), "CHECK_HISTORY");
  }
  EXPECT_EQ(watch.Faults(), std::vector<std::string>{});
  EXPECT_GE(watch.JournalsWithPageOneFirst(), 11);
  EXPECT_GT(watch.DatabaseWrites(), 0);
}

// Two connections of one process on the file: a commit of one that leaves the hosts as they
// were (a setting, a check) renews the identity, and the other follows it, so that neither takes
// the file for another; a commit that changes the hosts makes the file another list to the
// other, which reads it anew.
TEST_F(StorageTest, AnotherConnectionOfTheProcessFollowsItsCommits)
{
  TLightwardDB first;
  AddTaggedHosts(first, 1, 3, 1, "a", 8);
  TLightwardDB second;
  const auto identity = [&] { return BigEndianAt(BytesOf(DbPath()), 60); };
  uint32_t before = identity();
  {
    TSettingsManager settings(second);
    settings.SaveValues({{"TIMEOUT", "5000"}});
  }
  StoreCheck(second, 1, "AB", Now());
  EXPECT_NE(identity(), before) << "not renewed";
  EXPECT_FALSE(first.FileReplaced());
  {
    TSQLiteLock lock(first);
    EXPECT_TRUE(first.HoldsKnownFile());
  }
  EXPECT_EQ(first.ReplacedCount.load(), 0u);
  before = identity();
  {
    TSQLiteLock lock(second);
    second.BeginTransaction();
    second.Exec("DELETE FROM HOST WHERE ID = 3");
    second.Commit();
  }
  EXPECT_NE(identity(), before) << "not renewed";
  EXPECT_TRUE(wltest::WaitUntilTrue([&] { return first.FileReplaced(); }));
  { TSQLiteLock lock(first); }
  EXPECT_EQ(first.ReplacedCount.load(), 1u);
  EXPECT_EQ(Query(first, "SELECT count(*) FROM HOST"), "2");
}

TEST_F(StorageTest, ProcessWideDatabaseLivesInTheDataFolder)
{
  TLightwardDB& db = DB();
  EXPECT_EQ(&db, &DB());
  EXPECT_EQ(db.FileName, TLightwardDB::DefaultFileName());
}

}  // namespace
