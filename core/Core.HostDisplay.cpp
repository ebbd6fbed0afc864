#include "Core.HostDisplay.h"

#include <unicode/uchar.h>
#include <unicode/ubidi.h>
#include <unicode/uidna.h>
#include <unicode/unorm2.h>
#include <unicode/uscript.h>
#include <unicode/uset.h>
#include <unicode/uspoof.h>
#include <unicode/ustring.h>

#include <algorithm>
#include <array>
#include <set>

#include "Base.Unicode.h"

namespace {

// Characters that read as Latin letters or digits which ICU's confusable data maps to something
// else (Cyrillic "п" to Greek "π", "в" to a small capital "ʙ") or leaves alone. Each round of
// FoldedSkeleton applies the table before ICU's skeleton, so an entry may name a character ICU
// maps to ("ʙ" for "в", "ĸ" for "к" and "κ") as well as one it keeps.
struct TLookAlike {
  char32_t From;
  const char* To;
};
constexpr TLookAlike LookAlikes[] = {
    {0x00FE, "p"},        // þ thorn (and wynn, which ICU reads as it)
    {0x0138, "k"},        // ĸ kra: Cyrillic "к", Greek "κ" and the small capital K read as it
    {0x014B, "n"},        // ŋ eng
    {0x0185, "b"},        // ƅ tone six: Cyrillic "ь" reads as it
    {0x021D, "3"},        // ȝ yogh: Cyrillic "ӡ" and Latin "ʒ" read as it
    {0x025C, "3"},        // ɜ reversed open e: Cyrillic "з" reads as it
    {0x0262, "g"},        // the small capitals, which read as the letters they are
    {0x0274, "n"},
    {0x0280, "r"},
    {0x028D, "m"},        // ʍ turned w: Cyrillic "м" and the small capital M read as it
    {0x0299, "b"},        // ʙ: Cyrillic "в"
    {0x029C, "h"},        // ʜ: Cyrillic "н"
    {0x029F, "l"},
    {0x03C7, "x"},        // χ chi
    {0x03C9, "w"},        // ω omega
    {0x043A, "k"},        // к
    {0x043F, "n"},        // п, which ICU reads as Greek "π"
    {0x044A, "b"},        // ъ, which ICU reads as "ˉb"
    {0x044C, "b"},        // ь
    {0x04A1, "k"},        // ҡ Bashkir qa
    {0x04C4, "k"},        // ӄ ka with hook
    {0x0525, "n"},        // ԥ pe with descender
    {0x1D00, "a"},
    {0x1D05, "d"},
    {0x1D07, "e"},
    {0x1D0A, "j"},
    {0x1D18, "p"},
    {0x1D1B, "t"},        // ᴛ: Cyrillic "т", Greek "τ"
    {0xA730, "f"},
    {0xA7AF, "q"},
    {0x04CF, "l"},        // ӏ palochka, which ICU reads as "i": it is drawn as "l"
    {0x056C, "l"},        // լ Armenian liwn, which ICU leaves as it is: it is drawn as "l"
    {0x05D5, "i"},        // ו Hebrew vav, which ICU reads as "l": it is drawn as a dotless "ı"
    // The letters ICU reads as vav stay with it, so Hebrew words read alike as before: final nun,
    // drawn as vav reaching below the line, and the ligatures of two vavs and of vav and yod
    // (whose yod ICU reads as "'").
    {0x05DF, "i"},        // ן
    {0x05F0, "ii"},       // װ
    {0x05F1, "i'"},       // ױ
    // Letters that ICU's data leaves alone and that are drawn as the Latin letter in the list's
    // font, or close to it.
    {0x037C, "c"},        // ͼ Greek small dotted lunate sigma
    {0x03B7, "n"},        // η, which ICU reads as "n" with a mark below
    {0x0454, "c"},        // є Ukrainian ie, drawn as "c" with a bar (its capital "Є" folds to it)
    {0x048F, "p"},        // ҏ er with tick
    {0x04B3, "x"},        // ҳ ha with descender
    {0x04BD, "e"},        // ҽ Abkhasian che
    {0x04FD, "x"},        // ӽ ha with hook
    {0x04FF, "x"},        // ӿ ha with stroke
    {0x0575, "j"},        // յ Armenian yi
    {0x05D7, "n"},        // ח Hebrew het
    {0x012F, "j"},        // į i with ogonek, whose ogonek is drawn as the tail of "j"
    {0x1E2D, "j"},        // ḭ i with tilde below, whose tilde is drawn as the tail of "j" in the
                          // small text of a tile's address line
    // Letters drawn a little further from the Latin letter than "l" from "I", yet read as it
    // in a word of look-alikes ("ѕсоґе" for "score", "ς" for "c").
    {0x03C2, "c"},        // ς Greek final sigma
    {0x0491, "r"},        // ґ Ukrainian ghe with upturn
    {0x03FC, "p"},        // ϼ Greek rho with stroke, drawn as "p" in bold
    {0x056B, "h"},        // ի Armenian ini
    {0x0580, "n"},        // ր Armenian reh
    // Characters that read as the punctuation of a host name beside Latin letters.
    {0x30FC, "-"},        // ー the prolonged sound mark
    {0x4E00, "-"},        // 一 the ideograph one
    {0x4E28, "l"},        // 丨 the vertical stroke
    {0xA71F, "."},        // ꜟ the low inverted exclamation mark
};

// The characters of identifier type Inclusion (UTS #39), Allowed beside ICU's recommended set:
// punctuation a word may hold, which the context rules then judge where it stands.
constexpr char32_t InclusionCharacters[] = {0x0027, 0x002D, 0x002E, 0x003A, 0x00B7, 0x0375, 0x058A,
                                            0x05F3, 0x05F4, 0x06FD, 0x06FE, 0x0F0B, 0x200C, 0x200D,
                                            0x2010, 0x2019, 0x2027, 0x30A0, 0x30FB};

bool IsAscii(std::string_view text)
{
  return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

std::u32string Points(std::string_view text)
{
  std::u32string out;
  for (size_t at = 0; at < text.size();)
    out += DecodeUtf8(text, at);
  return out;
}

std::u16string ToUtf16(std::string_view text)
{
  std::u16string out;
  UErrorCode status = U_ZERO_ERROR;
  int32_t length = 0;
  u_strFromUTF8(nullptr, 0, &length, text.data(), static_cast<int32_t>(text.size()), &status);
  out.resize(static_cast<size_t>(length));
  status = U_ZERO_ERROR;
  u_strFromUTF8(reinterpret_cast<UChar*>(out.data()), length, nullptr, text.data(),
                static_cast<int32_t>(text.size()), &status);
  return U_SUCCESS(status) ? out : std::u16string();
}

std::string ToUtf8(const std::u16string& text)
{
  std::string out;
  UErrorCode status = U_ZERO_ERROR;
  int32_t length = 0;
  const UChar* data = reinterpret_cast<const UChar*>(text.data());
  u_strToUTF8(nullptr, 0, &length, data, static_cast<int32_t>(text.size()), &status);
  out.resize(static_cast<size_t>(length));
  status = U_ZERO_ERROR;
  u_strToUTF8(out.data(), length, nullptr, data, static_cast<int32_t>(text.size()), &status);
  return U_SUCCESS(status) ? out : std::string();
}

// One ICU call that writes into a UTF-16 buffer, sized by a first call.
template <typename F>
std::u16string Produce(F&& call)
{
  UErrorCode status = U_ZERO_ERROR;
  const int32_t length = call(nullptr, 0, &status);
  if (status != U_BUFFER_OVERFLOW_ERROR && U_FAILURE(status))
    return {};
  std::u16string out(static_cast<size_t>(length), u'\0');
  status = U_ZERO_ERROR;
  call(reinterpret_cast<UChar*>(out.data()), length, &status);
  return U_SUCCESS(status) ? out : std::u16string();
}

std::u16string Normalize(const UNormalizer2* normalizer, const std::u16string& text)
{
  return Produce([&](UChar* dest, int32_t capacity, UErrorCode* status) {
    return unorm2_normalize(normalizer, reinterpret_cast<const UChar*>(text.data()), static_cast<int32_t>(text.size()),
                            dest, capacity, status);
  });
}

// ICU's objects, made once: each is only read afterwards, from any thread.
struct TIcu {
  TIcu()
  {
    UErrorCode status = U_ZERO_ERROR;
    Compatible = unorm2_getNFKCInstance(&status);
    Decompose = unorm2_getNFDInstance(&status);
    Skeletons = uspoof_open(&status);
    Checker = uspoof_open(&status);
    uspoof_setRestrictionLevel(Checker, USPOOF_HIGHLY_RESTRICTIVE);
    uspoof_setChecks(Checker, USPOOF_RESTRICTION_LEVEL | USPOOF_MIXED_NUMBERS | USPOOF_INVISIBLE | USPOOF_HIDDEN_OVERLAY,
                     &status);
    Allowed = uspoof_getRecommendedSet(&status);
    Idna = uidna_openUTS46(UIDNA_NONTRANSITIONAL_TO_UNICODE, &status);
    Ok = U_SUCCESS(status);
  }
  ~TIcu()
  {
    uspoof_close(Skeletons);
    uspoof_close(Checker);
    uidna_close(Idna);
  }
  const UNormalizer2* Compatible = nullptr;
  const UNormalizer2* Decompose = nullptr;
  USpoofChecker* Skeletons = nullptr;
  USpoofChecker* Checker = nullptr;
  const USet* Allowed = nullptr;
  UIDNA* Idna = nullptr;
  bool Ok = false;
};

const TIcu& Icu()
{
  static const TIcu icu;
  return icu;
}

// Which combining marks a reading removes: none; the accents U+0300 to U+0339, which belong to no
// script's spelling (drawn on an Armenian or Hebrew letter, "ց̣" is still "ց"); or every mark,
// in a text whose marks are all accents.
enum class TDropMarks { None, Accents, All };

bool IsAccent(UChar32 c) { return c >= 0x0300 && c <= 0x0339; }

// The letters read as either of two ASCII letters: drawn within the yardstick (as far as "l" from
// "I") of one and read by the confusable data as the other ("є", drawn as "c", read as "e"), or
// drawn within it of both in one place or another ("į" and "ḭ", whose marks are drawn as the
// tail of "j" in small text and merge into the stem of "i" in bold; "ӏ", "і", Arabic "ا" and
// N'Ko "ߊ", within it of "l" and of "i" in every place). A reading writes such a letter as a sign that stands
// for either (ReadingChoices); the table above gives the letter the first of them.
struct TTwoReadings {
  char32_t From;
  char16_t Sign;
};
constexpr TTwoReadings TwoReadingLetters[] = {
    {0x0454, 0xE000},  // є: "c" or "e"
    {0x012F, 0xE001},  // į: "j" or "i"
    {0x1E2D, 0xE001},  // ḭ: "j" or "i"
    // Drawn within the yardstick of "l" and of "i" wherever a name is drawn.
    {0x04CF, 0xE002},  // ӏ palochka: "l" or "i"
    {0x0456, 0xE002},  // і: "i" or "l"
    {0x0627, 0xE002},  // ا Arabic alef: "l" or "i"
    {0x07CA, 0xE002},  // ߊ N'Ko a: "l" or "i"
};
constexpr struct {
  char16_t Sign;
  char Letters[3];
} ReadingChoices[] = {{0xE000, "ce"}, {0xE001, "ji"}, {0xE002, "li"}};

char16_t TwoReadingSign(char32_t c)
{
  for (const TTwoReadings& entry : TwoReadingLetters)
    if (entry.From == c)
      return entry.Sign;
  return 0;
}

// The ASCII letters a character of a reading stands for: itself, or the two of a sign.
std::string_view LettersOfReading(char32_t c, char& own)
{
  for (const auto& choice : ReadingChoices)
    if (choice.Sign == c)
      return choice.Letters;
  own = c < 0x80 ? static_cast<char>(c) : 0;
  return own != 0 ? std::string_view(&own, 1) : std::string_view();
}

// The table applied to a text, the joiners removed, and the combining marks dropped removed. With
// twoReadings a letter read as either of two letters is written as the sign for both.
std::u16string MapLookAlikes(const std::u16string& text, TDropMarks drop, bool twoReadings = false)
{
  std::u16string mapped;
  mapped.reserve(text.size());
  for (int32_t at = 0; at < static_cast<int32_t>(text.size());) {
    UChar32 c;
    U16_NEXT(text.data(), at, static_cast<int32_t>(text.size()), c);
    if (drop != TDropMarks::None && u_charType(c) == U_NON_SPACING_MARK &&
        (drop == TDropMarks::All || IsAccent(c)))
      continue;
    if (c == 0x200C || c == 0x200D)
      continue;  // a joiner shows nothing: the name reads as it does without it
    if (const char16_t sign = twoReadings ? TwoReadingSign(static_cast<char32_t>(c)) : 0) {
      mapped += sign;
      continue;
    }
    if (const char* to = LookAlikeMapping(static_cast<char32_t>(c))) {
      for (; *to != 0; ++to)
        mapped += static_cast<char16_t>(*to);  // the table maps to ASCII
      continue;
    }
    if (c <= 0xFFFF) {
      mapped += static_cast<char16_t>(c);
    } else {
      mapped += static_cast<char16_t>(U16_LEAD(c));
      mapped += static_cast<char16_t>(U16_TRAIL(c));
    }
  }
  return mapped;
}

// One round of the folding: compatibility forms and case, the table, marks, the table again (for
// the letters whose marks are gone), ICU's skeleton.
std::u16string FoldRound(const TIcu& icu, const std::u16string& text, TDropMarks drop, bool twoReadings)
{
  // Lower case, not case folding: "ß" reads as itself, never as "ss".
  const std::u16string compatible = Normalize(icu.Compatible, text);
  std::u16string folded = Produce([&](UChar* dest, int32_t capacity, UErrorCode* status) {
    return u_strToLower(dest, capacity, reinterpret_cast<const UChar*>(compatible.data()),
                        static_cast<int32_t>(compatible.size()), "", status);
  });
  if (drop != TDropMarks::None) {
    // The table first, on the letters as written: a letter whose mark is drawn as a stroke of
    // another letter ("į", whose ogonek is drawn as the tail of "j") reads as that letter, with
    // its marks or without.
    folded = Normalize(icu.Decompose, MapLookAlikes(folded, TDropMarks::None, twoReadings));
  }
  const std::u16string mapped = MapLookAlikes(folded, drop, twoReadings);
  return Produce([&](UChar* dest, int32_t capacity, UErrorCode* status) {
    return uspoof_getSkeleton(icu.Skeletons, 0, reinterpret_cast<const UChar*>(mapped.data()),
                              static_cast<int32_t>(mapped.size()), dest, capacity, status);
  });
}

UScriptCode ScriptOf(char32_t c)
{
  UErrorCode status = U_ZERO_ERROR;
  const UScriptCode script = uscript_getScript(static_cast<UChar32>(c), &status);
  return U_SUCCESS(status) ? script : USCRIPT_INVALID_CODE;
}

bool IsSpecificScript(UScriptCode script)
{
  return script != USCRIPT_COMMON && script != USCRIPT_INHERITED && script != USCRIPT_INVALID_CODE &&
         script != USCRIPT_UNKNOWN;
}

// The scripts of a label's characters, Common and Inherited left out.
std::set<UScriptCode> ScriptsOf(const std::u32string& label)
{
  std::set<UScriptCode> scripts;
  for (char32_t c : label)
    if (const UScriptCode script = ScriptOf(c); IsSpecificScript(script))
      scripts.insert(script);
  return scripts;
}

// The delegated top-level domains written beyond ASCII, as A-labels, sorted.
constexpr const char* ScriptTlds[] = {
#include "Core.ScriptTlds.inc"
};

bool IsDelegatedScriptTld(std::string_view aLabel)
{
  return std::binary_search(std::begin(ScriptTlds), std::end(ScriptTlds), aLabel,
                            [](std::string_view a, std::string_view b) { return a < b; });
}

// A top-level domain of the script: a delegated one written in it, or one of the country codes
// whose names are commonly written in it (for the scripts whose letters read as Latin ones). A last label that only looks like one (Cyrillic "сом", Armenian "հս") is
// none, so it exempts neither itself nor the labels before it.
bool IsTldOfScript(std::string_view tld, UScriptCode script)
{
  static const struct {
    UScriptCode Script;
    const char* Tld;
  } countries[] = {
      {USCRIPT_CYRILLIC, "bg"}, {USCRIPT_CYRILLIC, "by"}, {USCRIPT_CYRILLIC, "kz"}, {USCRIPT_CYRILLIC, "ru"},
      {USCRIPT_CYRILLIC, "su"}, {USCRIPT_CYRILLIC, "ua"}, {USCRIPT_CYRILLIC, "uz"}, {USCRIPT_ARMENIAN, "am"},
      {USCRIPT_ETHIOPIC, "er"}, {USCRIPT_ETHIOPIC, "et"}, {USCRIPT_GEORGIAN, "ge"}, {USCRIPT_GREEK, "gr"},
      {USCRIPT_HEBREW, "il"},   {USCRIPT_MYANMAR, "mm"},  {USCRIPT_THAI, "th"},
  };
  std::string_view name = tld;
  if (!name.empty() && name.back() == '.')
    name.remove_suffix(1);
  for (const auto& country : countries)
    if (country.Script == script && name == country.Tld)
      return true;
  std::string uTld;
  if (!IsDelegatedScriptTld(name) || !LabelToUnicode(name, uTld))
    return false;
  const std::set<UScriptCode> scripts = ScriptsOf(Points(uTld));
  return scripts.size() == 1 && *scripts.begin() == script;
}

// The letters of scripts other than Latin that read as Latin letters, beyond those ICU's
// confusable data gives a Latin letter or a digit as prototype: the sets browsers keep for the
// whole-script step, and the letters drawn like an ASCII letter in the list's font or in the
// bold of the tiles and the detail panel's heading. A label of one script whose letters are all
// of these (or read as ASCII by ICU's data) is shown in its "xn--" form outside that script's
// own top-level domains. The extra mappings that tell two
// names apart ("к" for "k", "м" for "m") are not here: "кот" is a word, drawn nothing like "kot".
constexpr char32_t LatinAlikeLetters[] = {
    // Cyrillic
    0x0430, 0x0441, 0x0501, 0x0435, 0x04BB, 0x0456, 0x0458, 0x04CF, 0x043E, 0x0440, 0x051B, 0x0455, 0x051D, 0x0445,
    0x0443, 0x044A, 0x04BD, 0x043F, 0x0433, 0x0475, 0x0461, 0x048F, 0x04B3, 0x04FD, 0x04FF, 0x0454,
    // Drawn as "r" in the bold of the tiles and the detail panel's heading.
    0x0491,
    // Greek
    0x03B1, 0x03B9, 0x03BA, 0x03BD, 0x03BF, 0x03C1, 0x03C4, 0x03C5, 0x03C9, 0x03B7, 0x037C, 0x03F2, 0x03F3,
    // Drawn as "c" and "p" in the bold of the tiles and the detail panel's heading.
    0x03C2, 0x03FC,
    // Armenian
    0x0570, 0x057D, 0x0585, 0x0578, 0x0575, 0x056C, 0x0581, 0x0563, 0x0566, 0x056B, 0x0580,
    // Hebrew
    0x05D7,
};

// Whether a letter (a label's letter, marks removed) reads as a Latin letter or a digit.
bool ReadsAsLatinLetter(const TIcu& icu, char32_t c)
{
  if (c < 0x80)
    return true;  // digits and the hyphen, the only ASCII a label of another script holds
  if (std::find(std::begin(LatinAlikeLetters), std::end(LatinAlikeLetters), c) != std::end(LatinAlikeLetters))
    return true;
  std::u16string one;
  if (c <= 0xFFFF) {
    one += static_cast<char16_t>(c);
  } else {
    one += static_cast<char16_t>(U16_LEAD(c));
    one += static_cast<char16_t>(U16_TRAIL(c));
  }
  const std::u16string prototype = Normalize(icu.Decompose, Produce([&](UChar* dest, int32_t capacity, UErrorCode* status) {
    return uspoof_getSkeleton(icu.Skeletons, 0, reinterpret_cast<const UChar*>(one.data()),
                              static_cast<int32_t>(one.size()), dest, capacity, status);
  }));
  bool any = false;
  for (int32_t at = 0; at < static_cast<int32_t>(prototype.size());) {
    UChar32 p;
    U16_NEXT(prototype.data(), at, static_cast<int32_t>(prototype.size()), p);
    if (u_charType(p) == U_NON_SPACING_MARK)
      continue;
    // ICU's prototypes are of either case ("O" for a round zero): both are letters a name shows.
    if (!((p >= u'a' && p <= u'z') || (p >= u'A' && p <= u'Z') || (p >= u'0' && p <= u'9')))
      return false;
    any = true;
  }
  return any;
}

// A label's letters as a script is judged by: compatibility forms and case folded away, every
// combining mark (Mn, Me, after canonical decomposition) removed. Marks on letters of scripts
// other than Latin are drawn small above or below a letter that reads as Latin, and a row clips
// them or the eye passes over them.
std::u32string LettersOf(const TIcu& icu, std::string_view uLabel)
{
  const std::u16string compatible = Normalize(icu.Compatible, ToUtf16(uLabel));
  const std::u16string lower = Produce([&](UChar* dest, int32_t capacity, UErrorCode* status) {
    return u_strToLower(dest, capacity, reinterpret_cast<const UChar*>(compatible.data()),
                        static_cast<int32_t>(compatible.size()), "", status);
  });
  const std::u16string decomposed = Normalize(icu.Decompose, lower);
  std::u32string letters;
  for (int32_t at = 0; at < static_cast<int32_t>(decomposed.size());) {
    UChar32 c;
    U16_NEXT(decomposed.data(), at, static_cast<int32_t>(decomposed.size()), c);
    const int8_t type = u_charType(c);
    if (type != U_NON_SPACING_MARK && type != U_ENCLOSING_MARK)
      letters += static_cast<char32_t>(c);
  }
  return letters;
}

std::string Utf8Of(const std::u32string& text)
{
  std::string out;
  for (char32_t c : text)
    AppendUtf8(out, c);
  return out;
}

// Whether a combining mark that composes with nothing stands on "i", "j", "l" or a dotless "ı",
// "ȷ" (a precomposed letter's mark included, "ị" with a breve below): drawn at the list's size
// the marks merge with the stem into another letter ("ı" with a horn reads as "r", "ị" with a
// breve below as "j", "ı" with an accent as "i").
bool MarkOnStemLetter(const TIcu& icu, const std::u32string& points)
{
  for (size_t i = 1; i < points.size(); ++i) {
    if (u_charType(static_cast<UChar32>(points[i])) != U_NON_SPACING_MARK)
      continue;
    std::u16string previous;
    if (points[i - 1] > 0xFFFF)
      continue;
    previous += static_cast<char16_t>(points[i - 1]);
    const std::u16string base = Normalize(icu.Decompose, previous);
    if (base.empty())
      continue;
    // The Cyrillic "і", "ј", "ӏ" and the Greek "ι" are drawn as the same stems.
    const char16_t stem = base[0];
    if (stem == u'i' || stem == u'j' || stem == u'l' || stem == 0x0131 || stem == 0x0237 || stem == 0x0456 ||
        stem == 0x0458 || stem == 0x04CF || stem == 0x03B9)
      return true;
  }
  return false;
}

// Characters that read as a host name's punctuation ("-", ".", "/", "|") or as a stroke of a
// Latin letter when they stand beside Latin letters or digits: the CJK strokes and the
// ideographs drawn as one or two strokes, and the Katakana and Hiragana drawn as slashes.
constexpr char32_t StrokeCharacters[] = {0x4E00, 0x4E28, 0x4E36, 0x4E3F, 0x4E40, 0x4E41, 0x4E59, 0x4E5A, 0x4E85,
                                         0x4E04, 0x4E05, 0x5DE5, 0x5341, 0x4E03, 0x535C, 0x30CE, 0x30BD, 0x30BE,
                                         0x30F3, 0x30FD, 0x30FE, 0x309D, 0x309E};
// Modifier and click letters that read as punctuation wherever they stand.
constexpr char32_t PunctuationLetters[] = {0x01C0, 0x01C1, 0x01C2, 0x01C3, 0x02C8, 0x02CC, 0x02CD, 0x02D0,
                                           0x02D1, 0xA71D, 0xA71E, 0xA71F, 0xA789};

bool IsKana(char32_t c)
{
  const UScriptCode script = ScriptOf(c);
  return script == USCRIPT_HIRAGANA || script == USCRIPT_KATAKANA || script == USCRIPT_KATAKANA_OR_HIRAGANA ||
         c == 0x30FC;
}

// Whether a label (in Unicode, NFC) holds a character that reads as punctuation beside the
// others: a stroke beside Latin letters or digits, the prolonged sound mark after anything but
// Kana, or a modifier letter drawn as punctuation. (A dot above on "i", "j" or "l", which reads
// as the letter's own dot, is a hidden mark: the invisible step shows it.)
bool ReadsAsPunctuation(const std::u32string& points)
{
  const bool latin = std::any_of(points.begin(), points.end(), [](char32_t c) {
    return (c >= U'0' && c <= U'9') || ScriptOf(c) == USCRIPT_LATIN;
  });
  for (size_t i = 0; i < points.size(); ++i) {
    const char32_t c = points[i];
    if (latin && std::find(std::begin(StrokeCharacters), std::end(StrokeCharacters), c) != std::end(StrokeCharacters))
      return true;
    if (c == 0x30FC && (i == 0 || !IsKana(points[i - 1])))
      return true;
    if (std::find(std::begin(PunctuationLetters), std::end(PunctuationLetters), c) != std::end(PunctuationLetters))
      return true;
  }
  return false;
}

}  // namespace

const char* LookAlikeMapping(char32_t c)
{
  for (const TLookAlike& entry : LookAlikes)
    if (entry.From == c)
      return entry.To;
  return nullptr;
}

namespace {

// Whether a text is made wholly of Latin, Greek and Cyrillic letters, digits, "-", "_", "." and
// the combining marks U+0300 to U+0339: the scripts whose marks are accents on a letter.
bool IsOfAccentedScripts(std::string_view text)
{
  for (size_t at = 0; at < text.size();) {
    const char32_t c = DecodeUtf8(text, at);
    if ((c >= U'0' && c <= U'9') || c == U'-' || c == U'_' || c == U'.' || (c >= 0x0300 && c <= 0x0339))
      continue;
    const UScriptCode script = ScriptOf(c);
    if (script != USCRIPT_LATIN && script != USCRIPT_GREEK && script != USCRIPT_CYRILLIC)
      return false;
  }
  return true;
}

std::string FoldText(const TIcu& icu, std::string_view text, TDropMarks drop, bool asciiShortcut = true,
                     bool twoReadings = false);
std::string FoldAscii(const TIcu& icu, std::string_view text);

// ASCII text folds character by character (no character of it composes, changes case by its
// neighbours or carries a mark), so each of the 128 is folded once and the most common labels
// cost a look-up per character.
const std::string& FoldedAscii(const TIcu& icu, char c)
{
  static const std::array<std::string, 128> folded = [&icu] {
    std::array<std::string, 128> table;
    for (size_t i = 0; i < table.size(); ++i)
      table[i] = FoldText(icu, std::string(1, static_cast<char>(i)), TDropMarks::None, false);
    return table;
  }();
  return folded[static_cast<unsigned char>(c) & 0x7F];
}

std::string FoldAscii(const TIcu& icu, std::string_view text)
{
  std::string out;
  out.reserve(text.size());
  for (char c : text)
    out += FoldedAscii(icu, c);
  return out;
}

}  // namespace

namespace {

std::string FoldLabel(std::string_view text, bool dropMarks, bool twoReadings)
{
  const TIcu& icu = Icu();
  if (!icu.Ok)
    return {};
  if (IsAscii(text))
    return FoldAscii(icu, text);
  if (!dropMarks)
    return FoldText(icu, text, TDropMarks::None, true, twoReadings);
  if (IsOfAccentedScripts(text))
    return FoldText(icu, text, TDropMarks::All, true, twoReadings);
  // Only the accents the text shows: ICU's skeleton writes some letters' own marks as accents
  // (Thai "ํ" as a ring above), and those stay.
  const std::u16string decomposed = Normalize(icu.Decompose, ToUtf16(text));
  std::u16string bare;
  for (char16_t c : decomposed)
    if (!IsAccent(c))
      bare += c;
  return FoldText(icu, ToUtf8(bare), TDropMarks::None, true, twoReadings);
}

}  // namespace

std::string FoldedSkeleton(std::string_view text, bool dropMarks) { return FoldLabel(text, dropMarks, false); }

std::string FoldedReading(std::string_view text, bool dropMarks) { return FoldLabel(text, dropMarks, true); }

bool ReadingsMeet(std::string_view a, std::string_view b)
{
  if (a == b)
    return true;
  size_t i = 0, j = 0;
  while (i < a.size() && j < b.size()) {
    const char32_t x = DecodeUtf8(a, i), y = DecodeUtf8(b, j);
    if (x == y)
      continue;
    char ownX = 0, ownY = 0;
    const std::string_view left = LettersOfReading(x, ownX), right = LettersOfReading(y, ownY);
    if (left.empty() || right.empty() || left.find_first_of(right) == std::string_view::npos)
      return false;
  }
  return i == a.size() && j == b.size();
}

std::string ReadingGroup(std::string_view reading)
{
  // Each ASCII letter as the least letter it is joined to by the signs, over as many signs as join
  // them: two signs that share a letter make one group of their letters.
  static const std::array<char, 128> least = [] {
    std::array<char, 128> table;
    for (size_t i = 0; i < table.size(); ++i)
      table[i] = static_cast<char>(i);
    for (bool changed = true; changed;) {
      changed = false;
      for (const auto& choice : ReadingChoices) {
        char low = 127;
        for (const char* l = choice.Letters; *l != 0; ++l)
          low = std::min(low, table[static_cast<size_t>(*l)]);
        for (const char* l = choice.Letters; *l != 0; ++l) {
          const char old = table[static_cast<size_t>(*l)];
          if (old == low)
            continue;
          for (char& entry : table)
            if (entry == old)
              entry = low;
          changed = true;
        }
      }
    }
    return table;
  }();
  std::u32string points;
  for (size_t at = 0; at < reading.size();) {
    char32_t c = DecodeUtf8(reading, at);
    char own = 0;
    const std::string_view letters = LettersOfReading(c, own);
    if (!letters.empty())
      c = static_cast<char32_t>(least[static_cast<size_t>(letters.front())]);
    points += c;
  }
  std::sort(points.begin(), points.end());
  std::string out;
  for (char32_t c : points)
    AppendUtf8(out, c);
  return out;
}

std::string DrawnOrder(std::string_view text)
{
  if (IsAscii(text))
    return std::string(text);
  const std::u16string logical = ToUtf16(text);
  const bool rightToLeft = std::any_of(logical.begin(), logical.end(), [](char16_t c) {
    const UCharDirection direction = u_charDirection(c);
    return direction == U_RIGHT_TO_LEFT || direction == U_RIGHT_TO_LEFT_ARABIC;
  });
  if (!rightToLeft)
    return std::string(text);
  UErrorCode status = U_ZERO_ERROR;
  UBiDi* bidi = ubidi_open();
  ubidi_setPara(bidi, reinterpret_cast<const UChar*>(logical.data()), static_cast<int32_t>(logical.size()), UBIDI_LTR,
                nullptr, &status);
  const std::u16string visual = Produce([&](UChar* dest, int32_t capacity, UErrorCode* error) {
    if (U_FAILURE(status)) {
      *error = status;
      return 0;
    }
    return ubidi_writeReordered(bidi, dest, capacity, UBIDI_KEEP_BASE_COMBINING, error);
  });
  ubidi_close(bidi);
  return visual.empty() ? std::string(text) : ToUtf8(visual);
}

namespace {

std::string FoldText(const TIcu& icu, std::string_view text, TDropMarks drop, bool asciiShortcut, bool twoReadings)
{
  std::u16string current = ToUtf16(text);
  // Each round may bring forth what the table or the skeleton reads further ("в" becomes "ʙ",
  // which reads as "b"); a handful of rounds reach the fixed point of every character.
  for (int round = 0; round < 6; ++round) {
    std::u16string next = FoldRound(icu, current, drop, twoReadings);
    if (next == current)
      break;
    current = std::move(next);
    // Once in ASCII, the rest of the way is the characters' own.
    if (asciiShortcut && std::all_of(current.begin(), current.end(), [](char16_t c) { return c < 0x80; }))
      return FoldAscii(icu, ToUtf8(current));
  }
  return ToUtf8(current);
}

}  // namespace

bool LabelToUnicode(std::string_view aLabel, std::string& uLabel)
{
  uLabel.clear();
  const TIcu& icu = Icu();
  if (!icu.Ok)
    return false;
  UIDNAInfo info = UIDNA_INFO_INITIALIZER;
  UErrorCode status = U_ZERO_ERROR;
  char buffer[256];
  const int32_t length = uidna_labelToUnicodeUTF8(icu.Idna, aLabel.data(), static_cast<int32_t>(aLabel.size()), buffer,
                                                  sizeof buffer, &info, &status);
  if (U_FAILURE(status) || info.errors != 0 || length <= 0 || length > static_cast<int32_t>(sizeof buffer))
    return false;
  uLabel.assign(buffer, static_cast<size_t>(length));
  return true;
}

namespace {

int32_t JoiningType(char32_t c)
{
  return u_getIntPropertyValue(static_cast<UChar32>(c), UCHAR_JOINING_TYPE);
}

// The zero width non-joiner's rule without a virama: a letter that joins on its left (joining
// type L or D) before it, one that joins on its right (R or D) after it, transparent ones (T)
// between either and it.
bool JoinsAcrossNonJoiner(std::u32string_view label, size_t at)
{
  size_t before = at;
  while (before > 0 && JoiningType(label[before - 1]) == U_JT_TRANSPARENT)
    --before;
  if (before == 0)
    return false;
  const int32_t left = JoiningType(label[before - 1]);
  if (left != U_JT_LEFT_JOINING && left != U_JT_DUAL_JOINING)
    return false;
  size_t after = at + 1;
  while (after < label.size() && JoiningType(label[after]) == U_JT_TRANSPARENT)
    ++after;
  if (after >= label.size())
    return false;
  const int32_t right = JoiningType(label[after]);
  return right == U_JT_RIGHT_JOINING || right == U_JT_DUAL_JOINING;
}

}  // namespace

bool BreaksContextRules(std::u32string_view label)
{
  auto scriptAt = [&label](size_t i) { return i < label.size() ? ScriptOf(label[i]) : USCRIPT_INVALID_CODE; };
  bool arabicIndic = false, extendedArabicIndic = false;
  for (size_t i = 0; i < label.size(); ++i) {
    const char32_t c = label[i];
    switch (c) {
      case 0x200C:  // after a virama, or between letters that join across it
        if (i > 0 && u_getCombiningClass(static_cast<UChar32>(label[i - 1])) == 9)
          break;
        if (!JoinsAcrossNonJoiner(label, i))
          return true;
        break;
      case 0x200D:  // after a virama only
        if (i == 0 || u_getCombiningClass(static_cast<UChar32>(label[i - 1])) != 9)
          return true;
        break;
      case 0x00B7:  // only in "l·l" (Catalan)
        if (i == 0 || i + 1 >= label.size() || label[i - 1] != U'l' || label[i + 1] != U'l')
          return true;
        break;
      case 0x0375:  // the Greek lower numeral sign, before a Greek letter
        if (scriptAt(i + 1) != USCRIPT_GREEK)
          return true;
        break;
      case 0x05F3:
      case 0x05F4:  // geresh and gershayim, after a Hebrew letter
        if (i == 0 || ScriptOf(label[i - 1]) != USCRIPT_HEBREW)
          return true;
        break;
      case 0x30FB: {  // the katakana middle dot, in Japanese text only
        const bool japanese = std::any_of(label.begin(), label.end(), [](char32_t other) {
          const UScriptCode script = other == 0x30FB ? USCRIPT_INVALID_CODE : ScriptOf(other);
          return script == USCRIPT_HIRAGANA || script == USCRIPT_KATAKANA || script == USCRIPT_HAN;
        });
        if (!japanese)
          return true;
        break;
      }
      default:
        arabicIndic |= c >= 0x0660 && c <= 0x0669;
        extendedArabicIndic |= c >= 0x06F0 && c <= 0x06F9;
        break;
    }
  }
  return arabicIndic && extendedArabicIndic;
}

THostLabelShow JudgeShownLabel(std::string_view label, std::string_view tld, std::string& uLabel,
                               const TDisplayTables& tables)
{
  uLabel.assign(label);
  if (label.size() < 4 || label.substr(0, 4) != "xn--")
    return IsAscii(label) ? THostLabelShow::hlsUnicode : THostLabelShow::hlsNotConverted;
  if (!LabelToUnicode(label, uLabel)) {
    uLabel.assign(label);
    return THostLabelShow::hlsNotConverted;
  }
  const TIcu& icu = Icu();
  const std::u32string points = Points(uLabel);
  for (char32_t c : points) {
    const bool allowed = c < 0x80 ? (c >= U'a' && c <= U'z') || (c >= U'0' && c <= U'9') || c == U'-' : tables.Shown(c);
    if (!allowed)
      return THostLabelShow::hlsNotAllowed;
  }
  UErrorCode status = U_ZERO_ERROR;
  const int32_t found = uspoof_checkUTF8(icu.Checker, uLabel.data(), static_cast<int32_t>(uLabel.size()), nullptr, &status);
  if (U_FAILURE(status))
    return THostLabelShow::hlsNotConverted;
  const std::set<UScriptCode> scripts = ScriptsOf(points);
  const bool latinBeyondAscii = std::any_of(points.begin(), points.end(), [](char32_t c) {
    return c >= 0x80 && ScriptOf(c) == USCRIPT_LATIN;
  });
  if ((found & USPOOF_RESTRICTION_LEVEL) != 0 || (latinBeyondAscii && scripts.size() > 1) ||
      (scripts.count(USCRIPT_LATIN) != 0 && scripts.count(USCRIPT_BOPOMOFO) != 0))
    return THostLabelShow::hlsMixedScripts;
  if ((found & USPOOF_MIXED_NUMBERS) != 0)
    return THostLabelShow::hlsMixedNumbers;
  // A joiner the context rules allow shows nothing itself: the name with it and without it are
  // drawn nearly alike.
  const bool joiner = std::any_of(points.begin(), points.end(), [](char32_t c) { return c == 0x200C || c == 0x200D; });
  if ((found & (USPOOF_INVISIBLE | USPOOF_HIDDEN_OVERLAY)) != 0 || joiner || MarkOnStemLetter(icu, points))
    return THostLabelShow::hlsInvisible;
  if (BreaksContextRules(points))
    return THostLabelShow::hlsUnusual;
  if (ReadsAsPunctuation(points))
    return THostLabelShow::hlsPunctuation;
  if (scripts.size() > 1)
    return IsAscii(FoldedSkeleton(uLabel, true)) ? THostLabelShow::hlsMixedConfusable : THostLabelShow::hlsUnicode;
  if (scripts.empty() || *scripts.begin() == USCRIPT_LATIN) {
    // Latin's marks are its letters' own ("bücher"): a Latin label reads as ASCII only as it is
    // shown, each character beyond ASCII folding to ASCII. A mark over a letter beyond ASCII that
    // reads as an ASCII one ("þ", "ĸ") is one more stroke of a letter drawn as another already.
    bool readsAsAscii = true;
    for (size_t i = 0; i < points.size() && readsAsAscii; ++i) {
      const char32_t c = points[i];
      if (c < 0x80 || tables.ReadsAsLatin(c))
        continue;
      size_t base = i;
      while (base > 0 && u_charType(static_cast<UChar32>(points[base])) == U_NON_SPACING_MARK)
        --base;
      readsAsAscii = base != i && points[base] >= 0x80 && tables.ReadsAsLatin(points[base]) &&
                     u_charType(static_cast<UChar32>(c)) == U_NON_SPACING_MARK;
    }
    return readsAsAscii ? THostLabelShow::hlsWholeScript : THostLabelShow::hlsUnicode;
  }
  const std::u32string letters = LettersOf(icu, uLabel);
  if (!std::all_of(letters.begin(), letters.end(), [&tables](char32_t c) { return tables.ReadsAsLatin(c); }))
    return THostLabelShow::hlsUnicode;
  // A label that reads as digits alone is shown as such under every top-level domain.
  const std::string skeleton = FoldedSkeleton(Utf8Of(letters), true);
  const bool digits = std::all_of(skeleton.begin(), skeleton.end(), [](char c) { return (c >= '0' && c <= '9') || c == '-'; });
  if (!digits && !tld.empty() && IsTldOfScript(tld, *scripts.begin()))
    return THostLabelShow::hlsUnicode;
  return THostLabelShow::hlsWholeScript;
}

const TDisplayTables& ProgramDisplayTables()
{
  static const TDisplayTables tables{
      [](char32_t c) {
        return uset_contains(Icu().Allowed, static_cast<UChar32>(c)) != 0 ||
               std::find(std::begin(InclusionCharacters), std::end(InclusionCharacters), c) !=
                   std::end(InclusionCharacters);
      },
      [](char32_t c) {
        // A Latin letter (or a character of no script of its own) reads as the ASCII it folds to,
        // its marks kept; a letter of another script as ICU's prototype without its marks, or as
        // the letter it is drawn as.
        const UScriptCode script = ScriptOf(c);
        if (script == USCRIPT_LATIN || !IsSpecificScript(script)) {
          std::string one;
          AppendUtf8(one, c);
          return IsAscii(FoldedSkeleton(one, false));
        }
        return ReadsAsLatinLetter(Icu(), c);
      }};
  return tables;
}
