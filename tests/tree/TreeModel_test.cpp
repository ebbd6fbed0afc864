// A seeded run of random structural operations on a tree and on a plain reference tree whose
// aggregates are recomputed from scratch; after every step counts, heights, indexes, links and
// every walk must agree.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>
#include <unordered_map>
#include <vector>

#include "Branchwork.Core.h"

namespace {

using NS = TBrambleNodeState;
using PO = TBramblePaintOption;
using AM = TBrambleNodeAttachMode;

// One node of the reference tree. It stores just its own flags and height, no totals, so a wrong
// total in the real tree cannot be copied here. Kids and Parent are plain pointers; Model owns the
// nodes.
struct RNode {
  RNode* Parent = nullptr;
  std::vector<RNode*> Kids;
  bool Visible = true, Expanded = false, Filtered = false;
  uint32_t Height = 25;
  PBrambleNode Real = nullptr;
};

// Mirrors the real tree. The test applies each operation to both sides, then compares them through
// Real, which ties a reference node to its counterpart. The model does not follow the tree by
// itself: after a tree call the test must adopt, forget or move the matching nodes here.
class Model {
public:
  explicit Model(TBaseBrambleTree& tree) : T(tree) {
    Root.Real = tree.RootNode();
    // The height sum adds children just for expanded nodes, so the root has to count as expanded
    // or the top-level rows would be missing.
    Root.Expanded = true;
    Root.Height = 25;
    Map[Root.Real] = &Root;
  }

  TBaseBrambleTree& T;
  RNode Root;
  // Owns the reference nodes until the model goes away, deleted ones too. So a node can still be
  // read after Forget, as the delete step does when it calls Detach.
  std::vector<std::unique_ptr<RNode>> Store;
  // Holds the root and the live nodes, so its size is the node count plus one. The test steers the
  // tree's size by it.
  std::unordered_map<PBrambleNode, RNode*> Map;
  uint32_t DefaultHeight = 25;
  bool ShowFiltered = false;
  bool ChildrenAbove = false;

  // Sets the parent pointer but leaves it to the caller to put the node into the parent's Kids.
  RNode* NewNode(RNode* parent, PBrambleNode real) {
    Store.push_back(std::make_unique<RNode>());
    RNode* n = Store.back().get();
    n->Parent = parent;
    n->Height = DefaultHeight;
    n->Real = real;
    Map[real] = n;
    return n;
  }
  // Adopt the real children appended beyond what the reference knows.
  void AdoptNewChildren(RNode* parent) {
    // With 3 known kids and 5 real children, i = 3 and i = 4 are adopted. Each push raises the
    // size to i + 1, so the next sibling meets the condition again. This holds because the tree
    // appends new children at the end.
    size_t i = 0;
    for (PBrambleNode c = parent->Real->FirstChild; c; c = c->NextSibling, ++i)
      if (i >= parent->Kids.size()) parent->Kids.push_back(NewNode(parent, c));
  }
  // Takes the whole subtree out of Map, children first, and clears Real since the real nodes are
  // gone. The parent's Kids list is untouched; the caller removes the entry there.
  void Forget(RNode* n) {
    for (RNode* k : n->Kids) Forget(k);
    Map.erase(n->Real);
    n->Real = nullptr;
  }
  // Unlinks n from its parent's list, where it must be present. n->Parent keeps the old value
  // until the caller sets a new one.
  void Detach(RNode* n) {
    auto& kids = n->Parent->Kids;
    kids.erase(std::find(kids.begin(), kids.end(), n));
    // A parent that loses its last child also loses its expanded flag, as the real tree is
    // expected to do. The root is exempt and stays expanded.
    if (kids.empty() && n->Parent != &Root) n->Parent->Expanded = false;
  }
  // The filter mark has an effect just while filtered nodes are not being shown.
  bool EffFiltered(const RNode* n) const { return n->Filtered && !ShowFiltered; }
  // Starts at the parent, so a node is not its own ancestor; the move step handles that case
  // separately.
  bool IsAncestor(const RNode* a, const RNode* n) const {
    for (const RNode* r = n->Parent; r; r = r->Parent)
      if (r == a) return true;
    return false;
  }
  // Asks whether the ancestors let n be seen and ignores n's own flags. A filtered ancestor does
  // not hide its descendants, so it is not tested. The loop ends at the root and must not be
  // started from it, as the root has no parent.
  bool PathShown(const RNode* n) const {
    for (const RNode* a = n->Parent; a != &Root; a = a->Parent)
      if (!a->Expanded || !a->Visible) return false;
    return true;
  }
  // The root test comes first because PathShown cannot take the root.
  bool Shown(const RNode* n) const { return n != &Root && n->Visible && PathShown(n) && !EffFiltered(n); }

