// Transform lists come from any SVG picture: parsing must end, with any text, without reading out
// of bounds. (Products of clamped numbers may still overflow Single, so values are not checked.)
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "Quillon.SvgRenderer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  if (size > 1 << 16)
    return 0;
  TQuillonMatrix m;
  TQuillonSvgRendererBase::ParseTransformList(m, std::string_view(reinterpret_cast<const char*>(data), size));
  return 0;
}
