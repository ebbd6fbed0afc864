// The widget application of the desktop tests that show something: made on first use, kept for
// the rest of the process.
#pragma once

#include <cstdlib>

#include <QApplication>

namespace wltest {

inline QApplication& WidgetApp()
{
  if (auto* app = qobject_cast<QApplication*>(QCoreApplication::instance()))
    return *app;
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  static int argc = 1;
  static char name[] = "tests_desktop";
  static char* argv[] = {name, nullptr};
  return *new QApplication(argc, argv);
}

}  // namespace wltest
