#include <gtest/gtest.h>

#include "LayoutFixture.h"
#include "Quillon.CssProperties.h"
#include "Quillon.FormattingContext.h"

using namespace layouttest;

namespace {

// A page laid out at 800 pixels; the body has no margin.
std::unique_ptr<TQuillonDocument> Page(const std::string& body, const std::string& css = "")
{
  auto doc = Load("<!DOCTYPE html><html><body style='margin:0'>" + body + "</body></html>", css);
  doc->Render(800);
  return doc;
}

// The border box of the element's box in page coordinates.
TQuillonPosition BorderBoxOf(const TQuillonDocument& doc, const char* id)
{
  TQuillonRenderItem* box = BoxOf(doc, id);
  if (!box)
    return TQuillonPosition::Create(-1, -1, -1, -1);
  TQuillonPosition r = box->BorderBox();
  for (const TQuillonRenderBox* p = box->Parent; p; p = p->Parent) {
    r.X += p->Pos.X;
    r.Y += p->Pos.Y;
  }
  return r;
}

struct BoxCase {
  const char* body;
  const char* id;
  float x, y, width, height;
};

void ExpectBoxes(const BoxCase* cases, size_t n, const std::string& suffix = "")
{
  for (size_t i = 0; i < n; ++i) {
    const BoxCase& c = cases[i];
    auto doc = Page(c.body + suffix);
    const TQuillonPosition r = BorderBoxOf(*doc, c.id);
    EXPECT_NEAR(r.X, c.x, 0.01) << c.body;
    EXPECT_NEAR(r.Y, c.y, 0.01) << c.body;
    EXPECT_NEAR(r.Width, c.width, 0.01) << c.body;
    EXPECT_NEAR(r.Height, c.height, 0.01) << c.body;
  }
}

}  // namespace

TEST(BlockLayout, Sizing)
{
  const BoxCase cases[] = {
      {"<div id=a style='width:300px;box-sizing:border-box;padding:10px;border:5px solid'></div>", "a", 0, 0, 300, 30},
      {"<div id=a style='max-width:200px;height:10px'></div>", "a", 0, 0, 200, 10},
      {"<div id=a style='min-width:300px;max-width:200px;height:10px'></div>", "a", 0, 0, 300, 10},
      {"<div id=a style='height:50%'></div>", "a", 0, 0, 800, 0},
      {"<div id=a style='width:300px;aspect-ratio:2'></div>", "a", 0, 0, 300, 150},
      {"<div id=a style='width:200px;margin:0 auto;height:5px'></div>", "a", 300, 0, 200, 5},
      {"<div id=a style='width:50%;padding:0 10%;height:5px'></div>", "a", 0, 0, 560, 5},
      {"<div style='width:100px'><div id=a style='width:300px;height:5px'></div></div>", "a", 0, 0, 300, 5},
      {"<div id=a style='height:20px;max-height:10px;min-height:15px'></div>", "a", 0, 0, 800, 15},
      {"<div id=a style='height:40px;box-sizing:border-box;padding:5px'></div>", "a", 0, 0, 800, 40},
  };
  ExpectBoxes(cases, std::size(cases));
}

// A margin that -webkit alignment replaces is not counted twice: the box lies where its margins
// say, centred or pushed to the side, whatever margin it had before.
TEST(BlockLayout, WebkitAlignmentReplacesTheMargins)
{
  const struct {
    const char* align;
    float x;
  } cases[] = {{"-webkit-center", 350}, {"-webkit-right", 700}, {"-webkit-left", 0}};
  for (const auto& c : cases) {
    auto doc = Page(std::string("<div style='text-align:") + c.align +
                    "'><div id=a style='width:100px;height:5px;margin-left:40px'></div></div>");
    const TQuillonRenderItem* a = BoxOf(*doc, "a");
    EXPECT_EQ(a->Pos.X, c.x) << c.align;
    EXPECT_EQ(a->MarginBox().X, 0) << c.align;
  }
  // Margins collapse with the children of neither a flow-root nor a flex container.
  auto doc = Page("<div id=r style='display:flow-root'><div style='margin-top:20px;height:5px'></div></div>"
                  "<div id=f style='display:flex;margin-top:3px'><div style='margin-top:20px;height:5px'></div></div>");
  EXPECT_EQ(BorderBoxOf(*doc, "r").Height, 25);
  EXPECT_EQ(BoxOf(*doc, "r")->Margins.Top, 0);
  EXPECT_EQ(BoxOf(*doc, "f")->Margins.Top, 3);
}

