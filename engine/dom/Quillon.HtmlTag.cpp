/*
 * Keeps an element's attributes and children, matches CSS selectors against it, gathers its
 * declared values and computes its style from them. ApplyStylesheet walks down the tree and
 * records in UsedSelectors the selectors that fit when state is ignored; RefreshStyles replays
 * those records without the sheet, so it follows state changes but finds no new rules. After
 * either one ComputeStyles has to run, as it adds the style attribute, substitutes variables and
 * fills Css. Selectors are matched right to left by MatchChain, which also reports how far a
 * failure reaches so that callers can stop early. Counter changes made by rules are remembered per
 * element, so that a restyle can take them back.
 */
#include "Quillon.HtmlTag.h"

#include <algorithm>
#include <charconv>

#include "Quillon.ChildNumbering.h"
#include "Quillon.Container.h"
#include "Quillon.FontDescription.h"
#include "Quillon.OwnerDocument.h"
#include "Quillon.StringId.h"
#include "Quillon.Stylesheet.h"

namespace {

// Shared by all elements. While it is null, GetBeforeElement and GetAfterElement still find
// generated elements but make none.
TQuillonGeneratedElementFactory generatedFactory = nullptr;

// Changes A to Z alone ('A', 65, becomes 'a', 97), so the bytes of multi-byte UTF-8 characters
// pass through and the result does not depend on the locale.
std::string LowerAscii(std::string_view s)
{
  std::string r(s);
  for (char& c : r)
    if (c >= 'A' && c <= 'Z')
      c = static_cast<char>(c + 32);
  return r;
}

constexpr std::string_view ClassDelimiters = " \n\r\t\f\"";

bool IsTextChild(const TQuillonElement* e) { return e->Css->Display == DisplayInlineText; }
// Decides which children have a position for the nth and only-child tests. In a parent holding
// text, p, text, b, the b is child 2.
bool IsCounted(const TQuillonElement* e) { return !IsTextChild(e) && !IsBeforeAfterElement(e); }

}  // namespace

void SetGeneratedElementFactory(TQuillonGeneratedElementFactory factory) { generatedFactory = factory; }

TQuillonHtmlTag::TQuillonHtmlTag(TQuillonDocument* document)
    : TQuillonElement(document), Declared(std::make_shared<TQuillonStyle>())
{
}

TQuillonHtmlTag::~TQuillonHtmlTag() = default;

// Declared may be shared with other elements once ComputeStyles has run, so a block with more than
// one owner is cloned before it is changed. Writing without this call would restyle the other
// owners too. Do not keep the reference past a ComputeStyles or ClearDeclared, which can replace
// the block.
TQuillonStyle& TQuillonHtmlTag::DeclaredForWrite()
{
  if (Declared.use_count() != 1)
    Declared = Declared->Clone();
  // Made by this element (make_shared or Clone) as a block that may be written.
  return const_cast<TQuillonStyle&>(*Declared);
}

void TQuillonHtmlTag::ClearDeclared()
{
  if (Declared.use_count() == 1) {
    const_cast<TQuillonStyle&>(*Declared).Clear();
    return;
  }
  // A shared block is left to its other owners. Cloning it just to empty it would be wasted work,
  // so a new one is made that takes over FixedOrder alone.
  auto empty = std::make_shared<TQuillonStyle>();
  empty->FixedOrder = Declared->FixedOrder;
  Declared = std::move(empty);
}

// The new element points to its parent but is not put in the parent's Children, so the caller owns
// it and tree walks from the parent do not reach it. A null parent is allowed and leaves the
// element without a document.
std::unique_ptr<TQuillonHtmlTag> TQuillonHtmlTag::CreateAnonymous(TQuillonElement* parent, std::string_view styleText)
{
  auto element = std::make_unique<TQuillonHtmlTag>(parent ? parent->Document : nullptr);
  TQuillonStyle style;
  style.Parse(styleText, std::string());
  element->AddStyle(style);
  // Set before ComputeStyles, so that the computation can reach the parent.
  element->Parent = parent;
  element->ComputeStyles(true);
  return element;
}

// Replaces the children rather than adding to them: existing ones are cleared first, even when the
// text is empty or there is no document to make a text element, and then the element ends up
// childless.
void TQuillonHtmlTag::AppendTextChild(std::string_view text)
{
  ClearChildren();
  if (text.empty() || !Document)
    return;
  AppendChild(AddDocumentText(*Document, text));
}

void TQuillonHtmlTag::GetContentSize(TQuillonSizeF& size, float availableWidth)
{
  size.Height = 0;
  size.Width = Css->Display == DisplayBlock ? availableWidth : 0;
}

// Tests the element itself before its children, so results come out in document order. Passing
// true for pseudo means that states such as :hover must hold now.
void TQuillonHtmlTag::QuerySelectorAll(const TQuillonCssSelectorList& selectors, std::vector<TQuillonElement*>& result)
{
  if (MatchesSelectorList(&selectors, true) != 0)
    result.push_back(this);
  for (TQuillonElement* child : Children)
    child->QuerySelectorAll(selectors, result);
}

bool TQuillonHtmlTag::AppendChild(TQuillonElement* element)
{
  if (!element)
    return false;
  element->Parent = this;
  Children.push_back(element);
  if (element->Counters)
    InvalidateCounterHolders();
  return true;
}

// A null "before" appends. When "before" is not a child, the call fails before anything is
// changed, so the element keeps its old Parent.
bool TQuillonHtmlTag::InsertChild(TQuillonElement* element, TQuillonElement* before)
{
  if (!element)
    return false;
  if (!before)
    return AppendChild(element);
  auto it = std::find(Children.begin(), Children.end(), before);
  if (it == Children.end())
    return false;
  element->Parent = this;
  Children.insert(it, element);
  if (element->Counters)
    InvalidateCounterHolders();
  return true;
}

// Detaches the element without deleting it; whoever asked for the removal still has to see to its
// lifetime.
bool TQuillonHtmlTag::RemoveChild(TQuillonElement* element)
{
  if (!element || element->Parent != this)
    return false;
  element->Parent = nullptr;
  auto it = std::find(Children.begin(), Children.end(), element);
  if (it != Children.end())
    Children.erase(it);
  return true;
}

