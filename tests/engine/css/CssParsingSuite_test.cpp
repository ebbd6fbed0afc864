// The css-parsing-tests suite run through the tokenizer and parser. The suite was written for
// the 2013 draft of CSS Syntax; where the engine reads CSS differently by design, the case is
// listed below with the reason and asserted to keep failing.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <map>
#include <string>

#include "JsonLite.h"
#include "Quillon.CssParser.h"
#include "Quillon.CssTokenizer.h"
#include "TestSupport.h"

namespace {

using wltest::JsonValue;

JsonValue Str(const std::string& s)
{
  JsonValue v;
  v.Kind = JsonValue::Type::String;
  v.String = s;
  return v;
}

JsonValue Num(double d)
{
  JsonValue v;
  v.Kind = JsonValue::Type::Number;
  v.Number = d;
  return v;
}

JsonValue Bool(bool b)
{
  JsonValue v;
  v.Kind = JsonValue::Type::Bool;
  v.Bool = b;
  return v;
}

JsonValue Arr(std::vector<JsonValue> items = {})
{
  JsonValue v;
  v.Kind = JsonValue::Type::Array;
  v.Array = std::move(items);
  return v;
}

JsonValue Null() { return JsonValue(); }

// The source text of the number at the start of a numeric token.
std::string NumberRepr(const std::string& text)
{
  // The scan moves i past sign, integer digits, fraction and exponent in that order and returns
  // the text before it, so a unit or a percent sign is left off: "+1.50em" gives "+1.50", and text
  // with no number gives an empty string or a lone sign.
  size_t i = 0;
  auto digit = [&](size_t k) { return k < text.size() && text[k] >= '0' && text[k] <= '9'; };
  if (i < text.size() && (text[i] == '+' || text[i] == '-'))
    ++i;
  while (digit(i))
    ++i;
  // A dot belongs to the number when a digit follows it. "1.5" is taken whole, while "1.x" stops
  // after "1".
  if (i < text.size() && text[i] == '.' && digit(i + 1)) {
    i += 2;
    while (digit(i))
      ++i;
  }
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    // The exponent is tried with a second index, and i moves once a digit is found. "1e3px" gives
    // "1e3", but in "1em" the letter after 'e' is no digit, so i stays put and the result is "1".
    size_t k = i + 1;
    if (k < text.size() && (text[k] == '+' || text[k] == '-'))
      ++k;
    if (digit(k)) {
      i = k;
      while (digit(i))
        ++i;
    }
  }
  return text.substr(0, i);
}

// Declared ahead because AppendList and ToJson call each other: a block or function token holds a
// child list whose tokens are converted the same way.
JsonValue ToJson(const TQuillonCssToken* t);

// Adds to the entries already in out, so a function or block can hold its name or bracket pair
// first and its children flat behind it, as the suite writes them.
void AppendList(JsonValue& out, const TQuillonCssTokenList& list)
{
  for (const TQuillonCssToken* t : list)
    out.Array.push_back(ToJson(t));
}

JsonValue ListToJson(const TQuillonCssTokenList& list)
{
  JsonValue out = Arr();
  AppendList(out, list);
  return out;
}

