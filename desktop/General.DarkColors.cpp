/*
 * Keeps a table of 32 colours that stands in for the system colours, and derives shades, Qt
 * colours and a whole palette from it. Table reads go through GetSysColor, so an entry replaced by
 * SetDarkSysColor shows in the next lookup. A palette holds copies, so one built earlier keeps the
 * old colours until DarkPalette is called again. Lighter and Darker don't touch the table: they
 * turn a percentage into a factor for ScaleValue.
 */
#include "General.DarkColors.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>

#include <QPalette>

namespace {

// The position is the system colour index, so entries can't be reordered or dropped. Positions 25
// and 31 have no named index but are still readable and replaceable.
std::array<uint32_t, 32> gDarkSysColors = {
    ColorRef(53, 53, 53),    ColorRef(53, 53, 53),    ColorRef(42, 130, 218),  ColorRef(53, 53, 53),
    ColorRef(42, 42, 42),    ColorRef(42, 42, 42),    ColorRef(20, 20, 20),    ColorRef(255, 255, 255),
    ColorRef(255, 255, 255), ColorRef(255, 255, 255), ColorRef(53, 53, 53),    ColorRef(53, 53, 53),
    ColorRef(53, 53, 53),    ColorRef(42, 130, 218),  ColorRef(255, 255, 255), ColorRef(53, 53, 53),
    ColorRef(35, 35, 35),    ColorRef(160, 160, 160), ColorRef(255, 255, 255), ColorRef(255, 255, 255),
    ColorRef(66, 66, 66),    ColorRef(20, 20, 20),    ColorRef(40, 40, 40),    ColorRef(53, 53, 53),
    ColorRef(255, 255, 255), ColorRef(0, 0, 0),       ColorRef(66, 66, 66),    ColorRef(0, 84, 227),
    ColorRef(185, 209, 234), ColorRef(42, 130, 218),  ColorRef(42, 42, 42),    ColorRef(53, 53, 53),
};

int RoundChannel(double v)
{
  return int(std::clamp(std::nearbyint(v * 255.0), 0.0, 255.0));
}

// Scales only the brightness, through hue, saturation and value. With (42, 130, 218) and factor
// 1.5 the value is capped at 1, the saturation is 176/218 and the hue is 3.5 sixths, which gives
// (49, 152, 255).
uint32_t ScaleValue(uint32_t color, double factor)
{
  const double r = (color & 0xFF) / 255.0, g = ((color >> 8) & 0xFF) / 255.0, b = ((color >> 16) & 0xFF) / 255.0;
  const double mx = std::max({r, g, b}), mn = std::min({r, g, b});
  const double v = mx;
  // Black has no largest channel to divide by; saturation 0 keeps it on the grey path, and it
  // stays black at any factor.
  const double s = mx > 0 ? (mx - mn) / mx : 0.0;
  double h = 0;
  if (mx > mn) {
    const double d = mx - mn;
    if (mx == r)
      h = (g - b) / d;
    else if (mx == g)
      h = 2.0 + (b - r) / d;
    else
      h = 4.0 + (r - g) / d;
    h /= 6.0;
    // Reds that lean to blue come out negative; one full turn brings them into range.
    if (h < 0)
      h += 1.0;
  }
  const double nv = std::min(1.0, v * factor);
  double nr = nv, ng = nv, nb = nv;
  if (s > 0) {
    const double hh = h * 6.0;
    // The remainder folds a hue that rounds up to a full turn back into sector 0.
    const int sector = int(std::floor(hh)) % 6;
    const double f = hh - std::floor(hh);
    const double p = nv * (1 - s), q = nv * (1 - s * f), t = nv * (1 - s * (1 - f));
    switch (sector) {
      case 0: nr = nv; ng = t; nb = p; break;
      case 1: nr = q; ng = nv; nb = p; break;
      case 2: nr = p; ng = nv; nb = t; break;
      case 3: nr = p; ng = q; nb = nv; break;
      case 4: nr = t; ng = p; nb = nv; break;
      default: nr = nv; ng = p; nb = q; break;
    }
  }
  return ColorRef(RoundChannel(nr), RoundChannel(ng), RoundChannel(nb));
}

}  // namespace

