// The tree's options, scroll-bar options and colours, and the settings that decide row
// heights and row bands.
#include "Branchwork.Core.h"
#include "Base.SysUtils.h"

#include <QFontMetrics>

#include <cmath>

using NS = TBrambleNodeState;
using TS = TBrambleTreeState;
using PO = TBramblePaintOption;

// ---------------------------------------------------------------------------------------------
// Options

TCustomBrambleTreeOptions::TCustomBrambleTreeOptions(TBaseBrambleTree* owner)
    : FOwner(owner),
      FPaintOptions(6833),
      FAnimationOptions(0),
      FAutoOptions(857),
      FSelectionOptions(580),
      FMiscOptions(10) {}

// Splits the change into bits turned on and bits turned off, because the work that follows depends
// on the direction. While the tree is loading, the new value is stored but no counts, heights or
// cached positions are touched.
void TCustomBrambleTreeOptions::SetPaintOptions(TBramblePaintOptions value) {
  if (value == FPaintOptions) return;
  TBramblePaintOptions toBeSet = value & ~FPaintOptions;
  TBramblePaintOptions toBeCleared = FPaintOptions & ~value;
  // Newly setting toFixedIndent brings toShowRoot with it. The mask with ~FPaintOptions keeps
  // toBeSet limited to bits that were off before, so a toShowRoot that was already on does not
  // count as a change.
  if (toBeSet & Bit(PO::toFixedIndent)) {
    value |= Bit(PO::toShowRoot);
    toBeSet |= Bit(PO::toShowRoot) & ~FPaintOptions;
  }
  TBaseBrambleTree* tree = FOwner;
  bool loading = tree->Loading();
  uint32_t filterChange = (toBeSet | toBeCleared) & Bit(PO::toShowFilteredNodes);
  // The worker reads these two while it walks: it lets go of the tree before they change.
  if ((toBeSet | toBeCleared) & (Bit(PO::toShowFilteredNodes) | Bit(PO::toChildrenAbove))) tree->StopCacheValidation();
  FPaintOptions = value;
  if (!loading && filterChange) {
    // The handle only decides whether the walk is wrapped in an update. The counts and heights are
    // corrected without a window too, since they belong to the node data and not to the display.
    bool handle = tree->HandleAllocated();
    if (handle) tree->BeginUpdate();
    tree->StopCacheValidation();
    bool shown = (value & Bit(PO::toShowFilteredNodes)) != 0;
    for (PBrambleNode run = tree->GetFirstNoInit(); run; run = tree->GetNextNoInit(run)) {
      if (!run->Has(NS::nsFiltered)) continue;
      // The two totals follow different rules. FVisibleCount moves by one only for a node that is
      // fully visible, while the height is passed on for each filtered node. Showing a filtered
      // node 18 high adds 18; hiding it again subtracts the same 18.
      if (tree->IsFullyVisible(run)) {
        if (shown) ++tree->FVisibleCount;
        else --tree->FVisibleCount;
      }
      tree->ChangeTotalHeight(run, shown ? int64_t(run->NodeHeight) : -int64_t(run->NodeHeight), true);
    }
    tree->InvalidateCache();
    if (handle) tree->EndUpdate();
  }
  if (tree->HandleAllocated() && !loading) {
    if ((toBeSet | toBeCleared) & Bit(PO::toThemeAware)) {
      if (toBeSet & Bit(PO::toThemeAware)) tree->DoStateChange(Bit(TS::tsUseThemes));
      else tree->DoStateChange(0, Bit(TS::tsUseThemes));
      tree->update();
    }
    // Moving children above their parent reorders the rows, so cached positions no longer hold.
    // Outside an update the cache is rebuilt at once; inside one it is only marked invalid.
    if ((toBeSet | toBeCleared) & Bit(PO::toChildrenAbove)) {
      tree->InvalidateCache();
      if (tree->UpdateCount() == 0) {
        tree->ValidateCache();
        tree->InvalidateTree();
      }
    }
    tree->InvalidateTree();
  }
}

