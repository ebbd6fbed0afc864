/*
 * Checks the style sheets shared by the HTML pages, the choice of a light or dark look from the
 * system's button face colour, and the loading of text resources. The sheets are checked at chosen
 * spots such as their first rule and closing braces, not as a whole.
 */
#include <gtest/gtest.h>

#include "Base.Resources.h"
#include "GUI.Resources.h"
#include "GUI.SharedStyle.h"
#include "Quillon.Color.h"

TEST(SharedStyle, TokenSheet)
{
  const std::string& sheet = GetSharedStyleSheet();
  EXPECT_EQ(sheet.rfind("html{--accent:#4f8a00;--link:#0070a8;", 0), 0u);
  const size_t media = sheet.find("@media (prefers-color-scheme: dark){html{--accent:#8cc63f;");
  ASSERT_NE(media, std::string::npos);
  EXPECT_EQ(sheet.back(), '}');
  // The light values close one brace, the dark ones two, since their html rule sits inside the
  // media block.
  EXPECT_NE(sheet.find("--bad-bd:#efbbb4;}"), std::string::npos);
  EXPECT_NE(sheet.find("--bad-bd:#a85550;}}"), std::string::npos);
  EXPECT_EQ(BuildTokenVariables(false).size(), BuildTokenVariables(true).size());
  EXPECT_EQ(TokenColor(TStyleToken::stOrangeInk, true), 0xFFB066u);
}

TEST(SharedStyle, BaseSheet)
{
  const std::string& base = GetBaseStyleSheet();
  EXPECT_EQ(base.rfind("body{margin:0}a{color:var(--link);text-decoration:none}", 0), 0u);
  EXPECT_NE(base.find("}.bar.orange div{background:var(--orange)}code{"), std::string::npos);
  // The first space after the code rule's start is the one inside the quoted font name, 7
  // characters in, so no space comes before it.
  EXPECT_EQ(base.find(' ', base.find("}code{")), base.find("\"DejaVu Sans Mono\"") + 7);
  EXPECT_EQ(base.find('\n'), std::string::npos);
}

TEST(SharedStyle, SystemLookFromButtonFace)
{
  struct Case {
    TColor window;
    bool dark;
  } cases[] = {{0xF0F0F0, false}, {0x202020, true}, {0x808080, false}, {0x7F7F7F, true}};
  for (const Case& c : cases) {
    // Any other index gives black, so asking for the wrong colour would fail the light cases.
    SetSysColorSource([&](int index) { return index == 15 ? c.window : TColor(0); });  // button face
    EXPECT_EQ(IsSystemThemeDark(), c.dark) << std::hex << c.window;
    EXPECT_EQ(SystemColorScheme(), c.dark ? TQuillonColorScheme::qcsDark : TQuillonColorScheme::qcsLight);
  }
  // The source set last refers to a case of this test and must not outlive it.
  SetSysColorSource(nullptr);
}

TEST(SharedStyle, ResourceText)
{
  static const char padded[] = "\r\n \t<svg/>\x01 \n";
  // The size leaves out the terminating zero. The control character 0x01 is trimmed along with the
  // white space around it.
  RegisterResource("TEST_PADDED", padded, sizeof padded - 1);
  EXPECT_EQ(LoadResourceText("TEST_PADDED"), "<svg/>");
  static const char blank[] = " \r\n";
  RegisterResource("TEST_BLANK", blank, sizeof blank - 1);
  EXPECT_EQ(LoadResourceText("TEST_BLANK"), "");
  EXPECT_EQ(LoadResourceText("TEST_NO_SUCH_RESOURCE"), "");
  RegisterGuiResources();
  EXPECT_EQ(LoadResourceText("STATUS_OK_SVG").rfind("<svg ", 0), 0u);
  EXPECT_EQ(LoadResourceText("msgbox-error").rfind("<svg ", 0), 0u);
}
