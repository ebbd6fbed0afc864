// Window timers of the tree control. One timer procedure serves every tree: it finds the entry
// stored for a (window, timer id) pair and either calls the entry's callback or delivers a timer
// message to the window. Entries are kept per window, so two trees may use the same small ids.
//
// A window's timers belong to the window: each is a QBasicTimer started on it, so Qt hands the
// window a QTimerEvent when it fires. The window's timerEvent passes that event to
// TreeTimerOfEvent, which names the timer id it was started under (0 for a timer that is not
// one of these), and calls TreeTimerProc with it. Timers with a callback run on a QTimer (a
// child of the window when there is one). A window that goes away takes its timers with it.
#pragma once

#include <QEvent>

#include <cstdint>
#include <functional>

class QTimerEvent;
class QWidget;

using TTimerCallback = std::function<void(uintptr_t id)>;

// Milliseconds since an arbitrary start (32 bits, wraps).
uint32_t GetTickCountMs();

// What a window receives when one of its timers without a callback fires.
class TTreeTimerMessage : public QEvent {
public:
  explicit TTreeTimerMessage(uintptr_t id) : QEvent(MessageType()), Id(id) {}
  static QEvent::Type MessageType();
  const uintptr_t Id;
};

// Starts (or restarts) timer Id of Window. With a window the result is Id; without one the
// timer needs a callback and gets a fresh id, which is the result; 0 when nothing was started.
uintptr_t TreeSetTimer(QWidget* window, uintptr_t id, uint32_t intervalMs, TTimerCallback callback = {});
// Stops the timer; its entry stays until a later TreeSetTimer with the same id replaces it.
bool TreeKillTimer(QWidget* window, uintptr_t id);
// Stops and forgets every timer of a window.
void TreeForgetTimers(QWidget* window);
// True while the timer runs.
bool TreeTimerActive(QWidget* window, uintptr_t id);
// The id under which the timer that sent e to window was set; 0 when it is not such a timer.
uintptr_t TreeTimerOfEvent(QWidget* window, const QTimerEvent* e);
// The timer procedure: what a running timer calls when it fires. Ignores unknown ids.
void TreeTimerProc(QWidget* window, uintptr_t id);
