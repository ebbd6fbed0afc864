// Any page text goes through the HTML view core: loaded (binary text refused), laid out and
// painted offscreen, scrolled by the wheel and painted again. Nothing may fault or hang.
#include "Quillon.HtmlView.Core.h"

#include "Quillon.CanvasHeaders.h"

#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "Quillon.DrawingCanvas.h"

extern "C" const char* __lsan_default_suppressions()
{
  return "leak:libfontconfig.so\n";
}

namespace {

void EnsureApp()
{
  static int argc = 1;
  static char name[] = "view_html";
  static char* argv[] = {name, nullptr};
  if (QGuiApplication::instance() != nullptr)
    return;
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  new QGuiApplication(argc, argv);  // lives until the process ends
}

void Paint(TQuillonCanvas& canvas, TQuillonHtmlViewCore& core)
{
  QImage image(320, 240, QImage::Format_ARGB32_Premultiplied);
  QPainter painter(&image);
  canvas.SetViewportSize(320, 240, 1);
  core.Paint(&painter, TQuillonPosition::Create(0, 0, 320, 240));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  if (size > 1 << 16)
    return 0;
  EnsureApp();
  static std::unique_ptr<TQuillonCanvas> canvas = CreateDefaultCanvas();
  uint64_t now = 1000;
  TQuillonHtmlViewCore core(canvas.get(), nullptr, [&now] { return now; });
  core.OnGetClientWidth = [] { return 320.0f; };
  core.OnGetClientHeight = [] { return 240.0f; };
  try {
    core.SetHtml(std::string(reinterpret_cast<const char*>(data), size), "");
  } catch (const EQuillonBinaryContent&) {
    return 0;
  }
  core.Resize();
  Paint(*canvas, core);
  core.MouseWheel(-360, false, 100, 100);
  core.MouseDown(true, false, 20, 20);
  core.MouseMove(200, 230);
  core.MouseUp(true, 200, 230);
  now += 1000;
  Paint(*canvas, core);
  return 0;
}
