/*
 * Exercises the translation tables: section text is split into lines, loaded into a TLanguage, and
 * read back through plain lookups and count-dependent ones. The tests build up in layers, from the
 * pure plural rules, through a small sample table that a fixture reloads for each test, to the
 * mapping from locale names and environment variables to a section. The last group runs on the
 * tables a TLanguage holds from construction and checks their keys against the plural rules.
 * Loading comes before selecting in the sample tests, because a selection only takes effect for a
 * section that exists.
 */
#include "General.Lang.h"

#include <climits>
#include <cstdlib>
#include <optional>
#include <set>

#include <gtest/gtest.h>

#include "DesktopTestSupport.h"

namespace {

using wltest::EnvGuard;

// The odd rows each serve a test below: an entry before the first header, a value with further
// equals signs, an indented header, and a lower-case section without entries. Gaps matter too.
// Russian has no "Formula", and no section has the "Imported %d hosts." family, so the fallbacks
// can be observed. Filling a gap or tidying a row changes what those tests prove.
const char* const kSample =
    "; sample tables in the shipped format\n"
    "orphan = before any header\n"
    "[English]\n"
    "; Status labels\n"
    "Checking = Checking\n"
    "%d days = %d days\n"
    "Remove %d selected hosts? = Remove %d selected hosts?\n"
    "Remove %d selected hosts?{1} = Remove the selected host?\n"
    "Formula = a = b = c\n"
    " [Indented]\n"
    "[Russian]\n"
    "Checking = Проверка\n"
    "%d days = %d дней\n"
    "%d days{one} = %d день\n"
    "%d days{few} = %d дня\n"
    "Remove %d selected hosts? = Удалить выбранные хосты (%d)?\n"
    "Remove %d selected hosts?{1} = Удалить выбранный хост?\n"
    "%d certificates expired: %s = Истекло сертификатов: %d: %s\n"
    "%d certificates expired: %s{one} = Истёк %d сертификат: %s\n"
    "[French]\n"
    "%d days = %d jours\n"
    "%d days{one} = %d jour\n"
    "[Slovenian]\n"
    "%d days = %d dni\n"
    "%d days{one} = %d dan\n"
    "%d days{two} = %d dneva\n"
    "%d days{few} = %d dnevi\n"
    "[Japanese]\n"
    "%d days = %d 日\n"
    "Remove %d selected hosts? = 選択した %d 件のホストを削除しますか?\n"
    "Remove %d selected hosts?{1} = 選択したホストを削除しますか?\n"
    "[czech]\n";

// Gives each test its own TLanguage with the sample tables in place of the built-in ones. English
// is selected explicitly because a new TLanguage starts in the language of the environment, which
// would make the results depend on the machine.
class LanguageTest : public ::testing::Test {
protected:
  void SetUp() override
  {
    lang.LoadFromStrings(SplitResourceLines(kSample));
    lang.SelectLanguage("English");
  }
  TLanguage lang;
};

}  // namespace

