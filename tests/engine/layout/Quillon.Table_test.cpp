// The table grid model (spans, limits, column widths, positions, row heights) and table layout
// with hostile spans.
#include <gtest/gtest.h>

#include <string>

#include "LayoutFixture.h"
#include "Quillon.Table.h"
#include "TestContainer.h"

using namespace layouttest;

namespace {

const TQuillonCssLength Auto = TQuillonCssLength::CreatePredefined(0);
TQuillonCssLength Px(float v) { return TQuillonCssLength::Create(v, TQuillonCssUnits::cssUnitsPx); }
TQuillonCssLength Pct(float v) { return TQuillonCssLength::Create(v, TQuillonCssUnits::cssUnitsPercentage); }

// A stand-in box for a real cell: the grid only stores the pointer.
TQuillonRenderItem* const CellBox = reinterpret_cast<TQuillonRenderItem*>(uintptr_t{0x10});

void AddCells(TQuillonTableGrid& g, int n, int colspan = 1, int rowspan = 1, TQuillonCssLength width = Auto)
{
  for (int i = 0; i < n; ++i)
    g.AddCell(CellBox, colspan, rowspan, {}, width, Auto);
}

// Columns with the given min/max widths and CSS widths, finished.
TQuillonTableGrid Columns(std::initializer_list<std::tuple<float, float, TQuillonCssLength>> cols)
{
  TQuillonTableGrid g;
  g.AddRow(nullptr, Auto);
  for (const auto& c : cols)
    g.AddCell(CellBox, 1, 1, {}, std::get<2>(c), Auto);
  g.Finish();
  size_t i = 0;
  for (const auto& c : cols) {
    g.Columns[i].MinWidth = std::get<0>(c);
    g.Columns[i].MaxWidth = std::get<1>(c);
    ++i;
  }
  return g;
}

std::vector<float> Widths(const TQuillonTableGrid& g)
{
  std::vector<float> w;
  for (const auto& c : g.Columns)
    w.push_back(c.Width);
  return w;
}

}  // namespace

TEST(TableGrid, SpansPlaceholdersAndRowGroups)
{
  TQuillonTableGrid g;
  g.ClampRowspans();
  g.AddRow(nullptr, Auto);
  AddCells(g, 1, 2, 2);  // covers columns 0-1 of rows 0-1
  AddCells(g, 1);
  g.AddRow(nullptr, Auto);
  AddCells(g, 1);  // lands in column 2, after the covered slots
  g.AddRow(nullptr, Auto);
  AddCells(g, 1, 1, 3);  // a group's last row: the span stops at the group's end
  g.ClampRowspans();
  g.ClampRowspans();
  g.AddRow(nullptr, Auto);  // the next group starts free
  AddCells(g, 1);
  g.ClampRowspans();
  g.Finish();
  ASSERT_EQ(g.RowCount, 4);
  ASSERT_EQ(g.ColCount, 3);
  EXPECT_EQ(g.Cell(0, 0)->Colspan, 2);
  EXPECT_EQ(g.Cell(1, 0)->Box, nullptr);
  EXPECT_EQ(g.Cell(0, 1)->Box, nullptr);
  EXPECT_EQ(g.Cell(1, 1)->Box, nullptr);
  EXPECT_EQ(g.Cell(2, 1)->Box, CellBox);
  EXPECT_EQ(g.Cell(0, 2)->Rowspan, 1);
  EXPECT_EQ(g.Cell(0, 3)->Box, CellBox);
  EXPECT_EQ(g.Cell(2, 3)->Box, nullptr);  // padded
  EXPECT_EQ(g.Cell(3, 0), nullptr);
  EXPECT_EQ(g.Cell(-1, 0), nullptr);
}

TEST(TableGrid, LimitsOnSpansAndCells)
{
  {
    // A colspan of 2000 keeps its columns while the rows stay few.
    TQuillonTableGrid g;
    g.AddRow(nullptr, Auto);
    AddCells(g, 1, 2000);
    g.Finish();
    EXPECT_EQ(g.ColCount, 2000);
    EXPECT_EQ(g.Cell(0, 0)->Colspan, 2000);
    EXPECT_EQ(g.SpanBudgetUsed, 1999);
  }
}

