/*
 * Checks the dark look by exact colours: the system colour table with its lighter and darker
 * shades, the palette built from it, and the parts that the dark style draws. Most drawing tests
 * pass a painting function to Render, which runs it on an image filled with a marker colour, and
 * then read single pixels back through Grey and Rgb. Parts are first drawn directly and in some
 * cases again through TDarkStyle; near the end real widgets are grabbed, and a separate program's
 * picture is loaded. TDarkMode::Apply changes the style and palette of the whole application, and
 * no test here puts them back.
 */
#include "General.DarkMode.h"

#include <functional>

#include <QCheckBox>
#include <QPainter>
#include <QPushButton>
#include <QStyleOption>
#include <QTabBar>

#include <gtest/gtest.h>

#include "General.DarkTheme.h"
#include "OSUtil.h"
#include "TestSupport.h"
#include "WidgetTestApp.h"

namespace {

// Magenta has red and blue unlike green, so Grey gives -1 for it and an untouched pixel can't be
// mistaken for a drawn grey.
const QRgb kMarker = qRgb(255, 0, 255);

// Paints into a fresh image filled with a marker colour, so untouched pixels show.
QImage Render(int w, int h, const std::function<void(QPainter&)>& paint)
{
  // Comes before the first painter, since Qt needs its application object for drawing text, which
  // the menu tests do through this function.
  wltest::WidgetApp();
  QImage image(w, h, QImage::Format_ARGB32);
  image.fill(kMarker);
  QPainter p(&image);
  paint(p);
  // Ends the painter while the image is still local; otherwise it would still be active on the
  // image when that is returned.
  p.end();
  return image;
}

// The grey level of a pixel, or -1 when it is not grey.
int Grey(const QImage& image, int x, int y)
{
  // Alpha is not looked at: a fully transparent pixel stored as (0, 0, 0) counts as grey 0, not as
  // -1.
  const QRgb c = image.pixel(x, y);
  if (qRed(c) != qGreen(c) || qGreen(c) != qBlue(c))
    return -1;
  return qRed(c);
}

// Drops the alpha byte. qRgb sets alpha to 255, so an expected value made with it, the marker
// included, has to be masked with 0xFFFFFF before the two are compared.
QRgb Rgb(const QImage& image, int x, int y)
{
  return image.pixel(x, y) & 0xFFFFFF;
}

TEST(DarkColours, TableEntries)
{
  EXPECT_EQ(GetSysColor(COLOR_WINDOW), ColorRef(42, 42, 42));
  EXPECT_EQ(GetSysColor(COLOR_BTNFACE), ColorRef(53, 53, 53));
  EXPECT_EQ(GetSysColor(COLOR_HIGHLIGHT), ColorRef(42, 130, 218));
  EXPECT_EQ(GetSysColor(COLOR_INFOTEXT), ColorRef(53, 53, 53));
  EXPECT_EQ(GetSysColor(COLOR_INFOBK), ColorRef(255, 255, 255));
  EXPECT_EQ(GetSysColor(COLOR_3DLIGHT), ColorRef(40, 40, 40));
  // Indexes without an entry give 0, whether they lie inside the range, like 25, or outside it,
  // like 32 and -1. A caller can't tell this 0 from black.
  EXPECT_EQ(GetSysColor(25), 0u);
  EXPECT_EQ(GetSysColor(31), ColorRef(53, 53, 53));
  EXPECT_EQ(GetSysColor(32), 0u);
  EXPECT_EQ(GetSysColor(-1), 0u);
}

TEST(DarkColours, LighterAndDarker)
{
  const uint32_t face = ColorRef(53, 53, 53);
  const std::vector<std::pair<int, int>> lighter{{104, 55}, {116, 61}, {117, 62}, {124, 66}, {140, 74},
                                                 {146, 77}, {158, 84}, {160, 85}, {164, 87}, {166, 88},
                                                 {174, 92}, {176, 93}, {200, 106}, {1000, 255}};
  // Each grey is 53 * percent / 100 rounded to the nearest whole number: 124 gives 65.72, so 66.
  // At 1000 the result would be 530 and is capped at 255. Many of these greys come back as
  // expected pixels in the part tests below.
  for (const auto& [percent, grey] : lighter)
    EXPECT_EQ(Lighter(face, percent), ColorRef(grey, grey, grey)) << percent;
  // Darker divides instead of multiplying: 53 * 100 / 116 = 45.7 gives 46, and 53 * 100 / 140 =
  // 37.9 gives 38.
  EXPECT_EQ(Darker(face, 116), ColorRef(46, 46, 46));
  EXPECT_EQ(Darker(face, 140), ColorRef(38, 38, 38));
  // Below 100 each turns into the other; 0 or less changes nothing.
  EXPECT_EQ(Lighter(face, 50), Darker(face, 200));
  // The percentage that matches on the other side is 10000 / percent: 80 goes with 125, just as 50
  // goes with 200.
  EXPECT_EQ(Darker(face, 80), Lighter(face, 125));
  EXPECT_EQ(Lighter(face, 0), face);
  EXPECT_EQ(Darker(face, -5), face);
  // Colours keep their hue and saturation.
  EXPECT_EQ(Lighter(ColorRef(42, 130, 218), 120), ColorRef(49, 152, 255));
  // In the blue case above, the largest channel hits the limit, as 218 * 1.2 = 261.6 becomes 255.
  // The other two follow that capped ratio, 42 * 255 / 218 = 49 and 130 * 255 / 218 = 152, so the
  // hue does not shift. Here 200 percent simply halves each channel.
  EXPECT_EQ(Darker(ColorRef(200, 100, 0), 200), ColorRef(100, 50, 0));
  // Black stays black, because scaling zero channels by any factor leaves them at zero.
  EXPECT_EQ(Lighter(0, 150), 0u);
}

TEST(DarkPalette, ComesFromTheTable)
{
  wltest::WidgetApp();
  const QPalette pal = DarkPalette();
  EXPECT_EQ(pal.color(QPalette::Window), QColor(53, 53, 53));
  EXPECT_EQ(pal.color(QPalette::Button), QColor(53, 53, 53));
  EXPECT_EQ(pal.color(QPalette::Base), QColor(42, 42, 42));
  EXPECT_EQ(pal.color(QPalette::Text), QColor(255, 255, 255));
  EXPECT_EQ(pal.color(QPalette::Highlight), QColor(42, 130, 218));
  // Tool tips are the reverse of the other entries, dark text on white, and match COLOR_INFOBK and
  // COLOR_INFOTEXT in the table.
  EXPECT_EQ(pal.color(QPalette::ToolTipBase), QColor(255, 255, 255));
  EXPECT_EQ(pal.color(QPalette::ToolTipText), QColor(53, 53, 53));
  // Light (66) and, below, Dark (35) are the two greys that the edge tests expect as highlight and
  // shadow; a change here should be checked against them.
  EXPECT_EQ(pal.color(QPalette::Light), QColor(66, 66, 66));
  EXPECT_EQ(pal.color(QPalette::Midlight), QColor(40, 40, 40));
  EXPECT_EQ(pal.color(QPalette::Dark), QColor(35, 35, 35));
  EXPECT_EQ(pal.color(QPalette::Shadow), QColor(20, 20, 20));
  // The same 160 is expected for disabled menu text and disabled spin arrows further down.
  EXPECT_EQ(pal.color(QPalette::Disabled, QPalette::Text), QColor(160, 160, 160));
  EXPECT_EQ(pal.color(QPalette::Disabled, QPalette::ButtonText), QColor(160, 160, 160));
}

TEST(DarkMode, ApplyTwiceIsApplyOnceAndReachesEarlierWidgets)
{
  wltest::WidgetApp();
  QPushButton before("made before");
  TDarkMode mode;
  EXPECT_TRUE(TDarkMode::IsDarkModeSupported());
  mode.Apply();
  EXPECT_TRUE(mode.Applied);
  EXPECT_TRUE(IsDarkModeApplied());
  QStyle* style = QApplication::style();
  EXPECT_NE(dynamic_cast<TDarkStyle*>(style), nullptr);
  // Once the mode is applied, the window colour that the rest of the program asks for is the
  // table's COLOR_WINDOW, and it counts as dark.
  EXPECT_EQ(GetSystemWindowColor(), ColorRef(42, 42, 42));
  EXPECT_TRUE(GetOSUtil().IsWindowColorDark());

  mode.Apply();
  // A second object must notice that the dark look is already in place: it reports Applied as
  // well, but installs nothing new.
  TDarkMode other;
  other.Apply();
  EXPECT_TRUE(other.Applied);
  // QApplication owns its style and deletes the old one when another is set, so the same pointer
  // shows that the later calls did not replace it.
  EXPECT_EQ(QApplication::style(), style);
  EXPECT_EQ(QApplication::palette().color(QPalette::Window), QColor(53, 53, 53));
  // Lets queued events run, so that the button made before Apply has had its chance to take over
  // the new style and palette.
  QCoreApplication::processEvents();
  EXPECT_EQ(before.style(), style);
  EXPECT_EQ(before.palette().color(QPalette::Button), QColor(53, 53, 53));
}

// --- edges -------------------------------------------------------------------------------------

TEST(DarkDrawEdge, SunkenTenByTenDrawsTwoFramesAndAdjusts)
{
  TRect r{0, 0, 10, 10};
  bool drawn = false;
  const QImage img = Render(10, 10, [&](QPainter& p) { drawn = DarkDrawEdge(p, r, EDGE_SUNKEN, BF_RECT | BF_ADJUST); });
  EXPECT_TRUE(drawn);
  // The right and bottom of a TRect are exclusive, so this one covers pixels 0 to 9. BF_ADJUST
  // moves each side in by one pixel per frame; two frames turn 0..10 into 2..8.
  EXPECT_EQ(r, (TRect{2, 2, 8, 8}));
  // Outer frame: shadow at the top and left, highlight at the bottom and right.
  EXPECT_EQ(Grey(img, 0, 0), 35);
  // The top and left lines stop one pixel early, at 8. The pixels at (9, 0) and (0, 9) belong to
  // the highlight lines.
  EXPECT_EQ(Grey(img, 0, 8), 35);
  EXPECT_EQ(Grey(img, 8, 0), 35);
  EXPECT_EQ(Grey(img, 9, 0), 66);
  EXPECT_EQ(Grey(img, 9, 8), 66);
  EXPECT_EQ(Grey(img, 0, 9), 66);
  EXPECT_EQ(Grey(img, 8, 9), 66);
  // The right and bottom lines both stop before the corner they share, so that pixel is not
  // painted. The inner frame does the same at (8, 8).
  EXPECT_EQ(Rgb(img, 9, 9), kMarker & 0xFFFFFF);
  // Inner frame, the same colours one pixel in.
  EXPECT_EQ(Grey(img, 1, 1), 35);
  EXPECT_EQ(Grey(img, 7, 1), 35);
  EXPECT_EQ(Grey(img, 8, 1), 66);
  EXPECT_EQ(Grey(img, 1, 8), 66);
  EXPECT_EQ(Rgb(img, 8, 8), kMarker & 0xFFFFFF);
  // The first pixel inside both frames: the edge is only an outline and never fills the middle.
  EXPECT_EQ(Rgb(img, 2, 2), kMarker & 0xFFFFFF);
}

TEST(DarkDrawEdge, RaisedSidesAndEmptyRectangles)
{
  TRect r{0, 0, 6, 6};
  const QImage img = Render(6, 6, [&](QPainter& p) { DarkDrawEdge(p, r, BDR_RAISEDOUTER, BF_LEFT | BF_BOTTOM); });
  EXPECT_EQ(r, (TRect{0, 0, 6, 6}));  // no BF_ADJUST: unchanged
  // Raised swaps the colours of the sunken edge: the left side gets the highlight and the bottom
  // the shadow. The top and right sides were not asked for and keep the marker.
  EXPECT_EQ(Grey(img, 0, 2), 66);
  EXPECT_EQ(Grey(img, 2, 5), 35);
  EXPECT_EQ(Rgb(img, 2, 0), kMarker & 0xFFFFFF);
  EXPECT_EQ(Rgb(img, 5, 2), kMarker & 0xFFFFFF);

  // Left equals right, so the width is zero. The call must return false and leave the rectangle
  // alone even though BF_ADJUST is set, or it would end up inside out.
  TRect empty{3, 3, 3, 8};
  Render(4, 4, [&](QPainter& p) { EXPECT_FALSE(DarkDrawEdge(p, empty, EDGE_SUNKEN, BF_RECT | BF_ADJUST)); });
  EXPECT_EQ(empty, (TRect{3, 3, 3, 8}));
}

// --- check boxes and radio buttons ---------------------------------------------------------------

TEST(DarkCheckImages, SizeAndNameByState)
{
  // The shorter side decides, and the largest of the sizes 16, 20, 24, 28 and 32 that fits into it
  // is taken: 31 gives 28, and 40 by 21 gives 20. Below 16 the 16-pixel image is still used, even
  // for an empty box.
  EXPECT_EQ(CheckImageSize(15, 15), 16);
  EXPECT_EQ(CheckImageSize(16, 16), 16);
  EXPECT_EQ(CheckImageSize(31, 31), 28);
  EXPECT_EQ(CheckImageSize(32, 40), 32);
  EXPECT_EQ(CheckImageSize(40, 21), 20);
  EXPECT_EQ(CheckImageSize(0, 0), 16);

  // States 1 to 4 are unchecked (normal, hot, pressed, disabled) and 5 to 8 checked in the same
  // order. The pressed ones, 3 and 7, name the opposite image. From 9 on the box is mixed, and for
  // it, as for 0, the name is empty.
  const std::vector<std::pair<int, const char*>> checks{{1, "CHECK_OFF_20"}, {2, "CHECK_OFF_20"}, {3, "CHECK_ON_20"},
                                                        {4, "CHECK_OFF_20"}, {5, "CHECK_ON_20"},  {6, "CHECK_ON_20"},
                                                        {7, "CHECK_OFF_20"}, {8, "CHECK_ON_20"},  {9, ""},
                                                        {12, ""},            {0, ""}};
  for (const auto& [state, name] : checks)
    EXPECT_EQ(CheckImageName(false, state, 20), name) << state;
  // Unlike a check box, a radio button keeps its own image while pressed: 3 stays off and 7 stays
  // on.
  const std::vector<std::pair<int, const char*>> radios{{1, "RADIO_OFF_16"}, {3, "RADIO_OFF_16"}, {4, "RADIO_OFF_16"},
                                                        {5, "RADIO_ON_16"},  {7, "RADIO_ON_16"},  {8, "RADIO_ON_16"},
                                                        {9, ""}};
  for (const auto& [state, name] : radios)
    EXPECT_EQ(CheckImageName(true, state, 16), name) << state;
}

TEST(DarkCheckImages, AllTwentyAreEmbedded)
{
  wltest::WidgetApp();
  for (int size : {16, 20, 24, 28, 32})
    for (const char* kind : {"CHECK_ON_", "CHECK_OFF_", "RADIO_ON_", "RADIO_OFF_"}) {
      const QImage image = LoadCheckImage(kind + std::to_string(size));
      EXPECT_EQ(image.size(), QSize(size, size)) << kind << size;
    }
  // A name without an image gives a null image, which the caller can test for.
  EXPECT_TRUE(LoadCheckImage("CHECK_ON_17").isNull());
}

TEST(DarkCheckImages, DrawnCentredPressedShowsTheNextStateDisabledIsGreyedExactly)
{
  // A 15-pixel box takes the 16-pixel image, placed at 7 - 8 = -1.
  const QImage on16 = LoadCheckImage("CHECK_ON_16");
  const QImage off16 = LoadCheckImage("CHECK_OFF_16");
  auto draw = [](const TRect& r, bool radio, int state, int w, int h) {
    return Render(w, h, [&](QPainter& p) {
      // Source mode overwrites the marker with transparent pixels. Under the usual SourceOver,
      // filling with transparent would change nothing, and the soft edges of the image would blend
      // with magenta.
      p.setCompositionMode(QPainter::CompositionMode_Source);
      p.fillRect(0, 0, w, h, Qt::transparent);
      p.setCompositionMode(QPainter::CompositionMode_SourceOver);
      DrawCheckImage(p, r, radio, state);
    });
  };
  // Counts the differing pixels with the image placed at (x0, y0). Pixels that fall off the canvas
  // are skipped, such as the first row and column at -1, and so are those not fully opaque,
  // because blending changes them.
  auto expectImageAt = [](const QImage& canvas, const QImage& image, int x0, int y0) {
    int mismatches = 0;
    for (int y = 0; y < image.height(); ++y)
      for (int x = 0; x < image.width(); ++x)
        if (x0 + x >= 0 && y0 + y >= 0 && x0 + x < canvas.width() && y0 + y < canvas.height() &&
            qAlpha(image.pixel(x, y)) == 255 && canvas.pixel(x0 + x, y0 + y) != image.pixel(x, y))
          ++mismatches;
    return mismatches;
  };
  const QImage pressedChecked = draw({0, 0, 15, 15}, false, CBS_CHECKEDPRESSED, 15, 15);
  EXPECT_EQ(expectImageAt(pressedChecked, off16, -1, -1), 0);
  const QImage pressedUnchecked = draw({0, 0, 15, 15}, false, CBS_UNCHECKEDPRESSED, 15, 15);
  EXPECT_EQ(expectImageAt(pressedUnchecked, on16, -1, -1), 0);
  // 31 pixels: the 28-pixel image at 15 - 14 = 1.
  const QImage radio31 = draw({0, 0, 31, 31}, true, CBS_CHECKEDNORMAL, 31, 31);
  EXPECT_EQ(expectImageAt(radio31, LoadCheckImage("RADIO_ON_28"), 1, 1), 0);

  // Disabled: every opaque pixel becomes its grey level.
  const QImage disabled = draw({0, 0, 16, 16}, false, CBS_CHECKEDDISABLED, 16, 16);
  int opaque = 0;
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; ++x) {
      const QRgb c = on16.pixel(x, y);
      if (qAlpha(c) != 255)
        continue;
      ++opaque;
      // The three weights add up to 1, so a pixel that is already grey keeps its level and white
      // stays 255.
      const int g = int(std::nearbyint(0.2125 * qRed(c) + 0.7154 * qGreen(c) + 0.0721 * qBlue(c)));
      EXPECT_EQ(disabled.pixel(x, y), qRgb(g, g, g)) << x << "," << y;
    }
  // Guards the loop above, which would pass without checking anything if the image had hardly any
  // opaque pixels.
  EXPECT_GT(opaque, 50);
  // The greying keeps alpha and treats every pixel alike.
  const QImage grey = GreyImage(on16);
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; ++x)
      EXPECT_EQ(qAlpha(grey.pixel(x, y)), qAlpha(on16.pixel(x, y)));
  // A mixed box draws nothing.
  const QImage mixed = draw({0, 0, 16, 16}, false, CBS_MIXEDNORMAL, 16, 16);
  // The canvas was cleared to transparent, so 0 here means that nothing was painted in the middle.
  EXPECT_EQ(mixed.pixel(8, 8), 0u);
}