void TQuillonHtmlTag::ClearChildren()
{
  // Works from the back, so that each removal is cheap and no iterator is held while deletion
  // calls RemoveChild on this same vector.
  while (!Children.empty()) {
    TQuillonElement* child = Children.back();
    if (Document) {
      DeleteDocumentElementTree(*Document, child);  // detaches it through RemoveChild
    } else {
      child->Parent = nullptr;
    }
    // Guarantees progress: if the child is still last, for instance because there is no document
    // or RemoveChild refused a child with another Parent, it is dropped here. The pointer is only
    // compared, as the child may be gone already.
    if (!Children.empty() && Children.back() == child)
      Children.pop_back();
  }
  SiblingCursor = -1;
}

std::string TQuillonHtmlTag::GetTagName() const { return TagId < 0 ? std::string() : StringIdToName(TagId); }

void TQuillonHtmlTag::SetTagName(std::string_view name) { TagId = GetStringId(LowerAscii(name)); }

// Besides storing the value, keeps the ids used for matching in step: ClassIds for class and
// IdNameId for id. Writing to Attributes directly would leave selectors matching the old class or
// id.
void TQuillonHtmlTag::SetAttr(std::string_view name, std::string_view value)
{
  Attributes[std::string(name)] = std::string(value);
  const std::string lowered = LowerAscii(name);
  if (lowered == "class") {
    const std::string v = IsQuirksDocument() ? LowerAscii(value) : std::string(value);
    ClassNames.clear();
    ClassIds.clear();
    SplitString(v, ClassNames, ClassDelimiters, "", "\"");
    for (const std::string& piece : ClassNames)
      ClassIds.push_back(GetOrAddStringId(piece));
    // Sorted because matching uses binary_search. ClassNames keeps the written order, so the two
    // lists do not correspond by index, and a class named twice stays in both.
    std::sort(ClassIds.begin(), ClassIds.end());
  } else if (lowered == "id") {
    const std::string v = IsQuirksDocument() ? LowerAscii(value) : std::string(value);
    IdNameId = v.empty() ? EmptyNameId : GetOrAddStringId(v);
  }
}

std::string TQuillonHtmlTag::GetAttr(std::string_view name, std::string_view def) const
{
  auto it = Attributes.find(name);
  return it == Attributes.end() ? std::string(def) : it->second;
}

bool TQuillonHtmlTag::IsQuirksDocument() const { return Document && IsQuirksModeDocument(*Document); }

// ---------------------------------------------------------------------------------------------
// Matching

int TQuillonHtmlTag::MatchesSelectorList(const TQuillonCssSelectorList* list, bool pseudo)
{
  // The first selector that matches decides the returned flags; later ones are not tried. A null
  // list matches nothing.
  if (!list)
    return 0;
  for (const auto& selector : *list)
    if (int r = MatchesSelector(*selector, pseudo))
      return r;
  return 0;
}

// Returns 0 for no match, else MatchFound joined with flags. With pseudo false, pseudo-classes are
// not tested but reported as MatchStateDependent, which covers structural ones such as
// :first-child as well as :hover; the caller then asks again with pseudo true.
int TQuillonHtmlTag::MatchesSimpleSelector(const TQuillonCompoundSelector& compound, bool pseudo)
{
  if (compound.TagId != UniversalNameId && compound.TagId != TagId)
    return 0;
  int r = MatchFound;
  for (const TQuillonAttrSelector& c : compound.Conditions) {
    switch (c.Kind) {
    case TQuillonSelectorKind::skClass:
      if (!std::binary_search(ClassIds.begin(), ClassIds.end(), c.NameId))
        return 0;
      break;
    case TQuillonSelectorKind::skId:
      if (c.NameId != IdNameId)
        return 0;
      break;
    case TQuillonSelectorKind::skPseudoElement: {
      // A bare "::before" has no host named in the selector, so it fits just the generated element
      // itself. "p::before" fits the p, and the flag tells ApplySelector to pass the rule on to
      // the generated child.
      const bool alone = compound.Conditions.size() == 1 && compound.TagId == UniversalNameId;
      if (c.NameId == qsid_after) {
        if (alone && TagId != qsid__tag_after)
          return 0;
        r |= MatchAfter;
      } else if (c.NameId == qsid_before) {
        if (alone && TagId != qsid__tag_before)
          return 0;
        r |= MatchBefore;
      } else {
        return 0;
      }
      break;
    }
    case TQuillonSelectorKind::skPseudoClass:
      if (!pseudo)
        r |= MatchStateDependent;
      else if (!MatchesPseudoClass(c))
        return 0;
      break;
    case TQuillonSelectorKind::skAttribute:
      if (!MatchesAttribute(c))
        return 0;
      break;
    }
  }
  return r;
}

bool TQuillonHtmlTag::MatchesAttribute(const TQuillonAttrSelector& c) const
{
  auto it = Attributes.find(StringIdToName(c.NameId));
  if (it == Attributes.end())
    return false;
  // The selector's value is compared as it stands, so for a case-insensitive test it must already
  // be in lower case.
  const std::string v = c.CaseInsensitive ? LowerAscii(it->second) : it->second;
  const std::string& s = c.Value;
  switch (c.Operator) {
  case 0:
    return true;
  case '=':
    return v == s;
  case '~': {
    if (s.empty())
      return false;
    std::vector<std::string> pieces;
    SplitString(v, pieces, ClassDelimiters, "", "\"");
    return std::find(pieces.begin(), pieces.end(), s) != pieces.end();
  }
  case '|':
    // The value itself or the value followed by a hyphen: "en" matches "en" and "en-US" but not
    // "english". The size test comes first so that v[s.size()] is a real character.
    return v == s || (v.size() > s.size() && v.compare(0, s.size(), s) == 0 && v[s.size()] == '-');
  case '^':
    // An empty operand would be a prefix, suffix and substring of any value, so the three
    // operators from here on reject it first.
    return !s.empty() && v.compare(0, s.size(), s) == 0;
  case '$':
    // Without the size test, the unsigned subtraction would wrap for a value shorter than the
    // operand and compare would throw.
    return !s.empty() && v.size() >= s.size() && v.compare(v.size() - s.size(), s.size(), s) == 0;
  case '*':
    return !s.empty() && v.find(s) != std::string::npos;
  default:
    return false;
  }
}

bool TQuillonHtmlTag::HasPseudoClass(int32_t id) const
{
  return std::find(PseudoClasses.begin(), PseudoClasses.end(), id) != PseudoClasses.end();
}

