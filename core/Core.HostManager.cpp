#include "Core.HostManager.h"

#include <algorithm>
#include <functional>
#include <iterator>
#include <limits>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <unordered_set>

#include <sqlite3.h>

#include "Base.SysUtils.h"
#include "Core.CertWorker.h"
#include "Core.Grading.h"
#include "Core.Settings.h"
#include "Core.Storage.h"
#include "General.Lang.h"

namespace {

// A new host's row: its ID and creation time, and the columns BindHostColumns binds.
constexpr const char* InsertHostSql =
    "INSERT INTO HOST (ID, ADDRESS, DISPLAY_NAME, PORT, ENABLED, SORT_ORDER, CREATED_AT) VALUES (:ID, :ADDRESS, "
    ":DISPLAY_NAME, :PORT, :ENABLED, :SORT_ORDER, :CREATED_AT)";

// Finalises a statement still prepared when a unit of work ends early, so that the error that
// ended it is the one reported and the next Prepare finds the wrapper free.
class TStatementGuard {
public:
  explicit TStatementGuard(TLightwardDB& db) : db_(db) {}
  ~TStatementGuard()
  {
    if (db_.Statement) {
      try {
        db_.Finalize();
      } catch (...) {
      }
    }
  }
  TStatementGuard(const TStatementGuard&) = delete;
  TStatementGuard& operator=(const TStatementGuard&) = delete;

private:
  TLightwardDB& db_;
};

void RunInTransaction(TLightwardDB& db, const std::function<void()>& work)
{
  db.BeginTransaction();
  try {
    {
      TStatementGuard statement(db);
      work();
    }
    db.Commit();
  } catch (...) {
    try {
      db.Rollback();
    } catch (...) {
    }
    throw;
  }
}

// The PORT column read as its text, so that a crafted 2^32 + 443 does not pass for 443 the way
// a 32-bit read would take it; a stored 0 or NULL is the default port, anything that is no
// 32-bit number is -1, which HostProblem refuses.
int32_t StoredPort(const std::string& text)
{
  if (text.empty())
    return 443;
  int64_t value = 0;
  if (!TryDecimalToInt64(text, value) || value < INT32_MIN || value > INT32_MAX)
    return -1;
  return value == 0 ? 443 : static_cast<int32_t>(value);
}

uint64_t ReadAlikeKey(const THost& host)
{
  return std::hash<std::string>{}(host.ReadAlikeGroup());
}

// Every occurrence of what in text as with.
std::string ReplacedText(std::string text, const std::string& what, const std::string& with)
{
  if (what.empty())
    return text;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + with.size()))
    text.replace(at, what.size(), with);
  return text;
}

}  // namespace

THostManager::THostManager(TLightwardDB& db, TSettingsManager& settings)
    : db_(db), settings_(settings), Reader(db.AddReader())
{
}

THostManager::~THostManager()
{
  StopWorker();
  db_.RemoveReader(Reader);
}

void THostManager::RequireLock() const
{
#ifndef NDEBUG
  if (!CriticalSection.HeldByCurrentThread())
    throw Exception("Host list access requires the host manager's lock");
#endif
}

void THostManager::HostChanged(THost& host)
{
  THostManagerLock lock(*this);
  host.Version = ++ChangeCount;
  if (host.CountedGroup >= 0 && host.CountedGroup != static_cast<int8_t>(StatusGroupOf(host.LastStatus)))
    Recount(host);
}

void THostManager::Recount(THost& host)
{
  if (host.CountedGroup != static_cast<int8_t>(TStatusGroup::sgAll))
    --GroupCounts[static_cast<size_t>(host.CountedGroup)];
  const TStatusGroup group = StatusGroupOf(host.LastStatus);
  host.CountedGroup = static_cast<int8_t>(group);
  if (group != TStatusGroup::sgAll)
    ++GroupCounts[static_cast<size_t>(group)];
}

void THostManager::CountIn(THost& host)
{
  if (host.Serial == 0)
    host.Serial = ++SerialsGiven;
  if (host.ID > HighestListedID.load())
    HighestListedID.store(host.ID);  // written under the manager's lock only
  const TStatusGroup group = StatusGroupOf(host.LastStatus);
  host.CountedGroup = static_cast<int8_t>(group);
  ++GroupCounts[static_cast<size_t>(TStatusGroup::sgAll)];
  if (group != TStatusGroup::sgAll)
    ++GroupCounts[static_cast<size_t>(group)];
  ByID[host.ID] = &host;
}

void THostManager::CountOut(THost& host, bool indexed)
{
  if (host.CountedGroup < 0)
    return;
  --GroupCounts[static_cast<size_t>(TStatusGroup::sgAll)];
  if (host.CountedGroup != static_cast<int8_t>(TStatusGroup::sgAll))
    --GroupCounts[static_cast<size_t>(host.CountedGroup)];
  host.CountedGroup = -1;
  if (indexed)
    if (const auto it = ByID.find(host.ID); it != ByID.end() && it->second == &host)
      ByID.erase(it);
  // Gone from the list, gone from the pass: it is not probed, the pass's number no longer counts
  // it, and it shows its last status again should it come back.
  if (PassNumber != 0 && host.PassMark == PassNumber) {
    --ProgressTotal;
    host.SetStatus(host.LastStatus);
  }
  // The host being probed leaves the same way, and the pass does not wait for its probe: the
  // probe is ended, and what it still hands in is dropped (ResultHost).
  if (ProbingSerial != 0 && host.Serial == ProbingSerial) {
    --ProgressTotal;
    host.SetStatus(host.LastStatus);
    ProbingSerial = 0;
    if (Worker)
      Worker->AbandonProbe();
  }
  LeavePass(host);
  ListReshaped();
}

THost* THostManager::ResultHost(int32_t id, uint64_t serial)
{
  RequireLock();
  // Not the probe under way: its host left the list during it (and may be listed again, or
  // another host under its ID); what an abandoned probe found says nothing of either. No
  // probe is under way when ProbingSerial is 0, and no listed host has serial 0.
  if (serial == 0 || serial != ProbingSerial)
    return nullptr;
  THost* host = FindByID(id);
  ProbingSerial = 0;
  return host && host->Serial == serial ? host : nullptr;
}

void THostManager::LeavePass(THost& host)
{
  if (host.PassMark != 0 && host.PassMark == PassNumber)
    --PassAwaiting;
  host.PassMark = 0;
}

void THostManager::ListChanged()
{
  THostManagerLock lock(*this);
  ListChangedAt = ++ChangeCount;
  // A caller behind this change takes the whole list, moves made before it included.
  MoveLog.clear();
  MoveLogPlaces = 0;
}

void THostManager::NotifyPassObserver()
{
  RequireLock();
  if (PassObserver)
    PassObserver();
}

void THostManager::SetPassObserver(std::function<void()> observer)
{
  THostManagerLock lock(*this);
  PassObserver = std::move(observer);
}

THost* THostManager::FindByID(int32_t id) const
{
  RequireLock();
  const auto it = ByID.find(id);
  return it != ByID.end() ? it->second : nullptr;
}

THost* THostManager::FindByAddressPort(const std::string& address, int32_t port) const
{
  RequireLock();
  const std::string key = HostAddressKey(address);
  for (const auto& host : Hosts)
    if (host->Port == port && host->AddressKey() == key)
      return host.get();
  return nullptr;
}

std::string THostManager::ImitatedHost(const std::string& address, int32_t exceptID)
{
  THost probe;
  probe.Address = address;
  JudgeHost(probe);
  if (probe.Refused || probe.Skeleton().empty())
    return {};
  THostLookalikes listed;
  {
    THostManagerLock lock(*this);
    if (const auto group = ReadAlike.find(ReadAlikeKey(probe)); group != ReadAlike.end())
      for (const THost* host : group->second)
        if (host->ID != exceptID && host->ReadAlikeGroup() == probe.ReadAlikeGroup())
          listed.Add(*host);
  }
  const std::string* imitated = listed.Imitated(probe);
  return imitated != nullptr ? *imitated : std::string();
}

void THostManager::JoinReadAlike(THost& host)
{
  RequireLock();
  if (!JudgedAmongLookalikes(host))
    return;
  const uint64_t key = ReadAlikeKey(host);
  ReadAlike[key].push_back(&host);
  ReadAlikeMarked.push_back(key);
}

bool THostManager::LeaveReadAlike(THost& host)
{
  RequireLock();
  if (!JudgedAmongLookalikes(host))
    return false;
  const uint64_t key = ReadAlikeKey(host);
  const auto group = ReadAlike.find(key);
  if (group == ReadAlike.end())
    return false;
  std::vector<THost*>& hosts = group->second;
  const auto it = std::find(hosts.begin(), hosts.end(), &host);
  if (it == hosts.end())
    return false;
  // The order within a group says nothing (JudgeLookalikeGroup judges by ID).
  *it = hosts.back();
  hosts.pop_back();
  if (hosts.empty())
    ReadAlike.erase(group);
  ReadAlikeMarked.push_back(key);
  return true;
}

void THostManager::LeaveReadAlike(const std::vector<THost*>& hosts)
{
  RequireLock();
  std::vector<std::pair<uint64_t, THost*>> leaving;
  leaving.reserve(hosts.size());
  for (THost* host : hosts)
    if (JudgedAmongLookalikes(*host))
      leaving.emplace_back(ReadAlikeKey(*host), host);
  std::sort(leaving.begin(), leaving.end());
  for (size_t first = 0; first < leaving.size();) {
    const uint64_t key = leaving[first].first;
    size_t last = first + 1;
    while (last < leaving.size() && leaving[last].first == key)
      ++last;
    const auto from = leaving.begin() + static_cast<std::ptrdiff_t>(first);
    const auto to = leaving.begin() + static_cast<std::ptrdiff_t>(last);
    if (const auto group = ReadAlike.find(key); group != ReadAlike.end()) {
      std::erase_if(group->second,
                    [&](THost* host) { return std::binary_search(from, to, std::make_pair(key, host)); });
      if (group->second.empty())
        ReadAlike.erase(group);
    }
    ReadAlikeMarked.push_back(key);
    first = last;
  }
}

