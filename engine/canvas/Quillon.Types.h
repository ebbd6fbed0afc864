// The small value records every layer of the engine passes by value: rectangles, margins,
// points, font metrics, media features, containing blocks, baselines, floats and the 2-D affine
// matrix. Lengths are single-precision device-independent pixels; intermediate arithmetic runs in
// double precision.
#pragma once

#include <cstdint>
#include <string_view>

#include "Base.SysUtils.h"

enum class TQuillonElementFloat : uint8_t { efNone, efLeft, efRight };
enum class TQuillonElementClear : uint8_t { ecNone, ecLeft, ecRight, ecBoth };
enum class TQuillonColorScheme : uint8_t { qcsAuto, qcsLight, qcsDark };
enum class TQuillonCssUnits : uint8_t {
  cssUnitsNone, cssUnitsPercentage, cssUnitsIn, cssUnitsCm, cssUnitsMm, cssUnitsEm, cssUnitsEx,
  cssUnitsPt, cssUnitsPc, cssUnitsPx, cssUnitsVw, cssUnitsVh, cssUnitsVmin, cssUnitsVmax,
  cssUnitsRem, cssUnitsCh, cssUnitsFr, cssUnitsCqw, cssUnitsCqh, cssUnitsCqi, cssUnitsCqb,
  cssUnitsCqmin, cssUnitsCqmax, cssUnitsCalc
};

struct TQuillonMargins {
  float Left = 0, Right = 0, Top = 0, Bottom = 0;

  float Width() const { return Left + Right; }
  float Height() const { return Top + Bottom; }
  void Clear() { Left = Right = Top = Bottom = 0; }
};

struct TQuillonPointF {
  float X = 0, Y = 0;
};

struct TQuillonSizeF {
  float Width = 0, Height = 0;
};

inline TQuillonPointF MakePoint(float x, float y) { return {x, y}; }
inline TQuillonSizeF MakeSize(float width, float height) { return {width, height}; }

struct TQuillonPosition {
  float X = 0, Y = 0, Width = 0, Height = 0;

  static TQuillonPosition Create(float x, float y, float width, float height) { return {x, y, width, height}; }
  float Right() const { return X + Width; }
  float Bottom() const { return Y + Height; }
  void MoveTo(float x, float y)
  {
    X = x;
    Y = y;
  }
  void Clear() { X = Y = Width = Height = 0; }
  // Rectangles that only touch intersect; any NaN makes it false.
  static bool Intersects(const TQuillonPosition& a, const TQuillonPosition& b);
  // The left and top edges are inside, the right and bottom edges outside.
  bool IsPointInside(float px, float py) const;
  // Snaps the edges, not the size, half to even: a size may grow or shrink to 0.
  TQuillonPosition& RoundToPixels();
  void Inflate(const TQuillonMargins& m);
  void Deflate(const TQuillonMargins& m);
};

struct TQuillonFontMetrics {
  float FontSize = 0;  // the em size the font was created with
  float Height = 0;    // line height
  float Ascent = 0;
  float Descent = 0;
  float XHeight = 0;
  float ChWidth = 0;     // advance of "0"
  float SubShift = 0;    // a subscript baseline's drop below the parent baseline
  float SuperShift = 0;  // a superscript baseline's rise above it
  bool DrawSpaces = false;

  // The baseline lies Height - BaseLine() below the line top.
  float BaseLine() const { return Descent; }
  void InitShifts();
};

struct TQuillonMediaFeatures {
  uint8_t MediaType = 0;
  float Width = 0, Height = 0;
  float DeviceWidth = 0, DeviceHeight = 0;
  int32_t Color = 0, ColorIndex = 0, Monochrome = 0;
  float Resolution = 0;
  uint8_t PrefersDark = 0;  // non-zero: prefers-color-scheme is dark

  void Clear() { *this = TQuillonMediaFeatures{}; }
};

// Kind: 0 and 1 the definite values of the layout engine, 2 auto, 3 none.
struct TQuillonTypedSize {
  float Value = 0;
  uint8_t Kind = 0;
};

constexpr uint8_t TypedSizeAuto = 2;
constexpr uint8_t TypedSizeNone = 3;