// Checks the count-to-category step on its own, without tables. The sign plays no part: -21 in
// Russian classifies like 21.
TEST(PluralRules, CategoriesOfEachRule)
{
  using C = TPluralCategory;
  struct Case {
    const char* language;
    int64_t count;
    C expected;
  };
  // The counts sit on the edges of each rule. Russian 21 is "one" by its last digit, but 11 and
  // 111 are "many" because the last two digits are 11. Polish 21 is "many", since only 1 itself is
  // "one" there. Czech looks at the whole number, so 22 is "other", while Romanian and Slovenian
  // look at the last two digits: 119 is "few" and 120 "other", 102 is "two". Klingon stands for a
  // name without a rule and behaves like English.
  const Case cases[] = {
      {"English", 0, C::pcOther},   {"English", 1, C::pcOne},     {"English", -1, C::pcOne},
      {"English", 2, C::pcOther},   {"French", 0, C::pcOne},      {"French", 1, C::pcOne},
      {"French", 2, C::pcOther},    {"Portuguese", 1, C::pcOne},  {"Russian", 1, C::pcOne},
      {"Russian", 2, C::pcFew},     {"Russian", 5, C::pcMany},    {"Russian", 11, C::pcMany},
      {"Russian", 12, C::pcMany},   {"Russian", 21, C::pcOne},    {"Russian", 22, C::pcFew},
      {"Russian", 111, C::pcMany},  {"Russian", 0, C::pcMany},    {"Russian", -21, C::pcOne},
      {"Ukrainian", 104, C::pcFew}, {"Polish", 1, C::pcOne},      {"Polish", 21, C::pcMany},
      {"Polish", 22, C::pcFew},     {"Polish", 12, C::pcMany},    {"Polish", 5, C::pcMany},
      {"Czech", 1, C::pcOne},       {"Czech", 2, C::pcFew},       {"Czech", 4, C::pcFew},
      {"Czech", 5, C::pcOther},     {"Czech", 22, C::pcOther},    {"Slovak", 0, C::pcOther},
      {"Romanian", 0, C::pcFew},    {"Romanian", 1, C::pcOne},    {"Romanian", 2, C::pcFew},
      {"Romanian", 19, C::pcFew},   {"Romanian", 20, C::pcOther}, {"Romanian", 101, C::pcFew},
      {"Romanian", 119, C::pcFew},  {"Romanian", 120, C::pcOther}, {"Slovenian", 1, C::pcOne},
      {"Slovenian", 101, C::pcOne}, {"Slovenian", 102, C::pcTwo}, {"Slovenian", 103, C::pcFew},
      {"Slovenian", 104, C::pcFew}, {"Slovenian", 111, C::pcOther}, {"Slovenian", 5, C::pcOther},
      {"Japanese", 1, C::pcOther},  {"Korean", 2, C::pcOther},    {"Chinese (Traditional)", 1, C::pcOther},
      {"Klingon", 1, C::pcOne},     {"Klingon", 0, C::pcOther},
  };
  for (const auto& c : cases)
    EXPECT_EQ(PluralCategoryFor(PluralRuleOf(c.language), c.count), c.expected) << c.language << " " << c.count;
}

// Pins the rule numbers, which the shipped-table test further down relies on when it decides which
// tags a language may have. In the INT64_MIN case the number ends in 808, so the Russian rule sees
// last digit 8 and answers "many".
TEST(PluralRules, RuleTableAndLimits)
{
  EXPECT_EQ(PluralRuleOf("English"), 1);
  EXPECT_EQ(PluralRuleOf("Bulgarian"), 1);
  EXPECT_EQ(PluralRuleOf("Portuguese"), 2);
  EXPECT_EQ(PluralRuleOf("Ukrainian"), 3);
  EXPECT_EQ(PluralRuleOf("Polish"), 4);
  EXPECT_EQ(PluralRuleOf("Slovak"), 5);
  EXPECT_EQ(PluralRuleOf("Romanian"), 6);
  EXPECT_EQ(PluralRuleOf("Slovenian"), 7);
  // Rule 0 makes no distinction by count, whereas a name the table does not know gets rule 1.
  EXPECT_EQ(PluralRuleOf("Chinese (Simplified)"), 0);
  EXPECT_EQ(PluralRuleOf("russian"), 1);  // names compare byte for byte
  // Rules run from 0 to 7; a number past the end yields "other" for a count of 1 instead of
  // failing.
  EXPECT_EQ(PluralCategoryFor(8, 1), TPluralCategory::pcOther);
  // The most negative count has no positive twin in 64 bits; it must still classify.
  EXPECT_EQ(PluralCategoryFor(3, INT64_MIN), TPluralCategory::pcMany);
  // The tag is appended to the plural key to form a table key, as in "%d days{few}", so its
  // spelling must match the tables exactly.
  EXPECT_EQ(PluralCategoryTag(TPluralCategory::pcFew), "{few}");
  EXPECT_EQ(PluralCategoryTag(TPluralCategory::pcZero), "{zero}");
}

