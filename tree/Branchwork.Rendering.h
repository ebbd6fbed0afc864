// Vector glyphs of the tree control, computed from the destination rectangle alone: check
// boxes and radio buttons, expand buttons, the header's sort triangle and drop arrow, and the
// drop mark of a row; and the test that picks the dark palette.
#pragma once

#include <cstdint>

#include "Branchwork.Types.h"
#include "Quillon.WebColor.h"

class TQuillonDrawingCanvas;

class TTreeRenderer {
public:
  explicit TTreeRenderer(TBrambleButtonStyle buttonStyle) : ButtonStyle(buttonStyle) {}

  TBrambleButtonStyle ButtonStyle;
  bool Dark = false;

  // Image index 1..24: radio buttons 1-8, check boxes 9-24, four interaction states each.
  void DrawCheckImage(TQuillonDrawingCanvas* canvas, const TRect& r, int index) const;
  void DrawButton(TQuillonDrawingCanvas* canvas, const TRect& r, bool expanded, bool hot) const;
  void DrawSortGlyph(TQuillonDrawingCanvas* canvas, const TRect& r, bool down) const;
  void DrawEdgeArrow(TQuillonDrawingCanvas* canvas, const TRect& r, bool pointsLeft) const;
  void DrawDropMark(TQuillonDrawingCanvas* canvas, const TRect& r, bool above, const TQuillonWebColor& color) const;
};

// Whether the window colour is dark (relative luminance below one half).
bool IsDarkWindowColor();
bool IsDarkColorRGB(uint8_t r, uint8_t g, uint8_t b);
