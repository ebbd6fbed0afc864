// Changes to a long History page outside its rows, and the pointer over rows that change: the
// page's head (status dot, grade badge, explanation line) written anew while the host is checked
// restyles and lays out the head alone whatever the number of rows (counted, not timed), and the
// page it leaves is the page a fresh document of the same markup shows; a row written anew,
// removed or closed as a card under the pointer leaves no hover behind once the pointer moves on;
// a card opened beside an open one, whose columns come out as they were but for the float sums'
// rounding, lays out no other row. Small pages: a style sheet that comes or goes with a row, and
// states (the pointer, a press, the focus) whose rules make, drop or merely style generated
// content, leave the page a fresh document cascaded whole in the same state shows; a press held on
// an element that content written anew, a row removed or a whole restyle takes away leaves the
// elements above it active until the release, and none after it.
#include <gtest/gtest.h>

#include <QImage>

#include <cstdio>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "HistoryPanelRows.h"
#include "HtmlViewHarness.h"
#include "Quillon.Document.h"
#include "Quillon.Element.h"
#include "Quillon.HtmlParser.h"
#include "Quillon.HtmlTag.h"
#include "Quillon.StringId.h"
#include "Quillon.RenderItem.h"

using namespace viewtest;

namespace pagechanges {

// The detail panel's style sheet for the History tab, with its head's grade badge and explanation.
const char* const HeadStyle =
    "body { font-family: system-ui, sans-serif; font-size: 14px; margin: 0; padding: 0; overflow-wrap: anywhere; "
    "background: #FFFFFF; color: #000000; }.header { padding: 6px 8px; display: flex; align-items: center; gap: 6px; "
    "border-bottom: 1px solid #A0A0A0; }.dot { width: 10px; height: 10px; border-radius: 50%; display: inline-block; "
    "vertical-align: middle; }.hostname { font-weight: bold; vertical-align: middle; }.grade { border-radius: 4px; "
    "padding: 2px 8px; color: white; font-weight: bold; font-size: 14px; }.explanation { color: #6D6D6D; "
    "font-size: 11px; margin-left: auto; }.tabs { display: flex; border-bottom: 1px solid #A0A0A0; }.tab { padding: "
    "6px 16px; cursor: pointer; color: #6D6D6D; }.tab.active { border-bottom: 2px solid #0078D7; color: #0078D7; "
    "font-weight: bold; }.tab:hover { background: #F0F0F0; }.fields { width: 100%; border-collapse: collapse; "
    "margin-top: 4px; font-size: 13px; }.fields td { padding: 3px 8px; vertical-align: top; }.fields td.label { "
    "font-weight: bold; width: 120px; white-space: nowrap; }.history { width: 100%; border-collapse: collapse; "
    "margin-top: 4px; font-size: 13px; }.history th { padding: 4px 8px; text-align: left; font-weight: bold; "
    "border-bottom: 1px solid #A0A0A0; }.history td { padding: 3px 8px; vertical-align: top; }.history tr:hover { "
    "background: #F0F0F0; }.grade-cell { white-space: nowrap; }.date-cell { color: #6D6D6D; }.detail-card { border: "
    "1px solid #A0A0A0; border-radius: 6px; background: #F0F0F0; padding: 6px 10px; margin: 4px 8px 4px 28px; "
    "position: relative; }.detail-card .fields td.label { width: 100px; }";

// The head's content as the panel writes it: a result (green dot, grade, the certificate's end) or
// a check under way (grey dot, no grade, a longer line).
std::string ResultHead(const std::string& grade, const std::string& until)
{
  return "<span class=\"dot\" style=\"background: #22C55E;\"></span> <span class=\"hostname\">www.example.com</span> "
         "<span class=\"grade\" style=\"background: #22C55E;\">" + grade + "</span> <span class=\"explanation\">"
         "Gültig bis " + until + "</span>";
}

std::string CheckingHead()
{
  return "<span class=\"dot\" style=\"background: #A0A0A0;\"></span> <span class=\"hostname\">www.example.com</span> "
         "<span class=\"explanation\">Wird geprüft … die Antwort des Hosts steht noch aus, die letzte Prüfung ergab "
         "Note A</span>";
}

std::string Page(int rows, const std::string& head, const std::string& style = "")
{
  std::string html = std::string("<!DOCTYPE html><html><head><style>") + HeadStyle + style +
                     "</style></head><body><div class=\"header\" id=\"head\">" + head +
                     "</div><div class=\"tabs\"><div id=\"tab-cert\" class=\"tab\">Zertifikat</div><div "
                     "id=\"tab-history\" class=\"tab active\">Verlauf</div></div><table class=\"history\"><tbody "
                     "id=\"rows\"><tr><th>Note</th><th>Status</th><th>Betreff</th><th>Zuerst gesehen</th><th>Zuletzt "
                     "gesehen</th><th>Prüfungen</th></tr>";
  for (int n = 0; n < rows; ++n)
    html += historyrows::PanelRow(n);
  return html + "</tbody></table></body></html>";
}

// What a change cost: tag styles computed, boxes laid out, whole restyles, local restyles.
struct TWork {
  uint64_t Computed = 0, LaidOut = 0, Restyles = 0, Local = 0;
  bool operator==(const TWork&) const = default;
};

std::ostream& operator<<(std::ostream& out, const TWork& w)
{
  return out << "styles computed " << w.Computed << ", boxes laid out " << w.LaidOut << ", whole restyles "
             << w.Restyles << ", local restyles " << w.Local;
}

TWork Measure(TQuillonDocument& doc)
{
  return {doc.StylesComputed, TQuillonRenderItem::LayoutsBegun(), doc.RestyleCount, doc.LocalRestyles};
}

TWork Since(const TWork& before, TQuillonDocument& doc)
{
  const TWork now = Measure(doc);
  return {now.Computed - before.Computed, now.LaidOut - before.LaidOut, now.Restyles - before.Restyles,
          now.Local - before.Local};
}

// Every box in order, by its element's tag (anonymous ones as such), with its place and size.
struct TBox {
  std::string Tag;
  float X = 0, Y = 0, Width = 0, Height = 0;
  size_t Children = 0;
  bool operator==(const TBox&) const = default;
};

void CollectBoxes(const TQuillonRenderBox* box, std::vector<TBox>& out)
{
  TBox b;
  b.Tag = !box->Element ? "?" : box->Element->IsAnonymous ? "(anonymous)" : box->Element->GetTagName();
  b.X = box->Pos.X;
  b.Y = box->Pos.Y;
  b.Width = box->Pos.Width;
  b.Height = box->Pos.Height;
  b.Children = box->Children.size();
  out.push_back(b);
  for (const auto& child : box->Children)
    CollectBoxes(child.get(), out);
}

std::vector<TBox> Boxes(TQuillonDocument& doc)
{
  std::vector<TBox> out;
  CollectBoxes(doc.GetRootRenderItem(), out);
  return out;
}

// The elements whose :hover state is set, by tag, in document order.
void CollectHovered(const TQuillonElement* e, std::string& out)
{
  const auto* tag = dynamic_cast<const TQuillonHtmlTag*>(e);
  if (tag && tag->HasPseudoClass(qsid_hover))
    out += (e->GetTagName().empty() ? std::string("#") : e->GetTagName()) + " ";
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

// What the harness shows, scrolled to the top and to y: boxes, hover states, pictures.
struct TShown {
  std::vector<TBox> Boxes;
  std::string Hovered;
  float Height = 0;
  std::vector<QImage> Pictures;
};

TShown Shown(Harness& h, float y)
{
  h.Core->LayoutIfNeeded();
  TShown s;
  s.Boxes = Boxes(*h.Core->Document);
  s.Hovered = Hovered(*h.Core->Document);
  s.Height = h.Core->Document->GetContentHeight();
  const float scroll = h.Core->ScrollY;
  for (const float at : {0.0f, y}) {
    h.Core->SetScrollY(at);
    s.Pictures.push_back(h.Paint());
  }
  h.Core->SetScrollY(scroll);
  return s;
}

void ExpectSameShown(const TShown& got, const TShown& fresh)
{
  EXPECT_EQ(got.Height, fresh.Height);
  EXPECT_EQ(got.Hovered, fresh.Hovered) << "the elements in the hover state differ";
  ASSERT_EQ(got.Boxes.size(), fresh.Boxes.size());
  for (size_t i = 0; i < got.Boxes.size(); ++i)
    if (!(got.Boxes[i] == fresh.Boxes[i])) {
      ADD_FAILURE() << "box " << i << " <" << got.Boxes[i].Tag << "> at " << got.Boxes[i].X << "," << got.Boxes[i].Y
                    << " " << got.Boxes[i].Width << "x" << got.Boxes[i].Height << " (" << got.Boxes[i].Children
                    << " children); fresh <" << fresh.Boxes[i].Tag << "> at " << fresh.Boxes[i].X << ","
                    << fresh.Boxes[i].Y << " " << fresh.Boxes[i].Width << "x" << fresh.Boxes[i].Height << " ("
                    << fresh.Boxes[i].Children << ")";
      break;
    }
  for (size_t i = 0; i < got.Pictures.size() && i < fresh.Pictures.size(); ++i)
    EXPECT_TRUE(got.Pictures[i] == fresh.Pictures[i]) << "picture " << i << " differs from the fresh document's";
}

// The page as a fresh document of the markup shows it, the pointer (when given) at the same place.
TShown FreshShown(float width, float height, const std::string& html, float y, const float* pointer = nullptr)
{
  Harness fresh(width, height);
  fresh.Core->ScrollbarSettings.Mode = 0;
  fresh.Load(html);
  if (pointer) {
    fresh.Core->LayoutIfNeeded();
    fresh.Core->Document->MouseMove(pointer[0], pointer[1], pointer[0], pointer[1]);
  }
  return Shown(fresh, y);
}

TQuillonRenderTable* HistoryTable(TQuillonDocument& doc)
{
  return dynamic_cast<TQuillonRenderTable*>(doc.GetElementById("hist-0")->GetFirstRenderItem()->Parent->Parent);
}

}  // namespace pagechanges

using namespace pagechanges;

TEST(PageChanges, TheHeadWrittenAnewCostsTheSameWhateverTheRows)
{
  // The shown host's status goes to "checking" (a longer line, no grade: the head grows to two
  // lines and the table moves down) and back to a result, in a page of 100 rows and of 2,000: the
  // head alone is restyled and laid out, the table keeps every row as it was laid out.
  const std::string result = ResultHead("A", "17. Mai 2026"), later = ResultHead("B", "3. Juni 2026");
  std::vector<std::vector<TWork>> costs;
  for (const int rows : {100, 2000}) {
    SCOPED_TRACE(rows);
    Harness h(500, 300);
    h.Core->ScrollbarSettings.Mode = 0;
    h.Load(Page(rows, result));
    TQuillonDocument& doc = *h.Core->Document;
    TQuillonRenderTable* table = HistoryTable(doc);
    ASSERT_NE(table, nullptr);
    const float tableY = table->Pos.Y;
    std::vector<TWork>& steps = costs.emplace_back();
    const int32_t kept = table->KeptLayouts;
    const std::string checking = CheckingHead();
    for (const std::string* head : {&checking, &later}) {
      const TWork before = Measure(doc);
      doc.SetInnerHtml(doc.GetElementById("head"), *head);
      h.Core->LayoutIfNeeded();
      h.Paint();
      steps.push_back(Since(before, doc));
      RecordProperty("step" + std::to_string(steps.size()) + "_" + std::to_string(rows),
                     ::testing::PrintToString(steps.back()));
      EXPECT_EQ(steps.back().Restyles, 0u) << steps.back();
      EXPECT_EQ(steps.back().Local, 1u) << steps.back();
      // The head: a flex box of four items and their words; the tabs beside it; the table itself.
      EXPECT_LT(steps.back().Computed, 30u) << steps.back();
      EXPECT_LT(steps.back().LaidOut, 80u) << steps.back();
      if (rows == 100) {
        SCOPED_TRACE(*head);
        ExpectSameShown(Shown(h, 1000), FreshShown(500, 300, Page(rows, *head), 1000));
      }
      if (head != &later)
        EXPECT_GT(HistoryTable(doc)->Pos.Y, tableY) << "the longer head did not move the table down";
    }
    ASSERT_EQ(HistoryTable(doc), table) << "the table's boxes were made again";
    EXPECT_EQ(table->KeptLayouts, kept + 2) << "the table laid its rows out again";
  }
  EXPECT_EQ(costs[0], costs[1]) << "the head cost more with more rows";
}

TEST(PageChanges, TheHeadWrittenAnewLeavesWhatAFreshDocumentShows)
{
  // Rules that reach past the head, or into it from around it: the head's restyle reaches what
  // they reach (or restyles the whole page), and the page is the fresh document's of the markup.
  struct TCase {
    const char* Name;
    std::string Style, Head;
  };
  const TCase cases[] = {
      {"plain", "", CheckingHead()},
      {"a rule on the block after it", ".header + .tabs .tab { padding: 8px 18px; }", CheckingHead()},
      {"children counted within it", ".header span:nth-child(2) { font-size: 18px; } .header span:last-child { "
                                     "color: #a00; }", CheckingHead()},
      {"a rule looking at its content", ".header:has(.grade) { background: #eef; padding: 12px; }", CheckingHead()},
      {"empty elements", "span:empty { padding: 0 4px; } .header:empty { height: 40px; }", ""},
      {"counters", "body { counter-reset: n; } .hostname { counter-increment: n; } .tab::after { content: counter(n); }",
       CheckingHead() + "<span class=\"hostname\">b</span>"},
      {"generated content in it", ".explanation::before { content: \"» \"; } .header::after { content: \"!\"; }",
       CheckingHead()},
      {"a table in it", "", "<table><tr><td>a</td><td>bb</td></tr></table>" + CheckingHead()},
      {"a block that floats in it", ".grade { float: right; }", ResultHead("C", "1. Juli 2026")},
      {"a style sheet in it", "", "<style>.explanation { display: block; font-size: 20px; }</style>" + CheckingHead()},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    Harness h(500, 300);
    h.Core->ScrollbarSettings.Mode = 0;
    h.Load(Page(60, ResultHead("A", "17. Mai 2026"), c.Style));
    TQuillonDocument& doc = *h.Core->Document;
    doc.SetInnerHtml(doc.GetElementById("head"), c.Head);
    ExpectSameShown(Shown(h, 600), FreshShown(500, 300, Page(60, c.Head, c.Style), 600));
    doc.SetInnerHtml(doc.GetElementById("head"), ResultHead("B", "3. Juni 2026"));
    ExpectSameShown(Shown(h, 600), FreshShown(500, 300, Page(60, ResultHead("B", "3. Juni 2026"), c.Style), 600));
  }
}

namespace pagechanges {

// A random table page the pointer moves over, kept as markup beside the document so that a fresh
// document of the same markup can be loaded at every step.
struct TRandomPage {
  std::mt19937 Random;
  std::string Style;
  std::vector<std::string> Rows;  // each row's markup, ids r<n> and, for a card, card<n>
  int Made = 0;

