/*
 * Describes and resolves fonts, and supplies the text helpers that font, style and layout code can
 * build on. ResolveFontFamily walks a comma-separated list, passes each name through
 * MapGenericFamily and MapFontAlias, and lets the caller's callback say what is available. The
 * generic names are shared state behind one mutex and leave it only as copies. The helpers work on
 * UTF-8 bytes: case folding touches ASCII letters alone, and NextGraphemePos combines the decoder
 * with the extend table and the Hangul types to find whole characters.
 */
#include "Quillon.FontDescription.h"

#include <algorithm>
#include <charconv>
#include <mutex>

#include "Base.SysUtils.h"
#include "Base.Unicode.h"

// ---- Font requests ----

void TQuillonFontDescription::Init()
{
  Family.clear();
  Size = 0;
  Style = 0;
  Variant = 0;
  Weight = 400;
  Decoration = 0;
  DecorationStyle = 0;
  DecorationColor = TQuillonWebColor::CurrentColor();
  EmphasisStyle.clear();
  EmphasisColor = TQuillonWebColor::CurrentColor();
  EmphasisPosition = 0;
}

// Builds a text key from the fields that tell fonts apart, such as "Arial:sz=13:st=0:va=0:w=400"
// followed by the emphasis fields. The decoration fields are left out, so requests that differ
// only in these get the same key. A new field that affects the font has to be added here.
std::string TQuillonFontDescription::GetKey() const
{
  // The shortest text that reads back as the same float: equal sizes give equal text (-0 is 0),
  // different sizes different text.
  char size[32];
  const float s = Size == 0 ? 0.0f : Size;
  const auto res = std::to_chars(size, size + sizeof size, s);
  std::string key = Family;
  key += ":sz=";
  key.append(size, res.ptr);
  key += ":st=" + std::to_string(Style);
  key += ":va=" + std::to_string(Variant);
  key += ":w=" + std::to_string(Weight);
  key += ":ephs=" + EmphasisStyle;
  key += ":ephc=" + EmphasisColor.ToHex();
  key += ":ephp=" + std::to_string(EmphasisPosition);
  return key;
}

namespace {

// Guards each read and write of GenericFamilies, whose strings could otherwise change while being
// copied.
std::mutex GenericFamiliesLock;
TQuillonGenericFamilies GenericFamilies;

}  // namespace

TQuillonGenericFamilies GetGenericFamilies()
{
  std::lock_guard<std::mutex> guard(GenericFamiliesLock);
  // The copy is made before the guard is released, so callers can use the result without a lock.
  return GenericFamilies;
}

void SetGenericFamilies(const TQuillonGenericFamilies& families)
{
  std::lock_guard<std::mutex> guard(GenericFamiliesLock);
  GenericFamilies = families;
}

// Matches without regard to ASCII case, but a name that isn't generic comes back exactly as
// written. A generic family with no name set gives an empty string, which ResolveFontFamily skips.
std::string MapGenericFamily(std::string_view name)
{
  const std::string lower = AsciiLowerCase(std::string(name));
  std::lock_guard<std::mutex> guard(GenericFamiliesLock);
  if (lower == "monospace")
    return GenericFamilies.Monospace;
  if (lower == "sans-serif")
    return GenericFamilies.SansSerif;
  if (lower == "serif")
    return GenericFamilies.Serif;
  if (lower == "cursive")
    return GenericFamilies.Cursive;
  if (lower == "fantasy")
    return GenericFamilies.Fantasy;
  if (lower == "system-ui")
    return GenericFamilies.SystemUi;
  return std::string(name);
}

// An empty result means there is no alias; the caller must test for it before asking whether the
// font exists.
std::string MapFontAlias(std::string_view name)
{
  const std::string lower = AsciiLowerCase(std::string(name));
  if (lower == "courier")
    return "Courier New";
  if (lower == "helvetica")
    return "Arial";
  if (lower == "times")
    return "Times New Roman";
  if (lower == "ms sans serif")
    return "Microsoft Sans Serif";
  if (lower == "ms serif")
    return "Times New Roman";
  return {};
}

