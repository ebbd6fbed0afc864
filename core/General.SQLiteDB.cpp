#include "General.SQLiteDB.h"

#include <sqlite3.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>

#include <QString>

#include "Base.Classes.h"

namespace {

int CompareUser(void*, int lengthA, const void* a, int lengthB, const void* b)
{
  QString sa = QString::fromUtf8(static_cast<const char*>(a), lengthA);
  QString sb = QString::fromUtf8(static_cast<const char*>(b), lengthB);
  int r = QString::localeAwareCompare(sa, sb);
  return r < 0 ? -1 : (r > 0 ? 1 : 0);
}

int CompareUserNoCase(void*, int lengthA, const void* a, int lengthB, const void* b)
{
  QString sa = QString::fromUtf8(static_cast<const char*>(a), lengthA).toCaseFolded();
  QString sb = QString::fromUtf8(static_cast<const char*>(b), lengthB).toCaseFolded();
  int r = QString::localeAwareCompare(sa, sb);
  return r < 0 ? -1 : (r > 0 ? 1 : 0);
}

void CaseMap(sqlite3_context* context, sqlite3_value** argv, bool upper)
{
  const unsigned char* text = sqlite3_value_text(argv[0]);
  if (!text) {
    sqlite3_result_text(context, "", 0, SQLITE_STATIC);
    return;
  }
  QString s = QString::fromUtf8(reinterpret_cast<const char*>(text), sqlite3_value_bytes(argv[0]));
  QByteArray mapped = (upper ? s.toUpper() : s.toLower()).toUtf8();
  sqlite3_result_text(context, mapped.constData(), static_cast<int>(mapped.size()), SQLITE_TRANSIENT);
}

void Upper(sqlite3_context* context, int, sqlite3_value** argv) { CaseMap(context, argv, true); }
void Lower(sqlite3_context* context, int, sqlite3_value** argv) { CaseMap(context, argv, false); }

void RegisterCollations(sqlite3* db)
{
  sqlite3_create_collation(db, "USER", SQLITE_UTF8, nullptr, CompareUser);
  sqlite3_create_collation(db, "USERNOCASE", SQLITE_UTF8, nullptr, CompareUserNoCase);
}

void RegisterFunctions(sqlite3* db)
{
  sqlite3_create_function(db, "uupper", 1, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr, Upper, nullptr, nullptr);
  sqlite3_create_function(db, "ulower", 1, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr, Lower, nullptr, nullptr);
}

bool ReadField(const std::string& text, size_t start, size_t length, int& value)
{
  value = 0;
  for (size_t i = start; i < start + length; ++i) {
    char c = text[i];
    if (c < '0' || c > '9')
      return false;
    value = value * 10 + (c - '0');
  }
  return true;
}

}  // namespace

TSQLiteDB::TSQLiteDB(std::string fileName) : FileName(std::move(fileName)) { OpenHandle(); }

TSQLiteDB::~TSQLiteDB()
{
  if (Statement)
    sqlite3_finalize(Statement);
  if (Handle)
    sqlite3_close(Handle);
}

void TSQLiteDB::OpenHandle()
{
  sqlite3* handle = nullptr;
  int rc = sqlite3_open(FileName.c_str(), &handle);
  Handle = handle;
  if (rc != SQLITE_OK) {
    std::string message = handle ? sqlite3_errmsg(handle) : ErrorText(rc);
    if (handle)
      sqlite3_close(handle);
    Handle = nullptr;
    throw ESQLiteException(ErrorText(rc) + ": " + message);
  }
  RegisterCollations(Handle);
  RegisterFunctions(Handle);
}

std::string TSQLiteDB::ErrorText(int code)
{
  static const char* const texts[] = {
      "Successful result",
      "SQL error or missing database",
      "An internal logic error in SQLite",
      "Access permission denied",
      "Callback routine requested an abort",
      "The database file is locked",
      "A table in the database is locked",
      "A malloc() failed",
      "Attempt to write a readonly database",
      "Operation terminated by sqlite_interrupt()",
      "Disk I/O error occurred",
      "The database disk image is malformed",
      "(Internal Only) Table or record not found",
      "Insertion failed because database is full",
      "Unable to open the database file",
      "Database lock protocol error",
      "(Internal Only) Database table is empty",
      "The database schema changed",
      "Too much data for one row of a table",
      "Abort due to constraint violation",
      "Data type mismatch",
      "Library used incorrectly",
      "Used OS features not supported on host",
      "Authorization denied",
  };
  if (code >= 0 && code <= 23)
    return texts[code];
  if (code == 100)
    return "sqlite_step() has another row ready";
  if (code == 101)
    return "sqlite_step() has finished executing";
  return Format("Unknown DB error (%d)", {code});
}

void TSQLiteDB::RaiseError(int code, const char* message, bool freeMessage)
{
  std::string text = ErrorText(code);
  if (message) {
    text += ": ";
    text += message;
    if (freeMessage)
      sqlite3_free(const_cast<char*>(message));
  }
  throw ESQLiteException(text);
}

