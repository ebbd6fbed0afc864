// SMIL animation of SVG documents: the animate, set and animateTransform elements compiled into a
// timing model and typed values, evaluated at any document time, combined per target attribute,
// and a timeline that tells the host when the picture next changes so that it can sleep.
//
// Animations key their targets on opaque element pointers; nothing here looks inside an element.
// Number text is read and written with "." whatever the process locale is.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "Quillon.AnimTimeline.h"
#include "Quillon.Types.h"
#include "Quillon.WebColor.h"

class TDOMElement;

enum class TQuillonSvgAnimKind : uint8_t { sakAnimate, sakAnimateTransform, sakSet };
enum class TQuillonSvgTransformType : uint8_t { sttTranslate, sttScale, sttRotate, sttSkewX, sttSkewY };
enum class TQuillonSvgCalcMode : uint8_t { scmDiscrete, scmLinear, scmPaced, scmSpline };
enum class TQuillonSvgValueKind : uint8_t { svkNumbers, svkColor, svkText };

using TQuillonSvgNumberArray = std::vector<double>;
using TQuillonSvgStringArray = std::vector<std::string>;

struct TQuillonSvgAnimValue {
  TQuillonSvgNumberArray Numbers;
  std::string Unit;  // lower case; empty for plain numbers
  TQuillonWebColor Color = TQuillonWebColor::Black();
  std::string Text;  // the value as written
};
using TQuillonSvgAnimValueArray = std::vector<TQuillonSvgAnimValue>;

// Control points of a cubic Bézier from (0, 0) to (1, 1).
struct TQuillonSvgSpline {
  double X1 = 0, Y1 = 0, X2 = 1, Y2 = 1;
};
using TQuillonSvgSplineArray = std::vector<TQuillonSvgSpline>;

// The attribute texts of one animation element, empty where the attribute is missing.
struct TQuillonSvgAnimSource {
  TQuillonSvgAnimKind Kind = TQuillonSvgAnimKind::sakAnimate;
  std::string AttributeName;
  std::string AnimType;
  std::string Values;
  std::string From, To, By;
  std::string Dur;
  std::string Begin, End;
  std::string RepeatCount, RepeatDur;
  std::string Fill;
  std::string CalcMode;
  std::string KeyTimes, KeySplines;
  std::string Additive, Accumulate;
};

// The renderer's colour parser.
using TQuillonSvgParseColorEvent = std::function<bool(std::string_view text, TQuillonWebColor& color)>;
// The document's un-animated value of a property or attribute of an element.
using TQuillonSvgGetBaseValueEvent =
    std::function<void(std::string& text, const TDOMElement* element, const std::string& name)>;

// NaN and ±infinity give 0; everything else is clamped to [-1e15, 1e15].
double ClampAnimNumber(double x);
// Length of the number that starts at the 1-based position, 0 when none does: a sign, digits,
// optionally "." and digits (one digit at least), and an exponent only when the "e" is followed
// by a digit or by a sign and a digit.
int ScanNumberLength(std::string_view text, int position);
bool TryParseAnimNumber(std::string_view text, double& x);
// Numbers separated by blanks and commas, each with the same unit (or none).
bool ParseAnimNumberList(std::string_view text, TQuillonSvgAnimValue& value);
// SMIL clock values: "indefinite", "h"/"min"/"s"/"ms" counts, "mm:ss" and "hh:mm:ss".
bool ParseClockValue(std::string_view text, double& seconds);
// Trimmed items between ";"; an empty last item is dropped; more than maxItems give none.
void SplitSemicolonList(std::string_view text, int maxItems, TQuillonSvgStringArray& items);
// The 16 smallest finite clock values of the list, ascending; other items are dropped.
bool ParseTimeList(std::string_view text, TQuillonSvgNumberArray& times);
std::string FormatAnimNumber(double x);
std::string FormatAnimValue(const TQuillonSvgAnimValue& value, TQuillonSvgValueKind kind);
bool IsColorAttribute(std::string_view name);
double EvaluateSpline(const TQuillonSvgSpline& spline, double x);
TQuillonSvgAnimValue InterpolateAnimValues(const TQuillonSvgAnimValue& from, const TQuillonSvgAnimValue& to,
                                           double t, TQuillonSvgValueKind kind);
// The same into an existing value, whose buffers are reused (out must not be from).
void InterpolateAnimValuesInto(const TQuillonSvgAnimValue& from, const TQuillonSvgAnimValue& to, double t,
                               TQuillonSvgValueKind kind, TQuillonSvgAnimValue& out);
