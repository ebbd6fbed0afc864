/*
 * Lays out a grid container: it turns child boxes into items, assigns them to cells, sizes columns
 * and rows, and renders and positions the items. LayoutContent drives the steps in a fixed order,
 * because placement may append tracks, column widths decide item heights, and those heights decide
 * the rows. The steps communicate through the members Items, Columns, Rows and Occupancy, which
 * are refilled for each layout, and through Cb and Context, which LayoutContent sets before
 * calling any helper that reads them. Track positions are the common currency: areas, alignment
 * and the final size are all derived from them.
 */
#include "Quillon.RenderGrid.h"

#include <algorithm>
#include <cmath>

#include "Quillon.CssProperties.h"
#include "Quillon.Element.h"
#include "Quillon.FlexItem.h"
#include "Quillon.FormattingContext.h"
#include "Quillon.RenderFlex.h"

namespace {

// A predefined entry of this value in a template list announces a pair: the next two entries are
// the minimum and the maximum of a single track.
constexpr int32_t MinMaxMarker = 32766;

bool IsFr(const TQuillonCssLength& l) { return !l.IsPredefined() && l.GetUnits() == TQuillonCssUnits::cssUnitsFr; }

// The keywords of a track's sizing, in the order the style keeps them.
constexpr int32_t TrackMinContent = 1, TrackMaxContent = 2;

bool IsTrackKeyword(const TQuillonCssLength& l, int32_t keyword)
{
  return l.IsPredefined() && l.GetPredef() == keyword;
}

// Measures from the start of the first track to the end of the last, so inner gaps and any
// alignment space count but a trailing gap does not. With three tracks of 100 and a gap of 10,
// positions are 0, 110 and 220, and the span 0 to 2 gives 110 + 100 - 0 = 210. Lines outside the
// tracks are clamped, and an empty range is 0.
float SpanSize(const std::vector<TQuillonGridTrack>& tracks, int32_t start, int32_t end)
{
  const int32_t s = std::max(start, 0), e = std::min(end, static_cast<int32_t>(tracks.size()));
  if (s >= e)
    return 0;
  return SumLengths({tracks[static_cast<size_t>(e - 1)].Position, tracks[static_cast<size_t>(e - 1)].Base,
              -static_cast<double>(tracks[static_cast<size_t>(s)].Position)});
}

// A line outside the tracks, negative ones included, falls at the end of the last track, without a
// gap after it.
float LinePosition(const std::vector<TQuillonGridTrack>& tracks, int32_t i)
{
  if (i >= 0 && i < static_cast<int32_t>(tracks.size()))
    return tracks[static_cast<size_t>(i)].Position;
  if (tracks.empty())
    return 0;
  return SumLengths({tracks.back().Position, tracks.back().Base});
}

float TotalExtent(const std::vector<TQuillonGridTrack>& tracks)
{
  return SpanSize(tracks, 0, static_cast<int32_t>(tracks.size()));
}

// Predefined 0 matches neither track keyword, so a track added by placement is sized from its
// items and may stretch.
TQuillonGridTrack ImplicitTrack()
{
  TQuillonGridTrack t;
  t.Size = TQuillonCssLength::CreatePredefined(0);
  return t;
}

}  // namespace

TQuillonRenderGrid::~TQuillonRenderGrid() = default;

std::unique_ptr<TQuillonRenderItem> TQuillonRenderGrid::CloneEmpty() const
{
  return std::make_unique<TQuillonRenderGrid>(Element);
}

TQuillonRenderBox* TQuillonRenderGrid::FixupBoxes()
{
  FixupContainerItems(*this);
  return this;
}

// Packs a line value into one integer. Zero and up is a zero-based line (1 becomes 0), -1 is auto
// or a span of one, -2 to -1000 is a span of that many tracks, and values below -99999 are lines
// counted from the end, which NormalizeLines resolves once the track count is known. The clamps
// keep these ranges from overlapping.
int32_t TQuillonRenderGrid::ParseGridLine(const TQuillonCssLength& length)
{
  if (length.IsPredefined())
    return -1;
  const double v = length.GetValue();
  if (std::isnan(v))
    return -1;
  // Here the fr unit does not mean a fraction: it marks a negative number as a line counted from
  // the end, as opposed to a span. A value of -1 becomes -100001.
  if (length.GetUnits() == TQuillonCssUnits::cssUnitsFr && v <= -1)
    return static_cast<int32_t>(std::nearbyint(std::max(v, -1001.0))) - 100000;
  if (v >= 1)
    return static_cast<int32_t>(std::nearbyint(std::min(v, 1001.0))) - 1;
  if (v <= -1)
    return static_cast<int32_t>(std::nearbyint(std::max(v, -1000.0)));
  return -1;
}

// Resolves a pair of encoded lines against count tracks. When start comes out non-negative, the
// pair satisfies 0 <= start < end <= GridMaxTracks; when both were spans or auto, they stay
// negative for SpanOf and automatic placement.
void TQuillonRenderGrid::NormalizeLines(int32_t& start, int32_t& end, int32_t count)
{
  // With three tracks, -100001 gives 3 + 100001 - 100001 = 3, the line after the last track, and
  // -100002 gives 2. Lines before the first track are pulled to 0.
  if (start < -99999)
    start = std::max(0, count + 100001 + start);
  if (end < -99999)
    end = std::max(0, count + 100001 + end);
  // A negative partner is a span: start 2 with end -3 becomes 2 to 5, and an auto end of -1 covers
  // one track. Reversed lines are swapped.
  if (start >= 0 && end < 0)
    end = start + (-end);
  else if (start < 0 && end >= 0)
    start = std::max(0, end - (-start));
  else if (start >= 0 && end >= 0 && end < start)
    std::swap(start, end);
  if (start >= 0) {
    start = std::min(start, GridMaxTracks - 1);
    end = std::min(end, GridMaxTracks);
    if (end <= start)
      end = start + 1;
  }
}

