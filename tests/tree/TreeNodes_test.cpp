// Node records, node operations, the update bracket, change notification and the errors.
#include <QCoreApplication>
#include <QElapsedTimer>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Branchwork.Core.h"

namespace {

using NS = TBrambleNodeState;
using TS = TBrambleTreeState;
using AM = TBrambleNodeAttachMode;
using MO = TBrambleMiscOption;

std::vector<PBrambleNode> Children(PBrambleNode n) {
  std::vector<PBrambleNode> v;
  for (PBrambleNode c = n->FirstChild; c; c = c->NextSibling) v.push_back(c);
  return v;
}

void SetMisc(TBaseBrambleTree& t, MO o, bool on) {
  TBrambleMiscOptions m = t.TreeOptions().MiscOptions();
  t.TreeOptions().SetMiscOptions(on ? TBrambleMiscOptions(m | Bit(o)) : TBrambleMiscOptions(m & ~Bit(o)));
}

TEST(TreeNodeRecord, HeaderLayoutAndRoot) {
  EXPECT_EQ(sizeof(TBrambleNode), 64u);
  EXPECT_EQ(offsetof(TBrambleNode, TotalCount), 16u);
  EXPECT_EQ(offsetof(TBrambleNode, Parent), 24u);
  EXPECT_EQ(offsetof(TBrambleNode, LastChild), 56u);
  TBaseBrambleTree t;
  PBrambleNode root = t.RootNode();
  EXPECT_EQ(root->ChildCount, 0u);
  EXPECT_EQ(root->TotalCount, 1u);
  EXPECT_EQ(root->TotalHeight, 25u);
  EXPECT_EQ(root->States, 0x71);
  EXPECT_EQ(root->Align, 50);
  EXPECT_EQ(t.RootNodeCount(), 0u);
  EXPECT_EQ(TreeFromNode(root), &t);
  EXPECT_EQ(TreeFromNode(nullptr), nullptr);
  EXPECT_EQ(t.DefaultNodeHeight(), 25u);
  EXPECT_EQ(t.Density(), TBrambleDensity::vdStandard);
  EXPECT_EQ(t.NodeDataSize(), -1);
}

TEST(TreeNodeRecord, RootNodeCountCreatesAndDeletesFromTheEnd) {
  TBaseBrambleTree t;
  t.SetRootNodeCount(3);
  auto kids = Children(t.RootNode());
  ASSERT_EQ(kids.size(), 3u);
  for (uint32_t i = 0; i < 3; ++i) {
    EXPECT_EQ(kids[i]->Index, i);
    EXPECT_EQ(kids[i]->States, Bit(NS::nsVisible));
    EXPECT_EQ(kids[i]->NodeHeight, 25);
    EXPECT_EQ(TreeFromNode(kids[i]), &t);
  }
  EXPECT_EQ(t.RootNode()->TotalCount, 4u);
  EXPECT_EQ(t.RootNode()->TotalHeight, 100u);
  PBrambleNode first = kids[0];
  t.SetRootNodeCount(1);
  EXPECT_EQ(t.RootNode()->FirstChild, first);
  EXPECT_EQ(t.RootNodeCount(), 1u);
}

TEST(TreeNodeRecord, NodeDataAndReservedArea) {
  TBaseBrambleTree t;
  uint32_t off1 = t.ReserveInternalData(5);
  uint32_t off2 = t.ReserveInternalData(8);
  EXPECT_EQ(off1, 64u);
  EXPECT_EQ(off2, 72u);
  EXPECT_EQ(t.ReservedDataSize(), 16u);
  t.SetNodeDataSize(-5);
  EXPECT_EQ(t.NodeDataSize(), -1);
  t.SetRootNodeCount(5);
  PBrambleNode c = t.AddChild(t.RootNode()->FirstChild);
  ASSERT_NE(c, nullptr);
  t.SetNodeDataSize(8);
  EXPECT_EQ(t.RootNodeCount(), 5u);
  EXPECT_EQ(t.TotalCount(), 5u);  // the child is gone with the old nodes
  PBrambleNode n = t.RootNode()->FirstChild;
  auto* data = static_cast<char*>(t.GetNodeData(n));
  EXPECT_EQ(data, reinterpret_cast<char*>(n) + 64 + 16);
  EXPECT_TRUE(n->Has(NS::nsOnFreeNodeCallRequired));
  EXPECT_EQ(t.GetNodeData(t.RootNode()), nullptr);
  EXPECT_EQ(t.GetNodeData(nullptr), nullptr);
  int freed = 0;
  t.OnFreeNode = [&](TBaseBrambleTree*, PBrambleNode) { ++freed; };
  t.Clear();
  EXPECT_EQ(freed, 1);
  // While loading the size is only stored.
  TBaseBrambleTree l;
  l.BeginLoad();
  l.SetRootNodeCount(4);
  l.SetNodeDataSize(8);
  EXPECT_EQ(l.TotalCount(), 0u);
  l.Loaded();
  EXPECT_EQ(l.TotalCount(), 4u);
  EXPECT_EQ(l.NodeDataSize(), 8);
}

TEST(TreeNodeRecord, VisibilityHeightAndReadOnly) {
  TBaseBrambleTree t;
  t.SetRootNodeCount(2);
  PBrambleNode a = t.RootNode()->FirstChild;
  t.SetChildCountOf(a, 3);
  // Hiding a collapsed node with children: one row, its own total height.
  t.SetVisible(a, false);
  EXPECT_EQ(t.VisibleCount(), 1u);
  EXPECT_EQ(t.RootNode()->TotalHeight, 50u);
  t.SetVisible(a, true);
  t.ToggleNode(a);
  EXPECT_EQ(t.VisibleCount(), 5u);
  // Hiding the only visible child marks the parent; inside an update only at the end.
  PBrambleNode b = t.RootNode()->LastChild;
  t.SetChildCountOf(b, 1);
  t.BeginUpdate();
  t.SetVisible(b->FirstChild, false);
  EXPECT_FALSE(b->Has(NS::nsAllChildrenHidden));
  EXPECT_TRUE(t.InState(TS::tsUpdateHiddenChildrenNeeded));
  t.EndUpdate();
  EXPECT_TRUE(b->Has(NS::nsAllChildrenHidden));
  // A filtered node's height changes nothing of the totals.
  PBrambleNode filtered = a->FirstChild;
  t.OnInitNode = [&](TBaseBrambleTree*, PBrambleNode, PBrambleNode n, TBrambleNodeInitStates& s) {
    if (n == filtered) s |= uint8_t(Bit(TBrambleNodeInitState::ivsFiltered));
  };
  t.ReinitNode(filtered, false);
  uint32_t total = t.RootNode()->TotalHeight;
  t.SetNodeHeight(filtered, 40);
  EXPECT_EQ(filtered->NodeHeight, 40);
  EXPECT_EQ(t.RootNode()->TotalHeight, total);
  // Read-only: no child count or height changes; the destructor still frees every node.
  SetMisc(t, MO::toReadOnly, true);
  t.SetRootNodeCount(7);
  t.SetNodeHeight(a, 33);
  EXPECT_EQ(t.RootNodeCount(), 2u);
  EXPECT_EQ(a->NodeHeight, 25);
  EXPECT_EQ(t.AddChild(nullptr), nullptr);
  t.Clear();
  EXPECT_EQ(t.RootNodeCount(), 2u);
}

TEST(TreeNodeOperations, AddChildMoveAndErrors) {
  TBaseBrambleTree t;
  PBrambleNode a = t.AddChild(nullptr);
  PBrambleNode b = t.AddChild(nullptr);
  EXPECT_EQ(a->Index, 0u);
  EXPECT_EQ(b->Index, 1u);
  EXPECT_EQ(t.RootNodeCount(), 2u);
  int dummy = 0;
  t.SetNodeDataSize(4);
  try {
    t.AddChild(nullptr, &dummy);
    FAIL() << "no error";
  } catch (const EBrambleTreeError& e) {
    EXPECT_STREQ(e.what(), "Cannot set initial user data because there is not enough user data space allocated.");
  }
  EXPECT_EQ(t.RootNodeCount(), 3u);  // added before the error
  t.SetNodeDataSize(8);
  PBrambleNode u = t.AddChild(nullptr, &dummy);
  EXPECT_EQ(*static_cast<void**>(t.GetNodeData(u)), &dummy);

  TBaseBrambleTree m;
  PBrambleNode p = m.AddChild(nullptr);
  PBrambleNode c = m.AddChild(p);
  PBrambleNode gc = m.AddChild(c);
  try {
    m.MoveTo(p, gc, AM::amAddChildLast, false);
    FAIL() << "no error";
  } catch (const EBrambleTreeError& e) {
    EXPECT_STREQ(e.what(), "Target node cannot be a child node of the node to be moved.");
  }
  EXPECT_EQ(p->FirstChild, c);
  try {
    m.MoveTo(p, t.RootNode()->FirstChild, AM::amAddChildLast, false);
    FAIL() << "no error";
  } catch (const EBrambleTreeError& e) {
    EXPECT_STREQ(e.what(), "Cross-tree moves are not supported");
  }
  // Children after their parent, in order; AddChildFirst keeps the order at the head.
  m.AddChild(p);
  m.AddChild(p);
  std::vector<PBrambleNode> kids = Children(p);
  m.MoveTo(p, p, AM::amInsertAfter, true);
  std::vector<PBrambleNode> top = Children(m.RootNode());
  ASSERT_EQ(top.size(), 4u);
  EXPECT_EQ(std::vector<PBrambleNode>(top.begin() + 1, top.end()), kids);
  m.MoveTo(p, p, AM::amAddChildFirst, false);  // nothing
  EXPECT_EQ(m.RootNode()->FirstChild, p);
  PBrambleNode q = m.AddChild(nullptr);
  m.AddChild(q);
  std::vector<PBrambleNode> moved(top.begin() + 1, top.end());
  for (PBrambleNode n : moved) m.MoveTo(n, p, AM::amAddChildLast, false);
  std::vector<PBrambleNode> before = Children(q);
  m.MoveTo(p, q, AM::amAddChildFirst, true);
  std::vector<PBrambleNode> after = Children(q);
  ASSERT_EQ(after.size(), moved.size() + before.size());
  EXPECT_EQ(std::vector<PBrambleNode>(after.begin(), after.begin() + long(moved.size())), moved);
}

TEST(TreeNodeOperations, InitNodeExpandsAndFilters) {
  TBaseBrambleTree t;
  t.SetRootNodeCount(2);
  PBrambleNode a = t.RootNode()->FirstChild;
  PBrambleNode b = a->NextSibling;
  t.OnInitNode = [&](TBaseBrambleTree*, PBrambleNode, PBrambleNode n, TBrambleNodeInitStates& s) {
    if (n == a) s |= uint8_t(Bits({TBrambleNodeInitState::ivsExpanded, TBrambleNodeInitState::ivsHasChildren}));
    if (n == b) s |= uint8_t(Bit(TBrambleNodeInitState::ivsFiltered));
  };
  t.OnInitChildren = [&](TBaseBrambleTree*, PBrambleNode, uint32_t& count) { count = 2; };
  EXPECT_EQ(t.GetFirst(), a);
  EXPECT_TRUE(a->Has(NS::nsExpanded));
  EXPECT_EQ(a->ChildCount, 2u);
  EXPECT_EQ(t.GetNextVisible(a->LastChild), nullptr);  // b is filtered out
  EXPECT_TRUE(b->Has(NS::nsFiltered));
  EXPECT_EQ(t.VisibleCount(), 3u);
}

TEST(TreeNodeOperations, DeleteSelectedWithParentAndChild) {
  TBaseBrambleTree t;
  t.TreeOptions().SetSelectionOptions(t.TreeOptions().SelectionOptions() | Bit(TBrambleSelectionOption::toMultiSelect));
  PBrambleNode p = t.AddChild(nullptr);
  PBrambleNode c = t.AddChild(p);
  t.AddChild(nullptr);
  t.SetSelected(p, true);
  t.SetSelected(c, true);
  EXPECT_EQ(t.GetSortedSelection(true), std::vector<PBrambleNode>{p});
  EXPECT_EQ(t.GetSortedSelection(false), (std::vector<PBrambleNode>{p, c}));
  t.DeleteSelectedNodes();
  EXPECT_EQ(t.RootNodeCount(), 1u);
  EXPECT_EQ(t.SelectionCount(), 0u);
}

TEST(TreeNotifications, OneStructureChangePerUpdateBracket) {
  TBaseBrambleTree t;
  std::vector<TChangeReason> reasons;
  int changes = 0;
  std::vector<TBrambleUpdateState> updating;
  t.OnStructureChange = [&](TBaseBrambleTree*, PBrambleNode, TChangeReason r) { reasons.push_back(r); };
  t.OnChange = [&](TBaseBrambleTree*, PBrambleNode) { ++changes; };
  t.OnUpdating = [&](TBaseBrambleTree*, TBrambleUpdateState s) { updating.push_back(s); };
  t.BeginUpdate();
  for (int i = 0; i < 1000; ++i) t.AddChild(nullptr);
  for (int i = 0; i < 1000; ++i) t.DeleteNode(t.RootNode()->LastChild);
  t.EndUpdate();
  EXPECT_EQ(reasons, std::vector<TChangeReason>{TChangeReason::crAccumulated});
  EXPECT_EQ(changes, 0);
  EXPECT_EQ(updating, (std::vector<TBrambleUpdateState>{TBrambleUpdateState::usBegin, TBrambleUpdateState::usEnd}));
  // Outside a bracket: one event per operation with its own reason.
  reasons.clear();
  t.AddChild(nullptr);
  EXPECT_EQ(reasons, std::vector<TChangeReason>{TChangeReason::crChildAdded});
}

TEST(TreeNotifications, StateChangeOnlyForRealChanges) {
  TBaseBrambleTree t;
  int events = 0;
  t.OnStateChange = [&](TBaseBrambleTree*, TBrambleTreeStates, TBrambleTreeStates) { ++events; };
  t.DoStateChange(Bit(TS::tsScrolling));
  EXPECT_EQ(events, 1);
  t.DoStateChange(Bit(TS::tsScrolling), Bit(TS::tsHint));  // already in; leaving one not in
  EXPECT_EQ(events, 1);
  EXPECT_TRUE(t.InState(TS::tsScrolling));
  t.DoStateChange(0, Bit(TS::tsScrolling));
  EXPECT_EQ(events, 2);
  EXPECT_EQ(t.TreeStates() & Bit(TS::tsScrolling), 0u);
  // 48 states: the last one is bit 47.
  EXPECT_EQ(int(TS::tsWindowCreating), 47);
}

TEST(TreeNotifications, ChangeDelayGivesOneChangeAfterTheLast) {
  TBaseBrambleTree t;
  t.CreateHandle();
  t.SetRootNodeCount(3);
  t.ChangeDelay = 200;
  int changes = 0;
  QElapsedTimer sinceLast;
  qint64 firedAfter = -1;
  t.OnChange = [&](TBaseBrambleTree*, PBrambleNode) {
    ++changes;
    firedAfter = sinceLast.elapsed();
  };
  for (PBrambleNode n = t.RootNode()->FirstChild; n; n = n->NextSibling) {
    t.SetSelected(n, true);
    sinceLast.start();
  }
  EXPECT_EQ(changes, 0);
  EXPECT_TRUE(t.InState(TS::tsChangePending));
  QElapsedTimer wait;
  wait.start();
  while (changes == 0 && wait.elapsed() < 30000) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  EXPECT_EQ(changes, 1);
  EXPECT_GE(firedAfter, 150);  // a generous margin: timers may fire a little early or late
  EXPECT_FALSE(t.InState(TS::tsChangePending));
  // Nothing further arrives.
  wait.start();
  while (wait.elapsed() < 400) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  EXPECT_EQ(changes, 1);
}

}  // namespace
