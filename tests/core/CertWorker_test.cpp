// The check worker with a stand-in probe: scheduling, requests, progress, result writing, the
// purge and the stop protocol, without the network. A test clock drives the schedule, so no
// test sleeps for a check interval.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "Base.DateUtils.h"
#include "Core.CertChecker.h"
#include "Core.CertWorker.h"
#include "Core.HostManager.h"
#include "Core.Settings.h"
#include "Core.Storage.h"
#include "CoreTestSupport.h"
#include "Corvane.X509.Chain.h"

namespace {

using namespace std::chrono_literals;

// What the stand-in probe saw, and a gate a test can close to hold the worker inside a probe.
class ProbeRecorder {
public:
  void Record(const std::string& address)
  {
    std::unique_lock<std::mutex> lock(mutex_);
    calls_.push_back(address);
    changed_.notify_all();
    changed_.wait(lock, [&] { return open_; });
  }
  void Close()
  {
    std::lock_guard<std::mutex> lock(mutex_);
    open_ = false;
  }
  void Open()
  {
    std::lock_guard<std::mutex> lock(mutex_);
    open_ = true;
    changed_.notify_all();
  }
  std::vector<std::string> Calls()
  {
    std::lock_guard<std::mutex> lock(mutex_);
    return calls_;
  }
  // Waits (generously) until at least n probes have begun.
  bool WaitForCalls(size_t n, std::chrono::milliseconds limit = 30s)
  {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, limit, [&] { return calls_.size() >= n; });
  }

private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::string> calls_;
  bool open_ = true;
};

class TestClock {
public:
  explicit TestClock(TDateTime start) : now_(start) {}
  TDateTime Now() const { return now_.load(); }
  void Advance(double days) { now_.store(now_.load() + days); }

private:
  std::atomic<TDateTime> now_;
};

// What the stand-in probe finds on a good host: a certificate for the address, valid 300 more days.
void GoodResult(TCertCheckResult& result, const std::string& address)
{
  result.Success = true;
  result.Status = TCertStatus::csOK;
  result.CertInfo.SubjectCN = address;
  result.CertInfo.Fingerprint = "FP:" + address;
  result.CertInfo.TLSVersion = "TLS 1.3";
  result.CertInfo.NotBefore = NowUTC() - 30;
  result.CertInfo.NotAfter = NowUTC() + 300;
}

class CertWorkerTest : public wltest::DataFolderTest {
protected:
  CertWorkerTest()
  {
    options.Clock = [this] { return clock.Now(); };
    // The stand-in probe judges nothing; the system's roots would only cost start-up time.
    options.LoadAnchors = [] { return std::make_unique<TCorvaneX509TrustAnchors>(); };
    options.Probe = [this](TCertChecker&, TCertCheckResult& result, const std::string& address, int32_t, int32_t) {
      probes.Record(address);
      if (address.rfind("fail", 0) == 0)
        throw Exception("probe failed for " + address);
      GoodResult(result, address);
    };
  }
  ~CertWorkerTest() override
  {
    probes.Open();
    manager.StopWorker();
  }

  // The test's clock, empty trust anchors and the stand-in probe.
  TCheckWorkerOptions options;

  std::vector<int32_t> AddHosts(std::initializer_list<const char*> addresses)
  {
    std::vector<int32_t> ids;
    for (const char* address : addresses)
      ids.push_back(manager.AddHost(address, 443, "")->ID);
    return ids;
  }

  struct Progress {
    bool Checking = false;
    int32_t Done = 0, Total = 0;
    TDateTime NextDue = 0;
  };
  Progress GetProgress()
  {
    Progress p;
    manager.GetProgress(p.Checking, p.Done, p.Total, p.NextDue);
    return p;
  }
  // Waits until the worker is idle with its next due time published.
  bool WaitUntilIdle(std::chrono::milliseconds limit = 30s)
  {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
      const Progress p = GetProgress();
      if (!p.Checking && p.NextDue != 0)
        return true;
      std::this_thread::sleep_for(5ms);
    }
    return false;
  }
  TCertStatus StatusOf(int32_t id)
  {
    manager.Lock();
    const TCertStatus status = manager.FindByID(id)->Status;
    manager.Unlock();
    return status;
  }
  std::string Query(const std::string& sql)
  { return wltest::QueryText(db, sql); }

  const TDateTime start = EncodeDateTime(2026, 3, 1, 12, 0, 0, 0);
  TestClock clock{start};
  ProbeRecorder probes;
  TLightwardDB db;
  TSettingsManager settings{db};
  THostManager manager{db, settings};
};

