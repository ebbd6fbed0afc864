// The one way to the program's SQLite database: one connection, at most one prepared statement,
// named parameters, columns by name, date-times as text, readable errors, two collations and two
// functions of our own, whole-database copies, and (in TSQLiteDBEx) a re-entrant lock that every
// statement operation insists on.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <exception>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <sys/stat.h>

#include "Base.DateUtils.h"
#include "Base.Sync.h"
#include "Base.SysUtils.h"
#include "General.WriterLook.h"

struct sqlite3;
struct sqlite3_stmt;

// Code is SQLite's primary result code (0 when the failure is none of SQLite's), or
// NotConfiguration for a file refused as a database of ours; Path the file the failure concerns,
// when it is known.
class ESQLiteException : public Exception {
public:
  static constexpr int NotConfiguration = 1000;
  static constexpr int OwnFile = 1001;
  static constexpr int NotRead = 1002;
  explicit ESQLiteException(std::string message, int code = 0, std::string path = {})
      : Exception(std::move(message)), Code(code), Path(std::move(path))
  {
  }
  int Code;
  std::string Path;
  std::string Detail;  // the reason without the file's name, when the message names the file
};
// A long copy that was asked to stop; it left nothing behind.
class ESQLiteCancelled : public ESQLiteException { using ESQLiteException::ESQLiteException; };
// A write refused, before anything was written, because the file in the database's place is not
// the one whose contents the program holds (see TSQLiteDB::ReaderRead); code NotRead.
class ESQLiteNotRead : public ESQLiteException { using ESQLiteException::ESQLiteException; };
// A change refused as it wrote: the file in the database's place was put there, or written over,
// by another program since the change began, and nothing more of the change was written into it
// (see TakeRefusedChanges, which tells what became of it).
class ESQLiteWriteRefused : public ESQLiteNotRead { using ESQLiteNotRead::ESQLiteNotRead; };

// How far a long copy on another thread has come (0 to 1000) and the request to stop it, read
// and written from any thread.
struct TCopyProgress {
  std::atomic<int32_t> Permille{0};
  std::atomic<bool> Stop{false};
};

class TSQLiteDB {
public:
  explicit TSQLiteDB(std::string fileName);
  virtual ~TSQLiteDB();
  TSQLiteDB(const TSQLiteDB&) = delete;
  TSQLiteDB& operator=(const TSQLiteDB&) = delete;

  void Exec(const std::string& sql);
  // Every write passes here, the program's own (a check's result, the purge, a renumbering, an
  // identity renewal, the schema's set-up) and the user's alike. Under the transaction's read
  // lock, before anything is written, it asks that every reader has read the file the connection
  // is on (ContentRead) and that the file still holds what the connection knows (HoldsKnownFile);
  // otherwise it rolls back and raises ESQLiteNotRead. With an identity (AdoptFileIdentity), the
  // transaction's first write is then page 1 as it is, so that its journal begins with that page;
  // a file that cannot be written refuses it here. From then until the transaction ends, every
  // write of it into the file asks first that the file still holds that identity (see
  // SQLiteVfs::ExpectIdentity): one put over it meanwhile gets nothing more of the transaction,
  // whose statements then raise ESQLiteWriteRefused.
  void BeginTransaction();
  // With an identity, gives the file a new one derived from the journal's (see IdentityTables).
  // Before the commit the identity is read from the file itself: a file put over the database
  // since the transaction began is not committed into (the transaction is rolled back and
  // ESQLiteNotRead raised), and the file becomes one in question, looked at by the next
  // outermost lock as any file put in place (ReopenIfReplaced); so does a file whose identity is
  // not the one the commit gave it, once committed.
  void Commit();
  // Does nothing but clear InTransaction when SQLite has already rolled the transaction back
  // itself (as it does on a full disk).
  void Rollback();
  void SetBusyTimeout(int milliseconds);
  int64_t LastInsertRowId();
  // The rows the last INSERT, UPDATE or DELETE changed.
  int64_t Changes();

  void Prepare(const std::string& sql);
  bool Step();
  void ExecPrepared();
  void Reset();
  void Finalize();

