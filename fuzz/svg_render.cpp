// Any SVG text is loaded and drawn into a 64 × 64 offscreen canvas: every feature of the renderer
// (patterns, markers, text, masks, nested images) must end without a fault or a hang.
#include <QGuiApplication>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "Quillon.Canvas.D2D.h"
#include "Quillon.SvgImages.h"
#include "Quillon.SvgRenderer.Canvas.h"

extern "C" const char* __lsan_default_suppressions()
{
  return "leak:libfontconfig.so\n";
}

namespace {

void EnsureApp()
{
  static int argc = 1;
  static char name[] = "svg_render";
  static char* argv[] = {name, nullptr};
  if (QGuiApplication::instance() != nullptr)
    return;
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  new QGuiApplication(argc, argv);  // lives until the process ends
  RegisterSvgImages();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  if (size > 1 << 16)
    return 0;
  EnsureApp();
  static TQuillonD2DCanvas canvas;
  canvas.BeginOffscreen(64, 64, TQuillonWebColor::Transparent());
  {
    TQuillonSvgCanvasRenderer r(&canvas);
    float w = 0, h = 0;
    if (r.LoadFromString(std::string(reinterpret_cast<const char*>(data), size), w, h))
      r.Draw(0, 0, 64, 64);
  }
  canvas.EndOffscreen();
  return 0;
}