// The first available name wins, each one being tried before its alias: for "Foo, Helvetica,
// serif" with neither Foo nor Helvetica present, Arial is asked for before serif is looked at. The
// callback runs with no lock held, so it may itself read the generic families.
std::string ResolveFontFamily(std::string_view families, const std::function<bool(const std::string&)>& isAvailable)
{
  size_t start = 0;
  for (;;) {
    const size_t comma = families.find(',', start);
    std::string_view item = families.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start);
    // Strips blanks and control characters first, so that the quote test below sees the real first
    // character.
    while (!item.empty() && static_cast<unsigned char>(item.front()) < 0x21)
      item.remove_prefix(1);
    while (!item.empty() && static_cast<unsigned char>(item.back()) < 0x21)
      item.remove_suffix(1);
    // A quoted name loses its first and last character, whatever the last one is.
    if (item.size() > 1 && (item.front() == '\'' || item.front() == '"'))
      item = item.substr(1, item.size() - 2);
    const std::string mapped = MapGenericFamily(item);
    // Empty items, as between two commas, are passed over.
    if (!mapped.empty()) {
      if (isAvailable(mapped))
        return mapped;
      const std::string alias = MapFontAlias(mapped);
      if (!alias.empty() && isAvailable(alias))
        return alias;
    }
    if (comma == std::string_view::npos)
      break;
    start = comma + 1;
  }
  // Nothing in the list was available. LastResort is returned without asking, so the result is not
  // certain to be an available font.
  const TQuillonGenericFamilies generic = GetGenericFamilies();
  return isAvailable(generic.SansSerif) ? generic.SansSerif : generic.LastResort;
}

// Looks only at the first name and ignores quotes and case: "Monospace, Arial" is true, "Courier
// New, monospace" is false.
bool IsMonospaceFamily(std::string_view families)
{
  size_t i = 0;
  while (i < families.size() && (families[i] == ' ' || families[i] == '\t' || families[i] == '"' || families[i] == '\''))
    ++i;
  size_t end = i;
  while (end < families.size() && families[end] != ',' && families[end] != '"' && families[end] != '\'')
    ++end;
  return SameTextAscii(Trim(families.substr(i, end - i)), "monospace");
}

// ---- ASCII case and keyword lists ----

std::string AsciiLowerCase(std::string s)
{
  // Most keywords are lower case already; only touch the string when a byte must change.
  auto it = std::find_if(s.begin(), s.end(), [](char c) { return c >= 'A' && c <= 'Z'; });
  for (; it != s.end(); ++it)
    *it = AsciiLowerChar(*it);
  return s;
}

bool SameTextAscii(std::string_view a, std::string_view b)
{
  if (a.size() != b.size())
    return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (AsciiLowerChar(a[i]) != AsciiLowerChar(b[i]))
      return false;
  return true;
}

// Folds only s, so lower must already be in lower case: comparing with "Bold" fails even for
// "Bold".
bool EqualsLowerCase(std::string_view s, std::string_view lower)
{
  if (s.size() != lower.size())
    return false;
  for (size_t i = 0; i < s.size(); ++i)
    if (AsciiLowerChar(s[i]) != lower[i])
      return false;
  return true;
}

std::string TrimCharSet(std::string_view s, std::string_view chars)
{
  size_t first = s.find_first_not_of(chars);
  if (first == std::string_view::npos)
    return {};
  size_t last = s.find_last_not_of(chars);
  return std::string(s.substr(first, last - first + 1));
}

bool MatchesAt(std::string_view s, std::ptrdiff_t pos, std::string_view sub)
{
  // A negative position counts from the end: -2 in a text of four bytes means 2.
  if (pos < 0)
    pos += static_cast<std::ptrdiff_t>(s.size());
  // Comparing with the bytes left, instead of adding pos and length, can't overflow.
  if (pos < 0 || static_cast<size_t>(pos) > s.size() || sub.size() > s.size() - static_cast<size_t>(pos))
    return false;
  return s.compare(static_cast<size_t>(pos), sub.size(), sub) == 0;
}

bool EqualsSubstringAt(std::string_view s, size_t start, size_t len, std::string_view word)
{
  // compare would quietly shorten a range that runs past the end, so such a range is refused here.
  if (len != word.size() || start > s.size() || len > s.size() - start)
    return false;
  return s.compare(start, len, word) == 0;
}

