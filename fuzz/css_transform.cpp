// Transform and transform-origin text: the input is read as both. Every operation must have a
// known kind and only finite numbers; the origin lengths are finite.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "Quillon.Transform.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const TQuillonTransformOps ops = ParseTransform(text);
  if (ops.size() > size)
    std::abort();
  for (const TQuillonTransformOp& op : ops) {
    if (op.Kind > TransformMatrix)
      std::abort();
    if (!std::isfinite(op.TranslateX.GetValue()) || !std::isfinite(op.TranslateY.GetValue()))
      std::abort();
    for (float v : op.Values)
      if (!std::isfinite(v))
        std::abort();
  }
  TQuillonCssLength x, y;
  ParseTransformOrigin(text, x, y);
  if (!std::isfinite(x.GetValue()) || !std::isfinite(y.GetValue()))
    std::abort();
  return 0;
}
