// The boxes of tables: the table box builds its row-and-column grid when the render tree is fixed
// up, and at layout measures its cells, resolves column widths, lays the cells out, distributes
// row heights and places captions, rows, row groups and column boxes. Cells and captions are
// ordinary block boxes. Rows, row groups, column boxes and cells are positioned relative to the
// table's content box.
#pragma once

#include <climits>
#include <memory>
#include <string_view>
#include <vector>

#include "Quillon.RenderItemBase.h"
#include "Quillon.Table.h"

class TQuillonRenderTable : public TQuillonRenderItem {
public:
  explicit TQuillonRenderTable(TQuillonElement* element);
  ~TQuillonRenderTable() override;

  std::unique_ptr<TQuillonTableGrid> Grid;  // built by FixupBoxes
  float SpacingX = 0, SpacingY = 0;

  float DoRender(float x, float y, const TQuillonContainingBlock& cb, TQuillonFormattingContext* context,
                 uint8_t flags) override;
  void Draw(void* hdc, float x, float y, const TQuillonPosition* clip, uint8_t phase, int32_t zIndex) override;
  TQuillonElement* ElementAtPointInPhase(float x, float y, float clientX, float clientY, uint8_t phase,
                                         int32_t zIndex, const TQuillonBoxFilter* filter) override;
  TQuillonElement* TextElementAtPoint(float x, float y) override;
  TQuillonElement* NearestTextElement(float x, float y) override;
  TQuillonRenderBox* FixupBoxes() override;
  bool AppendRows(TQuillonRenderBox* group, size_t first) override;
  bool InsertRow(TQuillonRenderBox* group, TQuillonRenderBox* row) override;
  bool RemoveRow(TQuillonRenderBox* group, TQuillonRenderBox* row) override;
  std::unique_ptr<TQuillonRenderItem> CloneEmpty() const override;
  float GetTopCaptionsHeight() const override { return Grid ? Grid->TopCaptionsHeight : 0; }
  float GetBottomCaptionsHeight() const override { return Grid ? Grid->BottomCaptionsHeight : 0; }

  // The attribute as a whole number between 1 and limit; 1 when absent or not a number.
  static int32_t SpanAttr(const TQuillonElement* element, std::string_view name, int32_t limit);

