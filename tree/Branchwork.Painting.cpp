// Image cache and painting conversions of the tree.
#include "Branchwork.Painting.h"

#include <QApplication>
#include <QFontInfo>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

// A null canvas is accepted: Draw then returns at once and Clear only empties the map.
TTreeImageCache::TTreeImageCache(TQuillonCanvas* canvas) : FCanvas(canvas) {}

// Images go back to the canvas first, so the canvas has to outlive the cache. Lists that still
// exist then drop their pointer to the change link, whose handler captures this object and must
// not run once it is gone.
TTreeImageCache::~TTreeImageCache() {
  Clear();
  for (auto& [list, link] : FLinks) {
    QObject::disconnect(link.FreeNotification);
    if (TCustomImageList* sender = link.Link->Sender()) sender->UnRegisterChanges(link.Link.get());
  }
  FLinks.clear();
}

// Builds the key from the list's address and everything that selects a picture. The process-wide
// disabled style is part of it, so switching that style leads to new entries instead of pictures
// drawn in the old look. The longest result is 16 hex digits plus five colons and five numbers of
// up to 11 characters, 76 in all, which fits the buffer.
std::string TTreeImageCache::MakeKey(const TCustomImageList* list, int32_t listWidth, int32_t scaledWidth,
                                     int32_t index, TGraphicsDrawEffect effect) {
  char buffer[128];
  std::snprintf(buffer, sizeof buffer, "%016llX:%d:%d:%d:%d:%d",
                static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(list)), listWidth, scaledWidth, index,
                int(effect), TCustomImageList::DisabledDrawEffectStyle);
  return buffer;
}

// Converts to plain ARGB first so that the channels read below are not yet multiplied by alpha.
// Adding 127 before dividing by 255 rounds to nearest: 201 at alpha 128 gives 25855 / 255 = 101,
// where plain truncation would give 100. A null picture yields an empty vector, which Draw treats
// as nothing to draw.
std::vector<uint8_t> PremultipliedBGRA(const QImage& source) {
  QImage image = source.convertToFormat(QImage::Format_ARGB32);
  std::vector<uint8_t> bits(size_t(image.width()) * size_t(image.height()) * 4);
  uint8_t* out = bits.data();
  for (int y = 0; y < image.height(); ++y) {
    const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
    for (int x = 0; x < image.width(); ++x) {
      QRgb p = line[x];
      unsigned a = qAlpha(p);
      *out++ = uint8_t((qBlue(p) * a + 127) / 255);
      *out++ = uint8_t((qGreen(p) * a + 127) / 255);
      *out++ = uint8_t((qRed(p) * a + 127) / 255);
      *out++ = uint8_t(a);
    }
  }
  return bits;
}

void TTreeImageCache::Draw(TQuillonDrawingCanvas* target, TCustomImageList* list,
                           const TScaledImageListResolution& scaled, int32_t index, int32_t x, int32_t y,
                           TGraphicsDrawEffect effect) {
  if (!list || !scaled.Valid() || index < 0 || index >= scaled.Resolution->Count() || !FCanvas) return;
  // The first picture drawn from a list subscribes the cache to it, once per list. Any later
  // change of that list empties the whole cache, entries of other lists included.
  if (FLinks.find(list) == FLinks.end()) {
    TLink& link = FLinks[list];
    link.Link = std::make_unique<TChangeLink>();
    link.Link->OnChange = [this](TChangeLink*) { Clear(); };
    list->RegisterChanges(link.Link.get());
    // The connection passes the list as a bare QObject, which is why FLinks is keyed by QObject
    // pointer.
    link.FreeNotification = QObject::connect(list, &QObject::destroyed, this,
                                             [this](QObject* component) { Notification(component); });
  }
  const TCustomImageListResolution& res = *scaled.Resolution;
  std::string key = MakeKey(list, res.Width(), scaled.Width, index, effect);
  size_t rawSize = 0;
  const uint8_t* raw = res.RawData(index, rawSize);
  TQuillonImageHandle image = 0;
  auto it = FEntries.find(key);
  if (it != FEntries.end()) {
    const std::vector<uint8_t>& data = it->second.Data;
    // Comparing the stored bytes catches pixels altered while the list is inside a BeginUpdate
    // bracket, when the change links have not been told yet. A mismatch frees the engine image
    // before its entry is erased, since the entry holds the handle needed to free it.
    if (data.size() == rawSize && (rawSize == 0 || std::memcmp(data.data(), raw, rawSize) == 0)) {
      image = it->second.Image;
    } else {
      FCanvas->FreeImage(it->second.Image);
      FEntries.erase(it);
    }
  }
  if (!image) {
    QImage bitmap = res.GetBitmap(index, effect);
    if (bitmap.isNull()) return;
    std::vector<uint8_t> bits = PremultipliedBGRA(bitmap);
    if (bits.empty()) return;
    image = FCanvas->CreateImageFromBits(bitmap.width(), bitmap.height(), bits.data(), bitmap.width() * 4);
    // Nothing is stored on failure, so the next draw tries the conversion again.
    if (!image) return;
    TTreeImageEntry& entry = FEntries[key];
    entry.Image = image;
    // Keeps the list's own bytes, not the converted ones, because the check above compares against
    // RawData.
    entry.Data.assign(raw, raw + rawSize);
  }
  // Without a target the picture is still converted and cached, just not drawn.
  if (target) target->DrawImage(image, float(x), float(y), float(scaled.Width), float(scaled.Height));
}

