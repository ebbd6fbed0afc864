// Flex items and flex lines. An item wraps one child box of a flex container and works out its
// flex base size, its main-axis minimum and maximum and its hypothetical main size; its row and
// column forms carry what depends on the direction. A line holds the items of one flex line,
// resolves their flexible lengths (grow and shrink with min/max freezing), lays them out at
// their final main size, computes the line's cross size and baseline, distributes the free main
// space and aligns each item on the cross axis.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "Quillon.Types.h"

class TQuillonFormattingContext;
class TQuillonRenderItem;
class TQuillonFlexLine;

// justify-content keyword indexes.
enum : uint32_t {
  JustifyNormal, JustifyFlexStart, JustifyFlexEnd, JustifyCenter, JustifySpaceBetween, JustifySpaceAround,
  JustifyStart, JustifyEnd, JustifyLeft, JustifyRight, JustifySpaceEvenly, JustifyStretch
};
// align-items and align-self keyword indexes.
enum : uint32_t {
  ItemAlignAuto, ItemAlignNormal, ItemAlignStretch, ItemAlignBaseline, ItemAlignCenter, ItemAlignStart, ItemAlignEnd, ItemAlignSelfStart,
  ItemAlignSelfEnd, ItemAlignFlexStart, ItemAlignFlexEnd
};

class TQuillonFlexItem {
public:
  explicit TQuillonFlexItem(TQuillonRenderItem* box) : Box(box) {}
  virtual ~TQuillonFlexItem() = default;

  TQuillonRenderItem* Box = nullptr;  // not owned
  float BaseSize = 0;                 // outer
  float HintSize = 0;                 // outer: what the item adds to the container's layout width
  float Contribution = 0;             // outer: what the item adds to the width the row needs
  float MinSize = 0;                  // outer
  TQuillonOptionalSingle MaxSize;     // outer
  float MainSize = 0;                 // hypothetical, later the target main size; outer
  int32_t Grow = 0;                   // flex-grow x 1000
  int32_t Shrink = 0;                 // flex-shrink x 1000
  float ScaledShrink = 0;
  bool Frozen = false;
  uint8_t Violation = 0;  // 0 none, 1 inflexible, 2 raised to MinSize, 3 lowered to MaxSize
  int32_t Order = 0;
  int32_t SourceIndex = 0;
  TQuillonOptionalSingle AutoMarginMainStart, AutoMarginMainEnd;
  bool AutoMarginCrossStart = false, AutoMarginCrossEnd = false;
  uint32_t Align = 0;
  // What the item's percentage margins and paddings resolve against in the container's final
  // layout: its content width. Unset while the container itself is measured, where they stay as
  // the item's layouts leave them.
  TQuillonOptionalSingle SpacingWidth;

  void Init(const TQuillonContainingBlock& cb, TQuillonFormattingContext* context, uint32_t alignItems);
  // Whether the item is stretched across the line (align stretch, width auto, no auto margins
  // across), for a column container.
  bool StretchesCross() const;
  // The item has a width of its own (a length or a percentage, not auto or a content keyword).
  bool HasOwnWidth() const;
  // Whether placing the item on its line lays it out at its final size (stretched, or a width of
  // its own), so that sizing the line need not.
  bool PlacedByLine() const;
  void Place(TQuillonFlexLine& line, float mainPos, const TQuillonContainingBlock& cb,
             TQuillonFormattingContext* context);

  virtual void ApplyMainAutoMargins() = 0;
  virtual bool ApplyCrossAutoMargins(float crossStart, float crossSize) = 0;
  virtual void SetMainPosition(float pos) = 0;
  virtual void SetCrossPosition(float pos) = 0;
  virtual float GetOuterMainSize() const = 0;
  virtual float GetOuterCrossSize() const = 0;
  virtual void DirectionInit(const TQuillonContainingBlock& cb, TQuillonFormattingContext* context) = 0;
  virtual void AlignStretch(TQuillonFlexLine& line, const TQuillonContainingBlock& cb,
                            TQuillonFormattingContext* context) = 0;
  virtual void AlignBaseline(TQuillonFlexLine& line, const TQuillonContainingBlock& cb,
                             TQuillonFormattingContext* context) = 0;
  virtual void AlignOther(TQuillonFlexLine& /*line*/, const TQuillonContainingBlock& /*cb*/,
                          TQuillonFormattingContext* /*context*/)
  {
  }

  // Lays the item out, its spacing resolved against SpacingWidth when set.
  float RenderBox(float x, float y, const TQuillonContainingBlock& cb, TQuillonFormattingContext* context);

