// The program's date-time values: days since 1899-12-30 as a double, the fraction
// being the time of day. Values before the epoch keep the time of day as a positive fraction
// (-1.25 is 1899-12-29 06:00).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

using TDateTime = double;

constexpr TDateTime UnixDateDelta = 25569.0;  // 1970-01-01
constexpr double HoursPerDay = 24.0;
constexpr double MinsPerDay = 24.0 * 60.0;
constexpr double SecsPerDay = 24.0 * 60.0 * 60.0;
constexpr double MSecsPerDay = SecsPerDay * 1000.0;

bool IsLeapYear(int year);
int DaysInMonth(int year, int month);

bool TryEncodeDate(int year, int month, int day, TDateTime& value);
bool TryEncodeTime(int hour, int minute, int second, int msec, TDateTime& value);
bool TryEncodeDateTime(int year, int month, int day, int hour, int minute, int second, int msec, TDateTime& value);
// Raise EConvertError on an invalid date or time.
TDateTime EncodeDate(int year, int month, int day);
TDateTime EncodeTime(int hour, int minute, int second, int msec);
TDateTime EncodeDateTime(int year, int month, int day, int hour, int minute, int second, int msec);

struct TDateTimeParts {
  int Year = 0, Month = 0, Day = 0, Hour = 0, Minute = 0, Second = 0, MSec = 0;
};
// Splits a value, rounded to the nearest millisecond.
TDateTimeParts DecodeDateTime(TDateTime value);
// Day of week, 1 = Sunday … 7 = Saturday.
int DayOfWeek(TDateTime value);

// Whole seconds since 1970-01-01 UTC and back.
TDateTime UnixToDateTime(int64_t seconds);
int64_t DateTimeToUnix(TDateTime value);

TDateTime NowUTC();
TDateTime Now();  // local time
TDateTime UniversalToLocal(TDateTime utc);  // the UTC value itself when it cannot be converted
// False, with errno telling why, when the system cannot convert the instant.
bool TryUniversalToLocal(TDateTime utc, TDateTime& local);
TDateTime LocalToUniversal(TDateTime local);

// The "yyyy-mm-dd hh:nn:ss" text and its reader (seconds optional on reading).
std::string DateTimeToText(TDateTime value);
bool TryTextToDateTime(std::string_view text, TDateTime& value);

// Date-time text by pattern, for the patterns the program uses: y, yy, yyyy, m, mm,
// d, dd, h, hh, n, nn, s, ss, z, zzz, "m"/"mm" after an hour meaning minutes, text in quotes,
// everything else copied.
std::string FormatDateTime(std::string_view pattern, TDateTime value);
