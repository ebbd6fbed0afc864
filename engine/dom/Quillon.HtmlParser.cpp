/*
 * Splits UTF-8 HTML into tokens with a state machine that pauses after each token. NextToken
 * points Out at the caller's token and runs Step until an Emit method raises Emitted. Step takes
 * one character, fresh from ConsumeChar or held back through Reconsume, and hands it to the method
 * for the group State belongs to. State, Pos and the last start tag name carry over between calls,
 * and the tree builder picks the content model for text, so a start tag has to be handled before
 * the next token is requested. Input that ends inside a tag drops that tag, while an open comment
 * or doctype is still delivered before the end token.
 */
#include "Quillon.HtmlParser.h"

#include <algorithm>

#include "Quillon.FontDescription.h"
#include "Quillon.HtmlEntities.h"

// =============================================================================================
// Tokenizer

namespace {

// State numbers. The character-reference states are one routine (ConsumeCharacterReference);
// the comment less-than sign states only report nesting errors, so "<" in a comment is plain
// text; the CDATA bracket and end states are one lookahead in the CDATA section state.
enum : uint8_t {
  sData, sRcData, sRawText, sScriptData, sPlainText, sTagOpen, sEndTagOpen, sTagName,
  sRcDataLessThan, sRcDataEndTagOpen, sRcDataEndTagName, sRawTextLessThan, sRawTextEndTagOpen,
  sRawTextEndTagName, sScriptLessThan, sScriptEndTagOpen, sScriptEndTagName, sScriptEscapeStart,
  sScriptEscapeStartDash, sScriptEscaped, sScriptEscapedDash, sScriptEscapedDashDash,
  sScriptEscapedLessThan, sScriptEscapedEndTagOpen, sScriptEscapedEndTagName,
  sScriptDoubleEscapeStart, sScriptDoubleEscaped, sScriptDoubleEscapedDash,
  sScriptDoubleEscapedDashDash, sScriptDoubleEscapedLessThan, sScriptDoubleEscapeEnd,
  sBeforeAttrName, sAttrName, sAfterAttrName, sBeforeAttrValue, sAttrValueDq, sAttrValueSq,
  sAttrValueUnq, sAfterAttrValueQuoted, sSelfClosingStartTag, sBogusComment, sMarkupDeclOpen,
  sCommentStart, sCommentStartDash, sComment, sCommentEndDash, sCommentEnd, sCommentEndBang,
  sDoctype, sBeforeDoctypeName, sDoctypeName, sAfterDoctypeName, sAfterDoctypePublicKeyword,
  sBeforeDoctypePublicId, sDoctypePublicIdDq, sDoctypePublicIdSq, sAfterDoctypePublicId,
  sBetweenDoctypeIds, sAfterDoctypeSystemKeyword, sBeforeDoctypeSystemId, sDoctypeSystemIdDq,
  sDoctypeSystemIdSq, sAfterDoctypeSystemId, sBogusDoctype, sCData
};

// Negative, so it cannot collide with a decoded character, and Append ignores it.
constexpr int32_t kEof = -1;
constexpr int32_t kReplacement = 0xFFFD;
// Up to this many stored attributes, FinishAttribute finds duplicates by scanning the list; above
// it, it builds a name set so that a tag with very many attributes does not cost quadratic time.
constexpr size_t kLinearAttributeLimit = 16;

inline bool IsHtmlSpace(int32_t c)
{
  return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r';
}
inline bool IsUpper(int32_t c) { return c >= 'A' && c <= 'Z'; }
inline bool IsLetter(int32_t c) { return IsUpper(c) || (c >= 'a' && c <= 'z'); }
inline bool IsDigit(int32_t c) { return c >= '0' && c <= '9'; }
inline bool IsAlnum(int32_t c) { return IsLetter(c) || IsDigit(c); }
// Folds ASCII only: 'A' (65) becomes 'a' (97), while accented letters and kEof come back
// unchanged. Tag, attribute and doctype names all depend on this.
inline int32_t Lower(int32_t c) { return IsUpper(c) ? c + 32 : c; }

// Adds one code point as UTF-8. Values below 0x80 are a single byte and skip the encoder; negative
// values add nothing.
inline void Append(std::string& s, int32_t c)
{
  if (c >= 0 && c < 0x80)
    s += static_cast<char>(c);
  else if (c >= 0)
    AppendUtf8Char(s, static_cast<char32_t>(c));
}

inline char AsciiLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }

}  // namespace

TQuillonTokenizer::TQuillonTokenizer(std::string text) : Input(std::move(text)) {}

// Moves Pos past one character and leaves it in CurrentChar. At the end of input Pos stays put, so
// further calls keep giving kEof and the end can be read again from any state.
void TQuillonTokenizer::ConsumeChar()
{
  if (Pos >= Input.size()) {
    CurrentChar = kEof;
    return;
  }
  unsigned char b = static_cast<unsigned char>(Input[Pos]);
  if (b < 0x80) {
    ++Pos;
    if (b == '\r') {
      // Line ends are normalised here, so no state has to deal with a carriage return: "\r\n" is
      // taken as one '\n' and a lone '\r' also becomes '\n'.
      if (Pos < Input.size() && Input[Pos] == '\n')
        ++Pos;
      CurrentChar = '\n';
    } else {
      CurrentChar = b;
    }
    return;
  }
  CurrentChar = static_cast<int32_t>(DecodeUtf8Char(Input, Pos));
}

// Gives the character at Pos without consuming it. Decoding goes through a copy of Pos, so the
// read position does not move. After Reconsume is set, this is still the character behind
// CurrentChar, not CurrentChar itself.
int32_t TQuillonTokenizer::PeekChar() const
{
  if (Pos >= Input.size())
    return kEof;
  unsigned char b = static_cast<unsigned char>(Input[Pos]);
  if (b < 0x80)
    return b == '\r' ? '\n' : b;
  size_t p = Pos;
  return static_cast<int32_t>(DecodeUtf8Char(Input, p));
}

