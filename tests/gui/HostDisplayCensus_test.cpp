// A census that draws: every character the display policy lets into a shown host name is drawn
// with Qt in the host table's font at its size, alone, with each combining mark and typed in
// capitals, and compared pixel by pixel with the ASCII letters, digits, "- . / :" and every
// pair of ASCII letters and digits ("rn", "cl", "vv"). A character drawn at most as far from
// one of them as "l" is from "I" draws as it. Names are then built from the characters that do
// (alone, beside ASCII letters, as words, under top-level domains spelt in them) and judged by
// the program's own rule: no name shown with characters beyond ASCII may draw, cluster by
// cluster, as an ASCII name, unless its last label is a delegated top-level domain of the
// label's script. The drawing shares no data with the policy's tables or ICU's confusables.
#include <gtest/gtest.h>

#include <QFont>
#include <QFontInfo>
#include <QFontMetrics>
#include <QImage>
#include <QPainter>
#include <QTextBoundaryFinder>

#include <unicode/uchar.h>
#include <unicode/uscript.h>
#include <unicode/uspoof.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "Base.Unicode.h"
#include "Core.Host.h"
#include "Core.HostDisplay.h"
#include "GuiTestSupport.h"

namespace {

std::string Utf8(const std::u32string& text)
{
  std::string out;
  for (char32_t c : text)
    AppendUtf8(out, c);
  return out;
}

std::u32string Points(std::string_view text)
{
  std::u32string out;
  for (size_t at = 0; at < text.size();)
    out += DecodeUtf8(text, at);
  return out;
}

bool IsAscii(std::string_view text)
{
  return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

std::vector<std::string> Labels(std::string_view name)
{
  std::vector<std::string> labels;
  for (size_t pos = 0;;) {
    const size_t dot = name.find('.', pos);
    labels.emplace_back(name.substr(pos, dot == std::string_view::npos ? std::string_view::npos : dot - pos));
    if (dot == std::string_view::npos)
      return labels;
    pos = dot + 1;
  }
}

UScriptCode ScriptOf(char32_t c)
{
  UErrorCode status = U_ZERO_ERROR;
  return uscript_getScript(static_cast<UChar32>(c), &status);
}

// The one script of a text's letters (Common and Inherited left out), USCRIPT_COMMON for none or
// several.
UScriptCode ScriptOfText(const std::u32string& text)
{
  UScriptCode found = USCRIPT_COMMON;
  for (char32_t c : text) {
    const UScriptCode script = ScriptOf(c);
    if (script == USCRIPT_COMMON || script == USCRIPT_INHERITED)
      continue;
    if (found != USCRIPT_COMMON && found != script)
      return USCRIPT_COMMON;
    found = script;
  }
  return found;
}

// A text drawn as the host table draws a cell's text: black on white, in a cell of the row's
// height, the line centred. Coverage per pixel, 0 to 255.
struct TDrawing {
  std::vector<uint8_t> Ink;
  long Sum = 0;
  std::vector<long> Rows, Columns;  // the coverage summed along each row and each column
};

class TDrawer {
public:
  static constexpr int Width = 40, Height = 25, Left = 4;

  explicit TDrawer(const QFont& font) : FFont(font)
  {
    const QFontMetrics metrics(FFont);
    FBaseline = (Height - metrics.height()) / 2 + metrics.ascent();
  }

  // Drawn once and kept: the ASCII texts and the clusters the names are made of.
  const TDrawing& Draw(const std::u32string& text)
  {
    const auto it = FCache.find(text);
    if (it != FCache.end())
      return it->second;
    return FCache.emplace(text, DrawOnce(text)).first->second;
  }

  TDrawing DrawOnce(const std::u32string& text)
  {
    // One painter for every drawing: beginning one costs more than drawing a letter.
    if (!FPainter.isActive()) {
      FPainter.begin(&FImage);
      FPainter.setFont(FFont);
      FPainter.setPen(Qt::black);
    }
    FPainter.fillRect(FImage.rect(), Qt::white);
    FPainter.drawText(QPointF(Left, FBaseline), QString::fromStdU32String(text));
    TDrawing drawing;
    drawing.Ink.resize(static_cast<size_t>(Width * Height));
    drawing.Rows.assign(Height, 0);
    drawing.Columns.assign(Width, 0);
    for (int y = 0; y < Height; ++y) {
      const uchar* row = FImage.constScanLine(y);
      for (int x = 0; x < Width; ++x) {
        const uint8_t ink = static_cast<uint8_t>(255 - row[x]);
        drawing.Ink[static_cast<size_t>(y * Width + x)] = ink;
        drawing.Rows[static_cast<size_t>(y)] += ink;
        drawing.Columns[static_cast<size_t>(x)] += ink;
      }
      drawing.Sum += drawing.Rows[static_cast<size_t>(y)];
    }
    return drawing;
  }

  // A bound the distance is never below: the difference of the rows' and of the columns' sums
  // (each pixel's difference counts once in its row and once in its column).
  static double LowerBound(const TDrawing& a, const TDrawing& b)
  {
    long rows = 0, columns = 0;
    for (size_t i = 0; i < a.Rows.size(); ++i)
      rows += std::abs(a.Rows[i] - b.Rows[i]);
    for (size_t i = 0; i < a.Columns.size(); ++i)
      columns += std::abs(a.Columns[i] - b.Columns[i]);
    return static_cast<double>(std::max(rows, columns)) / 255.0;
  }

  // How far two drawings are apart: the summed difference of coverage, in whole pixels.
  static double Distance(const TDrawing& a, const TDrawing& b)
  {
    long sum = 0;
    for (size_t i = 0; i < a.Ink.size(); ++i)
      sum += std::abs(static_cast<int>(a.Ink[i]) - static_cast<int>(b.Ink[i]));
    return static_cast<double>(sum) / 255.0;
  }

  QImage Picture(const std::u32string& text)
  {
    const TDrawing& drawing = Draw(text);
    QImage out(Width, Height, QImage::Format_Grayscale8);
    for (int y = 0; y < Height; ++y)
      for (int x = 0; x < Width; ++x)
        out.scanLine(y)[x] = static_cast<uchar>(255 - drawing.Ink[static_cast<size_t>(y * Width + x)]);
    return out;
  }

  size_t Drawn() const { return FCache.size(); }

private:
  QFont FFont;
  int FBaseline = 0;
  QImage FImage{Width, Height, QImage::Format_Grayscale8};
  QPainter FPainter;
  std::unordered_map<std::u32string, TDrawing> FCache;
};

// The ASCII a host name shows: letters, digits, "- . / :", and every pair of letters and digits.
std::vector<std::u32string> AsciiTemplates()
{
  std::vector<std::u32string> out;
  const std::u32string alnum = U"abcdefghijklmnopqrstuvwxyz0123456789";
  for (char32_t c : alnum)
    out.push_back(std::u32string(1, c));
  for (char32_t c : std::u32string(U"-./:"))
    out.push_back(std::u32string(1, c));
  for (char32_t a : alnum)
    for (char32_t b : alnum)
      out.push_back(std::u32string{a, b});
  return out;
}

// The table's font: the application's, at the pixel size the table's canvas takes from it.
QFont TableFont()
{
  QFont font = QApplication::font();
  const QFontInfo info(font);
  if (font.pointSizeF() > 0)
    font.setPixelSize(static_cast<int>(std::lround(font.pointSizeF() * 96.0 / 72.0)));
  else if (font.pixelSize() <= 0)
    font.setPixelSize(info.pixelSize());
  return font;
}

// The delegated top-level domains beyond ASCII, from the system's public suffix list: a name
// under one of its script's own may show that script's look-alikes.
std::set<std::string> RealTopLevelDomains()
{
  std::set<std::string> out;
  std::ifstream in("/usr/share/publicsuffix/public_suffix_list.dat");
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("// ===END ICANN DOMAINS===", 0) == 0)
      break;
    if (line.empty() || line.rfind("//", 0) == 0 || line.find('.') != std::string::npos || line[0] == '!' ||
        line[0] == '*')
      continue;
    out.insert(line.substr(0, line.find_first_of(" \t")));
  }
  return out;
}

