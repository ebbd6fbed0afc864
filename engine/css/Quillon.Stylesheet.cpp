/*
 * Turns style sheet text into selectors that share declaration blocks, and files them for lookup
 * by id, class or tag. Raw rules are dispatched by kind: style rules become selectors, while the
 * blocks of conditional and layer rules are fed back through the same path. Each selector points
 * to its block and to the media conditions around it, both owned by the sheet. Sorting must follow
 * the adding of rules, because it also builds the indexes, and lookups return null until then.
 */
#include "Quillon.Stylesheet.h"

#include <algorithm>

#include "Quillon.FontDescription.h"
#include "Quillon.StringId.h"

namespace {

// Bounds the mutual recursion of SupportsInParens and SupportsCondition; a deeper operand counts
// as not supported.
constexpr int kMaxSupportsDepth = 256;

bool IsIdent(const TQuillonCssToken* t, const char* lowered)
{
  return t && t->Kind == cssTokIdent && t->GetIdent() == lowered;
}

// The result borrows its pointers, so tokens must outlive it.
std::vector<const TQuillonCssToken*> WithoutWhitespace(const TQuillonCssTokenList& tokens)
{
  std::vector<const TQuillonCssToken*> out;
  for (const TQuillonCssToken* t : tokens)
    if (t->Kind != cssTokWhitespace)
      out.push_back(t);
  return out;
}

// Evaluates one operand: selector(), a declaration in parentheses, or a nested condition in
// parentheses. Other functions, a null token and a token without children give false.
bool SupportsInParens(const TQuillonCssToken* t, int depth)
{
  if (!t || !t->HasChildren() || depth > kMaxSupportsDepth)
    return false;
  if (t->Kind == cssTokFunctionValue) {
    if (!SameTextAscii(t->Value, "selector"))
      return false;
    return !ParseSelectorList(*t->Children, 0, false).empty();
  }
  if (t->Kind != cssTokParenBlock)
    return false;
  const auto children = WithoutWhitespace(*t->Children);
  if (children.size() >= 2 && children[0]->Kind == cssTokIdent && children[1]->Kind == ':') {
    // A declaration test: the property must be known and the declaration accepted.
    if (!IsPropertyName(children[0]->GetIdent()))
      return false;
    TQuillonStyle style;
    // The declaration is parsed into a throwaway style; if no value remains in it, the declaration
    // was not accepted.
    style.ParseDeclarations(*t->Children, std::string());
    return !style.Values.empty();
  }
  return SupportsCondition(*t->Children, depth + 1);
}

}  // namespace

bool SupportsCondition(const TQuillonCssTokenList& tokens, int depth)
{
  const auto t = WithoutWhitespace(tokens);
  if (t.empty())
    return false;
  if (IsIdent(t[0], "not")) {
    // The kind is checked before negating, since SupportsInParens also returns false for malformed
    // operands. Without the check, not foo would come out true.
    return t.size() == 2 && (t[1]->Kind == cssTokParenBlock || t[1]->Kind == cssTokFunctionValue) &&
           !SupportsInParens(t[1], depth);
  }
  // Operands and keywords alternate, so a well-formed condition has an odd count: (a) and (b) has
  // 3 tokens, while (a) and has 2 and is refused.
  if (t.size() % 2 == 0)
    return false;
  bool result = SupportsInParens(t[0], depth);
  std::string keyword;
  for (size_t i = 1; i + 1 < t.size(); i += 2) {
    const std::string kw = t[i]->GetIdent();
    if (kw != "and" && kw != "or")
      return false;
    // Mixing and with or on one level makes the whole condition false; parentheses are needed to
    // combine them.
    if (!keyword.empty() && kw != keyword)
      return false;
    keyword = kw;
    // Evaluation does not stop once the result is settled, so a bad keyword further on still turns
    // the condition false.
    const bool next = SupportsInParens(t[i + 1], depth);
    result = kw == "and" ? (result && next) : (result || next);
  }
  return result;
}

TQuillonStylesheet::~TQuillonStylesheet()
{
  ClearIndexes();
  // MediaLists owns the individual lists and, being declared later, is destroyed before
  // MediaListLists. The list lists must not free them a second time.
  for (auto& ll : MediaListLists)
    ll->OwnsLists = false;
}

void TQuillonStylesheet::Parse(std::string_view text, const std::string& baseUrl, uint8_t quirksMode,
                               TQuillonMediaQueryListList* media, bool topLevel)
{
  TQuillonCssRawRuleList rules;
  {
    // The rules take the text's tokens over, and the rest go before the rules are read.
    auto tokens = TQuillonCssTokenizer::Tokenize(text);
    rules = TakeCssRuleList(*tokens, topLevel);
  }
  TakeMediaListList(media);
  AddRawRules(rules, baseUrl, quirksMode, media);
}

