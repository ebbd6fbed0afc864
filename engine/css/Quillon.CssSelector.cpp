/*
 * Turns CSS selector text or tokens into chains of compound selectors, works out their specificity
 * and sorts them by it. Text is tokenized and nested first, the list is split at its top-level
 * commas, and a SelectorParser reads each piece into a chain whose head is the rightmost compound
 * and whose Left leads towards the start. Functional pseudo-classes call back into the list parser
 * for their arguments, so selectors can nest. Parsing leaves Specificity alone: CalcSpecificity
 * has to run on a selector before the sort functions can order it meaningfully.
 */
#include "Quillon.CssSelector.h"

#include <algorithm>
#include <cerrno>
#include <climits>

#include "Quillon.CssParser.h"
#include "Quillon.FontDescription.h"
#include "Quillon.StringId.h"

// One shared token stands for every position past the end, so lookahead can test kinds without
// checking bounds first. It is static and belongs to no list, so callers must not delete it.
const TQuillonCssToken* CssEofToken()
{
  static const TQuillonCssToken eof(cssTokEof);
  return &eof;
}

namespace {

const char* const kWhiteSpace = " \n\r\t\f";

// A single-character delimiter token has the character's own code as its kind, which is why a
// plain comparison is enough here and why ParseCombinator can return a kind as the combinator.
bool IsDelim(const TQuillonCssToken* t, char c)
{
  return t->Kind == static_cast<TQuillonCssTokenKind>(c);
}

bool IsIdentOrStar(const TQuillonCssToken* t)
{
  return t->Kind == cssTokIdent || IsDelim(t, '*');
}

// Meant for tokens that passed IsIdentOrStar: whatever is not an identifier comes back as "*".
std::string NameOf(const TQuillonCssToken* t)
{
  return t->Kind == cssTokIdent ? AsciiLowerCase(t->Value) : std::string("*");
}

// Optional sign and decimal digits, within the signed 32-bit range.
bool ParseInt32(std::string_view s, int32_t& value)
{
  size_t i = 0;
  bool negative = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
    negative = s[i] == '-';
    ++i;
  }
  if (i >= s.size())
    return false;
  int64_t v = 0;
  for (; i < s.size(); ++i) {
    if (s[i] < '0' || s[i] > '9')
      return false;
    v = v * 10 + (s[i] - '0');
    // The limit is one above INT32_MAX so that the digits of -2147483648 get through before the
    // sign is applied; the range check below then refuses a positive 2147483648. Stopping inside
    // the loop also keeps a long run of digits from overflowing the 64-bit value.
    if (v > static_cast<int64_t>(INT32_MAX) + 1)
      return false;
  }
  if (negative)
    v = -v;
  if (v < INT32_MIN || v > INT32_MAX)
    return false;
  value = static_cast<int32_t>(v);
  return true;
}

// Attributes whose values are compared without regard to case when the selector carries no s or i
// flag. The caller passes the name already lower-cased.
bool IsCaseInsensitiveAttribute(std::string_view name)
{
  static const char* const kList =
      "accept;accept-charset;align;alink;axis;bgcolor;charset;checked;clear;codetype;color;compact;declare;"
      "defer;dir;direction;disabled;enctype;face;frame;hreflang;http-equiv;lang;language;link;media;method;"
      "multiple;nohref;noresize;noshade;nowrap;readonly;rel;rev;rules;scope;scrolling;selected;shape;target;"
      "text;type;valign;valuetype;vlink";
  return ContainsDelimited(name, kList, ';');
}

bool IsPlainPseudoClass(std::string_view name)
{
  static const char* const kList =
      "any-link;link;visited;hover;active;focus;focus-visible;focus-within;target;target-within;scope;"
      "local-link;checked;disabled;enabled;root;empty;first-child;last-child;only-child;first-of-type;"
      "last-of-type;only-of-type";
  return ContainsDelimited(name, kList, ';');
}

// Reads one complex selector, from a list without top-level commas. A parse step that returns
// false with failed_ unset has consumed nothing, so another step may try the same token; with
// failed_ set the whole selector is invalid. Tokens that no step reads also reject the selector,
// in ParseComplex. An instance serves for one parse, since the position is never reset.
class SelectorParser {
public:
  SelectorParser(const TQuillonCssTokenList& tokens, bool quirks) : t_(tokens), quirks_(quirks) {}

