#include "Quillon.Element.h"

#include <algorithm>

#include "Quillon.Document.h"
#include "Quillon.MediaQuery.h"

TQuillonElement::TQuillonElement(TQuillonDocument* document)
    : Document(document), Css(std::make_unique<TQuillonCssProperties>())
{
}

TQuillonElement::~TQuillonElement() = default;

TQuillonContainer* TQuillonElement::GetContainer() const { return Document ? Document->Container : nullptr; }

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
  if (d == DisplayBlock && Parent) {
    const uint8_t p = Parent->Css->Display;
    if (p == DisplayFlex || p == DisplayInlineFlex || p == DisplayGrid || p == DisplayInlineGrid)
      return true;
  }
  constexpr uint8_t tableCell = 8;
  if (d == DisplayInlineBlock || d == DisplayTableCaption || d == tableCell || d == DisplayFlex ||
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
      Css->Display = DisplayNone;
    else
      ComputeStyles(true);
    changed = true;
  }
  // A restyle can add or remove generated children: walk a copy.
  const std::vector<TQuillonElement*> children = Children;
  for (TQuillonElement* child : children)
    if (child->UpdateStateStyles())
      changed = true;
  return changed;
}