void THostManager::LeaveReadAlikeInParts(const std::vector<THost*>& hosts)
{
  constexpr size_t Part = 4096;
  std::vector<THost*> part;
  std::vector<uint64_t> keys;
  for (size_t from = 0; from < hosts.size(); from += Part) {
    part.assign(hosts.begin() + static_cast<std::ptrdiff_t>(from),
                hosts.begin() + static_cast<std::ptrdiff_t>(std::min(hosts.size(), from + Part)));
    while (from > 0 && CriticalSection.Contended() && !CriticalSection.HeldByCurrentThread())
      std::this_thread::yield();
    THostManagerLock lock(*this);
    LeaveReadAlike(part);
    // Judged once all have left: a group is judged as the list now holds it, once.
    keys.insert(keys.end(), ReadAlikeMarked.begin(), ReadAlikeMarked.end());
    ReadAlikeMarked.clear();
  }
  std::sort(keys.begin(), keys.end());
  keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
  std::vector<int32_t> taken;
  std::vector<uint64_t> partKeys;
  for (size_t from = 0; from < keys.size(); from += Part) {
    partKeys.assign(keys.begin() + static_cast<std::ptrdiff_t>(from),
                    keys.begin() + static_cast<std::ptrdiff_t>(std::min(keys.size(), from + Part)));
    while (from > 0 && CriticalSection.Contended() && !CriticalSection.HeldByCurrentThread())
      std::this_thread::yield();
    THostManagerLock lock(*this);
    JudgeReadAlikeGroups(partKeys, taken);
  }
  if (!taken.empty())
    RequestHostChecks(taken);
}

void THostManager::TakeLookalikeAgain(THost& host)
{
  // As a load leaves a host that is taken: not checked yet, no reason to show.
  host.SetStatus(TCertStatus::csPending);
  host.ErrorMessage.clear();
}

void THostManager::JudgeReadAlike()
{
  RequireLock();
  if (ReadAlikeMarked.empty())
    return;
  std::vector<uint64_t> keys;
  keys.swap(ReadAlikeMarked);
  std::sort(keys.begin(), keys.end());
  keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
  std::vector<int32_t> taken;
  JudgeReadAlikeGroups(keys, taken);
  if (!taken.empty())
    RequestHostChecks(taken);
}

void THostManager::JudgeReadAlikeGroups(const std::vector<uint64_t>& keys, std::vector<int32_t>& taken)
{
  RequireLock();
  std::vector<THost*> hosts;
  for (const uint64_t key : keys) {
    hosts.clear();
    if (const auto group = ReadAlike.find(key); group != ReadAlike.end())
      hosts = group->second;
    // A host alone that is no look-alike stays one: most groups are a single ASCII name.
    if (hosts.empty() || (hosts.size() == 1 && !hosts.front()->Lookalike))
      continue;
    // One hash may stand for more than one group of hosts that may read alike: each is judged on its own.
    std::sort(hosts.begin(), hosts.end(),
              [](const THost* a, const THost* b) { return a->ReadAlikeGroup() < b->ReadAlikeGroup(); });
    for (size_t first = 0; first < hosts.size();) {
      size_t last = first + 1;
      while (last < hosts.size() && hosts[last]->ReadAlikeGroup() == hosts[first]->ReadAlikeGroup())
        ++last;
      const std::vector<THost*> group(hosts.begin() + static_cast<std::ptrdiff_t>(first),
                                      hosts.begin() + static_cast<std::ptrdiff_t>(last));
      first = last;
      const std::vector<const THost*> imitated = JudgeLookalikeGroup(group);
      // The kept hosts first, so that a look-alike names its host as that host is shown.
      for (size_t i = 0; i < group.size(); ++i) {
        THost& host = *group[i];
        if (imitated[i] != nullptr || !host.Lookalike)
          continue;
        SetLookalike(host, false);
        TakeLookalikeAgain(host);
        HostChanged(host);
        taken.push_back(host.ID);
      }
      for (size_t i = 0; i < group.size(); ++i) {
        if (imitated[i] == nullptr)
          continue;
        THost& host = *group[i];
        std::string message = Format(Language().Translate(LookalikeText), {imitated[i]->ShownAddress()});
        if (!host.Lookalike) {
          // As a load of the list leaves it: never checked, nothing but its reason.
          SetLookalike(host, true);
          host.SetStatus(TCertStatus::csUnreachable);
          host.Grade = '-';
          host.LastCheck = 0;
          host.CertInfo = TCertificateInfo();
          host.Chain.clear();
        } else if (host.ErrorMessage == message) {
          continue;
        }
        host.ErrorMessage = std::move(message);
        HostChanged(host);
      }
    }
  }
}

int64_t THostManager::SortOrderAfter(int64_t greatest)
{
  // A row another tool wrote may hold any order; past the top, the last place is shared.
  return greatest < 0 ? 0 : greatest == INT64_MAX ? greatest : greatest + 1;
}

int64_t THostManager::NextSortOrder() const
{
  RequireLock();
  int64_t greatest = -1;
  for (const auto& host : Hosts)
    greatest = std::max(greatest, host->SortOrder);
  return SortOrderAfter(greatest);
}

THost* THostManager::AddHost(const std::string& address, int32_t port, const std::string& displayName)
{
  THostManagerLock lock(*this);
  auto host = std::make_unique<THost>();
  host->Address = address;
  host->Port = port;
  host->DisplayName = displayName;
  host->SortOrder = NextSortOrder();
  SaveHost(host.get());
  CountIn(*host);
  Hosts.push_back(std::move(host));
  JoinReadAlike(*Hosts.back());
  JudgeReadAlike();
  ListChanged();
  return Hosts.back().get();
}

std::vector<std::unique_ptr<THost>> THostManager::StoreNewHosts(const std::vector<TNewHost>& hosts,
                                                                int64_t firstSortOrder, TCopyProgress* progress)
{
  std::vector<std::unique_ptr<THost>> stored;
  stored.reserve(hosts.size());
  TSQLiteLock dbLock(db_);
  WritePendingRenumbering();
  RunInTransaction(db_, [&] {
    for (size_t i = 0; i < hosts.size(); ++i) {
      if (progress) {
        if (progress->Stop.load())
          throw ESQLiteCancelled("The import was stopped");
        progress->Permille = static_cast<int32_t>(i * 1000 / hosts.size());
      }
      auto host = std::make_unique<THost>();
      host->Address = hosts[i].Address;
      host->Port = hosts[i].Port;
      host->DisplayName = hosts[i].DisplayName;
      host->SortOrder = firstSortOrder + static_cast<int64_t>(i);
      JudgeHost(*host);
      const int32_t newID = FreeHostID();
      db_.Prepare(InsertHostSql);
      db_.BindInt("ID", newID);
      db_.BindText("CREATED_AT", TSQLiteDB::DateTimeToText(host->CreatedAt));
      BindHostColumns(*host);
      db_.ExecPrepared();
      db_.Finalize();
      if (db_.Changes() != 1)
        throw Exception(NotStoredText);
      host->ID = newID;
      stored.push_back(std::move(host));
    }
  });
  if (progress)
    progress->Permille = 1000;
  return stored;
}

std::vector<THost*> THostManager::AdoptHosts(std::vector<std::unique_ptr<THost>> hosts)
{
  // A long list joins a few thousand hosts at a time, the lock let go of in between, so that
  // whoever else reads the list (the window's tick, the worker) waits for one part at most.
  constexpr size_t AdoptedAtOnce = 4096;
  std::vector<THost*> added;
  added.reserve(hosts.size());
  for (size_t from = 0; from < hosts.size(); from += AdoptedAtOnce) {
    // Whoever waits for the lock gets it between two parts: taken again at once, it would wait
    // for every part.
    while (from > 0 && CriticalSection.Contended() && !CriticalSection.HeldByCurrentThread())
      std::this_thread::yield();
    THostManagerLock lock(*this);
    if (from == 0)
      Hosts.reserve(Hosts.size() + hosts.size());
    for (size_t i = from; i < std::min(hosts.size(), from + AdoptedAtOnce); ++i) {
      // A change of its own, so the window's next look at the list copies it (a host the window
      // has no copy of would otherwise be taken for one it has).
      HostChanged(*hosts[i]);
      CountIn(*hosts[i]);
      JoinReadAlike(*hosts[i]);
      added.push_back(hosts[i].get());
      Hosts.push_back(std::move(hosts[i]));
    }
    JudgeReadAlike();
    ListChanged();
  }
  return added;
}

void THostManager::UpdateHost(THost* host)
{
  THostManagerLock lock(*this);
  SaveHost(host);
}

void THostManager::UpdateHost(THost* host, const THost& values)
{
  THostManagerLock lock(*this);
  THost stored = values;
  stored.ID = host->ID;
  if (stored.ID == 0)
    throw Exception("A host that is not stored cannot be changed");
  SaveHost(&stored);
  const bool wasLookalike = host->Lookalike;
  LeaveReadAlike(*host);
  host->Address = stored.Address;
  host->DisplayName = stored.DisplayName;
  host->Port = stored.Port;
  host->Enabled = stored.Enabled;
  host->SortOrder = stored.SortOrder;
  host->Refused = stored.Refused;
  host->Lookalike = stored.Lookalike;
  host->Forms = std::move(stored.Forms);
  if (wasLookalike)
    TakeLookalikeAgain(*host);
  HostChanged(*host);
  JoinReadAlike(*host);
  JudgeReadAlike();
}

void THostManager::RemoveHostByID(int32_t id)
{
  THostManagerLock lock(*this);
  auto it = std::find_if(Hosts.begin(), Hosts.end(), [id](const auto& host) { return host->ID == id; });
  if (it == Hosts.end())
    return;
  DeleteHost(it->get());
  CountOut(**it);
  LeaveReadAlike(**it);
  Hosts.erase(it);
  JudgeReadAlike();
  ListChanged();
}

void THostManager::RemoveHost(THost* host)
{
  THostManagerLock lock(*this);
  auto it = std::find_if(Hosts.begin(), Hosts.end(), [host](const auto& h) { return h.get() == host; });
  if (it == Hosts.end())
    return;
  DeleteHost(it->get());
  CountOut(**it);
  LeaveReadAlike(**it);
  Hosts.erase(it);
  JudgeReadAlike();
  ListChanged();
}

THostManager::TTakenHosts::TTakenHosts(TTakenHosts&& other) noexcept
    : Places(std::move(other.Places)), Hosts(std::move(other.Hosts)), Grouped(std::exchange(other.Grouped, nullptr))
{
}

