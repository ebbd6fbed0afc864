// Class-library colours: plain values, markers, and system colours from the palette or from an
// installed table.
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QPalette>

#include "GuiApp.h"
#include "Quillon.Color.h"

namespace {

// The tests compare ColorToRGB with expected values that hold red in the lowest byte, and Rgb
// brings Qt colours into that form. System colours depend on two pieces of process-wide state, the
// application palette and the installed source, so a test that changes either one puts it back.
// The source is asked before the palette, and must be cleared before palette colours show again.
TColor Rgb(const QColor& c) { return RGBToColor(c.red(), c.green(), c.blue()); }

struct SourceGuard {
  // An empty function uninstalls the source. Doing it in a destructor covers early exits from the
  // test as well.
  ~SourceGuard() { SetSysColorSource({}); }
};

}  // namespace

TEST(QuillonColor, PlainColoursAndMarkers)
{
  // clNone resolves to white and clDefault to black. A plain value loses its top byte, so
  // 0x12345678 becomes 0x345678.
  struct Case {
    TColor in, out;
  } cases[] = {{clRed, 0x0000FF}, {RGBToColor(1, 2, 3), 0x030201}, {clNone, 0xFFFFFF}, {clDefault, 0x000000},
               {0x12345678, 0x345678}};
  for (const Case& k : cases)
    EXPECT_EQ(ColorToRGB(k.in), k.out) << std::hex << k.in;
  EXPECT_EQ(Red(0x030201), 1);
  EXPECT_EQ(Green(0x030201), 2);
  EXPECT_EQ(Blue(0x030201), 3);
}

TEST(QuillonColor, SystemColoursFromTheApplicationPalette)
{
  // The application object must exist before its palette is read or set.
  wltest::EnsureGuiApp();
  const QPalette saved = QGuiApplication::palette();
  QPalette p = saved;
  p.setColor(QPalette::All, QPalette::Base, QColor(10, 20, 30));
  p.setColor(QPalette::All, QPalette::Button, QColor(40, 50, 60));
  p.setColor(QPalette::All, QPalette::Window, QColor(70, 80, 90));
  // Grey text comes from the Disabled group and window text from the Active one. Different colours
  // in the two groups expose a mix-up.
  p.setColor(QPalette::Disabled, QPalette::Text, QColor(100, 110, 120));
  p.setColor(QPalette::Active, QPalette::Text, QColor(1, 1, 1));
  p.setColor(QPalette::All, QPalette::Highlight, QColor(130, 140, 150));
  QGuiApplication::setPalette(p);
  struct Case {
    TColor in;
    QColor expected;
  } cases[] = {{clWindow, QColor(10, 20, 30)},   {clBtnFace, QColor(40, 50, 60)},
               {clForm, QColor(70, 80, 90)},     {clGrayText, QColor(100, 110, 120)},
               {clWindowText, QColor(1, 1, 1)},  {clHighlight, QColor(130, 140, 150)},
               {SysColorBase + 25, QColor(0, 0, 0)}, {SysColorBase + 77, QColor(0, 0, 0)}};
  for (const Case& k : cases)
    EXPECT_EQ(ColorToRGB(k.in), Rgb(k.expected)) << std::hex << k.in;
  // The EXPECT checks above don't leave the test, so this restore is reached even after a
  // mismatch.
  QGuiApplication::setPalette(saved);
}

TEST(QuillonColor, AnInstalledSourceWins)
{
  SourceGuard guard;
  // The index is repeated in all three colour bytes, so the result shows which index was asked
  // for: 15 gives 0x0F0F0F. The set top byte has to be dropped.
  SetSysColorSource([](int index) { return static_cast<TColor>(0xFF000000u | (index * 0x010101u)); });
  EXPECT_EQ(ColorToRGB(clBtnFace), 0x0F0F0Fu);  // only the RGB bytes count
  EXPECT_EQ(ColorToRGB(clWindow), 0x050505u);
  // Plain colours bypass the source.
  EXPECT_EQ(ColorToRGB(clRed), 0x0000FFu);
  SetSysColorSource({});
  wltest::EnsureGuiApp();
  EXPECT_EQ(ColorToRGB(clWindow), Rgb(QGuiApplication::palette().color(QPalette::Active, QPalette::Base)));
}
