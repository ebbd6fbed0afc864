/*
 * Converts between calendar dates, day-count doubles, Unix seconds, local time and text.
 * ToLinearMs turns a value into signed milliseconds on an unbroken line, where offsets can be
 * added and days split off, and FromLinearMs turns it back. This matters before the epoch, where
 * the double's fraction counts forward from a negative day and plain addition would go the wrong
 * way. The Try functions check ranges and answer false, and the Encode functions raise on the same
 * conditions.
 */
#include "Base.DateUtils.h"

#include <cmath>
#include <cstdio>
#include <ctime>

#include "Base.SysUtils.h"

namespace {

// Days from 0001-01-01 to 1899-12-30 in the proleptic Gregorian calendar.
constexpr int64_t DateDelta = 693594;

int64_t DaysFromCivil(int64_t y, int m, int d)
{
  // Howard Hinnant's algorithm, days relative to 1970-01-01.
  y -= m <= 2;
  // Years start in March here, so January and February belong to the year before and the leap day
  // comes last. An era is 400 years, or 146097 days; the adjustment makes the division round down
  // for negative years.
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t yoe = y - era * 400;
  // Days since March 1, the formula following the pattern of 31- and 30-day months: March 1 gives
  // 0, January 1 gives 306.
  const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

void CivilFromDays(int64_t z, int& y, int& m, int& d)
{
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const int64_t doe = z - era * 146097;
  // Takes out the leap days before dividing, so the result stays within 0 to 399 even on day
  // 146096, the last of the era.
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  int64_t yy = yoe + era * 400;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  // mp counts months from March = 0, so 10 and 11 are January and February, which belong to the
  // next calendar year.
  m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  y = static_cast<int>(yy + (m <= 2));
}

// Days between 1899-12-30 and 1970-01-01.
constexpr int64_t EpochToUnixDays = 25569;

// A date-time as signed milliseconds since 1899-12-30 00:00 on a straight time line.
int64_t ToLinearMs(TDateTime v)
{
  // The time of day always counts forward from the start of the day, also before the epoch.
  double day = std::trunc(v);
  // The size of the fraction is added whatever the sign: -1.25 is -86400000 + 21600000 = -64800000
  // ms.
  int64_t ms = Round(std::fabs(v - day) * MSecsPerDay);
  return static_cast<int64_t>(day) * 86400000LL + ms;
}

TDateTime FromLinearMs(int64_t ms)
{
  // The division rounds down, so the rest is never negative: -64800000 ms gives day -1 and rest
  // 21600000, and subtracting the fraction makes -1.25 again.
  int64_t day = ms >= 0 ? ms / 86400000LL : -((-ms + 86399999LL) / 86400000LL);
  int64_t rest = ms - day * 86400000LL;  // 0 .. 86399999
  double frac = static_cast<double>(rest) / MSecsPerDay;
  return day >= 0 ? static_cast<double>(day) + frac : static_cast<double>(day) - frac;
}

}  // namespace

bool IsLeapYear(int year) { return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0); }

int DaysInMonth(int year, int month)
{
  static const int days[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month < 1 || month > 12)
    return 0;
  return month == 2 && IsLeapYear(year) ? 29 : days[month - 1];
}

bool TryEncodeDate(int year, int month, int day, TDateTime& value)
{
  if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1 || day > DaysInMonth(year, month))
    return false;
  value = static_cast<double>(DaysFromCivil(year, month, day) + EpochToUnixDays);
  return true;
}

bool TryEncodeTime(int hour, int minute, int second, int msec, TDateTime& value)
{
  if (hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 59 || msec < 0 || msec > 999)
    return false;
  value = (hour * 3600000.0 + minute * 60000.0 + second * 1000.0 + msec) / MSecsPerDay;
  return true;
}

bool TryEncodeDateTime(int year, int month, int day, int hour, int minute, int second, int msec, TDateTime& value)
{
  TDateTime d, t;
  if (!TryEncodeDate(year, month, day, d) || !TryEncodeTime(hour, minute, second, msec, t))
    return false;
  // Before the epoch the time is subtracted, because the size of the fraction is the time of day:
  // day -1 at 06:00 is -1.25.
  value = d < 0 ? d - t : d + t;
  return true;
}

