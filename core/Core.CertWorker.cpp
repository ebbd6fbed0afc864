#include "Core.CertWorker.h"

#include <algorithm>
#include <cmath>
#include <mutex>
#include <cstring>
#include <stdexcept>

#include "Base.DateUtils.h"
#include "Base.SysUtils.h"
#include "Core.CertChecker.h"
#include "Core.HostManager.h"
#include "Core.Settings.h"
#include "Core.TestHooks.h"
#include "Corvane.X509.Chain.h"
#include "Corvane.X509.Windows.h"

namespace {

constexpr double MsPerDay = 86400000.0;
constexpr uint32_t MaxWaitMs = 5000;

std::mutex HooksLock;
CoreTestHooks::TClock HookClock;
CoreTestHooks::TProbe HookProbe;
CoreTestHooks::TAnchorLoader HookAnchorLoader;
int32_t HookSmtpPort = 0;

// Milliseconds from now to due, clamped to 1..5000 so a wait is never zero and a changed
// interval or a lost wake-up is noticed within five seconds.
uint32_t WaitSlice(TDateTime now, TDateTime due)
{
  const double ms = std::ceil((due - now) * MsPerDay);
  if (!(ms >= 1))
    return 1;
  if (ms > MaxWaitMs)
    return MaxWaitMs;
  return static_cast<uint32_t>(ms);
}

}  // namespace

namespace CoreTestHooks {

void SetClock(TClock clock)
{
  std::lock_guard<std::mutex> lock(HooksLock);
  HookClock = std::move(clock);
}

void SetProbe(TProbe probe)
{
  std::lock_guard<std::mutex> lock(HooksLock);
  HookProbe = std::move(probe);
}

void SetSmtpPort(int32_t port)
{
  std::lock_guard<std::mutex> lock(HooksLock);
  HookSmtpPort = port;
}

void SetAnchorLoader(TAnchorLoader loader)
{
  std::lock_guard<std::mutex> lock(HooksLock);
  HookAnchorLoader = std::move(loader);
}

TAnchorLoader AnchorLoader()
{
  std::lock_guard<std::mutex> lock(HooksLock);
  return HookAnchorLoader;
}

TDateTime ClockNow()
{
  TClock clock;
  {
    std::lock_guard<std::mutex> lock(HooksLock);
    clock = HookClock;
  }
  return clock ? clock() : Now();
}

TProbe Probe()
{
  std::lock_guard<std::mutex> lock(HooksLock);
  return HookProbe;
}

bool IsSmtpTestPort(int32_t port)
{
  std::lock_guard<std::mutex> lock(HooksLock);
  return HookSmtpPort != 0 && port == HookSmtpPort;
}

}  // namespace CoreTestHooks

TCertCheckThread::TCertCheckThread(THostManager& manager, TSettingsManager& settings)
    : manager_(manager), settings_(settings)
{
}

TCertCheckThread::~TCertCheckThread()
{
  // An owner that forgot to stop would leave a thread running on freed memory.
  if (started_ && !joined_) {
    Stop();
    WaitFor();
  }
}

void TCertCheckThread::Start()
{
  if (started_)
    return;
  pthread_attr_t attr;
  if (pthread_attr_init(&attr) != 0)
    throw EOSError("Thread creation error: cannot initialise attributes", 0);
  pthread_attr_setstacksize(&attr, StackSize);
  const int rc = pthread_create(&thread_, &attr, &TCertCheckThread::ThreadMain, this);
  pthread_attr_destroy(&attr);
  if (rc != 0)
    throw EOSError(Format("Thread creation error: %s", {std::string(strerror(rc))}), rc);
  started_ = true;
}

void TCertCheckThread::Stop()
{
  Terminated_.store(true);
  WakeEvent.SetEvent();
}

void TCertCheckThread::Wake() { WakeEvent.SetEvent(); }

void TCertCheckThread::WaitFor()
{
  if (!started_ || joined_)
    return;
  pthread_join(thread_, nullptr);
  joined_ = true;
}

void* TCertCheckThread::ThreadMain(void* self)
{
  try {
    static_cast<TCertCheckThread*>(self)->Execute();
  } catch (...) {
    // Nothing may leave a thread body; the loop already swallows what a pass raises.
  }
  return nullptr;
}

