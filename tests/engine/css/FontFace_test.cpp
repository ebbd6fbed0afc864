/*
 * Checks how a font-face block becomes an entry and how a family name is read out of raw font
 * bytes. Face takes a block through tokenizing and nesting to ParseFontFace, and gives null when
 * the entry is unusable. MakeFont writes a small font file field by field, so the reader can be
 * given chosen records, wrong offsets and files cut short. The last test compares names from
 * installed fonts with what fontconfig reports, and is skipped where the tool or the fonts are
 * absent.
 */
#include "Quillon.FontFace.h"

#include <filesystem>
#include <sstream>

#include <gtest/gtest.h>

#include "Quillon.CssParser.h"
#include "TestSupport.h"

namespace {

std::unique_ptr<TQuillonFontFaceEntry> Face(const std::string& block)
{
  auto tokens = TQuillonCssTokenizer::Tokenize(block);
  NestCssTokens(*tokens);
  return ParseFontFace(*tokens, "http://example.org/css/");
}

struct NameRecord {
  uint16_t Platform, Encoding, Language, NameId;
  std::string Bytes;
};

// Writes the low 16 bits with the high byte first, the order font files use. The string must
// already reach to at + 1, as it is not grown here.
void Put16(std::string& s, size_t at, uint32_t v)
{
  s[at] = static_cast<char>(v >> 8);
  s[at + 1] = static_cast<char>(v);
}

void Put32(std::string& s, size_t at, uint32_t v)
{
  Put16(s, at, v >> 16);
  Put16(s, at + 2, v & 0xFFFF);
}

// An sfnt file with a "head" record and a "name" table holding the records.
std::string MakeFont(const std::vector<NameRecord>& records, uint32_t nameOffsetOverride = 0)
{
  // A 12-byte header and two 16-byte table records make 44 bytes, so the name table starts at
  // offset 44. The checksum and length fields of both records stay zero.
  std::string f(12 + 32, '\0');
  Put16(f, 4, 2);
  f.replace(12, 4, "head");
  f.replace(28, 4, "name");
  const size_t nameOffset = f.size();
  Put32(f, 28 + 8, nameOffsetOverride ? nameOffsetOverride : static_cast<uint32_t>(nameOffset));
  std::string table(6 + 12 * records.size(), '\0');
  Put16(table, 2, static_cast<uint32_t>(records.size()));
  // The strings follow straight after the 6-byte header and the 12-byte records, so the table's
  // size at this point is the offset where they start.
  Put16(table, 4, static_cast<uint32_t>(table.size()));
  std::string storage;
  for (size_t i = 0; i < records.size(); ++i) {
    const size_t r = 6 + 12 * i;
    Put16(table, r, records[i].Platform);
    Put16(table, r + 2, records[i].Encoding);
    Put16(table, r + 4, records[i].Language);
    Put16(table, r + 6, records[i].NameId);
    Put16(table, r + 8, static_cast<uint32_t>(records[i].Bytes.size()));
    // Taken before the bytes are added, so it is where this string begins: after "Mac" the next
    // one gets 3.
    Put16(table, r + 10, static_cast<uint32_t>(storage.size()));
    storage += records[i].Bytes;
  }
  return f + table + storage;
}

std::string Utf16Be(std::u16string s)
{
  std::string out;
  // A character beyond the BMP is already two units in the string, so it comes out as four bytes.
  for (char16_t c : s) {
    out += static_cast<char>(c >> 8);
    out += static_cast<char>(c & 0xFF);
  }
  return out;
}

std::string Name(const std::string& data)
{
  return ReadFontFamilyName(data.data(), data.size());
}

}  // namespace

