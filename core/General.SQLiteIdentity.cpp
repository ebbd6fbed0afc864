#include "General.SQLiteIdentity.h"

#include <sqlite3.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <mutex>
#include <random>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "General.SQLiteDB.h"
#include "General.SQLiteVfs.h"

namespace SQLiteIdentity {

// The first 100 bytes of the connection's main file as they are on disk, read through the
// connection's own file descriptor: another descriptor of the file, once closed, would let go of
// every lock the process holds on it. A file shorter than that reads as zeros beyond its end.
bool ReadFileHeader(sqlite3* handle, unsigned char (&header)[100])
{
  std::memset(header, 0, sizeof header);
  sqlite3_file* file = nullptr;
  if (handle == nullptr || sqlite3_file_control(handle, "main", SQLITE_FCNTL_FILE_POINTER, &file) != SQLITE_OK ||
      file == nullptr || file->pMethods == nullptr)
    return false;
  const int rc = file->pMethods->xRead(file, header, sizeof header, 0);
  return rc == SQLITE_OK || rc == SQLITE_IOERR_SHORT_READ;
}

// Whether the connection's main file is empty, by its own descriptor.
bool EmptyFile(sqlite3* handle)
{
  sqlite3_file* file = nullptr;
  sqlite3_int64 size = -1;
  return sqlite3_file_control(handle, "main", SQLITE_FCNTL_FILE_POINTER, &file) == SQLITE_OK && file != nullptr &&
         file->pMethods != nullptr && file->pMethods->xFileSize(file, &size) == SQLITE_OK && size == 0;
}

// A new identity drawn at random, never 0 and never the one given.
uint32_t RandomIdentity(uint32_t avoid)
{
  static std::mutex guard;
  static std::mt19937 random{std::random_device{}()};
  std::lock_guard<std::mutex> lock(guard);
  uint32_t identity = 0;
  while (identity == 0 || identity == avoid)
    identity = static_cast<uint32_t>(random());
  return identity;
}

// Every connection of the process, so that one's commit is followed by the others on its file.
// Never destroyed: a connection kept until the process ends (the program's own) leaves it then.
std::mutex& ConnectionsGuard()
{
  static auto* guard = new std::mutex;
  return *guard;
}
std::vector<TSQLiteDB*>& Connections()
{
  static auto* connections = new std::vector<TSQLiteDB*>;
  return *connections;
}

}  // namespace SQLiteIdentity

namespace {

// "PRAGMA name = value": the name and the value, lower-cased; false for any other statement.
bool PragmaSetting(const std::string& statement, std::string& name, std::string& value)
{
  static const std::string prefix = "PRAGMA ";
  const size_t equals = statement.find('=');
  if (statement.compare(0, prefix.size(), prefix) != 0 || equals == std::string::npos)
    return false;
  const auto trimmed = [](std::string text) {
    const size_t from = text.find_first_not_of(" \t");
    const size_t to = text.find_last_not_of(" \t;");
    text = from == std::string::npos ? std::string() : text.substr(from, to - from + 1);
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
  };
  name = trimmed(statement.substr(prefix.size(), equals - prefix.size()));
  value = trimmed(statement.substr(equals + 1));
  return true;
}

}  // namespace

int TSQLiteDB::AddReader()
{
  std::lock_guard<std::mutex> lock(ReadersGuard);
  Readers[++ReadersAdded] = Generation.load();
  return ReadersAdded;
}

void TSQLiteDB::RemoveReader(int reader)
{
  std::lock_guard<std::mutex> lock(ReadersGuard);
  Readers.erase(reader);
}

void TSQLiteDB::ReaderRead(int reader, uint64_t generation)
{
  {
    std::lock_guard<std::mutex> lock(ReadersGuard);
    if (const auto it = Readers.find(reader); it != Readers.end())
      it->second = generation;
  }
  RunPendingSetUp();
}

