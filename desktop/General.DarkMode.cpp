/*
 * Turns the running process dark in one step and reports whether that has happened. A process-wide
 * flag guards the application-wide work, so a further TDarkMode object only marks itself applied.
 */
#include "General.DarkMode.h"

#include <QApplication>
#include <QPalette>
#include <QStyleFactory>

#include "General.DarkTheme.h"
#include "OSUtil.h"

namespace {

bool gApplied = false;

uint32_t FromQColor(const QColor& c)
{
  return ColorRef(c.red(), c.green(), c.blue());
}

}  // namespace

bool TDarkMode::IsDarkModeSupported()
{
  return qobject_cast<QApplication*>(QCoreApplication::instance()) != nullptr;
}

void TDarkMode::Apply()
{
  if (Applied || !IsDarkModeSupported())
    return;
  if (!gApplied) {
    // The two caption gradient entries keep the colours the desktop gives.
    const QPalette light = QApplication::palette();
    // Both colours must be read before setPalette below replaces the palette; any later and they
    // would be the dark palette's own.
    SetDarkSysColor(COLOR_GRADIENTACTIVECAPTION, FromQColor(light.color(QPalette::Active, QPalette::Highlight)));
    SetDarkSysColor(COLOR_GRADIENTINACTIVECAPTION, FromQColor(light.color(QPalette::Inactive, QPalette::Window)));
    QApplication::setStyle(new TDarkStyle(QStyleFactory::create(QStringLiteral("Fusion"))));
    QApplication::setPalette(DarkPalette());
    SetSystemWindowColor(GetSysColor(COLOR_WINDOW));
    gApplied = true;
  }
  Applied = true;
}

bool IsDarkModeApplied()
{
  return gApplied;
}