bool TQuillonHtmlTag::MatchesPseudoClass(const TQuillonAttrSelector& c)
{
  // Positions depend on the siblings, so the parent answers the structural tests. An element
  // without a parent therefore matches none of them, not even :first-child.
  TQuillonElement* p = Parent;
  switch (c.NameId) {
  case qsid_only_child: return p && p->IsOnlyChild(this, false);
  case qsid_only_of_type: return p && p->IsOnlyChild(this, true);
  case qsid_first_child: return p && p->IsNthChild(this, 0, 1, false, nullptr);
  case qsid_first_of_type: return p && p->IsNthChild(this, 0, 1, true, nullptr);
  case qsid_last_child: return p && p->IsNthLastChild(this, 0, 1, false, nullptr);
  case qsid_last_of_type: return p && p->IsNthLastChild(this, 0, 1, true, nullptr);
  case qsid_nth_child:
    // Positions start at 1, so 0n+0 can match no child and is turned down before the siblings are
    // walked.
    return !(c.A == 0 && c.B == 0) && p && p->IsNthChild(this, c.A, c.B, false, c.Selectors.get());
  case qsid_nth_of_type: return !(c.A == 0 && c.B == 0) && p && p->IsNthChild(this, c.A, c.B, true, nullptr);
  case qsid_nth_last_child:
    return !(c.A == 0 && c.B == 0) && p && p->IsNthLastChild(this, c.A, c.B, false, c.Selectors.get());
  case qsid_nth_last_of_type:
    return !(c.A == 0 && c.B == 0) && p && p->IsNthLastChild(this, c.A, c.B, true, nullptr);
  case qsid_is: return c.Selectors && MatchesSelectorList(c.Selectors.get(), true) != 0;
  // Without a selector list :not excludes nothing and holds, while :is above fails.
  case qsid_not: return !(c.Selectors && MatchesSelectorList(c.Selectors.get(), true) != 0);
  case qsid_lang: return MatchesLang(c.Value);
  case qsid_disabled: return IsDisabled();
  case qsid_enabled: return IsDisableableControl() && !IsDisabled();
  case qsid_empty: return IsEmptyElement();
  // Any other id is looked up among the states set through SetPseudoClass, such as hover, active
  // and focus.
  default: return HasPseudoClass(c.NameId);
  }
}

bool TQuillonHtmlTag::MatchesLang(std::string_view lang) const { return Document && DocumentMatchesLang(*Document, lang); }

bool TQuillonHtmlTag::IsDisableableControl() const
{
  switch (TagId) {
  case qsid_button: case qsid_fieldset: case qsid_input: case qsid_optgroup: case qsid_option: case qsid_select:
  case qsid_textarea:
    return true;
  default:
    return false;
  }
}

// A control is disabled by its own attribute or by any disabled fieldset around it, except through
// that fieldset's first legend.
bool TQuillonHtmlTag::IsDisabled() const
{
  if (!IsDisableableControl())
    return false;
  if (HasAttr("disabled"))
    return true;
  const TQuillonElement* c = this;
  // c trails one step behind a: it is the child of a through which this element is reached. The
  // loop header moves it on even when the body continues.
  for (const TQuillonElement* a = Parent; a; c = a, a = a->Parent) {
    const auto* tag = dynamic_cast<const TQuillonHtmlTag*>(a);
    if (!tag || tag->TagId != qsid_fieldset || !tag->HasAttr("disabled"))
      continue;
    const TQuillonElement* legend = nullptr;
    for (const TQuillonElement* child : tag->Children)
      if (child->GetTagId() == qsid_legend) {
        legend = child;
        break;
      }
    // An input inside the first legend escapes this fieldset, but the walk goes on, as a disabled
    // fieldset further out may still disable it. Without a legend child, legend is null and never
    // equals c.
    if (c != legend)
      return true;
  }
  return false;
}

bool TQuillonHtmlTag::IsEmptyElement() const
{
  for (const TQuillonElement* child : Children) {
    if (child->IsComment() || IsBeforeAfterElement(child))
      continue;
    if (child->IsText()) {
      std::string text;
      child->AppendText(text);
      // Text with no characters does not count, but a single space does, so an element holding
      // just blanks is not empty.
      if (text.empty())
        continue;
    }
    return false;
  }
  return true;
}

int TQuillonHtmlTag::MatchesSelector(const TQuillonCssSelector& selector, bool pseudo)
{
  TChainResult result = TChainResult::FailsHere;
  // The index -1 means that the position among the siblings is not known yet.
  return MatchChain(selector, pseudo, -1, result);
}

int TQuillonHtmlTag::MatchChainAt(TQuillonElement* e, const TQuillonCssSelector& selector, bool pseudo, int32_t index,
                                  TChainResult& result)
{
  // Elements of other classes can only say whether they match. Their failure is reported as
  // FailsHere, the weakest kind, so it never ends a caller's walk too soon.
  if (auto* tag = dynamic_cast<TQuillonHtmlTag*>(e))
    return tag->MatchChain(selector, pseudo, index, result);
  const int r = e->MatchesSelector(selector, pseudo);
  result = r != 0 ? TChainResult::Matches : TChainResult::FailsHere;
  return r;
}

