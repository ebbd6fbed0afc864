// A long table whose rows change one at a time after it was laid out and painted: a card opened
// under a row (a new row with one cell across the table, filled through SetInnerHtml), the card
// closed again (RemoveElement), and the pointer moving over the rows under a tr:hover rule. Each
// change restyles and lays out the same number of elements and boxes whatever the number of rows
// (counted, not timed); and what it leaves is what the same document restyled and laid out whole
// gives: the same computed styles, the same boxes at the same places, the same picture.
#include <gtest/gtest.h>

#include <QImage>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "HtmlViewHarness.h"
#include "Quillon.Document.h"
#include "Quillon.Element.h"
#include "Quillon.HtmlParser.h"
#include "Quillon.RenderItem.h"

using namespace viewtest;

namespace {

std::string Row(int n)
{
  static const char* const grades[] = {"A", "B", "A+", "F", "C"};
  static const char* const statuses[] = {"Valid", "Expiring Soon", "TLS Error", "Unreachable"};
  char text[200];
  std::snprintf(text, sizeof text,
                "<tr id=hist-%d><td>%s</td><td>%s</td><td>host%d.example.com</td><td>17. %s 2025</td><td>%d</td></tr>",
                n, grades[n % 5], statuses[n % 4], n % 97, n % 3 == 0 ? "September" : "Mai", n % 50 + 1);
  return text;
}

const char* const BaseStyle =
    "html,body{margin:0;font:13px sans-serif}table.history{width:100%;border-collapse:collapse}"
    ".history th{text-align:left;padding:4px 8px;border-bottom:1px solid #888}"
    ".history td{padding:3px 8px;vertical-align:top}.history tr:hover{background:#dde}"
    ".card{border:1px solid #888;padding:6px 10px;margin:4px 8px 4px 28px;position:relative}.fields td.label{width:100px}";

std::string Page(int rows, const std::string& style)
{
  std::string html = std::string("<!DOCTYPE html><html><head><style>") + BaseStyle + style +
                     "</style></head><body><div class=head>host.example.com</div><table class=history><tbody id=b>"
                     "<tr><th>Grade</th><th>Status</th><th>Subject</th><th>First seen</th><th>Checks</th></tr>";
  for (int n = 0; n < rows; ++n)
    html += Row(n);
  return html + "</tbody></table><p>end</p></body></html>";
}

std::string Card(int n)
{
  return "<td colspan=\"5\"><div class=card><table class=fields><tr><td class=label>Issuer</td><td>R1" +
         std::to_string(n) + "</td></tr><tr><td class=label>Serial</td><td>04:a3:" + std::to_string(n) +
         "</td></tr></table></div></td>";
}

// What a change to the document cost: rules matched, tag styles computed, boxes laid out, restyles
// of the whole document.
struct TWork {
  uint64_t Matched = 0, Computed = 0, LaidOut = 0, Restyles = 0;
  bool operator==(const TWork&) const = default;
};

std::ostream& operator<<(std::ostream& out, const TWork& w)
{
  return out << "rules matched " << w.Matched << ", styles computed " << w.Computed << ", boxes laid out "
             << w.LaidOut << ", whole restyles " << w.Restyles;
}

TWork Measure(TQuillonDocument& doc)
{
  return {doc.RulesMatched, doc.StylesComputed, TQuillonRenderItem::LayoutsBegun(), doc.RestyleCount};
}

TWork Since(const TWork& before, TQuillonDocument& doc)
{
  const TWork now = Measure(doc);
  return {now.Matched - before.Matched, now.Computed - before.Computed, now.LaidOut - before.LaidOut,
          now.Restyles - before.Restyles};
}

// Every box of the tree in order: its element (by tag for anonymous ones, which a restyle makes
// anew), its place and size.
struct TBoxFacts {
  const TQuillonElement* Element = nullptr;
  std::string Tag;
  float X = 0, Y = 0, Width = 0, Height = 0;
  size_t Children = 0;
  bool operator==(const TBoxFacts&) const = default;
};

void CollectBoxes(const TQuillonRenderBox* box, std::vector<TBoxFacts>& out)
{
  TBoxFacts f;
  const bool anonymous = !box->Element || box->Element->IsAnonymous;
  f.Element = anonymous ? nullptr : box->Element;
  f.Tag = box->Element ? box->Element->GetTagName() : std::string("?");
  f.X = box->Pos.X;
  f.Y = box->Pos.Y;
  f.Width = box->Pos.Width;
  f.Height = box->Pos.Height;
  f.Children = box->Children.size();
  out.push_back(f);
  for (const auto& child : box->Children)
    CollectBoxes(child.get(), out);
}

std::vector<TBoxFacts> Boxes(TQuillonDocument& doc)
{
  std::vector<TBoxFacts> out;
  CollectBoxes(doc.GetRootRenderItem(), out);
  return out;
}

std::string StyleKeys(TQuillonDocument& doc)
{
  std::string keys;
  AppendLayoutStyleKeys(*doc.RootElement, keys);
  return keys;
}

// What the harness shows now equals what the same document shows once restyled, laid out and
// painted whole: the styles layout reads, every box, and the picture (which shows the colours).
void ExpectAsRestyledWhole(Harness& h, const std::string& what)
{
  SCOPED_TRACE(what);
  TQuillonDocument& doc = *h.Core->Document;
  h.Core->LayoutIfNeeded();
  const std::string keys = StyleKeys(doc);
  const std::vector<TBoxFacts> boxes = Boxes(doc);
  const float height = doc.GetContentHeight();
  std::vector<QImage> pictures;
  for (const float y : {0.0f, std::max(0.0f, height / 2 - h.Height / 2), std::max(0.0f, height - h.Height)}) {
    h.Core->SetScrollY(y);
    pictures.push_back(h.Paint());
  }
  doc.Restyle();
  h.Core->LayoutIfNeeded();
  EXPECT_EQ(doc.GetContentHeight(), height);
  EXPECT_TRUE(StyleKeys(doc) == keys) << "a computed style differs from the whole restyle's";
  const std::vector<TBoxFacts> whole = Boxes(doc);
  ASSERT_EQ(whole.size(), boxes.size());
  for (size_t i = 0; i < whole.size(); ++i)
    if (!(whole[i] == boxes[i])) {
      ADD_FAILURE() << "box " << i << " <" << boxes[i].Tag << "> at " << boxes[i].X << "," << boxes[i].Y << " "
                    << boxes[i].Width << "x" << boxes[i].Height << " (" << boxes[i].Children
                    << " children); laid out whole <" << whole[i].Tag << "> at " << whole[i].X << "," << whole[i].Y
                    << " " << whole[i].Width << "x" << whole[i].Height << " (" << whole[i].Children << ")";
      break;
    }
  int k = 0;
  for (const float y : {0.0f, std::max(0.0f, height / 2 - h.Height / 2), std::max(0.0f, height - h.Height)}) {
    h.Core->SetScrollY(y);
    EXPECT_TRUE(h.Paint() == pictures[static_cast<size_t>(k++)]) << "painted differently scrolled to " << y;
  }
}

// Opens the card of row n as the History tab does: a new row after row n, filled.
TQuillonElement* OpenCard(TQuillonDocument& doc, int n)
{
  TQuillonElement* row = doc.GetElementById("hist-" + std::to_string(n));
  TQuillonElement* parent = row->GetParent();
  TQuillonElement* tr = doc.CreateElement("tr", {TQuillonHtmlAttribute{"id", "detail-" + std::to_string(n)}});
  const auto& siblings = parent->GetChildren();
  TQuillonElement* next = nullptr;
  for (size_t i = 0; i + 1 < siblings.size(); ++i)
    if (siblings[i] == row)
      next = siblings[i + 1];
  if (next)
    parent->InsertChild(tr, next);
  else
    parent->AppendChild(tr);
  doc.SetInnerHtml(tr, Card(n));
  return tr;
}

void CloseCard(TQuillonDocument& doc, int n) { doc.RemoveElement(doc.GetElementById("detail-" + std::to_string(n))); }

// The centre of row n's box in the document.
void RowCentre(TQuillonDocument& doc, int n, float& x, float& y)
{
  TQuillonPosition p;
  doc.GetElementById("hist-" + std::to_string(n))->GetFirstRenderItem()->GetAbsolutePosition(p);
  x = p.X + 20;
  y = p.Y + p.Height / 2;
}

}  // namespace