bool TSQLiteDB::ContentRead() const
{
  std::lock_guard<std::mutex> lock(ReadersGuard);
  const uint64_t generation = Generation.load();
  return std::all_of(Readers.begin(), Readers.end(), [generation](const auto& r) { return r.second == generation; });
}

void TSQLiteDB::RunPendingSetUp()
{
  if (!SetUpPending || !Handle || Statement || sqlite3_get_autocommit(Handle) == 0 || !ContentRead())
    return;
  SetUpPending = false;
  try {
    AdoptFileIdentity(std::exchange(PendingSchema, {}));
  } catch (...) {
    // Not writable now: the file goes on as it is, as one opened read-only does.
  }
}

bool TSQLiteDB::FileHoldsIdentity(uint32_t a, uint32_t b) const
{
  struct stat st {};
  unsigned char header[100];
  if (stat(FileName.c_str(), &st) != 0 || st.st_dev != OpenedDevice.load() || st.st_ino != OpenedInode.load() ||
      !SQLiteIdentity::ReadFileHeader(Handle, header))
    return false;
  if (!SQLiteVfs::HeaderOfDatabase(header))
    return a == 0 && SQLiteIdentity::EmptyFile(Handle);  // a new file, before its first commit
  const uint32_t identity = SQLiteVfs::HeaderIdentity(header);
  return identity == a || identity == b;
}

void TSQLiteDB::WritePageOneFirst()
{
  // The identity written again as it is: page 1 is the first page the transaction changes, so
  // its journal holds the page first, before any other page can reach the file (SQLite writes
  // pages to the file in the middle of a long change once its cache is full). Whatever file
  // that journal is later found beside, page 1 tells whether it is the journal's.
  TransactionSeed.reset();
  sqlite3_stmt* statement = nullptr;
  int rc = sqlite3_prepare_v2(Handle, "PRAGMA user_version", -1, &statement, nullptr);
  if (rc == SQLITE_OK)
    rc = sqlite3_step(statement);
  const uint32_t identity = rc == SQLITE_ROW ? static_cast<uint32_t>(sqlite3_column_int64(statement, 0)) : 0;
  const std::string message = sqlite3_errmsg(Handle);
  sqlite3_finalize(statement);
  if (rc != SQLITE_ROW)
    RaiseError(rc, message.c_str(), false);
  Exec("PRAGMA user_version = " + std::to_string(static_cast<int32_t>(identity)));
  TransactionIdentity = identity;
  PageOneWritten = true;
  // From here every write into the file asks that it still holds this identity (or the one the
  // transaction itself writes): a file copied over it meanwhile gets nothing more of the change.
  SQLiteVfs::ExpectIdentity(Handle, identity);
  // The journal's checksum seed, drawn by SQLite for this journal alone, from which a new
  // identity of this transaction is derived.
  const int fd = open((FileName + "-journal").c_str(), O_RDONLY | O_CLOEXEC);
  if (fd >= 0) {
    unsigned char header[16];
    if (SQLiteVfs::ReadAt(fd, header, sizeof header, 0))
      TransactionSeed = SQLiteVfs::BigEndian32(header + 12);
    close(fd);
  }
}

void TSQLiteDB::FollowCommit(uint32_t before, uint32_t after) const
{
  std::lock_guard<std::mutex> lock(SQLiteIdentity::ConnectionsGuard());
  for (TSQLiteDB* other : SQLiteIdentity::Connections()) {
    if (other == this || !other->UsesIdentity.load() || other->OpenedDevice.load() != OpenedDevice.load() ||
        other->OpenedInode.load() != OpenedInode.load())
      continue;
    uint32_t expected = before;
    other->KnownIdentity.compare_exchange_strong(expected, after);
  }
}

