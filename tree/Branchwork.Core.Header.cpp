// The header: settings, fixed-area constraints, and the mouse protocol (splitter tracking,
// height tracking, column dragging and clicks).
#include "Branchwork.Core.h"

#include <QApplication>
#include <QCursor>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>

#include <algorithm>
#include <cmath>

using CO = TBrambleColumnOption;
using HO = TBrambleHeaderOption;
using HS = THeaderState;
using TS = TBrambleTreeState;

// ---------------------------------------------------------------------------------------------
// Fixed-area constraints

void TBrambleFixedAreaConstraints::SetMaxHeightPercent(uint8_t v) {
  // A maximum of 0 means no limit, so it leaves the minimum alone. A nonzero maximum below the
  // minimum pulls the minimum down with it: with minimum 30, setting 20 leaves both at 20.
  if (v != 0 && v < FMinHeightPercent) FMinHeightPercent = v;
  FMaxHeightPercent = v;
  Change();
}
void TBrambleFixedAreaConstraints::SetMaxWidthPercent(uint8_t v) {
  if (v != 0 && v < FMinWidthPercent) FMinWidthPercent = v;
  FMaxWidthPercent = v;
  Change();
}
void TBrambleFixedAreaConstraints::SetMinHeightPercent(uint8_t v) {
  // The mirror case pushes the maximum up, but only if one is set, because raising a 0 would turn
  // "no limit" into a limit. With maximum 40, setting 60 leaves both at 60.
  if (FMaxHeightPercent != 0 && v > FMaxHeightPercent) FMaxHeightPercent = v;
  FMinHeightPercent = v;
  Change();
}
void TBrambleFixedAreaConstraints::SetMinWidthPercent(uint8_t v) {
  if (FMaxWidthPercent != 0 && v > FMaxWidthPercent) FMaxWidthPercent = v;
  FMinWidthPercent = v;
  Change();
}
void TBrambleFixedAreaConstraints::Assign(const TBrambleFixedAreaConstraints& s) {
  // The fields are copied directly rather than through the setters, so the pairs cannot adjust
  // each other halfway through and Change runs once for the whole copy.
  FMaxHeightPercent = s.FMaxHeightPercent;
  FMaxWidthPercent = s.FMaxWidthPercent;
  FMinHeightPercent = s.FMinHeightPercent;
  FMinWidthPercent = s.FMinWidthPercent;
  Change();
}

// ---------------------------------------------------------------------------------------------
// Header settings

TBrambleHeader::TBrambleHeader(TBaseBrambleTree* owner) : FOwner(owner) {
  FColumns = std::make_unique<TBrambleTreeColumns>(this);
  // Height and default height start out equal. SetDefaultHeight relies on this equality to tell
  // whether the height still follows the default.
  FHeight = FDefaultHeight = owner->Scale96ToFont(25);
  FMinHeight = owner->Scale96ToFont(10);
  FFixedAreaConstraints.OnChange = [this] { FixedAreaChanged(); };
  // Image list notifications can arrive while the tree is being torn down, so both callbacks check
  // Destroying before asking for a repaint.
  FImages.OnChange = [this] {
    if (!FOwner->Destroying()) Invalidate();
  };
  FImages.OnFreed = [this] {
    if (!FOwner->Destroying()) Invalidate();
  };
}

TBrambleHeader::~TBrambleHeader() {
  // The image list is detached and the constraint callback, which captures this, is dropped before
  // the columns are destroyed.
  FImages.Attach(nullptr);
  FFixedAreaConstraints.OnChange = nullptr;
  FColumns.reset();
}

void TBrambleHeader::FixedAreaChanged() {
  // Without a window handle the work is put off: the pending flag records that the layout still
  // has to be computed.
  if (FOwner->HandleAllocated()) RecalculateHeader();
  else FRecalculatePending = true;
}

void TBrambleHeader::SetAutoSizeIndex(TColumnIndex value) {
  if (value == FAutoSizeIndex) return;
  FAutoSizeIndex = value;
  if (Has(HO::hoAutoResize)) FColumns->AdjustAutoSize(InvalidColumn, false);
}

void TBrambleHeader::SetBackground(TColor value) {
  if (value == FBackground) return;
  FBackground = value;
  Invalidate();
}

void TBrambleHeader::SetDefaultHeight(int32_t value) {
  // std::clamp needs a lower bound no greater than the upper one, hence the inner max.
  value = std::clamp(value, FMinHeight, std::max(FMinHeight, FMaxHeight));
  // The height follows the default only while the two are equal, so this test must run before
  // FDefaultHeight is overwritten. If both are 25, a new default of 40 moves both; a height of 30
  // would stay at 30.
  if (FHeight == FDefaultHeight) SetHeight(value);
  FDefaultHeight = value;
}

void TBrambleHeader::SetHeight(int32_t value) {
  TBaseBrambleTree* tree = FOwner;
  // Percentage limits need a real client size. Until a handle exists the value is stored unclamped
  // and a recalculation is requested.
  if (!tree->HandleAllocated()) {
    FHeight = value;
    FRecalculatePending = true;
    return;
  }
  // Percentages are taken of the client height plus, when the header is shown, its present height.
  int32_t ch = tree->ClientHeight() + (Has(HO::hoVisible) ? FHeight : 0);
  int32_t maxPct = FFixedAreaConstraints.MaxHeightPercent(), minPct = FFixedAreaConstraints.MinHeightPercent();
  int32_t maxH = ch * maxPct / 100, minH = ch * minPct / 100;
  // Percentage limits override the pixel limits. With a base of 100 and a maximum of 5 percent,
  // maxH is 5, so a pixel minimum of 10 gives way and the lower bound becomes 5.
  int32_t lower = maxPct > 0 ? std::min(FMinHeight, maxH) : FMinHeight;
  int32_t upper = minPct > 0 ? std::max(FMaxHeight, minH) : FMaxHeight;
  value = std::min(upper, std::max(lower, value));
  if (minPct > 0) value = std::max(value, minH);
  // The percentage maximum is applied last, so it wins over every earlier bound. With a base of
  // 400 and a maximum of 50 percent, a request for 300 ends at 200.
  if (maxPct > 0) value = std::min(value, maxH);
  if (value == FHeight) return;
  FHeight = value;
  // The header rectangle is not rebuilt while the tree is loading or while a header recalculation
  // is already running.
  if (!tree->Loading() && !InState(HS::hsRecalculating)) UpdateHeaderRect();
  tree->InvalidateTree();
}

