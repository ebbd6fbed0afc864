/*
 * Copies a host's fields into an object of its own and derives from them the texts and the filter
 * match. The second half frees large data away from the caller: ReleaseElsewhere queues a shared
 * pointer, and a single background thread drops the queued pointers in order.
 */
#include "Core.Snapshot.h"

#include <QString>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

THostSnapshot::THostSnapshot(const THost& host)
    : ID(host.ID),
      Address(host.Address),
      DisplayName(host.DisplayName),
      Port(host.Port),
      Enabled(host.Enabled),
      SortOrder(host.SortOrder),
      Status(host.Status),
      LastStatus(host.LastStatus),
      Grade(host.Grade),
      LastCheck(host.LastCheck),
      ErrorMessage(host.ErrorMessage),
      CertInfo(host.CertInfo),
      Chain(host.Chain)
{
}

std::string THostSnapshot::DisplayText() const
{
  return DisplayName.empty() ? Address : DisplayName;
}

std::string THostSnapshot::AddressText() const
{
  return HostPortText(Address, Port);
}

bool THostSnapshot::MatchesFilter(std::string_view filter, TStatusGroup group) const
{
  // The group is tested first, so a host outside it is turned down before any text is converted.
  if (!IsInStatusGroup(LastStatus, group))
    return false;
  if (filter.empty())
    return true;
  // Letter case is folded by Unicode rules, so "ÄRZTE" finds "ärzte" and "ПРОВЕРКА" finds
  // "проверка".
  const QString needle = QString::fromUtf8(filter.data(), static_cast<qsizetype>(filter.size()));
  auto contains = [&](const std::string& text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())).contains(needle, Qt::CaseInsensitive);
  };
  return contains(DisplayText()) || contains(Address) || contains(CertInfo.SubjectCN) ||
         contains(StatusText(LastStatus));
}

int32_t THostSnapshot::DaysLeft() const
{
  return DaysLeft(NowUTC());
}

std::string THostSnapshot::ExpiryText() const
{
  return ExpiryText(NowUTC());
}

std::string THostSnapshot::ExpiryText(TDateTime nowUtc) const
{
  if (CertInfo.NotAfter == 0)
    return "-";
  const int32_t days = DaysLeft(nowUtc);
  // Widened before the sign is turned, because the lowest int32_t has no positive counterpart; -3
  // days gives "Expired 3 days ago".
  if (days < 0)
    return Language().FormatPlural("Expired %d day ago", "Expired %d days ago", -static_cast<int64_t>(days));
  return DaysText(days) + "  " + DateText(CertInfo.NotAfter);
}

namespace {

// One thread, started at the first long container, that lets go of what is handed to it in turn; at
// the program's end it lets go of what is left before it stops.
class TSnapshotReleaser {
public:
  ~TSnapshotReleaser()
  {
    {
      // stop_ is set under the mutex, so the thread cannot miss it between testing its condition
      // and falling asleep.
      std::lock_guard<std::mutex> guard(mutex_);
      stop_ = true;
    }
    wake_.notify_one();
    // Not joinable when nothing was ever released, as the thread starts with the first Release.
    if (thread_.joinable())
      thread_.join();
  }

  void Release(std::shared_ptr<void> held)
  {
    std::lock_guard<std::mutex> guard(mutex_);
    queue_.push_back(std::move(held));
    // Tested under the mutex, so two first callers cannot both start a thread.
    if (!thread_.joinable())
      thread_ = std::thread([this] { Run(); });
    wake_.notify_one();
  }

private:
  void Run()
  {
    for (;;) {
      std::shared_ptr<void> held;
      {
        std::unique_lock<std::mutex> lock(mutex_);
        wake_.wait(lock, [this] { return stop_ || !queue_.empty(); });
        // An empty queue here means stop_ is set. With two entries left at the stop, the loop
        // takes both and returns on the third turn.
        if (queue_.empty())
          return;
        held = std::move(queue_.front());
        queue_.pop_front();
      }
      // Done after the lock is given up, so a long destruction does not hold up callers of
      // Release.
      held.reset();
    }
  }

  // Guards queue_ and stop_, and the start of thread_.
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::shared_ptr<void>> queue_;
  bool stop_ = false;
  std::thread thread_;
};

}  // namespace

void ReleaseElsewhere(std::shared_ptr<void> held)
{
  static TSnapshotReleaser releaser;
  releaser.Release(std::move(held));
}
