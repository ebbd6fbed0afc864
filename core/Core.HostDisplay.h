// How a host name's labels are shown and what they read as. The host rule (Core.Host) decides
// which names are taken and looks them up by their A-labels; this unit decides, label by label,
// whether the name is shown in Unicode or in its "xn--" form, and gives the folded skeleton that
// tells whether two names read alike.
#pragma once

#include <functional>
#include <string>
#include <string_view>

// How one label of a taken name is shown: in Unicode only when it passes every step of the
// display policy, in its "xn--" form when one step fails (the first failing step is named).
enum class THostLabelShow {
  hlsUnicode,
  hlsNotConverted,     // the A-label does not convert back to Unicode without error
  hlsNotAllowed,       // a character whose identifier status (UTS #39) is not Allowed
  hlsMixedScripts,     // scripts mixed beyond the highly restrictive profile, or a Latin letter
                       // beyond ASCII with another script, or Latin with Bopomofo
  hlsMixedNumbers,     // digits of more than one numbering system
  hlsInvisible,        // a combining mark repeated, a mark hidden over a letter's own or merged
                       // with the stem of "i", "j", "l", "ı", "ȷ" (or Cyrillic "і", "ј", "ӏ", Greek "ι"),
                       // or a zero width joiner or
                       // non-joiner (where the context rules allow one)
  hlsUnusual,          // a character used against the context rules (a middle dot not between
                       // two "l", a Greek keraia not before a Greek letter, ...)
  hlsPunctuation,      // a character that reads as a host name's punctuation or a stroke beside
                       // Latin letters or digits ("my一bank", "a十b", "myーbank", "wwwꜟpaypal")
  hlsMixedConfusable,  // scripts mixed so that the label reads as an ASCII label (marks removed)
  hlsWholeScript,      // a label of one script whose letters, marks removed, all read as Latin
                       // letters (outside a delegated top-level domain of that script or one of
                       // its country codes), or one of digits and digit look-alikes only
};

// What a text reads as: the text in NFKC and lower case, the look-alikes ICU's confusable data leaves
// unmapped mapped to the Latin letters and digits they read as (one table, LookAlikeMapping), and
// ICU's confusable skeleton taken, over and over until nothing changes. With dropMarks the
// combining marks (general category Mn, after canonical decomposition) are removed as well, but
// only from a text made wholly of Latin, Greek and Cyrillic letters, digits, "-", "_", "." and the
// marks U+0300 to U+0339: there a mark is an accent, and two names that differ only in accents
// read alike ("bücher" and "bucher"). The table reads a letter as written before its marks are
// removed, so a letter whose mark is drawn as a stroke of another letter reads as that letter
// either way ("į" as "j"). In the scripts whose vowels are marks (Thai, Devanagari,
// Arabic) a mark is a letter of the word: "ดู" and "ดี" are different words. The accents U+0300 to
// U+0339 are no script's own letters, though: with dropMarks they are removed from any text
// (Armenian "ց̣" reads as "ց", and so as "g"). Without dropMarks, a label that shows a mark does not
// read as ASCII.
std::string FoldedSkeleton(std::string_view text, bool dropMarks);
// FoldedSkeleton with every reading a letter has: a letter read as either of two ASCII letters
// ("є" as "c" and "e", "į" and "ḭ" as "j" and "i") is written as a sign that stands for both, so
// that one text holds all the readings of a label, however many such letters it has.
std::string FoldedReading(std::string_view text, bool dropMarks);
// Whether two readings (FoldedReading, or texts of several labels made of them) have a reading in
// common: as many characters, each alike or a sign that stands for the other's letter.
bool ReadingsMeet(std::string_view a, std::string_view b);
// What every reading of a text that meets this one shares, in whatever order it was read: its
// characters sorted, each letter a sign stands for written as the sign's first letter. Readings
// that meet have one group; most that do not have different ones.
std::string ReadingGroup(std::string_view reading);
// A text as a line drawn left to right shows it, from left to right: a run of right-to-left
// letters reversed, numbers kept in their order, combining marks after their letters (the
// Unicode bidirectional algorithm, the line's own direction left to right). A text without a
// right-to-left letter comes back as it is.
std::string DrawnOrder(std::string_view text);
// The ASCII text a character beyond ICU's confusable data reads as; null for none.
const char* LookAlikeMapping(char32_t c);

// The U-label of an A-label ("xn--..."): UTS #46 ToUnicode, non-transitional. False when it
// does not convert back without an error.
bool LabelToUnicode(std::string_view aLabel, std::string& uLabel);

// Whether a label (in Unicode, NFC) uses a character against IDNA2008's context rules: a zero
// width joiner not after a virama, a zero width non-joiner neither after a virama nor between
// letters that join across it (Arabic script), a middle dot U+00B7 not between
// two "l", a Greek keraia U+0375 not before a Greek letter, a Hebrew geresh or gershayim not
// after a Hebrew letter, a katakana middle dot U+30FB in a label without Hiragana, Katakana or
// Han, and Arabic-Indic digits mixed with extended Arabic-Indic ones.
bool BreaksContextRules(std::u32string_view label);

// The tables the display policy reads, as functions of one character: whether a character beyond
// ASCII may be shown at all (identifier status Allowed or Inclusion, UTS #39), and whether a
// letter, its marks removed, reads as a Latin letter or a digit (a Latin letter beyond ASCII: it
// folds to ASCII; a letter of another script: ICU's confusable data reads it as one, or it is
// drawn as one in the list's font). Every name is judged by the program's own; another set judges
// what the policy would show with other tables.
struct TDisplayTables {
  std::function<bool(char32_t)> Shown;
  std::function<bool(char32_t)> ReadsAsLatin;
};
const TDisplayTables& ProgramDisplayTables();

// The display policy for one label of a taken name, in its lookup form (lower-case ASCII or an
// A-label); tld is the name's last label in its lookup form, empty for a name of one label.
// uLabel receives the label as it is shown in Unicode (for an ASCII label, itself).
THostLabelShow JudgeShownLabel(std::string_view label, std::string_view tld, std::string& uLabel,
                               const TDisplayTables& tables = ProgramDisplayTables());
