// Walking the nodes: tree order (a node, then its children) and the children-above order (a
// node after its children), over every node or only the visible ones, with initialisation
// (the plain forms) or without (the NoInit forms, safe on the worker thread).
#include "Branchwork.Core.h"

using NS = TBrambleNodeState;

namespace {

// The walks share one body; Init decides whether nodes are initialised on the way.
struct TWalk {
  // The NoInit methods are const and pass this pointer in through the const_cast in WALK. With
  // Init false the walk calls nothing on it but the const queries behind EffFiltered and
  // EffVisible.
  TBaseBrambleTree* Tree;
  PBrambleNode Root;
  bool Init;
  bool ChildrenAbove;  // the option is set and the caller considers it

  void InitNode(PBrambleNode n) const {
    if (Init && n && n != Root && !n->Has(NS::nsInitialized)) Tree->InitNode(n);
  }
  // A node with nsHasChildren and a ChildCount of 0 has children promised but not yet made. Only
  // then is the tree asked for them; a node that already has three children is left alone.
  void InitChildren(PBrambleNode n) const {
    if (Init && n && n != Root && n->Has(NS::nsHasChildren) && n->ChildCount == 0) Tree->InitChildren(n);
  }
  // Null passes through, so callers can hand over a missing sibling or child without testing it
  // first.
  PBrambleNode Ret(PBrambleNode n) const {
    InitNode(n);
    return n;
  }

  // The deepest first descendant (children-above order).
  PBrambleNode DeepestFirst(PBrambleNode n) const {
    for (;;) {
      // The children are asked for before FirstChild is read, since that link stays null until
      // they are made. The InitNode at the end of the round matters to the next one: it can set
      // nsHasChildren, which InitChildren tests.
      InitChildren(n);
      if (!n->FirstChild) return n;
      n = n->FirstChild;
      InitNode(n);
    }
  }

  PBrambleNode First() const {
    if (!ChildrenAbove) {
      InitChildren(Root);
      return Ret(Root->FirstChild);
    }
    if (!Root->FirstChild) return nullptr;
    // DeepestFirst does not initialise the node it starts from, so that happens here.
    InitNode(Root->FirstChild);
    return DeepestFirst(Root->FirstChild);
  }

  PBrambleNode Next(PBrambleNode n) const {
    if (!n || n == Root) return nullptr;
    if (!ChildrenAbove) {
      // Promised children are made before the step is chosen; otherwise the walk would pass over a
      // branch that has not been opened yet.
      InitChildren(n);
      if (n->FirstChild) return Ret(n->FirstChild);
      while (n != Root && !n->NextSibling) n = n->Parent;
      // The climb ends at an ancestor with a next sibling. With A holding A1 and A2, and B after
      // A, the step from A2 climbs to A and gives B. The root's NextSibling points at itself, so
      // without the root test the walk would return the root.
      return n == Root ? nullptr : Ret(n->NextSibling);
    }
    // A sibling's subtree is entered at its deepest first node. Without a next sibling the
    // children of this parent are done, and the parent itself comes next.
    if (n->NextSibling) {
      PBrambleNode s = Ret(n->NextSibling);
      return DeepestFirst(s);
    }
    return n->Parent == Root ? nullptr : Ret(n->Parent);
  }

  // Deepest last descendant (tree order) or the last child (children-above order).
  PBrambleNode Last(PBrambleNode n) const {
    if (!n) n = Root;
    InitChildren(n);
    // In this order a node follows its descendants, so the last child ends the subtree and nothing
    // below it needs looking at.
    if (ChildrenAbove) return Ret(n->LastChild);
    PBrambleNode result = nullptr;
    while (n->LastChild) {
      result = n = n->LastChild;
      InitNode(n);
      InitChildren(n);
    }
    // Null tells Previous that the node has no children, and Previous then takes the node itself.
    return result;
  }

  PBrambleNode Previous(PBrambleNode n) const {
    if (!n || n == Root) return nullptr;
    if (!ChildrenAbove) {
      if (n->PrevSibling) {
        // The node before N in tree order is the end of the previous sibling's subtree. With A
        // holding A1 and A2, and B after A, the step back from B gives A2.
        PBrambleNode r = Last(n->PrevSibling);
        return r ? r : Ret(n->PrevSibling);
      }
      return n->Parent == Root ? nullptr : Ret(n->Parent);
    }
    // The mirror of Next: a node's last child comes just before it. For A with A1 and A2 followed
    // by B the order is A1, A2, A, B, so stepping back from A gives A2, and from A1 the climb
    // reaches the root and gives null.
    InitChildren(n);
    if (n->LastChild) return Ret(n->LastChild);
    while (n != Root && !n->PrevSibling) n = n->Parent;
    return n == Root ? nullptr : Ret(n->PrevSibling);
  }

