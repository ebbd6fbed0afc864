// The tree control with 100,000 rows: building them, changing the density of all of them, one
// validation of the position cache, and finding the last row with and without the cache.
#include <QApplication>
#include <QCoreApplication>
#include <QElapsedTimer>

#include <benchmark/benchmark.h>

#include <chrono>

#include "Branchwork.Core.h"

namespace {

constexpr uint32_t Rows = 100000;

bool WaitForCache(TBaseBrambleTree& t) {
  QElapsedTimer timer;
  timer.start();
  while (!t.InState(TBrambleTreeState::tsUseCache)) {
    if (timer.elapsed() > 60000) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
  }
  return true;
}

void BM_Build100k(benchmark::State& state) {
  for (auto _ : state) {
    TBaseBrambleTree t;
    t.SetRootNodeCount(Rows);
    benchmark::DoNotOptimize(t.RootNode()->TotalHeight);
    state.PauseTiming();
    {
      TBaseBrambleTree dummy;  // keeps the worker alive while the measured tree goes
    }
    state.ResumeTiming();
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * Rows);
}
BENCHMARK(BM_Build100k)->Unit(benchmark::kMillisecond);

void BM_Density100k(benchmark::State& state) {
  TBaseBrambleTree t;
  t.SetRootNodeCount(Rows);
  bool compact = false;
  for (auto _ : state) {
    compact = !compact;
    t.SetDensity(compact ? TBrambleDensity::vdCompact : TBrambleDensity::vdExpanded);
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * Rows);
}
BENCHMARK(BM_Density100k)->Unit(benchmark::kMillisecond);

// One validation run of the cache walk itself, and one through the worker thread.
void BM_Validate100k(benchmark::State& state) {
  TBaseBrambleTree t;
  t.SetRootNodeCount(Rows);
  for (auto _ : state) benchmark::DoNotOptimize(t.DoValidateCache());
  state.SetItemsProcessed(int64_t(state.iterations()) * Rows);
}
BENCHMARK(BM_Validate100k)->Unit(benchmark::kMillisecond);

void BM_ValidateThroughWorker100k(benchmark::State& state) {
  TBaseBrambleTree t;
  t.CreateHandle();
  t.SetRootNodeCount(Rows);
  WaitForCache(t);
  for (auto _ : state) {
    t.InvalidateCache();
    t.ValidateCache();
    if (!WaitForCache(t)) state.SkipWithError("validation did not finish");
  }
}
BENCHMARK(BM_ValidateThroughWorker100k)->Unit(benchmark::kMillisecond);

// A row's lookup by position: through the cache, and by walking from the top, in the same run;
// the counter gives how many times faster the cache is. The argument is the row: the last one,
// and the one farthest from any cached row (the worst case).
void BM_RowLookup(benchmark::State& state) {
  TBaseBrambleTree t;
  t.CreateHandle();
  t.SetRootNodeCount(Rows);
  if (!WaitForCache(t)) {
    state.SkipWithError("validation did not finish");
    return;
  }
  uint32_t row = uint32_t(state.range(0));
  PBrambleNode last = t.RootNode()->FirstChild;
  for (uint32_t i = 0; i < row; ++i) last = last->NextSibling;
  int32_t y = int32_t(row * t.DefaultNodeHeight() + 1);
  double cachedNs = 0, walkedNs = 0;
  int64_t rounds = 0;
  for (auto _ : state) {
    int32_t top = 0;
    auto a = std::chrono::steady_clock::now();
    PBrambleNode viaCache = t.GetNodeAt(0, y, false, top);
    auto b = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(viaCache);
    // The same lookup with the cache out of use.
    t.DoStateChange(0, Bit(TBrambleTreeState::tsUseCache));
    auto c = std::chrono::steady_clock::now();
    PBrambleNode walked = t.GetNodeAt(0, y, false, top);
    auto d = std::chrono::steady_clock::now();
    t.DoStateChange(Bit(TBrambleTreeState::tsUseCache));
    benchmark::DoNotOptimize(walked);
    if (viaCache != last || walked != last) state.SkipWithError("wrong row");
    cachedNs += std::chrono::duration<double, std::nano>(b - a).count();
    walkedNs += std::chrono::duration<double, std::nano>(d - c).count();
    ++rounds;
  }
  state.counters["cached_ns"] = cachedNs / double(rounds);
  state.counters["walked_ns"] = walkedNs / double(rounds);
  state.counters["speedup"] = walkedNs / cachedNs;
}
BENCHMARK(BM_RowLookup)->Arg(Rows - 1)->Arg(Rows - 3000)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
