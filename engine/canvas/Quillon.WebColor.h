// The engine's colour value and everything it does with colours apart from CSS syntax: constants,
// equality, cache-key text, hexadecimal and named colours, "currentcolor", the HSL conversion of
// CSS Color 4 and linear mixing.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// Straight (not premultiplied) RGBA; A 255 is opaque. With IsCurrentColor set the value stands for
// the CSS keyword "currentcolor" and its bytes are a placeholder (opaque black) that whoever draws
// replaces with the element's colour.
struct TQuillonWebColor {
  uint8_t R = 0, G = 0, B = 0, A = 0;
  bool IsCurrentColor = false;

  static TQuillonWebColor Create(uint8_t r, uint8_t g, uint8_t b, uint8_t a) { return {r, g, b, a, false}; }
  static TQuillonWebColor Transparent() { return {0, 0, 0, 0, false}; }
  static TQuillonWebColor Black() { return {0, 0, 0, 255, false}; }
  static TQuillonWebColor White() { return {255, 255, 255, 255, false}; }
  static TQuillonWebColor CurrentColor() { return {0, 0, 0, 255, true}; }
  static TQuillonWebColor CreateWithAlpha(const TQuillonWebColor& c, uint8_t a) { return {c.R, c.G, c.B, a, false}; }

  // Compares R, G, B and A only: "currentcolor" equals opaque black.
  static bool Equals(const TQuillonWebColor& x, const TQuillonWebColor& y)
  {
    return x.R == y.R && x.G == y.G && x.B == y.B && x.A == y.A;
  }
  static bool NotEquals(const TQuillonWebColor& x, const TQuillonWebColor& y) { return !Equals(x, y); }

  // Upper-case hex without "#": RRGGBB when A is 0, else RRGGBBAA. Distinct per colour, so it
  // serves in cache keys.
  std::string ToHex() const;
};

// An optional "#", then exactly 3, 4, 6 or 8 hex digits (3 and 4 are short forms).
bool TryParseHexColor(std::string_view s, TQuillonWebColor& color);
// The 148 named colours of CSS Color 4 and "transparent", ASCII case-insensitive.
bool TryParseNamedColor(std::string_view s, TQuillonWebColor& color);
// Trimmed of " \n\r\t\f"; "currentcolor" in any ASCII case, else hex, else a name.
bool TryParseWebColor(std::string_view s, TQuillonWebColor& color);
// Number of entries of the named-colour dictionary.
size_t NamedColorCount();

// Hue in degrees, saturation and lightness in percent; R, G, B as fractions in [0, 1].
void HslToRgb(float h, float s, float l, float& r, float& g, float& b);

// Per channel Round(c1 + (c2 - c1) × t), t clamped to [0, 1], half to even.
TQuillonWebColor MixWebColors(const TQuillonWebColor& c1, const TQuillonWebColor& c2, float t);