int TQuillonHtmlTag::MatchChain(const TQuillonCssSelector& selector, bool pseudo, int32_t index,
                                TChainResult& result)
{
  // Set first so that any early return claims no more than a failure of this one element. A failed
  // compound says nothing about other candidates.
  result = TChainResult::FailsHere;
  int r = MatchesSimpleSelector(*selector.Compound, pseudo);
  if (r == 0)
    return 0;
  if (!selector.Left) {
    result = TChainResult::Matches;
    return r;
  }
  const char combinator = selector.Combinator;
  if (!Parent) {
    // Without a parent there is neither an ancestor nor a sibling, and no element further up
    // has any either.
    result = combinator == '+' || combinator == '~' ? TChainResult::FailsAllSiblings : TChainResult::FailsEverywhere;
    return 0;
  }
  auto siblingIndex = [&]() -> int32_t {
    // The caller's index is a hint and is used only if this element really stands there. Otherwise
    // the parent's cached search answers, with a plain search for parents of other classes.
    if (index >= 0 && index < static_cast<int32_t>(Parent->Children.size()) && Parent->Children[index] == this)
      return index;
    if (auto* parent = dynamic_cast<TQuillonHtmlTag*>(Parent))
      return parent->IndexOfChildCached(this);
    auto it = std::find(Parent->Children.begin(), Parent->Children.end(), this);
    return it == Parent->Children.end() ? -1 : static_cast<int32_t>(it - Parent->Children.begin());
  };
  TChainResult left = TChainResult::FailsHere;
  int d = 0;
  switch (combinator) {
  case ' ':
    // The nearest ancestor that matches the left part decides. A left part that failed for a
    // reason no element further up escapes (its own ancestor walk came up empty) ends the walk:
    // every later candidate would meet the same ancestors.
    for (TQuillonElement* p = Parent; p; p = p->Parent) {
      d = MatchChainAt(p, *selector.Left, pseudo, -1, left);
      if (left == TChainResult::Matches || left == TChainResult::FailsEverywhere)
        break;
    }
    if (left != TChainResult::Matches) {
      // The walk has tried the ancestors up to the root, or met a failure that none of them
      // escapes. An element higher up would see a subset of the same ancestors, so it cannot
      // succeed either.
      result = TChainResult::FailsEverywhere;
      return 0;
    }
    // Only the state flag is taken over from the left part, because MatchBefore and MatchAfter
    // found there concern the ancestor. State must be kept: for "a:hover b" the b has to be
    // checked again when the hover changes.
    r |= d & MatchStateDependent;
    break;
  case '>':
    d = MatchChainAt(Parent, *selector.Left, pseudo, -1, left);
    if (left != TChainResult::Matches) {
      // The parent's kind of failure is passed on as it is. It holds for this element's siblings
      // too, as they have the same parent.
      result = left;
      return 0;
    }
    r |= d;
    break;
  case '+':
  case '~': {
    // Text takes no part in sibling combinators, either as the subject or as a step on the way
    // back.
    if (IsTextChild(this))
      return 0;
    // Siblings from the nearest one back, passing text. For "+" the nearest element decides. For
    // "~" a left part that failed for a reason no earlier sibling escapes (none before the one
    // tried would do) ends the walk.
    left = TChainResult::FailsAllSiblings;
    for (int32_t i = siblingIndex() - 1; i >= 0; --i) {
      TQuillonElement* sibling = Parent->Children[i];
      if (IsTextChild(sibling))
        continue;
      // Passing i on saves the sibling a search for its own position when its left part looks at
      // siblings again.
      d = MatchChainAt(sibling, *selector.Left, pseudo, i, left);
      if (combinator == '+' || left != TChainResult::FailsHere)
        break;
    }
    // The walk ran through all earlier siblings without a match, so an earlier starting point
    // would meet a subset of them. For "+" this does not follow, as another element has another
    // neighbour, so FailsHere is left alone there.
    if (combinator == '~' && left == TChainResult::FailsHere)
      left = TChainResult::FailsAllSiblings;
    if (left != TChainResult::Matches) {
      result = left;
      return 0;
    }
    r |= d & MatchStateDependent;
    break;
  }
  default:
    return 0;
  }
  result = TChainResult::Matches;
  return r;
}

// Finds a child's position quickly when children ask in order: it tries the place after the last
// hit, then the last hit, then searches. Each guess is checked against Children, so a cursor left
// stale by inserts or removals costs a search but gives no wrong answer.
int32_t TQuillonHtmlTag::IndexOfChildCached(const TQuillonElement* child)
{
  const auto n = static_cast<int32_t>(Children.size());
  if (SiblingCursor + 1 >= 0 && SiblingCursor + 1 < n && Children[SiblingCursor + 1] == child)
    return ++SiblingCursor;
  if (SiblingCursor >= 0 && SiblingCursor < n && Children[SiblingCursor] == child)
    return SiblingCursor;
  auto it = std::find(Children.begin(), Children.end(), child);
  if (it == Children.end())
    return -1;
  SiblingCursor = static_cast<int32_t>(it - Children.begin());
  return SiblingCursor;
}

namespace {

// The position p (counted from 1) is one of An+B for some n >= 0.
bool IsAnB(int64_t p, int32_t a, int32_t b)
{
  if (a == 0)
    return p == b;
  const int64_t d = p - static_cast<int64_t>(b);
  // Opposite signs mean that n would be negative. For -n+3, position 2 gives d = -1 and passes,
  // while position 4 gives d = 1 and is refused. For 2n+1, position 5 gives d = 4, a multiple of
  // 2.
  if (d * static_cast<int64_t>(a) < 0)
    return false;
  return d % a == 0;
}

}  // namespace

// Gives the child its position among the siblings that take part and tests it against An+B. With a
// numbering from the document the positions are looked up; otherwise they are counted on the spot.
// Both ways must use the same rules for who takes part.
bool TQuillonHtmlTag::NthMatch(TQuillonElement* child, int32_t a, int32_t b, bool ofType,
                               const TQuillonCssSelectorList* selectors, bool fromEnd)
{
  const bool hasList = !ofType && selectors && !selectors->empty();
  const auto n = static_cast<int64_t>(Children.size());
  // In a style pass the children are numbered once for every child that asks, and an "of" list
  // is matched once against each sibling, however deep such lists nest.
  if (TQuillonChildNumbering* numbering = Document ? DocumentChildNumbering(*Document) : nullptr) {
    const int32_t index = IndexOfChildCached(child);
    if (index < 0)
      return false;
    // A and B are not in the key, so :nth-child(2n) and :nth-child(3n+1) share one numbering. The
    // "of" list, the tag, ofType and the direction change the positions and therefore are.
    const TQuillonChildNumbering::TKey key{this, hasList ? selectors : nullptr, ofType ? child->GetTagId() : 0,
                                           ofType, fromEnd};
    const TQuillonChildNumbering::TNumbers* numbers = numbering->Find(key);
    // Numbered afresh when the children changed since (a restyle may add or drop generated ones).
    if (!numbers || numbers->Children.size() != Children.size() || numbers->Children[index] != child) {
      TQuillonChildNumbering::TNumbers fresh;
      fresh.Children.assign(Children.begin(), Children.end());
      // Position 0 marks a child that takes no part, which is why real positions start at 1. For
      // text, p, b counted from the front the positions are 0, 1, 2.
      fresh.Positions.assign(Children.size(), 0);
      int32_t p = 1;
      for (int64_t k = 0; k < n; ++k) {
        const int64_t at = fromEnd ? n - 1 - k : k;
        TQuillonElement* sibling = Children[static_cast<size_t>(at)];
        if (!IsCounted(sibling))
          continue;
        const bool takesPart = ofType ? sibling->GetTagId() == key.TagId
                                      : !hasList || sibling->MatchesSelectorList(selectors, true) != 0;
        if (takesPart)
          fresh.Positions[static_cast<size_t>(at)] = p++;
      }
      // Stored only when complete: matching the "of" list above can come back into this function
      // and store numberings of its own, so no entry is held during the loop.
      numbers = &numbering->Store(key, std::move(fresh));
    }
    const int32_t p = numbers->Positions[static_cast<size_t>(index)];
    return p != 0 && IsAnB(p, a, b);
  }

  int64_t p = 1;
  for (int64_t k = 0; k < n; ++k) {
    TQuillonElement* sibling = Children[fromEnd ? n - 1 - k : k];
    if (!IsCounted(sibling))
      continue;
    bool takesPart;
    if (ofType)
      takesPart = sibling->GetTagId() == child->GetTagId();
    else
      takesPart = !hasList || sibling->MatchesSelectorList(selectors, true) != 0;
    if (!takesPart) {
      // The child itself does not take part, for example because it fails the "of" list, so it has
      // no position.
      if (sibling == child)
        return false;
      continue;
    }
    if (sibling == child)
      return IsAnB(p, a, b);
    ++p;
    // With a fixed position the walk can stop once it is passed. For 0n+1, a first counted sibling
    // other than the child raises p to 2 and ends the search.
    if (a == 0 && p > b)
      return false;
  }
  return false;
}

