// A view core on a real canvas with hand-ticked timers, a clock the test moves, and a client area
// of a chosen size: paints go into an image the test reads.
#pragma once

#include "Quillon.HtmlView.Core.h"

#include "Quillon.CanvasHeaders.h"

#include <QImage>
#include <QPainter>

#include <memory>
#include <string>
#include <vector>

#include "Quillon.DrawingCanvas.h"
#include "ViewTestSupport.h"

namespace viewtest {

struct Harness {
  Harness(float width = 400, float height = 300) : Width(width), Height(height)
  {
    wltest::ViewApp();
    Canvas = CreateDefaultCanvas();
    Core = std::make_unique<TQuillonHtmlViewCore>(
        Canvas.get(),
        [this] {
          auto t = std::make_unique<TQuillonManualTimer>();
          Timers.push_back(t.get());
          return t;
        },
        [this] { return Now; });
    Core->OnGetClientWidth = [this] { return Width; };
    Core->OnGetClientHeight = [this] { return Height; };
    Core->OnInvalidate = [this] { ++Invalidations; };
    Core->OnCopyText = [this](const std::string& t) {
      Copied = t;
      ++Copies;
    };
  }
  ~Harness()
  {
    Core.reset();
    Canvas.reset();
  }

  TQuillonManualTimer& AutoScrollTimer() { return static_cast<TQuillonManualTimer&>(*Core->AutoScrollTimer); }
  TQuillonManualTimer& FadeTimer() { return static_cast<TQuillonManualTimer&>(*Core->FadeTimer); }
  TQuillonManualTimer& AnimationTimer() { return static_cast<TQuillonManualTimer&>(*Core->AnimationTimer); }
  TQuillonManualTimer& ReleaseTimer() { return static_cast<TQuillonManualTimer&>(*Core->ReleaseTimer); }

  // Loads the page and lays it out with one paint.
  void Load(const std::string& html)
  {
    Core->SetHtml(html, "");
    Core->Resize();
    Paint();
  }

  QImage Paint()
  {
    QImage image(static_cast<int>(Width), static_cast<int>(Height), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    Canvas->SetViewportSize(static_cast<int32_t>(Width), static_cast<int32_t>(Height), 1.0f);
    Core->Paint(&painter, TQuillonPosition::Create(0, 0, Width, Height));
    painter.end();
    return image.convertToFormat(QImage::Format_ARGB32);
  }

  void Click(int x, int y)
  {
    Core->MouseDown(true, false, x, y);
    Core->MouseUp(true, x, y);
  }

  float Width, Height;
  uint64_t Now = 1000000;
  std::vector<TQuillonManualTimer*> Timers;
  std::unique_ptr<TQuillonCanvas> Canvas;
  std::unique_ptr<TQuillonHtmlViewCore> Core;
  int Invalidations = 0;
  std::string Copied;
  int Copies = 0;
};

// A page whose body holds blocks of the given heights, with no margins anywhere.
inline std::string BlocksPage(const std::string& blocks, const std::string& style = "")
{
  return "<!DOCTYPE html><html><head><style>html,body{margin:0;padding:0} div{margin:0}" + style +
         "</style></head><body>" + blocks + "</body></html>";
}

}  // namespace viewtest
