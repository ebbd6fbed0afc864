/*
 * Works out what each background layer is, where it goes and how it reaches the container. A
 * caller passes a layer index below GetLayerCount to GetLayerPaint, which fills a paint record
 * with boxes, radii and tile size, and then hands that record to DrawLayer. DrawLayer picks the
 * container call by layer kind, and gradients are first built into short-lived drawing layers over
 * the record's origin box. The index addresses Images directly, and the index equal to the number
 * of images stands for the colour.
 */
#include "Quillon.Background.h"

#include <cmath>

#include "Quillon.Container.h"
#include "Quillon.StyleElement.h"

namespace {

// Property lists may be shorter than the image list, so they repeat: with two entries, layer 3
// takes entry 3 % 2 = 1. The empty case must return first, since the modulo would otherwise divide
// by zero.
template <typename T>
T Cycle(const std::vector<T>& list, int index, T def)
{
  if (list.empty())
    return def;
  return list[static_cast<size_t>(index) % list.size()];
}

}  // namespace

bool TQuillonBackground::IsTransparent() const
{
  if (Color.A != 0)
    return false;
  // Null and empty images paint nothing, so they do not make the background visible.
  for (const auto& image : Images)
    if (image && !image->IsEmpty())
      return false;
  return true;
}

int TQuillonBackground::GetLayerCount() const
{
  // The colour is counted unless all four channels are zero. Null or empty images are counted too,
  // which keeps layer numbers equal to positions in Images.
  const bool color = Color.R != 0 || Color.G != 0 || Color.B != 0 || Color.A != 0;
  return static_cast<int>(Images.size()) + (color ? 1 : 0);
}

uint8_t TQuillonBackground::GetLayerKind(int layer) const
{
  const int count = static_cast<int>(Images.size());
  // Tested before the range check because the colour's index lies one past the last image. The
  // answer is LayerColor whatever the colour is; GetLayerPaint is what turns away an uncounted
  // colour layer.
  if (layer == count)
    return LayerColor;
  if (layer < 0 || layer > count)
    return LayerNone;
  const TQuillonImage* image = Images[static_cast<size_t>(layer)].get();
  if (!image)
    return LayerNone;
  if (image->Kind == ImageUrl)
    return LayerImage;
  if (image->Kind == ImageGradient && image->Gradient) {
    if (image->Gradient->IsLinear())
      return LayerLinearGradient;
    if (image->Gradient->IsRadial())
      return LayerRadialGradient;
    if (image->Gradient->IsConic())
      return LayerConicGradient;
  }
  return LayerNone;
}

std::unique_ptr<TQuillonBackgroundImage> TQuillonBackground::GetImageLayer(int layer) const
{
  if (GetLayerKind(layer) != LayerImage)
    return nullptr;
  auto result = std::make_unique<TQuillonBackgroundImage>();
  result->Url = Images[static_cast<size_t>(layer)]->Url;
  // The base URL belongs to the whole background, so every image layer gets the same one.
  result->BaseUrl = BaseUrl;
  return result;
}

std::unique_ptr<TQuillonBackgroundColor> TQuillonBackground::GetColorLayer(int layer) const
{
  if (layer != static_cast<int>(Images.size()))
    return nullptr;
  auto result = std::make_unique<TQuillonBackgroundColor>();
  result->Color = Color;
  return result;
}

