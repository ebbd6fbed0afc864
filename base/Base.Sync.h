// Thread synchronisation for the program's threads: an event with automatic or manual reset and
// timed waits, a re-entrant lock that knows how often its owner holds it, and the monotonic
// millisecond tick counter.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

constexpr uint32_t INFINITE = 0xFFFFFFFFu;

enum class TWaitResult { wrSignaled, wrTimeout, wrAbandoned, wrError };

class TEvent {
public:
  // A manual-reset event stays signalled until ResetEvent; an automatic one lets exactly one
  // waiter through per SetEvent.
  explicit TEvent(bool manualReset = false, bool initialState = false);
  TEvent(const TEvent&) = delete;
  TEvent& operator=(const TEvent&) = delete;

  void SetEvent();
  void ResetEvent();
  TWaitResult WaitFor(uint32_t timeoutMs = INFINITE);

private:
  std::mutex mutex_;
  std::condition_variable cond_;
  bool manual_;
  bool signalled_;
};

class TReentrantLock {
public:
  TReentrantLock() = default;
  TReentrantLock(const TReentrantLock&) = delete;
  TReentrantLock& operator=(const TReentrantLock&) = delete;

  void Enter();
  bool TryEnter();
  void Leave();
  // How many times the calling thread holds the lock (0 when it does not).
  int HeldCount() const;
  bool HeldByCurrentThread() const { return HeldCount() > 0; }
  // Whether another thread is waiting to enter: a holder that lets go between the steps of a
  // long task lets it in before going on.
  bool Contended() const { return waiting_.load(std::memory_order_relaxed) > 0; }

private:
  std::recursive_mutex mutex_;
  std::atomic<int> waiting_{0};
  std::atomic<std::thread::id> owner_{};
  int count_ = 0;
};

// Holds a re-entrant lock for a scope.
class TLockGuard {
public:
  explicit TLockGuard(TReentrantLock& lock) : lock_(lock) { lock_.Enter(); }
  ~TLockGuard() { lock_.Leave(); }
  TLockGuard(const TLockGuard&) = delete;
  TLockGuard& operator=(const TLockGuard&) = delete;

private:
  TReentrantLock& lock_;
};

// Milliseconds of a monotonic clock; only differences mean anything.
uint64_t GetTickCount64();
