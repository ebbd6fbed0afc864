// Shorthand expansion: each case states every longhand a declaration stores, in storing order.
#include <gtest/gtest.h>

#include "Quillon.StringId.h"
#include "Quillon.Style.h"
#include "StyleDump.h"

using styletest::Dump;
using styletest::DumpOf;

namespace {

// Both texts are string literals; an empty "stored" means that the declaration must be dropped
// entirely.
struct BlockCase {
  const char* block;
  const char* stored;
};

void CheckCases(const std::vector<BlockCase>& cases)
{
  // EXPECT lets the remaining cases run after a mismatch, and the printed block tells which row
  // failed.
  for (const BlockCase& c : cases)
    EXPECT_EQ(DumpOf(c.block), c.stored) << "block: " << c.block;
}

// Box shorthands store top, right, bottom, left. A missing bottom copies top and a missing left
// copies right, so "1px 2px 3px" gives left 2px.
TEST(StyleShorthands, Boxes)
{
  // One bad part drops all four sides, as "wavy" does for border-style and the negative length for
  // padding. Too many values are treated differently by property: a fifth margin value drops the
  // declaration, whereas gap stores its first two values and passes over the third.
  CheckCases({
      {"margin: 1px 2px 3px", "margin-top=1px; margin-right=2px; margin-bottom=3px; margin-left=2px"},
      {"margin: 1px 2px 3px 4px 5px", ""},
      {"margin: auto", "margin-top=pre0; margin-right=pre0; margin-bottom=pre0; margin-left=pre0"},
      {"margin: 1px 2px", "margin-top=1px; margin-right=2px; margin-bottom=1px; margin-left=2px"},
      {"padding: 1px -2px", ""},
      {"padding: 1px 2% 3px 4em", "padding-top=1px; padding-right=2%; padding-bottom=3px; padding-left=4em"},
      {"border-width: thin 2px",
       "border-top-width=1px; border-right-width=2px; border-bottom-width=1px; border-left-width=2px"},
      {"border-style: solid none dotted",
       "border-top-style=#4; border-right-style=#0; border-bottom-style=#2; border-left-style=#0"},
      {"border-style: solid wavy", ""},
      {"border-color: red currentcolor",
       "border-top-color=rgba(255,0,0,255); border-right-color=currentcolor; border-bottom-color=rgba(255,0,0,255); "
       "border-left-color=currentcolor"},
      {"gap: 1px 2px", "row-gap=1px; column-gap=2px"},
      {"gap: normal", "row-gap=pre0; column-gap=pre0"},
      {"grid-gap: 3px", "row-gap=3px; column-gap=3px"},
      {"grid-row-gap: 3px", "row-gap=3px"},
      {"gap: 1px 2px 3px", "row-gap=1px; column-gap=2px"},
      {"gap: -1px", ""},
  });
}

// Parts of a border may come in any order, and those left out are reset: width to 3px, style to #0
// and colour to currentcolor. That is why "border-top: red thin" also stores a style, which would
// override one declared earlier.
TEST(StyleShorthands, Borders)
{
  // The border shorthand stores all widths, then all styles, then all colours, with the sides
  // running left, right, top, bottom, unlike the box shorthands above. border-radius stores four
  // horizontal radii and then four vertical ones. Each half is filled up by the box rule, so "1px
  // 2px / 3px" gives 1, 2, 1, 2 across and 3 four times down; without a slash the vertical radii
  // repeat the horizontal ones. A slash needs values on both sides.
  CheckCases({
      {"border: 1px solid red",
       "border-left-width=1px; border-right-width=1px; border-top-width=1px; border-bottom-width=1px; "
       "border-left-style=#4; border-right-style=#4; border-top-style=#4; border-bottom-style=#4; "
       "border-left-color=rgba(255,0,0,255); border-right-color=rgba(255,0,0,255); "
       "border-top-color=rgba(255,0,0,255); border-bottom-color=rgba(255,0,0,255)"},
      {"border: solid",
       "border-left-width=3px; border-right-width=3px; border-top-width=3px; border-bottom-width=3px; "
       "border-left-style=#4; border-right-style=#4; border-top-style=#4; border-bottom-style=#4; "
       "border-left-color=currentcolor; border-right-color=currentcolor; border-top-color=currentcolor; "
       "border-bottom-color=currentcolor"},
      {"border: 1px 2px", ""},
      {"border-top: red thin", "border-top-width=1px; border-top-style=#0; border-top-color=rgba(255,0,0,255)"},
      {"border-left: dashed 2px blue",
       "border-left-width=2px; border-left-style=#3; border-left-color=rgba(0,0,255,255)"},
      {"border-bottom: solid solid", ""},
      {"outline: 2px dotted", "outline-width=2px; outline-style=#2; outline-color=currentcolor"},
      {"outline: 2%", ""},
      {"border-radius: 1px 2px / 3px",
       "border-top-left-radius-x=1px; border-top-right-radius-x=2px; border-bottom-right-radius-x=1px; "
       "border-bottom-left-radius-x=2px; border-top-left-radius-y=3px; border-top-right-radius-y=3px; "
       "border-bottom-right-radius-y=3px; border-bottom-left-radius-y=3px"},
      {"border-radius: 5%",
       "border-top-left-radius-x=5%; border-top-right-radius-x=5%; border-bottom-right-radius-x=5%; "
       "border-bottom-left-radius-x=5%; border-top-left-radius-y=5%; border-top-right-radius-y=5%; "
       "border-bottom-right-radius-y=5%; border-bottom-left-radius-y=5%"},
      {"border-radius: 1px /", ""},
      {"border-radius: / 1px", ""},
      {"border-radius: -1px", ""},
  });
}

// Each comma-separated layer adds one entry to every list, with defaults where the layer is
// silent, so the lists stay equally long. The colour is a single value and may stand only in the
// last layer, which is why "red, url(a.png)" is dropped.
TEST(StyleShorthands, Backgrounds)
{
  // A single box keyword sets both origin and clip; with two, the first is the origin and the
  // second the clip. With none, origin is #1 and clip is #0. The images stay as tokens without the
  // commas between layers, next to the base URL they were declared with. A size must follow a
  // position and a slash, where pre0 is auto, pre1 cover and pre2 contain. In the longhands, 10px
  // alone as a position gets 50% for the other axis.
  CheckCases({
      {"background: red, url(a.png)", ""},
      {"background: url(a.png) no-repeat, red",
       "background-color=rgba(255,0,0,255); background-image={url(a.png) none}; background-image-baseurl='base:'; "
       "background-position-x=[0%,0%]; background-position-y=[0%,0%]; background-size=[pre0 pre0,pre0 pre0]; "
       "background-repeat=#[3,0]; background-attachment=#[0,0]; background-origin=#[1,1]; background-clip=#[0,0]"},
      {"background: padding-box content-box",
       "background-color=rgba(0,0,0,0); background-image={none}; background-image-baseurl='base:'; "
       "background-position-x=[0%]; background-position-y=[0%]; background-size=[pre0 pre0]; "
       "background-repeat=#[0]; background-attachment=#[0]; background-origin=#[1]; background-clip=#[2]"},
      {"background: content-box",
       "background-color=rgba(0,0,0,0); background-image={none}; background-image-baseurl='base:'; "
       "background-position-x=[0%]; background-position-y=[0%]; background-size=[pre0 pre0]; "
       "background-repeat=#[0]; background-attachment=#[0]; background-origin=#[2]; background-clip=#[2]"},
      {"background: center / cover",
       "background-color=rgba(0,0,0,0); background-image={none}; background-image-baseurl='base:'; "
       "background-position-x=[50%]; background-position-y=[50%]; background-size=[pre1 pre1]; "
       "background-repeat=#[0]; background-attachment=#[0]; background-origin=#[1]; background-clip=#[0]"},
      {"background: linear-gradient(red, blue) fixed right 10px / 5px auto",
       "background-color=rgba(0,0,0,0); background-image={linear-gradient(red , blue)}; "
       "background-image-baseurl='base:'; background-position-x=[100%]; background-position-y=[10px]; "
       "background-size=[5px pre0]; background-repeat=#[0]; background-attachment=#[1]; background-origin=#[1]; "
       "background-clip=#[0]"},
      {"background: center / bogus", ""},
      {"background: red red", ""},
      {"background: none none", ""},
      {"background-image: url(a.png), none",
       "background-image={url(a.png) none}; background-image-baseurl='base:'"},
      {"background-image: url(a.png) none", ""},
      {"background-position: left top, 10px",
       "background-position-x=[0%,10px]; background-position-y=[0%,50%]"},
      {"background-position: 10px left", ""},
      {"background-position: top center", "background-position-x=[50%]; background-position-y=[0%]"},
      {"background-position: bottom", "background-position-x=[50%]; background-position-y=[100%]"},
      {"background-size: contain, 10px 20%", "background-size=[pre2 pre2,10px 20%]"},
      {"background-size: cover 10px", ""},
      {"background-repeat: repeat-x, no-repeat", "background-repeat=#[1,3]"},
      {"background-repeat: repeat-x no-repeat", ""},
      {"background-clip: content-box", "background-clip=#[2]"},
      {"background-attachment: fixed", "background-attachment=#[1]"},
  });
}

// "none" fits both the type and the image, so its meaning depends on what else is given. Next to
// "square" it is the image; alone it also turns the type off.
TEST(StyleShorthands, ListStyle)
{
  // Two nones fill both places, so a further "disc" has nowhere to go, and with "disc" and a url
  // both places are taken before "none" arrives. Either way the declaration is dropped. The
  // position defaults to #1, and "inside" is #0.
  CheckCases({
      {"list-style: none",
       "list-style-type=#0; list-style-position=#1; list-style-image=''; list-style-image-baseurl='base:'"},
      {"list-style: square none",
       "list-style-type=#3; list-style-position=#1; list-style-image=''; list-style-image-baseurl='base:'"},
      {"list-style: none none disc", ""},
      {"list-style: none none",
       "list-style-type=#0; list-style-position=#1; list-style-image=''; list-style-image-baseurl='base:'"},
      {"list-style: inside url(m.png) decimal",
       "list-style-type=#6; list-style-position=#0; list-style-image='m.png'; list-style-image-baseurl='base:'"},
      {"list-style: disc url(m.png) none", ""},
      {"list-style: 3px", ""},
  });
}

// Size and family are required, in that order, after optional style, variant and weight. Whatever
// is left out is still stored with its default, so a font declaration resets earlier longhands,
// line-height included.
TEST(StyleShorthands, Fonts)
{
  // A system font name such as "caption" stands alone and is matched with its case, so "Caption"
  // is dropped for lack of a size. Weights are stored either as a keyword index (pre0 normal, pre1
  // bold) or as a number like 300, and oblique is stored as the same #1 as italic. A slash must be
  // followed by a line height, and a repeated style drops the declaration.
  CheckCases({
      {"font: bold 12px/1.5 Arial, sans-serif",
       "font-style=#0; font-variant=#0; font-weight=pre1; font-size=12px; line-height=1.5; "
       "font-family='Arial,sans-serif'"},
      {"font: 12px", ""},
      {"font: caption",
       "font-style=#0; font-variant=#0; font-weight=pre0; font-size=pre3; line-height=pre0; font-family='caption'"},
      {"font: Caption", ""},
      {"font: italic small-caps 300 large serif",
       "font-style=#1; font-variant=#1; font-weight=300; font-size=pre4; line-height=pre0; font-family='serif'"},
      {"font: oblique normal 10px/normal a b",
       "font-style=#1; font-variant=#0; font-weight=pre0; font-size=10px; line-height=pre0; font-family='a b'"},
      {"font: 10px/ serif", ""},
      {"font: italic italic 10px serif", ""},
      {"font: 10px inherit", ""},
  });
}

// Decoration lines are bit flags: underline is 1, overline 2 and line-through 4, so underline with
// overline gives #3 and underline with line-through gives #5.
TEST(StyleShorthands, TextDecorationAndEmphasis)
{
  // The other parts are stored as they are met, then the collected lines, then the defaults of
  // whatever was not given, which explains the differing order of the rows. "none" is a case of
  // its own: it clears the line and sets the other three to inherit. The line longhand skips words
  // it does not know, while the shorthands elsewhere drop the declaration. For emphasis marks, the
  // single character is stored bare and 'a b' keeps double quotes.
  CheckCases({
      {"text-decoration: underline red",
       "text-decoration-color=rgba(255,0,0,255); text-decoration-line=#1; "
       "text-decoration-thickness=pre0; text-decoration-style=#0"},
      {"text-decoration: none",
       "text-decoration-line=#0; text-decoration-color=inherit; text-decoration-thickness=inherit; "
       "text-decoration-style=inherit"},
      {"text-decoration: underline overline wavy 2px",
       "text-decoration-style=#4; text-decoration-thickness=2px; text-decoration-line=#3; "
       "text-decoration-color=currentcolor"},
      {"text-decoration-line: line-through bogus underline", "text-decoration-line=#5"},
      {"text-emphasis: 'x' red", "text-emphasis-color=rgba(255,0,0,255); text-emphasis-style='x'"},
      {"text-emphasis: filled circle", "text-emphasis-style='filled circle'"},
      {"text-emphasis: 'a b'", "text-emphasis-style='\"a b\"'"},
      {"text-emphasis-position: over right", "text-emphasis-position=#-2147483644"},
      {"text-emphasis-position: under left", "text-emphasis-position=#3"},
  });
  // The dump prints the signed number, so this reads the same bits as unsigned: -2147483644 +
  // 4294967296 = 2147483652. The top bit is set, which matters to code that compares or shifts
  // IntValue.
  TQuillonStyle style;
  style.Parse("text-emphasis-position: over right", "");
  EXPECT_EQ(static_cast<uint32_t>(style.GetProperty(qsid_text_emphasis_position).IntValue), 2147483652u);
}

// A flex with numbers but no basis gets a basis of 0%, and one with just a basis gets 1 for both
// grow and shrink. "initial" differs from "auto" in having grow 0.
TEST(StyleShorthands, FlexAndAlignment)
{
  // The basis may stand before or after the numbers, but not twice, and a zero in third place is
  // read as 0px. Alignment values combine a keyword with modifier bits: 259 is 256 + 3 and 515 is
  // 512 + 3, both baseline, while 2052 is 2048 + 4 for a safe center. "auto" is valid for
  // align-self but not for align-items.
  CheckCases({
      {"flex: 2", "flex-grow=n2; flex-shrink=n1; flex-basis=0%"},
      {"flex: 10px", "flex-grow=n1; flex-shrink=n1; flex-basis=10px"},
      {"flex: 1 0 0", "flex-grow=n1; flex-shrink=n0; flex-basis=0px"},
      {"flex: none", "flex-grow=n0; flex-shrink=n0; flex-basis=pre0"},
      {"flex: auto", "flex-grow=n1; flex-shrink=n1; flex-basis=pre0"},
      {"flex: initial", "flex-grow=n0; flex-shrink=n1; flex-basis=pre0"},
      {"flex: 2 3", "flex-grow=n2; flex-shrink=n3; flex-basis=0%"},
      {"flex: 2 30%", "flex-grow=n2; flex-shrink=n1; flex-basis=30%"},
      {"flex: 30% 2", "flex-grow=n2; flex-shrink=n1; flex-basis=30%"},
      {"flex: 5px 2 3", "flex-grow=n2; flex-shrink=n3; flex-basis=5px"},
      {"flex: 1 2 3 4", ""},
      {"flex: -1", ""},
      {"flex: 1px 2px", ""},
      {"flex-flow: column wrap", "flex-direction=#2; flex-wrap=#1"},
      {"flex-flow: wrap-reverse", "flex-direction=#0; flex-wrap=#2"},
      {"flex-flow: row row", ""},
      {"align-items: first baseline", "align-items=#259"},
      {"align-self: baseline last", "align-self=#515"},
      {"justify-self: safe center", "justify-self=#2052"},
      {"justify-items: unsafe flex-end", "justify-items=#1034"},
      {"align-items: auto", ""},
      {"align-self: auto", "align-self=#0"},
      {"align-items: safe stretch", ""},
      {"align-items: center center", ""},
      {"align-items: 'center'", ""},
  });
}

// Track lists are stored flat. repeat() is written out in full, so two times "1fr 100px" gives
// four lengths, and minmax() becomes three entries: the marker pre32766, the minimum and the
// maximum.
TEST(StyleShorthands, GridTemplates)
{
  // The repeat count must be written as a positive integer, so 0 and 2.0 are both refused, while a
  // stray word between the count and the comma is passed over. Automatic repeats and line names
  // are not accepted and drop the declaration, as does an empty repeat or a negative track.
  CheckCases({
      {"grid-template-columns: repeat(2, 1fr 100px)", "grid-template-columns=[1fr,100px,1fr,100px]"},
      {"grid-template-rows: repeat(auto-fill, 1fr)", ""},
      {"grid-template-rows: none", "grid-template-rows=pre0"},
      {"grid-template-rows: 1fr minmax(10px, auto) 20%", "grid-template-rows=[1fr,pre32766,10px,pre0,20%]"},
      {"grid-template-rows: minmax(10px)", ""},
      {"grid-template-rows: [a] 1fr", ""},
      {"grid-template-rows: repeat(0, 1fr)", ""},
      {"grid-template-rows: repeat(2.0, 1fr)", ""},
      {"grid-template-rows: repeat(2 x, 5px)", "grid-template-rows=[5px,5px]"},
      {"grid-template-rows: repeat(2,)", ""},
      {"grid-template-rows: -1px", ""},
  });
}

// Counts tracks rather than stored lengths. The value must hold a length list, so callers check
// its kind first.
int TrackCount(const TQuillonPropertyValue& v)
{
  int tracks = 0;
  for (size_t i = 0; i < v.LengthList->size(); ++i) {
    const TQuillonCssLength& l = (*v.LengthList)[i];
    // Skips the minimum and maximum behind the marker; the loop's own step covers the marker. For
    // 1fr, marker, 10px, auto, 20% the five entries make three tracks.
    if (l.IsPredefined() && l.GetPredef() == MinMaxTrackMarker)
      i += 2;
    ++tracks;
  }
  return tracks;
}

TEST(StyleShorthands, GridTemplatesStopStoringAtTheTrackLimit)
{
  TQuillonStyle a;
  a.Parse("grid-template-columns: repeat(2000, 1fr)", "");
  // ASSERT ends the test here if the kind is wrong, before the next line follows the list pointer.
  ASSERT_EQ(a.GetProperty(qsid_grid_template_columns).Kind, TQuillonValueKind::vkLengthList);
  EXPECT_EQ(a.GetProperty(qsid_grid_template_columns).LengthList->size(), 1000u);

  // Several long repeats in one declaration would multiply into hundreds of millions of lengths;
  // storing stops at whole tracks once the limit is reached and the declaration stays.
  std::string tracks;
  // One pass adds two tracks but four stored lengths, so this text holds 600 tracks and the limit
  // falls inside the second repetition.
  for (int i = 0; i < 300; ++i)
    tracks += " minmax(1px, 2fr) 3px";
  std::string block = "grid-template-rows:";
  for (int i = 0; i < 50; ++i)
    block += " repeat(1000," + tracks + ")";
  // A valid track behind the limit: it is read and not stored, and it does not cost the
  // declaration the tracks it already has.
  block += " 7px";
  TQuillonStyle b;
  b.Parse(block, "");
  const TQuillonPropertyValue& rows = b.GetProperty(qsid_grid_template_rows);
  ASSERT_EQ(rows.Kind, TQuillonValueKind::vkLengthList);
  EXPECT_EQ(TrackCount(rows), MaxGridTracks);
  // The thousand kept tracks alternate between minmax() and a plain length, so 500 take three
  // entries and 500 take one, 2000 in all. A cut in the middle of a minmax() would leave a marker
  // without its two lengths.
  EXPECT_EQ(rows.LengthList->size(), 500u * 3 + 500u);

  // A failing track after the limit still drops the declaration.
  TQuillonStyle c;
  // The repeat alone asks for 2000 tracks, so "bogus" is reached after storing has stopped.
  // Reading must go on to the end for it to be noticed.
  c.Parse("grid-template-rows: repeat(1000, 1px 2px) bogus", "");
  EXPECT_FALSE(c.HasProperty(qsid_grid_template_rows));
}

TEST(StyleShorthands, AllOrNothing)
{
  // A failing part leaves the earlier declarations of the block untouched.
  EXPECT_EQ(DumpOf("margin: 1px; margin: 2px bogus"),
            "margin-top=1px; margin-right=1px; margin-bottom=1px; margin-left=1px");
  // The second font has a size but no family. Had its 12px been stored before the family was found
  // missing, the entries would have taken a later place in the order.
  EXPECT_EQ(DumpOf("font: 12px serif; font: 12px"),
            "font-style=#0; font-variant=#0; font-weight=pre0; font-size=12px; line-height=pre0; "
            "font-family='serif'");
}

}  // namespace
