#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <functional>
#include <future>
#include <map>
#include <random>
#include <set>
#include <thread>
#include <unordered_map>
#include <unordered_set>

#include "Core.HostManager.h"
#include "Core.Settings.h"
#include "Core.Storage.h"
#include "CoreTestSupport.h"
#include "Core.CertChecker.h"
#include "Corvane.X509.Chain.h"
#include "General.Lang.h"
#include "WholeHistory.h"

namespace {

class HostManagerTest : public wltest::DataFolderTest {
protected:
  std::string Query(const std::string& sql)
  { return wltest::QueryText(db, sql); }

  void Exec(const std::string& sql)
  {
    TSQLiteLock lock(db);
    db.Exec(sql);
  }

  std::vector<int32_t> IdsInOrder()
  {
    std::vector<int32_t> ids;
    for (const auto& s : manager.GetSnapshots())
      ids.push_back(s.ID);
    return ids;
  }

  TLightwardDB db;
  TSettingsManager settings{db};
  THostManager manager{db, settings};
};

TCertificateInfo Certificate(const std::string& fingerprint, const std::string& version = "TLS 1.3")
{
  TCertificateInfo info;
  info.SubjectCN = "example.com";
  info.Issuer = "CN=Test CA";
  info.SerialNumber = "0A1B";
  info.NotBefore = NowUTC() - 10;
  info.NotAfter = NowUTC() + 355;
  info.SANs = "example.com, www.example.com";
  info.Fingerprint = fingerprint;
  info.KeyAlgorithm = "RSA";
  info.KeySize = 2048;
  info.SignatureAlgorithm = "sha256RSA";
  info.TLSVersion = version;
  info.CipherSuite = "TLS_AES_128_GCM_SHA256";
  return info;
}

TCertCheckResult Success(const TCertificateInfo& info, TCertStatus status = TCertStatus::csOK)
{
  TCertCheckResult result;
  result.Success = true;
  result.Status = status;
  result.CertInfo = info;
  result.Chain = {{"CN=example.com", "CN=Test CA", info.NotBefore, info.NotAfter, false, "0A1B"}};
  return result;
}

TCertCheckResult Failure(TCertStatus status, const std::string& error)
{
  TCertCheckResult result;
  result.Status = status;
  result.ErrorMessage = error;
  return result;
}

// A configuration import reads the new file's hosts on a thread of its own while the window
// goes on showing the list: the reading needs no hold on the list, and leaves it as it is until
// what was read is put in its place.
TEST_F(HostManagerTest, HostsAreReadWithoutTheListAndPutInPlaceAtOnce)
{
  manager.AddHost("kept.example", 443, "");
  Exec("INSERT INTO HOST (ADDRESS, PORT, SORT_ORDER) VALUES ('new.example', 8443, 5)");
  manager.Lock();  // as the GUI thread may hold it meanwhile
  auto reading = std::async(std::launch::async, [this] { return manager.ReadHosts(); });
  const bool read = reading.wait_for(std::chrono::seconds(60)) == std::future_status::ready;
  EXPECT_EQ(manager.GetHostCount(), 1);
  manager.Unlock();
  ASSERT_TRUE(read) << "reading waited for the list";
  THostManager::TLoadedHosts loaded = reading.get();
  ASSERT_EQ(loaded.Hosts.size(), 2u);
  EXPECT_EQ(manager.GetSnapshots().size(), 1u);

  const uint64_t seen = manager.GetChanges(0).Version;
  manager.InstallHosts(std::move(loaded));
  const THostChanges changes = manager.GetChanges(seen);
  EXPECT_TRUE(changes.ListChanged);
  ASSERT_EQ(changes.Order.size(), 2u);
  const auto snapshots = manager.GetSnapshots();
  ASSERT_EQ(snapshots.size(), 2u);
  EXPECT_EQ(snapshots[0].Address, "kept.example");
  EXPECT_EQ(snapshots[1].Address, "new.example");
  EXPECT_EQ(snapshots[1].Port, 8443);
}

TEST_F(HostManagerTest, HostsAreStoredAndLoadedUnchanged)
{
  const std::vector<std::pair<std::string, std::string>> hosts = {
      {"example.com", ""},
      {"obrien.example", "O'Brien Robert'); DROP TABLE HOST;--"},
      {"semicolon.example", "\"quoted\" ; SELECT * FROM SETTING"},
      {"Ünïcode.example", "Name with = and %s and :ADDRESS"},
  };
  for (const auto& [address, name] : hosts)
    manager.AddHost(address, 8443, name);
  manager.Lock();
  ASSERT_EQ(manager.GetHostCount(), 4);
  EXPECT_EQ(manager.GetHost(3)->SortOrder, 3);
  EXPECT_GT(manager.GetHost(3)->ID, manager.GetHost(2)->ID);
  const TDateTime created = manager.GetHost(0)->CreatedAt;
  manager.Unlock();
  EXPECT_EQ(Query("SELECT count(*) FROM HOST WHERE DISPLAY_NAME IS NULL"), "1");

  manager.LoadHosts();
  const auto snapshots = manager.GetSnapshots();
  ASSERT_EQ(snapshots.size(), hosts.size());
  for (size_t i = 0; i < hosts.size(); ++i) {
    // Stored as typed; shown as looked up, so "Ünïcode" reads in lower case.
    manager.Lock();
    EXPECT_EQ(manager.GetHost(static_cast<int32_t>(i))->Address, hosts[i].first);
    manager.Unlock();
    EXPECT_EQ(snapshots[i].Address, ShownHostAddress(hosts[i].first, false));
    EXPECT_EQ(snapshots[i].DisplayName, hosts[i].second);
    EXPECT_EQ(snapshots[i].Port, 8443);
    EXPECT_EQ(snapshots[i].SortOrder, static_cast<int32_t>(i));
    EXPECT_EQ(snapshots[i].Status, TCertStatus::csPending);
    EXPECT_EQ(snapshots[i].Grade, '-');
  }
  // Filters with the same characters find exactly their host.
  for (const char* filter : {"O'BRIEN", "; select *", "DROP TABLE"}) {
    int matches = 0;
    for (const auto& s : snapshots)
      matches += s.MatchesFilter(filter, TStatusGroup::sgAll) ? 1 : 0;
    EXPECT_EQ(matches, 1) << filter;
  }
  manager.Lock();
  EXPECT_NEAR(manager.GetHost(0)->CreatedAt, created, 1.0 / 86400);
  manager.Unlock();

  const bool haveSqlite3 = wltest::HaveProgram("sqlite3");
  if (haveSqlite3)
    EXPECT_EQ(wltest::Sqlite3Output(db.FileName, "SELECT DISPLAY_NAME FROM HOST WHERE ID = 2"),
              "O'Brien Robert'); DROP TABLE HOST;--\n");

  // Rows written by other tools: a port of 0 is the default port, a missing creation time
  // leaves the host's own.
  Exec("INSERT INTO HOST (ADDRESS, PORT, ENABLED, SORT_ORDER, CREATED_AT) VALUES ('zero.example', 0, 0, 9, NULL)");
  manager.LoadHosts();
  manager.Lock();
  THost* zero = manager.FindByAddressPort("zero.example", 443);
  ASSERT_NE(zero, nullptr);
  EXPECT_FALSE(zero->Enabled);
  EXPECT_GT(zero->CreatedAt, 0);
  manager.Unlock();

  // UpdateHost rewrites everything but the creation time.
  manager.Lock();
  THost* first = manager.GetHost(0);
  first->Address = "changed.example";
  first->DisplayName = "x' OR '1'='1";
  first->Enabled = false;
  first->CreatedAt = 1;
  manager.UpdateHost(first);
  const int32_t firstId = first->ID;
  manager.Unlock();
  EXPECT_EQ(Query("SELECT ADDRESS, DISPLAY_NAME, ENABLED, CREATED_AT <> '1899-12-31 00:00:00' FROM HOST WHERE ID = " +
                  std::to_string(firstId)),
            "changed.example,x' OR '1'='1,0,1");
  if (!haveSqlite3)
    GTEST_SKIP() << "sqlite3 is not installed: the stored names were not read back by it";
}

#ifndef NDEBUG
// The functions whose caller must hold the lock check it in debug builds.
TEST_F(HostManagerTest, HostListAccessWithoutTheLockRaisesInDebugBuilds)
{
  manager.AddHost("a.example", 443, "");
  EXPECT_THROW(manager.GetHostCount(), Exception);
  EXPECT_THROW(manager.GetHost(0), Exception);
  EXPECT_THROW(manager.FindByID(1), Exception);
  EXPECT_THROW(manager.FindByAddressPort("a.example", 443), Exception);
  THostManagerLock lock(manager);
  EXPECT_EQ(manager.GetHostCount(), 1);
  EXPECT_NE(manager.FindByAddressPort("A.EXAMPLE", 443), nullptr);
}
#endif

// A loopback port that counts the connections made to it and closes each at once.
class CountingListener {
public:
  CountingListener()
  {
    fd_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (fd_ < 0 || bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(fd_, 16) != 0 ||
        getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
      return;
    port_ = ntohs(addr.sin_port);
    thread_ = std::thread([this] {
      while (!stop_) {
        pollfd p{fd_, POLLIN, 0};
        if (poll(&p, 1, 20) > 0) {
          const int client = accept(fd_, nullptr, nullptr);
          if (client >= 0) {
            ++count_;
            close(client);
          }
        }
      }
    });
  }
  ~CountingListener()
  {
    stop_ = true;
    if (thread_.joinable())
      thread_.join();
    if (fd_ >= 0)
      close(fd_);
  }
  int Port() const { return port_; }
  int Count() const { return count_; }

private:
  int fd_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::atomic<int> count_{0};
  std::thread thread_;
};

// Rows another tool wrote into the database: each is in the list after the start with the
// reason it cannot be checked, in the interface language, and the worker reaches none of them;
// a good row beside them is checked as always.
TEST_F(HostManagerTest, BadRowsOfTheDatabaseAreShownWithTheirReasonAndNeverProbed)
{
  if (!wltest::HaveProgram("python3"))
    GTEST_SKIP() << "python3 is needed to write the rows";
  CountingListener good, bad;
  ASSERT_GT(good.Port(), 0);
  ASSERT_GT(bad.Port(), 0);
  const std::string script = Path("rows.py");
  {
    std::ofstream out(script);
    out << "import sqlite3, sys\n"
           "good, bad = int(sys.argv[2]), int(sys.argv[3])\n"
           "rows = [\n"
           "  ('127.0.0.1', 'Good', good),\n"
           "  ('127.0.0.1', '\\u202eevil', bad),\n"
           "  ('127.0.0.1', 'n' * (10 * 1024 * 1024), bad),\n"
           "  ('127.0.0.1', 'tab\\there', bad),\n"
           "  ('127.0.0.1', 'Zero\\u200bwidth', bad),\n"
           "  ('127.0.0.1', 'Big port', 2**32 + bad),\n"
           "  ('127.0.0.1:%d' % bad, 'Port in the address', 443),\n"
           "  ('\\u202eelpmaxe.live', '', 24106),\n"
           "  ('good\\u200b.example', '', 443),\n"
           "  ('ctl\\x01.example', '', 443),\n"
           "  ('good.example', 'Port 99999', 99999),\n"
           "  ('good.example', 'Text port', 'https'),\n"
           "]\n"
           "con = sqlite3.connect(sys.argv[1])\n"
           "for i, (address, name, port) in enumerate(rows):\n"
           "    con.execute('INSERT INTO HOST (ADDRESS, DISPLAY_NAME, PORT, SORT_ORDER) VALUES (?, ?, ?, ?)',\n"
           "                (address, name, port, i))\n"
           "con.commit()\n";
  }
  const std::string output = wltest::RunCommand("python3 '" + script + "' '" + db.FileName + "' " +
                                                std::to_string(good.Port()) + " " + std::to_string(bad.Port()) +
                                                " 2>&1");
  ASSERT_EQ(output, "");

  Language().SelectLanguage("German");
  manager.LoadHosts();
  Language().SelectLanguage("English");
  const auto snapshots = manager.GetSnapshots();
  ASSERT_EQ(snapshots.size(), 12u);  // none dropped
  EXPECT_EQ(snapshots[0].Status, TCertStatus::csPending);
  EXPECT_EQ(snapshots[0].ErrorMessage, "");
  const std::vector<std::string> reasons = {
      "Der Anzeigename enthält ein unsichtbares Zeichen oder ein Textrichtungszeichen.",
      "Der Anzeigename ist länger als 1024 Byte.",
      "Der Anzeigename enthält ein Steuerzeichen.",
      "Der Anzeigename enthält ein unsichtbares Zeichen oder ein Textrichtungszeichen.",
      "Der Port muss eine Zahl von 1 bis 65535 sein.",
      "Die Adresse ist weder ein Hostname noch eine IP-Adresse.",
      "Die Adresse enthält ein unsichtbares Zeichen oder ein Textrichtungszeichen.",
      "Die Adresse enthält ein unsichtbares Zeichen oder ein Textrichtungszeichen.",
      "Die Adresse enthält ein Steuerzeichen.",
      "Der Port muss eine Zahl von 1 bis 65535 sein.",
      "Der Port muss eine Zahl von 1 bis 65535 sein.",
  };
  // Never connected to, so read as an address that cannot be reached, not as a failed handshake.
  for (size_t i = 1; i < snapshots.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(snapshots[i].Status, TCertStatus::csUnreachable);
    EXPECT_EQ(snapshots[i].ErrorMessage, reasons[i - 1]);
  }
  TStatusGroupCounts counts{};
  manager.GetGroupCounts(counts);
  EXPECT_EQ(counts, (TStatusGroupCounts{12, 0, 0, 0, 11}));
  // Shown as they would read: no override turns the text around, the long name is cut.
  EXPECT_EQ(snapshots[1].DisplayName, "\uFFFDevil");
  EXPECT_EQ(snapshots[2].DisplayName, std::string(1024, 'n') + "\u2026");
  EXPECT_EQ(snapshots[7].Address, "\uFFFDelpmaxe.live");
  EXPECT_EQ(snapshots[8].DisplayText(), "good\uFFFD.example");

  std::mutex mutex;
  std::vector<std::string> probed;
  TCheckWorkerOptions options;
  options.LoadAnchors = [] { return std::make_unique<TCorvaneX509TrustAnchors>(); };
  options.Probe = [&](TCertChecker& checker, TCertCheckResult& result, const std::string& address, int32_t port,
                      int32_t timeoutMs) {
    {
      std::lock_guard<std::mutex> lock(mutex);
      probed.push_back(address + ":" + std::to_string(port));
    }
    checker.Check(result, address, port, timeoutMs);
  };
  auto waitIdle = [&] {
    for (int i = 0; i < 3000; ++i) {
      bool checking = false;
      int32_t done = 0, total = 0;
      TDateTime nextDue = 0;
      manager.GetProgress(checking, done, total, nextDue);
      if (!checking && nextDue != 0)
        return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  };
  manager.StartWorker(options);
  ASSERT_TRUE(waitIdle());
  // Asked for one by one, the bad rows are not probed either. The requests are made under the
  // lock, so that the worker takes them all in one pass, begun after the count was read: they
  // are taken once that pass has begun and ended.
  std::atomic<int> passNews{0};
  manager.SetPassObserver([&] { ++passNews; });
  int before = 0;
  {
    THostManagerLock lock(manager);
    for (size_t i = 1; i < snapshots.size(); ++i)
      manager.RequestHostCheck(snapshots[i].ID);
    before = passNews.load();
  }
  for (int i = 0; i < 30000 && passNews.load() < before + 2; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_GE(passNews.load(), before + 2) << "the requests were not taken";
  ASSERT_TRUE(waitIdle());
  manager.SetPassObserver({});
  manager.StopWorker();
  {
    std::lock_guard<std::mutex> lock(mutex);
    EXPECT_EQ(probed, (std::vector<std::string>{"127.0.0.1:" + std::to_string(good.Port())}));
  }
  EXPECT_GE(good.Count(), 1);
  EXPECT_EQ(bad.Count(), 0);
  const auto after = manager.GetSnapshots();
  for (size_t i = 1; i < after.size(); ++i) {
    EXPECT_EQ(after[i].Status, TCertStatus::csUnreachable) << i;
    EXPECT_EQ(after[i].ErrorMessage, reasons[i - 1]) << i;
  }
  // The rows themselves are as they were.
  EXPECT_EQ(Query("SELECT count(*), max(length(DISPLAY_NAME)) FROM HOST"), "12,10485760");
  EXPECT_EQ(Query("SELECT PORT FROM HOST WHERE DISPLAY_NAME = 'Big port'"),
            std::to_string((int64_t(1) << 32) + bad.Port()));
}

TEST_F(HostManagerTest, FindByAddressPort)
{
  manager.AddHost("example.com", 443, "");
  manager.AddHost("äb.example", 443, "");
  manager.Lock();
  EXPECT_NE(manager.FindByAddressPort("EXAMPLE.com", 443), nullptr);
  EXPECT_EQ(manager.FindByAddressPort("example.com", 8443), nullptr);
  EXPECT_EQ(manager.FindByAddressPort("example.com.", 443), nullptr);
  EXPECT_NE(manager.FindByAddressPort("äB.EXAMPLE", 443), nullptr);
  // Names compare as they are looked up: an internationalised name in any case, or as its A-label.
  EXPECT_NE(manager.FindByAddressPort("Äb.example", 443), nullptr);
  EXPECT_NE(manager.FindByAddressPort("XN--B-ZFA.example", 443), nullptr);
  EXPECT_EQ(manager.FindByAddressPort("ab.example", 443), nullptr);
  EXPECT_EQ(manager.FindByID(12345), nullptr);
  manager.Unlock();
}

TEST_F(HostManagerTest, DatabaseFailuresLeaveTheListConsistent)
{
  THost* kept = manager.AddHost("kept.example", 443, "");
  const int32_t keptId = kept->ID;
  Exec("CREATE TRIGGER NO_INSERT BEFORE INSERT ON HOST BEGIN SELECT RAISE(ABORT, 'no inserts'); END");
  Exec("CREATE TRIGGER NO_DELETE BEFORE DELETE ON HOST BEGIN SELECT RAISE(ABORT, 'no deletes'); END");

  // A failed insert leaves the list as it was: no host without an ID ...
  EXPECT_THROW(manager.AddHost("new.example", 443, ""), ESQLiteException);
  manager.Lock();
  ASSERT_EQ(manager.GetHostCount(), 1);
  EXPECT_EQ(manager.GetHost(0), kept);
  manager.Unlock();
  // ... a failed delete leaves the host there too ...
  EXPECT_THROW(manager.RemoveHostByID(keptId), ESQLiteException);
  manager.Lock();
  EXPECT_NE(manager.FindByID(keptId), nullptr);
  manager.Unlock();
  EXPECT_EQ(db.GetLockCount(), 0);
  EXPECT_EQ(db.Statement, nullptr);

  // ... and the user's next try stores it.
  Exec("DROP TRIGGER NO_INSERT");
  Exec("DROP TRIGGER NO_DELETE");
  THost* added = manager.AddHost("new.example", 443, "");
  EXPECT_NE(added->ID, 0);
  EXPECT_EQ(Query("SELECT ADDRESS, SORT_ORDER FROM HOST ORDER BY ID"), "kept.example,0|new.example,1");

  manager.RemoveHostByID(keptId);
  manager.RemoveHostByID(keptId);  // gone already: nothing happens
  EXPECT_EQ(Query("SELECT ADDRESS FROM HOST"), "new.example");
  manager.Lock();
  EXPECT_EQ(manager.GetHostCount(), 1);
  manager.Unlock();
}

TEST_F(HostManagerTest, Reorder)
{
  std::vector<int32_t> ids;
  for (const char* address : {"a.example", "b.example", "c.example", "d.example"})
    ids.push_back(manager.AddHost(address, 443, "")->ID);

  manager.Reorder({ids[3], ids[1], ids[0], ids[2]});
  EXPECT_EQ(IdsInOrder(), (std::vector<int32_t>{ids[3], ids[1], ids[0], ids[2]}));
  EXPECT_EQ(Query("SELECT ADDRESS FROM HOST ORDER BY SORT_ORDER"), "d.example|b.example|a.example|c.example");
  // The values a move of the whole list leaves (only the moved hosts take new ones).
  std::map<int32_t, int64_t> moved;
  for (const auto& s : manager.GetSnapshots())
    moved[s.ID] = s.SortOrder;

  // A subset comes first; the others follow in their old order with their old SortOrder, and an
  // unknown ID takes a position without a host.
  manager.Reorder({ids[2], 9999, ids[0]});
  EXPECT_EQ(IdsInOrder(), (std::vector<int32_t>{ids[2], ids[0], ids[3], ids[1]}));
  std::vector<int64_t> orders;
  for (const auto& s : manager.GetSnapshots())
    orders.push_back(s.SortOrder);
  EXPECT_EQ(orders, (std::vector<int64_t>{0, 2, moved[ids[3]], moved[ids[1]]}));
  const std::string stored = "a.example,2|b.example," + std::to_string(moved[ids[1]]) + "|c.example,0|d.example," +
                             std::to_string(moved[ids[3]]);
  EXPECT_EQ(Query("SELECT ADDRESS, SORT_ORDER FROM HOST ORDER BY ID"), stored);

  // A failing update rolls the stored order back, and the list keeps its order and SortOrder
  // values too: list and database agree.
  Exec("CREATE TRIGGER NO_UPDATE BEFORE UPDATE ON HOST WHEN NEW.ID = " + std::to_string(ids[3]) +
       " BEGIN SELECT RAISE(ABORT, 'no updates'); END");
  EXPECT_THROW(manager.Reorder({ids[0], ids[1], ids[2], ids[3]}), ESQLiteException);
  EXPECT_EQ(IdsInOrder(), (std::vector<int32_t>{ids[2], ids[0], ids[3], ids[1]}));
  orders.clear();
  for (const auto& s : manager.GetSnapshots())
    orders.push_back(s.SortOrder);
  EXPECT_EQ(orders, (std::vector<int64_t>{0, 2, moved[ids[3]], moved[ids[1]]}));
  EXPECT_EQ(Query("SELECT ADDRESS, SORT_ORDER FROM HOST ORDER BY ID"), stored);
  EXPECT_FALSE(db.InTransaction);
  EXPECT_EQ(db.GetLockCount(), 0);
}

// A host of the list whose row is gone (deleted by another program) cannot take a place: the
// move is refused as an edit of that host is, and neither the list nor the other rows move.
TEST_F(HostManagerTest, ReorderOfAHostWhoseRowIsGoneStoresNothing)
{
  std::vector<int32_t> ids;
  for (const char* address : {"a.example", "b.example", "c.example"})
    ids.push_back(manager.AddHost(address, 443, "")->ID);
  Exec("DELETE FROM HOST WHERE ID = " + std::to_string(ids[1]));
  std::string error;
  try {
    manager.Reorder({ids[2], ids[1], ids[0]});
  } catch (const std::exception& e) {
    error = e.what();
  }
  EXPECT_EQ(error, THostManager::NotFoundText);
  EXPECT_EQ(IdsInOrder(), ids);
  EXPECT_EQ(Query("SELECT ADDRESS, SORT_ORDER FROM HOST ORDER BY ID"), "a.example,0|c.example,2");
  EXPECT_FALSE(db.InTransaction);
  EXPECT_EQ(db.GetLockCount(), 0);
}

// Rows dragged to another place, as the table moves them: the moved rows keep their order and
// go together before the row that was at place `to` of the rows that stay (at the end for none).
std::vector<int32_t> Dragged(const std::vector<int32_t>& order, const std::set<size_t>& rows, size_t to)
{
  std::vector<int32_t> moved, staying;
  for (size_t i = 0; i < order.size(); ++i)
    (rows.count(i) != 0 ? moved : staying).push_back(order[i]);
  staying.insert(staying.begin() + static_cast<std::ptrdiff_t>(std::min(to, staying.size())), moved.begin(), moved.end());
  return staying;
}

// The same drag told by places, as the table tells it: the span from the first place that takes
// part to the last, each new place with the old place of its host.
TListMove DraggedSpan(const std::vector<int32_t>& order, const std::set<size_t>& rows, size_t to)
{
  std::vector<size_t> staying;
  for (size_t i = 0; i < order.size(); ++i)
    if (rows.count(i) == 0)
      staying.push_back(i);
  const size_t insert = to < staying.size() ? staying[to] : order.size();
  const size_t lo = std::min(*rows.begin(), insert), hi = std::max(*rows.rbegin() + 1, insert);
  TListMove move;
  move.Lo = lo;
  for (size_t place = lo; place <= hi; ++place) {
    if (place == insert)
      move.From.insert(move.From.end(), rows.begin(), rows.end());
    if (place < hi && rows.count(place) == 0)
      move.From.push_back(place);
  }
  for (size_t place : move.From)
    move.Ids.push_back(order[place]);
  return move;
}

// Rows dragged within lists whose stored values are consecutive, spaced or irregular: the list
// takes the order given, as a rewrite of every row would, and so does the list read again; the
// values stay ascending, and only the rows between the two places are ever written, a row
// moved to where the values leave room alone.
TEST_F(HostManagerTest, ADragStoresOnlyWhatMovedAndKeepsTheOrder)
{
  struct TLayout {
    const char* Name;
    std::function<int64_t(int64_t)> Value;  // the stored value of the i-th row
  };
  const TLayout layouts[] = {
      {"consecutive", [](int64_t i) { return i; }},
      {"spaced", [](int64_t i) { return i * 1000; }},
      {"irregular", [](int64_t i) { return i * i * 3 - 5000 + (i % 7); }},
  };
  for (const bool byPlaces : {false, true})
  for (const TLayout& layout : layouts) {
    SCOPED_TRACE(layout.Name + std::string(byPlaces ? ", told by places" : ", the whole order"));
    std::mt19937 rng(12);
    Exec("DELETE FROM HOST");
    Exec("WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 299) INSERT INTO HOST (ADDRESS, "
         "PORT, SORT_ORDER) SELECT 'row-' || i || '.example', 443, i FROM n");
    {
      TSQLiteLock lock(db);
      for (int64_t i = 0; i < 300; ++i)
        db.Exec("UPDATE HOST SET SORT_ORDER = " + std::to_string(layout.Value(i)) + " WHERE ADDRESS = 'row-" +
                std::to_string(i) + ".example'");
    }
    manager.LoadHosts();
    for (int drag = 0; drag < 60; ++drag) {
      SCOPED_TRACE("drag " + std::to_string(drag));
      const std::vector<int32_t> before = IdsInOrder();
      const std::string storedBefore = Query("SELECT ID, SORT_ORDER FROM HOST ORDER BY ID");
      std::set<size_t> rows;
      const size_t first = drag == 0 ? 10 : rng() % before.size();  // the first drag a long one
      const size_t count = 1 + rng() % 4;
      for (size_t i = 0; i < count; ++i)
        rows.insert(drag % 2 == 0 ? std::min(first + i, before.size() - 1) : rng() % before.size());
      const size_t to = drag == 0 ? 250 : rng() % before.size();
      const std::vector<int32_t> order = Dragged(before, rows, to);
      if (byPlaces) {
        const TListMove move = DraggedSpan(before, rows, to);
        ASSERT_EQ(move.From.size(), move.Ids.size());
        ASSERT_TRUE(manager.ReorderSpan(move));
      } else {
        manager.Reorder(order);
      }
      ASSERT_EQ(IdsInOrder(), order);
      // Only the span between the first and the last place that changed is written.
      size_t lo = 0, hi = order.size();
      while (lo < hi && order[lo] == before[lo])
        ++lo;
      while (hi > lo && order[hi - 1] == before[hi - 1])
        --hi;
      const std::string storedAfter = Query("SELECT ID, SORT_ORDER FROM HOST ORDER BY ID");
      auto split = [](const std::string& text) {
        std::vector<std::string> parts(1);
        for (const char c : text)
          if (c == '|')
            parts.emplace_back();
          else
            parts.back().push_back(c);
        return parts;
      };
      const std::vector<std::string> a = split(storedBefore), b = split(storedAfter);
      ASSERT_EQ(a.size(), b.size());
      size_t written = 0;
      for (size_t i = 0; i < a.size(); ++i)
        written += a[i] != b[i] ? 1 : 0;
      EXPECT_LE(written, hi - lo);
      // Room between every two rows: past a short span, the moved rows alone.
      if (layout.Name == std::string("spaced") && drag < 6 && hi - lo > 64)
        EXPECT_EQ(written, rows.size());
      if (drag == 0)
        EXPECT_GT(hi - lo, 64u);
      const auto snapshots = manager.GetSnapshots();
      for (size_t i = 1; i < snapshots.size(); ++i)
        ASSERT_LT(snapshots[i - 1].SortOrder, snapshots[i].SortOrder);
    }
    THostManager restarted{db, settings};
    restarted.LoadHosts();
    std::vector<int32_t> read;
    for (const auto& s : restarted.GetSnapshots())
      read.push_back(s.ID);
    EXPECT_EQ(read, IdsInOrder());
  }
}

// The window's copy of the list, kept up to date through GetChanges.
struct TMirror {
  uint64_t Version = 0;
  std::vector<THostSnapshotPtr> Hosts;
  bool ListChanged = false;
  void Take(THostManager& m)
  {
    THostChanges changes = m.GetChanges(Version);
    Version = changes.Version;
    ListChanged = changes.ListChanged;
    std::unordered_map<int32_t, size_t> held;
    for (size_t i = 0; i < Hosts.size(); ++i)
      held.emplace(Hosts[i]->ID, i);
    if (!changes.ListChanged) {
      for (const TListMove& move : changes.Moves) {
        std::vector<THostSnapshotPtr> span;
        for (size_t j = 0; j < move.From.size(); ++j) {
          EXPECT_EQ(Hosts[move.From[j]]->ID, move.Ids[j]);
          span.push_back(Hosts[move.From[j]]);
        }
        for (size_t j = 0; j < span.size(); ++j) {
          held[span[j]->ID] = move.Lo + j;
          Hosts[move.Lo + j] = span[j];
        }
      }
      for (const THostSnapshotPtr& s : changes.Changed)
        if (const auto it = held.find(s->ID); it != held.end())
          Hosts[it->second] = s;
      return;
    }
    std::vector<THostSnapshotPtr> next;
    for (THostChanges::TEntry& e : changes.Order) {
      THostSnapshotPtr s = e.Snapshot;
      if (const auto it = held.find(e.ID); !s && it != held.end())
        s = Hosts[it->second];
      EXPECT_NE(s, nullptr) << "no copy of host " << e.ID;
      if (s)
        next.push_back(s);
    }
    Hosts = std::move(next);
  }
};

// The host list as a reader that only ever takes the changes sees it: after every kind of change
// it equals a full copy, and only the hosts that changed were copied for it.
TEST_F(HostManagerTest, ChangesCopyOnlyWhatChanged)
{
  auto text = [](const THostSnapshot& s) {
    return std::to_string(s.ID) + " " + s.Address + " " + s.DisplayName + " " + std::to_string(s.SortOrder) + " " +
           std::to_string(int(s.Status)) + " " + std::to_string(int(s.LastStatus)) + " " + s.Grade + " " +
           (s.Enabled ? "on " : "off ") + s.ErrorMessage + " " + s.CertInfo.Fingerprint;
  };
  std::atomic<int> passNews{0};
  manager.SetPassObserver([&] { ++passNews; });

  std::vector<int32_t> ids;
  for (const char* address : {"a.example", "b.example", "c.example"})
    ids.push_back(manager.AddHost(address, 443, "")->ID);
  auto edit = [&](int32_t id, auto change) {
    THost* host = nullptr;
    {
      THostManagerLock lock(manager);
      host = manager.FindByID(id);
      change(*host);
    }
    manager.UpdateHost(host);
  };
  struct Step {
    const char* name;
    std::function<void()> change;
    uint64_t copies;
    bool listChanged;
  };
  std::vector<TCheckTarget> targets;
  const std::vector<Step> steps = {
      {"first look", [] {}, 3, true},
      {"nothing changed", [] {}, 0, false},
      {"a check of one host", [&] { EXPECT_TRUE(wltest::CheckHost(manager, ids[1], Success(Certificate("AA:01")))); },
       1, false},
      {"a pass over one host", [&] { const std::vector<int32_t> one{ids[2]}; targets = manager.BeginPass(&one); }, 1,
       false},
      {"a failure", [&] { EXPECT_TRUE(wltest::ProbeTargetFails(manager, targets.at(0), "broken")); }, 1, false},
      {"the pass ends", [&] { manager.EndPass(); }, 0, false},
      {"an edit", [&] { edit(ids[0], [](THost& h) { h.DisplayName = "Edited"; }); }, 1, false},
      {"disabled", [&] { edit(ids[1], [](THost& h) { h.Enabled = false; }); }, 1, false},
      {"a check of one host and a pass over all", [&] {
         EXPECT_TRUE(wltest::CheckHost(manager, ids[0], Failure(TCertStatus::csUnreachable, "refused")));
         manager.BeginPass(nullptr);
       }, 2, false},
      {"a host added", [&] { ids.push_back(manager.AddHost("d.example", 443, "")->ID); }, 1, true},
      {"a host moved by its places", [&] { EXPECT_TRUE(manager.ReorderSpan({1, {3, 1, 2}, {ids[3], ids[1], ids[2]}})); },
       3, false},
      {"two hosts moved", [&] { manager.Reorder({ids[3], ids[0]}); }, 2, true},
      {"a host removed", [&] { manager.RemoveHostByID(ids[1]); }, 0, true},
      {"the list loaded again", [&] { manager.LoadHosts(); }, 3, true},
  };
  TMirror mirror;
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    step.change();
    const uint64_t before = manager.CopiesMade();
    mirror.Take(manager);
    EXPECT_EQ(manager.CopiesMade() - before, step.copies);
    EXPECT_EQ(mirror.ListChanged, step.listChanged);
    std::vector<std::string> expected, seen;
    for (const THostSnapshot& s : manager.GetSnapshots())
      expected.push_back(text(s));
    for (const THostSnapshotPtr& s : mirror.Hosts)
      seen.push_back(text(*s));
    EXPECT_EQ(seen, expected);
  }
  EXPECT_EQ(passNews, 7);  // two checks of one host began and ended; two passes began, one ended
  manager.SetPassObserver({});
}

// A large list is copied a slice at a time, letting others take the lock between slices:
// results, additions and removals made meanwhile on another thread never tear what a look
// returns, and once they stop the copy equals the list.
TEST_F(HostManagerTest, ChangesOfALargeListTakenWhileItChangesStayWhole)
{
  Exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 5000) "
       "INSERT INTO HOST (ID, ADDRESS, PORT, SORT_ORDER) SELECT i, 'h' || i || '.example', 443, i FROM n");
  manager.LoadHosts();
  std::atomic<bool> done{false};
  std::thread writer([&] {
    std::vector<int32_t> added;
    for (int round = 0; round < 60; ++round) {
      // Ten hosts checked together, as the worker checks the hosts asked for at once.
      std::vector<int32_t> asked;
      for (int i = 0; i < 10; ++i)
        asked.push_back(1 + (round * 97 + i * 31) % 5000);
      for (const TCheckTarget& target : manager.BeginPass(&asked))
        EXPECT_TRUE(wltest::ProbeTarget(manager, target, Failure(TCertStatus::csUnreachable, "refused")));
      manager.EndPass();
      // A host moved to the front shifts every host before it by one place.
      manager.Reorder({4000 + round});
      if (round % 10 == 3)
        added.push_back(manager.AddHost("new" + std::to_string(round) + ".example", 443, "")->ID);
      if (round % 10 == 7 && !added.empty()) {
        manager.RemoveHostByID(added.back());
        added.pop_back();
      }
    }
    done = true;
  });
  // Whole copies, each long enough for the writer to come in between its slices. What is wrong
  // with one is noted and told once the writer has ended.
  TMirror mirror;
  int looks = 0;
  std::vector<std::string> faults;
  while (!done) {
    const THostChanges whole = manager.GetChanges(0);
    ++looks;
    std::unordered_set<int32_t> ids;
    for (const THostChanges::TEntry& e : whole.Order) {
      if (e.Snapshot == nullptr)
        faults.push_back("look " + std::to_string(looks) + ": no copy of host " + std::to_string(e.ID));
      if (!ids.insert(e.ID).second)
        faults.push_back("look " + std::to_string(looks) + ": host " + std::to_string(e.ID) + " twice");
    }
    mirror.Take(manager);
  }
  writer.join();
  EXPECT_EQ(faults, std::vector<std::string>{});
  mirror.Take(manager);
  std::vector<std::string> expected, seen;
  for (const THostSnapshot& s : manager.GetSnapshots())
    expected.push_back(std::to_string(s.ID) + " " + s.Address + " " + std::to_string(int(s.LastStatus)));
  for (const THostSnapshotPtr& s : mirror.Hosts)
    seen.push_back(std::to_string(s->ID) + " " + s->Address + " " + std::to_string(int(s->LastStatus)));
  EXPECT_EQ(seen, expected);
  EXPECT_GT(looks, 1);
}

// A pass begins a part of the list at a time while another thread removes, moves, edits,
// disables, adds and takes out and puts back hosts. Once both have ended: every host listed
// throughout is in the pass once, the pass's number is the listed hosts being checked, and the
// probes the pass then hands out are exactly those, each for its host as listed now; a host
// that left is never handed out.
TEST_F(HostManagerTest, APassBegunWhileTheListChangesTakesEveryListedHostOnce)
{
  // The hosts up to kChanging, at the top of the list, are the ones that change: a host that
  // leaves above the part being taken moves every later one up.
  constexpr int32_t kHosts = 20000, kChanging = 5000;
  Exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " + std::to_string(kHosts) +
       ") INSERT INTO HOST (ID, ADDRESS, PORT, SORT_ORDER) SELECT i, 'h' || i || '.example', 443, i FROM n");
  manager.LoadHosts();
  int step = 0;
  int stepsDuringWalks = 0;
  auto changeOne = [&] {
    const int32_t id = 1 + (step * 7919) % kChanging;
    const std::string n = std::to_string(step);
    switch (step++ % 6) {
      case 0:
        manager.RemoveHostByID(id);
        break;
      case 1:
        manager.Reorder({id});
        break;
      case 2:
      case 5: {
        THostManagerLock lock(manager);
        if (THost* host = manager.FindByID(id)) {
          THost values = *host;
          values.Address = "edited" + n + ".example";
          values.Enabled = step % 6 != 0;  // the sixth step disables
          manager.UpdateHost(host, values);
        }
        break;
      }
      case 3:
        manager.AddHost("added" + n + ".example", 443, "");
        break;
      case 4:
        manager.PutBackHosts(manager.TakeHosts({id, id % kChanging + 1}));
        break;
    }
  };
  for (int round = 0; round < 60 && stepsDuringWalks < 60; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    std::atomic<bool> walking{true};
    std::atomic<int> steps{0};
    std::thread writer([&] {
      while (walking) {
        changeOne();
        ++steps;
      }
    });
    while (steps == 0)
      std::this_thread::yield();
    const int stepsBefore = steps;
    std::vector<TCheckTarget> targets = manager.BeginPass(nullptr);
    stepsDuringWalks += steps - stepsBefore;
    walking = false;
    writer.join();

    bool checking = false;
    int32_t done = 0, total = 0;
    TDateTime due = 0;
    manager.GetProgress(checking, done, total, due);
    EXPECT_TRUE(checking);
    int32_t listedChecking = 0;
    for (const THostSnapshot& s : manager.GetSnapshots()) {
      if (s.Status == TCertStatus::csChecking)
        ++listedChecking;
      if (s.ID > kChanging && s.ID <= kHosts && s.Status != TCertStatus::csChecking)
        ADD_FAILURE() << "host " << s.ID << " was listed throughout and left out";
    }
    EXPECT_EQ(listedChecking, total);

    std::unordered_set<int32_t> probed;
    for (TCheckTarget& target : targets) {
      const TProbeTurn turn = manager.BeginProbe(target);
      if (turn == TProbeTurn::ptNoneLeft)
        break;
      if (turn == TProbeTurn::ptSkip)
        continue;
      EXPECT_TRUE(probed.insert(target.ID).second) << "host " << target.ID << " handed out twice";
      {
        THostManagerLock lock(manager);
        const THost* host = manager.FindByID(target.ID);
        EXPECT_TRUE(host != nullptr && host->Enabled && host->Address == target.Address &&
                    host->Port == target.Port)
            << "host " << target.ID << " handed out as " << target.Address;
      }
      EXPECT_TRUE(manager.ApplyFailure(target, "probed"));
    }
    // A host disabled after it was taken is passed over when its turn comes, and leaves the
    // pass's number then.
    EXPECT_LE(static_cast<int32_t>(probed.size()), total);
    manager.GetProgress(checking, done, total, due);
    EXPECT_EQ(static_cast<int32_t>(probed.size()), total);
    for (const THostSnapshot& s : manager.GetSnapshots())
      EXPECT_NE(s.Status, TCertStatus::csChecking) << "host " << s.ID << " is left being checked";
    manager.EndPass();
  }
  EXPECT_GE(stepsDuringWalks, 1);
  RecordProperty("ChangesDuringWalks", stepsDuringWalks);
}

