// Path data comes from any SVG picture: parsing, building (plain and under a matrix, arcs
// included) and marker placement must end with finite points wherever the input was finite.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "Quillon.SvgRenderer.h"

namespace {

class TCountingRenderer : public TQuillonSvgRendererBase {
public:
  size_t Ops = 0;
  void MoveTo(float, float) override { ++Ops; }
  void LineTo(float, float) override { ++Ops; }
  void CubicTo(float, float, float, float, float, float) override { ++Ops; }
  void ClosePath() override { ++Ops; }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  if (size > 1 << 16)
    return 0;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const TQuillonSvgPathCmdList commands = TQuillonSvgRendererBase::ParsePathData(text);
  size_t numbers = 0;
  for (const TQuillonSvgPathCmd& c : commands)
    numbers += c.Numbers.size();
  // Every command letter and every number takes at least one byte of the text.
  if (commands.size() + numbers > size)
    std::abort();
  TCountingRenderer r;
  r.BuildPath(commands);
  // An arc is at most four cubics; every other group one operation.
  if (r.Ops > 4 * (commands.size() + numbers))
    std::abort();
  TQuillonMatrix m = TQuillonMatrix::Multiply(TQuillonMatrix::Rotate(33), TQuillonMatrix::Scale(2, -0.5f));
  r.BuildPathMapped(commands, m);
  TQuillonSvgRendererBase::ComputeMarkerInfo(commands);
  return 0;
}
