// The HTML view on a form: a focusable engine control that owns the view core and a 530 ms caret
// timer, wires the core's host callbacks to the widget (repaint, cursor, focus, clipboard, size),
// and forwards painting, sizing, keys, pointer and wheel to it. Exceptions never leave a Qt
// handler: they go to the application's exception handler.
#pragma once

#include <QTimer>

#include <exception>
#include <functional>
#include <memory>
#include <string>

// The canvas headers come first, in the spelling that lets the host interface in beside them.
#include "Quillon.CanvasHeaders.h"
#include "Quillon.CustomControl.h"
#include "Quillon.HtmlView.Core.h"

class QKeyEvent;
class QMouseEvent;
class QWheelEvent;

// Takes every exception a window handler of the engine's controls meets; without one installed
// the exception's text goes to standard error.
using TQuillonExceptionHandler = std::function<void(std::exception_ptr error)>;
void SetQuillonExceptionHandler(TQuillonExceptionHandler handler);
void HandleQuillonException(std::exception_ptr error);

// The engine key code of a Qt key; 0 for keys the view does not know.
int32_t QtKeyToQuillonKey(int qtKey);

class TQuillonHtmlViewBase : public TQuillonCustomControl {
public:
  explicit TQuillonHtmlViewBase(QWidget* parent = nullptr);
  ~TQuillonHtmlViewBase() override;

  TQuillonHtmlViewCore& Core() { return *core_; }
  QTimer& CaretTimer() { return *caretTimer_; }

  // Raises EQuillonBinaryContent for binary text; the view is then empty.
  void SetHtml(const std::string& html, const std::string& baseUrl = "");
  TQuillonDocument* GetDocument() const { return core_->Document; }
  void AddImage(const std::string& name, TStream& stream) { core_->AddImage(name, stream); }

  const std::string& GetBaseUrl() const { return core_->BaseUrl; }
  void SetBaseUrl(const std::string& value) { core_->SetBaseUrl(value); }
  const std::string& GetUserCss() const { return core_->UserCss; }
  void SetUserCss(const std::string& value) { core_->SetUserCss(value); }
  double GetZoom() const { return core_->Zoom; }
  void SetZoom(double value) { core_->SetZoom(value); }
  TQuillonColorScheme GetColorScheme() const { return core_->GetColorScheme(); }
  void SetColorScheme(TQuillonColorScheme value) { core_->SetColorScheme(value); }

  // Events with the control as sender.
  TQuillonAnchorClickEvent& OnAnchorClick() { return core_->OnAnchorClick; }
  TQuillonElementClickEvent& OnElementClick() { return core_->OnElementClick; }
  TQuillonFetchUrlEvent& OnFetchUrl() { return core_->OnFetchUrl; }
  TQuillonNotifyEvent& OnBeforeParse() { return core_->OnBeforeParse; }
  TQuillonNotifyEvent& OnAfterParse() { return core_->OnAfterParse; }
  TQuillonNotifyEvent& OnBeforePaint() { return core_->OnBeforePaint; }
  TQuillonNotifyEvent& OnAfterPaint() { return core_->OnAfterPaint; }
  TQuillonNotifyEvent& OnScrollChanged() { return core_->OnScrollChanged; }
  // Runs before the view's own wheel handling; setting handled stops it.
  std::function<void(void* sender, QWheelEvent& event, bool& handled)> OnMouseWheel;

  // The wheel as the view handles it (the GUI also passes wheel events on through it): the
  // OnMouseWheel event first, then scrolling or, with Ctrl, zoom steps once the summed delta
  // reaches a notch. Answers whether either handled it.
  bool DoMouseWheel(QWheelEvent& event);
  // Where an input method shows its window: at the focused text input.
  void UpdateImePosition();

  void PaintEngine() override;
  void MouseLeft() override;

protected:
  void resizeEvent(QResizeEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void inputMethodEvent(QInputMethodEvent* event) override;
  QVariant inputMethodQuery(Qt::InputMethodQuery query) const override;
  bool focusNextPrevChild(bool next) override;

private:
  template <typename F>
  void Guarded(F&& f);
  void UpdateInputMethod();

  std::unique_ptr<TQuillonHtmlViewCore> core_;
  QTimer* caretTimer_ = nullptr;
  int zoomWheelSum_ = 0;
};

// The view that also publishes the page text as lines.
class TQuillonHtmlView : public TQuillonHtmlViewBase {
public:
  explicit TQuillonHtmlView(QWidget* parent = nullptr) : TQuillonHtmlViewBase(parent) {}
  const TStrings& Lines() { return Core().Lines; }
  // Copies the lines and reloads; raises EQuillonBinaryContent for binary text.
  void SetLines(const TStrings& value) { Core().SetLines(value); }
};
