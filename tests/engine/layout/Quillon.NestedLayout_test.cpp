// How often nested boxes are laid out: every kind of nesting costs work linear in the content,
// whatever the depth.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "LayoutFixture.h"
#include "TestContainer.h"

using namespace layouttest;

namespace {

// Counts the layouts of the picture "core.png": each layout of its box asks for its size once.
class LayoutCountingContainer : public wltest::TestContainer {
public:
  int CoreLayouts = 0;
  void GetImageSize(const std::string& url, const std::string& baseUrl, TQuillonSizeF& size) override
  {
    if (url == "core.png")
      ++CoreLayouts;
    wltest::TestContainer::GetImageSize(url, baseUrl, size);
  }
};

struct TNesting {
  const char* Name;
  const char* Open;
  const char* Close;
};

// The kinds of nesting that each lay a box's content out several times: for its measures and at
// its final size.
const TNesting Nestings[] = {
    {"flex row", "<div style='display:flex'><div>", "</div></div>"},
    {"flex column", "<div style='display:flex;flex-direction:column'><div>", "</div></div>"},
    {"wrapping flex", "<div style='display:flex;flex-wrap:wrap'><div style='flex:1 1 0'>", "</div></div>"},
    {"grid", "<div style='display:grid;grid-template-columns:auto 1fr'><div>", "</div><div>b</div></div>"},
    {"grid in a flexible column", "<div style='display:grid;grid-template-columns:auto 1fr'><div>a</div><div>",
     "</div></div>"},
    {"flex in cells", "<table><tr><td><div style='display:flex'><div>", "</div></div></td></tr></table>"},
    {"percentage tables", "<table style='width:95%'><tr><td style='width:90%'>", "</td></tr></table>"},
    {"percentage cell beside", "<table style='width:90%'><tr><td style='width:30%'>a<td>", "</td></tr></table>"},
    {"float with a table, inline-block with flex",
     "<table><tr><td><div style='float:right'><table><tr><td>f</td></tr></table></div>"
     "<span style='display:inline-block'><div style='display:flex'><div>",
     "</div></div></span></td></tr></table>"},
    {"inline-block and flex", "<span style='display:inline-block'><div style='display:flex'><div style='flex:1'>",
     "</div></div></span>"},
    {"column in grid", "<div style='display:grid'><div style='display:flex;flex-direction:column'>", "</div></div>"},
    {"column items of percentage width and padding",
     "<div style='display:flex;flex-direction:column'><div style='width:95%;padding:0 1%'>", "</div></div>"},
    {"column items of limits and margins in a bordered column",
     "<div style='display:flex;flex-direction:column;border:1px solid'><div style='max-width:95%;margin:1% 0;padding:0 1%'>",
     "</div></div>"},
};

// Column flex containers whose items have percentage widths, limits, margins and paddings: each
// level lays its item out for the item's measures, its line and its place, and none of those may
// reach the levels inside at a width of its own.
const TNesting ColumnNestings[] = {
    {"percentage width and padding", "<div style='display:flex;flex-direction:column'><div style='width:95%;padding:0 1%'>",
     "</div></div>"},
    {"limit, margins and padding in a bordered column",
     "<div style='display:flex;flex-direction:column;border:1px solid'><div style='max-width:95%;margin:1% 0;padding:0 1%'>",
     "</div></div>"},
    {"a sibling of its own width before the item of the next level",
     "<div style='display:flex;flex-direction:column'><div style='width:96%;padding:0 2%'>a</div>"
     "<div style='width:98%;margin-top:2%'>",
     "</div></div>"},
    {"wrapping column", "<div style='display:flex;flex-direction:column;flex-wrap:wrap'><div style='width:90%'>", "</div></div>"},
    {"wrapping column of a limited height",
     "<div style='display:flex;flex-direction:column;flex-wrap:wrap;max-height:5000px'><div style='max-width:90%;padding:0 1%'>",
     "</div></div>"},
    {"centred items of a limit", "<div style='display:flex;flex-direction:column;align-items:center'><div style='max-width:95%;padding:0 1%'>",
     "</div></div>"},
    {"items of fit-content width at the start",
     "<div style='display:flex;flex-direction:column;align-items:flex-start'><div style='width:fit-content;max-width:95%;padding:0 1%'>",
     "</div></div>"},
    {"a table stretched in each column", "<div style='display:flex;flex-direction:column'><table style='margin:0 1%'><tr><td>",
     "</td></tr></table></div>"},
};

// The most layouts any box under `box` had.
uint32_t MostLayouts(const TQuillonRenderBox* box)
{
  uint32_t most = 0;
  for (const auto& child : box->Children) {
    if (const auto* item = dynamic_cast<const TQuillonRenderItem*>(child.get()))
      most = std::max(most, item->Layouts);
    most = std::max(most, MostLayouts(child.get()));
  }
  return most;
}

std::string Nested(const TNesting& n, int depth)
{
  std::string html = "<!DOCTYPE html><body>";
  for (int i = 0; i < depth; ++i)
    html += n.Open;
  html += "<img src=core.png> x";
  for (int i = 0; i < depth; ++i)
    html += n.Close;
  return html;
}

}  // namespace

