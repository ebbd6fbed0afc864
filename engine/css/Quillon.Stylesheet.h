// One style sheet: the selectors of its style rules, one declaration block per rule, the media
// conditions the rules stand under, and the indexes through which an element finds the selectors
// that can match it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "Quillon.CssParser.h"
#include "Quillon.CssSelector.h"
#include "Quillon.FontFace.h"
#include "Quillon.MediaQuery.h"
#include "Quillon.Style.h"

// The document's quirks mode as its byte: 0 no quirks, 1 quirks, 2 limited quirks. Only quirks
// lowers class and id names in selectors.
constexpr uint8_t StylesheetQuirks = 1;

class TQuillonStylesheet {
public:
  TQuillonStylesheet() = default;
  ~TQuillonStylesheet();
  TQuillonStylesheet(const TQuillonStylesheet&) = delete;
  TQuillonStylesheet& operator=(const TQuillonStylesheet&) = delete;

  TQuillonCssSelectorList Selectors;  // source order, then cascade order after SortSelectors
  std::vector<std::unique_ptr<TQuillonStyle>> Styles;
  std::vector<std::unique_ptr<TQuillonMediaQueryListList>> MediaListLists;
  std::vector<std::unique_ptr<TQuillonMediaQueryList>> MediaLists;
  int32_t SelectorCount = 0;
  bool IndexBuilt = false;
  // When set, @font-face rules add their entries here; not owned.
  std::vector<std::unique_ptr<TQuillonFontFaceEntry>>* FontFaces = nullptr;

  // Adds the rules of a text. A given media list list is taken over by the sheet.
  void Parse(std::string_view text, const std::string& baseUrl, uint8_t quirksMode,
             TQuillonMediaQueryListList* media, bool topLevel);
  void AddRules(const TQuillonCssTokenList& tokens, const std::string& baseUrl, uint8_t quirksMode,
                TQuillonMediaQueryListList* media, bool topLevel);
  // Cascade order, then the indexes.
  void SortSelectors();

  // Null when the key has no list or the indexes are not built.
  const std::vector<TQuillonCssSelector*>* GetSelectorsByTag(int32_t tagId) const;
  const std::vector<TQuillonCssSelector*>* GetSelectorsByClass(int32_t classId) const;
  const std::vector<TQuillonCssSelector*>* GetSelectorsById(int32_t idId) const;
  const std::vector<TQuillonCssSelector*>* GetUnindexedSelectors() const;

  void ApplyMediaFeatures(const TQuillonMediaFeatures& features);
  // Some media list list matches under one feature set and not under the other.
  bool IsMediaChanged(const TQuillonMediaFeatures& oldFeatures, const TQuillonMediaFeatures& newFeatures) const;

private:
  using Index = std::unordered_map<int32_t, std::vector<TQuillonCssSelector*>>;

  // The rules parsed from a text's tokens.
  void AddRawRules(const TQuillonCssRawRuleList& rules, const std::string& baseUrl, uint8_t quirksMode,
                   TQuillonMediaQueryListList* media);
  // Reads the rule's selectors out of its prelude, which is left empty.
  bool AddQualifiedRule(TQuillonCssRawRule& rule, const std::string& baseUrl, uint8_t quirksMode,
                        TQuillonMediaQueryListList* media);
  void AddMediaRule(const TQuillonCssRawRule& rule, const std::string& baseUrl, uint8_t quirksMode,
                    TQuillonMediaQueryListList* media);
  void AddSelector(std::unique_ptr<TQuillonCssSelector> selector);
  void TakeMediaListList(TQuillonMediaQueryListList* media);
  void BuildIndexes();
  void ClearIndexes();

  Index tagIndex_, classIndex_, idIndex_;
  std::vector<TQuillonCssSelector*> unindexed_;
};

// An @supports condition over its prelude; depth counts nested parentheses.
bool SupportsCondition(const TQuillonCssTokenList& tokens, int depth);