  std::unique_ptr<TQuillonCssSelector> ParseComplex();

private:
  const TQuillonCssToken* Tok(int k) const { return k >= 0 && k < t_.Count() ? t_[k] : CssEofToken(); }
  const TQuillonCssToken* Cur() const { return Tok(i_); }
  bool AtEnd() const { return i_ >= t_.Count(); }
  bool SkipWhitespace()
  {
    bool any = false;
    while (i_ < t_.Count() && t_[i_]->Kind == cssTokWhitespace) {
      ++i_;
      any = true;
    }
    return any;
  }
  int32_t ParseCombinator();
  std::unique_ptr<TQuillonCompoundSelector> ParseCompound();
  bool ParseTypeSelector(TQuillonCompoundSelector& compound);
  bool ParseSimpleSelector(TQuillonCompoundSelector& compound);
  bool ParsePseudoElement(TQuillonCompoundSelector& compound);
  bool ParsePseudoClass(TQuillonCompoundSelector& compound);
  bool ParseFunctionalPseudoClass(const TQuillonCssToken* fn, TQuillonAttrSelector& cond);
  bool ParseAttributeSelector(const TQuillonCssToken* block, TQuillonAttrSelector& cond);

  // Held by reference, so the list must stay alive and unchanged while the parser reads it.
  const TQuillonCssTokenList& t_;
  bool quirks_;
  int i_ = 0;
  bool failed_ = false;
};

// Builds the chain from left to right, each new compound taking the chain so far as its Left. For
// "ul > li.x" the result holds li.x with Combinator '>', and its Left holds ul. A leading
// combinator is refused because ParseCompound finds nothing to read there.
std::unique_ptr<TQuillonCssSelector> SelectorParser::ParseComplex()
{
  SkipWhitespace();
  auto compound = ParseCompound();
  if (!compound || failed_)
    return nullptr;
  auto head = std::make_unique<TQuillonCssSelector>();
  head->Compound = std::move(compound);
  for (;;) {
    const int32_t combinator = ParseCombinator();
    // At the end a blank or nothing is fine, so "a " is accepted, while "a >" lacks its right-hand
    // side and is refused.
    if (AtEnd())
      return (combinator == '>' || combinator == '+' || combinator == '~') ? nullptr : std::move(head);
    // Tokens remain but no combinator separates them from the compound just read, so they are
    // something it could not take, such as the "::marker" in "a::marker".
    if (combinator == 0)
      return nullptr;
    compound = ParseCompound();
    if (!compound || failed_)
      return nullptr;
    auto next = std::make_unique<TQuillonCssSelector>();
    next->Left = std::move(head);
    next->Compound = std::move(compound);
    next->Combinator = combinator;
    head = std::move(next);
  }
}

// Returns '>', '+' or '~' when one is present, with or without whitespace around it; ' ' for
// whitespace alone, the descendant combinator; and 0 when nothing separates the compounds. The
// whitespace must be skipped before looking for a sign, or "a > b" would be read as a descendant.
int32_t SelectorParser::ParseCombinator()
{
  const bool skipped = SkipWhitespace();
  const TQuillonCssToken* t = Cur();
  if (IsDelim(t, '>') || IsDelim(t, '+') || IsDelim(t, '~')) {
    ++i_;
    SkipWhitespace();
    return t->Kind;
  }
  return skipped ? ' ' : 0;
}

std::unique_ptr<TQuillonCompoundSelector> SelectorParser::ParseCompound()
{
  auto compound = std::make_unique<TQuillonCompoundSelector>();
  // The defaults for a compound without a type selector: ".x" keeps the universal tag, which
  // CompoundSpecificity does not count.
  compound->NamespaceId = EmptyNameId;
  compound->TagId = UniversalNameId;
  const bool hasType = ParseTypeSelector(*compound);
  while (!failed_ && ParseSimpleSelector(*compound)) {
  }
  // Pseudo-elements come after the other conditions, and just pseudo-classes may follow them:
  // "a::before:hover" is read whole, while in "a::before.x" the class stays unread and the
  // selector is refused.
  while (!failed_ && ParsePseudoElement(*compound)) {
    while (!failed_ && ParsePseudoClass(*compound)) {
    }
  }
  if (failed_ || (!hasType && compound->Conditions.empty()))
    return nullptr;
  return compound;
}

