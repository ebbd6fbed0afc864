// Reading SVG text: the XML reader over a generated 1 MB picture, path data alone, and a DOCTYPE
// with 50,000 entity declarations over a 1 MiB body.
#include <benchmark/benchmark.h>

#include <string>

#include "Quillon.SimpleXml.h"
#include "Quillon.SvgRenderer.h"

namespace {

// Relative path commands, nested groups, classes and a style sheet, about `bytes` long.
std::string GeneratedSvg(size_t bytes)
{
  std::string s = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                  "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 1000 1000\">\n"
                  "<style>.a{fill:#c33;stroke:#333;stroke-width:0.5}.b{fill:none;stroke:#06c}</style>\n";
  int i = 0;
  // The size is tested only before a group is added, so the text overshoots `bytes` by up to one
  // group and the closing tag; the benchmarks report text.size(), not the size asked for.
  while (s.size() < bytes) {
    s += "<g class=\"layer\" transform=\"translate(" + std::to_string(i % 97) + "," + std::to_string(i % 89) + ")\">";
    for (int k = 0; k < 4; ++k) {
      // Paths 0 and 2 of a group take class b (stroked only), 1 and 3 class a (filled and
      // stroked). The coordinates depend on i alone, so the four paths of a group are equal.
      s += "<path class=\"" + std::string(k % 2 ? "a" : "b") + "\" d=\"m" + std::to_string(i % 500) +
           " 10.5 l 12.25 -3.5 c 4.5 2 6 8.25 10 10 s 3 -4.5 7.75 -2 q 5 5 10 0 t 10 0 a 5 5 0 0 1 10 10 h -20 v -5 z\"/>";
    }
    s += "<circle cx=\"" + std::to_string(i % 1000) + "\" cy=\"50%\" r=\"3.5\"/></g>\n";
    ++i;
  }
  return s + "</svg>\n";
}

// Overrides nothing, so loading and path building run with the base class's own behaviour and no
// canvas is handed in.
class TNullRenderer : public TQuillonSvgRendererBase {};

std::string GeneratedPathData(size_t bytes)
{
  std::string s = "M 0 0";
  int i = 0;
  while (s.size() < bytes) {
    // Everything after the opening M is relative, so the subpaths drift instead of overlapping:
    // the first round ends at (40.5, 10.5).
    s += " l 12.25 -3.5 c 4.5 2 6 8.25 10 10 s 3 -4.5 7.75 -2 q 5 5 10 0 t 10 0 a 5 5 0 0 1 10 10 h -20 v -5 m " +
         std::to_string(i % 100) + ".5 1";
    ++i;
  }
  return s;
}

void BM_ReadXml1MB(benchmark::State& state)
{
  const std::string text = GeneratedSvg(1 << 20);
  for (auto _ : state) {
    // The parser takes the text by move, so every iteration needs its own copy; making it is part
    // of the measured time.
    std::string copy = text;
    ExpandAndRemoveDoctype(copy);
    auto doc = ParseXmlDocument(std::move(copy));
    benchmark::DoNotOptimize(doc.get());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_ReadXml1MB)->Unit(benchmark::kMillisecond);

// The whole load: reader, document index with the style sheet, root state.
void BM_LoadFromString1MB(benchmark::State& state)
{
  const std::string text = GeneratedSvg(1 << 20);
  TNullRenderer r;
  for (auto _ : state) {
    float w = 0, h = 0;
    benchmark::DoNotOptimize(r.LoadFromString(text, w, h));
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_LoadFromString1MB)->Unit(benchmark::kMillisecond);

void BM_PathData1MB(benchmark::State& state)
{
  const std::string d = GeneratedPathData(1 << 20);
  TNullRenderer r;
  for (auto _ : state) {
    const auto commands = TQuillonSvgRendererBase::ParsePathData(d);
    r.BuildPath(commands);
    benchmark::DoNotOptimize(commands.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(d.size()));
}
BENCHMARK(BM_PathData1MB)->Unit(benchmark::kMillisecond);

void BM_Doctype50000Declarations(benchmark::State& state)
{
  std::string text = "<!DOCTYPE svg [";
  for (int i = 0; i < 50000; ++i)
    text += "<!ENTITY n" + std::to_string(i) + " 'v'>";
  text += "]><svg>";
  // The 50,000 declarations take 988,890 bytes, so stopping at 2,048,576 leaves a body slightly
  // over 1 MiB. Each group refers to an early entity in an attribute, to the last one declared in
  // text, and to one never declared, so a lookup that walks the declarations in order would show
  // in the figure.
  while (text.size() < (1u << 20) + 1000000)
    text += "<g id='&n7;'>&n49999;&unknown;</g>";
  text += "</svg>";
  for (auto _ : state) {
    std::string copy = text;
    ExpandAndRemoveDoctype(copy);
    auto doc = ParseXmlDocument(std::move(copy));
    benchmark::DoNotOptimize(doc.get());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_Doctype50000Declarations)->Unit(benchmark::kMillisecond);

}  // namespace
