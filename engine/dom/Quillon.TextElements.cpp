#include "Quillon.TextElements.h"

#include <QString>
#include <QTextBoundaryFinder>

#include <algorithm>
#include <vector>

#include "Quillon.Container.h"
#include "Quillon.Document.h"
#include "Quillon.ElementClasses.h"
#include "Quillon.FontDescription.h"
#include "Quillon.HtmlTag.h"
#include "Quillon.RenderBox.h"
#include "Quillon.WordBreaks.h"

namespace {

constexpr uint8_t WhiteSpaceNormal = 0, WhiteSpaceNowrap = 1, WhiteSpacePre = 2, WhiteSpacePreLine = 3,
                  WhiteSpacePreWrap = 4;
constexpr uint8_t PositionStatic = 0, PositionRelative = 1;
constexpr uint32_t DecorationUnderline = 1, DecorationOverline = 2, DecorationLineThrough = 4;

bool ReplaceAll(std::string& s, std::string_view what, std::string_view with)
{
  bool found = false;
  for (size_t pos = s.find(what); pos != std::string::npos; pos = s.find(what, pos + with.size())) {
    s.replace(pos, what.size(), with);
    found = true;
  }
  return found;
}

template <typename T>
std::unique_ptr<TQuillonElement> MakeText(TQuillonDocument* document, std::string_view text)
{
  return std::make_unique<T>(text, document);
}

}  // namespace

TQuillonElText::TQuillonElText(std::string_view text, TQuillonDocument* document)
    : TQuillonElement(document), Text(text)
{
  GetCssForWrite().Display = DisplayInlineText;
  size_t pos = 0;
  StartClass = GetCjkBreakClass(DecodeUtf8Char(Text, pos));
  pos = Text.size();
  Utf8SeekCharStart(Text, pos);
  EndClass = GetCjkBreakClass(DecodeUtf8Char(Text, pos));
}

void TQuillonElText::ComputeStyles(bool /*recursive*/)
{
  if (!Parent)
    return;
  const TQuillonCssProperties& p = Parent->GetCss();
  TQuillonCssProperties& c = GetCssForWrite();
  InvalidatePaintGeometry();
  c.LineHeight = p.LineHeight;
  c.LineHeightPx = p.LineHeightPx;
  c.Font = p.Font;
  c.FontMetrics = p.FontMetrics;
  c.WhiteSpace = p.WhiteSpace;
  c.OverflowWrap = p.OverflowWrap;
  c.TextTransform = p.TextTransform;
  c.SetFontSize(p.GetFontSize());
  c.UserSelect = p.UserSelect;
  Beginnings.clear();
  StretchStarts.clear();
  StretchesBefore.clear();
  ClusterEnds.clear();
  WidestCluster = -1;

  TQuillonContainer* container =
      dynamic_cast<TQuillonHtmlTag*>(Parent) ? static_cast<TQuillonHtmlTag*>(Parent)->GetContainer() : nullptr;
  if (c.TextTransform != 0) {
    DisplayText = Text;
    if (container)
      container->TransformText(DisplayText, c.TextTransform);
    HasDisplayText = true;
  } else {
    HasDisplayText = false;
  }
  if (IsCollapsibleSpace()) {
    DisplayText = " ";
    HasDisplayText = true;
  } else {
    if (!HasDisplayText)
      DisplayText = Text;
    if (ReplaceAll(DisplayText, "\t", "    "))
      HasDisplayText = true;
    if (c.WhiteSpace == WhiteSpaceNormal) {
      if (ReplaceAll(DisplayText, "\n", ""))
        HasDisplayText = true;
      if (ReplaceAll(DisplayText, "\r", ""))
        HasDisplayText = true;
    }
  }

  if (p.Position == PositionRelative) {
    c.Position = PositionRelative;
    c.Offsets = p.Offsets;
  } else {
    c.Position = PositionStatic;
  }

  Width = 0;
  Height = 0;
  if (!IsBreak() && c.Font) {
    Height = c.FontMetrics.Height;
    const std::string& shown = HasDisplayText ? DisplayText : Text;
    if (!shown.empty() && container)
      Width = container->TextWidth(shown, c.Font);
  }
  DrawsSpaces = c.FontMetrics.DrawSpaces;
  ShareComputedStyle();
}

