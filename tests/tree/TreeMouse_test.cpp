// The mouse over the rows: the hit test as one table, presses and releases from synthesized Qt
// mouse events (deferred clearing, Ctrl toggling at release, Alt+click, drags decided at press,
// the rubber band threshold, check boxes released elsewhere, node height tracking), hot
// tracking and autoscrolling.
#include <QApplication>
#include <QImage>
#include <QMouseEvent>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Branchwork.Core.h"

namespace {

using HP = THitPosition;
using SO = TBrambleSelectionOption;
using MO = TBrambleMiscOption;
using PO = TBramblePaintOption;
using TS = TBrambleTreeState;
using SS = TShiftStateMember;

// Turns a position into its bit, so a table entry can join several with |.
constexpr THitPositions H(HP p) { return THitPositions(1u << unsigned(p)); }

// Spells out a set of positions so that a failed comparison reads as words: bits 3 and 8 give
// OnItem+Label, an empty set gives an empty string. The names must stay in the order of the
// enumerators, since bit i picks names[i]. Bits from 17 up are ignored.
std::string Names(THitPositions p) {
  static const char* names[] = {"Above", "Below", "Nowhere", "OnItem", "Button", "ButtonExact", "Checkbox",
                                "Indent", "Label", "Left", "Right", "NormalIcon", "StateIcon", "ToLeft",
                                "ToRight", "UpperSplitter", "LowerSplitter"};
  std::string s;
  for (unsigned i = 0; i < 17; ++i)
    if (p & (1u << i)) s += std::string(s.empty() ? "" : "+") + names[i];
  return s;
}

// A content width of 40 for every cell makes the label edges independent of fonts, so tests can
// compute them.
struct MouseTree : TBaseBrambleTree {
  std::vector<bool> EmptyColumns;
  int32_t DoGetNodeWidth(PBrambleNode, TColumnIndex) override { return 40; }
  // Columns past the end of the vector count as filled, and so does a negative column. That test
  // has to come before the cast to size_t, which would turn a negative number into a huge one.
  bool DoGetCellIsEmpty(PBrambleNode, TColumnIndex column) override {
    return column >= 0 && size_t(column) < EmptyColumns.size() && EmptyColumns[size_t(column)];
  }
};

// Six root rows of 25 pixels: a has two children but starts collapsed, b has a check box, c has
// both images, d is plain. So y = 5, 30, 55 and 80 hit a, b, c and d, and anything from 150 down
// is below the rows. The tests call the handlers directly with a hit test made for the same point.
struct Mouse : ::testing::Test {
  MouseTree t;
  TCustomImageList images{16, 16};
  PBrambleNode a = nullptr, b = nullptr, c = nullptr, d = nullptr;
  void SetUp() override {
    QImage square(16, 16, QImage::Format_ARGB32);
    square.fill(Qt::red);
    images.Add(square);
    t.resize(400, 300);
    t.show();
    QApplication::processEvents();
    t.SetRootNodeCount(6);
    a = t.GetFirst();
    b = a->NextSibling;
    c = b->NextSibling;
    d = c->NextSibling;
    t.SetChildCountOf(a, 2);
    t.TreeOptions().SetMiscOptions(t.TreeOptions().MiscOptions() | Bit(MO::toCheckSupport));
    t.SetCheckType(b, TCheckType::ctCheckBox);
    t.SetImages(&images);
    t.SetStateImages(&images);
    t.OnGetImageIndex = [this](TBaseBrambleTree*, PBrambleNode n, TBrambleImageKind, TColumnIndex column, bool&,
                               int32_t& index) {
      // The image kind is not looked at, so c gets a state image and a normal one. Column 0 or
      // below covers both the main column and a tree without columns.
      if (n == c && column <= 0) index = 0;
    };
  }
  // The handler captures the fixture, so it is removed before the members are destroyed.
  void TearDown() override { t.OnGetImageIndex = nullptr; }
  // Clears first and then sets, so a bit given in both ends up set. Other options keep their
  // values.
  void Select(uint64_t set, uint64_t clear = 0) {
    t.TreeOptions().SetSelectionOptions(TBrambleSelectionOptions((t.TreeOptions().SelectionOptions() & ~clear) | set));
  }
  THitInfo Hit(int x, int y) {
    THitInfo h;
    t.GetHitTestInfoAt(x, y, true, h);
    return h;
  }
  TBrambleMouseMessage Message(QEvent::Type type, int x, int y, Qt::KeyboardModifiers mods = Qt::NoModifier,
                               Qt::MouseButton button = Qt::LeftButton) {
    QPointF p(x, y);
    // As in Qt, a release no longer lists its own button among those held down.
    Qt::MouseButtons buttons = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::MouseButtons(button);
    QMouseEvent e(type, p, t.viewport()->mapToGlobal(p), button, buttons, mods);
    return TBaseBrambleTree::MouseMessage(e);
  }
  void Press(int x, int y, Qt::KeyboardModifiers mods = Qt::NoModifier) {
    TBrambleMouseMessage m = Message(QEvent::MouseButtonPress, x, y, mods);
    // The handler is called directly, so the test enters the button state itself, before the press
    // is handled.
    t.DoStateChange(Bit(TS::tsLeftButtonDown));
    t.HandleMouseDown(m, Hit(x, y));
  }
  void Release(int x, int y, Qt::KeyboardModifiers mods = Qt::NoModifier) {
    TBrambleMouseMessage m = Message(QEvent::MouseButtonRelease, x, y, mods);
    t.HandleMouseUp(m.Keys, Hit(x, y));
    // Left after HandleMouseUp, so the release is still handled with the button counted as down.
    t.DoStateChange(0, Bit(TS::tsLeftButtonDown));
  }
  std::vector<PBrambleNode> Sel() { return t.GetSortedSelection(false); }
};

TEST_F(Mouse, MessagesFromQtEvents) {
  TBrambleMouseMessage m = Message(QEvent::MouseButtonPress, 12, 34, Qt::ShiftModifier | Qt::ControlModifier,
                                   Qt::RightButton);
  EXPECT_EQ(m.Button, TMouseButton::mbRight);
  EXPECT_EQ(m.XPos, 12);
  EXPECT_EQ(m.YPos, 34);
  // Keys joins the modifiers with the pressed button, so the right button appears as ssRight too.
  EXPECT_EQ(m.Keys, TShiftState(Bit(SS::ssShift) | Bit(SS::ssCtrl) | Bit(SS::ssRight)));
}

TEST_F(Mouse, HitTestTable) {
  int32_t indent = int32_t(t.Indent());      // 18, the root indent with toShowRoot
  int32_t margin = t.Margin();               // 4
  int32_t check = t.CheckImageSize().X + 2;  // the check box and its gap
  int32_t text = margin + indent;            // where a top-level text starts without extras
  struct Case {
    const char* name;
    int x, y;
    THitPositions expected;
  };
  // With margin 4 and indent 18, text is 22. The label in row a spans 40 pixels from there: x = 32
  // is inside, x = 67 beyond. In row c the images come first: x = 24 is on the state image, 42 on
  // the normal one and 60 on the label.
  const Case cases[] = {
      {"left of the client", -1, 5, H(HP::hiToLeft)},
      {"below the rows", 10, 200, H(HP::hiNowhere)},
      {"button area", 1, 5, H(HP::hiOnItem) | H(HP::hiOnItemButton)},
      {"exact button", indent - 3, 5, H(HP::hiOnItem) | H(HP::hiOnItemButton) | H(HP::hiOnItemButtonExact)},
      {"label", text + 10, 5, H(HP::hiOnItem) | H(HP::hiOnItemLabel)},
      {"right of the label", text + 45, 5, H(HP::hiOnItem) | H(HP::hiOnItemRight)},
      {"no button without children", 10, 30, H(HP::hiOnItem)},
      {"check box", text + 2, 30, H(HP::hiOnItem) | H(HP::hiOnItemCheckbox)},
      {"label after the check box", text + check + 2, 30, H(HP::hiOnItem) | H(HP::hiOnItemLabel)},
      {"state image", text + 2, 55, H(HP::hiOnItem) | H(HP::hiOnStateIcon)},
      {"normal image", text + 20, 55, H(HP::hiOnItem) | H(HP::hiOnNormalIcon)},
      {"label after both images", text + 38, 55, H(HP::hiOnItem) | H(HP::hiOnItemLabel)},
  };
  for (const Case& k : cases) {
    THitInfo h = Hit(k.x, k.y);
    // Compares the names instead of the bits, so a failure shows which positions differ.
    EXPECT_EQ(Names(h.HitPositions), Names(k.expected)) << k.name;
  }
  EXPECT_EQ(Hit(text + 10, 30).HitNode, b);
  EXPECT_EQ(Hit(text + 10, 30).HitPoint.Y, 30);

  // Columns: the cell's own alignment and reading order; the main column is column 0.
  TBrambleTreeColumns& cols = t.Header().Columns();
  // The columns cover 0 to 149, 150 to 269 and 270 to 369.
  cols.Add()->SetWidth(150);
  cols.Add()->SetWidth(120);
  cols.Add()->SetWidth(100);
  struct Cell {
    TAlignment alignment;
    TBiDiMode bidi;
    int x;  // inside column 1 (150 .. 270)
    THitPositions expected;
  };
  // The 40 pixels of content leave room in the 120-pixel column. Centred they take about 190 to
  // 230, so 155 is left of them, 212 inside and 265 right. Right to left swaps the alignments:
  // left-justified content then sits at the right edge, where 260 hits it.
  const Cell cells[] = {
      {TAlignment::taLeftJustify, TBiDiMode::bdLeftToRight, 150 + margin + 5, H(HP::hiOnItemLabel)},
      {TAlignment::taLeftJustify, TBiDiMode::bdLeftToRight, 150 + margin + 60, H(HP::hiOnItemRight)},
      {TAlignment::taRightJustify, TBiDiMode::bdLeftToRight, 160, H(HP::hiOnItemLeft)},
      {TAlignment::taRightJustify, TBiDiMode::bdLeftToRight, 260, H(HP::hiOnItemLabel)},
      {TAlignment::taCenter, TBiDiMode::bdLeftToRight, 155, H(HP::hiOnItemLeft)},
      {TAlignment::taCenter, TBiDiMode::bdLeftToRight, 212, H(HP::hiOnItemLabel)},
      {TAlignment::taCenter, TBiDiMode::bdLeftToRight, 265, H(HP::hiOnItemRight)},
      {TAlignment::taLeftJustify, TBiDiMode::bdRightToLeft, 260, H(HP::hiOnItemLabel)},
      {TAlignment::taLeftJustify, TBiDiMode::bdRightToLeft, 160, H(HP::hiOnItemLeft)},
      {TAlignment::taRightJustify, TBiDiMode::bdRightToLeft, 160, H(HP::hiOnItemLabel)},
  };
  for (const Cell& k : cells) {
    cols[1]->SetAlignment(k.alignment);
    cols[1]->SetBiDiMode(k.bidi);
    // Row d has no children, check box or images, so just the alignment decides.
    THitInfo h = Hit(k.x, 80);
    EXPECT_EQ(h.HitColumn, 1);
    EXPECT_EQ(Names(h.HitPositions), Names(H(HP::hiOnItem) | k.expected))
        << int(k.alignment) << " " << int(k.bidi) << " x " << k.x;
  }
  // The main column right to left: the check box sits at the right edge.
  cols[0]->SetBiDiMode(TBiDiMode::bdRightToLeft);
  // Distances now count from the right edge at 150: the box begins 22 pixels in, so x = 125 is on
  // it.
  EXPECT_EQ(Names(Hit(150 - text - 3, 30).HitPositions), Names(H(HP::hiOnItem) | H(HP::hiOnItemCheckbox)));
  EXPECT_EQ(Names(Hit(150 - 1 - 10, 5).HitPositions),
            Names(H(HP::hiOnItem) | H(HP::hiOnItemButton) | H(HP::hiOnItemButtonExact)));
  // About 2 pixels from the edge is in the button area but off the button itself; about 10 pixels,
  // as above, is on it.
  EXPECT_EQ(Names(Hit(150 - 1 - 2, 5).HitPositions), Names(H(HP::hiOnItem) | H(HP::hiOnItemButton)));
  cols[0]->SetBiDiMode(TBiDiMode::bdLeftToRight);
  // Auto-span: a hit in an empty cell belongs to the main column, whose cell grows.
  t.EmptyColumns = {false, true, true};
  t.TreeOptions().SetAutoOptions(t.TreeOptions().AutoOptions() | Bit(TBrambleAutoOption::toAutoSpanColumns));
  // x = 300 lies in column 2, but columns 1 and 2 are empty, so the hit goes to column 0, right of
  // its 40-pixel text.
  THitInfo spanned = Hit(300, 80);
  EXPECT_EQ(spanned.HitColumn, 0);
  EXPECT_TRUE(spanned.Has(HP::hiOnItemRight));
  // Splitters with node height resizing.
  t.TreeOptions().SetMiscOptions(t.TreeOptions().MiscOptions() | Bit(MO::toNodeHeightResize));
  // Row b covers 25 to 49: 26 is just under its top edge, 47 just above its bottom edge and 40
  // near neither.
  EXPECT_TRUE(Hit(200, 26).Has(HP::hiUpperSplitter));
  EXPECT_TRUE(Hit(200, 47).Has(HP::hiLowerSplitter));
  EXPECT_FALSE(Hit(200, 40).Has(HP::hiLowerSplitter));
}

TEST_F(Mouse, PlainClickOnASelectedNodeClearsTheOthersAtRelease) {
  // Label hits (no simple or full-row selection) with drags allowed.
  Select(Bit(SO::toMultiSelect), Bit(SO::toSimpleDrawSelection) | Bit(SO::toFullRowSelect));
  // A drag must be possible here, because that is what makes the press put off its selection
  // changes.
  t.OnDragAllowed = [](TBaseBrambleTree*, PBrambleNode, TColumnIndex, bool& allowed) { allowed = true; };
  int32_t label = t.Margin() + int32_t(t.Indent()) + 10;
  t.SetSelected(c, true);
  t.SetSelected(d, true);
  Press(label, 80);  // d's label: d stays selected with c until release; a drag is recorded
  EXPECT_EQ(Sel(), (std::vector<PBrambleNode>{c, d}));
  // Clearing at the press would lose c before both nodes could be dragged together.
  EXPECT_TRUE(t.InState(TS::tsClearPending));
  EXPECT_TRUE(t.InState(TS::tsDragPending));
  EXPECT_EQ(t.FocusedNode(), d);
  Release(label, 80);
  EXPECT_EQ(Sel(), std::vector<PBrambleNode>{d});
  // Ctrl on a node with a possible drag: the toggle waits for the release.
  t.DoStateChange(0, Bit(TS::tsDragPending));
  Press(label, 5, Qt::ControlModifier);
  EXPECT_TRUE(t.InState(TS::tsToggleFocusedSelection));
  EXPECT_FALSE(t.Selected(a));
  Release(label, 5, Qt::ControlModifier);
  // The toggle adds a and keeps d. The result is in row order, not in the order of selection.
  EXPECT_EQ(Sel(), (std::vector<PBrambleNode>{a, d}));
}

TEST_F(Mouse, AltClickAndEmptySpace) {
  Select(Bit(SO::toMultiSelect));
  t.SetSelected(a, true);
  t.SetSelected(b, true);
  // Alt+click right of the label, in the main column: only that node.
  Press(300, 80, Qt::AltModifier);
  Release(300, 80, Qt::AltModifier);
  EXPECT_EQ(Sel(), std::vector<PBrambleNode>{d});
  // A click below the rows clears the selection, unless a node must stay selected.
  Press(10, 250);
  Release(10, 250);
  EXPECT_TRUE(Sel().empty());
  t.SetSelected(a, true);
  // Adds the option to those already set, so the same click now has to leave a selected.
  Select(Bit(SO::toAlwaysSelectNode));
  Press(10, 250);
  Release(10, 250);
  EXPECT_EQ(Sel(), std::vector<PBrambleNode>{a});
}

TEST_F(Mouse, RubberBandThreshold) {
  Select(Bit(SO::toMultiSelect), Bit(SO::toFullRowSelect));
  t.SetSelected(a, true);
  Press(300, 5);  // right of a's label: the band may start
  EXPECT_TRUE(t.InState(TS::tsDrawSelPending));
  // The threshold is Qt's own setting, so it is read here and not written as a number. A move of
  // exactly this distance is still too short; it has to be exceeded.
  int small = QApplication::startDragDistance();
  t.HandleMouseMove(Bit(SS::ssLeft), 300, 5 + small);
  EXPECT_TRUE(t.InState(TS::tsDrawSelPending));
  EXPECT_FALSE(t.InState(TS::tsDrawSelecting));
  Release(300, 5 + small);
  EXPECT_TRUE(Sel().empty());  // the press beside the label cleared; the band added nothing
  // Beyond the threshold the band selects the rows it covers (simple selection: whole rows).
  Select(Bit(SO::toSimpleDrawSelection));
  t.ClearSelection();
  Press(300, 5);
  // From y = 5 to y = 60 the band touches the rows at 0, 25 and 50: a, b and c.
  t.HandleMouseMove(Bit(SS::ssLeft), 10, 60);
  EXPECT_TRUE(t.InState(TS::tsDrawSelecting));
  EXPECT_EQ(Sel(), (std::vector<PBrambleNode>{a, b, c}));
  Release(10, 60);
  EXPECT_FALSE(t.InState(TS::tsDrawSelecting));
}

TEST_F(Mouse, CheckPressReleasedElsewhereChangesNothing) {
  // 4 + 18 + 2 = 24, two pixels into the check box of row b.
  int32_t box = t.Margin() + int32_t(t.Indent()) + 2;
  Press(box, 30);
  EXPECT_TRUE(t.InState(TS::tsMouseCheckPending));
  EXPECT_EQ(b->CheckState, TCheckState::csUncheckedPressed);
  Release(box, 55);  // over c
  // The box returns to its state before the press, and the pending state ends even though the
  // release was over another row.
  EXPECT_EQ(b->CheckState, TCheckState::csUncheckedNormal);
  EXPECT_FALSE(t.InState(TS::tsMouseCheckPending));
  Press(box, 30);
  Release(box, 30);
  EXPECT_EQ(b->CheckState, TCheckState::csCheckedNormal);
}

TEST_F(Mouse, ButtonPressTogglesAndDoubleClickTogglesWithTheOption) {
  // x = 3 is in a's button area. The press itself toggles, without waiting for the release.
  Press(3, 5);
  EXPECT_TRUE(t.Expanded(a));
  Release(3, 5);
  Press(3, 5);
  EXPECT_FALSE(t.Expanded(a));
  TBrambleMouseMessage m = Message(QEvent::MouseButtonDblClick, 40, 5);
  // Without full-row selection x = 40 counts as a label hit, between 22 and 62.
  Select(0, Bit(SO::toFullRowSelect));
  // Cleared explicitly, so the first double click does not depend on the default.
  t.TreeOptions().SetMiscOptions(t.TreeOptions().MiscOptions() & ~Bit(MO::toToggleOnDblClick));
  t.HandleMouseDblClick(m, Hit(40, 5));
  EXPECT_FALSE(t.Expanded(a));
  t.TreeOptions().SetMiscOptions(t.TreeOptions().MiscOptions() | Bit(MO::toToggleOnDblClick));
  t.HandleMouseDblClick(m, Hit(40, 5));
  EXPECT_TRUE(t.Expanded(a));
}

TEST_F(Mouse, NodeHeightTrackingAndReset) {
  TBrambleTreeColumn* fixed = t.Header().Columns().Add();
  fixed->SetWidth(200);
  // The press below is at x = 100, inside this fixed column.
  fixed->SetFixed(true);
  t.TreeOptions().SetMiscOptions(t.TreeOptions().MiscOptions() | Bit(MO::toNodeHeightResize) |
                                 Bit(MO::toNodeHeightDblClickResize));
  // One pixel below b's top: a's height is tracked.
  Press(300 - 200, 26);
  EXPECT_TRUE(t.InState(TS::tsNodeHeightTrackPending));
  t.HandleMouseMove(Bit(SS::ssLeft), 100, 40);
  EXPECT_TRUE(t.InState(TS::tsNodeHeightTracking));
  // a starts at y = 0, so the pointer's y is the new height.
  EXPECT_EQ(t.NodeHeight(a), 40u);
  // Upwards past its top: 1.
  t.HandleMouseMove(Bit(SS::ssLeft), 100, -30);
  EXPECT_EQ(t.NodeHeight(a), 1u);
  // Ends the tracking by hand, so the release that follows has none to finish.
  t.DoStateChange(0, Bit(TS::tsNodeHeightTracking));
  Release(100, -30);
  // A double click on b's lower splitter: back to the default height after a change.
  t.SetNodeHeight(b, 50);
  // a is now 1 high and b 50, so b ends at 51 and the click at 49 falls on its lower splitter.
  int32_t bBottom = 1 + 50;
  TBrambleMouseMessage m = Message(QEvent::MouseButtonDblClick, 100, bBottom - 2);
  t.HandleMouseDblClick(m, Hit(100, bBottom - 2));
  EXPECT_EQ(t.NodeHeight(b), t.DefaultNodeHeight());
}

TEST_F(Mouse, HotNodeFollowsLabelOrWholeRow) {
  Select(0, Bit(SO::toFullRowSelect));
  int32_t label = t.Margin() + int32_t(t.Indent()) + 10;
  // x = 32 in row c is still on the state image, which begins at 22.
  t.TrackHotNode(label, 55);
  EXPECT_EQ(t.HotNode(), nullptr);  // c has images: the label starts later
  t.TrackHotNode(label, 5);
  EXPECT_EQ(t.HotNode(), a);
  t.TrackHotNode(300, 5);
  EXPECT_EQ(t.HotNode(), nullptr);
  Select(Bit(SO::toFullRowSelect));
  // The same point right of the label counts once the whole row is the target.
  t.TrackHotNode(300, 5);
  EXPECT_EQ(t.HotNode(), a);
  t.TreeOptions().SetPaintOptions(t.TreeOptions().PaintOptions() | Bit(PO::toHotTrack));
  // x = 15 is on a's button, the same spot as the exact button in the hit test table.
  t.TrackHotNode(int32_t(t.Indent()) - 3, 5);
  EXPECT_TRUE(t.HotButton());
}

TEST_F(Mouse, AutoscrollBelowTheClientStepsByTheDistance) {
  // 400 rows are far taller than the 300-pixel widget, so there is room to scroll.
  t.SetRootNodeCount(400);
  t.UpdateScrollBars(true);
  t.TreeOptions().SetAutoOptions(t.TreeOptions().AutoOptions() | Bit(TBrambleAutoOption::toAutoScroll));
  t.AutoScrollDelay = 0;
  // Autoscrolling needs an operation in progress; a rubber band is put in place by hand.
  t.DoStateChange(Bit(TS::tsDrawSelecting));
  int32_t bottom = t.ClientHeight();
  EXPECT_TRUE(t.CanAutoScroll());
  t.DoAutoScroll(50, bottom - 5);
  EXPECT_TRUE(t.InState(TS::tsScrollPending));
  // Replaces the real cursor, so the step does not depend on where the pointer is.
  t.MousePosition = [&] { return TPoint{50, bottom + 20}; };
  // Called directly in place of the timer. At 20 pixels below the client area it scrolls 20
  // increments at once.
  t.DoTimerScroll();
  EXPECT_EQ(t.OffsetY(), -20 * int32_t(t.ScrollBarOptions().VerticalIncrement));
  // Inside the client area: one increment per step.
  t.MousePosition = [&] { return TPoint{50, bottom - 5}; };
  t.DoTimerScroll();
  // The 20 increments from before plus one.
  EXPECT_EQ(t.OffsetY(), -21 * int32_t(t.ScrollBarOptions().VerticalIncrement));
  t.DoStateChange(0, Bit(TS::tsDrawSelecting));
  // With the band over and the pointer away from the edges, the pending scroll has to end.
  t.DoAutoScroll(50, 100);
  EXPECT_FALSE(t.InState(TS::tsScrollPending));
}

}  // namespace
