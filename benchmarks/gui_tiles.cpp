// The tiles view with 100,000 hosts on a 1280 × 800 page: the first fill (the flow laid out and
// the visible page painted), a refresh with 100,000 unchanged snapshots (rebind, layout and
// repaint of the visible page), and a repaint of the visible page alone.
// Figures are the GUI thread's CPU time.
#include <QApplication>
#include <QCoreApplication>
#include <QWidget>

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "Common.Types.h"
#include "Core.Host.h"
#include "GUI.TilesView.h"
#include "GuiBenchHosts.h"
#include "Quillon.SvgSetup.h"

namespace {

constexpr int Hosts = 100000;

struct Page {
  QWidget Widget;
  std::unique_ptr<TTilesViewHelper> Tiles;

  Page()
  {
    Tiles = std::make_unique<TTilesViewHelper>(&Widget, nullptr);
    guibench::ShowPage(Widget);
    guibench::Settle();
  }
  // Lets the layout run and paints what the scroll box shows.
  void Settle()
  {
    QCoreApplication::processEvents();
    Tiles->Panel()->repaint();
  }
};

const std::vector<THostSnapshot>& Snapshots()
{
  static const std::vector<THostSnapshot> snapshots = guibench::MakeSnapshots(Hosts);
  return snapshots;
}

Page& Shared()
{
  static Page* page = [] {
    SetUpSvgEngine();
    auto* p = new Page;
    p->Tiles->SetSnapshots(Snapshots());
    p->Settle();
    return p;
  }();
  return *page;
}

void Report(benchmark::State& state, double ms, int64_t rounds)
{
  state.counters["tiles_ms"] = ms / double(rounds);
}

// A new tiles page given 100,000 hosts: the flow laid out, the visible page painted.
void BM_FirstFill(benchmark::State& state)
{
  Shared();
  double ms = 0;
  int64_t rounds = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto page = std::make_unique<Page>();
    std::vector<THostSnapshot> copy = Snapshots();
    state.ResumeTiming();
    ms += guibench::ThreadMsOf([&] {
      page->Tiles->SetSnapshots(std::move(copy));
      page->Settle();
    });
    ++rounds;
    state.PauseTiming();
    page.reset();
    QCoreApplication::processEvents();
    state.ResumeTiming();
  }
  Report(state, ms, rounds);
}
BENCHMARK(BM_FirstFill)->Unit(benchmark::kMillisecond)->Iterations(3);

// A refresh whose 100,000 snapshots equal the shown ones: rebind, layout, repaint of the visible
// page. The copy is made untimed.
void BM_RefreshUnchanged(benchmark::State& state)
{
  Page& p = Shared();
  double ms = 0;
  int64_t rounds = 0;
  for (auto _ : state) {
    state.PauseTiming();
    std::vector<THostSnapshot> copy = Snapshots();
    state.ResumeTiming();
    ms += guibench::ThreadMsOf([&] {
      p.Tiles->SetSnapshots(std::move(copy));
      p.Settle();
    });
    ++rounds;
  }
  Report(state, ms, rounds);
  state.counters["tiles"] = double(p.Tiles->TileCount());
}
BENCHMARK(BM_RefreshUnchanged)->Unit(benchmark::kMillisecond);

// The visible page painted again with nothing changed.
void BM_RepaintPage(benchmark::State& state)
{
  Page& p = Shared();
  double ms = 0;
  int64_t rounds = 0;
  for (auto _ : state) {
    ms += guibench::ThreadMsOf([&] { p.Tiles->Panel()->repaint(); });
    ++rounds;
  }
  Report(state, ms, rounds);
}
BENCHMARK(BM_RepaintPage)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv)
{
  return guibench::RunInApplication(argc, argv);
}
