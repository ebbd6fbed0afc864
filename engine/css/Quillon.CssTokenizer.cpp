/*
 * Turns CSS text into tokens and writes tokens back out as text. Tokenize normalises the input in
 * the constructor, then ReadAllTokens calls NextToken until the end token appears. NextToken skips
 * comments, picks a reader from the first code points and stores the exact source slice in Text.
 * The readers share one cursor, the one-based Pos, and each leaves it just past what it consumed;
 * ReadCodePoint and Reconsume give them a single step of push-back. Serialising uses Text for
 * plain tokens and recurses into Children for nested ones.
 */
#include "Quillon.CssTokenizer.h"

#include <algorithm>
#include <cmath>

#include "Quillon.FontDescription.h"

// ---------------------------------------------------------------------------------------------
// Token lists and tokens

TQuillonCssTokenList::~TQuillonCssTokenList() { Clear(); }

// The index must be in range. The token is freed only when the list owns its tokens; otherwise
// just the pointer is dropped.
void TQuillonCssTokenList::Delete(int index)
{
  TQuillonCssToken* token = items_[static_cast<size_t>(index)];
  items_.erase(items_.begin() + index);
  if (OwnsObjects)
    delete token;
}

// Removes the token without freeing it, even from an owning list, so the caller becomes
// responsible for it.
TQuillonCssToken* TQuillonCssTokenList::Extract(int index)
{
  TQuillonCssToken* token = items_[static_cast<size_t>(index)];
  items_.erase(items_.begin() + index);
  return token;
}

void TQuillonCssTokenList::Clear()
{
  if (OwnsObjects)
    for (TQuillonCssToken* t : items_)
      delete t;
  items_.clear();
}

TQuillonCssToken::TQuillonCssToken(TQuillonCssTokenKind kind) : Kind(kind)
{
  // Kinds below -99 are the nested ones: they get an owning child list at once, so deleting such a
  // token frees its whole subtree. Plain characters use their own code as Kind, which is positive,
  // and get no list.
  if (kind < -99)
    Children = new TQuillonCssTokenList(true);
}

TQuillonCssToken::~TQuillonCssToken() { delete Children; }

TQuillonCssToken* TQuillonCssToken::CreateValue(TQuillonCssTokenKind kind, std::string value)
{
  auto* t = new TQuillonCssToken(kind);
  t->Value = std::move(value);
  return t;
}

TQuillonCssToken* TQuillonCssToken::CreateNumeric(TQuillonCssTokenKind kind, float number, bool realNumber,
                                                  std::string value)
{
  auto* t = new TQuillonCssToken(kind);
  t->Number = number;
  t->RealNumber = realNumber;
  t->Value = std::move(value);
  return t;
}

// Gives the identifier in a form fit for comparison, or an empty string for any other kind of
// token.
std::string TQuillonCssToken::GetIdent() const
{
  if (Kind != cssTokIdent)
    return {};
  // Names starting with two dashes are case-sensitive and keep their spelling: "--Foo" stays as it
  // is, while "Color" becomes "color".
  if (Value.size() >= 2 && Value[0] == '-' && Value[1] == '-')
    return Value;
  return AsciiLowerCase(Value);
}

// ---------------------------------------------------------------------------------------------
// Character classes