void TBrambleHeader::SetMinHeight(int32_t value) {
  if (value < 0) value = 0;
  // The minimum can never exceed the maximum. Passing the current height through SetHeight again
  // then applies the new limit to it.
  FMinHeight = std::min(value, FMaxHeight);
  SetHeight(FHeight);
}

void TBrambleHeader::SetMaxHeight(int32_t value) {
  // Here the minimum wins: a maximum below it is raised to it, and the current height is then
  // checked again.
  FMaxHeight = std::max(value, FMinHeight);
  SetHeight(FHeight);
}

// With no columns the answer is NoColumn, whatever FMainColumn still holds.
TColumnIndex TBrambleHeader::MainColumn() const { return FColumns->Count() > 0 ? FMainColumn : NoColumn; }

void TBrambleHeader::SetMainColumn(TColumnIndex value) {
  TBaseBrambleTree* tree = FOwner;
  // While loading, the index is stored without a range check, so it does not depend on the columns
  // being present yet.
  if (tree->Loading()) {
    FMainColumn = value;
    return;
  }
  // An index out of range is moved to the nearest column: with 3 columns, 5 becomes 2 and a
  // negative value becomes 0.
  value = FColumns->Count() == 0 ? NoColumn : std::clamp(value, 0, FColumns->Count() - 1);
  if (value == FMainColumn) return;
  FMainColumn = value;
  bool extendedFocus = tree->TreeOptions().Has(TBrambleSelectionOption::toExtendedFocus);
  if (tree->HandleAllocated()) {
    tree->MainColumnChanged();
    // Without toExtendedFocus the focused column follows the main column. Before a handle exists,
    // the branch below writes the field directly instead of going through SetFocusedColumn.
    if (!extendedFocus) tree->SetFocusedColumn(value);
    tree->InvalidateTree();
  } else if (!extendedFocus) {
    tree->FFocusedColumn = value;
  }
}

void TBrambleHeader::SetOptions(TBrambleHeaderOptions value) {
  // Only the differences matter below: options newly switched on and options newly switched off.
  // An option present in both values triggers nothing.
  TBrambleHeaderOptions toBeSet = value & ~FOptions;
  TBrambleHeaderOptions toBeCleared = FOptions & ~value;
  FOptions = value;
  TBaseBrambleTree* tree = FOwner;
  // While loading, the options are only recorded, so a stored height is not doubled by the group
  // view step that follows.
  if (tree->Loading()) return;
  // Group view needs room for a second band, so switching it on doubles the height and switching
  // it off halves it: 25 becomes 50 and then 25 again. The field is written directly, so the
  // limits in SetHeight are not applied here.
  if (toBeSet & Bit(HO::hoGroupView)) FHeight *= 2;
  else if (toBeCleared & Bit(HO::hoGroupView)) FHeight /= 2;
  // Switching auto-resize either way redistributes the widths, which can change the horizontal
  // scroll range too.
  if (((toBeSet | toBeCleared) & Bit(HO::hoAutoResize)) && FColumns->Count() > 0) {
    FColumns->AdjustAutoSize(InvalidColumn, false);
    if (tree->HandleAllocated()) {
      tree->UpdateHorizontalScrollBar(false);
      if (toBeSet & Bit(HO::hoAutoResize)) tree->InvalidateTree();
    }
  }
  if (tree->HandleAllocated()) {
    if ((toBeSet | toBeCleared) & Bit(HO::hoVisible)) UpdateHeaderRect();
    Invalidate();
    tree->InvalidateTree();
  }
}

void TBrambleHeader::SetSortColumn(TColumnIndex value) {
  if (FOwner->Loading()) FSortColumn = value;
  else DoSetSortColumn(value);
}

void TBrambleHeader::DoSetSortColumn(TColumnIndex value) {
  // The lower bound is NoColumn, so the sort column can be cleared. An index past the end becomes
  // the last one: with 3 columns, 7 becomes 2.
  value = std::clamp(value, NoColumn, FColumns->Count() - 1);
  if (value == FSortColumn) return;
  if (FColumns->IsValidColumn(FSortColumn)) Invalidate((*FColumns)[FSortColumn]);
  FSortColumn = value;
  if (FColumns->IsValidColumn(FSortColumn)) Invalidate((*FColumns)[FSortColumn]);
  // Sorting happens at once only if one of the two auto-sort options is on and no update block is
  // open. Inside an update block just the column is recorded.
  if ((FOwner->TreeOptions().Has(TBrambleAutoOption::toAutoSort) || Has(HO::hoHeaderClickAutoSort)) &&
      FOwner->UpdateCount() == 0)
    FOwner->SortTree(FSortColumn, FSortDirection, true);
}

void TBrambleHeader::SetSortDirection(TSortDirection value) {
  if (value == FSortDirection) return;
  // The new direction is stored before SortTree runs, since that call passes on the field. The
  // conditions for sorting match those for a changed sort column.
  FSortDirection = value;
  Invalidate();
  if ((FOwner->TreeOptions().Has(TBrambleAutoOption::toAutoSort) || Has(HO::hoHeaderClickAutoSort)) &&
      FOwner->UpdateCount() == 0)
    FOwner->SortTree(FSortColumn, FSortDirection, true);
}

void TBrambleHeader::SetStyle(TBrambleHeaderStyle value) {
  if (value == FStyle) return;
  FStyle = value;
  if (!FOwner->Loading()) Invalidate();
}

void TBrambleHeader::SetImages(TCustomImageList* value) {
  if (FImages.List() == value) return;
  FImages.Attach(value);
  if (!FOwner->Loading()) Invalidate();
}

void TBrambleHeader::SetImagesWidth(int32_t value) {
  if (FImagesWidth == value) return;
  FImagesWidth = value;
  Invalidate();
}

TScaledImageListResolution TBrambleHeader::ImageResolution(float scale) const {
  if (!FImages.List()) return {};
  // FImagesWidth is given as a width at 96 PPI, and the scale factor then selects the resolution
  // to use.
  return FImages.List()->ResolutionForPPI(FImagesWidth, 96, scale);
}

