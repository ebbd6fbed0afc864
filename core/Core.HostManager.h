// The owner of the monitored hosts and the meeting point of the GUI thread and the check worker:
// the host list in the user's order and its HOST rows, snapshot copies for the GUI, the check
// requests, progress, group counts, and the application of check results with their history.
//
// Lock order: this manager's lock before the database's, never the reverse. The worker thread
// never holds both: Reorder and the result operations let go of the manager's lock before they
// reach the database.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <exception>
#include <string>
#include <unordered_map>
#include <utility>
#include <unordered_set>
#include <vector>

#include "Base.Sync.h"
#include "Common.Types.h"
#include "Core.CertWorker.h"
#include "Core.CheckQueue.h"
#include "Core.Host.h"
#include "Core.Snapshot.h"
#include "General.SQLiteDB.h"

class TLightwardDB;
class TSettingsManager;

// Indexed by TStatusGroup; sgAll holds the number of hosts.
using TStatusGroupCounts = std::array<int32_t, 5>;

// What changed in the host list after a given change count. Version is the count it brings the
// caller to. Without ListChanged, Changed holds copies of the hosts that changed, in list order,
// and every other host is as the caller last saw it. With ListChanged (hosts came, went or
// moved), Order names every host in list order with a copy of it when it changed, or none when
// the caller's copy of that ID stands. Every host in the list has its ID (see AddHost).
// Hosts moved within the list, no host coming or going: the span of places from Lo holds, in its
// new order, the hosts that were at the places From (each a place of the span, once), whose IDs
// are Ids; every other place keeps its host.
struct TListMove {
  size_t Lo = 0;
  std::vector<size_t> From;
  std::vector<int32_t> Ids;
};

// Without ListChanged, Moves are the moves made since, in the order they were made (applied
// to the caller's list before the copies are put in place).
struct THostChanges {
  struct TEntry {
    int32_t ID = 0;
    THostSnapshotPtr Snapshot;
  };
  uint64_t Version = 0;
  bool ListChanged = false;
  std::vector<THostSnapshotPtr> Changed;
  std::vector<TEntry> Order;
  std::vector<TListMove> Moves;
};

class THostManager : public ICheckWorkQueue {
public:
  // Why SaveHost raised although SQLite reported no error: no row took the write.
  static constexpr const char* NotStoredText = "The database did not store the host.";
  static constexpr const char* NotFoundText = "The host is no longer in the database.";

  THostManager(TLightwardDB& db, TSettingsManager& settings);
  ~THostManager() override;
  THostManager(const THostManager&) = delete;
  THostManager& operator=(const THostManager&) = delete;

  // Public for the GUI, which holds the lock while it edits a host and across a host import.
  void Lock() { CriticalSection.Enter(); }
  void Unlock() { CriticalSection.Leave(); }

  // The caller holds the lock for these four; debug builds raise when it does not.
  int32_t GetHostCount() const
  {
    RequireLock();
    return static_cast<int32_t>(Hosts.size());
  }
  THost* GetHost(int32_t index) const
  {
    RequireLock();
    return Hosts.at(static_cast<size_t>(index)).get();
  }
  // By the IDs' index, not a walk through the list.
  THost* FindByID(int32_t id) const;
  // The same port, and the same name as it is looked up (HostAddressKey): "bücher.example" is
  // "XN--BCHER-KVA.example".
  THost* FindByAddressPort(const std::string& address, int32_t port) const;
  // The shown address of a listed host, other than the one of exceptID, that the address would
  // read as (THostLookalikes); empty when none. Takes the lock.
  std::string ImitatedHost(const std::string& address, int32_t exceptID = 0);