TEST(DarkCheckImages, StateOfStyleOptions)
{
  QStyleOption o;
  o.state = QStyle::State_Enabled | QStyle::State_Off;
  EXPECT_EQ(ButtonStateOf(o), CBS_UNCHECKEDNORMAL);
  o.state = QStyle::State_Enabled | QStyle::State_On | QStyle::State_MouseOver;
  EXPECT_EQ(ButtonStateOf(o), CBS_CHECKEDHOT);
  o.state = QStyle::State_Enabled | QStyle::State_On | QStyle::State_Sunken;
  EXPECT_EQ(ButtonStateOf(o), CBS_CHECKEDPRESSED);
  // Disabled is simply the absence of State_Enabled, which is why the other cases have to set that
  // flag explicitly.
  o.state = QStyle::State_On;
  EXPECT_EQ(ButtonStateOf(o), CBS_CHECKEDDISABLED);
  o.state = QStyle::State_Off;
  EXPECT_EQ(ButtonStateOf(o), CBS_UNCHECKEDDISABLED);
  o.state = QStyle::State_Enabled | QStyle::State_NoChange;
  EXPECT_EQ(ButtonStateOf(o), CBS_MIXEDNORMAL);
}

// --- parts drawn by the style ------------------------------------------------------------------

TEST(DarkParts, MenuBarItems)
{
  TDarkStyle style;
  // The style is called without a widget, so it has to take the rectangle, text and state from the
  // option alone.
  auto item = [&](QStyle::State state) {
    return Render(60, 20, [&](QPainter& p) {
      QStyleOptionMenuItem o;
      o.rect = QRect(0, 0, 60, 20);
      o.text = QStringLiteral("&File");
      o.state = state;
      o.menuItemType = QStyleOptionMenuItem::Normal;
      style.drawControl(QStyle::CE_MenuBarItem, &o, &p);
    });
  };
  // Finds the text colour without knowing where the letters lie: smoothed edges mix with the
  // darker fill, so the largest value comes from the solid part of a stroke.
  auto brightest = [](const QImage& img) {
    int m = 0;
    for (int y = 0; y < img.height(); ++y)
      for (int x = 0; x < img.width(); ++x)
        m = std::max(m, qRed(img.pixel(x, y)));
    return m;
  };
  const QImage normal = item(QStyle::State_Enabled);
  EXPECT_EQ(Grey(normal, 1, 1), 42);
  EXPECT_EQ(brightest(normal), 255);
  const QImage hot = item(QStyle::State_Enabled | QStyle::State_Selected);
  EXPECT_EQ(Grey(hot, 1, 1), 65);
  // Disabled and hot: filled, with grey text.
  const QImage disabledHot = item(QStyle::State_Selected);
  EXPECT_EQ(Grey(disabledHot, 1, 1), 65);
  // The marker's red is 255, so a maximum of 160 also shows that no pixel of the item was left
  // unpainted.
  EXPECT_EQ(brightest(disabledHot), 160);
}

