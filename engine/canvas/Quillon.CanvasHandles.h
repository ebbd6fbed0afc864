// The handles a canvas gives out for the fonts and images it made.
#pragma once

#include <cstdint>

// Opaque values made by one canvas; 0 means none. Only the canvas that made one uses or frees it.
using TQuillonFontHandle = uint64_t;
using TQuillonImageHandle = uint64_t;
