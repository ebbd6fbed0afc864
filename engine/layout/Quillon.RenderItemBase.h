// The base of every box of the render tree: the box's geometry, the resolution of its margins,
// paddings and border widths, automatic horizontal margins, relative offsets, transforms, the
// containing block it offers its content, and the content size that sets up scroll views; with it
// the block, inline, image and input boxes. The table, flex and grid boxes build on this header;
// Quillon.RenderItem.h gathers them all.
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <vector>

#include "Quillon.CssLength.h"
#include "Quillon.RenderBox.h"
#include "Quillon.Types.h"

class TQuillonCssProperties;
class TQuillonFormattingContext;
class TQuillonRenderItem;

// Adds lengths in double and rounds once to the float the boxes keep.
inline float SumLengths(std::initializer_list<double> values)
{
  double s = 0;
  for (double v : values)
    s += v;
  return static_cast<float>(s);
}

// Adds lengths in double and clamps the sum to the range a length may take.
inline float SumClampedLengths(std::initializer_list<double> values)
{
  double s = 0;
  for (double v : values)
    s += v;
  return ClampLengthValue(s);
}

// Whether a length is `auto`.
inline bool IsAutoLength(const TQuillonCssLength& l) { return l.IsPredefined() && l.GetPredef() == 0; }

// Answers whether a box's element may be the result of a hit test.
using TQuillonBoxFilter = std::function<bool(const TQuillonRenderItem&)>;

// Size-mode flags of a containing block.
constexpr uint32_t SizeModeWidthImposed = 1;
constexpr uint32_t SizeModeHeightImposed = 2;
// Only the width answered counts (min-content and max-content measures); passed on to every
// box inside. A box that lays its content out in a context of its own answers such a layout at
// any width but its two own measuring ones from its intrinsic widths, without a layout.
constexpr uint32_t SizeModeMeasuring = 4;
// Only the width the layout answers is wanted, never its geometry (a table cell's max-content
// measure); passed on like SizeModeMeasuring. Tables lay their cells out at the cells' own
// measures then, not at widths taken from the boxes around them.
constexpr uint32_t SizeModeIntrinsic = 8;
// The width is the one a box's content is measured at (set with SizeModeMeasuring, passed on
// until a box of a set width): percentages of it count as nothing in spacing and indents and
// as auto in sizes, since the width they would resolve against is what is being measured.
constexpr uint32_t SizeModeMeasuredWidth = 16;

// The width content is measured at for its max-content width (IntrinsicWidths): wide enough for any line of text the engine lays out, so that the measure is
// the content's own, whatever the width around it and at every depth of nesting.
constexpr float MaxContentWidth = 1000000;

// The layout pass the calling thread is in. A pass begins with every outermost Render (one that
// no other Render on the thread encloses) and lasts until it returns; what a pass measures may be
// kept until the next one begins, since nothing the layout reads changes during a pass.
uint64_t CurrentLayoutPass();
// Moves whenever a box is made or freed on the thread: a layout that moved it changed the tree
// (cut a word into other pieces), and what lists of boxes were kept must be gathered again.
uint64_t RenderBoxChanges();
// Moves whenever a box's borders are given other widths than they had, on any thread: where it
// has not moved since borders were copied from boxes, the copies are still the boxes'.
uint64_t BoxBorderChanges();
// Gives a box's borders `value`, moving BoxBorderChanges where that changes them.
void SetBoxBorders(TQuillonMargins& borders, const TQuillonMargins& value);

// Holds a layout pass open over layouts begun one after another, as outermost ones would be (the
// positioned pass lays box after box out again at its final size): what they measure and lay out
// is kept across them, and the one hold that began the pass (Began) ends it. Outside every pass
// it goes on with the pass `resumed` when that is not 0, else begins a new one.
class TQuillonLayoutPassHold {
public:
  explicit TQuillonLayoutPassHold(uint64_t resumed = 0);
  ~TQuillonLayoutPassHold();
  TQuillonLayoutPassHold(const TQuillonLayoutPassHold&) = delete;
  TQuillonLayoutPassHold& operator=(const TQuillonLayoutPassHold&) = delete;
  bool Began() const { return began_; }

private:
  bool began_ = false;
};

// Whether the boxes keep what they measured and laid out within a pass (their layout memos and
// intrinsic widths) on the calling thread; on by default. Switched off, every layout and every
// measure is done afresh, which only tests do to compare both ways.
void SetLayoutMemo(bool on);
bool LayoutMemoOn();