// Expects the output of NormalizeLines, where a negative start implies a negative end. A span
// given on the start side wins; an auto start of -1 takes the span from the end, so -1 and -3 give
// 3, and -1 and -1 give 1.
int32_t TQuillonRenderGrid::SpanOf(int32_t start, int32_t end)
{
  if (start >= 0)
    return end - start;
  if (start < -1)
    return -start;
  return std::max(1, -end);
}

// Rebuilds the item list in child order, which is also the order in which automatic placement and
// sizing go through it. Children that are not render items, have no element or are not displayed
// get no item and therefore take no cell.
void TQuillonRenderGrid::CollectItems()
{
  if (!Items)
    Items = std::make_unique<std::vector<std::unique_ptr<TQuillonGridItem>>>();
  Items->clear();
  const TQuillonCssProperties& css = Css();
  for (size_t i = 0; i < Children.size(); ++i) {
    auto* box = dynamic_cast<TQuillonRenderItem*>(Children[i].get());
    if (!box || !box->Element || box->GetDisplay() == DisplayNone)
      continue;
    const TQuillonCssProperties& c = box->Css();
    auto item = std::make_unique<TQuillonGridItem>(box, static_cast<int32_t>(i));
    item->ColumnStart = ParseGridLine(c.GridColumnStart);
    item->ColumnEnd = ParseGridLine(c.GridColumnEnd);
    item->RowStart = ParseGridLine(c.GridRowStart);
    item->RowEnd = ParseGridLine(c.GridRowEnd);
    item->Justify = c.JustifySelf != ItemAlignAuto ? c.JustifySelf : css.JustifyItems;
    item->Align = c.AlignSelf != ItemAlignAuto ? c.AlignSelf : css.AlignItems;
    if (item->Justify == ItemAlignNormal)
      item->Justify = ItemAlignStretch;
    if (item->Align == ItemAlignNormal)
      item->Align = ItemAlignStretch;
    const bool ml = IsAutoLength(c.Margins.Left), mr = IsAutoLength(c.Margins.Right);
    const bool mt = IsAutoLength(c.Margins.Top), mb = IsAutoLength(c.Margins.Bottom);
    item->AutoMarginsX = ml || mr;
    item->AutoMarginsY = mt || mb;
    // The stretch flags must be taken before the auto margins below overwrite Justify and Align.
    // Width stretching does not look at the item's own width here; LayoutItem tests that
    // separately.
    item->StretchWidth = item->Justify == ItemAlignStretch && !item->AutoMarginsX;
    item->StretchHeight = c.Height.IsPredefined() && item->Align == ItemAlignStretch && !item->AutoMarginsY;
    // Auto margins replace the alignment: an auto top margin alone pushes the item to the end, an
    // auto bottom margin alone keeps it at the start, and both centre it.
    if (item->AutoMarginsY)
      item->Align = !mt ? ItemAlignStart : (!mb ? ItemAlignEnd : ItemAlignCenter);
    if (item->AutoMarginsX)
      item->Justify = !ml ? ItemAlignStart : (!mr ? ItemAlignEnd : ItemAlignCenter);
    Items->push_back(std::move(item));
  }
}

// Rereads the templates for each layout, since the previous one appended implicit tracks and
// changed sizes. A missing list leaves no tracks, and PlaceItems then adds what the items need.
void TQuillonRenderGrid::BuildTracks()
{
  if (!Columns)
    Columns = std::make_unique<std::vector<TQuillonGridTrack>>();
  if (!Rows)
    Rows = std::make_unique<std::vector<TQuillonGridTrack>>();
  auto read = [](const std::vector<TQuillonCssLength>* list, std::vector<TQuillonGridTrack>& tracks) {
    tracks.clear();
    if (!list)
      return;
    for (size_t i = 0; i < list->size() && tracks.size() < static_cast<size_t>(GridMaxTracks); ++i) {
      const TQuillonCssLength& e = (*list)[i];
      TQuillonGridTrack t;
      // A marker without two entries after it is kept as an ordinary entry, which avoids reading
      // past the list. The list marker, a, b, c yields two tracks: the pair a and b, then c.
      if (e.IsPredefined() && e.GetPredef() == MinMaxMarker && i + 2 < list->size()) {
        t.IsMinMax = true;
        t.MinSizing = (*list)[i + 1];
        t.MaxSizing = t.Size = (*list)[i + 2];
        i += 2;
      } else {
        t.Size = e;
      }
      tracks.push_back(t);
    }
  };
  read(Css().GridTemplateColumns.get(), *Columns);
  read(Css().GridTemplateRows.get(), *Rows);
}

