#include "Core.Storage.h"

#include <fcntl.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <sqlite3.h>

#include <cerrno>
#include <filesystem>

#include <iterator>
#include <memory>
#include <mutex>

#include "Base.Classes.h"
#include "Base.Xdg.h"
#include "General.Lang.h"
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

std::string FolderOfFile(const std::string& fileName)
{
  const std::filesystem::path folder = std::filesystem::path(fileName).parent_path();
  return folder.empty() ? std::string(".") : folder.string();
}

// Why nothing can be written at the file, as the file system tells it now; empty when it shows
// no reason.
std::string WriteFailureCause(const std::string& fileName)
{
  const std::string folder = FolderOfFile(fileName);
  const TLanguage& language = Language();
  std::error_code ec;
  if (!std::filesystem::is_directory(folder, ec) || access(folder.c_str(), W_OK) != 0)
    return Format(language.Translate("The folder %s cannot be written to, so nothing can be saved."), {folder});
  if (access(fileName.c_str(), F_OK) == 0 && access(fileName.c_str(), W_OK) != 0)
    return Format(language.Translate("The file %s is read-only, so nothing can be saved."), {fileName});
  struct statvfs fs {};
  if (statvfs(folder.c_str(), &fs) == 0 && fs.f_bavail == 0)
    return Format(language.Translate("The disk holding %s is full, so nothing can be saved."), {folder});
  return {};
}

}  // namespace

std::string BoundedText(std::string_view text, size_t maxBytes)
{
  if (text.size() <= maxBytes)
    return std::string(text);
  static constexpr std::string_view kMark = "\xE2\x80\xA6";  // "…"
  size_t end = maxBytes > kMark.size() ? maxBytes - kMark.size() : 0;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
    --end;  // not inside a character
  return std::string(text.substr(0, end)) + std::string(kMark);
}

std::string StorageFailureText(const std::exception& e, const std::string& fileName)
{
  const TLanguage& language = Language();
  const std::string message = e.what();
  int code = -1;        // SQLite's result code, when the failure is the database's
  int systemError = 0;  // errno, when it is the system's
  std::string file = fileName;
  std::string detail = message;
  if (const auto* db = dynamic_cast<const ESQLiteException*>(&e)) {
    code = db->Code;
    if (!db->Detail.empty())
      detail = db->Detail;
    if (!db->Path.empty())
      file = db->Path;
  } else if (const auto* os = dynamic_cast<const EOSError*>(&e)) {
    systemError = os->ErrorCode;
  } else if (const auto* stream = dynamic_cast<const EStreamError*>(&e); stream && stream->ErrorCode != 0) {
    // A file the user chose (a report, an export) that could not be made: named as it failed.
    systemError = stream->ErrorCode;
    if (!stream->Path.empty())
      file = stream->Path;
  } else {
    return language.Translate(message);
  }
  // The program's own reasons (the chosen file empty, unreadable, not a regular file) are
  // sentences of their own.
  if (const TLanguage::TTextTable* english = language.Section("English"); english && english->count(message) != 0)
    return language.Translate(message);
  if (code == ESQLiteException::OwnFile)
    return Format(language.Translate("The file %s is the program's own database and cannot be chosen here."), {file});
  if (code == ESQLiteException::NotConfiguration || code == SQLITE_NOTADB)
    return Format(language.Translate("The file %s is not a database of this program."), {file});
  if (code == SQLITE_FULL || systemError == ENOSPC || systemError == EDQUOT)
    return Format(language.Translate("The disk holding %s is full, so nothing can be saved."), {FolderOfFile(file)});
  // A folder that is missing, or a file where it should be, cannot be written to either.
  if (code == SQLITE_READONLY || code == SQLITE_PERM || code == SQLITE_CANTOPEN || code == SQLITE_IOERR ||
      systemError == EROFS || systemError == EACCES || systemError == EPERM || systemError == ENOENT ||
      systemError == ENOTDIR) {
    if (std::string cause = WriteFailureCause(file); !cause.empty())
      return cause;
    // SQLite holds the file read-only although the file system no longer says why.
    if (code == SQLITE_READONLY)
      return Format(language.Translate("The file %s is read-only, so nothing can be saved."), {file});
  }
  // The detail is SQLite's, without a full stop of its own: the sentence ends with one.
  if (!detail.empty() && detail.back() != '.' && detail.back() != '!' && detail.back() != '?')
    detail += '.';
  return Format(language.Translate("The file %s cannot be used: %s"), {file, detail});
}

std::string StorageFailureText(const std::exception& e) { return StorageFailureText(e, TLightwardDB::DefaultFileName()); }

std::string TLightwardDB::DefaultFileName() { return GetOSUtil().GetAppDataPath(kCompanyFolderName, kProductFolderName) + "/Wardlight.db"; }

TLightwardDB::TLightwardDB() : TLightwardDB(PreparedDefaultFileName()) {}

TLightwardDB::TLightwardDB(const std::string& fileName) : TSQLiteDBEx(PrepareFile(fileName))
{
  // An imported file must be one of ours: our tables and indexes and nothing else, with the
  // settings and the hosts; one without the history (an older build's) is completed by
  // AfterOpen.
  RestoreSchema.assign(std::begin(kSchema), std::end(kSchema));
  RestoreRequiredTables = {"SETTING", "HOST"};
  RestoreMaxTextChars = MaxStoredTextChars;
  // The host rows make the file the one a host list was read from: a check result or an edit is
  // saved under a host's ID only in the file its list came from.
  IdentityTables = {"HOST"};
  IdentityMark = 0x574C4944;  // "WLID"
  try {
    AfterOpen();
  } catch (const ESQLiteException& e) {
    ESQLiteException failure(OpenErrorText(FileName, e.Message()), e.Code, FileName);
    failure.Detail = e.Detail.empty() ? e.Message() : e.Detail;
    throw failure;
  }
}

void TLightwardDB::AfterOpen()
{
  TSQLiteLock lock(*this);
  EmptyTextAsNull = true;
  SetBusyTimeout(10000);
  // The connection's settings, which write nothing; then what is missing of the schema, made as
  // every change is, in a transaction that journals page 1 first. The journal mode is the file's
  // own (a file in WAL mode keeps it in its header): switching it writes the file, so it goes
  // with the schema's set-up, once the file has been read.
  std::vector<std::string> schema;
  for (const char* statement : kSchema) {
    const std::string_view text(statement);
    if (text.substr(0, 7) == "PRAGMA " && text.substr(7, 12) != "journal_mode")
      Exec(statement);
    else
      schema.emplace_back(statement);
  }
  AdoptFileIdentity(schema);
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