// Turns one token into the suite's JSON form, recursing through Children for functions and blocks.
// The shapes must match the suite's files exactly, since Same compares arrays entry by entry.
JsonValue ToJson(const TQuillonCssToken* t)
{
  // Worked out before the switch, though just the number, percentage and dimension cases put it in
  // their output.
  const char* type = t->RealNumber ? "number" : "integer";
  switch (t->Kind) {
  case cssTokWhitespace:
    return Str(" ");
  case cssTokIdent:
    return Arr({Str("ident"), Str(t->Value)});
  case cssTokAtKeyword:
    return Arr({Str("at-keyword"), Str(t->Value)});
  case cssTokHash:
    return Arr({Str("hash"), Str(t->Value), Str(t->IsIdHash ? "id" : "unrestricted")});
  case cssTokString:
    return Arr({Str("string"), Str(t->Value)});
  case cssTokBadString:
    return Arr({Str("error"), Str("bad-string")});
  case cssTokUrl:
    return Arr({Str("url"), Str(t->Value)});
  case cssTokBadUrl:
    return Arr({Str("error"), Str("bad-url")});
  case cssTokNumber:
    // The suite wants both the number as written and its value. The first is cut from the token's
    // text and the second comes from the parsed field, so "1.50" yields "1.50" next to 1.5.
    return Arr({Str("number"), Str(NumberRepr(t->Text)), Num(t->Number), Str(type)});
  case cssTokPercentage:
    return Arr({Str("percentage"), Str(NumberRepr(t->Text)), Num(t->Number), Str(type)});
  case cssTokDimension:
    return Arr({Str("dimension"), Str(NumberRepr(t->Text)), Num(t->Number), Str(type), Str(t->Value)});
  case cssTokCdo:
    return Str("<!--");
  case cssTokCdc:
    return Str("-->");
  case cssTokFunction:
    return Arr({Str("function-token"), Str(t->Value)});
  case cssTokFunctionValue: {
    JsonValue v = Arr({Str("function"), Str(t->Value)});
    AppendList(v, *t->Children);
    return v;
  }
  case cssTokParenBlock:
  case cssTokBracketBlock:
  case cssTokBraceBlock: {
    // The block kinds encode their opening bracket as -100 minus its character code, and this
    // reverses it. For '(' with code 40 the kind is -140, and -100 - (-140) gives 40 again. The
    // three block cases share this code, so their kinds must keep to that formula.
    char open = static_cast<char>(-100 - t->Kind);
    JsonValue v = Arr({Str(std::string(1, open) + ClosingBracket(open))});
    AppendList(v, *t->Children);
    return v;
  }
  default: {
    std::string s;
    // A positive kind is the delimiter's own code point. Kinds of zero or below that have no case
    // above come out as an empty string.
    if (t->Kind > 0) {
      char32_t c = static_cast<char32_t>(t->Kind);
      if (c < 0x80) {
        s += static_cast<char>(c);
      } else {
        // Delimiters above ASCII are single code points; encode them for comparison.
        if (c < 0x800) {
          // Two-byte UTF-8 form. U+00E9 gives 0xC3 here, and the shared last step below adds 0xA9.
          s += static_cast<char>(0xC0 | (c >> 6));
        } else if (c < 0x10000) {
          // Three-byte form: U+2603 gives 0xE2 and 0x98 here, then 0x83 from the shared last step.
          s += static_cast<char>(0xE0 | (c >> 12));
          s += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        } else {
          s += static_cast<char>(0xF0 | (c >> 18));
          s += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
          s += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        }
        // The lowest six bits end each of the multi-byte forms, so this step stands after the
        // branches that write the leading bytes.
        s += static_cast<char>(0x80 | (c & 0x3F));
      }
    }
    return Str(s);
  }
  }
}

// An at-rule has four entries and a qualified rule three, as a qualified rule has no name. Without
// a block an at-rule ends in null, which Same keeps apart from the empty array of an empty block;
// a qualified rule without a block ends in an empty array.
JsonValue RuleToJson(const TQuillonCssRawRule& rule)
{
  if (rule.IsAtRule)
    return Arr({Str("at-rule"), Str(rule.Name), ListToJson(*rule.Prelude),
                rule.Block ? ListToJson(*rule.Block->Children) : Null()});
  return Arr({Str("qualified rule"), ListToJson(*rule.Prelude),
              rule.Block ? ListToJson(*rule.Block->Children) : Arr()});
}

JsonValue DeclarationToJson(const TQuillonCssRawDeclaration& d)
{
  return Arr({Str("declaration"), Str(d.Name), ListToJson(*d.Value), Bool(d.Important)});
}

// Deep comparison of two JSON values. The second argument should be the expected value, because
// the tolerance for numbers is scaled by it.
bool Same(const JsonValue& a, const JsonValue& b)
{
  if (a.Kind != b.Kind)
    return false;
  switch (a.Kind) {
  case JsonValue::Type::Null:
    return true;
  case JsonValue::Type::Bool:
    return a.Bool == b.Bool;
  // The tolerance is relative above 1 and absolute below: an expected 1000 allows a difference of
  // 0.001, an expected 0.1 allows 0.000001.
  case JsonValue::Type::Number:
    // Values are stored in single precision.
    return std::fabs(a.Number - b.Number) <= 1e-6 * std::max(1.0, std::fabs(b.Number));
  case JsonValue::Type::String:
    return a.String == b.String;
  case JsonValue::Type::Array:
    // The sizes are compared first, so the loop can index both arrays with the same i.
    if (a.Array.size() != b.Array.size())
      return false;
    for (size_t i = 0; i < a.Array.size(); ++i)
      if (!Same(a.Array[i], b.Array[i]))
        return false;
    return true;
  // Objects count as unequal even when their contents agree. The converters above build none, so
  // an object in the expected data makes the case differ.
  case JsonValue::Type::Object:
    return false;
  }
  return false;
}

