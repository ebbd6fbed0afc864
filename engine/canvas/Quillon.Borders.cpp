/*
 * Prepares box borders for drawing: CSS lengths become canvas units, corner radii are fitted to
 * their box and follow margins, and inset and outset sides get shaded colours. Margin changes
 * clamp the radii at 0 afterwards, while fitting clamps them first. CalcPercents ends in
 * FixValues, but FromCssBorders copies only the sides, so the radii have to be resolved and stored
 * apart from them.
 */
#include "Quillon.Borders.h"

namespace {

void ClampNegative(float& r)
{
  if (r < 0)
    r = 0;
}

// Multiplies both radii by the smaller of hw / x and hh / y, which keeps the corner's shape. Radii
// 60 and 20 in a half box of 30 by 40 give k = 0.5 and become 30 and 10.
void FitCorner(float& x, float& y, double hw, double hh)
{
  if (!(x > hw || y > hh))
    return;
  // A radius of 0 sets no limit of its own, and the test keeps it out of the division.
  double k = x > 0 ? hw / x : 1.0;
  if (y > 0 && hh / y < k)
    k = hh / y;
  x = static_cast<float>(k * x);
  y = static_cast<float>(k * y);
}

uint8_t Darken(uint8_t c) { return static_cast<uint8_t>(c / 2); }
// Moves a channel about halfway to white: 0 gives 127, 100 gives 177 and 255 stays 255.
uint8_t Lighten(uint8_t c) { return static_cast<uint8_t>(c + 127 - c / 2); }

void Shade(TQuillonBorder& side, bool darken)
{
  TQuillonWebColor& c = side.Color;
  uint8_t (*f)(uint8_t) = darken ? Darken : Lighten;
  c.R = f(c.R);
  c.G = f(c.G);
  c.B = f(c.B);
  // The channels now hold a computed shade, so the flag must not outlive the colour it described.
  c.IsCurrentColor = false;
  side.Style = BorderStyleSolid;
}

}  // namespace

void TQuillonBorderRadiuses::ClampNegatives()
{
  for (float* r : {&TopLeftX, &TopLeftY, &TopRightX, &TopRightY, &BottomRightX, &BottomRightY, &BottomLeftX, &BottomLeftY})
    ClampNegative(*r);
}

void TQuillonBorderRadiuses::FixValues(float width, float height)
{
  ClampNegatives();
  const double hw = width * 0.5, hh = height * 0.5;
  FitCorner(TopLeftX, TopLeftY, hw, hh);
  FitCorner(TopRightX, TopRightY, hw, hh);
  FitCorner(BottomRightX, BottomRightY, hw, hh);
  FitCorner(BottomLeftX, BottomLeftY, hw, hh);
}

bool TQuillonBorderRadiuses::IsNonZero() const
{
  return TopLeftX > 0 || TopLeftY > 0 || TopRightX > 0 || TopRightY > 0 || BottomRightX > 0 || BottomRightY > 0 ||
         BottomLeftX > 0 || BottomLeftY > 0;
}

void TQuillonBorderRadiuses::AddMargins(const TQuillonMargins& m)
{
  // A corner's x radius follows the margin of its left or right side, its y radius that of its top
  // or bottom side. A negative margin can push a radius below 0, hence the clamp at the end.
  TopLeftX += m.Left;
  TopLeftY += m.Top;
  TopRightX += m.Right;
  TopRightY += m.Top;
  BottomRightX += m.Right;
  BottomRightY += m.Bottom;
  BottomLeftX += m.Left;
  BottomLeftY += m.Bottom;
  ClampNegatives();
}

void TQuillonBorderRadiuses::SubtractMargins(const TQuillonMargins& m)
{
  TopLeftX -= m.Left;
  TopLeftY -= m.Top;
  TopRightX -= m.Right;
  TopRightY -= m.Top;
  BottomRightX -= m.Right;
  BottomRightY -= m.Bottom;
  BottomLeftX -= m.Left;
  BottomLeftY -= m.Bottom;
  ClampNegatives();
}

void ClearBorderRadiuses(TQuillonBorderRadiuses& radii) { radii = TQuillonBorderRadiuses{}; }

TQuillonBorderRadiuses TQuillonCssBorderRadius::CalcPercents(float width, float height) const
{
  TQuillonBorderRadiuses r;
  r.TopLeftX = TopLeftX.CalcPercent(width);
  r.TopLeftY = TopLeftY.CalcPercent(height);
  r.TopRightX = TopRightX.CalcPercent(width);
  r.TopRightY = TopRightY.CalcPercent(height);
  r.BottomRightX = BottomRightX.CalcPercent(width);
  r.BottomRightY = BottomRightY.CalcPercent(height);
  r.BottomLeftX = BottomLeftX.CalcPercent(width);
  r.BottomLeftY = BottomLeftY.CalcPercent(height);
  r.FixValues(width, height);
  return r;
}

bool TQuillonCssBorders::IsVisible() const
{
  return Left.Width.GetValue() != 0 || Top.Width.GetValue() != 0 || Right.Width.GetValue() != 0 ||
         Bottom.Width.GetValue() != 0;
}

void TQuillonBorder::Clear()
{
  Width = 0;
  Style = 0;
  Color = TQuillonWebColor::Transparent();
}

void TQuillonBorder::FromCssBorder(const TQuillonCssBorder& css)
{
  Width = css.Width.GetValue();
  Style = css.Style;
  Color = css.Color;
}

void TQuillonBorders::Clear()
{
  Left.Clear();
  Top.Clear();
  Right.Clear();
  Bottom.Clear();
  ClearBorderRadiuses(Radius);
}

void TQuillonBorders::Init(float width, uint8_t style, const TQuillonWebColor& color)
{
  // Clear resets the radii too, so Init leaves square corners.
  Clear();
  for (TQuillonBorder* side : {&Left, &Top, &Right, &Bottom}) {
    side->Width = width;
    side->Style = style;
    side->Color = color;
  }
}

void TQuillonBorders::FromCssBorders(const TQuillonCssBorders& css)
{
  Left.FromCssBorder(css.Left);
  Top.FromCssBorder(css.Top);
  Right.FromCssBorder(css.Right);
  Bottom.FromCssBorder(css.Bottom);
}

bool TQuillonBorders::IsVisible() const
{
  return Left.Width != 0 || Top.Width != 0 || Right.Width != 0 || Bottom.Width != 0;
}

void TQuillonBorders::ShadeInsetOutset()
{
  for (TQuillonBorder* side : {&Left, &Top, &Right, &Bottom}) {
    if (side->Style != BorderStyleInset && side->Style != BorderStyleOutset)
      continue;
    const bool inset = side->Style == BorderStyleInset;
    const bool topOrLeft = side == &Top || side == &Left;
    // Inset: light comes from the bottom right, so the top and left fall in shadow; outset the other way.
    Shade(*side, inset == topOrLeft);
  }
}
