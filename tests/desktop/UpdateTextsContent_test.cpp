// The update check's own text table: a text for each of its eleven keys in every interface
// language, under the names the translation tables use (the program hands the interface
// language's name to the update check), and the same wording as the main translation tables
// where both carry a text.

#include "General.Lang.h"
#include "General.OnlineUpdate.h"

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

// The keys are the English texts themselves, so the English table maps each one to itself. A
// change of wording here has to be made in the table too.
const char* const kUpdateKeys[] = {
    "Would you like to check for new versions of %s automatically?",
    "Checking for Updates",
    "Update Found",
    "New version of %s is available!",
    "Your version",
    "New version",
    "Download Now",
    "No new version is available at this time. You are using the latest version.",
    "Unable to get version information from the server",
    "Unable to read local version information",
    "Unexpected exception occurred",
};

// Counts matches that do not overlap: "%s" occurs twice in "%s of %s". The text sought must not be
// empty, or the search would never move on.
size_t CountOf(const std::string& text, const std::string& what)
{
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size()))
    ++n;
  return n;
}

TEST(UpdateTextsContent, EveryInterfaceLanguageHasAllElevenTexts)
{
  const auto texts = LoadUpdateTexts();
  TLanguage lang;
  std::vector<std::string> interfaceLanguages;
  lang.GetLanguageNames(interfaceLanguages);
  ASSERT_EQ(interfaceLanguages.size(), 26u);

  std::vector<std::string> tableLanguages;
  size_t entries = 0;
  for (const auto& [name, table] : texts) {
    tableLanguages.push_back(name);
    entries += table.size();
  }
  // Only this list is sorted; the table's names are compared in the order the table yields them,
  // so that order must be alphabetical.
  std::sort(interfaceLanguages.begin(), interfaceLanguages.end());
  EXPECT_EQ(tableLanguages, interfaceLanguages);
  // 26 languages times 11 keys.
  EXPECT_EQ(entries, 286u);

  for (const auto& [name, table] : texts) {
    // The exact size together with finding each key below rules out surplus keys.
    EXPECT_EQ(table.size(), std::size(kUpdateKeys)) << name;
    for (const char* key : kUpdateKeys) {
      auto it = table.find(key);
      // Must stop the test on failure, because the iterator is dereferenced next.
      ASSERT_NE(it, table.end()) << name << ": " << key;
      const std::string& text = it->second;
      EXPECT_FALSE(text.empty()) << name << ": " << key;
      // The only placeholder is the program's name, and it stays.
      EXPECT_EQ(CountOf(text, "%"), CountOf(key, "%")) << name << ": " << text;
      // Both counts are needed: a "%d" in place of "%s" would pass the count of "%" but fail this
      // one.
      EXPECT_EQ(CountOf(text, "%s"), CountOf(key, "%s")) << name << ": " << text;
      if (name == "English")
        EXPECT_EQ(text, key);
      else
        EXPECT_NE(text, key) << name << " left in English";
    }
  }
}

TEST(UpdateTextsContent, AgreesWithTheTranslationTablesOnSharedTexts)
{
  const auto texts = LoadUpdateTexts();
  TLanguage lang;
  const char* const shared[] = {"New version of %s is available!", "Your version", "New version", "Download Now"};
  for (const auto& [name, table] : texts) {
    lang.SelectLanguage(name);
    // Stops if the selection did not take effect, as the comparisons below would then use another
    // language's texts.
    ASSERT_EQ(lang.CurrentLanguage(), name);
    for (const char* key : shared)
      EXPECT_EQ(table.at(key), lang.Translate(key)) << name << ": " << key;
  }
}

TEST(UpdateTextsContent, TheCheckSpeaksTheInterfaceLanguage)
{
  // The callback drops whatever it is given; the test only looks up texts and starts no check.
  TOnlineUpdate update("", "", [](std::function<void()>) {});
  struct TCase {
    const char* language;
    const char* key;
    const char* text;
  };
  const TCase cases[] = {
      {"German", "Update Found", "Update gefunden"},
      {"Russian", "Unable to get version information from the server",
       "Не удалось получить сведения о версии с сервера"},
      {"Chinese (Traditional)", "Download Now", "立即下載"},
      {"Slovenian", "Unexpected exception occurred", "Prišlo je do nepričakovane izjeme"},
  };
  for (const TCase& c : cases) {
    // One object serves all cases, so a lookup has to follow the name as it stands now, not the
    // one used before.
    update.LanguageName = c.language;
    EXPECT_EQ(update.TextFor(c.key), c.text) << c.language;
  }
}

}  // namespace
