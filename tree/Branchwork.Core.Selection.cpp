// Focus and selection: the focused node and column with the events that may refuse a change,
// and the address-ordered selection with ranges, toggling, constraints and the rubber band.
#include "Branchwork.Core.h"

#include <algorithm>
#include <functional>

using TS = TBrambleTreeState;
using NS = TBrambleNodeState;
using SO = TBrambleSelectionOption;
using AO = TBrambleAutoOption;

// Moves the focused node and column and keeps the set of selected nodes. A focus request runs
// through DoFocusNode, which can ask the owner first, and the setters report a change once it has
// taken effect. Selection state lives in two places that must agree: the nsSelected flag of a node
// and its entry in FSelection, which is sorted by address. Range, toggle and band operations
// gather nodes to add in FNodeBuffer and clear flags through RemoveFromSelectionCore, after which
// PackSelection must drop the stale entries. FRangeAnchor and FLastSelectionLevel carry the start
// and level of a range between calls.
bool TBaseBrambleTree::DoFocusChanging(PBrambleNode oldNode, PBrambleNode newNode, TColumnIndex oldColumn,
                                       TColumnIndex newColumn) {
  // The header is consulted only when the column changes, so moving between nodes within one
  // column is allowed by default. The handler receives this answer and can turn it either way.
  bool allowed = oldColumn == newColumn || FHeader->AllowFocus(newColumn);
  if (OnFocusChanging) OnFocusChanging(this, oldNode, newNode, oldColumn, newColumn, allowed);
  return allowed;
}

void TBaseBrambleTree::DoFocusChange(PBrambleNode node, TColumnIndex column) {
  if (OnFocusChanged) OnFocusChanged(this, node, column);
}

// Moves the focus without reporting the change; the callers do that after comparing the state
// before and after. With ask false the owner is not consulted. The root stands for no focus.
void TBaseBrambleTree::DoFocusNode(PBrambleNode node, bool ask) {
  if (node == FRoot) node = nullptr;
  if (node != FFocusedNode && (!ask || DoFocusChanging(FFocusedNode, node, FFocusedColumn, FFocusedColumn))) {
    if (FFocusedNode) {
      // With toAutoExpand the old node is toggled shut when the focus goes to one of its siblings.
      // Moving to a child or to another branch leaves it expanded, since closing it could hide the
      // new focus.
      if (FOptions->Has(AO::toAutoExpand) && node && node->Parent == FFocusedNode->Parent &&
          FFocusedNode->Has(NS::nsExpanded))
        ToggleNode(FFocusedNode);
      else
        InvalidateNode(FFocusedNode);
    }
    FFocusedNode = node;
  }
  // This part also runs when the node was already focused or the change was refused, so asking for
  // the current node again still repairs the column, expands the node and scrolls to it.
  if (FFocusedNode) {
    if (FHeader->UseColumns() && !FHeader->Columns().IsValidColumn(FFocusedColumn))
      FFocusedColumn = FHeader->MainColumn();
    if (FOptions->Has(AO::toAutoExpand) && !FFocusedNode->Has(NS::nsExpanded)) ToggleNode(FFocusedNode);
    InvalidateNode(FFocusedNode);
    // Scrolling waits while an update is open. With a mouse button down the node is not centred,
    // so the row does not jump away under the pointer.
    if (FUpdateCount == 0) {
      bool buttonDown = InState(TS::tsLeftButtonDown) || InState(TS::tsMiddleButtonDown) ||
                        InState(TS::tsRightButtonDown);
      ScrollIntoView(FFocusedNode, FOptions->Has(SO::toCenterScrollIntoView) && !buttonDown,
                     !FOptions->Has(SO::toFullRowSelect));
    }
  }
  // With nothing selected the anchor follows the focus, so a later range starts at the focused
  // node.
  if (FSelection.empty()) ResetRangeAnchor();
}

void TBaseBrambleTree::SetFocusedNode(PBrambleNode value) {
  PBrambleNode was = FFocusedNode;
  DoFocusNode(value, true);
  // A refused request leaves FFocusedNode at its old value, and a request for the current node
  // changes nothing; neither fires the event.
  if (FFocusedNode == value && was != value) DoFocusChange(FFocusedNode, FFocusedColumn);
}

