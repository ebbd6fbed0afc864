// Scrolling: the offsets of the content in the window, the ranges and scroll bars that follow
// them, scrolling a node or a column into view, and the rows at the top and bottom.
#include "Branchwork.Core.h"

#include <QScrollBar>
#include <QSignalBlocker>
#include <QStyle>

#include <algorithm>

using TS = TBrambleTreeState;
using NS = TBrambleNodeState;
using OU = TOffsetUpdateOption;

// Converts the stored offset into the distance scrolled from the left edge, which is what the
// horizontal bar shows. Left to right it is just the negated offset. Right to left, offset 0 means
// the right end is in view: with a range of 1000 and a client width of 300, offset 0 gives 700 and
// offset -700 gives 0.
int32_t TBaseBrambleTree::VisibleOffsetX() const {
  if (UseRightToLeftAlignment()) return FRangeX + FOffsetX - ClientWidth();
  return -FOffsetX;
}

void TBaseBrambleTree::SetOffsetX(int32_t value) { ApplyOffsets(TPoint{value, FOffsetY}, DefaultScrollUpdateFlags); }

void TBaseBrambleTree::SetOffsetY(int32_t value) { ApplyOffsets(TPoint{FOffsetX, value}, DefaultScrollUpdateFlags); }

void TBaseBrambleTree::SetOffsetXY(TPoint value, TOffsetUpdateOptions options, const TRect* clipRect) {
  ApplyOffsets(value, options, clipRect);
}

// Clamps the wanted offsets, stores them, shifts the pixels and brings the bars in line. It
// returns false when nothing changed, and that also ends the recursion: the bar updates called
// below finish in SetOffsetX or SetOffsetY, which come back here with the offset already stored.
bool TBaseBrambleTree::ApplyOffsets(TPoint value, TOffsetUpdateOptions options, const TRect* clipRect) {
  // Offsets run from client size minus range up to 0. With a range of 1000 and a client width of
  // 300, -900 becomes -700 and 50 becomes 0. Content smaller than the window makes the lower limit
  // positive, and the outer min then pins the offset to 0.
  int32_t x = std::min(0, std::max(value.X, ClientWidth() - FRangeX));
  int32_t y = std::min(0, std::max(value.Y, ClientHeight() - FRangeY));
  int32_t dx = x - FOffsetX;
  // Right to left, a growing offset moves the content the other way on screen. From here on dx is
  // the on-screen shift, which OnScroll receives as well.
  if (UseRightToLeftAlignment()) dx = -dx;
  int32_t dy = y - FOffsetY;
  if (dx == 0 && dy == 0) return false;
  // Stored before any screen work, because the bar updates below read these fields.
  FOffsetX = x;
  FOffsetY = y;
  if (InState(TS::tsHint)) DoStateChange(0, Bit(TS::tsHint));
  // During an update block or without a window handle only the offsets change; OnScroll is still
  // told about it at the end.
  if (FUpdateCount == 0 && HandleAllocated()) {
    int32_t headerHeight = FHeader->Has(TBrambleHeaderOption::hoVisible) ? FHeader->Height() : 0;
    if ((options & Bit(OU::ouScrollClientArea)) && !InState(TS::tsToggling)) {
      int32_t fixedWidth = FHeader->UseColumns() ? FHeader->Columns().GetVisibleFixedWidth() : 0;
      QRect client(0, headerHeight, ClientWidth(), ClientHeight());
      // Fixed columns must stay put on a horizontal scroll, so only the area to their right is
      // shifted by dx. The vertical shift covers fixed columns too and therefore needs its own
      // call. The clip rectangle is not used on this path.
      if (dx != 0 && fixedWidth > 0) {
        viewport()->scroll(dx, 0, QRect(fixedWidth, headerHeight, ClientWidth() - fixedWidth, ClientHeight()));
        if (dy != 0) viewport()->scroll(0, dy, client);
      } else {
        QRect r = client;
        // The clip rectangle is given without the header, so the header height is added to get
        // viewport coordinates.
        if (clipRect) r = QRect(clipRect->Left, clipRect->Top + headerHeight, clipRect->Width(), clipRect->Height());
        viewport()->scroll(dx, dy, r);
      }
    }
    if (options & Bit(OU::ouUpdateScrollBars)) {
      bool repaint = options & Bit(OU::ouRepaintScrollBars);
      TScrollStyle bars = FScrollBarOptions->ScrollBars();
      bool horizontalAllowed = bars == TScrollStyle::ssHorizontal || bars == TScrollStyle::ssBoth;
      if (dx != 0) {
        if ((options & Bit(OU::ouRepaintHeader)) && headerHeight > 0)
          viewport()->update(QRect(0, 0, ClientWidth(), headerHeight));
        if (!InState(TS::tsSizing) && horizontalAllowed) UpdateHorizontalScrollBar(repaint);
      }
      // While the user drags the vertical slider its bar is left alone, so range and value do not
      // change under the thumb.
      if (dy != 0 && !InState(TS::tsSizing) && !InState(TS::tsThumbTracking)) {
        UpdateVerticalScrollBar(repaint);
        // Without columns the horizontal range is measured from the rows in view, so a vertical
        // scroll can change it.
        if (!FHeader->UseColumns() && !InState(TS::tsDrawSelecting) && !InState(TS::tsDrawSelPending) &&
            horizontalAllowed)
          UpdateHorizontalScrollBar(repaint);
      }
    }
  }
  DoScroll(dx, dy);
  return true;
}