// Compares raw bytes from Pos on, that is, after the current character, and consumes nothing; a
// caller that gets a match must skip the text itself. Pos must not exceed the input size, or the
// unsigned subtraction would wrap. The case folding touches ASCII letters only, so bytes of
// multi-byte characters must match exactly.
bool TQuillonTokenizer::LookAhead(std::string_view text, bool ignoreCase) const
{
  if (Input.size() - Pos < text.size())
    return false;
  for (size_t i = 0; i < text.size(); ++i) {
    char a = Input[Pos + i];
    char b = text[i];
    if (ignoreCase ? AsciiLower(a) != AsciiLower(b) : a != b)
      return false;
  }
  return true;
}

// Clears what an earlier tag left behind, including one abandoned at the end of input, whose
// attributes were never moved into a token.
void TQuillonTokenizer::BeginTag(bool isStart)
{
  TagName.clear();
  IsStartTag = isStart;
  SelfClosing = false;
  Attributes.clear();
  AttributeNames.clear();
  AttrName.clear();
  AttrValue.clear();
}

// The attribute stays pending in AttrName and AttrValue until FinishAttribute stores it. A
// non-empty name is used when the first character is already part of the name.
void TQuillonTokenizer::StartAttribute(std::string_view name)
{
  AttrName.assign(name);
  AttrValue.clear();
}

void TQuillonTokenizer::FinishAttribute()
{
  // Names are lowered as they are built, so only the duplicate test remains.
  if (!AttrName.empty()) {
    bool duplicate;
    // The set comes into use once 17 attributes are stored. It is then filled from the list, so
    // names accepted during the linear phase still count as duplicates.
    if (Attributes.size() <= kLinearAttributeLimit) {
      duplicate = std::any_of(Attributes.begin(), Attributes.end(),
                              [&](const TQuillonHtmlAttribute& a) { return a.Name == AttrName; });
    } else {
      if (AttributeNames.empty())
        for (const auto& a : Attributes)
          AttributeNames.insert(a.Name);
      duplicate = AttributeNames.count(AttrName) != 0;
    }
    // The first attribute of a name wins; a later one is dropped together with its value.
    if (!duplicate) {
      // The insert has to come before the push_back, which moves AttrName away.
      if (!AttributeNames.empty())
        AttributeNames.insert(AttrName);
      Attributes.push_back({std::move(AttrName), std::move(AttrValue)});
    }
  }
  // Clearing makes a second call harmless, because an empty name stores nothing. States that may
  // be reached with or without a pending attribute rely on this. It also gives the moved-from
  // strings a known value.
  AttrName.clear();
  AttrValue.clear();
}

// Compares with the last start tag emitted. Inside a title element, "</b>" is therefore text and
// only "</title>" closes it. With no start tag so far, nothing matches.
bool TQuillonTokenizer::IsAppropriateEndTag() const
{
  return !LastStartTag.empty() && LastStartTag == TagName;
}

// Entered with the '&' consumed and Pos right behind it. On success Pos is past the reference and
// first holds its character, with second set for entities that stand for two. On failure first is
// -1 and Pos is back behind the '&', so the caller writes a literal '&' and the following
// characters are read as ordinary input.
void TQuillonTokenizer::ConsumeCharacterReference(bool inAttribute, int32_t& first, int32_t& second)
{
  first = -1;
  second = -1;
  int32_t c = PeekChar();
  if (c != '#' && !IsAlnum(c))
    return;

  if (c == '#') {
    // Kept so that "&#" or "&#x" without digits can be undone; the '#' and the 'x' then come out
    // as text.
    size_t hashPos = Pos;
    ++Pos;
    bool hex = false;
    if (PeekChar() == 'x' || PeekChar() == 'X') {
      hex = true;
      ++Pos;
    }
    int64_t value = 0;
    bool any = false;
    for (;;) {
      int32_t d = PeekChar();
      int digit;
      if (IsDigit(d))
        digit = d - '0';
      else if (hex && d >= 'a' && d <= 'f')
        digit = d - 'a' + 10;
      else if (hex && d >= 'A' && d <= 'F')
        digit = d - 'A' + 10;
      else
        break;
      any = true;
      ++Pos;
      // Once the value passes 0x10FFFF it is pinned at 0x110000, and further digits are consumed
      // but not added, so no length of digits can overflow. For "&#x41;" the steps are 4, then 4 *
      // 16 + 1 = 65.
      if (value <= 0x10FFFF) {
        value = value * (hex ? 16 : 10) + digit;
        if (value > 0x10FFFF)
          value = 0x110000;
      }
    }
    if (!any) {
      Pos = hashPos;
      return;
    }
    // The semicolon is optional for numeric references, so "&#65" followed by a space works too.
    if (PeekChar() == ';')
      ++Pos;
    first = RemapNumericReference(value);
    return;
  }

  size_t start = Pos;
  std::string name;
  // Length in bytes of the longest match so far, counted from start and including a semicolon if
  // there was one. Zero means no match.
  size_t bestLength = 0;
  bool bestHasSemicolon = false;
  TQuillonEntityData best;
  for (;;) {
    c = PeekChar();
    if (c == kEof || (!IsAlnum(c) && c != ';'))
      break;
    // Bounds the scan, so a long run of letters after '&' is not collected and looked up without
    // limit.
    if (name.size() > 32)
      break;
    ++Pos;
    if (c == ';') {
      TQuillonEntityData data;
      if (LookupEntity(name, data)) {
        best = data;
        bestLength = Pos - start;
        bestHasSemicolon = true;
      }
      break;
    }
    name += static_cast<char>(c);
    TQuillonEntityData data;
    // Legacy names count without a semicolon, and the scan goes on in case a longer name follows.
    // With "not" as a legacy name, "&notit;" first matches "not", then fails on "notit" at the
    // semicolon, so Pos goes back to just after "not" and "it;" stays text.
    if (IsLegacyEntity(name) && LookupEntity(name, data)) {
      best = data;
      bestLength = Pos - start;
    }
  }
  if (bestLength == 0) {
    Pos = start;
    return;
  }
  // In attribute values a match without semicolon is refused when '=' or an alphanumeric follows.
  // This keeps a query string such as "?a=1&copy=2" intact. Looking at one raw byte is enough,
  // since bytes of multi-byte characters are neither.
  if (inAttribute && !bestHasSemicolon) {
    size_t after = start + bestLength;
    int32_t n = after < Input.size() ? static_cast<unsigned char>(Input[after]) : kEof;
    if (n == '=' || IsAlnum(n)) {
      Pos = start;
      return;
    }
  }
  Pos = start + bestLength;
  first = best.CodePoint1;
  // A zero second code point in the table means the entity has just one; callers test for a
  // negative value.
  second = best.CodePoint2 != 0 ? best.CodePoint2 : -1;
}

