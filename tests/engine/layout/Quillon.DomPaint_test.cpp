// The document's painting of boxes, run with the layout engine's boxes and real layout rather
// than boxes placed by hand: root and body backgrounds, borders and outlines, list markers of
// clipped items, pictures, inline borders over line fragments, underlines around a picture,
// numbered markers, and no painting without a container.
#include <gtest/gtest.h>

#include "LayoutFixture.h"
#include "TestContainer.h"

using namespace layouttest;

namespace {

struct Page {
  wltest::TestContainer Container;
  std::unique_ptr<TQuillonDocument> Doc;

  explicit Page(const std::string& html)
  {
    Container.ImageSizes["m.png"] = TQuillonSizeF{10, 30};
    Container.ImageSizes["p.png"] = TQuillonSizeF{40, 20};
    Doc = Load(html, "", &Container);
    Doc->Render(800);
  }
  std::string Draw(const TQuillonPosition* clip)
  {
    Container.Drawing.clear();
    Container.SolidFills.clear();
    Doc->Draw(nullptr, 0, 0, clip);
    std::string s;
    for (const std::string& l : Container.Drawing)
      s += l + "\n";
    return s;
  }
};

}  // namespace

TEST(DomPaint, RootPaintsTheBodysBackground)
{
  Page page("<!DOCTYPE html><body style='background: rgb(255,0,0); border: 3px solid blue; height: 100px'></body>");
  const TQuillonPosition clip = TQuillonPosition::Create(0, 0, 800, 600);
  EXPECT_EQ(page.Draw(&clip), "DrawSolidFill #FF0000FF\nDrawBorders 8,8,784,106 3,3,3,3\n");
  EXPECT_EQ(wltest::RectText(page.Container.SolidFills[0].Box), "0,0,800,600");

  // With a background of its own the root keeps it and the body paints its own, over its border box.
  Page both("<!DOCTYPE html><html style='background: rgb(0,0,255)'><body style='background: rgb(255,0,0); "
            "height: 50px; width: 100px'></body></html>");
  EXPECT_EQ(both.Draw(&clip), "DrawSolidFill #0000FFFF\nDrawSolidFill #FF0000FF\n");
  EXPECT_EQ(wltest::RectText(both.Container.SolidFills[1].Box), "8,8,100,50");
  // A block outside the clip paints nothing; the root always paints.
  const TQuillonPosition far = TQuillonPosition::Create(0, 5000, 800, 600);
  EXPECT_EQ(both.Draw(&far), "DrawSolidFill #0000FFFF\n");
}

TEST(DomPaint, OutlinesBordersAndPictures)
{
  Page page("<!DOCTYPE html><body style='margin:0'>"
            "<div style='outline: 2px solid red; border: 1px solid; border-radius: 4px; width: 100px; height: 20px; "
            "margin: 10px'></div>"
            "<img src=p.png style='display: block; padding: 5px; margin-left: 20px'></body>");
  // Border, then the outline 2 pixels outside it, then the picture.
  EXPECT_EQ(page.Draw(nullptr), "DrawBorders 10,10,102,22 1,1,1,1\nDrawBorders 8,8,106,26 2,2,2,2\nDrawImage p.png 0 0\n");
  const TQuillonRenderItem* img = static_cast<const TQuillonRenderItem*>(
      page.Doc->GetRootRenderItem()->Children.back()->Children.back().get());
  // In the body, whose top margin took the div's 10.
  EXPECT_EQ(wltest::RectText(img->Pos), "25,37,40,20");
}

TEST(DomPaint, ListMarkersOfClippedItems)
{
  Page page("<!DOCTYPE html><body style='margin:0'><ul style='margin: 0; padding-left: 40px'>"
            "<li style='height: 16px'></li><li style='list-style-type: square; overflow: hidden; height: 16px'></li>"
            "<li style='list-style: none; height: 16px'></li>"
            "<li style='list-style-image: url(m.png); height: 16px'></li></ul></body>");
  // Outside markers one space left of the content box; the clipped item's marker inside its clip,
  // and its (empty) content clipped in every phase; the picture marker sits on the bottom of the
  // item, which is as tall as the picture.
  EXPECT_EQ(page.Draw(nullptr),
            "DrawListMarker 2 -1 #000000FF 24,5.33333,5.33333,5.33333\n"
            "PushClip 40,16,760,16\nDrawListMarker 3 -1 #000000FF 24,21.3333,5.33333,5.33333\nPopClip\n"
            "PushClip 40,16,760,16\nPopClip\n"
            "DrawListMarker 2 -1 #000000FF 19.3333,48,10,30 m.png\n"
            "PushClip 40,16,760,16\nPopClip\nPushClip 40,16,760,16\nPopClip\n");
}

TEST(DomPaint, NothingWithoutAContainer)
{
  auto doc = Load("<ul><li style='background: red; height: 10px'></li></ul>", "", nullptr);
  doc->Render(800);
  doc->Draw(nullptr, 0, 0, nullptr);  // no container: nothing to paint on, and no crash
  EXPECT_NE(doc->GetRootRenderItem(), nullptr);
}

TEST(DomPaint, InlineBordersAreSlicedOverLineFragments)
{
  // Two lines: the left border on the first fragment, the right one on the last, top and bottom
  // on both; the borders stand out of the 16-pixel lines.
  Page page("<!DOCTYPE html><body style='margin:0'><p style='margin:0;width:100px'><span id=s style='border: 1px solid red; "
            "border-left-width: 2px; border-right-width: 2px'>aa bb cc</span></p></body>");
  EXPECT_EQ(page.Draw(nullptr), "DrawBorders 0,-1,82,18 2,1,0,1\nDrawBorders 0,15,34,18 0,1,2,1\n"
                                "DrawText \"aa\" 16 #000000FF 2,0,32,16\nDrawText \"bb\" 16 #000000FF 50,0,32,16\n"
                                "DrawText \"cc\" 16 #000000FF 0,16,32,16\n");
}

TEST(DomPaint, UnderlineStopsAtAPictureAndResumesAfterIt)
{
  Page page("<!DOCTYPE html><body style='margin:0'><p style='margin:0'><span style='text-decoration: underline; "
            "color: rgb(0,128,0)'>ab<img src=p.png>cd</span></p></body>");
  // The 40 x 20 picture on the baseline lowers the text to 7.2; the underline lies 2 below the
  // baseline and leaves the picture out.
  EXPECT_EQ(page.Draw(nullptr), "DrawLine 0,22,32,22 #008000FF 1 0\nDrawLine 72,22,104,22 #008000FF 1 0\n"
                                "DrawText \"ab\" 16 #008000FF 0,7,32,16\nDrawImage p.png 0 0\n"
                                "DrawText \"cd\" 16 #008000FF 72,7,32,16\n");
}

TEST(DomPaint, NumberedListMarkers)
{
  Page page("<!DOCTYPE html><body style='margin:0'><ol style='margin:0;padding-left:40px'><li>x</li>"
            "<li style='list-style-position: inside'>y</li></ol></body>");
  // Outside: right-aligned one space (16) left of the content box at 40; inside: on the item's
  // own line, before its text.
  const std::string lines = page.Draw(nullptr);
  EXPECT_EQ(lines.rfind("DrawText \"1.\" 16 #000000FF -8,0,32,16\nDrawText \"2.\" 16 #000000FF ", 0), 0u) << lines;
  EXPECT_NE(lines.find(",16,32,16\nDrawText \"x\" 16 #000000FF 40,0,16,16\nDrawText \"y\" 16 #000000FF 56,16,16,16\n"),
            std::string::npos)
      << lines;
}
