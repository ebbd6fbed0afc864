// Image and form-control boxes: sizes from the intrinsic size, the set lengths, the maximums
// and minimums, and the edges around them.
#include <gtest/gtest.h>

#include "LayoutFixture.h"
#include "Quillon.CssProperties.h"
#include "Quillon.HtmlTag.h"
#include "TestContainer.h"

using namespace layouttest;

namespace {

std::string Size(const TQuillonRenderItem* box)
{
  if (!box)
    return "no box";
  std::ostringstream s;
  s << box->Pos.Width << "x" << box->Pos.Height;
  return s.str();
}

struct ImageCase {
  const char* Style;     // of the img, which is a block in a 200-pixel column
  const char* Expected;  // content box, width x height
};

// A control with an intrinsic size of 120 x 20, as the form controls report theirs.
class StubControl : public TQuillonHtmlTag {
public:
  using TQuillonHtmlTag::TQuillonHtmlTag;
  void GetContentSize(TQuillonSizeF& size, float /*availableWidth*/) override { size = TQuillonSizeF{120, 20}; }
  std::unique_ptr<TQuillonRenderBox> CreateRenderItem(TQuillonRenderBox* parentBox) override
  {
    std::unique_ptr<TQuillonRenderBox> box = CreateRenderBox(TQuillonRenderBoxClass::rbInput, this);
    if (box)
      box->Parent = parentBox;
    return box;
  }
};

class ControlContainer : public wltest::TestContainer {
public:
  TQuillonElement* CreateElement(const std::string& tagName, const std::vector<TQuillonHtmlAttribute>& attributes,
                                 TQuillonDocument* doc) override
  {
    if (tagName == "x-control")
      return new StubControl(doc);
    return wltest::TestContainer::CreateElement(tagName, attributes, doc);
  }
};

}  // namespace

TEST(ReplacedBoxes, ImageSizes)
{
  const ImageCase cases[] = {
      {"", "400x300"},
      {"max-width:100%", "200x150"},
      {"width:100px", "100x75"},
      {"height:150px", "200x150"},
      {"width:100px;min-height:200px", "100x200"},  // the width is given: not scaled with the minimum
      {"max-height:150px", "200x150"},
      {"width:50%", "100x75"},
      {"width:100px;height:40px", "100x40"},
      {"width:300px;height:40px;max-width:100%", "200x40"},
      {"height:50%", "400x300"},                     // a percentage of an auto height is auto
      {"width:100px;height:50%", "100x75"},
      {"min-width:500px", "500x375"},
      {"min-height:600px", "800x600"},
      {"max-width:100px;min-width:150px", "150x112.5"},  // minimums win over maximums
      {"width:100px;max-height:60px", "100x60"},
      {"height:600px;max-width:100px", "100x600"},
      {"box-sizing:border-box;width:100px;padding:10px", "100x75"},
  };
  for (const ImageCase& c : cases) {
    wltest::TestContainer container;
    container.ImageSizes["p.png"] = TQuillonSizeF{400, 300};
    auto doc = Load(std::string("<!DOCTYPE html><html><body style='margin:0'><div style='width:200px'>"
                                "<img id=i src=p.png style='display:block;") +
                        c.Style + "'></div></body></html>",
                    "", &container);
    doc->Render(800);
    EXPECT_EQ(Size(BoxOf(*doc, "i")), c.Expected) << c.Style;
  }
}

TEST(ReplacedBoxes, ImageEdgesAndLineHeight)
{
  wltest::TestContainer container;
  container.ImageSizes["p.png"] = TQuillonSizeF{40, 30};
  auto doc = Load("<!DOCTYPE html><html><body style='margin:0;border-top:1px solid'>"
                  "<img id=i src=p.png style='display:block;margin:1px 2px 3px 4px;padding:5px;border:2px solid'>"
                  "<img id=z src=missing.png style='display:block'><div id=after style='height:10px'></div>"
                  "</body></html>",
                  "", &container);
  doc->Render(800);
  const TQuillonRenderItem* i = BoxOf(*doc, "i");
  EXPECT_EQ(wltest::RectText(i->Pos), "11,8,40,30");
  EXPECT_EQ(wltest::RectText(i->MarginBox()), "0,0,60,48");
  // The line the image sits on is as tall as its margin box.
  EXPECT_EQ(doc->GetElementById("i")->GetCss().LineHeightPx, 30 + 1 + 3 + 10 + 4);
  // A picture without a size takes no room.
  EXPECT_EQ(Size(BoxOf(*doc, "z")), "0x0");
  EXPECT_EQ(BoxOf(*doc, "after")->Pos.Y, 48);
}