void TCustomBrambleTreeOptions::SetAnimationOptions(TBrambleAnimationOptions value) { FAnimationOptions = value; }

void TCustomBrambleTreeOptions::SetAutoOptions(TBrambleAutoOptions value) {
  if (value == FAutoOptions) return;
  // The difference has to be taken before the field is overwritten. Column spanning is the one
  // auto option whose change asks for a repaint here.
  bool spanChanged = ((value ^ FAutoOptions) & Bit(TBrambleAutoOption::toAutoSpanColumns)) != 0;
  FAutoOptions = value;
  if (spanChanged && !FOwner->Loading() && FOwner->HandleAllocated()) FOwner->InvalidateTree();
}

void TCustomBrambleTreeOptions::SetSelectionOptions(TBrambleSelectionOptions value) {
  if (value == FSelectionOptions) return;
  using SO = TBrambleSelectionOption;
  TBrambleSelectionOptions toBeSet = value & ~FSelectionOptions;
  TBrambleSelectionOptions toBeCleared = FSelectionOptions & ~value;
  FSelectionOptions = value;
  TBaseBrambleTree* tree = FOwner;
  // Multi-select clears the selection when switched either way. The two constraints do so only
  // when switched on, as the nodes already selected may not satisfy them; switching a constraint
  // off leaves the selection alone.
  if (((toBeSet | toBeCleared) & Bit(SO::toMultiSelect)) ||
      (toBeSet & (Bit(SO::toLevelSelectConstraint) | Bit(SO::toSiblingSelectConstraint))))
    tree->ClearSelection();
  if ((toBeCleared & Bit(SO::toExtendedFocus)) && tree->FocusedColumn() > 0 && tree->HandleAllocated()) {
    tree->SetFocusedColumn(tree->Header().MainColumn());
    tree->InvalidateTree();
  }
  // Runs whenever extended focus is absent from the new value, not just when it was turned off
  // now. Writing the field directly also covers a tree with no window handle, which the branch
  // above skips.
  if (!(value & Bit(SO::toExtendedFocus))) tree->FFocusedColumn = tree->Header().MainColumn();
}

void TCustomBrambleTreeOptions::SetMiscOptions(TBrambleMiscOptions value) {
  if (value == FMiscOptions) return;
  using MO = TBrambleMiscOption;
  TBrambleMiscOptions changed = value ^ FMiscOptions;
  FMiscOptions = value;
  if (!FOwner->Loading() && FOwner->HandleAllocated()) {
    if (changed & Bit(MO::toCheckSupport)) FOwner->InvalidateTree();
    // This option needs the window to be made again, where the check support option needs only a
    // repaint.
    if (changed & Bit(MO::toFullRepaintOnResize)) FOwner->RecreateWnd();
  }
}

// Goes through the setters, so the destination's own tree reacts to each changed group and equal
// groups cost nothing. The result can differ from the source: if toFixedIndent is new to the
// destination, toShowRoot is switched on there even when the source lacks it.
void TCustomBrambleTreeOptions::AssignTo(TCustomBrambleTreeOptions& dest) const {
  dest.SetPaintOptions(FPaintOptions);
  dest.SetAnimationOptions(FAnimationOptions);
  dest.SetAutoOptions(FAutoOptions);
  dest.SetSelectionOptions(FSelectionOptions);
  dest.SetMiscOptions(FMiscOptions);
}

TCustomStringTreeOptions::TCustomStringTreeOptions(TBaseBrambleTree* owner)
    : TCustomBrambleTreeOptions(owner), FStringOptions(2) {}

void TCustomStringTreeOptions::SetStringOptions(TBrambleStringOptions value) {
  if (value == FStringOptions) return;
  bool staticChanged = ((value ^ FStringOptions) & Bit(TBrambleStringOption::toShowStaticText)) != 0;
  FStringOptions = value;
  if (staticChanged && !FOwner->Loading() && FOwner->HandleAllocated()) FOwner->InvalidateTree();
}

