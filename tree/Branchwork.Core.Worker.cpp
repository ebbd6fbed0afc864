// The worker thread that all trees share: it builds each tree's position cache (one entry per
// 2000 visible nodes) and asks the GUI thread to change the tree's states, waiting until the
// change is applied. A GUI thread that waits for the worker applies those changes itself, so
// neither side can block the other.
#include "Branchwork.Core.h"

#include <QCoreApplication>

#include <algorithm>
#include <thread>

#include "Base.Sync.h"

using TS = TBrambleTreeState;

namespace {
constexpr uint32_t CacheThreshold = 2000;

TBrambleTreeStates MaskToStates(uint8_t mask) {
  TBrambleTreeStates result = 0;
  if (mask & WorkerStopValidation) result |= Bit(TS::tsStopValidation);
  if (mask & WorkerUseCache) result |= Bit(TS::tsUseCache);
  if (mask & WorkerValidating) result |= Bit(TS::tsValidating);
  if (mask & WorkerValidationNeeded) result |= Bit(TS::tsValidationNeeded);
  return result;
}
}  // namespace

class TWorkerThread {
public:
  TWorkerThread() : FThread([this] { Execute(); }) {}
  // Asks the thread to end, wakes it and waits for it.
  void Terminate(TEvent& wake) {
    FTerminated = true;
    Hold(false);
    wake.SetEvent();
    if (FThread.joinable()) FThread.join();
  }

  void EnqueueTree(TBaseBrambleTree* tree) {
    tree->DoStateChange(0, Bit(TS::tsStopValidation));
    std::lock_guard<std::mutex> lock(FListLock);
    if (std::find(FList.begin(), FList.end(), tree) == FList.end()) FList.push_back(tree);
  }

  void DequeueTree(TBaseBrambleTree* tree) {
    {
      std::lock_guard<std::mutex> lock(FListLock);
      FList.erase(std::remove(FList.begin(), FList.end(), tree), FList.end());
    }
    WaitForTree(tree);
  }

  bool Validating(TBaseBrambleTree* tree) {
    std::lock_guard<std::mutex> lock(FListLock);
    return FCurrentTree == tree;
  }

  // Waits until the worker has let go of the tree, applying the state changes it asks for
  // meanwhile. The event loop is not run: timers, paints and input would re-enter the tree.
  void WaitForTree(TBaseBrambleTree* tree) {
    while (Validating(tree)) {
      tree->ApplyQueuedStateMasks();
      std::unique_lock<std::mutex> lock(tree->FMaskLock);
      tree->FMaskApplied.wait(lock, [&] { return !tree->FMaskQueue.empty() || !Validating(tree); });
    }
    // The worker lets go under this lock; taking it once means it is done with the tree.
    std::lock_guard<std::mutex> lock(tree->FMaskLock);
  }

  void Hold(bool hold) {
    {
      std::lock_guard<std::mutex> lock(FHoldLock);
      FHold = hold;
    }
    FHoldChanged.notify_all();
  }

  int RefCount = 0;

private:
  void Execute();
  std::mutex FListLock;
  std::vector<TBaseBrambleTree*> FList;
  TBaseBrambleTree* FCurrentTree = nullptr;  // under FListLock
  std::atomic<bool> FTerminated{false};
  std::mutex FHoldLock;
  std::condition_variable FHoldChanged;
  bool FHold = false;
  std::thread FThread;
};

namespace {
// Created by the first tree and freed with the last; only the GUI thread touches these two.
TWorkerThread* Worker = nullptr;
TEvent* WorkerEvent = nullptr;
}  // namespace

void TWorkerThread::Execute() {
  for (;;) {
    WorkerEvent->WaitFor();
    if (FTerminated) break;
    {
      std::unique_lock<std::mutex> lock(FHoldLock);
      FHoldChanged.wait(lock, [&] { return !FHold || FTerminated; });
    }
    if (FTerminated) break;
    TBaseBrambleTree* tree;
    {
      std::lock_guard<std::mutex> lock(FListLock);
      if (FList.empty()) {
        FCurrentTree = nullptr;
      } else {
        FCurrentTree = FList.front();
        FList.erase(FList.begin());
        if (!FList.empty()) WorkerEvent->SetEvent();
      }
      tree = FCurrentTree;
    }
    if (!tree) continue;
    tree->ApplyStateMasks(WorkerValidating, WorkerUseCache | WorkerValidationNeeded);
    uint8_t enter = 0;
    try {
      if (!tree->StopRequested() && tree->DoValidateCache()) enter = WorkerUseCache;
    } catch (...) {
      enter = 0;  // the cache stays unusable; the tree is let go below all the same
    }
    tree->ApplyStateMasks(enter, WorkerStopValidation | WorkerValidating);
    // Letting go of the tree and waking its waiter happen under the tree's lock: a waiter that
    // sees the tree let go takes that lock before it returns, so the tree (and this lock) cannot
    // be destroyed while this thread still touches them.
    std::lock_guard<std::mutex> maskLock(tree->FMaskLock);
    {
      std::lock_guard<std::mutex> lock(FListLock);
      FCurrentTree = nullptr;
    }
    tree->FMaskApplied.notify_all();
  }
}

