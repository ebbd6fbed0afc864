#include <gtest/gtest.h>

#include <sqlite3.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "Base.Xdg.h"
#include "CoreTestSupport.h"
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

TEST_F(StorageTest, ProcessWideDatabaseLivesInTheDataFolder)
{
  TLightwardDB& db = DB();
  EXPECT_EQ(&db, &DB());
  EXPECT_EQ(db.FileName, TLightwardDB::DefaultFileName());
}

}  // namespace
