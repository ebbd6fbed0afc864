// Expanding and collapsing: children asked for and freed, the selection kept visible, full
// expansion and collapse, refusals, the view after an expansion, and the toggle animation whose
// end state equals the unanimated one.
#include <QApplication>
#include <QImage>

#include <gtest/gtest.h>

#include <vector>

#include "Branchwork.Core.h"

namespace {

using AO = TBrambleAutoOption;
using NS = TBrambleNodeState;

// Lambdas on a shown 300 x 200 tree act as its data source and count what it asks for and frees.
// The nodes form three levels: the init handler marks the first two as having children, and the
// child count comes from a field that a test may change between toggles. The tests toggle nodes
// and then compare counters, flags, scroll range and display rectangles. Handlers must be set
// before the root count, since they shape the nodes, and are cleared before the fixture is
// destroyed.
struct Expanding : ::testing::Test {
  TBaseBrambleTree t;
  uint32_t childrenPerNode = 3;
  int initChildren = 0, freed = 0, expandedEvents = 0;
  std::vector<PBrambleNode> collapsing;
  void SetUp() override {
    t.resize(300, 200);
    t.show();
    QApplication::processEvents();
    t.OnInitNode = [&](TBaseBrambleTree* tree, PBrambleNode parent, PBrambleNode, TBrambleNodeInitStates& states) {
      // The root as parent marks top-level nodes and a level 0 parent marks their children; a
      // level 1 parent adds nothing, so the third level is leaves.
      if (tree->GetNodeLevel(parent) < 1 || parent == tree->RootNode())
        states |= TBrambleNodeInitStates(Bit(TBrambleNodeInitState::ivsHasChildren));
    };
    t.OnInitChildren = [&](TBaseBrambleTree*, PBrambleNode, uint32_t& count) {
      ++initChildren;
      // Read at the moment of the request, so a new childrenPerNode affects the next node asked
      // about and not children already made.
      count = childrenPerNode;
    };
    t.OnFreeNode = [&](TBaseBrambleTree*, PBrambleNode) { ++freed; };
    t.OnExpanded = [&](TBaseBrambleTree*, PBrambleNode) { ++expandedEvents; };
    t.OnCollapsing = [&](TBaseBrambleTree*, PBrambleNode n, bool&) { collapsing.push_back(n); };
  }
  // The tree is declared first and so destroyed last, after the vector and counters the handlers
  // write to; clearing the handlers keeps its destruction from reaching them.
  void TearDown() override {
    t.OnInitNode = nullptr;
    t.OnInitChildren = nullptr;
    t.OnFreeNode = nullptr;
    t.OnExpanded = nullptr;
    t.OnCollapsing = nullptr;
  }
  // Adds to the options in force instead of replacing them.
  void Auto(uint64_t set) { t.TreeOptions().SetAutoOptions(TBrambleAutoOptions(t.TreeOptions().AutoOptions() | set)); }
};

TEST_F(Expanding, ChildrenAskedForFreedAndAskedForAgain) {
  t.SetRootNodeCount(2);
  PBrambleNode a = t.GetFirst();
  ASSERT_TRUE(a->Has(NS::nsHasChildren));
  // No children after all: the node loses the flag but counts as expanded.
  childrenPerNode = 0;
  t.ToggleNode(a);
  EXPECT_FALSE(a->Has(NS::nsHasChildren));
  EXPECT_TRUE(t.Expanded(a));
  // The event comes even though the expansion produced no child.
  EXPECT_EQ(expandedEvents, 1);
  // Auto-free: collapsing frees the children, the next expansion asks again.
  PBrambleNode b = a->NextSibling;
  childrenPerNode = 3;
  Auto(Bit(AO::toAutoFreeOnCollapse));
  t.ToggleNode(b);
  EXPECT_EQ(t.ChildCount(b), 3u);
  // Remembered so that the last check counts just the request made by the second expansion of b.
  int asked = initChildren;
  t.ToggleNode(b);
  EXPECT_EQ(freed, 3);
  EXPECT_EQ(t.ChildCount(b), 0u);
  // Unlike a above, b keeps the flag after losing its children; without it the next toggle would
  // have no reason to ask again.
  EXPECT_TRUE(b->Has(NS::nsHasChildren));
  t.ToggleNode(b);
  EXPECT_EQ(initChildren, asked + 1);
  EXPECT_EQ(t.ChildCount(b), 3u);
}

TEST_F(Expanding, RefusalChangesNothingAndCollapsingKeepsTheSelectionVisible) {
  t.SetRootNodeCount(2);
  PBrambleNode a = t.GetFirst();
  t.OnExpanding = [](TBaseBrambleTree*, PBrambleNode, bool& allowed) { allowed = false; };
  // Both values are taken before the refused toggle and must be the same after it.
  int32_t range = t.RangeY();
  uint32_t visible = t.VisibleCount();
  t.ToggleNode(a);
  EXPECT_FALSE(t.Expanded(a));
  EXPECT_EQ(t.RangeY(), range);
  EXPECT_EQ(t.VisibleCount(), visible);
  EXPECT_EQ(expandedEvents, 0);
  t.OnExpanding = nullptr;
  t.TreeOptions().SetSelectionOptions(t.TreeOptions().SelectionOptions() |
                                      Bit(TBrambleSelectionOption::toAlwaysSelectNode));
  t.ToggleNode(a);
  // The second child is selected while its row is shown; closing a hides it, and the selection
  // must move up to a.
  t.SetSelected(a->FirstChild->NextSibling, true);
  t.ToggleNode(a);
  EXPECT_EQ(t.GetSortedSelection(false), std::vector<PBrambleNode>{a});
}

TEST_F(Expanding, FullExpandAndFullCollapseDeepestFirst) {
  t.SetRootNodeCount(2);
  t.FullExpand();
  int expandedNodes = 0;
  for (PBrambleNode n = t.GetFirst(); n; n = t.GetNext(n)) {
    if (n->Has(NS::nsHasChildren)) {
      EXPECT_TRUE(t.Expanded(n));
      ++expandedNodes;
    }
  }
  EXPECT_EQ(expandedNodes, 2 + 6);  // two top-level nodes and their six children have children
  // Rows by level: 2, then 2 * 3 = 6, then 6 * 3 = 18, together 26.
  EXPECT_EQ(t.VisibleCount(), 2u + 6u + 18u);
  collapsing.clear();
  t.FullCollapse();
  EXPECT_EQ(int(collapsing.size()), expandedNodes);
  // Deepest first: every node collapses after all its descendants.
  for (size_t i = 0; i < collapsing.size(); ++i)
    for (size_t j = i + 1; j < collapsing.size(); ++j) EXPECT_FALSE(t.HasAsParent(collapsing[j], collapsing[i]));
  EXPECT_EQ(t.VisibleCount(), 2u);
  // Just the two top-level rows still count towards the scroll range.
  EXPECT_EQ(t.RangeY(), 2 * int32_t(t.DefaultNodeHeight()));
}

TEST_F(Expanding, AutoScrollOnExpandShowsTheChildrenOrPutsTheNodeOnTop) {
  Auto(Bit(AO::toAutoScrollOnExpand));
  int32_t rows = t.ClientHeight() / int32_t(t.DefaultNodeHeight());
  t.SetRootNodeCount(uint32_t(rows));  // fills the window
  // The bottom row, so its children land below the window edge unless the view scrolls.
  PBrambleNode last = t.GetLastVisible();
  t.ToggleNode(last);  // three children fit: the last child comes into view
  TRect r = t.GetDisplayRect(last->LastChild, NoColumn, false);
  EXPECT_LE(r.Bottom, t.ClientHeight());
  EXPECT_GE(r.Top, 0);
  t.ToggleNode(last);
  // Back to an unscrolled view, so the second case does not start from the offset left by the
  // first.
  t.SetOffsetY(0);
  childrenPerNode = 40;  // too many: the node becomes the top row
  PBrambleNode other = last->PrevSibling;
  t.ToggleNode(other);
  EXPECT_EQ(t.GetDisplayRect(other, NoColumn, false).Top, 0);
  EXPECT_EQ(t.TopNode(), other);
}

TEST_F(Expanding, ExpandingInsideACollapsedBranchLeavesItsAncestorsClosed) {
  Auto(Bit(AO::toAutoScrollOnExpand));
  t.SetRootNodeCount(1);
  PBrambleNode a = t.GetFirst();
  t.ToggleNode(a);
  PBrambleNode child = a->FirstChild;
  // Opening a once was needed to create the child; now the child exists but its row is hidden.
  t.ToggleNode(a);
  childrenPerNode = 40;  // would not fit: the view would move to the node
  t.ToggleNode(child);
  EXPECT_TRUE(t.Expanded(child));
  EXPECT_FALSE(t.Expanded(a));
  EXPECT_EQ(t.OffsetY(), 0);
}

TEST_F(Expanding, AnimatedToggleEndsAsTheUnanimatedOne) {
  TBaseBrambleTree plain;
  plain.resize(300, 200);
  plain.show();
  QApplication::processEvents();
  // The handler works on the tree passed to it, so it can serve both trees; OnInitChildren is
  // separate because the fixture's would count requests of the second tree too.
  plain.OnInitNode = t.OnInitNode;
  plain.OnInitChildren = [](TBaseBrambleTree*, PBrambleNode, uint32_t& count) { count = 3; };
  t.SetRootNodeCount(4);
  plain.SetRootNodeCount(4);
  t.SetAnimationDuration(40);
  ASSERT_TRUE(t.TreeOptions().AnimationOptions() & Bit(TBrambleAnimationOption::toAnimatedToggle));
  bool animated = false;
  t.OnStateChange = [&](TBaseBrambleTree*, TBrambleTreeStates enter, TBrambleTreeStates) {
    // The state is left again by the end, so entering it is recorded here while it happens.
    if (enter & Bit(TBrambleTreeState::tsInAnimation)) animated = true;
  };
  t.ToggleNode(t.GetFirst());
  plain.ToggleNode(plain.GetFirst());
  EXPECT_TRUE(animated);
  // The handler refers to a local variable, while the tree outlives this test body.
  t.OnStateChange = nullptr;
  // Grabbed straight after the toggles, so the animation must have reached its end state by the
  // time ToggleNode returns.
  QImage x = t.viewport()->grab().toImage(), y = plain.viewport()->grab().toImage();
  EXPECT_EQ(x, y);
  int ink = 0;  // the rows are there: buttons and lines
  // Counts dark pixels in the top left 40 x 100 area, because two blank pictures would also
  // compare equal.
  for (int py = 0; py < 100; ++py)
    for (int px = 0; px < 40; ++px) ink += qGray(x.pixel(px, py)) < 200 ? 1 : 0;
  EXPECT_GT(ink, 20);
  t.ToggleNode(t.GetFirst());
  plain.ToggleNode(plain.GetFirst());
  EXPECT_EQ(t.viewport()->grab().toImage(), plain.viewport()->grab().toImage());
  plain.OnInitNode = nullptr;
}

}  // namespace
