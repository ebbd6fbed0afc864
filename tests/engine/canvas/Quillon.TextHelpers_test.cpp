// The engine's shared text helpers: ASCII keywords, lists, tokens, UTF-8 and clusters.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Quillon.FontDescription.h"

namespace {

std::string Bytes(std::initializer_list<int> bytes)
{
  std::string s;
  for (int b : bytes)
    s += static_cast<char>(b);
  return s;
}

std::vector<char32_t> DecodeAll(const std::string& s)
{
  std::vector<char32_t> out;
  size_t pos = 0;
  while (pos < s.size())
    out.push_back(DecodeUtf8Char(s, pos));
  return out;
}

std::string Encode(const std::vector<char32_t>& cps)
{
  std::string s;
  for (char32_t c : cps)
    AppendUtf8Char(s, c);
  return s;
}

constexpr char32_t R = 0xFFFD;

}  // namespace

TEST(TextHelpers, AsciiCaseFoldingTouchesOnlyAsciiLetters)
{
  EXPECT_EQ(AsciiLowerCase("Hello-WORLD_09"), "hello-world_09");
  // Bytes of UTF-8 sequences (and the Latin-1 range they overlap) stay as they are.
  EXPECT_EQ(AsciiLowerCase("\xC3\x89T\xC3\xA9"), "\xC3\x89t\xC3\xA9");
  EXPECT_EQ(AsciiLowerCase(""), "");
  EXPECT_EQ(AsciiLowerChar('@'), '@');
  EXPECT_EQ(AsciiLowerChar('['), '[');
  EXPECT_EQ(AsciiLowerChar('Z'), 'z');

  EXPECT_TRUE(SameTextAscii("ReBeccaPurple", "rebeccapurple"));
  EXPECT_FALSE(SameTextAscii("abc", "abcd"));
  EXPECT_FALSE(SameTextAscii("\xC3\x89", "\xC3\xA9"));  // no Unicode folding
  EXPECT_TRUE(EqualsLowerCase("DIV", "div"));
  // The second text is taken as already lower case and is not folded.
  EXPECT_FALSE(EqualsLowerCase("div", "DIV"));
  EXPECT_FALSE(EqualsLowerCase("div", "di"));
}

// Both run on every keyword and every piece of document text: a string handed over that needs
// no change comes back as the same buffer.
TEST(TextHelpers, UnchangedTextIsHandedBackWithoutACopy)
{
  std::string lower(100, 'a');
  const char* buffer = lower.data();
  const std::string folded = AsciiLowerCase(std::move(lower));
  EXPECT_EQ(folded.data(), buffer);
  std::string text(50, 'x');
  text += "\xE2\x82\xAC";
  buffer = text.data();
  const std::string clean = SanitizeUtf8(std::move(text));
  EXPECT_EQ(clean.data(), buffer);
}

TEST(TextHelpers, TrimAndLeadingRuns)
{
  EXPECT_EQ(TrimCharSet(" \t red \n", " \n\r\t\f"), "red");
  EXPECT_EQ(TrimCharSet("   ", " "), "");
  EXPECT_EQ(TrimCharSet("", " "), "");
  EXPECT_EQ(TrimCharSet("xxaxbxx", "x"), "axb");
  EXPECT_EQ(LeadingDigits("120px"), "120");
  EXPECT_EQ(LeadingDigits("12.5"), "12");
  EXPECT_EQ(LeadingDigits("px"), "");
  EXPECT_EQ(LeadingDigits("007"), "007");
  EXPECT_EQ(LeadingNumber("12.5%"), "12.5");
  EXPECT_EQ(LeadingNumber(".5.1x"), ".5.1");
  EXPECT_EQ(LeadingNumber("-1"), "");
}