// A host leaves the list while its probe is under way and another is added: the new host takes
// no ID that the probe may still answer for, and the result, when it comes, reaches no host and
// no history row. The other hosts' IDs stay as they were; the removed host leaves the pass's
// number at once.
TEST_F(HostManagerTest, NoIDIsGivenAgainWhileAProbeOfItMayAnswer)
{
  struct TCase {
    const char* Name;
    // Rows the file holds before the list is read: "ID,address".
    std::vector<std::pair<int64_t, std::string>> Rows;
    std::string Probed;  // the address whose probe is under way
    std::function<void(THostManager&, int32_t)> Remove;
    int32_t NewID;  // the ID the host added afterwards gets
  };
  const auto one = [](THostManager& m, int32_t id) { m.RemoveHostByID(id); };
  const auto together = [](THostManager& m, int32_t id) { m.RemoveHosts({id}); };
  const std::vector<TCase> cases{
      {"the greatest ID", {{1, "a.example"}, {2, "b.example"}, {3, "c.example"}}, "c.example", one, 4},
      {"the greatest ID, in a removal of many", {{1, "a.example"}, {2, "b.example"}, {3, "c.example"}},
       "c.example", together, 4},
      // Past the top the first gap is taken: not the ID whose result is on its way.
      {"the IDs run up to the top", {{1, "a.example"}, {3, "c.example"}, {2147483647, "z.example"}}, "a.example",
       one, 2},
  };
  for (size_t n = 0; n < cases.size(); ++n) {
    const TCase& c = cases[n];
    SCOPED_TRACE(c.Name);
    const std::string file = Path("case" + std::to_string(n) + ".db");
    {
      TLightwardDB seed{file};
      TSQLiteLock lock(seed);
      for (const auto& [id, address] : c.Rows)
        seed.Exec("INSERT INTO HOST (ID, ADDRESS, PORT, SORT_ORDER) VALUES (" + std::to_string(id) + ", '" + address +
                  "', 443, " + std::to_string(id % 100) + ")");
    }
    TLightwardDB caseDb{file};
    THostManager m{caseDb, settings};
    m.LoadHosts();
    int32_t probedID = 0;
    for (const THostSnapshot& s : m.GetSnapshots())
      if (s.Address == c.Probed)
        probedID = s.ID;
    ASSERT_NE(probedID, 0);
    std::vector<TCheckTarget> targets = m.BeginPass(nullptr);
    ASSERT_EQ(targets.size(), c.Rows.size());
    TCheckTarget target;
    for (TCheckTarget& t : targets) {
      const TProbeTurn turn = m.BeginProbe(t);
      ASSERT_EQ(turn, TProbeTurn::ptProbe);
      if (t.ID == probedID) {
        target = t;
        break;
      }
      ASSERT_TRUE(m.ApplyFailure(t, "probed"));
    }
    ASSERT_EQ(target.ID, probedID);

    c.Remove(m, probedID);
    bool checking = false;
    int32_t done = 0, total = 0;
    TDateTime due = 0;
    m.GetProgress(checking, done, total, due);
    EXPECT_EQ(total, static_cast<int32_t>(c.Rows.size()) - 1) << "the removed host still counts";
    const int32_t newID = m.AddHost("new.example", 443, "")->ID;
    EXPECT_EQ(newID, c.NewID);

    // The probe of the removed host answers: nothing of it reaches the new host or the file.
    EXPECT_FALSE(m.ApplyResult(target, Success(Certificate("OLD:HOST"))));
    {
      THostManagerLock lock(m);
      const THost* added = m.FindByID(newID);
      ASSERT_NE(added, nullptr);
      EXPECT_EQ(added->Status, TCertStatus::csPending);
      EXPECT_EQ(added->Grade, '-');
      EXPECT_EQ(added->LastCheck, 0);
      EXPECT_TRUE(added->CertInfo.Fingerprint.empty());
    }
    EXPECT_EQ(wltest::QueryText(caseDb, "SELECT count(*) FROM CHECK_HISTORY WHERE FINGERPRINT = 'OLD:HOST' OR HOST_ID IN (" +
                                            std::to_string(probedID) + ", " + std::to_string(newID) + ")"),
              "0");
    m.EndPass();
  }
}