// Places items in three rounds: those with both lines known, those with only a row, then the rest
// behind a moving cursor. Earlier rounds mark their cells first, so later ones flow around them.
// On return the items have lines on both axes, and the track lists have grown to contain them.
void TQuillonRenderGrid::PlaceItems()
{
  if (!Occupancy)
    Occupancy = std::make_unique<TQuillonGridOccupancy>();
  Occupancy->Clear();
  std::vector<TQuillonGridTrack>& cols = *Columns;
  std::vector<TQuillonGridTrack>& rows = *Rows;
  // Has to run before any implicit track is appended, because lines counted from the end refer to
  // the tracks of the template alone.
  for (auto& item : *Items) {
    NormalizeLines(item->ColumnStart, item->ColumnEnd, static_cast<int32_t>(cols.size()));
    NormalizeLines(item->RowStart, item->RowEnd, static_cast<int32_t>(rows.size()));
  }
  // Marking and probing both draw on this one budget, a cell at a time, which bounds the work for
  // huge spans or many items.
  int64_t budget = GridCellBudget;
  TQuillonGridOccupancy& occ = *Occupancy;
  // Tracks are extended even when the budget or the table size forbids marking. The area then
  // exists for sizing but looks free to later probes, so items may overlap there.
  auto markArea = [&](int32_t rs, int32_t cs, int32_t re, int32_t ce) {
    while (static_cast<int32_t>(cols.size()) < ce)
      cols.push_back(ImplicitTrack());
    while (static_cast<int32_t>(rows.size()) < re)
      rows.push_back(ImplicitTrack());
    const int64_t cells = static_cast<int64_t>(re - rs) * (ce - cs);
    if (static_cast<int64_t>(std::max(occ.RowCount, re)) * std::max(occ.ColumnCount, ce) <= GridCellBudget &&
        budget >= cells) {
      budget -= cells;
      occ.Mark(rs, cs, re, ce);
    }
  };
  // A probe of the area: true when occupied; exhausted when the budget cannot pay for it.
  bool exhausted = false;
  auto occupied = [&](int32_t rs, int32_t cs, int32_t re, int32_t ce) {
    const int64_t cells = static_cast<int64_t>(re - rs) * (ce - cs);
    if (budget < cells) {
      // The answer false ends the caller's search loop; the flag lets the caller tell this apart
      // from a cell that is really free.
      exhausted = true;
      return false;
    }
    budget -= cells;
    return occ.IsOccupied(rs, cs, re, ce);
  };

  for (auto& item : *Items)
    if (item->RowStart >= 0 && item->ColumnStart >= 0)
      markArea(item->RowStart, item->ColumnStart, item->RowEnd, item->ColumnEnd);

  // At least one column is assumed, so a grid without template columns still has somewhere to
  // search.
  int32_t c = std::max<int32_t>(1, static_cast<int32_t>(cols.size()));
  for (auto& item : *Items) {
    if (item->RowStart < 0 || item->ColumnStart >= 0)
      continue;
    const int32_t span = SpanOf(item->ColumnStart, item->ColumnEnd);
    int32_t col = 0;
    exhausted = false;
    // If each start column up to c is taken, col ends at c and markArea adds implicit columns for
    // the item.
    while (col < c && !exhausted && occupied(item->RowStart, col, item->RowEnd, col + span))
      ++col;
    if (exhausted)
      --col;  // the probe that could not be paid for did not move the search
    // Keeps the area's end within GridMaxTracks, unless the span alone is larger, in which case it
    // starts at column 0.
    col = std::max(0, std::min(col, GridMaxTracks - span));
    item->ColumnStart = col;
    item->ColumnEnd = col + span;
    markArea(item->RowStart, item->ColumnStart, item->RowEnd, item->ColumnEnd);
    c = std::max(c, static_cast<int32_t>(cols.size()));
  }

  // The cursor stays at the start of the last placed item and the search goes forward from there,
  // so earlier holes are not filled. With three columns and spans of 2, 2 and 1, the items land at
  // row 0 column 0, row 1 column 0 and row 1 column 2; row 0 column 2 stays empty.
  int32_t cursorRow = 0, cursorCol = 0;
  for (auto& item : *Items) {
    if (item->RowStart >= 0)
      continue;
    const int32_t cs = SpanOf(item->ColumnStart, item->ColumnEnd);
    const int32_t rs = SpanOf(item->RowStart, item->RowEnd);
    // The column count is raised to the item's span first, otherwise no start column could pass
    // the col + cs <= c test.
    c = std::max(c, cs);
    // Caps how far down the search may go: fewer rows for a wider grid, but between 1000 and
    // 100000.
    const int64_t limit = std::clamp<int64_t>(GridCellBudget / c, 1000, 100000);
    int64_t row = cursorRow;
    int32_t col = 0;
    exhausted = false;
    if (item->ColumnStart < 0) {
      col = cursorCol;
      for (;;) {
        if (col + cs <= c) {
          if (!occupied(static_cast<int32_t>(row), col, static_cast<int32_t>(row + rs), col + cs) || exhausted)
            break;
          ++col;
          continue;
        }
        if (row + rs >= limit) {
          col = 0;
          break;
        }
        ++row;
        col = 0;
      }
      if (col + cs > c)
        col = 0;
    } else {
      col = item->ColumnStart;
      // The cursor has already passed this column in its row, so the item starts on the next row
      // and keeps its order after the previous item.
      if (col < cursorCol)
        ++row;
      while (row + rs < limit &&
             occupied(static_cast<int32_t>(row), col, static_cast<int32_t>(row + rs), item->ColumnEnd) && !exhausted)
        ++row;
    }
    if (row + rs > limit)
      row = limit - rs;
    row = std::max<int64_t>(row, 0);
    item->RowStart = static_cast<int32_t>(row);
    item->RowEnd = static_cast<int32_t>(row + rs);
    if (item->ColumnStart < 0) {
      item->ColumnStart = col;
      item->ColumnEnd = col + cs;
    }
    markArea(item->RowStart, item->ColumnStart, item->RowEnd, item->ColumnEnd);
    c = std::max(c, static_cast<int32_t>(cols.size()));
    cursorRow = item->RowStart;
    cursorCol = item->ColumnStart;
  }
}

