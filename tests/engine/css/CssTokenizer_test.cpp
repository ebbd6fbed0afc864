/*
 * Checks the tokenizer against a table of short style texts, and its helpers for number
 * conversion, character lookahead and turning tokens back into text. Tokens runs a text through
 * the tokenizer and Describe writes the result as one line, so each case compares two strings. The
 * later tests read the tokens' own fields, or build tokens by hand to serialise them.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "Quillon.CssTokenizer.h"

namespace {

// A compact picture of a token list: kind:value per token, "|" between tokens.
std::string Describe(const TQuillonCssTokenList& list)
{
  std::string out;
  for (const TQuillonCssToken* t : list) {
    if (!out.empty())
      out += "|";
    switch (t->Kind) {
    case cssTokWhitespace: out += "ws"; break;
    case cssTokIdent: out += "ident:" + t->Value; break;
    case cssTokFunction: out += "fn:" + t->Value; break;
    case cssTokAtKeyword: out += "at:" + t->Value; break;
    case cssTokHash: out += std::string(t->IsIdHash ? "id#" : "hash#") + t->Value; break;
    case cssTokString: out += "str:" + t->Value; break;
    case cssTokBadString: out += "badstr"; break;
    case cssTokUrl: out += "url:" + t->Value; break;
    case cssTokBadUrl: out += "badurl"; break;
    case cssTokCdo: out += "cdo"; break;
    case cssTokCdc: out += "cdc"; break;
    case cssTokNumber:
    case cssTokPercentage:
    case cssTokDimension: {
      char buf[64];
      // The r suffix shows RealNumber, which 1.5e3 sets and 2.5% does not. %g keeps six
      // significant digits, so 25 digits of input appear as 1.23457e+24.
      std::snprintf(buf, sizeof buf, "%s%g%s", t->Kind == cssTokNumber ? "num:" : t->Kind == cssTokPercentage ? "pct:" : "dim:",
                    static_cast<double>(t->Number), t->RealNumber ? "r" : "");
      out += buf;
      if (t->Kind == cssTokDimension)
        out += "/" + t->Value;
      break;
    }
    // Single characters have their own code as Kind, so < prints as delim:60 and ) as delim:41.
    default: out += "delim:" + std::to_string(t->Kind); break;
    }
  }
  return out;
}

std::string Tokens(const std::string& css) { return Describe(*TQuillonCssTokenizer::Tokenize(css)); }

TEST(CssTokenizer, EdgeCases)
{
  struct Case {
    // A std::string and not a char pointer, because one case holds a zero byte, which would end a
    // C string.
    std::string css;
    std::string tokens;
  } cases[] = {
      {"a/*x*/b", "ident:a|ident:b"},
      {"a /*x*/ b", "ident:a|ws|ws|ident:b"},
      {"a /* open", "ident:a|ws"},
      {"/*/ a", ""},
      {"-->", "cdc"},
      {"<!--", "cdo"},
      {"<!-", "delim:60|delim:33|delim:45"},
      {"#123", "hash#123"},
      {"#a1", "id#a1"},
      {"# ", "delim:35|ws"},
      {"#-a", "id#-a"},
      {"12px", "dim:12/px"},
      {"1.5e3", "num:1500r"},
      {"1e", "dim:1/e"},
      {"1e+", "dim:1/e|delim:43"},
      {"50%", "pct:50"},
      {"2.5%", "pct:2.5"},
      {"+.5", "num:0.5r"},
      {"-0", "num:0"},
      {"1e31", "num:1e+30r"},
      {"1e400", "num:1e+30r"},
      {"-1e400", "num:-1e+30r"},
      {"1e-61", "num:0r"},
      {"1e-30", "num:1e-30r"},
      {"1234567890123456789012345", "num:1.23457e+24"},
      {"url(a b)", "badurl"},
      {"url( a )", "url:a"},
      {"url('a')", "fn:url|str:a|delim:41"},
      {"url( 'a')", "fn:url|ws|str:a|delim:41"},
      {"URL(x)", "url:x"},
      {"url(a\\)b)", "url:a)b"},
      {"url(a\"b) c", "badurl|ws|ident:c"},
      {"url(a\\\n)", "badurl"},
      {"url(a", "url:a"},
      {"'abc", "str:abc"},
      {"'a\nb'", "badstr|ws|ident:b|str:"},
      {"'a\\\nb'", "str:ab"},
      {"'a\\", "str:a"},
      {"\\31 a", "ident:1a"},
      {"\\0", "ident:\xEF\xBF\xBD"},
      {"\\D800", "ident:\xEF\xBF\xBD"},
      {"\\110000", "ident:\xEF\xBF\xBD"},
      {"a\\", "ident:a\xEF\xBF\xBD"},
      {"\\\n", "delim:92|ws"},
      {std::string("a\0b", 3), "ident:a\xEF\xBF\xBD" "b"},
      {"a\r\nb", "ident:a|ws|ident:b"},
      {"a\fb", "ident:a|ws|ident:b"},
      {"@media", "at:media"},
      {"@-x", "at:-x"},
      {"@ x", "delim:64|ws|ident:x"},
      {"@1", "delim:64|num:1"},
      {"--x", "ident:--x"},
      {"-x", "ident:-x"},
      {"- x", "delim:45|ws|ident:x"},
      {"f(", "fn:f"},
      {"é", "ident:é"},
      {"\x80", "ident:\xEF\xBF\xBD"},
      {" \x80", "ws|ident:\xEF\xBF\xBD"},
      {"\xC3", "ident:\xEF\xBF\xBD"},
      {"\xE2\x82x", "ident:\xEF\xBF\xBDx"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(Tokens(c.css), c.tokens) << c.css;
}

