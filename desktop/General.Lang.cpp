/*
 * Turns English interface texts into the selected language's, including forms that depend on a
 * count. Resource text is split into lines, LoadFromStrings builds one table per section, and
 * SelectLanguage points currentTexts_ at one of them and sets the matching plural rule. Translate
 * and GetPluralText look keys up through that pointer and fall back to the English text they were
 * given. Because currentTexts_ points into languages_, replacing the tables must be followed by a
 * new selection.
 */
#include "General.Lang.h"

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <utility>

extern const unsigned char wl_resource_LANGUAGES[];
extern const std::size_t wl_resource_LANGUAGES_size;

namespace {

constexpr std::string_view kEnglish = "English";
constexpr std::string_view kEllipsis = "...";

struct TPluralRuleRow {
  std::string_view Name;
  uint8_t Rule;
};

// Names must match the section names byte for byte, since PluralRuleOf does not fold case. The
// numbers are the cases of PluralCategoryFor; a number without a case there yields pcOther.
constexpr TPluralRuleRow kPluralRules[] = {
    {"English", 1},    {"German", 1},   {"Dutch", 1},     {"Danish", 1},
    {"Italian", 1},    {"Spanish", 1},  {"Swedish", 1},   {"Norwegian", 1},
    {"Finnish", 1},    {"Greek", 1},    {"Turkish", 1},   {"Hungarian", 1},
    {"Bulgarian", 1},  {"French", 2},   {"Portuguese", 2}, {"Russian", 3},
    {"Ukrainian", 3},  {"Polish", 4},   {"Czech", 5},     {"Slovak", 5},
    {"Romanian", 6},   {"Slovenian", 7}, {"Japanese", 0},  {"Chinese (Simplified)", 0},
    {"Chinese (Traditional)", 0}, {"Korean", 0},
};

// ISO 639 language codes of the locale names, for the languages that have a section.
struct TLocaleRow {
  std::string_view Code;
  std::string_view Name;
};

// Searched from the top in both directions, so row order matters where a name repeats: "nb", "nn"
// and "no" lead to Norwegian, and Norwegian leads back to "nb". English has no row because it is
// the fallback, Chinese none because its code alone does not settle the script.
constexpr TLocaleRow kLocaleLanguages[] = {
    {"bg", "Bulgarian"}, {"cs", "Czech"},     {"da", "Danish"},     {"de", "German"},
    {"el", "Greek"},     {"es", "Spanish"},   {"fi", "Finnish"},    {"fr", "French"},
    {"hu", "Hungarian"}, {"it", "Italian"},   {"ja", "Japanese"},   {"ko", "Korean"},
    {"nl", "Dutch"},     {"nb", "Norwegian"}, {"nn", "Norwegian"},  {"no", "Norwegian"},
    {"pl", "Polish"},    {"pt", "Portuguese"}, {"ro", "Romanian"},  {"ru", "Russian"},
    {"sk", "Slovak"},    {"sv", "Swedish"},   {"tr", "Turkish"},    {"uk", "Ukrainian"},
    {"sl", "Slovenian"},
};

std::string TrimControls(std::string_view s)
{
  size_t b = 0, e = s.size();
  // Where char is signed, UTF-8 bytes from 128 up would be negative without the cast, pass this
  // test and be cut off as blanks.
  while (b < e && static_cast<unsigned char>(s[b]) <= 32)
    ++b;
  while (e > b && static_cast<unsigned char>(s[e - 1]) <= 32)
    --e;
  return std::string(s.substr(b, e - b));
}

bool EndsWith(std::string_view s, std::string_view tail)
{
  return s.size() >= tail.size() && s.substr(s.size() - tail.size()) == tail;
}

uint64_t AbsCount(int64_t count)
{
  // Two's complement negation in unsigned arithmetic keeps INT64_MIN defined.
  return count < 0 ? 0 - static_cast<uint64_t>(count) : static_cast<uint64_t>(count);
}

[[noreturn]] void RaiseDuplicate()
{
  throw EListError("Duplicates not allowed in dictionary");
}

char AsciiLower(char c)
{
  // Bytes outside A-Z pass unchanged, so UTF-8 sequences survive and the result does not depend on
  // the C locale.
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

}  // namespace

std::string_view PluralCategoryTag(TPluralCategory category)
{
  switch (category) {
    case TPluralCategory::pcZero: return "{zero}";
    case TPluralCategory::pcOne: return "{one}";
    case TPluralCategory::pcTwo: return "{two}";
    case TPluralCategory::pcFew: return "{few}";
    case TPluralCategory::pcMany: return "{many}";
    case TPluralCategory::pcOther: break;
  }
  return "{other}";
}

uint8_t PluralRuleOf(std::string_view languageName)
{
  for (const auto& row : kPluralRules)
    if (row.Name == languageName)
      return row.Rule;
  return 1;
}

TPluralCategory PluralCategoryFor(uint8_t rule, int64_t count)
{
  // The sign is dropped, so -1 falls into the same category as 1.
  const uint64_t n = AbsCount(count);
  const uint64_t n10 = n % 10, n100 = n % 100;
  // Shared by rules 3 and 4: a last digit of 2 to 4, except after a ten. So 22 and 104 are few, 12
  // and 113 are not.
  const bool slavicFew = n10 >= 2 && n10 <= 4 && !(n100 >= 12 && n100 <= 14);
  switch (rule) {
    case 0:
      return TPluralCategory::pcOther;
    case 1:
      return n == 1 ? TPluralCategory::pcOne : TPluralCategory::pcOther;
    case 2:
      return n <= 1 ? TPluralCategory::pcOne : TPluralCategory::pcOther;
    case 3:
      // 1, 21 and 101 are one; 11 and 111 are many.
      if (n10 == 1 && n100 != 11)
        return TPluralCategory::pcOne;
      return slavicFew ? TPluralCategory::pcFew : TPluralCategory::pcMany;
    case 4:
      // Unlike rule 3, 21 is many here, because the whole number must be 1.
      if (n == 1)
        return TPluralCategory::pcOne;
      return slavicFew ? TPluralCategory::pcFew : TPluralCategory::pcMany;
    case 5:
      if (n == 1)
        return TPluralCategory::pcOne;
      return (n >= 2 && n <= 4) ? TPluralCategory::pcFew : TPluralCategory::pcOther;
    case 6:
      if (n == 1)
        return TPluralCategory::pcOne;
      // 0, 2 to 19 and 101 to 119 are few; 20 and 100 are other.
      return (n == 0 || (n100 >= 1 && n100 <= 19)) ? TPluralCategory::pcFew : TPluralCategory::pcOther;
    case 7:
      // The last two digits decide: 101 is one, 102 two, 103 few, 111 other.
      if (n100 == 1)
        return TPluralCategory::pcOne;
      if (n100 == 2)
        return TPluralCategory::pcTwo;
      return (n100 == 3 || n100 == 4) ? TPluralCategory::pcFew : TPluralCategory::pcOther;
    default:
      return TPluralCategory::pcOther;
  }
}

std::string LanguageNameForLocale(std::string_view locale)
{
  // language[_territory][.codeset][@modifier]; BCP 47 style "zh-Hant-TW" is accepted as well.
  size_t end = locale.find_first_of("_-.@");
  std::string code(locale.substr(0, end));
  std::transform(code.begin(), code.end(), code.begin(), AsciiLower);
  if (code == "zh") {
    // Reduces the remainder to lower-case tags between underscores: "zh-Hant-TW" leaves
    // "_hant_tw_" and "zh_TW.UTF-8" leaves "_tw_".
    std::string rest(end == std::string_view::npos ? std::string_view() : locale.substr(end));
    rest = rest.substr(0, rest.find_first_of(".@"));
    for (auto& c : rest)
      c = static_cast<char>(c == '-' ? '_' : AsciiLower(c));
    // The closing underscore lets a tag at the very end match as a whole. A bare "zh" leaves just
    // "_" and so gives Simplified.
    rest += '_';
    for (std::string_view traditional : {"_tw_", "_hk_", "_mo_", "_hant_"})
      if (rest.find(traditional) != std::string::npos)
        return "Chinese (Traditional)";
    return "Chinese (Simplified)";
  }
  for (const auto& row : kLocaleLanguages)
    if (row.Code == code)
      return std::string(row.Name);
  return std::string(kEnglish);
}

std::string LocaleNameForLanguage(std::string_view languageName)
{
  if (languageName == "Chinese (Simplified)")
    return "zh_CN";
  if (languageName == "Chinese (Traditional)")
    return "zh_TW";
  // Has to precede the table search, which would return the bare "pt".
  if (languageName == "Portuguese")
    return "pt_BR";
  for (const auto& row : kLocaleLanguages)
    if (row.Name == languageName)
      return std::string(row.Code);
  return "en";
}

std::string_view LanguagesResourceText()
{
  return std::string_view(reinterpret_cast<const char*>(wl_resource_LANGUAGES), wl_resource_LANGUAGES_size);
}

std::vector<std::string> SplitResourceLines(std::string_view text)
{
  if (text.substr(0, 3) == "\xEF\xBB\xBF")
    text.remove_prefix(3);
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\n' && text[i] != '\r')
      continue;
    lines.emplace_back(text.substr(start, i - start));
    // Steps over the LF of a CR LF pair, which would otherwise count as a second break and add an
    // empty line.
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
      ++i;
    start = i + 1;
  }
  // A final line break adds no empty line: "a\nb" gives two lines, "a\n" one.
  if (start < text.size())
    lines.emplace_back(text.substr(start));
  return lines;
}