bool AnimValuesEqual(const TQuillonSvgAnimValue& a, const TQuillonSvgAnimValue& b, TQuillonSvgValueKind kind);
double AnimValueDistance(const TQuillonSvgAnimValue& a, const TQuillonSvgAnimValue& b, TQuillonSvgValueKind kind,
                         bool firstOnly);
// The last index whose time is <= t; -1 before the first (or for no times).
int FindIntervalIndex(const TQuillonSvgNumberArray& times, double t);

class TQuillonSvgAnimationSet;

class TQuillonSvgAnimation {
public:
  // What evaluation reads comes first, so that a frame over thousands of animations touches few
  // cache lines of each.
  TQuillonSvgAnimValueArray Values;
  TQuillonSvgNumberArray KeyTimes;
  TQuillonSvgSplineArray KeySplines;
  TQuillonSvgNumberArray Begins;
  TQuillonSvgNumberArray Ends;
  double Dur = 0;
  double RepeatCount = 0;
  double RepeatDur = 0;
  bool Freeze = false;
  bool Additive = false;
  bool Accumulate = false;
  TQuillonSvgTransformType TransformType = TQuillonSvgTransformType::sttTranslate;
  TQuillonSvgCalcMode CalcMode = TQuillonSvgCalcMode::scmLinear;
  TQuillonSvgValueKind ValueKind = TQuillonSvgValueKind::svkNumbers;
  TQuillonSvgAnimSource Source;
  const TDOMElement* Target = nullptr;
  std::string TargetId;
  std::string AttributeName;

  // False leaves the animation without effect. The set supplies the colour parser, the base
  // values and the budget of numbers.
  bool CompileAnimation(TQuillonSvgAnimationSet& set);
  bool ParseAnimValue(TQuillonSvgAnimationSet& set, std::string_view text, TQuillonSvgValueKind kind,
                      TQuillonSvgAnimValue& value);
  double ActiveDuration() const;
  double IntervalLength(int index) const;
  // False when the animation has no effect at document time t (seconds).
  bool EvaluateAt(double t, TQuillonSvgAnimValue& value) const;
  // The value at progress p (0 to 1) of a simple duration.
  void ValueAtProgress(double p, TQuillonSvgAnimValue& value) const;
};

// A stretch of a simple duration, in progress 0 to 1, during which the value stands still.
struct TQuillonSvgHold {
  double Start = 0, End = 0;
  bool StartJumps = false;  // the change into this value happens at Start itself
};
using TQuillonSvgHoldArray = std::vector<TQuillonSvgHold>;

struct TQuillonSvgAnimTiming {
  TQuillonSvgNumberArray Begins;
  TQuillonSvgNumberArray IntervalLengths;
  double Dur = 0;
  TQuillonSvgHoldArray Holds;
  bool HoldWraps = false;
};

// An independent snapshot of the timing of a document's animations.
class TQuillonSvgAnimTimeline : public TQuillonAnimTimelineBase {
public:
  std::vector<TQuillonSvgAnimTiming> Timings;

  double NextChangeTime(double t) const override;
};

class TQuillonSvgAnimGroup {
public:
  // What style computation reads for every element comes first, within one cache line.
  const TDOMElement* Node = nullptr;
  bool HasValue = false;
  bool IsTransform = false;
  bool TransformAdditive = false;
  bool TextPending = false;
  // The value of the last SetTime, typed: Value of kind Kind, or a transform's Matrix. Its text
  // is written only when it is asked for (GetValueText).
  TQuillonSvgValueKind Kind = TQuillonSvgValueKind::svkText;
  std::string LowerName;
  std::string AttributeName;
  TQuillonSvgAnimValue Value;
  TQuillonMatrix Matrix = TQuillonMatrix::Identity();
  std::string ValueText;
  std::vector<TQuillonSvgAnimation*> Animations;  // not owned; by first begin time
  std::string BaseText;
  TQuillonSvgAnimValue BaseValue;

  // The value as text (valid while HasValue), written now when it is pending.
  const std::string& GetValueText();
  // True when that text is empty, without writing it.
  bool HasEmptyText() const;
};

class TQuillonSvgAnimationSet {
public:
  static constexpr int MaxAnimations = 4096;
  static constexpr int InitialNumberBudget = 1000000;

  std::vector<std::unique_ptr<TQuillonSvgAnimation>> Animations;
  std::vector<std::unique_ptr<TQuillonSvgAnimGroup>> Groups;
  std::unordered_map<const TDOMElement*, std::vector<TQuillonSvgAnimGroup*>> NodeGroups;
  int NumberBudget = 0;
  TQuillonSvgParseColorEvent ParseColor;
  TQuillonSvgGetBaseValueEvent GetBaseValue;

