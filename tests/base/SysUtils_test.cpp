/*
 * Checks text formatting, the integer readers, rounding, and small text helpers. Many tests are
 * tables of input and expected result run through a loop, which prints the failing input. The
 * readers come in forms that return a flag, return a default or raise, and the prefix test feeds
 * the same rows to the first two.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <utility>

#include "Base.SysUtils.h"

namespace {

// One row of the format table. The arguments carry their type, which Format checks against the
// directive.
struct FormatCase {
  const char* format;
  std::vector<TVarRec> args;
  const char* expected;
};

TEST(Format, DirectivesIndexesWidthsAndPrecisions)
{
  // A star takes the width or precision from the argument before the value: {5, 42} prints 42 in
  // five places. Precision pads integers with zeros after the sign (-42 becomes -00042), cuts
  // strings, and sets the decimals of %f, two when absent. In hex, -1 gives 8 digits as an int and
  // 16 as a long long.
  const FormatCase cases[] = {
      {"%s", {"abc"}, "abc"},
      {"%0:s %0:s", {"x"}, "x x"},
      {"%1:d.%0:d", {1, 2}, "2.1"},
      {"%1:s %s", {"a", "b", "c"}, "b c"},  // after an index the next argument follows it
      {"%*d", {5, 42}, "   42"},
      {"%-5d|", {42}, "42   |"},
      {"%5s|", {"ab"}, "   ab|"},
      {"%.2x", {10}, "0A"},
      {"%x", {255}, "FF"},
      {"%X", {48879}, "BEEF"},
      {"%x", {-1}, "FFFFFFFF"},
      {"%x", {static_cast<long long>(-1)}, "FFFFFFFFFFFFFFFF"},
      {"%.5d", {-42}, "-00042"},
      {"%u", {-1}, "4294967295"},
      {"%d%%", {50}, "50%"},
      {"%.3s", {"abcdef"}, "abc"},
      {"%.*f", {3, 3.14159}, "3.142"},
      {"%f", {2.5}, "2.50"},
      {"%n", {1234567.891}, "1,234,567.89"},
      {"%e", {12345.678}, "1.23456780000000E+004"},
      {"%g", {0.5}, "0.5"},
      {"%s [%d]: %s", {"connect", 111, "Connection refused"}, "connect [111]: Connection refused"},
      {"%D", {7}, "7"},
      {"", {}, ""},
  };
  for (const auto& c : cases)
    EXPECT_EQ(Format(c.format, c.args), c.expected) << c.format;
}

TEST(Format, MismatchedOrMissingArgumentsRaise)
{
  EXPECT_THROW(Format("%d", {"text"}), EConvertError);
  // Numbers are not converted between kinds: the integer 5 fits neither %s nor %f, and 1.5 does
  // not fit %x.
  EXPECT_THROW(Format("%s", {5}), EConvertError);
  EXPECT_THROW(Format("%f", {5}), EConvertError);
  EXPECT_THROW(Format("%x", {1.5}), EConvertError);
  EXPECT_THROW(Format("%d %d", {1}), EConvertError);
  // Index 3 is past the single argument; below, an unknown letter and a lone percent sign raise as
  // well.
  EXPECT_THROW(Format("%3:s", {"a"}), EConvertError);
  EXPECT_THROW(Format("%q", {1}), EConvertError);
  EXPECT_THROW(Format("%", {}), EConvertError);
  try {
    Format("%d", {"x"});
  } catch (const EConvertError& e) {
    // The message quotes the format string.
    EXPECT_EQ(e.Message(), "Format '%d' invalid or incompatible with argument");
  }
}

TEST(IntegerReaders, PrefixesSignsAndLimits)
{
  // "$" and "0x" mark hex, "&" octal and "%" binary: &17 is 8 + 7 = 15, and %101 is 4 + 1 = 5. A
  // sign goes before the prefix, and a prefix without digits fails. Leading blanks are accepted,
  // trailing ones are not.
  struct Case {
    const char* text;
    bool ok;
    int32_t value;
  } cases[] = {
      {"0", true, 0},           {"123", true, 123},       {"-123", true, -123},     {"+7", true, 7},
      {"  42", true, 42},       {"$FF", true, 255},       {"0x1f", true, 31},       {"0X1F", true, 31},
      {"-$10", true, -16},      {"&17", true, 15},        {"%101", true, 5},        {"2147483647", true, 2147483647},
      {"-2147483648", true, INT32_MIN}, {"2147483648", false, 0}, {"-2147483649", false, 0},
      {"", false, 0},           {"-", false, 0},          {"$", false, 0},          {"12a", false, 0},
      {"42 ", false, 0},        {"&8", false, 0},         {"%2", false, 0},         {"1.5", false, 0},
      {"0x", false, 0},
  };
  for (const auto& c : cases) {
    int32_t v = -99;
    EXPECT_EQ(TryStrToInt(c.text, v), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(v, c.value) << c.text;
    }
    EXPECT_EQ(StrToIntDef(c.text, -99), c.ok ? c.value : -99) << c.text;
  }
  // The negative limit is one larger in magnitude than the positive one, so each is read
  // separately. The twenty nines exceed even an unsigned 64-bit value.
  int64_t big = 0;
  EXPECT_TRUE(TryStrToInt64("9223372036854775807", big));
  EXPECT_EQ(big, INT64_MAX);
  EXPECT_TRUE(TryStrToInt64("-9223372036854775808", big));
  EXPECT_EQ(big, INT64_MIN);
  EXPECT_FALSE(TryStrToInt64("9223372036854775808", big));
  EXPECT_FALSE(TryStrToInt64("99999999999999999999", big));
  EXPECT_THROW(StrToInt("x"), EConvertError);
}

TEST(IntegerReaders, StrictDecimal)
{
  // The strict reader takes digits with an optional minus. A plus, a blank, a prefix, an exponent
  // or a value above the 32-bit limit gives the default 7.
  struct Case {
    const char* text;
    int32_t expected;
  } cases[] = {
      {"443", 443},  {"-5", -5},  {"", 7},      {"+5", 7},        {" 5", 7},       {"5 ", 7},
      {"$10", 7},    {"0x10", 7}, {"-", 7},     {"2147483648", 7}, {"2147483647", 2147483647},
      {"007", 7},    {"1e3", 7},
  };
  for (const auto& c : cases)
    EXPECT_EQ(DecimalToIntDef(c.text, 7), c.expected) << c.text;
  EXPECT_EQ(DecimalToInt64Def("9223372036854775807", 0), INT64_MAX);
  EXPECT_EQ(DecimalToInt64Def("9223372036854775808", 1), 1);
}

TEST(Rounding, HalfToEvenAndClamped)
{
  // A tie goes to the even neighbour, so 1.5 and 2.5 both give 2; other values go to the nearest
  // integer.
  struct Case {
    double in;
    int64_t out;
  } cases[] = {{0.5, 0}, {1.5, 2}, {2.5, 2}, {-2.5, -2}, {-0.5, 0}, {-1.5, -2}, {0.49999, 0}, {2.6, 3}, {-2.6, -3}};
  for (const auto& c : cases)
    EXPECT_EQ(Round(c.in), c.out) << c.in;
  // Values outside the target range are clamped to its limits, and NaN gives 0.
  EXPECT_EQ(Round(1e300), INT64_MAX);
  EXPECT_EQ(Round(-1e300), INT64_MIN);
  EXPECT_EQ(Round(std::nan("")), 0);
  EXPECT_EQ(RoundToInt32(3e9), INT32_MAX);
  EXPECT_EQ(RoundToInt32(-3e9), INT32_MIN);
  // Trunc cuts towards zero, so -2.7 gives -2, where rounding would give -3.
  EXPECT_EQ(Trunc(-2.7), -2);
  EXPECT_EQ(Trunc(2.7), 2);
  EXPECT_EQ(TruncToInt32(1e20), INT32_MAX);
}

TEST(TextHelpers, HexDigitValues)
{
  // The rejected characters include the direct neighbours of the valid ranges in ASCII: "/" and
  // ":" around the digits, "@" and "G" around A to F, "`" and "g" around a to f.
  const std::pair<char, int> cases[] = {{'0', 0}, {'9', 9}, {'a', 10}, {'f', 15}, {'A', 10}, {'F', 15},
                                        {'g', -1}, {'G', -1}, {'/', -1}, {':', -1}, {'@', -1}, {'`', -1},
                                        {' ', -1}, {'\0', -1}, {'\xC3', -1}};
  for (const auto& [c, v] : cases)
    EXPECT_EQ(HexDigitValue(c), v) << static_cast<int>(c);
}

TEST(TextHelpers, Basics)
{
  EXPECT_EQ(IntToHex(255, 4), "00FF");
  // The digit count is a minimum: -1 is written as a 64-bit value with all 16 digits.
  EXPECT_EQ(IntToHex(-1, 2), "FFFFFFFFFFFFFFFF");
  // Only ASCII letters change case; the bytes of "é" stay as they are.
  EXPECT_EQ(UpperCase("aBc1é"), "ABC1é");
  EXPECT_EQ(LowerCase("AbC"), "abc");
  EXPECT_EQ(Trim("\t x y \r\n"), "x y");
  EXPECT_EQ(TrimView("\t x y \r\n"), "x y");
  EXPECT_EQ(TrimView(" \t\n"), "");
  EXPECT_TRUE(SameText("Host", "hOST"));
  EXPECT_FALSE(SameText("Host", "Hosts"));
  // Letters fold to upper case, so "_" (0x5F) sorts after "Z" and after "z"; a prefix sorts first.
  EXPECT_EQ(CompareText("host", "HOST"), 0);
  // The result is exactly -1, 0 or 1 in these checks, not just a number of the right sign.
  EXPECT_EQ(CompareText("Host", "Hosts"), -1);
  EXPECT_EQ(CompareText("b", "A"), 1);
  EXPECT_EQ(CompareText("z", "_"), -1);
  EXPECT_EQ(CompareText("", ""), 0);
}

}  // namespace
