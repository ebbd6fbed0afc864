/*
 * Checks the CSS parser by turning token trees, rules and declarations into compact text, so that
 * whole results compare as strings in tables. Rules and Declarations run a text through the
 * tokenizer and the parser, then through the Show functions, which call each other for nested
 * content. The later tests work on token lists from ParseCssTokens and look at nesting depth, list
 * helpers, ownership and whitespace removal.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "Quillon.CssParser.h"

namespace {

// Component values as text: blocks and functions spelled out, whitespace as "_".
std::string Show(const TQuillonCssTokenList& list);

std::string Show(const TQuillonCssToken* t)
{
  // Comes before the general case because a function is spelled with its name, not with a bare
  // bracket.
  if (t->Kind == cssTokFunctionValue)
    return t->Value + "(" + Show(*t->Children) + ")";
  if (t->HasChildren()) {
    // The kind of a block encodes its opening bracket as -100 minus the character code: '(' is 40,
    // so kind -140 gives 40 back.
    char open = static_cast<char>(-100 - t->Kind);
    return std::string(1, open) + Show(*t->Children) + ClosingBracket(open);
  }
  if (t->Kind == cssTokWhitespace)
    return "_";
  return t->Text.empty() ? t->Value : t->Text;
}

std::string Show(const TQuillonCssTokenList& list)
{
  std::string out;
  for (const TQuillonCssToken* t : list)
    out += (out.empty() ? "" : " ") + Show(t);
  return out;
}

// Qualified rules start with Q and at-rules with @ and their name. A rule without a block ends in
// ";", which keeps it distinct from one with an empty block, shown as {}.
std::string ShowRules(const TQuillonCssRawRuleList& rules)
{
  std::string out;
  for (const auto& r : rules) {
    if (!out.empty())
      out += " || ";
    out += r->IsAtRule ? "@" + r->Name + " " : "Q ";
    out += "[" + Show(*r->Prelude) + "]";
    out += r->Block ? " {" + Show(*r->Block->Children) + "}" : " ;";
  }
  return out;
}

std::string Rules(const std::string& css, bool topLevel)
{
  auto tokens = TQuillonCssTokenizer::Tokenize(css);
  return ShowRules(ParseCssRuleList(*tokens, topLevel));
}

// A "!" after the value stands for the important flag. Rules nested among the declarations come
// back in a list of their own and are printed last, whatever their place in the text.
std::string Declarations(const std::string& css)
{
  auto tokens = TQuillonCssTokenizer::Tokenize(css);
  TQuillonCssRawDeclarationList declarations;
  TQuillonCssRawRuleList rules;
  ParseCssDeclarationList(*tokens, declarations, rules);
  std::string out;
  for (const auto& d : declarations)
    out += d.Name + "=[" + Show(*d.Value) + "]" + (d.Important ? "!" : "") + ";";
  if (!rules.empty())
    out += " rules: " + ShowRules(rules);
  return out;
}

// A block left open at the end of the text still counts, while a qualified rule that never reaches
// a block is dropped. Comment markers are skipped at top level only, and a stray } joins the next
// prelude.
TEST(CssParser, RuleLists)
{
  struct Case {
    std::string css;
    bool topLevel;
    std::string rules;
  } cases[] = {
      {"a{color:red}", true, "Q [a] {color : red}"},
      {"a{", true, "Q [a] {}"},
      {"a", true, ""},
      {"@media screen{p{}}", true, "@media [_ screen] {p {}}"},
      {"@import 'x';", true, "@import [_ 'x'] ;"},
      {"@import 'x'", true, "@import [_ 'x'] ;"},
      {"<!-- p{} -->", true, "Q [p] {}"},
      {"<!-- p{}", false, "Q [<!-- _ p] {}"},
      {"a{} /* c */ b {}", true, "Q [a] {} || Q [b _] {}"},
      {"a{}}b{}", true, "Q [a] {} || Q [} b] {}"},
      {"f(x{y}) {}", true, "Q [f(x {y}) _] {}"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Rules(c.css, c.topLevel), c.rules) << c.css;
    // Taken rather than copied: the same rules, made of the text's own tokens, whose places in
    // the text's list are left empty.
    auto tokens = TQuillonCssTokenizer::Tokenize(c.css);
    // Keeps the raw pointers, because taking the rules empties places in the list and the tokens
    // could no longer be found there.
    const std::vector<TQuillonCssToken*> before = tokens->Items();
    const TQuillonCssRawRuleList rules = TakeCssRuleList(*tokens, c.topLevel);
    EXPECT_EQ(ShowRules(rules), c.rules) << c.css;
    for (const auto& r : rules)
      for (const TQuillonCssToken* t : *r->Prelude) {
        const auto at = std::find(before.begin(), before.end(), t);
        if (t->HasChildren())
          continue;  // a block or function is built anew around the tokens it takes
        ASSERT_NE(at, before.end()) << c.css;
        // The emptied place shows that the token was moved. If it were still filled, two lists
        // would hold the same token.
        EXPECT_EQ((*tokens)[static_cast<int>(at - before.begin())], nullptr) << c.css;
      }
  }
}

