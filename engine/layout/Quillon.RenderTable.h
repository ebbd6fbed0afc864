// The boxes of tables: the table box builds its row-and-column grid when the render tree is fixed
// up, and at layout measures its cells, resolves column widths, lays the cells out, distributes
// row heights and places captions, rows, row groups and column boxes. Cells and captions are
// ordinary block boxes. Rows, row groups, column boxes and cells are positioned relative to the
// table's content box.
#pragma once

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
  std::unique_ptr<TQuillonRenderItem> CloneEmpty() const override;
  float GetTopCaptionsHeight() const override { return Grid ? Grid->TopCaptionsHeight : 0; }
  float GetBottomCaptionsHeight() const override { return Grid ? Grid->BottomCaptionsHeight : 0; }

  // The attribute as a whole number between 1 and limit; 1 when absent or not a number.
  static int32_t SpanAttr(const TQuillonElement* element, std::string_view name, int32_t limit);

private:
  // A table in a cell of a table is laid out once for each measure of that cell and once at its
  // final width, and a block lays an auto-width table out once more at the width it needs; laid
  // out again each time, a cell's content would be laid out a number of times exponential in the
  // depth of the nesting. Within one layout pass a cell laid out for the same containing block
  // ends up the same (at another corner only moved), so the table keeps, per cell, the last
  // layout that really ran (the cell's content is as it left it) and the measures of this pass,
  // and lays a cell out again only for a block it has not met.
  struct TCellLayout {
    TQuillonContainingBlock Cb;
    float Result = 0;
    TQuillonPosition Pos;  // the cell's box as the layout left it
  };
  enum class TCellReuse : uint8_t { None, Layout, Measure };
  struct TCellState {
    bool HasLayout = false;
    TCellLayout Layout;                 // the last layout of the cell that ran
    std::vector<TCellLayout> Measures;  // measuring layouts of this pass, oldest first
    bool Aligned = false;               // the content was aligned (AfterLayout) since that layout...
    float AlignedHeight = 0;            // ...in a cell of this height
    TCellReuse Reuse = TCellReuse::None;  // how the latest RenderCell answered
  };
  std::vector<TCellState> CellStates;  // by real cell, in row order
  uint64_t StatePass = 0;              // the layout pass they belong to
  bool KeepMeasures = false;           // the table was laid out twice or is measured in this pass
  // Lays the cell (the index-th real one) out, or takes a layout of this pass made for the same
  // block.
  float RenderCell(size_t index, TQuillonRenderItem& box, float x, float y, const TQuillonContainingBlock& cb,
                   TQuillonFormattingContext* context);
  // Aligns the cell's content in the cell's final height (vertical-align), laying the cell out
  // again where its content was left aligned for another height.
  void AlignCell(size_t index, TQuillonRenderItem& box, bool measuring, TQuillonFormattingContext* context);
  void AddRowGroup(TQuillonRenderBox* group);
  void AddRow(TQuillonRenderBox* row);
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
    std::vector<double> CellsBottomUpTo, CellsTopFrom, RowsBottomUpTo, RowsTopFrom;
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
