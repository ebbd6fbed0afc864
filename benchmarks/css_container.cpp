// Cutting text nodes into words and spaces, as a document collects them into its elements.
#include <benchmark/benchmark.h>

#include <string>
#include <utility>
#include <vector>

#include "Quillon.FontDescription.h"
#include "TestContainer.h"

namespace {

std::string MakeLatin(size_t bytes)
{
  const std::string block =
      "The certificate of host example.org expires in twelve days; renew it before the\n"
      "warning turns red.  Issuer\tand chain were checked, grade A, protocols TLS 1.2 and 1.3. ";
  std::string s;
  while (s.size() < bytes)
    s += block;
  return s;
}

std::string MakeCjkHangul(size_t bytes)
{
  const std::string block = "証明書の有効期限は十二日後です。인증서가 곧 만료됩니다 " "\xE1\x84\x80\xE1\x85\xA1\xE1\x86\xA8 "
                            "主機名稱與憑證相符\n";
  std::string s;
  while (s.size() < bytes)
    s += block;
  return s;
}

void RunSplitText(benchmark::State& state, const std::string& text)
{
  wltest::TestContainer container;
  for (auto _ : state) {
    // Both benchmarks collect into a list reserved up front, so that they compare the cutting and
    // not the cost of growing a list of a few hundred thousand tokens.
    std::vector<std::pair<std::string, bool>> tokens;
    tokens.reserve(text.size() / 2);
    container.SplitText(
        text,
        [](const std::string& token, bool isSpace, void* user) {
          static_cast<std::vector<std::pair<std::string, bool>>*>(user)->emplace_back(token, isSpace);
        },
        &tokens);
    benchmark::DoNotOptimize(tokens.size());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}

void BM_SplitTextLatin(benchmark::State& state)
{
  RunSplitText(state, MakeLatin(1 << 20));
}
BENCHMARK(BM_SplitTextLatin)->Unit(benchmark::kMillisecond);

void BM_SplitTextCjkHangul(benchmark::State& state)
{
  RunSplitText(state, MakeCjkHangul(1 << 20));
}
BENCHMARK(BM_SplitTextCjkHangul)->Unit(benchmark::kMillisecond);

// The reference: the same Latin text cut at blanks by the engine's string splitter.
void BM_SplitStringLatin(benchmark::State& state)
{
  const std::string text = MakeLatin(1 << 20);
  for (auto _ : state) {
    std::vector<std::string> list;
    list.reserve(text.size() / 2);
    SplitString(text, list, " \t\n\r\f", "", "");
    benchmark::DoNotOptimize(list.size());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_SplitStringLatin)->Unit(benchmark::kMillisecond);

}  // namespace
