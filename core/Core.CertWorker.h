// The check worker: the one background thread that probes hosts. A full pass over the enabled
// hosts at start-up and whenever the check interval has passed (or one is requested), single
// hosts on request in between, and the history purge after every full pass. It sleeps on an
// auto-reset event in slices of at most five seconds so that requests, a stop and a changed
// interval are noticed quickly. It never calls into the GUI; the GUI sees its work through the
// host manager's snapshots and progress fields.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <pthread.h>

#include "Base.Sync.h"

class THostManager;
class TSettingsManager;
class TCorvaneX509TrustAnchors;

// One host to probe, copied under the manager's lock so that edits during a pass do not
// affect it.
struct TCheckTarget {
  int32_t ID = 0;
  std::string Address;
  int32_t Port = 0;
};

class TCertCheckThread {
public:
  // Created suspended, with a 4 MiB stack, and not freed by itself when it ends.
  TCertCheckThread(THostManager& manager, TSettingsManager& settings);
  // The owner stops the thread and waits for its end first.
  ~TCertCheckThread();
  TCertCheckThread(const TCertCheckThread&) = delete;
  TCertCheckThread& operator=(const TCertCheckThread&) = delete;

  void Start();
  // Sets the terminate flag and signals the event; the owner then waits and frees.
  void Stop();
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

  TEvent WakeEvent{false, false};
  std::unique_ptr<TCorvaneX509TrustAnchors> TrustAnchors;

  THostManager& manager_;
  TSettingsManager& settings_;
  std::atomic<bool> Terminated_{false};
  pthread_t thread_{};
  bool started_ = false;
  bool joined_ = false;
};