THostManager::TTakenHosts& THostManager::TTakenHosts::operator=(TTakenHosts&& other) noexcept
{
  if (this != &other) {
    TTakenHosts gone(std::move(*this));
    Places = std::move(other.Places);
    Hosts = std::move(other.Hosts);
    Grouped = std::exchange(other.Grouped, nullptr);
  }
  return *this;
}

THostManager::TTakenHosts::~TTakenHosts()
{
  if (Grouped == nullptr || Hosts.empty())
    return;
  try {
    std::vector<THost*> hosts;
    hosts.reserve(Hosts.size());
    for (const auto& host : Hosts)
      hosts.push_back(host.get());
    Grouped->LeaveReadAlikeInParts(hosts);
  } catch (...) {
  }
}

THostManager::TTakenHosts THostManager::TakeHosts(const std::vector<int32_t>& ids)
{
  const std::unordered_set<int32_t> wanted(ids.begin(), ids.end());  // made before the lock is taken
  TTakenHosts taken;
  std::vector<std::unique_ptr<THost>> kept;
  // Freed once the lock is let go of: after a large removal the index is made anew.
  std::unordered_map<int32_t, THost*> oldIndex;
  THostManagerLock lock(*this);
  kept.reserve(Hosts.size());
  for (size_t i = 0; i < Hosts.size(); ++i) {
    if (wanted.count(Hosts[i]->ID) != 0) {
      taken.Places.push_back(i);
      taken.Hosts.push_back(std::move(Hosts[i]));
    } else {
      kept.push_back(std::move(Hosts[i]));
    }
  }
  Hosts = std::move(kept);
  // Most of the list gone: the IDs' index is made of the hosts that stay, not cut host by host.
  const bool reindex = taken.Hosts.size() > Hosts.size();
  for (const auto& host : taken.Hosts)
    CountOut(*host, !reindex);
  if (reindex) {
    oldIndex.swap(ByID);
    ByID.reserve(Hosts.size());
    for (const auto& host : Hosts)
      ByID.emplace(host->ID, host.get());
  }
  if (!taken.Hosts.empty()) {
    taken.Grouped = this;
    ListChanged();
  }
  return taken;
}

void THostManager::DeleteStoredHosts(const TTakenHosts& taken, TCopyProgress* progress)
{
  if (taken.Hosts.empty())
    return;
  {
    TSQLiteLock dbLock(db_);
    WritePendingRenumbering();
    RunInTransaction(db_, [&] {
      // The IDs are the list's: under the transaction's read lock, the file must be its file.
      RequireListFromThisFile();
      TStatementGuard statement(db_);
      db_.Prepare("DELETE FROM HOST WHERE ID = :ID");
      for (size_t i = 0; i < taken.Hosts.size(); ++i) {
        if (progress) {
          if (progress->Stop.load())
            throw ESQLiteCancelled("The removal was stopped");
          progress->Permille = static_cast<int32_t>(i * 1000 / taken.Hosts.size());
        }
        if (taken.Hosts[i]->ID == 0)
          continue;
        db_.BindInt("ID", taken.Hosts[i]->ID);
        db_.ExecPrepared();
        db_.Reset();
      }
      db_.Finalize();
    });
  }
  // Gone for good: now the hosts that read as them are judged again.
  if (taken.Grouped == this) {
    std::vector<THost*> hosts;
    hosts.reserve(taken.Hosts.size());
    for (const auto& host : taken.Hosts)
      hosts.push_back(host.get());
    LeaveReadAlikeInParts(hosts);
    taken.Grouped = nullptr;
  }
  if (progress)
    progress->Permille = 1000;
}

void THostManager::PutBackHosts(TTakenHosts taken)
{
  if (taken.Hosts.empty())
    return;
  THostManagerLock lock(*this);
  // Still in their groups unless they left them: nothing to judge again.
  const bool grouped = taken.Grouped == this;
  taken.Grouped = nullptr;
  std::vector<std::unique_ptr<THost>> merged;
  merged.reserve(Hosts.size() + taken.Hosts.size());
  size_t next = 0;  // the next of the list's hosts
  for (size_t i = 0; i < taken.Hosts.size(); ++i) {
    while (merged.size() < taken.Places[i] && next < Hosts.size())
      merged.push_back(std::move(Hosts[next++]));
    HostChanged(*taken.Hosts[i]);
    CountIn(*taken.Hosts[i]);
    if (!grouped)
      JoinReadAlike(*taken.Hosts[i]);
    merged.push_back(std::move(taken.Hosts[i]));
  }
  while (next < Hosts.size())
    merged.push_back(std::move(Hosts[next++]));
  Hosts = std::move(merged);
  JudgeReadAlike();
  ListReshaped();
  ListChanged();
}

void THostManager::RemoveHosts(const std::vector<int32_t>& ids)
{
  TTakenHosts taken = TakeHosts(ids);
  try {
    DeleteStoredHosts(taken);
  } catch (...) {
    PutBackHosts(std::move(taken));
    throw;
  }
}

void THostManager::ForgetHosts(const std::vector<THost*>& hosts)
{
  THostManagerLock lock(*this);
  const std::unordered_set<const THost*> gone(hosts.begin(), hosts.end());
  std::vector<THost*> leaving;
  leaving.reserve(hosts.size());
  for (const auto& host : Hosts)
    if (gone.count(host.get()) != 0) {
      CountOut(*host);
      leaving.push_back(host.get());
    }
  LeaveReadAlike(leaving);
  std::erase_if(Hosts, [&](const auto& host) { return gone.count(host.get()) != 0; });
  JudgeReadAlike();
  ListChanged();
}

constexpr int64_t MaxHostID = INT32_MAX;

int32_t THostManager::FreeHostID()
{
  // An ID is free when no host row has it, no history row points to it (rows another tool left
  // without their host must not pass to a new one) and no renumbering waiting to be written
  // has given it to a host.
  std::unordered_set<int64_t> taken;
  for (const auto& [id, stored] : PendingRenumber)
    taken.insert(id);
  return FreeHostID(taken);
}

int32_t THostManager::FreeHostID(const std::unordered_set<int64_t>& taken)
{
  TStatementGuard statement(db_);
  // Past the greatest ID while there is room; else the first gap from 1.
  db_.Prepare(
      "SELECT max(coalesce((SELECT max(ID) FROM HOST WHERE ID BETWEEN 1 AND 2147483647), 0), coalesce((SELECT "
      "max(HOST_ID) FROM CHECK_HISTORY WHERE HOST_ID BETWEEN 1 AND 2147483647), 0))");
  int64_t greatest = db_.Step() ? db_.ColumnInt64(0) : 0;
  db_.Finalize();
  for (const int64_t id : taken)
    greatest = std::max(greatest, id);
  // A listed host's ID stays given after its removal: its probe may still be under way.
  greatest = std::max(greatest, HighestListedID.load());
  if (greatest < MaxHostID)
    return static_cast<int32_t>(greatest + 1);
  const int32_t inFlight = InFlightID.load();
  db_.Prepare(
      "SELECT EXISTS (SELECT 1 FROM HOST WHERE ID = :ID) OR EXISTS (SELECT 1 FROM CHECK_HISTORY WHERE HOST_ID = :ID)");
  for (int64_t candidate = 1; candidate <= MaxHostID; ++candidate) {
    if (taken.count(candidate) != 0 || candidate == inFlight)
      continue;
    db_.BindInt64("ID", candidate);
    const bool used = db_.Step() && db_.ColumnInt64(0) != 0;
    db_.Reset();
    if (!used) {
      db_.Finalize();
      return static_cast<int32_t>(candidate);
    }
  }
  db_.Finalize();
  throw Exception("No host ID is free");
}

std::vector<std::pair<int32_t, int64_t>> THostManager::PlanRenumbering()
{
  std::vector<int64_t> outside;
  {
    TStatementGuard statement(db_);
    // Two ranges of the row ID, each read through the table's key.
    db_.Prepare("SELECT ID FROM HOST WHERE ID < 1 UNION ALL SELECT ID FROM HOST WHERE ID > 2147483647");
    while (db_.Step())
      outside.push_back(db_.ColumnInt64(0));
    db_.Finalize();
  }
  std::vector<std::pair<int32_t, int64_t>> plan;
  std::unordered_set<int64_t> taken;
  for (const int64_t old : outside) {
    const int32_t id = FreeHostID(taken);
    taken.insert(id);
    plan.emplace_back(id, old);
  }
  return plan;
}

void THostManager::WriteRenumbering(const std::vector<std::pair<int32_t, int64_t>>& plan)
{
  if (plan.empty())
    return;
  // The plan names rows of the file it was made from: the transaction begins only in that one.
  RunInTransaction(db_, [&] {
    // The history follows its host; the keys agree again before the commit.
    db_.Exec("PRAGMA defer_foreign_keys = ON");
    for (const auto& [id, old] : plan) {
      for (const char* sql : {"UPDATE HOST SET ID = :NEW WHERE ID = :OLD",
                              "UPDATE CHECK_HISTORY SET HOST_ID = :NEW WHERE HOST_ID = :OLD"}) {
        db_.Prepare(sql);
        db_.BindInt("NEW", id);
        db_.BindInt64("OLD", old);
        db_.ExecPrepared();
        db_.Finalize();
      }
    }
  });
}

bool THostManager::ListFromReplacedFile() const
{
  return db_.ReplacedCount.load() != ListFileReplacements.load();
}

void THostManager::RequireListFromThisFile() const
{
  // Whether the file still holds what the list was read from, its transaction asks as it begins.
  if (ListFromReplacedFile())
    throw Exception(NotFoundText);
}

void THostManager::WritePendingRenumbering()
{
  // Within another's transaction it waits for the next write of its own: a rollback of that
  // transaction would undo it unseen. Its IDs stay taken meanwhile (FreeHostID). It belongs to
  // the file the list was read from, never to one that replaced it, nor to a damaged file.
  if (PendingRenumber.empty() || db_.InTransaction || ListFromReplacedFile() || !Damage.empty())
    return;
  std::vector<std::pair<int32_t, int64_t>> plan(PendingRenumber.begin(), PendingRenumber.end());
  try {
    WriteRenumbering(plan);
  } catch (const ESQLiteNotRead&) {
    return;  // not the file the plan was made from: the next outermost lock reads it anew
  }
  PendingRenumber.clear();
}

