// The font the detail panel draws a host's name in, as the engine computes it from the panel's
// own page. Read in a unit of its own: it reads the document's elements, whose container header
// names the font handle otherwise than the canvas's.
#pragma once

#include <QImage>

#include <string>

namespace guitest {

struct TPanelHeadingFont {
  std::string Family;  // the family list, as the style sheet gives it
  float Size = 0;      // pixels
  int Weight = 0;
};

// The computed font of the heading's host name on the panel's page for a host.
TPanelHeadingFont PanelHeadingFont();
// The top of the panel's page for a host of the name, as the panel's view draws it.
QImage PanelHeadingPicture(const std::string& name);

}  // namespace guitest
