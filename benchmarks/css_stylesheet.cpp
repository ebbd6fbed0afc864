// Parsing and sorting a style sheet of about 1 MB, beside tokenizing and parsing the same text
// into raw rules and declarations; and one rule with a list of a million selectors.
#include <benchmark/benchmark.h>

#include <string>

#include "CssBenchSheet.h"
#include "Quillon.CssParser.h"
#include "Quillon.Stylesheet.h"

namespace {

void BM_TokenizeAndParseReference(benchmark::State& state)
{
  cssbench::TokenizeAndParse(state);
}
BENCHMARK(BM_TokenizeAndParseReference)->Unit(benchmark::kMillisecond);

void BM_StylesheetParseAndSort(benchmark::State& state)
{
  const std::string css = cssbench::MakeStyleSheet(1 << 20);
  for (auto _ : state) {
    TQuillonStylesheet sheet;
    sheet.Parse(css, "", 0, nullptr, true);
    sheet.SortSelectors();
    benchmark::DoNotOptimize(sheet.Selectors.size());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(css.size()));
}
BENCHMARK(BM_StylesheetParseAndSort)->Unit(benchmark::kMillisecond);

// One rule whose selector list holds 1,000,000 selectors ("a,a,...,a{}", 2 MB): the memory it
// takes is what a run of this case alone shows as its peak resident size.
void BM_StylesheetOneLongSelectorList(benchmark::State& state)
{
  std::string css;
  css.reserve(2000002);
  for (int i = 0; i < 1000000; ++i)
    css += i ? ",a" : "a";
  css += "{}";
  for (auto _ : state) {
    TQuillonStylesheet sheet;
    sheet.Parse(css, "", 0, nullptr, true);
    benchmark::DoNotOptimize(sheet.Selectors.size());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(css.size()));
}
BENCHMARK(BM_StylesheetOneLongSelectorList)->Unit(benchmark::kMillisecond);

}  // namespace
