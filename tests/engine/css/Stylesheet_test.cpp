/*
 * Parses short CSS texts into a TQuillonStylesheet and checks what the sheet then holds: selectors
 * and their order, shared styles, media conditions, lookup indexes and font faces. Many cases
 * flatten the result to a string through a Tags overload, one printing tag names and the other
 * Order numbers. Parse fills the sheet, lookups by tag, class or id also need SortSelectors, and a
 * media condition's used flag is read after ApplyMediaFeatures.
 */
#include "Quillon.Stylesheet.h"

#include <gtest/gtest.h>

#include "Quillon.StringId.h"

namespace {

// Viewport and device get the same size, so a test can copy the result and change one field to see
// the effect of that feature alone.
TQuillonMediaFeatures Screen(float width, float height)
{
  TQuillonMediaFeatures f;
  f.MediaType = 3;
  f.Width = f.DeviceWidth = width;
  f.Height = f.DeviceHeight = height;
  f.Color = 8;
  f.Resolution = 96;
  return f;
}

// Tag names of the subjects of the sheet's selectors, in list order.
std::string Tags(const TQuillonStylesheet& sheet)
{
  std::string out;
  // A sheet without selectors gives "", which is what AtRules expects when a condition fails.
  for (const auto& s : sheet.Selectors)
    out += (out.empty() ? "" : " ") + StringIdToName(s->Compound->TagId);
  return out;
}

// Prints Order rather than names, since entries of one index often share a tag. A null list
// becomes "(none)", so a missing index entry shows up as a failed comparison and not as a crash.
std::string Tags(const std::vector<TQuillonCssSelector*>* list)
{
  if (!list)
    return "(none)";
  std::string out;
  for (const TQuillonCssSelector* s : *list)
    out += (out.empty() ? "" : " ") + std::to_string(s->Order);
  return out;
}

}  // namespace

TEST(Stylesheet, RulesSelectorsAndOrder)
{
  TQuillonStylesheet sheet;
  // "c!" is no valid selector, so its whole rule goes: no selector, no style, and no order number
  // used up, which is why d gets 2.
  sheet.Parse("a, b {color: red} c! {color: blue} d {color: blue}", "", 0, nullptr, true);
  ASSERT_EQ(sheet.Selectors.size(), 3u);
  EXPECT_EQ(Tags(sheet), "a b d");
  // The selectors of one rule point to the same style object, so three selectors here need only
  // two styles.
  EXPECT_EQ(sheet.Selectors[0]->Style, sheet.Selectors[1]->Style);
  EXPECT_NE(sheet.Selectors[1]->Style, sheet.Selectors[2]->Style);
  EXPECT_EQ(sheet.Styles.size(), 2u);
  EXPECT_EQ(sheet.Selectors[0]->Order, 0);
  EXPECT_EQ(sheet.Selectors[1]->Order, 1);
  EXPECT_EQ(sheet.Selectors[2]->Order, 2);
  EXPECT_TRUE(sheet.Selectors[0]->Style->HasProperty(qsid_color));

  TQuillonStylesheet dropped;
  dropped.Parse("a! {color: red} b {color: blue}", "", 0, nullptr, true);
  ASSERT_EQ(dropped.Selectors.size(), 1u);
  EXPECT_EQ(dropped.Selectors[0]->Order, 0);
  EXPECT_EQ(dropped.Styles.size(), 1u);
}

TEST(Stylesheet, OneLongSelectorList)
{
  // Read out of the rule's own tokens, one selector at a time: every selector is kept, in order.
  std::string css = "a";
  // Odd positions get b and even ones a, so the last selector, at index 19999, must be b.
  for (int i = 1; i < 20000; ++i)
    css += i % 2 ? ",b" : ",a";
  css += "{color:red}";
  TQuillonStylesheet sheet;
  sheet.Parse(css, "", 0, nullptr, true);
  ASSERT_EQ(sheet.Selectors.size(), 20000u);
  EXPECT_EQ(sheet.Styles.size(), 1u);
  EXPECT_EQ(StringIdToName(sheet.Selectors[0]->Compound->TagId), "a");
  EXPECT_EQ(StringIdToName(sheet.Selectors[19999]->Compound->TagId), "b");
  EXPECT_EQ(sheet.Selectors[19999]->Order, 19999);
}