namespace {

bool IsDigit(char32_t c) { return c >= '0' && c <= '9'; }
bool IsHexDigit(char32_t c) { return IsDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
bool IsLetter(char32_t c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool IsNameStart(char32_t c) { return IsLetter(c) || c == '_' || c >= 0x80; }
bool IsNameChar(char32_t c) { return IsNameStart(c) || IsDigit(c) || c == '-'; }
// Carriage returns and form feeds need no test here because PreprocessCssInput has already turned
// them into newlines.
bool IsWhitespaceByte(unsigned char b) { return b == '\n' || b == '\t' || b == ' '; }
bool IsAsciiNameByte(unsigned char b) { return IsLetter(b) || IsDigit(b) || b == '_' || b == '-'; }
// The argument must already have passed IsHexDigit; anything else falls through to the last line
// and gives a meaningless number.
int HexValue(char32_t c)
{
  if (IsDigit(c))
    return static_cast<int>(c - '0');
  if (c >= 'a' && c <= 'f')
    return static_cast<int>(c - 'a' + 10);
  return static_cast<int>(c - 'A' + 10);
}

}  // namespace

// Decides from three code points, without consuming them, whether an identifier begins. A
// backslash counts unless a newline follows, so "-a", "--" and an escape qualify but "-5" does
// not.
bool StartsIdentifier(char32_t c1, char32_t c2, char32_t c3)
{
  if (c1 == '-')
    return IsNameStart(c2) || c2 == '-' || (c2 == '\\' && c3 != '\n');
  return IsNameStart(c1) || (c1 == '\\' && c2 != '\n');
}

// Three code points are needed for a sign followed by a dot: "+.5" starts a number, "+.a" does
// not.
bool StartsNumber(char32_t c1, char32_t c2, char32_t c3)
{
  if (c1 == '+' || c1 == '-')
    return IsDigit(c2) || (c2 == '.' && IsDigit(c3));
  if (c1 == '.')
    return IsDigit(c2);
  return IsDigit(c1);
}

// ---------------------------------------------------------------------------------------------
// Preprocessing and numbers

std::string PreprocessCssInput(std::string_view text)
{
  // The explicit length 3 keeps the leading NUL in the search set; as a plain C string the set
  // would be empty. Text with none of the three characters is copied unchanged.
  if (text.find_first_of(std::string_view("\0\f\r", 3)) == std::string_view::npos)
    return std::string(text);
  std::string out;
  out.reserve(text.size() + 8);
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '\0') {
      // NUL becomes U+FFFD in UTF-8, which leaves the value 0 free to mean end of input in
      // ReadCodePoint.
      out += "\xEF\xBF\xBD";
    } else if (c == '\f') {
      out += '\n';
    } else if (c == '\r') {
      out += '\n';
      // A CR LF pair yields one newline, not two.
      if (i + 1 < text.size() && text[i + 1] == '\n')
        ++i;
    } else {
      out += c;
    }
  }
  return out;
}

// Collects the digits as a whole number and tracks the decimal point in exponent. For "-1.5e3" the
// mantissa is 15 and the exponent -1 + 3 = 2, giving -1500. Parsing stops at the first character
// that does not fit, and text without digits gives 0.
double CssStrToFloat(std::string_view text)
{
  size_t i = 0;
  double sign = 1;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    if (text[i] == '-')
      sign = -1;
    ++i;
  }
  double mantissa = 0;
  int significant = 0;
  int exponent = 0;
  for (; i < text.size() && IsDigit(static_cast<unsigned char>(text[i])); ++i) {
    // Only 18 significant digits are accumulated; leading zeros do not count. Further integer
    // digits still scale the value through exponent, while further fraction digits are ignored.
    // The limits on exponent keep very long input from overflowing it.
    if (significant < 18) {
      mantissa = mantissa * 10 + (text[i] - '0');
      if (mantissa != 0)
        ++significant;
    } else if (exponent < 1000) {
      ++exponent;
    }
  }
  if (i < text.size() && text[i] == '.') {
    ++i;
    for (; i < text.size() && IsDigit(static_cast<unsigned char>(text[i])); ++i) {
      if (significant < 18 && exponent > -1000) {
        mantissa = mantissa * 10 + (text[i] - '0');
        if (mantissa != 0)
          ++significant;
        --exponent;
      }
    }
  }
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    int expSign = 1;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
      if (text[i] == '-')
        expSign = -1;
      ++i;
    }
    int value = 0;
    for (; i < text.size() && IsDigit(static_cast<unsigned char>(text[i])); ++i)
      if (value < 1000)
        value = value * 10 + (text[i] - '0');
    exponent += expSign * value;
  }
  // Tested before the range checks so that "0e999" is 0 rather than the upper limit. A negative
  // zero also comes back as plain 0.
  if (mantissa == 0)
    return 0;
  // The magnitude is capped at 1e30, which still fits a float, so the cast in ReadNumericToken
  // cannot produce infinity.
  if (exponent > 30)
    return sign * 1e30;
  if (exponent < -60)
    return 0;
  double result = mantissa * std::pow(10.0, exponent);
  if (result > 1e30)
    result = 1e30;
  return sign * result;
}

// ---------------------------------------------------------------------------------------------
// Tokenizer