// Used for attribute values, where a reference adds to the pending value instead of ending the
// step with a token.
void TQuillonTokenizer::AppendReference(std::string& target, bool inAttribute)
{
  int32_t first, second;
  ConsumeCharacterReference(inAttribute, first, second);
  if (first < 0) {
    target += '&';
    return;
  }
  Append(target, first);
  if (second >= 0)
    Append(target, second);
}

void TQuillonTokenizer::EmitReference()
{
  int32_t first, second;
  ConsumeCharacterReference(false, first, second);
  if (first < 0) {
    EmitCharacter('&');
    return;
  }
  EmitCharacter(first);
  // Both characters travel in one token: CodePoint holds the first and Data holds the text of
  // both. Code that needs the full text must therefore read Data.
  if (second >= 0)
    Append(Out->Data, second);
}

// For text of several characters that is released at once, such as "</" plus a name that turned
// out not to be an end tag. CodePoint describes only the first character.
void TQuillonTokenizer::EmitText(int32_t codePoint, std::string data)
{
  Out->Kind = TQuillonTokenKind::tkCharacter;
  Out->CodePoint = codePoint;
  Out->Data = std::move(data);
  Emitted = true;
}

void TQuillonTokenizer::EmitCharacter(int32_t c)
{
  Out->Kind = TQuillonTokenKind::tkCharacter;
  Out->CodePoint = c;
  Out->Data.clear();
  // A NUL is reported through CodePoint 0 with empty Data, so that the receiver can tell it apart
  // and decide what to do with it.
  if (c != 0)
    Append(Out->Data, c);
  Emitted = true;
}

void TQuillonTokenizer::EmitTag()
{
  if (IsStartTag) {
    Out->Kind = TQuillonTokenKind::tkStartTag;
    // Only start tags are remembered. An end tag leaves the name alone, and IsAppropriateEndTag
    // compares against it later.
    LastStartTag = TagName;
  } else {
    Out->Kind = TQuillonTokenKind::tkEndTag;
  }
  Out->Name = TagName;
  Out->SelfClosing = SelfClosing;
  Out->Attributes = std::move(Attributes);
  // A moved-from vector has no guaranteed content, so it is emptied explicitly, together with the
  // name set that mirrors it.
  Attributes.clear();
  AttributeNames.clear();
  Emitted = true;
}

void TQuillonTokenizer::EmitComment()
{
  Out->Kind = TQuillonTokenKind::tkComment;
  Out->Data = std::move(CommentData);
  CommentData.clear();
  Emitted = true;
  CheckEof();
}

void TQuillonTokenizer::EmitDoctype()
{
  Out->Kind = TQuillonTokenKind::tkDoctype;
  Out->Name = DoctypeName;
  Out->PublicId = PublicId;
  Out->SystemId = SystemId;
  Out->ForceQuirks = ForceQuirks;
  Emitted = true;
  CheckEof();
}

void TQuillonTokenizer::EmitEof()
{
  Out->Kind = TQuillonTokenKind::tkEof;
  Emitted = true;
}

// Needed after a comment or doctype that was cut off by the end of input. That step has already
// used up its one token, so the end is held back and sData turns it into the end token on the next
// call. When '>' closed the construct, the state is already set and nothing happens here.
void TQuillonTokenizer::CheckEof()
{
  if (CurrentChar == kEof)
    Reconsume_(sData);
}

void TQuillonTokenizer::NewDoctype()
{
  DoctypeName.clear();
  PublicId.clear();
  SystemId.clear();
  ForceQuirks = false;
}

// Resets each field first, so callers may reuse one token object without seeing values of the
// previous token. The result is true even for the end of input; callers detect the end by Kind
// being tkEof.
bool TQuillonTokenizer::NextToken(TQuillonToken& token)
{
  token.Kind = TQuillonTokenKind::tkEof;
  token.Name.clear();
  token.PublicId.clear();
  token.SystemId.clear();
  token.ForceQuirks = false;
  token.SelfClosing = false;
  token.Attributes.clear();
  token.Data.clear();
  token.CodePoint = 0;
  Out = &token;
  Emitted = false;
  // Several steps may pass without a token, for example while a tag name is collected. A step
  // emits at most one token, so none can be overwritten before the caller sees it.
  while (!Emitted)
    Step();
  // Out is valid only during the call, because it points to the caller's object.
  Out = nullptr;
  return true;
}