// The keywords of width, min-width and max-width that size a box from its intrinsic widths (the
// first keyword of each is auto or none).
constexpr int32_t IntrinsicKeywordFitContent = 1;
constexpr int32_t IntrinsicKeywordMinContent = 2;
constexpr int32_t IntrinsicKeywordMaxContent = 3;
// Whether the length is one of those keywords: fit-content, min-content or max-content.
inline bool IsContentKeyword(const TQuillonCssLength& l)
{
  return l.IsPredefined() && l.GetPredef() >= IntrinsicKeywordFitContent && l.GetPredef() <= IntrinsicKeywordMaxContent;
}

// Position keyword bytes.
constexpr uint8_t PositionStatic = 0;
constexpr uint8_t PositionRelative = 1;
constexpr uint8_t PositionAbsolute = 2;
constexpr uint8_t PositionFixed = 3;
constexpr uint8_t PositionSticky = 4;

// Keyword bytes that several kinds of box test.
constexpr uint8_t BoxSizingBorderBox = 1;
constexpr uint8_t OverflowVisible = 0;
constexpr uint8_t ListStyleNone = 0;
constexpr uint8_t FlexDirectionRow = 0;
constexpr uint8_t FlexDirectionRowReverse = 1;
constexpr uint8_t FlexDirectionColumn = 2;
constexpr uint8_t FlexDirectionColumnReverse = 3;

class TQuillonRenderItem : public TQuillonRenderBox {
public:
  explicit TQuillonRenderItem(TQuillonElement* element);
  ~TQuillonRenderItem() override;

  bool Skip = false;
  bool IsPositionedBox = false;
  float StickyX = 0, StickyY = 0;
  bool RelativeApplied = false;
  // The positioned descendants whose nearest positioned ancestor this box is. The tree owns the
  // boxes; each listed box knows the list (PositionedHolder) and leaves it when it is freed, so a
  // layout that frees boxes (the pieces of a word cut again) leaves no list pointing at them.
  std::unique_ptr<std::vector<TQuillonRenderItem*>> PositionedBoxes;
  TQuillonRenderItem* PositionedHolder = nullptr;  // the box whose PositionedBoxes lists this one
  float WidthHint = 0;
  // How many times the box was laid out (its layout begun) since it was made; tests read it to
  // see that every box is laid out a bounded number of times per pass.
  uint32_t Layouts = 0;
  // How many times the box's children were searched for a point (ElementAtPointInPhase) since it
  // was made; tests read it to see that hit testing visits every box a bounded number of times.
  uint32_t HitSearches = 0;

  // The box's min-content and max-content widths, without its margins, borders and paddings:
  // what its content needs in no room at all and in all the room there is. Measured once per
  // layout pass, whatever the width around the box, by laying it out at those two widths of its
  // own; every measure of the box in the pass (a flex item's base size and automatic minimum, a
  // grid item's contributions, a shrink-to-fit width) takes them from here.
  struct TIntrinsicWidths {
    float Min = 0, Max = 0;
    float MinLayoutWidth = 0;  // the layout width (GetLayoutWidth) the min-content layout left
    float Edges = 0;           // margins, borders and paddings, percentages resolved against nothing
    float MinHeight = 0, MaxHeight = 0;  // the content heights the two layouts left
  };
  const TIntrinsicWidths& IntrinsicWidths(const TQuillonContainingBlock& cb, TQuillonFormattingContext* context);
  // The width, margins and borders and paddings included, that a box sized to its content takes
  // in `room` (its outer width available): its max-content width, or less down to its
  // min-content width, with the edges resolved as a layout in cb resolves them.
  float FitContentWidth(float room, const TQuillonContainingBlock& cb, TQuillonFormattingContext* context);
  // The content width that a width, min-width or max-width of fit-content, min-content or
  // max-content gives the box, with `available` the content width its containing block leaves:
  // from its intrinsic widths; negative when the length is no such keyword.
  float KeywordWidth(const TQuillonCssLength& length, float available, const TQuillonContainingBlock& cb);

  // The computed style of the box's element.
  const TQuillonCssProperties& Css() const;