  int32_t ColumnInt(int index);
  int32_t ColumnInt(const std::string& name) { return ColumnInt(ColumnIndex(name)); }
  int64_t ColumnInt64(int index);
  int64_t ColumnInt64(const std::string& name) { return ColumnInt64(ColumnIndex(name)); }
  bool ColumnBool(int index) { return ColumnInt64(index) != 0; }
  bool ColumnBool(const std::string& name) { return ColumnBool(ColumnIndex(name)); }
  std::string ColumnText(int index);
  std::string ColumnText(const std::string& name) { return ColumnText(ColumnIndex(name)); }
  bool ColumnIsNull(int index);
  bool ColumnIsNull(const std::string& name) { return ColumnIsNull(ColumnIndex(name)); }
  TDateTime ColumnDateTime(int index);
  TDateTime ColumnDateTime(const std::string& name) { return ColumnDateTime(ColumnIndex(name)); }
  // The first column whose name equals the name with case ignored; -1 when there is none.
  int ColumnIndex(const std::string& name) const;

  int ParamIndex(const std::string& name) const;
  void BindInt(int index, int32_t value);
  void BindInt(const std::string& name, int32_t value) { BindInt(ParamIndex(name), value); }
  void BindInt64(int index, int64_t value);
  void BindInt64(const std::string& name, int64_t value) { BindInt64(ParamIndex(name), value); }
  void BindBool(int index, bool value) { BindInt(index, value ? 1 : 0); }
  void BindBool(const std::string& name, bool value) { BindBool(ParamIndex(name), value); }
  // Binds the text with its length, so every byte is stored, a NUL byte too.
  void BindText(int index, const std::string& value);
  void BindText(const std::string& name, const std::string& value) { BindText(ParamIndex(name), value); }
  void BindDateTime(int index, TDateTime value);
  void BindDateTime(const std::string& name, TDateTime value) { BindDateTime(ParamIndex(name), value); }
  void BindNull(int index);
  void BindNull(const std::string& name) { BindNull(ParamIndex(name)); }

  // "yyyy-mm-dd" and, with the time, " hh:nn:ss"; colons and hyphens whatever the locale.
  static std::string DateTimeToText(TDateTime value, bool withTime = true);
  // 19 characters: date and time; 10: the date; anything else, or a date or time that does not
  // exist, gives 0.
  static TDateTime TextToDateTime(const std::string& text);
  static std::string ErrorText(int code);
  // The code's text, followed by SQLite's message unless that only repeats it.
  static std::string DetailText(int code, const std::string& message);
  // An SQL expression for the column's value with a text or blob longer than maxChars characters
  // cut to one less at a character boundary, followed by "…"; other values as they are. Every
  // byte counts, a NUL too, and each ill-formed run of UTF-8 as one character. The connection
  // needs the functions every opening of this class registers.
  static std::string BoundedColumn(const std::string& column, size_t maxChars);
  // The message of a database that cannot be opened or set up: the file's name and the reason.
  static std::string OpenErrorText(const std::string& fileName, const std::string& reason);

  void CheckResult(int code);
  [[noreturn]] void RaiseError(int code, const char* message, bool freeMessage);

