/*
 * Turns the declarations of an @font-face block into a registry entry, and digs a family name out
 * of raw font bytes. The two jobs share no state. For the first, the block is split into raw
 * declarations, whose values fill the entry one by one, with src handed on to its own parser. For
 * the second, the table directory leads to the name table, whose records point at strings that are
 * decoded to UTF-8.
 */
#include "Quillon.FontFace.h"

#include <cmath>

#include "Quillon.CssParser.h"
#include "Quillon.FontDescription.h"

namespace {

bool IsFunctionNamed(const TQuillonCssToken* t, const char* lowered)
{
  // Only the token's value is lowered, so the name passed in must already be lowercase.
  return t->Kind == cssTokFunctionValue && AsciiLowerCase(t->Value) == lowered;
}

const TQuillonCssToken* FirstArgument(const TQuillonCssToken* fn)
{
  // The argument may be of any kind but whitespace; null means the parentheses were empty or held
  // only spaces.
  for (const TQuillonCssToken* t : *fn->Children)
    if (t->Kind != cssTokWhitespace)
      return t;
  return nullptr;
}

// Macintosh Roman bytes 0x80..0xFF; the lower half is ASCII.
constexpr char16_t kMacRomanHigh[128] = {
    0x00C4, 0x00C5, 0x00C7, 0x00C9, 0x00D1, 0x00D6, 0x00DC, 0x00E1, 0x00E0, 0x00E2, 0x00E4, 0x00E3, 0x00E5,
    0x00E7, 0x00E9, 0x00E8, 0x00EA, 0x00EB, 0x00ED, 0x00EC, 0x00EE, 0x00EF, 0x00F1, 0x00F3, 0x00F2, 0x00F4,
    0x00F6, 0x00F5, 0x00FA, 0x00F9, 0x00FB, 0x00FC, 0x2020, 0x00B0, 0x00A2, 0x00A3, 0x00A7, 0x2022, 0x00B6,
    0x00DF, 0x00AE, 0x00A9, 0x2122, 0x00B4, 0x00A8, 0x2260, 0x00C6, 0x00D8, 0x221E, 0x00B1, 0x2264, 0x2265,
    0x00A5, 0x00B5, 0x2202, 0x2211, 0x220F, 0x03C0, 0x222B, 0x00AA, 0x00BA, 0x03A9, 0x00E6, 0x00F8, 0x00BF,
    0x00A1, 0x00AC, 0x221A, 0x0192, 0x2248, 0x2206, 0x00AB, 0x00BB, 0x2026, 0x00A0, 0x00C0, 0x00C3, 0x00D5,
    0x0152, 0x0153, 0x2013, 0x2014, 0x201C, 0x201D, 0x2018, 0x2019, 0x00F7, 0x25CA, 0x00FF, 0x0178, 0x2044,
    0x20AC, 0x2039, 0x203A, 0xFB01, 0xFB02, 0x2021, 0x00B7, 0x201A, 0x201E, 0x2030, 0x00C2, 0x00CA, 0x00C1,
    0x00CB, 0x00C8, 0x00CD, 0x00CE, 0x00CF, 0x00CC, 0x00D3, 0x00D4, 0xF8FF, 0x00D2, 0x00DA, 0x00DB, 0x00D9,
    0x0131, 0x02C6, 0x02DC, 0x00AF, 0x02D8, 0x02D9, 0x02DA, 0x00B8, 0x02DD, 0x02DB, 0x02C7,
};

// Neither reader checks bounds. The caller must have made sure that the last byte read lies inside
// the data.
uint32_t Be16(const uint8_t* p, uint64_t at)
{
  return (uint32_t(p[at]) << 8) | p[at + 1];
}

uint32_t Be32(const uint8_t* p, uint64_t at)
{
  return (uint32_t(p[at]) << 24) | (uint32_t(p[at + 1]) << 16) | (uint32_t(p[at + 2]) << 8) | p[at + 3];
}

// The length counts 16-bit units, not bytes, and the caller has already checked that they fit.
std::string DecodeUtf16Be(const uint8_t* p, uint64_t at, uint64_t units)
{
  std::string s;
  for (uint64_t i = 0; i < units; ++i) {
    char32_t u = Be16(p, at + 2 * i);
    if (u >= 0xD800 && u <= 0xDBFF && i + 1 < units) {
      const char32_t low = Be16(p, at + 2 * (i + 1));
      if (low >= 0xDC00 && low <= 0xDFFF) {
        // The pair D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600. The extra step of i below
        // keeps the low half from being read again as a lone surrogate.
        u = 0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00);
        ++i;
      }
    }
    if (u >= 0xD800 && u <= 0xDFFF)
      u = 0xFFFD;  // a lone surrogate
    AppendUtf8Char(s, u);
  }
  return s;
}

