// A press and release on a row of a long laid-out table, as a click on a History row that opens
// its card: the press starts a selection at the text at or nearest the point, and that search,
// like the styles and the layout, costs the same whatever the number of rows after the row.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "HtmlViewHarness.h"
#include "Quillon.Document.h"
#include "Quillon.Element.h"
#include "Quillon.RenderItem.h"

using namespace viewtest;

namespace {

std::string Page(int rows)
{
  std::string html =
      "<!DOCTYPE html><html><head><style>html,body{margin:0;font:13px sans-serif}"
      "table{width:100%;border-collapse:collapse}th{text-align:left;padding:4px 8px}"
      "td{padding:3px 8px;vertical-align:top}tr:hover{background:#dde}tr:active{background:#ccd}</style></head>"
      "<body><div>host.example.com</div><table><tbody>"
      "<tr><th>Grade</th><th>Status</th><th>Subject</th><th>Checks</th></tr>";
  static const char* const grades[] = {"A", "B", "A+", "F", "C"};
  for (int n = 0; n < rows; ++n) {
    char row[200];
    std::snprintf(row, sizeof row, "<tr id=hist-%d><td id=g-%d>%s</td><td>Valid</td><td>host%d.example.com</td><td>%d</td></tr>",
                  n, n, grades[n % 5], n % 97, n % 50 + 1);
    html += row;
  }
  return html + "</tbody></table><p>end</p></body></html>";
}

struct TPressWork {
  uint64_t Matched = 0, Computed = 0, LaidOut = 0, Searched = 0;
  bool operator==(const TPressWork&) const = default;
};

std::ostream& operator<<(std::ostream& out, const TPressWork& w)
{
  return out << "rules matched " << w.Matched << ", styles computed " << w.Computed << ", boxes laid out "
             << w.LaidOut << ", boxes searched for text " << w.Searched;
}

}  // namespace

TEST(PressOnRows, APressAndReleaseOnARowCostTheSameWhateverTheRows)
{
  // Row 2's grade cell pressed and released in its padding (no text under the point) and on its
  // word, in tables of 200 and of 3,000 rows: the selection starts at row 2's grade either way.
  std::vector<TPressWork> work;
  for (const int rows : {200, 3000}) {
    SCOPED_TRACE(rows);
    Harness h(500, 300);
    h.Core->ScrollbarSettings.Mode = 0;
    h.Load(Page(rows));
    TQuillonDocument& doc = *h.Core->Document;
    TQuillonElement* grade = doc.GetElementById("g-2");
    ASSERT_NE(grade, nullptr);
    TQuillonPosition cell;
    grade->GetFirstRenderItem()->GetAbsolutePosition(cell);
    const int y = static_cast<int>(cell.Y + cell.Height / 2);
    TPressWork w;
    for (const int x : {static_cast<int>(cell.X) + 2, static_cast<int>(cell.X) + 10}) {
      SCOPED_TRACE(x);
      const uint64_t matched = doc.RulesMatched, computed = doc.StylesComputed;
      const uint64_t laidOut = TQuillonRenderItem::LayoutsBegun(), searched = TQuillonRenderItem::TextSearchVisits();
      h.Core->MouseDown(true, false, x, y);
      ASSERT_NE(doc.SelAnchor, nullptr);
      EXPECT_EQ(doc.SelAnchor->GetParent(), grade) << "the selection starts at another row's text";
      h.Core->MouseUp(true, x, y);
      h.Core->LayoutIfNeeded();
      h.Paint();
      w.Matched += doc.RulesMatched - matched;
      w.Computed += doc.StylesComputed - computed;
      w.LaidOut += TQuillonRenderItem::LayoutsBegun() - laidOut;
      w.Searched += TQuillonRenderItem::TextSearchVisits() - searched;
    }
    RecordProperty("press" + std::to_string(rows), ::testing::PrintToString(w));
    // The page above the table, the head row and rows 0 to 2, and the table around them.
    EXPECT_LT(w.Searched, 120u) << w;
    EXPECT_EQ(w.LaidOut, 0u) << w;
    work.push_back(w);
  }
  EXPECT_EQ(work[0], work[1]) << "a press and release cost more with more rows";
}
