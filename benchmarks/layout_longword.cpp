// A word of 2,000, 16,000 and 125,000 characters that overflow-wrap cuts into lines: under
// anywhere in a block of 300 pixels, in a float and in a table cell of that width, under
// break-word in the block; and a certificate field of 4,096 characters in the detail panel's
// 600-pixel table of fields. Parsing, style and layout of the page, its words measured through
// the tests' fixed-metrics container. Cutting a word costs its length: the figures grow eightfold
// from 2,000 to 16,000 characters, not sixty-fourfold. Headless Chromium's parsing, style and
// layout of the same pages (its own fonts), timed in its page, is recorded in
// tests/engine/layout/chromium/longwordbench/page.json (median of five in-page runs each) and
// shown as the counter chromium_ms.
#include <benchmark/benchmark.h>

#include <string>

#include "LayoutBench.h"
#include "LongWordPages.h"
#include "Quillon.Document.h"
#include "TestContainer.h"

namespace {

void BM_LongWord(benchmark::State& state)
{
  layoutbench::Setup();
  const longwordbench::TPlace& place = longwordbench::Places[state.range(0)];
  const int length = static_cast<int>(state.range(1));
  const std::string html = longwordbench::Page(static_cast<int>(state.range(0)), length);
  wltest::TestContainer container;
  for (auto _ : state) {
    auto doc = TQuillonDocument::CreateFromString(html, &container, "", "");
    benchmark::DoNotOptimize(doc->Render(800));
  }
  state.SetLabel(std::string(place.Name) + " " + std::to_string(length));
  state.counters["chromium_ms"] =
      layoutbench::ChromiumFigure("longwordbench/page.json", std::string(place.Name) + "." + std::to_string(length));
}

}  // namespace

BENCHMARK(BM_LongWord)->Apply(longwordbench::LongWordArgs)->Unit(benchmark::kMillisecond);
