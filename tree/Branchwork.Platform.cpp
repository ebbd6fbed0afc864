#include "Branchwork.Platform.h"

#include <QCoreApplication>
#include <QPointer>
#include <QTimer>
#include <QTimerEvent>
#include <QWidget>

#include <map>
#include <memory>
#include <utility>

#include "Base.Sync.h"

namespace {

struct TTimerEntry {
  QPointer<QWidget> Control;
  bool HasControl = false;
  TTimerCallback Callback;
  std::unique_ptr<QTimer> Timer;
};

using TTimerKey = std::pair<QWidget*, uintptr_t>;

// One map for the GUI thread; every routine here runs on that thread.
std::map<TTimerKey, TTimerEntry>& TimerList() {
  static std::map<TTimerKey, TTimerEntry> list;
  return list;
}

uintptr_t NextWindowlessId() {
  static uintptr_t next = 0x10000;
  return ++next;
}

}  // namespace

uint32_t GetTickCountMs() { return static_cast<uint32_t>(GetTickCount64()); }

uintptr_t TreeSetTimer(QWidget* window, uintptr_t id, uint32_t intervalMs, TTimerCallback callback) {
  if (!window && !callback) return 0;
  if (!window) id = NextWindowlessId();
  TTimerEntry& entry = TimerList()[{window, id}];
  entry.Control = window;
  entry.HasControl = window != nullptr;
  entry.Callback = std::move(callback);
  if (!entry.Timer) {
    entry.Timer = std::make_unique<QTimer>();
    QObject::connect(entry.Timer.get(), &QTimer::timeout, [window, id] { TreeTimerProc(window, id); });
  }
  entry.Timer->start(static_cast<int>(std::min<uint32_t>(intervalMs, 0x7FFFFFFF)));
  return id;
}

bool TreeKillTimer(QWidget* window, uintptr_t id) {
  auto it = TimerList().find({window, id});
  if (it == TimerList().end() || !it->second.Timer || !it->second.Timer->isActive()) return false;
  it->second.Timer->stop();
  return true;
}

bool TreeTimerActive(QWidget* window, uintptr_t id) {
  auto it = TimerList().find({window, id});
  return it != TimerList().end() && it->second.Timer && it->second.Timer->isActive();
}

void TreeForgetTimers(QWidget* window) {
  auto& list = TimerList();
  for (auto it = list.begin(); it != list.end();) {
    if (it->first.first == window) it = list.erase(it);
    else ++it;
  }
}

void TreeTimerProc(QWidget* window, uintptr_t id) {
  auto it = TimerList().find({window, id});
  if (it == TimerList().end()) return;
  if (it->second.Callback) {
    TTimerCallback cb = it->second.Callback;  // the callback may replace the entry
    cb(id);
  } else if (it->second.HasControl && it->second.Control) {
    QTimerEvent ev(static_cast<int>(id));
    QCoreApplication::sendEvent(it->second.Control.data(), &ev);
  }
}
