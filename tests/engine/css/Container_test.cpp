/*
 * Checks how a host container splits text, finds a character from an x position and answers by
 * default, and then checks the fixed metrics, drawing log and PNG sizes of the test container that
 * other checks lean on. Split gathers the tokens passed to a callback and Show turns them into
 * bracketed text, so that table cases compare as strings. Defaults that the test container may
 * override are reached through calls qualified with the base class. The timeline test swaps in a
 * deleter of its own and has to clear it again, since that setting is not tied to one container.
 */
#include "Quillon.Container.h"

#include <fstream>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "TestContainer.h"
#include "TestSupport.h"

namespace {

using Tokens = std::vector<std::pair<std::string, bool>>;

// Passes the address of a local as the user pointer and expects it back with every token, so each
// split also checks that the pointer travels through unchanged.
Tokens Split(TQuillonContainer& c, const std::string& text)
{
  Tokens tokens;
  int user = 0;
  c.SplitText(
      text,
      [&](const std::string& token, bool isSpace, void* u) {
        EXPECT_EQ(u, &user);
        tokens.emplace_back(token, isSpace);
      },
      &user);
  return tokens;
}

// Words appear as <word> and whitespace as [space]. Control characters are escaped so that a
// failure stays readable: a carriage return and line feed delivered as two tokens show as
// [\r][\n].
std::string Show(const Tokens& tokens)
{
  std::string s;
  for (const auto& [text, space] : tokens) {
    s += space ? "[" : "<";
    for (char ch : text) {
      if (ch == '\r')
        s += "\\r";
      else if (ch == '\n')
        s += "\\n";
      else if (ch == '\t')
        s += "\\t";
      else if (ch == '\f')
        s += "\\f";
      else
        s += ch;
    }
    s += space ? "]" : ">";
  }
  return s;
}

// A minimal host: the abstract operations only, so the defaults show through.
class BareContainer : public wltest::TestContainer {};

}  // namespace

TEST(ContainerSplitText, CutsWordsSpacesAndCjk)
{
  // Some literals are split in two, as in "a\xFF" "b", because a hex escape runs on over every
  // following hex digit and would swallow the b.
  struct Case {
    const char* text;
    const char* expected;  // <word> [space]
  } cases[] = {
      {"a  b", "<a>[  ]<b>"},
      {"a\r\nb", "<a>[\\r][\\n]<b>"},
      {"a \t \tb", "<a>[ \t \t]<b>"},
      {" \n\n ", "[ ][\\n][\\n][ ]"},
      {"x\f\ty", "<x>[\\f][\\t]<y>"},
      {"  \r", "[  ][\\r]"},
      {"", ""},
      {"word", "<word>"},
      // Every CJK character is a word of its own, also next to Latin text.
      {"漢字仮", "<漢><字><仮>"},
      {"ab漢字cd", "<ab><漢><字><cd>"},
      // Hangul: a word runs on only while neighbours form one cluster (L V T jamo); two whole
      // syllables are separate words; Latin beside Hangul breaks on the class change.
      {"\xE1\x84\x80\xE1\x85\xA1\xE1\x86\xA8", "<\xE1\x84\x80\xE1\x85\xA1\xE1\x86\xA8>"},
      {"\xEA\xB0\x80\xE1\x86\xA8", "<\xEA\xB0\x80\xE1\x86\xA8>"},
      {"가나", "<가><나>"},
      {"ab가\xE1\x86\xA8" "cd", "<ab><가\xE1\x86\xA8><cd>"},
      {"가 b", "<가>[ ]<b>"},
      // Malformed bytes read as U+FFFD; the text after them survives.
      {"a\xFF" "b", "<a\xEF\xBF\xBD" "b>"},
      {"\xE4\xB8 x", "<\xEF\xBF\xBD>[ ]<x>"},
      {"\xC3", "<\xEF\xBF\xBD>"},
  };
  BareContainer c;
  for (const Case& k : cases)
    EXPECT_EQ(Show(Split(c, k.text)), Show([&] {
                // Reads the expected notation back into tokens so that both sides pass through
                // Show. For "<a>[  ]<b>" the index i goes 0, 3, 7, 10 and stops at the size. A
                // token that contained its own closing bracket could not be written this way.
                Tokens t;
                std::string s = k.expected;
                size_t i = 0;
                while (i < s.size()) {
                  const bool space = s[i] == '[';
                  const size_t end = s.find(space ? ']' : '>', i + 1);
                  t.emplace_back(s.substr(i + 1, end - i - 1), space);
                  i = end + 1;
                }
                return t;
              }()))
        << k.text;
}

