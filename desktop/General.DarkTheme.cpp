/*
 * Paints dark controls in two layers: free functions that each draw one part from a rectangle and
 * often a state number, and a proxy style that feeds them. The style turns Qt's option flags into
 * those numbers, calls the matching function and hands whatever it does not handle to its base
 * style. Control colours are mostly looked up by system index at paint time, while menu and
 * spin-box extras are fixed constants. The drawing functions take half-open rectangles, so QRect
 * values are converted on the way in and out. No state is kept here between paints.
 */
#include "General.DarkTheme.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>

#include <QAbstractScrollArea>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QStyleFactory>
#include <QStyleOption>
#include <QWidget>


// The check-box and radio-button images, compiled into the program.
#define WL_CHECK_IMAGE(NAME)                           \
  extern const unsigned char wl_resource_##NAME[];     \
  extern const std::size_t wl_resource_##NAME##_size;
#define WL_CHECK_IMAGES(N) \
  WL_CHECK_IMAGE(CHECK_ON_##N) WL_CHECK_IMAGE(CHECK_OFF_##N) WL_CHECK_IMAGE(RADIO_ON_##N) WL_CHECK_IMAGE(RADIO_OFF_##N)
WL_CHECK_IMAGES(16)
WL_CHECK_IMAGES(20)
WL_CHECK_IMAGES(24)
WL_CHECK_IMAGES(28)
WL_CHECK_IMAGES(32)

namespace {

struct TEmbeddedImage {
  const char* Name;
  const unsigned char* Data;
  std::size_t Size;
};

#define WL_ENTRY(NAME) {#NAME, wl_resource_##NAME, wl_resource_##NAME##_size}
#define WL_ENTRIES(N) WL_ENTRY(CHECK_ON_##N), WL_ENTRY(CHECK_OFF_##N), WL_ENTRY(RADIO_ON_##N), WL_ENTRY(RADIO_OFF_##N)
// Each name is the macro argument turned into text, so WL_ENTRIES(16) yields "CHECK_ON_16" and its
// siblings, exactly what CheckImageName builds. A new size has to be added to the declarations
// above, to this table and to the list in CheckImageSize together.
const TEmbeddedImage kCheckImages[] = {WL_ENTRIES(16), WL_ENTRIES(20), WL_ENTRIES(24), WL_ENTRIES(28), WL_ENTRIES(32)};

// These colours are fixed and do not follow the system colour table, so a change to that table
// leaves them as they are.
const QColor kPopupFace(45, 45, 45);
const QColor kPopupSeparator(112, 112, 112);
const QColor kPopupCheckBack(81, 81, 81);
const QColor kPopupCheck(212, 212, 212);
const QColor kPopupArrow(111, 111, 111);
const QColor kMenuBarHot(65, 65, 65);
const QColor kUpDownOuter(38, 38, 38);
const QColor kUpDownInner(92, 92, 92);

QColor Shade(int index, int percent, bool lighter)
{
  const uint32_t base = GetSysColor(index);
  return ToQColor(lighter ? Lighter(base, percent) : Darker(base, percent));
}

TRect ToRect(const QRect& r)
{
  // QRect::right() is the last column inside, one less than Right here, so the far edges come from
  // x + width: a QRect at 0 that is 10 wide gives Right 10.
  return {r.x(), r.y(), r.x() + r.width(), r.y() + r.height()};
}

QRect ToQRect(const TRect& r)
{
  return QRect(r.Left, r.Top, r.Width(), r.Height());
}

TRect Inset(const TRect& r, int d)
{
  // A rectangle no wider or higher than 2 * d comes out empty or inverted; IsEmpty reports both,
  // which callers that fill directly rely on.
  return {r.Left + d, r.Top + d, r.Right - d, r.Bottom - d};
}

// Draws a solid triangle as one-pixel lines, its point towards dir (0 up, 1 down, 2 left, 3 right).
void DrawArrow(QPainter& p, const TRect& half, int dir, const QColor& color)
{
  const bool horizontal = dir >= 2;
  // The size always satisfies Base = 2 * Height - 1, so the last of the rows below fills the base
  // exactly. A 5 by 3 arrow is drawn as rows of 1, 3 and 5 pixels.
  const TArrowSize size = UpDownArrowSize(half.Width(), half.Height(), horizontal);
  const int across = size.Base, along = size.Height;
  const int boxW = horizontal ? along : across, boxH = horizontal ? across : along;
  const int x0 = half.Left + (half.Width() - boxW) / 2;
  const int y0 = half.Top + (half.Height() - boxH) / 2;
  for (int i = 0; i < along; ++i) {
    // Row i from the point: 2i + 1 pixels wide, centred on the base's middle.
    const int len = std::min(2 * i + 1, across);
    // For a base of 5 the starts are 2, 1 and 0, which keeps every row centred. Directions 1 and 3
    // place row i at along - 1 - i, mirroring the same triangle so that its point lands on the far
    // side.
    const int start = (across - len) / 2;
    switch (dir) {
      case 0: PenLine(p, x0 + start, y0 + i, x0 + start + len, y0 + i, color); break;
      case 1: PenLine(p, x0 + start, y0 + along - 1 - i, x0 + start + len, y0 + along - 1 - i, color); break;
      case 2: PenLine(p, x0 + i, y0 + start, x0 + i, y0 + start + len, color); break;
      default: PenLine(p, x0 + along - 1 - i, y0 + start, x0 + along - 1 - i, y0 + start + len, color); break;
    }
  }
}

}  // namespace

void PenLine(QPainter& p, int x1, int y1, int x2, int y2, const QColor& color)
{
  // Leaving the end point out holds in both directions: from 2 to 5 covers 2, 3 and 4, while from
  // 5 to 2 covers 5, 4 and 3. Equal points draw nothing, and neither does a slanted line.
  if (y1 == y2) {
    if (x2 > x1)
      p.fillRect(QRect(x1, y1, x2 - x1, 1), color);
    else if (x1 > x2)
      p.fillRect(QRect(x2 + 1, y1, x1 - x2, 1), color);
  } else if (x1 == x2) {
    if (y2 > y1)
      p.fillRect(QRect(x1, y1, 1, y2 - y1), color);
    else
      p.fillRect(QRect(x1, y2 + 1, 1, y1 - y2), color);
  }
}

void PenRectangle(QPainter& p, const TRect& r, const QColor& pen, const QColor& brush)
{
  if (r.IsEmpty())
    return;
  // The fill covers the outline's pixels too, so the four lines have to come after it.
  p.fillRect(ToQRect(r), brush);
  PenLine(p, r.Left, r.Top, r.Right, r.Top, pen);
  PenLine(p, r.Left, r.Bottom - 1, r.Right, r.Bottom - 1, pen);
  PenLine(p, r.Left, r.Top, r.Left, r.Bottom, pen);
  PenLine(p, r.Right - 1, r.Top, r.Right - 1, r.Bottom, pen);
}

void PenRoundRect(QPainter& p, const TRect& r, int cornerWidth, int cornerHeight, const QColor& pen,
                  const QColor& brush)
{
  if (r.IsEmpty())
    return;
  p.save();
  p.setRenderHint(QPainter::Antialiasing, false);
  p.setPen(QPen(pen, 0));
  // An invalid brush leaves the inside untouched, so whatever was painted there before stays
  // visible.
  p.setBrush(brush.isValid() ? QBrush(brush) : QBrush(Qt::NoBrush));
  // With a one-pixel pen and no antialiasing Qt draws the outline one pixel beyond the given width
  // and height, hence the - 1 to stay inside r. The corner arguments are full widths and heights
  // while Qt takes radii, so 6 becomes 3.
  p.drawRoundedRect(QRect(r.Left, r.Top, r.Width() - 1, r.Height() - 1), cornerWidth / 2.0, cornerHeight / 2.0,
                    Qt::AbsoluteSize);
  p.restore();
}

bool DarkDrawEdge(QPainter& p, TRect& rect, unsigned edge, unsigned flags)
{
  if (rect.IsEmpty())
    return false;
  // Right and Bottom are moved onto the last pixels inside, so the lines below can use them as
  // coordinates directly; the + 1 near the end turns r back into a half-open rectangle.
  TRect r{rect.Left, rect.Top, rect.Right - 1, rect.Bottom - 1};
  const QColor highlight = SysQColor(COLOR_BTNHIGHLIGHT), shadow = SysQColor(COLOR_BTNSHADOW);
  auto lines = [&](bool raised) {
    const QColor& topLeft = raised ? highlight : shadow;
    const QColor& bottomRight = raised ? shadow : highlight;
    if (flags & BF_LEFT)
      PenLine(p, r.Left, r.Top, r.Left, r.Bottom, topLeft);
    if (flags & BF_TOP)
      PenLine(p, r.Left, r.Top, r.Right, r.Top, topLeft);
    if (flags & BF_RIGHT)
      PenLine(p, r.Right, r.Top, r.Right, r.Bottom, bottomRight);
    if (flags & BF_BOTTOM)
      PenLine(p, r.Left, r.Bottom, r.Right, r.Bottom, bottomRight);
  };
  // The outer ring is drawn first and the inner one a pixel further in. If both the raised and the
  // sunken bit of a ring are set, raised wins.
  if (edge & (BDR_RAISEDOUTER | BDR_SUNKENOUTER)) {
    lines((edge & BDR_RAISEDOUTER) != 0);
    r = Inset(r, 1);
  }
  if (edge & (BDR_RAISEDINNER | BDR_SUNKENINNER)) {
    lines((edge & BDR_RAISEDINNER) != 0);
    r = Inset(r, 1);
  }
  r.Right += 1;
  r.Bottom += 1;
  // The inset applies to all four sides, even those that flags leaves undrawn. For (0, 0, 10, 10)
  // with EDGE_SUNKEN, r goes from (0, 0, 9, 9) to (2, 2, 7, 7) and is handed back as (2, 2, 8, 8).
  if (flags & BF_ADJUST)
    rect = r;
  return true;
}

TArrowSize UpDownArrowSize(int width, int height, bool horizontal)
{
  // The side across the arrow's direction is the base.
  int base = horizontal ? height / 2 : width / 2;
  int other = horizontal ? width / 2 : height / 2;
  // A triangle of this base would need more depth than there is, so the depth decides instead. An
  // upright arrow in a 30 by 10 half starts with base 15 and depth 5; 8 exceeds 5, so the base
  // shrinks to 9.
  if ((base + 1) / 2.0 > other) {
    base = 2 * other - 1;
    other = (base + 1) / 2;
  } else {
    // Here the base decides, and is then made odd so that the point can sit on its middle pixel. A
    // 16 by 11 half gives base 8, (8 + 1) / 2.0 = 4.5 rounds to the even 4, and the base becomes
    // 7.
    other = int(std::nearbyint((base + 1) / 2.0));
    base = 2 * other - 1;
  }
  // The two minimums belong together: 3 and 5 still fit Base = 2 * Height - 1. In a very small
  // half the arrow can therefore be larger than the half itself.
  other = std::max(other, 3);
  base = std::max(base, 5);
  return {base, other};
}

void DrawUpDown(QPainter& p, const TRect& client, const TRect& paint, bool horizontal, bool enabled)
{
  const QColor face = SysQColor(COLOR_BTNFACE);
  const TRect clip{std::max(client.Left, paint.Left), std::max(client.Top, paint.Top),
                   std::min(client.Right, paint.Right), std::min(client.Bottom, paint.Bottom)};
  if (!clip.IsEmpty())
    p.fillRect(ToQRect(clip), face);
  // Both halves get the same size even when the length is odd. A client 15 wide splits into 0 to 8
  // and 7 to 15; they share column 7, and the second half, painted later, owns it.
  TRect first = client, second = client;
  if (horizontal) {
    first.Right -= client.Width() / 2;
    second.Left = client.Left + client.Width() / 2;
  } else {
    first.Bottom -= client.Height() / 2;
    second.Top = client.Top + client.Height() / 2;
  }
  const QColor arrow = SysQColor(enabled ? COLOR_BTNTEXT : COLOR_GRAYTEXT);
  const TRect halves[2] = {first, second};
  for (int i = 0; i < 2; ++i) {
    const TRect& h = halves[i];
    if (!ToQRect(h).intersects(ToQRect(paint)))
      continue;
    // The second outline lies one pixel inside the first. Both are filled with the face colour, so
    // the arrow has to be drawn after them.
    PenRoundRect(p, h, 4, 4, kUpDownOuter, face);
    PenRoundRect(p, Inset(h, 1), 4, 4, kUpDownInner, face);
    DrawArrow(p, h, horizontal ? (i == 0 ? 2 : 3) : (i == 0 ? 0 : 1), arrow);
  }
}

int CheckImageSize(int width, int height)
{
  // Sizes run from large to small, so the first that fits both ways is the largest: 26 by 22 gives
  // 20. Below 16 the smallest image is used anyway and sticks out of the rectangle.
  for (int size : {32, 28, 24, 20, 16})
    if (size <= width && size <= height)
      return size;
  return 16;
}

std::string CheckImageName(bool radio, int state, int size)
{
  // Pressing flips the image of a check box only: state 3 is listed with the checked images and
  // state 7 with the unchecked ones. A radio button keeps its current image while pressed. When
  // kind stays null the empty name makes DrawCheckImage return early.
  const char* kind = nullptr;
  if (radio) {
    if (state >= 5 && state <= 8)
      kind = "RADIO_ON_";
    else if (state >= 1 && state <= 4)
      kind = "RADIO_OFF_";
  } else {
    if (state == 3 || state == 5 || state == 6 || state == 8)
      kind = "CHECK_ON_";
    else if (state == 1 || state == 2 || state == 4 || state == 7)
      kind = "CHECK_OFF_";
  }
  return kind ? kind + std::to_string(size) : std::string();
}

QImage LoadCheckImage(const std::string& name)
{
  // A plain search by exact name, decoding the PNG afresh on each call. Data that cannot be
  // decoded yields a null image, just as an unknown name does, so callers need only one test.
  for (const auto& e : kCheckImages)
    if (name == e.Name) {
      QImage image;
      image.loadFromData(e.Data, int(e.Size), "PNG");
      return image.convertToFormat(QImage::Format_ARGB32);
    }
  return {};
}

QImage GreyImage(const QImage& image)
{
  // This format has 32 bits a pixel, which the QRgb cast below depends on, and its colours are not
  // multiplied by alpha, so the weights apply to the true colour. Writing through scanLine
  // detaches the copy and leaves the caller's image alone.
  QImage out = image.convertToFormat(QImage::Format_ARGB32);
  for (int y = 0; y < out.height(); ++y) {
    auto* line = reinterpret_cast<QRgb*>(out.scanLine(y));
    for (int x = 0; x < out.width(); ++x) {
      const QRgb c = line[x];
      // The weights add up to 1, so white stays 255 and no clamping is needed. Pure red gives
      // 0.2125 * 255 = 54.19, stored as 54.
      const int g = int(std::nearbyint(0.2125 * qRed(c) + 0.7154 * qGreen(c) + 0.0721 * qBlue(c)));
      line[x] = qRgba(g, g, g, qAlpha(c));
    }
  }
  return out;
}

void DrawCheckImage(QPainter& p, const TRect& r, bool radio, int state)
{
  const int size = CheckImageSize(r.Width(), r.Height());
  const std::string name = CheckImageName(radio, state, size);
  if (name.empty())
    return;
  QImage image = LoadCheckImage(name);
  if (image.isNull())
    return;
  if (state == 4 || state == 8)
    image = GreyImage(image);
  // The image is drawn at its own size, never scaled. In a rectangle 13 wide the 16-pixel image
  // starts at 6 - 8 = -2, overhanging the left side by two.
  const int x = r.Left + r.Width() / 2 - image.width() / 2;
  const int y = r.Top + r.Height() / 2 - image.height() / 2;
  p.drawImage(x, y, image);
}

void DrawTab(QPainter& p, const TRect& rect, int part, int state)
{
  if (part < 1 || part > 8)
    return;
  const QColor line = Shade(COLOR_BTNFACE, 160, true);
  // The look follows state alone, while part only decides which side lines are drawn. Callers must
  // keep the two in step, as TabPartOf and the tab branch of drawControl do by using the same
  // selected flag.
  const bool selected = state == TIS_SELECTED;
  TRect r = rect;
  QColor fill;
  if (selected) {
    // The fill of a selected tab stops two rows above the bottom: with Bottom at 20 it becomes 19,
    // then 18 after the inset, so row 17 is the last one filled.
    r.Bottom -= 1;
    r = Inset(r, 1);
    fill = Shade(COLOR_BTNFACE, 176, true);
  } else if (state == TIS_HOT) {
    fill = Shade(COLOR_BTNFACE, 200, true);
  } else {
    fill = Shade(COLOR_BTNFACE, 117, true);
  }
  if (!r.IsEmpty())
    p.fillRect(ToQRect(r), fill);
  // Even parts are the ones at the left edge of the bar (2, 4, 6 and 8) and need a line of their
  // own there. Other unselected tabs have only a right-hand line, so neighbours do not double it.
  if (part % 2 == 0)
    PenLine(p, rect.Left, rect.Top, rect.Left, rect.Bottom, line);
  if (!selected) {
    PenLine(p, rect.Right - 1, rect.Top, rect.Right - 1, rect.Bottom, line);
  } else {
    if (part == 1 || part == 5)
      PenLine(p, rect.Left, rect.Top, rect.Left, rect.Bottom - 1, line);
    PenLine(p, rect.Right - 1, rect.Top, rect.Right - 1, rect.Bottom - 1, line);
  }
  PenLine(p, rect.Left, rect.Top, rect.Right, rect.Top, line);
}

void DrawTabPane(QPainter& p, const TRect& r)
{
  PenRectangle(p, r, Shade(COLOR_BTNFACE, 160, true), SysQColor(COLOR_BTNFACE));
}

void DrawHeaderItem(QPainter& p, const TRect& r, int part, bool hot)
{
  if ((part != 1 && part != 3) || r.IsEmpty())
    return;
  const QColor top = Shade(COLOR_BTNFACE, hot ? 174 : 124, true);
  const QColor bottom = Shade(COLOR_BTNFACE, hot ? 166 : 116, true);
  // A vertical gradient: row y takes the share y / height of the way from top to bottom.
  const int h = r.Height();
  for (int y = 0; y < h; ++y) {
    // Multiplying before dividing matters in whole numbers. From 100 to 90 over 20 rows, row 10
    // gives 100 + (-10 * 10) / 20 = 95, whereas (b - a) / h alone would be 0 and flatten the
    // gradient.
    auto mix = [&](int a, int b) { return a + (b - a) * y / h; };
    p.fillRect(QRect(r.Left, r.Top + y, r.Width(), 1),
               QColor(mix(top.red(), bottom.red()), mix(top.green(), bottom.green()), mix(top.blue(), bottom.blue())));
  }
  if (part == 1) {
    // Two columns side by side form the separator, the outermost using the smaller lightening
    // percentage. The top and bottom lines come later and cover the separator's ends.
    PenLine(p, r.Right - 1, r.Top, r.Right - 1, r.Bottom, Shade(COLOR_BTNFACE, 104, true));
    PenLine(p, r.Right - 2, r.Top, r.Right - 2, r.Bottom, Shade(COLOR_BTNFACE, 158, true));
  }
  PenLine(p, r.Left, r.Top, r.Right, r.Top, Shade(COLOR_BTNFACE, 164, true));
  PenLine(p, r.Left, r.Bottom - 1, r.Right, r.Bottom - 1, Shade(COLOR_BTNFACE, 140, false));
}

void DrawToolButton(QPainter& p, const TRect& r, int state)
{
  if (r.IsEmpty())
    return;
  QColor brush = SysQColor(COLOR_BTNFACE);
  if (state == TS_HOT)
    brush = Shade(COLOR_BTNFACE, 116, true);
  else if (state == TS_PRESSED)
    brush = Shade(COLOR_BTNFACE, 116, false);
  p.fillRect(ToQRect(r), brush);
  // A normal button is bare face colour. A disabled one gets past this test but matches neither
  // block below, so it ends up looking the same.
  if (state == TS_NORMAL)
    return;
  if (state == TS_CHECKED) {
    brush = Shade(COLOR_BTNFACE, 146, true);
    p.fillRect(ToQRect(Inset(r, 2)), brush);
  }
  if (state != TS_DISABLED) {
    // Both outlines are filled with the brush in use, so a checked button shows its checked
    // colour right up to the inner outline.
    PenRoundRect(p, r, 6, 6, Shade(COLOR_BTNFACE, 140, false), brush);
    PenRoundRect(p, Inset(r, 1), 6, 6, Shade(COLOR_BTNFACE, 140, true), brush);
  }
}

void DrawMenuBarItem(QPainter& p, const TRect& r, const QString& text, bool hotOrSelected, bool disabled,
                     bool hideMnemonic)
{
  p.fillRect(ToQRect(r), hotOrSelected ? kMenuBarHot : SysQColor(COLOR_MENUBAR));
  p.save();
  // The pen is the caller's, so its change is bracketed by save and restore; fillRect takes its
  // colour directly and needs no such care.
  p.setPen(SysQColor(disabled ? COLOR_GRAYTEXT : COLOR_MENUTEXT));
  p.drawText(ToQRect(r), Qt::AlignCenter | Qt::TextSingleLine | (hideMnemonic ? Qt::TextHideMnemonic : Qt::TextShowMnemonic),
             text);
  p.restore();
}

void DrawPopupItemBackground(QPainter& p, const TRect& r, bool hot)
{
  p.fillRect(ToQRect(r), hot ? SysQColor(COLOR_MENUHILIGHT) : kPopupFace);
}

void DrawPopupSeparator(QPainter& p, const TRect& r)
{
  DrawPopupItemBackground(p, r, false);
  // The row is the middle one, rounded down: in an item 7 high the line is at offset 3.
  const int y = r.Top + r.Height() / 2;
  PenLine(p, r.Left, y, r.Right, y, kPopupSeparator);
}

void DrawPopupCheckBackground(QPainter& p, const TRect& r)
{
  PenRoundRect(p, Inset(r, 1), 6, 6, kPopupFace, kPopupCheckBack);
}

void DrawPopupCheck(QPainter& p, const TRect& r)
{
  // A check mark of about 10 by 8 pixels at the default size, centred.
  const qreal w = 10, h = 8;
  const qreal x = r.Left + (r.Width() - w) / 2.0, y = r.Top + (r.Height() - h) / 2.0;
  QPainterPath mark;
  // The mark is three points: the left tip, the low corner and the high right tip. In a 20 by 20
  // square at the origin x is 5 and y is 6, giving (5, 10.4), (8.5, 14) and (15, 6).
  mark.moveTo(x, y + h * 0.55);
  mark.lineTo(x + w * 0.35, y + h);
  mark.lineTo(x + w, y);
  p.save();
  p.setRenderHint(QPainter::Antialiasing, true);
  p.setPen(QPen(kPopupCheck, 1.3, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin));
  p.setBrush(Qt::NoBrush);
  p.drawPath(mark);
  p.restore();
}

void DrawPopupSubmenuArrow(QPainter& p, const TRect& r)
{
  // A chevron in a 12-pixel cell at the rectangle's top-left corner.
  const qreal x = r.Left, y = r.Top;
  QPainterPath chevron;
  // Only the corner of r is used, not its size, so the caller has to position the 12-pixel cell.
  // The chevron is symmetric about y + 6, the middle of that cell.
  chevron.moveTo(x + 4.5, y + 2.5);
  chevron.lineTo(x + 8, y + 6);
  chevron.lineTo(x + 4.5, y + 9.5);
  p.save();
  p.setRenderHint(QPainter::Antialiasing, true);
  p.setPen(QPen(kPopupArrow, 1.2, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin));
  p.setBrush(Qt::NoBrush);
  p.drawPath(chevron);
  p.restore();
}

void DrawSizeGrip(QPainter& p, int right, int bottom)
{
  const QColor gray = SysQColor(COLOR_GRAYTEXT);
  // Column j holds j squares stacked up from the bottom, 1 + 2 + 3 in all, forming a staircase
  // towards the corner. With right at 100 the columns start at 82, 88 and 94; each square is 4
  // wide, so a 2-pixel gap remains at the edge.
  for (int j = 1; j <= 3; ++j)
    for (int k = 1; k <= j; ++k)
      p.fillRect(QRect(right - 24 + 6 * j, bottom - 6 * k, 4, 4), gray);
}

void DrawScrollBoxBorder(QPainter& p, const TRect& window, int borderWidth)
{
  if (borderWidth <= 0 || window.IsEmpty())
    return;
  p.save();
  QRegion ring(ToQRect(window));
  // PenRectangle below fills the whole window, so cutting the inside out of the clip is what
  // protects the scrolled contents. A border wider than half the window leaves no inside, and the
  // ring is then the full rectangle.
  ring -= QRegion(ToQRect(Inset(window, borderWidth)));
  // Intersecting keeps any clip already set on the painter, so the ring cannot spill outside the
  // area being repainted.
  p.setClipRegion(ring, Qt::IntersectClip);
  PenRectangle(p, window, SysQColor(COLOR_BTNSHADOW), SysQColor(COLOR_BTNHIGHLIGHT));
  p.restore();
}

void DrawTrackChannel(QPainter& p, const TRect& r)
{
  PenRoundRect(p, r, 6, 6, SysQColor(COLOR_BTNSHADOW), SysQColor(COLOR_BTNFACE));
}

void DrawProgressGroove(QPainter& p, const TRect& r)
{
  PenRectangle(p, r, SysQColor(COLOR_BTNSHADOW), SysQColor(COLOR_BTNFACE));
}

void DrawGroupBoxFrame(QPainter& p, const TRect& r)
{
  // No brush is passed, so the ground inside the frame is not painted over.
  PenRoundRect(p, r, 10, 10, SysQColor(COLOR_BTNHIGHLIGHT));
}

// --- mapping from style options -----------------------------------------------------------------

int ButtonStateOf(const QStyleOption& option)
{
  // The result is a group start of 0, 4 or 8 plus 1 to 4 within the group. A checked, pressed
  // button gives 4 + 3 = 7. Disabled is tested before pressed and pressed before hot, so when
  // flags coincide the first match counts.
  const auto s = option.state;
  int base = 0;
  if (s & QStyle::State_NoChange)
    base = 8;
  else if (s & QStyle::State_On)
    base = 4;
  if (!(s & QStyle::State_Enabled))
    return base + 4;
  if (s & QStyle::State_Sunken)
    return base + 3;
  if (s & QStyle::State_MouseOver)
    return base + 2;
  return base + 1;
}

int TabPartOf(int position, bool selected)
{
  int edge = 0;
  switch (position) {
    case QStyleOptionTab::Beginning: edge = 1; break;
    case QStyleOptionTab::End: edge = 2; break;
    case QStyleOptionTab::OnlyOneTab: edge = 3; break;
    default: edge = 0; break;
  }
  // A selected tab at the beginning gives 5 + 1 = 6, and an unselected single tab gives 1 + 3 = 4.
  // Middle tabs keep an edge of 0 and get part 1 or 5.
  return (selected ? 5 : 1) + edge;
}

int ToolButtonStateOf(const QStyleOption& option)
{
  const auto s = option.state;
  if (!(s & QStyle::State_Enabled))
    return TS_DISABLED;
  // Pressed is tested before checked, so a checked button looks pressed while it is held down.
  if (s & QStyle::State_Sunken)
    return TS_PRESSED;
  if (s & QStyle::State_On)
    return (s & QStyle::State_MouseOver) ? TS_HOTCHECKED : TS_CHECKED;
  if (s & QStyle::State_MouseOver)
    return TS_HOT;
  return TS_NORMAL;
}

// --- the style ----------------------------------------------------------------------------------

TDarkStyle::TDarkStyle(QStyle* base) : QProxyStyle(base ? base : QStyleFactory::create(QStringLiteral("Fusion"))) {}

QPalette TDarkStyle::standardPalette() const
{
  // The same palette that TDarkMode::Apply puts on the application, so code that asks the style
  // for its colours gets matching ones.
  return DarkPalette();
}

void TDarkStyle::drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                               const QWidget* widget) const
{
  // The rectangle and state are read through option straight away, so incomplete calls go to the
  // base style before anything is dereferenced.
  if (!option || !painter) {
    QProxyStyle::drawPrimitive(element, option, painter, widget);
    return;
  }
  QPainter& p = *painter;
  const TRect r = ToRect(option->rect);
  switch (element) {
    case PE_IndicatorCheckBox:
    case PE_IndicatorItemViewItemCheck:
      DrawCheckImage(p, r, false, ButtonStateOf(*option));
      return;
    case PE_IndicatorRadioButton:
      DrawCheckImage(p, r, true, ButtonStateOf(*option));
      return;
    case PE_PanelButtonTool:
      DrawToolButton(p, r, ToolButtonStateOf(*option));
      return;
    case PE_FrameTabWidget:
      DrawTabPane(p, r);
      return;
    case PE_PanelMenuBar:
      p.fillRect(option->rect, SysQColor(COLOR_MENUBAR));
      return;
    case PE_PanelMenu:
      p.fillRect(option->rect, kPopupFace);
      return;
    case PE_PanelStatusBar:
      p.fillRect(option->rect, SysQColor(COLOR_BTNFACE));
      return;
    // Returning without drawing suppresses the frame around each status-bar item; falling through
    // would let the base style draw it.
    case PE_FrameStatusBarItem:
      return;
    case PE_Frame: {
      const auto* frame = qstyleoption_cast<const QStyleOptionFrame*>(option);
      // Callers may pass a plain option without a line width, in which case the style's default
      // frame width stands in.
      const int width = frame ? frame->lineWidth : pixelMetric(PM_DefaultFrameWidth, option, widget);
      if (qobject_cast<const QScrollArea*>(widget)) {
        DrawScrollBoxBorder(p, r, width);
        return;
      }
      // The edge is drawn on a copy because DarkDrawEdge takes its rectangle by reference; without
      // BF_ADJUST it would stay unchanged anyway.
      TRect edge = r;
      DarkDrawEdge(p, edge, (option->state & State_Raised) ? EDGE_RAISED : EDGE_SUNKEN, BF_RECT);
      return;
    }
    default:
      break;
  }
  QProxyStyle::drawPrimitive(element, option, painter, widget);
}