TQuillonCssTokenizer::TQuillonCssTokenizer(std::string_view text) : Data(PreprocessCssInput(text))
{
  // Positions are 32-bit; longer texts are cut rather than overflowing them.
  if (Data.size() > static_cast<size_t>(INT32_MAX - 8))
    Data.resize(static_cast<size_t>(INT32_MAX - 8));
  // Size is taken before the padding is added, so it counts real text only. The three NUL bytes
  // let look-ahead run past the end and see zeros, which match no character test.
  Size = static_cast<int32_t>(Data.size());
  Data.append(3, '\0');
}

std::unique_ptr<TQuillonCssTokenList> TQuillonCssTokenizer::Tokenize(std::string_view text)
{
  auto list = std::make_unique<TQuillonCssTokenList>(true);
  TQuillonCssTokenizer tokenizer(text);
  tokenizer.ReadAllTokens(*list);
  return list;
}

void TQuillonCssTokenizer::ReadAllTokens(TQuillonCssTokenList& list)
{
  for (;;) {
    TQuillonCssToken* t = NextToken();
    // The end token only stops the loop; it is freed here and never reaches the list.
    if (t->Kind == cssTokEof) {
      delete t;
      return;
    }
    list.Add(t);
  }
}

// Returns 0 at the end of input and leaves Pos where it is. Otherwise it records the start in
// lastStart_ before advancing, which is what Reconsume returns to.
char32_t TQuillonCssTokenizer::ReadCodePoint()
{
  lastStart_ = Pos;
  if (Pos > Size) {
    Current = 0;
    return 0;
  }
  size_t p = static_cast<size_t>(Pos - 1);
  Current = DecodeUtf8Char(std::string_view(Data.data(), static_cast<size_t>(Size)), p);
  Pos = static_cast<int32_t>(p) + 1;
  return Current;
}

void TQuillonCssTokenizer::Reconsume()
{
  // Back to where the last code point began, which for an ill-formed sequence is not always
  // found by walking back over continuation bytes.
  if (Current != 0)
    Pos = lastStart_;
}

char32_t TQuillonCssTokenizer::PeekCodePoint() const
{
  if (Pos > Size)
    return 0;
  size_t p = static_cast<size_t>(Pos - 1);
  return DecodeUtf8Char(std::string_view(Data.data(), static_cast<size_t>(Size)), p);
}

void TQuillonCssTokenizer::PeekCodePoints(char32_t& c1, char32_t& c2, char32_t& c3) const
{
  std::string_view text(Data.data(), static_cast<size_t>(Size));
  size_t p = static_cast<size_t>(Pos - 1);
  char32_t* out[3] = {&c1, &c2, &c3};
  for (char32_t* c : out)
    *c = DecodeUtf8Char(text, p);
}

void TQuillonCssTokenizer::SkipComments()
{
  while (ByteAt(Pos) == '/' && ByteAt(Pos + 1) == '*') {
    size_t end = Data.find("*/", static_cast<size_t>(Pos + 1));
    if (end == std::string::npos || end + 2 > static_cast<size_t>(Size)) {
      Pos = Size + 1;
      return;
    }
    Pos = static_cast<int32_t>(end) + 3;
  }
}