TEST_F(CertWorkerTest, FullPassAtStartInListOrderWithProgressAndHistory)
{
  std::vector<int32_t> ids;
  std::vector<std::string> addresses;
  for (int i = 0; i < 10; ++i) {
    addresses.push_back("host" + std::to_string(i) + ".example");
    ids.push_back(manager.AddHost(addresses.back(), 443, "")->ID);
  }
  // Progress is published host by host: hold the worker in its fourth probe.
  probes.Close();
  manager.StartWorker(options);
  manager.StartWorker(options);  // a second start is no second thread
  ASSERT_TRUE(probes.WaitForCalls(1));
  Progress during = GetProgress();
  EXPECT_TRUE(during.Checking);
  EXPECT_EQ(during.Total, 10);
  EXPECT_EQ(during.Done, 0);
  EXPECT_EQ(during.NextDue, 0);
  EXPECT_EQ(StatusOf(ids[9]), TCertStatus::csChecking);
  probes.Open();

  ASSERT_TRUE(WaitUntilIdle());
  EXPECT_EQ(probes.Calls(), addresses);
  const Progress after = GetProgress();
  EXPECT_EQ(after.Done, 10);
  EXPECT_EQ(after.Total, 10);
  EXPECT_DOUBLE_EQ(after.NextDue, start + 1.0);  // CHECK_INTERVAL's default of 24 hours
  for (int32_t id : ids)
    EXPECT_EQ(StatusOf(id), TCertStatus::csOK);
  EXPECT_EQ(Query("SELECT COUNT(*), MIN(GRADE), MAX(CHECK_COUNT) FROM CHECK_HISTORY"), "10,A,1");
}

TEST_F(CertWorkerTest, SingleRequestDuringAPassIsServedAfterIt)
{
  const auto ids = AddHosts({"a.example", "b.example", "c.example"});
  probes.Close();
  manager.StartWorker(options);
  ASSERT_TRUE(probes.WaitForCalls(1));
  manager.RequestHostCheck(ids[0]);
  probes.Open();
  ASSERT_TRUE(probes.WaitForCalls(4));
  ASSERT_TRUE(WaitUntilIdle());
  EXPECT_EQ(probes.Calls(), (std::vector<std::string>{"a.example", "b.example", "c.example", "a.example"}));
  // A single check neither restarts the interval nor purges.
  EXPECT_DOUBLE_EQ(GetProgress().NextDue, start + 1.0);
  EXPECT_EQ(Query("SELECT CHECK_COUNT FROM CHECK_HISTORY WHERE HOST_ID = " + std::to_string(ids[0])), "2");
}

TEST_F(CertWorkerTest, RequestForADisabledOrUnknownHostProbesNothing)
{
  const auto ids = AddHosts({"on.example", "off.example"});
  manager.Lock();
  manager.FindByID(ids[1])->Enabled = false;
  manager.FindByID(ids[1])->SetStatus(TCertStatus::csMismatch);
  manager.Unlock();
  manager.StartWorker(options);
  ASSERT_TRUE(probes.WaitForCalls(1));
  ASSERT_TRUE(WaitUntilIdle());
  // Asked for under the lock, so that the worker takes both in one pass, begun after the count
  // was read: the wake-up is taken once that pass has begun and ended.
  std::atomic<int> passNews{0};
  manager.SetPassObserver([&] { ++passNews; });
  manager.Lock();
  manager.RequestHostCheck(ids[1]);
  manager.RequestHostCheck(12345);
  const int before = passNews.load();
  manager.Unlock();
  const auto end = std::chrono::steady_clock::now() + 5min;
  while (passNews.load() < before + 2 && std::chrono::steady_clock::now() < end)
    std::this_thread::sleep_for(5ms);
  ASSERT_GE(passNews.load(), before + 2) << "the wake-up was not taken";
  // The worker is idle again with nothing probed.
  ASSERT_TRUE(WaitUntilIdle());
  manager.SetPassObserver({});
  EXPECT_EQ(probes.Calls(), (std::vector<std::string>{"on.example"}));
  EXPECT_EQ(StatusOf(ids[1]), TCertStatus::csMismatch);
}