TEST(RowChanges, ACardOpenedAndClosedCostsTheSameWhateverTheRows)
{
  // The card of the fifth row, opened and closed in a table of 100 rows and of 2,000: the rows
  // after it only move.
  std::vector<TWork> opened, closed;
  for (const int rows : {100, 2000}) {
    SCOPED_TRACE(rows);
    Harness h(500, 300);
    h.Core->ScrollbarSettings.Mode = 0;
    h.Load(Page(rows, ""));
    TQuillonDocument& doc = *h.Core->Document;
    auto step = [&](const std::function<void()>& change) {
      const TWork before = Measure(doc);
      change();
      h.Core->LayoutIfNeeded();
      h.Paint();
      return Since(before, doc);
    };
    auto* table = dynamic_cast<TQuillonRenderTable*>(doc.GetElementById("b")->GetFirstRenderItem()->Parent);
    ASSERT_NE(table, nullptr);
    const uint64_t kept = doc.LayoutsFromKeptFacts;
    opened.push_back(step([&] { OpenCard(doc, 4); }));
    ASSERT_NE(doc.GetElementById("detail-4"), nullptr);
    closed.push_back(step([&] { CloseCard(doc, 4); }));
    EXPECT_EQ(doc.GetElementById("detail-4"), nullptr);
    // Both laid out the card's row alone in the table's boxes as they were, and kept what the
    // layout before knew of the tree.
    auto* now = dynamic_cast<TQuillonRenderTable*>(doc.GetElementById("b")->GetFirstRenderItem()->Parent);
    ASSERT_EQ(now, table) << "the table's boxes were made again";
    EXPECT_EQ(now->ChangedRowLayouts, 2);
    EXPECT_EQ(doc.LayoutsFromKeptFacts, kept + 2);
    RecordProperty("opened" + std::to_string(rows), ::testing::PrintToString(opened.back()));
    RecordProperty("closed" + std::to_string(rows), ::testing::PrintToString(closed.back()));
    for (const TWork& w : {opened.back(), closed.back()}) {
      EXPECT_EQ(w.Restyles, 0u) << w;
      // The card's row holds a cell, a card, a table of two rows of two cells and their words.
      EXPECT_LT(w.Computed, 40u) << w;
      EXPECT_LT(w.LaidOut, 120u) << w;
    }
  }
  EXPECT_EQ(opened[0], opened[1]) << "opening the card cost more with more rows";
  EXPECT_EQ(closed[0], closed[1]) << "closing the card cost more with more rows";
}