TQuillonCssToken* TQuillonCssTokenizer::NextToken()
{
  SkipComments();
  // Taken after the comments are skipped, so their text never becomes part of a token's Text.
  const int32_t start = Pos;
  TQuillonCssToken* token = nullptr;
  char32_t c = ReadCodePoint();
  char32_t n1, n2, n3;
  switch (c) {
  case 0:
    return new TQuillonCssToken(cssTokEof);
  case '\n':
  case '\t':
  case ' ':
    while (IsWhitespaceByte(ByteAt(Pos)))
      ++Pos;
    token = new TQuillonCssToken(cssTokWhitespace);
    break;
  case '"':
  case '\'':
    token = ReadString(c);
    break;
  case '#':
    PeekCodePoints(n1, n2, n3);
    if (IsNameChar(n1) || (ByteAt(Pos) == '\\' && ByteAt(Pos + 1) != '\n')) {
      token = new TQuillonCssToken(cssTokHash);
      // Records whether the name would also be a valid identifier: true for "#a1", false for
      // "#1a", although both are hash tokens.
      token->IsIdHash = StartsIdentifier(n1, n2, n3);
      token->Value = ReadName();
    } else {
      token = new TQuillonCssToken('#');
    }
    break;
  case '+':
  case '.':
    PeekCodePoints(n1, n2, n3);
    if (StartsNumber(c, n1, n2)) {
      // The sign or dot has been read already; stepping back lets ReadNumericToken see the number
      // from its first character.
      Reconsume();
      token = ReadNumericToken();
    } else {
      token = new TQuillonCssToken(static_cast<TQuillonCssTokenKind>(c));
    }
    break;
  case '-':
    PeekCodePoints(n1, n2, n3);
    if (StartsNumber(c, n1, n2)) {
      Reconsume();
      token = ReadNumericToken();
    } else if (n1 == '-' && n2 == '>') {
      Pos += 2;
      token = new TQuillonCssToken(cssTokCdc);
    } else if (StartsIdentifier(c, n1, n2)) {
      Reconsume();
      token = ReadIdentLikeToken();
    } else {
      token = new TQuillonCssToken('-');
    }
    break;
  case '<':
    if (ByteAt(Pos) == '!' && ByteAt(Pos + 1) == '-' && ByteAt(Pos + 2) == '-') {
      Pos += 3;
      token = new TQuillonCssToken(cssTokCdo);
    } else {
      token = new TQuillonCssToken('<');
    }
    break;
  case '@':
    PeekCodePoints(n1, n2, n3);
    if (StartsIdentifier(n1, n2, n3)) {
      token = new TQuillonCssToken(cssTokAtKeyword);
      token->Value = ReadName();
    } else {
      token = new TQuillonCssToken('@');
    }
    break;
  case '\\':
    if (ByteAt(Pos) != '\n') {
      Reconsume();
      token = ReadIdentLikeToken();
    } else {
      token = new TQuillonCssToken('\\');
    }
    break;
  default:
    if (IsDigit(c)) {
      Reconsume();
      token = ReadNumericToken();
    } else if (IsNameStart(c)) {
      Reconsume();
      token = ReadIdentLikeToken();
    } else {
      // Any other character becomes a token whose Kind is its own code point.
      token = new TQuillonCssToken(static_cast<TQuillonCssTokenKind>(c));
    }
    break;
  }
  // Keeps the source as written, with quotes and escapes, while Value holds the decoded form. The
  // start is one-based, hence the minus one.
  token->Text.assign(Data, static_cast<size_t>(start - 1), static_cast<size_t>(Pos - start));
  return token;
}

TQuillonCssToken* TQuillonCssTokenizer::ReadString(char32_t quote)
{
  auto* token = new TQuillonCssToken(cssTokString);
  for (;;) {
    char32_t c = ReadCodePoint();
    // A string still open at the end of input is accepted as if it had been closed.
    if (c == 0 || c == quote)
      return token;
    if (c == '\n') {
      // The newline is handed back, so it becomes a whitespace token after the bad string.
      Reconsume();
      delete token;
      return new TQuillonCssToken(cssTokBadString);
    }
    if (c == '\\') {
      unsigned char next = ByteAt(Pos);
      if (Pos > Size) {
        // A backslash at the end of the input vanishes.
      } else if (next == '\n') {
        // A backslash before a newline continues the string on the next line; neither character
        // enters Value.
        ++Pos;
      } else {
        AppendUtf8Char(token->Value, ReadEscape());
      }
      continue;
    }
    AppendUtf8Char(token->Value, c);
  }
}

