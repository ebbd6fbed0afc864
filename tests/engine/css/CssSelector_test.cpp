/*
 * Checks how selector text becomes chains of compounds, how those chains are weighed and sorted,
 * and how An+B arguments are read. The table tests for chains and specificity send each text
 * through Parse and compare what Describe or Spec makes of it, so a wrong result shows as a
 * readable difference. Specificity is calculated on the parsed chain before it is compared or
 * sorted on. The tests of list flags and token taking start one step earlier, from nested tokens.
 */
#include "Quillon.CssSelector.h"

#include <gtest/gtest.h>

#include "JsonLite.h"
#include "Quillon.CssParser.h"
#include "Quillon.StringId.h"
#include "TestSupport.h"

namespace {

TQuillonCssSelectorList Parse(const std::string& text, uint8_t flags = 0, bool quirks = false)
{
  return ParseSelectorText(text, flags, quirks);
}

// The chain from the subject leftwards as text: tag#id.class[attr]:pseudo, joined by combinators.
std::string Describe(const TQuillonCssSelector* s)
{
  std::string out;
  // The walk starts at the subject and follows Left, so each step goes in front of the text so
  // far. The combinator belongs to the compound on its right: for a>b the first pass gives ">b"
  // and the second puts "a" before it.
  for (; s; s = s->Left.get()) {
    std::string step = StringIdToName(s->Compound->TagId);
    for (const TQuillonAttrSelector& c : s->Compound->Conditions) {
      switch (c.Kind) {
      case TQuillonSelectorKind::skId:
        step += "#" + c.Value;
        break;
      case TQuillonSelectorKind::skClass:
        step += "." + c.Value;
        break;
      case TQuillonSelectorKind::skAttribute:
        step += "[" + StringIdToName(c.NameId) + (c.Operator ? std::string(1, char(c.Operator)) + c.Value : "") +
                (c.CaseInsensitive ? " i" : "") + "]";
        break;
      case TQuillonSelectorKind::skPseudoClass:
        step += ":" + StringIdToName(c.NameId) + (c.IsWhere ? "/where" : "");
        // Only the number of nested selectors is printed, which is enough to show dropped members.
        // A null list prints nothing, as for :lang(en), while an empty list prints (0), as for
        // :where().
        if (c.Selectors)
          step += "(" + std::to_string(c.Selectors->size()) + ")";
        break;
      case TQuillonSelectorKind::skPseudoElement:
        step += "::" + StringIdToName(c.NameId);
        break;
      }
    }
    out = s->Left ? std::string(1, char(s->Combinator)) + step + out : step + out;
  }
  return out;
}

std::string Spec(const TQuillonSpecificity& s)
{
  return std::to_string(s.A) + "," + std::to_string(s.B) + "," + std::to_string(s.C) + "," + std::to_string(s.D);
}

}  // namespace