void TBaseBrambleTree::DoScroll(int32_t deltaX, int32_t deltaY) {
  if (OnScroll) OnScroll(this, deltaX, deltaY);
}

// Ignores the deltas and derives both offsets from the bar positions. The right-to-left formula is
// the inverse of VisibleOffsetX: value 700 with client width 300 and range 1000 gives offset 0.
void TBaseBrambleTree::scrollContentsBy(int, int) {
  // Only the user moves the bars here: the tree sets their values with signals blocked.
  int32_t x = UseRightToLeftAlignment() ? ClientWidth() + horizontalScrollBar()->value() - FRangeX
                                        : -horizontalScrollBar()->value();
  // True only if the state is not set yet, so that the reset below never clears a state this call
  // did not set.
  bool tracking = verticalScrollBar()->isSliderDown() && !InState(TS::tsThumbTracking);
  if (tracking) DoStateChange(Bit(TS::tsThumbTracking));
  ApplyOffsets(TPoint{x, -verticalScrollBar()->value()}, DefaultScrollUpdateFlags);
  if (tracking) DoStateChange(0, Bit(TS::tsThumbTracking));
}

// ---------------------------------------------------------------------------------------------
// Ranges and bars

void TBaseBrambleTree::UpdateVerticalRange() {
  // The root's own height is part of TotalHeight but is no row to scroll to, so it is taken off: a
  // total of 218, a bottom space of 10 and a root height of 18 give a range of 210. The sum is
  // done in 64 bits, but the result must fit 32.
  if (FRoot->TotalHeight < FDefaultNodeHeight) FRoot->TotalHeight = FDefaultNodeHeight;
  FRangeY = int32_t(int64_t(FRoot->TotalHeight) + FBottomSpace - FRoot->NodeHeight);
}

void TBaseBrambleTree::UpdateHorizontalRange() {
  if (!HandleAllocated()) return;
  // With columns the range is their total width; otherwise it holds only for the rows now in view
  // and has to be measured again after a vertical scroll.
  FRangeX = FHeader->UseColumns() ? FHeader->Columns().TotalWidth() : GetMaxRightExtend();
}

void TBaseBrambleTree::UpdateRanges() {
  UpdateVerticalRange();
  UpdateHorizontalRange();
}