// Looks up to three tokens ahead and moves on only once a complete form matches: "ns|a", "|a" or
// "a", with * allowed for either name. The prefixed forms must be tried first, or "ns|a" would be
// taken as the type ns with "|a" left over.
bool SelectorParser::ParseTypeSelector(TQuillonCompoundSelector& compound)
{
  const TQuillonCssToken* a = Tok(i_);
  const TQuillonCssToken* b = Tok(i_ + 1);
  const TQuillonCssToken* c = Tok(i_ + 2);
  if (IsIdentOrStar(a) && IsDelim(b, '|')) {
    if (!IsIdentOrStar(c))
      return false;  // a prefix without a name: no type selector
    compound.NamespaceId = GetStringId(NameOf(a));
    compound.TagId = GetStringId(NameOf(c));
    i_ += 3;
    return true;
  }
  if (IsDelim(a, '|')) {
    if (!IsIdentOrStar(b))
      return false;
    compound.NamespaceId = EmptyNameId;
    compound.TagId = GetStringId(NameOf(b));
    i_ += 2;
    return true;
  }
  if (IsIdentOrStar(a)) {
    compound.TagId = GetStringId(NameOf(a));
    ++i_;
    return true;
  }
  return false;
}

bool SelectorParser::ParseSimpleSelector(TQuillonCompoundSelector& compound)
{
  const TQuillonCssToken* t = Cur();
  if (t->Kind == cssTokBracketBlock) {
    TQuillonAttrSelector cond;
    // A bracket block can be nothing but an attribute selector, so a malformed one fails the whole
    // selector instead of being left for another step.
    if (!ParseAttributeSelector(t, cond)) {
      failed_ = true;
      return false;
    }
    ++i_;
    compound.Conditions.push_back(std::move(cond));
    return true;
  }
  if (t->Kind == cssTokHash) {
    if (!t->IsIdHash)
      return false;
    TQuillonAttrSelector cond;
    cond.Kind = TQuillonSelectorKind::skId;
    cond.NamespaceId = EmptyNameId;
    // In quirks mode ids, and classes below, are folded to lower case; otherwise their case is
    // kept. NameId is made from the folded text, so it agrees with Value.
    cond.Value = quirks_ ? AsciiLowerCase(t->Value) : t->Value;
    cond.NameId = GetOrAddStringId(cond.Value);
    ++i_;
    compound.Conditions.push_back(std::move(cond));
    return true;
  }
  if (IsDelim(t, '.')) {
    const TQuillonCssToken* name = Tok(i_ + 1);
    if (name->Kind != cssTokIdent)
      return false;
    TQuillonAttrSelector cond;
    cond.Kind = TQuillonSelectorKind::skClass;
    cond.NamespaceId = EmptyNameId;
    cond.Value = quirks_ ? AsciiLowerCase(name->Value) : name->Value;
    cond.NameId = GetOrAddStringId(cond.Value);
    i_ += 2;
    compound.Conditions.push_back(std::move(cond));
    return true;
  }
  return ParsePseudoClass(compound);
}

// Accepts before and after with one colon or two. The position is tried in k and stored in i_ once
// the name is known, so a refusal consumes nothing.
bool SelectorParser::ParsePseudoElement(TQuillonCompoundSelector& compound)
{
  int k = i_;
  if (!IsDelim(Tok(k), ':'))
    return false;
  ++k;
  if (IsDelim(Tok(k), ':'))
    ++k;
  const TQuillonCssToken* name = Tok(k);
  if (name->Kind != cssTokIdent)
    return false;
  const std::string lowered = AsciiLowerCase(name->Value);
  if (lowered != "before" && lowered != "after")
    return false;
  TQuillonAttrSelector cond;
  cond.Kind = TQuillonSelectorKind::skPseudoElement;
  cond.NamespaceId = EmptyNameId;
  cond.NameId = GetStringId(lowered);
  i_ = k + 1;
  compound.Conditions.push_back(std::move(cond));
  return true;
}

