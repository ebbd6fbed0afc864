// Columns and the header: limits, display order, the fixed area, proportional resizing, and
// the mouse protocol driven by synthesized Qt events.
#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>

#include <gtest/gtest.h>

#include <vector>

#include "Branchwork.Core.h"

namespace {

using CO = TBrambleColumnOption;
using HO = TBrambleHeaderOption;
using HS = THeaderState;

// Fixture with a fresh tree for each test. h and cols refer to objects inside t, so t has to stay
// declared before them: members are initialised in declaration order.
struct Tree : ::testing::Test {
  TBaseBrambleTree t;
  TBrambleHeader& h = t.Header();
  TBrambleTreeColumns& cols = t.Header().Columns();
  void SetUp() override {
    t.resize(500, 300);
    t.show();
    t.CreateHandle();
  }
  // With the default width, column i starts at x = 100 * i as long as nothing is moved or resized.
  // The mouse and hit-test coordinates in the tests rely on this.
  void Columns(int n, int width = 100) {
    for (int i = 0; i < n; ++i) cols.Add()->SetWidth(width);
  }
  // Changes a single option bit and keeps the others, so calls can be stacked, as with hoVisible
  // followed by hoHeightResize.
  void HeaderOn(TBrambleHeaderOption o, bool on = true) {
    h.SetOptions(on ? TBrambleHeaderOptions(h.Options() | Bit(o)) : TBrambleHeaderOptions(h.Options() & ~Bit(o)));
  }
  // Lists the widths by column index, not by display position, so the result doesn't depend on
  // moved columns.
  std::vector<int32_t> Widths() {
    std::vector<int32_t> w;
    for (int i = 0; i < cols.Count(); ++i) w.push_back(cols[i]->Width());
    return w;
  }
  // Sends one event straight to the viewport, with x and y in viewport pixels. sendEvent is
  // synchronous, so the tree has handled the event by the time this returns and the state can be
  // checked at once.
  void Mouse(QEvent::Type type, int x, int y, Qt::MouseButton button = Qt::LeftButton) {
    QPointF local(x, y);
    QPointF global = t.viewport()->mapToGlobal(local);
    Qt::MouseButtons buttons = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::MouseButtons(button);
    // Qt reports a move with no causing button and lists the held ones separately. A move
    // therefore counts as a drag only between a press and a release sent through this helper;
    // otherwise it is a plain hover.
    if (type == QEvent::MouseMove) buttons = held ? Qt::LeftButton : Qt::NoButton;
    QMouseEvent e(type, local, global, type == QEvent::MouseMove ? Qt::NoButton : button, buttons, Qt::NoModifier);
    QApplication::sendEvent(t.viewport(), &e);
    if (type == QEvent::MouseButtonPress) held = true;
    if (type == QEvent::MouseButtonRelease) held = false;
  }
  // True from a sent press to the next sent release. A double click leaves it unchanged.
  bool held = false;
};

TEST_F(Tree, ColumnDefaultsAndLimits) {
  TBrambleTreeColumn* c = cols.Add();
  EXPECT_EQ(c->Width(), 50);
  EXPECT_EQ(c->Position(), 0u);
  EXPECT_EQ(h.MainColumn(), 0);
  EXPECT_EQ(c->Options(), 0x48FF);
  EXPECT_EQ(c->GetDisplayName(), "Column 0");
  // A minimum above the current width pulls the width up with it, here from 50 to 100.
  c->SetMinWidth(100);
  EXPECT_EQ(c->Width(), 100);
  TBrambleTreeColumn* d = cols.Add();
  d->SetMaxWidth(20);
  EXPECT_EQ(d->Width(), 20);
  // A maximum of 5 is stored as 10, and the width follows it down from 20.
  d->SetMaxWidth(5);
  EXPECT_EQ(d->MaxWidth(), 10);
  EXPECT_EQ(d->Width(), 10);
  d->SetMinWidth(-4);
  EXPECT_EQ(d->MinWidth(), 0);
  d->SetMargin(-1);
  EXPECT_EQ(d->Margin(), 4);
  // Restoring puts the previous width back.
  c->SetWidth(150);
  h.RestoreColumns();
  EXPECT_EQ(c->Width(), 100);
}

TEST_F(Tree, SortAndMainColumnClampingAndDeletion) {
  Columns(3);
  // An index past the end becomes the last column (9 gives 2), and one below -1 becomes -1,
  // meaning no sort column.
  h.SetSortColumn(9);
  EXPECT_EQ(h.SortColumn(), 2);
  h.SetSortColumn(-7);
  EXPECT_EQ(h.SortColumn(), -1);
  h.SetMainColumn(5);
  EXPECT_EQ(h.MainColumn(), 2);
  h.SetSortColumn(1);
  // Deleting the sort column clears the sort rather than passing it to the column that takes over
  // index 1.
  cols.Delete(1);
  EXPECT_EQ(h.SortColumn(), -1);
  cols.Delete(1);  // the main column (was 2, now 1)
  EXPECT_EQ(h.MainColumn(), 0);
  // With no column left, the main column is -1, and the splitter search below has to cope with the
  // empty list.
  cols.Delete(0);
  EXPECT_EQ(h.MainColumn(), -1);
  EXPECT_FALSE(h.FindSplitterColumn(TPoint{50, 5}));
}

TEST_F(Tree, AutoSizeColumnFollowsTheClientWidth) {
  Columns(3);
  h.SetAutoSizeIndex(1);
  HeaderOn(HO::hoAutoResize);
  // The other two columns take 2 * 100 pixels; the auto-size column gets the rest.
  int32_t expected = t.ClientWidth() - 200;
  EXPECT_EQ(cols[1]->Width(), expected);
  // A width set by hand doesn't last: the column is fitted to the client area again.
  cols[1]->SetWidth(80);
  EXPECT_EQ(cols[1]->Width(), expected);
  t.resize(700, 300);
  EXPECT_EQ(cols[1]->Width(), t.ClientWidth() - 200);
}

TEST_F(Tree, FixedBlockFollowsMoves) {
  Columns(3);
  cols[0]->SetFixed(true);
  cols[2]->SetPosition(0);  // in front of a fixed column: fixed too
  EXPECT_TRUE(cols[2]->Fixed());
  EXPECT_EQ(cols.PositionToIndex(), (std::vector<TColumnIndex>{2, 0, 1}));
  cols[2]->SetFixed(false);
  // The order goes from 2, 0, 1 to 2, 1, 0, so two columns of 100 pixels now stand before column 0
  // and its left edge is 200.
  cols[0]->SetPosition(2);  // the only fixed column behind scrolling ones: unfixed
  EXPECT_FALSE(cols[0]->Fixed());
  EXPECT_EQ(cols[0]->Left(), 200);
}

TEST_F(Tree, ResizeColumnsSpreadsAndRotatesThePixels) {
  Columns(3);
  // 7 pixels over 3 columns are 2 each with 1 left over, which goes to column 0. The next call
  // gives its spare pixel to column 1, so repeated small resizes don't favour the same column.
  EXPECT_EQ(h.ResizeColumns(7, 0, 2), 7);
  EXPECT_EQ(Widths(), (std::vector<int32_t>{103, 102, 102}));
  EXPECT_EQ(h.ResizeColumns(7, 0, 2), 7);
  EXPECT_EQ(Widths(), (std::vector<int32_t>{105, 105, 104}));
  // Column 0 is now at its maximum and can take nothing, so all 7 pixels have to go to the other
  // two.
  cols[0]->SetMaxWidth(105);
  EXPECT_EQ(h.ResizeColumns(7, 0, 2), 7);
  EXPECT_EQ(cols[0]->Width(), 105);
  EXPECT_EQ(cols[1]->Width() + cols[2]->Width(), 105 + 104 + 7);
  // Running out of room: less than asked.
  for (int i = 0; i < 3; ++i) cols[i]->SetMinWidth(cols[i]->Width() - 2);
  // The return value is the change really made: each column is 2 above its minimum, so 3 * 2 = 6
  // of the 100 pixels can be taken away.
  EXPECT_EQ(h.ResizeColumns(-100, 0, 2), -6);
  EXPECT_EQ(h.ResizeColumns(0, 0, 2), 0);
}

TEST_F(Tree, FixedAreaPercentLimitsWidening) {
  // Adds what the frame takes from the width, so the client area is exactly 1000 pixels and one
  // percent is 10 pixels.
  t.resize(1000 + (t.width() - t.ClientWidth()), 300);
  ASSERT_EQ(t.ClientWidth(), 1000);
  Columns(3);
  cols[0]->SetFixed(true);
  cols[1]->SetPosition(1);
  cols[1]->SetFixed(true);
  h.FixedAreaConstraints().SetMaxWidthPercent(30);
  // 30 percent of 1000 allows 300 fixed pixels. Column 1 already uses 100 of them, so column 0
  // stops at 200 instead of 400.
  cols[0]->SetWidth(400);
  EXPECT_EQ(cols.GetVisibleFixedWidth(), 300);
  EXPECT_EQ(cols[0]->Width(), 200);
  // A minimum above the maximum raises the maximum.
  h.FixedAreaConstraints().SetMinWidthPercent(40);
  EXPECT_EQ(h.FixedAreaConstraints().MaxWidthPercent(), 40);
}

TEST_F(Tree, HitTestsAndGroupView) {
  Columns(3);
  EXPECT_EQ(cols.ColumnFromPosition(TPoint{150, 5}), 1);
  EXPECT_EQ(cols.ColumnFromPosition(TPoint{350, 5}), InvalidColumn);
  EXPECT_EQ(cols.ColumnFromPosition(TPoint{-1, 5}), InvalidColumn);
  cols[0]->GroupText = "G";
  EXPECT_EQ(cols.ColumnFromPosition(TPoint{50, 5}), InvalidColumn);  // upper half of the band
  EXPECT_EQ(cols.ColumnFromPosition(TPoint{50, 20}), 0);
  EXPECT_EQ(cols.GetNextVisibleColumn(0), 1);
  cols[1]->SetVisible(false);
  EXPECT_EQ(cols.GetNextVisibleColumn(0), 2);
  EXPECT_EQ(cols.TotalWidth(), 200);
  // Not the total: two visible scrolling columns of 100 pixels give 100 here, while TotalWidth
  // gives 200.
  EXPECT_EQ(cols.GetScrollWidth(), 100);
  int32_t height = h.Height();
  HeaderOn(HO::hoGroupView);
  EXPECT_EQ(h.Height(), 2 * height);
  // An odd height shows the rounding: leaving the group view halves 51 to 25.
  h.SetHeight(51);
  HeaderOn(HO::hoGroupView, false);
  EXPECT_EQ(h.Height(), 25);
}

TEST_F(Tree, SplitterTrackingResizesTheColumn) {
  Columns(3);
  HeaderOn(HO::hoVisible);
  std::vector<TColumnIndex> after;
  t.OnAfterColumnWidthTracking = [&](TBrambleHeader*, TColumnIndex c) { after.push_back(c); };
  // One pixel right of the border still grabs the splitter of column 0, the column on its left.
  Mouse(QEvent::MouseButtonPress, 101, 10);
  EXPECT_TRUE(h.InState(HS::hsColumnWidthTrackPending));
  Mouse(QEvent::MouseMove, 140, 10);
  EXPECT_TRUE(h.InState(HS::hsColumnWidthTracking));
  EXPECT_EQ(cols[0]->Width(), 100);  // the first move only starts the tracking
  Mouse(QEvent::MouseMove, 151, 10);
  // The right edge goes to the mouse position itself. The pixel between the border and the press
  // at 101 isn't subtracted, so the width is 151, not 150.
  EXPECT_EQ(cols[0]->Width(), 151);
  Mouse(QEvent::MouseButtonRelease, 151, 10);
  EXPECT_EQ(h.States(), 0);
  EXPECT_EQ(after, std::vector<TColumnIndex>{0});
  // The auto-size column keeps its place: its neighbour gives or takes.
  h.SetAutoSizeIndex(0);
  HeaderOn(HO::hoAutoResize);
  int32_t w0 = cols[0]->Width();
  // The coordinates below are built from w0, so the test stops here if the column wasn't fitted.
  ASSERT_EQ(w0, t.ClientWidth() - 200);
  Mouse(QEvent::MouseButtonPress, w0 + 1, 10);
  Mouse(QEvent::MouseMove, w0 - 20, 10);
  Mouse(QEvent::MouseMove, w0 - 50, 10);
  Mouse(QEvent::MouseButtonRelease, w0 - 50, 10);
  // Dragging the edge 50 pixels left takes them from column 0 and gives them to column 1, so the
  // total still fills the client area.
  EXPECT_EQ(cols[1]->Width(), 150);
  EXPECT_EQ(cols[0]->Width(), w0 - 50);
}

TEST_F(Tree, ColumnDragDropsOnEitherSideAndOut) {
  Columns(3);
  HeaderOn(HO::hoVisible);
  std::vector<std::pair<TColumnIndex, TColumnPosition>> dragged;
  std::vector<TColumnIndex> out;
  t.OnHeaderDragged = [&](TBrambleHeader*, TColumnIndex c, TColumnPosition old) { dragged.emplace_back(c, old); };
  t.OnHeaderDraggedOut = [&](TBrambleHeader*, TColumnIndex c, TPoint) { out.push_back(c); };
  int far = QApplication::startDragDistance() + 10;
  // The first move goes past the drag distance and starts the drag, the second goes over the
  // target, and the release drops there. toY applies to the release alone, which lets a drop land
  // outside the header.
  auto drag = [&](int fromX, int toX, int toY) {
    Mouse(QEvent::MouseButtonPress, fromX, 10);
    Mouse(QEvent::MouseMove, fromX + far, 10);
    Mouse(QEvent::MouseMove, toX, 10);
    Mouse(QEvent::MouseButtonRelease, toX, toY);
  };
  drag(50, 260, 10);  // right half of column 2
  EXPECT_EQ(cols.PositionToIndex(), (std::vector<TColumnIndex>{1, 2, 0}));
  drag(50, 210, 10);  // column 1 onto the left half of column 0 (now at position 2)
  EXPECT_EQ(cols.PositionToIndex(), (std::vector<TColumnIndex>{2, 1, 0}));
  ASSERT_EQ(dragged.size(), 2u);
  // The second value is the position before the drag; both columns were at the front when picked
  // up.
  EXPECT_EQ(dragged[0], (std::pair<TColumnIndex, TColumnPosition>{0, 0}));
  EXPECT_EQ(dragged[1], (std::pair<TColumnIndex, TColumnPosition>{1, 0}));
  drag(150, 260, -40);  // released outside the window
  // A drop on the dragged column itself changes no order and is reported through
  // OnHeaderDraggedOut, like the release outside, hence two entries for column 1.
  drag(150, 150 + far + 1, 10);  // dropped on itself
  EXPECT_EQ(out, (std::vector<TColumnIndex>{1, 1}));
  EXPECT_EQ(cols.PositionToIndex(), (std::vector<TColumnIndex>{2, 1, 0}));
  EXPECT_EQ(h.States(), 0);
}

TEST_F(Tree, HeightTrackingAndEscape) {
  Columns(2);
  HeaderOn(HO::hoVisible);
  HeaderOn(HO::hoHeightResize);
  int afterHeight = 0;
  t.OnAfterHeaderHeightTracking = [&](TBrambleHeader*) { ++afterHeight; };
  // The header is 25 pixels high, so y = 25 is its bottom edge. As with columns, the first move
  // starts the tracking and the second sets the height to the mouse's y.
  Mouse(QEvent::MouseButtonPress, 50, 25);
  EXPECT_TRUE(h.InState(HS::hsHeightTrackPending));
  Mouse(QEvent::MouseMove, 50, 30);
  Mouse(QEvent::MouseMove, 50, 40);
  EXPECT_EQ(h.Height(), 40);
  Mouse(QEvent::MouseButtonRelease, 50, 40);
  EXPECT_EQ(afterHeight, 1);
  // Escape ends a tracking without the button.
  Mouse(QEvent::MouseButtonPress, 101, 10);
  Mouse(QEvent::MouseMove, 120, 10);
  EXPECT_TRUE(h.InState(HS::hsColumnWidthTracking));
  QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
  // No release follows, so held stays true. The double clicks below don't read it.
  QApplication::sendEvent(&t, &esc);
  EXPECT_EQ(h.States(), 0);
  // A double click on the bottom edge goes back to the default height, unless that is 0.
  HeaderOn(HO::hoHeightDblClickResize);
  Mouse(QEvent::MouseButtonDblClick, 50, 40);
  EXPECT_EQ(h.Height(), 25);
  h.SetHeight(40);
  h.SetMinHeight(0);
  h.SetDefaultHeight(0);
  Mouse(QEvent::MouseButtonDblClick, 50, 40);
  EXPECT_EQ(h.Height(), 40);
}

TEST_F(Tree, ClickSortsWithTheDirectionCycle) {
  Columns(3);
  HeaderOn(HO::hoVisible);
  HeaderOn(HO::hoHeaderClickAutoSort);
  std::vector<TColumnIndex> clicks;
  t.OnHeaderClick = [&](TBrambleHeader*, const TBrambleHeaderHitInfo& i) { clicks.push_back(i.Column); };
  // Press and release at the same point, so no drag can start and the pair counts as a click.
  auto click = [&](int x) {
    Mouse(QEvent::MouseButtonPress, x, 10);
    Mouse(QEvent::MouseButtonRelease, x, 10);
  };
  click(150);
  EXPECT_EQ(h.SortColumn(), 1);
  EXPECT_EQ(h.SortDirection(), TSortDirection::sdAscending);
  click(150);
  EXPECT_EQ(h.SortDirection(), TSortDirection::sdDescending);
  click(150);
  EXPECT_EQ(h.SortDirection(), TSortDirection::sdAscending);
  // Without a direction a click gives descending, as it does from ascending; ascending comes from
  // a click on a descending or newly chosen column.
  h.SetSortDirection(TSortDirection::sdNone);
  click(150);
  EXPECT_EQ(h.SortDirection(), TSortDirection::sdDescending);
  EXPECT_EQ(clicks, (std::vector<TColumnIndex>{1, 1, 1, 1}));
}

}  // namespace

