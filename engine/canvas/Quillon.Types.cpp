/*
 * Does the arithmetic of the layout records and the affine matrix, and tells binary data from
 * text. The records hold floats; where rounding matters the work is done in double and narrowed
 * once at the end. Containing blocks are derived by copying and changing the copy, so the parent
 * stays as it was.
 */
#include "Quillon.Types.h"

#include <cmath>
#include <numbers>

bool TQuillonPosition::Intersects(const TQuillonPosition& a, const TQuillonPosition& b)
{
  return a.X <= b.Right() && b.X <= a.Right() && a.Y <= b.Bottom() && b.Y <= a.Bottom();
}

bool TQuillonPosition::IsPointInside(float px, float py) const
{
  return X <= px && px < Right() && Y <= py && py < Bottom();
}

TQuillonPosition& TQuillonPosition::RoundToPixels()
{
  // The old origin is kept because X and Y are overwritten before the far edges are rounded. X =
  // 10.6 with Width = 0.8 gives edges 11 and 11 (from 11.4), so the width becomes 0.
  const double oldX = X, oldY = Y;
  const double left = static_cast<double>(Round(oldX)), top = static_cast<double>(Round(oldY));
  X = static_cast<float>(left);
  Y = static_cast<float>(top);
  Width = static_cast<float>(static_cast<double>(Round(oldX + Width)) - left);
  Height = static_cast<float>(static_cast<double>(Round(oldY + Height)) - top);
  return *this;
}

void TQuillonPosition::Inflate(const TQuillonMargins& m)
{
  X -= m.Left;
  Y -= m.Top;
  Width += m.Left + m.Right;
  Height += m.Top + m.Bottom;
}

void TQuillonPosition::Deflate(const TQuillonMargins& m)
{
  X += m.Left;
  Y += m.Top;
  // Nothing is clamped: a width of 10 less margins of 8 and 8 becomes -6.
  Width -= m.Left + m.Right;
  Height -= m.Top + m.Bottom;
}

void TQuillonFontMetrics::InitShifts()
{
  SubShift = static_cast<float>(Ascent * 0.25);
  SuperShift = static_cast<float>(Ascent * 0.35);
}

void TQuillonContainingBlock::Init()
{
  Width = RenderWidth = Height = MakeTypedSize(0, TypedSizeAuto);
  MinWidth = MaxWidth = MinHeight = MaxHeight = MakeTypedSize(0, TypedSizeNone);
  ContextIndex = 0;
  SizeMode = 0;
  SpacingBasis = -1;
}

TQuillonContainingBlock TQuillonContainingBlock::NewWidth(float w, uint32_t mode) const
{
  TQuillonContainingBlock r = *this;
  // The gap between Width and RenderWidth is carried over: with 100 and 90 before, w = 50 gives a
  // RenderWidth of 40. This must run before Width is replaced. Only the values change; each Kind
  // stays as copied.
  r.RenderWidth.Value = static_cast<float>(static_cast<double>(w) - (static_cast<double>(Width.Value) - RenderWidth.Value));
  r.Width.Value = w;
  // The measuring flags (4, 8) pass on; so does 16, the width being one a box is measured at,
  // which a new measure (mode 4) sets.
  r.SizeMode = mode | (SizeMode & 28) | ((mode & 4) != 0 ? 16u : 0u);
  return r;
}

TQuillonContainingBlock TQuillonContainingBlock::NewWidthHeight(float w, float h, uint32_t mode) const
{
  TQuillonContainingBlock r = NewWidth(w, mode);
  r.Height.Value = h;
  return r;
}

void TQuillonBaseline::Calc(float top, float bottom)
{
  // Other kinds leave Value untouched.
  if (Kind == 1)
    Value = -top;
  else if (Kind == 2)
    Value = bottom;
}

TQuillonMatrix TQuillonMatrix::Rotate(float degrees)
{
  const float r = static_cast<float>(degrees * std::numbers::pi / 180.0);
  const float c = static_cast<float>(std::cos(static_cast<double>(r)));
  const float s = static_cast<float>(std::sin(static_cast<double>(r)));
  // At 90 degrees (1, 0) maps to (0, 1), up to rounding.
  return {c, s, -s, c, 0, 0};
}

TQuillonMatrix TQuillonMatrix::RotateAround(float degrees, float cx, float cy)
{
  // Read from right to left: the centre moves to the origin, the rotation happens there, and the
  // centre moves back.
  return Multiply(Multiply(Translate(cx, cy), Rotate(degrees)), Translate(-cx, -cy));
}

TQuillonMatrix TQuillonMatrix::Skew(float ax, float ay)
{
  TQuillonMatrix m = Identity();
  // The x angle goes into C, since it shifts x in proportion to y; B does the reverse.
  m.C = static_cast<float>(std::tan(ax * std::numbers::pi / 180.0));
  m.B = static_cast<float>(std::tan(ay * std::numbers::pi / 180.0));
  return m;
}

TQuillonMatrix TQuillonMatrix::Multiply(const TQuillonMatrix& m1, const TQuillonMatrix& m2)
{
  const double a1 = m1.A, b1 = m1.B, c1 = m1.C, d1 = m1.D, e1 = m1.E, f1 = m1.F;
  const double a2 = m2.A, b2 = m2.B, c2 = m2.C, d2 = m2.D, e2 = m2.E, f2 = m2.F;
  return {static_cast<float>(a1 * a2 + c1 * b2),      static_cast<float>(b1 * a2 + d1 * b2),
          static_cast<float>(a1 * c2 + c1 * d2),      static_cast<float>(b1 * c2 + d1 * d2),
          static_cast<float>(a1 * e2 + c1 * f2 + e1), static_cast<float>(b1 * e2 + d1 * f2 + f1)};
}

void TQuillonMatrix::Apply(const TQuillonMatrix& m, float x, float y, float& x2, float& y2)
{
  const double dx = x, dy = y;
  x2 = static_cast<float>(m.A * dx + m.C * dy + m.E);
  y2 = static_cast<float>(m.B * dx + m.D * dy + m.F);
}

bool TQuillonMatrix::Invert(const TQuillonMatrix& m, TQuillonMatrix& r)
{
  // All six values are copied first, so r may be the same object as m.
  const double a = m.A, b = m.B, c = m.C, d = m.D, e = m.E, f = m.F;
  const double det = static_cast<float>(a * d - b * c);
  // Also refuses a NaN determinant: a matrix made of NaN has no inverse either.
  if (!(std::fabs(det) >= 1e-9))
    return false;
  r = {static_cast<float>(d / det),           static_cast<float>(-b / det),
       static_cast<float>(-c / det),          static_cast<float>(a / det),
       static_cast<float>((c * f - d * e) / det), static_cast<float>((b * e - a * f) / det)};
  return true;
}

bool IsBinaryContent(std::string_view s)
{
  const size_t n = s.size() < 4096 ? s.size() : 4096;
  for (size_t i = 0; i < n; ++i) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    // Tab, line feed, vertical tab, form feed and carriage return (09-0D) count as text. The
    // unsigned cast above keeps bytes from 80 up, as in UTF-8, from comparing as negative.
    if (c <= 0x08 || (c >= 0x0E && c <= 0x1F))
      return true;
  }
  return false;
}
