// The mouse over the rows: the hit test that classifies a point, presses, releases and double
// clicks (focus, selection, expanding, check boxes, node heights, drags), mouse movement (node
// height tracking, the rubber band, hot tracking), popup menus and autoscrolling near the edges.
#include "Branchwork.Core.h"
#include "Branchwork.Platform.h"

#include <QApplication>
#include <QCursor>
#include <QMouseEvent>

#include <algorithm>
#include <cstdlib>

using TS = TBrambleTreeState;
using NS = TBrambleNodeState;
using HP = THitPosition;
using SO = TBrambleSelectionOption;
using MO = TBrambleMiscOption;
using PO = TBramblePaintOption;
using SS = TShiftStateMember;

namespace {

// Turns a hit position's ordinal into its flag bit, so that several positions can be or-ed into
// one THitPositions value; an ordinal of 3, for example, gives 8.
constexpr THitPositions H(HP p) { return THitPositions(1u << unsigned(p)); }

// Maps each resting check state to the look shown while the button is held on the box. States
// outside these three pass through unchanged, so a box in another state keeps its look during the
// press.
TCheckState PressedVariant(TCheckState s) {
  switch (s) {
    case TCheckState::csUncheckedNormal: return TCheckState::csUncheckedPressed;
    case TCheckState::csCheckedNormal: return TCheckState::csCheckedPressed;
    case TCheckState::csMixedNormal: return TCheckState::csMixedPressed;
    default: return s;
  }
}

// The inverse of PressedVariant, used on release to put the box back before the new state is
// applied. A csCheckedNormal that went to csCheckedPressed returns to csCheckedNormal; a state
// that is not one of the pressed ones stays as it is.
TCheckState NormalVariant(TCheckState s) {
  switch (s) {
    case TCheckState::csUncheckedPressed: return TCheckState::csUncheckedNormal;
    case TCheckState::csCheckedPressed: return TCheckState::csCheckedNormal;
    case TCheckState::csMixedPressed: return TCheckState::csMixedNormal;
    default: return s;
  }
}

}  // namespace

// Converts a Qt event into the message the handlers take. Whatever is neither the right nor the
// middle button is reported as mbLeft, which includes a move event, where Qt gives no button.
// Callers that need to know what is held must look at Keys.
TBrambleMouseMessage TBaseBrambleTree::MouseMessage(const QMouseEvent& event) {
  TBrambleMouseMessage m;
  m.Button = event.button() == Qt::RightButton    ? TMouseButton::mbRight
             : event.button() == Qt::MiddleButton ? TMouseButton::mbMiddle
                                                  : TMouseButton::mbLeft;
  Qt::KeyboardModifiers mods = event.modifiers();
  // The buttons held after the event, unlike button() above. On a release Qt has already removed
  // the released button from this set, so Keys no longer contains it.
  Qt::MouseButtons buttons = event.buttons();
  TShiftState s = 0;
  if (mods & Qt::ShiftModifier) s |= TShiftState(Bit(SS::ssShift));
  if (mods & Qt::AltModifier) s |= TShiftState(Bit(SS::ssAlt));
  if (mods & Qt::ControlModifier) s |= TShiftState(Bit(SS::ssCtrl));
  if (buttons & Qt::LeftButton) s |= TShiftState(Bit(SS::ssLeft));
  if (buttons & Qt::RightButton) s |= TShiftState(Bit(SS::ssRight));
  if (buttons & Qt::MiddleButton) s |= TShiftState(Bit(SS::ssMiddle));
  if (event.type() == QEvent::MouseButtonDblClick) s |= TShiftState(Bit(SS::ssDouble));
  m.Keys = s;
  QPoint p = event.position().toPoint();
  m.XPos = p.x();
  m.YPos = p.y();
  return m;
}

// ---------------------------------------------------------------------------------------------
// Hit test

