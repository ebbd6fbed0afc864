#include "Quillon.RenderTable.h"

#include <algorithm>
#include <charconv>
#include <climits>
#include <cmath>
#include <functional>

#include "Quillon.Background.h"
#include "Quillon.Container.h"
#include "Quillon.CssProperties.h"
#include "Quillon.Document.h"
#include "Quillon.Element.h"
#include "Quillon.FormattingContext.h"

namespace {

constexpr uint8_t BorderCollapseCollapse = 0;
constexpr uint8_t TableLayoutFixed = 1;
constexpr uint8_t CaptionSideBottom = 1;

bool IsColumnBox(const TQuillonRenderBox* b)
{
  const uint8_t d = b->GetDisplay();
  return d == DisplayTableColumn || d == DisplayTableColumnGroup;
}

// An anonymous row that holds only column boxes (or again such rows).
bool IsColumnWrapper(const TQuillonRenderBox* b)
{
  if (!b->Element || !b->Element->IsAnonymous || b->Children.empty())
    return false;
  return std::all_of(b->Children.begin(), b->Children.end(),
                     [](const auto& c) { return IsColumnBox(c.get()) || IsColumnWrapper(c.get()); });
}

bool IsRowGroup(uint8_t d)
{
  return d == DisplayTableRowGroup || d == DisplayTableHeaderGroup || d == DisplayTableFooterGroup;
}

// Fixes a child box up; a replacement takes its place and the old box is freed.
TQuillonRenderBox* FixupChild(TQuillonRenderBox* parent, size_t index)
{
  TQuillonRenderBox* child = parent->Children[index].get();
  TQuillonRenderBox* replacement = child->FixupBoxes();
  if (replacement && replacement != child) {
    std::unique_ptr<TQuillonRenderBox> old = std::move(parent->Children[index]);
    parent->Children[index].reset(replacement);
    replacement->Parent = parent;
    return replacement;
  }
  return child;
}

// A row group spans its rows: from the first row's top to the last row's bottom. A group without
// rows has no extent (its last row may have been taken out since the last layout).
void PlaceRowGroups(std::vector<std::unique_ptr<TQuillonRenderBox>>& children)
{
  for (auto& child : children) {
    if (!IsRowGroup(child->GetDisplay()))
      continue;
    // The first row and the last, each sought from its own end: a long group's rows between
    // are not walked.
    auto isRow = [](const std::unique_ptr<TQuillonRenderBox>& r) {
      return r->GetDisplay() == DisplayTableRow && !IsColumnWrapper(r.get());
    };
    const auto firstRow = std::find_if(child->Children.begin(), child->Children.end(), isRow);
    if (firstRow == child->Children.end()) {
      child->Pos.Clear();
      continue;
    }
    const TQuillonRenderBox* first = firstRow->get();
    const TQuillonRenderBox* last = std::find_if(child->Children.rbegin(), child->Children.rend(), isRow)->get();
    child->Pos.X = first->Pos.X;
    child->Pos.Y = first->Pos.Y;
    child->Pos.Width = first->Pos.Width;
    child->Pos.Height = SumLengths({last->Pos.Y, last->Pos.Height, -static_cast<double>(first->Pos.Y)});
  }
}

}  // namespace

TQuillonRenderTable::TQuillonRenderTable(TQuillonElement* element) : TQuillonRenderItem(element) {}

TQuillonRenderTable::~TQuillonRenderTable() = default;

std::unique_ptr<TQuillonRenderItem> TQuillonRenderTable::CloneEmpty() const
{
  return std::make_unique<TQuillonRenderTable>(Element);
}

std::unique_ptr<TQuillonRenderItem> TQuillonRenderTablePart::CloneEmpty() const
{
  return std::make_unique<TQuillonRenderTablePart>(Element);
}

std::unique_ptr<TQuillonRenderItem> TQuillonRenderTableRow::CloneEmpty() const
{
  return std::make_unique<TQuillonRenderTableRow>(Element);
}

int32_t TQuillonRenderTable::SpanAttr(const TQuillonElement* element, std::string_view name, int32_t limit)
{
  if (!element)
    return 1;
  const std::string text = element->GetAttr(name, "1");
  size_t b = 0, e = text.size();
  while (b < e && (text[b] == ' ' || text[b] == '\t' || text[b] == '\n' || text[b] == '\r'))
    ++b;
  while (e > b && (text[e - 1] == ' ' || text[e - 1] == '\t' || text[e - 1] == '\n' || text[e - 1] == '\r'))
    --e;
  if (b < e && text[b] == '+')
    ++b;
  int64_t value = 1;
  const auto [p, ec] = std::from_chars(text.data() + b, text.data() + e, value);
  if (b == e || p != text.data() + e)
    return 1;
  if (ec == std::errc::result_out_of_range)
    return text[b] == '-' ? 1 : limit;
  if (ec != std::errc())
    return 1;
  return static_cast<int32_t>(std::clamp<int64_t>(value, 1, limit));
}

// Building the grid.

void TQuillonRenderTable::AddRowGroup(TQuillonRenderBox* group, const TQuillonRenderBox* fresh, bool all)
{
  if (all && group->Element)
    group->Element->AddRenderItem(group);
  Grid->ClampRowspans();
  for (auto& child : group->Children)
    if (child->GetDisplay() == DisplayTableRow)
      AddRow(child.get(), all || child.get() == fresh);
  Grid->ClampRowspans();
}

void TQuillonRenderTable::AddRow(TQuillonRenderBox* row, bool fresh)
{
  if (IsColumnWrapper(row))
    return;
  auto* rowItem = AsItem(row);
  if (!rowItem || !row->Element)
    return;
  if (fresh)
    row->Element->AddRenderItem(row);
  ++GridRowsMade;
  Grid->AddRow(rowItem, row->Element->Css->Height);
  for (size_t i = 0; i < row->Children.size(); ++i) {
    if (row->Children[i]->GetDisplay() != DisplayTableCell)
      continue;
    auto* cell = AsItem(fresh ? FixupChild(row, i) : row->Children[i].get());
    if (!cell || !cell->Element)
      continue;
    const int32_t colspan = SpanAttr(cell->Element, "colspan", 1000);
    const int32_t rowspan = SpanAttr(cell->Element, "rowspan", 65534);
    const TQuillonCssProperties& css = cell->Css();
    // A cell's width is the width of its content: the column takes its paddings and borders too.
    TQuillonCssLength width = css.Width;
    if (!width.IsPredefined() && !width.HasPercentPart() && css.BoxSizing != BoxSizingBorderBox)
      width = TQuillonCssLength::Create(
          ClampLengthValue(static_cast<double>(cell->LengthToPixels(width)) + cell->HorizontalPaddingsAndBorders()),
          TQuillonCssUnits::cssUnitsPx);
    Grid->AddCell(cell, colspan, rowspan, cell->Borders, width, css.Height);
  }
}

TQuillonRenderBox* TQuillonRenderTable::FixupBoxes()
{
  Grid = std::make_unique<TQuillonTableGrid>();
  Grid->BorderChangesSeen = BoxBorderChanges();
  Kept.OwnHeld = false;
  RowBands.Current = false;
  RowBands.MovedFrom.clear();
  for (auto& child : Children)
    if (child->GetDisplay() == DisplayTableHeaderGroup)
      AddRowGroup(child.get());
  for (size_t i = 0; i < Children.size(); ++i) {
    const uint8_t d = Children[i]->GetDisplay();
    if (d == DisplayTableRowGroup) {
      AddRowGroup(Children[i].get());
    } else if (d == DisplayTableRow) {
      AddRow(Children[i].get());
    } else if (d == DisplayTableCaption) {
      if (auto* caption = AsItem(FixupChild(this, i)))
        Grid->Captions.push_back(caption);
    } else if (IsColumnBox(Children[i].get()) || IsColumnWrapper(Children[i].get())) {
      Children[i]->TQuillonRenderBox::FixupBoxes();  // registers the column boxes with their elements
    }
  }
  for (auto& child : Children)
    if (child->GetDisplay() == DisplayTableFooterGroup)
      AddRowGroup(child.get());
  Grid->Finish();
  WalkColumns(0, 0);
  if (Element && Css().BorderCollapse != BorderCollapseCollapse) {
    SpacingX = LengthToPixels(Css().BorderSpacingX);
    SpacingY = LengthToPixels(Css().BorderSpacingY);
  } else {
    SpacingX = SpacingY = 0;
  }
  if (Element)
    Element->AddRenderItem(this);
  return this;
}

bool TQuillonRenderTable::AppendRows(TQuillonRenderBox* group, size_t first)
{
  if (!Grid || !group || group->Parent != this)
    return false;
  // The new rows go to the end of the grid: where the group's rows end it (no rows of a later
  // group, a footer or a body after it, and not a header with rows after it) and no row span
  // was cut short at its end, which the new rows would lengthen. Otherwise the grid is built
  // anew, with the tree.
  const TQuillonTableGrid& g = *Grid;
  if (!g.Rows.empty() && (g.Rows.back().Box == nullptr || g.Rows.back().Box->Parent != group))
    return false;
  if (g.SpansCutAt >= 0 && static_cast<size_t>(g.SpansCutAt) == g.Cells.size())
    return false;
  RowBands.Current = false;
  RowBands.MovedFrom.clear();
  for (size_t i = first; i < group->Children.size(); ++i)
    if (group->Children[i]->GetDisplay() == DisplayTableRow)
      AddRow(group->Children[i].get());
  Grid->ClampRowspans();
  Grid->Finish();
  WalkColumns(0, 0);
  ForgetKeptLayoutsAround();
  return true;
}

namespace {

// A column's most asked of its own cells, and how many ask for it, with one more cell's measure.
void TakeMost(float& most, int32_t& count, float m)
{
  if (m > most) {
    most = m;
    count = 1;
  } else if (m == most) {
    ++count;
  }
}

// Asks for the memory at p before it is read or written.
inline void PrefetchForRead(const void* p)
{
#if defined(__GNUC__)
  __builtin_prefetch(p, 0);
#else
  (void)p;
#endif
}

inline void PrefetchForWrite(const void* p)
{
#if defined(__GNUC__)
  __builtin_prefetch(p, 1);
#else
  (void)p;
#endif
}

bool SameTypedSize(const TQuillonTypedSize& a, const TQuillonTypedSize& b) { return a.Value == b.Value && a.Kind == b.Kind; }

// The height a cell's own style gives its border box (a length, not a percentage); 0 without.
float StyledCellHeight(TQuillonRenderItem& box, bool quirks)
{
  const TQuillonCssProperties& cc = box.Css();
  if (cc.Height.IsPredefined() || cc.Height.HasPercentPart())
    return 0;
  const float h = box.LengthToPixels(cc.Height);
  return !quirks && cc.BoxSizing != BoxSizingBorderBox ? SumLengths({h, box.VerticalEdges()}) : h;
}

// Whether the last positioned pass placed fixed boxes. It leaves a fixed box where it lies in the
// view, not where the flow put it, and finds the box's place in the flow again only from a layout
// of the box in the flow since: a layout that keeps rows as they were laid out would have the
// next pass place a fixed box among them from the view's place it left, as if from the flow's.
bool PlacedFixedBoxes(const TQuillonDocument& doc) { return !doc.FixedBoxes.empty(); }

bool SameContainingBlock(const TQuillonContainingBlock& a, const TQuillonContainingBlock& b)
{
  return SameTypedSize(a.Width, b.Width) && SameTypedSize(a.RenderWidth, b.RenderWidth) &&
         SameTypedSize(a.MinWidth, b.MinWidth) && SameTypedSize(a.MaxWidth, b.MaxWidth) &&
         SameTypedSize(a.Height, b.Height) && SameTypedSize(a.MinHeight, b.MinHeight) &&
         SameTypedSize(a.MaxHeight, b.MaxHeight) && a.ContextIndex == b.ContextIndex && a.SizeMode == b.SizeMode &&
         a.SpacingBasis == b.SpacingBasis;
}

}  // namespace

namespace {

// How far apart two edges of the columns may lie and still count as the same edge: 1/512 px, an
// eighth of the 1/64 px step in which the painter places glyphs and path points, and a
// device pixel's rounding of a rectangle moves only for an edge within it of a half pixel. It is
// more than the rounding of float sums of widths up to 8,000 px (1/1024 px for each step there),
// so widths shared out again in another order compare the same.
constexpr double ColumnEdgeTolerance = 1.0 / 512;

bool SameColumnEdge(float a, float b) { return std::fabs(static_cast<double>(a) - b) < ColumnEdgeTolerance; }

}  // namespace

int32_t TQuillonRenderTable::KeptMeasuredRows(const TQuillonContainingBlock& incoming, uint8_t flags) const
{
  // A column that took a width or a border from an appended cell measures its cells anew.
  if (!KeptLayoutHolds(incoming, flags) || Kept.Rows >= Grid->RowCount)
    return 0;
  return Kept.Rows;
}