// Gives the 0-based place of an exact, case-sensitive match: "b" in "a,b,c" with a comma as
// delimiter is 1. An empty word gives def even if the list has an empty item.
int IndexOfDelimited(std::string_view word, std::string_view list, int def, char delim)
{
  if (word.empty() || list.empty())
    return def;
  int index = 0;
  size_t start = 0;
  for (;;) {
    size_t end = list.find(delim, start);
    std::string_view item = list.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    if (item == word)
      return index;
    if (end == std::string_view::npos)
      return def;
    start = end + 1;
    ++index;
  }
}

bool ContainsDelimited(std::string_view word, std::string_view list, char delim)
{
  return IndexOfDelimited(word, list, -1, delim) >= 0;
}

// pos should be at the opening bracket: a closing one met first would take the depth below zero
// and spoil the count. In "(a(b)c)" from 0 the match is at 6, as the inner pair only raises and
// lowers the depth. Unbalanced text gives npos.
size_t FindClosingBracket(std::string_view s, size_t pos, char open, char close)
{
  int depth = 0;
  for (size_t i = pos; i < s.size(); ++i) {
    if (s[i] == open) {
      ++depth;
    } else if (s[i] == close) {
      if (depth == 1)
        return i;
      --depth;
    }
  }
  return std::string::npos;
}

static std::string LeadingRun(std::string_view s, bool withPoint)
{
  size_t n = 0;
  // Signs are not accepted, and with withPoint the number of points isn't limited: "12px" gives
  // "12", "1.2.3" comes back whole.
  while (n < s.size() && ((s[n] >= '0' && s[n] <= '9') || (withPoint && s[n] == '.')))
    ++n;
  return std::string(s.substr(0, n));
}

std::string LeadingDigits(std::string_view s) { return LeadingRun(s, false); }
std::string LeadingNumber(std::string_view s) { return LeadingRun(s, true); }

// Appends to list without clearing it and drops empty pieces. Delimiters from keepDelims become
// items of their own: "a+b c" with a blank in delims and "+" in keepDelims gives a, +, b, c.
void SplitString(std::string_view s, std::vector<std::string>& list, std::string_view delims,
                 std::string_view keepDelims, std::string_view quotes)
{
  if (s.empty() || (delims.empty() && keepDelims.empty()))
    return;
  const size_t size = s.size();
  auto isDelim = [&](char c) {
    return delims.find(c) != std::string_view::npos || keepDelims.find(c) != std::string_view::npos;
  };
  auto nextDelim = [&](size_t from) {
    while (from < size && !isDelim(s[from]))
      ++from;
    return from;
  };
  size_t start = 0;
  size_t p = nextDelim(0);
  for (;;) {
    // p stands on a delimiter here, so a quote or bracket has an effect only if it is also in
    // delims or keepDelims. With "(" and "," as delimiters and "(" in quotes, "a(b,c),d" gives
    // "a(b,c)" and "d".
    while (p < size && quotes.find(s[p]) != std::string_view::npos) {
      const char q = s[p];
      size_t closing;
      if (q == '(')
        closing = FindClosingBracket(s, p, '(', ')');
      else if (q == '[')
        closing = FindClosingBracket(s, p, '[', ']');
      else if (q == '{')
        closing = FindClosingBracket(s, p, '{', '}');
      else
        closing = s.find(q, p + 1);
      // Without a closing partner the rest of the text becomes one piece. Otherwise the search
      // goes on behind the partner, and the loop handles another group that follows.
      p = closing == std::string_view::npos ? size : nextDelim(closing + 1);
    }
    if (p > start)
      list.emplace_back(s.substr(start, p - start));
    if (p < size && keepDelims.find(s[p]) != std::string_view::npos)
      list.emplace_back(1, s[p]);
    start = p + 1;
    if (start >= size)
      return;
    p = nextDelim(p + 1);
  }
}

