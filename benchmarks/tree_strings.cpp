// The string tree beside a tree whose cell painting is a plain TextRectEllipsis of the same
// texts (1280 × 800 viewport, header, five columns, 100,000 rows, full repaint at the top, the
// middle and the bottom): what OnGetText, the ellipsis and the text colours add. And SortTree
// of 100,000 top-level nodes by their text beside std::stable_sort of the same nodes through
// the same comparison, in the same run. Figures are the GUI thread's CPU time.
#include <QApplication>
#include <QCoreApplication>
#include <QElapsedTimer>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "Branchwork.Core.h"
#include "Quillon.DrawingCanvas.h"

namespace {

constexpr int Rows = 100000;
constexpr int Columns = 5;
// Five columns of 256 px add up to 1280 px, the viewport's width, so every column is painted in
// full.
constexpr int ColumnWidth = 256;

// The text depends on the row and column alone, so both trees paint the same strings. Row 13 gives
// "host-000013.example.net", "A+", "2027-02-14 12:00" and "TLS 1.3"; column 4 falls to the default
// case.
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

struct PlainTree : TBaseBrambleTree {
  // Builds its text with CellText while painting, as the string tree's OnGetText handler does, so
  // that cost is in both figures and cancels out of their difference.
  void DoPaintNode(TBramblePaintInfo& pi) override {
    std::string text = CellText(int(pi.Node->Index), pi.Column);
    const TRect& r = pi.ContentRect;
    pi.Canvas->TextRectEllipsis(float(r.Left), float(r.Top), float(r.Width() - TextMargin()), float(r.Height()), text,
                                0, 5);
  }
};

template <class T>
void Prepare(T& tree) {
  tree.setFont(QFont("DejaVu Sans", 9));
  tree.Header().SetOptions(tree.Header().Options() | Bit(TBrambleHeaderOption::hoVisible));
  tree.Header().FontFamily = "DejaVu Sans";
  for (int i = 0; i < Columns; ++i) tree.Header().Columns().Add()->SetWidth(ColumnWidth);
  tree.CreateHandle();
  tree.SetRootNodeCount(Rows);
  tree.resize(1280, 800);
  tree.show();
  QCoreApplication::processEvents();
  // The size set above is the widget's, not the viewport's. A viewport of 1280 × 776 would give an
  // extra of 0 × 24, which the second resize adds.
  QSize extra = QSize(1280, 800) - tree.viewport()->size();
  tree.resize(tree.size() + extra);
  QCoreApplication::processEvents();
  QElapsedTimer timer;
  timer.start();
  // Pumps events until the tree reports tsUseCache, so preparation still under way does not run
  // into the timed repaints. After 60 seconds it goes on regardless.
  while (!tree.InState(TBrambleTreeState::tsUseCache) && timer.elapsed() < 60000)
    QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
}

struct Views {
  PlainTree Plain;
  TBrambleStringTree Strings;
  Views() {
    // Both handlers are set before Prepare shows the tree, so its first paint already has texts
    // and colours.
    Strings.OnGetText = [](TBaseBrambleTree*, PBrambleNode n, TColumnIndex c, TBrambleStringTextType, std::string& s) {
      s = CellText(int(n->Index), c);
    };
    // Colours per cell, as the table view sets them.
    Strings.OnPaintText = [](TBaseBrambleTree*, TQuillonDrawingCanvas* canvas, PBrambleNode n, TColumnIndex c,
                             TBrambleStringTextType) {
      // Column 1 of every seventh row, the same rows for which CellText returns "B".
      if (c == 1 && n->Index % 7 == 0) canvas->Font.Color = TQuillonWebColor::Create(200, 0, 0, 255);
    };
    Prepare(Plain);
    Prepare(Strings);
  }
  // Takes 0 for the top, 1 for the middle and anything else for the bottom. Offsets run from 0
  // down to minus the scrollable height, which is held at 0 when the rows fit the view. Pending
  // events are handled here, ahead of the timed loop.
  void MoveTo(int position) {
    for (TBaseBrambleTree* t : {static_cast<TBaseBrambleTree*>(&Plain), static_cast<TBaseBrambleTree*>(&Strings)}) {
      int32_t range = std::max(0, t->RangeY() - t->ClientHeight());
      t->SetOffsetY(-(position == 0 ? 0 : position == 1 ? range / 2 : range));
    }
    QCoreApplication::processEvents();
  }
};

Views& Shared() {
  // Built on first use, when main's QApplication already exists, and never deleted, so no widget
  // is destroyed after the application object.
  static Views* views = new Views;
  return *views;
}

double ThreadMs() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return double(ts.tv_sec) * 1e3 + double(ts.tv_nsec) / 1e6;
}

