/*
 * Gives elements their shared behaviour: access to the computed style, classification by display
 * and position, restyling on state changes, counters and the building of render boxes. The record
 * in Css may have several owners, so reads use it directly and writes pass through GetCssForWrite.
 * UpdateStateStyles restyles an element whose rules match differently than before and, given a
 * record, compares layout keys taken before and after. Counters sit in maps on elements and are
 * found through ancestors and earlier siblings, with a generation number guarding a cached
 * shortcut. CreateRenderItem builds the box tree, and FixupBoxes then registers the boxes with
 * their elements.
 */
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

// Copy on write: a record with another owner is cloned first, so the change stays with this
// element. A reference taken from Css before the call may then still point at the old record.
TQuillonCssProperties& TQuillonElement::GetCssForWrite()
{
  if (Css.use_count() != 1)
    Css = Css->Clone();
  // Made by this element (make_shared or Clone) as a record that may be written; only shared ones
  // are read-only.
  return const_cast<TQuillonCssProperties&>(*Css);
}

// Trades the element's record for the one the document's style table returns. That record may have
// other owners, so later changes must go through GetCssForWrite.
void TQuillonElement::ShareComputedStyle()
{
  if (Document)
    Css = DocumentComputedStyles(*Document).Share(std::move(Css));
}

TQuillonContainer* TQuillonElement::GetContainer() const { return Document ? GetDocumentContainer(*Document) : nullptr; }

// On false, which means there is no document, metrics and font are left untouched.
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

// The base element takes no children; false tells the caller that nothing was linked or unlinked.
bool TQuillonElement::AppendChild(TQuillonElement* /*element*/) { return false; }
bool TQuillonElement::InsertChild(TQuillonElement* /*element*/, TQuillonElement* /*before*/) { return false; }
bool TQuillonElement::RemoveChild(TQuillonElement* /*element*/) { return false; }

// The walk starts at the parent, so an element is not its own descendant, and a null argument
// gives false.
bool TQuillonElement::IsDescendantOf(const TQuillonElement* element) const
{
  for (const TQuillonElement* p = Parent; p; p = p->Parent)
    if (p == element)
      return true;
  return false;
}

// Positions 2 and 3 leave the flow, as does display none. A float still counts as in flow here, so
// callers test IsFloating separately.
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

// The inline-level displays that are laid out as one unbreakable box; plain inline and inline text
// are left out because their content can wrap across lines.
bool TQuillonElement::IsAtomicInline() const
{
  const uint8_t d = Css->Display;
  return d == DisplayInlineBlock || d == DisplayInlineTable || d == DisplayInlineFlex || d == DisplayInlineGrid;
}

// Not the opposite of IsInlineLevel: table rows, cells, captions and display none are neither.
bool TQuillonElement::IsBlockLevel() const
{
  const uint8_t d = Css->Display;
  return d == DisplayBlock || d == DisplayListItem || d == DisplayTable || d == DisplayFlex || d == DisplayGrid ||
         d == DisplayFlowRoot;
}

bool TQuillonElement::IsPositioned() const { return Css->Position != 0; }
bool TQuillonElement::IsFloating() const { return Css->Float != 0; }

// Tells whether floats and margins of the content are kept inside this element. The answer can
// depend on the parent: a plain block with no float, position or overflow gives false in a block
// parent but true in a flex or grid parent.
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

// Climbs through all ancestors, so a block inside a display none element is hidden too;
// IsIgnorable looks at the element's own display alone.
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

// Matches the recorded selectors again and stops at the first whose result differs from its
// Applied flag. It only reports; the Applied flags and the style are left for the caller to renew.
bool TQuillonElement::StateRulesChanged()
{
  if (Document)
    CountDocumentStyleWork(*Document, false);
  if (!UsedSelectors)
    return false;
  for (const TQuillonUsedSelectorRecord& used : *UsedSelectors) {
    // A rule whose media query is not in use has no effect now, so a flip in its match must not
    // cause a restyle.
    if (!SelectorMediaApplies(*used.Selector))
      continue;
    const bool matches = MatchesSelector(*used.Selector, true) != 0;
    if (matches != used.Applied)
      return true;
  }
  return false;
}

