// Selectors: the parsed form of a selector list, the parser that builds it from component values,
// the specificity of each selector and the stable sort into cascade order. Matching belongs to
// the elements. Every name is a string id.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "Quillon.CssTokenizer.h"

class TQuillonStyle;
class TQuillonMediaQueryListList;
class TQuillonCssSelector;

enum class TQuillonSelectorKind : uint8_t { skClass, skId, skAttribute, skPseudoClass, skPseudoElement };

// Compared A first, then B, C and D. A stays 0 for selectors.
struct TQuillonSpecificity {
  int32_t A = 0, B = 0, C = 0, D = 0;
};

struct TQuillonAnB {
  int32_t A = 0, B = 0;
  bool Valid = false;
};

using TQuillonCssSelectorList = std::vector<std::unique_ptr<TQuillonCssSelector>>;

// One condition of a compound selector.
struct TQuillonAttrSelector {
  TQuillonSelectorKind Kind = TQuillonSelectorKind::skClass;
  int32_t NamespaceId = 0;  // kept, never matched
  // Class and id names as written (lowered in quirks mode); every other name lowered.
  int32_t NameId = 0;
  std::string Value;     // class or id name, attribute value (lowered when CaseInsensitive), lang text
  int32_t Operator = 0;  // 0 presence, or '=', '~', '|', '^', '$', '*'
  bool CaseInsensitive = false;
  // The argument of is, where, not, and of nth-child / nth-last-child with an "of" clause.
  std::unique_ptr<TQuillonCssSelectorList> Selectors;
  int32_t A = 0, B = 0;  // An+B of the nth pseudo-classes
  bool IsWhere = false;  // where is stored as "is" with this flag
};

struct TQuillonCompoundSelector {
  int32_t NamespaceId = 0;  // kept, never matched
  int32_t TagId = 0;        // UniversalNameId for "*" and for a compound without a type selector
  std::vector<TQuillonAttrSelector> Conditions;
};

// One step of a complex selector; the object a caller holds is the rightmost step (the subject)
// and owns the chain to its left.
class TQuillonCssSelector {
public:
  TQuillonCssSelector();
  ~TQuillonCssSelector();
  TQuillonCssSelector(const TQuillonCssSelector&) = delete;
  TQuillonCssSelector& operator=(const TQuillonCssSelector&) = delete;

  TQuillonSpecificity Specificity;  // of the chain from this step leftwards, after CalcSpecificity
  int32_t Order = 0;                // source order within the sheet
  std::unique_ptr<TQuillonCssSelector> Left;
  std::unique_ptr<TQuillonCompoundSelector> Compound;
  int32_t Combinator = ' ';                  // ' ', '>', '+' or '~' between Left and this step
  TQuillonStyle* Style = nullptr;             // the rule's declarations; not owned
  TQuillonMediaQueryListList* Media = nullptr;  // not owned; null outside any media condition

  // Specificity of every step of the chain and of every selector nested in its conditions.
  void CalcSpecificity();
  // Some compound of the chain has a condition of this kind (named `name`, ASCII
  // case-insensitively, unless name is empty).
  bool HasCondition(TQuillonSelectorKind kind, std::string_view name) const;
};

struct TQuillonUsedSelector {
  TQuillonCssSelector* Selector = nullptr;  // not owned
  bool Applied = false;

  static TQuillonUsedSelector Create(TQuillonCssSelector* selector, bool applied) { return {selector, applied}; }
};

// Flag bits of ParseSelectorList.
constexpr uint8_t SelectorListForgiving = 1;
constexpr uint8_t SelectorListNoPseudoElements = 2;

// Parses component values into selectors. Not forgiving: an invalid member empties the whole
// list. Forgiving: only invalid members are dropped. Quirks lowers class and id names. Never
// raises.
TQuillonCssSelectorList ParseSelectorList(const TQuillonCssTokenList& tokens, uint8_t flags, bool quirks);
// The same, freeing the tokens (when the list owns them) as the selectors are read: the list is
// left empty.
TQuillonCssSelectorList TakeSelectorList(TQuillonCssTokenList& tokens, uint8_t flags, bool quirks);
// The whole text of a selector list, tokenized and nested first.
TQuillonCssSelectorList ParseSelectorText(std::string_view text, uint8_t flags, bool quirks);
int CompareSpecificity(const TQuillonSpecificity& x, const TQuillonSpecificity& y);
// Ascending specificity, equal specificity in ascending Order; stable.
void SortCssSelectors(TQuillonCssSelectorList& list);
void SortCssSelectors(std::vector<TQuillonCssSelector*>& list);
TQuillonAnB ParseAnB(std::string_view text);
// The token shared by every look-ahead past the end of a token list.
const TQuillonCssToken* CssEofToken();
