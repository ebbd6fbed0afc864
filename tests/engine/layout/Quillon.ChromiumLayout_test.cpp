// Block layout against headless Chromium: every page under tests/engine/layout/pages/<feature>/
// is laid out at 800 pixels with the test container, and the border box of every element with an
// id must agree with the one Chromium recorded (scripts/chromium-expectations layout) within half
// a pixel; so must the document's scroll height.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>

#include "ApngWriter.h"
#include "ChromiumExpectations.h"
#include "TestSupport.h"
#include "LayoutFixture.h"
#include "Quillon.ScrollView.h"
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

// The border box in page coordinates; for a transformed box the bounds of the transformed box,
// as the browser reports them.
TQuillonPosition PageBorderBox(const TQuillonRenderItem* box)
{
  TQuillonPosition r = box->BorderBox();
  float ox = 0, oy = 0;
  for (const TQuillonRenderBox* p = box->Parent; p; p = p->Parent) {
    ox += p->Pos.X;
    oy += p->Pos.Y;
  }
  r.X += ox;
  r.Y += oy;
  TQuillonMatrix m;
  if (!box->GetTransformMatrix(ox, oy, m))
    return r;
  float left = INFINITY, top = INFINITY, right = -INFINITY, bottom = -INFINITY;
  for (const auto& [cx, cy] : {std::pair{r.X, r.Y}, {r.Right(), r.Y}, {r.X, r.Bottom()}, {r.Right(), r.Bottom()}}) {
    float tx = 0, ty = 0;
    TQuillonMatrix::Apply(m, cx, cy, tx, ty);
    left = std::min(left, tx);
    top = std::min(top, ty);
    right = std::max(right, tx);
    bottom = std::max(bottom, ty);
  }
  return TQuillonPosition::Create(left, top, right - left, bottom - top);
}

// A picture of a page's border boxes for a person to compare: Chromium's edges take out green
// and blue, ours red and green, so edges that agree come out black, Chromium's alone red and ours
// alone blue. Written as layout_<page>.png into the folder the test runs in.
class BoxPicture {
public:
  BoxPicture(int width, int height) : width_(width), height_(height), rgb_(static_cast<size_t>(width * height) * 3, 255)
  {
  }
  void Outline(const TQuillonPosition& r, bool chromium)
  {
    const int x0 = static_cast<int>(std::lround(r.X)), y0 = static_cast<int>(std::lround(r.Y));
    const int x1 = static_cast<int>(std::lround(r.Right())) - 1, y1 = static_cast<int>(std::lround(r.Bottom())) - 1;
    for (int x = x0; x <= x1; ++x) {
      Mark(x, y0, chromium);
      Mark(x, y1, chromium);
    }
    for (int y = y0; y <= y1; ++y) {
      Mark(x0, y, chromium);
      Mark(x1, y, chromium);
    }
  }
  void Save(const std::string& path) const
  {
    wltest::ApngWriter png;
    png.Ihdr(static_cast<uint32_t>(width_), static_cast<uint32_t>(height_), 8, 2);
    png.Idat(wltest::ApngWriter::Compress(rgb_, static_cast<size_t>(width_) * 3));
    png.Iend();
    std::ofstream(path, std::ios::binary) << png.Text();
  }

private:
  void Mark(int x, int y, bool chromium)
  {
    if (x < 0 || y < 0 || x >= width_ || y >= height_)
      return;
    uint8_t* p = &rgb_[(static_cast<size_t>(y) * width_ + x) * 3];
    p[1] = 0;
    p[chromium ? 2 : 0] = 0;
  }
  int width_, height_;
  std::vector<uint8_t> rgb_;
};

