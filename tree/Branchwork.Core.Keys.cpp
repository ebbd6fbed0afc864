// Keys over the rows: cursor keys moving the focus and extending the selection, Ctrl with them
// scrolling, expanding and collapsing with the operator keys, the space key for check boxes,
// select-all, Escape ending a rubber band, and characters starting an incremental search.
#include "Branchwork.Core.h"

#include <QVariant>
#include <QWidget>

#include <QKeyEvent>

using TS = TBrambleTreeState;
using NS = TBrambleNodeState;
using SO = TBrambleSelectionOption;
using MO = TBrambleMiscOption;
using SS = TShiftStateMember;

namespace {

// Undoes PressedCheckVariant. States that are not pressed come back unchanged, so calling it on a
// node already restored does no harm.
TCheckState NormalCheckVariant(TCheckState s) {
  switch (s) {
    case TCheckState::csUncheckedPressed: return TCheckState::csUncheckedNormal;
    case TCheckState::csCheckedPressed: return TCheckState::csCheckedNormal;
    case TCheckState::csMixedPressed: return TCheckState::csMixedNormal;
    default: return s;
  }
}

TCheckState PressedCheckVariant(TCheckState s) {
  switch (s) {
    case TCheckState::csUncheckedNormal: return TCheckState::csUncheckedPressed;
    case TCheckState::csCheckedNormal: return TCheckState::csCheckedPressed;
    case TCheckState::csMixedNormal: return TCheckState::csMixedPressed;
    default: return s;
  }
}

}  // namespace

// Translates the Qt event into the tree's own message, so HandleKeyDown and HandleKeyUp work on
// plain values and need no Qt event.
TBrambleKeyMessage TBaseBrambleTree::KeyMessage(const QKeyEvent& event) {
  TBrambleKeyMessage m;
  m.Key = event.key();
  Qt::KeyboardModifiers mods = event.modifiers();
  if (mods & Qt::ShiftModifier) m.Shift |= TShiftState(Bit(SS::ssShift));
  if (mods & Qt::AltModifier) m.Shift |= TShiftState(Bit(SS::ssAlt));
  if (mods & Qt::ControlModifier) m.Shift |= TShiftState(Bit(SS::ssCtrl));
  m.Keypad = mods & Qt::KeypadModifier;
  m.Text = event.text().toStdString();
  return m;
}

// The handler gets key and shift by reference and may replace them; HandleKeyDown goes on with the
// changed values. When it clears doDefault, the tree does nothing more with the key.
bool TBaseBrambleTree::DoKeyAction(int& key, TShiftState& shift) {
  bool doDefault = true;
  if (OnKeyAction) OnKeyAction(this, key, shift, doDefault);
  return doDefault;
}