bool TBrambleHeader::HasHeaderGlyph(const TBrambleTreeColumn* column) const {
  if (!Has(TBrambleHeaderOption::hoShowImages)) return false;
  // A check box counts as a glyph even without an image list. Otherwise the column needs an image
  // index that exists in the list.
  if (column->CheckBox()) return true;
  TCustomImageList* images = FImages.List();
  return images && column->ImageIndex() >= 0 && column->ImageIndex() < images->Count();
}

void TBrambleHeader::Assign(const TBrambleHeader& s) {
  FAutoSizeIndex = s.FAutoSizeIndex;
  FBackground = s.FBackground;
  // The columns must be copied before the main and sort columns are set below, because those
  // setters clamp against the number of columns present.
  FColumns->Assign(*s.FColumns);
  FontFamily = s.FontFamily;
  FontSize = s.FontSize;
  FontColor = s.FontColor;
  FFixedAreaConstraints.Assign(s.FFixedAreaConstraints);
  SetHeight(s.FHeight);
  SetMainColumn(s.MainColumn());
  SetOptions(s.FOptions);
  FParentFont = s.FParentFont;
  PopupMenu = s.PopupMenu;
  SetSortColumn(s.FSortColumn);
  SetSortDirection(s.FSortDirection);
  SetStyle(s.FStyle);
  SetImages(s.Images());
  SetImagesWidth(s.FImagesWidth);
  RecalculateHeader();
}

void TBrambleHeader::ChangeScale(int m, int d) {
  // A zero divisor would make the scaling below meaningless, so the call is ignored.
  if (d == 0) return;
  // nearbyint rounds halves to the even neighbour in the default rounding mode: scaling by 3/2
  // turns 25 into 38 (from 37.5) and 35 into 52 (from 52.5).
  auto mul = [&](int32_t v) { return int32_t(std::nearbyint(double(v) * m / d)); };
  // A font taken over from the parent is not scaled here; only the header's own font size is.
  if (!FParentFont) FontSize = float(double(FontSize) * m / d);
  SetHeight(mul(FHeight));
  for (int i = 0; i < FColumns->Count(); ++i) (*FColumns)[i]->SetWidth(mul((*FColumns)[i]->Width()));
}

void TBrambleHeader::ScaleMetrics(double xFactor, double yFactor) {
  auto sc = [](int32_t v, double f) { return int32_t(std::nearbyint(v * f)); };
  TBaseBrambleTree* tree = FOwner;
  // A metric equal to its standard value at the current font scale is already right, and
  // multiplying it would scale it twice. Only values that differ from the standard are multiplied,
  // and the same test guards the other metrics here.
  if (FDefaultHeight != tree->Scale96ToFont(25)) FDefaultHeight = sc(FDefaultHeight, yFactor);
  if (FHeight != tree->Scale96ToFont(25)) FHeight = sc(FHeight, yFactor);
  if (FMinHeight != tree->Scale96ToFont(10)) FMinHeight = sc(FMinHeight, yFactor);
  if (FColumns->DefaultWidth() != tree->Scale96ToFont(50)) FColumns->SetDefaultWidth(sc(FColumns->DefaultWidth(), xFactor));
  for (int i = 0; i < FColumns->Count(); ++i) {
    TBrambleTreeColumn* c = (*FColumns)[i];
    // A maximum of 10000 or more is left as it is, while smaller maxima grow or shrink with the
    // column.
    if (c->MaxWidth() < 10000) c->FMaxWidth = sc(c->MaxWidth(), xFactor);
    c->SetWidth(sc(c->Width(), xFactor));
    c->FMinWidth = sc(c->MinWidth(), xFactor);
    if (c->Spacing() != tree->Scale96ToFont(3)) c->FSpacing = sc(c->Spacing(), xFactor);
    if (c->Margin() != tree->Scale96ToFont(4)) c->FMargin = sc(c->Margin(), xFactor);
  }
}

bool TBrambleHeader::AllowFocus(TColumnIndex column) const {
  return FColumns->IsValidColumn(column) && (*FColumns)[column]->Has(CO::coAllowFocus);
}

TShiftState TBrambleHeader::GetShiftState() const {
  // This asks for the current keyboard state instead of using modifiers stored in an event, so it
  // also works where no event is at hand, as in HandleClick.
  Qt::KeyboardModifiers m = QGuiApplication::queryKeyboardModifiers();
  TShiftState s = 0;
  if (m & Qt::ShiftModifier) s |= TShiftState(Bit(TShiftStateMember::ssShift));
  if (m & Qt::AltModifier) s |= TShiftState(Bit(TShiftStateMember::ssAlt));
  if (m & Qt::ControlModifier) s |= TShiftState(Bit(TShiftStateMember::ssCtrl));
  if (m & Qt::MetaModifier) s |= TShiftState(Bit(TShiftStateMember::ssMeta));
  return s;
}

bool TBrambleHeader::InHeader(TPoint p) const { return FOwner->HeaderRect().Contains(p.X, p.Y); }

bool TBrambleHeader::InHeaderSplitterArea(TPoint p) const {
  if (!Has(HO::hoVisible)) return false;
  TRect r = FOwner->HeaderRect();
  // The grab strip reaches two pixels to each side of the lower edge: with the bottom at 25, Y
  // from 23 to 27 counts. Part of it therefore lies below the header, where InHeader may already
  // be false.
  return p.X >= r.Left && p.X < r.Right && p.Y >= r.Bottom - 2 && p.Y <= r.Bottom + 2;
}

bool TBrambleHeader::GroupBandShown() const {
  for (int i = 0; i < FColumns->Count(); ++i)
    if ((*FColumns)[i]->Visible() && !(*FColumns)[i]->GroupText.empty()) return true;
  return false;
}

