// The host table with 10,000 hosts beside a QTableView showing the same rows (texts, the status
// picture, the text colours, the grade as a coloured cell) in a 1280 × 800 window, same run:
// a full repaint, a one-page scroll step with its repaint, and a refresh with 10,000 unchanged
// snapshots (rebind, sort, repaint) against a model reset of the same rows with its repaint.
// Figures are the GUI thread's CPU time.
#include <QAbstractTableModel>
#include <QApplication>
#include <QCoreApplication>
#include <QHeaderView>
#include <QIcon>
#include <QScrollBar>
#include <QTableView>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "Base.DateUtils.h"
#include "Branchwork.ImageList.h"
#include "Common.Types.h"
#include "Core.Host.h"
#include "GUI.CanvasUtils.h"
#include "GUI.CommonTree.h"
#include "GUI.Resources.h"
#include "GUI.TableView.h"
#include "Quillon.SvgSetup.h"

namespace {

constexpr int Hosts = 10000;
const char* const StatusPictures[7] = {"STATUS_IMAGE_OK",          "STATUS_IMAGE_EXPIRING", "STATUS_IMAGE_PROBLEM",
                                       "STATUS_IMAGE_UNREACHABLE", "STATUS_IMAGE_TLS_ERROR", "STATUS_IMAGE_PENDING",
                                       "STATUS_IMAGE_CHECKING"};

std::vector<THostSnapshot> MakeSnapshots()
{
  const TCertStatus statuses[5] = {TCertStatus::csOK, TCertStatus::csOK, TCertStatus::csExpiring,
                                   TCertStatus::csExpired, TCertStatus::csUnreachable};
  const char grades[5] = {'A', 'B', 'C', 'F', '-'};
  std::vector<THostSnapshot> out;
  out.reserve(Hosts);
  const TDateTime now = NowUTC();
  for (int i = 0; i < Hosts; ++i) {
    THost host;
    host.ID = i + 1;
    char name[64];
    std::snprintf(name, sizeof name, "host-%05d.example.net", i);
    host.Address = name;
    if (i % 3 == 0)
      host.DisplayName = "Service " + std::to_string(i);
    host.SortOrder = i;
    THostSnapshot s(host);
    s.Status = s.LastStatus = statuses[i % 5];
    s.Grade = grades[i % 5];
    if (s.Status != TCertStatus::csUnreachable) {
      s.CertInfo.NotAfter = now + (i % 120) - 5 + 0.5;
      s.CertInfo.NotBefore = s.CertInfo.NotAfter - 90;
    }
    out.push_back(std::move(s));
  }
  return out;
}

QColor FromWindowColor(uint32_t c) { return QColor(int(c & 0xFF), int((c >> 8) & 0xFF), int((c >> 16) & 0xFF)); }

// The same rows for the QTableView: what the table shows, computed the same way on each call.
class TSnapshotModel : public QAbstractTableModel {
public:
  explicit TSnapshotModel(const std::vector<QIcon>& icons) : icons_(icons) {}
  void Reset(std::vector<THostSnapshot> rows)
  {
    beginResetModel();
    rows_ = std::move(rows);
    endResetModel();
  }
  int rowCount(const QModelIndex& parent) const override { return parent.isValid() ? 0 : int(rows_.size()); }
  int columnCount(const QModelIndex& parent) const override { return parent.isValid() ? 0 : 5; }
  QVariant headerData(int section, Qt::Orientation o, int role) const override
  {
    static const char* const names[5] = {"Name", "Host", "Grade", "Expires", "Status"};
    if (o == Qt::Horizontal && role == Qt::DisplayRole)
      return QString(names[section]);
    return {};
  }
  QVariant data(const QModelIndex& index, int role) const override
  {
    const THostSnapshot& s = rows_[size_t(index.row())];
    switch (role) {
      case Qt::DisplayRole:
        switch (index.column()) {
          case 0: return QString::fromStdString(s.DisplayText());
          case 1: return QString::fromStdString(s.AddressText());
          case 2: return s.Grade == '-' ? QVariant() : QVariant(QString(QChar(s.Grade)));
          case 3: return QString::fromStdString(s.ExpiryText());
          default: return QString::fromStdString(StatusText(s.Status));
        }
      case Qt::DecorationRole:
        if (index.column() == 0)
          return icons_[size_t(StatusImageIndex(s.Status))];
        return {};
      case Qt::ForegroundRole:
        if (index.column() == 4)
          return FromWindowColor(StatusColor(s.Status));
        if (index.column() == 3 && s.CertInfo.NotAfter != 0 && s.DaysLeft() <= 30)
          return FromWindowColor(0x1AC6FF);
        return {};
      case Qt::BackgroundRole:
        if (index.column() == 2 && s.Grade != '-')
          return FromWindowColor(GradeColor(s.Grade));
        return {};
      case Qt::TextAlignmentRole:
        if (index.column() == 2)
          return int(Qt::AlignCenter);
        return {};
      default: return {};
    }
  }

private:
  const std::vector<QIcon>& icons_;
  std::vector<THostSnapshot> rows_;
};

struct Views {
  TCustomImageList Images{16, 16};
  std::vector<QIcon> Icons;
  GUI::TBrambleStringTree Tree;
  std::unique_ptr<TTableViewHelper> Table;
  std::vector<THostSnapshot> Snapshots = MakeSnapshots();
  std::unique_ptr<TSnapshotModel> Model;
  QTableView Peer;

