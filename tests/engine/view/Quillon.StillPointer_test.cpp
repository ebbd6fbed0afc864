// Content that moves under a pointer that stays where it is: the view scrolled by the wheel, the
// keys, the scroll bar or the program, the page zoomed, rows added or removed above the pointer and
// a head grown above the rows. After each step the hover (the elements in the hover state, the
// cursor, the picture) is what a fresh document of the same markup shows at the same scroll with
// the pointer put at the same place; and a step searches as many boxes for the pointer however
// many rows the page holds.
#include <gtest/gtest.h>

#include <QImage>

#include <functional>
#include <string>
#include <vector>

#include "HistoryPanelRows.h"
#include "HtmlViewHarness.h"
#include "Quillon.Document.h"
#include "Quillon.Element.h"
#include "Quillon.HtmlParser.h"
#include "Quillon.HtmlTag.h"
#include "Quillon.KeyCodes.h"
#include "Quillon.RenderItem.h"
#include "Quillon.StringId.h"

using namespace viewtest;

namespace stillpointer {

const char* const Style =
    "body { font-family: system-ui, sans-serif; font-size: 14px; margin: 0; padding: 0; background: #FFFFFF; "
    "color: #000000; }.header { padding: 6px 8px; border-bottom: 1px solid #A0A0A0; }.tabs { display: flex; "
    "border-bottom: 1px solid #A0A0A0; }.tab { padding: 6px 16px; cursor: pointer; color: #6D6D6D; }"
    ".tab:hover { background: #F0F0F0; }.history { width: 100%; border-collapse: collapse; margin-top: 4px; "
    "font-size: 13px; }.history th { padding: 4px 8px; text-align: left; font-weight: bold; border-bottom: 1px "
    "solid #A0A0A0; }.history td { padding: 3px 8px; vertical-align: top; }.history tr:hover { background: "
    "#D0D0D0; }.dot { width: 10px; height: 10px; border-radius: 50%; display: inline-block; }";

// The page as markup: a head, the tabs and the rows by number, newest first; kept beside the
// document so that a fresh document of the same markup can be loaded after each step.
struct TPage {
  std::string Head = "www.example.com";
  std::vector<int> Rows;

  explicit TPage(int rows)
  {
    for (int n = 0; n < rows; ++n)
      Rows.push_back(n);
  }
  std::string Html() const
  {
    std::string html = std::string("<!DOCTYPE html><html><head><style>") + Style +
                       "</style></head><body><div class=\"header\" id=\"head\">" + Head +
                       "</div><div class=\"tabs\"><div id=\"tab-cert\" class=\"tab\">Zertifikat</div><div "
                       "id=\"tab-history\" class=\"tab active\">Verlauf</div></div><table class=\"history\"><tbody "
                       "id=\"rows\"><tr><th>Note</th><th>Status</th><th>Betreff</th><th>Zuerst gesehen</th><th>"
                       "Zuletzt gesehen</th><th>Prüfungen</th></tr>";
    for (const int n : Rows)
      html += historyrows::PanelRow(n);
    return html + "</tbody></table></body></html>";
  }
};

// The row's cells as the page writes them.
std::string Cells(int n)
{
  const std::string row = historyrows::PanelRow(n);
  const size_t open = row.find('>') + 1;
  return row.substr(open, row.rfind("</tr>") - open);
}

// The elements in the hover state, by tag and id, in document order.
void CollectHovered(const TQuillonElement* e, std::string& out)
{
  const auto* tag = dynamic_cast<const TQuillonHtmlTag*>(e);
  if (tag && tag->HasPseudoClass(qsid_hover))
    out += e->GetTagName() + "#" + e->GetAttr("id", "") + " ";
  for (const TQuillonElement* child : e->Children)
    CollectHovered(child, out);
}

std::string Hovered(TQuillonDocument& doc)
{
  std::string out;
  if (doc.RootElement)
    CollectHovered(doc.RootElement, out);
  return out;
}

// Boxes searched for a point so far, over the whole box tree.
uint64_t BoxesSearched(const TQuillonRenderBox* box)
{
  uint64_t n = 0;
  if (const auto* item = dynamic_cast<const TQuillonRenderItem*>(box))
    n += item->HitSearches;
  for (const auto& child : box->Children)
    n += BoxesSearched(child.get());
  return n;
}

// A view of the test's size whose cursor is recorded; the bar always shown, so that two views at
// the same scroll paint the same.
struct TView : Harness {
  uint8_t Cursor = 255;
  TView() : Harness(500, 300)
  {
    Core->ScrollbarSettings.Mode = 0;
    Core->OnSetCursor = [this](uint8_t kind) { Cursor = kind; };
  }
};

// What a view shows under the pointer.
struct TShown {
  std::string Hovered;
  uint8_t Cursor = 255;
  QImage Picture;
};

TShown Shown(TView& v)
{
  TShown s;
  s.Picture = v.Paint();
  s.Hovered = Hovered(*v.Core->Document);
  s.Cursor = v.Cursor;
  return s;
}

// A fresh document of the markup at the zoom and the scroll given, the pointer moved to (x, y).
TShown FreshShown(const std::string& html, double zoom, float scrollY, int x, int y)
{
  TView fresh;
  fresh.Core->SetZoom(zoom);
  fresh.Load(html);
  fresh.Core->SetScrollY(scrollY);
  fresh.Paint();
  fresh.Core->MouseMove(x, y);
  return Shown(fresh);
}

}  // namespace stillpointer