  bool EffFiltered(PBrambleNode n) const { return Tree->IsEffectivelyFiltered(n); }
  bool EffVisible(PBrambleNode n) const { return Tree->IsEffectivelyVisible(n); }

  // The highest node on the way from N to the root that keeps N off the visible rows: a hidden
  // node, or a collapsed ancestor (Collapsed tells which). Null when N is fully visible.
  PBrambleNode Culprit(PBrambleNode n, bool& collapsed) const {
    PBrambleNode result = nullptr;
    collapsed = false;
    for (PBrambleNode a = n; a != Root; a = a->Parent) {
      // The loop runs right up to the root and overwrites its finding, so the highest obstacle
      // wins. With A collapsed, B hidden below it and N below B, the pass at B first notes B as
      // hidden and then its parent A as collapsed; A is returned.
      if (!a->Has(NS::nsVisible)) { result = a; collapsed = false; }
      if (a->Parent != Root && !a->Parent->Has(NS::nsExpanded)) { result = a->Parent; collapsed = true; }
    }
    return result;
  }

  PBrambleNode FirstVisibleChild(PBrambleNode n) const {
    InitChildren(n);
    for (PBrambleNode c = n->FirstChild; c; c = c->NextSibling) {
      // The child is initialised before its flag is read, because the init handler may hide it.
      // Filtered children do count as shown here; NextVisible and PreviousVisible step over them.
      InitNode(c);
      if (c->Has(NS::nsVisible)) return c;
    }
    return nullptr;
  }
  PBrambleNode LastVisibleChild(PBrambleNode n) const {
    InitChildren(n);
    for (PBrambleNode c = n->LastChild; c; c = c->PrevSibling) {
      InitNode(c);
      if (c->Has(NS::nsVisible)) return c;
    }
    return nullptr;
  }
  PBrambleNode NextVisibleSibling(PBrambleNode n) const {
    for (PBrambleNode s = n->NextSibling; s; s = s->NextSibling) {
      InitNode(s);
      if (s->Has(NS::nsVisible)) return s;
    }
    return nullptr;
  }
  PBrambleNode PrevVisibleSibling(PBrambleNode n) const {
    for (PBrambleNode s = n->PrevSibling; s; s = s->PrevSibling) {
      InitNode(s);
      if (s->Has(NS::nsVisible)) return s;
    }
    return nullptr;
  }
  // Children-above order: from a shown node down through the first shown children of
  // expanded nodes.
  PBrambleNode DescendVisible(PBrambleNode n) const {
    while (n->Has(NS::nsExpanded)) {
      PBrambleNode c = FirstVisibleChild(n);
      // An expanded node whose children are all hidden is itself the first row of its subtree.
      if (!c) break;
      n = c;
    }
    return n;
  }

  // The next shown node after N's subtree (tree order).
  PBrambleNode SkipSubtree(PBrambleNode n) const {
    // The children of N are not looked at. The search takes the next shown sibling of N, then of
    // its parent, and so on up to the root.
    while (n != Root) {
      if (PBrambleNode s = NextVisibleSibling(n)) return s;
      n = n->Parent;
    }
    return nullptr;
  }

  // One step to the next shown node, from a fully visible node.
  PBrambleNode NextShown(PBrambleNode n) const {
    if (!ChildrenAbove) {
      if (n->Has(NS::nsExpanded)) {
        if (n->Has(NS::nsHasChildren)) InitChildren(n);
        // An expanded node with only hidden children falls through to SkipSubtree, as a collapsed
        // one does.
        if (PBrambleNode c = FirstVisibleChild(n)) return c;
      }
      return SkipSubtree(n);
    }
    if (PBrambleNode s = NextVisibleSibling(n)) return DescendVisible(s);
    // The parent needs no visibility test, because the walk started from a fully visible node and
    // so its ancestors are shown.
    return n->Parent == Root ? nullptr : n->Parent;
  }