  // Lays the box out with its margin box's corner at (x, y); answers the width used.
  float Render(float x, float y, const TQuillonContainingBlock& cb, TQuillonFormattingContext* context,
               uint8_t flags) override;
  virtual float DoRender(float x, float y, const TQuillonContainingBlock& cb, TQuillonFormattingContext* context,
                         uint8_t flags);
  // The baselines the latest layout of the box left, also when its content was left by another
  // layout of this pass (see TLayoutMemo); layouts read a child's baseline through these.
  float LayoutFirstBaseline() const;
  float LayoutLastBaseline() const;
  // The box's content was changed after its layout other than by laying the box out (measured in
  // place): no layout of this pass describes it any more.
  void ForgetContentLayout();
  // Aligns the content in the box's height once per height (AfterLayout), on content its latest
  // layout left: when another layout of this pass left it, or it was aligned for another height,
  // the box is laid out again for its latest constraint first, keeping its own geometry. In a
  // measuring layout content left by another layout is not aligned: nobody looks at it.
  void AlignContent(bool measuring);
  float GetLayoutWidth() const { return WidthHint > 0 ? WidthHint : Pos.Width; }
  virtual void AfterLayout() {}
  virtual float GetLastBaseline() const { return GetFirstBaseline(); }
  // A new box of the same class for the same element, without children.
  virtual std::unique_ptr<TQuillonRenderItem> CloneEmpty() const = 0;
  virtual void AddBox(const TQuillonPosition& /*rect*/) {}
  virtual void ClearBoxes() {}
  virtual void ShiftY(float dy);
  // Splits an inline box around the first block it holds (also inside nested inline boxes):
  // left part, the block, right part; all null when it holds none. The boxes are moved.
  struct TSplit {
    std::unique_ptr<TQuillonRenderItem> Left, Right;
    std::unique_ptr<TQuillonRenderBox> Block;
  };
  TSplit SplitInline();

  // Margins, paddings and border widths against the width w (vertical ones too).
  void ComputeBoxSpacing(float w);
  // The spacing as a layout in cb resolves it: against nothing when measuring, against the
  // block's spacing basis when it has one, else against its width unless a size is imposed
  // (the spacing then stays).
  void ResolveSpacing(const TQuillonContainingBlock& cb);
  // Whether a layout in cb keeps the spacing the box has (a size imposed, no spacing basis).
  static bool KeepsSpacing(const TQuillonContainingBlock& cb);
  // Auto and -webkit-aligned horizontal margins in the width w; answers the left margin it set.
  float ComputeAutoMargins(float w);
  void GetRelativeOffset(const TQuillonContainingBlock& cb, float& dx, float& dy) const;
  void ApplyRelativeOffset(const TQuillonContainingBlock& cb);
  bool CanCollapseTopMargin() const;
  bool CanCollapseBottomMargin() const;
  bool IsFlexItem() const;
  bool IsGridItem() const;
  bool IsVisible() const;
  bool IsPointClipped(float x, float y) const;
  // The containing block the box offers its content.
  TQuillonContainingBlock ComputeContainingBlock(const TQuillonContainingBlock& cb) const;
  // Keywords leave size alone; percentages and calc resolve against base.
  void ResolveLength(const TQuillonCssLength& length, float base, TQuillonTypedSize& size) const;
  // The length in pixels with the element's font metrics and a percentage base of 0.
  float LengthToPixels(const TQuillonCssLength& length) const;

  // The transform of the border box with the box's parent at (ox, oy); false when none.
  bool GetTransformMatrix(float ox, float oy, TQuillonMatrix& m) const;
  static bool IsDegenerateMatrix(const TQuillonMatrix& m);
  bool HasDegenerateTransform() const;
  // Maps a point in the parent's coordinates into the untransformed box's.
  void ToLocalPoint(float& x, float& y) const;

  void CalcContentSize(TQuillonSizeF& size, float x, float y) override;

  // Painting in phases: 1 block backgrounds, 2 floats, 3 inline-level content, 4 positioned boxes
  // of one z-index. x and y are the origin of the parent's content box in view coordinates.
  void DrawStacked(void* hdc, float x, float y, const TQuillonPosition* clip, bool withPositioned) override;
  virtual void Draw(void* hdc, float x, float y, const TQuillonPosition* clip, uint8_t phase, int32_t zIndex);
  void DrawGroup(void* hdc, float x, float y, const TQuillonPosition* clip);
  void GetStickyOffset(float originX, float originY, float& dx, float& dy) const;
  // The length and position of a scroll bar's thumb on a track.
  static void ScrollbarThumb(float track, float max, float offset, float& length, float& position);
  // Paints the thumbs of the box's scroll view over rect, its content box in view coordinates.
  void DrawScrollbars(void* hdc, const TQuillonPosition& rect) const;

