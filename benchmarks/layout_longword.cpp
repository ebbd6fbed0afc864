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
#include "Quillon.Document.h"
#include "TestContainer.h"

namespace {

struct TPlace {
  const char* Name;  // the page's figures are "<Name>.<length>"
  const char* Open;
  const char* Close;
};

// The places of the word, as the Chromium page lists them.
const TPlace Places[] = {
    {"block", "<div style='width:300px;overflow-wrap:anywhere'>", "</div>"},
    {"float", "<div style='float:left;width:300px;overflow-wrap:anywhere'>", "</div>"},
    {"cell", "<table><tr><td style='width:300px;overflow-wrap:anywhere'>", "</td></tr></table>"},
    {"breakword", "<div style='width:300px;overflow-wrap:break-word'>", "</div>"},
    {"field",
     "<table style='width:600px;border-collapse:collapse;font-size:13px;overflow-wrap:anywhere'><tr>"
     "<td style='font-weight:bold;width:120px;white-space:nowrap;padding:3px 8px'>Public key</td>"
     "<td style='padding:3px 8px'>",
     "</td></tr></table>"},
};

// The word of the page: the hexadecimal digits of a key, as a certificate field shows them.
std::string Word(int length)
{
  static const char digits[] = "0123456789ABCDEF";
  std::string w;
  w.reserve(static_cast<size_t>(length));
  for (int i = 0; i < length; ++i)
    w += digits[(i * 7 + i / 16) % 16];
  return w;
}

void BM_LongWord(benchmark::State& state)
{
  layoutbench::Setup();
  const TPlace& place = Places[state.range(0)];
  const int length = static_cast<int>(state.range(1));
  const std::string html =
      std::string("<!DOCTYPE html><html><body style='margin:8px'>") + place.Open + Word(length) + place.Close + "</body></html>";
  wltest::TestContainer container;
  for (auto _ : state) {
    auto doc = TQuillonDocument::CreateFromString(html, &container, "", "");
    benchmark::DoNotOptimize(doc->Render(800));
  }
  state.SetLabel(std::string(place.Name) + " " + std::to_string(length));
  state.counters["chromium_ms"] =
      layoutbench::ChromiumFigure("longwordbench/page.json", std::string(place.Name) + "." + std::to_string(length));
}

void LongWordArgs(benchmark::internal::Benchmark* b)
{
  for (int place = 0; place < 4; ++place)
    for (int length : {2000, 16000, 125000})
      b->Args({place, length});
  b->Args({4, 4096});
}

}  // namespace

BENCHMARK(BM_LongWord)->Apply(LongWordArgs)->Unit(benchmark::kMillisecond);