// A second copy of the program on the file removes the host whose probe is under way here and
// lists a host of its own under the same ID (a copy started afresh knows nothing of this
// probe). This copy reads the list again before the result comes: the result names the host it
// was probed for, which is gone, and reaches neither the new host nor its history.
TEST_F(HostManagerTest, AResultReachesOnlyTheHostItWasProbedFor)
{
  std::vector<int32_t> ids;
  for (const char* address : {"a.example", "b.example"})
    ids.push_back(manager.AddHost(address, 443, "")->ID);
  const std::vector<int32_t> only{ids[1]};
  std::vector<TCheckTarget> targets = manager.BeginPass(&only);
  ASSERT_EQ(targets.size(), 1u);
  ASSERT_EQ(manager.BeginProbe(targets[0]), TProbeTurn::ptProbe);
  {
    TLightwardDB other;
    TSQLiteLock lock(other);
    other.Exec("DELETE FROM HOST WHERE ID = " + std::to_string(ids[1]));
    other.Exec("INSERT INTO HOST (ID, ADDRESS, PORT, SORT_ORDER) VALUES (" + std::to_string(ids[1]) +
               ", 'other.example', 443, 1)");
  }
  manager.LoadHosts();
  ASSERT_EQ(IdsInOrder(), ids);
  EXPECT_FALSE(manager.ApplyResult(targets[0], Success(Certificate("OLD:HOST"))));
  {
    THostManagerLock lock(manager);
    const THost* listed = manager.FindByID(ids[1]);
    ASSERT_NE(listed, nullptr);
    EXPECT_EQ(listed->Address, "other.example");
    EXPECT_EQ(listed->Status, TCertStatus::csPending);
    EXPECT_TRUE(listed->CertInfo.Fingerprint.empty());
  }
  EXPECT_EQ(Query("SELECT count(*) FROM CHECK_HISTORY"), "0");
  bool checking = false;
  int32_t done = 0, total = 0;
  TDateTime due = 0;
  manager.GetProgress(checking, done, total, due);
  EXPECT_EQ(total, 0);
  manager.EndPass();
}

