// The tree/grid control: a lazy tree of fixed-layout node records whose rows the owner
// describes through events, with options, columns and a header, check boxes, change
// notification and a position cache built by one worker thread shared by all trees.
#pragma once

#include <QAbstractScrollArea>
#include <QEvent>
#include <QImage>
#include <QMenu>
#include <QPointer>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "Branchwork.ImageList.h"
#include "Branchwork.Types.h"
#include "Quillon.Color.h"

class QKeyEvent;
class QMenu;
class QMouseEvent;
class TBaseBrambleTree;
class TBrambleHeader;
class TBrambleTreeColumns;
class TQuillonBitmap;
class TQuillonDrawingCanvas;
struct TQuillonTextStyle;
class TTreeImageCache;
class TTreeRenderer;

// ---------------------------------------------------------------------------------------------
// Options, scroll-bar options, colours

class TCustomBrambleTreeOptions {
public:
  explicit TCustomBrambleTreeOptions(TBaseBrambleTree* owner);
  virtual ~TCustomBrambleTreeOptions() = default;

  TBaseBrambleTree* Owner() const { return FOwner; }
  TBramblePaintOptions PaintOptions() const { return FPaintOptions; }
  TBrambleAnimationOptions AnimationOptions() const { return FAnimationOptions; }
  TBrambleAutoOptions AutoOptions() const { return FAutoOptions; }
  TBrambleSelectionOptions SelectionOptions() const { return FSelectionOptions; }
  TBrambleMiscOptions MiscOptions() const { return FMiscOptions; }

  void SetPaintOptions(TBramblePaintOptions value);
  void SetAnimationOptions(TBrambleAnimationOptions value);
  void SetAutoOptions(TBrambleAutoOptions value);
  void SetSelectionOptions(TBrambleSelectionOptions value);
  void SetMiscOptions(TBrambleMiscOptions value);
  // Copies the five sets through the destination's setters.
  virtual void AssignTo(TCustomBrambleTreeOptions& dest) const;

  bool Has(TBramblePaintOption o) const { return FPaintOptions & Bit(o); }
  bool Has(TBrambleAnimationOption o) const { return FAnimationOptions & Bit(o); }
  bool Has(TBrambleAutoOption o) const { return FAutoOptions & Bit(o); }
  bool Has(TBrambleSelectionOption o) const { return FSelectionOptions & Bit(o); }
  bool Has(TBrambleMiscOption o) const { return FMiscOptions & Bit(o); }

protected:
  friend class TBaseBrambleTree;
  TBaseBrambleTree* FOwner;
  TBramblePaintOptions FPaintOptions;
  TBrambleAnimationOptions FAnimationOptions;
  TBrambleAutoOptions FAutoOptions;
  TBrambleSelectionOptions FSelectionOptions;
  TBrambleMiscOptions FMiscOptions;
};

class TCustomStringTreeOptions : public TCustomBrambleTreeOptions {
public:
  explicit TCustomStringTreeOptions(TBaseBrambleTree* owner);
  TBrambleStringOptions StringOptions() const { return FStringOptions; }
  void SetStringOptions(TBrambleStringOptions value);
  void AssignTo(TCustomBrambleTreeOptions& dest) const override;

private:
  TBrambleStringOptions FStringOptions;
};

class TScrollBarOptions {
public:
  explicit TScrollBarOptions(TBaseBrambleTree* owner) : FOwner(owner) {}
  TBaseBrambleTree* GetOwner() const { return FOwner; }
  bool AlwaysVisible() const { return FAlwaysVisible; }
  TScrollStyle ScrollBars() const { return FScrollBars; }
  TBrambleScrollBarStyle ScrollBarStyle() const { return FScrollBarStyle; }
  void SetAlwaysVisible(bool value);
  void SetScrollBars(TScrollStyle value);
  void SetScrollBarStyle(TBrambleScrollBarStyle value) { FScrollBarStyle = value; }
  void Assign(const TScrollBarOptions& source);
  uint16_t HorizontalIncrement = 20;
  uint16_t VerticalIncrement = 20;

private:
  TBaseBrambleTree* FOwner;
  bool FAlwaysVisible = false;
  TScrollStyle FScrollBars = TScrollStyle::ssBoth;
  TBrambleScrollBarStyle FScrollBarStyle = TBrambleScrollBarStyle::sbmRegular;
};

class TBrambleColors {
public:
  enum Index {
    DisabledColor, DropMarkColor, DropTargetColor, FocusedSelectionColor, GridLineColor,
    TreeLineColor, UnfocusedSelectionColor, BorderColor, HotColor, FocusedSelectionBorderColor,
    UnfocusedSelectionBorderColor, DropTargetBorderColor, SelectionRectangleBlendColor,
    SelectionRectangleBorderColor, HeaderHotColor, SelectionTextColor, UnfocusedColor,
    OddRowColor, EvenRowColor, Count
  };
  explicit TBrambleColors(TBaseBrambleTree* owner);
  TColor GetColor(int index) const { return FColors[index]; }
  void SetColor(int index, TColor value);
  void Assign(const TBrambleColors& source);
  TColor BackgroundColor() const;
  TColor HeaderFontColor() const;
  TColor NodeFontColor() const;

private:
  TBaseBrambleTree* FOwner;
  TColor FColors[Count];
};

// ---------------------------------------------------------------------------------------------
// Columns and header

class TBrambleFixedAreaConstraints {
public:
  uint8_t MaxHeightPercent() const { return FMaxHeightPercent; }
  uint8_t MaxWidthPercent() const { return FMaxWidthPercent; }
  uint8_t MinHeightPercent() const { return FMinHeightPercent; }
  uint8_t MinWidthPercent() const { return FMinWidthPercent; }
  void SetMaxHeightPercent(uint8_t v);
  void SetMaxWidthPercent(uint8_t v);
  void SetMinHeightPercent(uint8_t v);
  void SetMinWidthPercent(uint8_t v);
  void Assign(const TBrambleFixedAreaConstraints& source);
  std::function<void()> OnChange;

private:
  void Change() { if (OnChange) OnChange(); }
  uint8_t FMaxHeightPercent = 0, FMaxWidthPercent = 0, FMinHeightPercent = 0, FMinWidthPercent = 0;
};

class TBrambleTreeColumn {
public:
  TBrambleTreeColumn(TBrambleTreeColumns* owner, int index);
  virtual ~TBrambleTreeColumn() = default;

  int Index() const { return FIndex; }
  TBrambleTreeColumns* Owner() const { return FOwner; }
  TBrambleHeader* Header() const;
  TBaseBrambleTree* Tree() const;

  int32_t Width() const { return FWidth; }
  void SetWidth(int32_t value);
  int32_t MinWidth() const { return FMinWidth; }
  void SetMinWidth(int32_t value);
  int32_t MaxWidth() const { return FMaxWidth; }
  void SetMaxWidth(int32_t value);
  TBrambleColumnOptions Options() const { return FOptions; }
  void SetOptions(TBrambleColumnOptions value);
  bool Has(TBrambleColumnOption o) const { return FOptions & Bit(o); }
  TColumnPosition Position() const { return FPosition; }
  void SetPosition(TColumnPosition value);
  bool Fixed() const { return Has(TBrambleColumnOption::coFixed); }
  void SetFixed(bool v);
  bool Visible() const { return Has(TBrambleColumnOption::coVisible); }
  void SetVisible(bool v);
  const std::string& Text() const { return FText; }
  void SetText(const std::string& value);
  const std::string& CaptionText() const { return FCaptionText; }
  TAlignment Alignment() const { return FAlignment; }
  void SetAlignment(TAlignment value);
  TAlignment CaptionAlignment() const;
  void SetCaptionAlignment(TAlignment value);
  TBiDiMode BiDiMode() const { return FBiDiMode; }
  void SetBiDiMode(TBiDiMode value);
  TCheckType CheckType() const { return FCheckType; }
  void SetCheckType(TCheckType value);
  TCheckState CheckState() const { return FCheckState; }
  void SetCheckState(TCheckState value);
  bool CheckBox() const { return FCheckBox; }
  void SetCheckBox(bool value);
  TColor Color() const { return FColor; }
  void SetColor(TColor value);
  int32_t ImageIndex() const { return FImageIndex; }
  void SetImageIndex(int32_t value);
  TBrambleHeaderColumnLayout Layout() const { return FLayout; }
  void SetLayout(TBrambleHeaderColumnLayout value);
  int32_t Margin() const { return FMargin; }
  void SetMargin(int32_t value);
  int32_t Spacing() const { return FSpacing; }
  void SetSpacing(int32_t value);
  TBrambleTreeColumnStyle Style() const { return FStyle; }
  void SetStyle(TBrambleTreeColumnStyle value);
  int32_t LastWidth() const { return FLastWidth; }
  int32_t Left() const { return FLeft; }  // offset in header coordinates

  TSortDirection DefaultSortDirection = TSortDirection::sdAscending;
  std::string GroupText;
  std::string Hint;
  int64_t Tag = 0;

  virtual TRect GetRect() const;
  void GetAbsoluteBounds(int32_t& left, int32_t& right) const;
  int32_t GetLeft() const;  // client coordinates
  std::string GetDisplayName() const;
  void Assign(const TBrambleTreeColumn& source);
  bool Equals(const TBrambleTreeColumn& other) const;
  void RestoreLastWidth();
  void ParentColorChanged();
  void ParentBiDiModeChanged();
  // Header layout of the cell content (see the header painting).
  void ComputeHeaderLayout(TQuillonDrawingCanvas* canvas, const TRect& client, bool useHeaderGlyph,
                           bool useSortGlyph, TPoint& glyphPos, TPoint& sortGlyphPos,
                           TPoint& sortGlyphSize, TRect& textBounds);

private:
  friend class TBrambleTreeColumns;
  friend class TBrambleHeader;
  void Changed();
  TBrambleTreeColumns* FOwner;
  int FIndex;
  int32_t FWidth, FMinWidth = 10, FMaxWidth = 10000, FLastWidth;
  TBrambleColumnOptions FOptions = DefaultColumnOptions;
  TColumnPosition FPosition;
  std::string FText, FCaptionText;
  TAlignment FAlignment = TAlignment::taLeftJustify, FCaptionAlignment = TAlignment::taLeftJustify;
  TBiDiMode FBiDiMode = TBiDiMode::bdLeftToRight;
  TCheckType FCheckType = TCheckType::ctCheckBox;
  TCheckState FCheckState = TCheckState::csUncheckedNormal;
  bool FCheckBox = false;
  TColor FColor = clWindow;
  int32_t FImageIndex = -1;
  TBrambleHeaderColumnLayout FLayout = TBrambleHeaderColumnLayout::blGlyphLeft;
  int32_t FMargin = 4, FSpacing = 3;
  TBrambleTreeColumnStyle FStyle = TBrambleTreeColumnStyle::nsText;
  int32_t FLeft = 0;
  bool FBonusPixel = false;       // resize toggle of ResizeColumns
  float FSpringRest = 0;
  TRect FImageRect;
  bool FHasImageRect = false;
};

class TBrambleTreeColumns {
public:
  explicit TBrambleTreeColumns(TBrambleHeader* owner);
  virtual ~TBrambleTreeColumns();

  TBrambleHeader* Header() const { return FHeader; }
  int Count() const { return int(FItems.size()); }
  TBrambleTreeColumn* operator[](int index) const { return FItems[size_t(index)].get(); }
  TBrambleTreeColumn* Items(int index) const { return FItems[size_t(index)].get(); }
  TBrambleTreeColumn* Add();
  void Delete(int index);
  void Clear();
  void Assign(const TBrambleTreeColumns& source);
  bool Equals(const TBrambleTreeColumns& other) const;
  void BeginUpdate() { ++FUpdateCount; }
  void EndUpdate();
  int UpdateCount() const { return FUpdateCount; }

  int32_t DefaultWidth() const { return FDefaultWidth; }
  void SetDefaultWidth(int32_t value) { FDefaultWidth = value; }

