// The History tab's page of N rows in the HTML view (the panel's own style sheet, rows as the
// panel writes them: two certificates in turn, failures with texts of different lengths, dates
// over many months in German), laid out and painted in an 800 x 600 view; then one change at a
// time, each followed by the layout and the paint the window makes of it:
//   BM_CardOpen/N    a click on a row opens its card (a row with one cell across the table, put
//                    after the row and filled, as the panel does it);
//   BM_CardClose/N   the click that closes it again;
//   BM_CardOpen/N/1, BM_CardClose/N/1  the same with a card whose least width the columns already
//                    give (its labels may wrap): the panel's own card asks for more than the
//                    columns' own least widths (the label's 100 px beside 36 px of margins), so
//                    opening it widens them and every row is laid out again; this one does not;
//   BM_CardBeside/N  a card opened while another is open (closed again untimed): the columns
//                    come out as they were, but for their float sums' last digits;
//   BM_Head/N        the page's head written anew as a check of the shown host does it: the status
//                    "checking" (grey dot, no grade, a longer line), then a result again, each
//                    change timed on its own (the figure is one change);
//   BM_Pointer/N     the pointer enters the next of ten rows (tr:hover colours it);
//   BM_PointerThenRows/N  while rows still come: the pointer enters a row, then the next 100 rows
//                    are appended (the panel's step) and laid out.
#include "Quillon.HtmlView.Core.h"

#include "Quillon.CanvasHeaders.h"

#include <benchmark/benchmark.h>

#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>

#include "HistoryPanelRows.h"
#include "Quillon.Document.h"
#include "Quillon.DrawingCanvas.h"
#include "Quillon.HtmlParser.h"

