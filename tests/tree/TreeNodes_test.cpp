// Node records, node operations, the update bracket, change notification and the errors.
#include <QCoreApplication>
#include <QElapsedTimer>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "Branchwork.Core.h"

namespace {

using NS = TBrambleNodeState;
using TS = TBrambleTreeState;
using AM = TBrambleNodeAttachMode;
using MO = TBrambleMiscOption;

// Exercises the node records of a tree, the operations that create, move, filter, hide and delete
// them, and the events raised for such changes. Each test builds its own trees and reads the
// linked records directly, so it can compare links, flags and totals with what the public calls
// report. Totals kept in the root record count the root itself, while TotalCount() leaves it out.
// Children copies a sibling chain into a vector; the copy keeps the order it saw even if nodes are
// moved later, but its pointers die with the nodes.
std::vector<PBrambleNode> Children(PBrambleNode n) {
  std::vector<PBrambleNode> v;
  for (PBrambleNode c = n->FirstChild; c; c = c->NextSibling) v.push_back(c);
  return v;
}

// Reads the whole mask, changes one bit and writes it back through the setter, so the other
// options stay as they were. The cast brings the result of the bit operation back to the mask
// type.
void SetMisc(TBaseBrambleTree& t, MO o, bool on) {
  TBrambleMiscOptions m = t.TreeOptions().MiscOptions();
  t.TreeOptions().SetMiscOptions(on ? TBrambleMiscOptions(m | Bit(o)) : TBrambleMiscOptions(m & ~Bit(o)));
}

TEST(TreeNodeRecord, HeaderLayoutAndRoot) {
  // The record is 64 bytes, and LastChild at offset 56 fills the last eight of them. Whatever
  // follows a node in memory, reserved area or node data, is therefore counted from byte 64; a
  // change of the fields shifts all those offsets.
  EXPECT_EQ(sizeof(TBrambleNode), 64u);
  EXPECT_EQ(offsetof(TBrambleNode, TotalCount), 16u);
  EXPECT_EQ(offsetof(TBrambleNode, Parent), 24u);
  EXPECT_EQ(offsetof(TBrambleNode, LastChild), 56u);
  TBaseBrambleTree t;
  PBrambleNode root = t.RootNode();
  EXPECT_EQ(root->ChildCount, 0u);
  // An empty tree counts one node and one row height of 25, because the totals of a record include
  // the record itself.
  EXPECT_EQ(root->TotalCount, 1u);
  EXPECT_EQ(root->TotalHeight, 25u);
  EXPECT_EQ(root->States, 0x71);
  EXPECT_EQ(root->Align, 50);
  EXPECT_EQ(t.RootNodeCount(), 0u);
  // The tree can be found from the root record alone, and a null node gives a null tree instead of
  // being followed.
  EXPECT_EQ(TreeFromNode(root), &t);
  EXPECT_EQ(TreeFromNode(nullptr), nullptr);
  EXPECT_EQ(t.DefaultNodeHeight(), 25u);
  EXPECT_EQ(t.Density(), TBrambleDensity::vdStandard);
  EXPECT_EQ(t.NodeDataSize(), -1);
}

// Growing appends rows and shrinking removes them from the tail, so the first row must keep its
// address when the count drops from 3 to 1.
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
  // The root plus three rows makes 4 nodes, and 4 times 25 makes a height of 100.
  EXPECT_EQ(t.RootNode()->TotalCount, 4u);
  EXPECT_EQ(t.RootNode()->TotalHeight, 100u);
  PBrambleNode first = kids[0];
  t.SetRootNodeCount(1);
  EXPECT_EQ(t.RootNode()->FirstChild, first);
  EXPECT_EQ(t.RootNodeCount(), 1u);
}