// The end tag name states of RCDATA, RAWTEXT, script data and escaped script data.
void TQuillonTokenizer::EndTagNameState(uint8_t textState)
{
  int32_t c = CurrentChar;
  // The name counts as an end tag only if it is complete and matches the open element. A mismatch,
  // even with '>', falls through to the text branch below.
  if ((IsHtmlSpace(c) || c == '/' || c == '>') && IsAppropriateEndTag()) {
    if (c == '>') {
      State = sData;
      EmitTag();
    } else {
      State = c == '/' ? sSelfClosingStartTag : sBeforeAttrName;
    }
    return;
  }
  if (IsLetter(c)) {
    // The name is kept twice: lowered for the comparison, and as typed so that a failed match can
    // be returned to the text unchanged.
    TagName += static_cast<char>(Lower(c));
    TempBuffer += static_cast<char>(c);
    return;
  }
  std::string text = "</";
  text += TempBuffer;
  // The character that broke the match is read again as text, so it can start something new, such
  // as another '<'.
  Reconsume_(textState);
  EmitText('<', std::move(text));
}

// Text in the content model the tree builder chose: data, RCDATA, raw text, script data and
// plain text.
void TQuillonTokenizer::TextStep(int32_t c)
{
  switch (State) {
    case sData:
      if (c == '&') {
        EmitReference();
      } else if (c == '<') {
        State = sTagOpen;
      } else if (c == kEof) {
        EmitEof();
      } else {
        // In plain data a NUL is passed on as it is, whereas the other text states replace it with
        // U+FFFD.
        EmitCharacter(c);
      }
      break;

    case sRcData:
      if (c == '&') {
        EmitReference();
      } else if (c == '<') {
        State = sRcDataLessThan;
      } else if (c == kEof) {
        EmitEof();
      } else {
        EmitCharacter(c == 0 ? kReplacement : c);
      }
      break;

    case sRawText:
    case sScriptData:
    case sPlainText:
      // Plain text has no branch for '<', so once entered it takes everything up to the end of
      // input as characters. Raw text and script data do not decode references either.
      if (c == '<' && State == sRawText) {
        State = sRawTextLessThan;
      } else if (c == '<' && State == sScriptData) {
        State = sScriptLessThan;
      } else if (c == kEof) {
        EmitEof();
      } else {
        EmitCharacter(c == 0 ? kReplacement : c);
      }
      break;
  }
}

// The "<" of a tag, its end-tag slash and its name.
void TQuillonTokenizer::TagStep(int32_t c)
{
  switch (State) {
    case sTagOpen:
      if (c == '!') {
        Reconsume_(sMarkupDeclOpen);
      } else if (c == '/') {
        State = sEndTagOpen;
      } else if (IsLetter(c)) {
        BeginTag(true);
        // The letter is read again because it is the first character of the name.
        Reconsume_(sTagName);
      } else if (c == '?') {
        CommentData.clear();
        // The '?' is read again, so it becomes part of the comment: "<?xml?>" gives a comment with
        // the text "?xml?".
        Reconsume_(sBogusComment);
      } else {
        // A '<' not followed by a tag is text, as in "a < b". The next character is read again,
        // since it may be '&' or another '<'.
        Reconsume_(sData);
        EmitCharacter('<');
      }
      break;

    case sEndTagOpen:
      if (IsLetter(c)) {
        BeginTag(false);
        Reconsume_(sTagName);
      } else if (c == '>') {
        // "</>" disappears without producing a token.
        State = sData;
      } else if (c == kEof) {
        Reconsume_(sData);
        EmitText('<', "</");
      } else {
        CommentData.clear();
        Reconsume_(sBogusComment);
      }
      break;

    case sTagName:
      if (IsHtmlSpace(c)) {
        State = sBeforeAttrName;
      } else if (c == '/') {
        State = sSelfClosingStartTag;
      } else if (c == '>') {
        State = sData;
        EmitTag();
      } else if (c == 0) {
        Append(TagName, kReplacement);
      } else if (c == kEof) {
        // No tag is emitted, so a name cut off by the end of input is lost.
        EmitEof();
      } else {
        Append(TagName, Lower(c));
      }
      break;
  }
}

// "</" inside RCDATA, raw text and script data: only the element that opened the text ends it.
void TQuillonTokenizer::EndTagInTextStep(int32_t c)
{
  switch (State) {
    case sRcDataLessThan:
    case sRawTextLessThan:
      if (c == '/') {
        TempBuffer.clear();
        State = State == sRcDataLessThan ? sRcDataEndTagOpen : sRawTextEndTagOpen;
      } else {
        Reconsume_(State == sRcDataLessThan ? sRcData : sRawText);
        EmitCharacter('<');
      }
      break;

    case sRcDataEndTagOpen:
    case sRawTextEndTagOpen:
    case sScriptEndTagOpen:
    case sScriptEscapedEndTagOpen: {
      // Both tables share the index k: next holds the state that collects the name, back the text
      // state to return to if no letter follows "</". Their order must stay in step with the
      // choice of k.
      static const uint8_t next[] = {sRcDataEndTagName, sRawTextEndTagName, sScriptEndTagName,
                                     sScriptEscapedEndTagName};
      static const uint8_t back[] = {sRcData, sRawText, sScriptData, sScriptEscaped};
      int k = State == sRcDataEndTagOpen ? 0 : State == sRawTextEndTagOpen ? 1 : State == sScriptEndTagOpen ? 2 : 3;
      if (IsLetter(c)) {
        BeginTag(false);
        Reconsume_(next[k]);
      } else {
        Reconsume_(back[k]);
        EmitText('<', "</");
      }
      break;
    }

    case sRcDataEndTagName: EndTagNameState(sRcData); break;

    case sRawTextEndTagName: EndTagNameState(sRawText); break;

    case sScriptEndTagName: EndTagNameState(sScriptData); break;

    case sScriptEscapedEndTagName: EndTagNameState(sScriptEscaped); break;
  }
}