  // Copies the whole database into another file, compacted on request. The copy is finished
  // under a temporary name and renamed over the file only when complete; the database's own
  // file is refused.
  void Backup(const std::string& fileName, bool vacuum);
  // Replaces the database by another database file and reopens it. The file must be a sound
  // SQLite database holding every table of RestoreRequiredTables and, when RestoreSchema is
  // given, nothing but its tables and indexes; it must not be the database's own file.
  // Otherwise, or when anything fails, the current database stays. With RestoreSchema the file
  // is not copied but read: a new database is made by those statements and takes the rows of
  // their tables, in the columns both have, so nothing of the file's own schema (collations,
  // checks, conflict clauses) comes along; rows whose parent row is missing are left out.
  void Restore(const std::string& fileName);
  // Restore, with the previous database kept beside the new one until DiscardPrevious, so that
  // RevertRestore can put it back should the caller find the new one unusable.
  void RestoreKeepingPrevious(const std::string& fileName);
  // RestoreKeepingPrevious in two steps. The first checks the file and makes from it the new
  // database under a temporary name beside the database, through connections of its own: it
  // needs neither the lock nor the connection, runs on any thread, reports to progress and ends
  // early on its request, and leaves the database as it is whatever happens. It answers the
  // file the second step puts in place of the database (under the lock, the worker stopped);
  // DropPrepared removes one that is not wanted after all.
  std::string PrepareRestore(const std::string& fileName, TCopyProgress* progress = nullptr) const;
  void InstallRestore(const std::string& prepared);
  static void DropPrepared(const std::string& prepared);
  void DiscardPrevious();
  void RevertRestore();
  // The look for a writing process (TWriterLook), as the wrapper's users and tests reach it.
  using TWrittenFile = TWriterLook::TWrittenFile;
  static bool WrittenFileOf(const std::string& fileName, const std::string& procFolder, TWrittenFile& file)
  {
    return TWriterLook::WrittenFileOf(fileName, procFolder, file);
  }
  static bool WrittenFileThroughProc(const std::string& fileName, const std::string& procFolder, TWrittenFile& file)
  {
    return TWriterLook::WrittenFileThroughProc(fileName, procFolder, file);
  }
  static std::optional<bool> OpenForWritingElsewhere(const TWrittenFile& file, const std::string& procFolder,
                                                     std::chrono::steady_clock::time_point deadline,
                                                     const std::atomic<bool>* stop = nullptr,
                                                     uint64_t* lookedUpTo = nullptr)
  {
    return TWriterLook::OpenForWritingElsewhere(file, procFolder, deadline, stop, lookedUpTo);
  }
  // Where the look reads the processes; another folder laid out alike for a test.
  std::string ProcFolder = "/proc";
  // How long a look may take before it stops, leaving the processes it has not reached to the
  // next look: a file awaited meanwhile stays awaited, however slowly the machine looks.
  std::chrono::milliseconds LookTime{5000};

