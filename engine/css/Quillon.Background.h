// The background of a computed style: a colour and a stack of image layers, each with its own
// attachment, position, size, repeat, clip and origin, and the geometry and drawing of every
// layer. Layer 0 is the first image (painted on top); the layer after the last image is the
// colour, painted first.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Quillon.Borders.h"
#include "Quillon.CssLength.h"
#include "Quillon.Gradient.h"
#include "Quillon.Types.h"
#include "Quillon.WebColor.h"

class TQuillonContainer;
class TQuillonStyleElement;

// Layer kinds.
constexpr uint8_t LayerNone = 0;
constexpr uint8_t LayerColor = 1;
constexpr uint8_t LayerImage = 2;
constexpr uint8_t LayerLinearGradient = 3;
constexpr uint8_t LayerRadialGradient = 4;
constexpr uint8_t LayerConicGradient = 5;

// Box keywords of background-clip and background-origin.
constexpr int32_t BackgroundBorderBox = 0;
constexpr int32_t BackgroundPaddingBox = 1;
constexpr int32_t BackgroundContentBox = 2;

struct TQuillonBackgroundLayerPaint {
  TQuillonPosition Box;  // one tile at its painted position; the border box for the colour
  TQuillonBorderRadiuses Radii;
  TQuillonPosition ClipBox;
  TQuillonPosition OriginBox;  // zero for the colour layer
  uint8_t Attachment = 0;
  uint8_t Repeat = 0;
  bool IsRoot = false;

  void Init() { *this = TQuillonBackgroundLayerPaint{}; }
};

// Short-lived objects handed to the container for one drawing call.
class TQuillonBackgroundColor {
public:
  TQuillonWebColor Color;
};

class TQuillonBackgroundImage {
public:
  std::string Url;
  std::string BaseUrl;
};

class TQuillonBackground {
public:
  TQuillonBackground() = default;
  TQuillonBackground(const TQuillonBackground&) = delete;
  TQuillonBackground& operator=(const TQuillonBackground&) = delete;

  std::vector<std::unique_ptr<TQuillonImage>> Images;
  std::string BaseUrl;
  TQuillonWebColor Color = TQuillonWebColor::Transparent();
  std::vector<int32_t> Attachments;
  std::vector<TQuillonCssLength> PositionsX;
  std::vector<TQuillonCssLength> PositionsY;
  std::vector<TQuillonCssSize> Sizes;
  std::vector<int32_t> Repeats;
  std::vector<int32_t> Clips;
  std::vector<int32_t> Origins;

  bool IsTransparent() const;
  int GetLayerCount() const;
  uint8_t GetLayerKind(int layer) const;
  std::unique_ptr<TQuillonBackgroundImage> GetImageLayer(int layer) const;
  std::unique_ptr<TQuillonBackgroundColor> GetColorLayer(int layer) const;

  // The geometry of a layer. The content box grows by the render box's paddings into the
  // padding box and by its border widths into the border box; the element gives the radii,
  // whether it is the root and the container that knows image sizes. A fixed root layer is
  // positioned in the viewport when one is given.
  bool GetLayerPaint(int layer, const TQuillonPosition& contentBox, const TQuillonStyleElement* element,
                     const TQuillonMargins& paddings, const TQuillonMargins& borders,
                     TQuillonBackgroundLayerPaint& paint, const TQuillonPosition* viewport) const;
  void DrawLayer(void* hdc, int layer, const TQuillonBackgroundLayerPaint& paint, TQuillonContainer* container,
                 const TQuillonWebColor& currentColor) const;

  // Drawing layers of gradient images over the paint's origin box; nullptr when the layer is
  // not a gradient of that kind or has no colour points.
  std::unique_ptr<TQuillonLinearGradientLayer> BuildLinearLayer(int layer, const TQuillonBackgroundLayerPaint& paint,
                                                                const TQuillonWebColor& currentColor) const;
  std::unique_ptr<TQuillonRadialGradientLayer> BuildRadialLayer(int layer, const TQuillonBackgroundLayerPaint& paint,
                                                                const TQuillonWebColor& currentColor) const;
  std::unique_ptr<TQuillonConicGradientLayer> BuildConicLayer(int layer, const TQuillonBackgroundLayerPaint& paint,
                                                              const TQuillonWebColor& currentColor) const;

private:
  const TQuillonGradient* GradientOf(int layer) const;
};
