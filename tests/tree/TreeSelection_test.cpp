// Selection and focus: constraints, ranges, toggling, the rubber band, events and focus
// changes; and a selection that survives deletions with toAlwaysSelectNode.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <vector>

#include "Branchwork.Core.h"

namespace {

using SO = TBrambleSelectionOption;

struct AlwaysSelect : ::testing::Test {
  TBaseBrambleTree t;
  PBrambleNode n[4] = {};
  void SetUp() override {
    t.TreeOptions().SetSelectionOptions(t.TreeOptions().SelectionOptions() | Bit(SO::toAlwaysSelectNode) |
                                        Bit(SO::toMultiSelect));
    t.SetRootNodeCount(4);
    int i = 0;
    for (PBrambleNode p = t.GetFirst(); p; p = p->NextSibling) n[i++] = p;
  }
};

TEST_F(AlwaysSelect, DeletingTheSelectedNodeSelectsANeighbour) {
  t.SetSelected(n[1], true);
  t.DeleteNode(n[1]);
  EXPECT_EQ(t.GetFirstSelected(), n[2]);  // the next sibling
  t.DeleteNode(n[3]);                      // not selected: nothing changes
  EXPECT_EQ(t.GetFirstSelected(), n[2]);
  t.DeleteNode(n[2]);
  EXPECT_EQ(t.GetFirstSelected(), n[0]);  // no next sibling: the previous one
  // A child without siblings falls back to its parent.
  t.SetChildCountOf(n[0], 1);
  t.ToggleNode(n[0]);
  PBrambleNode child = n[0]->FirstChild;
  t.ClearSelection();
  t.SetSelected(child, true);
  t.DeleteNode(child);
  EXPECT_EQ(t.GetFirstSelected(), n[0]);
  // The last node goes: nothing is left to select.
  t.DeleteNode(n[0]);
  EXPECT_EQ(t.GetFirstSelected(), nullptr);
  EXPECT_EQ(t.FallbackFocusNode(), nullptr);
}

TEST_F(AlwaysSelect, UnselectingRemembersTheFallbackAndBracketsSelectAtTheEnd) {
  t.SetSelected(n[2], true);
  t.SetSelected(n[2], false);
  EXPECT_EQ(t.FallbackFocusNode(), n[3]);
  // Inside an update bracket the selection may stay empty until the bracket closes.
  t.BeginUpdate();
  t.DeleteNode(n[0]);
  EXPECT_EQ(t.GetFirstSelected(), nullptr);
  t.EndUpdate();
  EXPECT_EQ(t.GetFirstSelected(), n[3]);
  // Deleting many selected nodes in one go leaves a survivor outside them.
  t.SetSelected(n[1], true);
  t.DeleteSelectedNodes();
  ASSERT_NE(t.GetFirstSelected(), nullptr);
  EXPECT_EQ(t.RootNodeCount(), 1u);
  EXPECT_EQ(t.GetFirstSelected(), t.GetFirst());
  // Clearing the tree leaves nothing selected and nothing remembered.
  t.Clear();
  EXPECT_EQ(t.GetFirstSelected(), nullptr);
  EXPECT_EQ(t.FallbackFocusNode(), nullptr);
}

TEST(TreeSelection, WithoutTheOptionNothingIsSelectedForYou) {
  TBaseBrambleTree t;
  t.SetRootNodeCount(3);
  PBrambleNode first = t.GetFirst();
  t.SetSelected(first, true);
  t.DeleteNode(first);
  EXPECT_EQ(t.GetFirstSelected(), nullptr);
  EXPECT_EQ(t.FallbackFocusNode(), nullptr);
}

// Two top-level nodes with three children each, all expanded; 25-pixel rows.
struct Selecting : ::testing::Test {
  TBaseBrambleTree t;
  PBrambleNode a = nullptr, b = nullptr;
  std::vector<PBrambleNode> added, removed;
  int changes = 0;
  std::vector<PBrambleNode> changed;
  void SetUp() override {
    t.resize(300, 400);
    t.CreateHandle();
    Options(Bit(SO::toMultiSelect));
    t.SetRootNodeCount(2);
    a = t.GetFirst();
    b = a->NextSibling;
    t.SetChildCountOf(a, 3);
    t.SetChildCountOf(b, 3);
    t.ToggleNode(a);
    t.ToggleNode(b);
    t.OnAddToSelection = [&](TBaseBrambleTree*, PBrambleNode n) { added.push_back(n); };
    t.OnRemoveFromSelection = [&](TBaseBrambleTree*, PBrambleNode n) { removed.push_back(n); };
    t.OnChange = [&](TBaseBrambleTree*, PBrambleNode n) {
      ++changes;
      changed.push_back(n);
    };
  }
  void TearDown() override {
    t.OnAddToSelection = nullptr;
    t.OnRemoveFromSelection = nullptr;
    t.OnChange = nullptr;
    t.OnFocusChanged = nullptr;
  }
  void Options(uint64_t set, uint64_t clear = 0) {
    t.TreeOptions().SetSelectionOptions(TBrambleSelectionOptions((t.TreeOptions().SelectionOptions() & ~clear) | set));
  }
  PBrambleNode Child(PBrambleNode p, int i) {
    PBrambleNode n = p->FirstChild;
    while (i-- > 0) n = n->NextSibling;
    return n;
  }
  std::vector<PBrambleNode> Sel() { return t.GetSortedSelection(false); }
  void Reset() {
    added.clear();
    removed.clear();
    changed.clear();
    changes = 0;
  }
};

TEST_F(Selecting, RejectedNodesChangeNothingAndRaiseNothing) {
  struct Case {
    const char* name;
    uint64_t options;
    std::function<PBrambleNode(Selecting&)> first, second;
    bool disable;
  };
  const Case cases[] = {
      {"disabled", 0, [](Selecting& f) { return f.a; }, [](Selecting& f) { return f.b; }, true},
      {"other level", Bit(SO::toLevelSelectConstraint), [](Selecting& f) { return f.a; },
       [](Selecting& f) { return f.Child(f.b, 0); }, false},
      {"other parent", Bit(SO::toSiblingSelectConstraint), [](Selecting& f) { return f.Child(f.a, 0); },
       [](Selecting& f) { return f.Child(f.b, 1); }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    t.ClearSelection();
    Options(c.options, Bit(SO::toLevelSelectConstraint) | Bit(SO::toSiblingSelectConstraint));
    PBrambleNode first = c.first(*this), second = c.second(*this);
    t.SetSelected(first, true);
    if (c.disable) second->Include(TBrambleNodeState::nsDisabled);
    Reset();
    t.SetSelected(second, true);
    EXPECT_FALSE(t.Selected(second));
    EXPECT_EQ(t.SelectionCount(), 1u);
    EXPECT_TRUE(added.empty());
    EXPECT_EQ(changes, 0);
    second->Exclude(TBrambleNodeState::nsDisabled);
  }
}

TEST_F(Selecting, WithoutMultiSelectOneNodeStays) {
  Options(0, Bit(SO::toMultiSelect));
  t.SetSelected(a, true);
  t.SetSelected(b, true);
  EXPECT_EQ(Sel(), std::vector<PBrambleNode>{b});
  EXPECT_EQ(t.RangeAnchor(), b);
}

TEST_F(Selecting, BulkAddIsOneChangeAndTheArrayStaysAddressOrdered) {
  std::vector<PBrambleNode> three = {Child(b, 2), a, Child(a, 1)};
  t.AddToSelection(three.data(), 3, false);
  EXPECT_EQ(added.size(), 3u);
  EXPECT_EQ(changed, std::vector<PBrambleNode>{nullptr});
  EXPECT_TRUE(std::is_sorted(t.Selection().begin(), t.Selection().end(), std::less<PBrambleNode>()));
  int32_t index = -1;
  EXPECT_TRUE(t.FindNodeInSelection(Child(a, 1), index));
  EXPECT_EQ(t.Selection()[size_t(index)], Child(a, 1));
  EXPECT_FALSE(t.FindNodeInSelection(b, index));
  Reset();
  t.AddToSelection(b);
  EXPECT_EQ(changed, std::vector<PBrambleNode>{b});
  EXPECT_EQ(t.SelectionCount(), 4u);
  // Removing one keeps the order; clearing raises one event per node and one change.
  Reset();
  t.RemoveFromSelection(a);
  EXPECT_EQ(removed, std::vector<PBrambleNode>{a});
  EXPECT_TRUE(std::is_sorted(t.Selection().begin(), t.Selection().end(), std::less<PBrambleNode>()));
  Reset();
  t.ClearSelection();
  EXPECT_EQ(removed.size(), 3u);
  EXPECT_EQ(changes, 1);
  Reset();
  t.ClearSelection();  // empty: no change
  EXPECT_EQ(changes, 0);
}

TEST_F(Selecting, RangesToggleAndUnselect) {
  // A shift range from the first child of a to b's second child: both ends and everything between.
  t.SetSelected(Child(a, 0), true);
  t.ApplyClickSelection(nullptr, Child(b, 1), Bit(TShiftStateMember::ssShift), false);
  EXPECT_EQ(Sel(), (std::vector<PBrambleNode>{Child(a, 0), Child(a, 1), Child(a, 2), b, Child(b, 0), Child(b, 1)}));
  EXPECT_EQ(t.RangeAnchor(), Child(a, 0));
  // Under the sibling constraint only the anchor's siblings join.
  t.ClearSelection();
  Options(Bit(SO::toSiblingSelectConstraint));
  t.SetSelected(Child(a, 1), true);
  t.ApplyClickSelection(nullptr, Child(b, 1), Bit(TShiftStateMember::ssShift), false);
  EXPECT_EQ(Sel(), (std::vector<PBrambleNode>{Child(a, 1), Child(a, 2)}));
  Options(0, Bit(SO::toSiblingSelectConstraint));
  // A start node inside a collapsed branch starts at the visible node above it.
  t.ClearSelection();
  t.ToggleNode(a);
  t.SelectNodes(Child(a, 2), b, false);
  EXPECT_EQ(Sel(), (std::vector<PBrambleNode>{a, b}));
  t.ToggleNode(a);
  // Ctrl toggles one node; Ctrl+Shift adds a range.
  t.ClearSelection();
  t.ApplyClickSelection(nullptr, a, 0, false);
  t.ApplyClickSelection(a, Child(a, 1), Bit(TShiftStateMember::ssCtrl), false);
  EXPECT_EQ(Sel(), (std::vector<PBrambleNode>{a, Child(a, 1)}));
  t.ApplyClickSelection(a, Child(a, 1), Bit(TShiftStateMember::ssCtrl), false);
  EXPECT_EQ(Sel(), std::vector<PBrambleNode>{a});
  t.ApplyClickSelection(a, Child(a, 2), Bit(TShiftStateMember::ssCtrl), true);  // a drag may follow
  EXPECT_TRUE(t.InState(TBrambleTreeState::tsToggleFocusedSelection));
  EXPECT_FALSE(t.Selected(Child(a, 2)));
  t.DoStateChange(0, Bit(TBrambleTreeState::tsToggleFocusedSelection));
  t.ApplyClickSelection(a, b, Bit(TShiftStateMember::ssCtrl) | Bit(TShiftStateMember::ssShift), false);
  EXPECT_EQ(Sel(), (std::vector<PBrambleNode>{a, Child(a, 2), b}));
  // Toggling between the anchor (Child(a, 2)) and Child(b, 1): the anchor stays selected.
  t.ToggleSelection(Child(a, 2), Child(b, 1));
  EXPECT_EQ(Sel(), (std::vector<PBrambleNode>{a, Child(a, 2), Child(b, 0), Child(b, 1)}));
  t.UnselectNodes(Child(a, 2), Child(b, 0));
  EXPECT_EQ(Sel(), (std::vector<PBrambleNode>{a, Child(b, 1)}));
  t.SelectAll(true);
  EXPECT_EQ(t.SelectionCount(), 8u);
}

TEST_F(Selecting, RubberBandAddsDropsAndWithCtrlInverts) {
  t.TreeOptions().SetSelectionOptions(t.TreeOptions().SelectionOptions() | Bit(SO::toSimpleDrawSelection));
  t.DoStateChange(Bit(TBrambleTreeState::tsDrawSelecting));
  // From (5, 5) down to the middle of the third row: rows 0..2.
  t.SetSelectionRect(TRect(5, 5, 5, 5));
  EXPECT_TRUE(t.CalculateSelectionRect(100, 60));
  EXPECT_TRUE(t.ApplyBandSelection(100, 60));
  EXPECT_EQ(Sel(), (std::vector<PBrambleNode>{a, Child(a, 0), Child(a, 1)}));
  // Back up: row 2 leaves.
  t.CalculateSelectionRect(100, 30);
  t.ApplyBandSelection(100, 30);
  EXPECT_EQ(Sel(), (std::vector<PBrambleNode>{a, Child(a, 0)}));
  // With Ctrl over two rows (Child(a, 1) and Child(a, 2)), one selected: both invert.
  t.ClearSelection();
  t.SetSelected(Child(a, 2), true);
  t.DrawSelShiftState = Bit(TShiftStateMember::ssCtrl);
  t.SetSelectionRect(TRect(5, 50, 5, 50));
  t.CalculateSelectionRect(100, 50);
  t.CalculateSelectionRect(100, 80);
  EXPECT_TRUE(t.ApplyBandSelection(100, 80));
  EXPECT_EQ(Sel(), std::vector<PBrambleNode>{Child(a, 1)});
  t.DoStateChange(0, Bit(TBrambleTreeState::tsDrawSelecting));
}

TEST_F(Selecting, FocusChangesRefusedOrWithAutoExpand) {
  t.Header().Columns().Add()->SetWidth(100);
  t.Header().Columns().Add()->SetWidth(100);
  int focusEvents = 0;
  t.OnFocusChanged = [&](TBaseBrambleTree*, PBrambleNode, TColumnIndex) { ++focusEvents; };
  t.SetFocusedNode(a);
  EXPECT_EQ(t.FocusedNode(), a);
  EXPECT_EQ(t.FocusedColumn(), 0);  // the main column
  EXPECT_EQ(focusEvents, 1);
  t.OnFocusChanging = [](TBaseBrambleTree*, PBrambleNode, PBrambleNode, TColumnIndex, TColumnIndex, bool& allowed) {
    allowed = false;
  };
  t.SetFocusedNode(b);
  t.SetFocusedColumn(1);
  t.SetFocusedNodeAndColumn(b, 1);
  EXPECT_EQ(t.FocusedNode(), a);
  EXPECT_EQ(t.FocusedColumn(), 0);
  EXPECT_EQ(focusEvents, 1);
  t.OnFocusChanging = nullptr;
  t.SetFocusedNodeAndColumn(b, 1);
  EXPECT_EQ(t.FocusedNode(), b);
  EXPECT_EQ(t.FocusedColumn(), 1);
  EXPECT_EQ(focusEvents, 2);
  // Auto expand: moving from the expanded b to its collapsed sibling collapses b and expands a.
  t.ToggleNode(a);
  EXPECT_TRUE(!t.Expanded(a) && t.Expanded(b));
  t.TreeOptions().SetAutoOptions(t.TreeOptions().AutoOptions() | Bit(TBrambleAutoOption::toAutoExpand));
  t.SetFocusedNode(a);
  EXPECT_TRUE(t.Expanded(a));
  EXPECT_FALSE(t.Expanded(b));
}

TEST_F(Selecting, RemovingTheOnlyNodeWithAlwaysSelectRemembersANeighbour) {
  Options(Bit(SO::toAlwaysSelectNode));
  struct Case { std::function<PBrambleNode(Selecting&)> node, fallback; };
  const Case cases[] = {
      {[](Selecting& f) { return f.Child(f.a, 0); }, [](Selecting& f) { return f.Child(f.a, 1); }},
      {[](Selecting& f) { return f.Child(f.a, 2); }, [](Selecting& f) { return f.Child(f.a, 1); }},
  };
  for (const Case& c : cases) {
    PBrambleNode n = c.node(*this);
    t.SetSelected(n, true);
    t.SetSelected(n, false);
    EXPECT_EQ(t.FallbackFocusNode(), c.fallback(*this));
  }
  // An only child falls back to its parent.
  PBrambleNode only = t.AddChild(Child(b, 0));
  t.SetSelected(only, true);
  t.SetSelected(only, false);
  EXPECT_EQ(t.FallbackFocusNode(), Child(b, 0));
}

}  // namespace