  // The reasons a file is refused before anything reads it, for the user.
  static constexpr const char* EmptyFileText = "The chosen file is empty, so it holds no configuration.";
  static constexpr const char* UnreadableFileText = "The chosen file cannot be read.";
  // Another process put another file in place of the database (an import by a second copy of
  // the program), or wrote another database over it (a copy of another file, or of a backup
  // made before its identity rows changed): the connection is opened again on what is there now;
  // true when it was. Nothing happens while a statement is prepared or a transaction is open.
  // ReplacedCount counts these reopenings, for whoever holds data read from the old file. Each
  // file put in place is tried (by its device, inode, change time and size): one that cannot be
  // opened and set up, or lacks a table of RestoreRequiredTables, is tried once more when it has
  // held still for SettleTime, and then refused: the connection stays on the file it reads,
  // RefusedCount goes up and LastRefusal tells why.
  bool ReopenIfReplaced();
  std::atomic<uint64_t> ReplacedCount{0};
  std::atomic<uint64_t> RefusedCount{0};
  std::exception_ptr LastRefusal() const;
  // Whether another file, not tried before, has taken the place of the one the connection reads,
  // or another database was written over it; not while a file that failed its first try is
  // awaited (FileSettling) and has not yet held still. Without waiting for the lock, from any
  // thread.
  bool FileReplaced() const;
  // A file in the database's place that cannot be opened and set up may still be being written
  // (copied in): it is tried again once its size and change time have held still this long, and
  // refused only when that try fails too. A file seen changing while it was awaited (a copy in
  // pieces, with pauses between them, from a slow disk or over a network) must hold still twice
  // as long as it ever held still before it changed again. A file another process holds open
  // for writing only (a copy under way) is still arriving: it is awaited until that process lets it go, and then for
  // this long. A refused file that changed since is tried again, and awaited anew.
  static constexpr std::chrono::milliseconds SettleTime{2000};
  // Whether such a file is awaited: nothing is saved in it meanwhile. Without the lock, from any
  // thread.
  bool FileSettling() const;
  // The clock the wait for a file to hold still reads: the steady clock, or, once a test holds
  // it, the time it was held at, moved on only by MoveHeldClock (which moves no clock not held);
  // so that a test of the wait never races a busy machine.
  void HoldSettleClock() { SettleClock.Hold(); }
  void MoveHeldClock(std::chrono::steady_clock::duration by) { SettleClock.Move(by); }
  // Whether a look for a process writing the file now at the path has answered, with an answer
  // that still holds for the file as it is; and what it answered: whether another process holds
  // it open for writing only. Without the lock, from any thread.
  bool FileLookedAt() const;
  std::optional<bool> WriterOfFile() const;
  // The settle clock the steady clock again, for a test that held it.
  void LetGoOfSettleClock() { SettleClock.LetGo(); }
  // Whether the file in the database's place is one that was refused: nothing is saved in it
  // (the connection reads the file it replaced, or a file written over its own that it must not
  // write). Without the lock, from any thread.
  bool FileRefused() const;
  // The file's identity, for a class that opts in (AdoptFileIdentity): a number in the file's
  // header (its user version) that a file without one is given when it is opened, and that every
  // commit of this connection renews, derived from the identity its journal holds and that
  // journal's checksum seed, as does a write outside a transaction that changes a row of one of
  // these tables. Another database written over the file, a copy of it from before or changed
  // elsewhere since, or an export (which gets an identity of its own), then carries another
  // number than the connection knows. Read from the file itself, never through SQLite's cache:
  // SQLite trusts its cache while the counters of the file's header agree, as those of two young
  // databases may. The other connections of the process on the same file follow a commit that
  // changed no row of these tables; to them, one that did makes the file another list.
  std::vector<std::string> IdentityTables;
  // With an identity, the mark (the header's application ID) of the files whose identity this
  // class renews at every commit. A file without it was last written by an earlier build, whose
  // identity changed less often, so that backups of it may hold the identity it still has: it is
  // given a new identity, and the mark, when it is first opened here.
  uint32_t IdentityMark = 0;
  // Whether the file at the path is still the one the connection knows: the same file, an SQLite
  // database, with the identity the connection saw or gave it last. Within a transaction it is
  // asked under the transaction's read lock, so no other connection's write comes between; a
  // file that is not is looked at by the next outermost lock (ReopenIfReplaced). The caller
  // holds the lock.
  bool HoldsKnownFile();
  // What the program holds in memory of the file (its host list, its settings) is each read by a
  // reader, which tells when it has read the file (ReaderRead, with the ContentGeneration it read
  // at). A file another process put in place, or wrote over, and that the connection then opened
  // (ReopenIfReplaced) raises the generation: nothing is written into it, the schema's set-up
  // and a new identity included, until every reader has read it. A reader added takes the
  // generation of the moment. From any thread; ReaderRead under the lock.
  int AddReader();
  void RemoveReader(int reader);
  void ReaderRead(int reader, uint64_t generation);
  uint64_t ContentGeneration() const { return Generation.load(); }
  bool ContentRead() const;
  static constexpr const char* NotReadText =
      "The database file was put in place or written over by another program since it was read; nothing was saved in it.";
  // A connection that SQLite opened read-only because the file could not be written then is
  // opened again once the file can be; true when it was. Nothing happens while a statement is
  // prepared or a transaction is open.
  bool ReopenIfWritable();
  // SQLite's own account of damage to the file, by "PRAGMA quick_check", which reads every page:
  // the empty text when it finds none. A check that cannot run for another reason raises.
  std::string QuickCheckProblem();
  // The rollback journals found beside the file that hold another database's pages (a process
  // stopped while it wrote the file, and another database or a backup copied over the file
  // since): each is renamed aside, kept, before SQLite would roll it over the file. The names
  // they were given, each answered once.
  std::vector<std::string> TakeSetAsideJournals();
  // The changes refused as they wrote into the file because another program had put a file in
  // its place, or written over it, since they began (ESQLiteWriteRefused): from the first write
  // refused nothing more was written into that file, the rollback included, and the change's
  // journal, left beside it, is set aside at the next opening. Each answered once, after that
  // opening: the name its journal was set aside as, empty when there was none to set aside.
  std::vector<std::string> TakeRefusedChanges();
  // What the journal's name is changed to, beside it (a number follows when taken).
  static constexpr const char* SetAsideSuffix = ".of-another-file";
  // Removes what a Restore of the file left beside it when the program was stopped half-way:
  // its temporary copies with their journals, and the kept old file.
  static void RemoveLeftOverFiles(const std::string& fileName);

