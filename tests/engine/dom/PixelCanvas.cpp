/*
 * Paints through the engine's canvas onto a Qt image in memory and reads the pixels back, starting
 * a Qt application first if the process has none.
 */
#include "PixelCanvas.h"

#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include "Quillon.Canvas.D2D.h"

namespace domtest {

TQuillonCanvas* CreatePixelCanvas()
{
  if (!QCoreApplication::instance()) {
    // Static, because QGuiApplication keeps references to argc and argv for as long as it lives.
    static int argc = 1;
    static char name[] = "tests_dom";
    static char* argv[] = {name, nullptr};
    static QGuiApplication app(argc, argv);
  }
  return new TQuillonD2DCanvas();
}

void FreePixelCanvas(TQuillonCanvas* canvas) { delete canvas; }

std::vector<uint32_t> PaintPixels(TQuillonCanvas* canvas, int width, int height, const std::function<void()>& draw,
                                  const std::string& pngPath)
{
  QImage image(width, height, QImage::Format_ARGB32);
  image.fill(Qt::white);
  {
    // The inner scope ends the painter before the image is saved or read.
    QPainter painter(&image);
    canvas->BeginPaint(&painter);
    draw();
    canvas->EndPaint();
  }
  if (!pngPath.empty())
    image.save(QString::fromStdString(pngPath));
  std::vector<uint32_t> pixels;
  pixels.reserve(static_cast<size_t>(width) * static_cast<size_t>(height));
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      pixels.push_back(image.pixel(x, y));
  return pixels;
}

}  // namespace domtest
