/*
 * Turns a number into list-marker text. FormatListNumber picks the numeral system from the style
 * index and hands the value to the alphabetic or Roman converters, which fall back to decimal for
 * values they cannot express. Each converter replaces the contents of the string it is given.
 * RegisterListNumbers installs the formatter through a small wrapper that returns the text by
 * value.
 */
#include "Quillon.ListNumbers.h"

#include "Quillon.Element.h"
#include "Quillon.FontDescription.h"

namespace {

// Kept as 32-bit characters so that one index is one letter; in UTF-8 each takes two bytes.
constexpr std::u32string_view GreekLower = U"\u03b1\u03b2\u03b3\u03b4\u03b5\u03b6\u03b7\u03b8\u03b9\u03ba\u03bb\u03bc"
                                           U"\u03bd\u03be\u03bf\u03c0\u03c1\u03c3\u03c4\u03c5\u03c6\u03c7\u03c8\u03c9";

struct RomanPair {
  int32_t Value;
  std::string_view Lower;
  std::string_view Upper;
};
// Must stay in descending order with the subtractive pairs in place: ToRoman takes the largest
// value that fits, and without 900 it would write 900 as dcccc. The final 1 lets every remainder
// reach zero.
constexpr RomanPair RomanPairs[] = {{1000, "m", "M"}, {900, "cm", "CM"}, {500, "d", "D"}, {400, "cd", "CD"},
                                    {100, "c", "C"},  {90, "xc", "XC"},  {50, "l", "L"},  {40, "xl", "XL"},
                                    {10, "x", "X"},   {9, "ix", "IX"},   {5, "v", "V"},   {4, "iv", "IV"},
                                    {1, "i", "I"}};

// Subtracts greedily: 1994 gives m, cm, xc, iv, so mcmxciv.
void ToRoman(std::string& s, int32_t value, bool upper)
{
  if (value < 1 || value > 3999) {
    s = std::to_string(value);
    return;
  }
  s.clear();
  int32_t n = value;
  for (const RomanPair& pair : RomanPairs)
    while (pair.Value <= n) {
      s += upper ? pair.Upper : pair.Lower;
      n -= pair.Value;
    }
}

std::string FormatText(int32_t value, uint8_t style)
{
  std::string s;
  FormatListNumber(s, value, style);
  return s;
}

}  // namespace

// Takes letters from the last to the first. For 28 over 26 letters, d is 1 (b) and n becomes 1,
// then d is 0 (a) and n becomes 0; reversed, that is ab. The alphabet is indexed by byte, so its
// letters must be single bytes.
void ToAlphabetic(std::string& s, int32_t value, std::string_view alphabet)
{
  if (value <= 0 || alphabet.empty()) {
    s = std::to_string(value);
    return;
  }
  const int32_t b = static_cast<int32_t>(alphabet.size());
  std::string reversed;
  for (int32_t n = value; n > 0;) {
    // The 1 taken off makes the digits run from 1 to b without a zero: 26 gives z, not a carry.
    const int32_t d = (n - 1) % b;
    reversed += alphabet[static_cast<size_t>(d)];
    n = (n - d) / b;
  }
  s.assign(reversed.rbegin(), reversed.rend());
}

// The same numerals over whole code points: with 24 letters, 25 is a double alpha.
void ToAlphabeticUtf8(std::string& s, int32_t value, std::u32string_view alphabet)
{
  if (value <= 0 || alphabet.empty()) {
    s = std::to_string(value);
    return;
  }
  const int32_t b = static_cast<int32_t>(alphabet.size());
  std::u32string reversed;
  for (int32_t n = value; n > 0;) {
    const int32_t d = (n - 1) % b;
    reversed += alphabet[static_cast<size_t>(d)];
    n = (n - d) / b;
  }
  s.clear();
  // Reverses before encoding, because reversing encoded bytes would break multi-byte letters.
  for (size_t i = reversed.size(); i-- > 0;)
    AppendUtf8Char(s, reversed[i]);
}

void ToLowerAlpha(std::string& s, int32_t value) { ToAlphabetic(s, value, "abcdefghijklmnopqrstuvwxyz"); }
void ToUpperAlpha(std::string& s, int32_t value) { ToAlphabetic(s, value, "ABCDEFGHIJKLMNOPQRSTUVWXYZ"); }
void ToLowerGreek(std::string& s, int32_t value) { ToAlphabeticUtf8(s, value, GreekLower); }
void ToLowerRoman(std::string& s, int32_t value) { ToRoman(s, value, false); }
void ToUpperRoman(std::string& s, int32_t value) { ToRoman(s, value, true); }

void FormatListNumber(std::string& s, int32_t value, uint8_t style)
{
  switch (style) {
  case 7:  // decimal-leading-zero
    s = std::to_string(value);
    // Tests the length of the text, not the value: 5 becomes 05, while 12 and -5 already have two
    // characters and stay.
    if (s.size() == 1)
      s.insert(0, 1, '0');
    return;
  case 14:  // lower-alpha
  case 16:  // lower-latin
    ToLowerAlpha(s, value);
    return;
  case 15:
    ToLowerGreek(s, value);
    return;
  case 17:
    ToLowerRoman(s, value);
    return;
  case 18:  // upper-alpha
  case 19:  // upper-latin
    ToUpperAlpha(s, value);
    return;
  case 20:
    ToUpperRoman(s, value);
    return;
  default:
    s = std::to_string(value);
    return;
  }
}

void RegisterListNumbers() { SetListNumberFormatter(FormatText); }