// Text for failure messages. Strings are not escaped and numbers get the six significant digits of
// %g, so the output is meant for reading and is not parsed back.
std::string Dump(const JsonValue& v)
{
  switch (v.Kind) {
  case JsonValue::Type::Null:
    return "null";
  case JsonValue::Type::Bool:
    return v.Bool ? "true" : "false";
  case JsonValue::Type::Number: {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%g", v.Number);
    return buf;
  }
  case JsonValue::Type::String:
    return "\"" + v.String + "\"";
  case JsonValue::Type::Array: {
    std::string s = "[";
    for (size_t i = 0; i < v.Array.size(); ++i)
      s += (i ? ", " : "") + Dump(v.Array[i]);
    return s + "]";
  }
  default:
    return "{}";
  }
}

// The size test comes before the index, so an empty array is simply no error entry. The exact
// length of two matches the ["error", reason] pairs built above.
bool IsError(const JsonValue& v)
{
  return v.IsArray() && v.Size() == 2 && v[0].IsString() && v[0].String == "error";
}

// Copies the value while dropping the two end-of-input entries at any depth, since an unclosed
// string may sit inside a block or function. Other error entries such as bad-string stay and must
// still match.
JsonValue WithoutEofReports(const JsonValue& v)
{
  if (!v.IsArray())
    return v;
  JsonValue out = Arr();
  for (const auto& item : v.Array) {
    if (IsError(item) && (item[1].String == "eof-in-string" || item[1].String == "eof-in-url"))
      continue;
    out.Array.push_back(WithoutEofReports(item));
  }
  return out;
}

// Drops error entries from the top level of the list and keeps those nested inside a rule's
// prelude or block.
JsonValue WithoutErrors(const JsonValue& list)
{
  JsonValue out = Arr();
  for (const auto& item : list.Array)
    if (!IsError(item))
      out.Array.push_back(item);
  return out;
}

// The parse operations of the suite, each built from the parser's own steps.
JsonValue ComponentValueList(const std::string& css)
{
  auto tokens = ParseCssTokens(css, cpfNest);
  return ListToJson(*tokens);
}

// Expects exactly one value with optional whitespace around it. No value gives the error "empty",
// and anything after the first value gives "extra-input", even if the first converted well.
JsonValue OneComponentValue(const std::string& css)
{
  auto tokens = ParseCssTokens(css, cpfNest);
  int i = 0;
  SkipWhitespaceTokens(*tokens, i);
  if (i >= tokens->Count())
    return Arr({Str("error"), Str("empty")});
  JsonValue value = ToJson((*tokens)[i]);
  ++i;
  SkipWhitespaceTokens(*tokens, i);
  if (i < tokens->Count())
    return Arr({Str("error"), Str("extra-input")});
  return value;
}

JsonValue OneDeclaration(const std::string& css)
{
  auto tokens = ParseCssTokens(css, cpfNest);
  TQuillonCssParser parser(*tokens);
  // The skip moves the parser's own Index, so Peek and the consume step that follows start at the
  // first token that is not whitespace.
  SkipWhitespaceTokens(*tokens, parser.Index);
  if (!parser.Peek())
    return Arr({Str("error"), Str("empty")});
  // A declaration has to start with an identifier, so other input is answered with "invalid"
  // before the parser is asked to consume it.
  if (CssTokenKind(parser.Peek()) != cssTokIdent)
    return Arr({Str("error"), Str("invalid")});
  TQuillonCssRawDeclaration d;
  parser.ConsumeDeclaration(d);
  // A declaration that started with an identifier can still fail, for example when the parser
  // finds no usable rest. Both failures map to the same suite error.
  if (!d.IsValid())
    return Arr({Str("error"), Str("invalid")});
  return DeclarationToJson(d);
}

