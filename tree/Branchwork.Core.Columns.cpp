// Column definitions of the header: settings, display order and offsets, width limits, the
// fixed area, automatic sizing and proportional resizing, and the hit tests.
#include "Branchwork.Core.h"

#include <algorithm>
#include <cmath>

#include "Base.SysUtils.h"

using CO = TBrambleColumnOption;
using HO = TBrambleHeaderOption;

// ---------------------------------------------------------------------------------------------
// Column

TBrambleTreeColumn::TBrambleTreeColumn(TBrambleTreeColumns* owner, int index)
    : FOwner(owner), FIndex(index), FWidth(owner->DefaultWidth()), FLastWidth(owner->DefaultWidth()),
      FPosition(TColumnPosition(index)) {
  // Margin and spacing are scaled by the tree, so the owner's header and tree must be reachable
  // already. The two Parent calls fill colour and direction just when the column's starting
  // options carry the matching parent flag.
  TBaseBrambleTree* tree = Tree();
  FMargin = tree->Scale96ToFont(4);
  FSpacing = tree->Scale96ToFont(3);
  ParentColorChanged();
  ParentBiDiModeChanged();
}

TBrambleHeader* TBrambleTreeColumn::Header() const { return FOwner->Header(); }
TBaseBrambleTree* TBrambleTreeColumn::Tree() const { return FOwner->Header()->Tree(); }

// Passing the column itself makes Update repaint just this column's header part; a null item would
// invalidate the whole header and the tree as well.
void TBrambleTreeColumn::Changed() { FOwner->Update(this); }

// Limits the requested width, stores it and passes the change on to positions, auto-size column
// and resize event. The limits are skipped while the header is in hsRecalculating, so that
// ResizeColumns, called from RecalculateHeader, can push fixed columns below their minimum to meet
// the percentage constraints.
void TBrambleTreeColumn::SetWidth(int32_t value) {
  TBrambleHeader* header = Header();
  TBaseBrambleTree* tree = Tree();
  if (!header->InState(THeaderState::hsRecalculating)) {
    if (Visible() && Fixed()) {
      // The minimum and maximum widths of the visible fixed columns, added up, bound the fixed
      // area as a whole.
      int32_t minSum = 0, maxSum = 0;
      for (int i = 0; i < FOwner->Count(); ++i) {
        TBrambleTreeColumn* c = (*FOwner)[i];
        if (c->Visible() && c->Fixed()) {
          minSum += c->FMinWidth;
          maxSum += c->FMaxWidth;
        }
      }
      int32_t cw = tree->ClientWidth();
      int32_t fw = FOwner->GetVisibleFixedWidth();
      int32_t minPct = header->FixedAreaConstraints().MinWidthPercent();
      int32_t maxPct = header->FixedAreaConstraints().MaxWidthPercent();
      // A maximum percentage can lower the bound that the summed minimums set: with minSum 400, a
      // client width of 1000 and 30 percent, lower becomes 300.
      int32_t lower = maxPct > 0 ? std::min(minSum, cw * maxPct / 100) : minSum;
      int32_t upper = minPct > 0 ? std::max(maxSum, cw * minPct / 100) : maxSum;
      value = std::min(std::min(FMaxWidth, upper - (fw - FWidth)), std::max(std::max(FMinWidth, lower - (fw - FWidth)), value));
      // The percentages are applied after the column's own limits and override them; the maximum
      // comes last and wins a conflict. With cw 1000, maxPct 30, fw 250 and FWidth 100, the other
      // fixed columns take 150, so this one is held to 300 - 150 = 150.
      if (minPct > 0) value = std::max(value, cw * minPct / 100 - fw + FWidth);
      if (maxPct > 0) value = std::min(value, cw * maxPct / 100 - fw + FWidth);
    } else {
      value = std::min(FMaxWidth, std::max(FMinWidth, value));
    }
  }
  // An unchanged width returns before FLastWidth is touched, so RestoreLastWidth still finds the
  // width from before the last real change.
  if (value == FWidth) return;
  FLastWidth = FWidth;
  // ResizeColumns uses this toggle to spread leftover pixels over several calls. A width change
  // from elsewhere starts that cycle afresh.
  if (!header->InState(THeaderState::hsResizing)) FBonusPixel = false;
  // The auto-size column does not take the requested value: its width is what the other columns
  // leave over, and AdjustAutoSize works that out.
  if (!(header->Has(HO::hoAutoResize) && FIndex == header->AutoSizeIndex())) {
    FWidth = value;
    FOwner->UpdatePositions(false);
  }
  // Inside an update block both steps are left out. EndUpdate makes up for the auto-sizing through
  // Update, but not for this column's DoColumnResize call.
  if (!tree->Loading() && FOwner->UpdateCount() == 0) {
    if (header->Has(HO::hoAutoResize)) FOwner->AdjustAutoSize(FIndex, false);
    tree->DoColumnResize(FIndex);
  }
}

void TBrambleTreeColumn::SetMinWidth(int32_t value) {
  if (value < 0) value = 0;
  if (value == FMinWidth) return;
  // The new minimum is capped at the current maximum, so 200 with a maximum of 150 becomes 150.
  // Setting the present width again then pulls it into the new range.
  FMinWidth = std::min(value, FMaxWidth);
  SetWidth(FWidth);
}

void TBrambleTreeColumn::SetMaxWidth(int32_t value) {
  if (value == FMaxWidth) return;
  // A maximum below the minimum is raised to it, because std::clamp in RestoreLastWidth and
  // SetColumnWidth is undefined when the lower limit exceeds the upper one.
  FMaxWidth = std::max(value, FMinWidth);
  SetWidth(FWidth);
}