  explicit TRandomPage(uint32_t seed) : Random(seed)
  {
    const char* const rules[] = {
        ".t tr:hover { background: #dde; }",           ".t td:hover { color: #a00; background: #fdd; }",
        ".t tr:hover td { padding-bottom: 5px; }",     "tbody:hover { background: #efe; }",
        ".t tr:hover + tr { background: #eef; }",      ".t td.g::before { content: \"» \"; }",
        ".card { border: 1px solid #888; margin: 2px 6px; }", ".t tr:hover td.g::after { content: \" *\"; }",
    };
    Style = "body { margin: 0; font: 13px sans-serif; } .t { border-collapse: collapse; width: 100%; } "
            ".t td { padding: 3px 6px; }";
    for (const char* rule : rules)
      if (Random() % 2 == 0)
        Style += rule;
    const int rows = 4 + static_cast<int>(Random() % 8);
    for (int i = 0; i < rows; ++i)
      Rows.push_back(NewRow());
  }

  std::string Cells()
  {
    static const char* const words[] = {"Valid", "Expiring Soon", "TLS alert: handshake failure", "A", "B+",
                                        "www.example.com", "lb-2.www.example.com", "17. Mai 2025"};
    std::string cells;
    const int n = 2 + static_cast<int>(Random() % 3);
    for (int c = 0; c < n; ++c)
      cells += std::string(c == 0 ? "<td class=\"g\">" : "<td>") + words[Random() % 8] + "</td>";
    return cells;
  }