// Script data with its "<!--" escapes and the double escape of a nested "<script>".
void TQuillonTokenizer::ScriptStep(int32_t c)
{
  switch (State) {
    case sScriptLessThan:
      if (c == '/') {
        TempBuffer.clear();
        State = sScriptEndTagOpen;
      } else if (c == '!') {
        State = sScriptEscapeStart;
        // Released at once, since "<!" in a script is text whatever follows. The dashes after it
        // are emitted one by one.
        EmitText('<', "<!");
      } else {
        Reconsume_(sScriptData);
        EmitCharacter('<');
      }
      break;

    case sScriptEscapeStart:
    case sScriptEscapeStartDash:
      if (c == '-') {
        // After "<!--" the machine is already in the state for two dashes, so a '>' straight after
        // it, as in "<!-->", ends the escape again.
        State = State == sScriptEscapeStart ? sScriptEscapeStartDash : sScriptEscapedDashDash;
        EmitCharacter('-');
      } else {
        Reconsume_(sScriptData);
      }
      break;

    case sScriptEscaped:
    case sScriptDoubleEscaped:
      if (c == '-') {
        State = State == sScriptEscaped ? sScriptEscapedDash : sScriptDoubleEscapedDash;
        EmitCharacter('-');
      } else if (c == '<') {
        // In the single escape the '<' is held back because it may begin the end tag that closes
        // the element. In the double escape no end tag can do that, so it is emitted right away.
        if (State == sScriptEscaped) {
          State = sScriptEscapedLessThan;
        } else {
          State = sScriptDoubleEscapedLessThan;
          EmitCharacter('<');
        }
      } else if (c == kEof) {
        EmitEof();
      } else {
        EmitCharacter(c == 0 ? kReplacement : c);
      }
      break;

    case sScriptEscapedDash:
    case sScriptDoubleEscapedDash:
    case sScriptEscapedDashDash:
    case sScriptDoubleEscapedDashDash: {
      // Four states share this code. The single and double escape differ only in how '<' is
      // treated and where they return; the one-dash and two-dash states differ only in that '>'
      // ends the escape after two.
      bool dbl = State == sScriptDoubleEscapedDash || State == sScriptDoubleEscapedDashDash;
      bool dashDash = State == sScriptEscapedDashDash || State == sScriptDoubleEscapedDashDash;
      if (c == '-') {
        State = dbl ? sScriptDoubleEscapedDashDash : sScriptEscapedDashDash;
        EmitCharacter('-');
      } else if (c == '<') {
        if (dbl) {
          State = sScriptDoubleEscapedLessThan;
          EmitCharacter('<');
        } else {
          State = sScriptEscapedLessThan;
        }
      } else if (c == '>' && dashDash) {
        State = sScriptData;
        EmitCharacter('>');
      } else if (c == kEof) {
        EmitEof();
      } else {
        State = dbl ? sScriptDoubleEscaped : sScriptEscaped;
        EmitCharacter(c == 0 ? kReplacement : c);
      }
      break;
    }

    case sScriptEscapedLessThan:
      if (c == '/') {
        TempBuffer.clear();
        State = sScriptEscapedEndTagOpen;
      } else if (IsLetter(c)) {
        // A letter may begin a nested "<script". The name is gathered in TempBuffer while its
        // letters are also emitted, so nothing has to be replayed if it is another name.
        TempBuffer.clear();
        Reconsume_(sScriptDoubleEscapeStart);
        EmitCharacter('<');
      } else {
        Reconsume_(sScriptEscaped);
        EmitCharacter('<');
      }
      break;

    case sScriptDoubleEscapeStart:
    case sScriptDoubleEscapeEnd: {
      bool start = State == sScriptDoubleEscapeStart;
      if (IsHtmlSpace(c) || c == '/' || c == '>') {
        // Testing the length first rejects names such as "scripts" and keeps the index inside the
        // literal. In "<!--<script>x</script>-->" the inner "<script>" enters the double escape,
        // "</script>" only returns to the single escape, and "-->" leads back to script data; the
        // element itself is still open.
        bool isScript = TempBuffer.size() == 6;
        for (size_t i = 0; isScript && i < 6; ++i)
          isScript = AsciiLower(TempBuffer[i]) == "script"[i];
        if (start)
          State = isScript ? sScriptDoubleEscaped : sScriptEscaped;
        else
          State = isScript ? sScriptEscaped : sScriptDoubleEscaped;
        EmitCharacter(c);
      } else if (IsLetter(c)) {
        TempBuffer += static_cast<char>(c);
        EmitCharacter(c);
      } else {
        Reconsume_(start ? sScriptEscaped : sScriptDoubleEscaped);
      }
      break;
    }

    case sScriptDoubleEscapedLessThan:
      if (c == '/') {
        TempBuffer.clear();
        State = sScriptDoubleEscapeEnd;
        EmitCharacter('/');
      } else {
        // The '<' was emitted on the way into this state, so only the current character is left to
        // handle.
        Reconsume_(sScriptDoubleEscaped);
      }
      break;
  }
}