TEST(ReplacedBoxes, ImageWithOneIntrinsicSize)
{
  // A picture that reports only a width: ratio steps fall back to the intrinsic height, never a
  // division by zero.
  wltest::TestContainer container;
  container.ImageSizes["w.png"] = TQuillonSizeF{100, 0};
  container.ImageSizes["h.png"] = TQuillonSizeF{0, 100};
  auto doc = Load("<!DOCTYPE html><html><body style='margin:0'>"
                  "<img id=a src=w.png style='display:block;max-height:50px'>"
                  "<img id=b src=h.png style='display:block;max-width:50px'>"
                  "<img id=c src=h.png style='display:block;height:40px'>"
                  "</body></html>",
                  "", &container);
  doc->Render(800);
  EXPECT_EQ(Size(BoxOf(*doc, "a")), "100x0");
  EXPECT_EQ(Size(BoxOf(*doc, "b")), "0x100");
  EXPECT_EQ(Size(BoxOf(*doc, "c")), "0x40");
}

TEST(ReplacedBoxes, FormControlSizes)
{
  const ImageCase cases[] = {
      {"", "120x20"},
      {"width:150px;box-sizing:border-box;padding:5px", "140x20"},
      {"width:150px;padding:5px", "150x20"},
      {"width:50%", "100x20"},
      {"height:30px;box-sizing:border-box;padding:5px;border:1px solid", "120x18"},
      {"height:30px", "120x30"},
      {"height:0", "120x20"},               // no height: the intrinsic one
      {"min-width:300px;max-height:5px", "120x20"},  // no minimum or maximum applies
  };
  for (const ImageCase& c : cases) {
    ControlContainer container;
    auto doc = Load(std::string("<!DOCTYPE html><html><body style='margin:0'><div style='width:200px'>"
                                "<x-control id=c style='display:block;") +
                        c.Style + "'></x-control></div></body></html>",
                    "", &container);
    doc->Render(800);
    ASSERT_NE(dynamic_cast<TQuillonRenderInput*>(BoxOf(*doc, "c")), nullptr) << c.Style;
    EXPECT_EQ(Size(BoxOf(*doc, "c")), c.Expected) << c.Style;
  }
}

TEST(ReplacedBoxes, TheDocumentsFormControls)
{
  // Check boxes and radio buttons are 16 by 16 unless a size is set; the box of every control
  // comes from the layout engine.
  auto doc = Load("<!DOCTYPE html><html><body style='margin:0'>"
                  "<input type=checkbox id=c style='display:block'><input type=radio id=r style='display:block;margin:4px'>"
                  "<input type=checkbox id=w style='display:block;width:150px;box-sizing:border-box;padding:5px'>"
                  "<div id=after style='height:10px'></div></body></html>");
  doc->Render(800);
  for (const char* id : {"c", "r", "w"})
    EXPECT_NE(dynamic_cast<TQuillonRenderInput*>(BoxOf(*doc, id)), nullptr) << id;
  EXPECT_EQ(Size(BoxOf(*doc, "c")), "16x16");
  EXPECT_EQ(Size(BoxOf(*doc, "r")), "16x16");
  EXPECT_EQ(Size(BoxOf(*doc, "w")), "140x16");
  EXPECT_EQ(wltest::RectText(BoxOf(*doc, "r")->Pos), "4,20,16,16");
  EXPECT_EQ(BoxOf(*doc, "after")->Pos.Y, 16 + 24 + 26);
}
