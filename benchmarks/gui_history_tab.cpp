// The History tab of a host with a long history, opened in the main window as the program runs it
// (its worker started, each probe finding the host unreachable after a millisecond; its refresh
// timer ticking; 1,000 hosts in the table), the host with N stored rows selected and the detail
// panel shown. An event-loop meter, a 1 ms timer on the GUI thread, records the longest gap
// between its ticks: open_ms from the click on "History" until every row is in the page,
// refresh_ms over the two refresh ticks after that (4.2 s). open_s is how long the rows took to
// come in all, first_rows_ms how long the click itself held the window.
//
// BM_HistoryTab/N/1 does what the panel did before its rows came in steps, as a reference in the
// same run: the click loads the whole page at once and lays it out, and every tick reads the rows
// again and builds the page to compare it with the loaded one.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QEventLoop>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <limits>
#include <memory>
#include <string>

#include "Core.HostManager.h"
#include "Core.Storage.h"
#include "GUI.CommonTree.h"
#include "GUI.DetailPanel.h"
#include "GUI.Main.h"
#include "GUI.TableView.h"
#include "GuiBenchHosts.h"
#include "GuiEventLoop.h"
#include "Quillon.Document.h"
#include "Quillon.HtmlView.h"
#include "Quillon.RenderTable.h"

namespace {

namespace fs = std::filesystem;
using guibench::Clock;
using guibench::MsSince;
using guibench::TEventLoopMeter;
using guibench::RunFor;

// 1,000 hosts, the first disabled (so no check adds to its history while it is timed) with
// `rows` history rows of a balancer serving two certificates, a row at every check, the last five
// minutes apart back from now (so that the purge after the first pass keeps them).
void StoreHosts(int rows)
{
  TSQLiteLock lock(DB());
  DB().Exec("BEGIN");
  DB().Exec("DELETE FROM HOST");
  DB().Exec("DELETE FROM CHECK_HISTORY");
  DB().Exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 1000) INSERT INTO HOST (ID, "
            "ADDRESS, PORT, ENABLED, SORT_ORDER) SELECT i, 'host-' || i || '.example.net', 443, i > 1, i FROM n");
  DB().Exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " + std::to_string(rows) +
            ") INSERT INTO CHECK_HISTORY (HOST_ID, FIRST_SEEN, LAST_SEEN, CHECK_COUNT, STATUS, GRADE, SUBJECT_CN, "
            "ISSUER, SERIAL_NUMBER, SANS, FINGERPRINT) SELECT 1, datetime('now', '-' || (i * 5 + 1) || ' minutes'), "
            "datetime('now', '-' || (i * 5) || ' minutes'), 1 + i % 3, 0, 'A', CASE i % 2 WHEN 0 THEN "
            "'www.example.com' ELSE 'lb-b.example.com' END, 'CN=Bench CA, O=Bench', printf('%032x', i % 2), "
            "'DNS:www.example.com', printf('%064x', i % 2) FROM n");
  DB().Exec("COMMIT");
}

void BM_HistoryTab(benchmark::State& state)
{
  const int rows = int(state.range(0));
  const bool whole = state.range(1) != 0;
  static bool once = [] {
    guibench::UseProgramHome(fs::temp_directory_path() / ("wardlight-bench-history-" + std::to_string(getpid())));
    return true;
  }();
  (void)once;
  StoreHosts(rows);
  HostManager().LoadHosts();
  auto form = std::make_unique<TfmMain>(guibench::UnreachableHostsWorker());
  guibench::ShowPage(*form);
  RunFor(3000);
  auto* tree = form->TableView()->Tree();
  tree->SetSelected(tree->GetFirst(), true);
  RunFor(500);
  TDetailPanelHelper& panel = *form->DetailPanel();
  if (whole) {
    // Every build reads the rows, as each refresh did, all of them in one read: the page is then
    // whole at once and compared with the loaded one, where the rows read in parts would load
    // the page anew in steps at every tick.
    panel.GetHistoryMarker = [n = 0](int32_t) mutable { return std::to_string(++n); };
    panel.GetHistoryPart = [](int32_t id, THistoryCursor& cursor, size_t) {
      return HostManager().GetHistory(id, cursor, std::numeric_limits<size_t>::max());
    };
  }
  double openMs = 0, refreshMs = 0, openS = 0, clickMs = 0;
  for (auto _ : state) {
    TEventLoopMeter meter;
    const auto clicked = Clock::now();
    bool done = false;
    QTimer::singleShot(0, [&] {
      const auto start = Clock::now();
      if (whole) {
        panel.ActiveTab = 1;
        panel.SetHtmlIfChanged(panel.BuildPage());
        panel.View()->Core().LayoutIfNeeded();
      } else {
        panel.ElementClick(nullptr, panel.View()->GetDocument()->GetElementById("tab-history"));
      }
      clickMs = MsSince(start);
      done = true;
    });
    while (!done || panel.PendingHistoryRows() > 0)
      QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    openS = MsSince(clicked) / 1000;
    openMs = meter.Longest();
    meter.Reset();
    RunFor(4200);
    refreshMs = meter.Longest();
  }
  TQuillonDocument* doc = panel.View()->GetDocument();
  if (doc == nullptr || doc->GetElementById("hist-" + std::to_string(rows - 1)) == nullptr)
    state.SkipWithError("the last row is not in the page");
  // How many steps laid out their own rows alone, and how often the page was styled whole.
  if (doc != nullptr)
    if (TQuillonElement* row = doc->GetElementById("hist-0"); row != nullptr && row->GetFirstRenderItem() != nullptr)
      if (auto* table = dynamic_cast<TQuillonRenderTable*>(row->GetFirstRenderItem()->Parent->Parent))
        state.counters["steps_alone"] = table->AppendLayouts;
  if (doc != nullptr)
    state.counters["restyles"] = double(doc->RestyleCount);
  HostManager().StopWorker();
  form.reset();
  state.counters["open_ms"] = openMs;
  state.counters["refresh_ms"] = refreshMs;
  state.counters["open_s"] = openS;
  state.counters["first_rows_ms"] = clickMs;
}
BENCHMARK(BM_HistoryTab)
    ->Args({300, 0})
    ->Args({3000, 0})
    ->Args({20000, 0})
    ->Args({300, 1})
    ->Args({3000, 1})
    ->Args({20000, 1})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace

int main(int argc, char** argv) { return guibench::RunInApplication(argc, argv); }
