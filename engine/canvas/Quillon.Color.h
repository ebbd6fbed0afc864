// The class-library colour value that the tree control, the views and the windows keep in their
// properties: 0x00BBGGRR for a plain colour, 0x80000000 + index for a system colour (the index of
// the platform's system colour table), and the markers clNone and clDefault. ColorToRGB turns any
// of them into plain RGB, taking system colours from the application palette, or from the source
// the program installs (dark mode installs its own table).
#pragma once

#include <cstdint>
#include <functional>

using TColor = uint32_t;

constexpr TColor SysColorBase = 0x80000000u;

constexpr TColor clNone = 0x1FFFFFFFu;
constexpr TColor clDefault = 0x20000000u;

constexpr TColor clBlack = 0x000000u;
constexpr TColor clMaroon = 0x000080u;
constexpr TColor clGreen = 0x008000u;
constexpr TColor clOlive = 0x008080u;
constexpr TColor clNavy = 0x800000u;
constexpr TColor clPurple = 0x800080u;
constexpr TColor clTeal = 0x808000u;
constexpr TColor clGray = 0x808080u;
constexpr TColor clSilver = 0xC0C0C0u;
constexpr TColor clRed = 0x0000FFu;
constexpr TColor clLime = 0x00FF00u;
constexpr TColor clYellow = 0x00FFFFu;
constexpr TColor clBlue = 0xFF0000u;
constexpr TColor clFuchsia = 0xFF00FFu;
constexpr TColor clAqua = 0xFFFF00u;
constexpr TColor clWhite = 0xFFFFFFu;
constexpr TColor clLtGray = 0xC0C0C0u;
constexpr TColor clDkGray = 0x808080u;
constexpr TColor clMoneyGreen = 0xC0DCC0u;
constexpr TColor clSkyBlue = 0xF0CAA6u;
constexpr TColor clCream = 0xF0FBFFu;
constexpr TColor clMedGray = 0xA4A0A0u;

constexpr TColor clScrollBar = SysColorBase + 0;
constexpr TColor clBackground = SysColorBase + 1;
constexpr TColor clActiveCaption = SysColorBase + 2;
constexpr TColor clInactiveCaption = SysColorBase + 3;
constexpr TColor clMenu = SysColorBase + 4;
constexpr TColor clWindow = SysColorBase + 5;
constexpr TColor clWindowFrame = SysColorBase + 6;
constexpr TColor clMenuText = SysColorBase + 7;
constexpr TColor clWindowText = SysColorBase + 8;
constexpr TColor clCaptionText = SysColorBase + 9;
constexpr TColor clActiveBorder = SysColorBase + 10;
constexpr TColor clInactiveBorder = SysColorBase + 11;
constexpr TColor clAppWorkspace = SysColorBase + 12;
constexpr TColor clHighlight = SysColorBase + 13;
constexpr TColor clHighlightText = SysColorBase + 14;
constexpr TColor clBtnFace = SysColorBase + 15;
constexpr TColor clBtnShadow = SysColorBase + 16;
constexpr TColor clGrayText = SysColorBase + 17;
constexpr TColor clBtnText = SysColorBase + 18;
constexpr TColor clInactiveCaptionText = SysColorBase + 19;
constexpr TColor clBtnHighlight = SysColorBase + 20;
constexpr TColor cl3DDkShadow = SysColorBase + 21;
constexpr TColor cl3DLight = SysColorBase + 22;
constexpr TColor clInfoText = SysColorBase + 23;
constexpr TColor clInfoBk = SysColorBase + 24;
constexpr TColor clHotLight = SysColorBase + 26;
constexpr TColor clGradientActiveCaption = SysColorBase + 27;
constexpr TColor clGradientInactiveCaption = SysColorBase + 28;
constexpr TColor clMenuHighlight = SysColorBase + 29;
constexpr TColor clMenuBar = SysColorBase + 30;
constexpr TColor clForm = SysColorBase + 31;

constexpr TColor RGBToColor(uint8_t r, uint8_t g, uint8_t b)
{
  return static_cast<TColor>(r) | (static_cast<TColor>(g) << 8) | (static_cast<TColor>(b) << 16);
}
constexpr uint8_t Red(TColor c) { return static_cast<uint8_t>(c); }
constexpr uint8_t Green(TColor c) { return static_cast<uint8_t>(c >> 8); }
constexpr uint8_t Blue(TColor c) { return static_cast<uint8_t>(c >> 16); }

// Answers 0x00BBGGRR for a system colour index (0..31).
using TSysColorSource = std::function<TColor(int index)>;

// Installs the source of system colours; an empty function returns to the application palette.
void SetSysColorSource(TSysColorSource source);

// The RGB value (0x00BBGGRR) of a system colour index: the installed source's, else the
// application palette's; 0 for an index the table does not have.
TColor GetSysColorRGB(int index);

// System colours become their current RGB value; every colour comes back as 0x00BBGGRR, so
// clNone gives white and clDefault black.
TColor ColorToRGB(TColor color);