  TColumnIndex ColumnFromPosition(TPoint p, bool relative = true) const;
  TColumnIndex ColumnFromPosition(TColumnPosition positionIndex) const;
  TColumnIndex GetColumnAndBounds(TPoint p, int32_t& left, int32_t& right, bool relative = true) const;
  void GetColumnBounds(TColumnIndex column, int32_t& left, int32_t& right) const;
  TColumnIndex GetFirstVisibleColumn(bool considerAllowFocus = false) const;
  TColumnIndex GetLastVisibleColumn(bool considerAllowFocus = false) const;
  TColumnIndex GetNextColumn(TColumnIndex column) const;
  TColumnIndex GetPreviousColumn(TColumnIndex column) const;
  TColumnIndex GetNextVisibleColumn(TColumnIndex column, bool considerAllowFocus = false) const;
  TColumnIndex GetPreviousVisibleColumn(TColumnIndex column, bool considerAllowFocus = false) const;
  bool IsValidColumn(TColumnIndex column) const { return column >= 0 && column < Count(); }
  int32_t GetVisibleFixedWidth() const;
  int32_t TotalWidth() const;
  int32_t GetScrollWidth() const;
  void AdjustAutoSize(TColumnIndex currentIndex, bool force = false);
  void SetColumnWidth(TColumnIndex index, int32_t newWidth);
  void UpdatePositions(bool force = false);
  void ReorderColumns(bool rtl);
  void HandleClick(TPoint p, TMouseButton button, bool force, bool dblClick);
  const std::vector<TColumnIndex>& PositionToIndex() const { return FPositionToIndex; }
  void RebuildFromLoadedPositions();

  // Header interaction state.
  TColumnIndex HoverIndex = NoColumn, DownIndex = NoColumn, ClickIndex = NoColumn;
  TColumnIndex DragIndex = NoColumn, DropTarget = NoColumn, TrackIndex = NoColumn;
  bool CheckBoxHit = false;
  bool DropBefore = false;
  TBrambleHeaderHitInfo LastHitInfo;

  // The engine bitmap the header is painted into.
  TQuillonBitmap* HeaderBitmap() const { return FHeaderBitmap.get(); }

private:
  friend class TBrambleTreeColumn;
  friend class TBrambleHeader;
  void Update(TBrambleTreeColumn* item);
  void InitializePositionArray();
  void ColumnDestroyed(int index);
  TBrambleHeader* FHeader;
  std::vector<std::unique_ptr<TBrambleTreeColumn>> FItems;
  std::vector<TColumnIndex> FPositionToIndex;
  int32_t FDefaultWidth = 50;
  int FUpdateCount = 0;
  bool FNeedPositionsFix = false;
  bool FClearing = false;
  std::unique_ptr<TQuillonBitmap> FHeaderBitmap;
  std::unique_ptr<TTreeImageCache> FHeaderImageCache;  // made on the bitmap's canvas
};

enum class THeaderPaintElement : uint8_t { hpeBackground, hpeDropMark, hpeHeaderGlyph, hpeSortGlyph, hpeText };
using THeaderPaintElements = uint8_t;

// What an owner-drawn header cell is painted with.
struct THeaderPaintInfo {
  TQuillonDrawingCanvas* TargetCanvas;
  TRect PaintRectangle;
  TColumnIndex Column;
  bool IsHot, IsDownIndex, ShowDropMark;
};

enum class THeaderState : uint8_t {
  hsAutoSizing, hsDragging, hsDragPending, hsColumnWidthTracking, hsColumnWidthTrackPending,
  hsHeightTracking, hsHeightTrackPending, hsResizing, hsRecalculating, hsNeedScaling
};

class TBrambleHeader {
public:
  explicit TBrambleHeader(TBaseBrambleTree* owner);
  virtual ~TBrambleHeader();

  TBaseBrambleTree* Tree() const { return FOwner; }
  TBrambleTreeColumns& Columns() const { return *FColumns; }

  TColumnIndex AutoSizeIndex() const { return FAutoSizeIndex; }
  void SetAutoSizeIndex(TColumnIndex value);
  TColor Background() const { return FBackground; }
  void SetBackground(TColor value);
  int32_t DefaultHeight() const { return FDefaultHeight; }
  void SetDefaultHeight(int32_t value);
  int32_t Height() const { return FHeight; }
  void SetHeight(int32_t value);
  int32_t MinHeight() const { return FMinHeight; }
  void SetMinHeight(int32_t value);
  int32_t MaxHeight() const { return FMaxHeight; }
  void SetMaxHeight(int32_t value);
  TColumnIndex MainColumn() const;
  void SetMainColumn(TColumnIndex value);
  TBrambleHeaderOptions Options() const { return FOptions; }
  void SetOptions(TBrambleHeaderOptions value);
  bool Has(TBrambleHeaderOption o) const { return FOptions & Bit(o); }
  TColumnIndex SortColumn() const { return FSortColumn; }
  void SetSortColumn(TColumnIndex value);
  TSortDirection SortDirection() const { return FSortDirection; }
  void SetSortDirection(TSortDirection value);
  TBrambleHeaderStyle Style() const { return FStyle; }
  void SetStyle(TBrambleHeaderStyle value);
  bool ParentFont() const { return FParentFont; }
  void SetParentFont(bool value) { FParentFont = value; }
  TBrambleFixedAreaConstraints& FixedAreaConstraints() { return FFixedAreaConstraints; }
  TCustomImageList* Images() const { return FImages.List(); }
  void SetImages(TCustomImageList* value);
  int32_t ImagesWidth() const { return FImagesWidth; }
  void SetImagesWidth(int32_t value);
  // The resolution header images are drawn with on a canvas of the scale; invalid without images.
  TScaledImageListResolution ImageResolution(float scale = 1.0f) const;
  // Whether the column shows a check box or one of the header images (with hoShowImages).
  bool HasHeaderGlyph(const TBrambleTreeColumn* column) const;
  // The header's menu; it becomes null when the menu is destroyed.
  QPointer<QMenu> PopupMenu;
  // Header font: family (empty = the canvas's default), size in pixels, colour.
  std::string FontFamily;
  float FontSize = 12;
  TColor FontColor = clWindowText;

  void Assign(const TBrambleHeader& source);
  virtual void ChangeScale(int m, int d);
  virtual void ScaleMetrics(double xFactor, double yFactor);
  bool AllowFocus(TColumnIndex column) const;
  bool UseColumns() const { return FColumns->Count() > 0; }
  TShiftState GetShiftState() const;
  bool InHeader(TPoint p) const;
  bool InHeaderSplitterArea(TPoint p) const;
  bool FindSplitterColumn(TPoint p);
  void Invalidate(TBrambleTreeColumn* column = nullptr, bool expandToBorder = false);
  virtual bool HandleMessage(QEvent* event);
  virtual void UpdateHeaderRect();
  int32_t ResizeColumns(int32_t changeBy, TColumnIndex rangeStartCol, TColumnIndex rangeEndCol,
                        TBrambleColumnOptions options = Bit(TBrambleColumnOption::coVisible));
  void AutoFitColumns(TBrambleAutoFitType fitType = TBrambleAutoFitType::smaUseColumnOption,
                      TColumnIndex rangeStartCol = NoColumn, TColumnIndex rangeEndCol = NoColumn);
  void RecalculateHeader();
  void UpdateSpringColumns();
  void RestoreColumns();
  bool InState(THeaderState s) const { return FStates & Bit(s); }
  uint16_t States() const { return FStates; }
  bool RecalculatePending() const { return FRecalculatePending; }
  TPoint TrackStart() const { return FTrackStart; }

  // Painting: the whole header strip R (header coordinates) into Target of the canvas.
  void PaintHeader(TQuillonDrawingCanvas* target, const TRect& r, TPoint targetPos, int32_t rtlOffset);
  // The strip as an engine bitmap, ready to be blitted into the top of the viewport.
  bool PaintHeaderBitmap(const TRect& r, int32_t hOffset);
  // Copies the painted strip to the window.
  void BlitHeader(class QPainter& painter, const TRect& target);

  // Event raisers.
  virtual void DoAfterAutoFitColumn(TColumnIndex column);
  virtual void DoAfterColumnWidthTracking(TColumnIndex column);
  virtual void DoAfterHeightTracking();
  virtual bool DoBeforeAutoFitColumn(TColumnIndex column, TBrambleAutoFitType& fitType);
  virtual void DoBeforeColumnWidthTracking(TColumnIndex column, TShiftState shift);
  virtual void DoBeforeHeightTracking(TShiftState shift);
  virtual void DoCanSplitterResize(TPoint p, bool& allowed);
  virtual bool DoColumnWidthDblClickResize(TColumnIndex column, TPoint p, TShiftState shift);
  virtual bool DoColumnWidthTracking(TColumnIndex column, TShiftState shift, TPoint& trackPoint, TPoint p);
  virtual QMenu* DoGetPopupMenu(TColumnIndex column, TPoint position);
  virtual bool DoHeightTracking(TPoint& p, TShiftState shift);
  virtual bool DoHeightDblClickResize(TPoint& p, TShiftState shift);

protected:
  virtual void DoSetSortColumn(TColumnIndex value);

private:
  friend class TBrambleTreeColumn;
  friend class TBrambleTreeColumns;
  friend class TBaseBrambleTree;
  void Enter(THeaderState s) { FStates = uint16_t(FStates | Bit(s)); }
  void Leave(THeaderState s) { FStates = uint16_t(FStates & ~Bit(s)); }
  bool HandleHeaderMouseMove(QMouseEvent* me);
  bool SplitterHit(TPoint p);
  void DragTo(TPoint p);
  void UpdateHoverColumn(TPoint p);
  void DetermineDownColumn(TPoint p);
  void FixedAreaChanged();
  void DrawBackground(TQuillonDrawingCanvas* c, const TRect& r, bool hot, bool pressed, bool divider);
  void PaintColumnHeader(TQuillonDrawingCanvas* c, TBrambleTreeColumn* column, const TRect& r);
  bool GroupBandShown() const;
  bool AdvancedOwnerDraw() const;

  TBaseBrambleTree* FOwner;
  std::unique_ptr<TBrambleTreeColumns> FColumns;
  TColumnIndex FAutoSizeIndex = NoColumn;
  TColor FBackground = clBtnFace;
  int32_t FDefaultHeight = 25, FHeight = 25, FMinHeight = 10, FMaxHeight = 10000;
  TColumnIndex FMainColumn = NoColumn;
  TBrambleHeaderOptions FOptions = 554;
  TColumnIndex FSortColumn = NoColumn;
  TSortDirection FSortDirection = TSortDirection::sdAscending;
  TBrambleHeaderStyle FStyle = TBrambleHeaderStyle::hsFlatButtons;
  bool FParentFont = false;
  TBrambleFixedAreaConstraints FFixedAreaConstraints;
  TImageListAttachment FImages;
  int32_t FImagesWidth = 0;
  TTreeImageCache* FPaintImageCache = nullptr;  // during a paint
  int32_t FLastHeaderWidth = -1;  // previous width for spring columns; -1 = not known
  TPoint FDragStart, FTrackStart, FTrackPoint;
  TShiftState FShiftState = 0;
  uint16_t FStates = 0;
  bool FRecalculatePending = false;
  bool FDragCursorSet = false;
};

// ---------------------------------------------------------------------------------------------
// Position cache

struct TCacheEntry {
  PBrambleNode Node = nullptr;
  uint32_t AbsoluteTop = 0;
};
using TCache = std::vector<TCacheEntry>;

// Masks of the state changes the worker asks for.
constexpr uint8_t WorkerStopValidation = 1, WorkerUseCache = 2, WorkerValidating = 4, WorkerValidationNeeded = 8;

void AcquireSharedWorker();
void ReleaseSharedWorker(TBaseBrambleTree* tree);
// For tests: whether the process currently has a worker thread.
bool SharedWorkerExists();
// For tests: stop the worker from taking the next tree until resumed.
void SharedWorkerHold(bool hold);
// For tests: whether the worker is validating this tree right now.
bool SharedWorkerValidating(TBaseBrambleTree* tree);

// ---------------------------------------------------------------------------------------------
// What a cell is painted with

struct TBrambleImageInfo {
  int32_t Index = -1;
  int32_t XPos = 0, YPos = 0;
  bool Ghosted = false;
  TCustomImageList* Images = nullptr;
};

struct TBramblePaintInfo {
  TQuillonDrawingCanvas* Canvas = nullptr;
  TBrambleInternalPaintOptions PaintOptions = 0;
  PBrambleNode Node = nullptr;
  TColumnIndex Column = NoColumn;
  TColumnPosition Position = 0;
  TRect CellRect, ContentRect;
  int32_t NodeWidth = 0;
  TAlignment Alignment = TAlignment::taLeftJustify;
  TAlignment CaptionAlignment = TAlignment::taLeftJustify;
  TBiDiMode BidiMode = TBiDiMode::bdLeftToRight;
  TPoint BrushOrigin;
  TBrambleImageInfo ImageInfo[4];
  bool Has(TBrambleInternalPaintOption o) const { return (PaintOptions & Bit(o)) != 0; }
  TBrambleImageInfo& Image(TBrambleImageInfoIndex i) { return ImageInfo[size_t(i)]; }
};

