// A step of the History tab's rows coming in: the detail panel's history table of 3,000, 10,000
// and 20,000 rows (newest first, German dates in months narrower than September) in the HTML view
// core with the system's fonts, laid out, and then 100 older rows appended and laid out, as each
// step of the panel does.
//
// BM_HistoryStep/N/1 appends rows whose dates ("17. September 2025") widen the two date columns,
// so that every row already in is laid out again at the new column widths; BM_HistoryStep/N/0
// appends rows that widen nothing. step_ms is the append and its layout (the least of three
// runs), us_per_row that divided by the rows already in, cpu_us_per_row the same with the GUI
// thread's processor time (which a busy machine does not inflate). Headless Chromium's figures for the same page and the same steps
// (tests/engine/layout/chromium/historybench/widen.html, median of three in-page runs) are shown as
// chromium_ms and chromium_us_per_row; chromium_cell_us_per_row is its layout after one date cell
// is changed to widen the column, without rows appended.
//
// BM_HistoryResize/N narrows the view from 800 to 700 pixels, as a window made narrower, and lays
// the page out: every row at the new column widths. Chromium's figure is the same table's
// container narrowed likewise (resize.N).
#include "Quillon.HtmlView.Core.h"

#include "Quillon.CanvasHeaders.h"

#include <benchmark/benchmark.h>

#include <QGuiApplication>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <string>

#include "LayoutBench.h"
#include "Quillon.Document.h"
#include "Quillon.DrawingCanvas.h"
#include "Quillon.Element.h"
#include "Quillon.RenderTable.h"

namespace {

// The GUI thread's own processor time: on a busy machine it counts the step's work alone.
double ThreadCpuMs()
{
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) * 1000 + static_cast<double>(t.tv_nsec) / 1e6;
}

void EnsureApp()
{
  static int argc = 1;
  static char name[] = "bench_view_historyrows";
  static char* argv[] = {name, nullptr};
  if (QGuiApplication::instance() == nullptr) {
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    new QGuiApplication(argc, argv);
  }
}

// The rows as the panel writes them; the same generator as the Chromium page's script.
const char* const Months[] = {"Mai", "Juni", "Juli", "April", "März"};
const char* const Statuses[] = {"Gültig",
                                "Gültig",
                                "Gültig",
                                "Verbindung abgelehnt",
                                "Zeitüberschreitung nach 30 Sekunden beim Verbinden mit dem Server",
                                "Gültig",
                                "Läuft bald ab"};

std::string Pad(int n) { return (n < 10 ? "0" : "") + std::to_string(n); }

std::string Date(int n, const std::string& month)
{
  return std::to_string(1 + n % 28) + ". " + month + " 2025 " + Pad(n % 24) + ":" + Pad((n * 7) % 60);
}

std::string Row(int n, const std::string& month)
{
  const std::string s = Statuses[n % 7];
  // A failed check: the two long texts (the page's script counts UTF-16 units, this bytes: the
  // short texts stay below 16 either way).
  const bool failed = s.size() > 15;
  const std::string grade = failed ? "" : "A";
  const std::string colour = failed ? "#808080" : "#22C55E";
  const std::string subject = n % 2 ? "lb-b.example.com" : "www.example.com";
  const std::string last =
      n % 3 ? "<td class=\"date-cell\">" + Date(n + 5, month) + "</td>" : "<td class=\"date-cell\"></td>";
  return "<tr id=\"hist-" + std::to_string(n) +
         "\" style=\"cursor: pointer;\"><td class=\"grade-cell\"><span class=\"dot\" style=\"background: " + colour +
         ";\"></span> " + grade + "</td><td>" + s + "</td><td>" + subject + "</td><td class=\"date-cell\">" +
         Date(n, month) + "</td>" + last + "<td style=\"text-align: right;\">" + std::to_string(1 + n % 3) +
         "</td></tr>";
}

std::string Rows(int from, int to, bool wide)
{
  std::string out;
  for (int n = from; n < to; ++n)
    out += Row(n, wide ? "September" : Months[(n / 100) % 5]);
  return out;
}

std::string Page(int count)
{
  return "<!DOCTYPE html><html><head><style>"
         "body { font-family: system-ui, sans-serif; font-size: 14px; margin: 0; padding: 0; overflow-wrap: anywhere; "
         "background: #FFFFFF; color: #000000; }"
         ".dot { width: 10px; height: 10px; border-radius: 50%; display: inline-block; vertical-align: middle; }"
         ".history { width: 100%; border-collapse: collapse; margin-top: 4px; font-size: 13px; }"
         ".history th { padding: 4px 8px; text-align: left; font-weight: bold; border-bottom: 1px solid #A0A0A0; }"
         ".history td { padding: 3px 8px; vertical-align: top; }"
         ".history tr:hover { background: #F0F0F0; }"
         ".grade-cell { white-space: nowrap; }"
         ".date-cell { color: #6D6D6D; }"
         "</style></head><body><div id=content><table class=\"history\"><tr><th>Note</th><th>Status</th>"
         "<th>Antragsteller</th><th>Zuerst gesehen</th><th>Zuletzt gesehen</th><th>Prüfungen</th></tr>" +
         Rows(0, count, false) + "</table></div></body></html>";
}

