// Random pages of the whole nesting grammar, laid out under the sanitizers of the test build:
// every page at two widths, with the layout memo and without it. No box may be read after it was
// freed (the sanitizers report it), the memo must give exactly the geometry of a fresh layout,
// and no box may be laid out more often per pass than the bound. A failure names the seed and
// prints the page, which reproduces it alone.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "ChromiumExpectations.h"
#include "LayoutFixture.h"
#include "NestingGenerator.h"
#include "TestContainer.h"

using namespace layouttest;

namespace {

constexpr uint32_t PagesPerBatch = 40;
constexpr uint32_t Batches = 8;

// The page of a seed: `depth` levels of the wide grammar, or one or two. (Laid out without the
// memo, every box is measured afresh for every measure around it: a wrapping column container in
// another takes seconds at three levels.)
std::string RandomPage(uint32_t seed, int depth = 0)
{
  TNestingGenerator generator(seed * 2654435761u, 2, true);
  generator.Wide();
  return generator.Page(depth > 0 ? depth : 1 + static_cast<int>(seed % 2));
}

struct TLaidOut {
  std::string Geometry;
  uint32_t MostLayouts = 0;
  std::string Where;
};

TLaidOut LayOut(const std::string& html, float width, bool memo)
{
  SetLayoutMemo(memo);
  wltest::TestContainer container;
  container.ImageSizes["core.png"] = TQuillonSizeF{20, 10};
  auto doc = Load(html, "", &container);
  doc->Render(width);
  TLaidOut r;
  Geometry(doc->GetRootRenderItem(), r.Geometry);
  MostLayouts(doc->GetRootRenderItem(), r.MostLayouts, r.Where, "");
  // Painting and hit tests read the positioned lists and the lines the layout kept.
  const TQuillonPosition clip = TQuillonPosition::Create(0, 0, width, 600);
  doc->Draw(nullptr, 0, 0, &clip);
  auto* root = static_cast<TQuillonRenderItem*>(doc->GetRootRenderItem());
  for (float y = 5; y < 600; y += 60)
    for (float x = 5; x < width; x += 80)
      root->ElementAtPoint(x, y, x, y);
  SetLayoutMemo(true);
  return r;
}

class RandomPages : public ::testing::TestWithParam<uint32_t> {};

}  // namespace

TEST_P(RandomPages, SameGeometryWithTheMemoOnAndOffWithinTheBound)
{
  const uint32_t first = GetParam() * PagesPerBatch + 1;
  for (uint32_t seed = first; seed < first + PagesPerBatch; ++seed) {
    const std::string html = RandomPage(seed);
    for (float width : {800.0f, 333.0f}) {
      const TLaidOut with = LayOut(html, width, true);
      const TLaidOut without = LayOut(html, width, false);
      EXPECT_EQ(with.Geometry, without.Geometry) << "seed " << seed << " at " << width << ": " << html;
      EXPECT_LE(with.MostLayouts, LayoutsPerPassBound)
          << "seed " << seed << " at " << width << ", box " << with.Where << ": " << html;
    }
  }
}

TEST_P(RandomPages, DeepPagesWithinTheBound)
{
  // Deep pages, with the memo only: each box is laid out a bounded number of times per pass
  // however deep the kinds nest, and nothing is read after it was freed.
  constexpr uint32_t DeepPages = 6;
  const uint32_t first = 100000 + GetParam() * DeepPages;
  for (uint32_t seed = first; seed < first + DeepPages; ++seed) {
    const std::string html = RandomPage(seed, 24);
    for (float width : {800.0f, 333.0f}) {
      const TLaidOut with = LayOut(html, width, true);
      EXPECT_LE(with.MostLayouts, LayoutsPerPassBound)
          << "seed " << seed << " at " << width << ", box " << with.Where << ": " << html;
    }
  }
}

