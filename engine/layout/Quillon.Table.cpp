/*
 * Collects a table's cells row by row into a grid and turns their borders, widths and heights into
 * row and column positions. AddRow and AddCell fill the grid, ClampRowspans cuts row spans at the
 * last row, and Finish makes all rows equally wide and folds the cells' borders and declared
 * widths into rows and columns. CalcColumnWidths then works from the columns' MinWidth and
 * MaxWidth, CalcRowHeights from the rows' Height, and the two position methods add up the results.
 * Finish keeps a copy of its columns, so that rows added later can be folded in alone.
 */
#include "Quillon.Table.h"

#include <algorithm>
#include <cmath>

namespace {

bool IsPercent(const TQuillonCssLength& l)
{
  return !l.IsPredefined() && l.GetUnits() == TQuillonCssUnits::cssUnitsPercentage;
}

bool IsFixedLength(const TQuillonCssLength& l) { return !l.IsPredefined() && !IsPercent(l); }

// The smaller of two border widths, 0 counting as unset.
float MinBorder(float current, float candidate) { return current == 0 ? candidate : std::min(current, candidate); }

}  // namespace

// Bounds a plain length or percentage to ten million either way; keywords, sums and calc
// expressions pass through unchanged.
TQuillonCssLength ClampTableLength(const TQuillonCssLength& length)
{
  TQuillonCssLength r = length;
  if (r.IsPredefined() || r.IsPxPercentSum() || r.IsCalcFunction())
    return r;
  if (r.Value >= 10000000.0f)
    r.Value = 10000000.0f;
  else if (r.Value < -10000000.0f)
    r.Value = -10000000.0f;
  return r;
}

// Rounds a position to a whole number: 2.5 gives 2 and 3.5 gives 4. Whole numbers up to ten
// million fit a float exactly, so the cast loses nothing inside the bounds.
float RoundClamp(double x)
{
  if (x >= 10000000.0)
    return 10000000.0f;
  if (x < -10000000.0)
    return -10000000.0f;
  return static_cast<float>(std::nearbyint(x));  // the default rounding mode: ties to even
}

// Cells and Rows grow together here, so that one index serves both.
void TQuillonTableGrid::AddRow(TQuillonRenderItem* box, const TQuillonCssLength& cssHeight)
{
  Cells.emplace_back();
  TQuillonTableRow row;
  row.Box = box;
  row.CssHeight = ClampTableLength(cssHeight);
  Rows.push_back(row);
}

// RowspanUntil holds, for each column, the first row that spans from above no longer cover. A cell
// in row 2 with rowspan 3 stores 5: rows 3 and 4 are occupied, row 5 is free. Columns past its end
// were not covered by any span.
bool TQuillonTableGrid::IsOccupied(int32_t row, int32_t col) const
{
  return col >= 0 && static_cast<size_t>(col) < RowspanUntil.size() && row < RowspanUntil[static_cast<size_t>(col)];
}