  // Layouts that laid out only appended rows, keeping the rows before them (for tests).
  int32_t AppendLayouts = 0;
  // Layouts that laid out only rows put in (and moved the rows after them), or only moved rows
  // after one taken out (for tests).
  int32_t ChangedRowLayouts = 0;
  // Layouts that kept every row as the layout before left it, nothing in the table having changed
  // (for tests).
  int32_t KeptLayouts = 0;
  // Cells the columns' measures were worked out from, and cells a layout of rows put in or taken
  // out placed (tests).
  uint64_t CellsMeasuredForColumns = 0, CellsPlacedForChangedRows = 0;
  // Rows whose cells' borders an edit of the grid read again from their boxes (tests).
  uint64_t RowsBordersRead = 0;
  // Edits of the grid that went through every row to work out the borders (tests).
  uint64_t WholeGridFinishes = 0;
  // How many rows a grid of this table took in, copied or read from their boxes (tests).
  uint64_t GridRowsMade = 0;
  size_t SteadyChildren(const TQuillonRenderItem& part) const override;
  void ChildBoundsKept(const TQuillonRenderItem& part) override;
  bool ChildrenBoundsFrom(const TQuillonRenderItem& part, size_t from, double& left, double& top, double& right,
                          double& bottom, bool& finite, bool& empty) override;

private:
  // What the last layout at a definite width found, while it may still hold: the rows appended
  // since are laid out alone as long as they leave every column as it was.
  struct TKeptLayout {
    bool Valid = false;
    uint64_t Change = 0;  // the document's change count then
    TQuillonContainingBlock Cb;
    uint8_t Flags = 0;
    int32_t Rows = 0;
    std::vector<TQuillonTableColumn> Columns;
    // What the cells of one column each asked for, before cells spanning columns widened them:
    // an appended cell within these leaves every column as it was.
    std::vector<float> OwnMin, OwnMax;
    // How many of a column's own cells ask for OwnMin and OwnMax (never more than do), and whether
    // these hold for the grid's cells: rows put in add to them, rows taken out below them leave
    // them, a row taken out that was the last to ask for one of them, or a grid built anew, stops
    // them holding until the columns are measured over every cell again.
    std::vector<int32_t> OwnMinCells, OwnMaxCells;
    bool OwnHeld = false;
    float TableWidth = 0, MaxWidth = 0, GridBottom = 0;
  };
  TKeptLayout Kept;
  // How many of each column's own cells asked for its least and widest widths, as the last
  // measure of the columns found them.
  std::pair<std::vector<int32_t>, std::vector<int32_t>> MeasuredOwnCells;
  // Row boxes put into the grid since the last layout (InsertRow), and whether one was taken out
  // (RemoveRow): the next layout lays out those alone while the kept columns hold. FirstChanged is
  // the index of the first row whose place may have changed.
  std::vector<const TQuillonRenderBox*> FreshRows;
  bool RowsRemoved = false;
  int32_t FirstChanged = INT32_MAX;
  // The rows of the tables around this one (in whose cells it lies) changed with its rows, though
  // no row of theirs was put in, taken out or appended: what their layouts kept no longer holds,
  // and each lays out its rows again at its next layout.
  void ForgetKeptLayoutsAround();
  // Builds the grid again from the boxes, fixing up and registering `fresh` alone (the other rows
  // were fixed up when they came); the rows kept keep their heights.
  // No captions, no cell spanning rows, and no limit that cut spans or rows short at `rows` rows:
  // each row's place in the grid is then its own cells' alone.
  static bool RowsPlacedAlone(const TQuillonTableGrid& grid, int64_t rows);
  // The table's one row group, where it holds every row and no caption stands beside it; null
  // otherwise.
  TQuillonRenderBox* OnlyRowGroup() const;
  // `gone` names the row just taken out, if one was.
  void RebuildGrid(TQuillonRenderBox* fresh, const TQuillonRenderBox* gone = nullptr);
  // One row put in (`fresh`) or taken out (`gone`) where CopyGridRows would copy every other
  // row: the grid's rows are edited where they lie, with what RebuildGrid leaves after a copy.
  // False, with the grid as it was, where that does not hold; freshAdded as for CopyGridRows.
  bool EditGridRows(TQuillonRenderBox* fresh, const TQuillonRenderBox* gone, bool& freshAdded);
  // The grid built anew by copying the rows of the old one and adding `fresh` from its boxes,
  // where each row's place in the grid is its own cells' alone; false where it is not (a grid
  // left half built). freshAdded tells whether `fresh` was fixed up and registered.
  bool CopyGridRows(const TQuillonTableGrid& old, TQuillonRenderBox* fresh, bool& freshAdded);
  // The layout of the rows put in or taken out since Kept, when it holds and the columns' widths
  // come out as they were; answers whether it did. measuresKept tells the caller that every cell
  // holds its measures (the new rows' were taken, the others' kept), so that a layout of the
  // whole table at new widths measures nothing again.
  bool LayOutChangedRows(float x, float y, const TQuillonContainingBlock& incoming, const TQuillonContainingBlock& cb,
                         TQuillonFormattingContext* context, uint8_t flags, double hs, double vs, float& result,
                         bool& measuresKept);
  // The columns' least and widest widths from the cells' measures as the grid holds them: each
  // column's own cells', then the cells spanning columns shared out over them in the grid's
  // order. ownMin and ownMax get what the columns' own cells asked for.
  void MeasureColumns(std::vector<float>& ownMin, std::vector<float>& ownMax);
  // The same from what Kept holds of the columns' own cells and the cells of the rows marked in
  // `fresh` alone, when Kept holds it for every other cell; answers whether it did.
  bool MeasureColumnsFromKept(const std::vector<char>& fresh, std::vector<float>& ownMin, std::vector<float>& ownMax);
  // Shares out what a cell spanning columns asks for beyond the columns it spans.
  void ShareOutSpanningCell(int32_t c, const TQuillonTableCell& cell, bool collapse);
  // Keeps what Kept holds of the columns' own cells true for a row of cells about to leave the
  // grid.
  void KeptOwnMeasuresLose(const std::vector<TQuillonTableCell>& cells);
  // How many rows from the first no layout placed again since the row group kept their paint
  // bounds (SteadyChildren) and since the row bands were worked out: a layout of appended rows
  // lowers them to the first row it placed, any other layout of the table to 0.
  int32_t RowsSteadyForGroup = 0, RowsSteadyForBands = 0;
  // The rows in one row group, the group's children in the grid's order, in a document whose
  // boxes do not move after the flow's layout (no absolute or fixed boxes); null otherwise.
  const TQuillonRenderBox* SoleRowGroup() const;
  // With rows appended since the kept layout and nothing else changed, the rows before them,
  // whose cells keep the measures that layout took; 0 otherwise.
  int32_t KeptMeasuredRows(const TQuillonContainingBlock& incoming, uint8_t flags) const;
  // The kept layout was taken at this containing block and these flags, the document unchanged
  // since, with the columns' borders and declared widths as they are now.
  bool KeptLayoutHolds(const TQuillonContainingBlock& incoming, uint8_t flags) const;
  // The layout of the rows appended since Kept, when it holds; answers whether it did.
  bool LayOutAppendedRows(float x, float y, const TQuillonContainingBlock& incoming,
                          const TQuillonContainingBlock& cb, TQuillonFormattingContext* context, uint8_t flags,
                          double vs, float& result);
  // Without fresh the boxes were fixed up and registered before: they only join the grid.
  void AddRowGroup(TQuillonRenderBox* group, const TQuillonRenderBox* fresh = nullptr, bool all = true);
  void AddRow(TQuillonRenderBox* row, bool fresh = true);
  // The column group and the column box of every column (null where there is none), as the
  // column walk's painting mode finds them.
  struct TColumnParts {
    std::vector<TQuillonRenderItem*> Groups, Columns;
  };
  // Walks the column and column-group boxes: 0 applies col widths, 1 places the boxes, 2 finds
  // the parts whose backgrounds lie under each column's cells.
  void WalkColumns(int mode, float yOffset, TColumnParts* parts = nullptr);
  void WalkColumnsIn(TQuillonRenderBox* parent, int mode, float yOffset, int32_t& index, TColumnParts* parts);
  void ApplyColWidth(const TQuillonElement* element, int32_t index, int32_t span);
  void SetColumnBoxPosition(TQuillonRenderBox* box, int32_t first, int32_t count, float yOffset);
  // The part's background layers, placed over the part's own box and shown only within the
  // cell's border box (at the origin); no borders.
  void DrawPartBackground(TQuillonRenderItem* part, const TQuillonPosition& cell, void* hdc, float ox, float oy,
                          const TQuillonPosition* clip);
  // With collapsed borders a part's own borders around its box.
  void DrawPartBorders(TQuillonRenderItem* part, void* hdc, float ox, float oy, const TQuillonPosition* clip);
  template <typename F>
  TQuillonElement* FindCellBackwards(F&& visit, double top, double bottom);

