/*
 * Puts the view core into a Qt widget. Qt events are turned into the core's units (key codes,
 * shift flags, pointer positions measured from the contents rectangle) and passed on, while
 * callbacks set in the constructor carry the core's requests for repainting, cursor, focus, caret
 * and clipboard back to the widget. The event handlers make their calls into the core through
 * Guarded, so an exception ends in HandleQuillonException and does not unwind through Qt's event
 * loop. After input that may move the page's focus, UpdateInputMethod brings the widget's input
 * method state into line with the focused element.
 */
#include "Quillon.HtmlView.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QWheelEvent>

#include <cmath>
#include <cstdio>
#include <mutex>

#include "Quillon.Clipboard.h"
#include "Quillon.Document.h"
#include "Quillon.Element.h"
#include "Quillon.KeyCodes.h"
#include "Quillon.RenderBox.h"

namespace {

std::mutex& HandlerLock()
{
  static std::mutex lock;
  return lock;
}

// The one process-wide handler. Hold HandlerLock while reading or replacing it, since the
// reference itself protects nothing.
TQuillonExceptionHandler& Handler()
{
  static TQuillonExceptionHandler handler;
  return handler;
}

// Qt keys and the engine's key codes, one row per key.
struct TKeyRow {
  int Qt;
  int32_t Engine;
};
// Several Qt keys may share one engine code. Backtab becomes plain qkTab, so the backward
// direction has to come from the shift flag. Letters and digits are not listed because
// QtKeyToQuillonKey computes them.
constexpr TKeyRow KeyTable[] = {
    {Qt::Key_Backspace, qkBack}, {Qt::Key_Tab, qkTab},         {Qt::Key_Backtab, qkTab},
    {Qt::Key_Return, qkReturn},  {Qt::Key_Enter, qkReturn},    {Qt::Key_Escape, qkEscape},
    {Qt::Key_Space, qkSpace},    {Qt::Key_PageUp, qkPrior},    {Qt::Key_PageDown, qkNext},
    {Qt::Key_End, qkEnd},        {Qt::Key_Home, qkHome},       {Qt::Key_Left, qkLeft},
    {Qt::Key_Up, qkUp},          {Qt::Key_Right, qkRight},     {Qt::Key_Down, qkDown},
    {Qt::Key_Delete, qkDelete},
};

uint32_t ShiftFlags(Qt::KeyboardModifiers m)
{
  uint32_t flags = 0;
  if (m & Qt::ShiftModifier)
    flags |= qsShift;
  if (m & Qt::AltModifier)
    flags |= qsAlt;
  if (m & Qt::ControlModifier)
    flags |= qsCtrl;
  return flags;
}

// A window clock for the view's timers.
class TQtViewTimer : public TQuillonViewTimer {
public:
  // The timer is its own connection context, so the connection goes when the timer is deleted and
  // the captured pointer is not used afterwards. The parent would also delete the timer as its
  // child, so this object must be destroyed before the parent destroys its children.
  explicit TQtViewTimer(QObject* parent) : timer_(new QTimer(parent))
  {
    QObject::connect(timer_, &QTimer::timeout, timer_, [this] {
      if (OnTimer)
        HandleTick();
    });
  }
  ~TQtViewTimer() override { delete timer_; }
  // QTimer takes a signed int, so larger values are capped: 3000000000 becomes 2147483647 and does
  // not turn negative.
  void SetInterval(uint32_t ms) override { timer_->setInterval(static_cast<int>(std::min<uint32_t>(ms, INT32_MAX))); }
  uint32_t GetInterval() const override { return static_cast<uint32_t>(timer_->interval()); }
  void SetEnabled(bool enabled) override
  {
    // Enabling a timer that already runs leaves it alone. Calling start again would begin the
    // interval anew, and frequent calls could keep the tick from ever coming.
    if (enabled && !timer_->isActive())
      timer_->start();
    else if (!enabled)
      timer_->stop();
  }
  bool GetEnabled() const override { return timer_->isActive(); }

private:
  void HandleTick()
  {
    try {
      OnTimer();
    } catch (...) {
      HandleQuillonException(std::current_exception());
    }
  }
  QTimer* timer_;
};

// The desktop clipboard for the page's text controls.
class TQtClipboard : public TQuillonClipboard {
public:
  std::string GetText() override
  {
    QClipboard* clipboard = QGuiApplication::clipboard();
    return clipboard ? clipboard->text().toStdString() : std::string();
  }
  void SetText(std::string_view text) override
  {
    if (QClipboard* clipboard = QGuiApplication::clipboard())
      clipboard->setText(QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())));
  }
};

void InstallDesktopClipboard()
{
  // Static because SetClipboard is given its address: the object has to outlive every view, not
  // just the one that installed it.
  static TQtClipboard clipboard;
  static std::once_flag once;
  std::call_once(once, [] { SetClipboard(&clipboard); });
}

}  // namespace