// Where the engine's layout knowingly differs from Chromium's: page file name and id.
wltest::ExpectedFailures Departures(std::map<std::string, std::string>{
    {"clearance.html#c1", "clearance still collapses with the sibling's margin (130 - 20 below the float)"},
    {"clearance.html#c2", "follows c1"},
    {"clearance.html#s2", "follows c1"},
    {"clearance.html#c3", "follows c1"},
    {"clearance.html@grid", "the boxes from c1 on lie 30 pixels lower"},
    {"floats2.html#fl", "a box beside floats narrows by its margin on the floats' side although its border box "
                        "already starts at the floats' edge (480 wide, not 500)"},
    {"floats2.html#fit", "a float-avoiding box that does not fit goes below the floats at x = 0 (Chromium places it "
                         "at y 20 beside the left float, where 500 pixels are free)"},
    {"floats2.html#aft", "follows fit"},
    {"floats2.html@grid", "follows fit"},
    {"margins2.html#t2", "a min-height on the parent does not keep the last child's bottom margin inside it"},
    {"margins2.html@grid", "follows t2"},
    {"negative.html#n4", "negative margins do not collapse with their neighbours: they add up"},
    {"negative.html#z1", "follows n4"},
    {"negative.html#z2", "the negative margins of an empty box add up instead of collapsing through it"},
    {"negative.html#m1", "follows z2"},
    {"negative.html#m2", "a negative bottom margin and a positive top margin add up (and follows z2)"},
    {"negative.html#k1", "a negative top margin does not collapse with the first child's margin"},
    {"negative.html#k2", "follows k1"},
    {"negative.html@grid", "follows n4"},
    {"root.html#root", "the root's definite size includes its margins"},
    {"root.html#body", "its percentage height follows the root's"},
    {"root.html@grid", "follows the root's and the body's height"},
    {"shrink.html#a3", "content wider than the room left keeps an absolute box at the containing block's width"},
    {"fit.html#fw", "fit-content only narrows a box: content wider than the container keeps the container's width"},
    {"fit.html#wm", "-webkit alignment replaces the box's own horizontal margins"},
    {"fit.html#wl", "-webkit alignment wins over auto margins"},
    {"fit.html@grid", "follows wl"},
    {"sticky.html#sb", "sticky offsets are against the view, not against the scrolling box"},
});

class ChromiumLayout : public ::testing::TestWithParam<std::string> {};

}  // namespace

TEST_P(ChromiumLayout, BorderBoxesAgree)
{
  wltest::JsonValue runs;
  ASSERT_TRUE(wltest::LoadChromiumExpectations(GetParam(), runs));
  const wltest::JsonValue& result = runs["default"];
  wltest::TestContainer container;
  container.ImageFolder = (wltest::SourceDir() / GetParam()).parent_path();
  auto doc = Load(ReadText(wltest::SourceDir() / GetParam()), "", &container);
  doc->Render(800);
  const wltest::JsonValue& boxes = result["boxes"];
  BoxPicture picture(800, static_cast<int>(std::clamp(result["scrollHeight"].Number, 600.0, 2000.0)));
  size_t equal = 0;
  for (const auto& [id, expected] : boxes.Object) {
    const TQuillonRenderItem* box = BoxOf(*doc, id.c_str());
    ASSERT_NE(box, nullptr) << id;
    const TQuillonPosition r = PageBorderBox(box);
    const float got[4] = {r.X, r.Y, r.Width, r.Height};
    picture.Outline(r, false);
    picture.Outline(TQuillonPosition::Create(static_cast<float>(expected[0].Number), static_cast<float>(expected[1].Number),
                                             static_cast<float>(expected[2].Number), static_cast<float>(expected[3].Number)),
                    true);
    bool same = true;
    for (size_t i = 0; i < 4; ++i)
      same = same && std::fabs(got[i] - expected[i].Number) <= 0.5;
    const std::string key = std::filesystem::path(GetParam()).filename().string() + "#" + id;
    std::ostringstream detail;
    detail << "ours " << got[0] << "," << got[1] << " " << got[2] << "x"
                      << got[3] << ", Chromium " << expected[0].Number << "," << expected[1].Number << " "
                      << expected[2].Number << "x" << expected[3].Number;
    Departures.Check(key, same, detail.str());
    equal += same ? 1 : 0;
  }
  const std::filesystem::path page(GetParam());
  picture.Save("layout_" + page.parent_path().filename().string() + "_" + page.stem().string() + ".png");
  EXPECT_NEAR(std::max(600.0f, doc->GetContentHeight()), result["scrollHeight"].Number, 0.5) << GetParam();
  // Scroll ranges of the boxes whose overflow scrolls.
  if (const wltest::JsonValue* scroll = result.Find("scroll"))
    for (const auto& [id, expected] : scroll->Object) {
      const TQuillonRenderItem* box = BoxOf(*doc, id.c_str());
      ASSERT_NE(box, nullptr) << id;
      const auto* view = dynamic_cast<const TQuillonLayoutScrollView*>(box->ScrollView.get());
      const float x = view ? view->GetMaxScrollX() : 0, y = view ? view->GetMaxScrollY() : 0;
      const bool same = std::fabs(x - expected[0].Number) <= 0.5 && std::fabs(y - expected[1].Number) <= 0.5;
      std::ostringstream detail;
      detail << "ours " << x << "," << y << ", Chromium " << expected[0].Number << "," << expected[1].Number;
      Departures.Check(std::filesystem::path(GetParam()).filename().string() + "@scroll#" + id, same, detail.str());
    }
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
      // Outside every box Chromium answers the root element.
      if (!e)
        e = root->Element;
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