namespace {

// Appends the value's bytes as they lie in memory, so keys can be compared only within one run.
// Padding bytes would make equal values differ, so structures are written field by field. Floats
// compare by bits: 0.0 and -0.0 give different keys.
template <typename T>
void PutRaw(std::string& keys, const T& value)
{
  keys.append(reinterpret_cast<const char*>(&value), sizeof value);
}

void PutLength(std::string& keys, const TQuillonCssLength& l)
{
  PutRaw(keys, l.Value);
  PutRaw(keys, l.Percent);
  PutRaw(keys, l.Predef);
  PutRaw(keys, static_cast<uint8_t>(l.Units));
  PutRaw(keys, l.FIsPredefined);
  PutRaw(keys, static_cast<uint8_t>(l.MathKind));
  PutRaw(keys, l.TermCount);
  for (int i = 0; i < 2; ++i) {
    PutRaw(keys, l.TermPx[i]);
    PutRaw(keys, l.TermPercent[i]);
  }
}

// The length goes first so that neighbouring strings cannot run together: without it "ab", "c" and
// "a", "bc" would give the same bytes.
void PutString(std::string& keys, const std::string& text)
{
  PutRaw(keys, text.size());
  keys += text;
}

// Everything of the computed style but the colours of text, decorations and the outline, the
// background and the cursor, which painting alone reads.
void PutLayoutStyle(std::string& keys, const TQuillonCssProperties& c)
{
  // Fields carry no names in the key; their fixed order alone tells them apart. A new property
  // that affects layout must be added to one of these lists, or a change of it goes unnoticed.
  for (uint8_t b : {c.Position, c.Display, c.Visibility, c.UserSelect, c.TextAlign, c.Overflow, c.OverflowX,
                    c.WhiteSpace, c.Appearance, c.BoxSizing, c.VerticalAlign, c.Float, c.Clear, c.TextTransform,
                    c.OverflowWrap, c.BorderCollapse, c.TableLayout, c.CaptionSide, c.ListStyleType,
                    c.ListStylePosition, c.FontStyle, c.FontVariant, c.FlexDirection, c.FlexWrap, c.JustifyContent,
                    c.AlignItems, c.AlignSelf, c.AlignContent, c.JustifyItems, c.JustifySelf, c.OutlineStyle,
                    c.TextDecorationStyle})
    PutRaw(keys, b);
  for (const TQuillonCssLength* l :
       {&c.Width, &c.Height, &c.MinWidth, &c.MinHeight, &c.MaxWidth, &c.MaxHeight, &c.TextIndent, &c.BorderSpacingX,
        &c.BorderSpacingY, &c.FontSize, &c.FontWeight, &c.TextDecorationThickness, &c.ZIndex, &c.FlexBasis, &c.RowGap,
        &c.ColumnGap, &c.GridColumnStart, &c.GridColumnEnd, &c.GridRowStart, &c.GridRowEnd, &c.Margins.Left,
        &c.Margins.Right, &c.Margins.Top, &c.Margins.Bottom, &c.Paddings.Left, &c.Paddings.Right, &c.Paddings.Top,
        &c.Paddings.Bottom, &c.Offsets.Left, &c.Offsets.Top, &c.Offsets.Right, &c.Offsets.Bottom,
        &c.TransformOriginX, &c.TransformOriginY, &c.LineHeight, &c.Borders.Radius.TopLeftX, &c.Borders.Radius.TopLeftY,
        &c.Borders.Radius.TopRightX, &c.Borders.Radius.TopRightY, &c.Borders.Radius.BottomRightX,
        &c.Borders.Radius.BottomRightY, &c.Borders.Radius.BottomLeftX, &c.Borders.Radius.BottomLeftY})
    PutLength(keys, *l);
  for (const TQuillonCssBorder* b : {&c.Borders.Left, &c.Borders.Top, &c.Borders.Right, &c.Borders.Bottom}) {
    PutLength(keys, b->Width);
    PutRaw(keys, b->Style);
  }
  for (const std::unique_ptr<std::vector<TQuillonCssLength>>* list : {&c.GridTemplateColumns, &c.GridTemplateRows}) {
    // The count is stored plus one so that a missing list (0) differs from an empty one (1); three
    // tracks give 4.
    PutRaw(keys, *list ? (*list)->size() + 1 : size_t{0});
    if (*list)
      for (const TQuillonCssLength& l : **list)
        PutLength(keys, l);
  }
  PutRaw(keys, c.FontSizeAbsolute);
  PutRaw(keys, c.FontSizeKeyword);
  for (float f : {c.OutlineWidth, c.Opacity, c.FlexGrow, c.FlexShrink, c.AspectRatio, c.LineHeightPx,
                  c.FontMetrics.FontSize, c.FontMetrics.Height, c.FontMetrics.Ascent, c.FontMetrics.Descent,
                  c.FontMetrics.XHeight, c.FontMetrics.ChWidth, c.FontMetrics.SubShift, c.FontMetrics.SuperShift})
    PutRaw(keys, f);
  PutRaw(keys, c.FontMetrics.DrawSpaces);
  PutRaw(keys, c.TextDecorationLine);
  PutRaw(keys, c.TextEmphasisPosition);
  PutRaw(keys, c.Order);
  PutRaw(keys, c.Font);
  for (const std::string* text : {&c.FontFamily, &c.TextEmphasisStyle, &c.ListStyleImage, &c.ListStyleImageBaseUrl,
                                  &c.Content, &c.TransformText, &c.TransformOriginText})
    PutString(keys, *text);
}

}  // namespace