void TBrambleTreeColumn::SetOptions(TBrambleColumnOptions value) {
  if (value == FOptions) return;
  TBrambleColumnOptions toBeSet = value & ~FOptions;
  TBrambleColumnOptions toBeCleared = FOptions & ~value;
  // Stored before the handlers below run: the two Parent calls test their flag through Has and
  // would find the old options otherwise.
  FOptions = value;
  if (toBeSet & Bit(CO::coParentBidiMode)) ParentBiDiModeChanged();
  if (toBeSet & Bit(CO::coParentColor)) ParentColorChanged();
  if (toBeSet & Bit(CO::coAutoSpring)) FSpringRest = 0;
  // A visible column that becomes fixed or unfixed changes the width of the fixed area, so the
  // percentage constraints have to be applied again.
  if (((toBeSet | toBeCleared) & Bit(CO::coFixed)) && Visible()) Header()->RecalculateHeader();
  Changed();
  TBaseBrambleTree* tree = Tree();
  // Changed repaints just the header part. A change of visibility, or a return to the parent
  // colour, also alters the cells, and visibility changes the total width behind the scroll bar
  // too.
  if (!tree->Loading() && tree->UpdateCount() == 0 && tree->HandleAllocated() &&
      (((toBeSet | toBeCleared) & Bit(CO::coVisible)) || (toBeSet & Bit(CO::coParentColor)))) {
    tree->InvalidateTree();
    if ((toBeSet | toBeCleared) & Bit(CO::coVisible)) tree->UpdateHorizontalScrollBar(false);
  }
}

void TBrambleTreeColumn::SetFixed(bool v) {
  SetOptions(v ? TBrambleColumnOptions(FOptions | Bit(CO::coFixed)) : TBrambleColumnOptions(FOptions & ~Bit(CO::coFixed)));
}
void TBrambleTreeColumn::SetVisible(bool v) {
  SetOptions(v ? TBrambleColumnOptions(FOptions | Bit(CO::coVisible)) : TBrambleColumnOptions(FOptions & ~Bit(CO::coVisible)));
}

void TBrambleTreeColumn::SetPosition(TColumnPosition value) {
  TBaseBrambleTree* tree = Tree();
  // While loading, the other columns may not exist yet. The bare number is kept and
  // RebuildFromLoadedPositions turns the numbers into an order later.
  if (tree->Loading()) {
    FPosition = value;
    return;
  }
  if (FOwner->Count() == 0) return;
  if (value >= TColumnPosition(FOwner->Count())) value = TColumnPosition(FOwner->Count() - 1);
  if (value == FPosition) return;
  FOwner->InitializePositionArray();
  auto& arr = FOwner->FPositionToIndex;
  // The column is taken out before it is put back, so value is its final position. Moving column 0
  // to position 2 turns [0,1,2,3] into [1,2,3] and then [1,2,0,3].
  arr.erase(arr.begin() + FPosition);
  arr.insert(arr.begin() + value, FIndex);
  // Forced, because the neighbour test below reads FPosition, which would still be the old one
  // inside an update block.
  FOwner->UpdatePositions(true);
  Changed();
  if (FOwner->UpdateCount() == 0 && tree->HandleAllocated()) {
    Header()->Invalidate(this);
    tree->InvalidateTree();
  }
  // Moving into the fixed block fixes the column; moving out of it unfixes it.
  TColumnPosition neighbour;
  bool has;
  // A fixed column looks at its left neighbour, an unfixed or first one at its right. With A and B
  // fixed and C not, moving C to position 0 finds A and fixes C; moving A to position 2 finds C
  // and unfixes A.
  if (Fixed() && FPosition > 0) {
    neighbour = FPosition - 1;
    has = true;
  } else {
    neighbour = FPosition + 1;
    has = neighbour < TColumnPosition(FOwner->Count());
  }
  if (has) {
    TBrambleTreeColumn* n = (*FOwner)[FOwner->FPositionToIndex[neighbour]];
    SetFixed(n->Fixed());
  }
}

void TBrambleTreeColumn::SetText(const std::string& value) {
  if (FText == value) return;
  FText = value;
  FCaptionText.clear();
  Changed();
}

void TBrambleTreeColumn::SetAlignment(TAlignment value) {
  if (FAlignment == value) return;
  FAlignment = value;
  Changed();
  Tree()->InvalidateTree();
}

TAlignment TBrambleTreeColumn::CaptionAlignment() const {
  return Has(CO::coUseCaptionAlignment) ? FCaptionAlignment : FAlignment;
}

void TBrambleTreeColumn::SetCaptionAlignment(TAlignment value) {
  FCaptionAlignment = value;
  // Without this flag CaptionAlignment would go on returning the alignment of the cells.
  FOptions = TBrambleColumnOptions(FOptions | Bit(CO::coUseCaptionAlignment));
  Header()->Invalidate(this);
}

void TBrambleTreeColumn::SetBiDiMode(TBiDiMode value) {
  if (FBiDiMode == value) return;
  FBiDiMode = value;
  // An explicit direction ends the inheritance; with the flag left set, the next
  // ParentBiDiModeChanged would overwrite it.
  FOptions = TBrambleColumnOptions(FOptions & ~Bit(CO::coParentBidiMode));
  Changed();
  Tree()->InvalidateTree();
}