TEST(CssSelector, ParsesChainsAndConditions)
{
  // Tag and pseudo names are lowered, classes keep their case, and a namespace prefix is dropped.
  // The attribute's name decides how its value compares: type and lang ignore case and data-x does
  // not, unless an i or s in the brackets says otherwise. One bad member empties the whole list,
  // but :is() and the list after "of" merely drop it.
  struct Case {
    const char* text;
    const char* expected;  // one description per member, "|" between; "" for an empty list
  } cases[] = {
      {"A > B", "a>b"},
      {"a>b", "a>b"},
      {"a b+c ~ d", "a b+c~d"},
      {"a ", "a"},
      {"DIV.Foo", "div.Foo"},
      {"#x.y[href]", "*#x.y[href]"},
      {"*|p, |q, ns|r", "p|q|r"},
      {"p::after", "p::after"},
      {"p:before", "p::before"},
      {"a:any-link:focus-visible", "a:link:focus"},
      {":IS(.a, ::before, .b)", "*:is(2)"},
      {":where()", "*:is/where(0)"},
      {":not(.a, #b)", "*:not(2)"},
      {"li:nth-child(2n+1 of .x, ::after)", "li:nth-child(1)"},
      {"p:lang(en)", "p:lang"},
      {"[type=TEXT]", "*[type=text i]"},
      {"[data-x=TEXT]", "*[data-x=TEXT]"},
      {"[type=TEXT s]", "*[type=TEXT]"},
      {"[data-x=TEXT i]", "*[data-x=text i]"},
      {"[lang|=en]", "*[lang|en i]"},
      {"[ x ^= 'y' ]", "*[x^y]"},
      {"a, b", "a|b"},
      // Invalid lists.
      {"a,", ""},
      {",a", ""},
      {"a >", ""},
      {"> a", ""},
      {"a,,b", ""},
      {"a:unknown", ""},
      {"a::first-line", ""},
      {"a:foo()", ""},
      {":not(::before)", ""},
      {":not()", ""},
      {"[x=y z]", ""},
      {"[x=y q]", ""},
      {"[=y]", ""},
      {"a#1x", ""},
      {".a*", ""},
      {"a!", ""},
      {"p::before.x", ""},
      {":nth-child(2n+)", ""},
      {":nth-of-type(odd of .x)", ""},
      {":nth-child(99999999999n)", ""},
  };
  for (const Case& c : cases) {
    const auto list = Parse(c.text);
    std::string got;
    for (const auto& s : list)
      got += (got.empty() ? "" : "|") + Describe(s.get());
    EXPECT_EQ(got, c.expected) << c.text;
  }
}

TEST(CssSelector, QuirksLowersClassAndIdOnly)
{
  auto list = Parse("DIV#Main.Foo", 0, true);
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0]->Compound->TagId, 37);
  EXPECT_EQ(Describe(list[0].get()), "div#main.foo");
  list = Parse("DIV#Main.Foo");
  EXPECT_EQ(Describe(list[0].get()), "div#Main.Foo");
  EXPECT_EQ(list[0]->Compound->Conditions[1].NameId, GetOrAddStringId("Foo"));
}

TEST(CssSelector, NthArguments)
{
  // Each form comes down to the pair A and B: odd is 2n+1, even is 2n+0, a bare n is 1n+0 and a
  // lone +5 is 0n+5. A trailing "of p" does not change the pair.
  struct Case {
    const char* text;
    int32_t a, b;
  } cases[] = {
      {":nth-child( 2N + 1 )", 2, 1}, {":nth-child(-n+3)", -1, 3}, {":nth-child(n)", 1, 0},
      {":nth-child(+5)", 0, 5},       {":nth-child(odd)", 2, 1},  {":nth-last-of-type(even)", 2, 0},
      {":nth-child(n of p)", 1, 0},
  };
  for (const Case& c : cases) {
    const auto list = Parse(c.text);
    ASSERT_EQ(list.size(), 1u) << c.text;
    const TQuillonAttrSelector& cond = list[0]->Compound->Conditions[0];
    EXPECT_EQ(cond.A, c.a) << c.text;
    EXPECT_EQ(cond.B, c.b) << c.text;
  }
}

TEST(CssSelector, Specificity)
{
  // Ids count in B, classes, attributes and pseudo-classes in C, tags and pseudo-elements in D.
  // :is() and :not() weigh as much as their heaviest argument, :where() nothing, and :nth-child()
  // one pseudo-class plus the heaviest selector after "of". In "ul li > a.x#y" three tags, one
  // class and one id give 0,1,1,3.
  struct Case {
    const char* text;
    const char* expected;
  } cases[] = {
      {"*", "0,0,0,0"},
      {"::after", "0,0,0,1"},
      {"p::after", "0,0,0,2"},
      {"#a .b c", "0,1,1,1"},
      {":not(#a, .b)", "0,1,0,0"},
      {":is(p, .x)", "0,0,1,0"},
      {":where(#a)", "0,0,0,0"},
      {":nth-child(2n of .a)", "0,0,2,0"},
      {":nth-child(2n)", "0,0,1,0"},
      {"a[href]:hover", "0,0,2,1"},
      {"ul li > a.x#y", "0,1,1,3"},
  };
  for (const Case& c : cases) {
    auto list = Parse(c.text);
    ASSERT_EQ(list.size(), 1u) << c.text;
    list[0]->CalcSpecificity();
    EXPECT_EQ(Spec(list[0]->Specificity), c.expected) << c.text;
  }
}