  // The SortOrder a host appended to the list takes: one past the greatest of the listed hosts
  // (which removals and moves leave with gaps), 0 for an empty list. The caller holds the lock.
  int64_t NextSortOrder() const;
  // The SortOrder after the greatest of a list's (-1 for none).
  static int64_t SortOrderAfter(int64_t greatest);
  // Appended only once its row is stored, after every listed host (NextSortOrder): a failed
  // insert raises and leaves the list as it was, so no host without an ID reaches the worker or
  // the views.
  THost* AddHost(const std::string& address, int32_t port, const std::string& displayName);
  void UpdateHost(THost* host);
  // Stores the address, display name, port, enabled state and order of values as the host's row
  // and only then gives them to the host: a failure leaves the host as it was.
  void UpdateHost(THost* host, const THost& values);
  // The host leaves the list only after its row (and with it its history) was deleted.
  void RemoveHostByID(int32_t id);
  // The same for a host object of the list; nothing for one the list does not hold.
  void RemoveHost(THost* host);
  // Many hosts removed at once, in three steps, so that a large selection never holds the list
  // nor the window: TakeHosts takes the listed ones out of the list in one pass (briefly, the
  // GUI thread) and answers them with their places; DeleteStoredHosts deletes their rows, and
  // with them their history, in one transaction under the database's lock alone (any thread),
  // where a failure, or a stop asked for through progress, rolls back and raises; PutBackHosts
  // then returns them to their places. RemoveHosts does all three on the calling thread.
  //
  // Until the delete commits, the hosts taken still count among the hosts that read alike: a
  // look-alike of one of them stays refused, and nothing is judged again or asked to be checked
  // because of them. Once it commits they leave their groups, each group judged once however
  // many of its hosts left; a removal undone leaves the groups as they were. Taken hosts that
  // are let go of without either leave their groups then.
  class TTakenHosts {
  public:
    TTakenHosts() = default;
    TTakenHosts(TTakenHosts&& other) noexcept;
    TTakenHosts& operator=(TTakenHosts&& other) noexcept;
    ~TTakenHosts();
    std::vector<size_t> Places;  // ascending: each host's place in the list before any was taken
    std::vector<std::unique_ptr<THost>> Hosts;