TEST(DarkParts, PopupMenuItems)
{
  TDarkStyle style;
  auto item = [&](QStyleOptionMenuItem::MenuItemType type, QStyle::State state, bool checked) {
    return Render(120, 22, [&](QPainter& p) {
      QStyleOptionMenuItem o;
      o.rect = QRect(0, 0, 120, 22);
      o.text = QStringLiteral("Item");
      o.state = state;
      o.menuItemType = type;
      o.checkType = QStyleOptionMenuItem::NonExclusive;
      o.checked = checked;
      o.maxIconWidth = 16;
      style.drawControl(QStyle::CE_MenuItem, &o, &p);
    });
  };
  const QImage normal = item(QStyleOptionMenuItem::Normal, QStyle::State_Enabled, false);
  // The top right corner is clear of the check column and the text, so it shows the plain
  // background.
  EXPECT_EQ(Grey(normal, 119, 0), 45);
  const QImage hot = item(QStyleOptionMenuItem::Normal, QStyle::State_Enabled | QStyle::State_Selected, false);
  EXPECT_EQ(Rgb(hot, 119, 0), qRgb(42, 130, 218) & 0xFFFFFF);
  const QImage separator = item(QStyleOptionMenuItem::Separator, QStyle::State_Enabled, false);
  // The line lies at half the height, 22 / 2 = 11, and the row above it is still background.
  EXPECT_EQ(Grey(separator, 60, 11), 112);
  EXPECT_EQ(Grey(separator, 60, 10), 45);
  // A checked item: the check background (81) with its outline (45) and a light check mark.
  const QImage checked = item(QStyleOptionMenuItem::Normal, QStyle::State_Enabled, true);
  // Searches the left-hand columns instead of naming fixed pixels, so the test does not depend on
  // the exact place or smoothing of the mark.
  bool checkBack = false, checkMark = false;
  for (int x = 0; x < 28; ++x)
    for (int y = 0; y < 22; ++y) {
      checkBack |= Grey(checked, x, y) == 81;
      checkMark |= Grey(checked, x, y) > 180;
    }
  EXPECT_TRUE(checkBack);
  EXPECT_TRUE(checkMark);
  // A submenu item carries its arrow at the right, drawn in (111, 111, 111).
  const QImage sub = item(QStyleOptionMenuItem::SubMenu, QStyle::State_Enabled, false);
  // Values above 60 leave out the background of 45, and those up to 111 take in the arrow's
  // smoothed edge pixels, which lie between the two colours.
  int arrow = 0;
  for (int x = 100; x < 120; ++x)
    for (int y = 0; y < 22; ++y)
      arrow += Grey(sub, x, y) > 60 && Grey(sub, x, y) <= 111;
  EXPECT_GT(arrow, 4);
  // The counterpart: an item without a submenu shows plain background where the arrow would be.
  EXPECT_EQ(Grey(normal, 110, 11), 45);
}