TEST(CssTokenizer, TextIsTheSourceSlice)
{
  // Text keeps the quotes and the inner spaces of url( x ), which Value leaves out. The comment
  // belongs to no token, so two whitespace tokens stand next to each other.
  auto list = TQuillonCssTokenizer::Tokenize("a /*c*/ 12px url( x ) 'q'");
  std::string joined;
  for (const TQuillonCssToken* t : *list)
    joined += "[" + t->Text + "]";
  EXPECT_EQ(joined, "[a][ ][ ][12px][ ][url( x )][ ]['q']");
}

TEST(CssTokenizer, EndTokenRepeats)
{
  TQuillonCssTokenizer tokenizer("a");
  // NextToken hands the token to its caller, who deletes it. Past the end each call must return a
  // new end token, since the loop deletes every one.
  delete tokenizer.NextToken();
  for (int i = 0; i < 3; ++i) {
    TQuillonCssToken* t = tokenizer.NextToken();
    EXPECT_EQ(t->Kind, cssTokEof);
    delete t;
  }
}

TEST(CssTokenizer, Predicates)
{
  // The arguments are three characters of lookahead. A backslash starts an identifier unless a
  // newline follows it, and a sign before a dot needs a digit in third place to start a number.
  EXPECT_TRUE(StartsIdentifier('-', '-', 0));
  EXPECT_TRUE(StartsIdentifier('-', 'a', 0));
  EXPECT_TRUE(StartsIdentifier('-', '\\', 'x'));
  EXPECT_FALSE(StartsIdentifier('-', '\\', '\n'));
  EXPECT_FALSE(StartsIdentifier('-', '1', 0));
  EXPECT_TRUE(StartsIdentifier(0xE9, 0, 0));
  EXPECT_FALSE(StartsIdentifier('\\', '\n', 0));
  EXPECT_TRUE(StartsNumber('+', '.', '5'));
  EXPECT_FALSE(StartsNumber('+', '.', 'a'));
  EXPECT_TRUE(StartsNumber('.', '5', 0));
  EXPECT_FALSE(StartsNumber('.', 'a', 0));
  EXPECT_TRUE(StartsNumber('7', 0, 0));
}

TEST(CssTokenizer, NumberConversion)
{
  struct Case {
    const char* text;
    double value;
  } cases[] = {
      {"0", 0},          {"-0", 0},        {"-0.0", 0},        {"+12", 12},       {"1.25", 1.25},
      {"1e3", 1000},     {"1E-2", 0.01},   {"1e31", 1e30},     {"-1e31", -1e30},  {"1e-61", 0},
      {"0.000000000000000000001", 1e-21}, {"123456789012345678901", 1.2345678901234568e20},
      {"1e99999", 1e30}, {"5e-99999", 0},
  };
  for (const auto& c : cases) {
    double v = CssStrToFloat(c.text);
    // The tolerance is relative, so an expected 0 has to come out exactly.
    EXPECT_NEAR(v, c.value, std::abs(c.value) * 1e-12) << c.text;
    // Negative zero compares equal to 0, so the sign bit has to be looked at to see that it was
    // normalised.
    EXPECT_FALSE(std::signbit(v) && v == 0) << c.text;
  }
}

TEST(CssTokenizer, Serialising)
{
  auto list = TQuillonCssTokenizer::Tokenize("a  b");
  std::string text;
  CssTokensToText(text, *list, 0, -1, true);
  EXPECT_EQ(text, "a    b");  // each token (whitespace too) followed by one space, none at the end
  CssTokensToText(text, *list, 0, -1, false);
  EXPECT_EQ(text, "a  b");
  // The text is replaced on each call, and a range running past the three tokens is cut at the
  // end.
  CssTokensToText(text, *list, 2, 5, false);
  EXPECT_EQ(text, "b");

  TQuillonCssToken fn(cssTokFunctionValue);
  fn.Value = "rgb";
  auto args = TQuillonCssTokenizer::Tokenize("1,2");
  // Extract removes the first token and passes it on to fn, so the loop ends once args is empty.
  while (!args->Empty())
    fn.Children->Add(args->Extract(0));
  CssTokenToText(&fn, text, false);
  EXPECT_EQ(text, "rgb(1,2)");
  CssTokenToText(&fn, text, true);
  EXPECT_EQ(text, "rgb(1 , 2)");
  TQuillonCssToken block(cssTokBracketBlock);
  block.Children->Add(TQuillonCssToken::CreateValue(cssTokIdent, "x"));
  block.Children->Last()->Text = "x";
  CssTokenToText(&block, text, false);
  EXPECT_EQ(text, "[x]");
  EXPECT_EQ(ClosingBracket('{'), '}');
  EXPECT_EQ(ClosingBracket('<'), '<');
}

TEST(CssTokenizer, Identifiers)
{
  auto list = TQuillonCssTokenizer::Tokenize("COLOR --Main x(");
  // Whitespace tokens take the odd positions. Plain identifiers are lowered, names starting with
  // -- keep their case, and a function token has no identifier.
  EXPECT_EQ((*list)[0]->GetIdent(), "color");
  EXPECT_EQ((*list)[2]->GetIdent(), "--Main");
  EXPECT_EQ((*list)[4]->GetIdent(), "");
}

}  // namespace