  // The area that painting the box and everything under it may touch, in the coordinates of Pos
  // (its parent's content box, or the table's for the parts of a table): borders, outlines, list
  // markers, text and every descendant, also positioned ones, and all a scroll view can bring in.
  // False when no finite rectangle bounds it (fixed and sticky boxes, transforms, image list
  // markers). Kept until a box is laid out or a style computed again.
  bool GetPaintBounds(double& left, double& top, double& right, double& bottom);
  // False only when painting the box, its parent's content box at (x, y), cannot touch clip.
  bool MayPaintInto(float x, float y, const TQuillonPosition* clip);
  // False only when neither the box nor anything under it can be hit at the point, given in the
  // coordinates of Pos.
  bool MayHoldPoint(float x, float y);
  // How many of the part's first children (the part one of this box's children) kept the
  // geometry they had when the part last kept their paint bounds; ChildBoundsKept tells the box
  // that the part has just kept the bounds of all its children.
  virtual size_t SteadyChildren(const TQuillonRenderItem& /*part*/) const { return 0; }
  virtual void ChildBoundsKept(const TQuillonRenderItem& /*part*/) {}
  // The union of the paint bounds of the part's children from `from` on, when the box knows them
  // without walking them (finite false: one of them has no finite bounds; empty: none); false
  // when it does not.
  virtual bool ChildrenBoundsFrom(const TQuillonRenderItem& /*part*/, size_t /*from*/, double& /*left*/,
                                  double& /*top*/, double& /*right*/, double& /*bottom*/, bool& /*finite*/,
                                  bool& /*empty*/)
  {
    return false;
  }
  // How many boxes worked out their paint bounds on the thread since it began (tests).
  static uint64_t PaintBoundsWalks();
  // How many boxes the walks listing positioned boxes visited on the thread since it began (tests).
  static uint64_t PositionedWalkVisits();
  // How many boxes the searches for the text at or nearest a point (a selection's start) visited
  // on the thread since it began (tests).
  static uint64_t TextSearchVisits();

  // Hit testing, in the reverse order of painting.
  using TQuillonRenderBox::ElementAtPoint;
  TQuillonElement* ElementAtPoint(float x, float y, float clientX, float clientY) override;
  // withPositioned false (a float, an inline-block, inline-flex or inline-grid box hit as a unit,
  // as DrawStacked paints it): the positioned boxes inside are left to the phase 4 of the box
  // whose positioned list holds them, which alone tries them.
  TQuillonElement* ElementAtPoint(float x, float y, float clientX, float clientY, const TQuillonBoxFilter* filter,
                                  bool withPositioned = true);
  virtual TQuillonElement* ElementAtPointInPhase(float x, float y, float clientX, float clientY, uint8_t phase,
                                                 int32_t zIndex, const TQuillonBoxFilter* filter);
  bool ContainsPoint(float x, float y) const;
  TQuillonElement* TextElementAtPoint(float x, float y) override;
  TQuillonElement* NearestTextElement(float x, float y) override;

  // The positioned pass: registers every positioned box with its nearest positioned ancestor (or
  // the root), then places absolute and fixed boxes from their offsets, sizes and margins.
  bool CollectPositionedBoxes() override;
  bool CollectAppendedPositionedBoxes(const std::vector<TQuillonRenderBox*>& appended, bool positioned) override;
  uint64_t LatestLayoutPass() const override;
  uint64_t BoxesMadeAndFreed() const override;
 private:
  // The count of boxes made and freed this box adds to: its document's, or that of boxes of no
  // document.
  uint64_t* BoxCount = nullptr;
 public:
  bool KeepTreeFacts(const std::vector<TQuillonRenderBox*>& appended, uint64_t pass) override;
  // How many boxes worked out whether they read the height around them (ReadsAutoHeight) and
  // how many the walks that settle the memos went into, on the thread since it began (tests:
  // the work of a layout after appended rows does not grow with the rows before them).
  static uint64_t AutoHeightWalks();
  static uint64_t SettleWalks();
  // How many layouts of boxes began on the thread since it began (tests: the boxes a change lays
  // out again, whether or not they outlive it).
  static uint64_t LayoutsBegun();
  void AddPositionedBox(TQuillonRenderItem* box);
  // Empties the box's own list of positioned boxes, each of them no longer listed anywhere.
  void ClearPositionedBoxes();
  void LayoutPositionedBoxes(TQuillonRenderBox* containingBox = nullptr) override;
  // Where W's parent's content box lies in this box's padding box (or the view, when fixed).
  void GetContainingBlockOffset(const TQuillonRenderItem* w, float& ox, float& oy) const;
  float ClampedOuterHeight(float h, float cbh) const;
  float ClampedOuterWidth(float w, float cbw) const;
  // Merges the area the box and its visible content cover, its parent's content box at (x, y).
  static void GetBoundingRect(const TQuillonRenderItem* box, TQuillonPosition& r, float x, float y);

