// The dark look of the controls: the style the program uses while dark mode is applied, and the
// drawing routines it is made of (frames and edges, check boxes and radio buttons from the
// program's images, tabs, header sections, tool buttons, menus, spin-box arrows, the status-bar
// grip, scroll-area rings, slider channels, progress grooves and group boxes).
#pragma once

#include <cstdint>
#include <string>

#include <QColor>
#include <QImage>
#include <QProxyStyle>
#include <QString>

#include "General.DarkColors.h"

class QPainter;

// A rectangle whose right and bottom lie just outside it.
struct TRect {
  int Left = 0;
  int Top = 0;
  int Right = 0;
  int Bottom = 0;
  int Width() const { return Right - Left; }
  int Height() const { return Bottom - Top; }
  bool IsEmpty() const { return Right <= Left || Bottom <= Top; }
  bool operator==(const TRect&) const = default;
};

// Edge and border flags of DarkDrawEdge.
enum : unsigned {
  BDR_RAISEDOUTER = 0x1,
  BDR_SUNKENOUTER = 0x2,
  BDR_RAISEDINNER = 0x4,
  BDR_SUNKENINNER = 0x8,
  EDGE_RAISED = BDR_RAISEDOUTER | BDR_RAISEDINNER,
  EDGE_SUNKEN = BDR_SUNKENOUTER | BDR_SUNKENINNER,
  EDGE_ETCHED = BDR_SUNKENOUTER | BDR_RAISEDINNER,
  EDGE_BUMP = BDR_RAISEDOUTER | BDR_SUNKENINNER,
  BF_LEFT = 0x1,
  BF_TOP = 0x2,
  BF_RIGHT = 0x4,
  BF_BOTTOM = 0x8,
  BF_RECT = 0xF,
  BF_ADJUST = 0x2000,
};

// A line from (x1, y1) towards (x2, y2), the end point left out; horizontal or vertical only.
void PenLine(QPainter& p, int x1, int y1, int x2, int y2, const QColor& color);
// An outlined rectangle (pen on its outermost pixels) filled with the brush.
void PenRectangle(QPainter& p, const TRect& r, const QColor& pen, const QColor& brush);
// A rounded rectangle with the given corner size, outlined and, unless brush is invalid, filled.
void PenRoundRect(QPainter& p, const TRect& r, int cornerWidth, int cornerHeight, const QColor& pen,
                  const QColor& brush = QColor());

// Draws a 3-D edge in the dark colours: raised edges light at the top and left and dark at the
// bottom and right, sunken edges the other way round. False for an empty rectangle. With
// BF_ADJUST the rectangle becomes the area inside the drawn edges.
bool DarkDrawEdge(QPainter& p, TRect& rect, unsigned edge, unsigned flags);

// Size of a spin-box arrow in a half of the given size: Base across the arrow's direction (odd,
// at least 5) and Height along it (at least 3).
struct TArrowSize {
  int Base = 0;
  int Height = 0;
  bool operator==(const TArrowSize&) const = default;
};
TArrowSize UpDownArrowSize(int width, int height, bool horizontal);
// Paints a spin-box's two halves with their arrows: the client rectangle split into upper and
// lower halves, or left and right ones when horizontal. Halves outside the paint rectangle are
// left alone.
void DrawUpDown(QPainter& p, const TRect& client, const TRect& paint, bool horizontal, bool enabled);

