// Drawing through the Qt canvas and through a plain QPainter into images of the same size, and
// comparing the results channel by channel.
#pragma once

#include <QImage>
#include <QPainter>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <initializer_list>
#include <string>
#include <utility>

#include "Quillon.Canvas.D2D.h"

namespace wltest {

inline QImage BlankImage(int w, int h, double dpr = 1)
{
  QImage img(static_cast<int>(w * dpr), static_cast<int>(h * dpr), QImage::Format_ARGB32_Premultiplied);
  img.setDevicePixelRatio(dpr);
  img.fill(Qt::transparent);
  return img;
}

// One window paint of the canvas into a transparent image of w × h logical pixels.
inline QImage DrawWithCanvas(int w, int h, const std::function<void(TQuillonD2DCanvas&)>& draw, float scale = 1,
                             double dpr = 1)
{
  QImage img = BlankImage(w, h, dpr);
  TQuillonD2DCanvas canvas;
  canvas.SetScale(scale);
  QPainter painter(&img);
  canvas.BeginPaint(&painter);
  draw(canvas);
  canvas.EndPaint();
  painter.end();
  return img;
}

// The same picture drawn directly, antialiased.
inline QImage DrawWithPainter(int w, int h, const std::function<void(QPainter&)>& draw, double dpr = 1)
{
  QImage img = BlankImage(w, h, dpr);
  QPainter painter(&img);
  painter.setRenderHint(QPainter::Antialiasing, true);
  painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
  draw(painter);
  painter.end();
  return img;
}

// The largest difference of one channel between two images of the same size (premultiplied).
inline int MaxChannelDiff(const QImage& a, const QImage& b, std::string* where = nullptr)
{
  if (a.size() != b.size())
    return 1000;
  int worst = 0;
  for (int y = 0; y < a.height(); ++y) {
    const auto* pa = reinterpret_cast<const uint32_t*>(a.constScanLine(y));
    const auto* pb = reinterpret_cast<const uint32_t*>(b.constScanLine(y));
    for (int x = 0; x < a.width(); ++x) {
      for (int shift = 0; shift < 32; shift += 8) {
        const int d = std::abs(static_cast<int>((pa[x] >> shift) & 0xFF) - static_cast<int>((pb[x] >> shift) & 0xFF));
        if (d > worst) {
          worst = d;
          if (where != nullptr)
            *where = std::to_string(x) + "," + std::to_string(y);
        }
      }
    }
  }
  return worst;
}

// Premultiplied A, R, G, B of one device pixel.
inline uint32_t Px(const QImage& img, int x, int y)
{
  return reinterpret_cast<const uint32_t*>(img.constScanLine(y))[x];
}

inline int Alpha(uint32_t p) { return static_cast<int>(p >> 24); }
inline int RedOf(uint32_t p) { return static_cast<int>((p >> 16) & 0xFF); }
inline int GreenOf(uint32_t p) { return static_cast<int>((p >> 8) & 0xFF); }
inline int BlueOf(uint32_t p) { return static_cast<int>(p & 0xFF); }

// The same colour for QPainter.
inline QColor Q(const TQuillonWebColor& c) { return QColor(c.R, c.G, c.B, c.A); }

// The colour points of a gradient layer, in order.
template <typename Layer>
void Stops(Layer& g, std::initializer_list<std::pair<float, TQuillonWebColor>> stops)
{
  for (const auto& s : stops)
    g.ColorPoints.push_back(TQuillonColorPoint::Create(s.first, s.second));
}

}  // namespace wltest

// The two images differ by at most one in every channel of every pixel.
#define EXPECT_SAME_PIXELS(a, b)                                                \
  do {                                                                          \
    std::string where_;                                                         \
    EXPECT_LE(wltest::MaxChannelDiff((a), (b), &where_), 1) << "at " << where_; \
  } while (0)