TEST(DarkParts, HeaderSections)
{
  const int h = 20;
  for (bool hot : {false, true}) {
    const QImage img = Render(50, h, [&](QPainter& p) { DrawHeaderItem(p, {0, 0, 50, h}, 1, hot); });
    // The fill is a vertical gradient between the two edge lines, from 66 in row 1 to about 61 in
    // row h - 2, or from 92 to about 88 when hot. The tolerance of 1 below allows for rounding in
    // the last filled row.
    EXPECT_EQ(Grey(img, 10, 1), hot ? 92 : 66);
    EXPECT_NEAR(Grey(img, 10, h - 2), hot ? 88 : 61, 1);
    EXPECT_EQ(Grey(img, 10, 0), 87);
    EXPECT_EQ(Grey(img, 10, h - 1), 38);
    // The separator at the right end is two columns wide, the darker one (55) outermost and a
    // lighter one (84) beside it.
    EXPECT_EQ(Grey(img, 49, 5), 55);
    EXPECT_EQ(Grey(img, 48, 5), 84);
  }
  // The empty area after the last section has no separators.
  const QImage empty = Render(50, h, [&](QPainter& p) { DrawHeaderItem(p, {0, 0, 50, h}, 3, false); });
  // Both pixels are in the same row, so the gradient can't make them differ; only a separator
  // could.
  EXPECT_EQ(Grey(empty, 49, 5), Grey(empty, 10, 5));
  // Through the style: the mouse-over state is the hot one.
  TDarkStyle style;
  const QImage viaStyle = Render(50, h, [&](QPainter& p) {
    QStyleOptionHeader o;
    o.rect = QRect(0, 0, 50, h);
    o.state = QStyle::State_Enabled | QStyle::State_MouseOver;
    style.drawControl(QStyle::CE_HeaderSection, &o, &p);
  });
  // 92 is the hot value for row 1 from the direct calls above, so the style has translated
  // State_MouseOver into the hot drawing.
  EXPECT_EQ(Grey(viaStyle, 10, 1), 92);
}

