// What the layout benchmarks share: the engine's element and layout units registered once, and
// headless Chromium's recorded figure for the same page (the median of its in-page runs, kept
// beside the layout tests' Chromium pages).
#pragma once

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "Quillon.ElementUnits.h"
#include "Quillon.RenderItem.h"

namespace layoutbench {

// Registers the element units and layout boxes the first time it is called.
inline void Setup()
{
  static const bool done = [] {
    RegisterElementUnits();
    RegisterLayoutBoxes();
    return true;
  }();
  (void)done;
}

// The "medianMs" of tests/engine/layout/chromium/<page> (for example "blocksbench/page.json");
// 0 when the file or the figure is missing.
inline double ChromiumMedianMs(const std::string& page)
{
  std::ifstream in(std::string(WARDLIGHT_SOURCE_DIR) + "/tests/engine/layout/chromium/" + page);
  std::stringstream text;
  text << in.rdbuf();
  const std::string json = text.str();
  const size_t at = json.find("\"medianMs\":");
  return at == std::string::npos ? 0 : std::strtod(json.c_str() + at + 11, nullptr);
}

// The number recorded under "key" in tests/engine/layout/chromium/<page> (for example
// "nestingbench/nesting.json" and "grid.ms32"); 0 when the file or the figure is missing.
inline double ChromiumFigure(const std::string& page, const std::string& key)
{
  std::ifstream in(std::string(WARDLIGHT_SOURCE_DIR) + "/tests/engine/layout/chromium/" + page);
  std::stringstream text;
  text << in.rdbuf();
  const std::string json = text.str();
  const std::string quoted = "\"" + key + "\":";
  const size_t at = json.find(quoted);
  return at == std::string::npos ? 0 : std::strtod(json.c_str() + at + quoted.size(), nullptr);
}

}  // namespace layoutbench