void TBaseBrambleTree::SetFocusedColumn(TColumnIndex value) {
  if (value == FFocusedColumn || !DoFocusChanging(FFocusedNode, FFocusedNode, FFocusedColumn, value)) return;
  // Both columns are marked for repaint, as the focus mark leaves one and appears in the other.
  InvalidateColumn(FFocusedColumn);
  InvalidateColumn(value);
  FFocusedColumn = value;
  if (FFocusedNode && ScrollIntoView(FFocusedNode, FOptions->Has(SO::toCenterScrollIntoView), true))
    InvalidateNode(FFocusedNode);
  if (FDropTargetNode) InvalidateNode(FDropTargetNode);
  DoFocusChange(FFocusedNode, FFocusedColumn);
}

// Changes both parts with at most one OnFocusChanged. A column the header does not let take the
// focus is replaced by the current one, so the node can still move.
void TBaseBrambleTree::SetFocusedNodeAndColumn(PBrambleNode node, TColumnIndex column) {
  if (!FHeader->AllowFocus(column)) column = FFocusedColumn;
  TColumnIndex oldColumn = FFocusedColumn;
  PBrambleNode oldNode = FFocusedNode;
  // The column is set before the node because DoFocusNode validates FFocusedColumn and scrolls
  // while it runs. If the focus does not arrive at the node, the old column is put back below.
  FFocusedColumn = column;
  DoFocusNode(node, true);
  if (FFocusedNode != node) {
    FFocusedColumn = oldColumn;
  } else if (oldNode != node || oldColumn != column) {
    DoFocusChange(FFocusedNode, FFocusedColumn);
  }
}

void TBaseBrambleTree::EnsureNodeFocused() {
  if (!FFocusedNode) SetFocusedNode(GetFirstVisible(nullptr, true));
}

void TBaseBrambleTree::ResetRangeAnchor() {
  FRangeAnchor = FFocusedNode;
  // A level of -1 means that none is fixed yet; the next AddToSelectionCore under
  // toLevelSelectConstraint then takes the level of its first item.
  FLastSelectionLevel = -1;
}

// ---------------------------------------------------------------------------------------------
// The selection: an address-ordered array of the selected nodes

bool TBaseBrambleTree::FindNodeInSelection(PBrambleNode p, int32_t& index, int32_t lowBound, int32_t highBound) {
  int32_t low = lowBound < 0 ? 0 : lowBound;
  int32_t high = highBound < 0 ? int32_t(FSelection.size()) - 1 : highBound;
  bool found = false;
  while (low <= high) {
    int32_t mid = (low + high) / 2;
    if (std::less<PBrambleNode>()(FSelection[size_t(mid)], p)) {
      low = mid + 1;
    } else {
      // Example with addresses 10, 20, 30. For 20, mid is 1, high becomes 0 and low becomes 1,
      // which ends the loop with index 1. For 25, low moves to 2, then high drops to 1, so the
      // result is false with index 2.
      high = mid - 1;
      if (FSelection[size_t(mid)] == p) {
        found = true;
        low = mid;
      }
    }
  }
  index = low;
  return found;
}

// Drops in one pass the entries whose nsSelected flag was cleared by RemoveFromSelectionCore. The
// remaining entries keep their relative order, so the array stays sorted. Without the mark it
// returns at once.
void TBaseBrambleTree::PackSelection() {
  if (!FSelectionMarked) return;
  FSelection.erase(std::remove_if(FSelection.begin(), FSelection.end(),
                                  [](PBrambleNode n) { return !n->Has(NS::nsSelected); }),
                   FSelection.end());
  FSelectionMarked = false;
}