void TBaseBrambleTree::GetHitTestInfoAt(int32_t x, int32_t y, bool relative, THitInfo& hit) {
  // Start from an empty result, so nothing left from an earlier test of the same THitInfo survives
  // the early returns below.
  hit = THitInfo{};
  int32_t headerHeight = FHeader->Has(TBrambleHeaderOption::hoVisible) ? FHeader->Height() : 0;
  // The outside tests use the larger of the client size and the content range, so a point past
  // short content but still within the client area is not flagged here and ends as hiNowhere
  // instead.
  if (x < 0) hit.HitPositions |= H(HP::hiToLeft);
  else if (x > std::max(ClientWidth(), FRangeX)) hit.HitPositions |= H(HP::hiToRight);
  if (y < headerHeight) hit.HitPositions |= H(HP::hiAbove);
  else if (y > std::max(headerHeight + ClientHeight(), FRangeY)) hit.HitPositions |= H(HP::hiBelow);
  if (relative) {
    // Converts client coordinates to content coordinates. Fixed columns do not scroll, so a point
    // over them keeps its x. FOffsetY is zero or negative when scrolled: with y 50, a header of 20
    // and an offset of -100, the content y is 130.
    int32_t fixedWidth = FHeader->UseColumns() ? FHeader->Columns().GetVisibleFixedWidth() : 0;
    if (x >= fixedWidth) x += VisibleOffsetX();
    y -= headerHeight + FOffsetY;
  }
  hit.HitPoint = TPoint{x, y};
  // A point outside has no node or column to report, but HitPoint is already filled in for the
  // caller.
  if (hit.HitPositions != 0) return;
  int32_t top = 0;
  hit.HitNode = GetNodeAt(x, y, false, top);
  if (!hit.HitNode) {
    hit.HitPositions = H(HP::hiNowhere);
    return;
  }
  // Initialize first, because the classification further down reads nsHasChildren, CheckType and
  // the images of the node.
  if (!hit.HitNode->Has(NS::nsInitialized)) InitNode(hit.HitNode);
  TBrambleTreeColumns& cols = FHeader->Columns();
  int32_t width = 0;
  TBiDiMode bidi = layoutDirection() == Qt::RightToLeft ? TBiDiMode::bdRightToLeft : TBiDiMode::bdLeftToRight;
  TAlignment alignment = FAlignment;
  if (FHeader->UseColumns()) {
    int32_t left = 0, right = 0;
    hit.HitColumn = cols.GetColumnAndBounds(TPoint{x, y}, left, right, false);
    if (hit.HitColumn == InvalidColumn) {
      hit.HitPositions = H(HP::hiNowhere);
      return;
    }
    // An empty cell belongs to the text spanning over it from the left. The first loop walks left
    // from an empty cell to the one that owns the space, moving the left edge along; the second
    // adds the empty cells that follow. With columns 0 to 3 of which 1 and 2 are empty, a hit in
    // column 2 reports column 0 with the width of 0 to 2.
    if (FOptions->Has(TBrambleAutoOption::toAutoSpanColumns)) {
      for (;;) {
        TColumnIndex previous = cols.GetPreviousVisibleColumn(hit.HitColumn);
        if (previous == InvalidColumn || !DoGetCellIsEmpty(hit.HitNode, hit.HitColumn)) break;
        hit.HitColumn = previous;
        left -= cols[previous]->Width();
      }
      for (TColumnIndex next = cols.GetNextVisibleColumn(hit.HitColumn);
           next != InvalidColumn && DoGetCellIsEmpty(hit.HitNode, next); next = cols.GetNextVisibleColumn(next))
        right += cols[next]->Width();
    }
    width = right - left;
    // From here on x counts from the left edge of the possibly widened cell, as the classification
    // methods expect.
    x -= left;
    bidi = cols[hit.HitColumn]->BiDiMode();
    alignment = cols[hit.HitColumn]->Alignment();
  } else {
    width = std::max(ClientWidth(), FRangeX);
  }
  hit.HitPositions = H(HP::hiOnItem);
  if (FOptions->Has(MO::toNodeHeightResize)) {
    // GetDisplayRect answers in client coordinates, so the row is shifted by header and scroll
    // offset to match the converted y. For a row with Top 100 and Bottom 118, y up to 101 is the
    // upper splitter and y from 115 on the lower one.
    TRect row = GetDisplayRect(hit.HitNode, NoColumn, false);
    row.Offset(0, -headerHeight - FOffsetY);
    if (y <= row.Top + 1) hit.HitPositions |= H(HP::hiUpperSplitter);
    else if (y >= row.Bottom - 3) hit.HitPositions |= H(HP::hiLowerSplitter);
  }
  if (bidi != TBiDiMode::bdLeftToRight) ClassifyHitRTL(hit, x, width, alignment);
  else ClassifyHitLTR(hit, x, width, alignment);
}

// Measured from the left edge, the side before the text is the left one and the side after it the
// right one.
void TBaseBrambleTree::ClassifyHitLTR(THitInfo& hit, int32_t x, int32_t width, TAlignment alignment) {
  ClassifyHitAlong(hit, x, width, alignment, H(HP::hiOnItemLeft), H(HP::hiOnItemRight));
}

// Mirrors the position before handing it on: in a cell 100 wide, x 99 becomes 0 and x 0 becomes
// 99.
void TBaseBrambleTree::ClassifyHitRTL(THitInfo& hit, int32_t x, int32_t width, TAlignment alignment) {
  // The same regions measured from the cell's right edge; the text starts at the right, so the
  // side before it is the right one.
  ClassifyHitAlong(hit, width - 1 - x, width, alignment, H(HP::hiOnItemRight), H(HP::hiOnItemLeft));
}

// Walks along the cell in drawing order: indentation with the button, check box, state icon,
// normal icon, then the text. Each step moves next past its element and returns if pos lies before
// it, so the order here has to match the order in which the row is laid out.
void TBaseBrambleTree::ClassifyHitAlong(THitInfo& hit, int32_t pos, int32_t width, TAlignment alignment,
                                        THitPositions before, THitPositions after) {
  // pos counts from the edge the row's content starts at.
  PBrambleNode node = hit.HitNode;
  bool main = hit.HitColumn == FHeader->MainColumn();
  int32_t indent = int32_t(FIndent);
  int32_t indentation = 0;
  // Only the main column carries indentation. With an indent of 18, level 2 and toShowRoot, the
  // indentation is 54; with a margin of 4, every pos below 58 falls in this area.
  if (main) {
    indentation = FOptions->Has(PO::toFixedIndent) ? indent : indent * int32_t(GetNodeLevel(node));
    if (FOptions->Has(PO::toShowRoot)) indentation += indent;
    if (pos < FMargin + indentation) {
      if (FOptions->Has(PO::toShowButtons) && node->Has(NS::nsHasChildren)) {
        // The wide button area is the last indent step plus the margin, here from 36 to 57. The
        // exact area takes only the glyph width: a glyph of 9 starts it at 45. Presses use the
        // wide one, hot tracking the exact one.
        if (pos >= indentation - indent) hit.HitPositions |= H(HP::hiOnItemButton);
        if (pos >= indentation - GetGlyphSize().X) hit.HitPositions |= H(HP::hiOnItemButtonExact);
      }
      return;
    }
  }
  int32_t next = FMargin + indentation;
  if (main && FOptions->Has(MO::toCheckSupport) && node->CheckType != TCheckType::ctNone) {
    next += CheckImageSize().X + 2;
    if (pos < next) {
      // Assigned rather than or-ed, which drops any splitter bits. A press on a check box near the
      // row's edge therefore reaches the box instead of starting to track the node height.
      hit.HitPositions = H(HP::hiOnItem) | H(HP::hiOnItemCheckbox);
      return;
    }
  }
  if (StateImages() && HasImage(node, TBrambleImageKind::ikState, hit.HitColumn)) {
    // The 2 is the gap after an image; a point in the gap still counts as part of the image before
    // it.
    next += GetImageSize(StateImages()).X + 2;
    if (pos < next) {
      hit.HitPositions |= H(HP::hiOnStateIcon);
      return;
    }
  }
  if (Images() && HasImage(node, TBrambleImageKind::ikNormal, hit.HitColumn)) {
    next += GetImageSize(Images()).X + 2;
    if (pos < next) {
      hit.HitPositions |= H(HP::hiOnNormalIcon);
      return;
    }
  }
  int32_t w = DoGetNodeWidth(node, hit.HitColumn);
  // Text wider than the remaining space fills it whatever the alignment. Returning here also means
  // the calculations below work with text that fits.
  if (width - next < w) {
    hit.HitPositions |= H(HP::hiOnItemLabel);
    return;
  }
  // Alignment counts from the edge pos starts at. For centered text with width 200, next 60 and w
  // 40, start is 110, so the label covers 110 to 149 and the rest goes to before or after.
  switch (alignment) {
    case TAlignment::taLeftJustify:
      hit.HitPositions |= pos < next + w ? H(HP::hiOnItemLabel) : after;
      break;
    case TAlignment::taRightJustify:
      hit.HitPositions |= pos < width - w ? before : H(HP::hiOnItemLabel);
      break;
    case TAlignment::taCenter: {
      int32_t start = (width + next - w) / 2;
      hit.HitPositions |= pos < start ? before : pos < start + w ? H(HP::hiOnItemLabel) : after;
      break;
    }
  }
}

