/*
 * Checks the list of graph colour schemes and how the current one is picked from a stored setting
 * and the system window colour. A fixture puts both inputs back after each test. One test pins the
 * list, its order and the exact name lookup, and the other runs pairs of setting and window colour
 * through the choice.
 */
#include <gtest/gtest.h>


#include "Common.ColorSchemes.h"
#include "Core.Settings.h"
#include "OSUtil.h"

namespace {

// The settings store lives in the test environment's data folder (GuiTestEnvironment.cpp).
class ColorSchemesTest : public ::testing::Test {
protected:
  void TearDown() override
  {
    // Both values live outside the fixture object, so a test that left them changed would alter
    // the next test's default scheme.
    Settings().SetString("COLOR_SCHEME", "");
    SetSystemWindowColor(0xFFFFFF);
  }
};

TEST_F(ColorSchemesTest, TheSevenSchemes)
{
  const auto& list = ColorSchemes();
  ASSERT_EQ(list.size(), 7u);
  const char* names[] = {"Citrus", "Frost", "Springtime", "Retro", "Cranberry", "Ocean", "Sunset"};
  for (size_t i = 0; i < 7; ++i)
    EXPECT_EQ(list[i]->Name, names[i]);
  const TGraphColorScheme* ocean = FindColorScheme("Ocean");
  ASSERT_NE(ocean, nullptr);
  EXPECT_EQ(ocean->Background, 0x6C403Fu);
  EXPECT_EQ(ocean->Grid, 0xAA5555u);
  EXPECT_EQ(ocean->Text, 0xCCBBAAu);
  // Lookup is exact: another case or a trailing blank finds nothing.
  EXPECT_EQ(FindColorScheme("ocean"), nullptr);
  EXPECT_EQ(FindColorScheme("Ocean "), nullptr);
}

TEST_F(ColorSchemesTest, CurrentSchemeFromTheSettingAndTheSystemTheme)
{
  // An unknown name falls back to the default for the window colour: "ocean" on 0x101010 gives
  // Sunset, on 0xFFFFFF Citrus. A known name such as "Frost" wins on both.
  struct Case {
    const char* setting;
    uint32_t window;
    const char* expected;
  } cases[] = {
      {"", 0x101010, "Sunset"},     {"", 0xFFFFFF, "Citrus"},
      {"ocean", 0x101010, "Sunset"}, {"ocean", 0xFFFFFF, "Citrus"},
      {"Nope", 0xFFFFFF, "Citrus"},  {"Frost", 0x101010, "Frost"},
      {"Frost", 0xFFFFFF, "Frost"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.setting) + " / " + std::to_string(c.window));
    Settings().SetString("COLOR_SCHEME", c.setting);
    SetSystemWindowColor(c.window);
    EXPECT_EQ(DefaultColorSchemeName(), c.window == 0x101010 ? "Sunset" : "Citrus");
    auto scheme = GetCurrentColorScheme();
    ASSERT_NE(scheme, nullptr);
    EXPECT_EQ(scheme->Name, c.expected);
    // A copy: the caller's scheme is its own.
    EXPECT_NE(scheme.get(), FindColorScheme(c.expected));
    EXPECT_EQ(scheme->Background, FindColorScheme(c.expected)->Background);
  }
}

}  // namespace
