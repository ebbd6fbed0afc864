// Tables nested each in the one cell of the one before, 16 deep and 128 deep (the HTML parser's
// 512 open elements hold about 128 table, body, row and cell levels): parsing, style and layout of
// the page, and layout alone. Headless Chromium's parsing, style and layout of the same content,
// timed in its page, is recorded in tests/engine/layout/chromium/nestedbench/ (median of five
// in-page runs) and shown as the counter chromium_ms.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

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

double ChromiumMedianMs(int depth)
{
  std::ifstream in(std::string(WARDLIGHT_SOURCE_DIR) + "/tests/engine/layout/chromium/nestedbench/nested" +
                   std::to_string(depth) + ".json");
  std::stringstream text;
  text << in.rdbuf();
  const std::string json = text.str();
  const size_t at = json.find("\"medianMs\":");
  return at == std::string::npos ? 0 : std::strtod(json.c_str() + at + 11, nullptr);
}

void Setup()
{
  static const bool done = [] {
    RegisterElementUnits();
    RegisterLayoutBoxes();
    return true;
  }();
  (void)done;
}

void BM_LoadNestedTables(benchmark::State& state)
{
  Setup();
  const int depth = static_cast<int>(state.range(0));
  const std::string html = Html(depth);
  float height = 0;
  for (auto _ : state) {
    auto doc = TQuillonDocument::CreateFromString(html, nullptr, "", Css);
    benchmark::DoNotOptimize(doc->Render(800));
    height = doc->GetContentHeight();
  }
  state.counters["chromium_ms"] = ChromiumMedianMs(depth);
  state.counters["height"] = height;
}

void BM_LayoutNestedTables(benchmark::State& state)
{
  Setup();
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