using namespace stillpointer;

TEST(StillPointer, ContentMovedUnderAStillPointerTakesTheHoverAsAFreshDocument)
{
  struct TStep {
    const char* Name;
    std::function<void(TView&, TPage&)> Run;
  };
  constexpr int X = 200, Y = 150;
  const auto wheel = [](int notches) {
    return [notches](TView& v, TPage&) {
      for (int i = 0; i < std::abs(notches); ++i)
        v.Core->MouseWheel(notches > 0 ? 120 : -120, false, X, Y);
    };
  };
  const std::vector<TStep> steps = {
      {"three wheel notches up", wheel(3)},
      {"three wheel notches down", wheel(-3)},
      {"the Down key three times", [](TView& v, TPage&) {
         for (int i = 0; i < 3; ++i)
           v.Core->KeyDown(qkDown, 0, false);
       }},
      {"scrolled by the program", [](TView& v, TPage&) { v.Core->SetScrollY(v.Core->ScrollY + 37); }},
      {"a row added above", [](TView& v, TPage& page) {
         TQuillonDocument& doc = *v.Core->Document;
         const int n = page.Rows.front() - 1;
         TQuillonElement* first = doc.GetElementById("hist-" + std::to_string(page.Rows.front()));
         TQuillonElement* tr = doc.CreateElement("tr", {TQuillonHtmlAttribute{"id", "hist-" + std::to_string(n)},
                                                        TQuillonHtmlAttribute{"style", "cursor: pointer;"}});
         first->GetParent()->InsertChild(tr, first);
         doc.SetInnerHtml(tr, Cells(n));
         page.Rows.insert(page.Rows.begin(), n);
       }},
      {"two rows removed above", [](TView& v, TPage& page) {
         for (int i = 0; i < 2; ++i) {
           v.Core->Document->RemoveElement(v.Core->Document->GetElementById("hist-" + std::to_string(page.Rows.front())));
           page.Rows.erase(page.Rows.begin());
         }
       }},
      {"the head grown above", [](TView& v, TPage& page) {
         page.Head = "www.example.com<br>Wird geprüft<br>die Antwort des Hosts steht noch aus";
         v.Core->Document->SetInnerHtml(v.Core->Document->GetElementById("head"), page.Head);
       }},
      {"zoomed out with Ctrl and the wheel", [](TView& v, TPage&) {
         for (int i = 0; i < 3; ++i)
           v.Core->MouseWheel(-120, true, X, Y);
       }},
      {"scrolled to the top, the pointer over a tab", [](TView& v, TPage&) {
         v.Core->MouseMove(X - 150, 40);
         v.Core->KeyDown(qkHome, 0, false);
       }},
      {"a page down by the scroll bar's track", [](TView& v, TPage&) {
         v.Core->MouseMove(496, 290);
         v.Core->MouseDown(true, false, 496, 290);
         v.Core->MouseUp(true, 496, 290);
       }},
  };
  // The boxes each step searched for the pointer, at each length.
  std::vector<std::vector<uint64_t>> searched;
  for (const int rows : {150, 1500}) {
    SCOPED_TRACE(std::to_string(rows) + " rows");
    const bool compare = rows == 150;
    TPage page(rows);
    for (int& n : page.Rows)
      n += 10;  // room for rows added above
    TView v;
    v.Load(page.Html());
    v.Core->SetScrollY(800);
    v.Paint();
    int x = X, y = Y;
    v.Core->MouseMove(x, y);
    v.Paint();
    ASSERT_NE(Hovered(*v.Core->Document).find("tr#hist-"), std::string::npos) << "no row under the pointer";
    std::vector<uint64_t>& counts = searched.emplace_back();
    for (const TStep& step : steps) {
      SCOPED_TRACE(step.Name);
      // Each step starts from the hover a move to the pointer's place gives.
      v.Core->MouseMove(x, y);
      const uint64_t before = BoxesSearched(v.Core->Document->GetRootRenderItem());
      const std::string hovered = Hovered(*v.Core->Document);
      step.Run(v, page);
      x = v.Core->PointerX;
      y = v.Core->PointerY;
      const TShown got = Shown(v);
      counts.push_back(BoxesSearched(v.Core->Document->GetRootRenderItem()) - before);
      if (!compare)
        continue;
      const TShown fresh = FreshShown(page.Html(), v.Core->Zoom, v.Core->ScrollY, x, y);
      EXPECT_EQ(got.Hovered, fresh.Hovered) << "hovered before the step: " << hovered;
      EXPECT_EQ(got.Cursor, fresh.Cursor);
      EXPECT_TRUE(got.Picture == fresh.Picture) << "the picture differs from the fresh document's";
      if (std::string(step.Name) == "a row added above")
        got.Picture.save(QString::fromStdString(wltest::PictureOut("still-pointer-row-added.png").string()));
    }
  }
  EXPECT_EQ(searched[0], searched[1]) << "a step searched more boxes for the pointer with more rows";
}

