// Scroll views: the offsets and their ranges, the content-size pass that sets them up and keeps
// them over a relayout, the thumbs painted over a scrolling box, and hit testing and wheel input
// through the offsets.
#include <gtest/gtest.h>

#include "LayoutFixture.h"
#include "Quillon.Background.h"
#include "Quillon.ScrollView.h"
#include "TestContainer.h"

using namespace layouttest;

namespace {

TQuillonLayoutScrollView View(float viewportW, float viewportH, float contentW, float contentH)
{
  return TQuillonLayoutScrollView(TQuillonPosition::Create(0, 0, viewportW, viewportH),
                                  TQuillonSizeF{contentW, contentH});
}

TQuillonLayoutScrollView* ViewOf(const TQuillonDocument& doc, const char* id)
{
  TQuillonRenderItem* box = BoxOf(doc, id);
  return box ? dynamic_cast<TQuillonLayoutScrollView*>(box->ScrollView.get()) : nullptr;
}

struct Page {
  wltest::TestContainer Container;
  std::unique_ptr<TQuillonDocument> Doc;

  explicit Page(const std::string& body)
  {
    Doc = Load("<!DOCTYPE html><html><body style='margin:0'>" + body + "</body></html>", "", &Container);
    Doc->Render(800);
  }
  void Paint()
  {
    Container.Drawing.clear();
    Container.SolidFills.clear();
    const TQuillonPosition clip = TQuillonPosition::Create(0, 0, 800, 600);
    Doc->Draw(nullptr, 0, 0, &clip);
  }
  // The rectangles filled with the thumb colour.
  std::vector<std::string> Thumbs() const
  {
    std::vector<std::string> thumbs;
    for (size_t i = 0; i < Container.Drawing.size(); ++i)
      if (Container.Drawing[i].rfind("DrawSolidFill #808080A0", 0) == 0)
        thumbs.push_back(wltest::RectText(Container.SolidFills[i - CountOthers(i)].Box));
    return thumbs;
  }
  size_t CountOthers(size_t upTo) const
  {
    size_t n = 0;
    for (size_t i = 0; i < upTo; ++i)
      n += Container.Drawing[i].rfind("DrawSolidFill", 0) == 0 ? 0 : 1;
    return n;
  }
  std::string HitId(float x, float y) const
  {
    TQuillonElement* e = Doc->GetRootRenderItem()->ElementAtPoint(x, y, x, y);
    while (e && e->GetAttr("id", "").empty())
      e = e->Parent;
    return e ? e->GetAttr("id", "") : "-";
  }
};

}  // namespace

TEST(ScrollView, OffsetsStayInTheirRange)
{
  TQuillonLayoutScrollView v = View(100, 200, 100, 1000);
  EXPECT_EQ(v.GetMaxScrollY(), 800);
  EXPECT_EQ(v.GetMaxScrollX(), 0);
  EXPECT_TRUE(v.CanScrollYBy(10));
  EXPECT_FALSE(v.CanScrollYBy(-10));
  EXPECT_EQ(v.ScrollYBy(900), 800);
  EXPECT_EQ(v.GetScrollY(), 800);
  EXPECT_FALSE(v.CanScrollYBy(10));
  EXPECT_EQ(v.ScrollYBy(-50), -50);
  EXPECT_EQ(v.ScrollYBy(-1000), -750);
  EXPECT_EQ(v.GetScrollY(), 0);
  // Content narrower than the viewport gives no range rather than a negative one.
  EXPECT_FALSE(v.CanScrollXBy(5));
  EXPECT_EQ(v.ScrollXBy(5), 0);
}

TEST(ScrollView, UpdateClampsTheOffsets)
{
  TQuillonLayoutScrollView v = View(300, 200, 900, 1000);
  v.ScrollYBy(800);
  v.ScrollXBy(600);
  v.Update(TQuillonPosition::Create(0, 0, 300, 200), TQuillonSizeF{500, 500});
  EXPECT_EQ(v.GetScrollY(), 300);
  EXPECT_EQ(v.GetScrollX(), 200);
  v.Update(TQuillonPosition::Create(0, 0, 300, 200), TQuillonSizeF{100, 100});
  EXPECT_EQ(v.GetScrollY(), 0);
  EXPECT_EQ(v.GetScrollX(), 0);
}

TEST(ScrollView, NothingScrollsAlongAnAxisWithoutContent)
{
  TQuillonLayoutScrollView v = View(0, 0, 0, 0);
  for (float d : {-1e30f, -5.0f, 0.0f, 5.0f, 1e30f}) {
    EXPECT_FALSE(v.CanScrollXBy(d)) << d;
    EXPECT_FALSE(v.CanScrollYBy(d)) << d;
    EXPECT_EQ(v.ScrollXBy(d), 0) << d;
    EXPECT_EQ(v.ScrollYBy(d), 0) << d;
  }
  // Not-a-number deltas and ranges leave the offsets at a number.
  TQuillonLayoutScrollView w = View(100, 100, 500, 500);
  w.ScrollYBy(std::numeric_limits<float>::quiet_NaN());
  EXPECT_EQ(w.GetScrollY(), 0);
  w.ScrollYBy(std::numeric_limits<float>::infinity());
  EXPECT_EQ(w.GetScrollY(), 400);
}

