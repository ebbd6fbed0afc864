// SMIL evaluation cost: SetTime over a document's full 4,096 animations (rotations, colours,
// discrete steps and additive numbers on 1,024 elements), and a timeline's next-change query.
// Then whole frames: an animated picture moved to a new time and drawn, against the same picture
// with the animated values written in (the Still benchmarks). Each animated frame lands on the
// same values as its still twin (the times step by whole periods), so the pixels are the same
// and only the animation's cost differs.
#include <benchmark/benchmark.h>

#include <QImage>
#include <QPainter>

#include <string>
#include <vector>

#include "Quillon.Canvas.D2D.h"
#include "Quillon.SvgAnimation.h"
#include "Quillon.SvgRenderer.Canvas.h"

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

// ---- frames ----

// The eight-ray spinner; rotation is the written-in angle of the still twin, or the animation.
std::string Spinner(const std::string& rotation)
{
  std::string svg = "<svg xmlns='http://www.w3.org/2000/svg' width='64' height='64' viewBox='0 0 64 64'><g";
  if (rotation.empty())
    svg += "><animateTransform attributeName='transform' type='rotate' from='0 32 32' to='360 32 32' "
           "dur='1.6s' repeatCount='indefinite'/>";
  else
    svg += " transform='rotate(" + rotation + " 32 32)'>";
  const char* colours[] = {"#c0392b", "#d35400", "#f1c40f", "#27ae60", "#16a085", "#2980b9", "#8e44ad", "#2c3e50"};
  for (int i = 0; i < 8; ++i)
    svg += "<rect x='29' y='3' width='6' height='17' rx='3' fill='" + std::string(colours[i]) +
           "' transform='rotate(" + std::to_string(45 * i) + " 32 32)'/>";
  return svg + "</g></svg>";
}

// 1,024 rectangles with four animations each (a rotation, a colour, a discrete visibility and an
// additive opacity), all with a 1 s period; at 0.25 s past a whole second their values are the
// still twin's: rotate(90), rgb(64,0,191), visible, 0.625.
std::string Grid(bool animated)
{
  std::string svg = "<svg xmlns='http://www.w3.org/2000/svg' width='256' height='256' viewBox='0 0 256 256'>";
  for (int i = 0; i < 1024; ++i) {
    const std::string x = std::to_string(8 * (i % 32) + 1), y = std::to_string(8 * (i / 32) + 1);
    const std::string centre = std::to_string(8 * (i % 32) + 4) + " " + std::to_string(8 * (i / 32) + 4);
    if (!animated) {
      svg += "<rect x='" + x + "' y='" + y + "' width='6' height='4' fill='rgb(64,0,191)' opacity='0.625' "
             "transform='rotate(90 " + centre + ")'/>";
      continue;
    }
    svg += "<rect x='" + x + "' y='" + y + "' width='6' height='4' fill='red' opacity='0.5'>"
           "<animateTransform attributeName='transform' type='rotate' from='0 " + centre + "' to='360 " + centre +
           "' dur='1s' repeatCount='indefinite'/>"
           "<animate attributeName='fill' values='red;#00f;rgb(0,128,0);red' dur='1s' repeatCount='indefinite'/>"
           "<animate attributeName='visibility' values='visible;hidden' dur='1s' calcMode='discrete' "
           "keyTimes='0;0.5' repeatCount='indefinite'/>"
           "<animate attributeName='opacity' from='0' to='0.5' dur='1s' additive='sum' repeatCount='indefinite'/>"
           "</rect>";
  }
  return svg + "</svg>";
}

// Draws the picture at size × size once per iteration; an animated one first moves to the next
// time of the sequence first + k × period.
void DrawFrames(benchmark::State& state, const std::string& svg, int size, bool animated, double first,
                double period)
{
  QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
  TQuillonD2DCanvas canvas;
  TQuillonSvgCanvasRenderer renderer(&canvas);
  float w, h;
  if (!renderer.LoadFromString(svg, w, h)) {
    state.SkipWithError("picture did not load");
    return;
  }
  double t = first;
  for (auto _ : state) {
    image.fill(Qt::white);
    if (animated) {
      renderer.SetAnimationTime(t);
      t += period;
    }
    QPainter painter(&image);
    canvas.BeginPaint(&painter);
    renderer.Draw(0, 0, static_cast<float>(size), static_cast<float>(size));
    canvas.EndPaint();
  }
}

void BM_SpinnerFrame(benchmark::State& state)
{
  DrawFrames(state, Spinner(""), static_cast<int>(state.range(0)), true, 0.4, 1.6);
}
BENCHMARK(BM_SpinnerFrame)->Arg(32)->Arg(256)->Unit(benchmark::kMicrosecond);

void BM_SpinnerStill(benchmark::State& state)
{
  DrawFrames(state, Spinner("90"), static_cast<int>(state.range(0)), false, 0, 0);
}
BENCHMARK(BM_SpinnerStill)->Arg(32)->Arg(256)->Unit(benchmark::kMicrosecond);

void BM_Grid4096AnimationsFrame(benchmark::State& state)
{
  DrawFrames(state, Grid(true), 256, true, 0.25, 1.0);
}
BENCHMARK(BM_Grid4096AnimationsFrame)->Unit(benchmark::kMicrosecond);

void BM_Grid4096AnimationsStill(benchmark::State& state)
{
  DrawFrames(state, Grid(false), 256, false, 0, 0);
}
BENCHMARK(BM_Grid4096AnimationsStill)->Unit(benchmark::kMicrosecond);

}  // namespace
