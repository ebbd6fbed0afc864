// The pages of layout_longword (a word of 2,000, 16,000 and 125,000 characters that overflow-wrap
// cuts into lines in a block, a float and a table cell of 300 pixels, under break-word, and a
// certificate field of 4,096 characters in a 600-pixel table), loaded into the HTML view core and
// laid out in the system's fonts and painted once, as the program shows them: parsing, style,
// layout and the first paint of the view. Headless
// Chromium's figure for the same page is shown as the counter chromium_ms.
#include "Quillon.HtmlView.Core.h"

#include "Quillon.CanvasHeaders.h"

#include <benchmark/benchmark.h>

#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include <cstdlib>
#include <memory>
#include <string>

#include "LayoutBench.h"
#include "LongWordPages.h"
#include "Quillon.DrawingCanvas.h"

namespace {

void EnsureApp()
{
  static int argc = 1;
  static char name[] = "bench_view_longword";
  static char* argv[] = {name, nullptr};
  if (QGuiApplication::instance() == nullptr) {
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    new QGuiApplication(argc, argv);
  }
}

void BM_LongWordInTheView(benchmark::State& state)
{
  EnsureApp();
  const longwordbench::TPlace& place = longwordbench::Places[state.range(0)];
  const int length = static_cast<int>(state.range(1));
  const std::string html = longwordbench::Page(static_cast<int>(state.range(0)), length);
  std::unique_ptr<TQuillonCanvas> canvas = CreateDefaultCanvas();
  QImage image(800, 600, QImage::Format_ARGB32_Premultiplied);
  float height = 0;
  for (auto _ : state) {
    TQuillonHtmlViewCore core(canvas.get());
    core.OnGetClientWidth = [] { return 800.0f; };
    core.OnGetClientHeight = [] { return 600.0f; };
    core.SetHtml(html, "");
    core.Resize();
    // The view lays the page out when it first paints it.
    QPainter painter(&image);
    canvas->SetViewportSize(800, 600, 1);
    core.Paint(&painter, TQuillonPosition::Create(0, 0, 800, 600));
    height = core.ContentHeight;
  }
  state.SetLabel(std::string(place.Name) + " " + std::to_string(length));
  state.counters["content_height"] = height;
  state.counters["chromium_ms"] =
      layoutbench::ChromiumFigure("longwordbench/page.json", std::string(place.Name) + "." + std::to_string(length));
}

}  // namespace

BENCHMARK(BM_LongWordInTheView)->Apply(longwordbench::LongWordArgs)->Unit(benchmark::kMillisecond);
