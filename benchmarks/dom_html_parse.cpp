// Parsing an HTML page of about 1 MB, and deeply nested markup at two depths: the time for
// 100,000 nested divs should be about ten times the time for 10,000.
#include <benchmark/benchmark.h>

#include <string>

#include "Quillon.HtmlParser.h"

namespace {

// Appends whole sections of eight rows until the size is reached, so the result exceeds bytes by
// up to one section plus the closing tags, and no markup is cut in half.
std::string MakePage(size_t bytes)
{
  const std::string row =
      "<tr class=\"host-row\"><td><a href=\"https://example.org/hosts?id=42&amp;tab=chain\">example.org</a></td>"
      "<td class=status><b>Valid</b> &mdash; expires in 87&nbsp;days</td><td><span title='SHA-256'>A</span></td>"
      "<td><!-- grade -->TLS&nbsp;1.3 &lt;AES_256_GCM&gt;</td></tr>\n";
  // The p and li elements have no end tags, and the rows sit directly in the table, so the parser
  // has to imply the missing tags.
  const std::string section =
      "<h2>Chain</h2>\n<p>Issued by <i>Example CA</i> &rarr; <i>Example Root</i><br><img src=\"data:,\" alt=\"\">\n"
      "<ul><li>Subject: CN=example.org<li>Serial: 04:3f:a2<li>Valid until 2027-03-01</ul>\n<table>";
  std::string html = "<!DOCTYPE html><html><head><title>Hosts</title><style>td{padding:2px}</style></head><body>";
  while (html.size() < bytes) {
    html += section;
    for (int i = 0; i < 8; ++i)
      html += row;
    html += "</table>\n";
  }
  html += "</body></html>";
  return html;
}

void BM_ParsePage(benchmark::State& state)
{
  const std::string html = MakePage(1 << 20);
  for (auto _ : state) {
    auto doc = ParseDocument(html);
    benchmark::DoNotOptimize(doc.get());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(html.size()));
}
BENCHMARK(BM_ParsePage)->Unit(benchmark::kMillisecond);

void BM_TokenizePage(benchmark::State& state)
{
  const std::string html = MakePage(1 << 20);
  for (auto _ : state) {
    TQuillonTokenizer tokenizer(html);
    TQuillonToken token;
    size_t count = 0;
    // The end of input arrives as a token of its own, so the body runs at least once and count
    // includes that token.
    do {
      tokenizer.NextToken(token);
      ++count;
    } while (token.Kind != TQuillonTokenKind::tkEof);
    benchmark::DoNotOptimize(count);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(html.size()));
}
BENCHMARK(BM_TokenizePage)->Unit(benchmark::kMillisecond);

// A depth of n gives 11n + 1 bytes of markup, 110,001 for 10,000 divs, so text and nesting grow
// together and a linear fit means a constant cost per level.
void BM_NestedDivs(benchmark::State& state)
{
  std::string html;
  for (int64_t i = 0; i < state.range(0); ++i)
    html += "<div>";
  html += "x";
  for (int64_t i = 0; i < state.range(0); ++i)
    html += "</div>";
  for (auto _ : state) {
    // The result is released at the end of each iteration, so the time includes taking down the
    // nested tree.
    auto doc = ParseDocument(html);
    benchmark::DoNotOptimize(doc.get());
  }
  state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_NestedDivs)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->Complexity(benchmark::oN);

}  // namespace
