// CSS image values: none, url() and the six gradient functions, and what painting makes of a
// gradient: its line or centre in a box and its colour stops turned into the colour points of a
// drawing layer.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Quillon.CssLength.h"
#include "Quillon.GradientLayer.h"
#include "Quillon.Types.h"
#include "Quillon.WebColor.h"

class TQuillonCssToken;

// Position flags of radial and conic gradients; linear "to" corners use the first four.
constexpr uint32_t GradientLeft = 1;
constexpr uint32_t GradientRight = 2;
constexpr uint32_t GradientTop = 4;
constexpr uint32_t GradientBottom = 8;
constexpr uint32_t GradientCenterX = 16;
constexpr uint32_t GradientCenterY = 32;
constexpr uint32_t GradientLengthX = 64;
constexpr uint32_t GradientLengthY = 128;

// Radial shapes and sizes.
constexpr uint8_t GradientCircle = 1;
constexpr uint8_t GradientEllipse = 2;
constexpr uint8_t GradientExplicitSize = 0;
constexpr uint8_t GradientClosestCorner = 1;
constexpr uint8_t GradientClosestSide = 2;
constexpr uint8_t GradientFarthestCorner = 3;
constexpr uint8_t GradientFarthestSide = 4;

// Copies of a repeating gradient's points stay within this many points.
constexpr int MaxRepeatedColorPoints = 1048576;

struct TQuillonGradientColorStop {
  bool IsHint = false;
  TQuillonWebColor Color;
  TQuillonCssLength Position;
  bool HasLength = false;
  float AnglePosition = 0;
  bool HasAngle = false;

  static TQuillonGradientColorStop Create() { return {}; }
  static TQuillonGradientColorStop CreateColor(const TQuillonWebColor& color);
  static TQuillonGradientColorStop CreateLength(const TQuillonWebColor& color, const TQuillonCssLength& position);
  static TQuillonGradientColorStop CreateAngle(const TQuillonWebColor& color, float degrees);
  static TQuillonGradientColorStop CreateLengthHint(const TQuillonCssLength& position);
  static TQuillonGradientColorStop CreateAngleHint(float degrees);
};

class TQuillonGradient {
public:
  explicit TQuillonGradient(int32_t kind) : Kind(kind) {}

  int32_t Kind;  // string id of the function name
  uint32_t Flags = 0;
  float Angle = 180;
  std::vector<TQuillonGradientColorStop> ColorStops;
  TQuillonCssLength PositionX = TQuillonCssLength::CreatePredefined(0);
  TQuillonCssLength PositionY = TQuillonCssLength::CreatePredefined(0);
  uint8_t Shape = GradientEllipse;
  uint8_t Size = GradientFarthestCorner;
  TQuillonCssLength RadiusX = TQuillonCssLength::CreatePredefined(0);
  TQuillonCssLength RadiusY = TQuillonCssLength::CreatePredefined(0);
  float FromAngle = 0;
  uint8_t ColorSpace = 8;  // oklab
  uint8_t HueMethod = 1;   // shorter

  bool IsEmpty() const { return Kind == 0 || ColorStops.empty(); }
  bool IsLinear() const;
  bool IsRadial() const;
  bool IsConic() const;
  bool IsRepeating() const;
};

constexpr uint8_t ImageNone = 0;
constexpr uint8_t ImageUrl = 1;
constexpr uint8_t ImageGradient = 2;

class TQuillonImage {
public:
  uint8_t Kind = ImageNone;
  std::string Url;
  std::unique_ptr<TQuillonGradient> Gradient;

  bool IsEmpty() const;
};

// One component value: none, a url() or a gradient function; nullptr for anything else.
std::unique_ptr<TQuillonImage> ParseImage(const TQuillonCssToken* token);
// A gradient function value; nullptr when it is not one or does not parse.
std::unique_ptr<TQuillonGradient> ParseGradient(const TQuillonCssToken* token);

// A stop's length as a fraction of the gradient line length.
float StopPositionToFraction(const TQuillonCssLength& position, float lineLength);
// Fills the layer's colour points from the gradient's stops; false when there are none or the
// kind is not a gradient kind.
bool BuildColorPoints(TQuillonGradientBase& layer, float lineLength, int32_t kind, const TQuillonGradient& gradient,
                      const TQuillonWebColor& currentColor);
// Copies the points of one period over 0..1.
void RepeatColorPoints(std::vector<TQuillonColorPoint>& points, float lineLength);
TQuillonWebColor AverageColor(const std::vector<TQuillonColorPoint>& points, float period);
// The ends of a linear gradient's line in a box of that size at the origin (angle in degrees,
// 0 up, clockwise).
void LinearGradientLine(float angle, float width, float height, TQuillonPointF& start, TQuillonPointF& end);
// The centre of a radial or conic gradient in the box.
TQuillonPointF GradientCenter(const TQuillonGradient& gradient, const TQuillonPosition& box);
// The radii of a radial gradient with its centre in the box.
void RadialGradientRadii(const TQuillonGradient& gradient, const TQuillonPosition& box, const TQuillonPointF& center,
                         float& rx, float& ry);