TLanguage::TLanguage()
{
  LoadFromResource();
}

void TLanguage::LoadFromResource()
{
  LoadFromStrings(SplitResourceLines(LanguagesResourceText()));
  // On a reload this overrides the language LoadFromStrings has just restored.
  SelectLanguage(GetSystemLanguage());
}

void TLanguage::LoadFromStrings(const std::vector<std::string>& lines)
{
  // The member is cleared next, and has to be: SelectLanguage returns early for an unchanged name
  // and would leave currentTexts_ null after the reload.
  const std::string remembered = currentLanguage_;
  currentLanguage_.clear();
  // Must not outlive the tables it points into. If parsing raises, it stays null and lookups find
  // nothing.
  currentTexts_ = nullptr;
  languages_.clear();

  // Parsed aside so that a faulty text leaves no half-loaded section behind.
  std::unordered_map<std::string, TTextTable> parsed;
  // Stays valid while more sections are added, because unordered_map does not move its elements
  // when it grows.
  TTextTable* section = nullptr;
  for (const std::string& line : lines) {
    if (line.empty())
      continue;
    if (line[0] == '[') {
      // "[German]" gives "German"; the size test keeps a lone "[" from wrapping the length below
      // zero.
      std::string name = line.size() >= 2 ? line.substr(1, line.size() - 2) : std::string();
      auto [it, added] = parsed.try_emplace(std::move(name));
      if (!added)
        RaiseDuplicate();
      section = &it->second;
      continue;
    }
    if (line[0] == ';')
      continue;
    // The first "=" splits, so a value may contain others. Lines without one, or ahead of the
    // first section heading, are skipped.
    const size_t eq = line.find('=');
    if (eq == std::string::npos || !section)
      continue;
    std::string key = TrimControls(std::string_view(line).substr(0, eq));
    std::string value = TrimControls(std::string_view(line).substr(eq + 1));
    // Keys are compared after trimming, so "Open=a" and "Open =b" in one section are duplicates.
    if (!section->try_emplace(std::move(key), std::move(value)).second)
      RaiseDuplicate();
  }
  languages_ = std::move(parsed);

  if (!remembered.empty())
    SelectLanguage(remembered);
}

