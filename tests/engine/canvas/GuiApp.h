// One QGuiApplication for the canvas tests that need fonts or the application palette.
#pragma once

namespace wltest {
void EnsureGuiApp();
}