void TDarkStyle::drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                             const QWidget* widget) const
{
  if (!option || !painter) {
    QProxyStyle::drawControl(element, option, painter, widget);
    return;
  }
  QPainter& p = *painter;
  const TRect r = ToRect(option->rect);
  switch (element) {
    case CE_MenuBarEmptyArea:
      p.fillRect(option->rect, SysQColor(COLOR_MENUBAR));
      return;
    case CE_MenuBarItem:
      // An option of another type fails the cast and leaves the switch, so the base style draws
      // it. The other branches that cast follow the same pattern.
      if (const auto* item = qstyleoption_cast<const QStyleOptionMenuItem*>(option)) {
        const bool hot = (option->state & (State_Selected | State_Sunken)) != 0;
        const bool hide = !styleHint(SH_UnderlineShortcut, option, widget);
        DrawMenuBarItem(p, r, item->text, hot, !(option->state & State_Enabled), hide);
        return;
      }
      break;
    case CE_MenuItem:
      if (const auto* item = qstyleoption_cast<const QStyleOptionMenuItem*>(option)) {
        if (item->menuItemType == QStyleOptionMenuItem::Separator) {
          DrawPopupSeparator(p, r);
          return;
        }
        const bool enabled = option->state & State_Enabled;
        // A disabled item can still be the selected one, for instance when reached by keyboard; it
        // then keeps the plain background.
        const bool hot = enabled && (option->state & State_Selected);
        DrawPopupItemBackground(p, r, hot);
        // The column is at least 24 wide. It depends on the menu's widest icon and not on this
        // item's own, so texts line up whether or not an item has an icon or mark.
        const int checkWidth = std::max(item->maxIconWidth, 20) + 4;
        const TRect checkRect{r.Left + 2, r.Top, r.Left + 2 + checkWidth, r.Bottom};
        // The check mark takes precedence: a checked item shows it in place of its icon, since
        // both use the same column.
        if (item->checkType != QStyleOptionMenuItem::NotCheckable && item->checked) {
          TRect square = checkRect;
          // The largest centred square that fits: a column 24 wide and 22 high gives a side of 22,
          // moved in by 1 on the left.
          const int side = std::min(checkRect.Width(), checkRect.Height());
          square.Left = checkRect.Left + (checkRect.Width() - side) / 2;
          square.Right = square.Left + side;
          square.Top = checkRect.Top + (checkRect.Height() - side) / 2;
          square.Bottom = square.Top + side;
          DrawPopupCheckBackground(p, square);
          DrawPopupCheck(p, square);
        } else if (!item->icon.isNull()) {
          const int size = pixelMetric(PM_SmallIconSize, option, widget);
          const QPixmap pix = item->icon.pixmap(QSize(size, size), enabled ? QIcon::Normal : QIcon::Disabled);
          p.drawPixmap(checkRect.Left + (checkRect.Width() - size) / 2, r.Top + (r.Height() - size) / 2, pix);
        }
        QString text = item->text;
        QString shortcut;
        // Qt puts the shortcut after a tab in the item's text. Without a tab the whole text is the
        // label and no shortcut is drawn.
        if (const int tab = text.indexOf(QLatin1Char('\t')); tab >= 0) {
          shortcut = text.mid(tab + 1);
          text = text.left(tab);
        }
        const int arrowCell = 12;
        // In an item 200 wide starting at 0, with the narrowest check column, that column ends at
        // 26 and the text runs from 32 to 180. The arrow cell takes 184 to 196, so a right-aligned
        // shortcut cannot run into it.
        const QRect textRect(checkRect.Right + 6, r.Top, r.Right - checkRect.Right - 6 - arrowCell - 8, r.Height());
        p.save();
        p.setFont(item->font);
        p.setPen(SysQColor(enabled ? COLOR_BTNTEXT : COLOR_GRAYTEXT));
        const int mnemonic = styleHint(SH_UnderlineShortcut, option, widget) ? Qt::TextShowMnemonic : Qt::TextHideMnemonic;
        p.drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine | mnemonic, text);
        if (!shortcut.isEmpty())
          p.drawText(textRect, Qt::AlignRight | Qt::AlignVCenter | Qt::TextSingleLine, shortcut);
        p.restore();
        if (item->menuItemType == QStyleOptionMenuItem::SubMenu) {
          const TRect arrow{r.Right - arrowCell - 4, r.Top + (r.Height() - arrowCell) / 2, r.Right - 4,
                            r.Top + (r.Height() - arrowCell) / 2 + arrowCell};
          DrawPopupSubmenuArrow(p, arrow);
        }
        return;
      }
      break;
    case CE_SizeGrip:
      p.fillRect(option->rect, SysQColor(COLOR_BTNFACE));
      // The squares reach 18 pixels in from the right and bottom, which fits the 20 by 20 size
      // that sizeFromContents reports for the grip.
      DrawSizeGrip(p, r.Right, r.Bottom);
      return;
    case CE_TabBarTabShape:
      if (const auto* tab = qstyleoption_cast<const QStyleOptionTab*>(option)) {
        // DrawTab puts its closing line along the top, which suits only tabs above their page; the
        // other shapes go to the base style.
        if (tab->shape == QTabBar::RoundedNorth || tab->shape == QTabBar::TriangularNorth) {
          const bool selected = option->state & State_Selected;
          int state = TIS_NORMAL;
          if (selected)
            state = TIS_SELECTED;
          else if (!(option->state & State_Enabled))
            state = TIS_DISABLED;
          else if (option->state & State_MouseOver)
            state = TIS_HOT;
          DrawTab(p, r, TabPartOf(tab->position, selected), state);
          return;
        }
      }
      break;
    case CE_HeaderSection:
      // Hover counts only for an enabled header, so a disabled one does not light up under the
      // mouse.
      DrawHeaderItem(p, r, 1, (option->state & State_MouseOver) && (option->state & State_Enabled));
      return;
    case CE_HeaderEmptyArea:
      DrawHeaderItem(p, r, 3, false);
      return;
    case CE_ProgressBarGroove:
      DrawProgressGroove(p, r);
      return;
    default:
      break;
  }
  QProxyStyle::drawControl(element, option, painter, widget);
}