bool TQuillonElText::IsWordContinuedBy(const TQuillonElement* next) const
{
  const auto* text = dynamic_cast<const TQuillonElText*>(next);
  if (!text || IsSpace() || next->IsSpace())
    return false;
  // Two words meet without a space only where an element boundary (or another text node) lies
  // between them, as in H<sub>2</sub>O, or where a word was cut after a hyphen: they read as one
  // word. Next to a CJK character a break is allowed all the same.
  return EndClass != 1 && text->StartClass != 1;
}

bool TQuillonElText::IsContinuedBy(const TQuillonElement* next) const
{
  // The pieces of one word continue each other; only overflow-wrap breaks between them.
  if (next == this)
    return IsWordContinuedBy(next);
  if (!IsWordContinuedBy(next))
    return false;
  if (Text.empty() || Text.back() != '-')
    return true;
  size_t pos = Text.size() - 1;
  char32_t before = 0;
  if (pos > 0) {
    Utf8SeekCharStart(Text, pos);
    before = DecodeUtf8Char(Text, pos);
  }
  const std::string& following = static_cast<const TQuillonElText*>(next)->Text;
  size_t at = 0;
  return !BreaksAfterHyphen(before, DecodeUtf8Char(following, at));
}

bool TQuillonElText::IsUnbreakablyContinuedBy(const TQuillonElement* next) const
{
  const auto* text = dynamic_cast<const TQuillonElText*>(next);
  return IsContinuedBy(next) && EndClass == 0 && text->StartClass == 0;
}

bool TQuillonElText::OnLButtonDown() { return Parent ? Parent->OnLButtonDown() : false; }

bool TQuillonElText::OnLButtonUp(bool isClick) { return Parent ? Parent->OnLButtonUp(isClick) : false; }

void TQuillonElText::GetContentSize(TQuillonSizeF& size, float /*availableWidth*/)
{
  size.Width = Width;
  size.Height = Height;
}

bool TQuillonElText::BreaksInsideWord() const
{
  const uint8_t ws = Css->WhiteSpace;
  return Css->OverflowWrap != 0 && !IsSpace() && Css->Display != DisplayNone &&
         (ws == WhiteSpaceNormal || ws == WhiteSpacePreLine || ws == WhiteSpacePreWrap);
}

const std::vector<uint32_t>* TQuillonElText::InsideWordBreaks()
{
  if (!BreaksInsideWord())
    return nullptr;
  const std::string& shown = HasDisplayText ? DisplayText : Text;
  if (ClusterEnds.empty() && !shown.empty()) {
    // Printable ASCII is a cluster per byte; any other text is cut where Qt finds the grapheme
    // clusters' boundaries, mapped back from UTF-16 units to the bytes of the shown text.
    const bool ascii = std::all_of(shown.begin(), shown.end(), [](char c) { return c > 0x20 && c < 0x7F; });
    if (ascii) {
      ClusterEnds.resize(shown.size());
      for (size_t i = 0; i < shown.size(); ++i)
        ClusterEnds[i] = static_cast<uint32_t>(i + 1);
    } else {
      QString units;
      std::vector<uint32_t> byteOf;  // the byte offset at which each UTF-16 unit's character starts
      units.reserve(static_cast<qsizetype>(shown.size()));
      byteOf.reserve(shown.size() + 1);
      for (size_t pos = 0; pos < shown.size();) {
        const size_t at = pos;
        const char32_t c = DecodeUtf8Char(shown, pos);
        const char32_t code[1] = {c};
        const QString character = QString::fromUcs4(code, 1);
        units += character;
        byteOf.insert(byteOf.end(), static_cast<size_t>(character.size()), static_cast<uint32_t>(at));
      }
      byteOf.push_back(static_cast<uint32_t>(shown.size()));
      QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, units);
      for (qsizetype at = finder.toNextBoundary(); at > 0; at = finder.toNextBoundary())
        ClusterEnds.push_back(byteOf[static_cast<size_t>(at)]);
      if (ClusterEnds.empty() || ClusterEnds.back() != shown.size())
        ClusterEnds.push_back(static_cast<uint32_t>(shown.size()));
    }
  }
  return ClusterEnds.size() < 2 ? nullptr : &ClusterEnds;
}