std::string DecodeMacRoman(const uint8_t* p, uint64_t at, uint64_t length)
{
  std::string s;
  for (uint64_t i = 0; i < length; ++i) {
    const uint8_t b = p[at + i];
    AppendUtf8Char(s, b < 0x80 ? char32_t(b) : char32_t(kMacRomanHigh[b - 0x80]));
  }
  return s;
}

}  // namespace

std::string StripQuotes(const std::string& value)
{
  // A single quote character is both front and back of its string, so the size test leaves it
  // alone; without it the length passed to substr would wrap.
  if (value.size() > 1 && (value.front() == '\'' || value.front() == '"') && value.back() == value.front())
    return value.substr(1, value.size() - 2);
  return value;
}

void ParseFontFaceSources(const TQuillonCssTokenList& tokens, std::vector<TQuillonFontFaceSrc>& sources)
{
  const int n = tokens.Count();
  int i = 0;
  while (i < n) {
    const TQuillonCssToken* t = tokens[i];
    TQuillonFontFaceSrc src;
    if (t->Kind == cssTokUrl) {
      src.Url = t->Value;
    } else if (IsFunctionNamed(t, "url") && FirstArgument(t)) {
      src.Url = StripQuotes(FirstArgument(t)->Value);
    } else {
      // Only this one token is dropped, so the scan passes over local(...), commas and spaces
      // until it meets the next url.
      ++i;
      continue;
    }
    ++i;
    while (i < n && tokens[i]->Kind == cssTokWhitespace)
      ++i;
    // The hint counts only when it directly follows the url, spaces aside, and just its first
    // argument is kept.
    if (i < n && IsFunctionNamed(tokens[i], "format") && FirstArgument(tokens[i])) {
      src.Format = AsciiLowerCase(StripQuotes(FirstArgument(tokens[i])->Value));
      ++i;
    }
    sources.push_back(std::move(src));
    // Whatever else follows in this item is ignored. Commas inside a function are its children, so
    // they don't end the item here.
    while (i < n && tokens[i]->Kind != ',')
      ++i;
    if (i < n)
      ++i;
  }
}

