// The value of every CSS length the engine computes: a number with a unit, a keyword, a sum of
// pixels and a percentage (what calc() reduces to), or min()/max()/clamp() over up to three such
// sums; resolved against a base length by CalcPercent.
#pragma once

#include <cstdint>
#include <initializer_list>

#include "Quillon.Types.h"

// The CSS names of the units in the order of TQuillonCssUnits, without cssUnitsCalc ("none" is a
// number without a unit); the CSS parser looks units up in it.
inline constexpr const char* CssUnitNames =
    "none;%;in;cm;mm;em;ex;pt;pc;px;vw;vh;vmin;vmax;rem;ch;fr;cqw;cqh;cqi;cqb;cqmin;cqmax";

enum class TQuillonMathKind : uint8_t { mkNone, mkMin, mkMax, mkClamp };

struct TQuillonCssLength {
  float Value = 0;    // for a sum or a math function: the pixel part of the first term
  float Percent = 0;  // the percentage part of a sum or of the first term
  int32_t Predef = 0;
  TQuillonCssUnits Units = TQuillonCssUnits::cssUnitsNone;
  bool FIsPredefined = false;
  TQuillonMathKind MathKind = TQuillonMathKind::mkNone;
  int32_t TermCount = 0;
  float TermPx[2] = {0, 0};       // second and third term
  float TermPercent[2] = {0, 0};  // second and third term

  static TQuillonCssLength Create(float value, TQuillonCssUnits units);
  // As Create on an existing length, keeping Predef and the term arrays.
  void Init(float value, TQuillonCssUnits units);
  // (px, 0) is pixels, (0, pct) a percentage, both non-zero the sum; NaN counts as non-zero.
  static TQuillonCssLength CreatePxPercent(float px, float pct);
  // Up to three terms, each pixels + percent; missing parts are 0.
  static TQuillonCssLength CreateCalc(TQuillonMathKind kind, std::initializer_list<float> pxParts,
                                      std::initializer_list<float> pctParts);
  static TQuillonCssLength CreateCalc(TQuillonMathKind kind, const float* pxParts, const float* pctParts, int count);
  static TQuillonCssLength CreatePredefined(int32_t predef);
  void SetPredefined(int32_t predef);

  bool IsPredefined() const { return FIsPredefined; }
  int32_t GetPredef() const { return FIsPredefined ? Predef : 0; }
  float GetValue() const { return FIsPredefined ? 0 : Value; }
  float GetPercent() const { return Percent; }
  TQuillonCssUnits GetUnits() const { return Units; }
  bool IsPxPercentSum() const { return Units == TQuillonCssUnits::cssUnitsCalc && MathKind == TQuillonMathKind::mkNone; }
  bool IsCalcFunction() const { return MathKind != TQuillonMathKind::mkNone; }
  // Whether the resolved value depends on the base.
  bool HasPercentPart() const;

  float CalcPercent(float base) const;
};

struct TQuillonCssSize {
  TQuillonCssLength Width, Height;

  static TQuillonCssSize Create(const TQuillonCssLength& width, const TQuillonCssLength& height) { return {width, height}; }
};

// NaN gives 0; otherwise limited to -10,000,000..10,000,000.
float ClampLengthValue(double x);
// in, cm, mm, pt and pc at 96 pixels per inch; every other unit (px included) gives 0 and false.
bool CssAbsoluteToPixels(float value, TQuillonCssUnits units, float& pixels);