  Views()
  {
    SetUpSvgEngine();
    RegisterGuiResources();
    for (const char* name : StatusPictures) {
      QImage picture = RenderSvgResource(name, 16, 16);
      Images.Add(picture);
      Icons.push_back(QIcon(QPixmap::fromImage(picture)));
    }
    Tree.setFont(QFont("DejaVu Sans", 9));
    Tree.resize(1280, 800);
    Table = std::make_unique<TTableViewHelper>(&Tree, &Images);
    Tree.show();
    Table->SetSnapshots(Snapshots);

    Model = std::make_unique<TSnapshotModel>(Icons);
    Model->Reset(Snapshots);
    Peer.setFont(QFont("DejaVu Sans", 9));
    Peer.setModel(Model.get());
    Peer.verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    Peer.verticalHeader()->setDefaultSectionSize(int(Tree.DefaultNodeHeight()));
    Peer.verticalHeader()->hide();
    Peer.setSelectionBehavior(QAbstractItemView::SelectRows);
    Peer.setShowGrid(false);
    const int widths[5] = {170, 160, 60, 240, 130};
    for (int i = 0; i < 5; ++i)
      Peer.setColumnWidth(i, widths[i]);
    Peer.horizontalHeader()->setStretchLastSection(true);
    Peer.resize(1280, 800);
    Peer.show();
    for (int i = 0; i < 5; ++i)
      QCoreApplication::processEvents();
  }
};

Views& Shared()
{
  static Views* views = new Views;
  return *views;
}

double ThreadMs()
{
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return double(ts.tv_sec) * 1e3 + double(ts.tv_nsec) / 1e6;
}

void Report(benchmark::State& state, double tableMs, double peerMs, int64_t rounds)
{
  state.counters["table_ms"] = tableMs / double(rounds);
  state.counters["qtableview_ms"] = peerMs / double(rounds);
  state.counters["ratio"] = tableMs / peerMs;
}

void BM_FullRepaint(benchmark::State& state)
{
  Views& v = Shared();
  double tableMs = 0, peerMs = 0;
  int64_t rounds = 0;
  for (auto _ : state) {
    const double a = ThreadMs();
    v.Tree.viewport()->repaint();
    const double b = ThreadMs();
    v.Peer.viewport()->repaint();
    const double c = ThreadMs();
    tableMs += b - a;
    peerMs += c - b;
    ++rounds;
  }
  Report(state, tableMs, peerMs, rounds);
}
BENCHMARK(BM_FullRepaint)->Unit(benchmark::kMillisecond);

// One page down (back to the top at the end) and the repaint of what the step shows.
void BM_PageScroll(benchmark::State& state)
{
  Views& v = Shared();
  double tableMs = 0, peerMs = 0, moved = 0;
  int64_t rounds = 0;
  for (auto _ : state) {
    if (v.Peer.verticalScrollBar()->value() >= v.Peer.verticalScrollBar()->maximum()) {
      state.PauseTiming();
      v.Peer.verticalScrollBar()->setValue(0);
      v.Tree.SetOffsetY(0);
      QCoreApplication::processEvents();
      state.ResumeTiming();
    }
    const int32_t before = v.Tree.OffsetY();
    const double a = ThreadMs();
    v.Tree.ScrollBarAction(Qt::Vertical, QAbstractSlider::SliderPageStepAdd);
    v.Tree.viewport()->repaint();
    const double b = ThreadMs();
    moved += before - v.Tree.OffsetY();
    v.Peer.verticalScrollBar()->triggerAction(QAbstractSlider::SliderPageStepAdd);
    v.Peer.viewport()->repaint();
    const double c = ThreadMs();
    tableMs += b - a;
    peerMs += c - b;
    ++rounds;
  }
  Report(state, tableMs, peerMs, rounds);
  state.counters["table_step_px"] = moved / double(rounds);  // what one step scrolled the table
}
BENCHMARK(BM_PageScroll)->Unit(benchmark::kMillisecond);

// A refresh whose 10,000 snapshots equal the shown ones: the table rebinds, sorts and repaints;
// the peer resets its model with the same rows and repaints. The copies are made untimed.
void BM_RefreshUnchanged(benchmark::State& state)
{
  Views& v = Shared();
  double tableMs = 0, peerMs = 0;
  int64_t rounds = 0;
  for (auto _ : state) {
    state.PauseTiming();
    std::vector<THostSnapshot> forTable = v.Snapshots;
    std::vector<THostSnapshot> forPeer = v.Snapshots;
    state.ResumeTiming();
    const double a = ThreadMs();
    v.Table->SetSnapshots(std::move(forTable));
    v.Tree.viewport()->repaint();
    const double b = ThreadMs();
    v.Model->Reset(std::move(forPeer));
    v.Peer.viewport()->repaint();
    const double c = ThreadMs();
    tableMs += b - a;
    peerMs += c - b;
    ++rounds;
  }
  Report(state, tableMs, peerMs, rounds);
}
BENCHMARK(BM_RefreshUnchanged)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv)
{
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
    qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
