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

constexpr int32_t kEof = -1;
constexpr int32_t kReplacement = 0xFFFD;
constexpr size_t kLinearAttributeLimit = 16;

inline bool IsHtmlSpace(int32_t c)
{
  return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r';
}
inline bool IsUpper(int32_t c) { return c >= 'A' && c <= 'Z'; }
inline bool IsLetter(int32_t c) { return IsUpper(c) || (c >= 'a' && c <= 'z'); }
inline bool IsDigit(int32_t c) { return c >= '0' && c <= '9'; }
inline bool IsAlnum(int32_t c) { return IsLetter(c) || IsDigit(c); }
inline int32_t Lower(int32_t c) { return IsUpper(c) ? c + 32 : c; }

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
    if (Attributes.size() <= kLinearAttributeLimit) {
      duplicate = std::any_of(Attributes.begin(), Attributes.end(),
                              [&](const TQuillonHtmlAttribute& a) { return a.Name == AttrName; });
    } else {
      if (AttributeNames.empty())
        for (const auto& a : Attributes)
          AttributeNames.insert(a.Name);
      duplicate = AttributeNames.count(AttrName) != 0;
    }
    if (!duplicate) {
      if (!AttributeNames.empty())
        AttributeNames.insert(AttrName);
      Attributes.push_back({std::move(AttrName), std::move(AttrValue)});
    }
  }
  AttrName.clear();
  AttrValue.clear();
}

bool TQuillonTokenizer::IsAppropriateEndTag() const
{
  return !LastStartTag.empty() && LastStartTag == TagName;
}

void TQuillonTokenizer::ConsumeCharacterReference(bool inAttribute, int32_t& first, int32_t& second)
{
  first = -1;
  second = -1;
  int32_t c = PeekChar();
  if (c != '#' && !IsAlnum(c))
    return;

  if (c == '#') {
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
    if (PeekChar() == ';')
      ++Pos;
    first = RemapNumericReference(value);
    return;
  }

  size_t start = Pos;
  std::string name;
  size_t bestLength = 0;
  bool bestHasSemicolon = false;
  TQuillonEntityData best;
  for (;;) {
    c = PeekChar();
    if (c == kEof || (!IsAlnum(c) && c != ';'))
      break;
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
    if (IsLegacyEntity(name) && LookupEntity(name, data)) {
      best = data;
      bestLength = Pos - start;
    }
  }
  if (bestLength == 0) {
    Pos = start;
    return;
  }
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
  second = best.CodePoint2 != 0 ? best.CodePoint2 : -1;
}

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
  if (second >= 0)
    Append(Out->Data, second);
}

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
  if (c != 0)
    Append(Out->Data, c);
  Emitted = true;
}

void TQuillonTokenizer::EmitTag()
{
  if (IsStartTag) {
    Out->Kind = TQuillonTokenKind::tkStartTag;
    LastStartTag = TagName;
  } else {
    Out->Kind = TQuillonTokenKind::tkEndTag;
  }
  Out->Name = TagName;
  Out->SelfClosing = SelfClosing;
  Out->Attributes = std::move(Attributes);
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
  while (!Emitted)
    Step();
  Out = nullptr;
  return true;
}

// The end tag name states of RCDATA, RAWTEXT, script data and escaped script data.
void TQuillonTokenizer::EndTagNameState(uint8_t textState)
{
  int32_t c = CurrentChar;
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
    TagName += static_cast<char>(Lower(c));
    TempBuffer += static_cast<char>(c);
    return;
  }
  std::string text = "</";
  text += TempBuffer;
  Reconsume_(textState);
  EmitText('<', std::move(text));
}

