// Style and layout of tables, flex and grid containers: a 10,000-row by 5-column table, 2,000
// wrapping flex items and a 100 by 100 grid. Headless Chromium's forced full style recalculation
// and layout of the same pages is recorded in tests/engine/layout/chromium/containersbench/
// (median of five in-page runs) and shown as the counter chromium_ms.
#include <benchmark/benchmark.h>

#include <string>

#include "LayoutBench.h"
#include "Quillon.Document.h"
#include "Quillon.ElementUnits.h"
#include "Quillon.RenderItem.h"

namespace {

// One page to measure, built as `open`, then `item` repeated `count` times, then `close`; `css` is
// handed to the document separately.
struct Page {
  // Also the stem of the recorded Chromium result, so "grid" reads containersbench/grid.json;
  // renaming one means renaming the other.
  const char* name;
  const char* css;
  const char* open;
  const char* item;
  const char* close;
  int count;
};

// Each item is a whole row of five cells, so a count of 10,000 gives 50,000 cells.
const Page Table{"table", "body{margin:8px} table{border-spacing:2px} td{padding:2px} .c{height:8px;width:30px}",
                 "<table>",
                 "<tr><td><div class=c></div></td><td><div class=c></div></td><td><div class=c></div></td>"
                 "<td><div class=c></div></td><td><div class=c></div></td></tr>",
                 "</table>", 10000};
// At 800 pixels the body margins leave 784: eight items take 8 * 90 + 7 * 4 = 748, a ninth would
// not fit, and flex-grow shares out the remaining 36. That makes 250 lines.
const Page Flex{"flex", "body{margin:8px} .f{display:flex;flex-wrap:wrap;gap:4px} .i{width:90px;height:20px;flex-grow:1}",
                "<div class=f>", "<div class=i></div>", "</div>", 2000};
// The 10,000 items fill 100 columns row by row, giving 100 rows; the 99 gaps leave 685 of 784
// pixels, 6.85 a column.
const Page Grid{"grid", "body{margin:8px} .g{display:grid;grid-template-columns:repeat(100,1fr);gap:1px} .g>div{height:5px}",
                "<div class=g>", "<div></div>", "</div>", 10000};

std::string Html(const Page& p)
{
  std::string page = "<!DOCTYPE html><html><body><div id=content>";
  page += p.open;
  for (int i = 0; i < p.count; ++i)
    page += p.item;
  page += p.close;
  page += "</div></body></html>";
  return page;
}

// The document is built once before the loop, so parsing stays out of the timing.
void Run(benchmark::State& state, const Page& p, bool restyle)
{
  layoutbench::Setup();
  auto doc = TQuillonDocument::CreateFromString(Html(p), nullptr, "", p.css);
  for (auto _ : state) {
    if (restyle)
      doc->Restyle();
    else
      doc->InvalidateLayout();
    benchmark::DoNotOptimize(doc->Render(800));
  }
  // The Chromium figure covers style and layout together, so only the restyling runs show it.
  if (restyle)
    state.counters["chromium_ms"] = layoutbench::ChromiumMedianMs("containersbench/" + std::string(p.name) + ".json");
  state.counters["height"] = doc->GetContentHeight();
}

void BM_LayoutTable(benchmark::State& state) { Run(state, Table, false); }
void BM_StyleAndLayoutTable(benchmark::State& state) { Run(state, Table, true); }
void BM_LayoutFlex(benchmark::State& state) { Run(state, Flex, false); }
void BM_StyleAndLayoutFlex(benchmark::State& state) { Run(state, Flex, true); }
void BM_LayoutGrid(benchmark::State& state) { Run(state, Grid, false); }
void BM_StyleAndLayoutGrid(benchmark::State& state) { Run(state, Grid, true); }
BENCHMARK(BM_LayoutTable)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StyleAndLayoutTable)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LayoutFlex)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StyleAndLayoutFlex)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LayoutGrid)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StyleAndLayoutGrid)->Unit(benchmark::kMillisecond);

}  // namespace