// A destination without string options is accepted: the cast gives null, the string group is
// skipped and the five base groups are still copied.
void TCustomStringTreeOptions::AssignTo(TCustomBrambleTreeOptions& dest) const {
  if (auto* s = dynamic_cast<TCustomStringTreeOptions*>(&dest)) s->SetStringOptions(FStringOptions);
  TCustomBrambleTreeOptions::AssignTo(dest);
}

// ---------------------------------------------------------------------------------------------
// Scroll-bar options and colours

void TScrollBarOptions::SetAlwaysVisible(bool value) {
  if (FAlwaysVisible == value) return;
  FAlwaysVisible = value;
  if (!FOwner->Loading() && FOwner->HandleAllocated()) FOwner->RecreateWnd();
}

void TScrollBarOptions::SetScrollBars(TScrollStyle value) {
  if (FScrollBars == value) return;
  FScrollBars = value;
  if (!FOwner->Loading() && FOwner->HandleAllocated()) FOwner->RecreateWnd();
}

// The two values that affect the window go through their setters, and each can recreate it by
// itself. The increments and the style are plain copies.
void TScrollBarOptions::Assign(const TScrollBarOptions& source) {
  SetAlwaysVisible(source.FAlwaysVisible);
  HorizontalIncrement = source.HorizontalIncrement;
  SetScrollBars(source.FScrollBars);
  FScrollBarStyle = source.FScrollBarStyle;
  VerticalIncrement = source.VerticalIncrement;
}

TBrambleColors::TBrambleColors(TBaseBrambleTree* owner)
    : FOwner(owner),
      FColors{clGrayText,  clHighlight, clHighlight, clHighlight, clGrayText,      clGrayText, clBtnFace,
              clBtnFace,   clWindowText, clHighlight, clBtnFace,  clHighlight,     clHighlight, clHighlight,
              clGrayText,  clHighlightText, clBtnFace, clNone,     clNone} {}

void TBrambleColors::SetColor(int index, TColor value) {
  // An index outside the table is ignored without an error, and an unchanged colour causes no
  // repaint.
  if (index < 0 || index >= Count || FColors[index] == value) return;
  FColors[index] = value;
  if (FOwner->Loading() || !FOwner->HandleAllocated()) return;
  if (index == BorderColor) FOwner->update();  // the frame only
  else FOwner->InvalidateTree();
}

// Fills the table directly instead of calling SetColor, so a full copy asks for one repaint and
// not one for each colour. During an update it asks for none.
void TBrambleColors::Assign(const TBrambleColors& source) {
  for (int i = 0; i < Count; ++i) FColors[i] = source.FColors[i];
  if (FOwner->UpdateCount() == 0) FOwner->InvalidateTree();
}

TColor TBrambleColors::BackgroundColor() const { return clWindow; }
TColor TBrambleColors::HeaderFontColor() const { return FOwner->Header().FontColor; }
TColor TBrambleColors::NodeFontColor() const { return clWindowText; }

// ---------------------------------------------------------------------------------------------
// Row heights

void TBaseBrambleTree::SetDefaultNodeHeight(uint32_t value) {
  // Zero stands for the standard height, 25 passed through Scale96ToFont.
  if (value == 0) value = uint32_t(Scale96ToFont(25));
  if (value == FDefaultNodeHeight) return;
  // The difference is signed so that the height can shrink: going from 25 to 18 gives -7, which is
  // applied to the root's own height and its total alike. Existing nodes keep the heights they
  // have; only the root is adjusted here.
  int64_t diff = int64_t(value) - int64_t(FDefaultNodeHeight);
  FRoot->TotalHeight = uint32_t(int64_t(FRoot->TotalHeight) + diff);
  FRoot->NodeHeight = uint16_t(int64_t(FRoot->NodeHeight) + diff);
  FDefaultNodeHeight = value;
  InvalidateCache();
  if (FUpdateCount == 0 && HandleAllocated() && !FLoading) {
    ValidateCache();
    UpdateScrollBars(true);
    InvalidateTree();
  }
}

