// A real raster canvas for the layout tests that compare pixels, kept behind plain functions
// because the canvas headers and the container interface declare their handle types differently.
#pragma once

#include <QImage>

#include <functional>

class TQuillonCanvas;

namespace layouttest {

TQuillonCanvas* CreatePaintCanvas();
void FreePaintCanvas(TQuillonCanvas* canvas);
// Runs draw while the canvas paints on a white width x height picture, and answers the picture.
QImage PaintPicture(TQuillonCanvas* canvas, int width, int height, const std::function<void()>& draw);

}  // namespace layouttest
