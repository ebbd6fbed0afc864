#include "Quillon.WordBreaks.h"

#include "Quillon.FontDescription.h"

namespace {

bool IsAsciiAlphanumeric(char32_t c) { return (c >= '0' && c <= '9') || ((c | 0x20) >= 'a' && (c | 0x20) <= 'z'); }

// Decimal digits of the scripts whose digits read as numbers in running text (a hyphen does not
// part from them any more than from ASCII digits).
bool IsDigitBeyondAscii(char32_t c)
{
  static constexpr char32_t zeros[] = {0x0660, 0x06F0, 0x07C0, 0x0966, 0x09E6, 0x0A66, 0x0AE6, 0x0B66, 0x0BE6,
                                       0x0C66, 0x0CE6, 0x0D66, 0x0E50, 0x0ED0, 0x0F20, 0x1040, 0x17E0, 0x1810};
  for (char32_t zero : zeros)
    if (c >= zero && c <= zero + 9)
      return true;
  return false;
}

// A code point beyond ASCII that begins a word after a hyphen: letters of the alphabetic
// scripts, and ideographs and syllables. Signs, punctuation, quotation marks, combining marks
// and the special blocks stay with what comes before them.
bool StartsWordBeyondAscii(char32_t c)
{
  if (c < 0xC0 || c == 0xD7 || c == 0xF7 || IsDigitBeyondAscii(c))
    return false;
  if (c >= 0x02B0 && c <= 0x036F)  // modifier letters and combining diacritics
    return false;
  if (c >= 0x1AB0 && c <= 0x1AFF)  // combining diacritics, extended
    return false;
  if (c >= 0x1DC0 && c <= 0x1DFF)  // combining diacritics, supplement
    return false;
  if (c >= 0x2000 && c <= 0x2BFF)  // punctuation, signs, arrows, mathematics, shapes
    return false;
  if (c >= 0x3000 && c <= 0x303F)  // CJK punctuation
    return false;
  if (c >= 0xD800 && c <= 0xF8FF)  // surrogates and private use
    return false;
  if (c >= 0xFE00 && c <= 0xFE6F)  // variation selectors, vertical and small forms
    return false;
  if (c >= 0xFF00 && c <= 0xFF0F)  // full-width signs
    return false;
  if (c >= 0xFF1A && c <= 0xFF20)
    return false;
  if (c >= 0xFF3B && c <= 0xFF40)
    return false;
  if (c >= 0xFF5B && c <= 0xFF65)
    return false;
  if (c >= 0xFFF0 && c <= 0xFFFF)  // specials, the byte order mark among them
    return false;
  return c != 0xFEFF;
}

}  // namespace

bool BreaksAfterHyphen(char32_t before, char32_t next)
{
  if (next >= 0x80)
    return StartsWordBeyondAscii(next);
  if (next >= '0' && next <= '9')
    return IsAsciiAlphanumeric(before);  // AB-1234 and 10-20 part, a minus sign stays
  switch (next) {
  case '!': case '$': case ')': case ',': case '.': case '/': case ':': case ';': case ']': case '}':
    return false;
  default:
    return next > 0x20 && next != 0x7F;
  }
}

void SplitAtHyphenBreaks(std::string_view word, const std::function<void(std::string_view piece)>& piece)
{
  size_t start = 0;
  char32_t before = 0;
  size_t pos = 0;
  while (pos < word.size()) {
    const char32_t c = DecodeUtf8Char(word, pos);
    if (c == '-' && pos < word.size()) {
      size_t at = pos;
      if (BreaksAfterHyphen(before, DecodeUtf8Char(word, at))) {
        piece(word.substr(start, pos - start));
        start = pos;
      }
    }
    before = c;
  }
  if (start < word.size() || word.empty())
    piece(word.substr(start));
}