bool TQuillonHtmlTag::IsNthChild(TQuillonElement* child, int32_t a, int32_t b, bool ofType,
                                 const TQuillonCssSelectorList* selectors)
{
  return NthMatch(child, a, b, ofType, selectors, false);
}

bool TQuillonHtmlTag::IsNthLastChild(TQuillonElement* child, int32_t a, int32_t b, bool ofType,
                                     const TQuillonCssSelectorList* selectors)
{
  return NthMatch(child, a, b, ofType, selectors, true);
}

// Only counts the siblings that take part and stops at the second; it relies on the caller passing
// one of this element's children.
bool TQuillonHtmlTag::IsOnlyChild(TQuillonElement* child, bool ofType)
{
  int count = 0;
  for (TQuillonElement* sibling : Children) {
    if (!IsCounted(sibling) || (ofType && sibling->GetTagId() != child->GetTagId()))
      continue;
    if (++count >= 2)
      return false;
  }
  return true;
}

// ---------------------------------------------------------------------------------------------
// Cascade

TQuillonElement* TQuillonHtmlTag::GetBeforeElement(bool create)
{
  for (TQuillonElement* child : Children)
    if (child->GetTagId() == qsid__tag_before)
      return child;
  // With create false this is a pure lookup, which the restyle relies on so as not to change the
  // tree.
  if (!create || !generatedFactory)
    return nullptr;
  TQuillonElement* e = generatedFactory(this, true);
  if (!e)
    return nullptr;
  if (Children.empty())
    AppendChild(e);
  else
    InsertChild(e, Children.front());
  return e;
}

TQuillonElement* TQuillonHtmlTag::GetAfterElement(bool create)
{
  for (TQuillonElement* child : Children)
    if (child->GetTagId() == qsid__tag_after)
      return child;
  if (!create || !generatedFactory)
    return nullptr;
  TQuillonElement* e = generatedFactory(this, false);
  if (e)
    AppendChild(e);
  return e;
}

// Picks the element that takes a pseudo-element rule: this one if it is the generated element,
// else its ::before or ::after child, made on demand when create is true. May return null.
TQuillonElement* TQuillonHtmlTag::GeneratedTarget(int match, bool create)
{
  // A bare ::before or ::after matches the generated element itself, which takes the rule.
  if ((match & MatchAfter) && TagId == qsid__tag_after)
    return this;
  if ((match & MatchBefore) && TagId == qsid__tag_before)
    return this;
  return (match & MatchAfter) ? GetAfterElement(create) : GetBeforeElement(create);
}

// Tests twice: first without state, to decide whether the rule must be remembered, then with
// state, to decide whether it applies now. A rule for a:hover is thus recorded on an a that is not
// hovered, and RefreshStyles can apply it later.
void TQuillonHtmlTag::ApplySelector(TQuillonCssSelector& selector, TQuillonSheetOrigin origin)
{
  const int f = MatchesSelector(selector, false);
  if (f == 0)
    return;
  if (!UsedSelectors)
    UsedSelectors = std::make_unique<std::vector<TQuillonUsedSelectorRecord>>();
  TQuillonUsedSelectorRecord record;
  record.Selector = &selector;
  record.Applied = false;
  record.Origin = origin;
  UsedSelectors->push_back(record);
  // The record is addressed by index from here on, since a reference would dangle if the vector
  // grew.
  const size_t at = UsedSelectors->size() - 1;
  // Comes after the record is made, so a rule whose media query does not hold now can still be
  // picked up by a restyle.
  if (!SelectorMediaApplies(selector) || !selector.Style)
    return;
  if (f & (MatchBefore | MatchAfter)) {
    if ((f & MatchStateDependent) && MatchesSelector(selector, true) == 0)
      return;
    const TQuillonPropertyValue& content = selector.Style->GetProperty(qsid_content);
    // "content: none" creates nothing and takes an existing generated element out of the tree.
    const bool none = content.Kind == TQuillonValueKind::vkString && content.StringValue == "none";
    const TQuillonCompoundSelector& compound = *selector.Compound;
    // A universal compound with no more than the pseudo-element matches the generated element
    // itself, so creating another one for it would nest them.
    const bool create = !none && !(compound.Conditions.size() <= 1 && compound.TagId == UniversalNameId);
    TQuillonElement* generated = GeneratedTarget(f, create);
    if (generated == this) {
      AddStyle(*selector.Style);
    } else if (generated) {
      if (none)
        RemoveChild(generated);
      else
        generated->AddStyle(*selector.Style);
    }
    (*UsedSelectors)[at].Applied = true;
    return;
  }
  if ((f & MatchStateDependent) && MatchesSelector(selector, true) == 0)
    return;
  AddStyle(*selector.Style);
  (*UsedSelectors)[at].Applied = true;
}