// Nothing may be dropped or merged: the tab, the line break pair, the double spaces and the final
// form feed must all come back. This holds for well-formed text only, since malformed bytes are
// replaced by U+FFFD.
TEST(ContainerSplitText, TokensJoinBackToWellFormedInput)
{
  BareContainer c;
  const std::string text = "Mixed 漢字 and 한국어\ttext,\r\n  with  runs.\f";
  std::string joined;
  for (const auto& [token, space] : Split(c, text))
    joined += token;
  EXPECT_EQ(joined, text);
}

// The result is a byte offset into the UTF-8 text, not a character count. Each character is 10
// wide at this size, so in "é漢x" an x of 12 is nearest to the end of é, offset 2, and 18 is
// nearest to the end of 漢, offset 2 + 3 = 5. Positions left of the text give 0 and those far right
// give its full length.
TEST(ContainerGetCharIndexAtX, PicksTheNearestPrefixOnCharacterBoundaries)
{
  wltest::TestContainer c;
  TQuillonFontDescription d;
  d.Size = 10;
  TQuillonFontMetrics m;
  TQuillonFontHandle font = c.CreateFont(d, nullptr, m);
  struct Case {
    const char* text;
    float x;
    int32_t expected;
  } cases[] = {
      {"abc", 0, 0},      {"abc", -7, 0},    {"abc", 4.9f, 0},  {"abc", 5, 0},  // a tie keeps the shorter prefix
      {"abc", 5.1f, 1},   {"abc", 25, 2},    {"abc", 26, 3},    {"abc", 1000, 3},
      {"", 50, 0},        {"é漢x", 12, 2},  {"é漢x", 18, 5},   {"é漢x", 1000, 6},
      {"漢字", 14, 3},    {"\xF0\x9F\x98\x80" "a", 9, 4},
  };
  for (const Case& k : cases)
    EXPECT_EQ(c.GetCharIndexAtX(k.text, font, k.x), k.expected) << k.text << " at " << k.x;
  c.DeleteFont(font);
}

// The qualified names switch off virtual dispatch, so the base class bodies run even where the
// test container overrides them. An unqualified call could record a drawing and say nothing about
// the default.
TEST(ContainerDefaults, AnswerAsTheHostInterfaceStates)
{
  BareContainer c;
  EXPECT_FALSE(c.TQuillonContainer::OnElementClick(nullptr));
  EXPECT_EQ(c.TQuillonContainer::GetAnimatedImage("a.gif", ""), nullptr);
  EXPECT_EQ(c.TQuillonContainer::GetSvgAnimationTimeline("a.svg", ""), nullptr);
  EXPECT_EQ(c.TQuillonContainer::StartAnimation(nullptr, nullptr), nullptr);
  c.TQuillonContainer::StopAnimation(nullptr);
  c.TQuillonContainer::DeleteFontFace(nullptr);
  // Opacity, fill and line defaults draw nothing.
  c.TQuillonContainer::PushOpacity(0.5f);
  c.TQuillonContainer::PopOpacity();
  c.TQuillonContainer::FillRect(nullptr, TQuillonPosition::Create(0, 0, 5, 5), TQuillonWebColor::Black());
  c.TQuillonContainer::DrawLine(nullptr, 0, 0, 5, 5, TQuillonWebColor::Black(), 1, 4);
  // Both logs belong to the test container, so an entry would mean that a default had called back
  // into a drawing operation.
  EXPECT_TRUE(c.Drawing.empty());
  EXPECT_TRUE(c.Events.empty());
}

namespace {

// Counts the instances alive, which lets the test see a release that happens inside the container.
struct FakeTimeline {
  static inline int Live = 0;
  FakeTimeline() { ++Live; }
  ~FakeTimeline() { --Live; }
};

// Undoes the cast made where the timeline is created. The object really is a FakeTimeline, so it
// must be deleted as one for the count to drop.
void DeleteFakeTimeline(TQuillonSvgAnimTimeline* t)
{
  delete reinterpret_cast<FakeTimeline*>(t);
}

}  // namespace

// The default starts nothing and returns null, yet it takes ownership of the timeline: the live
// count falls from 1 to 0 during the call, and the caller must not delete it afterwards.
TEST(ContainerDefaults, StartTimedAnimationFreesTheTimelineOnce)
{
  // Has to be in place before the call below, because the container frees the timeline through it.
  SetSvgAnimTimelineDeleter(DeleteFakeTimeline);
  BareContainer c;
  auto* timeline = reinterpret_cast<TQuillonSvgAnimTimeline*>(new FakeTimeline);
  EXPECT_EQ(FakeTimeline::Live, 1);
  EXPECT_EQ(c.StartTimedAnimation(nullptr, timeline), nullptr);
  EXPECT_EQ(FakeTimeline::Live, 0);
  EXPECT_EQ(c.StartTimedAnimation(nullptr, nullptr), nullptr);
  // Cleared so that later tests do not have real timelines deleted as FakeTimeline.
  SetSvgAnimTimelineDeleter(nullptr);
}