namespace {

// Gives what to subtract from an outer width to get the width that rendering expects: only the
// margins for border-box sizing, otherwise margins, borders and paddings.
float SizingEdgesX(const TQuillonRenderItem& b)
{
  return b.Css().BoxSizing == BoxSizingBorderBox ? SumLengths({b.Margins.Left, b.Margins.Right}) : b.HorizontalEdges();
}

float SizingEdgesY(const TQuillonRenderItem& b)
{
  return b.Css().BoxSizing == BoxSizingBorderBox ? SumLengths({b.Margins.Top, b.Margins.Bottom}) : b.VerticalEdges();
}

float OuterWidth(const TQuillonRenderItem& b) { return SumLengths({b.Pos.Width, b.HorizontalEdges()}); }

}  // namespace

float TQuillonRenderGrid::MinContent(TQuillonGridItem& item)
{
  const TQuillonRenderItem::TIntrinsicWidths& in = item.Box->IntrinsicWidths(Cb, Context);
  // What an item needs at least of a track sized to its content: its min-content width only
  // where its min-width is auto and it does not clip its content; else its min-width.
  const TQuillonCssProperties& css = item.Box->Css();
  // The padding and border are taken out of a border-box minimum because Edges adds them again. A
  // min-width of 100 with 20 of padding and border and Edges of 40 gives 80 + 40 = 120.
  // Percentages resolve against 0, so they add nothing.
  if (!css.MinWidth.IsPredefined()) {
    const float border = css.BoxSizing == BoxSizingBorderBox ? item.Box->HorizontalPaddingsAndBorders() : 0.0f;
    return SumLengths({std::max(0.0f, SumLengths({css.MinWidth.CalcPercent(0), -static_cast<double>(border)})), in.Edges});
  }
  if (css.Overflow != OverflowVisible || css.OverflowX != OverflowVisible)
    return in.Edges;
  // A width of max-content is that width in no room either, within a max-width of pixels (a
  // percentage of the area being sized limits nothing yet).
  if (css.Width.IsPredefined() && css.Width.GetPredef() == IntrinsicKeywordMaxContent) {
    float v = in.Max;
    if (!css.MaxWidth.IsPredefined() && !css.MaxWidth.HasPercentPart()) {
      const float border = css.BoxSizing == BoxSizingBorderBox ? item.Box->HorizontalPaddingsAndBorders() : 0.0f;
      v = std::min(v, std::max(0.0f, SumLengths({css.MaxWidth.CalcPercent(0), -static_cast<double>(border)})));
    }
    return SumLengths({v, in.Edges});
  }
  return SumLengths({in.Min, in.Edges});
}

float TQuillonRenderGrid::MaxContent(TQuillonGridItem& item)
{
  const TQuillonRenderItem::TIntrinsicWidths& in = item.Box->IntrinsicWidths(Cb, Context);
  // An item of width min-content is no wider for all the room there is.
  const TQuillonCssLength& width = item.Box->Css().Width;
  if (width.IsPredefined() && width.GetPredef() == IntrinsicKeywordMinContent)
    return SumLengths({in.Min, in.Edges});
  return SumLengths({in.Max, in.Edges});
}

// Fills the width contributions that SizeTracks reads for columns. Pass 0 sorts items by the kinds
// of column they span and, for auto-like columns, first assumes the max-content width for both
// values. Pass 1, run only when the columns overflow, replaces the minimum of items still
// unmeasured. The result tells whether anything was measured, so the caller can skip a pointless
// second sizing.
bool TQuillonRenderGrid::MeasureItems(int pass)
{
  bool any = false;
  const std::vector<TQuillonGridTrack>& cols = *Columns;
  for (auto& itemPtr : *Items) {
    TQuillonGridItem& item = *itemPtr;
    if (pass == 0) {
      bool hasAuto = false, hasFr = false, intrinsicMin = false, minContent = false;
      // While the grid's own width is measured, percentage columns are auto ones.
      const bool measured = (Cb.SizeMode & SizeModeMeasuredWidth) != 0;
      auto autoLike = [measured](const TQuillonCssLength& l) { return l.IsPredefined() || (measured && l.HasPercentPart()); };
      for (int32_t c = std::max(item.ColumnStart, 0); c < std::min<int32_t>(item.ColumnEnd, static_cast<int32_t>(cols.size())); ++c) {
        const TQuillonGridTrack& t = cols[static_cast<size_t>(c)];
        hasAuto = hasAuto || autoLike(t.MaxOf());
        hasFr = hasFr || IsFr(t.MaxOf());
        intrinsicMin = intrinsicMin || autoLike(t.MinOf()) || IsFr(t.MinOf());
        minContent = minContent || IsTrackKeyword(t.MinOf(), TrackMinContent) ||
                     IsTrackKeyword(t.MaxOf(), TrackMinContent);
      }
      // An item that spans only fixed columns keeps these zeros and counts as measured, so pass 1
      // leaves it alone.
      item.MinContribution = item.MaxContribution = 0;
      item.Measured = true;
      if (hasAuto) {
        item.MinContribution = item.MaxContribution = MaxContent(item);
        // Measured stays false because the minimum is only provisional. An item with max 300 and
        // min 80 enters sizing as 300 and 300; if the columns then overflow, pass 1 makes that 80
        // and 300 and the column can settle in between.
        item.Measured = false;
        any = true;
      }
      // Flexible columns, and content minimums under a fixed maximum, need the true minimum at
      // once. Without an auto-like maximum nothing asks for the max-content width, so that
      // measurement is saved.
      if (intrinsicMin && (hasFr || !hasAuto)) {
        item.MinContribution = MinContent(item);
        if (hasAuto)
          item.MinContribution = std::min(item.MinContribution, item.MaxContribution);
        else
          item.MaxContribution = item.MinContribution;
        item.Measured = true;
        any = true;
      }
      // A min-content column is sized by its items' min-content widths from the start.
      if (minContent && !item.Measured) {
        item.MinContribution = std::min(item.MaxContribution, MinContent(item));
        item.Measured = true;
      }
    } else if (!item.Measured && item.MaxContribution > 0) {
      item.MinContribution = std::min(item.MaxContribution, MinContent(item));
      item.Measured = true;
      any = true;
    }
  }
  return any;
}

