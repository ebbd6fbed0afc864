// Every translated text that the program shows in a place of fixed width fits that width: the
// host table's column headers and status texts, the expiry text of a medium tile and the chips
// of the status line. Widths are measured with Qt's font metrics in DejaVu Sans at the default
// application font size (the fonts the program itself resolves to), on the offscreen platform.
// The places, their widths and what each keeps for margins, padding and icons are in one table
// below; the checker runs on the shipped tables and on small tables with a text that is too long.

#include "General.Lang.h"

#include <cmath>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include <QFont>
#include <QFontInfo>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QString>

#include <gtest/gtest.h>

// Fontconfig keeps its caches until the process ends; they are not the program's leaks.
extern "C" const char* __lsan_default_suppressions()
{
  return "leak:libfontconfig.so\n";
}

namespace {

// One place of fixed width. Room for text = Width - Reserved; a text fits when its advance,
// rounded up to whole pixels, is at most that room.
struct TPlace {
  const char* Name;
  int Width;       // pixels at 96 dots per inch
  int Reserved;    // pixels of the width that text cannot use
  int PixelSize;   // 0: the default application font
  bool Bold;
};

// The host table: a header caption has the cell less 2 px on each side for the frame and the
// column margin (4 px) on each side (no sort arrow: with one even the English captions are cut).
// Body cells lose the tree margin (4 px) on the leading side and the text margin (4 px) on both
// sides.
// The medium tile is 180 px wide and its rectangle is inset 6 px on the left and 8 px on the
// right; the expiry text is drawn at 14 px, centred and never shortened.
// The status line is measured at the window's smallest width (600 px) less its padding (12 px on
// each side); a chip is never wrapped, so each one alone must fit. The "Idle" chip has 10 px of
// padding on each side; the "Checking" chip adds a 14-px icon and a 6-px gap; a group link has
// 8 px of padding on each side, a 16-px icon and a 6-px gap, and is bold while it filters; the
// "Next check" item and the warning that results are not being saved have an icon and a gap
// without padding.
enum TPlaceId {
  kHeaderName,
  kHeaderHost,
  kHeaderGrade,
  kHeaderExpires,
  kHeaderStatus,
  kStatusCell,
  kMediumTile,
  kIdleChip,
  kCheckingChip,
  kGroupLink,
  kNextCheck,
  kNotSaving,
};

const TPlace kPlaces[] = {
    {"Name column header", 170, 2 * 2 + 2 * 4, 0, false},
    {"Host column header", 160, 2 * 2 + 2 * 4, 0, false},
    {"Grade column header", 60, 2 * 2 + 2 * 4, 0, false},
    {"Expires column header", 240, 2 * 2 + 2 * 4, 0, false},
    {"Status column header", 130, 2 * 2 + 2 * 4, 0, false},
    {"Status column", 130, 4 + 2 * 4, 0, false},
    {"medium tile", 180, 6 + 8, 14, false},
    {"status line idle chip", 600, 2 * 12 + 2 * 10, 0, false},
    {"status line checking chip", 600, 2 * 12 + 2 * 10 + 14 + 6, 0, false},
    {"status line group link", 600, 2 * 12 + 2 * 8 + 16 + 6, 0, true},
    {"status line next check", 600, 2 * 12 + 16 + 6, 0, false},
    {"status line storage warning", 600, 2 * 12 + 16 + 6, 0, false},
};

// A text shown in a place: a plain text, a format with sample arguments, or a count-dependent
// text for every count from First to Last (the widest digits and every plural form).
struct TShown {
  TPlaceId Place;
  const char* Key;
  const char* Singular = nullptr;  // set for a count-dependent text; Key is then its plural
  int First = 0, Last = 0;
  std::vector<TVarRec> Args = {};
};

// The statuses the table and a tile without a certificate date show.
const char* const kStatusTexts[] = {"Valid",   "Expiring Soon", "Expired", "Chain Error", "Mismatch",   "Unreachable",
                                    "TLS Error", "Pending",     "Checking", "Checking...", "Unknown"};

std::vector<TShown> ShownTexts()
{
  std::vector<TShown> shown = {
      {kHeaderName, "Name"},
      {kHeaderHost, "Host"},
      {kHeaderGrade, "Grade"},
      {kHeaderExpires, "Expires"},
      {kHeaderStatus, "Status"},
      // A tile's expiry text: days since expiry, days left, or today. Expiry is at most a
      // few months back in practice; days left reach three digits.
      {kMediumTile, "Expired %d days ago", "Expired %d day ago", 1, 99},
      {kMediumTile, "%d days", "%d day", 1, 999},
      {kMediumTile, "Today"},
      {kIdleChip, "Idle"},
      {kCheckingChip, "Checking %d of %d", nullptr, 0, 0, {999, 999}},
      {kGroupLink, "Valid: %d", nullptr, 0, 0, {9999}},
      {kGroupLink, "Expiring: %d", nullptr, 0, 0, {9999}},
      {kGroupLink, "Problems: %d", nullptr, 0, 0, {9999}},
      {kGroupLink, "Unreachable: %d", nullptr, 0, 0, {9999}},
      {kNextCheck, "Next check in %s"},  // with the longest duration, below
      {kNotSaving, "Results are not being saved"},
  };
  for (const char* status : kStatusTexts) {
    shown.push_back({kStatusCell, status});
    shown.push_back({kMediumTile, status});
  }
  return shown;
}

// The offscreen platform's application, made once for the whole run.
QGuiApplication& Application()
{
  static QGuiApplication* app = [] {
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    static int argc = 1;
    static char name[] = "tests_desktop";
    static char* argv[] = {name, nullptr};
    return new QGuiApplication(argc, argv);
  }();
  return *app;
}

QFont FontFor(const TPlace& place)
{
  QFont font(QStringLiteral("DejaVu Sans"));
  if (place.PixelSize > 0)
    font.setPixelSize(place.PixelSize);
  else
    font.setPointSizeF(QGuiApplication::font().pointSizeF());
  font.setBold(place.Bold);
  return font;
}

// Every shown text of every language that does not fit its place, one line each.
std::vector<std::string> TextsThatDoNotFit(TLanguage& lang)
{
  Application();
  std::vector<std::string> problems;
  std::vector<std::string> names;
  lang.GetLanguageNames(names);
  const std::vector<TShown> shown = ShownTexts();
  for (const std::string& name : names) {
    lang.SelectLanguage(name);
    for (const TShown& s : shown) {
      const TPlace& place = kPlaces[s.Place];
      const QFontMetricsF metrics(FontFor(place));
      const int room = place.Width - place.Reserved;
      std::vector<std::string> texts;
      if (s.Singular) {
        for (int n = s.First; n <= s.Last; ++n)
          texts.push_back(lang.FormatPlural(s.Singular, s.Key, n));
      } else if (s.Place == kNextCheck) {
        texts.push_back(Format(lang.Translate(s.Key), {Format(lang.Translate("%dh %dm"), {23, 59})}));
      } else if (!s.Args.empty()) {
        texts.push_back(Format(lang.Translate(s.Key), s.Args));
      } else {
        texts.push_back(lang.Translate(s.Key));
      }
      // The widest text of the entry decides; one line per place and text.
      std::string widest;
      int widestPixels = 0;
      for (const std::string& text : std::set<std::string>(texts.begin(), texts.end())) {
        const int pixels = static_cast<int>(std::ceil(metrics.horizontalAdvance(QString::fromStdString(text))));
        if (pixels > widestPixels)
          widest = text, widestPixels = pixels;
      }
      if (widestPixels > room)
        problems.push_back("[" + name + "] " + place.Name + ": \"" + widest + "\" needs " +
                           std::to_string(widestPixels) + " px, has " + std::to_string(room));
    }
  }
  return problems;
}

std::string Joined(const std::vector<std::string>& problems)
{
  std::string text;
  for (const auto& p : problems)
    text += p + "\n";
  return text;
}

// The measurements mean something only in the font the program resolves to.
bool HaveTheProgramsFont()
{
  Application();
  return QFontInfo(QFont(QStringLiteral("DejaVu Sans"))).family() == QStringLiteral("DejaVu Sans") &&
         QGuiApplication::font().pointSizeF() > 0;
}

TEST(TextFitChecker, MeasuresInTheDefaultApplicationFont)
{
  if (!HaveTheProgramsFont())
    GTEST_SKIP() << "DejaVu Sans is not installed";
  // The default application font is 9 pt, which is 12 px at 96 dots per inch.
  EXPECT_EQ(QFontInfo(FontFor(kPlaces[kHeaderGrade])).pixelSize(), 12);
  EXPECT_EQ(QFontInfo(FontFor(kPlaces[kMediumTile])).pixelSize(), 14);
  const QFontMetricsF metrics(FontFor(kPlaces[kHeaderGrade]));
  EXPECT_EQ(std::ceil(metrics.horizontalAdvance(QStringLiteral("Grade"))), 37);
}

TEST(TextFitChecker, NamesEachTextThatIsTooLong)
{
  if (!HaveTheProgramsFont())
    GTEST_SKIP() << "DejaVu Sans is not installed";
  // Short texts pass, and so does a text exactly as wide as the room of its place ("Оценка" is
  // 48 px, the room of the Grade header).
  TLanguage lang;
  lang.LoadFromStrings(SplitResourceLines("[English]\n"
                                          "Grade = Grade\n"
                                          "[German]\n"
                                          "Grade = Note\n"
                                          "Mismatch = Name weicht ab\n"
                                          "Expired %d days ago = Seit %d Tagen ungültig\n"
                                          "Expired %d days ago{one} = Seit %d Tag ungültig\n"
                                          "[Russian]\n"
                                          "Grade = Оценка\n"));
  EXPECT_EQ(Joined(TextsThatDoNotFit(lang)), "");

  // One text too long for each kind of place, one a single pixel too wide; a count-dependent
  // text is reported with the count that makes it widest.
  lang.LoadFromStrings(SplitResourceLines("[English]\n"
                                          "Grade = Grade\n"
                                          "[Czech]\n"
                                          "Grade = Známka\n"
                                          "[German]\n"
                                          "Grade = Bewertung\n"
                                          "Mismatch = Nichtübereinstimmung der Namen\n"
                                          "Expired %d days ago = Das Zertifikat ist seit %d Tagen abgelaufen\n"
                                          "Expired %d days ago{one} = Vor %d Tag abgelaufen\n"
                                          "Idle = Es läuft gerade keine Prüfung, alle Hosts sind auf dem neuesten Stand "
                                          "und die nächste Prüfung folgt planmäßig\n"));
  EXPECT_EQ(Joined(TextsThatDoNotFit(lang)),
            "[Czech] Grade column header: \"Známka\" needs 49 px, has 48\n"
            "[German] Grade column header: \"Bewertung\" needs 66 px, has 48\n"
            "[German] medium tile: \"Das Zertifikat ist seit 10 Tagen abgelaufen\" needs 297 px, has 166\n"
            "[German] status line idle chip: \"Es läuft gerade keine Prüfung, alle Hosts sind auf dem neuesten "
            "Stand und die nächste Prüfung folgt planmäßig\" needs 673 px, has 556\n"
            "[German] Status column: \"Nichtübereinstimmung der Namen\" needs 208 px, has 118\n"
            "[German] medium tile: \"Nichtübereinstimmung der Namen\" needs 243 px, has 166\n");
}

TEST(ShippedTexts, FitWhereTheyAreShown)
{
  if (!HaveTheProgramsFont())
    GTEST_SKIP() << "DejaVu Sans is not installed";
  TLanguage lang;
  EXPECT_EQ(Joined(TextsThatDoNotFit(lang)), "");
}

}  // namespace
