#include "Quillon.Element.h"

#include <algorithm>
#include <limits>

#include "Quillon.MediaQuery.h"
#include "Quillon.OwnerDocument.h"
#include "Quillon.StringId.h"

TQuillonElement::TQuillonElement(TQuillonDocument* document)
    : Document(document), Css(std::make_shared<TQuillonCssProperties>())
{
}

TQuillonElement::~TQuillonElement() = default;

TQuillonCssProperties& TQuillonElement::GetCssForWrite()
{
  if (Css.use_count() != 1)
    Css = Css->Clone();
  // Made by this element (make_shared or Clone) as a record that may be written; only shared ones
  // are read-only.
  return const_cast<TQuillonCssProperties&>(*Css);
}

void TQuillonElement::ShareComputedStyle()
{
  if (Document)
    Css = DocumentComputedStyles(*Document).Share(std::move(Css));
}

TQuillonContainer* TQuillonElement::GetContainer() const { return Document ? GetDocumentContainer(*Document) : nullptr; }

bool TQuillonElement::GetDocumentFont(const TQuillonFontDescription& description, TQuillonFontMetrics& metrics,
                                      void*& font) const
{
  if (!Document)
    return false;
  font = DocumentFont(*Document, description, metrics);
  return true;
}

void TQuillonElement::QuerySelectorAll(const TQuillonCssSelectorList& /*selectors*/,
                                       std::vector<TQuillonElement*>& /*result*/)
{
}

bool TQuillonElement::AppendChild(TQuillonElement* /*element*/) { return false; }
bool TQuillonElement::InsertChild(TQuillonElement* /*element*/, TQuillonElement* /*before*/) { return false; }
bool TQuillonElement::RemoveChild(TQuillonElement* /*element*/) { return false; }

bool TQuillonElement::IsDescendantOf(const TQuillonElement* element) const
{
  for (const TQuillonElement* p = Parent; p; p = p->Parent)
    if (p == element)
      return true;
  return false;
}

bool TQuillonElement::IsInFlow() const { return Css->Display != DisplayNone && Css->Position != 2 && Css->Position != 3; }

bool TQuillonElement::IsInlineLevel() const
{
  switch (Css->Display) {
  case DisplayInline: case DisplayInlineBlock: case DisplayInlineTable: case DisplayInlineText:
  case DisplayInlineFlex: case DisplayInlineGrid:
    return true;
  default:
    return false;
  }
}

bool TQuillonElement::IsAtomicInline() const
{
  const uint8_t d = Css->Display;
  return d == DisplayInlineBlock || d == DisplayInlineTable || d == DisplayInlineFlex || d == DisplayInlineGrid;
}

bool TQuillonElement::IsBlockLevel() const
{
  const uint8_t d = Css->Display;
  return d == DisplayBlock || d == DisplayListItem || d == DisplayTable || d == DisplayFlex || d == DisplayGrid ||
         d == DisplayFlowRoot;
}

bool TQuillonElement::IsPositioned() const { return Css->Position != 0; }
bool TQuillonElement::IsFloating() const { return Css->Float != 0; }

bool TQuillonElement::EstablishesFormattingContext() const
{
  const uint8_t d = Css->Display;
  // A flex or grid item is a block of its own (a list item stays one, its marker inside it).
  if ((d == DisplayBlock || d == DisplayListItem) && Parent) {
    const uint8_t p = Parent->Css->Display;
    if (p == DisplayFlex || p == DisplayInlineFlex || p == DisplayGrid || p == DisplayInlineGrid)
      return true;
  }
  if (d == DisplayInlineBlock || d == DisplayTableCaption || d == DisplayTableCell || d == DisplayFlex ||
      d == DisplayInlineFlex || d == DisplayGrid || d == DisplayInlineGrid || d == DisplayFlowRoot)
    return true;
  return IsRoot() || IsFloating() || Css->Position == 2 || Css->Position == 3 || Css->Overflow != 0;
}

bool TQuillonElement::IsIgnorable() const { return IsSpace() || IsComment() || Css->Display == DisplayNone; }

bool TQuillonElement::IsHidden() const
{
  for (const TQuillonElement* e = this; e; e = e->Parent)
    if (e->Css->Display == DisplayNone)
      return true;
  return false;
}

bool SelectorMediaApplies(const TQuillonCssSelector& selector)
{
  return !selector.Media || selector.Media->GetIsUsed();
}

bool TQuillonElement::StateRulesChanged()
{
  if (!UsedSelectors)
    return false;
  for (const TQuillonUsedSelectorRecord& used : *UsedSelectors) {
    if (!SelectorMediaApplies(*used.Selector))
      continue;
    const bool matches = MatchesSelector(*used.Selector, true) != 0;
    if (matches != used.Applied)
      return true;
  }
  return false;
}