void TBrambleTreeColumn::SetCheckType(TCheckType value) {
  if (FCheckType == value) return;
  FCheckType = value;
  Changed();
}
void TBrambleTreeColumn::SetCheckState(TCheckState value) {
  if (FCheckState == value) return;
  FCheckState = value;
  Changed();
}
void TBrambleTreeColumn::SetCheckBox(bool value) {
  if (FCheckBox == value) return;
  FCheckBox = value;
  Changed();
}
void TBrambleTreeColumn::SetColor(TColor value) {
  if (FColor == value) return;
  FColor = value;
  // Clearing the flag keeps ParentColorChanged from replacing the chosen colour with clWindow.
  FOptions = TBrambleColumnOptions(FOptions & ~Bit(CO::coParentColor));
  Changed();
  Tree()->InvalidateTree();
}
void TBrambleTreeColumn::SetImageIndex(int32_t value) {
  if (FImageIndex == value) return;
  FImageIndex = value;
  Changed();
}
void TBrambleTreeColumn::SetLayout(TBrambleHeaderColumnLayout value) {
  if (FLayout == value) return;
  FLayout = value;
  Changed();
}
void TBrambleTreeColumn::SetMargin(int32_t value) {
  // A negative value selects 4 pixels instead of being cut to zero.
  if (value < 0) value = 4;
  if (FMargin == value) return;
  FMargin = value;
  Changed();
}
void TBrambleTreeColumn::SetSpacing(int32_t value) {
  if (FSpacing == value) return;
  FSpacing = value;
  Changed();
}
void TBrambleTreeColumn::SetStyle(TBrambleTreeColumnStyle value) {
  if (FStyle == value) return;
  FStyle = value;
  Changed();
}

TRect TBrambleTreeColumn::GetRect() const {
  TRect r = Tree()->HeaderRect();
  // FLeft carries no scroll offset, so this rectangle stays the same while the tree scrolls
  // sideways; GetLeft gives the scrolled edge.
  r.Left += FLeft;
  r.Right = r.Left + FWidth;
  return r;
}

void TBrambleTreeColumn::GetAbsoluteBounds(int32_t& left, int32_t& right) const {
  left = FLeft;
  right = FLeft + FWidth;
}

int32_t TBrambleTreeColumn::GetLeft() const {
  // Fixed columns stay in place when the tree scrolls, so the horizontal offset applies to the
  // others alone.
  if (Visible() && Fixed()) return FLeft;
  return FLeft + Tree()->EffectiveOffsetX();
}

std::string TBrambleTreeColumn::GetDisplayName() const {
  if (!FText.empty()) return FText;
  return "Column " + std::to_string(FIndex);
}

void TBrambleTreeColumn::Assign(const TBrambleTreeColumn& s) {
  TBrambleColumnOptions keep = s.FOptions;
  // With no options set the column counts as invisible, so SetWidth applies just the column's own
  // limits and not those of the fixed area.
  FOptions = 0;
  SetBiDiMode(s.FBiDiMode);
  SetImageIndex(s.FImageIndex);
  SetLayout(s.FLayout);
  SetMargin(s.FMargin);
  SetMaxWidth(s.FMaxWidth);
  SetMinWidth(s.FMinWidth);
  SetPosition(s.FPosition);
  SetSpacing(s.FSpacing);
  SetStyle(s.FStyle);
  SetText(s.FText);
  Hint = s.Hint;
  GroupText = s.GroupText;
  // Comes after the minimum and maximum, because SetWidth clamps against whatever limits are in
  // force at that moment.
  SetWidth(s.FWidth);
  SetAlignment(s.FAlignment);
  FCaptionAlignment = s.FCaptionAlignment;
  SetColor(s.FColor);
  Tag = s.Tag;
  // Restored last: SetBiDiMode and SetColor clear their parent flags on the way, and SetPosition
  // may switch coFixed to match a neighbour.
  SetOptions(keep);
}

// Columns that differ just in check box, check type, check state, last width or default sort
// direction count as equal.
bool TBrambleTreeColumn::Equals(const TBrambleTreeColumn& o) const {
  return FBiDiMode == o.FBiDiMode && FImageIndex == o.FImageIndex && FLayout == o.FLayout && FMargin == o.FMargin &&
         FMaxWidth == o.FMaxWidth && FMinWidth == o.FMinWidth && FPosition == o.FPosition && FSpacing == o.FSpacing &&
         FStyle == o.FStyle && FText == o.FText && Hint == o.Hint && GroupText == o.GroupText && FWidth == o.FWidth &&
         FAlignment == o.FAlignment && FCaptionAlignment == o.FCaptionAlignment && FColor == o.FColor && Tag == o.Tag &&
         FOptions == o.FOptions;
}

// SetWidth saves the width it replaces, so a second call goes back again: width 100 with last
// width 80 becomes 80 with last width 100. The clamp covers limits that were changed in the
// meantime.
void TBrambleTreeColumn::RestoreLastWidth() { SetWidth(std::clamp(FLastWidth, FMinWidth, FMaxWidth)); }

void TBrambleTreeColumn::ParentColorChanged() {
  if (Has(CO::coParentColor)) FColor = clWindow;
}

void TBrambleTreeColumn::ParentBiDiModeChanged() {
  if (Has(CO::coParentBidiMode)) FBiDiMode = Tree()->UseRightToLeftAlignment() ? TBiDiMode::bdRightToLeft : TBiDiMode::bdLeftToRight;
}

// ---------------------------------------------------------------------------------------------
// Collection