// The cell joins the row added last; without a row it is dropped.
void TQuillonTableGrid::AddCell(TQuillonRenderItem* box, int32_t colspan, int32_t rowspan,
                                const TQuillonMargins& borders, const TQuillonCssLength& cssWidth,
                                const TQuillonCssLength& cssHeight)
{
  if (Cells.empty())
    return;
  const int32_t r = static_cast<int32_t>(Cells.size()) - 1;
  std::vector<TQuillonTableCell>& row = Cells.back();
  // A span costs its width less one, so single cells stay free of charge. With 3 left in the
  // budget a colspan of 5 becomes 3 and costs 2; with 1 or less left every further cell gets a
  // span of 1.
  const int32_t c = std::max(1, std::min(colspan, TableSpanBudget - SpanBudgetUsed));
  SpanBudgetUsed += c - 1;
  // Finish cuts every row to at most TableCellLimit / RowCount cells, and RowCount is never below
  // the rows added so far: slots past that bound are never kept, so they are not stored either.
  const size_t cap = static_cast<size_t>(std::max<int64_t>(1, TableCellLimit / (r + 1)));
  size_t covered = row.size();
  // The cell starts at the first slot that no row span from above covers: with column 0 covered, a
  // row's first cell lands in column 1.
  while (covered < cap && IsOccupied(r, static_cast<int32_t>(covered)))
    ++covered;
  row.resize(covered);  // placeholders for the slots covered from above
  const int32_t start = static_cast<int32_t>(row.size());
  if (row.size() < cap) {
    TQuillonTableCell cell;
    cell.Box = box;
    cell.Colspan = c;
    cell.Rowspan = rowspan;
    cell.Borders = borders;
    cell.CssWidth = ClampTableLength(cssWidth);
    if (!cell.CssWidth.IsPredefined())
      ++CellsWithOwnWidth;
    cell.CssHeight = ClampTableLength(cssHeight);
    row.push_back(cell);
    TQuillonTableRow& kept = Rows.back();
    kept.HasCells = true;
    kept.CellsSpanningColumns += c > 1 ? 1 : 0;
    kept.SpansRows = kept.SpansRows || rowspan != 1;
    row.resize(std::min(cap, row.size() + static_cast<size_t>(c) - 1));  // and for the spanned ones
  }
  // A cell that was not stored for lack of room must not cover slots in the rows below, hence the
  // second test against cap.
  if (rowspan > 1 && static_cast<size_t>(start) < cap) {
    const size_t end = std::min(static_cast<size_t>(start) + static_cast<size_t>(c), cap);
    if (RowspanUntil.size() < end)
      RowspanUntil.resize(end, 0);
    // Summed in 64 bits, as a large rowspan would overflow the row number. Where two spans cover
    // one column, the one reaching further down counts.
    const int64_t until = static_cast<int64_t>(r) + rowspan;
    for (size_t k = static_cast<size_t>(start); k < end; ++k)
      RowspanUntil[k] = static_cast<int32_t>(std::max<int64_t>(RowspanUntil[k], std::min<int64_t>(until, INT32_MAX)));
  }
}

// With 4 rows, a cell in row 2 with rowspan 5 is cut to 2. A later call begins at RowsClamped, so
// it does not lengthen spans cut before; SpansCutAt keeps the row count at which the latest cut
// was made.
void TQuillonTableGrid::ClampRowspans()
{
  const int32_t n = static_cast<int32_t>(Cells.size());
  for (int32_t& until : RowspanUntil)
    until = std::min(until, n);
  for (int32_t j = RowsClamped; j < n; ++j)
    for (TQuillonTableCell& cell : Cells[static_cast<size_t>(j)])
      if (cell.Box && static_cast<int64_t>(j) + cell.Rowspan > n) {
        cell.Rowspan = n - j;
        SpansCutAt = n;
      }
  RowsClamped = n;
}

void TQuillonTableGrid::Finish()
{
  RowCount = static_cast<int32_t>(Cells.size());
  // Rows added after those seen last, as wide as they were: only the new rows are gone through,
  // from what the rows before left (every step is the one the whole walk takes for that row).
  if (FinishedRows > 0 && FinishedRows <= Cells.size() && FinishedColumns.size() == FinishedWidest &&
      static_cast<size_t>(ColCount) == FinishedWidest) {
    size_t widest = FinishedWidest;
    for (size_t r = FinishedRows; r < Cells.size(); ++r)
      widest = std::max(widest, Cells[r].size());
    // More rows can lower the number of columns the limit allows, and then the rows before need
    // cutting too. With a limit of 100 cells, say, 10 rows may have 10 columns but 11 rows only 9.
    if (widest == FinishedWidest && TableCellLimit / std::max(RowCount, 1) >= ColCount) {
      // The columns may carry widths a layout wrote since; the new rows must be folded into what
      // the cells alone had given.
      Columns = FinishedColumns;
      FinishRows(FinishedRows);
      return;
    }
  }
  size_t widest = 0;
  for (const auto& row : Cells)
    widest = std::max(widest, row.size());
  ColCount = static_cast<int32_t>(widest);
  // An oversized table loses columns, not rows, and keeps at least one. Spans reaching past the
  // cut are shortened: with 5 columns left, a cell in column 3 spanning 4 gets 2.
  if (RowCount > 0 && TableCellLimit / RowCount < ColCount) {
    ColCount = static_cast<int32_t>(std::max<int64_t>(1, TableCellLimit / RowCount));
    for (auto& row : Cells) {
      if (row.size() > static_cast<size_t>(ColCount))
        row.resize(static_cast<size_t>(ColCount));
      for (int32_t k = 0; k < static_cast<int32_t>(row.size()); ++k)
        if (row[static_cast<size_t>(k)].Box && static_cast<int64_t>(k) + row[static_cast<size_t>(k)].Colspan > ColCount)
          row[static_cast<size_t>(k)].Colspan = ColCount - k;
    }
  }
  Columns.assign(static_cast<size_t>(ColCount), TQuillonTableColumn{});
  FinishRows(0);
}

