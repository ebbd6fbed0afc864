// The control base on its own: who paints (the engine through the paint painter, or the base's
// plain fill when there is no canvas) and the client area inside a border.
#include <gtest/gtest.h>

#include "Quillon.ControlBase.h"
#include "ViewTestSupport.h"

namespace {

class TProbeControl : public TQuillonControlBase {
public:
  explicit TProbeControl(bool withCanvas)
  {
    if (!withCanvas) {
      delete EngineCanvas;
      EngineCanvas = nullptr;
      OwnsCanvas = false;
    }
  }
  void PaintEngine() override
  {
    ++Paints;
    PainterDuringPaint = GetPaintDC();
    TQuillonWebColor clear;
    GetClearColor(clear);
    EngineCanvas->BeginPaint(GetPaintDC());
    EngineCanvas->FillRect(0, 0, static_cast<float>(ClientWidth()), static_cast<float>(ClientHeight()), clear);
    EngineCanvas->FillRect(0, 0, 5, 5, TQuillonWebColor::Create(0, 0, 255, 255));
    EngineCanvas->EndPaint();
  }
  int Paints = 0;
  QPainter* PainterDuringPaint = nullptr;
};

TEST(ControlBase, TheEnginePaintsTheClientAreaOrTheBaseFillsIt)
{
  wltest::ViewApp();
  TProbeControl engine(true);
  engine.resize(40, 30);
  engine.SetColor(clRed);
  engine.show();
  EXPECT_EQ(engine.GetPaintDC(), nullptr);
  QImage img = wltest::Grab(engine);
  EXPECT_GE(engine.Paints, 1);
  EXPECT_NE(engine.PainterDuringPaint, nullptr);
  EXPECT_EQ(engine.GetPaintDC(), nullptr);  // only valid while painting
  EXPECT_EQ(wltest::Rgb(img, 2, 2), 0x0000FFu);
  EXPECT_EQ(wltest::Rgb(img, 30, 20), 0xFF0000u);

  // With a border the engine's origin is the client area's corner, inside the frame.
  engine.SetBorderStyle(TBorderStyle::bsSingle);
  const QRect client = engine.contentsRect();
  ASSERT_GT(client.left(), 0);
  img = wltest::Grab(engine);
  EXPECT_EQ(wltest::Rgb(img, client.left() + 1, client.top() + 1), 0x0000FFu);
  EXPECT_EQ(wltest::Rgb(img, client.left() + 20, client.top() + 15), 0xFF0000u);

  TProbeControl plain(false);
  plain.resize(40, 30);
  plain.SetColor(clLime);
  plain.show();
  img = wltest::Grab(plain);
  EXPECT_EQ(plain.Paints, 0);
  EXPECT_EQ(wltest::Rgb(img, 2, 2), 0x00FF00u);
  EXPECT_EQ(wltest::Rgb(img, 39, 29), 0x00FF00u);
}

}  // namespace
