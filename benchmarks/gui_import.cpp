// Importing a host list of 100,000 lines on the GUI thread: every line parsed and checked, looked
// up among the hosts known so far, stored in one transaction and queued for a check. Once into
// an empty database, and once more as a second import of the same file, where every line is a
// duplicate and only the parsing and the lookups remain.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "CoreBenchDatabase.h"
#include "GUI.Main.h"

namespace {

constexpr int kLines = 100000;

// A spreadsheet export as users bring them: a header, then host, port and name; every fifth
// line a URL, every seventh an empty port cell.
std::vector<std::string> Lines()
{
  std::vector<std::string> lines{"Host,Port,Name"};
  lines.reserve(kLines + 1);
  for (int i = 0; i < kLines; ++i) {
    const std::string host = "host-" + std::to_string(i) + ".example.net";
    if (i % 5 == 0)
      lines.push_back("https://" + host + ":8443/status");
    else if (i % 7 == 0)
      lines.push_back(host + ",,Service " + std::to_string(i));
    else
      lines.push_back(host + "," + std::to_string(443 + i % 3) + ",Service " + std::to_string(i));
  }
  return lines;
}

void BM_ImportIntoEmptyList(benchmark::State& state)
{
  const std::vector<std::string> lines = Lines();
  size_t added = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto bench = std::make_unique<corebench::TBenchDatabase>("import");
    state.ResumeTiming();
    added = ImportHostLines(*bench->manager, *bench->db, lines).size();
    state.PauseTiming();
    bench.reset();
    state.ResumeTiming();
  }
  if (added != kLines)
    state.SkipWithError("not every line was imported");
  state.counters["lines"] = kLines;
}
BENCHMARK(BM_ImportIntoEmptyList)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

void BM_ImportTheSameFileAgain(benchmark::State& state)
{
  const std::vector<std::string> lines = Lines();
  corebench::TBenchDatabase bench("import");
  ImportHostLines(*bench.manager, *bench.db, lines);
  size_t added = 0;
  for (auto _ : state)
    added += ImportHostLines(*bench.manager, *bench.db, lines).size();
  if (added != 0)
    state.SkipWithError("a duplicate was imported");
  state.counters["lines"] = kLines;
}
BENCHMARK(BM_ImportTheSameFileAgain)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

}  // namespace
