// The tree's image cache (image-list pictures turned into engine images once and drawn from
// then on) and the small conversions the tree's painting needs between its own values and the
// drawing canvas: colours, fonts, text format, rectangle fill and frame.
#pragma once

#include <QFont>
#include <QMetaObject>
#include <QObject>

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "Branchwork.ImageList.h"
#include "Branchwork.Types.h"
#include "Quillon.Canvas.h"
#include "Quillon.Color.h"
#include "Quillon.DrawingCanvas.h"

struct TTreeImageEntry {
  TQuillonImageHandle Image = 0;
  std::vector<uint8_t> Data;  // the list's bytes of the picture when it was converted
};

class TTreeImageCache : public QObject {
public:
  // The canvas creates, draws and frees the images; it is not owned.
  explicit TTreeImageCache(TQuillonCanvas* canvas);
  ~TTreeImageCache() override;

  TQuillonCanvas* Canvas() const { return FCanvas; }
  // Draws picture Index of the list at (X, Y) with the scaled size, converting it first when
  // it is not cached (or its pixels changed since).
  void Draw(TQuillonDrawingCanvas* target, TCustomImageList* list, const TScaledImageListResolution& scaled,
            int32_t index, int32_t x, int32_t y, TGraphicsDrawEffect effect);
  // Frees every cached image.
  void Clear();
  // A list the cache has seen is being destroyed.
  void Notification(QObject* component);

  size_t EntryCount() const { return FEntries.size(); }
  size_t LinkCount() const { return FLinks.size(); }
  static std::string MakeKey(const TCustomImageList* list, int32_t listWidth, int32_t scaledWidth, int32_t index,
                             TGraphicsDrawEffect effect);

private:
  struct TLink {
    std::unique_ptr<TChangeLink> Link;
    QMetaObject::Connection FreeNotification;
  };
  TQuillonCanvas* FCanvas;
  std::unordered_map<std::string, TTreeImageEntry> FEntries;
  std::unordered_map<const QObject*, TLink> FLinks;
};

// Premultiplied blue, green, red, alpha bytes of a 32-bit ARGB picture, row by row.
std::vector<uint8_t> PremultipliedBGRA(const QImage& image);

// The colour resolved to RGB (system colours to their current value) with the alpha.
void ColorToWebColor(TQuillonWebColor& result, TColor color, uint8_t alpha);
// Makes the font the canvas's current font (size in logical 96-dpi pixels).
void FontToFontDescription(TQuillonDrawingCanvas* canvas, const QFont& font, TColor color);
// Copies the canvas's current font back: family, pixel size and bold; the colour goes to Color.
void FontDescriptionToFont(QFont& font, TColor& color, const TQuillonDrawingCanvas* canvas);
// Fills the rectangle with the canvas's brush colour.
void FillCanvasRect(TQuillonDrawingCanvas* canvas, const TRect& r);
// Frames the rectangle with a 1-pixel pen, solid or dotted; pen and brush are kept.
void FrameCanvasRect(TQuillonDrawingCanvas* canvas, const TRect& r, TColor color, bool dotted);
// The text style of cell and header text: ellipsis, vertically centred.
void MakeTextFormat(TQuillonTextStyle& style, TAlignment alignment, bool rightToLeft, bool wordWrap);