TEST(FontFace, Descriptors)
{
  auto e = Face("font-family: My Font; src: url(a.ttf)");
  ASSERT_TRUE(e);
  EXPECT_EQ(e->Family, "My Font");
  ASSERT_EQ(e->Sources.size(), 1u);
  EXPECT_EQ(e->Sources[0].Url, "a.ttf");
  EXPECT_EQ(e->Sources[0].Format, "");
  EXPECT_EQ(e->BaseUrl, "http://example.org/css/");
  EXPECT_EQ(e->Weight, 400);
  EXPECT_FALSE(e->Italic);
  EXPECT_EQ(Face("font-family: 'My Font'; src: url(a.ttf)")->Family, "My Font");
  EXPECT_EQ(Face("font-family: \"Q\" x; src: url(a.ttf)")->Family, "Q");

  // local() is passed over, so four sources leave three, in their order. The format name is
  // lowered.
  e = Face("font-family: F; src: local(X), url('a.woff2') format('woff2'), url(b.ttf) format('TrueType'), "
           "URL(\"c.otf\")");
  ASSERT_TRUE(e);
  ASSERT_EQ(e->Sources.size(), 3u);
  EXPECT_EQ(e->Sources[0].Url, "a.woff2");
  EXPECT_EQ(e->Sources[0].Format, "woff2");
  EXPECT_EQ(e->Sources[1].Url, "b.ttf");
  EXPECT_EQ(e->Sources[1].Format, "truetype");
  EXPECT_EQ(e->Sources[2].Url, "c.otf");

  // Weights from 1 to 1000 are rounded with halves going to even: 550.5 gives 550 and 551.5 gives
  // 552. The range is tested before rounding, since 0.6 falls back to 400 instead of becoming 1.
  struct Weight {
    const char* value;
    int32_t expected;
  } weights[] = {{"bold", 700},  {"BOLD", 700},    {"normal", 400}, {"550.5", 550}, {"551.5", 552},
                 {"0", 400},     {"1001", 400},    {"bolder", 400}, {"1", 1},       {"1000", 1000},
                 {"300", 300},   {"0.6", 400},     {"1e3", 1000},   {"'700'", 400}};
  for (const Weight& w : weights)
    EXPECT_EQ(Face(std::string("font-family: F; src: url(a); font-weight: ") + w.value)->Weight, w.expected)
        << w.value;
  EXPECT_TRUE(Face("font-family: F; src: url(a); font-style: oblique 10deg")->Italic);
  EXPECT_TRUE(Face("font-family: F; src: url(a); font-style: ITALIC")->Italic);
  EXPECT_FALSE(Face("font-family: F; src: url(a); font-style: italic; font-style: normal")->Italic);

  // An entry needs both a family that is not empty and at least one url() source.
  EXPECT_FALSE(Face("font-family: F; src: local(X)"));
  EXPECT_FALSE(Face("src: url(a.ttf)"));
  EXPECT_FALSE(Face("font-family: ''; src: url(a.ttf)"));
  EXPECT_FALSE(Face(""));
}

TEST(FontFace, StripQuotes)
{
  EXPECT_EQ(StripQuotes("'a b'"), "a b");
  EXPECT_EQ(StripQuotes("\"x\""), "x");
  EXPECT_EQ(StripQuotes("'x\""), "'x\"");
  EXPECT_EQ(StripQuotes("'"), "'");
  EXPECT_EQ(StripQuotes("''"), "");
  EXPECT_EQ(StripQuotes("plain"), "plain");
}