void TQuillonHtmlTag::ApplyStylesheet(const TQuillonStylesheet& sheet, TQuillonSheetOrigin origin)
{
  if (Document)
    CountDocumentStyleWork(*Document, false);
  if (sheet.IndexBuilt) {
    std::vector<TQuillonCssSelector*> candidates;
    auto gather = [&candidates](const std::vector<TQuillonCssSelector*>* list) {
      if (list)
        candidates.insert(candidates.end(), list->begin(), list->end());
    };
    gather(sheet.GetSelectorsByTag(TagId));
    for (int32_t id : ClassIds)
      gather(sheet.GetSelectorsByClass(id));
    if (IdNameId >= 0)
      gather(sheet.GetSelectorsById(IdNameId));
    gather(sheet.GetUnindexedSelectors());
    // The lists were joined by tag, class and id, not in the order of the rules, and the order in
    // which rules are applied affects the combined style. Sorting also brings duplicates together
    // for unique.
    SortCssSelectors(candidates);
    // A class named twice indexes its selectors twice: apply each once.
    candidates.erase(std::unique(candidates.begin(), candidates.end()), candidates.end());
    for (TQuillonCssSelector* selector : candidates)
      ApplySelector(*selector, origin);
  } else {
    for (const auto& selector : sheet.Selectors) {
      const TQuillonCompoundSelector& compound = *selector->Compound;
      if (compound.TagId != UniversalNameId && compound.TagId != TagId)
        continue;
      // A cheap first test on the leading class to skip selectors that cannot match; ApplySelector
      // still does the full match for those let through.
      if (compound.Conditions.empty() || compound.Conditions[0].Kind != TQuillonSelectorKind::skClass ||
          std::binary_search(ClassIds.begin(), ClassIds.end(), compound.Conditions[0].NameId))
        ApplySelector(*selector, origin);
    }
  }
  // Copied because applying rules can add or remove children during the walk. The copy is taken
  // after this element's own rules, so generated children just made are visited and get the bare
  // ::before and ::after rules.
  const std::vector<TQuillonElement*> children = Children;
  for (TQuillonElement* child : children)
    if (!IsTextChild(child))
      child->ApplyStylesheet(sheet, origin);
}

namespace {

// Whether a rule for ::before or ::after can make or drop the generated element: it sets what the
// element shows or whether it has a box, or a custom property such a value may read. A rule of
// other properties (a colour) is applied to the element where there is one and shows nothing
// where there is none.
bool MayMakeOrDropGenerated(const TQuillonStyle& style)
{
  for (const auto& [id, value] : style.Values)
    if (id == qsid_content || id == qsid_display || StringIdToName(id).starts_with("--"))
      return true;
  return false;
}

}  // namespace

// Replays one record in a restyle. The flags are worked out anew, as classes and attributes may
// have changed since the cascade. Generated elements are never made or dropped here; where that
// may be needed the document is told.
void TQuillonHtmlTag::ApplyRecorded(TQuillonUsedSelectorRecord& used)
{
  const bool was = used.Applied;
  // Cleared first, so that each early return leaves the record marked as not applied; "was" keeps
  // the old answer to detect a change.
  used.Applied = false;
  TQuillonCssSelector& selector = *used.Selector;
  if (!SelectorMediaApplies(selector) || !selector.Style)
    return;
  const int f = MatchesSelector(selector, false);
  if (f == 0)
    return;
  if ((f & MatchStateDependent) && MatchesSelector(selector, true) == 0) {
    // A rule that made or dropped generated content no longer applies: the element stays (or stays
    // away) until the cascade runs. Any other rule's values leave with the element's restyle.
    if (was && (f & (MatchBefore | MatchAfter)) && Document && MayMakeOrDropGenerated(*selector.Style))
      NoteDocumentGeneratedChange(*Document);
    return;
  }
  if (f & (MatchBefore | MatchAfter)) {
    // A rule that comes to apply and may make or drop the generated element needs the cascade; any
    // other finds the element there is, or none to show it.
    if (!was && (f & MatchStateDependent) && Document && MayMakeOrDropGenerated(*selector.Style))
      NoteDocumentGeneratedChange(*Document);
    // Marked as the cascade marks it: an unmarked record that matches would count as a state
    // change at every later check and restyle the element forever.
    if (TQuillonElement* generated = GeneratedTarget(f, false))
      generated->AddStyle(*selector.Style);
    used.Applied = true;
    return;
  }
  AddStyle(*selector.Style);
  used.Applied = true;
}

void TQuillonHtmlTag::RefreshStyles()
{
  const std::vector<TQuillonElement*> children = Children;
  // Children go first. Each clears its own declared values, and the records replayed below then
  // add this element's ::before and ::after rules to the generated children; in the other order
  // those values would be wiped.
  for (TQuillonElement* child : children)
    if (!IsTextChild(child))
      child->RefreshStyles();
  ClearDeclared();
  // Must come before any record is replayed: it takes back the old increments, which the replayed
  // rules add again.
  BeginCounterRestyle();
  if (!UsedSelectors)
    UsedSelectors = std::make_unique<std::vector<TQuillonUsedSelectorRecord>>();
  // Load order: master rules, this element's presentational attributes, then document and user
  // rules, so that author rules keep beating presentational hints after a restyle.
  for (TQuillonUsedSelectorRecord& used : *UsedSelectors)
    if (used.Origin == TQuillonSheetOrigin::soMaster)
      ApplyRecorded(used);
  ParseOwnAttributes();
  for (TQuillonSheetOrigin origin : {TQuillonSheetOrigin::soDocument, TQuillonSheetOrigin::soUser})
    for (TQuillonUsedSelectorRecord& used : *UsedSelectors)
      if (used.Origin == origin)
        ApplyRecorded(used);
  // A generated child's own RefreshStyles leaves its counters open, because the rules of this host
  // reach it only in the loops above. The host closes them here, once they are complete.
  for (TQuillonElement* generated : {GetBeforeElement(false), GetAfterElement(false)})
    if (auto* tag = dynamic_cast<TQuillonHtmlTag*>(generated); tag && tag != this)
      tag->EndCounterRestyle();
  if (!IsBeforeAfterElement(this))
    EndCounterRestyle();
}

void TQuillonHtmlTag::ComputeStyles(bool recursive)
{
  if (Document)
    CountDocumentStyleWork(*Document, true);
  const uint8_t display = Css->Display;
  // Parsed here, after sheet rules and presentational attributes are in Declared, and without
  // passing through UsedSelectors.
  const std::string style = GetAttr("style", "");
  if (!style.empty())
    DeclaredForWrite().Parse(style, std::string());
  // Runs after the style attribute is in, so that references written there are substituted too,
  // and before Compute reads the values.
  if (Declared->HasVarReferences)
    DeclaredForWrite().SubstituteVariables(this);
  GetCssForWrite().Compute(*this);
  InvalidatePaintGeometry();
  if (Css->Display != display && Document)
    InvalidateDocumentLayout(*Document);
  // Sharing waits until all writes of this pass are done; sharing earlier would force another
  // clone. Later changes must again go through DeclaredForWrite.
  ShareComputedStyle();
  if (Document)
    Declared = DocumentDeclaredStyles(*Document).Share(std::move(Declared));
  // Children follow their parent, the order that CSS inheritance needs.
  if (recursive)
    for (TQuillonElement* child : Children)
      child->ComputeStyles(true);
}

