// Value types of the tree control: rectangles and points with exclusive right and bottom edges,
// the node record, node and tree states, check types, and the flag sets stored as bit masks
// (bit n = the member of ordinal n, the order being part of the stored settings).
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <stdexcept>
#include <string>

class TBaseBrambleTree;

// A rectangle whose Right and Bottom lie just outside it.
struct TRect {
  int32_t Left = 0, Top = 0, Right = 0, Bottom = 0;
  constexpr TRect() = default;
  constexpr TRect(int32_t l, int32_t t, int32_t r, int32_t b) : Left(l), Top(t), Right(r), Bottom(b) {}
  constexpr int32_t Width() const { return Right - Left; }
  constexpr int32_t Height() const { return Bottom - Top; }
  constexpr bool IsEmpty() const { return Right <= Left || Bottom <= Top; }
  constexpr bool Contains(int32_t x, int32_t y) const { return x >= Left && x < Right && y >= Top && y < Bottom; }
  void Offset(int32_t dx, int32_t dy) { Left += dx; Right += dx; Top += dy; Bottom += dy; }
  friend constexpr bool operator==(const TRect&, const TRect&) = default;
};

struct TPoint {
  int32_t X = 0, Y = 0;
  friend constexpr bool operator==(const TPoint&, const TPoint&) = default;
};

// The rectangle with its corners put in order.
TRect OrderRect(const TRect& r);

// Bit-mask helpers for the flag sets.
template <class E>
constexpr uint64_t Bit(E e) { return uint64_t(1) << static_cast<unsigned>(e); }
template <class E>
constexpr uint64_t Bits(std::initializer_list<E> es) {
  uint64_t m = 0;
  for (E e : es) m |= Bit(e);
  return m;
}

// Raised by node operations that cannot be carried out.
class EBrambleTreeError : public std::runtime_error {
public:
  explicit EBrambleTreeError(const std::string& msg) : std::runtime_error(msg) {}
};

using TColumnIndex = int32_t;
using TColumnPosition = uint32_t;
constexpr TColumnIndex NoColumn = -1;
constexpr TColumnIndex InvalidColumn = -2;

enum class TBrambleNodeState : uint8_t {
  nsInitialized, nsChecking, nsDisabled, nsDeleting, nsExpanded, nsHasChildren, nsVisible,
  nsSelected, nsOnFreeNodeCallRequired, nsAllChildrenHidden, nsClearing, nsMultiline,
  nsHeightMeasured, nsToggling, nsFiltered
};
using TBrambleNodeStates = uint16_t;

enum class TBrambleNodeInitState : uint8_t {
  ivsDisabled, ivsExpanded, ivsHasChildren, ivsMultiline, ivsSelected, ivsFiltered, ivsReInit
};
using TBrambleNodeInitStates = uint8_t;

enum class TCheckState : uint8_t {
  csUncheckedNormal, csUncheckedPressed, csCheckedNormal, csCheckedPressed, csMixedNormal, csMixedPressed
};
enum class TCheckType : uint8_t { ctNone, ctTriStateCheckBox, ctCheckBox, ctRadioButton };

// The node record: a 64-byte header, then the tree's reserved internal area, then the
// application's data, in one zero-filled 8-aligned block.
struct TBrambleNode {
  uint32_t Index;
  uint32_t ChildCount;
  uint16_t NodeHeight;
  TBrambleNodeStates States;
  uint8_t Align;
  TCheckState CheckState;
  TCheckType CheckType;
  uint8_t Dummy;
  uint32_t TotalCount;
  uint32_t TotalHeight;
  TBrambleNode* Parent;
  TBrambleNode* PrevSibling;
  TBrambleNode* NextSibling;
  TBrambleNode* FirstChild;
  TBrambleNode* LastChild;