bool TBrambleHeader::FindSplitterColumn(TPoint p) {
  TBrambleTreeColumns& cols = *FColumns;
  // The result is left in TrackIndex, which is reset first, so a miss leaves NoColumn behind.
  // Callers read the column from there.
  cols.TrackIndex = NoColumn;
  if (cols.Count() == 0) return false;
  TBaseBrambleTree* tree = FOwner;
  int32_t fixedWidth = cols.GetVisibleFixedWidth();
  bool inFixed = p.X <= fixedWidth;
  const auto& order = cols.PositionToIndex();
  // The walk goes from the rightmost column to the left. It starts at the right end of all
  // columns, shifted by the scroll offset, and subtracts each visible width in turn.
  int32_t edge = cols.TotalWidth() + tree->EffectiveOffsetX();
  for (auto it = order.rbegin(); it != order.rend(); ++it) {
    TBrambleTreeColumn* c = cols[*it];
    if (!c->Visible()) continue;
    // A fixed column does not scroll, so its edge comes from its own position rather than from the
    // running edge.
    int32_t r = c->Fixed() ? c->Left() + c->Width() : edge;
    // Scrolling columns are skipped when the point lies over the fixed area, since their edges are
    // hidden there. An edge at 100 catches X from 98 to 104. If a column of zero width shares that
    // edge, it is found first because it stands further right, so it can be pulled open again.
    if (!(inFixed && !c->Fixed()) && r - 3 < p.X && p.X < r + 5) {
      bool allowed = c->Visible() && c->Has(CO::coResizable);
      // The handler gets the column's own setting and may change it either way. On refusal the
      // search goes on to the next column on the left.
      if (tree->OnCanSplitterResizeColumn) tree->OnCanSplitterResizeColumn(this, p, *it, allowed);
      if (allowed) {
        cols.TrackIndex = *it;
        // The start X is the column's left edge, so during tracking the new width is simply the
        // mouse X minus this value.
        FTrackStart = {c->Fixed() ? c->Left() : r - c->Width(), p.Y};
        return true;
      }
    }
    edge -= c->Width();
  }
  return false;
}

// A splitter under the point qualifies inside the header, and below it only between the last
// fixed and the first scrolling column, within the rows.
bool TBrambleHeader::SplitterHit(TPoint p) {
  if (!Has(HO::hoColumnResize) || !FindSplitterColumn(p)) return false;
  if (InHeader(p)) return true;
  TBrambleTreeColumns& cols = *FColumns;
  TBrambleTreeColumn* c = cols[cols.TrackIndex];
  if (!c->Fixed()) return false;
  TColumnIndex next = cols.GetNextVisibleColumn(cols.TrackIndex);
  // Below the header only the border between the fixed and the scrolling columns can be grabbed,
  // so another fixed column to the right rules it out.
  if (next == InvalidColumn || cols[next]->Fixed()) return false;
  // The rows end at the header's bottom plus their total height plus the scroll offset: with 25,
  // 200 and an offset of -50, the limit is 175.
  int32_t rowsBottom = FOwner->HeaderRect().Bottom + int32_t(FOwner->RangeY()) + FOwner->OffsetY();
  return p.Y <= rowsBottom;
}

void TBrambleHeader::Invalidate(TBrambleTreeColumn*, bool) {
  // Both parameters are ignored: a request for one column repaints the whole header band.
  if (!Has(HO::hoVisible) || !FOwner->HandleAllocated()) return;
  FOwner->viewport()->update(0, 0, FOwner->ClientWidth(), FOwner->HeaderRect().Bottom);
}

void TBrambleHeader::UpdateHeaderRect() {
  if (FOwner->HandleAllocated()) FOwner->UpdateHeaderRect();
}

void TBrambleHeader::UpdateHoverColumn(TPoint p) {
  TBrambleTreeColumns& cols = *FColumns;
  // The upper half belongs to the group band when one is shown, so no column is hot there.
  TColumnIndex hover = (GroupBandShown() && p.Y < FHeight / 2) ? NoColumn : cols.ColumnFromPosition(p, true);
  // Both "nothing here" results are folded into one value, so that switching between them causes
  // no repaint.
  if (hover == InvalidColumn) hover = NoColumn;
  if (hover != cols.HoverIndex) {
    cols.HoverIndex = hover;
    Invalidate();
  }
}

void TBrambleHeader::DetermineDownColumn(TPoint p) {
  TBrambleTreeColumns& cols = *FColumns;
  if (GroupBandShown() && p.Y < FHeight / 2) return;
  TColumnIndex c = cols.ColumnFromPosition(p, true);
  // A press registers only on a column that is both clickable and enabled. The release handler
  // later compares its own hit with this DownIndex.
  if (c >= 0 && c != cols.DownIndex && cols[c]->Has(CO::coAllowClick) && cols[c]->Has(CO::coEnabled)) {
    cols.DownIndex = c;
    // The image rectangle has meaning only once FHasImageRect is set, so that flag is tested
    // first.
    cols.CheckBoxHit = cols[c]->FHasImageRect && cols[c]->FImageRect.Contains(p.X, p.Y) && cols[c]->CheckBox();
    Invalidate();
  }
}

void TBrambleHeader::DragTo(TPoint p) {
  TBrambleTreeColumns& cols = *FColumns;
  TColumnIndex target = cols.ColumnFromPosition(p, true);
  if (target == InvalidColumn) target = NoColumn;
  bool before = false;
  if (target >= 0) {
    TBrambleTreeColumn* c = cols[target];
    int32_t left = c->GetLeft();
    // The left half of a column means dropping before it, the right half after it. For a column at
    // 100 with width 80 the split is at 140, so X 130 drops before and 150 after.
    before = p.X < left + c->Width() / 2;
  }
  if (target != cols.DropTarget || before != cols.DropBefore) {
    cols.DropTarget = target;
    cols.DropBefore = before;
    Invalidate();
  }
}

