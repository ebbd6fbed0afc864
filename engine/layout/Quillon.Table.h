// The row-and-column model of one table: rows, cells with their spans, columns with their
// measured and resolved widths, and the positions of both in whole pixels. The table box fills it
// when the render tree is fixed up and asks it to resolve widths, heights and positions during
// layout. It holds render boxes without owning them.
#pragma once

#include <cstdint>
#include <vector>

#include "Quillon.CssLength.h"
#include "Quillon.Types.h"

class TQuillonRenderItem;

struct TQuillonTableRow {
  float Height = 0;
  float BorderTop = 0, BorderBottom = 0;  // smallest borders of the row's cells; 0 counts as unset
  float Top = 0, Bottom = 0;              // whole pixels
  float MinHeight = 0;                    // the height before the table height was distributed
  TQuillonRenderItem* Box = nullptr;
  TQuillonCssLength CssHeight;
  // What AddCell stored in the row, so that a walk over the rows tells it without reading the
  // cells: how many cells span columns, whether one does not span exactly one row, whether it
  // has a cell at all. A span cut short later leaves these as they were.
  int32_t CellsSpanningColumns = 0;
  bool SpansRows = false, HasCells = false;
  // Whether the cells' borders were read from their boxes once these were laid out.
  bool BordersRead = false;
};

struct TQuillonTableColumn {
  float MinWidth = 0, MaxWidth = 0, Width = 0;
  float BorderLeft = 0, BorderRight = 0;
  float Left = 0, Right = 0;  // whole pixels
  TQuillonCssLength CssWidth = TQuillonCssLength::CreatePredefined(0);  // predefined: no width of its own
};

struct TQuillonTableCell {
  TQuillonRenderItem* Box = nullptr;  // null for the placeholders that pad rows and fill spanned slots
  int32_t Colspan = 1, Rowspan = 1;
  float MinWidth = 0, MaxWidth = 0;
  TQuillonMargins Borders;
  TQuillonCssLength CssWidth, CssHeight;
};

// Limits that keep generated or hostile tables cheap.
constexpr int32_t TableSpanBudget = 1000000;  // sum of (colspan - 1) per table
constexpr int64_t TableCellLimit = 1000000;   // rows x columns

// A copy of the length with a plain number limited to +-10,000,000 (keyword, sums and math
// functions as they are).
TQuillonCssLength ClampTableLength(const TQuillonCssLength& length);
// Rounded to the nearest whole number, ties to even, within +-10,000,000.
float RoundClamp(double x);

class TQuillonTableGrid {
public:
  int32_t RowCount = 0, ColCount = 0;
  std::vector<std::vector<TQuillonTableCell>> Cells;  // one list per row
  std::vector<TQuillonTableColumn> Columns;
  std::vector<TQuillonTableRow> Rows;
  std::vector<TQuillonRenderItem*> Captions;  // not owned
  float TopCaptionsHeight = 0, BottomCaptionsHeight = 0;
  bool HasPercentColumns = false;
  std::vector<int32_t> RowspanUntil;  // per column: first row no longer covered by a row span
  int32_t RowsClamped = 0;
  // The row count at which a clamp last cut a row span short (-1: none): rows added after the
  // grid's last row then belong under that span, which only a grid built anew gives them.
  int32_t SpansCutAt = -1;
  int32_t SpanBudgetUsed = 0;
  // How many cells AddCell stored with a width of their own.
  int32_t CellsWithOwnWidth = 0;
  // Whether the borders of every row marked BordersRead are their boxes' as long as the
  // document's change count is BordersChange.
  bool BordersHeld = false;
  uint64_t BordersChange = 0;
  // The count of changes to boxes' borders (BoxBorderChanges) when every cell's borders were
  // last taken from its box: while it has not moved, they are all still their boxes'.
  uint64_t BorderChangesSeen = 0;
  // What the columns' own cells have as left and right borders, kept by FinishRows and by edits
  // of the grid: how many cells, how many of them without a border, the least of the others and
  // how many have it. Where every border of a column is set, or none is, the column's border
  // follows from these alone (ColumnBorderFromTally).
  struct TBorderTally {
    int32_t Cells = 0, Unset = 0, AtLeast = 0;
    float Least = 0;
    void Add(float border);
    // Answers false where the least border may have gone with the cell.
    bool Remove(float border);
  };
  std::vector<TBorderTally> LeftTallies, RightTallies;
  bool TalliesHeld = false;
  // The column's border as FinishRows works it out over every row, where the tally tells it.
  static bool ColumnBorderFromTally(const TBorderTally& tally, float& border);
  // The row's borders folded from its cells' (called after they were cleared).
  void FoldRowBorders(size_t r);
  // The tallies with a row's cells taken out or put in.
  void TallyRow(const std::vector<TQuillonTableCell>& cells, bool add);
  // What Finish found over the rows it saw last, so that rows added after them are all it
  // has to go through: their number, the widest, and the columns' borders and widths.
  size_t FinishedRows = 0, FinishedWidest = 0;
  std::vector<TQuillonTableColumn> FinishedColumns;

  void AddRow(TQuillonRenderItem* box, const TQuillonCssLength& cssHeight);
  void AddCell(TQuillonRenderItem* box, int32_t colspan, int32_t rowspan, const TQuillonMargins& borders,
               const TQuillonCssLength& cssWidth, const TQuillonCssLength& cssHeight);
  // Keeps row spans within the rows added so far (called before and after every row group).
  void ClampRowspans();
  void Finish();
  // The rows from `from` on made as wide as the grid, their borders and widths added to the rows'
  // and the columns'.
  void FinishRows(size_t from);

  TQuillonTableCell* Cell(int32_t col, int32_t row);
  TQuillonTableColumn* Column(int32_t index);
  TQuillonTableRow* Row(int32_t index);
  const std::vector<TQuillonRenderItem*>& GetCaptions() const { return Captions; }

  // The grid width without the spacing the caller adds.
  float CalcColumnWidths(float blockWidth, bool widthIsAuto, bool fixedLayout, float& minWidth, float& maxWidth);
  void DistributeMinWidth(float width, int32_t first, int32_t last);
  void DistributeMaxWidth(float width, int32_t first, int32_t last);
  void DistributeWidth(float width, int32_t first, int32_t last);
  void DistributeAutoWidth(float width, int32_t first, int32_t last);
  void CalcHorizontalPositions(const TQuillonMargins& tableBorders, bool borderCollapse, float spacingX);
  void CalcRowHeights(float blockHeight);
  void CalcVerticalPositions(const TQuillonMargins& tableBorders, bool borderCollapse, float spacingY);

private:
  bool IsOccupied(int32_t row, int32_t col) const;
  void DistributeByMaxWidth(float width, int32_t first, int32_t last, bool toMin);
};