// ---------------------------------------------------------------------------------------------
// Events

bool TBaseBrambleTree::DoCanSplitterResizeNode(TPoint p, PBrambleNode node, TColumnIndex column) {
  TBrambleTreeColumns& cols = FHeader->Columns();
  // The default answer needs the option, a real node and a fixed column. The node may be null when
  // the upper edge of a row without a predecessor is hit. The event receives this answer and has
  // the last word, so it can also allow what the default refuses.
  bool allowed = FOptions->Has(MO::toNodeHeightResize) && node && node != FRoot && column >= 0 &&
                 cols.IsValidColumn(column) && cols[column]->Fixed();
  if (OnCanSplitterResizeNode) OnCanSplitterResizeNode(this, node, column, p, allowed);
  return allowed;
}

void TBaseBrambleTree::DoGetCursor(Qt::CursorShape& cursor) {
  if (OnGetCursor) OnGetCursor(this, cursor);
}

bool TBaseBrambleTree::DoNodeHeightTracking(PBrambleNode node, TColumnIndex column, TShiftState shift,
                                            TPoint& trackPoint, TPoint p) {
  bool allowed = true;
  if (OnNodeHeightTracking) OnNodeHeightTracking(this, node, column, shift, trackPoint, p, allowed);
  return allowed;
}

bool TBaseBrambleTree::DoNodeHeightDblClickResize(PBrambleNode node, TColumnIndex column, TShiftState shift, TPoint p) {
  bool allowed = true;
  if (OnNodeHeightDblClickResize) OnNodeHeightDblClickResize(this, node, column, shift, p, allowed);
  return allowed;
}

void TBaseBrambleTree::DoHotChange(PBrambleNode oldNode, PBrambleNode newNode) {
  if (OnHotChange) OnHotChange(this, oldNode, newNode);
}

// Starts from a refusal: in manual drag mode no drag is prepared by a press unless OnDragAllowed
// says so.
bool TBaseBrambleTree::DoBeforeDrag(PBrambleNode node, TColumnIndex column) {
  bool allowed = false;
  if (OnDragAllowed) OnDragAllowed(this, node, column, allowed);
  return allowed;
}

void TBaseBrambleTree::DoNodeClick(const THitInfo& hit) {
  if (OnNodeClick) OnNodeClick(this, hit);
}

void TBaseBrambleTree::DoNodeDblClick(const THitInfo& hit) {
  if (OnNodeDblClick) OnNodeDblClick(this, hit);
}

void TBaseBrambleTree::DoColumnClick(TColumnIndex column, TShiftState shift) {
  if (OnColumnClick) OnColumnClick(this, column, shift);
}

void TBaseBrambleTree::DoColumnDblClick(TColumnIndex column, TShiftState shift) {
  if (OnColumnDblClick) OnColumnDblClick(this, column, shift);
}

// Asks for the clicked node first, then for each parent in turn, until a handler supplies a menu
// or clears askParent. The hidden root is never asked about. Without a node the event runs once,
// with NoColumn.
QMenu* TBaseBrambleTree::DoGetPopupMenu(PBrambleNode node, TColumnIndex column, TPoint p) {
  if (!OnGetNodePopupMenu) return nullptr;
  QMenu* menu = nullptr;
  bool askParent = true;
  if (!node) {
    OnGetNodePopupMenu(this, nullptr, NoColumn, p, askParent, menu);
    return menu;
  }
  for (PBrambleNode run = node; run && run != FRoot && !menu && askParent; run = run->Parent)
    OnGetNodePopupMenu(this, run, column, p, askParent, menu);
  return menu;
}

// Without a PopupMenu, finding out means running OnGetNodePopupMenu. HandleMouseDown may ask twice
// during one right press, so handlers must tolerate repeated calls.
bool TBaseBrambleTree::HasPopupMenu(PBrambleNode node, TColumnIndex column, TPoint p) {
  return PopupMenu != nullptr || DoGetPopupMenu(node, column, p) != nullptr;
}

// ---------------------------------------------------------------------------------------------
// Press, release, double click

