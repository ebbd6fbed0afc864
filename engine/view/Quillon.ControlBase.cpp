/*
 * Paints a widget's client area by letting a descendant draw with an engine canvas into a
 * back-buffer. paintEvent opens a painter on the buffer, publishes it through GetPaintDC and calls
 * PaintEngine, so a descendant must finish its canvas paint before PaintEngine returns. The
 * background comes from GetEffectiveColor, which walks up the parents while a colour is clDefault
 * or clNone. For that reason a colour, palette or parent change also repaints the controls that
 * inherit.
 */
#include "Quillon.ControlBase.h"

#include <QEvent>
#include <QPaintEvent>
#include <QPainter>

#include <cmath>

#include "Quillon.DrawingCanvas.h"

namespace {

bool IsDefaultColor(TColor color) { return color == clDefault || color == clNone; }

}  // namespace

TQuillonControlBase::TQuillonControlBase(QWidget* parent) : QFrame(parent)
{
  // The control paints every pixel of its area itself: Qt need not clear it first.
  setAttribute(Qt::WA_OpaquePaintEvent, true);
  setFrameStyle(QFrame::NoFrame);
  // A virtual call made in a constructor does not reach a descendant; the qualified name makes
  // plain that this class's version runs.
  TQuillonControlBase::CreateEngineCanvas();
}

TQuillonControlBase::~TQuillonControlBase()
{
  if (OwnsCanvas)
    delete EngineCanvas;
  EngineCanvas = nullptr;
}

void TQuillonControlBase::CreateEngineCanvas()
{
  EngineCanvas = CreateDefaultCanvas().release();
  OwnsCanvas = true;
}

float TQuillonControlBase::GetScaleFactor() { return 1.0f; }

QPainter* TQuillonControlBase::GetPaintDC() { return paintDC_; }

void TQuillonControlBase::SetColor(TColor value)
{
  if (color_ == value)
    return;
  color_ = value;
  update();
  // Engine controls inside that take their colour from here repaint too.
  for (TQuillonControlBase* child : findChildren<TQuillonControlBase*>())
    if (IsDefaultColor(child->color_))
      child->update();
}

void TQuillonControlBase::SetBorderStyle(TBorderStyle value)
{
  if (borderStyle_ == value)
    return;
  borderStyle_ = value;
  setFrameStyle(value == TBorderStyle::bsSingle ? (QFrame::StyledPanel | QFrame::Sunken) : QFrame::NoFrame);
  update();
}

// For example, clDefault inside an engine control set to clNone, inside a widget with its own
// palette, gives that widget's window colour. Engine controls without a colour are stepped over
// and their palette is not read.
TColor TQuillonControlBase::GetEffectiveColor() const
{
  if (!IsDefaultColor(color_))
    return ColorToRGB(color_);
  for (const QWidget* w = parentWidget(); w != nullptr; w = w->parentWidget()) {
    if (const auto* engine = dynamic_cast<const TQuillonControlBase*>(w)) {
      if (!IsDefaultColor(engine->color_))
        return ColorToRGB(engine->color_);
    } else if (w->testAttribute(Qt::WA_SetPalette)) {
      const QColor c = w->palette().color(QPalette::Window);
      return RGBToColor(static_cast<uint8_t>(c.red()), static_cast<uint8_t>(c.green()),
                        static_cast<uint8_t>(c.blue()));
    }
  }
  return ColorToRGB(clForm);
}

TQuillonWebColor TQuillonControlBase::ColorToWebColor(TColor color)
{
  const TColor rgb = ColorToRGB(color);
  return TQuillonWebColor::Create(Red(rgb), Green(rgb), Blue(rgb), 255);
}

void TQuillonControlBase::GetBackgroundColor(TQuillonWebColor& color)
{
  color = ColorToWebColor(GetEffectiveColor());
}

void TQuillonControlBase::GetClearColor(TQuillonWebColor& color) { GetBackgroundColor(color); }

void TQuillonControlBase::paintEvent(QPaintEvent* /*event*/)
{
  const QRect client = contentsRect();
  QPainter widgetPainter(this);
  if (client.width() > 0 && client.height() > 0) {
    if (EngineCanvas == nullptr) {
      TQuillonWebColor c;
      GetBackgroundColor(c);
      widgetPainter.fillRect(client, QColor(c.R, c.G, c.B));
    } else {
      // The picture is drawn into a buffer of the client area at the screen's pixel ratio and
      // shown in one step.
      const double dpr = devicePixelRatioF() > 0 ? devicePixelRatioF() : 1.0;
      // Rounded up so that a fractional ratio still covers the last pixels: 101 logical pixels at
      // 1.25 are 126.25, so 127.
      const QSize device(static_cast<int>(std::ceil(client.width() * dpr)),
                         static_cast<int>(std::ceil(client.height() * dpr)));
      // The ratio is compared too, because the same device size at another ratio maps logical
      // pixels differently.
      if (backBuffer_.size() != device || backBuffer_.devicePixelRatio() != dpr) {
        backBuffer_ = QImage(device, QImage::Format_ARGB32_Premultiplied);
        backBuffer_.setDevicePixelRatio(dpr);
      }
      backBuffer_.fill(Qt::transparent);
      {
        QPainter bufferPainter(&backBuffer_);
        paintDC_ = &bufferPainter;
        try {
          PaintEngine();
        } catch (...) {
          // The painter dies with this block, so the pointer is cleared on the throwing path as
          // well.
          paintDC_ = nullptr;
          throw;
        }
        paintDC_ = nullptr;
      }
      widgetPainter.drawImage(client.topLeft(), backBuffer_);
    }
  }
  // Drawn last, around the contentsRect area that the picture fills.
  drawFrame(&widgetPainter);
}

void TQuillonControlBase::changeEvent(QEvent* event)
{
  QFrame::changeEvent(event);
  // A parent's new colour shows through a control that has none of its own.
  if ((event->type() == QEvent::PaletteChange || event->type() == QEvent::ParentChange) && IsDefaultColor(color_))
    update();
}