void TQuillonTokenizer::Step()
{
  if (Reconsume)
    Reconsume = false;
  else
    ConsumeChar();
  const int32_t c = CurrentChar;

  switch (State) {
    case sData:
      if (c == '&') {
        EmitReference();
      } else if (c == '<') {
        State = sTagOpen;
      } else if (c == kEof) {
        EmitEof();
      } else {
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

    case sTagOpen:
      if (c == '!') {
        Reconsume_(sMarkupDeclOpen);
      } else if (c == '/') {
        State = sEndTagOpen;
      } else if (IsLetter(c)) {
        BeginTag(true);
        Reconsume_(sTagName);
      } else if (c == '?') {
        CommentData.clear();
        Reconsume_(sBogusComment);
      } else {
        Reconsume_(sData);
        EmitCharacter('<');
      }
      break;

    case sEndTagOpen:
      if (IsLetter(c)) {
        BeginTag(false);
        Reconsume_(sTagName);
      } else if (c == '>') {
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
        EmitEof();
      } else {
        Append(TagName, Lower(c));
      }
      break;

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

    case sScriptLessThan:
      if (c == '/') {
        TempBuffer.clear();
        State = sScriptEndTagOpen;
      } else if (c == '!') {
        State = sScriptEscapeStart;
        EmitText('<', "<!");
      } else {
        Reconsume_(sScriptData);
        EmitCharacter('<');
      }
      break;

    case sScriptEscapeStart:
    case sScriptEscapeStartDash:
      if (c == '-') {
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
        Reconsume_(sScriptDoubleEscaped);
      }
      break;

    case sBeforeAttrName:
      if (IsHtmlSpace(c)) {
      } else if (c == '/' || c == '>' || c == kEof) {
        Reconsume_(sAfterAttrName);
      } else if (c == '=') {
        StartAttribute("=");
        State = sAttrName;
      } else {
        StartAttribute({});
        Reconsume_(sAttrName);
      }
      break;

    case sAttrName:
      if (IsHtmlSpace(c) || c == '/' || c == '>' || c == kEof) {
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
        Reconsume_(sBeforeAttrName);
      }
      break;

    case sBogusComment:
      if (c == '>') {
        State = sData;
        EmitComment();
      } else if (c == kEof) {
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
        Skip(7);
        State = sCData;
      } else {
        CommentData.clear();
        State = sBogusComment;
      }
      break;

    case sCommentStart:
      if (c == '-') {
        State = sCommentStartDash;
      } else if (c == '>') {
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

    case sDoctype:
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
        Skip(5);
        State = sAfterDoctypePublicKeyword;
      } else if ((c == 'S' || c == 's') && LookAhead("YSTEM", true)) {
        Skip(5);
        State = sAfterDoctypeSystemKeyword;
      } else {
        ForceQuirks = true;
        State = sBogusDoctype;
      }
      break;

    case sAfterDoctypePublicKeyword:
    case sBeforeDoctypePublicId:
    case sAfterDoctypeSystemKeyword:
    case sBeforeDoctypeSystemId: {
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
        Reconsume_(sBogusDoctype);
      }
      break;

    case sBogusDoctype:
      if (c == '>') {
        State = sData;
        EmitDoctype();
      } else if (c == kEof) {
        EmitDoctype();
      }
      break;

    case sCData:
      if (c == kEof) {
        State = sData;
        EmitEof();
      } else if (c == ']' && LookAhead("]>", false)) {
        Skip(2);
        State = sData;
      } else {
        EmitCharacter(c);
      }
      break;

    default:
      State = sData;
      break;
  }
}

// =============================================================================================
// Parse tree

TQuillonHtmlNode::~TQuillonHtmlNode()
{
  // Detach the whole subtree into a work list first: documents may nest deeper than the call
  // stack could follow.
  std::vector<TQuillonHtmlNode*> work;
  work.swap(Children);
  while (!work.empty()) {
    TQuillonHtmlNode* n = work.back();
    work.pop_back();
    for (TQuillonHtmlNode* c : n->Children)
      work.push_back(c);
    n->Children.clear();
    delete n;
  }
}

void TQuillonHtmlNode::AppendChild(TQuillonHtmlNode* child)
{
  if (child->Parent)
    child->Parent->RemoveChild(child);
  child->Parent = this;
  Children.push_back(child);
}

void TQuillonHtmlNode::InsertBefore(TQuillonHtmlNode* child, TQuillonHtmlNode* reference)
{
  if (child->Parent)
    child->Parent->RemoveChild(child);
  // Searched from the end: the reference is nearly always a late child (the table that text and
  // elements are foster-parented before), so long child lists do not make insertion quadratic.
  auto it = Children.end();
  if (reference) {
    auto r = std::find(Children.rbegin(), Children.rend(), reference);
    if (r != Children.rend())
      it = std::prev(r.base());
  }
  child->Parent = this;
  Children.insert(it, child);
}

void TQuillonHtmlNode::RemoveChild(TQuillonHtmlNode* child)
{
  auto r = std::find(Children.rbegin(), Children.rend(), child);
  if (r == Children.rend())
    return;
  Children.erase(std::prev(r.base()));
  child->Parent = nullptr;
}

void TQuillonHtmlNode::TakeChildren(TQuillonHtmlNode* source)
{
  for (TQuillonHtmlNode* c : source->Children) {
    c->Parent = this;
    Children.push_back(c);
  }
  source->Children.clear();
}

const std::string* TQuillonHtmlNode::GetAttribute(std::string_view name) const
{
  for (const auto& a : Attributes)
    if (a.Name == name)
      return &a.Value;
  return nullptr;
}

TQuillonHtmlNode* TQuillonHtmlNode::CloneElement() const
{
  auto* n = new TQuillonHtmlNode(Kind);
  n->Name = Name;
  n->Data = Data;
  n->Namespace = Namespace;
  n->Attributes = Attributes;
  return n;
}

// =============================================================================================
// Tree builder: name lists

namespace {

using TNameSet = std::unordered_set<std::string_view>;

const TNameSet& SpecialNames()
{
  static const TNameSet set = {
      "address", "applet", "area", "article", "aside", "base", "basefont", "bgsound", "blockquote",
      "body", "br", "button", "caption", "center", "col", "colgroup", "dd", "details", "dir", "div",
      "dl", "dt", "embed", "fieldset", "figcaption", "figure", "footer", "form", "frame", "frameset",
      "h1", "h2", "h3", "h4", "h5", "h6", "head", "header", "hgroup", "hr", "html", "iframe", "img",
      "input", "keygen", "li", "link", "listing", "main", "marquee", "menu", "meta", "nav",
      "noembed", "noframes", "noscript", "object", "ol", "p", "param", "plaintext", "pre", "script",
      "search", "section", "select", "source", "style", "summary", "table", "tbody", "td",
      "template", "textarea", "tfoot", "th", "thead", "title", "tr", "track", "ul", "wbr", "xmp",
      "mi", "mo", "mn", "ms", "mtext", "annotation-xml", "foreignobject", "desc"};
  return set;
}

const TNameSet& ExemptFromNesting()
{
  static const TNameSet set = {
      "area", "base", "basefont", "bgsound", "br", "col", "embed", "hr", "img", "image", "input",
      "keygen", "link", "meta", "param", "source", "track", "wbr", "style", "script", "textarea",
      "title", "xmp", "iframe", "noembed", "noframes", "plaintext"};
  return set;
}

bool IsSpecial(const TQuillonHtmlNode* n) { return SpecialNames().count(n->Name) != 0; }

bool In(std::string_view name, std::initializer_list<std::string_view> names)
{
  for (std::string_view s : names)
    if (s == name)
      return true;
  return false;
}

bool IsTableish(const TQuillonHtmlNode* n)
{
  return n && In(n->Name, {"table", "tbody", "tfoot", "thead", "tr"});
}

// Scope boundaries: 0 default, 1 button, 2 list item, 3 table. A name counts only in the
// namespace it implies.
bool IsScopeBoundary(const TQuillonHtmlNode* n, int scope)
{
  using NS = TQuillonHtmlNamespace;
  const std::string& name = n->Name;
  if (scope == 3)
    return n->Namespace == NS::nsHtml && In(name, {"html", "table", "template"});
  switch (n->Namespace) {
    case NS::nsHtml:
      if (In(name, {"applet", "caption", "html", "table", "td", "th", "marquee", "object", "template"}))
        return true;
      if (scope == 1)
        return name == "button";
      if (scope == 2)
        return name == "ol" || name == "ul";
      return false;
    case NS::nsMathML:
      return In(name, {"mi", "mo", "mn", "ms", "mtext", "annotation-xml"});
    case NS::nsSvg:
      return In(name, {"foreignobject", "desc", "title"});
  }
  return false;
}

bool IsMathMLTextIntegrationPoint(const TQuillonHtmlNode* n)
{
  return n->Namespace == TQuillonHtmlNamespace::nsMathML && In(n->Name, {"mi", "mo", "mn", "ms", "mtext"});
}

bool IsHtmlIntegrationPoint(const TQuillonHtmlNode* n)
{
  if (n->Namespace == TQuillonHtmlNamespace::nsSvg)
    return In(n->Name, {"foreignobject", "desc", "title"});
  if (n->Namespace == TQuillonHtmlNamespace::nsMathML && n->Name == "annotation-xml") {
    const std::string* enc = n->GetAttribute("encoding");
    if (!enc)
      return false;
    std::string lower = AsciiLowerCase(*enc);
    return lower == "text/html" || lower == "application/xhtml+xml";
  }
  return false;
}

bool IsSpaceCodePoint(int32_t c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }

bool IsAllSpace(std::string_view s)
{
  for (char c : s)
    if (!IsSpaceCodePoint(static_cast<unsigned char>(c)))
      return false;
  return true;
}

bool SameAttributes(const TQuillonHtmlNode* a, const TQuillonHtmlNode* b)
{
  if (a->Attributes.size() != b->Attributes.size())
    return false;
  for (const auto& attr : a->Attributes) {
    const std::string* v = b->GetAttribute(attr.Name);
    if (!v || *v != attr.Value)
      return false;
  }
  return true;
}

// The marker of the list of active formatting elements, recognised by identity.
TQuillonHtmlNode* MarkerNode()
{
  struct TMarker {
    TQuillonHtmlNode Node{TQuillonHtmlNodeKind::nkComment};
    TMarker() { Node.Name = "#marker"; }
  };
  static TMarker marker;
  return &marker.Node;
}

const char* const kTableContext[] = {"table", "template", "html"};
const char* const kTableBodyContext[] = {"tbody", "tfoot", "thead", "template", "html"};
const char* const kRowContext[] = {"tr", "template", "html"};
const char* const kHeadings[] = {"h1", "h2", "h3", "h4", "h5", "h6"};

bool StartsWith(std::string_view s, std::string_view prefix)
{
  return s.size() >= prefix.size() && s.compare(0, prefix.size(), prefix) == 0;
}

}  // namespace

// =============================================================================================
// Quirks decision

TQuillonQuirksMode QuirksModeForDoctype(std::string_view name, std::string_view publicId,
                                        std::string_view systemId, bool forceQuirks, bool hasSystemId)
{
  using Q = TQuillonQuirksMode;
  if (forceQuirks)
    return Q::qmQuirks;
  if (AsciiLowerCase(std::string(name)) != "html")
    return Q::qmQuirks;
  const std::string pub = AsciiLowerCase(std::string(publicId));
  const std::string sys = AsciiLowerCase(std::string(systemId));
  static const char* const quirkPrefixes[] = {
      "+//silmaril//dtd html pro v0r11 19970101//", "-//advasoft ltd//dtd html 3.0 aswedit + extensions//",
      "-//as//dtd html 3.0 aswedit + extensions//", "-//ietf//dtd html 2.0", "-//ietf//dtd html 3.",
      "-//ietf//dtd html level", "-//ietf//dtd html strict", "-//ietf//dtd html//",
      "-//metrius//dtd metrius presentational//", "-//microsoft//dtd internet explorer",
      "-//netscape comm. corp.//dtd", "-//o'reilly and associates//dtd html",
      "-//softquad software//dtd hotmetal pro", "-//softquad//dtd hotmetal pro",
      "-//spyglass//dtd html 2.0 extended//", "-//sq//dtd html 2.0 hotmetal + extensions//",
      "-//sun microsystems corp.//dtd hotjava", "-//w3c//dtd html 3 1995-03-24//",
      "-//w3c//dtd html 3.2 draft//", "-//w3c//dtd html 3.2 final//", "-//w3c//dtd html 3.2//",
      "-//w3c//dtd html 3.2s draft//", "-//w3c//dtd html 4.0 frameset//",
      "-//w3c//dtd html 4.0 transitional//", "-//w3c//dtd html experimental 19960712//",
      "-//w3c//dtd html experimental 970421//", "-//w3c//dtd w3 html//", "-//w3o//dtd w3 html 3.0//",
      "-//webtechs//dtd mozilla html"};
  for (const char* p : quirkPrefixes)
    if (StartsWith(pub, p))
      return Q::qmQuirks;
  if (pub == "-//w3o//dtd w3 html strict 3.0//en//" || pub == "-/w3c/dtd html 4.0 transitional/en" || pub == "html")
    return Q::qmQuirks;
  if (sys == "http://www.ibm.com/data/dtd/v11/ibmxhtml1-transitional.dtd")
    return Q::qmQuirks;
  if (StartsWith(pub, "-//w3c//dtd xhtml 1.0 frameset//") || StartsWith(pub, "-//w3c//dtd xhtml 1.0 transitional//"))
    return Q::qmLimitedQuirks;
  if (StartsWith(pub, "-//w3c//dtd html 4.01 frameset//") || StartsWith(pub, "-//w3c//dtd html 4.01 transitional//"))
    return hasSystemId ? Q::qmLimitedQuirks : Q::qmQuirks;
  return Q::qmNoQuirks;
}

// =============================================================================================
// Tree builder: set-up, main loop and dispatch

using TMode = TQuillonInsertionMode;
using TKind = TQuillonTokenKind;
using TNs = TQuillonHtmlNamespace;

TQuillonTreeBuilder::TQuillonTreeBuilder(std::string text)
    : Tokenizer(std::move(text)), Document(std::make_unique<TQuillonHtmlNode>(TQuillonHtmlNodeKind::nkDocument))
{
}

TQuillonTreeBuilder::~TQuillonTreeBuilder() = default;

std::unique_ptr<TQuillonHtmlNode> ParseDocument(std::string text)
{
  TQuillonTreeBuilder builder(std::move(text));
  return builder.Run();
}

std::unique_ptr<TQuillonHtmlNode> ParseFragment(std::string text, std::string_view contextTag)
{
  TQuillonTreeBuilder builder(std::move(text));
  return builder.RunFragment(contextTag);
}

std::unique_ptr<TQuillonHtmlNode> TQuillonTreeBuilder::RunFragment(std::string_view contextTag)
{
  ContextElement = std::make_unique<TQuillonHtmlNode>(TQuillonHtmlNodeKind::nkElement);
  ContextElement->Name = AsciiLowerCase(std::string(contextTag));
  const std::string& name = ContextElement->Name;
  if (name == "title" || name == "textarea")
    Tokenizer.SetState(TQuillonTokenizer::StateRcData);
  else if (In(name, {"style", "xmp", "iframe", "noembed", "noframes"}))
    Tokenizer.SetState(TQuillonTokenizer::StateRawText);
  else if (name == "script")
    Tokenizer.SetState(TQuillonTokenizer::StateScriptData);
  else if (name == "plaintext")
    Tokenizer.SetState(TQuillonTokenizer::StatePlainText);
  auto* html = new TQuillonHtmlNode(TQuillonHtmlNodeKind::nkElement);
  html->Name = "html";
  Document->AppendChild(html);
  OpenElements.push_back(html);
  if (name == "template")
    TemplateModes.push_back(TMode::imInTemplate);
  ResetInsertionMode();
  UpdateTokenizerForeignFlag();
  FormElement = nullptr;
  auto result = Run();
  ContextElement.reset();
  return result;
}

std::unique_ptr<TQuillonHtmlNode> TQuillonTreeBuilder::Run()
{
  int eofPasses = 0;
  for (;;) {
    if (!Reprocess)
      Tokenizer.NextToken(Token);
    Reprocess = false;
    if ((Token.Kind == TKind::tkStartTag || Token.Kind == TKind::tkEndTag) && DropOverNestedTag())
      continue;
    if (IgnoreNextLineFeed && Token.Kind == TKind::tkCharacter && Token.CodePoint == '\n') {
      IgnoreNextLineFeed = false;
    } else {
      IgnoreNextLineFeed = false;
      ProcessToken();
    }
    UpdateTokenizerForeignFlag();
    if (Token.Kind == TKind::tkEof) {
      ++eofPasses;
      if (!Reprocess || eofPasses > 576) {
        Reprocess = false;
        FlushPendingText();
        OpenElements.clear();
        ActiveFormatting.clear();
        HeadElement = nullptr;
        FormElement = nullptr;
        return std::move(Document);
      }
    }
  }
}

bool TQuillonTreeBuilder::DropOverNestedTag()
{
  if (static_cast<int>(OpenElements.size()) < MaxOpenElements) {
    OverflowCount = 0;
    return false;
  }
  if (Token.Kind == TKind::tkStartTag) {
    if (static_cast<int>(OpenElements.size()) < MaxOpenExempt && ExemptFromNesting().count(Token.Name))
      return false;
    if (OverflowCount < 64)
      OverflowTags[OverflowCount++] = Token.Name;
    return true;
  }
  for (int i = OverflowCount - 1; i >= 0; --i) {
    if (OverflowTags[i] == Token.Name) {
      OverflowCount = i;
      return true;
    }
  }
  return false;
}

TQuillonHtmlNode* TQuillonTreeBuilder::AdjustedCurrentNode() const
{
  if (ContextElement && OpenElements.size() == 1)
    return ContextElement.get();
  return CurrentNode();
}

void TQuillonTreeBuilder::UpdateTokenizerForeignFlag()
{
  const TQuillonHtmlNode* n = AdjustedCurrentNode();
  Tokenizer.SetAllowCData(n && n->Namespace != TNs::nsHtml);
}

void TQuillonTreeBuilder::ProcessToken()
{
  const TKind k = Token.Kind;
  if (k == TKind::tkDoctype || k == TKind::tkStartTag || k == TKind::tkEndTag || k == TKind::tkEof)
    FlushPendingText();
  const TQuillonHtmlNode* n = AdjustedCurrentNode();
  bool foreign = n && n->Namespace != TNs::nsHtml;
  if (foreign) {
    if (k == TKind::tkEof)
      foreign = false;
    else if (IsMathMLTextIntegrationPoint(n) &&
             ((k == TKind::tkStartTag && Token.Name != "mglyph" && Token.Name != "malignmark") ||
              k == TKind::tkCharacter))
      foreign = false;
    else if (n->Namespace == TNs::nsMathML && n->Name == "annotation-xml" && k == TKind::tkStartTag &&
             Token.Name == "svg")
      foreign = false;
    else if (IsHtmlIntegrationPoint(n) && (k == TKind::tkStartTag || k == TKind::tkCharacter))
      foreign = false;
  }
  if (foreign)
    ProcessForeignContent();
  else
    ProcessInMode(Mode);
}

void TQuillonTreeBuilder::ProcessInMode(TQuillonInsertionMode mode)
{
  switch (mode) {
    case TMode::imInitial: ModeInitial(); break;
    case TMode::imBeforeHtml: ModeBeforeHtml(); break;
    case TMode::imBeforeHead: ModeBeforeHead(); break;
    case TMode::imInHead: ModeInHead(); break;
    case TMode::imInHeadNoscript: ModeInHeadNoscript(); break;
    case TMode::imAfterHead: ModeAfterHead(); break;
    case TMode::imInBody: ModeInBody(); break;
    case TMode::imText: ModeText(); break;
    case TMode::imInTable: ModeInTable(); break;
    case TMode::imInTableText: ModeInTableText(); break;
    case TMode::imInCaption: ModeInCaption(); break;
    case TMode::imInColumnGroup: ModeInColumnGroup(); break;
    case TMode::imInTableBody: ModeInTableBody(); break;
    case TMode::imInRow: ModeInRow(); break;
    case TMode::imInCell: ModeInCell(); break;
    case TMode::imInSelect: ModeInSelect(); break;
    case TMode::imInSelectInTable: ModeInSelectInTable(); break;
    case TMode::imInTemplate: ModeInTemplate(); break;
    case TMode::imAfterBody: ModeAfterBody(); break;
    case TMode::imInFrameset: ModeInFrameset(); break;
    case TMode::imAfterFrameset: ModeAfterFrameset(); break;
    case TMode::imAfterAfterBody: ModeAfterAfterBody(); break;
    case TMode::imAfterAfterFrameset: ModeAfterAfterFrameset(); break;
  }
}

// =============================================================================================
// Tree builder: nodes and text

TQuillonHtmlNode* TQuillonTreeBuilder::CreateElementForToken(TQuillonHtmlNamespace ns) const
{
  auto* n = new TQuillonHtmlNode(TQuillonHtmlNodeKind::nkElement);
  n->Name = Token.Name;
  n->Namespace = ns;
  n->Attributes = Token.Attributes;
  return n;
}

void TQuillonTreeBuilder::FosterParentLocation(TQuillonHtmlNode*& parent, TQuillonHtmlNode*& before) const
{
  int table = -1, tmpl = -1;
  for (int i = static_cast<int>(OpenElements.size()) - 1; i >= 0 && (table < 0 || tmpl < 0); --i) {
    const TQuillonHtmlNode* n = OpenElements[i];
    if (table < 0 && n->IsHtml("table"))
      table = i;
    if (tmpl < 0 && n->IsHtml("template"))
      tmpl = i;
  }
  before = nullptr;
  if (tmpl >= 0 && (table < 0 || tmpl > table)) {
    parent = OpenElements[tmpl];
  } else if (table < 0) {
    parent = OpenElements[0];
  } else if (OpenElements[table]->Parent) {
    parent = OpenElements[table]->Parent;
    before = OpenElements[table];
  } else {
    parent = OpenElements[table - 1 >= 0 ? table - 1 : 0];
  }
}

// The standard's appropriate place for inserting a node, with target as the override target:
// foster-parented while foster parenting is on and the target is a table element.
void TQuillonTreeBuilder::InsertAtAppropriatePlace(TQuillonHtmlNode* node, TQuillonHtmlNode* target)
{
  if (FosterParenting && IsTableish(target) && !OpenElements.empty()) {
    TQuillonHtmlNode *parent, *before;
    FosterParentLocation(parent, before);
    if (parent == node)  // cannot happen with a sound stack; keep the tree acyclic regardless
      parent = target;
    parent->InsertBefore(node, before);
  } else {
    target->AppendChild(node);
  }
}

TQuillonHtmlNode* TQuillonTreeBuilder::InsertNode(TQuillonHtmlNode* node)
{
  FlushPendingText();
  TQuillonHtmlNode* target = CurrentNode();
  if (!target)
    Document->AppendChild(node);
  else
    InsertAtAppropriatePlace(node, target);
  OpenElements.push_back(node);
  return node;
}

TQuillonHtmlNode* TQuillonTreeBuilder::InsertHtmlElement(TQuillonHtmlNamespace ns)
{
  return InsertNode(CreateElementForToken(ns));
}

TQuillonHtmlNode* TQuillonTreeBuilder::InsertElementNamed(std::string_view name)
{
  auto* n = new TQuillonHtmlNode(TQuillonHtmlNodeKind::nkElement);
  n->Name.assign(name);
  return InsertNode(n);
}

void TQuillonTreeBuilder::AppendCommentTo(TQuillonHtmlNode* parent)
{
  auto* c = new TQuillonHtmlNode(TQuillonHtmlNodeKind::nkComment);
  c->Data = Token.Data;
  parent->AppendChild(c);
}

void TQuillonTreeBuilder::InsertComment(const std::string& text)
{
  FlushPendingText();
  auto* c = new TQuillonHtmlNode(TQuillonHtmlNodeKind::nkComment);
  c->Data = text;
  TQuillonHtmlNode* parent = CurrentNode();
  (parent ? parent : Document.get())->AppendChild(c);
}

void TQuillonTreeBuilder::FlushPendingText()
{
  if (PendingText.empty())
    return;
  TQuillonHtmlNode* target = CurrentNode();
  TQuillonHtmlNode* before = nullptr;
  if (!target)
    target = Document.get();
  else if (FosterParenting && IsTableish(target))
    FosterParentLocation(target, before);
  if (!before && !target->Children.empty()) {
    TQuillonHtmlNode* last = target->Children.back();
    if (last->Kind == TQuillonHtmlNodeKind::nkText || last->Kind == TQuillonHtmlNodeKind::nkWhitespace) {
      last->Data += PendingText;
      if (last->Kind == TQuillonHtmlNodeKind::nkWhitespace && !IsAllSpace(PendingText))
        last->Kind = TQuillonHtmlNodeKind::nkText;
      PendingText.clear();
      return;
    }
  }
  auto* t = new TQuillonHtmlNode(IsAllSpace(PendingText) ? TQuillonHtmlNodeKind::nkWhitespace
                                                         : TQuillonHtmlNodeKind::nkText);
  t->Data = std::move(PendingText);
  PendingText.clear();
  target->InsertBefore(t, before);
}

// =============================================================================================
// Tree builder: stack of open elements

void TQuillonTreeBuilder::PopCurrentNode()
{
  // Text collected for the element being closed belongs inside it: a character token can close
  // the head or a colgroup while text for it is still pending.
  FlushPendingText();
  if (!OpenElements.empty())
    OpenElements.pop_back();
}

bool TQuillonTreeBuilder::PopCurrentNodeIf(std::string_view name)
{
  if (!CurrentNode() || !CurrentNode()->IsHtml(name))
    return false;
  PopCurrentNode();
  return true;
}

void TQuillonTreeBuilder::PopUntilTag(std::string_view name)
{
  while (!OpenElements.empty()) {
    TQuillonHtmlNode* n = OpenElements.back();
    OpenElements.pop_back();
    if (n->IsHtml(name))
      return;
  }
}

void TQuillonTreeBuilder::PopUntilOneOf(const char* const* names, size_t count)
{
  while (!OpenElements.empty()) {
    const TQuillonHtmlNode* n = OpenElements.back();
    if (n->Namespace == TNs::nsHtml && std::any_of(names, names + count, [&](const char* s) { return n->Name == s; }))
      return;
    OpenElements.pop_back();
  }
}

bool TQuillonTreeBuilder::HasElementInSpecificScope(std::string_view name, int scope) const
{
  for (auto it = OpenElements.rbegin(); it != OpenElements.rend(); ++it) {
    if ((*it)->IsHtml(name))
      return true;
    if (IsScopeBoundary(*it, scope))
      return false;
  }
  return false;
}

bool TQuillonTreeBuilder::HasNodeInScope(const TQuillonHtmlNode* node) const
{
  for (auto it = OpenElements.rbegin(); it != OpenElements.rend(); ++it) {
    if (*it == node)
      return true;
    if (IsScopeBoundary(*it, 0))
      return false;
  }
  return false;
}

bool TQuillonTreeBuilder::HasElementInSelectScope(std::string_view name) const
{
  for (auto it = OpenElements.rbegin(); it != OpenElements.rend(); ++it) {
    const TQuillonHtmlNode* n = *it;
    if (n->IsHtml(name))
      return true;
    if (n->Namespace != TNs::nsHtml || (n->Name != "optgroup" && n->Name != "option"))
      return false;
  }
  return false;
}

bool TQuillonTreeBuilder::HasOpenElement(std::string_view name) const
{
  return std::any_of(OpenElements.begin(), OpenElements.end(), [&](const TQuillonHtmlNode* n) { return n->IsHtml(name); });
}

void TQuillonTreeBuilder::GenerateImpliedEndTags(std::string_view except)
{
  while (!OpenElements.empty()) {
    const std::string& name = OpenElements.back()->Name;
    if (name == except || !In(name, {"dd", "dt", "li", "optgroup", "option", "p", "rb", "rp", "rt", "rtc"}))
      return;
    OpenElements.pop_back();
  }
}

void TQuillonTreeBuilder::GenerateAllImpliedEndTags()
{
  while (!OpenElements.empty() &&
         In(OpenElements.back()->Name, {"caption", "colgroup", "dd", "dt", "head", "li", "optgroup", "option", "p",
                                        "rb", "rp", "rt", "rtc", "tbody", "td", "tfoot", "th", "tr"}))
    OpenElements.pop_back();
}

void TQuillonTreeBuilder::ClosePElement()
{
  GenerateImpliedEndTags("p");
  PopUntilTag("p");
}

void TQuillonTreeBuilder::ClosePIfInButtonScope()
{
  if (HasElementInButtonScope("p"))
    ClosePElement();
}

void TQuillonTreeBuilder::CloseCell()
{
  const char* name = HasElementInTableScope("td") ? "td" : HasElementInTableScope("th") ? "th" : nullptr;
  if (!name)
    return;
  GenerateImpliedEndTags();
  PopUntilTag(name);
  ClearFormattingToLastMarker();
  Mode = TMode::imInRow;
}

int TQuillonTreeBuilder::StackIndexOf(TQuillonHtmlNode* node) const
{
  for (int i = static_cast<int>(OpenElements.size()) - 1; i >= 0; --i)
    if (OpenElements[i] == node)
      return i;
  return -1;
}

void TQuillonTreeBuilder::RemoveFromStack(TQuillonHtmlNode* node)
{
  int i = StackIndexOf(node);
  if (i >= 0)
    OpenElements.erase(OpenElements.begin() + i);
}

// =============================================================================================
// Tree builder: active formatting elements

void TQuillonTreeBuilder::PushFormattingElement(TQuillonHtmlNode* element)
{
  int count = 0, earliest = -1;
  for (int i = static_cast<int>(ActiveFormatting.size()) - 1; i >= 0; --i) {
    TQuillonHtmlNode* e = ActiveFormatting[i];
    if (e == MarkerNode())
      break;
    if (e->Name == element->Name && e->Namespace == element->Namespace && SameAttributes(e, element)) {
      ++count;
      earliest = i;
    }
  }
  if (count >= 3)
    ActiveFormatting.erase(ActiveFormatting.begin() + earliest);
  if (static_cast<int>(ActiveFormatting.size()) >= MaxFormattingEntries)
    ActiveFormatting.erase(ActiveFormatting.begin());
  ActiveFormatting.push_back(element);
}

void TQuillonTreeBuilder::PushMarker()
{
  ActiveFormatting.push_back(MarkerNode());
}

void TQuillonTreeBuilder::ClearFormattingToLastMarker()
{
  while (!ActiveFormatting.empty()) {
    TQuillonHtmlNode* e = ActiveFormatting.back();
    ActiveFormatting.pop_back();
    if (e == MarkerNode())
      return;
  }
}

int TQuillonTreeBuilder::FormattingIndexOf(TQuillonHtmlNode* node) const
{
  for (int i = static_cast<int>(ActiveFormatting.size()) - 1; i >= 0; --i)
    if (ActiveFormatting[i] == node)
      return i;
  return -1;
}

void TQuillonTreeBuilder::ReconstructFormatting()
{
  // At the nesting limit no clone could be inserted; skipping the search keeps text under
  // deeply nested markup cheap.
  if (ActiveFormatting.empty() || static_cast<int>(OpenElements.size()) >= MaxOpenElements)
    return;
  auto isOpenOrMarker = [&](TQuillonHtmlNode* e) { return e == MarkerNode() || StackIndexOf(e) >= 0; };
  int i = static_cast<int>(ActiveFormatting.size()) - 1;
  if (isOpenOrMarker(ActiveFormatting[i]))
    return;
  while (i > 0 && !isOpenOrMarker(ActiveFormatting[i - 1]))
    --i;
  // Clones go where any other element would: foster-parented while foster parenting is on.
  for (; i < static_cast<int>(ActiveFormatting.size()) && static_cast<int>(OpenElements.size()) < MaxOpenElements; ++i) {
    TQuillonHtmlNode* clone = ActiveFormatting[i]->CloneElement();
    InsertNode(clone);
    ActiveFormatting[i] = clone;
  }
}

// The standard's steps for an end tag without a rule of its own.
void TQuillonTreeBuilder::AnyOtherEndTag(const std::string& name)
{
  for (int i = static_cast<int>(OpenElements.size()) - 1; i >= 0; --i) {
    TQuillonHtmlNode* node = OpenElements[i];
    if (node->Name == name) {
      GenerateImpliedEndTags(name);
      while (static_cast<int>(OpenElements.size()) > i)
        OpenElements.pop_back();
      return;
    }
    if (IsSpecial(node))
      return;
  }
}

void TQuillonTreeBuilder::RunAdoptionAgency(const std::string& subject)
{
  TQuillonHtmlNode* current = CurrentNode();
  if (current && current->IsHtml(subject) && FormattingIndexOf(current) < 0) {
    PopCurrentNode();
    return;
  }
  for (int outer = 0; outer < 8; ++outer) {
    int feList = -1;
    for (int i = static_cast<int>(ActiveFormatting.size()) - 1; i >= 0; --i) {
      TQuillonHtmlNode* e = ActiveFormatting[i];
      if (e == MarkerNode())
        break;
      if (e->Name == subject) {
        feList = i;
        break;
      }
    }
    if (feList < 0) {
      // Also when the entry was pushed out of the bounded list: the tag still closes its element.
      AnyOtherEndTag(subject);
      return;
    }
    TQuillonHtmlNode* fe = ActiveFormatting[feList];
    int feStack = StackIndexOf(fe);
    if (feStack < 0) {
      ActiveFormatting.erase(ActiveFormatting.begin() + feList);
      return;
    }
    if (!HasNodeInScope(fe))
      return;
    int fbStack = -1;
    for (int i = feStack + 1; i < static_cast<int>(OpenElements.size()); ++i) {
      if (IsSpecial(OpenElements[i])) {
        fbStack = i;
        break;
      }
    }
    if (fbStack < 0) {
      OpenElements.resize(static_cast<size_t>(feStack));
      ActiveFormatting.erase(ActiveFormatting.begin() + feList);
      return;
    }
    TQuillonHtmlNode* furthestBlock = OpenElements[fbStack];
    TQuillonHtmlNode* commonAncestor = OpenElements[feStack - 1 >= 0 ? feStack - 1 : 0];
    int bookmark = feList;
    TQuillonHtmlNode* lastNode = furthestBlock;
    int nodeIndex = fbStack;
    for (int inner = 1;; ++inner) {
      --nodeIndex;
      if (nodeIndex < 0)
        break;
      TQuillonHtmlNode* node = OpenElements[nodeIndex];
      if (node == fe)
        break;
      int nodeList = FormattingIndexOf(node);
      if (inner > 3 && nodeList >= 0) {
        ActiveFormatting.erase(ActiveFormatting.begin() + nodeList);
        if (nodeList < bookmark)
          --bookmark;
        nodeList = -1;
      }
      if (nodeList < 0) {
        OpenElements.erase(OpenElements.begin() + nodeIndex);
        continue;
      }
      TQuillonHtmlNode* clone = node->CloneElement();
      ActiveFormatting[nodeList] = clone;
      OpenElements[nodeIndex] = clone;
      node = clone;
      if (lastNode == furthestBlock)
        bookmark = nodeList + 1;
      node->AppendChild(lastNode);
      lastNode = node;
    }
    if (lastNode->Parent)
      lastNode->Parent->RemoveChild(lastNode);
    InsertAtAppropriatePlace(lastNode, commonAncestor);

    TQuillonHtmlNode* clone = fe->CloneElement();
    clone->TakeChildren(furthestBlock);
    furthestBlock->AppendChild(clone);

    int feNow = FormattingIndexOf(fe);
    if (feNow >= 0) {
      ActiveFormatting.erase(ActiveFormatting.begin() + feNow);
      if (feNow < bookmark)
        --bookmark;
    }
    bookmark = std::clamp(bookmark, 0, static_cast<int>(ActiveFormatting.size()));
    ActiveFormatting.insert(ActiveFormatting.begin() + bookmark, clone);

    RemoveFromStack(fe);
    int fbNow = StackIndexOf(furthestBlock);
    if (fbNow >= 0)
      OpenElements.insert(OpenElements.begin() + fbNow + 1, clone);
    else
      OpenElements.push_back(clone);
  }
}

// =============================================================================================
// Tree builder: insertion mode reset and helpers

void TQuillonTreeBuilder::ResetInsertionMode()
{
  for (int i = static_cast<int>(OpenElements.size()) - 1; i >= 0; --i) {
    bool last = i == 0;
    TQuillonHtmlNode* node = OpenElements[i];
    if (last && ContextElement)
      node = ContextElement.get();
    if (node->Namespace != TNs::nsHtml) {
      if (last) {
        Mode = TMode::imInBody;
        return;
      }
      continue;
    }
    const std::string& name = node->Name;
    if (name == "select") {
      if (!last) {
        for (int j = i - 1; j >= 0; --j) {
          TQuillonHtmlNode* ancestor = OpenElements[j];
          if (ancestor->IsHtml("template"))
            break;
          if (ancestor->IsHtml("table")) {
            Mode = TMode::imInSelectInTable;
            return;
          }
        }
      }
      Mode = TMode::imInSelect;
      return;
    }
    if ((name == "td" || name == "th") && !last) {
      Mode = TMode::imInCell;
      return;
    }
    if (name == "tr") {
      Mode = TMode::imInRow;
      return;
    }
    if (name == "tbody" || name == "thead" || name == "tfoot") {
      Mode = TMode::imInTableBody;
      return;
    }
    if (name == "caption") {
      Mode = TMode::imInCaption;
      return;
    }
    if (name == "colgroup") {
      Mode = TMode::imInColumnGroup;
      return;
    }
    if (name == "table") {
      Mode = TMode::imInTable;
      return;
    }
    if (name == "template") {
      Mode = TemplateModes.empty() ? TMode::imInTemplate : TemplateModes.back();
      return;
    }
    if (name == "head") {
      Mode = last ? TMode::imInBody : TMode::imInHead;
      return;
    }
    if (name == "body") {
      Mode = TMode::imInBody;
      return;
    }
    if (name == "frameset") {
      Mode = TMode::imInFrameset;
      return;
    }
    if (name == "html") {
      Mode = HeadElement ? TMode::imAfterHead : TMode::imBeforeHead;
      return;
    }
    if (last) {
      Mode = TMode::imInBody;
      return;
    }
  }
  Mode = TMode::imInBody;
}

void TQuillonTreeBuilder::CloseTable()
{
  PopUntilTag("table");
  ResetInsertionMode();
}

void TQuillonTreeBuilder::CloseTableSection()
{
  PopUntilOneOf(kTableBodyContext, 5);
  PopCurrentNode();
  Mode = TMode::imInTable;
}

void TQuillonTreeBuilder::CloseRow()
{
  PopUntilOneOf(kRowContext, 3);
  PopCurrentNode();
  Mode = TMode::imInTableBody;
}

void TQuillonTreeBuilder::CloseSelect()
{
  PopUntilTag("select");
  ResetInsertionMode();
}

void TQuillonTreeBuilder::CloseTemplate()
{
  PopUntilTag("template");
  ClearFormattingToLastMarker();
  if (!TemplateModes.empty())
    TemplateModes.pop_back();
  ResetInsertionMode();
}

void TQuillonTreeBuilder::EnterTextMode(uint8_t state)
{
  InsertHtmlElement();
  Tokenizer.SetState(state);
  ReturnMode = Mode;
  Mode = TMode::imText;
}

void TQuillonTreeBuilder::AdjustSvgAttributes()
{
  static const char* const names[] = {
      "attributeName", "attributeType", "baseFrequency", "baseProfile", "calcMode", "clipPathUnits",
      "diffuseConstant", "edgeMode", "filterUnits", "glyphRef", "gradientTransform", "gradientUnits",
      "kernelMatrix", "kernelUnitLength", "keyPoints", "keySplines", "keyTimes", "lengthAdjust",
      "limitingConeAngle", "markerHeight", "markerUnits", "markerWidth", "maskContentUnits", "maskUnits",
      "numOctaves", "pathLength", "patternContentUnits", "patternTransform", "patternUnits", "pointsAtX",
      "pointsAtY", "pointsAtZ", "preserveAlpha", "preserveAspectRatio", "primitiveUnits", "refX", "refY",
      "repeatCount", "repeatDur", "requiredExtensions", "requiredFeatures", "specularConstant",
      "specularExponent", "spreadMethod", "startOffset", "stdDeviation", "stitchTiles", "surfaceScale",
      "systemLanguage", "tableValues", "targetX", "targetY", "textLength", "viewBox"};
  for (auto& a : Token.Attributes) {
    for (const char* n : names) {
      if (EqualsLowerCase(n, a.Name)) {
        a.Name = n;
        break;
      }
    }
  }
}

void TQuillonTreeBuilder::AdjustMathMLAttributes()
{
  for (auto& a : Token.Attributes)
    if (a.Name == "definitionurl")
      a.Name = "definitionURL";
}

void TQuillonTreeBuilder::AddMissingAttributes(TQuillonHtmlNode* element)
{
  for (const auto& a : Token.Attributes)
    if (!element->HasAttribute(a.Name))
      element->Attributes.push_back(a);
}

// =============================================================================================
// Insertion modes

namespace {

inline bool IsStartTag(const TQuillonToken& t) { return t.Kind == TKind::tkStartTag; }
inline bool IsEndTag(const TQuillonToken& t) { return t.Kind == TKind::tkEndTag; }
inline bool IsStartOf(const TQuillonToken& t, std::initializer_list<std::string_view> names)
{
  return t.Kind == TKind::tkStartTag && In(t.Name, names);
}
inline bool IsEndOf(const TQuillonToken& t, std::initializer_list<std::string_view> names)
{
  return t.Kind == TKind::tkEndTag && In(t.Name, names);
}
inline bool IsWhitespaceToken(const TQuillonToken& t)
{
  return t.Kind == TKind::tkCharacter && IsSpaceCodePoint(t.CodePoint);
}

}  // namespace

bool TQuillonTreeBuilder::TakeSpaceCommentDoctypeOrHtml()
{
  if (IsWhitespaceToken(Token)) {
    AppendPendingText(Token.Data);
    return true;
  }
  if (Token.Kind == TKind::tkComment) {
    InsertComment(Token.Data);
    return true;
  }
  if (Token.Kind == TKind::tkDoctype)
    return true;
  if (IsStartOf(Token, {"html"})) {
    ModeInBody();
    return true;
  }
  return false;
}

void TQuillonTreeBuilder::ModeInitial()
{
  if (IsWhitespaceToken(Token))
    return;
  if (Token.Kind == TKind::tkComment) {
    AppendCommentTo(Document.get());
    return;
  }
  if (Token.Kind == TKind::tkDoctype) {
    Document->QuirksMode = QuirksModeForDoctype(Token.Name, Token.PublicId, Token.SystemId, Token.ForceQuirks,
                                                !Token.SystemId.empty());
    Mode = TMode::imBeforeHtml;
    return;
  }
  Document->QuirksMode = TQuillonQuirksMode::qmQuirks;
  Mode = TMode::imBeforeHtml;
  Reprocess = true;
}

void TQuillonTreeBuilder::ModeBeforeHtml()
{
  if (Token.Kind == TKind::tkDoctype || IsWhitespaceToken(Token))
    return;
  if (Token.Kind == TKind::tkComment) {
    AppendCommentTo(Document.get());
    return;
  }
  if (IsStartOf(Token, {"html"})) {
    TQuillonHtmlNode* html = CreateElementForToken(TNs::nsHtml);
    Document->AppendChild(html);
    OpenElements.push_back(html);
    Mode = TMode::imBeforeHead;
    return;
  }
  if (IsEndTag(Token) && !In(Token.Name, {"head", "body", "html", "br"}))
    return;
  auto* html = new TQuillonHtmlNode(TQuillonHtmlNodeKind::nkElement);
  html->Name = "html";
  Document->AppendChild(html);
  OpenElements.push_back(html);
  Mode = TMode::imBeforeHead;
  Reprocess = true;
}

void TQuillonTreeBuilder::ModeBeforeHead()
{
  if (Token.Kind == TKind::tkDoctype || IsWhitespaceToken(Token))
    return;
  if (Token.Kind == TKind::tkComment) {
    InsertComment(Token.Data);
    return;
  }
  if (IsStartOf(Token, {"html"})) {
    ModeInBody();
    return;
  }
  if (IsStartOf(Token, {"head"})) {
    HeadElement = InsertHtmlElement();
    Mode = TMode::imInHead;
    return;
  }
  if (IsEndTag(Token) && !In(Token.Name, {"head", "body", "html", "br"}))
    return;
  HeadElement = InsertElementNamed("head");
  Mode = TMode::imInHead;
  Reprocess = true;
}

void TQuillonTreeBuilder::ModeInHead()
{
  if (TakeSpaceCommentDoctypeOrHtml())
    return;
  if (IsStartTag(Token)) {
    const std::string& n = Token.Name;
    if (In(n, {"base", "basefont", "bgsound", "link", "meta"})) {
      InsertHtmlElement();
      PopCurrentNode();
      return;
    }
    if (n == "title") {
      EnterTextMode(TQuillonTokenizer::StateRcData);
      return;
    }
    if (n == "noframes" || n == "style") {
      EnterTextMode(TQuillonTokenizer::StateRawText);
      return;
    }
    if (n == "script") {
      EnterTextMode(TQuillonTokenizer::StateScriptData);
      return;
    }
    if (n == "noscript") {
      InsertHtmlElement();
      Mode = TMode::imInHeadNoscript;
      return;
    }
    if (n == "template") {
      InsertHtmlElement();
      PushMarker();
      FramesetOk = false;
      Mode = TMode::imInTemplate;
      TemplateModes.push_back(TMode::imInTemplate);
      return;
    }
    if (n == "head")
      return;
  } else if (IsEndTag(Token)) {
    const std::string& n = Token.Name;
    if (n == "head") {
      PopCurrentNode();
      Mode = TMode::imAfterHead;
      return;
    }
    if (n == "template") {
      if (!HasOpenElement("template"))
        return;
      GenerateAllImpliedEndTags();
      CloseTemplate();
      return;
    }
    if (!In(n, {"body", "html", "br"}))
      return;
  }
  PopCurrentNode();
  Mode = TMode::imAfterHead;
  Reprocess = true;
}

void TQuillonTreeBuilder::ModeInHeadNoscript()
{
  if (Token.Kind == TKind::tkDoctype)
    return;
  if (IsWhitespaceToken(Token) || Token.Kind == TKind::tkComment ||
      IsStartOf(Token, {"basefont", "bgsound", "link", "meta", "noframes", "style"})) {
    ModeInHead();
    return;
  }
  if (IsStartOf(Token, {"head", "noscript"}))
    return;
  if (IsEndTag(Token)) {
    if (Token.Name == "noscript") {
      PopCurrentNode();
      Mode = TMode::imInHead;
      return;
    }
    if (Token.Name != "br")
      return;
  }
  PopCurrentNode();
  Mode = TMode::imInHead;
  Reprocess = true;
}

void TQuillonTreeBuilder::ModeAfterHead()
{
  if (TakeSpaceCommentDoctypeOrHtml())
    return;
  if (IsStartTag(Token)) {
    const std::string& n = Token.Name;
    if (n == "body") {
      InsertHtmlElement();
      FramesetOk = false;
      Mode = TMode::imInBody;
      return;
    }
    if (n == "frameset") {
      InsertHtmlElement();
      Mode = TMode::imInFrameset;
      return;
    }
    if (In(n, {"base", "basefont", "bgsound", "link", "meta", "noframes", "script", "style", "template", "title"})) {
      if (!HeadElement)
        return;
      OpenElements.push_back(HeadElement);
      TQuillonHtmlNode* head = HeadElement;
      ModeInHead();
      RemoveFromStack(head);
      return;
    }
    if (n == "head")
      return;
  } else if (IsEndTag(Token)) {
    if (Token.Name == "template") {
      ModeInHead();
      return;
    }
    if (!In(Token.Name, {"body", "html", "br"}))
      return;
  }
  InsertElementNamed("body");
  Mode = TMode::imInBody;
  Reprocess = true;
}

void TQuillonTreeBuilder::ModeInBody()
{
  switch (Token.Kind) {
    case TKind::tkCharacter:
      if (Token.CodePoint == 0)
        return;
      ReconstructFormatting();
      AppendPendingText(Token.Data);
      if (!IsSpaceCodePoint(Token.CodePoint))
        FramesetOk = false;
      return;
    case TKind::tkComment:
      InsertComment(Token.Data);
      return;
    case TKind::tkDoctype:
      return;
    case TKind::tkEof:
      FlushPendingText();
      return;
    case TKind::tkStartTag:
      InBodyStartTag();
      return;
    case TKind::tkEndTag:
      InBodyEndTag();
      return;
  }
}

void TQuillonTreeBuilder::InBodyStartTag()
{
  const std::string& n = Token.Name;
  if (n == "html") {
    if (!OpenElements.empty())
      AddMissingAttributes(OpenElements[0]);
    return;
  }
  if (In(n, {"base", "basefont", "bgsound", "link", "meta", "noframes", "script", "style", "template", "title"})) {
    ModeInHead();
    return;
  }
  if (n == "body") {
    if (OpenElements.size() >= 2 && OpenElements[1]->IsHtml("body")) {
      FramesetOk = false;
      AddMissingAttributes(OpenElements[1]);
    }
    return;
  }
  if (n == "frameset") {
    if (!FramesetOk || OpenElements.size() < 2 || !OpenElements[1]->IsHtml("body"))
      return;
    TQuillonHtmlNode* body = OpenElements[1];
    if (body->Parent)
      body->Parent->RemoveChild(body);
    OpenElements.resize(1);
    ActiveFormatting.clear();
    // The form pointer must not outlive the subtree it points into.
    for (TQuillonHtmlNode* p = FormElement; p; p = p->Parent)
      if (p == body) {
        FormElement = nullptr;
        break;
      }
    delete body;
    InsertHtmlElement();
    Mode = TMode::imInFrameset;
    return;
  }
  if (In(n, {"address", "article", "aside", "blockquote", "center", "details", "dialog", "dir", "div", "dl",
             "fieldset", "figcaption", "figure", "footer", "header", "hgroup", "main", "menu", "nav", "ol", "p",
             "search", "section", "summary", "ul"})) {
    ClosePIfInButtonScope();
    InsertHtmlElement();
    return;
  }
  if (In(n, {"h1", "h2", "h3", "h4", "h5", "h6"})) {
    ClosePIfInButtonScope();
    TQuillonHtmlNode* cur = CurrentNode();
    if (cur && cur->Namespace == TNs::nsHtml && In(cur->Name, {"h1", "h2", "h3", "h4", "h5", "h6"}))
      PopCurrentNode();
    InsertHtmlElement();
    return;
  }
  if (n == "pre" || n == "listing") {
    ClosePIfInButtonScope();
    InsertHtmlElement();
    IgnoreNextLineFeed = true;
    FramesetOk = false;
    return;
  }
  if (n == "form") {
    bool templateOpen = HasOpenElement("template");
    if (FormElement && !templateOpen)
      return;
    ClosePIfInButtonScope();
    TQuillonHtmlNode* form = InsertHtmlElement();
    if (!templateOpen)
      FormElement = form;
    return;
  }
  if (n == "li" || n == "dd" || n == "dt") {
    FramesetOk = false;
    for (int i = static_cast<int>(OpenElements.size()) - 1; i >= 0; --i) {
      TQuillonHtmlNode* node = OpenElements[i];
      if (node->Namespace == TNs::nsHtml) {
        bool match = n == "li" ? node->Name == "li" : (node->Name == "dd" || node->Name == "dt");
        if (match) {
          std::string name = node->Name;
          GenerateImpliedEndTags(name);
          PopUntilTag(name);
          break;
        }
        if (IsSpecial(node) && !In(node->Name, {"address", "div", "p"}))
          break;
      } else if (IsScopeBoundary(node, 0)) {
        break;
      }
    }
    ClosePIfInButtonScope();
    InsertHtmlElement();
    return;
  }
  if (n == "plaintext") {
    ClosePIfInButtonScope();
    InsertHtmlElement();
    Tokenizer.SetState(TQuillonTokenizer::StatePlainText);
    return;
  }
  if (n == "button") {
    if (HasElementInScope("button")) {
      GenerateImpliedEndTags();
      PopUntilTag("button");
    }
    ReconstructFormatting();
    InsertHtmlElement();
    FramesetOk = false;
    return;
  }
  if (n == "a") {
    for (int i = static_cast<int>(ActiveFormatting.size()) - 1; i >= 0; --i) {
      TQuillonHtmlNode* e = ActiveFormatting[i];
      if (e == MarkerNode())
        break;
      if (e->Name == "a") {
        RunAdoptionAgency("a");
        int li = FormattingIndexOf(e);
        if (li >= 0)
          ActiveFormatting.erase(ActiveFormatting.begin() + li);
        RemoveFromStack(e);
        break;
      }
    }
    ReconstructFormatting();
    PushFormattingElement(InsertHtmlElement());
    return;
  }
  if (In(n, {"b", "big", "code", "em", "font", "i", "s", "small", "strike", "strong", "tt", "u"})) {
    ReconstructFormatting();
    PushFormattingElement(InsertHtmlElement());
    return;
  }
  if (n == "nobr") {
    ReconstructFormatting();
    if (HasElementInScope("nobr")) {
      RunAdoptionAgency("nobr");
      ReconstructFormatting();
    }
    PushFormattingElement(InsertHtmlElement());
    return;
  }
  if (In(n, {"applet", "marquee", "object"})) {
    ReconstructFormatting();
    InsertHtmlElement();
    PushMarker();
    FramesetOk = false;
    return;
  }
  if (n == "table") {
    if (Document->QuirksMode != TQuillonQuirksMode::qmQuirks)
      ClosePIfInButtonScope();
    InsertHtmlElement();
    FramesetOk = false;
    Mode = TMode::imInTable;
    return;
  }
  if (In(n, {"area", "br", "embed", "img", "keygen", "wbr", "input"})) {
    ReconstructFormatting();
    InsertHtmlElement();
    PopCurrentNode();
    bool hidden = false;
    if (n == "input") {
      const TQuillonHtmlAttribute* type = nullptr;
      for (const auto& a : Token.Attributes)
        if (a.Name == "type")
          type = &a;
      hidden = type && AsciiLowerCase(type->Value) == "hidden";
    }
    if (!hidden)
      FramesetOk = false;
    return;
  }
  if (In(n, {"param", "source", "track"})) {
    InsertHtmlElement();
    PopCurrentNode();
    return;
  }
  if (n == "hr") {
    ClosePIfInButtonScope();
    InsertHtmlElement();
    PopCurrentNode();
    FramesetOk = false;
    return;
  }
  if (n == "image") {
    Token.Name = "img";
    Reprocess = true;
    return;
  }
  if (n == "textarea") {
    InsertHtmlElement();
    IgnoreNextLineFeed = true;
    Tokenizer.SetState(TQuillonTokenizer::StateRcData);
    ReturnMode = Mode;
    FramesetOk = false;
    Mode = TMode::imText;
    return;
  }
  if (n == "xmp") {
    ClosePIfInButtonScope();
    ReconstructFormatting();
    FramesetOk = false;
    EnterTextMode(TQuillonTokenizer::StateRawText);
    return;
  }
  if (n == "iframe") {
    FramesetOk = false;
    EnterTextMode(TQuillonTokenizer::StateRawText);
    return;
  }
  if (n == "noembed" || n == "noframes") {
    EnterTextMode(TQuillonTokenizer::StateRawText);
    return;
  }
  if (n == "select") {
    ReconstructFormatting();
    InsertHtmlElement();
    FramesetOk = false;
    if (Mode == TMode::imInTable || Mode == TMode::imInCaption || Mode == TMode::imInTableBody ||
        Mode == TMode::imInRow || Mode == TMode::imInCell)
      Mode = TMode::imInSelectInTable;
    else
      Mode = TMode::imInSelect;
    return;
  }
  if (n == "optgroup" || n == "option") {
    TQuillonHtmlNode* cur = CurrentNode();
    if (cur && cur->IsHtml("option"))
      PopCurrentNode();
    ReconstructFormatting();
    InsertHtmlElement();
    return;
  }
  if (n == "rb" || n == "rtc") {
    if (HasElementInScope("ruby"))
      GenerateImpliedEndTags();
    InsertHtmlElement();
    return;
  }
  if (n == "rp" || n == "rt") {
    if (HasElementInScope("ruby"))
      GenerateImpliedEndTags("rtc");
    InsertHtmlElement();
    return;
  }
  if (n == "math" || n == "svg") {
    ReconstructFormatting();
    if (n == "math")
      AdjustMathMLAttributes();
    else
      AdjustSvgAttributes();
    InsertHtmlElement(n == "math" ? TNs::nsMathML : TNs::nsSvg);
    if (Token.SelfClosing)
      PopCurrentNode();
    return;
  }
  if (In(n, {"caption", "col", "colgroup", "frame", "head", "tbody", "td", "tfoot", "th", "thead", "tr"}))
    return;
  ReconstructFormatting();
  InsertHtmlElement();
}

void TQuillonTreeBuilder::InBodyEndTag()
{
  const std::string& n = Token.Name;
  if (n == "template") {
    ModeInHead();
    return;
  }
  if (n == "body" || n == "html") {
    if (!HasElementInScope("body"))
      return;
    Mode = TMode::imAfterBody;
    if (n == "html")
      Reprocess = true;
    return;
  }
  if (In(n, {"address", "article", "aside", "blockquote", "button", "center", "details", "dialog", "dir", "div",
             "dl", "fieldset", "figcaption", "figure", "footer", "header", "hgroup", "listing", "main", "menu", "nav",
             "ol", "pre", "search", "section", "summary", "ul"})) {
    if (!HasElementInScope(n))
      return;
    GenerateImpliedEndTags();
    PopUntilTag(n);
    return;
  }
  if (n == "form") {
    if (!HasOpenElement("template")) {
      TQuillonHtmlNode* node = FormElement;
      FormElement = nullptr;
      if (!node || StackIndexOf(node) < 0 || !HasElementInScope("form"))
        return;
      // The standard asks for the form node itself to be in scope.
      if (!HasNodeInScope(node))
        return;
      GenerateImpliedEndTags();
      RemoveFromStack(node);
    } else {
      if (!HasElementInScope("form"))
        return;
      GenerateImpliedEndTags();
      PopUntilTag("form");
    }
    return;
  }
  if (n == "p") {
    if (!HasElementInButtonScope("p"))
      InsertElementNamed("p");
    ClosePElement();
    return;
  }
  if (n == "li") {
    if (!HasElementInListItemScope("li"))
      return;
    GenerateImpliedEndTags("li");
    PopUntilTag("li");
    return;
  }
  if (n == "dd" || n == "dt") {
    if (!HasElementInScope(n))
      return;
    GenerateImpliedEndTags(n);
    PopUntilTag(n);
    return;
  }
  if (In(n, {"h1", "h2", "h3", "h4", "h5", "h6"})) {
    if (!HasElementInScope("h1") && !HasElementInScope("h2") && !HasElementInScope("h3") &&
        !HasElementInScope("h4") && !HasElementInScope("h5") && !HasElementInScope("h6"))
      return;
    GenerateImpliedEndTags();
    PopUntilOneOf(kHeadings, 6);
    PopCurrentNode();
    return;
  }
  if (In(n, {"a", "b", "big", "code", "em", "font", "i", "nobr", "s", "small", "strike", "strong", "tt", "u"})) {
    std::string subject = n;
    RunAdoptionAgency(subject);
    return;
  }
  if (In(n, {"applet", "marquee", "object"})) {
    if (!HasElementInScope(n))
      return;
    GenerateImpliedEndTags();
    PopUntilTag(n);
    ClearFormattingToLastMarker();
    return;
  }
  if (n == "br") {
    ReconstructFormatting();
    InsertElementNamed("br");
    PopCurrentNode();
    FramesetOk = false;
    return;
  }
  std::string name = n;
  AnyOtherEndTag(name);
}

void TQuillonTreeBuilder::ModeText()
{
  if (Token.Kind == TKind::tkCharacter) {
    AppendPendingText(Token.Data);
    return;
  }
  if (Token.Kind == TKind::tkEndTag || Token.Kind == TKind::tkEof) {
    FlushPendingText();
    PopCurrentNode();
    Mode = ReturnMode;
    if (Token.Kind == TKind::tkEof)
      Reprocess = true;
  }
}

void TQuillonTreeBuilder::ModeInTable()
{
  const std::string& n = Token.Name;
  switch (Token.Kind) {
    case TKind::tkCharacter:
      if (IsTableish(CurrentNode())) {
        PendingTableText.clear();
        PendingTableTextHasNonSpace = false;
        ReturnMode = Mode;
        Mode = TMode::imInTableText;
        Reprocess = true;
        return;
      }
      break;
    case TKind::tkComment:
      InsertComment(Token.Data);
      return;
    case TKind::tkDoctype:
      return;
    case TKind::tkStartTag:
      if (n == "caption") {
        PopUntilOneOf(kTableContext, 3);
        PushMarker();
        InsertHtmlElement();
        Mode = TMode::imInCaption;
        return;
      }
      if (n == "colgroup") {
        PopUntilOneOf(kTableContext, 3);
        InsertHtmlElement();
        Mode = TMode::imInColumnGroup;
        return;
      }
      if (n == "col") {
        PopUntilOneOf(kTableContext, 3);
        InsertElementNamed("colgroup");
        Mode = TMode::imInColumnGroup;
        Reprocess = true;
        return;
      }
      if (In(n, {"tbody", "tfoot", "thead"})) {
        PopUntilOneOf(kTableContext, 3);
        InsertHtmlElement();
        Mode = TMode::imInTableBody;
        return;
      }
      if (In(n, {"td", "th", "tr"})) {
        PopUntilOneOf(kTableContext, 3);
        InsertElementNamed("tbody");
        Mode = TMode::imInTableBody;
        Reprocess = true;
        return;
      }
      if (n == "table") {
        if (!HasElementInTableScope("table"))
          return;
        CloseTable();
        Reprocess = true;
        return;
      }
      if (In(n, {"style", "script", "template"})) {
        ModeInHead();
        return;
      }
      if (n == "input") {
        const std::string* type = nullptr;
        for (const auto& a : Token.Attributes)
          if (a.Name == "type")
            type = &a.Value;
        if (type && AsciiLowerCase(*type) == "hidden") {
          InsertHtmlElement();
          PopCurrentNode();
          return;
        }
        break;
      }
      if (n == "form") {
        if (FormElement || HasOpenElement("template"))
          return;
        FormElement = InsertHtmlElement();
        PopCurrentNode();
        return;
      }
      break;
    case TKind::tkEndTag:
      if (n == "table") {
        if (!HasElementInTableScope("table"))
          return;
        CloseTable();
        return;
      }
      if (n == "template") {
        ModeInHead();
        return;
      }
      if (In(n, {"body", "caption", "col", "colgroup", "html", "tbody", "td", "tfoot", "th", "thead", "tr"}))
        return;
      break;
    case TKind::tkEof:
      ModeInBody();
      return;
  }
  FosterParenting = true;
  ModeInBody();
  FosterParenting = false;
}

void TQuillonTreeBuilder::ModeInTableText()
{
  if (Token.Kind == TKind::tkCharacter) {
    if (Token.CodePoint == 0)
      return;
    PendingTableText += Token.Data;
    if (!IsSpaceCodePoint(Token.CodePoint))
      PendingTableTextHasNonSpace = true;
    return;
  }
  if (!PendingTableText.empty()) {
    if (!PendingTableTextHasNonSpace) {
      AppendPendingText(PendingTableText);
    } else {
      // As text in a table anywhere else: formatting reconstructed and the text fostered.
      FlushPendingText();
      FosterParenting = true;
      ReconstructFormatting();
      AppendPendingText(PendingTableText);
      FlushPendingText();
      FramesetOk = false;
      FosterParenting = false;
    }
  }
  PendingTableText.clear();
  PendingTableTextHasNonSpace = false;
  Mode = ReturnMode;
  Reprocess = true;
}

void TQuillonTreeBuilder::ModeInCaption()
{
  bool closes = IsStartOf(Token, {"caption", "col", "colgroup", "tbody", "td", "tfoot", "th", "thead", "tr"}) ||
                IsEndOf(Token, {"table", "caption"});
  if (closes) {
    if (!HasElementInTableScope("caption"))
      return;
    GenerateImpliedEndTags();
    PopUntilTag("caption");
    ClearFormattingToLastMarker();
    Mode = TMode::imInTable;
    if (!IsEndOf(Token, {"caption"}))
      Reprocess = true;
    return;
  }
  if (IsEndOf(Token, {"body", "col", "colgroup", "html", "tbody", "td", "tfoot", "th", "thead", "tr"}))
    return;
  ModeInBody();
}

void TQuillonTreeBuilder::ModeInColumnGroup()
{
  if (TakeSpaceCommentDoctypeOrHtml())
    return;
  switch (Token.Kind) {
    case TKind::tkStartTag:
      if (Token.Name == "col") {
        InsertHtmlElement();
        PopCurrentNode();
        return;
      }
      if (Token.Name == "template") {
        ModeInHead();
        return;
      }
      break;
    case TKind::tkEndTag:
      if (Token.Name == "colgroup") {
        if (PopCurrentNodeIf("colgroup"))
          Mode = TMode::imInTable;
        return;
      }
      if (Token.Name == "col")
        return;
      if (Token.Name == "template") {
        ModeInHead();
        return;
      }
      break;
    case TKind::tkEof:
      ModeInBody();
      return;
    default:
      break;
  }
  if (PopCurrentNodeIf("colgroup")) {
    Mode = TMode::imInTable;
    Reprocess = true;
  }
}

void TQuillonTreeBuilder::ModeInTableBody()
{
  const std::string& n = Token.Name;
  if (IsStartOf(Token, {"tr"})) {
    PopUntilOneOf(kTableBodyContext, 5);
    InsertHtmlElement();
    Mode = TMode::imInRow;
    return;
  }
  if (IsStartOf(Token, {"th", "td"})) {
    PopUntilOneOf(kTableBodyContext, 5);
    InsertElementNamed("tr");
    Mode = TMode::imInRow;
    Reprocess = true;
    return;
  }
  if (IsStartOf(Token, {"caption", "col", "colgroup", "tbody", "tfoot", "thead"}) || IsEndOf(Token, {"table"})) {
    if (!HasElementInTableScope("tbody") && !HasElementInTableScope("thead") && !HasElementInTableScope("tfoot"))
      return;
    CloseTableSection();
    Reprocess = true;
    return;
  }
  if (IsEndOf(Token, {"tbody", "tfoot", "thead"})) {
    if (!HasElementInTableScope(n))
      return;
    CloseTableSection();
    return;
  }
  if (IsEndOf(Token, {"body", "caption", "col", "colgroup", "html", "td", "th", "tr"}))
    return;
  ModeInTable();
}

void TQuillonTreeBuilder::ModeInRow()
{
  const std::string& n = Token.Name;
  if (IsStartOf(Token, {"th", "td"})) {
    PopUntilOneOf(kRowContext, 3);
    InsertHtmlElement();
    Mode = TMode::imInCell;
    PushMarker();
    return;
  }
  if (IsStartOf(Token, {"caption", "col", "colgroup", "tbody", "tfoot", "thead", "tr"}) || IsEndOf(Token, {"table"})) {
    if (!HasElementInTableScope("tr"))
      return;
    CloseRow();
    Reprocess = true;
    return;
  }
  if (IsEndOf(Token, {"tr"})) {
    if (!HasElementInTableScope("tr"))
      return;
    CloseRow();
    return;
  }
  if (IsEndOf(Token, {"tbody", "tfoot", "thead"})) {
    if (!HasElementInTableScope(n) || !HasElementInTableScope("tr"))
      return;
    CloseRow();
    Reprocess = true;
    return;
  }
  if (IsEndOf(Token, {"body", "caption", "col", "colgroup", "html", "td", "th"}))
    return;
  ModeInTable();
}

void TQuillonTreeBuilder::CloseCellAndReprocess()
{
  if (HasElementInTableScope("td") || HasElementInTableScope("th")) {
    CloseCell();
    Reprocess = true;
    return;
  }
  ResetInsertionMode();
  if (Mode != TMode::imInCell)
    Reprocess = true;
}

void TQuillonTreeBuilder::ModeInCell()
{
  const std::string& n = Token.Name;
  if (IsEndOf(Token, {"td", "th"})) {
    if (!HasElementInTableScope(n))
      return;
    GenerateImpliedEndTags();
    PopUntilTag(n);
    ClearFormattingToLastMarker();
    Mode = TMode::imInRow;
    return;
  }
  if (IsStartOf(Token, {"caption", "col", "colgroup", "tbody", "td", "tfoot", "th", "thead", "tr"})) {
    CloseCellAndReprocess();
    return;
  }
  if (IsEndOf(Token, {"table", "tbody", "tfoot", "thead", "tr"})) {
    if (HasElementInTableScope(n))
      CloseCellAndReprocess();
    return;
  }
  if (IsEndOf(Token, {"body", "caption", "col", "colgroup", "html"}))
    return;
  ModeInBody();
}

void TQuillonTreeBuilder::ModeInSelect()
{
  const std::string& n = Token.Name;
  switch (Token.Kind) {
    case TKind::tkCharacter:
      if (Token.CodePoint != 0)
        AppendPendingText(Token.Data);
      return;
    case TKind::tkComment:
      InsertComment(Token.Data);
      return;
    case TKind::tkDoctype:
      return;
    case TKind::tkEof:
      ModeInBody();
      return;
    case TKind::tkStartTag:
      if (n == "html") {
        ModeInBody();
        return;
      }
      if (n == "option") {
        PopCurrentNodeIf("option");
        InsertHtmlElement();
        return;
      }
      if (n == "optgroup") {
        PopCurrentNodeIf("option");
        PopCurrentNodeIf("optgroup");
        InsertHtmlElement();
        return;
      }
      if (n == "select") {
        if (!HasElementInSelectScope("select"))
          return;
        CloseSelect();
        return;
      }
      if (In(n, {"input", "keygen", "textarea"})) {
        if (!HasElementInSelectScope("select"))
          return;
        CloseSelect();
        Reprocess = true;
        return;
      }
      if (n == "script" || n == "template") {
        ModeInHead();
        return;
      }
      return;
    case TKind::tkEndTag:
      if (n == "template") {
        ModeInHead();
        return;
      }
      if (n == "optgroup") {
        size_t size = OpenElements.size();
        if (size >= 2 && OpenElements[size - 1]->IsHtml("option") && OpenElements[size - 2]->IsHtml("optgroup"))
          PopCurrentNode();
        PopCurrentNodeIf("optgroup");
        return;
      }
      if (n == "option") {
        PopCurrentNodeIf("option");
        return;
      }
      if (n == "select") {
        if (!HasElementInSelectScope("select"))
          return;
        CloseSelect();
      }
      return;
  }
}

void TQuillonTreeBuilder::ModeInSelectInTable()
{
  static const std::initializer_list<std::string_view> names = {"caption", "table", "tbody", "tfoot",
                                                                "thead",   "tr",    "td",    "th"};
  if (IsStartOf(Token, names)) {
    CloseSelect();
    Reprocess = true;
    return;
  }
  if (IsEndOf(Token, names)) {
    if (!HasElementInTableScope(Token.Name))
      return;
    CloseSelect();
    Reprocess = true;
    return;
  }
  ModeInSelect();
}

void TQuillonTreeBuilder::TemplateSwitch(TQuillonInsertionMode mode)
{
  if (!TemplateModes.empty())
    TemplateModes.back() = mode;
  Mode = mode;
  Reprocess = true;
}

void TQuillonTreeBuilder::ModeInTemplate()
{
  const std::string& n = Token.Name;
  switch (Token.Kind) {
    case TKind::tkCharacter:
    case TKind::tkComment:
    case TKind::tkDoctype:
      ModeInBody();
      return;
    case TKind::tkStartTag:
      if (In(n, {"base", "basefont", "bgsound", "link", "meta", "noframes", "script", "style", "template", "title"})) {
        ModeInHead();
        return;
      }
      if (In(n, {"caption", "colgroup", "tbody", "tfoot", "thead"}))
        TemplateSwitch(TMode::imInTable);
      else if (n == "col")
        TemplateSwitch(TMode::imInColumnGroup);
      else if (n == "tr")
        TemplateSwitch(TMode::imInTableBody);
      else if (n == "td" || n == "th")
        TemplateSwitch(TMode::imInRow);
      else
        TemplateSwitch(TMode::imInBody);
      return;
    case TKind::tkEndTag:
      if (n == "template")
        ModeInHead();
      return;
    case TKind::tkEof:
      if (!HasOpenElement("template"))
        return;
      CloseTemplate();
      Reprocess = true;
      return;
  }
}

void TQuillonTreeBuilder::ModeAfterBody()
{
  if (IsWhitespaceToken(Token) || IsStartOf(Token, {"html"})) {
    ModeInBody();
    return;
  }
  switch (Token.Kind) {
    case TKind::tkComment:
      FlushPendingText();
      if (!OpenElements.empty())
        AppendCommentTo(OpenElements[0]);
      return;
    case TKind::tkDoctype:
      return;
    case TKind::tkEndTag:
      if (Token.Name == "html") {
        if (!ContextElement)
          Mode = TMode::imAfterAfterBody;
        return;
      }
      break;
    case TKind::tkEof:
      FlushPendingText();
      return;
    default:
      break;
  }
  Mode = TMode::imInBody;
  Reprocess = true;
}

void TQuillonTreeBuilder::ModeInFrameset()
{
  if (TakeSpaceCommentDoctypeOrHtml())
    return;
  switch (Token.Kind) {
    case TKind::tkStartTag:
      if (Token.Name == "frameset")
        InsertHtmlElement();
      else if (Token.Name == "frame") {
        InsertHtmlElement();
        PopCurrentNode();
      } else if (Token.Name == "noframes")
        ModeInHead();
      return;
    case TKind::tkEndTag:
      if (Token.Name == "frameset") {
        if (!CurrentNode() || CurrentNode()->IsHtml("html"))
          return;
        PopCurrentNode();
        if (!ContextElement && !(CurrentNode() && CurrentNode()->IsHtml("frameset")))
          Mode = TMode::imAfterFrameset;
      }
      return;
    case TKind::tkEof:
      FlushPendingText();
      return;
    default: // other characters are ignored
      return;
  }
}

void TQuillonTreeBuilder::ModeAfterFrameset()
{
  if (TakeSpaceCommentDoctypeOrHtml())
    return;
  switch (Token.Kind) {
    case TKind::tkStartTag:
      if (Token.Name == "noframes")
        ModeInHead();
      return;
    case TKind::tkEndTag:
      if (Token.Name == "html")
        Mode = TMode::imAfterAfterFrameset;
      return;
    case TKind::tkEof:
      FlushPendingText();
      return;
    default: // other characters are ignored
      return;
  }
}

void TQuillonTreeBuilder::ModeAfterAfterBody()
{
  if (Token.Kind == TKind::tkComment) {
    FlushPendingText();
    AppendCommentTo(Document.get());
    return;
  }
  if (IsWhitespaceToken(Token) || IsStartOf(Token, {"html"})) {
    ModeInBody();
    return;
  }
  if (Token.Kind == TKind::tkEof) {
    FlushPendingText();
    return;
  }
  if (Token.Kind == TKind::tkDoctype)
    return;
  Mode = TMode::imInBody;
  Reprocess = true;
}

void TQuillonTreeBuilder::ModeAfterAfterFrameset()
{
  switch (Token.Kind) {
    case TKind::tkComment:
      FlushPendingText();
      AppendCommentTo(Document.get());
      return;
    case TKind::tkCharacter:
      if (IsWhitespaceToken(Token))
        ModeInBody();
      return;
    case TKind::tkStartTag:
      if (Token.Name == "html")
        ModeInBody();
      else if (Token.Name == "noframes")
        ModeInHead();
      return;
    case TKind::tkEof:
      FlushPendingText();
      return;
    default:
      return;
  }
}

// =============================================================================================
// Foreign content

void TQuillonTreeBuilder::ProcessForeignContent()
{
  switch (Token.Kind) {
    case TKind::tkCharacter:
      if (Token.CodePoint == 0) {
        AppendPendingText("\xEF\xBF\xBD");
        return;
      }
      AppendPendingText(Token.Data);
      if (!Token.Data.empty() && !IsSpaceCodePoint(static_cast<unsigned char>(Token.Data[0])))
        FramesetOk = false;
      return;
    case TKind::tkComment:
      InsertComment(Token.Data);
      return;
    case TKind::tkDoctype:
      return;
    case TKind::tkStartTag: {
      const std::string& n = Token.Name;
      bool breakout =
          In(n, {"b", "big", "blockquote", "body", "br", "center", "code", "dd", "div", "dl", "dt", "em", "embed",
                 "h1", "h2", "h3", "h4", "h5", "h6", "head", "hr", "i", "img", "li", "listing", "menu", "meta",
                 "nobr", "ol", "p", "pre", "ruby", "s", "small", "span", "strong", "strike", "sub", "sup", "table",
                 "tt", "u", "ul", "var"});
      if (!breakout && n == "font")
        for (const auto& a : Token.Attributes)
          if (a.Name == "color" || a.Name == "face" || a.Name == "size")
            breakout = true;
      if (breakout) {
        while (!OpenElements.empty()) {
          const TQuillonHtmlNode* cur = CurrentNode();
          if (cur->Namespace == TNs::nsHtml || IsMathMLTextIntegrationPoint(cur) || IsHtmlIntegrationPoint(cur))
            break;
          PopCurrentNode();
        }
        Reprocess = true;
        return;
      }
      TNs ns = AdjustedCurrentNode()->Namespace;
      if (ns == TNs::nsMathML)
        AdjustMathMLAttributes();
      else if (ns == TNs::nsSvg)
        AdjustSvgAttributes();
      InsertHtmlElement(ns);
      if (Token.SelfClosing)
        PopCurrentNode();
      return;
    }
    case TKind::tkEndTag: {
      if (OpenElements.empty())
        return;
      if (SameTextAscii(CurrentNode()->Name, Token.Name)) {
        PopCurrentNode();
        return;
      }
      for (int i = static_cast<int>(OpenElements.size()) - 2; i >= 0; --i) {
        TQuillonHtmlNode* node = OpenElements[i];
        if (node->Namespace == TNs::nsHtml) {
          ProcessInMode(Mode);
          return;
        }
        if (SameTextAscii(node->Name, Token.Name)) {
          OpenElements.resize(static_cast<size_t>(i));
          return;
        }
      }
      return;
    }
    case TKind::tkEof:
      return;
  }
}