bool TBrambleHeader::HandleHeaderMouseMove(QMouseEvent* me) {
  TBrambleTreeColumns& cols = *FColumns;
  TBaseBrambleTree* tree = FOwner;
  TPoint p{int32_t(me->position().x()), int32_t(me->position().y())};
  // The first move after the press only turns the pending state into tracking; the size changes
  // from the next move on. A press without any move therefore never reaches the tracking state,
  // and no after-tracking event follows.
  if (InState(HS::hsColumnWidthTrackPending)) {
    Leave(HS::hsColumnWidthTrackPending);
    Enter(HS::hsColumnWidthTracking);
    return true;
  }
  if (InState(HS::hsHeightTrackPending)) {
    Leave(HS::hsHeightTrackPending);
    Enter(HS::hsHeightTracking);
    return true;
  }
  if (InState(HS::hsColumnWidthTracking)) {
    // The handler can veto this single step. FTrackPoint is passed by reference, so a change to it
    // lasts for the following moves.
    if (DoColumnWidthTracking(cols.TrackIndex, FShiftState, FTrackPoint, p)) {
      int32_t newWidth = p.X - FTrackStart.X;
      TColumnIndex neighbour = cols.GetNextVisibleColumn(cols.TrackIndex);
      TBrambleTreeColumn* track = cols[cols.TrackIndex];
      // When the auto-size column itself is dragged, its right neighbour absorbs the difference
      // and auto-sizing settles the rest. With widths 100 and 80, a drag to 120 sets the neighbour
      // to 80 + 100 - 120 = 60.
      if (Has(HO::hoAutoResize) && cols.TrackIndex == FAutoSizeIndex && neighbour != InvalidColumn &&
          cols[neighbour]->Has(CO::coResizable) && newWidth > track->MinWidth() && newWidth < track->MaxWidth()) {
        cols[neighbour]->SetWidth(cols[neighbour]->Width() + track->Width() - newWidth);
      } else {
        track->SetWidth(newWidth);
      }
    }
    return true;
  }
  if (InState(HS::hsHeightTracking)) {
    // Y becomes the distance from the present height, and the handler may alter it before it is
    // added back. With a height of 25 and the mouse at 40, the distance is 15 and the new height
    // 40.
    p.Y -= FHeight;
    if (DoHeightTracking(p, FShiftState)) SetHeight(FHeight + p.Y);
    return true;
  }
  if (InState(HS::hsDragPending)) {
    QPoint global = me->globalPosition().toPoint();
    // Permission is asked before the distance is tested, so the dragging event can be raised on
    // several moves while the drag is still pending.
    bool allowed = Has(HO::hoDrag) && tree->DoHeaderDragging(cols.DownIndex);
    if (!allowed) return false;
    int threshold = QApplication::startDragDistance();
    // The drag starts once the mouse has moved further than the system distance along at least one
    // axis.
    if (std::abs(global.x() - FDragStart.X) <= threshold && std::abs(global.y() - FDragStart.Y) <= threshold) return false;
    // Clearing the pressed column keeps the release that ends the drag from being handled as a
    // click.
    cols.DownIndex = NoColumn;
    cols.HoverIndex = NoColumn;
    cols.DropTarget = NoColumn;
    // The dragged column is looked up at the point of the press, because by now the mouse may
    // already be over another column.
    QPoint local = tree->viewport()->mapFromGlobal(QPoint(FDragStart.X, FDragStart.Y));
    cols.DragIndex = cols.ColumnFromPosition(TPoint{local.x(), local.y()}, true);
    QGuiApplication::setOverrideCursor(QCursor(Qt::DragMoveCursor));
    // Override cursors form a stack in Qt, so each set needs exactly one restore. This flag
    // ensures that the release and the cancel path do not both pop it.
    FDragCursorSet = true;
    Leave(HS::hsDragPending);
    Enter(HS::hsDragging);
    Invalidate();
    return true;
  }
  if (InState(HS::hsDragging)) {
    DragTo(p);
    return true;
  }
  return false;
}