TBrambleTreeColumn* TBrambleTreeColumns::Add() {
  // The size before the insertion is the new column's index. FItems owns the column, and the
  // returned pointer stays valid when the vector grows, until the column is deleted or the
  // collection cleared.
  FItems.push_back(std::make_unique<TBrambleTreeColumn>(this, int(FItems.size())));
  TBrambleTreeColumn* c = FItems.back().get();
  InitializePositionArray();
  Update(nullptr);
  return c;
}

void TBrambleTreeColumns::Delete(int index) {
  if (!IsValidColumn(index)) return;
  TBaseBrambleTree* tree = FHeader->Tree();
  if (!tree->Loading() && tree->FocusedColumn() == index) tree->FFocusedColumn = NoColumn;
  FItems.erase(FItems.begin() + index);
  for (int i = index; i < Count(); ++i) FItems[size_t(i)]->FIndex = i;
  // Must run before Update. InitializePositionArray would otherwise see one entry too many and cut
  // off the last position instead of the deleted column's.
  ColumnDestroyed(index);
  Update(nullptr);
}

void TBrambleTreeColumns::ColumnDestroyed(int index) {
  auto& arr = FPositionToIndex;
  // Removes the column from the display order and closes the gap in the indices: with order
  // [2,0,1], deleting column 0 leaves [2,1], which becomes [1,0].
  arr.erase(std::remove(arr.begin(), arr.end(), index), arr.end());
  for (auto& i : arr)
    if (i > index) --i;
  // Stored indices that name the deleted column are emptied, and higher ones move down so they
  // keep naming the same column.
  auto fix = [&](TColumnIndex& c) {
    if (c == index) c = NoColumn;
    else if (c > index) --c;
  };
  fix(HoverIndex);
  fix(DownIndex);
  fix(TrackIndex);
  fix(ClickIndex);
  fix(FHeader->FAutoSizeIndex);
  fix(FHeader->FSortColumn);
  // A main column behind the deleted one moves down with its column, so it keeps naming it.
  if (FHeader->FMainColumn == index) FHeader->FMainColumn = Count() > 0 ? 0 : NoColumn;
  else if (FHeader->FMainColumn > index) --FHeader->FMainColumn;
}

void TBrambleTreeColumns::Clear() {
  FClearing = true;
  // The stored indices are reset before the columns go, so that none is left naming a column that
  // no longer exists.
  HoverIndex = DownIndex = ClickIndex = DropTarget = TrackIndex = NoColumn;
  CheckBoxHit = false;
  FHeader->FAutoSizeIndex = NoColumn;
  FHeader->FMainColumn = NoColumn;
  FHeader->FSortColumn = NoColumn;
  TBaseBrambleTree* tree = FHeader->Tree();
  if (!tree->Loading()) tree->FFocusedColumn = NoColumn;
  FItems.clear();
  FPositionToIndex.clear();
  FClearing = false;
  if (!tree->Destroying()) Update(nullptr);
}

void TBrambleTreeColumns::Assign(const TBrambleTreeColumns& source) {
  // The source must be another collection, since Clear runs before anything is read from it. The
  // fields are then copied directly, past the setters, so no clamping or neighbour rule alters
  // them along the way.
  BeginUpdate();
  Clear();
  for (int i = 0; i < source.Count(); ++i) Add();
  for (int i = 0; i < source.Count(); ++i) {
    TBrambleTreeColumn* c = FItems[size_t(i)].get();
    const TBrambleTreeColumn* s = source[i];
    TBrambleColumnOptions keep = s->FOptions;
    c->FOptions = 0;
    c->FBiDiMode = s->FBiDiMode;
    c->FImageIndex = s->FImageIndex;
    c->FLayout = s->FLayout;
    c->FMargin = s->FMargin;
    c->FMaxWidth = s->FMaxWidth;
    c->FMinWidth = s->FMinWidth;
    c->FSpacing = s->FSpacing;
    c->FStyle = s->FStyle;
    c->FText = s->FText;
    c->Hint = s->Hint;
    c->GroupText = s->GroupText;
    c->FWidth = s->FWidth;
    c->FLastWidth = s->FLastWidth;
    c->FAlignment = s->FAlignment;
    c->FCaptionAlignment = s->FCaptionAlignment;
    c->FColor = s->FColor;
    c->Tag = s->Tag;
    c->FCheckBox = s->FCheckBox;
    c->FCheckType = s->FCheckType;
    c->FCheckState = s->FCheckState;
    c->DefaultSortDirection = s->DefaultSortDirection;
    c->FOptions = keep;
  }
  // The order is taken over as a whole; the forced UpdatePositions below derives each column's
  // FPosition and FLeft from it.
  FPositionToIndex = source.FPositionToIndex;
  FDefaultWidth = source.FDefaultWidth;
  // Lowered by hand rather than through EndUpdate, so that the positions can be forced even when
  // an outer update block is still open.
  --FUpdateCount;
  UpdatePositions(true);
  Update(nullptr);
}

bool TBrambleTreeColumns::Equals(const TBrambleTreeColumns& other) const {
  if (Count() != other.Count() || FPositionToIndex != other.FPositionToIndex) return false;
  for (int i = 0; i < Count(); ++i)
    if (!FItems[size_t(i)]->Equals(*other.FItems[size_t(i)])) return false;
  return true;
}

void TBrambleTreeColumns::EndUpdate() {
  // Blocks may nest, and the refresh waits for the outermost one. A surplus call leaves the count
  // at zero and just refreshes again.
  if (FUpdateCount > 0) --FUpdateCount;
  if (FUpdateCount == 0) {
    UpdatePositions(false);
    Update(nullptr);
  }
}

