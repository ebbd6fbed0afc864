// Declarations in parsed form. A TQuillonStyle is one declaration block (a rule's block, a
// style attribute, an element's declared style); each declared longhand is one
// TQuillonPropertyValue keyed by the property's string id. Values are parsed when the block is
// read (lengths, colours, keyword indexes, lists) and shorthands are expanded into longhands, so
// readers look up longhands and never parse text. Values with var() and calc() values that need
// element metrics stay as tokens until an element resolves them.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "Quillon.CssLength.h"
#include "Quillon.CssParser.h"
#include "Quillon.CssTokenizer.h"
#include "Quillon.StyleElement.h"
#include "Quillon.WebColor.h"

enum class TQuillonValueKind : uint8_t {
  vkNone,
  vkInherit,
  vkKeyword,
  vkKeywordList,
  vkLength,
  vkLengthList,
  vkNumber,
  vkColor,
  vkString,
  vkStringList,
  vkSizeList,
  vkTokens
};

// One declared value. The record owns its lists; it moves but does not copy, so exactly one
// owner frees them. Copy() makes an independent deep copy; a style hands out const references.
struct TQuillonPropertyValue {
  TQuillonValueKind Kind = TQuillonValueKind::vkNone;
  bool Important = false;
  bool HasVar = false;        // vkTokens: var() references still to substitute
  bool CalcDeferred = false;  // vkTokens: calc()/min()/max()/clamp() needing element metrics
  int32_t Order = 0;          // declaration order in the block; larger is later
  int32_t IntValue = 0;
  float NumberValue = 0;
  TQuillonCssLength LengthValue;
  TQuillonWebColor ColorValue;
  std::string StringValue;  // vkString payload; the base URL of a vkTokens value
  std::unique_ptr<std::vector<int32_t>> IntList;
  std::unique_ptr<std::vector<TQuillonCssLength>> LengthList;
  std::unique_ptr<std::vector<std::string>> StringList;
  std::unique_ptr<std::vector<TQuillonCssSize>> SizeList;
  std::unique_ptr<TQuillonCssTokenList> TokenList;

  TQuillonPropertyValue() = default;
  TQuillonPropertyValue(TQuillonPropertyValue&&) noexcept = default;
  TQuillonPropertyValue& operator=(TQuillonPropertyValue&&) noexcept = default;
  TQuillonPropertyValue(const TQuillonPropertyValue&) = delete;
  TQuillonPropertyValue& operator=(const TQuillonPropertyValue&) = delete;

  static TQuillonPropertyValue Init() { return {}; }
  static TQuillonPropertyValue CreateInherit(bool important);
  static TQuillonPropertyValue CreateKeyword(int32_t value, bool important);
  static TQuillonPropertyValue CreateLength(const TQuillonCssLength& value, bool important);
  static TQuillonPropertyValue CreateNumber(float value, bool important);
  static TQuillonPropertyValue CreateColor(const TQuillonWebColor& value, bool important);
  static TQuillonPropertyValue CreateString(std::string value, bool important);
  static TQuillonPropertyValue CreateKeywordList(std::unique_ptr<std::vector<int32_t>> list, bool important);
  static TQuillonPropertyValue CreateLengthList(std::unique_ptr<std::vector<TQuillonCssLength>> list, bool important);
  static TQuillonPropertyValue CreateStringList(std::unique_ptr<std::vector<std::string>> list, bool important);
  static TQuillonPropertyValue CreateSizeList(std::unique_ptr<std::vector<TQuillonCssSize>> list, bool important);
  static TQuillonPropertyValue CreateTokens(std::unique_ptr<TQuillonCssTokenList> list, bool important, bool hasVar);

  // A deep copy: the lists are duplicated, tokens cloned.
  static TQuillonPropertyValue Copy(const TQuillonPropertyValue& source);
  void FreeLists();
};

// Metrics that relative units in calc(), min(), max() and clamp() resolve against, in pixels.
// Ex or Ch 0 means unknown.
struct TQuillonCalcContext {
  float Em = 0, Rem = 0, Ex = 0, Ch = 0, ViewportWidth = 0, ViewportHeight = 0;
};

class TQuillonStyle {
public:
  TQuillonStyle() = default;
  ~TQuillonStyle() = default;
  TQuillonStyle(const TQuillonStyle&) = delete;
  TQuillonStyle& operator=(const TQuillonStyle&) = delete;