// Ordinary names are lowercased, custom properties keep their case, and values are left as
// written. The important flag is cut off only at the very end of a value, so "b!important!" keeps
// all its tokens. A semicolon inside a function or block does not end the declaration, and "1px;"
// is skipped up to its semicolon.
TEST(CssParser, DeclarationLists)
{
  struct Case {
    std::string css;
    std::string declarations;
  } cases[] = {
      {"color : red !important", "color=[red]!;"},
      {"color: red ! IMPORTANT", "color=[red]!;"},
      {"color: !important", "color=[]!;"},
      {"color red", ""},
      {"--My-Var: X", "--My-Var=[X];"},
      {"COLOR: Red", "color=[Red];"},
      {"a:b; ; c:d", "a=[b];c=[d];"},
      {"1px; e:f", "e=[f];"},
      {"&:hover{x:y}", " rules: Q [& : hover] {x : y}"},
      {"@media x{}", " rules: @media [_ x] {}"},
      {"a: f(;) ; b: c", "a=[f(;)];b=[c];"},
      {"a: {;} x; b: c", "a=[{;} _ x];b=[c];"},
      {"a: important", "a=[important];"},
      {"a: b!important!", "a=[b ! important !];"},
      {"a:", "a=[];"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(Declarations(c.css), c.declarations) << c.css;
}

// Input nested deeper than the limit must still be consumed up to its matching brackets, or the
// text after it would land in the wrong place. The three top-level tokens are the block, the
// whitespace and the tail.
TEST(CssParser, NestingIsBoundedAndStaysAligned)
{
  const std::string css = std::string(300, '(') + "x" + std::string(300, ')') + " tail";
  auto tokens = ParseCssTokens(css, cpfNest);
  ASSERT_EQ(tokens->Count(), 3);
  int depth = 0;
  const TQuillonCssToken* t = (*tokens)[0];
  // Each real level holds exactly one child. The walk ends at the first empty block, or at x if
  // nothing had been cut off.
  while (t->HasChildren()) {
    ++depth;
    if (t->Children->Empty())
      break;
    ASSERT_EQ(t->Children->Count(), 1) << depth;
    t = (*t->Children)[0];
  }
  // 256 real levels, then one empty block standing for everything deeper.
  EXPECT_EQ(depth, 257);
  EXPECT_TRUE(t->Children->Empty());
  EXPECT_EQ((*tokens)[1]->Kind, cssTokWhitespace);
  EXPECT_EQ((*tokens)[2]->Value, "tail");

  // The ")" within the square brackets must not close a function, even in the skipped depth. If it
  // counted, there would be 301 closings for 300 functions and one would be left over at the top.
  std::string deepFunctions;
  for (int i = 0; i < 300; ++i)
    deepFunctions += "f(";
  deepFunctions += "[)]" + std::string(300, ')') + " z";
  auto functions = ParseCssTokens(deepFunctions, cpfNest);
  ASSERT_EQ(functions->Count(), 3);
  EXPECT_EQ((*functions)[2]->Value, "z");
}

TEST(CssParser, ListUtilities)
{
  auto list = ParseCssTokens("a,,b", cpfNest);
  auto parts = SplitCssTokensByComma(*list);
  ASSERT_EQ(parts.size(), 3u);
  EXPECT_EQ(Show(*parts[0]), "a");
  EXPECT_TRUE(parts[1]->Empty());
  EXPECT_EQ(Show(*parts[2]), "b");
  // The parts only borrow their tokens, so the source list has to outlive them.
  EXPECT_FALSE(parts[0]->OwnsObjects);
  // There is always one part more than there are commas, so an empty list gives one empty part and
  // "a," gives two.
  EXPECT_EQ(SplitCssTokensByComma(TQuillonCssTokenList()).size(), 1u);
  EXPECT_EQ(SplitCssTokensByComma(*ParseCssTokens("a,", cpfNest)).size(), 2u);

  // An empty function or block spoils the value, also when nested as in f(g()). So do a stray
  // closing bracket, a broken string, a malformed url and an empty list.
  struct Validity {
    std::string css;
    bool valid;
  } values[] = {{"a )", false}, {"f(a)", true}, {"f()", false}, {"a ()", false}, {"", false},
                {"a [b]", true}, {"'x\n", false}, {"url(a b)", false}, {"f(g())", false}};
  for (const auto& v : values)
    EXPECT_EQ(IsValidCssValue(*ParseCssTokens(v.css, cpfNest)), v.valid) << v.css;
  // The second argument is the index where checking starts: from 2 in "! a b" the "!" is passed
  // over, and from 1 in "a" nothing is left, which is invalid.
  EXPECT_FALSE(IsValidDeclarationValue(*ParseCssTokens("a !b", cpfNest), 0));
  EXPECT_TRUE(IsValidDeclarationValue(*ParseCssTokens("! a b", cpfNest), 2));
  EXPECT_FALSE(IsValidDeclarationValue(*ParseCssTokens("a", cpfNest), 1));
  EXPECT_FALSE(IsValidDeclarationValue(*ParseCssTokens("a;", cpfNest), 0));

  // Seven tokens, whitespace included. Negative indexes count from the end, so -3 is index 4, the
  // c, and the count of 100 is cut to the three tokens that remain. An index out of range finds or
  // deletes nothing.
  auto many = ParseCssTokens("a b c d", cpfNest);
  EXPECT_EQ(CssTokenAt(*many, -1)->Value, "d");
  EXPECT_EQ(CssTokenAt(*many, 7), nullptr);
  EXPECT_EQ(CssTokenAt(*many, -8), nullptr);
  DeleteCssTokens(*many, -3, 100);
  EXPECT_EQ(Show(*many), "a _ b _");
  DeleteCssTokens(*many, 10, 1);
  EXPECT_EQ(many->Count(), 4);
  TrimCssWhitespace(*many);
  EXPECT_EQ(Show(*many), "a _ b");
  int i = 1;
  EXPECT_TRUE(SkipWhitespaceTokens(*many, i));
  EXPECT_EQ(i, 2);
  EXPECT_FALSE(SkipWhitespaceTokens(*many, i));

  auto nested = ParseCssTokens("f(a, [b])", cpfNest);
  // The caller owns the clone. It is deep: the children print the same but are different objects.
  std::unique_ptr<TQuillonCssToken> copy(CloneCssToken((*nested)[0]));
  EXPECT_EQ(Show(copy.get()), "f(a , _ [b])");
  EXPECT_NE((*copy->Children)[0], (*(*nested)[0]->Children)[0]);
  EXPECT_EQ(CloneCssToken(nullptr), nullptr);
}

// Receives the neighbours of a whitespace token and returns true to keep it. Either may be null,
// since whitespace at the edge of a list has a neighbour on one side only.
bool KeepAroundLessThan(const TQuillonCssToken* before, const TQuillonCssToken* after)
{
  return before && after && before->Kind == '<' && after->Kind == '=';
}

TEST(CssParser, WhitespaceRemoval)
{
  auto list = ParseCssTokens("( a < = b ) f( x )", cpfNest | cpfRemoveWhitespace, KeepAroundLessThan);
  EXPECT_EQ(Show(*list), "(a < _ = b) f(x)");

  // Long lists are decided on the list as it stood: "< _ _ =" keeps neither whitespace because
  // each sees a whitespace neighbour, unlike the in-place pass of short lists.
  std::string longCss;
  for (int i = 0; i < 30; ++i)
    longCss += "a ";
  longCss += "< =";
  // There are 63 tokens at first: 30 pairs of a and whitespace, then "<", whitespace and "=".
  // Removing the 30 unprotected whitespaces leaves 33, with the kept one second from the end.
  auto longList = ParseCssTokens(longCss, cpfNest | cpfRemoveWhitespace, KeepAroundLessThan);
  EXPECT_EQ(longList->Count(), 33);
  EXPECT_EQ(CssTokenAt(*longList, -2)->Kind, cssTokWhitespace);

  // Without a callback no whitespace survives. The space in "a b" is the separator Show adds; a
  // whitespace token would print as "_".
  auto plain = ParseCssTokens(" a  b ", cpfNest | cpfRemoveWhitespace);
  EXPECT_EQ(Show(*plain), "a b");
}

}  // namespace
