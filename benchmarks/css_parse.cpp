// Tokenizing and parsing a style sheet of about 1 MB.
#include <benchmark/benchmark.h>

#include <string>

#include "CssBenchSheet.h"
#include "Quillon.CssParser.h"

namespace {

void BM_TokenizeAndParse(benchmark::State& state)
{
  cssbench::TokenizeAndParse(state);
}
BENCHMARK(BM_TokenizeAndParse)->Unit(benchmark::kMillisecond);

}  // namespace