void TQuillonHtmlTag::ParseAttributes()
{
  ParseOwnAttributes();
  for (TQuillonElement* child : Children)
    child->ParseAttributes();
}

void TQuillonHtmlTag::AddStyle(const TQuillonStyle& style)
{
  DeclaredForWrite().Combine(style);
  // Counters are kept outside Declared, so they are updated along with each rule added.
  ApplyCounterProperties(style);
}

// Forgets the recorded counter changes without undoing them in the counters, unlike
// BeginCounterRestyle.
void TQuillonHtmlTag::ResetCachedStyles()
{
  ClearDeclared();
  CounterIncrements.reset();
  CounterResets.reset();
  SavedCounterResets.reset();
  Restyling = false;
}

std::string TQuillonHtmlTag::GetDebugName() const
{
  return TagId < 0 ? std::string("anon [html_tag]") : GetTagName() + " [html_tag]";
}

void TQuillonHtmlTag::AppendText(std::string& text) const
{
  for (const TQuillonElement* child : Children)
    child->AppendText(text);
}

// ---------------------------------------------------------------------------------------------
// State and pointer events

bool TQuillonHtmlTag::SetPseudoClass(int32_t id, bool on)
{
  auto it = std::find(PseudoClasses.begin(), PseudoClasses.end(), id);
  bool changed = false;
  if (on && it == PseudoClasses.end()) {
    PseudoClasses.push_back(id);
    changed = true;
  } else if (!on && it != PseudoClasses.end()) {
    PseudoClasses.erase(it);
    changed = true;
  }
  // The document hears of real changes alone; setting a state that is already set asks for no
  // restyle.
  if (changed && Document)
    NoteDocumentStateChange(*Document, this);
  // Focus spreads to this element and its ancestors as focus-within. The nested call has another
  // id, so it does not spread again.
  if (changed && id == qsid_focus)
    for (TQuillonElement* e = this; e; e = e->Parent)
      e->SetPseudoClass(qsid_focus_within, on);
  return changed;
}

bool TQuillonHtmlTag::SetPseudoClassOnChain(int32_t id, bool on)
{
  bool changed = false;
  // Visits the whole chain even after a change is found, as each ancestor needs the state for
  // itself.
  for (TQuillonElement* e = this; e; e = e->Parent)
    if (e->SetPseudoClass(id, on))
      changed = true;
  return changed;
}

bool TQuillonHtmlTag::OnMouseOver() { return SetPseudoClassOnChain(qsid_hover, true); }

bool TQuillonHtmlTag::OnMouseLeave()
{
  const bool hover = SetPseudoClassOnChain(qsid_hover, false);
  // Both calls are made before the results are joined; written inside the "||", the second would
  // be skipped whenever hover had changed.
  const bool active = SetPseudoClassOnChain(qsid_active, false);
  return hover || active;
}

bool TQuillonHtmlTag::OnLButtonDown() { return SetPseudoClassOnChain(qsid_active, true); }

bool TQuillonHtmlTag::OnLButtonUp(bool isClick)
{
  const bool changed = SetPseudoClassOnChain(qsid_active, false);
  // The click comes last, after :active is cleared, and just a local is read afterwards. The
  // result tells whether the state changed, not whether the click was handled.
  if (isClick)
    OnClick();
  return changed;
}

// Offers the click to the container for this element, then for each ancestor until one is
// accepted. The element without a parent ends the walk and returns true without asking.
bool TQuillonHtmlTag::OnClick()
{
  if (!Parent)
    return true;
  if (TQuillonContainer* container = GetContainer())
    if (container->OnElementClick(this))
      return true;
  return Parent->OnClick();
}

// ---------------------------------------------------------------------------------------------
// Counters

namespace {

bool ReadInt32(std::string_view text, int32_t& value)
{
  // from_chars does not accept a leading plus, so it is removed first. The whole word must be a
  // number: "+5" gives 5 and "5px" fails, leaving value untouched.
  if (!text.empty() && text.front() == '+')
    text.remove_prefix(1);
  if (text.empty())
    return false;
  int32_t v = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (ec != std::errc() || end != text.data() + text.size())
    return false;
  value = v;
  return true;
}

int32_t AddClamped(int32_t a, int32_t b)
{
  // Added in 64 bits, so the sum cannot overflow before it is limited to the 32-bit range.
  const int64_t s = static_cast<int64_t>(a) + b;
  return static_cast<int32_t>(std::clamp<int64_t>(s, INT32_MIN, INT32_MAX));
}

// Walks "name [integer] name [integer] ..." and reports each counter with its value.
template <typename F>
void WalkCounterWords(const TQuillonPropertyValue& value, int32_t def, F&& report)
{
  if (value.Kind != TQuillonValueKind::vkStringList || !value.StringList)
    return;
  const std::vector<std::string>& words = *value.StringList;
  for (size_t i = 0; i < words.size(); ++i) {
    const int32_t id = GetStringId(words[i]);
    int32_t n = def;
    // The next word is consumed only if it is an integer; otherwise it is the next counter's name.
    // With default 0, the words a, 3, b report a as 3 and b as 0.
    if (i + 1 < words.size() && ReadInt32(words[i + 1], n))
      ++i;
    else
      n = def;
    report(id, n);
  }
}

}  // namespace

// Resets are handled before increments, so one rule with both counts up from the new value. During
// a restyle resets are only recorded, to be settled by EndCounterRestyle, while increments take
// effect at once.
void TQuillonHtmlTag::ApplyCounterProperties(const TQuillonStyle& style)
{
  WalkCounterWords(style.GetProperty(qsid_counter_reset), 0, [this](int32_t id, int32_t n) {
    if (!CounterResets)
      CounterResets = std::make_unique<std::map<int32_t, int32_t>>();
    (*CounterResets)[id] = n;
    if (!Restyling)
      ResetCounter(id, n);
  });
  WalkCounterWords(style.GetProperty(qsid_counter_increment), 1, [this](int32_t id, int32_t n) {
    if (!CounterIncrements)
      CounterIncrements = std::make_unique<std::map<int32_t, int32_t>>();
    int32_t& sum = (*CounterIncrements)[id];
    // Increments from several rules add up, and the sum is what BeginCounterRestyle later takes
    // back.
    sum = AddClamped(sum, n);
    IncrementCounter(id, n);
  });
}

