/*
 * Checks conversion between UTF-8 and UTF-16: well-formed text survives the round trip, and
 * ill-formed input turns into U+FFFD instead of raising.
 */
#include <gtest/gtest.h>

#include "Base.Unicode.h"

namespace {

TEST(Unicode, RoundTripsWellFormedText)
{
  // The last text is U+FFFD itself, which is valid input.
  const std::string texts[] = {"", "plain", "Grüße", "日本語", "\xF0\x9F\x98\x80 smile", "\xEF\xBF\xBD"};
  for (const auto& t : texts) {
    EXPECT_TRUE(IsValidUtf8(t)) << t;
    EXPECT_EQ(Utf16ToUtf8(Utf8ToUtf16(t)), t) << t;
  }
  std::u16string pair = Utf8ToUtf16("\xF0\x9F\x98\x80");  // U+1F600
  ASSERT_EQ(pair.size(), 2u);
  // 0x1F600 less 0x10000 is 0xF600. Its upper ten bits, 0x3D, are added to 0xD800, and the lower
  // ten, 0x200, to 0xDC00.
  EXPECT_EQ(pair[0], 0xD83D);
  EXPECT_EQ(pair[1], 0xDE00);
}

TEST(Unicode, IllFormedInputBecomesReplacementCharacters)
{
  // A truncated but valid beginning becomes one replacement: E2 82 gives one. Bytes that cannot
  // belong together give one each: 80 may not follow E0, so E0 80 AF gives three.
  struct Case {
    std::string in;
    std::u16string out;
  } cases[] = {
      {"\x80", u"\uFFFD"},
      {"a\xC3", u"a\uFFFD"},                           // truncated two-byte form
      {"\xC0\xAF", u"\uFFFD\uFFFD"},                   // overlong
      {"\xE0\x80\xAF", u"\uFFFD\uFFFD\uFFFD"},         // overlong three-byte
      {"\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},         // encoded surrogate
      {"\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"},  // above U+10FFFF
      {"\xE2\x82x", u"\uFFFDx"},                       // maximal subpart of three-byte form
      {"\xF0\x9F\x98", u"\uFFFD"},
      {"\xFF", u"\uFFFD"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Utf8ToUtf16(c.in), c.out);
    EXPECT_FALSE(IsValidUtf8(c.in));
  }
  EXPECT_EQ(Utf16ToUtf8(std::u16string(1, char16_t(0xD800))), "\xEF\xBF\xBD");
  EXPECT_EQ(Utf16ToUtf8(std::u16string(1, char16_t(0xDC00)) + u"a"), "\xEF\xBF\xBD" "a");
  // The first high surrogate has no partner and is replaced; the second pairs with DE00.
  EXPECT_EQ(Utf16ToUtf8(u"\xD83D\xD83D\xDE00"), "\xEF\xBF\xBD\xF0\x9F\x98\x80");
}

}  // namespace