  uint64_t TotalHeight(const RNode* n) const {
    uint64_t h = (n == &Root) ? n->Height : (EffFiltered(n) ? 0 : n->Height);
    if (n->Expanded)
      for (const RNode* k : n->Kids)
        if (k->Visible) h += TotalHeight(k);
    return h;
  }
  uint32_t TotalCount(const RNode* n) const {
    uint32_t c = 1;
    for (const RNode* k : n->Kids) c += TotalCount(k);
    return c;
  }
  // Parents before their children. The starting node is not added, so a walk from the root lists
  // just real rows.
  void PreOrder(RNode* n, std::vector<RNode*>& out) {
    for (RNode* k : n->Kids) {
      out.push_back(k);
      PreOrder(k, out);
    }
  }
  // Children before their parent, the order of the children-above option.
  void PostOrder(RNode* n, std::vector<RNode*>& out) {
    for (RNode* k : n->Kids) {
      PostOrder(k, out);
      out.push_back(k);
    }
  }
  // For A with children B and C the result is A, B, C, or B, C, A with children above.
  std::vector<RNode*> All(bool childrenAbove) {
    std::vector<RNode*> v;
    if (childrenAbove) PostOrder(&Root, v);
    else PreOrder(&Root, v);
    return v;
  }
};

std::vector<PBrambleNode> Reals(const std::vector<RNode*>& v) {
  std::vector<PBrambleNode> out;
  for (RNode* n : v) out.push_back(n->Real);
  return out;
}

// CheckNode compares structure and totals, CheckWalks the order of the iteration methods.
// CheckNode returns a value, so it can use only the EXPECT macros, and its caller has to look for
// failures before going on.
class TreeModelTest : public ::testing::Test {
protected:
  // Checks a subtree; returns its reference totals (count, height) computed bottom-up.
  std::pair<uint32_t, uint64_t> CheckNode(Model& m, RNode* n, int step) {
    PBrambleNode r = n->Real;
    EXPECT_EQ(r->ChildCount, n->Kids.size()) << "step " << step;
    EXPECT_EQ(r->NodeHeight, n->Height) << "step " << step;
    EXPECT_EQ(r->Has(NS::nsExpanded), n->Expanded) << "step " << step;
    EXPECT_EQ(r->Has(NS::nsVisible), n->Visible) << "step " << step;
    // The node itself. Descendants count even when hidden or under a collapsed parent, unlike in
    // the height.
    uint32_t count = 1;
    // A filtered node gives up its own height, but its children still add theirs. The root's
    // height is in the total whatever its flags.
    uint64_t height = (n == &m.Root) ? n->Height : (m.EffFiltered(n) ? 0 : n->Height);
    PBrambleNode prev = nullptr;
    for (size_t i = 0; i < n->Kids.size(); ++i) {
      PBrambleNode c = n->Kids[i]->Real;
      EXPECT_EQ(c->Index, i) << "step " << step;
      EXPECT_EQ(c->Parent, r) << "step " << step;
      EXPECT_EQ(c->PrevSibling, prev) << "step " << step;
      // A forward link can be checked once both ends are known, so the second child checks the
      // first one's. The last child's link must be null and is checked after the loop.
      if (prev) {
        EXPECT_EQ(prev->NextSibling, c) << "step " << step;
      }
      prev = c;
      auto [kc, kh] = CheckNode(m, n->Kids[i], step);
      count += kc;
      // An expanded node 24 high with a visible child of 30 and a hidden one of 18 totals 54.
      // Collapsed, it is 24.
      if (n->Expanded && n->Kids[i]->Visible) height += kh;
    }
    EXPECT_EQ(r->FirstChild, n->Kids.empty() ? nullptr : n->Kids.front()->Real) << "step " << step;
    EXPECT_EQ(r->LastChild, n->Kids.empty() ? nullptr : n->Kids.back()->Real) << "step " << step;
    if (prev) {
      EXPECT_EQ(prev->NextSibling, nullptr) << "step " << step;
    }
    EXPECT_EQ(r->TotalCount, count) << "step " << step;
    EXPECT_EQ(r->TotalHeight, height) << "step " << step;
    return {count, height};
  }