  std::string NewRow()
  {
    const int id = Made++;
    return "<tr id=\"r" + std::to_string(id) + "\">" + Cells() + "</tr>";
  }

  std::string Html() const
  {
    std::string html = "<!DOCTYPE html><html><head><style>" + Style +
                       "</style></head><body><p>Verlauf</p><table class=\"t\"><tbody id=\"b\">";
    for (const std::string& row : Rows)
      html += row;
    return html + "</tbody></table><p>Ende</p></body></html>";
  }
};

// The id of the row element's markup.
std::string RowId(const std::string& row)
{
  const size_t at = row.find("id=\"") + 4;
  return row.substr(at, row.find('"', at) - at);
}

// The row of the document under the point, and its index among the page's rows; -1 when none.
int RowAt(TQuillonDocument& doc, const TRandomPage& page, float x, float y)
{
  for (size_t i = 0; i < page.Rows.size(); ++i) {
    TQuillonElement* row = doc.GetElementById(RowId(page.Rows[i]));
    if (!row || row->RenderItems.empty())
      continue;
    TQuillonPosition p;
    row->GetFirstRenderItem()->GetAbsolutePosition(p);
    if (y >= p.Y && y < p.Y + p.Height && x >= p.X && x < p.X + p.Width)
      return static_cast<int>(i);
  }
  return -1;
}

}  // namespace pagechanges

TEST(PageChanges, ElementsGoneUnderThePointerLeaveNoHoverOnceItMoves)
{
  // Random table pages and steps: a row or one of its cells written anew, a row removed, a card
  // opened after a row and clicked closed, or the whole page restyled (generated content made
  // anew) with the pointer on the row; then the pointer moves to another place or leaves the
  // view. The page then equals a fresh document of the same markup with the pointer at the same
  // place: the elements in the hover state, the boxes and the picture.
  constexpr float Width = 400, Height = 300;
  int compared = 0;
  for (uint32_t seed = 1; seed <= 24; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    TRandomPage page(seed);
    Harness h(Width, Height);
    h.Core->ScrollbarSettings.Mode = 0;
    h.Load(page.Html());
    TQuillonDocument& doc = *h.Core->Document;
    auto pointAnywhere = [&](float& x, float& y) {
      x = 10 + static_cast<float>(page.Random() % 380);
      y = 5 + static_cast<float>(page.Random() % 280);
    };
    for (int step = 0; step < 8; ++step) {
      float x = 0, y = 0;
      pointAnywhere(x, y);
      h.Core->LayoutIfNeeded();
      doc.MouseMove(x, y, x, y);
      h.Paint();
      const int at = RowAt(doc, page, x, y);
      if (at < 0)
        continue;
      TQuillonElement* row = doc.GetElementById(RowId(page.Rows[static_cast<size_t>(at)]));
      std::string what;
      switch (page.Random() % 5) {
      case 0: {
        what = "row written anew";
        const std::string cells = page.Cells();
        const std::string& old = page.Rows[static_cast<size_t>(at)];
        page.Rows[static_cast<size_t>(at)] = old.substr(0, old.find('>') + 1) + cells + "</tr>";
        doc.SetInnerHtml(row, cells);
        break;
      }
      case 1: {
        what = "cell written anew";
        TQuillonElement* cell = row->GetChildren().back();
        std::string& markup = page.Rows[static_cast<size_t>(at)];
        const size_t open = markup.rfind("<td>");
        if (open == std::string::npos || cell->GetTagName() != "td")
          continue;
        markup = markup.substr(0, open) + "<td>neu " + std::to_string(step) + "</td></tr>";
        doc.SetInnerHtml(cell, "neu " + std::to_string(step));
        break;
      }
      case 2:
        what = "row removed";
        page.Rows.erase(page.Rows.begin() + at);
        doc.RemoveElement(row);
        break;
      case 3: {
        what = "card opened and clicked closed";
        const std::string id = "card" + std::to_string(page.Made++);
        TQuillonElement* tr = doc.CreateElement("tr", {TQuillonHtmlAttribute{"id", id}});
        const auto& siblings = row->GetParent()->GetChildren();
        TQuillonElement* next = nullptr;
        for (size_t i = 0; i + 1 < siblings.size(); ++i)
          if (siblings[i] == row)
            next = siblings[i + 1];
        if (next)
          row->GetParent()->InsertChild(tr, next);
        else
          row->GetParent()->AppendChild(tr);
        doc.SetInnerHtml(tr, "<td colspan=\"4\"><div class=\"card\">Aussteller R11<br>Seriennummer 04:A3</div></td>");
        h.Core->LayoutIfNeeded();
        // The pointer on the card, which the click closes.
        TQuillonPosition p;
        tr->GetFirstRenderItem()->GetAbsolutePosition(p);
        doc.MouseMove(p.X + 20, p.Y + p.Height / 2, p.X + 20, p.Y + p.Height / 2);
        h.Paint();
        doc.RemoveElement(doc.GetElementById(id));
        break;
      }
      default:
        what = "whole restyle";
        doc.Restyle();
        break;
      }
      SCOPED_TRACE(what);
      h.Core->LayoutIfNeeded();
      h.Paint();
      // The pointer moves on to a row, or leaves the view.
      const bool leaves = page.Random() % 4 == 0 || page.Rows.empty();
      if (!leaves) {
        TQuillonPosition p;
        doc.GetElementById(RowId(page.Rows[page.Random() % page.Rows.size()]))->GetFirstRenderItem()->GetAbsolutePosition(p);
        x = p.X + 10 + static_cast<float>(page.Random() % 200);
        y = p.Y + p.Height / 2;
      }
      if (leaves)
        doc.MouseLeave();
      else
        doc.MouseMove(x, y, x, y);
      const float pointer[2] = {x, y};
      ExpectSameShown(Shown(h, 0), FreshShown(Width, Height, page.Html(), 0, leaves ? nullptr : pointer));
      ++compared;
      if (::testing::Test::HasFailure())
        return;
    }
  }
  RecordProperty("compared", compared);
  EXPECT_GT(compared, 40);
}

namespace pagechanges {

std::string EditRow(int n)
{
  return "<tr id=\"e" + std::to_string(n) + "\"><td>" + std::to_string(n) + "</td><td>host" + std::to_string(n % 7) +
         ".example.com</td><td>Valid</td></tr>";
}

std::string EditPage(const std::string& style, const std::vector<std::string>& rows)
{
  std::string html = "<!DOCTYPE html><html><head><style>body { margin: 0; font: 13px sans-serif; } "
                     "td, th { padding: 2px 6px; border: 1px solid #999; } table { border-collapse: collapse; } " +
                     style + "</style></head><body><p>Verlauf</p><table id=\"t\"><tbody id=\"b\">";
  for (const std::string& row : rows)
    html += row;
  return html + "</tbody></table><p>Ende</p></body></html>";
}

}  // namespace pagechanges

TEST(PageChanges, ARowWhoseCellHasAWidthOfItsOwnIsLaidOutWithIt)
{
  // A row put into a laid-out table, or a row filled anew, with a cell whose width is its own (in
  // pixels, in percent, or from a rule that reaches the new row alone): the table takes the width
  // as a fresh layout of the same markup does.
  struct TCase {
    const char* Name;
    std::string Style;
    bool Fill;  // the row e3 filled anew, else a row put in before it
    std::string Cells;
  };
  const std::string plainCells = "<td>x</td><td>host.example.com</td><td>Valid</td>";
  const TCase cases[] = {
      {"put in, 200px", "", false, "<td style=\"width:200px\">x</td><td>host.example.com</td><td>Valid</td>"},
      {"put in, 50%", "", false, "<td style=\"width:50%\">x</td><td>host.example.com</td><td>Valid</td>"},
      {"put in, a rule reaching it", "tr:nth-child(2) td:first-child { width: 55px; }", false, plainCells},
      {"filled anew, 200px", "", true, "<td style=\"width:200px\">x</td><td>host.example.com</td><td>Valid</td>"},
      {"filled anew, 50%", "", true, "<td>x</td><td style=\"width:50%\">host.example.com</td><td>Valid</td>"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    std::vector<std::string> rows;
    // Two heading rows first: the row put in becomes the rule's second row, the heading row after
    // it (of no td) the third.
    rows.push_back("<tr><th>n</th><th>Host</th><th>Status</th></tr>");
    rows.push_back("<tr id=\"h2\"><th>-</th><th>-</th><th>-</th></tr>");
    for (int n = 0; n < 12; ++n)
      rows.push_back(EditRow(n));
    Harness h(800, 400);
    h.Core->ScrollbarSettings.Mode = 0;
    h.Load(EditPage(c.Style, rows));
    TQuillonDocument& doc = *h.Core->Document;
    const uint64_t restyles = doc.RestyleCount;
    if (c.Fill) {
      doc.SetInnerHtml(doc.GetElementById("e3"), c.Cells);
      rows[5] = "<tr id=\"e3\">" + c.Cells + "</tr>";
    } else {
      TQuillonElement* before = doc.GetElementById("h2");
      TQuillonElement* tr = doc.CreateElement("tr", {TQuillonHtmlAttribute{"id", "new"}});
      before->GetParent()->InsertChild(tr, before);
      doc.SetInnerHtml(tr, c.Cells);
      rows.insert(rows.begin() + 1, "<tr id=\"new\">" + c.Cells + "</tr>");
    }
    EXPECT_EQ(doc.RestyleCount, restyles) << "the row was not put in on its own";
    ExpectSameShown(Shown(h, 0), FreshShown(800, 400, EditPage(c.Style, rows), 0));
  }
}

TEST(PageChanges, RowsAppendedToACountedNestedTableAreNumberedInOrder)
{
  // A table nested in a cell counts its rows with a counter that goes on after the outer table:
  // rows appended to it are numbered after the rows before them, as in a fresh layout.
  const std::string style =
      "body { counter-reset: n; } .c tr { counter-increment: n; } .c td:first-child::before { content: "
      "counter(n) \". \"; } p.after { counter-increment: n; } p.after::before { content: counter(n) \" \"; }";
  auto page = [&](const std::string& inner) {
    return "<!DOCTYPE html><html><head><style>body { margin: 0; font: 13px sans-serif; } " + style +
           "</style></head><body><table><tr><td><table class=\"c\"><tbody id=\"inner\">" + inner +
           "</tbody></table></td><td>beside</td></tr></table><p class=\"after\">later</p><p class=\"after\">later "
           "still</p></body></html>";
  };
  const std::string first = "<tr><td>a</td></tr><tr><td>b</td></tr>";
  const std::string more = "<tr><td>c</td></tr><tr><td>d</td></tr><tr><td>e</td></tr>";
  Harness h(500, 300);
  h.Core->ScrollbarSettings.Mode = 0;
  h.Load(page(first));
  TQuillonDocument& doc = *h.Core->Document;
  doc.AppendHtml(doc.GetElementById("inner"), more);
  ExpectSameShown(Shown(h, 0), FreshShown(500, 300, page(first + more), 0));
}

namespace pagechanges {

// The panel's card of row n, as the History tab opens it: a row after row n with one cell across
// the table.
TQuillonElement* OpenCard(TQuillonDocument& doc, int n)
{
  auto field = [](const std::string& label, const std::string& value) {
    return "<tr><td class=\"label\">" + label + "</td><td>" + value + "</td></tr>";
  };
  const std::string cells =
      "<td colspan=\"6\"><div class=\"detail-card\"><table class=\"fields\">" +
      field("Aussteller", "CN=R11, O=Let's Encrypt, C=US") +
      field("SANs", "www.example.com, example.com, lb-" + std::to_string(n % 3) + ".www.example.com") +
      field("Seriennummer", "04:A3:9F:11:2C:" + std::to_string(10 + n % 80)) +
      field("Gültig ab", historyrows::PanelDate(n)) + field("Gültig bis", historyrows::PanelDate(n + 90)) +
      field("Fingerabdruck", "3F:A1:9C:44:0B:7E:52:D8:11:6A:C0:93:2F:E4:75:18:BB:06:9D:41:E2:37:5C:A8:F0:1D:66:C3:"
                             "89:24:7B:5E") +
      field("Schlüssel", "EC 256 bit") + field("Signatur", "ecdsa-with-SHA384") + field("TLS-Version", "TLS 1.3") +
      field("Cipher", "TLS_AES_256_GCM_SHA384") + "</table></div></td>";
  TQuillonElement* row = doc.GetElementById("hist-" + std::to_string(n));
  TQuillonElement* tr = doc.CreateElement("tr", {TQuillonHtmlAttribute{"id", "detail-" + std::to_string(n)}});
  const auto& siblings = row->GetParent()->GetChildren();
  TQuillonElement* next = nullptr;
  for (size_t i = 0; i + 1 < siblings.size(); ++i)
    if (siblings[i] == row)
      next = siblings[i + 1];
  if (next)
    row->GetParent()->InsertChild(tr, next);
  else
    row->GetParent()->AppendChild(tr);
  doc.SetInnerHtml(tr, cells);
  return tr;
}

}  // namespace pagechanges

TEST(PageChanges, ACardBesideAnOpenOneLaysOutNoOtherRow)
{
  // In the 800 px view of the engine's benchmark, a card opened while another is open: the
  // columns' widths worked out again come out as they were but for their last digits, and no row
  // but the card's is laid out again, in a table of 100 rows and of 2,000. The columns stay within
  // a fraction of a pixel of a fresh layout's, and the page paints as it does.
  std::vector<uint64_t> laidOut;
  for (const int rows : {100, 2000}) {
    SCOPED_TRACE(rows);
    Harness h(800, 600);
    h.Core->ScrollbarSettings.Mode = 0;
    h.Load(Page(rows, ResultHead("A", "17. Mai 2026")));
    TQuillonDocument& doc = *h.Core->Document;
    OpenCard(doc, 2);
    h.Core->LayoutIfNeeded();
    h.Paint();
    TQuillonRenderTable* table = HistoryTable(doc);
    const int32_t changed = table->ChangedRowLayouts;
    const uint64_t before = TQuillonRenderItem::LayoutsBegun();
    OpenCard(doc, 5);
    h.Core->LayoutIfNeeded();
    h.Paint();
    laidOut.push_back(TQuillonRenderItem::LayoutsBegun() - before);
    RecordProperty("laid_out" + std::to_string(rows), static_cast<int>(laidOut.back()));
    EXPECT_EQ(table->ChangedRowLayouts, changed + 1) << "every row was laid out again";
    EXPECT_LT(laidOut.back(), 400u);
    if (rows == 100) {
      std::vector<float> edges;
      for (const TQuillonTableColumn& c : table->Grid->Columns)
        edges.push_back(c.Left), edges.push_back(c.Right);
      Harness fresh(800, 600);
      fresh.Core->ScrollbarSettings.Mode = 0;
      fresh.Load(Page(rows, ResultHead("A", "17. Mai 2026")));
      OpenCard(*fresh.Core->Document, 2);
      fresh.Core->LayoutIfNeeded();
      OpenCard(*fresh.Core->Document, 5);
      fresh.Core->Document->Restyle();
      fresh.Core->LayoutIfNeeded();
      const auto& columns = HistoryTable(*fresh.Core->Document)->Grid->Columns;
      ASSERT_EQ(columns.size() * 2, edges.size());
      for (size_t c = 0; c < columns.size(); ++c) {
        EXPECT_NEAR(columns[c].Left, edges[2 * c], 1.0 / 512) << "column " << c;
        EXPECT_NEAR(columns[c].Right, edges[2 * c + 1], 1.0 / 512) << "column " << c;
      }
      EXPECT_TRUE(fresh.Paint() == h.Paint()) << "the page paints otherwise than laid out afresh";
    }
  }
  EXPECT_EQ(laidOut[0], laidOut[1]) << "the card cost more with more rows";
}

namespace pagechanges {

// Row n's cells as the panel writes them into a row of its own.
std::string RowCells(int n)
{
  std::string row = historyrows::PanelRow(n);
  row = row.substr(row.find('>') + 1);
  return row.substr(0, row.rfind("</tr>"));
}

// The steps the window takes while a check pass runs: the status written anew with the newest row
// continued, a row added before the others, a card opened beside an open one.
void StatusWithRowContinued(TQuillonDocument& doc)
{
  doc.SetInnerHtml(doc.GetElementById("head"), ResultHead("B", "3. Juni 2026"));
  doc.SetInnerHtml(doc.GetElementById("hist-0"), RowCells(9));
}

void RowAdded(TQuillonDocument& doc)
{
  TQuillonElement* first = doc.GetElementById("hist-0");
  TQuillonElement* tr = doc.CreateElement("tr", {TQuillonHtmlAttribute{"id", "hist-new"}});
  first->GetParent()->InsertChild(tr, first);
  doc.SetInnerHtml(tr, RowCells(8));
}

void CardBeside(TQuillonDocument& doc) { OpenCard(doc, 5); }

// What a layout and the paint after it walked.
struct TWalks {
  uint64_t LaidOut = 0, AutoHeight = 0, Positioned = 0, Bounds = 0;
  bool operator==(const TWalks&) const = default;
};

std::ostream& operator<<(std::ostream& out, const TWalks& w)
{
  return out << "boxes laid out " << w.LaidOut << ", height answers " << w.AutoHeight << ", positioned walk "
             << w.Positioned << ", paint bounds " << w.Bounds;
}

TWalks WalksNow()
{
  return {TQuillonRenderItem::LayoutsBegun(), TQuillonRenderItem::AutoHeightWalks(),
          TQuillonRenderItem::PositionedWalkVisits(), TQuillonRenderItem::PaintBoundsWalks()};
}

}  // namespace pagechanges

TEST(PageChanges, APageBuiltAndFreedBesideCostsAStepNoWalkOfEveryBox)
{
  // In the window other pages are built and freed on the same thread while the History tab's page
  // changes (the panel's pages of other tabs and hosts, a retired page freed): a step of the page
  // whose layout and paint come after another page's boxes were made and freed costs what it costs
  // without them, in a page of 200 rows and of 3,000, and leaves the page a whole restyle leaves.
  struct TStep {
    const char* Name;
    void (*Change)(TQuillonDocument&);
  };
  const TStep steps[] = {{"status and newest row", StatusWithRowContinued},
                         {"row added", RowAdded},
                         {"card beside an open one", CardBeside}};
  std::vector<std::vector<TWalks>> costs;
  for (const int rows : {200, 3000}) {
    SCOPED_TRACE(rows);
    Harness h(800, 600), quiet(800, 600);
    for (Harness* harness : {&h, &quiet}) {
      harness->Core->ScrollbarSettings.Mode = 0;
      harness->Load(Page(rows, ResultHead("A", "17. Mai 2026")));
      OpenCard(*harness->Core->Document, 2);
      harness->Core->LayoutIfNeeded();
      harness->Paint();
    }
    TQuillonDocument& doc = *h.Core->Document;
    std::vector<TWalks>& walks = costs.emplace_back();
    for (const TStep& step : steps) {
      SCOPED_TRACE(step.Name);
      const TWalks before = WalksNow();
      step.Change(doc);
      {
        Harness other(300, 200);
        other.Load("<p>Another page, built and freed.</p>");
      }
      h.Core->LayoutIfNeeded();
      h.Paint();
      const TWalks after = WalksNow();
      walks.push_back({after.LaidOut - before.LaidOut, after.AutoHeight - before.AutoHeight,
                       after.Positioned - before.Positioned, after.Bounds - before.Bounds});
      RecordProperty(std::string(step.Name) + "_" + std::to_string(rows), ::testing::PrintToString(walks.back()));
      EXPECT_LT(walks.back().AutoHeight, 200u) << walks.back();
      EXPECT_LT(walks.back().Positioned, 200u) << walks.back();
      step.Change(*quiet.Core->Document);
    }
    if (rows == 200) {
      quiet.Core->Document->Restyle();
      const TShown fresh = Shown(quiet, 1000);
      ExpectSameShown(Shown(h, 1000), fresh);
    }
  }
  EXPECT_EQ(costs[0], costs[1]) << "the steps cost more with more rows";
}

TEST(PageChanges, AColourRuleOnGeneratedContentUnderThePointerRestylesNoPage)
{
  // A rule for ::after under the pointer that changes a colour, the content the same: the pointer
  // over one row and then another, then away, restyles what it hovers and not the whole page, and
  // the page is the fresh document's with the pointer at the same place. A rule that changes the
  // content under the pointer still does what the fresh document does.
  struct TCase {
    const char* Name;
    std::string Style;
    bool Whole;  // a whole restyle may come
  };
  const TCase cases[] = {
      {"colour of content there is", ".history td.grade-cell::after { content: \" *\"; } .history tr:hover "
                                     "td.grade-cell::after { color: #c00; background: #ffd; }", false},
      {"colour of content there is not", ".history tr:hover td.grade-cell::before { color: #c00; }", false},
      {"content", ".history td.grade-cell::after { content: \" *\"; } .history tr:hover td.grade-cell::after { "
                  "content: \" !!\"; color: #c00; }", true},
      {"a custom property the content reads", ".history td.grade-cell::after { content: var(--mark, \" *\"); } "
                                              ".history tr:hover td.grade-cell::after { --mark: \" !\"; }", true},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::string html = Page(30, ResultHead("A", "17. Mai 2026"), c.Style);
    Harness h(600, 400);
    h.Core->ScrollbarSettings.Mode = 0;
    h.Load(html);
    TQuillonDocument& doc = *h.Core->Document;
    const uint64_t restyles = doc.RestyleCount;
    for (const int n : {3, 5, -1}) {
      SCOPED_TRACE(n);
      float at[2] = {300, 5};
      if (n >= 0) {
        TQuillonPosition pos;
        doc.GetElementById("hist-" + std::to_string(n))->GetFirstRenderItem()->GetAbsolutePosition(pos);
        at[0] = pos.X + 20;
        at[1] = pos.Y + pos.Height / 2;
      }
      doc.MouseMove(at[0], at[1], at[0], at[1]);
      ExpectSameShown(Shown(h, 0), FreshShown(600, 400, html, 0, at));
    }
    if (!c.Whole)
      EXPECT_EQ(doc.RestyleCount, restyles) << "the pointer restyled the whole page";
    else
      EXPECT_GT(doc.RestyleCount, restyles) << "the content under the pointer was not made anew";
  }
}

namespace pagechanges {

// A paragraph outside a small table whose middle row may hold a style sheet for the paragraph.
const char* const SheetRule = "<style>.g{color:#606}</style>";

std::string SheetPage(const std::vector<std::string>& rows)
{
  std::string html = "<!DOCTYPE html><html><head><style>body{font-size:14px} td{padding:2px 6px}</style></head>"
                     "<body><p class=\"g\">Aussteller R11</p><table><tbody id=\"rows\">";
  for (const std::string& row : rows)
    html += row;
  return html + "</tbody></table></body></html>";
}

std::string SheetRow(int n, const std::string& cells) { return "<tr id=\"r" + std::to_string(n) + "\">" + cells + "</tr>"; }

}  // namespace pagechanges

TEST(PageChanges, ARowThatTakesAStyleSheetAwayOrBringsOneLeavesWhatAFreshDocumentShows)
{
  // The rules of a sheet in a table's row reach a paragraph outside the table: a row removed with
  // its sheet, a row's cells written anew without the sheet or with one, and rows appended with a
  // sheet leave the page a fresh document of the markup shows.
  const std::string plain = "<td>Zeile</td><td>A</td>", sheet = "<td>Zeile" + std::string(SheetRule) + "</td><td>A</td>";
  struct TCase {
    const char* Name;
    std::vector<std::string> Before, After;
    std::function<void(TQuillonDocument&)> Change;
  };
  const TCase cases[] = {
      {"row removed with its sheet", {SheetRow(0, plain), SheetRow(1, sheet), SheetRow(2, plain)},
       {SheetRow(0, plain), SheetRow(2, plain)},
       [](TQuillonDocument& doc) { doc.RemoveElement(doc.GetElementById("r1")); }},
      {"cells written anew without the sheet", {SheetRow(0, plain), SheetRow(1, sheet), SheetRow(2, plain)},
       {SheetRow(0, plain), SheetRow(1, plain), SheetRow(2, plain)},
       [&](TQuillonDocument& doc) { doc.SetInnerHtml(doc.GetElementById("r1"), plain); }},
      {"cells written anew with a sheet", {SheetRow(0, plain), SheetRow(1, plain), SheetRow(2, plain)},
       {SheetRow(0, plain), SheetRow(1, sheet), SheetRow(2, plain)},
       [&](TQuillonDocument& doc) { doc.SetInnerHtml(doc.GetElementById("r1"), sheet); }},
      {"rows appended with a sheet", {SheetRow(0, plain), SheetRow(1, plain)},
       {SheetRow(0, plain), SheetRow(1, plain), SheetRow(2, sheet), SheetRow(3, plain)},
       [&](TQuillonDocument& doc) {
         doc.AppendHtml(doc.GetElementById("rows"), SheetRow(2, sheet) + SheetRow(3, plain));
       }},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    Harness h(400, 200);
    h.Core->ScrollbarSettings.Mode = 0;
    h.Load(SheetPage(c.Before));
    c.Change(*h.Core->Document);
    ExpectSameShown(Shown(h, 0), FreshShown(400, 200, SheetPage(c.After), 0));
  }
}

namespace pagechanges {

// The state the pointer and the focus leave a page in: the pointer's place (none: it never came),
// a press held there or released again, the element of the focus.
struct TPointerState {
  const float* Pointer = nullptr;
  enum { Moved, Held, Clicked } Button = Moved;
  const char* Focused = nullptr;
};

// The page as a fresh document of the markup shows it in that state, its styles cascaded whole
// once the state is set: what any restyle of a state must leave.
TShown FreshCascadedShown(float width, float height, const std::string& html, const TPointerState& state)
{
  Harness fresh(width, height);
  fresh.Core->ScrollbarSettings.Mode = 0;
  fresh.Load(html);
  TQuillonDocument& doc = *fresh.Core->Document;
  if (const float* at = state.Pointer) {
    doc.MouseMove(at[0], at[1], at[0], at[1]);
    if (state.Button != TPointerState::Moved)
      doc.MouseDown(at[0], at[1], at[0], at[1]);
    if (state.Button == TPointerState::Clicked)
      doc.MouseUp(at[0], at[1], at[0], at[1]);
  }
  if (state.Focused)
    doc.SetFocus(doc.GetElementById(state.Focused));
  doc.Restyle();
  return Shown(fresh, 0);
}

}  // namespace pagechanges

TEST(PageChanges, AStateRuleOnGeneratedContentWithoutContentLaysOutAsAFreshDocument)
{
  // A rule under the pointer for ::before that gives it no content (a padding, a colour, a
  // content of normal said outright, a border beside another rule's padding): a ::before whose
  // content is normal or none has no box, so the text stays where a fresh document cascaded whole
  // with the pointer at the same place has it, as the pointer comes, goes and comes again.
  const char* const cases[] = {
      "div:hover > .g::before{padding-left:6px}",
      "div:hover > .g::before{color:#c00;background:#fd0}",
      "div:hover > .g::before{content:normal;padding-left:6px}",
      ".g::before{padding-left:6px} div:hover > .g::before{border-left:4px solid #c00}",
  };
  for (const char* style : cases) {
    SCOPED_TRACE(style);
    const std::string html = "<!DOCTYPE html><html><head><style>body{font-size:14px}" + std::string(style) +
                             "</style></head><body><div><span class=\"g\">Aussteller R11</span></div></body></html>";
    Harness h(300, 100);
    h.Core->ScrollbarSettings.Mode = 0;
    h.Load(html);
    TQuillonDocument& doc = *h.Core->Document;
    for (const float y : {15.0f, 80.0f, 15.0f}) {
      SCOPED_TRACE(y);
      const float at[2] = {20, y};
      doc.MouseMove(at[0], at[1], at[0], at[1]);
      ExpectSameShown(Shown(h, 0), FreshCascadedShown(300, 100, html, {at}));
    }
  }
}

TEST(PageChanges, FocusThatMakesGeneratedContentLeavesWhatAFreshDocumentShows)
{
  // A focus rule that makes content after a text field in a table's cell: the focus given, by the
  // document or by a press on the field, and taken away again, by the document or by a press
  // beside the field, leaves the page a fresh document cascaded whole with the same focus shows:
  // the row grows with the content and shrinks without it.
  const std::string html =
      "<!DOCTYPE html><html><head><style>body{font-size:14px} td{padding:2px 6px;width:120px} "
      "input:focus + span::after{content:\" [focused]\"}</style></head><body><table><tbody><tr><td><input "
      "id=\"field\"><span>Name</span></td><td>Wert</td></tr></tbody></table><p id=\"away\">Unten</p></body></html>";
  auto centre = [](TQuillonElement* e, float* at) {
    TQuillonPosition p;
    e->GetFirstRenderItem()->GetAbsolutePosition(p);
    at[0] = p.X + 4;
    at[1] = p.Y + p.Height / 2;
  };
  for (const bool pressed : {false, true}) {
    SCOPED_TRACE(pressed ? "by a press" : "by the document");
    Harness h(300, 200);
    h.Core->ScrollbarSettings.Mode = 0;
    h.Load(html);
    TQuillonDocument& doc = *h.Core->Document;
    TQuillonElement* field = doc.GetElementById("field");
    float at[2] = {250, 190};
    if (pressed) {
      centre(field, at);
      doc.MouseMove(at[0], at[1], at[0], at[1]);
      doc.MouseDown(at[0], at[1], at[0], at[1]);
      doc.MouseUp(at[0], at[1], at[0], at[1]);
    } else {
      doc.SetFocus(field);
    }
    ASSERT_EQ(doc.GetFocusedElement(), field);
    {
      SCOPED_TRACE("focused");
      ExpectSameShown(Shown(h, 0), FreshCascadedShown(300, 200, html, {pressed ? at : nullptr,
                                                                        TPointerState::Clicked, "field"}));
    }
    if (pressed) {
      h.Core->LayoutIfNeeded();
      centre(doc.GetElementById("away"), at);
      doc.MouseMove(at[0], at[1], at[0], at[1]);
      doc.MouseDown(at[0], at[1], at[0], at[1]);
      doc.MouseUp(at[0], at[1], at[0], at[1]);
    } else {
      doc.SetFocus(nullptr);
    }
    ASSERT_EQ(doc.GetFocusedElement(), nullptr);
    SCOPED_TRACE("focus taken away");
    ExpectSameShown(Shown(h, 0), FreshCascadedShown(300, 200, html, {pressed ? at : nullptr, TPointerState::Clicked}));
  }
}

TEST(PageChanges, AParagraphsContentWrittenAnewAndPressedLeavesWhatAFreshDocumentShows)
{
  // A paragraph's content written anew under a press held on its text, or written anew with a text
  // field that a press is then held on, and the press released: while held the paragraph is
  // active and shows what its active rules give, released it shows none of it, each as a fresh
  // document cascaded whole with the pointer, the press and the focus the same. The field's
  // taking the focus restyles the page before the press's own restyle does.
  struct TCase {
    const char* Name;
    const char* Style;
    const char* Written;
    const char* Pressed;  // the id of the element pressed
    bool UnderPress;      // the content is written anew while the press is held
  };
  const TCase cases[] = {
      {"a padding of ::before, the text pressed", "p:active{color:#c00} p:active::before{padding-left:6px}",
       "Neu geschrieben", "p", true},
      {"content of ::after, a field in it pressed", "p:active{color:#c00} p:active::after{content:\" [gedr\u00fcckt]\"}",
       "<input id=\"field\" size=\"8\"> Neu", "field", false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    auto page = [&](const std::string& content) {
      return "<!DOCTYPE html><html><head><style>body{font-size:14px} " + std::string(c.Style) +
             "</style></head><body><p id=\"p\">" + content + "</p><p>Unten</p></body></html>";
    };
    Harness h(300, 200);
    h.Core->ScrollbarSettings.Mode = 0;
    h.Load(page("Alt"));
    TQuillonDocument& doc = *h.Core->Document;
    if (!c.UnderPress) {
      doc.SetInnerHtml(doc.GetElementById("p"), c.Written);
      h.Core->LayoutIfNeeded();
    }
    TQuillonPosition p;
    doc.GetElementById(c.Pressed)->GetFirstRenderItem()->GetAbsolutePosition(p);
    const float at[2] = {p.X + 4, p.Y + p.Height / 2};
    doc.MouseMove(at[0], at[1], at[0], at[1]);
    doc.MouseDown(at[0], at[1], at[0], at[1]);
    if (c.UnderPress)
      doc.SetInnerHtml(doc.GetElementById("p"), c.Written);
    {
      SCOPED_TRACE("held");
      ExpectSameShown(Shown(h, 0), FreshCascadedShown(300, 200, page(c.Written), {at, TPointerState::Held}));
    }
    doc.MouseUp(at[0], at[1], at[0], at[1]);
    SCOPED_TRACE("released");
    ExpectSameShown(Shown(h, 0), FreshCascadedShown(300, 200, page(c.Written), {at, TPointerState::Clicked}));
  }
}

namespace pagechanges {

// The elements whose :active state is set, by tag, in document order.
void CollectActive(const TQuillonElement* e, std::string& out)
{
  const auto* tag = dynamic_cast<const TQuillonHtmlTag*>(e);
  if (tag && tag->HasPseudoClass(qsid_active))
    out += (e->GetTagName().empty() ? std::string("#") : e->GetTagName()) + " ";
  for (const TQuillonElement* child : e->Children)
    CollectActive(child, out);
}

std::string Active(TQuillonDocument& doc)
{
  std::string out;
  if (doc.RootElement)
    CollectActive(doc.RootElement, out);
  return out;
}

}  // namespace pagechanges

TEST(PageChanges, ContentWrittenAnewUnderAPressHeldInItLeavesNoActiveStateOnceReleased)
{
  // A press held on a span inside a block, a table's cell or a row, whose content is then written
  // anew (or the row removed): the span pressed goes with it. While the button is held the
  // elements above it that stay are active, as when the press had been on the nearest of them;
  // once the button is released, wherever it is released (over the new content, over another
  // paragraph where the view saw no move, after the pointer moved there, with or without moves
  // seen before) or the pointer leaves the view, none is, and the page is what a fresh
  // document with the pointer at the same place and no button held shows.
  struct TCase {
    const char* Name;
    const char* Style;
    const char* Before;  // holds the span pressed, id "s"
    std::function<void(TQuillonDocument&)> Change;
    const char* After;   // the markup once changed
    const char* Above;   // the nearest element that stays above the span
    const char* Held;    // the elements active while the button is held
  };
  auto write = [](const char* id, const char* html) {
    return [=](TQuillonDocument& d) { d.SetInnerHtml(d.GetElementById(id), html); };
  };
  const TCase cases[] = {
      {"a paragraph", "p:active{color:#c00;padding-left:6px} span:active{background:#fd0}",
       "<p id=\"c\"><span id=\"s\">Hier dr\u00fccken</span> Text</p>", write("c", "<span>Neu</span> geschrieben"),
       "<p id=\"c\"><span>Neu</span> geschrieben</p>", "c", "html body p "},
      {"a paragraph in a div", "div:active{border-left:4px solid #c00} p:active{padding-left:6px}",
       "<div><p id=\"c\"><span id=\"s\">Hier dr\u00fccken</span> Text</p></div>", write("c", "<span>Neu</span> geschrieben"),
       "<div><p id=\"c\"><span>Neu</span> geschrieben</p></div>", "c", "html body div p "},
      {"a paragraph and then the div around it",
       "div:active{border-left:4px solid #c00} p:active{padding-left:6px}",
       "<div id=\"d\"><p id=\"c\"><span id=\"s\">Hier dr\u00fccken</span> Text</p></div>",
       [](TQuillonDocument& d) {
         d.SetInnerHtml(d.GetElementById("c"), "<span>Neu</span> geschrieben");
         d.SetInnerHtml(d.GetElementById("d"), "<p><span>Neu</span> geschrieben</p>");
       },
       "<div id=\"d\"><p><span>Neu</span> geschrieben</p></div>", "d", "html body div "},
      {"a table's cell", "td{width:200px} td:active{padding-left:6px;color:#c00} tr:active{background:#fd0}",
       "<table><tbody><tr><td id=\"c\"><span id=\"s\">Hier dr\u00fccken</span> Text</td></tr></tbody></table>",
       write("c", "<span>Neu</span> geschrieben"),
       "<table><tbody><tr><td id=\"c\"><span>Neu</span> geschrieben</td></tr></tbody></table>", "c",
       "html body table tbody tr td "},
      {"a table's row", "td{width:200px} tr:active{background:#fd0} tbody:active{color:#c00}",
       "<table><tbody id=\"b\"><tr id=\"c\"><td><span id=\"s\">Hier dr\u00fccken</span> Text</td></tr></tbody></table>",
       write("c", "<td><span>Neu</span> geschrieben</td>"),
       "<table><tbody id=\"b\"><tr id=\"c\"><td><span>Neu</span> geschrieben</td></tr></tbody></table>", "c",
       "html body table tbody tr "},
      {"a table's row removed", "td{width:200px} tr:active{background:#fd0} tbody:active{color:#c00}",
       "<table><tbody id=\"b\"><tr id=\"c\"><td><span id=\"s\">Hier dr\u00fccken</span> Text</td></tr><tr><td><span>Neu"
       "</span> geschrieben</td></tr></tbody></table>",
       [](TQuillonDocument& d) { d.RemoveElement(d.GetElementById("c")); },
       "<table><tbody id=\"b\"><tr><td><span>Neu</span> geschrieben</td></tr></tbody></table>", "b",
       "html body table tbody "},
  };
  enum class TRelease { OverNewContent, OverAnother, MovedThenReleased, PointerLeft };
  struct TWay {
    TRelease Release;
    bool Seen;  // the view saw the pointer over the page before the press and after the change
    const char* Name;
  };
  const TWay ways[] = {{TRelease::OverNewContent, true, "released over the new content"},
                       {TRelease::OverAnother, true, "released over another paragraph"},
                       {TRelease::MovedThenReleased, true, "moved away and released"},
                       {TRelease::MovedThenReleased, false, "pressed unseen, moved away at once and released"},
                       {TRelease::PointerLeft, true, "the pointer left the view"}};
  auto centre = [](TQuillonElement* e, float* at) {
    TQuillonPosition p;
    e->GetFirstRenderItem()->GetAbsolutePosition(p);
    // Past the padding an active rule puts before the content.
    at[0] = p.X + 12;
    at[1] = p.Y + p.Height / 2;
  };
  for (const TCase& c : cases)
    for (const TWay& way : ways) {
      SCOPED_TRACE(std::string(c.Name) + ", " + way.Name);
      auto page = [&](const std::string& markup) {
        return "<!DOCTYPE html><html><head><style>body{font-size:14px} " + std::string(c.Style) +
               "</style></head><body>" + markup + "<p id=\"away\">Unten</p></body></html>";
      };
      Harness h(300, 200);
      h.Core->ScrollbarSettings.Mode = 0;
      h.Load(page(c.Before));
      TQuillonDocument& doc = *h.Core->Document;
      float at[2];
      centre(doc.GetElementById("s"), at);
      if (way.Seen)
        doc.MouseMove(at[0], at[1], at[0], at[1]);
      doc.MouseDown(at[0], at[1], at[0], at[1]);
      c.Change(doc);
      h.Core->LayoutIfNeeded();
      ASSERT_EQ(doc.GetElementById("s"), nullptr);
      // The pointer stirs over the new content with the button held: it is hovered, not active.
      if (way.Seen)
        doc.MouseMove(at[0], at[1], at[0], at[1]);
      EXPECT_EQ(Active(doc), c.Held) << "while the button is held";
      {
        SCOPED_TRACE("held");
        Harness fresh(300, 200);
        fresh.Core->ScrollbarSettings.Mode = 0;
        fresh.Load(page(c.After));
        TQuillonDocument& f = *fresh.Core->Document;
        if (way.Seen)
          f.MouseMove(at[0], at[1], at[0], at[1]);
        // Pressed on the nearest element that stayed, above the content under the pointer.
        f.GetElementById(c.Above)->OnLButtonDown();
        f.Restyle();
        ASSERT_EQ(Active(f), c.Held);
        ExpectSameShown(Shown(h, 0), Shown(fresh, 0));
      }
      float away[2];
      centre(doc.GetElementById("away"), away);
      const float* pointer = at;
      switch (way.Release) {
        case TRelease::OverNewContent:
          doc.MouseUp(at[0], at[1], at[0], at[1]);
          break;
        case TRelease::OverAnother:
          // Released where the view saw no move: the hover stays where the pointer was last seen.
          doc.MouseUp(away[0], away[1], away[0], away[1]);
          break;
        case TRelease::MovedThenReleased:
          doc.MouseMove(away[0], away[1], away[0], away[1]);
          doc.MouseUp(away[0], away[1], away[0], away[1]);
          pointer = away;
          break;
        case TRelease::PointerLeft:
          doc.MouseLeave();
          pointer = nullptr;
          break;
      }
      EXPECT_EQ(Active(doc), "") << "once released";
      SCOPED_TRACE("released");
      ExpectSameShown(Shown(h, 0), FreshCascadedShown(300, 200, page(c.After), {pointer}));
    }
}

TEST(PageChanges, APressHeldOnAnAnonymousBlockThatAWholeRestyleDropsLeavesNoActiveStateOnceReleased)
{
  // Text beside a block in a div lies in an anonymous block, which a press on it makes active
  // with the div. Another part of the page written anew so that the whole document is restyled
  // drops the anonymous elements and makes them again: the press's div stays active while the
  // button is held and none is once it is released elsewhere.
  const std::string style = "<!DOCTYPE html><html><head><style>body{font-size:14px} "
                            "div:active{padding-left:6px;color:#c00}</style></head><body><div id=\"d\">Vorne<p>Absatz"
                            "</p></div><table><tbody><tr><td id=\"c\">";
  const std::string before = style + "Alt</td></tr></tbody></table><p id=\"away\">Unten</p></body></html>";
  const std::string after = style + "<p>Neu</p></td></tr></tbody></table><p id=\"away\">Unten</p></body></html>";
  for (const bool seen : {true, false}) {
    SCOPED_TRACE(seen ? "the pointer seen before" : "the press unseen");
    Harness h(300, 200);
    h.Core->ScrollbarSettings.Mode = 0;
    h.Load(before);
    TQuillonDocument& doc = *h.Core->Document;
    TQuillonPosition p;
    doc.GetElementById("d")->GetFirstRenderItem()->GetAbsolutePosition(p);
    const float at[2] = {p.X + 12, p.Y + 8};
    if (seen)
      doc.MouseMove(at[0], at[1], at[0], at[1]);
    doc.MouseDown(at[0], at[1], at[0], at[1]);
    ASSERT_NE(doc.PressedElement, nullptr);
    ASSERT_TRUE(doc.PressedElement->IsAnonymous);
    const uint64_t restyles = doc.RestyleCount;
    doc.SetInnerHtml(doc.GetElementById("c"), "<p>Neu</p>");
    h.Core->LayoutIfNeeded();
    ASSERT_GT(doc.RestyleCount, restyles);
    EXPECT_EQ(Active(doc), "html body div ") << "while the button is held";
    TQuillonPosition a;
    doc.GetElementById("away")->GetFirstRenderItem()->GetAbsolutePosition(a);
    const float away[2] = {a.X + 4, a.Y + a.Height / 2};
    doc.MouseMove(away[0], away[1], away[0], away[1]);
    doc.MouseUp(away[0], away[1], away[0], away[1]);
    EXPECT_EQ(Active(doc), "") << "once released";
    ExpectSameShown(Shown(h, 0), FreshCascadedShown(300, 200, after, {away}));
  }
}