// Only the probe under way hands in for its host: a target no pass made, one whose probe has not
// begun, and one whose result already came reach neither the listed host, its history nor the
// pass's count, as a result or as a failure.
TEST_F(HostManagerTest, OnlyTheProbeUnderWayHandsInForItsHost)
{
  const int32_t id = manager.AddHost("a.example", 443, "")->ID;
  const int32_t other = manager.AddHost("b.example", 443, "")->ID;
  const std::vector<int32_t> both{id, other};
  std::vector<TCheckTarget> targets = manager.BeginPass(&both);
  ASSERT_EQ(targets.size(), 2u);
  ASSERT_EQ(manager.BeginProbe(targets[1]), TProbeTurn::ptProbe);
  ASSERT_TRUE(manager.ApplyResult(targets[1], Success(Certificate("B:1"))));
  const struct {
    const char* name;
    TCheckTarget target;
  } cases[] = {
      {"made by no pass", {id, "a.example", 443, 0}},
      {"its probe not begun", targets[0]},
      {"its result already came", targets[1]},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(manager.ApplyResult(c.target, Success(Certificate("STRAY"))));
    EXPECT_FALSE(manager.ApplyFailure(c.target, "stray"));
  }
  for (const THostSnapshot& s : manager.GetSnapshots()) {
    EXPECT_NE(s.CertInfo.Fingerprint, "STRAY") << s.Address;
    EXPECT_NE(s.ErrorMessage, "stray") << s.Address;
  }
  EXPECT_EQ(manager.GetSnapshots().at(0).Status, TCertStatus::csChecking);
  EXPECT_EQ(Query("SELECT HOST_ID, FINGERPRINT FROM CHECK_HISTORY"), std::to_string(other) + ",B:1");
  manager.EndPass();
}