TEST(FontFace, ReadFontFamilyNameFromBuiltFonts)
{
  const std::string abc = Utf16Be(u"Abc");
  // A CJK family with a character beyond the BMP (a surrogate pair).
  const std::string cjk = Utf16Be(u"\u660E\u671D\U00020BB7");
  const std::string macRoman = "Caf\x8E \xA5";  // é and •
  // Name id 1 is the one read. A (3,1) record wins over an earlier (1,0) one, and of two (1,0)
  // records the first is used. An offset near 0xFFFFFFFF would wrap if the reader added to it in
  // 32 bits.
  struct Case {
    const char* what;
    std::string data;
    std::string expected;
  } cases[] = {
      {"eleven bytes", std::string(11, '\0'), ""},
      {"(3,1) Abc", MakeFont({{3, 1, 0x409, 1, abc}}), "Abc"},
      {"(3,1) CJK", MakeFont({{3, 1, 0x804, 1, cjk}}), "\u660E\u671D\U00020BB7"},
      {"lone surrogate", MakeFont({{3, 1, 0x409, 1, Utf16Be(u"A") + std::string("\xD8\x00", 2)}}), "A\uFFFD"},
      {"(1,0) Mac Roman", MakeFont({{1, 0, 0, 1, macRoman}}), "Caf\u00E9 \u2022"},
      {"(1,0) then (3,1)", MakeFont({{1, 0, 0, 1, "Mac"}, {3, 1, 0x409, 1, abc}}), "Abc"},
      {"two (1,0)", MakeFont({{1, 0, 0, 1, "First"}, {1, 0, 0, 1, "Second"}}), "First"},
      {"other name ids", MakeFont({{3, 1, 0x409, 2, Utf16Be(u"Bold")}, {3, 1, 0x409, 1, abc}}), "Abc"},
      {"other platforms", MakeFont({{0, 3, 0, 1, abc}, {3, 10, 0x409, 1, abc}}), ""},
      {"name offset 0xFFFFFFF0", MakeFont({{3, 1, 0x409, 1, abc}}, 0xFFFFFFF0u), ""},
      {"no name table", std::string(12 + 16, '\0'), ""},
  };
  for (const Case& c : cases)
    EXPECT_EQ(Name(c.data), c.expected) << c.what;

  // Truncations of a font whose family record comes after a Mac Roman one: never a read past
  // the end (ASan watches), and either nothing, the Mac name or the full name.
  const std::string font = MakeFont({{1, 0, 0, 1, "Mac"}, {3, 1, 0x409, 1, abc}});
  for (size_t n = 0; n <= font.size(); ++n) {
    // A copy of exactly n bytes puts the end of the buffer at the cut, so that a read beyond it is
    // noticed. The whole font is 83 bytes with "Mac" complete at 77, so between those lengths the
    // Mac name may be all there is.
    const std::vector<char> copy(font.begin(), font.begin() + static_cast<std::ptrdiff_t>(n));
    const std::string got = ReadFontFamilyName(copy.data(), copy.size());
    EXPECT_TRUE(got.empty() || got == "Mac" || got == "Abc") << n << ": " << got;
    if (n == font.size())
      EXPECT_EQ(got, "Abc");
  }
  // A string offset and length that run past the end are skipped.
  std::string bad = MakeFont({{3, 1, 0x409, 1, abc}});
  // 44 is the start of the name table, 6 its header and 10 the string offset within the first
  // record.
  Put16(bad, 44 + 6 + 10, 0xFFFF);
  EXPECT_EQ(Name(bad), "");
  EXPECT_EQ(ReadFontFamilyName(nullptr, 0), "");
}

// Every installed DejaVu font gives one of the families fontconfig lists for it.
TEST(FontFace, ReadFontFamilyNameMatchesFontconfig)
{
  if (!wltest::HaveProgram("fc-scan"))
    GTEST_SKIP() << "fc-scan (fontconfig) is not installed";
  const std::filesystem::path dir = "/usr/share/fonts/truetype/dejavu";
  if (!std::filesystem::is_directory(dir))
    GTEST_SKIP() << "no DejaVu fonts installed";
  int checked = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    if (entry.path().extension() != ".ttf")
      continue;
    const auto bytes = wltest::ReadFileBytes(entry.path());
    const std::string name = ReadFontFamilyName(bytes.data(), bytes.size());
    const std::string families =
        wltest::RunCommand("fc-scan --format '%{family}' '" + entry.path().string() + "' 2>/dev/null");
    std::vector<std::string> list;
    std::stringstream ss(families);
    for (std::string item; std::getline(ss, item, ',');)
      list.push_back(item);
    EXPECT_FALSE(name.empty()) << entry.path();
    EXPECT_NE(std::find(list.begin(), list.end(), name), list.end())
        << entry.path() << ": read \"" << name << "\", fontconfig lists \"" << families << "\"";
    ++checked;
  }
  // Keeps a directory without .ttf files from passing unchecked.
  EXPECT_GT(checked, 0);
}
