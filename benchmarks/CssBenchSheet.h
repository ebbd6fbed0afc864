// The style sheet the CSS benchmarks read, and the raw tokenize-and-parse pass they compare with.
#pragma once

#include <benchmark/benchmark.h>

#include <string>

#include "Quillon.CssParser.h"

namespace cssbench {

inline std::string MakeStyleSheet(size_t bytes)
{
  const std::string block =
      "body > .host-row:nth-child(2n+1) td.status, #detail a[href^='https:'] {\n"
      "  color: #1f2933; background: linear-gradient(to right, rgba(255, 255, 255, 0.9) 0%, #e4e7eb 100%);\n"
      "  margin: 0 auto 12px; padding: calc(1em + 2px) 4px; font: 500 13px/1.4 'Segoe UI', sans-serif !important;\n"
      "}\n"
      "@media (prefers-color-scheme: dark) and (min-width: 640px) { .tile { border: 1px solid #52606d; } }\n"
      "/* status colours */ .expired { color: red } .valid::after { content: \"\\2713\"; }\n";
  std::string css;
  while (css.size() < bytes)
    css += block;
  return css;
}

// Tokenizes the sheet and parses it into raw rules and declarations, as every later step must.
inline void TokenizeAndParse(benchmark::State& state)
{
  const std::string css = MakeStyleSheet(1 << 20);
  for (auto _ : state) {
    auto tokens = TQuillonCssTokenizer::Tokenize(css);
    auto rules = ParseCssRuleList(*tokens, true);
    for (const auto& rule : rules) {
      if (!rule->Block)
        continue;
      TQuillonCssRawDeclarationList declarations;
      TQuillonCssRawRuleList nested;
      ParseCssDeclarationList(*rule->Block->Children, declarations, nested);
      benchmark::DoNotOptimize(declarations.size());
    }
    benchmark::DoNotOptimize(rules.size());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(css.size()));
}

}  // namespace cssbench
