#include "Core.Storage.h"

#include <fcntl.h>
#include <unistd.h>

#include <iterator>
#include <memory>
#include <mutex>

#include "Base.Xdg.h"
#include "OSUtil.h"

namespace {

const char* const kSchema[] = {
    "PRAGMA foreign_keys = ON",
    "PRAGMA synchronous = NORMAL",
    "PRAGMA journal_mode = DELETE",
    "CREATE TABLE IF NOT EXISTS SETTING (NAME TEXT PRIMARY KEY, VALUE TEXT)",
    "CREATE TABLE IF NOT EXISTS HOST (ID INTEGER PRIMARY KEY, ADDRESS TEXT NOT NULL, DISPLAY_NAME TEXT, PORT "
    "INTEGER DEFAULT 443, ENABLED INTEGER DEFAULT 1, SORT_ORDER INTEGER DEFAULT 0, CREATED_AT TEXT DEFAULT "
    "(datetime('now')))",
    "CREATE INDEX IF NOT EXISTS IDX_HOST_ADDRESS ON HOST(ADDRESS)",
    "CREATE TABLE IF NOT EXISTS CHECK_HISTORY (ID INTEGER PRIMARY KEY, HOST_ID INTEGER NOT NULL, FIRST_SEEN TEXT "
    "NOT NULL, LAST_SEEN TEXT NOT NULL, CHECK_COUNT INTEGER DEFAULT 1, STATUS INTEGER NOT NULL, GRADE TEXT, "
    "SUBJECT_CN TEXT, ISSUER TEXT, SERIAL_NUMBER TEXT, NOT_BEFORE TEXT, NOT_AFTER TEXT, SANS TEXT, FINGERPRINT "
    "TEXT, KEY_ALGORITHM TEXT, KEY_SIZE INTEGER, SIGNATURE_ALGORITHM TEXT, IS_SELF_SIGNED INTEGER DEFAULT 0, "
    "TLS_VERSION TEXT, CIPHER_SUITE TEXT, ERROR_MESSAGE TEXT, FOREIGN KEY (HOST_ID) REFERENCES HOST(ID) ON "
    "DELETE CASCADE)",
    "CREATE INDEX IF NOT EXISTS IDX_CHECK_HISTORY_HOST_FIRST ON CHECK_HISTORY(HOST_ID, FIRST_SEEN)",
    "CREATE INDEX IF NOT EXISTS IDX_CHECK_HISTORY_SERIAL ON CHECK_HISTORY(HOST_ID, SERIAL_NUMBER)",
};

// Makes the file ready to be opened: what an import of an earlier run left beside it when the
// program was stopped half-way goes, and a missing file is created readable by the user only
// (SQLite gives its journal the database file's mode).
const std::string& PrepareFile(const std::string& fileName)
{
  TSQLiteDB::RemoveLeftOverFiles(fileName);
  const int fd = open(fileName.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd >= 0)
    close(fd);
  return fileName;  // any other failure shows as SQLite's own error, naming the file
}

std::string PreparedDefaultFileName()
{
  const std::string folder = GetOSUtil().GetAppDataPath(kCompanyFolderName, kProductFolderName);
  ForceDirectories(folder);  // a failure shows as SQLite's own "unable to open" error
  return folder + "/Wardlight.db";
}

}  // namespace

std::string TLightwardDB::DefaultFileName() { return GetOSUtil().GetAppDataPath(kCompanyFolderName, kProductFolderName) + "/Wardlight.db"; }

TLightwardDB::TLightwardDB() : TLightwardDB(PreparedDefaultFileName()) {}

TLightwardDB::TLightwardDB(const std::string& fileName) : TSQLiteDBEx(PrepareFile(fileName))
{
  // An imported file must be one of ours: our tables and indexes and nothing else, with the
  // settings and the hosts; one without the history (an older build's) is completed by
  // AfterOpen.
  RestoreSchema.assign(std::begin(kSchema), std::end(kSchema));
  RestoreRequiredTables = {"SETTING", "HOST"};
  try {
    AfterOpen();
  } catch (const ESQLiteException& e) {
    throw ESQLiteException(OpenErrorText(FileName, e.Message()));
  }
}

void TLightwardDB::AfterOpen()
{
  TSQLiteLock lock(*this);
  EmptyTextAsNull = true;
  SetBusyTimeout(10000);
  for (const char* statement : kSchema)
    Exec(statement);
}

TLightwardDB& DB()
{
  static std::mutex guard;
  static std::unique_ptr<TLightwardDB> db;
  std::lock_guard<std::mutex> lock(guard);
  if (!db)
    db = std::make_unique<TLightwardDB>();
  return *db;
}
