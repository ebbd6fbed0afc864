// Inline SVG painted by the SVG renderer onto the canvas of a test native container, checked by
// pixel probes.
#include <gtest/gtest.h>

#include "AnimationCursors.h"
#include "ElementUnits.h"
#include "NativeContainer.h"
#include "PixelCanvas.h"
#include "Quillon.Document.h"
#include "Quillon.SvgElement.h"

using namespace domtest;

namespace {

// Pixels are stored row by row, with red in bits 16 to 23, green in bits 8 to 15 and blue in the
// low byte. At width 60 the probe 15,20 reads index 1215. The position is not checked here, so it
// must lie inside the image. Each channel may differ by 2.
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
  // Declared before the container and the document so that it is destroyed after them: the
  // container is given the raw canvas pointer.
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
  // Places the picture at 5,5, so it covers x 5 to 45 and y 5 to 25. The probe at x 30 falls on
  // picture x 25, inside the second rectangle's 20 to 30.
  box.Pos = TQuillonPosition::Create(5, 5, 40, 20);
  const auto image = PaintPixels(
      canvas.get(), 60, 40, [&] { svg->Draw(nullptr, 0, 0, nullptr, &box); }, "svg_element_pixels.png");
  ExpectPixel(image, 60, 15, 20, 255, 0, 0);   // the red square
  ExpectPixel(image, 60, 30, 20, 0, 0, 255);   // fill from the element's style
  ExpectPixel(image, 60, 40, 20, 0, 255, 0);   // currentColor from the svg element's colour
  ExpectPixel(image, 60, 2, 2, 255, 255, 255);  // outside the picture
  ExpectPixel(image, 60, 55, 35, 255, 255, 255);
}

namespace {

// Hands inline SVG's timed animations a cursor the test moves by hand.
class AnimatingContainer : public TestNativeContainer {
public:
  using TestNativeContainer::TestNativeContainer;
  // Entries stay in the list after StopAnimation has freed their cursor, so they must not be used
  // from then on.
  std::vector<TQuillonAnimationCursorBase*> Started;
  int Stopped = 0;
  TQuillonAnimationCursorBase* StartTimedAnimation(TQuillonElement* el, TQuillonSvgAnimTimeline* timeline) override
  {
    Started.push_back(StartTestTimedCursor(el, timeline));
    return Started.back();
  }
  void StopAnimation(TQuillonAnimationCursorBase* cursor) override
  {
    ++Stopped;
    FreeTestCursor(cursor);
  }
};

}  // namespace

TEST(SvgElementPixels, AnimatedPicturesDrawAtTheCursorsTime)
{
  ElementUnits units;
  std::unique_ptr<TQuillonCanvas, void (*)(TQuillonCanvas*)> canvas(CreatePixelCanvas(), FreePixelCanvas);
  AnimatingContainer container(canvas.get());
  auto doc = TQuillonDocument::CreateFromString(
      "<!DOCTYPE html><svg width=40 height=20><rect width=20 height=20 fill='#ff0000'>"
      "<set attributeName=fill to='#0000ff' begin='0.5s'/></rect>"
      "<rect x=20 width=20 height=20 fill='#00ff00'/></svg>",
      &container, "", "");
  TQuillonElSvg* svg = nullptr;
  for (const auto& e : doc->Elements())
    if (auto* s = dynamic_cast<TQuillonElSvg*>(e.get()))
      svg = s;
  ASSERT_TRUE(svg);
  TQuillonSizeF size;
  // The size is requested before any painting because the cursor must already exist by then: paint
  // sets the time on Started[0].
  svg->GetContentSize(size, 800);
  ASSERT_EQ(container.Started.size(), 1u);  // the picture animates: a timed cursor was started
  TQuillonRenderBox box(svg);
  box.Pos = TQuillonPosition::Create(0, 0, 40, 20);
  // Moves the one cursor first and then paints the same box, so that time is the only difference
  // between the two images.
  const auto paint = [&](double ms, const char* png) {
    SetCursorElapsed(container.Started[0], ms);
    return PaintPixels(canvas.get(), 40, 20, [&] { svg->Draw(nullptr, 0, 0, nullptr, &box); }, png);
  };
  // At 200 ms the set, which begins at 500 ms, has not started, so the first rectangle is still
  // red. The second has no animation and must stay green in both images.
  const auto before = paint(200, "svg_element_animation_0200ms.png");
  ExpectPixel(before, 40, 10, 10, 255, 0, 0);
  ExpectPixel(before, 40, 30, 10, 0, 255, 0);
  const auto after = paint(700, "svg_element_animation_0700ms.png");
  ExpectPixel(after, 40, 10, 10, 0, 0, 255);  // the set took effect at 0.5 s
  ExpectPixel(after, 40, 30, 10, 0, 255, 0);
  // Destroys the document, and svg with it, while the container is still there to count the call;
  // svg must not be used after this.
  doc.reset();
  EXPECT_EQ(container.Stopped, 1);  // the element hands its cursor back when it goes
}
