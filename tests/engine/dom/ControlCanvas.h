// Canvases for the form controls' tests, kept behind plain functions because the canvas headers
// and the container interface declare their handle types differently: a recording canvas that
// writes down every call (text 10 units wide per code point), and fonts made on a canvas for a
// container whose fonts are its canvas's.
#pragma once

#include <string>
#include <vector>

#include "Quillon.FontDescription.h"
#include "Quillon.Types.h"

class TQuillonCanvas;

namespace domtest {

TQuillonCanvas* CreateRecordingCanvas();
void FreeRecordingCanvas(TQuillonCanvas* canvas);
// The calls so far, one line each ("FillBackgroundColor x,y,w,h r… RRGGBB", "DrawText 'text'
// RRGGBB x,y w×h", "DrawPolyline x,y x,y … RRGGBB width", …).
std::vector<std::string>& RecordedCalls(TQuillonCanvas* canvas);

void* MakeCanvasFont(TQuillonCanvas* canvas, const TQuillonFontDescription& description,
                     TQuillonFontMetrics& metrics);
float CanvasTextWidth(TQuillonCanvas* canvas, const std::string& text, void* font);

}  // namespace domtest