// Everything the census finds, made once for the process: drawing is the costly part.
struct TCensusData {
  QFont Font;
  std::unique_ptr<TDrawer> Drawer;
  double Threshold = 0;  // how far "l" is drawn from "I"
  std::vector<std::u32string> Templates;
  std::vector<std::pair<long, size_t>> TemplatesByInk;
  // A cluster beyond ASCII drawn as an ASCII text: the text and how far apart.
  struct TTwin {
    std::u32string Ascii;
    double Distance = 1e9;
  };
  std::unordered_map<std::u32string, TTwin> Nearest;
  std::vector<std::u32string> Candidates;  // the characters the rule lets into a name
  std::vector<std::u32string> Near;        // the clusters drawn as ASCII, closest first
  std::set<std::string> RealTlds;
  size_t Clusters = 0;
  double Seconds = 0, CandidateSeconds = 0;  // the whole census's making, and its search for candidates

  TTwin Twin(const std::u32string& cluster)
  {
    const auto it = Nearest.find(cluster);
    if (it != Nearest.end())
      return it->second;
    const TTwin best = TwinOf(Drawer->DrawOnce(cluster));
    Nearest.emplace(cluster, best);
    return best;
  }

  // The closest ASCII text within the threshold, or none (a distance beyond it).
  TTwin TwinOf(const TDrawing& drawing)
  {
    TTwin best;
    // The summed difference is at least the difference of the summed coverage: only templates
    // whose ink is within the threshold of the cluster's can be drawn within it.
    const long slack = static_cast<long>(Threshold * 255.0) + 1;
    auto from = std::lower_bound(TemplatesByInk.begin(), TemplatesByInk.end(), std::make_pair(drawing.Sum - slack, size_t(0)));
    for (auto at = from; at != TemplatesByInk.end() && at->first <= drawing.Sum + slack; ++at) {
      const TDrawing& ascii = Drawer->Draw(Templates[at->second]);
      if (TDrawer::LowerBound(drawing, ascii) > Threshold)
        continue;
      const double distance = TDrawer::Distance(drawing, ascii);
      if (distance < best.Distance)
        best = {Templates[at->second], distance};
    }
    return best;
  }

