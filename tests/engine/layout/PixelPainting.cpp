/*
 * Creates a canvas once the GUI application exists, then brackets a caller's drawing with
 * BeginPaint and EndPaint on a white image; the caller owns the canvas until FreePaintCanvas
 * deletes it.
 */
#include "PixelPainting.h"

#include <QPainter>

#include "Quillon.Canvas.D2D.h"

namespace layouttest {

void EnsureGuiApp();  // RealText.cpp

TQuillonCanvas* CreatePaintCanvas()
{
  EnsureGuiApp();
  return new TQuillonD2DCanvas();
}

void FreePaintCanvas(TQuillonCanvas* canvas) { delete canvas; }

QImage PaintPicture(TQuillonCanvas* canvas, int width, int height, const std::function<void()>& draw)
{
  QImage image(width, height, QImage::Format_ARGB32);
  image.fill(Qt::white);
  QPainter painter(&image);
  canvas->BeginPaint(&painter);
  draw();
  canvas->EndPaint();
  return image;
}

}  // namespace layouttest
