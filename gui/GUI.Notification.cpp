/*
 * Shows a small frameless popup that sums up changes of certificate status and goes away by
 * itself. ShowStatusChanges drives it: it closes the previous popup, builds an HTML page from the
 * changes, loads it into the view, fits the window's height to the page, places it beside the
 * taskbar and shows it without taking the focus. That order matters, as the position depends on
 * the final size and the size on the loaded page. CurrentNotification holds the popup on screen,
 * so a new one replaces it instead of stacking. A popup ends on a left click or on its timer's
 * fifth tick, and both go through close().
 */
#include "GUI.Notification.h"

// The canvas headers first: the view's header brings the host interface in beside them.
#include "Quillon.HtmlView.h"

#include <QCloseEvent>
#include <QGridLayout>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QResizeEvent>
#include <QScreen>
#include <QTimer>
#include <QtGui/qguiapplication_platform.h>

#include <xcb/xcb.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "Base.SysUtils.h"
#include "Common.ColorSchemes.h"
#include "Common.Types.h"
#include "General.Lang.h"
#include "GUI.HtmlText.h"
#include "Quillon.Document.h"

namespace {

// One takes the name alone; Singular and Plural take the count first and then the joined names, so
// the placeholders must keep that order.
struct TKindTexts {
  TStatusChangeKind Kind;
  const char* One;
  const char* Singular;
  const char* Plural;
};

// In the order the lines appear.
const TKindTexts KindTexts[] = {
    {TStatusChangeKind::sckExpired, "%s certificate expired", "%d certificate expired: %s",
     "%d certificates expired: %s"},
    {TStatusChangeKind::sckExpiring, "%s certificate expiring soon", "%d certificate expiring: %s",
     "%d certificates expiring: %s"},
    {TStatusChangeKind::sckError, "%s has an error", "%d host has errors: %s", "%d hosts have errors: %s"},
    {TStatusChangeKind::sckRecovery, "%s recovered", "%d host recovered: %s", "%d hosts recovered: %s"},
};

// A host name's "xn--" prefix kept whole: the line breaker may break after a hyphen, and "xn-"
// at a line's end with "-80ak..." at the next one's start reads as no name. Its hyphens are
// written as non-breaking hyphens, drawn as the hyphen itself.
std::string KeepAcePrefixesWhole(const std::string& text)
{
  std::string out;
  size_t from = 0;
  // The search resumes behind each replaced prefix, so a name with several encoded labels has all
  // of them changed: "xn--a.xn--b" gets two replacements.
  for (size_t at = text.find("xn--"); at != std::string::npos; at = text.find("xn--", from)) {
    out.append(text, from, at - from);
    out += "xn\u2011\u2011";
    from = at + 4;
  }
  out.append(text, from, std::string::npos);
  return out;
}

int64_t CountOf(const std::vector<TStatusChangeInfo>& changes, TStatusChangeKind kind)
{
  int64_t n = 0;
  for (const TStatusChangeInfo& c : changes)
    n += c.Kind == kind;
  return n;
}

}  // namespace

// Joins the first three names of a kind and only counts the rest. Five hosts A to E give "A, B,
// C... and 2 more" with the untranslated text; no match gives an empty string. A name that occurs
// twice is listed and counted twice.
std::string CollectNames(const std::vector<TStatusChangeInfo>& changes, TStatusChangeKind kind)
{
  std::string names;
  int64_t count = 0;
  for (const TStatusChangeInfo& c : changes) {
    if (c.Kind != kind)
      continue;
    if (++count <= 3) {
      if (count > 1)
        names += ", ";
      names += c.Name;
    }
  }
  if (count > 3)
    names += Format(Language().Translate("... and %d more"), {count - 3});
  return names;
}

