/*
 * Turns statuses, dates, day counts, colours and addresses into what the views show, and reads
 * typed addresses back. One table indexed by the status ordinal supplies the text, colour and
 * group of a status, with a neutral fallback for a value outside it. Day counts share one rounding
 * rule, and the expiry windows are derived from the validity length computed with it. Apart from
 * the texts, which go through the current language, the routines depend on their arguments alone.
 */
#include "Common.Types.h"

#include <algorithm>
#include <cmath>

#include "Base.SysUtils.h"

namespace {

struct TStatusRow {
  const char* Key;
  uint32_t Color;
  TStatusGroup Group;
};

// The rows stand in the order of TCertStatus, since RowOf uses the ordinal as the index: csExpired
// is 2 and takes the third row. A new status needs its row at the same position. Key is the
// English text handed to Translate.
constexpr TStatusRow kStatusRows[] = {
    {"Valid", 0x1EBE63, TStatusGroup::sgOK},
    {"Expiring Soon", 0x1AC6FF, TStatusGroup::sgExpiring},
    {"Expired", 0x2953E7, TStatusGroup::sgProblem},
    {"Chain Error", 0x4444EF, TStatusGroup::sgProblem},
    {"Mismatch", 0x4444EF, TStatusGroup::sgProblem},
    {"Unreachable", 0x4444EF, TStatusGroup::sgUnreachable},
    {"TLS Error", 0x4444EF, TStatusGroup::sgProblem},
    {"Pending", 0x8C8C8C, TStatusGroup::sgAll},
    {"Checking...", 0xC4BE19, TStatusGroup::sgAll},
};

constexpr uint32_t kGrey = 0x8C8C8C;
// Date-times count in days, so half a millisecond is written as a fraction of a day.
constexpr double kHalfMilliSecond = 0.5 / MSecsPerDay;

// An ordinal beyond the table gives null, which the callers turn into "Unknown", grey or sgAll.
const TStatusRow* RowOf(TCertStatus status)
{
  const auto i = static_cast<size_t>(status);
  return i < std::size(kStatusRows) ? &kStatusRows[i] : nullptr;
}

// Whole days between two date-times, as the runtime counts them: a span a hair short of a full
// day (through floating-point error) still counts as that day.
int32_t WholeDaysBetween(TDateTime a, TDateTime b)
{
  // A difference of 29.999999999 days becomes 30, because the added half millisecond is about
  // 0.0000000058 of a day.
  return TruncToInt32(std::fabs(a - b) + kHalfMilliSecond);
}

}  // namespace

void ClearCertificateInfo(TCertificateInfo& info)
{
  info = TCertificateInfo{};
}

int32_t CertificateValidityDays(const TCertificateInfo& info)
{
  if (info.NotBefore == 0 || info.NotAfter == 0 || !(info.NotBefore < info.NotAfter))
    return 0;
  return WholeDaysBetween(info.NotAfter, info.NotBefore);
}

int32_t DaysLeftAt(TDateTime notAfterUtc, TDateTime nowUtc)
{
  if (notAfterUtc == 0)
    return -1;
  const int32_t days = WholeDaysBetween(notAfterUtc, nowUtc);
  // A certificate that ran out less than a day ago gives 0, the same as one due within the day.
  // ComputeStatus therefore compares the times themselves to detect expiry.
  return nowUtc > notAfterUtc ? -days : days;
}

std::string StatusText(TCertStatus status)
{
  const TStatusRow* row = RowOf(status);
  return Language().Translate(row ? row->Key : "Unknown");
}

uint32_t StatusColor(TCertStatus status)
{
  const TStatusRow* row = RowOf(status);
  return row ? row->Color : kGrey;
}

uint32_t GradeColor(char grade)
{
  switch (grade) {
    case 'A': return 0x1EBE63;
    case 'B': return 0x16CC84;
    case 'C': return 0x08B3EA;
    case 'D': return 0x1673F9;
    case 'F': return 0x4444EF;
    default: return kGrey;
  }
}

std::string ColorToHtml(uint32_t color)
{
  // Red is the lowest byte and comes out first: 0x1EBE63 becomes "#63BE1E".
  return "#" + IntToHex(color & 0xFF, 2) + IntToHex((color >> 8) & 0xFF, 2) + IntToHex((color >> 16) & 0xFF, 2);
}

