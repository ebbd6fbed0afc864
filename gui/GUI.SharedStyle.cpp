/*
 * Holds the colours and style sheets the HTML panes share, and tells whether the system looks
 * dark. One table feeds both TokenColor, for code that needs a number, and the CSS variables, for
 * pages, so the two cannot drift apart. The base sheet refers to those variables by name and sets
 * no fallback, so a page using it needs the shared sheet as well. Both sheets are built on first
 * use and then kept for the rest of the run.
 */
#include "GUI.SharedStyle.h"

#include <cstdio>

#include "Base.SysUtils.h"
#include "Base.Resources.h"
#include "Quillon.Color.h"

// Indexed by the numeric value of TStyleToken, so the rows must keep the order of that
// enumeration. Renaming a token here also means renaming its var(--...) uses in the base sheet.
const TStyleTokenDef StyleTokens[StyleTokenCount] = {
    {"accent", 0x4F8A00, 0x8CC63F},     {"link", 0x0070A8, 0x52BCE6},     {"track", 0xE2E2E2, 0x444444},
    {"orange", 0xD45C00, 0xFF9A2E},     {"orange-ink", 0xA84B00, 0xFFB066}, {"red", 0xB42318, 0xF2705F},
    {"fill-info", 0x0070A8, 0x1878A6},  {"fill-good", 0x3F7F00, 0x467A00}, {"fill-bad", 0xB42318, 0xB33A30},
    {"fill-dim", 0x5F5F5F, 0x6A6A6A},   {"chip", 0xE6E6E6, 0x3C3C3C},     {"note-ink", 0x1C1C1C, 0xE8E8E8},
    {"plain-bg", 0xF5F5F5, 0x333333},   {"plain-bd", 0xD6D6D6, 0x525252}, {"attn-bg", 0xFFF3E6, 0x33302D},
    {"attn-bd", 0xF5BC85, 0x9A6430},    {"good-bg", 0xEBF5DD, 0x27321C},  {"good-bd", 0xB5D68C, 0x5E8A26},
    {"bad-bg", 0xFCEEEC, 0x382A2A},     {"bad-bd", 0xEFBBB4, 0xA85550},
};

uint32_t TokenColor(TStyleToken token, bool dark)
{
  const TStyleTokenDef& def = StyleTokens[static_cast<int>(token)];
  return dark ? def.Dark : def.Light;
}

std::string BuildTokenVariables(bool dark)
{
  std::string out = "html{";
  for (int i = 0; i < StyleTokenCount; ++i) {
    // Six digits and the closing zero need 7 bytes; the mask below keeps a value from running to
    // more digits. The padding matters for colours such as 0x0070A8, which must come out as
    // 0070a8.
    char hex[8];
    std::snprintf(hex, sizeof hex, "%06x", TokenColor(static_cast<TStyleToken>(i), dark) & 0xFFFFFF);
    out += "--";
    out += StyleTokens[i].Name;
    out += ":#";
    out += hex;
    out += ';';
  }
  out += '}';
  return out;
}

const std::string& GetSharedStyleSheet()
{
  // The dark block has to follow the light one: both use the selector html, and between equal
  // selectors CSS lets the later rule win.
  static const std::string sheet =
      BuildTokenVariables(false) + "@media (prefers-color-scheme: dark){" + BuildTokenVariables(true) + "}";
  return sheet;
}

const std::string& GetBaseStyleSheet()
{
  static const std::string sheet =
      "body{margin:0}"
      "a{color:var(--link);text-decoration:none}"
      "a:hover{text-decoration:underline}"
      ".head{display:flex;align-items:center;gap:16px}"
      ".head>img{width:64px;height:64px;flex:none}"
      ".name,.title{font-size:1.15em;font-weight:600;margin-bottom:4px}"
      ".dim,.detail{opacity:.7}"
      ".detail{margin-top:6px}"
      ".row{display:flex;gap:14px;align-items:flex-start}"
      ".row>img{width:32px;height:32px;flex:none}"
      ".row>div{flex:1;min-width:0;overflow-wrap:anywhere}"
      ".links{margin-top:8px}"
      ".links a{margin-right:20px}"
      ".note{margin-top:14px;padding:10px 14px;border:1px solid;border-radius:8px;color:var(--note-ink)}"
      ".plain{background:var(--plain-bg);border-color:var(--plain-bd)}"
      ".attn{background:var(--attn-bg);border-color:var(--attn-bd)}"
      ".good{background:var(--good-bg);border-color:var(--good-bd)}"
      ".bad{background:var(--bad-bg);border-color:var(--bad-bd)}"
      ".text{margin-top:14px}"
      ".stat{display:flex;align-items:center;gap:6px;margin-top:6px}"
      ".stat svg{display:block;flex:none;width:18px;height:18px}"
      ".stat i{width:12px}"
      ".days{display:flex;justify-content:space-between;margin-top:14px;padding:0 6px}"
      ".bar{margin:4px 6px 0;height:10px;border-radius:5px;background:var(--track);overflow:hidden}"
      ".bar div{height:10px;border-radius:5px;background:var(--accent)}"
      ".bar.orange div{background:var(--orange)}"
      "code{font-family:Consolas,Menlo,\"DejaVu Sans Mono\",\"Liberation Mono\",monospace}";
  return sheet;
}

bool IsSystemThemeDark()
{
  // Red is in the lowest byte here, the reverse of the token table's order.
  const TColor c = ColorToRGB(clBtnFace);  // 0x00BBGGRR
  const uint32_t r = c & 0xFF, g = (c >> 8) & 0xFF, b = (c >> 16) & 0xFF;
  // The weights add up to 1000, so the limit corresponds to a grey of 128: grey 127 gives 127000
  // and counts as dark, grey 128 gives 128000 and counts as light.
  return r * 299 + g * 587 + b * 114 < 128000;
}

TQuillonColorScheme SystemColorScheme()
{
  return IsSystemThemeDark() ? TQuillonColorScheme::qcsDark : TQuillonColorScheme::qcsLight;
}

std::string LoadResourceText(const std::string& name)
{
  std::span<const uint8_t> bytes;
  if (!FindResourceBytes(name, bytes))
    return {};
  // The bytes are taken as they are, without any conversion of encoding; a resource holding
  // nothing but blanks gives the same empty text as a missing one.
  return Trim(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}
