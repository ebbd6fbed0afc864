/*
 * Holds two scroll offsets inside 0 .. content minus viewport, each axis on its own. Every change
 * to an offset goes through Clamp, and the CanScroll methods run the same sum without storing it,
 * so they agree with what the moves then do.
 */
#include "Quillon.ScrollView.h"

#include <algorithm>
#include <cmath>

namespace {

// The largest offset of an axis; never negative, and 0 for a range that is not a number.
float MaxOffset(float content, float viewport)
{
  const double d = static_cast<double>(content) - viewport;
  return d > 0 ? static_cast<float>(d) : 0.0f;
}

// A value past the range comes back as max itself, so an offset at its end compares equal in the
// CanScroll methods.
float Clamp(double value, float max)
{
  if (!(value > 0))  // also NaN
    return 0;
  return value > max ? max : static_cast<float>(value);
}

}  // namespace

TQuillonLayoutScrollView::TQuillonLayoutScrollView(const TQuillonPosition& viewport,
                                                   const TQuillonSizeF& contentSize)
    : Viewport(viewport), ContentSize(contentSize)
{
}

float TQuillonLayoutScrollView::GetMaxScrollX() const { return MaxOffset(ContentSize.Width, Viewport.Width); }

float TQuillonLayoutScrollView::GetMaxScrollY() const { return MaxOffset(ContentSize.Height, Viewport.Height); }

void TQuillonLayoutScrollView::Update(const TQuillonPosition& viewport, const TQuillonSizeF& contentSize)
{
  Viewport = viewport;
  ContentSize = contentSize;
  // The new sizes must be stored first, since the ranges are read from them: content 300 in a
  // viewport of 200 pulls an offset of 250 back to 100.
  ScrollX = Clamp(ScrollX, GetMaxScrollX());
  ScrollY = Clamp(ScrollY, GetMaxScrollY());
}

bool TQuillonLayoutScrollView::CanScrollXBy(float dx) const
{
  if (ContentSize.Width == 0)
    return false;
  return Clamp(static_cast<double>(ScrollX) + dx, GetMaxScrollX()) != ScrollX;
}

bool TQuillonLayoutScrollView::CanScrollYBy(float dy) const
{
  if (ContentSize.Height == 0)
    return false;
  return Clamp(static_cast<double>(ScrollY) + dy, GetMaxScrollY()) != ScrollY;
}

float TQuillonLayoutScrollView::ScrollXBy(float dx)
{
  if (ContentSize.Width == 0)
    return 0;
  const float old = ScrollX;
  ScrollX = Clamp(static_cast<double>(ScrollX) + dx, GetMaxScrollX());
  // At offset 90 of 100, a dx of 30 answers 10.
  return static_cast<float>(static_cast<double>(ScrollX) - old);
}

float TQuillonLayoutScrollView::ScrollYBy(float dy)
{
  if (ContentSize.Height == 0)
    return 0;
  const float old = ScrollY;
  ScrollY = Clamp(static_cast<double>(ScrollY) + dy, GetMaxScrollY());
  return static_cast<float>(static_cast<double>(ScrollY) - old);
}