// Adds the nodes that pass the checks and returns whether at least one was added. The caller does
// the repainting and calls Change. With forceInsert the disabled state and both constraints are
// ignored.
bool TBaseBrambleTree::AddToSelectionCore(PBrambleNode* newItems, int32_t newLength, bool forceInsert) {
  if (!newItems || newLength <= 0) return false;
  // Stale entries must go first. A node that was deselected and is now selected again would
  // otherwise regain its flag while its old entry is still there, and end up in the array twice.
  PackSelection();
  std::vector<PBrambleNode> added;
  added.reserve(size_t(newLength));
  bool levelConstraint = FOptions->Has(SO::toLevelSelectConstraint);
  bool siblingConstraint = FOptions->Has(SO::toSiblingSelectConstraint);
  if (!forceInsert) {
    // The first item fixes the level or the anchor for the whole batch if none is set. Later items
    // are measured against it, and so are later batches until ResetRangeAnchor runs.
    if (levelConstraint && FLastSelectionLevel < 0) FLastSelectionLevel = int32_t(GetNodeLevel(newItems[0]));
    if (siblingConstraint && !FRangeAnchor) FRangeAnchor = newItems[0];
  }
  for (int32_t i = 0; i < newLength; ++i) {
    PBrambleNode node = newItems[i];
    if (!node || node == FRoot) continue;
    if (!forceInsert) {
      if (node->Has(NS::nsSelected) || node->Has(NS::nsDisabled)) continue;
      if (levelConstraint && int32_t(GetNodeLevel(node)) != FLastSelectionLevel) continue;
      if (siblingConstraint && node->Parent != FRangeAnchor->Parent) continue;
    } else if (node->Has(NS::nsSelected)) {
      // The flag alone does not prove that an entry exists. A forced node that carries the flag
      // but is not in the array still gets its entry.
      int32_t at = 0;
      if (FindNodeInSelection(node, at)) continue;  // an entry exists already
    }
    // Setting the flag at once also makes an unforced batch skip a second mention of the same
    // node.
    node->Include(NS::nsSelected);
    if (OnAddToSelection) OnAddToSelection(this, node);
    added.push_back(node);
  }
  if (added.empty()) return false;
  std::sort(added.begin(), added.end(), std::less<PBrambleNode>());
  // In a forced batch a repeated node is not yet in FSelection when it is looked up the second
  // time, so it reaches this list twice and has to be reduced to one entry here.
  added.erase(std::unique(added.begin(), added.end()), added.end());
  size_t old = FSelection.size();
  FSelection.insert(FSelection.end(), added.begin(), added.end());
  // Both parts are already sorted, so a merge restores the order: 10, 30 with 20 appended becomes
  // 10, 20, 30. FindNodeInSelection depends on this.
  std::inplace_merge(FSelection.begin(), FSelection.begin() + std::ptrdiff_t(old), FSelection.end(),
                     std::less<PBrambleNode>());
  return true;
}

// Repaints and reports only when the node was really added; a disabled, already selected or
// constrained node passes without notice.
void TBaseBrambleTree::AddToSelection(PBrambleNode node) {
  PBrambleNode one = node;
  if (!AddToSelectionCore(&one, 1, false)) return;
  InvalidateNode(node);
  Change(node);
}

void TBaseBrambleTree::AddToSelection(PBrambleNode* newItems, int32_t newLength, bool forceInsert) {
  if (newLength <= 0) return;
  PBrambleNode first = newItems[0];
  if (!AddToSelectionCore(newItems, newLength, forceInsert)) return;
  // The test uses the number of nodes offered, not the number accepted. A batch of three of which
  // one is accepted still repaints the whole tree and reports a null node, which stands for
  // several.
  if (newLength == 1) {
    InvalidateNode(first);
    Change(first);
  } else {
    InvalidateTree();
    Change(nullptr);
  }
}

void TBaseBrambleTree::DoRemoveFromSelection(PBrambleNode node) {
  if (OnRemoveFromSelection) OnRemoveFromSelection(this, node);
}

// Removes one node at once and reports it. A node that is not selected is ignored, so a second
// call does nothing.
void TBaseBrambleTree::RemoveFromSelection(PBrambleNode node) {
  if (!node || !node->Has(NS::nsSelected)) return;
  node->Exclude(NS::nsSelected);
  // The flag is already cleared here. If other removals are pending, this pass takes the node out
  // with them and the search below finds nothing; otherwise the search finds the entry and erases
  // it.
  PackSelection();
  int32_t index = 0;
  if (FindNodeInSelection(node, index)) FSelection.erase(FSelection.begin() + index);
  if (FSelection.empty()) ResetRangeAnchor();
  if (FSelection.size() <= 1) UpdateFallbackFocus(node);
  DoRemoveFromSelection(node);
  Change(node);
}