namespace {

// Adds nothing to Tree; it gives the tests below a suite name of their own.
struct Cursors : Tree {};

TEST_F(Cursors, SplitterAndBottomEdgeCursors) {
  Columns(2);
  HeaderOn(HO::hoVisible);
  HeaderOn(HO::hoHeightResize);
  Mouse(QEvent::MouseMove, 101, 10);
  EXPECT_EQ(t.viewport()->cursor().shape(), Qt::SplitHCursor);
  Mouse(QEvent::MouseMove, 150, 25);
  EXPECT_EQ(t.viewport()->cursor().shape(), Qt::SplitVCursor);
  // The application may refuse the height splitter, or choose its own cursor.
  t.OnCanSplitterResizeHeader = [](TBrambleHeader*, TPoint, bool& allowed) { allowed = false; };
  // Replaces the arrow and leaves other shapes alone. The hand seen below thus also proves that
  // the height splitter was refused: had it been allowed, the split cursor would have stayed.
  t.OnGetHeaderCursor = [](TBrambleHeader*, Qt::CursorShape& c) {
    if (c == Qt::ArrowCursor) c = Qt::PointingHandCursor;
  };
  Mouse(QEvent::MouseMove, 150, 25);
  EXPECT_EQ(t.viewport()->cursor().shape(), Qt::PointingHandCursor);
  // Hover follows the mouse and clears outside the header.
  t.OnGetHeaderCursor = nullptr;
  Mouse(QEvent::MouseMove, 150, 10);
  EXPECT_EQ(cols.HoverIndex, 1);
  Mouse(QEvent::MouseMove, 150, 120);
  EXPECT_EQ(cols.HoverIndex, NoColumn);
}

TEST_F(Cursors, DoubleClickOnSplitterFitsTheColumn) {
  Columns(2);
  HeaderOn(HO::hoVisible);
  HeaderOn(HO::hoDblClickResize);
  t.SetRootNodeCount(3);
  int before = 0, after = 0;
  t.OnBeforeAutoFitColumns = [&](TBrambleHeader*, TBrambleAutoFitType&) { ++before; };
  t.OnAfterAutoFitColumns = [&](TBrambleHeader*) { ++after; };
  // x = 201 is just past the right edge of column 1, so this is the splitter of column 1, the last
  // column.
  Mouse(QEvent::MouseButtonDblClick, 201, 10);
  EXPECT_EQ(before, 1);
  EXPECT_EQ(after, 1);
  EXPECT_EQ(cols[1]->Width(), 10);  // nothing to show: down to the minimum width
  // The application can refuse.
  t.OnColumnWidthDblClickResize = [](TBrambleHeader*, TColumnIndex, TShiftState, TPoint, bool& ok) { ok = false; };
  cols[0]->SetWidth(100);
  Mouse(QEvent::MouseButtonDblClick, 101, 10);
  EXPECT_EQ(cols[0]->Width(), 100);
}

}  // namespace