TEST(RowChanges, ThePointerOverTheRowsCostsTheSameWhateverTheRows)
{
  // The pointer enters row 40, goes on to row 41 and leaves the view, in a table of 100 rows and of
  // 2,000; the rows are painted after each move. A background that follows the pointer changes no
  // box and no paint bounds; and the rows appended after it are laid out alone.
  std::vector<TWork> moves;
  std::vector<uint64_t> bounded;
  for (const int rows : {100, 2000}) {
    SCOPED_TRACE(rows);
    Harness h(500, 300);
    h.Core->ScrollbarSettings.Mode = 0;
    h.Load(Page(rows, ""));
    TQuillonDocument& doc = *h.Core->Document;
    float x = 0, y = 0;
    RowCentre(doc, 40, x, y);
    h.Core->SetScrollY(y - 100);
    h.Paint();
    const uint64_t change = doc.ChangeCount;
    const TWork before = Measure(doc);
    const uint64_t boundsBefore = TQuillonRenderItem::PaintBoundsWalks();
    for (const int n : {40, 41}) {
      RowCentre(doc, n, x, y);
      EXPECT_TRUE(doc.MouseMove(x, y, x, y - h.Core->ScrollY));
      EXPECT_TRUE(doc.GetElementById("hist-" + std::to_string(n))->GetFirstRenderItem() != nullptr);
      h.Core->LayoutIfNeeded();
      h.Paint();
    }
    EXPECT_TRUE(doc.MouseLeave());
    h.Paint();
    moves.push_back(Since(before, doc));
    bounded.push_back(TQuillonRenderItem::PaintBoundsWalks() - boundsBefore);
    RecordProperty("pointer" + std::to_string(rows), ::testing::PrintToString(moves.back()));
    EXPECT_EQ(doc.ChangeCount, change) << "a background following the pointer counted as a change of the layout";
    EXPECT_LT(moves.back().Matched, 60u) << moves.back();
    EXPECT_EQ(moves.back().LaidOut, 0u) << moves.back();
    EXPECT_EQ(bounded.back(), 0u);
    // Rows appended after the pointer passed are laid out on their own.
    auto* table = dynamic_cast<TQuillonRenderTable*>(doc.GetElementById("b")->GetFirstRenderItem()->Parent);
    ASSERT_NE(table, nullptr);
    const int32_t appended = table->AppendLayouts;
    std::string more;
    for (int n = rows; n < rows + 20; ++n)
      more += Row(n);
    doc.AppendHtml(doc.GetElementById("b"), more);
    h.Core->LayoutIfNeeded();
    EXPECT_EQ(table->AppendLayouts, appended + 1) << "the step after the pointer laid out the whole table";
  }
  EXPECT_EQ(moves[0], moves[1]) << "the pointer cost more with more rows";
}

