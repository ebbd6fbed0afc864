// Sorting siblings through the owner's comparison: a stable top-down merge sort that relinks the
// children in place through their next-sibling links, and the walk that sorts a whole tree.
#include "Branchwork.Core.h"

using NS = TBrambleNodeState;

namespace {

struct TSortRun {
  TBaseBrambleTree* Tree;
  TColumnIndex Column;
  bool Ascending;

  int32_t Compare(PBrambleNode a, PBrambleNode b) const {
    return Tree->OperationCanceled() ? 0 : Tree->DoCompare(a, b, Column);
  }

  // Takes ownership of two sorted lists (A earlier, B later) and merges them; ties keep A first.
  PBrambleNode Merge(PBrambleNode a, PBrambleNode b) const {
    TBrambleNode head{};
    PBrambleNode tail = &head;
    while (a && b) {
      int32_t c = Compare(a, b);
      bool takeB = Ascending ? c > 0 : c < 0;
      if (takeB) {
        tail->NextSibling = b;
        b = b->NextSibling;
      } else {
        tail->NextSibling = a;
        a = a->NextSibling;
      }
      tail = tail->NextSibling;
    }
    tail->NextSibling = a ? a : b;
    return head.NextSibling;
  }

  // Sorts the next Count nodes from Cursor (which moves past them) into a null-ended list: the
  // first Count div 2 nodes and the following (Count + 1) div 2 are sorted apart and merged.
  PBrambleNode SortList(PBrambleNode& cursor, uint32_t count) const {
    if (count == 1) {
      PBrambleNode node = cursor;
      cursor = node->NextSibling;
      node->NextSibling = nullptr;
      return node;
    }
    PBrambleNode first = SortList(cursor, count / 2);
    PBrambleNode second = SortList(cursor, (count + 1) / 2);
    return Merge(first, second);
  }
};

}  // namespace

int32_t TBaseBrambleTree::DoCompare(PBrambleNode node1, PBrambleNode node2, TColumnIndex column) {
  int32_t result = 0;
  if (OnCompareNodes) OnCompareNodes(this, node1, node2, column, result);
  return result;
}

void TBaseBrambleTree::Sort(PBrambleNode node, TColumnIndex column, TSortDirection direction, bool doInit) {
  // Without a comparison the order stays as it is: the children are not even initialised, so
  // the automatic sorting after additions keeps a lazy tree lazy.
  if (!HasComparison()) return;
  StopCacheValidation();
  if (!node) node = FRoot;
  if (!node->Has(NS::nsHasChildren)) return;
  if (doInit) {
    if (node->ChildCount == 0) InitChildren(node);
    else InitChildrenRecursive(node, false);
  }
  if (node->ChildCount > 1) {
    StartOperation(TBrambleOperationKind::okSortNode);
    PBrambleNode head = nullptr;
    try {
      TSortRun run{this, column, direction == TSortDirection::sdAscending};
      PBrambleNode cursor = node->FirstChild;
      head = run.SortList(cursor, node->ChildCount);
    } catch (...) {
      // The merge only rewrites next-sibling links: a throwing comparison gets the children
      // back in their old order from the untouched previous-sibling links.
      PBrambleNode next = nullptr;
      for (PBrambleNode n = node->LastChild; n; n = n->PrevSibling) {
        n->NextSibling = next;
        next = n;
      }
      EndOperation(TBrambleOperationKind::okSortNode);
      throw;
    }
    EndOperation(TBrambleOperationKind::okSortNode);
    node->FirstChild = head;
    PBrambleNode previous = nullptr;
    uint32_t index = 0;
    for (PBrambleNode n = head; n; n = n->NextSibling) {
      n->PrevSibling = previous;
      n->Index = index++;
      previous = n;
    }
    node->LastChild = previous;
    InvalidateCache();
    if (FUpdateCount == 0) {
      ValidateCache();
      InvalidateTree();
    }
  }
}

void TBaseBrambleTree::SortTree(TColumnIndex column, TSortDirection direction, bool doInit) {
  if (FRoot->TotalCount < 3 || !HasComparison()) return;
  bool autoSort = FOptions->Has(TBrambleAutoOption::toAutoSort);
  std::function<void(PBrambleNode)> walk = [&](PBrambleNode node) {
    Sort(node, column, direction, doInit);
    for (PBrambleNode child = node->FirstChild; child && !OperationCanceled(); child = child->NextSibling) {
      if (doInit && !child->Has(NS::nsInitialized)) InitNode(child);
      if (!child->Has(NS::nsInitialized)) continue;
      if (autoSort && !child->Has(NS::nsExpanded)) continue;
      walk(child);
    }
  };
  ++FUpdateCount;
  try {
    if (column > InvalidColumn) {
      StartOperation(TBrambleOperationKind::okSortTree);
      try {
        walk(FRoot);
      } catch (...) {
        EndOperation(TBrambleOperationKind::okSortTree);
        throw;
      }
      EndOperation(TBrambleOperationKind::okSortTree);
    }
    InvalidateCache();
  } catch (...) {
    --FUpdateCount;
    throw;
  }
  --FUpdateCount;
  if (FUpdateCount == 0) {
    ValidateCache();
    InvalidateTree();
  }
}
