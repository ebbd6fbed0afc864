// Options, colours, row heights and bands; check states; navigation edge cases.
#include <gtest/gtest.h>

#include <vector>

#include "Branchwork.Core.h"

namespace {

using NS = TBrambleNodeState;
using TS = TBrambleTreeState;
using PO = TBramblePaintOption;
using CS = TCheckState;
using CT = TCheckType;

// Pins the default option masks and enum positions, then follows what the setters do beyond
// storing a value: forced options, row heights, row bands, scaling, check states and walking
// order. Options are changed by reading the mask, altering one bit and writing it back, so the
// setter sees the old and new sets. Filtered nodes come from an OnInitNode handler followed by
// ReinitNode, as nodes may have been initialised before the handler was set. The check state tests
// share a fixture with one parent and three children that logs the check events.
TEST(TreeOptions, DefaultMasksAndOrdinals) {
  TBaseBrambleTree t;
  TCustomBrambleTreeOptions& o = t.TreeOptions();
  EXPECT_EQ(o.PaintOptions(), 6833u);
  EXPECT_EQ(o.AnimationOptions(), 0u);
  EXPECT_EQ(o.AutoOptions(), 857u);
  EXPECT_EQ(o.SelectionOptions(), 580u);
  // A mask is the sum of its members' bits, so 10 means the members at positions 1 and 3. Moving
  // an enum member changes what a stored number means even if the number stays the same.
  EXPECT_EQ(o.MiscOptions(), 10u);
  TCustomStringTreeOptions s(&t);
  EXPECT_EQ(s.StringOptions(), 2u);
  EXPECT_EQ(t.Header().Options(), 554u);
  EXPECT_EQ(DefaultColumnOptions, 0x48FFu);
  // Last members of each set, so that the streamed order holds.
  EXPECT_EQ(int(PO::toShowFilteredNodes), 19);
  EXPECT_EQ(int(TBrambleAutoOption::toAutoBidiColumnOrdering), 11);
  EXPECT_EQ(int(TBrambleSelectionOption::toRestoreSelection), 11);
  EXPECT_EQ(int(TBrambleMiscOption::toReverseFullExpandHotKey), 9);
  EXPECT_EQ(int(TBrambleHeaderOption::hoHeaderClickAutoSort), 15);
  EXPECT_EQ(int(TBrambleColumnOption::coEditable), 14);
  EXPECT_EQ(int(NS::nsFiltered), 14);
  // Colours: 19 slots with their defaults.
  TBrambleColors& c = t.Colors();
  EXPECT_EQ(c.GetColor(TBrambleColors::DisabledColor), 0x80000011u);
  EXPECT_EQ(c.GetColor(TBrambleColors::BorderColor), 0x8000000Fu);
  EXPECT_EQ(c.GetColor(TBrambleColors::HotColor), 0x80000008u);
  EXPECT_EQ(c.GetColor(TBrambleColors::SelectionTextColor), 0x8000000Eu);
  EXPECT_EQ(c.GetColor(TBrambleColors::OddRowColor), 0x1FFFFFFFu);
  EXPECT_EQ(c.GetColor(TBrambleColors::EvenRowColor), 0x1FFFFFFFu);
  // Without a window a colour is only stored.
  c.SetColor(TBrambleColors::BorderColor, 0x123456);
  EXPECT_EQ(c.GetColor(TBrambleColors::BorderColor), 0x123456u);
  // Scroll-bar options.
  EXPECT_EQ(t.ScrollBarOptions().ScrollBars(), TScrollStyle::ssBoth);
  EXPECT_EQ(t.ScrollBarOptions().HorizontalIncrement, 20);
}

TEST(TreeOptions, SetterEffects) {
  TBaseBrambleTree t;
  TCustomBrambleTreeOptions& o = t.TreeOptions();
  o.SetPaintOptions(o.PaintOptions() & ~Bit(PO::toShowRoot));
  o.SetPaintOptions(o.PaintOptions() | Bit(PO::toFixedIndent));
  // toShowRoot was cleared just before, and setting toFixedIndent has switched it on again. The
  // link works one way only: clearing toFixedIndent below leaves toShowRoot set.
  EXPECT_TRUE(o.Has(PO::toShowRoot));
  o.SetPaintOptions(o.PaintOptions() & ~Bit(PO::toFixedIndent));
  EXPECT_TRUE(o.Has(PO::toShowRoot));
  // Animation duration drives the toggle animation flag directly.
  t.SetAnimationDuration(0);
  // The flag mirrors the duration: zero clears it and 150 sets it, without the animation options
  // being written by the caller.
  EXPECT_FALSE(o.Has(TBrambleAnimationOption::toAnimatedToggle));
  t.SetAnimationDuration(150);
  EXPECT_TRUE(o.Has(TBrambleAnimationOption::toAnimatedToggle));
  // Themes follow toThemeAware once the window exists.
  t.CreateHandle();
  EXPECT_TRUE(t.InState(TS::tsUseThemes));
  o.SetPaintOptions(o.PaintOptions() & ~Bit(PO::toThemeAware));
  // Clearing the option takes effect on the live state at once, not at the next creation of the
  // window.
  EXPECT_FALSE(t.InState(TS::tsUseThemes));
  // Options copy through the destination's setters.
  TBaseBrambleTree u;
  o.AssignTo(u.TreeOptions());
  EXPECT_EQ(u.TreeOptions().PaintOptions(), o.PaintOptions());
  // Extended focus off: the focused column follows the main column.
  t.Header().Columns().Add();
  t.Header().Columns().Add();
  o.SetSelectionOptions(o.SelectionOptions() | Bit(TBrambleSelectionOption::toExtendedFocus));
  // Column 1 is focused while extended focus is on; switching the option off must bring the focus
  // back to column 0.
  t.SetFocusedColumn(1);
  o.SetSelectionOptions(o.SelectionOptions() & ~Bit(TBrambleSelectionOption::toExtendedFocus));
  EXPECT_EQ(t.FocusedColumn(), 0);
}

TEST(TreeRowHeights, DefaultHeightDensityAndFilteredToggle) {
  TBaseBrambleTree t;
  t.SetRootNodeCount(3);
  t.SetDensity(TBrambleDensity::vdStandard);  // unchanged: nothing happens
  EXPECT_EQ(t.RootNode()->FirstChild->NodeHeight, 25);
  // New rows are 25 high, but the standard density stands for 24. Setting the density already in
  // force changes nothing, so only the detour over another density brings the rows to 24.
  t.SetDensity(TBrambleDensity::vdCompact);
  t.SetDensity(TBrambleDensity::vdStandard);
  for (PBrambleNode n = t.RootNode()->FirstChild; n; n = n->NextSibling) EXPECT_EQ(n->NodeHeight, 24);
  // The root's own height follows the density too, so three rows and the root give 96.
  EXPECT_EQ(t.RootNode()->TotalHeight, 24u * 4);
  EXPECT_EQ(t.DefaultNodeHeight(), 24u);
  // Zero is not taken as a height but brings back the default of 25. It affects only rows created
  // later.
  t.SetDefaultNodeHeight(0);
  EXPECT_EQ(t.DefaultNodeHeight(), 25u);
  EXPECT_EQ(t.RootNode()->FirstChild->NodeHeight, 24);  // existing nodes keep theirs
  // A group-view header doubles the density height.
  TBaseBrambleTree g;
  g.CreateHandle();
  g.resize(300, 300);
  g.Header().SetOptions(g.Header().Options() | Bit(TBrambleHeaderOption::hoGroupView));
  g.SetDensity(TBrambleDensity::vdExpanded);
  // A header of 60 means a density height of 30, doubled for the group view.
  EXPECT_EQ(g.Header().Height(), 60);
  // Showing filtered rows changes the count and range by exactly the shown filtered rows.
  PBrambleNode a = t.RootNode()->FirstChild;
  PBrambleNode b = a->NextSibling;
  t.SetChildCountOf(b, 2);
  PBrambleNode hiddenFiltered = b->FirstChild;  // inside a collapsed node
  t.OnInitNode = [&](TBaseBrambleTree*, PBrambleNode, PBrambleNode n, TBrambleNodeInitStates& s) {
    // One filtered node is at the top level, the other inside a collapsed parent. Only the first
    // may appear when filtered rows are shown, so the count goes from 2 to 3, not 4, and the range
    // grows by one row of 24.
    if (n == a || n == hiddenFiltered) s |= uint8_t(Bit(TBrambleNodeInitState::ivsFiltered));
  };
  t.ReinitNode(a, false);
  t.ReinitNode(hiddenFiltered, false);
  EXPECT_EQ(t.VisibleCount(), 2u);
  int32_t range = t.RangeY();
  t.TreeOptions().SetPaintOptions(t.TreeOptions().PaintOptions() | Bit(PO::toShowFilteredNodes));
  EXPECT_EQ(t.VisibleCount(), 3u);
  EXPECT_EQ(t.RangeY(), range + 24);
}

TEST(TreeRowHeights, GlyphSizeAndRowBands) {
  TBaseBrambleTree t;
  EXPECT_EQ(t.GetGlyphSize(), (TPoint{13, 13}));
  t.SetRootNodeCount(4);
  // The array has room for exactly the four rows created above, and the loop that fills it stops
  // only at the end of the sibling chain. Both numbers have to change together.
  PBrambleNode n[4];
  int i = 0;
  for (PBrambleNode c = t.RootNode()->FirstChild; c; c = c->NextSibling) n[i++] = c;
  t.SetVisible(n[1], false);
  // The band index is the number of visible top-level rows before the node. With the second row
  // hidden, the third gets 1 and the fourth 2.
  EXPECT_EQ(t.GetRowBandIndex(n[0]), 0u);
  EXPECT_EQ(t.GetRowBandIndex(n[2]), 1u);  // the hidden one does not count
  EXPECT_EQ(t.GetRowBandIndex(n[3]), 2u);
  PBrambleNode child = t.AddChild(n[3]);
  EXPECT_EQ(t.GetRowBandIndex(child), 0u);  // not top level
  EXPECT_EQ(t.GetRowBandIndex(nullptr), 0u);
  t.SetVisible(n[1], true);  // a change marks the bands dirty
  EXPECT_EQ(t.GetRowBandIndex(n[3]), 3u);
  // Scaling: only values that differ from their defaults follow the factors.
  t.SetIndent(20);
  t.AdjustLayoutForScale(2, 1.5, 2.0);
  // 20 times the last factor, 2.0, gives 40; the middle factor would have given 30. The margin was
  // never changed from its default, so it stays at 4.
  EXPECT_EQ(t.Indent(), 40u);
  EXPECT_EQ(t.Margin(), 4);
  t.AdjustLayoutForScale(1, 3.0, 3.0);  // other modes: nothing
  EXPECT_EQ(t.Indent(), 40u);
}

// ---- check states

struct CheckFixture : ::testing::Test {
  TBaseBrambleTree t;
  PBrambleNode parent = nullptr;
  std::vector<PBrambleNode> kids;
  // Logs of the nodes passed to OnChecking and OnChecked, in the order of the events.
  std::vector<PBrambleNode> checking, checked;
  // When set, the node whose check is refused by the handler.
  PBrambleNode veto = nullptr;
  void SetUp() override {
    parent = t.AddChild(nullptr);
    for (int i = 0; i < 3; ++i) kids.push_back(t.AddChild(parent));
    t.SetCheckType(parent, CT::ctTriStateCheckBox);
    for (auto k : kids) t.SetCheckType(k, CT::ctCheckBox);
    // The handlers are installed last, so building the branch leaves nothing in the logs. A node
    // is logged before the veto is applied, so refused nodes appear in the list too.
    t.OnChecking = [&](TBaseBrambleTree*, PBrambleNode n, CS&, bool& allowed) {
      checking.push_back(n);
      if (n == veto) allowed = false;
    };
    t.OnChecked = [&](TBaseBrambleTree*, PBrambleNode n) { checked.push_back(n); };
  }
};

TEST_F(CheckFixture, ParentCheckFlowsDownAndVetoGivesMixed) {
  t.SetCheckState(parent, CS::csCheckedNormal);
  for (auto k : kids) EXPECT_EQ(k->CheckState, CS::csCheckedNormal);
  EXPECT_EQ(parent->CheckState, CS::csCheckedNormal);
  // OnChecking was raised for the three children, in order, but not for the parent the state was
  // set on. OnChecked came for all four.
  EXPECT_EQ(checking, kids);
  EXPECT_EQ(checked.size(), 4u);
  EXPECT_FALSE(t.InState(TS::tsCheckPropagation));
  EXPECT_EQ(t.CheckPropagationDepth(), 0u);
  t.SetCheckState(parent, CS::csUncheckedNormal);
  // Set only after the parent was unchecked, so that every child starts the next round unchecked.
  veto = kids[1];
  t.SetCheckState(parent, CS::csCheckedNormal);
  EXPECT_EQ(kids[1]->CheckState, CS::csUncheckedNormal);
  // Two checked children and one that refused leave the parent mixed, although checked was asked
  // for.
  EXPECT_EQ(parent->CheckState, CS::csMixedNormal);
}

TEST_F(CheckFixture, ChildrenDriveTheParent) {
  struct Case {
    std::vector<CS> states;
    CS parent;
  } cases[] = {
      {{CS::csCheckedNormal, CS::csCheckedNormal, CS::csCheckedNormal}, CS::csCheckedNormal},
      {{CS::csCheckedNormal, CS::csUncheckedNormal, CS::csCheckedNormal}, CS::csMixedNormal},
      {{CS::csUncheckedNormal, CS::csUncheckedNormal, CS::csUncheckedNormal}, CS::csUncheckedNormal},
  };
  // The cases run on the same nodes without a reset, so each starts from the states the one before
  // left. The parent is never set here; its state comes from the children alone.
  for (const auto& c : cases) {
    for (size_t i = 0; i < kids.size(); ++i) t.SetCheckState(kids[i], c.states[i]);
    EXPECT_EQ(parent->CheckState, c.parent);
  }
  // The same state again: no event, false.
  checking.clear();
  // The state passed in is the current one, so the call reports false before any handler is asked.
  EXPECT_FALSE(t.ChangeCheckState(kids[0], kids[0]->CheckState));
  EXPECT_TRUE(checking.empty());
}

TEST_F(CheckFixture, RadioGroupsReadOnlyAndCycle) {
  PBrambleNode r1 = t.AddChild(nullptr), r2 = t.AddChild(nullptr), box = t.AddChild(nullptr);
  t.SetCheckType(r1, CT::ctRadioButton);
  t.SetCheckType(r2, CT::ctRadioButton);
  t.SetCheckType(box, CT::ctCheckBox);
  t.SetCheckState(box, CS::csCheckedNormal);
  t.SetCheckState(r1, CS::csCheckedNormal);
  checking.clear();
  // Checking one radio button clears its checked sibling radio button. The check box on the same
  // level is no part of the group and keeps its state.
  t.SetCheckState(r2, CS::csCheckedNormal);
  EXPECT_EQ(r1->CheckState, CS::csUncheckedNormal);
  EXPECT_EQ(box->CheckState, CS::csCheckedNormal);
  EXPECT_EQ(checking, std::vector<PBrambleNode>{});  // set directly, without events
  // Read-only: nothing changes.
  TBrambleMiscOptions m = t.TreeOptions().MiscOptions();
  t.TreeOptions().SetMiscOptions(TBrambleMiscOptions(m | Bit(TBrambleMiscOption::toReadOnly)));
  CS next = CS::csCheckedNormal;  // what a click would ask for
  // Follows the two steps of a click: ask first, then apply. In a read-only tree the first step
  // answers false, so the second is never reached.
  if (t.DoChecking(parent, next)) t.DoCheckClick(parent, next);
  EXPECT_EQ(parent->CheckState, CS::csUncheckedNormal);
  // Click cycle.
  struct Step {
    CT type;
    CS from, to;
  } steps[] = {
      {CT::ctTriStateCheckBox, CS::csUncheckedNormal, CS::csCheckedNormal},
      {CT::ctTriStateCheckBox, CS::csCheckedPressed, CS::csMixedNormal},
      {CT::ctTriStateCheckBox, CS::csMixedNormal, CS::csUncheckedNormal},
      {CT::ctCheckBox, CS::csCheckedNormal, CS::csUncheckedNormal},
      {CT::ctCheckBox, CS::csMixedNormal, CS::csCheckedNormal},
      {CT::ctRadioButton, CS::csCheckedNormal, CS::csCheckedNormal},
      {CT::ctNone, CS::csUncheckedNormal, CS::csMixedNormal},
  };
  // A three-state box goes from unchecked to checked to mixed and back, and a pressed state counts
  // like its normal form. A plain box leaves the mixed state for checked and never enters it, and
  // a checked radio button stays checked.
  for (const auto& s : steps) EXPECT_EQ(t.NextCheckState(s.type, s.from), s.to);
}

TEST_F(CheckFixture, ThrowingHandlerRestoresDepthAndGuard) {
  t.OnChecking = [&](TBaseBrambleTree*, PBrambleNode n, CS&, bool&) {
    // Throws at the last child, when the first two have already been handled, so the exception
    // leaves from the middle of the propagation.
    if (n == kids[2]) throw std::runtime_error("handler");
  };
  EXPECT_THROW(t.SetCheckState(parent, CS::csCheckedNormal), std::runtime_error);
  // Depth, tree state and the parent's flag all have to be undone while the exception passes. If
  // one stayed set, the next change would be taken for part of a propagation still running.
  EXPECT_EQ(t.CheckPropagationDepth(), 0u);
  EXPECT_FALSE(t.InState(TS::tsCheckPropagation));
  EXPECT_FALSE(parent->Has(NS::nsChecking));
  // Replaces the throwing handler so that the same call can run to its end.
  t.OnChecking = nullptr;
  t.SetCheckState(parent, CS::csCheckedNormal);  // works again
  EXPECT_EQ(parent->CheckState, CS::csCheckedNormal);
}

// ---- navigation

TEST(TreeNavigation, EdgeCases) {
  TBaseBrambleTree t;
  // In an empty tree the searches give null instead of the hidden root node.
  EXPECT_EQ(t.GetFirst(), nullptr);
  EXPECT_EQ(t.GetFirstVisible(nullptr), nullptr);
  EXPECT_EQ(t.GetLast(nullptr), nullptr);
  EXPECT_EQ(t.GetFirstSelected(), nullptr);
  PBrambleNode a = t.AddChild(nullptr);
  PBrambleNode a1 = t.AddChild(a);
  PBrambleNode a11 = t.AddChild(a1);
  PBrambleNode b = t.AddChild(nullptr);
  // Three nodes nested in a line, then a second top-level node. Walking past either end gives
  // null.
  EXPECT_EQ(t.GetNext(b), nullptr);
  EXPECT_EQ(t.GetPrevious(a), nullptr);
  // Levels count from 0 at the top, so the hidden root is not a level of its own.
  EXPECT_EQ(t.GetNodeLevel(a), 0u);
  EXPECT_EQ(t.GetNodeLevel(a1), 1u);
  // A node is not its own parent, while a grandparent does count.
  EXPECT_FALSE(t.HasAsParent(a, a));
  EXPECT_TRUE(t.HasAsParent(a11, a));
  // Inside a collapsed parent: the next visible node is the one after the parent's subtree.
  EXPECT_EQ(t.GetNextVisible(a11), b);
  // The branch holds a single node of level 1, so there is no next one, whatever lies on other
  // levels.
  EXPECT_EQ(t.GetNextLevel(a1, 1), nullptr);
  EXPECT_EQ(t.GetFirstLevel(2), a11);
  // Children above: A11, A1, A, B.
  t.TreeOptions().SetPaintOptions(t.TreeOptions().PaintOptions() | Bit(PO::toChildrenAbove));
  EXPECT_EQ(t.Nodes(true), (std::vector<PBrambleNode>{a11, a1, a, b}));
  // With true the comparison follows toChildrenAbove, so the parent comes after its descendant;
  // with false the option is ignored and the parent comes first.
  EXPECT_EQ(t.CompareTreeOrder(a, a11, true), 1);
  EXPECT_EQ(t.CompareTreeOrder(a, a11, false), -1);
  // Switched off again, since the checks below expect parents before their children.
  t.TreeOptions().SetPaintOptions(t.TreeOptions().PaintOptions() & ~Bit(PO::toChildrenAbove));
  // A filtered first child is passed over.
  PBrambleNode c = t.AddChild(nullptr);
  PBrambleNode c1 = t.AddChild(c), c2 = t.AddChild(c);
  t.OnInitNode = [&](TBaseBrambleTree*, PBrambleNode, PBrambleNode n, TBrambleNodeInitStates& s) {
    if (n == c1) s |= uint8_t(Bit(TBrambleNodeInitState::ivsFiltered));
  };
  t.ReinitNode(c1, false);
  EXPECT_EQ(t.GetFirstVisibleChild(c), c2);
  // The second argument lets filtered nodes count, so the same question now finds the first child.
  EXPECT_EQ(t.GetFirstVisibleChild(c, true), c1);
  t.ToggleNode(c);
  std::vector<PBrambleNode> visible = t.VisibleNodes();
  // Only the last top-level node was expanded. The first is still collapsed, so its descendants
  // are missing, and the filtered child is left out.
  EXPECT_EQ(visible, (std::vector<PBrambleNode>{a, b, c, c2}));
  // Climbs past the direct parent, which is itself inside a collapsed node, to the first ancestor
  // that is shown.
  EXPECT_EQ(t.GetVisibleParent(a11), a);
}

}  // namespace