void TBaseBrambleTree::HandleMouseDown(TBrambleMouseMessage& message, const THitInfo& givenHit) {
  // Work on a copy, because taking the focus runs focus handling that may change what lies under
  // the mouse. The hit test is then repeated rather than relying on the node the caller found.
  THitInfo hit = givenHit;
  if (!hasFocus() && focusPolicy() != Qt::NoFocus && isEnabled()) {
    setFocus(Qt::MouseFocusReason);
    GetHitTestInfoAt(message.XPos, message.YPos, true, hit);
  }
  TBrambleTreeColumns& cols = FHeader->Columns();
  FClickColumn = hit.HitColumn;
  bool fullRow = FOptions->Has(SO::toFullRowSelect);
  bool gridExtensions = FOptions->Has(MO::toGridExtensions);
  TColumnIndex newColumn = FFocusedColumn;
  bool columnChange = false;
  // The focused column can only change on a label hit, or anywhere in the row with full row
  // selection or grid extensions. Without toExtendedFocus the target is always the main column,
  // whichever column was pressed.
  if (hit.Has(HP::hiOnItemLabel) || fullRow || gridExtensions) {
    newColumn = FOptions->Has(SO::toExtendedFocus) ? hit.HitColumn : FHeader->MainColumn();
    columnChange = newColumn != FFocusedColumn;
  }
  if (columnChange && !FHeader->AllowFocus(newColumn)) {
    newColumn = FFocusedColumn;
    columnChange = false;
  }
  bool nodeChange = hit.HitNode != FFocusedNode;
  TShiftState shift = TShiftState(message.Keys & (Bit(SS::ssShift) | Bit(SS::ssAlt) | Bit(SS::ssCtrl)));
  bool altPressed = shift & Bit(SS::ssAlt);
  shift = TShiftState(shift & ~Bit(SS::ssAlt));
  bool shiftEmpty = shift == 0;
  // A label hit includes the normal icon. A cell hit is the rest of the row and needs full row
  // selection or grid extensions. Alt disables both, as it does isAnyHit, so an Alt press does not
  // move the focus.
  bool isLabelHit = !altPressed && !FOptions->Has(SO::toSimpleDrawSelection) &&
                    (hit.Has(HP::hiOnItemLabel) || hit.Has(HP::hiOnNormalIcon));
  bool isCellHit = !altPressed && !isLabelHit && hit.HitNode && !hit.Has(HP::hiOnItemButton) &&
                   !hit.Has(HP::hiOnItemCheckbox) && (fullRow || (gridExtensions && hit.HitColumn >= 0));
  bool isAnyHit = isLabelHit || isCellHit;
  bool multiSelect = FOptions->Has(SO::toMultiSelect);
  bool nodeSelected = isAnyHit && hit.HitNode->Has(NS::nsSelected);
  bool fullRowDrag = FOptions->Has(MO::toFullRowDrag);
  // While rubber band selection is possible, a full row drag is limited to cells that are already
  // selected or pressed on their label or icon. Elsewhere in the row the press is left to the
  // band.
  if (multiSelect && !FOptions->Has(SO::toDisableDrawSelection))
    fullRowDrag = fullRowDrag && isCellHit && !hit.Has(HP::hiNowhere) &&
                  (nodeSelected || hit.Has(HP::hiOnItemLabel) || hit.Has(HP::hiOnNormalIcon));
  bool autoDrag = false;
  if (DragMode == TBrambleDragMode::dmAutomatic || InState(TS::tsDragging)) autoDrag = !isCellHit || fullRowDrag;
  if (!autoDrag && hit.HitNode && DragMode == TBrambleDragMode::dmManual)
    autoDrag = DoBeforeDrag(hit.HitNode, newColumn) && (fullRowDrag || isLabelHit);
  TPoint point{message.XPos, message.YPos};

  // Node height tracking from a splitter.
  if (message.Button == TMouseButton::mbLeft && hit.Has(HP::hiOnItem) &&
      (hit.Has(HP::hiUpperSplitter) || hit.Has(HP::hiLowerSplitter))) {
    // The upper edge of a row is the lower edge of the one above it, so that node is the one to
    // resize.
    PBrambleNode node = hit.Has(HP::hiUpperSplitter) ? GetPreviousVisible(hit.HitNode, true) : hit.HitNode;
    if (DoCanSplitterResizeNode(point, node, hit.HitColumn)) {
      FHeightTrackNode = node;
      FHeightTrackColumn = hit.HitColumn;
      // The node's top is kept as the reference point; HandleMouseMove takes the new height as the
      // distance from it to the mouse. With a top of 40 and the mouse at 65 the node becomes 25
      // high.
      TRect r = GetDisplayRect(node, hit.HitColumn, false);
      FHeightTrackPoint = TPoint{r.Left, r.Top};
      DoStateChange(Bit(TS::tsNodeHeightTrackPending));
      return;
    }
  }
  // A press on the button only expands or collapses. Returning here leaves focus and selection
  // untouched.
  if (hit.Has(HP::hiOnItemButton) && hit.HitNode && hit.HitNode->Has(NS::nsHasChildren)) {
    ToggleNode(hit.HitNode);
    return;
  }
  if (hit.Has(HP::hiOnItemCheckbox) && hit.HitNode) {
    if (!InState(TS::tsKeyCheckPending) && !InState(TS::tsMouseCheckPending) && !hit.HitNode->Has(NS::nsDisabled)) {
      // The next state has to be computed before CheckState is replaced by its pressed form. It is
      // only stored here; HandleMouseUp applies it if the release lands on the same node.
      TCheckState newState = NextCheckState(hit.HitNode->CheckType, hit.HitNode->CheckState);
      if (message.Button == TMouseButton::mbLeft && DoChecking(hit.HitNode, newState)) {
        DoStateChange(Bit(TS::tsMouseCheckPending));
        FCheckNode = hit.HitNode;
        FPendingCheckState = newState;
        FCheckNode->CheckState = PressedVariant(FCheckNode->CheckState);
        InvalidateNode(FCheckNode);
      }
    }
    // Leaves even when the check was refused or the node is disabled, so a press on a check box
    // never changes the selection.
    return;
  }
  // With Shift or Ctrl down the level of the earlier press is kept, unless nothing is selected. A
  // press beside the nodes takes the level of the last visible one, and -1 if there is none.
  if ((FRoot->ChildCount > 0 && shiftEmpty) || FSelection.empty()) {
    PBrambleNode levelNode = hit.HitNode ? hit.HitNode : GetLastVisible(nullptr, true);
    FLastSelectionLevel = levelNode ? int32_t(GetNodeLevel(levelNode)) : -1;
  }
  // Pressing one of several selected nodes may be the start of dragging them all, so clearing the
  // others waits. HandleMouseUp does it if the press turns out to be a plain click.
  if (multiSelect && shiftEmpty && isAnyHit && autoDrag && nodeSelected) DoStateChange(Bit(TS::tsClearPending));
  // A right press that will open a menu keeps the selection, so that the menu can act on all
  // selected nodes.
  bool clearAllowed = !autoDrag && !(InState(TS::tsRightButtonDown) && HasPopupMenu(hit.HitNode, hit.HitColumn, point));
  bool bandMayStart = multiSelect && !FOptions->Has(SO::toDisableDrawSelection) && !isLabelHit && !fullRowDrag;
  if (bandMayStart) {
    DoStateChange(Bit(TS::tsDrawSelPending));
    DrawSelShiftState = shift;
    // The band is kept in content coordinates, so its start stays with the rows when the tree
    // scrolls. It begins as an empty rectangle at the pressed point.
    int32_t x = message.XPos + VisibleOffsetX();
    int32_t y = message.YPos - FOffsetY;
    if (FHeader->Has(TBrambleHeaderOption::hoVisible)) y -= FHeader->Height();
    FNewSelRect = TRect(x, y, x, y);
    FLastSelRect = TRect();
  }
  if (DoFocusChanging(FFocusedNode, hit.HitNode, FFocusedColumn, newColumn)) {
    // Case A is a plain press beside any selectable part. Case B is a press on a node, left out
    // when that node is selected and clearing must wait, or when Shift or Ctrl extends a multiple
    // selection.
    bool caseA = !isAnyHit && !fullRowDrag && multiSelect && shiftEmpty;
    bool caseB = isAnyHit && (!nodeSelected || clearAllowed) && (!multiSelect || shiftEmpty);
    if (caseA || caseB) {
      if (nodeSelected || (altPressed && hit.HitNode && hit.HitColumn == FHeader->MainColumn() &&
                           !hit.Has(HP::hiNowhere))) {
        size_t before = FSelection.size();
        ClearSelectionCore();
        PBrambleNode one = hit.HitNode;
        AddToSelectionCore(&one, 1, true);
        // If the pressed node was the only one selected, taking it out and adding it again changes
        // nothing, so there is neither a repaint nor a change notification.
        if (before > 1) {
          InvalidateTree();
          Change(nullptr);
        }
      } else if (!(hit.Has(HP::hiNowhere) && FOptions->Has(SO::toAlwaysSelectNode))) {
        // Not reached for a press that hits no cell while toAlwaysSelectNode is set, which keeps
        // the selection from becoming empty that way.
        ClearSelection();
      }
    }
  }
  // A press that can only start a band, or that hit nothing, must not move the focus.
  if ((bandMayStart && !isCellHit) || hit.Has(HP::hiNowhere)) return;
  FLastClickPos = point;
  if (isAnyHit && DoFocusChanging(FFocusedNode, hit.HitNode, FFocusedColumn, newColumn)) {
    // Saved before DoFocusNode replaces FFocusedNode, since ApplyClickSelection needs the node
    // that had the focus before this press.
    PBrambleNode lastFocused = FFocusedNode;
    if (columnChange) {
      InvalidateColumn(FFocusedColumn);
      InvalidateColumn(newColumn);
      FFocusedColumn = newColumn;
    }
    if (nodeChange) DoFocusNode(hit.HitNode, false);
    if (multiSelect && !shiftEmpty) {
      ApplyClickSelection(lastFocused, hit.HitNode, shift, autoDrag);
    } else {
      // Only a plain press moves the range anchor. Shift and Ctrl presses leave it where the last
      // plain one put it.
      if (shiftEmpty) FRangeAnchor = hit.HitNode;
      if (!hit.HitNode->Has(NS::nsSelected)) AddToSelection(hit.HitNode);
    }
    if (nodeChange || columnChange) {
      ScrollIntoView(FFocusedNode, FOptions->Has(SO::toCenterScrollIntoView), !fullRow);
      DoFocusChange(FFocusedNode, FFocusedColumn);
    }
  }
  (void)cols;
  // A right press that leads to a menu gives up the drag; the two would otherwise compete for the
  // same button.
  if (autoDrag && isAnyHit &&
      (InState(TS::tsLeftButtonDown) || InState(TS::tsRightButtonDown) || InState(TS::tsMiddleButtonDown))) {
    if (InState(TS::tsRightButtonDown) && HasPopupMenu(hit.HitNode, newColumn, point)) return;
    // The drag itself starts once the mouse moves; only its intent is recorded here.
    DoStateChange(Bit(TS::tsDragPending));
  }
}

