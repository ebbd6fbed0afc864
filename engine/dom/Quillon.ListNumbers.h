// List-marker numbering: the text of a list item's or counter's number in a list-style-type,
// given as the index of its keyword in the computed list-style-type keywords (none 0, circle 1,
// disc 2, square 3, armenian 4, cjk-ideographic 5, decimal 6, decimal-leading-zero 7, georgian 8,
// hebrew 9, hiragana 10, hiragana-iroha 11, katakana 12, katakana-iroha 13, lower-alpha 14,
// lower-greek 15, lower-latin 16, lower-roman 17, upper-alpha 18, upper-latin 19, upper-roman 20).
// Latin, Greek and Roman styles have numerals of their own; every other style, and any index
// outside the list, numbers in decimal. No period or suffix is added.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

void FormatListNumber(std::string& s, int32_t value, uint8_t style);

// Bijective numerals over an alphabet (value <= 0 gives decimal): 1 a, 26 z, 27 aa, 703 aaa.
void ToAlphabetic(std::string& s, int32_t value, std::string_view alphabet);
void ToAlphabeticUtf8(std::string& s, int32_t value, std::u32string_view alphabet);
void ToLowerAlpha(std::string& s, int32_t value);
void ToUpperAlpha(std::string& s, int32_t value);
// The 24 letters alpha to omega, without the final sigma.
void ToLowerGreek(std::string& s, int32_t value);
// Roman numerals within 1-3999; decimal outside.
void ToLowerRoman(std::string& s, int32_t value);
void ToUpperRoman(std::string& s, int32_t value);

// Makes the element base number list markers and counters with FormatListNumber.
void RegisterListNumbers();
