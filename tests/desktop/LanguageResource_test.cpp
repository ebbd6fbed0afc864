// Checks the content of the LANGUAGES resource: every language carries every English text, the
// plural entries its rule needs and no others, the English placeholders by argument index, and
// a real translation wherever the language has a word of its own. The checker runs on the shipped
// resource and on small broken tables, so a hole in it shows up as a fixture that passes.

#include "General.Lang.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

// The texts whose wording follows a count; their translations may add tagged entries.
const char* const kPluralFamilies[] = {
    "%d days",
    "Expired %d days ago",
    "Remove %d selected hosts?",
    "Imported %d hosts.",
    "Skipped %d lines that name no usable host.",
    "%d certificates expired: %s",
    "%d certificates expiring: %s",
    "%d hosts have errors: %s",
    "%d hosts recovered: %s",
    "Expires in %d days (forced F)",
    "Expires in %d days (-2 grade penalty)",
    "Expires in %d days (-1 grade penalty)",
};

// The one family whose count of 1 has an exact entry of its own in every language.
const char* const kExactOneFamily = "Remove %d selected hosts?";

// Texts that every language may leave as they are.
const std::set<std::string> kStaysEnglish = {"OK", "SANs"};

// Words a language spells exactly as English does; these are its own words, not leftovers.
const std::map<std::string, std::set<std::string>> kSameWord = {
    {"Czech", {"Data", "Port"}},
    {"Danish", {"Data", "Filter", "Port", "Status", "System", "Version"}},
    {"Dutch", {"Details", "Filter", "Help", "Host", "Later", "Status"}},
    {"French", {"Notifications", "Port", "Signature", "Version"}},
    {"German", {"Details", "Filter", "Host", "Name", "Optional", "Port", "Status", "System", "Version"}},
    {"Hungarian", {"Port"}},
    {"Italian", {"File", "Host", "No"}},
    {"Norwegian", {"Data", "Filter", "Port", "Status", "System"}},
    {"Polish", {"Host", "Port"}},
    {"Portuguese", {"Host", "Status"}},
    {"Romanian", {"General", "Port", "Valid"}},
    {"Slovak", {"Filter", "Port"}},
    {"Slovenian", {"Filter"}},
    {"Spanish", {"Error", "General", "Host", "No"}},
    {"Swedish", {"Data", "Filter", "Port", "Status", "System", "Version"}},
};

// One "key = value" line of a section. Line counts from 1 over the whole input. Comment holds the
// nearest comment line above the entry in the same section, or stays empty when none precedes it.
struct TEntry {
  std::string Key, Value, Comment;
  size_t Line = 0;
};

// Entries and Comments keep the order of the resource and any repeats; the duplicate check and the
// comparison of comment lines depend on both.
struct TSection {
  std::string Name;
  std::vector<TEntry> Entries;
  std::vector<std::string> Comments;
};

// Cuts bytes up to 32 from both ends; a blank input gives an empty string. The cast matters: where
// char is signed, the UTF-8 bytes of "Сегодня" are negative and a plain comparison with 32 would
// cut them away as blanks.
std::string Trim(const std::string& s)
{
  size_t b = 0, e = s.size();
  while (b < e && static_cast<unsigned char>(s[b]) <= 32)
    ++b;
  while (e > b && static_cast<unsigned char>(s[e - 1]) <= 32)
    --e;
  return s.substr(b, e - b);
}

// Reads the lines as the loader does (header, comment, entry, everything else ignored), but
// keeps repeated names and keys, the order, and the comment each entry stands under.
std::vector<TSection> ParseSections(const std::vector<std::string>& lines)
{
  std::vector<TSection> sections;
  for (size_t i = 0; i < lines.size(); ++i) {
    const std::string& line = lines[i];
    // The "[" must stand in the first column. The name is what lies between the first and the last
    // character: "[Russian]" has 9 bytes and yields substr(1, 7). A lone "[" yields an empty name,
    // because size() - 2 would wrap around there.
    if (!line.empty() && line[0] == '[') {
      sections.push_back({line.substr(1, line.size() >= 2 ? line.size() - 2 : 0), {}, {}});
    } else if (!line.empty() && line[0] == ';') {
      // Comment lines and entries above the first header have no section to belong to and are
      // passed over.
      if (!sections.empty())
        sections.back().Comments.push_back(Trim(line.substr(1)));
    } else if (!sections.empty() && line.find('=') != std::string::npos) {
      // The first "=" splits the line, so a value may hold further "=" signs but a key cannot.
      // "Today =" gives an empty value, which the validator reports.
      const size_t eq = line.find('=');
      TSection& s = sections.back();
      s.Entries.push_back({Trim(line.substr(0, eq)), Trim(line.substr(eq + 1)),
                           s.Comments.empty() ? std::string() : s.Comments.back(), i + 1});
    }
  }
  return sections;
}