TStatusGroup StatusGroupOf(TCertStatus status)
{
  const TStatusRow* row = RowOf(status);
  return row ? row->Group : TStatusGroup::sgAll;
}

bool IsInStatusGroup(TCertStatus status, TStatusGroup group)
{
  // csPending and csChecking belong to sgAll, so they pass that filter and no narrower one.
  return group == TStatusGroup::sgAll || StatusGroupOf(status) == group;
}

TExpiryThresholds GetExpiryThresholds(int32_t validityDays)
{
  // An unknown validity, which CertificateValidityDays reports as 0, gets the widest windows.
  if (validityDays <= 0)
    return {30, 14, 7};
  TExpiryThresholds t;
  // 90 days give 30, 14 (15 capped) and 7; 6 days give 2, 1 and 0. CriticalDays has no lower bound
  // of 1, unlike the other two.
  t.WarnDays = std::min(std::max(validityDays / 3, 1), 30);
  t.PenaltyDays = std::min(std::max(validityDays / 6, 1), 14);
  t.CriticalDays = std::min(validityDays / 12, 7);
  return t;
}

std::string DaysText(int32_t days)
{
  if (days < 0)
    return Language().Translate("Expired");
  if (days == 0)
    return Language().Translate("Today");
  return Language().FormatPlural("%d day", "%d days", days);
}

std::string DateText(TDateTime date)
{
  // The pattern is translated whole, month name included, so a language can inflect the name
  // beside a day number.
  static const char* const kMonthPatterns[12] = {
      "%d January %d", "%d February %d", "%d March %d",     "%d April %d",   "%d May %d",      "%d June %d",
      "%d July %d",    "%d August %d",   "%d September %d", "%d October %d", "%d November %d", "%d December %d"};
  const TDateTimeParts parts = DecodeDateTime(date);
  const int month = std::clamp(parts.Month, 1, 12);
  return Format(Language().Translate(kMonthPatterns[month - 1]), {parts.Day, parts.Year});
}

std::string DateTimeText(TDateTime dateTime)
{
  return DateText(dateTime) + " " + FormatDateTime("hh:nn", dateTime);
}

std::string HostPortText(std::string_view host, int32_t port)
{
  if (port == 443)
    return std::string(host);
  // A colon inside the host marks an IPv6 literal; without brackets its last group would run into
  // the port. "::1" on 8443 becomes "[::1]:8443".
  if (host.find(':') != std::string_view::npos)
    return "[" + std::string(host) + "]:" + std::to_string(port);
  return std::string(host) + ":" + std::to_string(port);
}

bool ParseHostPort(std::string_view text, std::string& host, int32_t& port)
{
  host.clear();
  std::string_view portText;
  if (!text.empty() && text[0] == '[') {
    const size_t close = text.find(']');
    if (close == std::string_view::npos)
      return false;
    if (close + 1 < text.size() && text[close + 1] != ':')
      return false;
    // In "[::1]:8443" the bracket closes at 4, so the host is the 3 characters from 1 and the port
    // text starts at 6.
    host = std::string(text.substr(1, close - 1));
    if (close + 1 < text.size())
      portText = text.substr(close + 2);
  } else {
    const size_t colon = text.find(':');
    // Exactly one colon separates a port. With two or more, as in "fe80::1", the whole text is the
    // host.
    if (colon == std::string_view::npos || text.find(':', colon + 1) != std::string_view::npos) {
      host = std::string(text);
    } else {
      host = std::string(text.substr(0, colon));
      portText = text.substr(colon + 1);
    }
  }
  if (!portText.empty()) {
    int64_t value;
    // Out of the 32-bit range is as wrong as letters; the port is then left alone.
    if (!TryDecimalToInt64(portText, value) || value < INT32_MIN || value > INT32_MAX)
      return false;
    port = static_cast<int32_t>(value);
  }
  // A preset port is checked here too. The outputs may already be written when this fails:
  // "a:70000" returns false with port set to 70000.
  return !host.empty() && port >= 1 && port <= 65535;
}

bool IsSmtpPort(int32_t port)
{
  return port == 25 || port == 587;
}
