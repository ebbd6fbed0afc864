// Font requests, family resolution, and the small text helpers the whole engine shares.
//
// Engine text is UTF-8 in byte strings. Positions here are 0-based byte indexes; where a helper
// has no position to give it answers std::string::npos. The helpers never raise: ill-formed
// UTF-8 reads as U+FFFD by maximal subparts, so hostile documents cannot stop a tokenizer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "Quillon.CssLength.h"
#include "Quillon.WebColor.h"

// ---- Font requests ----

// What a caller asks a canvas for; GetKey names the one cached font per distinct request.
struct TQuillonFontDescription {
  std::string Family;  // a CSS font-family list, or one family name
  float Size = 0;      // canvas units (CSS pixels)
  uint8_t Style = 0;   // 0 normal, 1 italic; other values draw upright
  uint8_t Variant = 0; // 0 normal, 1 small-caps
  int32_t Weight = 400;
  int32_t Decoration = 0;  // text-decoration line flags as the CSS engine sets them
  TQuillonCssLength DecorationThickness;
  uint8_t DecorationStyle = 0;
  TQuillonWebColor DecorationColor = TQuillonWebColor::CurrentColor();
  std::string EmphasisStyle;
  TQuillonWebColor EmphasisColor = TQuillonWebColor::CurrentColor();
  int32_t EmphasisPosition = 0;

  // Resets every field but DecorationThickness.
  void Init();
  // Family, size, style, variant, weight and emphasis; the decoration fields are left out, so
  // descriptions that differ only there share one font.
  std::string GetKey() const;
};

// The installed families that the generic CSS families stand for. Data, so that the canvas back
// end can fill it from the platform's font configuration (the desktop's UI font for sans-serif
// and system-ui); the defaults are the DejaVu families every installation of the program has.
struct TQuillonGenericFamilies {
  std::string Monospace = "DejaVu Sans Mono";
  std::string SansSerif = "DejaVu Sans";
  std::string Serif = "DejaVu Serif";
  std::string Cursive = "DejaVu Sans";
  std::string Fantasy = "DejaVu Sans";
  std::string SystemUi = "DejaVu Sans";
  // Returned when nothing of a list is installed, not even SansSerif; not tested.
  std::string LastResort = "DejaVu Sans";
};

TQuillonGenericFamilies GetGenericFamilies();
void SetGenericFamilies(const TQuillonGenericFamilies& families);

// The installed family for a generic CSS family (ASCII case-insensitive); any other name comes
// back unchanged.
std::string MapGenericFamily(std::string_view name);
// An installed replacement for an old family name (courier, helvetica, times, ms sans serif,
// ms serif); '' for any other.
std::string MapFontAlias(std::string_view name);
// The first family of the CSS list that is installed (directly or through its alias), else the
// sans-serif family when installed, else the last resort.
std::string ResolveFontFamily(std::string_view families, const std::function<bool(const std::string&)>& isAvailable);
// True when the list's first family is "monospace" in any ASCII case.
bool IsMonospaceFamily(std::string_view families);

// ---- ASCII case and keyword lists (CSS and HTML keywords are ASCII) ----

inline char AsciiLowerChar(char c)
{
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
}