  // The states are written on the GUI thread alone, while the shared worker may be reading them
  // as it walks the visible nodes: the GUI thread marks a node it looks at during a paint (its
  // data taken, the node initialised). Each read and each write takes the word whole, as an
  // atomic, so the worker sees the word before or after the change; one writer needs no
  // read-modify-write, and the plain loads and stores cost what they did.
  TBrambleNodeStates LoadStates() const {
    return std::atomic_ref<TBrambleNodeStates>(const_cast<TBrambleNodeStates&>(States)).load(std::memory_order_relaxed);
  }
  void StoreStates(TBrambleNodeStates v) {
    std::atomic_ref<TBrambleNodeStates>(States).store(v, std::memory_order_relaxed);
  }
  bool Has(TBrambleNodeState s) const { return (LoadStates() & Bit(s)) != 0; }
  void Include(TBrambleNodeState s) { StoreStates(TBrambleNodeStates(LoadStates() | Bit(s))); }
  void Exclude(TBrambleNodeState s) { StoreStates(TBrambleNodeStates(LoadStates() & ~Bit(s))); }
};
using PBrambleNode = TBrambleNode*;
constexpr uint32_t BrambleNodeHeaderSize = 64;
static_assert(sizeof(TBrambleNode) == BrambleNodeHeaderSize, "the node header is 64 bytes");
static_assert(alignof(TBrambleNode) <= 8, "node blocks are 8-aligned");

// The tree that owns a node (null for null).
TBaseBrambleTree* TreeFromNode(PBrambleNode node);

enum class TBrambleTreeState : uint8_t {
  tsCancelHintAnimation, tsChangePending, tsCheckPropagation, tsCollapsing, tsToggleFocusedSelection,
  tsClearPending, tsDrawSelPending, tsDrawSelecting, tsExpanding, tsNodeHeightTracking,
  tsNodeHeightTrackPending, tsHint, tsInAnimation, tsIncrementalSearching, tsIncrementalSearchPending,
  tsIterating, tsKeyCheckPending, tsLeftButtonDown, tsLeftDblClick, tsMouseCheckPending,
  tsMiddleButtonDown, tsMiddleDblClick, tsNeedRootCountUpdate, tsPainting, tsRightButtonDown,
  tsRightDblClick, tsPopupMenuShown, tsScrolling, tsScrollPending, tsSizing, tsStopValidation,
  tsStructureChangePending, tsSynchMode, tsThumbTracking, tsWheelScrolling, tsToggling,
  tsUpdateHiddenChildrenNeeded, tsUpdating, tsUseCache, tsUserDragObject, tsUseThemes, tsValidating,
  tsPreviouslySelectedLocked, tsValidationNeeded, tsDragging, tsDragPending, tsDragFinished,
  tsWindowCreating
};
using TBrambleTreeStates = uint64_t;  // 48 members

enum class TChangeReason : uint8_t {
  crIgnore, crAccumulated, crChildAdded, crChildDeleted, crNodeAdded, crNodeCopied, crNodeMoved
};
enum class TBrambleNodeAttachMode : uint8_t { amNoWhere, amInsertBefore, amInsertAfter, amAddChildFirst, amAddChildLast };
enum class TBrambleUpdateState : uint8_t { usBegin, usBeginSynch, usSynch, usEnd, usEndSynch, usUpdate };
enum class TBrambleOperationKind : uint8_t { okAutoFitColumns, okGetMaxColumnWidth, okSortNode, okSortTree };
enum class TSortDirection : uint8_t { sdAscending, sdDescending, sdNone };

enum class TBramblePaintOption : uint8_t {
  toHideFocusRect, toHideSelection, toHotTrack, toPopupMode, toShowButtons, toShowDropmark,
  toShowHorzGridLines, toShowRoot, toShowRootTreeLines, toShowTreeLines, toShowVertGridLines,
  toThemeAware, toUseBlendedImages, toGhostedIfUnfocused, toFullVertGridLines, toAlwaysHideSelection,
  toUseBlendedSelection, toChildrenAbove, toFixedIndent, toShowFilteredNodes
};
enum class TBrambleAnimationOption : uint8_t { toAnimatedToggle, toAdvancedAnimatedToggle };
enum class TBrambleAutoOption : uint8_t {
  toAutoDropExpand, toAutoExpand, toAutoScroll, toAutoScrollOnExpand, toAutoSort, toAutoSpanColumns,
  toAutoTristateTracking, toAutoHideButtons, toAutoDeleteMovedNodes, toAutoChangeScale,
  toAutoFreeOnCollapse, toAutoBidiColumnOrdering
};
enum class TBrambleSelectionOption : uint8_t {
  toDisableDrawSelection, toExtendedFocus, toFullRowSelect, toLevelSelectConstraint,
  toMiddleClickSelect, toMultiSelect, toRightClickSelect, toSiblingSelectConstraint,
  toCenterScrollIntoView, toSimpleDrawSelection, toAlwaysSelectNode, toRestoreSelection
};
enum class TBrambleMiscOption : uint8_t {
  toCheckSupport, toFullRepaintOnResize, toGridExtensions, toToggleOnDblClick, toReadOnly,
  toVariableNodeHeight, toFullRowDrag, toNodeHeightResize, toNodeHeightDblClickResize,
  toReverseFullExpandHotKey
};
enum class TBrambleStringOption : uint8_t { toShowStaticText, toAutoAcceptEditChange };