  private:
    friend class THostManager;
    // The manager whose look-alike groups still hold these hosts; none once they left them.
    mutable THostManager* Grouped = nullptr;
  };
  TTakenHosts TakeHosts(const std::vector<int32_t>& ids);
  void DeleteStoredHosts(const TTakenHosts& taken, TCopyProgress* progress = nullptr);
  void PutBackHosts(TTakenHosts taken);
  void RemoveHosts(const std::vector<int32_t>& ids);
  // New hosts for the list, stored in two steps so that a long import never holds the list: the
  // first writes their rows in one transaction under the database's lock alone (any thread,
  // the manager's lock not taken), SortOrder from firstSortOrder on, and answers them with their
  // IDs; a failure, or a stop asked for through progress, rolls the transaction back and
  // raises. The second appends them to the list (the GUI thread, briefly).
  struct TNewHost {
    std::string Address;
    int32_t Port = 443;
    std::string DisplayName;
  };
  std::vector<std::unique_ptr<THost>> StoreNewHosts(const std::vector<TNewHost>& hosts, int64_t firstSortOrder,
                                                    TCopyProgress* progress = nullptr);
  std::vector<THost*> AdoptHosts(std::vector<std::unique_ptr<THost>> hosts);
  // Takes hosts whose rows a rolled-back transaction has undone out of the list and frees them,
  // without touching the database: their IDs may already belong to other rows. In one pass,
  // however many there are.
  void ForgetHosts(const std::vector<THost*>& hosts);
  // Rows whose ID a host cannot carry (outside 1 to 2^31 - 1, as an earlier build's import could
  // leave them) are first given free IDs, with their history; nothing is ever cut to 32 bits.
  // When the file cannot be written, the hosts carry those IDs in memory and the rows follow at
  // the first write that goes through. Nothing is deleted: history rows without their host stay
  // unseen. A file SQLite finds damaged is neither renumbered nor changed otherwise by the load:
  // the list holds the rows that could be read, each once.
  void LoadHosts();
  // LoadHosts in two steps, so that a large database is read away from the GUI thread: the
  // first reads (and renumbers) under the database's lock alone, on any thread, and leaves the
  // list as it is; the second puts what it read in place of the list, briefly. Nothing may
  // write between the two.
  struct TLoadedHosts {
    std::vector<std::unique_ptr<THost>> Hosts;
    std::unordered_map<int32_t, int64_t> PendingRenumber;
    uint64_t FileReplacements = 0;  // the database's ReplacedCount when they were read
    uint64_t Generation = 0;        // and its ContentGeneration
    std::string Damage;             // SQLite's account of damage to the file, when it found any
    std::unordered_map<uint64_t, std::vector<THost*>> ReadAlike;  // see THostManager::ReadAlike
  };
  TLoadedHosts ReadHosts();
  void InstallHosts(TLoadedHosts loaded);
  // The damage found by the load of the list in place, once: the empty text when there was none,
  // and from the second call on.
  std::string TakeUntoldDamage();
  // The listed hosts first, with SortOrder their position; the others follow in their old
  // order and keep their SortOrder. The order is stored first and shown only once stored, so a
  // failure leaves both as they were. A new order of the whole list, whose SortOrder values
  // ascend, is stored with as few changed values as it takes, never more than the span between
  // the first and the last place that changed: the hosts that moved take values between their
  // new neighbours (reaching over neighbours where the values leave no room), or the span deals
  // its own values out again; every other host keeps its own. The values may then lie below 0
  // or apart; they keep ascending, so the order read at the next start is the one shown.
  void Reorder(const std::vector<int32_t>& ids);
  // The same for a move the caller describes by places (a drop in the table): only the span is
  // looked at, written as Reorder writes it and stored before it is shown. A caller who sees
  // the list as it is moves the hosts there; false, with nothing done, when the list does not
  // hold those hosts at those places or its values do not ascend (Reorder then takes the whole).
  // The move reaches GetChanges as a move, not as a new list.
  bool ReorderSpan(const TListMove& move);
  std::vector<THostSnapshot> GetSnapshots();
  // Copies only what changed after `since` (0: everything); nothing at all when nothing did.
  THostChanges GetChanges(uint64_t since);
  // The change count GetChanges would bring a caller to, and the count at which hosts last
  // came, went or moved.
  void GetChangeCounts(uint64_t& changeCount, uint64_t& listChangedAt);
  // How many host copies GetSnapshots and GetChanges have made so far.
  uint64_t CopiesMade();
  // The database's ReplacedCount when the list was read.
  uint64_t ListReadAtReplacement() const { return ListFileReplacements.load(); }
  // Raises when the database changed no row (an UPDATE of a row that is gone, an INSERT a
  // conflict clause dropped). A new row's ID is one a host can carry, whatever IDs exist.
  void SaveHost(THost* host);
  void DeleteHost(THost* host);

  // The check worker: started once, stopped by terminate, wake-up and wait. Stopping blocks until
  // the host being probed is finished, at most the probe time-out per network step. The
  // program starts it with the default options.
  void StartWorker(TCheckWorkerOptions options = {});
  void StopWorker();

  void RequestFullCheck();
  void RequestHostCheck(int32_t id);
  // The same for many at once: the worker finds them all together, in one pass.
  void RequestHostChecks(const std::vector<int32_t>& ids);
  // For the worker (ICheckWorkQueue): the full-pass request and the pending IDs, both cleared.
  void TakeRequests(bool& full, std::vector<int32_t>& ids) override;
  // Takes the list a part at a time, letting go of the lock in between, so that no one waits
  // for it longer than one part however long the list is.
  std::vector<TCheckTarget> BeginPass(const std::vector<int32_t>* ids) override;
  // A host that leaves the list during its probe leaves the pass's number at once, and its
  // probe is abandoned (the worker's AbandonProbe): the pass goes on without waiting for it.
  TProbeTurn BeginProbe(TCheckTarget& target) override;
  bool ApplyFailure(const TCheckTarget& target, const std::string& message) override;
  void SetProgressDone(int32_t done) override;
  void EndPass() override;
  void SetNextDue(TDateTime due) override;

