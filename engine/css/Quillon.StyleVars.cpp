// Custom properties and var(): references are substituted per element from the custom
// properties that the element or its nearest ancestor declares, and the result is parsed as an
// ordinary declaration. Cycles, long chains, deep nesting and runaway growth end a run.
#include <algorithm>

#include "Base.SysUtils.h"
#include "Quillon.StringId.h"
#include "Quillon.Style.h"

// Custom properties inherit, so the nearest element whose declared style holds a token value wins,
// the element itself first. Elements without a declared style are stepped over, and null means no
// ancestor declares the property. The list still belongs to that style, which is why callers clone
// it before changing it.
const TQuillonCssTokenList* FindCustomProperty(const TQuillonStyleElement* element, int customPropertyId)
{
  for (const TQuillonStyleElement* e = element; e; e = e->ParentElement()) {
    const TQuillonStyle* style = e->DeclaredStyle();
    if (!style)
      continue;
    const TQuillonPropertyValue& v = style->GetProperty(customPropertyId);
    if (v.Kind == TQuillonValueKind::vkTokens && v.TokenList)
      return v.TokenList.get();
  }
  return nullptr;
}

// Accepts a name such as --a, alone or followed by a comma and a fallback. The bare name -- is
// refused by the length test. In var(--a,) the count is 2, so the fallback check is skipped and an
// empty fallback is valid.
bool IsValidVarArguments(const TQuillonCssTokenList& arguments)
{
  if (arguments.Empty())
    return false;
  const TQuillonCssToken* name = arguments[0];
  if (name->Kind != cssTokIdent || name->Value.size() <= 2 || name->Value.compare(0, 2, "--") != 0)
    return false;
  if (arguments.Count() > 1 && arguments[1]->Kind != ',')
    return false;
  if (arguments.Count() > 2 && !IsValidDeclarationValue(arguments, 2))
    return false;
  return true;
}

// Counts the tokens at all levels and raises maxDepth to the deepest level reached, starting from
// depth. For a f(b c) at depth 0 the count is 2 + 2 = 4 and maxDepth becomes 1. An empty child
// list adds no level.
int CountTokensDeep(const TQuillonCssTokenList& list, int depth, int& maxDepth)
{
  if (maxDepth < depth)
    maxDepth = depth;
  int count = list.Count();
  for (const TQuillonCssToken* t : list)
    if (t->HasChildren() && !t->Children->Empty())
      count += CountTokensDeep(*t->Children, depth + 1, maxDepth);
  return count;
}

bool ContainsUrlToken(const TQuillonCssTokenList& list)
{
  for (const TQuillonCssToken* t : list) {
    if (t->Kind == cssTokUrl)
      return true;
    // A URL can also arrive as a url() function with child tokens, so both forms have to be looked
    // for.
    if (t->HasChildren() && !t->Children->Empty()) {
      if (t->Kind == cssTokFunctionValue && SameText(t->Value, "url"))
        return true;
      if (ContainsUrlToken(*t->Children))
        return true;
    }
  }
  return false;
}

// A cheap test on the raw text. It also says yes to var( inside a string or at the end of a longer
// name; the tokens decide later.
bool ContainsVarCall(std::string_view text)
{
  for (size_t i = 0; i + 4 <= text.size(); ++i)
    if (SameText(text.substr(i, 4), "var("))
      return true;
  return false;
}

// Finds the declaration by the identity of its token list, so tokens must be the pointer
// FindCustomProperty returned. A clone would match nothing and give an empty URL. For token
// values, StringValue holds the base URL.
std::string FindCustomPropertyBaseUrl(const TQuillonStyleElement* element, int customPropertyId,
                                      const TQuillonCssTokenList* tokens)
{
  for (const TQuillonStyleElement* e = element; e; e = e->ParentElement()) {
    const TQuillonStyle* style = e->DeclaredStyle();
    if (!style)
      continue;
    const TQuillonPropertyValue& v = style->GetProperty(customPropertyId);
    if (v.Kind == TQuillonValueKind::vkTokens && v.TokenList && v.TokenList.get() == tokens)
      return v.StringValue;
  }
  return {};
}

namespace {

// Puts the items of source in place of list[index] (which is destroyed); source gives them up.
void ReplaceWith(TQuillonCssTokenList& list, int index, TQuillonCssTokenList& source)
{
  std::vector<TQuillonCssToken*> items = list.Items();
  TQuillonCssToken* old = items[static_cast<size_t>(index)];
  items.erase(items.begin() + index);
  items.insert(items.begin() + index, source.Items().begin(), source.Items().end());
  // Source lets go of the tokens before list takes them, so they never have two owners that would
  // both free them.
  source.ReplaceItemsWithoutFreeing({});
  list.ReplaceItemsWithoutFreeing(std::move(items));
  if (list.OwnsObjects)
    delete old;
}

}  // namespace