int64_t THostManager::StoredHostID(int32_t id) const
{
  const auto it = PendingRenumber.find(id);
  return it == PendingRenumber.end() ? id : it->second;
}

void THostManager::LoadHosts()
{
  InstallHosts(ReadHosts());
}

std::string THostManager::TakeUntoldDamage()
{
  // Asked by every tick: it never waits for the database, which a long removal or import holds.
  std::lock_guard<std::mutex> guard(DamageMutex);
  if (!DamageUntold)
    return {};
  DamageUntold = false;
  return Damage;
}

THostManager::TLoadedHosts THostManager::ReadHosts()
{
  TLoadedHosts loaded;
  TSQLiteLock dbLock(db_);
  // Rows whose ID a host cannot carry get free IDs. They are written only to a file that passes
  // SQLite's quick check first, which is run only then: on a damaged file they stay in memory for
  // good, and nothing in it is changed. When the file cannot be written now (read only, a full
  // disk), the hosts carry them in memory and the rows are renumbered by the first write that
  // goes through; the program starts either way. A renumbering still waiting from the file read
  // before is no longer this file's. Nothing is deleted here: history rows without their host
  // are never shown, and their IDs never given to a new host (FreeHostID).
  PendingRenumber.clear();
  std::vector<std::pair<int32_t, int64_t>> plan;
  try {
    plan = PlanRenumbering();
    if (!plan.empty())
      loaded.Damage = db_.QuickCheckProblem();
  } catch (const ESQLiteException& e) {
    if (e.Code != SQLITE_CORRUPT)
      throw;
    loaded.Damage = e.what();
  }
  if (!loaded.Damage.empty()) {
    loaded.PendingRenumber.insert(plan.begin(), plan.end());
  } else {
    try {
      WriteRenumbering(plan);
    } catch (const ESQLiteException&) {
      // Not writable now, or a file the list has not been read from yet: written later.
      loaded.PendingRenumber.insert(plan.begin(), plan.end());
    }
  }
  std::unordered_map<int64_t, int32_t> renumbered;
  for (const auto& [id, old] : loaded.PendingRenumber)
    renumbered.emplace(old, id);
  TStatementGuard statement(db_);
  // The texts bounded as every text the program did not write itself: a row too long to be a
  // host is refused below all the same, and shown cut.
  static const std::string select = "SELECT ID, " + TSQLiteDB::BoundedColumn("ADDRESS", MaxStoredTextChars) + ", " +
                                    TSQLiteDB::BoundedColumn("DISPLAY_NAME", MaxStoredTextChars) + ", " +
                                    TSQLiteDB::BoundedColumn("PORT", MaxStoredTextChars) +
                                    ", ENABLED, SORT_ORDER, " + TSQLiteDB::BoundedColumn("CREATED_AT", MaxStoredTextChars) +
                                    " FROM HOST NOT INDEXED";
  // Read in the table's own order and put in the user's here, so that on a damaged file the rows
  // before the damage are shown: an ORDER BY would sort them all before handing out the first.
  // A row whose ID comes again is the same row read twice through a damaged tree: shown once.
  std::unordered_set<int64_t> seen;
  bool readTwice = false;
  db_.Prepare(select);
  while (db_.Step()) {
    auto host = std::make_unique<THost>();
    int64_t id = db_.ColumnInt64(0);
    if (const auto it = renumbered.find(id); it != renumbered.end())
      id = it->second;
    if (id < 1 || id > MaxHostID) {  // renumbered above; never cut to another host's ID
      if (!loaded.Damage.empty())
        continue;  // the damage kept it from being planned
      throw Exception("A host's ID is out of range");
    }
    if (!seen.insert(id).second) {
      readTwice = true;
      continue;
    }
    host->ID = static_cast<int32_t>(id);
    host->Address = db_.ColumnText(1);
    host->DisplayName = db_.ColumnText(2);
    host->Port = StoredPort(db_.ColumnText(3));
    // Both with all their bits: a row another tool wrote may hold any integer, and a value cut to
    // 32 bits could read as 0 (disabled) or move the host against the order the rows came in.
    host->Enabled = db_.ColumnInt64(4) != 0;
    host->SortOrder = db_.ColumnInt64(5);
    if (!db_.ColumnIsNull(6))
      host->CreatedAt = db_.ColumnDateTime(6);
    // A row the host dialog or an import would have refused (written by another tool, or by an
    // older version) stays in the list with the reason, and the worker leaves it alone.
    const std::string problem = JudgeHost(*host);
    if (host->Refused) {
      // No connection is ever made: it reads as an address that cannot be reached, with the
      // refusal as its message, never as a failed handshake.
      host->SetStatus(TCertStatus::csUnreachable);
      host->ErrorMessage = Language().Translate(problem);
    }
    loaded.Hosts.push_back(std::move(host));
  }
  // A read that failed reads like the end of the rows: its failure comes with the finalisation.
  try {
    db_.Finalize();
  } catch (const ESQLiteException& e) {
    if (e.Code != SQLITE_CORRUPT)
      throw;
    loaded.Damage = e.what();
  }
  if (readTwice && loaded.Damage.empty()) {
    loaded.Damage = db_.QuickCheckProblem();
    if (loaded.Damage.empty())
      loaded.Damage = TSQLiteDB::ErrorText(SQLITE_CORRUPT);
  }
  std::stable_sort(loaded.Hosts.begin(), loaded.Hosts.end(),
                   [](const auto& a, const auto& b) { return a->SortOrder < b->SortOrder; });
  // Rows that read as another host of the list stay, refused the same way and shown as "xn--";
  // the list then keeps them judged as hosts come, go and change (JudgeReadAlike), by the same
  // verdict on each group.
  for (const auto& [host, imitated] : RefuseLookalikes(loaded.Hosts)) {
    host->SetStatus(TCertStatus::csUnreachable);
    host->ErrorMessage = Format(Language().Translate(LookalikeText), {imitated});
  }
  loaded.ReadAlike.reserve(loaded.Hosts.size());
  for (const auto& host : loaded.Hosts)
    if (JudgedAmongLookalikes(*host))
      loaded.ReadAlike[ReadAlikeKey(*host)].push_back(host.get());
  loaded.FileReplacements = db_.ReplacedCount.load();
  loaded.Generation = db_.ContentGeneration();
  return loaded;
}

void THostManager::InstallHosts(TLoadedHosts loaded)
{
  THostManagerLock lock(*this);
  {
    TSQLiteLock dbLock(db_);
    PendingRenumber = std::move(loaded.PendingRenumber);
    ListFileReplacements = loaded.FileReplacements;
    db_.ReaderRead(Reader, loaded.Generation);
    std::lock_guard<std::mutex> guard(DamageMutex);
    Damage = loaded.Damage;
    DamageUntold = !Damage.empty();
  }
  // The hosts of the pass under way are gone with the list they were in, the one being probed
  // too: its probe is ended.
  ProgressTotal -= PassAwaiting;
  PassAwaiting = 0;
  if (ProbingSerial != 0) {
    --ProgressTotal;
    ProbingSerial = 0;
    if (Worker)
      Worker->AbandonProbe();
  }
  ListReshaped();
  Hosts = std::move(loaded.Hosts);
  ReadAlike = std::move(loaded.ReadAlike);
  ReadAlikeMarked.clear();
  GroupCounts.fill(0);
  ByID.clear();
  ByID.reserve(Hosts.size());
  for (const auto& host : Hosts) {
    HostChanged(*host);
    CountIn(*host);
  }
  ListChanged();
}

namespace {

// The SortOrder values that put a span of a list in its new order while every other host keeps
// its own, for a list whose values ascend strictly. orders[p] is the value of the host at new
// place p of the whole list, fixed[p] whether that host may keep it (it is in order with the
// other fixed ones). Either the span's own values, sorted, are dealt out again in the new order,
// or each run of hosts that moved takes values between its fixed neighbours, reaching over
// fixed neighbours (which then take new values too) until there is room. Answers the places
// whose value changes, with their new values, whichever way changes fewer (in a short span,
// always the first).
std::vector<std::pair<size_t, int64_t>> PlanOrders(const std::vector<int64_t>& spanOrders, size_t lo,
                                                   const std::function<int64_t(size_t)>& orderAt,
                                                   const std::function<bool(size_t)>& fixedAt, size_t count)
{
  // The span's values dealt out again.
  std::vector<int64_t> sorted = spanOrders;
  std::sort(sorted.begin(), sorted.end());
  std::vector<std::pair<size_t, int64_t>> dealt;
  for (size_t j = 0; j < spanOrders.size(); ++j)
    if (spanOrders[j] != sorted[j])
      dealt.emplace_back(lo + j, sorted[j]);
  // A short span deals its own values out again whatever it costs, so that values that were
  // the places (0, 1, 2 ...) stay the places.
  constexpr size_t ShortSpan = 64;
  if (spanOrders.size() <= ShortSpan)
    return dealt;

  // Values between the fixed neighbours; given up as soon as they would take more writes than
  // the values dealt out again (a long run of values without room between them), so that the
  // search never costs more than the writes it may save.
  std::vector<std::pair<size_t, int64_t>> between;
  std::unordered_map<size_t, int64_t> given;  // places already given a new value (to the left)
  auto valueAt = [&](size_t p) {
    const auto it = given.find(p);
    return it != given.end() ? it->second : orderAt(p);
  };
  const size_t hi = lo + spanOrders.size();
  size_t p = lo;
  while (p < hi) {
    if (fixedAt(p)) {
      ++p;
      continue;
    }
    size_t a = p, b = p + 1;  // the run [a, b) takes new values
    while (b < count && !fixedAt(b))
      ++b;
    bool left = true;
    for (;;) {
      const bool haveLower = a > 0, haveUpper = b < count;
      const __int128 lower = haveLower ? valueAt(a - 1) : 0, upper = haveUpper ? valueAt(b) : 0;
      const __int128 need = static_cast<__int128>(b - a);
      if (!haveLower || !haveUpper || upper - lower - 1 >= need)
        break;
      if (given.size() + (b - a) > dealt.size())
        return dealt;
      // No room: one more neighbour joins the run, on each side in turn; a neighbour that
      // moved as well joins with every moved host next to it.
      if ((left && a > 0) || b >= count) {
        --a;
        while (a > 0 && !fixedAt(a - 1) && given.find(a - 1) == given.end())
          --a;
      } else {
        ++b;
        while (b < count && !fixedAt(b))
          ++b;
      }
      left = !left;
    }
    const bool haveLower = a > 0, haveUpper = b < count;
    const __int128 lower = haveLower ? valueAt(a - 1) : 0, upper = haveUpper ? valueAt(b) : 0;
    const size_t need = b - a;
    for (size_t i = 0; i < need; ++i) {
      __int128 value;
      if (haveLower && haveUpper)
        value = lower + (upper - lower) * static_cast<__int128>(i + 1) / static_cast<__int128>(need + 1);
      else if (haveUpper)
        value = upper - static_cast<__int128>(need - i);
      else if (haveLower)
        value = lower + 1 + static_cast<__int128>(i);
      else
        value = static_cast<__int128>(i);
      given[a + i] = static_cast<int64_t>(value);
    }
    p = std::max(p + 1, b);
  }
  between.reserve(given.size());
  for (const auto& [place, value] : given)
    if (orderAt(place) != value)
      between.emplace_back(place, value);
  return dealt.size() <= between.size() ? dealt : between;
}

}  // namespace