TDateTime EncodeDate(int year, int month, int day)
{
  TDateTime v;
  if (!TryEncodeDate(year, month, day, v))
    throw EConvertError("Invalid argument to date encode");
  return v;
}

TDateTime EncodeTime(int hour, int minute, int second, int msec)
{
  TDateTime v;
  if (!TryEncodeTime(hour, minute, second, msec, v))
    throw EConvertError("Invalid argument to time encode");
  return v;
}

TDateTime EncodeDateTime(int year, int month, int day, int hour, int minute, int second, int msec)
{
  TDateTime v;
  if (!TryEncodeDateTime(year, month, day, hour, minute, second, msec, v))
    throw EConvertError("Invalid argument to date encode");
  return v;
}

TDateTimeParts DecodeDateTime(TDateTime value)
{
  TDateTimeParts p;
  // Going through whole milliseconds lets a time that rounds up to midnight carry into the next
  // day instead of giving hour 24.
  int64_t ms = ToLinearMs(value);
  int64_t day = ms >= 0 ? ms / 86400000LL : -((-ms + 86399999LL) / 86400000LL);
  int64_t rest = ms - day * 86400000LL;
  CivilFromDays(day - EpochToUnixDays, p.Year, p.Month, p.Day);
  p.Hour = static_cast<int>(rest / 3600000);
  p.Minute = static_cast<int>(rest / 60000 % 60);
  p.Second = static_cast<int>(rest / 1000 % 60);
  p.MSec = static_cast<int>(rest % 1000);
  return p;
}

int DayOfWeek(TDateTime value)
{
  int64_t ms = ToLinearMs(value);
  int64_t day = ms >= 0 ? ms / 86400000LL : -((-ms + 86399999LL) / 86400000LL);
  // 1899-12-30 was a Saturday (7).
  int64_t r = ((day % 7) + 7 + 6) % 7;
  // The added 7 keeps the remainder from going negative for days before the epoch. Day 0 gives 6,
  // so 7; day 1 gives 0, so 1 (Sunday).
  return static_cast<int>(r) + 1;
}

TDateTime UnixToDateTime(int64_t seconds) { return FromLinearMs((seconds + EpochToUnixDays * 86400LL) * 1000LL); }

int64_t DateTimeToUnix(TDateTime value)
{
  int64_t ms = ToLinearMs(value) - EpochToUnixDays * 86400000LL;
  // Rounds down, also before 1970: -1 ms is second -1, not 0.
  return ms >= 0 ? ms / 1000 : -((-ms + 999) / 1000);
}

TDateTime NowUTC()
{
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  return FromLinearMs((static_cast<int64_t>(ts.tv_sec) + EpochToUnixDays * 86400LL) * 1000LL + ts.tv_nsec / 1000000);
}

TDateTime Now() { return UniversalToLocal(NowUTC()); }

TDateTime UniversalToLocal(TDateTime utc)
{
  TDateTime local;
  return TryUniversalToLocal(utc, local) ? local : utc;
}

bool TryUniversalToLocal(TDateTime utc, TDateTime& local)
{
  int64_t ms = ToLinearMs(utc) - EpochToUnixDays * 86400000LL;
  time_t secs = static_cast<time_t>(ms >= 0 ? ms / 1000 : -((-ms + 999) / 1000));
  tm parts{};
  if (!localtime_r(&secs, &parts))
    return false;
  // The offset is added on the millisecond line, which keeps the milliseconds that time_t lacks.
  local = FromLinearMs(ToLinearMs(utc) + static_cast<int64_t>(parts.tm_gmtoff) * 1000);
  return true;
}

TDateTime LocalToUniversal(TDateTime local)
{
  // Take the offset in force at the local wall-clock time, as mktime resolves it.
  TDateTimeParts p = DecodeDateTime(local);
  tm t{};
  t.tm_year = p.Year - 1900;
  t.tm_mon = p.Month - 1;
  t.tm_mday = p.Day;
  t.tm_hour = p.Hour;
  t.tm_min = p.Minute;
  t.tm_sec = p.Second;
  // -1 leaves it to mktime to decide whether summer time applies; the call also fills in
  // tm_gmtoff, used below.
  t.tm_isdst = -1;
  time_t secs = mktime(&t);
  if (secs == static_cast<time_t>(-1))
    return local;
  return FromLinearMs(ToLinearMs(local) - static_cast<int64_t>(t.tm_gmtoff) * 1000);
}