// The placeholders of a format text as (argument index, type) pairs, sorted. An explicit index
// moves the counter on, as the runtime's Format does ("%1:d ... %d" uses arguments 1 and 2).
// A "%" that does not end in a type letter is listed as an unreadable placeholder.
std::vector<std::pair<int, char>> Placeholders(const std::string& text)
{
  std::vector<std::pair<int, char>> result;
  int next = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%')
      continue;
    // "%%" is a literal percent sign and uses no argument. The extra step keeps its second "%"
    // from being taken as the start of a placeholder.
    if (i + 1 < text.size() && text[i + 1] == '%') {
      ++i;
      continue;
    }
    size_t j = i + 1;
    // Moves j past a run of digits and tells whether there was one. It serves the index, the width
    // and the precision alike.
    auto digits = [&] {
      const size_t start = j;
      while (j < text.size() && text[j] >= '0' && text[j] <= '9')
        ++j;
      return j > start;
    };
    int index = next;
    // Digits right after "%" are an index only if ":" follows. Otherwise j returns to this mark
    // and the same digits are read again as a width: "%1:d" names argument 1, while "%5d" is 5
    // wide and takes the running index.
    const size_t mark = j;
    if (digits() && j < text.size() && text[j] == ':')
      index = std::stoi(text.substr(mark, j - mark)), ++j;
    else
      j = mark;
    // The minus sign, width and precision are stepped over but not recorded, so a translation may
    // pad or round differently and still match. Index and type are what must agree.
    if (j < text.size() && text[j] == '-')
      ++j;
    digits();
    if (j < text.size() && text[j] == '.') {
      ++j;
      digits();
    }
    if (j < text.size() && std::strchr("dufegnmpsxDUFEGNMPSX", text[j])) {
      // The type is kept in lower case, so "%D" and "%d" compare equal.
      result.emplace_back(index, static_cast<char>(std::tolower(static_cast<unsigned char>(text[j]))));
      next = index + 1;
      i = j;
    } else {
      // The running index stays as it was, and the scan goes on right after the "%". "% дней"
      // therefore gives (-1, '?') where "%d дней" gives (0, 'd'), and the lists differ.
      result.emplace_back(-1, '?');
    }
  }
  // Sorting makes the order in the sentence irrelevant: "%1:d. január %0:d." and "%d January %d"
  // both give (0, 'd'), (1, 'd'). Repeats stay in the list, so using argument 0 a second time
  // still shows as a difference.
  std::sort(result.begin(), result.end());
  return result;
}

// Sample arguments for a placeholder list: a number for every numeric type, a text for "s".
std::vector<TVarRec> SampleArguments(const std::vector<std::pair<int, char>>& placeholders)
{
  // The highest index sets the number of arguments: (0, 'd'), (1, 's') makes two. An unreadable
  // placeholder has index -1 and adds none.
  int count = 0;
  for (const auto& p : placeholders)
    count = std::max(count, p.first + 1);
  std::vector<TVarRec> args;
  for (int i = 0; i < count; ++i) {
    // An index that no placeholder names still gets a number, so that the arguments after it keep
    // their positions.
    char type = 'd';
    for (const auto& p : placeholders)
      if (p.first == i)
        type = p.second;
    if (type == 's')
      args.emplace_back(std::string("example.com"));
    else
      args.emplace_back(7);
  }
  return args;
}

// Compares the whole key, so "%d days{one}" is not a family by itself; the caller cuts the tag off
// first.
bool IsPluralFamily(const std::string& key)
{
  return std::any_of(std::begin(kPluralFamilies), std::end(kPluralFamilies),
                     [&](const char* f) { return key == f; });
}

// The tags a language with this rule needs on one family: a category tag wherever the rule
// produces the category, except that a "{one}" matching only the count 1 says nothing the exact
// "{1}" entry does not already say.
std::set<std::string> NeededTags(uint8_t rule, const std::string& family)
{
  // The categories are found by asking the rule for each count from 0 to 1000, not from a second
  // table that would have to be kept in step with it. A category that first appeared above 1000
  // would go unnoticed.
  std::set<TPluralCategory> produced;
  bool oneBeyondOne = false;
  for (int64_t n = 0; n <= 1000; ++n) {
    const TPluralCategory c = PluralCategoryFor(rule, n);
    produced.insert(c);
    // Separates rules where "one" means just the count 1 from rules where it covers more, such as
    // Russian, where 21 takes the same form as 1.
    if (c == TPluralCategory::pcOne && n != 1)
      oneBeyondOne = true;
  }
  std::set<std::string> tags;
  // For the exact-one family, Hungarian needs no "{one}" because "{1}" already covers its single
  // case. Russian does need it: 1 uses "{1}", but 21 has to find "Удалить %d выбранный хост?".
  if (produced.count(TPluralCategory::pcOne) && (family != kExactOneFamily || oneBeyondOne))
    tags.insert("{one}");
  if (produced.count(TPluralCategory::pcTwo))
    tags.insert("{two}");
  if (produced.count(TPluralCategory::pcFew))
    tags.insert("{few}");
  // Other categories ask for no tag; their counts use the untagged entry, as Russian "5 дней"
  // does. That is why a "{many}" entry is refused.
  return tags;
}