bool THostManager::OrdersAscend()
{
  RequireLock();
  if (AscendingAt == ListChangedAt)
    return true;
  for (size_t i = 1; i < Hosts.size(); ++i)
    if (Hosts[i - 1]->SortOrder >= Hosts[i]->SortOrder)
      return false;
  AscendingAt = ListChangedAt;
  return true;
}

void THostManager::PlanSpanOrders(size_t lo, const std::vector<size_t>& from, std::vector<TOrderWrite>& writes,
                                  std::vector<int32_t>& unwritten)
{
  RequireLock();
  const size_t count = Hosts.size();
  const size_t span = from.size(), hi = lo + span;
  // The hosts that keep their values: the longest run of the span, in new order, whose old
  // places ascend; the others moved.
  std::vector<size_t> tails, tailAt, before(span, SIZE_MAX);
  for (size_t j = 0; j < span; ++j) {
    const auto at = std::lower_bound(tails.begin(), tails.end(), from[j]);
    const size_t k = static_cast<size_t>(at - tails.begin());
    if (at == tails.end()) {
      tails.push_back(from[j]);
      tailAt.push_back(j);
    } else {
      *at = from[j];
      tailAt[k] = j;
    }
    before[j] = k > 0 ? tailAt[k - 1] : SIZE_MAX;
  }
  std::vector<bool> keeps(span, false);
  for (size_t j = tailAt.empty() ? SIZE_MAX : tailAt.back(); j != SIZE_MAX; j = before[j])
    keeps[j] = true;
  std::vector<int64_t> spanOrders(span);
  for (size_t j = 0; j < span; ++j)
    spanOrders[j] = Hosts[from[j]]->SortOrder;
  auto hostAt = [&](size_t place) { return place >= lo && place < hi ? Hosts[from[place - lo]].get() : Hosts[place].get(); };
  const auto plan = PlanOrders(
      spanOrders, lo, [&](size_t place) { return hostAt(place)->SortOrder; },
      [&](size_t place) { return place < lo || place >= hi || keeps[place - lo]; }, count);
  writes.reserve(plan.size());
  // The places written within the span, so that the others are known without a set of hosts.
  std::vector<bool> written(span, false);
  for (const auto& [place, order] : plan) {
    writes.push_back({hostAt(place), order});
    if (place >= lo && place < hi)
      written[place - lo] = true;
  }
  for (size_t j = 0; j < span; ++j)
    if (!written[j])
      unwritten.push_back(Hosts[from[j]]->ID);
  std::sort(unwritten.begin(), unwritten.end());
}

void THostManager::StoreOrders(bool whole, const std::vector<int32_t>& ids, const std::unordered_set<int32_t>& listed,
                               const std::vector<TOrderWrite>& writes, const std::vector<int32_t>& unwritten)
{
  TSQLiteLock dbLock(db_);
  WritePendingRenumbering();
  RunInTransaction(db_, [&] {
    RequireListFromThisFile();  // under the transaction's read lock, as every write by the list's IDs
    db_.Prepare("UPDATE HOST SET SORT_ORDER = :SORT_ORDER WHERE ID = :ID");
    if (whole) {
      for (size_t position = 0; position < ids.size(); ++position) {
        db_.BindInt64("SORT_ORDER", static_cast<int64_t>(position));
        db_.BindInt("ID", ids[position]);
        db_.ExecPrepared();
        if (db_.Changes() != 1 && listed.count(ids[position]) != 0)
          throw Exception(NotFoundText);
      }
    } else {
      for (const TOrderWrite& write : writes) {
        db_.BindInt64("SORT_ORDER", write.Order);
        db_.BindInt("ID", write.Host->ID);
        db_.ExecPrepared();
        if (db_.Changes() != 1)
          throw Exception(NotFoundText);
      }
    }
    db_.Finalize();
    // The hosts between the two places that keep their values are not written: each must
    // still have its row all the same, as an edit must. Asked many at a time, by their keys.
    constexpr size_t AskedAtOnce = 1000;
    for (size_t from = 0; from < unwritten.size(); from += AskedAtOnce) {
      const size_t to = std::min(unwritten.size(), from + AskedAtOnce);
      std::string sql = "SELECT COUNT(*) FROM HOST WHERE ID IN (";
      for (size_t i = from; i < to; ++i)
        sql += (i > from ? "," : "") + std::to_string(unwritten[i]);
      db_.Prepare(sql + ")");
      const int64_t found = db_.Step() ? db_.ColumnInt64(0) : 0;
      db_.Finalize();
      if (found != static_cast<int64_t>(to - from))
        throw Exception(NotFoundText);
    }
  });
}

void THostManager::ListMoved(TListMove move)
{
  RequireLock();
  ++ChangeCount;
  // A caller who is many moves behind takes the whole list again: the log stays short.
  constexpr size_t MovesKept = 64;
  constexpr size_t PlacesKept = size_t(1) << 22;
  MoveLogPlaces += move.From.size();
  LastMoveAt = ChangeCount;
  MoveLog.emplace_back(ChangeCount, std::move(move));
  size_t drop = 0;
  while (drop + 1 < MoveLog.size() && (MoveLog.size() - drop > MovesKept || MoveLogPlaces > PlacesKept)) {
    MoveLogPlaces -= MoveLog[drop].second.From.size();
    MovesForgottenAt = MoveLog[drop].first;
    ++drop;
  }
  MoveLog.erase(MoveLog.begin(), MoveLog.begin() + static_cast<std::ptrdiff_t>(drop));
}

bool THostManager::ReorderSpan(const TListMove& move)
{
  std::vector<TOrderWrite> writes;
  std::vector<int32_t> unwritten;  // hosts between the two places that keep their values
  size_t lo = move.Lo, hi = move.Lo + move.From.size();
  std::vector<size_t> from;
  uint64_t plannedAt = 0;
  {
    THostManagerLock lock(*this);
    plannedAt = ListChangedAt;
    if (move.Ids.size() != move.From.size() || hi > Hosts.size() || hi < lo)
      return false;
    // The hosts are where the caller saw them, each place of the span taken once.
    std::vector<bool> taken(move.From.size(), false);
    for (size_t j = 0; j < move.From.size(); ++j) {
      const size_t place = move.From[j];
      if (place < lo || place >= hi || taken[place - lo] || Hosts[place]->ID != move.Ids[j])
        return false;
      taken[place - lo] = true;
    }
    if (!OrdersAscend())
      return false;
    // Only the places that change.
    size_t first = 0, last = move.From.size();
    while (first < last && move.From[first] == lo + first)
      ++first;
    while (last > first && move.From[last - 1] == lo + last - 1)
      --last;
    if (first == last)
      return true;  // nothing moved
    from.assign(move.From.begin() + static_cast<std::ptrdiff_t>(first),
                move.From.begin() + static_cast<std::ptrdiff_t>(last));
    lo += first;
    hi = lo + from.size();
    PlanSpanOrders(lo, from, writes, unwritten);
  }
  StoreOrders(false, {}, {}, writes, unwritten);
  // Stored: now the list follows. Only the GUI thread, which is running this, moves hosts, or an
  // import that it waits for behind its dialog: the list is the one the order was planned for
  // unless hosts came or went meanwhile.
  THostManagerLock lock(*this);
  for (const TOrderWrite& write : writes)
    if ((ListChangedAt == plannedAt || FindByID(write.Host->ID) == write.Host) && write.Host->SortOrder != write.Order) {
      write.Host->SortOrder = write.Order;
      HostChanged(*write.Host);
    }
  if (ListChangedAt != plannedAt) {
    // Hosts came or went meanwhile: the values written stand, and the list is put in their order
    // (which ascends again wherever it did).
    std::stable_sort(Hosts.begin(), Hosts.end(),
                     [](const std::unique_ptr<THost>& a, const std::unique_ptr<THost>& b) { return a->SortOrder < b->SortOrder; });
    ListReshaped();
    ListChanged();
    return true;
  }
  std::vector<std::unique_ptr<THost>> span(hi - lo);
  for (size_t j = 0; j < span.size(); ++j)
    span[j] = std::move(Hosts[from[j]]);
  TListMove done;
  done.Lo = lo;
  done.From = from;
  done.Ids.reserve(span.size());
  for (size_t j = 0; j < span.size(); ++j) {
    done.Ids.push_back(span[j]->ID);
    Hosts[lo + j] = std::move(span[j]);
  }
  ListReshaped();
  ListMoved(std::move(done));
  AscendingAt = ListChangedAt;  // the values written ascend with their neighbours
  return true;
}