// ---------------------------------------------------------------------------------------------
// The tree

// A block of node memory: one mapped on its own (Mapping, MappedBytes), or one from the heap.
struct TBrambleNodeBlock {
  char* Memory = nullptr;  // the nodes, from the first; zeroed until they are handed out
  void* Mapping = nullptr;
  size_t MappedBytes = 0;
  // touch: every page is written once now, so that the block's first use costs no page faults.
  static TBrambleNodeBlock Make(size_t bytes, bool touch);
  void Free();
};

// Memory for many nodes made ready on any thread, allocated and touched there: a tree that then
// grows by as many rows on its own thread pays neither for the allocation nor for the first
// touch of each page (with a million rows, most of the growth). Unused, it frees its memory.
class TBrambleNodeReserve {
public:
  TBrambleNodeReserve(size_t nodeSize, size_t count);
  ~TBrambleNodeReserve() { FBlock.Free(); }
  TBrambleNodeReserve(const TBrambleNodeReserve&) = delete;
  TBrambleNodeReserve& operator=(const TBrambleNodeReserve&) = delete;
  size_t NodeSize() const { return FNodeSize; }
  size_t Count() const { return FCount; }

private:
  friend class TBaseBrambleTree;
  size_t FNodeSize, FCount;
  TBrambleNodeBlock FBlock;
};

class TBaseBrambleTree : public QAbstractScrollArea {
public:
  explicit TBaseBrambleTree(QWidget* parent = nullptr);
  ~TBaseBrambleTree() override;

  // Loading: while loading, setters store only; Loaded applies what was deferred.
  void BeginLoad();
  virtual void Loaded();
  bool Loading() const { return FLoading; }
  bool Destroying() const { return FDestroying; }
  bool HandleAllocated() const;
  void CreateHandle();  // makes sure the window exists

  // Copies the published settings of another tree (not its nodes' data).
  virtual void Assign(const TBaseBrambleTree& source);

  // ---- options and colours
  TCustomBrambleTreeOptions& TreeOptions() const { return *FOptions; }
  void SetTreeOptions(const TCustomBrambleTreeOptions& value) { value.AssignTo(*FOptions); }
  TScrollBarOptions& ScrollBarOptions() const { return *FScrollBarOptions; }
  TBrambleColors& Colors() const { return *FColors; }
  TBrambleHeader& Header() const { return *FHeader; }

  uint32_t DefaultNodeHeight() const { return FDefaultNodeHeight; }
  void SetDefaultNodeHeight(uint32_t value);
  TBrambleDensity Density() const { return FDensity; }
  void SetDensity(TBrambleDensity value);
  uint32_t AnimationDuration() const { return FAnimationDuration; }
  void SetAnimationDuration(uint32_t value);
  virtual void AutoScale();
  void AdjustLayoutForScale(int mode, double xFactor, double yFactor);
  virtual void ChangeScale(int m, int d);
  uint32_t GetRowBandIndex(PBrambleNode node);
  void RebuildRowBands();
  void MarkRowBandsDirty() { FRowBandsDirty = true; }
  virtual TPoint GetGlyphSize() const;
  int32_t Scale96ToFont(int32_t value) const;

  // ---- published settings
  TAlignment Alignment() const { return FAlignment; }
  void SetAlignment(TAlignment v);
  uint32_t AutoExpandDelay = 1000;
  uint32_t AutoScrollDelay = 1000;
  uint16_t AutoScrollInterval = 1;
  uint32_t BottomSpace() const { return FBottomSpace; }
  void SetBottomSpace(uint32_t v);
  TBrambleButtonStyle ButtonStyle() const { return FButtonStyle; }
  void SetButtonStyle(TBrambleButtonStyle v);
  uint32_t ChangeDelay = 0;
  TCheckImageKind CheckImageKind() const { return FCheckImageKind; }
  void SetCheckImageKind(TCheckImageKind v);
  TBrambleNodeAttachMode DefaultPasteMode = TBrambleNodeAttachMode::amAddChildLast;
  int32_t DragHeight = 350;
  int32_t DragWidth = 200;
  TBrambleDrawSelectionMode DrawSelectionMode = TBrambleDrawSelectionMode::smDottedRectangle;
  // Image lists of the rows: normal (and selected) images, and state images.
  TCustomImageList* Images() const { return FImages.List(); }
  void SetImages(TCustomImageList* value);
  TCustomImageList* StateImages() const { return FStateImages.List(); }
  void SetStateImages(TCustomImageList* value);
  int32_t ImagesWidth() const { return FImagesWidth; }
  void SetImagesWidth(int32_t value);
  int32_t StateImagesWidth() const { return FStateImagesWidth; }
  void SetStateImagesWidth(int32_t value);
  // The size the pictures of a list are drawn at: ImagesWidth for Images, StateImagesWidth for
  // StateImages, the list's own width for any other list; (0, 0) for none.
  TPoint GetImageSize(const TCustomImageList* list) const;
  // Engine images of the row pictures, made on the tree's canvas.
  TTreeImageCache& ImageCache();
  const std::string& EmptyListMessage() const { return FEmptyListMessage; }
  void SetEmptyListMessage(const std::string& v);
  TBrambleHintMode HintMode = TBrambleHintMode::hmTooltip;
  Qt::CursorShape HotCursor = Qt::ArrowCursor;
  TBrambleIncrementalSearch IncrementalSearch = TBrambleIncrementalSearch::isNone;
  TBrambleSearchDirection IncrementalSearchDirection = TBrambleSearchDirection::sdForward;
  TBrambleSearchStart IncrementalSearchStart = TBrambleSearchStart::ssFocusedNode;
  uint32_t IncrementalSearchTimeout = 1000;
  uint32_t Indent() const { return FIndent; }
  void SetIndent(uint32_t v);
  TBrambleLineMode LineMode() const { return FLineMode; }
  void SetLineMode(TBrambleLineMode v);
  int32_t Margin() const { return FMargin; }
  void SetMargin(int32_t v);
  TBrambleNodeAlignment NodeAlignment() const { return FNodeAlignment; }
  void SetNodeAlignment(TBrambleNodeAlignment v);
  int32_t NodeDataSize() const { return FNodeDataSize; }
  void SetNodeDataSize(int32_t value);
  uint32_t RootNodeCount() const;
  void SetRootNodeCount(uint32_t value);
  // The bytes a node of this tree takes now: what a reserve for it is made with.
  size_t NodeSize();
  // Offers memory made ready on another thread to the next growth by many rows that it holds
  // (its nodes then come from it); returns the reserve offered before when no growth took it.
  // Null withdraws the offer.
  std::shared_ptr<TBrambleNodeReserve> SetNodeReserve(std::shared_ptr<TBrambleNodeReserve> reserve);
  uint8_t SelectionBlendFactor = 128;
  uint32_t SelectionCurveRadius() const { return FSelectionCurveRadius; }
  void SetSelectionCurveRadius(uint32_t v);
  int32_t TextMargin() const { return FTextMargin; }
  void SetTextMargin(int32_t v);
  bool WantTabs = false;
  uint32_t ReservedDataSize() const { return FReservedDataSize; }

  // ---- nodes
  PBrambleNode RootNode() const { return FRoot; }
  uint32_t VisibleCount() const { return FVisibleCount; }
  uint32_t TotalCount() const { return FRoot->TotalCount - 1; }
  uint32_t ChildCount(PBrambleNode node) const;
  void SetChildCountOf(PBrambleNode node, uint32_t value);
  uint32_t NodeHeight(PBrambleNode node);
  void SetNodeHeight(PBrambleNode node, uint32_t value);
  bool IsVisible(PBrambleNode node);
  void SetVisible(PBrambleNode node, bool value);
  bool FullyVisible(PBrambleNode node) const { return IsFullyVisible(node); }
  bool IsFullyVisible(PBrambleNode node) const;
  bool IsVisiblePath(PBrambleNode node) const;
  bool Expanded(PBrambleNode node) const { return node && node->Has(TBrambleNodeState::nsExpanded); }
  void SetExpanded(PBrambleNode node, bool value);
  bool Selected(PBrambleNode node) const { return node && node->Has(TBrambleNodeState::nsSelected); }
  void SetSelected(PBrambleNode node, bool value);
  uint32_t SelectionCount() const { return uint32_t(FSelection.size()); }
  // The selected nodes in address order.
  const std::vector<PBrambleNode>& Selection() const { return FSelection; }
  virtual void AddToSelection(PBrambleNode node);
  virtual void AddToSelection(PBrambleNode* newItems, int32_t newLength, bool forceInsert = false);
  // Adds without repainting or change notification; true when at least one node was added.
  bool AddToSelectionCore(PBrambleNode* newItems, int32_t newLength, bool forceInsert);
  virtual void RemoveFromSelection(PBrambleNode node);
  // Unselects and marks the entry; the caller packs the selection afterwards.
  virtual void RemoveFromSelectionCore(PBrambleNode node);
  virtual void ClearSelectionCore();
  void ClearSelection();
  void SelectAll(bool visibleOnly);
  virtual void SelectNodes(PBrambleNode startNode, PBrambleNode endNode, bool addOnly);
  virtual void ToggleSelection(PBrambleNode startNode, PBrambleNode endNode);
  virtual void UnselectNodes(PBrambleNode startNode, PBrambleNode endNode);
  virtual bool FindNodeInSelection(PBrambleNode p, int32_t& index, int32_t lowBound = -1, int32_t highBound = -1);
  virtual void DoRemoveFromSelection(PBrambleNode node);
  // The selection change of a click (the mouse handling decides about clearing first).
  void ApplyClickSelection(PBrambleNode lastFocused, PBrambleNode newNode, TShiftState shift, bool dragPending);
  // Rubber band: moves its moving corner to the client point; true when it changed.
  virtual bool CalculateSelectionRect(int32_t x, int32_t y);
  // Applies the rubber band; true when the selection changed.
  bool ApplyBandSelection(int32_t x, int32_t y);
  TShiftState DrawSelShiftState = 0;
  TRect LastSelRect() const { return FLastSelRect; }
  std::function<void(TBaseBrambleTree*, PBrambleNode)> OnAddToSelection;
  std::function<void(TBaseBrambleTree*, PBrambleNode)> OnRemoveFromSelection;
  // With toAlwaysSelectNode: selects the fallback node (or, with focus, the first visible one)
  // when nothing is selected.
  virtual void EnsureNodeSelected(bool considerChildrenAbove = false);
  // With toAlwaysSelectNode: the node to select once the selection becomes empty, a neighbour
  // of Node (next sibling, previous sibling, parent below the top level, first child).
  virtual void UpdateFallbackFocus(PBrambleNode node);
  PBrambleNode FallbackFocusNode() const { return FFallbackFocusNode; }

  virtual PBrambleNode AddChild(PBrambleNode parent, void* userData = nullptr);
  virtual void InitNode(PBrambleNode node);
  virtual void InitChildren(PBrambleNode node);
  virtual void ReinitNode(PBrambleNode node, bool recursive);
  virtual void ReinitChildren(PBrambleNode node, bool recursive);
  virtual void ResetNode(PBrambleNode node);
  void DeleteNode(PBrambleNode node, bool reindex = true);
  void DeleteChildren(PBrambleNode node, bool resetHasChildren = false);
  virtual void DeleteSelectedNodes();
  virtual void Clear();
  void MoveTo(PBrambleNode source, PBrambleNode target, TBrambleNodeAttachMode mode, bool childrenOnly);
  // Whoever copies a node asks first (Target null means the root) and reports the copy after.
  virtual bool DoNodeCopying(PBrambleNode node, PBrambleNode target);
  virtual void DoNodeCopied(PBrambleNode node);
  std::function<void(TBaseBrambleTree*, PBrambleNode, PBrambleNode, bool&)> OnNodeCopying;
  std::function<void(TBaseBrambleTree*, PBrambleNode)> OnNodeCopied;
  void* GetNodeData(PBrambleNode node);
  template <class T> T* GetNodeData(PBrambleNode node) { return static_cast<T*>(GetNodeData(node)); }
  virtual uint32_t ReserveInternalData(uint32_t size);
  virtual void ToggleNode(PBrambleNode node);
  virtual void FullExpand(PBrambleNode node = nullptr);
  virtual void FullCollapse(PBrambleNode node = nullptr);
  // Expands the node's ancestors and scrolls its row to the top, or its bottom to the client bottom.
  void SetTopNode(PBrambleNode node);
  void SetBottomNode(PBrambleNode node);
  // Runs Step (index, pixels) until Steps pixels are done, spread over Duration milliseconds.
  virtual void Animate(uint32_t steps, uint32_t duration, const std::function<bool(uint32_t, uint32_t)>& step);