void BM_StringTreeRepaint(benchmark::State& state) {
  Views& v = Shared();
  v.MoveTo(int(state.range(0)));
  double plainMs = 0, stringMs = 0;
  int64_t rounds = 0;
  for (auto _ : state) {
    double a = ThreadMs();
    // repaint() paints before it returns, so the whole paint falls between two clock readings.
    v.Plain.viewport()->repaint();
    double b = ThreadMs();
    v.Strings.viewport()->repaint();
    double c = ThreadMs();
    plainMs += b - a;
    stringMs += c - b;
    ++rounds;
  }
  state.counters["plain_ms"] = plainMs / double(rounds);
  state.counters["string_ms"] = stringMs / double(rounds);
  // The extra share over the plain tree: 10 ms plain and 13 ms string give 0.3.
  state.counters["added"] = stringMs / plainMs - 1.0;
  state.SetLabel(state.range(0) == 0 ? "top" : state.range(0) == 1 ? "middle" : "bottom");
}
BENCHMARK(BM_StringTreeRepaint)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);

// Sorting 100,000 top-level nodes by a text kept per node.
struct SortFixture {
  TBaseBrambleTree Tree;
  std::vector<std::string> Keys;
  SortFixture() {
    Tree.TreeOptions().SetAutoOptions(
        TBrambleAutoOptions(Tree.TreeOptions().AutoOptions() & ~Bit(TBrambleAutoOption::toAutoSort)));
    Tree.SetNodeDataSize(sizeof(uint32_t));
    Tree.SetRootNodeCount(Rows);
    // The fixed seed gives the same keys in each run. 100,000 keys drawn from 50,000 values must
    // contain duplicates, so the sorts also meet ties.
    std::mt19937 random(11);
    uint32_t i = 0;
    for (PBrambleNode n = Tree.GetFirst(); n; n = n->NextSibling) {
      *Tree.GetNodeData<uint32_t>(n) = i++;
      Keys.push_back("host-" + std::to_string(random() % 50000) + ".example.net");
    }
    Tree.OnCompareNodes = [this](TBaseBrambleTree*, PBrambleNode a, PBrambleNode b, TColumnIndex, int32_t& r) {
      r = Compare(a, b);
    };
  }
  // Each node's data holds its place in Keys, which stays valid when sorting moves the node. The
  // order is by characters: "host-10." comes before "host-9.".
  int32_t Compare(PBrambleNode a, PBrambleNode b) {
    return Keys[*Tree.GetNodeData<uint32_t>(a)].compare(Keys[*Tree.GetNodeData<uint32_t>(b)]);
  }
  // Sorts by the stored number to undo the last round's sort, then puts the text comparison back
  // for the timed one.
  void Shuffle() {
    // Back to the index order the keys were made for.
    Tree.OnCompareNodes = [this](TBaseBrambleTree*, PBrambleNode a, PBrambleNode b, TColumnIndex, int32_t& r) {
      uint32_t x = *Tree.GetNodeData<uint32_t>(a), y = *Tree.GetNodeData<uint32_t>(b);
      r = x < y ? -1 : x > y ? 1 : 0;
    };
    Tree.SortTree(0, TSortDirection::sdAscending);
    Tree.OnCompareNodes = [this](TBaseBrambleTree*, PBrambleNode a, PBrambleNode b, TColumnIndex, int32_t& r) {
      r = Compare(a, b);
    };
  }
};

void BM_SortTree(benchmark::State& state) {
  static SortFixture* f = new SortFixture;
  std::vector<PBrambleNode> nodes;
  double treeMs = 0, stdMs = 0;
  int64_t rounds = 0;
  for (auto _ : state) {
    state.PauseTiming();
    f->Shuffle();
    nodes.clear();
    // Copied after Shuffle and before SortTree, so both sorts start from the same order.
    for (PBrambleNode n = f->Tree.GetFirst(); n; n = n->NextSibling) nodes.push_back(n);
    state.ResumeTiming();
    double a = ThreadMs();
    f->Tree.SortTree(0, TSortDirection::sdAscending);
    double b = ThreadMs();
    // Calls the tree's own handler so both sorts pay for the same comparison; only the pointers in
    // the vector move.
    std::stable_sort(nodes.begin(), nodes.end(), [&](PBrambleNode x, PBrambleNode y) {
      int32_t r = 0;
      f->Tree.OnCompareNodes(&f->Tree, x, y, 0, r);
      return r < 0;
    });
    double c = ThreadMs();
    treeMs += b - a;
    stdMs += c - b;
    ++rounds;
  }
  state.counters["sorttree_ms"] = treeMs / double(rounds);
  state.counters["stable_sort_ms"] = stdMs / double(rounds);
  state.counters["ratio"] = treeMs / stdMs;
}
BENCHMARK(BM_SortTree)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

int main(int argc, char** argv) {
  // Has to come before QApplication, which picks its platform when constructed; a value already
  // set is kept.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