inline TQuillonTypedSize MakeTypedSize(float value, uint8_t kind) { return {value, kind}; }

struct TQuillonContainingBlock {
  TQuillonTypedSize Width, RenderWidth, MinWidth, MaxWidth, Height, MinHeight, MaxHeight;
  int32_t ContextIndex = 0;
  uint32_t SizeMode = 0;  // flags 4 and 8 pass from a block to the blocks derived from it
  // What the percentages of the margins, paddings and borders of the box laid out resolve
  // against, when not its Width (a flex item's container, a grid item's area); negative: Width.
  float SpacingBasis = -1;

  void Init();
  TQuillonContainingBlock NewWidth(float w, uint32_t mode) const;
  TQuillonContainingBlock NewWidthHeight(float w, float h, uint32_t mode) const;
};

struct TQuillonEdgeCache {
  float Key = 0;    // the y for which the edge was computed
  float Value = 0;  // the edge
  uint8_t Valid = 0;
  uint8_t Valid2 = 0;

  void Clear() { *this = TQuillonEdgeCache{}; }
  void Invalidate() { Valid = Valid2 = 0; }
  void Store(float key, float value)
  {
    Key = key;
    Value = value;
    Valid = 1;
  }
};

// Kind: 0 none, 1 measured from the top, 2 measured from the bottom.
struct TQuillonBaseline {
  float Value = 0;
  uint8_t Kind = 0;

  void Clear() { *this = TQuillonBaseline{}; }
  static TQuillonBaseline Create(float value, uint8_t kind) { return {value, kind}; }
  static TQuillonBaseline CreateFromTop(float value) { return {value, 1}; }
  float OffsetFromTop(float height) const { return Kind == 1 ? Value : height - Value; }
  void Calc(float top, float bottom);
};

// A number that applies only once assigned.
struct TQuillonOptionalSingle {
  float FValue = 0;
  uint8_t FIsDefault = 1;

  bool IsDefault() const { return FIsDefault != 0; }
  float Value() const { return FValue; }
  void Assign(float v)
  {
    FValue = v;
    FIsDefault = 0;
  }
  // Lowers x to the value when one is assigned and it is below x.
  void ClampMax(float& x) const
  {
    if (!IsDefault() && FValue < x)
      x = FValue;
  }
};

class TQuillonRenderItem;

struct TQuillonFloatedBox {
  TQuillonPosition Position;
  TQuillonElementFloat FloatSide = TQuillonElementFloat::efNone;
  TQuillonElementClear ClearSide = TQuillonElementClear::ecNone;
  TQuillonRenderItem* RenderBox = nullptr;  // not owned
  int32_t ContextIndex = 0;
  float MinWidth = 0;
};

// The affine matrix in the order of SVG's matrix(a,b,c,d,e,f): (x, y) maps to
// (A·x + C·y + E, B·x + D·y + F).
struct TQuillonMatrix {
  float A = 1, B = 0, C = 0, D = 1, E = 0, F = 0;

  static TQuillonMatrix Identity() { return {1, 0, 0, 1, 0, 0}; }
  static TQuillonMatrix Translate(float tx, float ty) { return {1, 0, 0, 1, tx, ty}; }
  static TQuillonMatrix Scale(float sx, float sy) { return {sx, 0, 0, sy, 0, 0}; }
  static TQuillonMatrix Rotate(float degrees);
  static TQuillonMatrix RotateAround(float degrees, float cx, float cy);
  static TQuillonMatrix Skew(float ax, float ay);
  // M1 × M2: applies M2 first, then M1.
  static TQuillonMatrix Multiply(const TQuillonMatrix& m1, const TQuillonMatrix& m2);
  static void Apply(const TQuillonMatrix& m, float x, float y, float& x2, float& y2);
  // False (r unwritten) when |det| < 1e-9.
  static bool Invert(const TQuillonMatrix& m, TQuillonMatrix& r);
};

class EQuillonBinaryContent : public Exception {
  using Exception::Exception;
};

// True at the first byte 00-08 or 0E-1F within the first 4096 bytes.
bool IsBinaryContent(std::string_view s);