bool TQuillonBackground::GetLayerPaint(int layer, const TQuillonPosition& contentBox,
                                       const TQuillonStyleElement* element, const TQuillonMargins& paddings,
                                       const TQuillonMargins& borders, TQuillonBackgroundLayerPaint& paint,
                                       const TQuillonPosition* viewport) const
{
  if (layer < 0 || layer >= GetLayerCount())
    return false;
  // Clears what an earlier layer left in a reused record. The colour layer relies on this, as it
  // returns without setting OriginBox. When the layer is out of range the record stays untouched.
  paint.Init();
  TQuillonPosition paddingBox = contentBox;
  paddingBox.Inflate(paddings);
  TQuillonPosition borderBox = paddingBox;
  borderBox.Inflate(borders);
  // The radii are computed against the border box, so both Inflate calls have to come first.
  // Without an element they keep their defaults.
  if (element)
    paint.Radii = ComputedBorderRadii(*element, borderBox.Width, borderBox.Height);
  paint.Box = borderBox;
  paint.IsRoot = element && !element->ParentElement();
  const int count = static_cast<int>(Images.size());
  // Maps a box keyword to its rectangle. An unknown value falls back to the padding box for an
  // origin and to the border box for a clip.
  auto boxOf = [&](int32_t which, bool origin) {
    if (which == BackgroundBorderBox)
      return origin ? borderBox : borderBox;
    if (which == BackgroundContentBox)
      return contentBox;
    if (which == BackgroundPaddingBox)
      return paddingBox;
    return origin ? paddingBox : borderBox;
  };
  if (layer == count) {
    // The colour shares the clip of the last image. With three images and two clips, that is index
    // 2 % 2 = 0, the first clip.
    const int32_t clip = count > 0 ? Cycle(Clips, count - 1, BackgroundBorderBox) : Cycle(Clips, 0, BackgroundBorderBox);
    paint.ClipBox = boxOf(clip, false);
    return true;
  }
  const int32_t attachment = Cycle(Attachments, layer, 0);
  const int32_t repeat = Cycle(Repeats, layer, 0);
  const int32_t clip = Cycle(Clips, layer, BackgroundBorderBox);
  const int32_t origin = Cycle(Origins, layer, BackgroundPaddingBox);
  const TQuillonCssLength autoLength = TQuillonCssLength::CreatePredefined(0);
  const TQuillonCssSize size = Cycle(Sizes, layer, TQuillonCssSize::Create(autoLength, autoLength));
  const TQuillonCssLength zero = TQuillonCssLength::Create(0, TQuillonCssUnits::cssUnitsPercentage);
  const TQuillonCssLength px = Cycle(PositionsX, layer, zero);
  const TQuillonCssLength py = Cycle(PositionsY, layer, zero);
  paint.Attachment = static_cast<uint8_t>(attachment);
  paint.Repeat = static_cast<uint8_t>(repeat);
  paint.OriginBox = boxOf(origin, true);
  // Must precede the reading of W and H below, so that sizes and positions of a fixed root layer
  // are measured against the viewport.
  if (attachment == 1 && paint.IsRoot && viewport)
    paint.OriginBox = *viewport;
  paint.ClipBox = boxOf(clip, false);
  const float W = paint.OriginBox.Width, H = paint.OriginBox.Height;
  // The tile starts as large as the origin box and stays so when no branch below sets a size.
  float w = W, h = H;
  const TQuillonImage& image = *Images[static_cast<size_t>(layer)];
  const bool autoWidth = size.Width.IsPredefined() && size.Width.GetPredef() == 0;
  const bool autoHeight = size.Height.IsPredefined() && size.Height.GetPredef() == 0;
  if (image.Kind == ImageUrl) {
    TQuillonSizeF intrinsic;
    bool hasRatio = false;
    float ratio = 0;
    TQuillonContainer* container = element ? element->GetContainer() : nullptr;
    if (container)
      container->GetImageSizeEx(image.Url, BaseUrl, intrinsic, hasRatio, ratio);
    double iw = intrinsic.Width, ih = intrinsic.Height;
    int32_t widthKeyword = size.Width.IsPredefined() ? size.Width.GetPredef() : -1;
    bool explicitAuto = autoWidth && autoHeight;
    // An image that declares a ratio and has automatic sizes is fitted like contain, with the
    // ratio standing in for its dimensions. A ratio of 2 in a 300 by 100 box gives a tile of 200
    // by 100.
    if (hasRatio && ratio > 0 && explicitAuto) {
      widthKeyword = 2;  // contain
      iw = ratio;
      ih = 1;
    }
    // The ratios below divide by both dimensions, so zero, negative or non-finite values must not
    // get through.
    if (iw > 0 && ih > 0 && std::isfinite(iw) && std::isfinite(ih)) {
      if (widthKeyword == 1) {  // cover
        // Compares the box height with the height the image would have at full box width. A 200 by
        // 100 image in a 300 by 300 box would be 150 high, so cover takes the height instead and
        // gives 600 by 300; contain below gives 300 by 150.
        if (H > ih / iw * W) {
          w = static_cast<float>(iw / ih * H);
          h = H;
        } else {
          w = W;
          h = static_cast<float>(ih / iw * W);
        }
      } else if (widthKeyword == 2) {  // contain
        if (H >= ih / iw * W) {
          w = W;
          h = static_cast<float>(ih / iw * W);
        } else {
          w = static_cast<float>(iw / ih * H);
          h = H;
        }
      } else if (autoWidth) {
        if (!autoHeight) {
          // Only the height is given, so the width follows from the image's proportions.
          h = size.Height.CalcPercent(H);
          w = static_cast<float>(iw / ih * h);
        } else {
          w = static_cast<float>(iw);
          h = static_cast<float>(ih);
        }
      } else {
        w = size.Width.CalcPercent(W);
        h = autoHeight ? static_cast<float>(ih / iw * w) : size.Height.CalcPercent(H);
      }
    }
  } else {
    // Gradients have no size of their own, so any keyword, cover and contain included, leaves that
    // side at the origin box's length.
    if (!size.Width.IsPredefined())
      w = size.Width.CalcPercent(W);
    if (!size.Height.IsPredefined())
      h = size.Height.CalcPercent(H);
  }
  // Percentages apply to the space left over, not to the box: 50% with a box 300 wide and a tile
  // 100 wide shifts by 100. A tile wider than the box makes this negative, so 600 in 300 shifts by
  // -150 and stays centred.
  paint.Box = TQuillonPosition::Create(paint.OriginBox.X + px.CalcPercent(W - w), paint.OriginBox.Y + py.CalcPercent(H - h),
                                       w, h);
  return true;
}