// Replaces the handler for the whole process, not for one view. An empty handler brings back the
// output to stderr.
void SetQuillonExceptionHandler(TQuillonExceptionHandler handler)
{
  std::lock_guard<std::mutex> guard(HandlerLock());
  Handler() = std::move(handler);
}

void HandleQuillonException(std::exception_ptr error)
{
  TQuillonExceptionHandler handler;
  {
    // Only the copy is made under the lock. The handler runs after it is released, so it may
    // itself call SetQuillonExceptionHandler; with this non-recursive mutex that would otherwise
    // deadlock.
    std::lock_guard<std::mutex> guard(HandlerLock());
    handler = Handler();
  }
  if (handler) {
    handler(error);
    return;
  }
  try {
    // Rethrowing is the way to get at the type behind an exception_ptr. The pointer must not be
    // null; the callers here take it from inside a catch block.
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
  } catch (...) {
    std::fprintf(stderr, "unknown exception\n");
  }
}

// Looks in the table first, then in the letter and digit ranges: Qt::Key_C lies 2 after Qt::Key_A
// and gives 0x43. A result of 0 means the engine has no code for the key, and keyPressEvent then
// skips KeyDown.
int32_t QtKeyToQuillonKey(int qtKey)
{
  for (const TKeyRow& row : KeyTable)
    if (row.Qt == qtKey)
      return row.Engine;
  if (qtKey >= Qt::Key_A && qtKey <= Qt::Key_Z)
    return 0x41 + (qtKey - Qt::Key_A);
  if (qtKey >= Qt::Key_0 && qtKey <= Qt::Key_9)
    return 0x30 + (qtKey - Qt::Key_0);
  return 0;
}

// Runs one call into the core and reports whatever it throws. A result variable set inside f keeps
// its earlier value after a throw, which is why callers start with handled = false.
template <typename F>
void TQuillonHtmlViewBase::Guarded(F&& f)
{
  try {
    f();
  } catch (...) {
    HandleQuillonException(std::current_exception());
  }
}

TQuillonHtmlViewBase::TQuillonHtmlViewBase(QWidget* parent) : TQuillonCustomControl(parent)
{
  SetBorderStyle(TBorderStyle::bsSingle);
  SetColor(static_cast<TColor>(0xFFFFFF));
  resize(400, 300);
  // Without tracking, Qt sends moves only while a button is held, and the core would get no hover
  // positions.
  setMouseTracking(true);
  InstallDesktopClipboard();
  // The core's timers become children of this widget, which ties them to the order of destruction
  // in the destructor.
  core_ = std::make_unique<TQuillonHtmlViewCore>(EngineCanvas, [this] { return std::make_unique<TQtViewTimer>(this); });
  core_->Owner = this;
  core_->OnInvalidate = [this] { update(); };
  // Rounds outward so that partly covered pixels are repainted too: X 10.4 with width 5.2 gives
  // left 10 and right 16. The core counts from the client area, so the contents origin is added.
  core_->OnInvalidateRect = [this](const TQuillonPosition& r) {
    const QRect client = contentsRect();
    const int left = static_cast<int>(std::floor(r.X)), top = static_cast<int>(std::floor(r.Y));
    const int right = static_cast<int>(std::ceil(r.X + r.Width)), bottom = static_cast<int>(std::ceil(r.Y + r.Height));
    update(QRect(client.left() + left, client.top() + top, right - left, bottom - top));
  };
  core_->OnSetCursor = [this](uint8_t kind) {
    // Indexed by TQuillonCursorKind, so the order must follow that enum. An unknown kind shows the
    // arrow.
    static const Qt::CursorShape shapes[] = {Qt::ArrowCursor, Qt::PointingHandCursor, Qt::IBeamCursor,
                                             Qt::CrossCursor, Qt::SizeAllCursor};
    setCursor(shapes[kind < 5 ? kind : 0]);
  };
  core_->OnSetFocus = [this] { setFocus(Qt::MouseFocusReason); };
  core_->OnGetClientWidth = [this] { return static_cast<float>(ClientWidth()); };
  core_->OnGetClientHeight = [this] { return static_cast<float>(ClientHeight()); };
  core_->OnGetScale = [this] { return static_cast<double>(GetScaleFactor()); };
  core_->OnGetBackgroundColor = [this](TQuillonWebColor& c) { GetClearColor(c); };
  core_->OnCopyText = [](const std::string& text) {
    if (QClipboard* clipboard = QGuiApplication::clipboard())
      clipboard->setText(QString::fromStdString(text));
  };
  core_->OnIsFocused = [this] { return hasFocus(); };
  // Restarting gives the caret a full interval before its next tick. The pointer is not checked,
  // so the core must not reset the caret before the timer is created below.
  core_->OnResetCaret = [this] {
    caretTimer_->stop();
    caretTimer_->start();
  };
  core_->OnUpdateImePosition = [this] { UpdateImePosition(); };
  caretTimer_ = new QTimer(this);
  caretTimer_->setInterval(530);
  QObject::connect(caretTimer_, &QTimer::timeout, this, [this] { Guarded([this] { core_->CaretTick(); }); });
  caretTimer_->start();
}