// Brings the position array to the number of columns while keeping the present order. New columns
// go to the end: growing from three to five appends 3 and 4.
void TBrambleTreeColumns::InitializePositionArray() {
  auto& arr = FPositionToIndex;
  size_t count = FItems.size();
  if (arr.size() == count) return;
  size_t old = arr.size();
  arr.resize(count);
  for (size_t i = old; i < count; ++i) arr[i] = TColumnIndex(i);
  if (count < old) {
    bool changed = true;
    while (changed) {
      changed = false;
      // After a cut, indices that are too large are lowered in steps of one until they fit: with
      // two columns, [3,0] becomes [2,0] and then [1,0].
      for (auto& i : arr)
        if (i >= TColumnIndex(count)) {
          --i;
          changed = true;
        }
    }
  }
}

// The common path after a change to one column (item) or to the collection (null): order and
// offsets first, then the auto-size column that depends on the widths, then the repaint.
void TBrambleTreeColumns::Update(TBrambleTreeColumn* item) {
  TBaseBrambleTree* tree = FHeader->Tree();
  if (tree->Destroying()) return;
  InitializePositionArray();
  // Loaded position numbers must survive until the columns are all there, so the order is just
  // marked for rebuilding.
  if (tree->Loading()) FNeedPositionsFix = true;
  else UpdatePositions(false);
  if (Count() > 0 && FHeader->FMainColumn < 0) FHeader->FMainColumn = 0;
  if (!tree->Loading()) {
    if (FHeader->Has(HO::hoAutoResize)) AdjustAutoSize(InvalidColumn, false);
    if (item) {
      FHeader->Invalidate(item);
    } else if (tree->HandleAllocated()) {
      tree->UpdateHorizontalScrollBar(false);
      FHeader->Invalidate(nullptr);
      tree->InvalidateTree();
    }
  }
}

void TBrambleTreeColumns::UpdatePositions(bool force) {
  // The pending fix stops even a forced call, because the loop below would overwrite the loaded
  // FPosition values before RebuildFromLoadedPositions has read them.
  if (FNeedPositionsFix || (!force && FUpdateCount > 0)) return;
  InitializePositionArray();
  int32_t running = 0;
  for (size_t p = 0; p < FPositionToIndex.size(); ++p) {
    TBrambleTreeColumn* c = FItems[size_t(FPositionToIndex[p])].get();
    c->FPosition = TColumnPosition(p);
    c->FLeft = running;
    // A hidden column gets a left edge but takes no room: widths 50, 30 (hidden) and 70 give the
    // left edges 0, 50 and 50.
    if (c->Visible()) running += c->FWidth;
  }
  FHeader->Tree()->UpdateHorizontalScrollBar(false);
}

void TBrambleTreeColumns::RebuildFromLoadedPositions() {
  if (!FNeedPositionsFix) return;
  FPositionToIndex.assign(FItems.size(), 0);
  for (size_t i = 0; i < FItems.size(); ++i) {
    // Positions past the end are cut to the last one. The loaded numbers need to be distinct, as
    // each slot holds one column and a later one replaces an earlier.
    TColumnPosition p = std::min<TColumnPosition>(FItems[i]->FPosition, TColumnPosition(FItems.size() - 1));
    FPositionToIndex[p] = TColumnIndex(i);
  }
  // Cleared first, since UpdatePositions returns at once while the flag is set.
  FNeedPositionsFix = false;
  UpdatePositions(true);
}

// Sets plain index order, or its reverse for right to left, and so drops any order set before:
// four columns become [3,2,1,0].
void TBrambleTreeColumns::ReorderColumns(bool rtl) {
  for (size_t i = 0; i < FPositionToIndex.size(); ++i)
    FPositionToIndex[i] = rtl ? TColumnIndex(FPositionToIndex.size() - 1 - i) : TColumnIndex(i);
  UpdatePositions(true);
}

// Finds the visible column under a point; the right edge belongs to the next column. With the
// group band shown, the upper half of the header belongs to no column.
TColumnIndex TBrambleTreeColumns::ColumnFromPosition(TPoint p, bool relative) const {
  if (FHeader->GroupBandShown() && p.Y < FHeader->Height() / 2) return InvalidColumn;
  if (p.X < 0 || p.Y < 0 || p.Y > FHeader->Tree()->height()) return InvalidColumn;
  int32_t right = 0;
  // Points beyond the fixed area are measured against scrolled columns. With a fixed column of
  // 100, two of 80 and an offset of -50, x = 120 passes the right edge 50 and is found below 130,
  // in the first scrolling column.
  if (relative && p.X >= GetVisibleFixedWidth()) right = FHeader->Tree()->EffectiveOffsetX();
  for (TColumnIndex index : FPositionToIndex) {
    const TBrambleTreeColumn* c = FItems[size_t(index)].get();
    if (!c->Visible()) continue;
    right += c->FWidth;
    if (p.X < right) return index;
  }
  return InvalidColumn;
}

TColumnIndex TBrambleTreeColumns::ColumnFromPosition(TColumnPosition positionIndex) const {
  if (positionIndex >= FPositionToIndex.size()) return NoColumn;
  return FPositionToIndex[positionIndex];
}

// The same walk as the point test above, but without its checks on y and negative x. On a miss,
// left and right keep the edges of the last visible column; left is not written if there is none,
// so callers should initialise it.
TColumnIndex TBrambleTreeColumns::GetColumnAndBounds(TPoint p, int32_t& left, int32_t& right, bool relative) const {
  right = 0;
  if (relative && p.X >= GetVisibleFixedWidth()) right = FHeader->Tree()->EffectiveOffsetX();
  for (TColumnIndex index : FPositionToIndex) {
    const TBrambleTreeColumn* c = FItems[size_t(index)].get();
    if (!c->Visible()) continue;
    left = right;
    right += c->FWidth;
    if (p.X < right) return index;
  }
  return InvalidColumn;
}

