// Media query lists (the prelude of @media rules and the media attribute of style and link
// elements), evaluated three-valued against the media features the container reports, and the
// per-rule-group record of whether every list around it currently matches.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "Quillon.CssTokenizer.h"
#include "Quillon.Types.h"

// Three-valued results.
constexpr uint8_t MqFalse = 0;
constexpr uint8_t MqTrue = 1;
constexpr uint8_t MqUnknown = 2;

// Comparison codes of a feature test.
constexpr int32_t MqLessEqual = 1;
constexpr int32_t MqGreaterEqual = 2;
constexpr int32_t MqNotEqual = 3;
constexpr int32_t MqLess = '<';
constexpr int32_t MqEqual = '=';
constexpr int32_t MqGreater = '>';

uint8_t MqNot(uint8_t a);
uint8_t MqAnd(uint8_t a, uint8_t b);
uint8_t MqOr(uint8_t a, uint8_t b);
// a op b in double precision; "<=", ">=" and "=" allow a difference below 1e-5.
bool CompareMediaValues(float a, int32_t op, float b);
int32_t FlipMediaOperator(int32_t op);

class TQuillonMediaCondition;

class TQuillonMediaFeature {
public:
  std::string Name;  // lowered, without min-/max-
  float Value = 0;   // pixels, dpi, ratio, integer or a keyword's string id
  float Value2 = 0;  // second value of a double range
  int32_t Operator = 0;
  int32_t Operator2 = 0;

  bool Evaluate(const TQuillonMediaFeatures& features) const;
};

class TQuillonMediaInParens {
public:
  uint8_t Kind = 0;  // 0 feature, 1 nested condition, 2 general enclosed
  std::unique_ptr<TQuillonMediaFeature> Feature;
  std::unique_ptr<TQuillonMediaCondition> Condition;

  uint8_t Evaluate(const TQuillonMediaFeatures& features) const;
};

class TQuillonMediaCondition {
public:
  int32_t Operator;  // a string id: and, or, not
  std::vector<std::unique_ptr<TQuillonMediaInParens>> Items;

  TQuillonMediaCondition();
  uint8_t Evaluate(const TQuillonMediaFeatures& features) const;
};

class TQuillonMediaQuery {
public:
  bool Negated = true;
  // 0 unknown type, else 1 + the position in all;print;screen;tty;tv;projection;handheld;
  // braille;embossed;aural;speech. A new query reads as "not all".
  int32_t MediaType = 1;
  std::unique_ptr<TQuillonMediaCondition> Condition;

  uint8_t Evaluate(const TQuillonMediaFeatures& features) const;
};

class TQuillonMediaQueryList {
public:
  std::vector<std::unique_ptr<TQuillonMediaQuery>> Queries;  // empty matches everything

  bool Matches(const TQuillonMediaFeatures& features) const;
};

// The media lists that all apply to one group of rules.
class TQuillonMediaQueryListList {
public:
  TQuillonMediaQueryListList() = default;
  ~TQuillonMediaQueryListList();
  TQuillonMediaQueryListList(const TQuillonMediaQueryListList&) = delete;
  TQuillonMediaQueryListList& operator=(const TQuillonMediaQueryListList&) = delete;

  std::vector<TQuillonMediaQueryList*> Lists;
  bool OwnsLists = true;  // a style sheet that takes the list list over owns the lists itself
  bool IsUsed = false;

  void Add(TQuillonMediaQueryList* list) { Lists.push_back(list); }
  bool GetIsUsed() const { return IsUsed; }
  // IsUsed := every list matches; answers whether IsUsed changed.
  bool ApplyMediaFeatures(const TQuillonMediaFeatures& features);
  // Every list matches under the features; IsUsed is not touched.
  bool MatchesAll(const TQuillonMediaFeatures& features) const;
};

std::unique_ptr<TQuillonMediaQueryList> ParseMediaQueryList(std::string_view text);
// The tokens are copied, not consumed.
std::unique_ptr<TQuillonMediaQueryList> ParseMediaQueryListTokens(const TQuillonCssTokenList& tokens);