// Every fault of the tables, one line each; empty when the resource is sound. The first section
// must be English: its keys and values are what every other section is measured against.
std::vector<std::string> ValidateLanguages(const std::vector<std::string>& lines)
{
  // Works in two steps for each section: first each entry is judged by itself and noted as seen,
  // then whatever was not seen is reported as missing. Problems are collected rather than stopping
  // at the first, so one run shows them together.
  std::vector<std::string> problems;
  auto report = [&](const std::string& section, const std::string& text) {
    problems.push_back("[" + section + "] " + text);
  };
  // The maps below hold pointers into these sections, so the vector must stay alive and unchanged
  // until the function returns.
  const std::vector<TSection> sections = ParseSections(lines);
  // Without an English section in front there is nothing to measure against, so this is the one
  // problem that ends the check early.
  if (sections.empty() || sections.front().Name != "English") {
    problems.push_back("the first section is not [English]");
    return problems;
  }

  std::set<std::string> names;
  // A repeated section is reported here but still goes through the full check below, so an empty
  // repeat also brings a report for each key it lacks.
  for (const TSection& s : sections)
    if (!names.insert(s.Name).second)
      report(s.Name, "duplicate section");

  const TSection& english = sections.front();
  std::map<std::string, const TEntry*> englishEntries;
  // On a repeated English key emplace keeps the first entry as the reference; the repeat itself is
  // reported in the loop below.
  for (const TEntry& e : english.Entries)
    englishEntries.emplace(e.Key, &e);

  // English runs through the same loop, measured against itself. This finds its duplicate keys,
  // empty values and texts that do not format.
  for (const TSection& s : sections) {
    // Compares addresses, not names, so a second section called "English" is treated as a
    // translation and not as the reference.
    const bool isEnglish = &s == &english;
    const uint8_t rule = PluralRuleOf(s.Name);
    const auto sameWord = kSameWord.find(s.Name);
    std::map<std::string, const TEntry*> seen;
    for (const TEntry& e : s.Entries) {
      const std::string where = "line " + std::to_string(e.Line) + " \"" + e.Key + "\": ";
      // A repeated key gets this one report and no further checks. The first entry stays in the
      // map and counts as present.
      if (!seen.emplace(e.Key, &e).second) {
        report(s.Name, where + "duplicate key");
        continue;
      }
      // There is no continue here: the remaining checks still run. The "left in English" test
      // skips empty values, so "Today =" gives a single problem.
      if (e.Value.empty())
        report(s.Name, where + "empty value");

      // What the entry is measured against: its own English entry, or for a tagged plural
      // entry the English entry of its family.
      const TEntry* reference = nullptr;
      // The exact key is looked up before any tag is split off. "Remove %d selected hosts?{1}" is
      // an English entry in its own right, so it is matched here and never judged as a plural tag.
      auto own = englishEntries.find(e.Key);
      if (own != englishEntries.end()) {
        reference = own->second;
      } else if (!isEnglish) {
        // A key without an English entry may still be a plural form. It splits at the first "{":
        // "%d days{few}" becomes the family "%d days" and the tag "{few}".
        const size_t brace = e.Key.find('{');
        const std::string family = brace == std::string::npos ? e.Key : e.Key.substr(0, brace);
        const std::string tag = brace == std::string::npos ? std::string() : e.Key.substr(brace);
        auto fam = englishEntries.find(family);
        // The part before the tag must be a listed family and also have an English entry.
        // "Today{one}" fails because "Today" follows no count.
        if (brace == std::string::npos || !IsPluralFamily(family) || fam == englishEntries.end()) {
          report(s.Name, where + "not an English key");
          continue;
        }
        // The tag must be one that NeededTags asks for. Russian refuses "{two}", and Hungarian
        // refuses "{one}" on the host removal text.
        if (!NeededTags(rule, family).count(tag)) {
          report(s.Name, where + "plural tag " + tag + " is not one the language's rule needs");
          continue;
        }
        // Tagged forms are measured against the plural English text, so "%d день" must keep the
        // "%d" of "%d days" even in the form used for 1.
        reference = fam->second;
      }
      if (!reference)
        continue;

      // Tagged entries must stand in the same group as their family, since the reference is then
      // the family's entry.
      if (!isEnglish && e.Comment != reference->Comment)
        report(s.Name, where + "stands under \"; " + e.Comment + "\" instead of \"; " + reference->Comment + "\"");

      const auto expected = Placeholders(reference->Value);
      if (Placeholders(e.Value) != expected) {
        // Formatting is tried only when the lists match, because the sample arguments are built
        // from the English list and would not fit a text with other placeholders.
        report(s.Name, where + "placeholders differ from \"" + reference->Value + "\": \"" + e.Value + "\"");
      } else if (!expected.empty()) {
        try {
          // The result is thrown away; what counts is whether Format throws. Catching it turns the
          // failure into a report, and the check goes on with the next entry.
          Format(e.Value, SampleArguments(expected));
        } catch (const std::exception& ex) {
          report(s.Name, where + "does not format: " + ex.what());
        }
      }

      // File dialog filters: the descriptions are translated, the patterns are not.
      if (reference->Value.find('|') != std::string::npos) {
        auto split = [](const std::string& t) {
          std::vector<std::string> parts;
          size_t start = 0, bar;
          while ((bar = t.find('|', start)) != std::string::npos)
            parts.push_back(t.substr(start, bar - start)), start = bar + 1;
          // The text after the last bar is added here, so a text without bars gives one part and a
          // lost or extra bar changes the count.
          parts.push_back(t.substr(start));
          return parts;
        };
        const auto want = split(reference->Value), got = split(e.Value);
        // The counts are compared first; the loop stops at once when they differ, which keeps
        // got[i] within its bounds.
        bool same = want.size() == got.size();
        for (size_t i = 1; same && i < want.size(); i += 2)
          same = want[i] == got[i];
        if (!same)
          report(s.Name, where + "file filter patterns changed");
      }

      // Equal wording is accepted from two lists: texts that may stay English in any language, and
      // words listed for this language. The lists permit a match but do not demand one, so
      // translating a listed word is no problem.
      if (!isEnglish && !e.Value.empty() && e.Value == reference->Value && !kStaysEnglish.count(e.Key) &&
          !(sameWord != kSameWord.end() && sameWord->second.count(e.Key)))
        report(s.Name, where + "left in English");
    }

    // The remaining checks look for what a translation lacks, and English cannot lack its own
    // entries.
    if (isEnglish)
      continue;
    for (const TEntry& e : english.Entries)
      if (!seen.count(e.Key))
        report(s.Name, "missing key \"" + e.Key + "\"");
    // Families that the English section does not hold are skipped, so the small tables can carry a
    // few of them without being told about the rest.
    for (const char* family : kPluralFamilies) {
      if (!englishEntries.count(family))
        continue;
      for (const std::string& tag : NeededTags(rule, family))
        if (!seen.count(family + tag))
          report(s.Name, std::string("missing plural entry \"") + family + tag + "\"");
    }
    // Compares the whole list, so a renamed, missing, extra or reordered comment line is reported,
    // including one with no entries under it.
    if (s.Comments != english.Comments)
      report(s.Name, "comment lines differ from the English section's");
  }
  return problems;
}

