// The detail panel's History tab with 200 rows, laid out at the panel's width: the page as the
// panel builds it (overflow-wrap: anywhere on the whole page) against the same page without
// overflow-wrap. Each benchmark loads the page (parsing, styles and layout) or lays the loaded
// page out again 160 pixels narrower and back; "boxes" counts the render boxes of the laid-out page.
#include "Quillon.HtmlView.Core.h"

#include "Quillon.CanvasHeaders.h"

#include <QWidget>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "Base.DateUtils.h"
#include "Common.Types.h"
#include "Core.Host.h"
#include "GUI.DetailPanel.h"
#include "GuiBenchHosts.h"
#include "Quillon.Document.h"
#include "Quillon.DrawingCanvas.h"
#include "Quillon.RenderBox.h"

namespace {

constexpr float PanelWidth = 640, PanelHeight = 480;

// 200 rows, newest first, as a host checked daily for months shows them: every grade and status,
// subjects of several lengths, an unreachable row now and then.
std::vector<TCheckHistoryRecord> HistoryRows()
{
  const TCertStatus statuses[4] = {TCertStatus::csOK, TCertStatus::csExpiring, TCertStatus::csChainError,
                                   TCertStatus::csExpired};
  const char grades[4] = {'A', 'B', 'C', 'F'};
  std::vector<TCheckHistoryRecord> rows;
  for (int i = 0; i < 200; ++i) {
    TCheckHistoryRecord r;
    r.FirstSeen = EncodeDateTime(2026, 1, 1, 8, 0, 0, 0) + (199 - i);
    r.LastSeen = i % 3 == 0 ? r.FirstSeen : r.FirstSeen + 0.75;
    r.CheckCount = 1 + i % 37;
    if (i % 25 == 24) {
      r.Status = TCertStatus::csUnreachable;
      r.ErrorMessage = "Connection refused";
    } else {
      r.Status = statuses[i % 4];
      r.Grade = grades[i % 4];
      r.SubjectCN = i % 2 == 0 ? "www.example.com" : "mail-" + std::to_string(i) + ".internal.example.org";
      r.Fingerprint = "AB:CD:EF:01:23:45:67:89";
    }
    rows.push_back(std::move(r));
  }
  return rows;
}

// The History tab's page of the panel, built by the panel itself.
std::string PanelPage()
{
  static const std::string page = [] {
    guibench::UseProgramHome(std::filesystem::temp_directory_path() /
                             ("wardlight-bench-detail-" + std::to_string(getpid())));
    QWidget parent;
    parent.resize(static_cast<int>(PanelWidth), static_cast<int>(PanelHeight));
    TDetailPanelHelper panel(&parent);
    panel.GetHistoryPart = [](int32_t, THistoryCursor& cursor, size_t limit) {
      const std::vector<TCheckHistoryRecord> all = HistoryRows();
      const size_t from = std::min(cursor.Read, all.size()), to = from + std::min(limit, all.size() - from);
      cursor.Read = to;
      return std::vector<TCheckHistoryRecord>(all.begin() + ptrdiff_t(from), all.begin() + ptrdiff_t(to));
    };
    THostSnapshot host{THost()};
    host.ID = 1;
    host.Address = "www.example.com";
    host.Status = host.LastStatus = TCertStatus::csOK;
    host.Grade = 'A';
    panel.ActiveTab = 1;
    panel.ShowHost(&host);
    const std::string built = panel.LastPage();
    panel.ShowHost(nullptr);
    return built;
  }();
  return page;
}

std::string WithoutOverflowWrap(std::string page)
{
  const std::string declaration = "overflow-wrap: anywhere; ";
  const size_t at = page.find(declaration);
  if (at != std::string::npos)
    page.erase(at, declaration.size());
  return page;
}

size_t CountBoxes(const TQuillonRenderBox* box)
{
  if (!box)
    return 0;
  size_t n = 1;
  for (const auto& child : box->Children)
    n += CountBoxes(child.get());
  return n;
}

struct Scene {
  Scene()
  {
    canvas = CreateDefaultCanvas();
    core = std::make_unique<TQuillonHtmlViewCore>(canvas.get());
    core->OnGetClientWidth = [this] { return width; };
    core->OnGetClientHeight = [] { return PanelHeight; };
  }
  void Load(const std::string& html)
  {
    core->SetHtml(html, "");
    Layout(PanelWidth);
  }
  void Layout(float at)
  {
    width = at;
    if (core->Document)
      core->Document->Render(at);
  }
  size_t Boxes() const { return core->Document ? CountBoxes(core->Document->GetRootRenderItem()) : 0; }
  float width = PanelWidth;
  std::unique_ptr<TQuillonCanvas> canvas;
  std::unique_ptr<TQuillonHtmlViewCore> core;
};

void Load(benchmark::State& state, const std::string& html)
{
  Scene scene;
  for (auto _ : state)
    scene.Load(html);
  state.counters["boxes"] = static_cast<double>(scene.Boxes());
  state.counters["content_height"] = scene.core->Document ? scene.core->Document->GetContentHeight() : 0;
}

void Relayout(benchmark::State& state, const std::string& html)
{
  Scene scene;
  scene.Load(html);
  for (auto _ : state) {
    scene.Layout(PanelWidth - 160);
    scene.Layout(PanelWidth);
  }
  state.counters["boxes"] = static_cast<double>(scene.Boxes());
}

void BM_LoadHistoryAnywhere(benchmark::State& state) { Load(state, PanelPage()); }
void BM_LoadHistoryNormal(benchmark::State& state) { Load(state, WithoutOverflowWrap(PanelPage())); }
void BM_RelayoutHistoryAnywhere(benchmark::State& state) { Relayout(state, PanelPage()); }
void BM_RelayoutHistoryNormal(benchmark::State& state) { Relayout(state, WithoutOverflowWrap(PanelPage())); }

BENCHMARK(BM_LoadHistoryAnywhere)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadHistoryNormal)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RelayoutHistoryAnywhere)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RelayoutHistoryNormal)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) { return guibench::RunInApplication(argc, argv); }