  // Nullptr, with nothing added, once the set holds 4096 animations.
  TQuillonSvgAnimation* Add(const TDOMElement* target, const std::string& targetId,
                            const TQuillonSvgAnimSource& source);
  void Prepare(TQuillonSvgParseColorEvent parseColor, TQuillonSvgGetBaseValueEvent getBaseValue);
  void SetTime(double seconds);
  bool IsAnimated(const TDOMElement* element);
  bool TryGetValue(const TDOMElement* element, std::string_view name, std::string& value);
  void ApplyValues(const TDOMElement* element, std::unordered_map<std::string, std::string>& declarations);
  // ApplyValues without the transform groups, whose names are attributes and never style properties.
  void ApplyStyleValues(const TDOMElement* element, std::unordered_map<std::string, std::string>& declarations);
  // The value ApplyStyleValues would leave under a lower-case name; nullptr when there is none.
  // Valid until the next SetTime.
  const std::string* FindStyleValue(const TDOMElement* element, std::string_view lowerName);
  // The element's groups (nullptr when it has none), for callers that ask FindStyleValue's
  // question many times about one element: FindStyleValue(groups, lowerName).
  const std::vector<TQuillonSvgAnimGroup*>* GroupsOf(const TDOMElement* element) { return Lookup(element); }
  static const std::string* FindStyleValue(const std::vector<TQuillonSvgAnimGroup*>& groups, std::string_view lowerName);
  // The group whose text FindStyleValue(groups, lowerName) answers, its text left unwritten, so
  // that a colour or a number can be read as one; nullptr when there is none.
  TQuillonSvgAnimGroup* FindStyleGroup(const std::vector<TQuillonSvgAnimGroup*>& groups, std::string_view lowerName) const;
  // The matrix TryGetValue's text stands for, without the text: true when the element's first
  // group with a value for Name is a transform that is not added to the attribute's own text.
  bool TryGetMatrix(const TDOMElement* element, std::string_view name, TQuillonMatrix& m);
  std::unique_ptr<TQuillonSvgAnimTimeline> CreateTimeline() const;

private:
  const std::vector<TQuillonSvgAnimGroup*>* Lookup(const TDOMElement* element);
  void EvaluateGroup(TQuillonSvgAnimGroup& group, double t);

  const TDOMElement* cachedNode_ = nullptr;
  const std::vector<TQuillonSvgAnimGroup*>* cachedGroups_ = nullptr;
  bool cacheValid_ = false;
  // The animated elements in the order they were grouped (the document's), and where each stands
  // in it: a drawing meets them in that order, so the next one is tried before the index.
  struct TOrderedEntry {
    const TDOMElement* Element;
    const std::vector<TQuillonSvgAnimGroup*>* Groups;
    TQuillonSvgAnimGroup* const* First;  // Groups' items, for fetching ahead without the list
    size_t Count;
  };
  std::vector<TOrderedEntry> ordered_;
  std::unordered_map<const TDOMElement*, size_t> orderIndex_;
  size_t cursor_ = 0;
  // One animation's value at the time being evaluated; kept so that its buffers are reused.
  TQuillonSvgAnimValue scratch_;
  // A filter of the grouped attribute names (two bits each, from a hash of the name): style
  // computation asks for dozens of attributes per element, and most of them no animation names.
  uint64_t nameBits_[4] = {0, 0, 0, 0};
  void NoteName(std::string_view name);
  // Two bits of the filter per name, mixed from its length and first, middle and last characters.
  static uint32_t NameHash(std::string_view name)
  {
    if (name.empty())
      return 0;
    auto at = [&name](size_t i) { return static_cast<uint32_t>(static_cast<uint8_t>(name[i])); };
    uint32_t h = static_cast<uint32_t>(name.size()) * 0x9E3779B1u ^ at(0) * 0x85EBCA77u ^
                 at(name.size() - 1) * 0xC2B2AE3Du ^ at(name.size() / 2) * 0x27D4EB2Fu;
    h ^= h >> 15;
    h *= 0x2C1B3C6Du;
    return h ^ h >> 12;
  }

public:
  // False when no animation targets an attribute of that name (as written, or in lower case).
  bool MayBeAnimated(std::string_view name) const
  {
    const uint32_t h = NameHash(name);
    return (nameBits_[(h & 255) >> 6] >> (h & 63) & 1) != 0 && (nameBits_[(h >> 8 & 255) >> 6] >> (h >> 8 & 63) & 1) != 0;
  }
};
