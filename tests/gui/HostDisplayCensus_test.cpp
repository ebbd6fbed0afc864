// A census that draws: every character the display policy lets into a shown host name is drawn
// as the program draws a host name (through the engine's canvas, unhinted, laid out large and
// scaled) in each place it shows one: a cell of the host table, in the application's font at its
// size; the name line of a tile of each size, painted as the tiles view paints a tile, bold at
// the tile's size; and the detail panel's heading, in the font the engine computes for it from
// the panel's page. Each is drawn alone, with each combining mark and typed in capitals, and
// compared pixel by pixel with the ASCII letters, digits, "- . / :" and every pair of ASCII
// letters and digits ("rn", "cl", "vv") drawn in the same place. A character drawn at most 1.5
// times as far from one of them as "l" is from "I" there (the yardstick) draws as it, and as
// every other drawn within the yardstick of it. Names are then built from the characters that do
// (alone, beside ASCII letters, as words, under top-level domains spelt in them) and judged by
// the program's own rule: no name shown with characters beyond ASCII may draw, cluster by
// cluster in the order the line draws them (a right-to-left label reversed), as an ASCII name,
// unless its last label is a top-level domain of the label's script, and then the name must be
// refused beside each ASCII name it is drawn as. Only a Latin letter that holds a mark is let pass, and then the
// name must read as its twin without the mark. A second source judges the same names and those
// of every character Unicode's confusable data reads as one ASCII letter, read straight from ICU
// (a letter drawn apart, "ԁ", "ν", is still read as "d", "v"): no such name is shown in Unicode
// outside its script's own top-level domains. A second census takes the words of each script's
// dictionary as host names. Last, the order the rule reads a name in as drawn is held against the
// order Qt lays out the name as shown, over random names of right-to-left, digit and Latin labels,
// some shown in Unicode and some in their "xn--" form.
#include <gtest/gtest.h>

#include <QFont>
#include <QFontInfo>
#include <QFontMetrics>
#include <QGlyphRun>
#include <QImage>
#include <QPainter>
#include <QTextBoundaryFinder>
#include <QTextLayout>

#include <unicode/ucnv.h>

#include <unicode/uchar.h>
#include <unicode/uscript.h>
#include <unicode/uspoof.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "Base.Unicode.h"
#include "Branchwork.Painting.h"
#include "Core.Host.h"
#include "Core.HostDisplay.h"
#include "GuiTestSupport.h"
#include "GUI.TilesView.h"
#include "PanelHeadingFont.h"
#include "Quillon.Bitmap.h"
#include "Quillon.DrawingCanvas.h"
#include "Quillon.FontDescription.h"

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

// The table's font: the application's, which the table hands to its canvas as it is.
QFont TableFont() { return QApplication::font(); }

// The pixel size the canvas takes from a font given in points or pixels.
int PixelSizeOf(const QFont& font)
{
  if (font.pointSizeF() > 0)
    return static_cast<int>(std::lround(font.pointSizeF() * 96.0 / 72.0));
  return font.pixelSize() > 0 ? font.pixelSize() : QFontInfo(font).pixelSize();
}

// Where the program draws a host name: a cell of the host table (the application's font, as the
// table hands it to its canvas), the name line of a tile of each size (bold, its size set by the
// tile's layout), the address line a large tile shows under a display name, and the heading of
// the detail panel (the engine's HTML view, in the font its style sheet gives the heading).
enum class TView { Table, Tile, TileAddress, Panel };

struct TSetting {
  const char* Name;
  TView View;
  uint8_t TileSize;  // 0 small, 1 medium, 2 large
};

const TSetting Settings[] = {
    {"Table", TView::Table, 0},    {"SmallTile", TView::Tile, 0}, {"MediumTile", TView::Tile, 1},
    {"LargeTile", TView::Tile, 2}, {"LargeTileAddress", TView::TileAddress, 2}, {"Panel", TView::Panel, 0},
};

// The font the detail panel's heading is drawn in, read once.
const guitest::TPanelHeadingFont& PanelFont()
{
  static const guitest::TPanelHeadingFont font = guitest::PanelHeadingFont();
  return font;
}

// A text drawn as the program draws a host name in the setting: black on white through the
// engine's canvas into a bitmap, and the rows and columns around the name's line taken. Coverage
// per pixel, 0 to 255.
struct TDrawing {
  std::vector<uint8_t> Ink;
  long Sum = 0;
  std::vector<long> Rows, Columns;  // the coverage summed along each row and each column
};

class TDrawer {
public:
  static constexpr int Height = 25, Left = 4;
  const int Width;

  TDrawer(const TSetting& setting, int width)
      : Width(width), FSetting(setting), FFont(TableFont()), FBitmap(GetSharedCanvas())
  {
    MakeTextFormat(FStyle, TAlignment::taLeftJustify, false, false);
    FBitmap.SetSize(width, Height);
    if (setting.View == TView::Tile) {
      // A whole tile, as the view lays it out, placed so that the bitmap is the window: it starts
      // a little left of the name and is centred on the name's line. The tile's face and outline
      // are white, its text black; the rest of the tile falls outside.
      int32_t w = 0, h = 0;
      TileBoxSize(setting.TileSize, 96, w, h);
      const TTileLayout& l = TileLayouts[setting.TileSize];
      const int32_t x = 6 + l.Inset + l.DotSize + l.Gap - Left, y = 6 + l.Inset + l.DotSize / 2 - Height / 2;
      FTile = TTileRect{6 - x, 6 - y, w - 8 - x, h - 8 - y};
    }
    if (setting.View == TView::TileAddress) {
      // The address line starts at the tile's inset; the window is centred on the line, found
      // from a tile drawn with an address of an ascender and a descender.
      int32_t w = 0, h = 0;
      TileBoxSize(setting.TileSize, 96, w, h);
      TQuillonBitmap tile(GetSharedCanvas(), w, h);
      int top = h, bottom = -1;
      if (TQuillonDrawingCanvas* dc = tile.BeginDraw(TQuillonWebColor::Create(255, 255, 255, 255))) {
        PaintTile(*dc, TTileRect{6, 6, w - 8, h - 8}, AddressLine(U"Hg"), CensusScheme(), setting.TileSize, false,
                  false);
        tile.EndDraw();
        // Below the name line, above the texts at the tile's foot.
        const TTileLayout& l = TileLayouts[setting.TileSize];
        const int nameLine = 6 + l.Inset + l.DotSize;
        for (int y = nameLine + 1; y < std::min(h, nameLine + Height); ++y) {
          const auto* row = static_cast<const uint32_t*>(tile.ScanLine(y));
          for (int x = 6 + l.Inset; x < w / 2; ++x)
            if (qGray(row[x]) < 128) {
              top = std::min(top, y);
              bottom = std::max(bottom, y);
            }
        }
      }
      const int32_t x = 6 + TileLayouts[setting.TileSize].Inset - Left, y = (top + bottom) / 2 - Height / 2;
      FTile = TTileRect{6 - x, 6 - y, w - 8 - x, h - 8 - y};
    }
  }

  // White face and outline, black text: only the text is ink.
  static const TGraphColorScheme& CensusScheme()
  {
    static const TGraphColorScheme white("census", 0, 0, 0, 0xFFFFFF, 0xFFFFFF, 0x000000);
    return white;
  }