void AcquireSharedWorker() {
  if (!Worker) {
    WorkerEvent = new TEvent(false, false);
    Worker = new TWorkerThread();
  }
  ++Worker->RefCount;
}

void ReleaseSharedWorker(TBaseBrambleTree* tree) {
  if (!Worker) return;
  --Worker->RefCount;
  tree->StopCacheValidation();
  if (Worker->RefCount == 0) {
    TWorkerThread* w = Worker;
    Worker = nullptr;
    w->Terminate(*WorkerEvent);
    delete w;
    delete WorkerEvent;
    WorkerEvent = nullptr;
  }
}

bool SharedWorkerExists() { return Worker != nullptr; }
void SharedWorkerHold(bool hold) {
  if (Worker) {
    Worker->Hold(hold);
    if (!hold) WorkerEvent->SetEvent();
  }
}
bool SharedWorkerValidating(TBaseBrambleTree* tree) { return Worker && Worker->Validating(tree); }

// ---------------------------------------------------------------------------------------------
// Tree side

QEvent::Type TBaseBrambleTree::StateChangeEventType() {
  static const QEvent::Type type = static_cast<QEvent::Type>(QEvent::registerEventType());
  return type;
}

void TBaseBrambleTree::ValidateCache() {
  StopCacheValidation();
  if (InState(TS::tsValidationNeeded) && FVisibleCount > CacheThreshold && Worker) {
    Worker->EnqueueTree(this);
    WorkerEvent->SetEvent();
  }
}

void TBaseBrambleTree::InvalidateCache() {
  DoStateChange(Bit(TS::tsValidationNeeded), Bit(TS::tsUseCache));
  MarkRowBandsDirty();
}

void TBaseBrambleTree::StopCacheValidation() {
  DoStateChange(Bit(TS::tsStopValidation), Bit(TS::tsUseCache));
  if (Worker) {
    bool wasValidating = InState(TS::tsValidating) || Worker->Validating(this);
    Worker->DequeueTree(this);
    ApplyQueuedStateMasks();
    if (wasValidating) InvalidateCache();
  }
}

bool TBaseBrambleTree::StopRequested() const {
  std::lock_guard<std::mutex> lock(FStatesLock);
  return (FStates & Bit(TS::tsStopValidation)) != 0;
}

void TBaseBrambleTree::ApplyStateMasks(uint8_t enterStates, uint8_t leaveStates) {
  if (!FHasWindow) return;
  uint64_t ticket;
  {
    std::lock_guard<std::mutex> lock(FMaskLock);
    FMaskQueue.emplace_back(enterStates, leaveStates);
    ticket = ++FMasksPushed;
  }
  FMaskApplied.notify_all();
  QCoreApplication::postEvent(this, new QEvent(StateChangeEventType()));
  std::unique_lock<std::mutex> lock(FMaskLock);
  FMaskApplied.wait(lock, [&] { return FMasksApplied >= ticket; });
}

void TBaseBrambleTree::ApplyQueuedStateMasks() {
  for (;;) {
    std::pair<uint8_t, uint8_t> masks;
    {
      std::lock_guard<std::mutex> lock(FMaskLock);
      if (FMaskQueue.empty()) return;
      masks = FMaskQueue.front();
      FMaskQueue.pop_front();
    }
    DoStateChange(MaskToStates(masks.first), MaskToStates(masks.second));
    {
      std::lock_guard<std::mutex> lock(FMaskLock);
      ++FMasksApplied;
    }
    FMaskApplied.notify_all();
  }
}

bool TBaseBrambleTree::DoValidateCache() {
  if (StopRequested()) return false;
  FPositionCache.clear();
  size_t entries = FVisibleCount <= 1 ? 0 : (size_t(FVisibleCount) + CacheThreshold - 1) / CacheThreshold;
  FPositionCache.resize(entries);
  PBrambleNode node = GetFirstVisibleNoInit(nullptr, true, false);
  uint32_t count = 0, top = 0;
  size_t written = 0;
  bool stopped = false, grew = false;
  PBrambleNode last = nullptr;
  while (node) {
    if (OnValidationStep) OnValidationStep(count);
    if (StopRequested()) {
      stopped = true;
      break;
    }
    if (count % CacheThreshold == 0 && written < FPositionCache.size()) FPositionCache[written++] = {node, top};
    top += node->NodeHeight;
    last = node;
    PBrambleNode next = GetNextVisibleNoInit(node, true);
    if (next) {
      ++count;
      grew = true;
    }
    node = next;
  }
  if (!stopped && written < FPositionCache.size() && last) {
    FPositionCache.resize(written + 1);
    FPositionCache[written] = {last, top};
  }
  bool result = grew && !stopped;
  if (result && FOptions->Has(TBrambleMiscOption::toVariableNodeHeight)) {
    // Widgets belong to the GUI thread: the scroll bars are updated there.
    QMetaObject::invokeMethod(this, [this] { UpdateScrollBars(true); }, Qt::QueuedConnection);
  }
  return result;
}