TEST(TextHelpers, MatchesAtCountsNegativePositionsFromTheEnd)
{
  struct Case {
    std::ptrdiff_t pos;
    const char* sub;
    bool expected;
  } cases[] = {
      {-2, "bc", true}, {-1, "c", true}, {-3, "abc", true}, {-4, "a", false},  // before the start
      {0, "a", true},   {0, "c", false}, {1, "bc", true},   {2, "cd", false},  // runs past the end
      {3, "", true},    {4, "", false},  {-1, "cd", false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(MatchesAt("abc", c.pos, c.sub), c.expected) << c.pos << " " << c.sub;
  EXPECT_TRUE(EqualsSubstringAt("border-left", 7, 4, "left"));
  EXPECT_FALSE(EqualsSubstringAt("border-left", 7, 3, "left"));
  EXPECT_FALSE(EqualsSubstringAt("border-left", 9, 4, "left"));
  EXPECT_FALSE(EqualsSubstringAt("ab", 5, 0, ""));
}

TEST(TextHelpers, DelimitedListsCompareItemsExactly)
{
  EXPECT_EQ(IndexOfDelimited("b", "a;b;c", -1, ';'), 1);
  EXPECT_EQ(IndexOfDelimited("a", "a;b;c", -1, ';'), 0);
  EXPECT_EQ(IndexOfDelimited("c", "a;b;c", -1, ';'), 2);
  EXPECT_EQ(IndexOfDelimited("", "a;b;c", 7, ';'), 7);
  EXPECT_EQ(IndexOfDelimited("a", "", 7, ';'), 7);
  EXPECT_EQ(IndexOfDelimited("B", "a;b;c", -1, ';'), -1);     // exact, no folding
  EXPECT_EQ(IndexOfDelimited("b", "a; b;c", -1, ';'), -1);    // items are not trimmed
  EXPECT_EQ(IndexOfDelimited("c", "a;;c", -1, ';'), 2);       // empty items count
  EXPECT_EQ(IndexOfDelimited("ab", "a;b", -1, ';'), -1);
  EXPECT_TRUE(ContainsDelimited("solid", "none|solid|dashed", '|'));
  EXPECT_FALSE(ContainsDelimited("soli", "none|solid|dashed", '|'));
}

TEST(TextHelpers, FindClosingBracketFollowsNesting)
{
  EXPECT_EQ(FindClosingBracket("f(a(b)c)d", 1, '(', ')'), 7u);
  EXPECT_EQ(FindClosingBracket("f(a(b)c)d", 3, '(', ')'), 5u);
  EXPECT_EQ(FindClosingBracket("f(a(b)c", 1, '(', ')'), std::string::npos);
  EXPECT_EQ(FindClosingBracket("(a)", 3, '(', ')'), std::string::npos);
  EXPECT_EQ(FindClosingBracket("(a)", 99, '(', ')'), std::string::npos);
}

TEST(TextHelpers, SplitStringKeepsQuotedRunsAndKeptDelimiters)
{
  struct Case {
    const char* text;
    const char* delims;
    const char* keep;
    const char* quotes;
    std::vector<std::string> tokens;
  } cases[] = {
      // The example of a quoted run with a kept comma.
      {"a, \"b c\" d", " \"", ",", "\"", {"a", ",", "\"b c\"", "d"}},
      {"  x \t y  ", " \t", "", "", {"x", "y"}},
      {"a,,b,", "", ",", "", {"a", ",", ",", "b", ","}},
      // Brackets among the quotes run to their matching closer, nested ones included.
      {"rgb(1, (2), 3), red", ", (", "", "(", {"rgb(1, (2), 3)", "red"}},
      {"url(a b", " (", "", "(", {"url(a b"}},  // unclosed: the rest is one token
      {"'a b' 'c", " '", "", "'", {"'a b'", "'c"}},
      {"x[1 2]y z", " [", "", "[", {"x[1 2]y", "z"}},
      {"", " ", "", "", {}},
      {"a b", "", "", "", {"a b"}},  // no delimiters: nothing happens
  };
  for (const Case& c : cases) {
    std::vector<std::string> list;
    SplitString(c.text, list, c.delims, c.keep, c.quotes);
    if (c.delims[0] == 0 && c.keep[0] == 0)
      EXPECT_TRUE(list.empty()) << c.text;
    else
      EXPECT_EQ(list, c.tokens) << c.text;
  }
  std::vector<std::string> list{"kept"};
  SplitString("a b", list, " ", "", "");
  EXPECT_EQ(list, (std::vector<std::string>{"kept", "a", "b"}));
}

TEST(TextHelpers, NormalizeHexColorFollowsTheLegacyAttributeRule)
{
  EXPECT_EQ(NormalizeHexColor("ffffff"), "#ffffff");
  EXPECT_EQ(NormalizeHexColor("fff"), "#0f0f0f");
  EXPECT_EQ(NormalizeHexColor("abc"), "#0a0b0c");
  EXPECT_EQ(NormalizeHexColor(" \tABC123\n"), "#ABC123");
  EXPECT_EQ(NormalizeHexColor("#fff"), "#fff");
  EXPECT_EQ(NormalizeHexColor("fffg"), "fffg");
  EXPECT_EQ(NormalizeHexColor("ffff"), "ffff");
  EXPECT_EQ(NormalizeHexColor("  red "), "red");
}

// The examples of U+FFFD substitution of maximal subparts in the Unicode Standard, chapter 3.9.
TEST(TextHelpers, DecodeUtf8CharMatchesTheStandardsMaximalSubpartExamples)
{
  struct Case {
    const char* name;
    std::string bytes;
    std::vector<char32_t> expected;
  } cases[] = {
      {"Table 3-8 (use of U+FFFD)",
       Bytes({0x61, 0xF1, 0x80, 0x80, 0xE1, 0x80, 0xC2, 0x62, 0x80, 0x63, 0x80, 0xBF, 0x64}),
       {0x61, R, R, R, 0x62, R, 0x63, R, R, 0x64}},
      {"non-shortest forms", Bytes({0xC0, 0xAF, 0xE0, 0x80, 0xBF, 0xF0, 0x81, 0x82, 0x41}),
       {R, R, R, R, R, R, R, R, 0x41}},
      {"surrogates", Bytes({0xED, 0xA0, 0x80, 0xED, 0xBF, 0xBF, 0xED, 0xAF, 0x41}), {R, R, R, R, R, R, R, R, 0x41}},
      {"other ill-formed", Bytes({0xF4, 0x91, 0x92, 0x93, 0xFF, 0x41, 0x80, 0xBF, 0x42}),
       {R, R, R, R, R, 0x41, R, R, 0x42}},
      {"truncated", Bytes({0xE1, 0x80, 0xE2, 0xF0, 0x91, 0x92, 0xF1, 0xBF, 0x41}), {R, R, R, R, 0x41}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(DecodeAll(c.bytes), c.expected) << c.name;
}

TEST(TextHelpers, DecodeUtf8CharConsumesOneMaximalSubpart)
{
  struct Case {
    std::string bytes;
    char32_t cp;
    size_t length;
  } cases[] = {
      // Well-formed boundaries.
      {Bytes({0x00}), 0, 1}, {Bytes({0x7F}), 0x7F, 1}, {Bytes({0xC2, 0x80}), 0x80, 2},
      {Bytes({0xDF, 0xBF}), 0x7FF, 2}, {Bytes({0xE0, 0xA0, 0x80}), 0x800, 3},
      {Bytes({0xED, 0x9F, 0xBF}), 0xD7FF, 3}, {Bytes({0xEE, 0x80, 0x80}), 0xE000, 3},
      {Bytes({0xEF, 0xBF, 0xBD}), 0xFFFD, 3}, {Bytes({0xEF, 0xBF, 0xBF}), 0xFFFF, 3},
      {Bytes({0xF0, 0x90, 0x80, 0x80}), 0x10000, 4}, {Bytes({0xF4, 0x8F, 0xBF, 0xBF}), 0x10FFFF, 4},
      // Bytes that cannot start a sequence go alone.
      {Bytes({0x80, 0x80}), R, 1}, {Bytes({0xBF}), R, 1}, {Bytes({0xC0, 0x80}), R, 1},
      {Bytes({0xC1, 0xBF}), R, 1}, {Bytes({0xF5, 0x80, 0x80, 0x80}), R, 1}, {Bytes({0xFF}), R, 1},
      // Second-byte ranges that refuse overlong forms, surrogates and values above U+10FFFF.
      {Bytes({0xE0, 0x80, 0x80}), R, 1}, {Bytes({0xE0, 0x9F, 0xBF}), R, 1}, {Bytes({0xED, 0xA0, 0x80}), R, 1},
      {Bytes({0xF0, 0x80, 0x80, 0x80}), R, 1}, {Bytes({0xF0, 0x8F, 0xBF, 0xBF}), R, 1},
      {Bytes({0xF4, 0x90, 0x80, 0x80}), R, 1},
      // A sequence cut short stops before the byte that cannot continue it, or at the end.
      {Bytes({0xC2}), R, 1}, {Bytes({0xC2, 0x41}), R, 1}, {Bytes({0xE1, 0x80}), R, 2},
      {Bytes({0xE1, 0x80, 0x41}), R, 2}, {Bytes({0xF1, 0x80, 0x80}), R, 3},
      {Bytes({0xF1, 0x80, 0x80, 0xC2}), R, 3}, {Bytes({0xE0, 0xA0, 0xC0}), R, 2},
  };
  for (const Case& c : cases) {
    size_t pos = 0;
    EXPECT_EQ(DecodeUtf8Char(c.bytes, pos), c.cp) << ::testing::PrintToString(c.bytes);
    EXPECT_EQ(pos, c.length) << ::testing::PrintToString(c.bytes);
  }
  // The next call after E0 80 80 starts on the first 80.
  std::string s = Bytes({0xE0, 0x80, 0x80});
  size_t pos = 0;
  DecodeUtf8Char(s, pos);
  EXPECT_EQ(pos, 1u);
  // Past the end: 0, and the position stays.
  pos = 3;
  EXPECT_EQ(DecodeUtf8Char(s, pos), 0u);
  EXPECT_EQ(pos, 3u);
  pos = 10;
  EXPECT_EQ(DecodeUtf8Char(s, pos), 0u);
  EXPECT_EQ(pos, 10u);
}

TEST(TextHelpers, AppendUtf8CharRoundTripsEveryScalarValue)
{
  std::string s;
  AppendUtf8Char(s, 0xD800);
  AppendUtf8Char(s, 0xDFFF);
  AppendUtf8Char(s, 0x110000);
  AppendUtf8Char(s, 0xFFFFFFFF);
  EXPECT_EQ(s, "");
  AppendUtf8Char(s, 0);
  EXPECT_EQ(s, std::string(1, '\0'));
  s.clear();
  AppendUtf8Char(s, 0x10FFFF);
  EXPECT_EQ(s, Bytes({0xF4, 0x8F, 0xBF, 0xBF}));

  for (char32_t c = 0; c <= 0x10FFFF; ++c) {
    if (c == 0xD800)
      c = 0xE000;
    std::string one;
    AppendUtf8Char(one, c);
    size_t pos = 0;
    ASSERT_EQ(DecodeUtf8Char(one, pos), c);
    ASSERT_EQ(pos, one.size());
  }
}

TEST(TextHelpers, SanitizeUtf8ReplacesEachIllFormedSubpart)
{
  EXPECT_EQ(SanitizeUtf8(Bytes({0x61, 0xFF, 0x62})), Bytes({0x61, 0xEF, 0xBF, 0xBD, 0x62}));
  const std::string good = "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80 \xEF\xBF\xBD";
  EXPECT_EQ(SanitizeUtf8(good), good);
  EXPECT_TRUE(IsWellFormedUtf8(good));
  EXPECT_EQ(SanitizeUtf8(""), "");
  // One replacement per maximal subpart: the truncated E1 80 is one, C0 and AF two.
  EXPECT_EQ(SanitizeUtf8(Bytes({0xE1, 0x80, 0xC0, 0xAF, 0x41, 0xF0, 0x9F})),
            "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD" "A\xEF\xBF\xBD");
  EXPECT_FALSE(IsWellFormedUtf8(Bytes({0xED, 0xA0, 0x80})));
  // A sequence cut short after three bytes is as long as a literal U+FFFD, and still ill-formed.
  EXPECT_FALSE(IsWellFormedUtf8(Bytes({0xF1, 0x80, 0x80})));
  EXPECT_FALSE(IsWellFormedUtf8(Bytes({0xF1, 0x80, 0x80, 0x41})));
  EXPECT_EQ(SanitizeUtf8(Bytes({0xF1, 0x80, 0x80, 0x41})), "\xEF\xBF\xBD" "A");
  // The result is always well-formed and decodes to the same code points.
  const std::string bad = Bytes({0x61, 0xF1, 0x80, 0x80, 0xE1, 0x80, 0xC2, 0x62, 0x80, 0x63, 0x80, 0xBF, 0x64});
  EXPECT_EQ(SanitizeUtf8(bad), "a\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD" "b\xEF\xBF\xBD" "c\xEF\xBF\xBD\xEF\xBF\xBD" "d");
  EXPECT_TRUE(IsWellFormedUtf8(SanitizeUtf8(bad)));
  EXPECT_EQ(DecodeAll(SanitizeUtf8(bad)), DecodeAll(bad));
}

TEST(TextHelpers, Utf8SeekCharStartStepsBackOneCharacter)
{
  const std::string s = "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80";  // a é € 😀: starts 0, 1, 3, 6; size 10
  const size_t starts[] = {6, 3, 1, 0, 0};
  size_t pos = s.size();
  for (size_t expected : starts) {
    Utf8SeekCharStart(s, pos);
    EXPECT_EQ(pos, expected);
  }
  pos = 8;  // inside the emoji
  Utf8SeekCharStart(s, pos);
  EXPECT_EQ(pos, 6u);
  pos = 99;  // past the end counts as the end
  Utf8SeekCharStart(s, pos);
  EXPECT_EQ(pos, 6u);
  // Stray continuation bytes at the start never move the position below 0.
  const std::string stray = Bytes({0x80, 0x80, 0x80});
  pos = 3;
  Utf8SeekCharStart(stray, pos);
  EXPECT_EQ(pos, 0u);
}

TEST(TextHelpers, Utf8AdvanceUtf16CountsSupplementaryCharactersTwice)
{
  const std::string s = "a\xC3\xA9\xF0\x9F\x98\x80z";  // a é 😀 z: UTF-16 units 1, 1, 2, 1
  EXPECT_EQ(Utf8AdvanceUtf16(s, 0, 0), 0u);
  EXPECT_EQ(Utf8AdvanceUtf16(s, 0, 1), 1u);
  EXPECT_EQ(Utf8AdvanceUtf16(s, 0, 2), 3u);
  EXPECT_EQ(Utf8AdvanceUtf16(s, 0, 4), 7u);
  EXPECT_EQ(Utf8AdvanceUtf16(s, 0, 5), 8u);
  EXPECT_EQ(Utf8AdvanceUtf16(s, 0, 50), 8u);
  EXPECT_EQ(Utf8AdvanceUtf16(s, 3, 2), 7u);
  EXPECT_EQ(Utf8AdvanceUtf16(s, 9, 2), 9u);
}

TEST(TextHelpers, HangulTypesAndPairs)
{
  struct Case {
    char32_t cp;
    uint8_t type;
  } cases[] = {
      {0x1100, 1}, {0x115F, 1}, {0xA960, 1}, {0xA97C, 1}, {0xA97D, 0}, {0x1160, 2}, {0x11A7, 2},
      {0xD7B0, 2}, {0xD7C6, 2}, {0x11A8, 3}, {0x11FF, 3}, {0xD7CB, 3}, {0xD7FB, 3}, {0xD7C7, 0},
      {0xAC00, 4}, {0xAC01, 5}, {0xAC1C, 4}, {0xD7A3, 5}, {0xD7A4, 0}, {0x302E, 6}, {0x302F, 6},
      {0x3030, 0}, {'A', 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(GetHangulType(c.cp), c.type) << std::hex << static_cast<uint32_t>(c.cp);
  EXPECT_TRUE(IsHangulClusterPair(0x1100, 0x1100));   // L L
  EXPECT_TRUE(IsHangulClusterPair(0x1100, 0xAC01));   // L LVT
  EXPECT_FALSE(IsHangulClusterPair(0x1100, 0x11A8));  // L T
  EXPECT_TRUE(IsHangulClusterPair(0xAC00, 0x11A8));   // LV T
  EXPECT_TRUE(IsHangulClusterPair(0x1160, 0x302E));   // V tone
  EXPECT_FALSE(IsHangulClusterPair(0xAC01, 0x1160));  // LVT V
  EXPECT_TRUE(IsHangulClusterPair(0xAC01, 0x11A8));   // LVT T
  EXPECT_FALSE(IsHangulClusterPair('a', 0x1160));
}

TEST(TextHelpers, CjkClasses)
{
  struct Case {
    char32_t cp;
    uint8_t cls, breakCls;
  } cases[] = {
      {'A', 0, 0},     {0x10FF, 0, 0},  {0x4E00, 1, 1},  {0x9FFF, 1, 1},  {0x3400, 1, 1},  {0x4DBF, 1, 1},
      {0x3040, 1, 1},  {0x30FF, 1, 1},  {0xFF01, 1, 1},  {0xFF60, 1, 1},  {0xFFE0, 1, 1},  {0xFFE6, 1, 1},
      {0x1100, 2, 2},  {0xAC00, 2, 2},  {0x3130, 2, 2},  {0x318F, 2, 2},  {0xFFA0, 2, 2},  {0xFFDC, 2, 2},
      {0x302E, 2, 2},  {0x200B, 0, 1},  {0x3000, 0, 1},  {0xF900, 0, 1},  {0xFAFF, 0, 1},  {0xFF66, 0, 1},
      {0xFF9F, 0, 1},  {0x20000, 0, 1}, {0x3FFFF, 0, 1}, {0x40000, 0, 0}, {0x1FFFF, 0, 0}, {0xFFE7, 0, 0},
      {0x2FFF, 0, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(GetCjkClass(c.cp), c.cls) << std::hex << static_cast<uint32_t>(c.cp);
    EXPECT_EQ(GetCjkBreakClass(c.cp), c.breakCls) << std::hex << static_cast<uint32_t>(c.cp);
  }
}

TEST(TextHelpers, GraphemeExtendTable)
{
  // The first ranges, some well-known members and the characters that have rules of their own.
  for (char32_t c : {0x0300, 0x036F, 0x0483, 0x0489, 0x0591, 0x05BD, 0x200C, 0x200D, 0xFE0F, 0xFF9E,
                     0x1F3FB, 0x1F3FF, 0xE0020, 0xE007F, 0xE0100, 0xE01EF, 0x0E33})
    EXPECT_TRUE(IsGraphemeExtend(c)) << std::hex << static_cast<uint32_t>(c);
  for (char32_t c : {0x0000, 0x0041, 0x02FF, 0x0370, 0x05BE, 0x1F1E6, 0x1100, 0x1160, 0x11A8, 0xAC00,
                     0x1F600, 0xE01F0, 0x10FFFF})
    EXPECT_FALSE(IsGraphemeExtend(c)) << std::hex << static_cast<uint32_t>(c);
}

TEST(TextHelpers, NextGraphemePosSteps)
{
  struct Case {
    const char* name;
    std::vector<char32_t> text;
    size_t clusterCodePoints;  // code points in the first cluster
  } cases[] = {
      {"e + combining acute", {'e', 0x0301, 'x'}, 2},
      {"two regional indicators", {0x1F1E9, 0x1F1EA}, 2},
      {"three regional indicators", {0x1F1E9, 0x1F1EA, 0x1F1EB}, 2},
      {"CR LF", {0x0D, 0x0A, 'a'}, 2},
      {"LF CR", {0x0A, 0x0D}, 1},
      {"Hangul L V T", {0x1100, 0x1161, 0x11A8, 'a'}, 3},
      {"joiner sequence", {0x1F468, 0x200D, 0x1F469, 0x200D, 0x1F467}, 5},
      {"skin tone", {0x1F44D, 0x1F3FD, 0x1F44D}, 2},
      {"variation selector", {0x2764, 0xFE0F, 'a'}, 2},
      {"plain letters", {'a', 'b'}, 1},
      {"regional indicator after a mark does not pair", {0x1F1E9, 0x0301, 0x1F1EA}, 2},
  };
  for (const Case& c : cases) {
    const std::string s = Encode(c.text);
    const std::string first =
        Encode(std::vector<char32_t>(c.text.begin(), c.text.begin() + static_cast<long>(c.clusterCodePoints)));
    EXPECT_EQ(NextGraphemePos(s, 0), first.size()) << c.name;
  }
  const std::string s = "ab";
  EXPECT_EQ(NextGraphemePos(s, 2), 2u);
  EXPECT_EQ(NextGraphemePos(s, 7), 7u);
  // Ill-formed bytes are clusters of their own, one per maximal subpart.
  const std::string bad = Bytes({0xE1, 0x80, 0xCC, 0x81});  // truncated sequence, then U+0301
  EXPECT_EQ(NextGraphemePos(bad, 0), 4u);
}

namespace {

// Plain arrays, so the table is constant data rather than hundreds of constructed vectors;
// unused places stay 0 (U+0000 does not occur in the table).
struct GraphemeCluster {
  char32_t CodePoints[8];
};
struct GraphemeCase {
  GraphemeCluster Clusters[8];
};

const GraphemeCase GraphemeCases[] = {
#define WL_GRAPHEME_CASES
#include "GraphemeBreakCases.inc"
#undef WL_GRAPHEME_CASES
};

struct LeftOut {
  const char* Rule;
  int Count;
};

const LeftOut GraphemeLeftOut[] = {
#define WL_GRAPHEME_LEFT_OUT
#include "GraphemeBreakCases.inc"
#undef WL_GRAPHEME_LEFT_OUT
};

}  // namespace

// The cases of the standard's GraphemeBreakTest.txt that the simplified rules are meant to meet;
// the generator leaves out, by rule, the ones that depend on what those rules do not model.
TEST(TextHelpers, NextGraphemePosMeetsTheStandardsTestCases)
{
  int leftOut = 0;
  for (const LeftOut& l : GraphemeLeftOut) {
    leftOut += l.Count;
    ::testing::Test::RecordProperty(l.Rule, l.Count);
  }
  ASSERT_GT(std::size(GraphemeCases), 400u) << "Unicode " << WL_GRAPHEME_UNICODE_VERSION;
  EXPECT_LT(leftOut, 150);
  for (const GraphemeCase& c : GraphemeCases) {
    std::string text;
    std::vector<size_t> ends;
    std::vector<std::vector<char32_t>> clusters;
    for (const GraphemeCluster& cluster : c.Clusters) {
      if (cluster.CodePoints[0] == 0)
        break;
      clusters.emplace_back();
      for (char32_t cp : cluster.CodePoints) {
        if (cp == 0)
          break;
        AppendUtf8Char(text, cp);
        clusters.back().push_back(cp);
      }
      ends.push_back(text.size());
    }
    std::vector<size_t> got;
    for (size_t pos = 0; pos < text.size();) {
      const size_t next = NextGraphemePos(text, pos);
      ASSERT_GT(next, pos);
      got.push_back(next);
      pos = next;
    }
    EXPECT_EQ(got, ends) << ::testing::PrintToString(clusters);
  }
}
