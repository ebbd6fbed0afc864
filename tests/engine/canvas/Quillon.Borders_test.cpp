// Borders and corner radii: fitting corners into the box, margins, visibility and shading.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "CanvasTestValues.h"
#include "Quillon.Borders.h"

namespace {

// Checks the arithmetic on border values before anything is drawn: radii are clamped, fitted to
// the box and moved by margins, CSS lengths are resolved to numbers, and inset and outset styles
// are turned into solid shaded sides. Corner and CornerOf let one table of cases run on all four
// corners by index, clockwise from the top left, and both must keep that same order. Expected
// values are exact where the arithmetic allows it.
TQuillonBorderRadiuses Corner(int corner, float x, float y)
{
  TQuillonBorderRadiuses r;
  float* fields[4][2] = {{&r.TopLeftX, &r.TopLeftY}, {&r.TopRightX, &r.TopRightY},
                        {&r.BottomRightX, &r.BottomRightY}, {&r.BottomLeftX, &r.BottomLeftY}};
  *fields[corner][0] = x;
  *fields[corner][1] = y;
  return r;
}

void CornerOf(const TQuillonBorderRadiuses& r, int corner, float& x, float& y)
{
  const float fields[4][2] = {{r.TopLeftX, r.TopLeftY}, {r.TopRightX, r.TopRightY},
                             {r.BottomRightX, r.BottomRightY}, {r.BottomLeftX, r.BottomLeftY}};
  x = fields[corner][0];
  y = fields[corner][1];
}

}  // namespace

// A corner may take at most half the box on each axis, and both its radii shrink by the same
// factor to keep their shape. For 80 × 30 in a 100 × 40 box the factor is min(50/80, 20/30) =
// 0.625, giving 50 × 18.75. Negatives become 0 before the fitting, so they have no part in the
// factor.
TEST(Borders, FixValuesFitsEachCornerIntoHalfTheBox)
{
  struct Case {
    const char* name;
    float x, y, width, height, wantX, wantY;
  } cases[] = {
      {"keeps the shape", 80, 30, 100, 40, 50, 18.75f},
      {"zero x", 0, 30, 100, 40, 0, 20},
      {"zero y", 80, 0, 100, 40, 50, 0},
      {"fits already", 50, 20, 100, 40, 50, 20},
      {"negative becomes 0 first", -5, 10, 100, 40, 0, 10},
      {"negative, then fitted", -5, 30, 100, 40, 0, 20},
      {"tiny box", 10, 10, 2, 2, 1, 1},
  };
  for (int corner = 0; corner < 4; ++corner) {
    for (const Case& c : cases) {
      TQuillonBorderRadiuses r = Corner(corner, c.x, c.y);
      r.FixValues(c.width, c.height);
      float x, y;
      CornerOf(r, corner, x, y);
      EXPECT_FLOAT_EQ(x, c.wantX) << c.name << " corner " << corner;
      EXPECT_FLOAT_EQ(y, c.wantY) << c.name << " corner " << corner;
      // The other corners are not affected.
      for (int other = 0; other < 4; ++other) {
        if (other == corner)
          continue;
        CornerOf(r, other, x, y);
        EXPECT_EQ(x, 0);
        EXPECT_EQ(y, 0);
      }
    }
  }
  // No common factor across corners: each corner is fitted alone.
  TQuillonBorderRadiuses r;
  // Top left is halved from 100 to 50, while its neighbour keeps 10; a factor shared by all
  // corners would have shrunk that one too.
  r.TopLeftX = r.TopLeftY = 100;
  r.TopRightX = r.TopRightY = 10;
  r.FixValues(100, 100);
  EXPECT_EQ(r.TopLeftX, 50);
  EXPECT_EQ(r.TopRightX, 10);
}

// A NaN radius is neither clamped nor replaced, and it must not spoil the other radius of its
// corner. The partners 10 and 30 already fit their halves of 20 and 50, so any change to them
// could only come from the NaN.
TEST(Borders, NaNRadiiStayAndDoNotScale)
{
  TQuillonBorderRadiuses r = Corner(0, NaN, 10);
  r.FixValues(100, 40);
  EXPECT_TRUE(std::isnan(r.TopLeftX));
  EXPECT_EQ(r.TopLeftY, 10);
  r = Corner(2, 30, NaN);
  r.FixValues(100, 40);
  EXPECT_EQ(r.BottomRightX, 30);
  EXPECT_TRUE(std::isnan(r.BottomRightY));
  r = Corner(1, NaN, -3);
  r.ClampNegatives();
  EXPECT_TRUE(std::isnan(r.TopRightX));
  EXPECT_EQ(r.TopRightY, 0);
}

