// Seams for the tests of the check worker and the certificate checker. The program never sets
// them; while they are empty everything runs its normal course. A test sets them before it
// starts the worker and clears them after it stopped it.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "Base.DateUtils.h"
#include "Common.Types.h"

class TCorvaneX509TrustAnchors;

namespace CoreTestHooks {

// The worker's local clock for its schedule (start of a full pass, due time, waits).
using TClock = std::function<TDateTime()>;
// Takes the place of TCertChecker::Check inside the worker's pass.
using TProbe = std::function<void(TCertCheckResult& result, const std::string& address, int32_t port,
                                  int32_t timeoutMs)>;

// Takes the place of the worker's load of the system's root stores.
using TAnchorLoader = std::function<std::unique_ptr<TCorvaneX509TrustAnchors>()>;

void SetClock(TClock clock);
void SetAnchorLoader(TAnchorLoader loader);
void SetProbe(TProbe probe);
// A further port probed like 25 and 587, so that a test SMTP server on a free port goes down
// the same road; 0 for none.
void SetSmtpPort(int32_t port);

TDateTime ClockNow();
TProbe Probe();
TAnchorLoader AnchorLoader();
bool IsSmtpTestPort(int32_t port);

}  // namespace CoreTestHooks