  PBrambleNode NextVisible(PBrambleNode n) const {
    if (!n || n == Root) return nullptr;
    bool collapsed;
    // When an obstacle C lies above N, the step is made from C, as nothing below it has a row. In
    // tree order a collapsed C stands before N, so its whole subtree is skipped. With children
    // above, a collapsed C stands after N and is itself the next row, while a hidden C has to be
    // stepped past.
    if (PBrambleNode c = Culprit(n, collapsed)) {
      if (!ChildrenAbove) n = SkipSubtree(c);
      else if (collapsed) n = c;
      else n = NextShown(c);
    } else {
      // The step may land on a filtered node; the loop that follows goes on from there until a
      // node is effectively visible or the tree ends.
      n = NextShown(n);
    }
    while (n && !EffVisible(n)) n = NextShown(n);
    return Ret(n);
  }

  // The last shown node of N's subtree, or N itself.
  PBrambleNode LastShownIn(PBrambleNode n) const {
    while (n->Has(NS::nsExpanded)) {
      PBrambleNode c = LastVisibleChild(n);
      if (!c) break;
      n = c;
    }
    return n;
  }

  // Children-above order: the shown node before N's subtree.
  PBrambleNode BeforeSubtree(PBrambleNode n) const {
    while (n != Root) {
      // The previous sibling is returned itself, without descending: with children above it is the
      // last row of its own subtree.
      if (PBrambleNode s = PrevVisibleSibling(n)) return s;
      n = n->Parent;
    }
    return nullptr;
  }

  PBrambleNode PrevShown(PBrambleNode n) const {
    if (!ChildrenAbove) {
      // In tree order the row above N is the last shown row inside the previous sibling's subtree,
      // or the parent when no shown sibling precedes N.
      if (PBrambleNode s = PrevVisibleSibling(n)) return LastShownIn(s);
      return n->Parent == Root ? nullptr : n->Parent;
    }
    if (n->Has(NS::nsExpanded))
      if (PBrambleNode c = LastVisibleChild(n)) return c;
    return BeforeSubtree(n);
  }

  PBrambleNode PreviousVisible(PBrambleNode n) const {
    if (!n || n == Root) return nullptr;
    bool collapsed;
    // The mirror of NextVisible. In tree order a collapsed obstacle is the nearest row above N and
    // is the answer; a hidden one is stepped back from. With children above, both kinds come after
    // N, so the walk goes to what precedes the obstacle's subtree.
    if (PBrambleNode c = Culprit(n, collapsed)) {
      if (!ChildrenAbove) n = collapsed ? c : PrevShown(c);
      else n = BeforeSubtree(c);
    } else {
      n = PrevShown(n);
    }
    while (n && !EffVisible(n)) n = PrevShown(n);
    return Ret(n);
  }
};

}  // namespace

// The children-above order needs both the caller's wish and the tree's option; passing true on a
// tree without toChildrenAbove still gives tree order.
#define WALK(init, cca) \
  TWalk { const_cast<TBaseBrambleTree*>(this), FRoot, init, (cca) && FOptions->Has(TBramblePaintOption::toChildrenAbove) }

PBrambleNode TBaseBrambleTree::GetFirst(bool cca) { return WALK(true, cca).First(); }
PBrambleNode TBaseBrambleTree::GetFirstNoInit(bool cca) const { return WALK(false, cca).First(); }
PBrambleNode TBaseBrambleTree::GetNext(PBrambleNode n, bool cca) { return WALK(true, cca).Next(n); }
PBrambleNode TBaseBrambleTree::GetNextNoInit(PBrambleNode n, bool cca) const { return WALK(false, cca).Next(n); }
PBrambleNode TBaseBrambleTree::GetPrevious(PBrambleNode n, bool cca) { return WALK(true, cca).Previous(n); }
PBrambleNode TBaseBrambleTree::GetPreviousNoInit(PBrambleNode n, bool cca) const { return WALK(false, cca).Previous(n); }
PBrambleNode TBaseBrambleTree::GetLast(PBrambleNode n, bool cca) { return WALK(true, cca).Last(n); }
PBrambleNode TBaseBrambleTree::GetLastNoInit(PBrambleNode n, bool cca) const { return WALK(false, cca).Last(n); }