  // Clears the declarations; FixedOrder is kept.
  void Clear();
  // Adds the declarations of a block's text (a style attribute, an anonymous box's style).
  void Parse(std::string_view text, const std::string& baseUrl);
  // Adds the declarations of an already tokenised block (component values).
  void ParseDeclarations(const TQuillonCssTokenList& list, const std::string& baseUrl);
  // One declaration given as the value text alone (presentational attributes); "!important"
  // in the text is not recognised.
  void AddPropertyText(int propertyId, std::string_view text, const std::string& baseUrl, bool important);
  // The declaration parser: value is a list of component values without whitespace. The list is
  // never taken over or changed.
  void AddProperty(int propertyId, const TQuillonCssTokenList& value, const std::string& baseUrl, bool important);

  // The stored value, or a vkNone value; the reference stays valid until the style changes.
  const TQuillonPropertyValue& GetProperty(int propertyId) const;
  bool HasProperty(int propertyId) const { return Values.count(propertyId) != 0; }

  // Merges another block into this one, in cascade order.
  void Combine(const TQuillonStyle& other);

  void AddValue(int propertyId, TQuillonPropertyValue&& value);
  void SetValue(int propertyId, TQuillonPropertyValue&& value, int32_t order);
  void AddInherit(int propertyId, bool important);
  void AddLength(int propertyId, const TQuillonCssToken* token, std::string_view keywords, int flags, bool important);

  // var(): substitutes and parses again every stored value with references, for the element.
  void SubstituteVariables(const TQuillonStyleElement* element);
  // Deferred calc: parses the stored token value of the property again with the metrics.
  void ResolveDeferredProperty(int propertyId, const TQuillonCalcContext& context);
  void ResolveDeferredProperties(const TQuillonCalcContext& context);

  // Expansion routines of shorthands and list-valued longhands; each stores every longhand or
  // nothing, except text-decoration, text-emphasis and the grid line pairs.
  void AddBoxLengths(int firstId, const TQuillonCssLength* lengths, int count, bool important);
  void AddBoxKeywords(int firstId, const int32_t* keywords, int count, bool important);
  void AddBoxColors(int firstId, const TQuillonWebColor* colors, int count, bool important);
  void ParseBackground(const TQuillonCssTokenList& value, const std::string& baseUrl, bool important);
  void ParseBackgroundImage(const TQuillonCssTokenList& value, const std::string& baseUrl, bool important);
  void ParseBackgroundPosition(const TQuillonCssTokenList& value, bool important);
  void ParseBackgroundSize(const TQuillonCssTokenList& value, bool important);
  void ParseBackgroundKeywordList(int propertyId, const TQuillonCssTokenList& value, bool important);
  void ParseBorder(const TQuillonCssTokenList& value, bool important);
  void ParseOutline(const TQuillonCssTokenList& value, bool important);
  void ParseBorderSide(int propertyId, const TQuillonCssTokenList& value, bool important);
  void ParseBorderRadius(const TQuillonCssTokenList& value, bool important);
  void ParseListStyle(const TQuillonCssTokenList& value, const std::string& baseUrl, bool important);
  void ParseFont(const TQuillonCssTokenList& value, bool important);
  void ParseTextDecoration(const TQuillonCssTokenList& value, bool important);
  void ParseTextDecorationLine(const TQuillonCssTokenList& value, bool important);
  void ParseTextEmphasis(const TQuillonCssTokenList& value, bool important);
  void ParseTextEmphasisPosition(const TQuillonCssTokenList& value, bool important);
  void ParseFlex(const TQuillonCssTokenList& value, bool important);
  void ParseFlexFlow(const TQuillonCssTokenList& value, bool important);
  void ParseAlignment(int propertyId, const TQuillonCssTokenList& value, bool important);
  void ParseGridTemplate(int propertyId, const TQuillonCssTokenList& value, bool important);
  void ParseGridLine(int propertyId, const TQuillonCssTokenList& value, bool important);

  std::unordered_map<int32_t, TQuillonPropertyValue> Values;
  int32_t DeclarationCount = 0;
  int32_t FixedOrder = 0;
  bool HasVarReferences = false;
  bool HasDeferredCalc = false;

  // A block of its own with a deep copy of every declaration.
  std::shared_ptr<TQuillonStyle> Clone() const;
  // The same declarations, in the same order, with the same values (floats bit for bit).
  bool SameAs(const TQuillonStyle& other) const;
  size_t ShareHash() const;
  // Whether the block may stand for other elements' blocks: it holds no values still to be
  // resolved for its element (var() references, calc() needing the element's metrics), so the
  // style computation only reads it.
  bool Shareable() const;

private:
  bool ParseKeywordProperty(int id, const TQuillonCssToken* t, bool important);
  void ParseAspectRatio(const TQuillonCssTokenList& value, bool important);
  void ParseGridLineValue(int id, const TQuillonCssTokenList& value, bool important);
  void ParseOpacity(const TQuillonCssToken* t, bool important);
};