// Takes ownership once. A list list that is already held is recognised by its pointer, which
// happens whenever rules in a nested block come back through AddRules.
void TQuillonStylesheet::TakeMediaListList(TQuillonMediaQueryListList* media)
{
  if (!media)
    return;
  for (const auto& ll : MediaListLists)
    if (ll.get() == media)
      return;
  media->OwnsLists = false;
  for (TQuillonMediaQueryList* list : media->Lists) {
    // One list can stand in several list lists, so each is looked up first; a second unique_ptr to
    // it would free it twice.
    const bool known = std::any_of(MediaLists.begin(), MediaLists.end(),
                                   [&](const std::unique_ptr<TQuillonMediaQueryList>& l) { return l.get() == list; });
    if (!known)
      MediaLists.emplace_back(list);
  }
  MediaListLists.emplace_back(media);
}

void TQuillonStylesheet::AddRules(const TQuillonCssTokenList& tokens, const std::string& baseUrl, uint8_t quirksMode,
                                  TQuillonMediaQueryListList* media, bool topLevel)
{
  TakeMediaListList(media);
  AddRawRules(ParseCssRuleList(tokens, topLevel), baseUrl, quirksMode, media);
}

void TQuillonStylesheet::AddRawRules(const TQuillonCssRawRuleList& rules, const std::string& baseUrl,
                                     uint8_t quirksMode, TQuillonMediaQueryListList* media)
{
  for (const auto& rule : rules) {
    if (!rule->IsAtRule) {
      AddQualifiedRule(*rule, baseUrl, quirksMode, media);
      continue;
    }
    // Lowercasing the name makes @MEDIA and @media the same rule.
    const int id = GetStringId(AsciiLowerCase(rule->Name));
    if (id == qsid_media) {
      AddMediaRule(*rule, baseUrl, quirksMode, media);
    } else if (id == GetStringId("layer")) {
      // Layer order has no effect here: the block's rules count as if written in place.
      if (rule->Block)
        AddRules(*rule->Block->Children, baseUrl, quirksMode, media, false);
    } else if (id == qsid_supports) {
      // The condition is decided once, while rules are added, and a failing block leaves nothing
      // behind. Media conditions are kept instead and can be evaluated again.
      if (rule->Block && SupportsCondition(*rule->Prelude, 0))
        AddRules(*rule->Block->Children, baseUrl, quirksMode, media, false);
    } else if (id == qsid_font_face) {
      if (rule->Block && FontFaces)
        if (auto entry = ParseFontFace(*rule->Block->Children, baseUrl))
          FontFaces->push_back(std::move(entry));
    }
    // @charset, @import and every other at-rule are ignored: the program's pages bring each
    // sheet in through style and link elements.
  }
}

bool TQuillonStylesheet::AddQualifiedRule(TQuillonCssRawRule& rule, const std::string& baseUrl,
                                          uint8_t quirksMode, TQuillonMediaQueryListList* media)
{
  // The prelude is read where it is (it holds component values already) and freed as it is read.
  TQuillonCssSelectorList selectors = TakeSelectorList(*rule.Prelude, 0, quirksMode == StylesheetQuirks);
  if (selectors.empty())
    return false;
  auto style = std::make_unique<TQuillonStyle>();
  if (rule.Block)
    style->ParseDeclarations(*rule.Block->Children, baseUrl);
  // The raw pointer is taken before the move. For h1, h2 { } one style is stored and two selectors
  // point to it.
  TQuillonStyle* shared = style.get();
  Styles.push_back(std::move(style));
  for (auto& selector : selectors) {
    selector->Style = shared;
    selector->Media = media;
    selector->CalcSpecificity();
    AddSelector(std::move(selector));
  }
  return true;
}

void TQuillonStylesheet::AddSelector(std::unique_ptr<TQuillonCssSelector> selector)
{
  // The counter runs on across nested blocks and later Parse calls, so Order reflects the sequence
  // in which rules were added to the sheet.
  selector->Order = SelectorCount++;
  Selectors.push_back(std::move(selector));
}