TEST(NestedLayout, EveryNestingLaysItsContentOutABoundedNumberOfTimes)
{
  // A flex item is laid out for its minimum, its base size, its cross size and its final place,
  // a grid item for its contributions and its area, a table cell for its two measures and its
  // width; a box inside is laid out again for each of those, so the innermost content must be
  // laid out a few times however deep the nesting, not once per path through it.
  for (const TNesting& n : Nestings) {
    SCOPED_TRACE(n.Name);
    std::vector<int> layouts;
    for (int depth : {1, 3, 9, 40}) {
      LayoutCountingContainer container;
      container.ImageSizes["core.png"] = TQuillonSizeF{20, 10};
      auto doc = Load(Nested(n, depth), "", &container);
      doc->Render(800);
      layouts.push_back(container.CoreLayouts);
      container.CoreLayouts = 0;
      // After a change the layout reads (a table that nothing changed in keeps its rows' layout
      // otherwise), a second pass lays out afresh and costs the same.
      ++doc->ChangeCount;
      doc->Render(800);
      EXPECT_EQ(container.CoreLayouts, layouts.back());
    }
    const std::string counts = std::to_string(layouts[0]) + " " + std::to_string(layouts[1]) + " " +
                               std::to_string(layouts[2]) + " " + std::to_string(layouts[3]);
    EXPECT_LE(layouts[2], 16) << counts;
    // No deeper level adds work (a nesting deep enough to reach the view's width may need less).
    EXPECT_LE(layouts[3], layouts[2]) << counts;
  }
}

namespace {

// The geometry of a box's subtree in its own coordinates, one box a line.
void DumpSubtree(const TQuillonRenderBox* box, std::string& out, int level = 0)
{
  for (const auto& child : box->Children) {
    const TQuillonPosition& p = child->Pos;
    out += std::string(static_cast<size_t>(level), ' ') + std::to_string(p.X) + "," + std::to_string(p.Y) + " " +
           std::to_string(p.Width) + "x" + std::to_string(p.Height) + "\n";
    DumpSubtree(child.get(), out, level + 1);
  }
}

const TQuillonRenderBox* CellOf(const TQuillonDocument& doc)
{
  for (const auto& e : doc.Elements())
    if (e->GetAttr("id", "") == "cell" && !e->RenderItems.empty())
      return e->RenderItems.front();
  return nullptr;
}

}  // namespace

TEST(NestedLayout, ContentTakenOverFromAnotherLayoutEndsUpAsLaidOutAfresh)
{
  // A cell aligned in the middle of its row whose lines end in collapsed spaces, and boxes of
  // every kind around it: deeper in tables and flex items the cell is laid out for several
  // constraints and its layouts are taken over many times, yet its content must end up exactly
  // where one table alone puts it, spaces included.
  const std::string cell = "<table><tr><td id=cell style='height:80px;width:40px;vertical-align:middle'>"
                           "aaa bbb ccc ddd <span style='display:inline-block'>eee fff </span></td></tr></table>";
  std::string alone;
  {
    auto doc = Load("<!DOCTYPE html><body>" + cell);
    doc->Render(800);
    ASSERT_NE(CellOf(*doc), nullptr);
    DumpSubtree(CellOf(*doc), alone);
  }
  for (const TNesting& n : Nestings) {
    SCOPED_TRACE(n.Name);
    std::string html = "<!DOCTYPE html><body>";
    for (int i = 0; i < 4; ++i)
      html += n.Open;
    html += cell;
    for (int i = 0; i < 4; ++i)
      html += n.Close;
    auto doc = Load(html);
    doc->Render(800);
    ASSERT_NE(CellOf(*doc), nullptr);
    std::string nested;
    DumpSubtree(CellOf(*doc), nested);
    EXPECT_EQ(nested, alone);
  }
}

TEST(NestedLayout, ColumnFlexItemsAreLaidOutABoundedNumberOfTimesAtAnyDepth)
{
  // 16 and 32 levels: every box, the innermost content among them, is laid out as often at 32
  // levels as at 16 and a few times at most, never once per path through the levels around it.
  for (const TNesting& n : ColumnNestings) {
    SCOPED_TRACE(n.Name);
    uint32_t most[2] = {0, 0};
    int core[2] = {0, 0};
    for (int i = 0; i < 2; ++i) {
      LayoutCountingContainer container;
      container.ImageSizes["core.png"] = TQuillonSizeF{20, 10};
      auto doc = Load(Nested(n, i == 0 ? 16 : 32), "", &container);
      doc->Render(800);
      most[i] = MostLayouts(doc->GetRootRenderItem());
      core[i] = container.CoreLayouts;
    }
    EXPECT_LE(most[0], 16u);
    EXPECT_EQ(most[1], most[0]);
    EXPECT_LE(core[0], 16);
    EXPECT_EQ(core[1], core[0]);
  }
}

TEST(NestedLayout, ColumnFlexItemsEndUpAsLaidOutWithoutTheMemo)
{
  // Two levels, at two widths, where laying every box out afresh for every measure stays
  // cheap: the layouts the items share through the memo leave every box as a fresh layout does.
  for (const TNesting& n : ColumnNestings)
    for (float width : {800.0f, 613.0f}) {
      SCOPED_TRACE(n.Name);
      std::string with, without;
      for (bool memo : {true, false}) {
        SetLayoutMemo(memo);
        LayoutCountingContainer container;
        container.ImageSizes["core.png"] = TQuillonSizeF{20, 10};
        auto doc = Load(Nested(n, 2), "", &container);
        doc->Render(width);
        DumpSubtree(doc->GetRootRenderItem(), memo ? with : without);
      }
      SetLayoutMemo(true);
      EXPECT_EQ(with, without) << width;
    }
}
