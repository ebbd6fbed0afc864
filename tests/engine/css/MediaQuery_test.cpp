/*
 * Checks media query parsing and evaluation from text to result. Most cases go through Matches,
 * which parses a query list and evaluates it against a feature set built by Screen. The other
 * tests look inside the parsed tree, call the three-valued logic and comparison helpers directly,
 * and follow a list of lists whose used state changes as new features are applied.
 */
#include "Quillon.MediaQuery.h"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

namespace {

// Viewport and device get the same size, so width and device-width queries agree. Fields not set
// here keep the struct's defaults, and the hover and pointer cases rely on those.
TQuillonMediaFeatures Screen(float width, float height)
{
  TQuillonMediaFeatures f;
  // 3 is the type the parser stores for "screen", as ParsedShape confirms.
  f.MediaType = 3;
  f.Width = f.DeviceWidth = width;
  f.Height = f.DeviceHeight = height;
  f.Color = 8;
  f.Resolution = 96;
  return f;
}

bool Matches(const std::string& text, const TQuillonMediaFeatures& f)
{
  // The parsed list is a temporary that lives until the end of this statement, so only the bool
  // outlives it.
  return ParseMediaQueryList(text)->Matches(f);
}

}  // namespace

TEST(MediaQuery, MatchesAsListedCases)
{
  const TQuillonMediaFeatures s800 = Screen(800, 600);
  const TQuillonMediaFeatures s600 = Screen(600, 400);
  // Ten pixels square tests the tolerance: 10 passes max-width 9.999995 because the values count
  // as equal there, yet a strict width > 9.999995 also holds. A square also counts as portrait.
  const TQuillonMediaFeatures s10 = Screen(10, 10);
  TQuillonMediaFeatures print = s800;
  print.MediaType = 2;
  // 1600 / 900 equals 16 / 9, so the ratio cases match with or without spaces around the slash.
  const TQuillonMediaFeatures wide = Screen(1600, 900);
  TQuillonMediaFeatures dark = s800;
  dark.PrefersDark = 1;
  // Rows only point at the feature sets above, so those must outlive the table. An unknown feature
  // fails both plain and under "not", but "or" with a true condition still matches. Mixing "and"
  // with "or" at one level fails unless parentheses group them. A bare 0 is a valid length, a bare
  // 10 is not.
  struct Case {
    const char* text;
    const TQuillonMediaFeatures* features;
    bool expected;
  } cases[] = {
      {"", &s800, true},
      {"   ", &s800, true},
      {"screen, print", &s800, true},
      {"screen, print", &print, true},
      {"tty, speech", &s800, false},
      {",", &s800, false},
      {"screen", &s800, true},
      {"screen", &print, false},
      {"SCREEN", &s800, true},
      {"only screen and (min-width: 600px)", &s600, true},
      {"only screen and (min-width: 600px)", &s800, true},
      {"(max-width: 9.999995px)", &s10, true},
      {"(width < 9.999995px)", &s10, false},
      {"(width > 9.999995px)", &s10, true},
      {"(width > 600px)", &s600, false},
      {"(width >= 600px)", &s600, true},
      {"(width = 600px)", &s600, true},
      {"(400px <= width <= 700px)", &s600, true},
      {"(700px >= width >= 400px)", &s600, true},
      {"(700px >= width >= 400px)", &s800, false},
      {"(400px < width > 300px)", &s600, false},
      {"(width < = 600px)", &s600, false},
      {"(width <= 600px)", &s600, true},
      {"(600px >= width)", &s600, true},
      {"not screen", &print, true},
      {"not screen", &s800, false},
      {"not (color)", &s800, false},
      {"not all and (monochrome)", &s800, true},
      {"(hover)", &s800, true},
      {"(any-hover: hover)", &s800, true},
      {"(prefers-reduced-motion)", &s800, false},
      {"(prefers-reduced-motion: no-preference)", &s800, true},
      {"(pointer: fine)", &s800, true},
      {"(pointer: coarse)", &s800, false},
      {"(orientation: portrait)", &s10, true},
      {"(orientation: landscape)", &s800, true},
      {"(prefers-color-scheme: dark)", &s800, false},
      {"(prefers-color-scheme: dark)", &dark, true},
      {"(prefers-color-scheme: light)", &s800, true},
      {"(aspect-ratio: 16/9)", &wide, true},
      {"(aspect-ratio: 16 / 9)", &wide, true},
      {"(min-aspect-ratio: 1/0)", &wide, false},
      {"(aspect-ratio: 1)", &s10, true},
      {"(min-resolution: 2dppx)", &s800, false},
      {"(resolution: 96dpi)", &s800, true},
      {"(resolution: 1x)", &s800, true},
      {"(max-resolution: infinite)", &s800, true},
      {"(width: 1em)", &s800, false},
      {"(width: 50%)", &s800, false},
      {"(foo(x) bar) or (color)", &s800, true},
      {"(foo() bar) or (color)", &s800, false},
      {"(foo: bar)", &s800, false},
      {"not (foo: bar)", &s800, false},
      {"(foo: bar) or screen", &s800, false},
      {"(foo: bar) or (color)", &s800, true},
      {"(width >= 600px) and (height >= 400px) or (color)", &s800, false},
      {"((width >= 600px) and (height >= 400px)) or (color)", &s800, true},
      {"xyz", &s800, false},
      {"layer", &s800, false},
      {"all", &print, true},
      {"screen and (color) and (min-color: 8)", &s800, true},
      {"screen and (color) or (min-color: 8)", &s800, false},
      {"(min-width: 500px) and (not (max-width: 700px))", &s800, true},
      {"(color-index)", &s800, false},
      {"(min-monochrome: 0)", &s800, true},
      {"(device-width: 800px)", &s800, true},
      {"(min-width: 0)", &s800, true},
      {"(min-width: 10)", &s800, false},
      {"(min-height: 6.25in)", &s800, true},
      {"(max-height: 6.26in)", &s600, true},
  };
  for (const Case& c : cases)
    EXPECT_EQ(Matches(c.text, *c.features), c.expected) << c.text;
  // 1em resolves to 16 pixels here, so a width of 16 matches where 800 did not.
  TQuillonMediaFeatures em = Screen(16, 16);
  EXPECT_TRUE(Matches("(width: 1em)", em));
}

