// One monitored host as the host manager owns it. Every write happens under the manager's lock;
// the GUI sees hosts only through snapshots.
#pragma once

#include <cstdint>
#include <string>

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

  int32_t ID = 0;
  std::string Address;
  std::string DisplayName;
  int32_t Port = 443;
  bool Enabled = true;
  int32_t SortOrder = 0;
  TDateTime CreatedAt = 0;  // local time
  TCertStatus Status = TCertStatus::csPending;
  TCertStatus LastStatus = TCertStatus::csPending;
  char Grade = '-';
  TDateTime LastCheck = 0;  // local time; 0 = never checked
  std::string ErrorMessage;
  TCertificateInfo CertInfo;
  TCertChain Chain;
};