// The tables hold "Checking" without dots. A text ending in three dots is looked up without them
// and gets them back afterwards, so one entry serves both forms. When nothing is found the key
// itself comes back: "Formula" in Russian gives "Formula", not the English section's "a = b = c".
TEST_F(LanguageTest, TranslateRestoresTheEllipsis)
{
  EXPECT_EQ(lang.Translate("Checking..."), "Checking...");
  EXPECT_EQ(lang.Translate("..."), "...");
  EXPECT_EQ(lang.Translate("Not in the table"), "Not in the table");
  EXPECT_EQ(lang.Translate("Not in the table..."), "Not in the table...");
  lang.SelectLanguage("Russian");
  EXPECT_EQ(lang.Translate("Checking..."), "Проверка...");
  EXPECT_EQ(lang.Translate("Checking"), "Проверка");
  // Two dots are not an ellipsis, so the text is looked up as it stands and missed, although
  // "Checking" has a Russian entry.
  EXPECT_EQ(lang.Translate("Checking.."), "Checking..");
  // A text missing from a language comes back as the English text.
  EXPECT_EQ(lang.Translate("Formula"), "Formula");
}

TEST_F(LanguageTest, LineRules)
{
  EXPECT_EQ(lang.Translate("Formula"), "a = b = c");  // split at the first "="
  EXPECT_EQ(lang.Translate("orphan"), "orphan");        // entries before a header are ignored
  std::vector<std::string> names;
  lang.GetLanguageNames(names);
  // " [Indented]" is not a header; "[czech]" is an (empty) section of its own.
  EXPECT_EQ(names, (std::vector<std::string>{"czech", "English", "French", "Japanese", "Russian", "Slovenian"}));
  // Section answers null for an unknown name but a valid empty table for a header without entries,
  // so callers must tell the two apart.
  EXPECT_EQ(lang.Section("Indented"), nullptr);
  ASSERT_NE(lang.Section("czech"), nullptr);
  EXPECT_TRUE(lang.Section("czech")->empty());
}

TEST(LanguageLoad, LineEndsTrimmingAndByteOrderMark)
{
  TLanguage lang;
  // Mixes CRLF, a lone CR, a lone LF and a blank line. The byte order mark has to go before the
  // header is recognised, or the entries would belong to no section. Trimming takes tabs and
  // control characters as well as spaces: the first entry becomes key "A" with value "x".
  lang.LoadFromStrings(SplitResourceLines("\xEF\xBB\xBF[English]\r\nA\t=\t x \x01\rB=y\n\nC = z"));
  lang.SelectLanguage("English");
  EXPECT_EQ(lang.CurrentLanguage(), "English");
  EXPECT_EQ(lang.Translate("A"), "x");
  EXPECT_EQ(lang.Translate("B"), "y");
  EXPECT_EQ(lang.Translate("C"), "z");
  // A CRLF pair ends one line, the blank line is kept, and the final line end adds no further
  // line: "a", "", "b".
  EXPECT_EQ(SplitResourceLines("a\r\n\r\nb\n").size(), 3u);
}

TEST(LanguageLoad, DuplicatesStopTheLoad)
{
  // The first text repeats a header, the second a key. Keys are compared after trimming, so the
  // indented "A" followed by a tab collides with the plain one.
  const char* const faulty[] = {
      "[English]\nA = 1\n[Russian]\n[English]\n",
      "[English]\nA = 1\n  A\t= 2\n",
  };
  for (const char* text : faulty) {
    TLanguage lang;
    try {
      lang.LoadFromStrings(SplitResourceLines(text));
      // Reached only when the load did not throw.
      ADD_FAILURE() << "no error for " << text;
    } catch (const EListError& e) {
      EXPECT_STREQ(e.what(), "Duplicates not allowed in dictionary");
    }
    // A failed load leaves no sections at all, neither those read before the duplicate nor the
    // ones the object held from construction. Lookups then answer the key.
    std::vector<std::string> names;
    lang.GetLanguageNames(names);
    EXPECT_TRUE(names.empty());
    EXPECT_EQ(lang.Translate("A"), "A");
  }
  // The same key in two sections is no repetition.
  TLanguage lang;
  EXPECT_NO_THROW(lang.LoadFromStrings(SplitResourceLines("[English]\nA = 1\n[German]\nA = 2\n")));
}

