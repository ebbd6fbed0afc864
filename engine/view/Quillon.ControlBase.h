// The base of the engine's window controls: a frame whose client area the engine canvas paints
// in full. The control owns its canvas (unless a descendant hands it another one), answers the
// background colour its picture starts from, and paints through a back-buffer so nothing
// flickers.
#pragma once

#include <QFrame>
#include <QImage>

#include <cstdint>

#include "Quillon.Canvas.h"
#include "Quillon.Color.h"
#include "Quillon.WebColor.h"

class QPainter;

enum class TBorderStyle : uint8_t { bsNone, bsSingle };

class TQuillonControlBase : public QFrame {
public:
  explicit TQuillonControlBase(QWidget* parent = nullptr);
  ~TQuillonControlBase() override;

  // The canvas the control paints with, and whether the control frees it.
  TQuillonCanvas* EngineCanvas = nullptr;
  bool OwnsCanvas = false;

  // The control's own colour; clDefault and clNone take the parent's.
  TColor GetColor() const { return color_; }
  void SetColor(TColor value);
  TBorderStyle GetBorderStyle() const { return borderStyle_; }
  void SetBorderStyle(TBorderStyle value);

  // A new canvas of the platform's kind, owned by the control. The constructor calls it; a
  // descendant that paints on another canvas frees this one and sets both fields in its own
  // constructor.
  virtual void CreateEngineCanvas();
  // Canvas units per logical pixel: the canvas draws in logical pixels and the back-buffer has
  // the device's pixel ratio, so this is 1.
  virtual float GetScaleFactor();
  virtual void GetBackgroundColor(TQuillonWebColor& color);
  // The painter the control opens on its back-buffer during a paint; nil at any other time.
  virtual QPainter* GetPaintDC();
  // Draws the whole client area with the engine canvas, from BeginPaint with GetPaintDC to
  // EndPaint.
  virtual void PaintEngine() = 0;

  // The colour a paint starts from: the background colour (the control is always opaque).
  void GetClearColor(TQuillonWebColor& color);
  // The own colour, else the first parent's (an engine control's colour, or the window colour
  // of a widget whose palette was set), else the form colour; as RGB.
  TColor GetEffectiveColor() const;
  static TQuillonWebColor ColorToWebColor(TColor color);

  // The client area's size in logical pixels.
  int ClientWidth() const { return contentsRect().width(); }
  int ClientHeight() const { return contentsRect().height(); }

protected:
  void paintEvent(QPaintEvent* event) override;
  void changeEvent(QEvent* event) override;

private:
  TColor color_ = clDefault;
  TBorderStyle borderStyle_ = TBorderStyle::bsNone;
  QPainter* paintDC_ = nullptr;
  QImage backBuffer_;
};
