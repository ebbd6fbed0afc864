#include "GuiApp.h"

#include <QGuiApplication>

namespace wltest {

void EnsureGuiApp()
{
  static int argc = 1;
  static char name[] = "tests_canvas";
  static char* argv[] = {name, nullptr};
  if (QGuiApplication::instance() == nullptr)
    new QGuiApplication(argc, argv);  // lives until the process ends
}

}  // namespace wltest