uint32_t TSQLiteDB::WriteNewIdentity()
{
  // In a transaction of its own when none is open, so that its journal too begins with page 1.
  // Committed as Commit commits: only into the file that still holds the identity the
  // transaction found.
  if (sqlite3_get_autocommit(Handle) != 0) {
    BeginTransaction();
    const uint32_t before = TransactionIdentity;
    uint32_t identity = 0;
    try {
      identity = WriteNewIdentity();
    } catch (...) {
      Rollback();
      throw;
    }
    if (!FileHoldsIdentity(before, identity))
      RefuseCommit();
    try {
      Exec("COMMIT");
    } catch (...) {
      Rollback();
      throw;
    }
    EndTransaction();
    if (!FileHoldsIdentity(identity, identity)) {
      FileInQuestion = true;
      ContentChanged = true;
    }
    return identity;
  }
  uint32_t identity = 0;
  if (TransactionSeed) {
    // Derived from the identity the journal holds and the journal's seed: a file one change on
    // from the journal's copy of page 1 is the journal's own only with this identity (or the
    // same one, when the change is not in it yet).
    identity = SQLiteVfs::IdentityAfter(TransactionIdentity, *TransactionSeed);
  } else {
    identity = SQLiteIdentity::RandomIdentity(KnownIdentity.load());
  }
  Exec("PRAGMA user_version = " + std::to_string(static_cast<int32_t>(identity)));
  return identity;
}

void TSQLiteDB::AdoptFileIdentity(const std::vector<std::string>& schema)
{
  UsesIdentity = true;
  IdentityRowsChanged = false;
  ContentChanged = false;
  unsigned char header[100];
  const bool read = SQLiteIdentity::ReadFileHeader(Handle, header);
  const uint32_t identity = read ? SQLiteVfs::HeaderIdentity(header) : 0;
  KnownIdentity = identity;
  const bool missing = SchemaMissing(schema);
  const bool setting = SettingMissing(schema);
  const bool earlier = IdentityMark != 0 && read && SQLiteVfs::HeaderOfDatabase(header) &&
                       SQLiteVfs::BigEndian32(header + 68) != IdentityMark;
  if (!missing && ((identity != 0 && !earlier && !setting) || sqlite3_db_readonly(Handle, "main") != 0))
    return;
  // A file put in place that nobody has read yet is written once its readers have read it.
  if (!ContentRead()) {
    SetUpPending = true;
    PendingSchema = schema;
    return;
  }
  // What is missing is made, and an identity given, in one transaction that journals page 1
  // first, as every write of ours; its commit gives the identity.
  try {
    // The file's settings that write it (its journal mode) cannot change within a transaction:
    // they are set just before it, once asked as the transaction asks.
    if (setting) {
      if (!ContentRead() || !HoldsKnownFile())
        throw ESQLiteNotRead(NotReadText, ESQLiteException::NotRead, FileName);
      std::string name, value;
      for (const std::string& statement : schema)
        if (PragmaSetting(statement, name, value))
          Exec(statement);
    }
    BeginTransaction();
    try {
      for (const std::string& statement : schema) {
        std::string name, value;
        if (!PragmaSetting(statement, name, value))
          Exec(statement);
      }
      if (IdentityMark != 0)
        Exec("PRAGMA application_id = " + std::to_string(static_cast<int32_t>(IdentityMark)));
      Commit();
    } catch (...) {
      Rollback();
      throw;
    }
  } catch (const ESQLiteException&) {
    if (missing)
      throw;
    KnownIdentity = identity;  // not writable now: the file goes on without one
  }
  ContentChanged = false;
}

bool TSQLiteDB::SettingMissing(const std::vector<std::string>& schema)
{
  for (const std::string& statement : schema) {
    std::string name, value;
    if (!PragmaSetting(statement, name, value))
      continue;
    // Read from the file: the connection knows its mode (WAL or not) only once it has read it.
    sqlite3_exec(Handle, "SELECT 1 FROM main.sqlite_master LIMIT 1", nullptr, nullptr, nullptr);
    sqlite3_stmt* query = nullptr;
    int rc = sqlite3_prepare_v2(Handle, ("PRAGMA " + name).c_str(), -1, &query, nullptr);
    if (rc == SQLITE_OK)
      rc = sqlite3_step(query);
    std::string now;
    if (rc == SQLITE_ROW && sqlite3_column_text(query, 0) != nullptr)
      now = reinterpret_cast<const char*>(sqlite3_column_text(query, 0));
    const std::string message = sqlite3_errmsg(Handle);
    sqlite3_finalize(query);
    if (rc != SQLITE_ROW)
      RaiseError(rc, message.c_str(), false);
    std::transform(now.begin(), now.end(), now.begin(), [](unsigned char c) { return std::tolower(c); });
    if (now != value)
      return true;
  }
  return false;
}