// Least is the smallest border other than 0 and AtLeast counts the cells that have it. Adding 2,
// 0, 1, 1 leaves Cells 4, Unset 1, Least 1 and AtLeast 2. The first set border replaces whatever
// Least held, so a tally emptied of set borders can be filled again.
void TQuillonTableGrid::TBorderTally::Add(float border)
{
  ++Cells;
  if (border == 0) {
    ++Unset;
  } else if (Cells - Unset == 1 || border < Least) {
    Least = border;
    AtLeast = 1;
  } else if (border == Least) {
    ++AtLeast;
  }
}

// False means the tally no longer knows its least border. With borders 1 and 2, taking out the 2
// is fine, but taking out the 1 leaves a least that was not recorded. When no set border remains
// there is nothing to know, and the answer is true.
bool TQuillonTableGrid::TBorderTally::Remove(float border)
{
  --Cells;
  if (border == 0)
    return --Unset >= 0;
  if (border < Least)
    return false;
  return border > Least || --AtLeast > 0 || Cells == Unset;
}

bool TQuillonTableGrid::ColumnBorderFromTally(const TBorderTally& tally, float& border)
{
  // 0 counts as unset: with no border unset every cell takes part in the least, with all unset
  // the column has none. Otherwise the order of the rows decides.
  if (tally.Cells < 0 || tally.Unset < 0)
    return false;
  if (tally.Unset == tally.Cells) {
    border = 0;
    return true;
  }
  // Folding 2, 0, 3 through MinBorder ends at 3, because the 0 starts the running value afresh,
  // while 0, 2, 3 ends at 2. Counts cannot tell these apart, so a mix of set and unset borders
  // gets no answer.
  if (tally.Unset != 0 || tally.AtLeast <= 0)
    return false;
  border = tally.Least;
  return true;
}

void TQuillonTableGrid::TallyRow(const std::vector<TQuillonTableCell>& cells, bool add)
{
  for (size_t c = 0; c < cells.size() && c < LeftTallies.size() && c < RightTallies.size(); ++c) {
    const TQuillonTableCell& cell = cells[c];
    if (!cell.Box)
      continue;
    if (add) {
      LeftTallies[c].Add(cell.Borders.Left);
      // If the left tally fails, the right one is not updated at all, so neither may be used while
      // TalliesHeld is false. A FinishRows from row 0 counts them anew and sets it again.
      RightTallies[c].Add(cell.Borders.Right);
    } else if (!LeftTallies[c].Remove(cell.Borders.Left) || !RightTallies[c].Remove(cell.Borders.Right)) {
      TalliesHeld = false;
    }
  }
}

// Continues from the borders the row already holds and does not reset them first.
void TQuillonTableGrid::FoldRowBorders(size_t r)
{
  if (r >= Rows.size() || r >= Cells.size())
    return;
  TQuillonTableRow& row = Rows[r];
  for (const TQuillonTableCell& cell : Cells[r])
    if (cell.Box) {
      row.BorderTop = MinBorder(row.BorderTop, cell.Borders.Top);
      row.BorderBottom = MinBorder(row.BorderBottom, cell.Borders.Bottom);
    }
}

