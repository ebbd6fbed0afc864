// A real raster canvas for the DOM's pixel tests, kept behind plain functions because the canvas
// headers and the container interface declare their handle types differently.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class TQuillonCanvas;

namespace domtest {

TQuillonCanvas* CreatePixelCanvas();
void FreePixelCanvas(TQuillonCanvas* canvas);
// Runs draw while the canvas paints on a white width x height image; answers the pixels as
// 0xAARRGGBB, row by row, and saves the image as a PNG when a path is given.
std::vector<uint32_t> PaintPixels(TQuillonCanvas* canvas, int width, int height, const std::function<void()>& draw,
                                  const std::string& pngPath);

}  // namespace domtest