void TBrambleTreeColumns::GetColumnBounds(TColumnIndex column, int32_t& left, int32_t& right) const {
  // Without a valid column the bounds span the whole client width.
  if (column < 0 || !IsValidColumn(column)) {
    left = 0;
    right = FHeader->Tree()->ClientWidth();
    return;
  }
  left = FItems[size_t(column)]->GetLeft();
  right = left + FItems[size_t(column)]->FWidth;
}

TColumnIndex TBrambleTreeColumns::GetFirstVisibleColumn(bool considerAllowFocus) const {
  for (TColumnIndex index : FPositionToIndex) {
    const TBrambleTreeColumn* c = FItems[size_t(index)].get();
    if (c->Visible() && (!considerAllowFocus || c->Has(CO::coAllowFocus))) return index;
  }
  return InvalidColumn;
}

TColumnIndex TBrambleTreeColumns::GetLastVisibleColumn(bool considerAllowFocus) const {
  for (auto it = FPositionToIndex.rbegin(); it != FPositionToIndex.rend(); ++it) {
    const TBrambleTreeColumn* c = FItems[size_t(*it)].get();
    if (c->Visible() && (!considerAllowFocus || c->Has(CO::coAllowFocus))) return *it;
  }
  return InvalidColumn;
}

TColumnIndex TBrambleTreeColumns::GetNextColumn(TColumnIndex column) const {
  if (!IsValidColumn(column)) return InvalidColumn;
  // Neighbours go by display position, not index, and hidden columns count too. FPosition has to
  // be up to date, which it may not be inside an update block.
  TColumnPosition p = FItems[size_t(column)]->FPosition + 1;
  return p < FPositionToIndex.size() ? FPositionToIndex[p] : InvalidColumn;
}

TColumnIndex TBrambleTreeColumns::GetPreviousColumn(TColumnIndex column) const {
  if (!IsValidColumn(column)) return InvalidColumn;
  TColumnPosition p = FItems[size_t(column)]->FPosition;
  return p > 0 ? FPositionToIndex[p - 1] : InvalidColumn;
}

TColumnIndex TBrambleTreeColumns::GetNextVisibleColumn(TColumnIndex column, bool considerAllowFocus) const {
  for (TColumnIndex c = GetNextColumn(column); c != InvalidColumn; c = GetNextColumn(c))
    if (FItems[size_t(c)]->Visible() && (!considerAllowFocus || FItems[size_t(c)]->Has(CO::coAllowFocus))) return c;
  return InvalidColumn;
}

TColumnIndex TBrambleTreeColumns::GetPreviousVisibleColumn(TColumnIndex column, bool considerAllowFocus) const {
  for (TColumnIndex c = GetPreviousColumn(column); c != InvalidColumn; c = GetPreviousColumn(c))
    if (FItems[size_t(c)]->Visible() && (!considerAllowFocus || FItems[size_t(c)]->Has(CO::coAllowFocus))) return c;
  return InvalidColumn;
}

int32_t TBrambleTreeColumns::GetVisibleFixedWidth() const {
  int32_t result = 0;
  for (const auto& c : FItems)
    if (c->Visible() && c->Fixed()) result += c->FWidth;
  return result;
}

int32_t TBrambleTreeColumns::TotalWidth() const {
  TColumnIndex last = GetLastVisibleColumn();
  if (last == InvalidColumn) return 0;
  // Hidden columns add nothing to FLeft, so the right edge of the last visible column equals the
  // sum of the visible widths.
  return FItems[size_t(last)]->FLeft + FItems[size_t(last)]->FWidth;
}

// The mean width of the visible scrolling columns, which HandleWheel uses as its sideways step:
// 100 and 51 give 75.5, rounded to 76. Without such a column the tree's indent serves instead.
int32_t TBrambleTreeColumns::GetScrollWidth() const {
  int64_t sum = 0;
  int n = 0;
  for (const auto& c : FItems)
    if (c->Visible() && !c->Fixed()) {
      sum += c->FWidth;
      ++n;
    }
  if (n == 0) return int32_t(FHeader->Tree()->Indent());
  return int32_t(std::nearbyint(double(sum) / n));
}

// Gives the auto-size column what the other visible columns leave of the client width: 500 less
// 150 and 200 makes 150, then cut to its limits. Without a valid auto-size index the column with
// the highest index is used.
void TBrambleTreeColumns::AdjustAutoSize(TColumnIndex, bool force) {
  if (Count() == 0) return;
  TColumnIndex index = FHeader->AutoSizeIndex();
  if (index < 0 || index >= Count()) index = Count() - 1;
  TBaseBrambleTree* tree = FHeader->Tree();
  int32_t newWidth = tree->HandleAllocated() ? tree->ClientWidth() : tree->width();
  for (int i = 0; i < Count(); ++i)
    if (i != index && FItems[size_t(i)]->Visible()) newWidth -= FItems[size_t(i)]->FWidth;
  TBrambleTreeColumn* c = FItems[size_t(index)].get();
  newWidth = std::max(c->FMinWidth, std::min(c->FMaxWidth, newWidth));
  if (force || newWidth != c->FWidth) {
    // Written directly, because SetWidth refuses a new width for the auto-size column and would
    // call back into this method.
    c->FWidth = newWidth;
    UpdatePositions(false);
    // Layout stays put while the column reports its new width: nothing is laid out here.
    tree->DoColumnResize(index);
  }
}

