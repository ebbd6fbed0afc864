/*
 * Builds component values, raw rules and raw declarations from a token list. A parser walks one
 * list through Index: Next reads and advances, and a method that has read one token too many steps
 * Index back so that the next method starts on it. ConsumeComponentValue and the block and
 * function readers call each other to build nested trees, with Depth limiting the recursion.
 * Tokens they return belong to the caller, which hands them to an owning list or deletes them. The
 * free functions wrap the parser and reshape or check finished lists.
 */
#include "Quillon.CssParser.h"

#include <algorithm>

#include "Quillon.FontDescription.h"

namespace {

// A single-character token has its character code as Kind, so one comparison is enough. Null gives
// false, which lets callers pass Peek() at the end of the input.
bool IsDelim(const TQuillonCssToken* t, char c) { return t && t->Kind == static_cast<TQuillonCssTokenKind>(c); }

char ClosingFor(char opening)
{
  return ClosingBracket(opening);
}

// The bare name "--" already counts as custom.
bool IsCustomPropertyName(const std::string& name) { return name.size() >= 2 && name[0] == '-' && name[1] == '-'; }

// A copy of a block that arrived already nested: same kind and value, children cloned.
TQuillonCssToken* CopyBlock(const TQuillonCssToken* block)
{
  auto* copy = new TQuillonCssToken(block->Kind);
  copy->Value = block->Value;
  CloneCssTokens(*block->Children, *copy->Children);
  return copy;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Parser

const TQuillonCssToken* TQuillonCssParser::Next()
{
  // Index does not move at the end of the input. Stepping back by one is therefore correct only
  // after a non-null result, and that is how the callers use it.
  if (Index >= Tokens.Count())
    return nullptr;
  return Tokens[Index++];
}

const TQuillonCssToken* TQuillonCssParser::Peek() const
{
  return Index < Tokens.Count() ? Tokens[Index] : nullptr;
}

// At-rules and qualified rules are told apart by their first token, which is then given back
// because the rule readers expect to read it themselves.
TQuillonCssRawRuleList TQuillonCssParser::ConsumeRuleList(bool topLevel)
{
  TQuillonCssRawRuleList rules;
  for (;;) {
    const TQuillonCssToken* t = Next();
    if (!t)
      return rules;
    if (t->Kind == cssTokWhitespace)
      continue;
    if (t->Kind == cssTokAtKeyword) {
      --Index;
      rules.push_back(ConsumeAtRule());
      continue;
    }
    // Inside a block these two tokens get no special treatment and become the start of a qualified
    // rule's prelude.
    if ((t->Kind == cssTokCdo || t->Kind == cssTokCdc) && topLevel)
      continue;
    --Index;
    if (auto rule = ConsumeQualifiedRule())
      rules.push_back(std::move(rule));
  }
}

// The prelude and block shared by both kinds of rule. False when the input ended before a
// block (for an at-rule also at ";"), which drops a qualified rule and ends an at-rule.
bool TQuillonCssParser::ConsumePreludeAndBlock(TQuillonCssRawRule& rule)
{
  for (;;) {
    const TQuillonCssToken* t = Next();
    // A ";" ends only an at-rule. In a qualified rule it is an ordinary prelude token, so "a; b
    // {}" is one rule whose prelude contains the ";".
    if (!t || (rule.IsAtRule && IsDelim(t, ';')))
      return false;
    if (IsDelim(t, '{')) {
      rule.Block.reset(ConsumeSimpleBlock('{'));
      return true;
    }
    // The list may have been nested earlier, and then the block is a single token. It is copied
    // even when tokens are being taken, so the original stays in the source list.
    if (t->Kind == cssTokBraceBlock) {
      rule.Block.reset(CopyBlock(t));
      return true;
    }
    --Index;
    if (TQuillonCssToken* value = ConsumeComponentValue())
      rule.Prelude->Add(value);
  }
}

std::unique_ptr<TQuillonCssRawRule> TQuillonCssParser::ConsumeQualifiedRule()
{
  auto rule = std::make_unique<TQuillonCssRawRule>();
  if (!ConsumePreludeAndBlock(*rule))
    return nullptr;  // a qualified rule without a block is dropped
  return rule;
}

std::unique_ptr<TQuillonCssRawRule> TQuillonCssParser::ConsumeAtRule()
{
  const TQuillonCssToken* keyword = Next();
  auto rule = std::make_unique<TQuillonCssRawRule>();
  rule->IsAtRule = true;
  rule->Name = keyword ? keyword->Value : std::string();
  // The result can be ignored: "@import 'x';" and an at-rule cut off by the end of the input both
  // come back with their prelude and a null Block.
  ConsumePreludeAndBlock(*rule);  // an at-rule is never dropped
  return rule;
}

// Expects the opening bracket to be consumed already. The block's kind is -100 minus the character
// code, so "{" (123) gives -223.
TQuillonCssToken* TQuillonCssParser::ConsumeSimpleBlock(char opening)
{
  auto* block = new TQuillonCssToken(-100 - static_cast<TQuillonCssTokenKind>(opening));
  const char closing = ClosingFor(opening);
  for (;;) {
    const TQuillonCssToken* t = Next();
    // The end of the input closes an open block without an error. A closer of another type, such
    // as "]" inside "(", becomes a child, which IsValidCssValue later rejects.
    if (!t || IsDelim(t, closing))
      return block;
    --Index;
    if (TQuillonCssToken* value = ConsumeComponentValue())
      block->Children->Add(value);
  }
}

TQuillonCssToken* TQuillonCssParser::ConsumeFunction(const std::string& name)
{
  auto* function = TQuillonCssToken::CreateValue(cssTokFunctionValue, name);
  for (;;) {
    const TQuillonCssToken* t = Next();
    if (!t || IsDelim(t, ')'))
      return function;
    --Index;
    if (TQuillonCssToken* value = ConsumeComponentValue())
      function->Children->Add(value);
  }
}

// Returns one token, or one whole function or block with its contents, as a new tree the caller
// owns. Null means the end of the input.
TQuillonCssToken* TQuillonCssParser::ConsumeComponentValue()
{
  const TQuillonCssToken* t = Next();
  if (!t)
    return nullptr;
  const bool isFunction = t->Kind == cssTokFunction;
  const bool isOpener = IsDelim(t, '(') || IsDelim(t, '[') || IsDelim(t, '{');
  // Next has already advanced, so the token just read sits at Index - 1. Taking moves it out of
  // the source list; otherwise a deep copy is made, which also covers blocks that were nested
  // before.
  if (!isFunction && !isOpener)
    return Taken ? Taken->TakeAt(Index - 1) : CloneCssToken(t);
  // Recursion stops at 256 open constructs, so deeply nested input cannot exhaust the call stack.
  // SkipBlock loops with its own stack instead of recursing.
  if (Depth >= MaxDepth) {
    // Too deep: swallow the construct up to its matching closer and stand an empty one in.
    SkipBlock(t->Kind);
    if (isFunction)
      return TQuillonCssToken::CreateValue(cssTokFunctionValue, t->Value);
    return new TQuillonCssToken(-100 - t->Kind);
  }
  // The guard's destructor runs after the returned call has finished, so Depth counts this level
  // during the recursion and drops back on either return.
  struct DepthGuard {
    int& depth;
    explicit DepthGuard(int& d) : depth(d) { ++depth; }
    ~DepthGuard() { --depth; }
  } guard(Depth);
  if (isFunction)
    return ConsumeFunction(t->Value);
  return ConsumeSimpleBlock(static_cast<char>(t->Kind));
}

// Starts just after the opener and leaves Index just past the matching closer, or at the end of
// the input. A closer that does not match the innermost opener is ignored: after "(", the input "[
// ) ] )" is skipped whole, because the first ")" meets an expected "]".
void TQuillonCssParser::SkipBlock(TQuillonCssTokenKind openerKind)
{
  auto closerFor = [](TQuillonCssTokenKind kind) -> TQuillonCssTokenKind {
    switch (kind) {
    case '[':
      return ']';
    case '{':
      return '}';
    default:
      return ')';  // "(" and functions
    }
  };
  std::vector<TQuillonCssTokenKind> stack;
  stack.reserve(16);
  stack.push_back(closerFor(openerKind));
  while (!stack.empty() && Index < Tokens.Count()) {
    const TQuillonCssToken* t = Tokens[Index];
    if (t->Kind == '(' || t->Kind == '[' || t->Kind == '{' || t->Kind == cssTokFunction)
      stack.push_back(closerFor(t->Kind));
    else if ((t->Kind == ')' || t->Kind == ']' || t->Kind == '}') && t->Kind == stack.back())
      stack.pop_back();
    ++Index;
  }
}

// Reads its whole input as one declaration, so the caller must cut the tokens at the ";" first.
// "Color : red !important" gives the name "color", the value "red" and Important set.
void TQuillonCssParser::ConsumeDeclaration(TQuillonCssRawDeclaration& declaration)
{
  const TQuillonCssToken* nameToken = Next();
  declaration.Name = nameToken ? nameToken->Value : std::string();
  // Custom property names are case-sensitive: "--Foo" and "--foo" stay different.
  if (!IsCustomPropertyName(declaration.Name))
    declaration.Name = AsciiLowerCase(std::move(declaration.Name));
  declaration.Value = std::make_unique<TQuillonCssTokenList>(true);
  declaration.Important = false;
  while (CssTokenKind(Peek()) == cssTokWhitespace)
    ++Index;
  // Without a colon the name is emptied, which makes IsValid() false.
  if (!IsDelim(Peek(), ':')) {
    declaration.Name.clear();
    declaration.Value.reset();
    return;
  }
  ++Index;
  while (CssTokenKind(Peek()) == cssTokWhitespace)
    ++Index;
  while (Peek())
    if (TQuillonCssToken* value = ConsumeComponentValue())
      declaration.Value->Add(value);
  TQuillonCssTokenList& value = *declaration.Value;
  TrimCssWhitespace(value);
  const TQuillonCssToken* last = value.Last();
  if (value.Count() > 1 && last->Kind == cssTokIdent && SameTextAscii(last->Value, "important")) {
    // Whitespace may stand between "!" and "important". For red, space, "!", important the search
    // starts at index 2, finds "!" there and deletes two tokens; the final trim then removes the
    // space left after "red".
    int i = value.Count() - 2;
    while (i >= 0 && value[i]->Kind == cssTokWhitespace)
      --i;
    if (i >= 0 && IsDelim(value[i], '!')) {
      DeleteCssTokens(value, i, value.Count() - i);
      declaration.Important = true;
    }
  }
  TrimCssWhitespace(value);
}

// Replaces the contents of both output lists. Each keeps source order, but the order between a
// declaration and a rule is not recorded.
void TQuillonCssParser::ConsumeDeclarationList(TQuillonCssRawDeclarationList& declarations,
                                               TQuillonCssRawRuleList& rules)
{
  declarations.clear();
  rules.clear();
  for (;;) {
    const TQuillonCssToken* t = Next();
    if (!t)
      return;
    if (t->Kind == cssTokWhitespace || IsDelim(t, ';'))
      continue;
    // An item that starts with an identifier is read as a declaration, so a nested style rule is
    // recognised by its leading "&".
    if (IsDelim(t, '&')) {
      --Index;
      if (auto rule = ConsumeQualifiedRule())
        rules.push_back(std::move(rule));
      continue;
    }
    if (t->Kind == cssTokIdent) {
      // The declaration is first collected into a list of its own and parsed by a second parser,
      // which keeps ConsumeDeclaration from running past the ";". A ";" inside a block or function
      // does not end it, since such a construct is consumed whole.
      TQuillonCssTokenList pieces(true);
      pieces.Add(CloneCssToken(t));
      while (Peek() && !IsDelim(Peek(), ';'))
        if (TQuillonCssToken* value = ConsumeComponentValue())
          pieces.Add(value);
      TQuillonCssParser inner(pieces);
      TQuillonCssRawDeclaration declaration;
      inner.ConsumeDeclaration(declaration);
      if (declaration.IsValid())
        declarations.push_back(std::move(declaration));
      continue;
    }
    if (t->Kind == cssTokAtKeyword) {
      --Index;
      rules.push_back(ConsumeAtRule());
      continue;
    }
    // Anything else is an invalid declaration, skipped up to the next ";".
    --Index;
    // Whole component values are parsed and deleted, so a ";" inside brackets does not end the
    // skipping early.
    while (Peek() && !IsDelim(Peek(), ';'))
      delete ConsumeComponentValue();
  }
}

// ---------------------------------------------------------------------------------------------
// Entry points

TQuillonCssRawRuleList ParseCssRuleList(const TQuillonCssTokenList& tokens, bool topLevel)
{
  TQuillonCssParser parser(tokens);
  return parser.ConsumeRuleList(topLevel);
}

TQuillonCssRawRuleList TakeCssRuleList(TQuillonCssTokenList& tokens, bool topLevel)
{
  // A list that does not own its tokens cannot give them away, so its tokens are copied.
  if (!tokens.OwnsObjects)
    return ParseCssRuleList(tokens, topLevel);
  TQuillonCssParser parser(tokens);
  parser.Taken = &tokens;
  return parser.ConsumeRuleList(topLevel);
}

void ParseCssDeclarationList(const TQuillonCssTokenList& tokens, TQuillonCssRawDeclarationList& declarations,
                             TQuillonCssRawRuleList& rules)
{
  TQuillonCssParser parser(tokens);
  parser.ConsumeDeclarationList(declarations, rules);
}

std::unique_ptr<TQuillonCssTokenList> ParseCssTokens(std::string_view text, int flags, TQuillonCssKeepWhitespace keep)
{
  auto list = TQuillonCssTokenizer::Tokenize(text);
  PostProcessCssTokens(*list, flags, keep);
  return list;
}

TQuillonCssTokenList& PostProcessCssTokens(TQuillonCssTokenList& list, int flags, TQuillonCssKeepWhitespace keep)
{
  // Nesting comes first so that keep sees a whole function or block as a neighbour, not a lone
  // bracket.
  if (flags & cpfNest)
    NestCssTokens(list);
  if (flags & cpfRemoveWhitespace)
    RemoveCssWhitespace(list, keep);
  return list;
}

void NestCssTokens(TQuillonCssTokenList& list)
{
  // The parser reads the list while it runs, so the values are gathered aside and the list is
  // refilled only afterwards. They are copies and survive the Clear.
  std::vector<TQuillonCssToken*> values;
  {
    TQuillonCssParser parser(list);
    while (parser.Peek())
      if (TQuillonCssToken* value = parser.ConsumeComponentValue())
        values.push_back(value);
  }
  list.Clear();
  for (TQuillonCssToken* v : values)
    list.Add(v);
}

void RemoveCssWhitespace(TQuillonCssTokenList& list, TQuillonCssKeepWhitespace keep)
{
  auto keeps = [keep](const TQuillonCssToken* before, const TQuillonCssToken* after) {
    return keep && keep(before, after);
  };
  if (list.Count() <= 50) {
    // In place: a whitespace token sees the neighbours left after earlier deletions.
    int i = 0;
    while (i < list.Count()) {
      TQuillonCssToken* t = list[i];
      if (t->Kind == cssTokWhitespace) {
        const TQuillonCssToken* before = i > 0 ? list[i - 1] : nullptr;
        const TQuillonCssToken* after = i + 1 < list.Count() ? list[i + 1] : nullptr;
        if (!keeps(before, after)) {
          list.Delete(i);
          // The next token has moved into position i, so i must not advance.
          continue;
        }
      } else if (t->HasChildren()) {
        RemoveCssWhitespace(*t->Children, keep);
      }
      ++i;
    }
    return;
  }
  // One decision pass over the list as it stands, then one rebuild.
  const std::vector<TQuillonCssToken*>& items = list.Items();
  const int n = list.Count();
  std::vector<TQuillonCssToken*> kept;
  std::vector<TQuillonCssToken*> dropped;
  kept.reserve(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) {
    TQuillonCssToken* t = items[static_cast<size_t>(i)];
    if (t->Kind == cssTokWhitespace &&
        !keeps(i > 0 ? items[static_cast<size_t>(i - 1)] : nullptr, i + 1 < n ? items[static_cast<size_t>(i + 1)] : nullptr))
      dropped.push_back(t);
    else
      kept.push_back(t);
  }
  // The list gets its new contents before the dropped tokens are deleted, so it never points at
  // freed memory. A view deletes nothing, as its tokens belong to another list.
  list.ReplaceItemsWithoutFreeing(std::move(kept));
  if (list.OwnsObjects)
    for (TQuillonCssToken* t : dropped)
      delete t;
  for (TQuillonCssToken* t : list)
    if (t->HasChildren())
      RemoveCssWhitespace(*t->Children, keep);
}

// ---------------------------------------------------------------------------------------------
// List utilities

TQuillonCssTokenKind CssTokenKind(const TQuillonCssToken* token) { return token ? token->Kind : cssTokEof; }

std::string CssTokenValue(const TQuillonCssToken* token) { return token ? token->Value : std::string(); }

TQuillonCssToken* CloneCssToken(const TQuillonCssToken* token)
{
  if (!token)
    return nullptr;
  auto* copy = new TQuillonCssToken(token->Kind);
  copy->Value = token->Value;
  copy->Number = token->Number;
  copy->RealNumber = token->RealNumber;
  copy->IsIdHash = token->IsIdHash;
  copy->Text = token->Text;
  if (token->Children)
    CloneCssTokens(*token->Children, *copy->Children);
  return copy;
}

// Appends to the target without clearing it.
void CloneCssTokens(const TQuillonCssTokenList& source, TQuillonCssTokenList& target)
{
  for (const TQuillonCssToken* t : source)
    target.Add(CloneCssToken(t));
}

TQuillonCssToken* CssTokenAt(const TQuillonCssTokenList& list, int index)
{
  if (index < 0)
    index += list.Count();
  if (index < 0 || index >= list.Count())
    return nullptr;
  return list[index];
}

// Accepts a negative index and cuts an excessive count: in a list of 5, index -2 with count 9
// deletes the last two. Deleting at the same index works because the rest moves down.
void DeleteCssTokens(TQuillonCssTokenList& list, int index, int count)
{
  if (index < 0)
    index += list.Count();
  if (index < 0 || index >= list.Count() || count <= 0)
    return;
  count = std::min(count, list.Count() - index);
  for (int i = 0; i < count; ++i)
    list.Delete(index);
}

void TrimCssWhitespace(TQuillonCssTokenList& list)
{
  while (!list.Empty() && list.Last()->Kind == cssTokWhitespace)
    list.Delete(list.Count() - 1);
  while (!list.Empty() && list[0]->Kind == cssTokWhitespace)
    list.Delete(0);
}

// Empty parts are kept, so "a,,b" gives three. The list should be nested already, or commas inside
// a function would split it too.
std::vector<std::unique_ptr<TQuillonCssTokenList>> SplitCssTokensByComma(const TQuillonCssTokenList& list)
{
  std::vector<std::unique_ptr<TQuillonCssTokenList>> parts;
  parts.push_back(std::make_unique<TQuillonCssTokenList>(false));
  for (TQuillonCssToken* t : list) {
    if (IsDelim(t, ','))
      parts.push_back(std::make_unique<TQuillonCssTokenList>(false));
    else
      parts.back()->Add(t);
  }
  return parts;
}

namespace {
// In a nested list, a closing bracket that is still a separate token had no matching opener.
bool IsBadToken(const TQuillonCssToken* t)
{
  return t->Kind == ')' || t->Kind == ']' || t->Kind == '}' || t->Kind == cssTokBadString || t->Kind == cssTokBadUrl;
}
}  // namespace

bool IsValidCssValue(const TQuillonCssTokenList& list)
{
  if (list.Empty())
    return false;
  for (const TQuillonCssToken* t : list) {
    if (IsBadToken(t))
      return false;
    if (t->HasChildren() && !IsValidCssValue(*t->Children))
      return false;
  }
  return true;
}

// "!" and ";" are refused only at the top level; children are checked by IsValidCssValue, which
// allows them. An empty range is invalid.
bool IsValidDeclarationValue(const TQuillonCssTokenList& list, int start)
{
  if (start < 0 || start >= list.Count())
    return false;
  for (int i = start; i < list.Count(); ++i) {
    const TQuillonCssToken* t = list[i];
    if (IsBadToken(t) || t->Kind == '!' || t->Kind == ';')
      return false;
    if (t->HasChildren() && !IsValidCssValue(*t->Children))
      return false;
  }
  return true;
}

// Tells whether index moved; it may end up equal to Count().
bool SkipWhitespaceTokens(const TQuillonCssTokenList& list, int& index)
{
  const int start = index;
  while (index >= 0 && index < list.Count() && list[index]->Kind == cssTokWhitespace)
    ++index;
  return index != start;
}
