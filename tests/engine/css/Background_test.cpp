// Background layers: count and kinds, and the geometry of each layer over boxes, with the test
// container reporting image sizes.
#include <gtest/gtest.h>

#include "Quillon.Background.h"
#include "StyleFixture.h"
#include "TestContainer.h"

namespace {

using styletest::FixtureNode;

// Checks how background declarations turn into layers: how many, of which kind, and where each is
// positioned, clipped and drawn. BackgroundCase applies a declaration to a child element, computes
// its style and asks the resulting Background for the paint of one layer over a fixed box; the
// rectangles are then compared as text. Image layers are numbered in the order they are listed and
// the colour layer comes after them, so painting runs from the highest number down. Tests that
// need a root element or recorded drawing calls build their own container and nodes.
std::string Rect(const TQuillonPosition& p)
{
  return wltest::RectText(p);
}

struct BackgroundCase {
  // Declared before the nodes, which hold pointers to it and to each other, so members are built
  // in dependency order and destroyed in reverse.
  wltest::TestContainer container;
  FixtureNode root{nullptr, &container};
  FixtureNode element{&root};

  BackgroundCase()
  {
    container.ImageSizes["wide.png"] = MakeSize(100, 50);
    container.ImageSizes["tall.png"] = MakeSize(20, 80);
    // A zero size together with a ratio of 2 stands for an image that has proportions but no
    // dimensions.
    container.ImageSizes["vector.svg"] = MakeSize(0, 0);
    container.ImageRatios["vector.svg"] = 2;
    // The parent's style is computed once here, before Paint computes the child.
    root.Compute();
  }
  // The paint of a layer of the element, content box 300 x 300 at (20, 20), padding 10 and
  // border 5 on every side.
  TQuillonBackgroundLayerPaint Paint(const std::string& declarations, int layer, bool ok = true)
  {
    // Lets one case call Paint repeatedly: without this, a background-origin from an earlier call
    // would still apply in the next.
    element.ClearDeclarations();
    element.Apply(declarations);
    element.Compute();
    TQuillonBackgroundLayerPaint paint;
    // Around the content box (20, 20, 300, 300) this gives a padding box of (10, 10, 320, 320) and
    // a border box of (5, 5, 330, 330), the numbers the tests expect.
    TQuillonMargins padding{10, 10, 10, 10}, border{5, 5, 5, 5};
    // EXPECT, because a fatal ASSERT cannot be used in a function that returns a value. With ok
    // false the call must refuse the layer, and the returned paint is not meant to be read.
    EXPECT_EQ(element.Style().Background->GetLayerPaint(layer, TQuillonPosition::Create(20, 20, 300, 300), &element,
                                                         padding, border, paint, nullptr),
              ok)
        << declarations;
    return paint;
  }
};

TEST(Background, TileGeometry)
{
  // Percent positions apply to the space left over: at 100% 100% a 100 x 50 tile in the 300 x 300
  // content box moves by 200 and 250, giving 220,270. For tall.png, contain scales 20 x 80 by 3.75
  // to 75 x 300, and 50% adds 112.5 to 20.
  struct Case {
    const char* declarations;
    // The expected tile as x, y, width, height. With 16 pixels to the em, 1em 2em from (10, 10) is
    // 26,42 and 5em 1em is 80 x 16. A gradient 50% wide is 160 of 320, so at 100% it starts at 10
    // + 160 = 170.
    const char* box;
  } cases[] = {
      // The positioning area is the padding box by default: (10, 10, 320, 320).
      {"background: url(wide.png); background-origin: content-box", "20,20,100,50"},
      {"background: url(wide.png) 100% 100% / auto; background-origin: content-box", "220,270,100,50"},
      {"background: url(wide.png) 0 0 / cover; background-origin: content-box", "20,20,600,300"},
      {"background: url(wide.png) 0 0 / contain; background-origin: content-box", "20,20,300,150"},
      {"background: url(wide.png) 0 0 / 50% auto; background-origin: content-box", "20,20,150,75"},
      {"background: url(wide.png) 0 0 / auto 30px; background-origin: content-box", "20,20,60,30"},
      {"background: url(wide.png) 0 0 / 40px 10%; background-origin: content-box", "20,20,40,30"},
      {"background: url(tall.png) 50% 50% / contain; background-origin: content-box", "132.5,20,75,300"},
      {"background: url(tall.png) 0 0 / cover; background-origin: content-box", "20,20,300,1200"},
      {"background-image: url(wide.png)", "10,10,100,50"},
      {"background-image: url(wide.png); background-origin: border-box", "5,5,100,50"},
      {"background-image: url(missing.png)", "10,10,320,320"},
      // An image with a ratio and no size is laid out as contain.
      {"background-image: url(vector.svg); background-origin: content-box", "20,20,300,150"},
      {"background: url(vector.svg) 0 0 / 100px auto; background-origin: content-box", "20,20,300,300"},
      // Gradients: an explicit size is the tile, keywords keep the positioning area.
      {"background: linear-gradient(red, blue) 0 0 / 50px 20px", "10,10,50,20"},
      {"background: linear-gradient(red, blue) 0 0 / cover", "10,10,320,320"},
      {"background: linear-gradient(red, blue) 100% 0 / 50% auto", "170,10,160,320"},
      {"background: linear-gradient(red, blue) 1em 2em / 5em 1em", "26,42,80,16"},
  };
  for (const Case& c : cases) {
    // A new fixture per row, so images and styles of one row cannot influence the next.
    BackgroundCase b;
    EXPECT_EQ(Rect(b.Paint(c.declarations, 0).Box), c.box) << c.declarations;
  }
}

TEST(Background, OriginAndClipBoxes)
{
  BackgroundCase b;
  TQuillonBackgroundLayerPaint p = b.Paint("background: url(wide.png); background-origin: content-box; background-clip: padding-box", 0);
  EXPECT_EQ(Rect(p.OriginBox), "20,20,300,300");
  EXPECT_EQ(Rect(p.ClipBox), "10,10,320,320");
  // Neither box is named here, so the defaults show: origin at the padding box, clip at the border
  // box.
  p = b.Paint("background: url(wide.png)", 0);
  EXPECT_EQ(Rect(p.OriginBox), "10,10,320,320");
  EXPECT_EQ(Rect(p.ClipBox), "5,5,330,330");
  p = b.Paint("background: url(wide.png); background-origin: border-box; background-clip: content-box", 0);
  EXPECT_EQ(Rect(p.OriginBox), "5,5,330,330");
  EXPECT_EQ(Rect(p.ClipBox), "20,20,300,300");
  // The colour layer clips like the last image layer and covers the border box.
  p = b.Paint("background: url(wide.png), url(tall.png) red; background-clip: content-box, padding-box", 2);
  // Layers 0 and 1 are the images and 2 is the colour. The last image has the second clip value,
  // padding-box, and the colour takes it over.
  EXPECT_EQ(Rect(p.ClipBox), "10,10,320,320");
  EXPECT_EQ(Rect(p.Box), "5,5,330,330");
  // A colour is not positioned, so its origin box stays empty.
  EXPECT_EQ(Rect(p.OriginBox), "0,0,0,0");
  // With no image the colour is layer 0.
  p = b.Paint("background-color: red; background-clip: content-box", 0);
  EXPECT_EQ(Rect(p.ClipBox), "20,20,300,300");
  // A single layer exists, so both 1, one past the end, and -1 must be refused.
  b.Paint("background-color: red", 1, false);
  b.Paint("background-color: red", -1, false);
  // Radii against the border box.
  p = b.Paint("background-color: red; border-radius: 10%", 0);
  // 10% of the border box width of 330, not of the content width, which would give 30.
  EXPECT_FLOAT_EQ(p.Radii.TopLeftX, 33);
}

TEST(Background, ShorterListsCycle)
{
  BackgroundCase b;
  const char* decl = "background-image: url(wide.png), url(wide.png), url(wide.png); background-repeat: no-repeat, repeat-x";
  // Two repeat values serve three layers, so layer 2 wraps round to the first value, no-repeat
  // (3), and layer 1 has repeat-x (1).
  EXPECT_EQ(b.Paint(decl, 0).Repeat, 3);
  EXPECT_EQ(b.Paint(decl, 1).Repeat, 1);
  EXPECT_EQ(b.Paint(decl, 2).Repeat, 3);
  const char* positions = "background-image: url(wide.png), url(wide.png), url(wide.png); background-position: 0 0, 100% 100%";
  // Layer 2 wraps round to 0 0. Layer 1 uses 100% 100%: 10 + (320 - 100) = 230 and 10 + (320 - 50)
  // = 280.
  EXPECT_EQ(Rect(b.Paint(positions, 2).Box), "10,10,100,50");
  EXPECT_EQ(Rect(b.Paint(positions, 1).Box), "230,280,100,50");
}

TEST(Background, FixedAttachment)
{
  wltest::TestContainer container;
  container.ImageSizes["wide.png"] = MakeSize(100, 50);
  FixtureNode root(nullptr, &container);
  root.Apply("background: url(wide.png) fixed 100% 0");
  root.Compute();
  FixtureNode child(&root);
  child.Apply("background: url(wide.png) fixed 100% 0");
  child.Compute();
  const TQuillonPosition viewport = TQuillonPosition::Create(0, 0, 800, 600);
  TQuillonBackgroundLayerPaint paint;
  // With no padding or border the element's boxes coincide, so its own area is exactly the
  // rectangle passed in.
  const TQuillonMargins none;
  ASSERT_TRUE(root.Style().Background->GetLayerPaint(0, TQuillonPosition::Create(8, 8, 200, 100), &root, none, none,
                                                     paint, &viewport));
  EXPECT_TRUE(paint.IsRoot);
  EXPECT_EQ(paint.Attachment, 1);
  EXPECT_EQ(Rect(paint.OriginBox), "0,0,800,600");
  // 100% of the free viewport width: 800 - 100 = 700. The element's rectangle at (8, 8) plays no
  // part.
  EXPECT_EQ(Rect(paint.Box), "700,0,100,50");
  // Without a viewport, and on an element that is not the root, the element's own area.
  ASSERT_TRUE(root.Style().Background->GetLayerPaint(0, TQuillonPosition::Create(8, 8, 200, 100), &root, none, none,
                                                     paint, nullptr));
  EXPECT_EQ(Rect(paint.OriginBox), "8,8,200,100");
  // Same declaration and viewport as the root, so being the root is the one thing that makes the
  // difference.
  ASSERT_TRUE(child.Style().Background->GetLayerPaint(0, TQuillonPosition::Create(8, 8, 200, 100), &child, none, none,
                                                      paint, &viewport));
  EXPECT_FALSE(paint.IsRoot);
  EXPECT_EQ(Rect(paint.OriginBox), "8,8,200,100");
}

TEST(Background, LayerCountAndKinds)
{
  struct Case {
    const char* declarations;
    int count;
    // Digits: 0 none, 1 colour, 2 image, 3 linear, 4 radial, 5 conic. The colour's place follows
    // the images even when the count leaves it out: an image and a gradient without a colour give
    // count 2 and "231".
    const char* kinds;  // kind of layers 0..count, then one past
    // Independent of the count: a red with alpha 0 is counted as a layer, and so is a lone none,
    // yet both backgrounds are transparent.
    bool transparent;
  } cases[] = {
      {"background-color: red", 1, "10", false},
      {"background-color: transparent", 0, "1", true},
      {"background-color: rgba(255, 0, 0, 0)", 1, "10", true},
      {"background-image: url(a.png), linear-gradient(red, blue)", 2, "231", false},
      {"background-image: radial-gradient(red, blue), conic-gradient(red, blue), none", 3, "4501", false},
      {"background-image: none", 1, "01", true},
      {"background-image: url(a.png), 12px", 1, "21", false},
      {"background: url(a.png) white", 2, "210", false},
  };
  for (const Case& c : cases) {
    wltest::TestContainer container;
    FixtureNode e(nullptr, &container);
    e.Apply(c.declarations);
    const TQuillonBackground& bg = *e.Compute().Background;
    EXPECT_EQ(bg.GetLayerCount(), c.count) << c.declarations;
    std::string kinds;
    for (int i = 0; i <= c.count; ++i)
      kinds += std::to_string(bg.GetLayerKind(i));
    EXPECT_EQ(kinds, c.kinds) << c.declarations;
    EXPECT_EQ(bg.GetLayerKind(-1), LayerNone);
    EXPECT_EQ(bg.IsTransparent(), c.transparent) << c.declarations;
  }
  TQuillonBackground bg;
  EXPECT_EQ(bg.GetImageLayer(0), nullptr);
  // A background nobody has filled in still has a colour layer at 0, though no image layer.
  ASSERT_NE(bg.GetColorLayer(0), nullptr);
  EXPECT_EQ(bg.GetColorLayer(1), nullptr);
}

TEST(Background, ImagesAreLoadedAndDrawn)
{
  wltest::TestContainer container;
  container.ImageSizes["a.png"] = MakeSize(10, 10);
  FixtureNode e(nullptr, &container);
  e.Apply("background: url(a.png), linear-gradient(currentcolor, blue), radial-gradient(red, blue), "
          "conic-gradient(red, blue) green; color: lime",
          "http://example.test/css/");
  const TQuillonBackground& bg = *e.Compute().Background;
  EXPECT_EQ(bg.BaseUrl, "http://example.test/css/");
  // Of the four images just the url() one asks the container for a load; gradients need none. The
  // request carries the relative name and the base separately.
  ASSERT_EQ(container.ImageRequests.size(), 1u);
  EXPECT_EQ(container.ImageRequests[0], "a.png|http://example.test/css/");
  ASSERT_EQ(bg.GetImageLayer(0)->Url, "a.png");
  // Back to front: layer 4, the colour, is drawn first and layer 0, the first image listed, last
  // and so on top. Five layers give five drawing calls.
  for (int layer = bg.GetLayerCount() - 1; layer >= 0; --layer) {
    TQuillonBackgroundLayerPaint paint;
    ASSERT_TRUE(bg.GetLayerPaint(layer, TQuillonPosition::Create(0, 0, 40, 20), &e, {}, {}, paint, nullptr));
    bg.DrawLayer(nullptr, layer, paint, &container, e.Style().Color);
  }
  ASSERT_EQ(container.Drawing.size(), 5u);
  EXPECT_EQ(container.Drawing[0].rfind("DrawSolidFill", 0), 0u) << container.Drawing[0];
  EXPECT_EQ(container.Drawing[1], "DrawConicGradient");
  EXPECT_EQ(container.Drawing[2], "DrawRadialGradient");
  EXPECT_EQ(container.Drawing[3], "DrawLinearGradient");
  EXPECT_EQ(container.Drawing[4].rfind("DrawImage a.png", 0), 0u) << container.Drawing[4];
  // currentcolor stops take the element's colour.
  TQuillonBackgroundLayerPaint paint;
  ASSERT_TRUE(bg.GetLayerPaint(1, TQuillonPosition::Create(0, 0, 40, 20), &e, {}, {}, paint, nullptr));
  const auto linear = bg.BuildLinearLayer(1, paint, e.Style().Color);
  ASSERT_TRUE(linear);
  // The element's colour is lime, whose green is 255, and the first stop is the currentcolor one.
  EXPECT_EQ(linear->ColorPoints.front().Color.G, 255);
  // Layer 1 is linear, so the radial builder answers null.
  EXPECT_EQ(bg.BuildRadialLayer(1, paint, e.Style().Color), nullptr);
  // An empty positioning area draws nothing.
  container.Drawing.clear();
  // A width of 0 still yields a paint; it is DrawLayer that then makes no call. The list is
  // cleared first because it holds the five earlier calls.
  ASSERT_TRUE(bg.GetLayerPaint(1, TQuillonPosition::Create(0, 0, 0, 20), &e, {}, {}, paint, nullptr));
  bg.DrawLayer(nullptr, 1, paint, &container, e.Style().Color);
  EXPECT_TRUE(container.Drawing.empty());
}

}  // namespace
