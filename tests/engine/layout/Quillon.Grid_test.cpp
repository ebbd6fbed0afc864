// Grid layout: line parsing and normalisation, placement with its limits, track sizing.
#include <gtest/gtest.h>

#include <string>

#include "LayoutFixture.h"
#include "TestContainer.h"

using namespace layouttest;

namespace {

TQuillonCssLength Num(float v, TQuillonCssUnits u = TQuillonCssUnits::cssUnitsNone)
{
  return TQuillonCssLength::Create(v, u);
}

struct Laid {
  std::unique_ptr<TQuillonDocument> doc;
  std::vector<TQuillonPosition> items;
};

Laid Grid(wltest::TestContainer& container, const std::string& style, const std::vector<std::string>& items)
{
  std::string html = "<!DOCTYPE html><body style='margin:0'><div id=g style='display:grid;" + style + "'>";
  for (size_t i = 0; i < items.size(); ++i)
    html += "<div id=i" + std::to_string(i) + " style='height:10px;" + items[i] + "'></div>";
  html += "</div><div></div>";
  Laid r{Load(html, "", &container), {}};
  r.doc->Render(800);
  for (size_t i = 0; i < items.size(); ++i)
    r.items.push_back(BoxOf(*r.doc, ("i" + std::to_string(i)).c_str())->BorderBox());
  return r;
}

}  // namespace

TEST(GridLines, ParseNormalizeAndSpan)
{
  EXPECT_EQ(TQuillonRenderGrid::ParseGridLine(TQuillonCssLength::CreatePredefined(0)), -1);
  EXPECT_EQ(TQuillonRenderGrid::ParseGridLine(Num(3)), 2);
  EXPECT_EQ(TQuillonRenderGrid::ParseGridLine(Num(5000)), 1000);
  EXPECT_EQ(TQuillonRenderGrid::ParseGridLine(Num(-2)), -2);  // span 2
  EXPECT_EQ(TQuillonRenderGrid::ParseGridLine(Num(-5000)), -1000);
  EXPECT_EQ(TQuillonRenderGrid::ParseGridLine(Num(-1, TQuillonCssUnits::cssUnitsFr)), -100001);
  EXPECT_EQ(TQuillonRenderGrid::ParseGridLine(Num(-5000, TQuillonCssUnits::cssUnitsFr)), -101001);
  EXPECT_EQ(TQuillonRenderGrid::ParseGridLine(Num(0.2f)), -1);

  struct Case {
    int32_t start, end, count, wantStart, wantEnd;
  } cases[] = {
      {-100001, -1, 3, 3, 4},     // -1: the last line
      {0, -1, 3, 0, 1},           // auto end: span 1
      {0, -2, 3, 0, 2},           // span 2
      {-2, 3, 3, 1, 3},           // a span before a definite end
      {2, 0, 3, 0, 2},            // an end before the start is swapped
      {1000, -1, 3, 999, 1000},   // lines above 1000 are clamped
      {5, 5, 3, 5, 6},            // an empty area spans one track
      {-101001, -1, 3, 0, 1},     // far before the first line
  };
  for (const Case& c : cases) {
    int32_t s = c.start, e = c.end;
    TQuillonRenderGrid::NormalizeLines(s, e, c.count);
    EXPECT_EQ(s, c.wantStart) << c.start << "," << c.end;
    EXPECT_EQ(e, c.wantEnd) << c.start << "," << c.end;
  }
  EXPECT_EQ(TQuillonRenderGrid::SpanOf(2, 5), 3);
  EXPECT_EQ(TQuillonRenderGrid::SpanOf(-3, -1), 3);
  EXPECT_EQ(TQuillonRenderGrid::SpanOf(-1, -4), 4);
  EXPECT_EQ(TQuillonRenderGrid::SpanOf(-1, -1), 1);
}

TEST(GridLayout, Tracks)
{
  struct Case {
    const char* name;
    std::string style;
    size_t n;
    std::vector<float> widths;
  } cases[] = {
      {"100px 1fr 2fr in 400", "width:400px;grid-template-columns:100px 1fr 2fr", 3, {100, 100, 200}},
      {"auto tracks share the free width", "width:400px;grid-template-columns:auto 100px", 2, {300, 100}},
      {"justify-content center keeps auto tracks at their size", "width:400px;grid-template-columns:auto auto;"
                                                                 "justify-content:center", 2, {0, 0}},
      {"fr factors below 1 take a share", "width:400px;grid-template-columns:0.5fr", 1, {200}},
      {"minmax grows to its maximum", "width:400px;grid-template-columns:minmax(10px,50px) 100px", 2, {50, 100}},
      {"gaps come off the free space", "width:400px;grid-template-columns:1fr 1fr;column-gap:20px", 2, {190, 190}},
  };
  wltest::TestContainer container;
  for (const Case& c : cases) {
    Laid r = Grid(container, c.style, std::vector<std::string>(c.n, ""));
    for (size_t i = 0; i < c.widths.size(); ++i)
      EXPECT_FLOAT_EQ(r.items[i].Width, c.widths[i]) << c.name << " item " << i;
  }
  // A flexible track whose content needs more than its share keeps its content size.
  Laid r = Grid(container, "width:400px;grid-template-columns:1fr 1fr 1fr",
                {"width:auto", "width:auto", "width:auto"});
  EXPECT_FLOAT_EQ(r.items[0].Width, 400.0f / 3);
  wltest::TestContainer c2;
  auto doc = Load("<!DOCTYPE html><body style='margin:0'><div style='display:grid;width:400px;grid-template-columns:"
                  "1fr 1fr'><div id=a><div style='width:300px;height:5px'></div></div><div id=b></div></div><div>"
                  "</div>",
                  "", &c2);
  doc->Render(800);
  EXPECT_FLOAT_EQ(BoxOf(*doc, "a")->BorderBox().Width, 300);
  EXPECT_FLOAT_EQ(BoxOf(*doc, "b")->BorderBox().Width, 100);
}