float TQuillonElText::WidestClusterWidth()
{
  if (WidestCluster >= 0)
    return WidestCluster;
  const std::vector<uint32_t>* ends = InsideWordBreaks();
  if (!ends) {
    TQuillonSizeF size;
    GetContentSize(size, 0);
    return size.Width;
  }
  // Each cluster measured on its own: a line holding only it is that wide, and the few
  // clusters a page's words are made of are measured once by the container.
  TQuillonContainer* container =
      dynamic_cast<TQuillonHtmlTag*>(Parent) ? static_cast<TQuillonHtmlTag*>(Parent)->GetContainer() : nullptr;
  const std::string& shown = HasDisplayText ? DisplayText : Text;
  WidestCluster = 0;
  uint32_t start = 0;
  for (const uint32_t end : *ends) {
    if (container && Css->Font)
      WidestCluster = std::max(WidestCluster, container->TextWidth(shown.substr(start, end - start), Css->Font));
    start = end;
  }
  return WidestCluster;
}

void TQuillonElText::GetPieceSize(TQuillonSizeF& size, uint32_t start, uint32_t length)
{
  GetContentSize(size, 0);
  TQuillonContainer* container =
      dynamic_cast<TQuillonHtmlTag*>(Parent) ? static_cast<TQuillonHtmlTag*>(Parent)->GetContainer() : nullptr;
  const std::string& shown = HasDisplayText ? DisplayText : Text;
  if (length == 0 || !container || !Css->Font || static_cast<size_t>(start) + length > shown.size())
    return;
  // The pieces of a word measured as the difference of the word's beginnings, each measured once
  // until the style changes: side by side they are exactly as wide as the word, kerning included.
  // A longer word is measured in stretches of about MaxMeasuredBeginnings bytes, each ending at a
  // cluster's end and measured once: a beginning is the stretches before it and its part of its
  // own stretch. Measuring a piece then costs a stretch, not the word's length, so cutting a word
  // into lines costs its length and not its square; side by side the pieces are as wide as the
  // stretches, which differ from the whole word only by kerning where two stretches meet.
  constexpr size_t MaxMeasuredBeginnings = 256;
  constexpr size_t StretchBytes = 64;
  const bool stretched = shown.size() > MaxMeasuredBeginnings;
  if (stretched && StretchStarts.empty()) {
    const std::vector<uint32_t>* ends = InsideWordBreaks();
    if (!ends) {
      size.Width = container->TextWidth(shown.substr(start, length), Css->Font);
      return;
    }
    uint32_t from = 0;
    double before = 0;
    StretchStarts.push_back(0);
    StretchesBefore.push_back(0);
    for (const uint32_t end : *ends)
      if (end - from >= StretchBytes || end == shown.size()) {
        before += container->TextWidth(shown.substr(from, end - from), Css->Font);
        from = end;
        StretchStarts.push_back(end);
        StretchesBefore.push_back(static_cast<float>(before));
      }
  }
  if (Beginnings.size() != shown.size() + 1)
    Beginnings.assign(shown.size() + 1, -1.0f);
  const auto prefix = [&](size_t n) {
    if (n == 0)
      return 0.0f;
    if (Beginnings[n] >= 0)
      return Beginnings[n];
    if (!stretched) {
      Beginnings[n] = container->TextWidth(shown.substr(0, n), Css->Font);
    } else {
      const size_t k = static_cast<size_t>(
          std::upper_bound(StretchStarts.begin(), StretchStarts.end(), static_cast<uint32_t>(n)) - StretchStarts.begin() -
          1);
      const size_t from = StretchStarts[k];
      Beginnings[n] = n == from ? StretchesBefore[k]
                                : static_cast<float>(static_cast<double>(StretchesBefore[k]) +
                                                     container->TextWidth(shown.substr(from, n - from), Css->Font));
    }
    return Beginnings[n];
  };
  size.Width = std::max(0.0f, prefix(static_cast<size_t>(start) + length) - prefix(start));
}

