// The selection as plain text after Select All on a page of about 1 MB of text, and the restyle
// of lists of 1,000 and 10,000 items numbered with counter() in ::before. The page is the one the
// in-page Chromium timing builds (tests/engine/dom/chromium/selection/select-all.html), made by
// the same generator.
#include <benchmark/benchmark.h>

#include <string>

#include "Quillon.Document.h"
#include "Quillon.ElementUnits.h"
#include "TestContainer.h"

namespace {

// 8,500 paragraphs of 20 words, each word "w" followed by a number below 9973 taken from a
// linear congruential sequence; about 1 MB of text.
std::string SelectionPage()
{
  std::string html = "<!DOCTYPE html><html><body>";
  uint32_t seed = 12345;
  for (int p = 0; p < 8500; ++p) {
    html += "<p>";
    for (int w = 0; w < 20; ++w) {
      seed = (seed * 1103515245u + 12345u) & 0x7fffffffu;
      if (w > 0)
        html += ' ';
      html += 'w';
      html += std::to_string(seed % 9973);
    }
    html += "</p>";
  }
  html += "</body></html>";
  return html;
}

std::string CounterPage(int items)
{
  std::string html = "<!DOCTYPE html><style>ol { counter-reset: item } li { display: block; counter-increment: item }"
                     " li::before { content: counter(item) \". \" }</style><ol>";
  for (int i = 0; i < items; ++i)
    html += "<li>item</li>";
  html += "</ol>";
  return html;
}

void BM_SelectAllGetSelectedText(benchmark::State& state)
{
  RegisterElementUnits();
  wltest::TestContainer container;
  auto doc = TQuillonDocument::CreateFromString(SelectionPage(), &container, "", "");
  std::string text;
  for (auto _ : state) {
    doc->SelectAll();
    doc->GetSelectedText(text);
    benchmark::DoNotOptimize(text.data());
  }
  state.counters["bytes"] = static_cast<double>(text.size());
}
BENCHMARK(BM_SelectAllGetSelectedText)->Unit(benchmark::kMillisecond);

void BM_GetSelectedTextOnly(benchmark::State& state)
{
  RegisterElementUnits();
  wltest::TestContainer container;
  auto doc = TQuillonDocument::CreateFromString(SelectionPage(), &container, "", "");
  doc->SelectAll();
  std::string text;
  for (auto _ : state) {
    doc->GetSelectedText(text);
    benchmark::DoNotOptimize(text.data());
  }
  state.counters["bytes"] = static_cast<double>(text.size());
}
BENCHMARK(BM_GetSelectedTextOnly)->Unit(benchmark::kMillisecond);

void BM_CounterListRestyle(benchmark::State& state)
{
  RegisterElementUnits();
  wltest::TestContainer container;
  auto doc = TQuillonDocument::CreateFromString(CounterPage(static_cast<int>(state.range(0))), &container, "", "");
  for (auto _ : state)
    doc->Restyle();
  state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_CounterListRestyle)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->Complexity();

}  // namespace
