// What the form controls' painting shares. Only for the controls' own sources: it includes the
// canvas headers, which cannot meet the container interface in one source.
#pragma once

#include <cstdint>

#include "Quillon.Canvas.h"
#include "Quillon.CssProperties.h"

namespace quillon_controls {

constexpr TQuillonWebColor Rgb(uint8_t r, uint8_t g, uint8_t b) { return {r, g, b, 255, false}; }

inline TQuillonBorderRadiuses AllRadii(float r)
{
  TQuillonBorderRadiuses radii;
  radii.TopLeftX = radii.TopLeftY = radii.TopRightX = radii.TopRightY = r;
  radii.BottomRightX = radii.BottomRightY = radii.BottomLeftX = radii.BottomLeftY = r;
  return radii;
}

// The computed font as the canvas knows it: a canvas-giving container makes its fonts on its
// canvas.
inline TQuillonFontHandle CanvasFont(const TQuillonCssProperties& css)
{
  return static_cast<TQuillonFontHandle>(reinterpret_cast<uintptr_t>(css.Font));
}

constexpr uint8_t TextAlignLeft = 0, TextAlignRight = 1, TextAlignCenter = 2, TextAlignJustify = 3,
                  TextAlignWebkitCenter = 4, TextAlignWebkitLeft = 5, TextAlignWebkitRight = 6;

}  // namespace quillon_controls