// A plural lookup tries the exact count first, as in "{1}", then the tag of the count's category,
// then the untagged plural key. The key is built from the plural English text; the singular one
// serves only the English fallback.
TEST_F(LanguageTest, PluralTextsInRussian)
{
  lang.SelectLanguage("Russian");
  EXPECT_EQ(lang.PluralRule(), 3);
  struct Case {
    int64_t count;
    const char* expected;
  };
  // 21 is "one" and finds "%d days{one}", giving "21 день". 5 is "many", for which the sample has
  // no tagged entry, so the untagged "%d дней" is used. -2 picks its form as 2 does but is printed
  // with its sign.
  const Case cases[] = {{1, "1 день"},  {2, "2 дня"},   {3, "3 дня"},   {5, "5 дней"},  {11, "11 дней"},
                        {21, "21 день"}, {22, "22 дня"}, {0, "0 дней"}, {-2, "-2 дня"}, {112, "112 дней"}};
  for (const auto& c : cases)
    EXPECT_EQ(lang.FormatPlural("%d day", "%d days", c.count), c.expected) << c.count;

  EXPECT_EQ(lang.GetPluralText("Remove %d selected host?", "Remove %d selected hosts?", 1), "Удалить выбранный хост?");
  // The exact-count key carries the sign: -1 is not 1.
  EXPECT_EQ(lang.GetPluralText("Remove %d selected host?", "Remove %d selected hosts?", -1),
            "Удалить выбранные хосты (%d)?");
  // The count argument only selects the form; the values to print come from the list, so the
  // number has to be given there again.
  EXPECT_EQ(lang.FormatPluralArgs("%d certificate expired: %s", "%d certificates expired: %s", 21, {21, "a, b"}),
            "Истёк 21 сертификат: a, b");
  EXPECT_EQ(lang.FormatPluralArgs("%d certificate expired: %s", "%d certificates expired: %s", 3, {3, "x"}),
            "Истекло сертификатов: 3: x");
  // A plural family the language lacks falls back to the English choice.
  EXPECT_EQ(lang.FormatPlural("Imported %d host.", "Imported %d hosts.", 1), "Imported 1 host.");
  EXPECT_EQ(lang.FormatPlural("Imported %d host.", "Imported %d hosts.", 4), "Imported 4 hosts.");
}

TEST_F(LanguageTest, PluralTextsInOtherFamilies)
{
  // The English sample has no "{one}" entry for days, so the singular for 1 and -1 is the text
  // passed by the caller.
  EXPECT_EQ(lang.FormatPlural("%d day", "%d days", 0), "0 days");
  EXPECT_EQ(lang.FormatPlural("%d day", "%d days", 1), "1 day");
  EXPECT_EQ(lang.FormatPlural("%d day", "%d days", -1), "-1 day");
  EXPECT_EQ(lang.GetPluralText("Remove %d selected host?", "Remove %d selected hosts?", 1), "Remove the selected host?");
  // GetPluralText returns the chosen text with its placeholder still in it; FormatPlural also
  // fills in the number.
  EXPECT_EQ(lang.GetPluralText("Remove %d selected host?", "Remove %d selected hosts?", 2), "Remove %d selected hosts?");

  lang.SelectLanguage("French");
  // French counts 0 as "one", unlike English, hence "0 jour".
  EXPECT_EQ(lang.FormatPlural("%d day", "%d days", 0), "0 jour");
  EXPECT_EQ(lang.FormatPlural("%d day", "%d days", 1), "1 jour");
  EXPECT_EQ(lang.FormatPlural("%d day", "%d days", 2), "2 jours");

  lang.SelectLanguage("Slovenian");
  EXPECT_EQ(lang.FormatPlural("%d day", "%d days", 101), "101 dan");
  EXPECT_EQ(lang.FormatPlural("%d day", "%d days", 102), "102 dneva");
  EXPECT_EQ(lang.FormatPlural("%d day", "%d days", 103), "103 dnevi");
  EXPECT_EQ(lang.FormatPlural("%d day", "%d days", 111), "111 dni");

  lang.SelectLanguage("Japanese");
  for (int64_t n : {0, 2, 5, 21})
    EXPECT_EQ(lang.FormatPlural("%d day", "%d days", n), std::to_string(n) + " 日");
  EXPECT_EQ(lang.FormatPlural("%d day", "%d days", 1), "1 日");
  // Japanese has no plural categories, yet the "{1}" entry still applies because it is matched on
  // the number and not on a category.
  EXPECT_EQ(lang.GetPluralText("Remove %d selected host?", "Remove %d selected hosts?", 1), "選択したホストを削除しますか?");
  EXPECT_EQ(lang.GetPluralText("Remove %d selected host?", "Remove %d selected hosts?", 3),
            "選択した %d 件のホストを削除しますか?");
}