  // The toggle animation: one or two bands of the client area (viewport coordinates) slide up
  // or down while a node opens or closes; band 2 moves ScaleFactor pixels per pixel of band 1,
  // the rounding remainder carried over in Missed.
  enum class TToggleAnimationMode : uint8_t { tamScrollUp, tamScrollDown, tamNoScroll };
  struct TToggleAnimationData {
    TRect R1, R2;
    TToggleAnimationMode Mode1 = TToggleAnimationMode::tamNoScroll, Mode2 = TToggleAnimationMode::tamNoScroll;
    double ScaleFactor = 0;
    double Missed = 0;
  };
  // Moves the bands by one step of StepSize pixels; the strips they uncover show the background.
  bool ToggleStep(uint32_t step, int32_t stepSize, TToggleAnimationData& data);

  virtual void BeginUpdate();
  virtual void EndUpdate();
  int32_t UpdateCount() const { return FUpdateCount; }
  void StartOperation(TBrambleOperationKind kind);
  void EndOperation(TBrambleOperationKind kind);
  virtual void DoStartOperation(TBrambleOperationKind kind);
  virtual void DoEndOperation(TBrambleOperationKind kind);
  bool OperationCanceled() const { return FOperationCanceled && FOperationCount > 0; }
  void CancelOperation() { FOperationCanceled = true; }
  virtual void Sort(PBrambleNode node, TColumnIndex column, TSortDirection direction, bool doInit = true);
  virtual void SortTree(TColumnIndex column, TSortDirection direction, bool doInit = true);
  // The owner's order of two nodes (OnCompareNodes); 0 without a handler.
  virtual int32_t DoCompare(PBrambleNode node1, PBrambleNode node2, TColumnIndex column);
  // Whether DoCompare can order anything (a descendant that overrides DoCompare says so here).
  virtual bool HasComparison() const { return bool(OnCompareNodes); }
  std::function<void(TBaseBrambleTree*, PBrambleNode, PBrambleNode, TColumnIndex, int32_t&)> OnCompareNodes;

  // ---- states
  TBrambleTreeStates TreeStates() const;
  bool InState(TBrambleTreeState s) const { return (TreeStates() & Bit(s)) != 0; }
  virtual void DoStateChange(TBrambleTreeStates enter, TBrambleTreeStates leave = 0);

  // ---- notifications
  virtual void NotifyChange(bool structureChange, PBrambleNode node, TChangeReason reason);
  virtual void Change(PBrambleNode node);
  virtual void StructureChange(PBrambleNode node, TChangeReason reason);
  // One action of the user's (a press, a release, a key) may change the selection in several
  // steps, such as emptying it and selecting the node again: between HoldChanges and the matching
  // ReleaseChanges its changes are noted only, and reach OnChange as one change when the
  // outermost hold ends (at once, or after ChangeDelay). Changes in synch mode are not held.
  // A release while an exception unwinds (deliver false) leaves the change noted for the next one.
  // A handler that runs an event loop of its own meanwhile (a modal dialog) is not held up: what
  // the action held so far is told as that loop runs, and the changes made inside the loop are
  // told as they come.
  void HoldChanges();
  void ReleaseChanges(bool deliver = true);
  bool ChangesHeld() const;
  PBrambleNode LastChangedNode() const { return FLastChangedNode; }

  // ---- check states
  bool ChangeCheckState(PBrambleNode node, TCheckState value);
  void TrySetCheckState(PBrambleNode node, TCheckState newState);
  virtual bool ParentAllowsCheck(PBrambleNode node, TCheckState newCheckState);
  virtual void DoCheckClick(PBrambleNode node, TCheckState newCheckState);
  virtual void DoChecked(PBrambleNode node);
  virtual bool DoChecking(PBrambleNode node, TCheckState& newCheckState);
  virtual TCheckState NextCheckState(TCheckType checkType, TCheckState checkState) const;
  TCheckState CheckState(PBrambleNode node) const { return node ? node->CheckState : TCheckState::csUncheckedNormal; }
  void SetCheckState(PBrambleNode node, TCheckState value) { if (node && node != FRoot) DoCheckClick(node, value); }
  TCheckType CheckType(PBrambleNode node) const { return node ? node->CheckType : TCheckType::ctNone; }
  void SetCheckType(PBrambleNode node, TCheckType value);
  uint32_t CheckPropagationDepth() const { return FCheckPropagationCount; }

  // ---- navigation
  PBrambleNode GetFirst(bool considerChildrenAbove = false);
  PBrambleNode GetFirstNoInit(bool considerChildrenAbove = false) const;
  PBrambleNode GetNext(PBrambleNode node, bool considerChildrenAbove = false);
  PBrambleNode GetNextNoInit(PBrambleNode node, bool considerChildrenAbove = false) const;
  PBrambleNode GetPrevious(PBrambleNode node, bool considerChildrenAbove = false);
  PBrambleNode GetPreviousNoInit(PBrambleNode node, bool considerChildrenAbove = false) const;
  PBrambleNode GetLast(PBrambleNode node = nullptr, bool considerChildrenAbove = false);
  PBrambleNode GetLastNoInit(PBrambleNode node = nullptr, bool considerChildrenAbove = false) const;
  PBrambleNode GetFirstChild(PBrambleNode node);
  PBrambleNode GetLastChild(PBrambleNode node);
  PBrambleNode GetLastChildNoInit(PBrambleNode node) const;
  PBrambleNode GetNextSibling(PBrambleNode node);
  PBrambleNode GetPreviousSibling(PBrambleNode node);
  PBrambleNode GetNextVisibleSibling(PBrambleNode node, bool includeFiltered = false);
  PBrambleNode GetNextVisibleSiblingNoInit(PBrambleNode node, bool includeFiltered = false) const;
  PBrambleNode GetPreviousVisibleSibling(PBrambleNode node, bool includeFiltered = false);
  PBrambleNode GetPreviousVisibleSiblingNoInit(PBrambleNode node, bool includeFiltered = false) const;
  PBrambleNode GetFirstVisible(PBrambleNode node = nullptr, bool considerChildrenAbove = true, bool includeFiltered = false);
  PBrambleNode GetFirstVisibleNoInit(PBrambleNode node = nullptr, bool considerChildrenAbove = true, bool includeFiltered = false) const;
  PBrambleNode GetFirstVisibleChild(PBrambleNode node, bool includeFiltered = false);
  PBrambleNode GetFirstVisibleChildNoInit(PBrambleNode node, bool includeFiltered = false) const;
  PBrambleNode GetNextVisible(PBrambleNode node, bool considerChildrenAbove = true);
  PBrambleNode GetNextVisibleNoInit(PBrambleNode node, bool considerChildrenAbove = true) const;
  PBrambleNode GetPreviousVisible(PBrambleNode node, bool considerChildrenAbove = true);
  PBrambleNode GetPreviousVisibleNoInit(PBrambleNode node, bool considerChildrenAbove = true) const;
  PBrambleNode GetLastVisible(PBrambleNode node = nullptr, bool considerChildrenAbove = true, bool includeFiltered = false);
  PBrambleNode GetLastVisibleNoInit(PBrambleNode node = nullptr, bool considerChildrenAbove = true, bool includeFiltered = false) const;
  PBrambleNode GetFirstSelected(bool considerChildrenAbove = false);
  PBrambleNode GetNextSelected(PBrambleNode node, bool considerChildrenAbove = false);
  PBrambleNode GetFirstChecked(TCheckState state = TCheckState::csCheckedNormal, bool considerChildrenAbove = false);
  PBrambleNode GetNextChecked(PBrambleNode node, TCheckState state = TCheckState::csCheckedNormal, bool considerChildrenAbove = false);
  PBrambleNode GetFirstInitialized(bool considerChildrenAbove = false) const;
  PBrambleNode GetNextInitialized(PBrambleNode node, bool considerChildrenAbove = false) const;
  PBrambleNode GetFirstLeaf();
  PBrambleNode GetNextLeaf(PBrambleNode node);
  PBrambleNode GetFirstLevel(uint32_t nodeLevel);
  PBrambleNode GetNextLevel(PBrambleNode node, uint32_t nodeLevel);
  uint32_t GetNodeLevel(PBrambleNode node) const;
  PBrambleNode GetVisibleParent(PBrambleNode node, bool includeFiltered = false) const;
  bool HasAsParent(PBrambleNode node, PBrambleNode potentialParent) const;
  bool IsEffectivelyFiltered(PBrambleNode node) const;
  bool IsEffectivelyVisible(PBrambleNode node) const;
  std::vector<PBrambleNode> GetSortedSelection(bool resolve);
  void InitRecursive(PBrambleNode node, bool recursive = true);
  void InitChildrenRecursive(PBrambleNode node, bool recursive = true);
  int32_t CompareTreeOrder(PBrambleNode node1, PBrambleNode node2, bool considerChildrenAbove) const;
  uint32_t CountVisibleChildren(PBrambleNode node) const;

  // Collects a walk into a vector (the enumeration records): Nodes, SelectedNodes, VisibleNodes.
  std::vector<PBrambleNode> Nodes(bool considerChildrenAbove = false);
  std::vector<PBrambleNode> SelectedNodes(bool considerChildrenAbove = false);
  std::vector<PBrambleNode> VisibleNodes(PBrambleNode node = nullptr, bool considerChildrenAbove = true, bool includeFiltered = false);

  // ---- position cache
  virtual void ValidateCache();
  void InvalidateCache();
  void StopCacheValidation();
  virtual bool DoValidateCache();  // worker thread
  bool StopRequested() const;
  // For tests: called on the worker thread before each node a validation walks, with the number
  // of nodes walked before it, so that a test can hold the worker in the middle of a validation
  // instead of racing it. Set before the tree is queued.
  std::function<void(uint32_t walked)> OnValidationStep;
  void ApplyStateMasks(uint8_t enterStates, uint8_t leaveStates);  // worker thread
  PBrambleNode FindInPositionCache(PBrambleNode node, uint32_t& currentPos) const;
  PBrambleNode FindInPositionCache(uint32_t position, uint32_t& currentPos) const;
  const TCache& PositionCache() const { return FPositionCache; }
  // The node whose row covers Y (content coordinates, Relative adds the scroll offset) and its top.
  PBrambleNode GetNodeAt(int32_t x, int32_t y, bool relative, int32_t& nodeTop);
  // Top of a visible node's row in content coordinates (through the cache when it is usable).
  uint32_t GetNodeTop(PBrambleNode node);

