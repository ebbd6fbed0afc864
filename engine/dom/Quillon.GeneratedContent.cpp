/*
 * Builds the children of ::before and ::after elements from their content property. AddStyle reads
 * the value, cuts it into quoted strings and functions, and has AddTextChildren and
 * AddContentFunction append a child for each word, blank or image. Children holds plain pointers
 * while owned_ keeps the same elements alive, so the two must change together. Replaced children
 * move to RetiredChildren and live there until FreeRetiredChildren, because boxes of the old
 * render tree may still refer to them.
 */
#include "Quillon.GeneratedContent.h"

#include <algorithm>
#include <charconv>

#include "Quillon.CssTokenizer.h"
#include "Quillon.Document.h"
#include "Quillon.ElementClasses.h"
#include "Quillon.FontDescription.h"
#include "Quillon.StringId.h"
#include "Quillon.TextElements.h"

namespace {

constexpr std::string_view Blanks = " \n\r\t\f";

bool IsBlank(char c) { return Blanks.find(c) != std::string_view::npos; }

std::string_view TrimBlanks(std::string_view s)
{
  const size_t first = s.find_first_not_of(Blanks);
  if (first == std::string_view::npos)
    return {};
  return s.substr(first, s.find_last_not_of(Blanks) - first + 1);
}

bool IsHexDigit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

bool IsQuoteKeyword(std::string_view s)
{
  for (std::string_view k : {"none", "normal", "open-quote", "close-quote", "no-open-quote", "no-close-quote"})
    if (s == k)
      return true;
  return false;
}

// The arguments of counter() and counters() split at the commas outside quoted strings, so
// that a separator such as ", " stays one argument; each item trimmed of blanks, empty ones dropped.
std::vector<std::string> SplitCounterArguments(std::string_view arguments)
{
  // For the arguments c, ", ", upper-roman the result is three items: c, then ", " with its quotes
  // still on, then upper-roman.
  std::vector<std::string> items;
  auto add = [&items](std::string_view item) {
    item = TrimBlanks(item);
    if (!item.empty())
      items.emplace_back(item);
  };
  size_t start = 0;
  char quote = 0;
  for (size_t i = 0; i < arguments.size(); ++i) {
    const char c = arguments[i];
    if (quote) {
      // The character after a backslash is skipped, so an escaped quote does not end the string.
      if (c == '\\')
        ++i;
      else if (c == quote)
        quote = 0;
    } else if (c == '"' || c == '\'') {
      quote = c;
    } else if (c == ',') {
      add(arguments.substr(start, i - start));
      start = i + 1;
    }
  }
  add(arguments.substr(std::min(start, arguments.size())));
  return items;
}

}  // namespace

// The whole of hex must be a number that stands for a character: "41" gives "A". Empty or partly
// read input, zero, surrogates and values above 0x10FFFF give the replacement character U+FFFD.
void HexToUtf8(std::string& result, std::string_view hex)
{
  uint32_t value = 0;
  const auto [end, error] = std::from_chars(hex.data(), hex.data() + hex.size(), value, 16);
  if (hex.empty() || error != std::errc() || end != hex.data() + hex.size() || value == 0 || value > 0x10FFFF ||
      (value >= 0xD800 && value <= 0xDFFF))
    value = 0xFFFD;
  result.clear();
  AppendUtf8Char(result, static_cast<char32_t>(value));
}

// On entry position must lie just behind the opening quote; on return it lies behind the closing
// one, or at the end of the text when the string is not closed. The input \41 B" gives AB: the
// blank ends the escape and is swallowed, whereas \41B would be read as the single number 41B.
void ParseCssString(std::string& result, std::string_view text, size_t& position, char quote)
{
  result.clear();
  while (position < text.size()) {
    const char c = text[position++];
    if (c == quote)
      return;
    if (c != '\\') {
      result += c;
      continue;
    }
    if (position >= text.size())
      return;
    if (IsHexDigit(text[position])) {
      const size_t start = position;
      // An escape takes at most six digits; a seventh is ordinary text.
      while (position < text.size() && position - start < 6 && IsHexDigit(text[position]))
        ++position;
      std::string ch;
      HexToUtf8(ch, text.substr(start, position - start));
      result += ch;
      // One blank after the digits belongs to the escape, and a carriage return with its line feed
      // counts as one.
      if (position + 1 < text.size() && text[position] == '\r' && text[position + 1] == '\n')
        position += 2;
      else if (position < text.size() && IsBlank(text[position]))
        ++position;
      continue;
    }
    const char next = text[position++];
    // A backslash before a line end continues the string on the next line, so neither character is
    // added.
    if (next == '\r') {
      if (position < text.size() && text[position] == '\n')
        ++position;
    } else if (next != '\n' && next != '\f') {
      result += next;
    }
  }
}