// Must follow MeasureItems(0), whose Measured flag and MinContribution it reuses as a shortcut.
// Items over no fr column get 0, which SizeTracks takes as nothing to fit.
void TQuillonRenderGrid::MeasureFlexibleMaxContent()
{
  const std::vector<TQuillonGridTrack>& cols = *Columns;
  for (auto& itemPtr : *Items) {
    TQuillonGridItem& item = *itemPtr;
    item.FlexMaxContent = 0;
    bool overFr = false;
    for (int32_t c = std::max(item.ColumnStart, 0); c < std::min<int32_t>(item.ColumnEnd, static_cast<int32_t>(cols.size())); ++c)
      overFr = overFr || IsFr(cols[static_cast<size_t>(c)].MaxOf());
    if (!overFr)
      continue;
    TQuillonRenderItem& box = *item.Box;
    // Without content, or with a width of its own, the item's max-content width is its
    // min-content width, measured already.
    const TQuillonCssLength& width = box.Css().Width;
    if (item.Measured && (box.Children.empty() || (!width.IsPredefined() && !width.HasPercentPart()))) {
      item.FlexMaxContent = item.MinContribution;
      continue;
    }
    item.FlexMaxContent = MaxContent(item);
  }
}

// Computes Base and Position of each track from scratch, so it may be called again after
// contributions change. It sets the starting sizes, raises them for the items' contributions,
// grows tracks towards their limits, then resolves fr tracks or, lacking those, stretches auto
// ones. For rows, OuterHeight serves as both minimum and maximum contribution, so the items must
// have been laid out before. With definite false, the space a is not shared out.
void TQuillonRenderGrid::SizeTracks(std::vector<TQuillonGridTrack>& tracks, float a, bool definite, bool stretchAuto,
                                    bool columns)
{
  const TQuillonCssProperties& css = Css();
  const float gap = GapValue(columns ? css.ColumnGap : css.RowGap);
  const size_t n = tracks.size();
  const double g = n >= 2 ? static_cast<double>(n - 1) * gap : 0.0;
  // While the grid's own width is measured, percentage columns size as auto ones.
  const bool percents = definite && !(columns && (Cb.SizeMode & SizeModeMeasuredWidth));
  auto fixed = [&](const TQuillonCssLength& l) {
    return !l.IsPredefined() && !IsFr(l) && (percents || !l.HasPercentPart());
  };
  auto resolve = [&](const TQuillonCssLength& l) { return std::max(0.0f, l.CalcPercent(a)); };
  for (TQuillonGridTrack& t : tracks) {
    const TQuillonCssLength &mn = t.MinOf(), &mx = t.MaxOf();
    // A maximum of 0fr gets no flex factor and is therefore treated as sized to content.
    t.Flex = IsFr(mx) && mx.GetValue() > 0 ? mx.GetValue() : 0.0f;
    t.MinIntrinsic = !fixed(mn);
    t.MaxIntrinsic = !fixed(mx) && t.Flex == 0;
    t.Base = fixed(mn) ? resolve(mn) : 0.0f;
    // Content-sized and flexible tracks start with the limit at the base and are raised below; a
    // fixed maximum smaller than the minimum gives way to it.
    if (t.Flex > 0 || t.MaxIntrinsic)
      t.GrowthLimit = t.Base;
    else
      t.GrowthLimit = std::max(resolve(mx), t.Base);
  }

  // Content contributions: items spanning one track, then the others.
  for (int group = 0; group < 2; ++group)
    for (auto& itemPtr : *Items) {
      const TQuillonGridItem& item = *itemPtr;
      const int32_t s = columns ? item.ColumnStart : item.RowStart, e = columns ? item.ColumnEnd : item.RowEnd;
      // Single-track items go first, so spanning items only have to add what is still lacking.
      if (s < 0 || e > static_cast<int32_t>(n) || e <= s || ((e - s == 1) != (group == 0)))
        continue;
      const float minC = columns ? item.MinContribution : item.OuterHeight;
      const float maxC = columns ? item.MaxContribution : item.OuterHeight;
      bool spansFlexible = false;
      for (int32_t k = s; k < e; ++k)
        spansFlexible = spansFlexible || tracks[static_cast<size_t>(k)].Flex > 0;
      // An item spanning several tracks, one of them flexible, puts its shortfall on the flexible
      // ones alone and raises no growth limit.
      const bool flexOnly = group == 1 && spansFlexible;
      double sumBase = static_cast<double>(e - s - 1) * gap, sumLimit = sumBase;
      int nMin = 0, nMax = 0;
      for (int32_t k = s; k < e; ++k) {
        const TQuillonGridTrack& t = tracks[static_cast<size_t>(k)];
        sumBase += t.Base;
        sumLimit += t.GrowthLimit;
        if (t.MinIntrinsic && (!flexOnly || t.Flex > 0))
          ++nMin;
        if (t.MaxIntrinsic)
          ++nMax;
      }
      // The shortfall is split evenly using sums taken before the loop. For bases of 50 and 80, a
      // gap of 10 and a spanning minimum of 200, sumBase is 140, the lack is 60, and the tracks
      // become 80 and 110.
      for (int32_t k = s; k < e; ++k) {
        TQuillonGridTrack& t = tracks[static_cast<size_t>(k)];
        // A max-content minimum takes the items' max-content widths, a min-content maximum
        // their min-content widths.
        const float baseC = IsTrackKeyword(t.MinOf(), TrackMaxContent) ? maxC : minC;
        const float limitC = IsTrackKeyword(t.MaxOf(), TrackMinContent) ? minC : maxC;
        if (t.MinIntrinsic && (!flexOnly || t.Flex > 0) && sumBase < baseC && nMin > 0)
          t.Base = static_cast<float>(t.Base + (baseC - sumBase) / nMin);
        if (t.MaxIntrinsic && !flexOnly && sumLimit < limitC && nMax > 0)
          t.GrowthLimit = static_cast<float>(t.GrowthLimit + (limitC - sumLimit) / nMax);
        t.GrowthLimit = std::max(t.GrowthLimit, t.Base);
      }
    }

  // Growing to the limits.
  if (definite) {
    double free = a - g;
    for (const TQuillonGridTrack& t : tracks)
      free -= t.Base;
    // Each round either spends the free space or brings a track to its limit, so n + 1 rounds are
    // enough. With 100 free and room to grow of 20 and 200, the first round adds 20 and 50, and
    // the second gives the remaining 30 to the other track.
    for (size_t round = 0; round <= n; ++round) {
      int k = 0;
      for (const TQuillonGridTrack& t : tracks)
        if (t.Flex == 0 && t.Base < t.GrowthLimit)
          ++k;
      if (k == 0 || free <= 0.01)
        break;
      const double share = free / k;
      for (TQuillonGridTrack& t : tracks)
        if (t.Flex == 0 && t.Base < t.GrowthLimit) {
          const double grow = std::min(share, static_cast<double>(t.GrowthLimit) - t.Base);
          t.Base = static_cast<float>(t.Base + grow);
          free -= grow;
        }
    }
  } else {
    for (TQuillonGridTrack& t : tracks)
      if (t.Flex == 0)
        t.Base = t.GrowthLimit;
  }

  // Flexible tracks.
  const bool anyFlexible = std::any_of(tracks.begin(), tracks.end(), [](const auto& t) { return t.Flex > 0; });
  if (anyFlexible && definite) {
    // Which tracks still share the free space: a track whose base outgrows its share leaves the
    // set for good, however large its base.
    std::vector<char> sharing(n);
    for (size_t k = 0; k < n; ++k)
      sharing[k] = tracks[k].Flex > 0;
    double unit = 0;
    for (;;) {
      double sumBase = g, sumFlex = 0;
      for (size_t k = 0; k < n; ++k)
        if (!sharing[k])
          sumBase += tracks[k].Base;
        else
          sumFlex += tracks[k].Flex;
      if (sumFlex == 0)
        break;
      // For 300 of space and two 1fr tracks with bases 200 and 50, the unit is first 150; the 200
      // track drops out, the unit becomes 100, and the sizes are 200 and 100. Dividing by at least
      // 1 means a lone 0.5fr track takes only half of the space.
      unit = std::max(0.0, a - sumBase) / std::max(sumFlex, 1.0);
      bool changed = false;
      for (size_t k = 0; k < n; ++k)
        if (sharing[k] && tracks[k].Base > tracks[k].Flex * unit) {
          sharing[k] = false;
          changed = true;
        }
      if (!changed)
        break;
    }
    for (size_t k = 0; k < n; ++k)
      if (sharing[k])
        tracks[k].Base = static_cast<float>(tracks[k].Flex * unit);
  } else if (anyFlexible) {
    double unit = 0;
    // The unit must be large enough for the most demanding track: 2fr with base 100 asks for 50,
    // 1fr with base 80 asks for 80, so the tracks become 160 and 80.
    for (const TQuillonGridTrack& t : tracks)
      if (t.Flex > 0)
        unit = std::max(unit, t.Base / std::max(static_cast<double>(t.Flex), 1.0));
    // Sized to the content: every item over fr columns needs its max-content width, the columns
    // it spans without fr taking their part first.
    if (columns)
      for (const auto& itemPtr : *Items) {
        const TQuillonGridItem& item = *itemPtr;
        const int32_t s = item.ColumnStart, e = item.ColumnEnd;
        if (item.FlexMaxContent <= 0 || s < 0 || e > static_cast<int32_t>(n) || e <= s)
          continue;
        double left = item.FlexMaxContent - static_cast<double>(e - s - 1) * gap, flex = 0;
        for (int32_t k = s; k < e; ++k) {
          const TQuillonGridTrack& t = tracks[static_cast<size_t>(k)];
          if (t.Flex > 0)
            flex += t.Flex;
          else
            left -= t.Base;
        }
        if (flex > 0)
          unit = std::max(unit, left / std::max(flex, 1.0));
      }
    for (TQuillonGridTrack& t : tracks)
      if (t.Flex > 0)
        t.Base = std::max(t.Base, static_cast<float>(t.Flex * unit));
  } else if (definite && stretchAuto) {
    // Only auto columns stretch: min-content and max-content ones keep their size.
    auto stretches = [](const TQuillonGridTrack& t) {
      return t.MaxIntrinsic && !IsTrackKeyword(t.MaxOf(), TrackMinContent) && !IsTrackKeyword(t.MaxOf(), TrackMaxContent);
    };
    double free = a - g;
    int count = 0;
    for (const TQuillonGridTrack& t : tracks) {
      free -= t.Base;
      count += stretches(t) ? 1 : 0;
    }
    if (free > 0 && count > 0)
      for (TQuillonGridTrack& t : tracks)
        if (stretches(t))
          t.Base = static_cast<float>(t.Base + free / count);
  }

  // SpanSize and LinePosition depend on these running positions. The sum is kept in double so that
  // rounding does not build up over many tracks.
  double p = 0;
  for (TQuillonGridTrack& t : tracks) {
    t.Position = static_cast<float>(p);
    p += static_cast<double>(t.Base) + gap;
  }
}

