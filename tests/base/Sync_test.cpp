/*
 * Checks events, the reentrant lock, the tick counter, and the XDG folders with their creation. A
 * wait of 0 polls an event without blocking, and the thread tests join their threads before
 * reading the results. The folder test points the environment variables at a temporary directory.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <atomic>
#include <cstdlib>
#include <thread>

#include "Base.Sync.h"
#include "Base.SysUtils.h"
#include "Base.Xdg.h"
#include "TestSupport.h"

namespace {

TEST(Event, AutoResetLetsOneWaiterThrough)
{
  TEvent e(false, false);
  EXPECT_EQ(e.WaitFor(0), TWaitResult::wrTimeout);
  e.SetEvent();
  EXPECT_EQ(e.WaitFor(0), TWaitResult::wrSignaled);
  // The successful wait above used up the signal, so this one times out.
  EXPECT_EQ(e.WaitFor(10), TWaitResult::wrTimeout);
}

TEST(Event, ManualResetStaysSignalled)
{
  TEvent e(true, true);
  EXPECT_EQ(e.WaitFor(0), TWaitResult::wrSignaled);
  EXPECT_EQ(e.WaitFor(0), TWaitResult::wrSignaled);
  // With both arguments true the event starts signalled, and waiting does not clear it; only this
  // call does.
  e.ResetEvent();
  EXPECT_EQ(e.WaitFor(5), TWaitResult::wrTimeout);
}

TEST(Event, WakesWaiterOnAnotherThread)
{
  TEvent e;
  std::atomic<bool> woke{false};
  std::thread t([&] {
    woke = e.WaitFor(INFINITE) == TWaitResult::wrSignaled;
  });
  // This may run before the thread starts waiting. The signal is kept until a waiter takes it, so
  // the thread wakes in either order.
  e.SetEvent();
  t.join();
  EXPECT_TRUE(woke);
}

TEST(ReentrantLock, CountsNestingPerThread)
{
  TReentrantLock lock;
  EXPECT_EQ(lock.HeldCount(), 0);
  lock.Enter();
  lock.Enter();
  EXPECT_EQ(lock.HeldCount(), 2);
  // Both start with the wrong answer, so the checks hold only if the thread has set them.
  // HeldCount counts the calling thread's entries, hence 0 there.
  int other = -1;
  bool otherGot = true;
  std::thread t([&] {
    other = lock.HeldCount();
    otherGot = lock.TryEnter();
  });
  t.join();
  EXPECT_EQ(other, 0);
  EXPECT_FALSE(otherGot);
  lock.Leave();
  EXPECT_EQ(lock.HeldCount(), 1);
  lock.Leave();
  EXPECT_FALSE(lock.HeldByCurrentThread());
  // Leaving a lock the thread does not hold raises.
  EXPECT_THROW(lock.Leave(), EInvalidOperation);
  {
    TLockGuard g(lock);
    EXPECT_EQ(lock.HeldCount(), 1);
  }
  EXPECT_EQ(lock.HeldCount(), 0);
}

// A thread waiting to enter shows as contention until it is in; a failed TryEnter is no wait.
TEST(ReentrantLock, ShowsAThreadWaitingToEnter)
{
  TReentrantLock lock;
  lock.Enter();
  std::thread tryer([&] { EXPECT_FALSE(lock.TryEnter()); });
  tryer.join();
  EXPECT_FALSE(lock.Contended());
  std::atomic<bool> in{false};
  std::thread waiter([&] {
    TLockGuard g(lock);
    in = true;
  });
  // Waits until the other thread is blocked in Enter. The lock is still held here, so the flag
  // must be false until Leave.
  while (!lock.Contended())
    std::this_thread::yield();
  EXPECT_FALSE(in);
  lock.Leave();
  waiter.join();
  EXPECT_TRUE(in);
  EXPECT_FALSE(lock.Contended());
}

TEST(TickCount, IsMonotonic)
{
  uint64_t a = GetTickCount64();
  uint64_t b = GetTickCount64();
  // Two readings may fall within the same tick, so equality is allowed.
  EXPECT_LE(a, b);
}

TEST(Xdg, FoldersFollowEnvironmentAndAreCreatedPrivate)
{
  wltest::TempDir tmp;
  setenv("XDG_DATA_HOME", (tmp / "data").c_str(), 1);
  // A relative path is ignored, so the configuration folder falls back to .config under HOME.
  setenv("XDG_CONFIG_HOME", "relative/ignored", 1);
  setenv("HOME", tmp.Path().c_str(), 1);
  EXPECT_EQ(XdgDataHome(), tmp / "data");
  EXPECT_EQ(XdgConfigHome(), tmp.Path() / ".config");
  auto deep = XdgDataHome() / "Brisvale" / "Wardlight";
  ASSERT_TRUE(ForceDirectories(deep));
  struct stat st {};
  ASSERT_EQ(stat(deep.c_str(), &st), 0);
  // The mask strips the file type bits and leaves the permissions: access for the owner alone.
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_TRUE(ForceDirectories(deep));  // existing folder
  unsetenv("XDG_DATA_HOME");
  EXPECT_EQ(XdgDataHome(), tmp.Path() / ".local" / "share");
  unsetenv("XDG_CONFIG_HOME");
}

}  // namespace
