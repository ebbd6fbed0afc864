// What the user reads when the database fails or a file is refused, from real failures: a disk
// that is full, a folder or a file that cannot be written, files that are no database of ours
// (text, a missing table, UTF-16 texts), the program's own file, and any other failure with its
// detail. Each is one sentence in the interface language naming the file or folder.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <exception>
#include <filesystem>
#include <fstream>
#include <functional>

#include "Core.Storage.h"
#include "CoreTestSupport.h"
#include "General.Lang.h"

namespace {

namespace fs = std::filesystem;

// The exception the work raised; none when it raised nothing.
std::exception_ptr Failure(const std::function<void()>& work)
{
  try {
    work();
  } catch (...) {
    return std::current_exception();
  }
  return nullptr;
}

std::string TextOf(const std::exception_ptr& failure, const std::string& fileName)
{
  try {
    std::rethrow_exception(failure);
  } catch (const std::exception& e) {
    return StorageFailureText(e, fileName);
  }
}

std::string WhatOf(const std::exception_ptr& failure)
{
  try {
    std::rethrow_exception(failure);
  } catch (const std::exception& e) {
    return e.what();
  }
}

void AddRow(TLightwardDB& db, const std::string& address)
{
  TSQLiteLock lock(db);
  db.Exec("INSERT INTO HOST (ADDRESS) VALUES ('" + address + "')");
}

class StorageFailureTexts : public wltest::DataFolderTest {
protected:
  void TearDown() override { Language().SelectLanguage("English"); }