void TBrambleTreeColumns::SetColumnWidth(TColumnIndex index, int32_t newWidth) {
  if (!IsValidColumn(index)) return;
  TBrambleTreeColumn* c = FItems[size_t(index)].get();
  c->SetWidth(std::clamp(newWidth, c->FMinWidth, c->FMaxWidth));
}

// ---------------------------------------------------------------------------------------------
// Header sizing methods

int32_t TBrambleHeader::ResizeColumns(int32_t changeBy, TColumnIndex rangeStartCol, TColumnIndex rangeEndCol,
                                      TBrambleColumnOptions options) {
  // Spreads changeBy pixels over those columns of an index range that have all the given options,
  // and returns the change that took effect, which can be smaller. The work is done on a copy of
  // the widths, applied at the end.
  if (changeBy == 0) return 0;
  TBrambleTreeColumns& cols = *FColumns;
  rangeStartCol = std::max(rangeStartCol, 0);
  rangeEndCol = std::min(rangeEndCol, cols.Count() - 1);
  if (rangeEndCol < rangeStartCol) return 0;
  bool growing = changeBy > 0;
  int32_t sign = growing ? 1 : -1;
  int64_t remaining = std::abs(int64_t(changeBy));
  // Growing hands out leftover pixels from the left end of the range, shrinking from the right
  // end.
  TColumnIndex startCol = growing ? rangeStartCol : rangeEndCol;
  size_t n = size_t(rangeEndCol - rangeStartCol + 1);
  std::vector<int32_t> widths(n), limits(n);
  auto col = [&](size_t i) { return cols[int(i) + rangeStartCol]; };
  auto matches = [&](size_t i) { return (col(i)->Options() & options) == options; };
  for (size_t i = 0; i < n; ++i) {
    widths[i] = col(i)->Width();
    limits[i] = growing ? col(i)->MaxWidth() : col(i)->MinWidth();
  }
  auto room = [&](size_t i) -> int64_t {
    return growing ? int64_t(col(i)->MaxWidth()) - widths[i] : int64_t(widths[i]) - limits[i];
  };
  auto eligible = [&](size_t i) { return matches(i) && room(i) > 0; };
  Enter(THeaderState::hsAutoSizing);
  do {
    int count = 0;
    int64_t total = 0;
    for (;;) {
      count = 0;
      total = 0;
      for (size_t i = 0; i < n; ++i)
        if (eligible(i)) {
          ++count;
          total += room(i);
        }
      // When recalculation must shrink further than the minimums allow, the widest column's limit
      // is lowered by a tenth at a time, 100 to 90 for example. Widths do not change in this loop,
      // so the same column gives way until there is room enough or its limit is 10 or less.
      if (total < remaining && InState(THeaderState::hsRecalculating) && !growing) {
        size_t widest = n;
        for (size_t i = 0; i < n; ++i)
          if (matches(i) && (widest == n || widths[i] > widths[widest])) widest = i;
        if (widest < n && limits[widest] > 10) {
          limits[widest] -= std::max(1, limits[widest] / 10);
          continue;
        }
      }
      break;
    }
    if (count == 0) break;
    // Capping at the available room lets the outer loop end once the columns have reached their
    // limits.
    remaining = std::min(remaining, total);
    // Ten pixels over three columns give a share of 3 and a rest of 1. A column with less room
    // takes what it can, and the shortfall stays in remaining for the next pass.
    int64_t share = remaining / count;
    int64_t rest = remaining % count;
    if (share > 0) {
      for (size_t i = 0; i < n; ++i)
        if (eligible(i)) {
          int64_t d = std::min(share, room(i));
          widths[i] += int32_t(d * sign);
          remaining -= d;
        }
    }
    // One pixel at a time for the rest, on the columns whose toggle is not yet turned.
    int guard = 0;
    // A column that had a leftover pixel in this direction is skipped until the toggles flip, so
    // repeated small changes do not land on the same column. The guard bounds the rounds when no
    // column can take the rest.
    while (rest > 0 && guard++ < 4 * int(n) + 8) {
      for (int64_t k = startCol - rangeStartCol; rest > 0 && k >= 0 && k < int64_t(n); k += sign) {
        size_t i = size_t(k);
        if (eligible(i) && col(i)->FBonusPixel != growing) {
          widths[i] += sign;
          --remaining;
          --rest;
          col(i)->FBonusPixel = growing;
        }
      }
      if (rest > 0)
        for (size_t i = 0; i < n; ++i)
          if (matches(i)) col(i)->FBonusPixel = !col(i)->FBonusPixel;
    }
    if (rest > 0) break;
  } while (remaining > 0);
  Leave(THeaderState::hsAutoSizing);
  int32_t applied = 0;
  // In this state SetWidth leaves the toggles just set alone. Since it may still limit a width,
  // the applied change is measured from the widths before and after.
  Enter(THeaderState::hsResizing);
  for (size_t i = 0; i < n; ++i)
    if (matches(i)) {
      int32_t old = col(i)->Width();
      col(i)->SetWidth(widths[i]);
      applied += col(i)->Width() - old;
    }
  Leave(THeaderState::hsResizing);
  return applied;
}