TEST(CssSelector, SortKeepsSourceOrderWithinEqualSpecificity)
{
  // Lowest specificity comes first and Order breaks ties. So * leads, a and b keep their order, "a
  // b" follows with two tags, then the classes, and #x ends up last although it was handed in
  // first.
  TQuillonCssSelectorList list;
  const char* texts[] = {"#x", "a", ".c", "b", "a b", ".d", "*"};
  int order = 0;
  for (const char* t : texts) {
    auto parsed = Parse(t);
    parsed[0]->Order = order++;
    parsed[0]->CalcSpecificity();
    list.push_back(std::move(parsed[0]));
  }
  SortCssSelectors(list);
  std::string got;
  for (const auto& s : list)
    got += Describe(s.get()) + ";";
  EXPECT_EQ(got, "*;a;b;a b;*.c;*.d;*#x;");

  // Many selectors of equal specificity, handed in shuffled order numbers.
  TQuillonCssSelectorList many;
  const int count = 10000;
  for (int i = 0; i < count; ++i) {
    auto parsed = Parse(i % 3 == 0 ? "a" : "b");
    // 7919 shares no factor with 10000, so the products modulo count take each value from 0 to
    // 9999 once, and after sorting Order can be expected to equal the index. The largest product,
    // about 79 million, fits in an int.
    parsed[0]->Order = (i * 7919) % count;
    parsed[0]->CalcSpecificity();
    many.push_back(std::move(parsed[0]));
  }
  many.push_back(std::move(Parse(".hi")[0]));
  // The smallest Order on the heaviest selector shows that specificity is compared first: it must
  // still end up last.
  many.back()->Order = -1;
  many.back()->CalcSpecificity();
  SortCssSelectors(many);
  for (int i = 0; i < count; ++i)
    ASSERT_EQ(many[static_cast<size_t>(i)]->Order, i);
  EXPECT_EQ(many.back()->Order, -1);
}

TEST(CssSelector, ParseSelectorListFlags)
{
  auto tokens = TQuillonCssTokenizer::Tokenize(".a, b!, ::before, .c");
  NestCssTokens(*tokens);
  // Without a flag the broken "b!" empties the list. The forgiving flag drops just that member and
  // leaves three, and refusing pseudo-elements drops ::before as well. The same tokens serve all
  // three calls, so parsing must leave them in place.
  EXPECT_EQ(ParseSelectorList(*tokens, 0, false).size(), 0u);
  EXPECT_EQ(ParseSelectorList(*tokens, SelectorListForgiving, false).size(), 3u);
  EXPECT_EQ(ParseSelectorList(*tokens, SelectorListForgiving | SelectorListNoPseudoElements, false).size(), 2u);
  auto list = Parse("a > p::before");
  ASSERT_EQ(list.size(), 1u);
  EXPECT_TRUE(list[0]->HasCondition(TQuillonSelectorKind::skPseudoElement, {}));
  EXPECT_TRUE(list[0]->HasCondition(TQuillonSelectorKind::skPseudoElement, "BEFORE"));
  EXPECT_FALSE(list[0]->HasCondition(TQuillonSelectorKind::skPseudoElement, "after"));
}

