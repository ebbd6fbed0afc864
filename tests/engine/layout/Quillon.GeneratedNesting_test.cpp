// Randomly generated nestings of flex rows and columns (also wrapping), grids, percentage and
// spanning tables, inline-blocks, inline flex and grid boxes, floats, boxes of fit-content width,
// absolute boxes (also, where named, of percentage heights in relative boxes of auto height),
// positioned boxes inside floats and inline-blocks, and scroll boxes, with
// percentage and fixed spacing: every box is laid out a bounded number of times per pass however
// deep the nesting, a hit test visits every box a bounded number of times per point, and what the
// layout memo keeps gives exactly the geometry of laying everything out afresh.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "LayoutFixture.h"
#include "NestingGenerator.h"
#include "TestContainer.h"

using namespace layouttest;

namespace {

bool AnyMemoLeft(const TQuillonRenderBox* box)
{
  for (const auto& child : box->Children) {
    if (const auto* item = dynamic_cast<const TQuillonRenderItem*>(child.get()); item && item->HoldsLayoutMemo())
      return true;
    if (AnyMemoLeft(child.get()))
      return true;
  }
  return false;
}

}  // namespace

// The same bound on the work per box for layouts (per pass) and for hit tests (per point).
constexpr uint32_t Bound = 16;

TEST(GeneratedNesting, EveryBoxIsLaidOutABoundedNumberOfTimesAtAnyDepth)
{
  // However the kinds combine, each box (the innermost content among them) is laid out a small
  // number of times per pass: for its two measures and a few final layouts, never once per path
  // through the boxes around it. No box keeps a memo once the pass is over. Absolute boxes of
  // percentage heights join in: laid out in the flow under boxes of auto heights that differ from
  // layout to layout, they answer from their memos all the same.
  for (uint32_t seed = 1; seed <= 60; ++seed) {
    TNestingGenerator generator(seed, 5, true);
    const std::string html = generator.Page(64);
    SCOPED_TRACE(html);
    wltest::TestContainer container;
    container.ImageSizes["core.png"] = TQuillonSizeF{20, 10};
    auto doc = Load(html, "", &container);
    doc->Render(800);
    uint32_t most = 0;
    std::string where;
    MostLayouts(doc->GetRootRenderItem(), most, where, "");
    EXPECT_LE(most, Bound) << "seed " << seed << " at " << where;
    EXPECT_FALSE(AnyMemoLeft(doc->GetRootRenderItem()));
  }
}

TEST(GeneratedNesting, EveryPercentageIsLaidOutABoundedNumberOfTimesInEveryKindOfContainer)
{
  // Every property that takes a percentage, on the boxes that hold the rest and on siblings
  // before them, in flex rows and columns, grids, blocks, floats, inline-blocks, absolute boxes,
  // table cells and list items, and tables with and without captions as flex items: however
  // they combine, a percentage resolved against a height or width that differs from layout to
  // layout must not make the layouts of the boxes inside it multiply with each level.
  for (int depth : {16, 32})
    for (uint32_t seed = 1; seed <= 24; ++seed) {
      TNestingGenerator generator(seed * 104729u + static_cast<uint32_t>(depth), 3, true);
      generator.Percentages();
      if (seed % 3 == 0)
        generator.Wide();
      const std::string html = generator.Page(depth);
      SCOPED_TRACE(html);
      wltest::TestContainer container;
      container.ImageSizes["core.png"] = TQuillonSizeF{20, 10};
      auto doc = Load(html, "", &container);
      doc->Render(800);
      uint32_t most = 0;
      std::string where;
      MostLayouts(doc->GetRootRenderItem(), most, where, "");
      EXPECT_LE(most, Bound) << "seed " << seed << " at depth " << depth << ", box " << where;
      EXPECT_FALSE(AnyMemoLeft(doc->GetRootRenderItem()));
    }
}

