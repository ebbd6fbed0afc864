// The host table with 10,000 hosts beside a QTableView showing the same rows (texts, the status
// picture, the text colours, the grade as a coloured cell) in a 1280 × 800 window, same run:
// a full repaint, a one-page scroll step with its repaint, and a refresh with 10,000 unchanged
// snapshots (rebind, sort, repaint) against a model reset of the same rows with its repaint.
// Figures are the GUI thread's CPU time.
#include <QAbstractTableModel>
#include <QCoreApplication>
#include <QHeaderView>
#include <QIcon>
#include <QScrollBar>
#include <QTableView>

#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "Branchwork.ImageList.h"
#include "Common.Types.h"
#include "Core.Host.h"
#include "GUI.CanvasUtils.h"
#include "GUI.CommonTree.h"
#include "GUI.Resources.h"
#include "GUI.TableView.h"
#include "GuiBenchHosts.h"
#include "Quillon.SvgSetup.h"

namespace {

constexpr int Hosts = 10000;
const char* const StatusPictures[7] = {"STATUS_IMAGE_OK",          "STATUS_IMAGE_EXPIRING", "STATUS_IMAGE_PROBLEM",
                                       "STATUS_IMAGE_UNREACHABLE", "STATUS_IMAGE_TLS_ERROR", "STATUS_IMAGE_PENDING",
                                       "STATUS_IMAGE_CHECKING"};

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
  std::vector<THostSnapshot> Snapshots = guibench::MakeSnapshots(Hosts);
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
    Table = std::make_unique<TTableViewHelper>(&Tree, &Images);
    guibench::ShowPage(Tree);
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
    guibench::ShowPage(Peer);
    guibench::Settle();
  }
};

Views& Shared()
{
  static Views* views = new Views;
  return *views;
}

// The table's step and the peer's step, each round, on the GUI thread's CPU clock.
struct TSideBySide {
  double TableMs = 0, PeerMs = 0;
  int64_t Rounds = 0;

  template <class TableStep, class PeerStep>
  void Round(TableStep&& table, PeerStep&& peer)
  {
    TableMs += guibench::ThreadMsOf(table);
    PeerMs += guibench::ThreadMsOf(peer);
    ++Rounds;
  }
  void Report(benchmark::State& state) const
  {
    state.counters["table_ms"] = TableMs / double(Rounds);
    state.counters["qtableview_ms"] = PeerMs / double(Rounds);
    state.counters["ratio"] = TableMs / PeerMs;
  }
};

void BM_FullRepaint(benchmark::State& state)
{
  Views& v = Shared();
  TSideBySide timed;
  for (auto _ : state)
    timed.Round([&] { v.Tree.viewport()->repaint(); }, [&] { v.Peer.viewport()->repaint(); });
  timed.Report(state);
}
BENCHMARK(BM_FullRepaint)->Unit(benchmark::kMillisecond);

// One page down (back to the top at the end) and the repaint of what the step shows.
void BM_PageScroll(benchmark::State& state)
{
  Views& v = Shared();
  TSideBySide timed;
  double moved = 0;
  for (auto _ : state) {
    if (v.Peer.verticalScrollBar()->value() >= v.Peer.verticalScrollBar()->maximum()) {
      state.PauseTiming();
      v.Peer.verticalScrollBar()->setValue(0);
      v.Tree.SetOffsetY(0);
      QCoreApplication::processEvents();
      state.ResumeTiming();
    }
    const int32_t before = v.Tree.OffsetY();
    timed.Round(
        [&] {
          v.Tree.ScrollBarAction(Qt::Vertical, QAbstractSlider::SliderPageStepAdd);
          v.Tree.viewport()->repaint();
        },
        [&] {
          v.Peer.verticalScrollBar()->triggerAction(QAbstractSlider::SliderPageStepAdd);
          v.Peer.viewport()->repaint();
        });
    moved += before - v.Tree.OffsetY();
  }
  timed.Report(state);
  state.counters["table_step_px"] = moved / double(timed.Rounds);  // what one step scrolled the table
}
BENCHMARK(BM_PageScroll)->Unit(benchmark::kMillisecond);

// A refresh whose 10,000 snapshots equal the shown ones: the table rebinds, sorts and repaints;
// the peer resets its model with the same rows and repaints. The copies are made untimed.
void BM_RefreshUnchanged(benchmark::State& state)
{
  Views& v = Shared();
  TSideBySide timed;
  for (auto _ : state) {
    state.PauseTiming();
    std::vector<THostSnapshot> forTable = v.Snapshots;
    std::vector<THostSnapshot> forPeer = v.Snapshots;
    state.ResumeTiming();
    timed.Round(
        [&] {
          v.Table->SetSnapshots(std::move(forTable));
          v.Tree.viewport()->repaint();
        },
        [&] {
          v.Model->Reset(std::move(forPeer));
          v.Peer.viewport()->repaint();
        });
  }
  timed.Report(state);
}
BENCHMARK(BM_RefreshUnchanged)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv)
{
  return guibench::RunInApplication(argc, argv);
}