// A removal begun while its host's probe is under way ends that probe; cancelled (a stop asked
// for while its rows were deleted), it puts the host back as it was, under its ID. What the
// probe cut short still hands in, a result or a failure, says nothing of the host: nothing of it
// reaches the host, its history or the pass's count.
TEST_F(HostManagerTest, AProbeCutShortByACancelledRemovalStoresNothingForTheHostPutBack)
{
  for (const bool failed : {false, true}) {
    SCOPED_TRACE(failed ? "a failure" : "a result");
    const int32_t id = manager.AddHost(failed ? "f.example" : "r.example", 443, "")->ID;
    const std::vector<int32_t> only{id};
    std::vector<TCheckTarget> targets = manager.BeginPass(&only);
    ASSERT_EQ(targets.size(), 1u);
    ASSERT_EQ(manager.BeginProbe(targets[0]), TProbeTurn::ptProbe);
    THostManager::TTakenHosts taken = manager.TakeHosts({id});
    TCopyProgress stopped;
    stopped.Stop = true;
    EXPECT_THROW(manager.DeleteStoredHosts(taken, &stopped), ESQLiteCancelled);
    manager.PutBackHosts(std::move(taken));
    if (failed)
      EXPECT_FALSE(manager.ApplyFailure(targets[0], "cut short"));
    else
      EXPECT_FALSE(manager.ApplyResult(targets[0], Success(Certificate("CUT:SHORT"))));
    {
      THostManagerLock lock(manager);
      const THost* host = manager.FindByID(id);
      ASSERT_NE(host, nullptr);
      EXPECT_EQ(host->Status, TCertStatus::csPending);
      EXPECT_EQ(host->Grade, '-');
      EXPECT_EQ(host->LastCheck, 0);
      EXPECT_EQ(host->ErrorMessage, "");
      EXPECT_TRUE(host->CertInfo.Fingerprint.empty());
    }
    EXPECT_EQ(Query("SELECT count(*) FROM CHECK_HISTORY WHERE HOST_ID = " + std::to_string(id)), "0");
    bool checking = false;
    int32_t done = 0, total = 0;
    TDateTime due = 0;
    manager.GetProgress(checking, done, total, due);
    EXPECT_EQ(total, 0) << "the host put back still counts in the pass";
    manager.EndPass();
  }
}