  // The horizontal and vertical sums of margins, borders and paddings.
  float HorizontalEdges() const;
  float VerticalEdges() const;
  float HorizontalPaddingsAndBorders() const;
  float VerticalPaddingsAndBorders() const;
  // The margin box with the box's parent's content box at the origin.
  TQuillonPosition MarginBox() const;
  TQuillonPosition BorderBox() const;

protected:
  bool IsTableInternal() const;

private:
  // Within a layout pass a box that lays its content out in a formatting context of its own ends
  // up the same whenever it is laid out for the same containing block and flags (at another
  // corner only moved, as its content lies in its own coordinates), and flex items, grid items
  // and table cells are laid out several times for their measures and their final size; laid out
  // again each time, nested boxes would be laid out a number of times exponential in the depth.
  // So such a box keeps what each of its layouts of the pass left on the box itself and lays its
  // content out again only for a constraint it has not met. A layout taken from the memo
  // restores the box's own geometry; its content stays as the last layout that ran left it, and
  // when the pass ends every box whose content another layout left is laid out once more for the
  // constraint of its latest layout (its children then all answer from their memos), so that the
  // geometry the pass leaves is exactly that of laying everything out afresh.
  struct TLayoutEntry {
    TQuillonContainingBlock Cb;
    uint8_t Flags = 0;
    // The spacing the box had when a layout that keeps it began (KeepsSpacing): it tells such
    // layouts apart as much as the block does, since its percentages were resolved by whoever
    // imposed the size, against a width the block no longer shows.
    TQuillonMargins KeptMargins, KeptPaddings, KeptBorders;
    float Result = 0;
    TQuillonPosition Pos;  // with the corner laid out at as the origin
    TQuillonMargins Margins, Paddings, Borders;
    float WidthHint = 0;
    bool RelativeApplied = false;
    uint8_t Corner = 0;    // how Pos.X and Pos.Y follow from the corner (Corner)
    float FirstBaseline = 0, LastBaseline = 0;
    uint64_t Used = 0;
  };
  struct TLayoutMemo {
    uint64_t Pass = 0;
    std::vector<TLayoutEntry> Entries;
    int32_t Current = -1;     // the entry the box's own geometry comes from
    int32_t Content = -1;     // the entry whose layout left the content; -1 when none does
    bool Aligned = false;     // the content was aligned since that layout...
    float AlignedHeight = 0;  // ...in this height
    uint64_t Clock = 0;
  };
  std::unique_ptr<TLayoutMemo> Memo;
  TLayoutMemo* PassMemo() const;
  // Whether the box or a box under it reads the height around it (percentages of heights and
  // vertical offsets); worked out once a pass, with whether a height of kind auto is read too
  // (ReadsAutoHeightValue).
  bool ReadsAutoHeight();
  // Whether the box lays its content out in a formatting context of its own, and so whether its
  // layouts are kept in its memo.
  bool LaysOutOwnContext() const;
  // Whether the value of a height of kind auto around the box reaches its layout. An absolute or
  // fixed block container in the flow hands no such value on (its content's block takes none
  // from it) and takes no percentage of its height or its height limits from it: only the boxes
  // in the flow under it carry the value down.
  bool ReadsAutoHeightValue();
  uint64_t AutoHeightPass = 0;
  bool AutoHeightRead = false;
  bool AutoHeightValueRead = false;
  // Worked out with them: whether the box or a box under it scrolls its content (overflow auto or
  // scroll), and so may set up a scroll view.
  bool ScrollsBelow = true;
  // Whether those answers hold for the tree as it is in this pass.
  bool AnswersForTheTree() const;
  const TLayoutEntry* SettledLayout() const;
  // Lays the box out in a formatting context of its own, or takes the layout from the memo unless
  // laid out again.
  float RenderOwnContext(float x, float y, const TQuillonContainingBlock& cb, uint8_t flags, bool again = false);
  // The content box's left (vertical: top) edge with the margin box's at "at": the edges added as
  // the prologue of a layout adds them (corner 1), as a box's own layout adds them (2), or the
  // offset (0).
  float Corner(bool vertical, float at, uint8_t corner, float offset) const;
  // The prologue of every layout: the box's edges for the block, and its content box's corner
  // with the margin box's at x, y (corner 1).
  void BeginLayout(float x, float y, const TQuillonContainingBlock& cb);
  // Lays the box out again for its latest constraint, keeping its own geometry.
  void RerunLatestLayout();
  // Lays again every box under this one whose content another layout of the pass left, and frees
  // the memos of the boxes under it when `release` is set: the pass is over. (Without it, the
  // boxes under this one are as laid out afresh while the pass goes on.)
  void SettleLayouts(bool release = true);
  // The positioned pass over this box's positioned boxes and theirs, within a pass held open.
  void PlacePositionedBoxes();
  // The pass of a document root's latest layout, held open for its positioned pass (0: none);
  // ReleaseHeldPass ends it.
  uint64_t HeldPass = 0;
  void ReleaseHeldPass();
  // Marks the box and every box above it as holding a memo under them (MemoBelow).
  void MarkMemoBelow();
  // Frees the box's memo; the boxes under it hold none any more.
  void DropMemo();
  // Lays the box out in the formatting context around it.
  float RenderInContext(float x, float y, const TQuillonContainingBlock& cb, TQuillonFormattingContext* context,
                        uint8_t flags);
 public:
  // Whether the box holds a layout memo (tests: none is left once the outermost pass ends).
  bool HoldsLayoutMemo() const { return Memo != nullptr; }
 private:

