#include "General.SQLiteDB.h"
#include "General.SQLiteVfs.h"

#include <sqlite3.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <random>
#include <sstream>
#include <system_error>
#include <utility>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <QString>

#include "Base.Classes.h"
#include "Base.Unicode.h"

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

// bounded(value, maxChars): a text or blob of more than maxChars characters cut to one less and
// followed by "…", as a text; any other value as it is. The characters are counted in the bytes
// themselves, as they are shown: a NUL is one, and so is each maximal ill-formed run (one
// replacement character), so neither hides the length of what follows, and no cut falls inside
// a character, be the value a text or a blob.
void Bounded(sqlite3_context* context, int, sqlite3_value** argv)
{
  const int type = sqlite3_value_type(argv[0]);
  if (type != SQLITE_TEXT && type != SQLITE_BLOB) {
    sqlite3_result_value(context, argv[0]);
    return;
  }
  const sqlite3_int64 maxChars = sqlite3_value_int64(argv[1]);
  const void* data =
      type == SQLITE_TEXT ? static_cast<const void*>(sqlite3_value_text(argv[0])) : sqlite3_value_blob(argv[0]);
  const size_t size = data ? static_cast<size_t>(sqlite3_value_bytes(argv[0])) : 0;
  const std::string_view bytes(static_cast<const char*>(data), size);
  size_t pos = 0, keep = 0;
  sqlite3_int64 chars = 0;
  while (pos < bytes.size() && chars <= maxChars) {
    DecodeUtf8(bytes, pos);
    if (++chars == maxChars - 1)
      keep = pos;
  }
  if (chars <= maxChars) {
    sqlite3_result_value(context, argv[0]);
    return;
  }
  std::string cut(bytes.substr(0, maxChars > 1 ? keep : 0));
  cut += "\xE2\x80\xA6";
  sqlite3_result_text64(context, cut.data(), cut.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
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
  sqlite3_create_function(db, "bounded", 2, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr, Bounded, nullptr, nullptr);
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

TSQLiteDB::TSQLiteDB(std::string fileName) : FileName(std::move(fileName))
{
  OpenHandle();
  JoinConnections();
}

TSQLiteDB::~TSQLiteDB()
{
  LeaveConnections();
  if (Statement)
    sqlite3_finalize(Statement);
  if (Handle)
    sqlite3_close(Handle);
}

void TSQLiteDB::SetAsideJournalOfAnotherFile()
{
  const std::string journal = FileName + "-journal";
  struct stat journalStat {}, fileStat {};
  if (stat(journal.c_str(), &journalStat) != 0 || journalStat.st_size == 0 || !S_ISREG(journalStat.st_mode) ||
      stat(FileName.c_str(), &fileStat) != 0 || !S_ISREG(fileStat.st_mode) || fileStat.st_size == 0)
    return;
  // Only a journal no process is using: it is the one SQLite's next reader would roll back.
  // Looked at before the file is opened here, since closing any descriptor of the file would let
  // go of every lock this process holds on it.
  if (SQLiteVfs::FileInUse(fileStat))
    return;
  SQLiteVfs::TJournal journalView;
  if (!SQLiteVfs::ReadJournal(journal, journalView))
    return;  // nothing SQLite would play back
  const int fd = open(FileName.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0)
    return;
  // A file shorter than a header reads as zeros beyond its end: no database's.
  unsigned char now[100] = {};
  const bool another = pread(fd, now, sizeof now, 0) >= 0 &&
                       SQLiteVfs::JournalOfAnotherFile(journalView, fd, static_cast<uint64_t>(fileStat.st_size), now);
  close(fd);
  if (!another)
    return;  // the file's own, or nothing proves it another's: SQLite's own rules apply
  // Kept beside the file under a name SQLite never reads, without replacing anything there.
  std::string aside = journal + SetAsideSuffix;
  for (int n = 2; renameat2(AT_FDCWD, journal.c_str(), AT_FDCWD, aside.c_str(), RENAME_NOREPLACE) != 0; ++n) {
    if (errno != EEXIST || n > 1000)
      return;
    aside = journal + SetAsideSuffix + "-" + std::to_string(n);
  }
  SQLiteVfs::JournalSetAside(FileName);
  std::lock_guard<std::mutex> lock(RefusalGuard);
  // The journal of a change of ours refused as it wrote is told with that change.
  for (TRefusedChange& change : RefusedChanges)
    if (!change.Settled && change.Aside.empty()) {
      change.Aside = aside;
      change.Settled = true;
      return;
    }
  SetAsideJournals.push_back(aside);
}

std::vector<std::string> TSQLiteDB::TakeSetAsideJournals()
{
  std::lock_guard<std::mutex> lock(RefusalGuard);
  return std::exchange(SetAsideJournals, {});
}

void TSQLiteDB::OpenHandle()
{
  SetAsideJournalOfAnotherFile();
  sqlite3* handle = nullptr;
  int rc = sqlite3_open_v2(FileName.c_str(), &handle, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE,
                           SQLiteVfs::ProofVfs()->zName);
  Handle = handle;
  if (rc != SQLITE_OK) {
    std::string message = handle ? sqlite3_errmsg(handle) : ErrorText(rc);
    if (handle)
      sqlite3_close(handle);
    Handle = nullptr;
    ESQLiteException failure(OpenErrorText(FileName, DetailText(rc, message)), rc, FileName);
    failure.Detail = DetailText(rc, message);
    throw failure;
  }
  RegisterCollations(Handle);
  RegisterFunctions(Handle);
  IdentityRowsChanged = false;
  FileInQuestion = false;
  SetUpPending = false;
  sqlite3_update_hook(
      Handle,
      [](void* self, int, const char*, const char* table, sqlite3_int64) {
        auto* db = static_cast<TSQLiteDB*>(self);
        if (!db->IdentityRowsChanged && table != nullptr)
          for (const std::string& name : db->IdentityTables)
            if (SameText(name, table))
              db->IdentityRowsChanged = true;
      },
      this);
  struct stat st {};
  if (stat(FileName.c_str(), &st) == 0) {
    OpenedDevice = st.st_dev;
    OpenedInode = st.st_ino;
  }
}

std::string TSQLiteDB::BoundedColumn(const std::string& column, size_t maxChars)
{
  return "bounded(" + column + ", " + std::to_string(maxChars) + ")";
}

std::string TSQLiteDB::DetailText(int code, const std::string& message)
{
  // SQLite's own message often only repeats the text of its code in other case ("attempt to
  // write a readonly database"), or without its article ("database disk image is malformed"):
  // said once.
  const std::string text = ErrorText(code);
  const auto withoutArticle = [](const std::string& t) { return t.size() > 4 && SameText(t.substr(0, 4), "the ") ? t.substr(4) : t; };
  if (message.empty() || SameText(withoutArticle(message), withoutArticle(text)))
    return text;
  return text + ": " + message;
}

std::string TSQLiteDB::OpenErrorText(const std::string& fileName, const std::string& reason)
{
  return Format("Cannot open the database \"%s\". %s", {fileName, reason});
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
      "Auxiliary database format error",
      "Bind parameter index out of range",
      "File opened that is not a database file",
      "Notification from sqlite3_log()",
      "Warning from sqlite3_log()",
  };
  if (code >= 0 && code < static_cast<int>(std::size(texts)))
    return texts[code];
  if (code == 100)
    return "sqlite_step() has another row ready";
  if (code == 101)
    return "sqlite_step() has finished executing";
  return Format("Unknown DB error (%d)", {code});
}

void TSQLiteDB::RaiseError(int code, const char* message, bool freeMessage)
{
  const std::string text = DetailText(code, message ? message : "");
  if (message && freeMessage)
    sqlite3_free(const_cast<char*>(message));
  // The I/O error of a write refused because another file is in the database's place (see
  // SQLiteVfs::ExpectIdentity), or of anything SQLite tries after it on that file.
  if (Handle && SQLiteVfs::WritesRefused(Handle)) {
    NoteRefusedWrite();
    FileInQuestion = true;
    ContentChanged = true;
    throw ESQLiteWriteRefused(NotReadText, ESQLiteException::NotRead, FileName);
  }
  throw ESQLiteException(text, code, FileName);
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
  PageOneWritten = false;
  // Asked under the transaction's read lock (HoldsKnownFile takes it), so that no other
  // connection's write comes between the answer and this transaction's writes.
  bool known = false;
  try {
    known = ContentRead() && HoldsKnownFile();
  } catch (...) {
  }
  if (!known) {
    sqlite3_exec(Handle, "ROLLBACK", nullptr, nullptr, nullptr);
    EndTransaction();
    throw ESQLiteNotRead(NotReadText, ESQLiteException::NotRead, FileName);
  }
  if (!UsesIdentity)
    return;
  try {
    WritePageOneFirst();
  } catch (...) {
    sqlite3_exec(Handle, "ROLLBACK", nullptr, nullptr, nullptr);
    EndTransaction();
    throw;
  }
}

void TSQLiteDB::Commit()
{
  CheckAccess();
  // Every commit gives the file a new identity in the same transaction, derived from the one the
  // journal's copy of page 1 holds: the file is then proven the journal's by its identity alone,
  // and a copy of it changed elsewhere, or kept from before, never holds it.
  uint32_t renewed = 0;
  const uint32_t before = TransactionIdentity;
  const bool identityRows = IdentityRowsChanged;
  if (UsesIdentity && PageOneWritten && sqlite3_get_autocommit(Handle) == 0) {
    renewed = WriteNewIdentity();
    // The file's own header, read past SQLite's cache, which trusts itself while the header's
    // counters agree: page 1 there still holds the identity the transaction found (or, written
    // out of a full cache, the new one). Anything else is another file copied over this one
    // since the transaction began: this transaction's pages are not committed into it.
    if (!FileHoldsIdentity(before, renewed))
      RefuseCommit();
  }
  Exec("COMMIT");
  EndTransaction();
  // Put over between that look and the commit's write: the identity now there is not taken as
  // the connection's.
  if (renewed != 0 && !FileHoldsIdentity(renewed, renewed)) {
    FileInQuestion = true;
    ContentChanged = true;
    return;
  }
  // Known only when the transaction found the file the connection knows: one written over since
  // stays another (it is read anew at the next outermost lock).
  if (renewed != 0 && before == KnownIdentity.load()) {
    KnownIdentity = renewed;
    // Its other connections follow a commit that left the host rows as they were; one that
    // changed them makes the file another list to them, to be read anew.
    if (!identityRows)
      FollowCommit(before, renewed);
  }
}

void TSQLiteDB::RefuseCommit()
{
  FileInQuestion = true;
  ContentChanged = true;
  // Pages of the change that reached the file before are not played back into the one put in
  // place: the rollback's writes are refused like any other (see SQLiteVfs::ExpectIdentity).
  sqlite3_exec(Handle, "ROLLBACK", nullptr, nullptr, nullptr);
  EndTransaction();
  if (NoteRefusedWrite())
    throw ESQLiteWriteRefused(NotReadText, ESQLiteException::NotRead, FileName);
  throw ESQLiteNotRead(NotReadText, ESQLiteException::NotRead, FileName);
}

void TSQLiteDB::Rollback()
{
  CheckAccess();
  // A full disk, an I/O error or a lack of memory can make SQLite roll the whole transaction
  // back itself; there is nothing left to undo then, and a ROLLBACK would only fail.
  if (sqlite3_get_autocommit(Handle) == 0) {
    try {
      Exec("ROLLBACK");
    } catch (...) {
      EndTransaction();
      throw;
    }
  }
  EndTransaction();
  // SQLite's rollback answers no failure of its own writes: one refused leaves the journal hot
  // and the file one in question.
  NoteRefusedWrite();
}

void TSQLiteDB::EndTransaction()
{
  InTransaction = false;
  IdentityRowsChanged = false;
  PageOneWritten = false;
  TransactionSeed.reset();
  SQLiteVfs::ExpectNothing(Handle);
}

bool TSQLiteDB::NoteRefusedWrite()
{
  if (!SQLiteVfs::TakeRefusal(Handle))
    return false;
  FileInQuestion = true;
  ContentChanged = true;
  std::lock_guard<std::mutex> lock(RefusalGuard);
  RefusedChanges.push_back({{}, false, ReplacedCount.load(), RefusedCount.load()});
  return true;
}

void TSQLiteDB::SettleRefusedChanges()
{
  const bool kept = SQLiteVfs::JournalKept(FileName);
  std::lock_guard<std::mutex> lock(RefusalGuard);
  for (TRefusedChange& change : RefusedChanges)
    if (!kept || change.Replaced != ReplacedCount.load() || change.Refused != RefusedCount.load())
      change.Settled = true;
}

std::vector<std::string> TSQLiteDB::TakeRefusedChanges()
{
  std::vector<std::string> told;
  std::lock_guard<std::mutex> lock(RefusalGuard);
  for (auto it = RefusedChanges.begin(); it != RefusedChanges.end();)
    if (it->Settled) {
      told.push_back(it->Aside);
      it = RefusedChanges.erase(it);
    } else {
      ++it;
    }
  return told;
}

void TSQLiteDB::SetBusyTimeout(int milliseconds) { CheckResult(sqlite3_busy_timeout(Handle, milliseconds)); }

int64_t TSQLiteDB::LastInsertRowId()
{
  CheckAccess();
  return sqlite3_last_insert_rowid(Handle);
}

int64_t TSQLiteDB::Changes()
{
  CheckAccess();
  return sqlite3_changes64(Handle);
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
  // A stored value beyond 32 bits reads as the nearest 32-bit value rather than as its low bits,
  // which could turn it into any other value (2^32 into 0).
  const int64_t value = ColumnInt64(index);
  return static_cast<int32_t>(std::clamp<int64_t>(value, INT32_MIN, INT32_MAX));
}

int64_t TSQLiteDB::ColumnInt64(int index)
{
  CheckAccess();
  return sqlite3_column_int64(Statement, index);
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

void TSQLiteDB::BindInt64(int index, int64_t value)
{
  CheckAccess();
  CheckResult(sqlite3_bind_int64(Statement, index, value));
}

void TSQLiteDB::BindText(int index, const std::string& value)
{
  CheckAccess();
  if (value.empty() && EmptyTextAsNull) {
    BindNull(index);
    return;
  }
  // With its length: a text holding a NUL byte is stored whole, not cut at the NUL.
  CheckResult(sqlite3_bind_text64(Statement, index, value.data(), static_cast<sqlite3_uint64>(value.size()),
                                  SQLITE_TRANSIENT, SQLITE_UTF8));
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

namespace {

bool IsSameFile(const std::string& a, const std::string& b)
{
  std::error_code ec;
  return std::filesystem::equivalent(a, b, ec) && !ec;
}

void RemoveDatabaseFile(const std::string& fileName)
{
  for (const char* suffix : {"", "-journal", "-wal", "-shm"})
    unlink((fileName + suffix).c_str());
}

void SyncPath(const std::string& path, bool directory)
{
  int fd = open(path.c_str(), (directory ? O_RDONLY | O_DIRECTORY : O_RDONLY) | O_CLOEXEC);
  if (fd < 0)
    throw EOSError(Format("Cannot open file \"%s\". %s", {path, std::strerror(errno)}), errno);
  int rc = fsync(fd);
  int saved = errno;
  close(fd);
  if (rc != 0 && !directory)
    throw EOSError(Format("Cannot write file \"%s\". %s", {path, std::strerror(saved)}), saved);
}

std::string FolderOf(const std::string& fileName)
{
  std::filesystem::path folder = std::filesystem::path(fileName).parent_path();
  return folder.empty() ? "." : folder.string();
}

// Renames the finished temporary file over the final one, with the mode of the file it replaces,
// and makes the rename itself durable.
void MoveIntoPlace(const std::string& temp, const std::string& fileName)
{
  KeepFileMode(fileName, temp);
  SyncPath(temp, false);
  if (rename(temp.c_str(), fileName.c_str()) != 0) {
    int saved = errno;
    throw EOSError(Format("Cannot write file \"%s\". %s", {fileName, std::strerror(saved)}), saved);
  }
  SyncPath(FolderOf(fileName), true);
}

// Copies the whole of source's main database into target through SQLite's online backup; any
// failure raises with SQLite's own message, so an unfinished copy is never taken for a good one.
void CopyDatabase(sqlite3* source, sqlite3* target)
{
  sqlite3_backup* backup = sqlite3_backup_init(target, "main", source, "main");
  if (!backup) {
    int code = sqlite3_errcode(target);
    throw ESQLiteException(TSQLiteDB::DetailText(code == SQLITE_OK ? SQLITE_ERROR : code, sqlite3_errmsg(target)),
                           code == SQLITE_OK ? SQLITE_ERROR : code);
  }
  int rc = sqlite3_backup_step(backup, -1);
  int finish = sqlite3_backup_finish(backup);
  if (rc != SQLITE_DONE) {
    if (rc == SQLITE_OK)  // pages left over after a step of all pages: never a complete copy
      rc = SQLITE_ERROR;
    throw ESQLiteException(TSQLiteDB::DetailText(rc, sqlite3_errstr(rc)), rc);
  }
  if (finish != SQLITE_OK)
    throw ESQLiteException(TSQLiteDB::DetailText(finish, sqlite3_errmsg(target)), finish);
}

void ExecOn(sqlite3* db, const char* sql)
{
  char* message = nullptr;
  int rc = sqlite3_exec(db, sql, nullptr, nullptr, &message);
  if (rc != SQLITE_OK) {
    std::string text = TSQLiteDB::DetailText(rc, message ? message : sqlite3_errmsg(db));
    sqlite3_free(message);
    throw ESQLiteException(text, rc);
  }
  sqlite3_free(message);
}

// A connection of a copy's own, closed on every way out of the scope that holds it. Whatever
// progress handler was set on it is taken off first, by the connection itself: nothing that
// watched it is called from it, or calls into it, once it is closed, in whichever order the
// two go.
class TOwnConnection {
public:
  TOwnConnection() = default;
  ~TOwnConnection()
  {
    if (db_) {
      sqlite3_progress_handler(db_, 0, nullptr, nullptr);
      sqlite3_close_v2(db_);
    }
  }
  TOwnConnection(const TOwnConnection&) = delete;
  TOwnConnection& operator=(const TOwnConnection&) = delete;

  // sqlite3_open_v2's result; the connection is held (and closed later) whatever it is.
  int Open(const std::string& fileName, int flags) { return sqlite3_open_v2(fileName.c_str(), &db_, flags, nullptr); }
  sqlite3* Get() const { return db_; }
  // The message of the last failure, or the empty text when nothing was opened.
  std::string ErrorMessage() const { return db_ ? sqlite3_errmsg(db_) : ""; }
  // Closes it now, raising should SQLite refuse; it is gone either way.
  void Close()
  {
    sqlite3* handle = db_;
    db_ = nullptr;
    if (!handle)
      return;
    sqlite3_progress_handler(handle, 0, nullptr, nullptr);
    int rc = sqlite3_close(handle);
    if (rc != SQLITE_OK) {
      std::string message = sqlite3_errmsg(handle);
      sqlite3_close_v2(handle);
      throw ESQLiteException(TSQLiteDB::DetailText(rc, message), rc);
    }
  }

private:
  sqlite3* db_ = nullptr;
};

// Whether the file begins with the header every SQLite database begins with.
bool BeginsAsDatabase(const std::string& fileName)
{
  unsigned char header[100] = {};
  const int fd = open(fileName.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0)
    return false;
  const bool read = pread(fd, header, 16, 0) == 16;
  close(fd);
  return read && SQLiteVfs::HeaderOfDatabase(header);
}

// Why the file cannot replace the database, or the empty text: it must open read-only, pass
// the quick check and hold every required table. damaged tells whether SQLite found the file
// damaged (or cut short) rather than no database at all, or no database of ours.
std::string ProblemWithDatabaseFile(sqlite3* db, const std::string& fileName,
                                    const std::vector<std::string>& requiredTables, bool& damaged)
{
  damaged = false;
  sqlite3_stmt* statement = nullptr;
  int rc = sqlite3_prepare_v2(db, "PRAGMA quick_check", -1, &statement, nullptr);
  if (rc == SQLITE_OK)
    rc = sqlite3_step(statement);
  if (rc != SQLITE_ROW) {
    sqlite3_finalize(statement);
    damaged = rc == SQLITE_CORRUPT || rc == SQLITE_NOTADB;
    return TSQLiteDB::ErrorText(rc) + ": " + sqlite3_errmsg(db);
  }
  const unsigned char* verdict = sqlite3_column_text(statement, 0);
  std::string problem;
  if (!verdict || std::strcmp(reinterpret_cast<const char*>(verdict), "ok") != 0)
    problem = TSQLiteDB::ErrorText(SQLITE_CORRUPT) + ": " + (verdict ? reinterpret_cast<const char*>(verdict) : "");
  sqlite3_finalize(statement);
  if (!problem.empty()) {
    damaged = true;
    return problem;
  }

  // Pages cut off the end of the file read as zeros and can pass the quick check: a file
  // shorter than its header says is incomplete. (Pages still in a write-ahead log are not in
  // the file yet.)
  std::error_code ec;
  const auto fileSize = std::filesystem::file_size(fileName, ec);
  if (!ec && !std::filesystem::exists(fileName + "-wal", ec)) {
    int64_t pages = 0, pageSize = 0;
    for (auto [sql, value] : {std::pair{"PRAGMA page_count", &pages}, std::pair{"PRAGMA page_size", &pageSize}}) {
      if (sqlite3_prepare_v2(db, sql, -1, &statement, nullptr) == SQLITE_OK && sqlite3_step(statement) == SQLITE_ROW)
        *value = sqlite3_column_int64(statement, 0);
      sqlite3_finalize(statement);
    }
    if (static_cast<uint64_t>(pages) * static_cast<uint64_t>(pageSize) > fileSize) {
      damaged = true;
      return TSQLiteDB::ErrorText(SQLITE_CORRUPT) + ": the file is shorter than its page count";
    }
  }

  for (const auto& table : requiredTables) {
    rc = sqlite3_prepare_v2(db, "SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ?1 COLLATE NOCASE",
                            -1, &statement, nullptr);
    if (rc == SQLITE_OK)
      rc = sqlite3_bind_text(statement, 1, table.c_str(), -1, SQLITE_TRANSIENT);
    if (rc == SQLITE_OK)
      rc = sqlite3_step(statement);
    sqlite3_finalize(statement);
    if (rc == SQLITE_DONE)
      return TSQLiteDB::ErrorText(SQLITE_NOTFOUND) + ": no such table: " + table;
    if (rc != SQLITE_ROW)
      return TSQLiteDB::ErrorText(rc) + ": " + sqlite3_errmsg(db);
  }
  return {};
}

// The rows of a query with at most one text parameter, each a list of its columns' texts (NULL
// as the empty text).
using TRows = std::vector<std::vector<std::string>>;
bool QueryRows(sqlite3* db, const std::string& sql, const std::string& parameter, TRows& rows)
{
  sqlite3_stmt* statement = nullptr;
  int rc = sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr);
  if (rc == SQLITE_OK && sqlite3_bind_parameter_count(statement) > 0)
    rc = sqlite3_bind_text(statement, 1, parameter.c_str(), -1, SQLITE_TRANSIENT);
  while (rc == SQLITE_OK || rc == SQLITE_ROW) {
    rc = sqlite3_step(statement);
    if (rc != SQLITE_ROW)
      break;
    std::vector<std::string>& row = rows.emplace_back();
    for (int i = 0; i < sqlite3_column_count(statement); ++i) {
      const unsigned char* text = sqlite3_column_text(statement, i);
      row.emplace_back(text ? reinterpret_cast<const char*>(text) : "");
    }
  }
  sqlite3_finalize(statement);
  return rc == SQLITE_DONE;
}

struct TSchemaObject {
  std::string Type;
  std::string Outline;  // what must match: its table, columns, keys or indexed columns
};

// Every object of a connection's main schema by its type and upper-case name, with an outline
// that two schemas share when their objects agree in what the program relies on: a table's kind,
// its columns (names, primary key, hidden) and foreign keys; an index's table, kind and columns.
// Column types, defaults and the SQL text may differ (older builds made some differently).
// False when the schema cannot be read.
bool ReadSchemaOutline(sqlite3* db, std::map<std::string, TSchemaObject>& objects)
{
  TRows names;
  if (!QueryRows(db, "SELECT upper(name), type, upper(tbl_name) FROM main.sqlite_master", "", names))
    return false;
  TRows rows;
  for (const auto& row : names) {
    const std::string& name = row[0];
    TSchemaObject object{row[1], {}};
    rows.assign(1, {row[2]});
    bool ok = true;
    if (object.Type == "table") {
      ok = QueryRows(db, "SELECT type, wr, strict FROM pragma_table_list(?1) WHERE schema = 'main'", name, rows) &&
           QueryRows(db, "SELECT upper(name), pk, hidden FROM pragma_table_xinfo(?1, 'main') ORDER BY upper(name)",
                     name, rows) &&
           QueryRows(db,
                     "SELECT upper(\"table\"), upper(\"from\"), upper(\"to\"), on_update, on_delete, \"match\" "
                     "FROM pragma_foreign_key_list(?1, 'main') ORDER BY 1, 2, 3",
                     name, rows);
    } else if (object.Type == "index") {
      ok = QueryRows(db,
                     "SELECT \"unique\", origin, partial FROM pragma_index_list((SELECT tbl_name FROM "
                     "main.sqlite_master WHERE type = 'index' AND upper(name) = ?1), 'main') WHERE upper(name) = ?1",
                     name, rows) &&
           QueryRows(db,
                     "SELECT seqno, ifnull(upper(name), cid), \"desc\", upper(coll), key FROM "
                     "pragma_index_xinfo(?1, 'main') ORDER BY seqno",
                     name, rows);
    }
    if (!ok)
      return false;
    // Each text with its length, so that no odd name can pass for several columns.
    for (const auto& r : rows) {
      for (const std::string& value : r)
        object.Outline += std::to_string(value.size()) + ":" + value;
      object.Outline += ";";
    }
    // Triggers have names of their own: a trigger may share its name with a table.
    objects[object.Type + " " + name] = std::move(object);
  }
  return true;
}

// Why the file's schema is not one that the statements make, or the empty text.
std::string ProblemWithSchema(sqlite3* candidate, const std::vector<std::string>& statements)
{
  sqlite3* reference = nullptr;
  std::map<std::string, TSchemaObject> expected, found;
  std::string problem;
  if (sqlite3_open_v2(":memory:", &reference, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
    problem = TSQLiteDB::ErrorText(SQLITE_NOMEM) + ": " + (reference ? sqlite3_errmsg(reference) : "");
  } else {
    RegisterCollations(reference);
    RegisterFunctions(reference);
    for (const std::string& sql : statements)
      if (problem.empty() && sqlite3_exec(reference, sql.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK)
        problem = TSQLiteDB::ErrorText(sqlite3_errcode(reference)) + ": " + sqlite3_errmsg(reference);
    if (problem.empty() && !ReadSchemaOutline(reference, expected))
      problem = TSQLiteDB::ErrorText(sqlite3_errcode(reference)) + ": " + sqlite3_errmsg(reference);
  }
  sqlite3_close_v2(reference);
  if (!problem.empty())
    return problem;
  if (!ReadSchemaOutline(candidate, found))
    return TSQLiteDB::ErrorText(SQLITE_CORRUPT) + ": the schema cannot be read: " + sqlite3_errmsg(candidate);
  for (const auto& [what, object] : found) {
    const auto known = expected.find(what);
    if (known == expected.end())
      return "The file is not a configuration of this program: it holds the " + what;
    if (known->second.Outline != object.Outline)
      return "The file is not a configuration of this program: its " + what + " differs";
  }
  return {};
}

// A name as an SQL identifier in double quotes.
std::string QuoteName(const std::string& name)
{
  std::string quoted = "\"";
  for (char c : name)
    quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
  return quoted + "\"";
}

// The file's path as an SQLite URI opening it read-only: every byte but the plainest
// escaped, so that no "?" or "#" of a folder's name reads as a query.
std::string ReadOnlyUri(const std::string& fileName)
{
  std::error_code ec;
  std::filesystem::path path = std::filesystem::absolute(fileName, ec);
  if (ec)
    path = fileName;
  std::string uri = "file:";
  static const char* const hex = "0123456789ABCDEF";
  for (unsigned char c : path.string()) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '/' || c == '.' ||
        c == '_' || c == '-' || c == '~') {
      uri += static_cast<char>(c);
    } else {
      uri += '%';
      uri += hex[c >> 4];
      uri += hex[c & 15];
    }
  }
  return uri + "?mode=ro";
}

// The column's value as it is taken in: a text or blob longer than maxTextChars characters cut
// to one less, followed by "…"; 0 takes every value whole.
std::string BoundedValue(const std::string& column, size_t maxTextChars)
{
  return maxTextChars == 0 ? column : TSQLiteDB::BoundedColumn(column, maxTextChars);
}

// A database whose texts are UTF-16 cannot be attached to ours, which holds UTF-8.
bool IsUtf8Database(sqlite3* db)
{
  TRows rows;
  return QueryRows(db, "PRAGMA encoding", "", rows) && !rows.empty() && !rows[0].empty() && rows[0][0] == "UTF-8";
}

void ThrowLastError(sqlite3* db)
{
  const int code = sqlite3_errcode(db);
  throw ESQLiteException(TSQLiteDB::DetailText(code == SQLITE_OK ? SQLITE_ERROR : code, sqlite3_errmsg(db)),
                         code == SQLITE_OK ? SQLITE_ERROR : code);
}

// Fills a database made by the statements with the rows of the file: each of its tables takes
// the rows of the file's table of the same name, in the columns both have (the others keep
// their defaults). The file's schema is only read, never run: its collations, checks, conflict
// clauses and triggers stay behind. Rows that point to a missing parent row are left out.
void RebuildFrom(sqlite3* copy, const std::string& fileName, const std::vector<std::string>& statements,
                 size_t maxTextChars)
{
  for (const std::string& sql : statements)
    ExecOn(copy, sql.c_str());
  ExecOn(copy, "PRAGMA foreign_keys = OFF");
  sqlite3_stmt* attach = nullptr;
  int rc = sqlite3_prepare_v2(copy, "ATTACH DATABASE ?1 AS src", -1, &attach, nullptr);
  if (rc == SQLITE_OK)
    rc = sqlite3_bind_text(attach, 1, ReadOnlyUri(fileName).c_str(), -1, SQLITE_TRANSIENT);
  if (rc == SQLITE_OK)
    rc = sqlite3_step(attach);
  sqlite3_finalize(attach);
  if (rc != SQLITE_DONE)
    ThrowLastError(copy);
  TRows tables;
  if (!QueryRows(copy,
                 "SELECT name FROM main.sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite!_%' ESCAPE '!' "
                 "ORDER BY rowid",
                 "", tables))
    ThrowLastError(copy);
  ExecOn(copy, "BEGIN");
  for (const auto& table : tables) {
    TRows source, ours, theirs;
    if (!QueryRows(copy, "SELECT name FROM src.sqlite_master WHERE type = 'table' AND upper(name) = upper(?1)",
                   table[0], source) ||
        !QueryRows(copy, "SELECT name FROM pragma_table_info(?1, 'main') ORDER BY cid", table[0], ours))
      ThrowLastError(copy);
    if (source.empty())
      continue;  // an older file without this table: it stays empty
    if (!QueryRows(copy, "SELECT upper(name) FROM pragma_table_xinfo(?1, 'src')", source[0][0], theirs))
      ThrowLastError(copy);
    std::string columns, values;
    for (const auto& column : ours) {
      std::string upper = column[0];
      std::transform(upper.begin(), upper.end(), upper.begin(), [](unsigned char c) { return std::toupper(c); });
      if (std::none_of(theirs.begin(), theirs.end(), [&upper](const auto& r) { return r[0] == upper; }))
        continue;
      columns += (columns.empty() ? "" : ", ") + QuoteName(column[0]);
      values += (values.empty() ? "" : ", ") + BoundedValue(QuoteName(column[0]), maxTextChars);
    }
    if (columns.empty())
      continue;
    // Read by the table itself, not through one of the file's indexes.
    const std::string insert = "INSERT INTO main." + QuoteName(table[0]) + " (" + columns + ") SELECT " + values +
                               " FROM src." + QuoteName(source[0][0]) + " NOT INDEXED";
    ExecOn(copy, insert.c_str());
  }
  TRows orphans;
  if (!QueryRows(copy, "SELECT \"table\", rowid FROM main.pragma_foreign_key_check", "", orphans))
    ThrowLastError(copy);
  for (const auto& orphan : orphans) {
    const std::string remove = "DELETE FROM main." + QuoteName(orphan[0]) + " WHERE rowid = " +
                               std::to_string(std::stoll(orphan[1].empty() ? "0" : orphan[1]));
    ExecOn(copy, remove.c_str());
  }
  ExecOn(copy, "COMMIT");
  ExecOn(copy, "DETACH DATABASE src");
  ExecOn(copy, "PRAGMA foreign_keys = ON");
}

// Follows a long copy through SQLite's progress callback: its share of the whole, from the pages
// the connection has read or written against the pages of the file, goes to the progress, and a
// request to stop interrupts the statement under way. It never calls a connection of its own
// accord: each connection it watches is a TOwnConnection held in a narrower scope, which takes
// the handler off as it closes.
class TProgressWatch {
public:
  explicit TProgressWatch(TCopyProgress* progress) : progress_(progress) {}
  TProgressWatch(const TProgressWatch&) = delete;
  TProgressWatch& operator=(const TProgressWatch&) = delete;

  // From now on the connection's work covers the share from `from` to `from + span` (of 1000);
  // it is done once it has touched the file's pages `passes` times. A connection watched before
  // goes on reporting its own share until it closes.
  void Watch(const TOwnConnection& connection, const std::string& fileName, int32_t from, int32_t span,
             int passes = 1)
  {
    if (!progress_)
      return;
    std::error_code ec;
    const auto size = std::filesystem::file_size(fileName, ec);
    TShare& share = *shares_.emplace_back(std::make_unique<TShare>());
    share.Progress = progress_;
    share.Db = connection.Get();
    share.From = from;
    share.Span = span;
    share.Pages = std::max<int64_t>(1, ec ? 1 : static_cast<int64_t>(size / 4096) * passes);
    int current = 0, highest = 0;
    sqlite3_db_status(share.Db, SQLITE_DBSTATUS_CACHE_MISS, &current, &highest, 1);
    sqlite3_progress_handler(share.Db, 4000, &TProgressWatch::Callback, &share);
  }
  void ThrowIfStopped() const
  {
    if (progress_ && progress_->Stop.load())
      throw ESQLiteCancelled("The copy was stopped");
  }

private:
  // What one connection's handler reports; it is called only by that connection, while open.
  struct TShare {
    TCopyProgress* Progress = nullptr;
    sqlite3* Db = nullptr;
    int32_t From = 0, Span = 0;
    int64_t Pages = 1;
  };
  static int Callback(void* context)
  {
    const auto* self = static_cast<const TShare*>(context);
    int current = 0, highest = 0;
    // Pages of every database of the connection, read from disk or newly written.
    sqlite3_db_status(self->Db, SQLITE_DBSTATUS_CACHE_MISS, &current, &highest, 0);
    const int64_t share = self->From + std::min<int64_t>(self->Span, int64_t(current) * self->Span / self->Pages);
    if (share > self->Progress->Permille.load())
      self->Progress->Permille = static_cast<int32_t>(share);
    return self->Progress->Stop.load() ? 1 : 0;
  }

  TCopyProgress* progress_;
  std::vector<std::unique_ptr<TShare>> shares_;
};

}  // namespace

void TSQLiteDB::RemoveLeftOverFiles(const std::string& fileName)
{
  const std::filesystem::path path(fileName);
  const std::string tempStart = path.filename().string() + ".tmp-";
  const std::string kept = path.filename().string() + ".old";
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(FolderOf(fileName), ec)) {
    const std::string name = entry.path().filename().string();
    bool ours = name == kept;
    if (name.rfind(tempStart, 0) == 0 && name.size() >= tempStart.size() + 8) {
      // The random part of CreateTempFileBeside's name, then nothing or one of SQLite's own.
      const std::string random = name.substr(tempStart.size(), 8);
      const std::string rest = name.substr(tempStart.size() + 8);
      ours = std::all_of(random.begin(), random.end(),
                         [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z'); }) &&
             (rest.empty() || rest == "-journal" || rest == "-wal" || rest == "-shm");
    }
    if (ours && entry.is_regular_file(ec))
      unlink(entry.path().c_str());
  }
}

void TSQLiteDB::Backup(const std::string& fileName, bool vacuum)
{
  // Exporting onto the database's own file would first empty it and then copy from it.
  if (IsSameFile(fileName, FileName))
    throw ESQLiteException(Format("Cannot copy the database onto itself: %s", {fileName}), ESQLiteException::OwnFile,
                           fileName);

  // The copy is made complete under a temporary name and only then renamed over the target,
  // so a failed export leaves no partial file behind and an older file at the target whole.
  std::string temp = CreateTempFileBeside(fileName).string();
  try {
    TOwnConnection target;
    int rc = target.Open(temp, SQLITE_OPEN_READWRITE);
    if (rc != SQLITE_OK)
      throw ESQLiteException(DetailText(rc, target.ErrorMessage()), rc, fileName);
    RegisterCollations(target.Get());
    CopyDatabase(Handle, target.Get());
    if (vacuum)
      ExecOn(target.Get(), "VACUUM");
    // An identity of its own: the copy is another file from now on, which no journal of the
    // database may be played into, should it ever be copied over the database's file.
    if (UsesIdentity) {
      const std::string identity =
          std::to_string(static_cast<int32_t>(ExportIdentity()));
      ExecOn(target.Get(), ("PRAGMA user_version = " + identity).c_str());
    }
    target.Close();
    MoveIntoPlace(temp, fileName);
  } catch (ESQLiteException& e) {
    RemoveDatabaseFile(temp);
    if (e.Path.empty())
      e.Path = fileName;  // what failed is the copy, beside the chosen file
    throw;
  } catch (...) {
    RemoveDatabaseFile(temp);
    throw;
  }
}

void TSQLiteDB::Restore(const std::string& fileName)
{
  RestoreKeepingPrevious(fileName);
  DiscardPrevious();
}

void TSQLiteDB::RestoreKeepingPrevious(const std::string& fileName)
{
  InstallRestore(PrepareRestore(fileName));
}

void TSQLiteDB::DropPrepared(const std::string& prepared)
{
  if (!prepared.empty())
    RemoveDatabaseFile(prepared);
}

std::string TSQLiteDB::PrepareRestore(const std::string& fileName, TCopyProgress* progress) const
{
  if (IsSameFile(fileName, FileName))
    throw ESQLiteException(Format("Cannot restore the database from itself: %s", {fileName}),
                           ESQLiteException::OwnFile, fileName);
  // An empty file would open as an empty database and fail for a missing table; a file that
  // cannot be read, for want of a right to it, as an unopenable database. Neither says what
  // the user can do about it. A named pipe or a device would hold SQLite's open() for good.
  {
    int fd = -1;
    try {
      fd = OpenRegularFileForReading(fileName);
    } catch (const ENotRegularFileError&) {
      std::error_code ec;
      if (std::filesystem::is_directory(fileName, ec))
        throw ESQLiteException(UnreadableFileText, SQLITE_CANTOPEN, fileName);
      throw ESQLiteException(NotRegularFileText, SQLITE_CANTOPEN, fileName);
    } catch (const EReadError&) {
      struct stat st {};
      if (stat(fileName.c_str(), &st) == 0 || errno != ENOENT)
        throw ESQLiteException(UnreadableFileText, SQLITE_CANTOPEN, fileName);
    }
    if (fd >= 0) {
      struct stat st {};
      const bool empty = fstat(fd, &st) == 0 && st.st_size == 0;
      close(fd);
      if (empty)
        throw ESQLiteException(EmptyFileText, ESQLiteException::NotConfiguration, fileName);
    }
  }
  TProgressWatch watch{progress};

  // The candidate is read only through read-only connections: it is checked and read within
  // one read transaction into a temporary file beside the database, so what is checked is what
  // is installed, and a file that is not a sound database of ours changes nothing.
  // Only the program can read the copy, from its creation on: it holds the whole configuration.
  std::string temp = CreateTempFileBeside(FileName, nullptr, 0600).string();
  try {
    // Both connections live within this block and the watch outside it: on every way out they
    // are closed, their handlers taken off, before the watch goes.
    TOwnConnection candidate, copy;
    int rc = candidate.Open(fileName, SQLITE_OPEN_READONLY);
    if (rc != SQLITE_OK)
      throw ESQLiteException(DetailText(rc, candidate.ErrorMessage()), rc, fileName);
    watch.Watch(candidate, fileName, 0, 300);
    RegisterCollations(candidate.Get());
    RegisterFunctions(candidate.Get());
    ExecOn(candidate.Get(), "BEGIN");
    bool damaged = false;
    std::string problem = ProblemWithDatabaseFile(candidate.Get(), fileName, RestoreRequiredTables, damaged);
    if (problem.empty() && !RestoreSchema.empty())
      problem = ProblemWithSchema(candidate.Get(), RestoreSchema);
    if (problem.empty() && !IsUtf8Database(candidate.Get()))
      problem = "The file is not a configuration of this program: its texts are not UTF-8";
    watch.ThrowIfStopped();
    // A file that begins as a database but that SQLite finds damaged (an export cut short, a
    // page written over) is told as damaged, not as a file of another kind.
    if (!problem.empty() && damaged && BeginsAsDatabase(fileName)) {
      ESQLiteException failure(problem, SQLITE_CORRUPT, fileName);
      failure.Detail = ErrorText(SQLITE_CORRUPT);
      throw failure;
    }
    if (!problem.empty())
      throw ESQLiteException(problem, ESQLiteException::NotConfiguration, fileName);
    rc = copy.Open(temp, SQLITE_OPEN_READWRITE | SQLITE_OPEN_URI);
    if (rc != SQLITE_OK)
      throw ESQLiteException(DetailText(rc, copy.ErrorMessage()), rc, FileName);
    // The rebuild reads every page of the file and writes about as many.
    watch.Watch(copy, fileName, 300, 690, 2);
    RegisterCollations(copy.Get());
    if (RestoreSchema.empty()) {
      CopyDatabase(candidate.Get(), copy.Get());
    } else {
      RegisterFunctions(copy.Get());
      RebuildFrom(copy.Get(), fileName, RestoreSchema, RestoreMaxTextChars);
    }
    watch.ThrowIfStopped();
    copy.Close();
    candidate.Close();
    // Given the database's mode and written to disk here, so that putting it in place has
    // nothing left to write but the rename.
    KeepFileMode(FileName, temp);
    SyncPath(temp, false);
    watch.ThrowIfStopped();
  } catch (...) {
    RemoveDatabaseFile(temp);
    watch.ThrowIfStopped();
    throw;
  }
  if (progress)
    progress->Permille = 1000;
  return temp;
}

void TSQLiteDB::InstallRestore(const std::string& prepared)
{
  const std::string temp = prepared;
  try {
    // With a statement still prepared the connection refuses to close: nothing changes.
    CheckResult(sqlite3_close(Handle));
  } catch (...) {
    RemoveDatabaseFile(temp);
    throw;
  }
  Handle = nullptr;
  InTransaction = false;

  // The old file stays under a second name until the new one has opened and been set up (and
  // until the caller lets it go); if that fails, it goes back into place and is opened again.
  std::string kept = FileName + ".old";
  unlink(kept.c_str());
  bool haveKept = link(FileName.c_str(), kept.c_str()) == 0;
  if (!haveKept) {
    std::error_code ec;
    haveKept = std::filesystem::copy_file(FileName, kept, ec) && !ec;
  }
  if (!haveKept) {
    int saved = errno;
    RemoveDatabaseFile(temp);
    OpenHandle();
    AfterOpen();
    throw EOSError(Format("Cannot write file \"%s\". %s", {kept, std::strerror(saved)}), saved);
  }
  try {
    MoveIntoPlace(temp, FileName);
  } catch (...) {
    RemoveDatabaseFile(temp);
    unlink(kept.c_str());
    OpenHandle();
    AfterOpen();
    throw;
  }
  try {
    OpenHandle();
    AfterOpen();
  } catch (...) {
    if (Handle)
      sqlite3_close_v2(Handle);
    Handle = nullptr;
    if (rename(kept.c_str(), FileName.c_str()) == 0)
      SyncPath(FolderOf(FileName), true);
    OpenHandle();
    AfterOpen();
    throw;
  }
}

void TSQLiteDB::DiscardPrevious()
{
  unlink((FileName + ".old").c_str());
}

void TSQLiteDB::RevertRestore()
{
  const std::string kept = FileName + ".old";
  if (access(kept.c_str(), F_OK) != 0)
    throw ESQLiteException(Format("Cannot put the previous database back: \"%s\" is gone", {kept}));
  if (Statement) {
    sqlite3_finalize(Statement);
    Statement = nullptr;
    ColumnNames.clear();
  }
  if (Handle)
    sqlite3_close_v2(Handle);
  Handle = nullptr;
  InTransaction = false;
  const bool moved = rename(kept.c_str(), FileName.c_str()) == 0;
  const int saved = errno;
  if (moved)
    SyncPath(FolderOf(FileName), true);
  OpenHandle();
  AfterOpen();
  if (!moved)
    throw EOSError(Format("Cannot write file \"%s\". %s", {FileName, std::strerror(saved)}), saved);
}

std::string TSQLiteDB::QuickCheckProblem()
{
  CheckAccess();
  sqlite3_stmt* statement = nullptr;
  int rc = sqlite3_prepare_v2(Handle, "PRAGMA quick_check", -1, &statement, nullptr);
  if (rc == SQLITE_OK)
    rc = sqlite3_step(statement);
  // "ok", or a line per fault found (after one naming the database): the first few say it.
  std::string verdict;
  for (int line = 0; rc == SQLITE_ROW && line < 4; ++line) {
    const unsigned char* text = sqlite3_column_text(statement, 0);
    verdict += (verdict.empty() ? "" : "; ") + std::string(text ? reinterpret_cast<const char*>(text) : "");
    rc = sqlite3_step(statement);
  }
  const std::string message = sqlite3_errmsg(Handle);
  sqlite3_finalize(statement);
  if (!verdict.empty())
    return verdict == "ok" ? std::string() : DetailText(SQLITE_CORRUPT, verdict);
  if (rc == SQLITE_CORRUPT || rc == SQLITE_NOTADB)
    return DetailText(rc, message);
  RaiseError(rc, message.c_str(), false);
}

bool TSQLiteDB::ReopenIfWritable()
{
  if (!Handle || Statement || sqlite3_get_autocommit(Handle) == 0 || sqlite3_db_readonly(Handle, "main") != 1)
    return false;
  if (access(FileName.c_str(), W_OK) != 0)
    return false;
  return Reopen([this] { return sqlite3_db_readonly(Handle, "main") != 1; });
}


TSQLiteDB::TFileStamp TSQLiteDB::StampOf(const struct stat& st)
{
  return {static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino), st.st_ctim.tv_sec, st.st_ctim.tv_nsec,
          static_cast<int64_t>(st.st_size)};
}

void TSQLiteDB::AwaitFile(const TFileStamp& stamp) const
{
  const auto now = SettleNow();
  // A file awaited anew, also one that changed after it was refused: how long the refused file
  // stood says nothing of how the copy now coming pauses.
  if (!Awaited.Active) {
    Awaited = {true, stamp, now, {}};
    return;
  }
  if (!(Awaited.Stamp == stamp)) {
    Awaited.LongestStill = std::max(Awaited.LongestStill, now - Awaited.Since);
    Awaited.Stamp = stamp;
    Awaited.Since = now;
  }
}

bool TSQLiteDB::Settling(const TFileStamp& stamp) const
{
  // A file another process still copies in is still arriving, however long it has stood: it is
  // neither opened (which would write into it) nor judged, and it is awaited from when that
  // process lets it go. Its stillness meanwhile, and what was seen of it before, are no pauses of
  // a copy whose writer cannot be seen.
  // Until the first look at the file has answered, it is neither opened nor judged.
  const std::optional<bool> writing = WrittenElsewhere(stamp);
  std::lock_guard<std::mutex> lock(RefusalGuard);
  LookAwaited = !writing.has_value();
  if (!writing) {
    // A change seen meanwhile still counts from when it was seen.
    if (Awaited.Active && !(Awaited.Stamp == stamp))
      AwaitFile(stamp);
    return true;
  }
  if (*writing) {
    Awaited = {true, stamp, SettleNow(), {}};
    return true;
  }
  if (!Awaited.Active)
    return false;
  if (!(Awaited.Stamp == stamp)) {
    AwaitFile(stamp);
    return true;
  }
  const auto wanted = std::max<std::chrono::steady_clock::duration>(SettleTime, 2 * Awaited.LongestStill);
  return SettleNow() - Awaited.Since < wanted;
}

bool TSQLiteDB::FileSettling() const
{
  std::lock_guard<std::mutex> lock(RefusalGuard);
  return Awaited.Active || LookAwaited;
}

std::optional<bool> TSQLiteDB::WriterOfFile() const
{
  struct stat st {};
  if (stat(FileName.c_str(), &st) != 0)
    return std::nullopt;
  return Look.Seen(StampOf(st));
}

bool TSQLiteDB::FileLookedAt() const
{
  return WriterOfFile().has_value();
}

bool TSQLiteDB::Refused(const TFileStamp& stamp) const
{
  std::lock_guard<std::mutex> lock(RefusalGuard);
  return Refusal && stamp == RefusedFile;
}

std::exception_ptr TSQLiteDB::LastRefusal() const
{
  std::lock_guard<std::mutex> lock(RefusalGuard);
  return Refusal;
}

bool TSQLiteDB::FileReplaced() const
{
  struct stat st {};
  if (stat(FileName.c_str(), &st) != 0)
    return false;
  const bool otherFile = st.st_dev != OpenedDevice.load() || st.st_ino != OpenedInode.load();
  if (!otherFile && UsesIdentity)
    LookAtContent();
  const TFileStamp stamp = StampOf(st);
  return (otherFile || ContentChanged.load()) && !Refused(stamp) && !Settling(stamp);
}

bool TSQLiteDB::FileRefused() const
{
  // The refused file as it was when tried: another file at the path, or the connection's own
  // written over.
  struct stat st {};
  return stat(FileName.c_str(), &st) == 0 && Refused(StampOf(st));
}

bool TSQLiteDB::ReopenIfReplaced()
{
  struct stat st {};
  if (!Handle || Statement || sqlite3_get_autocommit(Handle) == 0 || stat(FileName.c_str(), &st) != 0)
    return false;
  const bool otherFile = st.st_dev != OpenedDevice.load() || st.st_ino != OpenedInode.load();
  if (!otherFile && KnownContent()) {
    ContentChanged = false;
    std::lock_guard<std::mutex> lock(RefusalGuard);
    Awaited = {};
    LookAwaited = false;
    return false;
  }
  // As it was before it was opened: a file changed after that is another try.
  const TFileStamp stamp = StampOf(st);
  if (Refused(stamp) || Settling(stamp))
    return false;
  std::exception_ptr failure;
  // Another file from here on, which its readers have not read: nothing is written into it,
  // AfterOpen's set-up included, until they have.
  bool raised = false;
  const bool reopened = Reopen(
      [this, &raised] {
        // Its settings and hosts must be there before AfterOpen would make an empty schema in it.
        for (const std::string& table : RestoreRequiredTables) {
          sqlite3_stmt* statement = nullptr;
          int rc = sqlite3_prepare_v2(Handle, "SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ?1 COLLATE NOCASE",
                                      -1, &statement, nullptr);
          if (rc == SQLITE_OK)
            rc = sqlite3_bind_text(statement, 1, table.c_str(), -1, SQLITE_TRANSIENT);
          if (rc == SQLITE_OK)
            rc = sqlite3_step(statement);
          const std::string message = sqlite3_errmsg(Handle);
          sqlite3_finalize(statement);
          if (rc == SQLITE_DONE)
            throw ESQLiteException(ErrorText(SQLITE_NOTFOUND) + ": no such table: " + table,
                                   ESQLiteException::NotConfiguration, FileName);
          if (rc != SQLITE_ROW)
            RaiseError(rc, message.c_str(), false);
        }
        ++Generation;
        raised = true;
        return true;
      },
      &failure);
  // The raise undone: the connection stays on the file its readers read. A reader added since
  // (from another thread, without the lock) took the raised generation, and takes the one undone
  // to with it; nobody else can have seen the raised one, which was never the lock holder's.
  if (!reopened && raised) {
    std::lock_guard<std::mutex> lock(ReadersGuard);
    const uint64_t raisedTo = Generation--;
    for (auto& [reader, generation] : Readers)
      if (generation == raisedTo)
        generation = raisedTo - 1;
  }
  if (!reopened) {
    {
      // A file still being written reads as damaged, or as no database at all: it is refused
      // only when a try after it held still, with nothing changing during the try, fails too.
      struct stat after {};
      const TFileStamp now = stat(FileName.c_str(), &after) == 0 ? StampOf(after) : TFileStamp{};
      std::lock_guard<std::mutex> lock(RefusalGuard);
      if (!Awaited.Active || !(Awaited.Stamp == stamp) || !(now == stamp)) {
        AwaitFile(stamp);
        AwaitFile(now);
        return false;
      }
      Awaited.Active = false;
      RefusedFile = stamp;
      Refusal = failure ? failure : std::make_exception_ptr(ESQLiteException(ErrorText(SQLITE_CANTOPEN), SQLITE_CANTOPEN, FileName));
    }
    ++RefusedCount;
    return false;
  }
  ContentChanged = false;
  {
    std::lock_guard<std::mutex> lock(RefusalGuard);
    Awaited = {};
    LookAwaited = false;
  }
  ++ReplacedCount;
  return true;
}

bool TSQLiteDB::Reopen(const std::function<bool()>& keep, std::exception_ptr* failure)
{
  sqlite3* previous = Handle;
  const uint64_t device = OpenedDevice.load(), inode = OpenedInode.load();
  // What the connection knows of the file it stays on, should the new one not be kept.
  const uint32_t identity = KnownIdentity.load();
  const bool inQuestion = FileInQuestion.load(), pending = SetUpPending;
  std::vector<std::string> schema = PendingSchema;
  Handle = nullptr;
  bool kept = false;
  try {
    OpenHandle();
    kept = keep();
    if (kept)
      AfterOpen();
  } catch (...) {
    kept = false;
    if (failure)
      *failure = std::current_exception();
  }
  if (!kept) {
    if (Handle)
      sqlite3_close_v2(Handle);
    Handle = previous;
    OpenedDevice = device;
    OpenedInode = inode;
    KnownIdentity = identity;
    FileInQuestion = inQuestion;
    SetUpPending = pending;
    PendingSchema = std::move(schema);
    return false;
  }
  sqlite3_close_v2(previous);
  return true;
}

TSQLiteDBEx::TSQLiteDBEx(std::string fileName) : TSQLiteDB(std::move(fileName)) {}

void TSQLiteDBEx::Lock()
{
  CriticalSection.Enter();
  ++LockCount;
  // Whoever takes the database first finds a connection that SQLite opened read-only, because
  // the file could not be written then, opened again once it can be: every write, whichever way
  // it comes, lands without a restart. Nothing is prepared or open yet at the outermost lock.
  if (LockCount == 1) {
    try {
      // Before anything of SQLite's reads the file, which would roll such a journal back.
      NoteRefusedWrite();
      SetAsideJournalOfAnotherFile();
      ReopenIfReplaced();
      SettleRefusedChanges();
      ReopenIfWritable();
      RunPendingSetUp();
    } catch (...) {
      Unlock();
      throw;
    }
  }
}

void TSQLiteDBEx::Unlock()
{
  // A write outside a transaction changed rows that make the file's identity: the file is given
  // a new one before another thread can reach it. Should that fail, the file keeps the old one,
  // which the connection still knows.
  if (LockCount == 1 && IdentityRowsChanged && UsesIdentity && Handle && !Statement &&
      sqlite3_get_autocommit(Handle) != 0) {
    IdentityRowsChanged = false;
    try {
      KnownIdentity = WriteNewIdentity();
    } catch (...) {
    }
  }
  --LockCount;
  CriticalSection.Leave();
}

void TSQLiteDBEx::LookAtContent() const
{
  // Never waits: whoever holds the connection looks at its next outermost lock.
  if (!CriticalSection.TryEnter())
    return;
  if (Handle)
    ContentChanged = !KnownContent();
  CriticalSection.Leave();
}

void TSQLiteDBEx::CheckAccess()
{
  if (LockCount == 0)
    throw ESQLiteException("Database access requires locking");
  if (LockCount < 0)
    throw ESQLiteException("Database locking is not balanced");
}
