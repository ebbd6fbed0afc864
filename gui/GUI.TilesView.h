// The tiles view: the hosts as coloured tiles in a wrapping, scrolling flow. What one tile
// shows, its sizes, and how it is drawn on the engine's drawing canvas (the table's grade badge
// and the settings preview use the same drawing).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "Base.DateUtils.h"
#include "Common.ColorSchemes.h"
#include "Common.Types.h"
#include "Core.Snapshot.h"
#include "Quillon.Bitmap.h"
#include "Quillon.WebColor.h"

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
// The painting steps of a tile: the status dot in its top left corner, and what the medium and
// the large tile show below the name line that ends at y.
void DrawStatusDot(TQuillonDrawingCanvas& canvas, const TTileRect& r, const TTileLayout& l, TCertStatus status);
void PaintTileMedium(TQuillonDrawingCanvas& canvas, const TTileRect& r, const TTileDrawData& data,
                     const TGraphColorScheme& scheme, int32_t y);
void PaintTileLarge(TQuillonDrawingCanvas& canvas, const TTileRect& r, const TTileDrawData& data,
                    const TGraphColorScheme& scheme, int32_t y);
void PaintTile(TQuillonDrawingCanvas& canvas, const TTileRect& r, const TTileDrawData& data,
               const TGraphColorScheme& scheme, uint8_t size, bool hot, bool selected);


class QAbstractScrollArea;
class QLabel;
class QMenu;
class QObject;
class QPainter;
class QRect;
class QWidget;
class TTilesArea;

// The hosts as tiles in a wrapping, scrolling flow on a page of the main window. The tiles all
// have one size, so where each lies follows from its index: the view paints and hit-tests only
// the tiles in sight, and a list of any length costs no window resources per host.
class TTilesViewHelper {
public:
  TTilesViewHelper(QWidget* parent, QMenu* popupMenu);
  ~TTilesViewHelper();
  TTilesViewHelper(const TTilesViewHelper&) = delete;
  TTilesViewHelper& operator=(const TTilesViewHelper&) = delete;

  // While the view is not shown, a new list or filter is only kept: the tiles are laid out
  // again once it shows, or once anything asks about them.
  void SetSnapshots(std::vector<THostSnapshot> snapshots);
  // The same with copies the view shares with their other holders.
  void SetSnapshotList(std::vector<THostSnapshotPtr> snapshots);
  // While the view is not shown: a new list is on its way. The list held so far is let go of
  // at once, and the new one is asked of `source` only when the tiles are laid out (the view
  // shows, or something asks about them), so a list nobody looks at is never copied. The host
  // selected now is selected again then, when that list holds it and the filter takes it.
  void AwaitList(std::function<std::vector<THostSnapshotPtr>()> source);
  // The whole lists the view took so far (counted for tests).
  uint64_t ListsTaken() const { return FListsTaken; }
  // Newer copies of hosts the view holds (others are ignored): only their tiles are repainted,
  // unless one of them comes into or leaves the filter, which lays the tiles out again.
  void UpdateSnapshots(const std::vector<THostSnapshotPtr>& changed);
  // Newer copies of every host of the list the view holds, in its order (a list of another
  // length is taken as a new list).
  void UpdateAllSnapshots(std::vector<THostSnapshotPtr> all);
  void SetFilterText(const std::string& text);
  void SetGroupFilter(TStatusGroup group);
  void SetTileSize(uint8_t size);
  void ReloadColorScheme();
  const THostSnapshot* GetSelectedSnapshot() const;
  std::vector<int32_t> GetSelectedIds() const;

  // Raised after a click changed the selection.
  std::function<void()> OnSelectionChange;

  // Open for tests and the main window.
  QAbstractScrollArea* ScrollBox() const;
  // The widget the tiles are painted on and that takes their mouse events.
  QWidget* Panel() const;
  QLabel* EmptyLabel() const { return FEmptyLabel; }
  int32_t TileCount() const;
  // Where a shown tile lies on the panel, scrolled as it is now; empty for an index that shows none.
  QRect TileRect(int32_t index) const;
  // The shown tile at a point of the panel; -1 for none (a gap, the margin, past the last).
  int32_t TileAt(int32_t x, int32_t y) const;
  // The snapshot a shown tile draws; null for an index that shows none.
  const THostSnapshot* TileSnapshot(int32_t index) const;
  int32_t SelectedIndex() const;
  int32_t HotIndex() const { return FHotIndex; }
  uint8_t TileSize() const { return FTileSize; }

private:
  friend class TTilesArea;
  // Lays the tiles out for what was kept while the view was not shown.
  void LayOutKept() const;
  bool Shown() const;
  // The number of tiles as laid out now.
  int32_t LaidOutCount() const { return static_cast<int32_t>(FVisibleIndexes.size()); }
  void Rebuild();
  void Refresh(int32_t keptId);
  // Refresh while the view is shown; otherwise the list and filter are kept for a later layout.
  void RefreshWhenShown(int32_t keptId);
  void SelectById(int32_t id);
  int32_t SelectedId() const;
  void InvalidateTile(int32_t index);
  void RepaintAll();
  bool IsShown(int32_t tag) const;
  // The flow for the panel's size: how many tiles a row holds and how far the panel scrolls.
  void UpdateFlow();
  int32_t ColumnsFor(int32_t width) const;
  int64_t FlowHeight(int32_t columns) const;
  void PaintTiles(QPainter& painter, const QRect& area);
  void TilePaint(QPainter& painter, int32_t index);
  void TileClick(int32_t index);
  void TileMouseEnter(int32_t index);
  void TileMouseLeave();

  QWidget* FParent;
  TTilesArea* FScrollBox;
  QLabel* FEmptyLabel;
  TQuillonBitmap FBitmap;
  std::vector<THostSnapshotPtr> FSnapshots;
  std::unordered_map<int32_t, size_t> FIndexById;  // the first snapshot of each host id
  bool FIndexed = false;                            // FIndexById is built for FSnapshots
  std::vector<int32_t> FTagOfIndex;  // per snapshot, its shown tile, -1 when filtered out
  std::unique_ptr<TGraphColorScheme> FScheme;
  QMenu* FPopupMenu;
  uint8_t FTileSize = 1;
  int32_t FTileWidth = 0, FTileHeight = 0;
  int32_t FColumns = 1;
  int32_t FSelectedIndex = -1;
  int32_t FHotIndex = -1;
  std::string FFilterText;
  TStatusGroup FGroupFilter = TStatusGroup::sgAll;
  std::vector<int32_t> FVisibleIndexes;
  // A list or filter was kept while the view was not shown; the host then selected.
  bool FKept = false;
  int32_t FKeptId = -1;
  // The list awaited (AwaitList): asked for at the next layout; FKeptId is checked against it.
  std::function<std::vector<THostSnapshotPtr>()> FListSource;
  uint64_t FListsTaken = 0;
  void TakeAwaitedList();
  // The id when the list holds that host and the filter takes it, else -1.
  int32_t KeptInList(int32_t keptId) const;
  QObject* FShowWatch = nullptr;  // the parent's; lays the kept tiles out when it shows
};
