/*
 * Checks what drawing a document paints, and in which order, by comparing lines of a text log
 * instead of pixels. Apart from the last test, each one loads HTML through Page, sets positions,
 * borders or line fragments on the stub boxes by hand, draws, and reads the log that the test
 * container kept. The expected coordinates are therefore simple sums over the numbers set in the
 * same test. The geometry has to be set after loading and before drawing.
 */
#include <gtest/gtest.h>

#include "ElementMakers.h"
#include "Quillon.Document.h"
#include "StubBoxes.h"
#include "TestContainer.h"

using namespace domtest;

namespace {

struct Page {
  // The factory has to exist before the document is created, because the boxes are built while
  // loading. Members are destroyed in reverse order, so the document goes before the container and
  // the factory it was made with.
  StubBoxFactory factory;
  TestElementClasses classes;
  wltest::TestContainer container;
  std::unique_ptr<TQuillonDocument> doc;

  explicit Page(const std::string& html, const std::string& css = "")
  {
    doc = TQuillonDocument::CreateFromString(html, &container, "", css);
  }
  // Gives null both for an unknown id and for an element without a box, such as one with display
  // none. The cast relies on the boxes coming from the stub factory above.
  StubBox* Box(const std::string& id)
  {
    TQuillonElement* e = doc->GetElementById(id);
    return e ? static_cast<StubBox*>(e->GetFirstRenderItem()) : nullptr;
  }
  // Finds the first element with this tag, for elements such as body that carry no id in the
  // markup. Later ones with the same tag are not reachable this way.
  StubBox* BoxOf(const std::string& tag)
  {
    for (const auto& e : doc->Elements())
      if (e->GetTagName() == tag)
        return static_cast<StubBox*>(e->GetFirstRenderItem());
    return nullptr;
  }
  std::vector<std::string> Draw(const TQuillonPosition* clip)
  {
    // Both logs are emptied first, so a page can be drawn several times and each result holds the
    // lines of that call alone.
    container.Drawing.clear();
    container.SolidFills.clear();
    doc->Draw(nullptr, 0, 0, clip);
    return container.Drawing;
  }
};

std::string Rect(const TQuillonPosition& p)
{
  char buf[96];
  // %g drops trailing zeros, so whole coordinates read as "8" and not "8.000000", which keeps the
  // expected strings short.
  std::snprintf(buf, sizeof buf, "%g,%g,%g,%g", static_cast<double>(p.X), static_cast<double>(p.Y),
                static_cast<double>(p.Width), static_cast<double>(p.Height));
  return buf;
}

std::string Joined(const std::vector<std::string>& lines)
{
  std::string s;
  for (const std::string& l : lines)
    s += l + "\n";
  return s;
}

}  // namespace

// A transparent root paints the body's background over the whole visible area; the body then
// paints none, but still its borders.
TEST(Paint, RootPaintsTheBodysBackground)
{
  Page page("<!DOCTYPE html><body style='background: rgb(255,0,0); border: 3px solid blue'>x</body>");
  StubBox* body = page.BoxOf("body");
  ASSERT_NE(body, nullptr);
  // Pos is the content box; borders lie outside it. With 3 on each side the border box expected
  // below is 8-3=5 for x and y, 784+6=790 wide and 100+6=106 high.
  body->Pos = TQuillonPosition::Create(8, 8, 784, 100);
  body->Borders = TQuillonMargins{3, 3, 3, 3};
  const TQuillonPosition clip = TQuillonPosition::Create(0, 0, 800, 600);
  const std::vector<std::string> lines = page.Draw(&clip);
  ASSERT_EQ(lines.size(), 2u) << Joined(lines);
  // rfind with position 0 only matches at the start, so this is a prefix test and the rest of the
  // log line is left open. The box of the fill is compared separately through SolidFills.
  EXPECT_EQ(lines[0].rfind("DrawSolidFill #FF0000FF", 0), 0u) << lines[0];
  ASSERT_EQ(page.container.SolidFills.size(), 1u);
  EXPECT_EQ(Rect(page.container.SolidFills[0].Box), "0,0,800,600");
  EXPECT_EQ(Rect(page.container.SolidFills[0].ClipBox), "0,0,800,600");
  EXPECT_EQ(lines[1], "DrawBorders 5,5,790,106 3,3,3,3");

  // With a background of its own, the root keeps it and the body paints its own.
  Page both("<!DOCTYPE html><html style='background: rgb(0,0,255)'><body style='background: rgb(255,0,0)'>x");
  // This body has no border, so its fill is exactly the box set here.
  both.BoxOf("body")->Pos = TQuillonPosition::Create(8, 8, 100, 50);
  const std::vector<std::string> two = both.Draw(&clip);
  ASSERT_EQ(two.size(), 2u) << Joined(two);
  EXPECT_EQ(two[0].rfind("DrawSolidFill #0000FFFF", 0), 0u);
  EXPECT_EQ(two[1].rfind("DrawSolidFill #FF0000FF", 0), 0u);
  EXPECT_EQ(Rect(both.container.SolidFills[1].Box), "8,8,100,50");

  // A block outside the clip paints nothing; the root always paints.
  const TQuillonPosition far = TQuillonPosition::Create(0, 5000, 800, 600);
  // The body spans y 8 to 58 and the clip starts at 5000, so one line remains. The root's fill
  // follows the clip rather than a box position.
  const std::vector<std::string> clipped = both.Draw(&far);
  ASSERT_EQ(clipped.size(), 1u) << Joined(clipped);
  EXPECT_EQ(Rect(both.container.SolidFills[0].Box), "0,5000,800,600");
}

