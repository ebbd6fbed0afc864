// The two imports from real files, as the File menu runs them: a host list of 200,000 lines read
// from disk, parsed and stored; and a configuration of 50,000 hosts with 250,000 history rows
// checked, rebuilt and put in place of the database, its hosts then loaded. Figures in rows per
// second. Both now read and copy on a thread of their own (the host list a line at a time); on
// a busy 8-core machine, before that change and after it, in alternating runs: the host list
// 42k-57k and 48k-58k rows/s, the configuration 210k-245k and 200k-270k rows/s: the same work.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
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

}  // namespace