TEST_F(LanguageTest, SelectingLanguages)
{
  lang.SelectLanguage("Russian");
  EXPECT_EQ(lang.CurrentLanguage(), "Russian");
  lang.SelectLanguage("Russian");
  EXPECT_EQ(lang.CurrentLanguage(), "Russian");
  // No section "Czech" (only "czech"): English takes over, with its rule.
  lang.SelectLanguage("Czech");
  EXPECT_EQ(lang.CurrentLanguage(), "English");
  EXPECT_EQ(lang.PluralRule(), 1);
  lang.SelectLanguage("czech");
  // A section without entries can still be selected; its texts then come from the English
  // fallback.
  EXPECT_EQ(lang.CurrentLanguage(), "czech");
  EXPECT_EQ(lang.PluralRule(), 1);  // not in the rule table
  EXPECT_EQ(lang.FormatPlural("%d day", "%d days", 1), "1 day");

  // A reload keeps the user's language.
  lang.SelectLanguage("French");
  lang.LoadFromStrings(SplitResourceLines(kSample));
  EXPECT_EQ(lang.CurrentLanguage(), "French");
  EXPECT_EQ(lang.FormatPlural("%d day", "%d days", 2), "2 jours");

  // Without an English section an unknown name leaves the current language alone.
  lang.LoadFromStrings(SplitResourceLines("[German]\nA = B\n[Polish]\n"));
  EXPECT_EQ(lang.CurrentLanguage(), "");  // French is gone and there is no English to fall back to
  // An empty section is enough to select Polish. Danish is then unknown, and with no English
  // section to turn to, the selection stays where it was.
  lang.SelectLanguage("Polish");
  lang.SelectLanguage("Danish");
  EXPECT_EQ(lang.CurrentLanguage(), "Polish");
  EXPECT_EQ(lang.PluralRule(), 4);
}

TEST(LanguageNames, SortedWithoutRegardToCase)
{
  TLanguage lang;
  lang.LoadFromStrings(SplitResourceLines("[beta]\n[Alpha]\n[Chinese (Traditional)]\n[Chinese (Simplified)]\n[alpha]\n"));
  // The stale entry shows that the list is replaced, not appended to.
  std::vector<std::string> names{"stale"};
  lang.GetLanguageNames(names);
  EXPECT_EQ(names, (std::vector<std::string>{"Alpha", "alpha", "beta", "Chinese (Simplified)", "Chinese (Traditional)"}));
}

TEST(SystemLanguage, LocaleNamesMapToSections)
{
  // The codeset and the modifier are ignored, and so is letter case ("FR_fr"). Unknown languages
  // give English. Chinese is Simplified unless a later part is TW, HK, MO or Hant; such a part
  // wins even beside Hans or CN, and must match whole, so "zh_TWX" stays Simplified.
  const std::pair<const char*, const char*> cases[] = {
      {"C", "English"},
      {"POSIX", "English"},
      {"C.UTF-8", "English"},
      {"en_US.UTF-8", "English"},
      {"", "English"},
      {"xx_YY", "English"},
      {"ru_RU.UTF-8", "Russian"},
      {"de_AT@euro", "German"},
      {"pt_BR", "Portuguese"},
      {"nb_NO.UTF-8", "Norwegian"},
      {"nn_NO", "Norwegian"},
      {"no", "Norwegian"},
      {"sl_SI.UTF-8", "Slovenian"},
      {"el_GR", "Greek"},
      {"uk_UA", "Ukrainian"},
      {"cs_CZ", "Czech"},
      {"sk", "Slovak"},
      {"ja_JP.eucJP", "Japanese"},
      {"ko_KR", "Korean"},
      {"zh_CN.UTF-8", "Chinese (Simplified)"},
      {"zh_SG", "Chinese (Simplified)"},
      {"zh", "Chinese (Simplified)"},
      {"zh_TW.UTF-8", "Chinese (Traditional)"},
      {"zh_HK", "Chinese (Traditional)"},
      {"zh_MO.UTF-8@stroke", "Chinese (Traditional)"},
      {"zh-Hant", "Chinese (Traditional)"},
      {"zh-Hant-CN", "Chinese (Traditional)"},
      {"zh-Hans-TW", "Chinese (Traditional)"},
      {"zh_TWX", "Chinese (Simplified)"},
      {"FR_fr", "French"},
  };
  for (const auto& [locale, name] : cases)
    EXPECT_EQ(LanguageNameForLocale(locale), name) << locale;
}

