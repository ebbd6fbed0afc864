#include <gtest/gtest.h>

#include "ElementMakers.h"
#include "Quillon.Document.h"
#include "Quillon.ListNumbers.h"
#include "Quillon.StringId.h"

namespace {

enum Style : uint8_t {
  None = 0, Circle, Disc, Square, Armenian, CjkIdeographic, Decimal, DecimalLeadingZero, Georgian, Hebrew,
  Hiragana, HiraganaIroha, Katakana, KatakanaIroha, LowerAlpha, LowerGreek, LowerLatin, LowerRoman, UpperAlpha,
  UpperLatin, UpperRoman
};

std::string Format(int32_t value, uint8_t style)
{
  std::string s = "junk";
  FormatListNumber(s, value, style);
  return s;
}

}  // namespace

// Facts from the counter-style definitions of CSS: bijective alphabetic numerals, additive Roman
// numerals within 1-3999 and decimal outside, Greek without the final sigma.
TEST(ListNumbers, TableOfFacts)
{
  struct Case {
    int32_t value;
    uint8_t style;
    const char* expected;
  };
  const Case cases[] = {
      {0, DecimalLeadingZero, "00"},  {7, DecimalLeadingZero, "07"},   {9, DecimalLeadingZero, "09"},
      {10, DecimalLeadingZero, "10"}, {-5, DecimalLeadingZero, "-5"},  {-12, DecimalLeadingZero, "-12"},
      {1, LowerRoman, "i"},           {4, LowerRoman, "iv"},           {9, LowerRoman, "ix"},
      {14, LowerRoman, "xiv"},        {40, LowerRoman, "xl"},          {90, LowerRoman, "xc"},
      {400, LowerRoman, "cd"},        {1994, LowerRoman, "mcmxciv"},   {3999, LowerRoman, "mmmcmxcix"},
      {4000, LowerRoman, "4000"},     {0, LowerRoman, "0"},            {-1, LowerRoman, "-1"},
      {2024, UpperRoman, "MMXXIV"},   {3888, UpperRoman, "MMMDCCCLXXXVIII"}, {0, UpperRoman, "0"},
      {4000, UpperRoman, "4000"},
      {1, LowerAlpha, "a"},           {26, LowerAlpha, "z"},           {27, LowerAlpha, "aa"},
      {52, LowerAlpha, "az"},         {53, LowerAlpha, "ba"},          {702, LowerAlpha, "zz"},
      {703, LowerAlpha, "aaa"},       {18278, LowerAlpha, "zzz"},      {18279, LowerAlpha, "aaaa"},
      {0, LowerAlpha, "0"},           {-3, LowerAlpha, "-3"},          {28, LowerLatin, "ab"},
      {28, UpperLatin, "AB"},         {702, UpperAlpha, "ZZ"},         {703, UpperLatin, "AAA"},
      {2147483647, LowerAlpha, "fxshrxw"},
      {1, LowerGreek, "\u03b1"},      {17, LowerGreek, "\u03c1"},      {18, LowerGreek, "\u03c3"},
      {24, LowerGreek, "\u03c9"},     {25, LowerGreek, "\u03b1\u03b1"}, {0, LowerGreek, "0"},
      {-2147483647 - 1, Decimal, "-2147483648"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(Format(c.value, c.style), c.expected) << c.value << " style " << int(c.style);
}

// Bullets are drawn as shapes, and the national and CJK styles are numbered in decimal by
// design; so is any index outside the keyword list.
TEST(ListNumbers, StylesNumberedInDecimal)
{
  for (uint8_t style : std::initializer_list<uint8_t>{None, Circle, Disc, Square, Armenian, CjkIdeographic, Decimal, Georgian, Hebrew, Hiragana,
                        HiraganaIroha, Katakana, KatakanaIroha, uint8_t(21), uint8_t(255)}) {
    EXPECT_EQ(Format(3, style), "3") << int(style);
    EXPECT_EQ(Format(-40, style), "-40") << int(style);
  }
}

// Counters read through the element base use the same numerals once the unit is registered;
// unknown and empty style names give decimal.
TEST(ListNumbers, CounterStylesByName)
{
  RegisterListNumbers();
  struct Case {
    int32_t value;
    const char* style;
    const char* expected;
  };
  const Case cases[] = {{4, "lower-roman", "iv"}, {28, "upper-alpha", "AB"}, {5, "decimal-leading-zero", "05"},
                        {18, "lower-greek", "\u03c3"}, {3, "hebrew", "3"}, 
                        {3, "", "3"},             {3, "fancy", "3"}};
  for (const Case& c : cases)
    EXPECT_EQ(FormatCounterValue(c.value, c.style), c.expected) << c.style;
  SetListNumberFormatter(nullptr);
}
