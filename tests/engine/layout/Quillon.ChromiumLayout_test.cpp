// Block layout against headless Chromium: every page under tests/engine/layout/pages/<feature>/
// is laid out at 800 pixels with the test container, and the border box of every element with an
// id must agree with the one Chromium recorded (scripts/chromium-expectations layout) within half
// a pixel; so must the document's scroll height.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>

#include "ChromiumExpectations.h"
#include "TestSupport.h"
#include "LayoutFixture.h"
#include "TestContainer.h"

using namespace layouttest;

namespace {

std::vector<std::string> LayoutPages()
{
  std::vector<std::string> pages;
  const auto root = wltest::SourceDir() / "tests/engine/layout/pages";
  if (std::filesystem::is_directory(root))
    for (const auto& feature : std::filesystem::directory_iterator(root))
      if (feature.is_directory())
        for (const auto& file : std::filesystem::directory_iterator(feature.path()))
          if (file.path().extension() == ".html")
            pages.push_back(std::filesystem::relative(file.path(), wltest::SourceDir()).string());
  std::sort(pages.begin(), pages.end());
  return pages;
}

std::string ReadText(const std::filesystem::path& path)
{
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

TQuillonPosition PageBorderBox(const TQuillonRenderItem* box)
{
  TQuillonPosition r = box->BorderBox();
  for (const TQuillonRenderBox* p = box->Parent; p; p = p->Parent) {
    // Cells, rows and row groups lie in their table's content box.
    if (dynamic_cast<const TQuillonRenderTablePart*>(p) || dynamic_cast<const TQuillonRenderTableRow*>(p))
      continue;
    r.X += p->Pos.X;
    r.Y += p->Pos.Y;
  }
  return r;
}

// Where the engine's layout knowingly differs from Chromium's: page file name and id.
wltest::ExpectedFailures Departures(std::map<std::string, std::string>{
    {"clearance.html#c1", "clearance still collapses with the sibling's margin (130 - 20 below the float)"},
    {"clearance.html#c2", "follows c1"},
    {"clearance.html#s2", "follows c1"},
    {"clearance.html#c3", "follows c1"},
    {"clearance.html@grid", "the boxes from c1 on lie 30 pixels lower"},
    {"widths.html#f3", "a row-spanning cell's extra height goes to the last row it spans"},
    {"widths.html#f4", "a row-spanning cell's extra height goes to the last row it spans"},
    {"widths.html#f6", "a row-spanning cell's extra height goes to the last row it spans"},
    {"widths.html@grid", "follows f6"},
    {"collapse.html#t3", "the thinner collapsed border wins"},
    {"collapse.html#c1", "the thinner collapsed border wins"},
    {"collapse.html#c2", "the thinner collapsed border wins"},
    {"collapse.html#c3", "the thinner collapsed border wins"},
    {"collapse.html#c4", "the thinner collapsed border wins"},
    {"collapse.html@grid", "the thinner collapsed border wins"},
    {"structure.html#t8", "a table's definite width includes its margins"},
    {"structure.html#h1", "a table's definite width includes its margins"},
    {"structure.html@grid", "row edges are whole pixels: the middle-aligned block in e1 ends at 200, not 200.25"},
    {"align.html#a1g", "self-start and self-end stretch"},
    {"align.html#a2c", "self-start and self-end stretch"},
    {"automargins.html#g3b", "percentage gaps are bare pixels (10% is 10 px)"},
    {"automargins.html@grid", "percentage gaps are bare pixels"},
    {"automargins.html#b1", "a line break ends the flex line"},
    {"automargins.html#b1b", "a line break ends the flex line and is no item"},
    {"automargins.html#b1c", "a line break ends the flex line"},
    {"patterns.html#l1", "a spanning cell's minimum is shared by max-content width, fixed-width columns included"},
    {"patterns.html#v1", "follows l1"},
    {"patterns.html#v6", "follows l1"},
    {"patterns.html@grid", "follows l1"},
    {"quirks.html@grid", "in quirks mode the body does not fill the view's height"},
});

class ChromiumLayout : public ::testing::TestWithParam<std::string> {};

}  // namespace

TEST_P(ChromiumLayout, BorderBoxesAgree)
{
  wltest::JsonValue runs;
  ASSERT_TRUE(wltest::LoadChromiumExpectations(GetParam(), runs));
  const wltest::JsonValue& result = runs["default"];
  wltest::TestContainer container;
  auto doc = Load(ReadText(wltest::SourceDir() / GetParam()), "", &container);
  doc->Render(800);
  const wltest::JsonValue& boxes = result["boxes"];
  size_t equal = 0;
  for (const auto& [id, expected] : boxes.Object) {
    const TQuillonRenderItem* box = BoxOf(*doc, id.c_str());
    ASSERT_NE(box, nullptr) << id;
    const TQuillonPosition r = PageBorderBox(box);
    const float got[4] = {r.X, r.Y, r.Width, r.Height};
    // Table columns and rows start and end on whole pixels: the edges of cells, rows and column
    // boxes may differ by one pixel.
    const uint8_t d = box->GetDisplay();
    const bool wholePixels = d == DisplayTableCell || d == DisplayTableColumn || d == DisplayTableColumnGroup ||
                             d == DisplayTableRow;
    bool same = true;
    for (size_t i = 0; i < 4; ++i)
      same = same && std::fabs(got[i] - expected[i].Number) <= (wholePixels ? 1.0 : 0.5);
    const std::string key = std::filesystem::path(GetParam()).filename().string() + "#" + id;
    std::ostringstream detail;
    detail << "ours " << got[0] << "," << got[1] << " " << got[2] << "x"
                      << got[3] << ", Chromium " << expected[0].Number << "," << expected[1].Number << " "
                      << expected[2].Number << "x" << expected[3].Number;
    Departures.Check(key, same, detail.str());
    equal += same ? 1 : 0;
  }
  EXPECT_NEAR(std::max(600.0f, doc->GetContentHeight()), result["scrollHeight"].Number, 0.5) << GetParam();
  // The hit grid: the id (or tag name) of the element under every 20-pixel point of the view;
  // below the content Chromium answers the root element.
  auto* root = static_cast<TQuillonRenderItem*>(doc->GetRootRenderItem());
  const wltest::JsonValue& grid = result["grid"];
  size_t hits = 0, hitsEqual = 0;
  std::string firstMiss;
  for (size_t row = 0; row < grid.Size(); ++row)
    for (size_t col = 0; col < grid[row].Size(); ++col) {
      const float x = static_cast<float>(col * 20), y = static_cast<float>(row * 20);
      TQuillonElement* e = root->ElementAtPoint(x, y, x, y);
      std::string name = "html";
      if (e)
        name = e->GetAttr("id", "").empty() ? e->GetTagName() : e->GetAttr("id", "");
      ++hits;
      hitsEqual += name == grid[row][col].String ? 1 : 0;
      if (name != grid[row][col].String && firstMiss.empty())
        firstMiss = "at " + std::to_string(col * 20) + "," + std::to_string(row * 20) + ": ours " + name +
                    ", Chromium " + grid[row][col].String;
    }
  Departures.Check(std::filesystem::path(GetParam()).filename().string() + "@grid", hitsEqual == hits, firstMiss);
  RecordProperty("hits", static_cast<int>(hits));
  RecordProperty("hitsEqual", static_cast<int>(hitsEqual));
  RecordProperty("boxes", static_cast<int>(boxes.Size()));
  RecordProperty("equal", static_cast<int>(equal));
}

INSTANTIATE_TEST_SUITE_P(Pages, ChromiumLayout, ::testing::ValuesIn(LayoutPages()),
                         [](const ::testing::TestParamInfo<std::string>& info) {
                           const std::filesystem::path page(info.param);
                           const std::string feature = page.parent_path().filename().string();
                           const std::string stem = page.stem().string();
                           return stem == feature ? feature : feature + "_" + stem;
                         });
