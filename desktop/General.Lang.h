// The interface languages: one text table per language, read from the LANGUAGES resource that
// is compiled into the program, with plain and count-dependent lookups. A missing translation
// is never an error: the English text itself comes back.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "Base.SysUtils.h"

enum class TPluralCategory : uint8_t { pcZero, pcOne, pcTwo, pcFew, pcMany, pcOther };

// "{zero}", "{one}", "{two}", "{few}", "{many}", "{other}".
std::string_view PluralCategoryTag(TPluralCategory category);

// The plural rule number (0-7) of a language name; 1 for a name the table does not know.
uint8_t PluralRuleOf(std::string_view languageName);

// The category of a count under a plural rule; pcOther for a rule outside 0-7.
TPluralCategory PluralCategoryFor(uint8_t rule, int64_t count);

// The section name for a POSIX locale name such as "pt_BR.UTF-8", "zh_TW" or "sr@latin";
// "English" for C, POSIX and every language without a section.
std::string LanguageNameForLocale(std::string_view locale);

// The locale name of a section name: "de" for "German", "pt_BR" for "Portuguese" (the
// program's Portuguese is Brazil's), "zh_CN" and "zh_TW" for the two Chinese sections, "nb" for
// "Norwegian"; "en" for "English" and for every name the table does not know.
std::string LocaleNameForLanguage(std::string_view languageName);

// The embedded LANGUAGES resource as text.
std::string_view LanguagesResourceText();

// Splits text into lines at LF, CR or CR LF, skipping a leading UTF-8 byte-order mark.
std::vector<std::string> SplitResourceLines(std::string_view text);

class TLanguage {
public:
  using TTextTable = std::unordered_map<std::string, std::string>;

  // Loads the embedded resource and selects the system language.
  TLanguage();
  TLanguage(const TLanguage&) = delete;
  TLanguage& operator=(const TLanguage&) = delete;

  void LoadFromResource();
  // Replaces every section with those of the lines; keeps the current language when it still
  // exists after the reload. Raises EListError "Duplicates not allowed in dictionary" for a
  // repeated section or a repeated key within a section; the tables are then empty.
  void LoadFromStrings(const std::vector<std::string>& lines);

  // The language of the user's locale: the first entry of LANGUAGE, else LC_ALL, LC_MESSAGES,
  // LANG.
  static std::string GetSystemLanguage();
  void SelectLanguage(const std::string& name);
  const std::string& CurrentLanguage() const { return currentLanguage_; }
  uint8_t PluralRule() const { return pluralRule_; }

  std::string Translate(std::string_view text) const;
  std::string GetPluralText(std::string_view singular, std::string_view plural, int64_t count) const;
  std::string FormatPlural(std::string_view singular, std::string_view plural, int64_t count) const;
  std::string FormatPluralArgs(std::string_view singular, std::string_view plural, int64_t count,
                               const std::vector<TVarRec>& args) const;
  // Every section name, sorted ascending without regard to letter case.
  void GetLanguageNames(std::vector<std::string>& list) const;
  TPluralCategory GetPluralCategory(int64_t count) const;

  // The table of one section, or nullptr; for checking the resource's content.
  const TTextTable* Section(const std::string& name) const;

private:
  const std::string* Lookup(const std::string& key) const;

  std::unordered_map<std::string, TTextTable> languages_;
  std::string currentLanguage_;
  const TTextTable* currentTexts_ = nullptr;
  uint8_t pluralRule_ = 1;
};

// The process-wide translation table, created on first use (which loads the resource and
// selects the system language) and freed at exit. Used from the GUI thread only.
TLanguage& Language();