bool TQuillonElement::UpdateStateStyles()
{
  if (Css->Display == DisplayInlineText)
    return false;
  bool changed = false;
  if (StateRulesChanged()) {
    RefreshStyles();
    if (Parent && Parent->IsChildHidden(this))
      GetCssForWrite().Display = DisplayNone;
    else
      ComputeStyles(true);
    InvalidatePaintGeometry();
    if (Document)
      NoteDocumentStyleChange(*Document);
    changed = true;
  }
  // A restyle can add or remove generated children: walk a copy.
  const std::vector<TQuillonElement*> children = Children;
  for (TQuillonElement* child : children)
    if (child->UpdateStateStyles())
      changed = true;
  return changed;
}

namespace {

int32_t Clamp32(int64_t v)
{
  return static_cast<int32_t>(std::clamp<int64_t>(v, std::numeric_limits<int32_t>::min(),
                                                  std::numeric_limits<int32_t>::max()));
}

std::string_view Trim(std::string_view s, std::string_view chars)
{
  const size_t b = s.find_first_not_of(chars);
  if (b == std::string_view::npos)
    return {};
  return s.substr(b, s.find_last_not_of(chars) - b + 1);
}

}  // namespace

namespace {

TQuillonListNumberFormatter listNumberFormatter = nullptr;

constexpr std::string_view ListStyleKeywords =
    "none;circle;disc;square;armenian;cjk-ideographic;decimal;decimal-leading-zero;georgian;hebrew;hiragana;"
    "hiragana-iroha;katakana;katakana-iroha;lower-alpha;lower-greek;lower-latin;lower-roman;upper-alpha;upper-latin;"
    "upper-roman";

}  // namespace

void SetListNumberFormatter(TQuillonListNumberFormatter formatter) { listNumberFormatter = formatter; }

std::string FormatListNumberText(int32_t value, uint8_t listStyleType)
{
  return listNumberFormatter ? listNumberFormatter(value, listStyleType) : std::to_string(value);
}

std::string FormatCounterValue(int32_t value, std::string_view style)
{
  if (!style.empty()) {
    size_t start = 0;
    for (uint8_t index = 0; start <= ListStyleKeywords.size(); ++index) {
      size_t end = ListStyleKeywords.find(';', start);
      if (end == std::string_view::npos)
        end = ListStyleKeywords.size();
      if (ListStyleKeywords.substr(start, end - start) == style)
        return FormatListNumberText(value, index);
      start = end + 1;
    }
  }
  return std::to_string(value);
}

namespace {

// Starts at 1 so that a fresh element's cache (generation 0) is never taken as current.
uint64_t counterHolderGeneration = 1;

}  // namespace

void InvalidateCounterHolders() { ++counterHolderGeneration; }

bool TQuillonElement::ChildMayHoldCounters() const
{
  if (counterHolderGeneration_ != counterHolderGeneration || counterHolderChildCount_ != Children.size()) {
    counterHolderAmongChildren_ =
        std::any_of(Children.begin(), Children.end(), [](const TQuillonElement* c) { return c->Counters != nullptr; });
    counterHolderGeneration_ = counterHolderGeneration;
    counterHolderChildCount_ = Children.size();
  }
  return counterHolderAmongChildren_;
}

void TQuillonElement::ResetCounter(int32_t id, int32_t value)
{
  if (!Counters) {
    Counters = std::make_unique<std::map<int32_t, int32_t>>();
    InvalidateCounterHolders();
  }
  (*Counters)[id] = value;
}

void TQuillonElement::IncrementCounter(int32_t id, int32_t delta)
{
  TQuillonElement* owner = nullptr;
  int32_t value = 0;
  if (FindCounter(id, owner, value)) {
    (*owner->Counters)[id] = Clamp32(static_cast<int64_t>(value) + delta);
    return;
  }
  TQuillonElement* candidate = const_cast<TQuillonElement*>(this);
  const int32_t tag = GetTagId();
  if (tag == qsid__tag_before || tag == qsid__tag_after) {
    candidate = GeneratedOwner();
    if (!candidate)
      return;
  }
  TQuillonElement* holder = candidate->Parent ? candidate->Parent : candidate;
  holder->ResetCounter(id, delta);
}

TQuillonElement* TQuillonElement::FindCounterInSiblings(int32_t id, int32_t& value) const
{
  value = 0;
  if (!Parent || !Parent->ChildMayHoldCounters())
    return nullptr;
  const auto& siblings = Parent->Children;
  auto it = std::find(siblings.begin(), siblings.end(), this);
  while (it != siblings.begin()) {
    --it;
    TQuillonElement* s = *it;
    if (s->Counters) {
      auto c = s->Counters->find(id);
      if (c != s->Counters->end()) {
        value = c->second;
        return s;
      }
    }
  }
  return nullptr;
}

