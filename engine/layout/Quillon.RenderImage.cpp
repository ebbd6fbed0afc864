// The box of replaced images (img, video, inline SVG): sized from the picture's intrinsic size,
// the set width and height, the maximums and then the minimums.
#include <algorithm>

#include "Quillon.CssProperties.h"
#include "Quillon.Document.h"
#include "Quillon.Element.h"
#include "Quillon.RenderItem.h"

namespace {

bool IsAuto(const TQuillonCssLength& l) { return l.IsPredefined(); }

bool IsPercentage(const TQuillonCssLength& l) { return !l.IsPredefined() && l.HasPercentPart(); }

// a × num / den; fallback when den is 0 (an image without one of its intrinsic sizes).
float Scaled(float a, float num, float den, float fallback)
{
  if (den == 0)
    return fallback;
  return ClampLengthValue(static_cast<double>(a) * num / den);
}

}  // namespace

float TQuillonRenderImage::DoRender(float x, float y, const TQuillonContainingBlock& cb,
                                    TQuillonFormattingContext* /*context*/, uint8_t /*flags*/)
{
  if (!Element)
    return 0;
  const TQuillonContainingBlock inner = ComputeContainingBlock(cb);
  ComputeBoxSpacing(cb.Width.Value);
  Pos = TQuillonPosition::Create(x, y, 0, 0);
  TQuillonSizeF intrinsic;
  Element->GetContentSize(intrinsic, cb.Width.Value);
  const float iw = ClampLengthValue(intrinsic.Width), ih = ClampLengthValue(intrinsic.Height);
  Pos.Width = iw;
  Pos.Height = ih;
  TQuillonCssProperties& css = Element->GetCssForWrite();
  // The line an image sits on is as tall as the image's margin box.
  css.LineHeightPx =
      SumClampedLengths({ih, Margins.Top, Margins.Bottom, Paddings.Top, Paddings.Bottom, Borders.Top, Borders.Bottom});

  const TQuillonDocument* doc = Element->Document;
  auto toPixels = [&](const TQuillonCssLength& l, float base) {
    return doc ? doc->CssLengthToPixels(l, css.FontMetrics, base) : ClampLengthValue(l.CalcPercent(base));
  };
  const bool widthAuto = IsAuto(css.Width), heightAuto = IsAuto(css.Height);
  const bool hasMaxWidth = !css.MaxWidth.IsPredefined(), hasMaxHeight = !css.MaxHeight.IsPredefined();
  const float maxWidth = hasMaxWidth ? toPixels(css.MaxWidth, cb.Width.Value) : 0;
  const float maxHeight = hasMaxHeight ? toPixels(css.MaxHeight, cb.Height.Value != 0 ? cb.Height.Value : ih) : 0;
  const bool cbHeightAuto = cb.Height.Kind == TypedSizeAuto;
  const bool innerHeightSet = inner.Height.Kind != TypedSizeAuto && inner.Height.Value > 0;

  if (widthAuto && heightAuto) {
    if (hasMaxWidth && maxWidth < Pos.Width) {
      Pos.Width = maxWidth;
      Pos.Height = Scaled(Pos.Width, ih, iw, ih);
    }
    if (hasMaxHeight && maxHeight < Pos.Height) {
      Pos.Height = maxHeight;
      Pos.Width = Scaled(Pos.Height, iw, ih, iw);
    }
  } else if (!widthAuto && heightAuto) {
    Pos.Width = toPixels(css.Width, cb.Width.Value);
    if (hasMaxWidth)
      Pos.Width = std::min(Pos.Width, maxWidth);
    Pos.Height = innerHeightSet ? inner.Height.Value : Scaled(Pos.Width, ih, iw, ih);
    if (hasMaxHeight && !(IsPercentage(css.MaxHeight) && cbHeightAuto))
      Pos.Height = std::min(Pos.Height, maxHeight);
  } else if (!widthAuto) {
    Pos.Width = toPixels(css.Width, cb.Width.Value);
    if (!IsPercentage(css.Height) || !cbHeightAuto) {
      Pos.Height = innerHeightSet ? inner.Height.Value : 0;
      if (hasMaxHeight)
        Pos.Height = std::min(Pos.Height, maxHeight);
      if (hasMaxWidth)
        Pos.Width = std::min(Pos.Width, maxWidth);
    } else {
      // A percentage height against an auto height counts as auto.
      if (hasMaxWidth)
        Pos.Width = std::min(Pos.Width, maxWidth);
      Pos.Height = Scaled(Pos.Width, ih, iw, ih);
    }
  } else {
    if (innerHeightSet)
      Pos.Height = inner.Height.Value;
    if (hasMaxHeight)
      Pos.Height = std::min(Pos.Height, maxHeight);
    Pos.Width = Scaled(Pos.Height, iw, ih, iw);
    if (hasMaxWidth)
      Pos.Width = std::min(Pos.Width, maxWidth);
  }
  // Minimums win over maximums; a minimum on one axis scales the other only when that one is auto.
  if (inner.MinWidth.Kind != TypedSizeNone && Pos.Width < inner.MinWidth.Value) {
    if (heightAuto && Pos.Width > 0)
      Pos.Height = Scaled(Pos.Height, inner.MinWidth.Value, Pos.Width, Pos.Height);
    Pos.Width = inner.MinWidth.Value;
  }
  if (inner.MinHeight.Kind != TypedSizeNone && Pos.Height < inner.MinHeight.Value) {
    if (widthAuto && Pos.Height > 0)
      Pos.Width = Scaled(Pos.Width, inner.MinHeight.Value, Pos.Height, Pos.Width);
    Pos.Height = inner.MinHeight.Value;
  }
  Pos.X = SumClampedLengths({Pos.X, Margins.Left, Paddings.Left, Borders.Left});
  Pos.Y = SumClampedLengths({Pos.Y, Margins.Top, Paddings.Top, Borders.Top});
  return SumClampedLengths({Pos.Width, HorizontalEdges()});
}