TEST_F(CertWorkerTest, ScheduleFollowsTheClockAndAChangedInterval)
{
  AddHosts({"a.example"});
  manager.StartWorker(options);
  ASSERT_TRUE(WaitUntilIdle());
  ASSERT_EQ(probes.Calls().size(), 1u);

  // Seven hours later nothing is due under the default interval of 24 hours; a requested
  // full pass runs at once and restarts the interval.
  clock.Advance(7.0 / 24);
  manager.RequestFullCheck();
  ASSERT_TRUE(probes.WaitForCalls(2));
  ASSERT_TRUE(WaitUntilIdle());
  EXPECT_DOUBLE_EQ(GetProgress().NextDue, start + 7.0 / 24 + 1.0);

  // Seven more hours, then the interval shortened to six: the next wake-up (a five-second
  // slice at most, no signal needed) finds the pass overdue.
  clock.Advance(7.0 / 24);
  settings.SetInt("CHECK_INTERVAL", 6 * 3600 * 1000);
  ASSERT_TRUE(probes.WaitForCalls(3, 15s));
  ASSERT_TRUE(WaitUntilIdle());
  EXPECT_DOUBLE_EQ(GetProgress().NextDue, start + 14.0 / 24 + 0.25);
  EXPECT_EQ(probes.Calls().size(), 3u);
}

TEST_F(CertWorkerTest, ProbeFailuresTurnIntoTlsErrorStorageFailuresDoNot)
{
  const auto ids = AddHosts({"fail.example", "ok.example", "last.example", "refused.example"});
  // A database failure while a result is written: the history insert of one host is refused.
  {
    TSQLiteLock lock(db);
    db.Exec("CREATE TRIGGER REFUSE BEFORE INSERT ON CHECK_HISTORY WHEN NEW.HOST_ID = " + std::to_string(ids[3]) +
            " BEGIN SELECT RAISE(ABORT, 'history refused'); END");
  }
  manager.Lock();
  manager.FindByID(ids[0])->Grade = 'B';
  manager.Unlock();
  manager.StartWorker(options);
  ASSERT_TRUE(probes.WaitForCalls(4));
  ASSERT_TRUE(WaitUntilIdle());

  manager.Lock();
  const THost* failed = manager.FindByID(ids[0]);
  EXPECT_EQ(failed->Status, TCertStatus::csTLSError);
  EXPECT_EQ(failed->ErrorMessage, "probe failed for fail.example");
  EXPECT_EQ(failed->Grade, 'B');  // no result was applied
  // The refused host shows what its probe found; the failure is the database's, kept apart.
  const THost* refused = manager.FindByID(ids[3]);
  EXPECT_EQ(refused->Status, TCertStatus::csOK);
  EXPECT_EQ(refused->ErrorMessage, "");
  EXPECT_EQ(refused->Grade, manager.FindByID(ids[1])->Grade);
  EXPECT_EQ(refused->CertInfo.SubjectCN, "refused.example");
  EXPECT_EQ(manager.FindByID(ids[2])->Status, TCertStatus::csOK);
  manager.Unlock();
  EXPECT_NE(manager.GetStorageError().find("history refused"), std::string::npos) << manager.GetStorageError();
  EXPECT_EQ(Query("SELECT HOST_ID FROM CHECK_HISTORY ORDER BY HOST_ID"),
            std::to_string(ids[1]) + "|" + std::to_string(ids[2]));
}

