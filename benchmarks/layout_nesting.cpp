// Every kind of nesting that lays a box's content out more than once, 8, 32 and 128 levels deep,
// and a page of host cards in ordinary nested flex: parsing, style and layout of the page; and the
// kinds of nesting that hit testing once searched again at every level (positioned boxes in floats
// and in inline-blocks), hit-tested at every point of a 20-pixel grid over the 800 x 600 view.
// Headless Chromium's parsing, style and layout of the same content, timed in its page, is
// recorded in tests/engine/layout/chromium/nestingbench/ (median of five in-page runs per depth;
// the kinds' markup is the list in nesting.html) and shown as the counter chromium_ms. The HTML
// parser keeps at most 512 open elements, in Chromium as here, so the deepest levels of the kinds
// with several elements a level lie side by side instead.
//
// These pages load without a host container, so their words measure nothing; the figures named
// "MeasuredText" load the same pages through the tests' fixed-metrics container (Chromium measures
// its real fonts), and a nearly empty page shows what any new document costs, whatever its depth.
// The hit tests' chromium_ms is the page's time for elementFromPoint over the same grid.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "LayoutBench.h"
#include "Quillon.Document.h"
#include "TestContainer.h"

namespace {

const char* const Css = "body{margin:8px}";

struct TKind {
  std::string Name;  // the page's figures are "<Name>.ms<depth>"
  std::string Open;
  std::string Close;
};

const char* const NestingPage = "nestingbench/nesting.json";

// The kinds of nesting, read from one of the Chromium page's own lists (lines "name | open | close"
// in its <script type="text/plain" id=...>: "kinds" to load, "hitkinds" to hit-test), so that both
// time the same markup.
std::vector<TKind> ReadKinds(const std::string& id)
{
  std::ifstream in(std::string(WARDLIGHT_SOURCE_DIR) + "/tests/engine/layout/chromium/nestingbench/nesting.html");
  std::stringstream text;
  text << in.rdbuf();
  const std::string html = text.str();
  const std::string start = "<script type=\"text/plain\" id=" + id + ">\n";
  const size_t from = html.find(start);
  const size_t to = from == std::string::npos ? from : html.find("</script>", from);
  std::vector<TKind> list;
  std::istringstream lines(to == std::string::npos ? std::string() : html.substr(from + start.size(), to - from - start.size()));
  for (std::string line; std::getline(lines, line);) {
    const size_t a = line.find(" | ");
    const size_t b = a == std::string::npos ? a : line.find(" | ", a + 3);
    if (b != std::string::npos)
      list.push_back({line.substr(0, a), line.substr(a + 3, b - a - 3), line.substr(b + 3)});
  }
  if (list.empty())
    std::abort();  // the page moved or its list changed shape
  return list;
}

const std::vector<TKind>& Kinds()
{
  static const std::vector<TKind> kinds = ReadKinds("kinds");
  return kinds;
}

const std::vector<TKind>& HitKinds()
{
  static const std::vector<TKind> kinds = ReadKinds("hitkinds");
  return kinds;
}

std::string Nested(const TKind& kind, int depth)
{
  std::string page = "<!DOCTYPE html><html><body><div id=content>";
  for (int i = 0; i < depth; ++i)
    page += kind.Open;
  page += "x";
  for (int i = 0; i < depth; ++i)
    page += kind.Close;
  page += "</div></body></html>";
  return page;
}

// Loads the page (parsing, style, layout at 800 px) as a whole new document on every iteration.
void LoadPage(benchmark::State& state, const std::string& html, const char* css, TQuillonContainer* container)
{
  float height = 0;
  for (auto _ : state) {
    auto doc = TQuillonDocument::CreateFromString(html, container, "", css);
    benchmark::DoNotOptimize(doc->Render(800));
    height = doc->GetContentHeight();
  }
  state.counters["height"] = height;
}

void LoadNesting(benchmark::State& state, TQuillonContainer* container)
{
  layoutbench::Setup();
  const TKind& kind = Kinds()[state.range(0)];
  const int depth = static_cast<int>(state.range(1));
  LoadPage(state, Nested(kind, depth), Css, container);
  state.SetLabel(kind.Name);
  state.counters["chromium_ms"] = layoutbench::ChromiumFigure(NestingPage, kind.Name + ".ms" + std::to_string(depth));
}

void BM_LoadNesting(benchmark::State& state) { LoadNesting(state, nullptr); }

void BM_LoadNestingMeasuredText(benchmark::State& state)
{
  wltest::TestContainer container;
  LoadNesting(state, &container);
}

const char* const CardCss =
    "body{margin:0;font:13px sans-serif}"
    ".shell{display:flex;flex-direction:column;min-height:600px}"
    ".top{display:flex;justify-content:space-between;align-items:center;padding:8px 12px;border-bottom:1px solid #ccc}"
    ".brand{display:flex;gap:8px;align-items:center}"
    ".tools{display:flex;gap:4px}"
    ".main{display:flex;flex:1}"
    ".nav{display:flex;flex-direction:column;width:160px;padding:8px;gap:4px}"
    ".cards{display:flex;flex-wrap:wrap;gap:12px;flex:1;padding:12px;align-content:flex-start}"
    ".card{display:flex;flex-direction:column;flex:1 1 260px;border:1px solid #bbb;border-radius:6px;padding:8px;gap:6px}"
    ".head{display:flex;justify-content:space-between;align-items:center;gap:8px}"
    ".title{display:flex;flex-direction:column;min-width:0}"
    ".line{display:flex;align-items:center;gap:6px}"
    ".badge{display:inline-flex;align-items:center;padding:1px 6px;border-radius:8px;background:#2a2;color:#fff}"
    ".actions{display:flex;gap:4px}"
    ".facts{display:flex;gap:8px}"
    ".fact{display:flex;flex-direction:column;flex:1}";

// The same markup as the page's own.
std::string Cards()
{
  std::string page = "<!DOCTYPE html><html><body><div id=content><div class=shell><div class=top><div class=brand>"
                     "<span>Wardlight</span><span>Hosts</span></div><div class=tools><span>Add</span>"
                     "<span>Check all</span></div></div><div class=main><div class=nav><span>All hosts</span>"
                     "<span>Expiring</span><span>Failing</span></div><div class=cards>";
  for (int i = 1; i <= 8; ++i) {
    const std::string n = std::to_string(i);
    page += "<div class=card><div class=head><div class=title><div class=line><span>host-" + n +
            ".example.com</span><span class=badge>OK</span></div><span>443 \xC2\xB7 TLS 1.3</span></div>"
            "<div class=actions><span>Check</span><span>Edit</span></div></div><div class=facts>"
            "<div class=fact><span>Expires</span><span>2027-03-0" +
            n + "</span></div><div class=fact><span>Issuer</span><span>Example CA " + n +
            "</span></div></div></div>";
  }
  page += "</div></div></div></div></body></html>";
  return page;
}

void LoadHostCards(benchmark::State& state, TQuillonContainer* container)
{
  layoutbench::Setup();
  LoadPage(state, Cards(), CardCss, container);
  state.counters["chromium_ms"] = layoutbench::ChromiumFigure("nestingbench/hostcards.json", "ms");
}

void BM_LoadHostCards(benchmark::State& state) { LoadHostCards(state, nullptr); }

void BM_LoadHostCardsMeasuredText(benchmark::State& state)
{
  wltest::TestContainer container;
  LoadHostCards(state, &container);
}

// The page is loaded and laid out once; each iteration hit-tests the 1,200 points of the grid.
void BM_HitTestNesting(benchmark::State& state)
{
  layoutbench::Setup();
  const TKind& kind = HitKinds()[state.range(0)];
  const int depth = static_cast<int>(state.range(1));
  auto doc = TQuillonDocument::CreateFromString(Nested(kind, depth), nullptr, "", Css);
  doc->Render(800);
  TQuillonRenderBox* root = doc->GetRootRenderItem();
  for (auto _ : state)
    for (float y = 0; y < 600; y += 20)
      for (float x = 0; x < 800; x += 20)
        benchmark::DoNotOptimize(root->ElementAtPoint(x, y, x, y));
  state.SetLabel(kind.Name);
  state.counters["chromium_ms"] = layoutbench::ChromiumFigure(NestingPage, kind.Name + ".hit" + std::to_string(depth));
}

// No chromium_ms: a page of one letter, to tell the cost of any new document from that of depth.
void BM_LoadNearlyEmptyPage(benchmark::State& state)
{
  layoutbench::Setup();
  LoadPage(state, "<!DOCTYPE html><html><body><div id=content>x</div></body></html>", Css, nullptr);
}

void NestingArgs(benchmark::internal::Benchmark* b)
{
  for (int64_t kind = 0; kind < static_cast<int64_t>(Kinds().size()); ++kind)
    for (int64_t depth : {8, 32, 128})
      b->Args({kind, depth});
}

void HitArgs(benchmark::internal::Benchmark* b)
{
  for (int64_t kind = 0; kind < static_cast<int64_t>(HitKinds().size()); ++kind)
    for (int64_t depth : {8, 32, 128})
      b->Args({kind, depth});
}

BENCHMARK(BM_LoadNesting)->Apply(NestingArgs)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HitTestNesting)->Apply(HitArgs)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadHostCards)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadNestingMeasuredText)->Apply(NestingArgs)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadHostCardsMeasuredText)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadNearlyEmptyPage)->Unit(benchmark::kMillisecond);

}  // namespace
