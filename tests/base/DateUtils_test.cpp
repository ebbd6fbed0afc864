/*
 * Checks date encoding and decoding, reading and formatting of date texts, Unix seconds and local
 * time. The expected values rest on a TDateTime counting days from 1899-12-30, with the time of
 * day as a fraction that extends away from zero, so dates before that day get cases of their own.
 * The local time test changes the TZ variable of the whole process and puts it back before its
 * last check.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "Base.DateUtils.h"
#include "Base.SysUtils.h"

namespace {

TEST(DateTime, EncodeKnownDays)
{
  EXPECT_DOUBLE_EQ(EncodeDate(1899, 12, 30), 0.0);
  EXPECT_DOUBLE_EQ(EncodeDate(1899, 12, 31), 1.0);
  EXPECT_DOUBLE_EQ(EncodeDate(1899, 12, 29), -1.0);
  EXPECT_DOUBLE_EQ(EncodeDate(1970, 1, 1), UnixDateDelta);
  EXPECT_DOUBLE_EQ(EncodeDate(2000, 1, 1), 36526.0);
  // Six hours are 0.25 of a day. Before day zero the fraction is added to the magnitude, so 06:00
  // on day -1 is -1.25, not -0.75.
  EXPECT_DOUBLE_EQ(EncodeDateTime(1899, 12, 29, 6, 0, 0, 0), -1.25);
  // 2023 is no leap year, and 1900 is none either, being divisible by 100 but not by 400; 2000 is
  // divisible by 400.
  EXPECT_THROW(EncodeDate(2023, 2, 29), EConvertError);
  EXPECT_THROW(EncodeDate(1900, 2, 29), EConvertError);
  EXPECT_NO_THROW(EncodeDate(2000, 2, 29));
  EXPECT_NO_THROW(EncodeDate(2024, 2, 29));
  EXPECT_THROW(EncodeTime(24, 0, 0, 0), EConvertError);
}

TEST(DateTime, RoundTrips)
{
  // Each row is year, month, day, hour, minute, second and millisecond. The rows include day zero,
  // a negative day with a fraction, the last millisecond of a day, and the years 1 and 9999.
  const int dates[][7] = {
      {1899, 12, 30, 0, 0, 0, 0},   {1899, 12, 29, 6, 0, 0, 0}, {1600, 3, 1, 12, 30, 15, 250},
      {2000, 2, 29, 23, 59, 59, 999}, {2024, 2, 29, 0, 0, 1, 0}, {2100, 12, 31, 12, 0, 0, 0},
      {1, 1, 1, 0, 0, 0, 0},       {9999, 12, 31, 23, 59, 59, 999},
  };
  for (const auto& d : dates) {
    TDateTime v = EncodeDateTime(d[0], d[1], d[2], d[3], d[4], d[5], d[6]);
    TDateTimeParts p = DecodeDateTime(v);
    EXPECT_EQ(p.Year, d[0]);
    EXPECT_EQ(p.Month, d[1]);
    EXPECT_EQ(p.Day, d[2]);
    EXPECT_EQ(p.Hour, d[3]);
    EXPECT_EQ(p.Minute, d[4]);
    EXPECT_EQ(p.Second, d[5]);
    EXPECT_EQ(p.MSec, d[6]);
    TDateTime back;
    std::string text = DateTimeToText(v);
    // Stops the test on failure, since the next line uses the value read.
    ASSERT_TRUE(TryTextToDateTime(text, back)) << text;
    EXPECT_EQ(DateTimeToText(back), text);
  }
  EXPECT_EQ(DateTimeToText(EncodeDateTime(2024, 2, 29, 7, 5, 9, 0)), "2024-02-29 07:05:09");
}

TEST(DateTime, UnixConversion)
{
  EXPECT_DOUBLE_EQ(UnixToDateTime(0), UnixDateDelta);
  // 2147483648 is 2^31, one second more than a signed 32-bit count can hold.
  EXPECT_EQ(DateTimeToUnix(EncodeDateTime(2038, 1, 19, 3, 14, 8, 0)), 2147483648LL);
  EXPECT_EQ(DateTimeToUnix(UnixToDateTime(-86400 * 365)), -86400 * 365);
  // Day zero lies 25569 days, or 2209161600 seconds, before 1970. This moment is 18 hours (64800
  // seconds) earlier; taking -1.25 as a plain number of days would give 30 hours.
  EXPECT_EQ(DateTimeToUnix(EncodeDateTime(1899, 12, 29, 6, 0, 0, 0)), -2209161600LL - 64800);
}

TEST(DateTime, TextReader)
{
  TDateTime v;
  // A missing time, or missing seconds, reads as zero, while an impossible date or trailing
  // characters make the reader fail.
  EXPECT_TRUE(TryTextToDateTime("2024-01-02", v));
  EXPECT_EQ(DateTimeToText(v), "2024-01-02 00:00:00");
  EXPECT_TRUE(TryTextToDateTime("2024-01-02 03:04", v));
  EXPECT_EQ(DateTimeToText(v), "2024-01-02 03:04:00");
  EXPECT_FALSE(TryTextToDateTime("2024-13-02", v));
  EXPECT_FALSE(TryTextToDateTime("2024-02-30 00:00:00", v));
  EXPECT_FALSE(TryTextToDateTime("yesterday", v));
  EXPECT_FALSE(TryTextToDateTime("2024-01-02 03:04:05x", v));
}

TEST(DateTime, FormatPatterns)
{
  TDateTime v = EncodeDateTime(2026, 3, 4, 5, 6, 7, 8);
  EXPECT_EQ(FormatDateTime("yyyy-mm-dd hh:nn:ss.zzz", v), "2026-03-04 05:06:07.008");
  // Single letters drop the leading zero, and "mm" after the hour means minutes: the output has
  // 06, not month 03.
  EXPECT_EQ(FormatDateTime("d/m/yy h:mm", v), "4/3/26 5:06");
  EXPECT_EQ(FormatDateTime("\"at\" hh", v), "at 05");
  // Days are numbered from Sunday as 1 to Saturday as 7.
  EXPECT_EQ(DayOfWeek(EncodeDate(1899, 12, 30)), 7);
  EXPECT_EQ(DayOfWeek(EncodeDate(2026, 12, 13)), 1);
}

TEST(DateTime, LocalConversionUsesTimeZone)
{
  const char* old = std::getenv("TZ");
  // Copied, because the pointer from getenv may not survive the setenv below.
  std::string saved = old ? old : "";
  setenv("TZ", "Europe/Berlin", 1);
  // Makes the C library take up the new TZ value.
  tzset();
  TDateTime winter = EncodeDateTime(2026, 1, 15, 12, 0, 0, 0);
  TDateTime summer = EncodeDateTime(2026, 7, 15, 12, 0, 0, 0);
  EXPECT_EQ(DateTimeToText(UniversalToLocal(winter)), "2026-01-15 13:00:00");
  EXPECT_EQ(DateTimeToText(UniversalToLocal(summer)), "2026-07-15 14:00:00");
  EXPECT_EQ(DateTimeToText(LocalToUniversal(UniversalToLocal(summer))), "2026-07-15 12:00:00");
  if (old)
    setenv("TZ", saved.c_str(), 1);
  else
    unsetenv("TZ");
  tzset();
  // The two clocks are read one after the other, so a difference below one minute is accepted.
  EXPECT_LT(std::abs(LocalToUniversal(Now()) - NowUTC()), 1.0 / 24 / 60);
}

}  // namespace