void TQuillonHtmlTag::BeginCounterRestyle()
{
  if (CounterIncrements) {
    // Negating INT32_MIN would overflow, so the largest positive value stands in for it.
    for (const auto& [id, sum] : *CounterIncrements)
      IncrementCounter(id, sum == INT32_MIN ? INT32_MAX : -sum);
    CounterIncrements.reset();
  }
  // A second call before EndCounterRestyle must not replace the saved resets, which describe the
  // state before the restyle began.
  if (!Restyling) {
    Restyling = true;
    SavedCounterResets = std::move(CounterResets);
  }
}

// Compares the resets collected in the restyle with the saved ones and corrects the counters by
// the difference. Does nothing unless BeginCounterRestyle came first, so calling it again does no
// harm.
void TQuillonHtmlTag::EndCounterRestyle()
{
  if (!Restyling)
    return;
  Restyling = false;
  if (CounterResets)
    for (const auto& [id, now] : *CounterResets) {
      std::map<int32_t, int32_t>::const_iterator saved, current;
      if (SavedCounterResets && Counters && (saved = SavedCounterResets->find(id)) != SavedCounterResets->end() &&
          (current = Counters->find(id)) != Counters->end()) {
        // What later increments added to the counter stays.
        if (saved->second != now)
          ResetCounter(id, AddClamped(current->second, AddClamped(now, saved->second == INT32_MIN ? INT32_MAX
                                                                                                : -saved->second)));
        continue;
      }
      // This reset has no earlier one to compare with, and the element's own increments were
      // already counted before it. They are taken back, the reset is made and they are counted
      // again: reset 0 with increment 1 ends at 1.
      int32_t inc = 0;
      if (CounterIncrements)
        if (auto it = CounterIncrements->find(id); it != CounterIncrements->end())
          inc = it->second;
      if (inc != 0)
        IncrementCounter(id, inc == INT32_MIN ? INT32_MAX : -inc);
      ResetCounter(id, now);
      if (inc != 0)
        IncrementCounter(id, inc);
    }
  // Counters whose reset is no longer declared are removed from this element.
  if (SavedCounterResets && Counters)
    for (const auto& [id, old] : *SavedCounterResets)
      if (!CounterResets || CounterResets->find(id) == CounterResets->end())
        Counters->erase(id);
  SavedCounterResets.reset();
}

// ---------------------------------------------------------------------------------------------
// Presentational attributes

namespace {

constexpr std::string_view AttributeBlanks = " \n\r\t\f";

bool ReadLength(std::string_view text, float& value, bool& percent)
{
  // Kept in a named string because t is a view into it.
  const std::string trimmed = TrimCharSet(text, AttributeBlanks);
  std::string_view t = trimmed;
  percent = !t.empty() && t.back() == '%';
  if (percent)
    t.remove_suffix(1);
  const std::string number = LeadingNumber(t);
  if (number.empty())
    return false;
  float v = 0;
  auto [end, ec] = std::from_chars(number.data(), number.data() + number.size(), v);
  // Written as !(v >= 0) so that NaN is refused along with negative numbers. value is set on
  // success only, while percent may be set even on failure.
  if (ec != std::errc() || end != number.data() + number.size() || !(v >= 0))
    return false;
  value = v;
  return true;
}

}  // namespace

// Leaves value alone on failure, including a number too large for 32 bits;
// AddPixelAttributeOrDefault depends on that to keep its default.
bool ParseIntegerAttribute(std::string_view text, int32_t& value)
{
  const std::string digits = LeadingDigits(TrimCharSet(text, AttributeBlanks));
  if (digits.empty())
    return false;
  int32_t v = 0;
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), v);
  if (ec != std::errc())
    return false;
  value = v;
  return true;
}

bool ParseLengthAttribute(std::string_view text, float& value, bool& percent)
{
  value = 0;
  return ReadLength(text, value, percent);
}

// Zero counts as a failure here, though value and percent have been written by then, so check the
// result before using them.
bool ParseNonZeroLengthAttribute(std::string_view text, float& value, bool& percent)
{
  return ParseLengthAttribute(text, value, percent) && value != 0;
}

namespace {

void AddOneToken(TQuillonStyle& style, int propertyId, TQuillonCssToken* token)
{
  TQuillonCssTokenList list;
  list.Add(token);
  style.AddProperty(propertyId, list, std::string(), false);
}

}  // namespace

void TQuillonHtmlTag::AddPixelAttribute(int propertyId, std::string_view text)
{
  int32_t n = 0;
  if (ParseIntegerAttribute(text, n))
    AddOneToken(DeclaredForWrite(), propertyId,
                TQuillonCssToken::CreateNumeric(cssTokDimension, static_cast<float>(n), false, "px"));
}

void TQuillonHtmlTag::AddPixelAttributeOrDefault(int propertyId, std::string_view text, int32_t def)
{
  int32_t n = def;
  ParseIntegerAttribute(text, n);
  AddOneToken(DeclaredForWrite(), propertyId, TQuillonCssToken::CreateNumeric(cssTokDimension, static_cast<float>(n), false, "px"));
}

void TQuillonHtmlTag::AddLengthAttribute(int propertyId, std::string_view text)
{
  float v = 0;
  bool percent = false;
  // A bad value adds no property, so whatever the earlier rules declared stays in force. "50%"
  // becomes a percentage token of 50 and "50" a length of 50px.
  if (ParseLengthAttribute(text, v, percent))
    AddOneToken(DeclaredForWrite(), propertyId,
                percent ? TQuillonCssToken::CreateNumeric(cssTokPercentage, v, true, std::string())
                        : TQuillonCssToken::CreateNumeric(cssTokDimension, v, true, "px"));
}

void TQuillonHtmlTag::AddNonZeroLengthAttribute(int propertyId, std::string_view text)
{
  float v = 0;
  bool percent = false;
  if (ParseNonZeroLengthAttribute(text, v, percent))
    AddOneToken(DeclaredForWrite(), propertyId,
                percent ? TQuillonCssToken::CreateNumeric(cssTokPercentage, v, true, std::string())
                        : TQuillonCssToken::CreateNumeric(cssTokDimension, v, true, "px"));
}

void TQuillonHtmlTag::AddAlignAttribute(std::string_view text)
{
  const std::string lower = LowerAscii(text);
  std::string value(text);
  // The three keywords are matched in any case and rewritten, "Center" becoming "-webkit-center";
  // other text is handed to the property parser as written.
  if (lower == "center" || lower == "left" || lower == "right")
    value = "-webkit-" + lower;
  DeclaredForWrite().AddPropertyText(qsid_text_align, value, std::string(), false);
}