// Sets all four variables to different languages and then takes away the one in front, so each
// answer shows which variable is next in line: LANGUAGE, LC_ALL, LC_MESSAGES, LANG.
TEST(SystemLanguage, EnvironmentOrder)
{
  EnvGuard env;
  env.Set("LANGUAGE", "pl:de");
  env.Set("LC_ALL", "fr_FR.UTF-8");
  env.Set("LC_MESSAGES", "it_IT");
  env.Set("LANG", "es_ES");
  EXPECT_EQ(TLanguage::GetSystemLanguage(), "Polish");
  // An empty value counts as not set.
  env.Set("LANGUAGE", "");
  EXPECT_EQ(TLanguage::GetSystemLanguage(), "French");
  // Only the first entry of the list is considered. It is empty here, so the whole variable is
  // passed over and "de" is not tried.
  env.Set("LANGUAGE", ":de");
  EXPECT_EQ(TLanguage::GetSystemLanguage(), "French");
  env.Set("LC_ALL", nullptr);
  EXPECT_EQ(TLanguage::GetSystemLanguage(), "Italian");
  env.Set("LC_MESSAGES", "");
  EXPECT_EQ(TLanguage::GetSystemLanguage(), "Spanish");
  env.Set("LANG", nullptr);
  EXPECT_EQ(TLanguage::GetSystemLanguage(), "English");
}

TEST(ShippedResource, LoadsAndStartsInTheSystemLanguage)
{
  EnvGuard env;
  // The environment must be fixed before the TLanguage is constructed, since that is when the
  // starting language is chosen. LANGUAGE has to be removed because it outranks LC_ALL.
  env.Set("LANGUAGE", nullptr);
  env.Set("LC_ALL", "C");
  TLanguage lang;
  EXPECT_EQ(lang.CurrentLanguage(), "English");
  EXPECT_EQ(lang.Translate("Checking..."), "Checking...");
  EXPECT_EQ(lang.FormatPlural("%d day", "%d days", 1), "1 day");
  EXPECT_EQ(lang.FormatPlural("Remove %d selected host?", "Remove %d selected hosts?", 1), "Remove the selected host?");
  // Language() hands out one shared object, so a language selected through it holds for all its
  // users.
  EXPECT_EQ(&Language(), &Language());
}

