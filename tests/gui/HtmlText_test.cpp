/*
 * Checks the exact HTML made from plain text: HtmlEscape replaces markup characters, TextToHtml
 * also converts line ends and runs of blanks, and FormatHtml fills a format string with escaped
 * arguments in bold.
 */
#include <gtest/gtest.h>

#include "GUI.HtmlText.h"

TEST(HtmlText, Escape)
{
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"", ""},
      {"a < b > c", "a &lt; b &gt; c"},
      {"&lt;", "&amp;lt;"},  // an entity already there is escaped again
      {"say \"hi\"", "say &quot;hi&quot;"},
      {"it's", "it's"},
      {"caf\xC3\xA9 & co", "caf\xC3\xA9 &amp; co"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(HtmlEscape(c.in), c.out) << c.in;
}

TEST(HtmlText, TextToHtml)
{
  // Blanks in a run alternate between plain and non-breaking, so that HTML does not collapse them.
  // A tab counts as four blanks wherever it stands: a blank and a tab give five.
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"one\r\ntwo\r\n", "one<br>two<br>"},
      {"one\rtwo\nthree", "one<br>two<br>three"},
      {"\r\n\r\n", "<br><br>"},
      {"a b", "a b"},
      {"a  b", "a &nbsp;b"},
      {"a   b", "a &nbsp; b"},
      {"a    b", "a &nbsp; &nbsp;b"},
      {"\tx", " &nbsp; &nbsp;x"},
      {" \tx", " &nbsp; &nbsp; x"},
      {"<b>", "&lt;b&gt;"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(TextToHtml(c.in), c.out) << c.in;
}

TEST(HtmlText, FormatHtml)
{
  EXPECT_EQ(FormatHtml("New version of %s is available!", {"Wardlight"}),
            "New version of <b>Wardlight</b> is available!");
  EXPECT_EQ(FormatHtml("100%% of %d", {7}), "100% of <b>7</b>");
  EXPECT_EQ(FormatHtml("%1:s then %0:s", {"a", "b"}), "<b>b</b> then <b>a</b>");
  // An explicit index counts from zero and moves the position on: after %1:s, the plain %s takes
  // argument 2, "c".
  EXPECT_EQ(FormatHtml("%1:s %s", {"a", "b", "c"}), "<b>b</b> <b>c</b>");
  EXPECT_EQ(FormatHtml("x %s", {"<i>"}), "x <b>&lt;i&gt;</b>");
  // The star takes 5 as the width, so 42 gets three blanks of padding, inside the bold tags.
  EXPECT_EQ(FormatHtml("[%*d] %s", {5, 42, "next"}), "[<b> &nbsp; 42</b>] <b>next</b>");
  EXPECT_EQ(FormatHtml("%5s|", {"ab"}), "<b> &nbsp; ab</b>|");  // digits without a colon are a width
  EXPECT_EQ(FormatHtml("line\r\n%s", {"v"}), "line<br><b>v</b>");
  EXPECT_EQ(FormatHtml("%x", {255}), "<b>FF</b>");
  EXPECT_EQ(FormatHtml("", {}), "");
}

TEST(HtmlText, FormatHtmlRaisesOnBadSpecifiersAndArguments)
{
  EXPECT_THROW(FormatHtml("%d", {"text"}), EConvertError);
  EXPECT_THROW(FormatHtml("%s %s", {"one"}), EConvertError);
  EXPECT_THROW(FormatHtml("%", {1}), EConvertError);
  // An index too large for 32 bits must raise, not wrap round to some argument.
  EXPECT_THROW(FormatHtml("%99999999999:s", {1}), EConvertError);
}