// The deferred form of removal for loops over many nodes. It clears the flag but leaves the entry
// in FSelection, so the size is too high until the caller runs PackSelection. This spares an erase
// for each node.
void TBaseBrambleTree::RemoveFromSelectionCore(PBrambleNode node) {
  if (!node || !node->Has(NS::nsSelected)) return;
  node->Exclude(NS::nsSelected);
  FSelectionMarked = true;
  DoRemoveFromSelection(node);
  NotifyChange(false, node, TChangeReason::crIgnore);
}

// Empties the selection without calling Change; the callers report in their own way. The anchor
// falls back to the focused node, so a caller that still needs the old anchor must save it first.
void TBaseBrambleTree::ClearSelectionCore() {
  PackSelection();
  while (!FSelection.empty()) {
    PBrambleNode node = FSelection.back();
    // The entry and the flag are gone before the handler is called, so it sees the node as no
    // longer selected.
    FSelection.pop_back();
    node->Exclude(NS::nsSelected);
    DoRemoveFromSelection(node);
  }
  ResetRangeAnchor();
  FSelection.shrink_to_fit();
  DoStateChange(0, Bit(TS::tsClearPending));
}

void TBaseBrambleTree::ClearSelection() {
  if (FDestroying || FSelection.empty()) return;
  // The loop below compares met with the size of the array, so stale entries have to be dropped
  // first or it would search for rows that are no longer selected.
  PackSelection();
  if (FUpdateCount == 0 && HandleAllocated() && FVisibleCount > 0) {
    // Repaint the selected rows on screen only.
    size_t met = 0;
    PBrambleNode node = TopNode();
    TRect r = GetDisplayRect(node, NoColumn, false);
    int32_t bottomLimit = viewport()->height();
    // Stops at the bottom of the viewport or as soon as all selected nodes have been met. This
    // must run before ClearSelectionCore, because the rows are recognised by their flags.
    while (node && met < FSelection.size() && r.Top < bottomLimit) {
      r.Bottom = r.Top + int32_t(node->NodeHeight);
      if (node->Has(NS::nsSelected)) {
        ++met;
        viewport()->update(QRect(r.Left, r.Top, r.Width(), r.Height()));
      }
      r.Top = r.Bottom;
      node = GetNextVisibleNoInit(node, true);
    }
  }
  ClearSelectionCore();
  Change(nullptr);
}

void TBaseBrambleTree::SelectAll(bool visibleOnly) {
  if (!FOptions->Has(SO::toMultiSelect)) return;
  // The nodes are gathered first and added as one batch, which gives a single sort, merge and
  // Change. Disabled nodes are gathered too, but AddToSelectionCore leaves them out.
  ClearNodeBuffer();
  if (visibleOnly) {
    for (PBrambleNode n = GetFirstVisible(nullptr, true); n; n = GetNextVisible(n, true))
      if (!n->Has(NS::nsSelected)) CacheNodePosition(n);
  } else {
    for (PBrambleNode n = GetFirst(); n; n = GetNext(n))
      if (!n->Has(NS::nsSelected)) CacheNodePosition(n);
  }
  if (!FNodeBuffer.empty()) AddToSelection(FNodeBuffer.data(), int32_t(FNodeBuffer.size()), false);
  ClearNodeBuffer();
  InvalidateTree();
}