// Expects Pos at something StartsNumber accepted. A dot is taken only when a digit follows, so
// "1." reads as 1 and leaves the dot.
double TQuillonCssTokenizer::ReadNumber(bool& realNumber)
{
  realNumber = false;
  const int32_t start = Pos;
  if (ByteAt(Pos) == '+' || ByteAt(Pos) == '-')
    ++Pos;
  while (IsDigit(ByteAt(Pos)))
    ++Pos;
  if (ByteAt(Pos) == '.' && IsDigit(ByteAt(Pos + 1))) {
    Pos += 2;
    while (IsDigit(ByteAt(Pos)))
      ++Pos;
    realNumber = true;
  }
  if (ByteAt(Pos) == 'e' || ByteAt(Pos) == 'E') {
    unsigned char b1 = ByteAt(Pos + 1), b2 = ByteAt(Pos + 2);
    if (IsDigit(b1)) {
      Pos += 2;
    } else if ((b1 == '+' || b1 == '-') && IsDigit(b2)) {
      Pos += 3;
    } else {
      // The "e" belongs to a unit, not an exponent: "2em" yields 2 and leaves "em" for
      // ReadNumericToken.
      return CssStrToFloat(std::string_view(Data).substr(static_cast<size_t>(start - 1), static_cast<size_t>(Pos - start)));
    }
    while (IsDigit(ByteAt(Pos)))
      ++Pos;
    realNumber = true;
  }
  return CssStrToFloat(std::string_view(Data).substr(static_cast<size_t>(start - 1), static_cast<size_t>(Pos - start)));
}

TQuillonCssToken* TQuillonCssTokenizer::ReadNumericToken()
{
  bool realNumber;
  float number = static_cast<float>(ReadNumber(realNumber));
  char32_t n1, n2, n3;
  PeekCodePoints(n1, n2, n3);
  if (StartsIdentifier(n1, n2, n3)) {
    auto* token = TQuillonCssToken::CreateNumeric(cssTokDimension, number, realNumber, {});
    token->Value = ReadName();
    return token;
  }
  if (ByteAt(Pos) == '%') {
    ++Pos;
    // Percentages always report RealNumber as false, even for "12.5%"; the fraction survives in
    // Number.
    return TQuillonCssToken::CreateNumeric(cssTokPercentage, number, false, {});
  }
  return TQuillonCssToken::CreateNumeric(cssTokNumber, number, realNumber, {});
}

// Copies the leading run of ASCII name bytes in one go, and enters the slower decoding loop only
// when a backslash or a non-ASCII byte stops that run. The name may be empty if nothing fits.
std::string TQuillonCssTokenizer::ReadName()
{
  const int32_t start = Pos;
  while (Pos <= Size && IsAsciiNameByte(ByteAt(Pos)))
    ++Pos;
  unsigned char stop = ByteAt(Pos);
  std::string name(Data, static_cast<size_t>(start - 1), static_cast<size_t>(Pos - start));
  if (Pos > Size || (stop < 0x80 && stop != '\\'))
    return name;
  for (;;) {
    char32_t c = ReadCodePoint();
    if (c != 0 && IsNameChar(c)) {
      AppendUtf8Char(name, c);
    } else if (c == '\\' && ByteAt(Pos) != '\n') {
      AppendUtf8Char(name, ReadEscape());
    } else {
      // The code point that ends the name is given back for the next token.
      Reconsume();
      return name;
    }
  }
}

TQuillonCssToken* TQuillonCssTokenizer::ReadIdentLikeToken()
{
  std::string name = ReadName();
  if (name.size() == 3 && SameTextAscii(name, "url") && ByteAt(Pos) == '(') {
    ++Pos;
    while (IsWhitespaceByte(ByteAt(Pos)))
      ++Pos;
    unsigned char next = ByteAt(Pos);
    if (next == '"' || next == '\'') {
      // A quoted argument makes this an ordinary function token. One whitespace byte is given back
      // so that a whitespace token still separates it from the string.
      if (IsWhitespaceByte(ByteAt(Pos - 1)))
        --Pos;
      return TQuillonCssToken::CreateValue(cssTokFunction, std::move(name));
    }
    return ReadUrlToken();
  }
  if (ByteAt(Pos) == '(') {
    ++Pos;
    return TQuillonCssToken::CreateValue(cssTokFunction, std::move(name));
  }
  return TQuillonCssToken::CreateValue(cssTokIdent, std::move(name));
}