  bool DrawsAsAscii(const std::u32string& cluster) { return Twin(cluster).Distance <= Threshold; }
};

// Whether the host rule takes a name holding the character in some place: alone, or between
// ASCII letters.
bool TakenInAName(char32_t c)
{
  const std::string one = Utf8(std::u32string(1, c));
  return HostProblem(one + ".com", 443, "").empty() || HostProblem("a" + one + "b.com", 443, "").empty();
}

TCensusData& Census()
{
  static TCensusData* data = [] {
    guitest::EnsureApp();
    const auto start = std::chrono::steady_clock::now();
    auto* d = new TCensusData;
    d->Font = TableFont();
    d->Drawer = std::make_unique<TDrawer>(d->Font);
    d->Threshold = TDrawer::Distance(d->Drawer->Draw(U"l"), d->Drawer->Draw(U"I"));
    d->Templates = AsciiTemplates();
    for (size_t i = 0; i < d->Templates.size(); ++i)
      d->TemplatesByInk.emplace_back(d->Drawer->Draw(d->Templates[i]).Sum, i);
    std::sort(d->TemplatesByInk.begin(), d->TemplatesByInk.end());
    d->RealTlds = RealTopLevelDomains();
    // Every character the rule takes, alone and typed in capitals.
    std::vector<char32_t> bases, marks;
    for (char32_t c = 0x80; c <= 0x10FFFF; ++c) {
      const int8_t type = u_charType(static_cast<UChar32>(c));
      if (type == U_UNASSIGNED || type == U_PRIVATE_USE_CHAR || type == U_SURROGATE || type == U_CONTROL_CHAR ||
          type == U_FORMAT_CHAR || type == U_SPACE_SEPARATOR)
        continue;
      if (!TakenInAName(c))
        continue;
      d->Candidates.push_back(std::u32string(1, c));
      if (type == U_NON_SPACING_MARK && c >= 0x0300 && c <= 0x036F)
        marks.push_back(c);
      const UScriptCode script = ScriptOf(c);
      if ((type == U_LOWERCASE_LETTER || type == U_OTHER_LETTER) &&
          (script == USCRIPT_LATIN || script == USCRIPT_GREEK || script == USCRIPT_CYRILLIC ||
           script == USCRIPT_ARMENIAN || script == USCRIPT_GEORGIAN || script == USCRIPT_HEBREW))
        bases.push_back(c);
    }
    std::vector<std::u32string> clusters = d->Candidates;
    for (char32_t c : std::vector<char32_t>(bases))
      if (const char32_t upper = static_cast<char32_t>(u_toupper(static_cast<UChar32>(c))); upper != c)
        clusters.push_back(std::u32string(1, upper));
    // Each base letter of the alphabetic scripts with each combining mark the rule takes.
    for (char32_t base : bases)
      for (char32_t mark : marks)
        clusters.push_back(QString::fromStdU32String(std::u32string{base, mark})
                               .normalized(QString::NormalizationForm_C)
                               .toStdU32String());
    d->CandidateSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    d->Clusters = clusters.size();
    for (const std::u32string& cluster : clusters)
      if (d->DrawsAsAscii(cluster))
        d->Near.push_back(cluster);
    std::sort(d->Near.begin(), d->Near.end(), [d](const std::u32string& a, const std::u32string& b) {
      return d->Nearest[a].Distance < d->Nearest[b].Distance;
    });
    d->Near.erase(std::unique(d->Near.begin(), d->Near.end()), d->Near.end());
    d->Seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return d;
  }();
  return *data;
}

