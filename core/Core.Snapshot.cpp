#include "Core.Snapshot.h"

#include <QString>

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
  if (days < 0)
    return Language().FormatPlural("Expired %d day ago", "Expired %d days ago", -static_cast<int64_t>(days));
  return DaysText(days) + "  " + DateText(CertInfo.NotAfter);
}
