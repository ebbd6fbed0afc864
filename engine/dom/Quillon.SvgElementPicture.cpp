// The SVG canvas renderer behind inline svg elements. Kept apart from the container interface,
// whose handle types the canvas headers declare differently.
#include <memory>
#include <string>

#include "Quillon.SvgRenderer.Canvas.h"

class TQuillonSvgAnimTimeline;

// Repeats the declaration in Quillon.SvgElement.h. Callers compiled against that header use this
// class through its virtual table, so the order and signatures of the virtual functions must stay
// identical in both places.
class TQuillonInlineSvgPicture {
public:
  virtual ~TQuillonInlineSvgPicture() = default;
  virtual bool HasAnimations() const = 0;
  virtual TQuillonSvgAnimTimeline* CreateAnimationTimeline() const = 0;
  virtual void SetCurrentColor(const TQuillonWebColor& color) = 0;
  virtual void SetAnimationTime(double seconds) = 0;
  virtual void Draw(float x, float y, float w, float h) = 0;
};

namespace {

// Adapts the canvas renderer to the interface by forwarding each call. The renderer is a public
// member so that LoadInlineSvgPicture can load into it.
class Picture : public TQuillonInlineSvgPicture {
public:
  explicit Picture(TQuillonCanvas* canvas) : renderer(canvas) {}
  bool HasAnimations() const override { return renderer.HasAnimations(); }
  TQuillonSvgAnimTimeline* CreateAnimationTimeline() const override
  {
    // Gives up the smart pointer's ownership, so the caller must take charge of the timeline.
    return renderer.CreateAnimationTimeline().release();
  }
  void SetCurrentColor(const TQuillonWebColor& color) override { renderer.SetCurrentColor(color); }
  void SetAnimationTime(double seconds) override { renderer.SetAnimationTime(seconds); }
  void Draw(float x, float y, float w, float h) override { renderer.Draw(x, y, w, h); }
  TQuillonSvgCanvasRenderer renderer;
};

}  // namespace

std::unique_ptr<TQuillonInlineSvgPicture> LoadInlineSvgPicture(TQuillonCanvas* canvas, const std::string& markup,
                                                               float& width, float& height)
{
  auto picture = std::make_unique<Picture>(canvas);
  // On failure the half-built picture is destroyed on return, and width and height should not be
  // relied on; EnsureRenderer resets them.
  if (!picture->renderer.LoadFromString(markup, width, height))
    return nullptr;
  return picture;
}