TEST(Stylesheet, AtRules)
{
  // A plain rule after the at-rule shows that parsing resumes in the right place: "@keyframes k {
  // from {} } p {}" must give "p" alone, with "from" not taken for a selector. Two true conditions
  // with no "and" or "or" between them make the whole condition fail.
  struct Case {
    const char* css;
    const char* tags;
  } cases[] = {
      {"@supports (display: block) { p {} }", "p"},
      {"@supports (DISPLAY: block) { p {} }", "p"},
      {"@supports (display: nonsense) { p {} }", ""},
      {"@supports (foo: bar) { p {} }", ""},
      {"@supports not (foo: bar) { p {} }", "p"},
      {"@supports not (display: block) { p {} }", ""},
      {"@supports (a: b) and (c: d) or (e: f) { p {} }", ""},
      {"@supports (display: block) and (color: red) { p {} }", "p"},
      {"@supports (display: block) or (foo: bar) { p {} }", "p"},
      {"@supports ((display: block) and (color: red)) { p {} }", "p"},
      {"@supports selector(a > b) { p {} }", "p"},
      {"@supports selector(a >) { p {} }", ""},
      {"@supports SELECTOR(:not(a)) { p {} }", "p"},
      {"@supports (display: block) (color: red) { p {} }", ""},
      {"@supports { p {} }", ""},
      {"@supports (display: block);", ""},
      {"@layer base { p {} } q {}", "p q"},
      {"@layer base; p {}", "p"},
      {"@layer a { @layer b { p {} } }", "p"},
      {"@import 'x.css'; p {}", "p"},
      {"@charset \"utf-8\"; p {}", "p"},
      {"@keyframes k { from {} } p {}", "p"},
      {"@page { margin: 1cm } p {}", "p"},
      {"@media screen { p {} } q {}", "p q"},
      {"@media print;", ""},
      {"@font-face { font-family: X; src: url(x.ttf) } p {}", "p"},
  };
  for (const Case& c : cases) {
    TQuillonStylesheet sheet;
    sheet.Parse(c.css, "", 0, nullptr, true);
    EXPECT_EQ(Tags(sheet), c.tags) << c.css;
  }
}

TEST(Stylesheet, SupportsDepthIsBounded)
{
  // The innermost condition is true and a few parentheses are accepted in AtRules, so the empty
  // result comes from the 300 levels alone.
  std::string css = "@supports ";
  for (int i = 0; i < 300; ++i)
    css += "(";
  css += "display: block";
  for (int i = 0; i < 300; ++i)
    css += ")";
  css += " { p {} }";
  TQuillonStylesheet sheet;
  sheet.Parse(css, "", 0, nullptr, true);
  EXPECT_EQ(Tags(sheet), "");
}

TEST(Stylesheet, NestedMediaGivesTheConjunction)
{
  TQuillonStylesheet sheet;
  sheet.Parse("@media screen { @media (min-width: 10px) { p {} } q {} } r {}", "", 0, nullptr, true);
  ASSERT_EQ(sheet.Selectors.size(), 3u);
  const TQuillonMediaQueryListList* p = sheet.Selectors[0]->Media;
  const TQuillonMediaQueryListList* q = sheet.Selectors[1]->Media;
  ASSERT_NE(p, nullptr);
  ASSERT_NE(q, nullptr);
  // p carries the outer and the inner list, q just the outer one. The outer list is one shared
  // object, so the sheet stores two lists for three uses.
  EXPECT_EQ(p->Lists.size(), 2u);
  EXPECT_EQ(q->Lists.size(), 1u);
  EXPECT_EQ(p->Lists[0], q->Lists[0]);
  EXPECT_EQ(sheet.Selectors[2]->Media, nullptr);
  EXPECT_EQ(sheet.MediaLists.size(), 2u);

  sheet.ApplyMediaFeatures(Screen(800, 600));
  EXPECT_TRUE(p->GetIsUsed());
  EXPECT_TRUE(q->GetIsUsed());
  // A width of 5 fails "min-width: 10px" but is still a screen, so p is switched off and q stays
  // on.
  sheet.ApplyMediaFeatures(Screen(5, 600));
  EXPECT_FALSE(p->GetIsUsed());
  EXPECT_TRUE(q->GetIsUsed());
  TQuillonMediaFeatures print = Screen(800, 600);
  print.MediaType = 2;
  sheet.ApplyMediaFeatures(print);
  EXPECT_FALSE(p->GetIsUsed());
  EXPECT_FALSE(q->GetIsUsed());
}

TEST(Stylesheet, TakesOverAGivenMediaListList)
{
  TQuillonStylesheet sheet;
  // The test never deletes this object: passing it to Parse makes the sheet its owner, along with
  // the "screen" list released into it.
  auto* attribute = new TQuillonMediaQueryListList;
  attribute->Add(ParseMediaQueryList("screen").release());
  sheet.Parse("@media (min-width: 10px) { p {} } q {}", "", 0, attribute, true);
  sheet.Parse("r {}", "", 0, attribute, true);  // the same list list again is not taken twice
  ASSERT_EQ(sheet.Selectors.size(), 3u);
  EXPECT_EQ(sheet.Selectors[1]->Media, attribute);
  EXPECT_EQ(sheet.Selectors[2]->Media, attribute);
  // p needs a combination of its own, made of "screen" and the block's width condition, while q
  // and r use the given object itself.
  EXPECT_EQ(sheet.Selectors[0]->Media->Lists.size(), 2u);
  EXPECT_EQ(sheet.MediaLists.size(), 2u);
  EXPECT_EQ(sheet.MediaListLists.size(), 2u);
}

