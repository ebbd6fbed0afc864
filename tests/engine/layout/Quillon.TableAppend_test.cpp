// Rows appended to a laid-out table (TQuillonDocument::AppendHtml) and laid out: after every step
// every box stands where a layout of the same page loaded whole puts it, whatever row group the
// rows joined; the rows of the table's last row group are added and laid out alone. Rows put in,
// filled and taken out beside boxes that are no rows leave what a whole restyle leaves.
#include <gtest/gtest.h>

#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "LayoutFixture.h"
#include "Quillon.HtmlParser.h"
#include "Quillon.RenderTable.h"
#include "TestContainer.h"

using namespace layouttest;

namespace {

// Every box of the tree with its element and its place, one a line; for a table also the order
// of the rows in its grid (the order they are laid out and painted in).
void Dump(const TQuillonRenderBox* box, int depth, std::ostringstream& out)
{
  out << std::string(static_cast<size_t>(depth) * 2, ' ') << BoxLetter(box) << ' ';
  const TQuillonElement* e = box->Element;
  if (e == nullptr)
    out << "?";
  else if (e->IsAnonymous)
    out << "anon";
  else if (e->GetTagId() == -1) {
    std::string text;
    e->GetText(text);
    out << "'" << text << "'";
  } else {
    out << e->GetTagName() << '#' << e->GetAttr("id", "");
  }
  const auto* item = dynamic_cast<const TQuillonRenderItem*>(box);
  if (item != nullptr)
    out << ' ' << item->Pos.X << ',' << item->Pos.Y << ' ' << item->Pos.Width << 'x' << item->Pos.Height;
  if (const auto* table = dynamic_cast<const TQuillonRenderTable*>(box); table != nullptr && table->Grid) {
    out << " rows";
    for (const TQuillonTableRow& row : table->Grid->Rows)
      out << ' ' << (row.Box != nullptr && row.Box->Element != nullptr ? row.Box->Element->GetAttr("id", "?") : "-");
    out << " cols " << table->Grid->ColCount;
  }
  out << '\n';
  for (const auto& child : box->Children)
    Dump(child.get(), depth + 1, out);
}

std::string Boxes(const TQuillonDocument& doc)
{
  std::ostringstream out;
  if (doc.GetRootRenderItem() != nullptr)
    Dump(doc.GetRootRenderItem(), 0, out);
  return out.str();
}

TQuillonRenderTable* TableOf(const TQuillonDocument& doc) { return dynamic_cast<TQuillonRenderTable*>(BoxOf(doc, "t")); }

struct TAppendCase {
  const char* Name;
  std::string Before, Group, After;  // the page: Before + the group's rows + After
  const char* GroupId;               // the element the rows are appended to
  std::vector<std::string> Steps;
  bool Alone;  // every step is laid out alone (false: the table is laid out whole)
};

std::string Page(const std::string& body) { return "<!DOCTYPE html><body style='margin:0'>" + body + "<p id=p>after</p>"; }

// A row of two cells with ids after the row's; the texts give the columns their widths.
std::string Row(const std::string& id, const std::string& a, const std::string& b)
{
  return "<tr id=" + id + "><td id=" + id + "a>" + a + "</td><td id=" + id + "b>" + b + "</td></tr>";
}

}  // namespace

