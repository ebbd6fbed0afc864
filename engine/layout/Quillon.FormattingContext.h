// The floats of one block formatting context and the questions block and inline layout ask about
// them: how far a line at some y is narrowed on each side, where a box of some width fits
// between the floats, and how far a box with clear moves down. Floats are kept in the coordinates
// of the content box of the box that established the context; queries are in the coordinates of
// the box being laid out, whose offset PushOffset/PopOffset keep.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "Quillon.Types.h"

class TQuillonFormattingContext {
public:
  std::vector<TQuillonFloatedBox> LeftFloats;   // by the right edge of the margin box, largest first
  std::vector<TQuillonFloatedBox> RightFloats;  // by the left edge of the margin box, smallest first
  TQuillonEdgeCache LeftCache;
  TQuillonEdgeCache RightCache;  // Value: the nearest right float's left edge (Valid2: no float)
  float OffsetY = 0;
  float OffsetX = 0;

  void PushOffset(float dx, float dy);
  void PopOffset(float dx, float dy);
  void AddFloat(TQuillonFloatedBox fb);
  float GetLeftEdge(float y);
  float GetRightEdge(float y, float right);
  void GetLineLimits(float y, float right, float& left, float& rightEdge);
  // The first y at or below y where the lines leave at least width.
  float FindFitY(float y, float width, float right);
  // The y at which a box with the clear value (and, for a float, the float side) may start.
  float ClearY(TQuillonElementClear clear, TQuillonElementFloat floatSide, float y) const;
  // Mode 0: the lowest bottom of all floats; 1 and 2: the lowest top of the floats that cleared
  // the left or right side.
  float GetClearBottom(int mode) const;
  float GetLeftFloatsBottom() const;
  float GetRightFloatsBottom() const;
  // Removes the floats placed at the nesting depth or deeper (-1: all).
  void ClearFloatsFrom(int32_t contextIndex);
  // Removes the floats the test picks (the block layout picks those of its descendants).
  void RemoveFloatsWhere(const std::function<bool(const TQuillonFloatedBox&)>& test);
  float GetLeftFloatsWidth(float y, int32_t contextIndex) const;
  float GetRightFloatsWidth(float y, float right, int32_t contextIndex) const;
};
