// The dark colour table: the colours of the system colour indexes while the program is dark,
// the colour arithmetic the dark look shades them with, and the palette built from them.
#pragma once

#include <cstdint>

#include <QColor>

class QPalette;

// Indexes of the system colour table (colours are $00BBGGRR).
enum : int {
  COLOR_SCROLLBAR = 0,
  COLOR_BACKGROUND = 1,
  COLOR_ACTIVECAPTION = 2,
  COLOR_INACTIVECAPTION = 3,
  COLOR_MENU = 4,
  COLOR_WINDOW = 5,
  COLOR_WINDOWFRAME = 6,
  COLOR_MENUTEXT = 7,
  COLOR_WINDOWTEXT = 8,
  COLOR_CAPTIONTEXT = 9,
  COLOR_ACTIVEBORDER = 10,
  COLOR_INACTIVEBORDER = 11,
  COLOR_APPWORKSPACE = 12,
  COLOR_HIGHLIGHT = 13,
  COLOR_HIGHLIGHTTEXT = 14,
  COLOR_BTNFACE = 15,
  COLOR_BTNSHADOW = 16,
  COLOR_GRAYTEXT = 17,
  COLOR_BTNTEXT = 18,
  COLOR_INACTIVECAPTIONTEXT = 19,
  COLOR_BTNHIGHLIGHT = 20,
  COLOR_3DDKSHADOW = 21,
  COLOR_3DLIGHT = 22,
  COLOR_INFOTEXT = 23,
  COLOR_INFOBK = 24,
  COLOR_HOTLIGHT = 26,
  COLOR_GRADIENTACTIVECAPTION = 27,
  COLOR_GRADIENTINACTIVECAPTION = 28,
  COLOR_MENUHILIGHT = 29,
  COLOR_MENUBAR = 30,
};

constexpr uint32_t ColorRef(int r, int g, int b)
{
  return uint32_t(r & 0xFF) | (uint32_t(g & 0xFF) << 8) | (uint32_t(b & 0xFF) << 16);
}

// The dark colour of a system colour index; black above 31. While dark mode is applied the
// program installs this as the system-colour source of the drawing engine's colour resolution
// (menu, 3-D light and the other colours the palette lacks).
uint32_t GetSysColor(int index);

// Colour arithmetic on hue, saturation and value: the value scaled by percent/100 (Lighter) or
// 100/percent (Darker), limited to 1. A percent of 0 or less returns the colour unchanged; below
// 100 each turns into the other with 10000 div percent.
uint32_t Lighter(uint32_t color, int percent);
uint32_t Darker(uint32_t color, int percent);

// The palette built from the dark colour table.
QPalette DarkPalette();

// Replaces one entry of the dark colour table; indexes outside 0 to 31 are ignored. Dark mode
// takes the two caption gradient entries from the desktop's palette when it is applied.
void SetDarkSysColor(int index, uint32_t color);

// The colour of a $00BBGGRR value, and of a system colour index.
QColor ToQColor(uint32_t colorRef);
QColor SysQColor(int index);