TEST(TableAppend, EveryStepLaysTheTableOutAsTheWholePage)
{
  const std::string style = "<table id=t style='border-collapse:collapse;width:100%'>";
  const std::string wide = "wwwwwwwwwwww wwwwwwwww";  // wider than the first rows: the columns widen
  const TAppendCase cases[] = {
      // The normal case: the table's one body, rows that widen nothing and rows that widen a column.
      {"one body", style + "<tbody id=b>", Row("r0", "aa", "bbb") + Row("r1", "aaaa", "b"), "</tbody></table>", "b",
       {Row("s0", "a", "bb"), Row("s1", "aa", "b") + Row("s2", "a", "b"), Row("s3", wide, "b")}, true},
      // A footer after the body: in the grid its rows come after every body's.
      {"body before a footer", style + "<tbody id=b>", Row("r0", "aa", "bbb"),
       "</tbody><tfoot id=f>" + Row("f0", "foot", "ff") + "</tfoot></table>", "b",
       {Row("s0", "a", "bb"), Row("s1", wide, "b") + Row("s2", "a", "b")}, false},
      // A footer written before the body is still laid out after it.
      {"footer written first", style + "<tfoot id=f>" + Row("f0", "foot", "ff") + "</tfoot><tbody id=b>",
       Row("r0", "aa", "bbb"), "</tbody></table>", "b", {Row("s0", "a", "bb"), Row("s1", "aa", "b")}, false},
      {"body before a second body", style + "<tbody id=b>", Row("r0", "aa", "bbb"),
       "</tbody><tbody id=c>" + Row("c0", "second", "cc") + "</tbody></table>", "b",
       {Row("s0", "a", "bb"), Row("s1", "aa", wide)}, false},
      {"the header", style + "<thead id=h>", Row("h0", "head", "hh"),
       "</thead><tbody id=b>" + Row("r0", "aa", "bbb") + "</tbody></table>", "h",
       {Row("s0", "a", "bb"), Row("s1", "aa", "b")}, false},
      // A cell spanning three rows with one row below it: the rows appended go under the span,
      // their cells in the second column, until it has all three; then the steps are sound again.
      {"a shortened row span", style + "<tbody id=b>",
       "<tr id=r0><td id=span rowspan=3><div style='width:30px;height:5px'></div></td><td id=r0b>b</td></tr>",
       "</tbody></table>", "b",
       {"<tr id=s0><td id=s0a>a</td></tr>", "<tr id=s1><td id=s1a>aa</td></tr>", Row("s2", "a", "b")}, false},
      // An empty footer after the body leaves the body's rows last: the steps stay alone.
      {"body before an empty footer", style + "<tbody id=b>", Row("r0", "aa", "bbb"), "</tbody><tfoot></tfoot></table>",
       "b", {Row("s0", "a", "bb"), Row("s1", "aa", "b")}, true},
  };
  for (const TAppendCase& c : cases) {
    SCOPED_TRACE(c.Name);
    wltest::TestContainer container;
    std::string rows = c.Group;
    auto stepped = Load(Page(c.Before + rows + c.After), "", &container);
    stepped->Render(800);
    for (size_t step = 0; step < c.Steps.size(); ++step) {
      SCOPED_TRACE(step);
      TQuillonElement* group = stepped->GetElementById(c.GroupId);
      ASSERT_NE(group, nullptr);
      const int32_t alone = TableOf(*stepped)->AppendLayouts;
      const uint64_t restyles = stepped->RestyleCount;
      stepped->AppendHtml(group, c.Steps[step]);
      stepped->Render(800);
      rows += c.Steps[step];
      auto whole = Load(Page(c.Before + rows + c.After), "", &container);
      whole->Render(800);
      EXPECT_EQ(Boxes(*stepped), Boxes(*whole));
      EXPECT_EQ(stepped->GetContentHeight(), whole->GetContentHeight());
      // Rows added to the grid as it is, without styling the page again (the span is whole after
      // two steps, so the third is such a step); laid out alone unless they widen a column (or a
      // span is in the table).
      const bool spanWhole = std::string(c.Name) == "a shortened row span" && step == 2;
      if (c.Alone || spanWhole)
        EXPECT_EQ(stepped->RestyleCount, restyles) << "the step styled the page whole";
      if (c.Alone && c.Steps[step].find(wide) == std::string::npos)
        EXPECT_EQ(TableOf(*stepped)->AppendLayouts, alone + 1) << "the step laid the whole table out";
    }
  }
}

namespace {

// Counts the layouts of pictures: each layout of a picture's box asks for its size once.
class PictureLayouts : public wltest::TestContainer {
public:
  int Asks = 0;
  void GetImageSize(const std::string& url, const std::string& baseUrl, TQuillonSizeF& size) override
  {
    ++Asks;
    wltest::TestContainer::GetImageSize(url, baseUrl, size);
  }
};

std::string PictureRows(int from, int to, int wideAt)
{
  std::string rows;
  for (int n = from; n < to; ++n)
    rows += "<tr id=r" + std::to_string(n) + "><td><img src=" + (n == wideAt ? "wide" : "narrow") +
            ".png></td><td>" + std::to_string(n) + "</td></tr>";
  return rows;
}

}  // namespace

TEST(TableAppend, AStepThatWidensAColumnMeasuresOnlyItsOwnRows)
{
  // The step's rows widen the first column, so every row is laid out again at the new widths;
  // the rows before them keep the measures the last layout took (their min-content and
  // max-content widths): each of their pictures is laid out once, not three times.
  for (const int before : {100, 400}) {
    SCOPED_TRACE(before);
    PictureLayouts container;
    container.ImageSizes["narrow.png"] = TQuillonSizeF{20, 10};
    container.ImageSizes["wide.png"] = TQuillonSizeF{60, 10};
    auto page = [](const std::string& rows) {
      return Page("<table id=t style='width:100%'><tbody id=b>" + rows + "</tbody></table>");
    };
    auto stepped = Load(page(PictureRows(0, before, -1)), "", &container);
    stepped->Render(800);
    const float narrow = BoxOf(*stepped, "r0")->Children[1]->Pos.X;
    container.Asks = 0;
    stepped->AppendHtml(stepped->GetElementById("b"), PictureRows(before, before + 10, before + 5));
    stepped->Render(800);
    EXPECT_GT(BoxOf(*stepped, "r0")->Children[1]->Pos.X, narrow) << "the column did not widen";
    EXPECT_LE(container.Asks, before + 3 * 10 + 3);
    auto whole = Load(page(PictureRows(0, before + 10, before + 5)), "", &container);
    whole->Render(800);
    EXPECT_EQ(Boxes(*stepped), Boxes(*whole));
  }
}