void TBaseBrambleTree::HandleMouseUp(TShiftState keys, const THitInfo& hit) {
  if (InState(TS::tsDrawSelPending) || InState(TS::tsDrawSelecting)) {
    // Ending a band also drops tsToggleFocusedSelection, so the toggle further down does not run
    // on top of what the band selected.
    DoStateChange(0, Bit(TS::tsToggleFocusedSelection) | Bit(TS::tsDrawSelPending) | Bit(TS::tsDrawSelecting));
    InvalidateTree();
  }
  // Completes the clearing postponed at the press: the selection shrinks to the focused node.
  // Whether that node was selected must be read before ClearSelection removes the flag.
  if (InState(TS::tsClearPending)) {
    PBrambleNode focused = FFocusedNode;
    bool wasSelected = focused && focused->Has(NS::nsSelected);
    ClearSelection();
    if (wasSelected) AddToSelection(focused);
  }
  // The toggle counts only if the button is released over the focused node. With
  // toAlwaysSelectNode the last selected node stays selected.
  if (InState(TS::tsToggleFocusedSelection) && hit.HitNode == FFocusedNode && hit.HitNode) {
    if (!hit.HitNode->Has(NS::nsSelected)) {
      AddToSelection(hit.HitNode);
    } else if (!(FOptions->Has(SO::toAlwaysSelectNode) && FSelection.size() == 1)) {
      RemoveFromSelection(hit.HitNode);
    }
    InvalidateNode(hit.HitNode);
  }
  // The flags are cleared only after the blocks above have tested them.
  DoStateChange(0, Bit(TS::tsToggleFocusedSelection) | Bit(TS::tsClearPending) | Bit(TS::tsDrawSelPending) |
                       Bit(TS::tsScrolling) | Bit(TS::tsScrollPending));
  StopTimer(BrambleScrollTimer);
  if (InState(TS::tsMouseCheckPending)) {
    DoStateChange(0, Bit(TS::tsMouseCheckPending));
    if (FCheckNode) {
      // Releasing anywhere on the same row accepts the check; releasing elsewhere only restores
      // the old look. An unchecked box goes from csUncheckedPressed back to csUncheckedNormal
      // before DoCheckClick receives the pending state.
      if (FCheckNode == hit.HitNode && hit.Has(HP::hiOnItem)) {
        FCheckNode->CheckState = NormalVariant(FCheckNode->CheckState);
        DoCheckClick(FCheckNode, FPendingCheckState);
      } else {
        FCheckNode->CheckState = NormalVariant(FCheckNode->CheckState);
      }
      InvalidateNode(FCheckNode);
    }
    FCheckNode = nullptr;
  }
  // A column click needs press and release in the same column; FClickColumn was recorded by
  // HandleMouseDown.
  if (FClickColumn >= 0 && FClickColumn == hit.HitColumn) DoColumnClick(hit.HitColumn, keys);
  if (hit.HitNode) DoNodeClick(hit);
}