// The grapheme clusters of a text.
std::vector<std::u32string> Clusters(const std::string& text)
{
  const QString q = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
  QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, q);
  std::vector<std::u32string> out;
  qsizetype from = 0;
  for (qsizetype at = finder.toNextBoundary(); at != -1; at = finder.toNextBoundary()) {
    out.push_back(q.mid(from, at - from).toStdU32String());
    from = at;
  }
  return out;
}

// A Latin letter with a mark or a stroke ("ż", "ė", "ṣ", "ł", "đ") drawn within the threshold
// of the letter ICU's confusable data gives it without its marks: a single dot is about as much
// ink as the difference between "l" and "I". Latin's marks are its letters' own, and a name with
// them is shown as written ("żabka", "bücher", "łódź"); what it would pass for is the same name
// without its marks, and that name, when listed, refuses it (what a name reads as drops the
// marks). Any other ASCII text it draws as counts ("į" drawn as "j").
std::u32string IcuReadingWithoutMarks(const std::u32string& text)
{
  static USpoofChecker* const checker = [] {
    UErrorCode status = U_ZERO_ERROR;
    return uspoof_open(&status);
  }();
  const std::u16string utf16 = QString::fromStdU32String(text).toStdU16String();
  UChar skeleton[64];
  UErrorCode status = U_ZERO_ERROR;
  const int32_t length = uspoof_getSkeleton(checker, 0, reinterpret_cast<const UChar*>(utf16.data()),
                                            static_cast<int32_t>(utf16.size()), skeleton, 64, &status);
  if (U_FAILURE(status))
    return U"?";
  std::u32string reading;
  for (const char32_t c : QString::fromUtf16(reinterpret_cast<const char16_t*>(skeleton), length)
                              .normalized(QString::NormalizationForm_D)
                              .toLower()
                              .toStdU32String())
    if (u_charType(static_cast<UChar32>(c)) != U_NON_SPACING_MARK)
      reading += c;
  return reading;
}

bool IsLatinLetterWithMarkDrawnAsItsBase(const std::u32string& cluster, const std::u32string& twin)
{
  if (cluster.empty() || ScriptOf(cluster[0]) != USCRIPT_LATIN)
    return false;
  return IcuReadingWithoutMarks(cluster) == IcuReadingWithoutMarks(twin);
}

