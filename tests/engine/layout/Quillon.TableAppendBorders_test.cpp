// Rows appended to a laid-out table with collapsed borders, whose cells give their columns other
// borders than the rows before them did: thinner ones, which the columns take and overlap less
// by, and thicker ones, alone or with a cell that widens its column. Every box then stands where
// a layout of the same page loaded whole puts it.
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "LayoutFixture.h"
#include "Quillon.RenderTable.h"
#include "TestContainer.h"

namespace appendborders {

// Every box of the tree with its element and its place, one a line.
void PlacedBoxes(const TQuillonRenderBox* box, int depth, std::ostringstream& out)
{
  out << std::string(static_cast<size_t>(depth) * 2, ' ') << layouttest::BoxLetter(box) << ' ';
  const TQuillonElement* e = box->Element;
  if (e == nullptr || e->IsAnonymous)
    out << "-";
  else if (e->GetTagId() == -1) {
    std::string text;
    e->GetText(text);
    out << "'" << text << "'";
  } else {
    out << e->GetTagName() << '#' << e->GetAttr("id", "");
  }
  if (const auto* item = dynamic_cast<const TQuillonRenderItem*>(box))
    out << ' ' << item->Pos.X << ',' << item->Pos.Y << ' ' << item->Pos.Width << 'x' << item->Pos.Height;
  out << '\n';
  for (const auto& child : box->Children)
    PlacedBoxes(child.get(), depth + 1, out);
}

std::string PlacedBoxes(const TQuillonDocument& doc)
{
  std::ostringstream out;
  if (doc.GetRootRenderItem() != nullptr)
    PlacedBoxes(doc.GetRootRenderItem(), 0, out);
  return out.str();
}

std::string BorderedPage(const std::string& tableStyle, const std::string& rows)
{
  return "<!DOCTYPE html><style>td { border: 4px solid #000; padding: 1px }</style><body style='margin:0'>"
         "<table id=t style='border-collapse:collapse;border:2px solid #000;" +
         tableStyle + "'><tbody id=b>" + rows + "</tbody></table><p id=p>after</p>";
}

// A row of two cells, each with the style given (empty: the sheet's borders alone).
std::string BorderedRow(const std::string& id, const std::string& a, const std::string& b, const std::string& style)
{
  const std::string own = style.empty() ? std::string() : " style='" + style + "'";
  return "<tr id=" + id + "><td id=" + id + "a" + own + ">" + a + "</td><td id=" + id + "b" + own + ">" + b +
         "</td></tr>";
}

}  // namespace appendborders

using namespace appendborders;

TEST(TableAppendBorders, RowsThatChangeTheColumnsBordersLayTheTableOutAsTheWholePage)
{
  const std::string wide = "wwwwwwwwwwww wwwwwwwww";  // wider than the first rows: the column widens
  struct TCase {
    const char* Name;
    std::string Appended;
  };
  const TCase cases[] = {
      {"thinner borders", BorderedRow("s0", "a", "b", "border-width: 1px")},
      {"no borders", BorderedRow("s0", "a", "b", "border: none")},
      {"thinner borders in a row that widens a column", BorderedRow("s0", wide, "b", "border-width: 1px")},
      {"no borders in a row that widens a column", BorderedRow("s0", "a", wide, "border: none")},
      {"thicker borders", BorderedRow("s0", "a", "b", "border-width: 9px")},
      {"thicker borders in a row that widens a column", BorderedRow("s0", wide, "b", "border-width: 9px")},
      {"the sheet's borders in a row that widens a column, after thinner ones",
       BorderedRow("s0", "a", "b", "border-width: 1px") + BorderedRow("s1", wide, "b", "")},
  };
  const std::string before = BorderedRow("r0", "aa", "bbb", "") + BorderedRow("r1", "aaaa", "b", "");
  for (const char* tableStyle : {"", "width:100%"}) {
    SCOPED_TRACE(tableStyle);
    for (const TCase& c : cases) {
      SCOPED_TRACE(c.Name);
      wltest::TestContainer container;
      auto stepped = layouttest::Load(BorderedPage(tableStyle, before), "", &container);
      stepped->Render(800);
      // One step after another, so that each is laid out from the layout the one before kept.
      std::string rows = before;
      for (size_t at = 0; at < c.Appended.size();) {
        const size_t end = c.Appended.find("</tr>", at) + 5;
        const std::string row = c.Appended.substr(at, end - at);
        stepped->AppendHtml(stepped->GetElementById("b"), row);
        stepped->Render(800);
        rows += row;
        at = end;
        auto whole = layouttest::Load(BorderedPage(tableStyle, rows), "", &container);
        whole->Render(800);
        EXPECT_EQ(PlacedBoxes(*stepped), PlacedBoxes(*whole)) << rows;
        EXPECT_EQ(stepped->GetContentHeight(), whole->GetContentHeight());
      }
    }
  }
}