void TBaseBrambleTree::HandleMouseDblClick(TBrambleMouseMessage& message, const THitInfo& hit) {
  TShiftState shift = TShiftState(message.Keys & (Bit(SS::ssShift) | Bit(SS::ssAlt) | Bit(SS::ssCtrl)));
  if (FClickColumn == hit.HitColumn) DoColumnDblClick(hit.HitColumn, shift);
  if (hit.HitNode) DoNodeDblClick(hit);
  TBrambleTreeColumns& cols = FHeader->Columns();
  PBrambleNode heightNode = nullptr;
  // Only fixed columns offer the splitter for resetting a height, the same condition
  // DoCanSplitterResizeNode uses by default.
  if (hit.Has(HP::hiOnItem) && hit.HitColumn >= 0 && cols.IsValidColumn(hit.HitColumn) && cols[hit.HitColumn]->Fixed()) {
    if (hit.Has(HP::hiUpperSplitter)) heightNode = GetPreviousVisible(hit.HitNode, true);
    else if (hit.Has(HP::hiLowerSplitter)) heightNode = hit.HitNode;
  }
  if (heightNode && heightNode != FRoot && FOptions->Has(MO::toNodeHeightDblClickResize) &&
      DoNodeHeightDblClickResize(heightNode, hit.HitColumn, shift, TPoint{message.XPos, message.YPos})) {
    SetNodeHeight(heightNode, FDefaultNodeHeight);
    viewport()->update();
    return;
  }
  // Qt delivers the second of two quick presses as a double click in place of a press. Treating it
  // like a press here lets rapid clicking change the box each time; the release then goes through
  // HandleMouseUp as usual.
  if (hit.Has(HP::hiOnItemCheckbox) && hit.HitNode) {
    if (!InState(TS::tsKeyCheckPending) && !InState(TS::tsMouseCheckPending) && !hit.HitNode->Has(NS::nsDisabled)) {
      TCheckState newState = NextCheckState(hit.HitNode->CheckType, hit.HitNode->CheckState);
      if (message.Button == TMouseButton::mbLeft && DoChecking(hit.HitNode, newState)) {
        DoStateChange(Bit(TS::tsMouseCheckPending));
        FCheckNode = hit.HitNode;
        FPendingCheckState = newState;
        FCheckNode->CheckState = PressedVariant(FCheckNode->CheckState);
        InvalidateNode(FCheckNode);
      }
    }
    return;
  }
  if (!hit.HitNode) return;
  // With toFullRowSelect a double click anywhere on the row toggles the node, even when
  // toToggleOnDblClick is off.
  bool toggle = hit.Has(HP::hiOnItemButton) ||
                (FOptions->Has(MO::toToggleOnDblClick) &&
                 (hit.Has(HP::hiOnItemLabel) || hit.Has(HP::hiOnNormalIcon) || hit.Has(HP::hiOnStateIcon))) ||
                FOptions->Has(SO::toFullRowSelect);
  if (toggle) ToggleNode(hit.HitNode);
}

// ---------------------------------------------------------------------------------------------
// Movement