uint32_t GetSysColor(int index)
{
  if (index < 0 || index > 31)
    return 0;
  return gDarkSysColors[size_t(index)];
}

uint32_t Lighter(uint32_t color, int percent)
{
  if (percent <= 0)
    return color;
  // The hand-over happens at most once, since 10000 / percent is at least 101 here. The division
  // drops the fraction: 30 becomes Darker by 333.
  if (percent < 100)
    return Darker(color, 10000 / percent);
  return ScaleValue(color, percent / 100.0);
}

uint32_t Darker(uint32_t color, int percent)
{
  if (percent <= 0)
    return color;
  if (percent < 100)
    return Lighter(color, 10000 / percent);
  return ScaleValue(color, 100.0 / percent);
}

void SetDarkSysColor(int index, uint32_t color)
{
  if (index < 0 || index > 31)
    return;
  gDarkSysColors[size_t(index)] = color;
}

QColor ToQColor(uint32_t c)
{
  // Red is the lowest byte: 0x00DA822A gives (42, 130, 218). The top byte is ignored and the
  // result is opaque.
  return QColor(int(c & 0xFF), int((c >> 8) & 0xFF), int((c >> 16) & 0xFF));
}

QColor SysQColor(int index)
{
  return ToQColor(GetSysColor(index));
}

QPalette DarkPalette()
{
  const QColor window = ToQColor(GetSysColor(COLOR_BTNFACE));
  const QColor base = ToQColor(GetSysColor(COLOR_WINDOW));
  const QColor text = ToQColor(GetSysColor(COLOR_WINDOWTEXT));
  const QColor gray = ToQColor(GetSysColor(COLOR_GRAYTEXT));
  QPalette pal;
  // Disabled differs only in its text roles, which turn grey; BrightText and the highlight
  // background stay the same.
  for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
    const bool disabled = group == QPalette::Disabled;
    pal.setColor(group, QPalette::Window, window);
    pal.setColor(group, QPalette::Button, window);
    pal.setColor(group, QPalette::Base, base);
    // Alternate rows take the window colour, which sets them off from Base.
    pal.setColor(group, QPalette::AlternateBase, window);
    pal.setColor(group, QPalette::WindowText, disabled ? gray : text);
    pal.setColor(group, QPalette::Text, disabled ? gray : text);
    pal.setColor(group, QPalette::ButtonText, disabled ? gray : ToQColor(GetSysColor(COLOR_BTNTEXT)));
    pal.setColor(group, QPalette::BrightText, text);
    pal.setColor(group, QPalette::PlaceholderText, gray);
    pal.setColor(group, QPalette::Highlight, ToQColor(GetSysColor(COLOR_HIGHLIGHT)));
    pal.setColor(group, QPalette::HighlightedText,
                 disabled ? gray : ToQColor(GetSysColor(COLOR_HIGHLIGHTTEXT)));
    pal.setColor(group, QPalette::ToolTipBase, ToQColor(GetSysColor(COLOR_INFOBK)));
    pal.setColor(group, QPalette::ToolTipText, ToQColor(GetSysColor(COLOR_INFOTEXT)));
    pal.setColor(group, QPalette::Light, ToQColor(GetSysColor(COLOR_BTNHIGHLIGHT)));
    pal.setColor(group, QPalette::Midlight, ToQColor(GetSysColor(COLOR_3DLIGHT)));
    pal.setColor(group, QPalette::Dark, ToQColor(GetSysColor(COLOR_BTNSHADOW)));
    pal.setColor(group, QPalette::Mid, ToQColor(GetSysColor(COLOR_BTNSHADOW)));
    pal.setColor(group, QPalette::Shadow, ToQColor(GetSysColor(COLOR_3DDKSHADOW)));
  }
  return pal;
}