void TTreeImageCache::Clear() {
  if (FCanvas)
    for (auto& [key, entry] : FEntries) FCanvas->FreeImage(entry.Image);
  FEntries.clear();
}

// QObject emits destroyed from its base destructor, when the image list part no longer exists, so
// the pointer serves only as a lookup key here. All entries are dropped because keys contain list
// addresses, and a new list could be created at the same one.
void TTreeImageCache::Notification(QObject* component) {
  auto it = FLinks.find(component);
  if (it == FLinks.end()) return;
  Clear();
  QObject::disconnect(it->second.FreeNotification);
  // A list in destruction has already let go of its links.
  if (TCustomImageList* sender = it->second.Link->Sender()) sender->UnRegisterChanges(it->second.Link.get());
  FLinks.erase(it);
}

void ColorToWebColor(TQuillonWebColor& result, TColor color, uint8_t alpha) {
  TColor rgb = ColorToRGB(color);
  result = TQuillonWebColor::Create(Red(rgb), Green(rgb), Blue(rgb), alpha);
}

void FontToFontDescription(TQuillonDrawingCanvas* canvas, const QFont& font, TColor color) {
  QString family = font.family();
  if (family.isEmpty() || family.compare(QStringLiteral("default"), Qt::CaseInsensitive) == 0 ||
      family.compare(QStringLiteral("default GUI font"), Qt::CaseInsensitive) == 0)
    family = QFontInfo(QApplication::font()).family();
  float size = 0;
  // A QFont holds either a point size or a pixel size and reports -1 for the other. Points become
  // 96-dpi pixels, so 9 pt gives 9 * 96 / 72 = 12. With neither set, the application font's pixel
  // size is used.
  if (font.pointSizeF() > 0) size = float(std::abs(font.pointSizeF()) * 96.0 / 72.0);
  else if (font.pixelSize() > 0) size = float(font.pixelSize());
  if (size == 0) size = float(QFontInfo(QApplication::font()).pixelSize());
  TQuillonWebColor web;
  ColorToWebColor(web, color, 255);
  canvas->SetFont(family.toStdString(), size, web, false);
  // Flags are collected from zero so that none of the previous font's styles carry over, and
  // UpdateFont comes last, once name, size, colour and style are all in place.
  uint8_t style = 0;
  if (font.bold()) style |= QuillonFontBold;
  if (font.italic()) style |= QuillonFontItalic;
  if (font.underline()) style |= QuillonFontUnderline;
  if (font.strikeOut()) style |= QuillonFontStrikeOut;
  canvas->Font.Style = style;
  canvas->UpdateFont();
}

void FontDescriptionToFont(QFont& font, TColor& color, const TQuillonDrawingCanvas* canvas) {
  font.setFamily(QString::fromStdString(canvas->Font.Name));
  // QFont accepts only pixel sizes above zero, hence the lower bound of 1.
  font.setPixelSize(std::max(1, int(std::lround(canvas->Font.Size))));
  if (canvas->Font.Style & QuillonFontBold) font.setBold(true);
  const TQuillonWebColor& c = canvas->Font.Color;
  color = RGBToColor(c.R, c.G, c.B);
}

void FillCanvasRect(TQuillonDrawingCanvas* canvas, const TRect& r) {
  if (!canvas || !canvas->Canvas) return;
  canvas->Canvas->FillRect(float(r.Left), float(r.Top), float(r.Width()), float(r.Height()), canvas->Brush.Color);
}

void FrameCanvasRect(TQuillonDrawingCanvas* canvas, const TRect& r, TColor color, bool dotted) {
  if (!canvas) return;
  TQuillonPen pen = canvas->Pen;
  TQuillonBrush brush = canvas->Brush;
  ColorToWebColor(canvas->Pen.Color, color, 255);
  canvas->Pen.Width = 1.0f;
  canvas->Pen.Style = dotted ? QuillonPenDotted : QuillonPenSolid;
  canvas->Brush.Style = QuillonBrushClear;
  // The half-pixel offset puts the centre of the 1-pixel pen in the middle of the edge pixels. For
  // Left 10 and Right 20 the outline runs from 10.5 to 19.5, so the stroke covers 10 to 20 and
  // stays inside the rectangle.
  canvas->Rectangle(float(r.Left) + 0.5f, float(r.Top) + 0.5f, float(std::max(0, r.Right - r.Left - 1)),
                    float(std::max(0, r.Bottom - r.Top - 1)));
  canvas->Pen = pen;
  canvas->Brush = brush;
}

void MakeTextFormat(TQuillonTextStyle& style, TAlignment alignment, bool rightToLeft, bool wordWrap) {
  style.Init();
  style.WordWrap = wordWrap;
  style.Ellipsis = true;
  style.VertAlign = 5;
  // Codes for the text style: 1 is right, 2 is centre, and any other alignment falls back to 0,
  // left.
  style.HorzAlign = alignment == TAlignment::taRightJustify ? 1 : alignment == TAlignment::taCenter ? 2 : 0;
  style.Direction = rightToLeft ? 1 : 0;
}