void THostManager::Reorder(const std::vector<int32_t>& ids)
{
  // A move within the list (every listed host given once, the list in ascending SortOrder)
  // changes only the places between the first and the last that differ, and of those only the
  // hosts that moved need new values, or the span its own values in another order: just those
  // are written. Anything else is stored the whole way: each given ID its position.
  std::vector<TOrderWrite> writes;
  std::vector<int32_t> unwritten;  // hosts between the two places that keep their values
  std::vector<size_t> from;  // the new span's hosts by their old places
  size_t lo = 0, hi = 0;
  uint64_t plannedAt = 0;
  bool whole = true;
  std::unordered_set<int32_t> listed;
  {
    THostManagerLock lock(*this);
    plannedAt = ListChangedAt;
    const size_t count = Hosts.size();
    if (ids.size() == count && OrdersAscend()) {
      while (lo < count && Hosts[lo]->ID == ids[lo])
        ++lo;
      hi = count;
      while (hi > lo && Hosts[hi - 1]->ID == ids[hi - 1])
        --hi;
      // Nothing moved: nothing is written, but the list must still be the file's.
      std::unordered_map<int32_t, size_t> oldPlace;
      oldPlace.reserve(hi - lo);
      for (size_t i = lo; i < hi; ++i)
        oldPlace.emplace(Hosts[i]->ID, i);
      bool same = oldPlace.size() == hi - lo;
      from.reserve(hi - lo);
      for (size_t j = lo; same && j < hi; ++j) {
        const auto it = oldPlace.find(ids[j]);
        same = it != oldPlace.end() && it->second != SIZE_MAX;
        if (same) {
          from.push_back(it->second);
          it->second = SIZE_MAX;
        }
      }
      if (same) {
        whole = false;
        PlanSpanOrders(lo, from, writes, unwritten);
      }
    }
    if (whole) {
      listed.reserve(count);
      for (const auto& host : Hosts)
        listed.insert(host->ID);
    }
  }
  StoreOrders(whole, ids, listed, writes, unwritten);
  // Stored: now the list follows. Only the GUI thread, which is running this, changes the list,
  // or an import that it waits for behind its dialog: it is the one the order was computed for.
  THostManagerLock lock(*this);
  if (!whole && lo == hi)
    return;
  if (!whole && ListChangedAt == plannedAt) {
    for (const TOrderWrite& write : writes)
      if (write.Host->SortOrder != write.Order) {
        write.Host->SortOrder = write.Order;
        HostChanged(*write.Host);
      }
    std::vector<std::unique_ptr<THost>> span(hi - lo);
    for (size_t j = 0; j < span.size(); ++j)
      span[j] = std::move(Hosts[from[j]]);
    std::move(span.begin(), span.end(), Hosts.begin() + static_cast<std::ptrdiff_t>(lo));
    ListReshaped();
    ListChanged();
    return;
  }
  if (!whole) {
    // Changed meanwhile: the values written stand for their hosts.
    for (const TOrderWrite& write : writes)
      if (FindByID(write.Host->ID) == write.Host && write.Host->SortOrder != write.Order) {
        write.Host->SortOrder = write.Order;
        HostChanged(*write.Host);
      }
  }
  std::unordered_map<int32_t, size_t> index;
  index.reserve(Hosts.size());
  for (size_t i = 0; i < Hosts.size(); ++i)
    index.emplace(Hosts[i]->ID, i);
  std::vector<std::unique_ptr<THost>> reordered;
  reordered.reserve(Hosts.size());
  for (size_t position = 0; position < ids.size(); ++position) {
    const auto it = index.find(ids[position]);
    if (it == index.end() || !Hosts[it->second])
      continue;
    THost& moved = *Hosts[it->second];
    if (whole && moved.SortOrder != static_cast<int64_t>(position)) {
      moved.SortOrder = static_cast<int64_t>(position);
      HostChanged(moved);
    }
    reordered.push_back(std::move(Hosts[it->second]));
  }
  for (auto& host : Hosts)
    if (host)
      reordered.push_back(std::move(host));
  Hosts = std::move(reordered);
  ListReshaped();
  ListChanged();
}

namespace {

// A row refused at load is shown as it would read, not as it would pass for another name; the
// host keeps its stored texts for the dialog.
THostSnapshot ShownSnapshot(const THost& host)
{
  THostSnapshot snapshot(host);
  // Every view and report shows the address as judged (ShownHostAddress): a whole-script
  // look-alike in its "xn--" form.
  if (host.Forms)
    snapshot.Address = host.ShownAddress();
  if (host.Refused)
    snapshot.DisplayName = VisibleHostText(host.DisplayName, MaxDisplayNameBytes);
  return snapshot;
}

}  // namespace

std::vector<THostSnapshot> THostManager::GetSnapshots()
{
  THostManagerLock lock(*this);
  std::vector<THostSnapshot> snapshots;
  snapshots.reserve(Hosts.size());
  for (const auto& host : Hosts)
    snapshots.push_back(ShownSnapshot(*host));
  Copies += snapshots.size();
  return snapshots;
}

THostChanges THostManager::GetChanges(uint64_t since)
{
  // The copies are made a slice of the list at a time, the lock let go between slices, so that
  // no one waits long behind the copy of a large list (the window asking for its counts, the
  // worker handing in a result). A host changed meanwhile has a count past the one returned and
  // is copied again next time; a list changed meanwhile is gone through again.
  constexpr size_t Slice = 1024;
  for (;;) {
    THostChanges changes;
    uint64_t listAt = 0, movedAt = 0;
    size_t count = 0;
    {
      THostManagerLock lock(*this);
      changes.Version = ChangeCount;
      if (ChangeCount == since)
        return changes;
      changes.ListChanged = ListChangedAt > since || MovesForgottenAt > since;
      listAt = ListChangedAt;
      movedAt = LastMoveAt;
      count = Hosts.size();
      if (!changes.ListChanged)
        for (const auto& [at, move] : MoveLog)
          if (at > since)
            changes.Moves.push_back(move);
    }
    if (changes.ListChanged)
      changes.Order.reserve(count);
    bool listMoved = false;
    for (size_t start = 0; start < count && !listMoved; start += Slice) {
      while (start > 0 && CriticalSection.Contended() && !CriticalSection.HeldByCurrentThread())
        std::this_thread::yield();
      THostManagerLock lock(*this);
      // The whole list in order is taken again when hosts came, went or moved meanwhile.
      if (ListChangedAt != listAt || (changes.ListChanged && LastMoveAt != movedAt)) {
        listMoved = true;
        break;
      }
      for (size_t i = start; i < std::min(count, start + Slice); ++i) {
        const THost& host = *Hosts[i];
        THostSnapshotPtr copy;
        if (host.Version > since) {
          copy = std::make_shared<const THostSnapshot>(ShownSnapshot(host));
          ++Copies;
          if (!changes.ListChanged)
            changes.Changed.push_back(copy);
        }
        if (changes.ListChanged)
          changes.Order.push_back({host.ID, std::move(copy)});
      }
    }
    if (!listMoved)
      return changes;
  }
}

void THostManager::GetChangeCounts(uint64_t& changeCount, uint64_t& listChangedAt)
{
  THostManagerLock lock(*this);
  changeCount = ChangeCount;
  listChangedAt = ListChangedAt;
}

uint64_t THostManager::CopiesMade()
{
  THostManagerLock lock(*this);
  return Copies;
}

void THostManager::BindHostColumns(const THost& host)
{
  db_.BindText("ADDRESS", host.Address);
  db_.BindText("DISPLAY_NAME", host.DisplayName);
  db_.BindInt("PORT", host.Port);
  db_.BindBool("ENABLED", host.Enabled);
  db_.BindInt64("SORT_ORDER", host.SortOrder);
}

void THostManager::SaveHost(THost* host)
{
  // Shown as edited also when it cannot be stored; a listed host is judged again among the
  // hosts that read alike.
  HostChanged(*host);
  {
    THostManagerLock lock(*this);
    const bool wasLookalike = host->Lookalike;
    // The list's own host, not a new one or a copy with its ID: also when the rule refused it
    // until now, so that it was in no group.
    const bool listed = host->ID != 0 && FindByID(host->ID) == host;
    LeaveReadAlike(*host);
    JudgeHost(*host);
    host->Lookalike = false;
    if (listed) {
      if (wasLookalike)
        TakeLookalikeAgain(*host);
      JoinReadAlike(*host);
      JudgeReadAlike();
    }
  }
  TSQLiteLock dbLock(db_);
  if (host->ID != 0)
    RequireListFromThisFile();
  WritePendingRenumbering();
  int32_t newID = 0;
  RunInTransaction(db_, [&] {
    if (host->ID == 0) {
      // Not SQLite's choice, the greatest ID plus one, which past 2^31 - 1 no host can carry.
      newID = FreeHostID();
      db_.Prepare(InsertHostSql);
      db_.BindInt("ID", newID);
      db_.BindText("CREATED_AT", TSQLiteDB::DateTimeToText(host->CreatedAt));
    } else {
      // An edit names its row by the ID of the list: once more under the transaction's read lock,
      // the file must be the one the list was read from.
      RequireListFromThisFile();
      db_.Prepare(
          "UPDATE HOST SET ADDRESS = :ADDRESS, DISPLAY_NAME = :DISPLAY_NAME, PORT = :PORT, ENABLED = :ENABLED, "
          "SORT_ORDER = :SORT_ORDER WHERE ID = :ID");
      db_.BindInt("ID", host->ID);
    }
    BindHostColumns(*host);
    db_.ExecPrepared();
    db_.Finalize();
    if (db_.Changes() != 1)
      throw Exception(host->ID == 0 ? NotStoredText : NotFoundText);
  });
  if (host->ID == 0)
    host->ID = newID;
}

void THostManager::DeleteHost(THost* host)
{
  if (host->ID == 0)
    return;
  TSQLiteLock dbLock(db_);
  WritePendingRenumbering();
  RunInTransaction(db_, [&] {
    RequireListFromThisFile();  // under the transaction's read lock, as every write by the list's IDs
    db_.Prepare("DELETE FROM HOST WHERE ID = :ID");
    db_.BindInt("ID", host->ID);
    db_.ExecPrepared();
    db_.Finalize();
  });
}

void THostManager::StartWorker(TCheckWorkerOptions options)
{
  THostManagerLock lock(*this);
  if (Running)
    return;
  FullRequested = false;
  Pending.clear();
  PendingSet.clear();
  auto worker = std::make_unique<TCertCheckThread>(*this, settings_, std::move(options));
  worker->Start();
  Worker = worker.release();
  Running = true;
}

void THostManager::StopWorker()
{
  TCertCheckThread* worker = nullptr;
  {
    THostManagerLock lock(*this);
    if (!Running)
      return;
    Running = false;
    worker = Worker;
    Worker = nullptr;
  }
  // The thread needs the lock to finish its host, so the wait happens outside it.
  if (worker) {
    worker->Stop();
    worker->WaitFor();
    delete worker;
  }
}