TEST(ContainerDefaults, GetImageSizeExFillsSizeWithoutRatio)
{
  wltest::TempDir dir;
  // A PNG header (signature and IHDR) is all the test container reads.
  const unsigned char png[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0, 0, 13, 'I', 'H', 'D', 'R',
                               0,    0,   0x01, 0x2C, 0, 0, 0, 0x4B, 8, 6, 0, 0, 0};
  // The stream is a temporary, so the file is flushed and closed at the end of this statement,
  // before the container reads it.
  std::ofstream(dir / "pic.png", std::ios::binary).write(reinterpret_cast<const char*>(png), sizeof png);
  BareContainer c;
  c.ImageFolder = dir.Path();
  // The outputs start with values that differ from the expected ones, so an output left unwritten
  // is noticed.
  TQuillonSizeF size{1, 1};
  bool hasRatio = true;
  float ratio = 7;
  c.GetImageSizeEx("pic.png", "", size, hasRatio, ratio);
  EXPECT_EQ(size.Width, 300);
  EXPECT_EQ(size.Height, 75);
  EXPECT_FALSE(hasRatio);
  EXPECT_EQ(ratio, 0);
  EXPECT_NE(c.LoadImage("pic.png", ""), 0u);
  // An empty base resolves in ImageFolder and a page path resolves beside that page. Both lead to
  // the same file here and must give the same handle.
  EXPECT_EQ(c.LoadImage("pic.png", ""), c.LoadImage("pic.png", (dir.Path() / "page.html").string()));
  // The outputs still hold 300 by 75 from the call above, so zeros prove that a missing file
  // resets them.
  c.GetImageSizeEx("missing.png", "", size, hasRatio, ratio);
  EXPECT_EQ(size.Width, 0);
  EXPECT_EQ(size.Height, 0);
  EXPECT_EQ(c.LoadImage("missing.png", ""), 0u);
}

TEST(TestContainer, FixedMetricsAndRecordedDrawing)
{
  wltest::TestContainer c;
  TQuillonFontDescription d;
  d.Size = 20;
  TQuillonFontMetrics m;
  TQuillonFontHandle font = c.CreateFont(d, nullptr, m);
  // Metrics are fixed fractions of the size: at 20 the ascent is 16 (0.8) and the descent 4 (0.2),
  // together the height.
  EXPECT_EQ(m.Ascent, 16);
  EXPECT_EQ(m.Descent, 4);
  EXPECT_EQ(m.XHeight, 16);
  EXPECT_EQ(m.Height, 20);
  // Every character is one em wide, CJK and Latin alike: 3 × 20 = 60.
  EXPECT_EQ(c.TextWidth("ab漢", font), 60);
  c.DrawText(nullptr, "hi", font, TQuillonWebColor::Create(255, 0, 0, 255), TQuillonPosition::Create(1, 2, 40, 20));
  c.PushClip(TQuillonPosition::Create(0, 0, 10, 10), TQuillonBorderRadiuses{});
  c.ConcatTransform(1, 0, 0, 1, 5, 6);
  c.PopClip();
  const std::vector<std::string> expected = {"DrawText \"hi\" 20 #FF0000FF 1,2,40,20", "PushClip 0,0,10,10",
                                             "ConcatTransform 1,0,0,1,5,6", "PopClip"};
  // Compares the whole log, so the order of the calls and the absence of extra entries count too.
  EXPECT_EQ(c.Drawing, expected);
  c.DeleteFont(font);
  EXPECT_EQ(c.LiveFontCount(), 0u);
}

TEST(TestContainer, ImageSizesFromPngFiles)
{
  WL_REQUIRE_TESTDATA("pngsuite/png/s09n3p02.png");
  wltest::TestContainer c;
  c.ImageFolder = wltest::TestData("pngsuite/png");
  struct Case {
    const char* file;
    float width, height;
  } cases[] = {{"s09n3p02.png", 9, 9}, {"s32i3p04.png", 32, 32}, {"basn2c08.png", 32, 32}, {"../README.md", 0, 0}};
  for (const Case& k : cases) {
    TQuillonSizeF size;
    c.GetImageSize(k.file, "", size);
    EXPECT_EQ(size.Width, k.width) << k.file;
    EXPECT_EQ(size.Height, k.height) << k.file;
  }
  // A base URL (a page's own address) resolves relative names against its folder.
  TQuillonSizeF size;
  // ImageFolder still points at the png folder, where this name would look for png/png. Finding
  // the size shows that the base took precedence.
  c.GetImageSize("png/s09n3p02.png", "file://" + wltest::TestData("pngsuite/page.html").string(), size);
  EXPECT_EQ(size.Width, 9);
}