// Selects the visible nodes from one end to the other, both included, whichever comes first in the
// tree. With addOnly false the range replaces the old selection.
void TBaseBrambleTree::SelectNodes(PBrambleNode startNode, PBrambleNode endNode, bool addOnly) {
  ClearNodeBuffer();
  // A start inside a collapsed branch is moved back to the visible node before it; with no start
  // the range begins at the first visible node.
  if (!startNode || !IsFullyVisible(startNode)) {
    PBrambleNode previous = startNode ? GetPreviousVisible(startNode, true) : nullptr;
    startNode = previous ? previous : GetFirstVisibleNoInit(nullptr, true);
  }
  if (!startNode || !endNode) return;
  int32_t order = CompareTreeOrder(startNode, endNode, true);
  // ClearSelectionCore moves the anchor to the focused node. The saved one is restored at the end
  // if it is selected, so repeated range selections keep turning around the same node.
  PBrambleNode savedAnchor = FRangeAnchor;
  if (!addOnly) ClearSelectionCore();
  PBrambleNode first = order <= 0 ? startNode : endNode;
  PBrambleNode last = order <= 0 ? endNode : startNode;
  for (PBrambleNode n = first; n; n = GetNextVisible(n, true)) {
    CacheNodePosition(n);
    if (n == last) break;
  }
  AddToSelection(FNodeBuffer.data(), int32_t(FNodeBuffer.size()), false);
  ClearNodeBuffer();
  if (savedAnchor && savedAnchor->Has(NS::nsSelected)) FRangeAnchor = savedAnchor;
}

// Flips the nodes passed when the end of a range moves from startNode to endNode. Equal ends
// change nothing.
void TBaseBrambleTree::ToggleSelection(PBrambleNode startNode, PBrambleNode endNode) {
  if (!startNode) startNode = FRoot->FirstChild;
  else if (!IsFullyVisible(startNode)) startNode = GetPreviousVisible(startNode, true);
  if (!startNode || !endNode) return;
  int32_t order = CompareTreeOrder(startNode, endNode, false);
  if (order == 0) return;
  PBrambleNode first = order < 0 ? startNode : endNode;
  PBrambleNode last = order < 0 ? endNode : startNode;
  ClearNodeBuffer();
  auto toggle = [&](PBrambleNode n) {
    if (n->Has(NS::nsSelected)) RemoveFromSelectionCore(n);
    else CacheNodePosition(n);
  };
  // An end node is flipped only if it lies on the far side of the anchor. With the anchor at row
  // 5, going from 7 to 9 leaves 7 alone and selects 8 and 9; going back from 9 to 7 deselects 8
  // and 9 and again keeps 7.
  if (FRangeAnchor && CompareTreeOrder(first, FRangeAnchor, true) < 0) toggle(first);
  for (PBrambleNode n = GetNextVisible(first, true); n && n != last; n = GetNextVisible(n, true)) toggle(n);
  if (FRangeAnchor && CompareTreeOrder(last, FRangeAnchor, true) > 0) toggle(last);
  PackSelection();
  // Crossing the anchor flips it as well: from row 7 to row 3 with the anchor at 5, rows 5 to 7
  // are deselected and 3 and 4 gathered. Row 5 is put back here, since the anchor belongs to the
  // range on both sides.
  if (FRangeAnchor && !FRangeAnchor->Has(NS::nsSelected)) CacheNodePosition(FRangeAnchor);
  if (!FNodeBuffer.empty()) AddToSelection(FNodeBuffer.data(), int32_t(FNodeBuffer.size()), false);
  ClearNodeBuffer();
}

// The counterpart of SelectNodes. Nodes in the range lose their flags one by one, and the single
// PackSelection at the end brings the array back in step.
void TBaseBrambleTree::UnselectNodes(PBrambleNode startNode, PBrambleNode endNode) {
  if (!startNode || !IsFullyVisible(startNode)) {
    PBrambleNode previous = startNode ? GetPreviousVisible(startNode, true) : nullptr;
    startNode = previous ? previous : FRoot->FirstChild;
  }
  if (!startNode || !endNode) return;
  int32_t order = CompareTreeOrder(startNode, endNode, true);
  PBrambleNode first = order <= 0 ? startNode : endNode;
  PBrambleNode last = order <= 0 ? endNode : startNode;
  for (PBrambleNode n = first; n; n = GetNextVisible(n, true)) {
    RemoveFromSelectionCore(n);
    if (n == last) break;
  }
  PackSelection();
}