TEST(RowChanges, ChangedRowsLeaveWhatTheWholeRestyleLeaves)
{
  // Rules that reach past the row that changed: the next row, every later one, odd and even rows
  // counted from the first, and rules that change sizes. After each change (a card opened, a card
  // closed, the pointer over a row, another row, and out) the document shows what it shows when
  // restyled and laid out whole.
  struct TCase {
    const char* Name;
    std::string Style;
  };
  const TCase cases[] = {
      {"plain", ""},
      {"next row", ".history tr:hover + tr{background:#fdd}.history tr:hover + tr td{padding-top:5px}"},
      {"later rows", ".history tr:hover ~ tr{color:#a00}[id^=detail] ~ tr td{padding-bottom:2px}"},
      {"odd rows", ".history tr:nth-child(odd){background:#eef}.history tr:nth-child(3n) td{padding-top:4px}"},
      {"from the end", ".history tr:last-child td{border-bottom:2px solid red}"
                       ".history tr:nth-last-child(2) td{padding-bottom:6px}"},
      {"sizes on hover", ".history tr:hover td{padding:6px 8px;font-weight:bold}"},
      {"cells after the card", "[id^=detail] + tr td{font-size:20px}"},
      // A card wider than the columns' own needs widens them; the one row taken out held the
      // widest subject.
      {"wide card", ".card{min-width:560px}#hist-20 td{white-space:nowrap}"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    Harness h(500, 300);
    h.Core->ScrollbarSettings.Mode = 0;
    h.Load(Page(60, c.Style));
    TQuillonDocument& doc = *h.Core->Document;
    OpenCard(doc, 7);
    ExpectAsRestyledWhole(h, "card 7 opened");
    OpenCard(doc, 3);
    ExpectAsRestyledWhole(h, "card 3 opened as well");
    h.Core->SetScrollY(0);
    h.Paint();
    float x = 0, y = 0;
    for (const int n : {5, 6, 9}) {
      RowCentre(doc, n, x, y);
      doc.MouseMove(x, y, x, y);
      ExpectAsRestyledWhole(h, "pointer over row " + std::to_string(n));
      h.Core->SetScrollY(0);
      h.Paint();
    }
    CloseCard(doc, 7);
    ExpectAsRestyledWhole(h, "card 7 closed");
    h.Core->SetScrollY(0);
    h.Paint();
    doc.MouseLeave();
    ExpectAsRestyledWhole(h, "pointer gone");
    CloseCard(doc, 3);
    ExpectAsRestyledWhole(h, "card 3 closed");
    OpenCard(doc, 59);
    ExpectAsRestyledWhole(h, "card of the last row opened");
    TQuillonElement* subject = doc.GetElementById("hist-20")->GetChildren()[2];
    subject->AppendTextChild("a-subject-much-longer-than-every-other-one.example.com");
    doc.Restyle();
    h.Core->LayoutIfNeeded();
    h.Paint();
    doc.RemoveElement(doc.GetElementById("hist-20"));
    ExpectAsRestyledWhole(h, "the row of the widest subject taken out");
    doc.RemoveElement(doc.GetElementById("hist-30"));
    ExpectAsRestyledWhole(h, "another row taken out");
    CloseCard(doc, 59);
    ExpectAsRestyledWhole(h, "card of the last row closed");
  }
}
