/*
 * Checks a list of text lines: splitting and joining text, the change callback, and the indexes
 * that raise.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Base.Strings.h"

namespace {

TEST(Strings, TextSplitsAtEveryLineBreakAndJoinsWithLineFeeds)
{
  // CR LF counts as one break, but LF CR as two, hence the empty line in "a\n\rb". A final break
  // ends its line without adding an empty one.
  const struct {
    const char* text;
    std::vector<std::string> lines;
  } cases[] = {
      {"", {}},
      {"a", {"a"}},
      {"a\n", {"a"}},
      {"a\r\nb\rc\nd", {"a", "b", "c", "d"}},
      {"\n\n", {"", ""}},
      {"a\r\n\r\nb\r\n", {"a", "", "b"}},
      {"a\n\rb", {"a", "", "b"}},
  };
  for (const auto& c : cases) {
    TStrings s;
    s.SetText(c.text);
    EXPECT_EQ(s.Lines(), c.lines) << c.text;
  }
  TStrings s;
  s.SetText("x\r\ny");
  EXPECT_EQ(s.Text(), "x\ny\n");
}

TEST(Strings, EveryChangeTellsTheOwnerOnceAndBadIndexesRaise)
{
  TStrings s;
  int changes = 0;
  s.OnChange = [&] { ++changes; };
  s.Add("a");
  s.Insert(0, "b");
  s.Put(1, "c");
  s.Delete(0);
  s.SetText("p\nq");
  TStrings other;
  other.Add("z");
  s.Assign(other);
  // One call per operation, even for SetText, which brings in two lines.
  EXPECT_EQ(changes, 6);
  EXPECT_EQ(s.Lines(), std::vector<std::string>{"z"});
  s.Clear();
  s.Clear();  // already empty: no change
  EXPECT_EQ(changes, 7);

  EXPECT_THROW(s[0], EListError);
  // The list is empty here: inserting at 0 is allowed, at 1 it is past the end.
  EXPECT_THROW(s.Insert(1, "x"), EListError);
  EXPECT_THROW(s.Delete(-1), EListError);
  s.Insert(0, "first");
  EXPECT_EQ(s[0], "first");
}

}  // namespace
