// CSS lengths: the forms, resolution against a base with calc sums and min/max/clamp, the
// ±1e7 clamp and absolute units.
#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "CanvasTestValues.h"
#include "Quillon.CssLength.h"
#include "Quillon.FontDescription.h"

using enum TQuillonCssUnits;
using enum TQuillonMathKind;

namespace {
}

// These tests build lengths in their different forms, a number with a unit, a pixel and percentage
// sum, a math function of up to three terms, or a keyword, and resolve them with CalcPercent
// against a base. The first term of a function sits in Value and Percent, the others in TermPx and
// TermPercent. The form decides which fields count, so the getters can return 0 while a field
// still holds an older value. Results are limited by the same clamp that ClampLengthValue applies.
TEST(CssLength, UnitNamesFollowTheEnumeration)
{
  // A name's position in the delimited list must equal its enumeration value. Adding a unit to
  // just one of the two would shift the names after it.
  EXPECT_EQ(IndexOfDelimited("none", CssUnitNames, -1, ';'), static_cast<int>(cssUnitsNone));
  EXPECT_EQ(IndexOfDelimited("%", CssUnitNames, -1, ';'), static_cast<int>(cssUnitsPercentage));
  EXPECT_EQ(IndexOfDelimited("px", CssUnitNames, -1, ';'), static_cast<int>(cssUnitsPx));
  EXPECT_EQ(IndexOfDelimited("ch", CssUnitNames, -1, ';'), static_cast<int>(cssUnitsCh));
  EXPECT_EQ(IndexOfDelimited("cqmax", CssUnitNames, -1, ';'), static_cast<int>(cssUnitsCqmax));
  EXPECT_EQ(static_cast<int>(cssUnitsCalc), 23);
}

TEST(CssLength, CreatePxPercentChoosesTheSimplestForm)
{
  // A zero percentage leaves plain pixels, and zero pixels leave a plain percentage. A sum is made
  // only when both parts count.
  const TQuillonCssLength px = TQuillonCssLength::CreatePxPercent(10, 0);
  EXPECT_EQ(px.GetUnits(), cssUnitsPx);
  EXPECT_EQ(px.GetValue(), 10);
  EXPECT_FALSE(px.HasPercentPart());
  const TQuillonCssLength pct = TQuillonCssLength::CreatePxPercent(0, 50);
  EXPECT_EQ(pct.GetUnits(), cssUnitsPercentage);
  EXPECT_EQ(pct.GetValue(), 50);
  EXPECT_TRUE(pct.HasPercentPart());
  EXPECT_EQ(pct.CalcPercent(300), 150);
  const TQuillonCssLength sum = TQuillonCssLength::CreatePxPercent(10, 50);
  EXPECT_TRUE(sum.IsPxPercentSum());
  EXPECT_FALSE(sum.IsCalcFunction());
  EXPECT_EQ(sum.GetPercent(), 50);
  // 10 + 50% of 200 = 110.
  EXPECT_EQ(sum.CalcPercent(200), 110);
  EXPECT_TRUE(sum.HasPercentPart());
  // A NaN percentage counts as non-zero, and resolves to 0 through the clamp.
  const TQuillonCssLength nanSum = TQuillonCssLength::CreatePxPercent(10, NaN);
  EXPECT_TRUE(nanSum.IsPxPercentSum());
  EXPECT_TRUE(nanSum.HasPercentPart());
  EXPECT_EQ(nanSum.CalcPercent(200), 0);
}

