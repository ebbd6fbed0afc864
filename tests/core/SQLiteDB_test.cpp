#include <gtest/gtest.h>

#include <sqlite3.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "General.SQLiteDB.h"
#include "TestSupport.h"

namespace {

// A database class as the program's own: options set and schema made after every opening.
class TTestDB : public TSQLiteDBEx {
public:
  explicit TTestDB(const std::string& file) : TSQLiteDBEx(file)
  {
    EmptyTextAsNull = true;
    AfterOpen();
  }
  int Opened = 0;

protected:
  void AfterOpen() override
  {
    ++Opened;
    TSQLiteLock lock(*this);
    Exec("CREATE TABLE IF NOT EXISTS T (ID INTEGER PRIMARY KEY, NAME TEXT UNIQUE, AT TEXT, FLAG INTEGER)");
  }
};

class SQLiteTest : public ::testing::Test {
protected:
  wltest::TempDir dir;
  std::string Path(const std::string& name) { return (dir / name).string(); }
};

std::string ErrorOf(const std::function<void()>& f)
{
  try {
    f();
  } catch (const ESQLiteException& e) {
    return e.Message();
  }
  return "";
}

TEST_F(SQLiteTest, StatementsParametersAndColumns)
{
  TTestDB db(Path("a.db"));
  TSQLiteLock lock(db);
  db.Prepare("INSERT INTO T (NAME, AT, FLAG) VALUES (:NAME, :AT, :FLAG)");
  db.BindText("NAME", "Zürich");
  db.BindDateTime("AT", EncodeDateTime(2025, 3, 7, 9, 5, 0, 0));
  db.BindBool("FLAG", true);
  db.ExecPrepared();
  db.BindText("NAME", "");  // empty text stored as NULL with EmptyTextAsNull
  db.BindNull("AT");
  db.BindInt("FLAG", 0);
  db.ExecPrepared();
  db.Finalize();
  EXPECT_EQ(db.LastInsertRowId(), 2);

  db.Prepare("SELECT NAME AS VALUE, AT, FLAG FROM T ORDER BY ID");
  ASSERT_TRUE(db.Step());
  EXPECT_EQ(db.ColumnText("value"), "Zürich");
  EXPECT_EQ(db.ColumnText(1), "2025-03-07 09:05:00");
  EXPECT_EQ(db.ColumnDateTime("AT"), EncodeDateTime(2025, 3, 7, 9, 5, 0, 0));
  EXPECT_TRUE(db.ColumnBool("flag"));
  ASSERT_TRUE(db.Step());
  EXPECT_TRUE(db.ColumnIsNull("VALUE"));
  EXPECT_EQ(db.ColumnText("VALUE"), "");
  EXPECT_EQ(db.ColumnDateTime("AT"), 0);
  EXPECT_EQ(db.ColumnInt("NO_SUCH_COLUMN"), 0);
  EXPECT_TRUE(db.ColumnIsNull("NO_SUCH_COLUMN"));
  EXPECT_FALSE(db.Step());
  db.Finalize();
  EXPECT_TRUE(db.ColumnNames.empty());
}

// Stored integers beyond 32 bits: a 32-bit read gives the nearest 32-bit value, never the low bits
// (which would make 2^32 read as 0), and a flag is set whatever bits of it are set.
TEST_F(SQLiteTest, IntegersBeyond32BitsAreNotCutToOtherValues)
{
  TTestDB db(Path("wide.db"));
  TSQLiteLock lock(db);
  const struct {
    int64_t stored;
    int32_t asInt;
    bool asBool;
  } cases[] = {
      {0, 0, false},
      {-5, -5, true},
      {INT32_MAX, INT32_MAX, true},
      {INT32_MIN, INT32_MIN, true},
      {int64_t(1) << 32, INT32_MAX, true},
      {(int64_t(1) << 32) + 7, INT32_MAX, true},
      {-(int64_t(1) << 32), INT32_MIN, true},
      {INT64_MAX, INT32_MAX, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stored);
    db.Prepare("SELECT :V AS V");
    db.BindInt64("V", c.stored);
    ASSERT_TRUE(db.Step());
    EXPECT_EQ(db.ColumnInt("V"), c.asInt);
    EXPECT_EQ(db.ColumnBool("V"), c.asBool);
    EXPECT_EQ(db.ColumnInt64("V"), c.stored);
    db.Finalize();
  }
}

TEST_F(SQLiteTest, ZeroDatesAndEmptyTextsWithoutTheOptions)
{
  TSQLiteDBEx db(Path("b.db"));
  TSQLiteLock lock(db);
  db.Exec("CREATE TABLE D (X TEXT)");
  db.Prepare("INSERT INTO D VALUES (:X)");
  db.BindDateTime("X", 0);
  db.ExecPrepared();
  db.BindText("X", "");
  db.ExecPrepared();
  db.Finalize();
  db.Prepare("SELECT X FROM D");
  ASSERT_TRUE(db.Step());
  EXPECT_EQ(db.ColumnText(0), "1899-12-30 00:00:00");
  ASSERT_TRUE(db.Step());
  EXPECT_FALSE(db.ColumnIsNull(0));
  db.Finalize();
}

TEST_F(SQLiteTest, Errors)
{
  TTestDB db(Path("c.db"));
  TSQLiteLock lock(db);
  db.Exec("INSERT INTO T (NAME) VALUES ('a')");
  db.Prepare("INSERT INTO T (NAME) VALUES ('a')");
  EXPECT_FALSE(db.Step());  // the failed step reads like the end of the rows ...
  std::string finalize = ErrorOf([&] { db.Finalize(); });  // ... and the finalise reports it
  EXPECT_EQ(finalize.rfind("Abort due to constraint violation: ", 0), 0u) << finalize;
  EXPECT_EQ(db.Statement, nullptr);

  db.Prepare("SELECT 1 WHERE :A = 1");
  std::string bind = ErrorOf([&] { db.BindInt("MISSING", 1); });
  EXPECT_EQ(bind.rfind("Bind parameter index out of range: ", 0), 0u) << bind;
  db.Finalize();

  EXPECT_EQ(ErrorOf([&] { db.Exec("SELEKT"); }).rfind("SQL error or missing database: ", 0), 0u);
  struct Code {
    int code;
    const char* text;
  } codes[] = {{0, "Successful result"}, {5, "The database file is locked"}, {23, "Authorization denied"},
               {24, "Auxiliary database format error"}, {25, "Bind parameter index out of range"},
               {26, "File opened that is not a database file"}, {27, "Notification from sqlite3_log()"},
               {28, "Warning from sqlite3_log()"}, {29, "Unknown DB error (29)"}, {-1, "Unknown DB error (-1)"},
               {100, "sqlite_step() has another row ready"}, {101, "sqlite_step() has finished executing"},
               {102, "Unknown DB error (102)"}};
  for (const auto& c : codes)
    EXPECT_EQ(TSQLiteDB::ErrorText(c.code), c.text);

  // A database that cannot be opened is named.
  const std::string missing = Path("no-such-folder/x.db");
  EXPECT_EQ(ErrorOf([&] { TTestDB unopened(missing); }),
            "Cannot open the database \"" + missing + "\". Unable to open the database file: unable to open database file");
}

TEST_F(SQLiteTest, TextsAreStoredWithEveryByte)
{
  TTestDB db(Path("bytes.db"));
  TSQLiteLock lock(db);
  const std::string texts[] = {std::string("a\0b", 3), std::string("\0", 1), "plain", std::string(100000, 'x')};
  db.Prepare("INSERT INTO T (NAME) VALUES (:NAME)");
  for (const std::string& text : texts) {
    db.BindText("NAME", text);
    db.ExecPrepared();
  }
  db.Finalize();
  db.Prepare("SELECT NAME, length(CAST(NAME AS BLOB)) FROM T ORDER BY ID");
  for (const std::string& text : texts) {
    ASSERT_TRUE(db.Step());
    EXPECT_EQ(db.ColumnText(0), text);
    EXPECT_EQ(db.ColumnInt(1), static_cast<int32_t>(text.size()));
  }
  db.Finalize();
}

// A full database, made real by a page limit: SQLite rolls the whole transaction back itself.
// The rollback that follows has nothing left to undo and must not fail in its turn.
TEST_F(SQLiteTest, RollbackAfterSQLiteRolledBackItself)
{
  TTestDB db(Path("full.db"));
  TSQLiteLock lock(db);
  db.Exec("PRAGMA max_page_count = 3");
  db.BeginTransaction();
  db.Prepare("INSERT INTO T (NAME) VALUES (:NAME)");
  std::string error;
  for (int i = 0; i < 1000 && error.empty(); ++i) {
    db.BindText("NAME", std::string(200, 'n') + std::to_string(i));
    error = ErrorOf([&] { db.ExecPrepared(); });
  }
  ErrorOf([&] { db.Finalize(); });  // reports the failed step once more
  EXPECT_EQ(db.Statement, nullptr);
  EXPECT_EQ(error.rfind("Insertion failed because database is full: ", 0), 0u) << error;
  EXPECT_NE(sqlite3_get_autocommit(db.Handle), 0);  // no transaction is left
  EXPECT_EQ(ErrorOf([&] { db.Rollback(); }), "");
  EXPECT_FALSE(db.InTransaction);
  // The connection goes on: a new transaction begins and ends.
  db.Exec("PRAGMA max_page_count = 1000");
  db.BeginTransaction();
  db.Exec("INSERT INTO T (NAME) VALUES ('after')");
  db.Commit();
  db.Prepare("SELECT count(*) FROM T");
  ASSERT_TRUE(db.Step());
  EXPECT_EQ(db.ColumnInt(0), 1);
  db.Finalize();
}

TEST_F(SQLiteTest, LockingIsInsistedOn)
{
  TTestDB db(Path("d.db"));
  EXPECT_EQ(ErrorOf([&] { db.Exec("SELECT 1"); }), "Database access requires locking");
  EXPECT_EQ(ErrorOf([&] { db.Prepare("SELECT 1"); }), "Database access requires locking");
  db.Lock();
  db.Lock();
  EXPECT_EQ(db.GetLockCount(), 2);
  db.Unlock();
  EXPECT_EQ(ErrorOf([&] { db.Exec("SELECT 1"); }), "");
  db.Unlock();
  EXPECT_EQ(db.GetLockCount(), 0);
}

TEST_F(SQLiteTest, DateTimeTexts)
{
  struct Case {
    const char* text;
    TDateTime value;
  } cases[] = {
      {"2024-02-29 23:59:58", EncodeDateTime(2024, 2, 29, 23, 59, 58, 0)},
      {"2024-02-29T23:59:58", EncodeDateTime(2024, 2, 29, 23, 59, 58, 0)},
      {"2024-02-29", EncodeDate(2024, 2, 29)},
      {"2024-02-30", 0},
      {"2024-02-29 24:00:00", 0},
      {"2024-13-01 00:00:00", 0},
      {"2024-02-29 23:59", 0},
      {"20x4-02-29", 0},
      {"-024-02-29", 0},
      {"", 0},
  };
  for (const auto& c : cases)
    EXPECT_EQ(TSQLiteDB::TextToDateTime(c.text), c.value) << c.text;
  EXPECT_EQ(TSQLiteDB::DateTimeToText(EncodeDateTime(2025, 3, 7, 9, 5, 0, 0), true), "2025-03-07 09:05:00");
  EXPECT_EQ(TSQLiteDB::DateTimeToText(EncodeDateTime(2025, 3, 7, 9, 5, 0, 0), false), "2025-03-07");
}

TEST_F(SQLiteTest, CollationsAndCaseFunctions)
{
  TSQLiteDBEx db(Path("e.db"));
  TSQLiteLock lock(db);
  db.Prepare("SELECT uupper('straße äb'), ulower('ÄÖÜ ÉCOLE'), uupper(NULL) IS NULL, uupper(NULL), "
             "'a' = 'A' COLLATE USERNOCASE, 'a' = 'A' COLLATE USER, 'b' > 'A' COLLATE USER");
  ASSERT_TRUE(db.Step());
  EXPECT_EQ(db.ColumnText(0), "STRASSE ÄB");
  EXPECT_EQ(db.ColumnText(1), "äöü école");
  EXPECT_EQ(db.ColumnInt(2), 0);
  EXPECT_EQ(db.ColumnText(3), "");
  EXPECT_EQ(db.ColumnInt(4), 1);
  EXPECT_EQ(db.ColumnInt(5), 0);
  EXPECT_EQ(db.ColumnInt(6), 1);
  db.Finalize();
}

TEST_F(SQLiteTest, BackupAndRestore)
{
  TTestDB db(Path("main.db"));
  {
    TSQLiteLock lock(db);
    db.Exec("INSERT INTO T (NAME) VALUES ('kept')");
    db.Exec("CREATE TABLE BIG (X TEXT)");
    db.Exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 500) "
            "INSERT INTO BIG SELECT hex(randomblob(200)) FROM n");
    db.Exec("DELETE FROM BIG");
    TSQLiteLock again(db);
    db.Backup(Path("copy.db"), false);
    db.Backup(Path("vacuumed.db"), true);
  }
  EXPECT_LT(std::filesystem::file_size(Path("vacuumed.db")), std::filesystem::file_size(Path("copy.db")));
  {
    TSQLiteLock lock(db);
    db.Exec("DELETE FROM T");
  }
  const int openedBefore = db.Opened;
  {
    TSQLiteLock lock(db);
    db.Restore(Path("vacuumed.db"));
  }
  EXPECT_EQ(db.Opened, openedBefore + 1);
  TSQLiteLock lock(db);
  db.Prepare("SELECT NAME FROM T");
  ASSERT_TRUE(db.Step());
  EXPECT_EQ(db.ColumnText(0), "kept");
  db.Finalize();
}