void TDarkStyle::drawComplexControl(ComplexControl control, const QStyleOptionComplex* option, QPainter* painter,
                                    const QWidget* widget) const
{
  if (!option || !painter) {
    QProxyStyle::drawComplexControl(control, option, painter, widget);
    return;
  }
  QPainter& p = *painter;
  switch (control) {
    case CC_SpinBox:
      if (const auto* spin = qstyleoption_cast<const QStyleOptionSpinBox*>(option)) {
        // The base style works on a copy without the arrow buttons and draws the remaining parts;
        // the dark halves then go on top. With the two flags left in, it would draw its own
        // buttons as well.
        QStyleOptionSpinBox rest = *spin;
        rest.subControls &= ~(SC_SpinBoxUp | SC_SpinBoxDown);
        QProxyStyle::drawComplexControl(control, &rest, painter, widget);
        if (spin->subControls & (SC_SpinBoxUp | SC_SpinBoxDown)) {
          const QRect up = subControlRect(control, option, SC_SpinBoxUp, widget);
          const QRect down = subControlRect(control, option, SC_SpinBoxDown, widget);
          // The two button rectangles are joined because DrawUpDown splits the area itself.
          // Passing that area as the paint rectangle too makes both halves count as needing a
          // repaint.
          const TRect client = ToRect(up.united(down));
          DrawUpDown(p, client, client, false, option->state & State_Enabled);
        }
        return;
      }
      break;
    case CC_Slider:
      if (const auto* slider = qstyleoption_cast<const QStyleOptionSlider*>(option)) {
        if (slider->subControls & SC_SliderGroove)
          DrawTrackChannel(p, ToRect(subControlRect(control, option, SC_SliderGroove, widget)));
        QStyleOptionSlider rest = *slider;
        // The dark channel is already on screen, so the base style must not draw its groove over
        // it. It adds the handle and any tick marks afterwards, on top of the channel.
        rest.subControls &= ~SC_SliderGroove;
        QProxyStyle::drawComplexControl(control, &rest, painter, widget);
        return;
      }
      break;
    case CC_GroupBox:
      if (const auto* box = qstyleoption_cast<const QStyleOptionGroupBox*>(option)) {
        // The order matters: the frame comes first, then the caption over it, then the check box.
        if (box->subControls & SC_GroupBoxFrame)
          DrawGroupBoxFrame(p, ToRect(subControlRect(control, option, SC_GroupBoxFrame, widget)));
        if ((box->subControls & SC_GroupBoxLabel) && !box->text.isEmpty()) {
          const QRect label = subControlRect(control, option, SC_GroupBoxLabel, widget);
          // The caption sits on the outline, so the ground behind it is cleared first.
          p.fillRect(label, box->palette.color(QPalette::Window));
          p.save();
          p.setPen(SysQColor((option->state & State_Enabled) ? COLOR_BTNTEXT : COLOR_GRAYTEXT));
          p.drawText(label, int(box->textAlignment | Qt::AlignVCenter | Qt::TextShowMnemonic), box->text);
          p.restore();
        }
        if (box->subControls & SC_GroupBoxCheckBox) {
          // Copying only the QStyleOption part is enough, since the check-box branch of
          // drawPrimitive reads just the rectangle and the state flags. The rectangle still covers
          // the whole group box and has to be replaced.
          QStyleOption check(*box);
          check.rect = subControlRect(control, option, SC_GroupBoxCheckBox, widget);
          drawPrimitive(PE_IndicatorCheckBox, &check, painter, widget);
        }
        return;
      }
      break;
    default:
      break;
  }
  QProxyStyle::drawComplexControl(control, option, painter, widget);
}

int TDarkStyle::pixelMetric(PixelMetric metric, const QStyleOption* option, const QWidget* widget) const
{
  switch (metric) {
    case PM_IndicatorWidth:
    case PM_IndicatorHeight:
    case PM_ExclusiveIndicatorWidth:
    case PM_ExclusiveIndicatorHeight:
      // 16 is the smallest embedded image size, so an indicator of this size is filled exactly,
      // with no offset or overhang.
      return 16;
    default:
      return QProxyStyle::pixelMetric(metric, option, widget);
  }
}

QSize TDarkStyle::sizeFromContents(ContentsType type, const QStyleOption* option, const QSize& size,
                                   const QWidget* widget) const
{
  if (type == CT_SizeGrip)
    return QSize(20, 20);
  return QProxyStyle::sizeFromContents(type, option, size, widget);
}