// The first token after whitespace decides between the at-rule and the qualified rule path. A null
// rule means "invalid" and is tested before the check for leftover tokens, so a broken rule is not
// reported as "extra-input".
JsonValue OneRule(const std::string& css)
{
  auto tokens = TQuillonCssTokenizer::Tokenize(css);
  TQuillonCssParser parser(*tokens);
  SkipWhitespaceTokens(*tokens, parser.Index);
  if (!parser.Peek())
    return Arr({Str("error"), Str("empty")});
  std::unique_ptr<TQuillonCssRawRule> rule =
      parser.Peek()->Kind == cssTokAtKeyword ? parser.ConsumeAtRule() : parser.ConsumeQualifiedRule();
  if (!rule)
    return Arr({Str("error"), Str("invalid")});
  SkipWhitespaceTokens(*tokens, parser.Index);
  if (parser.Peek())
    return Arr({Str("error"), Str("extra-input")});
  return RuleToJson(*rule);
}

// Serves both rule list suites, which differ in the topLevel flag handed to the parser. The result
// holds rules and no error entries, which is why the callers have RunSuite drop those from the
// expected side.
JsonValue RuleList(const std::string& css, bool topLevel)
{
  auto tokens = TQuillonCssTokenizer::Tokenize(css);
  JsonValue out = Arr();
  for (const auto& rule : ParseCssRuleList(*tokens, topLevel))
    out.Array.push_back(RuleToJson(*rule));
  return out;
}

// Reasons for the cases the engine reads differently by design, keyed "<file>#<case index>".
const char* const kMatchTokens =
    "the engine has no attribute-match, column or unicode-range tokens: '~=', '|=', '^=', '$=', '*=', '||' and "
    "'u+' ranges are read as delimiters and identifiers, as current CSS Syntax does";
const char* const kStrayClosers =
    "a stray ')', ']' or '}' stays a delimiter token; the value parsers reject it, so no error node is produced";
// This text is also compared in RunSuite: cases listed with it get a second, stricter check.
// Listing a case under another reason turns that check off.
const char* const kNoErrorReports =
    "the tokenizer repairs an unterminated string or url silently and reports no parse error";
const char* const kNumberBounds =
    "numbers are held in single precision within [-1e30, 1e30] with at most 18 significant digits, exponents "
    "below -60 read as 0 and -0 as 0";
const char* const kPercentageType =
    "percentages carry no integer/number type: every length computation treats them alike";
const char* const kTrimmedValues =
    "declaration values are stored without leading and trailing whitespace";

// Declared ahead because RunSuite reads the table, which stands at the end of the file.
std::map<std::string, std::string> DeliberateDepartures();

// The suite file is one flat array of alternating inputs and expected results. The parse function
// turns an input into the same JSON shape, and dropErrorEntries is for parsers that return results
// without error entries.
void RunSuite(const std::string& file, const std::function<JsonValue(const std::string&)>& parse,
              bool dropErrorEntries = false)
{
  WL_REQUIRE_TESTDATA("css-parsing-tests/" + file);
  JsonValue cases = wltest::ParseJson(wltest::ReadFileText(wltest::TestData("css-parsing-tests/" + file)));
  ASSERT_TRUE(cases.IsArray());
  // An even length makes cases[i + 1] exist for each input the loop reaches.
  ASSERT_EQ(cases.Size() % 2, 0u);
  wltest::ExpectedFailures expected(DeliberateDepartures());
  for (size_t i = 0; i < cases.Size(); i += 2) {
    // The index counts pairs, not array entries: the input at position 16 is case "#8".
    const std::string id = file + "#" + std::to_string(i / 2);
    const JsonValue& input = cases[i];
    JsonValue want = dropErrorEntries ? WithoutErrors(cases[i + 1]) : cases[i + 1];
    JsonValue got = parse(input.String);
    bool ok = Same(got, want);
    expected.Check(id, ok, "input: " + input.String + "\ngot  " + Dump(got) + "\nwant " + Dump(want));
    // Where the only departure is the missing end-of-input report, everything else must match.
    if (!ok && DeliberateDepartures()[id] == kNoErrorReports) {
      // A listed case may differ from the suite just by the missing end-of-input entries. Without
      // this check, a new fault in the same case would hide behind the expected failure. An id
      // that is not in the table looks up an empty reason and skips this step.
      EXPECT_TRUE(Same(got, WithoutEofReports(want))) << id;
    }
  }
}

TEST(CssParsingSuite, ComponentValueList) { RunSuite("component_value_list.json", ComponentValueList); }

TEST(CssParsingSuite, OneComponentValue) { RunSuite("one_component_value.json", OneComponentValue); }