// The caret timer goes first because its tick uses core_. The core is freed here, while the widget
// is still whole: its callbacks capture this, and its timers must be deleted before QObject
// deletes the widget's children, or they would be deleted twice.
TQuillonHtmlViewBase::~TQuillonHtmlViewBase()
{
  delete caretTimer_;
  caretTimer_ = nullptr;
  core_.reset();
}

// Not run through Guarded: a loading error such as EQuillonBinaryContent reaches the caller.
void TQuillonHtmlViewBase::SetHtml(const std::string& html, const std::string& baseUrl)
{
  core_->SetHtml(html, baseUrl);
  UpdateInputMethod();
}

void TQuillonHtmlViewBase::PaintEngine()
{
  // The canvas needs the current size and scale before the core paints on it.
  EngineCanvas->SetViewportSize(ClientWidth(), ClientHeight(), GetScaleFactor());
  Guarded([this] {
    core_->Paint(GetPaintDC(), TQuillonPosition::Create(0, 0, static_cast<float>(ClientWidth()),
                                                         static_cast<float>(ClientHeight())));
  });
}

void TQuillonHtmlViewBase::MouseLeft()
{
  Guarded([this] { core_->MouseLeave(); });
}

void TQuillonHtmlViewBase::resizeEvent(QResizeEvent* event)
{
  TQuillonCustomControl::resizeEvent(event);
  Guarded([this] { core_->Resize(); });
}

void TQuillonHtmlViewBase::showEvent(QShowEvent* event)
{
  TQuillonCustomControl::showEvent(event);
  Guarded([this] { core_->ResumeAnimations(); });
}

void TQuillonHtmlViewBase::hideEvent(QHideEvent* event)
{
  TQuillonCustomControl::hideEvent(event);
  Guarded([this] { core_->PauseAnimations(); });
}

void TQuillonHtmlViewBase::mousePressEvent(QMouseEvent* event)
{
  const QPoint p = event->position().toPoint() - contentsRect().topLeft();
  Guarded([&] { core_->MouseDown(event->button() == Qt::LeftButton, false, p.x(), p.y()); });
  UpdateInputMethod();
}

void TQuillonHtmlViewBase::mouseDoubleClickEvent(QMouseEvent* event)
{
  const QPoint p = event->position().toPoint() - contentsRect().topLeft();
  Guarded([&] { core_->MouseDown(event->button() == Qt::LeftButton, true, p.x(), p.y()); });
  UpdateInputMethod();
}

void TQuillonHtmlViewBase::mouseMoveEvent(QMouseEvent* event)
{
  const QPoint p = event->position().toPoint() - contentsRect().topLeft();
  Guarded([&] { core_->MouseMove(p.x(), p.y()); });
}

void TQuillonHtmlViewBase::mouseReleaseEvent(QMouseEvent* event)
{
  const QPoint p = event->position().toPoint() - contentsRect().topLeft();
  Guarded([&] { core_->MouseUp(event->button() == Qt::LeftButton, p.x(), p.y()); });
}

// The OnMouseWheel hook comes first and can swallow the event. Without Ctrl the delta goes to the
// core as it is; with Ctrl it is gathered into zoom steps. Returning false lets wheelEvent ignore
// the event, so Qt can offer it to the parent widget.
bool TQuillonHtmlViewBase::DoMouseWheel(QWheelEvent& event)
{
  bool handled = false;
  if (OnMouseWheel)
    OnMouseWheel(this, event, handled);
  if (handled)
    return true;
  const int delta = event.angleDelta().y();
  // A purely horizontal movement has no vertical delta and is left to others.
  if (delta == 0)
    return false;
  const QPoint p = event.position().toPoint() - contentsRect().topLeft();
  const bool ctrl = (event.modifiers() & Qt::ControlModifier) != 0;
  if (!ctrl) {
    zoomWheelSum_ = 0;
    return core_->MouseWheel(delta, false, p.x(), p.y());
  }
  // Touchpads send small deltas: zoom one step each time they add up to a notch.
  if ((zoomWheelSum_ > 0) != (delta > 0))
    zoomWheelSum_ = 0;
  zoomWheelSum_ += delta;
  // Takes out whole notches and keeps the rest: three deltas of 50 make 150, which zooms once and
  // leaves 30. A single delta of -300 zooms twice and leaves -60. A change of direction has
  // already cleared the rest above, so the new direction starts from zero.
  while (std::abs(zoomWheelSum_) >= 120) {
    const int step = zoomWheelSum_ > 0 ? 120 : -120;
    zoomWheelSum_ -= step;
    core_->MouseWheel(step, true, p.x(), p.y());
  }
  // Handled even when no step was due yet, so that a parent does not scroll during a Ctrl zoom.
  return true;
}