// Gives null for the colour layer, other image kinds and empty gradients, so the three builders
// need to check only the gradient's shape. The pointer still belongs to Images.
const TQuillonGradient* TQuillonBackground::GradientOf(int layer) const
{
  if (layer < 0 || layer >= static_cast<int>(Images.size()))
    return nullptr;
  const TQuillonImage* image = Images[static_cast<size_t>(layer)].get();
  if (!image || image->Kind != ImageGradient || !image->Gradient || image->Gradient->IsEmpty())
    return nullptr;
  return image->Gradient.get();
}

std::unique_ptr<TQuillonLinearGradientLayer> TQuillonBackground::BuildLinearLayer(
    int layer, const TQuillonBackgroundLayerPaint& paint, const TQuillonWebColor& currentColor) const
{
  const TQuillonGradient* g = GradientOf(layer);
  if (!g || !g->IsLinear())
    return nullptr;
  const TQuillonPosition& box = paint.OriginBox;
  double angle = g->Angle;
  if (g->Flags & (GradientLeft | GradientRight | GradientTop | GradientBottom)) {
    // Width and height trade places so that the line runs perpendicular to the diagonal joining
    // the other two corners. For bottom and right in a 200 by 100 box, atan2(-200, 100) is about
    // -63.4 degrees, and the angle becomes 153.4.
    const double a = (g->Flags & GradientBottom) ? -box.Width : box.Width;
    const double b = (g->Flags & GradientLeft) ? -box.Height : box.Height;
    angle = 90 - std::atan2(a, b) * 180 / M_PI;
  }
  TQuillonPointF start, end;
  LinearGradientLine(static_cast<float>(angle), box.Width, box.Height, start, end);
  auto result = std::make_unique<TQuillonLinearGradientLayer>();
  // The line's ends are relative to the box, so its position is added here.
  result->StartX = box.X + start.X;
  result->StartY = box.Y + start.Y;
  result->EndX = box.X + end.X;
  result->EndY = box.Y + end.Y;
  result->ColorSpace = g->ColorSpace;
  result->HueInterpolation = g->HueMethod;
  const float length = static_cast<float>(std::hypot(static_cast<double>(end.X) - start.X,
                                                     static_cast<double>(end.Y) - start.Y));
  if (!BuildColorPoints(*result, length, g->Kind, *g, currentColor))
    return nullptr;
  return result;
}