  sqlite3_stmt* Statement = nullptr;
  std::vector<std::string> ColumnNames;
  sqlite3* Handle = nullptr;
  bool InTransaction = false;
  std::string FileName;
  bool EmptyTextAsNull = false;
  bool ZeroDateAsNull = false;
  // Tables a file must hold before Restore takes it as the database.
  std::vector<std::string> RestoreRequiredTables;
  // The statements that make the database's schema. When given, Restore takes a file only when
  // every object of its schema is one that they make, alike in its columns, keys and indexed
  // columns: no trigger, view or other table, no unknown column. Tables and indexes they make
  // may be missing.
  std::vector<std::string> RestoreSchema;
  // With RestoreSchema: every text (and blob) taken from the file longer than this many
  // characters is cut, with "…" as its last; 0 takes them whole.
  size_t RestoreMaxTextChars = 0;

protected:
  virtual void CheckAccess() {}
  // Gives the file an identity when it has none (a new file, or one of an older build) and takes
  // it as the one the connection knows; from AfterOpen, under the lock. The schema's statements
  // (each a CREATE … IF NOT EXISTS) run when something they make is missing, in the same
  // transaction, which journals page 1 first as every write does; a setting of the file among
  // them ("PRAGMA journal_mode = …") that reads otherwise is set just before it, asked alike. A
  // file that cannot be written keeps having none; one that lacks part of the schema then fails.
  void AdoptFileIdentity(const std::vector<std::string>& schema = {});
  // Whether an object that one of the statements makes is missing from the file.
  bool SchemaMissing(const std::vector<std::string>& schema);
  // Whether a setting of the file among the statements ("PRAGMA name = value") reads otherwise.
  bool SettingMissing(const std::vector<std::string>& schema);
  // Whether the file at the path holds what the connection knows (without looking at which
  // file it is); the caller keeps the connection to itself.
  bool KnownContent() const;
  // For FileReplaced: a look at the file's content when the connection is free; the base class,
  // which has no lock, does not look.
  virtual void LookAtContent() const {}
  // Set by whoever saw another content in the file than the connection knows.
  mutable std::atomic<bool> ContentChanged{false};
  // A commit found the file put over it, or its identity not the one it gave: what the file
  // holds is never taken as known until it is opened anew.
  std::atomic<bool> FileInQuestion{false};
  // Raised when the connection moves to a file it did not write (see AddReader).
  std::atomic<uint64_t> Generation{0};
  // The schema's set-up of a file opened before its readers read it, made once they have (under
  // the lock; see RunPendingSetUp).
  bool SetUpPending = false;
  std::vector<std::string> PendingSchema;
  void RunPendingSetUp();
  // Whether the file at the path is the one opened and holds one of the identities given.
  bool FileHoldsIdentity(uint32_t a, uint32_t b) const;
  // A write of this connection changed a row of IdentityTables; renewed at the commit.
  bool IdentityRowsChanged = false;
  // Writes a new identity into the file through the connection and answers it: within the
  // transaction open, or in one of its own.
  uint32_t WriteNewIdentity();
  // The first write of every transaction of a connection with an identity: page 1, as it is.
  void WritePageOneFirst();
  // The identity the open transaction found, and the checksum seed of its journal when it could
  // be read: a new identity of the transaction is derived from both.
  uint32_t TransactionIdentity = 0;
  std::optional<uint32_t> TransactionSeed;
  // The open transaction wrote page 1 first; its commit renews the identity.
  bool PageOneWritten = false;
  // The other connections of the process on the same file that knew the identity before take
  // the one a commit gave it.
  void FollowCommit(uint32_t before, uint32_t after) const;
  // The connection joins the process's connections when it is made and leaves them when it goes.
  void JoinConnections();
  void LeaveConnections();
  // An identity for a copy the connection writes (an export): drawn at random, never the one the
  // file has, so that no journal of the file is ever played into the copy.
  uint32_t ExportIdentity() const;
  // The open transaction found another file than the one it began in: it is rolled back, the
  // file taken as one in question, and ESQLiteNotRead raised.
  [[noreturn]] void RefuseCommit();
  // What ends with every transaction: its state, and the identity its writes expect in the file.
  void EndTransaction();
  // A write of the connection was refused (see ESQLiteWriteRefused): the file is one in
  // question, and the refusal is told once (TakeRefusedChanges). True when one was.
  bool NoteRefusedWrite();
  // Once the outermost lock has set aside what it could and opened what is in place: the refused
  // changes whose fate is known are told.
  void SettleRefusedChanges();
  std::atomic<uint32_t> KnownIdentity{0};
  std::atomic<bool> UsesIdentity{false};
  // Runs after every opening of the connection. A constructor cannot reach an override, so a
  // derived class runs its own AfterOpen at the end of its constructor; Restore runs it again.
  virtual void AfterOpen() {}

