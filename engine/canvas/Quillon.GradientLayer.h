// Resolved gradients handed to the canvas: ordered colour points in canvas units, and the step
// that lets fully transparent stops fade without darkening.
#pragma once

#include <cstdint>
#include <vector>

#include "Quillon.Types.h"
#include "Quillon.WebColor.h"

struct TQuillonColorPoint {
  float Offset = 0;  // 0..1 along the gradient
  TQuillonWebColor Color;
  float HintOffset = 0;  // a colour hint before the stop, set by the CSS engine
  bool HasHint = false;

  static TQuillonColorPoint Create(float offset, const TQuillonWebColor& color) { return {offset, color, 0, false}; }
};

class TQuillonGradientBase {
public:
  TQuillonGradientBase() = default;
  virtual ~TQuillonGradientBase() = default;
  TQuillonGradientBase(const TQuillonGradientBase&) = default;
  TQuillonGradientBase& operator=(const TQuillonGradientBase&) = default;

  std::vector<TQuillonColorPoint> ColorPoints;  // ascending offsets
  uint8_t ColorSpace = 0;
  uint8_t HueInterpolation = 0;
  // Set when the geometry is in the gradient's own units: the path fills apply it first.
  bool HasTransform = false;
  TQuillonMatrix Transform{0, 0, 0, 0, 0, 0};

  // Gives each fully transparent point the colour of its neighbours (alpha kept at 0), doubling
  // an inner one, so that red → transparent → blue runs through transparent red and transparent
  // blue, never through grey.
  void ResolveTransparentStops();
};

class TQuillonLinearGradientLayer : public TQuillonGradientBase {
public:
  float StartX = 0, StartY = 0, EndX = 0, EndY = 0;
};

class TQuillonRadialGradientLayer : public TQuillonGradientBase {
public:
  float CenterX = 0, CenterY = 0, RadiusX = 0, RadiusY = 0;
};

class TQuillonConicGradientLayer : public TQuillonGradientBase {
public:
  float CenterX = 0, CenterY = 0;
  float Angle = 0;     // start angle in degrees, 0 pointing up, clockwise
  float Reserved = 0;  // not used
};
