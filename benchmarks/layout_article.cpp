// Style and line layout of a 1 MB article (paragraphs of words with links, emphasis and
// inline-blocks, a float every fifth paragraph) measured through the fixed-metrics test
// container, laid out at 800 pixels and then again at 500. Headless Chromium's forced style
// recalculation and layout of the same article, at 800 and then 500 pixels, is recorded in
// tests/engine/layout/chromium/articlebench/page.json (median of five in-page runs) and shown
// here as the counter chromium_ms.
#include <benchmark/benchmark.h>

#include <string>

#include "LayoutBench.h"
#include "Quillon.Document.h"
#include "Quillon.ElementUnits.h"
#include "Quillon.RenderItem.h"
#include "TestContainer.h"

namespace {

constexpr const char* ArticleCss = "body{margin:8px;font-size:16px} p{margin:0 0 16px} .ib{display:inline-block;"
                                   "width:40px;height:12px} .f{float:left;width:120px;height:60px;margin:0 8px 4px 0}";

// The generator of the Chromium page, word for word.
std::string ArticlePage()
{
  static const char* words[] = {"lorem", "ipsum", "dolor", "sit", "amet", "certificate",
                                "chain", "expires", "host", "tls", "grade", "report"};
  std::string page = "<!DOCTYPE html><html><body>";
  for (int i = 0; i < 1700; ++i) {
    page += "<p>";
    if (i % 5 == 0)
      page += "<span class=f></span>";
    for (int j = 0; j < 80; ++j) {
      const std::string w = words[(i * 7 + j) % 12];
      if (j % 13 == 5)
        page += "<a href='#'>" + w + "</a>";
      else if (j % 17 == 3)
        page += "<em>" + w + "</em>";
      else
        page += w;
      if (j % 29 == 11)
        page += " <span class=ib></span>";
      page += j == 79 ? "." : " ";
    }
    page += "</p>";
  }
  page += "</body></html>";
  return page;
}

void BM_LayoutArticle(benchmark::State& state)
{
  layoutbench::Setup();
  wltest::TestContainer container;
  const std::string page = ArticlePage();
  auto doc = TQuillonDocument::CreateFromString(page, &container, "", ArticleCss);
  for (auto _ : state) {
    doc->InvalidateLayout();
    benchmark::DoNotOptimize(doc->Render(800));
    doc->InvalidateLayout();
    benchmark::DoNotOptimize(doc->Render(500));
  }
  state.counters["bytes"] = static_cast<double>(page.size());
  state.counters["height500"] = doc->GetContentHeight();
}
BENCHMARK(BM_LayoutArticle)->Unit(benchmark::kMillisecond);

void BM_StyleAndLayoutArticle(benchmark::State& state)
{
  layoutbench::Setup();
  wltest::TestContainer container;
  auto doc = TQuillonDocument::CreateFromString(ArticlePage(), &container, "", ArticleCss);
  for (auto _ : state) {
    doc->Restyle();
    benchmark::DoNotOptimize(doc->Render(800));
    doc->InvalidateLayout();
    benchmark::DoNotOptimize(doc->Render(500));
  }
  state.counters["chromium_ms"] = layoutbench::ChromiumMedianMs("articlebench/page.json");
}
BENCHMARK(BM_StyleAndLayoutArticle)->Unit(benchmark::kMillisecond);

}  // namespace
