// Declaration blocks: storing, precedence, merging, the keyword and shorthand tables and the
// declaration parser's grammars, each stated as the values a block holds after parsing.
#include <gtest/gtest.h>

#include <cstring>

#include "Quillon.FontDescription.h"
#include "Quillon.StringId.h"
#include "Quillon.Style.h"
#include "StyleDump.h"

using styletest::Dump;
using styletest::DumpOf;

namespace {

// Checks what a style block holds after its text is parsed, by comparing a dump of the stored
// values with expected text. Many tests are tables of such pairs run through CheckCases, where an
// empty dump means that the declaration was refused and left nothing behind. Others work on style
// objects directly to look at order numbers, merging, ownership and calc values that wait for a
// context. In the dumps # marks a keyword index, pre a predefined length and a closing !
// importance, so a moved keyword in the tables changes the expected text too.
struct BlockCase {
  const char* block;
  const char* stored;
};

void CheckCases(const std::vector<BlockCase>& cases)
{
  // Every mismatch is reported from this one place, so the message has to carry the block to tell
  // the cases apart.
  for (const BlockCase& c : cases)
    EXPECT_EQ(DumpOf(c.block), c.stored) << "block: " << c.block;
}

TEST(Style, KeywordTableRowsAreFixed)
{
  // The numbers stored for keywords are shared with the computed style and layout: row order,
  // row count and each row's keyword count must never move.
  const struct {
    const char* property;
    int count;
  } expected[] = {
      {"display", 21}, {"visibility", 3}, {"user-select", 4}, {"position", 5}, {"float", 3},
      {"clear", 4}, {"overflow", 6}, {"overflow-x", 6}, {"appearance", 16}, {"box-sizing", 2},
      {"text-align", 7}, {"vertical-align", 8}, {"text-transform", 4}, {"white-space", 5},
      {"font-style", 2}, {"font-variant", 7}, {"font-weight", 4}, {"list-style-type", 21},
      {"list-style-position", 2}, {"border-left-style", 10}, {"border-right-style", 10},
      {"border-top-style", 10}, {"border-bottom-style", 10}, {"border-collapse", 2},
      {"table-layout", 2}, {"background-attachment", 2}, {"background-repeat", 4},
      {"background-clip", 3}, {"background-origin", 3}, {"flex-direction", 4}, {"flex-wrap", 3},
      {"justify-content", 12}, {"align-content", 9}, {"align-items", 11}, {"align-self", 11},
      {"justify-items", 11}, {"justify-self", 11}, {"caption-side", 2}, {"overflow-wrap", 3},
      {"text-decoration-style", 5}, {"text-emphasis-position", 4},
  };
  const auto& rows = KeywordTableRows();
  // Stops the test on a mismatch, because the loop below uses the row number as an index into both
  // lists.
  ASSERT_EQ(rows.size(), std::size(expected));
  for (size_t i = 0; i < rows.size(); ++i) {
    EXPECT_EQ(StringIdToName(rows[i].PropertyId), expected[i].property) << "row " << i + 1;
    std::string list = rows[i].Keywords;
    // Keywords are separated by semicolons, so "a;b;c" has two separators and counts 3. An empty
    // list needs its own branch, as it would otherwise count 1.
    int count = list.empty() ? 0 : 1 + static_cast<int>(std::count(list.begin(), list.end(), ';'));
    EXPECT_EQ(count, expected[i].count) << expected[i].property;
    EXPECT_EQ(GetKeywordList(rows[i].PropertyId), list);
  }
  // Spot checks of indexes other units rely on.
  EXPECT_EQ(IndexOfDelimited("flex", GetKeywordList(qsid_display), -1, ';'), 16);
  // Indexes start at 0, so the last of the 21 display keywords has index 20. Checking a last entry
  // reveals a word inserted or removed anywhere before it.
  EXPECT_EQ(IndexOfDelimited("flow-root", GetKeywordList(qsid_display), -1, ';'), 20);
  EXPECT_EQ(IndexOfDelimited("-webkit-center", GetKeywordList(qsid_text_align), -1, ';'), 4);
  EXPECT_EQ(IndexOfDelimited("upper-roman", GetKeywordList(qsid_list_style_type), -1, ';'), 20);
  EXPECT_EQ(IndexOfDelimited("textarea", GetKeywordList(qsid_appearance), -1, ';'), 15);
  EXPECT_EQ(IndexOfDelimited("stretch", GetKeywordList(qsid_justify_content), -1, ';'), 11);
  // A property without a keyword row yields an empty list.
  EXPECT_EQ(GetKeywordList(qsid_color), "");
}

TEST(Style, ShorthandTableRowsAreFixed)
{
  const auto& rows = ShorthandTableRows();
  ASSERT_EQ(rows.size(), 21u);
  const char* names[] = {"font", "background", "list-style", "margin", "padding", "border-width", "border-style",
                         "border-color", "border-top", "border-right", "border-bottom", "border-left", "border",
                         "flex", "flex-flow", "gap", "grid-column", "grid-row", "outline", "text-decoration",
                         "text-emphasis"};
  // The number of longhands each shorthand writes; border has 12, which is width, style and colour
  // for each of four sides.
  const size_t counts[] = {6, 9, 4, 4, 4, 4, 4, 4, 3, 3, 3, 3, 12, 3, 2, 2, 2, 2, 3, 4, 2};
  for (size_t i = 0; i < rows.size(); ++i) {
    EXPECT_EQ(StringIdToName(rows[i].ShorthandId), names[i]);
    EXPECT_EQ(rows[i].Longhands.size(), counts[i]) << names[i];
  }
  // border-radius has no row, and callers must expect null here. That matches the inherit cases,
  // where it is stored under its own name and not spread over corners.
  EXPECT_EQ(GetShorthandLonghands(qsid_border_radius), nullptr);
  EXPECT_EQ(StringIdToName((*GetShorthandLonghands(qsid_background))[5]), "background-image");
}

TEST(Style, PrecedenceInsideOneBlock)
{
  // Importance is compared first and position second: a later declaration wins only if it is at
  // least as important as the stored one.
  CheckCases({
      {"color: red; color: blue", "color=rgba(0,0,255,255)"},
      {"color: red !important; color: blue", "color=rgba(255,0,0,255)!"},
      {"color: red; color: blue !important", "color=rgba(0,0,255,255)!"},
      {"color: red !important; color: blue !important", "color=rgba(0,0,255,255)!"},
      // An unknown keyword stores nothing, so the earlier declaration stays.
      {"display: block; display: bogus", "display=#1"},
  });
}

TEST(Style, ValuesAndOrderNumbers)
{
  TQuillonStyle style;
  style.Parse("margin: 1px; color: red", "");
  // margin counts as four declarations, numbered 1 to 4 from top round to left, so color becomes
  // the fifth.
  EXPECT_EQ(style.DeclarationCount, 5);
  EXPECT_EQ(style.GetProperty(qsid_margin_top).Order, 1);
  EXPECT_EQ(style.GetProperty(qsid_margin_left).Order, 4);
  EXPECT_EQ(style.GetProperty(qsid_color).Order, 5);
  // Looking up a property that was not declared still gives a readable value. Its order 0 cannot
  // be mistaken for a declaration, since those are numbered from 1.
  const TQuillonPropertyValue& absent = style.GetProperty(qsid_width);
  EXPECT_EQ(absent.Kind, TQuillonValueKind::vkNone);
  EXPECT_EQ(absent.Order, 0);

  // Clearing must also restart the numbering: width gets 1 below, not 6.
  style.Clear();
  EXPECT_TRUE(style.Values.empty());
  style.Parse("width: auto", "");
  EXPECT_EQ(style.GetProperty(qsid_width).Order, 1);
}

TEST(Style, CombineKeepsCascadeOrderAndImportance)
{
  TQuillonStyle red, blue, redImportant, many;
  red.Parse("color: red", "");
  blue.Parse("color: blue", "");
  redImportant.Parse("color: red !important", "");
  many.Parse("margin: 0; color: green", "");

  TQuillonStyle a;
  a.Combine(red);
  a.Combine(blue);
  EXPECT_EQ(Dump(a), "color=rgba(0,0,255,255)");
  // Both blocks number their colour 1. Combine continues from what is already merged, so the
  // second one becomes 2.
  EXPECT_EQ(a.GetProperty(qsid_color).Order, 2);

  TQuillonStyle b;
  b.Combine(redImportant);
  b.Combine(blue);
  EXPECT_EQ(Dump(b), "color=rgba(255,0,0,255)!");

  TQuillonStyle c;
  c.Combine(many);  // five declarations numbered 1..5
  c.Combine(red);   // continues at 6
  EXPECT_EQ(c.DeclarationCount, 6);
  // The colour from many held number 5 until red replaced it with 6. margin-left has no rival in
  // red and keeps its 4.
  EXPECT_EQ(c.GetProperty(qsid_color).Order, 6);
  EXPECT_EQ(c.GetProperty(qsid_margin_left).Order, 4);
  // The merged values are copies: the source blocks stay as they were.
  EXPECT_EQ(Dump(red), "color=rgba(255,0,0,255)");
}

TEST(Style, CopyIsDeepAndMovesTransferOwnership)
{
  TQuillonStyle style;
  // The value has two layers and only the first has an image, so background-image holds a list of
  // url(a.png) and none.
  style.Parse("background: url(a.png) no-repeat, red", "b:");
  // This is a reference into the style, not a copy, so the style must not be changed while it is
  // in use.
  const TQuillonPropertyValue& image = style.GetProperty(qsid_background_image);
  ASSERT_TRUE(image.TokenList);
  TQuillonPropertyValue copy = TQuillonPropertyValue::Copy(image);
  ASSERT_TRUE(copy.TokenList);
  // Equal text with different pointers shows that the list itself was duplicated. Sharing it would
  // let FreeLists on one value empty the other.
  EXPECT_NE(copy.TokenList.get(), image.TokenList.get());
  EXPECT_EQ(styletest::ValueText(copy), styletest::ValueText(image));
  TQuillonPropertyValue moved = std::move(copy);
  // The source gives up its list when moved from, which leaves a single owner.
  EXPECT_FALSE(copy.TokenList);
  moved.FreeLists();
  EXPECT_FALSE(moved.TokenList);
  // The style's own value is untouched.
  EXPECT_EQ(styletest::ValueText(style.GetProperty(qsid_background_image)), "{url(a.png) none}");
}

// Property names and keywords match in any letter case, but a custom property keeps the case it
// was written in. Prefixed and older names are stored under the plain one, so -webkit-user-select
// ends up as user-select.
TEST(Style, NamesAndKeywords)
{
  // initial is stored as a keyword index for display and visibility but stores nothing for
  // position, and unset and revert store nothing for display. A second keyword or a quoted one
  // spoils the declaration. Names such as -quillon-border-spacing-x, which the parser itself fills
  // from border-spacing, are refused when a block sets them directly.
  CheckCases({
      {"width: auto", "width=pre0"},
      {"display: flex", "display=#16"},
      {"text-align: -webkit-center", "text-align=#4"},
      {"-WEBKIT-USER-SELECT: none", "user-select=#2"},
      {"-moz-user-select: all", "user-select=#3"},
      {"COLOR: Red", "color=rgba(255,0,0,255)"},
      {"--Main-Color: red", "--Main-Color={red}"},
      {"display: initial", "display=#2"},
      {"visibility: initial", "visibility=#0"},
      {"position: initial", ""},
      {"display: unset", ""},
      {"display: revert", ""},
      {"font-style: oblique", "font-style=#1"},
      {"font-variant: titling-caps", "font-variant=#1"},
      {"font-variant-caps: small-caps", "font-variant=#1"},
      {"word-wrap: break-word", "overflow-wrap=#1"},
      {"display: block inline", ""},
      {"display: 'block'", ""},
      {"foo: 1px", ""},
      {"background-position-x: 1px", ""},
      {"list-style-image-baseurl: x", ""},
      {"-quillon-border-spacing-x: 1px", ""},
  });
}

TEST(Style, InheritOnLonghandsAndShorthands)
{
  // A shorthand with a table row passes inherit, and its importance, on to each of its longhands.
  CheckCases({
      {"color: inherit", "color=inherit"},
      {"margin: inherit", "margin-top=inherit; margin-right=inherit; margin-bottom=inherit; margin-left=inherit"},
      {"flex-flow: inherit !important", "flex-direction=inherit!; flex-wrap=inherit!"},
      {"border-radius: inherit", "border-radius=inherit"},
      {"grid-row: INHERIT", "grid-row-start=inherit; grid-row-end=inherit"},
  });
}

TEST(Style, Overflow)
{
  // The vertical axis is stored under overflow itself and only the horizontal one has a separate
  // entry. So "hidden auto" gives overflow-x 1 and overflow 3, and overflow-y writes overflow. One
  // unknown word discards both axes.
  CheckCases({
      {"overflow: hidden", "overflow-x=#1; overflow=#1"},
      {"overflow: hidden auto", "overflow-x=#1; overflow=#3"},
      {"overflow-y: scroll", "overflow=#2"},
      {"overflow-y: hidden auto", ""},
      {"overflow-x: auto", "overflow-x=#3"},
      {"overflow: hidden bogus", ""},
      {"overflow: bogus", ""},
  });
}

// A number without a unit passes as a length only if it is 0, while z-index, line-height and
// font-weight take plain numbers within their own limits: whole numbers for z-index, no negative
// line-height, and 1 to 1000 for font-weight.
TEST(Style, LengthProperties)
{
  // A negative padding is refused outright, but calc(-5px) for width is clamped to 0px. Very large
  // lengths are cut to 1e+07px. In min(10px, 20px, 5%) the two pixel values fold into 10px, while
  // the percentage has to stay beside it because its base is not known yet.
  CheckCases({
      {"z-index: 2.5", ""},
      {"z-index: 3", "z-index=3"},
      {"z-index: auto", "z-index=pre0"},
      {"z-index: -4", "z-index=-4"},
      {"margin-top: 0", "margin-top=0px"},
      {"margin-top: -2px", "margin-top=-2px"},
      {"padding-top: -1px", ""},
      {"width: 10", ""},
      {"width: 5PX", "width=5px"},
      {"width: 5Q", ""},
      {"width: 1e9px", "width=1e+07px"},
      {"width: max-content", "width=pre3"},
      {"max-width: none", "max-width=pre0"},
      {"max-width: auto", ""},
      {"line-height: 1.5", "line-height=1.5"},
      {"line-height: -1", ""},
      {"font-size: larger", "font-size=pre8"},
      {"font-size: 50%", "font-size=50%"},
      {"text-indent: -3em", "text-indent=-3em"},
      {"flex-basis: content", "flex-basis=pre1"},
      {"row-gap: normal", "row-gap=pre0"},
      {"top: calc(100% - 20px)", "top=100%+-20px"},
      {"width: calc(-5px)", "width=0px"},
      {"width: calc(10% - 50px)", "width=10%+-50px"},
      {"width: min(10px, 20px, 5%)", "width=min(10px+0%,0px+5%)"},
      {"border-top-width: thick", "border-top-width=5px"},
      {"outline-width: thin", "outline-width=1px"},
      {"border-top-width: 10%", ""},
      {"outline-style: dashed", "outline-style=#3"},
      {"font-weight: bold", "font-weight=pre1"},
      {"font-weight: 1000", "font-weight=1000"},
      {"font-weight: 0", ""},
      {"font-weight: 1001", ""},
  });
}

// On color itself currentcolor can only mean the parent's colour, so it becomes inherit; other
// colour properties keep it as a value of its own.
TEST(Style, ColoursNumbersAndRatios)
{
  // opacity is clamped, so 150% becomes 1 and -2 becomes 0, whereas a negative flex-shrink is
  // refused. A ratio is stored as the quotient, 16 / 9 as 1.777778, held between 1e-07 and 1e+07;
  // auto may stand on either side of it but not alone, and a zero ratio is refused. order must be
  // written as an integer, so 1.0 and 1e3 fail despite being whole numbers.
  CheckCases({
      {"color: currentcolor", "color=inherit"},
      {"background-color: currentColor", "background-color=currentcolor"},
      {"background-color: #abc", "background-color=rgba(170,187,204,255)"},
      {"background-color: Transparent", "background-color=rgba(0,0,0,0)"},
      {"text-decoration-color: auto", "text-decoration-color=currentcolor"},
      {"text-emphasis-color: red", "text-emphasis-color=rgba(255,0,0,255)"},
      {"border-left-color: rgb(1, 2)", ""},
      {"opacity: 150%", "opacity=n1"},
      {"opacity: -2", "opacity=n0"},
      {"opacity: 0.25", "opacity=n0.25"},
      {"flex-grow: 2", "flex-grow=n2"},
      {"flex-shrink: -1", ""},
      {"aspect-ratio: 16 / 9", "aspect-ratio=n1.777778"},
      {"aspect-ratio: auto 4/3", "aspect-ratio=n1.333333"},
      {"aspect-ratio: 4/3 auto", "aspect-ratio=n1.333333"},
      {"aspect-ratio: 2", "aspect-ratio=n2"},
      {"aspect-ratio: 0", ""},
      {"aspect-ratio: auto", ""},
      {"aspect-ratio: 1e-20", "aspect-ratio=n1e-07"},
      {"aspect-ratio: 1e20 / 1", "aspect-ratio=n1e+07"},
      {"aspect-ratio: 0 / 1", ""},
      {"order: -2", "order=#-2"},
      {"order: 1.0", ""},
      {"order: 1e3", ""},
  });
}

// Converting a floating-point value outside the int32_t range is undefined in C++, so the limit
// has to be applied first. 2147483647 must also come through exactly, which a 32-bit float could
// not hold.
TEST(Style, OrderClampsHugeIntegersBeforeRounding)
{
  // A number written as an integer can still be far outside the 32-bit range.
  CheckCases({
      {"order: 99999999999999999999999999999", "order=#2147483647"},
      {"order: -99999999999999999999999999999", "order=#-2147483648"},
      {"order: 2147483647", "order=#2147483647"},
  });
}

TEST(Style, GridLinesAndRadii)
{
  // With one value grid-row sets the end to auto. A bad half costs only itself, so "0 / 2" still
  // stores the end, but a missing first half refuses everything. A single radius serves both axes
  // of a corner, and border-radius-x repeats its values round the corners as margin does: 1px 2px
  // gives 1, 2, 1, 2.
  CheckCases({
      {"grid-row-start: -1", "grid-row-start=-1fr"},
      {"grid-row-start: span 2", "grid-row-start=-2"},
      {"grid-row-start: SPAN 2", "grid-row-start=-2"},
      {"grid-row-start: 0", ""},
      {"grid-row-start: auto", "grid-row-start=pre0"},
      {"grid-row-start: 1.5", ""},
      {"grid-row-start: span -2", ""},
      {"grid-row-start: a b c", ""},
      {"grid-column: 2 / span 3", "grid-column-start=2; grid-column-end=-3"},
      {"grid-row: 3", "grid-row-start=3; grid-row-end=pre0"},
      {"grid-row: / 2", ""},
      {"grid-row: 0 / 2", "grid-row-end=2"},
      {"border-top-left-radius: 1px 2%", "border-top-left-radius-x=1px; border-top-left-radius-y=2%"},
      {"border-bottom-right-radius: 3px", "border-bottom-right-radius-x=3px; border-bottom-right-radius-y=3px"},
      {"border-top-left-radius: 1px 2px 3px", ""},
      {"border-spacing: 2px 4px", "-quillon-border-spacing-x=2px; -quillon-border-spacing-y=4px"},
      {"border-spacing: 10%", ""},
      {"border-radius-x: 1px 2px",
       "border-top-left-radius-x=1px; border-top-right-radius-x=2px; border-bottom-right-radius-x=1px; "
       "border-bottom-left-radius-x=2px"},
  });
}

TEST(Style, TextValuedProperties)
{
  // Family names are joined with commas, so a name that contains a comma or a quote is wrapped in
  // quotes and its inner quotes are doubled: q" becomes "q""". A trailing comma or inherit inside
  // the list refuses the whole declaration. list-style-image stores the base address with the
  // image, even for none.
  CheckCases({
      {"content: 'a' counter(x)", "content=''a' counter(x)'"},
      {"transform: rotate( 45deg ) scale(2)", "transform='rotate(45deg) scale(2)'"},
      {"counter-reset: a 1 b", "counter-reset='[a|1|b]'"},
      {"font-family: Times New Roman, 'Courier New', serif", "font-family='Times New Roman,Courier New,serif'"},
      {"font-family: Arial, inherit", ""},
      {"font-family: Arial,", ""},
      {"font-family: 'a,b', \"q\\\"\"", "font-family='\"a,b\",\"q\"\"\"'"},
      {"list-style-image: url( a.png )", "list-style-image='a.png'; list-style-image-baseurl='base:'"},
      {"list-style-image: none", "list-style-image=''; list-style-image-baseurl='base:'"},
      {"list-style-image: 3px", ""},
  });
}

TEST(Style, CustomProperties)
{
  // Nearly any tokens are accepted, even none, but brackets must pair up and the name needs
  // something after its two dashes. !important is taken off before the tokens are stored, and
  // inherit on its own keeps its keyword meaning.
  CheckCases({
      {"--x:", "--x={}"},
      {"--x: a)", ""},
      {"--x: [a}]", ""},
      {"--x: { a }", "--x={{a}}"},
      {"--: 1px", ""},
      {"--x: 1px !important", "--x={1px}!"},
      {"--x: inherit", "--x=inherit"},
  });
}

// A calc that needs a font or viewport size cannot be worked out while parsing, so its tokens are
// kept for later. One built from pixels alone is computed at once: 1 + 2 * 3 gives 7px.
TEST(Style, DeferredValuesAreKeptAsTokens)
{
  // A plain 2em needs no deferral because the unit is stored with the number. If one part of a
  // shorthand has to wait, the whole declaration waits, since it cannot be split yet.
  CheckCases({
      {"color: var(--c) !important", "color=var{var(--c)}!"},
      {"margin: 1px VAR(--m)", "margin=var{1px VAR(--m)}"},
      {"width: calc(100% - 2em)", "width=calc{calc(100% - 2em)}"},
      {"width: 2em", "width=2em"},
      {"margin: 0 max(1px, 2vw)", "margin=calc{0 max(1px , 2vw)}"},
      {"transform: translate(calc(1em))", "transform=calc{translate(calc(1em))}"},
      {"width: calc(1px + (2 * 3px))", "width=7px"},
  });
  TQuillonStyle style;
  style.Parse("width: calc(100% - 2em)", "");
  // The two flags are independent: this block has a waiting calc but no var() reference.
  EXPECT_TRUE(style.HasDeferredCalc);
  EXPECT_FALSE(style.HasVarReferences);
}

TEST(Style, ResolveDeferredCalc)
{
  TQuillonStyle style;
  style.Parse("color: red; width: calc(100% - 2em); margin: calc(1em) 0; height: calc(1ex)", "");
  const int32_t widthOrder = style.GetProperty(qsid_width).Order;
  TQuillonCalcContext context;
  context.Em = 16;
  style.ResolveDeferredProperties(context);
  // 2em is 2 * 16 = 32px, and the percentage stays symbolic next to it.
  EXPECT_EQ(styletest::ValueText(style.GetProperty(qsid_width)), "100%+-32px");
  EXPECT_EQ(style.GetProperty(qsid_width).Order, widthOrder);
  EXPECT_EQ(styletest::ValueText(style.GetProperty(qsid_margin_top)), "16px");
  // A margin parsed directly numbers its sides one after another. Here they all take the number of
  // the waiting shorthand, so resolving late does not move them in the cascade.
  EXPECT_EQ(style.GetProperty(qsid_margin_top).Order, style.GetProperty(qsid_margin).Order);
  // ex is unknown (0): the declaration fails now, and the token value stays.
  EXPECT_EQ(styletest::ValueText(style.GetProperty(qsid_height)), "calc{calc(1ex)}");
  // Both settings must be back at rest after the run: a CalcContext left set could still refer to
  // the local context once this test has ended.
  EXPECT_EQ(CalcContext, nullptr);
  EXPECT_EQ(style.FixedOrder, 0);
  EXPECT_TRUE(style.HasDeferredCalc);

  TQuillonStyle viewport;
  viewport.Parse("width: calc(50vw + 10vh); height: max(10vmin, 5vmax)", "");
  TQuillonCalcContext vp;
  vp.ViewportWidth = 800;
  vp.ViewportHeight = 600;
  viewport.ResolveDeferredProperties(vp);
  // 50vw of 800 is 400 and 10vh of 600 is 60, together 460. In the height below, 10vmin is 60 and
  // 5vmax is 40, so the maximum folds to 60px.
  EXPECT_EQ(styletest::ValueText(viewport.GetProperty(qsid_width)), "460px");
  EXPECT_EQ(styletest::ValueText(viewport.GetProperty(qsid_height)), "max(60px+0%)");
}

TEST(Style, AddPropertyText)
{
  TQuillonStyle style;
  style.AddPropertyText(qsid_width, " 10px ", "", false);
  // Importance comes only from the last argument. Written in the text, it makes the value invalid,
  // so color is missing from the dump.
  style.AddPropertyText(qsid_color, "red !important", "", false);
  style.AddPropertyText(qsid_background_color, "#00ff00", "", true);
  EXPECT_EQ(Dump(style), "width=10px; background-color=rgba(0,255,0,255)!");
}

TEST(Style, NestedRulesInBlocksAreIgnored)
{
  EXPECT_EQ(DumpOf("color: red; a:hover { color: blue }"), "color=rgba(255,0,0,255)");
  // Empty declarations and one without a colon are skipped up to the next semicolon, and parsing
  // goes on with width.
  EXPECT_EQ(DumpOf("color: red; ; ;  bad; width: 1px;"), "color=rgba(255,0,0,255); width=1px");
}

}  // namespace