  // ---- geometry used by the header and columns
  TRect HeaderRect() const { return FHeaderRect; }
  virtual void UpdateHeaderRect();
  int32_t ClientWidth() const;
  int32_t ClientHeight() const;  // below the header
  int32_t OffsetX() const { return FOffsetX; }
  int32_t OffsetY() const { return FOffsetY; }
  int32_t EffectiveOffsetX() const { return FOffsetX; }
  int32_t RangeX() const { return FRangeX; }
  int32_t RangeY() const { return FRangeY; }
  bool UseRightToLeftAlignment() const { return false; }
  bool IsVerticalScrollBarOnLeft() const { return false; }
  virtual void UpdateScrollBars(bool doRepaint);
  void UpdateVerticalRange();
  void UpdateHorizontalRange();
  void UpdateHorizontalScrollBar(bool doRepaint);
  void UpdateVerticalScrollBar(bool doRepaint);
  void InvalidateTree() { if (viewport()) viewport()->update(); }
  virtual void InvalidateNode(PBrambleNode node);
  void InvalidateBelow(PBrambleNode node);
  void InvalidateColumn(TColumnIndex column);
  void RecreateWnd();
  TColumnIndex FocusedColumn() const { return FFocusedColumn; }
  void SetFocusedColumn(TColumnIndex value);
  PBrambleNode FocusedNode() const { return FFocusedNode; }
  void SetFocusedNode(PBrambleNode value);
  virtual void SetFocusedNodeAndColumn(PBrambleNode node, TColumnIndex column);
  virtual void DoFocusNode(PBrambleNode node, bool ask);
  virtual bool DoFocusChanging(PBrambleNode oldNode, PBrambleNode newNode, TColumnIndex oldColumn, TColumnIndex newColumn);
  virtual void DoFocusChange(PBrambleNode node, TColumnIndex column);
  virtual void EnsureNodeFocused();
  PBrambleNode RangeAnchor() const { return FRangeAnchor; }
  virtual void ResetRangeAnchor();
  TTreeRenderer& Renderer() const { return *FRenderer; }
  // The engine canvas the tree paints with: its own default canvas, or one set from outside
  // (not owned; null returns to the default).
  class TQuillonCanvas* CanvasTarget() const;
  void SetCanvasTarget(class TQuillonCanvas* canvas) { FExternalCanvas = canvas; }
  virtual int32_t GetMaxColumnWidth(TColumnIndex column, bool useSmartColumnWidth = false);
  // The image of a cell: OnGetImageIndexEx (which may name another list) or OnGetImageIndex;
  // returns the list to draw from, null for the default one.
  virtual TCustomImageList* DoGetImageIndex(PBrambleNode node, TBrambleImageKind kind, TColumnIndex column,
                                            bool& ghosted, int32_t& index);
  // The text that describes a node's image of that kind in the column (OnGetImageText).
  virtual void DoGetImageText(PBrambleNode node, TBrambleImageKind kind, TColumnIndex column, std::string& imageText);
  std::function<void(TBaseBrambleTree*, PBrambleNode, TBrambleImageKind, TColumnIndex, std::string&)> OnGetImageText;
  // Initialises the node when needed and asks for its image of that kind in the column.
  virtual bool HasImage(PBrambleNode node, TBrambleImageKind kind, TColumnIndex column);
  // The margin OnBeforeCellPaint keeps around a cell's content (asked in cpmGetContentMargin).
  virtual TPoint DoGetCellContentMargin(
      PBrambleNode node, TColumnIndex column,
      TBrambleCellContentMarginType kind = TBrambleCellContentMarginType::ccmtAllSides,
      TQuillonDrawingCanvas* canvas = nullptr);
  // The rectangle of a row, a cell or (TextOnly) a cell's text, in client coordinates with the
  // header strip included; empty for a row that is not shown.
  TRect GetDisplayRect(PBrambleNode node, TColumnIndex column, bool textOnly, bool unclipped = false,
                       bool applyCellContentMargin = false);
  // A drawing canvas on the tree's engine canvas for measuring outside of paints.
  TQuillonDrawingCanvas* MeasuringCanvas();
  virtual int32_t DoGetNodeWidth(PBrambleNode, TColumnIndex) { return 0; }
  virtual int32_t DoGetNodeExtraWidth(PBrambleNode, TColumnIndex) { return 0; }
  virtual void DoColumnResize(TColumnIndex column);
  virtual void MainColumnChanged() {}
  // Check boxes: 16 pixels at 96 dpi, or the style's indicator with ckSystem while themes are used.
  TPoint CheckImageSize() const;

  // ---- painting
  TColor Color() const { return FColor; }
  void SetColor(TColor value);
  // Paints UpdateRect (viewport coordinates) through the engine bitmap onto the painter.
  virtual void Paint(class QPainter* painter);
  TRect UpdateRect() const { return FUpdateRect; }
  float PaintScale() const { return FScale; }
  // Paints the content area Window (content coordinates) so that its top-left lands at Target
  // of the canvas.
  virtual void PaintTree(TQuillonDrawingCanvas* canvas, const TRect& window, TPoint target,
                         TBrambleInternalPaintOptions options);
  // The content of a cell; the string tree draws its text here.
  virtual void DoPaintNode(TBramblePaintInfo& paintInfo);
  // The owner's part in painting, each step through its own operation.
  virtual void DoBeforePaint(TQuillonDrawingCanvas* canvas);
  virtual void DoAfterPaint(TQuillonDrawingCanvas* canvas);
  // True when the owner drew the row itself, so that its cells are skipped.
  virtual bool DoBeforeItemPaint(TQuillonDrawingCanvas* canvas, PBrambleNode node, const TRect& itemRect);
  virtual void DoAfterItemPaint(TQuillonDrawingCanvas* canvas, PBrambleNode node, const TRect& itemRect);
  virtual void DoBeforeItemErase(TQuillonDrawingCanvas* canvas, PBrambleNode node, const TRect& itemRect,
                                 TColor& itemColor, TBrambleEraseAction& eraseAction);
  virtual void DoAfterItemErase(TQuillonDrawingCanvas* canvas, PBrambleNode node, const TRect& itemRect);
  virtual void DoBeforeCellPaint(TQuillonDrawingCanvas* canvas, PBrambleNode node, TColumnIndex column,
                                 TBrambleCellPaintMode cellPaintMode, const TRect& cellRect, TRect& contentRect);
  virtual void DoAfterCellPaint(TQuillonDrawingCanvas* canvas, PBrambleNode node, TColumnIndex column,
                                const TRect& cellRect);
  // True when the owner painted the area below the rows itself.
  virtual bool DoPaintBackground(TQuillonDrawingCanvas* canvas, const TRect& r);
  virtual void DoBeforeDrawTreeLine(PBrambleNode node, int32_t level, int32_t& posX);
  void PaintItemBackground(TBramblePaintInfo& paintInfo, TRect r);
  virtual void PaintCellBackground(TBramblePaintInfo& paintInfo);
  virtual void PaintTreeLines(TBramblePaintInfo& paintInfo, int32_t vAlign, int32_t indentSize,
                              const std::vector<TBrambleLineType>& lineImage);
  void DrawLineImage(TBramblePaintInfo& paintInfo, int32_t x, int32_t y, int32_t h, int32_t vAlign,
                     TBrambleLineType style, bool reverse);
  virtual void PaintNodeButton(TQuillonDrawingCanvas* canvas, PBrambleNode node, TColumnIndex column, const TRect& r,
                               int32_t buttonX, int32_t buttonY, TBiDiMode bidiMode);
  virtual void PaintCheckImage(TQuillonDrawingCanvas* canvas, const TBrambleImageInfo& imageInfo, bool selected);
  virtual void PaintImage(TBramblePaintInfo& paintInfo, TBrambleImageInfoIndex infoIndex, bool doOverlay);
  virtual void PaintBandRectangle(TQuillonDrawingCanvas* canvas, const TRect& r);
  virtual void DrawDottedHLine(TBramblePaintInfo& paintInfo, int32_t left, int32_t right, int32_t y);
  virtual void DrawDottedVLine(TBramblePaintInfo& paintInfo, int32_t top, int32_t bottom, int32_t x);
  virtual void DoPaintDropMark(TQuillonDrawingCanvas* canvas, PBrambleNode node, const TRect& r);
  virtual int32_t GetCheckImage(PBrambleNode node, TCheckType imgCheckType = TCheckType::ctCheckBox,
                                TCheckState imgCheckState = TCheckState::csUncheckedNormal, bool imgEnabled = true);
  virtual void GetImageIndex(TBramblePaintInfo& paintInfo, TBrambleImageKind kind, TBrambleImageInfoIndex infoIndex,
                             TCustomImageList* defaultImages);
  // The line pieces of a row, one per level shown; the result counts the selected ancestors.
  int32_t ComputeLineImages(PBrambleNode node, std::vector<TBrambleLineType>& lineImage);
  virtual bool DoGetCellIsEmpty(PBrambleNode node, TColumnIndex column);
  std::function<void(TBaseBrambleTree*, PBrambleNode, TColumnIndex, bool&)> OnGetCellIsEmpty;
  // The column painted after the cell of PaintInfo (the next visible one); a descendant may
  // widen the cell over the columns it skips.
  virtual void NextPaintColumn(TBramblePaintInfo& paintInfo, TColumnIndex& nextColumn);
  void RepaintNode(PBrambleNode node);
  // The engine bitmap the rows are painted into.
  TQuillonBitmap* PaintBitmap() const { return FPaintBitmap.get(); }
  // Drag-over feedback and hot tracking as painting shows them.
  PBrambleNode DropTargetNode() const { return FDropTargetNode; }
  void SetDropTarget(PBrambleNode node, TBrambleDropMode mode);
  TBrambleDropMode LastDropMode() const { return FLastDropMode; }
  PBrambleNode HotNode() const { return FCurrentHotNode; }
  void SetHotNode(PBrambleNode node, bool overButton);
  // The rubber band in content coordinates, from its anchor to the mouse.
  TRect SelectionRect() const { return FNewSelRect; }
  void SetSelectionRect(const TRect& r) { FNewSelRect = r; }

  // ---- mouse
  // The message of a Qt mouse event (client coordinates of the viewport).
  static TBrambleMouseMessage MouseMessage(const QMouseEvent& event);
  virtual void GetHitTestInfoAt(int32_t x, int32_t y, bool relative, THitInfo& hitInfo);
  virtual void ClassifyHitLTR(THitInfo& hitInfo, int32_t offset, int32_t right, TAlignment alignment);
  virtual void ClassifyHitRTL(THitInfo& hitInfo, int32_t offset, int32_t right, TAlignment alignment);
  // The hit regions of a row's content along the direction it is laid out in.
  void ClassifyHitAlong(THitInfo& hitInfo, int32_t pos, int32_t width, TAlignment alignment, THitPositions before,
                        THitPositions after);
  virtual void HandleMouseDown(TBrambleMouseMessage& message, const THitInfo& hitInfo);
  virtual void HandleMouseUp(TShiftState keys, const THitInfo& hitInfo);
  virtual void HandleMouseDblClick(TBrambleMouseMessage& message, const THitInfo& hitInfo);
  virtual void HandleMouseMove(TShiftState shift, int32_t x, int32_t y);
  virtual void TrackHotNode(int32_t x, int32_t y);
  virtual bool DoCanSplitterResizeNode(TPoint p, PBrambleNode node, TColumnIndex column);
  // The cursor the mouse shows over the node area (OnGetCursor may change it).
  virtual void DoGetCursor(Qt::CursorShape& cursor);
  std::function<void(TBaseBrambleTree*, Qt::CursorShape&)> OnGetCursor;
  virtual bool DoNodeHeightTracking(PBrambleNode node, TColumnIndex column, TShiftState shift, TPoint& trackPoint, TPoint p);
  virtual bool DoNodeHeightDblClickResize(PBrambleNode node, TColumnIndex column, TShiftState shift, TPoint p);
  virtual void DoHotChange(PBrambleNode oldNode, PBrambleNode newNode);
  virtual bool DoBeforeDrag(PBrambleNode node, TColumnIndex column);
  virtual void DoNodeClick(const THitInfo& hitInfo);
  virtual void DoNodeDblClick(const THitInfo& hitInfo);
  virtual void DoColumnClick(TColumnIndex column, TShiftState shift);
  virtual void DoColumnDblClick(TColumnIndex column, TShiftState shift);
  virtual QMenu* DoGetPopupMenu(PBrambleNode node, TColumnIndex column, TPoint p);
  virtual bool HasPopupMenu(PBrambleNode node, TColumnIndex column, TPoint p);
  TColumnIndex HotColumn() const { return FHotColumn; }
  bool HotButton() const { return FHotNodeButtonHit; }
  PBrambleNode CheckNode() const { return FCheckNode; }
  TBrambleDragMode DragMode = TBrambleDragMode::dmManual;
  QPointer<QMenu> PopupMenu;  // the control's own menu; null once the menu is destroyed
  // Autoscroll near the edges during a rubber band or a drag.
  virtual bool CanAutoScroll();
  virtual TScrollDirections AutoScrollDirections(int32_t x, int32_t y);
  virtual void DoAutoScroll(int32_t x, int32_t y);
  virtual void DoTimerScroll();
  // The mouse position the autoscroll step reads (client coordinates); tests may set it.
  std::function<TPoint()> MousePosition;

  // ---- keyboard
  static TBrambleKeyMessage KeyMessage(const QKeyEvent& event);
  // False from the handler skips the tree's own key handling.
  virtual bool DoKeyAction(int& key, TShiftState& shift);
  virtual void HandleKeyDown(TBrambleKeyMessage& message);
  virtual void HandleKeyUp(const TBrambleKeyMessage& message);
  std::function<void(TBaseBrambleTree*, int&, TShiftState&, bool&)> OnKeyAction;