void TQuillonStylesheet::AddMediaRule(const TQuillonCssRawRule& rule, const std::string& baseUrl, uint8_t quirksMode,
                                      TQuillonMediaQueryListList* media)
{
  if (!rule.Block)
    return;
  TQuillonMediaQueryList* list = ParseMediaQueryListTokens(*rule.Prelude).release();
  MediaLists.emplace_back(list);
  auto ll = std::make_unique<TQuillonMediaQueryListList>();
  ll->OwnsLists = false;
  // The new list list repeats the outer conditions and adds its own. A rule in @media print inside
  // @media (min-width: 600px) therefore carries two lists.
  if (media)
    for (TQuillonMediaQueryList* outer : media->Lists)
      ll->Add(outer);
  ll->Add(list);
  TQuillonMediaQueryListList* nested = ll.get();
  // The sheet must hold the list list before AddRules runs; otherwise TakeMediaListList would
  // adopt the same pointer again.
  MediaListLists.push_back(std::move(ll));
  AddRules(*rule.Block->Children, baseUrl, quirksMode, nested, false);
}

// Sorting comes first because the index lists are filled in the order of Selectors and so inherit
// the cascade order. Rules added afterwards are missing from the indexes until this runs again.
void TQuillonStylesheet::SortSelectors()
{
  SortCssSelectors(Selectors);
  BuildIndexes();
}

void TQuillonStylesheet::ClearIndexes()
{
  tagIndex_.clear();
  classIndex_.clear();
  idIndex_.clear();
  unindexed_.clear();
  IndexBuilt = false;
}

// Files each selector in exactly one place, by its first id, else its first class, else its tag,
// else as unindexed. So div.note#top is found only under the id top, and p.a.b only under the
// class a. A caller must therefore combine the lists for an element's id, each of its classes and
// its tag with the unindexed ones.
void TQuillonStylesheet::BuildIndexes()
{
  ClearIndexes();
  for (const auto& selector : Selectors) {
    TQuillonCssSelector* s = selector.get();
    const TQuillonCompoundSelector& subject = *s->Compound;
    const TQuillonAttrSelector* firstId = nullptr;
    const TQuillonAttrSelector* firstClass = nullptr;
    for (const TQuillonAttrSelector& c : subject.Conditions) {
      if (!firstId && c.Kind == TQuillonSelectorKind::skId)
        firstId = &c;
      if (!firstClass && c.Kind == TQuillonSelectorKind::skClass)
        firstClass = &c;
    }
    if (firstId)
      idIndex_[firstId->NameId].push_back(s);
    else if (firstClass)
      classIndex_[firstClass->NameId].push_back(s);
    else if (subject.TagId != UniversalNameId)
      tagIndex_[subject.TagId].push_back(s);
    else
      unindexed_.push_back(s);
  }
  IndexBuilt = true;
}

namespace {

// The returned pointer leads into the index and is valid until the indexes are cleared or rebuilt.
const std::vector<TQuillonCssSelector*>* Lookup(bool built,
                                                const std::unordered_map<int32_t, std::vector<TQuillonCssSelector*>>& index,
                                                int32_t key)
{
  if (!built)
    return nullptr;
  auto it = index.find(key);
  return it == index.end() ? nullptr : &it->second;
}

}  // namespace

const std::vector<TQuillonCssSelector*>* TQuillonStylesheet::GetSelectorsByTag(int32_t tagId) const
{
  return Lookup(IndexBuilt, tagIndex_, tagId);
}

const std::vector<TQuillonCssSelector*>* TQuillonStylesheet::GetSelectorsByClass(int32_t classId) const
{
  return Lookup(IndexBuilt, classIndex_, classId);
}

const std::vector<TQuillonCssSelector*>* TQuillonStylesheet::GetSelectorsById(int32_t idId) const
{
  return Lookup(IndexBuilt, idIndex_, idId);
}

// Once the indexes are built this is non-null even if the list is empty, unlike the keyed lookups.
const std::vector<TQuillonCssSelector*>* TQuillonStylesheet::GetUnindexedSelectors() const
{
  return IndexBuilt ? &unindexed_ : nullptr;
}

void TQuillonStylesheet::ApplyMediaFeatures(const TQuillonMediaFeatures& features)
{
  for (auto& ll : MediaListLists)
    ll->ApplyMediaFeatures(features);
}

// Compares the outcome of each list list as a whole. With a condition of min-width: 600px, going
// from 500px to 550px fails both times and is no change, while going to 700px is one.
bool TQuillonStylesheet::IsMediaChanged(const TQuillonMediaFeatures& oldFeatures,
                                        const TQuillonMediaFeatures& newFeatures) const
{
  for (const auto& ll : MediaListLists)
    if (ll->MatchesAll(oldFeatures) != ll->MatchesAll(newFeatures))
      return true;
  return false;
}
