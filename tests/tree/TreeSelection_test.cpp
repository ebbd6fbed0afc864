// A selection that survives deletions with toAlwaysSelectNode.
#include <gtest/gtest.h>

#include "Branchwork.Core.h"

namespace {

using SO = TBrambleSelectionOption;

struct AlwaysSelect : ::testing::Test {
  TBaseBrambleTree t;
  PBrambleNode n[4] = {};
  void SetUp() override {
    t.TreeOptions().SetSelectionOptions(t.TreeOptions().SelectionOptions() | Bit(SO::toAlwaysSelectNode));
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

}  // namespace