void BM_HistoryStep(benchmark::State& state)
{
  EnsureApp();
  const int count = static_cast<int>(state.range(0));
  const bool widen = state.range(1) != 0;
  const std::string page = Page(count), step = Rows(count, count + 100, widen);
  std::unique_ptr<TQuillonCanvas> canvas = CreateDefaultCanvas();
  double stepMs = 1e300, stepCpuMs = 1e300;
  int alone = 0;
  float before = 0, after = 0;
  for (auto _ : state) {
    TQuillonHtmlViewCore core(canvas.get());
    core.OnGetClientWidth = [] { return 800.0f; };
    core.OnGetClientHeight = [] { return 600.0f; };
    core.SetHtml(page, "");
    core.Resize();
    core.LayoutIfNeeded();
    TQuillonDocument& doc = *core.Document;
    TQuillonElement* first = doc.GetElementById("hist-0");
    TQuillonElement* cell = first->Children[3];
    TQuillonPosition p;
    cell->GetFirstRenderItem()->GetAbsolutePosition(p);
    before = p.Width;
    auto* table = dynamic_cast<TQuillonRenderTable*>(first->GetFirstRenderItem()->Parent->Parent);
    const int32_t appendLayouts = table != nullptr ? table->AppendLayouts : 0;
    const auto start = std::chrono::steady_clock::now();
    const double cpuStart = ThreadCpuMs();
    doc.AppendHtml(first->GetParent(), step);
    core.LayoutIfNeeded();
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    stepCpuMs = std::min(stepCpuMs, ThreadCpuMs() - cpuStart);
    state.SetIterationTime(ms / 1000);
    stepMs = std::min(stepMs, ms);
    alone = table != nullptr ? table->AppendLayouts - appendLayouts : -1;
    cell->GetFirstRenderItem()->GetAbsolutePosition(p);
    after = p.Width;
    if (doc.GetElementById("hist-" + std::to_string(count + 99)) == nullptr)
      state.SkipWithError("the step's last row is not in the page");
  }
  const std::string n = std::to_string(count);
  const std::string kind = widen ? "append." : "plain.";
  state.counters["step_ms"] = stepMs;
  state.counters["us_per_row"] = stepMs * 1000 / count;
  state.counters["cpu_us_per_row"] = stepCpuMs * 1000 / count;
  state.counters["laid_out_alone"] = alone;
  state.counters["date_width_before"] = before;
  state.counters["date_width_after"] = after;
  state.counters["chromium_ms"] = layoutbench::ChromiumFigure("historybench/widen.json", kind + n);
  state.counters["chromium_us_per_row"] = layoutbench::ChromiumFigure("historybench/widen.json", "usPerRow." + kind + n);
  if (widen)
    state.counters["chromium_cell_us_per_row"] =
        layoutbench::ChromiumFigure("historybench/widen.json", "usPerRow.cell." + n);
}

void BM_HistoryResize(benchmark::State& state)
{
  EnsureApp();
  const int count = static_cast<int>(state.range(0));
  const std::string page = Page(count);
  std::unique_ptr<TQuillonCanvas> canvas = CreateDefaultCanvas();
  double stepMs = 1e300, stepCpuMs = 1e300;
  for (auto _ : state) {
    float width = 800;
    TQuillonHtmlViewCore core(canvas.get());
    core.OnGetClientWidth = [&width] { return width; };
    core.OnGetClientHeight = [] { return 600.0f; };
    core.SetHtml(page, "");
    core.Resize();
    core.LayoutIfNeeded();
    TQuillonElement* last = core.Document->GetElementById("hist-" + std::to_string(count - 1));
    TQuillonPosition before, after;
    last->GetFirstRenderItem()->GetAbsolutePosition(before);
    const auto start = std::chrono::steady_clock::now();
    const double cpuStart = ThreadCpuMs();
    width = 700;
    core.Resize();
    core.LayoutIfNeeded();
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    stepCpuMs = std::min(stepCpuMs, ThreadCpuMs() - cpuStart);
    state.SetIterationTime(ms / 1000);
    stepMs = std::min(stepMs, ms);
    last->GetFirstRenderItem()->GetAbsolutePosition(after);
    if (after.Width != 700 || before.Width != 800)
      state.SkipWithError("the last row was not laid out at the new width");
  }
  const std::string n = std::to_string(count);
  state.counters["step_ms"] = stepMs;
  state.counters["us_per_row"] = stepMs * 1000 / count;
  state.counters["cpu_us_per_row"] = stepCpuMs * 1000 / count;
  state.counters["chromium_ms"] = layoutbench::ChromiumFigure("historybench/widen.json", "resize." + n);
  state.counters["chromium_us_per_row"] = layoutbench::ChromiumFigure("historybench/widen.json", "usPerRow.resize." + n);
}

}  // namespace

BENCHMARK(BM_HistoryResize)->Arg(3000)->Arg(10000)->Arg(20000)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

BENCHMARK(BM_HistoryStep)
    ->Args({3000, 1})
    ->Args({10000, 1})
    ->Args({20000, 1})
    ->Args({3000, 0})
    ->Args({10000, 0})
    ->Args({20000, 0})
    ->Iterations(3)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
