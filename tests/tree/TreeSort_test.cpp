// Sorting siblings through OnCompareNodes: stable in both directions against std::stable_sort,
// indexes and links afterwards, cancelling from the comparison, a throwing comparison, the
// whole-tree walk with an invalid column, one node, and collapsed children under toAutoSort.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <stdexcept>
#include <vector>

#include "Branchwork.Core.h"

namespace {

using NS = TBrambleNodeState;
using AO = TBrambleAutoOption;

// Sorts sibling nodes by an integer kept in each node's data and checks the order, the links and
// the number of comparisons. SetUp fixes the data size before any node exists, and its comparison
// handler returns the key difference and counts its calls in compares. Tests fill the tree with
// Add, call Sort or SortTree by hand, then read the order back with Children. ExpectConsistent
// holds that order against the indexes, the back links and the parent's own fields. Tests that
// need to cancel or throw replace OnCompareNodes with a handler of their own.
struct Sorting : ::testing::Test {
  TBaseBrambleTree t;
  int compares = 0;
  void SetUp() override {
    t.SetNodeDataSize(sizeof(int));
    // Sorting on every addition is on by default; these tests sort by hand.
    t.TreeOptions().SetAutoOptions(TBrambleAutoOptions(t.TreeOptions().AutoOptions() & ~Bit(AO::toAutoSort)));
    t.OnCompareNodes = [this](TBaseBrambleTree*, PBrambleNode a, PBrambleNode b, TColumnIndex, int32_t& result) {
      ++compares;
      // A negative result puts a first: keys 3 and 5 give -2. Plain subtraction is enough because
      // the keys here stay between 0 and 64 and cannot overflow.
      result = Key(a) - Key(b);
    };
  }
  int& Key(PBrambleNode n) { return *t.GetNodeData<int>(n); }
  PBrambleNode Add(PBrambleNode parent, int key) {
    PBrambleNode n = t.AddChild(parent);
    // The key is written after AddChild has returned, so a sort run inside AddChild would compare
    // a node without its key. That is why SetUp clears toAutoSort.
    Key(n) = key;
    return n;
  }
  std::vector<PBrambleNode> Children(PBrambleNode parent) {
    std::vector<PBrambleNode> result;
    for (PBrambleNode n = t.GetFirstChild(parent); n; n = n->NextSibling) result.push_back(n);
    return result;
  }
  // Links, indexes, first and last child agree with the order of the next-sibling walk.
  void ExpectConsistent(PBrambleNode parent) {
    // Top-level nodes hang under RootNode, so a null parent has to be mapped to it before its
    // fields are compared.
    PBrambleNode p = parent ? parent : t.RootNode();
    std::vector<PBrambleNode> kids = Children(parent);
    // A failed ASSERT leaves this helper but not the calling test; it keeps the loop from running
    // on a list of the wrong length.
    ASSERT_EQ(kids.size(), p->ChildCount);
    for (size_t i = 0; i < kids.size(); ++i) {
      EXPECT_EQ(kids[i]->Index, i);
      EXPECT_EQ(kids[i]->PrevSibling, i == 0 ? nullptr : kids[i - 1]);
      EXPECT_EQ(kids[i]->Parent, p);
    }
    EXPECT_EQ(p->FirstChild, kids.empty() ? nullptr : kids.front());
    EXPECT_EQ(p->LastChild, kids.empty() ? nullptr : kids.back());
  }
};

TEST_F(Sorting, StableInBothDirectionsLikeStdStableSort) {
  std::mt19937 random(7);
  // 500 nodes share 12 keys, so ties are plentiful and an unstable sort would show. The fixed seed
  // gives the same keys in each run.
  for (int i = 0; i < 500; ++i) Add(nullptr, int(random() % 12));
  for (TSortDirection direction : {TSortDirection::sdAscending, TSortDirection::sdDescending}) {
    // Taken anew for each direction: the descending pass starts from the ascending result, and
    // equal keys must keep that order, not reverse it.
    std::vector<PBrambleNode> expected = Children(nullptr);
    if (direction == TSortDirection::sdAscending)
      std::stable_sort(expected.begin(), expected.end(), [&](PBrambleNode a, PBrambleNode b) { return Key(a) < Key(b); });
    else
      std::stable_sort(expected.begin(), expected.end(), [&](PBrambleNode a, PBrambleNode b) { return Key(a) > Key(b); });
    compares = 0;
    t.Sort(nullptr, 0, direction, true);
    EXPECT_EQ(Children(nullptr), expected);
    ExpectConsistent(nullptr);
    // log2 of 500 is about 8.97, so the limit is 4500 calls. The expected order is computed
    // through Key and adds nothing to the count.
    EXPECT_LE(compares, 500 * 9);  // about n log2 n
  }
  // Distinct keys sorted descending come out reversed.
  t.Clear();
  for (int i = 0; i < 5; ++i) Add(nullptr, i);
  std::vector<PBrambleNode> before = Children(nullptr);
  t.Sort(nullptr, 0, TSortDirection::sdDescending, true);
  std::reverse(before.begin(), before.end());
  EXPECT_EQ(Children(nullptr), before);
}

TEST_F(Sorting, CancelledFromTheComparisonStopsComparingAndKeepsAValidList) {
  for (int i = 0; i < 64; ++i) Add(nullptr, 64 - i);
  t.OnCompareNodes = [this](TBaseBrambleTree* tree, PBrambleNode a, PBrambleNode b, TColumnIndex, int32_t& result) {
    // The tenth call cancels but still delivers a valid result. A final count of exactly 10 shows
    // that no comparison follows the cancelling one.
    if (++compares == 10) tree->CancelOperation();
    result = Key(a) - Key(b);
  };
  t.Sort(nullptr, 0, TSortDirection::sdAscending, true);
  EXPECT_EQ(compares, 10);
  ExpectConsistent(nullptr);
  std::vector<int> keys;
  for (PBrambleNode n : Children(nullptr)) keys.push_back(Key(n));
  // The order after a cancel is left open, so the keys are sorted here first. Finding 1 to 64 once
  // each proves that no node was lost or linked twice.
  std::sort(keys.begin(), keys.end());
  for (int i = 0; i < 64; ++i) EXPECT_EQ(keys[size_t(i)], i + 1);
  EXPECT_FALSE(t.OperationCanceled());  // the flag lives only as long as the operation
}

TEST_F(Sorting, ThrowingComparisonLeavesTheChildrenInTheirOldOrder) {
  // 17 and 40 share no factor, so the keys are 0 to 39 once each in mixed order: 0, 17, 34, 11 and
  // so on.
  for (int i = 0; i < 40; ++i) Add(nullptr, (i * 17) % 40);
  std::vector<PBrambleNode> before = Children(nullptr);
  t.OnCompareNodes = [this](TBaseBrambleTree*, PBrambleNode, PBrambleNode, TColumnIndex, int32_t&) {
    // Sorting 40 nodes takes at least 39 comparisons, so the thirtieth call is sure to come, with
    // the sort still unfinished.
    if (++compares == 30) throw std::runtime_error("compare failed");
  };
  EXPECT_THROW(t.Sort(nullptr, 0, TSortDirection::sdAscending, true), std::runtime_error);
  EXPECT_EQ(Children(nullptr), before);
  ExpectConsistent(nullptr);
}

TEST_F(Sorting, SortTreeWithInvalidColumnOrOneNodeDoesNothing) {
  std::vector<TBrambleOperationKind> started;
  t.OnStartOperation = [&](TBaseBrambleTree*, TBrambleOperationKind k) { started.push_back(k); };
  Add(nullptr, 3);
  t.SortTree(0, TSortDirection::sdAscending);
  // With a single node not even the start of an operation may be reported.
  EXPECT_TRUE(started.empty());
  Add(nullptr, 2);
  Add(nullptr, 1);
  std::vector<PBrambleNode> before = Children(nullptr);
  t.SortTree(InvalidColumn, TSortDirection::sdAscending);
  EXPECT_EQ(Children(nullptr), before);
  EXPECT_TRUE(started.empty());
  EXPECT_EQ(compares, 0);
  t.SortTree(0, TSortDirection::sdAscending);
  // Must be an ASSERT, because front() on an empty vector is undefined. Looking at the first kind
  // alone leaves room for further operations started within the walk.
  ASSERT_FALSE(started.empty());
  EXPECT_EQ(started.front(), TBrambleOperationKind::okSortTree);
  EXPECT_EQ(Key(t.GetFirstChild(nullptr)), 1);
}

TEST_F(Sorting, SortTreeSortsEveryLevelButLeavesCollapsedChildrenToTheirExpansion) {
  // Ascending order puts closed (1) before open (2). Both get the children 5, 4, 3, so an
  // ascending sort shows as a first child of 3 and a descending one as 5.
  PBrambleNode open = Add(nullptr, 2), closed = Add(nullptr, 1);
  for (int k : {5, 4, 3}) {
    Add(open, k);
    Add(closed, k);
  }
  t.ToggleNode(open);
  // Without toAutoSort every initialised level is sorted.
  t.SortTree(0, TSortDirection::sdAscending);
  EXPECT_EQ(Key(t.GetFirstChild(nullptr)), 1);
  EXPECT_EQ(Key(t.GetFirstChild(open)), 3);
  EXPECT_EQ(Key(t.GetFirstChild(closed)), 3);
  ExpectConsistent(open);
  // With toAutoSort a collapsed node waits for its expansion.
  t.TreeOptions().SetAutoOptions(TBrambleAutoOptions(t.TreeOptions().AutoOptions() | Bit(AO::toAutoSort)));
  t.Header().Columns().Add();
  // The column has to be added before index 0 can name it as the sort column.
  t.Header().SetSortColumn(0);
  t.SortTree(0, TSortDirection::sdDescending);
  EXPECT_EQ(Key(t.GetFirstChild(nullptr)), 2);
  EXPECT_EQ(Key(t.GetFirstChild(open)), 5);
  EXPECT_EQ(Key(t.GetFirstChild(closed)), 3);  // untouched while collapsed
  // The direction has to be set before the node opens, since the expansion is expected to sort by
  // the header: the children stand at 3, 4, 5 and must come out with 5 in front.
  t.Header().SetSortDirection(TSortDirection::sdDescending);
  t.ToggleNode(closed);
  EXPECT_EQ(Key(t.GetFirstChild(closed)), 5);
  ExpectConsistent(closed);
}

}  // namespace