// Lowers A..Z only; every other byte, UTF-8 sequences included, stays. Takes the text by value
// so that a caller handing over its string gets it back without a copy when nothing changes.
std::string AsciiLowerCase(std::string s);
bool SameTextAscii(std::string_view a, std::string_view b);
// `lower` is expected in lower case already and is not folded.
bool EqualsLowerCase(std::string_view s, std::string_view lower);
// The text without the leading and trailing bytes that occur in `chars`.
std::string TrimCharSet(std::string_view s, std::string_view chars);
// True when `sub` occurs in `s` at byte `pos`. A negative pos counts from the end (-1 is the
// last byte); a pos still negative after that, or a `sub` running past the end, gives false.
bool MatchesAt(std::string_view s, std::ptrdiff_t pos, std::string_view sub);
// True when len equals the length of word and the len bytes of s from start equal it.
bool EqualsSubstringAt(std::string_view s, size_t start, size_t len, std::string_view word);
// 0-based index of the first item of `list` (cut at `delim`, untrimmed, empty items counted)
// that equals `word` exactly; `def` when none does or when word or list is empty.
int IndexOfDelimited(std::string_view word, std::string_view list, int def, char delim);
bool ContainsDelimited(std::string_view word, std::string_view list, char delim);
// Scans from pos (normally on the `open` byte) and returns the position of the `close` byte at
// which the nesting count drops from 1 to 0; npos when there is none or pos is past the end.
size_t FindClosingBracket(std::string_view s, size_t pos, char open, char close);
// The leading run of 0..9; LeadingNumber also takes ".".
std::string LeadingDigits(std::string_view s);
std::string LeadingNumber(std::string_view s);
// Appends the tokens of s to list. A delimiter is any byte of `delims` or `keepDelims`; empty
// tokens are dropped and each byte of `keepDelims` becomes a token of its own. A delimiter that
// is also a byte of `quotes` does not end the token: the token runs on to its closing byte (the
// matching bracket for "(", "[" and "{", else the next same byte), quotes included.
void SplitString(std::string_view s, std::vector<std::string>& list, std::string_view delims,
                 std::string_view keepDelims, std::string_view quotes);
// HTML's legacy colour attribute: trimmed; exactly 3 or 6 hex digits gain a "#" (3 digits become
// 6 with a "0" before each: abc gives #0a0b0c); anything else comes back trimmed.
std::string NormalizeHexColor(std::string_view s);

// ---- UTF-8 ----

// The code point at pos, pos moved past it. Past the end: 0, pos unmoved. Ill-formed input gives
// U+FFFD and consumes one maximal subpart (a byte that cannot start a sequence alone; a sequence
// cut short stops before the byte that cannot continue it).
char32_t DecodeUtf8Char(std::string_view s, size_t& pos);
// Moves pos back onto the first byte of the preceding character; never below 0.
void Utf8SeekCharStart(std::string_view s, size_t& pos);
// s unchanged when well-formed (a literal EF BF BD included); otherwise every ill-formed
// subpart replaced by EF BF BD.
std::string SanitizeUtf8(std::string s);
bool IsWellFormedUtf8(std::string_view s);
// Appends 1 to 4 bytes (0 appends one zero byte); surrogates and values above U+10FFFF append
// nothing.
void AppendUtf8Char(std::string& s, char32_t codePoint);
// The byte position reached from pos after n UTF-16 code units (a code point above U+FFFF
// counts as two); stops at the end of s.
size_t Utf8AdvanceUtf16(std::string_view s, size_t pos, size_t n);

// ---- Grapheme clusters and line-breaking classes ----

// Code points that never start a cluster (Grapheme_Cluster_Break Extend, SpacingMark, ZWJ).
bool IsGraphemeExtend(char32_t codePoint);
// 1 L, 2 V, 3 T, 4 LV, 5 LVT, 6 tone mark, 0 other.
uint8_t GetHangulType(char32_t codePoint);
// True when no cluster boundary lies between the Hangul code points a and b.
bool IsHangulClusterPair(char32_t a, char32_t b);
// The position after the cluster that starts at pos (extending marks, anything after a joiner,
// Hangul syllable sequences, CR LF, regional-indicator pairs). A pos at or past the end comes
// back unchanged.
size_t NextGraphemePos(std::string_view s, size_t pos);
// 1 CJK ideographs, kana and fullwidth forms; 2 Hangul; 0 otherwise.
uint8_t GetCjkClass(char32_t codePoint);
// GetCjkClass, and also 1 for the other characters between which a line may break anywhere.
uint8_t GetCjkBreakClass(char32_t codePoint);