  // Compares the tree's walks with the reference order, parents first or children first as cca
  // says. An ASSERT here leaves just this function, so the caller must test for a fatal failure.
  void CheckWalks(Model& m, TBaseBrambleTree& t, bool cca, int step, std::mt19937& rng) {
    std::vector<RNode*> all = m.All(cca);
    std::vector<PBrambleNode> expectAll = Reals(all);
    std::vector<PBrambleNode> got;
    for (PBrambleNode n = t.GetFirstNoInit(true); n; n = t.GetNextNoInit(n, true)) got.push_back(n);
    ASSERT_EQ(got, expectAll) << "NoInit walk, step " << step;
    got.clear();
    for (PBrambleNode n = t.GetFirst(true); n; n = t.GetNext(n, true)) got.push_back(n);
    ASSERT_EQ(got, expectAll) << "walk, step " << step;
    got.clear();
    for (PBrambleNode n = t.GetLastNoInit(nullptr, true); n; n = t.GetPreviousNoInit(n, true)) got.push_back(n);
    // The backward walk yields the reverse order; turned round, it can be compared with the same
    // list.
    std::reverse(got.begin(), got.end());
    ASSERT_EQ(got, expectAll) << "backward walk, step " << step;
    // Runs parallel to all: shown[i] belongs to all[i]. The random probes below use it again.
    std::vector<char> shown(all.size());
    std::vector<PBrambleNode> expectVisible;
    for (size_t i = 0; i < all.size(); ++i)
      if ((shown[i] = m.Shown(all[i]))) expectVisible.push_back(all[i]->Real);
    got.clear();
    for (PBrambleNode n = t.GetFirstVisibleNoInit(nullptr, true); n; n = t.GetNextVisibleNoInit(n, true)) got.push_back(n);
    ASSERT_EQ(got, expectVisible) << "visible walk, step " << step;
    ASSERT_EQ(t.VisibleNodes(), expectVisible) << "visible enumeration, step " << step;
    got.clear();
    for (PBrambleNode n = t.GetLastVisibleNoInit(nullptr, true); n; n = t.GetPreviousVisibleNoInit(n, true))
      got.push_back(n);
    std::reverse(got.begin(), got.end());
    ASSERT_EQ(got, expectVisible) << "backward visible walk, step " << step;
    // From any node, hidden ones included: the next and previous shown node in the order.
    if (!all.empty()) {
      // Three random starting points per step, drawn from the test's own generator, so they are
      // part of the seeded sequence.
      for (int k = 0; k < 3; ++k) {
        size_t i = std::uniform_int_distribution<size_t>(0, all.size() - 1)(rng);
        PBrambleNode expectNext = nullptr, expectPrev = nullptr;
        for (size_t j = i + 1; j < all.size() && !expectNext; ++j)
          if (shown[j]) expectNext = all[j]->Real;
        // The condition compares before it decrements, so from i = 2 the body sees 1 and 0, and
        // from i = 0 it does not run and expectPrev stays null. The index is unsigned, so counting
        // down with j >= 0 would not end.
        for (size_t j = i; j-- > 0 && !expectPrev;)
          if (shown[j]) expectPrev = all[j]->Real;
        ASSERT_EQ(t.GetNextVisibleNoInit(all[i]->Real, true), expectNext) << "next visible, step " << step;
        ASSERT_EQ(t.GetPreviousVisibleNoInit(all[i]->Real, true), expectPrev) << "previous visible, step " << step;
      }
    }
  }
};

// Of 100 draws, 15 values add a child, 10 set a child count, 15 toggle, 12 delete, 15 move, 10
// change visibility, 7 concern filtering, 10 set a height, 3 change density and 3 flip the order.
TEST_F(TreeModelTest, RandomOperationsKeepAggregatesLinksAndWalks) {
  TBaseBrambleTree tree;
  Model m(tree);
  // Set just around the ReinitNode call below, so the handler marks that one node as filtered and
  // leaves other nodes initialised at any other time alone.
  RNode* filterTarget = nullptr;
  tree.OnInitNode = [&](TBaseBrambleTree*, PBrambleNode, PBrambleNode node, TBrambleNodeInitStates& states) {
    if (filterTarget && node == filterTarget->Real) states |= uint8_t(Bit(TBrambleNodeInitState::ivsFiltered));
  };
  // A fixed seed makes a failing step number repeatable. The distributions are not specified bit
  // for bit, so another standard library may run a different sequence.
  std::mt19937 rng(20261213);
  std::vector<RNode*> nodes;  // the reference nodes in tree order, as of the step's start
  // With five nodes and withRoot the draw is 0 to 5, and 5 means the root. An empty tree yields
  // the root even without withRoot, which is why callers that need a real node compare with the
  // root first.
  auto pickAny = [&](bool withRoot) -> RNode* {
    size_t n = nodes.size() + (withRoot ? 1 : 0);
    if (n == 0) return &m.Root;
    size_t i = std::uniform_int_distribution<size_t>(0, n - 1)(rng);
    return i < nodes.size() ? nodes[i] : &m.Root;
  };
  auto uniform = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };

