/*
 * Keeps a growing grid of flags for the cells that placed grid items take: Mark enlarges the grid
 * to hold an area and sets its cells, and IsOccupied tells whether an area touches one.
 */
#include "Quillon.GridItem.h"

#include <algorithm>

void TQuillonGridOccupancy::Clear()
{
  Cells.clear();
  RowCount = ColumnCount = RowCapacity = ColumnCapacity = 0;
}

void TQuillonGridOccupancy::EnsureSize(int32_t rows, int32_t columns)
{
  RowCount = std::max(RowCount, rows);
  ColumnCount = std::max(ColumnCount, columns);
  if (RowCount <= RowCapacity && ColumnCount <= ColumnCapacity)
    return;
  // Capacity at least doubles, so repeated small growth seldom resizes the rows: 5 rows with room
  // for 4 make room for 8.
  if (RowCount > RowCapacity)
    RowCapacity = std::max(RowCount, RowCapacity * 2);
  if (ColumnCount > ColumnCapacity)
    ColumnCapacity = std::max(ColumnCount, ColumnCapacity * 2);
  Cells.resize(static_cast<size_t>(RowCapacity));
  for (auto& row : Cells)
    row.resize(static_cast<size_t>(ColumnCapacity), 0);
}

void TQuillonGridOccupancy::Mark(int32_t rowStart, int32_t columnStart, int32_t rowEnd, int32_t columnEnd)
{
  EnsureSize(rowEnd, columnEnd);
  for (int32_t r = std::max(rowStart, 0); r < rowEnd; ++r)
    std::fill(Cells[static_cast<size_t>(r)].begin() + std::max(columnStart, 0),
              Cells[static_cast<size_t>(r)].begin() + columnEnd, uint8_t{1});
}

bool TQuillonGridOccupancy::IsOccupied(int32_t rowStart, int32_t columnStart, int32_t rowEnd, int32_t columnEnd) const
{
  // Cells past the current counts are free, so asking never grows the grid.
  const int32_t r1 = std::min(rowEnd, RowCount), c1 = std::min(columnEnd, ColumnCount);
  for (int32_t r = std::max(rowStart, 0); r < r1; ++r)
    for (int32_t c = std::max(columnStart, 0); c < c1; ++c)
      if (Cells[static_cast<size_t>(r)][static_cast<size_t>(c)])
        return true;
  return false;
}