bool SelectorParser::ParsePseudoClass(TQuillonCompoundSelector& compound)
{
  if (!IsDelim(Cur(), ':'))
    return false;
  const TQuillonCssToken* t = Tok(i_ + 1);
  TQuillonAttrSelector cond;
  cond.Kind = TQuillonSelectorKind::skPseudoClass;
  cond.NamespaceId = EmptyNameId;
  if (t->Kind == cssTokIdent) {
    std::string name = AsciiLowerCase(t->Value);
    if (!IsPlainPseudoClass(name))
      return false;  // before/after are read as pseudo-elements; anything else stays unread
    // These two share the id of a simpler class: any-link is stored as link, and focus-visible as
    // focus, so nothing later can tell them apart.
    if (name == "any-link")
      name = "link";
    else if (name == "focus-visible")
      name = "focus";
    cond.NameId = GetStringId(name);
  } else if (t->Kind == cssTokFunctionValue) {
    if (!ParseFunctionalPseudoClass(t, cond)) {
      failed_ = true;
      return false;
    }
  } else {
    return false;
  }
  // Passes the colon and the name. A function's arguments are children of its token, so two steps
  // are enough for that form too.
  i_ += 2;
  compound.Conditions.push_back(std::move(cond));
  return true;
}

// Fills cond from the function's name and its child tokens; false makes the caller fail the whole
// selector. The nested lists are all parsed without pseudo-elements.
bool SelectorParser::ParseFunctionalPseudoClass(const TQuillonCssToken* fn, TQuillonAttrSelector& cond)
{
  const std::string name = AsciiLowerCase(fn->Value);
  const TQuillonCssTokenList& args = *fn->Children;
  if (name == "nth-child" || name == "nth-last-child" || name == "nth-of-type" || name == "nth-last-of-type") {
    int ofIndex = -1;
    // An `of` list is looked for in the two child forms alone. In the of-type forms the word stays
    // in the text, where ParseAnB refuses it.
    if (name == "nth-child" || name == "nth-last-child") {
      for (int k = 0; k < args.Count() && ofIndex < 0; ++k)
        if (args[k]->Kind == cssTokIdent && args[k]->GetIdent() == "of")
          ofIndex = k;
    }
    std::string text;
    CssTokensToText(text, args, 0, ofIndex < 0 ? -1 : ofIndex, false);
    const TQuillonAnB anb = ParseAnB(text);
    if (!anb.Valid)
      return false;
    cond.NameId = GetStringId(name);
    cond.A = anb.A;
    cond.B = anb.B;
    if (ofIndex >= 0) {
      // A view that does not own its tokens, since they still belong to the function token.
      TQuillonCssTokenList rest(false);
      for (int k = ofIndex + 1; k < args.Count(); ++k)
        rest.Add(args[k]);
      cond.Selectors = std::make_unique<TQuillonCssSelectorList>(
          ParseSelectorList(rest, SelectorListForgiving | SelectorListNoPseudoElements, quirks_));
    }
    return true;
  }
  if (name == "is" || name == "where") {
    // :where shares the id of :is; IsWhere is what tells them apart, and it takes the arguments'
    // weight out of the specificity.
    cond.NameId = qsid_is;
    cond.IsWhere = name == "where";
    cond.Selectors = std::make_unique<TQuillonCssSelectorList>(
        ParseSelectorList(args, SelectorListForgiving | SelectorListNoPseudoElements, quirks_));
    return true;
  }
  if (name == "not") {
    cond.NameId = qsid_not;
    cond.Selectors =
        std::make_unique<TQuillonCssSelectorList>(ParseSelectorList(args, SelectorListNoPseudoElements, quirks_));
    // This list is not forgiving, so one bad member empties it, and an empty list makes the whole
    // selector invalid. An :is or :where with no usable member is still accepted, with an empty
    // list.
    return !cond.Selectors->empty();
  }
  if (name == "lang") {
    cond.NameId = qsid_lang;
    CssTokensToText(cond.Value, args, 0, -1, false);
    return true;
  }
  return false;
}