bool TQuillonRenderTable::KeptLayoutHolds(const TQuillonContainingBlock& incoming, uint8_t flags) const
{
  const TQuillonTableGrid& g = *Grid;
  if (!Kept.Valid || !Element || !Element->Document || Kept.Change != Element->Document->ChangeCount ||
      flags != Kept.Flags || !SameContainingBlock(incoming, Kept.Cb) || !g.Captions.empty() ||
      static_cast<size_t>(g.ColCount) != Kept.Columns.size())
    return false;
  for (size_t c = 0; c < Kept.Columns.size(); ++c) {
    const TQuillonTableColumn& now = g.Columns[c];
    const TQuillonTableColumn& was = Kept.Columns[c];
    if (now.BorderLeft != was.BorderLeft || now.BorderRight != was.BorderRight ||
        now.CssWidth.IsPredefined() != was.CssWidth.IsPredefined())
      return false;
  }
  return true;
}

bool TQuillonRenderTable::LayOutAppendedRows(float x, float y, const TQuillonContainingBlock& incoming,
                                             const TQuillonContainingBlock& cb, TQuillonFormattingContext* context,
                                             uint8_t flags, double vs, float& result)
{
  TQuillonTableGrid& g = *Grid;
  const int32_t from = Kept.Rows, rows = g.RowCount, cols = g.ColCount;
  // The appended cells must fit the columns as they are: no spans, no widths or borders of
  // their own that the columns would take, no wider content. A table without cells has no
  // columns to place rows by: it is laid out whole.
  // A fixed box in the rows before would be placed from where the last pass left it.
  if (from >= rows || from <= 0 || cols <= 0 || !KeptLayoutHolds(incoming, flags) ||
      PlacedFixedBoxes(*Element->Document))
    return false;
  // The appended cells that ask for as much as a column's own cells did before them.
  std::vector<int32_t> minCells(static_cast<size_t>(cols), 0), maxCells(static_cast<size_t>(cols), 0);
  for (int32_t r = from; r < rows; ++r) {
    if (!g.Rows[static_cast<size_t>(r)].CssHeight.IsPredefined())
      return false;
    for (int32_t c = 0; c < cols; ++c) {
      TQuillonTableCell& cell = g.Cells[static_cast<size_t>(r)][static_cast<size_t>(c)];
      if (!cell.Box)
        continue;
      if (cell.Colspan != 1 || cell.Rowspan != 1 || !cell.CssWidth.IsPredefined() || !cell.CssHeight.IsPredefined() ||
          !g.Columns[static_cast<size_t>(c)].CssWidth.IsPredefined())
        return false;
      TQuillonRenderItem& box = *cell.Box;
      TQuillonContainingBlock least = cb.NewWidth(box.HorizontalEdges(), SizeModeMeasuring);
      least.SizeMode &= ~SizeModeIntrinsic;
      box.ComputeBoxSpacing(0);
      cell.MinWidth = box.Render(0, 0, least, context, 0);
      cell.MaxWidth = box.Render(0, 0, cb.NewWidth(MaxContentWidth, SizeModeMeasuring | SizeModeIntrinsic), context, 0);
      if (cell.MinWidth > Kept.OwnMin[static_cast<size_t>(c)] || cell.MaxWidth > Kept.OwnMax[static_cast<size_t>(c)])
        return false;
      minCells[static_cast<size_t>(c)] += cell.MinWidth == Kept.OwnMin[static_cast<size_t>(c)] ? 1 : 0;
      maxCells[static_cast<size_t>(c)] += cell.MaxWidth == Kept.OwnMax[static_cast<size_t>(c)] ? 1 : 0;
    }
  }
  if (Kept.OwnMinCells.size() == minCells.size() && Kept.OwnMaxCells.size() == maxCells.size())
    for (size_t c = 0; c < minCells.size(); ++c) {
      Kept.OwnMinCells[c] += minCells[c];
      Kept.OwnMaxCells[c] += maxCells[c];
    }
  else
    Kept.OwnHeld = false;
  // The columns as the kept layout left them; the new cells at their widths. The rows before
  // them stay where they are.
  RowsSteadyForGroup = std::min(RowsSteadyForGroup, from);
  RowsSteadyForBands = std::min(RowsSteadyForBands, from);
  RowBands.Current = false;
  RowBands.MovedFrom.clear();
  g.Columns = Kept.Columns;
  const bool quirks = Element->Document->QuirksMode != 0;
  for (int32_t r = from; r < rows; ++r) {
    TQuillonTableRow& row = g.Rows[static_cast<size_t>(r)];
    row.Height = 0;
    for (int32_t c = 0; c < cols; ++c) {
      const TQuillonTableCell& cell = g.Cells[static_cast<size_t>(r)][static_cast<size_t>(c)];
      if (!cell.Box)
        continue;
      TQuillonRenderItem& box = *cell.Box;
      const TQuillonTableColumn& column = g.Columns[static_cast<size_t>(c)];
      const float cellWidth = SumLengths({column.Right, -static_cast<double>(column.Left)});
      float sum = column.Width;
      if (std::fabs(static_cast<double>(sum) - cellWidth) >= 1)
        sum = cellWidth;
      box.Render(column.Left, 0, cb.NewWidth(sum, 0), context, 0);
      box.Pos.Width = SumLengths({cellWidth, -static_cast<double>(box.HorizontalEdges())});
      const float h = StyledCellHeight(box, quirks);
      row.Height = std::max({row.Height, OuterHeight(box), h});
    }
  }
  g.CalcRowHeights(SumLengths({0.0, -vs}));
  g.CalcVerticalPositions(Borders, Css().BorderCollapse == BorderCollapseCollapse, SpacingY);
  float gridHeight = Kept.GridBottom;
  for (int32_t r = from; r < rows; ++r)
    for (int32_t c = 0; c < cols; ++c) {
      const TQuillonTableCell& cell = g.Cells[static_cast<size_t>(r)][static_cast<size_t>(c)];
      if (!cell.Box)
        continue;
      TQuillonRenderItem& box = *cell.Box;
      const float top = g.Rows[static_cast<size_t>(r)].Top, bottom = g.Rows[static_cast<size_t>(r)].Bottom;
      box.Pos.Y = SumLengths({top, box.Margins.Top, box.Paddings.Top, box.Borders.Top});
      box.Pos.Height = SumLengths({bottom, -static_cast<double>(top), -static_cast<double>(box.VerticalEdges())});
      box.AlignContent(false);
      gridHeight = std::max(gridHeight, bottom);
    }
  Kept.GridBottom = gridHeight;
  if (Css().BorderCollapse == BorderCollapseCollapse)
    gridHeight = SumLengths({gridHeight, -std::min(Borders.Bottom, g.Rows.back().BorderBottom)});
  else
    gridHeight = SumLengths({gridHeight, SpacingY});
  g.TopCaptionsHeight = 0;
  g.BottomCaptionsHeight = 0;
  for (int32_t r = from; r < rows; ++r)
    if (TQuillonRenderItem* box = g.Rows[static_cast<size_t>(r)].Box) {
      const TQuillonTableRow& row = g.Rows[static_cast<size_t>(r)];
      box->Pos.X = g.Columns.front().Left;
      box->Pos.Y = row.Top;
      box->Pos.Width = SumLengths({g.Columns.back().Right, -static_cast<double>(g.Columns.front().Left)});
      box->Pos.Height = SumLengths({row.Bottom, -static_cast<double>(row.Top)});
    }
  PlaceRowGroups(Children);
  WalkColumns(1, 0);
  Pos.X = SumLengths({x, Margins.Left, Paddings.Left, Borders.Left});
  Pos.Y = SumLengths({y, Margins.Top, Paddings.Top, Borders.Top});
  Pos.Width = Kept.TableWidth;
  Pos.Height = gridHeight;
  Kept.Rows = rows;
  ++AppendLayouts;
  result = cb.Width.Kind == 0 ? SumLengths({HorizontalEdges(), Kept.TableWidth})
                              : SumLengths({HorizontalEdges(), std::min(Kept.TableWidth, Kept.MaxWidth)});
  return true;
}

// Column boxes.

void TQuillonRenderTable::WalkColumns(int mode, float yOffset, TColumnParts* parts)
{
  int32_t index = 0;
  WalkColumnsIn(this, mode, yOffset, index, parts);
}

void TQuillonRenderTable::WalkColumnsIn(TQuillonRenderBox* parent, int mode, float yOffset, int32_t& index,
                                        TColumnParts* parts)
{
  // The columns [first, first + span) within the grid take the box as their group or column.
  auto mark = [&](std::vector<TQuillonRenderItem*>& list, TQuillonRenderBox* box, int32_t first, int32_t span) {
    const int64_t end = std::min<int64_t>(static_cast<int64_t>(first) + span, static_cast<int64_t>(list.size()));
    for (int64_t c = first; c < end; ++c)
      list[static_cast<size_t>(c)] = AsItem(box);
  };
  auto column = [&](TQuillonRenderBox* box, bool groupAsColumn) {
    const int32_t span = SpanAttr(box->Element, "span", 1000);
    if (mode == 0)
      ApplyColWidth(box->Element, index, span);
    else if (mode == 1)
      SetColumnBoxPosition(box, index, span, yOffset);
    else if (mode == 2 && parts)
      mark(groupAsColumn ? parts->Groups : parts->Columns, box, index, span);
    index = static_cast<int32_t>(std::min<int64_t>(static_cast<int64_t>(index) + span, INT32_MAX));
  };
  for (auto& childBox : parent->Children) {
    TQuillonRenderBox* child = childBox.get();
    const uint8_t d = child->GetDisplay();
    if (d == DisplayTableColumnGroup) {
      const int32_t first = index;
      bool hasColumns = false;
      for (auto& c : child->Children)
        if (c->GetDisplay() == DisplayTableColumn) {
          hasColumns = true;
          column(c.get(), false);
        }
      if (!hasColumns)
        column(child, true);
      else if (mode == 1)
        SetColumnBoxPosition(child, first, index - first, yOffset);
      else if (mode == 2 && parts)
        mark(parts->Groups, child, first, index - first);
    } else if (d == DisplayTableColumn) {
      column(child, false);
    } else if (IsColumnWrapper(child)) {
      WalkColumnsIn(child, mode, yOffset, index, parts);
    }
  }
}

