// The transform and transform-origin properties: the declared text read into a list of plane
// operations and an origin. Three-dimensional functions are reduced to their effect in the
// plane. Numbers are read the same way under every locale.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "Quillon.CssLength.h"

constexpr uint8_t TransformTranslate = 0;
constexpr uint8_t TransformScale = 1;
constexpr uint8_t TransformRotate = 2;
constexpr uint8_t TransformSkew = 3;
constexpr uint8_t TransformMatrix = 4;

struct TQuillonTransformOp {
  uint8_t Kind = 0;
  TQuillonCssLength TranslateX;  // translate only; 0 px by default
  TQuillonCssLength TranslateY;
  // scale: x, y; rotate: degrees; skew: x and y degrees; matrix: a, b, c, d, e, f.
  float Values[6] = {0, 0, 0, 0, 0, 0};
};

using TQuillonTransformOps = std::vector<TQuillonTransformOp>;
using TQuillonArgArray = std::vector<std::string>;

TQuillonTransformOps ParseTransform(std::string_view text);
// x and y of the origin; both start at 50%.
void ParseTransformOrigin(std::string_view text, TQuillonCssLength& x, TQuillonCssLength& y);

// The number routines of transform text. Conversion never depends on the process locale.
namespace transformtext {
// A whole decimal number (".5", "-.5" and "+.5" included); false for empty text or a rest.
bool TryParseFloat(std::string_view text, double& value);
// The number part (sign included) and the unit, lower-cased and trimmed.
void SplitNumberUnit(std::string_view text, std::string& number, std::string& unit);
TQuillonCssLength ParseTransformLength(std::string_view text);
float ParseNumber(std::string_view text);
// Degrees; rad, turn and grad converted, any other unit taken as degrees.
float ParseAngle(std::string_view text);
TQuillonArgArray SplitArguments(std::string_view text);
TQuillonCssLength ParseOriginComponent(std::string_view word);
}  // namespace transformtext