void TSQLiteDB::CheckResult(int code)
{
  if (code == SQLITE_OK || code == SQLITE_ROW || code == SQLITE_DONE)
    return;
  std::string message = Handle ? sqlite3_errmsg(Handle) : "";
  RaiseError(code, message.c_str(), false);
}

void TSQLiteDB::Exec(const std::string& sql)
{
  CheckAccess();
  char* message = nullptr;
  int rc = sqlite3_exec(Handle, sql.c_str(), nullptr, nullptr, &message);
  if (rc != SQLITE_OK)
    RaiseError(rc, message, true);
  sqlite3_free(message);
}

void TSQLiteDB::BeginTransaction()
{
  CheckAccess();
  Exec("BEGIN");
  InTransaction = true;
}

void TSQLiteDB::Commit()
{
  CheckAccess();
  Exec("COMMIT");
  InTransaction = false;
}

void TSQLiteDB::Rollback()
{
  CheckAccess();
  Exec("ROLLBACK");
  InTransaction = false;
}

void TSQLiteDB::SetBusyTimeout(int milliseconds) { CheckResult(sqlite3_busy_timeout(Handle, milliseconds)); }

int64_t TSQLiteDB::LastInsertRowId()
{
  CheckAccess();
  return sqlite3_last_insert_rowid(Handle);
}

void TSQLiteDB::Prepare(const std::string& sql)
{
  CheckAccess();
  sqlite3_stmt* statement = nullptr;
  CheckResult(sqlite3_prepare_v2(Handle, sql.c_str(), -1, &statement, nullptr));
  Statement = statement;
  ColumnNames.clear();
  int count = sqlite3_column_count(Statement);
  for (int i = 0; i < count; ++i) {
    const char* name = sqlite3_column_name(Statement, i);
    ColumnNames.emplace_back(name ? name : "");
  }
}

bool TSQLiteDB::Step()
{
  CheckAccess();
  return sqlite3_step(Statement) == SQLITE_ROW;
}

void TSQLiteDB::ExecPrepared()
{
  CheckAccess();
  CheckResult(sqlite3_step(Statement));
  CheckResult(sqlite3_reset(Statement));
}

void TSQLiteDB::Reset()
{
  CheckAccess();
  CheckResult(sqlite3_reset(Statement));
}

void TSQLiteDB::Finalize()
{
  CheckAccess();
  sqlite3_stmt* statement = Statement;
  Statement = nullptr;
  ColumnNames.clear();
  CheckResult(sqlite3_finalize(statement));
}

int TSQLiteDB::ColumnIndex(const std::string& name) const
{
  for (size_t i = 0; i < ColumnNames.size(); ++i)
    if (SameText(ColumnNames[i], name))
      return static_cast<int>(i);
  return -1;
}

int32_t TSQLiteDB::ColumnInt(int index)
{
  CheckAccess();
  return sqlite3_column_int(Statement, index);
}

std::string TSQLiteDB::ColumnText(int index)
{
  CheckAccess();
  const unsigned char* text = sqlite3_column_text(Statement, index);
  if (!text)
    return {};
  return std::string(reinterpret_cast<const char*>(text), static_cast<size_t>(sqlite3_column_bytes(Statement, index)));
}

bool TSQLiteDB::ColumnIsNull(int index)
{
  CheckAccess();
  return sqlite3_column_type(Statement, index) == SQLITE_NULL;
}

TDateTime TSQLiteDB::ColumnDateTime(int index)
{
  if (ColumnIsNull(index))
    return 0;
  return TextToDateTime(ColumnText(index));
}

int TSQLiteDB::ParamIndex(const std::string& name) const
{
  return Statement ? sqlite3_bind_parameter_index(Statement, (":" + name).c_str()) : 0;
}

void TSQLiteDB::BindInt(int index, int32_t value)
{
  CheckAccess();
  CheckResult(sqlite3_bind_int(Statement, index, value));
}

void TSQLiteDB::BindText(int index, const std::string& value)
{
  CheckAccess();
  if (value.empty() && EmptyTextAsNull) {
    BindNull(index);
    return;
  }
  CheckResult(sqlite3_bind_text(Statement, index, value.c_str(), -1, SQLITE_TRANSIENT));
}

void TSQLiteDB::BindDateTime(int index, TDateTime value)
{
  CheckAccess();
  if (value >= -1e-12 && value <= 1e-12 && ZeroDateAsNull) {
    BindNull(index);
    return;
  }
  BindText(index, DateTimeToText(value, true));
}

void TSQLiteDB::BindNull(int index)
{
  CheckAccess();
  CheckResult(sqlite3_bind_null(Statement, index));
}

std::string TSQLiteDB::DateTimeToText(TDateTime value, bool withTime)
{
  return FormatDateTime(withTime ? "yyyy-mm-dd hh:nn:ss" : "yyyy-mm-dd", value);
}

