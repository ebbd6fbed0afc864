/*
 * Keeps the built-in colour schemes in one list made on first use and picks the one to draw with.
 * The choice goes from the stored setting through the name lookup to the desktop's light or dark
 * default, and the caller receives its own copy. The default names are looked up in the same list,
 * so renaming an entry there means changing them too.
 */
#include "Common.ColorSchemes.h"

#include "Core.Settings.h"
#include "OSUtil.h"

TGraphColorScheme::TGraphColorScheme(std::string name, uint32_t series1, uint32_t series2, uint32_t series3,
                                     uint32_t background, uint32_t grid, uint32_t text)
    : Name(std::move(name)), Series1(series1), Series2(series2), Series3(series3), Background(background),
      Grid(grid), Text(text)
{
}

const std::vector<std::unique_ptr<TGraphColorScheme>>& ColorSchemes()
{
  // A local static is built once, even when several threads make the first call, and the list is
  // const afterwards, so pointers into it stay good.
  static const std::vector<std::unique_ptr<TGraphColorScheme>> list = [] {
    std::vector<std::unique_ptr<TGraphColorScheme>> l;
    auto add = [&l](const char* n, uint32_t a, uint32_t b, uint32_t c, uint32_t bg, uint32_t grid, uint32_t text) {
      l.push_back(std::make_unique<TGraphColorScheme>(n, a, b, c, bg, grid, text));
    };
    // Read from the low byte up: 0x00A5FF is red 255, green 165, blue 0, an orange.
    add("Citrus", 0x00A5FF, 0x32CD9A, 0x4444EF, 0x808080, 0x666666, 0xFFFFFF);
    add("Frost", 0xDEAB00, 0xDE1081, 0x2626DC, 0xFFFFFF, 0xDDDDDD, 0x888888);
    add("Springtime", 0x39CEA6, 0xE5B01A, 0x3E3EE5, 0xF8FEFF, 0xDDDDDD, 0x888C8B);
    add("Retro", 0x907801, 0x225DE9, 0x3030C5, 0xD7E5E7, 0xCCCCCC, 0x414140);
    add("Cranberry", 0x336666, 0x4100C2, 0x5D18BE, 0xFFFFFF, 0xDDDDDD, 0x7777BB);
    add("Ocean", 0xC4BE19, 0x7BD4CB, 0x7171F8, 0x6C403F, 0xAA5555, 0xCCBBAA);
    add("Sunset", 0x006FFF, 0x00F6FF, 0x5555FF, 0x000000, 0x555555, 0xAAAAAA);
    return l;
  }();
  return list;
}

const TGraphColorScheme* FindColorScheme(const std::string& name)
{
  for (const auto& s : ColorSchemes())
    if (s->Name == name)
      return s.get();
  return nullptr;
}

std::string DefaultColorSchemeName()
{
  return GetOSUtil().IsAppsDarkTheme() ? "Sunset" : "Citrus";
}

std::unique_ptr<TGraphColorScheme> GetCurrentColorScheme()
{
  std::string name = Settings().GetString("COLOR_SCHEME", "");
  if (name.empty())
    name = DefaultColorSchemeName();
  const TGraphColorScheme* found = FindColorScheme(name);
  // A stored name with no exact match, such as "citrus", lands here and is treated like an empty
  // setting.
  if (found == nullptr)
    found = FindColorScheme(DefaultColorSchemeName());
  if (found == nullptr)
    found = ColorSchemes().front().get();
  return std::make_unique<TGraphColorScheme>(*found);
}