TEST(TableGrid, LimitsCutTheGrid)
{
  {
    // 2,000 rows of one cell with colspan 1000: the span budget runs out after about 1,000 rows
    // and the grid is cut to 1,000,000 / 2,000 = 500 columns.
    TQuillonTableGrid g;
    for (int r = 0; r < 2000; ++r) {
      g.AddRow(nullptr, Auto);
      AddCells(g, 1, 1000);
    }
    g.Finish();
    EXPECT_EQ(g.RowCount, 2000);
    EXPECT_EQ(g.ColCount, 500);
    EXPECT_EQ(g.SpanBudgetUsed, 999999);
    EXPECT_EQ(g.Cell(0, 0)->Colspan, 500);
    EXPECT_EQ(g.Cell(0, 1999)->Colspan, 1);
    for (const auto& row : g.Cells)
      EXPECT_EQ(row.size(), 500u);
  }
}

TEST(TableGrid, LimitsBoundTheStoredSlots)
{
  {
    // A row span over 1,000 columns and every row: slots the cut would drop are not stored.
    TQuillonTableGrid g;
    g.AddRow(nullptr, Auto);
    AddCells(g, 1, 1000, 65534);
    for (int r = 1; r < 1500; ++r) {
      g.AddRow(nullptr, Auto);
      AddCells(g, 1);
    }
    g.ClampRowspans();
    size_t stored = 0;
    for (const auto& row : g.Cells)
      stored += row.size();
    EXPECT_LT(stored, 1500u * 1000u);
    g.Finish();
    EXPECT_EQ(g.ColCount, 666);
    EXPECT_EQ(g.Cell(0, 0)->Rowspan, 1500);
    EXPECT_EQ(g.Cell(0, 1499)->Box, nullptr);
  }
}

TEST(TableGrid, ColumnWidthFromTheFirstCellWithOne)
{
  TQuillonTableGrid g;
  g.AddRow(nullptr, Auto);
  AddCells(g, 1, 1, 1, Px(100));
  g.AddRow(nullptr, Auto);
  AddCells(g, 1, 1, 1, Pct(50));
  g.Finish();
  EXPECT_EQ(g.Columns[0].CssWidth.GetUnits(), TQuillonCssUnits::cssUnitsPx);
  EXPECT_EQ(g.Columns[0].CssWidth.GetValue(), 100);
  EXPECT_EQ(ClampTableLength(Px(5e8f)).GetValue(), 10000000);
  EXPECT_EQ(ClampTableLength(Px(-5e8f)).GetValue(), -10000000);
}

TEST(TableGrid, ColumnWidths)
{
  struct Case {
    const char* name;
    TQuillonTableGrid grid;
    float block;
    bool widthIsAuto, fixed;
    std::vector<float> widths;
    float result;
  };
  Case cases[] = {
      {"fixed 600: 100px, auto, auto", Columns({{0, 0, Px(100)}, {0, 0, Auto}, {0, 0, Auto}}), 600, false, true,
       {100, 250, 250}, 600},
      {"auto width table does not stretch", Columns({{10, 50, Auto}, {20, 30, Auto}}), 500, true, false, {50, 30}, 80},
      {"definite width: room shared by max width", Columns({{10, 50, Auto}, {20, 30, Auto}}), 160, false, false,
       {100, 60}, 160},
      {"too narrow for the max widths: shared by max - min", Columns({{10, 50, Auto}, {20, 30, Auto}}), 60, false,
       false, {34, 26}, 60},
      {"percent columns scale down when too wide", Columns({{0, 0, Pct(60)}, {0, 0, Pct(60)}}), 100, false, false,
       {50, 50}, 100},
      {"min width wins over a small percentage", Columns({{80, 80, Pct(10)}, {0, 0, Auto}}), 400, false, false,
       {80, 320}, 400},
  };
  for (Case& c : cases) {
    float mn = 0, mx = 0;
    const float result = c.grid.CalcColumnWidths(c.block, c.widthIsAuto, c.fixed, mn, mx);
    EXPECT_EQ(Widths(c.grid), c.widths) << c.name;
    EXPECT_FLOAT_EQ(result, c.result) << c.name;
  }
}