TDateTime TSQLiteDB::TextToDateTime(const std::string& text)
{
  if (text.size() != 19 && text.size() != 10)
    return 0;
  int year, month, day, hour = 0, minute = 0, second = 0;
  if (!ReadField(text, 0, 4, year) || !ReadField(text, 5, 2, month) || !ReadField(text, 8, 2, day))
    return 0;
  if (text.size() == 19 &&
      (!ReadField(text, 11, 2, hour) || !ReadField(text, 14, 2, minute) || !ReadField(text, 17, 2, second)))
    return 0;
  TDateTime value;
  if (!TryEncodeDateTime(year, month, day, hour, minute, second, 0, value))
    return 0;
  return value;
}

void TSQLiteDB::Backup(const std::string& fileName, bool vacuum)
{
  sqlite3* target = nullptr;
  int rc = sqlite3_open(fileName.c_str(), &target);
  if (rc != SQLITE_OK) {
    std::string message = target ? sqlite3_errmsg(target) : "";
    sqlite3_close(target);
    RaiseError(rc, message.c_str(), false);
  }
  RegisterCollations(target);
  std::string failure;
  int failureCode = SQLITE_OK;
  if (sqlite3_backup* backup = sqlite3_backup_init(target, "main", Handle, "main")) {
    rc = sqlite3_backup_step(backup, -1);
    sqlite3_backup_finish(backup);
    if (rc != SQLITE_OK && rc != SQLITE_DONE) {
      failureCode = rc;
      failure = sqlite3_errmsg(target);
    }
  } else {
    failureCode = sqlite3_errcode(target);
    failure = sqlite3_errmsg(target);
  }
  if (failureCode == SQLITE_OK && vacuum) {
    char* message = nullptr;
    rc = sqlite3_exec(target, "VACUUM", nullptr, nullptr, &message);
    if (rc != SQLITE_OK) {
      failureCode = rc;
      failure = message ? message : "";
    }
    sqlite3_free(message);
  }
  rc = sqlite3_close(target);
  if (failureCode != SQLITE_OK)
    RaiseError(failureCode, failure.c_str(), false);
  if (rc != SQLITE_OK)
    RaiseError(rc, nullptr, false);
}

namespace {

// Whether the file is a sound SQLite database: it opens read-only and passes the quick check.
std::string ProblemWithDatabaseFile(const std::string& fileName)
{
  sqlite3* db = nullptr;
  int rc = sqlite3_open_v2(fileName.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
  std::string problem;
  if (rc != SQLITE_OK) {
    problem = TSQLiteDB::ErrorText(rc) + ": " + (db ? sqlite3_errmsg(db) : "");
  } else {
    sqlite3_stmt* check = nullptr;
    rc = sqlite3_prepare_v2(db, "PRAGMA quick_check", -1, &check, nullptr);
    if (rc == SQLITE_OK)
      rc = sqlite3_step(check);
    if (rc != SQLITE_ROW) {
      problem = TSQLiteDB::ErrorText(rc) + ": " + sqlite3_errmsg(db);
    } else {
      const unsigned char* verdict = sqlite3_column_text(check, 0);
      if (!verdict || std::strcmp(reinterpret_cast<const char*>(verdict), "ok") != 0)
        problem = TSQLiteDB::ErrorText(SQLITE_CORRUPT) + ": " + (verdict ? reinterpret_cast<const char*>(verdict) : "");
    }
    sqlite3_finalize(check);
  }
  sqlite3_close(db);
  return problem;
}

}  // namespace

void TSQLiteDB::Restore(const std::string& fileName)
{
  // A file that is not a sound database would be copied over ours before anything read it, and
  // the data would be lost: check it first and leave everything as it is when it fails.
  std::string problem = ProblemWithDatabaseFile(fileName);
  if (!problem.empty())
    throw ESQLiteException(problem);

  CheckResult(sqlite3_close(Handle));
  Handle = nullptr;
  InTransaction = false;

  // The copy goes to a temporary file beside the database and replaces it in one rename, so a
  // failed copy leaves the old file whole.
  std::string copyError;
  try {
    std::ifstream in(fileName, std::ios::binary);
    if (!in)
      throw EStreamError(Format("Cannot open file \"%s\". %s", {fileName, std::strerror(errno)}));
    TSafeFileStream out(FileName);
    char buffer[65536];
    while (in) {
      in.read(buffer, sizeof buffer);
      if (in.gcount() > 0)
        out.WriteBuffer(buffer, static_cast<size_t>(in.gcount()));
    }
    if (in.bad())
      throw EStreamError(Format("Cannot read file \"%s\".", {fileName}));
    out.Commit();
  } catch (const Exception& e) {
    copyError = e.Message();
  }
  OpenHandle();
  AfterOpen();
  if (!copyError.empty())
    throw EOSError(copyError, errno);
}

TSQLiteDBEx::TSQLiteDBEx(std::string fileName) : TSQLiteDB(std::move(fileName)) {}

void TSQLiteDBEx::Lock()
{
  CriticalSection.Enter();
  ++LockCount;
}

void TSQLiteDBEx::Unlock()
{
  --LockCount;
  CriticalSection.Leave();
}

void TSQLiteDBEx::CheckAccess()
{
  if (LockCount == 0)
    throw ESQLiteException("Database access requires locking");
  if (LockCount < 0)
    throw ESQLiteException("Database locking is not balanced");
}
