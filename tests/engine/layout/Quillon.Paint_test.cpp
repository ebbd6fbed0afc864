#include <gtest/gtest.h>

#include "LayoutFixture.h"
#include "Quillon.CssProperties.h"
#include "TestContainer.h"

using namespace layouttest;

namespace {

struct Painted {
  wltest::TestContainer Container;
  std::unique_ptr<TQuillonDocument> Doc;

  explicit Painted(const std::string& body)
  {
    Doc = Load("<!DOCTYPE html><html><body style='margin:0'>" + body + "</body></html>", "", &Container);
    Doc->Render(800);
    Container.Drawing.clear();
    const TQuillonPosition clip = TQuillonPosition::Create(0, 0, 800, 600);
    Doc->Draw(nullptr, 0, 0, &clip);
  }

  // The drawing calls that matter here, fills by their colour.
  std::string Calls() const
  {
    std::string s;
    for (const std::string& line : Container.Drawing) {
      std::string item;
      if (line.rfind("DrawSolidFill #", 0) == 0)
        item = line.substr(15, 6);
      else if (line.rfind("PushClip", 0) == 0 || line.rfind("PopClip", 0) == 0 || line.rfind("PushOpacity", 0) == 0 ||
               line.rfind("PopOpacity", 0) == 0 || line.rfind("SaveState", 0) == 0 ||
               line.rfind("RestoreState", 0) == 0)
        item = line;
      else
        continue;
      if (!s.empty())
        s += " | ";
      s += item;
    }
    return s;
  }

  std::string HitId(float x, float y, const TQuillonBoxFilter* filter = nullptr) const
  {
    auto* root = static_cast<TQuillonRenderItem*>(Doc->GetRootRenderItem());
    TQuillonElement* e = root->ElementAtPoint(x, y, x, y, filter);
    while (e && e->GetAttr("id", "").empty())
      e = e->Parent;
    return e ? e->GetAttr("id", "") : "-";
  }
};

}  // namespace

TEST(Paint, PhaseAndZIndexOrder)
{
  Painted p("<div style='position:relative;z-index:2;background:#000002;height:10px'></div>"
            "<div style='position:absolute;z-index:-1;background:#0000ff;width:5px;height:5px'></div>"
            "<div style='background:#ff0000;height:10px'><div style='float:left;background:#00ff00;width:5px;"
            "height:5px'></div></div><div style='position:relative;background:#000000;height:10px'></div>"
            "<div style='position:relative;z-index:2;background:#000003;height:10px'></div>"
            "<div style='position:relative;z-index:1;background:#000001;height:10px'></div>");
  EXPECT_EQ(p.Calls(), "0000FF | FF0000 | 00FF00 | 000000 | 000001 | 000002 | 000003");
}

TEST(Paint, OpacityGroupsClipsAndTransforms)
{
  Painted p("<div style='opacity:0.5;background:#000001;height:10px'><div style='background:#000002;height:5px'></div>"
            "<div style='position:relative;background:#000003;height:5px'></div></div>"
            "<div style='overflow:hidden;border-radius:8px;border:2px solid;width:50px;height:20px'>"
            "<div style='background:#000004;height:40px'></div></div>"
            "<div style='overflow-x:hidden;width:50px;height:20px'><div style='background:#000005;height:40px'></div></div>"
            "<div style='transform:scale(0);background:#000006;height:10px'><div style='background:#000007;height:5px'>"
            "</div></div>");
  // Clipping boxes clip each phase of their content; the scale(0) box paints nothing at all.
  const std::string rounded = "PushClip 2,12,50,20 rounded", wide = "PushClip 0,-999966,50,2e+06";
  EXPECT_EQ(p.Calls(), "PushOpacity 0.5 | 000001 | 000002 | 000003 | PopOpacity | " + rounded + " | 000004 | PopClip | " +
                           wide + " | 000005 | PopClip | " + rounded + " | PopClip | " + wide + " | PopClip | " +
                           rounded + " | PopClip | " + wide + " | PopClip | " + rounded + " | PopClip | " + wide +
                           " | PopClip");
}

TEST(Paint, HitTestingTopmostFirst)
{
  Painted p("<div id=a style='height:100px'><div id=f style='float:left;width:50px;height:50px'></div><div></div></div>"
            "<div id=z style='position:absolute;top:0;left:0;width:20px;height:20px;z-index:1'></div>"
            "<div id=n style='position:absolute;top:0;left:0;width:200px;height:200px;z-index:-1'></div>"
            "<div id=g style='transform:scale(0);height:50px'></div><div id=h style='overflow:hidden;height:30px'>"
            "<div id=k style='height:100px'></div></div>");
  EXPECT_EQ(p.HitId(10, 10), "z");
  EXPECT_EQ(p.HitId(30, 30), "f");
  EXPECT_EQ(p.HitId(60, 60), "a");
  EXPECT_EQ(p.HitId(150, 195), "n");  // below the body, which ends at 180
  EXPECT_EQ(p.HitId(10, 120), "-");   // scale(0): neither painted nor hit; the body has no id
  EXPECT_EQ(p.HitId(10, 175), "k");
  EXPECT_EQ(p.HitId(10, 185), "n");  // k is clipped by the overflow of h
  const TQuillonBoxFilter noFloats = [](const TQuillonRenderItem& box) { return !box.Element->IsFloating(); };
  EXPECT_EQ(p.HitId(30, 30, &noFloats), "a");
}