TEST(GeneratedNesting, PercentageLimitsOfColumnFlexItemsAreLaidOutABoundedNumberOfTimes)
{
  // The nesting random pages found: a row container around a column container whose first item
  // has a percentage min-height, the rest nested in the second; with the other percentage
  // properties in its place, and with list items.
  const char* const items[] = {"min-height:10%", "max-height:10%", "height:10%", "min-height:10%;max-height:50%",
                               "padding:2%", "margin-top:10%", "flex-basis:10%", "position:relative;top:10%"};
  for (const char* item : items)
    for (bool listItem : {false, true})
      for (int depth : {8, 16, 32}) {
        std::string open, close;
        for (int i = 0; i < depth; ++i) {
          open += std::string("<div style='display:flex'><div style='display:flex;flex-direction:column'><div style='") +
                  item + "'></div><div" + (listItem ? " style='display:list-item'>" : ">");
          close += "</div></div></div>";
        }
        SCOPED_TRACE(std::string(item) + (listItem ? " list item" : "") + " at depth " + std::to_string(depth));
        wltest::TestContainer container;
        auto doc = Load("<!DOCTYPE html><body>" + open + "x" + close, "", &container);
        doc->Render(800);
        uint32_t most = 0;
        std::string where;
        MostLayouts(doc->GetRootRenderItem(), most, where, "");
        EXPECT_LE(most, Bound) << where;
      }
}

TEST(GeneratedNesting, AbsoluteBoxesOfPercentageHeightsAreLaidOutABoundedNumberOfTimesAtAnyDepth)
{
  // Each absolute box is laid out again at its height once the relative box around it has its
  // own, and that lays out the absolute boxes inside it in the flow once more: within the one
  // pass of the layout and its positioned pass they answer from their memos, never once more for
  // every absolute box around them. Alone and in runs among flex rows and columns.
  const std::string level = "<div style='position:relative'>s<div style='position:absolute;height:80%'>";
  const std::string flexRun = "<div style='display:flex'><div>s</div><div style='flex:1'>";
  const std::string columnRun = "<div style='display:flex;flex-direction:column'><div style='padding:2%'>";
  for (const std::string* around : {static_cast<const std::string*>(nullptr), &flexRun, &columnRun})
    for (int depth : {8, 32, 128}) {
      std::string open, close;
      for (int i = 0; i < depth; ++i) {
        open += level;
        close += "</div></div>";
        if (around && i % 4 == 3) {
          open += *around;
          close += "</div></div>";
        }
      }
      SCOPED_TRACE(depth);
      wltest::TestContainer container;
      auto doc = Load("<!DOCTYPE html><body>" + open + "x" + close, "", &container);
      doc->Render(800);
      uint32_t most = 0;
      std::string where;
      MostLayouts(doc->GetRootRenderItem(), most, where, "");
      EXPECT_LE(most, Bound) << where;
      EXPECT_FALSE(AnyMemoLeft(doc->GetRootRenderItem()));
    }
}

TEST(GeneratedNesting, EveryBoxIsVisitedABoundedNumberOfTimesPerHitTest)
{
  // A hit test goes through the phases of painting, each over the boxes that may hold the point:
  // a box is searched once per phase of the box that stacks it, never once more for every float,
  // inline-block or inline box around it.
  for (uint32_t seed = 1; seed <= 60; ++seed) {
    TNestingGenerator generator(seed);
    const std::string html = generator.Page(64);
    SCOPED_TRACE(html);
    wltest::TestContainer container;
    container.ImageSizes["core.png"] = TQuillonSizeF{20, 10};
    auto doc = Load(html, "", &container);
    doc->Render(800);
    auto* root = dynamic_cast<TQuillonRenderItem*>(doc->GetRootRenderItem());
    ASSERT_NE(root, nullptr);
    std::vector<uint32_t> before, after;
    uint32_t most = 0;
    float mostX = 0, mostY = 0;
    for (float y = 5; y < 600 && most <= Bound; y += 40)
      for (float x = 5; x < 800 && most <= Bound; x += 40) {
        before.clear();
        after.clear();
        HitSearches(root, before);
        root->ElementAtPoint(x, y, x, y);
        HitSearches(root, after);
        for (size_t i = 0; i < after.size(); ++i)
          if (after[i] - before[i] > most) {
            most = after[i] - before[i];
            mostX = x;
            mostY = y;
          }
      }
    EXPECT_LE(most, Bound) << "seed " << seed << " at " << mostX << "," << mostY;
  }
}

