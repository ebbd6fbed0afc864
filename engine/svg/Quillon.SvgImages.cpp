// An SVG image is a canvas renderer loaded with the picture's bytes. A picture that shows itself,
// directly or through other pictures, would draw itself without end: an image whose content is
// already being drawn further up this thread's stack is skipped, and a depth cap stops chains of
// distinct pictures.
#include "Quillon.SvgImages.h"

#include <algorithm>
#include <vector>

#include "Quillon.SvgImageHook.h"
#include "Quillon.SvgRenderer.Canvas.h"

namespace {

// The same bytes give the same key: a picture that reaches itself again has the same content.
struct TContentKey {
  uint64_t Hash = 0;
  int32_t Size = 0;
  bool operator==(const TContentKey&) const = default;
};

TContentKey KeyOf(const void* data, int32_t size)
{
  uint64_t h = 14695981039346656037ull;
  const auto* p = static_cast<const unsigned char*>(data);
  for (int32_t i = 0; i < size; ++i)
    h = (h ^ p[i]) * 1099511628211ull;
  return {h, size};
}

class TSvgImageRenderer : public TQuillonSvgCanvasRenderer {
public:
  TSvgImageRenderer(TQuillonCanvas* canvas, TContentKey key) : TQuillonSvgCanvasRenderer(canvas), Key(key) {}
  TContentKey Key;
};

thread_local std::vector<TContentKey> drawing;

class TCanvasSvgImageHook final : public TQuillonSvgImageHook {
public:
  TQuillonSvgRendererBase* Load(TQuillonCanvas& canvas, const void* data, int32_t size, float& width, float& height,
                                bool& hasIntrinsicSize, float& aspectRatio) override
  {
    width = height = aspectRatio = 0;
    hasIntrinsicSize = false;
    if (data == nullptr || size <= 0)
      return nullptr;
    auto r = std::make_unique<TSvgImageRenderer>(&canvas, KeyOf(data, size));
    if (!r->LoadFromBuffer(data, size, width, height))
      return nullptr;
    hasIntrinsicSize = r->GetHasIntrinsicSize();
    aspectRatio = r->GetAspectRatio();
    return r.release();
  }

  void Draw(TQuillonSvgRendererBase* renderer, float x, float y, float w, float h) override
  {
    auto* r = dynamic_cast<TSvgImageRenderer*>(renderer);
    if (r == nullptr || static_cast<int32_t>(drawing.size()) >= MaxSvgImageDepth ||
        std::find(drawing.begin(), drawing.end(), r->Key) != drawing.end())
      return;
    drawing.push_back(r->Key);
    r->Draw(x, y, w, h);
    drawing.pop_back();
  }

  void Free(TQuillonSvgRendererBase* renderer) override { delete renderer; }
};

}  // namespace

void RegisterSvgImages()
{
  static TCanvasSvgImageHook hook;
  RegisterSvgImageHook(&hook);
}

int32_t SvgImageDrawDepth() { return static_cast<int32_t>(drawing.size()); }