void TBaseBrambleTree::SetDensity(TBrambleDensity value) {
  if (value == FDensity) return;
  FDensity = value;
  static const int32_t heights[] = {18, 24, 30};
  // The enum value is used directly as the index, so TBrambleDensity has to stay in step with the
  // three heights, in the same order and starting at 0.
  uint32_t h = uint32_t(Scale96ToFont(heights[int(value)]));
  BeginUpdate();
  try {
    StopCacheValidation();
    for (PBrambleNode run = GetFirstNoInit(false); run; run = GetNextNoInit(run, false)) {
      if (run->NodeHeight == h) continue;
      int64_t diff = int64_t(h) - run->NodeHeight;
      run->NodeHeight = uint16_t(h);
      // A filtered node's own height is not part of the totals.
      if (!IsEffectivelyFiltered(run)) ChangeTotalHeight(run, diff, true);
    }
    // Must come before the root's NodeHeight is overwritten, as the old height is part of the sum.
    // With an old height of 24 and a new one of 30, the total grows by 6.
    FRoot->TotalHeight = uint32_t(int64_t(FRoot->TotalHeight) + int64_t(h) - FRoot->NodeHeight);
    FRoot->NodeHeight = uint16_t(h);
    FDefaultNodeHeight = h;
    // The group view gets a header two rows high, so a row height of 24 gives a header of 48.
    FHeader->SetHeight(FHeader->Has(TBrambleHeaderOption::hoGroupView) ? int32_t(2 * h) : int32_t(h));
    InvalidateCache();
  } catch (...) {
    // Balances BeginUpdate before passing the exception on; otherwise the update count would stay
    // raised and later changes would not repaint.
    EndUpdate();
    throw;
  }
  EndUpdate();
}

// The duration doubles as the switch for animated toggling: zero turns the option off, any other
// value turns it on, and the remaining animation bits are kept.
void TBaseBrambleTree::SetAnimationDuration(uint32_t value) {
  FAnimationDuration = value;
  if (value != 0) FOptions->FAnimationOptions |= uint8_t(Bit(TBrambleAnimationOption::toAnimatedToggle));
  else FOptions->FAnimationOptions &= uint8_t(~Bit(TBrambleAnimationOption::toAnimatedToggle));
}

void TBaseBrambleTree::AutoScale() {
  if (!HandleAllocated() || !FOptions->Has(TBrambleAutoOption::toAutoChangeScale)) return;
  // The sample pairs a tall capital with a letter that descends below the baseline, so the box
  // spans both extents. The default height is only ever raised to fit it, never lowered.
  int h = QFontMetrics(font()).boundingRect(QStringLiteral("Tg")).height();
  if (int64_t(FDefaultNodeHeight) < h) SetDefaultNodeHeight(uint32_t(h));
}

// Scales the metrics by hand for modes 2 and 3 and ignores other modes. Most are compared with
// their standard value first, and one that still equals it is left as it is.
void TBaseBrambleTree::AdjustLayoutForScale(int mode, double xFactor, double yFactor) {
  if (mode != 2 && mode != 3) return;
  // Under the default rounding mode, halves go to the even neighbour: 25 * 1.5 = 37.5 becomes 38,
  // but 18 * 1.25 = 22.5 becomes 22.
  auto scaled = [](double v, double f) { return int64_t(std::nearbyint(v * f)); };
  if (FDefaultNodeHeight != uint32_t(Scale96ToFont(25))) {
    BeginUpdate();
    StopCacheValidation();
    for (PBrambleNode run = GetFirstNoInit(); run; run = GetNextNoInit(run)) {
      // NodeHeight is stored in 16 bits, so the result is limited before the cast; a larger one
      // would wrap round to a small height.
      int64_t nh = std::clamp<int64_t>(scaled(run->NodeHeight, yFactor), 0, 0xFFFF);
      int64_t diff = nh - run->NodeHeight;
      run->NodeHeight = uint16_t(nh);
      if (!IsEffectivelyFiltered(run)) ChangeTotalHeight(run, diff, true);
    }
    EndUpdate();
    FDefaultNodeHeight = uint32_t(std::max<int64_t>(0, scaled(FDefaultNodeHeight, yFactor)));
  }
  if (FIndent != uint32_t(Scale96ToFont(18))) FIndent = uint32_t(scaled(FIndent, yFactor));
  if (FMargin != Scale96ToFont(4)) FMargin = int32_t(scaled(FMargin, xFactor));
  if (FTextMargin != Scale96ToFont(4)) FTextMargin = int32_t(scaled(FTextMargin, xFactor));
  if (FSelectionCurveRadius != 0) FSelectionCurveRadius = uint32_t(scaled(FSelectionCurveRadius, xFactor));
  if (DragHeight != Scale96ToFont(350)) DragHeight = int32_t(scaled(DragHeight, yFactor));
  if (DragWidth != Scale96ToFont(200)) DragWidth = int32_t(scaled(DragWidth, xFactor));
  FHeader->ScaleMetrics(xFactor, yFactor);
}