  // Called on the worker thread, under the lock, when a check pass begins and when it ends, so
  // the window can show both at once; it must only hand the news on. Empty to stop.
  void SetPassObserver(std::function<void()> observer);

  // Kept as hosts come, go and change status: no walk through the list.
  void GetGroupCounts(TStatusGroupCounts& counts);
  // Why a check result could not be saved; empty once a whole full pass has saved every result
  // (or none failed yet). One success among failures does not clear it.
  std::string GetStorageError();
  // The failure itself, for a message that names its cause; none when GetStorageError is empty.
  std::exception_ptr GetStorageFailure();
  void GetProgress(bool& checking, int32_t& done, int32_t& total, TDateTime& nextDue);

  // Check results and history. A result is shown as the probe found it also when its history
  // cannot be saved: the failure is kept as the storage error instead, until a later save works.
  // A result reaches only the host of the probe under way (see ICheckWorkQueue).
  bool ApplyResult(const TCheckTarget& target, const TCertCheckResult& result) override;
  void SaveHistory(int32_t id, TDateTime checkTime, TCertStatus status, char grade, const TCertificateInfo& info,
                   const std::string& errorMessage);
  void PurgeHistory() override;
  // The history newest first, read in parts: at most `limit` rows after the cursor's; the
  // cursor moves past them (an empty cursor and no limit: the whole history). Each part starts
  // through the history's index where the last one ended, so its cost does not grow with the
  // rows read before it.
  std::vector<TCheckHistoryRecord> GetHistory(int32_t id, THistoryCursor& cursor, size_t limit);
  // A short text that changes whenever the host's stored history does (a row added, its newest
  // row continued, its oldest rows purged), read through the history's index
  // at a cost that does not grow with the rows; empty when the host has none.
  std::string GetHistoryMarker(int32_t id);