std::string TLanguage::GetSystemLanguage()
{
  // "de_AT:en" gives German. A list that starts with a colon has an empty first entry and falls
  // through to the variables below.
  if (const char* list = std::getenv("LANGUAGE"); list && *list) {
    std::string_view first(list);
    first = first.substr(0, first.find(':'));
    if (!first.empty())
      return LanguageNameForLocale(first);
  }
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"})
    if (const char* v = std::getenv(name); v && *v)
      return LanguageNameForLocale(v);
  return std::string(kEnglish);
}

void TLanguage::SelectLanguage(const std::string& name)
{
  if (name == currentLanguage_)
    return;
  if (auto it = languages_.find(name); it != languages_.end()) {
    currentLanguage_ = it->first;
    currentTexts_ = &it->second;
  } else if (auto en = languages_.find(std::string(kEnglish)); en != languages_.end()) {
    currentLanguage_ = en->first;
    currentTexts_ = &en->second;
  } else {
    return;
  }
  // Follows the language actually selected, not the name asked for, so a fallback to English
  // brings the English rule with it.
  pluralRule_ = PluralRuleOf(currentLanguage_);
}

const std::string* TLanguage::Lookup(const std::string& key) const
{
  if (!currentTexts_)
    return nullptr;
  auto it = currentTexts_->find(key);
  return it == currentTexts_->end() ? nullptr : &it->second;
}