TQuillonElBeforeAfterBase::TQuillonElBeforeAfterBase(TQuillonDocument* document, bool isBefore)
    : TQuillonHtmlTag(document)
{
  TagId = isBefore ? qsid__tag_before : qsid__tag_after;
}

TQuillonElBeforeAfterBase::~TQuillonElBeforeAfterBase()
{
  // The plain pointers go before the elements they point to, so Children never refers to freed
  // elements.
  Children.clear();
  owned_.clear();
  RetiredChildren.clear();
}

std::unique_ptr<TQuillonRenderBox> TQuillonElBeforeAfterBase::CreateRenderItem(TQuillonRenderBox* parentBox)
{
  // The cascade makes the element for any rule that reaches it (a padding, a colour), and a rule
  // that comes to apply with the pointer or the focus finds it there or not: without content of
  // its own the page must not show which way it went.
  const std::string content = AsciiLowerCase(std::string(TrimBlanks(Css->Content)));
  if (content.empty() || content == "normal" || content == "none")
    return nullptr;
  return TQuillonHtmlTag::CreateRenderItem(parentBox);
}

void TQuillonElBeforeAfterBase::ClearRenderItems()
{
  TQuillonHtmlTag::ClearRenderItems();
  // The children hold plain pointers to their boxes too, so their lists must be emptied along with
  // this element's own.
  for (TQuillonElement* child : Children)
    child->ClearRenderItems();
}

void TQuillonElBeforeAfterBase::FreeRetiredChildren() { RetiredChildren.clear(); }

void TQuillonElBeforeAfterBase::GetContentText(std::string& s) const
{
  s.clear();
  for (const TQuillonElement* child : Children) {
    if (dynamic_cast<const TQuillonElText*>(child)) {
      child->AppendText(s);
    } else {
      // The \x01 marks keep an image apart from text that reads the same: an image with the src
      // a.png does not compare equal to the word a.png.
      s += '\x01';
      s += child->GetAttr("src", "");
      s += '\x01';
    }
  }
}

// Each blank becomes an element of its own while a run of other characters stays together: "a",
// two blanks and "b" make four children.
void TQuillonElBeforeAfterBase::AddTextChildren(std::string_view text)
{
  size_t i = 0;
  while (i < text.size()) {
    std::unique_ptr<TQuillonElement> child;
    if (IsBlank(text[i])) {
      child = std::make_unique<TQuillonElSpace>(text.substr(i, 1), Document);
      ++i;
    } else {
      size_t j = i;
      while (j < text.size() && !IsBlank(text[j]))
        ++j;
      child = std::make_unique<TQuillonElText>(text.substr(i, j - i), Document);
      i = j;
    }
    // A child that AppendChild refuses is not put in owned_ and is freed at the end of this pass.
    if (AppendChild(child.get()))
      owned_.push_back(std::move(child));
  }
}

// The name must come in lower case, as AddStyle passes it. A function not handled here adds
// nothing.
void TQuillonElBeforeAfterBase::AddContentFunction(std::string_view name, std::string_view arguments)
{
  if (name == "attr") {
    if (!Parent)
      return;
    // The attribute is read from the parent, the element the content is generated for, and not
    // from this element.
    const std::string value = Parent->GetAttr(AsciiLowerCase(std::string(TrimBlanks(arguments))), "");
    if (!value.empty())
      AddTextChildren(value);
    return;
  }
  if (name == "counter" || name == "counters") {
    const std::vector<std::string> items = SplitCounterArguments(arguments);
    if (items.empty())
      return;
    std::string text;
    if (name == "counter")
      GetCounterText(text, items[0], items.size() >= 2 ? std::string_view(items[1]) : std::string_view());
    else
      GetCountersText(text, items);
    AddTextChildren(text);
    return;
  }
  if (name == "url") {
    std::string_view url = TrimBlanks(arguments);
    if (!url.empty() && (url.front() == '\'' || url.front() == '"'))
      url.remove_prefix(1);
    if (!url.empty() && (url.back() == '\'' || url.back() == '"'))
      url.remove_suffix(1);
    if (url.empty())
      return;
    std::unique_ptr<TQuillonElement> image = MakeElement(TQuillonElementClass::ecImage, Document, "");
    image->SetAttr("src", url);
    image->SetAttr("style", "display:inline-block");
    image->SetTagName("img");
    // The pointer is kept because image is empty once owned_ has taken it, and ParseAttributes
    // runs only after the append.
    TQuillonElement* raw = image.get();
    if (AppendChild(raw)) {
      owned_.push_back(std::move(image));
      raw->ParseAttributes();
    }
  }
}

