#include "Core.CertWorker.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <stdexcept>

#include "Base.DateUtils.h"
#include "Base.SysUtils.h"
#include "Core.CertChecker.h"
#include "Core.Settings.h"
#include "Corvane.X509.Chain.h"
#include "Corvane.X509.Windows.h"

namespace {

constexpr double MsPerDay = 86400000.0;
constexpr uint32_t MaxWaitMs = 5000;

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

TCheckWorkerOptions::TCheckWorkerOptions()
    : Clock([] { return Now(); }),
      LoadAnchors([] { return LoadSystemTrustAnchors(); }),
      Probe([](TCertChecker& checker, TCertCheckResult& result, const std::string& address, int32_t port,
               int32_t timeoutMs) { checker.Check(result, address, port, timeoutMs); })
{
}

TCertCheckThread::TCertCheckThread(ICheckWorkQueue& queue, TSettingsManager& settings, TCheckWorkerOptions options)
    : queue_(queue), settings_(settings), options_(std::move(options))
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
  {
    std::lock_guard<std::mutex> guard(ProbeGuard);
    if (CurrentProbe)
      CurrentProbe->Cancel();
  }
  ProbeCancel.Cancel();
  WakeEvent.SetEvent();
}

void TCertCheckThread::AbandonProbe()
{
  std::lock_guard<std::mutex> guard(ProbeGuard);
  if (CurrentProbe)
    CurrentProbe->Cancel();
}

std::shared_ptr<TCorvaneCancelToken> TCertCheckThread::NewProbeToken()
{
  auto token = std::make_shared<TCorvaneCancelToken>();
  std::lock_guard<std::mutex> guard(ProbeGuard);
  CurrentProbe = token;
  // Stop sets the flag before it looks for the token: one of the two sees the other.
  if (Terminated())
    token->Cancel();
  return token;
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
  const TCorvaneCancelScope cancelScope(ProbeCancel);
  try {
    TrustAnchors = options_.LoadAnchors();
  } catch (...) {
    // Never raises by contract; an empty set still lets every host be judged (as untrusted).
  }
  if (!TrustAnchors)
    TrustAnchors = std::make_unique<TCorvaneX509TrustAnchors>();

  std::vector<int32_t> ids;
  TDateTime lastFullStart = options_.Clock();
  TDateTime nextDue = 0;  // the first full pass runs at once

  while (!Terminated()) {
    try {
      bool full = false;
      queue_.TakeRequests(full, ids);
      if (full || options_.Clock() >= nextDue) {
        lastFullStart = options_.Clock();
        CheckHosts(nullptr);
        queue_.PurgeHistory();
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
        queue_.SetNextDue(nextDue);
        published = nextDue;
      }
      const TDateTime now = options_.Clock();
      if (now >= nextDue)
        break;
      if (WakeEvent.WaitFor(WaitSlice(now, nextDue)) == TWaitResult::wrSignaled)
        break;
    }
  }
}

void TCertCheckThread::CheckHosts(const std::vector<int32_t>* ids)
{
  // Ends the pass however it ends.
  struct TPassEnd {
    ICheckWorkQueue& queue;
    ~TPassEnd() { queue.EndPass(); }
  } passEnd{queue_};
  const std::vector<TCheckTarget> targets = queue_.BeginPass(ids);
  if (targets.empty())
    return;

  const int32_t timeout = settings_.GetInt("TIMEOUT", 30000);
  TCertChecker checker(TrustAnchors.get(), false, options_.ExtraSmtpPort);

  int32_t handled = 0;
  for (TCheckTarget target : targets) {
    if (Terminated())
      break;
    // In place before the queue hands the target out, so that the host's leaving (AbandonProbe,
    // under the queue's lock) reaches this probe and no other.
    const std::shared_ptr<TCorvaneCancelToken> token = NewProbeToken();
    // A host removed meanwhile is not probed; once all that are left have gone, the pass ends.
    const TProbeTurn turn = queue_.BeginProbe(target);
    if (turn == TProbeTurn::ptNoneLeft)
      break;
    if (turn == TProbeTurn::ptSkip)
      continue;
    // Only a probe that raised makes a TLS error; what happens when its result is stored is no
    // finding about the host. A probe that fails once the stop has come was cut short by it (its
    // connections were shut down) and says nothing about the host: it is left as the hosts not
    // reached yet. One cut short because its host left the list is dropped by the queue, and is
    // not counted: the host left the pass's number when it left.
    TCertCheckResult result;
    bool probed = false;
    bool counted = false;
    try {
      {
        const TCorvaneCancelScope scope(*token);
        options_.Probe(checker, result, target.Address, target.Port, timeout);
      }
      probed = true;
      if (!result.Success && Terminated())
        break;
    } catch (const std::exception& e) {
      if (!probed && Terminated())
        break;
      counted = queue_.ApplyFailure(target, e.what());
    } catch (...) {
      if (!probed && Terminated())
        break;
      counted = queue_.ApplyFailure(target, "Unknown error");
    }
    if (probed)
      counted = queue_.ApplyResult(target, result);
    if (counted)
      ++handled;
    queue_.SetProgressDone(handled);
  }
}