std::string BuildNotificationPage(const std::vector<TStatusChangeInfo>& changes, const TGraphColorScheme& scheme)
{
  const TLanguage& lang = Language();
  const int64_t expired = CountOf(changes, TStatusChangeKind::sckExpired);
  const int64_t errors = CountOf(changes, TStatusChangeKind::sckError);
  const int64_t expiring = CountOf(changes, TStatusChangeKind::sckExpiring);
  // The dot shows the most serious kind present, with errors ranking above expiring certificates
  // although their line comes later. Two errors and one expiring certificate give 0x4444EF;
  // recoveries alone fall through to the last colour.
  const uint32_t dot = expired > 0 ? 0x2953E7 : errors > 0 ? 0x4444EF : expiring > 0 ? 0x1AC6FF : 0x1EBE63;
  std::string body;
  for (const TKindTexts& k : KindTexts) {
    const int64_t count = CountOf(changes, k.Kind);
    if (count < 1)
      continue;
    const std::string names = CollectNames(changes, k.Kind);
    // A single change names its host without a count. The plural forms therefore see only counts
    // of two or more, since zero was skipped above.
    const std::string line = count == 1 ? Format(lang.Translate(k.One), {names})
                                        : lang.FormatPluralArgs(k.Singular, k.Plural, count, {count, names});
    if (!body.empty())
      body += "<br>";
    // Escaping covers the whole finished line, names and translation alike, so neither can add
    // markup to the page; the <br> between lines is added outside it.
    body += KeepAcePrefixesWhole(HtmlEscape(line));
  }
  return "<html><head><style>html, body { height: 100%; margin: 0; padding: 0; font-family: system-ui, "
         "sans-serif; background: " +
         ColorToHtml(scheme.Background) + "; color: " + ColorToHtml(scheme.Text) +
         "; }.dot { width: 12px; height: 12px; border-radius: 50%; display: inline-block; vertical-align: "
         "middle; }</style></head><body><div style=\"padding: 10px 12px;\"><div style=\"font-weight: "
         "bold;\"><span class=\"dot\" style=\"background: " +
         ColorToHtml(dot) + ";\"></span> " + HtmlEscape(lang.Translate("Certificate Status Change")) +
         "</div><div style=\"margin-top: 4px; padding-left: 20px;\">" + body + "</div></div></body></html>";
}

// Infers the taskbar from the strip the available area leaves free of the screen. The sides are
// tested in the order top, bottom, left, right and the first one found wins, so with panels at the
// top and the left only the top one is reported. With teNone the taskbar rectangle stays null.
TTaskbarEdge GetTaskbarEdge(const QRect& screen, const QRect& available, QRect& taskbar)
{
  taskbar = QRect();
  if (screen == available || !screen.isValid() || !available.isValid())
    return TTaskbarEdge::teNone;
  if (available.top() > screen.top()) {
    taskbar = QRect(QPoint(screen.left(), screen.top()), QPoint(screen.right(), available.top() - 1));
    return TTaskbarEdge::teTop;
  }
  if (available.bottom() < screen.bottom()) {
    // QRect's bottom() is the last row inside the rectangle, hence the + 1. A 1920x1080 screen at
    // the origin with 1040 rows available has bottoms 1079 and 1039, so the taskbar covers rows
    // 1040 to 1079.
    taskbar = QRect(QPoint(screen.left(), available.bottom() + 1), QPoint(screen.right(), screen.bottom()));
    return TTaskbarEdge::teBottom;
  }
  if (available.left() > screen.left()) {
    taskbar = QRect(QPoint(screen.left(), screen.top()), QPoint(available.left() - 1, screen.bottom()));
    return TTaskbarEdge::teLeft;
  }
  if (available.right() < screen.right()) {
    taskbar = QRect(QPoint(available.right() + 1, screen.top()), QPoint(screen.right(), screen.bottom()));
    return TTaskbarEdge::teRight;
  }
  return TTaskbarEdge::teNone;
}