// Attribute names and values inside a start or end tag, and the self-closing slash.
void TQuillonTokenizer::AttributeStep(int32_t c)
{
  switch (State) {
    case sBeforeAttrName:
      if (IsHtmlSpace(c)) {
      } else if (c == '/' || c == '>' || c == kEof) {
        // One state handles the end of the attribute list. With nothing pending, its
        // FinishAttribute call does nothing.
        Reconsume_(sAfterAttrName);
      } else if (c == '=') {
        // An '=' where a name should start becomes the first character of the name, so "<a =b>"
        // has an attribute called "=b".
        StartAttribute("=");
        State = sAttrName;
      } else {
        StartAttribute({});
        Reconsume_(sAttrName);
      }
      break;

    case sAttrName:
      if (IsHtmlSpace(c) || c == '/' || c == '>' || c == kEof) {
        // The attribute stays pending, because in "a = b" the '=' comes after the space and the
        // value still belongs to this name.
        Reconsume_(sAfterAttrName);
      } else if (c == '=') {
        State = sBeforeAttrValue;
      } else if (c == 0) {
        Append(AttrName, kReplacement);
      } else {
        Append(AttrName, Lower(c));
      }
      break;

    case sAfterAttrName:
      if (IsHtmlSpace(c)) {
      } else if (c == '/') {
        FinishAttribute();
        State = sSelfClosingStartTag;
      } else if (c == '=') {
        State = sBeforeAttrValue;
      } else if (c == '>') {
        FinishAttribute();
        State = sData;
        EmitTag();
      } else if (c == kEof) {
        FinishAttribute();
        EmitEof();
      } else {
        // Another name begins, so the pending one had no value and is stored with an empty one.
        FinishAttribute();
        StartAttribute({});
        Reconsume_(sAttrName);
      }
      break;

    case sBeforeAttrValue:
      if (IsHtmlSpace(c)) {
      } else if (c == '"') {
        State = sAttrValueDq;
      } else if (c == '\'') {
        State = sAttrValueSq;
      } else if (c == '>') {
        // "<a b=>" stores b with an empty value.
        FinishAttribute();
        State = sData;
        EmitTag();
      } else {
        Reconsume_(sAttrValueUnq);
      }
      break;

    case sAttrValueDq:
    case sAttrValueSq:
      if (c == (State == sAttrValueDq ? '"' : '\'')) {
        // Stored at the closing quote, so the state after a quoted value can emit the tag
        // directly.
        FinishAttribute();
        State = sAfterAttrValueQuoted;
      } else if (c == '&') {
        AppendReference(AttrValue, true);
      } else if (c == 0) {
        Append(AttrValue, kReplacement);
      } else if (c == kEof) {
        EmitEof();
      } else {
        Append(AttrValue, c);
      }
      break;

    case sAttrValueUnq:
      // A '/' has no branch here and belongs to the value: "<a href=x/>" gives "x/" and is not
      // self-closing.
      if (IsHtmlSpace(c)) {
        FinishAttribute();
        State = sBeforeAttrName;
      } else if (c == '&') {
        AppendReference(AttrValue, true);
      } else if (c == '>') {
        FinishAttribute();
        State = sData;
        EmitTag();
      } else if (c == 0) {
        Append(AttrValue, kReplacement);
      } else if (c == kEof) {
        EmitEof();
      } else {
        Append(AttrValue, c);
      }
      break;

    case sAfterAttrValueQuoted:
      if (IsHtmlSpace(c)) {
        State = sBeforeAttrName;
      } else if (c == '/') {
        State = sSelfClosingStartTag;
      } else if (c == '>') {
        State = sData;
        EmitTag();
      } else if (c == kEof) {
        EmitEof();
      } else {
        // A missing space after a quoted value is tolerated: in a="1"b the b starts a new
        // attribute.
        Reconsume_(sBeforeAttrName);
      }
      break;

    case sSelfClosingStartTag:
      if (c == '>') {
        SelfClosing = true;
        State = sData;
        EmitTag();
      } else if (c == kEof) {
        EmitEof();
      } else {
        // A slash not followed by '>' is ignored and acts like a space between attributes.
        Reconsume_(sBeforeAttrName);
      }
      break;
  }
}

// Markup declarations and comments, bogus comments included.
void TQuillonTokenizer::CommentStep(int32_t c)
{
  switch (State) {
    case sBogusComment:
      if (c == '>') {
        State = sData;
        EmitComment();
      } else if (c == kEof) {
        // State is not set here because CheckEof, called from EmitComment, moves to sData.
        EmitComment();
      } else {
        Append(CommentData, c == 0 ? kReplacement : c);
      }
      break;

    case sMarkupDeclOpen:
      // Entered with "!" reconsumed: the bytes after it are still unread.
      if (LookAhead("--", false)) {
        Skip(2);
        CommentData.clear();
        State = sCommentStart;
      } else if (LookAhead("DOCTYPE", true)) {
        Skip(7);
        State = sDoctype;
      } else if (AllowCData && LookAhead("[CDATA[", false)) {
        // Reached only while AllowCData is set; otherwise "<![CDATA[x]]>" becomes a comment with
        // the text "[CDATA[x]]".
        Skip(7);
        State = sCData;
      } else {
        // The '!' is not read again, so unlike '?' it does not appear in the comment.
        CommentData.clear();
        State = sBogusComment;
      }
      break;

    case sCommentStart:
      if (c == '-') {
        State = sCommentStartDash;
      } else if (c == '>') {
        // "<!-->" is a complete, empty comment, and the next state treats "<!--->" the same way.
        State = sData;
        EmitComment();
      } else if (c == kEof) {
        EmitComment();
      } else {
        Reconsume_(sComment);
      }
      break;

    case sCommentStartDash:
      if (c == '-') {
        State = sCommentEnd;
      } else if (c == '>') {
        State = sData;
        EmitComment();
      } else if (c == kEof) {
        EmitComment();
      } else {
        CommentData += '-';
        Reconsume_(sComment);
      }
      break;

    case sComment:
      if (c == '-') {
        State = sCommentEndDash;
      } else if (c == kEof) {
        EmitComment();
      } else {
        Append(CommentData, c == 0 ? kReplacement : c);
      }
      break;

    // The character after the dashes goes back through the comment state, so a NUL there
    // becomes U+FFFD like any other NUL in a comment.
    case sCommentEndDash:
      if (c == '-') {
        State = sCommentEnd;
      } else if (c == kEof) {
        // Dashes that were held back as a possible end are dropped here, so "<!--a-" gives "a".
        EmitComment();
      } else {
        CommentData += '-';
        Reconsume_(sComment);
      }
      break;

    case sCommentEnd:
      if (c == '>') {
        State = sData;
        EmitComment();
      } else if (c == '!') {
        State = sCommentEndBang;
      } else if (c == '-') {
        // With three or more dashes the last two count as the end, and each earlier one becomes
        // text: "<!--a--->" gives "a-".
        CommentData += '-';
      } else if (c == kEof) {
        EmitComment();
      } else {
        CommentData += "--";
        Reconsume_(sComment);
      }
      break;

    case sCommentEndBang:
      if (c == '-') {
        // The text "--!" turned out not to be the end and is put back. The current dash is held
        // back again, since it may begin a new "-->".
        CommentData += "--!";
        State = sCommentEndDash;
      } else if (c == '>') {
        State = sData;
        EmitComment();
      } else if (c == kEof) {
        EmitComment();
      } else {
        CommentData += "--!";
        Reconsume_(sComment);
      }
      break;
  }
}