void TBaseBrambleTree::ChangeScale(int m, int d) {
  // A zero divisor is rejected before the division, and equal values would change nothing. With m
  // = 144 and d = 96, a default height of 24 becomes 36.
  if (d == 0 || m == d || !FOptions->Has(TBrambleAutoOption::toAutoChangeScale)) return;
  SetDefaultNodeHeight(uint32_t(MulDiv(int32_t(FDefaultNodeHeight), m, d)));
  FHeader->ChangeScale(m, d);
}

TPoint TBaseBrambleTree::GetGlyphSize() const {
  int32_t s = Scale96ToFont(13);
  // Keeps the size odd so that the glyph has a middle pixel: 13 stays 13, while 26 becomes 25.
  if (s % 2 == 0) --s;
  return {s, s};
}

// ---------------------------------------------------------------------------------------------
// Row bands

void TBaseBrambleTree::RebuildRowBands() {
  FRowBands.clear();
  // With every top-level row shown in its place, no row is initialised or looked up for its
  // band: a long list would have all of its rows made at its first paint.
  FRowBandsByIndex = true;
  uint32_t i = 0;
  // Stops at the first top-level row that is hidden or whose Index differs from its position. An
  // empty tree passes, leaving the map empty.
  for (PBrambleNode child = FRoot->FirstChild; child && FRowBandsByIndex; child = child->NextSibling, ++i)
    FRowBandsByIndex = child->Has(NS::nsVisible) && child->Index == i;
  i = 0;
  for (PBrambleNode child = FRowBandsByIndex ? nullptr : FRoot->FirstChild; child; child = child->NextSibling) {
    // Initialising comes before the visibility test, so the test sees the flag as InitNode leaves
    // it. Hidden rows take no number: with the middle of three rows hidden, the outer two get
    // bands 0 and 1.
    if (!child->Has(NS::nsInitialized)) InitNode(child);
    if (child->Has(NS::nsVisible)) FRowBands[child] = i++;
  }
  FRowBandsDirty = false;
}

// Bands exist for top-level rows only; null and deeper nodes give 0, as does a hidden row that is
// missing from the map. The bands are rebuilt on the first request after they were marked dirty.
uint32_t TBaseBrambleTree::GetRowBandIndex(PBrambleNode node) {
  if (!node || node->Parent != FRoot) return 0;
  if (FRowBandsDirty) RebuildRowBands();
  if (FRowBandsByIndex) return node->Index;
  auto it = FRowBands.find(node);
  return it == FRowBands.end() ? 0 : it->second;
}

// Carries the current settings over by writing the fields, so no setter runs and the tree neither
// repaints nor recounts. The copying has to precede the move, which destroys the old options
// object; pointers to that object are invalid afterwards. The argument must not be null.
void TBaseBrambleTree::ReplaceOptions(std::unique_ptr<TCustomBrambleTreeOptions> options) {
  options->FPaintOptions = FOptions->FPaintOptions;
  options->FAnimationOptions = FOptions->FAnimationOptions;
  options->FAutoOptions = FOptions->FAutoOptions;
  options->FSelectionOptions = FOptions->FSelectionOptions;
  options->FMiscOptions = FOptions->FMiscOptions;
  FOptions = std::move(options);
}