bool TBrambleHeader::HandleMessage(QEvent* event) {
  TBaseBrambleTree* tree = FOwner;
  TBrambleTreeColumns& cols = *FColumns;
  const uint16_t mouseStates = uint16_t(Bits({HS::hsDragging, HS::hsDragPending, HS::hsColumnWidthTracking,
                                              HS::hsColumnWidthTrackPending, HS::hsHeightTracking,
                                              HS::hsHeightTrackPending}));
  switch (event->type()) {
    case QEvent::Resize:
      if (tree->InState(TS::tsWindowCreating)) return false;
      // Neither job is started again while its own state flag is set, as can happen when the work
      // itself leads to a resize.
      if (Has(HO::hoAutoResize) && !InState(HS::hsAutoSizing)) {
        cols.AdjustAutoSize(InvalidColumn, false);
        Invalidate();
      } else if (!InState(HS::hsRecalculating)) {
        RecalculateHeader();
        Invalidate();
      }
      return false;
    case QEvent::FocusOut:
    case QEvent::KeyPress: {
      // Of the keys only Escape matters here. It ends a running gesture in the same way as losing
      // the focus.
      if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() != Qt::Key_Escape) return false;
      bool result = false;
      if (InState(HS::hsDragging)) {
        tree->viewport()->releaseMouse();
        if (FDragCursorSet) {
          QGuiApplication::restoreOverrideCursor();
          FDragCursorSet = false;
        }
        Leave(HS::hsDragging);
        cols.DropTarget = NoColumn;
        Invalidate();
        result = true;
      } else if (InState(HS::hsColumnWidthTracking) || InState(HS::hsHeightTracking)) {
        tree->viewport()->releaseMouse();
        // Cancelling a size change keeps the width or height reached so far and still raises the
        // after-tracking event.
        if (InState(HS::hsColumnWidthTracking)) DoAfterColumnWidthTracking(cols.TrackIndex);
        else DoAfterHeightTracking();
        result = true;
      }
      Leave(HS::hsColumnWidthTracking);
      Leave(HS::hsColumnWidthTrackPending);
      Leave(HS::hsHeightTracking);
      Leave(HS::hsHeightTrackPending);
      return result;
    }
    case QEvent::MouseMove: {
      auto* me = static_cast<QMouseEvent*>(event);
      TPoint p{int32_t(me->position().x()), int32_t(me->position().y())};
      FShiftState = GetShiftState();
      // Gestures are served first and wherever the mouse is, because a drag or a size change may
      // run outside the header.
      bool result = HandleHeaderMouseMove(me);
      if (InHeader(p)) {
        tree->DoHeaderMouseMove(FShiftState, p.X, p.Y);
        TColumnIndex oldHover = cols.HoverIndex;
        UpdateHoverColumn(p);
        if (oldHover != cols.HoverIndex || (cols.DownIndex >= 0 && cols.DownIndex != cols.HoverIndex)) Invalidate();
      } else if (cols.HoverIndex >= 0) {
        Invalidate();
        // Leaving the header also forgets the pressed column, so a later release is not taken as a
        // click on it.
        cols.HoverIndex = cols.DownIndex = cols.ClickIndex = NoColumn;
        cols.CheckBoxHit = false;
      }
      // This return must come before the splitter test, since SplitterHit overwrites TrackIndex,
      // which a running width change still needs.
      if (FStates & mouseStates) return true;
      if (result) return true;
      Qt::CursorShape cursor = Qt::ArrowCursor;
      if (SplitterHit(p)) {
        cursor = Qt::SplitHCursor;
      } else if (InHeaderSplitterArea(p)) {
        bool allowed = Has(HO::hoHeightResize);
        if (allowed) DoCanSplitterResize(p, allowed);
        if (allowed) cursor = Qt::SplitVCursor;
      }
      tree->DoGetHeaderCursor(cursor);
      if (cursor != Qt::ArrowCursor) {
        tree->viewport()->setCursor(cursor);
        return true;
      }
      // The cursor is reset only over the header; elsewhere the viewport keeps the one it has.
      if (InHeader(p)) tree->viewport()->unsetCursor();
      return false;
    }
    case QEvent::MouseButtonPress: {
      auto* me = static_cast<QMouseEvent*>(event);
      TPoint p{int32_t(me->position().x()), int32_t(me->position().y())};
      FShiftState = GetShiftState();
      if (me->button() == Qt::LeftButton) {
        QPoint global = me->globalPosition().toPoint();
        // The start is kept in global coordinates, because the drag distance is measured in them
        // too.
        FDragStart = {global.x(), global.y()};
        bool heightResize = false;
        // Where the two splitters overlap, the height splitter is tried first. If the option or
        // the handler rules it out, the column splitter gets its turn.
        if (InHeaderSplitterArea(p) && Has(HO::hoHeightResize)) {
          heightResize = true;
          DoCanSplitterResize(p, heightResize);
        }
        if (heightResize || SplitterHit(p)) {
          FTrackPoint = p;
          cols.HoverIndex = NoColumn;
          if (heightResize) {
            FTrackStart = p;
            DoBeforeHeightTracking(FShiftState);
            Enter(HS::hsHeightTrackPending);
          } else {
            DoBeforeColumnWidthTracking(cols.TrackIndex, FShiftState);
            Enter(HS::hsColumnWidthTrackPending);
          }
          // Grabbing the mouse keeps moves and the release coming to the viewport when the pointer
          // leaves it.
          tree->viewport()->grabMouse();
          return true;
        }
        if (InHeader(p)) {
          DetermineDownColumn(p);
          if (cols.DownIndex >= 0 && Has(HO::hoDrag) && cols[cols.DownIndex]->Has(CO::coDraggable)) {
            Enter(HS::hsDragPending);
            tree->viewport()->grabMouse();
          }
          tree->DoHeaderMouseDown(TMouseButton::mbLeft, FShiftState, p.X, p.Y);
          return true;
        }
        return false;
      }
      if (InHeader(p)) {
        TMouseButton b = me->button() == Qt::RightButton ? TMouseButton::mbRight : TMouseButton::mbMiddle;
        tree->DoHeaderMouseDown(b, FShiftState, p.X, p.Y);
        return true;
      }
      return false;
    }
    case QEvent::MouseButtonRelease: {
      auto* me = static_cast<QMouseEvent*>(event);
      TPoint p{int32_t(me->position().x()), int32_t(me->position().y())};
      FShiftState = GetShiftState();
      if (me->button() == Qt::LeftButton) {
        // This is noted now because the states are cleared at the end of the branch.
        bool hadState = (FStates & mouseStates) != 0;
        bool result = false;
        if (hadState) {
          tree->viewport()->releaseMouse();
          if (InState(HS::hsColumnWidthTracking) && !SplitterHit(p)) tree->viewport()->unsetCursor();
          if (InState(HS::hsDragging)) {
            if (FDragCursorSet) {
              QGuiApplication::restoreOverrideCursor();
              FDragCursorSet = false;
            }
            QRect window = tree->viewport()->rect();
            if (cols.DropTarget >= 0 && cols.DropTarget != cols.DragIndex && cols.DragIndex >= 0 &&
                window.contains(p.X, p.Y)) {
              TBrambleTreeColumn* drag = cols[cols.DragIndex];
              TColumnPosition oldPos = drag->Position();
              TColumnPosition target = cols[cols.DropTarget]->Position();
              TColumnPosition newPos;
              // The new position is counted as if the dragged column had been taken out, so a move
              // to the right shifts the target by one. With A B C D, dropping A before C gives 2 -
              // 1 = 1, thus B A C D; dropping D before B gives 1, thus A D B C.
              if (cols.DropBefore) newPos = oldPos < target ? (target > 0 ? target - 1 : 0) : target;
              else newPos = oldPos < target ? target : target + 1;
              drag->SetPosition(newPos);
              tree->DoHeaderDragged(cols.DragIndex, oldPos);
            } else if (cols.DragIndex >= 0) {
              tree->DoHeaderDraggedOut(cols.DragIndex, p);
            }
            cols.DropTarget = NoColumn;
            Invalidate();
          }
          result = true;
        }
        // Without force, the click counts only if the release lands on the same column as the
        // press.
        if (cols.DownIndex >= 0 && !InState(HS::hsDragging)) cols.HandleClick(p, TMouseButton::mbLeft, false, false);
        if (hadState) tree->DoHeaderMouseUp(TMouseButton::mbLeft, FShiftState, p.X, p.Y);
        if (cols.TrackIndex >= 0) {
          if (InState(HS::hsColumnWidthTracking)) DoAfterColumnWidthTracking(cols.TrackIndex);
          cols.TrackIndex = NoColumn;
          Invalidate();
        }
        if (cols.DownIndex >= 0) {
          cols.DownIndex = NoColumn;
          Invalidate();
        }
        if (InState(HS::hsHeightTracking)) DoAfterHeightTracking();
        cols.DragIndex = NoColumn;
        // The gesture states are cleared last, since the drag, click and after-tracking tests
        // above all read them.
        FStates = uint16_t(FStates & ~mouseStates);
        return result;
      }
      if (me->button() == Qt::MiddleButton && InHeader(p)) {
        // Force is needed for this button and the right one, because only a left press records a
        // pressed column to compare with.
        cols.HandleClick(p, TMouseButton::mbMiddle, true, false);
        tree->DoHeaderMouseUp(TMouseButton::mbMiddle, FShiftState, p.X, p.Y);
        cols.DownIndex = NoColumn;
        cols.CheckBoxHit = false;
        return true;
      }
      if (me->button() == Qt::RightButton) {
        if (!InHeader(p)) return false;
        cols.HandleClick(p, TMouseButton::mbRight, true, false);
        tree->DoHeaderMouseUp(TMouseButton::mbRight, FShiftState, p.X, p.Y);
        cols.TrackIndex = NoColumn;
        cols.CheckBoxHit = false;
        // A menu assigned to the header takes precedence; otherwise the tree's event may supply
        // one for the column under the mouse.
        QMenu* menu = PopupMenu ? PopupMenu.data() : DoGetPopupMenu(cols.ColumnFromPosition(p, true), p);
        if (menu) {
          cols.HoverIndex = NoColumn;
          // exec blocks until the menu closes, so the tree state marks exactly the time during
          // which it is open.
          tree->DoStateChange(Bit(TS::tsPopupMenuShown));
          menu->exec(tree->viewport()->mapToGlobal(QPoint(p.X, p.Y)));
          tree->DoStateChange(0, Bit(TS::tsPopupMenuShown));
          tree->viewport()->releaseMouse();
          return true;
        }
        return false;
      }
      return false;
    }
    case QEvent::MouseButtonDblClick: {
      auto* me = static_cast<QMouseEvent*>(event);
      TPoint p{int32_t(me->position().x()), int32_t(me->position().y())};
      FShiftState = GetShiftState();
      bool result = InHeader(p);
      if (Has(HO::hoHeightDblClickResize) && InHeaderSplitterArea(p) && FDefaultHeight > 0) {
        // The default height goes through SetHeight, so the current limits still apply to it.
        if (DoHeightDblClickResize(p, FShiftState)) SetHeight(FDefaultHeight);
        return true;
      }
      if (me->button() == Qt::LeftButton && Has(HO::hoDblClickResize) && SplitterHit(p) && cols.TrackIndex >= 0) {
        if (DoColumnWidthDblClickResize(cols.TrackIndex, p, FShiftState)) {
          TColumnPosition pos = cols[cols.TrackIndex]->Position();
          // The range is given in column positions, not indices, and here covers the one column
          // whose splitter was hit.
          AutoFitColumns(TBrambleAutoFitType::smaUseColumnOption, TColumnIndex(pos), TColumnIndex(pos));
        }
        return true;
      }
      if (me->button() != Qt::LeftButton && result)
        cols.HandleClick(p, me->button() == Qt::RightButton ? TMouseButton::mbRight : TMouseButton::mbMiddle, true, true);
      return result;
    }
    case QEvent::Leave:
      if (cols.HoverIndex >= 0) Invalidate();
      cols.HoverIndex = cols.DownIndex = cols.ClickIndex = NoColumn;
      return false;
    default: return false;
  }
}

