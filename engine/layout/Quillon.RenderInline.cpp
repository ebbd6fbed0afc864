// The box of inline and inline-text elements: the inline formatting context places its pieces
// on the lines as fragments; it is never laid out by Render.
#include "Quillon.CssProperties.h"
#include "Quillon.Element.h"
#include "Quillon.RenderItem.h"

float TQuillonRenderInline::GetFirstBaseline() const
{
  if (!Element || !Element->Css)
    return 0;
  const TQuillonFontMetrics& fm = Element->Css->FontMetrics;
  return static_cast<float>(static_cast<double>(fm.Height) - fm.Descent);
}
