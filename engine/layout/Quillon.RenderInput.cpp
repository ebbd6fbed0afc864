// The box of form controls: the control's intrinsic size unless a width or height is set.
#include <algorithm>

#include "Quillon.CssProperties.h"
#include "Quillon.Document.h"
#include "Quillon.Element.h"
#include "Quillon.RenderItem.h"

// Leaves Pos as the control's content box and returns the width of its margin box; without an
// element it returns 0 and leaves Pos untouched.
float TQuillonRenderInput::DoRender(float x, float y, const TQuillonContainingBlock& cb,
                                    TQuillonFormattingContext* /*context*/, uint8_t /*flags*/)
{
  if (!Element)
    return 0;
  // Has to come before ComputeContainingBlock, which subtracts the paddings and borders resolved
  // here.
  ComputeBoxSpacing(cb.Width.Value);
  const TQuillonContainingBlock inner = ComputeContainingBlock(cb);
  Pos = TQuillonPosition::Create(x, y, 0, 0);
  TQuillonSizeF intrinsic;
  Element->GetContentSize(intrinsic, cb.Width.Value);
  Pos.Width = inner.RenderWidth.Kind == TypedSizeAuto ? ClampLengthValue(intrinsic.Width) : inner.RenderWidth.Value;
  // A zero or negative height falls back to the intrinsic one, as auto does. For border-box sizing
  // ComputeContainingBlock took the edges off RenderWidth but not off Height, so they come off
  // here: 40 with 10 of vertical paddings and borders leaves 30.
  if (inner.Height.Kind == TypedSizeAuto || !(inner.Height.Value > 0))
    Pos.Height = ClampLengthValue(intrinsic.Height);
  else if (Css().BoxSizing == BoxSizingBorderBox)
    Pos.Height = SumClampedLengths({inner.Height.Value, -VerticalPaddingsAndBorders()});
  else
    Pos.Height = inner.Height.Value;
  Pos.X = SumClampedLengths({Pos.X, Margins.Left, Paddings.Left, Borders.Left});
  Pos.Y = SumClampedLengths({Pos.Y, Margins.Top, Paddings.Top, Borders.Top});
  return SumClampedLengths({Pos.Width, HorizontalEdges()});
}
