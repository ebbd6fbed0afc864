// Painting a 1280 × 800 screen of the HTML view: a 10,000-row table and a page like the detail
// panel, once laid out, and again after each wheel notch.
#include "Quillon.HtmlView.Core.h"

#include "Quillon.CanvasHeaders.h"

#include <benchmark/benchmark.h>

#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include <memory>
#include <string>

#include "Quillon.DrawingCanvas.h"

namespace {

// The process gets one application object, made on the first call and left alive until exit. argc
// and argv are static because QGuiApplication keeps referring to them after its constructor
// returns.
void EnsureApp()
{
  static int argc = 1;
  static char name[] = "bench_view_paint";
  static char* argv[] = {name, nullptr};
  if (QGuiApplication::instance() == nullptr) {
    // The platform plugin is chosen while QGuiApplication is constructed, so the variable has to
    // be set before that.
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    new QGuiApplication(argc, argv);
  }
}

std::string TablePage()
{
  std::string html = "<!DOCTYPE html><html><head><style>body{margin:8px;font:13px sans-serif}"
                     "table{border-collapse:collapse;width:100%}td{border:1px solid #ccd;padding:2px 6px}"
                     "tr:nth-child(even){background:#f3f5f9}</style></head><body><table>";
  // The month stays within one digit: row 0 gives 2027-01-15, row 8 gives 2027-09-15 and row 9
  // starts again at 2027-01-15.
  for (int i = 0; i < 10000; ++i)
    html += "<tr><td>host-" + std::to_string(i) + ".example.com</td><td>443</td><td>TLS 1.3</td><td>A+</td>"
            "<td>2027-0" + std::to_string(1 + i % 9) + "-15</td></tr>";
  return html + "</table></body></html>";
}

std::string DetailPage()
{
  std::string html =
      "<!DOCTYPE html><html><head><style>body{margin:12px;font:13px sans-serif;background:#fafbfc}"
      "h2{margin:0 0 8px;font-size:18px}.box{border:1px solid #d0d7de;border-radius:6px;background:#fff;"
      "padding:8px 12px;margin-bottom:10px}.grade{float:right;width:48px;height:48px;border-radius:24px;"
      "background:linear-gradient(#3fb950,#1a7f37)}.row{padding:3px 0;border-bottom:1px solid #eee}"
      ".key{color:#57606a}</style></head><body><h2>www.example.com:443</h2>";
  for (int b = 0; b < 12; ++b) {
    html += "<div class=box><div class=grade></div>";
    for (int r = 0; r < 8; ++r)
      html += "<div class=row><span class=key>Field " + std::to_string(r) + ":</span> value of the field</div>";
    html += "</div>";
  }
  return html + "</body></html>";
}

// A page that is already laid out and painted once when the constructor returns, so that the
// benchmark loop times repaints and not parsing or the first layout.
struct Scene {
  explicit Scene(const std::string& html)
  {
    EnsureApp();
    canvas = CreateDefaultCanvas();
    core = std::make_unique<TQuillonHtmlViewCore>(canvas.get());
    core->OnGetClientWidth = [] { return 1280.0f; };
    core->OnGetClientHeight = [] { return 800.0f; };
    core->SetHtml(html, "");
    core->Resize();
    Paint();
  }
  ~Scene()
  {
    // The core was given a bare pointer to the canvas, so it has to go first.
    core.reset();
    canvas.reset();
  }
  void Paint()
  {
    QPainter painter(&image);
    canvas->SetViewportSize(1280, 800, 1);
    core->Paint(&painter, TQuillonPosition::Create(0, 0, 1280, 800));
  }
  QImage image{1280, 800, QImage::Format_ARGB32_Premultiplied};
  std::unique_ptr<TQuillonCanvas> canvas;
  std::unique_ptr<TQuillonHtmlViewCore> core;
};

// The scene is built before the loop and its cost is not timed. With wheel set, the time of the
// MouseWheel call counts together with the paint that follows it.
void Run(benchmark::State& state, const std::string& html, bool wheel)
{
  Scene scene(html);
  // Twenty notches go one way, then twenty the other: 0 to 19 scroll down, 20 to 39 up, and 40
  // starts down again. This keeps the position moving however many iterations the library asks
  // for.
  int notch = 0;
  for (auto _ : state) {
    if (wheel) {
      // Down through the page and back up, one notch per paint.
      const bool down = (notch++ / 20) % 2 == 0;
      scene.core->MouseWheel(down ? -120 : 120, false, 600, 400);
    }
    scene.Paint();
  }
  state.counters["content_height"] = scene.core->ContentHeight;
}

void BM_PaintTable(benchmark::State& state) { Run(state, TablePage(), false); }
void BM_PaintTableAfterWheel(benchmark::State& state) { Run(state, TablePage(), true); }
void BM_PaintDetail(benchmark::State& state) { Run(state, DetailPage(), false); }
void BM_PaintDetailAfterWheel(benchmark::State& state) { Run(state, DetailPage(), true); }

BENCHMARK(BM_PaintTable)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PaintTableAfterWheel)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PaintDetail)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PaintDetailAfterWheel)->Unit(benchmark::kMillisecond);

}  // namespace
