// SVG pictures as canvas images. The SVG library sits above the canvas, so it installs this hook
// at program and test start-up (an explicit call: static initialisers of static libraries may be
// dropped). Without it the canvas loads no SVG images.
#pragma once

#include <cstdint>

class TQuillonCanvas;
class TQuillonSvgRendererBase;

class TQuillonSvgImageHook {
public:
  virtual ~TQuillonSvgImageHook() = default;

  // Reads an SVG document for drawing on the canvas; nil when it is not one. Width and height
  // are the intrinsic size; without an absolute width and height hasIntrinsicSize is false and
  // aspectRatio is the viewBox's width / height (0 without a usable viewBox).
  virtual TQuillonSvgRendererBase* Load(TQuillonCanvas& canvas, const void* data, int32_t size, float& width,
                                        float& height, bool& hasIntrinsicSize, float& aspectRatio) = 0;
  // Draws the picture into the rectangle on the canvas it was loaded for.
  virtual void Draw(TQuillonSvgRendererBase* renderer, float x, float y, float w, float h) = 0;
  virtual void Free(TQuillonSvgRendererBase* renderer) = 0;
};

// Installs the hook (nil removes it); the hook lives as long as the program.
void RegisterSvgImageHook(TQuillonSvgImageHook* hook);
TQuillonSvgImageHook* SvgImageHook();