TEST_F(SQLiteTest, RestoreRefusesAFileThatIsNoDatabase)
{
  TTestDB db(Path("main.db"));
  {
    TSQLiteLock lock(db);
    db.Exec("INSERT INTO T (NAME) VALUES ('precious')");
  }
  std::ofstream(Path("notes.txt")) << "this is not a database, just some text that is long enough to matter\n";
  std::string error = ErrorOf([&] {
    TSQLiteLock lock(db);
    db.Restore(Path("notes.txt"));
  });
  EXPECT_FALSE(error.empty());
  TSQLiteLock lock(db);
  db.Prepare("SELECT NAME FROM T");
  ASSERT_TRUE(db.Step());
  EXPECT_EQ(db.ColumnText(0), "precious");
  db.Finalize();
  // With a statement prepared the connection cannot close: nothing changes.
  db.Backup(Path("copy.db"), false);
  db.Prepare("SELECT 1");
  EXPECT_EQ(ErrorOf([&] { db.Restore(Path("copy.db")); }).rfind("The database file is locked", 0), 0u);
  db.Finalize();
}

// No temporary or kept copies beside the files once an export or import has ended.
std::vector<std::string> FilesIn(const std::filesystem::path& folder)
{
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder))
    names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

std::string NamesIn(TTestDB& db)
{
  TSQLiteLock lock(db);
  db.Prepare("SELECT group_concat(NAME, ',') FROM (SELECT NAME FROM T ORDER BY ID)");
  std::string names = db.Step() ? db.ColumnText(0) : "?";
  db.Finalize();
  return names;
}

