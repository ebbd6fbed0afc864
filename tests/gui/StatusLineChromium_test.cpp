// The status line as the main window loads it, laid out by the HTML view at 1,000 and at 400
// pixels (where it wraps to three rows), box for box against headless Chromium (recorded by
// scripts/chromium-expectations statusline; the page's script lays the page out again in frames
// of both widths). The fixture page is the generated page with that script added; the test
// checks that the page is still what the window generates.
#include <gtest/gtest.h>

#include <QCoreApplication>

#include <filesystem>
#include <fstream>

#include "ChromiumExpectations.h"
#include "GUI.FormHtmlView.h"
#include "GUI.Main.h"
#include "GUI.Resources.h"
#include "GUI.SharedStyle.h"
#include "GuiTestSupport.h"
#include "JsonLite.h"
#include "Quillon.Document.h"
#include "Quillon.Element.h"
#include "Quillon.RenderItem.h"
#include "TestSupport.h"

namespace {

const char* const PageName = "tests/gui/chromium/statusline/statusline.html";
// One font file on both sides, so both lay out the same text.
const char* const BaseStyle = "font:13px \"DejaVu Sans\",sans-serif;color:#000000";

std::string GeneratedPage()
{
  TStatusLineData data;
  data.Counts = {12, 9, 2, 1, 0};
  data.GroupFilter = TStatusGroup::sgExpiring;
  data.Now = 46000;
  data.NextDue = data.Now + 61.0 / 1440;
  TStatusLineIcons icons;
  for (size_t i = 0; i < 4; ++i)
    icons.Groups[i] = LoadResourceText(StatusGroupItems[i].IconResource);
  icons.Clock = LoadResourceText("STATUS_CLOCK_SVG");
  icons.Checking = LoadResourceText("STATUS_CHECKING_SVG");
  return GUI::ContentPage(BuildStatusLineHtml(data, icons), StatusLinePageStyle(), BaseStyle);
}

// Elements under body in document order, as the measuring script lists them.
void Collect(TQuillonElement* e, std::vector<TQuillonElement*>& out)
{
  for (TQuillonElement* child : e->GetChildren()) {
    const std::string tag = child->GetTagName();
    if (tag.empty() || tag == "script")
      continue;
    out.push_back(child);
    if (tag != "svg")
      Collect(child, out);
  }
}

TQuillonElement* Find(TQuillonElement* e, const std::string& tag)
{
  if (e->GetTagName() == tag)
    return e;
  for (TQuillonElement* child : e->GetChildren())
    if (TQuillonElement* found = Find(child, tag))
      return found;
  return nullptr;
}

TEST(StatusLineChromium, BoxesAtTwoWidths)
{
  guitest::EnsureApp();
  RegisterGuiResources();
  const std::string page = GeneratedPage();
  {
    std::ofstream("statusline-page.html", std::ios::binary) << page;  // to refresh the fixture
  }
  wltest::JsonValue runs;
  ASSERT_TRUE(wltest::LoadChromiumExpectations(PageName, runs));
  std::string fixture = wltest::ReadFileText(wltest::SourceDir() / PageName);
  const size_t script = fixture.find("<script>");
  const size_t scriptEnd = fixture.find("</script>");
  ASSERT_NE(script, std::string::npos);
  fixture.erase(script, scriptEnd + 9 - script);
  ASSERT_EQ(fixture, page) << "the window's status page changed: refresh the fixture from statusline-page.html";

  for (const char* width : {"1000", "400"}) {
    SCOPED_TRACE(width);
    const wltest::JsonValue& expected = runs["default"][width];
    GUI::TQuillonHtmlView view;
    view.resize(std::stoi(width), 30);
    view.LoadPage(page);
    TQuillonDocument* doc = view.GetDocument();
    ASSERT_NE(doc, nullptr);
    TQuillonElement* body = Find(doc->RootElement, "body");
    ASSERT_NE(body, nullptr);
    std::vector<TQuillonElement*> elements;
    Collect(body, elements);
    const auto& boxes = expected["boxes"].Array;
    ASSERT_EQ(elements.size(), boxes.size());
    for (size_t i = 0; i < elements.size(); ++i) {
      const std::string what = boxes[i].Array[0].String;
      SCOPED_TRACE(what);
      EXPECT_EQ(elements[i]->GetTagName() + "." + elements[i]->GetAttr("class", ""), what);
      auto* box = static_cast<TQuillonRenderItem*>(elements[i]->GetFirstRenderItem());
      ASSERT_NE(box, nullptr);
      TQuillonPosition r = box->BorderBox();
      for (const TQuillonRenderBox* p = box->Parent; p; p = p->Parent) {
        r.X += p->Pos.X;
        r.Y += p->Pos.Y;
      }
      // Within a pixel: the same font file on both sides; sub-pixel text advances differ.
      EXPECT_NEAR(r.X, boxes[i].Array[1].Number, 1);
      EXPECT_NEAR(r.Y, boxes[i].Array[2].Number, 1);
      EXPECT_NEAR(r.Width, boxes[i].Array[3].Number, 1);
      EXPECT_NEAR(r.Height, boxes[i].Array[4].Number, 1);
    }
    // The pane is as high as the page: the line and the body's margin below it.
    EXPECT_EQ(expected["width"].Number, std::stoi(width));
    EXPECT_NEAR(view.height(), boxes[0].Array[2].Number + boxes[0].Array[4].Number + 8, 2);
  }
}

}  // namespace