  // ---- incremental search
  // One search step for the text of a key event (a backspace is "\b").
  virtual void IncrementalSearchStep(const std::string& character);
  // 0 when the node matches the text.
  virtual int32_t DoIncrementalSearch(PBrambleNode node, const std::string& text);
  // Ends a running search (the timeout).
  void EndIncrementalSearch();
  const std::string& SearchBuffer() const { return FSearchBuffer; }
  PBrambleNode LastSearchNode() const { return FLastSearchNode; }
  std::function<void(TBaseBrambleTree*, PBrambleNode, const std::string&, int32_t&)> OnIncrementalSearch;

  // ---- scrolling
  int32_t VisibleOffsetX() const;
  void SetOffsetX(int32_t value);
  void SetOffsetY(int32_t value);
  void SetOffsetXY(TPoint value, TOffsetUpdateOptions options = DefaultScrollUpdateFlags, const TRect* clipRect = nullptr);
  virtual bool ApplyOffsets(TPoint value, TOffsetUpdateOptions options, const TRect* clipRect = nullptr);
  virtual void DoScroll(int32_t deltaX, int32_t deltaY);
  bool ScrollIntoView(PBrambleNode node, bool center, bool horizontally = false);
  bool ScrollIntoView(TColumnIndex column, bool center);
  PBrambleNode TopNode();
  PBrambleNode BottomNode();
  virtual int32_t GetMaxRightExtend();
  void UpdateRanges();
  virtual void DoShowScrollBar(TBrambleScrollBar bar, bool show);
  void ShowScrollBarCached(TBrambleScrollBar bar, bool show, uint8_t& state);
  uint8_t ScrollBarState(TBrambleScrollBar bar) const { return bar == TBrambleScrollBar::sbHorizontal ? FHorzBarState : FVertBarState; }

  // ---- events (Sender first; raised only by the Do... operations)
  std::function<void(TBaseBrambleTree*, TBrambleTreeStates, TBrambleTreeStates)> OnStateChange;
  std::function<void(TBaseBrambleTree*, PBrambleNode)> OnChange;
  std::function<void(TBaseBrambleTree*, PBrambleNode, TChangeReason)> OnStructureChange;
  std::function<void(TBaseBrambleTree*, TBrambleUpdateState)> OnUpdating;
  std::function<void(TBaseBrambleTree*, PBrambleNode, PBrambleNode, TBrambleNodeInitStates&)> OnInitNode;
  std::function<void(TBaseBrambleTree*, PBrambleNode, uint32_t&)> OnInitChildren;
  std::function<void(TBaseBrambleTree*, PBrambleNode)> OnFreeNode;
  std::function<void(TBaseBrambleTree*, PBrambleNode)> OnResetNode;
  std::function<void(TBaseBrambleTree*, PBrambleNode, PBrambleNode, bool&)> OnNodeMoving;
  std::function<void(TBaseBrambleTree*, PBrambleNode)> OnNodeMoved;
  std::function<void(TBaseBrambleTree*, PBrambleNode, TCheckState&, bool&)> OnChecking;
  std::function<void(TBaseBrambleTree*, PBrambleNode)> OnChecked;
  std::function<void(TBaseBrambleTree*, PBrambleNode, bool&)> OnExpanding;
  std::function<void(TBaseBrambleTree*, PBrambleNode, bool&)> OnCollapsing;
  std::function<void(TBaseBrambleTree*, PBrambleNode)> OnExpanded;
  std::function<void(TBaseBrambleTree*, PBrambleNode)> OnCollapsed;
  std::function<void(TBaseBrambleTree*, int32_t&)> OnGetNodeDataSize;
  std::function<void(TBaseBrambleTree*, TQuillonDrawingCanvas*, PBrambleNode, TColumnIndex, TBrambleCellPaintMode,
                     const TRect&, TRect&)> OnBeforeCellPaint;
  std::function<void(TBaseBrambleTree*, PBrambleNode, TBrambleImageKind, TColumnIndex, bool&, int32_t&)> OnGetImageIndex;
  std::function<void(TBaseBrambleTree*, PBrambleNode, TBrambleImageKind, TColumnIndex, bool&, int32_t&,
                     TCustomImageList*&)> OnGetImageIndexEx;
  std::function<void(TBaseBrambleTree*, PBrambleNode, int32_t&)> OnMeasureItem;
  std::function<void(TBaseBrambleTree*, TBrambleOperationKind)> OnStartOperation;
  std::function<void(TBaseBrambleTree*, TBrambleOperationKind)> OnEndOperation;
  std::function<void(TBrambleHeader*, TColumnIndex)> OnColumnResize;
  // Header events.
  std::function<void(TBrambleHeader*, const TBrambleHeaderHitInfo&)> OnHeaderClick;
  std::function<void(TBrambleHeader*, const TBrambleHeaderHitInfo&)> OnHeaderDblClick;
  std::function<void(TBrambleHeader*, TMouseButton, TShiftState, int32_t, int32_t)> OnHeaderMouseDown;
  std::function<void(TBrambleHeader*, TMouseButton, TShiftState, int32_t, int32_t)> OnHeaderMouseUp;
  std::function<void(TBrambleHeader*, TShiftState, int32_t, int32_t)> OnHeaderMouseMove;
  std::function<void(TBrambleHeader*, TColumnIndex, bool&)> OnHeaderDragging;
  std::function<void(TBrambleHeader*, TColumnIndex, TColumnPosition)> OnHeaderDragged;
  std::function<void(TBrambleHeader*, TColumnIndex, TPoint)> OnHeaderDraggedOut;
  std::function<void(TBrambleHeader*, TPoint, TColumnIndex, bool&)> OnCanSplitterResizeColumn;
  std::function<void(TBrambleHeader*, TPoint, bool&)> OnCanSplitterResizeHeader;
  std::function<void(TBrambleHeader*, TColumnIndex, TShiftState)> OnBeforeColumnWidthTracking;
  std::function<void(TBrambleHeader*, TColumnIndex, TShiftState, TPoint&, TPoint, bool&)> OnColumnWidthTracking;
  std::function<void(TBrambleHeader*, TColumnIndex)> OnAfterColumnWidthTracking;
  std::function<void(TBrambleHeader*, TShiftState)> OnBeforeHeaderHeightTracking;
  std::function<void(TBrambleHeader*, TPoint&, TShiftState, bool&)> OnHeaderHeightTracking;
  std::function<void(TBrambleHeader*)> OnAfterHeaderHeightTracking;
  std::function<void(TBrambleHeader*, TPoint&, TShiftState, bool&)> OnHeaderHeightDblClickResize;
  std::function<void(TBrambleHeader*, TColumnIndex, TShiftState, TPoint, bool&)> OnColumnWidthDblClickResize;
  std::function<void(TBrambleHeader*, Qt::CursorShape&)> OnGetHeaderCursor;
  std::function<void(TBrambleHeader*, TColumnIndex, TPoint, QMenu*&)> OnGetPopupMenu;
  std::function<void(TBrambleHeader*, TBrambleAutoFitType&)> OnBeforeAutoFitColumns;
  std::function<void(TBrambleHeader*, TColumnIndex, TBrambleAutoFitType&, bool&)> OnBeforeAutoFitColumn;
  std::function<void(TBrambleHeader*, TColumnIndex)> OnAfterAutoFitColumn;
  std::function<void(TBrambleHeader*)> OnAfterAutoFitColumns;
  std::function<void(TBrambleHeader*, TQuillonDrawingCanvas*, TBrambleTreeColumn*, const TRect&, bool, bool, bool)> OnHeaderDraw;
  std::function<void(TBrambleHeader*, THeaderPaintInfo&, THeaderPaintElements&)> OnHeaderDrawQueryElements;
  std::function<void(TBrambleHeader*, THeaderPaintInfo&, THeaderPaintElements)> OnAdvancedHeaderDraw;
  std::function<void(TBrambleHeader*, TColumnIndex, bool&)> OnBeforeGetMaxColumnWidth;
  std::function<void(TBrambleHeader*, TColumnIndex, int32_t&)> OnAfterGetMaxColumnWidth;
  // The header raises its mouse and painting events through these operations of its tree.
  virtual void DoHeaderClick(const TBrambleHeaderHitInfo& hitInfo);
  virtual void DoHeaderDblClick(const TBrambleHeaderHitInfo& hitInfo);
  virtual void DoHeaderDragged(TColumnIndex column, TColumnPosition oldPosition);
  virtual void DoHeaderDraggedOut(TColumnIndex column, TPoint dropPosition);
  // Whether the column may be dragged (Allowed starts true).
  virtual bool DoHeaderDragging(TColumnIndex column);
  virtual void DoHeaderDraw(TQuillonDrawingCanvas* canvas, TBrambleTreeColumn* column, const TRect& r, bool hover,
                            bool pressed, bool dropMark);
  virtual void DoHeaderDrawQueryElements(THeaderPaintInfo& paintInfo, THeaderPaintElements& elements);
  virtual void DoAdvancedHeaderDraw(THeaderPaintInfo& paintInfo, THeaderPaintElements elements);
  virtual void DoHeaderMouseDown(TMouseButton button, TShiftState shift, int32_t x, int32_t y);
  virtual void DoHeaderMouseMove(TShiftState shift, int32_t x, int32_t y);
  virtual void DoHeaderMouseUp(TMouseButton button, TShiftState shift, int32_t x, int32_t y);
  virtual void DoGetHeaderCursor(Qt::CursorShape& cursor);

  // Mouse events.
  std::function<void(TBaseBrambleTree*, const THitInfo&)> OnNodeClick;
  std::function<void(TBaseBrambleTree*, const THitInfo&)> OnNodeDblClick;
  std::function<void(TBaseBrambleTree*, TColumnIndex, TShiftState)> OnColumnClick;
  std::function<void(TBaseBrambleTree*, TColumnIndex, TShiftState)> OnColumnDblClick;
  std::function<void(TBaseBrambleTree*, PBrambleNode, PBrambleNode)> OnHotChange;
  std::function<void(TBaseBrambleTree*, PBrambleNode, TColumnIndex, bool&)> OnDragAllowed;
  std::function<void(TBaseBrambleTree*, PBrambleNode, TColumnIndex, TPoint, bool&)> OnCanSplitterResizeNode;
  std::function<void(TBaseBrambleTree*, PBrambleNode, TColumnIndex, TShiftState, TPoint&, TPoint, bool&)> OnNodeHeightTracking;
  std::function<void(TBaseBrambleTree*, PBrambleNode, TColumnIndex, TShiftState, TPoint, bool&)> OnNodeHeightDblClickResize;
  std::function<void(TBaseBrambleTree*, PBrambleNode, TColumnIndex, TPoint, bool&, QMenu*&)> OnGetNodePopupMenu;
  // Focus events.
  std::function<void(TBaseBrambleTree*, PBrambleNode, PBrambleNode, TColumnIndex, TColumnIndex, bool&)> OnFocusChanging;
  std::function<void(TBaseBrambleTree*, PBrambleNode, TColumnIndex)> OnFocusChanged;
  // Painting and scrolling events.
  std::function<void(TBaseBrambleTree*, TQuillonDrawingCanvas*)> OnBeforePaint;
  std::function<void(TBaseBrambleTree*, TQuillonDrawingCanvas*)> OnAfterPaint;
  std::function<void(TBaseBrambleTree*, TQuillonDrawingCanvas*, PBrambleNode, const TRect&, bool&)> OnBeforeItemPaint;
  std::function<void(TBaseBrambleTree*, TQuillonDrawingCanvas*, PBrambleNode, const TRect&)> OnAfterItemPaint;
  std::function<void(TBaseBrambleTree*, TQuillonDrawingCanvas*, PBrambleNode, const TRect&, TColor&, TBrambleEraseAction&)>
      OnBeforeItemErase;
  std::function<void(TBaseBrambleTree*, TQuillonDrawingCanvas*, PBrambleNode, const TRect&)> OnAfterItemErase;
  std::function<void(TBaseBrambleTree*, TQuillonDrawingCanvas*, PBrambleNode, TColumnIndex, const TRect&)> OnAfterCellPaint;
  std::function<void(TBaseBrambleTree*, TQuillonDrawingCanvas*, const TRect&, bool&)> OnPaintBackground;
  std::function<void(TBaseBrambleTree*, PBrambleNode, int32_t, int32_t&)> OnBeforeDrawTreeLine;
  std::function<void(TBaseBrambleTree*, int32_t, int32_t)> OnScroll;
  std::function<void(TBaseBrambleTree*, TBrambleScrollBar, bool)> OnShowScrollBar;

