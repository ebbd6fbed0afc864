/*
 * Walks the colour points once and rewrites the colour of those with zero alpha from the points
 * beside them, inserting a second point at the same offset where two sides meet. Lists shorter
 * than two points stay unchanged.
 */
#include "Quillon.GradientLayer.h"

namespace {

// R, G, B and the current-colour flag; the alpha stays 0.
void TakeColor(TQuillonWebColor& target, const TQuillonWebColor& source)
{
  target.R = source.R;
  target.G = source.G;
  target.B = source.B;
  target.IsCurrentColor = source.IsCurrentColor;
  target.A = 0;
}

}  // namespace

void TQuillonGradientBase::ResolveTransparentStops()
{
  if (ColorPoints.size() < 2)
    return;
  size_t i = 0;
  while (i < ColorPoints.size()) {
    if (ColorPoints[i].Color.A != 0) {
      ++i;
      continue;
    }
    const size_t count = ColorPoints.size();
    if (i == 0) {
      TakeColor(ColorPoints[0].Color, ColorPoints[1].Color);
      ++i;
    } else if (i == count - 1) {
      TakeColor(ColorPoints[i].Color, ColorPoints[i - 1].Color);
      ++i;
    } else {
      // For red, transparent, blue, a transparent red goes in at index 1, the old point at 2 takes
      // blue from 3, and the walk resumes there.
      TQuillonColorPoint before = TQuillonColorPoint::Create(ColorPoints[i].Offset, TQuillonWebColor::Transparent());
      TakeColor(before.Color, ColorPoints[i - 1].Color);
      ColorPoints.insert(ColorPoints.begin() + static_cast<std::ptrdiff_t>(i), before);
      TakeColor(ColorPoints[i + 1].Color, ColorPoints[i + 2].Color);
      i += 2;
    }
  }
}
