// What the program's HTML panes share: twenty named colour tokens with a light and a dark
// value, the style sheet of CSS custom properties that switches with prefers-color-scheme, the
// fixed base style sheet of the panes, and the system's light or dark look.
#pragma once

#include <cstdint>
#include <string>

#include "Quillon.Types.h"

enum class TStyleToken : uint8_t {
  stAccent, stLink, stTrack, stOrange, stOrangeInk, stRed, stFillInfo, stFillGood, stFillBad, stFillDim,
  stChip, stNoteInk, stPlainBg, stPlainBd, stAttnBg, stAttnBd, stGoodBg, stGoodBd, stBadBg, stBadBd
};
constexpr int StyleTokenCount = 20;

struct TStyleTokenDef {
  const char* Name;
  uint32_t Light;  // 0xRRGGBB
  uint32_t Dark;
};

extern const TStyleTokenDef StyleTokens[StyleTokenCount];

uint32_t TokenColor(TStyleToken token, bool dark);
// "html{--accent:#4f8a00;…}" with the light or the dark values, digits in lower case.
std::string BuildTokenVariables(bool dark);
// The light variables, then the dark ones under @media (prefers-color-scheme: dark).
const std::string& GetSharedStyleSheet();
const std::string& GetBaseStyleSheet();

// The text of an embedded resource, trimmed of characters below code 33 at both ends; empty
// when the program has no such resource.
std::string LoadResourceText(const std::string& name);

// Dark when the button-face colour's luma (R·299 + G·587 + B·114) is below 128000.
bool IsSystemThemeDark();
TQuillonColorScheme SystemColorScheme();
