// SMIL evaluation cost: SetTime over a document's full 4,096 animations (rotations, colours,
// discrete steps and additive numbers on 1,024 elements), and a timeline's next-change query.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "Quillon.SvgAnimation.h"

namespace {

struct TFixture {
  std::vector<int> Elements = std::vector<int>(1024);
  TQuillonSvgAnimationSet Set;

  TFixture()
  {
    for (int i = 0; i < 4096; ++i) {
      const auto* e = reinterpret_cast<const TDOMElement*>(&Elements[static_cast<size_t>(i % 1024)]);
      TQuillonSvgAnimSource s;
      s.Dur = std::to_string(1 + i % 7) + ".5s";
      s.RepeatCount = "indefinite";
      switch (i % 4) {
      case 0:
        s.Kind = TQuillonSvgAnimKind::sakAnimateTransform;
        s.AttributeName = "transform";
        s.AnimType = "rotate";
        s.From = "0 16 16";
        s.To = "360 16 16";
        break;
      case 1:
        s.AttributeName = "fill";
        s.Values = "red;#00f;rgb(0,128,0);red";
        break;
      case 2:
        s.AttributeName = "visibility";
        s.Values = "visible;hidden";
        break;
      default:
        s.AttributeName = "opacity";
        s.From = "0";
        s.To = "0.5";
        s.Additive = "sum";
        break;
      }
      Set.Add(e, "", s);
    }
    Set.Prepare([](std::string_view text, TQuillonWebColor& c) { return TryParseWebColor(text, c); },
                [](std::string& text, const TDOMElement*, const std::string&) { text = "0.5"; });
  }
};

void BM_SetTime4096Animations(benchmark::State& state)
{
  TFixture f;
  double t = 0;
  for (auto _ : state) {
    f.Set.SetTime(t);
    t += 0.016;
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * 4096);
}
BENCHMARK(BM_SetTime4096Animations)->Unit(benchmark::kMicrosecond);

void BM_NextChangeTime4096Animations(benchmark::State& state)
{
  TFixture f;
  const auto timeline = f.Set.CreateTimeline();
  double t = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(timeline->NextChangeTime(t));
    t += 0.016;
  }
}
BENCHMARK(BM_NextChangeTime4096Animations)->Unit(benchmark::kMicrosecond);

}  // namespace
