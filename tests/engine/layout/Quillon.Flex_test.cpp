// Flex layout: factors as thousandths, freezing at min and max, distribution of free space, the
// container's lines and its fix-up of the children.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "LayoutFixture.h"
#include "TestContainer.h"

using namespace layouttest;

namespace {

struct Laid {
  std::unique_ptr<TQuillonDocument> doc;
  std::vector<TQuillonPosition> items;  // border boxes of i0, i1, ... relative to the container
};

// A flex container with the style and items with the styles, laid out at 800.
Laid Flex(wltest::TestContainer& container, const std::string& style, const std::vector<std::string>& items)
{
  std::string html = "<!DOCTYPE html><body style='margin:0'><div id=f style='display:flex;" + style + "'>";
  for (size_t i = 0; i < items.size(); ++i)
    html += "<div id=i" + std::to_string(i) + " style='height:10px;" + items[i] + "'></div>";
  html += "</div><div></div>";
  Laid r{Load(html, "", &container), {}};
  r.doc->Render(800);
  for (size_t i = 0; i < items.size(); ++i)
    r.items.push_back(BoxOf(*r.doc, ("i" + std::to_string(i)).c_str())->BorderBox());
  return r;
}

}  // namespace

TEST(FlexLayout, GrowAndShrink)
{
  struct Case {
    const char* name;
    std::string container;
    std::vector<std::string> items;
    std::vector<float> widths;
  } cases[] = {
      {"grow 1/2/1 shares 400 px", "width:700px", {"width:100px;flex-grow:1", "width:100px;flex-grow:2",
                                                   "width:100px;flex-grow:1"}, {200, 300, 200}},
      {"factors summing to 0.5 take half the free space", "width:500px",
       {"width:100px;flex-grow:0.25", "width:100px;flex-grow:0.25"}, {175, 175}},
      {"a maximum freezes the item, the others take the rest", "width:500px",
       {"width:100px;flex-grow:1;max-width:120px", "width:100px;flex-grow:1"}, {120, 380}},
      {"flex-shrink 0 everywhere: the items overflow", "width:300px",
       {"width:200px;flex-shrink:0", "width:200px;flex-shrink:0"}, {200, 200}},
      {"a negative flex-shrink counts as 1", "width:300px", {"width:200px;flex-shrink:-2", "width:200px"},
       {150, 150}},
      {"a negative flex-grow counts as 0", "width:300px", {"width:100px;flex-grow:-1", "width:100px;flex-grow:1"},
       {100, 200}},
      {"shrink weighted by the base size, frozen at the minimum", "width:500px",
       {"width:300px", "width:300px;flex-shrink:3", "width:100px;min-width:90px"}, {252.5f, 157.5f, 90}},
      {"an automatic minimum below a width of its own", "width:100px", {"width:300px"}, {100}},
  };
  wltest::TestContainer container;
  for (const Case& c : cases) {
    Laid r = Flex(container, c.container, c.items);
    for (size_t i = 0; i < c.widths.size(); ++i)
      EXPECT_FLOAT_EQ(r.items[i].Width, c.widths[i]) << c.name << " item " << i;
  }
}

TEST(FlexLayout, Distribution)
{
  struct Case {
    const char* name;
    std::string container;
    size_t n;
    std::vector<float> lefts;
  } cases[] = {
      {"space-between with one item is flex-start", "width:300px;justify-content:space-between", 1, {0}},
      {"space-around with one item is centred", "width:300px;justify-content:space-around", 1, {125}},
      {"space-evenly with negative free space is centred", "width:80px;justify-content:space-evenly", 2, {-10, 40}},
      {"space-between", "width:300px;justify-content:space-between", 3, {0, 125, 250}},
      // 31 px over 7 gaps: Single arithmetic leaves a remainder of 2e-6, which adds a whole pixel
      // before the first item.
      {"whole-pixel step from the remainder", "width:331px;justify-content:space-evenly", 6,
       {5.428571f, 59.85714f, 114.2857f, 168.7143f, 223.1429f, 277.5714f}},
      {"row-reverse starts at the end", "width:300px;flex-direction:row-reverse", 2, {250, 200}},
      {"a gap between items", "width:300px;column-gap:7px", 3, {0, 57, 114}},
  };
  wltest::TestContainer container;
  for (const Case& c : cases) {
    Laid r = Flex(container, c.container, std::vector<std::string>(c.n, "width:50px;flex-shrink:0"));
    for (size_t i = 0; i < c.lefts.size(); ++i)
      EXPECT_NEAR(r.items[i].X, c.lefts[i], 1e-3) << c.name << " item " << i;
  }
}

