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

// Fontconfig keeps a few allocations of its configuration for the life of the process and never
// frees them (the font database is never finalised): not ours to report.
extern "C" const char* __lsan_default_suppressions()
{
  return "leak:libfontconfig.so\n";
}