  size_t largest = 0, shownMost = 0, moves = 0, filteredShown = 0;
  for (int step = 0; step < 20000; ++step) {
    size_t size = m.Map.size();
    nodes = m.All(false);
    largest = std::max(largest, size);
    shownMost = std::max<size_t>(shownMost, tree.VisibleCount());
    int op = uniform(0, 99);
    // Values 40 to 51 delete. Above 160 entries any add, count or toggle turns into a delete;
    // below 80 a delete becomes an add in two of three cases.
    if (size > 160 && op < 40) op = 40;  // keep the tree small enough to check every step
    if (size < 80 && op >= 40 && op < 52 && uniform(0, 2) > 0) op = 0;  // and large enough to matter
    if (op < 15) {  // add a child
      RNode* p = pickAny(true);
      tree.AddChild(p == &m.Root ? nullptr : p->Real);
      m.AdoptNewChildren(p);
    } else if (op < 25) {  // set a child count
      RNode* p = pickAny(true);
      // Zero in one of six draws, to exercise removing all children at once; otherwise 1 to 6.
      uint32_t count = uint32_t(uniform(0, 5) == 0 ? 0 : uniform(1, 6));
      tree.SetChildCountOf(p == &m.Root ? nullptr : p->Real, count);
      if (count == 0) {
        if (!p->Kids.empty()) {
          for (RNode* k : p->Kids) m.Forget(k);
          p->Kids.clear();
          if (p != &m.Root) p->Expanded = false;
        }
      } else if (count < p->Kids.size()) {
        // Shrinking drops children from the end, so those that stay keep their indexes.
        while (p->Kids.size() > count) {
          m.Forget(p->Kids.back());
          p->Kids.pop_back();
        }
      } else {
        m.AdoptNewChildren(p);
      }
    } else if (op < 40) {  // toggle
      RNode* n = pickAny(false);
      if (n != &m.Root) {
        tree.ToggleNode(n->Real);
        // The flag flips without a look at Kids, so the tree must expand a childless node as well.
        n->Expanded = !n->Expanded;
      }
    } else if (op < 52) {  // delete
      RNode* n = pickAny(false);
      if (n != &m.Root) {
        tree.DeleteNode(n->Real);
        // The tree call comes first because Forget clears Real. Detach works afterwards since
        // Forget leaves Parent in place.
        m.Forget(n);
        m.Detach(n);
      }
    } else if (op < 67) {  // move
      RNode* s = pickAny(false);
      RNode* t = pickAny(true);
      if (s == &m.Root) continue;
      AM mode = AM(uniform(1, 4));
      bool childrenOnly = uniform(0, 3) == 0;
      if (t == &m.Root) {
        if (mode == AM::amInsertBefore) mode = AM::amAddChildFirst;
        if (mode == AM::amInsertAfter) mode = AM::amAddChildLast;
      }
      // With childrenOnly a node may be its own target for sibling insertion: its children move
      // out beside it. In the other modes the same source and target is a call without effect.
      bool sameAllowed = (mode == AM::amInsertBefore || mode == AM::amInsertAfter) && childrenOnly;
      if (s == t && !sameAllowed) {
        tree.MoveTo(s->Real, t->Real, mode, childrenOnly);
        continue;  // nothing happens
      }
      if (s != t && m.IsAncestor(s, t)) {
        // A move into the node's own subtree would cut it off in a cycle, so the tree has to throw
        // and change nothing; the next compared step would show a change.
        EXPECT_THROW(tree.MoveTo(s->Real, t->Real, mode, childrenOnly), EBrambleTreeError);
        continue;
      }
      ++moves;
      tree.MoveTo(s->Real, t == &m.Root ? nullptr : t->Real, t == &m.Root ? AM::amAddChildFirst : mode, childrenOnly);
      // The tree was given amAddChildFirst for the root, so the reference must replay the same
      // mode.
      if (t == &m.Root) mode = AM::amAddChildFirst;
      // A copy, because Detach removes entries from s->Kids while the loop runs.
      std::vector<RNode*> moving = childrenOnly ? s->Kids : std::vector<RNode*>{s};
      RNode* dest = t;
      for (RNode* n : moving) {
        // Detach before looking up the position: within one parent the removal shifts the indexes.
        m.Detach(n);
        switch (mode) {
          case AM::amInsertBefore: {
            auto& kids = dest->Parent->Kids;
            // Each node lands directly before the target, so K1 and K2 end up as K1, K2, target.
            kids.insert(std::find(kids.begin(), kids.end(), dest), n);
            n->Parent = dest->Parent;
            break;
          }
          case AM::amInsertAfter: {
            auto& kids = dest->Parent->Kids;
            kids.insert(std::find(kids.begin(), kids.end(), dest) + 1, n);
            n->Parent = dest->Parent;
            // The next node goes after this one, giving target, K1, K2. With a fixed target it
            // would be target, K2, K1.
            dest = n;
            break;
          }
          case AM::amAddChildFirst: {
            // Children keep their order at the head of the target.
            auto& kids = dest->Kids;
            size_t at = 0;
            // K1 goes to index 0 and K2 to index 1; inserting both at 0 would reverse them. A
            // single node goes to 0.
            if (childrenOnly) at = size_t(std::find(moving.begin(), moving.end(), n) - moving.begin());
            kids.insert(kids.begin() + std::min(at, kids.size()), n);
            n->Parent = dest;
            break;
          }
          default:
            dest->Kids.push_back(n);
            n->Parent = dest;
        }
      }
    } else if (op < 77) {  // hide or show
      RNode* n = pickAny(false);
      if (n != &m.Root) {
        n->Visible = !n->Visible;
        tree.SetVisible(n->Real, n->Visible);
      }
    } else if (op < 84) {  // filter through initialisation, or show/hide filtered nodes
      // One of five draws flips the option, the others filter a node. The reference does not clear
      // Filtered again, so such nodes gather until they are deleted.
      if (uniform(0, 4) == 0) {
        m.ShowFiltered = !m.ShowFiltered;
        TBramblePaintOptions o = tree.TreeOptions().PaintOptions();
        tree.TreeOptions().SetPaintOptions(m.ShowFiltered ? o | Bit(PO::toShowFilteredNodes) : o & ~Bit(PO::toShowFilteredNodes));
      } else {
        RNode* n = pickAny(false);
        if (n != &m.Root) {
          filterTarget = n;
          tree.ReinitNode(n->Real, false);
          filterTarget = nullptr;
          n->Filtered = true;
        }
      }
    } else if (op < 94) {  // node height
      RNode* n = pickAny(false);
      if (n != &m.Root) {
        n->Height = uint32_t(uniform(10, 40));
        tree.SetNodeHeight(n->Real, n->Height);
      }
    } else if (op < 97) {  // density
      TBrambleDensity d = TBrambleDensity(uniform(0, 2));
      // A change of density gives all nodes and the root the new default height, including heights
      // set singly before. Repeating the current density must not, so it is skipped.
      if (d != tree.Density()) {
        static const uint32_t heights[] = {18, 24, 30};
        tree.SetDensity(d);
        m.DefaultHeight = heights[int(d)];
        m.Root.Height = m.DefaultHeight;
        for (RNode* n : m.All(false)) n->Height = m.DefaultHeight;
      }
    } else {  // children-above order
      m.ChildrenAbove = !m.ChildrenAbove;
      TBramblePaintOptions o = tree.TreeOptions().PaintOptions();
      tree.TreeOptions().SetPaintOptions(m.ChildrenAbove ? o | Bit(PO::toChildrenAbove) : o & ~Bit(PO::toChildrenAbove));
    }

    auto [count, height] = CheckNode(m, &m.Root, step);
    // The tree's count leaves out its root, the reference count includes it.
    ASSERT_EQ(tree.TotalCount() + 1, count) << "step " << step;
    ASSERT_EQ(uint64_t(tree.RootNode()->TotalHeight), height) << "step " << step;
    // Recounts the shown rows from the flags, to compare with the tree's running count.
    // filteredShown adds up over the whole run and ignores ShowFiltered.
    uint32_t shown = 0;
    for (RNode* n : m.All(false)) {
      bool path = m.PathShown(n);
      shown += (path && n->Visible && !m.EffFiltered(n)) ? 1 : 0;
      filteredShown += (n->Filtered && path && n->Visible) ? 1 : 0;
    }
    ASSERT_EQ(tree.VisibleCount(), shown) << "step " << step;
    // The scroll range leaves out the root's own height: a total of 96 with a root of 24 gives 72.
    ASSERT_EQ(tree.RangeY(), int32_t(height - m.Root.Height)) << "step " << step;
    // Stops before the walks, which follow the same links and could give misleading results or not
    // end if those are broken.
    if (HasFailure()) return;
    CheckWalks(m, tree, m.ChildrenAbove, step, rng);
    if (HasFatalFailure()) return;
  }
  // The run reached trees of some size, with moves and filtered rows on screen.
  EXPECT_GT(largest, 80u);
  EXPECT_GT(shownMost, 20u);
  // Counts performed moves; calls without effect and those that throw leave before the counter.
  EXPECT_GT(moves, 1000u);
  EXPECT_GT(filteredShown, 1000u);
}

}  // namespace