// The worker on a database whose disk is full: each host keeps what its probe found (a closed
// port, really probed, reads Unreachable), the failure is kept once for the window, and the
// first save that works again clears it.
TEST(CertWorkerStorage, AFullDiskKeepsWhatTheProbesFound)
{
  wltest::SmallDisk disk(256 * 1024);
  if (!disk.Mounted())
    GTEST_SKIP() << disk.Why();
  TLightwardDB db((disk / "Wardlight.db").string());
  TSettingsManager settings{db};
  THostManager manager{db, settings};
  const int32_t good = manager.AddHost("good.example", 443, "")->ID;
  const wltest::ClosedTcpPort closedPort;
  const int32_t closed = manager.AddHost("127.0.0.1", closedPort.Port(), "")->ID;
  std::atomic<int> probes{0};
  TCheckWorkerOptions options;
  options.LoadAnchors = [] { return std::make_unique<TCorvaneX509TrustAnchors>(); };
  options.Probe = [&probes](TCertChecker& checker, TCertCheckResult& result, const std::string& address,
                            int32_t port, int32_t timeoutMs) {
    ++probes;
    if (address != "good.example") {
      checker.Check(result, address, port, timeoutMs);
      return;
    }
    GoodResult(result, address);
  };
  // Until the given number of probes has begun and their pass has ended.
  auto waitForPass = [&](int count) {
    const auto end = std::chrono::steady_clock::now() + 60s;
    while (std::chrono::steady_clock::now() < end) {
      bool checking = true;
      int32_t done = 0, total = 0;
      TDateTime due = 0;
      manager.GetProgress(checking, done, total, due);
      if (probes >= count && !checking && due != 0)
        return true;
      std::this_thread::sleep_for(5ms);
    }
    return false;
  };
  auto history = [&] { return wltest::QueryText(db, "SELECT HOST_ID, STATUS FROM CHECK_HISTORY ORDER BY HOST_ID"); };

  disk.Fill();
  manager.StartWorker(options);
  ASSERT_TRUE(waitForPass(2));
  manager.Lock();
  EXPECT_EQ(manager.FindByID(good)->Status, TCertStatus::csOK);
  EXPECT_NE(manager.FindByID(good)->Grade, '-');
  EXPECT_EQ(manager.FindByID(good)->ErrorMessage, "");
  EXPECT_EQ(manager.FindByID(closed)->Status, TCertStatus::csUnreachable);
  EXPECT_EQ(manager.FindByID(closed)->Grade, '-');
  manager.Unlock();
  EXPECT_EQ(manager.GetStorageError().rfind("Insertion failed because database is full", 0), 0u)
      << manager.GetStorageError();
  EXPECT_EQ(history(), "");

  disk.Free();
  manager.RequestFullCheck();
  ASSERT_TRUE(waitForPass(4));
  EXPECT_EQ(manager.GetStorageError(), "");
  EXPECT_EQ(history(), std::to_string(good) + ",0|" + std::to_string(closed) + ",5");
}

TEST_F(CertWorkerTest, PurgeFollowsEveryFullPass)
{
  const auto ids = AddHosts({"a.example"});
  settings.SetInt("DATA_RETENTION_DAYS", 7);
  {
    TSQLiteLock lock(db);
    const std::string old = TSQLiteDB::DateTimeToText(Now() - 8);
    const std::string recent = TSQLiteDB::DateTimeToText(Now() - 6);
    db.Exec("INSERT INTO CHECK_HISTORY (HOST_ID, FIRST_SEEN, LAST_SEEN, CHECK_COUNT, STATUS, GRADE, FINGERPRINT) "
            "VALUES (" + std::to_string(ids[0]) + ", '" + old + "', '" + old + "', 1, 0, 'A', 'OLD'), (" +
            std::to_string(ids[0]) + ", '" + old + "', '" + recent + "', 4, 0, 'A', 'RECENT')");
  }
  manager.StartWorker(options);
  ASSERT_TRUE(WaitUntilIdle());
  EXPECT_EQ(Query("SELECT FINGERPRINT FROM CHECK_HISTORY ORDER BY ID"), "RECENT|FP:a.example");
}

