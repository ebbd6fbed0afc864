// The text helpers run on every keyword and every piece of document text: decoding, repair,
// case folding, cluster stepping and colour parsing.
#include <benchmark/benchmark.h>

#include <string>

#include "Quillon.FontDescription.h"
#include "Quillon.WebColor.h"

namespace {

// Times five text helpers over fixed input. Three of the loops walk or rewrite the same mixed
// text, built here before timing starts: 200 repeats of a 52-byte phrase with characters of one to
// four bytes and an e followed by a combining accent, 10,400 bytes in all. The keyword and colour
// loops report time alone, without a byte rate.
std::string MixedText()
{
  std::string s;
  for (int i = 0; i < 200; ++i)
    s += "Certificate f\xC3\xBCr example.org \xE2\x80\x94 \xE8\xA8\xBC\xE6\x98\x8E\xE6\x9B\xB8 \xF0\x9F\x94\x92 e\xCC\x81 ";
  return s;
}

void BM_DecodeUtf8Char(benchmark::State& state)
{
  const std::string text = MixedText();
  for (auto _ : state) {
    char32_t sum = 0;
    // The loop has no step of its own: DecodeUtf8Char has to move pos forward, or the loop would
    // not end.
    for (size_t pos = 0; pos < text.size();)
      sum += DecodeUtf8Char(text, pos);
    benchmark::DoNotOptimize(sum);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_DecodeUtf8Char);

void BM_SanitizeUtf8WellFormed(benchmark::State& state)
{
  std::string text = MixedText();
  for (auto _ : state) {
    // The result becomes the next input, so a shortened string would shrink all later iterations
    // and the byte count taken from text.size() at the end.
    text = SanitizeUtf8(std::move(text));
    benchmark::DoNotOptimize(text.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_SanitizeUtf8WellFormed);

void BM_NextGraphemePos(benchmark::State& state)
{
  const std::string text = MixedText();
  for (auto _ : state) {
    size_t clusters = 0;
    for (size_t pos = 0; pos < text.size(); pos = NextGraphemePos(text, pos))
      ++clusters;
    benchmark::DoNotOptimize(clusters);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_NextGraphemePos);

void BM_AsciiLowerCaseKeyword(benchmark::State& state)
{
  std::string keyword = "background-color";
  for (auto _ : state) {
    keyword = AsciiLowerCase(std::move(keyword));
    benchmark::DoNotOptimize(keyword.data());
  }
}
BENCHMARK(BM_AsciiLowerCaseKeyword);

void BM_TryParseWebColor(benchmark::State& state)
{
  const char* inputs[] = {"#1e90ff", "rebeccapurple", " currentColor ", "LightGoldenrodYellow", "#abcd"};
  for (auto _ : state) {
    for (const char* s : inputs) {
      TQuillonWebColor c;
      benchmark::DoNotOptimize(TryParseWebColor(s, c));
    }
  }
}
BENCHMARK(BM_TryParseWebColor);

}  // namespace