namespace {

using Clock = std::chrono::steady_clock;

void EnsureApp()
{
  static int argc = 1;
  static char name[] = "bench_view_history_rows";
  static char* argv[] = {name, nullptr};
  if (QGuiApplication::instance() == nullptr) {
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    new QGuiApplication(argc, argv);
  }
}

const char* const PanelStyle =
    "body { font-family: system-ui, sans-serif; font-size: 14px; margin: 0; padding: 0; overflow-wrap: anywhere; "
    "background: #FFFFFF; color: #000000; }.header { padding: 6px 8px; display: flex; align-items: center; gap: 6px; "
    "border-bottom: 1px solid #A0A0A0; }.dot { width: 10px; height: 10px; border-radius: 50%; display: inline-block; "
    "vertical-align: middle; }.hostname { font-weight: bold; vertical-align: middle; }.grade { border-radius: 4px; "
    "padding: 2px 8px; color: white; font-weight: bold; font-size: 14px; }.explanation { color: #6D6D6D; "
    "font-size: 11px; margin-left: auto; }.tabs { display: flex; border-bottom: 1px solid #A0A0A0; }.tab { padding: "
    "6px 16px; cursor: pointer; color: #6D6D6D; }.tab.active { border-bottom: 2px solid #0078D7; color: #0078D7; "
    "font-weight: bold; }.tab:hover { background: #F0F0F0; }.fields { width: 100%; border-collapse: collapse; "
    "margin-top: 4px; font-size: 13px; }.fields td { padding: 3px 8px; vertical-align: top; }.fields td.label { "
    "font-weight: bold; width: 120px; white-space: nowrap; }.section-head { font-weight: bold; color: #0078D7; "
    "padding: 10px 8px 4px 8px; }.history { width: 100%; border-collapse: collapse; margin-top: 4px; font-size: "
    "13px; }.history th { padding: 4px 8px; text-align: left; font-weight: bold; border-bottom: 1px solid #A0A0A0; "
    "}.history td { padding: 3px 8px; vertical-align: top; }.history tr:hover { background: #F0F0F0; }.grade-cell "
    "{ white-space: nowrap; }.date-cell { color: #6D6D6D; }.detail-card { border: 1px solid #A0A0A0; "
    "border-radius: 6px; background: #F0F0F0; padding: 6px 10px; margin: 4px 8px 4px 28px; position: relative; "
    "}.detail-card .fields td.label { width: 100px; }.san { display: inline-block; max-width: 100%; }";

using historyrows::PanelDate;
using historyrows::PanelRow;

std::string Rows(int from, int to)
{
  std::string rows;
  for (int n = from; n < to; ++n)
    rows += PanelRow(n);
  return rows;
}

// The head as the panel writes it for a result and for a check under way.
std::string ResultHead()
{
  return "<span class=\"dot\" style=\"background: #22C55E;\"></span> <span class=\"hostname\">www.example.com"
         "</span> <span class=\"grade\" style=\"background: #22C55E;\">A</span> <span class=\"explanation\">Gültig "
         "bis 17. Mai 2026</span>";
}

std::string CheckingHead()
{
  return "<span class=\"dot\" style=\"background: #A0A0A0;\"></span> <span class=\"hostname\">www.example.com"
         "</span> <span class=\"explanation\">Wird geprüft …</span>";
}

std::string Page(int rows, bool narrowCard)
{
  return std::string("<!DOCTYPE html><html><head><style>") + PanelStyle +
         (narrowCard ? ".detail-card { margin: 4px 2px; padding: 2px; }.detail-card .fields td.label { width: auto; "
                       "white-space: normal; }.detail-card .fields td { padding: 1px; }"
                     : "") +
         "</style></head><body><div class=\"header\" id=\"head\">" + ResultHead() + "</div><div "
         "class=\"tabs\"><div id=\"tab-cert\" class=\"tab\">Zertifikat</div><div id=\"tab-history\" class=\"tab "
         "active\">Verlauf</div></div><table class=\"history\"><tbody id=\"rows\"><tr><th>Note</th><th>Status</th>"
         "<th>Betreff</th><th>Zuerst gesehen</th><th>Zuletzt gesehen</th><th>Prüfungen</th></tr>" +
         Rows(0, rows) + "</tbody></table></body></html>";
}

std::string Card(int n)
{
  auto field = [](const std::string& label, const std::string& value) {
    return "<tr><td class=\"label\">" + label + "</td><td>" + value + "</td></tr>";
  };
  return "<td colspan=\"6\"><div class=\"detail-card\"><table class=\"fields\">" +
         field("Aussteller", "CN=R11, O=Let's Encrypt, C=US") +
         field("SANs", "www.example.com, example.com, lb-" + std::to_string(n % 3) + ".www.example.com") +
         field("Seriennummer", "04:A3:9F:11:2C:" + std::to_string(10 + n % 80)) + field("Gültig ab", PanelDate(n)) +
         field("Gültig bis", PanelDate(n + 90)) +
         field("Fingerabdruck", "3F:A1:9C:44:0B:7E:52:D8:11:6A:C0:93:2F:E4:75:18:BB:06:9D:41:E2:37:5C:A8:"
                                "F0:1D:66:C3:89:24:7B:5E") +
         field("Schlüssel", "EC 256 bit") + field("Signatur", "ecdsa-with-SHA384") + field("TLS-Version", "TLS 1.3") +
         field("Cipher", "TLS_AES_256_GCM_SHA384") + "</table></div></td>";
}

struct Scene {
  explicit Scene(int rows, bool narrowCard = false)
  {
    EnsureApp();
    canvas = CreateDefaultCanvas();
    core = std::make_unique<TQuillonHtmlViewCore>(canvas.get());
    core->OnGetClientWidth = [] { return 800.0f; };
    core->OnGetClientHeight = [] { return 600.0f; };
    core->SetHtml(Page(rows, narrowCard), "");
    core->Resize();
    Paint();
  }
  ~Scene()
  {
    core.reset();
    canvas.reset();
  }
  TQuillonDocument& Doc() { return *core->Document; }
  void Paint()
  {
    QPainter painter(&image);
    canvas->SetViewportSize(800, 600, 1);
    core->Paint(&painter, TQuillonPosition::Create(0, 0, 800, 600));
  }
  // As the panel's click on row n does it.
  void OpenCard(int n)
  {
    TQuillonDocument& doc = Doc();
    TQuillonElement* row = doc.GetElementById("hist-" + std::to_string(n));
    TQuillonElement* parent = row->GetParent();
    TQuillonElement* tr = doc.CreateElement("tr", {TQuillonHtmlAttribute{"id", "detail-" + std::to_string(n)}});
    const auto& siblings = parent->GetChildren();
    TQuillonElement* next = nullptr;
    for (size_t i = 0; i + 1 < siblings.size(); ++i)
      if (siblings[i] == row)
        next = siblings[i + 1];
    if (next != nullptr)
      parent->InsertChild(tr, next);
    else
      parent->AppendChild(tr);
    doc.SetInnerHtml(tr, Card(n));
  }
  // As the panel's second click on row n does it: the card is the row's next sibling.
  void CloseCard(int n)
  {
    TQuillonElement* row = Doc().GetElementById("hist-" + std::to_string(n));
    const auto& siblings = row->GetParent()->GetChildren();
    for (size_t i = 0; i + 1 < siblings.size(); ++i)
      if (siblings[i] == row) {
        Doc().RemoveElement(siblings[i + 1]);
        return;
      }
  }
  // The pointer over row n, in view coordinates.
  void PointAt(int n)
  {
    TQuillonPosition p;
    Doc().GetElementById("hist-" + std::to_string(n))->GetFirstRenderItem()->GetAbsolutePosition(p);
    core->MouseMove(200, static_cast<int32_t>(p.Y + p.Height / 2 - core->ScrollY));
  }
  QImage image{800, 600, QImage::Format_ARGB32_Premultiplied};
  std::unique_ptr<TQuillonCanvas> canvas;
  std::unique_ptr<TQuillonHtmlViewCore> core;
};

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// Whole restyles per change, and the document's element count.
void Report(benchmark::State& state, Scene& scene, uint64_t restyles, uint64_t changes)
{
  state.counters["whole_restyles"] =
      static_cast<double>(scene.Doc().RestyleCount - restyles) / static_cast<double>(std::max<uint64_t>(changes, 1));
  state.counters["elements"] = static_cast<double>(scene.Doc().ElementCount());
}

void BM_CardOpen(benchmark::State& state)
{
  Scene scene(static_cast<int>(state.range(0)), state.range(1) != 0);
  const uint64_t restyles = scene.Doc().RestyleCount;
  uint64_t changes = 0;
  for (auto _ : state) {
    const auto start = Clock::now();
    scene.OpenCard(2);
    scene.Paint();
    state.SetIterationTime(Seconds(Clock::now() - start));
    scene.CloseCard(2);
    scene.Paint();
    changes += 2;
  }
  Report(state, scene, restyles, changes);
}

void BM_CardClose(benchmark::State& state)
{
  Scene scene(static_cast<int>(state.range(0)), state.range(1) != 0);
  const uint64_t restyles = scene.Doc().RestyleCount;
  uint64_t changes = 0;
  for (auto _ : state) {
    changes += 2;
    scene.OpenCard(2);
    scene.Paint();
    const auto start = Clock::now();
    scene.CloseCard(2);
    scene.Paint();
    state.SetIterationTime(Seconds(Clock::now() - start));
  }
  Report(state, scene, restyles, changes);
}

void BM_CardBeside(benchmark::State& state)
{
  Scene scene(static_cast<int>(state.range(0)));
  scene.OpenCard(2);
  scene.Paint();
  const uint64_t restyles = scene.Doc().RestyleCount;
  uint64_t changes = 0;
  for (auto _ : state) {
    const auto start = Clock::now();
    scene.OpenCard(5);
    scene.Paint();
    state.SetIterationTime(Seconds(Clock::now() - start));
    scene.CloseCard(5);
    scene.Paint();
    changes += 2;
  }
  Report(state, scene, restyles, changes);
}

void BM_Head(benchmark::State& state)
{
  Scene scene(static_cast<int>(state.range(0)));
  const uint64_t restyles = scene.Doc().RestyleCount;
  uint64_t changes = 0;
  bool checking = true;
  for (auto _ : state) {
    const auto start = Clock::now();
    scene.Doc().SetInnerHtml(scene.Doc().GetElementById("head"), checking ? CheckingHead() : ResultHead());
    scene.Paint();
    state.SetIterationTime(Seconds(Clock::now() - start));
    checking = !checking;
    ++changes;
  }
  Report(state, scene, restyles, changes);
}

void BM_Pointer(benchmark::State& state)
{
  Scene scene(static_cast<int>(state.range(0)));
  int n = 0;
  for (auto _ : state) {
    scene.PointAt(3 + n++ % 10);
    scene.Paint();
  }
}

void BM_PointerThenRows(benchmark::State& state)
{
  const int first = static_cast<int>(state.range(0));
  Scene scene(first);
  int next = first, n = 0;
  for (auto _ : state) {
    scene.PointAt(3 + n++ % 10);
    scene.Paint();
    scene.Doc().AppendHtml(scene.Doc().GetElementById("rows"), Rows(next, next + 100));
    next += 100;
    scene.Paint();
  }
}

BENCHMARK(BM_CardOpen)->ArgsProduct({{300, 3000, 20000}, {0, 1}})->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CardClose)->ArgsProduct({{300, 3000, 20000}, {0, 1}})->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CardBeside)->Arg(300)->Arg(3000)->Arg(20000)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Head)->Arg(300)->Arg(3000)->Arg(20000)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Pointer)->Arg(300)->Arg(3000)->Arg(20000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PointerThenRows)->Arg(300)->Arg(3000)->Arg(20000)->Iterations(20)->Unit(benchmark::kMillisecond);

}  // namespace