  // Written by the worker thread, read by the GUI thread; both under the lock.
  bool Checking = false;
  int32_t ProgressDone = 0;
  int32_t ProgressTotal = 0;
  TDateTime NextDue = 0;  // local; 0 while a pass runs and before the worker has computed it

private:
  // Debug builds: raises unless the calling thread holds the lock.
  void RequireLock() const;
  // A HOST ID from 1 to 2^31 - 1 that no host row, no history row and no pending renumbering
  // has (nor any of taken), and that no probe may still answer for: past every ID listed in
  // this process (a removed host's ID is not given again while its probe may come back), and,
  // once the IDs run up to the top, not the ID whose result is on its way. The caller holds the
  // database lock.
  int32_t FreeHostID();
  int32_t FreeHostID(const std::unordered_set<int64_t>& taken);
  // New IDs (first) for the rows whose ID lies outside 1 to 2^31 - 1 (second), and the writing
  // of them, with their history rows, in one transaction.
  std::vector<std::pair<int32_t, int64_t>> PlanRenumbering();
  void WriteRenumbering(const std::vector<std::pair<int32_t, int64_t>>& plan);
  // Writes the renumbering that could not be written at load, before any other write; the
  // caller holds the database lock.
  void WritePendingRenumbering();
  // Whether the connection has moved to a file another copy put in place since the list was
  // read: the list's IDs are then the replaced file's. The second raises for a write that names
  // a host by its ID. The caller holds the database lock.
  bool ListFromReplacedFile() const;
  // Also when the file holds another database than the list was read from (written over in
  // place); within a transaction, asked under its read lock.
  void RequireListFromThisFile() const;
  // SaveHistory's writing, inside its transaction: nothing when the file is no longer the one
  // the list was read from.
  void WriteHistoryRow(int32_t id, const std::string& stamp, int32_t statusOrdinal, const std::string& gradeText,
                       const TCertificateInfo& info, const std::string& errorMessage);
  // The ID of the host's row as stored now.
  int64_t StoredHostID(int32_t id) const;
  // Binds the columns of a HOST row that the user's texts and order make, to the statement
  // prepared; the caller holds the database lock.
  void BindHostColumns(const THost& host);
  // Every change to a host in the list goes through here (the caller holds the lock), and every
  // change to the list itself (a host added, removed or moved) through ListChanged, so the GUI
  // copies only what changed.
  void HostChanged(THost& host);
  void ListChanged();
  // Hosts moved within the list (the caller holds the lock): the move is kept for GetChanges.
  void ListMoved(TListMove move);
  // Whether the SortOrder values ascend along the whole list (the caller holds the lock); looked
  // at once for each list, which moves keep ascending.
  bool OrdersAscend();
  // The places [lo, hi) take their hosts from the places `from` (the caller holds the lock):
  // the writes that give them values that ascend, and the hosts of the span that keep theirs.
  struct TOrderWrite {
    THost* Host;
    int64_t Order;
  };
  void PlanSpanOrders(size_t lo, const std::vector<size_t>& from, std::vector<TOrderWrite>& writes,
                      std::vector<int32_t>& unwritten);
  // Stores a reorder under the database's lock in one transaction: every ID its position
  // (whole), or the writes, and makes sure the hosts left unwritten still have their rows.
  void StoreOrders(bool whole, const std::vector<int32_t>& ids, const std::unordered_set<int32_t>& listed,
                   const std::vector<TOrderWrite>& writes, const std::vector<int32_t>& unwritten);
  // A host comes into and leaves the list through these (the caller holds the lock): its group
  // count, its place in the IDs' index and, leaving, its place in the pass under way.
  void CountIn(THost& host);
  // indexed false: the caller takes the host out of the IDs' index itself.
  void CountOut(THost& host, bool indexed = true);
  // The pass under way no longer has the host to probe: its probe begins, its result came, or
  // it leaves the list (the caller holds the lock).
  void LeavePass(THost& host);
  // The host a result of the worker's probe of the target is for, or none (the caller holds
  // the lock): the host of the probe under way, as long as it stayed listed; the probe ends.
  // A target no pass made (serial 0) is for none.
  THost* ResultHost(int32_t id, uint64_t serial);
  bool ApplyResultTo(int32_t id, uint64_t serial, const TCertCheckResult& result);
  bool ApplyFailureTo(int32_t id, uint64_t serial, const std::string& message);
  // The host's status group changed while it stays listed.
  void Recount(THost& host);
  // Hosts already listed moved or left: a walk through the list by position starts again.
  void ListReshaped() { ++ReshapeCount; }
  void NotifyPassObserver();
  // The hosts that read alike follow a host into and out of the list, and through a change of
  // its address (the caller holds the lock): each marks the host's group, and JudgeReadAlike
  // judges the marked groups again (JudgeLookalikeGroup), as a load of the list would judge
  // them. A look-alike is refused at once, as at load (its check state as a load leaves it), and
  // a host no longer one is taken and asked for a check. Leave answers whether it was there.
  void JoinReadAlike(THost& host);
  bool LeaveReadAlike(THost& host);
  // Many hosts leave at once: one walk through each group they leave, however many leave it.
  void LeaveReadAlike(const std::vector<THost*>& hosts);
  void JudgeReadAlike();
  // The marked groups judged (the caller holds the lock); the IDs of the hosts taken again are
  // added to taken, for the caller to ask checks of.
  void JudgeReadAlikeGroups(const std::vector<uint64_t>& keys, std::vector<int32_t>& taken);
  // Hosts that left the list for good leave their groups, and the groups are judged again, a
  // part at a time with the lock let go of in between, so that no one waits for a large removal.
  void LeaveReadAlikeInParts(const std::vector<THost*>& hosts);
  // A look-alike's status and reason go when it is taken again (judged or changed).
  void TakeLookalikeAgain(THost& host);