  // ---- window events
  // The window was created (first show) and is about to go.
  virtual void CreateWnd();
  virtual void DestroyHandle();
  // The window border as negative sizes (the frame's width on each side).
  virtual TPoint GetBorderDimensions() const { return {-frameWidth(), -frameWidth()}; }
  // Ends every transient mouse and search state (focus loss, deactivation, a lost grab).
  void CancelMode();
  // A wheel turn: Factor notches (positive away from the user).
  void HandleWheel(double factor, TShiftState shift);
  // The user's action on a scroll bar (a QAbstractSlider::SliderAction).
  void ScrollBarAction(Qt::Orientation orientation, int action);
  void ScrollBarReleased(Qt::Orientation orientation);
  virtual void DoMouseEnter();
  virtual void DoMouseLeave();
  std::function<void(TBaseBrambleTree*)> OnMouseEnter;
  std::function<void(TBaseBrambleTree*)> OnMouseLeave;
  // Shows the node's menu (the owner's OnGetNodePopupMenu) at the client point.
  virtual void DoPopupMenu(PBrambleNode node, TColumnIndex column, TPoint p);
  // Ends the state of a menu shown by the tree once the menu is closed.
  void MenuClosed();
  // The help context of F1 (OnGetHelpContext up the parents, then HelpContext up the widgets)
  // is handed to ShowHelp when it is not 0.
  int32_t HelpContext = 0;
  std::function<void(TBaseBrambleTree*, PBrambleNode, TColumnIndex, int32_t&)> OnGetHelpContext;
  std::function<void(int32_t)> ShowHelp;
  // The hint for the client point (a tooltip request); false when none is shown.
  bool ShowHintAt(TPoint client, TPoint global);
  void HideHint();
  class QWidget* HintWindow() const;
  TRect LastHintRect() const { return FLastHintRect; }
  // The hint being shown: node (null for header and tree hints), column, kind, owner size, text.
  struct THintData {
    PBrambleNode Node = nullptr;
    TColumnIndex Column = NoColumn;
    TBrambleHintKind Kind = TBrambleHintKind::vhkText;
    TRect HintRect;
    std::string DefaultHint;
    std::string Text;
    TBrambleTooltipLineBreakStyle LineBreakStyle = TBrambleTooltipLineBreakStyle::hlbDefault;
  };
  const THintData& HintData() const { return FHintData; }
  // Window rectangle (global coordinates) a hint of that size and data is shown in.
  virtual QRect CalcHintRect(int maxWidth, const THintData& data, TPoint hintPos, const TRect& cursorRect);

  // ---- drag and drop
  // One drag position over the tree: Pt is in client coordinates of the viewport.
  virtual void DragOverTree(QObject* source, TShiftState keyState, TDragState dragState, TPoint pt);
  virtual TBrambleDropMode ChooseDropMode(TPoint p, const THitInfo& hitInfo, const TRect& nodeRect);
  virtual void DoDragExpand();
  virtual bool DoDragOver(QObject* source, TShiftState shift, TDragState state, TPoint pt, TBrambleDropMode mode);
  virtual void DoDragDrop(QObject* source, TShiftState shift, TPoint pt, TBrambleDropMode mode);
  // A drop at the client point (after DragOverTree for that point).
  void DropAt(QObject* source, TShiftState keyState, TPoint pt);
  void DragLeft();
  // Ends the tree's drag state and the button state that started it.
  virtual void DragFinished();
  // Starts the drag of the selected nodes (a QDrag of the private MIME type).
  virtual void StartNodeDrag();
  static const char* DragMimeType();
  std::function<void(TBaseBrambleTree*, QObject*, TShiftState, TDragState, TPoint, TBrambleDropMode, bool&)> OnDragOver;
  std::function<void(TBaseBrambleTree*, QObject*, TShiftState, TPoint, TBrambleDropMode)> OnDragDrop;
  TScrollDirections DragScrollDirections() const { return FScrollDirections; }

  // The event type the worker posts to hand state changes over.
  static QEvent::Type StateChangeEventType();

  // ---- hints
  std::string Hint;       // the control's own hint text ("short|long")
  bool ShowHint = true;
  virtual TBrambleHintKind DefaultHintKind() const { return TBrambleHintKind::vhkText; }
  virtual TBrambleHintKind DoGetHintKind(PBrambleNode node, TColumnIndex column);
  virtual void DoGetHintSize(PBrambleNode node, TColumnIndex column, TRect& r);
  virtual void DoDrawHint(class QPainter* canvas, PBrambleNode node, const TRect& r, TColumnIndex column);
  virtual std::string DoGetNodeHint(PBrambleNode node, TColumnIndex column, TBrambleTooltipLineBreakStyle& style);
  virtual std::string DoGetNodeTooltip(PBrambleNode node, TColumnIndex column, TBrambleTooltipLineBreakStyle& style);
  std::function<void(TBaseBrambleTree*, PBrambleNode, TColumnIndex, TBrambleTooltipLineBreakStyle&, std::string&)> OnGetHint;
  std::function<void(TBaseBrambleTree*, PBrambleNode, TColumnIndex, TBrambleHintKind&)> OnGetHintKind;
  std::function<void(TBaseBrambleTree*, PBrambleNode, TColumnIndex, TRect&)> OnGetHintSize;
  std::function<void(TBaseBrambleTree*, class QPainter*, PBrambleNode, const TRect&, TColumnIndex)> OnDrawHint;

protected:
  friend class TCustomBrambleTreeOptions;
  friend class TCustomStringTreeOptions;
  friend class TWorkerThread;
  virtual std::unique_ptr<TCustomBrambleTreeOptions> CreateOptions();
  // A descendant's constructor installs its own options class; the settings are carried over.
  void ReplaceOptions(std::unique_ptr<TCustomBrambleTreeOptions> options);
  virtual std::unique_ptr<TBrambleHeader> CreateHeader();

  virtual void DoInitNode(PBrambleNode parent, PBrambleNode node, TBrambleNodeInitStates& initStates);
  virtual bool DoInitChildren(PBrambleNode node, uint32_t& childCount);
  virtual void DoFreeNode(PBrambleNode node);
  virtual void DoReset(PBrambleNode node);
  virtual bool DoNodeMoving(PBrambleNode node, PBrambleNode target);
  virtual void DoNodeMoved(PBrambleNode node);
  virtual void DoChange(PBrambleNode node);
  virtual void DoStructureChange(PBrambleNode node, TChangeReason reason);
  virtual void DoUpdating(TBrambleUpdateState state);
  virtual bool DoExpanding(PBrambleNode node);
  virtual bool DoCollapsing(PBrambleNode node);
  virtual void DoExpanded(PBrambleNode node);
  virtual void DoCollapsed(PBrambleNode node);
  virtual void DoGetNodeDataSize(int32_t& size);
  virtual void DoMeasureItem(PBrambleNode node, int32_t& nodeHeight);

  bool event(QEvent* e) override;
  bool viewportEvent(QEvent* e) override;
  void keyPressEvent(QKeyEvent* e) override;
  void keyReleaseEvent(QKeyEvent* e) override;
  void focusInEvent(QFocusEvent* e) override;
  void focusOutEvent(QFocusEvent* e) override;
  void changeEvent(QEvent* e) override;
  void wheelEvent(QWheelEvent* e) override;
  void contextMenuEvent(QContextMenuEvent* e) override;
  void showEvent(QShowEvent* e) override;
  bool focusNextPrevChild(bool next) override;
  void ViewportMouseEvent(QMouseEvent* e);
  void timerEvent(QTimerEvent* e) override;
  // What a fired tree timer does, by its id; other ids are ignored.
  void TimerMessage(uintptr_t id);
  void resizeEvent(QResizeEvent* e) override;
  void paintEvent(QPaintEvent* e) override;
  void scrollContentsBy(int dx, int dy) override;

  PBrambleNode AllocateNode();
  void InitRootNode(uint32_t oldSize = 0);
  void SetChildCount(PBrambleNode node, uint32_t newChildCount);
  void ChangeTotalCount(PBrambleNode node, int64_t value, bool relative);
  void ChangeTotalHeight(PBrambleNode node, int64_t value, bool relative);
  void UpdateHiddenChildrenFlag(PBrambleNode node);
  void UpdateHiddenChildrenFlags();
  // reindex false: the siblings after the node keep their Index values (the caller sets them).
  void LinkNode(PBrambleNode node, PBrambleNode destination, TBrambleNodeAttachMode mode, bool reindex = true);
  void UnlinkNode(PBrambleNode node, bool keepFocus, bool reindex);
  void MeasureItemHeight(PBrambleNode node);
  void StopTimer(uintptr_t id);

private:
  friend class TBrambleHeader;
  friend class TBrambleTreeColumns;
  friend class TBrambleTreeColumn;
  void ApplyQueuedStateMasks();
  // What the toggle animation shows of the node's geometry before the change.
  struct TToggleGeometry {
    bool ChildrenFit = false, BottomFits = false, FitsBelow = false, TopRoom = false, RowVisible = false;
  };
  void AnimateToggle(PBrambleNode node, bool expanding, int64_t heightDelta, const TToggleGeometry& geometry);
  void MoveToggleBand(const TRect& band, TToggleAnimationMode mode, int32_t pixels);
  // While a toggle animates, the window shows this picture of the client area (device pixels).
  QImage FTogglePicture;
  void FreeNodeMemory(PBrambleNode node);
  // Nodes are cut from blocks of many, not allocated one by one: a list of a million rows is
  // made with a few dozen allocations instead of a million. A freed node is kept for the next;
  // the blocks go when the last node of them does (or the tree). A node of another size than
  // the blocks' (the node data size changed while nodes lived) is allocated on its own.
  struct TNodePool {
    size_t NodeSize = 0;
    std::vector<TBrambleNodeBlock> Blocks;
    size_t BlockNodes = 0;   // nodes in the last block
    size_t UsedInBlock = 0;  // of them handed out
    void* FreeList = nullptr;
    size_t Live = 0;
  };
  TNodePool FNodePool;
  std::shared_ptr<TBrambleNodeReserve> FNodeReserve;
  void ReleaseNodePool();
  // Room for this many nodes in a row: a tree that grows by many rows at once takes one block
  // for all of them, rather than a block at a time.
  void ReserveNodes(size_t count);
  void AddNodeBlock(size_t nodes);

  // Ownership and lifecycle.
  bool FLoading = false;
  bool FDestroying = false;
  std::unique_ptr<TCustomBrambleTreeOptions> FOptions;
  std::unique_ptr<TScrollBarOptions> FScrollBarOptions;
  std::unique_ptr<TBrambleColors> FColors;
  std::unique_ptr<TBrambleHeader> FHeader;
  std::unique_ptr<TTreeRenderer> FRenderer;
  std::unique_ptr<class TQuillonCanvas> FCanvasTarget;
  class TQuillonCanvas* FExternalCanvas = nullptr;
  std::unique_ptr<TTreeImageCache> FImageCache;
  std::unique_ptr<TQuillonDrawingCanvas> FMeasuringCanvas;
  std::unique_ptr<TQuillonBitmap> FPaintBitmap;  // goes before the canvas it was made on
  TImageListAttachment FImages, FStateImages;
  int32_t FImagesWidth = 0, FStateImagesWidth = 0;

  // Node store.
  PBrambleNode FRoot = nullptr;
  uint32_t FReservedDataSize = 0;
  int32_t FNodeDataSize = -1;
  uint32_t FVisibleCount = 0;
  uint32_t FDefaultNodeHeight = 25;
  TBrambleDensity FDensity = TBrambleDensity::vdStandard;
  uint32_t FAnimationDuration = 200;

  // Published values.
  TAlignment FAlignment = TAlignment::taLeftJustify;
  uint32_t FBottomSpace = 0;
  TBrambleButtonStyle FButtonStyle = TBrambleButtonStyle::bsRectangle;
  TCheckImageKind FCheckImageKind = TCheckImageKind::ckSystem;
  std::string FEmptyListMessage;
  uint32_t FIndent = 18;
  TBrambleLineMode FLineMode = TBrambleLineMode::lmNormal;
  int32_t FMargin = 4;
  TBrambleNodeAlignment FNodeAlignment = TBrambleNodeAlignment::naProportional;
  uint32_t FSelectionCurveRadius = 0;
  int32_t FTextMargin = 4;

