// A shape with opacity below 1 is drawn through a layer that covers only the shape, its stroke
// and their antialiased edges. Every picture here must come out pixel for pixel as through a
// layer over the whole canvas: thick strokes with miter, square and round ends, dashes, rounded
// corners, fractional coordinates under rotation and scale, nested opacity, and markers (whose
// shapes take a full layer). The pictures are written to svg-opacity/shapes.png in the build tree.
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "Quillon.Canvas.D2D.h"
#include "Quillon.SvgRenderer.Canvas.h"

namespace {

// The canvas as it was before the bounded layers: every opacity layer covers the whole clip.
class FullLayerCanvas : public TQuillonD2DCanvas {
public:
  int bounded = 0;
  void PushOpacityWithin(float opacity, float, float, float, float) override
  {
    ++bounded;
    PushOpacity(opacity);
  }
};

constexpr int Size = 120;

QImage Draw(TQuillonD2DCanvas& canvas, const std::string& body)
{
  canvas.BeginOffscreen(Size, Size, TQuillonWebColor::Create(255, 255, 255, 255));
  {
    TQuillonSvgCanvasRenderer r(&canvas);
    float w, h;
    EXPECT_TRUE(r.LoadFromString("<svg xmlns='http://www.w3.org/2000/svg' width='120' height='120'>"
                                 "<defs><marker id='m' markerWidth='6' markerHeight='6' refX='3' refY='3'>"
                                 "<circle cx='3' cy='3' r='3' fill='navy' opacity='0.6'/></marker></defs>" +
                                     body + "</svg>",
                                 w, h));
    r.Draw(0, 0, Size, Size);
  }
  QImage out(Size, Size, QImage::Format_ARGB32_Premultiplied);
  void* bits = nullptr;
  int32_t bw = 0, bh = 0, stride = 0;
  if (canvas.LockTargetBits(bits, bw, bh, stride)) {
    for (int y = 0; y < std::min(Size, bh); ++y)
      std::memcpy(out.scanLine(y), static_cast<const uint8_t*>(bits) + size_t(y) * stride,
                  size_t(std::min(Size, bw)) * 4);
    canvas.UnlockTargetBits(bits);
  }
  canvas.EndOffscreen();
  return out;
}

int CountPainted(const QImage& image)
{
  int n = 0;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x)
      n += image.pixel(x, y) != 0xFFFFFFFFu;
  return n;
}

TEST(SvgOpacityLayers, ShapesDrawTheSamePixelsAsThroughAWholeCanvasLayer)
{
  const std::vector<std::string> pictures = {
      // A thick mitred stroke, half outside the rectangle.
      "<rect x='20.5' y='30.25' width='60' height='40' fill='tomato' stroke='teal' stroke-width='14' opacity='0.5'/>",
      // Sharp corners: the miters reach far past the points.
      "<polygon points='10,100 60,15 110,100 60,80' fill='gold' stroke='purple' stroke-width='9' "
      "stroke-linejoin='miter' opacity='0.7'/>",
      "<polyline points='15,20 105,24 15,28' fill='none' stroke='green' stroke-width='7' opacity='0.6'/>",
      // Square and round ends past the end points.
      "<line x1='20' y1='60' x2='100' y2='61' stroke='crimson' stroke-width='16' stroke-linecap='square' opacity='0.55'/>",
      "<line x1='60' y1='10' x2='60.4' y2='110' stroke='blue' stroke-width='20' stroke-linecap='round' opacity='0.45'/>",
      "<circle cx='60.3' cy='59.7' r='35.5' fill='orange' stroke='black' stroke-width='5' stroke-dasharray='7 3' opacity='0.8'/>",
      "<ellipse cx='60' cy='60' rx='55' ry='20.5' fill='skyblue' opacity='0.35'/>",
      "<rect x='30' y='30' width='60' height='60' rx='15' fill='plum' stroke='navy' stroke-width='6' opacity='0.5'/>",
      // Under rotation, scale and fractional offsets, the bounds are mapped to the device.
      "<g transform='translate(60.4 59.6) rotate(33) scale(1.7 0.6)'><rect x='-30.3' y='-30.7' width='60.2' "
      "height='61.1' fill='seagreen' stroke='maroon' stroke-width='8' opacity='0.6'/></g>",
      "<g opacity='0.5'><rect x='10' y='10' width='70' height='70' fill='red' opacity='0.5'/>"
      "<circle cx='70' cy='70' r='40' fill='blue' opacity='0.5'/></g>",
      // Markers draw outside the shape's own bounds.
      "<polyline points='20,100 60,20 100,100' fill='none' stroke='darkred' stroke-width='3' marker-start='url(#m)' "
      "marker-mid='url(#m)' marker-end='url(#m)' opacity='0.5'/>",
      // Clipped by the picture's edge.
      "<rect x='-30' y='90' width='200' height='60' fill='sienna' stroke='black' stroke-width='12' opacity='0.5'/>",
  };
  QImage sheet(Size * static_cast<int>(pictures.size()), Size, QImage::Format_ARGB32_Premultiplied);
  QPainter sheetPainter(&sheet);
  int bounded = 0;
  for (size_t i = 0; i < pictures.size(); ++i) {
    TQuillonD2DCanvas canvas;
    FullLayerCanvas full;
    const QImage ours = Draw(canvas, pictures[i]);
    const QImage whole = Draw(full, pictures[i]);
    EXPECT_GT(CountPainted(ours), 200) << pictures[i];
    EXPECT_TRUE(ours == whole) << pictures[i];
    bounded += full.bounded;
    sheetPainter.drawImage(Size * static_cast<int>(i), 0, ours);
  }
  sheetPainter.end();
  // Every shape with opacity asked for a bounded layer (the circles of the start and end markers
  // too), but not the groups or the polyline with markers.
  EXPECT_EQ(bounded, 14);
  std::filesystem::create_directories("svg-opacity");
  EXPECT_TRUE(sheet.save("svg-opacity/shapes.png"));
}

}  // namespace