// Puts one problem on each line and gives an empty string for none. Comparing that string with ""
// makes a failing test print the problems themselves.
std::string Joined(const std::vector<std::string>& problems)
{
  std::string text;
  for (const auto& p : problems)
    text += p + "\n";
  return text;
}

// ---------------------------------------------------------------------------------------------
// The checker on small tables: a sound one passes, and each kind of fault is named.

const char* const kSoundTables =
    "[English]\n"
    "; Days remaining\n"
    "Today = Today\n"
    "%d days = %d days\n"
    "%d January %d = %d January %d\n"
    "; Host actions\n"
    "OK = OK\n"
    "Remove %d selected hosts? = Remove %d selected hosts?\n"
    "Remove %d selected hosts?{1} = Remove the selected host?\n"
    "%d certificates expired: %s = %d certificates expired: %s\n"
    "SQLite files (*.db)|*.db|All files (*.*)|*.* = SQLite files (*.db)|*.db|All files (*.*)|*.*\n"
    "[Russian]\n"
    "; Days remaining\n"
    "Today = Сегодня\n"
    "%d days = %d дней\n"
    "%d days{one} = %d день\n"
    "%d days{few} = %d дня\n"
    "%d January %d = %d января %d\n"
    "; Host actions\n"
    "OK = ОК\n"
    "Remove %d selected hosts? = Удалить %d выбранных хостов?\n"
    "Remove %d selected hosts?{1} = Удалить выбранный хост?\n"
    "Remove %d selected hosts?{one} = Удалить %d выбранный хост?\n"
    "Remove %d selected hosts?{few} = Удалить %d выбранных хоста?\n"
    "%d certificates expired: %s = Истекло %d сертификатов: %s\n"
    "%d certificates expired: %s{one} = Истёк %d сертификат: %s\n"
    "%d certificates expired: %s{few} = Истекло %d сертификата: %s\n"
    "SQLite files (*.db)|*.db|All files (*.*)|*.* = Файлы SQLite (*.db)|*.db|Все файлы (*.*)|*.*\n"
    "[Hungarian]\n"
    "; Days remaining\n"
    "Today = Ma\n"
    "%d days = %d nap\n"
    "%d days{one} = %d nap\n"
    "%d January %d = %1:d. január %0:d.\n"
    "; Host actions\n"
    "OK = OK\n"
    "Remove %d selected hosts? = Eltávolítja a kijelölt %d gazdagépet?\n"
    "Remove %d selected hosts?{1} = Eltávolítja a kijelölt gazdagépet?\n"
    "%d certificates expired: %s = %d tanúsítvány lejárt: %s\n"
    "%d certificates expired: %s{one} = %d tanúsítvány lejárt: %s\n"
    "SQLite files (*.db)|*.db|All files (*.*)|*.* = SQLite-fájlok (*.db)|*.db|Minden fájl (*.*)|*.*\n";