std::string DateTimeToText(TDateTime value) { return FormatDateTime("yyyy-mm-dd hh:nn:ss", value); }

bool TryTextToDateTime(std::string_view text, TDateTime& value)
{
  int y, mo, d, h = 0, mi = 0, s = 0;
  std::string t(Trim(text));
  int consumed = 0;
  // %n does not count as a conversion, so 3 means that all parts were read, and only then is
  // consumed set.
  int n = std::sscanf(t.c_str(), "%4d-%2d-%2d%n", &y, &mo, &d, &consumed);
  if (n != 3)
    return false;
  std::string rest = t.substr(static_cast<size_t>(consumed));
  if (!rest.empty()) {
    int c2 = 0;
    int k = std::sscanf(rest.c_str(), " %2d:%2d%n", &h, &mi, &c2);
    if (k != 2)
      return false;
    std::string tail = rest.substr(static_cast<size_t>(c2));
    if (!tail.empty()) {
      int c3 = 0;
      // Nothing may follow the seconds: "12:30:45x" is refused. Impossible values such as February
      // 30 are turned down by TryEncodeDateTime.
      if (std::sscanf(tail.c_str(), ":%2d%n", &s, &c3) != 1 || static_cast<size_t>(c3) != tail.size())
        return false;
    }
  }
  return TryEncodeDateTime(y, mo, d, h, mi, s, 0, value);
}

std::string FormatDateTime(std::string_view pattern, TDateTime value)
{
  TDateTimeParts p = DecodeDateTime(value);
  std::string out;
  bool afterHour = false;
  size_t i = 0;
  auto run = [&](char c) {
    size_t n = 0;
    // Setting bit 0x20 makes ASCII letters lower case, so "YYYY" and "yyyy" match alike.
    while (i + n < pattern.size() && (pattern[i + n] | 0x20) == c)
      ++n;
    return n;
  };
  auto num = [](int v, int width) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%0*d", width, v);
    return std::string(buf);
  };
  while (i < pattern.size()) {
    char c = pattern[i];
    char lc = static_cast<char>(c | 0x20);
    if (c == '"' || c == '\'') {
      size_t e = pattern.find(c, i + 1);
      // A quote without its partner runs to the end of the pattern.
      if (e == std::string_view::npos)
        e = pattern.size();
      out.append(pattern.substr(i + 1, e - i - 1));
      i = e + 1;
      continue;
    }
    size_t n;
    switch (lc) {
    case 'y':
      n = run('y');
      out += n <= 2 ? num(p.Year % 100, 2) : num(p.Year, 4);
      i += n;
      break;
    case 'm':
      n = run('m');
      // Separators do not clear the flag, so "hh:mm" gives minutes; using it clears it, and a
      // following "mm" is the month.
      if (afterHour)
        out += num(p.Minute, n >= 2 ? 2 : 1);
      else
        out += num(p.Month, n >= 2 ? 2 : 1);
      afterHour = false;
      i += n;
      break;
    case 'd':
      n = run('d');
      out += num(p.Day, n >= 2 ? 2 : 1);
      i += n;
      break;
    case 'h':
      n = run('h');
      out += num(p.Hour, n >= 2 ? 2 : 1);
      afterHour = true;
      i += n;
      break;
    case 'n':
      n = run('n');
      out += num(p.Minute, n >= 2 ? 2 : 1);
      afterHour = false;
      i += n;
      break;
    case 's':
      n = run('s');
      out += num(p.Second, n >= 2 ? 2 : 1);
      i += n;
      break;
    case 'z':
      n = run('z');
      out += num(p.MSec, n >= 3 ? 3 : 1);
      i += n;
      break;
    default:
      out += c;
      ++i;
      break;
    }
  }
  return out;
}