TEST(GeneratedNesting, TheMemoGivesTheGeometryOfAFreshLayout)
{
  // Small depths, where laying every box out afresh for every measure stays cheap: each page is
  // laid out with the memo and without it, and every box must end up the same.
  for (uint32_t seed = 1; seed <= 400; ++seed) {
    TNestingGenerator generator(seed * 7919, 2, true);
    const std::string html = generator.Page(1 + static_cast<int>(seed % 4));
    std::string with, without;
    for (bool memo : {true, false}) {
      SetLayoutMemo(memo);
      wltest::TestContainer container;
      container.ImageSizes["core.png"] = TQuillonSizeF{20, 10};
      auto doc = Load(html, "", &container);
      doc->Render(800);
      Geometry(doc->GetRootRenderItem(), memo ? with : without);
    }
    SetLayoutMemo(true);
    EXPECT_EQ(with, without) << "seed " << seed << ": " << html;
  }
}


namespace {

// Small random pages of floats, inline-blocks and absolute boxes of auto width with percentage
// paddings, margins and borders, in boxes of percentage widths inside flex rows and columns,
// grids and tables: boxes whose width their caller sets after resolving their percentages
// against a width of its own, laid out several times in a pass at several widths.
class TPercentSpacingGenerator {
public:
  explicit TPercentSpacingGenerator(uint32_t seed) : Rng(seed) {}

  std::string Page()
  {
    std::string body;
    for (int i = 1 + Pick(2); i > 0; --i)
      body += Box(3);
    return "<!DOCTYPE html><body>" + body;
  }

private:
  std::mt19937 Rng;

  int Pick(int n) { return static_cast<int>(Rng() % static_cast<uint32_t>(n)); }

  std::string Spacing()
  {
    static const char* const spacing[] = {"padding-top:5%", "padding:5% 2%", "margin-top:3%;padding-left:4%",
                                          "border:1px solid;padding:3%", "padding:7px 1%", "margin:2%"};
    return spacing[Pick(6)];
  }

  std::string Words()
  {
    static const char* const words[] = {"", "y", "word", "a few words", "x<br>yy"};
    return words[Pick(5)];
  }

  // A box that sizes itself from its content, its spacing in percentages.
  std::string Shrinking(int depth)
  {
    const std::string inner = depth > 0 && Pick(3) == 0 ? Box(depth - 1) : Words();
    switch (Pick(4)) {
    case 0:
      return "<div style='float:left;" + Spacing() + "'>" + inner + "</div>";
    case 1:
      return "<div style='float:right;" + Spacing() + "'>" + inner + "</div>";
    case 2:
      return "<span style='display:inline-block;" + Spacing() + "'>" + inner + "</span>";
    default:
      return "<div style='position:relative'>s<div style='position:absolute;" + Spacing() + "'>" + inner + "</div></div>";
    }
  }

  std::string Content(int depth)
  {
    std::string s = Words();
    for (int i = 1 + Pick(2); i > 0; --i)
      s += Pick(2) ? Shrinking(depth) : Box(depth);
    return s + Words();
  }

  std::string Box(int depth)
  {
    if (depth <= 0)
      return Shrinking(0);
    static const char* const widths[] = {"", "width:40%", "width:60%;", "max-width:30%", "width:fit-content"};
    const std::string width = widths[Pick(5)];
    switch (Pick(6)) {
    case 0:
      return "<div style='display:flex;flex-direction:column'>" + Words() + "<div style='" + width + "'><div>" +
             Content(depth - 1) + "</div></div></div>";
    case 1:
      return "<div style='display:flex'>" + Words() + "<div style='" + width + "'>" + Content(depth - 1) + "</div></div>";
    case 2:
      return "<div style='display:grid;grid-template-columns:auto 1fr'><div>" + Content(depth - 1) + "</div><div>" +
             Words() + "</div></div>";
    case 3:
      return "<table><tr><td>" + Words() + "</td><td style='" + width + "'>" + Content(depth - 1) + "</td></tr></table>";
    case 4:
      return "<div style='" + width + "'>" + Content(depth - 1) + "</div>";
    default:
      return Shrinking(depth - 1);
    }
  }
};

}  // namespace