PBrambleNode TBaseBrambleTree::GetFirstChild(PBrambleNode node) {
  if (!node || node == FRoot) return FRoot->FirstChild ? WALK(true, false).Ret(FRoot->FirstChild) : nullptr;
  // The node is initialised before nsHasChildren is read, since its init handler is what may set
  // that flag.
  if (!node->Has(NS::nsInitialized)) InitNode(node);
  if (!node->Has(NS::nsHasChildren)) return nullptr;
  if (node->ChildCount == 0) InitChildren(node);
  return WALK(true, false).Ret(node->FirstChild);
}

PBrambleNode TBaseBrambleTree::GetLastChild(PBrambleNode node) {
  if (!node || node == FRoot) return FRoot->LastChild ? WALK(true, false).Ret(FRoot->LastChild) : nullptr;
  if (!node->Has(NS::nsInitialized)) InitNode(node);
  if (!node->Has(NS::nsHasChildren)) return nullptr;
  // Making the children creates them all, but only the last one is initialised; the siblings
  // before it wait until something visits them.
  if (node->ChildCount == 0) InitChildren(node);
  return WALK(true, false).Ret(node->LastChild);
}

PBrambleNode TBaseBrambleTree::GetLastChildNoInit(PBrambleNode node) const {
  if (!node || node == FRoot) return FRoot->LastChild;
  // Children promised but not yet made give null here, as this method creates nothing.
  return node->Has(NS::nsHasChildren) ? node->LastChild : nullptr;
}

PBrambleNode TBaseBrambleTree::GetNextSibling(PBrambleNode node) {
  return node ? WALK(true, false).Ret(node->NextSibling) : nullptr;
}
PBrambleNode TBaseBrambleTree::GetPreviousSibling(PBrambleNode node) {
  return node ? WALK(true, false).Ret(node->PrevSibling) : nullptr;
}

PBrambleNode TBaseBrambleTree::GetNextVisibleSibling(PBrambleNode node, bool includeFiltered) {
  if (!node) return nullptr;
  // Each sibling passed on the way is initialised, the hidden ones too. With toShowFilteredNodes
  // set no node is effectively filtered, and includeFiltered then makes no difference.
  for (PBrambleNode s = GetNextSibling(node); s; s = GetNextSibling(s))
    if (s->Has(NS::nsVisible) && (includeFiltered || !IsEffectivelyFiltered(s))) return s;
  return nullptr;
}
PBrambleNode TBaseBrambleTree::GetNextVisibleSiblingNoInit(PBrambleNode node, bool includeFiltered) const {
  if (!node) return nullptr;
  // Flags are taken as they stand. A node not initialised yet counts as visible, because
  // AllocateNode gives it nsVisible.
  for (PBrambleNode s = node->NextSibling; s; s = s->NextSibling)
    if (s->Has(NS::nsVisible) && (includeFiltered || !IsEffectivelyFiltered(s))) return s;
  return nullptr;
}
PBrambleNode TBaseBrambleTree::GetPreviousVisibleSibling(PBrambleNode node, bool includeFiltered) {
  if (!node) return nullptr;
  for (PBrambleNode s = GetPreviousSibling(node); s; s = GetPreviousSibling(s))
    if (s->Has(NS::nsVisible) && (includeFiltered || !IsEffectivelyFiltered(s))) return s;
  return nullptr;
}
PBrambleNode TBaseBrambleTree::GetPreviousVisibleSiblingNoInit(PBrambleNode node, bool includeFiltered) const {
  if (!node) return nullptr;
  for (PBrambleNode s = node->PrevSibling; s; s = s->PrevSibling)
    if (s->Has(NS::nsVisible) && (includeFiltered || !IsEffectivelyFiltered(s))) return s;
  return nullptr;
}

