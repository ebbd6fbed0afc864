// Tables nested each in the one cell of the one before, 16 deep and 128 deep (the HTML parser's
// 512 open elements hold about 128 table, body, row and cell levels): parsing, style and layout of
// the page, and layout alone. Headless Chromium's parsing, style and layout of the same content,
// timed in its page, is recorded in tests/engine/layout/chromium/nestedbench/ (median of five
// in-page runs) and shown as the counter chromium_ms.
#include <benchmark/benchmark.h>

#include <string>

#include "LayoutBench.h"
#include "Quillon.Document.h"
#include "Quillon.ElementUnits.h"
#include "Quillon.RenderItem.h"

namespace {

const char* const Css = "body{margin:8px}";

std::string Html(int depth)
{
  std::string page = "<!DOCTYPE html><html><body><div id=content>";
  for (int i = 0; i < depth; ++i)
    page += "<table><tr><td>";
  page += "x";
  for (int i = 0; i < depth; ++i)
    page += "</td></tr></table>";
  page += "</div></body></html>";
  return page;
}

void BM_LoadNestedTables(benchmark::State& state)
{
  layoutbench::Setup();
  const int depth = static_cast<int>(state.range(0));
  const std::string html = Html(depth);
  float height = 0;
  for (auto _ : state) {
    auto doc = TQuillonDocument::CreateFromString(html, nullptr, "", Css);
    benchmark::DoNotOptimize(doc->Render(800));
    height = doc->GetContentHeight();
  }
  state.counters["chromium_ms"] = layoutbench::ChromiumMedianMs("nestedbench/nested" + std::to_string(depth) + ".json");
  state.counters["height"] = height;
}

void BM_LayoutNestedTables(benchmark::State& state)
{
  layoutbench::Setup();
  auto doc = TQuillonDocument::CreateFromString(Html(static_cast<int>(state.range(0))), nullptr, "", Css);
  for (auto _ : state) {
    doc->InvalidateLayout();
    benchmark::DoNotOptimize(doc->Render(800));
  }
  state.counters["height"] = doc->GetContentHeight();
}

BENCHMARK(BM_LoadNestedTables)->Arg(16)->Arg(128)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LayoutNestedTables)->Arg(16)->Arg(128)->Unit(benchmark::kMillisecond);

}  // namespace
