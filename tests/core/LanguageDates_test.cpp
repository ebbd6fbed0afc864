// Dates and day counts through the shipped interface languages: the languages that write the
// year first reorder the arguments in their month patterns, and the day count takes the
// language's plural form.

#include "Common.Types.h"

#include <gtest/gtest.h>

namespace {

class ShippedDateTexts : public ::testing::Test {
protected:
  void SetUp() override
  {
    Language().LoadFromStrings(SplitResourceLines(LanguagesResourceText()));
  }
  void TearDown() override { Language().SelectLanguage("English"); }
};

TEST_F(ShippedDateTexts, YearFirstLanguagesPutTheYearFirst)
{
  struct TCase {
    const char* language;
    int year, month, day;
    const char* date;
    const char* dateTime;
  };
  const TCase cases[] = {
      {"Japanese", 2026, 12, 13, "2026年12月13日", "2026年12月13日 16:05"},
      {"Japanese", 2027, 1, 2, "2027年1月2日", "2027年1月2日 16:05"},
      {"Hungarian", 2026, 12, 13, "2026. december 13.", "2026. december 13. 16:05"},
      {"Hungarian", 2027, 5, 2, "2027. május 2.", "2027. május 2. 16:05"},
      {"Korean", 2026, 3, 9, "2026년 3월 9일", "2026년 3월 9일 16:05"},
      {"Chinese (Simplified)", 2026, 10, 1, "2026年10月1日", "2026年10月1日 16:05"},
      {"English", 2026, 12, 13, "13 December 2026", "13 December 2026 16:05"},
      {"German", 2026, 3, 1, "1. März 2026", "1. März 2026 16:05"},
      {"Polish", 2026, 9, 30, "30 września 2026", "30 września 2026 16:05"},
  };
  for (const TCase& c : cases) {
    Language().SelectLanguage(c.language);
    ASSERT_EQ(Language().CurrentLanguage(), c.language);
    EXPECT_EQ(DateText(EncodeDate(c.year, c.month, c.day)), c.date) << c.language;
    EXPECT_EQ(DateTimeText(EncodeDateTime(c.year, c.month, c.day, 16, 5, 0, 0)), c.dateTime) << c.language;
  }
}

TEST_F(ShippedDateTexts, DayCountsTakeTheLanguagesPluralForm)
{
  Language().SelectLanguage("Russian");
  EXPECT_EQ(DaysText(1), "1 день");
  EXPECT_EQ(DaysText(3), "3 дня");
  EXPECT_EQ(DaysText(11), "11 дней");
  EXPECT_EQ(DaysText(0), "Сегодня");
  EXPECT_EQ(DaysText(-1), "Истёк");
  Language().SelectLanguage("Slovenian");
  EXPECT_EQ(DaysText(102), "102 dneva");
  EXPECT_EQ(DaysText(103), "103 dnevi");
  Language().SelectLanguage("Japanese");
  EXPECT_EQ(DaysText(1), "1 日");
}

}  // namespace