namespace {
PBrambleNode FirstVisibleImpl(const TWalk& w, PBrambleNode node, bool includeFiltered) {
  if (!node) node = w.Root;
  if (!node->Has(NS::nsHasChildren) && !node->FirstChild) return nullptr;
  w.InitChildren(node);
  if (!node->FirstChild) return nullptr;
  PBrambleNode result = w.Ret(node->FirstChild);
  if (!w.ChildrenAbove) {
    // Past hidden siblings, climbing when a chain ends.
    while (result && !result->Has(NS::nsVisible)) {
      if (result->NextSibling) {
        result = w.Ret(result->NextSibling);
      } else {
        // One step up is needed in any case, as this node has no next sibling. The climb is
        // bounded by the tree's root and not by the starting node, so when all its children are
        // hidden the result can lie after its subtree.
        do {
          result = result->Parent;
        } while (result != w.Root && !result->NextSibling);
        result = result == w.Root ? nullptr : w.Ret(result->NextSibling);
      }
    }
  } else {
    while (result && !result->Has(NS::nsVisible)) {
      // With children above, the parent follows its children, so it is the next candidate once its
      // last child has proved hidden.
      if (result->NextSibling) result = w.Ret(result->NextSibling);
      else result = result->Parent == w.Root ? nullptr : result->Parent;
    }
    if (result && result->Has(NS::nsVisible)) result = w.DescendVisible(result);
  }
  // The filter is applied last, through NextVisible in the same order, so the search above only
  // has to deal with nsVisible.
  if (result && !includeFiltered && w.EffFiltered(result)) result = w.NextVisible(result);
  return result;
}

PBrambleNode FirstVisibleChildImpl(const TWalk& w, PBrambleNode node, bool includeFiltered) {
  if (!node) node = w.Root;
  w.InitChildren(node);
  for (PBrambleNode c = node->FirstChild; c; c = c->NextSibling) {
    w.InitNode(c);
    if (c->Has(NS::nsVisible) && (includeFiltered || !w.EffFiltered(c))) return c;
  }
  return nullptr;
}
}  // namespace

PBrambleNode TBaseBrambleTree::GetFirstVisible(PBrambleNode node, bool cca, bool includeFiltered) {
  return FirstVisibleImpl(WALK(true, cca), node, includeFiltered);
}
PBrambleNode TBaseBrambleTree::GetFirstVisibleNoInit(PBrambleNode node, bool cca, bool includeFiltered) const {
  return FirstVisibleImpl(WALK(false, cca), node, includeFiltered);
}
PBrambleNode TBaseBrambleTree::GetFirstVisibleChild(PBrambleNode node, bool includeFiltered) {
  // Siblings have the same order among themselves in both modes, so false is passed for the
  // children-above order.
  return FirstVisibleChildImpl(WALK(true, false), node, includeFiltered);
}
PBrambleNode TBaseBrambleTree::GetFirstVisibleChildNoInit(PBrambleNode node, bool includeFiltered) const {
  return FirstVisibleChildImpl(WALK(false, false), node, includeFiltered);
}
PBrambleNode TBaseBrambleTree::GetNextVisible(PBrambleNode node, bool cca) { return WALK(true, cca).NextVisible(node); }
PBrambleNode TBaseBrambleTree::GetNextVisibleNoInit(PBrambleNode node, bool cca) const {
  return WALK(false, cca).NextVisible(node);
}
PBrambleNode TBaseBrambleTree::GetPreviousVisible(PBrambleNode node, bool cca) {
  return WALK(true, cca).PreviousVisible(node);
}
PBrambleNode TBaseBrambleTree::GetPreviousVisibleNoInit(PBrambleNode node, bool cca) const {
  return WALK(false, cca).PreviousVisible(node);
}

PBrambleNode TBaseBrambleTree::GetLastVisibleNoInit(PBrambleNode node, bool cca, bool includeFiltered) const {
  if (!node) node = FRoot;
  // The search starts from the very last node and steps back until one is fully visible, so its
  // cost grows with the number of nodes behind the last shown row.
  PBrambleNode result = GetLastNoInit(node, cca);
  while (result && result != node &&
         (!IsFullyVisible(result) || (!includeFiltered && IsEffectivelyFiltered(result))))
    result = GetPreviousNoInit(result, cca);
  return result == node ? nullptr : result;
}

PBrambleNode TBaseBrambleTree::GetLastVisible(PBrambleNode node, bool cca, bool includeFiltered) {
  PBrambleNode result = GetLastVisibleNoInit(node, cca, includeFiltered);
  // The search ran without initialising. Now the result and its ancestors below the starting node
  // are initialised, and the nodes merely passed over stay as they were.
  for (PBrambleNode run = result; run && run != node && run != FRoot; run = run->Parent)
    if (!run->Has(NS::nsInitialized)) InitNode(run);
  return result;
}