  struct TPaintBounds {
    uint64_t Generation = 0;
    bool Finite = false;
    double Left = 0, Top = 0, Right = 0, Bottom = 0;
  };
  TPaintBounds PaintBounds;
  // The union of the paint bounds of the box's first Count children, in the box's coordinates,
  // while the box around it answers them steady (SteadyChildren): rows a table did not lay out
  // again, whose bounds need not be worked out again when rows are appended after them.
  struct TKeptChildBounds {
    size_t Count = 0;
    uint64_t Change = 0;  // the document's change count then
    bool Finite = true, Empty = true;
    double Left = 0, Top = 0, Right = 0, Bottom = 0;
  };
  TKeptChildBounds KeptChildBounds;
  void ComputePaintBounds();

  uint64_t IntrinsicPass = 0;
  TIntrinsicWidths Intrinsic;
  bool MeasuringOwn = false;  // the box is being laid out for its own intrinsic widths
  // A measuring layout of the box at a width of someone else's: only the width it answers is
  // wanted, so it is answered from the box's intrinsic widths without laying the content out.
  float RenderMeasured(float x, float y, const TQuillonContainingBlock& cb);
};

// The box as an item, or null when it is not one.
inline TQuillonRenderItem* AsItem(TQuillonRenderBox* box) { return dynamic_cast<TQuillonRenderItem*>(box); }

// The item's height with its vertical margins, paddings and borders.
inline float OuterHeight(const TQuillonRenderItem& b) { return SumLengths({b.Pos.Height, b.VerticalEdges()}); }

// A gap in pixels: none for `normal` or a negative length.
inline float GapValue(const TQuillonCssLength& l) { return l.IsPredefined() || l.GetValue() < 0 ? 0.0f : l.GetValue(); }