  // Update bracket, notifications, operations.
  int32_t FUpdateCount = 0;
  int32_t FChangeHold = 0;
  int FChangeHoldLoop = 0;       // the level of the event loop the outermost hold began in
  bool FHeldChangeAsked = false;  // a look from an inner event loop at what is held is posted
  void AskForHeldChange();
  PBrambleNode FLastChangedNode = nullptr;
  PBrambleNode FLastStructureChangeNode = nullptr;
  TChangeReason FLastStructureChangeReason = TChangeReason::crIgnore;
  int32_t FOperationCount = 0;
  bool FOperationCanceled = false;

  // Focus and selection.
  PBrambleNode FFocusedNode = nullptr;
  PBrambleNode FFallbackFocusNode = nullptr;
  PBrambleNode FRangeAnchor = nullptr;
  TColumnIndex FFocusedColumn = NoColumn;
  int32_t FLastSelectionLevel = -1;
  std::vector<PBrambleNode> FSelection;
  bool FSelectionMarked = false;  // entries marked as removed wait for packing
  std::vector<PBrambleNode> FNodeBuffer;
  TRect FLastSelRect;
  void CacheNodePosition(PBrambleNode node) { FNodeBuffer.push_back(node); }
  void ClearNodeBuffer() { FNodeBuffer.clear(); }
  void PackSelection();
  bool BandSelect(bool rightToLeft, TColumnIndex mainColumn, int32_t nodeLeft, int32_t nodeRight, TAlignment alignment,
                  const TRect& oldRect, const TRect& newRect);

  // Check propagation.
  uint32_t FCheckPropagationCount = 0;

  // Row bands.
  std::unordered_map<PBrambleNode, uint32_t> FRowBands;
  bool FRowBandsDirty = true;
  bool FRowBandsByIndex = false;  // every top-level row shown at its index: its band is its index

  // Painting.
  TColor FColor = clWindow;
  TRect FUpdateRect;
  float FScale = 1.0f;
  PBrambleNode FDropTargetNode = nullptr;
  TBrambleDropMode FLastDropMode = TBrambleDropMode::dmNowhere;
  PBrambleNode FCurrentHotNode = nullptr;
  bool FHotNodeButtonHit = false;
  TColumnIndex FHotColumn = NoColumn;
  PBrambleNode FCheckNode = nullptr;
  TCheckState FPendingCheckState = TCheckState::csUncheckedNormal;
  PBrambleNode FHeightTrackNode = nullptr;
  TColumnIndex FHeightTrackColumn = NoColumn;
  TPoint FHeightTrackPoint, FLastClickPos;
  TColumnIndex FClickColumn = NoColumn;
  TScrollDirections FScrollDirections = 0;
  std::string FSearchBuffer;
  PBrambleNode FLastSearchNode = nullptr;
  uint32_t FAutoScrollStartTime = 0;
  bool FAutoScrollStarted = false;
  TRect FNewSelRect;

  // Window events and hints.
  bool FWindowCreated = false;
  TRect FLastHintRect;
  THintData FHintData;
  class QWidget* FHintWindow = nullptr;  // a top-level tip window, deleted with the tree
  TPoint FDragStartPos;

  // Geometry.
  uint8_t FHorzBarState = 0, FVertBarState = 0;  // 0 not yet set, 1 hidden, 2 shown
  TRect FHeaderRect;
  int32_t FOffsetX = 0, FOffsetY = 0, FRangeX = 0, FRangeY = 0;

  // Tree states, shared with the worker thread.
  mutable std::mutex FStatesLock;
  TBrambleTreeStates FStates = 0;
  std::atomic<bool> FHasWindow{false};
  // State changes the worker asked for, applied on the GUI thread.
  std::mutex FMaskLock;
  std::condition_variable FMaskApplied;
  std::deque<std::pair<uint8_t, uint8_t>> FMaskQueue;
  uint64_t FMasksPushed = 0, FMasksApplied = 0;
  TCache FPositionCache;

  friend void ReleaseSharedWorker(TBaseBrambleTree*);
  friend bool WorkerWaitForTree(TBaseBrambleTree*);
};

// ---------------------------------------------------------------------------------------------
// The string tree: cells show text that the owner supplies through OnGetText

class TCustomVirtualStringTree : public TBaseBrambleTree {
public:
  explicit TCustomVirtualStringTree(QWidget* parent = nullptr);
  ~TCustomVirtualStringTree() override;

  TCustomStringTreeOptions& StringTreeOptions() const {
    return static_cast<TCustomStringTreeOptions&>(TreeOptions());
  }
  const std::string& DefaultText() const { return FDefaultText; }
  void SetDefaultText(const std::string& value);
  int32_t EllipsisWidth() const { return FEllipsisWidth; }
  uint32_t TextWidthOffset() const { return FTextWidthOffset; }
  // The cached width of the node's text in the main column (0 = not measured).
  uint32_t CachedTextWidth(PBrambleNode node) const;
  // The remembered texts of selected nodes (null until the first one is remembered).
  const std::vector<std::string>* SelectionTexts() const { return FSelectionTexts.get(); }

  std::string GetText(PBrambleNode node, TColumnIndex column);
  std::string GetStaticText(PBrambleNode node, TColumnIndex column);
  // Where and in which font a cell's text is shown; R is in client coordinates.
  virtual void GetTextInfo(PBrambleNode node, TColumnIndex column, QFont& font, TRect& r, std::string& text);
  // The height a multi-line node needs for its text in the column.
  virtual int32_t ComputeNodeHeight(TQuillonDrawingCanvas* canvas, PBrambleNode node, TColumnIndex column,
                                    std::string text = {}, bool haveText = false);
  // Stores an edited text (raises OnNewText).
  virtual void DoNewText(PBrambleNode node, TColumnIndex column, const std::string& text);

  // Events.
  std::function<void(TBaseBrambleTree*, TQuillonDrawingCanvas*, PBrambleNode, TColumnIndex, TBrambleStringTextType)>
      OnPaintText;
  std::function<void(TBaseBrambleTree*, PBrambleNode, TColumnIndex, TBrambleStringTextType, std::string&)> OnGetText;
  std::function<void(TBaseBrambleTree*, PBrambleNode, TColumnIndex, const std::string&)> OnNewText;
  std::function<void(TBaseBrambleTree*, TQuillonDrawingCanvas*, PBrambleNode, TColumnIndex, const std::string&, int32_t,
                     std::string&, bool&)> OnShortenString;
  std::function<void(TBaseBrambleTree*, TQuillonDrawingCanvas*, PBrambleNode, TColumnIndex, const std::string&, int32_t&)>
      OnMeasureTextWidth;
  std::function<void(TBaseBrambleTree*, TQuillonDrawingCanvas*, PBrambleNode, TColumnIndex, const std::string&, int32_t&)>
      OnMeasureTextHeight;
  std::function<void(TBaseBrambleTree*, TQuillonDrawingCanvas*, PBrambleNode, TColumnIndex, const std::string&,
                     const TRect&, bool&)> OnDrawText;

  // Overrides of the base tree.
  void DoPaintNode(TBramblePaintInfo& paintInfo) override;
  bool DoGetCellIsEmpty(PBrambleNode node, TColumnIndex column) override;
  int32_t DoGetNodeWidth(PBrambleNode node, TColumnIndex column) override;
  int32_t DoGetNodeExtraWidth(PBrambleNode node, TColumnIndex column) override;
  std::string DoGetNodeHint(PBrambleNode node, TColumnIndex column, TBrambleTooltipLineBreakStyle& style) override;
  std::string DoGetNodeTooltip(PBrambleNode node, TColumnIndex column, TBrambleTooltipLineBreakStyle& style) override;
  int32_t DoIncrementalSearch(PBrambleNode node, const std::string& text) override;
  void NextPaintColumn(TBramblePaintInfo& paintInfo, TColumnIndex& nextColumn) override;
  void InvalidateNode(PBrambleNode node) override;
  void ReinitNode(PBrambleNode node, bool recursive) override;
  void MainColumnChanged() override;
  PBrambleNode AddChild(PBrambleNode parent, void* userData = nullptr) override;
  void AddToSelection(PBrambleNode node) override;
  using TBaseBrambleTree::AddToSelection;
  void RemoveFromSelection(PBrambleNode node) override;

  // Text painting and measuring.
  virtual void PaintCellText(TBramblePaintInfo& paintInfo, std::string text);
  virtual void PaintExtraText(const TBramblePaintInfo& paintInfo, const std::string& text);
  virtual int32_t GetStaticTextWidth(TQuillonDrawingCanvas* canvas, PBrambleNode node, TColumnIndex column,
                                     const std::string& text);
  virtual int32_t GetNormalTextWidth(TQuillonDrawingCanvas* canvas, PBrambleNode node, TColumnIndex column,
                                     const std::string& text);
  virtual void DoGetText(PBrambleNode node, TColumnIndex column, TBrambleStringTextType textType, std::string& text);
  virtual void DoPaintText(PBrambleNode node, TQuillonDrawingCanvas* canvas, TColumnIndex column,
                           TBrambleStringTextType textType);
  virtual std::string DoShortenString(TQuillonDrawingCanvas* canvas, PBrambleNode node, TColumnIndex column,
                                      const std::string& text, int32_t width);
  virtual void DoTextDrawing(TBramblePaintInfo& paintInfo, const std::string& text, const TRect& r,
                             const TQuillonTextStyle& style);
  virtual TPoint DoTextMeasuring(TQuillonDrawingCanvas* canvas, PBrambleNode node, TColumnIndex column,
                                 const std::string& text);
  // After a font change: the ellipsis width again, and every cached width forgotten.
  void FontChanged();

protected:
  void changeEvent(QEvent* e) override;

private:
  uint32_t* TextWidthSlot(PBrambleNode node) const;
  void ClearCachedWidths();
  // The normal text of column 0 as OnGetText gives it, from an empty start.
  std::string SelectionText(PBrambleNode node);
  bool FindSelectionText(const std::string& text, size_t& index) const;

  std::string FDefaultText;
  int32_t FEllipsisWidth = 0;
  uint32_t FTextWidthOffset = 0;
  bool FRestoringSelection = false;
  std::unique_ptr<std::vector<std::string>> FSelectionTexts;  // sorted, case-insensitive, unique
};

// The published string tree: its options are TStringTreeOptions and a double click reaches
// OnNodeDblClick only on a node's item, not on its check box.
class TBrambleStringTree : public TCustomVirtualStringTree {
public:
  explicit TBrambleStringTree(QWidget* parent = nullptr) : TCustomVirtualStringTree(parent) {}
  void DoNodeDblClick(const THitInfo& hitInfo) override;
};

// The owner-drawn tree: cells are painted and measured entirely through events.
class TCustomVirtualDrawTree : public TBaseBrambleTree {
public:
  explicit TCustomVirtualDrawTree(QWidget* parent = nullptr) : TBaseBrambleTree(parent) {}

  std::function<void(TBaseBrambleTree*, TBramblePaintInfo&)> OnDrawNodeCell;
  std::function<void(TBaseBrambleTree*, TQuillonDrawingCanvas*, PBrambleNode, TColumnIndex,
                     TBrambleCellContentMarginType, TPoint&)> OnGetCellMargin;
  std::function<void(TBaseBrambleTree*, TQuillonDrawingCanvas*, PBrambleNode, TColumnIndex, int32_t&)>
      OnGetNodeWidthValue;

  void DoPaintNode(TBramblePaintInfo& paintInfo) override;
  int32_t DoGetNodeWidth(PBrambleNode node, TColumnIndex column) override;
  TPoint DoGetCellMargin(PBrambleNode node, TColumnIndex column, TBrambleCellContentMarginType kind,
                         TQuillonDrawingCanvas* canvas = nullptr);
  std::string DoGetNodeHint(PBrambleNode node, TColumnIndex column, TBrambleTooltipLineBreakStyle& style) override;
  TBrambleHintKind DefaultHintKind() const override { return TBrambleHintKind::vhkOwnerDraw; }
};
using TBrambleDrawTree = TCustomVirtualDrawTree;
