// Window timers of the tree control, header scaling and loading.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimerEvent>
#include <QWidget>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "Branchwork.Core.h"
#include "Branchwork.Platform.h"

namespace {

// Sorts timer events by origin. timerEvent asks TreeTimerOfEvent for the window timer behind an
// event: a non-zero id goes on to TreeTimerProc, and a zero means some other timer, whose Qt
// number lands in foreign. A window timer without a callback comes back through event as a
// TTreeTimerMessage and lands in ids, so the two lists tell the tests which way a tick went.
class TimerWidget : public QWidget {
public:
  std::vector<int> ids;
  std::vector<int> foreign;

protected:
  void timerEvent(QTimerEvent* e) override {
    if (uintptr_t id = TreeTimerOfEvent(this, e)) TreeTimerProc(this, id);
    else foreign.push_back(e->timerId());
  }
  bool event(QEvent* e) override {
    if (e->type() != TTreeTimerMessage::MessageType()) return QWidget::event(e);
    ids.push_back(int(static_cast<TTreeTimerMessage*>(e)->Id));
    return true;
  }
};

// Returns without a word when the time runs out, so the expectation after each call has to check
// that the condition really came true.
template <class F>
void Spin(F done, int ms = 3000) {
  QElapsedTimer t;
  t.start();
  while (!done() && t.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

TEST(TreeTimers, WindowlessTimersNeedACallback) {
  EXPECT_EQ(TreeSetTimer(nullptr, 5, 10), 0u);
  int fired = 0;
  uintptr_t id = TreeSetTimer(nullptr, 5, 10, [&](uintptr_t) { ++fired; });
  EXPECT_NE(id, 0u);
  EXPECT_NE(id, 5u);  // a fresh id
  Spin([&] { return fired > 0; });
  EXPECT_GT(fired, 0);
  EXPECT_TRUE(TreeKillTimer(nullptr, id));
  // The first kill removed the entry, so a second one finds nothing and reports false.
  EXPECT_FALSE(TreeKillTimer(nullptr, id));
}

TEST(TreeTimers, WindowTimersDeliverTheirIdPerWindow) {
  TimerWidget a, b;
  EXPECT_EQ(TreeSetTimer(&a, 5, 10), 5u);
  EXPECT_EQ(TreeSetTimer(&b, 5, 10), 5u);  // same id, other window: its own timer
  TreeTimerProc(&a, 99);                   // no entry: ignored
  Spin([&] { return !a.ids.empty() && !b.ids.empty(); });
  EXPECT_EQ(a.ids.front(), 5);
  EXPECT_EQ(b.ids.front(), 5);
  TreeKillTimer(&a, 5);
  // The kill is keyed by window and id together: window b keeps its timer 5 after window a has
  // lost its own.
  EXPECT_TRUE(TreeTimerActive(&b, 5));
  EXPECT_FALSE(TreeTimerActive(&a, 5));
  TreeForgetTimers(&a);
  TreeForgetTimers(&b);
  EXPECT_GT(GetTickCountMs() + 1, 0u);
}

TEST(TreeTimers, TimerEventsOfOtherTimersAreNotTheWindowTimers) {
  TimerWidget w;
  // With a period of a minute this timer can't fire during the test, so an entry in ids could only
  // come from the stray event below.
  TreeSetTimer(&w, 5, 60000);
  QTimerEvent stray(5);  // a timer event that no window timer sent, with a colliding number
  QCoreApplication::sendEvent(&w, &stray);
  EXPECT_TRUE(w.ids.empty());
  EXPECT_EQ(w.foreign, std::vector<int>{5});
  // Qt's own timer on the same window keeps going to the window's own handling.
  int qtId = w.startTimer(5);
  Spin([&] { return !w.foreign.empty() && w.foreign.back() == qtId; });
  EXPECT_EQ(w.foreign.back(), qtId);
  EXPECT_TRUE(w.ids.empty());
  w.killTimer(qtId);
}

TEST(TreeTimers, TimersGoWithTheirWindow) {
  int fired = 0;
  auto w = std::make_unique<TimerWidget>();
  // After the reset this pointer dangles. The calls below use it purely as a lookup key, and they
  // must find no entry for it without touching the widget.
  QWidget* gone = w.get();
  TreeSetTimer(gone, 4, 1);
  TreeSetTimer(gone, 6, 1, [&](uintptr_t) { ++fired; });  // a callback timer of the window
  EXPECT_TRUE(TreeTimerActive(gone, 4));
  EXPECT_TRUE(TreeTimerActive(gone, 6));
  w.reset();
  EXPECT_FALSE(TreeTimerActive(gone, 4));
  EXPECT_FALSE(TreeTimerActive(gone, 6));
  EXPECT_FALSE(TreeKillTimer(gone, 4));
  TreeTimerProc(gone, 6);  // no entry any more: nothing runs
  QElapsedTimer t;
  // Fifty milliseconds are many periods of a 1 ms timer, so a callback that outlived its window
  // would show up in fired.
  t.start();
  while (t.elapsed() < 50) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  EXPECT_EQ(fired, 0);
}

TEST(TreeTimers, ACallbackReplacesTheMessageAndBack) {
  TimerWidget w;
  int fired = 0;
  // Adding the id instead of one also checks the argument: two ticks give 6, and a sum that 3
  // doesn't divide would mean a wrong id.
  TreeSetTimer(&w, 3, 5, [&](uintptr_t id) { fired += int(id); });
  Spin([&] { return fired > 0; });
  EXPECT_EQ(fired % 3, 0);
  EXPECT_TRUE(w.ids.empty());
  TreeSetTimer(&w, 3, 5);  // the same id without a callback: messages again
  // No events run between replacing the timer and this reset, so a later count could only come
  // from the old callback still being called.
  fired = 0;
  Spin([&] { return !w.ids.empty(); });
  EXPECT_EQ(w.ids.front(), 3);
  EXPECT_EQ(fired, 0);
}

TEST(TreeScaling, HeaderChangeScaleAndMetrics) {
  TBaseBrambleTree t;
  t.CreateHandle();
  t.resize(400, 300);
  TBrambleHeader& h = t.Header();
  h.Columns().Add()->SetWidth(100);
  // The factor is the first argument over the second: a width of 100 becomes 100 * 2 / 1 = 200,
  // and ScaleMetrics with 0.5 then brings it back to 100.
  t.ChangeScale(2, 1);
  EXPECT_EQ(h.Height(), 50);
  EXPECT_EQ(h.Columns()[0]->Width(), 200);
  h.ScaleMetrics(0.5, 0.5);
  EXPECT_EQ(h.Columns()[0]->Width(), 100);
  EXPECT_EQ(h.MinHeight(), 10);  // at its default: not scaled
}

TEST(TreeLoading, SettersStoreWhileLoading) {
  TBaseBrambleTree t;
  t.BeginLoad();
  // Both indexes name columns that don't exist yet, as they can while a tree is being loaded. Even
  // after the three columns are added, 4 stays out of range.
  t.Header().SetMainColumn(3);
  t.Header().SetSortColumn(4);
  for (int i = 0; i < 3; ++i) t.Header().Columns().Add();
  // Column 0 goes to position 2 and column 2 to position 0, while column 1 keeps the middle, hence
  // the order 2, 1, 0 once loading ends.
  t.Header().Columns()[0]->SetPosition(2);
  t.Header().Columns()[2]->SetPosition(0);
  EXPECT_EQ(t.Header().SortColumn(), 4);  // stored unclamped
  // During loading the count is just noted and the state flag set; Loaded creates the six nodes
  // and clears the flag.
  t.SetRootNodeCount(6);
  EXPECT_EQ(t.TotalCount(), 0u);
  EXPECT_TRUE(t.InState(TBrambleTreeState::tsNeedRootCountUpdate));
  t.Loaded();
  EXPECT_EQ(t.TotalCount(), 6u);
  EXPECT_FALSE(t.InState(TBrambleTreeState::tsNeedRootCountUpdate));
  EXPECT_EQ(t.Header().Columns().PositionToIndex(), (std::vector<TColumnIndex>{2, 1, 0}));
}

}  // namespace

namespace {

TEST(TreeAssign, CopiesSettingsAndRowCount) {
  TBaseBrambleTree a, b;
  a.SetRootNodeCount(4);
  a.SetIndent(30);
  a.ChangeDelay = 50;
  a.Header().Columns().Add()->SetText("Name");
  a.TreeOptions().SetMiscOptions(a.TreeOptions().MiscOptions() | Bit(TBrambleMiscOption::toCheckSupport));
  b.Assign(a);
  EXPECT_EQ(b.RootNodeCount(), 4u);
  EXPECT_EQ(b.Indent(), 30u);
  EXPECT_EQ(b.ChangeDelay, 50u);
  EXPECT_EQ(b.Header().Columns().Count(), 1);
  EXPECT_EQ(b.Header().Columns()[0]->Text(), "Name");
  EXPECT_TRUE(b.TreeOptions().Has(TBrambleMiscOption::toCheckSupport));
}

TEST(TreeColumnsFit, SpringColumnsAndAutoFit) {
  struct WideTree : TBaseBrambleTree {
    // The width grows with the row: five rows give 30, 40, 50, 60 and 70, so the last one decides
    // the fitted width.
    int32_t DoGetNodeWidth(PBrambleNode n, TColumnIndex) override { return 30 + int32_t(n->Index) * 10; }
  } t;
  t.resize(400, 300);
  t.show();
  t.CreateHandle();
  TBrambleHeader& h = t.Header();
  h.SetOptions(h.Options() | Bit(TBrambleHeaderOption::hoAutoSpring) | Bit(TBrambleHeaderOption::hoVisible));
  TBrambleTreeColumn* c = h.Columns().Add();
  h.Columns().Add();
  c->SetOptions(c->Options() | Bit(TBrambleColumnOption::coAutoSpring));
  c->SetWidth(100);
  t.resize(410, 300);  // the first resize only records the width
  // The window grows by 20 from the recorded 410, and the one column with coAutoSpring takes it
  // all: 100 + 20 = 120.
  t.resize(430, 300);
  EXPECT_EQ(c->Width(), 120);
  t.SetRootNodeCount(5);
  h.AutoFitColumns(TBrambleAutoFitType::smaNoColumn, 1, 1);
  EXPECT_EQ(h.Columns()[1]->Width(), 4 + 70);  // margin + the widest cell
}

}  // namespace