// A host added after others were removed or moved goes after every listed host, in the list
// and as it is read again; so do imported ones (NextSortOrder).
TEST_F(HostManagerTest, AHostAddedAfterARemovalGoesLast)
{
  std::vector<int32_t> ids;
  for (const char* address : {"a.example", "b.example", "c.example", "d.example"})
    ids.push_back(manager.AddHost(address, 443, "")->ID);
  manager.RemoveHostByID(ids[0]);
  const int32_t e = manager.AddHost("e.example", 443, "")->ID;
  EXPECT_EQ(Query("SELECT ADDRESS, SORT_ORDER FROM HOST ORDER BY SORT_ORDER, ID"),
            "b.example,1|c.example,2|d.example,3|e.example,4");
  manager.Reorder({ids[3], ids[1]});  // d, b first
  const int32_t f = manager.AddHost("f.example", 443, "")->ID;
  const std::vector<int32_t> shown{ids[3], ids[1], ids[2], e, f};
  EXPECT_EQ(IdsInOrder(), shown);
  // Whatever orders the move gave: f's alone is the greatest.
  EXPECT_EQ(Query("SELECT ADDRESS FROM HOST ORDER BY SORT_ORDER, ID"),
            "d.example|b.example|c.example|e.example|f.example");
  EXPECT_EQ(Query("SELECT count(*) FROM HOST WHERE SORT_ORDER >= (SELECT SORT_ORDER FROM HOST WHERE ADDRESS = "
                  "'f.example')"),
            "1");
  {
    THostManagerLock lock(manager);
    EXPECT_EQ(manager.NextSortOrder(), manager.FindByID(f)->SortOrder + 1);
  }
  manager.LoadHosts();
  EXPECT_EQ(IdsInOrder(), shown);
  manager.RemoveHosts(shown);
  {
    THostManagerLock lock(manager);
    EXPECT_EQ(manager.NextSortOrder(), 0);
  }
}

TEST_F(HostManagerTest, RequestsForTheWorker)
{
  bool full = true;
  std::vector<int32_t> ids{99};
  manager.TakeRequests(full, ids);
  EXPECT_FALSE(full);
  EXPECT_TRUE(ids.empty());

  manager.RequestHostCheck(5);
  manager.RequestHostCheck(3);
  manager.RequestHostCheck(5);
  manager.TakeRequests(full, ids);
  EXPECT_FALSE(full);
  EXPECT_EQ(ids, (std::vector<int32_t>{5, 3}));
  manager.TakeRequests(full, ids);
  EXPECT_TRUE(ids.empty());

  // Many asked for at once come to the worker together.
  manager.RequestHostChecks({7, 8, 7, 9});
  manager.TakeRequests(full, ids);
  EXPECT_EQ(ids, (std::vector<int32_t>{7, 8, 9}));

  manager.RequestHostCheck(1);
  manager.RequestFullCheck();
  manager.RequestHostCheck(2);
  manager.TakeRequests(full, ids);
  EXPECT_TRUE(full);
  EXPECT_TRUE(ids.empty());
}

TEST_F(HostManagerTest, GroupCountsAndProgress)
{
  std::vector<int32_t> ids;
  for (const char* address : {"a", "b", "c", "d", "e"})
    ids.push_back(manager.AddHost(address, 443, "")->ID);
  EXPECT_TRUE(wltest::CheckHost(manager, ids[0], Success(Certificate("AA"))));
  EXPECT_TRUE(wltest::CheckHost(manager, ids[1], Success(Certificate("BB"))));
  EXPECT_TRUE(wltest::CheckHost(manager, ids[2], Failure(TCertStatus::csUnreachable, "refused")));
  EXPECT_TRUE(wltest::CheckHost(manager, ids[3], Failure(TCertStatus::csMismatch, "other name")));
  const std::vector<int32_t> second{ids[1]};
  manager.BeginPass(&second);  // checked again: keeps its last status
  manager.Lock();
  manager.GetHost(3)->Enabled = false;
  manager.Checking = true;
  manager.ProgressDone = 2;
  manager.ProgressTotal = 5;
  manager.NextDue = 0;
  manager.Unlock();
  TStatusGroupCounts counts;
  counts.fill(-1);
  manager.GetGroupCounts(counts);
  EXPECT_EQ(counts, (TStatusGroupCounts{5, 2, 0, 1, 1}));
  bool checking = false;
  int32_t done = 0, total = 0;
  TDateTime due = 1;
  manager.GetProgress(checking, done, total, due);
  EXPECT_TRUE(checking);
  EXPECT_EQ(done, 2);
  EXPECT_EQ(total, 5);
  EXPECT_EQ(due, 0);
}

// The counts are kept as hosts come, go and change status; after each step they are what a walk
// through the list finds.
TEST_F(HostManagerTest, GroupCountsFollowEveryChange)
{
  auto walked = [&] {
    TStatusGroupCounts counts{};
    for (const THostSnapshot& s : manager.GetSnapshots()) {
      ++counts[static_cast<size_t>(TStatusGroup::sgAll)];
      if (const TStatusGroup group = StatusGroupOf(s.LastStatus); group != TStatusGroup::sgAll)
        ++counts[static_cast<size_t>(group)];
    }
    return counts;
  };
  auto kept = [&] {
    TStatusGroupCounts counts{};
    manager.GetGroupCounts(counts);
    return counts;
  };
  std::vector<int32_t> ids;
  std::vector<TCheckTarget> targets;
  std::vector<std::unique_ptr<THost>> stored;
  THostManager::TTakenHosts taken;
  const struct {
    const char* step;
    std::function<void()> run;
    TStatusGroupCounts expected;
  } steps[] = {
      {"added", [&] { for (int i = 0; i < 6; ++i) ids.push_back(manager.AddHost("h" + std::to_string(i), 443, "")->ID); },
       {6, 0, 0, 0, 0}},
      {"results", [&] {
         EXPECT_TRUE(wltest::CheckHost(manager, ids[0], Success(Certificate("A0"))));
         EXPECT_TRUE(wltest::CheckHost(manager, ids[1], Success(Certificate("A1"))));
         EXPECT_TRUE(wltest::CheckHost(manager, ids[2], Failure(TCertStatus::csUnreachable, "refused")));
         EXPECT_TRUE(wltest::CheckHost(manager, ids[3], Success(Certificate("A3"), TCertStatus::csExpiring)));
         EXPECT_TRUE(wltest::CheckHostFails(manager, ids[4], "handshake failed"));
       }, {6, 2, 1, 1, 1}},
      {"a pass begins", [&] { targets = manager.BeginPass(nullptr); }, {6, 2, 1, 1, 1}},
      {"a host recovers", [&] {
         ASSERT_EQ(targets.at(2).ID, ids[2]);
         EXPECT_TRUE(wltest::ProbeTarget(manager, targets.at(2), Success(Certificate("A2"))));
       }, {6, 3, 1, 1, 0}},
      {"one removed", [&] { manager.RemoveHostByID(ids[0]); }, {5, 2, 1, 1, 0}},
      {"two taken out", [&] { taken = manager.TakeHosts({ids[1], ids[3]}); }, {3, 1, 0, 1, 0}},
      {"and put back", [&] { manager.PutBackHosts(std::move(taken)); }, {5, 2, 1, 1, 0}},
      {"two removed at once", [&] { manager.RemoveHosts({ids[1], ids[4]}); }, {3, 1, 1, 0, 0}},
      {"an import", [&] {
         stored = manager.StoreNewHosts({{"n1", 443, ""}, {"n2", 443, ""}}, 10);
         std::vector<THost*> added = manager.AdoptHosts(std::move(stored));
         manager.ForgetHosts({added[0]});
       }, {4, 1, 1, 0, 0}},
      {"read again", [&] { manager.LoadHosts(); }, {5, 0, 0, 0, 0}},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.step);
    step.run();
    EXPECT_EQ(kept(), step.expected);
    EXPECT_EQ(kept(), walked());
  }
}

// Removing many hosts: one pass through the list and one transaction. A failure in any row
// leaves every host in its place, with its row and its history; a stop asked for does the same.
TEST_F(HostManagerTest, ManyHostsLeaveTogetherOrNotAtAll)
{
  std::vector<int32_t> ids;
  for (int i = 0; i < 8; ++i) {
    ids.push_back(manager.AddHost("h" + std::to_string(i) + ".example", 443, "")->ID);
    EXPECT_TRUE(wltest::CheckHost(manager, ids.back(), Failure(TCertStatus::csUnreachable, "refused")));
  }
  const std::vector<int32_t> gone{ids[1], ids[3], ids[6], ids[7], 4242};  // 4242 is no host
  const std::string rows = Query("SELECT ID, ADDRESS FROM HOST ORDER BY ID");
  Exec("CREATE TRIGGER NO_DELETE BEFORE DELETE ON HOST WHEN OLD.ADDRESS = 'h7.example' BEGIN "
       "SELECT RAISE(ABORT, 'no deletes'); END");
  EXPECT_THROW(manager.RemoveHosts(gone), ESQLiteException);
  EXPECT_EQ(IdsInOrder(), ids);
  EXPECT_EQ(Query("SELECT ID, ADDRESS FROM HOST ORDER BY ID"), rows);
  EXPECT_EQ(Query("SELECT COUNT(*) FROM CHECK_HISTORY"), "8");
  Exec("DROP TRIGGER NO_DELETE");

  TCopyProgress stopped;
  stopped.Stop = true;
  THostManager::TTakenHosts taken = manager.TakeHosts(gone);
  EXPECT_EQ(IdsInOrder(), (std::vector<int32_t>{ids[0], ids[2], ids[4], ids[5]}));
  EXPECT_THROW(manager.DeleteStoredHosts(taken, &stopped), ESQLiteCancelled);
  manager.PutBackHosts(std::move(taken));
  EXPECT_EQ(IdsInOrder(), ids);
  EXPECT_EQ(Query("SELECT COUNT(*) FROM CHECK_HISTORY"), "8");

  manager.RemoveHosts(gone);
  EXPECT_EQ(IdsInOrder(), (std::vector<int32_t>{ids[0], ids[2], ids[4], ids[5]}));
  EXPECT_EQ(Query("SELECT ADDRESS FROM HOST ORDER BY ID"), "h0.example|h2.example|h4.example|h5.example");
  EXPECT_EQ(Query("SELECT COUNT(*) FROM CHECK_HISTORY"), "4");
  EXPECT_EQ(db.GetLockCount(), 0);
}