// Splits the text anew on each call, so a test can change its lines without affecting the next
// case.
std::vector<std::string> SoundLines()
{
  return SplitResourceLines(kSoundTables);
}

// The break cases build on this result: they expect exactly one problem, which holds only while
// the unbroken tables give none. Russian covers the "{few}" forms, Hungarian the swapped date
// arguments and the family that needs no "{one}".
TEST(LanguageResourceChecker, PassesSoundTablesWithReorderedArguments)
{
  EXPECT_EQ(Joined(ValidateLanguages(SoundLines())), "");
}

// The null fields choose the change: line with replacement swaps a line, line alone deletes it,
// and replacement with after inserts one.
struct TBreakCase {
  const char* name;
  const char* line;         // the line to change (exact), or nullptr to add
  const char* replacement;  // the new line, or nullptr to delete
  const char* after;        // where to add a line: after this exact line
  const char* expected;     // a part of the one problem that must be reported
};

TEST(LanguageResourceChecker, NamesEachKindOfFault)
{
  const TBreakCase cases[] = {
      {"missing key", "Today = Сегодня", nullptr, nullptr, "[Russian] missing key \"Today\""},
      {"duplicate key", nullptr, "Today = Сегодня!", "Today = Сегодня", "\"Today\": duplicate key"},
      {"lost placeholder", "%d certificates expired: %s{few} = Истекло %d сертификата: %s",
       "%d certificates expired: %s{few} = Истекло %d сертификата", nullptr, "placeholders differ"},
      {"placeholder of the wrong kind", "%d certificates expired: %s = Истекло %d сертификатов: %s",
       "%d certificates expired: %s = Истекло %s сертификатов: %d", nullptr, "placeholders differ"},
      {"argument used twice", "%d January %d = %1:d. január %0:d.", "%d January %d = %1:d. január %0:d. %0:d",
       nullptr, "placeholders differ"},
      {"unreadable placeholder", "%d days = %d дней", "%d days = % дней", nullptr, "placeholders differ"},
      {"tag the rule never produces", nullptr, "%d days{two} = %d дня", "%d days{few} = %d дня",
       "\"%d days{two}\": plural tag {two} is not one the language's rule needs"},
      {"many tag", nullptr, "%d days{many} = %d дней", "%d days{few} = %d дня", "plural tag {many}"},
      {"one tag that only repeats the exact entry", nullptr,
       "Remove %d selected hosts?{one} = Eltávolítja a kijelölt %d gazdagépet?",
       "Remove %d selected hosts?{1} = Eltávolítja a kijelölt gazdagépet?", "plural tag {one}"},
      {"tag on a text that has no count", nullptr, "Today{one} = Сегодня", "Today = Сегодня", "not an English key"},
      {"missing plural entry", "%d days{few} = %d дня", nullptr, nullptr, "missing plural entry \"%d days{few}\""},
      {"missing one entry", "%d certificates expired: %s{one} = %d tanúsítvány lejárt: %s", nullptr, nullptr,
       "[Hungarian] missing plural entry \"%d certificates expired: %s{one}\""},
      {"empty value", "Today = Ma", "Today =", nullptr, "\"Today\": empty value"},
      {"left in English", "Today = Сегодня", "Today = Today", nullptr, "\"Today\": left in English"},
      {"filter pattern translated", "SQLite files (*.db)|*.db|All files (*.*)|*.* = Файлы SQLite (*.db)|*.db|Все файлы (*.*)|*.*",
       "SQLite files (*.db)|*.db|All files (*.*)|*.* = Файлы SQLite (*.db)|*.бд|Все файлы (*.*)|*.*", nullptr,
       "file filter patterns changed"},
      {"key that is no English text", nullptr, "Wardlight = Wardlight", "Today = Ma", "\"Wardlight\": not an English key"},
      {"duplicate section", nullptr, "[Russian]", "SQLite files (*.db)|*.db|All files (*.*)|*.* = SQLite-fájlok (*.db)|*.db|Minden fájl (*.*)|*.*",
       "[Russian] duplicate section"},
  };
  for (const TBreakCase& c : cases) {
    std::vector<std::string> lines = SoundLines();
    if (c.line) {
      // Finds the first exact match in all the tables, so a case must name a line that occurs in
      // its own section alone. "OK = OK" would hit English before Hungarian.
      auto it = std::find(lines.begin(), lines.end(), c.line);
      ASSERT_NE(it, lines.end()) << c.name;
      if (c.replacement)
        *it = c.replacement;
      else
        lines.erase(it);
    } else {
      auto it = std::find(lines.begin(), lines.end(), c.after);
      // A changed fixture text stops the test here with the name of the case, before the end
      // iterator is used.
      ASSERT_NE(it, lines.end()) << c.name;
      lines.insert(it + 1, c.replacement);
    }
    const auto problems = ValidateLanguages(lines);
    const std::string all = Joined(problems);
    EXPECT_NE(all.find(c.expected), std::string::npos) << c.name << ":\n" << all;
    // The added "[Russian]" header opens an empty section that lacks every key, so many problems
    // follow. The other cases must give exactly one, which shows that a fault does not set off
    // unrelated reports.
    if (std::string(c.name) != "duplicate section") {
      EXPECT_EQ(problems.size(), 1u) << c.name << ":\n" << all;
    }
  }
}

