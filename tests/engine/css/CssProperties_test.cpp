// Computed style on fixture trees of declared styles: fix-ups, fonts, lengths, borders,
// decorations, flex and grid fields, deferred calc and container units.
#include <gtest/gtest.h>

#include <cmath>

#include "Quillon.CssProperties.h"
#include "Quillon.StringId.h"
#include "ComputedStyleDump.h"
#include "StyleFixture.h"
#include "TestContainer.h"

namespace {

using styletest::FixtureNode;

// A container and the root node that uses it. The container is declared first because members are
// built in that order and root is given its address.
struct Tree {
  wltest::TestContainer container;
  FixtureNode root{nullptr, &container};

  Tree(float defaultFontSize = 16)
  {
    // Set after root is built but before a test computes any style. The 800 by 600 viewport gives
    // the numbers used below: 1vw is 8 px and 1vh is 6 px.
    container.DefaultFontSize = defaultFontSize;
    container.MediaFeatures.Width = 800;
    container.MediaFeatures.Height = 600;
  }
};

TEST(CssProperties, CreateValuesAndFirstComputation)
{
  // A newly created object holds create values that can differ from what a computation yields:
  // ListStyleType is 0 here and 2 for the computed child further down.
  TQuillonCssProperties fresh;
  EXPECT_EQ(fresh.Display, DisplayInline);
  EXPECT_EQ(fresh.Position, 0);
  EXPECT_EQ(fresh.ListStyleType, 0);
  EXPECT_EQ(fresh.AlignItems, 2);
  EXPECT_EQ(fresh.BorderCollapse, 1);
  EXPECT_EQ(fresh.ListStylePosition, 1);
  EXPECT_EQ(fresh.JustifyContent, 1);
  EXPECT_EQ(fresh.AlignContent, 7);
  EXPECT_EQ(fresh.JustifyItems, 1);
  EXPECT_FLOAT_EQ(fresh.Opacity, 1);
  EXPECT_FLOAT_EQ(fresh.FlexShrink, 1);
  ASSERT_NE(fresh.Background, nullptr);
  EXPECT_EQ(fresh.Background->GetLayerCount(), 0);
  EXPECT_FALSE(fresh.HasTransform());

  Tree t;
  FixtureNode child(&t.root);
  // The parent is computed before the child, because the child's computation reads inherited
  // values from the parent's style. The tests below keep this order.
  t.root.Compute();
  TQuillonCssProperties& s = child.Compute();
  EXPECT_EQ(s.ListStyleType, 2);
  EXPECT_EQ(s.AlignItems, 2);
  EXPECT_EQ(s.Display, DisplayInline);
  EXPECT_EQ(t.root.Style().Display, DisplayBlock);  // the root is blockified
  EXPECT_EQ(s.FontFamily, "serif");
  EXPECT_FLOAT_EQ(s.GetFontSize(), 16);
  EXPECT_FLOAT_EQ(s.FontWeight.GetValue(), 400);
  EXPECT_EQ(s.Cursor, "auto");
  EXPECT_EQ(s.Borders.Left.Width.GetUnits(), TQuillonCssUnits::cssUnitsPx);
  // The width is a resolved length of 0 px rather than a keyword, because a border without a style
  // takes no space.
  EXPECT_FLOAT_EQ(s.Borders.Left.Width.GetValue(), 0);  // style none
  EXPECT_TRUE(s.Width.IsPredefined());
  EXPECT_EQ(s.TransformOriginX.GetUnits(), TQuillonCssUnits::cssUnitsPercentage);
  EXPECT_FLOAT_EQ(s.TransformOriginX.GetValue(), 50);
  EXPECT_EQ(s.LengthContext, nullptr);
  // The value for an undeclared align-items depends on display: 1 for this flex box, against 2 for
  // the inline child above.
  FixtureNode flex(&t.root);
  flex.Apply("display: flex");
  EXPECT_EQ(flex.Compute().AlignItems, 1);
}

// Positioning, floating, being the root and being replaced each change the computed display.
// Absolute or fixed positioning also clears float, as does display: none, so the first row ends as
// a block with float 0.
TEST(CssProperties, DisplayFixups)
{
  struct Case {
    const char* declarations;
    bool root, replaced;
    // The expected float is 0 for none, 1 for left and 2 for right. Inline-level flex and grid
    // values are kept in the rows for positioned and root boxes, while inline-table becomes table.
    uint8_t display, floating;
  } cases[] = {
      {"position: absolute; display: inline; float: left", false, false, DisplayBlock, 0},
      {"position: absolute; display: inline-flex", false, false, DisplayInlineFlex, 0},
      {"position: fixed; display: inline-table", false, false, DisplayTable, 0},
      {"display: none; float: left", false, false, DisplayNone, 0},
      {"float: right; display: table-cell", false, false, DisplayBlock, 2},
      {"float: left; display: list-item", false, false, DisplayListItem, 1},
      {"display: list-item", true, false, DisplayBlock, 0},
      {"display: inline-grid", true, false, DisplayInlineGrid, 0},
      {"display: flow-root", true, false, DisplayFlowRoot, 0},
      {"display: inline", false, true, DisplayInlineBlock, 0},
      {"display: block", false, true, DisplayBlock, 0},
      {"display: inline-block; position: relative", false, false, DisplayInlineBlock, 0},
  };
  for (const Case& c : cases) {
    Tree t;
    // The root is computed even when it is the node under test. In those rows the second Compute
    // is a restyle with the declarations added.
    t.root.Compute();
    FixtureNode child(&t.root);
    // Rows marked root put their declarations on the tree's root; the others use a child, so that
    // root-only changes such as list-item to block do not reach them.
    FixtureNode& e = c.root ? t.root : child;
    e.Apply(c.declarations).Replaced(c.replaced);
    const TQuillonCssProperties& s = e.Compute();
    EXPECT_EQ(s.Display, c.display) << c.declarations;
    EXPECT_EQ(s.Float, c.floating) << c.declarations;
  }
}

// Covers keywords, relative units, calc() and the smaller default size of monospace text. Keywords
// follow the container's default size: x-large is 24 at 16 and 30 at 20. With a 20 px parent,
// larger gives 24 and smaller 20 / 1.2. The last row shows the upper limit of 10000 px.
TEST(CssProperties, FontSizes)
{
  struct Case {
    // The container's default font size, which is also what medium gives for ordinary families. At
    // 16, medium in monospace gives 13, and relative sizes are scaled by 13 / 16 when the family
    // kind changes: an inherited 150% is 24, then 19.5.
    float defaultSize;
    const char* parent;
    const char* child;
    float size;
  } cases[] = {
      {16, "", "font-size: x-large", 24},
      {16, "", "font-size: small", 13},
      {16, "", "font-size: xx-small", 9},
      {9, "", "font-size: large", 11},
      {12, "", "font-size: xx-large", 24},
      {20, "", "font-size: x-large", 30},
      {20, "", "font-size: medium", 20},
      {8, "", "font-size: x-small", 6},
      {16, "", "font-family: monospace; font-size: medium", 13},
      {16, "", "font-family: Monospace, serif; font-size: large", 16},
      {16, "font-size: 20px", "font-size: smaller", 20 / 1.2f},
      {16, "font-size: 20px", "font-size: larger", 24},
      {16, "font-size: 20px", "font-size: 150%", 30},
      {16, "font-size: 20px", "font-size: 2em", 40},
      {16, "font-size: 20px", "font-size: 1ex", 20},
      {16, "font-size: 20px", "font-size: 1ch", 0},
      {16, "font-size: 20px", "font-size: 2rem", 40},
      {16, "font-size: 20px", "font-size: 5vw", 40},
      {16, "font-size: 20px", "font-size: 12pt", 16},
      // The monospace switch: inherited sizes change with the family kind.
      {16, "", "font-family: monospace", 13},
      {16, "font-family: monospace", "font-family: serif", 16},
      {16, "", "font-family: monospace; font-size: 20px", 20},
      {16, "", "font-family: monospace; font-size: 100%", 13},  // a share of the default size
      // An explicit length up the chain keeps its size across the switch; a keyword is looked
      // up again for the new kind.
      {16, "font-size: 14px", "font-family: monospace", 14},
      {16, "font: 16px monospace", "font-family: serif", 16},
      {16, "", "font: 16px monospace", 16},
      {16, "", "font: 1em monospace", 13},
      {16, "font-size: 1rem", "font-family: monospace", 16},
      {16, "font-size: calc(1em + 0px)", "font-family: monospace", 16},
      {16, "font-size: 5vw", "font-family: monospace", 40},
      {16, "font-size: large", "font-family: monospace", 16},
      {16, "font-size: 150%", "font-family: monospace", 19.5},
      {16, "font-size: larger", "font-family: monospace", 15.6f},
      {16, "", "font-family: monospace; font-size: 1em", 13},
      {16, "", "font-family: monospace; font-size: inherit", 13},
      {16, "font-size: 30px", "font-size: calc(50% + 2px)", 17},
      {16, "font-size: 30px", "font-size: calc(1em + 2px)", 32},
      {16, "font-size: 30px", "font-size: calc(1rem + 1vw)", 38},  // rem: the root's 30 px
      {16, "", "font-size: 20000px", 10000},
  };
  for (const Case& c : cases) {
    Tree t(c.defaultSize);
    // The parent's declarations go on the root, so em and rem refer to the same size in these
    // rows. In the calc row with a 30 px root, 1rem + 1vw is 30 + 8 = 38.
    t.root.Apply(c.parent);
    t.root.Compute();
    FixtureNode child(&t.root);
    child.Apply(c.child);
    // A tolerance is used because results such as 20 / 1.2 are not exact in floating point.
    EXPECT_NEAR(child.Compute().GetFontSize(), c.size, 1e-3) << c.parent << " / " << c.child;
  }
}

// Container units look to sized ancestors. The nearest one here has a max-width of 200 px and no
// height, so cqw is measured against 200 while cqh falls back to the viewport height of 600.
TEST(CssProperties, ContainerQueryUnitsInFontSizes)
{
  Tree t;
  t.root.Apply("width: 400px");
  t.root.Compute();
  FixtureNode middle(&t.root);
  // A max-width alone is enough to size the container: 10cqw must give 20 from these 200 px, not
  // 40 from the root's 400.
  middle.Apply("max-width: 200px");
  middle.Compute();
  FixtureNode child(&middle);
  child.Apply("font-size: 10cqw");
  EXPECT_FLOAT_EQ(child.Compute().GetFontSize(), 20);
  // The old declaration is removed before the next unit is tried, so each computation rests on one
  // font-size declaration.
  child.ClearDeclarations();
  child.Apply("font-size: 10cqh");
  EXPECT_FLOAT_EQ(child.Compute().GetFontSize(), 60);
  child.ClearDeclarations();
  child.Apply("font-size: 10cqmax");
  // 10cqmax takes the larger of 20 from the width and 60 from the height, and 10cqmin below takes
  // the smaller.
  EXPECT_FLOAT_EQ(child.Compute().GetFontSize(), 60);
  child.ClearDeclarations();
  child.Apply("font-size: 10cqmin");
  EXPECT_FLOAT_EQ(child.Compute().GetFontSize(), 20);
  // No sized ancestor: the viewport width.
  FixtureNode direct(&t.root);
  // The root loses its 400 px width and is computed again before the child reads it. Then 5cqi is
  // 5% of the 800 px viewport; with the old width it would be 20.
  t.root.ClearDeclarations();
  t.root.Compute();
  direct.Apply("font-size: 5cqi");
  EXPECT_FLOAT_EQ(direct.Compute().GetFontSize(), 40);
}

// Bolder and lighter step from the parent's computed weight to a fixed value rather than adding an
// amount: bolder turns 300 into 400, 400 into 700 and 600 into 900, while lighter turns 900 into
// 700, 700 into 400 and 500 into 100.
TEST(CssProperties, FontWeights)
{
  struct Case {
    const char* parent;
    const char* child;
    float weight;
  } cases[] = {
      {"", "font-weight: bolder", 700},     {"font-weight: 700", "font-weight: lighter", 400},
      {"font-weight: 300", "font-weight: bolder", 400}, {"font-weight: 600", "font-weight: bolder", 900},
      {"font-weight: 500", "font-weight: lighter", 100}, {"font-weight: 900", "font-weight: lighter", 700},
      {"", "font-weight: bold", 700},       {"font-weight: bold", "", 700},
      {"", "font-weight: 550", 550},
  };
  for (const Case& c : cases) {
    Tree t;
    t.root.Apply(c.parent);
    t.root.Compute();
    FixtureNode child(&t.root);
    child.Apply(c.child);
    EXPECT_FLOAT_EQ(child.Compute().FontWeight.GetValue(), c.weight) << c.parent << " / " << c.child;
  }
  // With no parent at all, bolder starts from the normal weight of 400 and gives 700.
  FixtureNode alone;
  alone.Apply("font-weight: bolder");
  EXPECT_FLOAT_EQ(alone.Compute().FontWeight.GetValue(), 700);
}

// A line height without a unit is inherited as a factor, while percentages and em lengths become
// pixels on the element that declares them. LineHeightPx holds the used pixel value and LineHeight
// keeps the form that children inherit.
TEST(CssProperties, LineHeights)
{
  Tree t;
  t.root.Apply("font-size: 16px; line-height: 1.5");
  const TQuillonCssProperties& r = t.root.Compute();
  EXPECT_EQ(r.LineHeight.GetUnits(), TQuillonCssUnits::cssUnitsNone);
  EXPECT_FLOAT_EQ(r.LineHeight.GetValue(), 1.5);
  EXPECT_FLOAT_EQ(r.LineHeightPx, 24);
  FixtureNode child(&t.root);
  child.Apply("font-size: 10px");
  // The child inherits the factor 1.5, not the root's 24 px, and applies it to its own 10 px font.
  EXPECT_FLOAT_EQ(child.Compute().LineHeightPx, 15);
  FixtureNode pct(&t.root);
  // The line height is written before the font size, yet 150% must use the new 20 px. The font
  // size therefore has to be resolved first, whatever the order of the declarations.
  pct.Apply("line-height: 150%; font-size: 20px");
  EXPECT_FLOAT_EQ(pct.Compute().LineHeightPx, 30);
  EXPECT_EQ(pct.Style().LineHeight.GetUnits(), TQuillonCssUnits::cssUnitsPx);
  FixtureNode grand(&pct);
  grand.Apply("font-size: 10px");
  EXPECT_FLOAT_EQ(grand.Compute().LineHeightPx, 30);  // a percentage is inherited as pixels
  FixtureNode em(&t.root);
  em.Apply("line-height: 2em; font-size: 10px");
  // The em refers to the element's own 10 px font, so the result is 20 and not 32 from the root's
  // 16 px.
  EXPECT_FLOAT_EQ(em.Compute().LineHeightPx, 20);
  FixtureNode normal(&t.root);
  normal.Apply("line-height: normal; font-size: 12px");
  EXPECT_FLOAT_EQ(normal.Compute().LineHeightPx, 12);  // the font height without a document
  // GetLineHeight takes the larger of the font height and the line height.
  TQuillonCssProperties p;
  // The fields are set by hand to test the getter alone: 18 is larger than 12, so the font height
  // wins.
  p.FontMetrics.Height = 18;
  p.LineHeightPx = 12;
  EXPECT_FLOAT_EQ(p.GetLineHeight(), 18);
  // With a document the metrics come from its font.
  FixtureNode doc(&t.root);
  doc.WithDocument().Apply("font-size: 20px; line-height: normal");
  EXPECT_FLOAT_EQ(doc.Compute().FontMetrics.XHeight, 16);  // the test container: 0.8 em
  EXPECT_FLOAT_EQ(doc.Style().LineHeightPx, 20);
}

// Border widths end as whole pixels: a width between 0 and 1 is raised to 1 and larger ones are
// rounded down, so 0.3 gives 1 and 2.7 gives 2. An exact 0 stays 0, and the styles none and hidden
// force 0 whatever width is declared.
TEST(CssProperties, BorderSnapping)
{
  struct Case {
    const char* declarations;
    const char* width;
  } cases[] = {
      {"border-left: 0.3px solid", "1px"},   {"border-left: 2.7px solid", "2px"},
      {"border-left: 5px none", "0px"},       {"border-left: 5px hidden", "0px"},
      {"border-left-style: solid", "3px"},    {"border-left: thin solid", "1px"},
      {"border-left: 0.5em solid; font-size: 15px", "7px"},
      {"border-left: 0 solid", "0px"},
  };
  for (const Case& c : cases) {
    Tree t;
    t.root.Compute();
    // The row with 0.5em uses the element's own 15 px font: 7.5 px, rounded down to 7. A style
    // declared without a width falls back to 3 px, the medium width.
    FixtureNode e(&t.root);
    e.Apply(c.declarations);
    const TQuillonCssLength& w = e.Compute().Borders.Left.Width;
    char buf[32];
    // %g leaves off trailing zeros, so a whole width prints as "2px" and a width that was not
    // snapped would show its fraction.
    std::snprintf(buf, sizeof buf, "%gpx", static_cast<double>(w.GetValue()));
    EXPECT_EQ(w.GetUnits(), TQuillonCssUnits::cssUnitsPx) << c.declarations;
    EXPECT_EQ(std::string(buf), c.width) << c.declarations;
  }
  Tree t;
  // The border and outline name no colour, so both take the element's own. The stored border
  // colour must be the resolved value and no longer marked as current colour. Outline widths are
  // not snapped: 2.5 stays 2.5.
  t.root.Apply("color: rgb(1, 2, 3); border: 1px solid; outline: 2.5px dashed");
  const TQuillonCssProperties& s = t.root.Compute();
  EXPECT_EQ(s.Borders.Top.Color.R, 1);
  EXPECT_FALSE(s.Borders.Top.Color.IsCurrentColor);
  EXPECT_FLOAT_EQ(s.OutlineWidth, 2.5);
  EXPECT_EQ(s.OutlineColor.B, 3);
  FixtureNode none(&t.root);
  // An outline width without an outline style computes to 0, as with borders.
  none.Apply("outline-width: 4px");
  EXPECT_FLOAT_EQ(none.Compute().OutlineWidth, 0);
}

// Decoration lines are bits that a child adds to those of its parent, while emphasis style, colour
// and position are inherited values.
TEST(CssProperties, DecorationsAndEmphasis)
{
  Tree t;
  t.root.Apply("text-decoration: underline red; text-emphasis: filled blue; text-emphasis-position: under");
  t.root.Compute();
  FixtureNode span(&t.root);
  span.Apply("text-decoration-line: line-through");
  const TQuillonCssProperties& s = span.Compute();
  // Underline from the root is bit 1 and the span's own line-through is bit 4, so both are set.
  EXPECT_EQ(s.TextDecorationLine, 1u | 4u);
  EXPECT_EQ(s.TextDecorationColor.R, 255);  // inherited with the propagation
  EXPECT_EQ(s.TextEmphasisStyle, "filled");
  EXPECT_EQ(s.TextEmphasisColor.B, 255);
  EXPECT_EQ(s.TextEmphasisPosition, t.root.Style().TextEmphasisPosition);
  // Inline blocks, floats and positioned boxes stop the propagation.
  for (const char* stop : {"display: inline-block", "float: left", "position: absolute", "display: inline-flex"}) {
    FixtureNode e(&t.root);
    e.Apply(stop);
    EXPECT_EQ(e.Compute().TextDecorationLine, 0u) << stop;
    // The colour has to stop along with the lines: the root's red would show as 255 here.
    EXPECT_EQ(e.Style().TextDecorationColor.R, 0) << stop;
  }
  // An emphasis colour of opaque black takes the parent's; an explicit other colour stays.
  FixtureNode black(&t.root);
  black.Apply("text-emphasis-color: black; text-emphasis-style: open");
  // Black was declared, but the blue of the root is what comes out. The style declared beside it
  // still replaces the inherited one.
  EXPECT_EQ(black.Compute().TextEmphasisColor.B, 255);
  EXPECT_EQ(black.Style().TextEmphasisStyle, "open");
  FixtureNode green(&t.root);
  green.Apply("text-emphasis-color: lime");
  EXPECT_EQ(green.Compute().TextEmphasisColor.G, 255);
  // currentcolor decorations follow the element's colour.
  FixtureNode current(&t.root);
  current.Apply("color: lime; text-decoration: overline");
  // The decoration names no colour, so it takes the element's lime rather than the red declared on
  // the root.
  EXPECT_EQ(current.Compute().TextDecorationColor.G, 255);
}

// Checks the flex and grid fields with their lengths resolved, how items are turned into
// block-level boxes, and what stays in a style that is computed again with another display.
TEST(CssProperties, FlexAndGridFields)
{
  Tree t;
  t.root.Compute();
  FixtureNode box(&t.root);
  box.Apply("display: flex; flex-direction: column; flex-wrap: wrap; row-gap: 5px; column-gap: 1em");
  const TQuillonCssProperties& s = box.Compute();
  EXPECT_EQ(s.FlexDirection, 2);
  // 1em is resolved against the box's inherited 16 px font.
  EXPECT_FLOAT_EQ(s.ColumnGap.GetValue(), 16);
  FixtureNode item(&box);
  item.Apply("display: inline; flex: 2 3 5px; order: -4; align-self: center");
  const TQuillonCssProperties& i = item.Compute();
  // An item of a flex container becomes block-level, although it declares display: inline.
  EXPECT_EQ(i.Display, DisplayBlock);
  EXPECT_FLOAT_EQ(i.FlexGrow, 2);
  EXPECT_FLOAT_EQ(i.FlexShrink, 3);
  EXPECT_EQ(i.Order, -4);
  EXPECT_EQ(i.AlignSelf, 4);
  FixtureNode basis(&box);
  basis.Apply("flex-basis: 0");
  // A zero without a unit is a real length and must not be mistaken for a keyword such as auto,
  // which is held as a predefined value.
  EXPECT_FALSE(basis.Compute().FlexBasis.IsPredefined());
  FixtureNode em(&box);
  em.Apply("flex-basis: 2em");
  EXPECT_FLOAT_EQ(em.Compute().FlexBasis.GetValue(), 32);
  // A restyle to block keeps the flex fields of the earlier computation.
  box.ClearDeclarations();
  // The gaps and flex settings are no longer declared at this point, so the checks below hold just
  // because a computation for display: block leaves these fields alone.
  box.Apply("display: block");
  box.Compute();
  EXPECT_EQ(box.Style().FlexDirection, 2);
  EXPECT_EQ(box.Style().FlexWrap, 1);
  EXPECT_FLOAT_EQ(box.Style().RowGap.GetValue(), 5);

  FixtureNode grid(&t.root);
  grid.Apply("display: grid; grid-template-columns: 1fr 2em 30%; justify-items: center");
  const TQuillonCssProperties& g = grid.Compute();
  ASSERT_NE(g.GridTemplateColumns, nullptr);
  ASSERT_EQ(g.GridTemplateColumns->size(), 3u);
  // Tracks keep their own units except for font-relative ones: the middle track of 2em is already
  // 32 when layout reads it.
  EXPECT_FLOAT_EQ((*g.GridTemplateColumns)[1].GetValue(), 32);
  // An undeclared track list stays a null pointer, so code that reads it has to test for null
  // first.
  EXPECT_EQ(g.GridTemplateRows, nullptr);
  EXPECT_EQ(g.JustifyItems, 4);
  FixtureNode cell(&grid);
  cell.Apply("display: inline-grid; grid-column: 2 / 4; justify-self: end");
  const TQuillonCssProperties& c = cell.Compute();
  // An inline-grid box inside a grid becomes a grid, the counterpart of the flex item above that
  // went from inline to block.
  EXPECT_EQ(c.Display, DisplayGrid);
  EXPECT_FLOAT_EQ(c.GridColumnStart.GetValue(), 2);
  EXPECT_EQ(c.JustifySelf, 6);
  grid.ClearDeclarations();
  // The grid fields survive the restyle in the same way as the flex fields did: the three columns
  // and the centred items are still in the style.
  grid.Apply("display: block");
  grid.Compute();
  ASSERT_NE(grid.Style().GridTemplateColumns, nullptr);
  EXPECT_EQ(grid.Style().JustifyItems, 4);
}

// These lengths are resolved late, through CalcPercent with the size that percentages refer to.
// Font-relative parts must use the element's own font size and rem the root's. Where a length has
// no percentage part, the basis passed is 0.
TEST(CssProperties, DeferredCalc)
{
  Tree t;
  t.root.Apply("font-size: 20px");
  t.root.Compute();
  FixtureNode e(&t.root);
  e.Apply("font-size: 10px; width: calc(2em + 10px); height: calc(1rem + 10vw); margin-left: calc(50% - 1vh); "
          "padding-top: max(1em, 5px)");
  const TQuillonCssProperties& s = e.Compute();
  // 2em at the element's 10 px font plus 10 px is 30; the parent's 20 px font would give 50.
  EXPECT_FLOAT_EQ(s.Width.CalcPercent(0), 30);
  // 1rem is the root's 20 px and 10vw is 80 px of the 800 px viewport, together 100.
  EXPECT_FLOAT_EQ(s.Height.CalcPercent(0), 100);
  // Half of the 200 px basis is 100, less 1vh, which is 6 px of the 600 px viewport height.
  EXPECT_FLOAT_EQ(s.Margins.Left.CalcPercent(200), 94);
  EXPECT_FLOAT_EQ(s.Paddings.Top.CalcPercent(0), 10);

  // A shorthand with a deferred calc() gains its longhands only while the style is computed:
  // the same computation must see them.
  FixtureNode box(&t.root);
  // Two margin values stand for top and bottom, then left and right. Three padding values stand
  // for top, both sides and bottom, so calc(2em) has to reach right and left alike.
  box.Apply("font-size: 10px; margin: calc(1em + 2px) 3px; padding: 1px calc(2em) 4px");
  const TQuillonCssProperties& b = box.Compute();
  // 1em + 2px at a 10 px font is 12, for the top and bottom margins alike.
  EXPECT_FLOAT_EQ(b.Margins.Top.CalcPercent(0), 12);
  EXPECT_FLOAT_EQ(b.Margins.Bottom.CalcPercent(0), 12);
  EXPECT_FLOAT_EQ(b.Margins.Left.CalcPercent(0), 3);
  EXPECT_FLOAT_EQ(b.Paddings.Right.CalcPercent(0), 20);
  EXPECT_FLOAT_EQ(b.Paddings.Left.CalcPercent(0), 20);
  EXPECT_FLOAT_EQ(b.Paddings.Bottom.CalcPercent(0), 4);
}

// Covers limits on numeric values, strings, transforms and image requests, then a restyle of the
// same node, and last what a child inherits.
TEST(CssProperties, NumbersAndStrings)
{
  Tree t;
  t.root.Compute();
  struct Case {
    const char* declarations;
    // Ratios are held between 0.001 and 1000, so 0.0001 is raised and 5000 is lowered. An
    // undeclared ratio reads as 0, which lies outside that range and so can be told from a
    // declared one.
    float aspect;
  } ratios[] = {{"aspect-ratio: 0.0001", 0.001f}, {"aspect-ratio: 5000", 1000}, {"aspect-ratio: 16 / 9", 16.0f / 9},
                {"", 0}};
  for (const auto& c : ratios) {
    FixtureNode e(&t.root);
    e.Apply(c.declarations);
    EXPECT_NEAR(e.Compute().AspectRatio, c.aspect, 1e-6) << c.declarations;
  }
  FixtureNode e(&t.root);
  // The second argument is the base address. The style keeps the image name as written, while the
  // container is asked for it together with this base.
  e.Apply("transform: translate(10px, 2px) rotate(45deg); transform-origin: left top; content: 'x'; cursor: pointer; "
          "opacity: 0.5; list-style-image: url(dot.png); z-index: 3",
          "http://base.test/");
  const TQuillonCssProperties& s = e.Compute();
  EXPECT_TRUE(s.HasTransform());
  EXPECT_EQ(s.Transform.size(), 2u);
  EXPECT_FLOAT_EQ(s.TransformOriginX.GetValue(), 0);
  EXPECT_EQ(s.Content, "'x'");
  EXPECT_EQ(s.Cursor, "pointer");
  EXPECT_FLOAT_EQ(s.Opacity, 0.5);
  EXPECT_EQ(s.ListStyleImage, "dot.png");
  EXPECT_EQ(s.GetZIndex(), 3);
  // Stops the test if no image was requested, because back() on an empty list is undefined.
  ASSERT_FALSE(t.container.ImageRequests.empty());
  EXPECT_EQ(t.container.ImageRequests.back(), "dot.png|http://base.test/");
  // A restyle parses a changed transform again and keeps an unchanged one.
  e.Compute();
  EXPECT_EQ(e.Style().Transform.size(), 2u);
  // Added without clearing the earlier declarations, so the later transform has to win over the
  // first one and leave a single function in the list.
  e.Apply("transform: scale(2); transform-origin: 10px");
  e.Compute();
  ASSERT_EQ(e.Style().Transform.size(), 1u);
  EXPECT_EQ(e.Style().Transform[0].Kind, TransformScale);
  EXPECT_FLOAT_EQ(e.Style().TransformOriginX.GetValue(), 10);
  // One value in transform-origin sets the horizontal part; the vertical part goes back to 50% and
  // does not keep the earlier top.
  EXPECT_FLOAT_EQ(e.Style().TransformOriginY.GetValue(), 50);
  // Cursor and list-style-image are inherited. Transform, content and opacity are not, so the
  // child gets their initial values even though its parent sets all three.
  FixtureNode child(&e);
  const TQuillonCssProperties& c = child.Compute();
  EXPECT_EQ(c.Cursor, "pointer");
  EXPECT_EQ(c.ListStyleImage, "dot.png");
  EXPECT_FALSE(c.HasTransform());
  EXPECT_TRUE(c.Content.empty());
  EXPECT_FLOAT_EQ(c.Opacity, 1);
}

// The stored float becomes an integer by rounding to nearest, with halves going to the even
// neighbour: 3.5 gives 4, 2.5 gives 2 and -2.5 gives -2. Values beyond the limits are held at plus
// or minus 2147483647, so the lower limit is one above the smallest int32_t.
TEST(CssProperties, ZIndex)
{
  struct Case {
    float value;
    int32_t expected;
  } cases[] = {{3.5f, 4}, {2.5f, 2}, {-2.5f, -2}, {1e10f, 2147483647}, {-1e10f, -2147483647}, {2147483648.0f, 2147483647},
               {0, 0}};
  for (const Case& c : cases) {
    TQuillonCssProperties p;
    p.ZIndex = TQuillonCssLength::Create(c.value, TQuillonCssUnits::cssUnitsNone);
    EXPECT_EQ(p.GetZIndex(), c.expected) << c.value;
  }
  TQuillonCssProperties p;
  // A keyword such as auto is stored as a predefined value and reads as 0.
  p.ZIndex = TQuillonCssLength::CreatePredefined(0);
  EXPECT_EQ(p.GetZIndex(), 0);
}

// Calls the property getters directly. Their arguments are the node, the property id, whether the
// property is inherited, the default value and the style field to read from the parent.
TEST(CssProperties, GettersInheritAndDefault)
{
  Tree t;
  t.root.Apply("color: red; display: flex; margin-left: 7px");
  t.root.Compute();
  FixtureNode child(&t.root);
  child.Apply("margin-left: inherit; display: inherit; visibility: hidden");
  child.Compute();
  EXPECT_EQ(child.Style().Color.R, 255);  // inherited property
  EXPECT_FLOAT_EQ(child.Style().Margins.Left.GetValue(), 7);  // declared inherit
  // The default 9 is no result the declarations could give, so a wrong fallback would show. Here
  // the declared inherit takes flex from the parent, although display is not an inherited
  // property.
  EXPECT_EQ(GetKeywordProperty(child, qsid_display, false, 9, &TQuillonCssProperties::Display), DisplayFlex);
  // Position is neither declared nor inherited, so the default comes back unchanged.
  EXPECT_EQ(GetKeywordProperty(child, qsid_position, false, 9, &TQuillonCssProperties::Position), 9);
  EXPECT_EQ(GetKeywordProperty(child, qsid_visibility, true, 0, &TQuillonCssProperties::Visibility), 1);
  // This node is not computed before the getters run. They need its declarations and the computed
  // style of its parent, which gives it the hidden visibility instead of the default 0.
  FixtureNode grand(&child);
  EXPECT_EQ(GetKeywordProperty(grand, qsid_visibility, true, 0, &TQuillonCssProperties::Visibility), 1);
  EXPECT_EQ(GetValueListProperty(grand, qsid_grid_template_rows, nullptr), nullptr);
  // Without a container: the serif family and a 16 px default.
  FixtureNode alone;
  EXPECT_EQ(alone.Compute().FontFamily, "serif");
  EXPECT_FLOAT_EQ(alone.Style().GetFontSize(), 16);
  // Without a container the x-height is half the font size, 8 of 16, unlike the 0.8 em of the test
  // container.
  EXPECT_FLOAT_EQ(alone.Style().FontMetrics.XHeight, 8);
}

// Checks the text form of a computed style that other tests can compare with. The values are those
// after fix-ups: the root's list-item reads as block and the 2.7 px border as 2px.
TEST(CssProperties, DumpAsComputedStyleText)
{
  Tree t;
  t.root.Apply("display: list-item; margin: 1em auto; font-size: 12.5px; color: rgba(255, 0, 0, 0.5); "
               "border-top: 2.7px dotted lime; line-height: 1.25; width: 50%; text-decoration: underline overline; "
               "z-index: 7; background-color: #0000ff80");
  const auto d = wltest::DumpComputedStyle(t.root.Compute());
  EXPECT_EQ(d.at("display"), "block");
  // 1em is taken from the declared 12.5 px font, although margin stands before font-size in the
  // declarations.
  EXPECT_EQ(d.at("margin-top"), "12.5px");
  EXPECT_EQ(d.at("margin-left"), "auto");
  EXPECT_EQ(d.at("font-size"), "12.5px");
  EXPECT_EQ(d.at("color"), "rgba(255, 0, 0, 0.5)");
  EXPECT_EQ(d.at("border-top-width"), "2px");
  EXPECT_EQ(d.at("border-top-style"), "dotted");
  EXPECT_EQ(d.at("border-top-color"), "rgb(0, 255, 0)");
  EXPECT_EQ(d.at("border-left-width"), "0px");
  // No colour was declared for the left border, so it shows the element's colour with its alpha.
  // Its width is 0 because it has no style.
  EXPECT_EQ(d.at("border-left-color"), "rgba(255, 0, 0, 0.5)");
  // Written as the factor that was declared, not as the 15.625 px it amounts to at this font size.
  EXPECT_EQ(d.at("line-height"), "1.25");
  EXPECT_EQ(d.at("width"), "50%");
  EXPECT_EQ(d.at("height"), "auto");
  // Undeclared sizes have different words: height reads auto, but a maximum reads none.
  EXPECT_EQ(d.at("max-width"), "none");
  EXPECT_EQ(d.at("text-decoration-line"), "underline overline");
  EXPECT_EQ(d.at("z-index"), "7");
  // The alpha 80 in hex is 128 of 255, about 0.502, and the dump shortens it to 0.5.
  EXPECT_EQ(d.at("background-color"), "rgba(0, 0, 255, 0.5)");
  EXPECT_EQ(d.at("font-weight"), "400");
  EXPECT_EQ(d.at("position"), "static");
}

}  // namespace
