// What the window benchmarks that time the event loop share: a meter of the GUI thread's longest
// wait, the loop run for a while, and the worker of a program whose probes find every host
// unreachable after a millisecond.
#pragma once

#include <QEventLoop>
#include <QObject>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "Core.HostManager.h"
#include "Corvane.X509.Chain.h"

namespace guibench {

using Clock = std::chrono::steady_clock;

inline double MsSince(Clock::time_point from)
{
  return std::chrono::duration<double, std::milli>(Clock::now() - from).count();
}

// The GUI thread's event loop, watched by a 1 ms timer: the longest gap between two of its ticks.
class TEventLoopMeter {
public:
  TEventLoopMeter()
  {
    timer_.setTimerType(Qt::PreciseTimer);
    QObject::connect(&timer_, &QTimer::timeout, [this] {
      const auto now = Clock::now();
      longest_ = std::max(longest_, std::chrono::duration<double, std::milli>(now - last_).count());
      last_ = now;
    });
    Reset();
    timer_.start(1);
  }
  void Reset()
  {
    last_ = Clock::now();
    longest_ = 0;
  }
  // Counts the gap still open as well.
  double Longest() const { return std::max(longest_, MsSince(last_)); }

private:
  QTimer timer_;
  Clock::time_point last_;
  double longest_ = 0;
};

// Runs the event loop for ms milliseconds.
inline void RunFor(int ms)
{
  QEventLoop loop;
  QTimer::singleShot(ms, &loop, &QEventLoop::quit);
  loop.exec();
}

// The worker's options: every probe finds its host unreachable after a millisecond.
inline TCheckWorkerOptions UnreachableHostsWorker()
{
  TCheckWorkerOptions options;
  options.LoadAnchors = [] { return std::make_unique<TCorvaneX509TrustAnchors>(); };
  options.Probe = [](TCertChecker&, TCertCheckResult& result, const std::string&, int32_t, int32_t) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    result.Status = TCertStatus::csUnreachable;
    result.ErrorMessage = "refused";
  };
  return options;
}

}  // namespace guibench
