/*
 * Pins the named character reference table and the functions that read it. The table is checked
 * for size, order and longest name, the legacy list against a full literal copy, and the two views
 * against each other, since each legacy name must also be found by LookupEntity. Numeric
 * references are checked apart from the table, through RemapNumericReference.
 */
#include "Quillon.HtmlEntities.h"

#include <algorithm>
#include <string>

#include <gtest/gtest.h>

TEST(HtmlEntities, TableHasTheStandardCounts)
{
  EXPECT_EQ(EntityTable.size(), 2125u);
  EXPECT_EQ(std::count_if(EntityTable.begin(), EntityTable.end(), [](const TEntityRow& r) { return r.CodePoint2 != 0; }),
            93);
  EXPECT_EQ(std::string(EntityTable.front().Name), "AElig");
  // std::string compares by byte value, so capitals come before small letters and AElig leads the
  // table. Equal neighbours would pass this check, because neither is less than the other.
  EXPECT_TRUE(std::is_sorted(EntityTable.begin(), EntityTable.end(), [](const TEntityRow& a, const TEntityRow& b) {
    return std::string(a.Name) < std::string(b.Name);
  }));
  size_t longest = 0;
  for (const auto& r : EntityTable)
    longest = std::max(longest, std::string(r.Name).size());
  EXPECT_EQ(longest, std::string("CounterClockwiseContourIntegral").size());
}

TEST(HtmlEntities, LegacyNamesAreExactlyTheStandardList)
{
  const char* const expected[] = {
      "AElig", "AMP", "Aacute", "Acirc", "Agrave", "Aring", "Atilde", "Auml", "COPY", "Ccedil", "ETH", "Eacute",
      "Ecirc", "Egrave", "Euml", "GT", "Iacute", "Icirc", "Igrave", "Iuml", "LT", "Ntilde", "Oacute", "Ocirc",
      "Ograve", "Oslash", "Otilde", "Ouml", "QUOT", "REG", "THORN", "Uacute", "Ucirc", "Ugrave", "Uuml", "Yacute",
      "aacute", "acirc", "acute", "aelig", "agrave", "amp", "aring", "atilde", "auml", "brvbar", "ccedil", "cedil",
      "cent", "copy", "curren", "deg", "divide", "eacute", "ecirc", "egrave", "eth", "euml", "frac12", "frac14",
      "frac34", "gt", "iacute", "icirc", "iexcl", "igrave", "iquest", "iuml", "laquo", "lt", "macr", "micro",
      "middot", "nbsp", "not", "ntilde", "oacute", "ocirc", "ograve", "ordf", "ordm", "oslash", "otilde", "ouml",
      "para", "plusmn", "pound", "quot", "raquo", "reg", "sect", "shy", "sup1", "sup2", "sup3", "szlig", "thorn",
      "times", "uacute", "ucirc", "ugrave", "uml", "uuml", "yacute", "yen", "yuml"};
  // Has to stop the test on a mismatch: the loop below indexes LegacyEntityNames by positions in
  // expected and would run past the end of a shorter list.
  ASSERT_EQ(LegacyEntityNames.size(), std::size(expected));
  for (size_t i = 0; i < std::size(expected); ++i) {
    EXPECT_EQ(std::string(LegacyEntityNames[i]), expected[i]);
    TQuillonEntityData d;
    EXPECT_TRUE(LookupEntity(expected[i], d)) << expected[i];
    EXPECT_TRUE(IsLegacyEntity(expected[i]));
  }
}

TEST(HtmlEntities, LookupIsExact)
{
  TQuillonEntityData d;
  ASSERT_TRUE(LookupEntity("amp", d));
  EXPECT_EQ(d.CodePoint1, 0x26);
  ASSERT_TRUE(LookupEntity("AMP", d));
  EXPECT_EQ(d.CodePoint1, 0x26);
  EXPECT_FALSE(LookupEntity("Amp", d));
  // Names are looked up bare; the closing semicolon is not part of the key.
  EXPECT_FALSE(LookupEntity("amp;", d));
  EXPECT_FALSE(LookupEntity("", d));
  ASSERT_TRUE(LookupEntity("NotEqualTilde", d));
  EXPECT_EQ(d.CodePoint1, 0x2242);
  EXPECT_EQ(d.CodePoint2, 0x338);
  ASSERT_TRUE(LookupEntity("nbsp", d));
  EXPECT_EQ(d.CodePoint1, 0xA0);
  // 0 marks a row with a single code point, which is also how the count of 93 two-character rows
  // above is taken.
  EXPECT_EQ(d.CodePoint2, 0);
  EXPECT_TRUE(IsLegacyEntity("nbsp"));
  EXPECT_TRUE(IsLegacyEntity("not"));
  EXPECT_TRUE(IsLegacyEntity("copy"));
  // Starting with the legacy name "not" is not enough; the whole name must be in the list.
  EXPECT_FALSE(IsLegacyEntity("notin"));
  EXPECT_FALSE(IsLegacyEntity("hellip"));
}

TEST(HtmlEntities, NumericRemap)
{
  // Values in 128 to 159 are remapped where a replacement exists (128 gives 0x20AC) and otherwise
  // stay as they are (129). Zero, surrogates and values above 0x10FFFF give U+FFFD.
  struct {
    int64_t in;
    int32_t out;
  } cases[] = {{128, 0x20AC}, {129, 129}, {141, 141}, {143, 143}, {144, 144}, {157, 157}, {150, 0x2013},
               {159, 0x178},  {0, 0xFFFD}, {0xD800, 0xFFFD}, {0xDFFF, 0xFFFD}, {0x110000, 0xFFFD},
               {127, 127},    {0xFFFF, 0xFFFF}, {0x10FFFF, 0x10FFFF}, {0x0D, 0x0D}, {65, 65}};
  for (const auto& c : cases)
    EXPECT_EQ(RemapNumericReference(c.in), c.out) << c.in;
}