// Returns the window's top left corner, 8 pixels clear of the taskbar and at the far end of it.
// For a taskbar at (0, 1040) of 1920x40 and a 320x120 window that is x = 1920 - 320 - 8 = 1592 and
// y = 1040 - 120 - 8 = 912. The work area counts only for teNone, where its lower right corner is
// used.
QPoint NotificationPosition(TTaskbarEdge edge, const QRect& taskbar, const QRect& workArea, int width, int height)
{
  constexpr int Gap = 8;
  // Right and bottom as exclusive edges, as a rectangle's far sides are counted on the screen.
  const int tbRight = taskbar.left() + taskbar.width(), tbBottom = taskbar.top() + taskbar.height();
  switch (edge) {
    case TTaskbarEdge::teTop: return {tbRight - width - Gap, tbBottom + Gap};
    case TTaskbarEdge::teBottom: return {tbRight - width - Gap, taskbar.top() - height - Gap};
    case TTaskbarEdge::teLeft: return {tbRight + Gap, tbBottom - height - Gap};
    case TTaskbarEdge::teRight: return {taskbar.left() - width - Gap, tbBottom - height - Gap};
    case TTaskbarEdge::teNone: break;
  }
  return {workArea.left() + workArea.width() - width - Gap, workArea.top() + workArea.height() - height - Gap};
}

// Does not own the window, which deletes itself after closing. Null when no popup is open.
TfmNotification* CurrentNotification = nullptr;

TfmNotification::TfmNotification(QWidget* owner)
    : QWidget(owner, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus)
{
  setAttribute(Qt::WA_DeleteOnClose);
  setAttribute(Qt::WA_ShowWithoutActivating);
  setAttribute(Qt::WA_X11NetWmWindowTypeNotification);
  setFocusPolicy(Qt::NoFocus);
  setWindowOpacity(230 / 255.0);
  resize(320, 120);
  auto* layout = new QGridLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  FView = new TQuillonHtmlView(this);
  FView->SetBorderStyle(TBorderStyle::bsNone);
  FView->setFocusPolicy(Qt::NoFocus);
  // The view fills the whole window, so clicks land on it and not on the window; the filter passes
  // them on to ClickClose.
  FView->installEventFilter(this);
  layout->addWidget(FView, 0, 0);
  FTimer = new QTimer(this);
  FTimer->setTimerType(Qt::PreciseTimer);  // five whole seconds, not a coarse 5 % less
  FTimer->setInterval(1000);
  QObject::connect(FTimer, &QTimer::timeout, this, [this] { TimerTick(); });
  FTimer->start();
}

TfmNotification::~TfmNotification()
{
  // Deletion follows the close with a delay, when a newer popup may already be registered. The
  // comparison keeps the old window from clearing the new one's pointer.
  if (CurrentNotification == this)
    CurrentNotification = nullptr;
}

void TfmNotification::TimerTick()
{
  ++FTickCount;
  // True on the fifth one-second tick, counted from construction.
  if (FTickCount > 4) {
    FTimer->stop();
    close();
  }
}

// Uses the window's present width and height, so it must run after FitToPage.
void TfmNotification::PlaceWindow()
{
  const QScreen* screen = QGuiApplication::primaryScreen();
  if (screen == nullptr)
    return;
  QRect taskbar;
  const TTaskbarEdge edge = GetTaskbarEdge(screen->geometry(), screen->availableGeometry(), taskbar);
  move(NotificationPosition(edge, taskbar, screen->availableGeometry(), width(), height()));
}

void TfmNotification::FitToPage()
{
  TQuillonDocument* doc = FView->GetDocument();
  if (doc == nullptr)
    return;
  // Laid out in the first size (the page's height is the view's), then measured; the layout
  // gives the view the window's final size when it is shown.
  resize(width(), 120);
  FView->setGeometry(0, 0, width(), 120);
  QResizeEvent resized(FView->size(), QSize());  // a hidden widget's resize waits for its show
  QCoreApplication::sendEvent(FView, &resized);
  doc->Render(static_cast<float>(width()));
  const int needed = static_cast<int>(std::ceil(doc->GetContentHeight()));
  // Rounded up so that a fraction of a pixel is not cut off, and never below the first height: a
  // content height of 133.2 gives 134, one of 90 gives 120.
  resize(width(), std::max(120, needed));
}