// The DOCTYPE: its name, public and system identifiers, and the bogus DOCTYPE.
void TQuillonTokenizer::DoctypeStep(int32_t c)
{
  switch (State) {
    case sDoctype:
      // Each branch below leaves this state, so the reset happens once per doctype and values of
      // an earlier one cannot leak in.
      NewDoctype();
      if (IsHtmlSpace(c)) {
        State = sBeforeDoctypeName;
      } else if (c == kEof) {
        ForceQuirks = true;
        EmitDoctype();
      } else {
        Reconsume_(sBeforeDoctypeName);
      }
      break;

    case sBeforeDoctypeName:
      if (IsHtmlSpace(c)) {
      } else if (c == '>') {
        NewDoctype();
        ForceQuirks = true;
        State = sData;
        EmitDoctype();
      } else if (c == kEof) {
        NewDoctype();
        ForceQuirks = true;
        EmitDoctype();
      } else {
        NewDoctype();
        Append(DoctypeName, c == 0 ? kReplacement : Lower(c));
        State = sDoctypeName;
      }
      break;

    case sDoctypeName:
      if (IsHtmlSpace(c)) {
        State = sAfterDoctypeName;
      } else if (c == '>') {
        State = sData;
        EmitDoctype();
      } else if (c == kEof) {
        ForceQuirks = true;
        EmitDoctype();
      } else {
        Append(DoctypeName, c == 0 ? kReplacement : Lower(c));
      }
      break;

    case sAfterDoctypeName:
      if (IsHtmlSpace(c)) {
      } else if (c == '>') {
        State = sData;
        EmitDoctype();
      } else if (c == kEof) {
        ForceQuirks = true;
        EmitDoctype();
      } else if ((c == 'P' || c == 'p') && LookAhead("UBLIC", true)) {
        // The 'P' is already consumed, which is why the lookahead and the skip cover only the
        // remaining five letters; 'S' works the same way.
        Skip(5);
        State = sAfterDoctypePublicKeyword;
      } else if ((c == 'S' || c == 's') && LookAhead("YSTEM", true)) {
        Skip(5);
        State = sAfterDoctypeSystemKeyword;
      } else {
        // ForceQuirks records that the doctype was malformed. It has to be set before the bogus
        // state, which never changes it.
        ForceQuirks = true;
        State = sBogusDoctype;
      }
      break;

    case sAfterDoctypePublicKeyword:
    case sBeforeDoctypePublicId:
    case sAfterDoctypeSystemKeyword:
    case sBeforeDoctypeSystemId: {
      // The public and system branches share their rules. A quote may follow the keyword directly,
      // without a space, so the keyword state and the state after it differ only in the move on a
      // space.
      bool isPublic = State == sAfterDoctypePublicKeyword || State == sBeforeDoctypePublicId;
      bool keyword = State == sAfterDoctypePublicKeyword || State == sAfterDoctypeSystemKeyword;
      if (IsHtmlSpace(c)) {
        if (keyword)
          State = isPublic ? sBeforeDoctypePublicId : sBeforeDoctypeSystemId;
      } else if (c == '"' || c == '\'') {
        (isPublic ? PublicId : SystemId).clear();
        if (isPublic)
          State = c == '"' ? sDoctypePublicIdDq : sDoctypePublicIdSq;
        else
          State = c == '"' ? sDoctypeSystemIdDq : sDoctypeSystemIdSq;
      } else if (c == '>') {
        ForceQuirks = true;
        State = sData;
        EmitDoctype();
      } else if (c == kEof) {
        ForceQuirks = true;
        EmitDoctype();
      } else {
        ForceQuirks = true;
        Reconsume_(sBogusDoctype);
      }
      break;
    }

    case sDoctypePublicIdDq:
    case sDoctypePublicIdSq:
    case sDoctypeSystemIdDq:
    case sDoctypeSystemIdSq: {
      bool isPublic = State == sDoctypePublicIdDq || State == sDoctypePublicIdSq;
      int32_t quote = (State == sDoctypePublicIdDq || State == sDoctypeSystemIdDq) ? '"' : '\'';
      if (c == quote) {
        State = isPublic ? sAfterDoctypePublicId : sAfterDoctypeSystemId;
      } else if (c == '>') {
        // A '>' ends the doctype even inside the quotes, so a missing quote cannot swallow the
        // rest of the document. The part of the identifier read so far is kept.
        ForceQuirks = true;
        State = sData;
        EmitDoctype();
      } else if (c == kEof) {
        ForceQuirks = true;
        EmitDoctype();
      } else {
        Append(isPublic ? PublicId : SystemId, c == 0 ? kReplacement : c);
      }
      break;
    }

    case sAfterDoctypePublicId:
    case sBetweenDoctypeIds:
      if (IsHtmlSpace(c)) {
        if (State == sAfterDoctypePublicId)
          State = sBetweenDoctypeIds;
      } else if (c == '>') {
        // A public identifier without a system identifier is accepted here, and ForceQuirks stays
        // as it was.
        State = sData;
        EmitDoctype();
      } else if (c == '"' || c == '\'') {
        SystemId.clear();
        State = c == '"' ? sDoctypeSystemIdDq : sDoctypeSystemIdSq;
      } else if (c == kEof) {
        ForceQuirks = true;
        EmitDoctype();
      } else {
        ForceQuirks = true;
        Reconsume_(sBogusDoctype);
      }
      break;

    case sAfterDoctypeSystemId:
      if (IsHtmlSpace(c)) {
      } else if (c == '>') {
        State = sData;
        EmitDoctype();
      } else if (c == kEof) {
        ForceQuirks = true;
        EmitDoctype();
      } else {
        // Extra text after the system identifier is skipped without setting ForceQuirks, unlike
        // stray text earlier in the doctype.
        Reconsume_(sBogusDoctype);
      }
      break;

    case sBogusDoctype:
      // Everything up to '>' is discarded; the name, identifiers and flag gathered before are
      // emitted as they stand.
      if (c == '>') {
        State = sData;
        EmitDoctype();
      } else if (c == kEof) {
        EmitDoctype();
      }
      break;
  }
}