using TBramblePaintOptions = uint32_t;
using TBrambleAnimationOptions = uint8_t;
using TBrambleAutoOptions = uint16_t;
using TBrambleSelectionOptions = uint16_t;
using TBrambleMiscOptions = uint16_t;
using TBrambleStringOptions = uint8_t;

enum class TBrambleColumnOption : uint8_t {
  coAllowClick, coDraggable, coEnabled, coParentBidiMode, coParentColor, coResizable, coShowDropMark,
  coVisible, coAutoSpring, coFixed, coBrambleResize, coAllowFocus, coWrapCaption,
  coUseCaptionAlignment, coEditable
};
using TBrambleColumnOptions = uint16_t;
constexpr TBrambleColumnOptions DefaultColumnOptions = 0x48FF;

enum class TBrambleHeaderOption : uint8_t {
  hoAutoResize, hoColumnResize, hoDblClickResize, hoDrag, hoGroupView, hoHotTrack, hoOwnerDraw,
  hoShowHint, hoShowImages, hoShowSortGlyphs, hoVisible, hoAutoSpring, hoFullRepaintOnResize,
  hoHeightResize, hoHeightDblClickResize, hoHeaderClickAutoSort
};
using TBrambleHeaderOptions = uint16_t;

enum class TBrambleDensity : uint8_t { vdCompact, vdStandard, vdExpanded };
enum class TBrambleButtonStyle : uint8_t { bsRectangle, bsTriangle };
enum class TScrollStyle : uint8_t { ssNone, ssHorizontal, ssVertical, ssBoth, ssAutoHorizontal, ssAutoVertical, ssAutoBoth };
enum class TBrambleScrollBarStyle : uint8_t { sbmRegular, sbm3D };
enum class TAlignment : uint8_t { taLeftJustify, taRightJustify, taCenter };
enum class TBiDiMode : uint8_t { bdLeftToRight, bdRightToLeft, bdRightToLeftNoAlign, bdRightToLeftReadingOnly };
enum class TBrambleHeaderColumnLayout : uint8_t { blGlyphLeft, blGlyphRight, blGlyphTop, blGlyphBottom };
enum class TBrambleTreeColumnStyle : uint8_t { nsText, nsOwnerDraw };
enum class TBrambleHeaderStyle : uint8_t { hsThickButtons, hsFlatButtons, hsPlates };
enum class TBrambleAutoFitType : uint8_t { smaAllColumns, smaNoColumn, smaUseColumnOption };
enum class TBrambleHeaderHitPosition : uint8_t { hhiNoWhere, hhiOnColumn, hhiOnIcon, hhiOnCheckbox };
using TBrambleHeaderHitPositions = uint8_t;
enum class TMouseButton : uint8_t { mbLeft, mbRight, mbMiddle };
enum class TShiftStateMember : uint8_t { ssShift, ssAlt, ssCtrl, ssLeft, ssRight, ssMiddle, ssDouble, ssMeta };
using TShiftState = uint16_t;

