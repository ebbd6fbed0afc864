// Style and layout of a page of 20,000 blocks: rows of a left and a right float beside blocks
// whose margins collapse with their siblings, their parents and empty blocks between them.
// Headless Chromium's forced full style recalculation and layout of the same page is recorded in
// tests/engine/layout/chromium/blocksbench/page.json (median of five in-page runs) and shown
// here as the counter chromium_ms.
#include <benchmark/benchmark.h>

#include <string>

#include "LayoutBench.h"
#include "Quillon.Document.h"
#include "Quillon.ElementUnits.h"
#include "Quillon.RenderItem.h"

namespace {

constexpr const char* BlocksCss = "body{margin:8px} .s{margin:12px 0;padding:0}"
                     ".l{float:left;width:120px;height:30px;margin:0 8px 4px 0}"
                     ".r{float:right;width:25%;height:18px}"
                     ".b{margin:10px 0 20px;height:6px} .e{margin:15px 0} .c{clear:both;margin-top:30px;height:4px}"
                     ".o{overflow:hidden;height:8px} .n{margin-top:25px} .n>div{margin-top:5px;height:3px}";

// Each section holds 10 blocks: two floats, five in-flow blocks (one empty, one with clear) and a
// nested block with two children; 2,000 sections.
std::string BlocksPage()
{
  std::string page = "<!DOCTYPE html><html><body>";
  for (int i = 0; i < 2000; ++i)
    page += "<div class=s><div class=l></div><div class=r></div><div class=b></div><div class=e></div>"
            "<div class=o></div><div class=c></div><div class=n><div></div><div></div></div></div>";
  page += "</body></html>";
  return page;
}

void BM_LayoutBlocks(benchmark::State& state)
{
  layoutbench::Setup();
  auto doc = TQuillonDocument::CreateFromString(BlocksPage(), nullptr, "", BlocksCss);
  for (auto _ : state) {
    doc->InvalidateLayout();
    benchmark::DoNotOptimize(doc->Render(800));
  }
  state.counters["elements"] = static_cast<double>(doc->ElementCount());
  state.counters["height"] = doc->GetContentHeight();
}
BENCHMARK(BM_LayoutBlocks)->Unit(benchmark::kMillisecond);

void BM_StyleAndLayoutBlocks(benchmark::State& state)
{
  layoutbench::Setup();
  auto doc = TQuillonDocument::CreateFromString(BlocksPage(), nullptr, "", BlocksCss);
  for (auto _ : state) {
    doc->Restyle();
    benchmark::DoNotOptimize(doc->Render(800));
  }
  state.counters["chromium_ms"] = layoutbench::ChromiumMedianMs("blocksbench/page.json");
  state.counters["height"] = doc->GetContentHeight();
}
BENCHMARK(BM_StyleAndLayoutBlocks)->Unit(benchmark::kMillisecond);

}  // namespace
