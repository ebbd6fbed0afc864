#include <gtest/gtest.h>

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
  EXPECT_EQ(bind.rfind("Unknown DB error (25): ", 0), 0u) << bind;
  db.Finalize();

  EXPECT_EQ(ErrorOf([&] { db.Exec("SELEKT"); }).rfind("SQL error or missing database: ", 0), 0u);
  struct Code {
    int code;
    const char* text;
  } codes[] = {{0, "Successful result"}, {5, "The database file is locked"}, {23, "Authorization denied"},
               {24, "Unknown DB error (24)"}, {100, "sqlite_step() has another row ready"},
               {101, "sqlite_step() has finished executing"}, {102, "Unknown DB error (102)"}};
  for (const auto& c : codes)
    EXPECT_EQ(TSQLiteDB::ErrorText(c.code), c.text);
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

}  // namespace