TEST(CssLength, MathFunctions)
{
  // The first list holds the pixel part of each term and the second its percentage, so term i is
  // px[i] + percent[i] × base / 100. An empty percentage list counts as zeros. In the mixed case
  // at base 100, the terms are 5 + 10 = 15 and 1 + 50 = 51, so max gives 51.
  struct Case {
    const char* name;
    TQuillonCssLength length;
    float base, expected;
  } cases[] = {
      {"clamp(10px, 50%, 300px) at 1000", TQuillonCssLength::CreateCalc(mkClamp, {10, 0, 300}, {0, 50, 0}), 1000, 300},
      {"clamp(10px, 50%, 300px) at 10", TQuillonCssLength::CreateCalc(mkClamp, {10, 0, 300}, {0, 50, 0}), 10, 10},
      {"clamp(10px, 50%, 300px) at 100", TQuillonCssLength::CreateCalc(mkClamp, {10, 0, 300}, {0, 50, 0}), 100, 50},
      // A minimum above the maximum wins, as in CSS.
      {"clamp(50px, 10px, 20px)", TQuillonCssLength::CreateCalc(mkClamp, {50, 10, 20}, {}), 0, 50},
      {"min(30px) of one term", TQuillonCssLength::CreateCalc(mkMin, {30}, {0}), 100, 30},
      {"min(20px, 10%) at 100", TQuillonCssLength::CreateCalc(mkMin, {20, 0}, {0, 10}), 100, 10},
      {"min(20px, 10%) at 1000", TQuillonCssLength::CreateCalc(mkMin, {20, 0}, {0, 10}), 1000, 20},
      {"min(5px, 9px, 1px)", TQuillonCssLength::CreateCalc(mkMin, {5, 9, 1}, {}), 0, 1},
      {"min(5px, 2px, 9px)", TQuillonCssLength::CreateCalc(mkMin, {5, 2, 9}, {}), 0, 2},
      {"max(20px, 10%) at 100", TQuillonCssLength::CreateCalc(mkMax, {20, 0}, {0, 10}), 100, 20},
      {"max(5px, 9px, 1px)", TQuillonCssLength::CreateCalc(mkMax, {5, 9, 1}, {}), 0, 9},
      {"max(5px + 10%, 1px + 50%) at 100 (mixed sums)", TQuillonCssLength::CreateCalc(mkMax, {5, 1}, {10, 50}), 100, 51},
      {"max(1e9px) clamped", TQuillonCssLength::CreateCalc(mkMax, {1e9f}, {}), 0, 10000000},
  };
  for (const Case& c : cases) {
    EXPECT_TRUE(c.length.IsCalcFunction()) << c.name;
    EXPECT_EQ(c.length.GetUnits(), cssUnitsCalc) << c.name;
    EXPECT_FLOAT_EQ(c.length.CalcPercent(c.base), c.expected) << c.name;
  }
  // Each value is different, so a term stored in the wrong slot would show. TermPx[1] is the third
  // term, because the extra arrays begin with the second.
  const TQuillonCssLength three = TQuillonCssLength::CreateCalc(mkClamp, {1, 2, 3}, {4, 5, 6});
  EXPECT_EQ(three.TermCount, 3);
  EXPECT_EQ(three.Value, 1);
  EXPECT_EQ(three.Percent, 4);
  EXPECT_EQ(three.TermPx[1], 3);
  EXPECT_EQ(three.TermPercent[0], 5);
  EXPECT_TRUE(three.HasPercentPart());
  EXPECT_FALSE(TQuillonCssLength::CreateCalc(mkMin, {1, 2}, {0, 0}).HasPercentPart());
  // A percentage in the last slot is enough, so the check has to look past the first two terms.
  EXPECT_TRUE(TQuillonCssLength::CreateCalc(mkMin, {1, 2, 3}, {0, 0, 1}).HasPercentPart());
  EXPECT_EQ(TQuillonCssLength::CreateCalc(mkMin, {1}, {}).TermPx[0], 0);  // empty slots are 0
}