bool TQuillonElement::FindCounter(int32_t id, TQuillonElement*& owner, int32_t& value) const
{
  for (const TQuillonElement* e = this; e; e = e->Parent) {
    if (e->Counters) {
      auto c = e->Counters->find(id);
      if (c != e->Counters->end()) {
        owner = const_cast<TQuillonElement*>(e);
        value = c->second;
        return true;
      }
    }
    if (TQuillonElement* s = e->FindCounterInSiblings(id, value)) {
      owner = s;
      return true;
    }
  }
  owner = nullptr;
  value = 0;
  return false;
}

void TQuillonElement::GetCounterText(std::string& text, std::string_view name, std::string_view style) const
{
  TQuillonElement* owner = nullptr;
  int32_t value = 0;
  FindCounter(GetStringId(name), owner, value);
  text = FormatCounterValue(value, style);
}

void TQuillonElement::GetCountersText(std::string& text, const std::vector<std::string>& arguments) const
{
  text.clear();
  if (arguments.size() < 2)
    return;
  const int32_t id = GetStringId(arguments[0]);
  const std::string_view separator = Trim(arguments[1], "\"'");
  const std::string_view style = arguments.size() > 2 ? Trim(arguments[2], " \t\n\r\f") : std::string_view();
  std::vector<std::string> parts;  // innermost first
  for (const TQuillonElement* e = this; e; e = e->Parent) {
    int32_t value = 0;
    bool found = false;
    if (e->Counters) {
      auto c = e->Counters->find(id);
      if (c != e->Counters->end()) {
        value = c->second;
        found = true;
      }
    }
    if (!found)
      found = e->FindCounterInSiblings(id, value) != nullptr;
    if (found)
      parts.push_back(FormatCounterValue(value, style));
  }
  if (parts.empty()) {
    text = FormatCounterValue(0, style);
    return;
  }
  for (size_t i = parts.size(); i-- > 0;) {
    text += parts[i];
    if (i > 0)
      text.append(separator);
  }
}

void TQuillonElement::GetCursor(std::string& cursor, float /*x*/, float /*y*/) const { cursor = Css->Cursor; }

std::unique_ptr<TQuillonRenderBox> TQuillonElement::CreateRenderItem(TQuillonRenderBox* parentBox)
{
  TQuillonRenderBoxClass boxClass = TQuillonRenderBoxClass::rbBlock;
  bool tableBox = false;
  switch (Css->Display) {
  case DisplayNone:
    return nullptr;
  case DisplayInline:
  case DisplayInlineText:
    boxClass = TQuillonRenderBoxClass::rbInline;
    break;
  case DisplayInlineTable:
  case DisplayTable:
    boxClass = TQuillonRenderBoxClass::rbTable;
    tableBox = true;
    break;
  case DisplayTableColumn:
  case DisplayTableColumnGroup:
  case DisplayTableFooterGroup:
  case DisplayTableHeaderGroup:
  case DisplayTableRowGroup:
    boxClass = TQuillonRenderBoxClass::rbTablePart;
    tableBox = true;
    break;
  case DisplayTableRow:
    boxClass = TQuillonRenderBoxClass::rbTableRow;
    tableBox = true;
    break;
  case DisplayFlex:
  case DisplayInlineFlex:
    boxClass = TQuillonRenderBoxClass::rbFlex;
    break;
  case DisplayGrid:
  case DisplayInlineGrid:
    boxClass = TQuillonRenderBoxClass::rbGrid;
    break;
  case DisplayTableCaption:
  case DisplayTableCell:
    tableBox = true;
    break;
  default:
    break;
  }
  std::unique_ptr<TQuillonRenderBox> box = CreateRenderBox(boxClass, this);
  if (!box)
    return nullptr;
  if (tableBox && Document)
    RegisterDocumentTableBox(*Document, box.get());
  box->Parent = parentBox;
  for (TQuillonElement* child : Children)
    child->AddRenderItems(*box);
  return box;
}

void TQuillonElement::AddRenderItems(TQuillonRenderBox& parentBox) { parentBox.AddChild(CreateRenderItem(&parentBox)); }

// What a render box reads of its element and how it registers with it.

uint8_t TQuillonRenderBox::GetDisplay() const { return Element && Element->Css ? Element->Css->Display : DisplayNone; }

TQuillonRenderBox* TQuillonRenderBox::FixupBoxes()
{
  if (Element)
    Element->AddRenderItem(this);
  for (auto& child : Children) {
    TQuillonRenderBox* replacement = child->FixupBoxes();
    if (replacement && replacement != child.get()) {
      std::unique_ptr<TQuillonRenderBox> old = std::move(child);
      child.reset(replacement);
      replacement->Parent = this;
    }
  }
  return this;
}