void TBaseBrambleTree::SetSelected(PBrambleNode node, bool value) {
  if (!node || node == FRoot || node->Has(NS::nsSelected) == value) return;
  if (value) {
    // The first selected node becomes the anchor. Without toMultiSelect the old selection is
    // cleared first, so that at most this node remains.
    if (FSelection.empty()) FRangeAnchor = node;
    else if (!FOptions->Has(SO::toMultiSelect)) ClearSelection();
    AddToSelection(node);
    TBrambleTreeColumns& cols = FHeader->Columns();
    TColumnIndex main = FHeader->MainColumn();
    bool focusedShown = cols.IsValidColumn(FFocusedColumn) && cols[FFocusedColumn]->Visible();
    // A missing or hidden focused column is replaced by the main column if that is visible and may
    // take the focus, otherwise by the first visible column found. The field is set directly, so
    // no focus event is fired.
    if ((FFocusedColumn == NoColumn || !focusedShown) && cols.IsValidColumn(main)) {
      if (cols[main]->Visible() && cols[main]->Has(TBrambleColumnOption::coAllowFocus)) {
        FFocusedColumn = main;
      } else {
        TColumnIndex first = cols.GetFirstVisibleColumn(true);
        if (first != InvalidColumn) FFocusedColumn = first;
      }
    }
    if (!FRangeAnchor) FRangeAnchor = node;
  } else {
    RemoveFromSelection(node);
    if (FSelection.empty()) ResetRangeAnchor();
  }
  if (IsFullyVisible(node) && !IsEffectivelyFiltered(node)) InvalidateNode(node);
}

// Turns a click into a selection change: Ctrl with Shift adds a range, Ctrl flips one node, Shift
// replaces the selection by a range, and a plain click adds the node without clearing the others
// here.
void TBaseBrambleTree::ApplyClickSelection(PBrambleNode, PBrambleNode newNode, TShiftState shift, bool dragPending) {
  bool ctrl = shift & Bit(TShiftStateMember::ssCtrl);
  bool withShift = shift & Bit(TShiftStateMember::ssShift);
  if (!newNode) return;
  if (ctrl && withShift) {
    SelectNodes(FRangeAnchor, newNode, true);
    InvalidateTree();
  } else if (ctrl) {
    // Under toSiblingSelectConstraint the anchor must stay, because AddToSelectionCore compares
    // parents with it. Moving it to the clicked node would make that node pass the check in
    // whatever branch it lies.
    if (!FOptions->Has(SO::toSiblingSelectConstraint)) FRangeAnchor = newNode;
    // While a drag may still begin, the flip is only noted as a state, so that pressing the button
    // does not yet deselect the node about to be dragged.
    if (dragPending) DoStateChange(Bit(TS::tsToggleFocusedSelection));
    else if (newNode->Has(NS::nsSelected)) RemoveFromSelection(newNode);
    else AddToSelection(newNode);
    InvalidateTree();
  } else if (withShift) {
    if (!FRangeAnchor) FRangeAnchor = FRoot->FirstChild;
    if (!FRangeAnchor) return;
    SelectNodes(FRangeAnchor, newNode, false);
    InvalidateTree();
  } else {
    if (!newNode->Has(NS::nsSelected)) {
      AddToSelection(newNode);
      InvalidateNode(newNode);
    }
    FRangeAnchor = newNode;
  }
}

// ---------------------------------------------------------------------------------------------
// Rubber band

bool TBaseBrambleTree::CalculateSelectionRect(int32_t x, int32_t y) {
  if (FHeader->Has(TBrambleHeaderOption::hoVisible)) y -= FHeader->Height();
  if (InState(TS::tsDrawSelecting)) FLastSelRect = FNewSelRect;
  FNewSelRect.Right = std::clamp(x + VisibleOffsetX(), 0, std::max(ClientWidth(), FRangeX));
  // Client coordinates become tree coordinates, limited to the larger of client area and content.
  // With a header of 20, y of 70 becomes 50, and an FOffsetY of -200 then gives 250.
  FNewSelRect.Bottom = std::clamp(y - FOffsetY, 0, std::max(ClientHeight(), FRangeY));
  return !(FLastSelRect == FNewSelRect);
}