TEST(GeneratedNesting, PercentageSpacingOfBoxesSizedByTheirCallerIsTheSameWithTheMemoOnOrOff)
{
  // A float, inline-block or absolute box of auto width has its percentages resolved by its
  // caller, which then imposes the width it found: a layout taken from the memo for the same
  // block must also have begun from the same spacing, or a measure's percentages would stay on
  // the box laid out at its final width.
  // Two small pages first: the inline-block's margins of 2% were those of the column flex item's
  // layout at the container's width (15.68 px) where its final layout gives it 9.11 px; the
  // float's top padding of 5% was that of a narrower measure.
  const std::vector<std::string> fixed = {
      "<!DOCTYPE html><body><div style='display:flex;flex-direction:column'>x<br>yy<div><div>y"
      "<span style='display:inline-block;margin:2%'>x<br>yy</span>word</div></div></div>",
      "<!DOCTYPE html><body><div style='display:flex;flex-direction:column'>x<div style='width:40%'><div>y"
      "<div style='float:left;padding-top:5%'></div></div></div></div>"};
  for (uint32_t seed = 0; seed <= 100; ++seed) {
    TPercentSpacingGenerator generator(seed);
    const std::string html = seed < fixed.size() ? fixed[seed] : generator.Page();
    for (float width : {800.0f, 820.0f}) {
      std::string with, without;
      for (bool memo : {true, false}) {
        SetLayoutMemo(memo);
        wltest::TestContainer container;
        auto doc = Load(html, "", &container);
        doc->Render(width);
        Geometry(doc->GetRootRenderItem(), memo ? with : without);
      }
      SetLayoutMemo(true);
      EXPECT_EQ(with, without) << "seed " << seed << " at " << width << ": " << html;
    }
  }
}

TEST(GeneratedNesting, AMeasureAtAWidthOfSomeoneElsesAnswersAlikeWithTheMemoOnOrOff)
{
  // A box in a formatting context of its own, measured at a width its own measures do not give
  // it, answers from its intrinsic widths (and the heights they were measured at): with the memo
  // on and off alike, or the memo would not give the geometry of a fresh layout.
  const char* const pages[] = {
      // The inline flex box is measured by its flex item at widths between its own measures.
      "<table style='margin:1%'><tr><td>a</td><td>b</td></tr><tr><td colspan=2>"
      "<div style='display:flex;padding:5px'><div style='flex:1;margin:1%'>"
      "<span style='display:inline-flex'><span><div>core</div></span></span></div></div></td></tr></table>",
      // Measuring the float, each item of a row of 400 px is measured at 200 px, between its
      // intrinsic widths: the height it answers sets the height of the row, and so how many
      // columns the wrapping column flex box around the row needs, and the float's width.
      "<div style='float:left'><div style='display:flex;flex-direction:column;flex-wrap:wrap;height:60px'>"
      "<div style='display:flex;width:400px'><div style='flex:1'>aa bb cc dd ee</div><div style='flex:1'>aa bb cc "
      "dd ee</div></div><div style='display:flex;width:400px'><div style='flex:1'>aa bb cc dd ee</div>"
      "<div style='flex:1'>aa</div></div></div></div>",
  };
  for (const char* page : pages) {
    const std::string html = std::string("<!DOCTYPE html><body>") + page;
    std::string with, without;
    for (bool memo : {true, false}) {
      SetLayoutMemo(memo);
      wltest::TestContainer container;
      auto doc = Load(html, "", &container);
      doc->Render(800);
      Geometry(doc->GetRootRenderItem(), memo ? with : without);
    }
    SetLayoutMemo(true);
    EXPECT_EQ(with, without) << page;
  }
}

TEST(GeneratedNesting, AColumnFlexItemIsAsTallAsItsContentAtTheWidthItEndsUpWith)
{
  // Not stretched, the item is as wide as its content (50 px), so the 2:1 box inside is 25 px
  // tall and the item 35 px: its height, and its automatic minimum height with it, are those at
  // the width it ends up with, not at the container's 400 px (which would give 210 px).
  auto doc = Load("<!DOCTYPE html><body style='margin:0'><div style='display:flex;flex-direction:column;"
                  "align-items:flex-start;width:400px'><div id=i><div style='width:50px;height:10px'></div>"
                  "<div style='aspect-ratio:2'></div></div><div id=n style='width:5px;height:5px'></div></div>");
  doc->Render(800);
  const TQuillonRenderItem* item = BoxOf(*doc, "i");
  const TQuillonRenderItem* next = BoxOf(*doc, "n");
  ASSERT_NE(item, nullptr);
  ASSERT_NE(next, nullptr);
  EXPECT_FLOAT_EQ(item->Pos.Width, 50);
  EXPECT_FLOAT_EQ(item->Pos.Height, 35);
  EXPECT_FLOAT_EQ(next->Pos.Y, 35);
}
