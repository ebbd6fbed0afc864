/*
 * Pins down the table that maps names to integer ids. ExpectedNames lists the fixed names so that
 * the array index is the id, and the first test compares the table and a sample of the qsid_
 * constants with it. The later tests cover the two special ids after the fixed block, the ids
 * handed out to new names, the case rules of the two lookup functions, and the property check,
 * which must not register anything. Registration changes state shared by the whole process, so the
 * order of calls within a test matters.
 */
#include <gtest/gtest.h>

#include "Quillon.StringId.h"

namespace {

// The fixed names in id order, as the cascade and layout expect them.
const char* const ExpectedNames[] = {
    /* 0 */ "a", "abbr", "acronym", "address", "applet", "area", "article", "aside", "audio", "b",
    /* 10 */ "base", "basefont", "bdi", "bdo", "bgsound", "big", "blink", "blockquote", "body", "br",
    /* 20 */ "button", "canvas", "caption", "center", "cite", "code", "col", "colgroup", "data", "datalist",
    /* 30 */ "dd", "del", "desc", "details", "dfn", "dialog", "dir", "div", "dl", "dt",
    /* 40 */ "em", "embed", "fieldset", "figcaption", "figure", "footer", "foreignobject", "form", "frame", "frameset",
    /* 50 */ "h1", "h2", "h3", "h4", "h5", "h6", "head", "header", "hgroup", "hr",
    /* 60 */ "html", "i", "iframe", "image", "img", "input", "ins", "isindex", "kbd", "keygen",
    /* 70 */ "label", "legend", "li", "link", "listing", "main", "malignmark", "map", "mark", "marquee",
    /* 80 */ "math", "menu", "menuitem", "meta", "meter", "mglyph", "mi", "mn", "mo", "ms",
    /* 90 */ "mtext", "multicol", "nav", "nextid", "nobr", "noembed", "noframes", "noscript", "object", "ol",
    /* 100 */ "optgroup", "option", "output", "p", "param", "picture", "plaintext", "pre", "progress", "q",
    /* 110 */ "rb", "rp", "rt", "rtc", "ruby", "s", "samp", "script", "search", "section",
    /* 120 */ "select", "small", "source", "spacer", "span", "strike", "strong", "style", "sub", "summary",
    /* 130 */ "sup", "svg", "table", "tbody", "td", "template", "textarea", "tfoot", "th", "thead",
    /* 140 */ "time", "title", "tr", "track", "tt", "u", "ul", "var", "video", "wbr",
    /* 150 */ "xmp", "annotation-xml",
    /* 152 */ "-tag-before", "-tag-after",
    /* 154 */ "before", "after",
    /* 156 */ "root", "only-child", "only-of-type", "first-child", "first-of-type", "last-child", "last-of-type", "nth-child", "nth-of-type", "nth-last-child",
    /* 166 */ "nth-last-of-type", "is", "not", "lang", "active", "hover", "checked", "disabled", "enabled", "focus",
    /* 176 */ "focus-within", "empty",
    /* 178 */ "background", "background-color", "background-image", "background-image-baseurl", "background-repeat", "background-origin", "background-clip", "background-attachment", "background-size", "background-position",
    /* 188 */ "background-position-x", "background-position-y", "background-gradient", "border", "border-width", "border-style", "border-color", "border-spacing", "-quillon-border-spacing-x", "-quillon-border-spacing-y",
    /* 198 */ "border-top", "border-right", "border-bottom", "border-left", "border-top-style", "border-right-style", "border-bottom-style", "border-left-style", "border-top-width", "border-right-width",
    /* 208 */ "border-bottom-width", "border-left-width", "border-top-color", "border-right-color", "border-bottom-color", "border-left-color", "border-radius", "border-radius-x", "border-radius-y", "border-top-left-radius",
    /* 218 */ "border-top-right-radius", "border-bottom-right-radius", "border-bottom-left-radius", "border-top-left-radius-x", "border-top-right-radius-x", "border-bottom-right-radius-x", "border-bottom-left-radius-x", "border-top-left-radius-y", "border-top-right-radius-y", "border-bottom-right-radius-y",
    /* 228 */ "border-bottom-left-radius-y", "outline", "outline-width", "outline-style", "outline-color", "list-style", "list-style-type", "list-style-position", "list-style-image", "list-style-image-baseurl",
    /* 238 */ "margin", "margin-top", "margin-right", "margin-bottom", "margin-left", "padding", "padding-top", "padding-right", "padding-bottom", "padding-left",
    /* 248 */ "font", "font-family", "font-style", "font-variant", "font-variant-caps", "font-weight", "font-size", "line-height", "text-decoration", "text-decoration-style",
    /* 258 */ "text-decoration-line", "text-decoration-color", "text-decoration-thickness", "text-emphasis", "text-emphasis-style", "text-emphasis-color", "text-emphasis-position", "white-space", "text-align", "vertical-align",
    /* 268 */ "color", "width", "height", "min-width", "min-height", "max-width", "max-height", "position", "overflow", "overflow-x",
    /* 278 */ "overflow-y", "display", "visibility", "user-select", "appearance", "box-sizing", "z-index", "float", "clear", "text-indent",
    /* 288 */ "top", "right", "bottom", "left", "cursor", "content", "border-collapse", "table-layout", "text-transform", "transform",
    /* 298 */ "transform-origin", "flex", "flex-flow", "flex-direction", "flex-wrap", "justify-content", "align-items", "align-content", "align-self", "flex-grow",
    /* 308 */ "flex-shrink", "flex-basis", "gap", "row-gap", "column-gap", "grid-gap", "grid-row-gap", "grid-column-gap", "grid-template-columns", "grid-template-rows",
    /* 318 */ "grid-column-start", "grid-column-end", "grid-row-start", "grid-row-end", "grid-column", "grid-row", "justify-items", "justify-self", "caption-side", "order",
    /* 328 */ "opacity", "overflow-wrap", "word-wrap", "fill", "stroke", "stroke-width", "fill-opacity", "stroke-opacity", "fill-rule", "counter-reset",
    /* 338 */ "counter-increment",
    /* 339 */ "deg", "grad", "rad", "turn",
    /* 343 */ "initial", "auto", "none",
    /* 346 */ "linear-gradient", "repeating-linear-gradient", "radial-gradient", "repeating-radial-gradient", "conic-gradient", "repeating-conic-gradient",
    /* 352 */ "charset", "layer", "import", "media", "font-face", "supports",
    /* 358 */ "and", "or",
    /* 360 */ "boolean", "plain", "range", "discrete", "integer", "length", "resolution", "ratio", "keyword",
    /* 369 */ "orientation", "portrait", "landscape", "prefers-color-scheme", "light", "dark", "device-width", "device-height", "aspect-ratio", "device-aspect-ratio",
    /* 379 */ "color-index", "monochrome",
};

// Inserting, removing or moving a fixed name shifts the ids after it, so the table, the constants
// and ExpectedNames have to change together.
TEST(StringId, FixedNamesKeepTheirOrder)
{
  // A wrong count stops the test here, before the loop below could read past the end of the array.
  ASSERT_EQ(std::size(ExpectedNames), 381u);
  for (int i = 0; i < 381; ++i)
    EXPECT_EQ(StringIdToName(i), ExpectedNames[i]) << i;
  // The loop compares only names with ids, so the constants need their own checks. Most of these
  // sit at the edge of a group, where a shift caused by an earlier insertion shows up.
  EXPECT_EQ(qsid_div, 37);
  // Each hyphen becomes an underscore in the constant, so a name with a leading hyphen has two
  // underscores after qsid.
  EXPECT_EQ(qsid__tag_before, 152);
  EXPECT_EQ(qsid_before, 154);
  EXPECT_EQ(qsid_root, 156);
  EXPECT_EQ(qsid_background, 178);
  EXPECT_EQ(qsid__quillon_border_spacing_x, 196);
  EXPECT_EQ(qsid_counter_increment, 338);
  EXPECT_EQ(qsid_deg, 339);
  EXPECT_EQ(qsid_monochrome, 380);
  EXPECT_EQ(StringIdToName(qsid_annotation_xml), "annotation-xml");
}

TEST(StringId, SpecialIdsAndGrowth)
{
  // The fixed names end at 380, so the empty name and "*" take the next two ids.
  EXPECT_EQ(EmptyNameId, 381);
  EXPECT_EQ(UniversalNameId, 382);
  EXPECT_EQ(StringIdToName(381), "");
  EXPECT_EQ(StringIdToName(382), "*");
  // Looking up "*" finds its reserved id instead of registering a new name.
  EXPECT_EQ(GetStringId("*"), 382);
  // Each test runs in its own process, so this is the first name registered after start-up.
  int first = GetStringId("my-class-name");
  // 383 is the first id after "*". A name registered earlier in the same process would take it and
  // make this fail.
  EXPECT_EQ(first, 383);
  // Asking again returns the same id and adds no second entry, which also keeps first + 1
  // unassigned for the check further down.
  EXPECT_EQ(GetStringId("my-class-name"), first);
  EXPECT_EQ(StringIdToName(first), "my-class-name");
  // Ids outside the table, whether negative, one past the end or huge, give an empty string. Id
  // 381 gives the same text, so an empty result alone does not show that an id is invalid.
  EXPECT_EQ(StringIdToName(-1), "");
  EXPECT_EQ(StringIdToName(first + 1), "");
  EXPECT_EQ(StringIdToName(1 << 30), "");
}

TEST(StringId, CaseRules)
{
  EXPECT_EQ(GetStringId("div"), 37);
  // GetStringId lowers the name before the lookup, so "DIV" finds the fixed entry for "div".
  EXPECT_EQ(GetStringId("DIV"), 37);
  // GetOrAddStringId takes the spelling as given, so "DIV" becomes a separate entry that keeps its
  // capitals.
  int exact = GetOrAddStringId("DIV");
  EXPECT_NE(exact, 37);
  EXPECT_EQ(StringIdToName(exact), "DIV");
  // Names starting with two hyphens are exempt from lowering, so spellings that differ only in
  // case get different ids.
  int upper = GetStringId("--Main-Color");
  int lower = GetStringId("--main-color");
  EXPECT_NE(upper, lower);
  EXPECT_EQ(StringIdToName(upper), "--Main-Color");
  int dashes = GetStringId("--");
  EXPECT_EQ(StringIdToName(dashes), "--");
  // Lowering works on the whole name, hyphens included, and ends at the fixed id 179.
  EXPECT_EQ(GetStringId("Background-COLOR"), qsid_background_color);
  // Only ASCII letters are lowered; other bytes stay as they are.
  int accented = GetStringId("\xC3\x89" "COLE");
  // The two bytes are the UTF-8 form of an accented capital E and come back unchanged, while COLE
  // is lowered. The literal is split because C is a hex digit and would otherwise be read as part
  // of the \x89 escape.
  EXPECT_EQ(StringIdToName(accented), "\xC3\x89" "cole");
}

TEST(StringId, PropertyNames)
{
  // The rows probe the edges of the property block: "background" is its first id, 178, and
  // "counter-increment" its last, 338, while "deg" at 339 is already outside. Custom names need at
  // least one character after the two hyphens, so "--x" counts and "--" does not.
  struct Case {
    const char* name;
    bool property;
  } cases[] = {
      {"COLOR", true}, {"color", true}, {"--x", true}, {"counter-increment", true}, {"background", true},
      {"-quillon-border-spacing-y", true}, {"div", false}, {"--", false}, {"deg", false},
      {"never-registered-name", false}, {"", false},
  };
  // New names get consecutive ids, so this probe marks the table's end before the queries. If a
  // query such as "--x" or "never-registered-name" added an entry, the second probe would land
  // beyond before + 1. Both probe names must be new to the process for this to work.
  int before = GetOrAddStringId("probe-before-queries");
  // "--x" has to be accepted without having an id, so its answer comes from the spelling and not
  // from a range of ids.
  for (const auto& c : cases)
    EXPECT_EQ(IsPropertyName(c.name), c.property) << c.name;
  // The queries registered nothing.
  EXPECT_EQ(GetOrAddStringId("probe-after-queries"), before + 1);
}

}  // namespace