void TQuillonElText::Draw(void* hdc, float x, float y, const TQuillonPosition* clip, TQuillonRenderBox* box)
{
  if (IsCollapsibleSpace() && !DrawsSpaces)
    return;
  if (!box)
    return;
  TQuillonPosition rect = box->Pos;
  rect.X += x;
  rect.Y += y;
  rect.RoundToPixels();
  if (clip && !TQuillonPosition::Intersects(rect, *clip))
    return;
  if (!Parent || !Parent->GetCss().Font || !Document || !Document->Container)
    return;
  TQuillonContainer* container = Document->Container;
  const TQuillonCssProperties& p = Parent->GetCss();

  std::string shown;
  GetText(shown);
  int32_t pieceStart = 0;
  if (box->TextLength != 0 && static_cast<size_t>(box->TextStart) + box->TextLength <= shown.size()) {
    pieceStart = static_cast<int32_t>(box->TextStart);
    shown = shown.substr(box->TextStart, box->TextLength);
  }

  int32_t start = 0, end = 0;
  if (!IsSpace() && Document->GetSelectionRange(this, start, end) &&
      std::min<int64_t>(end - pieceStart, static_cast<int64_t>(shown.size())) > std::max(start - pieceStart, 0)) {
    start = std::max(start - pieceStart, 0);
    end = static_cast<int32_t>(std::min<int64_t>(end - pieceStart, static_cast<int64_t>(shown.size())));
    TQuillonPosition fill = rect;
    if (!(start == 0 && static_cast<size_t>(end) >= shown.size())) {
      const auto prefixWidth = [&](int32_t n) {
        if (n <= 0)
          return 0.0f;
        return container->TextWidth(shown.substr(0, std::min<size_t>(static_cast<size_t>(n), shown.size())), p.Font);
      };
      const float w1 = prefixWidth(start);
      const float w2 = prefixWidth(end);
      fill.X = rect.X + w1;
      fill.Width = w2 - w1;
    }
    container->FillRect(hdc, fill, TQuillonWebColor::Create(51, 153, 255, 102));
  }

  container->DrawText(hdc, shown, p.Font, p.Color, rect);

  if (p.Display == DisplayInline || p.TextDecorationLine == 0)
    return;
  const TQuillonWebColor color = p.TextDecorationColor.IsCurrentColor ? p.Color : p.TextDecorationColor;
  const float ascent = p.FontMetrics.Ascent;
  const auto line = [&](float ly) {
    container->DrawLine(hdc, rect.X, ly, rect.X + rect.Width, ly, color, 1, p.TextDecorationStyle);
  };
  if (p.TextDecorationLine & DecorationUnderline)
    line(rect.Y + ascent + 2);
  if (p.TextDecorationLine & DecorationOverline)
    line(rect.Y);
  if (p.TextDecorationLine & DecorationLineThrough)
    line(rect.Y + ascent - p.FontMetrics.XHeight * 0.5f);
}

std::string TQuillonElText::DebugName(std::string_view prefix) const
{
  std::string shown = Text;
  ReplaceAll(shown, "\n", "\\n");
  ReplaceAll(shown, "\r", "\\r");
  ReplaceAll(shown, "\t", "\\t");
  std::string s(prefix);
  s += '"';
  s += shown;
  s += '"';
  return s;
}

bool TQuillonElSpace::IsCollapsibleSpace() const
{
  const uint8_t ws = Css->WhiteSpace;
  return ws == WhiteSpaceNormal || ws == WhiteSpaceNowrap || ws == WhiteSpacePreLine;
}

bool TQuillonElSpace::IsBreak() const
{
  const uint8_t ws = Css->WhiteSpace;
  return (ws == WhiteSpacePre || ws == WhiteSpacePreLine || ws == WhiteSpacePreWrap) && Text == "\n";
}

void RegisterTextElements()
{
  SetElementMaker(TQuillonElementClass::ecText, MakeText<TQuillonElText>);
  SetElementMaker(TQuillonElementClass::ecSpace, MakeText<TQuillonElSpace>);
}