PBrambleNode TBaseBrambleTree::GetFirstSelected(bool cca) {
  // An empty selection ends the call before a walk over the whole tree. The walk itself does not
  // initialise nodes; only the one returned is.
  if (FSelection.empty()) return nullptr;
  for (PBrambleNode run = GetFirstNoInit(cca); run; run = GetNextNoInit(run, cca))
    if (run->Has(NS::nsSelected)) return WALK(true, false).Ret(run);
  return nullptr;
}
PBrambleNode TBaseBrambleTree::GetNextSelected(PBrambleNode node, bool cca) {
  if (FSelection.empty()) return nullptr;
  for (PBrambleNode run = GetNextNoInit(node, cca); run; run = GetNextNoInit(run, cca))
    if (run->Has(NS::nsSelected)) return WALK(true, false).Ret(run);
  return nullptr;
}
PBrambleNode TBaseBrambleTree::GetFirstChecked(TCheckState state, bool cca) {
  for (PBrambleNode run = GetFirstNoInit(cca); run; run = GetNextNoInit(run, cca))
    if (run->CheckState == state) return WALK(true, false).Ret(run);
  return nullptr;
}
PBrambleNode TBaseBrambleTree::GetNextChecked(PBrambleNode node, TCheckState state, bool cca) {
  for (PBrambleNode run = GetNextNoInit(node, cca); run; run = GetNextNoInit(run, cca))
    if (run->CheckState == state) return WALK(true, false).Ret(run);
  return nullptr;
}
PBrambleNode TBaseBrambleTree::GetFirstInitialized(bool cca) const {
  for (PBrambleNode run = GetFirstNoInit(cca); run; run = GetNextNoInit(run, cca))
    if (run->Has(NS::nsInitialized)) return run;
  return nullptr;
}
PBrambleNode TBaseBrambleTree::GetNextInitialized(PBrambleNode node, bool cca) const {
  for (PBrambleNode run = GetNextNoInit(node, cca); run; run = GetNextNoInit(run, cca))
    if (run->Has(NS::nsInitialized)) return run;
  return nullptr;
}
PBrambleNode TBaseBrambleTree::GetFirstLeaf() {
  // The initialising walk is needed here: whether a node is a leaf is known only after its init
  // handler has run. Everything up to the first leaf is created on the way.
  for (PBrambleNode run = GetFirst(); run; run = GetNext(run))
    if (!run->Has(NS::nsHasChildren)) return run;
  return nullptr;
}
PBrambleNode TBaseBrambleTree::GetNextLeaf(PBrambleNode node) {
  for (PBrambleNode run = GetNext(node); run; run = GetNext(run))
    if (!run->Has(NS::nsHasChildren)) return run;
  return nullptr;
}
PBrambleNode TBaseBrambleTree::GetFirstLevel(uint32_t level) {
  for (PBrambleNode run = GetFirstNoInit(true); run; run = GetNextNoInit(run, true))
    if (GetNodeLevel(run) == level) return WALK(true, false).Ret(run);
  return nullptr;
}
PBrambleNode TBaseBrambleTree::GetNextLevel(PBrambleNode node, uint32_t level) {
  if (!node || node == FRoot) return nullptr;
  uint32_t nodeLevel = GetNodeLevel(node);
  PBrambleNode result;
  // Too high up: step through the tree until the level is met. From a deeper node the last branch
  // climbs instead: from level 3, looking for level 1, it recurses with the parent and then the
  // grandparent, whose next sibling is the result.
  if (nodeLevel < level) {
    result = GetNext(node);
    if (result && GetNodeLevel(result) != level) result = GetNextLevel(result, level);
  } else if (nodeLevel == level) {
    result = node->NextSibling;
    if (!result) {
      PBrambleNode a = node->Parent;
      while (a != FRoot && !a->NextSibling) a = a->Parent;
      // The ancestor's sibling lies above the wanted level, so the recursion goes down from there.
      result = a == FRoot ? nullptr : GetNextLevel(a->NextSibling, level);
    }
  } else {
    result = GetNextLevel(node->Parent, level);
  }
  return WALK(true, false).Ret(result);
}

uint32_t TBaseBrambleTree::GetNodeLevel(PBrambleNode node) const {
  if (!node || node == FRoot) return 0;
  uint32_t level = 0;
  // Top-level nodes have level 0. The loop must stop at FRoot, because the root's Parent holds the
  // tree's own address and not a node.
  for (PBrambleNode run = node->Parent; run != FRoot; run = run->Parent) ++level;
  return level;
}

PBrambleNode TBaseBrambleTree::GetVisibleParent(PBrambleNode node, bool includeFiltered) const {
  if (!node || node == FRoot) return FRoot;
  for (PBrambleNode run = node->Parent; run != FRoot; run = run->Parent)
    if (IsFullyVisible(run) && (includeFiltered || !IsEffectivelyFiltered(run))) return run;
  // The root, not null, says that no visible ancestor exists; DoCollapsed compares with it.
  return FRoot;
}