  // Guards everything below and every THost in Hosts. Taken before the database's lock, never
  // after it; the worker never holds both (see the top of this file).
  TReentrantLock CriticalSection;
  std::vector<std::unique_ptr<THost>> Hosts;
  // Every listed host by its ID (the list holds each ID once).
  std::unordered_map<int32_t, THost*> ByID;
  uint64_t ReshapeCount = 0;  // raised whenever listed hosts move or leave
  // The moves made since the list last changed otherwise, each with the change count it was
  // made at; moves dropped to keep the log short leave their count in MovesForgottenAt, and a
  // caller who has not seen them takes the whole list.
  std::vector<std::pair<uint64_t, TListMove>> MoveLog;
  size_t MoveLogPlaces = 0;
  uint64_t MovesForgottenAt = 0;
  uint64_t LastMoveAt = 0;
  uint64_t AscendingAt = UINT64_MAX;  // the ListChangedAt at which the values were seen to ascend
  TCertCheckThread* Worker = nullptr;
  bool Running = false;
  std::vector<int32_t> Pending;
  std::unordered_set<int32_t> PendingSet;  // the IDs of Pending, to keep it free of duplicates
  bool FullRequested = false;
  std::string StorageError;
  std::exception_ptr StorageFailure;
  // The database's ReplacedCount when the list was read: once the connection has moved to a
  // file another copy put in place, the list's IDs are those of the file it replaced, and no
  // check result is saved under them until the list is read again.
  std::atomic<uint64_t> ListFileReplacements{0};
  // New ID to stored ID of the rows renumbered in memory only; used under the database lock.
  std::unordered_map<int32_t, int64_t> PendingRenumber;
  // The damage the list's load found in the file (never renumbered then), and whether it is yet
  // to be told; changed under the database lock and DamageMutex, read under either.
  std::string Damage;
  bool DamageUntold = false;
  std::mutex DamageMutex;
  // The pass under way: a full one; results saved and failed to save in it.
  bool PassFull = false;
  uint64_t PassNumber = 0;    // the pass under way, the mark of its hosts (THost::PassMark); 0 for none
  uint64_t PassesBegun = 0;
  int32_t PassAwaiting = 0;   // listed hosts with the pass's mark: not yet probed
  int32_t PassSaved = 0;
  int32_t PassSaveFailures = 0;
  // The listed host whose probe is under way (its Serial), 0 for none; cleared when its result
  // comes, and when it leaves the list, which abandons the probe.
  uint64_t ProbingSerial = 0;
  uint64_t SerialsGiven = 0;  // the last THost::Serial given
  // Read by FreeHostID under the database's lock alone: the greatest ID listed in this
  // process, and the ID of the probe whose result has not been handed in yet (0 for none).
  std::atomic<int64_t> HighestListedID{0};
  std::atomic<int32_t> InFlightID{0};
  uint64_t ChangeCount = 0;     // raised by every change of a host or of the list
  uint64_t ListChangedAt = 0;   // the change count of the list's last change
  uint64_t Copies = 0;          // host copies made by GetSnapshots and GetChanges
  TStatusGroupCounts GroupCounts{};  // the listed hosts per group, sgAll all of them
  // The listed hosts that pass the host rule (look-alikes among them) by what they read as (a
  // hash of their skeleton), so that a change judges the hosts that read alike without a walk
  // through the list; and the groups a change has marked for JudgeReadAlike.
  // A group is a list of its own, so that hosts leave it in one walk however many leave, never
  // one walk (nor one search of a bucket) per host.
  std::unordered_map<uint64_t, std::vector<THost*>> ReadAlike;
  std::vector<uint64_t> ReadAlikeMarked;
  std::function<void()> PassObserver;

  TLightwardDB& db_;
  TSettingsManager& settings_;
  // The list is one of the database's readers: nothing is written into a file put in its place
  // until the list has been read from it (InstallHosts).
  int Reader = 0;
};

// Holds a host manager's lock for the enclosing scope.
class THostManagerLock {
public:
  explicit THostManagerLock(THostManager& manager) : manager_(manager) { manager_.Lock(); }
  ~THostManagerLock() { manager_.Unlock(); }
  THostManagerLock(const THostManagerLock&) = delete;
  THostManagerLock& operator=(const THostManagerLock&) = delete;

private:
  THostManager& manager_;
};

// The process-wide host manager, created on the first call.
THostManager& HostManager();