void TQuillonRenderTable::ApplyColWidth(const TQuillonElement* element, int32_t index, int32_t span)
{
  if (!element || !Grid)
    return;
  std::string text = element->GetAttr("width", "");
  auto isSpace = [](char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t'; };
  while (!text.empty() && isSpace(text.back()))
    text.pop_back();
  size_t b = 0;
  while (b < text.size() && isSpace(text[b]))
    ++b;
  text = text.substr(b);
  bool percent = false;
  if (!text.empty() && text.back() == '%') {
    percent = true;
    text.pop_back();
  }
  size_t n = 0;
  while (n < text.size() && ((text[n] >= '0' && text[n] <= '9') || text[n] == '.'))
    ++n;
  double value = 0;
  const auto [p, ec] = std::from_chars(text.data(), text.data() + n, value);
  if (n == 0 || ec != std::errc())
    return;
  (void)p;
  const TQuillonCssLength length = TQuillonCssLength::Create(
      ClampLengthValue(value), percent ? TQuillonCssUnits::cssUnitsPercentage : TQuillonCssUnits::cssUnitsPx);
  for (int32_t c = index; c < index + span && c < Grid->ColCount; ++c)
    if (Grid->Columns[static_cast<size_t>(c)].CssWidth.IsPredefined())
      Grid->Columns[static_cast<size_t>(c)].CssWidth = length;
}

void TQuillonRenderTable::SetColumnBoxPosition(TQuillonRenderBox* box, int32_t first, int32_t count, float yOffset)
{
  box->Pos.Clear();
  if (first >= Grid->ColCount || Grid->Rows.empty() || count <= 0)
    return;
  const int32_t last = static_cast<int32_t>(std::min<int64_t>(static_cast<int64_t>(first) + count, Grid->ColCount)) - 1;
  box->Pos.X = Grid->Columns[static_cast<size_t>(first)].Left;
  box->Pos.Width = SumLengths({Grid->Columns[static_cast<size_t>(last)].Right, -box->Pos.X});
  box->Pos.Y = SumLengths({Grid->Rows.front().Top, yOffset});
  box->Pos.Height = SumLengths({Grid->Rows.back().Bottom, -static_cast<double>(Grid->Rows.front().Top)});
}

// Layout.

void TQuillonRenderTable::MeasureColumns(std::vector<float>& ownMin, std::vector<float>& ownMax)
{
  TQuillonTableGrid& g = *Grid;
  const int32_t cols = g.ColCount, rows = g.RowCount;
  const bool collapse = Css().BorderCollapse == BorderCollapseCollapse;
  for (TQuillonTableColumn& col : g.Columns)
    col.MinWidth = col.MaxWidth = 0;
  std::vector<int32_t> minCells(g.Columns.size(), 0), maxCells(g.Columns.size(), 0);
  // One walk over the cells: the columns' own cells, and the cells spanning columns in the grid's
  // order.
  std::vector<std::pair<int32_t, const TQuillonTableCell*>> spanning;
  for (int32_t r = 0; r < rows; ++r) {
    const std::vector<TQuillonTableCell>& cells = g.Cells[static_cast<size_t>(r)];
    for (int32_t c = 0; c < cols; ++c) {
      const TQuillonTableCell& cell = cells[static_cast<size_t>(c)];
      if (!cell.Box)
        continue;
      ++CellsMeasuredForColumns;
      if (cell.Colspan > 1) {
        spanning.emplace_back(c, &cell);
        continue;
      }
      TQuillonTableColumn& col = g.Columns[static_cast<size_t>(c)];
      TakeMost(col.MinWidth, minCells[static_cast<size_t>(c)], cell.MinWidth);
      TakeMost(col.MaxWidth, maxCells[static_cast<size_t>(c)], cell.MaxWidth);
    }
  }
  ownMin.resize(g.Columns.size());
  ownMax.resize(g.Columns.size());
  for (size_t c = 0; c < g.Columns.size(); ++c) {
    ownMin[c] = g.Columns[c].MinWidth;
    ownMax[c] = g.Columns[c].MaxWidth;
  }
  MeasuredOwnCells = {std::move(minCells), std::move(maxCells)};
  for (const auto& [c, cellPtr] : spanning)
    ShareOutSpanningCell(c, *cellPtr, collapse);
}

void TQuillonRenderTable::ShareOutSpanningCell(int32_t c, const TQuillonTableCell& cell, bool collapse)
{
  TQuillonTableGrid& g = *Grid;
  const int32_t last = std::min(c + cell.Colspan - 1, g.ColCount - 1);
  // The spacing between the spanned columns is part of the cell's room; where borders
  // collapse, the borders the spanned columns share overlap and take from it.
  double between = static_cast<double>(last - c) * SpacingX;
  if (collapse)
    for (int32_t k = c + 1; k <= last; ++k)
      between -= std::min(g.Columns[static_cast<size_t>(k - 1)].BorderRight, g.Columns[static_cast<size_t>(k)].BorderLeft);
  double sumMin = between, sumMax = between;
  for (int32_t k = c; k <= last; ++k) {
    sumMin += g.Columns[static_cast<size_t>(k)].MinWidth;
    sumMax += g.Columns[static_cast<size_t>(k)].MaxWidth;
  }
  if (sumMin < cell.MinWidth)
    g.DistributeMinWidth(static_cast<float>(cell.MinWidth - sumMin), c, last);
  if (sumMax < cell.MaxWidth)
    g.DistributeMaxWidth(static_cast<float>(cell.MaxWidth - sumMax), c, last);
}

bool TQuillonRenderTable::MeasureColumnsFromKept(const std::vector<char>& fresh, std::vector<float>& ownMin,
                                                 std::vector<float>& ownMax)
{
  TQuillonTableGrid& g = *Grid;
  const size_t cols = g.Columns.size();
  if (!Kept.OwnHeld || Kept.OwnMin.size() != cols || Kept.OwnMax.size() != cols || Kept.OwnMinCells.size() != cols ||
      Kept.OwnMaxCells.size() != cols || fresh.size() != g.Rows.size() || g.Cells.size() != g.Rows.size())
    return false;
  const bool collapse = Css().BorderCollapse == BorderCollapseCollapse;
  ownMin = Kept.OwnMin;
  ownMax = Kept.OwnMax;
  std::vector<int32_t> minCells = Kept.OwnMinCells, maxCells = Kept.OwnMaxCells;
  for (size_t r = 0; r < fresh.size(); ++r) {
    if (!fresh[r])
      continue;
    const std::vector<TQuillonTableCell>& cells = g.Cells[r];
    for (size_t c = 0; c < cells.size() && c < cols; ++c) {
      const TQuillonTableCell& cell = cells[c];
      if (!cell.Box || cell.Colspan > 1)
        continue;
      ++CellsMeasuredForColumns;
      TakeMost(ownMin[c], minCells[c], cell.MinWidth);
      TakeMost(ownMax[c], maxCells[c], cell.MaxWidth);
    }
  }
  for (size_t c = 0; c < cols; ++c) {
    g.Columns[c].MinWidth = ownMin[c];
    g.Columns[c].MaxWidth = ownMax[c];
  }
  MeasuredOwnCells = {std::move(minCells), std::move(maxCells)};
  // The cells spanning columns, in the grid's order: only the rows holding one are read.
  for (size_t r = 0; r < g.Rows.size(); ++r) {
    if (g.Rows[r].CellsSpanningColumns == 0)
      continue;
    const std::vector<TQuillonTableCell>& cells = g.Cells[r];
    for (size_t c = 0; c < cells.size() && c < cols; ++c)
      if (cells[c].Box && cells[c].Colspan > 1) {
        ++CellsMeasuredForColumns;
        ShareOutSpanningCell(static_cast<int32_t>(c), cells[c], collapse);
      }
  }
  return true;
}

void TQuillonRenderTable::KeptOwnMeasuresLose(const std::vector<TQuillonTableCell>& cells)
{
  if (!Kept.OwnHeld)
    return;
  const size_t cols = Kept.OwnMin.size();
  if (Kept.OwnMax.size() != cols || Kept.OwnMinCells.size() != cols || Kept.OwnMaxCells.size() != cols) {
    Kept.OwnHeld = false;
    return;
  }
  auto lose = [&](float most, int32_t& count, float m) {
    if (m > most || (m == most && --count <= 0))
      Kept.OwnHeld = false;
  };
  for (size_t c = 0; c < cells.size(); ++c) {
    const TQuillonTableCell& cell = cells[c];
    if (!cell.Box || cell.Colspan > 1)
      continue;
    if (c >= cols) {
      Kept.OwnHeld = false;
      return;
    }
    lose(Kept.OwnMin[c], Kept.OwnMinCells[c], cell.MinWidth);
    lose(Kept.OwnMax[c], Kept.OwnMaxCells[c], cell.MaxWidth);
  }
}

float TQuillonRenderTable::DoRender(float x, float y, const TQuillonContainingBlock& incoming,
                                    TQuillonFormattingContext* context, uint8_t flags)
{
  if (!Grid)
    return 0;
  TQuillonTableGrid& g = *Grid;
  const TQuillonCssProperties& css = Css();
  const bool collapse = css.BorderCollapse == BorderCollapseCollapse;
  const TQuillonContainingBlock cb = ComputeContainingBlock(incoming);
  const int32_t cols = g.ColCount, rows = g.RowCount;

  // Spacing between and around the columns and rows.
  double hs = 0, vs = 0;
  if (!collapse) {
    hs = (static_cast<double>(cols) + 1) * SpacingX;
    vs = (static_cast<double>(rows) + 1) * SpacingY;
  } else {
    if (cols > 0) {
      hs = -std::min(g.Columns.front().BorderLeft, Borders.Left) - std::min(Borders.Right, g.Columns.back().BorderRight);
      for (int32_t c = 1; c < cols; ++c)
        hs -= std::min(g.Columns[static_cast<size_t>(c - 1)].BorderRight, g.Columns[static_cast<size_t>(c)].BorderLeft);
    }
    if (rows > 0) {
      vs = -std::min(g.Rows.front().BorderTop, Borders.Top) - std::min(Borders.Bottom, g.Rows.back().BorderBottom);
      for (int32_t r = 1; r < rows; ++r)
        vs -= std::min(g.Rows[static_cast<size_t>(r - 1)].BorderBottom, g.Rows[static_cast<size_t>(r)].BorderTop);
    }
  }
  const float available = SumLengths({cb.RenderWidth.Value, -hs});
  // Set when the rows put in or taken out change the columns' widths: every cell's measures are
  // then those it has now, the new rows' measured a moment ago, the others' kept.
  bool measuresKept = false;
  if (!FreshRows.empty() || RowsRemoved) {
    float changed = 0;
    if (LayOutChangedRows(x, y, incoming, cb, context, flags, hs, vs, changed, measuresKept))
      return changed;
  } else if (Kept.Valid && Kept.Rows == rows) {
    // No row put in, taken out or appended since the kept layout (a part of the page before or
    // after the table changed): the rows stay as they are while the columns do.
    float same = 0;
    const int32_t changedLayouts = ChangedRowLayouts;
    if (LayOutChangedRows(x, y, incoming, cb, context, flags, hs, vs, same, measuresKept)) {
      ChangedRowLayouts = changedLayouts;
      ++KeptLayouts;
      return same;
    }
  } else {
    float appended = 0;
    if (LayOutAppendedRows(x, y, incoming, cb, context, flags, vs, appended))
      return appended;
  }
  // Every row may move.
  RowsSteadyForGroup = RowsSteadyForBands = 0;
  RowBands.Current = false;
  RowBands.MovedFrom.clear();
  // The rows the last layout at this width measured keep their cells' measures while rows
  // appended after them, or rows put in or taken out among them, are all that changed: a step
  // whose rows widen a column lays every row out again at the new widths but measures only its
  // own. Otherwise every cell is measured again.
  const bool rowsChangedInPlace = !FreshRows.empty() || RowsRemoved;
  const int32_t measuredRows =
      measuresKept ? rows : (rowsChangedInPlace ? 0 : KeptMeasuredRows(incoming, flags));
  FreshRows.clear();
  RowsRemoved = false;
  FirstChanged = INT32_MAX;

  // Cell measuring. A layout that only measures lays its cells out again at the constraint of
  // their own measures (which the memo then answers), so that widths taken from the boxes around
  // it never reach the content: each level of nesting asks its content for the same constraints.
  const bool intrinsic = (incoming.SizeMode & SizeModeIntrinsic) != 0;
  constexpr uint32_t measure = SizeModeMeasuring | SizeModeIntrinsic;
  auto fixedColumn = [&](int32_t c) {
    const TQuillonCssLength& colWidth = g.Columns[static_cast<size_t>(c)].CssWidth;
    return !colWidth.IsPredefined() && colWidth.GetUnits() != TQuillonCssUnits::cssUnitsPercentage;
  };
  // The min-content measure needs no such care: the content laid out in no room at all takes
  // widths of its own at any depth, and so shares its layouts with every other such measure.
  auto leastAt = [&](const TQuillonRenderItem& box) {
    TQuillonContainingBlock least = cb.NewWidth(box.HorizontalEdges(), SizeModeMeasuring);
    least.SizeMode &= ~SizeModeIntrinsic;
    return least;
  };
  auto measuredAt = [&](int32_t c) {
    return fixedColumn(c) ? cb.NewWidth(g.Columns[static_cast<size_t>(c)].CssWidth.CalcPercent(cb.Width.Value), 0)
                          : cb.NewWidth(MaxContentWidth, measure);
  };
  for (int32_t r = measuredRows; r < rows; ++r)
    for (int32_t c = 0; c < cols; ++c) {
      TQuillonTableCell& cell = g.Cells[static_cast<size_t>(r)][static_cast<size_t>(c)];
      if (!cell.Box)
        continue;
      TQuillonRenderItem& box = *cell.Box;
      if (fixedColumn(c)) {
        const float w = g.Columns[static_cast<size_t>(c)].CssWidth.CalcPercent(cb.Width.Value);
        const float got = box.Render(0, 0, measuredAt(c), context, 0);
        // The column is never narrower than the cell's min-content width: a word that only its
        // overflow would break (overflow-wrap: break-word) widens the column rather than being cut.
        box.ComputeBoxSpacing(0);
        const float least = box.Render(0, 0, leastAt(box), context, 0);
        cell.MinWidth = cell.MaxWidth = std::max({w, got, least});
        box.Pos.Width = SumLengths({cell.MinWidth, -static_cast<double>(box.HorizontalEdges())});
      } else {
        box.ComputeBoxSpacing(0);
        cell.MinWidth = box.Render(0, 0, leastAt(box), context, 0);
        cell.MaxWidth = box.Render(0, 0, measuredAt(c), context, 0);
      }
    }
  std::vector<float> ownMin, ownMax;
  MeasureColumns(ownMin, ownMax);

  // Column widths and positions.
  const bool widthIsAuto = cb.Width.Kind == TypedSizeAuto;
  float minWidth = 0, maxWidth = 0;
  // While the table's own width is measured, percentage columns size as auto ones.
  std::vector<std::pair<size_t, TQuillonCssLength>> percents;
  if (cb.SizeMode & SizeModeMeasuredWidth)
    for (size_t c = 0; c < g.Columns.size(); ++c)
      if (g.Columns[c].CssWidth.HasPercentPart()) {
        percents.emplace_back(c, g.Columns[c].CssWidth);
        g.Columns[c].CssWidth = TQuillonCssLength::CreatePredefined(0);
      }
  // The fixed algorithm needs a width to share out: a table whose width is auto (or a content
  // keyword) is sized by its content whatever its table-layout.
  const bool fixedLayout = css.TableLayout == TableLayoutFixed && !css.Width.IsPredefined();
  // A width of min-content or max-content is the columns' least or widest whatever the room;
  // fit-content sizes the table as auto does. A width imposed from outside holds already.
  float room = available;
  if (IsContentKeyword(css.Width) && !(incoming.SizeMode & SizeModeWidthImposed) &&
      css.Width.GetPredef() != IntrinsicKeywordFitContent) {
    double sum = 0;
    for (const TQuillonTableColumn& col : g.Columns)
      sum += css.Width.GetPredef() == IntrinsicKeywordMinContent ? col.MinWidth : col.MaxWidth;
    room = static_cast<float>(sum);
  }
  float tableWidth = g.CalcColumnWidths(room, widthIsAuto, fixedLayout, minWidth, maxWidth);
  // The table is never narrower than its widest caption's min-content width: the columns share
  // the room the caption asks for as they share a width the table's style gives.
  double captionLeast = 0;
  for (TQuillonRenderItem* caption : g.Captions)
    if (caption->Element) {
      caption->ComputeBoxSpacing(0);
      captionLeast = std::max(captionLeast, static_cast<double>(caption->Render(0, 0, leastAt(*caption), context, 0)));
    }
  if (captionLeast > 0) {
    const float gridLeast = SumLengths({captionLeast, -Borders.Left, -Borders.Right, -hs});
    if (gridLeast > tableWidth) {
      tableWidth = g.CalcColumnWidths(gridLeast, false, fixedLayout, minWidth, maxWidth);
      maxWidth = std::max(maxWidth, gridLeast);
    }
  }
  for (const auto& [c, width] : percents)
    g.Columns[c].CssWidth = width;
  tableWidth = SumLengths({tableWidth, hs});
  maxWidth = SumLengths({maxWidth, hs});
  g.CalcHorizontalPositions(Borders, collapse, SpacingX);

  // Cells at their widths; row heights.
  for (TQuillonTableRow& row : g.Rows)
    row.Height = 0;
  const bool quirks = Element->Document && Element->Document->QuirksMode != 0;
  bool spanning = false;
  for (int32_t r = 0; r < rows; ++r)
    for (int32_t c = 0; c < cols; ++c) {
      const TQuillonTableCell& cell = g.Cells[static_cast<size_t>(r)][static_cast<size_t>(c)];
      if (!cell.Box)
        continue;
      TQuillonRenderItem& box = *cell.Box;
      const int32_t lastCol = std::min(c + cell.Colspan - 1, cols - 1);
      const TQuillonTableColumn& first = g.Columns[static_cast<size_t>(c)];
      const float cellWidth = SumLengths({g.Columns[static_cast<size_t>(lastCol)].Right, -static_cast<double>(first.Left)});
      double sumD = static_cast<double>(lastCol - c) * SpacingX;
      for (int32_t k = c; k <= lastCol; ++k)
        sumD += g.Columns[static_cast<size_t>(k)].Width;
      float sum = static_cast<float>(sumD);
      if (std::fabs(static_cast<double>(sum) - cellWidth) >= 1)
        sum = cellWidth;
      box.Render(first.Left, 0, intrinsic ? measuredAt(c) : cb.NewWidth(sum, 0), context, 0);
      box.Pos.Width = SumLengths({cellWidth, -static_cast<double>(box.HorizontalEdges())});
      const float h = StyledCellHeight(box, quirks);
      if (cell.Rowspan <= 1) {
        TQuillonTableRow& row = g.Rows[static_cast<size_t>(r)];
        row.Height = std::max({row.Height, OuterHeight(box), h});
      } else {
        spanning = true;
      }
    }
  if (spanning)
    for (int32_t r = 0; r < rows; ++r)
      for (int32_t c = 0; c < cols; ++c) {
        const TQuillonTableCell& cell = g.Cells[static_cast<size_t>(r)][static_cast<size_t>(c)];
        if (!cell.Box)
          continue;
        const int32_t lastRow = std::min(r + cell.Rowspan - 1, rows - 1);
        if (lastRow == r)
          continue;
        double sum = static_cast<double>(lastRow - r) * SpacingY;  // the spacing between them counts too
        for (int32_t k = r; k <= lastRow; ++k)
          sum += g.Rows[static_cast<size_t>(k)].Height;
        const double need = OuterHeight(*cell.Box);
        if (sum < need)
          g.Rows[static_cast<size_t>(lastRow)].Height = SumLengths({g.Rows[static_cast<size_t>(lastRow)].Height, need - sum});
      }

  // Captions above and below, as wide as the table. Those below are laid out at the top and
  // moved under the grid once its height is known.
  const TQuillonContainingBlock captionCb = cb.NewWidth(SumLengths({Borders.Left, Borders.Right, tableWidth}), 0);
  double cy = -Borders.Top;
  for (TQuillonRenderItem* caption : g.Captions)
    if (caption->Element && caption->Css().CaptionSide != CaptionSideBottom) {
      caption->Render(-Borders.Left, static_cast<float>(cy), captionCb, context, 0);
      cy += OuterHeight(*caption);
    }
  const float topHeight = static_cast<float>(cy) != 0 ? SumLengths({cy, Borders.Top}) : 0.0f;
  double bottomHeight = 0;
  for (TQuillonRenderItem* caption : g.Captions)
    if (caption->Element && caption->Css().CaptionSide == CaptionSideBottom) {
      caption->Render(-Borders.Left, static_cast<float>(bottomHeight), captionCb, context, 0);
      bottomHeight += OuterHeight(*caption);
    }

  // The table's own height: the containing block already holds it without paddings and borders.
  // A height the table's own style gives is the grid's; one imposed from outside (a flex line's,
  // a positioned box's) is the whole box's, its captions' share included.
  float bh = 0;
  if (cb.Height.Kind != TypedSizeAuto && cb.Height.Value > 0) {
    bh = cb.Height.Value;
    if (incoming.SizeMode & SizeModeHeightImposed)
      bh = std::max(SumLengths({bh, -static_cast<double>(topHeight), -bottomHeight}), 0.0f);
  }
  float minHeight = 0;
  if (!css.MinHeight.IsPredefined())
    minHeight = css.MinHeight.HasPercentPart() ? css.MinHeight.CalcPercent(incoming.Height.Value)
                                               : LengthToPixels(css.MinHeight);
  g.CalcRowHeights(SumLengths({std::max(bh, minHeight), -vs}));
  g.CalcVerticalPositions(Borders, collapse, SpacingY);

  // Cells placed in their rows.
  float gridHeight = 0;
  const bool measuring = (incoming.SizeMode & SizeModeMeasuring) != 0;
  for (int32_t r = 0; r < rows; ++r)
    for (int32_t c = 0; c < cols; ++c) {
      const TQuillonTableCell& cell = g.Cells[static_cast<size_t>(r)][static_cast<size_t>(c)];
      if (!cell.Box)
        continue;
      TQuillonRenderItem& box = *cell.Box;
      const int32_t lastRow = std::min(r + cell.Rowspan - 1, rows - 1);
      const float top = g.Rows[static_cast<size_t>(r)].Top, bottom = g.Rows[static_cast<size_t>(lastRow)].Bottom;
      box.Pos.Y = SumLengths({top, box.Margins.Top, box.Paddings.Top, box.Borders.Top});
      box.Pos.Height = SumLengths({bottom, -static_cast<double>(top), -static_cast<double>(box.VerticalEdges())});
      box.AlignContent(measuring);
      gridHeight = std::max(gridHeight, bottom);
    }
  if (collapse) {
    if (rows > 0)
      gridHeight = SumLengths({gridHeight, -std::min(Borders.Bottom, g.Rows.back().BorderBottom)});
  } else {
    gridHeight = SumLengths({gridHeight, SpacingY});
  }

  // The grid below the captions above it; the captions below under the table's bottom border,
  // which the captions' height leaves out.
  if (topHeight != 0)
    for (int32_t r = 0; r < rows; ++r)
      for (int32_t c = 0; c < cols; ++c)
        if (TQuillonRenderItem* box = g.Cells[static_cast<size_t>(r)][static_cast<size_t>(c)].Box)
          box->Pos.Y = SumLengths({box->Pos.Y, topHeight});
  g.TopCaptionsHeight = topHeight;
  const float belowGrid = SumLengths({topHeight, gridHeight, Borders.Bottom});
  if (belowGrid != 0)
    for (TQuillonRenderItem* caption : g.Captions)
      if (caption->Element && caption->Css().CaptionSide == CaptionSideBottom)
        caption->ShiftY(belowGrid);
  g.BottomCaptionsHeight = static_cast<float>(bottomHeight);

  // Rows, row groups and column boxes. The rows of a table without cells have no extent (they
  // may have had one before their cells were taken out).
  for (const TQuillonTableRow& row : g.Rows)
    if (row.Box && cols <= 0) {
      row.Box->Pos.Clear();
    } else if (row.Box) {
      row.Box->Pos.X = g.Columns.front().Left;
      row.Box->Pos.Y = SumLengths({row.Top, topHeight});
      row.Box->Pos.Width = SumLengths({g.Columns.back().Right, -static_cast<double>(g.Columns.front().Left)});
      row.Box->Pos.Height = SumLengths({row.Bottom, -static_cast<double>(row.Top)});
    }
  PlaceRowGroups(Children);
  WalkColumns(1, topHeight);

  Pos.X = SumLengths({x, Margins.Left, Paddings.Left, Borders.Left});
  Pos.Y = SumLengths({y, Margins.Top, Paddings.Top, Borders.Top});
  Pos.Width = tableWidth;
  Pos.Height = SumLengths({bottomHeight, topHeight, gridHeight});
  // Kept for rows appended later, where nothing else can depend on them: a layout at a definite
  // width of a table of auto height, without captions, spans, percentages or a fixed layout.
  Kept.Valid = !measuring && !intrinsic && g.Captions.empty() && !spanning && !g.HasPercentColumns &&
               percents.empty() && css.TableLayout != TableLayoutFixed && bh == 0 && minHeight == 0 &&
               Element != nullptr && Element->Document != nullptr;
  if (Kept.Valid) {
    for (int32_t r = 0; r < rows && Kept.Valid; ++r)
      for (const TQuillonTableCell& cell : g.Cells[static_cast<size_t>(r)])
        if (cell.Box && cell.Rowspan != 1)
          Kept.Valid = false;
  }
  if (Kept.Valid) {
    Kept.Change = Element->Document->ChangeCount;
    Kept.Cb = incoming;
    Kept.Flags = flags;
    Kept.Rows = rows;
    Kept.Columns = g.Columns;
    Kept.OwnMin = std::move(ownMin);
    Kept.OwnMax = std::move(ownMax);
    Kept.OwnMinCells = std::move(MeasuredOwnCells.first);
    Kept.OwnMaxCells = std::move(MeasuredOwnCells.second);
    Kept.OwnHeld = true;
    Kept.TableWidth = tableWidth;
    Kept.MaxWidth = maxWidth;
    Kept.GridBottom = 0;
    for (int32_t r = 0; r < rows; ++r)
      for (const TQuillonTableCell& cell : g.Cells[static_cast<size_t>(r)])
        if (cell.Box)
          Kept.GridBottom = std::max(Kept.GridBottom, g.Rows[static_cast<size_t>(r)].Bottom);
  }
  if (cb.Width.Kind == 0 || g.HasPercentColumns)
    return SumLengths({HorizontalEdges(), tableWidth});
  return SumLengths({HorizontalEdges(), std::min(tableWidth, maxWidth)});
}

// Painting and hit testing.

void TQuillonRenderTable::DrawPartBackground(TQuillonRenderItem* part, const TQuillonPosition& cell, void* hdc,
                                             float ox, float oy, const TQuillonPosition* clip)
{
  if (!part || !part->Element || part->Pos.Width <= 0 || part->Pos.Height <= 0 || !part->IsVisible())
    return;
  const TQuillonBackground* bg = part->Element->GetBackground(false);
  TQuillonContainer* container = part->Element->GetContainer();
  if (!bg || !container)
    return;
  TQuillonPosition area = cell;
  area.RoundToPixels();
  if (clip && !TQuillonPosition::Intersects(area, *clip))
    return;
  TQuillonPosition content = part->Pos;
  content.X = SumLengths({content.X, ox});
  content.Y = SumLengths({content.Y, oy});
  for (int index = bg->GetLayerCount() - 1; index >= 0; --index) {
    TQuillonBackgroundLayerPaint paint;
    if (!bg->GetLayerPaint(index, content, part->Element, part->Paddings, part->Borders, paint, clip))
      continue;
    paint.Box.RoundToPixels();
    paint.ClipBox.RoundToPixels();
    paint.OriginBox.RoundToPixels();
    // Placed over the part, shown over the whole cell (a cell spanning columns takes its first
    // column's background); the colour covers the cell.
    paint.ClipBox = area;
    if (bg->GetLayerKind(index) == LayerColor)
      paint.Box = area;
    paint.Radii = TQuillonBorderRadiuses{};
    bg->DrawLayer(hdc, index, paint, container, part->Css().Color);
  }
}

void TQuillonRenderTable::DrawPartBorders(TQuillonRenderItem* part, void* hdc, float ox, float oy,
                                          const TQuillonPosition* clip)
{
  if (!part || !part->Element || part->Pos.Width <= 0 || part->Pos.Height <= 0 || !part->IsVisible())
    return;
  TQuillonContainer* container = part->Element->GetContainer();
  const TQuillonCssProperties& css = part->Css();
  if (!container || !css.Borders.IsVisible())
    return;
  TQuillonPosition rect = part->Pos;
  rect.X = SumLengths({rect.X, ox});
  rect.Y = SumLengths({rect.Y, oy});
  rect.Inflate(part->Paddings);
  rect.Inflate(part->Borders);
  if (clip && !TQuillonPosition::Intersects(rect, *clip))
    return;
  TQuillonBorders borders;
  borders.FromCssBorders(css.Borders);
  rect.RoundToPixels();
  container->DrawBorders(hdc, borders, rect, false);
}

void TQuillonRenderTable::Draw(void* hdc, float x, float y, const TQuillonPosition* clip, uint8_t phase,
                               int32_t zIndex)
{
  if (!Grid)
    return;
  const float ox = SumLengths({x, Pos.X}), oy = SumLengths({y, Pos.Y});
  // Captions, rows and cells that cannot touch the clip are passed by.
  for (TQuillonRenderItem* caption : Grid->Captions) {
    if (!caption->MayPaintInto(ox, oy, clip))
      continue;
    if (phase == 1 && caption->IsVisible())
      caption->Element->Draw(hdc, ox, oy, clip, caption);
    caption->Draw(hdc, ox, oy, clip, phase, zIndex);
  }
  double top = -HUGE_VAL, bottom = HUGE_VAL;
  if (clip) {
    UpdateRowBands();
    top = static_cast<double>(clip->Y) - oy;
    bottom = top + clip->Height;
  }
  size_t first = 0, last = 0;
  if (phase == 1) {
    // Under every cell, from the bottom up: the background of its first column's group, of that
    // column, of its row's group and of its row, each placed over its own box.
    TColumnParts parts;
    parts.Groups.assign(static_cast<size_t>(std::max(Grid->ColCount, 0)), nullptr);
    parts.Columns.assign(parts.Groups.size(), nullptr);
    WalkColumns(2, 0, &parts);
    first = 0;
    last = Grid->Cells.size();
    if (clip)
      RowsInBand(RowBands.Cells.BottomUpTo, RowBands.Cells.TopFrom, top, bottom, first, last);
    for (size_t r = first; r < last && r < Grid->Cells.size(); ++r) {
      TQuillonRenderItem* row = r < Grid->Rows.size() ? Grid->Rows[r].Box : nullptr;
      TQuillonRenderItem* group = row && row->Parent && IsRowGroup(row->Parent->GetDisplay()) ? AsItem(row->Parent)
                                                                                                 : nullptr;
      const std::vector<TQuillonTableCell>& cells = Grid->Cells[r];
      for (size_t c = 0; c < cells.size(); ++c) {
        TQuillonRenderItem* box = cells[c].Box;
        if (!box || !box->Element || box->Skip || !box->MayPaintInto(ox, oy, clip))
          continue;
        TQuillonPosition area = box->Pos;
        area.X = SumLengths({area.X, ox});
        area.Y = SumLengths({area.Y, oy});
        area.Inflate(box->Paddings);
        area.Inflate(box->Borders);
        if (c < parts.Groups.size()) {
          DrawPartBackground(parts.Groups[c], area, hdc, ox, oy, clip);
          DrawPartBackground(parts.Columns[c], area, hdc, ox, oy, clip);
        }
        DrawPartBackground(group, area, hdc, ox, oy, clip);
        DrawPartBackground(row, area, hdc, ox, oy, clip);
      }
    }
    // Table parts have borders only where borders collapse.
    if (Css().BorderCollapse == BorderCollapseCollapse) {
      TQuillonRenderItem* previous = nullptr;
      for (TQuillonRenderItem* g : parts.Groups)
        if (g && g != previous)
          DrawPartBorders(previous = g, hdc, ox, oy, clip);
      previous = nullptr;
      for (TQuillonRenderItem* column : parts.Columns)
        if (column && column != previous)
          DrawPartBorders(previous = column, hdc, ox, oy, clip);
      for (auto& child : Children)
        if (IsRowGroup(child->GetDisplay()))
          DrawPartBorders(AsItem(child.get()), hdc, ox, oy, clip);
      first = 0;
      last = Grid->Rows.size();
      if (clip)
        RowsInBand(RowBands.Rows.BottomUpTo, RowBands.Rows.TopFrom, top, bottom, first, last);
      for (size_t r = first; r < last && r < Grid->Rows.size(); ++r)
        DrawPartBorders(Grid->Rows[r].Box, hdc, ox, oy, clip);
    }
  }
  first = 0;
  last = Grid->Cells.size();
  if (clip)
    RowsInBand(RowBands.Cells.BottomUpTo, RowBands.Cells.TopFrom, top, bottom, first, last);
  for (size_t r = first; r < last && r < Grid->Cells.size(); ++r)
    for (TQuillonTableCell& cell : Grid->Cells[r])
      if (cell.Box && cell.Box->Element && !cell.Box->Skip && cell.Box->MayPaintInto(ox, oy, clip)) {
        if (phase == 1 && cell.Box->IsVisible())
          cell.Box->Element->Draw(hdc, ox, oy, clip, cell.Box);
        cell.Box->Draw(hdc, ox, oy, clip, phase, zIndex);
      }
}

const TQuillonRenderBox* TQuillonRenderTable::SoleRowGroup() const
{
  if (!Grid || !Grid->Captions.empty() || !Element || !Element->Document || Element->Document->KeptFacts.Positioned)
    return nullptr;
  const TQuillonRenderBox* group = nullptr;
  for (const auto& child : Children)
    if (IsRowGroup(child->GetDisplay())) {
      if (group != nullptr)
        return nullptr;
      group = child.get();
    }
  if (group == nullptr || group->Children.size() != Grid->Rows.size() || Grid->Rows.empty() ||
      Grid->Rows.front().Box != group->Children.front().get() || Grid->Rows.back().Box != group->Children.back().get())
    return nullptr;
  return group;
}

size_t TQuillonRenderTable::SteadyChildren(const TQuillonRenderItem& part) const
{
  if (&part != SoleRowGroup())
    return 0;
  return std::min(static_cast<size_t>(std::max(RowsSteadyForGroup, 0)), part.Children.size());
}

void TQuillonRenderTable::ChildBoundsKept(const TQuillonRenderItem& part)
{
  if (&part == SoleRowGroup())
    RowsSteadyForGroup = static_cast<int32_t>(part.Children.size());
}

void TQuillonRenderTable::UpdateRowBands()
{
  const uint64_t generation = GetPaintGeometryGeneration();
  if (RowBands.Generation == generation && Grid && RowBands.Cells.TopFrom.size() == Grid->Cells.size() &&
      RowBands.Rows.TopFrom.size() == Grid->Rows.size())
    return;
  if (!Grid)
    return;
  // The rows no layout placed since keep their bounds: only the rows after them are bounded
  // again (boxes that move after the flow's layout, absolute or fixed ones, move that). Rows that
  // a row put in or taken out before them only moved (MovedFrom) keep theirs, moved as their row
  // moved.
  size_t steady = 0;
  bool moved = false;
  if (Element && Element->Document && RowBands.Change == Element->Document->ChangeCount &&
      !Element->Document->KeptFacts.Positioned) {
    steady = static_cast<size_t>(std::max(RowsSteadyForBands, 0));
    moved = RowBands.Current && RowBands.MovedFrom.size() == Grid->Rows.size() &&
            Grid->Cells.size() == Grid->Rows.size();
  }
  // A box without finite bounds may paint anywhere: its row then spans everything.
  auto add = [](TQuillonRenderItem* box, double& l, double& t, double& r, double& b) {
    if (!box)
      return;
    double bl = 0, bt = 0, br = 0, bb = 0;
    if (!box->GetPaintBounds(bl, bt, br, bb) || std::isnan(bl) || std::isnan(bt) || std::isnan(br) || std::isnan(bb)) {
      l = t = -HUGE_VAL;
      r = b = HUGE_VAL;
      return;
    }
    l = std::min(l, bl);
    t = std::min(t, bt);
    r = std::max(r, br);
    b = std::max(b, bb);
  };
  auto fill = [&](size_t count, auto&& bounds, TRowBands::TSet& set) {
    const size_t from = count < set.Top.size() ? 0 : std::min({steady, count, set.Top.size()});
    TRowBands::TSet& next = RowBands.Spare;
    next.Top.resize(count);
    next.Bottom.resize(count);
    next.Left.resize(count);
    next.Right.resize(count);
    for (size_t r = 0; r < count; ++r) {
      double l = HUGE_VAL, t = HUGE_VAL, rt = -HUGE_VAL, b = -HUGE_VAL;
      const int32_t was = moved ? RowBands.MovedFrom[r] : (r < from ? static_cast<int32_t>(r) : -1);
      if (was >= 0 && static_cast<size_t>(was) < set.Top.size() && static_cast<size_t>(was) < RowBands.GridTop.size()) {
        // The row's cells kept their content and their columns: their bounds move with the row's
        // top, and grow or shrink with its bottom.
        const size_t k = static_cast<size_t>(was);
        const TQuillonTableRow& row = Grid->Rows[r];
        const double dt = static_cast<double>(row.Top) - RowBands.GridTop[k];
        const double db = static_cast<double>(row.Bottom) - RowBands.GridBottom[k];
        l = set.Left[k];
        rt = set.Right[k];
        t = set.Top[k] + std::min(dt, db);
        b = set.Bottom[k] + std::max(dt, db);
      } else {
        bounds(r, l, t, rt, b);
      }
      next.Top[r] = t;
      next.Bottom[r] = b;
      next.Left[r] = l;
      next.Right[r] = rt;
    }
    // The largest bottom of the rows up to each row, the smallest top from each row on.
    next.BottomUpTo.resize(count);
    next.TopFrom.resize(count);
    double running = -HUGE_VAL;
    for (size_t r = 0; r < count; ++r) {
      running = std::max(running, next.Bottom[r]);
      next.BottomUpTo[r] = running;
    }
    double lowest = HUGE_VAL;
    for (size_t r = count; r-- > 0;) {
      lowest = std::min(lowest, next.Top[r]);
      next.TopFrom[r] = lowest;
    }
    std::swap(set, next);
  };
  fill(Grid->Cells.size(),
       [&](size_t r, double& l, double& t, double& rt, double& b) {
         for (const TQuillonTableCell& cell : Grid->Cells[r])
           add(cell.Box, l, t, rt, b);
       },
       RowBands.Cells);
  fill(Grid->Rows.size(), [&](size_t r, double& l, double& t, double& rt, double& b) { add(Grid->Rows[r].Box, l, t, rt, b); },
       RowBands.Rows);
  RowBands.GridTop.resize(Grid->Rows.size());
  RowBands.GridBottom.resize(Grid->Rows.size());
  for (size_t r = 0; r < Grid->Rows.size(); ++r) {
    RowBands.GridTop[r] = Grid->Rows[r].Top;
    RowBands.GridBottom[r] = Grid->Rows[r].Bottom;
  }
  RowBands.Generation = generation;
  RowBands.Change = Element && Element->Document ? Element->Document->ChangeCount : 0;
  RowBands.Current = true;
  RowBands.MovedFrom.clear();
  RowsSteadyForBands = static_cast<int32_t>(std::min(Grid->Cells.size(), Grid->Rows.size()));
}

bool TQuillonRenderTable::ChildrenBoundsFrom(const TQuillonRenderItem& part, size_t from, double& left, double& top,
                                             double& right, double& bottom, bool& finite, bool& empty)
{
  if (&part != SoleRowGroup())
    return false;
  UpdateRowBands();
  const TRowBands::TSet& rows = RowBands.Rows;
  if (rows.Top.size() != part.Children.size() || from > rows.Top.size())
    return false;
  finite = true;
  empty = true;
  for (size_t r = from; r < rows.Top.size(); ++r) {
    const double l = rows.Left[r], t = rows.Top[r], rt = rows.Right[r], b = rows.Bottom[r];
    if (t == HUGE_VAL && b == -HUGE_VAL)  // a row without a box
      continue;
    if (!std::isfinite(l) || !std::isfinite(t) || !std::isfinite(rt) || !std::isfinite(b)) {
      finite = false;
      return true;
    }
    if (empty) {
      left = l, top = t, right = rt, bottom = b;
      empty = false;
      continue;
    }
    left = std::min(left, l);
    top = std::min(top, t);
    right = std::max(right, rt);
    bottom = std::max(bottom, b);
  }
  return true;
}

void TQuillonRenderTable::RowsInBand(const std::vector<double>& bottomUpTo, const std::vector<double>& topFrom,
                                     double top, double bottom, size_t& first, size_t& last)
{
  first = 0;
  last = topFrom.size();
  if (std::isnan(top) || std::isnan(bottom))
    return;
  // Rows up to one whose running bottom lies above the band end above it; rows from one whose
  // running top lies below the band start below it. Touching counts as touching.
  first = static_cast<size_t>(std::lower_bound(bottomUpTo.begin(), bottomUpTo.end(), top) - bottomUpTo.begin());
  last = static_cast<size_t>(std::upper_bound(topFrom.begin(), topFrom.end(), bottom) - topFrom.begin());
  if (last < first)
    last = first;
}

template <typename F>
TQuillonElement* TQuillonRenderTable::FindCellBackwards(F&& visit, double top, double bottom)
{
  for (auto it = Grid->Captions.rbegin(); it != Grid->Captions.rend(); ++it)
    if (TQuillonElement* found = visit(**it))
      return found;
  UpdateRowBands();
  size_t first = 0, last = 0;
  RowsInBand(RowBands.Cells.BottomUpTo, RowBands.Cells.TopFrom, top, bottom, first, last);
  last = std::min(last, Grid->Cells.size());
  for (size_t r = last; r-- > first;) {
    auto& row = Grid->Cells[r];
    for (auto cell = row.rbegin(); cell != row.rend(); ++cell)
      if (cell->Box && cell->Box->Element)
        if (TQuillonElement* found = visit(*cell->Box))
          return found;
  }
  return nullptr;
}

TQuillonElement* TQuillonRenderTable::ElementAtPointInPhase(float x, float y, float clientX, float clientY,
                                                            uint8_t phase, int32_t zIndex,
                                                            const TQuillonBoxFilter* filter)
{
  ++HitSearches;
  if (!Grid)
    return nullptr;
  if (Css().Overflow != OverflowVisible && !Pos.IsPointInside(x, y))
    return nullptr;
  const float sx = ScrollView ? ScrollView->GetScrollX() : 0, sy = ScrollView ? ScrollView->GetScrollY() : 0;
  const float lx = SumLengths({x, -Pos.X, sx}), ly = SumLengths({y, -Pos.Y, sy});
  // Captions and cells are hit in the phase they are painted in, as Draw paints them: their
  // content in every phase, the box itself with the backgrounds. Trying all phases in every
  // phase would repeat the whole walk of a nested table four times over at each level.
  return FindCellBackwards([&](TQuillonRenderItem& box) -> TQuillonElement* {
    if (box.Skip || !box.Element || box.GetDisplay() == DisplayNone || box.HasDegenerateTransform() ||
        !box.MayHoldPoint(lx, ly))
      return nullptr;
    float px = lx, py = ly;
    box.ToLocalPoint(px, py);
    if (TQuillonElement* found = box.ElementAtPointInPhase(px, py, clientX, clientY, phase, zIndex, filter))
      return found;
    if (phase == 1 && box.ContainsPoint(px, py) && (!filter || (*filter)(box)))
      return box.Element;
    return nullptr;
  }, ly, ly);
}

TQuillonElement* TQuillonRenderTable::TextElementAtPoint(float x, float y)
{
  if (!Grid || Skip)
    return nullptr;
  const float lx = SumLengths({x, -Pos.X}), ly = SumLengths({y, -Pos.Y});
  return FindCellBackwards([&](TQuillonRenderItem& box) -> TQuillonElement* {
    if (box.Skip || box.GetDisplay() == DisplayNone)
      return nullptr;
    float px = lx, py = ly;
    box.ToLocalPoint(px, py);
    return box.TextElementAtPoint(px, py);
  }, -HUGE_VAL, HUGE_VAL);
}

TQuillonElement* TQuillonRenderTable::NearestTextElement(float x, float y)
{
  if (!Grid)
    return nullptr;
  const float lx = SumLengths({x, -Pos.X}), ly = SumLengths({y, -Pos.Y});
  TQuillonElement* best = nullptr;
  double bestScore = 0;
  // Visible text boxes scored by dx + dy x 10000 from the point; the first found wins a tie.
  std::function<void(TQuillonRenderItem&, float, float)> search = [&](TQuillonRenderItem& box, float px, float py) {
    if (box.Skip || !box.Element || box.GetDisplay() == DisplayNone)
      return;
    box.ToLocalPoint(px, py);
    if (box.GetDisplay() == DisplayInlineText) {
      if (!box.IsVisible())
        return;
      const TQuillonPosition b = box.BorderBox();
      const double dx = px < b.X ? b.X - px : (px > b.Right() ? px - b.Right() : 0.0);
      const double dy = py < b.Y ? b.Y - py : (py > b.Bottom() ? py - b.Bottom() : 0.0);
      const double score = dx + dy * 10000;
      if (!best || score < bestScore) {
        best = box.Element;
        bestScore = score;
      }
      return;
    }
    const float cx = SumLengths({px, -box.Pos.X}), cy = SumLengths({py, -box.Pos.Y});
    for (auto& c : box.Children)
      if (auto* item = AsItem(c.get()))
        search(*item, cx, cy);
  };
  for (TQuillonRenderItem* caption : Grid->Captions)
    search(*caption, lx, ly);
  for (auto& row : Grid->Cells)
    for (auto& cell : row)
      if (cell.Box)
        search(*cell.Box, lx, ly);
  return best;
}

void TQuillonRenderTableRow::GetBoxes(std::vector<TQuillonPosition>& boxes) const
{
  for (const auto& c : Children) {
    const auto* cell = dynamic_cast<const TQuillonRenderItem*>(c.get());
    if (!cell || cell->GetDisplay() != DisplayTableCell)
      continue;
    const TQuillonPosition b = cell->BorderBox();
    const TQuillonPosition m = cell->MarginBox();
    boxes.push_back(TQuillonPosition::Create(b.X, SumLengths({m.Y, -static_cast<double>(Paddings.Top), -Borders.Top}), b.Width,
                                             SumLengths({m.Height, VerticalPaddingsAndBorders()})));
  }
}

// Rows put in and taken out one at a time.

namespace {

// Whether a cell added so far spans rows below the grid's last row.
bool SpansRowsOpen(const TQuillonTableGrid& grid)
{
  return std::any_of(grid.RowspanUntil.begin(), grid.RowspanUntil.end(), [](int32_t u) { return u > 0; });
}

}  // namespace

bool TQuillonRenderTable::RowsPlacedAlone(const TQuillonTableGrid& grid, int64_t rows)
{
  return grid.Captions.empty() && grid.SpansCutAt < 0 &&
         !SpansRowsOpen(grid) &&
         grid.SpanBudgetUsed < TableSpanBudget - 1 && static_cast<int64_t>(grid.ColCount) * rows <= TableCellLimit;
}

TQuillonRenderBox* TQuillonRenderTable::OnlyRowGroup() const
{
  TQuillonRenderBox* group = nullptr;
  for (const auto& child : Children) {
    const uint8_t d = child->GetDisplay();
    if (IsRowGroup(d)) {
      if (group != nullptr)
        return nullptr;
      group = child.get();
    } else if (d == DisplayTableRow || d == DisplayTableCaption) {
      return nullptr;
    }
  }
  return group;
}

bool TQuillonRenderTable::CopyGridRows(const TQuillonTableGrid& old, TQuillonRenderBox* fresh, bool& freshAdded)
{
  freshAdded = false;
  // One row group holding every row, no captions, no cell spanning rows, and no limit that cut
  // spans or rows short: each row's place in the grid is then its own cells' alone.
  if (!RowsPlacedAlone(old, std::max<int64_t>(old.RowCount, 1)))
    return false;
  TQuillonRenderBox* group = OnlyRowGroup();
  if (group == nullptr)
    return false;
  TQuillonTableGrid& g = *Grid;
  g.Rows.reserve(group->Children.size());
  g.Cells.reserve(group->Children.size());
  size_t j = 0;
  for (auto& childBox : group->Children) {
    TQuillonRenderBox* child = childBox.get();
    // The next row of the old grid, or one a few rows on (rows taken out before it).
    size_t k = j;
    while (k < old.Rows.size() && k < j + 8 && old.Rows[k].Box != child)
      ++k;
    if (child != fresh && k < old.Rows.size() && old.Rows[k].Box == child) {
      TQuillonTableRow row;
      row.Box = old.Rows[k].Box;
      row.CssHeight = old.Rows[k].CssHeight;
      row.CellsSpanningColumns = old.Rows[k].CellsSpanningColumns;
      row.SpansRows = old.Rows[k].SpansRows;
      row.HasCells = old.Rows[k].HasCells;
      g.Rows.push_back(row);
      ++GridRowsMade;
      std::vector<TQuillonTableCell> cells = old.Cells[k];
      size_t width = 0;
      for (size_t c = 0; c < cells.size(); ++c) {
        TQuillonTableCell& cell = cells[c];
        if (!cell.Box)
          continue;
        // A width of the cell's own was worked out from its paddings then: the boxes say it again.
        if (!cell.CssWidth.IsPredefined())
          return false;
        cell.Borders = cell.Box->Borders;
        g.SpanBudgetUsed += std::max(cell.Colspan, 1) - 1;
        width = c + static_cast<size_t>(std::max(cell.Colspan, 1));
      }
      cells.resize(std::min(width, cells.size()));  // the placeholders Finish added go
      g.Cells.push_back(std::move(cells));
      j = k + 1;
      continue;
    }
    if (child->GetDisplay() != DisplayTableRow)
      continue;
    if (child != fresh)
      return false;
    AddRow(child, true);
    freshAdded = true;
    if (SpansRowsOpen(g))
      return false;
  }
  g.RowsClamped = static_cast<int32_t>(g.Cells.size());
  size_t widest = 0;
  for (const auto& cells : g.Cells)
    widest = std::max(widest, cells.size());
  return g.SpanBudgetUsed < TableSpanBudget - 1 &&
         static_cast<int64_t>(widest) * static_cast<int64_t>(std::max<size_t>(g.Cells.size(), 1)) <= TableCellLimit;
}

bool TQuillonRenderTable::EditGridRows(TQuillonRenderBox* fresh, const TQuillonRenderBox* gone, bool& freshAdded)
{
  freshAdded = false;
  if (!Grid || (fresh == nullptr) == (gone == nullptr))
    return false;
  TQuillonTableGrid& g = *Grid;
  const size_t count = g.Rows.size();
  // What CopyGridRows asks, and rows all laid out with the kept layout.
  if (g.RowCount != Kept.Rows || static_cast<size_t>(g.RowCount) != count || g.Cells.size() != count ||
      g.ColCount <= 0 || !RowsPlacedAlone(g, static_cast<int64_t>(count) + 1))
    return false;
  TQuillonRenderBox* group = OnlyRowGroup();
  if (group == nullptr)
    return false;
  // The group's rows are the grid's with the one row put in or taken out.
  const auto& rows = group->Children;
  size_t at = 0;
  if (fresh != nullptr) {
    if (rows.size() != count + 1 || fresh->GetDisplay() != DisplayTableRow)
      return false;
    while (at < count && rows[at].get() == g.Rows[at].Box)
      ++at;
    if (rows[at].get() != fresh)
      return false;
    for (size_t k = at; k < count; ++k)
      if (rows[k + 1].get() != g.Rows[k].Box)
        return false;
  } else {
    if (rows.size() + 1 != count)
      return false;
    while (at < rows.size() && rows[at].get() == g.Rows[at].Box)
      ++at;
    if (g.Rows[at].Box != gone)
      return false;
    for (size_t k = at; k < rows.size(); ++k)
      if (rows[k].get() != g.Rows[k + 1].Box)
        return false;
  }
  // How wide a row's cells reach, placeholders not counted.
  auto reach = [](const std::vector<TQuillonTableCell>& cells) {
    size_t width = 0;
    for (size_t c = 0; c < cells.size(); ++c)
      if (cells[c].Box)
        width = c + static_cast<size_t>(std::max(cells[c].Colspan, 1));
    return width;
  };
  const size_t columns = static_cast<size_t>(g.ColCount);
  // The row taken out leaves the columns as many as they were.
  if (gone != nullptr && reach(g.Cells[at]) >= columns) {
    bool other = false;
    for (size_t r = 0; r < count && !other; ++r)
      other = r != at && reach(g.Cells[r]) >= columns;
    if (!other)
      return false;
  }
  // A copy keeps no cell with a width of its own.
  if (g.CellsWithOwnWidth != 0)
    return false;
  if (fresh != nullptr) {
    const int32_t budget = g.SpanBudgetUsed, widths = g.CellsWithOwnWidth;
    AddRow(fresh, true);
    freshAdded = true;
    // A cell of the row put in with a width of its own gives its column that width, which the
    // columns made from the tallies would not have: the grid is built anew.
    if (g.Rows.size() != count + 1 || g.Cells.back().size() > columns || reach(g.Cells.back()) != columns ||
        SpansRowsOpen(g) || g.SpanBudgetUsed >= TableSpanBudget - 1 || g.CellsWithOwnWidth != widths) {
      // Not a row like the others: the grid goes back to what it was and is built anew.
      if (g.Rows.size() == count + 1) {
        g.Rows.pop_back();
        g.Cells.pop_back();
      }
      g.RowspanUntil.clear();
      g.SpanBudgetUsed = budget;
      g.CellsWithOwnWidth = widths;
      return false;
    }
    g.Cells.back().resize(columns);
    if (g.TalliesHeld)
      g.TallyRow(g.Cells.back(), true);
    // The row added last goes where it lies among the others: the rows after it move up one
    // place in a single move of the list, not one by one.
    const TQuillonTableRow added = g.Rows.back();
    g.Rows.pop_back();
    g.Rows.insert(g.Rows.begin() + static_cast<ptrdiff_t>(at), added);
    std::vector<TQuillonTableCell> addedCells = std::move(g.Cells.back());
    g.Cells.pop_back();
    g.Cells.insert(g.Cells.begin() + static_cast<ptrdiff_t>(at), std::move(addedCells));
  } else {
    KeptOwnMeasuresLose(g.Cells[at]);
    if (g.TalliesHeld)
      g.TallyRow(g.Cells[at], false);
    for (const TQuillonTableCell& cell : g.Cells[at])
      if (cell.Box)
        g.SpanBudgetUsed -= std::max(cell.Colspan, 1) - 1;
    g.Rows.erase(g.Rows.begin() + static_cast<ptrdiff_t>(at));
    g.Cells.erase(g.Cells.begin() + static_cast<ptrdiff_t>(at));
  }
  // What the copy's Finish works out afresh, from the borders the boxes have now. A box's borders
  // come from its style: once read after its first layout, they hold until the document changes.
  // The row put in is read again at the next edit, after its layout.
  const uint64_t change = Element && Element->Document ? Element->Document->ChangeCount : 0;
  // Where no box has had its borders changed since the cells' borders were taken from their
  // boxes, they are still theirs whatever else changed: only the row put in is read.
  const bool readAll = !g.BordersHeld || g.BordersChange != change || !Element || !Element->Document;
  const bool unchanged = g.BorderChangesSeen == BoxBorderChanges();
  std::vector<size_t> rowsRead;
  for (size_t r = 0; r < g.Rows.size(); ++r) {
    TQuillonTableRow& row = g.Rows[r];
    row.MinHeight = 0;
    if (unchanged ? fresh == nullptr || r != at : !readAll && row.BordersRead)
      continue;
    row.BorderTop = row.BorderBottom = 0;
    ++RowsBordersRead;
    rowsRead.push_back(r);
    if (g.TalliesHeld)
      g.TallyRow(g.Cells[r], false);
    for (TQuillonTableCell& cell : g.Cells[r])
      if (cell.Box)
        cell.Borders = cell.Box->Borders;
    if (g.TalliesHeld)
      g.TallyRow(g.Cells[r], true);
    row.BordersRead = fresh == nullptr || r != at;
  }
  g.BordersHeld = Element && Element->Document;
  g.BordersChange = change;
  if (readAll)
    g.BorderChangesSeen = BoxBorderChanges();
  if (fresh != nullptr) {
    TQuillonTableRow& row = g.Rows[at];
    row.Height = row.Top = row.Bottom = 0;
  }
  g.RowCount = static_cast<int32_t>(g.Cells.size());
  g.RowsClamped = g.RowCount;
  g.TopCaptionsHeight = g.BottomCaptionsHeight = 0;
  g.HasPercentColumns = false;
  g.Columns.assign(columns, TQuillonTableColumn{});
  // The columns' borders from the tallies where they tell them; the rows' borders of the rows
  // read again from their cells, the others' as they were. Otherwise every row is gone through.
  bool tallied = g.TalliesHeld && g.LeftTallies.size() == columns && g.RightTallies.size() == columns;
  for (size_t c = 0; c < columns && tallied; ++c)
    tallied = TQuillonTableGrid::ColumnBorderFromTally(g.LeftTallies[c], g.Columns[c].BorderLeft) &&
              TQuillonTableGrid::ColumnBorderFromTally(g.RightTallies[c], g.Columns[c].BorderRight);
  if (tallied) {
    for (size_t r : rowsRead)
      g.FoldRowBorders(r);
    g.FinishedRows = g.Cells.size();
    g.FinishedWidest = columns;
    g.FinishedColumns = g.Columns;
  } else {
    g.Columns.assign(columns, TQuillonTableColumn{});
    ++WholeGridFinishes;
    g.FinishRows(0);
  }
  WalkColumns(0, 0);
  // The rows' paint bounds follow them as a copy has them follow.
  std::vector<int32_t> movedFrom;
  size_t heldBands = 0;
  if (RowBands.Current) {
    if (RowBands.MovedFrom.empty() ? RowBands.GridTop.size() == count : RowBands.MovedFrom.size() == count)
      heldBands = count;
  } else if (RowBands.MovedFrom.empty() && Element && Element->Document &&
             RowBands.Change == Element->Document->ChangeCount && !Element->Document->KeptFacts.Positioned) {
    heldBands = std::min({static_cast<size_t>(std::max(RowsSteadyForBands, 0)), RowBands.GridTop.size(),
                          RowBands.Rows.Top.size(), RowBands.Cells.Top.size(), count});
  }
  if (heldBands > 0) {
    movedFrom.assign(g.Rows.size(), -1);
    for (size_t r = 0; r < g.Rows.size(); ++r) {
      if (fresh != nullptr && r == at)
        continue;
      const size_t j = r < at ? r : fresh != nullptr ? r - 1 : r + 1;
      movedFrom[r] = !RowBands.MovedFrom.empty() ? RowBands.MovedFrom[j]
                     : j < heldBands            ? static_cast<int32_t>(j)
                                                : -1;
    }
    RowBands.MovedFrom = std::move(movedFrom);
    RowBands.Current = true;
  } else {
    RowBands.Current = false;
    RowBands.MovedFrom.clear();
  }
  FirstChanged = std::min(FirstChanged, static_cast<int32_t>(at));
  Kept.Rows = g.RowCount;
  return true;
}

void TQuillonRenderTable::RebuildGrid(TQuillonRenderBox* fresh, const TQuillonRenderBox* gone)
{
  bool freshAdded = false;
  if (EditGridRows(fresh, gone, freshAdded))
    return;
  // The columns are measured over every cell again before their own cells are taken from Kept.
  Kept.OwnHeld = false;
  std::unique_ptr<TQuillonTableGrid> old = std::move(Grid);
  // Rows appended since the kept layout and not laid out yet: the next layout lays out whole.
  if (!old || old->RowCount != Kept.Rows)
    Kept.Valid = false;
  // The copy, like a grid built anew, takes every cell's borders from its box.
  Grid = std::make_unique<TQuillonTableGrid>();
  Grid->BorderChangesSeen = BoxBorderChanges();
  if (!old || freshAdded || !CopyGridRows(*old, fresh, freshAdded)) {
    // Built from the boxes; a fresh row the copy fixed up already only joins the grid.
    TQuillonRenderBox* fix = freshAdded ? nullptr : fresh;
    Grid = std::make_unique<TQuillonTableGrid>();
    Grid->BorderChangesSeen = BoxBorderChanges();
    for (auto& child : Children)
      if (child->GetDisplay() == DisplayTableHeaderGroup)
        AddRowGroup(child.get(), fix, false);
    for (auto& child : Children) {
      const uint8_t d = child->GetDisplay();
      if (d == DisplayTableRowGroup)
        AddRowGroup(child.get(), fix, false);
      else if (d == DisplayTableRow)
        AddRow(child.get(), child.get() == fix);
      else if (d == DisplayTableCaption)
        if (auto* caption = AsItem(child.get()))
          Grid->Captions.push_back(caption);
    }
    for (auto& child : Children)
      if (child->GetDisplay() == DisplayTableFooterGroup)
        AddRowGroup(child.get(), fix, false);
  }
  Grid->Finish();
  WalkColumns(0, 0);
  // The rows kept keep their heights; the order of the rows is the old one with rows put in or
  // taken out.
  // The rows' bounds kept for painting follow the rows: each row of the grid names the row it was
  // when they were worked out.
  // Rows appended and laid out after the bounds were worked out leave the rows before them as
  // they were: those keep their bounds too, the appended ones are bounded anew.
  std::vector<int32_t> movedFrom;
  size_t heldBands = 0;
  if (old && RowBands.Current) {
    if (RowBands.MovedFrom.empty() ? RowBands.GridTop.size() == old->Rows.size()
                                   : RowBands.MovedFrom.size() == old->Rows.size())
      heldBands = old->Rows.size();
  } else if (old && RowBands.MovedFrom.empty() && Element && Element->Document &&
             RowBands.Change == Element->Document->ChangeCount && !Element->Document->KeptFacts.Positioned) {
    heldBands = std::min({static_cast<size_t>(std::max(RowsSteadyForBands, 0)), RowBands.GridTop.size(),
                          RowBands.Rows.Top.size(), RowBands.Cells.Top.size(), old->Rows.size()});
  }
  const bool bandsFollow = heldBands > 0;
  if (bandsFollow)
    movedFrom.assign(Grid->Rows.size(), -1);
  if (old) {
    size_t j = 0;
    for (size_t r = 0; r < Grid->Rows.size(); ++r) {
      TQuillonTableRow& row = Grid->Rows[r];
      if (row.Box == fresh) {
        FirstChanged = std::min(FirstChanged, static_cast<int32_t>(r));
        continue;
      }
      const size_t from = j;
      while (j < old->Rows.size() && old->Rows[j].Box != row.Box)
        ++j;
      if (j == old->Rows.size()) {
        Kept.Valid = false;
        j = from;
        continue;
      }
      // Rows before this one were taken out: the next layout works out whether that changed the
      // columns.
      if (j != from)
        FirstChanged = std::min(FirstChanged, static_cast<int32_t>(r));
      row.Height = old->Rows[j].Height;
      row.Top = old->Rows[j].Top;
      row.Bottom = old->Rows[j].Bottom;
      if (bandsFollow)
        movedFrom[r] = !RowBands.MovedFrom.empty() ? RowBands.MovedFrom[j]
                       : j < heldBands                ? static_cast<int32_t>(j)
                                                      : -1;
      // The cells keep what they were measured at; a row whose cells moved between columns has
      // the next layout measure every cell again.
      if (r < Grid->Cells.size() && j < old->Cells.size() && Grid->Cells[r].size() == old->Cells[j].size()) {
        for (size_t c = 0; c < Grid->Cells[r].size(); ++c)
          if (Grid->Cells[r][c].Box == old->Cells[j][c].Box) {
            Grid->Cells[r][c].MinWidth = old->Cells[j][c].MinWidth;
            Grid->Cells[r][c].MaxWidth = old->Cells[j][c].MaxWidth;
          } else {
            Kept.Valid = false;
          }
      } else {
        Kept.Valid = false;
      }
      ++j;
    }
    if (j < old->Rows.size())  // the last rows were taken out
      FirstChanged = std::min(FirstChanged, static_cast<int32_t>(Grid->Rows.size()));
  }
  if (bandsFollow) {
    RowBands.MovedFrom = std::move(movedFrom);
    RowBands.Current = true;
  } else {
    RowBands.Current = false;
    RowBands.MovedFrom.clear();
  }
  Kept.Rows = Grid->RowCount;
}

bool TQuillonRenderTable::InsertRow(TQuillonRenderBox* group, TQuillonRenderBox* row)
{
  if (!Grid || !group || group->Parent != this || !row || row->Parent != group ||
      row->GetDisplay() != DisplayTableRow)
    return false;
  RebuildGrid(row);
  FreshRows.push_back(row);
  ForgetKeptLayoutsAround();
  return true;
}

bool TQuillonRenderTable::RemoveRow(TQuillonRenderBox* group, TQuillonRenderBox* row)
{
  if (!Grid || !group || group->Parent != this || !row || row->Parent != group)
    return false;
  std::unique_ptr<TQuillonRenderBox> gone = group->TakeChild(row);
  if (!gone)
    return false;
  FreshRows.erase(std::remove(FreshRows.begin(), FreshRows.end(), row), FreshRows.end());
  RebuildGrid(nullptr, row);
  RowsRemoved = true;
  ForgetKeptLayoutsAround();
  return true;
}

void TQuillonRenderTable::ForgetKeptLayoutsAround()
{
  for (TQuillonRenderBox* up = Parent; up != nullptr; up = up->Parent)
    if (auto* table = dynamic_cast<TQuillonRenderTable*>(up))
      table->Kept.Valid = false;
}

bool TQuillonRenderTable::LayOutChangedRows(float x, float y, const TQuillonContainingBlock& incoming,
                                            const TQuillonContainingBlock& cb, TQuillonFormattingContext* context,
                                            uint8_t flags, double hs, double vs, float& result, bool& measuresKept)
{
  TQuillonTableGrid& g = *Grid;
  const int32_t rows = g.RowCount, cols = g.ColCount;
  measuresKept = false;
  // A fixed box in the rows kept would be placed from where the last pass left it: every row is
  // laid out again.
  if (rows != Kept.Rows || rows <= 0 || cols <= 0 || !KeptLayoutHolds(incoming, flags) ||
      Kept.OwnMin.size() != Kept.Columns.size() || static_cast<size_t>(rows) != g.Cells.size() ||
      PlacedFixedBoxes(*Element->Document))
    return false;
  const bool collapse = Css().BorderCollapse == BorderCollapseCollapse;
  // The new rows span no rows and have no widths or heights of their own, nor do the columns
  // their cells lie in: their cells are measured as the whole layout measures them, and every
  // other cell keeps what it was measured at.
  std::vector<char> fresh(static_cast<size_t>(rows), 0);
  for (int32_t r = 0; r < rows; ++r) {
    const TQuillonTableRow& row = g.Rows[static_cast<size_t>(r)];
    if (std::find(FreshRows.begin(), FreshRows.end(), row.Box) == FreshRows.end())
      continue;
    fresh[static_cast<size_t>(r)] = 1;
    if (!row.CssHeight.IsPredefined())
      return false;
    for (int32_t c = 0; c < cols; ++c) {
      const TQuillonTableCell& cell = g.Cells[static_cast<size_t>(r)][static_cast<size_t>(c)];
      if (!cell.Box)
        continue;
      const int32_t last = std::min(c + cell.Colspan - 1, cols - 1);
      if (cell.Rowspan != 1 || !cell.CssWidth.IsPredefined() || !cell.CssHeight.IsPredefined())
        return false;
      for (int32_t k = c; k <= last; ++k)
        if (!g.Columns[static_cast<size_t>(k)].CssWidth.IsPredefined())
          return false;
    }
  }
  // Every cell of the table spans one row.
  for (const TQuillonTableRow& row : g.Rows)
    if (row.SpansRows)
      return false;
  for (int32_t r = 0; r < rows; ++r) {
    if (!fresh[static_cast<size_t>(r)])
      continue;
    for (TQuillonTableCell& cell : g.Cells[static_cast<size_t>(r)]) {
      if (!cell.Box)
        continue;
      TQuillonRenderItem& box = *cell.Box;
      TQuillonContainingBlock least = cb.NewWidth(box.HorizontalEdges(), SizeModeMeasuring);
      least.SizeMode &= ~SizeModeIntrinsic;
      box.ComputeBoxSpacing(0);
      cell.MinWidth = box.Render(0, 0, least, context, 0);
      cell.MaxWidth = box.Render(0, 0, cb.NewWidth(MaxContentWidth, SizeModeMeasuring | SizeModeIntrinsic), context, 0);
    }
  }
  measuresKept = true;
  // The columns' widths worked out again from every cell's measures, as the whole layout works
  // them out. Where they come out as they were, the other rows keep their layout; otherwise every
  // row is laid out again at the new widths (by the caller, measuring nothing again).
  const TQuillonCssProperties& css = Css();
  if (IsContentKeyword(css.Width))
    return false;
  for (const TQuillonTableColumn& column : g.Columns)
    if (column.CssWidth.HasPercentPart())
      return false;
  std::vector<float> ownMin, ownMax;
  if (!MeasureColumnsFromKept(fresh, ownMin, ownMax))
    MeasureColumns(ownMin, ownMax);
  float minWidth = 0, maxWidth = 0;
  const float available = SumLengths({cb.RenderWidth.Value, -hs});
  float tableWidth = g.CalcColumnWidths(available, cb.Width.Kind == TypedSizeAuto, false, minWidth, maxWidth);
  if (g.HasPercentColumns)
    return false;
  tableWidth = SumLengths({tableWidth, hs});
  maxWidth = SumLengths({maxWidth, hs});
  g.CalcHorizontalPositions(Borders, collapse, SpacingX);
  // The same widths shared out from the cells' measures in another order (the kept columns' own
  // measures and the new rows', against all of them at once) may differ in their last digits:
  // those are the float sums' rounding, not another layout, and the rows keep the columns they
  // were laid out at.
  if (!SameColumnEdge(tableWidth, Kept.TableWidth))
    return false;
  for (size_t c = 0; c < Kept.Columns.size(); ++c) {
    const TQuillonTableColumn& now = g.Columns[c];
    const TQuillonTableColumn& was = Kept.Columns[c];
    if (!SameColumnEdge(now.Width, was.Width) || !SameColumnEdge(now.Left, was.Left) ||
        !SameColumnEdge(now.Right, was.Right))
      return false;
  }
  for (size_t c = 0; c < Kept.Columns.size(); ++c) {
    TQuillonTableColumn& now = g.Columns[c];
    const TQuillonTableColumn& was = Kept.Columns[c];
    now.Width = was.Width;
    now.Left = was.Left;
    now.Right = was.Right;
  }
  Kept.Columns = g.Columns;
  Kept.OwnMin = std::move(ownMin);
  Kept.OwnMax = std::move(ownMax);
  Kept.OwnMinCells = std::move(MeasuredOwnCells.first);
  Kept.OwnMaxCells = std::move(MeasuredOwnCells.second);
  Kept.OwnHeld = true;
  Kept.MaxWidth = maxWidth;
  const int32_t first = std::clamp(FirstChanged, 0, rows);
  RowsSteadyForGroup = std::min(RowsSteadyForGroup, first);
  RowsSteadyForBands = std::min(RowsSteadyForBands, first);
  const bool quirks = Element->Document->QuirksMode != 0;
  for (int32_t r = 0; r < rows; ++r) {
    if (!fresh[static_cast<size_t>(r)])
      continue;
    TQuillonTableRow& row = g.Rows[static_cast<size_t>(r)];
    row.Height = 0;
    for (int32_t c = 0; c < cols; ++c) {
      const TQuillonTableCell& cell = g.Cells[static_cast<size_t>(r)][static_cast<size_t>(c)];
      if (!cell.Box)
        continue;
      TQuillonRenderItem& box = *cell.Box;
      const int32_t lastCol = std::min(c + cell.Colspan - 1, cols - 1);
      const TQuillonTableColumn& column = g.Columns[static_cast<size_t>(c)];
      const float cellWidth =
          SumLengths({g.Columns[static_cast<size_t>(lastCol)].Right, -static_cast<double>(column.Left)});
      double sumD = static_cast<double>(lastCol - c) * SpacingX;
      for (int32_t k = c; k <= lastCol; ++k)
        sumD += g.Columns[static_cast<size_t>(k)].Width;
      float sum = static_cast<float>(sumD);
      if (std::fabs(static_cast<double>(sum) - cellWidth) >= 1)
        sum = cellWidth;
      box.Render(column.Left, 0, cb.NewWidth(sum, 0), context, 0);
      box.Pos.Width = SumLengths({cellWidth, -static_cast<double>(box.HorizontalEdges())});
      row.Height = std::max({row.Height, OuterHeight(box), StyledCellHeight(box, quirks)});
    }
  }
  // Where the rows from the first changed one on lay before: a row that is not new and comes out
  // where it was keeps its cells where they are.
  std::vector<std::pair<float, float>> was;
  was.reserve(static_cast<size_t>(rows - first));
  for (int32_t r = first; r < rows; ++r)
    was.emplace_back(g.Rows[static_cast<size_t>(r)].Top, g.Rows[static_cast<size_t>(r)].Bottom);
  g.CalcRowHeights(SumLengths({0.0, -vs}));
  g.CalcVerticalPositions(Borders, collapse, SpacingY);
  // The new rows' cells placed and aligned; the rows after them moved, their cells keeping their
  // heights and their content.
  float gridHeight = 0;
  for (const TQuillonTableRow& row : g.Rows)
    if (row.HasCells)
      gridHeight = std::max(gridHeight, row.Bottom);
  // The boxes of the rows a few rows on are asked for while these are placed: each lies apart from
  // the others, and a move of many rows otherwise waits for them one at a time.
  constexpr int32_t ahead = 6;
  auto askForRow = [&](int32_t k) {
    if (k >= rows)
      return;
    for (const TQuillonTableCell& cell : g.Cells[static_cast<size_t>(k)])
      if (cell.Box) {
        PrefetchForWrite(&cell.Box->Margins);
        PrefetchForWrite(&cell.Box->Pos);
      }
  };
  for (int32_t k = first; k < first + ahead; ++k)
    askForRow(k);
  for (int32_t r = first; r < rows; ++r) {
    const TQuillonTableRow& row = g.Rows[static_cast<size_t>(r)];
    const std::pair<float, float>& before = was[static_cast<size_t>(r - first)];
    const bool isFresh = fresh[static_cast<size_t>(r)] != 0;
    if (r + 2 * ahead < rows)
      PrefetchForRead(g.Cells[static_cast<size_t>(r + 2 * ahead)].data());
    if (!isFresh && row.Top == before.first && row.Bottom == before.second)
      continue;
    askForRow(r + ahead);
    // A row moved whole keeps its cells' heights.
    const bool sameHeight = !isFresh && row.Bottom - row.Top == before.second - before.first;
    for (int32_t c = 0; c < cols; ++c) {
      const TQuillonTableCell& cell = g.Cells[static_cast<size_t>(r)][static_cast<size_t>(c)];
      if (!cell.Box)
        continue;
      ++CellsPlacedForChangedRows;
      TQuillonRenderItem& box = *cell.Box;
      box.Pos.Y = SumLengths({row.Top, box.Margins.Top, box.Paddings.Top, box.Borders.Top});
      if (!sameHeight)
        box.Pos.Height =
            SumLengths({row.Bottom, -static_cast<double>(row.Top), -static_cast<double>(box.VerticalEdges())});
      if (isFresh)
        box.AlignContent(false);
    }
    if (row.Box) {
      row.Box->Pos.X = g.Columns.front().Left;
      row.Box->Pos.Y = row.Top;
      row.Box->Pos.Width = SumLengths({g.Columns.back().Right, -static_cast<double>(g.Columns.front().Left)});
      row.Box->Pos.Height = SumLengths({row.Bottom, -static_cast<double>(row.Top)});
    }
  }
  Kept.GridBottom = gridHeight;
  if (collapse)
    gridHeight = SumLengths({gridHeight, -std::min(Borders.Bottom, g.Rows.back().BorderBottom)});
  else
    gridHeight = SumLengths({gridHeight, SpacingY});
  g.TopCaptionsHeight = 0;
  g.BottomCaptionsHeight = 0;
  PlaceRowGroups(Children);
  WalkColumns(1, 0);
  Pos.X = SumLengths({x, Margins.Left, Paddings.Left, Borders.Left});
  Pos.Y = SumLengths({y, Margins.Top, Paddings.Top, Borders.Top});
  Pos.Width = Kept.TableWidth;
  Pos.Height = gridHeight;
  FreshRows.clear();
  RowsRemoved = false;
  FirstChanged = INT32_MAX;
  ++ChangedRowLayouts;
  result = cb.Width.Kind == 0 ? SumLengths({HorizontalEdges(), Kept.TableWidth})
                              : SumLengths({HorizontalEdges(), std::min(Kept.TableWidth, Kept.MaxWidth)});
  return true;
}
