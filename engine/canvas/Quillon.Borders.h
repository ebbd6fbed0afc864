// Box borders and rounded corners as the CSS engine writes them (lengths) and as the canvas
// draws them (canvas units): resolving percentages, keeping corners inside their box, growing and
// shrinking radii with margins, and the shading of inset and outset borders.
#pragma once

#include <cstdint>

#include "Quillon.CssLength.h"
#include "Quillon.Types.h"
#include "Quillon.WebColor.h"

// Border styles, one byte.
constexpr uint8_t BorderStyleNone = 0;
constexpr uint8_t BorderStyleHidden = 1;
constexpr uint8_t BorderStyleDotted = 2;
constexpr uint8_t BorderStyleDashed = 3;
constexpr uint8_t BorderStyleSolid = 4;
constexpr uint8_t BorderStyleDouble = 5;
constexpr uint8_t BorderStyleGroove = 6;
constexpr uint8_t BorderStyleRidge = 7;
constexpr uint8_t BorderStyleInset = 8;
constexpr uint8_t BorderStyleOutset = 9;

// An x radius runs along the horizontal edge, a y radius along the vertical one.
struct TQuillonBorderRadiuses {
  float TopLeftX = 0, TopLeftY = 0;
  float TopRightX = 0, TopRightY = 0;
  float BottomRightX = 0, BottomRightY = 0;
  float BottomLeftX = 0, BottomLeftY = 0;

  // Every negative radius becomes 0 (NaN stays).
  void ClampNegatives();
  // Scales each oversized corner on its own, keeping its shape, until it fits into half the box.
  void FixValues(float width, float height);
  bool IsNonZero() const;
  void AddMargins(const TQuillonMargins& m);
  void SubtractMargins(const TQuillonMargins& m);
};

void ClearBorderRadiuses(TQuillonBorderRadiuses& radii);

struct TQuillonCssBorderRadius {
  TQuillonCssLength TopLeftX, TopLeftY;
  TQuillonCssLength TopRightX, TopRightY;
  TQuillonCssLength BottomRightX, BottomRightY;
  TQuillonCssLength BottomLeftX, BottomLeftY;

  // x radii against the width, y radii against the height, then FixValues.
  TQuillonBorderRadiuses CalcPercents(float width, float height) const;
};

struct TQuillonCssBorder {
  TQuillonCssLength Width;
  uint8_t Style = 0;
  TQuillonWebColor Color;
};

struct TQuillonCssBorders {
  TQuillonCssBorder Left, Top, Right, Bottom;
  TQuillonCssBorderRadius Radius;

  bool IsVisible() const;
};

struct TQuillonBorder {
  float Width = 0;
  uint8_t Style = 0;
  TQuillonWebColor Color;

  void Clear();
  // The CSS width is already resolved to canvas units by the CSS engine.
  void FromCssBorder(const TQuillonCssBorder& css);
};

struct TQuillonBorders {
  TQuillonBorder Left, Top, Right, Bottom;
  TQuillonBorderRadiuses Radius;

  void Clear();
  void Init(float width, uint8_t style, const TQuillonWebColor& color);
  // Side by side; the radii are not touched.
  void FromCssBorders(const TQuillonCssBorders& css);
  // Any side's width is not 0 (NaN counts as not 0).
  bool IsVisible() const;
  // Inset and outset sides become solid with darkened and lightened colours.
  void ShadeInsetOutset();
};