// Rows added many at once are cut from one block made for all of them, not from a block at a
// time: they lie one after another, also after a first few rows and with node data. A few
// rows come from the blocks that grow with the tree as before.
TEST(TreeNodeRecord, ManyRowsAddedAtOnceLieInOneBlock) {
  for (int32_t dataSize : {0, 8}) {
    // The first amount stands for a few rows, the other two for many. All start from 100 existing
    // rows, so the new ones never begin in an untouched tree.
    for (uint32_t added : {3u, 5000u, 200000u}) {
      SCOPED_TRACE(std::to_string(dataSize) + " bytes of data, " + std::to_string(added) + " rows added");
      TBaseBrambleTree t;
      t.SetNodeDataSize(dataSize);
      t.SetRootNodeCount(100);
      t.SetRootNodeCount(100 + added);
      std::vector<PBrambleNode> kids = Children(t.RootNode());
      ASSERT_EQ(kids.size(), 100 + added);
      // Rows 100 and 101 are the first two new ones, and their distance is the size of one node:
      // 64 bytes for the bare record, or 64 + 8 = 72 with data.
      const ptrdiff_t stride = reinterpret_cast<char*>(kids[101]) - reinterpret_cast<char*>(kids[100]);
      EXPECT_EQ(stride, dataSize == 0 ? 64 : 72);
      size_t apart = 0;
      // Starts at 101 because the step from row 99 to row 100 leads from older memory into the new
      // rows and may be of any length. Gaps are counted and checked once after the loop, so a
      // broken layout does not report every row.
      for (size_t i = 101; i < kids.size(); ++i) {
        if (reinterpret_cast<char*>(kids[i]) - reinterpret_cast<char*>(kids[i - 1]) != stride) ++apart;
        EXPECT_EQ(kids[i]->Index, i);
        EXPECT_EQ(kids[i]->Parent, t.RootNode());
        EXPECT_EQ(kids[i]->States, Bit(NS::nsVisible));
        EXPECT_EQ(kids[i]->ChildCount, 0u);
        EXPECT_EQ(kids[i]->FirstChild, nullptr);
      }
      EXPECT_EQ(apart, 0u);
      // Taken down and grown again, the rows are whole again.
      t.SetRootNodeCount(50);
      // Grows by 50 + added rows this time, after rows have been given back. The last index is
      // then 99 + added, and the total is 101 + added with the root.
      t.SetRootNodeCount(100 + added);
      kids = Children(t.RootNode());
      ASSERT_EQ(kids.size(), 100 + added);
      EXPECT_EQ(kids.back()->Index, 99 + added);
      EXPECT_EQ(kids.back()->States, Bit(NS::nsVisible));
      EXPECT_EQ(t.RootNode()->TotalCount, 101 + added);
    }
  }
}

// Node memory made ready on another thread serves the next growth by many rows that it can
// hold: a growth by more rows, by few rows, or in a tree of another node size leaves it
// offered, and it is handed back when withdrawn.
TEST(TreeNodeRecord, AReserveMadeOnAnotherThreadServesTheNextLongGrowthItHolds) {
  TBaseBrambleTree t;
  t.SetNodeDataSize(8);
  t.SetRootNodeCount(10);
  // The size a reserve is made for has to match this value, which is the 64 byte record plus 8
  // bytes of data. Changing the data size afterwards would make the reserve unusable for this
  // tree.
  const size_t size = t.NodeSize();
  EXPECT_EQ(size, 72u);
  std::shared_ptr<TBrambleNodeReserve> reserve, other;
  // The thread is joined at once, so both pointers are complete before the tree sees them and no
  // lock is needed.
  std::thread([&] {
    reserve = std::make_shared<TBrambleNodeReserve>(size, 50000);
    other = std::make_shared<TBrambleNodeReserve>(size + 8, 50000);
  }).join();

  // The setter returns the reserve that was on offer before. The test uses this return value as
  // its probe: getting the same pointer back later proves that the growths in between did not take
  // it.
  EXPECT_EQ(t.SetNodeReserve(reserve), nullptr);
  t.SetRootNodeCount(10 + 60000);  // more than it holds
  t.SetRootNodeCount(10);
  t.SetRootNodeCount(10 + 100);  // few
  t.SetRootNodeCount(10);
  EXPECT_EQ(t.SetNodeReserve(other), reserve);
  // The row count would fit exactly, but this reserve was made for nodes of 80 bytes while the
  // tree needs 72, so it must still be on offer afterwards.
  t.SetRootNodeCount(10 + 50000);  // another size
  t.SetRootNodeCount(10);
  EXPECT_EQ(t.SetNodeReserve(reserve), other);

  // Exactly as many rows as the reserve holds, which is the upper limit that still fits. After it
  // the offer is empty, so withdrawing returns null.
  t.SetRootNodeCount(10 + 50000);
  EXPECT_EQ(t.SetNodeReserve(nullptr), nullptr);  // taken
  const std::vector<PBrambleNode> kids = Children(t.RootNode());
  ASSERT_EQ(kids.size(), 50010u);
  size_t apart = 0;
  // Row 10 is the first one from the reserve, so the first distance to measure lies between rows
  // 10 and 11.
  for (size_t i = 11; i < kids.size(); ++i) {
    if (reinterpret_cast<char*>(kids[i]) - reinterpret_cast<char*>(kids[i - 1]) != ptrdiff_t(size)) ++apart;
    if (kids[i]->Index != i || kids[i]->States != Bit(NS::nsVisible) || kids[i]->CheckState != TCheckState::csUncheckedNormal ||
        kids[i]->FirstChild != nullptr || kids[i]->TotalCount != 1)
      ADD_FAILURE() << "row " << i << " is not a new row";
  }
  EXPECT_EQ(apart, 0u);
  EXPECT_EQ(t.RootNode()->TotalCount, 50011u);
  // Once the reserve has been used up and its rows are deleted, the tree must still be able to
  // grow in the ordinary way.
  t.Clear();
  t.SetRootNodeCount(3);
  EXPECT_EQ(Children(t.RootNode()).size(), 3u);
}