TEST(LanguageResourceChecker, NamesMisplacedEntriesAndCommentLines)
{
  // An entry moved from under its English comment line to another group.
  std::vector<std::string> lines = SoundLines();
  // The Russian value is written in Cyrillic letters, so this search passes over the English "OK =
  // OK" and lands in the Russian section.
  auto ok = std::find(lines.begin(), lines.end(), "OK = ОК");
  ASSERT_NE(ok, lines.end());
  lines.erase(ok);
  // The anchor is searched for after the erase, which invalidates iterators from the erased line
  // onward. The entry now follows "; Days remaining".
  lines.insert(std::find(lines.begin(), lines.end(), "Today = Сегодня") + 1, "OK = ОК");
  std::string all = Joined(ValidateLanguages(lines));
  EXPECT_NE(all.find("\"OK\": stands under \"; Days remaining\" instead of \"; Host actions\""), std::string::npos)
      << all;

  // A comment line renamed.
  lines = SoundLines();
  // The same comment line stands in each section, so the search starts at the Russian header; from
  // the top it would rename the English one.
  const auto first = std::find(lines.begin(), lines.end(), "[Russian]");
  *std::find(first, lines.end(), "; Host actions") = "; Host menu";
  all = Joined(ValidateLanguages(lines));
  // The entries under the renamed line are reported as misplaced too, so the test looks for its
  // message within the whole text.
  EXPECT_NE(all.find("[Russian] comment lines differ"), std::string::npos) << all;
}

TEST(LanguageResourceChecker, RefusesTablesWithoutEnglishFirst)
{
  // English is present here but second, which is refused just like no input at all. The full
  // comparison shows that nothing else is reported after the early return.
  EXPECT_EQ(Joined(ValidateLanguages(SplitResourceLines("[Russian]\nToday = Сегодня\n[English]\nToday = Today\n"))),
            "the first section is not [English]\n");
  EXPECT_EQ(Joined(ValidateLanguages({})), "the first section is not [English]\n");
}

// ---------------------------------------------------------------------------------------------
// The shipped resource.

std::vector<std::string> ShippedLines()
{
  return SplitResourceLines(LanguagesResourceText());
}

TEST(ShippedLanguages, PassTheChecker)
{
  std::vector<std::string> lines = ShippedLines();
  EXPECT_EQ(Joined(ValidateLanguages(lines)), "");

  // The last sections are checked as closely as the first: one Slovenian dual form taken out.
  auto dual = std::find(lines.begin(), lines.end(), "%d days{two} = %d dneva");
  ASSERT_NE(dual, lines.end());
  lines.erase(dual);
  // The exact text proves both that the missing form is noticed and that removing it causes no
  // other report.
  EXPECT_EQ(Joined(ValidateLanguages(lines)), "[Slovenian] missing plural entry \"%d days{two}\"\n");
}