std::unique_ptr<TQuillonRadialGradientLayer> TQuillonBackground::BuildRadialLayer(
    int layer, const TQuillonBackgroundLayerPaint& paint, const TQuillonWebColor& currentColor) const
{
  const TQuillonGradient* g = GradientOf(layer);
  if (!g || !g->IsRadial())
    return nullptr;
  auto result = std::make_unique<TQuillonRadialGradientLayer>();
  const TQuillonPointF center = GradientCenter(*g, paint.OriginBox);
  result->CenterX = center.X;
  result->CenterY = center.Y;
  // Has to run before BuildColorPoints, which receives the horizontal radius as its length.
  RadialGradientRadii(*g, paint.OriginBox, center, result->RadiusX, result->RadiusY);
  result->ColorSpace = g->ColorSpace;
  result->HueInterpolation = g->HueMethod;
  if (!BuildColorPoints(*result, result->RadiusX, g->Kind, *g, currentColor))
    return nullptr;
  return result;
}

std::unique_ptr<TQuillonConicGradientLayer> TQuillonBackground::BuildConicLayer(
    int layer, const TQuillonBackgroundLayerPaint& paint, const TQuillonWebColor& currentColor) const
{
  const TQuillonGradient* g = GradientOf(layer);
  if (!g || !g->IsConic())
    return nullptr;
  auto result = std::make_unique<TQuillonConicGradientLayer>();
  const TQuillonPointF center = GradientCenter(*g, paint.OriginBox);
  result->CenterX = center.X;
  result->CenterY = center.Y;
  result->Angle = g->FromAngle;
  result->ColorSpace = g->ColorSpace;
  result->HueInterpolation = g->HueMethod;
  if (!BuildColorPoints(*result, 0, g->Kind, *g, currentColor))
    return nullptr;
  return result;
}

void TQuillonBackground::DrawLayer(void* hdc, int layer, const TQuillonBackgroundLayerPaint& paint,
                                   TQuillonContainer* container, const TQuillonWebColor& currentColor) const
{
  if (!container)
    return;
  // The colour layer has a zero origin box, so this test guards only the images and gradients.
  const bool area = paint.OriginBox.Width > 0 && paint.OriginBox.Height > 0;
  switch (GetLayerKind(layer)) {
  case LayerColor: {
    const auto color = GetColorLayer(layer);
    // The kind is LayerColor only for the index that GetColorLayer accepts, so the pointer is
    // never null here.
    container->DrawSolidFill(hdc, paint, color->Color);
    break;
  }
  case LayerImage:
    if (area) {
      const auto image = GetImageLayer(layer);
      // Image handle 0 tells the container to load from the two URLs.
      container->DrawImage(hdc, paint, image->Url, image->BaseUrl, 0, 0);
    }
    break;
  case LayerLinearGradient:
    if (area)
      if (const auto built = BuildLinearLayer(layer, paint, currentColor))
        container->DrawLinearGradient(hdc, paint, *built);
    break;
  case LayerRadialGradient:
    if (area)
      if (const auto built = BuildRadialLayer(layer, paint, currentColor))
        container->DrawRadialGradient(hdc, paint, *built);
    break;
  case LayerConicGradient:
    if (area)
      if (const auto built = BuildConicLayer(layer, paint, currentColor))
        container->DrawConicGradient(hdc, paint, *built);
    break;
  default: break;
  }
}
