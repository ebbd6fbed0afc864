// The structures of CSS parsing on top of token lists: component values (functions and blocks
// nested into token trees), raw rules and raw declarations. Nothing is interpreted here; style
// sheets and declaration parsing decide what the rules and declarations mean.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "Quillon.CssTokenizer.h"

class TQuillonCssRawRule {
public:
  bool IsAtRule = false;
  std::string Name;  // at-rule name without "@", escapes resolved, case kept
  std::unique_ptr<TQuillonCssTokenList> Prelude = std::make_unique<TQuillonCssTokenList>(true);
  std::unique_ptr<TQuillonCssToken> Block;  // a brace block, or none for a statement at-rule
};

using TQuillonCssRawRuleList = std::vector<std::unique_ptr<TQuillonCssRawRule>>;

struct TQuillonCssRawDeclaration {
  std::string Name;  // ASCII-lowered unless a custom property name
  std::unique_ptr<TQuillonCssTokenList> Value;
  bool Important = false;

  bool IsValid() const { return !Name.empty(); }
};

using TQuillonCssRawDeclarationList = std::vector<TQuillonCssRawDeclaration>;

// Decides whether a whitespace token between two tokens (nullptr at either end) stays.
using TQuillonCssKeepWhitespace = bool (*)(const TQuillonCssToken* before, const TQuillonCssToken* after);

constexpr int cpfNest = 1;
constexpr int cpfRemoveWhitespace = 2;

class TQuillonCssParser {
public:
  explicit TQuillonCssParser(const TQuillonCssTokenList& tokens) : Tokens(tokens) {}

  const TQuillonCssToken* Next();
  const TQuillonCssToken* Peek() const;
  TQuillonCssRawRuleList ConsumeRuleList(bool topLevel);
  std::unique_ptr<TQuillonCssRawRule> ConsumeQualifiedRule();
  std::unique_ptr<TQuillonCssRawRule> ConsumeAtRule();
  bool ConsumePreludeAndBlock(TQuillonCssRawRule& rule);
  TQuillonCssToken* ConsumeSimpleBlock(char opening);
  TQuillonCssToken* ConsumeFunction(const std::string& name);
  TQuillonCssToken* ConsumeComponentValue();
  void SkipBlock(TQuillonCssTokenKind openerKind);
  void ConsumeDeclaration(TQuillonCssRawDeclaration& declaration);
  void ConsumeDeclarationList(TQuillonCssRawDeclarationList& declarations, TQuillonCssRawRuleList& rules);

  const TQuillonCssTokenList& Tokens;
  // When set (the same list as Tokens), tokens are taken out of it instead of copied.
  TQuillonCssTokenList* Taken = nullptr;
  int Index = 0;
  int Depth = 0;

  static constexpr int MaxDepth = 256;
};

TQuillonCssRawRuleList ParseCssRuleList(const TQuillonCssTokenList& tokens, bool topLevel);
// The same, moving the tokens into the rules instead of copying them; the list is left holding
// only what no rule took (gaps where it did) and is to be freed.
TQuillonCssRawRuleList TakeCssRuleList(TQuillonCssTokenList& tokens, bool topLevel);
void ParseCssDeclarationList(const TQuillonCssTokenList& tokens, TQuillonCssRawDeclarationList& declarations,
                             TQuillonCssRawRuleList& rules);
std::unique_ptr<TQuillonCssTokenList> ParseCssTokens(std::string_view text, int flags,
                                                     TQuillonCssKeepWhitespace keep = nullptr);
TQuillonCssTokenList& PostProcessCssTokens(TQuillonCssTokenList& list, int flags,
                                           TQuillonCssKeepWhitespace keep = nullptr);
// Replaces the flat tokens of the list by its component values.
void NestCssTokens(TQuillonCssTokenList& list);
// Deletes every whitespace token, also inside functions and blocks, unless keep says otherwise.
void RemoveCssWhitespace(TQuillonCssTokenList& list, TQuillonCssKeepWhitespace keep = nullptr);

TQuillonCssTokenKind CssTokenKind(const TQuillonCssToken* token);
std::string CssTokenValue(const TQuillonCssToken* token);

TQuillonCssToken* CloneCssToken(const TQuillonCssToken* token);
void CloneCssTokens(const TQuillonCssTokenList& source, TQuillonCssTokenList& target);
// A negative index counts from the end; nullptr outside the list.
TQuillonCssToken* CssTokenAt(const TQuillonCssTokenList& list, int index);
void DeleteCssTokens(TQuillonCssTokenList& list, int index, int count);
void TrimCssWhitespace(TQuillonCssTokenList& list);
// The parts between top-level commas as views (non-owning lists) of the source list, which
// must outlive them; always at least one part.
std::vector<std::unique_ptr<TQuillonCssTokenList>> SplitCssTokensByComma(const TQuillonCssTokenList& list);
bool IsValidCssValue(const TQuillonCssTokenList& list);
bool IsValidDeclarationValue(const TQuillonCssTokenList& list, int start);
bool SkipWhitespaceTokens(const TQuillonCssTokenList& list, int& index);
