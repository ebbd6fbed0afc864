// The check worker: the one background thread that probes hosts. A full pass over the enabled
// hosts at start-up and whenever the check interval has passed (or one is requested), single
// hosts on request in between, and the history purge after every full pass. It sleeps on an
// auto-reset event in slices of at most five seconds so that requests, a stop and a changed
// interval are noticed quickly. It never calls into the GUI; the GUI sees its work through the
// host manager's snapshots and progress fields. It reaches the host list only through
// ICheckWorkQueue.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <pthread.h>

#include "Base.DateUtils.h"
#include "Base.Sync.h"
#include "Core.CheckQueue.h"
#include "Corvane.Sync.h"

class TSettingsManager;
class TCertChecker;
class TCorvaneX509TrustAnchors;

// What the worker runs on. A default-made record is the program's own: the local clock, the
// system's root stores and the certificate checker. A test hands in its own parts.
struct TCheckWorkerOptions {
  using TClock = std::function<TDateTime()>;
  using TAnchorLoader = std::function<std::unique_ptr<TCorvaneX509TrustAnchors>()>;
  // Probes one host with the pass's checker (whose issuer cache lives for the pass).
  using TProbe = std::function<void(TCertChecker& checker, TCertCheckResult& result, const std::string& address,
                                    int32_t port, int32_t timeoutMs)>;

  TCheckWorkerOptions();

  TClock Clock;                // local time of the schedule: a pass's start, due times, waits
  TAnchorLoader LoadAnchors;   // called once when the thread starts
  TProbe Probe;
  int32_t ExtraSmtpPort = 0;   // one more port probed as 25 and 587 are; 0 for none
};

class TCertCheckThread {
public:
  // Created suspended, with a 4 MiB stack, and not freed by itself when it ends.
  TCertCheckThread(ICheckWorkQueue& queue, TSettingsManager& settings, TCheckWorkerOptions options = {});
  // The owner stops the thread and waits for its end first.
  ~TCertCheckThread();
  TCertCheckThread(const TCertCheckThread&) = delete;
  TCertCheckThread& operator=(const TCertCheckThread&) = delete;

  void Start();
  // Sets the terminate flag, ends the probe in progress (its connections are shut down) and
  // signals the event; the owner then waits and frees. The host whose probe was cut short is
  // left as the hosts not reached yet: being checked, with its last status and no history row.
  void Stop();
  // Ends the probe in progress, whose host has left the list, and lets the pass go on with the
  // next host. The queue calls it under its lock before it hands out the next target, so it
  // never reaches a later probe; from any thread.
  void AbandonProbe();
  void Wake();
  // Blocks until the thread body has returned; at once when it never started.
  void WaitFor();
  bool Terminated() const { return Terminated_.load(); }

  static constexpr size_t StackSize = 4194304;

private:
  static void* ThreadMain(void* self);
  void Execute();
  // ids null: every enabled host.
  void CheckHosts(const std::vector<int32_t>* ids);
  // A token of its own for the next probe (a cancelled token stays cancelled), cancelled at
  // once when the stop has come.
  std::shared_ptr<TCorvaneCancelToken> NewProbeToken();

  // Threads: Stop, Wake and WaitFor come from the owner's thread, everything else runs on the
  // worker. WakeEvent and Terminated_ need no lock; the host list is reached only through
  // queue_, whose calls take the host manager's lock themselves, and the worker never holds a
  // lock while it probes.
  TEvent WakeEvent{false, false};
  std::unique_ptr<TCorvaneX509TrustAnchors> TrustAnchors;
  // Every socket the thread opens is known to it, so that Stop ends a probe at once; it keeps
  // its own lock.
  TCorvaneCancelToken ProbeCancel;
  // The token of the probe under way or about to begin, which Stop and AbandonProbe cancel;
  // under ProbeGuard.
  std::mutex ProbeGuard;
  std::shared_ptr<TCorvaneCancelToken> CurrentProbe;

  ICheckWorkQueue& queue_;
  TSettingsManager& settings_;
  const TCheckWorkerOptions options_;
  std::atomic<bool> Terminated_{false};
  pthread_t thread_{};
  bool started_ = false;
  bool joined_ = false;
};