TEST(TableGrid, DistributionHelpers)
{
  TQuillonTableGrid g = Columns({{10, 30, Auto}, {10, 10, Auto}, {0, 0, Auto}});
  g.DistributeMinWidth(40, 0, 1);  // by max width: 30 and 10
  EXPECT_FLOAT_EQ(g.Columns[0].MinWidth, 40);
  EXPECT_FLOAT_EQ(g.Columns[1].MinWidth, 20);
  g.DistributeMaxWidth(10, 2, 2);  // total 0: an even share
  EXPECT_FLOAT_EQ(g.Columns[2].MaxWidth, 10);
  g.DistributeMaxWidth(10, 2, 7);  // outside the columns: nothing
  EXPECT_FLOAT_EQ(g.Columns[2].MaxWidth, 10);
  TQuillonTableGrid h = Columns({{10, 10, Px(10)}, {5, 5, Auto}});
  for (auto& c : h.Columns)
    c.Width = c.MinWidth;
  h.DistributeWidth(30, 0, 1);  // the only auto column has no flex: it takes all
  EXPECT_EQ(Widths(h), (std::vector<float>{10, 35}));
}

TEST(TableGrid, PositionsRoundHalfToEven)
{
  TQuillonTableGrid g = Columns({{0, 0, Auto}, {0, 0, Auto}});
  g.Columns[0].Width = 10.5f;
  g.Columns[1].Width = 20;
  g.CalcHorizontalPositions({}, false, 2);
  EXPECT_EQ(g.Columns[0].Left, 2);
  EXPECT_EQ(g.Columns[0].Right, 12);  // 12.5
  EXPECT_EQ(g.Columns[1].Left, 14);   // 14.5
  EXPECT_EQ(g.Columns[1].Right, 34);  // 34.5
  EXPECT_EQ(RoundClamp(3.5), 4);
  EXPECT_EQ(RoundClamp(1e12), 10000000);
  EXPECT_EQ(RoundClamp(-1e12), -10000000);

  // Collapsed: the first column starts left of 0 by the smaller left border; neighbours overlap
  // by the smaller facing border.
  g.Columns[0].BorderLeft = 3;
  g.Columns[0].BorderRight = 4;
  g.Columns[1].BorderLeft = 2;
  TQuillonMargins table;
  table.Left = 5;
  g.Columns[0].Width = 10;
  g.CalcHorizontalPositions(table, true, 0);
  EXPECT_EQ(g.Columns[0].Left, -3);
  EXPECT_EQ(g.Columns[0].Right, 7);
  EXPECT_EQ(g.Columns[1].Left, 5);
}

TEST(TableGrid, RowHeights)
{
  auto rows = [](std::initializer_list<std::pair<float, TQuillonCssLength>> list) {
    TQuillonTableGrid g;
    for (const auto& r : list) {
      g.AddRow(nullptr, r.second);
      g.Rows.back().Height = r.first;
    }
    return g;
  };
  struct Case {
    const char* name;
    TQuillonTableGrid grid;
    float block;
    std::vector<float> heights;
  };
  Case cases[] = {
      {"fixed height raises a row", rows({{10, Px(30)}, {10, Auto}}), 0, {30, 10}},
      {"extra goes to the auto rows", rows({{10, Px(30)}, {10, Auto}}), 100, {30, 70}},
      {"without auto rows every row shares", rows({{10, Px(10)}, {10, Px(10)}}), 100, {50, 50}},
      {"a percentage row first", rows({{10, Pct(50)}, {10, Auto}}), 100, {50, 50}},
      {"percentages that take too much give back from the last", rows({{10, Pct(80)}, {10, Pct(80)}}), 100,
       {80, 20}},
  };
  for (Case& c : cases) {
    c.grid.CalcRowHeights(c.block);
    std::vector<float> h;
    for (const auto& r : c.grid.Rows)
      h.push_back(r.Height);
    EXPECT_EQ(h, c.heights) << c.name;
  }
  TQuillonTableGrid g = rows({{10, Auto}, {20, Auto}});
  g.CalcVerticalPositions({}, false, 2);
  EXPECT_EQ(g.Rows[1].Top, 14);
  EXPECT_EQ(g.Rows[1].Bottom, 34);
}

