// The memory the detail panel's History tab holds with a long history: the panel shown at its
// size, the host's N rows read from the history reader in parts and brought into the page step by
// step as the program brings them, laid out and painted. Run one size a process (the peak is the
// process's):
//   bench_gui_history_memory --benchmark_filter=BM_HistoryMemory/3000/
// peak_mb is the process's peak resident size after the page is whole (VmHWM), base_mb the peak
// before the page was loaded (the panel with one row), per_row_kb the difference over the rows.
// elements, boxes and styles count the page's elements, render boxes and the computed-style
// objects they hold (shared ones counted once).
//
// WARDLIGHT_HISTORY_PAGE, when set, names a file the whole page is written to, for a browser to
// load the same page (scripts/chromium-history-memory).
//
// Measured (Release, 8 cores shared): peak 75 / 367 / 2213 MB at 300 / 3,000 / 20,000 rows with
// a style record per element, about 111 KB a row; 55 / 133 / 628 MB with the records shared,
// about 30 KB a row. Headless Chromium's renderer for the same page: 141-148 / 225-240 /
// 830-894 MB (VmHWM), 36-39 KB a row between 3,000 and 20,000 rows.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QWidget>

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "Base.DateUtils.h"
#include "Common.Types.h"
#include "Core.Host.h"
#include "GUI.DetailPanel.h"
#include "GuiBenchHosts.h"
#include "Quillon.Document.h"
#include "Quillon.Element.h"
#include "Quillon.HtmlView.h"
#include "Quillon.RenderBox.h"

namespace {

// The process's peak and current resident sizes in MB.
double StatusMb(const char* field)
{
  std::ifstream in("/proc/self/status");
  std::string line;
  const std::string key = std::string(field) + ":";
  while (std::getline(in, line))
    if (line.starts_with(key))
      return std::strtod(line.c_str() + key.size(), nullptr) / 1024.0;
  return 0;
}

// A host behind a balancer with two certificates, checked for months: the certificates in turn,
// failures now and then with error texts of several lengths, newest first.
std::vector<TCheckHistoryRecord> HistoryRows(int count)
{
  const char* errors[3] = {"Connection refused", "Connection timed out after 30000 ms",
                           "TLS handshake failed: the server sent an alert (handshake_failure, 40)"};
  std::vector<TCheckHistoryRecord> rows;
  rows.reserve(size_t(count));
  const TDateTime newest = EncodeDateTime(2026, 12, 1, 8, 0, 0, 0);
  for (int i = 0; i < count; ++i) {
    TCheckHistoryRecord r;
    r.FirstSeen = newest - i * 0.25 - (i % 7) * 0.01;
    r.LastSeen = i % 3 == 0 ? r.FirstSeen : r.FirstSeen + 0.2;
    r.CheckCount = 1 + i % 37;
    if (i % 19 == 18) {
      r.Status = TCertStatus::csUnreachable;
      r.Grade = '-';
      r.ErrorMessage = errors[i % 3];
    } else {
      r.Status = i % 11 == 10 ? TCertStatus::csExpiring : TCertStatus::csOK;
      r.Grade = i % 11 == 10 ? 'B' : 'A';
      r.SubjectCN = i % 2 == 0 ? "www.example.com" : "lb-b.example.com";
      r.Issuer = "CN=Bench CA, O=Bench";
      r.Fingerprint = i % 2 == 0 ? std::string(64, 'a') : std::string(64, 'b');
    }
    rows.push_back(std::move(r));
  }
  return rows;
}

void Walk(const TQuillonRenderBox* box, size_t& boxes)
{
  if (box == nullptr)
    return;
  ++boxes;
  for (const auto& child : box->Children)
    Walk(child.get(), boxes);
}

void BM_HistoryMemory(benchmark::State& state)
{
  const int count = int(state.range(0));
  guibench::UseProgramHome(std::filesystem::temp_directory_path() /
                           ("wardlight-bench-history-memory-" + std::to_string(getpid())));
  const std::vector<TCheckHistoryRecord> all = HistoryRows(count);
  QWidget parent;
  parent.resize(640, 480);
  TDetailPanelHelper panel(&parent);
  size_t shown = 1;
  panel.GetHistoryPart = [&](int32_t, THistoryCursor& cursor, size_t limit) {
    const size_t end = std::min({all.size(), shown, cursor.Read + limit});
    std::vector<TCheckHistoryRecord> part(all.begin() + long(std::min(cursor.Read, end)), all.begin() + long(end));
    cursor.Read = end;
    return part;
  };
  int marker = 0;
  panel.GetHistoryMarker = [&](int32_t) { return std::to_string(marker); };
  parent.show();
  THostSnapshot host{THost()};
  host.ID = 1;
  host.Address = "www.example.com";
  host.Status = host.LastStatus = TCertStatus::csOK;
  host.Grade = 'A';
  panel.ActiveTab = 1;
  panel.ShowHost(&host);
  guibench::Settle();
  const double baseMb = StatusMb("VmHWM");
  for (auto _ : state) {
    shown = all.size();
    ++marker;
    panel.ShowHost(&host);
    while (panel.PendingHistoryRows() > 0)
      QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    guibench::Settle();
    parent.repaint();
    guibench::Settle();
  }
  TQuillonDocument* doc = panel.View()->GetDocument();
  if (doc == nullptr || doc->GetElementById("hist-" + std::to_string(count - 1)) == nullptr) {
    state.SkipWithError("the last row is not in the page");
    return;
  }
  const double peakMb = StatusMb("VmHWM");
  size_t boxes = 0;
  Walk(doc->GetRootRenderItem(), boxes);
  std::set<const void*> styles;
  for (const auto& element : doc->Elements())
    styles.insert(element->ComputedStyle());
  state.counters["base_mb"] = baseMb;
  state.counters["peak_mb"] = peakMb;
  state.counters["rss_mb"] = StatusMb("VmRSS");
  state.counters["per_row_kb"] = (peakMb - baseMb) * 1024.0 / count;
  state.counters["elements"] = double(doc->Elements().size());
  state.counters["boxes"] = double(boxes);
  state.counters["styles"] = double(styles.size());
  if (const char* out = std::getenv("WARDLIGHT_HISTORY_PAGE"); out != nullptr && *out != 0) {
    std::ofstream file(out, std::ios::binary);
    file << panel.LastPage();
  }
}
BENCHMARK(BM_HistoryMemory)->Arg(300)->Arg(3000)->Arg(20000)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) { return guibench::RunInApplication(argc, argv); }