// The width clamped by max-width is laid out again at the content width: for a border-box box
// the padding is not taken off twice.
TEST(BlockLayout, SecondLayoutAtTheClampedWidth)
{
  auto doc = Page("<div id=a style='width:300px;max-width:200px;box-sizing:border-box;padding:10px'>"
                  "<div id=c style='height:10px'></div></div>");
  EXPECT_EQ(BorderBoxOf(*doc, "a").Width, 200);
  EXPECT_EQ(BorderBoxOf(*doc, "c").Width, 180);
  // A float placed during the first layout does not survive it.
  doc = Page("<div id=a style='max-width:200px'><div id=f style='float:left;width:150px;height:10px'></div>"
             "<div id=g style='float:left;width:100px;height:10px'></div><div></div></div>");
  EXPECT_EQ(BorderBoxOf(*doc, "f").X, 0);
  EXPECT_EQ(BorderBoxOf(*doc, "g").X, 0);  // does not fit beside the first at 200
  EXPECT_EQ(BorderBoxOf(*doc, "g").Y, 10);
}

TEST(BlockLayout, MarginCollapsing)
{
  const BoxCase cases[] = {
      // Siblings: the larger margin; a negative top margin adds.
      {"<div style='margin-bottom:20px;height:10px'></div><div id=b style='margin-top:30px;height:10px'></div>", "b", 0,
       40, 800, 10},
      {"<div style='margin-bottom:20px;height:10px'></div><div id=b style='margin-top:10px;height:10px'></div>", "b", 0,
       30, 800, 10},
      {"<div style='margin-bottom:20px;height:10px'></div><div id=b style='margin-top:-5px;height:10px'></div>", "b", 0,
       25, 800, 10},
      // An empty box between two: one gap of 20.
      {"<div style='margin:20px 0;height:10px'></div><div style='margin:10px 0 20px'></div>"
       "<div id=b style='margin:20px 0;height:10px'></div>",
       "b", 0, 50, 800, 10},
      // An empty box with a larger margin: the largest of the adjoining margins.
      {"<div style='margin-bottom:10px;height:10px'></div><div style='margin:0 0 40px'></div>"
       "<div id=b style='margin-top:20px;height:10px'></div>",
       "b", 0, 50, 800, 10},
      // First child's margin moves to the parent; the parent's top padding stops it.
      {"<div id=p style='margin-top:10px'><div id=c style='margin-top:25px;height:10px'></div></div>", "p", 0, 25, 800,
       10},
      {"<div id=p style='margin-top:10px'><div id=c style='margin-top:25px;height:10px'></div></div>", "c", 0, 25, 800,
       10},
      {"<div id=p style='padding-top:1px'><div id=c style='margin-top:25px;height:10px'></div></div>", "c", 0, 26, 800,
       10},
      // The last child's bottom margin moves out of an auto-height parent.
      {"<div id=p><div style='margin-bottom:15px;height:10px'></div></div><div id=n style='height:1px'></div>", "p", 0,
       0, 800, 10},
      {"<div id=p><div style='margin-bottom:15px;height:10px'></div></div><div id=n style='height:1px'></div>", "n", 0,
       25, 800, 1},
      {"<div id=p style='padding-bottom:2px'><div style='margin-bottom:15px;height:10px'></div></div>", "p", 0, 0, 800,
       27},
      // Overflow other than visible stops the collapse with the parent.
      {"<div id=p style='overflow:hidden'><div id=c style='margin-top:25px;height:10px'></div></div>", "c", 0, 25, 800,
       10},
      {"<div id=p style='overflow:hidden'><div id=c style='margin-top:25px;height:10px'></div></div>", "p", 0, 0, 800,
       35},
  };
  ExpectBoxes(cases, std::size(cases));
}