static bool IsHexDigit(char c)
{
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

std::string NormalizeHexColor(std::string_view s)
{
  std::string t = TrimCharSet(s, " \n\r\t\f");
  // Anything but three or six hex digits comes back trimmed and otherwise unchanged, including
  // text that already starts with "#".
  if ((t.size() != 3 && t.size() != 6) || !std::all_of(t.begin(), t.end(), IsHexDigit))
    return t;
  std::string out = "#";
  if (t.size() == 6) {
    out += t;
  } else {
    // Each single digit becomes a two-digit value with a leading zero: "abc" gives "#0a0b0c".
    for (char c : t) {
      out += '0';
      out += c;
    }
  }
  return out;
}

// ---- UTF-8 ----

char32_t DecodeUtf8Char(std::string_view s, size_t& pos)
{
  // At the end the result is 0 and pos doesn't move, so a loop must test pos and not wait for it
  // to change.
  if (pos >= s.size())
    return 0;
  return DecodeUtf8(s, pos);
}

// Moves to the start of the character before pos, always at least one byte back unless pos is 0.
// With a one-byte and a two-byte character, 3 becomes 1. Positions past the end are first pulled
// back to it.
void Utf8SeekCharStart(std::string_view s, size_t& pos)
{
  if (pos > s.size())
    pos = s.size();
  if (pos == 0)
    return;
  --pos;
  while (pos > 0 && (static_cast<unsigned char>(s[pos]) & 0xC0) == 0x80)
    --pos;
}

// U+FFFD decoded from [start, end) was written as such (EF BF BD), rather than standing for an
// ill-formed subpart; a truncated four-byte sequence is three bytes long too.
static bool IsLiteralReplacement(std::string_view s, size_t start, size_t end)
{
  return end - start == 3 && static_cast<unsigned char>(s[start]) == 0xEF;
}

bool IsWellFormedUtf8(std::string_view s)
{
  size_t pos = 0;
  while (pos < s.size()) {
    const size_t start = pos;
    // The decoder reports bad bytes as U+FFFD, which the text may also contain legitimately; only
    // the former makes it ill-formed.
    if (DecodeUtf8(s, pos) == 0xFFFD && !IsLiteralReplacement(s, start, pos))
      return false;
  }
  return true;
}

std::string SanitizeUtf8(std::string s)
{
  // Well-formed text takes this way out and is not rebuilt.
  if (IsWellFormedUtf8(s))
    return s;
  std::string out;
  // A replacement takes three bytes and may stand for a single one, so the result can outgrow the
  // input; the 16 spare bytes cover a few such cases before the string has to grow.
  out.reserve(s.size() + 16);
  size_t pos = 0;
  while (pos < s.size()) {
    const size_t start = pos;
    const char32_t cp = DecodeUtf8(s, pos);
    if (cp == 0xFFFD && !IsLiteralReplacement(s, start, pos))
      out += "\xEF\xBF\xBD";
    else
      out.append(s, start, pos - start);
  }
  return out;
}

void AppendUtf8Char(std::string& s, char32_t codePoint)
{
  // Surrogates and values above U+10FFFF have no UTF-8 form, so they are dropped and s stays
  // unchanged.
  if (codePoint > 0x10FFFF || (codePoint >= 0xD800 && codePoint <= 0xDFFF))
    return;
  AppendUtf8(s, codePoint);
}

// Moves n UTF-16 units ahead from a byte position. A count that ends inside a surrogate pair goes
// past the whole character: for "a" followed by a four-byte character, both 2 and 3 units lead to
// byte 5.
size_t Utf8AdvanceUtf16(std::string_view s, size_t pos, size_t n)
{
  while (n > 0 && pos < s.size()) {
    const char32_t cp = DecodeUtf8(s, pos);
    const size_t units = cp > 0xFFFF ? 2 : 1;
    // Stops before the subtraction, which would wrap around if the character has more units than
    // remain.
    if (units >= n)
      break;
    n -= units;
  }
  return pos;
}

// ---- Grapheme clusters and line-breaking classes ----

namespace {

struct TCodePointRange {
  char32_t First, Last;
};

// IsGraphemeExtend searches by halving, so the ranges must be in ascending order and must not
// overlap.
constexpr TCodePointRange GraphemeExtendRanges[] = {
#include "Quillon.GraphemeExtend.inc"
};

bool IsRegionalIndicator(char32_t c) { return c >= 0x1F1E6 && c <= 0x1F1FF; }

}  // namespace

bool IsGraphemeExtend(char32_t codePoint)
{
  if (codePoint < GraphemeExtendRanges[0].First)
    return false;
  // Finds the first range that begins after the code point; the one before it is then the only
  // range that can contain it.
  auto it = std::upper_bound(std::begin(GraphemeExtendRanges), std::end(GraphemeExtendRanges), codePoint,
                             [](char32_t c, const TCodePointRange& r) { return c < r.First; });
  return it != std::begin(GraphemeExtendRanges) && codePoint <= std::prev(it)->Last;
}

// Types by place in a syllable: 1 leading consonant, 2 vowel, 3 trailing consonant, 4 syllable
// without and 5 with a trailing consonant, 6 tone mark. Everything else is 0.
uint8_t GetHangulType(char32_t c)
{
  if ((c >= 0x1100 && c <= 0x115F) || (c >= 0xA960 && c <= 0xA97C))
    return 1;
  if ((c >= 0x1160 && c <= 0x11A7) || (c >= 0xD7B0 && c <= 0xD7C6))
    return 2;
  if ((c >= 0x11A8 && c <= 0x11FF) || (c >= 0xD7CB && c <= 0xD7FB))
    return 3;
  if (c >= 0xAC00 && c <= 0xD7A3)
    return (c - 0xAC00) % 28 == 0 ? 4 : 5;
  if (c == 0x302E || c == 0x302F)
    return 6;
  return 0;
}

// Tells whether b continues the syllable that a belongs to. A leading consonant takes another, a
// vowel or a full syllable; once a trailing consonant is there, only more of these or a tone mark
// can follow.
bool IsHangulClusterPair(char32_t a, char32_t b)
{
  const uint8_t ta = GetHangulType(a), tb = GetHangulType(b);
  switch (ta) {
  case 1:
    return tb == 1 || tb == 2 || tb == 4 || tb == 5;
  case 2:
  case 4:
    return tb == 2 || tb == 3 || tb == 6;
  case 3:
  case 5:
    return tb == 3 || tb == 6;
  default:
    return false;
  }
}

// Returns the end of the character that starts at pos. Before the end of the text it always
// advances by at least one code point, which the loops in the layout code depend on.
size_t NextGraphemePos(std::string_view s, size_t pos)
{
  if (pos >= s.size())
    return pos;
  char32_t b = DecodeUtf8(s, pos);
  // A flag is exactly two regional indicators; only the first code point of a cluster can open one.
  bool flagOpen = IsRegionalIndicator(b);
  while (pos < s.size()) {
    size_t next = pos;
    const char32_t e = DecodeUtf8(s, next);
    bool joins;
    if (IsRegionalIndicator(e)) {
      // A second indicator completes the flag and a third starts a new character, so four in a row
      // make two flags.
      joins = flagOpen;
      flagOpen = false;
    } else {
      // Beyond extending marks and Hangul, a zero width joiner binds whatever follows it, and CR
      // LF stays together.
      joins = IsGraphemeExtend(e) || b == 0x200D || IsHangulClusterPair(b, e) || (b == 0x0D && e == 0x0A);
    }
    if (!joins)
      break;
    flagOpen = false;
    pos = next;
    // The pair tests look at neighbouring code points, so b must follow along and not stay at the
    // first one.
    b = e;
  }
  return pos;
}

uint8_t GetCjkClass(char32_t c)
{
  // Everything below the Hangul jamo at U+1100 leaves here, which spares Latin and similar text
  // the range tests.
  if (c <= 0x10FF)
    return 0;
  if ((c >= 0x4E00 && c <= 0x9FFF) || (c >= 0x3400 && c <= 0x4DBF) || (c >= 0x3040 && c <= 0x30FF) ||
      (c >= 0xFF01 && c <= 0xFF60) || (c >= 0xFFE0 && c <= 0xFFE6))
    return 1;
  // Comes after the class 1 ranges and gives Hangul, its compatibility letters and half-width
  // forms class 2, which NextWrapPosition does not break between.
  if (GetHangulType(c) != 0 || (c >= 0x3130 && c <= 0x318F) || (c >= 0xFFA0 && c <= 0xFFDC))
    return 2;
  return 0;
}

uint8_t GetCjkBreakClass(char32_t c)
{
  const uint8_t cls = GetCjkClass(c);
  if (cls != 0)
    return cls;
  // Characters that count as class 1 for line breaking only, among them the zero width space, the
  // ideographic space, half-width katakana and the ideographs beyond U+FFFF.
  if (c == 0x200B || c == 0x3000 || (c >= 0xF900 && c <= 0xFAFF) || (c >= 0xFF66 && c <= 0xFF9F) ||
      (c >= 0x20000 && c <= 0x3FFFF))
    return 1;
  return 0;
}