// Walks the rows from the top of the window to its bottom and returns the widest extent plus the
// margin, or 0 if there is no row. Rows outside the window do not count, which keeps the cost
// independent of the size of the tree.
int32_t TBaseBrambleTree::GetMaxRightExtend() {
  int32_t top = 0;
  PBrambleNode node = GetNodeAt(0, 0, true, top);
  if (!node) return 0;
  bool showRoot = FOptions->Has(TBramblePaintOption::toShowRoot);
  int32_t indent = int32_t(FIndent) * int32_t(GetNodeLevel(node) + (showRoot ? 1 : 0));
  int32_t imageWidths = 0;
  if (StateImages()) imageWidths += GetImageSize(StateImages()).X + 2;
  if (Images()) imageWidths += GetImageSize(Images()).X + 2;
  int32_t result = 0;
  int32_t clientHeight = ClientHeight();
  while (node) {
    // Rows are initialized before they are measured, so the walk can run initialization code.
    if (!node->Has(NS::nsInitialized)) InitNode(node);
    int32_t extent = indent + imageWidths;
    if (FOptions->Has(TBrambleMiscOption::toCheckSupport) && node->CheckType != TCheckType::ctNone)
      extent += CheckImageSize().X + 2;
    extent += DoGetNodeWidth(node, NoColumn) + DoGetNodeExtraWidth(node, NoColumn);
    result = std::max(result, extent);
    top += int32_t(NodeHeight(node));
    if (top > clientHeight) break;
    PBrambleNode next = GetNextVisible(node, true);
    // The indent follows the change in level instead of being computed afresh: from level 1 to
    // level 3 with FIndent 18 it grows by 36, and on the way back it shrinks by the same amount.
    if (next) indent += (int32_t(GetNodeLevel(next)) - int32_t(GetNodeLevel(node))) * int32_t(FIndent);
    node = next;
  }
  return result + FMargin;
}

void TBaseBrambleTree::DoShowScrollBar(TBrambleScrollBar bar, bool show) {
  Qt::ScrollBarPolicy policy = show ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff;
  if (bar == TBrambleScrollBar::sbHorizontal) setHorizontalScrollBarPolicy(policy);
  else setVerticalScrollBarPolicy(policy);
  if (OnShowScrollBar) OnShowScrollBar(this, bar, show);
}

// The state holds 2 for shown and 1 for hidden; with any other value the first call goes through.
// It is stored before the bar changes, so a nested call with the same wish returns at once.
void TBaseBrambleTree::ShowScrollBarCached(TBrambleScrollBar bar, bool show, uint8_t& state) {
  uint8_t wanted = show ? 2 : 1;
  if (state == wanted) return;
  state = wanted;
  DoShowScrollBar(bar, show);
}

// Recomputes the range, shows or hides the bar, loads it, and then takes the offset back from it.
// The range is refreshed even during tsUpdating, though the bar is not.
void TBaseBrambleTree::UpdateHorizontalScrollBar(bool) {
  if (!HandleAllocated()) return;
  UpdateHorizontalRange();
  if (InState(TS::tsUpdating)) return;
  TScrollStyle bars = FScrollBarOptions->ScrollBars();
  int32_t newOffset = FOffsetX;
  QScrollBar* bar = horizontalScrollBar();
  if (bars == TScrollStyle::ssHorizontal || bars == TScrollStyle::ssBoth) {
    int32_t client = std::max(0, ClientWidth());
    bool needed = client < FRangeX;
    if (needed || FScrollBarOptions->AlwaysVisible()) {
      ShowScrollBarCached(TBrambleScrollBar::sbHorizontal, true, FHorzBarState);
      // Showing the bar can resize the viewport, so the width and the need for scrolling are
      // determined again.
      client = std::max(0, ClientWidth());
      needed = client < FRangeX;
      // Without the block, setting the range or value would reach scrollContentsBy and apply
      // offsets from a half-configured bar.
      QSignalBlocker block(bar);
      bar->setRange(0, std::max(0, FRangeX - client));
      bar->setPageStep(client);
      bar->setSingleStep(FScrollBarOptions->HorizontalIncrement);
      bar->setValue(VisibleOffsetX());
      bar->setEnabled(needed);
    } else {
      ShowScrollBarCached(TBrambleScrollBar::sbHorizontal, false, FHorzBarState);
      QSignalBlocker block(bar);
      bar->setRange(0, 0);
      bar->setValue(0);
    }
    // The bar clamps its value to its range, so reading it back corrects a stale offset. If the
    // range shrank to 400 with a client width of 300, offset -200 asks for 200, the bar holds 100
    // and the new offset is -100.
    int32_t position = bar->value();
    newOffset = UseRightToLeftAlignment() ? ClientWidth() + position - FRangeX : -position;
  } else {
    ShowScrollBarCached(TBrambleScrollBar::sbHorizontal, false, FHorzBarState);
  }
  SetOffsetX(newOffset);
}