namespace {

// On X11 the window asks the window manager, before it is mapped, to leave it out of the
// taskbar: the flags give it a tool window's type and "above", but no taskbar state.
void SkipTaskbar(QWidget& window)
{
  // Null when the program runs on a platform other than X11, such as Wayland; the window is then
  // shown without this hint.
  auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
  if (x11 == nullptr || x11->connection() == nullptr)
    return;
  xcb_connection_t* c = x11->connection();
  auto atom = [c](const char* name) -> xcb_atom_t {
    xcb_intern_atom_reply_t* reply =
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, static_cast<uint16_t>(strlen(name)), name), nullptr);
    const xcb_atom_t a = reply != nullptr ? reply->atom : XCB_ATOM_NONE;
    // The reply is allocated by xcb and belongs to the caller; free accepts the null of a failed
    // request.
    free(reply);
    return a;
  };
  const xcb_atom_t state = atom("_NET_WM_STATE"), skip = atom("_NET_WM_STATE_SKIP_TASKBAR");
  if (state == XCB_ATOM_NONE || skip == XCB_ATOM_NONE)
    return;
  // Appending keeps the states already in the property, such as "above", which replacing would
  // drop.
  xcb_change_property(c, XCB_PROP_MODE_APPEND, static_cast<xcb_window_t>(window.winId()), state, XCB_ATOM_ATOM, 32,
                      1, &skip);
  xcb_flush(c);
}

}  // namespace

void TfmNotification::ShowWithoutActivation()
{
  // The native window first, so that its type and states are in place before it is mapped.
  winId();
  // Set again on the native window: a widget takes the window type only from a change.
  setAttribute(Qt::WA_X11NetWmWindowTypeNotification, false);
  setAttribute(Qt::WA_X11NetWmWindowTypeNotification, true);
  SkipTaskbar(*this);
  setAttribute(Qt::WA_ShowWithoutActivating);
  show();
}

void TfmNotification::closeEvent(QCloseEvent* event)
{
  // Cleared here and not only in the destructor, because the object outlives its close for a while
  // and must not be taken for an open popup.
  if (CurrentNotification == this)
    CurrentNotification = nullptr;
  event->accept();
}

void TfmNotification::ClickClose()
{
  // Stopped first, so that no tick closes the window again before it is deleted.
  FTimer->stop();
  close();
}

void TfmNotification::mouseReleaseEvent(QMouseEvent* event)
{
  if (event->button() == Qt::LeftButton)
    ClickClose();
}

bool TfmNotification::eventFilter(QObject* watched, QEvent* event)
{
  if (watched == FView && event->type() == QEvent::MouseButtonRelease &&
      static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
    ClickClose();
    // The release is consumed, so the view does not act on a click that closes the popup.
    return true;
  }
  return QWidget::eventFilter(watched, event);
}

void ShowStatusChanges(const std::vector<TStatusChangeInfo>& changes)
{
  if (changes.empty())
    return;
  if (TfmNotification* old = CurrentNotification) {
    // The old popup goes even if its five seconds are not over; the new one starts its own count.
    old->Timer()->stop();
    old->close();
    CurrentNotification = nullptr;
  }
  auto* form = new TfmNotification(nullptr);
  CurrentNotification = form;
  const std::unique_ptr<TGraphColorScheme> scheme = GetCurrentColorScheme();
  QPalette palette = form->palette();
  // The scheme's colour holds red in the lowest byte: 0x332211 gives red 0x11, green 0x22 and blue
  // 0x33. Window, view and page all get the same background.
  palette.setColor(QPalette::Window, QColor(scheme->Background & 0xFF, (scheme->Background >> 8) & 0xFF,
                                            (scheme->Background >> 16) & 0xFF));
  form->setPalette(palette);
  form->setAutoFillBackground(true);
  form->View()->SetColor(scheme->Background);
  form->View()->SetHtml(BuildNotificationPage(changes, *scheme));
  form->FitToPage();
  form->PlaceWindow();
  form->ShowWithoutActivation();
}
