// The tiles view's painting: what one tile shows, its sizes, and how it is drawn on the engine's
// drawing canvas (the table's grade badge and the settings preview use the same drawing).
#pragma once

#include <cstdint>
#include <string>

#include "Base.DateUtils.h"
#include "Common.Types.h"
#include "Quillon.WebColor.h"

class TGraphColorScheme;
class THostSnapshot;
class TQuillonDrawingCanvas;

struct TTileDrawData {
  std::string Name;
  std::string Host;
  char Grade = '-';
  TCertStatus Status = TCertStatus::csPending;
  TDateTime NotAfter = 0;
  std::string Text;
};

struct TTileLayout {
  int32_t CornerRadius, Inset, DotSize, Gap, NameFontSize;
};
extern const TTileLayout TileLayouts[3];

struct TTileRect {
  int32_t Left = 0, Top = 0, Right = 0, Bottom = 0;
};

// The tile's box for the size (0 small, 1 medium, 2 large) at the pixels per inch.
void TileBoxSize(uint8_t size, int32_t pixelsPerInch, int32_t& width, int32_t& height);
// From the snapshot, the expiry text as of the time (UTC).
TTileDrawData FillTileDrawData(const THostSnapshot& snapshot, TDateTime nowUtc);
TTileDrawData SampleTileDrawData(TDateTime nowUtc);

void GetTileStyle(const TGraphColorScheme& scheme, TCertStatus status, bool hot, TQuillonWebColor& face,
                  TQuillonWebColor& outline, float& width);
void DrawGradeBadge(TQuillonDrawingCanvas& canvas, float x, float y, float w, float h, char grade);
void DrawCenteredGradeBadge(TQuillonDrawingCanvas& canvas, const TTileRect& r, int32_t top, int32_t bottom,
                            char grade);
void PaintTile(TQuillonDrawingCanvas& canvas, const TTileRect& r, const TTileDrawData& data,
               const TGraphColorScheme& scheme, uint8_t size, bool hot, bool selected);