// Works like its horizontal counterpart, except that the range is refreshed even without a window
// handle and the text direction plays no part.
void TBaseBrambleTree::UpdateVerticalScrollBar(bool) {
  UpdateVerticalRange();
  if (!HandleAllocated()) return;
  if (InState(TS::tsUpdating)) return;
  TScrollStyle bars = FScrollBarOptions->ScrollBars();
  int32_t newOffset = FOffsetY;
  QScrollBar* bar = verticalScrollBar();
  if (bars == TScrollStyle::ssVertical || bars == TScrollStyle::ssBoth) {
    int32_t client = std::max(0, ClientHeight());
    bool needed = client < FRangeY;
    if (needed || FScrollBarOptions->AlwaysVisible()) {
      ShowScrollBarCached(TBrambleScrollBar::sbVertical, true, FVertBarState);
      client = std::max(0, ClientHeight());
      needed = client < FRangeY;
      QSignalBlocker block(bar);
      bar->setRange(0, std::max(0, FRangeY - client));
      bar->setPageStep(client);
      bar->setSingleStep(FScrollBarOptions->VerticalIncrement);
      bar->setValue(-FOffsetY);
      bar->setEnabled(needed);
    } else {
      ShowScrollBarCached(TBrambleScrollBar::sbVertical, false, FVertBarState);
      QSignalBlocker block(bar);
      bar->setRange(0, 0);
      bar->setValue(0);
    }
    newOffset = -bar->value();
  } else {
    ShowScrollBarCached(TBrambleScrollBar::sbVertical, false, FVertBarState);
  }
  SetOffsetY(newOffset);
}

void TBaseBrambleTree::UpdateScrollBars(bool doRepaint) {
  if (!HandleAllocated()) return;
  // The vertical bar goes first because showing or hiding it can change the client width that the
  // horizontal bar is computed from.
  UpdateVerticalScrollBar(doRepaint);
  UpdateHorizontalScrollBar(doRepaint);
}

// ---------------------------------------------------------------------------------------------
// Into view

