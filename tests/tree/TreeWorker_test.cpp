// The shared worker thread and the position cache it builds.
#include <QCoreApplication>
#include <QElapsedTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <random>
#include <thread>

#include "Branchwork.Core.h"

namespace {

using TS = TBrambleTreeState;

// Runs the event loop until the condition holds or the time is up.
template <class F>
bool WaitFor(F done, int ms = 20000) {
  QElapsedTimer t;
  t.start();
  // The condition is tested before the clock, so one that already holds returns true without
  // running any events. Between tests, events are processed for up to 5 ms, which keeps the tree's
  // thread responsive while the worker runs.
  while (!done()) {
    if (t.elapsed() > ms) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  }
  return true;
}

// A tree with its handle created that counts how often a validation begins. The handler captures
// this, so the object has to stay where it was built.
struct Counted {
  std::unique_ptr<TBaseBrambleTree> tree = std::make_unique<TBaseBrambleTree>();
  int validations = 0;
  Counted() {
    tree->OnStateChange = [this](TBaseBrambleTree* t, TBrambleTreeStates enter, TBrambleTreeStates) {
      // The event arrives before the state changes, so a real start is one where tsValidating is
      // being entered but not yet set. Entering it again while it is set is not counted.
      if ((enter & Bit(TS::tsValidating)) && !t->InState(TS::tsValidating)) ++validations;
    };
    tree->CreateHandle();
  }
};

TEST(TreeWorker, ThresholdAndEntryCount) {
  struct Case {
    uint32_t rows;
    bool queued;
    // There is one entry for every 2000 rows, beginning at row 0: 2001 rows give entries at 0 and
    // 2000, and 4001 rows add one at 4000. With these counts the last entry is also the last node.
    size_t entries;
  } cases[] = {{2000, false, 0}, {2001, true, 2}, {4001, true, 3}};
  for (const auto& c : cases) {
    Counted t;
    t.tree->SetRootNodeCount(c.rows);
    if (c.queued) {
      ASSERT_TRUE(WaitFor([&] { return t.tree->InState(TS::tsUseCache); })) << c.rows;
      EXPECT_EQ(t.tree->PositionCache().size(), c.entries) << c.rows;
      EXPECT_EQ(t.validations, 1) << c.rows;
      const TCache& cache = t.tree->PositionCache();
      EXPECT_EQ(cache[0].Node, t.tree->RootNode()->FirstChild);
      EXPECT_EQ(cache[1].AbsoluteTop, 2000u * 25);
      EXPECT_EQ(cache.back().Node, t.tree->RootNode()->LastChild);
    } else {
      // The condition never holds, so this is simply a pause of 150 ms with events running, time
      // enough for an unwanted validation to show itself.
      WaitFor([] { return false; }, 150);
      EXPECT_EQ(t.validations, 0);
      EXPECT_FALSE(t.tree->InState(TS::tsUseCache));
    }
  }
}

TEST(TreeWorker, CacheLookupsEqualTheWalk) {
  Counted t;
  std::mt19937 rng(7);
  TBaseBrambleTree& tree = *t.tree;
  tree.BeginUpdate();
  tree.SetRootNodeCount(3000);
  for (PBrambleNode n = tree.RootNode()->FirstChild; n; n = n->NextSibling) {
    // Heights from 10 to 49 on about a fifth of the nodes, so a position cannot be worked out as
    // row number times 25.
    if (rng() % 5 == 0) tree.SetNodeHeight(n, 10 + rng() % 40);
    // Three open children under about every seventh node bring the 3000 rows to roughly 4300. The
    // block checks below read row 3999, so a change of seed or odds must still leave at least 4000
    // rows.
    if (rng() % 7 == 0) {
      tree.SetChildCountOf(n, 3);
      tree.ToggleNode(n);
    }
  }
  tree.EndUpdate();
  // The lookups have to wait for this state, otherwise they would not be answered from the
  // finished cache.
  ASSERT_TRUE(WaitFor([&] { return tree.InState(TS::tsUseCache); }));
  // Reference tops by walking every row.
  std::vector<std::pair<PBrambleNode, uint32_t>> rows;
  uint32_t top = 0;
  for (PBrambleNode n = tree.GetFirstVisibleNoInit(); n; n = tree.GetNextVisibleNoInit(n)) {
    rows.emplace_back(n, top);
    top += n->NodeHeight;
  }
  ASSERT_EQ(rows.size(), tree.VisibleCount());
  for (int k = 0; k < 200; ++k) {
    const auto& row = rows[rng() % rows.size()];
    EXPECT_EQ(tree.GetNodeTop(row.first), row.second);
    // The offset runs from 0 to height - 1, so y always falls inside the chosen row and the
    // reported top must be that row's own.
    int32_t y = int32_t(row.second + rng() % row.first->NodeHeight);
    int32_t nodeTop = 0;
    EXPECT_EQ(tree.GetNodeAt(0, y, false, nodeTop), row.first);
    EXPECT_EQ(nodeTop, int32_t(row.second));
  }
  // The ends of the cached blocks: walked from either side.
  for (size_t i : {size_t(0), size_t(1999), size_t(2000), size_t(2001), size_t(3999), rows.size() - 2, rows.size() - 1}) {
    int32_t nodeTop = 0;
    EXPECT_EQ(tree.GetNodeAt(0, int32_t(rows[i].second), false, nodeTop), rows[i].first) << i;
    EXPECT_EQ(nodeTop, int32_t(rows[i].second)) << i;
    // The last pixel line of a row still belongs to it; one further down is the next row.
    EXPECT_EQ(tree.GetNodeAt(0, int32_t(rows[i].second + rows[i].first->NodeHeight - 1), false, nodeTop), rows[i].first) << i;
  }
  int32_t nodeTop = 0;
  // top has become the sum of all heights, the first position below the last row, where no node
  // may be found.
  EXPECT_EQ(tree.GetNodeAt(0, int32_t(top), false, nodeTop), nullptr);
}

TEST(TreeWorker, QueuedTwiceValidatedOnceAndDestroyedWhileQueued) {
  Counted a;
  a.tree->SetRootNodeCount(2500);
  ASSERT_TRUE(WaitFor([&] { return a.tree->InState(TS::tsUseCache); }));
  // Drops the run caused by filling the tree, so that just the requests made under the hold are
  // counted.
  a.validations = 0;
  // With the worker held, both ValidateCache calls are waiting at the same time and have to merge
  // into one run.
  SharedWorkerHold(true);
  a.tree->InvalidateCache();
  a.tree->ValidateCache();
  a.tree->InvalidateCache();
  a.tree->ValidateCache();
  // A second tree queued behind it and destroyed before the worker gets to it.
  auto b = std::make_unique<TBaseBrambleTree>();
  b->CreateHandle();
  b->SetRootNodeCount(2500);
  // The worker is still held here, so the tree has to leave the queue by itself. Waiting for its
  // validation would never end.
  b.reset();
  SharedWorkerHold(false);
  ASSERT_TRUE(WaitFor([&] { return a.tree->InState(TS::tsUseCache); }));
  EXPECT_EQ(a.validations, 1);
}

// The worker is held half-way through a tree of 100,000 nodes (however fast it walks) until the
// tree asks it to stop: destroying the tree then waits for the worker to let go, and the walk goes
// no further than where it was held.
TEST(TreeWorker, DestroyedWhileValidatingAndRestartedAfterTheLastTree) {
  {
    Counted keep;  // keeps the worker while the other tree goes
    auto t = std::make_unique<TBaseBrambleTree>();
    t->CreateHandle();
    TBaseBrambleTree* raw = t.get();
    constexpr uint32_t HeldAt = 50000;
    // The step handler runs on the worker thread while this thread reads both values, hence the
    // atomics.
    std::atomic<bool> held{false};
    std::atomic<uint32_t> furthest{0};
    t->OnValidationStep = [&, raw](uint32_t walked) {
      furthest = std::max(furthest.load(), walked);
      // The handler lets all other steps through and blocks at 50000 alone, so the walk is certain
      // to be unfinished when the tree goes.
      if (walked != HeldAt) return;
      held = true;
      while (!raw->StopRequested()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    };
    // Comes after the handler is set, since this is what starts the validation.
    t->SetRootNodeCount(100000);
    ASSERT_TRUE(WaitFor([&] { return held.load(); }));
    EXPECT_TRUE(SharedWorkerValidating(raw));
    EXPECT_TRUE(raw->InState(TS::tsValidating));
    t.reset();  // waits for the worker to let go
    // The tree is gone, so raw now serves as a mere address and must not be dereferenced.
    EXPECT_FALSE(SharedWorkerValidating(raw));
    // Any step after the stop request would have raised this above 50000.
    EXPECT_EQ(furthest.load(), HeldAt);
    EXPECT_TRUE(SharedWorkerExists());
  }
  // Both trees ended with the block above, and the worker must end with the last of them. The next
  // tree has to start a new one.
  EXPECT_FALSE(SharedWorkerExists());
  Counted again;
  EXPECT_TRUE(SharedWorkerExists());
  again.tree->SetRootNodeCount(2001);
  ASSERT_TRUE(WaitFor([&] { return again.tree->InState(TS::tsUseCache); }));
}

TEST(TreeWorker, ChangesWhileValidatingStopAndRevalidate) {
  Counted t;
  TBaseBrambleTree& tree = *t.tree;
  tree.SetRootNodeCount(100000);
  for (int round = 0; round < 5; ++round) {
    // Accepts a running or a finished validation, so the change below may hit either case and must
    // spoil the cache in both.
    ASSERT_TRUE(WaitFor([&] { return SharedWorkerValidating(&tree) || tree.InState(TS::tsUseCache); }));
    // Rounds 0 to 4 add a node twice, set the first node's height to 31 and later 34, and hide the
    // last node once. The heights differ from each other and from 25, so each one is a real
    // change.
    switch (round % 3) {
      case 0: tree.AddChild(nullptr); break;
      case 1: tree.SetNodeHeight(tree.RootNode()->FirstChild, 30 + round); break;
      default: tree.SetVisible(tree.RootNode()->LastChild, false);
    }
    EXPECT_FALSE(tree.InState(TS::tsUseCache));  // stale until the next run completes
  }
  ASSERT_TRUE(WaitFor([&] { return tree.InState(TS::tsUseCache); }));
  EXPECT_FALSE(tree.InState(TS::tsValidating));
  uint32_t visible = tree.VisibleCount();
  // Rounds up to whole blocks of 2000. Two nodes added and one hidden leave 100001 visible rows,
  // which makes 51 entries.
  EXPECT_EQ(tree.PositionCache().size(), (visible + 1999) / 2000);
  PBrambleNode last = tree.GetLastVisibleNoInit();
  // The root's total includes its own height, so that comes off first, and then the last row's
  // height to get from its bottom to its top.
  uint32_t expectTop = tree.RootNode()->TotalHeight - tree.RootNode()->NodeHeight - last->NodeHeight;
  EXPECT_EQ(tree.GetNodeTop(last), expectTop);
}

}  // namespace