// The pages end with an empty block, so that the floats are placed by block flow, not by lines.
TEST(BlockLayout, FloatsAndClearance)
{
  const BoxCase cases[] = {
      {"<div id=f style='float:left;width:100px;height:50px'></div>", "f", 0, 0, 100, 50},
      {"<div id=f style='float:right;width:100px;height:50px'></div>", "f", 700, 0, 100, 50},
      {"<div style='float:left;width:100px;height:50px'></div><div id=f style='float:left;width:100px;height:20px'>"
       "</div>",
       "f", 100, 0, 100, 20},
      // A float that does not fit goes down to where it fits.
      {"<div style='float:left;width:500px;height:50px'></div><div id=f style='float:left;width:400px;height:20px'>"
       "</div>",
       "f", 0, 50, 400, 20},
      // Clearance, then collapsing with the sibling's bottom margin.
      {"<div style='float:left;width:100px;height:100px'></div><div style='height:50px;margin-bottom:20px'></div>"
       "<div id=c style='clear:both;margin-top:30px;height:10px'></div>",
       "c", 0, 110, 800, 10},
      {"<div style='float:left;width:100px;height:120px'></div><div id=c style='clear:left;height:10px'></div>", "c", 0,
       120, 800, 10},
      // Boxes that establish a formatting context stay beside the floats.
      {"<div style='width:600px'><div style='float:left;width:200px;height:50px'></div>"
       "<div id=o style='overflow:hidden;height:10px'></div></div>",
       "o", 200, 0, 400, 10},
      // An in-flow block does not avoid floats.
      {"<div style='float:left;width:200px;height:50px'></div><div id=b style='height:10px'></div>", "b", 0, 0, 800,
       10},
      // A block that establishes a context contains its floats; one that does not is as tall as its flow.
      {"<div id=p style='overflow:hidden'><div style='float:left;width:10px;height:70px'></div><div></div></div>", "p", 0, 0, 800,
       70},
      {"<div id=p><div style='float:left;width:10px;height:70px'></div><div></div></div>", "p", 0, 0, 800, 0},
      // Shrink to fit: an auto-width float takes the width of its content.
      {"<div id=f style='float:left'><div style='width:120px;height:5px'></div></div>", "f", 0, 0, 120, 5},
      {"<div id=f style='float:left;max-width:80px'><div style='width:120px;height:5px'></div></div>", "f", 0, 0, 80,
       5},
      {"<div id=f style='float:right;padding:0 5px'><div style='width:120px;height:5px'></div></div>", "f", 670, 0,
       130, 5},
  };
  ExpectBoxes(cases, std::size(cases), "<div></div>");
}

TEST(BlockLayout, AbsoluteChildrenTakeNoRoom)
{
  auto doc = Page("<div id=p><div style='position:absolute;height:50px;width:10px'></div>"
                  "<div id=n style='height:10px'></div></div>");
  EXPECT_EQ(BorderBoxOf(*doc, "n").Y, 0);
  EXPECT_EQ(BorderBoxOf(*doc, "p").Height, 10);
}

TEST(BlockLayout, AnonymousBlocksAndBlocksInInlines)
{
  auto doc = Load("<!DOCTYPE html><div id=d>a<p>b</p>c</div><div id=e><p>x</p> <p>y</p></div>"
                  "<div id=s><span>a<div>b</div>c</span></div>");
  EXPECT_EQ(BoxTree(BoxOf(*doc, "d")), "C:div(X:anon(I:'a') X:p(I:'b') X:anon(I:'c'))");
  EXPECT_EQ(BoxTree(BoxOf(*doc, "e")), "C:div(X:p(I:'x') X:p(I:'y'))");
  EXPECT_EQ(BoxTree(BoxOf(*doc, "s")), "C:div(X:anon(I:span(I:'a')) X:div(I:'b') X:anon(I:span(I:'c')))");
}

TEST(BlockLayout, ListNumbering)
{
  auto doc = Load("<!DOCTYPE html><ol id=o start=5><li id=a>a</li><li id=b>b</li><li id=c>c</li></ol>"
                  "<ul><li id=d>d</li></ul><ol start=x><li id=e>e</li></ol>");
  EXPECT_EQ(doc->GetElementById("a")->GetAttr("list_index", "-"), "5");
  EXPECT_EQ(doc->GetElementById("b")->GetAttr("list_index", "-"), "6");
  EXPECT_EQ(doc->GetElementById("c")->GetAttr("list_index", "-"), "7");
  EXPECT_EQ(doc->GetElementById("d")->GetAttr("list_index", "-"), "-");
  EXPECT_EQ(doc->GetElementById("e")->GetAttr("list_index", "-"), "1");
}

TEST(BlockLayout, VerticalAlignmentInATallerBox)
{
  for (auto [align, shift] : {std::pair{"middle", 100.0f}, {"bottom", 200.0f}, {"top", 0.0f}}) {
    auto doc = Page(std::string("<div id=c style='vertical-align:") + align + "'><div id=k style='height:100px'></div></div>");
    auto* cell = dynamic_cast<TQuillonRenderBlockContext*>(BoxOf(*doc, "c"));
    ASSERT_NE(cell, nullptr);
    cell->Pos.Height = 300;
    cell->AfterLayout();
    EXPECT_EQ(BoxOf(*doc, "k")->Pos.Y, shift) << align;
  }
}

TEST(BlockLayout, Baselines)
{
  auto doc = Page("<div id=p style='padding-top:4px'><div style='margin-top:3px;height:10px'></div>"
                  "<div style='height:20px;border-bottom:2px solid'></div></div>");
  TQuillonRenderItem* p = BoxOf(*doc, "p");
  EXPECT_EQ(p->GetFirstBaseline(), 4 + 3 + 10);
  EXPECT_EQ(p->GetLastBaseline(), 4 + 13 + 22);
}