void TBrambleTreeColumns::HandleClick(TPoint p, TMouseButton button, bool force, bool dblClick) {
  TBaseBrambleTree* tree = FHeader->Tree();
  TColumnIndex hit = ColumnFromPosition(p, true);
  TBrambleHeaderHitInfo info;
  info.X = p.X;
  info.Y = p.Y;
  info.Shift = FHeader->GetShiftState();
  if (dblClick) info.Shift |= TShiftState(Bit(TShiftStateMember::ssDouble));
  info.Button = button;
  TColumnIndex oldClick = ClickIndex;
  // A column counts as clicked if it allows clicks and either matches the pressed column or the
  // caller forces it. Anything else is reported as a click on no column.
  if (hit >= 0 && FItems[size_t(hit)]->Has(CO::coAllowClick) && (hit == DownIndex || force)) {
    ClickIndex = hit;
    info.Column = hit;
    info.HitPosition = TBrambleHeaderHitPositions(Bit(TBrambleHeaderHitPosition::hhiOnColumn));
    TBrambleTreeColumn* c = FItems[size_t(hit)].get();
    if (c->FHasImageRect && c->FImageRect.Contains(p.X, p.Y)) {
      info.HitPosition |= TBrambleHeaderHitPositions(Bit(TBrambleHeaderHitPosition::hhiOnIcon));
      if (c->CheckBox()) {
        info.HitPosition |= TBrambleHeaderHitPositions(Bit(TBrambleHeaderHitPosition::hhiOnCheckbox));
        // A hit on a check box sets the column, icon and check box flags together, but only the
        // left button moves the box to its next state.
        if (button == TMouseButton::mbLeft) c->SetCheckState(tree->NextCheckState(c->CheckType(), c->CheckState()));
      }
    }
  } else {
    ClickIndex = NoColumn;
    info.Column = NoColumn;
    info.HitPosition = TBrambleHeaderHitPositions(Bit(TBrambleHeaderHitPosition::hhiNoWhere));
  }
  bool onCheckbox = info.HitPosition & Bit(TBrambleHeaderHitPosition::hhiOnCheckbox);
  // A single left click sorts if the option is on. The check box is left out, so toggling it does
  // not reorder the tree.
  if (ClickIndex >= 0 && !dblClick && button == TMouseButton::mbLeft && !onCheckbox &&
      FHeader->Has(HO::hoHeaderClickAutoSort)) {
    // Clicking the sorted column again flips its direction; another column starts with its own
    // default. If column 2 is sorted ascending, a click on 2 makes it descending, while a click on
    // 0 sorts by 0 in that column's default direction.
    if (ClickIndex == FHeader->SortColumn()) {
      FHeader->SetSortDirection(FHeader->SortDirection() == TSortDirection::sdDescending ? TSortDirection::sdAscending
                                                                                         : TSortDirection::sdDescending);
    } else {
      FHeader->SetSortColumn(ClickIndex);
      FHeader->SetSortDirection(FItems[size_t(ClickIndex)]->DefaultSortDirection);
    }
  }
  // The hit is stored before the events are raised, so a handler already finds the current click
  // there.
  LastHitInfo = info;
  if (dblClick) tree->DoHeaderDblClick(info);
  else tree->DoHeaderClick(info);
  if (hit >= 0 || oldClick >= 0) FHeader->Invalidate();
}

// ---------------------------------------------------------------------------------------------
// Event raisers