// A removal killed while its transaction runs: the file keeps every host it was removing, with
// its history, or none of them, and nothing else changes. The removal runs in a child process,
// slowed by a trigger, and is killed once it is well under way.
TEST_F(HostManagerTest, ARemovalKilledHalfWayLeavesAllOrNone)
{
  constexpr int kHosts = 600;
  Exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " + std::to_string(kHosts + 1) +
       ") INSERT INTO HOST (ID, ADDRESS, PORT, SORT_ORDER) SELECT i, 'h' || i || '.example', 443, i FROM n");
  Exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " + std::to_string(9 * (kHosts + 1)) +
       ") INSERT INTO CHECK_HISTORY (HOST_ID, FIRST_SEEN, LAST_SEEN, STATUS) SELECT 1 + i % " +
       std::to_string(kHosts + 1) + ", '2025-01-01 00:00:00', '2025-01-01 00:00:00', 4 FROM n");
  Exec("CREATE TRIGGER SLOW_DELETE BEFORE DELETE ON HOST BEGIN SELECT count(*) FROM CHECK_HISTORY a, "
       "CHECK_HISTORY b WHERE a.ID < 150 AND b.ID < 150; END");
  const std::string before = Query("SELECT COUNT(*), SUM(ID) FROM HOST") + " " +
                             Query("SELECT COUNT(*), SUM(HOST_ID) FROM CHECK_HISTORY");
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // Its own connection and list on the same file; it says when it is a third of the way.
    close(ready[0]);
    TLightwardDB own(DbPath());
    TSettingsManager ownSettings{own};
    THostManager removing{own, ownSettings};
    removing.LoadHosts();
    std::vector<int32_t> ids;
    for (int i = 2; i <= kHosts + 1; ++i)
      ids.push_back(i);
    TCopyProgress progress;
    std::thread watch([&] {
      while (progress.Permille.load() < 300)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      (void)!write(ready[1], "r", 1);
    });
    THostManager::TTakenHosts taken = removing.TakeHosts(ids);
    removing.DeleteStoredHosts(taken, &progress);
    watch.join();
    _exit(0);
  }
  close(ready[1]);
  char byte = 0;
  const bool underWay = read(ready[0], &byte, 1) == 1;
  ::kill(child, SIGKILL);
  int status = 0;
  waitpid(child, &status, 0);
  close(ready[0]);
  ASSERT_TRUE(underWay);
  const bool killed = WIFSIGNALED(status);
  // The next reader of the file finds the transaction's journal and undoes what it left.
  Exec("DROP TRIGGER SLOW_DELETE");
  const std::string after = Query("SELECT COUNT(*), SUM(ID) FROM HOST") + " " +
                            Query("SELECT COUNT(*), SUM(HOST_ID) FROM CHECK_HISTORY");
  const std::string none = before;
  const std::string all = "1,1 9,9";
  EXPECT_TRUE(after == none || after == all) << after;
  EXPECT_TRUE(!killed || after == none) << "killed, and yet " << after;
  EXPECT_EQ(Query("PRAGMA integrity_check"), "ok");
  RecordProperty("KilledHalfWay", killed ? "yes" : "no");
}

class HistoryTest : public HostManagerTest {
protected:
  void SetUp() override { id = manager.AddHost("example.com", 443, "")->ID; }

  static TDateTime At(int day, int hour = 12) { return EncodeDateTime(2025, 6, day, hour, 0, 0, 0); }

  std::string Rows()
  {
    return Query("SELECT FIRST_SEEN, LAST_SEEN, CHECK_COUNT, STATUS, GRADE, FINGERPRINT, ERROR_MESSAGE FROM "
                 "CHECK_HISTORY WHERE HOST_ID = " +
                 std::to_string(id) + " ORDER BY ID");
  }

  int32_t id = 0;
};

TEST_F(HistoryTest, RunsOfIdenticalChecksShareOneRow)
{
  using S = TCertStatus;
  const TCertificateInfo a = Certificate("AA:01");
  const TCertificateInfo renewed = Certificate("BB:02");
  TCertificateInfo changedError = a;
  changedError.CipherSuite = "TLS_CHACHA20_POLY1305_SHA256";
  manager.SaveHistory(id, At(1), S::csOK, 'A', a, "");
  manager.SaveHistory(id, At(2), S::csOK, 'A', a, "");
  manager.SaveHistory(id, At(3), S::csOK, 'A', changedError, "");  // other columns do not count
  manager.SaveHistory(id, At(4), S::csOK, 'A', renewed, "");      // new certificate
  manager.SaveHistory(id, At(5), S::csOK, 'B', renewed, "");      // grade change
  manager.SaveHistory(id, At(6), S::csExpiring, 'B', renewed, "");  // status change
  manager.SaveHistory(id, At(7), S::csUnreachable, '-', renewed, "Connection refused");
  manager.SaveHistory(id, At(8), S::csUnreachable, '-', renewed, "Timed out");
  EXPECT_EQ(Rows(),
            "2025-06-01 12:00:00,2025-06-03 12:00:00,3,0,A,AA:01,<null>|"
            "2025-06-04 12:00:00,2025-06-04 12:00:00,1,0,A,BB:02,<null>|"
            "2025-06-05 12:00:00,2025-06-05 12:00:00,1,0,B,BB:02,<null>|"
            "2025-06-06 12:00:00,2025-06-06 12:00:00,1,1,B,BB:02,<null>|"
            "2025-06-07 12:00:00,2025-06-08 12:00:00,2,5,-,BB:02,Connection refused");

  const auto history = WholeHistory(manager, id);
  ASSERT_EQ(history.size(), 5u);
  EXPECT_EQ(history[0].FirstSeen, At(7));
  EXPECT_EQ(history[0].LastSeen, At(8));
  EXPECT_EQ(history[0].CheckCount, 2);
  EXPECT_EQ(history[0].Status, S::csUnreachable);
  EXPECT_EQ(history[0].ErrorMessage, "Connection refused");
  EXPECT_EQ(history[4].FirstSeen, At(1));
  EXPECT_EQ(history[4].CheckCount, 3);
  EXPECT_EQ(history[4].Grade, 'A');
  EXPECT_EQ(history[4].SubjectCN, a.SubjectCN);
  EXPECT_EQ(history[4].Issuer, a.Issuer);
  EXPECT_EQ(history[4].SerialNumber, a.SerialNumber);
  EXPECT_EQ(history[4].SANs, a.SANs);
  EXPECT_NEAR(history[4].NotBefore, a.NotBefore, 1.0 / 86400);
  EXPECT_NEAR(history[4].NotAfter, a.NotAfter, 1.0 / 86400);
  EXPECT_EQ(history[4].KeyAlgorithm, "RSA");
  EXPECT_EQ(history[4].KeySize, 2048);
  EXPECT_EQ(history[4].SignatureAlgorithm, "sha256RSA");
  EXPECT_FALSE(history[4].IsSelfSigned);
  EXPECT_EQ(history[4].TLSVersion, "TLS 1.3");
  EXPECT_EQ(history[4].CipherSuite, "TLS_AES_128_GCM_SHA256");
  EXPECT_TRUE(WholeHistory(manager, id + 1000).empty());
}

TEST_F(HistoryTest, FirstCheckFailingAndOddRows)
{
  manager.SaveHistory(id, At(1), TCertStatus::csTLSError, '-', TCertificateInfo{}, "handshake failed");
  EXPECT_EQ(Query("SELECT SUBJECT_CN, NOT_BEFORE, NOT_AFTER, FINGERPRINT, IS_SELF_SIGNED, GRADE FROM CHECK_HISTORY"),
            "<null>,<null>,<null>,<null>,0,-");
  // Rows written by other tools: no grade, unknown status, no time stamps to speak of.
  Exec("INSERT INTO CHECK_HISTORY (HOST_ID, FIRST_SEEN, LAST_SEEN, STATUS, GRADE) VALUES (" + std::to_string(id) +
       ", '2025-06-09 00:00:00', 'yesterday', 77, NULL)");
  const auto history = WholeHistory(manager, id);
  ASSERT_EQ(history.size(), 2u);
  EXPECT_EQ(history[0].Grade, '-');
  EXPECT_EQ(history[0].LastSeen, 0);
  EXPECT_EQ(StatusText(history[0].Status), "Unknown");
  EXPECT_EQ(history[1].Status, TCertStatus::csTLSError);
  EXPECT_EQ(history[1].NotAfter, 0);
}

// A row written by another tool with values beyond 32 bits: none of them reads as another value
// (a status of 2^32 is not "OK", a flag of 2^32 is set), and a check with the same certificate,
// grade and status OK starts a row of its own rather than counting on in that one.
TEST_F(HistoryTest, ValuesBeyond32BitsAreNotReadAsOtherValues)
{
  Exec("INSERT INTO CHECK_HISTORY (HOST_ID, FIRST_SEEN, LAST_SEEN, CHECK_COUNT, STATUS, GRADE, FINGERPRINT, KEY_SIZE, "
       "IS_SELF_SIGNED) VALUES (" + std::to_string(id) +
       ", '2025-06-09 00:00:00', '2025-06-09 00:00:00', 1099511627776, 4294967296, 'A', 'AA:01', 4294969344, "
       "4294967296)");
  auto history = WholeHistory(manager, id);
  ASSERT_EQ(history.size(), 1u);
  EXPECT_EQ(StatusText(history[0].Status), "Unknown");
  EXPECT_TRUE(history[0].IsSelfSigned);
  EXPECT_EQ(history[0].CheckCount, INT32_MAX);
  EXPECT_EQ(history[0].KeySize, INT32_MAX);

  manager.SaveHistory(id, At(10), TCertStatus::csOK, 'A', Certificate("AA:01"), "");
  history = WholeHistory(manager, id);
  ASSERT_EQ(history.size(), 2u);
  EXPECT_EQ(history[0].Status, TCertStatus::csOK);
  EXPECT_EQ(history[0].CheckCount, 1);
  EXPECT_EQ(Query("SELECT CHECK_COUNT FROM CHECK_HISTORY WHERE STATUS = 4294967296"), "1099511627776");
}

TEST_F(HistoryTest, PurgeByLastSeen)
{
  const TDateTime now = Now();
  const TCertificateInfo a = Certificate("AA:01");
  manager.SaveHistory(id, now - 30, TCertStatus::csOK, 'A', a, "");
  manager.SaveHistory(id, now - 1, TCertStatus::csOK, 'A', a, "");  // an old run checked yesterday
  const int32_t other = manager.AddHost("other.example", 443, "")->ID;
  manager.SaveHistory(other, now - 8, TCertStatus::csOK, 'B', a, "");
  manager.SaveHistory(other, now - 6, TCertStatus::csOK, 'A', a, "");

  for (int32_t keepAll : {0, -1}) {
    settings.SetInt("DATA_RETENTION_DAYS", keepAll);
    manager.PurgeHistory();
    EXPECT_EQ(Query("SELECT count(*) FROM CHECK_HISTORY"), "3") << keepAll;
  }
  settings.SetInt("DATA_RETENTION_DAYS", 7);
  manager.PurgeHistory();
  EXPECT_EQ(WholeHistory(manager, id).size(), 1u);
  const auto left = WholeHistory(manager, other);
  ASSERT_EQ(left.size(), 1u);
  EXPECT_EQ(left[0].Grade, 'A');

  // Removing a host takes its history with it.
  manager.RemoveHostByID(other);
  EXPECT_EQ(Query("SELECT count(*) FROM CHECK_HISTORY WHERE HOST_ID = " + std::to_string(other)), "0");
}