std::unique_ptr<TQuillonFontFaceEntry> ParseFontFace(const TQuillonCssTokenList& block, const std::string& baseUrl)
{
  TQuillonCssRawDeclarationList declarations;
  TQuillonCssRawRuleList rules;
  ParseCssDeclarationList(block, declarations, rules);
  auto entry = std::make_unique<TQuillonFontFaceEntry>();
  entry->BaseUrl = baseUrl;
  for (const TQuillonCssRawDeclaration& d : declarations) {
    // Empty values are dropped here because the code below reads v[0] without asking.
    if (!d.IsValid() || !d.Value || d.Value->Empty())
      continue;
    const TQuillonCssTokenList& v = *d.Value;
    const TQuillonCssToken* first = v[0];
    if (d.Name == "font-family") {
      entry->Family = StripQuotes(first->Value);
      if (first->Kind == cssTokIdent) {
        // An unquoted name may be several identifiers. They are joined by one space each, however
        // much whitespace stood between them, and the first other token, such as a comma, ends the
        // name.
        for (int i = 1; i < v.Count(); ++i) {
          if (v[i]->Kind == cssTokWhitespace)
            continue;
          if (v[i]->Kind != cssTokIdent)
            break;
          entry->Family += ' ';
          entry->Family += v[i]->Value;
        }
      }
    } else if (d.Name == "src") {
      ParseFontFaceSources(v, entry->Sources);
    } else if (d.Name == "font-weight") {
      const std::string ident = first->GetIdent();
      if (ident == "normal") {
        entry->Weight = 400;
      } else if (ident == "bold") {
        entry->Weight = 700;
      } else if (first->Kind == cssTokNumber && first->Number >= 1 && first->Number <= 1000) {
        const double rounded = std::nearbyint(static_cast<double>(first->Number));
        if (rounded >= 1 && rounded <= 1000)
          entry->Weight = static_cast<int32_t>(rounded);
      }
    } else if (d.Name == "font-style") {
      const std::string ident = first->GetIdent();
      // Unlike the weight, an unknown style is not ignored: it sets the entry back to upright.
      entry->Italic = ident == "italic" || ident == "oblique";
    }
  }
  if (entry->Family.empty() || entry->Sources.empty())
    return nullptr;
  return entry;
}

std::string ReadFontFamilyName(const void* data, size_t length)
{
  // Every offset comes from the font data, which may come from anywhere: each bound is computed
  // in 64 bits before it is compared, so no sum can wrap.
  const uint8_t* p = static_cast<const uint8_t*>(data);
  const uint64_t len = length;
  std::string name;
  if (!p || len < 12)
    return name;
  const uint64_t numTables = Be16(p, 4);
  uint64_t offset = 0;
  for (uint64_t i = 0; i < numTables; ++i) {
    const uint64_t record = 12 + 16 * i;
    // A directory record takes 16 bytes, so its last byte is at record + 15. A directory cut short
    // ends the search with an empty name.
    if (!(record + 15 < len))
      return name;
    if (p[record] == 'n' && p[record + 1] == 'a' && p[record + 2] == 'm' && p[record + 3] == 'e') {
      offset = Be32(p, record + 8);
      break;
    }
  }
  // Zero means that no name table was listed. The six bytes are the table's header: version,
  // record count and string storage offset.
  if (offset == 0 || !(offset + 6 <= len))
    return name;
  const uint64_t count = Be16(p, offset + 2);
  // String offsets in the records count from this storage area, which itself is given relative to
  // the table.
  const uint64_t storage = offset + Be16(p, offset + 4);
  for (uint64_t j = 0; j < count; ++j) {
    const uint64_t record = offset + 6 + 12 * j;
    // When the records are cut short, a Mac Roman name found so far is still returned.
    if (!(record + 11 < len))
      return name;
    const uint32_t platformId = Be16(p, record);
    const uint32_t encodingId = Be16(p, record + 2);
    const uint32_t nameId = Be16(p, record + 6);
    const uint64_t strLength = Be16(p, record + 8);
    const uint64_t strOffset = Be16(p, record + 10);
    if (nameId != 1)
      continue;
    const uint64_t start = storage + strOffset;
    if (platformId == 3 && encodingId == 1) {
      // A Windows Unicode name ends the search at once. If its string runs past the data, the
      // record is passed over and the loop goes on.
      if (start + strLength <= len)
        return DecodeUtf16Be(p, start, strLength / 2);
    } else if (platformId == 1 && encodingId == 0) {
      // The first Mac Roman name is only a fallback, held while a later record may still offer the
      // Windows one.
      if (name.empty() && start + strLength <= len)
        name = DecodeMacRoman(p, start, strLength);
    }
  }
  return name;
}
