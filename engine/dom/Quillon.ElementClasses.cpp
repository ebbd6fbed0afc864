/*
 * Turns a tag name into an element class, and an element class into an object. ElementClassForTag
 * does the first step from its arguments alone; MakeElement does the second by asking the maker
 * table, which SetElementMaker fills, and falls back to a basic content node or a plain tag
 * element. The table is shared by all documents, and makers have to be installed before the
 * elements are created: a later change does not alter elements that already exist.
 */
#include "Quillon.ElementClasses.h"

#include <array>
#include <string>

#include "Quillon.HtmlTag.h"

namespace {

// Indexed by the enum value, so ecCount must stay the last enumerator. The empty initialiser makes
// every entry null, which MakeElement reads as no maker installed.
std::array<TQuillonElementMaker, static_cast<size_t>(TQuillonElementClass::ecCount)> makers{};

// A text, space or comment node: its text and nothing more. Text and spaces take part in the
// inline flow; comments take no box.
class TBasicContent : public TQuillonElement {
public:
  TBasicContent(TQuillonDocument* document, std::string_view text, TQuillonElementClass kind)
      : TQuillonElement(document), Text(text), Kind(kind)
  {
    // Css may be a record shared with other elements, so the write goes through GetCssForWrite,
    // which copies a shared record first.
    if (Kind != TQuillonElementClass::ecComment)
      GetCssForWrite().Display = DisplayInlineText;
  }
  bool IsText() const override { return Kind == TQuillonElementClass::ecText; }
  bool IsSpace() const override { return Kind == TQuillonElementClass::ecSpace; }
  bool IsComment() const override { return Kind == TQuillonElementClass::ecComment; }
  void SetData(std::string_view text) override
  {
    // Text and space nodes keep the text they were constructed with; SetData on them does nothing.
    if (Kind == TQuillonElementClass::ecComment)
      Text = text;
  }
  void AppendText(std::string& text) const override
  {
    if (Kind != TQuillonElementClass::ecComment)
      text += Text;
  }
  void GetText(std::string& text) const override { text = Kind == TQuillonElementClass::ecComment ? "" : Text; }
  std::unique_ptr<TQuillonRenderBox> CreateRenderItem(TQuillonRenderBox* parentBox) override
  {
    if (Kind == TQuillonElementClass::ecComment)
      return nullptr;
    return TQuillonElement::CreateRenderItem(parentBox);
  }
  std::string GetDebugName() const override
  {
    return Kind == TQuillonElementClass::ecComment ? "comment" : Kind == TQuillonElementClass::ecSpace ? "space" : "text";
  }

  std::string Text;
  TQuillonElementClass Kind;
};

// The second argument must already be lower case, since only the first is folded. Only A to Z
// change: 'T' is 84, and 84 + 32 = 116 is 't'. Other bytes must match exactly.
bool EqualsLowered(std::string_view text, std::string_view lower)
{
  if (text.size() != lower.size())
    return false;
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c >= 'A' && c <= 'Z')
      c = static_cast<char>(c + 32);
    if (c != lower[i])
      return false;
  }
  return true;
}

// Blanks around the type are not trimmed: "Radio" gives ecRadio, but " radio" matches no name and
// ends as ecTextInput.
TQuillonElementClass InputClass(std::string_view type)
{
  using C = TQuillonElementClass;
  if (EqualsLowered(type, "checkbox"))
    return C::ecCheckbox;
  if (EqualsLowered(type, "radio"))
    return C::ecRadio;
  if (EqualsLowered(type, "range"))
    return C::ecRange;
  if (type.empty())
    return C::ecTextInput;
  for (std::string_view t : {"text", "password", "search", "email", "url", "tel", "number"})
    if (EqualsLowered(type, t))
      return C::ecTextInput;
  for (std::string_view t : {"submit", "button", "reset"})
    if (EqualsLowered(type, t))
      return C::ecInputButton;
  // A hidden field shows nothing and an image button is a picture; every other type, whether one
  // without a control of its own here (date, time, color, file) or one nobody knows, is a text
  // field that shows and keeps its value.
  if (EqualsLowered(type, "hidden") || EqualsLowered(type, "image"))
    return C::ecHtmlTag;
  return C::ecTextInput;
}

}  // namespace

TQuillonElementClass ElementClassForTag(std::string_view tagName, std::string_view inputType, bool titleSkip)
{
  using C = TQuillonElementClass;
  struct Row {
    std::string_view Name;
    C Class;
  };
  static constexpr Row rows[] = {
      {"br", C::ecBreak},         {"p", C::ecPara},         {"img", C::ecImage},
      {"video", C::ecVideo},      {"audio", C::ecVideo},    {"table", C::ecTable},
      {"td", C::ecTd},            {"th", C::ecTd},          {"link", C::ecLink},
      {"title", C::ecTitle},      {"a", C::ecAnchor},       {"tr", C::ecTr},
      {"style", C::ecStyle},      {"base", C::ecBase},      {"body", C::ecBody},
      {"hr", C::ecHr},            {"svg", C::ecSvg},        {"div", C::ecDiv},
      {"script", C::ecScript},    {"font", C::ecFont},      {"ol", C::ecOl},
      {"ul", C::ecUl},            {"details", C::ecDetails}, {"summary", C::ecSummary},
      {"label", C::ecLabel},      {"button", C::ecButton},  {"textarea", C::ecTextArea},
      {"progress", C::ecProgress}, {"meter", C::ecMeter}};
  if (tagName == "input")
    return InputClass(inputType);
  for (const Row& row : rows)
    if (row.Name == tagName) {
      if (row.Class == C::ecTitle && titleSkip)
        return C::ecHtmlTag;
      return row.Class;
    }
  return C::ecHtmlTag;
}

void SetElementMaker(TQuillonElementClass elementClass, TQuillonElementMaker maker)
{
  // The bound keeps ecCount and anything above it from writing past the table. A second maker for
  // the same class replaces the first.
  if (elementClass < TQuillonElementClass::ecCount)
    makers[static_cast<size_t>(elementClass)] = maker;
}

std::unique_ptr<TQuillonElement> MakeElement(TQuillonElementClass elementClass, TQuillonDocument* document,
                                             std::string_view text)
{
  // A maker that returns null is treated like a missing one: control goes on to the fallback
  // below, so the caller still gets an element.
  if (elementClass < TQuillonElementClass::ecCount)
    if (TQuillonElementMaker maker = makers[static_cast<size_t>(elementClass)])
      if (std::unique_ptr<TQuillonElement> e = maker(document, text))
        return e;
  switch (elementClass) {
  case TQuillonElementClass::ecText:
  case TQuillonElementClass::ecSpace:
  case TQuillonElementClass::ecComment:
    return std::make_unique<TBasicContent>(document, text, elementClass);
  default:
    return std::make_unique<TQuillonHtmlTag>(document);
  }
}
