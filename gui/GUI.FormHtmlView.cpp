/*
 * Turns a body fragment into a styled page and sizes the control to it. SetContent builds the page
 * from the shared style, the caller's style and the control's font, then hands it to LoadPage,
 * which sets the colour scheme, loads the HTML and calls FitHeight. The height is that of the
 * layout at the control's width at that moment.
 */
#include "GUI.FormHtmlView.h"

#include <QFontInfo>
#include <QWheelEvent>

#include <algorithm>
#include <climits>
#include <cmath>

#include "Base.SysUtils.h"
#include "GUI.SharedStyle.h"
#include "Quillon.Color.h"
#include "Quillon.Document.h"

namespace GUI {

std::string BaseStyleFor(int pixelHeight, const std::string& family, double scale, uint32_t textColor)
{
  // Written as a negation so that NaN, like zero and negative scales, falls back to 1.
  if (!(scale > 0))
    scale = 1;
  // Halves round to even in the default rounding mode: 13 pixels at scale 2 give 6.5, hence 6. A
  // negative height clamps to 0 and so becomes 12 below.
  int size = static_cast<int>(std::nearbyint(std::clamp(pixelHeight / scale, 0.0, double(INT_MAX))));
  if (size == 0)
    size = 12;
  const std::string familyText =
      family.empty() || SameText(family, "default") ? std::string("sans-serif") : "\"" + family + "\",sans-serif";
  return Format("font:%dpx %s;color:#%.2x%.2x%.2x",
                {size, familyText, int(Red(textColor)), int(Green(textColor)), int(Blue(textColor))});
}

TQuillonHtmlView::TQuillonHtmlView(QWidget* parent) : ::TQuillonHtmlView(parent)
{
  SetBorderStyle(TBorderStyle::bsNone);
  setFocusPolicy(Qt::NoFocus);
  SetColor(clDefault);
  // These panes fit their content: the wheel is taken and does nothing, so neither the pane nor
  // the form under it scrolls.
  OnMouseWheel = [](void*, QWheelEvent&, bool& handled) { handled = true; };
}

std::string TQuillonHtmlView::GetBaseStyle() const
{
  const QFontInfo info(font());
  // A font with a point size reports its pixel height through QFontInfo.
  return BaseStyleFor(info.pixelSize(), font().family().toStdString(), 1.0, ColorToRGB(clBtnText));
}

std::string ContentPage(const std::string& body, const std::string& pageStyle, const std::string& baseStyle)
{
  // The base style comes last, so its body rule wins over equally specific ones before it.
  return "<html><head><style>" + GetSharedStyleSheet() + pageStyle + "body{" + baseStyle + "}</style></head><body>" +
         body + "</body></html>";
}

void TQuillonHtmlView::SetContent(const std::string& body, const std::string& pageStyle)
{
  LoadPage(ContentPage(body, pageStyle, GetBaseStyle()));
}

void TQuillonHtmlView::LoadPage(const std::string& page)
{
  SetColorScheme(SystemColorScheme());
  SetHtml(page, "");
  FitHeight();
}

void TQuillonHtmlView::FitHeight()
{
  TQuillonDocument* doc = GetDocument();
  if (doc == nullptr)
    return;
  const double scale = 1.0;  // the canvas draws in logical pixels
  // The content height depends on where lines wrap, so the layout must run before it is read.
  doc->Render(static_cast<float>(std::nearbyint(width() / scale)));
  const double h = std::ceil(scale * doc->GetContentHeight());
  // Rounded up so a fractional last pixel is not cut off; the upper bound is Qt's largest widget
  // size.
  setFixedHeight(static_cast<int>(std::clamp(h, 0.0, 16777215.0)));
}

}  // namespace GUI