void TQuillonElBeforeAfterBase::AddStyle(const TQuillonStyle& style)
{
  TQuillonHtmlTag::AddStyle(style);

  std::string content;
  const TQuillonPropertyValue& value = style.GetProperty(qsid_content);
  if (value.Kind == TQuillonValueKind::vkString) {
    content = value.StringValue;
  } else if (value.Kind == TQuillonValueKind::vkTokens && value.TokenList) {
    std::string text;
    CssTokensToText(text, *value.TokenList, 0, value.TokenList->Count(), false);
    content = std::string(TrimBlanks(ResolveVarReferences(text, this)));
  }

  // The same declaration gives the same children, so they stay. With attr the attribute's value
  // may have changed under an unchanged declaration, so those are built again.
  if (!Children.empty() && content == ContentText && AsciiLowerCase(content).find("attr") == std::string::npos)
    return;

  // Must be taken before the move below, since GetContentText reads Children.
  std::string oldText;
  GetContentText(oldText);
  std::vector<TQuillonElement*> oldChildren = std::move(Children);
  std::vector<std::unique_ptr<TQuillonElement>> oldOwned = std::move(owned_);
  Children.clear();
  owned_.clear();

  if (!content.empty() && !IsQuoteKeyword(content)) {
    std::string word;
    std::string piece;
    size_t i = 0;
    // Letters gather in word until a parenthesis makes them a function name. The value "("
    // counter(c) ")" gives the text (, then a call of counter with c, then the text ). Words
    // followed by no parenthesis are dropped.
    while (i < content.size()) {
      const char c = content[i];
      if (c == '"' || c == '\'') {
        word.clear();
        ++i;
        ParseCssString(piece, content, i, c);
        AddTextChildren(piece);
      } else if (c == '(') {
        const std::string name = AsciiLowerCase(std::string(TrimBlanks(word)));
        const size_t close = content.find(')', i + 1);
        // Without a closing parenthesis the arguments run to the end of the value.
        const size_t end = close == std::string::npos ? content.size() : close;
        const std::string_view arguments = std::string_view(content).substr(i + 1, end - i - 1);
        i = close == std::string::npos ? content.size() : close + 1;
        AddContentFunction(name, arguments);
        word.clear();
      } else {
        word += c;
        ++i;
      }
    }
  }

  const auto restoreOld = [&] {
    for (TQuillonElement* child : Children)
      child->Parent = nullptr;
    Children = std::move(oldChildren);
    // The counter-holder cache notices a changed number of children but not a swap for equally
    // many, so it is told here.
    InvalidateCounterHolders();
    owned_ = std::move(oldOwned);
    for (TQuillonElement* child : Children)
      child->Parent = this;
  };
  // The new value made no children, so the previous ones go back and ContentText still names the
  // value they came from.
  if (Children.empty()) {
    restoreOld();
    return;
  }
  if (!oldChildren.empty()) {
    std::string newText;
    GetContentText(newText);
    // A different declaration can give the same result, as "a" and 'a' do. Keeping the old
    // children then avoids a new layout.
    if (newText == oldText) {
      ContentText = content;
      restoreOld();  // the new children are freed with the list they leave
      return;
    }
  }
  ContentText = content;
  const bool hadOld = !oldChildren.empty();
  for (auto& child : oldOwned) {
    if (Document)
      Document->ForgetElement(child.get());
    RetiredChildren.push_back(std::move(child));
  }
  // Only a replacement asks for a new layout here; the first build does not.
  if (hadOld && Document)
    Document->InvalidateLayout();
}

TQuillonElement* CreateGeneratedElement(TQuillonHtmlTag* owner, bool isBefore)
{
  TQuillonDocument* document = owner ? owner->Document : nullptr;
  if (!document)
    return nullptr;  // the document owns generated elements; without one there is no owner
  std::unique_ptr<TQuillonElement> e;
  if (isBefore)
    e = std::make_unique<TQuillonElBefore>(document);
  else
    e = std::make_unique<TQuillonElAfter>(document);
  // The document takes ownership, and the caller gets a plain pointer it must not delete.
  return document->AddElement(std::move(e));
}

void RegisterGeneratedContent() { SetGeneratedElementFactory(CreateGeneratedElement); }