bool TBaseBrambleTree::HasAsParent(PBrambleNode node, PBrambleNode potentialParent) const {
  if (!node || !potentialParent || node == potentialParent || node == FRoot) return false;
  for (PBrambleNode run = node->Parent; run; run = run->Parent) {
    if (run == potentialParent) return true;
    // Going further would follow the root's Parent, which is the tree object.
    if (run == FRoot) break;
  }
  return false;
}

int32_t TBaseBrambleTree::CompareTreeOrder(PBrambleNode n1, PBrambleNode n2, bool cca) const {
  if (n1 == n2) return 0;
  bool above = cca && FOptions->Has(TBramblePaintOption::toChildrenAbove);
  if (HasAsParent(n1, n2)) return above ? -1 : 1;
  if (HasAsParent(n2, n1)) return above ? 1 : -1;
  uint32_t l1 = GetNodeLevel(n1), l2 = GetNodeLevel(n2);
  // Both nodes are raised to one level and then climbed together until they share a parent, at the
  // latest the root. For n1 below the child with Index 2 and n2 the child with Index 0, n1 becomes
  // that child and the result is 2: n1 comes later.
  while (l1 > l2) { n1 = n1->Parent; --l1; }
  while (l2 > l1) { n2 = n2->Parent; --l2; }
  while (n1->Parent != n2->Parent) { n1 = n1->Parent; n2 = n2->Parent; }
  return int32_t(n1->Index) - int32_t(n2->Index);
}

std::vector<PBrambleNode> TBaseBrambleTree::GetSortedSelection(bool resolve) {
  std::vector<PBrambleNode> result;
  if (FSelection.empty()) return result;
  result.reserve(FSelection.size());
  PBrambleNode run = FRoot->FirstChild;
  while (run) {
    if (run->Has(NS::nsSelected)) {
      result.push_back(run);
      // With resolve the whole subtree of a selected node is skipped, so a selected child of a
      // selected parent is not listed. DeleteSelectedNodes depends on this, as deleting the parent
      // frees the child too.
      if (resolve) {
        while (run != FRoot && !run->NextSibling) run = run->Parent;
        run = run == FRoot ? nullptr : run->NextSibling;
        continue;
      }
    }
    run = GetNextNoInit(run);
  }
  return result;
}

void TBaseBrambleTree::InitRecursive(PBrambleNode node, bool recursive) {
  if (!node) node = FRoot;
  if (node != FRoot && !node->Has(NS::nsInitialized)) InitNode(node);
  if (recursive) InitChildrenRecursive(node, true);
}

void TBaseBrambleTree::InitChildrenRecursive(PBrambleNode node, bool recursive) {
  if (!node) node = FRoot;
  if (node != FRoot && node->Has(NS::nsHasChildren) && node->ChildCount == 0) InitChildren(node);
  // Without recursive each child is initialised and the walk stops at that level; with it
  // InitRecursive calls back here for every child.
  for (PBrambleNode c = node->FirstChild; c; c = c->NextSibling) InitRecursive(c, recursive);
}

std::vector<PBrambleNode> TBaseBrambleTree::Nodes(bool cca) {
  std::vector<PBrambleNode> result;
  for (PBrambleNode n = GetFirst(cca); n; n = GetNext(n, cca)) result.push_back(n);
  return result;
}
std::vector<PBrambleNode> TBaseBrambleTree::SelectedNodes(bool cca) {
  std::vector<PBrambleNode> result;
  for (PBrambleNode n = GetFirstSelected(cca); n; n = GetNextSelected(n, cca)) result.push_back(n);
  return result;
}
std::vector<PBrambleNode> TBaseBrambleTree::VisibleNodes(PBrambleNode node, bool cca, bool includeFiltered) {
  std::vector<PBrambleNode> result;
  // The node sets only where the list starts. GetNextVisible is not bound to its subtree, so the
  // list runs on to the end of the tree.
  PBrambleNode n = GetFirstVisible(node, cca, includeFiltered);
  while (n) {
    result.push_back(n);
    do {
      n = GetNextVisible(n, cca);
    } while (n && includeFiltered == false && IsEffectivelyFiltered(n));
  }
  return result;
}