TEST(Paint, InlineBordersAreSlicedOverLineFragments)
{
  Page page("<!DOCTYPE html><p><span id=s style='border: 1px solid red; border-left-width: 2px; "
            "border-right-width: 2px'>a b c</span></p>");
  StubBox* span = page.Box("s");
  ASSERT_NE(span, nullptr);
  // The order here is left, right, top, bottom, while the log prints left, top, right, bottom. The
  // first fragment keeps its left border (2,1,0,1), the middle one has neither side (0,1,0,1) and
  // the last keeps the right (0,1,2,1).
  span->Borders = TQuillonMargins{2, 2, 1, 1};
  span->Fragments = {TQuillonPosition::Create(50, 0, 100, 18), TQuillonPosition::Create(0, 18, 300, 18),
                     TQuillonPosition::Create(0, 36, 40, 18)};
  const std::vector<std::string> lines = page.Draw(nullptr);
  ASSERT_EQ(lines.size(), 3u) << Joined(lines);
  EXPECT_EQ(lines[0], "DrawBorders 50,0,100,18 2,1,0,1");
  EXPECT_EQ(lines[1], "DrawBorders 0,18,300,18 0,1,0,1");
  EXPECT_EQ(lines[2], "DrawBorders 0,36,40,18 0,1,2,1");
  // A fragment outside the clip is skipped.
  const TQuillonPosition clip = TQuillonPosition::Create(0, 20, 800, 10);
  // The clip covers y 20 to 30. The first fragment ends at 18 and the last starts at 36, so only
  // the middle one, from 18 to 36, is touched.
  EXPECT_EQ(Joined(page.Draw(&clip)), "DrawBorders 0,18,300,18 0,1,0,1\n");
}

TEST(Paint, UnderlineStopsAtAnImageAndResumesAfterIt)
{
  Page page("<!DOCTYPE html><p><span id=u style='text-decoration: underline; color: rgb(0,128,0)'>ab<img id=i>cd"
            "</span></p>");
  StubBox* span = page.Box("u");
  ASSERT_NE(span, nullptr);
  // Text, image and text, in that order; the indexes below depend on it.
  ASSERT_EQ(span->Children.size(), 3u);
  span->Fragments = {TQuillonPosition::Create(10, 20, 100, 16)};
  span->Children[0]->Pos = TQuillonPosition::Create(10, 20, 20, 16);
  span->Children[1]->Pos = TQuillonPosition::Create(30, 20, 40, 16);
  span->Children[2]->Pos = TQuillonPosition::Create(70, 20, 20, 16);
  // The line's height is 20 + 0.8*16 + 2 = 34.8. The first piece runs from 10 to the image's left
  // edge at 30. The second starts behind the image at 70 and goes on to the fragment's right edge,
  // 10+100=110, not to the end of the last text at 90.
  const std::vector<std::string> lines = page.Draw(nullptr);
  ASSERT_EQ(lines.size(), 2u) << Joined(lines);
  // Underline at the top plus the ascent (0.8 em) plus 2.
  EXPECT_EQ(lines[0].rfind("DrawLine 10,34.8,30,34.8 #008000FF", 0), 0u) << lines[0];
  EXPECT_EQ(lines[1].rfind("DrawLine 70,34.8,110,34.8 #008000FF", 0), 0u) << lines[1];
}

