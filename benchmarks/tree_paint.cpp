// Painting the tree control beside Qt's QTreeView in the same run: a 1280 × 800 viewport with
// a header and five columns over 100,000 rows, at the top, the middle and the bottom; a full
// repaint, a one-line and a one-page scroll step (the scroll plus the repaint of the uncovered
// strip). Both draw the same texts in the same font; the tree draws each cell's text with
// TextRectEllipsis. Run with --dpr=2 for a device pixel ratio of 2 (set before the application
// starts, so one run measures one ratio). The figures are the GUI thread's CPU time per step.
#include <QAbstractItemModel>
#include <QApplication>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QHeaderView>
#include <QScrollBar>
#include <QTreeView>

#include <benchmark/benchmark.h>

#include <chrono>
#include <ctime>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "Branchwork.Core.h"
#include "Quillon.DrawingCanvas.h"

namespace {

constexpr int Rows = 100000;
constexpr int Columns = 5;
constexpr int RowHeight = 25;
constexpr int ColumnWidth = 256;

std::string CellText(int row, int column) {
  char buffer[96];
  switch (column) {
    case 0: std::snprintf(buffer, sizeof buffer, "host-%06d.example.net", row); break;
    case 1: std::snprintf(buffer, sizeof buffer, "%s", row % 7 == 0 ? "B" : "A+"); break;
    case 2: std::snprintf(buffer, sizeof buffer, "2027-%02d-%02d 12:00", row % 12 + 1, row % 28 + 1); break;
    case 3: std::snprintf(buffer, sizeof buffer, "TLS 1.%d", 2 + row % 2); break;
    default:
      std::snprintf(buffer, sizeof buffer, "CN=host-%06d.example.net, O=Example Certificate Authority Ltd", row);
  }
  return buffer;
}

struct PaintedTree : TBaseBrambleTree {
  void DoPaintNode(TBramblePaintInfo& pi) override {
    std::string text = CellText(int(pi.Node->Index), pi.Column);
    const TRect& r = pi.ContentRect;
    pi.Canvas->TextRectEllipsis(float(r.Left), float(r.Top), float(r.Width() - TextMargin()), float(r.Height()), text,
                                0, 5);
  }
};

class RowsModel : public QAbstractItemModel {
public:
  QModelIndex index(int row, int column, const QModelIndex& parent) const override {
    return parent.isValid() ? QModelIndex() : createIndex(row, column);
  }
  QModelIndex parent(const QModelIndex&) const override { return {}; }
  int rowCount(const QModelIndex& parent) const override { return parent.isValid() ? 0 : Rows; }
  int columnCount(const QModelIndex&) const override { return Columns; }
  QVariant data(const QModelIndex& index, int role) const override {
    if (role == Qt::DisplayRole) return QString::fromStdString(CellText(index.row(), index.column()));
    if (role == Qt::SizeHintRole) return QSize(ColumnWidth, RowHeight);
    return {};
  }
  QVariant headerData(int section, Qt::Orientation, int role) const override {
    if (role != Qt::DisplayRole) return {};
    const char* names[] = {"Host", "Grade", "Expires", "Protocol", "Subject"};
    return QString(names[section]);
  }
};

struct Views {
  PaintedTree Tree;
  RowsModel Model;
  QTreeView Peer;

  Views() {
    QFont font("DejaVu Sans", 9);
    Tree.setFont(font);
    Tree.Header().SetOptions(Tree.Header().Options() | Bit(TBrambleHeaderOption::hoVisible));
    Tree.Header().FontFamily = "DejaVu Sans";
    for (int i = 0; i < Columns; ++i) Tree.Header().Columns().Add()->SetWidth(ColumnWidth);
    Tree.CreateHandle();  // the window exists before the rows, as in a form
    Tree.SetRootNodeCount(Rows);
    Peer.setFont(font);
    Peer.setModel(&Model);
    Peer.setUniformRowHeights(true);
    Peer.setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    for (int i = 0; i < Columns; ++i) Peer.header()->resizeSection(i, ColumnWidth);
    // Same viewport size for both: 1280 × 800 inside whatever frame and bars they have.
    for (QAbstractScrollArea* w : {static_cast<QAbstractScrollArea*>(&Tree), static_cast<QAbstractScrollArea*>(&Peer)}) {
      w->resize(1280, 800);
      w->show();
    }
    QCoreApplication::processEvents();
    for (QAbstractScrollArea* w : {static_cast<QAbstractScrollArea*>(&Tree), static_cast<QAbstractScrollArea*>(&Peer)}) {
      QSize extra = QSize(1280, 800) - w->viewport()->size();
      w->resize(w->size() + extra);
    }
    QCoreApplication::processEvents();
    QElapsedTimer timer;
    timer.start();
    while (!Tree.InState(TBrambleTreeState::tsUseCache) && timer.elapsed() < 60000)
      QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
    if (!Tree.InState(TBrambleTreeState::tsUseCache)) std::fprintf(stderr, "the position cache was not built\n");
  }