TEST(ScrollView, ContentSizePassSetsUpAndKeepsTheView)
{
  Page p("<div id=s style='overflow:auto;width:300px;height:200px;padding:10px'>"
         "<div style='width:500px;height:1000px;margin-bottom:20px'></div></div>"
         "<div id=h style='overflow:hidden;height:50px'><div style='height:500px'></div></div>"
         "<div id=x style='overflow-x:scroll;width:100px'><div style='width:400px;height:10px'></div></div>");
  TQuillonLayoutScrollView* view = ViewOf(*p.Doc, "s");
  ASSERT_NE(view, nullptr);
  EXPECT_EQ(wltest::RectText(view->Viewport), "10,10,300,200");
  // The children's extent from the content box's corner, margins included.
  EXPECT_EQ(view->ContentSize.Width, 500);
  EXPECT_EQ(view->ContentSize.Height, 1020);
  EXPECT_EQ(view->GetMaxScrollY(), 820);
  EXPECT_EQ(view->GetMaxScrollX(), 200);
  EXPECT_EQ(ViewOf(*p.Doc, "h"), nullptr);  // hidden overflow clips but does not scroll
  ASSERT_NE(ViewOf(*p.Doc, "x"), nullptr);
  EXPECT_EQ(ViewOf(*p.Doc, "x")->GetMaxScrollX(), 300);
  // The scrolled content does not enlarge the document.
  EXPECT_EQ(p.Doc->GetContentHeight(), 220 + 50 + 10);
  // A relayout keeps the same view and its offset as far as the new range allows.
  view->ScrollYBy(500);
  p.Doc->Render(800);
  EXPECT_EQ(ViewOf(*p.Doc, "s"), view);
  EXPECT_EQ(view->GetScrollY(), 500);
  p.Doc->GetElementById("s")->GetCssForWrite().Height = TQuillonCssLength::Create(900, TQuillonCssUnits::cssUnitsPx);
  p.Doc->Render(800);
  EXPECT_EQ(ViewOf(*p.Doc, "s"), view);
  EXPECT_EQ(view->GetScrollY(), 120);
}

TEST(ScrollView, ThumbsOverTheContentBox)
{
  // Vertical range 800 over a track of 200: a thumb of 40. Children 2000 tall in a 100-pixel box:
  // the minimum thumb of 24.
  Page p("<div id=s style='overflow:scroll;width:300px;height:200px;border:5px solid'>"
         "<div style='height:1000px'></div></div>"
         "<div id=t style='overflow:auto;width:100px;height:100px'><div style='width:300px;height:2000px'></div></div>"
         "<div id=n style='overflow:auto;width:100px;height:100px'><div style='height:50px'></div></div>");
  p.Paint();
  EXPECT_EQ(p.Thumbs(), (std::vector<std::string>{"297,5,6,40", "92,210,6,24", "0,302,33.3333,6"}));
  ViewOf(*p.Doc, "s")->ScrollYBy(800);
  ViewOf(*p.Doc, "t")->ScrollYBy(950);
  ViewOf(*p.Doc, "t")->ScrollXBy(200);
  p.Paint();
  EXPECT_EQ(p.Thumbs(), (std::vector<std::string>{"297,165,6,40", "92,248,6,24", "66.6667,302,33.3333,6"}));
  // The thumbs are rounded and half transparent; the content is painted scrolled.
  bool rounded = false;
  for (const auto& layer : p.Container.SolidFills)
    rounded = rounded || layer.Radii.TopLeftX == 3;
  EXPECT_TRUE(rounded);
}

TEST(ScrollView, HitTestingAndWheelFollowTheOffsets)
{
  Page p("<div id=s style='overflow:auto;width:300px;height:200px'>"
         "<div id=a style='height:150px'></div><div id=b style='height:150px'></div><div id=c style='height:150px'></div>"
         "</div><div id=after style='height:100px'></div>");
  EXPECT_EQ(p.HitId(10, 160), "b");
  EXPECT_EQ(p.HitId(10, 210), "after");
  // One wheel notch down scrolls the box under the pointer by 40.
  EXPECT_TRUE(p.Doc->MouseWheel(10, 10, -120));
  EXPECT_EQ(ViewOf(*p.Doc, "s")->GetScrollY(), 40);
  EXPECT_EQ(p.HitId(10, 110), "b");
  ViewOf(*p.Doc, "s")->ScrollYBy(1000);
  EXPECT_EQ(ViewOf(*p.Doc, "s")->GetScrollY(), 250);
  EXPECT_EQ(p.HitId(10, 10), "b");
  EXPECT_EQ(p.HitId(10, 199), "c");
  // The scrolled-away content stays clipped to the box.
  EXPECT_EQ(p.HitId(10, 210), "after");
  EXPECT_FALSE(p.Doc->MouseWheel(10, 10, -120));
}
