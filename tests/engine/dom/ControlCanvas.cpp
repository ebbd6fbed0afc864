/*
 * Makes canvases that log their calls as text and hands them out as base pointers; callers read
 * the log, make fonts and measure text through plain functions.
 */
#include "ControlCanvas.h"

#include "../canvas/RecordingCanvas.h"

namespace domtest {

namespace {

class ControlRecordingCanvas : public wltest::RecordingCanvas {
public:
  void DrawText(std::string_view text, TQuillonFontHandle, const TQuillonWebColor& c, float x, float y, float lw,
                float lh) override
  {
    Log("DrawText '" + std::string(text) + "' " + H(c) + " " + F(x) + "," + F(y) + " " + F(lw) + "x" + F(lh));
  }
  void DrawPolyline(std::span<const float> pts, const TQuillonWebColor& c, float width) override
  {
    std::string s = "DrawPolyline";
    // Points are x, y pairs; the bound leaves out an unpaired last value.
    for (size_t i = 0; i + 1 < pts.size(); i += 2)
      s += " " + F(pts[i]) + "," + F(pts[i + 1]);
    Log(s + " " + H(c) + " " + F(width));
  }
};

}  // namespace

TQuillonCanvas* CreateRecordingCanvas() { return new ControlRecordingCanvas(); }

void FreeRecordingCanvas(TQuillonCanvas* canvas) { delete canvas; }

std::vector<std::string>& RecordedCalls(TQuillonCanvas* canvas)
{
  // The cast needs a canvas from CreateRecordingCanvas. The reference lets callers clear the log.
  return static_cast<ControlRecordingCanvas*>(canvas)->log;
}

void* MakeCanvasFont(TQuillonCanvas* canvas, const TQuillonFontDescription& description, TQuillonFontMetrics& metrics)
{
  // Passing through uintptr_t lets CanvasTextWidth turn the pointer back into the same handle.
  return reinterpret_cast<void*>(static_cast<uintptr_t>(canvas->GetFont(description, metrics)));
}

float CanvasTextWidth(TQuillonCanvas* canvas, const std::string& text, void* font)
{
  return canvas->TextWidth(text, static_cast<TQuillonFontHandle>(reinterpret_cast<uintptr_t>(font)));
}

}  // namespace domtest
