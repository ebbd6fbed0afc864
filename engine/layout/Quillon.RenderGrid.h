// The grid container: places its children on column and row tracks from grid-template-columns
// and grid-template-rows (explicit lines first, then auto-placement over an occupancy map),
// sizes the tracks from lengths, percentages, content and fr factors, distributes free width by
// justify-content and aligns every item in its area.
#pragma once

#include <memory>
#include <vector>

#include "Quillon.GridItem.h"
#include "Quillon.RenderItemBase.h"

class TQuillonRenderGrid : public TQuillonRenderBlock {
public:
  using TQuillonRenderBlock::TQuillonRenderBlock;
  ~TQuillonRenderGrid() override;

  std::unique_ptr<std::vector<std::unique_ptr<TQuillonGridItem>>> Items;
  std::unique_ptr<std::vector<TQuillonGridTrack>> Columns, Rows;
  std::unique_ptr<TQuillonGridOccupancy> Occupancy;

  TQuillonRenderBox* FixupBoxes() override;
  std::unique_ptr<TQuillonRenderItem> CloneEmpty() const override;
  float LayoutContent(float x, float y, uint8_t flags, const TQuillonContainingBlock& cb,
                      TQuillonFormattingContext* context) override;

  // The zero-based line of a grid-line value: -1 for auto; a line counted from the end below
  // -99999; a span as its negative count.
  static int32_t ParseGridLine(const TQuillonCssLength& length);
  static void NormalizeLines(int32_t& start, int32_t& end, int32_t count);
  static int32_t SpanOf(int32_t start, int32_t end);

private:
  TQuillonContainingBlock Cb;
  TQuillonFormattingContext* Context = nullptr;
  void CollectItems();
  void BuildTracks();
  void PlaceItems();
  bool MeasureItems(int pass);
  // An item's min-content and max-content widths with its edges (percentages against nothing).
  float MinContent(TQuillonGridItem& item);
  float MaxContent(TQuillonGridItem& item);
  // The max-content widths of the items over fr columns, for sizing the grid to its content.
  void MeasureFlexibleMaxContent();
  void SizeTracks(std::vector<TQuillonGridTrack>& tracks, float available, bool definite, bool stretchAuto,
                  bool columns);
  void AlignColumns(float w);
  void LayoutItem(TQuillonGridItem& item, int pass);
  void PositionItems(float x, float y);
};