TEST(CssParsingSuite, DeclarationList)
{
  // The parser hands declarations and rules back in two lists, so the two kinds are compared
  // separately, each in order.
  WL_REQUIRE_TESTDATA("css-parsing-tests/declaration_list.json");
  JsonValue cases =
      wltest::ParseJson(wltest::ReadFileText(wltest::TestData("css-parsing-tests/declaration_list.json")));
  wltest::ExpectedFailures expected(DeliberateDepartures());
  for (size_t i = 0; i < cases.Size(); i += 2) {
    const std::string id = "declaration_list.json#" + std::to_string(i / 2);
    auto tokens = TQuillonCssTokenizer::Tokenize(cases[i].String);
    TQuillonCssRawDeclarationList declarations;
    TQuillonCssRawRuleList rules;
    // One call fills both lists, so the order between a declaration and a rule is lost; the order
    // within each list is kept.
    ParseCssDeclarationList(*tokens, declarations, rules);
    JsonValue gotDecls = Arr(), gotRules = Arr(), wantDecls = Arr(), wantRules = Arr();
    for (const auto& d : declarations)
      gotDecls.Array.push_back(DeclarationToJson(d));
    for (const auto& r : rules)
      gotRules.Array.push_back(RuleToJson(*r));
    // The expected list is split the same way: error entries are skipped, declarations go to one
    // side and all other entries to the rules.
    for (const auto& item : cases[i + 1].Array) {
      if (IsError(item))
        continue;
      (item[0].String == "declaration" ? wantDecls : wantRules).Array.push_back(item);
    }
    bool ok = Same(gotDecls, wantDecls) && Same(gotRules, wantRules);
    // Both comparisons are reported under one id, so a listed case would count as failing if
    // either half differs.
    expected.Check(id, ok,
                   "input: " + cases[i].String + "\ngot  " + Dump(gotDecls) + " " + Dump(gotRules) + "\nwant " +
                       Dump(wantDecls) + " " + Dump(wantRules));
  }
}

TEST(CssParsingSuite, OneDeclaration) { RunSuite("one_declaration.json", OneDeclaration); }

TEST(CssParsingSuite, OneRule) { RunSuite("one_rule.json", OneRule); }

TEST(CssParsingSuite, RuleList)
{
  RunSuite("rule_list.json", [](const std::string& css) { return RuleList(css, false); }, true);
}

TEST(CssParsingSuite, Stylesheet)
{
  RunSuite("stylesheet.json", [](const std::string& css) { return RuleList(css, true); }, true);
}

// Keys depend on the position of a case in its file, so adding or removing a suite case shifts the
// entries after it. The map is built anew on each call. The declaration list, rule and stylesheet
// suites have no entries, so their cases are expected to match.
std::map<std::string, std::string> DeliberateDepartures()
{
  return {
      {"component_value_list.json#8", kNoErrorReports},
      {"component_value_list.json#13", kNoErrorReports},
      {"component_value_list.json#14", kNoErrorReports},
      {"component_value_list.json#15", kNoErrorReports},
      {"component_value_list.json#16", kNoErrorReports},
      {"component_value_list.json#17", kNoErrorReports},
      {"component_value_list.json#18", kNoErrorReports},
      {"component_value_list.json#19", kNoErrorReports},
      {"component_value_list.json#20", kNoErrorReports},
      {"component_value_list.json#24", kNoErrorReports},
      {"component_value_list.json#25", kNoErrorReports},
      {"component_value_list.json#32", kPercentageType},
      {"component_value_list.json#33", kPercentageType},
      {"component_value_list.json#38", kMatchTokens},
      {"component_value_list.json#39", kMatchTokens},
      {"component_value_list.json#40", kMatchTokens},
      {"component_value_list.json#41", kMatchTokens},
      {"component_value_list.json#42", kMatchTokens},
      {"component_value_list.json#43", kMatchTokens},
      {"component_value_list.json#44", kMatchTokens},
      {"component_value_list.json#45", kMatchTokens},
      {"component_value_list.json#46", kMatchTokens},
      {"component_value_list.json#47", kMatchTokens},
      {"component_value_list.json#48", kMatchTokens},
      {"component_value_list.json#49", kStrayClosers},
      {"one_component_value.json#8", kStrayClosers},
      {"one_declaration.json#11", kTrimmedValues},
      {"one_declaration.json#15", kTrimmedValues},
      {"one_declaration.json#16", kTrimmedValues},
      {"one_declaration.json#17", kTrimmedValues},
      {"one_declaration.json#18", kTrimmedValues},
      {"one_declaration.json#19", kTrimmedValues},
      {"one_declaration.json#21", kTrimmedValues},
  };
}

}  // namespace