// Writes the subtree parent first. Addresses and child counts go in beside the styles, so
// generated children that come, go or change places alter the key even when the styles are equal.
void AppendLayoutStyleKeys(const TQuillonElement& element, std::string& keys)
{
  PutRaw(keys, &element);
  if (element.Css)
    PutLayoutStyle(keys, *element.Css);
  PutRaw(keys, element.Children.size());
  for (const TQuillonElement* child : element.Children)
    AppendLayoutStyleKeys(*child, keys);
}

// Has no address and no children, so two elements with equal layout styles get equal keys.
void AppendOwnLayoutStyleKey(const TQuillonElement& element, std::string& keys)
{
  if (element.Css)
    PutLayoutStyle(keys, *element.Css);
}

// Returns true when this element or, if recursive, a descendant was restyled. With a record the
// caller gets the counts and the layout verdict and must act on them; without one, the paint
// geometry is invalidated and the document told at once.
bool TQuillonElement::UpdateStateStyles(TQuillonStyleRecord* record, bool recursive)
{
  if (Css->Display == DisplayInlineText)
    return false;
  bool changed = false;
  if (record)
    ++record->Matched;
  if (StateRulesChanged()) {
    // The key must be taken before RefreshStyles, which replaces what it describes; it is built
    // only for a record, as it covers the whole subtree.
    std::string before;
    if (record)
      AppendLayoutStyleKeys(*this, before);
    RefreshStyles();
    // A child its parent hides gets display none directly, and its styles are not computed.
    if (Parent && Parent->IsChildHidden(this))
      GetCssForWrite().Display = DisplayNone;
    else
      ComputeStyles(true);
    if (record) {
      std::string after;
      AppendLayoutStyleKeys(*this, after);
      if (after != before)
        record->LayoutChanged = true;
      // Adds the size of the subtree, this element included, to Computed; the explicit stack
      // avoids recursion.
      std::vector<const TQuillonElement*> stack{this};
      while (!stack.empty()) {
        const TQuillonElement* e = stack.back();
        stack.pop_back();
        ++record->Computed;
        stack.insert(stack.end(), e->Children.begin(), e->Children.end());
      }
    } else {
      InvalidatePaintGeometry();
      if (Document)
        NoteDocumentStyleChange(*Document);
    }
    changed = true;
  }
  if (!recursive)
    return changed;
  // A restyle can add or remove generated children: walk a copy.
  const std::vector<TQuillonElement*> children = Children;
  for (TQuillonElement* child : children)
    if (child->UpdateStateStyles(record, true))
      changed = true;
  return changed;
}