void TCertCheckThread::Execute()
{
  try {
    const CoreTestHooks::TAnchorLoader loader = CoreTestHooks::AnchorLoader();
    TrustAnchors = loader ? loader() : LoadSystemTrustAnchors();
  } catch (...) {
    // Never raises by contract; an empty set still lets every host be judged (as untrusted).
  }
  if (!TrustAnchors)
    TrustAnchors = std::make_unique<TCorvaneX509TrustAnchors>();

  std::vector<int32_t> ids;
  TDateTime lastFullStart = CoreTestHooks::ClockNow();
  TDateTime nextDue = 0;  // the first full pass runs at once

  while (!Terminated()) {
    try {
      bool full = false;
      manager_.TakeRequests(full, ids);
      if (full || CoreTestHooks::ClockNow() >= nextDue) {
        lastFullStart = CoreTestHooks::ClockNow();
        CheckHosts(nullptr);
        manager_.PurgeHistory();
      } else if (!ids.empty()) {
        CheckHosts(&ids);
      }
    } catch (...) {
      // A failed purge or an unexpected failure ends this wake-up quietly; the next one retries.
    }
    if (Terminated())
      break;

    TDateTime published = -1;
    while (!Terminated()) {
      const int32_t interval = settings_.GetInt("CHECK_INTERVAL", 86400000);
      nextDue = lastFullStart + interval / MsPerDay;
      if (nextDue != published) {
        THostManagerLock lock(manager_);
        manager_.NextDue = nextDue;
        published = nextDue;
      }
      const TDateTime now = CoreTestHooks::ClockNow();
      if (now >= nextDue)
        break;
      if (WakeEvent.WaitFor(WaitSlice(now, nextDue)) == TWaitResult::wrSignaled)
        break;
    }
  }
}

void TCertCheckThread::CheckHosts(const std::vector<int32_t>* ids)
{
  std::vector<TCheckTarget> targets;
  {
    THostManagerLock lock(manager_);
    manager_.Checking = true;
    manager_.NextDue = 0;
    for (int32_t i = 0; i < manager_.GetHostCount(); ++i) {
      THost* host = manager_.GetHost(i);
      if (!host->Enabled)
        continue;
      if (ids && std::find(ids->begin(), ids->end(), host->ID) == ids->end())
        continue;
      targets.push_back({host->ID, host->Address, host->Port});
      host->SetStatus(TCertStatus::csChecking);
    }
    manager_.ProgressDone = 0;
    manager_.ProgressTotal = static_cast<int32_t>(targets.size());
  }
  if (targets.empty()) {
    THostManagerLock lock(manager_);
    manager_.Checking = false;
    return;
  }

  // Clears Checking however the pass ends.
  struct TPassEnd {
    THostManager& manager;
    ~TPassEnd()
    {
      THostManagerLock lock(manager);
      manager.Checking = false;
    }
  } passEnd{manager_};

  const int32_t timeout = settings_.GetInt("TIMEOUT", 30000);
  TCertChecker checker(TrustAnchors.get(), false);
  const CoreTestHooks::TProbe probe = CoreTestHooks::Probe();

  int32_t handled = 0;
  for (const TCheckTarget& target : targets) {
    if (Terminated())
      break;
    try {
      TCertCheckResult result;
      if (probe)
        probe(result, target.Address, target.Port, timeout);
      else
        checker.Check(result, target.Address, target.Port, timeout);
      manager_.ApplyResult(target.ID, result);
    } catch (const std::exception& e) {
      THostManagerLock lock(manager_);
      if (THost* host = manager_.FindByID(target.ID)) {
        host->SetStatus(TCertStatus::csTLSError);
        host->ErrorMessage = e.what();
      }
    } catch (...) {
      THostManagerLock lock(manager_);
      if (THost* host = manager_.FindByID(target.ID)) {
        host->SetStatus(TCertStatus::csTLSError);
        host->ErrorMessage = "Unknown error";
      }
    }
    ++handled;
    THostManagerLock lock(manager_);
    manager_.ProgressDone = handled;
  }
}