  // The failure's sentence in English and in German, each with the path it names.
  void Expect(const std::exception_ptr& failure, const std::string& file, const std::string& english,
              const std::string& german, const std::string& path)
  {
    ASSERT_TRUE(failure) << "nothing failed";
    Language().SelectLanguage("English");
    EXPECT_EQ(TextOf(failure, file), Format(english, {path})) << WhatOf(failure);
    Language().SelectLanguage("German");
    EXPECT_EQ(TextOf(failure, file), Format(german, {path})) << WhatOf(failure);
    Language().SelectLanguage("English");
  }
};

TEST_F(StorageFailureTexts, ADiskThatIsFull)
{
  wltest::SmallDisk disk(256 * 1024);
  if (!disk.Mounted())
    GTEST_SKIP() << disk.Why();
  const std::string file = (disk / "full.db").string();
  TLightwardDB db{file};
  disk.Fill();
  const std::exception_ptr failure = Failure([&] {
    TSQLiteLock lock(db);
    db.Exec("INSERT INTO SETTING (NAME, VALUE) VALUES ('BIG', hex(randomblob(300000)))");
  });
  disk.Free();
  Expect(failure, file, "The disk holding %s is full, so nothing can be saved.",
         "Der Datenträger mit %s ist voll, daher kann nichts gespeichert werden.", disk.Path().string());
}

// A folder that cannot be written (mounted read-only, as root) or, for a user, a file without
// write permission: SQLite opens it read-only and says "attempt to write a readonly database".
TEST_F(StorageFailureTexts, AFolderOrAFileThatCannotBeWritten)
{
  const fs::path folder = data / "ro";
  const std::string file = (folder / "ro.db").string();
  wltest::ReadOnlyFolder readOnly(file);
  if (!readOnly.Ready())
    GTEST_SKIP() << "cannot mount a small file system here";
  {
    TLightwardDB db{file};
    AddRow(db, "kept.example");
  }
  ASSERT_TRUE(readOnly.SetWritable(false));
  struct TWritableAgain {
    wltest::ReadOnlyFolder& folder;
    ~TWritableAgain() { folder.SetWritable(true); }
  } writableAgain{readOnly};
  std::exception_ptr failure;
  {
    TLightwardDB db{file};
    failure = Failure([&] { AddRow(db, "new.example"); });
  }
  // SQLite's text once, not twice in other case. (The sentence is made while the folder is as it
  // was when the write failed: the cause is read from the file system.)
  EXPECT_EQ(WhatOf(failure), "Attempt to write a readonly database");
  if (geteuid() == 0)
    Expect(failure, file, "The folder %s cannot be written to, so nothing can be saved.",
           "In den Ordner %s kann nicht geschrieben werden, daher kann nichts gespeichert werden.", folder.string());
  else
    Expect(failure, file, "The file %s is read-only, so nothing can be saved.",
           "Die Datei %s ist schreibgeschützt, daher kann nichts gespeichert werden.", file);
}

// The file alone is read-only; its folder can be written. Root writes any file, so there the
// connection is made to refuse writes as SQLite does for a read-only file.
TEST_F(StorageFailureTexts, AFileThatIsReadOnlyInAFolderThatIsNot)
{
  const std::string file = Path("file.db");
  std::exception_ptr failure;
  {
    TLightwardDB db{file};
    if (geteuid() == 0) {
      TSQLiteLock lock(db);
      db.Exec("PRAGMA query_only = ON");
    } else {
      ASSERT_EQ(chmod(file.c_str(), 0400), 0);
    }
  }
  {
    TLightwardDB db{file};
    if (geteuid() == 0) {
      TSQLiteLock lock(db);
      db.Exec("PRAGMA query_only = ON");
    }
    failure = Failure([&] { AddRow(db, "new.example"); });
  }
  chmod(file.c_str(), 0600);
  Expect(failure, file, "The file %s is read-only, so nothing can be saved.",
         "Die Datei %s ist schreibgeschützt, daher kann nichts gespeichert werden.", file);
}

// Files that are no configuration of this program, chosen for Import Configuration: the chosen
// file is named, never the program's own.
TEST_F(StorageFailureTexts, FilesThatAreNoDatabaseOfOurs)
{
  const std::string text = Path("notes.db");
  std::ofstream(text) << "These are my notes, not a database.\n";
  const std::string missingTable = Path("settings-only.db");
  {
    TSQLiteDB other(missingTable);
    other.Exec("CREATE TABLE SETTING (NAME TEXT PRIMARY KEY, VALUE TEXT)");
  }
  // The program's own schema, with UTF-16 texts.
  const std::string utf16 = Path("utf16.db");
  {
    TLightwardDB reference{Path("reference.db")};
    TSQLiteDB other(utf16);
    other.Exec("PRAGMA encoding = 'UTF-16le'");
    TSQLiteLock lock(reference);
    reference.Prepare("SELECT sql FROM sqlite_master WHERE sql IS NOT NULL ORDER BY rowid");
    while (reference.Step())
      other.Exec(reference.ColumnText(0));
    reference.Finalize();
    other.Exec("INSERT INTO HOST (ADDRESS) VALUES ('wide.example')");
  }
  TLightwardDB db;
  for (const std::string& file : {text, missingTable, utf16}) {
    SCOPED_TRACE(file);
    const std::exception_ptr failure = Failure([&] {
      TSQLiteLock lock(db);
      db.Restore(file);
    });
    Expect(failure, db.FileName, "The file %s is not a database of this program.",
           "Die Datei %s ist keine Datenbank dieses Programms.", file);
  }
  // An empty file has a sentence of its own, in English too.
  const std::string empty = Path("empty.db");
  std::ofstream{empty};
  const std::exception_ptr failure = Failure([&] {
    TSQLiteLock lock(db);
    db.Restore(empty);
  });
  Expect(failure, db.FileName, "The chosen file is empty, so it holds no configuration.",
         "Die gewählte Datei ist leer und enthält daher keine Konfiguration.", empty);
  EXPECT_EQ(wltest::QueryText(db, "SELECT count(*) FROM HOST"), "0");
}

// A copy of the program's own export that was damaged on its way (only its first 12 KB, or a
// page written over) begins as a database: it is told as a file that cannot be used because it
// is damaged, not as a file of another kind, and the list stays.
TEST_F(StorageFailureTexts, ADamagedCopyOfAnExportIsToldAsDamaged)
{
  TLightwardDB db;
  {
    TSQLiteLock lock(db);
    db.Exec("INSERT INTO HOST (ID, ADDRESS) VALUES (1, 'kept.example')");
  }
  const std::string exported = Path("export.db");
  {
    TLightwardDB source{Path("source.db")};
    TSQLiteLock lock(source);
    source.Exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 200) INSERT INTO HOST (ID, "
                "ADDRESS, SORT_ORDER) SELECT i, 'h' || i || '.example', i FROM n");
    source.Exec("WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 1999) INSERT INTO "
                "CHECK_HISTORY (HOST_ID, FIRST_SEEN, LAST_SEEN, STATUS, SUBJECT_CN) SELECT 1 + i % 200, "
                "'2025-01-01 00:00:00', '2025-01-01 00:00:00', 0, printf('%080d', i) FROM n");
    source.Backup(exported, true);
  }
  std::ifstream in(exported, std::ios::binary);
  const std::string whole(std::istreambuf_iterator<char>(in), {});
  ASSERT_GT(whole.size(), 16 * 4096u);
  const std::string cut = Path("cut.db"), overwritten = Path("overwritten.db");
  std::ofstream(cut, std::ios::binary) << whole.substr(0, 12 * 1024);
  std::string page = whole;
  for (size_t i = 5 * 4096; i < 6 * 4096; ++i)
    page[i] = static_cast<char>(0xA5 ^ (i * 7));
  std::ofstream(overwritten, std::ios::binary) << page;
  for (const std::string& file : {cut, overwritten}) {
    SCOPED_TRACE(file);
    const std::exception_ptr failure = Failure([&] {
      TSQLiteLock lock(db);
      db.Restore(file);
    });
    Expect(failure, db.FileName, "The file %s cannot be used: The database disk image is malformed.",
           "Die Datei %s kann nicht verwendet werden: The database disk image is malformed.", file);
  }
  EXPECT_EQ(wltest::QueryText(db, "SELECT ADDRESS FROM HOST"), "kept.example");
}

TEST_F(StorageFailureTexts, TheProgramsOwnFileAndAnyOtherFailureWithItsDetail)
{
  TLightwardDB db;
  const std::exception_ptr own = Failure([&] {
    TSQLiteLock lock(db);
    db.Restore(db.FileName);
  });
  Expect(own, db.FileName, "The file %s is the program's own database and cannot be chosen here.",
         "Die Datei %s ist die eigene Datenbank des Programms und kann hier nicht gewählt werden.", db.FileName);

  const std::exception_ptr other = Failure([&] {
    TSQLiteLock lock(db);
    db.Exec("INSERT INTO HOST (ID, ADDRESS) VALUES (7, 'a.example')");
    db.Exec("INSERT INTO HOST (ID, ADDRESS) VALUES (7, 'b.example')");
  });
  const std::string detail = "Abort due to constraint violation: UNIQUE constraint failed: HOST.ID";
  EXPECT_EQ(WhatOf(other), detail);
  Expect(other, db.FileName, "The file %s cannot be used: " + detail + ".",
         "Die Datei %s kann nicht verwendet werden: " + detail + ".", db.FileName);
}

}  // namespace