std::string TLanguage::Translate(std::string_view text) const
{
  // "Open..." is looked up as "Open" and gets its dots back afterwards, so one entry serves both
  // texts and keys must be stored without the dots.
  const bool ellipsis = EndsWith(text, kEllipsis);
  std::string key(ellipsis ? text.substr(0, text.size() - kEllipsis.size()) : text);
  const std::string* found = Lookup(key);
  std::string result = found ? *found : std::move(key);
  if (ellipsis)
    result += kEllipsis;
  return result;
}

// Tries the most specific key first. For "%d files" and 22 in Russian that is "%d files{22}", then
// "%d files{few}", then "%d files", and last the argument itself. The singular is not used as a
// key; it is returned for 1 or -1 when no entry is found.
std::string TLanguage::GetPluralText(std::string_view singular, std::string_view plural, int64_t count) const
{
  const std::string pluralKey(plural);
  if (const std::string* exact = Lookup(pluralKey + "{" + std::to_string(count) + "}"))
    return *exact;
  const bool one = AbsCount(count) == 1;
  // English is answered from the arguments, so in its section just the exact-count entries take
  // effect here.
  if (currentLanguage_ == kEnglish)
    return std::string(one ? singular : plural);
  const TPluralCategory category = GetPluralCategory(count);
  // pcOther goes straight to the plain key, which holds that form.
  if (category != TPluralCategory::pcOther)
    if (const std::string* tagged = Lookup(pluralKey + std::string(PluralCategoryTag(category))))
      return *tagged;
  if (const std::string* plain = Lookup(pluralKey))
    return *plain;
  return std::string(one ? singular : plural);
}

std::string TLanguage::FormatPlural(std::string_view singular, std::string_view plural, int64_t count) const
{
  return Format(GetPluralText(singular, plural, count), {TVarRec(static_cast<long long>(count))});
}

std::string TLanguage::FormatPluralArgs(std::string_view singular, std::string_view plural, int64_t count,
                                        const std::vector<TVarRec>& args) const
{
  // The count just picks the form here; a number to be shown must be in args.
  return Format(GetPluralText(singular, plural, count), args);
}

void TLanguage::GetLanguageNames(std::vector<std::string>& list) const
{
  list.clear();
  for (const auto& entry : languages_)
    list.push_back(entry.first);
  // The map's iteration order is unspecified, so this sort alone fixes the order of the list.
  std::sort(list.begin(), list.end(), [](const std::string& a, const std::string& b) {
    const bool less = std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(),
                                                   [](char x, char y) { return AsciiLower(x) < AsciiLower(y); });
    const bool greater = std::lexicographical_compare(b.begin(), b.end(), a.begin(), a.end(),
                                                      [](char x, char y) { return AsciiLower(x) < AsciiLower(y); });
    // Names equal but for letter case still get one fixed order.
    return less || (!greater && a < b);
  });
}

TPluralCategory TLanguage::GetPluralCategory(int64_t count) const
{
  return PluralCategoryFor(pluralRule_, count);
}

const TLanguage::TTextTable* TLanguage::Section(const std::string& name) const
{
  // The pointer is good until the sections are next loaded.
  auto it = languages_.find(name);
  return it == languages_.end() ? nullptr : &it->second;
}

TLanguage& Language()
{
  // Function-local static: built on the first call, destroyed at exit.
  static TLanguage instance;
  return instance;
}