TEST(CssLength, PredefinedLengthsResolveToZero)
{
  TQuillonCssLength l = TQuillonCssLength::CreatePredefined(3);
  EXPECT_TRUE(l.IsPredefined());
  EXPECT_EQ(l.GetPredef(), 3);
  EXPECT_EQ(l.GetValue(), 0);
  EXPECT_EQ(l.CalcPercent(100), 0);
  EXPECT_FALSE(l.HasPercentPart());

  TQuillonCssLength m = TQuillonCssLength::CreateCalc(mkMin, {20, 0}, {0, 10});
  // Setting a keyword on a function length doesn't clear the old numbers. The keyword state takes
  // precedence, so the length stops counting as a function.
  m.SetPredefined(7);
  EXPECT_TRUE(m.IsPredefined());
  EXPECT_FALSE(m.IsCalcFunction());
  EXPECT_EQ(m.GetValue(), 0);  // Value still holds 20 but is no longer read
  EXPECT_EQ(m.GetPercent(), 0);
  EXPECT_EQ(m.CalcPercent(100), 0);

  // Init turns it back into a number and keeps the keyword ordinal.
  m.Init(12, cssUnitsEm);
  EXPECT_FALSE(m.IsPredefined());
  EXPECT_EQ(m.Predef, 7);
  // The getter looks at the form first and gives 0 for a number, although the field still holds 7.
  EXPECT_EQ(m.GetPredef(), 0);
  EXPECT_EQ(m.CalcPercent(100), 12);
  const TQuillonCssLength c = TQuillonCssLength::Create(4, cssUnitsPt);
  EXPECT_EQ(c.Predef, 0);
  EXPECT_EQ(c.CalcPercent(1000), 4);  // other units come back unchanged
}

TEST(CssLength, ClampLengthValue)
{
  // NaN needs handling of its own, because comparing it with either limit is false and would let
  // it through.
  EXPECT_EQ(ClampLengthValue(NaN), 0);
  EXPECT_EQ(ClampLengthValue(1e9), 10000000);
  EXPECT_EQ(ClampLengthValue(-1e9), -10000000);
  EXPECT_EQ(ClampLengthValue(std::numeric_limits<double>::infinity()), 10000000);
  // The limit itself is a permitted value.
  EXPECT_EQ(ClampLengthValue(10000000), 10000000);
  EXPECT_EQ(ClampLengthValue(-2.5), -2.5);
  // Plain pixels go through the clamp as well, even though the base plays no part in them.
  EXPECT_EQ(TQuillonCssLength::Create(1e9f, cssUnitsPx).CalcPercent(0), 10000000);
  EXPECT_EQ(TQuillonCssLength::Create(-1e8f, cssUnitsPercentage).CalcPercent(100), -10000000);
}

TEST(CssLength, AbsoluteUnits)
{
  struct Case {
    // The five absolute rows all describe one inch, which is 96 pixels: 72pt, 2.54cm, 25.4mm or
    // 6pc. Pixels are refused along with the relative units, so a caller has to handle them
    // itself.
    float value;
    TQuillonCssUnits units;
    bool ok;
    float pixels;
  } cases[] = {
      {1, cssUnitsIn, true, 96},   {72, cssUnitsPt, true, 96},   {2.54f, cssUnitsCm, true, 96},
      {25.4f, cssUnitsMm, true, 96}, {6, cssUnitsPc, true, 96},  {10, cssUnitsPx, false, 0},
      {10, cssUnitsEm, false, 0},  {10, cssUnitsPercentage, false, 0}, {10, cssUnitsCalc, false, 0},
  };
  for (const Case& c : cases) {
    // The starting value of -1 shows that a refused unit still writes 0 to the output.
    float px = -1;
    EXPECT_EQ(CssAbsoluteToPixels(c.value, c.units, px), c.ok) << static_cast<int>(c.units);
    // Values such as 2.54f aren't exact in binary, so a small tolerance is needed.
    EXPECT_NEAR(px, c.pixels, 1e-4) << static_cast<int>(c.units);
  }
  const TQuillonCssSize size = TQuillonCssSize::Create(TQuillonCssLength::Create(1, cssUnitsPx),
                                                       TQuillonCssLength::Create(50, cssUnitsPercentage));
  // Each side of a size keeps its own unit, so the height resolves as 50% of 10 = 5 beside a width
  // in pixels.
  EXPECT_EQ(size.Height.CalcPercent(10), 5);
}
