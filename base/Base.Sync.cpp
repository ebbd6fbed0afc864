/*
 * Implements event waits and re-entrant locking over the standard mutexes. An event keeps its flag
 * under its mutex, so a signal set before the wait begins is not lost. The lock lets its mutex
 * guard the hold count, while the owner id and the waiter count are atomics that other threads may
 * read.
 */
#include "Base.Sync.h"

#include <chrono>
#include <ctime>

#include "Base.SysUtils.h"

TEvent::TEvent(bool manualReset, bool initialState) : manual_(manualReset), signalled_(initialState) {}

void TEvent::SetEvent()
{
  {
    std::lock_guard<std::mutex> g(mutex_);
    signalled_ = true;
  }
  if (manual_)
    cond_.notify_all();
  else
    cond_.notify_one();
}

void TEvent::ResetEvent()
{
  std::lock_guard<std::mutex> g(mutex_);
  signalled_ = false;
}

TWaitResult TEvent::WaitFor(uint32_t timeoutMs)
{
  std::unique_lock<std::mutex> g(mutex_);
  auto ready = [this] { return signalled_; };
  if (timeoutMs == INFINITE) {
    cond_.wait(g, ready);
  } else if (!cond_.wait_for(g, std::chrono::milliseconds(timeoutMs), ready)) {
    return TWaitResult::wrTimeout;
  }
  // Consuming the signal while still holding the mutex keeps a second waiter from passing on it.
  if (!manual_)
    signalled_ = false;
  return TWaitResult::wrSignaled;
}

void TReentrantLock::Enter()
{
  // A nested entry by the holder normally succeeds at once, so waiting_ counts blocked threads.
  if (!mutex_.try_lock()) {
    waiting_.fetch_add(1, std::memory_order_relaxed);
    mutex_.lock();
    waiting_.fetch_sub(1, std::memory_order_relaxed);
  }
  owner_.store(std::this_thread::get_id(), std::memory_order_relaxed);
  ++count_;
}

bool TReentrantLock::TryEnter()
{
  if (!mutex_.try_lock())
    return false;
  owner_.store(std::this_thread::get_id(), std::memory_order_relaxed);
  ++count_;
  return true;
}

void TReentrantLock::Leave()
{
  if (HeldCount() == 0)
    throw EInvalidOperation("Lock released by a thread that does not hold it");
  // Clearing the owner after the unlock could erase the id the next holder has just stored.
  if (--count_ == 0)
    owner_.store(std::thread::id(), std::memory_order_relaxed);
  mutex_.unlock();
}

int TReentrantLock::HeldCount() const
{
  // Only the owner reads count_ meaningfully; other threads see a different owner id.
  if (owner_.load(std::memory_order_relaxed) != std::this_thread::get_id())
    return 0;
  return count_;
}

uint64_t GetTickCount64()
{
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<uint64_t>(ts.tv_sec) * 1000u + static_cast<uint64_t>(ts.tv_nsec) / 1000000u;
}
