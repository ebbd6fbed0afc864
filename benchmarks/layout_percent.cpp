// Nestings of column flex items whose first item has a percentage min-height (in a row, alone,
// in a float, with list items), and for comparison max-height and height, 8, 32 and 128 levels
// deep; and N words of 20 letters (2,000 to 32,000) that overflow-wrap:anywhere cuts in a block of
// 50 pixels, all under one parent. Parsing, style and layout of the page, the words measured
// through the tests' fixed-metrics container. Each box is laid out a bounded number of times
// however deep the nesting, and the pieces of the words are put in place in one pass: the figures
// grow fourfold from 8 to 32 levels and from 8,000 to 32,000 words, not sixteenfold. Headless
// Chromium's parsing, style and layout of the same content, timed in its page, is recorded in
// tests/engine/layout/chromium/percentbench/page.json (median of five in-page runs each; the
// kinds' markup is the list in page.html) and shown as the counter chromium_ms.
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

const char* const Page = "percentbench/page.json";

struct TKind {
  std::string Name;  // the page's figures are "<Name>.ms<depth>"
  std::string Open;
  std::string Close;
};

// The kinds, read from the Chromium page's list (lines "name | open | close"), so that both time
// the same markup.
const std::vector<TKind>& Kinds()
{
  static const std::vector<TKind> kinds = [] {
    std::ifstream in(std::string(WARDLIGHT_SOURCE_DIR) + "/tests/engine/layout/chromium/percentbench/page.html");
    std::stringstream text;
    text << in.rdbuf();
    const std::string html = text.str();
    const std::string start = "<script type=\"text/plain\" id=kinds>\n";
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
  }();
  return kinds;
}

void Load(benchmark::State& state, const std::string& html)
{
  wltest::TestContainer container;
  for (auto _ : state) {
    auto doc = TQuillonDocument::CreateFromString(html, &container, "", "body{margin:8px}");
    benchmark::DoNotOptimize(doc->Render(800));
  }
}

void BM_PercentNesting(benchmark::State& state)
{
  layoutbench::Setup();
  const TKind& kind = Kinds()[static_cast<size_t>(state.range(0))];
  const int depth = static_cast<int>(state.range(1));
  std::string html = "<!DOCTYPE html><html><body><div id=content>";
  for (int i = 0; i < depth; ++i)
    html += kind.Open;
  html += "x";
  for (int i = 0; i < depth; ++i)
    html += kind.Close;
  Load(state, html + "</div></body></html>");
  state.SetLabel(kind.Name + " " + std::to_string(depth));
  state.counters["chromium_ms"] = layoutbench::ChromiumFigure(Page, kind.Name + ".ms" + std::to_string(depth));
}

void PercentArgs(benchmark::internal::Benchmark* b)
{
  for (int kind = 0; kind < 6; ++kind)
    for (int depth : {8, 32, 128})
      b->Args({kind, depth});
}

void BM_CutWords(benchmark::State& state)
{
  layoutbench::Setup();
  const int words = static_cast<int>(state.range(0));
  std::string text;
  for (int w = 0; w < words; ++w)
    text += std::string(20, static_cast<char>('a' + w % 26)) + " ";
  Load(state, "<!DOCTYPE html><html><body><div id=content><div style='width:50px;overflow-wrap:anywhere'>" + text +
                  "</div></div></body></html>");
  state.SetLabel(std::to_string(words) + " words");
  state.counters["chromium_ms"] = layoutbench::ChromiumFigure(Page, "words.ms" + std::to_string(words));
}

}  // namespace

BENCHMARK(BM_PercentNesting)->Apply(PercentArgs)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CutWords)->Arg(2000)->Arg(8000)->Arg(32000)->Unit(benchmark::kMillisecond);
