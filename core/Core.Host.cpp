#include "Core.Host.h"

THost::THost() : CreatedAt(Now()) {}

void THost::SetStatus(TCertStatus status)
{
  Status = status;
  if (status != TCertStatus::csChecking)
    LastStatus = status;
}

int32_t THost::DaysLeft() const
{
  return DaysLeft(NowUTC());
}