TEST(StillPointer, APointerThatLeftTheViewTakesNoHoverFromAScroll)
{
  // The pointer left the view: the keys and the program scrolling it, and a layout, under the
  // pointer's last place hover nothing, as in a fresh document the pointer never entered.
  TView v;
  TPage page(150);
  v.Load(page.Html());
  v.Core->MouseMove(200, 150);
  v.Paint();
  ASSERT_FALSE(Hovered(*v.Core->Document).empty());
  v.Core->MouseLeave();
  v.Core->KeyDown(qkNext, 0, false);
  v.Core->SetScrollY(v.Core->ScrollY + 37);
  v.Core->Document->SetInnerHtml(v.Core->Document->GetElementById("head"), "a<br>b");
  v.Paint();
  EXPECT_EQ(Hovered(*v.Core->Document), "");
  EXPECT_EQ(v.Cursor, ckDefault);
}

TEST(StillPointer, AHoverThatChangesTheLayoutIsPaintedInTheSamePaint)
{
  // Hover rules that change the layout: taken anew after a scroll, the hover lays the page out once
  // more within the paint, which then draws it, and the paints after it lay out nothing and ask for
  // no more paints; with a rule that moves the hovered block away from the pointer as well (which
  // would pass the hover back and forth at every paint). The rows scroll down, so that the row that
  // grew while it was hovered lies below the pointer and moves none of the rows it comes to: the
  // hover is the fresh document's.
  struct TCase {
    const char* Name;
    std::string Style;
    bool AsFresh;  // a page whose hover stands still under the pointer: the fresh document's
  };
  const TCase cases[] = {
      {"rows that grow", "tr:hover td { padding: 9px 8px; font-weight: bold; }", true},
      {"blocks that move away", "div.b:hover { margin-top: 60px; background: #fdd; }", false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    std::string html = "<!DOCTYPE html><html><head><style>body { margin: 0; font: 13px sans-serif; } div.b { height: "
                       "30px; border-bottom: 1px solid #888; } table { border-collapse: collapse; } td { padding: 3px 8px; }" + c.Style +
                       "</style></head><body><table>";
    for (int n = 0; n < 60; ++n)
      html += "<tr id=\"r" + std::to_string(n) + "\"><td>Zeile " + std::to_string(n) + "</td><td>Valid</td></tr>";
    html += "</table>";
    for (int n = 0; n < 60; ++n)
      html += "<div class=\"b\" id=\"b" + std::to_string(n) + "\">Block " + std::to_string(n) + "</div>";
    html += "</body></html>";
    TView v;
    v.Load(html);
    v.Core->SetScrollY(c.AsFresh ? 300 : 1900);
    v.Paint();
    v.Core->MouseMove(100, 150);
    v.Paint();
    v.Core->MouseWheel(240, false, 100, 150);
    const QImage blank = [&] {
      QImage image(500, 300, QImage::Format_ARGB32);
      image.fill(Qt::white);
      return image;
    }();
    const TShown got = Shown(v);
    EXPECT_FALSE(v.Core->NeedsLayout) << "the paint left the page to be laid out";
    EXPECT_FALSE(got.Picture.copy(0, 0, 480, 300) == blank.copy(0, 0, 480, 300)) << "the paint drew no page";
    const uint64_t laidOut = TQuillonRenderItem::LayoutsBegun();
    const int invalidations = v.Invalidations;
    for (int i = 0; i < 3; ++i)
      v.Paint();
    EXPECT_EQ(TQuillonRenderItem::LayoutsBegun(), laidOut) << "the paints after it laid the page out";
    EXPECT_EQ(v.Invalidations, invalidations) << "the paints after it asked for more paints";
    if (c.AsFresh) {
      const TShown fresh = FreshShown(html, 1.0, v.Core->ScrollY, 100, 150);
      EXPECT_NE(got.Hovered.find("tr#r"), std::string::npos);
      EXPECT_EQ(got.Hovered, fresh.Hovered);
      EXPECT_TRUE(got.Picture == fresh.Picture) << "the picture differs from the fresh document's";
    }
  }
}
