// The program's seven named colour schemes, and the current one chosen from the COLOR_SCHEME
// setting. Colours are window-system values, blue in the high byte (0x00BBGGRR).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class TGraphColorScheme {
public:
  TGraphColorScheme(std::string name, uint32_t series1, uint32_t series2, uint32_t series3,
                    uint32_t background, uint32_t grid, uint32_t text);

  std::string Name;
  uint32_t Series1, Series2, Series3;
  uint32_t Background;  // tile face, pop-up background
  uint32_t Grid;        // outline of pending and checking tiles
  uint32_t Text;        // tile and pop-up text
};

// The process-wide list, in its fixed order; the list owns the schemes.
const std::vector<std::unique_ptr<TGraphColorScheme>>& ColorSchemes();
// Exact, case-sensitive name match; null when none.
const TGraphColorScheme* FindColorScheme(const std::string& name);
// "Sunset" when the system's applications theme is dark, else "Citrus".
std::string DefaultColorSchemeName();
// A copy of the scheme the setting names, falling back to the system default, then the first.
std::unique_ptr<TGraphColorScheme> GetCurrentColorScheme();