TEST(DarkParts, Tabs)
{
  struct Case {
    int part;
    int state;
    int fill;
  };
  for (const Case& c : {Case{1, TIS_NORMAL, 62}, Case{2, TIS_HOT, 106}, Case{5, TIS_SELECTED, 93},
                        Case{8, TIS_SELECTED, 93}}) {
    const QImage img = Render(40, 20, [&](QPainter& p) { DrawTab(p, {0, 0, 40, 20}, c.part, c.state); });
    EXPECT_EQ(Grey(img, 20, 10), c.fill) << c.part;
    EXPECT_EQ(Grey(img, 20, 0), 85) << c.part;
    EXPECT_EQ(Grey(img, 39, 10), 85) << c.part;
    // The even parts here, 2 and 8, stand for a tab with none before it, as TabPartOf shows below,
    // and they draw their own left line. Each part draws its top and right lines.
    if (c.part % 2 == 0)
      EXPECT_EQ(Grey(img, 0, 10), 85) << c.part;
    if (c.state == TIS_SELECTED) {
      // Raised by one and inset: the last two rows are not filled.
      EXPECT_EQ(Rgb(img, 20, 19), kMarker & 0xFFFFFF);
      EXPECT_EQ(Rgb(img, 39, 19), kMarker & 0xFFFFFF);
    }
  }
  const QImage pane = Render(30, 30, [&](QPainter& p) { DrawTabPane(p, {0, 0, 30, 30}); });
  EXPECT_EQ(Grey(pane, 0, 15), 85);
  EXPECT_EQ(Grey(pane, 29, 15), 85);
  EXPECT_EQ(Grey(pane, 15, 15), 53);
  // The part depends on both position and selection: a first tab that is not selected gives 2, a
  // selected middle tab 5 and a selected single tab 8.
  EXPECT_EQ(TabPartOf(QStyleOptionTab::Beginning, false), 2);
  EXPECT_EQ(TabPartOf(QStyleOptionTab::Middle, true), 5);
  EXPECT_EQ(TabPartOf(QStyleOptionTab::OnlyOneTab, true), 8);
}

