// CSS text to tokens, after the tokenization chapter of CSS Syntax Level 3. The token class
// also serves as the component-value node: function values and blocks own child tokens.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

using TQuillonCssTokenKind = int32_t;

// Negative kinds name token types, 32 is whitespace, any other positive kind is a delimiter
// whose kind is its code point. A block is -100 minus its opening character.
constexpr TQuillonCssTokenKind cssTokEof = -1;
constexpr TQuillonCssTokenKind cssTokCdc = -8;
constexpr TQuillonCssTokenKind cssTokCdo = -9;
constexpr TQuillonCssTokenKind cssTokDimension = -10;
constexpr TQuillonCssTokenKind cssTokPercentage = -11;
constexpr TQuillonCssTokenKind cssTokNumber = -12;
constexpr TQuillonCssTokenKind cssTokBadUrl = -13;
constexpr TQuillonCssTokenKind cssTokUrl = -14;
constexpr TQuillonCssTokenKind cssTokBadString = -15;
constexpr TQuillonCssTokenKind cssTokString = -16;
constexpr TQuillonCssTokenKind cssTokHash = -17;
constexpr TQuillonCssTokenKind cssTokAtKeyword = -18;
constexpr TQuillonCssTokenKind cssTokFunction = -19;
constexpr TQuillonCssTokenKind cssTokIdent = -20;
constexpr TQuillonCssTokenKind cssTokFunctionValue = -100;
constexpr TQuillonCssTokenKind cssTokParenBlock = -100 - '(';
constexpr TQuillonCssTokenKind cssTokBracketBlock = -100 - '[';
constexpr TQuillonCssTokenKind cssTokBraceBlock = -100 - '{';
constexpr TQuillonCssTokenKind cssTokWhitespace = 32;

class TQuillonCssToken;

// A list of tokens that owns them (the default) or, for views of another list, does not.
class TQuillonCssTokenList {
public:
  explicit TQuillonCssTokenList(bool ownsObjects = true) : OwnsObjects(ownsObjects) {}
  ~TQuillonCssTokenList();
  TQuillonCssTokenList(const TQuillonCssTokenList&) = delete;
  TQuillonCssTokenList& operator=(const TQuillonCssTokenList&) = delete;

  int Count() const { return static_cast<int>(items_.size()); }
  bool Empty() const { return items_.empty(); }
  TQuillonCssToken* operator[](int index) const { return items_[static_cast<size_t>(index)]; }
  TQuillonCssToken* Last() const { return items_.empty() ? nullptr : items_.back(); }
  void Add(TQuillonCssToken* token) { items_.push_back(token); }
  void Insert(int index, TQuillonCssToken* token) { items_.insert(items_.begin() + index, token); }
  // Removes the item, destroying it when the list owns its items.
  void Delete(int index);
  // Removes the item and hands it back alive.
  TQuillonCssToken* Extract(int index);
  // Hands the item back alive and leaves a null in its place (the list then holds a gap that
  // only the caller that made it may meet).
  TQuillonCssToken* TakeAt(int index)
  {
    TQuillonCssToken* token = items_[static_cast<size_t>(index)];
    items_[static_cast<size_t>(index)] = nullptr;
    return token;
  }
  void Clear();
  void Reserve(int count) { items_.reserve(static_cast<size_t>(count)); }
  // Takes the given items in place of the current ones without destroying any: the caller has
  // already disposed of the items that are not carried over.
  void ReplaceItemsWithoutFreeing(std::vector<TQuillonCssToken*> items) { items_ = std::move(items); }
  const std::vector<TQuillonCssToken*>& Items() const { return items_; }
  std::vector<TQuillonCssToken*>::const_iterator begin() const { return items_.begin(); }
  std::vector<TQuillonCssToken*>::const_iterator end() const { return items_.end(); }

  bool OwnsObjects;

private:
  std::vector<TQuillonCssToken*> items_;
};

class TQuillonCssToken {
public:
  explicit TQuillonCssToken(TQuillonCssTokenKind kind);
  ~TQuillonCssToken();
  TQuillonCssToken(const TQuillonCssToken&) = delete;
  TQuillonCssToken& operator=(const TQuillonCssToken&) = delete;

  static TQuillonCssToken* Create(TQuillonCssTokenKind kind) { return new TQuillonCssToken(kind); }
  static TQuillonCssToken* CreateValue(TQuillonCssTokenKind kind, std::string value);
  static TQuillonCssToken* CreateNumeric(TQuillonCssTokenKind kind, float number, bool realNumber, std::string value);

  bool HasChildren() const { return Kind < -99; }
  // The keyword of an identifier, ASCII-lowered unless it is a custom property name; empty for
  // every other kind.
  std::string GetIdent() const;

  TQuillonCssTokenKind Kind;
  std::string Value;
  float Number = 0;
  bool RealNumber = false;
  bool IsIdHash = false;
  std::string Text;
  TQuillonCssTokenList* Children = nullptr;  // owned; present exactly when Kind < -99
};

class TQuillonCssTokenizer {
public:
  explicit TQuillonCssTokenizer(std::string_view text);

  // Every token of the text in order, without the end token, in a new owning list.
  static std::unique_ptr<TQuillonCssTokenList> Tokenize(std::string_view text);
  // A new token; cssTokEof at the end, again and again.
  TQuillonCssToken* NextToken();
  // Appends tokens to the list up to the end token.
  void ReadAllTokens(TQuillonCssTokenList& list);

  std::string Data;  // the preprocessed text and three NUL bytes
  int32_t Size = 0;
  int32_t Pos = 1;  // 1-based index of the next unread byte
  char32_t Current = 0;

private:
  char32_t ReadCodePoint();
  void Reconsume();
  char32_t PeekCodePoint() const;
  void PeekCodePoints(char32_t& c1, char32_t& c2, char32_t& c3) const;
  unsigned char ByteAt(int32_t pos) const { return static_cast<unsigned char>(Data[static_cast<size_t>(pos - 1)]); }
  void SkipComments();
  TQuillonCssToken* ReadString(char32_t quote);
  double ReadNumber(bool& realNumber);
  TQuillonCssToken* ReadNumericToken();
  std::string ReadName();
  TQuillonCssToken* ReadIdentLikeToken();
  TQuillonCssToken* ReadUrlToken();
  void SkipBadUrl();
  char32_t ReadEscape();

  int32_t lastStart_ = 1;  // where the code point in Current began
};

// The text as the tokenizer reads it: NUL to U+FFFD, form feed and CR (with a following LF)
// to LF.
std::string PreprocessCssInput(std::string_view text);
// The number syntax of CSS converted with the engine's bounds: at most 18 significant digits,
// results within [-1e30, 1e30], exponents below -60 giving 0, never negative zero.
double CssStrToFloat(std::string_view text);

bool StartsIdentifier(char32_t c1, char32_t c2, char32_t c3);
bool StartsNumber(char32_t c1, char32_t c2, char32_t c3);

void CssTokenToText(const TQuillonCssToken* token, std::string& text, bool spaced);
// Tokens first .. first+count-1 (count < 0: to the end), each followed by a space when spaced
// (the last space removed).
void CssTokensToText(std::string& text, const TQuillonCssTokenList& tokens, int first, int count, bool spaced);
char ClosingBracket(char opening);