TEST_F(HistoryTest, ApplyingResults)
{
  const TCertificateInfo a = Certificate("AA:01", "TLS 1.2");
  for (int i = 0; i < 3; ++i)
    EXPECT_TRUE(wltest::CheckHost(manager, id, Success(a)));
  manager.Lock();
  THost* host = manager.FindByID(id);
  EXPECT_EQ(host->Status, TCertStatus::csOK);
  EXPECT_EQ(host->Grade, 'B');
  EXPECT_EQ(host->CertInfo.Fingerprint, "AA:01");
  ASSERT_EQ(host->Chain.size(), 1u);
  EXPECT_GT(host->LastCheck, 0);
  manager.Unlock();
  EXPECT_EQ(Query("SELECT CHECK_COUNT, GRADE, STATUS FROM CHECK_HISTORY"), "3,B,0");

  // A failed check keeps the last certificate seen and records it with the failure.
  EXPECT_TRUE(wltest::CheckHost(manager, id, Failure(TCertStatus::csUnreachable, "Connection refused")));
  EXPECT_TRUE(wltest::CheckHost(manager, id, Failure(TCertStatus::csUnreachable, "Timed out")));
  const auto snapshot = manager.GetSnapshots().at(0);
  EXPECT_EQ(snapshot.Status, TCertStatus::csUnreachable);
  EXPECT_EQ(snapshot.LastStatus, TCertStatus::csUnreachable);
  EXPECT_EQ(snapshot.Grade, '-');
  EXPECT_EQ(snapshot.ErrorMessage, "Timed out");
  EXPECT_EQ(snapshot.CertInfo.Fingerprint, "AA:01");
  EXPECT_EQ(snapshot.Chain.size(), 1u);
  EXPECT_EQ(Query("SELECT CHECK_COUNT, GRADE, STATUS, FINGERPRINT, ERROR_MESSAGE FROM CHECK_HISTORY ORDER BY ID"),
            "3,B,0,AA:01,<null>|2,-,5,AA:01,Connection refused");

  // A result for a host removed during its check changes nothing.
  EXPECT_FALSE(wltest::CheckHost(manager, id, [&](THostManager& m, const TCheckTarget& target) {
    m.RemoveHostByID(id);
    return m.ApplyResult(target, Success(a));
  }));
  EXPECT_EQ(Query("SELECT count(*) FROM CHECK_HISTORY"), "0");
  EXPECT_TRUE(manager.GetSnapshots().empty());

  // A database failure while recording is kept as the storage error, with the host updated.
  // A success among failures does not clear it, nor does a pass of single hosts: only a whole
  // full pass that saved every result does.
  EXPECT_EQ(manager.GetStorageError(), "");
  const int32_t next = manager.AddHost("next.example", 443, "")->ID;
  const int32_t other = manager.AddHost("other.example", 443, "")->ID;
  Exec("CREATE TRIGGER NO_HISTORY BEFORE INSERT ON CHECK_HISTORY WHEN NEW.HOST_ID = " + std::to_string(other) +
       " BEGIN SELECT RAISE(ABORT, 'disk says no'); END");
  auto pass = [&](const std::vector<int32_t>* ids) {
    const std::vector<TCheckTarget> targets = manager.BeginPass(ids);
    int32_t done = 0;
    for (const TCheckTarget& target : targets) {
      EXPECT_TRUE(wltest::ProbeTarget(manager, target, Success(a)));
      manager.SetProgressDone(++done);
    }
    manager.EndPass();
  };
  pass(nullptr);
  EXPECT_EQ(manager.GetStorageError(), "Abort due to constraint violation: disk says no");
  EXPECT_EQ(manager.GetSnapshots().at(1).Status, TCertStatus::csOK);
  EXPECT_EQ(manager.GetSnapshots().at(1).Grade, 'B');
  EXPECT_EQ(db.GetLockCount(), 0);
  EXPECT_EQ(db.Statement, nullptr);
  const std::vector<int32_t> onlyNext{next};
  pass(&onlyNext);  // saved, but a single host's check
  EXPECT_EQ(manager.GetStorageError(), "Abort due to constraint violation: disk says no");
  pass(nullptr);  // saved for one host, failed for the other
  EXPECT_EQ(manager.GetStorageError(), "Abort due to constraint violation: disk says no");
  Exec("DROP TRIGGER NO_HISTORY");
  pass(nullptr);
  EXPECT_EQ(manager.GetStorageError(), "");
  EXPECT_EQ(Query("SELECT count(*) FROM CHECK_HISTORY"), "2");
}

// While another thread holds the database, applying a result still updates the host and lets
// go of the manager's lock: the worker waits for the database holding nothing else. The database
// is held by a thread of its own, so the test itself never takes the manager's lock while
// holding the database's (the reverse of the order every other caller keeps).
TEST_F(HistoryTest, ApplyingAResultNeverHoldsBothLocks)
{
  const std::vector<int32_t> only{id};
  std::vector<TCheckTarget> targets = manager.BeginPass(&only);
  ASSERT_EQ(targets.size(), 1u);
  ASSERT_EQ(manager.BeginProbe(targets[0]), TProbeTurn::ptProbe);
  std::atomic<bool> applied{false};
  std::atomic<bool> held{false};
  std::atomic<bool> release{false};
  std::thread holder([&] {
    TSQLiteLock busy(db);
    held = true;
    while (!release)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
  });
  while (!held)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  std::thread worker([&] {
    EXPECT_TRUE(manager.ApplyResult(targets[0], Success(Certificate("AA:01"))));
    applied = true;
  });
  bool seen = false;
  for (int i = 0; i < 2000 && !seen; ++i) {
    // Snapshots need the manager's lock: they would wait forever if the worker held it now.
    seen = manager.GetSnapshots().at(0).Status == TCertStatus::csOK;
    if (!seen)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_TRUE(seen);
  EXPECT_FALSE(applied);  // its history row waits for the database
  release = true;
  holder.join();
  worker.join();
  manager.SetProgressDone(1);
  manager.EndPass();
  EXPECT_TRUE(applied);
  EXPECT_EQ(Query("SELECT count(*) FROM CHECK_HISTORY"), "1");
}

// The host leaves the list, and its row the file, after its result was applied but before its
// history row is written (which then finds no host row to belong to): nothing was to be saved,
// so nothing failed to be, and the window is told of no storage failure.
TEST_F(HistoryTest, AHostRemovedWhileItsHistoryIsWrittenIsNoStorageFailure)
{
  std::atomic<bool> held{false}, removeRow{false}, rowRemoved{false}, release{false};
  std::thread holder([&] {
    TSQLiteLock busy(db);
    held = true;
    while (!removeRow)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    db.Exec("DELETE FROM HOST WHERE ID = " + std::to_string(id));
    rowRemoved = true;
    while (!release)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
  });
  while (!held)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  const std::vector<int32_t> only{id};
  std::vector<TCheckTarget> targets = manager.BeginPass(&only);
  ASSERT_EQ(targets.size(), 1u);
  ASSERT_EQ(manager.BeginProbe(targets[0]), TProbeTurn::ptProbe);
  std::thread worker([&] { manager.ApplyResult(targets[0], Failure(TCertStatus::csUnreachable, "refused")); });
  bool seen = false;
  for (int i = 0; i < 2000 && !seen; ++i) {
    seen = manager.GetSnapshots().at(0).Status == TCertStatus::csUnreachable;
    if (!seen)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_TRUE(seen);
  THostManager::TTakenHosts taken = manager.TakeHosts({id});  // the list's part of the removal
  removeRow = true;
  while (!rowRemoved)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  release = true;
  holder.join();
  worker.join();
  manager.DeleteStoredHosts(taken);
  manager.EndPass();
  EXPECT_EQ(manager.GetStorageError(), "");
  EXPECT_EQ(Query("SELECT count(*) FROM CHECK_HISTORY"), "0");
}

// The GUI edits hosts (manager's lock, then the database's) while the worker takes requests,
// applies results, purges and the GUI reads history: no deadlock, nothing lost.
TEST_F(HistoryTest, GuiAndWorkerThreadsTogether)
{
  for (int i = 0; i < 5; ++i)
    manager.AddHost("host" + std::to_string(i) + ".example", 443, "");
  std::atomic<bool> stop{false};
  std::atomic<int> applied{0};
  std::thread worker([&] {
    int round = 0;
    while (!stop) {
      bool full = false;
      std::vector<int32_t> ids;
      manager.TakeRequests(full, ids);
      // A pass over every enabled host, as the worker makes one; hosts the GUI removes meanwhile
      // are passed over or their results dropped.
      int32_t done = 0;
      for (const TCheckTarget& target : manager.BeginPass(nullptr)) {
        if (wltest::ProbeTarget(manager, target, round % 2 ? Success(Certificate("AA:01"))
                                                           : Failure(TCertStatus::csUnreachable, "down"))) {
          manager.SetProgressDone(++done);
          ++applied;
        }
      }
      manager.EndPass();
      manager.PurgeHistory();
      ++round;
    }
  });
  for (int i = 0; i < 40; ++i) {
    THost* host = manager.AddHost("added" + std::to_string(i) + ".example", 443, "");
    manager.RequestHostCheck(host->ID);
    manager.Lock();
    host->DisplayName = "edited";
    manager.UpdateHost(host);
    manager.Unlock();
    WholeHistory(manager, host->ID);
    manager.GetSnapshots();
    if (i % 3 == 0)
      manager.RemoveHostByID(host->ID);
    if (i % 10 == 9)
      manager.LoadHosts();
  }
  stop = true;
  worker.join();
  EXPECT_GT(applied, 0);
  manager.LoadHosts();
  EXPECT_EQ(manager.GetSnapshots().size(), 1u + 5u + 40u - 14u);
  EXPECT_EQ(Query("SELECT count(*) FROM CHECK_HISTORY WHERE HOST_ID NOT IN (SELECT ID FROM HOST)"), "0");
  EXPECT_EQ(db.GetLockCount(), 0);
}

}  // namespace