bool TBaseBrambleTree::ScrollIntoView(PBrambleNode node, bool center, bool horizontally) {
  // Returns true once a scroll has been requested, even if clamping leaves the offset as it was.
  if (!HandleAllocated() || !node || node == FRoot) return false;
  std::vector<PBrambleNode> collapsed;
  for (PBrambleNode p = node->Parent; p && p != FRoot; p = p->Parent)
    if (!p->Has(NS::nsExpanded)) collapsed.push_back(p);
  // Ancestors were collected from the node upward, so the reverse order expands the outermost
  // first.
  for (auto it = collapsed.rbegin(); it != collapsed.rend(); ++it) ToggleNode(*it);
  TBrambleTreeColumns& cols = FHeader->Columns();
  TColumnIndex column = FHeader->UseColumns() && cols.IsValidColumn(FFocusedColumn) ? FFocusedColumn : NoColumn;
  TRect r = GetDisplayRect(node, column, !FOptions->Has(TBrambleMiscOption::toGridExtensions));
  // Takes the header off, so that 0 is the top of the first row in view and the client height is
  // the lower limit.
  if (FHeader->Has(TBrambleHeaderOption::hoVisible)) r.Offset(0, -FHeader->Height());
  int32_t clientHeight = ClientHeight();
  bool scrolled = false;
  if (r.Top < 0) {
    // A row top at -40 with offset -100 gives -60, which puts the row at the upper edge. Centering
    // adds half the client height, so the row's top lands in the middle.
    SetOffsetY(center ? FOffsetY + clientHeight / 2 - r.Top : FOffsetY - r.Top);
    scrolled = true;
  } else if (center || r.Bottom > clientHeight) {
    // A row bottom at 230 in a client height of 200 moves offset -100 to -130. Centering puts the
    // row's bottom in the middle and also moves rows already in view.
    int32_t y = center ? FOffsetY + clientHeight / 2 - r.Bottom : FOffsetY + clientHeight - r.Bottom;
    if (!FHeader->UseColumns()) {
      TScrollStyle bars = FScrollBarOptions->ScrollBars();
      bool counted = (bars == TScrollStyle::ssHorizontal || bars == TScrollStyle::ssBoth) &&
                     (FScrollBarOptions->AlwaysVisible() || ClientWidth() < FRangeX);
      if (!counted && ClientWidth() < FRangeX) y -= style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, this);
    }
    SetOffsetY(y);
    scrolled = true;
  }
  // The column call stands on the left of the || so that it runs even if the row has already been
  // scrolled.
  if (horizontally) scrolled = ScrollIntoView(FFocusedColumn, center) || scrolled;
  return scrolled;
}

// Returns false only if columns are not in use or the index is invalid; a column that needs no
// scrolling still gives true. Positions are worked out as distances from the left edge and turned
// into an offset at the end.
bool TBaseBrambleTree::ScrollIntoView(TColumnIndex column, bool center) {
  TBrambleTreeColumns& cols = FHeader->Columns();
  if (!FHeader->UseColumns() || !cols.IsValidColumn(column)) return false;
  TBrambleTreeColumn* col = cols[column];
  int32_t colLeft = col->GetLeft();
  int32_t width = col->Width();
  int32_t colRight = colLeft + width;
  int32_t fixedWidth = cols.GetVisibleFixedWidth();
  int32_t clientWidth = ClientWidth();
  int32_t visible = VisibleOffsetX();
  int32_t newPos = visible;
  if (center) {
    // Centers the column in the part right of the fixed columns. With visible 0, left 500, width
    // 100, fixed width 100 and client width 400 the result is 300; the column then spans 200 to
    // 300, around 250, the middle of 100 to 400.
    newPos = visible + colLeft - fixedWidth / 2 - clientWidth / 2 + width / 2;
  } else {
    if (col->Fixed()) return true;
    // Moves just far enough: a right edge at 450 in a client width of 400 turns position 100 into
    // 150. A left edge hidden behind the fixed columns is brought to their right border instead.
    if (colRight > clientWidth) newPos = colRight + visible - clientWidth;
    else if (colLeft < fixedWidth) newPos = visible + colLeft - fixedWidth;
  }
  if (newPos == visible) return true;
  SetOffsetX(UseRightToLeftAlignment() ? newPos + clientWidth - FRangeX : -newPos);
  return true;
}

PBrambleNode TBaseBrambleTree::TopNode() {
  int32_t top = 0;
  return GetNodeAt(0, 0, true, top);
}

PBrambleNode TBaseBrambleTree::BottomNode() {
  // The last pixel row in view is ClientHeight() - 1, as rows count from 0.
  int32_t top = 0;
  return GetNodeAt(0, ClientHeight() - 1, true, top);
}
