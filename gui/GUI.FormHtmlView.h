// The HTML view the program's panes place on their forms (status line, message boxes, legend,
// about box): it wraps a body and a page style into a whole page with the shared style, the
// control's font and the system text colour, follows the system's light or dark look, fits its
// own height to its content, and never scrolls with the wheel.
#pragma once

#include <string>

#include "Quillon.HtmlView.h"

namespace GUI {

class TQuillonHtmlView : public ::TQuillonHtmlView {
public:
  explicit TQuillonHtmlView(QWidget* parent = nullptr);

  // "font:<px>px <family>;color:#RRGGBB" from the control's font and the button-text colour.
  std::string GetBaseStyle() const;
  // The page: the shared style, the page style and the base style around the body.
  void SetContent(const std::string& body, const std::string& pageStyle);
  // A whole page in the system's light or dark look; the height then fits it.
  void LoadPage(const std::string& page);
  // Lays the page out for the control's width and makes the control as high as its content.
  void FitHeight();
};

// The whole page SetContent loads: the shared style, the page style and the base style (as the
// body's rule) in the head, the body HTML in the body.
std::string ContentPage(const std::string& body, const std::string& pageStyle, const std::string& baseStyle);

// The base style for a font's pixel height and family name at a scale, with the text colour
// ($00BBGGRR): open so the rule can be checked without a widget.
std::string BaseStyleFor(int pixelHeight, const std::string& family, double scale, uint32_t textColor);

}  // namespace GUI