// Whether an ASCII text is a label a host name may have: letters, digits and hyphens, no hyphen
// at either end.
bool IsAsciiHostLabel(const std::string& text)
{
  return !text.empty() && text.front() != '-' && text.back() != '-' &&
         std::all_of(text.begin(), text.end(),
                     [](char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-'; });
}

// The names shown with a label beyond ASCII that draws, cluster by cluster, as ASCII text.
struct TVerdicts {
  size_t Judged = 0, ShownInUnicode = 0;
  std::vector<std::string> Failures;

  void Judge(TCensusData& census, const std::string& typed)
  {
    ++Judged;
    if (!HostProblem(typed, 443, "").empty())
      return;  // refused: shown with its labels beyond ASCII in their "xn--" form
    const std::string shown = ShownHostAddress(typed, false);
    const std::vector<std::string> labels = Labels(shown);
    for (const std::string& label : labels) {
      if (IsAscii(label))
        continue;
      ++ShownInUnicode;
      std::string asAscii;
      bool drawsAsAscii = true;
      for (const std::u32string& cluster : Clusters(label)) {
        if (cluster.size() == 1 && cluster[0] < 0x80) {
          asAscii += static_cast<char>(cluster[0]);
          continue;
        }
        const TCensusData::TTwin twin = census.Twin(cluster);
        if (twin.Distance > census.Threshold || IsLatinLetterWithMarkDrawnAsItsBase(cluster, twin.Ascii)) {
          drawsAsAscii = false;
          break;
        }
        asAscii += Utf8(twin.Ascii);
      }
      if (!drawsAsAscii || !IsAsciiHostLabel(asAscii))
        continue;
      const std::string& tld = labels.back();
      if (labels.size() > 1 && census.RealTlds.count(tld) != 0 &&
          ScriptOfText(Points(tld)) == ScriptOfText(Points(label)))
        continue;  // the script's own top-level domain
      if (Failures.size() < 50)
        Failures.push_back(typed + " is shown as " + shown + ", its label " + label + " drawn as " + asAscii);
      else
        Failures.back() = "... and more";
    }
  }
};

// Builds the names from the clusters that draw as ASCII and judges each.
TVerdicts JudgeNames(TCensusData& census)
{
  TVerdicts verdicts;
  // The look-alikes of each script, by the ASCII letter they draw as.
  std::map<UScriptCode, std::map<char32_t, std::u32string>> alphabets;
  for (const std::u32string& cluster : census.Near) {
    const std::string one = Utf8(cluster);
    verdicts.Judge(census, one + ".com");
    verdicts.Judge(census, one + ".example");
    verdicts.Judge(census, one + one + one + ".com");
    verdicts.Judge(census, "a" + one + "b.example");
    verdicts.Judge(census, "ab" + one + ".com");
    verdicts.Judge(census, "www." + one + ".com");
    // Typed in capitals: the name is shown from its lookup form.
    const std::string upper = QString::fromStdU32String(cluster).toUpper().toStdString();
    verdicts.Judge(census, upper + ".COM");
    const std::u32string& twin = census.Nearest[cluster].Ascii;
    if (twin.size() == 1 && twin[0] >= U'a' && twin[0] <= U'z')
      alphabets[ScriptOfText(cluster)].emplace(twin[0], cluster);
  }
  // Words and top-level domains spelt in each script's look-alikes, where its alphabet has them.
  auto spell = [](const std::map<char32_t, std::u32string>& alphabet, const std::string& word, std::string& out) {
    out.clear();
    for (char c : word) {
      const auto it = alphabet.find(static_cast<char32_t>(c));
      if (it == alphabet.end())
        return false;
      out += Utf8(it->second);
    }
    return true;
  };
  const char* const words[] = {"apple", "paypal", "google", "scope", "open", "john", "access", "github", "bank"};
  const char* const tlds[] = {"com", "co", "io", "shop", "hu", "net", "org", "app", "ru", "ua", "am", "gr", "info", "es",
                              "cc",  "ch", "ai", "uk",   "us", "eu",  "de",  "tech"};
  for (const auto& [script, alphabet] : alphabets) {
    std::string word, tld;
    for (const char* w : words)
      if (spell(alphabet, w, word)) {
        verdicts.Judge(census, word + ".com");
        verdicts.Judge(census, word + ".example");
      }
    for (const char* t : tlds)
      if (spell(alphabet, t, tld)) {
        verdicts.Judge(census, std::string("github.") + tld);
        verdicts.Judge(census, std::string("example.") + tld);
        for (const char* w : words)
          if (spell(alphabet, w, word))
            verdicts.Judge(census, word + "." + tld);
      }
  }
  return verdicts;
}

// The closest pairs, side by side and enlarged (the character as drawn in the table, then the
// ASCII text it draws as), for a person to look at, and every pair found as a list beside it.
void WriteClosestPairs(TCensusData& census, const std::string& path)
{
  // One pair for each character, with its closest mark: the rest are the same letter again.
  std::vector<std::u32string> pairs;
  std::set<char32_t> seen;
  for (const std::u32string& cluster : census.Near)
    if (seen.insert(cluster[0]).second)
      pairs.push_back(cluster);
  const size_t shown = std::min<size_t>(pairs.size(), 120);
  const int scale = 3, cellW = TDrawer::Width * scale, cellH = TDrawer::Height * scale, columns = 4;
  const int pairW = cellW * 2 + 110;
  const int rows = static_cast<int>((shown + columns - 1) / columns);
  QImage out(pairW * columns, cellH * std::max(rows, 1), QImage::Format_RGB32);
  out.fill(Qt::white);
  QPainter painter(&out);
  QFont caption("DejaVu Sans");
  caption.setPixelSize(12);
  painter.setFont(caption);
  for (size_t i = 0; i < shown; ++i) {
    const std::u32string& cluster = pairs[i];
    const TCensusData::TTwin twin = census.Nearest[cluster];
    const int x = static_cast<int>(i % columns) * pairW, y = static_cast<int>(i / columns) * cellH;
    painter.drawImage(QRect(x, y, cellW, cellH), census.Drawer->Picture(cluster));
    painter.drawImage(QRect(x + cellW, y, cellW, cellH), census.Drawer->Picture(twin.Ascii));
    painter.setPen(Qt::lightGray);
    painter.drawRect(x, y, cellW * 2, cellH - 1);
    painter.setPen(Qt::darkRed);
    QString codes;
    for (char32_t c : cluster)
      codes += QString::asprintf("U+%04X ", static_cast<unsigned>(c));
    painter.drawText(QRect(x + cellW * 2 + 4, y + 4, 104, cellH - 8), Qt::TextWordWrap,
                     codes + QString::asprintf("\n\"%s\" %.2f", Utf8(twin.Ascii).c_str(), twin.Distance));
  }
  painter.end();
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  out.save(QString::fromStdString(path));
  std::ofstream list(path.substr(0, path.rfind('.')) + ".txt");
  for (const std::u32string& cluster : census.Near) {
    const TCensusData::TTwin twin = census.Nearest[cluster];
    for (char32_t c : cluster)
      list << QString::asprintf("U+%04X ", static_cast<unsigned>(c)).toStdString();
    list << Utf8(cluster) << " " << Utf8(twin.Ascii) << " " << twin.Distance
         << (IsLatinLetterWithMarkDrawnAsItsBase(cluster, twin.Ascii) ? " (Latin letter with a mark)" : "") << "\n";
  }
}

TEST(HostDisplayCensus, NoNameShownInUnicodeDrawsAsAnAsciiName)
{
  TCensusData& census = Census();
  const QFontInfo info(census.Font);
  // The table's font at its size: the threshold and every drawing depend on them.
  EXPECT_EQ(info.family().toStdString(), "DejaVu Sans");
  EXPECT_EQ(info.pixelSize(), 12);
  EXPECT_GT(census.Threshold, 1.0);
  EXPECT_GT(census.Candidates.size(), 100000u);
  WriteClosestPairs(census, "screenshots/host-census-closest.png");
  // The letters the census must find: drawn as "s", "h" and "p".
  for (const std::u32string& letter : {std::u32string(U"\u0455"), std::u32string(U"\u04BB"), std::u32string(U"\u048F")})
    EXPECT_TRUE(census.DrawsAsAscii(letter)) << Utf8(letter) << " is drawn " << census.Twin(letter).Distance
                                             << " from " << Utf8(census.Twin(letter).Ascii);
  const TVerdicts verdicts = JudgeNames(census);
  for (const std::string& failure : verdicts.Failures)
    ADD_FAILURE() << failure;
  std::printf("census: threshold %.2f px (l against I), %zu clusters drawn, %zu draw as ASCII, %zu names judged, "
              "%zu labels shown in Unicode, %.1f s (%.1f s finding the characters the rule takes)\n",
              census.Threshold, census.Clusters, census.Near.size(), verdicts.Judged, verdicts.ShownInUnicode,
              census.Seconds, census.CandidateSeconds);
  // The names under a real top-level domain of their script stay in Unicode.
  TVerdicts own;
  own.Judge(census, "\u0430\u0440\u0440\u04CF\u0435.\u0440\u0444");
  EXPECT_EQ(own.ShownInUnicode, 2u);
  EXPECT_TRUE(own.Failures.empty());
}

// The census finds what it is for: with one letter drawn as ASCII taken out of the rule, names
// shown in Unicode draw as ASCII names.
TEST(HostDisplayCensus, FailsWhenALetterDrawnAsAsciiIsLeftOutOfTheRule)
{
  TCensusData& census = Census();
  for (const char32_t letter : {U'\u0455', U'\u04BB', U'\u048F'}) {
    LeaveOutOfLatinLookalikesForTesting(letter);
    const TVerdicts verdicts = JudgeNames(census);
    LeaveOutOfLatinLookalikesForTesting(0);
    const std::string one = Utf8(std::u32string(1, letter));
    EXPECT_FALSE(verdicts.Failures.empty()) << one;
    EXPECT_TRUE(std::any_of(verdicts.Failures.begin(), verdicts.Failures.end(),
                            [&](const std::string& f) { return f.rfind(one + ".com is shown as " + one + ".com", 0) == 0; }))
        << one;
  }
}

}  // namespace