bool TBaseBrambleTree::ApplyBandSelection(int32_t, int32_t) {
  if (!InState(TS::tsDrawSelecting) || FRoot->TotalCount <= 1) return false;
  // A band drawn upwards or to the left has its edges swapped, and the overlap tests in BandSelect
  // need them in ascending order.
  TRect oldRect = OrderRect(FLastSelRect), newRect = OrderRect(FNewSelRect);
  ClearNodeBuffer();
  TBrambleTreeColumns& cols = FHeader->Columns();
  TColumnIndex main = FHeader->MainColumn();
  bool valid = cols.IsValidColumn(main);
  bool rtl = valid ? cols[main]->BiDiMode() != TBiDiMode::bdLeftToRight : layoutDirection() == Qt::RightToLeft;
  int32_t left = 0, right = ClientWidth();
  if (valid) cols[main]->GetAbsoluteBounds(left, right);
  TAlignment alignment = valid ? cols[main]->Alignment() : FAlignment;
  bool changed = BandSelect(rtl, main, left, right, alignment, oldRect, newRect);
  if (changed) {
    PackSelection();
    if (!FNodeBuffer.empty()) AddToSelection(FNodeBuffer.data(), int32_t(FNodeBuffer.size()), false);
    ClearNodeBuffer();
    Change(nullptr);
  }
  return changed;
}