TEST(TableLayout, SpanAttributes)
{
  struct Case {
    const char* value;
    int32_t colspan, rowspan;
  } cases[] = {{nullptr, 1, 1}, {"0", 1, 1}, {"x", 1, 1}, {"-4", 1, 1}, {" 3 ", 3, 3}, {"2000", 1000, 2000},
               {"70000", 1000, 65534}, {"99999999999999999999", 1000, 65534}, {"2x", 1, 1}};
  for (const Case& c : cases) {
    std::string html = "<table><tr><td id=c";
    if (c.value)
      html += std::string(" colspan=\"") + c.value + "\" rowspan=\"" + c.value + "\"";
    html += "></td></tr></table>";
    auto doc = Load(html);
    const TQuillonElement* e = doc->GetElementById("c");
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(TQuillonRenderTable::SpanAttr(e, "colspan", 1000), c.colspan) << (c.value ? c.value : "none");
    EXPECT_EQ(TQuillonRenderTable::SpanAttr(e, "rowspan", 65534), c.rowspan) << (c.value ? c.value : "none");
  }
}

namespace {

TQuillonPosition CellBorderBox(const TQuillonDocument& doc, const char* id)
{
  return BoxOf(doc, id)->BorderBox();
}

}  // namespace

TEST(TableLayout, HeightIsTakenOnceFromTheBorderBox)
{
  // The table's paddings and borders leave the containing block once: 200 high, not 198.
  wltest::TestContainer container;
  auto doc = Load("<!DOCTYPE html><body style='margin:0'><table id=t style='height:200px;border:1px solid;"
                  "padding:3px'><tr><td></td></tr></table>",
                  "", &container);
  doc->Render(800);
  EXPECT_FLOAT_EQ(BoxOf(*doc, "t")->BorderBox().Height, 200);
}

TEST(TableLayout, HostileSpansArePlacedWithinTheLimits)
{
  wltest::TestContainer container;
  {
    auto doc = Load("<body style='margin:0'><table id=t style='border-spacing:0'><tr><td id=a colspan=2000 "
                    "style='padding:0'><div style='height:5px'></div></td></tr><tr><td id=b style='padding:0'>"
                    "<div style='width:10px;height:5px'></div></td></tr></table>",
                    "", &container);
    doc->Render(800);
    auto* table = static_cast<TQuillonRenderTable*>(BoxOf(*doc, "t"));
    ASSERT_NE(table->Grid, nullptr);
    EXPECT_EQ(table->Grid->ColCount, 1000);  // the attribute stops at 1000
    EXPECT_FLOAT_EQ(CellBorderBox(*doc, "b").Width, 10);
  }
  {
    std::string html = "<body style='margin:0'><table id=t style='border-spacing:0'>";
    for (int r = 0; r < 2000; ++r)
      html += "<tr><td colspan=1000 style='padding:0'></td></tr>";
    html += "</table>";
    auto doc = Load(html, "", &container);
    doc->Render(800);
    auto* table = static_cast<TQuillonRenderTable*>(BoxOf(*doc, "t"));
    EXPECT_EQ(table->Grid->ColCount, 500);
    EXPECT_EQ(table->Grid->RowCount, 2000);
  }
  {
    auto doc = Load("<body style='margin:0'><table style='border-spacing:0'><tbody><tr><td id=a rowspan=3 "
                    "style='padding:0'><div style='height:40px'></div></td></tr></tbody><tbody><tr><td id=b "
                    "style='padding:0'><div style='height:5px;width:5px'></div></td></tr></tbody></table>",
                    "", &container);
    doc->Render(800);
    EXPECT_FLOAT_EQ(CellBorderBox(*doc, "a").Height, 40);
    EXPECT_FLOAT_EQ(CellBorderBox(*doc, "b").Y, 40);
    EXPECT_FLOAT_EQ(CellBorderBox(*doc, "b").X, 0);  // not pushed right by the span from above
  }
}