TEST(DarkParts, GroupBoxOutline)
{
  const QImage img = Render(60, 40, [&](QPainter& p) { DrawGroupBoxFrame(p, {0, 0, 60, 40}); });
  EXPECT_EQ(Grey(img, 0, 20), 66);
  EXPECT_EQ(Grey(img, 59, 20), 66);
  EXPECT_EQ(Grey(img, 30, 39), 66);
  EXPECT_EQ(Rgb(img, 30, 20), kMarker & 0xFFFFFF);  // only the outline
  EXPECT_EQ(Rgb(img, 0, 0), kMarker & 0xFFFFFF);    // rounded corner
}

TEST(DarkParts, ToolButtons)
{
  struct Case {
    int state;
    int centre;
    bool outlined;
  };
  // The fills equal shades of the face colour 53: 61 and 46 are Lighter and Darker by 116, and 77
  // is Lighter by 146. A hot checked button goes back to the plain 53 and differs from a normal
  // one only by its outline.
  for (const Case& c : {Case{TS_NORMAL, 53, false}, Case{TS_HOT, 61, true}, Case{TS_PRESSED, 46, true},
                        Case{TS_CHECKED, 77, true}, Case{TS_DISABLED, 53, false}, Case{TS_HOTCHECKED, 53, true}}) {
    const QImage img = Render(24, 24, [&](QPainter& p) { DrawToolButton(p, {0, 0, 24, 24}, c.state); });
    EXPECT_EQ(Grey(img, 12, 12), c.centre) << c.state;
    // The outline is two lines deep, dark (38) in row 0 and light (74) in row 1. Without it both
    // rows must show the same fill as the centre.
    EXPECT_EQ(Grey(img, 12, 0), c.outlined ? 38 : c.centre) << c.state;
    EXPECT_EQ(Grey(img, 12, 1), c.outlined ? 74 : c.centre) << c.state;
  }
  QStyleOption o;
  o.state = QStyle::State_Enabled | QStyle::State_On;
  EXPECT_EQ(ToolButtonStateOf(o), TS_CHECKED);
  o.state = QStyle::State_Enabled | QStyle::State_MouseOver;
  EXPECT_EQ(ToolButtonStateOf(o), TS_HOT);
  // Pressed wins over checked when both flags are set, and below a button that is not enabled
  // counts as disabled even when it is on.
  o.state = QStyle::State_Enabled | QStyle::State_Sunken | QStyle::State_On;
  EXPECT_EQ(ToolButtonStateOf(o), TS_PRESSED);
  o.state = QStyle::State_On;
  EXPECT_EQ(ToolButtonStateOf(o), TS_DISABLED);
}

