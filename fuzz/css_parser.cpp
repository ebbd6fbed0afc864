// Style-sheet text of any shape through the tokenizer and every parser entry point.
#include <cstddef>
#include <cstdint>
#include <string>

#include "Quillon.CssParser.h"

// Either neighbour may be null, so both are tested before their kinds are read. The pair matters
// because "< =" with its space dropped would read as "<=".
static bool KeepBetweenOperators(const TQuillonCssToken* before, const TQuillonCssToken* after)
{
  return before && after && (before->Kind == '<' || before->Kind == '>') && after->Kind == '=';
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  const std::string css(reinterpret_cast<const char*>(data), size);
  auto flat = TQuillonCssTokenizer::Tokenize(css);
  // One flat token list feeds both rule-list modes and the declaration parser; the nested list
  // below is built afresh from the text.
  ParseCssRuleList(*flat, true);
  ParseCssRuleList(*flat, false);
  TQuillonCssRawDeclarationList declarations;
  TQuillonCssRawRuleList rules;
  ParseCssDeclarationList(*flat, declarations, rules);

  auto nested = ParseCssTokens(css, cpfNest | cpfRemoveWhitespace, KeepBetweenOperators);
  std::string text;
  CssTokensToText(text, *nested, 0, -1, true);
  IsValidCssValue(*nested);
  IsValidDeclarationValue(*nested, 0);
  SplitCssTokensByComma(*nested);
  TrimCssWhitespace(*nested);
  return 0;
}