TEST(ShippedLanguages, HaveTheSectionsInOrderWithTheirPluralEntries)
{
  const std::vector<std::string> order = {
      "English",   "Russian",  "French",    "Spanish",   "Italian", "Portuguese", "Polish",
      "German",    "Dutch",    "Swedish",   "Norwegian", "Danish",  "Finnish",    "Czech",
      "Hungarian", "Romanian", "Bulgarian", "Slovak",    "Slovenian", "Greek",    "Turkish",
      "Ukrainian", "Japanese", "Korean",    "Chinese (Simplified)", "Chinese (Traditional)"};
  const auto sections = ParseSections(ShippedLines());
  std::vector<std::string> names;
  for (const auto& s : sections)
    names.push_back(s.Name);
  EXPECT_EQ(names, order);

  // 227 texts everywhere, plus the tagged entries: eleven or twelve "{one}" (twelve where "{one}"
  // covers more than the count 1), twelve "{few}" and twelve "{two}" where the rule has them.
  const std::map<std::string, size_t> sizes = {
      {"English", 227},  {"Russian", 251},   {"French", 239},   {"Spanish", 238},   {"Italian", 238},
      {"Portuguese", 239}, {"Polish", 250},  {"German", 238},   {"Dutch", 238},     {"Swedish", 238},
      {"Norwegian", 238}, {"Danish", 238},   {"Finnish", 238},  {"Czech", 250},     {"Hungarian", 238},
      {"Romanian", 250}, {"Bulgarian", 238}, {"Slovak", 250},   {"Slovenian", 263}, {"Greek", 238},
      {"Turkish", 238},  {"Ukrainian", 251}, {"Japanese", 227}, {"Korean", 227},
      {"Chinese (Simplified)", 227}, {"Chinese (Traditional)", 227}};
  // The totals follow from the plural rules: German has 227 + 11 = 238, Russian 227 + 12 + 12 =
  // 251, Slovenian 227 + 12 + 12 + 12 = 263. A new English text without plural forms raises all of
  // them by one. A section that is not in the table makes at() throw.
  for (const auto& s : sections)
    EXPECT_EQ(s.Entries.size(), sizes.at(s.Name)) << s.Name;

  // The loader reads the same tables without a complaint.
  TLanguage lang;
  std::vector<std::string> loaded;
  lang.GetLanguageNames(loaded);
  EXPECT_EQ(loaded.size(), 26u);
  // Equal sizes show that the loader holds as many entries for each section as ParseSections reads
  // from the text.
  for (const auto& s : sections)
    EXPECT_EQ(lang.Section(s.Name)->size(), s.Entries.size()) << s.Name;
}

// The counts whose forms differ between the languages with several plural forms.
const int64_t kCounts[] = {1, 2, 5, 11, 21, 22, 101, 102, 111};

// forms[i] belongs to kCounts[i] and is read without a bounds check, so each row needs all nine
// texts in that order. Adding a count means adding a text to each row.
struct TPluralCase {
  const char* language;
  const char* singular;
  const char* plural;
  std::vector<std::string> forms;  // one per count of kCounts
};

// The counts separate rules that look alike on small numbers: 21 returns to the singular form in
// Russian but not in Polish or Czech, 101 does so in Slovenian, and Romanian puts in "de" from 21
// but not at 101. In the removal text, 1 must use the exact entry without a number, while 21 uses
// "{one}".
TEST(ShippedLanguages, GiveTheRightPluralFormForEachCount)
{
  const TPluralCase cases[] = {
      {"Russian", "%d day", "%d days",
       {"1 день", "2 дня", "5 дней", "11 дней", "21 день", "22 дня", "101 день", "102 дня", "111 дней"}},
      {"Russian", "Remove %d selected host?", "Remove %d selected hosts?",
       {"Удалить выбранный хост?", "Удалить 2 выбранных хоста?", "Удалить 5 выбранных хостов?",
        "Удалить 11 выбранных хостов?", "Удалить 21 выбранный хост?", "Удалить 22 выбранных хоста?",
        "Удалить 101 выбранный хост?", "Удалить 102 выбранных хоста?", "Удалить 111 выбранных хостов?"}},
      {"Ukrainian", "%d day", "%d days",
       {"1 день", "2 дні", "5 днів", "11 днів", "21 день", "22 дні", "101 день", "102 дні", "111 днів"}},
      {"Polish", "Imported %d host.", "Imported %d hosts.",
       {"Zaimportowano 1 hosta.", "Zaimportowano 2 hosty.", "Zaimportowano 5 hostów.", "Zaimportowano 11 hostów.",
        "Zaimportowano 21 hostów.", "Zaimportowano 22 hosty.", "Zaimportowano 101 hostów.",
        "Zaimportowano 102 hosty.", "Zaimportowano 111 hostów."}},
      {"Czech", "%d day", "%d days",
       {"1 den", "2 dny", "5 dní", "11 dní", "21 dní", "22 dní", "101 dní", "102 dní", "111 dní"}},
      {"Slovak", "%d day", "%d days",
       {"1 deň", "2 dni", "5 dní", "11 dní", "21 dní", "22 dní", "101 dní", "102 dní", "111 dní"}},
      {"Romanian", "%d day", "%d days",
       {"1 zi", "2 zile", "5 zile", "11 zile", "21 de zile", "22 de zile", "101 zile", "102 zile", "111 zile"}},
      {"Slovenian", "%d day", "%d days",
       {"1 dan", "2 dneva", "5 dni", "11 dni", "21 dni", "22 dni", "101 dan", "102 dneva", "111 dni"}},
      {"Slovenian", "Remove %d selected host?", "Remove %d selected hosts?",
       {"Ali želite odstraniti izbranega gostitelja?", "Ali želite odstraniti 2 izbrana gostitelja?",
        "Ali želite odstraniti 5 izbranih gostiteljev?", "Ali želite odstraniti 11 izbranih gostiteljev?",
        "Ali želite odstraniti 21 izbranih gostiteljev?", "Ali želite odstraniti 22 izbranih gostiteljev?",
        "Ali želite odstraniti 101 izbranega gostitelja?", "Ali želite odstraniti 102 izbrana gostitelja?",
        "Ali želite odstraniti 111 izbranih gostiteljev?"}},
  };
  TLanguage lang;
  for (const TPluralCase& c : cases) {
    lang.SelectLanguage(c.language);
    // Stops the test if the language was not taken over, since the nine comparisons after it would
    // then say nothing about that language.
    ASSERT_EQ(lang.CurrentLanguage(), c.language);
    for (size_t i = 0; i < std::size(kCounts); ++i)
      EXPECT_EQ(lang.FormatPlural(c.singular, c.plural, kCounts[i]), c.forms[i])
          << c.language << " " << c.plural << " " << kCounts[i];
  }

  // A text with a second argument takes the caller's arguments; the count only picks the form.
  lang.SelectLanguage("Russian");
  // 22 is passed twice, once to choose the "few" form and once as the value printed for "%d".
  EXPECT_EQ(lang.FormatPluralArgs("%d certificate expired: %s", "%d certificates expired: %s", 22,
                                  {22, "a.example, b.example"}),
            "Истекло 22 сертификата: a.example, b.example");
  EXPECT_EQ(lang.FormatPluralArgs("%d host recovered: %s", "%d hosts recovered: %s", 21, {21, "a.example"}),
            "Снова доступен 21 хост: a.example");
  lang.SelectLanguage("Slovenian");
  // 103 reaches the Slovenian "{few}" form, which none of the numbers in kCounts does: 5, 11, 21,
  // 22 and 111 take the plain form, 1 and 101 "{one}", 2 and 102 "{two}".
  EXPECT_EQ(lang.FormatPluralArgs("%d host recovered: %s", "%d hosts recovered: %s", 103, {103, "a.example"}),
            "103 gostitelji so spet dosegljivi: a.example");
}