PBrambleNode TBaseBrambleTree::FindInPositionCache(PBrambleNode node, uint32_t& currentPos) const {
  size_t lo = 0, hi = FPositionCache.size();
  PBrambleNode result = nullptr;
  currentPos = 0;
  while (lo < hi) {
    size_t mid = (lo + hi) / 2;
    if (CompareTreeOrder(FPositionCache[mid].Node, node, false) <= 0) {
      result = FPositionCache[mid].Node;
      currentPos = FPositionCache[mid].AbsoluteTop;
      lo = mid + 1;
    } else {
      hi = mid;
    }
  }
  return result;
}

PBrambleNode TBaseBrambleTree::FindInPositionCache(uint32_t position, uint32_t& currentPos) const {
  size_t lo = 0, hi = FPositionCache.size();
  PBrambleNode result = nullptr;
  currentPos = 0;
  while (lo < hi) {
    size_t mid = (lo + hi) / 2;
    if (FPositionCache[mid].AbsoluteTop <= position) {
      result = FPositionCache[mid].Node;
      currentPos = FPositionCache[mid].AbsoluteTop;
      lo = mid + 1;
    } else {
      hi = mid;
    }
  }
  return result;
}

PBrambleNode TBaseBrambleTree::GetNodeAt(int32_t, int32_t y, bool relative, int32_t& nodeTop) {
  if (y < 0) y = 0;
  if (relative) y -= FOffsetY;
  uint32_t pos = 0;
  PBrambleNode node = nullptr;
  if (InState(TS::tsUseCache) && y >= 0) {
    // The cache gives the rows around Y: walk from whichever known row is nearer, forward from
    // the entry at or above Y, or back from the next entry (the content's bottom after the last).
    size_t lo = 0, hi = FPositionCache.size();
    while (lo < hi) {
      size_t mid = (lo + hi) / 2;
      if (FPositionCache[mid].AbsoluteTop <= uint32_t(y)) lo = mid + 1;
      else hi = mid;
    }
    if (lo > 0) {
      const TCacheEntry& before = FPositionCache[lo - 1];
      PBrambleNode after = nullptr;
      uint32_t afterTop = 0;
      if (lo < FPositionCache.size()) {
        after = FPositionCache[lo].Node;
        afterTop = FPositionCache[lo].AbsoluteTop;
      } else if (PBrambleNode last = GetLastVisibleNoInit(nullptr, true)) {
        uint32_t bottom = FRoot->TotalHeight - FRoot->NodeHeight;
        if (uint32_t(y) < bottom) {
          after = last;
          afterTop = bottom - last->NodeHeight;
        }
      }
      if (after && afterTop <= uint32_t(y)) {  // the last row itself
        nodeTop = int32_t(afterTop) + (relative ? FOffsetY : 0);
        return after;
      }
      if (after && afterTop - uint32_t(y) < uint32_t(y) - before.AbsoluteTop) {
        node = after;
        pos = afterTop;
        while (node && pos > uint32_t(y)) {
          node = GetPreviousVisibleNoInit(node, true);
          if (node) pos -= NodeHeight(node);
        }
        if (node) {
          nodeTop = int32_t(pos) + (relative ? FOffsetY : 0);
          return node;
        }
        pos = 0;
      }
      if (!node) {
        node = before.Node;
        pos = before.AbsoluteTop;
      }
    }
  }
  if (!node) {
    node = GetFirstVisibleNoInit(nullptr, true);
    pos = 0;
  }
  while (node) {
    uint32_t h = NodeHeight(node);
    if (int64_t(pos) + h > y) break;
    pos += h;
    node = GetNextVisibleNoInit(node, true);
  }
  nodeTop = node ? int32_t(pos) + (relative ? FOffsetY : 0) : y;
  return node;
}

uint32_t TBaseBrambleTree::GetNodeTop(PBrambleNode node) {
  uint32_t pos = 0;
  PBrambleNode run = nullptr;
  if (InState(TS::tsUseCache)) run = FindInPositionCache(node, pos);
  if (!run) {
    // Sum of the rows before the node.
    for (PBrambleNode p = GetPreviousVisibleNoInit(node, true); p; p = GetPreviousVisibleNoInit(p, true))
      pos += NodeHeight(p);
    return pos;
  }
  while (run && run != node) {
    pos += NodeHeight(run);
    run = GetNextVisibleNoInit(run, true);
  }
  return pos;
}