void TQuillonHtmlViewBase::wheelEvent(QWheelEvent* event)
{
  bool handled = false;
  Guarded([&] { handled = DoMouseWheel(*event); });
  if (handled)
    event->accept();
  else
    event->ignore();
}

void TQuillonHtmlViewBase::keyPressEvent(QKeyEvent* event)
{
  bool handled = false;
  Guarded([&] {
    const int32_t key = QtKeyToQuillonKey(event->key());
    const uint32_t shift = ShiftFlags(event->modifiers());
    if (key != 0)
      handled = core_->KeyDown(key, shift, (shift & qsCtrl) != 0);
    // Text is typed only if KeyDown did not use the key and neither Ctrl nor Alt is held, which
    // keeps unused shortcuts from entering characters. The isPrint test drops control characters,
    // such as the one Return carries.
    if (!handled && (shift & (qsCtrl | qsAlt)) == 0) {
      const QString text = event->text();
      if (!text.isEmpty() && text.at(0).isPrint())
        handled = core_->KeyPress(text.toStdString());
    }
  });
  UpdateInputMethod();
  if (handled)
    event->accept();
  else
    event->ignore();
}

void TQuillonHtmlViewBase::inputMethodEvent(QInputMethodEvent* event)
{
  // Only committed text is typed; the composition itself is shown by the input method.
  const QString text = event->commitString();
  if (!text.isEmpty())
    Guarded([&] { core_->KeyPress(text.toStdString()); });
  event->accept();
}

QVariant TQuillonHtmlViewBase::inputMethodQuery(Qt::InputMethodQuery query) const
{
  if (query == Qt::ImCursorRectangle || query == Qt::ImAnchorRectangle) {
    // The caret of the focused text input, in the widget's pixels.
    TQuillonDocument* doc = core_->Document;
    float x = 0, y = 0, h = 0;
    if (doc && doc->GetCaretPosition(x, y, h)) {
      const double f = core_->GetZoomFactor();
      const QPoint origin = contentsRect().topLeft();
      // The caret comes in document units, so ScrollY is subtracted before scaling: y 300 with
      // ScrollY 100 and factor 1.5 lands 300 pixels below the contents origin. The height is at
      // least 1, so the rectangle is not empty.
      return QRect(origin.x() + static_cast<int>(std::nearbyint(x * f)),
                   origin.y() + static_cast<int>(std::nearbyint((y - core_->ScrollY) * f)), 1,
                   std::max(1, static_cast<int>(std::nearbyint(h * f))));
    }
    return QRect();
  }
  if (query == Qt::ImEnabled)
    return testAttribute(Qt::WA_InputMethodEnabled);
  return TQuillonCustomControl::inputMethodQuery(query);
}

// Turns input method support on while a focusable element of the page has the focus, and off
// otherwise. Nothing happens when the state is unchanged. The input method is told only if this
// widget has the keyboard focus, since it asks the focused object.
void TQuillonHtmlViewBase::UpdateInputMethod()
{
  TQuillonDocument* doc = core_ ? core_->Document : nullptr;
  TQuillonElement* focused = doc ? doc->GetFocusedElement() : nullptr;
  const bool on = focused && focused->IsFocusable();
  if (testAttribute(Qt::WA_InputMethodEnabled) != on) {
    setAttribute(Qt::WA_InputMethodEnabled, on);
    if (QInputMethod* im = QGuiApplication::inputMethod(); im && hasFocus())
      im->update(Qt::ImEnabled);
  }
}

void TQuillonHtmlViewBase::UpdateImePosition()
{
  // Support must be up to date before the input method is told to ask for the caret rectangle
  // again.
  UpdateInputMethod();
  if (QInputMethod* im = QGuiApplication::inputMethod(); im && hasFocus())
    im->update(Qt::ImCursorRectangle);
}

bool TQuillonHtmlViewBase::focusNextPrevChild(bool next)
{
  // Tab moves through the page's focusable elements first; past the last (or before the first)
  // it leaves the view.
  bool handled = false;
  // The direction travels in the shift flag, as for a Tab key press. If the core throws, handled
  // stays false and the focus moves on to the next widget.
  Guarded([&] { handled = core_->KeyDown(qkTab, next ? 0 : qsShift, false); });
  UpdateInputMethod();
  if (handled)
    return true;
  return TQuillonCustomControl::focusNextPrevChild(next);
}