void TQuillonTableGrid::FinishRows(size_t from)
{
  // Tallies begun at a later row lack the rows before it, so they hold only when the walk starts
  // at row 0.
  if (from == 0 || LeftTallies.size() != static_cast<size_t>(ColCount) ||
      RightTallies.size() != static_cast<size_t>(ColCount)) {
    LeftTallies.assign(static_cast<size_t>(ColCount), TBorderTally{});
    RightTallies.assign(static_cast<size_t>(ColCount), TBorderTally{});
    TalliesHeld = from == 0;
  }
  // Pads short rows with cells without a box, so that any column index below ColCount is valid in
  // the rows walked next.
  for (size_t r = from; r < Cells.size(); ++r)
    Cells[r].resize(static_cast<size_t>(ColCount));
  for (int32_t r = static_cast<int32_t>(from); r < RowCount; ++r) {
    for (int32_t c = 0; c < ColCount; ++c) {
      const TQuillonTableCell& cell = Cells[static_cast<size_t>(r)][static_cast<size_t>(c)];
      if (!cell.Box)
        continue;
      TQuillonTableColumn& col = Columns[static_cast<size_t>(c)];
      col.BorderLeft = MinBorder(col.BorderLeft, cell.Borders.Left);
      col.BorderRight = MinBorder(col.BorderRight, cell.Borders.Right);
      // The first cell in row order that has a width of its own and spans one column decides the
      // column's width; later cells do not change it.
      if (cell.Colspan == 1 && !cell.CssWidth.IsPredefined() && col.CssWidth.IsPredefined())
        col.CssWidth = cell.CssWidth;
    }
    TallyRow(Cells[static_cast<size_t>(r)], true);
    FoldRowBorders(static_cast<size_t>(r));
  }
  FinishedRows = Cells.size();
  FinishedWidest = static_cast<size_t>(ColCount);
  FinishedColumns = Columns;
}

// Takes the column first, then the row. Null means outside the grid; a slot covered by a span
// answers a cell whose Box is null. The pointer lasts only until rows or slots are added.
TQuillonTableCell* TQuillonTableGrid::Cell(int32_t col, int32_t row)
{
  if (row < 0 || row >= static_cast<int32_t>(Cells.size()) || col < 0 ||
      col >= static_cast<int32_t>(Cells[static_cast<size_t>(row)].size()))
    return nullptr;
  return &Cells[static_cast<size_t>(row)][static_cast<size_t>(col)];
}

TQuillonTableColumn* TQuillonTableGrid::Column(int32_t index)
{
  return index >= 0 && index < static_cast<int32_t>(Columns.size()) ? &Columns[static_cast<size_t>(index)] : nullptr;
}

TQuillonTableRow* TQuillonTableGrid::Row(int32_t index)
{
  return index >= 0 && index < static_cast<int32_t>(Rows.size()) ? &Rows[static_cast<size_t>(index)] : nullptr;
}