void TBrambleHeader::AutoFitColumns(TBrambleAutoFitType fitType, TColumnIndex rangeStartCol, TColumnIndex rangeEndCol) {
  TBrambleTreeColumns& cols = *FColumns;
  TColumnIndex start = std::max(rangeStartCol, 0);
  // The range counts display positions, not column indices; a negative end means up to the last
  // position.
  TColumnIndex end = rangeEndCol < 0 ? cols.Count() - 1 : std::min(rangeEndCol, cols.Count() - 1);
  if (end < start) return;
  TBaseBrambleTree* tree = FOwner;
  tree->StartOperation(TBrambleOperationKind::okAutoFitColumns);
  try {
    if (tree->OnBeforeAutoFitColumns) tree->OnBeforeAutoFitColumns(this, fitType);
    for (TColumnIndex p = start; p <= end; ++p) {
      TColumnIndex index = cols.ColumnFromPosition(TColumnPosition(p));
      if (index < 0) continue;
      TBrambleTreeColumn* c = cols[index];
      if (!c->Visible() || !c->Has(CO::coResizable)) continue;
      // The handler can veto a single column, while a cancelled operation skips the remaining
      // ones.
      if (DoBeforeAutoFitColumn(index, fitType) && !tree->OperationCanceled()) {
        bool smart = fitType == TBrambleAutoFitType::smaAllColumns ||
                     (fitType == TBrambleAutoFitType::smaUseColumnOption && c->Has(CO::coBrambleResize));
        c->SetWidth(tree->GetMaxColumnWidth(index, smart));
        DoAfterAutoFitColumn(index);
      }
    }
    if (tree->OnAfterAutoFitColumns) tree->OnAfterAutoFitColumns(this);
  } catch (...) {
    // The operation is closed on the failing path as well, so that StartOperation and EndOperation
    // stay paired.
    tree->EndOperation(TBrambleOperationKind::okAutoFitColumns);
    throw;
  }
  tree->EndOperation(TBrambleOperationKind::okAutoFitColumns);
}

void TBrambleHeader::RecalculateHeader() {
  TBaseBrambleTree* tree = FOwner;
  // Without a window there is no usable client width; CreateWnd makes up for a recalculation that
  // is still pending then.
  if (tree->Loading() || tree->Destroying() || !tree->HandleAllocated()) return;
  Enter(THeaderState::hsRecalculating);
  SetHeight(FHeight);
  UpdateHeaderRect();
  if (FFixedAreaConstraints.MinWidthPercent() > 0 || FFixedAreaConstraints.MaxWidthPercent() > 0) {
    for (int i = 0; i < FColumns->Count(); ++i) {
      TBrambleTreeColumn* c = (*FColumns)[i];
      // Columns squeezed below their minimum by an earlier recalculation start from the minimum
      // again, so a fixed area with more room now can recover.
      if (c->Visible() && c->Fixed() && c->Width() < c->MinWidth()) c->FWidth = c->MinWidth();
    }
    int32_t fw = FColumns->GetVisibleFixedWidth();
    int32_t cw = tree->ClientWidth();
    int32_t maxFw = cw * FFixedAreaConstraints.MaxWidthPercent() / 100;
    int32_t minFw = cw * FFixedAreaConstraints.MinWidthPercent() / 100;
    TBrambleColumnOptions fixedVisible = TBrambleColumnOptions(Bits({CO::coVisible, CO::coFixed}));
    // With a client width of 1000 and a maximum of 30 percent, a fixed area of 360 is shrunk by
    // 60. The minimum is looked at just when the maximum is not exceeded.
    if (FFixedAreaConstraints.MaxWidthPercent() > 0 && fw > maxFw)
      ResizeColumns(maxFw - fw, 0, FColumns->Count() - 1, fixedVisible);
    else if (FFixedAreaConstraints.MinWidthPercent() > 0 && fw < minFw)
      ResizeColumns(minFw - fw, 0, FColumns->Count() - 1, fixedVisible);
    FColumns->UpdatePositions(false);
  }
  Leave(THeaderState::hsRecalculating);
  FRecalculatePending = false;
}

void TBrambleHeader::UpdateSpringColumns() {
  if (!Has(HO::hoAutoSpring)) return;
  int32_t current = FOwner->HeaderRect().Width();
  // The first call has no earlier width to compare with, so it just records the current one.
  if (FLastHeaderWidth < 0) {
    FLastHeaderWidth = current;
    return;
  }
  float d = float(current - FLastHeaderWidth);
  if (d != 0) {
    int32_t sign = d > 0 ? 1 : -1;
    float amount = std::fabs(d);
    int n = 0;
    for (int i = 0; i < FColumns->Count(); ++i)
      if ((*FColumns)[i]->Visible() && (*FColumns)[i]->Has(CO::coAutoSpring)) ++n;
    if (n > 0) {
      float share = amount / float(n);
      float left = amount;
      for (int i = 0; i < FColumns->Count() && left >= 0; ++i) {
        TBrambleTreeColumn* c = (*FColumns)[i];
        if (!c->Visible() || !c->Has(CO::coAutoSpring)) continue;
        // Fractions are carried over to the next resize. Ten pixels over four columns make 2.5
        // each: the first time each grows by 2 and keeps 0.5, the next time 3.0 gives 3.
        float f = share + c->FSpringRest;
        if (f >= 1) c->SetWidth(c->Width() + int32_t(std::trunc(f)) * sign);
        c->FSpringRest = f - std::trunc(f);
        left -= share;
      }
    }
  }
  FLastHeaderWidth = current;
}

void TBrambleHeader::RestoreColumns() {
  for (int p = FColumns->Count() - 1; p >= 0; --p) {
    TBrambleTreeColumn* c = (*FColumns)[FColumns->ColumnFromPosition(TColumnPosition(p))];
    if (c->Visible() && c->Has(CO::coResizable)) c->RestoreLastWidth();
  }
}