// Reads the children of a bracket block in order: optional namespace prefix, name, then optionally
// an operator, a value and a case flag. Anything left over makes it fail.
bool SelectorParser::ParseAttributeSelector(const TQuillonCssToken* block, TQuillonAttrSelector& cond)
{
  const TQuillonCssTokenList& c = *block->Children;
  int k = 0;
  auto skip = [&] {
    while (k < c.Count() && c[k]->Kind == cssTokWhitespace)
      ++k;
  };
  auto at = [&](int n) { return n < c.Count() ? c[n] : CssEofToken(); };
  cond.Kind = TQuillonSelectorKind::skAttribute;
  cond.NamespaceId = EmptyNameId;
  skip();
  std::string name;
  // The third token must be an identifier for the bar to be a namespace separator. In [lang|=en]
  // it is '=', so lang is read as a plain name and the bar goes on to the operator.
  if (IsIdentOrStar(at(k)) && IsDelim(at(k + 1), '|') && at(k + 2)->Kind == cssTokIdent) {
    cond.NamespaceId = GetStringId(NameOf(at(k)));
    name = AsciiLowerCase(at(k + 2)->Value);
    k += 3;
  } else if (IsDelim(at(k), '|') && at(k + 1)->Kind == cssTokIdent) {
    name = AsciiLowerCase(at(k + 1)->Value);
    k += 2;
  } else if (at(k)->Kind == cssTokIdent) {
    name = AsciiLowerCase(at(k)->Value);
    ++k;
  } else {
    return false;
  }
  cond.NameId = GetStringId(name);
  skip();
  if (k >= c.Count()) {
    // Operator 0 with no value means the attribute merely has to be present. Otherwise Operator is
    // the first character of the sign, so "~=" is stored as '~' and "=" as itself.
    cond.Operator = 0;
    return true;
  }
  const TQuillonCssToken* op = at(k);
  if (IsDelim(op, '=')) {
    cond.Operator = '=';
    ++k;
  } else if ((IsDelim(op, '~') || IsDelim(op, '|') || IsDelim(op, '^') || IsDelim(op, '$') || IsDelim(op, '*')) &&
             IsDelim(at(k + 1), '=')) {
    cond.Operator = op->Kind;
    k += 2;
  } else {
    return false;
  }
  skip();
  const TQuillonCssToken* value = at(k);
  if (value->Kind != cssTokString && value->Kind != cssTokIdent)
    return false;
  cond.Value = value->Value;
  ++k;
  skip();
  int flag = 0;
  if (k < c.Count()) {
    if (c[k]->Kind != cssTokIdent)
      return false;
    const std::string f = c[k]->GetIdent();
    if (f != "s" && f != "i")
      return false;
    flag = f[0];
    ++k;
    skip();
    if (k < c.Count())
      return false;
  }
  // An explicit flag wins over the attribute list: [type="Radio"] is stored as radio because type
  // is in the list, while [type="Radio" s] keeps its capital.
  cond.CaseInsensitive = flag == 'i' || (flag == 0 && IsCaseInsensitiveAttribute(name));
  if (cond.CaseInsensitive)
    cond.Value = AsciiLowerCase(std::move(cond.Value));
  return true;
}

void AddSpecificity(TQuillonSpecificity& to, const TQuillonSpecificity& s)
{
  to.A += s.A;
  to.B += s.B;
  to.C += s.C;
  to.D += s.D;
}

// Counts ids in B, classes, attributes and pseudo-classes in C, and the type and pseudo-elements
// in D. It also computes the specificity of the selectors nested in its conditions, which is why
// the compound is not const.
TQuillonSpecificity CompoundSpecificity(TQuillonCompoundSelector& compound)
{
  TQuillonSpecificity s;
  if (compound.TagId != UniversalNameId)
    s.D = 1;
  for (TQuillonAttrSelector& cond : compound.Conditions) {
    switch (cond.Kind) {
    case TQuillonSelectorKind::skId:
      ++s.B;
      break;
    case TQuillonSelectorKind::skPseudoElement:
      ++s.D;
      break;
    default:
      if (cond.Kind == TQuillonSelectorKind::skPseudoClass && cond.Selectors) {
        // :is and :not add no weight of their own, just that of their most specific member; an
        // nth-child with an `of` list counts as a pseudo-class as well. So :is(#a, .b) gives B =
        // 1, and :nth-child(2 of .b) gives C = 2.
        const bool isOrNot = cond.NameId == qsid_is || cond.NameId == qsid_not;
        if (!isOrNot)
          ++s.C;
        TQuillonSpecificity greatest;
        for (auto& member : *cond.Selectors) {
          member->CalcSpecificity();
          if (CompareSpecificity(member->Specificity, greatest) > 0)
            greatest = member->Specificity;
        }
        if (!cond.IsWhere)
          AddSpecificity(s, greatest);
      } else {
        ++s.C;
      }
      break;
    }
  }
  return s;
}