enum class TBrambleImageKind : uint8_t { ikNormal, ikSelected, ikState, ikOverlay };
enum class TBrambleCellPaintMode : uint8_t { cpmPaint, cpmGetContentMargin };
// Which sides a cell's content margin is measured on.
enum class TBrambleCellContentMarginType : uint8_t { ccmtAllSides, ccmtTopLeftOnly, ccmtBottomRightOnly };
enum class TCheckImageKind : uint8_t { ckLight, ckDark, ckSystem };
enum class TBrambleLineMode : uint8_t { lmNormal, lmBands };
enum class TBrambleNodeAlignment : uint8_t { naFromBottom, naFromTop, naProportional };
enum class TBrambleHintMode : uint8_t { hmDefault, hmHint, hmHintAndDefault, hmTooltip };
enum class TBrambleIncrementalSearch : uint8_t { isAll, isNone, isInitializedOnly, isVisibleOnly };
enum class TBrambleSearchDirection : uint8_t { sdForward, sdBackward };
enum class TBrambleSearchStart : uint8_t { ssAlwaysStartOver, ssLastHit, ssFocusedNode };
enum class TBrambleDrawSelectionMode : uint8_t { smDottedRectangle, smBlendedRectangle };
enum class TBrambleDropMode : uint8_t { dmNowhere, dmAbove, dmOnNode, dmBelow };
enum class TBrambleLineType : uint8_t {
  ltNone, ltBottomRight, ltTopDown, ltTopDownRight, ltRight, ltTopRight, ltLeft, ltLeftBottom
};
enum class TBrambleEraseAction : uint8_t { eaColor, eaDefault, eaNone };
// What one painting pass draws (not published).
enum class TBrambleInternalPaintOption : uint8_t {
  poColumnColor, poDrawFocusRect, poDrawSelection, poDrawDropMark, poGridLines, poMainColumnOnly, poSelectedOnly
};
using TBrambleInternalPaintOptions = uint8_t;
// The slots of a cell's images.
enum class TBrambleImageInfoIndex : uint8_t { iiNormal, iiState, iiCheck, iiOverlay };
// Which scroll bar: the horizontal (0) or the vertical (1) one.
enum class TBrambleScrollBar : uint8_t { sbHorizontal, sbVertical };
// How ApplyOffsets brings the window up to date.
enum class TOffsetUpdateOption : uint8_t { ouRepaintHeader, ouRepaintScrollBars, ouScrollClientArea, ouUpdateScrollBars };
using TOffsetUpdateOptions = uint8_t;
constexpr TOffsetUpdateOptions DefaultScrollUpdateFlags = 15;
// The tree's own timers besides the change timers.
constexpr uintptr_t BrambleScrollTimer = 4;
constexpr uintptr_t BrambleSearchTimer = 7;
constexpr uintptr_t BrambleExpandTimer = 1;

// Which text of a cell: the normal one, or the static text painted after it.
enum class TBrambleStringTextType : uint8_t { ttNormal, ttStatic };
// How a node's hint is shown: as text, or drawn by the owner.
enum class TBrambleHintKind : uint8_t { vhkText, vhkOwnerDraw };
enum class TBrambleTooltipLineBreakStyle : uint8_t { hlbDefault, hlbForceSingleLine, hlbForceMultiLine };
// Where a drag position is: entering, leaving or moving over the tree.
enum class TDragState : uint8_t { dsDragEnter, dsDragLeave, dsDragMove };

enum class THitPosition : uint8_t {
  hiAbove, hiBelow, hiNowhere, hiOnItem, hiOnItemButton, hiOnItemButtonExact, hiOnItemCheckbox, hiOnItemIndent,
  hiOnItemLabel, hiOnItemLeft, hiOnItemRight, hiOnNormalIcon, hiOnStateIcon, hiToLeft, hiToRight, hiUpperSplitter,
  hiLowerSplitter
};
using THitPositions = uint32_t;
enum class TBrambleDragMode : uint8_t { dmManual, dmAutomatic };
enum class TScrollDirection : uint8_t { sdLeft, sdUp, sdRight, sdDown };
using TScrollDirections = uint8_t;

// A button message as the mouse handlers take it: the button, the keys and buttons held
// (TShiftStateMember bits) and the point in client coordinates.
struct TBrambleMouseMessage {
  TMouseButton Button = TMouseButton::mbLeft;
  TShiftState Keys = 0;
  int32_t XPos = 0, YPos = 0;
};

// A key message: the key (a Qt::Key value), the modifiers (TShiftStateMember bits), whether it
// came from the keypad, and the text it types (UTF-8).
struct TBrambleKeyMessage {
  int Key = 0;
  TShiftState Shift = 0;
  bool Keypad = false;
  std::string Text;
};

struct TBrambleNode;
struct THitInfo {
  TBrambleNode* HitNode = nullptr;
  THitPositions HitPositions = 0;
  TColumnIndex HitColumn = NoColumn;
  TPoint HitPoint;
  bool Has(THitPosition p) const { return (HitPositions & (uint32_t(1) << unsigned(p))) != 0; }
};

struct TBrambleHeaderHitInfo {
  int32_t X = 0, Y = 0;
  TMouseButton Button = TMouseButton::mbLeft;
  TShiftState Shift = 0;
  TColumnIndex Column = NoColumn;
  TBrambleHeaderHitPositions HitPosition = 0;
};
