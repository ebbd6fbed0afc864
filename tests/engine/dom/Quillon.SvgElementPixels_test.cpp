// Inline SVG painted by the SVG renderer onto the canvas of a test native container, checked by
// pixel probes.
#include <gtest/gtest.h>

#include "ElementUnits.h"
#include "NativeContainer.h"
#include "PixelCanvas.h"
#include "Quillon.Document.h"
#include "Quillon.SvgElement.h"

using namespace domtest;

namespace {

void ExpectPixel(const std::vector<uint32_t>& pixels, int width, int x, int y, int r, int g, int b)
{
  const uint32_t p = pixels[static_cast<size_t>(y * width + x)];
  EXPECT_NEAR(static_cast<int>((p >> 16) & 255), r, 2) << "at " << x << "," << y;
  EXPECT_NEAR(static_cast<int>((p >> 8) & 255), g, 2) << "at " << x << "," << y;
  EXPECT_NEAR(static_cast<int>(p & 255), b, 2) << "at " << x << "," << y;
}

}  // namespace

TEST(SvgElementPixels, DrawnOnTheNativeContainersCanvas)
{
  ElementUnits units;
  std::unique_ptr<TQuillonCanvas, void (*)(TQuillonCanvas*)> canvas(CreatePixelCanvas(), FreePixelCanvas);
  TestNativeContainer container(canvas.get());
  auto doc = TQuillonDocument::CreateFromString(
      "<!DOCTYPE html><style>.b { fill: #0000ff } svg { color: #00ff00 }</style>"
      "<svg width=40 height=20><rect width=20 height=20 fill='#ff0000'/>"
      "<rect class=b x=20 width=10 height='20'/><rect x=30 width=10 height=20 fill='currentColor'/></svg>",
      &container, "", "");
  TQuillonElSvg* svg = nullptr;
  for (const auto& e : doc->Elements())
    if (auto* s = dynamic_cast<TQuillonElSvg*>(e.get()))
      svg = s;
  ASSERT_TRUE(svg);
  TQuillonSizeF size;
  svg->GetContentSize(size, 800);
  EXPECT_EQ(size.Width, 40);
  EXPECT_EQ(size.Height, 20);
  ASSERT_TRUE(svg->Renderer);

  TQuillonRenderBox box(svg);
  box.Pos = TQuillonPosition::Create(5, 5, 40, 20);
  const auto image = PaintPixels(
      canvas.get(), 60, 40, [&] { svg->Draw(nullptr, 0, 0, nullptr, &box); }, "svg_element_pixels.png");
  ExpectPixel(image, 60, 15, 20, 255, 0, 0);   // the red square
  ExpectPixel(image, 60, 30, 20, 0, 0, 255);   // fill from the element's style
  ExpectPixel(image, 60, 40, 20, 0, 255, 0);   // currentColor from the svg element's colour
  ExpectPixel(image, 60, 2, 2, 255, 255, 255);  // outside the picture
  ExpectPixel(image, 60, 55, 35, 255, 255, 255);
}