// Answers the width the columns come to, which can exceed blockWidth. Fixed layout looks at
// declared widths alone. Otherwise columns start at their declared width, but at least MinWidth,
// or at MinWidth when they declare none, and are then fitted to blockWidth.
float TQuillonTableGrid::CalcColumnWidths(float blockWidth, bool widthIsAuto, bool fixedLayout, float& minWidth,
                                          float& maxWidth)
{
  HasPercentColumns = false;
  if (fixedLayout) {
    double sum = 0;
    int32_t count = 0;
    for (TQuillonTableColumn& col : Columns) {
      if (!col.CssWidth.IsPredefined()) {
        if (IsPercent(col.CssWidth))
          HasPercentColumns = true;
        col.Width = col.CssWidth.CalcPercent(blockWidth);
        sum += col.Width;
      } else {
        col.Width = 0;
        ++count;
      }
    }
    // Columns without a width share the rest equally: in 300 with one column of 100 and two
    // without, each of the two gets 100. With nothing left they stay at 0.
    if (count > 0 && sum < blockWidth) {
      const float share = static_cast<float>((blockWidth - sum) / count);
      for (TQuillonTableColumn& col : Columns)
        if (col.CssWidth.IsPredefined())
          col.Width = share;
    }
    minWidth = maxWidth = blockWidth;
    return blockWidth;
  }

  double mn = 0, mx = 0, autoMin = 0, autoMax = 0, cur = 0;
  for (TQuillonTableColumn& col : Columns) {
    mn += col.MinWidth;
    mx += col.MaxWidth;
    if (!col.CssWidth.IsPredefined()) {
      if (IsPercent(col.CssWidth))
        HasPercentColumns = true;
      col.Width = std::max(col.CssWidth.CalcPercent(blockWidth), col.MinWidth);
    } else {
      col.Width = col.MinWidth;
      autoMax += col.MaxWidth;
      autoMin += col.MinWidth;
    }
    cur += col.Width;
  }
  minWidth = static_cast<float>(mn);
  maxWidth = static_cast<float>(mx);
  auto widthSum = [this]() {
    double s = 0;
    for (const TQuillonTableColumn& col : Columns)
      s += col.Width;
    return static_cast<float>(s);
  };
  if (static_cast<float>(cur) == blockWidth)
    return static_cast<float>(cur);
  if (cur > blockWidth) {
    double pct = 0, fixed = 0;
    for (const TQuillonTableColumn& col : Columns)
      if (IsPercent(col.CssWidth))
        pct += col.CssWidth.GetValue();
      else
        fixed += col.Width;
    // Only percentage columns give way here; without any, the columns stay wider than the block.
    if (pct <= 0)
      return static_cast<float>(cur);
    // Percentages are scaled to add up to 100 and applied to what the other columns leave, widened
    // until each share covers its MinWidth. In 300 with a column of 100 and two of 60%, each
    // counts as 50% of 200; if one needs at least 120, the 200 grows to 240 and the result is 340.
    const double scale = 100.0 / pct;
    double need = blockWidth - fixed;
    for (const TQuillonTableColumn& col : Columns) {
      if (!IsPercent(col.CssWidth))
        continue;
      const double p = scale * col.CssWidth.GetValue();
      if (p > 0)
        need = std::max(need, col.MinWidth * 100.0 / p);
    }
    double result = fixed;
    for (TQuillonTableColumn& col : Columns)
      if (IsPercent(col.CssWidth)) {
        col.Width = static_cast<float>(need * (scale * col.CssWidth.GetValue() / 100.0));
        result += col.Width;
      }
    return static_cast<float>(result);
  }
  const int32_t last = ColCount - 1;
  // The right side is the width with the undeclared columns at their widest and the others as they
  // are. For a column of 100 and an undeclared one between 50 and 200 it is 200 + (150 - 50) =
  // 300; a narrower block cannot give the latter its full 200.
  if (blockWidth < autoMax + (cur - autoMin)) {
    DistributeWidth(static_cast<float>(blockWidth - cur), 0, last);
  } else {
    for (TQuillonTableColumn& col : Columns)
      if (col.CssWidth.IsPredefined())
        col.Width = col.MaxWidth;
    const float now = widthSum();
    // In that example a block of 400 leaves 100 over: a table of automatic width stops at 300, any
    // other gives the 100 to the undeclared column.
    if (now == blockWidth || (widthIsAuto && !HasPercentColumns))
      return now;
    DistributeAutoWidth(static_cast<float>(static_cast<double>(blockWidth) - now), 0, last);
  }
  return widthSum();
}

// Shares width in proportion to MaxWidth, or equally when all are 0: 30 over columns of 100 and
// 200 gives 10 and 20. The total is summed before the first change, since the shares may go into
// MaxWidth itself. What float rounding leaves over goes to the first column. A range outside the
// grid changes nothing.
void TQuillonTableGrid::DistributeByMaxWidth(float width, int32_t first, int32_t last, bool toMin)
{
  if (first < 0 || last < first || last >= static_cast<int32_t>(Columns.size()))
    return;
  double total = 0;
  for (int32_t c = first; c <= last; ++c)
    total += Columns[static_cast<size_t>(c)].MaxWidth;
  double given = 0;
  for (int32_t c = first; c <= last; ++c) {
    TQuillonTableColumn& col = Columns[static_cast<size_t>(c)];
    const float add = static_cast<float>(total == 0 ? static_cast<double>(width) / (last - first + 1)
                                                    : static_cast<double>(width) * col.MaxWidth / total);
    (toMin ? col.MinWidth : col.MaxWidth) += add;
    given += add;
  }
  const double left = width - given;
  if (left > 0)
    (toMin ? Columns[static_cast<size_t>(first)].MinWidth : Columns[static_cast<size_t>(first)].MaxWidth) +=
        static_cast<float>(left);
}