// Each radius moves by the margin of the side it touches: at the top left, x takes the left margin
// (10 + 1 = 11) and y the top one (10 + 3 = 13).
TEST(Borders, MarginsGrowAndShrinkTheRadii)
{
  TQuillonBorderRadiuses r;
  r.TopLeftX = r.TopLeftY = r.TopRightX = r.TopRightY = 10;
  r.BottomRightX = r.BottomRightY = r.BottomLeftX = r.BottomLeftY = 10;
  const TQuillonMargins m{1, 2, 3, 4};  // left, right, top, bottom
  r.AddMargins(m);
  EXPECT_EQ(r.TopLeftX, 11);
  EXPECT_EQ(r.TopLeftY, 13);
  EXPECT_EQ(r.TopRightX, 12);
  EXPECT_EQ(r.TopRightY, 13);
  EXPECT_EQ(r.BottomRightX, 12);
  EXPECT_EQ(r.BottomRightY, 14);
  EXPECT_EQ(r.BottomLeftX, 11);
  EXPECT_EQ(r.BottomLeftY, 14);
  const TQuillonMargins big{12, 0, 0, 20};
  // Left goes 11 - 12 and bottom 14 - 20, both below zero and so held at 0, while the radii on the
  // sides with no margin keep their values.
  r.SubtractMargins(big);
  EXPECT_EQ(r.TopLeftX, 0);  // clamped
  EXPECT_EQ(r.TopLeftY, 13);
  EXPECT_EQ(r.TopRightX, 12);
  EXPECT_EQ(r.BottomLeftY, 0);
  EXPECT_TRUE(r.IsNonZero());
  ClearBorderRadiuses(r);
  EXPECT_FALSE(r.IsNonZero());
  // A negative radius counts as no radius at all.
  r.BottomLeftY = -1;
  EXPECT_FALSE(r.IsNonZero());
}

TEST(Borders, CssRadiiResolveAgainstTheirOwnAxis)
{
  using enum TQuillonCssUnits;
  TQuillonCssBorderRadius css;
  css.TopLeftX = TQuillonCssLength::Create(10, cssUnitsPercentage);  // of the width
  css.TopLeftY = TQuillonCssLength::Create(10, cssUnitsPercentage);  // of the height
  css.BottomRightX = TQuillonCssLength::Create(80, cssUnitsPx);
  css.BottomRightY = TQuillonCssLength::Create(30, cssUnitsPx);
  // A keyword length carries no number of its own, so it resolves to 0.
  css.BottomLeftX = TQuillonCssLength::CreatePredefined(1);
  const TQuillonBorderRadiuses r = css.CalcPercents(200, 40);
  EXPECT_EQ(r.TopLeftX, 20);
  EXPECT_EQ(r.TopLeftY, 4);
  EXPECT_FLOAT_EQ(r.BottomRightX, 53.333336f);  // fitted: k = min(100/80, 20/30)
  EXPECT_FLOAT_EQ(r.BottomRightY, 20);
  EXPECT_EQ(r.BottomLeftX, 0);
}

TEST(Borders, VisibilityLooksAtWidthsOnly)
{
  TQuillonBorders b;
  // A solid black border of width 0 is still invisible: neither style nor colour makes it count.
  b.Init(0, BorderStyleSolid, TQuillonWebColor::Black());
  EXPECT_FALSE(b.IsVisible());
  // A NaN width counts as visible, so code that draws only visible borders must be ready to meet
  // one.
  b.Bottom.Width = NaN;
  EXPECT_TRUE(b.IsVisible());
  b.Bottom.Width = 0;
  b.Left.Width = 0.5f;
  EXPECT_TRUE(b.IsVisible());

  TQuillonCssBorders css;
  EXPECT_FALSE(css.IsVisible());
  css.Top.Width = TQuillonCssLength::CreatePredefined(2);  // a keyword reads as 0
  EXPECT_FALSE(css.IsVisible());
  css.Right.Width = TQuillonCssLength::Create(1, TQuillonCssUnits::cssUnitsPx);
  EXPECT_TRUE(css.IsVisible());
}

