// Bridges between the engine's colours and off-screen bitmaps and Qt's images.
#pragma once

#include <QImage>

#include <cstdint>

#include "Quillon.Bitmap.h"
#include "Quillon.Color.h"
#include "Quillon.WebColor.h"

// A window-system colour (system colours resolved, 0x00BBGGRR) with the given alpha.
TQuillonWebColor WebColorFromColor(TColor color, uint8_t alpha);
// The bitmap's pixels un-premultiplied into a new ARGB32 image; a null image when the bitmap
// has no surface.
QImage BitmapToLclBitmap(const TQuillonBitmap& bitmap);