// The least widths too are shared by MaxWidth, so changing MaxWidth beforehand shifts these
// shares.
void TQuillonTableGrid::DistributeMinWidth(float width, int32_t first, int32_t last)
{
  DistributeByMaxWidth(width, first, last, true);
}

void TQuillonTableGrid::DistributeMaxWidth(float width, int32_t first, int32_t last)
{
  DistributeByMaxWidth(width, first, last, false);
}

// Tries the columns without a width first, then the percentage columns, then all of them, until
// everything is placed. Shares follow the room between MinWidth and MaxWidth: 90 over rooms of 100
// and 200 gives 30 and 60.
void TQuillonTableGrid::DistributeWidth(float width, int32_t first, int32_t last)
{
  if (first < 0 || last < first || last >= static_cast<int32_t>(Columns.size()))
    return;
  double remaining = width;
  for (int pass = 1; pass <= 3; ++pass) {
    std::vector<int32_t> cols;
    for (int32_t c = first; c <= last; ++c) {
      const TQuillonCssLength& w = Columns[static_cast<size_t>(c)].CssWidth;
      if (pass == 3 || (pass == 1 && w.IsPredefined()) || (pass == 2 && IsPercent(w)))
        cols.push_back(c);
    }
    if (cols.empty())
      continue;
    double flex = 0;
    for (int32_t c : cols)
      flex += Columns[static_cast<size_t>(c)].MaxWidth - Columns[static_cast<size_t>(c)].MinWidth;
    double placed = 0;
    // With no room in any of these columns there is nothing to divide by, so the last one takes
    // the whole rest.
    if (flex == 0) {
      Columns[static_cast<size_t>(cols.back())].Width += static_cast<float>(remaining);
      placed = remaining;
    } else {
      for (int32_t c : cols) {
        TQuillonTableColumn& col = Columns[static_cast<size_t>(c)];
        const float before = col.Width;
        const float next = static_cast<float>(col.Width + (col.MaxWidth - col.MinWidth) / flex * remaining);
        col.Width = next < col.MinWidth ? col.MinWidth : next;
        placed += static_cast<double>(col.Width) - before;
      }
      // The first pass leaves its rounding rest to the next one; later passes put it on their
      // first column, so the comparison below succeeds and the loop ends.
      if (pass > 1 && placed != remaining) {
        Columns[static_cast<size_t>(cols.front())].Width += static_cast<float>(remaining - placed);
        placed = remaining;
      }
    }
    if (placed == remaining)
      return;
    remaining -= placed;
  }
}

// Widens only columns without a declared width, by MaxWidth. If there are none, or all their
// MaxWidths are 0, DistributeWidth shares the amount over the whole range.
void TQuillonTableGrid::DistributeAutoWidth(float width, int32_t first, int32_t last)
{
  if (first < 0 || last < first || last >= static_cast<int32_t>(Columns.size()))
    return;
  double autoMax = 0;
  int32_t lastAuto = -1;
  for (int32_t c = first; c <= last; ++c)
    if (Columns[static_cast<size_t>(c)].CssWidth.IsPredefined()) {
      autoMax += Columns[static_cast<size_t>(c)].MaxWidth;
      lastAuto = c;
    }
  if (lastAuto < 0 || autoMax <= 0) {
    DistributeWidth(width, first, last);
    return;
  }
  double given = 0;
  for (int32_t c = first; c <= last; ++c) {
    TQuillonTableColumn& col = Columns[static_cast<size_t>(c)];
    if (!col.CssWidth.IsPredefined())
      continue;
    const float add = static_cast<float>(width * col.MaxWidth / autoMax);
    col.Width += add;
    given += add;
  }
  const double left = width - given;
  // The rest may be negative here and is taken off again, so that the columns add up to the width
  // wanted.
  if (left != 0)
    Columns[static_cast<size_t>(lastAuto)].Width += static_cast<float>(left);
}

