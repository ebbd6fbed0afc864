// The item, track and occupancy records of grid layout.
#pragma once

#include <cstdint>
#include <vector>

#include "Quillon.CssLength.h"

class TQuillonRenderItem;

struct TQuillonGridTrack {
  TQuillonCssLength Size;  // as written (for minmax, the max value)
  TQuillonCssLength MinSizing, MaxSizing;
  bool IsMinMax = false;
  float Base = 0;
  float Position = 0;
  float GrowthLimit = 0;  // a flexible track's is unused: Flex marks it
  float Flex = 0;
  bool MinIntrinsic = false, MaxIntrinsic = false;

  const TQuillonCssLength& MinOf() const { return IsMinMax ? MinSizing : Size; }
  const TQuillonCssLength& MaxOf() const { return IsMinMax ? MaxSizing : Size; }
};

class TQuillonGridItem {
public:
  TQuillonGridItem(TQuillonRenderItem* box, int32_t sourceIndex) : Box(box), SourceIndex(sourceIndex) {}

  TQuillonRenderItem* Box = nullptr;  // not owned
  int32_t RowStart = -1, RowEnd = -1, ColumnStart = -1, ColumnEnd = -1;
  int32_t SourceIndex = 0;
  float MinContribution = 0, MaxContribution = 0;
  float FlexMaxContent = 0;  // measured only when a grid with fr columns sizes to its content
  float OuterHeight = 0;
  bool Measured = false;
  int32_t Justify = 0, Align = 0;
  bool StretchWidth = false, StretchHeight = false;
  bool AutoMarginsX = false, AutoMarginsY = false;
};

// Cells taken by placed items, rows by columns.
class TQuillonGridOccupancy {
public:
  std::vector<std::vector<uint8_t>> Cells;
  int32_t RowCount = 0, ColumnCount = 0;
  int32_t RowCapacity = 0, ColumnCapacity = 0;

  void Clear();
  void EnsureSize(int32_t rows, int32_t columns);
  void Mark(int32_t rowStart, int32_t columnStart, int32_t rowEnd, int32_t columnEnd);
  bool IsOccupied(int32_t rowStart, int32_t columnStart, int32_t rowEnd, int32_t columnEnd) const;
};

// Limits that keep generated or hostile grids cheap.
constexpr int32_t GridMaxTracks = 1000;
constexpr int64_t GridCellBudget = 10000000;