void TBaseBrambleTree::HandleMouseMove(TShiftState shift, int32_t x, int32_t y) {
  // Cursor, unless the application shows one of its own over everything (a header column drag).
  if (!QGuiApplication::overrideCursor()) {
    Qt::CursorShape shape = Qt::ArrowCursor;
    if (FOptions->Has(MO::toNodeHeightResize)) {
      THitInfo hit;
      GetHitTestInfoAt(x, y, true, hit);
      if (hit.Has(HP::hiOnItem) && (hit.Has(HP::hiUpperSplitter) || hit.Has(HP::hiLowerSplitter))) {
        PBrambleNode node = hit.Has(HP::hiUpperSplitter) ? GetPreviousVisible(hit.HitNode, true) : hit.HitNode;
        if (DoCanSplitterResizeNode(TPoint{x, y}, node, hit.HitColumn)) shape = Qt::SplitVCursor;
      }
    }
    // FCurrentHotNode still comes from the previous movement, as TrackHotNode runs at the end of
    // this method. The hot cursor gives way to the splitter cursor, and OnGetCursor can replace
    // either.
    if (shape == Qt::ArrowCursor && FOptions->Has(PO::toHotTrack) && FCurrentHotNode) shape = HotCursor;
    DoGetCursor(shape);
    if (viewport()->cursor().shape() != shape) viewport()->setCursor(shape);
  }
  // The first movement after a splitter press starts the tracking. There is no return, so this
  // same movement already resizes the node below.
  if (InState(TS::tsNodeHeightTrackPending)) {
    StopTimer(BrambleScrollTimer);
    StopTimer(BrambleSearchTimer);
    DoStateChange(Bit(TS::tsNodeHeightTracking), Bit(TS::tsNodeHeightTrackPending) | Bit(TS::tsIncrementalSearching) |
                                                     Bit(TS::tsScrolling) | Bit(TS::tsScrollPending));
  }
  if (InState(TS::tsDrawSelPending)) {
    if (CalculateSelectionRect(x, y)) viewport()->update();
    TRect band = FNewSelRect;
    int32_t threshold = QApplication::startDragDistance();
    // Until the band exceeds the drag distance in one direction, the press still counts as a
    // click. With a distance of 10, a band 11 wide and 2 high is enough. The absolute values cover
    // bands drawn to the left or upwards.
    if (std::abs(band.Width()) <= threshold && std::abs(band.Height()) <= threshold) return;
    // The postponed clearing happens before the band selects anything. Left pending, it would wipe
    // out the band's result on release.
    if (InState(TS::tsClearPending)) {
      DoStateChange(0, Bit(TS::tsClearPending));
      ClearSelection();
    }
    DoStateChange(Bit(TS::tsDrawSelecting), Bit(TS::tsDrawSelPending));
    SetFocusedColumn(FHeader->MainColumn());
    if (ApplyBandSelection(x, y)) InvalidateTree();
    return;
  }
  if (InState(TS::tsNodeHeightTracking)) {
    TPoint p{x, y};
    if (DoNodeHeightTracking(FHeightTrackNode, FHeightTrackColumn, shift, FHeightTrackPoint, p)) {
      // Keeps the height at 1 or more. With the node's top at 40 and the mouse at 30, y becomes 41
      // and the height 1; the unsigned conversion would otherwise turn -10 into a huge value.
      if (y <= FHeightTrackPoint.Y) y = FHeightTrackPoint.Y + 1;
      SetNodeHeight(FHeightTrackNode, uint32_t(y - FHeightTrackPoint.Y));
      viewport()->repaint();
    }
    return;
  }
  if (CanAutoScroll()) DoAutoScroll(x, y);
  if (!InState(TS::tsDrawSelPending) && !InState(TS::tsDrawSelecting)) {
    TrackHotNode(x, y);
    return;
  }
  // While the timer scrolls, DoTimerScroll updates the band itself on each tick.
  if (InState(TS::tsScrolling)) return;
  // A band that moved without changing the selection still has to be redrawn, hence the update in
  // the other branch.
  if (CalculateSelectionRect(x, y)) {
    if (ApplyBandSelection(x, y)) InvalidateTree();
    else viewport()->update();
  }
}

// Only a label or check box makes a node hot, or the whole row with full row selection; elsewhere
// the hot node becomes null. The button flag is kept separately, so entering or leaving the button
// repaints the row even if the node stays the same.
void TBaseBrambleTree::TrackHotNode(int32_t x, int32_t y) {
  THitInfo hit;
  GetHitTestInfoAt(x, y, true, hit);
  PBrambleNode newHot = nullptr;
  if (hit.Has(HP::hiOnItemLabel) || hit.Has(HP::hiOnItemCheckbox) ||
      (FOptions->Has(SO::toFullRowSelect) && !hit.Has(HP::hiNowhere)))
    newHot = hit.HitNode;
  bool track = FOptions->Has(PO::toHotTrack) || FOptions->Has(MO::toCheckSupport);
  bool changed = newHot != FCurrentHotNode || hit.HitColumn != FHotColumn;
  if (changed) {
    // Called before the fields change, and also when only the column differs, in which case both
    // arguments are the same node.
    DoHotChange(FCurrentHotNode, newHot);
    if (track && FCurrentHotNode) InvalidateNode(FCurrentHotNode);
    FCurrentHotNode = newHot;
    FHotColumn = hit.HitColumn;
  }
  bool button = hit.Has(HP::hiOnItemButtonExact) && FOptions->Has(PO::toHotTrack);
  if (FCurrentHotNode) {
    if ((button != FHotNodeButtonHit || changed) && track) {
      FHotNodeButtonHit = button;
      InvalidateNode(FCurrentHotNode);
    }
    FHotNodeButtonHit = button;
  } else {
    FHotNodeButtonHit = false;
  }
}

// ---------------------------------------------------------------------------------------------
// Autoscroll

bool TBaseBrambleTree::CanAutoScroll() {
  // Scrolling at the edges applies only while a band or a drag is in progress and the header is
  // not busy with an operation of its own.
  return FOptions->Has(TBrambleAutoOption::toAutoScroll) && FHeader->States() == 0 &&
         (InState(TS::tsDrawSelPending) || InState(TS::tsDrawSelecting) || InState(TS::tsDragging));
}

