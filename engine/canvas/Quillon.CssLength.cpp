/*
 * Builds CSS length values and resolves them to a single number against a base length. The
 * factories and in-place setters choose one of three forms: keyword, plain number with unit (or
 * pixel-plus-percent sum), or math function, recorded in FIsPredefined, Units and MathKind.
 * Readers test the keyword flag first, then MathKind, then Units, so a setter that reuses an
 * object must reset the earlier flags. Resolution runs in double and leaves through
 * ClampLengthValue. Absolute units are converted separately by CssAbsoluteToPixels, which
 * CalcPercent does not call.
 */
#include "Quillon.CssLength.h"

#include <cmath>

using enum TQuillonCssUnits;

TQuillonCssLength TQuillonCssLength::Create(float value, TQuillonCssUnits units)
{
  TQuillonCssLength l;
  l.Value = value;
  l.Units = units;
  return l;
}

void TQuillonCssLength::Init(float value, TQuillonCssUnits units)
{
  Value = value;
  Units = units;
  Percent = 0;
  FIsPredefined = false;
  MathKind = TQuillonMathKind::mkNone;
  TermCount = 0;
}

TQuillonCssLength TQuillonCssLength::CreatePxPercent(float px, float pct)
{
  // Testing the percentage first makes (0, 0) come out as 0 pixels, which does not depend on a
  // base.
  if (pct == 0)
    return Create(px, cssUnitsPx);
  if (px == 0)
    return Create(pct, cssUnitsPercentage);
  TQuillonCssLength l = Create(px, cssUnitsCalc);
  l.Percent = pct;
  return l;
}

TQuillonCssLength TQuillonCssLength::CreateCalc(TQuillonMathKind kind, const float* pxParts, const float* pctParts,
                                                int count)
{
  // The CSS engine passes at most three terms; more have no slot.
  if (count > 3)
    count = 3;
  if (count < 0)
    count = 0;
  TQuillonCssLength l;
  l.Units = cssUnitsCalc;
  l.MathKind = kind;
  l.TermCount = count;
  // The first term lives in Value and Percent; later ones go to the term arrays, hence index k -
  // 1.
  if (count >= 1) {
    l.Value = pxParts ? pxParts[0] : 0;
    l.Percent = pctParts ? pctParts[0] : 0;
  }
  for (int k = 1; k < count; ++k) {
    l.TermPx[k - 1] = pxParts ? pxParts[k] : 0;
    l.TermPercent[k - 1] = pctParts ? pctParts[k] : 0;
  }
  return l;
}

TQuillonCssLength TQuillonCssLength::CreateCalc(TQuillonMathKind kind, std::initializer_list<float> pxParts,
                                                std::initializer_list<float> pctParts)
{
  float px[3] = {0, 0, 0}, pct[3] = {0, 0, 0};
  int n = 0;
  for (float v : pxParts)
    if (n < 3)
      px[n++] = v;
  int m = 0;
  for (float v : pctParts)
    if (m < 3)
      pct[m++] = v;
  // The longer list sets the term count and zeros fill the shorter: {10, 20} with {50} gives 10px
  // + 50% and 20px.
  return CreateCalc(kind, px, pct, n > m ? n : m);
}

TQuillonCssLength TQuillonCssLength::CreatePredefined(int32_t predef)
{
  TQuillonCssLength l;
  l.Predef = predef;
  l.FIsPredefined = true;
  return l;
}

void TQuillonCssLength::SetPredefined(int32_t predef)
{
  Predef = predef;
  // GetPercent does not check the keyword flag, so an old percentage would still show; Value may
  // stay because GetValue hides it.
  Percent = 0;
  FIsPredefined = true;
  MathKind = TQuillonMathKind::mkNone;
  TermCount = 0;
}

bool TQuillonCssLength::HasPercentPart() const
{
  if (FIsPredefined)
    return false;
  if (IsCalcFunction())
    return Percent != 0 || TermPercent[0] != 0 || TermPercent[1] != 0;
  if (Units == cssUnitsCalc)
    return Percent != 0;
  return Units == cssUnitsPercentage;
}

float TQuillonCssLength::CalcPercent(float base) const
{
  if (FIsPredefined)
    return 0;
  const double b = base;
  double result;
  if (IsCalcFunction()) {
    const double t1 = Value + Percent * b / 100.0;
    const double t2 = TermPx[0] + TermPercent[0] * b / 100.0;
    const double t3 = TermPx[1] + TermPercent[1] * b / 100.0;
    switch (MathKind) {
    case TQuillonMathKind::mkMin: {
      const double m = (TermCount < 2 || t1 < t2) ? t1 : t2;
      result = (TermCount < 3 || m < t3) ? m : t3;
      break;
    }
    case TQuillonMathKind::mkMax: {
      const double m = (TermCount < 2 || t1 > t2) ? t1 : t2;
      result = (TermCount < 3 || m > t3) ? m : t3;
      break;
    }
    default: {  // clamp(minimum, value, maximum)
      // The minimum wins over the maximum. With terms 100px, 50% and 300px, base 400 gives 200,
      // while base 100 gives 50, raised to 100.
      const double upper = t2 < t3 ? t2 : t3;
      result = t1 > upper ? t1 : upper;
      break;
    }
    }
  } else if (Units == cssUnitsCalc) {
    result = Value + Percent * b / 100.0;
  } else if (Units == cssUnitsPercentage) {
    result = Value * b / 100.0;
  } else {
    // Other units return their bare number: 2em gives 2, whatever the base.
    result = Value;
  }
  return ClampLengthValue(result);
}

float ClampLengthValue(double x)
{
  // NaN fails both range comparisons below, so it needs its own test.
  if (std::isnan(x))
    return 0;
  if (x > 10000000.0)
    return 10000000.0f;
  if (x < -10000000.0)
    return -10000000.0f;
  return static_cast<float>(x);
}

bool CssAbsoluteToPixels(float value, TQuillonCssUnits units, float& pixels)
{
  const double v = value;
  switch (units) {
  case cssUnitsIn:
    pixels = static_cast<float>(v * 96.0);
    return true;
  case cssUnitsCm:
    pixels = static_cast<float>(v * 96.0 / 2.54);
    return true;
  case cssUnitsMm:
    pixels = static_cast<float>(v * 96.0 / 25.4);
    return true;
  case cssUnitsPt:
    // For example, 12pt gives 16 pixels.
    pixels = static_cast<float>(v * 96.0 / 72.0);
    return true;
  case cssUnitsPc:
    pixels = static_cast<float>(v * 96.0 / 6.0);
    return true;
  default:
    pixels = 0;
    return false;
  }
}