TEST(ShippedLanguages, TranslatePlainTextsAndKeepTheEllipsis)
{
  struct TCase {
    const char* language;
    const char* text;
    const char* expected;
  };
  // Translate leaves placeholders alone, so "%s" must come back unfilled in the German row. The
  // last row shows that a text without an entry is returned as it was given.
  const TCase cases[] = {
      {"Russian", "Checking...", "Проверка..."},   {"Ukrainian", "Checking...", "Перевірка..."},
      {"Polish", "Checking...", "Sprawdzanie..."}, {"Czech", "Checking...", "Probíhá kontrola..."},
      {"Slovak", "Valid", "Platný"},               {"Romanian", "Unreachable", "Inaccesibil"},
      {"Slovenian", "Certificate Chain", "Veriga potrdil"},
      {"German", "New version of %s is available!", "Eine neue Version von %s ist verfügbar!"},
      {"Japanese", "Certificate", "証明書"},       {"Chinese (Traditional)", "Certificate", "憑證"},
      {"Russian", "Not a text of the program", "Not a text of the program"},
  };
  TLanguage lang;
  for (const TCase& c : cases) {
    lang.SelectLanguage(c.language);
    EXPECT_EQ(lang.Translate(c.text), c.expected) << c.language;
  }
}

TEST(ShippedLanguages, WriteTheYearFirstWhereTheLanguageDoes)
{
  struct TCase {
    const char* language;
    const char* key;
    const char* expected;  // for day 13 of the year 2026
  };
  const TCase cases[] = {
      {"Japanese", "%d December %d", "2026年12月13日"},
      {"Chinese (Simplified)", "%d January %d", "2026年1月13日"},
      {"Chinese (Traditional)", "%d May %d", "2026年5月13日"},
      {"Korean", "%d March %d", "2026년 3월 13일"},
      {"Hungarian", "%d December %d", "2026. december 13."},
      {"Hungarian", "%d May %d", "2026. május 13."},
      {"German", "%d March %d", "13. März 2026"},
      {"Russian", "%d March %d", "13 марта 2026"},
      {"Spanish", "%d August %d", "13 de agosto de 2026"},
  };
  TLanguage lang;
  for (const TCase& c : cases) {
    lang.SelectLanguage(c.language);
    // The arguments are day and year in that order for each language; the month is part of the
    // key. A translation that puts the year first swaps them by index: a pattern like "%1:d.
    // január %0:d." turns {13, 2026} into "2026. január 13.".
    EXPECT_EQ(Format(lang.Translate(c.key), {13, 2026}), c.expected) << c.language;
  }
}

}  // namespace