TEST(DarkParts, SizeGripDots)
{
  const QImage img = Render(30, 30, [&](QPainter& p) { DrawSizeGrip(p, 30, 30); });
  int grey = 0;
  for (int y = 0; y < 30; ++y)
    for (int x = 0; x < 30; ++x)
      grey += Grey(img, x, y) == 160;
  // There are 1 + 2 + 3 = 6 dots of 4 by 4 pixels. The exact total also shows that they neither
  // overlap nor get cut off at the border.
  EXPECT_EQ(grey, 6 * 16);
  // (R - 24 + 6j, B - 6k) for 1 <= k <= j <= 3.
  EXPECT_EQ(Grey(img, 30 - 18, 30 - 6), 160);
  EXPECT_EQ(Grey(img, 30 - 6, 30 - 18), 160);
  // The last pixel of the corner dot, which starts at (24, 24) and ends at (27, 27).
  EXPECT_EQ(Grey(img, 30 - 3, 30 - 3), 160);
  // This would be j = 1 and k = 2, which the rule k <= j leaves out, so the upper left half of the
  // grip stays empty.
  EXPECT_EQ(Rgb(img, 30 - 18, 30 - 12), kMarker & 0xFFFFFF);
}

TEST(DarkParts, SpinArrowSizes)
{
  struct Case {
    int w, h;
    bool horizontal;
    TArrowSize size;
  };
  // In each expected size the base is 2 * height - 1. Every row of the arrow can then be one pixel
  // shorter at both ends than the next, and the point is a single pixel. In the last case half the
  // width is 20, which becomes 19 by 10 to keep this.
  for (const Case& c : {Case{16, 11, false, {7, 4}},   // base 8, other 5: other 4.5 → 4, base 7
                        Case{16, 6, false, {5, 3}},    // base 8 > 2·3 - 1: base 5, other 3
                        Case{8, 8, false, {5, 3}},     // small halves keep the minimum
                        Case{30, 30, false, {15, 8}},  // base 15, other 8 (7.5 rounds to even)
                        Case{20, 16, true, {7, 4}},    // left/right: the height is the base
                        Case{40, 24, false, {19, 10}}}) {
    EXPECT_EQ(UpDownArrowSize(c.w, c.h, c.horizontal), c.size) << c.w << "x" << c.h;
  }
}

TEST(DarkParts, SpinHalvesAndArrows)
{
  // A vertical control 16 by 22: halves 0..11 and 11..22.
  const QImage img = Render(16, 22, [&](QPainter& p) { DrawUpDown(p, {0, 0, 16, 22}, {0, 0, 16, 22}, false, true); });
  EXPECT_EQ(Grey(img, 8, 0), 38);
  EXPECT_EQ(Grey(img, 8, 1), 92);
  EXPECT_EQ(Grey(img, 8, 21), 38);
  // Up arrow in the first half: 7 wide, 4 high, point at the top.
  const int top = (11 - 4) / 2, left = (16 - 7) / 2;
  // With top = 3 and left = 4 the point is at (7, 3) and the pixel beside it is still background.
  // The widest row is y = 6 and runs from x = 4 to x = 10.
  EXPECT_EQ(Grey(img, left + 3, top), 255);
  EXPECT_EQ(Grey(img, left + 2, top), 53);
  EXPECT_EQ(Grey(img, left, top + 3), 255);
  EXPECT_EQ(Grey(img, left + 6, top + 3), 255);
  // Down arrow in the second half: widest row at the top.
  const int top2 = 11 + (11 - 4) / 2;
  // Here top2 is 11 + 3 = 14, so the widest row is y = 14 and the point lies at y = 17.
  EXPECT_EQ(Grey(img, left, top2), 255);
  EXPECT_EQ(Grey(img, left, top2 + 3), 53);
  EXPECT_EQ(Grey(img, left + 3, top2 + 3), 255);

  // Disabled and horizontal: grey arrows pointing left and right.
  const QImage h = Render(32, 16, [&](QPainter& p) { DrawUpDown(p, {0, 0, 32, 16}, {0, 0, 32, 16}, true, false); });
  // Each half is 16 by 16. An arrow lying on its side is Height pixels wide and Base pixels high,
  // so the two swap places in the offsets below.
  const TArrowSize s = UpDownArrowSize(16, 16, true);
  const int x0 = (16 - s.Height) / 2, y0 = (16 - s.Base) / 2;
  EXPECT_EQ(Grey(h, x0, y0 + s.Base / 2), 160);  // the left arrow's point
  EXPECT_EQ(Grey(h, x0, y0), 53);
  EXPECT_EQ(Grey(h, x0 + s.Height - 1, y0), 160);
  EXPECT_EQ(Grey(h, 16 + x0 + s.Height - 1, y0 + s.Base / 2), 160);  // the right arrow's point
  EXPECT_EQ(Grey(h, 16 + x0 + s.Height - 1, y0), 53);

  // A half outside the paint rectangle is left alone.
  const QImage part = Render(16, 22, [&](QPainter& p) { DrawUpDown(p, {0, 0, 16, 22}, {0, 12, 16, 22}, false, true); });
  // The first half ends at row 11 and the paint rectangle starts at row 12, so they don't meet.
  // The second half does meet it and is drawn down to its last row.
  EXPECT_EQ(Rgb(part, 8, 5), kMarker & 0xFFFFFF);
  EXPECT_EQ(Grey(part, 8, 21), 38);
}

