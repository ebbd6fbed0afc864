/*
 * Runs timers that are addressed by a window and a numeric id, or by an id alone when there is no
 * window. TreeSetTimer records an entry and starts either a QBasicTimer on the window or a QTimer
 * that holds a callback. Both kinds end in TreeTimerProc, the first by way of the window's
 * timerEvent and TreeTimerOfEvent, the second straight from the timeout signal. Since the entry is
 * looked up again at each firing, a replaced callback takes effect without reconnecting. The maps
 * are shared without locks, so all calls belong on the GUI thread.
 */
#include "Branchwork.Platform.h"

#include <QBasicTimer>
#include <QCoreApplication>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QTimerEvent>
#include <QWidget>

#include <algorithm>
#include <map>
#include <memory>
#include <utility>

#include "Base.Sync.h"

namespace {

struct TTimerEntry {
  TTimerCallback Callback;
  QBasicTimer Basic;          // timers that send their window a message
  QPointer<QTimer> Callable;  // timers with a callback
};

// Qt takes a signed interval; without the cap, 0xFFFFFFFF would turn into -1.
int Interval(uint32_t ms) { return static_cast<int>(std::min<uint32_t>(ms, 0x7FFFFFFF)); }

// The timers of one window, a child of the window: when the window goes, its children go
// while it still stands, so every timer is stopped on a live object.
class TWindowTimers : public QObject {
public:
  explicit TWindowTimers(QWidget* window);
  ~TWindowTimers() override;
  QWidget* const Window;
  std::map<uintptr_t, TTimerEntry> Items;
};

// One index for the GUI thread; every routine here runs on that thread.
std::map<QWidget*, TWindowTimers*>& WindowIndex() {
  static std::map<QWidget*, TWindowTimers*> index;
  return index;
}

TWindowTimers::TWindowTimers(QWidget* window) : QObject(window), Window(window) { WindowIndex()[window] = this; }

// Removing the index entry matters as much as stopping the timers: a later window could get the
// same address and would otherwise find this dead object.
TWindowTimers::~TWindowTimers() {
  for (auto& [id, entry] : Items) {
    entry.Basic.stop();
    delete entry.Callable.data();
  }
  WindowIndex().erase(Window);
}

// The new object is not leaked: its constructor enters it in the index and the window owns it as a
// child.
TWindowTimers* TimersOf(QWidget* window, bool create) {
  auto& index = WindowIndex();
  auto it = index.find(window);
  if (it != index.end()) return it->second;
  return create ? new TWindowTimers(window) : nullptr;
}

// Timers without a window always have a callback.
std::map<uintptr_t, std::unique_ptr<QTimer>>& WindowlessTimers() {
  static std::map<uintptr_t, std::unique_ptr<QTimer>> list;
  return list;
}

std::map<uintptr_t, TTimerCallback>& WindowlessCallbacks() {
  static std::map<uintptr_t, TTimerCallback> list;
  return list;
}

// The first id handed out is 0x10001. Ids are not reused after a timer is stopped, so an old id
// cannot hit a newer timer.
uintptr_t NextWindowlessId() {
  static uintptr_t next = 0x10000;
  return ++next;
}

TTimerEntry* FindEntry(QWidget* window, uintptr_t id) {
  TWindowTimers* timers = TimersOf(window, false);
  if (!timers) return nullptr;
  auto it = timers->Items.find(id);
  return it == timers->Items.end() ? nullptr : &it->second;
}

}  // namespace

// The value wraps after about 49.7 days. Unsigned subtraction still gives the right span across
// the wrap: 0x10 - 0xFFFFFFF0 = 0x20, or 32 ms.
uint32_t GetTickCountMs() { return static_cast<uint32_t>(GetTickCount64()); }

QEvent::Type TTreeTimerMessage::MessageType() {
  static const auto type = static_cast<QEvent::Type>(QEvent::registerEventType());
  return type;
}

uintptr_t TreeSetTimer(QWidget* window, uintptr_t id, uint32_t intervalMs, TTimerCallback callback) {
  if (!window) {
    if (!callback) return 0;
    id = NextWindowlessId();
    WindowlessCallbacks()[id] = std::move(callback);
    auto& timer = WindowlessTimers()[id];
    timer = std::make_unique<QTimer>();
    QObject::connect(timer.get(), &QTimer::timeout, [id] { TreeTimerProc(nullptr, id); });
    timer->start(Interval(intervalMs));
    return id;
  }
  TTimerEntry& entry = TimersOf(window, true)->Items[id];
  entry.Callback = std::move(callback);
  if (entry.Callback) {
    // An id has one running timer at most, so the message timer stops before the callback timer
    // takes over; the other branch does the reverse.
    entry.Basic.stop();
    // A restart reuses the existing QTimer, because connecting a second time would fire the
    // callback twice per timeout.
    if (!entry.Callable) {
      entry.Callable = new QTimer(TimersOf(window, false));
      QObject::connect(entry.Callable.data(), &QTimer::timeout, [window, id] { TreeTimerProc(window, id); });
    }
    entry.Callable->start(Interval(intervalMs));
  } else {
    // Deleting the timer also clears the QPointer, so a later call with a callback creates a fresh
    // one.
    delete entry.Callable.data();
    entry.Basic.start(Interval(intervalMs), window);
  }
  return id;
}

// Returns true only if the timer was running; a second call for the same id gives false.
bool TreeKillTimer(QWidget* window, uintptr_t id) {
  if (!window) {
    auto it = WindowlessTimers().find(id);
    if (it == WindowlessTimers().end() || !it->second->isActive()) return false;
    it->second->stop();
    return true;
  }
  TTimerEntry* entry = FindEntry(window, id);
  if (!entry) return false;
  if (entry->Basic.isActive()) {
    entry->Basic.stop();
    return true;
  }
  if (entry->Callable && entry->Callable->isActive()) {
    entry->Callable->stop();
    return true;
  }
  return false;
}

bool TreeTimerActive(QWidget* window, uintptr_t id) {
  if (!window) {
    auto it = WindowlessTimers().find(id);
    return it != WindowlessTimers().end() && it->second->isActive();
  }
  const TTimerEntry* entry = FindEntry(window, id);
  return entry && (entry->Basic.isActive() || (entry->Callable && entry->Callable->isActive()));
}

void TreeForgetTimers(QWidget* window) {
  if (!window) {
    WindowlessTimers().clear();
    WindowlessCallbacks().clear();
    return;
  }
  delete TimersOf(window, false);
}

uintptr_t TreeTimerOfEvent(QWidget* window, const QTimerEvent* e) {
  const TWindowTimers* timers = TimersOf(window, false);
  if (!timers || !e) return 0;
  // Qt's own timer number is matched against the running entries to get back the id the caller
  // chose.
  for (const auto& [id, entry] : timers->Items)
    if (entry.Basic.isActive() && entry.Basic.timerId() == e->timerId()) return id;
  return 0;
}

void TreeTimerProc(QWidget* window, uintptr_t id) {
  if (!window) {
    auto it = WindowlessCallbacks().find(id);
    if (it == WindowlessCallbacks().end()) return;
    TTimerCallback cb = it->second;  // the callback may replace the entry
    cb(id);
    return;
  }
  const TTimerEntry* entry = FindEntry(window, id);
  if (!entry) return;
  if (entry->Callback) {
    TTimerCallback cb = entry->Callback;
    cb(id);
  } else {
    // sendEvent delivers before it returns and does not take ownership, so the message can live on
    // the stack.
    TTreeTimerMessage message(id);
    QCoreApplication::sendEvent(window, &message);
  }
}