TEST(TableAppend, RowsChangedBesideOtherBoxesLeaveWhatTheWholeRestyleLeaves)
{
  // The boxes of a group that are no rows (here rows shown as blocks) stand in anonymous rows,
  // one for each run of them; a row put in, filled or taken out among them goes where the whole
  // restyle puts it, and parts or joins their anonymous rows as it does. A group whose last row
  // is taken out has no extent, as a group laid out empty; so have the rows of a table left
  // without cells, and a row changed in a table without cells is laid out as the whole table.
  const std::string block = "<tr id=s1 style='display:block'><td>s1</td></tr>";
  const std::string block2 = "<tr id=s2 style='display:block'><td>s2</td></tr>";
  const std::string second = "<tbody id=c>" + Row("c0", "cc", "c") + "</tbody>";
  struct TCase {
    const char* Name;
    std::string Table;  // the rows of group b, then what follows it in the table
    std::function<void(TQuillonDocument&)> Change;
    bool Local;  // the change restyles the row alone
  };
  auto putIn = [](TQuillonDocument& doc, const char* beforeId, const char* cells) {
    TQuillonElement* group = doc.GetElementById("b");
    TQuillonElement* tr = doc.CreateElement("tr", {TQuillonHtmlAttribute{"id", "n"}});
    if (beforeId)
      group->InsertChild(tr, doc.GetElementById(beforeId));
    else
      group->AppendChild(tr);
    doc.SetInnerHtml(tr, cells);
  };
  auto remove = [](const char* id) {
    return [id](TQuillonDocument& doc) { doc.RemoveElement(doc.GetElementById(id)); };
  };
  const TCase cases[] = {
      {"a row put in after a block", Row("r0", "a", "b") + block + "</tbody>" + second,
       [&](TQuillonDocument& doc) { putIn(doc, nullptr, "<td>new</td><td>row</td>"); }, true},
      {"a row put in between two blocks", Row("r0", "a", "b") + block + block2 + "</tbody>" + second,
       [&](TQuillonDocument& doc) { putIn(doc, "s2", "<td>new</td><td>row</td>"); }, false},
      {"a row between two blocks filled anew",
       Row("r0", "a", "b") + block + Row("r1", "c", "d") + block2 + "</tbody>" + second,
       [](TQuillonDocument& doc) { doc.SetInnerHtml(doc.GetElementById("r1"), "<td>filled</td><td>anew</td>"); },
       true},
      {"a row between two blocks taken out",
       Row("r0", "a", "b") + block + Row("r1", "c", "d") + block2 + "</tbody>" + second,
       remove("r1"), false},
      {"the last row of a group taken out", Row("r0", "a", "b") + "</tbody>" + second, remove("r0"), true},
      {"the last cells of the table taken out", Row("r0", "a", "b") + "<tr id=r1></tr></tbody>", remove("r0"), true},
      {"the row of the cells taken out after an empty row was put in", Row("r0", "a", "b") + "</tbody>",
       [&](TQuillonDocument& doc) {
         putIn(doc, nullptr, "");
         doc.Render(800);
         remove("r0")(doc);
       },
       true},
      {"a row of a table without cells emptied again", Row("r0", "a", "b") + "</tbody>",
       [](TQuillonDocument& doc) {
         doc.SetInnerHtml(doc.GetElementById("r0"), "");
         doc.Render(800);
         doc.SetInnerHtml(doc.GetElementById("r0"), "");
       },
       true},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    wltest::TestContainer container;
    auto doc = Load(Page("<table id=t style='border-spacing:3px;width:100%'><tbody id=b style='background:#eee'>" +
                         c.Table + "</table>"),
                    "", &container);
    doc->Render(800);
    const uint64_t restyles = doc->RestyleCount;
    c.Change(*doc);
    doc->Render(800);
    if (c.Local)
      EXPECT_EQ(doc->RestyleCount, restyles) << "the change restyled the page whole";
    const std::string stepped = Boxes(*doc);
    const float height = doc->GetContentHeight();
    doc->Restyle();
    doc->Render(800);
    EXPECT_EQ(stepped, Boxes(*doc));
    EXPECT_EQ(height, doc->GetContentHeight());
  }
}