// Distributes leftover width by shifting positions and leaving Base alone. Three columns of 100 in
// 400 with space-between move by 0, 50 and 100, to 0, 150 and 300. An area over the first two
// columns thereby widens from 200 to 250, which is why this runs before the items are laid out.
// Overflowing columns are not shifted.
void TQuillonRenderGrid::AlignColumns(float w)
{
  std::vector<TQuillonGridTrack>& cols = *Columns;
  const size_t n = cols.size();
  const double f = static_cast<double>(w) - TotalExtent(cols);
  if (f <= 0 || n == 0)
    return;
  for (size_t i = 0; i < n; ++i) {
    double d = 0;
    switch (Css().JustifyContent) {
    case JustifyFlexEnd:
    case JustifyEnd:
    case JustifyRight: d = f; break;
    case JustifyCenter: d = f * 0.5; break;
    case JustifySpaceBetween: d = n > 1 ? static_cast<double>(i) * f / static_cast<double>(n - 1) : 0.0; break;
    case JustifySpaceAround: d = f / n * 0.5 + static_cast<double>(i) * f / n; break;
    case JustifySpaceEvenly: d = static_cast<double>(i + 1) * f / static_cast<double>(n + 1); break;
    default: break;
    }
    cols[i].Position = static_cast<float>(cols[i].Position + d);
  }
}