namespace {

TEST(Style, EveryKeywordPropertyStoresEachKeywordIndex)
{
  // Every keyword-valued property of the dispatch accepts each keyword of its row at its index,
  // and nothing else.
  const int keywordProperties[] = {
      qsid_display, qsid_visibility, qsid_user_select, qsid_position, qsid_float, qsid_clear,
      qsid_appearance, qsid_box_sizing, qsid_overflow_x, qsid_text_align, qsid_vertical_align,
      qsid_text_transform, qsid_white_space, qsid_font_style, qsid_text_decoration_style, qsid_list_style_type,
      qsid_list_style_position, qsid_border_top_style, qsid_border_right_style, qsid_border_bottom_style,
      qsid_border_left_style, qsid_border_collapse, qsid_table_layout, qsid_flex_direction, qsid_flex_wrap,
      qsid_justify_content, qsid_align_content, qsid_caption_side, qsid_overflow_wrap};
  for (int id : keywordProperties) {
    const std::string list(GetKeywordList(id));
    // An empty list would be split into one empty word below, so the test stops here instead.
    ASSERT_FALSE(list.empty()) << StringIdToName(id);
    std::vector<std::string> words;
    // Splits at semicolons: for "a;b" the first pass takes "a" and moves start to 2, the second
    // finds no separator, takes the rest and leaves the loop.
    for (size_t start = 0;;) {
      const size_t end = list.find(';', start);
      words.push_back(list.substr(start, end == std::string::npos ? std::string::npos : end - start));
      if (end == std::string::npos)
        break;
      start = end + 1;
    }
    for (size_t i = 0; i < words.size(); ++i) {
      // A fresh style for each word, so a refused keyword cannot hide behind the value stored for
      // the word before it.
      TQuillonStyle style;
      style.AddPropertyText(id, words[i], "", false);
      const TQuillonPropertyValue& v = style.GetProperty(id);
      // The kind is checked first because IntValue is a keyword index only for this kind.
      ASSERT_EQ(v.Kind, TQuillonValueKind::vkKeyword) << StringIdToName(id) << ": " << words[i];
      EXPECT_EQ(v.IntValue, static_cast<int32_t>(i)) << StringIdToName(id) << ": " << words[i];
    }
    TQuillonStyle style;
    style.AddPropertyText(id, "no-such-keyword", "", false);
    style.AddPropertyText(id, "1px", "", false);
    EXPECT_TRUE(style.Values.empty()) << StringIdToName(id);
  }
}

}  // namespace