// Replaces one reference, searching depth first, and returns true; the caller repeats until it
// gets false. False means that nothing is left, that a reference cannot be substituted, or that
// the run failed, and only resolution.Failed tells the last case apart.
bool SubstituteFirstVar(TQuillonCssTokenList& list, const TQuillonStyleElement* element, std::vector<int>& idStack,
                        int depth, TQuillonVarResolution& resolution)
{
  for (int i = 0; i < list.Count(); ++i) {
    TQuillonCssToken* t = list[i];
    if (t->Kind == cssTokFunctionValue && SameText(t->Value, "var")) {
      TQuillonCssTokenList arguments(true);
      CloneCssTokens(*t->Children, arguments);
      if (!IsValidVarArguments(arguments))
        return false;
      const int id = GetStringId(arguments[0]->Value);
      if (std::find(idStack.begin(), idStack.end(), id) != idStack.end() ||
          static_cast<int>(idStack.size()) >= MaxVarChain) {
        resolution.Failed = true;
        return false;
      }
      if (const TQuillonCssTokenList* found = FindCustomProperty(element, id)) {
        int maxDepth = 0;
        // The subtrahend is capped at Budget + 1, so the budget stops at -1 however large the
        // value is. With 10 left, a count of 50 subtracts 11 and fails, while a count of 10 leaves
        // 0 and passes.
        resolution.Budget -= std::min(CountTokensDeep(*found, depth, maxDepth), resolution.Budget + 1);
        if (resolution.Budget < 0 || maxDepth > MaxVarDepth) {
          resolution.Failed = true;
          return false;
        }
        if (!resolution.UrlFound && ContainsUrlToken(*found)) {
          resolution.UrlFound = true;
          resolution.BaseUrl = FindCustomPropertyBaseUrl(element, id, found);
        }
        TQuillonCssTokenList copy(true);
        CloneCssTokens(*found, copy);
        // The id is on the stack only while its own value is being expanded, so using a property
        // twice side by side is no cycle.
        idStack.push_back(id);
        while (SubstituteFirstVar(copy, element, idStack, depth, resolution)) {
        }
        idStack.pop_back();
        if (resolution.Failed)
          return false;
        ReplaceWith(list, i, copy);
        return true;
      }
      if (arguments.Count() == 1)
        return false;
      // Drops the name, then the comma that has moved to index 0. References inside the fallback
      // are left for the caller's next round.
      arguments.Delete(0);
      arguments.Delete(0);
      ReplaceWith(list, i, arguments);
      return true;
    }
    if (t->HasChildren() && !t->Children->Empty()) {
      if (SubstituteFirstVar(*t->Children, element, idStack, depth + 1, resolution))
        return true;
      // Without a failure, an unresolvable reference inside a child list does not end the search
      // here; the next sibling is tried.
      if (resolution.Failed)
        return false;
    }
  }
  return false;
}