// A CDATA section in foreign content.
void TQuillonTokenizer::CDataStep(int32_t c)
{
  switch (State) {
    case sCData:
      if (c == kEof) {
        State = sData;
        EmitEof();
      } else if (c == ']' && LookAhead("]>", false)) {
        // The first ']' is the current character, so two more are skipped. In "a]]]>" the first
        // bracket sees "]]" ahead and is emitted as text, and the second one closes the section.
        Skip(2);
        State = sData;
      } else {
        // References and tags have no meaning here, so '&' and '<' come out as plain characters. A
        // NUL is passed on as in plain data.
        EmitCharacter(c);
      }
      break;
  }
}

// Takes the next character (or the reconsumed one) through the named step of the current
// state's group.
void TQuillonTokenizer::Step()
{
  // A held-back character is used again without moving Pos. The flag is lowered before the step
  // runs, because the step may set it again for the next one.
  if (Reconsume)
    Reconsume = false;
  else
    ConsumeChar();
  const int32_t c = CurrentChar;

  // A new state needs a case both here and in its group's method. Without the first it falls to
  // the default; without the second its characters are consumed with no effect.
  switch (State) {
    case sData:
    case sRcData:
    case sRawText:
    case sScriptData:
    case sPlainText:
      TextStep(c);
      break;

    case sTagOpen:
    case sEndTagOpen:
    case sTagName:
      TagStep(c);
      break;

    case sRcDataLessThan:
    case sRawTextLessThan:
    case sRcDataEndTagOpen:
    case sRawTextEndTagOpen:
    case sScriptEndTagOpen:
    case sScriptEscapedEndTagOpen:
    case sRcDataEndTagName:
    case sRawTextEndTagName:
    case sScriptEndTagName:
    case sScriptEscapedEndTagName:
      EndTagInTextStep(c);
      break;

    case sScriptLessThan:
    case sScriptEscapeStart:
    case sScriptEscapeStartDash:
    case sScriptEscaped:
    case sScriptDoubleEscaped:
    case sScriptEscapedDash:
    case sScriptDoubleEscapedDash:
    case sScriptEscapedDashDash:
    case sScriptDoubleEscapedDashDash:
    case sScriptEscapedLessThan:
    case sScriptDoubleEscapeStart:
    case sScriptDoubleEscapeEnd:
    case sScriptDoubleEscapedLessThan:
      ScriptStep(c);
      break;

    case sBeforeAttrName:
    case sAttrName:
    case sAfterAttrName:
    case sBeforeAttrValue:
    case sAttrValueDq:
    case sAttrValueSq:
    case sAttrValueUnq:
    case sAfterAttrValueQuoted:
    case sSelfClosingStartTag:
      AttributeStep(c);
      break;

    case sBogusComment:
    case sMarkupDeclOpen:
    case sCommentStart:
    case sCommentStartDash:
    case sComment:
    case sCommentEndDash:
    case sCommentEnd:
    case sCommentEndBang:
      CommentStep(c);
      break;

    case sDoctype:
    case sBeforeDoctypeName:
    case sDoctypeName:
    case sAfterDoctypeName:
    case sAfterDoctypePublicKeyword:
    case sBeforeDoctypePublicId:
    case sAfterDoctypeSystemKeyword:
    case sBeforeDoctypeSystemId:
    case sDoctypePublicIdDq:
    case sDoctypePublicIdSq:
    case sDoctypeSystemIdDq:
    case sDoctypeSystemIdSq:
    case sAfterDoctypePublicId:
    case sBetweenDoctypeIds:
    case sAfterDoctypeSystemId:
    case sBogusDoctype:
      DoctypeStep(c);
      break;

    case sCData:
      CDataStep(c);
      break;
    default:
      // The enumerators all have a case above, so this catches only a value outside the enum. The
      // character just taken is dropped, and tokenizing resumes as plain data.
      State = sData;
      break;
  }
}
