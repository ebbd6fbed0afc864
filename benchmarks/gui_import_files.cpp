// The two imports from real files, as the File menu runs them: a host list of 200,000 lines read
// from disk, parsed and stored; and a configuration of 50,000 hosts with 250,000 history rows
// checked, rebuilt and put in place of the database, its hosts then loaded. Figures in rows per
// second. Both now read and copy on a thread of their own (the host list a line at a time); on
// a busy 8-core machine, before that change and after it, in alternating runs: the host list
// 42k-57k and 48k-58k rows/s, the configuration 210k-245k and 200k-270k rows/s: the same work.
//
// BM_ImportHostsLockHeld: Import Hosts beside a list of 100,000 international names, and the
// longest the host list's lock kept another thread (the window asking for its counts) waiting
// while the import learned which hosts the list holds, in milliseconds, the mean of the
// iterations ("lock_wait_ms"). On a busy 8-core machine (load 17), three repetitions each: with
// every listed name converted to its key under the lock, 725, 760 and 1085 ms; with the keys kept
// beside the hosts and only copied under the lock, 40, 99 and 239 ms (the copy of 100,000 keys
// and skeletons, stretched by the machine's load).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "CoreBenchDatabase.h"
#include "GUI.Main.h"

namespace {

constexpr int kLines = 200000;
constexpr int kConfigHosts = 50000;
constexpr int kConfigHistory = 250000;

std::filesystem::path WriteHostFile(const std::filesystem::path& folder)
{
  const std::filesystem::path file = folder / "hosts.csv";
  std::ofstream out(file, std::ios::binary);
  out << "Host,Port,Name\n";
  for (int i = 0; i < kLines; ++i)
    out << "host-" << i << ".example.net," << 443 + i % 3 << ",Service " << i << "\n";
  return file;
}

// A configuration made by the program's own schema in another folder, its rows written by SQL.
std::filesystem::path WriteConfiguration(const std::filesystem::path& folder)
{
  std::filesystem::create_directories(folder / "source");
  const std::filesystem::path file = folder / "source" / "Wardlight.db";
  TLightwardDB db(file.string());
  TSQLiteLock lock(db);
  db.Exec("BEGIN");
  db.Exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " + std::to_string(kConfigHosts) +
          ") INSERT INTO HOST (ID, ADDRESS, DISPLAY_NAME, PORT, SORT_ORDER, CREATED_AT) SELECT i, 'host-' || i || "
          "'.example.net', 'Service ' || i, 443, i, '2025-01-01 00:00:00' FROM n");
  db.Exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " +
          std::to_string(kConfigHistory) +
          ") INSERT INTO CHECK_HISTORY (HOST_ID, FIRST_SEEN, LAST_SEEN, STATUS, GRADE, SUBJECT_CN, ISSUER, "
          "SERIAL_NUMBER, SANS, FINGERPRINT, ERROR_MESSAGE) SELECT 1 + i % " +
          std::to_string(kConfigHosts) +
          ", '2025-01-01 00:00:00', '2025-01-02 00:00:00', 1, 'A', 'host.example.net', 'CN=Bench CA, O=Bench', "
          "printf('%032x', i), 'DNS:host.example.net, DNS:www.host.example.net', printf('%064x', i), '' FROM n");
  db.Exec("COMMIT");
  return file;
}

void BM_ImportHostFile(benchmark::State& state)
{
  const auto folder = std::filesystem::temp_directory_path() / ("wardlight-bench-hostfile-" + std::to_string(getpid()));
  std::filesystem::create_directories(folder);
  const std::filesystem::path file = WriteHostFile(folder);
  size_t added = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto bench = std::make_unique<corebench::TBenchDatabase>("importfile");
    state.ResumeTiming();
    THostImportPlan plan(*bench->manager);
    plan.AddFile(file.string());
    added = StorePlannedHosts(*bench->manager, plan).size();
    state.PauseTiming();
    bench.reset();
    state.ResumeTiming();
  }
  std::filesystem::remove_all(folder);
  if (added != kLines)
    state.SkipWithError("not every line was imported");
  state.counters["rows/s"] = benchmark::Counter(double(kLines) * state.iterations(), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ImportHostFile)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

void BM_ImportConfiguration(benchmark::State& state)
{
  corebench::TBenchDatabase bench("importconfig");
  const std::filesystem::path file = WriteConfiguration(bench.folder);
  for (auto _ : state) {
    const std::string prepared = bench.db->PrepareRestore(file.string());
    {
      TSQLiteLock lock(*bench.db);
      bench.db->InstallRestore(prepared);
      bench.db->DiscardPrevious();
    }
    bench.manager->LoadHosts();
  }
  THostManagerLock lock(*bench.manager);
  if (bench.manager->GetHostCount() != kConfigHosts)
    state.SkipWithError("not every host was imported");
  state.counters["rows/s"] = benchmark::Counter(double(kConfigHosts + kConfigHistory) * state.iterations(),
                                                benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ImportConfiguration)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

constexpr int kInternationalHosts = 100000;

void BM_ImportHostsLockHeld(benchmark::State& state)
{
  corebench::TBenchDatabase bench("importlock");
  {
    // Names in three scripts, each converted to its A-label whenever the list's keys are made.
    static const char* const stems[3] = {"b\xC3\xBC" "cher", "\xD0\xBF\xD1\x80\xD0\xB8\xD0\xBC\xD0\xB5\xD1\x80",
                                         "\xCE\xB4\xCE\xBF\xCE\xBA\xCE\xB9\xCE\xBC\xCE\xAE"};
    std::vector<THostManager::TNewHost> hosts(kInternationalHosts);
    for (int i = 0; i < kInternationalHosts; ++i)
      hosts[size_t(i)].Address = std::string(stems[i % 3]) + "-" + std::to_string(i) + ".example";
    bench.manager->AdoptHosts(bench.manager->StoreNewHosts(hosts, 0));
  }
  double waits = 0;
  for (auto _ : state) {
    std::atomic<bool> stop{false}, started{false};
    double waited = 0;
    std::thread watcher([&] {
      while (!stop.load()) {
        const auto before = std::chrono::steady_clock::now();
        bench.manager->Lock();
        const auto after = std::chrono::steady_clock::now();
        bench.manager->Unlock();
        started.store(true);
        waited = std::max(waited, std::chrono::duration<double, std::milli>(after - before).count());
        std::this_thread::sleep_for(std::chrono::microseconds(50));
      }
    });
    while (!started.load())
      std::this_thread::yield();
    THostImportPlan plan(*bench.manager);
    plan.AddLine("new-host.example");
    stop.store(true);
    watcher.join();
    waits += waited;
    if (plan.Hosts.size() != 1)
      state.SkipWithError("the new host was not planned");
  }
  state.counters["lock_wait_ms"] = benchmark::Counter(waits, benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_ImportHostsLockHeld)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

}  // namespace
