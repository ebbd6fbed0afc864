// Drag and drop over the tree: drop modes above, on and below a node (always on the node
// without the drop mark), the drop target expanded after AutoExpandDelay, scrolling near the
// edges, Qt's drag events on the viewport reaching OnDragOver and OnDragDrop, and a drag
// started by moving a pressed node.
#include <QApplication>
#include <QMimeData>
#include <QTest>

#include <gtest/gtest.h>

#include <vector>

#include "Branchwork.Core.h"
#include "Branchwork.Platform.h"

namespace {

using TS = TBrambleTreeState;
using PO = TBramblePaintOption;
using DM = TBrambleDropMode;

struct DragTree : TBrambleStringTree {
  int Started = 0;
  void StartNodeDrag() override {
    ++Started;
    DragFinished();
  }
};

struct DragDrop : ::testing::Test {
  DragTree t;
  void SetUp() override {
    t.setFont(QFont("DejaVu Sans", 9));
    t.resize(300, 200);
    t.SetRootNodeCount(30);
    t.show();
    QApplication::processEvents();
  }
  PBrambleNode Top(int i) {
    PBrambleNode n = t.GetFirstChild(t.RootNode());
    while (i-- > 0 && n) n = n->NextSibling;
    return n;
  }
  void Over(TPoint p) { t.DragOverTree(nullptr, 0, TDragState::dsDragMove, p); }
  void Paint(uint64_t set, uint64_t clear = 0) {
    t.TreeOptions().SetPaintOptions(TBramblePaintOptions((t.TreeOptions().PaintOptions() | set) & ~clear));
  }
};

TEST_F(DragDrop, ModesAboveOnAndBelowTheNode) {
  Paint(Bit(PO::toShowDropmark));
  TRect label = t.GetDisplayRect(Top(2), NoColumn, true);
  struct Case { TPoint p; PBrambleNode node; DM mode; };
  const Case cases[] = {
      {{280, 2 * 25 + 3}, Top(2), DM::dmAbove},    // upper half, right of the text
      {{280, 2 * 25 + 20}, Top(2), DM::dmBelow},   // lower half
      {{label.Left + 3, 2 * 25 + 20}, Top(2), DM::dmOnNode},  // on the text
  };
  for (const Case& c : cases) {
    Over(c.p);
    EXPECT_EQ(t.DropTargetNode(), c.node) << c.p.X << "," << c.p.Y;
    EXPECT_EQ(t.LastDropMode(), c.mode) << c.p.X << "," << c.p.Y;
  }
  // Without the drop mark every position on a row is on the node.
  Paint(0, Bit(PO::toShowDropmark));
  Over({280, 2 * 25 + 3});
  EXPECT_EQ(t.LastDropMode(), DM::dmOnNode);
  Over({280, 2 * 25 + 22});
  EXPECT_EQ(t.LastDropMode(), DM::dmOnNode);
  // No node: nowhere.
  t.SetRootNodeCount(2);
  Over({100, 150});
  EXPECT_EQ(t.DropTargetNode(), nullptr);
  EXPECT_EQ(t.LastDropMode(), DM::dmNowhere);
}

TEST_F(DragDrop, CollapsedTargetExpandsAfterTheDelay) {
  t.SetChildCountOf(Top(1), 3);
  // Long enough that a busy machine does not reach it between the first two looks.
  t.AutoExpandDelay = 500;
  Over({100, 25 + 12});
  EXPECT_TRUE(TreeTimerActive(&t, BrambleExpandTimer));
  EXPECT_FALSE(t.Expanded(Top(1)));
  QTest::qWait(20);
  EXPECT_FALSE(t.Expanded(Top(1)));
  EXPECT_TRUE(QTest::qWaitFor([&] { return t.Expanded(Top(1)); }, 30000));
  EXPECT_FALSE(TreeTimerActive(&t, BrambleExpandTimer));
  // Moving to another node before the delay stops the timer.
  t.SetChildCountOf(Top(6), 2);
  Over({100, 6 * 25 + 12});
  Over({100, 7 * 25 + 12});
  QTest::qWait(800);
  EXPECT_FALSE(t.Expanded(Top(6)));
}

TEST_F(DragDrop, NearTheEdgesTheTreeScrolls) {
  t.AutoScrollDelay = 0;
  t.DoStateChange(Bit(TS::tsDragging));  // as a drag entering the window leaves it
  t.TreeOptions().SetAutoOptions(t.TreeOptions().AutoOptions() | Bit(TBrambleAutoOption::toAutoScroll));
  // At the top already: nothing to scroll, the up direction is dropped.
  Over({100, 2});
  EXPECT_EQ(t.OffsetY(), 0);
  EXPECT_EQ(t.DragScrollDirections() & Bit(TScrollDirection::sdUp), 0u);
  int32_t bottom = t.ClientHeight() - 2;
  Over({100, bottom});
  EXPECT_EQ(t.OffsetY(), -int32_t(t.ScrollBarOptions().VerticalIncrement));
  Over({100, 2});
  EXPECT_EQ(t.OffsetY(), 0);
}

TEST_F(DragDrop, QtDragEventsReachTheEvents) {
  Paint(Bit(PO::toShowDropmark));
  std::vector<TDragState> states;
  std::vector<DM> modes;
  int drops = 0;
  PBrambleNode dropTarget = nullptr;
  t.OnDragOver = [&](TBaseBrambleTree* tree, QObject*, TShiftState, TDragState s, TPoint, DM m, bool& accept) {
    states.push_back(s);
    modes.push_back(m);
    accept = true;
    (void)tree;
  };
  t.OnDragDrop = [&](TBaseBrambleTree* tree, QObject*, TShiftState shift, TPoint, DM m) {
    ++drops;
    dropTarget = tree->DropTargetNode();
    EXPECT_EQ(m, DM::dmBelow);
    EXPECT_TRUE(shift & Bit(TShiftStateMember::ssCtrl));
  };
  QMimeData mime;
  mime.setData(TBaseBrambleTree::DragMimeType(), "x");
  QPoint p(280, 4 * 25 + 20);
  QDragEnterEvent enter(p, Qt::MoveAction, &mime, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(t.viewport(), &enter);
  EXPECT_TRUE(enter.isAccepted());
  EXPECT_TRUE(t.InState(TS::tsDragging));
  QDragMoveEvent move(p, Qt::MoveAction, &mime, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(t.viewport(), &move);
  EXPECT_TRUE(move.isAccepted());
  EXPECT_EQ(t.DropTargetNode(), Top(4));
  QDropEvent drop(QPointF(p), Qt::MoveAction, &mime, Qt::LeftButton, Qt::ControlModifier);
  QApplication::sendEvent(t.viewport(), &drop);
  EXPECT_EQ(drops, 1);
  EXPECT_EQ(dropTarget, Top(4));
  EXPECT_EQ(t.DropTargetNode(), nullptr);
  EXPECT_FALSE(t.InState(TS::tsDragging));
  ASSERT_GE(states.size(), 2u);
  EXPECT_EQ(states[0], TDragState::dsDragEnter);
  EXPECT_EQ(states[1], TDragState::dsDragMove);
  EXPECT_EQ(modes[1], DM::dmBelow);
  // A drag that leaves clears the target.
  QApplication::sendEvent(t.viewport(), &enter);
  QDragLeaveEvent leave;
  QApplication::sendEvent(t.viewport(), &leave);
  EXPECT_EQ(t.DropTargetNode(), nullptr);
  EXPECT_EQ(states.back(), TDragState::dsDragLeave);
}

TEST_F(DragDrop, MovingAPressedNodePastTheThresholdStartsTheDrag) {
  t.OnDragAllowed = [](TBaseBrambleTree*, PBrambleNode, TColumnIndex, bool& allowed) { allowed = true; };
  t.TreeOptions().SetMiscOptions(t.TreeOptions().MiscOptions() | Bit(TBrambleMiscOption::toFullRowDrag));
  TRect label = t.GetDisplayRect(Top(3), NoColumn, true);
  QPoint start(label.Left + 4, 3 * 25 + 12);
  QTest::mousePress(t.viewport(), Qt::LeftButton, {}, start);
  ASSERT_TRUE(t.InState(TS::tsDragPending));
  QMouseEvent small(QEvent::MouseMove, QPointF(start + QPoint(1, 0)), t.viewport()->mapToGlobal(QPointF(start)),
                    Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(t.viewport(), &small);
  EXPECT_EQ(t.Started, 0);
  QPoint far = start + QPoint(QApplication::startDragDistance() + 2, 0);
  QMouseEvent big(QEvent::MouseMove, QPointF(far), t.viewport()->mapToGlobal(QPointF(far)), Qt::NoButton,
                  Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(t.viewport(), &big);
  EXPECT_EQ(t.Started, 1);
  // The finished drag ended the button state it began with.
  EXPECT_FALSE(t.InState(TS::tsLeftButtonDown));
  EXPECT_FALSE(t.InState(TS::tsDragging));
  EXPECT_FALSE(t.InState(TS::tsDragPending));
}

}  // namespace

namespace {

TEST_F(DragDrop, AutomaticModeDecidesADragOnTheLabelOrWithFullRowDrag) {
  // Full-row selection (the default) makes a press on the text a cell hit: only toFullRowDrag
  // then lets it start a drag; without full-row selection the text itself does, unless simple
  // selection drawing takes the text for no hit at all.
  using SO = TBrambleSelectionOption;
  using MO = TBrambleMiscOption;
  struct Case { bool fullRowSelect, simpleDraw, fullRowDrag, onText, decided; };
  const Case cases[] = {
      {true, true, false, true, false},   {true, true, true, true, true},    {true, true, true, false, true},
      {false, false, false, true, true},  {false, false, false, false, false}, {false, true, false, true, false},
  };
  t.DragMode = TBrambleDragMode::dmAutomatic;
  for (const Case& c : cases) {
    TBrambleSelectionOptions so = t.TreeOptions().SelectionOptions() & ~(Bit(SO::toFullRowSelect) | Bit(SO::toSimpleDrawSelection));
    if (c.fullRowSelect) so |= Bit(SO::toFullRowSelect);
    if (c.simpleDraw) so |= Bit(SO::toSimpleDrawSelection);
    t.TreeOptions().SetSelectionOptions(so);
    TBrambleMiscOptions mo = t.TreeOptions().MiscOptions();
    t.TreeOptions().SetMiscOptions(c.fullRowDrag ? mo | Bit(MO::toFullRowDrag) : mo & ~Bit(MO::toFullRowDrag));
    TRect label = t.GetDisplayRect(Top(1), NoColumn, true);
    QPoint at(c.onText ? (label.Left + label.Right) / 2 : 250, 25 + 12);
    QTest::mousePress(t.viewport(), Qt::LeftButton, {}, at);
    EXPECT_EQ(t.InState(TS::tsDragPending), c.decided)
        << c.fullRowSelect << c.simpleDraw << c.fullRowDrag << c.onText;
    QTest::mouseRelease(t.viewport(), Qt::LeftButton, {}, at);
    EXPECT_FALSE(t.InState(TS::tsDragPending));
  }
}

}  // namespace
