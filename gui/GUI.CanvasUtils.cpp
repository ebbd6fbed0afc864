#include "GUI.CanvasUtils.h"

#include "Quillon.SvgSetup.h"

#include <QIcon>
#include <QPainter>
#include <QPixmap>

#include <climits>
#include <cstring>
#include <span>

#include "Base.Resources.h"

TQuillonWebColor WebColorFromColor(TColor color, uint8_t alpha)
{
  const TColor rgb = ColorToRGB(color) & 0xFFFFFF;
  return TQuillonWebColor::Create(uint8_t(rgb & 0xFF), uint8_t((rgb >> 8) & 0xFF), uint8_t((rgb >> 16) & 0xFF), alpha);
}

QImage BitmapToLclBitmap(const TQuillonBitmap& bitmap)
{
  if (!bitmap.Surface || bitmap.GetWidth() <= 0 || bitmap.GetHeight() <= 0)
    return QImage();
  const int32_t w = bitmap.GetWidth(), h = bitmap.GetHeight();
  QImage out(w, h, QImage::Format_ARGB32);
  if (out.isNull())
    return out;
  for (int32_t y = 0; y < h; ++y) {
    const auto* src = static_cast<const uint8_t*>(bitmap.ScanLine(y));
    auto* dst = out.scanLine(y);
    if (src == nullptr) {
      std::memset(dst, 0, size_t(w) * 4);
      continue;
    }
    // B, G, R, A in memory on both sides (ARGB32 is native-endian 0xAARRGGBB).
    for (int32_t x = 0; x < w; ++x) {
      const uint8_t* s = src + size_t(x) * 4;
      uint8_t* d = dst + size_t(x) * 4;
      const uint32_t a = s[3];
      if (a == 0 || a == 255) {
        std::memcpy(d, s, 4);
        continue;
      }
      for (int c = 0; c < 3; ++c) {
        const uint32_t v = (uint32_t(s[c]) * 255 + a / 2) / a;
        d[c] = uint8_t(v > 255 ? 255 : v);
      }
      d[3] = uint8_t(a);
    }
  }
  return out;
}

TQuillonDrawingCanvas* BeginControlBitmap(TQuillonBitmap& bitmap, QPainter& painter, const QRect& rect,
                                          const QWidget* control)
{
  (void)control;  // widgets lay out in logical pixels: the device's pixel ratio is the only scale
  return bitmap.BeginDrawScaled(painter.device(), rect.width(), rect.height(), TQuillonWebColor::Transparent(),
                                1.0f);
}

void EndControlBitmap(TQuillonBitmap& bitmap, QPainter& painter, const QRect& rect)
{
  bitmap.EndDrawAndPaint(&painter, rect.left(), rect.top(), rect.width(), rect.height(), false);
}

TQuillonImageHandle LoadSvgResource(const std::string& name, TQuillonCanvas* canvas)
{
  // The canvas reads SVG pictures only once the SVG engine is set up; the first picture may come
  // before any HTML view exists (the main window's toolbar and status pictures).
  SetUpSvgEngine();
  std::span<const uint8_t> bytes;
  if (!FindResourceBytes(name, bytes) || bytes.size() > size_t(INT32_MAX))
    return TQuillonImageHandle{};
  if (canvas == nullptr)
    canvas = GetSharedCanvas();
  if (canvas == nullptr)
    return TQuillonImageHandle{};
  return canvas->LoadSvgImage(bytes.data(), static_cast<int32_t>(bytes.size()));
}

QImage RenderSvgResource(const std::string& name, int32_t width, int32_t height)
{
  TQuillonCanvas* canvas = GetSharedCanvas();
  const TQuillonImageHandle image = LoadSvgResource(name, canvas);
  if (!image)
    return QImage();
  QImage result;
  {
    TQuillonBitmap bitmap(canvas, width, height);
    if (TQuillonDrawingCanvas* dc = bitmap.BeginDraw(TQuillonWebColor::Transparent())) {
      dc->DrawImage(image, 0, 0, float(width), float(height));
      bitmap.EndDraw();
      result = BitmapToLclBitmap(bitmap);
    }
  }
  canvas->FreeImage(image);
  return result;
}

QIcon RenderSvgIcon(const std::string& name)
{
  QIcon icon;
  for (int size : {16, 20, 24, 32, 48, 64}) {
    const QImage image = RenderSvgResource(name, size, size);
    if (!image.isNull())
      icon.addPixmap(QPixmap::fromImage(image));
  }
  return icon;
}