TEST(FlexLayout, LinesAndOrder)
{
  wltest::TestContainer container;
  {
    // A column container of auto height without max-height never wraps; its height is the
    // longest line, which is not flexed.
    Laid r = Flex(container, "flex-direction:column;flex-wrap:wrap",
                  {"height:30px;flex-grow:1", "height:40px"});
    EXPECT_FLOAT_EQ(r.items[0].Height, 30);
    EXPECT_FLOAT_EQ(r.items[1].Y, 30);
    EXPECT_FLOAT_EQ(BoxOf(*r.doc, "f")->Pos.Height, 70);
  }
  {
    // A single line stretches to the container even with align-content flex-start.
    Laid r = Flex(container, "height:50px;align-content:flex-start", {"width:10px;height:auto"});
    EXPECT_FLOAT_EQ(r.items[0].Height, 50);
  }
  {
    // Equal order keeps document order; other values sort, ties by document order.
    Laid r = Flex(container, "width:300px", {"width:10px;order:1", "width:10px", "width:10px;order:1",
                                              "width:10px;order:-1"});
    EXPECT_EQ((std::vector<float>{r.items[3].X, r.items[1].X, r.items[0].X, r.items[2].X}),
              (std::vector<float>{0, 10, 20, 30}));
  }
  {
    // wrap-reverse: the first line at the cross end; align-content stretch shares free space.
    Laid r = Flex(container, "width:100px;height:100px;flex-wrap:wrap-reverse;align-content:flex-start",
                  {"width:60px", "width:60px"});
    EXPECT_FLOAT_EQ(r.items[0].Y, 90);
    EXPECT_FLOAT_EQ(r.items[1].Y, 80);
    Laid s = Flex(container, "width:100px;height:100px;flex-wrap:wrap", {"width:60px;height:auto", "width:60px;height:auto"});
    EXPECT_FLOAT_EQ(s.items[0].Height, 50);
    EXPECT_FLOAT_EQ(s.items[1].Y, 50);
  }
  {
    // In a column container flex-basis content is fit-content: the outer height of the content.
    wltest::TestContainer c2;
    auto doc = Load("<!DOCTYPE html><body style='margin:0'><div style='display:flex;flex-direction:column;"
                    "height:300px'><div id=a style='flex-basis:content;padding:5px'><div style='height:40px'>"
                    "</div></div></div><div></div>",
                    "", &c2);
    doc->Render(800);
    EXPECT_FLOAT_EQ(BoxOf(*doc, "a")->BorderBox().Height, 50);
  }
}

TEST(FlexLayout, FixupWrapsTextAndDropsLeadingSpace)
{
  auto doc = Load("<body><div id=f style='display:flex'>  <span>a</span> text <div></div> more  </div>");
  // The span is blockified as an item; the text runs get anonymous blocks.
  EXPECT_EQ(BodyTree(*doc), "C:body(F:div(X:span(I:'a') X:anon(I:' text ') X:div X:anon(I:' more  ')))");
}

TEST(FlexLayout, NestedContainerCountsItsGapsOnce)
{
  // A flex container with a gap as an item of another: its automatic minimum is its items plus
  // one gap, not two.
  wltest::TestContainer container;
  auto doc = Load("<!DOCTYPE html><body style='margin:0'><div style='display:flex;width:500px'><div id=i "
                  "style='display:flex;flex:none;gap:6px'><div style='width:16px;height:16px;flex:none'></div>"
                  "<div style='width:90px;height:14px'></div></div></div><div></div>",
                  "", &container);
  doc->Render(800);
  EXPECT_FLOAT_EQ(BoxOf(*doc, "i")->BorderBox().Width, 112);
}