TEST(ShippedResource, SectionsHoldTheEnglishKeys)
{
  TLanguage lang;
  const auto* english = lang.Section("English");
  ASSERT_NE(english, nullptr);
  // The exact size makes an added or dropped text show up here; change it together with the
  // tables.
  EXPECT_EQ(english->size(), 227u);
  // In English each text is its own key, except the "{1}" entry, whose wording differs from its
  // key.
  for (const auto& [key, value] : *english) {
    if (key == "Remove %d selected hosts?{1}")
      EXPECT_EQ(value, "Remove the selected host?");
    else
      EXPECT_EQ(value, key);
  }
  // The texts that vary with a count. A new plural text belongs in this list, and the tag totals
  // below, 11 and 12, depend on its length.
  const char* const pluralKeys[] = {"%d days", "Expired %d days ago", "Remove %d selected hosts?", "Imported %d hosts.",
                                    "Skipped %d lines that name no usable host.", "%d certificates expired: %s", "%d certificates expiring: %s",
                                    "%d hosts have errors: %s", "%d hosts recovered: %s", "Expires in %d days (forced F)",
                                    "Expires in %d days (-2 grade penalty)", "Expires in %d days (-1 grade penalty)"};
  for (const char* key : pluralKeys)
    EXPECT_EQ(english->count(key), 1u) << key;

  const std::set<std::string> shipped = {
      "English",   "Russian",   "French",    "Spanish",  "Italian",   "Portuguese",          "Polish",
      "German",    "Dutch",     "Swedish",   "Norwegian", "Danish",   "Finnish",             "Czech",
      "Hungarian", "Romanian",  "Bulgarian", "Slovak",   "Slovenian", "Greek",               "Turkish",
      "Ukrainian", "Japanese",  "Korean",    "Chinese (Simplified)",  "Chinese (Traditional)"};
  std::vector<std::string> names;
  lang.GetLanguageNames(names);
  for (const auto& name : names) {
    EXPECT_TRUE(shipped.count(name)) << "unexpected section " << name;
    const auto* table = lang.Section(name);
    const uint8_t rule = PluralRuleOf(name);
    for (const auto& [key, value] : *table) {
      // Keys shared with English need no further check, which also covers "{1}"; what is left must
      // be a tagged form.
      if (english->count(key))
        continue;
      // Tagged keys only for plural families, and only the tags the language's rule produces.
      const size_t brace = key.find('{');
      ASSERT_NE(brace, std::string::npos) << name << ": unknown key " << key;
      const std::string family = key.substr(0, brace), tag = key.substr(brace);
      EXPECT_TRUE(std::find(std::begin(pluralKeys), std::end(pluralKeys), family) != std::end(pluralKeys))
          << name << ": " << key;
      // Rules 1 and up produce "one", 3 and up "few", and only 7 "two". "{many}" and "{other}" are
      // refused, since the untagged text serves those counts.
      const bool allowed = (tag == "{one}" && rule >= 1) || (tag == "{few}" && rule >= 3) ||
                           (tag == "{two}" && rule == 7);
      EXPECT_TRUE(allowed) << name << ": " << key;
      EXPECT_FALSE(value.empty()) << name << ": " << key;
    }
    // Every language carries every text, and the tagged forms its rule needs.
    for (const auto& [key, value] : *english)
      EXPECT_EQ(table->count(key), 1u) << name << " lacks " << key;
    auto tagged = [&](const char* tag) {
      size_t n = 0;
      for (const char* family : pluralKeys)
        n += table->count(std::string(family) + tag);
      return n;
    };
    // English is exempt because its singular texts are passed in by the caller. Elsewhere one of
    // the twelve families may lack "{one}".
    if (name != "English" && rule >= 1) {
      EXPECT_GE(tagged("{one}"), 11u) << name;
    }
    if (rule >= 3) {
      EXPECT_EQ(tagged("{few}"), 12u) << name;
    }
    if (rule == 7) {
      EXPECT_EQ(tagged("{two}"), 12u) << name;
    }
  }
  // All 26 languages ship.
  ASSERT_EQ(names.size(), 26u);
  // The loop above only rules out unexpected names; this comparison also catches a missing one.
  EXPECT_EQ(std::set<std::string>(names.begin(), names.end()), shipped);
  EXPECT_EQ(names.front(), "Bulgarian");
  EXPECT_EQ(names.back(), "Ukrainian");
}

TEST(ShippedResource, RussianExamples)
{
  TLanguage lang;
  // Without this check a missing section would make SelectLanguage fall back to English, and the
  // failures below would hide the cause.
  ASSERT_NE(lang.Section("Russian"), nullptr);
  lang.SelectLanguage("Russian");
  EXPECT_EQ(lang.Translate("Checking..."), "Проверка...");
  EXPECT_EQ(lang.GetPluralText("%d day", "%d days", 1), "%d день");
  EXPECT_EQ(lang.GetPluralText("%d day", "%d days", 3), "%d дня");
  for (int64_t n : {5, 11, 0})
    EXPECT_EQ(lang.GetPluralText("%d day", "%d days", n), "%d дней") << n;
  // The text for exactly one host names no number, so it must contain no placeholder.
  EXPECT_EQ(lang.GetPluralText("Remove %d selected host?", "Remove %d selected hosts?", 1).find("%d"), std::string::npos);
}