TEST_P(RandomPages, PercentagePagesSameGeometryWithTheMemoOnAndOff)
{
  // Pages that also take every percentage property in every kind of container (the grammar's
  // percentages), one to three levels deep.
  constexpr uint32_t PercentPages = 20;
  const uint32_t first = 200000 + GetParam() * PercentPages;
  for (uint32_t seed = first; seed < first + PercentPages; ++seed) {
    TNestingGenerator generator(seed * 2654435761u, 2, true);
    generator.Wide().Percentages();
    const std::string html = generator.Page(1 + static_cast<int>(seed % 3));
    for (float width : {800.0f, 333.0f}) {
      const TLaidOut with = LayOut(html, width, true);
      const TLaidOut without = LayOut(html, width, false);
      EXPECT_EQ(with.Geometry, without.Geometry) << "seed " << seed << " at " << width << ": " << html;
      EXPECT_LE(with.MostLayouts, LayoutsPerPassBound)
          << "seed " << seed << " at " << width << ", box " << with.Where << ": " << html;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Seeds, RandomPages, ::testing::Range(0u, Batches));

TEST(RandomPagesFound, TextCutAnywhereMeasuredAtItsMinContentWidthIsTheSameWithTheMemoOnAndOff)
{
  // A word that fits its line whole is given the whole word as its piece; a measure at the
  // min-content width that began from that piece, not from the word, cut the word into a letter
  // a line where a measure from the word counts it as its widest letter. Which one ran depended
  // on the layouts before it, and so on the memo. Pages that random pages found: wrapping column
  // containers, a grid track, a table cell and an inline-block of min-content width.
  const char* const pages[] = {
      "<div style='display:grid;grid-template-columns:min-content 1fr;overflow-wrap:anywhere'><div>"
      "<div style='display:flex;flex-direction:column;flex-wrap:wrap;height:100px'><div>averyveryverylongwordthatiscut</div>"
      "<div>more words here</div><div>x y z</div></div></div><div>b</div></div>",
      "<div style='width:min-content;overflow-wrap:anywhere'><div style='display:flex;flex-direction:column;"
      "flex-wrap:wrap;height:100px'><div>averyveryverylongwordthatiscut</div><div>more words here</div><div>x y z</div>"
      "</div></div>",
      "<div style='display:grid;grid-template-columns:min-content 1fr'><div style='overflow-wrap:anywhere'>"
      "<div style='float:left;width:50px;height:20px'></div>averyveryverylongwordthatiscutanywhere and more words</div>"
      "<div>b</div></div>",
      "<table><tr><td><div style='width:min-content'>some <span style='overflow-wrap:anywhere'>averyverylongword"
      "</span> words</div></td><td>c</td></tr></table>",
      "<table style='overflow-wrap:anywhere'><tr><td><span style='display:inline-block;width:min-content'>"
      "<div style='float:left'>f</div>averyveryverylongwordthatiscut more words</span> tail</td></tr></table>",
  };
  for (const char* page : pages) {
    const std::string html = std::string("<!DOCTYPE html><body>") + page;
    for (float width : {800.0f, 333.0f})
      EXPECT_EQ(LayOut(html, width, true).Geometry, LayOut(html, width, false).Geometry) << width << ": " << page;
  }
}

TEST(RandomPagesFound, AnAbsoluteBoxSizedByAContentKeywordEndsUpLaidOutAtItsWidth)
{
  // An absolute box of auto width between left and right takes a content keyword in its width or
  // limits from its measured widths. Measuring lays its content out at the min-content and then
  // the max-content width; when the width it ends up with is the one it had, the content must
  // still be laid out again at that width, not left as the last measure had it (one unwrapped
  // line running out of the box). The memo hid this: it answers a second measure without a layout.
  const char* const boxes[] = {
      "left:0;right:0;max-width:max-content",
      "left:0;right:0;max-width:fit-content",
      "left:0;right:0;width:fit-content",
      "left:0;right:0;width:max-content;max-width:100%",
      "left:0;right:0;min-width:min-content",
      "left:0;max-width:max-content",
      "width:fit-content",
  };
  for (const char* box : boxes)
    for (const char* inside : {"", "position:relative"}) {
      const std::string html = std::string("<!DOCTYPE html><body><div style='position:relative'>s<div "
                                           "style='position:absolute;height:80%'><div style='overflow-wrap:anywhere;"
                                           "width:150px;position:relative'><div style='position:absolute;") +
                               box + "'><div style='" + inside +
                               "'>ccxkhxlyluskmwkvsyxoytou</div><img src=core.png> core</div>x</div></div></div>";
      for (float width : {800.0f, 333.0f})
        EXPECT_EQ(LayOut(html, width, true).Geometry, LayOut(html, width, false).Geometry) << width << ": " << box;
    }
}

namespace {

// The most layouts of any table on the page.
uint32_t TableLayouts(const TQuillonRenderBox* box)
{
  uint32_t most = 0;
  for (const auto& child : box->Children) {
    if (const auto* item = dynamic_cast<const TQuillonRenderItem*>(child.get());
        item && (child->GetDisplay() == DisplayTable || child->GetDisplay() == DisplayInlineTable))
      most = std::max(most, item->Layouts);
    most = std::max(most, TableLayouts(child.get()));
  }
  return most;
}

}  // namespace

TEST(RandomPagesFound, ATableIsLaidOutOnceForEachConstraintItMeets)
{
  // A table takes nothing from the floats around it, so a layout at a constraint it has met in the
  // pass is answered by its memo, wherever it sits. Laid out in the context around it instead, a
  // table in a column flex container was laid out again for each measure of each box around it
  // (12 to 16 times under a wrapping row, a grid track or a table cell; 17 to 21 in deep random
  // pages).
  const char* const pages[] = {
      "<div style='display:flex;flex-wrap:wrap'><div><div style='display:flex;flex-direction:column;width:600px'>"
      "%s</div></div></div>",
      "<div style='display:flex;flex-direction:column;align-items:center'><div style='width:98%%;margin-top:2%%'>"
      "%s</div></div>",
      "<div style='display:grid;grid-template-columns:min-content 1fr'><div style='display:flex;"
      "flex-direction:column'>%s</div><div>b</div></div>",
      "<table><tr><td><div style='display:flex;flex-direction:column'>%s</div></td><td>c</td></tr></table>",
      "<div style='float:left;width:100px;height:30px'></div><div style='width:fit-content'>text %s more</div>",
      "<div style='display:flex'><div style='display:inline-block'>a <span>%s</span> b</div></div>",
  };
  const std::string table = "<table style='margin:1%'><tr><td>a few words</td><td>b</td></tr></table>";
  for (const char* page : pages) {
    char html[1024];
    std::snprintf(html, sizeof html, page, table.c_str());
    for (float width : {800.0f, 333.0f}) {
      SetLayoutMemo(true);
      wltest::TestContainer container;
      auto doc = Load(std::string("<!DOCTYPE html><body>") + html, "", &container);
      doc->Render(width);
      EXPECT_LE(TableLayouts(doc->GetRootRenderItem()), 6u) << width << ": " << html;
    }
  }
}

TEST(RandomPagesFound, PercentageSpacingOfAnAbsoluteBoxInOneOfAContentKeywordWidthIsTheSameWithTheMemoOnAndOff)
{
  // The positioned pass took the absolute box's paddings as the latest layout in the flow left
  // them: with the memo, the final layout of the box of min-content width around it (2% of its
  // width); without it, a measure that came after (2% of nothing). They resolve against the
  // containing block's width there, and the box stays at its static position.
  const char* const pages[] = {
      "<div style='position:relative;width:300px'><div style='position:absolute;width:min-content'>"
      "<div style='position:absolute;padding:2%'>word</div>text more</div></div>",
      "<div style='position:absolute;width:min-content'>aaa bbb<div style='position:relative'>"
      "<div style='position:absolute;padding:5%;margin:1%'>core</div></div></div>",
      "<div style='position:relative'>s<div style='position:absolute;width:max-content'>aa bb"
      "<div style='position:absolute;top:0;padding-bottom:10%'>cc</div></div></div>",
  };
  for (const char* page : pages) {
    const std::string html = std::string("<!DOCTYPE html><body>") + page;
    for (float width : {800.0f, 333.0f})
      EXPECT_EQ(LayOut(html, width, true).Geometry, LayOut(html, width, false).Geometry) << width << ": " << page;
  }
}

TEST(RandomPagesFound, AnAbsoluteBoxOfARightOffsetInOneOfAContentKeywordWidthIsTheSameWithTheMemoOnAndOff)
{
  // Found by the percentage pages: the inner box, of auto width with only its right offset set,
  // was 352 px wide (its min-content width, as the 16 px of its containing block leave it) with
  // the memo, and 432 px (its max-content width) with its content left on one line without it:
  // it took the width of whichever layout in the flow ran last. The positioned pass shrinks it
  // to fit the room its offset leaves.
  const std::string html = "<!DOCTYPE html><body><div style='position:absolute;width:min-content'>s"
                           "<div style='position:absolute;right:0'><div>s</div>core sbpbmievbaqcxpozhbddxw</div></div>";
  EXPECT_EQ(LayOut(html, 800, true).Geometry, LayOut(html, 800, false).Geometry);
}

namespace {

void ExpectTheSameWithTheMemoOnAndOff(const char* page)
{
  std::ifstream in(wltest::SourceDir() / "tests/engine/layout/pages" / page);
  ASSERT_TRUE(in) << page;
  std::stringstream html;
  html << in.rdbuf();
  for (float width : {800.0f, 333.0f})
    EXPECT_EQ(LayOut(html.str(), width, true).Geometry, LayOut(html.str(), width, false).Geometry)
        << page << " at " << width;
}

}  // namespace

TEST(RandomPagesFound, TheShrinkToFitPageRecordedInChromiumIsTheSameWithTheMemoOnAndOff)
{
  // The page whose boxes the Chromium test checks with the memo on: absolute boxes of auto width
  // with one offset or none, in absolute boxes of content keyword widths.
  ExpectTheSameWithTheMemoOnAndOff("positioned/shrinktofit.html");
}

TEST(RandomPagesFound, TheStaticPositionPageRecordedInChromiumIsTheSameWithTheMemoOnAndOff)
{
  // Absolute boxes with neither a top nor a bottom offset in absolute boxes of content keyword
  // widths: without the memo the inner box sat below the lines of the outer box's last measure
  // (one line at its max-content width), not below those of its final width.
  ExpectTheSameWithTheMemoOnAndOff("positioned/staticposition.html");
}

TEST(RandomPagesFound, TheGridTrackOfTextCutAnywhereBesideAFloatRecordedInChromiumIsTheSameWithTheMemoOnAndOff)
{
  // The grid page of the cases above in the font the Chromium pages use: a min-content track
  // whose item holds a float and text cut anywhere.
  ExpectTheSameWithTheMemoOnAndOff("overflowwrap/gridfloat.html");
}
