// The program's own resources: its artwork, by the names the windows look up.
#pragma once

// Enters every picture of the program into the resource table. Start-up calls it once, before
// the first window; calling it again changes nothing.
void RegisterGuiResources();