int CompareSelectors(const TQuillonCssSelector* x, const TQuillonCssSelector* y)
{
  const int c = CompareSpecificity(x->Specificity, y->Specificity);
  if (c != 0)
    return c;
  return x->Order < y->Order ? -1 : (x->Order > y->Order ? 1 : 0);
}

}  // namespace

TQuillonCssSelector::TQuillonCssSelector() = default;

TQuillonCssSelector::~TQuillonCssSelector()
{
  // Long chains are taken apart step by step rather than by recursion.
  std::unique_ptr<TQuillonCssSelector> left = std::move(Left);
  // The move detaches the next link before the old one is deleted, so each selector is destroyed
  // with an empty Left and the stack depth does not grow with the chain.
  while (left)
    left = std::move(left->Left);
}

// Sums from the leftmost compound to this one and stores the running total at every step, so each
// selector in the chain holds the weight of the part ending at it. For "ul li.x", ul gets D = 1
// and li.x gets C = 1, D = 2. Totals are assigned, not added to, so calling it again is harmless.
void TQuillonCssSelector::CalcSpecificity()
{
  std::vector<TQuillonCssSelector*> chain;
  for (TQuillonCssSelector* s = this; s; s = s->Left.get())
    chain.push_back(s);
  TQuillonSpecificity total;
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
    TQuillonCssSelector* s = *it;
    if (s->Compound)
      AddSpecificity(total, CompoundSpecificity(*s->Compound));
    s->Specificity = total;
  }
}

// Searches the whole chain; an empty name matches every condition of the kind. Selectors nested
// inside conditions are not searched.
bool TQuillonCssSelector::HasCondition(TQuillonSelectorKind kind, std::string_view name) const
{
  for (const TQuillonCssSelector* s = this; s; s = s->Left.get()) {
    if (!s->Compound)
      continue;
    for (const TQuillonAttrSelector& cond : s->Compound->Conditions)
      if (cond.Kind == kind && (name.empty() || SameTextAscii(StringIdToName(cond.NameId), name)))
        return true;
  }
  return false;
}

namespace {

// The selectors of the comma-separated list in items. With owned, the tokens are the caller's to
// free and each selector's go as soon as it is read, so that a long list is not held twice.
TQuillonCssSelectorList ParseSelectors(const std::vector<TQuillonCssToken*>& items, uint8_t flags, bool quirks,
                                       bool owned)
{
  TQuillonCssSelectorList result;
  // One view of the tokens between two commas at a time, not one per selector.
  TQuillonCssTokenList part(false);
  size_t next = 0;
  auto free = [&](size_t from, size_t to) {
    // The end is checked against the size because next stands one past it after the last selector.
    if (owned)
      for (size_t k = from; k < to && k < items.size(); ++k)
        delete items[k];
  };
  // The comparison includes the size so that an empty piece after a trailing comma is seen: for
  // "a," a second round starts at 2, finds no tokens and yields no selector. For "a" alone next is
  // already 2 and the loop ends.
  while (next <= items.size()) {
    const size_t first = next;
    part.Clear();
    while (next < items.size() && !(items[next]->Kind == static_cast<TQuillonCssTokenKind>(',')))
      part.Add(items[next++]);
    ++next;  // past the comma, or past the end
    SelectorParser parser(part, quirks);
    std::unique_ptr<TQuillonCssSelector> selector = parser.ParseComplex();
    // The view must drop its pointers before the tokens behind them are deleted. The selector can
    // outlive them because it holds copies of their text.
    part.Clear();
    free(first, next);
    if (selector && (flags & SelectorListNoPseudoElements) &&
        selector->HasCondition(TQuillonSelectorKind::skPseudoElement, {}))
      selector.reset();
    if (!selector) {
      // Without the forgiving flag one bad selector discards the whole list, and the tokens not
      // yet reached are freed here since nobody else will do it. With the flag the bad one is just
      // left out.
      if (!(flags & SelectorListForgiving)) {
        free(next, items.size());
        result.clear();
        return result;
      }
      continue;
    }
    result.push_back(std::move(selector));
  }
  return result;
}

}  // namespace