TEST(Paint, ScrollbarThumbs)
{
  float length = 0, position = 0;
  TQuillonRenderItem::ScrollbarThumb(200, 800, 0, length, position);
  EXPECT_EQ(length, 40);
  TQuillonRenderItem::ScrollbarThumb(200, 800, 800, length, position);
  EXPECT_EQ(position, 160);
  TQuillonRenderItem::ScrollbarThumb(100, 1900, 950, length, position);
  EXPECT_EQ(length, 24);
  EXPECT_EQ(position, 38);
  TQuillonRenderItem::ScrollbarThumb(10, 5, 5, length, position);
  EXPECT_EQ(length, 10);
  EXPECT_EQ(position, 0);
}

TEST(Paint, StickyOffsets)
{
  Painted p("<div id=p style='height:300px'><div id=s style='position:sticky;top:0;height:20px'></div></div>");
  TQuillonRenderItem* s = BoxOf(*p.Doc, "s");
  float dx = 0, dy = 0;
  s->GetStickyOffset(0, -50, dx, dy);  // the parent scrolled 50 pixels past the box
  EXPECT_EQ(dy, 50);
  s->GetStickyOffset(0, -290, dx, dy);  // never below the parent's content bottom
  EXPECT_EQ(dy, 280);
  s->GetStickyOffset(0, 10, dx, dy);
  EXPECT_EQ(dy, 0);
  EXPECT_EQ(dx, 0);
}

TEST(Paint, FixedBoxesAndFilteredPictures)
{
  Painted p("<div id=a style='height:2000px'><img id=i src=p.png style='float:left;width:40px;height:30px'><div></div>"
            "</div><div id=x style='position:fixed;top:0;right:0;width:100px;height:50px'></div>");
  // A fixed box is hit at the view's coordinates whatever the document's scroll position.
  EXPECT_EQ(p.HitId(750, 10), "x");
  auto* root = static_cast<TQuillonRenderItem*>(p.Doc->GetRootRenderItem());
  auto idAt = [&](float x, float y, float cx, float cy, const TQuillonBoxFilter* filter = nullptr) {
    TQuillonElement* e = root->ElementAtPoint(x, y, cx, cy, filter);
    return e ? e->GetAttr("id", "") : std::string("-");
  };
  EXPECT_EQ(idAt(750, 1010, 750, 10), "x");
  EXPECT_EQ(idAt(750, 10, 750, 500), "a");
  // A filter that rejects pictures finds what lies below a floating picture.
  EXPECT_EQ(idAt(10, 10, 10, 10), "i");
  const TQuillonBoxFilter noPictures = [](const TQuillonRenderItem& box) {
    return dynamic_cast<const TQuillonRenderImage*>(&box) == nullptr;
  };
  EXPECT_EQ(idAt(10, 10, 10, 10, &noPictures), "a");
}

TEST(Paint, TextUnderAndNearestToAPoint)
{
  // "aa" lies 1 pixel above the point, "b" on the point's own line 50 pixels to the left: the
  // vertical distance weighs 10,000 times more.
  Painted p("<p style='margin:0;padding-left:50px'>aa</p><p style='margin:0'>b</p>");
  TQuillonRenderBox* root = p.Doc->GetRootRenderItem();
  auto text = [](TQuillonElement* e) {
    std::string s = "-";
    if (e)
      e->GetText(s);
    return s;
  };
  EXPECT_EQ(text(root->TextElementAtPoint(60, 5)), "aa");
  EXPECT_EQ(text(root->TextElementAtPoint(66, 17)), "-");
  EXPECT_EQ(text(root->NearestTextElement(66, 17)), "b");
  EXPECT_EQ(text(root->NearestTextElement(66, 15)), "aa");
}

TEST(Paint, InlineFlexPaintedOnceAsAUnit)
{
  // The inline-flex box and its item's background come once, in the inline phase, after the
  // block background that follows them in the document.
  Painted p("<p style='margin:0'><span style='display:inline-flex;background:#000001;width:20px;height:10px'>"
            "<i style='display:block;background:#000002;width:5px;height:5px'></i></span></p>"
            "<div style='background:#000003;height:5px'></div>");
  EXPECT_EQ(p.Calls(), "000003 | 000001 | 000002");
}

TEST(Paint, HitTestingNestedTablesVisitsEachBoxAFewTimes)
{
  // A point over the innermost content of tables nested in one another, with a filter that takes
  // no box: every phase of the walk reaches every level. Each phase must try each box once, not
  // every phase again inside every cell (four to the depth).
  const struct {
    const char* name;
    const char* open;
    const char* close;
  } cases[] = {
      {"tables", "<table><tr><td>", "</td></tr></table>"},
      {"display:table", "<div style='display:table'><div style='display:table-cell'>", "</div></div>"},
      {"captions", "<table><caption>c</caption><tr><td>", "</td></tr></table>"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<int> visits;
    for (int depth : {1, 3, 9}) {
      std::string body;
      for (int i = 0; i < depth; ++i)
        body += c.open;
      body += "<div id=inner style='width:20px;height:10px'></div>";
      for (int i = 0; i < depth; ++i)
        body += c.close;
      Painted p(body);
      const TQuillonRenderItem* inner = BoxOf(*p.Doc, "inner");
      ASSERT_NE(inner, nullptr);
      TQuillonPosition at;
      inner->GetAbsolutePosition(at);
      int count = 0;
      const TQuillonBoxFilter none = [&count](const TQuillonRenderItem&) {
        ++count;
        return false;
      };
      EXPECT_EQ(p.HitId(at.X + 5, at.Y + 5, &none), "-");
      visits.push_back(count);
      // Without a filter the innermost box answers, through every level.
      EXPECT_EQ(p.HitId(at.X + 5, at.Y + 5), "inner");
    }
    // Each level adds the same few boxes.
    EXPECT_EQ(visits[2] - visits[1], 3 * (visits[1] - visits[0])) << visits[0] << " " << visits[1] << " " << visits[2];
    EXPECT_LE(visits[2], 9 * 12) << visits[0] << " " << visits[1] << " " << visits[2];
  }
}