TEST(Stylesheet, IndexesUseTheSubjectOnly)
{
  TQuillonStylesheet sheet;
  EXPECT_EQ(sheet.GetUnindexedSelectors(), nullptr);
  // The order numbers run from 0 for "#main .x div" to 7 for the last "div"; the expectations
  // below are written in them.
  sheet.Parse("#main .x div {} .a.b {} p#x {} * {} [href] {} p {} .a {} div {}", "", 0, nullptr, true);
  EXPECT_EQ(sheet.GetSelectorsByTag(GetStringId("div")), nullptr);  // not built yet
  sheet.SortSelectors();
  // Cascade order: "*" and "[href]" (0,0,0,0 / 0,0,1,0) ... every list keeps it.
  EXPECT_EQ(Tags(sheet.GetSelectorsByTag(GetStringId("div"))), "7 0");
  // ".a" comes before ".a.b" although it was written later, because sorting puts lower specificity
  // first.
  EXPECT_EQ(Tags(sheet.GetSelectorsByClass(GetOrAddStringId("a"))), "6 1");
  EXPECT_EQ(Tags(sheet.GetSelectorsById(GetOrAddStringId("x"))), "2");
  // Only the plain "p" is here: "p#x" is filed under its id and not under its tag as well.
  EXPECT_EQ(Tags(sheet.GetSelectorsByTag(GetStringId("p"))), "5");
  EXPECT_EQ(Tags(sheet.GetUnindexedSelectors()), "3 4");
  // ".a.b" is filed once, under its first class. "#main" is an ancestor and not the subject, so it
  // gets no entry either.
  EXPECT_EQ(sheet.GetSelectorsByClass(GetOrAddStringId("b")), nullptr);
  EXPECT_EQ(sheet.GetSelectorsById(GetOrAddStringId("main")), nullptr);
}

TEST(Stylesheet, IsMediaChanged)
{
  TQuillonStylesheet sheet;
  sheet.Parse("@media (min-width: 600px) { p {} } @media (prefers-color-scheme: dark) { q {} }", "", 0, nullptr,
              true);
  const TQuillonMediaFeatures base = Screen(800, 600);
  // Height and resolution change, but no query in this sheet asks about them, so the answer must
  // be false.
  TQuillonMediaFeatures taller = base;
  taller.Height = 1000;
  taller.Resolution = 192;
  // Going from 800 to 500 crosses the 600px limit and flips the first query.
  TQuillonMediaFeatures narrow = base;
  narrow.Width = 500;
  TQuillonMediaFeatures dark = base;
  dark.PrefersDark = 1;
  EXPECT_FALSE(sheet.IsMediaChanged(base, taller));
  EXPECT_FALSE(sheet.IsMediaChanged(base, base));
  EXPECT_TRUE(sheet.IsMediaChanged(base, narrow));
  EXPECT_TRUE(sheet.IsMediaChanged(base, dark));
  TQuillonStylesheet plain;
  plain.Parse("p {}", "", 0, nullptr, true);
  EXPECT_FALSE(plain.IsMediaChanged(base, narrow));
}

TEST(Stylesheet, FontFacesOnlyWhenARegistryIsSet)
{
  const char* css = "@font-face { font-family: 'My Font'; src: url(a.ttf) } @font-face { src: url(b.ttf) }";
  // FontFaces is left unset here, so both rules must parse with no registry to fill.
  TQuillonStylesheet master;
  master.Parse(css, "http://h/", 0, nullptr, true);
  // Declared before the sheet that points into it, so it is destroyed later.
  TQuillonFontFaceRegistry registry;
  TQuillonStylesheet document;
  document.FontFaces = &registry.Entries;
  document.Parse(css, "http://h/", 0, nullptr, true);
  // The second rule has no font-family and is dropped, leaving one entry.
  ASSERT_EQ(registry.Entries.size(), 1u);
  EXPECT_EQ(registry.Entries[0]->Family, "My Font");
  EXPECT_EQ(registry.Entries[0]->BaseUrl, "http://h/");
}

TEST(Stylesheet, QuirksLowersSelectorNames)
{
  TQuillonStylesheet quirks, limited;
  // Class names are lowered in quirks mode only; the sheet parsed with 2 keeps the capital F.
  quirks.Parse(".Foo {}", "", StylesheetQuirks, nullptr, true);
  limited.Parse(".Foo {}", "", 2, nullptr, true);
  EXPECT_EQ(quirks.Selectors[0]->Compound->Conditions[0].Value, "foo");
  EXPECT_EQ(limited.Selectors[0]->Compound->Conditions[0].Value, "Foo");
}
