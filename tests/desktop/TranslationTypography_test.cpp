// The form of the two text resources and the typography of their French texts. Both files are
// UTF-8 text of "[section]", "; comment" and "key = value" lines; the loaders trim only the
// characters 0-32 around keys and values, so a no-break space at either end of a value would
// survive as an invisible character. French puts a no-break space before ? ! : ; and inside « »
// (U+202F or U+00A0); an ordinary space there lets a wrapped line start with the sign.

#include "General.Lang.h"
#include "General.OnlineUpdate.h"

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

// Two checkers turn a text into a list of fault messages, and an empty list means the text passes.
// One walks a French value byte by byte looking at its signs and guillemets. The other takes a
// whole resource and checks its ends, its encoding and then its lines. Each is first run on a
// small table of sound and faulty samples, then on the shipped data: the typography on the values
// as loaded, the form on the raw resource text.
extern const unsigned char wl_resource_UPDATE_TEXTS[];
extern const std::size_t wl_resource_UPDATE_TEXTS_size;

namespace {

const std::string kNoBreakSpace = "\xC2\xA0";         // U+00A0
const std::string kNarrowNoBreakSpace = "\xE2\x80\xAF";  // U+202F
const std::string kOpenGuillemet = "\xC2\xAB";         // «
const std::string kCloseGuillemet = "\xC2\xBB";        // »

bool EndsWithNoBreakSpace(std::string_view text)
{
  // The size tests come first because size() - 2 would wrap round on a shorter text and substr
  // would throw.
  return (text.size() >= 2 && text.substr(text.size() - 2) == kNoBreakSpace) ||
         (text.size() >= 3 && text.substr(text.size() - 3) == kNarrowNoBreakSpace);
}

bool StartsWithNoBreakSpace(std::string_view text)
{
  // No size test is needed here: substr(0, n) stops at the end of a short text, which then
  // compares unequal.
  return text.substr(0, 2) == kNoBreakSpace || text.substr(0, 3) == kNarrowNoBreakSpace;
}

bool IsAsciiLetter(char c)
{
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// The faults of one French text, one line each.
std::vector<std::string> FrenchTypographyFaults(const std::string& text)
{
  std::vector<std::string> faults;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    const std::string_view before = std::string_view(text).substr(0, i);
    if (c == '?' || c == '!' || c == ';' || c == ':') {
      // A sign that opens the text has nothing before it to judge, and text[i - 1] would be out of
      // range.
      if (i == 0)
        continue;
      const char previous = text[i - 1];
      if (previous == ' ') {
        faults.push_back(std::string("ordinary space before '") + c + "'");
        continue;
      }
      // The no-break spaces take two or three bytes, so the single char in previous cannot
      // identify them; the whole text before the sign is needed.
      if (EndsWithNoBreakSpace(before))
        continue;
      if (c == ':') {
        // A colon straight after a letter is punctuation unless it starts "://"; after a digit
        // it belongs to an argument index ("%1:d") or a time.
        if (IsAsciiLetter(previous) && text.compare(i, 3, "://") != 0)
          faults.push_back("no no-break space before ':'");
      } else if (previous != '?' && previous != '!') {
        // In a run of signs only the first needs the space: in "?!" the '!' follows '?' and
        // passes.
        faults.push_back(std::string("no no-break space before '") + c + "'");
      }
    } else if (text.compare(i, kOpenGuillemet.size(), kOpenGuillemet) == 0) {
      // An ordinary space after the sign gets this same message, as the "« Ajouter un hôte »"
      // sample shows.
      if (!StartsWithNoBreakSpace(std::string_view(text).substr(i + kOpenGuillemet.size())))
        faults.push_back("no no-break space after '\xC2\xAB'");
    } else if (text.compare(i, kCloseGuillemet.size(), kCloseGuillemet) == 0) {
      if (!EndsWithNoBreakSpace(before))
        faults.push_back("no no-break space before '\xC2\xBB'");
    }
  }
  return faults;
}

std::string Joined(const std::vector<std::string>& lines)
{
  // Each fault ends in a line feed, so comparing the joined text checks the number, wording and
  // order of the faults at once, and "" stands for none.
  std::string text;
  for (const auto& line : lines)
    text += line + "\n";
  return text;
}

TEST(FrenchTypographyChecker, WantsANoBreakSpaceBeforeHighSignsAndInsideGuillemets)
{
  const std::string nb = kNoBreakSpace, nnb = kNarrowNoBreakSpace;
  struct TCase {
    std::string text;
    const char* faults;
  };
  const TCase cases[] = {
      // Sound texts.
      {"Redémarrer maintenant" + nnb + "?", ""},
      {"Une nouvelle version de %s est disponible" + nb + "!", ""},
      {"Valides" + nb + ": %d", ""},
      {"Cliquez sur «" + nb + "Ajouter un hôte" + nb + "» pour en ajouter un.", ""},
      {"Date" + nb + ": %1:d/%0:d", ""},  // an argument index is no punctuation
      {"Voir https://example.com", ""},
      {"Vraiment" + nnb + "?!", ""},
      {"Vérification...", ""},
      // Faults.
      {"Redémarrer maintenant ?", "ordinary space before '?'\n"},
      {"Une nouvelle version est disponible !", "ordinary space before '!'\n"},
      {"Valides : %d", "ordinary space before ':'\n"},
      {"Oui ; non", "ordinary space before ';'\n"},
      {"Redémarrer maintenant?", "no no-break space before '?'\n"},
      {"Valides: %d", "no no-break space before ':'\n"},
      {"Cliquez sur « Ajouter un hôte » pour en ajouter un.",
       "no no-break space after '\xC2\xAB'\nno no-break space before '\xC2\xBB'\n"},
  };
  for (const TCase& c : cases)
    EXPECT_EQ(Joined(FrenchTypographyFaults(c.text)), c.faults) << c.text;
}

TEST(ShippedFrenchTexts, FollowFrenchTypography)
{
  TLanguage lang;
  const TLanguage::TTextTable* french = lang.Section("French");
  ASSERT_NE(french, nullptr);
  // Counts the faultless values that contain at least one of the four signs. Without the lower
  // bound after the loop, the test would also pass on an empty table or one without punctuation.
  size_t checked = 0;
  for (const auto& [key, value] : *french) {
    EXPECT_EQ(Joined(FrenchTypographyFaults(value)), "") << key << " = " << value;
    checked += FrenchTypographyFaults(value).empty() && value.find_first_of("?!:;") != std::string::npos;
  }
  EXPECT_GT(checked, 20u);

  const auto update = LoadUpdateTexts();
  // Has to stop the test here, since at() throws when the section is absent.
  ASSERT_TRUE(update.count("French"));
  for (const auto& [key, value] : update.at("French"))
    EXPECT_EQ(Joined(FrenchTypographyFaults(value)), "") << key << " = " << value;
}

// Every fault of a resource file's form, one line each.
std::vector<std::string> ResourceFormFaults(std::string_view data)
{
  std::vector<std::string> faults;
  // The mark is itself valid UTF-8, so the decoding loop below would let it through.
  if (data.substr(0, 3) == "\xEF\xBB\xBF")
    faults.push_back("starts with a byte-order mark");
  if (data.empty() || data.back() != '\n')
    faults.push_back("does not end with a line feed");
  // Strict UTF-8: shortest forms only, no surrogates, nothing above U+10FFFF.
  for (size_t i = 0; i < data.size();) {
    const auto b = static_cast<unsigned char>(data[i]);
    // The lead byte gives the length of the sequence. 0 marks bytes that cannot start one:
    // continuation bytes, 0xC0 and 0xC1 (only overlong forms) and anything above 0xF4.
    size_t length = b < 0x80 ? 1 : (b >= 0xC2 && b <= 0xDF) ? 2 : (b >= 0xE0 && b <= 0xEF) ? 3 : (b >= 0xF0 && b <= 0xF4) ? 4 : 0;
    // A sequence cut off by the end of the data fails here, which also keeps the reads of data[i +
    // k] in range.
    bool valid = length > 0 && i + length <= data.size();
    for (size_t k = 1; valid && k < length; ++k)
      valid = (static_cast<unsigned char>(data[i + k]) & 0xC0) == 0x80;
    if (valid && length >= 3) {
      const auto second = static_cast<unsigned char>(data[i + 1]);
      // The second byte settles what the lead byte leaves open: after 0xE0 or 0xF0 a low one means
      // an overlong form, after 0xED a high one means a surrogate (ED A0 80 would be U+D800), and
      // after 0xF4 a high one lies beyond U+10FFFF.
      valid = !(b == 0xE0 && second < 0xA0) && !(b == 0xED && second >= 0xA0) && !(b == 0xF0 && second < 0x90) &&
              !(b == 0xF4 && second >= 0x90);
    }
    if (!valid) {
      faults.push_back("byte " + std::to_string(i) + ": not UTF-8");
      // Past a bad byte the start of the next character is uncertain, so at most one encoding
      // fault is reported; the line checks still run.
      break;
    }
    i += length;
  }
  size_t number = 0;
  for (const std::string& line : SplitResourceLines(data)) {
    // Counted before headers, comments and blank lines are skipped, so they take a number too.
    ++number;
    const std::string where = "line " + std::to_string(number) + ": ";
    // The empty test must stay first, as front() and back() need a character. A comment needs the
    // blank after its semicolon; otherwise the line is checked as a key and value.
    if (line.empty() || (line.front() == '[' && line.back() == ']') || line.rfind("; ", 0) == 0)
      continue;
    for (char c : line)
      if (static_cast<unsigned char>(c) < 32) {
        faults.push_back(where + "control character");
        break;
      }
    // The first " = " separates, so "A = B = C" has the key "A" and the value "B = C". An empty
    // key or value is rejected below, which makes the later front() and back() calls valid.
    const size_t eq = line.find(" = ");
    if (eq == std::string::npos || eq == 0 || eq + 3 == line.size()) {
      faults.push_back(where + "not a \"key = value\" line");
      continue;
    }
    const std::string key = line.substr(0, eq), value = line.substr(eq + 3);
    if (key.front() == ' ' || value.front() == ' ' || value.back() == ' ' || StartsWithNoBreakSpace(value) ||
        EndsWithNoBreakSpace(value))
      faults.push_back(where + "space around the key or the value");
  }
  return faults;
}

TEST(ResourceFormChecker, NamesEachFault)
{
  const std::string nb = kNoBreakSpace;
  struct TCase {
    std::string data;
    const char* faults;
  };
  // The byte offsets count from 0: "[French]" and its line feed fill 0 to 8 and "Idle = " fills 9
  // to 15, so a value starts at 16. The seven letters of "Inactif" then put the stray 0xC3 at 23.
  const TCase cases[] = {
      {"[French]\n; Status bar\nIdle = Inactif\n\n", ""},
      {"\xEF\xBB\xBF[French]\nIdle = Inactif\n", "starts with a byte-order mark\n"},
      {"[French]\nIdle = Inactif", "does not end with a line feed\n"},
      {"[French]\nIdle = Inactif\xC3\n", "byte 23: not UTF-8\n"},
      {"[French]\nIdle = \xC0\xA0\n", "byte 16: not UTF-8\n"},             // an overlong space
      {"[French]\nIdle = \xED\xA0\x80\n", "byte 16: not UTF-8\n"},         // a surrogate
      {"[French]\nIdle=Inactif\n", "line 2: not a \"key = value\" line\n"},
      {"[French]\nIdle = Inactif" + nb + "\n", "line 2: space around the key or the value\n"},
      {"[French]\nIdle = \tInactif\n", "line 2: control character\n"},
  };
  for (const TCase& c : cases)
    EXPECT_EQ(Joined(ResourceFormFaults(c.data)), c.faults) << c.data;
}

TEST(ShippedResources, KeepTheirForm)
{
  EXPECT_EQ(Joined(ResourceFormFaults(LanguagesResourceText())), "");
  // The view is built with the explicit size, so it does not depend on a terminating zero after
  // the bytes.
  const std::string_view update(reinterpret_cast<const char*>(wl_resource_UPDATE_TEXTS), wl_resource_UPDATE_TEXTS_size);
  EXPECT_EQ(Joined(ResourceFormFaults(update)), "");
}

}  // namespace