TEST(TreeNodeRecord, NodeDataAndReservedArea) {
  TBaseBrambleTree t;
  // Reserved areas lie behind the record and are rounded up: 5 bytes asked for at offset 64 take
  // 8, so the next area starts at 72 and the sum is 16.
  uint32_t off1 = t.ReserveInternalData(5);
  uint32_t off2 = t.ReserveInternalData(8);
  EXPECT_EQ(off1, 64u);
  EXPECT_EQ(off2, 72u);
  EXPECT_EQ(t.ReservedDataSize(), 16u);
  // Any negative size is expected to end up as -1, the same value a new tree reports.
  t.SetNodeDataSize(-5);
  EXPECT_EQ(t.NodeDataSize(), -1);
  t.SetRootNodeCount(5);
  PBrambleNode c = t.AddChild(t.RootNode()->FirstChild);
  ASSERT_NE(c, nullptr);
  // A new data size changes the size of each node, so the nodes are made anew. The number of
  // top-level rows is kept, but child nodes and old pointers are lost, which is why the first node
  // is fetched again below.
  t.SetNodeDataSize(8);
  EXPECT_EQ(t.RootNodeCount(), 5u);
  EXPECT_EQ(t.TotalCount(), 5u);  // the child is gone with the old nodes
  PBrambleNode n = t.RootNode()->FirstChild;
  auto* data = static_cast<char*>(t.GetNodeData(n));
  // User data begins after the record and both reserved areas: 64 + 16 = 80 bytes from the start
  // of the node.
  EXPECT_EQ(data, reinterpret_cast<char*>(n) + 64 + 16);
  // Asking for the data marks the node as needing OnFreeNode. Only this one of the five rows was
  // asked, so Clear raises the event once.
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
  // Neither the row count nor the data size has created nodes yet. Loaded() applies both together,
  // so the rows are made with the final size.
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
  // The root's 25 plus 25 for the row still shown. The three children of the hidden node add
  // nothing, since it was collapsed.
  EXPECT_EQ(t.RootNode()->TotalHeight, 50u);
  t.SetVisible(a, true);
  t.ToggleNode(a);
  // Toggling expands the node, so its three children join the two top-level rows.
  EXPECT_EQ(t.VisibleCount(), 5u);
  // Hiding the only visible child marks the parent; inside an update only at the end.
  PBrambleNode b = t.RootNode()->LastChild;
  t.SetChildCountOf(b, 1);
  t.BeginUpdate();
  t.SetVisible(b->FirstChild, false);
  EXPECT_FALSE(b->Has(NS::nsAllChildrenHidden));
  // Inside the bracket the tree only notes that the flag has to be worked out again; EndUpdate
  // does the work. Code running within the bracket must not rely on nsAllChildrenHidden.
  EXPECT_TRUE(t.InState(TS::tsUpdateHiddenChildrenNeeded));
  t.EndUpdate();
  EXPECT_TRUE(b->Has(NS::nsAllChildrenHidden));
  // A filtered node's height changes nothing of the totals.
  PBrambleNode filtered = a->FirstChild;
  t.OnInitNode = [&](TBaseBrambleTree*, PBrambleNode, PBrambleNode n, TBrambleNodeInitStates& s) {
    if (n == filtered) s |= uint8_t(Bit(TBrambleNodeInitState::ivsFiltered));
  };
  // The handler was set after the nodes were made, so the node is initialised again to pass
  // through it and pick up the filtered flag.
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
  // In a read-only tree adding fails quietly with a null node rather than an exception, so callers
  // have to test the result.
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
  // Four bytes cannot hold a pointer, so passing user data must fail. The change also remakes the
  // two rows, so a and b may not be used from here on.
  t.SetNodeDataSize(4);
  try {
    t.AddChild(nullptr, &dummy);
    // FAIL leaves the test function by returning, so it is not caught by the handler below.
    FAIL() << "no error";
  } catch (const EBrambleTreeError& e) {
    EXPECT_STREQ(e.what(), "Cannot set initial user data because there is not enough user data space allocated.");
  }
  EXPECT_EQ(t.RootNodeCount(), 3u);  // added before the error
  t.SetNodeDataSize(8);
  PBrambleNode u = t.AddChild(nullptr, &dummy);
  // The user data argument is stored as a plain pointer at the start of the node's data area.
  EXPECT_EQ(*static_cast<void**>(t.GetNodeData(u)), &dummy);

  TBaseBrambleTree m;
  PBrambleNode p = m.AddChild(nullptr);
  PBrambleNode c = m.AddChild(p);
  PBrambleNode gc = m.AddChild(c);
  try {
    // The target is a grandchild of the node to be moved. The check has to come before any
    // relinking, or the branch would be cut off from the root; p still having c as its child shows
    // nothing was touched.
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
  // With true as the last argument only the children move and the node stays. That makes it valid
  // for source and target to be the same node: the three children become its next siblings, giving
  // four top-level rows.
  m.MoveTo(p, p, AM::amInsertAfter, true);
  std::vector<PBrambleNode> top = Children(m.RootNode());
  ASSERT_EQ(top.size(), 4u);
  EXPECT_EQ(std::vector<PBrambleNode>(top.begin() + 1, top.end()), kids);
  m.MoveTo(p, p, AM::amAddChildFirst, false);  // nothing
  EXPECT_EQ(m.RootNode()->FirstChild, p);
  PBrambleNode q = m.AddChild(nullptr);
  m.AddChild(q);
  std::vector<PBrambleNode> moved(top.begin() + 1, top.end());
  // Walks a copy of the list, because each move changes the sibling links that a direct walk would
  // follow.
  for (PBrambleNode n : moved) m.MoveTo(n, p, AM::amAddChildLast, false);
  std::vector<PBrambleNode> before = Children(q);
  m.MoveTo(p, q, AM::amAddChildFirst, true);
  std::vector<PBrambleNode> after = Children(q);
  ASSERT_EQ(after.size(), moved.size() + before.size());
  // The three moved nodes must stand before the child q already had, in their old order, not
  // reversed as inserting them one by one at the head would give.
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
  // Rows are initialised when first visited, so a handler set after they were created still
  // applies. This call initialises the first row, which expands it and asks OnInitChildren for its
  // two children.
  EXPECT_EQ(t.GetFirst(), a);
  EXPECT_TRUE(a->Has(NS::nsExpanded));
  EXPECT_EQ(a->ChildCount, 2u);
  EXPECT_EQ(t.GetNextVisible(a->LastChild), nullptr);  // b is filtered out
  EXPECT_TRUE(b->Has(NS::nsFiltered));
  // The expanded row and its two children; the filtered row does not count.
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
  // With true, a node whose parent is selected too is left out; with false both come back in tree
  // order.
  EXPECT_EQ(t.GetSortedSelection(true), std::vector<PBrambleNode>{p});
  EXPECT_EQ(t.GetSortedSelection(false), (std::vector<PBrambleNode>{p, c}));
  // Deleting the parent takes its selected child with it, so the child must not be deleted a
  // second time. Only the unselected row remains.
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
  // Two thousand operations within one bracket collapse into a single event with the accumulated
  // reason. No selection was touched, so OnChange stays silent.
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
  // The event depends on the mask really changing, not on the call being made.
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
  // Stays negative if the event never comes, so the check of the delay then fails as well.
  qint64 firedAfter = -1;
  t.OnChange = [&](TBaseBrambleTree*, PBrambleNode) {
    ++changes;
    firedAfter = sinceLast.elapsed();
  };
  for (PBrambleNode n = t.RootNode()->FirstChild; n; n = n->NextSibling) {
    t.SetSelected(n, true);
    // Restarted after each selection, so the time measured runs from the last one.
    sinceLast.start();
  }
  // No events have been processed since the selections, so a timer cannot have fired yet and only
  // the pending state is set.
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
  // The wait was twice the delay, long enough for timers left over from the earlier selections to
  // show up as extra events.
  EXPECT_EQ(changes, 1);
}

}  // namespace