  // A tile whose name is a blank and whose address is the text: the large tile shows the
  // address on a line of its own.
  static TTileDrawData AddressLine(const std::u32string& text)
  {
    TTileDrawData data;
    data.Name = " ";
    data.Host = Utf8(text);
    return data;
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
    TDrawing drawing;
    drawing.Ink.assign(static_cast<size_t>(Width * Height), 0);
    drawing.Rows.assign(Height, 0);
    drawing.Columns.assign(static_cast<size_t>(Width), 0);
    TQuillonDrawingCanvas* dc = FBitmap.BeginDraw(TQuillonWebColor::Create(255, 255, 255, 255));
    if (dc == nullptr)
      return drawing;
    switch (FSetting.View) {
      case TView::Table: {
        // As the table's cells: the widget's font handed to the canvas, the text in the cell's rectangle.
        FontToFontDescription(dc, FFont, clBlack);
        TQuillonTextBlockMetrics metrics;
        dc->DrawWrappedText(metrics, Left, 0, static_cast<float>(Width - Left), Height, Utf8(text), FStyle);
        break;
      }
      case TView::Tile: {
        TTileDrawData data;
        data.Name = data.Host = Utf8(text);
        PaintTile(*dc, FTile, data, CensusScheme(), FSetting.TileSize, false, false);
        break;
      }
      case TView::TileAddress:
        PaintTile(*dc, FTile, AddressLine(text), CensusScheme(), FSetting.TileSize, false, false);
        break;
      case TView::Panel: {
        // The heading's font as the engine computed it, on the engine's canvas.
        const guitest::TPanelHeadingFont& font = PanelFont();
        dc->SetFont(font.Family, font.Size, TQuillonWebColor::Create(0, 0, 0, 255), font.Weight >= 600);
        dc->TextRect(Left, 0, static_cast<float>(Width - Left), Height, Utf8(text), 0, 5);
        break;
      }
    }
    FBitmap.EndDraw();
    for (int y = 0; y < Height; ++y) {
      const auto* row = static_cast<const uint32_t*>(FBitmap.ScanLine(y));
      for (int x = 0; x < Width; ++x) {
        const uint8_t ink = static_cast<uint8_t>(255 - qGray(row[x]));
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

  // The font the setting draws in, as a person reads it.
  std::string FontText() const
  {
    const TQuillonGenericFamilies generic = GetGenericFamilies();
    switch (FSetting.View) {
      case TView::Table:
        return QFontInfo(FFont).family().toStdString() + " " + std::to_string(PixelSizeOf(FFont)) + " px";
      case TView::Tile:
        return "sans-serif (" + generic.SansSerif + ") bold " +
               std::to_string(TileLayouts[FSetting.TileSize].NameFontSize) + " px";
      case TView::TileAddress:
        return "sans-serif (" + generic.SansSerif + "), the address line's size";
      case TView::Panel:
        return PanelFont().Family + " (" + generic.SystemUi + ", " + generic.SansSerif + ") " +
               (PanelFont().Weight >= 600 ? "bold " : "") + QString::number(PanelFont().Size).toStdString() + " px";
    }
    return {};
  }

  const TSetting& Setting() const { return FSetting; }
  size_t Drawn() const { return FCache.size(); }

private:
  const TSetting& FSetting;
  QFont FFont;
  TQuillonBitmap FBitmap;
  TQuillonTextStyle FStyle;
  TTileRect FTile;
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

// The margin: a character drawn within this many times the distance of "l" from "I" draws as
// the ASCII text. A letter the table's font draws just beyond the distance ("ҏ" beside "p",
// "ґ" beside "r") draws as it all the same in a font a little different, or at another size.
constexpr double Margin = 1.5;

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

// One font the census draws in: its drawer, how far it draws "l" from "I" (the threshold), and
// the ASCII templates by their ink.
struct TFace {
  std::unique_ptr<TDrawer> Drawer;
  double Threshold = 0;
  std::vector<std::pair<long, size_t>> TemplatesByInk;
};

// Everything the census finds, made once for the process: drawing is the costly part.
struct TCensusData {
  std::vector<TFace> Faces;  // the table's font, then the second one
  std::vector<std::u32string> Templates;
  // A cluster beyond ASCII drawn as an ASCII text: the text, how far apart in thresholds of the
  // font that draws them closest, and that font.
  struct TTwin {
    std::u32string Ascii;
    double Distance = 1e9;
    size_t Face = 0;
    // The closest ASCII text and every other drawn within the yardstick of the cluster (as far
    // as "l" from "I"), the closest first: "į" is drawn within it of "j" in the table and of "i"
    // in bold.
    std::vector<std::u32string> Within;
  };
  std::unordered_map<std::u32string, TTwin> Nearest;
  std::vector<std::u32string> Candidates;  // the characters the rule lets into a name
  std::vector<std::u32string> Near;        // the clusters drawn as ASCII, closest first
  std::vector<std::u32string> ReadAsLetters;  // the characters Unicode's confusables read as ASCII letters
  std::set<std::string> RealTlds;
  size_t Clusters = 0;
  double Seconds = 0, CandidateSeconds = 0;  // the whole census's making, and its search for candidates

  TTwin Twin(const std::u32string& cluster)
  {
    const auto it = Nearest.find(cluster);
    if (it != Nearest.end())
      return it->second;
    TTwin best;
    std::vector<std::pair<double, std::u32string>> within;
    for (size_t face = 0; face < Faces.size(); ++face) {
      TTwin twin = TwinOf(Faces[face], Faces[face].Drawer->DrawOnce(cluster), &within);
      twin.Face = face;
      if (twin.Distance < best.Distance)
        best = twin;
    }
    std::sort(within.begin(), within.end());
    if (best.Distance <= Margin)
      best.Within.push_back(best.Ascii);
    for (const auto& [distance, ascii] : within)
      if (std::find(best.Within.begin(), best.Within.end(), ascii) == best.Within.end())
        best.Within.push_back(ascii);
    Nearest.emplace(cluster, best);
    return best;
  }

  // The closest ASCII text within the face's threshold, its distance in thresholds; or none.
  TTwin TwinOf(TFace& face, const TDrawing& drawing, std::vector<std::pair<double, std::u32string>>* within = nullptr)
  {
    TTwin best;
    // The summed difference is at least the difference of the summed coverage: only templates
    // whose ink is within the threshold of the cluster's can be drawn within it.
    const long slack = static_cast<long>(face.Threshold * Margin * 255.0) + 1;
    auto from = std::lower_bound(face.TemplatesByInk.begin(), face.TemplatesByInk.end(),
                                 std::make_pair(drawing.Sum - slack, size_t(0)));
    for (auto at = from; at != face.TemplatesByInk.end() && at->first <= drawing.Sum + slack; ++at) {
      const TDrawing& ascii = face.Drawer->Draw(Templates[at->second]);
      if (TDrawer::LowerBound(drawing, ascii) > face.Threshold * Margin)
        continue;
      const double distance = TDrawer::Distance(drawing, ascii) / face.Threshold;
      if (within != nullptr && distance <= 1.0)
        within->emplace_back(distance, Templates[at->second]);
      if (distance < best.Distance)
        best = {Templates[at->second], distance, 0, {}};
    }
    return best;
  }

  bool DrawsAsAscii(const std::u32string& cluster) { return Twin(cluster).Distance <= Margin; }
};

TFace MakeFace(const TSetting& setting, int width, const std::vector<std::u32string>& templates)
{
  TFace face;
  face.Drawer = std::make_unique<TDrawer>(setting, width);
  face.Threshold = TDrawer::Distance(face.Drawer->Draw(U"l"), face.Drawer->Draw(U"I"));
  for (size_t i = 0; i < templates.size(); ++i)
    face.TemplatesByInk.emplace_back(face.Drawer->Draw(templates[i]).Sum, i);
  std::sort(face.TemplatesByInk.begin(), face.TemplatesByInk.end());
  return face;
}

// Whether the host rule takes a name holding the character in some place: alone, or between
// ASCII letters.
bool TakenInAName(char32_t c)
{
  const std::string one = Utf8(std::u32string(1, c));
  return HostProblem(one + ".com", 443, "").empty() || HostProblem("a" + one + "b.com", 443, "").empty();
}

char32_t LetterUnicodeReadsAs(const std::u32string& cluster);

// The census of one setting, made once for the process.
TCensusData& Census(const TSetting& setting)
{
  // Kept to the end of the process, as the canvas its drawers draw on.
  static TCensusData* made[std::size(Settings)] = {};
  TCensusData*& data = made[&setting - Settings];
  if (data == nullptr) {
    guitest::EnsureApp();
    const auto start = std::chrono::steady_clock::now();
    auto* d = new TCensusData;
    d->Templates = AsciiTemplates();
    d->Faces.push_back(MakeFace(setting, 40, d->Templates));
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
    for (const std::u32string& candidate : d->Candidates)
      if (LetterUnicodeReadsAs(candidate) != 0)
        d->ReadAsLetters.push_back(candidate);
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
    data = d;
  }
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

// A text's letters in lower case with every combining mark removed, after canonical
// decomposition and, for a letter with a stroke ("ł", "đ"), after ICU's prototype, which writes
// the stroke as an overlaid mark; and whether it held a mark at all.
std::u32string WithoutMarks(const std::u32string& text, bool& hadMark)
{
  static USpoofChecker* const checker = [] {
    UErrorCode status = U_ZERO_ERROR;
    return uspoof_open(&status);
  }();
  hadMark = false;
  std::u32string out;
  for (const char32_t c : QString::fromStdU32String(text).normalized(QString::NormalizationForm_D).toLower().toStdU32String()) {
    if (u_charType(static_cast<UChar32>(c)) == U_NON_SPACING_MARK) {
      hadMark = true;
      continue;
    }
    const std::u16string one = QString::fromStdU32String(std::u32string(1, c)).toStdU16String();
    UChar prototype[16];
    UErrorCode status = U_ZERO_ERROR;
    const int32_t length = uspoof_getSkeleton(checker, 0, reinterpret_cast<const UChar*>(one.data()),
                                              static_cast<int32_t>(one.size()), prototype, 16, &status);
    std::u32string kept;
    bool stroke = false;
    if (U_SUCCESS(status))
      for (const char32_t p : QString::fromUtf16(reinterpret_cast<const char16_t*>(prototype), length)
                                  .normalized(QString::NormalizationForm_D)
                                  .toStdU32String()) {
        if (u_charType(static_cast<UChar32>(p)) == U_NON_SPACING_MARK)
          stroke = true;
        else
          kept += p;
      }
    if (stroke && kept.size() == 1) {
      hadMark = true;
      out += static_cast<char32_t>(u_tolower(static_cast<UChar32>(kept[0])));
    } else {
      out += c;
    }
  }
  return out;
}

// A Latin letter that holds a mark or a stroke ("ż", "ė", "ṣ", "ł", "đ") drawn within the
// threshold of its own letter without the mark: a single dot is about as much ink as the
// difference between "l" and "I". Latin's marks are its letters' own, and a name with them is
// shown as written ("żabka", "bücher", "łódź"); what it would pass for is the same name without
// its marks, and that name, when listed, refuses it (the census checks that it does). A
// letter without a mark ("ɡ", "ᴄ") drawn as ASCII is never let pass, nor one drawn as
// another ASCII text than its own letter ("į" drawn as "j").
bool IsLatinLetterWithMarkDrawnAsItsBase(const std::u32string& cluster, const std::u32string& twin)
{
  if (cluster.empty() || ScriptOf(cluster[0]) != USCRIPT_LATIN)
    return false;
  bool hadMark = false;
  const std::u32string base = WithoutMarks(cluster, hadMark);
  return hadMark && base == twin;
}

// The ASCII letter Unicode's confusable data reads a cluster as (ICU's skeleton of it, read
// here straight from ICU and not through the display policy's tables), in lower case; none
// when the cluster holds a combining mark (a marked Latin letter is judged by its drawing and
// its twin, above) or its skeleton is anything but one ASCII letter.
char32_t ReadOnce(const std::u32string& cluster)
{
  static USpoofChecker* const checker = [] {
    UErrorCode status = U_ZERO_ERROR;
    return uspoof_open(&status);
  }();
  const QString decomposed = QString::fromStdU32String(cluster).normalized(QString::NormalizationForm_D);
  for (const char32_t c : decomposed.toStdU32String()) {
    const int8_t type = u_charType(static_cast<UChar32>(c));
    if (type == U_NON_SPACING_MARK || type == U_ENCLOSING_MARK || type == U_COMBINING_SPACING_MARK)
      return 0;
  }
  const std::u16string text = QString::fromStdU32String(cluster).toStdU16String();
  UChar skeleton[16];
  UErrorCode status = U_ZERO_ERROR;
  const int32_t length = uspoof_getSkeleton(checker, 0, reinterpret_cast<const UChar*>(text.data()),
                                            static_cast<int32_t>(text.size()), skeleton, 16, &status);
  if (U_FAILURE(status) || length != 1)
    return 0;
  const char32_t p = skeleton[0];
  if (p >= U'a' && p <= U'z')
    return p;
  return p >= U'A' && p <= U'Z' ? p - U'A' + U'a' : 0;
}

// Asked again for the names of every run with a letter left out: kept once found.
char32_t LetterUnicodeReadsAs(const std::u32string& cluster)
{
  static std::unordered_map<std::u32string, char32_t> known;
  if (const auto it = known.find(cluster); it != known.end())
    return it->second;
  return known[cluster] = ReadOnce(cluster);
}

// The top-level domains under which a label of one script may show letters Unicode's confusable
// data reads as Latin ones, as the display policy exempts them on purpose: the script's own
// delegated top-level domains, and the country codes whose people write in it. These are the
// only names the confusables check lets pass.
const std::multimap<UScriptCode, std::string>& CountryCodes()
{
  static const std::multimap<UScriptCode, std::string> countries = {
      {USCRIPT_CYRILLIC, "bg"}, {USCRIPT_CYRILLIC, "by"}, {USCRIPT_CYRILLIC, "kz"}, {USCRIPT_CYRILLIC, "ru"},
      {USCRIPT_CYRILLIC, "su"}, {USCRIPT_CYRILLIC, "ua"}, {USCRIPT_CYRILLIC, "uz"}, {USCRIPT_ARMENIAN, "am"},
      {USCRIPT_GREEK, "gr"},    {USCRIPT_GEORGIAN, "ge"}, {USCRIPT_HEBREW, "il"},
  };
  return countries;
}

bool IsOwnTopLevelDomainOf(const TCensusData& census, const std::string& tld, UScriptCode script)
{
  const auto [from, to] = CountryCodes().equal_range(script);
  for (auto it = from; it != to; ++it)
    if (it->second == tld)
      return true;
  return census.RealTlds.count(tld) != 0 && ScriptOfText(Points(tld)) == script;
}

// The own top-level domains of each script with country codes of its own, by script: its country
// codes first, then its delegated domains.
std::map<UScriptCode, std::vector<std::string>> OwnTopLevelDomains(const TCensusData& census)
{
  std::map<UScriptCode, std::vector<std::string>> out;
  for (const auto& [script, tld] : CountryCodes())
    out[script].push_back(tld);
  for (const std::string& tld : census.RealTlds)
    if (const auto it = out.find(ScriptOfText(Points(tld))); !IsAscii(tld) && it != out.end())
      it->second.push_back(tld);
  return out;
}

// Whether a host with the address is refused beside a listed host with the other.
bool RefusedBeside(const std::string& address, const std::string& listed)
{
  THost first, second;
  first.Address = listed;
  second.Address = address;
  if (!JudgeHost(first).empty() || !JudgeHost(second).empty())
    return false;
  THostLookalikes list;
  list.Add(first);
  return list.Imitated(second) != nullptr;
}

// Whether an ASCII text is a label a host name may have: letters, digits and hyphens, no hyphen
// at either end.
bool IsAsciiHostLabel(const std::string& text)
{
  return !text.empty() && text.front() != '-' && text.back() != '-' &&
         std::all_of(text.begin(), text.end(),
                     [](char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-'; });
}

// A taken name as the display policy shows it with the given tables, label by label.
std::string ShownWith(const std::string& typed, const TDisplayTables& tables)
{
  const std::vector<std::string> labels = Labels(HostLookupName(typed));
  const std::string tld = labels.size() > 1 ? labels.back() : std::string();
  std::string shown;
  for (const std::string& label : labels) {
    std::string uLabel;
    if (!shown.empty())
      shown += '.';
    shown += JudgeShownLabel(label, tld, uLabel, tables) == THostLabelShow::hlsUnicode ? uLabel : label;
  }
  return shown;
}

// The names shown with a label beyond ASCII that draws, cluster by cluster, as ASCII text: as
// the program shows them, or as the display policy would with other tables. A label let pass
// for its Latin letters with marks must read as the ASCII label it is drawn as, so that the
// ASCII name, when listed, refuses it.
struct TVerdicts {
  size_t Judged = 0, ShownInUnicode = 0, MarkedReadAsTwin = 0;
  // Under a top-level domain of their script's own: the labels drawn as ASCII, and those of them
  // refused beside the ASCII name they are drawn as.
  size_t OwnDrawnAsAscii = 0, OwnRefusedBesideTwin = 0;
  std::vector<std::string> Failures;  // the first fifty
  std::set<std::string> FailedNames;  // every name typed that fails
  // The same names by the check that fails them: drawn as an ASCII name, or read as one by
  // Unicode's confusable data.
  std::set<std::string> DrawnAsAscii, ReadAsAscii;
  const TDisplayTables* Tables = nullptr;

  void Fail(const std::string& typed, const std::string& failure, bool drawn = true)
  {
    FailedNames.insert(typed);
    (drawn ? DrawnAsAscii : ReadAsAscii).insert(typed);
    if (Failures.size() < 50)
      Failures.push_back(failure);
    else
      Failures.back() = "... and more";
  }

  void Judge(TCensusData& census, const std::string& typed)
  {
    ++Judged;
    if (!HostProblem(typed, 443, "").empty())
      return;  // refused: shown with its labels beyond ASCII in their "xn--" form
    const std::string shown = Tables != nullptr ? ShownWith(typed, *Tables) : ShownHostAddress(typed, false);
    const std::vector<std::string> stored = Labels(shown);
    const std::string& tld = stored.back();
    for (const std::string& label : stored)
      if (!IsAscii(label)) {
        ++ShownInUnicode;
        JudgeReading(census, typed, shown, label, tld);
      }
    // The name as the line draws it, left to right: a label of right-to-left letters reversed.
    const std::vector<std::string> labels = Labels(DrawnOrder(shown));
    for (size_t index = 0; index < labels.size(); ++index) {
      const std::string& label = labels[index];
      if (IsAscii(label))
        continue;
      // Each cluster beyond ASCII as the closest ASCII text, drawn within the margin of it, and
      // every other drawn within the yardstick.
      std::vector<std::vector<std::u32string>> choices;
      bool drawsAsAscii = true, marked = false;
      for (const std::u32string& cluster : Clusters(label)) {
        if (cluster.size() == 1 && cluster[0] < 0x80) {
          choices.push_back({cluster});
          continue;
        }
        const TCensusData::TTwin twin = census.Twin(cluster);
        if (twin.Distance > Margin) {
          drawsAsAscii = false;
          break;
        }
        marked |= IsLatinLetterWithMarkDrawnAsItsBase(cluster, twin.Ascii);
        choices.push_back(twin.Within);
      }
      if (!drawsAsAscii)
        continue;
      // The label drawn as the closest text of every cluster, and as each other text of one
      // cluster with the closest of the rest: as many twins as choices, however many clusters
      // are drawn as two texts (the rule reads every combination of them in one reading, so a
      // twin of each choice is as good a test as a twin of each combination).
      std::vector<std::string> twins;
      auto twinWith = [&](size_t at, size_t choice) {
        std::string ascii;
        for (size_t i = 0; i < choices.size(); ++i)
          ascii += Utf8(choices[i][i == at ? choice : 0]);
        return ascii;
      };
      twins.push_back(twinWith(choices.size(), 0));
      for (size_t i = 0; i < choices.size(); ++i)
        for (size_t choice = 1; choice < choices[i].size(); ++choice)
          twins.push_back(twinWith(i, choice));
      twins.erase(std::remove_if(twins.begin(), twins.end(), [](const std::string& t) { return !IsAsciiHostLabel(t); }),
                  twins.end());
      if (twins.empty())
        continue;
      if (labels.size() > 1 && census.RealTlds.count(tld) != 0 && label == DrawnOrder(tld))
        continue;  // a delegated top-level domain itself
      // The name drawn so, as it is stored: labels of right-to-left letters left beside the ASCII
      // one ("ו.קום", drawn "םוק.ו", is drawn as "קום.i" is) are stored in the order that draws them.
      auto twinName = [&](const std::string& ascii) {
        std::string drawn;
        for (size_t i = 0; i < labels.size(); ++i)
          drawn += (i > 0 ? "." : "") + (i == index ? ascii : labels[i]);
        const std::string stored = DrawnOrder(drawn);
        return DrawnOrder(stored) == drawn ? stored : drawn;
      };
      if (labels.size() > 1 && IsOwnTopLevelDomainOf(census, tld, ScriptOfText(Points(label)))) {
        // Under its script's own top-level domain a name is shown in its letters on purpose: it
        // must be refused beside every ASCII name it is drawn as, when that is listed.
        ++OwnDrawnAsAscii;
        bool refused = true;
        for (const std::string& ascii : twins)
          if (!RefusedBeside(typed, twinName(ascii))) {
            refused = false;
            Fail(typed, typed + " is shown as " + shown + ", drawn as " + twinName(ascii) +
                            ", yet is not refused beside it");
          }
        OwnRefusedBesideTwin += refused ? 1 : 0;
        continue;
      }
      if (marked) {
        // Shown with its marks on purpose: it must read as every name drawn without them.
        bool reads = true;
        for (const std::string& ascii : twins)
          if (!ReadAlike(HostReadings(typed), HostReadings(twinName(ascii)))) {
            reads = false;
            Fail(typed, typed + " is shown as " + shown + ", drawn as " + twinName(ascii) + ", yet does not read as it");
          }
        MarkedReadAsTwin += reads ? 1 : 0;
        continue;
      }
      Fail(typed, typed + " is shown as " + shown + ", its label " + label + " drawn as " + twins.front());
    }
  }

  // The second source, which shares nothing with the drawing: a label shown in Unicode whose
  // every cluster beyond ASCII Unicode's confusable data reads as one ASCII letter reads as an
  // ASCII label, and is shown only under its script's own top-level domains.
  void JudgeReading(TCensusData& census, const std::string& typed, const std::string& shown, const std::string& label,
                    const std::string& tld)
  {
    std::string asAscii;
    for (const std::u32string& cluster : Clusters(label)) {
      if (cluster.size() == 1 && cluster[0] < 0x80) {
        asAscii += static_cast<char>(cluster[0]);
        continue;
      }
      const char32_t letter = LetterUnicodeReadsAs(cluster);
      if (letter == 0)
        return;
      asAscii += static_cast<char>(letter);
    }
    if (label == tld && census.RealTlds.count(tld) != 0)
      return;  // a delegated top-level domain itself
    if (!IsAsciiHostLabel(asAscii) || (label != tld && IsOwnTopLevelDomainOf(census, tld, ScriptOfText(Points(label)))))
      return;
    Fail(typed, typed + " is shown as " + shown + ", its label " + label + " read by Unicode's confusables as " + asAscii,
         false);
  }
};

// Builds the names from the clusters that draw as ASCII and judges each.
TVerdicts JudgeNames(TCensusData& census, const TDisplayTables* tables = nullptr)
{
  TVerdicts verdicts;
  verdicts.Tables = tables;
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
  // The characters the rule takes that Unicode's confusable data reads as ASCII letters, drawn
  // apart or not: alone, tripled, beside ASCII, and in their script's alphabet of look-alikes
  // where the drawing found no letter for the same ASCII one.
  for (const std::u32string& cluster : census.ReadAsLetters) {
    const std::string one = Utf8(cluster);
    verdicts.Judge(census, one + ".com");
    verdicts.Judge(census, one + one + one + ".com");
    verdicts.Judge(census, "www." + one + ".com");
    alphabets[ScriptOfText(cluster)].emplace(LetterUnicodeReadsAs(cluster), cluster);
  }
  // Words and top-level domains spelt in each script's look-alikes, where its alphabet has them;
  // one letter of the word may be spelt with another look-alike of it.
  auto spell = [](const std::map<char32_t, std::u32string>& alphabet, const std::string& word, std::string& out,
                  char32_t letter = 0, const std::u32string* instead = nullptr) {
    out.clear();
    for (char c : word) {
      if (instead != nullptr && static_cast<char32_t>(c) == letter) {
        out += Utf8(*instead);
        continue;
      }
      const auto it = alphabet.find(static_cast<char32_t>(c));
      if (it == alphabet.end())
        return false;
      out += Utf8(it->second);
    }
    return true;
  };
  const char* const words[] = {"apple", "paypal", "google", "scope", "open", "john", "access", "github", "bank"};
  // Under the top-level domains that show a script's look-alikes in its letters (its country
  // codes, ".ru", ".ua", ".gr", ..., and its delegated domains, ".рф"): each look-alike alone and
  // tripled under each country code and under one of the delegated domains in turn, and in each
  // word whose letter it is drawn as, under one of the domains in turn.
  const std::map<UScriptCode, std::vector<std::string>> own = OwnTopLevelDomains(census);
  size_t turn = 0;
  for (const std::u32string& cluster : census.Near) {
    const UScriptCode script = ScriptOfText(cluster);
    const auto domains = own.find(script);
    if (script == USCRIPT_LATIN || domains == own.end())
      continue;
    const std::string one = Utf8(cluster);
    const auto [from, to] = CountryCodes().equal_range(script);
    for (auto it = from; it != to; ++it)
      verdicts.Judge(census, one + one + one + "." + it->second);
    verdicts.Judge(census, one + "." + domains->second[turn++ % domains->second.size()]);
    const std::u32string& twin = census.Nearest[cluster].Ascii;
    const auto alphabet = alphabets.find(script);
    if (twin.size() != 1 || alphabet == alphabets.end())
      continue;
    std::string word;
    for (const char* w : words)
      if (std::string_view(w).find(static_cast<char>(twin[0])) != std::string_view::npos &&
          spell(alphabet->second, w, word, twin[0], &cluster))
        verdicts.Judge(census, word + "." + domains->second[turn++ % domains->second.size()]);
  }
  for (const auto& [script, alphabet] : alphabets) {
    const auto domains = own.find(script);
    if (domains == own.end())
      continue;
    std::string word;
    for (const char* w : words)
      if (spell(alphabet, w, word))
        for (const std::string& tld : domains->second)
          verdicts.Judge(census, word + "." + tld);
  }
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

// The box around a picture's dark grey pixels (text, not the coloured status dot), from column
// `from` on, above the first row that is dark all across (a border).
QRect InkBox(const QImage& picture, int from)
{
  const QImage image = picture.convertToFormat(QImage::Format_RGB32);
  QRect box;
  for (int y = 0; y < image.height(); ++y) {
    const auto* row = reinterpret_cast<const QRgb*>(image.constScanLine(y));
    int dark = 0;
    QRect line;
    for (int x = 0; x < image.width(); ++x) {
      const QRgb p = row[x];
      const int high = std::max({qRed(p), qGreen(p), qBlue(p)}), low = std::min({qRed(p), qGreen(p), qBlue(p)});
      if (high - low > 60 || qGray(p) >= 128)
        continue;
      ++dark;
      if (x >= from)
        line |= QRect(x, y, 1, 1);
    }
    if (dark > image.width() * 9 / 10)
      break;
    box |= line;
  }
  return box;
}

// Names typed in look-alikes of a word and the word itself, as the setting draws them typed and
// as the program shows them.
const char* const SampleNames[] = {
    "\u0455\u0441\u043E\u0491\u0435.com",
    "score.com",
    "\u03C2\u03BF\u03BF\u03BA.com",
    "cook.com",
    "\u03FC\u03B9\u03BD.com",
    "pin.com",
    "\u0261\u043E\u043E\u0261\u04CF\u0435.com",
    "b\u00FCcher.example",
};

// The closest pairs, side by side and enlarged (the character as drawn in the setting, then the
// ASCII text it draws as), for a person to look at, and every pair found as a list beside it.
// Above them, the sample names drawn whole: as typed, and as shown.
void WriteClosestPairs(TCensusData& census, const std::string& path)
{
  // One pair for each character, with its closest mark: the rest are the same letter again.
  std::vector<std::u32string> pairs;
  std::set<char32_t> seen;
  for (const std::u32string& cluster : census.Near)
    if (seen.insert(cluster[0]).second)
      pairs.push_back(cluster);
  const size_t shown = std::min<size_t>(pairs.size(), 120);
  const int scale = 3, cellW = 40 * scale, cellH = TDrawer::Height * scale, columns = 4;
  const int pairW = cellW * 2 + 110;
  const int rows = static_cast<int>((shown + columns - 1) / columns);
  const int nameScale = 2, nameW = 240 * nameScale, nameH = TDrawer::Height * nameScale;
  const int top = nameH * static_cast<int>(std::size(SampleNames));
  QImage out(pairW * columns, top + cellH * std::max(rows, 1), QImage::Format_RGB32);
  out.fill(Qt::white);
  QPainter painter(&out);
  QFont caption("DejaVu Sans");
  caption.setPixelSize(12);
  painter.setFont(caption);
  TDrawer names(census.Faces[0].Drawer->Setting(), 240);
  for (size_t i = 0; i < std::size(SampleNames); ++i) {
    const std::string typed = SampleNames[i], shownName = ShownHostAddress(typed, false);
    const int y = static_cast<int>(i) * nameH;
    painter.drawImage(QRect(0, y, nameW, nameH), names.Picture(Points(typed)));
    painter.drawImage(QRect(nameW, y, nameW, nameH), names.Picture(Points(shownName)));
    painter.setPen(Qt::lightGray);
    painter.drawRect(0, y, nameW * 2, nameH - 1);
    painter.setPen(Qt::darkRed);
    int captionX = nameW * 2 + 8;
    if (names.Setting().View == TView::Panel) {
      // Beside them, the panel's own page for the shown name.
      painter.drawImage(captionX, y + (nameH - 32) / 2, guitest::PanelHeadingPicture(shownName).copy(0, 0, 300, 32));
      captionX += 308;
    }
    painter.drawText(QRect(captionX, y, out.width() - captionX, nameH), Qt::AlignVCenter,
                     QString::fromStdString("typed, then shown: " + shownName + "\n" +
                                            census.Faces[0].Drawer->FontText()));
  }
  for (size_t i = 0; i < shown; ++i) {
    const std::u32string& cluster = pairs[i];
    const TCensusData::TTwin twin = census.Nearest[cluster];
    TDrawer& drawer = *census.Faces[twin.Face].Drawer;
    const int x = static_cast<int>(i % columns) * pairW, y = top + static_cast<int>(i / columns) * cellH;
    painter.drawImage(QRect(x, y, cellW, cellH), drawer.Picture(cluster));
    painter.drawImage(QRect(x + cellW, y, cellW, cellH), drawer.Picture(twin.Ascii));
    painter.setPen(Qt::lightGray);
    painter.drawRect(x, y, cellW * 2, cellH - 1);
    painter.setPen(Qt::darkRed);
    QString codes;
    for (char32_t c : cluster)
      codes += QString::asprintf("U+%04X ", static_cast<unsigned>(c));
    painter.drawText(QRect(x + cellW * 2 + 4, y + 4, 104, cellH - 8), Qt::TextWordWrap,
                     codes + QString::asprintf("\n\"%s\" %.2f\n", Utf8(twin.Ascii).c_str(), twin.Distance) +
                         QString::fromStdString(drawer.FontText()));
  }
  painter.end();
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  out.save(QString::fromStdString(path));
  std::ofstream list(path.substr(0, path.rfind('.')) + ".txt");
  for (const std::u32string& cluster : census.Near) {
    const TCensusData::TTwin twin = census.Nearest[cluster];
    for (char32_t c : cluster)
      list << QString::asprintf("U+%04X ", static_cast<unsigned>(c)).toStdString();
    list << Utf8(cluster) << " " << Utf8(twin.Ascii) << " " << twin.Distance << " [";
    for (const std::u32string& ascii : twin.Within)
      list << " " << Utf8(ascii);
    list << " ] "
         << census.Faces[twin.Face].Drawer->FontText()
         << (IsLatinLetterWithMarkDrawnAsItsBase(cluster, twin.Ascii) ? " (Latin letter with a mark)" : "") << "\n";
  }
}

// The letters the census must find drawn as ASCII, each of which, left out of the display
// policy's tables, lets a name through that draws as an ASCII one. (The table's font draws
// Cyrillic "ԁ" and Greek "ν" well apart from "d" and "v": the policy keeps them as the letters
// published as reading as Latin ones, not for their drawing here.)
const std::u32string MustFind = U"\u0261\u1D04\u0455\u04BB\u048F";

class HostDisplayCensus : public ::testing::TestWithParam<size_t> {
protected:
  const TSetting& Setting() const { return Settings[GetParam()]; }
};

TEST_P(HostDisplayCensus, NoNameShownInUnicodeDrawsAsAnAsciiName)
{
  TCensusData& census = Census(Setting());
  const TDrawer& drawer = *census.Faces[0].Drawer;
  if (Setting().View == TView::Table) {
    // The table's font at its size: the thresholds and every drawing depend on it.
    const QFontInfo info(TableFont());
    EXPECT_EQ(info.family().toStdString(), "DejaVu Sans");
    EXPECT_EQ(PixelSizeOf(TableFont()), 12);
  }
  if (Setting().View == TView::Panel) {
    // The heading's font as the panel's page gives it; a name drawn in it on the canvas takes as
    // much room as the panel's view gives the name.
    EXPECT_EQ(PanelFont().Family, "system-ui,sans-serif");
    EXPECT_EQ(PanelFont().Size, 14.0f);
    EXPECT_EQ(PanelFont().Weight, 700);
    TDrawer names(Setting(), 240);
    for (const char* name : SampleNames) {
      const std::string shown = ShownHostAddress(name, false);
      const QRect panel = InkBox(guitest::PanelHeadingPicture(shown), 20);
      const QRect drawn = InkBox(names.Picture(Points(shown)), 0);
      EXPECT_NEAR(panel.width(), drawn.width(), 1) << shown;
      EXPECT_NEAR(panel.height(), drawn.height(), 1) << shown;
      std::printf("%s: %dx%d px in the panel, %dx%d px drawn on the canvas\n", shown.c_str(), panel.width(),
                  panel.height(), drawn.width(), drawn.height());
    }
  }
  for (const TFace& face : census.Faces)
    EXPECT_GT(face.Threshold, 1.0);
  EXPECT_GT(census.Candidates.size(), 100000u);
  WriteClosestPairs(census, std::string("screenshots/host-census-") + Setting().Name + ".png");
  for (const char32_t c : MustFind) {
    const std::u32string letter(1, c);
    std::printf("%s: %s is drawn %.2f thresholds from %s\n", Setting().Name, Utf8(letter).c_str(),
                census.Twin(letter).Distance, Utf8(census.Twin(letter).Ascii).c_str());
    EXPECT_TRUE(census.DrawsAsAscii(letter)) << Utf8(letter) << " is drawn " << census.Twin(letter).Distance
                                             << " thresholds from " << Utf8(census.Twin(letter).Ascii);
  }
  const auto judgingStart = std::chrono::steady_clock::now();
  const TVerdicts verdicts = JudgeNames(census);
  const double judging = std::chrono::duration<double>(std::chrono::steady_clock::now() - judgingStart).count();
  for (const std::string& failure : verdicts.Failures)
    ADD_FAILURE() << failure;
  EXPECT_GT(verdicts.MarkedReadAsTwin, 100u);
  // Names under the top-level domains of their script's own, shown in its letters, drawn as
  // ASCII names: each refused beside its twin.
  EXPECT_GT(verdicts.OwnDrawnAsAscii, 1000u);
  EXPECT_EQ(verdicts.OwnRefusedBesideTwin, verdicts.OwnDrawnAsAscii);
  std::printf("census of the %s: threshold %.2f px (%s), l against I, with a margin of %.1f; %zu clusters drawn, "
              "%zu draw as ASCII, %zu names judged (%.1f s), %zu labels shown in Unicode, %zu shown with Latin marks "
              "and read as their twin, %zu under a top-level domain of their script drawn as an ASCII name and %zu "
              "of them refused beside it, %.1f s (%.1f s finding the characters the rule takes)\n",
              Setting().Name, census.Faces[0].Threshold, drawer.FontText().c_str(), Margin, census.Clusters,
              census.Near.size(), verdicts.Judged, judging, verdicts.ShownInUnicode, verdicts.MarkedReadAsTwin,
              verdicts.OwnDrawnAsAscii, verdicts.OwnRefusedBesideTwin, census.Seconds, census.CandidateSeconds);
  // The names under a top-level domain of their script stay in Unicode, and those drawn as an
  // ASCII name are refused beside it.
  TVerdicts own;
  for (const char* name : {"\u0430\u0440\u0440\u04CF\u0435.\u0440\u0444", "\u0441\u0456\u0455\u0454\u043E.ru",
                           "\u0441\u0456\u0455\u0454\u043E.ua", "\u0454\u04BB\u0430\u0455\u0435.ru",
                           "\u05D5\u05D5\u05D5.il", "\u05E1\u05D5\u05E1.il", "\u05D7\u05D7\u05D5.co.il",
                           "\u05D7\u05D5.il", "\u0430\u0440\u0440\u04CF\u0454.bg"})
    own.Judge(census, name);
  EXPECT_EQ(own.ShownInUnicode, 10u);
  EXPECT_GE(own.OwnDrawnAsAscii, 3u);
  EXPECT_EQ(own.OwnRefusedBesideTwin, own.OwnDrawnAsAscii);
  for (const std::string& failure : own.Failures)
    ADD_FAILURE() << failure;
  std::printf("%s: %zu of the sample names under their script's own domains drawn as ASCII names, %zu refused "
              "beside them\n", Setting().Name, own.OwnDrawnAsAscii, own.OwnRefusedBesideTwin);
}

// The census finds what it is for: with one letter read as ASCII taken out of the display
// policy's tables (shown as any allowed letter, read as no Latin one), names shown in Unicode
// draw as ASCII names, or read as ASCII names by Unicode's confusable data. The table's font
// draws Cyrillic "ԁ" and Greek "ν" well apart from "d" and "v": only the second check finds them.
TEST_P(HostDisplayCensus, FailsWhenALetterReadAsAsciiIsLeftOutOfTheRule)
{
  TCensusData& census = Census(Setting());
  const TDisplayTables& program = ProgramDisplayTables();
  for (const char32_t letter : std::u32string(U"\u0501\u03BD\u0261\u1D04\u0455\u04BB\u048F")) {
    const TDisplayTables without{[&program, letter](char32_t c) { return c == letter || program.Shown(c); },
                                 [&program, letter](char32_t c) { return c != letter && program.ReadsAsLatin(c); }};
    const TVerdicts verdicts = JudgeNames(census, &without);
    const std::string one = Utf8(std::u32string(1, letter));
    const auto holds = [&one](const std::set<std::string>& names) {
      return std::count_if(names.begin(), names.end(),
                           [&one](const std::string& name) { return name.find(one) != std::string::npos; });
    };
    EXPECT_GT(holds(verdicts.FailedNames), 0) << one;
    std::printf("%s, without %s (U+%04X): %zu names drawn as ASCII names, %zu read as ASCII names; the first: %s\n",
                Setting().Name, one.c_str(), static_cast<unsigned>(letter),
                static_cast<size_t>(holds(verdicts.DrawnAsAscii)), static_cast<size_t>(holds(verdicts.ReadAsAscii)),
                verdicts.Failures.empty() ? "-" : verdicts.Failures.front().c_str());
  }
}

// The letters read otherwise than their prototypes, as they are drawn: Ukrainian "є" as "c" (within
// the margin of it, beyond the margin of "e", in every place a name is drawn), Hebrew "ו" as "i"
// (drawn as a dotless "ı": within the margin of "i" and nearer it than the "l" of its prototype in
// every place), and "į", "ḭ" as "j", whose tail their marks are drawn as. How far each is drawn from
// "i" and "j" is printed ("ו" from "l" and from final nun "ן", which keeps its prototype "l"), and
// the words they make drawn beside their twins for a person to look at.
TEST_P(HostDisplayCensus, LettersReadAsTheLettersTheyAreDrawnAs)
{
  TCensusData& census = Census(Setting());
  TDrawer& drawer = *census.Faces[0].Drawer;
  const double threshold = census.Faces[0].Threshold;
  auto apart = [&](const char32_t* a, const char32_t* b) {
    return TDrawer::Distance(drawer.Draw(a), drawer.Draw(b)) / threshold;
  };
  EXPECT_LE(apart(U"\u0454", U"c"), Margin);
  EXPECT_GT(apart(U"\u0454", U"e"), Margin);
  EXPECT_LT(apart(U"\u0454", U"c"), apart(U"\u0454", U"e"));
  std::printf("%s: \u0454 is drawn %.2f thresholds from c, %.2f from e; \u012F %.2f from i, %.2f from j; \u1E2D %.2f "
              "from i, %.2f from j\n",
              Setting().Name, apart(U"\u0454", U"c"), apart(U"\u0454", U"e"), apart(U"\u012F", U"i"),
              apart(U"\u012F", U"j"), apart(U"\u1E2D", U"i"), apart(U"\u1E2D", U"j"));
  EXPECT_LE(apart(U"\u05D5", U"i"), Margin);
  EXPECT_LT(apart(U"\u05D5", U"i"), apart(U"\u05D5", U"l"));
  std::printf("%s: \u05D5 is drawn %.2f thresholds from i, %.2f from l, %.2f from \u05DF; \u05DF %.2f from l, %.2f from "
              "i; \u05F0 %.2f from \u05D5\u05D5, %.2f from ii, %.2f from ll; \u05F1 %.2f from \u05D5\u05D9\n",
              Setting().Name, apart(U"\u05D5", U"i"), apart(U"\u05D5", U"l"), apart(U"\u05D5", U"\u05DF"),
              apart(U"\u05DF", U"l"), apart(U"\u05DF", U"i"), apart(U"\u05F0", U"\u05D5\u05D5"),
              apart(U"\u05F0", U"ii"), apart(U"\u05F0", U"ll"), apart(U"\u05F1", U"\u05D5\u05D9"));
  TDrawer words(Setting(), 240);
  const std::u32string texts[] = {U"\u012Fava \u1E2Dava java iava", U"\u012F\u016Bra j\u016Bra i\u016Bra",
                                  U"\u0441\u0456\u0455\u0454\u043E cisco ciseo", U"\u0454\u04BB\u0430\u0455\u0435 chase ehase",
                                  U"\u05D5\u05D5\u05D5 iii lll \u05D5\u05DF", U"\u05E1\u05D5\u05E1.il oio.il olo.il"};
  const int scale = 3;
  QImage out(240 * scale, TDrawer::Height * scale * static_cast<int>(std::size(texts)), QImage::Format_RGB32);
  out.fill(Qt::white);
  QPainter painter(&out);
  for (size_t i = 0; i < std::size(texts); ++i)
    painter.drawImage(QRect(0, static_cast<int>(i) * TDrawer::Height * scale, 240 * scale, TDrawer::Height * scale),
                      words.Picture(texts[i]));
  painter.end();
  std::filesystem::create_directories("screenshots");
  out.save(QString::fromStdString(std::string("screenshots/host-census-letters-") + Setting().Name + ".png"));
}

// Each setting is a suite of its own, run in a process of its own: the census of one setting
// draws a quarter of a million clusters.
INSTANTIATE_TEST_SUITE_P(Table, HostDisplayCensus, ::testing::Values(size_t(0)));
INSTANTIATE_TEST_SUITE_P(SmallTile, HostDisplayCensus, ::testing::Values(size_t(1)));
INSTANTIATE_TEST_SUITE_P(MediumTile, HostDisplayCensus, ::testing::Values(size_t(2)));
INSTANTIATE_TEST_SUITE_P(LargeTile, HostDisplayCensus, ::testing::Values(size_t(3)));
INSTANTIATE_TEST_SUITE_P(LargeTileAddress, HostDisplayCensus, ::testing::Values(size_t(4)));
INSTANTIATE_TEST_SUITE_P(Panel, HostDisplayCensus, ::testing::Values(size_t(5)));

// A census of everyday words: each word of a script's dictionary taken as a host name under
// ".com". Two different words are never refused beside each other unless they draw within the
// threshold, differ only in the accents of Latin, Greek and Cyrillic letters (which a name reads
// without), or are spellings that Unicode's confusable data reads alike
// (Thai "แ" and "เเ"); and no word is shown in its "xn--" form unless each of its
// letters is one of the script's letters published as reading as Latin ones (its whole-script
// look-alike set, or Unicode's confusable data), or is
// drawn as an ASCII letter or digit.
struct TDictionary {
  const char* Name;
  std::vector<std::string> Paths;  // the first that exists
  const char* Encoding;
  bool Csv;                     // a CSV whose first field is the word (the Japanese nouns)
  const char16_t* Published;    // the script's published whole-script look-alikes
};

const TDictionary Dictionaries[] = {
    {"Thai", {"/usr/share/hunspell/th_TH.dic"}, "UTF-8", false, u"\u0E17\u0E19\u0E1A\u0E1E\u0E23\u0E2B\u0E40\u0E41\u0E50\u0E14\u0E25\u0E1B\u0E1F\u0E21"},
    {"Hindi", {"/usr/share/hunspell/hi_IN.dic"}, "UTF-8", false, u""},
    {"Arabic", {"/usr/share/hunspell/ar.dic"}, "UTF-8", false, u""},
    {"Russian", {"/usr/share/hunspell/ru_RU.dic"}, "UTF-8", false,
     u"\u0430\u044B\u0441\u0501\u0435\u050D\u04BB\u0456\u044E\u0458\u04CF\u043E\u0440\u0517\u051B\u0455\u051D\u0445\u0443\u044A\u044C\u04BD\u043F\u0433\u0475\u0461"},
    {"Ukrainian", {"/usr/share/hunspell/uk_UA.dic"}, "UTF-8", false, nullptr},
    {"Bulgarian", {"/usr/share/hunspell/bg_BG.dic"}, "UTF-8", false, nullptr},
    {"Serbian", {"/usr/share/hunspell/sr_RS.dic"}, "UTF-8", false, nullptr},
    {"Greek", {"/usr/share/hunspell/el_GR.dic"}, "ISO-8859-7", false, u"\u03B1\u03B9\u03BA\u03BD\u03C1\u03C5\u03C9\u03B7\u03BF\u03C4"},
    {"Armenian", {"/usr/share/hunspell/hy_AM.dic", "/usr/share/hunspell/hy.dic"}, "UTF-8", false,
     u"\u0561\u0563\u0566\u0567\u056C\u0570\u0575\u0578\u057D\u0582\u0585\u0559"},
    {"Hebrew", {"/usr/share/hunspell/he_IL.dic"}, "UTF-8", false, u"\u05D3\u05D5\u05D7\u05D9\u05DF\u05E1\u05F0\u05F2\u05F3\uFB25"},
    {"Lithuanian", {"/usr/share/hunspell/lt_LT.dic"}, "ISO-8859-13", false, u""},
    {"Korean", {"/usr/share/hunspell/ko_KR.dic"}, "UTF-8", false, u""},
    {"Vietnamese", {"/usr/share/hunspell/vi_VN.dic"}, "UTF-8", false, u""},
    {"Japanese nouns", {"/usr/share/mecab/dic/ipadic/Noun.csv"}, "EUC-JP", true, u""},
};

std::string Decode(const std::string& bytes, const char* encoding)
{
  if (std::string_view(encoding) == "UTF-8")
    return bytes;
  UErrorCode status = U_ZERO_ERROR;
  UConverter* converter = ucnv_open(encoding, &status);
  std::u16string utf16(bytes.size() * 2 + 4, u'\0');
  const int32_t length = ucnv_toUChars(converter, reinterpret_cast<UChar*>(utf16.data()), static_cast<int32_t>(utf16.size()),
                                       bytes.data(), static_cast<int32_t>(bytes.size()), &status);
  ucnv_close(converter);
  if (U_FAILURE(status))
    return {};
  return QString::fromUtf16(utf16.data(), length).toStdString();
}

// A dictionary's words: the text before the affix flags, of letters and marks only, in NFC.
std::vector<std::string> ReadWords(const TDictionary& dictionary, std::string& path)
{
  std::vector<std::string> words;
  for (const std::string& candidate : dictionary.Paths)
    if (std::filesystem::exists(candidate)) {
      path = candidate;
      break;
    }
  std::ifstream in(path);
  std::set<std::string> seen;
  bool first = true;
  for (std::string line; std::getline(in, line);) {
    if (first && !dictionary.Csv) {
      first = false;  // the count of words
      continue;
    }
    const size_t end = line.find_first_of(dictionary.Csv ? "," : "/\t ");
    const std::string word = Decode(line.substr(0, end), dictionary.Encoding);
    const QString q = QString::fromStdString(word).normalized(QString::NormalizationForm_C);
    if (q.isEmpty())
      continue;
    bool letters = true;
    for (const char32_t c : q.toStdU32String()) {
      const int8_t type = u_charType(static_cast<UChar32>(c));
      letters &= type == U_LOWERCASE_LETTER || type == U_UPPERCASE_LETTER || type == U_OTHER_LETTER ||
                 type == U_MODIFIER_LETTER || type == U_NON_SPACING_MARK || type == U_COMBINING_SPACING_MARK;
    }
    if (letters && seen.insert(q.toStdString()).second)
      words.push_back(q.toStdString());
  }
  return words;
}

// A label's letters, lower case, combining marks removed.
std::u32string BareLetters(const std::string& label)
{
  std::u32string out;
  for (const char32_t c :
       QString::fromStdString(label).normalized(QString::NormalizationForm_KD).toLower().toStdU32String()) {
    const int8_t type = u_charType(static_cast<UChar32>(c));
    if (type != U_NON_SPACING_MARK && type != U_ENCLOSING_MARK)
      out += c;
  }
  return out;
}

// ICU's confusable skeleton of a text, nothing removed.
std::string IcuSkeleton(const std::string& text)
{
  static USpoofChecker* const checker = [] {
    UErrorCode status = U_ZERO_ERROR;
    return uspoof_open(&status);
  }();
  char out[1024];
  UErrorCode status = U_ZERO_ERROR;
  const int32_t length =
      uspoof_getSkeletonUTF8(checker, 0, text.data(), static_cast<int32_t>(text.size()), out, sizeof out, &status);
  return U_SUCCESS(status) ? std::string(out, static_cast<size_t>(length)) : std::string();
}

bool IsOfAccentedScriptsOnly(const std::string& label)
{
  for (const char32_t c : Points(label)) {
    const UScriptCode script = ScriptOf(c);
    if (script != USCRIPT_LATIN && script != USCRIPT_GREEK && script != USCRIPT_CYRILLIC &&
        script != USCRIPT_INHERITED && script != USCRIPT_COMMON)
      return false;
  }
  return true;
}

// Whether Unicode's confusable data (ICU's prototype, marks removed) reads a letter as an ASCII
// letter or digit: the look-alikes it publishes for every script.
bool PublishedAsAscii(char32_t c)
{
  std::u32string bare;
  for (const char32_t p : Points(IcuSkeleton(Utf8(std::u32string(1, c)))))
    if (u_charType(static_cast<UChar32>(p)) != U_NON_SPACING_MARK)
      bare += p;
  return !bare.empty() && std::all_of(bare.begin(), bare.end(), [](char32_t p) {
    return (p >= U'a' && p <= U'z') || (p >= U'A' && p <= U'Z') || (p >= U'0' && p <= U'9');
  });
}

// Every setting, for letters against the ASCII templates (a letter drawn as ASCII in any of them
// draws as ASCII), and the table, for the clusters of two words.
struct TWordDrawing {
  TCensusData Letters;

  TWordDrawing()
  {
    guitest::EnsureApp();
    Letters.Templates = AsciiTemplates();
    for (const TSetting& setting : Settings)
      Letters.Faces.push_back(MakeFace(setting, 40, Letters.Templates));
  }

  // Whether two words are drawn alike: as many clusters, each pair that differs drawn within
  // the margin of each other.
  bool DrawnAlike(const std::string& a, const std::string& b)
  {
    const std::vector<std::u32string> left = Clusters(a), right = Clusters(b);
    if (left.size() != right.size())
      return false;
    TFace& face = Letters.Faces[0];
    for (size_t i = 0; i < left.size(); ++i)
      if (left[i] != right[i] &&
          TDrawer::Distance(face.Drawer->Draw(left[i]), face.Drawer->Draw(right[i])) > face.Threshold * Margin)
        return false;
    return true;
  }
};

// Whether two words of as many clusters read, where they differ, as one ASCII letter each.
bool ReadAsOneLatinLetterWhereTheyDiffer(const std::string& a, const std::string& b)
{
  const std::vector<std::u32string> left = Clusters(a), right = Clusters(b);
  if (left.size() != right.size())
    return false;
  for (size_t i = 0; i < left.size(); ++i) {
    if (left[i] == right[i])
      continue;
    const std::string reading = FoldedSkeleton(Utf8(left[i]), true);
    if (!IsAscii(reading) || reading != FoldedSkeleton(Utf8(right[i]), true))
      return false;
  }
  return true;
}

// The label of a host name as it reads in Unicode, shown or not.
std::string UnicodeLabel(const std::string& address)
{
  const std::string lookup = HostLookupName(address);
  const std::string label = lookup.substr(0, lookup.find('.'));
  std::string uLabel;
  return label.rfind("xn--", 0) == 0 && LabelToUnicode(label, uLabel) ? uLabel : label;
}

// At most this many words of each dictionary, evenly spread over it, keep the census to
// seconds under the sanitizers.
constexpr size_t MostWords = 8000;

class HostDisplayWords : public ::testing::TestWithParam<size_t> {};

TEST_P(HostDisplayWords, EverydayWordsReadAndShownAsTheirReadersSeeThem)
{
  const TDictionary& dictionary = Dictionaries[GetParam()];
  std::string path;
  const std::vector<std::string> all = ReadWords(dictionary, path);
  if (all.empty())
    GTEST_SKIP() << "no dictionary for " << dictionary.Name << " (scripts/setup installs it)";
  std::vector<std::string> words;
  const size_t step = (all.size() + MostWords - 1) / MostWords;
  for (size_t i = 0; i < all.size(); i += step)
    words.push_back(all[i]);
  // Made once for the process: every dictionary's letters are drawn in the same settings.
  static TWordDrawing* const shared = new TWordDrawing;
  TWordDrawing& drawing = *shared;
  const std::u16string publishedText = dictionary.Published != nullptr ? dictionary.Published : Dictionaries[3].Published;
  const std::u32string published = QString::fromStdU16String(publishedText).toStdU32String();
  size_t refused = 0, asAce = 0, aceByPublished = 0, aceByDrawing = 0, pairs = 0, accentPairs = 0, asciiPairs = 0,
         confusablePairs = 0, drawnAlike = 0;
  std::vector<std::string> failures, refusedExamples;
  std::unordered_map<std::string, std::pair<std::string, std::string>> bySkeleton;  // skeleton: key, word
  for (const std::string& word : words) {
    THost host;
    host.Address = word + ".com";
    if (!JudgeHost(host).empty()) {
      ++refused;
      if (refusedExamples.size() < 3)
        refusedExamples.push_back(word);
      continue;
    }
    const std::string shown = host.ShownAddress();
    if (shown.rfind("xn--", 0) == 0) {
      ++asAce;
      // Its letters must be look-alikes the script's or Unicode's data publishes, or drawn as ASCII.
      bool byPublished = true, byDrawing = true;
      for (const char32_t c : BareLetters(UnicodeLabel(host.Address))) {
        if (c < 0x80)
          continue;
        const bool isPublished = published.find(c) != std::u32string::npos || PublishedAsAscii(c);
        byPublished &= isPublished;
        byDrawing &= isPublished || drawing.Letters.DrawsAsAscii(std::u32string(1, c));
      }
      if (byPublished)
        ++aceByPublished;
      else if (byDrawing)
        ++aceByDrawing;
      else if (failures.size() < 10)
        failures.push_back(word + " is shown as " + shown);
      else
        failures.back() = "... and more";
    }
    const auto [it, inserted] = bySkeleton.emplace(host.Skeleton(), std::make_pair(host.AddressKey(), word));
    if (inserted || it->second.first == host.AddressKey())
      continue;
    ++pairs;
    const std::string label = UnicodeLabel(host.Address), other = UnicodeLabel(it->second.second + ".com");
    bool labelMarked = false, otherMarked = false;
    if (IsOfAccentedScriptsOnly(label) && IsOfAccentedScriptsOnly(other) &&
        WithoutMarks(Points(label), labelMarked) == WithoutMarks(Points(other), otherMarked)) {
      ++accentPairs;
      continue;
    }
    if (IsAscii(host.Skeleton()) || ReadAsOneLatinLetterWhereTheyDiffer(label, other)) {
      // Both pass for one ASCII name, or read as one Latin letter where they differ ("ґ" and
      // "г" as "r", "ћ" and "н" as "h"): each is refused beside the Latin name they read as.
      ++asciiPairs;
      continue;
    }
    if (IcuSkeleton(label) == IcuSkeleton(other)) {
      ++confusablePairs;
      continue;
    }
    if (drawing.DrawnAlike(label, other)) {
      ++drawnAlike;
      continue;
    }
    if (failures.size() < 10)
      failures.push_back(label + " is refused beside " + other);
    else
      failures.back() = "... and more";
  }
  for (const std::string& failure : failures)
    ADD_FAILURE() << dictionary.Name << ": " << failure;
  std::printf("%s (%s): %zu words of %zu, %zu refused by the host rule%s%s, %zu shown as xn-- (%zu by published "
              "look-alikes, %zu by drawing), %zu refused beside another word (%zu by accents, %zu reading as one "
              "ASCII name or letter, %zu by Unicode's confusables, %zu drawn alike)\n",
              dictionary.Name, path.c_str(), words.size(), all.size(), refused, refusedExamples.empty() ? "" : " e.g. ",
              refusedExamples.empty() ? "" : refusedExamples.front().c_str(), asAce, aceByPublished, aceByDrawing,
              pairs, accentPairs, asciiPairs, confusablePairs, drawnAlike);
}

// The words of a dictionary read alike by the rule as it reads every reading of a name, against
// the rule that read each name once (one skeleton, in the order its letters are stored): every pair
// alike before is alike still, and the pairs alike now only are counted. So is each word that now
// reads as an ASCII name it did not read as before (in the order it is drawn, or with the other
// reading of one of its letters). The census takes every word with WL_CENSUS_EVERY_WORD set
// (scripts/census-dictionaries).
TEST_P(HostDisplayWords, PairsReadAlikeByEveryReading)
{
  const TDictionary& dictionary = Dictionaries[GetParam()];
  std::string path;
  const std::vector<std::string> all = ReadWords(dictionary, path);
  if (all.empty())
    GTEST_SKIP() << "no dictionary for " << dictionary.Name << " (scripts/setup installs it)";
  const bool every = std::getenv("WL_CENSUS_EVERY_WORD") != nullptr;
  std::vector<std::string> words;
  const size_t step = every ? 1 : (all.size() + MostWords - 1) / MostWords;
  for (size_t i = 0; i < all.size(); i += step)
    words.push_back(all[i]);
  std::unordered_map<std::string, std::vector<THost>> groups;
  size_t taken = 0, newlyAscii = 0, moreAscii = 0;
  std::vector<std::string> newlyExamples, moreExamples;
  // The ASCII letters a character of a reading stands for: a sign stands for two.
  auto letters = [](char32_t c) {
    std::string out;
    const std::string one = Utf8(std::u32string(1, c));
    for (char a = 'a'; a <= 'z'; ++a)
      if (ReadingsMeet(one, std::string(1, a)))
        out += a;
    return c < 0x80 ? std::string(1, static_cast<char>(c)) : out;
  };
  for (const std::string& word : words) {
    THost host;
    host.Address = word + ".com";
    if (!JudgeHost(host).empty())
      continue;
    ++taken;
    // The ASCII names its first label reads as: none, one, or more than one.
    const auto asciiNames = [&](const std::string& reading, std::string& written) {
      size_t names = 1;
      written.clear();
      for (const char32_t c : Points(reading.substr(0, reading.find('.')))) {
        const std::string choices = letters(c);
        if (choices.empty())
          return size_t(0);
        const bool letter = choices.size() > 1 || (choices[0] >= 'a' && choices[0] <= 'z') ||
                            (choices[0] >= '0' && choices[0] <= '9') || choices[0] == '-';
        if (!letter)
          return size_t(0);
        names *= choices.size();
        written += choices.size() == 1 ? choices : "[" + choices + "]";
      }
      return written.empty() ? size_t(0) : names;
    };
    std::string written, before;
    const size_t old = asciiNames(host.Skeleton(), before);
    size_t now = 0;
    std::string shown;
    for (const std::string& reading : host.Readings())
      if (const size_t names = asciiNames(reading, written); names > 0) {
        now += names;
        shown += (shown.empty() ? "" : " or ") + written;
      }
    if (old == 0 && now > 0) {
      ++newlyAscii;
      if (newlyExamples.size() < 8)
        newlyExamples.push_back(word + " as " + shown);
    } else if (old > 0 && now > old) {
      ++moreAscii;
      if (moreExamples.size() < 8)
        moreExamples.push_back(word + " as " + shown);
    }
    groups[host.ReadAlikeGroup()].push_back(std::move(host));
  }
  size_t before = 0, now = 0, newlyAlike = 0, noLongerAlike = 0;
  std::vector<std::string> newExamples, lostExamples;
  for (const auto& [group, hosts] : groups)
    for (size_t i = 0; i < hosts.size(); ++i)
      for (size_t j = i + 1; j < hosts.size(); ++j) {
        const THost &a = hosts[i], &b = hosts[j];
        if (a.AddressKey() == b.AddressKey())
          continue;
        const bool old = a.Skeleton() == b.Skeleton(), alike = ReadAlike(a.Readings(), b.Readings());
        before += old ? 1 : 0;
        now += alike ? 1 : 0;
        if (alike && !old) {
          ++newlyAlike;
          if (newExamples.size() < 8)
            newExamples.push_back(a.Address + " ~ " + b.Address);
        }
        if (old && !alike) {
          ++noLongerAlike;
          if (lostExamples.size() < 8)
            lostExamples.push_back(a.Address + " ~ " + b.Address);
        }
      }
  EXPECT_EQ(noLongerAlike, 0u);
  for (const std::string& lost : lostExamples)
    ADD_FAILURE() << dictionary.Name << ": no longer alike: " << lost;
  auto list = [](const std::vector<std::string>& examples) {
    std::string out;
    for (const std::string& e : examples)
      out += (out.empty() ? "" : ", ") + e;
    return out;
  };
  std::printf("%s (%s): %zu words of %zu, %zu taken; pairs alike before %zu, now %zu: %zu newly alike (%s), %zu no "
              "longer alike; %zu words read as an ASCII name and read as none before (%s), %zu read as more ASCII "
              "names than before (%s)\n",
              dictionary.Name, path.c_str(), words.size(), all.size(), taken, before, now, newlyAlike,
              list(newExamples).c_str(), noLongerAlike, newlyAscii, list(newlyExamples).c_str(), moreAscii,
              list(moreExamples).c_str());
}

INSTANTIATE_TEST_SUITE_P(Scripts, HostDisplayWords, ::testing::Range(size_t(0), std::size(Dictionaries)),
                         [](const ::testing::TestParamInfo<size_t>& info) {
                           std::string name = Dictionaries[info.param].Name;
                           name.erase(std::remove(name.begin(), name.end(), ' '), name.end());
                           return name;
                         });

// The clusters of a text in the order Qt lays out a line of it left to right, as the canvas lays
// out a host name (the line's own direction left to right, no wrapping): each grapheme cluster
// placed where its leftmost glyph is drawn. Empty when a cluster has no glyph to place.
std::string QtDrawnOrder(const std::string& text)
{
  const QString q = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
  QTextLayout layout(q, TableFont());
  QTextOption option;
  option.setTextDirection(Qt::LeftToRight);
  option.setWrapMode(QTextOption::NoWrap);
  layout.setTextOption(option);
  layout.beginLayout();
  QTextLine line = layout.createLine();
  line.setLineWidth(100000);
  layout.endLayout();
  QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, q);
  std::vector<std::pair<double, QString>> clusters;
  for (qsizetype start = 0; start < q.size();) {
    const qsizetype end = finder.toNextBoundary();
    if (end <= start)
      return {};
    double left = HUGE_VAL;
    for (const QGlyphRun& run : line.glyphRuns(static_cast<int>(start), static_cast<int>(end - start)))
      for (const QPointF& at : run.positions())
        left = std::min(left, at.x());
    if (left == HUGE_VAL)
      return {};
    clusters.emplace_back(left, q.mid(start, end - start));
    start = end;
  }
  std::stable_sort(clusters.begin(), clusters.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  QString drawn;
  for (const auto& cluster : clusters)
    drawn += cluster.second;
  return drawn.toStdString();
}

// A dotted text read label by label as the rule reads a name (FoldedReading, marks dropped where
// they are accents).
std::string ReadLabels(const std::string& dotted)
{
  std::string reading;
  const std::vector<std::string> labels = Labels(dotted);
  for (size_t i = 0; i < labels.size(); ++i)
    reading += (i > 0 ? "." : "") + (labels[i].empty() ? std::string() : FoldedReading(labels[i], true));
  return reading;
}

// The names of the report, drawn as the table draws them: each as shown beside the twin it is
// refused beside, for a person to see the name drawn as the twin.
const char* const DrawnTwins[][2] = {
    {"\u05D7\u05D5.\u05D5\u05BC.il", "in.xn--kdb3c.il"},
    {"\u05D7\u05D5.\u0627\u0627\u0627.il", "in.xn--mgbaa.il"},
    {"\u05D5\u05BC.\u05D7\u05D5.co.il", "xn--kdb3c.in.co.il"},
    {"\u05D5\u05BC.\u05D7\u05D5.\u0627\u0627\u0627.il", "xn--kdb3c.in.xn--mgbaa.il"},
    {"\u05D7\u05D5.il", "in.il"},
};

// Random names of Hebrew, Arabic, digit and Latin labels, some shown in Unicode and some in their
// "xn--" form (a label shown so is ASCII on the line and ends a run of right-to-left letters):
// the order the rule reads each in as drawn (the last of HostReadings) is the order Qt lays out
// the name as shown, cluster by cluster, and so is DrawnOrder of the shown name. Both kinds of
// name are counted, so that neither is left untested.
TEST(HostDrawnOrder, TheOrderReadAsDrawnIsQtsOnRandomNames)
{
  guitest::EnsureApp();
  const std::vector<std::string> labels = {
      // Hebrew shown in Unicode under Israel's domains, and as "xn--" (a letter with a mark that
      // reads as a Latin one, or the same typed as its A-label).
      "\u05D7\u05D5", "\u05D7\u05D7\u05D5", "\u05D1\u05D9\u05EA", "\u05E9\u05DC\u05D5\u05DD", "\u05E1\u05E4\u05E8",
      "\u05D5", "\u05D5-1", "\u05D5\u05BC", "xn--kdb3c",
      // Arabic, with Arabic-Indic digits too; "ااا" is shown as "xn--".
      "\u0627\u0627\u0627", "\u0643\u062A\u0627\u0628", "\u0628\u064A\u062A", "\u0645\u0635\u0631",
      "\u0628\u0661\u0662", "xn--mgbaa",
      // Digits and Latin, and labels shown as "xn--" of other scripts and shown in Unicode.
      "12", "3-4", "7", "in", "abc", "a1", "xn--e1argc3h", "xn--bcher-kva",
  };
  const std::vector<std::string> tlds = {"il", "co.il", "com", "xn--4dbrk0ce", "xn--mgbaam7a8h"};
  std::mt19937 rng(20261218);
  size_t names = 0, unicodeOnly = 0, withAce = 0;
  std::vector<std::string> failures;
  for (int tries = 0; tries < 40000 && names < 12000; ++tries) {
    std::string name;
    const size_t count = 1 + rng() % 4;
    for (size_t i = 0; i < count; ++i)
      name += labels[rng() % labels.size()] + ".";
    name += tlds[rng() % tlds.size()];
    THost host;
    host.Address = name;
    if (!JudgeHost(host).empty())
      continue;
    const std::string shown = ShownHostAddress(name, false);
    ++names;
    const std::vector<std::string> shownLabels = Labels(shown);
    const bool ace = std::any_of(shownLabels.begin(), shownLabels.end(),
                                 [](const std::string& l) { return l.rfind("xn--", 0) == 0; });
    const std::string qt = QtDrawnOrder(shown);
    const std::string drawn = DrawnOrder(shown);
    const std::vector<std::string> readings = HostReadings(name);
    // Counted among the names drawn otherwise than stored: a right-to-left run of more than one
    // cluster, or one beside a number.
    if (qt != shown)
      ++(ace ? withAce : unicodeOnly);
    if (qt.empty() || drawn != qt || readings.empty() || readings.back() != ReadLabels(qt))
      if (failures.size() < 20)
        failures.push_back(name + " shown " + shown + ": Qt draws " + qt + ", the rule " + drawn + ", read as drawn " +
                           (readings.empty() ? std::string("(none)") : readings.back()) + " for " + ReadLabels(qt));
  }
  for (const std::string& failure : failures)
    ADD_FAILURE() << failure;
  std::printf("drawn order held against Qt's drawing on %zu random names, of them drawn otherwise than shown %zu "
              "shown all in Unicode and %zu with a label shown as xn--\n",
              names, unicodeOnly, withAce);
  EXPECT_GE(unicodeOnly, 2000u);
  EXPECT_GE(withAce, 2000u);

  // The report's names beside their twins, drawn as the table draws them.
  TDrawer drawer(Settings[0], 240);
  const int scale = 2, w = drawer.Width * scale, h = TDrawer::Height * scale;
  QImage out(w * 2 + 560, h * static_cast<int>(std::size(DrawnTwins)), QImage::Format_RGB32);
  out.fill(Qt::white);
  QPainter painter(&out);
  QFont caption("DejaVu Sans");
  caption.setPixelSize(12);
  painter.setFont(caption);
  for (size_t i = 0; i < std::size(DrawnTwins); ++i) {
    const std::string name = ShownHostAddress(DrawnTwins[i][0], false), twin = ShownHostAddress(DrawnTwins[i][1], false);
    const int y = static_cast<int>(i) * h;
    painter.drawImage(QRect(0, y, w, h), drawer.Picture(Points(name)));
    painter.drawImage(QRect(w, y, w, h), drawer.Picture(Points(twin)));
    painter.setPen(Qt::lightGray);
    painter.drawRect(0, y, w * 2, h - 1);
    painter.setPen(Qt::darkRed);
    painter.drawText(QRect(w * 2 + 8, y, 552, h), Qt::AlignVCenter,
                     QString::fromStdString("shown " + name + ", drawn as the twin " + twin));
  }
  painter.end();
  std::filesystem::create_directories("screenshots");
  out.save("screenshots/host-drawn-twins.png");
}

}  // namespace