TEST(DarkParts, ScrollRingChannelAndGroove)
{
  const QImage ring = Render(20, 20, [&](QPainter& p) { DrawScrollBoxBorder(p, {0, 0, 20, 20}, 2); });
  // Across the row the ring reads 35, 66, then untouched pixels, then 66, 35: the dark line is
  // outermost on both sides, and a width of 2 paints nothing further in.
  EXPECT_EQ(Grey(ring, 0, 10), 35);
  EXPECT_EQ(Grey(ring, 1, 10), 66);
  EXPECT_EQ(Grey(ring, 18, 10), 66);
  EXPECT_EQ(Grey(ring, 19, 10), 35);
  EXPECT_EQ(Rgb(ring, 2, 10), kMarker & 0xFFFFFF);

  const QImage channel = Render(40, 6, [&](QPainter& p) { DrawTrackChannel(p, {0, 0, 40, 6}); });
  EXPECT_EQ(Grey(channel, 20, 0), 35);
  EXPECT_EQ(Grey(channel, 20, 5), 35);
  EXPECT_EQ(Grey(channel, 20, 3), 53);

  const QImage groove = Render(40, 10, [&](QPainter& p) { DrawProgressGroove(p, {0, 0, 40, 10}); });
  EXPECT_EQ(Grey(groove, 0, 0), 35);
  EXPECT_EQ(Grey(groove, 39, 9), 35);
  EXPECT_EQ(Grey(groove, 20, 5), 53);
}

TEST(DarkParts, RealWidgetsGoThroughTheStyle)
{
  wltest::WidgetApp();
  TDarkMode mode;
  mode.Apply();
  // A tab bar grabbed: its selected tab is filled (93) and outlined in the line colour (85).
  QTabBar bar;
  // The first tab added to a QTabBar becomes the current one, so tab 0 is the selected tab looked
  // at below.
  bar.addTab(QStringLiteral("One"));
  bar.addTab(QStringLiteral("Two"));
  // The widget is never shown, so no layout gives it a size; without this the grab would not have
  // the size that the tabs need.
  bar.resize(bar.sizeHint());
  const QImage img = bar.grab().toImage().convertToFormat(QImage::Format_ARGB32);
  const QRect first = bar.tabRect(0);
  bool selectedFill = false, line = false;
  // Looks along whole rows, since the label or the inset of the selected tab could cover any
  // single pixel chosen in advance.
  for (int x = first.left(); x < first.right(); ++x) {
    selectedFill |= Grey(img, x, first.top() + 3) == 93;
    line |= Grey(img, x, first.top()) == 85;
  }
  EXPECT_TRUE(selectedFill);
  EXPECT_TRUE(line);
  // A disabled check box shows the grey image.
  QCheckBox box(QStringLiteral("Box"));
  box.setChecked(true);
  box.setEnabled(false);
  box.resize(box.sizeHint());
  const QImage boxImage = box.grab().toImage().convertToFormat(QImage::Format_ARGB32);
  int coloured = 0;
  // Only the first 16 columns are counted, where the box itself is drawn. Grey is negative for a
  // coloured pixel, so a sum of 0 means that the image was greyed.
  for (int y = 0; y < boxImage.height(); ++y)
    for (int x = 0; x < 16; ++x)
      coloured += Grey(boxImage, x, y) < 0;
  EXPECT_EQ(coloured, 0);
}

}  // namespace

namespace {

// The sheet for people to look at is made by a program of its own; here it only has to run and
// show the light look beside the dark one.
TEST(DarkSheet, LightBesideDark)
{
  wltest::WidgetApp();
  wltest::TempDir tmp;
  const std::string out = (tmp / "sheet.png").string();
  // The offscreen platform lets the program run without a display. Leak detection is off for it,
  // so that a leak report from an AddressSanitizer build does not count as a failed run.
  wltest::RunCommand("QT_QPA_PLATFORM=offscreen ASAN_OPTIONS=detect_leaks=0 '" WL_DARK_SHEET "' '" + out + "' 2>&1");
  QImage sheet(QString::fromStdString(out));
  // Stops here when no picture could be read, because the pixel checks below need a real image.
  ASSERT_FALSE(sheet.isNull());
  // Top-left corner of each half: the light window face, then the dark one (53).
  EXPECT_GT(qGray(sheet.pixel(2, 2)), 200);
  // The dark half begins at the middle of the sheet, and 10 pixels further in is clear of the
  // seam.
  EXPECT_EQ(sheet.pixel(sheet.width() / 2 + 10, 2) & 0xFFFFFF, qRgb(53, 53, 53) & 0xFFFFFF);
}

}  // namespace