TEST(MediaQuery, ParsedShape)
{
  // The comma separates two empty queries, and each becomes a negated type 1 query that matches
  // nothing. A wholly empty text, by contrast, matches.
  auto list = ParseMediaQueryList(",");
  ASSERT_EQ(list->Queries.size(), 2u);
  for (const auto& q : list->Queries) {
    EXPECT_TRUE(q->Negated);
    EXPECT_EQ(q->MediaType, 1);
  }
  list = ParseMediaQueryList("screen");
  ASSERT_EQ(list->Queries.size(), 1u);
  EXPECT_FALSE(list->Queries[0]->Negated);
  EXPECT_EQ(list->Queries[0]->MediaType, 3);
  list = ParseMediaQueryList("(700px >= width > 400px)");
  // This pointer is borrowed from the tree that list owns, so it must be fetched again once list
  // is reassigned.
  const TQuillonMediaFeature* f = list->Queries[0]->Condition->Items[0]->Feature.get();
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->Name, "width");
  // With two comparisons the first reads value first, 700 >= width, and the second reads width >
  // 400.
  EXPECT_EQ(f->Operator, MqGreaterEqual);
  EXPECT_EQ(f->Operator2, MqGreater);
  EXPECT_EQ(f->Value, 700);
  EXPECT_EQ(f->Value2, 400);
  list = ParseMediaQueryList("(min-width: 2cm)");
  f = list->Queries[0]->Condition->Items[0]->Feature.get();
  // 2 cm * 96 / 2.54 is about 75.59 pixels.
  EXPECT_NEAR(f->Value, 75.5905511811, 1e-4);
  // The min- prefix turns into an operator that reads width >= value, the opposite side from the
  // first half of a double range.
  EXPECT_EQ(f->Operator, MqGreaterEqual);
}

TEST(MediaQuery, ThreeValuedLogicAndComparison)
{
  const uint8_t F = MqFalse, T = MqTrue, U = MqUnknown;
  EXPECT_EQ(MqNot(U), U);
  // False decides an "and" whatever the unknown side is, just as true decides an "or"; otherwise
  // unknown carries through.
  EXPECT_EQ(MqAnd(U, F), F);
  EXPECT_EQ(MqAnd(U, T), U);
  EXPECT_EQ(MqOr(U, T), T);
  EXPECT_EQ(MqOr(U, F), U);
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // NaN fails ordered comparison and equals nothing, so only "not equal" holds.
  EXPECT_FALSE(CompareMediaValues(nan, MqLessEqual, 1));
  EXPECT_TRUE(CompareMediaValues(nan, MqNotEqual, 1));
  EXPECT_TRUE(CompareMediaValues(1.000001f, MqEqual, 1));
  EXPECT_FALSE(CompareMediaValues(1.000001f, MqNotEqual, 1));
  // 99 is no known operator, so the result is false even for equal operands.
  EXPECT_FALSE(CompareMediaValues(1, 99, 1));
  // Flipping swaps the operands' sides: a < b becomes b > a, while equality stays as it is.
  EXPECT_EQ(FlipMediaOperator(MqLess), MqGreater);
  EXPECT_EQ(FlipMediaOperator(MqGreaterEqual), MqLessEqual);
  EXPECT_EQ(FlipMediaOperator(MqEqual), MqEqual);
}

TEST(MediaQuery, ListListAppliesEveryList)
{
  TQuillonMediaQueryListList ll;
  // release gives up the caller's ownership, leaving the list list as the only holder of the
  // pointer.
  ll.Add(ParseMediaQueryList("screen").release());
  ll.Add(ParseMediaQueryList("(min-width: 700px)").release());
  EXPECT_FALSE(ll.GetIsUsed());
  EXPECT_TRUE(ll.ApplyMediaFeatures(Screen(800, 600)));
  EXPECT_TRUE(ll.GetIsUsed());
  // The return value tells whether the outcome changed, not what it is: 900 still satisfies both
  // lists, so nothing changes. At 600 the width list fails, so the call returns true although the
  // result is now unused.
  EXPECT_FALSE(ll.ApplyMediaFeatures(Screen(900, 600)));
  EXPECT_TRUE(ll.ApplyMediaFeatures(Screen(600, 600)));
  EXPECT_FALSE(ll.GetIsUsed());
}