void TBrambleHeader::DoAfterAutoFitColumn(TColumnIndex column) {
  if (FOwner->OnAfterAutoFitColumn) FOwner->OnAfterAutoFitColumn(this, column);
}
void TBrambleHeader::DoAfterColumnWidthTracking(TColumnIndex column) {
  if (FOwner->OnAfterColumnWidthTracking) FOwner->OnAfterColumnWidthTracking(this, column);
}
void TBrambleHeader::DoAfterHeightTracking() {
  if (FOwner->OnAfterHeaderHeightTracking) FOwner->OnAfterHeaderHeightTracking(this);
}
bool TBrambleHeader::DoBeforeAutoFitColumn(TColumnIndex column, TBrambleAutoFitType& fitType) {
  // Without a handler the fit goes ahead. A handler can refuse it or, through the reference,
  // choose another kind of fit.
  bool allowed = true;
  if (FOwner->OnBeforeAutoFitColumn) FOwner->OnBeforeAutoFitColumn(this, column, fitType, allowed);
  return allowed;
}
void TBrambleHeader::DoBeforeColumnWidthTracking(TColumnIndex column, TShiftState shift) {
  if (FOwner->OnBeforeColumnWidthTracking) FOwner->OnBeforeColumnWidthTracking(this, column, shift);
}
void TBrambleHeader::DoBeforeHeightTracking(TShiftState shift) {
  if (FOwner->OnBeforeHeaderHeightTracking) FOwner->OnBeforeHeaderHeightTracking(this, shift);
}
void TBrambleHeader::DoCanSplitterResize(TPoint p, bool& allowed) {
  // With no handler the caller's value stays as it was, so the header's own option decides.
  if (FOwner->OnCanSplitterResizeHeader) FOwner->OnCanSplitterResizeHeader(this, p, allowed);
}
bool TBrambleHeader::DoColumnWidthDblClickResize(TColumnIndex column, TPoint p, TShiftState shift) {
  bool result = true;
  if (FOwner->OnColumnWidthDblClickResize) FOwner->OnColumnWidthDblClickResize(this, column, shift, p, result);
  return result;
}
bool TBrambleHeader::DoColumnWidthTracking(TColumnIndex column, TShiftState shift, TPoint& trackPoint, TPoint p) {
  bool result = true;
  if (FOwner->OnColumnWidthTracking) FOwner->OnColumnWidthTracking(this, column, shift, trackPoint, p, result);
  return result;
}
QMenu* TBrambleHeader::DoGetPopupMenu(TColumnIndex column, TPoint position) {
  // The result is null if no handler supplies a menu, and the right-button release then shows
  // none.
  QMenu* menu = nullptr;
  if (FOwner->OnGetPopupMenu) FOwner->OnGetPopupMenu(this, column, position, menu);
  return menu;
}
bool TBrambleHeader::DoHeightTracking(TPoint& p, TShiftState shift) {
  bool result = true;
  // The point is passed by reference, so a handler can adjust the distance that is added to the
  // height, or refuse the step altogether.
  if (FOwner->OnHeaderHeightTracking) FOwner->OnHeaderHeightTracking(this, p, shift, result);
  return result;
}
bool TBrambleHeader::DoHeightDblClickResize(TPoint& p, TShiftState shift) {
  bool result = true;
  if (FOwner->OnHeaderHeightDblClickResize) FOwner->OnHeaderHeightDblClickResize(this, p, shift, result);
  return result;
}

// ---------------------------------------------------------------------------------------------
// The tree's operations behind the header's mouse and painting events (Sender is the header)

void TBaseBrambleTree::DoHeaderClick(const TBrambleHeaderHitInfo& hitInfo) {
  // The handler is optional, as in the functions below, and receives a plain pointer to the
  // header, which the tree goes on owning.
  if (OnHeaderClick) OnHeaderClick(FHeader.get(), hitInfo);
}

void TBaseBrambleTree::DoHeaderDblClick(const TBrambleHeaderHitInfo& hitInfo) {
  if (OnHeaderDblClick) OnHeaderDblClick(FHeader.get(), hitInfo);
}

void TBaseBrambleTree::DoHeaderDragged(TColumnIndex column, TColumnPosition oldPosition) {
  if (OnHeaderDragged) OnHeaderDragged(FHeader.get(), column, oldPosition);
}

void TBaseBrambleTree::DoHeaderDraggedOut(TColumnIndex column, TPoint dropPosition) {
  if (OnHeaderDraggedOut) OnHeaderDraggedOut(FHeader.get(), column, dropPosition);
}

bool TBaseBrambleTree::DoHeaderDragging(TColumnIndex column) {
  // Dragging is allowed unless a handler objects. After a refusal the header stays in its pending
  // state and asks again on the next move.
  bool allowed = true;
  if (OnHeaderDragging) OnHeaderDragging(FHeader.get(), column, allowed);
  return allowed;
}

void TBaseBrambleTree::DoHeaderDraw(TQuillonDrawingCanvas* canvas, TBrambleTreeColumn* column, const TRect& r,
                                    bool hover, bool pressed, bool dropMark) {
  if (OnHeaderDraw) OnHeaderDraw(FHeader.get(), canvas, column, r, hover, pressed, dropMark);
}

void TBaseBrambleTree::DoHeaderDrawQueryElements(THeaderPaintInfo& paintInfo, THeaderPaintElements& elements) {
  // Both arguments are references, so the handler can choose the elements here; the drawing call
  // below gets them by value.
  if (OnHeaderDrawQueryElements) OnHeaderDrawQueryElements(FHeader.get(), paintInfo, elements);
}

void TBaseBrambleTree::DoAdvancedHeaderDraw(THeaderPaintInfo& paintInfo, THeaderPaintElements elements) {
  if (OnAdvancedHeaderDraw) OnAdvancedHeaderDraw(FHeader.get(), paintInfo, elements);
}

void TBaseBrambleTree::DoHeaderMouseDown(TMouseButton button, TShiftState shift, int32_t x, int32_t y) {
  if (OnHeaderMouseDown) OnHeaderMouseDown(FHeader.get(), button, shift, x, y);
}

void TBaseBrambleTree::DoHeaderMouseMove(TShiftState shift, int32_t x, int32_t y) {
  if (OnHeaderMouseMove) OnHeaderMouseMove(FHeader.get(), shift, x, y);
}

void TBaseBrambleTree::DoHeaderMouseUp(TMouseButton button, TShiftState shift, int32_t x, int32_t y) {
  if (OnHeaderMouseUp) OnHeaderMouseUp(FHeader.get(), button, shift, x, y);
}

void TBaseBrambleTree::DoGetHeaderCursor(Qt::CursorShape& cursor) {
  // The handler may replace the cursor the header has chosen. If the result is anything but the
  // arrow, the header sets it on the viewport.
  if (OnGetHeaderCursor) OnGetHeaderCursor(FHeader.get(), cursor);
}