TEST(Borders, FromCssBordersKeepsTheRadii)
{
  TQuillonCssBorders css;
  css.Left = {TQuillonCssLength::Create(1, TQuillonCssUnits::cssUnitsPx), BorderStyleDotted, C(1, 1, 1, 255)};
  css.Top = {TQuillonCssLength::Create(2, TQuillonCssUnits::cssUnitsPx), BorderStyleDashed, C(2, 2, 2, 255)};
  css.Right = {TQuillonCssLength::Create(3, TQuillonCssUnits::cssUnitsPx), BorderStyleSolid, C(3, 3, 3, 255)};
  css.Bottom = {TQuillonCssLength::CreatePredefined(5), BorderStyleDouble, C(4, 4, 4, 255)};
  TQuillonBorders b;
  // Set beforehand because the CSS sides carry no radius: the conversion must replace the four
  // sides and leave this value alone, whereas Clear resets it.
  b.Radius.TopLeftX = 7;
  b.FromCssBorders(css);
  EXPECT_EQ(b.Left.Width, 1);
  EXPECT_EQ(b.Top.Style, BorderStyleDashed);
  EXPECT_EQ(b.Right.Color.R, 3);
  EXPECT_EQ(b.Bottom.Width, 0);
  EXPECT_EQ(b.Radius.TopLeftX, 7);
  b.Clear();
  EXPECT_EQ(b.Radius.TopLeftX, 0);
  EXPECT_EQ(b.Left.Color.A, 0);
  b.Init(2, BorderStyleSolid, C(9, 9, 9, 255));
  EXPECT_EQ(b.Bottom.Width, 2);
  EXPECT_EQ(b.Top.Color.R, 9);
}

// Inset darkens the top and left sides and lightens the other two, and outset does the reverse.
// Darkening halves a channel (128 to 64), lightening goes halfway to 255 (128 to 191, fraction
// dropped), and alpha is kept. A shaded side becomes solid, so shading again would not change it.
TEST(Borders, ShadeInsetOutset)
{
  const TQuillonWebColor grey = C(128, 128, 128, 200);
  TQuillonBorders b;
  b.Init(1, BorderStyleInset, grey);
  b.ShadeInsetOutset();
  for (const TQuillonBorder* side : {&b.Top, &b.Left}) {
    EXPECT_EQ(side->Style, BorderStyleSolid);
    EXPECT_TRUE(TQuillonWebColor::Equals(side->Color, C(64, 64, 64, 200)));
  }
  for (const TQuillonBorder* side : {&b.Bottom, &b.Right}) {
    EXPECT_EQ(side->Style, BorderStyleSolid);
    EXPECT_TRUE(TQuillonWebColor::Equals(side->Color, C(191, 191, 191, 200)));
  }

  b.Init(1, BorderStyleOutset, TQuillonWebColor::White());
  b.Left.Style = BorderStyleDashed;
  // The current-colour marker is shaded as black, and the result is a fixed colour that no longer
  // follows the text colour.
  b.Top.Color = TQuillonWebColor::CurrentColor();
  b.ShadeInsetOutset();
  EXPECT_EQ(b.Left.Style, BorderStyleDashed);  // other styles untouched
  EXPECT_TRUE(TQuillonWebColor::Equals(b.Left.Color, TQuillonWebColor::White()));
  EXPECT_TRUE(TQuillonWebColor::Equals(b.Top.Color, C(127, 127, 127, 255)));  // black lightened
  EXPECT_FALSE(b.Top.Color.IsCurrentColor);
  EXPECT_TRUE(TQuillonWebColor::Equals(b.Right.Color, C(127, 127, 127, 255)));  // white darkened
  EXPECT_TRUE(TQuillonWebColor::Equals(b.Bottom.Color, C(127, 127, 127, 255)));

  b.Init(1, BorderStyleInset, TQuillonWebColor::White());
  b.ShadeInsetOutset();
  EXPECT_EQ(b.Right.Color.R, 255);  // white lightened stays 255
}
