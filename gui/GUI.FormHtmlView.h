// The HTML view as the program's forms place it: a pane without border or tab stop that wraps a
// body and a page style into a whole page with the shared style, the control's font and the
// button-text colour, follows the system's light or dark look at every load, fits its height to
// its content, and never scrolls with the wheel (nor passes the wheel on to its parent).
#pragma once

#include <string>

#include "Quillon.HtmlView.h"

class QWidget;

// "font:<n>px <family>;color:#RRGGBB" for the control's font and the button-text colour: the
// font's pixel height over the scale (rounded; 0 gives 12), "sans-serif" for an empty or
// "default" family name, else the name in double quotes followed by ",sans-serif".
std::string ControlFontCss(const QWidget& control, float scale);

namespace FormHtmlView {

// The whole page SetContent loads: the shared style, the page style and the body style in the
// head, the body HTML in the body.
std::string ContentPage(const std::string& body, const std::string& pageStyle, const std::string& baseStyle);

class TQuillonHtmlView : public ::TQuillonHtmlView {
public:
  explicit TQuillonHtmlView(QWidget* parent = nullptr);

  // The body style of the page: the control's font and the button-text colour.
  std::string GetBaseStyle() const;
  // The shared style sheet, the page style and the body style around the body, then LoadPage.
  void SetContent(const std::string& body, const std::string& pageStyle);
  // Takes the system's colour scheme, loads the page without a base address and fits the height.
  void LoadPage(const std::string& page);
  // Lays the document out at the client width; the height becomes the content's. Nothing
  // without a document.
  void FitHeight();
};

}  // namespace FormHtmlView