TEST_F(SQLiteTest, BackupFailureLeavesTheTargetAlone)
{
  TTestDB db(Path("main.db"));
  {
    TSQLiteLock lock(db);
    db.Exec("INSERT INTO T (NAME) VALUES ('live')");
  }
  std::ofstream(Path("export.db"), std::ios::binary) << "an older export that must survive";
  const auto before = wltest::ReadFileBytes(Path("export.db"));

  // Another connection holds the database exclusively: the copy cannot read a single page.
  sqlite3* other = nullptr;
  ASSERT_EQ(sqlite3_open(Path("main.db").c_str(), &other), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(other, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
  std::string error = ErrorOf([&] {
    TSQLiteLock lock(db);
    db.Backup(Path("export.db"), true);
  });
  sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
  sqlite3_close(other);
  EXPECT_EQ(error.rfind("The database file is locked: ", 0), 0u) << error;
  EXPECT_EQ(wltest::ReadFileBytes(Path("export.db")), before);
  EXPECT_EQ(FilesIn(dir.Path()), (std::vector<std::string>{"export.db", "main.db"}));

  // The database's own file is never a target, under any spelling of its name.
  error = ErrorOf([&] {
    TSQLiteLock lock(db);
    db.Backup((dir.Path() / "." / "main.db").string(), false);
  });
  EXPECT_EQ(error.rfind("Cannot copy the database onto itself", 0), 0u) << error;
  EXPECT_EQ(NamesIn(db), "live");

  // Without the lock held elsewhere the export replaces the older file.
  {
    TSQLiteLock lock(db);
    db.Backup(Path("export.db"), true);
  }
  EXPECT_EQ(FilesIn(dir.Path()), (std::vector<std::string>{"export.db", "main.db"}));
  TTestDB copy(Path("export.db"));
  EXPECT_EQ(NamesIn(copy), "live");
}

// A database class whose set-up needs a column that a foreign file's table may lack.
class TIndexedDB : public TTestDB {
public:
  explicit TIndexedDB(const std::string& file) : TTestDB(file)
  {
    RestoreRequiredTables = {"T"};
    AfterOpen();
  }

protected:
  void AfterOpen() override
  {
    TTestDB::AfterOpen();
    TSQLiteLock lock(*this);
    Exec("CREATE INDEX IF NOT EXISTS IDX_T_AT ON T(AT)");
  }
};

TEST_F(SQLiteTest, RestoreRefusesUnsuitableFilesAndKeepsTheDatabase)
{
  TIndexedDB db(Path("main.db"));
  {
    TSQLiteLock lock(db);
    db.Exec("INSERT INTO T (NAME) VALUES ('precious')");
    db.Backup(Path("good.db"), false);
  }
  // A truncated copy: the header promises pages that are not there.
  {
    TSQLiteDBEx big(Path("big.db"));
    TSQLiteLock lock(big);
    big.Exec("CREATE TABLE T (ID INTEGER PRIMARY KEY, NAME TEXT, AT TEXT, FLAG INTEGER)");
    big.Exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 300) "
             "INSERT INTO T (NAME) SELECT hex(randomblob(100)) FROM n");
  }
  std::filesystem::resize_file(Path("big.db"), std::filesystem::file_size(Path("big.db")) / 2);
  // A sound SQLite database of some other program.
  {
    TSQLiteDBEx foreign(Path("foreign.db"));
    TSQLiteLock lock(foreign);
    foreign.Exec("CREATE TABLE CONTACTS (NAME TEXT)");
  }
  // One of ours in its tables' names, but whose T lacks a column the set-up indexes.
  {
    TSQLiteDBEx odd(Path("odd.db"));
    TSQLiteLock lock(odd);
    odd.Exec("CREATE TABLE T (ID INTEGER PRIMARY KEY, NAME TEXT UNIQUE, FLAG INTEGER)");
    odd.Exec("INSERT INTO T (NAME) VALUES ('odd')");
  }
  std::ofstream(Path("notes.txt")) << "plain text, long enough to look like something\n";

  struct Case {
    const char* file;
    const char* errorStart;
  } cases[] = {
      {"notes.txt", "File opened that is not a database file: file is not a database"},
      {"big.db", "The database disk image is malformed"},
      {"foreign.db", "(Internal Only) Table or record not found: no such table: T"},
      {"missing.db", "Unable to open the database file"},
      {"main.db", "Cannot restore the database from itself"},
      {"odd.db", "SQL error or missing database: no such column: AT"},
  };
  const auto before = FilesIn(dir.Path());
  for (const auto& c : cases) {
    std::string error = ErrorOf([&] {
      TSQLiteLock lock(db);
      db.Restore(Path(c.file));
    });
    EXPECT_EQ(error.rfind(c.errorStart, 0), 0u) << c.file << ": " << error;
    EXPECT_EQ(NamesIn(db), "precious") << c.file;
    EXPECT_EQ(FilesIn(dir.Path()), before) << c.file;
  }

  {
    TSQLiteLock lock(db);
    db.Exec("DELETE FROM T");
    db.Restore(Path("good.db"));
  }
  EXPECT_EQ(NamesIn(db), "precious");
  EXPECT_EQ(FilesIn(dir.Path()), before);
}

}  // namespace