  // Margins, paddings and borders on one axis; the sizing edges leave out paddings and borders
  // for border-box sizing.
  float EdgesX() const;
  float EdgesY() const;
  float SizingEdgesX() const;
  float SizingEdgesY() const;
  float OuterWidth() const;
  float OuterHeight() const;
  float LeftEdges() const;
  float TopEdges() const;
  // Paddings plus borders on the axis when box-sizing is border-box, else 0.
  float BorderBoxExtraX() const;
  float BorderBoxExtraY() const;
};

class TQuillonFlexItemRow : public TQuillonFlexItem {
public:
  using TQuillonFlexItem::TQuillonFlexItem;
  void ApplyMainAutoMargins() override;
  bool ApplyCrossAutoMargins(float crossStart, float crossSize) override;
  void SetMainPosition(float pos) override;
  void SetCrossPosition(float pos) override;
  float GetOuterMainSize() const override { return OuterWidth(); }
  float GetOuterCrossSize() const override { return OuterHeight(); }
  void DirectionInit(const TQuillonContainingBlock& cb, TQuillonFormattingContext* context) override;
  void AlignStretch(TQuillonFlexLine& line, const TQuillonContainingBlock& cb,
                    TQuillonFormattingContext* context) override;
  void AlignBaseline(TQuillonFlexLine& line, const TQuillonContainingBlock& cb,
                     TQuillonFormattingContext* context) override;
};

class TQuillonFlexItemColumn : public TQuillonFlexItem {
public:
  using TQuillonFlexItem::TQuillonFlexItem;
  void ApplyMainAutoMargins() override;
  bool ApplyCrossAutoMargins(float crossStart, float crossSize) override;
  void SetMainPosition(float pos) override;
  void SetCrossPosition(float pos) override;
  float GetOuterMainSize() const override { return OuterHeight(); }
  float GetOuterCrossSize() const override { return OuterWidth(); }
  void DirectionInit(const TQuillonContainingBlock& cb, TQuillonFormattingContext* context) override;
  void AlignStretch(TQuillonFlexLine& line, const TQuillonContainingBlock& cb,
                    TQuillonFormattingContext* context) override;
  void AlignBaseline(TQuillonFlexLine& line, const TQuillonContainingBlock& cb,
                     TQuillonFormattingContext* context) override;
  void AlignOther(TQuillonFlexLine& line, const TQuillonContainingBlock& cb,
                  TQuillonFormattingContext* context) override;
  // The containing block of the item's layout at its final size on a line of that cross size,
  // its height h (a width of its own, or filling the line).
  TQuillonContainingBlock StretchedBlock(const TQuillonContainingBlock& cb, float crossSize, float h) const;
  // The containing block the item is laid out in for its heights.
  TQuillonContainingBlock CrossBlock(const TQuillonContainingBlock& cb, TQuillonFormattingContext* context);
  // The outer width the item takes on its line before lines are stretched: a width of its own,
  // else its content's (a width of min-content, max-content or fit-content, or its fit-content
  // width in the container's), within its min-width and max-width. Stretched items take their
  // content's however their width is set.
  float HypotheticalCross(const TQuillonContainingBlock& cb, TQuillonFormattingContext* context, bool ownWidth);
  // The width to impose on the item for an outer width.
  float ImposedWidth(float outer) const;

};

class TQuillonFlexLine {
public:
  TQuillonFlexLine(bool reverseMain, bool reverseCross) : ReverseMain(reverseMain), ReverseCross(reverseCross) {}

  std::vector<std::unique_ptr<TQuillonFlexItem>> Items;  // in placement order
  float CrossStart = 0;
  float MainSize = 0;
  float CrossSize = 0;
  float BaseSize = 0;
  float HintSize = 0;      // of the items, with the gaps: the container's layout width
  float Contribution = 0;  // of the items, with the gaps: the width the line needs
  int32_t AutoMarginsAtStart = 0, AutoMarginsAtEnd = 0;
  TQuillonBaseline FirstBaseline, LastBaseline;
  bool ReverseMain = false, ReverseCross = false;
  float Gap = 0;

  float GapTotal() const;
  // singleLine: the container holds one line whatever its items' widths.
  void SizeItems(float containerMain, bool skipFlexing, bool isRow, bool singleLine,
                 const TQuillonContainingBlock& cb, TQuillonFormattingContext* context);
  // Answers the largest vertical extent of the line's items.
  float ArrangeItems(float containerMain, uint32_t justify, bool isRow, const TQuillonContainingBlock& cb,
                     TQuillonFormattingContext* context);
  void ResolveFlexibleLengths(float space);

private:
  void GrowItems(float space);
  void ShrinkItems(float space);
  bool FixViolations();
};