// Renders one item at the size its area allows. Pass 0 finds the height that the rows are sized
// from; pass 1 runs with sized rows and may impose or pass on the area's height. The columns must
// be final in both.
void TQuillonRenderGrid::LayoutItem(TQuillonGridItem& item, int pass)
{
  TQuillonRenderItem& box = *item.Box;
  const TQuillonCssProperties& c = box.Css();
  const float areaW = SpanSize(*Columns, item.ColumnStart, item.ColumnEnd);
  uint32_t mode = pass == 1 && item.StretchHeight ? SizeModeHeightImposed : 0;
  // An item of auto width is as wide as its area when stretched, else as its content fits in
  // its area: both are widths imposed on it. Its percentage margins and paddings resolve against
  // the width of its area, however it is aligned (in a measuring layout of the grid against
  // nothing, as its items' layouts do there).
  const bool final = !(Cb.SizeMode & SizeModeMeasuring);
  const bool autoWidth = IsAutoLength(c.Width);
  // A width of min-content, max-content or fit-content is the item's content width that way,
  // in the room its area leaves; imposed as an auto width's is.
  const bool keywordWidth = IsContentKeyword(c.Width);
  if (autoWidth || keywordWidth)
    mode |= SizeModeWidthImposed;
  // The sizing edges read below depend on margins and paddings, so these are resolved first.
  box.ComputeBoxSpacing(final ? areaW : 0.0f);
  float w = SumLengths({areaW, -static_cast<double>(SizingEdgesX(box))});
  const float h = SumLengths({SpanSize(*Rows, item.RowStart, item.RowEnd), -static_cast<double>(SizingEdgesY(box))});
  if (keywordWidth) {
    const float border = c.BoxSizing == BoxSizingBorderBox ? box.HorizontalPaddingsAndBorders() : 0.0f;
    const float room = SumLengths({areaW, -static_cast<double>(box.HorizontalEdges())});
    const float k = box.KeywordWidth(c.Width, room, Cb);
    w = SumLengths({k >= 0 ? k : std::max(0.0f, room), border});
    box.ComputeBoxSpacing(final ? areaW : 0.0f);
  } else if (autoWidth && !item.StretchWidth) {
    const TQuillonRenderItem::TIntrinsicWidths& in = box.IntrinsicWidths(Cb, Context);
    const float border = c.BoxSizing == BoxSizingBorderBox ? box.HorizontalPaddingsAndBorders() : 0.0f;
    const float room = SumLengths({areaW, -static_cast<double>(box.HorizontalEdges())});
    // Fits the content into the room: with a minimum of 80 and a maximum of 300, room of 200 gives
    // 200, room of 50 gives 80, and room of 400 gives 300.
    w = SumLengths({std::min(in.Max, std::max(in.Min, room)), border});
    box.ComputeBoxSpacing(final ? areaW : 0.0f);
  } else if (final && !autoWidth) {
    // An item with a width of its own resolves it, and its spacing, against its area.
    w = areaW;
  }
  // A stretched item is as wide as its area within its own min-width and max-width, which
  // resolve against the area; the imposed width is not clamped again.
  if (mode & SizeModeWidthImposed) {
    if (!c.MaxWidth.IsPredefined())
      w = std::min(w, c.MaxWidth.CalcPercent(areaW));
    if (!c.MinWidth.IsPredefined())
      w = std::max(w, c.MinWidth.CalcPercent(areaW));
  }
  // The area's height is handed down only once rows are sized, and only to items that stretch or
  // whose height is in a unit other than pixels, such as a percentage.
  const bool imposed =
      pass == 1 && (item.StretchHeight ||
                    (!c.Height.IsPredefined() && c.Height.GetUnits() != TQuillonCssUnits::cssUnitsPx));
  TQuillonContainingBlock cb = imposed ? Cb.NewWidthHeight(w, h, mode) : Cb.NewWidth(w, mode);
  if (final)
    cb.SpacingBasis = areaW;
  box.Render(0, 0, cb, Context, 0);
}

