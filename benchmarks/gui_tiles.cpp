// The tiles view with 10,000 hosts on a 1280 × 800 page: the first fill (tiles created, laid out
// and the visible page painted), a refresh with 10,000 unchanged snapshots (rebind, layout and
// repaint of the visible page), and a repaint of the visible page alone.
// Figures are the GUI thread's CPU time.
#include <QApplication>
#include <QCoreApplication>
#include <QEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QWidget>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "Base.DateUtils.h"
#include "Common.Types.h"
#include "Core.Host.h"
#include "GUI.TilesView.h"
#include "Quillon.SvgSetup.h"

namespace {

constexpr int Hosts = 10000;

std::vector<THostSnapshot> MakeSnapshots()
{
  const TCertStatus statuses[5] = {TCertStatus::csOK, TCertStatus::csOK, TCertStatus::csExpiring,
                                   TCertStatus::csExpired, TCertStatus::csUnreachable};
  const char grades[5] = {'A', 'B', 'C', 'F', '-'};
  std::vector<THostSnapshot> out;
  out.reserve(Hosts);
  const TDateTime now = NowUTC();
  for (int i = 0; i < Hosts; ++i) {
    THost host;
    host.ID = i + 1;
    char name[64];
    std::snprintf(name, sizeof name, "host-%05d.example.net", i);
    host.Address = name;
    if (i % 3 == 0)
      host.DisplayName = "Service " + std::to_string(i);
    host.SortOrder = i;
    THostSnapshot s(host);
    s.Status = s.LastStatus = statuses[i % 5];
    s.Grade = grades[i % 5];
    if (s.Status != TCertStatus::csUnreachable) {
      s.CertInfo.NotAfter = now + (i % 120) - 5 + 0.5;
      s.CertInfo.NotBefore = s.CertInfo.NotAfter - 90;
    }
    out.push_back(std::move(s));
  }
  return out;
}

// Counts the paint events the tiles receive, to show how many tiles a repaint draws.
class TPaintCounter : public QObject {
public:
  int64_t Tiles = 0;
  QWidget* Panel = nullptr;
  bool eventFilter(QObject* o, QEvent* e) override
  {
    if (e->type() == QEvent::Paint && o->parent() == Panel && o != Panel)
      ++Tiles;
    return false;
  }
};

double ThreadMs()
{
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return double(ts.tv_sec) * 1e3 + double(ts.tv_nsec) / 1e6;
}

struct Page {
  QWidget Widget;
  std::unique_ptr<TTilesViewHelper> Tiles;

  Page()
  {
    Widget.resize(1280, 800);
    Tiles = std::make_unique<TTilesViewHelper>(&Widget, nullptr);
    Widget.show();
    for (int i = 0; i < 5; ++i)
      QCoreApplication::processEvents();
  }
  // Lets the layout run and paints what the scroll box shows.
  void Settle()
  {
    QCoreApplication::processEvents();
    Tiles->ScrollBox()->widget()->repaint();
  }
};

const std::vector<THostSnapshot>& Snapshots()
{
  static const std::vector<THostSnapshot> snapshots = MakeSnapshots();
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

// A new tiles page given 10,000 hosts: tiles made, laid out, the visible page painted.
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
    const double a = ThreadMs();
    page->Tiles->SetSnapshots(std::move(copy));
    page->Settle();
    ms += ThreadMs() - a;
    ++rounds;
    state.PauseTiming();
    page.reset();
    QCoreApplication::processEvents();
    state.ResumeTiming();
  }
  Report(state, ms, rounds);
}
BENCHMARK(BM_FirstFill)->Unit(benchmark::kMillisecond)->Iterations(3);

// A refresh whose 10,000 snapshots equal the shown ones: rebind, layout, repaint of the visible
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
    const double a = ThreadMs();
    p.Tiles->SetSnapshots(std::move(copy));
    p.Settle();
    ms += ThreadMs() - a;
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
  TPaintCounter counter;
  counter.Panel = p.Tiles->ScrollBox()->widget();
  qApp->installEventFilter(&counter);
  double ms = 0;
  int64_t rounds = 0;
  for (auto _ : state) {
    const double a = ThreadMs();
    p.Tiles->ScrollBox()->widget()->repaint();
    ms += ThreadMs() - a;
    ++rounds;
  }
  qApp->removeEventFilter(&counter);
  Report(state, ms, rounds);
  state.counters["tiles_painted"] = double(counter.Tiles) / double(rounds);
}
BENCHMARK(BM_RepaintPage)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv)
{
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
    qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