void MixStyleHash(size_t& h, size_t v);

// Records of one document's elements (computed styles, declared styles), each kept once: elements
// whose records are the same (a long table's cells, the words in them) hold one between them
// instead of one each. An element that changes its record gets one of its own first (copy on
// write). T answers Shareable, ShareHash and SameAs.
template <typename T>
class TQuillonSharedStyles {
public:
  // The kept record that is the same as the given one, or the given one, now kept.
  std::shared_ptr<const T> Share(std::shared_ptr<const T> record)
  {
    if (record == nullptr || !record->Shareable())
      return record;
    std::vector<std::shared_ptr<const T>>& bucket = records_[record->ShareHash()];
    for (const auto& kept : bucket)
      if (kept->SameAs(*record)) {
        ++shared_;
        return kept;
      }
    bucket.push_back(record);
    if (++count_ >= 2 * kept_ + 64)
      Prune();
    return record;
  }
  // How many records are kept (some may be held by no element until the next prune), and how
  // many times a record was answered with one kept before.
  size_t Kept() const { return count_; }
  uint64_t SharedCount() const { return shared_; }
  // Lets go of the records no element holds any more.
  void Prune()
  {
    count_ = 0;
    for (auto it = records_.begin(); it != records_.end();) {
      auto& bucket = it->second;
      std::erase_if(bucket, [](const auto& r) { return r.use_count() == 1; });
      count_ += bucket.size();
      it = bucket.empty() ? records_.erase(it) : std::next(it);
    }
    kept_ = count_;
  }

private:
  std::unordered_map<size_t, std::vector<std::shared_ptr<const T>>> records_;
  size_t count_ = 0, kept_ = 0;
  uint64_t shared_ = 0;
};

// ---------------------------------------------------------------------------------------------
// Tables

// The keyword list of a property (";"-separated; a keyword's index is the number stored for it),
// empty when the property has none.
std::string_view GetKeywordList(int propertyId);
struct TQuillonKeywordRow {
  int PropertyId;
  const char* Keywords;
};
// The rows of the keyword table in their fixed order.
const std::vector<TQuillonKeywordRow>& KeywordTableRows();
// The longhands of a shorthand in their fixed order; nullptr when the id has no row.
const std::vector<int>* GetShorthandLonghands(int propertyId);
struct TQuillonShorthandRow {
  int ShorthandId;
  std::vector<int> Longhands;
};
const std::vector<TQuillonShorthandRow>& ShorthandTableRows();
// "-webkit-user-select" and its kin become "user-select"; every other name is unchanged.
std::string NormalizePropertyName(std::string name);

// ---------------------------------------------------------------------------------------------
// Value readers. Each answers success or failure; on failure the out values mean nothing.

constexpr int lfDimension = 1;
constexpr int lfPercent = 2;
constexpr int lfNumber = 4;
constexpr int lfInteger = 8;
constexpr int lfNonNegative = 16;

// The predefined length that precedes the two lengths of a minmax() grid track.
constexpr int32_t MinMaxTrackMarker = 32766;
// Grid templates keep at most this many tracks (lengths; a minmax() track takes three).
constexpr int MaxGridTracks = 1000;

struct TQuillonCalcValue {
  float Px = 0;
  float Percent = 0;
  bool IsNumber = false;
};

// The metrics in force while a deferred declaration is parsed again; nullptr otherwise.
extern const TQuillonCalcContext* CalcContext;

// The keyword of an identifier (ASCII-lowered unless a custom property name); empty for any
// other token and for nullptr.
std::string TokenIdentOf(const TQuillonCssToken* token);

