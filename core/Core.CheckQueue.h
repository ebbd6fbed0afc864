// All the check worker sees of the host list: it takes the requests, starts and ends a pass
// over copies of the hosts, hands back each result and its progress, publishes when the next
// full pass is due and purges the history. The host manager implements it; the worker never
// sees the manager itself, so the two units do not include each other.
//
// Every call takes the implementer's lock itself and lets go before it returns; the worker
// holds no lock of its own while it calls.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Base.DateUtils.h"
#include "Common.Types.h"

// One host to probe, copied under the host list's lock so that edits during its probe do not
// affect it.
struct TCheckTarget {
  int32_t ID = 0;
  std::string Address;
  int32_t Port = 0;
  // The listed host it was made from (THost::Serial): its result is that host's alone, also
  // when another host is listed under the ID by the time the result comes.
  uint64_t Serial = 0;
};

// What the pass does with its next target: probe it, skip it (its host has left the list, or
// is no longer one to probe), or end (no target of the pass is left to probe).
enum class TProbeTurn { ptProbe, ptSkip, ptNoneLeft };

class ICheckWorkQueue {
public:
  virtual ~ICheckWorkQueue() = default;

  // The full-pass request and the pending IDs, both cleared.
  virtual void TakeRequests(bool& full, std::vector<int32_t>& ids) = 0;
  // Marks a pass as running and returns the hosts to probe, in list order: every enabled host,
  // or only those of ids when given. Each is shown as being checked and the progress starts at 0
  // of their number. The caller ends the pass with EndPass however it goes, also when none was
  // returned.
  virtual std::vector<TCheckTarget> BeginPass(const std::vector<int32_t>* ids) = 0;
  // Asked before each target's probe. A target whose host has left the list since the pass
  // began (or was disabled or refused meanwhile) is skipped and no longer counted in the pass's
  // number; otherwise its address and port become the host's as listed now.
  virtual TProbeTurn BeginProbe(TCheckTarget& target) = 0;
  // A probe's result for the target's host and the history; nothing when that host has left
  // the list (whatever host holds its ID now). A failure to store it is the implementer's to
  // keep and report; it is not raised and does not change what the host shows. True when the
  // probe counts as one of the pass's hosts done: false for a host that left the list during
  // its probe, which left the pass's number with it.
  virtual bool ApplyResult(const TCheckTarget& target, const TCertCheckResult& result) = 0;
  // A probe that raised instead of giving a result: the host shows a TLS error with message.
  // Answers as ApplyResult does.
  virtual bool ApplyFailure(const TCheckTarget& target, const std::string& message) = 0;
  virtual void SetProgressDone(int32_t done) = 0;
  virtual void EndPass() = 0;
  // Local time of the next full pass.
  virtual void SetNextDue(TDateTime due) = 0;
  virtual void PurgeHistory() = 0;
};
