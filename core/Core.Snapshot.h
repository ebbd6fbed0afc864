// The flattened copy of a host that the GUI reads and owns; made by the host manager under its
// lock.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "Common.Types.h"
#include "Core.Host.h"

class THostSnapshot {
public:
  explicit THostSnapshot(const THost& host);

  // DisplayName when it is not empty, else Address.
  std::string DisplayText() const;
  // Address and port as HostPortText writes them.
  std::string AddressText() const;
  // In the status group by LastStatus, and the filter text (as given, letter case ignored)
  // found in the display text, the address, the certificate's subject or the status text.
  bool MatchesFilter(std::string_view filter, TStatusGroup group) const;
  // "-" without a certificate, "Expired N days ago", or the days left and the expiry date.
  std::string ExpiryText() const;
  std::string ExpiryText(TDateTime nowUtc) const;
  int32_t DaysLeft() const;
  int32_t DaysLeft(TDateTime nowUtc) const { return DaysLeftAt(CertInfo.NotAfter, nowUtc); }
  int32_t ValidityDays() const { return CertificateValidityDays(CertInfo); }

  int32_t ID = 0;                 // the HOST row's key; 0 = not stored yet
  std::string Address;
  std::string DisplayName;        // empty = show the address
  int32_t Port = 443;             // TCP port; 25 and 587 are probed through STARTTLS
  bool Enabled = true;
  int64_t SortOrder = 0;          // position in the user's order, from 0; as stored, however large
  TCertStatus Status = TCertStatus::csPending;
  TCertStatus LastStatus = TCertStatus::csPending;  // Status, kept during a check
  char Grade = '-';               // 'A' to 'D' or 'F'; '-' = not graded
  TDateTime LastCheck = 0;        // local time; 0 = never checked
  std::string ErrorMessage;       // the last check's failure; empty = none
  TCertificateInfo CertInfo;      // the last successful check's certificate
  TCertChain Chain;               // the built chain, leaf first; empty = none
};

// A host's copy that its holders share and nobody changes.
using THostSnapshotPtr = std::shared_ptr<const THostSnapshot>;

// Lets go of what is handed over on a thread of its own, which frees it when nobody else holds it.
void ReleaseElsewhere(std::shared_ptr<void> held);

// Lets go of a container (a list of copies, an index of one) and leaves it empty. The last holder
// of a long one frees every entry, which on the GUI thread would stop the window for a while: a
// long one is let go of on a thread of its own, a short one at once.
template <class Container>
void ReleaseWhole(Container& held)
{
  constexpr size_t LongContainer = 10000;
  Container taken = std::move(held);
  held.clear();
  if (taken.size() >= LongContainer)
    ReleaseElsewhere(std::make_shared<Container>(std::move(taken)));
}

// The copies as shared read-only ones, as the views hold them.
inline std::vector<THostSnapshotPtr> ShareSnapshots(std::vector<THostSnapshot> snapshots)
{
  std::vector<THostSnapshotPtr> shared;
  shared.reserve(snapshots.size());
  for (THostSnapshot& s : snapshots)
    shared.push_back(std::make_shared<const THostSnapshot>(std::move(s)));
  return shared;
}