TEST(CssSelector, TakingAListReadsWhatParsingReadsAndFreesItsTokens)
{
  // A style sheet reads a rule's selectors out of its prelude, freeing each selector's tokens as
  // it goes, so that a list of a million selectors is not held twice.
  const struct {
    const char* text;
    uint8_t flags;
  } cases[] = {
      {"a, b > c, .d:is(e, f)", 0},
      {".a, b!, ::before, .c", 0},
      {".a, b!, ::before, .c", SelectorListForgiving},
      {".a, b!, ::before, .c", SelectorListForgiving | SelectorListNoPseudoElements},
      {"a,", 0},
      {",a", SelectorListForgiving},
      {"", 0},
  };
  for (const auto& c : cases) {
    auto tokens = TQuillonCssTokenizer::Tokenize(c.text);
    NestCssTokens(*tokens);
    std::string parsed, taken;
    // Parsing has to come first, since taking the list empties the tokens.
    for (const auto& s : ParseSelectorList(*tokens, c.flags, false))
      parsed += Describe(s.get()) + ";";
    for (const auto& s : TakeSelectorList(*tokens, c.flags, false))
      taken += Describe(s.get()) + ";";
    EXPECT_EQ(taken, parsed) << c.text;
    EXPECT_TRUE(tokens->Empty()) << c.text;
  }
}

TEST(CssSelector, LongChainsAreFreedWithoutDeepRecursion)
{
  std::string text;
  // The 200000 rounds add one tag each and the final b makes 200001, the number expected in D. The
  // chain is freed when list goes out of scope, where a destructor recursing along Left would need
  // a stack frame for each compound.
  for (int i = 0; i < 200000; ++i)
    text += "a>";
  text += "b";
  auto list = Parse(text);
  ASSERT_EQ(list.size(), 1u);
  list[0]->CalcSpecificity();
  EXPECT_EQ(list[0]->Specificity.D, 200001);
}

// Each case as :nth-child() reads its argument: tokenized, token texts joined, ParseAnB.
TEST(CssSelector, AnBSuite)
{
  WL_REQUIRE_TESTDATA("css-parsing-tests/An+B.json");
  const wltest::JsonValue cases = wltest::ParseJson(wltest::ReadFileText(wltest::TestData("css-parsing-tests/An+B.json")));
  wltest::ExpectedFailures expected({});
  // Inputs and expected results alternate in the array, so the loop steps by two; testing i + 1
  // keeps a last input without a result from being read.
  for (size_t i = 0; i + 1 < cases.Array.size(); i += 2) {
    const std::string input = cases[i].String;
    auto tokens = TQuillonCssTokenizer::Tokenize(input);
    std::string text;
    CssTokensToText(text, *tokens, 0, -1, false);
    const TQuillonAnB r = ParseAnB(text);
    const wltest::JsonValue& want = cases[i + 1];
    bool ok;
    std::string detail;
    if (want.Array.size() == 2) {
      ok = r.Valid && r.A == static_cast<int32_t>(want[0].Number) && r.B == static_cast<int32_t>(want[1].Number);
    } else {
      ok = !r.Valid;
    }
    detail = r.Valid ? std::to_string(r.A) + "n+" + std::to_string(r.B) : "invalid";
    expected.Check(input, ok, detail);
  }
}

TEST(CssSelector, AnBStaysWithinSigned32Bits)
{
  // Values outside the signed 32-bit range are refused, not clamped: 2147483647 passes and
  // 2147483648 fails, while -2147483648 is still allowed. Spaces may surround the sign before B,
  // but a sign with no number after it fails.
  struct Case {
    const char* text;
    bool valid;
    int32_t a, b;
  } cases[] = {
      {"2147483647", true, 0, 2147483647},    {"-2147483648", true, 0, INT32_MIN},
      {"2147483648", false, 0, 0},            {"-2147483649", false, 0, 0},
      {"2147483647n-2147483648", true, 2147483647, INT32_MIN},
      {"2147483648n", false, 0, 0},           {"n+99999999999999999999", false, 0, 0},
      {"  -N  -  4 ", true, -1, -4},          {"2n+", false, 0, 0},
      {"", false, 0, 0},                      {"n-", false, 0, 0},
  };
  for (const Case& c : cases) {
    const TQuillonAnB r = ParseAnB(c.text);
    EXPECT_EQ(r.Valid, c.valid) << c.text;
    if (c.valid) {
      EXPECT_EQ(r.A, c.a) << c.text;
      EXPECT_EQ(r.B, c.b) << c.text;
    }
  }
}