  // Sets aside a hot journal beside the file that does not belong to the file now there; before
  // every opening and at the outermost lock.
  void SetAsideJournalOfAnotherFile();

private:
  void OpenHandle();
  // Opens the file again in place of the connection. The new connection is kept, set up and the
  // old one closed only when it opens and keep, asked with it in place, accepts it; otherwise
  // the old one stays as it was, with the file it was opened on, and failure (when given) holds
  // what was raised.
  bool Reopen(const std::function<bool()>& keep, std::exception_ptr* failure = nullptr);
  // The file the connection was opened on, to notice when another one takes its place.
  std::atomic<uint64_t> OpenedDevice{0};
  std::atomic<uint64_t> OpenedInode{0};
  // The last file refused in its place, as it was when tried, and why.
  using TFileStamp = ::TFileStamp;
  static TFileStamp StampOf(const struct stat& st);
  bool Refused(const TFileStamp& stamp) const;
  // Whether the file, as stamped, failed to open and has not yet held still (its size and change
  // time the same) for as long as it must (SettleTime) since; a change of either starts the wait
  // anew.
  bool Settling(const TFileStamp& stamp) const;
  struct TAwaitedFile {
    bool Active = false;
    TFileStamp Stamp;
    std::chrono::steady_clock::time_point Since;    // when the stamp was first seen
    std::chrono::steady_clock::duration LongestStill{};  // of the stamps seen changing since
  };
  // The file as it is now awaited (under RefusalGuard): a stamp other than the one awaited is a
  // change, which counts how long the one before held still.
  void AwaitFile(const TFileStamp& stamp) const;
  // Now, as the wait for a file to hold still reads it (HoldSettleClock).
  std::chrono::steady_clock::time_point SettleNow() const { return SettleClock.Now(); }
  TSettleClock SettleClock;
  mutable TAwaitedFile Awaited;  // under RefusalGuard
  // A file in the database's place waits for the first look for a process writing it.
  mutable bool LookAwaited = false;  // under RefusalGuard
  // Whether another process holds the file as stamped open for writing only, as the last look
  // found it (TWriterLook::WrittenElsewhere); a look is started when one is due.
  std::optional<bool> WrittenElsewhere(const TFileStamp& stamp) const
  {
    return Look.WrittenElsewhere(FileName, ProcFolder, LookTime, stamp);
  }
  // Its thread is asked to stop, and waited for, when the connection goes.
  mutable TWriterLook Look;
  mutable std::mutex RefusalGuard;
  TFileStamp RefusedFile;
  std::exception_ptr Refusal;
  std::vector<std::string> SetAsideJournals;  // under RefusalGuard
  // The refused changes not told yet (under RefusalGuard): the name their journal was set aside
  // as, and whether it is known what became of it (it was set aside, or the file was opened anew
  // or refused, or there is no journal left to set aside).
  struct TRefusedChange {
    std::string Aside;
    bool Settled = false;
    uint64_t Replaced = 0, Refused = 0;  // ReplacedCount and RefusedCount at the refusal
  };
  std::vector<TRefusedChange> RefusedChanges;
  mutable std::mutex ReadersGuard;
  std::map<int, uint64_t> Readers;  // under ReadersGuard: each reader's generation read
  int ReadersAdded = 0;
};

class TSQLiteDBEx : public TSQLiteDB {
public:
  explicit TSQLiteDBEx(std::string fileName);

  // Taken first (not within another lock of the thread's), it opens a connection that was
  // read-only again once the file can be written (ReopenIfWritable).
  void Lock();
  // The outermost unlock gives the file a new identity when a write outside a transaction
  // changed a row of IdentityTables.
  void Unlock();
  int32_t GetLockCount() const { return LockCount; }

protected:
  void CheckAccess() override;
  void LookAtContent() const override;

private:
  mutable TReentrantLock CriticalSection;
  int32_t LockCount = 0;
};

// Holds the database lock for a scope.
class TSQLiteLock {
public:
  explicit TSQLiteLock(TSQLiteDBEx& db) : db_(db) { db_.Lock(); }
  ~TSQLiteLock() { db_.Unlock(); }
  TSQLiteLock(const TSQLiteLock&) = delete;
  TSQLiteLock& operator=(const TSQLiteLock&) = delete;

private:
  TSQLiteDBEx& db_;
};