TEST(GridLayout, PlacementAndImplicitTracks)
{
  wltest::TestContainer container;
  {
    // The cursor: an item with a definite column left of the cursor goes to the next row.
    Laid r = Grid(container, "width:300px;grid-template-columns:100px 100px 100px",
                  {"", "grid-column:1", "grid-column:5", ""});
    EXPECT_FLOAT_EQ(r.items[0].X, 0);
    EXPECT_FLOAT_EQ(r.items[1].Y, 10);
    EXPECT_FLOAT_EQ(r.items[2].X, 300);  // implicit auto columns up to line 6 (of width 0)
    auto* grid = static_cast<TQuillonRenderGrid*>(BoxOf(*r.doc, "g"));
    EXPECT_EQ(grid->Columns->size(), 5u);
  }
  {
    // An item taller than its row after the first sizing makes the rows be sized again.
    Laid r = Grid(container, "grid-template-columns:100px 100px", {"height:auto", "height:40px", ""});
    EXPECT_FLOAT_EQ(r.items[0].Height, 40);
    EXPECT_FLOAT_EQ(r.items[2].Y, 40);
  }
  {
    // No items and no template: no tracks and no height.
    Laid r = Grid(container, "", {});
    EXPECT_FLOAT_EQ(BoxOf(*r.doc, "g")->Pos.Height, 0);
  }
}

TEST(GridLayout, HostileLinesAndSpansStayWithinTheLimits)
{
  wltest::TestContainer container;
  {
    // Lines 5000 and -5000 are clamped: start at most 999, end at most 1000.
    Laid r = Grid(container, "grid-template-columns:1px", {"grid-column:5000;width:1px", "grid-column:-5000 / 3;width:1px"});
    auto* grid = static_cast<TQuillonRenderGrid*>(BoxOf(*r.doc, "g"));
    const TQuillonGridItem& a = *(*grid->Items)[0];
    EXPECT_EQ(a.ColumnStart, 999);
    EXPECT_EQ(a.ColumnEnd, 1000);
    EXPECT_EQ(grid->Columns->size(), 1000u);
    const TQuillonGridItem& b = *(*grid->Items)[1];
    EXPECT_EQ(b.ColumnStart, 0);
    EXPECT_EQ(b.ColumnEnd, 2);
  }
  {
    // Items spanning 1000 x 1000 tracks: every probe of a full area costs 1,000,000 cells, so the
    // probe budget runs out after ten and the rest are placed where the search stopped.
    std::vector<std::string> items(14, "grid-column:span 1000;grid-row:span 1000;height:auto");
    Laid r = Grid(container, "", items);
    auto* grid = static_cast<TQuillonRenderGrid*>(BoxOf(*r.doc, "g"));
    for (const auto& item : *grid->Items) {
      EXPECT_GE(item->RowStart, 0);
      EXPECT_LE(item->RowEnd, 100000);
      EXPECT_EQ(item->ColumnEnd - item->ColumnStart, 1000);
    }
    EXPECT_LE(static_cast<int64_t>(grid->Occupancy->RowCount) * grid->Occupancy->ColumnCount, 10000000);
  }
}

TEST(GridLayout, TracksOfBillionsOfPixelsAreSizedAndTheSizingEnds)
{
  // Hundreds of columns with gaps of many millions of pixels give the track of a grid around
  // them a base above any limit the sizing could use as a mark; the sizing must still end, and
  // every track keep the base its content gives it.
  const std::string inner = "<div id=inner style='display:grid;column-gap:1e9px'><div style='grid-column:500'>a</div></div>";
  struct TCase {
    const char* Name;
    const char* Columns;
    std::string Items;
  };
  const TCase cases[] = {
      {"a flexible track frozen at its base", "1fr 1fr", "<div>" + inner + "</div><div>b</div>"},
      {"an automatic track beside a flexible one", "auto 1fr", "<div>" + inner + "</div><div>b</div>"},
  };
  wltest::TestContainer container;
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    auto doc = Load(std::string("<!DOCTYPE html><body style='margin:0'><div id=g style='display:grid;grid-template-columns:") +
                        c.Columns + "'>" + c.Items + "</div>",
                    "", &container);
    doc->Render(800);
    const std::vector<TQuillonGridTrack>& cols = *static_cast<TQuillonRenderGrid*>(BoxOf(*doc, "g"))->Columns;
    ASSERT_EQ(cols.size(), 2u);
    const float innerWidth = BoxOf(*doc, "inner")->BorderBox().Width;
    EXPECT_GE(innerWidth, 1e9f);
    EXPECT_GE(cols[0].Base, innerWidth * 0.999f);
    EXPECT_GE(cols[1].Position, cols[0].Position + cols[0].Base);
  }
}