bool ParseLength(const TQuillonCssToken* token, int flags, std::string_view keywords, TQuillonCssLength& length);
bool EvaluateCalc(const TQuillonCssTokenList& arguments, bool nonNegative, bool allowNumber, TQuillonCssLength& length);
bool EvaluateMinMaxClamp(std::string_view name, const TQuillonCssTokenList& arguments, TQuillonCssLength& length);
bool ParseAngle(const TQuillonCssToken* token, bool allowPercent, float& degrees);
bool ParseColor(const TQuillonCssToken* token, TQuillonWebColor& color);
bool ParseColorOrAuto(const TQuillonCssToken* token, TQuillonWebColor& color);
bool ParseKeywordIndex(const TQuillonCssToken* token, std::string_view keywords, int base, int32_t& index);
bool ParseUrlToken(const TQuillonCssToken* token, std::string& url);
bool ParseImageUrl(const TQuillonCssToken* token, std::string& url);
bool IsBackgroundImageToken(const TQuillonCssToken* token);
bool ParsePosition(const TQuillonCssTokenList& list, int& index, bool toPercent, TQuillonCssLength& x, TQuillonCssLength& y);
bool ParseBackgroundSizeValue(const TQuillonCssTokenList& list, int& index, TQuillonCssSize& size);
bool ParsePositionAndSize(const TQuillonCssTokenList& list, int& index, TQuillonCssLength& x, TQuillonCssLength& y,
                          TQuillonCssSize& size);
bool ParseBorderWidth(const TQuillonCssToken* token, TQuillonCssLength& width);
bool ParseBorderParts(const TQuillonCssTokenList& list, TQuillonCssLength& width, int32_t& style, TQuillonWebColor& color);
bool ParseLengthPair(const TQuillonCssTokenList& list, int flags, TQuillonCssLength& first, TQuillonCssLength& second);
int ParseBoxLengths(const TQuillonCssTokenList& list, int flags, std::string_view keywords, TQuillonCssLength* lengths);
int ParseBoxKeywords(const TQuillonCssTokenList& list, std::string_view keywords, int32_t* indexes);
int ParseBoxColors(const TQuillonCssTokenList& list, TQuillonWebColor* colors);
int ParseBoxBorderWidths(const TQuillonCssTokenList& list, TQuillonCssLength* widths);
bool ParseFontWeight(const TQuillonCssToken* token, TQuillonCssLength& weight);
void ParseFontPrefix(const TQuillonCssTokenList& list, int& index, int32_t& style, int32_t& variant, TQuillonCssLength& weight);
bool ParseFontFamilyList(const TQuillonCssTokenList& list, int start, std::string& families);
bool ParseGridTrack(const TQuillonCssToken* token, std::vector<TQuillonCssLength>& tracks);
bool IsFamilyIdent(const TQuillonCssToken* token);

// calc() pieces, exposed for the gradient and transform readers.
bool CalcTermValue(const TQuillonCssToken* token, TQuillonCalcValue& value);
bool ParseCalcSum(const TQuillonCssTokenList& list, int& index, TQuillonCalcValue& value);

// A function value named var (any case) at any depth.
bool ContainsVarFunction(const TQuillonCssTokenList& list);
// A calc(), min(), max() or clamp() whose arguments hold a font- or viewport-relative unit.
bool ContainsRelativeCalc(const TQuillonCssTokenList& list);

// ---------------------------------------------------------------------------------------------
// var() substitution

struct TQuillonVarResolution {
  int32_t Budget = 65536;  // tokens that may still be copied in
  bool Failed = false;     // a cycle or a limit was hit
  bool UrlFound = false;
  std::string BaseUrl;  // of the first substituted custom property holding a url

  static TQuillonVarResolution Init() { return {}; }
};

constexpr int MaxVarChain = 256;
constexpr int MaxVarDepth = 256;

bool IsValidVarArguments(const TQuillonCssTokenList& arguments);
int CountTokensDeep(const TQuillonCssTokenList& list, int depth, int& maxDepth);
bool ContainsUrlToken(const TQuillonCssTokenList& list);
bool ContainsVarCall(std::string_view text);
std::string FindCustomPropertyBaseUrl(const TQuillonStyleElement* element, int customPropertyId,
                                      const TQuillonCssTokenList* tokens);
bool SubstituteFirstVar(TQuillonCssTokenList& list, const TQuillonStyleElement* element, std::vector<int>& idStack,
                        int depth, TQuillonVarResolution& resolution);
// Substitutes in one left-to-right pass every var() that repeated SubstituteFirstVar calls on
// the list would, with the same result, without searching the list again from its start after
// each reference (which grows with the square of the references). False when the list stopped
// at a reference that cannot be substituted, or the run failed.
bool SubstituteAllVars(TQuillonCssTokenList& list, const TQuillonStyleElement* element, std::vector<int>& idStack,
                       int depth, TQuillonVarResolution& resolution);
void ResolveVarTokens(int propertyId, TQuillonCssTokenList& list, const TQuillonStyleElement* element,
                      std::string& varBaseUrl);
// The text with its var() references substituted for the element; unchanged for nullptr (an
// element that is not a tag element) and for text without "var(".
std::string ResolveVarReferences(std::string_view text, const TQuillonStyleElement* element);