// Check-box and radio-button states: 1 normal, 2 hot, 3 pressed, 4 disabled, then 5 to 8 the
// same checked, 9 to 12 mixed.
enum : int {
  CBS_UNCHECKEDNORMAL = 1,
  CBS_UNCHECKEDHOT = 2,
  CBS_UNCHECKEDPRESSED = 3,
  CBS_UNCHECKEDDISABLED = 4,
  CBS_CHECKEDNORMAL = 5,
  CBS_CHECKEDHOT = 6,
  CBS_CHECKEDPRESSED = 7,
  CBS_CHECKEDDISABLED = 8,
  CBS_MIXEDNORMAL = 9,
};
// The largest image size (32, 28, 24, 20, 16) that fits in the rectangle; 16 when none does.
int CheckImageSize(int width, int height);
// "CHECK_ON_20" and so on; empty when the state shows no image. A pressed box shows the state it
// will change to.
std::string CheckImageName(bool radio, int state, int size);
// The embedded image of that name, or a null image.
QImage LoadCheckImage(const std::string& name);
// Every pixel's blue, green and red become 0.2125 red + 0.7154 green + 0.0721 blue, rounded; alpha
// stays.
QImage GreyImage(const QImage& image);
// The image for the state, greyed when disabled, centred in the rectangle.
void DrawCheckImage(QPainter& p, const TRect& r, bool radio, int state);

// Tab parts: 1 to 4 an unselected tab (plain, at the left edge, at the right edge, both), 5 to 8
// the selected one, 9 the pane. States: 1 normal, 2 hot, 3 selected, 4 disabled.
enum : int { TIS_NORMAL = 1, TIS_HOT = 2, TIS_SELECTED = 3, TIS_DISABLED = 4 };
void DrawTab(QPainter& p, const TRect& r, int part, int state);
void DrawTabPane(QPainter& p, const TRect& r);
// Header item (part 1, with separators at its right) or the empty area after the last (part 3).
void DrawHeaderItem(QPainter& p, const TRect& r, int part, bool hot);
// Tool-bar button states: 1 normal, 2 hot, 3 pressed, 4 disabled, 5 checked, 6 hot and checked.
enum : int { TS_NORMAL = 1, TS_HOT = 2, TS_PRESSED = 3, TS_DISABLED = 4, TS_CHECKED = 5, TS_HOTCHECKED = 6 };
void DrawToolButton(QPainter& p, const TRect& r, int state);
// A menu-bar item: filled (65, 65, 65) when selected or hot, text grey when disabled.
void DrawMenuBarItem(QPainter& p, const TRect& r, const QString& text, bool hotOrSelected, bool disabled,
                     bool hideMnemonic);
// Popup-menu parts.
void DrawPopupItemBackground(QPainter& p, const TRect& r, bool hot);
void DrawPopupSeparator(QPainter& p, const TRect& r);
void DrawPopupCheckBackground(QPainter& p, const TRect& r);
void DrawPopupCheck(QPainter& p, const TRect& r);
void DrawPopupSubmenuArrow(QPainter& p, const TRect& r);
// The size grip of a status bar whose client area ends at (right, bottom): six grey squares.
void DrawSizeGrip(QPainter& p, int right, int bottom);
// The ring of a bordered scroll area: the border band in the button highlight with a shadow
// outline.
void DrawScrollBoxBorder(QPainter& p, const TRect& window, int borderWidth);
void DrawTrackChannel(QPainter& p, const TRect& r);
void DrawProgressGroove(QPainter& p, const TRect& r);
void DrawGroupBoxFrame(QPainter& p, const TRect& r);

// The style of the dark look, over Fusion with the dark palette.
class TDarkStyle : public QProxyStyle {
public:
  explicit TDarkStyle(QStyle* base = nullptr);

  QPalette standardPalette() const override;
  void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget = nullptr) const override;
  void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                   const QWidget* widget = nullptr) const override;
  void drawComplexControl(ComplexControl control, const QStyleOptionComplex* option, QPainter* painter,
                          const QWidget* widget = nullptr) const override;
  int pixelMetric(PixelMetric metric, const QStyleOption* option = nullptr,
                  const QWidget* widget = nullptr) const override;
  QSize sizeFromContents(ContentsType type, const QStyleOption* option, const QSize& size,
                         const QWidget* widget) const override;
};

// The check-box or radio-button state of a style option.
int ButtonStateOf(const QStyleOption& option);
// The tab part of a tab at this position (see QStyleOptionTab::TabPosition) and selection.
int TabPartOf(int position, bool selected);
// The tool-bar button state of a style option.
int ToolButtonStateOf(const QStyleOption& option);
