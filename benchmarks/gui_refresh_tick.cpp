// The main window's 2-second refresh tick with 1,000 and with 100,000 hosts: idle (nothing
// changed since the last tick, the table shown), and during a pass in which 1 % or 10 % of the
// hosts changed since the last tick (alternately marked as being checked and given a result),
// with the table or the tiles shown. Figures are the GUI thread's CPU time of the tick and of the
// events it leaves (the repaint of the visible rows; with many hosts changed, the taking of their
// copy, which the tick has made on a thread of its own), and the host copies the tick made.
// Each tick finds the window holding every earlier change, as a tick two seconds after the last
// one does.
// For scale, a full copy of the host list (what every tick made three times before).
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "Core.HostManager.h"
#include "Core.Settings.h"
#include "Core.Storage.h"
#include "Corvane.X509.Chain.h"
#include "GUI.Main.h"
#include "GUI.Resources.h"
#include "GuiBenchHosts.h"
#include "Quillon.SvgSetup.h"

namespace {

void EnsureApp()
{
  static bool done = false;
  if (done)
    return;
  done = true;
  static const std::filesystem::path home =
      std::filesystem::temp_directory_path() / ("wardlight-bench-tick-" + std::to_string(getpid()));
  guibench::UseProgramHome(home);
}

// The stored hosts grow to `count`; the benchmarks run from the smaller list to the larger.
void EnsureHosts(int count)
{
  guibench::StoreHostsUpTo(count, [](int i) {
    char name[64];
    std::snprintf(name, sizeof name, "host-%06d.example.net", i);
    return THostManager::TNewHost{name, 443, i % 3 == 0 ? "Service " + std::to_string(i) : ""};
  });
}

struct TWindow {
  int Hosts = 0;
  std::unique_ptr<TfmMain> Form;
  std::vector<int32_t> Ids;
  size_t Next = 0;  // where the next round of changes starts
  bool Mark = true;  // the next round marks hosts as being checked; else it gives them results
  std::vector<TCheckTarget> Marked;  // the hosts the last round marked, in the pass it began
};

TWindow window;  // closed before the application ends

// Whether the window holds every change the host manager has made.
bool UpToDate(const TfmMain& form)
{
  uint64_t changeCount = 0, listChangedAt = 0;
  HostManager().GetChangeCounts(changeCount, listChangedAt);
  return form.HostsVersion() == changeCount;
}

// Lets the events come until the window holds every change, blocked in between, so the wait
// costs the GUI thread nothing: a tick that finds many hosts changed has their copy made on a
// thread of its own, which hands it back through the message loop. False after 30 seconds.
bool AwaitUpToDate(const TfmMain& form)
{
  if (UpToDate(form))
    return true;
  QElapsedTimer waited;
  waited.start();
  QTimer look;  // a look now and then, should no event come
  look.start(20);
  while (!UpToDate(form)) {
    if (waited.elapsed() > 30000)
      return false;
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
  }
  return true;
}

// A tick, unmeasured, when the window does not hold every change, and the wait for it to take
// them.
void CatchUp(benchmark::State& state, TfmMain& form)
{
  if (UpToDate(form))
    return;
  form.tmRefreshTimer();
  if (!AwaitUpToDate(form))
    state.SkipWithError("the window did not take the hosts' changes within 30 seconds");
  guibench::Settle();
}

// The window over `hosts` hosts, shown, its worker stopped so only the benchmark changes hosts,
// and holding every change: the pass its worker began before it was stopped marked every host,
// and the copy of them, made on a thread of its own, would otherwise still be under way during
// the ticks measured.
TWindow& Window(benchmark::State& state, int hosts)
{
  if (window.Hosts == hosts) {
    CatchUp(state, *window.Form);
    return window;
  }
  EnsureApp();
  window.Form.reset();
  EnsureHosts(hosts);
  TCheckWorkerOptions options;
  options.LoadAnchors = [] { return std::make_unique<TCorvaneX509TrustAnchors>(); };
  options.Probe = [](TCertChecker&, TCertCheckResult& result, const std::string&, int32_t, int32_t) {
    result.Status = TCertStatus::csUnreachable;
  };
  window.Form = std::make_unique<TfmMain>(options);
  window.Form->tmRefresh->stop();
  HostManager().StopWorker();
  HostManager().EndPass();
  guibench::ShowPage(*window.Form);
  guibench::Settle();
  window.Form->tmRefreshTimer();
  guibench::Settle();
  CatchUp(state, *window.Form);
  window.Hosts = hosts;
  window.Ids.clear();
  for (const THostSnapshot& s : HostManager().GetSnapshots())
    window.Ids.push_back(s.ID);
  return window;
}

// One tick and the events it leaves behind, on the GUI thread's clock; until the window holds
// the changes.
double TickMs(benchmark::State& state, TWindow& w)
{
  bool upToDate = true;
  const double ms = guibench::ThreadMsOf([&] {
    w.Form->tmRefreshTimer();
    QCoreApplication::processEvents();
    upToDate = AwaitUpToDate(*w.Form);
  });
  if (!upToDate)
    state.SkipWithError("the window did not take the hosts' changes within 30 seconds");
  return ms;
}

void BM_IdleTick(benchmark::State& state)
{
  TWindow& w = Window(state, int(state.range(0)));
  double ms = 0;
  int64_t rounds = 0;
  const uint64_t copies = HostManager().CopiesMade();
  for (auto _ : state) {
    ms += TickMs(state, w);
    ++rounds;
  }
  state.counters["gui_ms"] = ms / double(rounds);
  state.counters["copies"] = double(HostManager().CopiesMade() - copies) / double(rounds);
}

// range(1) is the share of hosts changed per tick, in per cent; range(2) the page shown (0 the
// table, 1 the tiles).
void BM_PassTick(benchmark::State& state)
{
  TWindow& w = Window(state, int(state.range(0)));
  w.Form->SetView(int(state.range(2)));
  guibench::Settle();
  const size_t changed = w.Ids.size() * size_t(state.range(1)) / 100;
  w.Mark = true;  // the pass the last run left was ended
  double ms = 0;
  int64_t rounds = 0;
  uint64_t copies = 0;
  std::vector<int32_t> round;
  for (auto _ : state) {
    state.PauseTiming();
    round.clear();
    for (size_t i = 0; i < changed; ++i)
      round.push_back(w.Ids[(w.Next + i) % w.Ids.size()]);
    if (w.Mark) {
      w.Marked = HostManager().BeginPass(&round);
    } else {
      for (TCheckTarget& target : w.Marked)
        if (HostManager().BeginProbe(target) == TProbeTurn::ptProbe)
          HostManager().ApplyFailure(target, "handshake failed");
      w.Next = (w.Next + changed) % w.Ids.size();
    }
    w.Mark = !w.Mark;
    const uint64_t before = HostManager().CopiesMade();
    state.ResumeTiming();
    ms += TickMs(state, w);
    ++rounds;
    copies += HostManager().CopiesMade() - before;
  }
  HostManager().EndPass();
  w.Form->SetView(0);
  guibench::Settle();
  state.counters["gui_ms"] = ms / double(rounds);
  state.counters["copies"] = double(copies) / double(rounds);
}

// One full copy of the host list, under the host manager's lock.
void BM_FullCopy(benchmark::State& state)
{
  Window(state, int(state.range(0)));
  double ms = 0;
  int64_t rounds = 0;
  for (auto _ : state) {
    ms += guibench::ThreadMsOf([] { benchmark::DoNotOptimize(HostManager().GetSnapshots()); });
    ++rounds;
  }
  state.counters["gui_ms"] = ms / double(rounds);
}
// The host list only grows, so every benchmark of the smaller list runs first.
BENCHMARK(BM_IdleTick)->Arg(1000)->Iterations(50)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PassTick)
    ->Args({1000, 1, 0})
    ->Args({1000, 10, 0})
    ->Args({1000, 1, 1})
    ->Args({1000, 10, 1})
    ->Iterations(20)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FullCopy)->Arg(1000)->Iterations(20)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_IdleTick)->Arg(100000)->Iterations(50)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PassTick)
    ->Args({100000, 1, 0})
    ->Args({100000, 10, 0})
    ->Args({100000, 1, 1})
    ->Args({100000, 10, 1})
    ->Iterations(10)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FullCopy)->Arg(100000)->Iterations(5)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv)
{
  return guibench::RunInApplication(argc, argv, [] { window.Form.reset(); });
}