// The requests of a large import run to a million IDs: they are made ready, and what they
// replace is freed, while the lock is not held.
void THostManager::RequestFullCheck()
{
  std::vector<int32_t> dropped;
  std::unordered_set<int32_t> droppedSet;
  THostManagerLock lock(*this);
  FullRequested = true;
  dropped.swap(Pending);
  droppedSet.swap(PendingSet);
  if (Running && Worker)
    Worker->Wake();
}

void THostManager::RequestHostCheck(int32_t id)
{
  RequestHostChecks({id});
}

void THostManager::RequestHostChecks(const std::vector<int32_t>& ids)
{
  std::vector<int32_t> asked;
  std::unordered_set<int32_t> askedSet;
  asked.reserve(ids.size());
  askedSet.reserve(ids.size());
  for (int32_t id : ids)
    if (askedSet.insert(id).second)
      asked.push_back(id);
  THostManagerLock lock(*this);
  if (!FullRequested) {
    if (Pending.empty()) {
      Pending.swap(asked);
      PendingSet.swap(askedSet);
    } else {
      for (int32_t id : asked)
        if (PendingSet.insert(id).second)
          Pending.push_back(id);
    }
  }
  if (Running && Worker)
    Worker->Wake();
}

void THostManager::TakeRequests(bool& full, std::vector<int32_t>& ids)
{
  std::unordered_set<int32_t> takenSet;
  ids.clear();
  THostManagerLock lock(*this);
  full = FullRequested;
  FullRequested = false;
  ids.swap(Pending);
  takenSet.swap(PendingSet);
}

std::vector<TCheckTarget> THostManager::BeginPass(const std::vector<int32_t>* ids)
{
  // By hash, and made before the lock is taken: after a large import the worker is asked for
  // every new host at once.
  std::unordered_set<int32_t> wanted;
  if (ids)
    wanted.insert(ids->begin(), ids->end());
  std::vector<TCheckTarget> targets;
  uint64_t number = 0;
  uint64_t shape = 0;
  {
    THostManagerLock lock(*this);
    Checking = true;
    NextDue = 0;
    number = PassNumber = ++PassesBegun;
    PassAwaiting = 0;
    ProgressDone = 0;
    ProgressTotal = 0;
    PassFull = ids == nullptr;
    PassSaved = 0;
    PassSaveFailures = 0;
    shape = ReshapeCount;
  }
  // A part of the list at a time, the lock let go of in between (the window's tick, a removal
  // or an import get in first). Each host taken carries the pass's mark, so that one seen again
  // is passed over: hosts that join meanwhile only move the rest further on, and when listed
  // hosts move or leave the walk starts again from the top. One that leaves after it was taken
  // leaves the pass with it (CountOut).
  constexpr size_t Part = 1024;
  size_t next = 0;
  std::vector<TCheckTarget> part;
  part.reserve(Part);
  for (bool last = false; !last;) {
    while (next > 0 && CriticalSection.Contended() && !CriticalSection.HeldByCurrentThread())
      std::this_thread::yield();
    {
      THostManagerLock lock(*this);
      if (ReshapeCount != shape) {
        shape = ReshapeCount;
        next = 0;
      }
      const size_t end = std::min(Hosts.size(), next + Part);
      for (; next < end; ++next) {
        THost& host = *Hosts[next];
        if (host.PassMark == number || !host.Enabled)
          continue;
        if (ids && wanted.count(host.ID) == 0)
          continue;
        if (host.Refused)
          continue;  // shown with its reason since it was loaded; never probed
        host.PassMark = number;
        ++PassAwaiting;
        ++ProgressTotal;
        part.push_back({host.ID, host.Address, host.Port, host.Serial});
        host.SetStatus(TCertStatus::csChecking);
        HostChanged(host);
      }
      last = next >= Hosts.size();
      if (last)
        NotifyPassObserver();
    }
    // Joined once the lock is let go: a long list of targets grows (and moves) with no one
    // waiting for it.
    std::move(part.begin(), part.end(), std::back_inserter(targets));
    part.clear();
  }
  return targets;
}

TProbeTurn THostManager::BeginProbe(TCheckTarget& target)
{
  THostManagerLock lock(*this);
  if (PassAwaiting <= 0)
    return TProbeTurn::ptNoneLeft;
  THost* host = FindByID(target.ID);
  // Not the pass's (any more): gone, or listed again under a new host with this ID.
  if (!host || host->PassMark != PassNumber || host->Serial != target.Serial)
    return TProbeTurn::ptSkip;
  LeavePass(*host);
  if (!host->Enabled || host->Refused) {
    --ProgressTotal;
    host->SetStatus(host->LastStatus);
    HostChanged(*host);
    return TProbeTurn::ptSkip;
  }
  // As listed now: an edit since the pass began is what is probed, and what the result is for.
  target.Address = host->Address;
  target.Port = host->Port;
  ProbingSerial = host->Serial;
  InFlightID.store(host->ID);
  return TProbeTurn::ptProbe;
}

bool THostManager::ApplyFailure(const TCheckTarget& target, const std::string& message)
{
  const bool counted = ApplyFailureTo(target.ID, target.Serial, message);
  InFlightID.store(0);
  return counted;
}

bool THostManager::ApplyFailureTo(int32_t id, uint64_t serial, const std::string& message)
{
  THostManagerLock lock(*this);
  THost* host = ResultHost(id, serial);
  if (!host)
    return false;
  LeavePass(*host);
  if (host->Refused)
    return true;  // refused while it was being checked: its reason stays
  host->SetStatus(TCertStatus::csTLSError);
  host->ErrorMessage = message;
  HostChanged(*host);
  return true;
}

void THostManager::SetProgressDone(int32_t done)
{
  THostManagerLock lock(*this);
  ProgressDone = done;
}

void THostManager::EndPass()
{
  THostManagerLock lock(*this);
  Checking = false;
  PassNumber = 0;
  PassAwaiting = 0;
  ProbingSerial = 0;
  InFlightID.store(0);
  // Saving works again only when a whole full pass saved every result it had.
  if (PassFull && PassSaveFailures == 0 && ProgressDone == ProgressTotal) {
    StorageError.clear();
    StorageFailure = nullptr;
  }
  PassFull = false;
  NotifyPassObserver();
}

void THostManager::SetNextDue(TDateTime due)
{
  THostManagerLock lock(*this);
  NextDue = due;
}

void THostManager::GetGroupCounts(TStatusGroupCounts& counts)
{
  THostManagerLock lock(*this);
  counts = GroupCounts;
}

std::string THostManager::GetStorageError()
{
  THostManagerLock lock(*this);
  return StorageError;
}

std::exception_ptr THostManager::GetStorageFailure()
{
  THostManagerLock lock(*this);
  return StorageFailure;
}

void THostManager::GetProgress(bool& checking, int32_t& done, int32_t& total, TDateTime& nextDue)
{
  THostManagerLock lock(*this);
  checking = Checking;
  done = ProgressDone;
  total = ProgressTotal;
  nextDue = NextDue;
}

bool THostManager::ApplyResult(const TCheckTarget& target, const TCertCheckResult& result)
{
  // The ID stays in flight until the history is written: FreeHostID gives it to no new host.
  const bool counted = ApplyResultTo(target.ID, target.Serial, result);
  InFlightID.store(0);
  return counted;
}

bool THostManager::ApplyResultTo(int32_t id, uint64_t serial, const TCertCheckResult& result)
{
  const TDateTime checkTime = Now();
  char grade = '-';
  TCertificateInfo info;
  {
    THostManagerLock lock(*this);
    THost* host = ResultHost(id, serial);
    if (!host)
      return false;  // removed while it was being checked
    serial = host->Serial;
    LeavePass(*host);
    if (host->Refused)
      return true;  // refused while it was being checked (a look-alike): its reason stays, alone
    host->SetStatus(result.Status);
    host->LastCheck = checkTime;
    host->ErrorMessage = result.ErrorMessage;
    if (result.Success) {
      host->CertInfo = result.CertInfo;
      host->Chain = result.Chain;
      grade = ComputeGrade(host->CertInfo, host->Status, host->DaysLeft());
    }
    host->Grade = grade;
    HostChanged(*host);
    info = host->CertInfo;
  }
  // A database that cannot be written (read-only, full disk) says nothing about the host: its
  // status stays as the probe found it, and the failure is kept for the window to report.
  std::string storageError;
  std::exception_ptr failure;
  try {
    SaveHistory(id, checkTime, result.Status, grade, info, result.ErrorMessage);
  } catch (const std::exception& e) {
    storageError = e.what();
    failure = std::current_exception();
  } catch (...) {
    storageError = "Unknown error";
    failure = std::current_exception();
  }
  THostManagerLock lock(*this);
  if (storageError.empty()) {
    ++PassSaved;
  } else if (const THost* host = FindByID(id); host == nullptr || host->Serial != serial) {
    // Removed while its history was written (its row, and the key the row needs, are gone):
    // nothing of it is to be saved, so nothing failed.
  } else {
    ++PassSaveFailures;
    StorageError = storageError;
    StorageFailure = failure;
  }
  return true;
}

void THostManager::SaveHistory(int32_t id, TDateTime checkTime, TCertStatus status, char grade,
                               const TCertificateInfo& info, const std::string& errorMessage)
{
  const std::string stamp = TSQLiteDB::DateTimeToText(checkTime);
  const std::string gradeText(1, grade);
  const int32_t statusOrdinal = static_cast<int32_t>(status);
  TSQLiteLock dbLock(db_);
  if (ListFromReplacedFile())
    return;  // a result for a host of the file that was replaced
  WritePendingRenumbering();
  try {
    RunInTransaction(db_, [&] { WriteHistoryRow(id, stamp, statusOrdinal, gradeText, info, errorMessage); });
  } catch (const ESQLiteNotRead&) {
    // Another database was written over the file since the list was read: the result belongs to
    // a host of that list, not to the row of the same ID there. The next lock reads the file
    // anew or refuses it.
  }
}

