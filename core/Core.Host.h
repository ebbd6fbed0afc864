// One monitored host as the host manager owns it. Every write happens under the manager's lock;
// the GUI sees hosts only through snapshots.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "Common.Types.h"

class THost {
public:
  THost();

  // Sets Status, and LastStatus unless the host is only being checked, so that views keep the
  // host's colour during a check.
  void SetStatus(TCertStatus status);

  // Whole days until the certificate's NotAfter, judged in UTC; -1 when there is none.
  int32_t DaysLeft() const;
  int32_t DaysLeft(TDateTime nowUtc) const { return DaysLeftAt(CertInfo.NotAfter, nowUtc); }

  int32_t ID = 0;                 // the HOST row's key; 0 = not stored yet
  std::string Address;
  std::string DisplayName;        // empty = show the address
  int32_t Port = 443;             // TCP port; 25 and 587 are probed through STARTTLS
  bool Enabled = true;
  int32_t SortOrder = 0;          // position in the user's order, from 0
  TDateTime CreatedAt = 0;  // local time
  TCertStatus Status = TCertStatus::csPending;
  TCertStatus LastStatus = TCertStatus::csPending;  // Status, kept during a check
  char Grade = '-';               // 'A' to 'D' or 'F'; '-' = not graded
  TDateTime LastCheck = 0;  // local time; 0 = never checked
  std::string ErrorMessage;       // the last check's failure; empty = none
  TCertificateInfo CertInfo;      // the last successful check's certificate
  TCertChain Chain;               // the built chain, leaf first; empty = none
  // The host manager's change count when this host last changed; the GUI copies a host again
  // only when it is newer than what it holds.
  uint64_t Version = 0;
};

// What an address or a display name may hold. Every byte of it reaches the database, the views
// and every report, so text that would change on the way (a NUL byte), that the reports' strict
// readers refuse (invalid UTF-8, control characters) or that no host has (an address longer
// than a DNS name) is refused where the user enters it.
constexpr size_t MaxAddressBytes = 253;
constexpr size_t MaxDisplayNameBytes = 1024;

enum class THostTextFault { htfNone, htfTooLong, htfEncoding, htfControl };

// The first fault of the text: longer than maxBytes, not valid UTF-8, or holding a control
// character (U+0000 to U+001F, U+007F to U+009F).
THostTextFault HostTextFault(std::string_view text, size_t maxBytes);
// The English reason why an address and display name cannot be stored, for the user; empty
// when both can.
std::string HostTextsProblem(std::string_view address, std::string_view displayName);