// Box classes. Block layout, the block and inline formatting contexts, tables, flex and grid
// override the operations of the base where they lay their content out.
class TQuillonRenderBlock : public TQuillonRenderItem {
public:
  using TQuillonRenderItem::TQuillonRenderItem;
  std::unique_ptr<TQuillonRenderItem> CloneEmpty() const override;
  // Places a floating child at y of this block's content box; answers the width the floats of its
  // side take at that y.
  float PlaceFloat(TQuillonRenderItem* box, float y, const TQuillonContainingBlock& cb,
                   TQuillonFormattingContext* context);
  virtual void OnFloatPlaced(TQuillonElementFloat /*side*/, const TQuillonContainingBlock& /*cb*/,
                             TQuillonFormattingContext* /*context*/)
  {
  }
  // Lays the children out in the content box, whose corner is in Pos; sets Pos.Height and answers
  // the width the content needs.
  virtual float LayoutContent(float /*x*/, float /*y*/, uint8_t /*flags*/, const TQuillonContainingBlock& /*cb*/,
                              TQuillonFormattingContext* /*context*/)
  {
    return 0;
  }
  float DoRender(float x, float y, const TQuillonContainingBlock& cb, TQuillonFormattingContext* context,
                 uint8_t flags) override;
  // Numbers list items, splits inline boxes around blocks and becomes a block-context box (inline
  // runs wrapped in anonymous blocks) or an inline-context box.
  TQuillonRenderBox* FixupBoxes() override;
  // The content width a min-width or max-width of fit-content, min-content or max-content gives
  // the box, with `available` its content width so far and `room` the content width fit-content
  // fits: for a box of a width of its own from what its content needs, not from that width (which
  // its intrinsic widths are). Negative when the length is no such keyword.
  float ContentKeywordLimit(const TQuillonCssLength& length, float available, float room,
                            const TQuillonContainingBlock& cb);

private:
  // Decides the width of a box laid out for good (not measuring) and lays its content out once
  // at it; answers the width the content needs.
  float LayoutAtFinalWidth(float x, float y, uint8_t flags, const TQuillonContainingBlock& cb,
                           const TQuillonContainingBlock& inner, TQuillonFormattingContext* context);
  // The height, the content corner and the list image once the width is decided; answers the
  // outer width.
  float Finish(float x, float y, float r, const TQuillonContainingBlock& inner, bool measuring,
               TQuillonFormattingContext* context);
};

// Stacks block-level children: floats, clearance, margin collapsing, boxes beside floats.
class TQuillonRenderBlockContext : public TQuillonRenderBlock {
public:
  using TQuillonRenderBlock::TQuillonRenderBlock;
  std::unique_ptr<TQuillonRenderItem> CloneEmpty() const override;
  TQuillonRenderBox* FixupBoxes() override { return TQuillonRenderBox::FixupBoxes(); }
  float LayoutContent(float x, float y, uint8_t flags, const TQuillonContainingBlock& cb,
                      TQuillonFormattingContext* context) override;
  void AfterLayout() override;
  float GetFirstBaseline() const override;
  float GetLastBaseline() const override;
};

class TQuillonRenderInline : public TQuillonRenderItem {
public:
  using TQuillonRenderItem::TQuillonRenderItem;
  std::unique_ptr<TQuillonRenderItem> CloneEmpty() const override;
  // The rectangles of the box's pieces on the lines, in the inline formatting context's content
  // coordinates; rebuilt by every line layout.
  std::vector<TQuillonPosition> Fragments;
  void GetBoxes(std::vector<TQuillonPosition>& boxes) const override { boxes = Fragments; }
  void AddBox(const TQuillonPosition& rect) override { Fragments.push_back(rect); }
  void ClearBoxes() override { Fragments.clear(); }
  void ShiftY(float dy) override;
  // The baseline below the top of the font box.
  float GetFirstBaseline() const override;
  float GetLastBaseline() const override { return GetFirstBaseline(); }
};

#define QUILLON_BOX_CLASS(Name, Base)                                                  \
  class Name : public Base {                                                           \
  public:                                                                              \
    using Base::Base;                                                                  \
    std::unique_ptr<TQuillonRenderItem> CloneEmpty() const override;                   \
  };

// Replaced images, video and inline SVG, sized from their intrinsic size.
class TQuillonRenderImage : public TQuillonRenderItem {
public:
  using TQuillonRenderItem::TQuillonRenderItem;
  std::unique_ptr<TQuillonRenderItem> CloneEmpty() const override;
  float DoRender(float x, float y, const TQuillonContainingBlock& cb, TQuillonFormattingContext* context,
                 uint8_t flags) override;
};

// Form controls, sized from the control's intrinsic size unless a size is set.
class TQuillonRenderInput : public TQuillonRenderItem {
public:
  using TQuillonRenderItem::TQuillonRenderItem;
  std::unique_ptr<TQuillonRenderItem> CloneEmpty() const override;
  float DoRender(float x, float y, const TQuillonContainingBlock& cb, TQuillonFormattingContext* context,
                 uint8_t flags) override;
};

// Line boxes of inline-level content: Quillon.RenderInlineContext.h.
class TQuillonRenderInlineContext;

#undef QUILLON_BOX_CLASS
