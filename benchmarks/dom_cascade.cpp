// The cascade and computed styles of a page of 5,000 elements with a style sheet of 1,000 rules
// (tests/engine/dom/chromium/stylerecalc/page.html), and the parse of the same page. Headless
// Chromium's forced full style recalculation of that page is recorded beside it (page.json,
// median of five in-page runs) and shown here as the counter chromium_ms, so that both figures
// come out of one run.
#include <benchmark/benchmark.h>

#include <fstream>
#include <sstream>
#include <string>

#include "DomFixture.h"
#include "JsonLite.h"
#include "TestContainer.h"

namespace {

const std::string PageDir = std::string(WARDLIGHT_SOURCE_DIR) + "/tests/engine/dom/chromium/stylerecalc/";

std::string ReadText(const std::string& path)
{
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

const std::string& Page()
{
  static const std::string page = ReadText(PageDir + "page.html");
  return page;
}

double ChromiumMedianMs()
{
  const std::string json = ReadText(PageDir + "page.json");
  if (json.empty())
    return 0;
  return wltest::ParseJson(json)["runs"]["default"]["medianMs"].Number;
}

bool CheckPage(benchmark::State& state)
{
  if (Page().empty()) {
    state.SkipWithError("the page is missing: run tests/engine/dom/chromium/stylerecalc/make-page.py");
    return false;
  }
  state.counters["chromium_ms"] = ChromiumMedianMs();
  return true;
}

void BM_ParseDocument(benchmark::State& state)
{
  if (!CheckPage(state))
    return;
  for (auto _ : state) {
    auto tree = ParseDocument(Page());
    benchmark::DoNotOptimize(tree.get());
  }
}
BENCHMARK(BM_ParseDocument)->Unit(benchmark::kMillisecond);

// Parse tree to elements, as the document's loading makes them.
void BM_BuildElements(benchmark::State& state)
{
  if (!CheckPage(state))
    return;
  for (auto _ : state) {
    TQuillonDocument doc;
    domtest::Build(doc, Page());
    benchmark::DoNotOptimize(doc.RootElement);
  }
}
BENCHMARK(BM_BuildElements)->Unit(benchmark::kMillisecond);

// A freshly built document: master and user sheets, the cascade of the three sheets (the page's
// own sheet parsed from its style element) and the computed style of every element.
void BM_CascadeAndCompute(benchmark::State& state)
{
  if (!CheckPage(state))
    return;
  wltest::TestContainer container;
  size_t elements = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto doc = std::make_unique<TQuillonDocument>();
    doc->Container = &container;
    domtest::Build(*doc, Page());
    elements = doc->ElementCount();
    state.ResumeTiming();
    doc->LoadMasterAndUserSheets({}, {});
    doc->CascadeAndCompute();
    state.PauseTiming();
    doc.reset();
    state.ResumeTiming();
  }
  state.counters["elements"] = static_cast<double>(elements);
}
BENCHMARK(BM_CascadeAndCompute)->Unit(benchmark::kMillisecond);

// A full restyle of a loaded document: what the document does after a media or tree change.
void BM_Restyle(benchmark::State& state)
{
  if (!CheckPage(state))
    return;
  wltest::TestContainer container;
  TQuillonDocument doc;
  doc.Container = &container;
  domtest::Build(doc, Page());
  doc.LoadMasterAndUserSheets({}, {});
  doc.CascadeAndCompute();
  for (auto _ : state)
    doc.Restyle();
}
BENCHMARK(BM_Restyle)->Unit(benchmark::kMillisecond);

// nth-child over a long table: every row's position among its siblings, and nested "of"
// clauses, each of which numbers the siblings by the selector list inside it. The children of a
// parent are numbered once per selector list in a style pass, so both grow linearly.
void BM_NthChildRows(benchmark::State& state)
{
  std::string page = "<!DOCTYPE html><style>tr:nth-child(odd) { color: red } tr:nth-last-child(3n+1) td "
                     "{ color: blue }</style><table>";
  for (int64_t i = 0; i < state.range(0); ++i)
    page += "<tr><td>x</td></tr>";
  page += "</table>";
  wltest::TestContainer container;
  TQuillonDocument doc;
  doc.Container = &container;
  domtest::Build(doc, page);
  doc.LoadMasterAndUserSheets({}, {});
  for (auto _ : state)
    doc.Restyle();
  state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_NthChildRows)->Arg(4000)->Arg(16000)->Unit(benchmark::kMillisecond)->Complexity(benchmark::oN);

void BM_NestedNthOf(benchmark::State& state)
{
  std::string selector = ".a";
  for (int64_t level = 0; level < state.range(0); ++level)
    selector = ":nth-child(odd of " + selector + ")";
  std::string page = "<!DOCTYPE html><style>li" + selector + " { color: red }</style><ul>";
  for (int i = 0; i < 100; ++i)
    page += i % 3 == 0 ? "<li class=a>x</li>" : "<li>x</li>";
  page += "</ul>";
  wltest::TestContainer container;
  TQuillonDocument doc;
  doc.Container = &container;
  domtest::Build(doc, page);
  doc.LoadMasterAndUserSheets({}, {});
  for (auto _ : state)
    doc.Restyle();
}
BENCHMARK(BM_NestedNthOf)->DenseRange(1, 4)->Unit(benchmark::kMillisecond);

}  // namespace