bool TSQLiteDB::SchemaMissing(const std::vector<std::string>& schema)
{
  for (const std::string& statement : schema) {
    std::string pragma, setting;
    if (PragmaSetting(statement, pragma, setting))
      continue;  // the file's settings: SettingMissing
    // "CREATE TABLE IF NOT EXISTS NAME (…" or "CREATE INDEX IF NOT EXISTS NAME ON …"
    static const std::string marker = "IF NOT EXISTS ";
    const size_t at = statement.find(marker);
    if (at == std::string::npos)
      return true;  // a statement that is not only a creation of what is missing: run it
    const size_t from = at + marker.size();
    const std::string name = statement.substr(from, statement.find_first_of(" (", from) - from);
    sqlite3_stmt* query = nullptr;
    int rc = sqlite3_prepare_v2(Handle, "SELECT 1 FROM main.sqlite_master WHERE name = ?1 COLLATE NOCASE", -1, &query,
                                nullptr);
    if (rc == SQLITE_OK)
      rc = sqlite3_bind_text(query, 1, name.c_str(), -1, SQLITE_TRANSIENT);
    if (rc == SQLITE_OK)
      rc = sqlite3_step(query);
    const std::string message = sqlite3_errmsg(Handle);
    sqlite3_finalize(query);
    if (rc == SQLITE_DONE)
      return true;
    if (rc != SQLITE_ROW)
      RaiseError(rc, message.c_str(), false);
  }
  return false;
}

bool TSQLiteDB::KnownContent() const
{
  if (!UsesIdentity)
    return true;
  if (FileInQuestion.load())
    return false;
  unsigned char header[100];
  if (!SQLiteIdentity::ReadFileHeader(Handle, header))
    return false;
  // A new file, empty until its first commit, is the one the connection made.
  if (!SQLiteVfs::HeaderOfDatabase(header))
    return KnownIdentity.load() == 0 && SQLiteIdentity::EmptyFile(Handle);
  return SQLiteVfs::HeaderIdentity(header) == KnownIdentity.load();
}

bool TSQLiteDB::HoldsKnownFile()
{
  CheckAccess();
  if (!UsesIdentity)
    return true;
  // Within a transaction its read lock is taken first, if no statement of it has read yet: no
  // other connection writes the file from then until the transaction ends. A file that is no
  // database fails here, and below.
  if (sqlite3_get_autocommit(Handle) == 0)
    sqlite3_exec(Handle, "SELECT 1 FROM sqlite_master LIMIT 1", nullptr, nullptr, nullptr);
  struct stat st {};
  const bool known = stat(FileName.c_str(), &st) == 0 && st.st_dev == OpenedDevice.load() &&
                     st.st_ino == OpenedInode.load() && KnownContent();
  if (!known)
    ContentChanged = true;
  return known;
}

void TSQLiteDB::JoinConnections()
{
  std::lock_guard<std::mutex> lock(SQLiteIdentity::ConnectionsGuard());
  SQLiteIdentity::Connections().push_back(this);
}

void TSQLiteDB::LeaveConnections()
{
  std::lock_guard<std::mutex> lock(SQLiteIdentity::ConnectionsGuard());
  auto& connections = SQLiteIdentity::Connections();
  connections.erase(std::remove(connections.begin(), connections.end(), this), connections.end());
}

uint32_t TSQLiteDB::ExportIdentity() const { return SQLiteIdentity::RandomIdentity(KnownIdentity.load()); }
