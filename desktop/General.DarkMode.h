// Dark mode for the whole program: the switch that turns on the dark colour table and palette
// (General.DarkColors) and the dark style (General.DarkTheme). Once applied the process stays
// dark until it ends; going back to light takes a restart.
#pragma once

#include "General.DarkColors.h"

class TDarkMode {
public:
  bool Applied = false;

  // True when there is a widget application to turn dark.
  static bool IsDarkModeSupported();
  // Sets the dark style and palette on the application (once per process) and makes the system
  // window colour dark. Widgets made before the call turn dark too.
  void Apply();
};

// True once any TDarkMode has been applied in this process.
bool IsDarkModeApplied();