TQuillonCssSelectorList ParseSelectorList(const TQuillonCssTokenList& tokens, uint8_t flags, bool quirks)
{
  return ParseSelectors(tokens.Items(), flags, quirks, false);
}

// Like ParseSelectorList, but uses up the tokens when the list owns them and leaves it empty. A
// list that does not own its tokens is merely read and stays as it was.
TQuillonCssSelectorList TakeSelectorList(TQuillonCssTokenList& tokens, uint8_t flags, bool quirks)
{
  if (!tokens.OwnsObjects)
    return ParseSelectorList(tokens, flags, quirks);
  std::vector<TQuillonCssToken*> items = tokens.Items();
  // The list has to let go of the pointers first, or it would free again what ParseSelectors
  // deletes.
  tokens.ReplaceItemsWithoutFreeing({});
  return ParseSelectors(items, flags, quirks, true);
}

TQuillonCssSelectorList ParseSelectorText(std::string_view text, uint8_t flags, bool quirks)
{
  auto tokens = TQuillonCssTokenizer::Tokenize(text);
  // Nesting puts blocks and function arguments under one token, so the comma in ":is(a, b)" does
  // not split the outer list.
  NestCssTokens(*tokens);
  return ParseSelectorList(*tokens, flags, quirks);
}

// The first differing part decides, from A to D, with no carrying over: one id outranks any number
// of classes.
int CompareSpecificity(const TQuillonSpecificity& x, const TQuillonSpecificity& y)
{
  const int32_t a[4] = {x.A, x.B, x.C, x.D};
  const int32_t b[4] = {y.A, y.B, y.C, y.D};
  for (int i = 0; i < 4; ++i)
    if (a[i] != b[i])
      return a[i] < b[i] ? -1 : 1;
  return 0;
}

// Puts the least specific first, with Order deciding between equals; selectors equal in both keep
// their places.
void SortCssSelectors(std::vector<TQuillonCssSelector*>& list)
{
  if (list.size() < 2)
    return;
  std::stable_sort(list.begin(), list.end(),
                   [](const TQuillonCssSelector* x, const TQuillonCssSelector* y) { return CompareSelectors(x, y) < 0; });
}

void SortCssSelectors(TQuillonCssSelectorList& list)
{
  if (list.size() < 2)
    return;
  std::vector<TQuillonCssSelector*> items;
  items.reserve(list.size());
  for (auto& s : list)
    items.push_back(s.release());
  SortCssSelectors(items);
  for (size_t i = 0; i < items.size(); ++i)
    list[i].reset(items[i]);
}

// Reads the An+B notation, where A is the step and B the offset: "odd" is 2 and 1, a bare "5" is 0
// and 5, and "-n + 3" is -1 and 3. The result counts only if Valid is set. The two keywords must
// be handled before the search for n, since "even" contains that letter.
TQuillonAnB ParseAnB(std::string_view input)
{
  TQuillonAnB r;
  std::string text = AsciiLowerCase(TrimCharSet(input, kWhiteSpace));
  if (text == "even") {
    r = {2, 0, true};
    return r;
  }
  if (text == "odd") {
    r = {2, 1, true};
    return r;
  }
  const size_t n = text.find('n');
  if (n == std::string::npos) {
    r.A = 0;
    r.Valid = ParseInt32(text, r.B);
    return r;
  }
  const std::string before = text.substr(0, n);
  if (before.empty() || before == "+")
    r.A = 1;
  else if (before == "-")
    r.A = -1;
  else if (!ParseInt32(before, r.A))
    return r;
  std::string after = TrimCharSet(std::string_view(text).substr(n + 1), kWhiteSpace);
  if (!after.empty() && (after[0] == '+' || after[0] == '-')) {
    size_t k = 1;
    while (k < after.size() && std::string_view(kWhiteSpace).find(after[k]) != std::string_view::npos)
      ++k;
    // Removes the blanks between sign and digits, which ParseInt32 would refuse: "+ 3" has k = 2,
    // so one character goes and "+3" is left.
    after.erase(1, k - 1);
  }
  r.B = 0;
  if (!after.empty() && !ParseInt32(after, r.B))
    return r;
  r.Valid = true;
  return r;
}
