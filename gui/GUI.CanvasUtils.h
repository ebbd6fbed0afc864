// Bridges between the engine's colours and off-screen bitmaps and Qt's images.
#pragma once

#include <QImage>
#include <QRect>

#include <cstdint>

#include "Quillon.Bitmap.h"
#include "Quillon.Canvas.h"
#include "Quillon.Color.h"
#include "Quillon.WebColor.h"

// A window-system colour (system colours resolved, 0x00BBGGRR) with the given alpha.
TQuillonWebColor WebColorFromColor(TColor color, uint8_t alpha);
// The bitmap's pixels un-premultiplied into a new ARGB32 image; a null image when the bitmap
// has no surface.
QImage BitmapToLclBitmap(const TQuillonBitmap& bitmap);

class QPainter;
class QWidget;

// Starts drawing on the bitmap for a rectangle of a control painted with the painter: the
// bitmap takes the device's pixels for the rectangle's logical size and a transparent start.
// The drawing canvas's coordinates are the rectangle's, origin at its top left; null when the
// bitmap refuses (an empty rectangle and the like).
TQuillonDrawingCanvas* BeginControlBitmap(TQuillonBitmap& bitmap, QPainter& painter, const QRect& rect,
                                          const QWidget* control);
// Ends that drawing and paints the bitmap onto the painter at the rectangle, blended.
void EndControlBitmap(TQuillonBitmap& bitmap, QPainter& painter, const QRect& rect);

// The embedded SVG picture of that name as an image of the canvas (the calling thread's shared
// canvas when null); null when there is no such resource or it does not load.
TQuillonImageHandle LoadSvgResource(const std::string& name, TQuillonCanvas* canvas = nullptr);
// The embedded SVG picture drawn at the size, un-premultiplied; a null image when there is no
// such resource or nothing could be drawn.
QImage RenderSvgResource(const std::string& name, int32_t width, int32_t height);

// The program's icon: the embedded picture of that name drawn at 16, 20, 24, 32, 48 and 64
// pixels in one icon; an empty icon when there is no such picture.
class QIcon;
QIcon RenderSvgIcon(const std::string& name);