namespace {

// Callers add in 64 bits and clamp afterwards: 2147483647 + 1 stays 2147483647 instead of
// overflowing.
int32_t Clamp32(int64_t v)
{
  return static_cast<int32_t>(std::clamp<int64_t>(v, std::numeric_limits<int32_t>::min(),
                                                  std::numeric_limits<int32_t>::max()));
}

// Text made only of the given characters gives an empty view. The result points into s and must
// not outlive it.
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

// The order matters: a word's place, counted from 0, is the list style number passed to the
// formatter, so "decimal" is 6. Inserting a word shifts all that follow.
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

// An empty or unknown style gives plain decimal digits. The comparison is exact, so case and
// surrounding blanks count. For "disc" the loop passes "none" and "circle" and formats with index
// 2.
std::string FormatCounterValue(int32_t value, std::string_view style)
{
  if (!style.empty()) {
    size_t start = 0;
    // After the last word end equals the list's size, so start becomes one more than it and the
    // loop stops.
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

// Makes the cached answers of all parents stale at once. It is needed when an element gains or
// loses its counter map, not when a value in an existing map changes.
void InvalidateCounterHolders() { ++counterHolderGeneration; }

// Recomputes when the generation or the number of children has changed. Swapping one child for
// another keeps the number, so such a change needs InvalidateCounterHolders to be noticed.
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

// Adds to the nearest counter in scope; if there is none, creates it on the parent, starting from
// 0. In a list without a reset, the first item puts 1 on the list element, and the second finds it
// there and makes it 2.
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
  // A generated before or after element acts for its owner, so a new counter lands on the owner's
  // parent, where the owner's siblings can find it too.
  if (tag == qsid__tag_before || tag == qsid__tag_after) {
    candidate = GeneratedOwner();
    if (!candidate)
      return;
  }
  TQuillonElement* holder = candidate->Parent ? candidate->Parent : candidate;
  holder->ResetCounter(id, delta);
}

// Searches backwards from this element, so the nearest earlier sibling wins; the element itself
// and later siblings are not looked at.
TQuillonElement* TQuillonElement::FindCounterInSiblings(int32_t id, int32_t& value) const
{
  value = 0;
  // Spares the position search and the scan when no sibling has counters; otherwise numbering a
  // long list would cost quadratic time.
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

// At each level the element's own map comes before its earlier siblings, and both before the
// parent, so the innermost counter hides outer ones of the same id.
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

// A counter that is not found is shown as 0.
void TQuillonElement::GetCounterText(std::string& text, std::string_view name, std::string_view style) const
{
  TQuillonElement* owner = nullptr;
  int32_t value = 0;
  FindCounter(GetStringId(name), owner, value);
  text = FormatCounterValue(value, style);
}

// Takes name, separator and optional style; with fewer than two arguments the text is empty. Each
// level from here to the root gives at most one value. An inner 1 within an outer 2 is collected
// as 1, 2 and written backwards, giving "2.1" with the separator ".".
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

// The caller owns the returned box. Display none gives null without visiting the children, so the
// whole subtree has no boxes.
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
  // Captions and cells keep the block class but are still registered as table boxes.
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
  // The document is handed a plain pointer; ownership stays with the unique_ptr.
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

// Registers a box before its children, so elements see their boxes in tree order. A returned
// pointer other than the child itself is a replacement, and this box takes ownership of it.
TQuillonRenderBox* TQuillonRenderBox::FixupBoxes()
{
  if (Element)
    Element->AddRenderItem(this);
  for (auto& child : Children) {
    TQuillonRenderBox* replacement = child->FixupBoxes();
    if (replacement && replacement != child.get()) {
      // Keeps the replaced box alive until its successor is stored and linked; it is destroyed at
      // the end of this block.
      std::unique_ptr<TQuillonRenderBox> old = std::move(child);
      child.reset(replacement);
      replacement->Parent = this;
    }
  }
  return this;
}
