#include "GUI.FormHtmlView.h"

#include <QFontInfo>
#include <QWheelEvent>

#include <cmath>

#include "Base.SysUtils.h"
#include "GUI.SharedStyle.h"
#include "Quillon.Color.h"
#include "Quillon.Document.h"

std::string ControlFontCss(const QWidget& control, float scale)
{
  const QFontInfo info(control.font());
  int size = static_cast<int>(std::lround(info.pixelSize() / (scale > 0 ? scale : 1.0f)));
  if (size == 0)
    size = 12;
  const std::string name = control.font().family().toStdString();
  const std::string family =
      name.empty() || SameText(name, "default") ? std::string("sans-serif") : "\"" + name + "\",sans-serif";
  const TColor c = ColorToRGB(clBtnText);  // 0x00BBGGRR
  return Format("font:%dpx %s;color:#%.2x%.2x%.2x",
                {size, family, static_cast<int32_t>(c & 0xFF), static_cast<int32_t>((c >> 8) & 0xFF),
                 static_cast<int32_t>((c >> 16) & 0xFF)});
}

namespace FormHtmlView {

TQuillonHtmlView::TQuillonHtmlView(QWidget* parent) : ::TQuillonHtmlView(parent)
{
  SetBorderStyle(TBorderStyle::bsNone);
  setFocusPolicy(Qt::NoFocus);
  SetColor(clDefault);
  // The panes never scroll with the wheel, and the wheel stops here.
  OnMouseWheel = [](void*, QWheelEvent&, bool& handled) { handled = true; };
}

std::string TQuillonHtmlView::GetBaseStyle() const
{
  return ControlFontCss(*this, const_cast<TQuillonHtmlView*>(this)->GetScaleFactor());
}

std::string ContentPage(const std::string& body, const std::string& pageStyle, const std::string& baseStyle)
{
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
  const float scale = GetScaleFactor();
  doc->Render(std::round(ClientWidth() / scale));
  const int height = static_cast<int>(std::ceil(scale * doc->GetContentHeight()));
  resize(width(), height + (this->height() - ClientHeight()));
}

}  // namespace FormHtmlView