  // Position: 0 top, 1 middle, 2 bottom.
  void MoveTo(int position) {
    int32_t range = std::max(0, Tree.RangeY() - Tree.ClientHeight());
    int32_t y = position == 0 ? 0 : position == 1 ? range / 2 : range;
    Tree.SetOffsetY(-y);
    QScrollBar* bar = Peer.verticalScrollBar();
    bar->setValue(position == 0 ? 0 : position == 1 ? bar->maximum() / 2 : bar->maximum());
    QCoreApplication::processEvents();
  }
};

Views& Shared() {
  static Views* views = new Views;
  return *views;
}

const char* PositionName(int64_t p) { return p == 0 ? "top" : p == 1 ? "middle" : "bottom"; }

// CPU time of the calling thread in milliseconds: on a machine shared with other work the wall
// clock mostly measures waiting.
double ThreadMs() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return double(ts.tv_sec) * 1e3 + double(ts.tv_nsec) / 1e6;
}

template <class A, class B>
void Compare(benchmark::State& state, A treeStep, B peerStep) {
  double treeMs = 0, peerMs = 0;
  int64_t rounds = 0;
  for (auto _ : state) {
    double a = ThreadMs();
    treeStep();
    double b = ThreadMs();
    peerStep();
    double c = ThreadMs();
    treeMs += b - a;
    peerMs += c - b;
    ++rounds;
  }
  state.counters["tree_ms"] = treeMs / double(rounds);
  state.counters["qtreeview_ms"] = peerMs / double(rounds);
  state.counters["ratio"] = treeMs / peerMs;
  state.SetLabel(std::string(PositionName(state.range(0))) + " dpr " +
                 std::to_string(Shared().Tree.viewport()->devicePixelRatioF()).substr(0, 3));
}

void BM_FullRepaint(benchmark::State& state) {
  Views& v = Shared();
  v.MoveTo(int(state.range(0)));
  Compare(state, [&] { v.Tree.viewport()->repaint(); }, [&] { v.Peer.viewport()->repaint(); });
}
BENCHMARK(BM_FullRepaint)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);

// One scroll step and the paint of the strip it uncovers; the direction alternates so the view
// stays where it is.
void ScrollStep(benchmark::State& state, bool page) {
  Views& v = Shared();
  int position = int(state.range(0));
  v.MoveTo(position);
  int sign = position == 2 ? 1 : -1;
  Compare(
      state,
      [&] {
        int32_t step = page ? v.Tree.ClientHeight() : RowHeight;
        v.Tree.SetOffsetY(v.Tree.OffsetY() + sign * step);
        QCoreApplication::processEvents();
      },
      [&] {
        QScrollBar* bar = v.Peer.verticalScrollBar();
        int step = page ? bar->pageStep() : RowHeight;
        bar->setValue(bar->value() - sign * step);
        QCoreApplication::processEvents();
        sign = -sign;
      });
}

void BM_ScrollLine(benchmark::State& state) { ScrollStep(state, false); }
BENCHMARK(BM_ScrollLine)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);

void BM_ScrollPage(benchmark::State& state) { ScrollStep(state, true); }
BENCHMARK(BM_ScrollPage)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  int kept = 1;
  for (int i = 1; i < argc; ++i) {
    if (std::strncmp(argv[i], "--dpr=", 6) == 0) qputenv("QT_SCALE_FACTOR", argv[i] + 6);
    else argv[kept++] = argv[i];
  }
  argc = kept;
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