// Runs after the last render, because LayoutItem renders at 0, 0 and alignment needs the final
// outer sizes. The two unnamed arguments play no part: positions are relative to the grid's own
// tracks.
void TQuillonRenderGrid::PositionItems(float, float)
{
  for (auto& itemPtr : *Items) {
    TQuillonGridItem& item = *itemPtr;
    TQuillonRenderItem& box = *item.Box;
    double x0 = LinePosition(*Columns, item.ColumnStart), y0 = LinePosition(*Rows, item.RowStart);
    const double areaW = SpanSize(*Columns, item.ColumnStart, item.ColumnEnd);
    const double areaH = SpanSize(*Rows, item.RowStart, item.RowEnd);
    const double outerW = OuterWidth(box), outerH = OuterHeight(box);
    int32_t align = item.Align, justify = item.Justify;
    // With auto margins, an item larger than its area stays at the start. Without them a negative
    // offset is kept: an outer size of 140 centred in 100 begins at -20.
    if (item.AutoMarginsY && areaH < outerH)
      align = ItemAlignStart;
    if (item.AutoMarginsX && areaW < outerW)
      justify = ItemAlignStart;
    auto offset = [](int32_t a, double area, double outer) {
      if (a == ItemAlignCenter)
        return (area - outer) * 0.5;
      if (a == ItemAlignEnd || a == ItemAlignSelfEnd || a == ItemAlignFlexEnd)
        return area - outer;
      return 0.0;
    };
    y0 += offset(align, areaH, outerH);
    x0 += offset(justify, areaW, outerW);
    // Pos is the corner of the content box, so margin, padding and border are added to the aligned
    // outer edge.
    box.Pos.Y = SumLengths({y0, box.Margins.Top, box.Paddings.Top, box.Borders.Top});
    box.Pos.X = SumLengths({x0, box.Margins.Left, box.Paddings.Left, box.Borders.Left});
  }
}

// Runs the whole layout, sets Pos.Height to the end of the last row and returns the width used.
// Context is held only for the duration of the call, so the measuring helpers must not be used
// outside it.
float TQuillonRenderGrid::LayoutContent(float x, float y, uint8_t, const TQuillonContainingBlock& cb,
                                        TQuillonFormattingContext* context)
{
  Cb = cb;
  Context = context;
  const TQuillonCssProperties& css = Css();
  const float w = cb.RenderWidth.Value;
  const bool heightIndefinite = cb.Height.Kind == TypedSizeAuto && cb.MaxHeight.Kind == TypedSizeNone;
  float h = 0;
  // A max-height alone also counts as a definite height for sizing the rows. Border-box values
  // lose padding and border, since tracks fill only the content box.
  if (!heightIndefinite) {
    h = cb.Height.Kind == TypedSizeAuto ? cb.MaxHeight.Value : cb.Height.Value;
    if (css.BoxSizing == BoxSizingBorderBox)
      h = SumLengths({h, -static_cast<double>(VerticalPaddingsAndBorders())});
  }
  CollectItems();
  BuildTracks();
  PlaceItems();
  const bool measuring = (cb.SizeMode & SizeModeMeasuring) != 0;
  const bool stretchAuto = !measuring && (css.JustifyContent == JustifyNormal || css.JustifyContent == JustifyFlexStart);
  MeasureItems(0);
  // The width the content needs, which a grid sized to its content (a float, an inline-block, a
  // table cell) takes: its fr columns hold no more than their items' max-content widths. When
  // that fits, a measuring layout keeps those columns.
  bool sized = false;
  float contentWidth = -1;
  if ((measuring || cb.Width.Kind != 0) &&
      std::any_of(Columns->begin(), Columns->end(), [](const auto& t) { return IsFr(t.MaxOf()); })) {
    MeasureFlexibleMaxContent();
    // Works on a copy, because SizeTracks overwrites the sizes and the normal sizing may still
    // have to run on Columns.
    std::vector<TQuillonGridTrack> content = *Columns;
    SizeTracks(content, w, false, false, true);
    contentWidth = TotalExtent(content);
    if (measuring && contentWidth <= w + 0.5f) {
      *Columns = std::move(content);
      sized = true;
    }
  }
  if (!sized) {
    SizeTracks(*Columns, w, true, stretchAuto, true);
    // Too wide at the assumed widths: true minimums are measured and sizing is repeated once. If
    // nothing was left to measure, the overflow stays.
    if (TotalExtent(*Columns) > w + 0.5f && MeasureItems(1))
      SizeTracks(*Columns, w, true, stretchAuto, true);
  }
  if (!measuring)
    AlignColumns(w);
  for (auto& item : *Items) {
    LayoutItem(*item, 0);
    item->OuterHeight = OuterHeight(*item->Box);
  }
  SizeTracks(*Rows, h, !heightIndefinite, false, false);
  bool changed = false;
  for (auto& item : *Items) {
    LayoutItem(*item, 1);
    const float outer = OuterHeight(*item->Box);
    // An item may come out taller than its rows in the second pass. Its new height then feeds one
    // more row sizing and layout; there is no further repetition. The small tolerance ignores
    // rounding differences.
    if (SpanSize(*Rows, item->RowStart, item->RowEnd) + 0.01f < outer) {
      item->OuterHeight = outer;
      changed = true;
    }
  }
  if (changed) {
    SizeTracks(*Rows, h, !heightIndefinite, false, false);
    for (auto& item : *Items)
      LayoutItem(*item, 1);
  }
  PositionItems(x, y);
  Pos.Height = Rows->empty() ? 0.0f : SumLengths({Rows->back().Position, Rows->back().Base});
  Context = nullptr;
  const float extent = TotalExtent(*Columns);
  // A contentWidth of -1 means it was not computed; otherwise the narrower of the content's need
  // and the columns' extent is reported.
  return contentWidth >= 0 && contentWidth < extent ? contentWidth : extent;
}