void THostManager::WriteHistoryRow(int32_t id, const std::string& stamp, int32_t statusOrdinal,
                                   const std::string& gradeText, const TCertificateInfo& info,
                                   const std::string& errorMessage)
{
  db_.Prepare(
      "SELECT ID, FINGERPRINT, GRADE, STATUS FROM CHECK_HISTORY WHERE HOST_ID = :HOST_ID ORDER BY FIRST_SEEN DESC "
      "LIMIT 1");
  db_.BindInt("HOST_ID", id);
  int64_t continuedRow = 0;
  if (db_.Step() && db_.ColumnText(1) == info.Fingerprint && db_.ColumnText(2) == gradeText &&
      db_.ColumnInt(3) == statusOrdinal)
    continuedRow = db_.ColumnInt64(0);
  db_.Finalize();

  if (continuedRow != 0) {
    db_.Prepare("UPDATE CHECK_HISTORY SET LAST_SEEN = :LAST_SEEN, CHECK_COUNT = CHECK_COUNT + 1 WHERE ID = :ID");
    db_.BindText("LAST_SEEN", stamp);
    db_.BindInt64("ID", continuedRow);
  } else {
    db_.Prepare(
        "INSERT INTO CHECK_HISTORY (HOST_ID, FIRST_SEEN, LAST_SEEN, CHECK_COUNT, STATUS, GRADE, SUBJECT_CN, ISSUER, "
        "SERIAL_NUMBER, NOT_BEFORE, NOT_AFTER, SANS, FINGERPRINT, KEY_ALGORITHM, KEY_SIZE, SIGNATURE_ALGORITHM, "
        "IS_SELF_SIGNED, TLS_VERSION, CIPHER_SUITE, ERROR_MESSAGE) VALUES (:HOST_ID, :FIRST_SEEN, :LAST_SEEN, 1, "
        ":STATUS, :GRADE, :SUBJECT_CN, :ISSUER, :SERIAL_NUMBER, :NOT_BEFORE, :NOT_AFTER, :SANS, :FINGERPRINT, "
        ":KEY_ALGORITHM, :KEY_SIZE, :SIGNATURE_ALGORITHM, :IS_SELF_SIGNED, :TLS_VERSION, :CIPHER_SUITE, "
        ":ERROR_MESSAGE)");
    db_.BindInt("HOST_ID", id);
    db_.BindText("FIRST_SEEN", stamp);
    db_.BindText("LAST_SEEN", stamp);
    db_.BindInt("STATUS", statusOrdinal);
    db_.BindText("GRADE", gradeText);
    db_.BindText("SUBJECT_CN", info.SubjectCN);
    db_.BindText("ISSUER", info.Issuer);
    db_.BindText("SERIAL_NUMBER", info.SerialNumber);
    if (info.NotBefore != 0)
      db_.BindText("NOT_BEFORE", TSQLiteDB::DateTimeToText(info.NotBefore));
    else
      db_.BindNull("NOT_BEFORE");
    if (info.NotAfter != 0)
      db_.BindText("NOT_AFTER", TSQLiteDB::DateTimeToText(info.NotAfter));
    else
      db_.BindNull("NOT_AFTER");
    db_.BindText("SANS", info.SANs);
    db_.BindText("FINGERPRINT", info.Fingerprint);
    db_.BindText("KEY_ALGORITHM", info.KeyAlgorithm);
    db_.BindInt("KEY_SIZE", info.KeySize);
    db_.BindText("SIGNATURE_ALGORITHM", info.SignatureAlgorithm);
    db_.BindBool("IS_SELF_SIGNED", info.IsSelfSigned);
    db_.BindText("TLS_VERSION", info.TLSVersion);
    db_.BindText("CIPHER_SUITE", info.CipherSuite);
    db_.BindText("ERROR_MESSAGE", errorMessage);
  }
  db_.ExecPrepared();
  db_.Finalize();
}

void THostManager::PurgeHistory()
{
  const int32_t retentionDays = settings_.GetInt("DATA_RETENTION_DAYS", 90);
  if (retentionDays <= 0)
    return;
  const std::string cutoff = TSQLiteDB::DateTimeToText(Now() - retentionDays);
  TSQLiteLock dbLock(db_);
  WritePendingRenumbering();
  // In a transaction, as every write: its journal holds page 1 first, before a long purge spills
  // pages of the history into the file. The retention is that of the settings read from the
  // file in place: a file put there and not read yet is left alone.
  try {
    RunInTransaction(db_, [&] {
      db_.Prepare("DELETE FROM CHECK_HISTORY WHERE LAST_SEEN < :CUTOFF");
      db_.BindText("CUTOFF", cutoff);
      db_.ExecPrepared();
      db_.Finalize();
    });
  } catch (const ESQLiteNotRead&) {
  }
}

std::vector<TCheckHistoryRecord> THostManager::GetHistory(int32_t id, THistoryCursor& cursor, size_t limit)
{
  // Rows stored by earlier versions name the host in their error texts as typed, where the
  // views show it otherwise (a look-alike in its "xn--" form): those texts name it as shown.
  // A row stored before the host's address was last changed names the address it had then,
  // which no longer is known, and keeps it.
  std::string typed, shown;
  {
    THostManagerLock lock(*this);
    if (const THost* host = FindByID(id); host != nullptr && host->Forms && host->ShownAddress() != host->Address) {
      typed = host->Address;
      shown = host->ShownAddress();
    }
  }
  std::vector<TCheckHistoryRecord> records;
  TSQLiteLock dbLock(db_);
  TStatementGuard statement(db_);
  // Each text as far as it can be shown: a row another tool wrote may hold megabytes in any of
  // them, which no view needs and every refresh would pay for.
  static const std::string select = [] {
    std::string sql = "SELECT FIRST_SEEN, LAST_SEEN, CHECK_COUNT, STATUS, GRADE, KEY_SIZE, IS_SELF_SIGNED";
    for (const char* column : {"SUBJECT_CN", "FINGERPRINT", "ERROR_MESSAGE", "ISSUER", "SERIAL_NUMBER", "SANS",
                               "NOT_BEFORE", "NOT_AFTER", "KEY_ALGORITHM", "SIGNATURE_ALGORITHM", "TLS_VERSION",
                               "CIPHER_SUITE"})
      sql += ", " + TSQLiteDB::BoundedColumn(column, MaxStoredTextChars) + " AS " + column;
    return sql + ", ID AS ROW_ID, FIRST_SEEN AS FIRST_SEEN_TEXT FROM CHECK_HISTORY WHERE HOST_ID = :HOST_ID";
  }();
  // Rows of one first sight (another tool's) in the order of their IDs, so that a part ends
  // between them without losing one.
  const bool after = cursor.Read > 0;
  const std::string order = " ORDER BY FIRST_SEEN DESC, ID DESC LIMIT :LIMIT";
  auto text = [this](const char* column) { return BoundedText(db_.ColumnText(column), MaxStoredTextBytes); };
  db_.Prepare(select + (after ? " AND (FIRST_SEEN, ID) < (:AFTER_FIRST, :AFTER_ROW)" : "") + order);
  db_.BindInt64("HOST_ID", StoredHostID(id));
  db_.BindInt64("LIMIT", limit > size_t(std::numeric_limits<int64_t>::max()) ? -1 : int64_t(limit));
  if (after) {
    db_.BindText("AFTER_FIRST", cursor.FirstSeen);
    db_.BindInt64("AFTER_ROW", cursor.Row);
  }
  while (db_.Step()) {
    cursor.FirstSeen = db_.ColumnText("FIRST_SEEN_TEXT");
    cursor.Row = db_.ColumnInt64("ROW_ID");
    ++cursor.Read;
    TCheckHistoryRecord record;
    record.FirstSeen = db_.ColumnDateTime("FIRST_SEEN");
    record.LastSeen = db_.ColumnDateTime("LAST_SEEN");
    record.CheckCount = db_.ColumnInt("CHECK_COUNT");
    record.Status = static_cast<TCertStatus>(db_.ColumnInt("STATUS"));  // unknown ordinals show as "Unknown"
    const std::string grade = db_.ColumnText("GRADE").substr(0, 1);
    record.Grade = grade.empty() ? '-' : grade[0];
    record.SubjectCN = text("SUBJECT_CN");
    record.Fingerprint = text("FINGERPRINT");
    record.ErrorMessage = ReplacedText(text("ERROR_MESSAGE"), typed, shown);
    record.Issuer = text("ISSUER");
    record.SerialNumber = text("SERIAL_NUMBER");
    record.SANs = text("SANS");
    record.NotBefore = db_.ColumnDateTime("NOT_BEFORE");
    record.NotAfter = db_.ColumnDateTime("NOT_AFTER");
    record.KeyAlgorithm = text("KEY_ALGORITHM");
    record.KeySize = db_.ColumnInt("KEY_SIZE");
    record.SignatureAlgorithm = text("SIGNATURE_ALGORITHM");
    record.IsSelfSigned = db_.ColumnBool("IS_SELF_SIGNED");
    record.TLSVersion = text("TLS_VERSION");
    record.CipherSuite = text("CIPHER_SUITE");
    records.push_back(std::move(record));
  }
  db_.Finalize();
  return records;
}

std::string THostManager::GetHistoryMarker(int32_t id)
{
  // Rows are only ever added after the newest, the newest continued, and the oldest purged (a
  // row's last sight comes before the next row's first), so the two ends tell every change.
  std::string marker;
  TSQLiteLock dbLock(db_);
  TStatementGuard statement(db_);
  for (const char* order : {"DESC", "ASC"}) {
    db_.Prepare(std::string("SELECT ID, LAST_SEEN, CHECK_COUNT FROM CHECK_HISTORY WHERE HOST_ID = :HOST_ID ORDER BY "
                            "FIRST_SEEN ") + order + " LIMIT 1");
    db_.BindInt64("HOST_ID", StoredHostID(id));
    if (db_.Step())
      marker += std::to_string(db_.ColumnInt64(0)) + "/" + db_.ColumnText(1) + "/" + std::to_string(db_.ColumnInt(2)) + ";";
    db_.Finalize();
  }
  return marker;
}

THostManager& HostManager()
{
  // The database and the settings are made before the manager's own statics, so that they are
  // destroyed after the manager, which leaves the database's readers as it goes.
  TLightwardDB& db = DB();
  TSettingsManager& settings = Settings();
  static std::mutex guard;
  static std::unique_ptr<THostManager> manager;
  std::lock_guard<std::mutex> lock(guard);
  if (!manager)
    manager = std::make_unique<THostManager>(db, settings);
  return *manager;
}
