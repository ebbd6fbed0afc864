// Keys from synthesized Qt key events: ranges with Shift, Ctrl scrolling, Right and Left through
// the levels, the space key on check boxes, the operator keys, select-all and search characters.
#include <QApplication>
#include <QKeyEvent>

#include <gtest/gtest.h>

#include <vector>

#include "Branchwork.Core.h"

namespace {

using TS = TBrambleTreeState;

// Gives every test a new tree with twenty root rows and keeps their pointers in n in row order, so
// n[i] is row i. Press and Up turn a Qt event into the tree's own message and call the handler
// directly, so no key depends on widget focus or on event delivery.
struct Keys : ::testing::Test {
  TBaseBrambleTree t;
  std::vector<PBrambleNode> n;
  void SetUp() override {
    t.resize(300, 200);
    t.show();
    QApplication::processEvents();
    t.TreeOptions().SetSelectionOptions(t.TreeOptions().SelectionOptions() | Bit(TBrambleSelectionOption::toMultiSelect));
    t.SetRootNodeCount(20);
    // The tree has no children yet, so the sibling chain reaches every node. Children a test adds
    // later are not in n.
    for (PBrambleNode p = t.GetFirst(); p; p = p->NextSibling) n.push_back(p);
  }
  // Sends the key down alone; what waits for the release needs a separate Up. The text stays empty
  // unless the test is about characters.
  void Press(int key, Qt::KeyboardModifiers mods = Qt::NoModifier, const QString& text = QString()) {
    QKeyEvent e(QEvent::KeyPress, key, mods, text);
    TBrambleKeyMessage m = TBaseBrambleTree::KeyMessage(e);
    t.HandleKeyDown(m);
  }
  void Up(int key) {
    QKeyEvent e(QEvent::KeyRelease, key, Qt::NoModifier);
    t.HandleKeyUp(TBaseBrambleTree::KeyMessage(e));
  }
  // The results are compared with vectors written in row order.
  std::vector<PBrambleNode> Sel() { return t.GetSortedSelection(false); }
};

TEST_F(Keys, MessagesFromQtEvents) {
  QKeyEvent e(QEvent::KeyPress, Qt::Key_Plus, Qt::KeypadModifier | Qt::ControlModifier, "+");
  TBrambleKeyMessage m = TBaseBrambleTree::KeyMessage(e);
  EXPECT_EQ(m.Key, int(Qt::Key_Plus));
  EXPECT_TRUE(m.Keypad);
  // The keypad modifier goes to Keypad and leaves no bit in Shift, so the set equals exactly
  // ssCtrl.
  EXPECT_EQ(m.Shift, TShiftState(Bit(TShiftStateMember::ssCtrl)));
  EXPECT_EQ(m.Text, "+");
}

TEST_F(Keys, ShiftRangesGrowAndShrinkAndCtrlScrolls) {
  Press(Qt::Key_Down);  // no focus yet: the first node
  EXPECT_EQ(t.FocusedNode(), n[0]);
  EXPECT_EQ(Sel(), std::vector<PBrambleNode>{n[0]});
  Press(Qt::Key_Down, Qt::ShiftModifier);
  Press(Qt::Key_Down, Qt::ShiftModifier);
  EXPECT_EQ(Sel(), (std::vector<PBrambleNode>{n[0], n[1], n[2]}));
  // Turning back shrinks the range: it runs from n[0], where it began, to the focus, now n[1], so
  // n[2] drops out.
  Press(Qt::Key_Up, Qt::ShiftModifier);
  EXPECT_EQ(Sel(), (std::vector<PBrambleNode>{n[0], n[1]}));
  EXPECT_EQ(t.FocusedNode(), n[1]);
  // Ctrl+Down: one row of scrolling, focus and selection untouched.
  Press(Qt::Key_Down, Qt::ControlModifier);
  EXPECT_EQ(t.OffsetY(), -int32_t(t.DefaultNodeHeight()));
  EXPECT_EQ(t.FocusedNode(), n[1]);
  EXPECT_EQ(Sel(), (std::vector<PBrambleNode>{n[0], n[1]}));
  // A plain key clears the range.
  Press(Qt::Key_End);
  EXPECT_EQ(Sel(), std::vector<PBrambleNode>{n[19]});
  // From row 19 back to row 0 the range holds 19 - 0 + 1 = 20 nodes.
  Press(Qt::Key_Home, Qt::ShiftModifier);
  EXPECT_EQ(t.SelectionCount(), 20u);
}

TEST_F(Keys, RightAndLeftThroughTheLevels) {
  t.SetChildCountOf(n[0], 2);
  Press(Qt::Key_Home);
  // The first Right expands and keeps the focus, the second enters the first child. Left undoes
  // this in reverse: up to the parent, then collapse.
  Press(Qt::Key_Right);
  EXPECT_TRUE(t.Expanded(n[0]));
  EXPECT_EQ(t.FocusedNode(), n[0]);
  Press(Qt::Key_Right);
  EXPECT_EQ(t.FocusedNode(), n[0]->FirstChild);
  Press(Qt::Key_Left);
  EXPECT_EQ(t.FocusedNode(), n[0]);
  Press(Qt::Key_Left);
  EXPECT_FALSE(t.Expanded(n[0]));
  Press(Qt::Key_Plus);
  EXPECT_TRUE(t.Expanded(n[0]));
  Press(Qt::Key_Minus);
  EXPECT_FALSE(t.Expanded(n[0]));
  Press(Qt::Key_Plus, Qt::ControlModifier | Qt::ShiftModifier);  // everything
  // n[0] is the one node with children, so its state is enough to check.
  EXPECT_TRUE(t.Expanded(n[0]));
}

TEST_F(Keys, SpaceChecksAtReleaseAndAnotherKeyCancels) {
  t.TreeOptions().SetMiscOptions(t.TreeOptions().MiscOptions() | Bit(TBrambleMiscOption::toCheckSupport));
  t.SetCheckType(n[0], TCheckType::ctCheckBox);
  Press(Qt::Key_Home);
  Press(Qt::Key_Space, Qt::NoModifier, " ");
  EXPECT_TRUE(t.InState(TS::tsKeyCheckPending));
  // The press shows the box as pressed; the check itself changes at the release.
  EXPECT_EQ(n[0]->CheckState, TCheckState::csUncheckedPressed);
  Up(Qt::Key_Space);
  EXPECT_EQ(n[0]->CheckState, TCheckState::csCheckedNormal);
  Press(Qt::Key_Space, Qt::NoModifier, " ");
  Press(Qt::Key_X, Qt::NoModifier, "x");  // cancels
  EXPECT_FALSE(t.InState(TS::tsKeyCheckPending));
  EXPECT_EQ(n[0]->CheckState, TCheckState::csCheckedNormal);
  // Nothing is pending now, so this release must not toggle the box back to unchecked.
  Up(Qt::Key_Space);
  EXPECT_EQ(n[0]->CheckState, TCheckState::csCheckedNormal);
}

TEST_F(Keys, SelectAllAndSearchCharacters) {
  // Ctrl+A carries the control character 1 as its text, which must not start a search.
  Press(Qt::Key_A, Qt::ControlModifier, "\x01");
  EXPECT_EQ(t.SelectionCount(), 20u);
  EXPECT_FALSE(t.InState(TS::tsIncrementalSearchPending));
  Press(Qt::Key_B, Qt::NoModifier, "b");
  EXPECT_TRUE(t.InState(TS::tsIncrementalSearchPending));
  // Leaves the state by hand; otherwise the last check would see the search begun by the plain b.
  t.DoStateChange(0, Bit(TS::tsIncrementalSearchPending));
  Press(Qt::Key_B, Qt::ControlModifier, "\x02");  // Ctrl alone: no search
  EXPECT_FALSE(t.InState(TS::tsIncrementalSearchPending));
}

TEST_F(Keys, TabMovesTheFocusedColumnAndWrapsToTheNextRow) {
  TBrambleTreeColumns& cols = t.Header().Columns();
  for (int i = 0; i < 3; ++i) cols.Add()->SetWidth(90);
  cols[1]->SetOptions(TBrambleColumnOptions(cols[1]->Options() & ~Bit(TBrambleColumnOption::coAllowFocus)));
  t.TreeOptions().SetSelectionOptions(t.TreeOptions().SelectionOptions() | Bit(TBrambleSelectionOption::toExtendedFocus));
  Press(Qt::Key_Home);
  EXPECT_EQ(t.FocusedColumn(), 0);
  Press(Qt::Key_Tab);
  EXPECT_EQ(t.FocusedColumn(), 2);  // column 1 may not take the focus
  EXPECT_EQ(t.FocusedNode(), n[0]);
  Press(Qt::Key_Tab);
  EXPECT_EQ(t.FocusedColumn(), 0);
  EXPECT_EQ(t.FocusedNode(), n[1]);
  // Qt reports Shift+Tab as Key_Backtab. From row 1, column 0 it wraps back to row 0, column 2.
  Press(Qt::Key_Backtab, Qt::ShiftModifier);
  EXPECT_EQ(t.FocusedColumn(), 2);
  EXPECT_EQ(t.FocusedNode(), n[0]);
}

}  // namespace
