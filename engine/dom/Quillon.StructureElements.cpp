/*
 * Turns the HTML attributes of simple structural elements into declared style properties, and
 * passes link targets, captions, base URLs and style text to the container or the document. The
 * ParseOwnAttributes methods write to the element's declared style, mostly through AddText,
 * AddColor and AddAlign, while the ParseAttributes overrides of link, title, base and style make
 * the hand-over. Details and summary work as a pair: a click on summary flips the Open flag of its
 * parent, and that flag decides which children get styles at the next restyle.
 * RegisterStructureElements installs the maker for each class.
 */
#include "Quillon.StructureElements.h"

#include <algorithm>
#include <charconv>

#include "Quillon.Container.h"
#include "Quillon.Document.h"
#include "Quillon.ElementClasses.h"
#include "Quillon.FontDescription.h"
#include "Quillon.StringId.h"

namespace {

constexpr uint8_t OverflowVisible = 0;

// Folds only the first argument, and only its ASCII letters, so the second must already be lower
// case: "DISC" matches "disc", but nothing matches "Disc".
bool SameLowered(std::string_view a, std::string_view lower)
{
  if (a.size() != lower.size())
    return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char c = a[i];
    if (c >= 'A' && c <= 'Z')
      c = static_cast<char>(c + 32);
    if (c != lower[i])
      return false;
  }
  return true;
}

// A whole signed decimal integer (surrounding blanks allowed); def otherwise.
int32_t IntegerOr(std::string_view text, int32_t def)
{
  // Blanks are trimmed by hand because from_chars skips none.
  const size_t first = text.find_first_not_of(" \t\n\r\f");
  if (first == std::string_view::npos)
    return def;
  text = text.substr(first, text.find_last_not_of(" \t\n\r\f") - first + 1);
  // from_chars accepts a minus but no plus, so the plus has to go first. A lone "+" leaves an
  // empty text, which gives def.
  if (!text.empty() && text.front() == '+')
    text.remove_prefix(1);
  int32_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The end check rejects trailing characters, so "12px" gives def, not 12. A number too large for
  // int32_t sets error and gives def as well.
  if (text.empty() || error != std::errc() || end != text.data() + text.size())
    return def;
  return value;
}

void AddText(TQuillonHtmlTag& e, int propertyId, std::string_view value)
{
  e.DeclaredForWrite().AddPropertyText(propertyId, value, std::string(), false);
}

void AddColor(TQuillonHtmlTag& e, int propertyId, std::string_view attribute)
{
  if (!e.HasAttr(attribute))
    return;
  const std::string color = NormalizeHexColor(e.GetAttr(attribute, ""));
  // An empty string here means there is no usable color, and then nothing is declared.
  if (!color.empty())
    AddText(e, propertyId, color);
}

void AddAlign(TQuillonHtmlTag& e)
{
  if (e.HasAttr("align"))
    e.AddAlignAttribute(e.GetAttr("align", ""));
}

}  // namespace

// Signed values count from the middle size 3, unsigned ones are taken as they are: "+1" gives 4
// and "large", "-1" gives 2 and "small", "5" gives "x-large". Text that is not a number ends at 3,
// "medium".
std::string FontSizeKeyword(std::string_view value)
{
  int32_t n = 0;
  if (!value.empty() && (value.front() == '+' || value.front() == '-')) {
    const int32_t delta = IntegerOr(value, 0);
    // The clamp keeps the addition below from overflowing on huge numbers. It can't change the
    // keyword, as 100 steps either way already lie past both ends of the scale.
    n = delta > 100 ? 100 : delta < -100 ? -100 : delta;
    n += 3;
  } else {
    n = IntegerOr(value, 3);
  }
  // Takes zero and negative results too, so the default branch below sees only 6 and above.
  if (n <= 1)
    return "x-small";
  switch (n) {
  case 2:
    return "small";
  case 3:
    return "medium";
  case 4:
    return "large";
  case 5:
    return "x-large";
  default:
    return "xx-large";
  }
}

// ---- a ----

bool TQuillonElAnchor::OnClick()
{
  // An anchor without a target is not reported to the container, but the base click handling runs
  // in either case.
  const std::string href = GetAttr("href", "");
  if (!href.empty())
    if (TQuillonContainer* container = GetContainer())
      container->OnAnchorClick(href, this);
  return TQuillonHtmlTag::OnClick();
}

void TQuillonElAnchor::ApplyStylesheet(const TQuillonStylesheet& sheet, TQuillonSheetOrigin origin)
{
  // The pseudo-class has to be in place before the base method matches selectors, or :link rules
  // would miss this element. The HasPseudoClass test stops repeated calls from adding it again.
  if (!GetAttr("href", "").empty() && !HasPseudoClass(qsid_link))
    PseudoClasses.push_back(qsid_link);
  TQuillonHtmlTag::ApplyStylesheet(sheet, origin);
}

// ---- body ----

void TQuillonElBody::ParseOwnAttributes()
{
  AddColor(*this, qsid_background_color, "bgcolor");
  AddColor(*this, qsid_color, "text");
}