TEST(Paint, NumberedListMarkers)
{
  Page page("<!DOCTYPE html><ol><li id=a list_index=3>x</li><li id=b>y</li><li id=c list_index=x7>z</li>"
            "<li id=d style='list-style-position: inside' list_index=12>w</li></ol>");
  for (const char* id : {"a", "b", "c", "d"}) {
    StubBox* li = page.Box(id);
    ASSERT_NE(li, nullptr) << id;
    li->Pos = TQuillonPosition::Create(40, 0, 200, 16);
    // 0.8 of the 16 pixel font size, the same ascent the underline test counts with.
    li->Baseline = 12.8f;
  }
  const std::vector<std::string> lines = page.Draw(nullptr);
  ASSERT_EQ(lines.size(), 4u) << Joined(lines);
  // Outside: right-aligned, one space width (16) left of the content box.
  EXPECT_EQ(lines[0].rfind("DrawText \"3.\" 16 ", 0), 0u) << lines[0];
  // The two characters of "3." take 32, and the right edge lies at 40-16=24, so the left edge is
  // 24-32=-8.
  EXPECT_NE(lines[0].find(" -8,0,32,16"), std::string::npos) << lines[0];
  // A missing list_index and one that is no number, such as "x7", both print as 0; items are not
  // counted here.
  EXPECT_EQ(lines[1].rfind("DrawText \"0.\" 16 ", 0), 0u) << lines[1];
  EXPECT_EQ(lines[2].rfind("DrawText \"0.\" 16 ", 0), 0u) << lines[2];
  // Inside: the marker box starts at the content's left edge (width fs / 3); the text ends where
  // it ends, edges rounded.
  EXPECT_EQ(lines[3].rfind("DrawText \"12.\" 16 ", 0), 0u) << lines[3];
  // The text ends at 40+16/3=45.33 and is 48 wide, so it starts at -2.67. Rounding both edges
  // gives -3 and 45, which keeps the width at 48.
  EXPECT_NE(lines[3].find(" -3,0,48,16"), std::string::npos) << lines[3];
}

TEST(Paint, BulletsImagesAndClippedListItems)
{
  Page page("<!DOCTYPE html><ul><li id=a>x</li><li id=b style='list-style-type: square; overflow: hidden'>y</li>"
            "<li id=c style='list-style: none'>z</li><li id=d style='list-style-image: url(m.png)'>w</li></ul>");
  // The size is entered after loading, so it has to be looked up no earlier than the drawing for
  // the image marker to get its 10 by 30.
  page.container.ImageSizes["m.png"] = TQuillonSizeF{10, 30};
  for (const char* id : {"a", "b", "c", "d"})
    page.Box(id)->Pos = TQuillonPosition::Create(40, 100, 200, 16);
  const std::vector<std::string> lines = page.Draw(nullptr);
  // One line for a, three for b because overflow hidden wraps its marker in a clip, none for c
  // whose list style is none, and one for d.
  ASSERT_EQ(lines.size(), 5u) << Joined(lines);
  EXPECT_EQ(lines[0].rfind("DrawListMarker 2 -1 ", 0), 0u) << lines[0];
  EXPECT_EQ(lines[1], "PushClip 40,100,200,16");
  EXPECT_EQ(lines[2].rfind("DrawListMarker 3 -1 ", 0), 0u) << lines[2];
  EXPECT_EQ(lines[3], "PopClip");
  // The image marker sits on the content's bottom and is as large as the image, the outside
  // shift taken from its left edge.
  EXPECT_EQ(lines[4].rfind("DrawListMarker 2 -1 ", 0), 0u) << lines[4];
  // The content's bottom is 100+16=116, so an image 30 high starts at 86. Its right edge, 29.3333,
  // stays left of the content at 40.
  EXPECT_NE(lines[4].find(" 19.3333,86,10,30 m.png"), std::string::npos) << lines[4];
}

TEST(Paint, OutlineAndTableCaptions)
{
  Page page("<!DOCTYPE html><div id=o style='outline: 2px solid red; border: 1px solid; border-radius: 4px'></div>"
            "<div id=t style='display: table; border: 1px solid'></div>");
  StubBox* o = page.Box("o");
  o->Pos = TQuillonPosition::Create(10, 10, 100, 20);
  o->Borders = TQuillonMargins{1, 1, 1, 1};
  StubBox* t = page.Box("t");
  t->Pos = TQuillonPosition::Create(10, 100, 100, 50);
  t->Borders = TQuillonMargins{1, 1, 1, 1};
  t->TopCaptions = 10;
  t->BottomCaptions = 5;
  const std::vector<std::string> lines = page.Draw(nullptr);
  ASSERT_EQ(lines.size(), 3u) << Joined(lines);
  // The border box is the content box grown by 1 on each side: 9,9 and 102 by 22. The outline then
  // lies around it, another 2 outwards: 7,7 and 106 by 26.
  EXPECT_EQ(lines[0], "DrawBorders 9,9,102,22 1,1,1,1");
  EXPECT_EQ(lines[1], "DrawBorders 7,7,106,26 2,2,2,2");
  // Captions are inside the table's box but outside its borders. The border box would be 9,99 and
  // 102 by 52; the top caption moves it down by 10, and both together take 15 off the height,
  // leaving 37.
  EXPECT_EQ(lines[2], "DrawBorders 9,109,102,37 1,1,1,1");
}

TEST(Paint, NothingWithoutAContainer)
{
  // With a factory in place the document does get boxes, so the missing container is what this
  // test exercises.
  StubBoxFactory factory;
  auto doc = TQuillonDocument::CreateFromString("<ul><li style='background: red'>x</li></ul>", nullptr, "", "");
  doc->Draw(nullptr, 0, 0, nullptr);  // no container: nothing to paint on, and no crash
  SUCCEED();
}