TEST(TableLayout, CaptionsAndEmptyTables)
{
  wltest::TestContainer container;
  auto doc = Load("<!DOCTYPE html><body style='margin:0'><table id=t style='border:2px solid'><caption id=c>"
                  "<div style='height:10px'></div></caption></table>",
                  "", &container);
  doc->Render(800);
  auto* table = static_cast<TQuillonRenderTable*>(BoxOf(*doc, "t"));
  EXPECT_EQ(table->Grid->ColCount, 0);
  // No columns: the grid is the spacing alone (2 px each way), the caption as wide as the table.
  EXPECT_FLOAT_EQ(table->Pos.Width, 2);
  EXPECT_FLOAT_EQ(BoxOf(*doc, "c")->BorderBox().Width, 6);
  EXPECT_FLOAT_EQ(table->GetTopCaptionsHeight(), 10);
  EXPECT_FLOAT_EQ(table->Pos.Height, 12);
}

TEST(TableLayout, WidthNeededWithoutAPixelWidth)
{
  // Inside a float (shrink to fit) the table reports its edges plus the max-content widths.
  wltest::TestContainer container;
  auto doc = Load("<!DOCTYPE html><body style='margin:0'><div style='float:left'><table id=t style='border-spacing:"
                  "3px;border:1px solid'><tr><td style='padding:0'><div style='width:40px;height:4px'></div></td>"
                  "<td style='padding:0'><div style='width:20px;height:4px'></div></td></tr></table></div><div></div>",
                  "", &container);
  doc->Render(800);
  EXPECT_FLOAT_EQ(BoxOf(*doc, "t")->BorderBox().Width, 2 + 9 + 60);
}

namespace {

// Counts the layouts of the picture "inner.png": each layout of its box asks for its size once.
class CountingContainer : public wltest::TestContainer {
public:
  int InnerLayouts = 0;
  void GetImageSize(const std::string& url, const std::string& baseUrl, TQuillonSizeF& size) override
  {
    if (url == "inner.png")
      ++InnerLayouts;
    wltest::TestContainer::GetImageSize(url, baseUrl, size);
  }
};

// Tables nested depth deep, each in the one cell (or the given cell) of the table around it;
// the innermost cell holds the picture.
std::string NestedTables(int depth, const std::string& open, const std::string& close)
{
  std::string html = "<!DOCTYPE html><body>";
  for (int i = 0; i < depth; ++i)
    html += open;
  html += "<img src=inner.png>";
  for (int i = 0; i < depth; ++i)
    html += close;
  return html;
}

}  // namespace

TEST(TableLayout, NestedTablesLayTheirContentOutABoundedNumberOfTimes)
{
  // Each table measures its cells (min-content, max-content) and lays them out at their final
  // widths; a table in a cell is laid out again for each of those, so the innermost content must
  // not be laid out once per path through the nesting (3 to the depth) but a few times, however
  // deep the nesting.
  const struct {
    const char* name;
    const char* open;
    const char* close;
  } cases[] = {
      {"plain", "<table><tr><td>", "</td></tr></table>"},
      {"text before", "<table><tr><td>aa bbb ", "</td></tr></table>"},
      {"text beside", "<table><tr><td>aa bbb cccc</td><td>", "</td></tr></table>"},
      {"full width", "<table style='width:100%'><tr><td>", "</td></tr></table>"},
      {"fixed cell", "<table><tr><td style='width:300px'>", "</td></tr></table>"},
      {"spans", "<table border=1><tr><td colspan=2>x</td></tr><tr><td>y</td><td>", "</td></tr></table>"},
      {"centred", "<table style='margin:auto;border-collapse:collapse'><tr><td style='border:1px solid'>",
       "</td></tr></table>"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<int> layouts;
    for (int depth : {1, 3, 9}) {
      CountingContainer container;
      container.ImageSizes["inner.png"] = TQuillonSizeF{20, 10};
      auto doc = Load(NestedTables(depth, c.open, c.close), "", &container);
      doc->Render(800);
      layouts.push_back(container.InnerLayouts);
      container.InnerLayouts = 0;
      // After a change the layout reads (a table that nothing changed in keeps its rows' layout
      // otherwise), a second layout pass measures afresh and costs the same.
      ++doc->ChangeCount;
      doc->Render(800);
      EXPECT_EQ(container.InnerLayouts, layouts.back());
    }
    EXPECT_LE(layouts[2], 8) << layouts[0] << " " << layouts[1] << " " << layouts[2];
  }
}