// Returns false when this list's own level stopped early. References in child lists do not affect
// the result unless the run failed.
bool SubstituteAllVars(TQuillonCssTokenList& list, const TQuillonStyleElement* element, std::vector<int>& idStack,
                       int depth, TQuillonVarResolution& resolution)
{
  // The list is rebuilt once: tokens that stay are carried over, each substituted reference is
  // replaced by its (already substituted) value. At the first reference that cannot be
  // substituted the rest is carried over as it stands.
  std::vector<TQuillonCssToken*> items = list.Items();
  std::vector<TQuillonCssToken*> result;
  result.reserve(items.size());
  bool completed = true;
  size_t i = 0;
  // Carries over everything from index i on, including the token at i. Where that token has
  // already been deleted, i must be advanced first, or a freed pointer would return to the list.
  auto stop = [&]() {
    result.insert(result.end(), items.begin() + static_cast<std::ptrdiff_t>(i), items.end());
    completed = false;
  };
  for (; i < items.size(); ++i) {
    TQuillonCssToken* t = items[i];
    if (t->Kind == cssTokFunctionValue && SameText(t->Value, "var")) {
      TQuillonCssTokenList arguments(true);
      CloneCssTokens(*t->Children, arguments);
      if (!IsValidVarArguments(arguments)) {
        stop();
        break;
      }
      const int id = GetStringId(arguments[0]->Value);
      if (std::find(idStack.begin(), idStack.end(), id) != idStack.end() ||
          static_cast<int>(idStack.size()) >= MaxVarChain) {
        resolution.Failed = true;
        stop();
        break;
      }
      TQuillonCssTokenList replacement(true);
      bool replacementCompleted;
      if (const TQuillonCssTokenList* found = FindCustomProperty(element, id)) {
        int maxDepth = 0;
        // Counting starts at the depth of the reference, so the limit applies to the nesting the
        // value will have once in place. The budget is shared by the whole run, so repeated use of
        // one value is charged each time.
        resolution.Budget -= std::min(CountTokensDeep(*found, depth, maxDepth), resolution.Budget + 1);
        if (resolution.Budget < 0 || maxDepth > MaxVarDepth) {
          resolution.Failed = true;
          stop();
          break;
        }
        // The value is tested before its own references are expanded, so an outer URL takes
        // precedence over one nested further in. The first one found sets the base URL for the
        // whole result.
        if (!resolution.UrlFound && ContainsUrlToken(*found)) {
          resolution.UrlFound = true;
          resolution.BaseUrl = FindCustomPropertyBaseUrl(element, id, found);
        }
        CloneCssTokens(*found, replacement);
        idStack.push_back(id);
        replacementCompleted = SubstituteAllVars(replacement, element, idStack, depth, resolution);
        idStack.pop_back();
        if (resolution.Failed) {
          stop();
          break;
        }
      } else {
        if (arguments.Count() == 1) {
          stop();
          break;
        }
        arguments.Delete(0);
        arguments.Delete(0);
        replacement.ReplaceItemsWithoutFreeing(arguments.Items());
        arguments.ReplaceItemsWithoutFreeing({});
        // The fallback is not part of the property's value, so the id is not pushed here.
        replacementCompleted = SubstituteAllVars(replacement, element, idStack, depth, resolution);
        if (resolution.Failed) {
          // The fallback's substitutions so far stand, as they would in place.
          result.insert(result.end(), replacement.Items().begin(), replacement.Items().end());
          replacement.ReplaceItemsWithoutFreeing({});
          delete t;
          ++i;
          stop();
          break;
        }
      }
      // What was put in stands where the reference stood; an unresolved reference at its top
      // level ends this list there, as it would on a fresh search.
      result.insert(result.end(), replacement.Items().begin(), replacement.Items().end());
      replacement.ReplaceItemsWithoutFreeing({});
      delete t;
      // With --a: x var(--none) and --b declared, var(--a) var(--b) becomes x var(--none)
      // var(--b): the inner stop also ends this list, and --b stays unexpanded.
      if (!replacementCompleted) {
        ++i;
        stop();
        break;
      }
      continue;
    }
    if (t->HasChildren() && !t->Children->Empty()) {
      // The result is ignored on purpose: an unresolved reference inside a function or block does
      // not stop its siblings.
      SubstituteAllVars(*t->Children, element, idStack, depth + 1, resolution);
      if (resolution.Failed) {
        stop();
        break;
      }
    }
    result.push_back(t);
  }
  // Until this point list still holds pointers to deleted references, so every way out of the loop
  // must pass through here.
  list.ReplaceItemsWithoutFreeing(std::move(result));
  return completed;
}

void ResolveVarTokens(int propertyId, TQuillonCssTokenList& list, const TQuillonStyleElement* element,
                      std::string& varBaseUrl)
{
  TQuillonVarResolution resolution = TQuillonVarResolution::Init();
  // Starting with the property itself makes --a: var(--a) a cycle at the first reference.
  std::vector<int> idStack{propertyId};
  SubstituteAllVars(list, element, idStack, 0, resolution);
  if (resolution.UrlFound)
    varBaseUrl = resolution.BaseUrl;
}

void TQuillonStyle::SubstituteVariables(const TQuillonStyleElement* element)
{
  if (!HasVarReferences)
    return;
  // AddProperty may change Values, so the ids are collected first and each one is looked up again.
  std::vector<int> ids;
  ids.reserve(Values.size());
  for (const auto& entry : Values)
    ids.push_back(entry.first);
  for (int id : ids) {
    auto it = Values.find(id);
    if (it == Values.end())
      continue;
    TQuillonPropertyValue& stored = it->second;
    if (!stored.HasVar || stored.Kind != TQuillonValueKind::vkTokens || !stored.TokenList)
      continue;
    std::string baseUrl = stored.StringValue;
    ResolveVarTokens(id, *stored.TokenList, element, baseUrl);
    // The parsed values may replace the stored one while the parser still reads the tokens:
    // parse a copy.
    TQuillonCssTokenList tokens(true);
    CloneCssTokens(*stored.TokenList, tokens);
    // Important and Order are read out before AddProperty, which may replace the stored value.
    // FixedOrder carries the original position through that one call and is then reset.
    const bool important = stored.Important;
    FixedOrder = stored.Order;
    AddProperty(id, tokens, baseUrl, important);
    FixedOrder = 0;
  }
}

// Without an element or a var( the text comes back unchanged; otherwise it is written anew from
// its tokens. The stack starts empty because the text belongs to no property.
std::string ResolveVarReferences(std::string_view text, const TQuillonStyleElement* element)
{
  if (!element || !ContainsVarCall(text))
    return std::string(text);
  auto list = ParseCssTokens(text, cpfNest);
  TQuillonVarResolution resolution = TQuillonVarResolution::Init();
  std::vector<int> idStack;
  SubstituteAllVars(*list, element, idStack, 0, resolution);
  std::string result;
  CssTokensToText(result, *list, 0, -1, false);
  return result;
}