void TQuillonElBody::ComputeStyles(bool recursive)
{
  // The base call comes first because the test below needs the computed overflow. In CSS the
  // viewport takes over body's overflow when the root's own is visible, and body itself then
  // counts as visible; if the parent has another value, body keeps its own.
  TQuillonHtmlTag::ComputeStyles(recursive);
  if (Css->Overflow != OverflowVisible && Parent && Parent->GetCss().Overflow == OverflowVisible)
    GetCssForWrite().Overflow = OverflowVisible;
}

// ---- div, p, font, ol, ul, hr ----

void TQuillonElDiv::ParseOwnAttributes() { AddAlign(*this); }

void TQuillonElFont::ParseOwnAttributes()
{
  AddColor(*this, qsid_color, "color");
  if (HasAttr("face"))
    AddText(*this, qsid_font_family, GetAttr("face", ""));
  if (HasAttr("size"))
    AddText(*this, qsid_font_size, FontSizeKeyword(GetAttr("size", "")));
}

void TQuillonElOl::ParseOwnAttributes()
{
  if (HasAttr("type")) {
    const std::string type = GetAttr("type", "");
    // Case carries meaning here, so the comparison is exact: "a" gives lower-alpha and "A"
    // upper-alpha. Any other value declares nothing.
    static constexpr std::pair<std::string_view, std::string_view> types[] = {
        {"1", "decimal"}, {"a", "lower-alpha"}, {"A", "upper-alpha"}, {"i", "lower-roman"}, {"I", "upper-roman"}};
    for (const auto& [from, to] : types)
      if (type == from)
        AddText(*this, qsid_list_style_type, to);
  }
  AddAlign(*this);
}

void TQuillonElUl::ParseOwnAttributes()
{
  if (HasAttr("type")) {
    const std::string type = GetAttr("type", "");
    // Case is ignored, unlike in ol, and the lower-case keyword is declared instead of the
    // attribute's spelling: "Square" becomes "square".
    for (std::string_view keyword : {"disc", "circle", "square"})
      if (SameLowered(type, keyword))
        AddText(*this, qsid_list_style_type, keyword);
  }
  AddAlign(*this);
}

void TQuillonElHr::ParseOwnAttributes()
{
  // A color that can't be normalized ends up empty and is treated like a missing one throughout
  // this method.
  const std::string color = HasAttr("color") ? NormalizeHexColor(GetAttr("color", "")) : std::string();
  const bool noshade = HasAttr("noshade");
  if (noshade || !color.empty())
    AddText(*this, qsid_border_style, "solid");
  if (!color.empty()) {
    AddText(*this, qsid_border_color, color);
    AddText(*this, qsid_background_color, color);
  }
  if (HasAttr("size")) {
    // The default of -1 lets missing numbers fall out together with zero and negative sizes.
    const int32_t n = IntegerOr(GetAttr("size", ""), -1);
    if (n > 0) {
      // The size includes a top and a bottom border of one pixel each, so size 5 gives a height of
      // 3, while 1 and 2 both give 0.
      AddPixelAttribute(qsid_height, std::to_string(std::max(n - 2, 0)));
      // At size 1 two borders would already be too thick, so the bottom one is dropped and the top
      // one alone forms the line.
      if (n == 1 && (noshade || !color.empty()))
        AddPixelAttribute(qsid_border_bottom_width, "0");
    }
  }
  if (HasAttr("width"))
    AddLengthAttribute(qsid_width, GetAttr("width", ""));
}

// ---- link, title, base ----

void TQuillonElLink::ParseAttributes()
{
  const std::string href = GetAttr("href", "");
  TQuillonContainer* container = GetContainer();
  bool handled = false;
  // The whole rel value must be "stylesheet", in any case. A list such as "alternate stylesheet"
  // goes to OnLink instead.
  if (SameLowered(GetAttr("rel", ""), "stylesheet") && !href.empty() && container) {
    std::string text, baseUrl;
    container->ImportCss(text, href, baseUrl);
    // An import that yields no text leaves handled false, so the container still hears of the link
    // through OnLink.
    if (!text.empty()) {
      if (Document)
        Document->AddCssText(text, baseUrl, GetAttr("media", ""));
      handled = true;
    }
  }
  if (!handled && container)
    container->OnLink(Document, this);
  TQuillonHtmlTag::ParseAttributes();
}

void TQuillonElTitle::ParseAttributes()
{
  std::string text;
  // Gathers the text of the element into one string. The caption is set even if that string is
  // empty.
  AppendText(text);
  if (TQuillonContainer* container = GetContainer())
    container->SetCaption(text);
  TQuillonHtmlTag::ParseAttributes();
}

void TQuillonElBase::ParseAttributes()
{
  const std::string href = GetAttr("href", "");
  if (!href.empty())
    if (TQuillonContainer* container = GetContainer())
      container->SetBaseUrl(href);
  TQuillonHtmlTag::ParseAttributes();
}

// ---- details and summary ----

