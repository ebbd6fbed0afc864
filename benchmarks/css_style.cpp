// Parsing about 1 MB of declarations into a declaration block, against the raw declaration
// parsing of the same text: tokens and raw declarations alone, without reading any value.
#include <benchmark/benchmark.h>

#include <string>

#include "Quillon.CssParser.h"
#include "Quillon.Style.h"

namespace {

// Declarations of the kinds the default presentation of HTML and typical pages use.
std::string MakeDeclarations(size_t bytes)
{
  const std::string block =
      "display: block; margin-top: 1em; margin-bottom: 1em; margin-left: 40px; vertical-align: middle; "
      "font-size: smaller; display: inline-block; margin-right: auto; font-style: italic; float: right; "
      "cursor: pointer; color: black; white-space: pre; vertical-align: -0.2em; text-transform: none; "
      "text-indent: 0; text-decoration: underline dotted; text-align: center; padding: 4px 14px; "
      "padding-top: 0.35em; margin: 0em; list-style-type: square; line-height: normal; font-weight: bold; "
      "font-size: 1.5em; font-family: monospace; display: table-row; border: 1px solid #52606d; "
      "background: url(a.png) no-repeat, rgba(255, 255, 255, 0.9); font: bold 12px/1.5 Arial, sans-serif; "
      "border-radius: 1px 2px / 3px; flex: 1 0 0; grid-template-columns: repeat(2, 1fr 100px); "
      "width: calc(100% - 20px); height: min(10px, 20px, 5%); align-items: first baseline; "
      "overflow: hidden auto; opacity: 0.5; aspect-ratio: 16 / 9; color: hsl(120, 100%, 50%) !important; "
      "--accent: #369; background-color: var(--accent); margin: 0 auto 12px; "
      "padding: calc(1em + 2px) 4px; list-style: inside url(m.png) decimal; grid-column: 2 / span 3; ";
  std::string text;
  while (text.size() < bytes)
    text += block;
  return text;
}

const std::string& Text()
{
  static const std::string text = MakeDeclarations(1 << 20);
  return text;
}

void BM_StyleParse(benchmark::State& state)
{
  for (auto _ : state) {
    TQuillonStyle style;
    style.Parse(Text(), "base/");
    benchmark::DoNotOptimize(style.DeclarationCount);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(Text().size()));
}
BENCHMARK(BM_StyleParse)->Unit(benchmark::kMillisecond);

// What Parse does before reading values: tokens nested into component values, then raw
// declarations.
void BM_TokensAndRawDeclarations(benchmark::State& state)
{
  for (auto _ : state) {
    auto list = ParseCssTokens(Text(), cpfNest);
    TQuillonCssRawDeclarationList declarations;
    TQuillonCssRawRuleList rules;
    ParseCssDeclarationList(*list, declarations, rules);
    benchmark::DoNotOptimize(declarations.size());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(Text().size()));
}
BENCHMARK(BM_TokensAndRawDeclarations)->Unit(benchmark::kMillisecond);

// The raw declaration parser alone, on text tokenised beforehand.
void BM_RawDeclarationsOnly(benchmark::State& state)
{
  auto list = ParseCssTokens(Text(), cpfNest);
  for (auto _ : state) {
    TQuillonCssRawDeclarationList declarations;
    TQuillonCssRawRuleList rules;
    ParseCssDeclarationList(*list, declarations, rules);
    benchmark::DoNotOptimize(declarations.size());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(Text().size()));
}
BENCHMARK(BM_RawDeclarationsOnly)->Unit(benchmark::kMillisecond);

}  // namespace