// Compares each row with the old and the new band and acts only on rows whose answer differs.
// Nodes to add go to FNodeBuffer and removed ones only lose their flag, so the caller must pack
// and add when the result is true.
bool TBaseBrambleTree::BandSelect(bool rtl, TColumnIndex mainColumn, int32_t nodeLeft, int32_t nodeRight,
                                  TAlignment alignment, const TRect& oldRect, const TRect& newRect) {
  int32_t stateWidth = StateImages() ? GetImageSize(StateImages()).X + 2 : 0;
  int32_t checkWidth = FOptions->Has(TBrambleMiscOption::toCheckSupport) ? CheckImageSize().X + 2 : 0;
  int32_t imageWidth = Images() ? GetImageSize(Images()).X + 2 : 0;
  int32_t top = 0;
  // The walk begins at the higher of the two bands and ends at the lower bottom edge, so rows the
  // band has just left are visited as well as those it has reached.
  PBrambleNode node = GetNodeAt(0, std::min(oldRect.Top, newRect.Top), false, top);
  if (!node) return false;
  int32_t indent = int32_t(FIndent);
  int32_t level = int32_t(GetNodeLevel(node)) + (FOptions->Has(TBramblePaintOption::toShowRoot) ? 1 : 0);
  // Example: with a margin of 4, an indent of 18 and a node at level 1 under a shown root, the
  // level counts as 2 and the left edge moves by 4 + 36 = 40.
  if (rtl) nodeRight -= FMargin + level * indent;
  else nodeLeft += FMargin + level * indent;
  if (rtl) {
    if (alignment == TAlignment::taLeftJustify) alignment = TAlignment::taRightJustify;
    else if (alignment == TAlignment::taRightJustify) alignment = TAlignment::taLeftJustify;
  }
  bool simple = rtl ? FOptions->Has(SO::toSimpleDrawSelection)
                    : FOptions->Has(SO::toSimpleDrawSelection) || FOptions->Has(SO::toFullRowSelect);
  bool ctrl = DrawSelShiftState & Bit(TShiftStateMember::ssCtrl);
  bool useColumns = FHeader->UseColumns();
  TBrambleTreeColumns& cols = FHeader->Columns();
  int32_t maxBottom = std::max(oldRect.Bottom, newRect.Bottom);
  bool changed = false;
  while (node) {
    if (!node->Has(NS::nsInitialized)) InitNode(node);
    int32_t leading = 0;
    if (checkWidth && node->CheckType != TCheckType::ctNone) leading += checkWidth;
    if (Images() && HasImage(node, TBrambleImageKind::ikNormal, mainColumn)) leading += imageWidth;
    if (StateImages() && HasImage(node, TBrambleImageKind::ikState, mainColumn)) leading += stateWidth;
    int32_t nextTop = top + int32_t(NodeHeight(node));
    // Touching edges do not count here: a row from 40 to 60 is not met by a band that starts at
    // 60.
    auto vertical = [&](const TRect& r) { return r.Top < nextTop && top < r.Bottom; };
    auto inside = [&](const TRect& r) {
      if (!vertical(r)) return false;
      if (simple) {
        if (rtl) return true;
        return nodeLeft < r.Right && (!useColumns || r.Left < cols.TotalWidth());
      }
      int32_t width = DoGetNodeWidth(node, mainColumn);
      int32_t spanLeft = 0, spanRight = 0;
      if (!rtl) {
        int32_t textLeft = nodeLeft + leading;
        int32_t end = nodeRight;
        if (FOptions->Has(TBrambleAutoOption::toAutoSpanColumns) && useColumns && cols.IsValidColumn(mainColumn)) {
          // The text may run over empty columns to its right, so the end of the span moves to the
          // right edge of the last one. A column with content or another reading direction stops
          // it.
          for (TColumnIndex c = cols.GetNextVisibleColumn(mainColumn); c != InvalidColumn && DoGetCellIsEmpty(node, c) &&
                                                                         cols[c]->BiDiMode() == TBiDiMode::bdLeftToRight;
               c = cols.GetNextVisibleColumn(c)) {
            int32_t l = 0, rr = 0;
            cols[c]->GetAbsoluteBounds(l, rr);
            end = rr;
          }
        }
        // The whole cell counts if both bands begin left of a left-aligned text, or if the text
        // fills the cell. Both bands are tested so that old and new are measured against the same
        // span.
        if ((alignment == TAlignment::taLeftJustify && oldRect.Left <= textLeft && newRect.Left <= textLeft) ||
            width >= end - textLeft) {
          spanLeft = textLeft;
          spanRight = end;
        } else if (alignment == TAlignment::taLeftJustify) {
          spanLeft = textLeft;
          spanRight = textLeft + width;
        } else if (alignment == TAlignment::taCenter) {
          // Example: a text of 60 between 40 and 200 starts at (200 + 40 - 60) / 2 = 90 and ends
          // at 150.
          spanLeft = (end + textLeft - width) / 2;
          spanRight = spanLeft + width;
        } else {
          spanLeft = end - width;
          spanRight = end;
        }
      } else {
        int32_t textRight = nodeRight - leading;
        int32_t end = nodeLeft;
        if (FOptions->Has(TBrambleAutoOption::toAutoSpanColumns) && useColumns && cols.IsValidColumn(mainColumn)) {
          for (TColumnIndex c = cols.GetPreviousVisibleColumn(mainColumn);
               c != InvalidColumn && DoGetCellIsEmpty(node, c) && cols[c]->BiDiMode() != TBiDiMode::bdLeftToRight;
               c = cols.GetPreviousVisibleColumn(c)) {
            int32_t l = 0, rr = 0;
            cols[c]->GetAbsoluteBounds(l, rr);
            end = l;
          }
        }
        if ((alignment == TAlignment::taRightJustify && oldRect.Right >= textRight && newRect.Right >= textRight) ||
            width >= textRight - end) {
          spanLeft = end;
          spanRight = textRight;
        } else if (alignment == TAlignment::taRightJustify) {
          spanLeft = textRight - width;
          spanRight = textRight;
        } else if (alignment == TAlignment::taCenter) {
          spanLeft = (end + textRight - width) / 2;
          spanRight = spanLeft + width;
        } else {
          spanLeft = end;
          spanRight = end + width;
        }
      }
      return spanRight >= r.Left && r.Right >= spanLeft;
    };
    bool inOld = inside(oldRect), inNew = inside(newRect);
    if (inOld != inNew) {
      // With Ctrl a node flips each time the band reaches or leaves it, so a node selected
      // beforehand is deselected inside the band and selected again when the band withdraws.
      if (ctrl) {
        if (node->Has(NS::nsSelected)) RemoveFromSelectionCore(node);
        else CacheNodePosition(node);
      } else if (inNew) {
        CacheNodePosition(node);
      } else {
        RemoveFromSelectionCore(node);
      }
      changed = true;
    }
    PBrambleNode next = GetNextVisibleNoInit(node, true);
    if (!next || nextTop >= maxBottom) break;
    // The running edge follows the level instead of being computed anew: from level 1 to level 3
    // with an indent of 18 it moves by 36, and it moves back when the walk returns to a shallower
    // node.
    int32_t shift = (int32_t(GetNodeLevel(next)) - int32_t(GetNodeLevel(node))) * indent;
    if (rtl) nodeRight -= shift;
    else nodeLeft += shift;
    top = nextTop;
    node = next;
  }
  return changed;
}