void TQuillonElDetails::ParseAttributes()
{
  // Later changes go through Toggle, which keeps this flag and the attribute in step.
  Open = HasAttr("open");
  TQuillonHtmlTag::ParseAttributes();
}

void TQuillonElDetails::ComputeStyles(bool recursive)
{
  // The base method computes only this element, because a recursive call would also style the
  // children that must stay hidden. The loop below then treats each child by its state; a hidden
  // one gets display none and its subtree is not computed.
  TQuillonHtmlTag::ComputeStyles(false);
  if (!recursive)
    return;
  for (TQuillonElement* child : Children) {
    if (IsChildHidden(child))
      child->GetCssForWrite().Display = DisplayNone;
    else
      child->ComputeStyles(true);
  }
}

bool TQuillonElDetails::IsChildHidden(const TQuillonElement* child) const
{
  if (Open)
    return false;
  // While closed, only children with the summary tag stay visible. Bare text fails the cast and is
  // hidden too.
  return !(dynamic_cast<const TQuillonHtmlTag*>(child) && child->GetTagId() == qsid_summary);
}

void TQuillonElDetails::Toggle()
{
  // Flag and attribute change together, so HasAttr("open") and Open agree when the restyle runs
  // ComputeStyles again.
  Open = !Open;
  if (Open)
    SetAttr("open", "");
  else
    Attributes.erase("open");
  if (Document)
    Document->RequestRestyle();
}

bool TQuillonElSummary::OnClick()
{
  // Only a direct parent counts. A summary placed anywhere else behaves like an ordinary tag.
  if (auto* details = dynamic_cast<TQuillonElDetails*>(Parent)) {
    details->Toggle();
    return true;
  }
  return TQuillonHtmlTag::OnClick();
}

// ---- script, style ----

bool TQuillonElScript::AppendChild(TQuillonElement* child)
{
  // Copies the child's text at once and does not store the child. A null child is accepted without
  // effect.
  if (child)
    child->AppendText(ScriptText);
  return true;
}

int32_t TQuillonElScript::GetTagId() const { return qsid_script; }

bool TQuillonElStyle::AppendChild(TQuillonElement* child)
{
  if (!child || !child->IsText())
    return false;
  // The pointers are read again in ParseAttributes, so the children must live at least until then.
  TextChildren.push_back(child);
  return true;
}

int32_t TQuillonElStyle::GetTagId() const { return qsid_style; }

void TQuillonElStyle::SetAttr(std::string_view name, std::string_view value)
{
  // This class has no general attribute store: media is kept and every other name is dropped.
  if (SameLowered(name, "media"))
    Media = value;
}

std::string TQuillonElStyle::GetAttr(std::string_view name, std::string_view def) const
{
  // For media the stored value is returned even when empty, so def matters only for other names.
  return SameLowered(name, "media") ? Media : std::string(def);
}

void TQuillonElStyle::ParseAttributes()
{
  // The pieces are joined before they are handed over, so a rule split across two text nodes stays
  // whole.
  std::string text;
  for (const TQuillonElement* child : TextChildren)
    child->AppendText(text);
  if (!text.empty() && Document)
    Document->AddCssText(text, "", Media);
}

// Sets the result directly without the base computation, so no stylesheet rule takes part in it
// here.
void TQuillonElStyle::ComputeStyles(bool /*recursive*/) { GetCssForWrite().Display = DisplayNone; }

void RegisterStructureElements()
{
  using C = TQuillonElementClass;
  // Each element class needs its own line, even one like para that only inherits its behavior.
  SetElementMaker(C::ecAnchor, MakeElementOf<TQuillonElAnchor>);
  SetElementMaker(C::ecBody, MakeElementOf<TQuillonElBody>);
  SetElementMaker(C::ecBreak, MakeElementOf<TQuillonElBreak>);
  SetElementMaker(C::ecDiv, MakeElementOf<TQuillonElDiv>);
  SetElementMaker(C::ecPara, MakeElementOf<TQuillonElPara>);
  SetElementMaker(C::ecFont, MakeElementOf<TQuillonElFont>);
  SetElementMaker(C::ecLink, MakeElementOf<TQuillonElLink>);
  SetElementMaker(C::ecTitle, MakeElementOf<TQuillonElTitle>);
  SetElementMaker(C::ecOl, MakeElementOf<TQuillonElOl>);
  SetElementMaker(C::ecUl, MakeElementOf<TQuillonElUl>);
  SetElementMaker(C::ecHr, MakeElementOf<TQuillonElHr>);
  SetElementMaker(C::ecBase, MakeElementOf<TQuillonElBase>);
  SetElementMaker(C::ecScript, MakeElementOf<TQuillonElScript>);
  SetElementMaker(C::ecStyle, MakeElementOf<TQuillonElStyle>);
  SetElementMaker(C::ecDetails, MakeElementOf<TQuillonElDetails>);
  SetElementMaker(C::ecSummary, MakeElementOf<TQuillonElSummary>);
  SetElementMaker(C::ecComment, MakeElementOf<TQuillonElComment>);
}