// First settles a pending check, then splits: keys that do not navigate are finished in the first
// switch, while navigation keys move the focus in the second and share the selection update at the
// end.
void TBaseBrambleTree::HandleKeyDown(TBrambleKeyMessage& message) {
  int key = message.Key;
  TShiftState shift = message.Shift;
  if (!DoKeyAction(key, shift)) return;
  // Any key other than space calls off a check begun with space: the box gets its normal look back
  // and DoCheckClick is not called. Space is left out because a held key repeats, which must not
  // cancel its own press.
  if (InState(TS::tsKeyCheckPending) && key != Qt::Key_Space) {
    DoStateChange(0, Bit(TS::tsKeyCheckPending));
    if (FCheckNode) {
      FCheckNode->CheckState = NormalCheckVariant(FCheckNode->CheckState);
      RepaintNode(FCheckNode);
    }
    FCheckNode = nullptr;
  }
  bool ctrl = shift & Bit(SS::ssCtrl), withShift = shift & Bit(SS::ssShift), alt = shift & Bit(SS::ssAlt);
  bool navigation = key == Qt::Key_Backspace || key == Qt::Key_Tab || key == Qt::Key_Backtab || key == Qt::Key_PageUp ||
                    key == Qt::Key_PageDown || key == Qt::Key_Home || key == Qt::Key_End || key == Qt::Key_Left ||
                    key == Qt::Key_Up || key == Qt::Key_Right || key == Qt::Key_Down;
  bool searching = InState(TS::tsIncrementalSearching);
  // In an empty tree navigation keys take this branch too, so the code below can count on at least
  // one node.
  if (!navigation || FRoot->ChildCount == 0) {
    bool search = false;
    switch (key) {
      case Qt::Key_Escape:
        if (InState(TS::tsDrawSelPending) || InState(TS::tsDrawSelecting)) {
          DoStateChange(0, Bit(TS::tsDrawSelPending) | Bit(TS::tsDrawSelecting));
          InvalidateTree();
        }
        break;
      case Qt::Key_Space:
        if (FOptions->Has(MO::toCheckSupport) && FFocusedNode && FFocusedNode->CheckType != TCheckType::ctNone) {
          // A held space key arrives here again and again; the pending state makes the repeats do
          // nothing. A disabled node ignores the key as well, without starting a search.
          if (!InState(TS::tsKeyCheckPending) && !InState(TS::tsMouseCheckPending) &&
              !FFocusedNode->Has(NS::nsDisabled)) {
            TCheckState newState = NextCheckState(FFocusedNode->CheckType, FFocusedNode->CheckState);
            if (DoChecking(FFocusedNode, newState)) {
              DoStateChange(Bit(TS::tsKeyCheckPending));
              FCheckNode = FFocusedNode;
              // The new state is only remembered. Until the key is released the node shows the
              // pressed form of its old state, and HandleKeyUp then applies the new one.
              FPendingCheckState = newState;
              FCheckNode->CheckState = PressedCheckVariant(FCheckNode->CheckState);
              RepaintNode(FCheckNode);
            }
          }
        } else {
          search = true;
        }
        break;
      case Qt::Key_A:
        if (ctrl && !alt) SelectAll(true);
        else search = true;
        break;
      case Qt::Key_Asterisk:
        // During a search the operator characters count as typed text, so they can be part of what
        // is looked for.
        if (searching) search = true;
        else if (FFocusedNode) FullExpand(FFocusedNode);
        break;
      case Qt::Key_Plus:
        if (searching) search = true;
        else if (ctrl) {
          if (FOptions->Has(MO::toReverseFullExpandHotKey) || !withShift) FHeader->AutoFitColumns();
          else FullExpand();
        } else if (FFocusedNode && !FFocusedNode->Has(NS::nsExpanded)) {
          ToggleNode(FFocusedNode);
        }
        break;
      case Qt::Key_Minus:
        if (searching) search = true;
        else if (ctrl) {
          if (FOptions->Has(MO::toReverseFullExpandHotKey) || !withShift) FHeader->RestoreColumns();
          else FullCollapse();
        } else if (FFocusedNode && FFocusedNode->Has(NS::nsExpanded)) {
          ToggleNode(FFocusedNode);
        }
        break;
      case Qt::Key_Slash:
        if (searching) search = true;
        else if (FFocusedNode) FullCollapse(FFocusedNode);
        break;
      case Qt::Key_Menu:
        if (FFocusedNode) {
          TRect r = GetDisplayRect(FFocusedNode, FFocusedColumn, true);
          TBrambleTreeColumns& cols = FHeader->Columns();
          int32_t w = DoGetNodeWidth(FFocusedNode, FFocusedColumn);
          // The width is capped at the column's, so the menu opens over the visible cell even for
          // long text. A node at x = 40 with width 300 in a column of 100 gives x = 40 + 50 = 90.
          w = std::min(w, cols.IsValidColumn(FFocusedColumn) ? cols[FFocusedColumn]->Width() : ClientWidth());
          DoPopupMenu(FFocusedNode, FFocusedColumn, TPoint{r.Left + w / 2, (r.Top + r.Bottom) / 2});
        } else {
          // With no focused node there is no cell to point at, and -1, -1 is passed as the
          // position.
          DoPopupMenu(nullptr, FFocusedColumn, TPoint{-1, -1});
        }
        break;
      case Qt::Key_F1:
        if (OnGetHelpContext) {
          int32_t context = 0;
          TColumnIndex column = FFocusedColumn == NoColumn ? 0 : FFocusedColumn;
          // The nearest answer wins: the focused node, then its parents up to but not including
          // the root, then this tree and the widgets around it. A context of 0 means none, so the
          // walk goes on.
          for (PBrambleNode n = FFocusedNode; n && n != FRoot && context == 0; n = n->Parent)
            OnGetHelpContext(this, n, column, context);
          for (QWidget* w = this; w && context == 0; w = w->parentWidget()) {
            if (auto* tree = dynamic_cast<TBaseBrambleTree*>(w)) context = tree->HelpContext;
            else context = w->property("HelpContext").toInt();
          }
          if (context != 0 && ShowHelp) ShowHelp(context);
        }
        break;
      default:
        // Ctrl or Alt alone marks a shortcut, but both together are let through, since AltGr
        // characters can arrive that way. The cast to unsigned matters: bytes of non-ASCII UTF-8
        // text would be negative where char is signed and fail the test.
        search = !(alt != ctrl) && !message.Text.empty() && static_cast<unsigned char>(message.Text[0]) >= 32;
        break;
    }
    // Only a flag is set here; this method does not run the search itself.
    if (search) DoStateChange(Bit(TS::tsIncrementalSearchPending));
    return;
  }

  // Navigation.
  bool multiShift = withShift && FOptions->Has(SO::toMultiSelect);
  bool rangeKey = key == Qt::Key_PageUp || key == Qt::Key_PageDown || key == Qt::Key_Home || key == Qt::Key_End;
  bool selectRange = multiShift && rangeKey;
  // Taken before anything changes, because the old selection must be repainted even if a single
  // node remains afterwards.
  bool needInvalidate = selectRange || FSelection.size() > 1;
  // The selection survives only with multi-selection on, a modifier held and a key other than
  // Backspace or Tab. With grid extensions that modifier has to include Shift. A plain Down
  // therefore clears, while Shift+Down extends.
  bool clearFirst = !(shift != 0 && (!FOptions->Has(MO::toGridExtensions) || withShift) &&
                      FOptions->Has(SO::toMultiSelect) && key != Qt::Key_Backspace && key != Qt::Key_Tab &&
                      key != Qt::Key_Backtab);
  // Kept from before the move: the end of the method compares it with the new focus and uses it as
  // the start of a range.
  PBrambleNode lastFocused = FFocusedNode;
  if (!lastFocused && shift != 0) lastFocused = GetFirstVisible(nullptr, true);
  // A range needs a fixed end. If none has been set yet, the first selected node serves, or else
  // the first node of the tree.
  if (!FRangeAnchor) FRangeAnchor = GetFirstSelected() ? GetFirstSelected() : GetFirst();
  int32_t page = ClientHeight();
  auto moveFocus = [&](PBrambleNode target) {
    // Callers may pass null when there is no node in that direction; the focus then stays where it
    // is.
    if (!target) return;
    if (FFocusedColumn == NoColumn) FFocusedColumn = FHeader->MainColumn();
    SetFocusedNode(target);
  };
  switch (key) {
    case Qt::Key_Backspace:
      if (searching) DoStateChange(Bit(TS::tsIncrementalSearchPending));
      else if (FFocusedNode && FFocusedNode->Parent != FRoot) moveFocus(FFocusedNode->Parent);
      break;
    case Qt::Key_Tab:
    case Qt::Key_Backtab: {
      TBrambleTreeColumns& cols = FHeader->Columns();
      if (!FOptions->Has(SO::toExtendedFocus) || !FHeader->UseColumns()) break;
      bool back = withShift || key == Qt::Key_Backtab;
      PBrambleNode node = FFocusedNode ? FFocusedNode : GetFirstVisible(nullptr, true);
      TColumnIndex column = FFocusedColumn;
      // Moves cell by cell and wraps to the next or previous row at the last column. A cell
      // refused by DoFocusChanging is passed over and the walk goes on from there; it ends without
      // a change when the rows run out.
      while (node) {
        TColumnIndex next = back ? cols.GetPreviousVisibleColumn(column, true) : cols.GetNextVisibleColumn(column, true);
        if (next == InvalidColumn) {
          node = back ? GetPreviousVisible(node, true) : GetNextVisible(node, true);
          if (!node) break;
          next = back ? cols.GetLastVisibleColumn(true) : cols.GetFirstVisibleColumn(true);
          if (next == InvalidColumn) break;
        }
        column = next;
        if (DoFocusChanging(FFocusedNode, node, FFocusedColumn, column)) {
          SetFocusedNodeAndColumn(node, column);
          break;
        }
      }
      break;
    }
    case Qt::Key_PageUp:
    case Qt::Key_PageDown: {
      bool up = key == Qt::Key_PageUp;
      if (ctrl && !withShift) {
        // Offsets grow towards the top and left, so paging up adds and paging down subtracts. Ctrl
        // pages scroll without moving the focus.
        SetOffsetY(FOffsetY + (up ? page : -page));
      } else if (ctrl && withShift) {
        SetOffsetX(FOffsetX + (up ? ClientWidth() : -ClientWidth()));
      } else if (withShift && alt) {
        // A page of columns: over the visible columns, not into the fixed ones.
        TBrambleTreeColumns& cols = FHeader->Columns();
        TColumnIndex column = FFocusedColumn == NoColumn ? cols.GetFirstVisibleColumn() : FFocusedColumn;
        if (column != InvalidColumn) {
          // Fixed columns always take up room, so they count from the start. With a client width
          // of 400, 100 fixed and columns of 120, the sums are 220, 340 and 460, and the focus
          // moves two columns.
          int32_t passed = cols.GetVisibleFixedWidth();
          for (;;) {
            TColumnIndex next = up ? cols.GetPreviousVisibleColumn(column) : cols.GetNextVisibleColumn(column);
            if (next == InvalidColumn || cols[next]->Fixed()) break;
            passed += cols[next]->Width();
            if (passed >= ClientWidth()) break;
            column = next;
          }
          SetFocusedColumn(column);
        }
      } else {
        PBrambleNode node = FFocusedNode;
        if (!node) node = up ? GetFirstVisible(nullptr, true) : GetLastVisible(nullptr, true);
        else {
          int32_t passed = 0;
          for (PBrambleNode next = up ? GetPreviousVisible(node, true) : GetNextVisible(node, true); next;
               next = up ? GetPreviousVisible(next, true) : GetNextVisible(next, true)) {
            // Going up counts the row being left, going down the row being entered. With a page of
            // 100 and rows of 18, five steps give 90 and the sixth would reach 108, so the focus
            // moves five rows.
            passed += int32_t(NodeHeight(up ? node : next));
            if (passed >= page) break;
            node = next;
          }
        }
        moveFocus(node);
      }
      break;
    }
    case Qt::Key_Home:
    case Qt::Key_End: {
      bool home = (key == Qt::Key_Home) != (layoutDirection() == Qt::RightToLeft);
      PBrambleNode target = home ? GetFirstVisible(nullptr, true) : GetLastVisible(nullptr, true);
      if (ctrl && !withShift && !FOptions->Has(MO::toGridExtensions)) {
        ScrollIntoView(target, FOptions->Has(SO::toCenterScrollIntoView), true);
        SetOffsetX(home ? 0 : -FRangeX);
      } else {
        moveFocus(target);
      }
      break;
    }
    case Qt::Key_Left:
    case Qt::Key_Right: {
      bool left = key == Qt::Key_Left;
      int32_t dir = layoutDirection() == Qt::RightToLeft ? -1 : 1;
      if (ctrl) {
        // In right-to-left layout the sign turns round, so the arrow scrolls the same way as seen
        // on the screen.
        SetOffsetX(FOffsetX + (left ? dir : -dir) * FHeader->Columns().GetScrollWidth());
        break;
      }
      if (!FFocusedNode) {
        moveFocus(GetFirstVisible(nullptr, true));
        break;
      }
      if (left) {
        // A plain Left first collapses an open node and goes to the parent only on the next press.
        // With a modifier held the node stays open and the focus moves at once.
        if (FFocusedNode->Has(NS::nsExpanded) && FFocusedNode->ChildCount > 0 && shift == 0) {
          ToggleNode(FFocusedNode);
        } else if (FFocusedNode->Parent != FRoot) {
          PBrambleNode parent = FFocusedNode->Parent;
          if (multiShift) {
            // From a later sibling the jump passes over other nodes, so the whole stretch is
            // handled as a range below. From the first child the parent is the direct neighbour,
            // and only this node has to leave the selection when the move heads back to the
            // anchor.
            if (FFocusedNode != parent->FirstChild) selectRange = true;
            else if (CompareTreeOrder(parent, FRangeAnchor, true) > 0) RemoveFromSelection(FFocusedNode);
          }
          moveFocus(parent);
        }
      } else {
        if (!FFocusedNode->Has(NS::nsExpanded) && FFocusedNode->Has(NS::nsHasChildren) && shift == 0) {
          ToggleNode(FFocusedNode);
        } else if (PBrambleNode child = GetFirstVisibleChild(FFocusedNode)) {
          // The parent leaves the selection when the move goes down towards an anchor further on,
          // which shrinks the range.
          if (multiShift && CompareTreeOrder(child, FRangeAnchor, true) < 0) RemoveFromSelection(FFocusedNode);
          moveFocus(child);
        }
      }
      break;
    }
    case Qt::Key_Up:
    case Qt::Key_Down: {
      bool up = key == Qt::Key_Up;
      if (ctrl) {
        SetOffsetY(FOffsetY + (up ? 1 : -1) * int32_t(FDefaultNodeHeight));
        // Returning here skips the shared part below, which could otherwise clear the selection or
        // move the anchor.
        return;  // focus and selection stay
      }
      PBrambleNode target = FFocusedNode ? (up ? GetPreviousVisible(FFocusedNode, true) : GetNextVisible(FFocusedNode, true))
                                         : (up ? GetLastVisible(nullptr, true) : GetFirstVisible(nullptr, true));
      if (!target) {
        if (FFocusedNode) InvalidateNode(FFocusedNode);
        break;
      }
      if (multiShift && lastFocused && FRangeAnchor) {
        int32_t order = CompareTreeOrder(lastFocused, FRangeAnchor, true);
        // Moving towards the anchor shrinks the selection by the node being left. With the anchor
        // on row 3 and the focus on row 5, Up drops row 5 and leaves rows 3 and 4.
        if ((up && order > 0) || (!up && order < 0)) RemoveFromSelection(lastFocused);
      }
      moveFocus(target);
      break;
    }
    default: break;
  }
  bool reselect = false;
  // Nothing is cleared when the focus did not move and just one node is selected. Up on the first
  // row with three nodes selected does clear, and reselect then brings the focused node back.
  if (clearFirst && !(FFocusedNode == lastFocused && FSelection.size() == 1)) {
    ClearSelection();
    reselect = true;
  }
  // The anchor follows only moves without modifiers, so repeated Shift moves all extend from the
  // same node.
  if (shift == 0 && FFocusedNode) {
    FRangeAnchor = FFocusedNode;
    FLastSelectionLevel = int32_t(GetNodeLevel(FFocusedNode));
  }
  if (FFocusedNode) {
    if (selectRange && lastFocused) ToggleSelection(lastFocused, FFocusedNode);
    // Comes after the range was toggled, so that the focused node ends up selected whatever the
    // toggle did to it.
    if (FFocusedNode != lastFocused || reselect) AddToSelection(FFocusedNode);
  }
  if (needInvalidate) InvalidateTree();
}

void TBaseBrambleTree::HandleKeyUp(const TBrambleKeyMessage& message) {
  // When Tab brings the focus into the tree, the press went to the widget before it and only the
  // release arrives here.
  if (message.Key == Qt::Key_Tab) EnsureNodeFocused();
  // Completes what space began in HandleKeyDown. If another key has cleared the pending state
  // meanwhile, the release has no effect.
  if (message.Key == Qt::Key_Space && InState(TS::tsKeyCheckPending)) {
    DoStateChange(0, Bit(TS::tsKeyCheckPending));
    if (FCheckNode) {
      FCheckNode->CheckState = NormalCheckVariant(FCheckNode->CheckState);
      // The node's normal state is restored first, so DoCheckClick starts from the old unpressed
      // state. If the focus has moved to another node, the box only gets its look back and the new
      // state is dropped.
      if (FCheckNode == FFocusedNode) DoCheckClick(FCheckNode, FPendingCheckState);
      InvalidateNode(FCheckNode);
    }
    FCheckNode = nullptr;
  }
}
