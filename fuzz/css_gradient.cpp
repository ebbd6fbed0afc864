// Image values into ParseImage, then the gradient layers built over boxes picked by the first
// input byte. No NaN or infinity may reach a layer, and a repeating gradient's copies stay
// within the point cap.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "Quillon.Background.h"
#include "Quillon.CssParser.h"
#include "Quillon.Gradient.h"

namespace {

void CheckFinite(float v)
{
  if (!std::isfinite(v))
    std::abort();
}

// Here stops is the number of colour stops parsed, before any repetition. The limit is the larger
// of MaxRepeatedColorPoints and 2 * stops + 2, so a gradient with very many stops of its own may
// go past the fixed cap. A layer that was built must have at least one point.
void CheckPoints(const TQuillonGradientBase& layer, size_t stops)
{
  if (layer.ColorPoints.empty())
    std::abort();
  if (layer.ColorPoints.size() > std::max<size_t>(MaxRepeatedColorPoints, 2 * stops + 2))
    std::abort();
  for (const TQuillonColorPoint& p : layer.ColorPoints) {
    CheckFinite(p.Offset);
    if (p.HasHint)
      CheckFinite(p.HintOffset);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  if (size < 1)
    return 0;
  static const float sizes[] = {0, 0.001f, 1, 7, 100, 333.3f, 10000, 1e7f};
  // The low three bits pick the width and the next three the height; the top two are ignored. A
  // first byte of 0x2B gives indexes 3 and 5, a box of 7 by 333.3. The list includes zero and very
  // large sizes, where a division or a product could leave the finite range.
  const float w = sizes[data[0] & 7], h = sizes[(data[0] >> 3) & 7];
  const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
  const auto tokens = ParseCssTokens(text, cpfNest | cpfRemoveWhitespace);
  TQuillonBackground bg;
  for (const TQuillonCssToken* token : *tokens)
    if (auto image = ParseImage(token))
      bg.Images.push_back(std::move(image));
  TQuillonBackgroundLayerPaint paint;
  paint.OriginBox = TQuillonPosition::Create(-3, 5, w, h);
  const TQuillonWebColor current = TQuillonWebColor::Create(1, 2, 3, 128);
  for (int i = 0; i < static_cast<int>(bg.Images.size()); ++i) {
    const TQuillonGradient* g = bg.Images[static_cast<size_t>(i)]->Gradient.get();
    // An image without a gradient counts as 0 stops and still goes through all three builders; a
    // builder that returns null is skipped.
    const size_t stops = g ? g->ColorStops.size() : 0;
    if (auto linear = bg.BuildLinearLayer(i, paint, current)) {
      for (float v : {linear->StartX, linear->StartY, linear->EndX, linear->EndY})
        CheckFinite(v);
      CheckPoints(*linear, stops);
    }
    if (auto radial = bg.BuildRadialLayer(i, paint, current)) {
      for (float v : {radial->CenterX, radial->CenterY, radial->RadiusX, radial->RadiusY})
        CheckFinite(v);
      CheckPoints(*radial, stops);
    }
    if (auto conic = bg.BuildConicLayer(i, paint, current)) {
      for (float v : {conic->CenterX, conic->CenterY, conic->Angle})
        CheckFinite(v);
      CheckPoints(*conic, stops);
    }
  }
  return 0;
}