// A direction is reported when the mouse is within one default node height of an edge and there is
// content left that way. With a height of 18 and a client width of 300, x below 18 means left and
// x above 282 means right.
TScrollDirections TBaseBrambleTree::AutoScrollDirections(int32_t x, int32_t y) {
  TScrollDirections result = 0;
  if (!CanAutoScroll()) return result;
  int32_t zone = int32_t(FDefaultNodeHeight);
  int32_t visible = VisibleOffsetX();
  int32_t headerHeight = FHeader->Has(TBrambleHeaderOption::hoVisible) ? FHeader->Height() : 0;
  if (x < zone && visible != 0) result |= TScrollDirections(Bit(TScrollDirection::sdLeft));
  if (ClientWidth() + visible < FRangeX && x > ClientWidth() - zone)
    result |= TScrollDirections(Bit(TScrollDirection::sdRight));
  if (ClientHeight() - FOffsetY < FRangeY && y > headerHeight + ClientHeight() - zone)
    result |= TScrollDirections(Bit(TScrollDirection::sdDown));
  int32_t yb = y - headerHeight;
  if (yb > 0 && yb < zone && FOffsetY != 0) result |= TScrollDirections(Bit(TScrollDirection::sdUp));
  if (result != 0) {
    QWidget* under = QApplication::widgetAt(viewport()->mapToGlobal(QPoint(x, y)));
    bool overTree = !under || under == viewport() || under == this;
    if (overTree) {
      // The first time in an edge zone starts the clock, and directions are held back until
      // AutoScrollDelay has passed. Leaving the zones resets it, so merely crossing an edge does
      // not scroll. The wait is not applied over another widget.
      if (!FAutoScrollStarted) {
        FAutoScrollStarted = true;
        FAutoScrollStartTime = GetTickCountMs();
      }
      if (GetTickCountMs() - FAutoScrollStartTime < AutoScrollDelay) result = 0;
    }
  } else {
    FAutoScrollStarted = false;
  }
  return result;
}

void TBaseBrambleTree::DoAutoScroll(int32_t x, int32_t y) {
  FScrollDirections = AutoScrollDirections(x, y);
  if (FScrollDirections != 0) {
    // The timer is started once. While it is pending or running, later movements only replace
    // FScrollDirections, which the next tick reads.
    if (!InState(TS::tsScrollPending) && !InState(TS::tsScrolling)) {
      DoStateChange(Bit(TS::tsScrollPending));
      TreeSetTimer(this, BrambleScrollTimer, AutoScrollDelay);
    }
  } else if (InState(TS::tsScrollPending) || InState(TS::tsScrolling)) {
    StopTimer(BrambleScrollTimer);
    DoStateChange(0, Bit(TS::tsScrollPending) | Bit(TS::tsScrolling));
  }
}

void TBaseBrambleTree::DoTimerScroll() {
  TPoint p;
  // MousePosition, when set, takes the place of the real cursor.
  if (MousePosition) p = MousePosition();
  else {
    QPoint q = viewport()->mapFromGlobal(QCursor::pos());
    p = TPoint{q.x(), q.y()};
  }
  int32_t headerHeight = FHeader->Has(TBrambleHeaderOption::hoVisible) ? FHeader->Height() : 0;
  TRect client(0, headerHeight, ClientWidth(), headerHeight + ClientHeight());
  bool band = InState(TS::tsDrawSelPending) || InState(TS::tsDrawSelecting);
  bool inside = client.Contains(p.X, p.Y);
  // Only a band keeps scrolling with the mouse outside the client area. Otherwise the tick does
  // nothing and leaves timer and state alone.
  if (!inside && !band) return;
  int32_t dx = 0, dy = 0;
  int32_t vertical = std::min(ClientHeight(), int32_t(FScrollBarOptions->VerticalIncrement));
  int32_t horizontal = FScrollBarOptions->HorizontalIncrement;
  auto has = [&](TScrollDirection d) { return (FScrollDirections & Bit(d)) != 0; };
  auto drop = [&](TScrollDirection d) { FScrollDirections = TScrollDirections(FScrollDirections & ~Bit(d)); };
  if (has(TScrollDirection::sdUp)) {
    // Outside the client area the step grows with the distance: an increment of 20 with the mouse
    // 15 pixels above gives 300, against 20 inside. Scrolling up means a positive dy, since
    // FOffsetY is negative.
    dy = inside ? vertical : vertical * std::max(1, client.Top - p.Y);
    // Once the end is reached the direction is dropped, so the check at the end of the method can
    // stop the timer.
    if (FOffsetY == 0) drop(TScrollDirection::sdUp), dy = 0;
  }
  if (has(TScrollDirection::sdDown)) {
    dy = -(inside ? vertical : vertical * std::max(1, p.Y - client.Bottom));
    if (ClientHeight() - FOffsetY == FRangeY) drop(TScrollDirection::sdDown), dy = 0;
  }
  if (has(TScrollDirection::sdLeft)) {
    dx = inside ? horizontal : horizontal * std::max(1, client.Left - p.X);
    if (VisibleOffsetX() == 0) drop(TScrollDirection::sdLeft), dx = 0;
  }
  if (has(TScrollDirection::sdRight)) {
    dx = -(inside ? horizontal : horizontal * std::max(1, p.X - client.Right));
    if (ClientWidth() + VisibleOffsetX() == FRangeX) drop(TScrollDirection::sdRight), dx = 0;
  }
  if (UseRightToLeftAlignment()) dx = -dx;
  if (band) {
    TRect clip(0, 0, ClientWidth(), ClientHeight());
    ApplyOffsets(TPoint{FOffsetX + dx, FOffsetY + dy}, DefaultScrollUpdateFlags, &clip);
    // The mouse may be still while the rows move beneath it, so the band's free corner has to be
    // computed again after the offsets have changed.
    CalculateSelectionRect(p.X, p.Y);
    if (ApplyBandSelection(p.X, p.Y)) InvalidateTree();
    else viewport()->update();
  } else if (dx != 0 || dy != 0) {
    ApplyOffsets(TPoint{FOffsetX + dx, FOffsetY + dy}, DefaultScrollUpdateFlags);
  }
  // No direction has any room left, so the timer stops; a later mouse movement can start it again
  // through DoAutoScroll.
  if (FScrollDirections == 0) {
    StopTimer(BrambleScrollTimer);
    DoStateChange(0, Bit(TS::tsScrolling) | Bit(TS::tsScrollPending));
  }
}