void TQuillonTableGrid::CalcHorizontalPositions(const TQuillonMargins& tableBorders, bool borderCollapse,
                                                float spacingX)
{
  if (!borderCollapse) {
    // x itself stays unrounded, so rounding does not build up: three columns of 10.4 without
    // spacing end at 10, 21 and 31.
    double x = spacingX;
    for (TQuillonTableColumn& col : Columns) {
      col.Left = RoundClamp(x);
      x += col.Width;
      col.Right = RoundClamp(x);
      x += spacingX;
    }
    return;
  }
  // Collapsed neighbours overlap by the narrower of their two borders, and the first column
  // overlaps the table's border likewise. With a table border of 2, a column of 50 with borders 1
  // and 3 runs from -1 to 49, and a next one with left border 1 starts at 48.
  double x = Columns.empty() ? 0.0 : -std::min(Columns[0].BorderLeft, tableBorders.Left);
  for (size_t c = 0; c < Columns.size(); ++c) {
    TQuillonTableColumn& col = Columns[c];
    if (c > 0)
      x -= std::min(col.BorderLeft, Columns[c - 1].BorderRight);
    col.Left = RoundClamp(x);
    x += col.Width;
    col.Right = RoundClamp(x);
  }
}

// Unlike the columns, each row starts from the rounded bottom of the one before, so three rows of
// 10.4 without spacing end at 10, 20 and 30.
void TQuillonTableGrid::CalcVerticalPositions(const TQuillonMargins& tableBorders, bool borderCollapse,
                                              float spacingY)
{
  if (!borderCollapse) {
    double y = spacingY;
    for (TQuillonTableRow& row : Rows) {
      row.Top = RoundClamp(y);
      row.Bottom = RoundClamp(y + row.Height);
      y = static_cast<double>(row.Bottom) + spacingY;
    }
    return;
  }
  double y = Rows.empty() ? 0.0 : -std::min(Rows[0].BorderTop, tableBorders.Top);
  for (size_t r = 0; r < Rows.size(); ++r) {
    TQuillonTableRow& row = Rows[r];
    if (r > 0)
      y -= std::min(row.BorderTop, Rows[r - 1].BorderBottom);
    row.Top = RoundClamp(y);
    row.Bottom = RoundClamp(row.Height + y);
    y = row.Bottom;
  }
}

// Expects each row's Height to hold what its cells need. A fixed CSS height can only raise it, and
// the result becomes MinHeight, the floor for all that follows. Rows that already fill blockHeight
// are left so.
void TQuillonTableGrid::CalcRowHeights(float blockHeight)
{
  double sum = 0;
  for (TQuillonTableRow& row : Rows) {
    if (IsFixedLength(row.CssHeight) && row.Height < row.CssHeight.GetValue())
      row.Height = row.CssHeight.GetValue();
    row.MinHeight = row.Height;
    sum += row.Height;
  }
  if (sum >= blockHeight || Rows.empty())
    return;
  double extra = blockHeight - sum;
  int32_t autoRows = 0;
  for (TQuillonTableRow& row : Rows) {
    if (IsPercent(row.CssHeight)) {
      row.Height = std::max(row.CssHeight.CalcPercent(blockHeight), row.MinHeight);
      extra -= static_cast<double>(row.Height) - row.MinHeight;
      // Stopping here leaves autoRows incomplete, which does not matter: it is read only while
      // extra is above 0.
      if (extra <= 0)
        break;
    } else if (row.CssHeight.IsPredefined()) {
      ++autoRows;
    }
  }
  // The percentage rows took more than there was, so rows give it back from the bottom up, down to
  // MinHeight. In 100, two rows of 20 with 50% and 80% become 50 and 80; the 30 too much comes off
  // the second, leaving 50 and 50.
  if (extra < 0) {
    double owed = -extra;
    for (auto it = Rows.rbegin(); it != Rows.rend() && owed > 0; ++it) {
      const double give = std::min(owed, static_cast<double>(it->Height) - it->MinHeight);
      if (give > 0) {
        it->Height = static_cast<float>(it->Height - give);
        owed -= give;
      }
    }
    return;
  }
  if (extra > 0) {
    // Rows without a CSS height take the rest in equal parts; only when there are none do all rows
    // grow, fixed ones included.
    if (autoRows == 0) {
      const float share = static_cast<float>(extra / static_cast<double>(Rows.size()));
      for (TQuillonTableRow& row : Rows)
        row.Height += share;
    } else {
      const float share = static_cast<float>(extra / autoRows);
      for (TQuillonTableRow& row : Rows)
        if (row.CssHeight.IsPredefined())
          row.Height += share;
    }
  }
}