TQuillonCssToken* TQuillonCssTokenizer::ReadUrlToken()
{
  auto* token = new TQuillonCssToken(cssTokUrl);
  while (IsWhitespaceByte(ByteAt(Pos)))
    ++Pos;
  // Consumes the remainder first, then replaces the partly built token, so none of the text
  // collected so far is kept.
  auto bad = [&]() {
    SkipBadUrl();
    delete token;
    return new TQuillonCssToken(cssTokBadUrl);
  };
  for (;;) {
    char32_t c = ReadCodePoint();
    if (c == 0 || c == ')')
      return token;
    if (c == '\n' || c == '\t' || c == ' ') {
      while (IsWhitespaceByte(ByteAt(Pos)))
        ++Pos;
      // Whitespace may only trail the address: "url(a )" is accepted, but in "url(a b)" the "b"
      // makes the whole token bad.
      if (ByteAt(Pos) == ')') {
        ++Pos;
        return token;
      }
      if (Pos > Size)
        return token;
      return bad();
    }
    if (c == '"' || c == '\'' || c == '(' || (c >= 0x01 && c <= 0x08) || c == 0x0B || (c >= 0x0E && c <= 0x1F) ||
        c == 0x7F)
      return bad();
    if (c == '\\') {
      if (ByteAt(Pos) != '\n' || Pos > Size) {
        AppendUtf8Char(token->Value, ReadEscape());
        continue;
      }
      return bad();
    }
    AppendUtf8Char(token->Value, c);
  }
}

void TQuillonCssTokenizer::SkipBadUrl()
{
  for (;;) {
    char32_t c = ReadCodePoint();
    if (c == 0 || c == ')')
      return;
    // Reading the escape here stops an escaped closing parenthesis from ending the skip early.
    if (c == '\\' && ByteAt(Pos) != '\n')
      ReadEscape();
  }
}

// Called with the backslash already consumed. A character that is not a hex digit stands for
// itself; at the end of input the result is U+FFFD.
char32_t TQuillonCssTokenizer::ReadEscape()
{
  char32_t c = ReadCodePoint();
  if (c == 0)
    return 0xFFFD;
  if (IsHexDigit(c)) {
    char32_t value = static_cast<char32_t>(HexValue(c));
    // Five more digits make six at most, so value cannot overflow.
    for (int i = 0; i < 5 && IsHexDigit(ByteAt(Pos)); ++i) {
      value = value * 16 + static_cast<char32_t>(HexValue(ByteAt(Pos)));
      ++Pos;
    }
    // One whitespace byte ends the digits and is swallowed: "\41 b" gives "A" followed directly by
    // "b".
    if (IsWhitespaceByte(ByteAt(Pos)))
      ++Pos;
    if (value == 0 || (value >= 0xD800 && value <= 0xDFFF) || value > 0x10FFFF)
      return 0xFFFD;
    return value;
  }
  return c;
}

// ---------------------------------------------------------------------------------------------
// Serialising

char ClosingBracket(char opening)
{
  switch (opening) {
  case '(':
    return ')';
  case '[':
    return ']';
  case '{':
    return '}';
  default:
    return opening;
  }
}

void CssTokenToText(const TQuillonCssToken* token, std::string& text, bool spaced)
{
  text.clear();
  if (!token)
    return;
  if (token->Kind == cssTokFunctionValue) {
    std::string inner;
    CssTokensToText(inner, *token->Children, 0, -1, spaced);
    text = token->Value + "(" + inner + ")";
  } else if (token->HasChildren()) {
    // Reverses the encoding of bracket kinds, -100 minus the character code: Kind -140 gives 40,
    // an opening parenthesis. Function values are handled earlier because they print their name
    // instead.
    char opening = static_cast<char>(-100 - token->Kind);
    std::string inner;
    CssTokensToText(inner, *token->Children, 0, -1, spaced);
    text = std::string(1, opening) + inner + ClosingBracket(opening);
  } else {
    text = token->Text;
  }
}

// Writes count tokens from first on. A negative count means up to the end, and a range reaching
// too far is cut: with 5 tokens, first 3 and count 9 write tokens 3 and 4.
void CssTokensToText(std::string& text, const TQuillonCssTokenList& tokens, int first, int count, bool spaced)
{
  text.clear();
  if (first < 0)
    first = 0;
  int last = count < 0 ? tokens.Count() : std::min(tokens.Count(), first + count);
  std::string piece;
  for (int i = first; i < last; ++i) {
    CssTokenToText(tokens[i], piece, spaced);
    text += piece;
    if (spaced)
      text += ' ';
  }
  // Each token added a space after itself, so the last one is removed.
  if (spaced && !text.empty())
    text.pop_back();
}