  // Running extremes of the rows' paint bounds in the table's content box, so that painting and
  // hit testing find the rows that may touch a horizontal band by bisection: the largest bottom
  // of the rows up to each row and the smallest top of the rows from it on.
  struct TRowBands {
    uint64_t Generation = 0;
    uint64_t Change = 0;  // the document's change count then
    // For the cells of each row and for each row's own box: the row's bounds, and the running
    // extremes over the rows.
    struct TSet {
      std::vector<double> Top, Bottom, Left, Right, BottomUpTo, TopFrom;
    };
    TSet Cells, Rows;
    // The set the next update writes into before it takes the place of the one it replaces:
    // an update of a long table allocates nothing.
    TSet Spare;
    std::vector<double> GridTop, GridBottom;  // each row's place in the grid then
    // Whether no layout of the table but that of rows put in or taken out came since; and, when
    // such a layout came, the row each row of the grid was then (-1: a row put in since).
    bool Current = false;
    std::vector<int32_t> MovedFrom;
  };
  TRowBands RowBands;
  void UpdateRowBands();
  // The range [first, last) of rows whose cells (or row boxes) may touch the band.
  static void RowsInBand(const std::vector<double>& bottomUpTo, const std::vector<double>& topFrom, double top,
                         double bottom, size_t& first, size_t& last);
};

class TQuillonRenderTablePart : public TQuillonRenderItem {
public:
  using TQuillonRenderItem::TQuillonRenderItem;
  std::unique_ptr<TQuillonRenderItem> CloneEmpty() const override;
};

class TQuillonRenderTableRow : public TQuillonRenderItem {
public:
  using TQuillonRenderItem::TQuillonRenderItem;
  std::unique_ptr<TQuillonRenderItem> CloneEmpty() const override;
  // One rectangle per cell: the cell's border box widened by the row's vertical paddings and borders.
  void GetBoxes(std::vector<TQuillonPosition>& boxes) const override;
};