TEST_F(CertWorkerTest, StopDuringAPassFinishesTheHostAndSkipsTheRest)
{
  const auto ids = AddHosts({"a.example", "b.example", "c.example"});
  probes.Close();
  manager.StartWorker(options);
  ASSERT_TRUE(probes.WaitForCalls(1));
  std::thread opener([&] {
    std::this_thread::sleep_for(300ms);
    probes.Open();
  });
  manager.StopWorker();  // blocks until the probe of a.example has ended
  opener.join();
  manager.StopWorker();  // nothing left to stop
  EXPECT_EQ(probes.Calls(), (std::vector<std::string>{"a.example"}));
  EXPECT_EQ(StatusOf(ids[0]), TCertStatus::csOK);
  EXPECT_EQ(StatusOf(ids[1]), TCertStatus::csChecking);
  EXPECT_EQ(StatusOf(ids[2]), TCertStatus::csChecking);

  // Requests made while stopped are dropped by the next start, which runs its own full pass.
  manager.RequestHostCheck(ids[1]);
  manager.StartWorker(options);
  ASSERT_TRUE(probes.WaitForCalls(4));
  ASSERT_TRUE(WaitUntilIdle());
  EXPECT_EQ(probes.Calls().size(), 4u);
}

// Hosts removed while the worker is held in a probe: none of them is probed after its removal,
// the pass's number drops by them at once (the host being probed too, whose result is then
// dropped), and a pass with nothing left to probe ends.
TEST_F(CertWorkerTest, HostsRemovedDuringAPassAreNotProbedAndLeaveItsTotal)
{
  struct TCase {
    const char* Name;
    std::vector<int> Removed;        // positions among a..e, while a is being probed
    bool Together;                   // in one removal, as a large selection goes
    int32_t TotalAfter;
    std::vector<std::string> Probed;
  };
  const std::vector<TCase> cases{
      {"two hosts ahead", {2, 3}, false, 3, {"a", "b", "e"}},
      {"two hosts ahead, together", {2, 3}, true, 3, {"a", "b", "e"}},
      {"every host left to probe", {1, 2, 3, 4}, true, 1, {"a"}},
      {"the host being probed and all the others", {0, 1, 2, 3, 4}, false, 0, {"a"}},
      {"the host being probed", {0}, false, 4, {"a", "b", "c", "d", "e"}},
  };
  size_t before = 0;
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    std::vector<int32_t> ids;
    for (const char* name : {"a", "b", "c", "d", "e"})
      ids.push_back(manager.AddHost(name, 443, "")->ID);
    probes.Close();
    manager.StartWorker(options);
    ASSERT_TRUE(probes.WaitForCalls(before + 1));
    EXPECT_EQ(GetProgress().Total, 5);
    std::vector<int32_t> removed;
    for (int position : c.Removed)
      removed.push_back(ids[static_cast<size_t>(position)]);
    if (c.Together) {
      manager.RemoveHosts(removed);
    } else {
      for (int32_t id : removed)
        manager.RemoveHostByID(id);
    }
    // At once, while the probe of a still runs: the status line counts only listed hosts.
    const Progress during = GetProgress();
    EXPECT_TRUE(during.Checking);
    EXPECT_EQ(during.Done, 0);
    EXPECT_EQ(during.Total, c.TotalAfter);
    probes.Open();
    ASSERT_TRUE(WaitUntilIdle());
    const std::vector<std::string> calls = probes.Calls();
    EXPECT_EQ(std::vector<std::string>(calls.begin() + static_cast<ptrdiff_t>(before), calls.end()), c.Probed);
    const Progress after = GetProgress();
    EXPECT_EQ(after.Done, c.TotalAfter);
    EXPECT_EQ(after.Total, c.TotalAfter);
    before = calls.size();
    manager.StopWorker();
    std::vector<int32_t> left;
    for (const THostSnapshot& s : manager.GetSnapshots())
      left.push_back(s.ID);
    manager.RemoveHosts(left);
  }
}

TEST_F(CertWorkerTest, ManagerDestructionStopsTheWorker)
{
  options.LoadAnchors = TCheckWorkerOptions().LoadAnchors;  // once with the system's own roots
  {
    TLightwardDB otherDb;
    TSettingsManager otherSettings{otherDb};
    THostManager other{otherDb, otherSettings};
    other.AddHost("x.example", 443, "");
    other.StartWorker(options);
    ASSERT_TRUE(probes.WaitForCalls(1));
  }
  EXPECT_EQ(probes.Calls(), (std::vector<std::string>{"x.example"}));
}

}  // namespace
