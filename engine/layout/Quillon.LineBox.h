// One line of inline content and the items on it. A box item stands for a word, a space, a line
// break or an atomic inline box; the three markers stand where an inline box opens on a line
// (start), closes (end) or reopens after a line break inside it (continue). Lines own their
// items; the lists that carry items from one line to the next hand them over, and boxes are never
// owned by either.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "Quillon.CssLength.h"
#include "Quillon.Types.h"

class TQuillonRenderItem;
class TQuillonElement;
class TQuillonLineBoxItem;

using TQuillonLineItems = std::vector<std::unique_ptr<TQuillonLineBoxItem>>;

// Item types.
constexpr int32_t LineItemBox = 0;
constexpr int32_t LineItemStart = 1;
constexpr int32_t LineItemContinue = 2;
constexpr int32_t LineItemEnd = 3;

// vertical-align keyword indexes.
constexpr uint8_t VerticalAlignBaseline = 0;
constexpr uint8_t VerticalAlignSub = 1;
constexpr uint8_t VerticalAlignSuper = 2;
constexpr uint8_t VerticalAlignTop = 3;
constexpr uint8_t VerticalAlignTextTop = 4;
constexpr uint8_t VerticalAlignMiddle = 5;
constexpr uint8_t VerticalAlignBottom = 6;
constexpr uint8_t VerticalAlignTextBottom = 7;

// text-align keyword indexes.
constexpr uint8_t TextAlignLeft = 0;
constexpr uint8_t TextAlignRight = 1;
constexpr uint8_t TextAlignCenter = 2;
constexpr uint8_t TextAlignJustify = 3;
constexpr uint8_t TextAlignWebkitCenterIndex = 4;
constexpr uint8_t TextAlignWebkitLeftIndex = 5;
constexpr uint8_t TextAlignWebkitRightIndex = 6;

// white-space keyword indexes.
constexpr uint8_t WhiteSpaceNormalIndex = 0;
constexpr uint8_t WhiteSpaceNowrapIndex = 1;
constexpr uint8_t WhiteSpacePreIndex = 2;
constexpr uint8_t WhiteSpacePreLineIndex = 3;
constexpr uint8_t WhiteSpacePreWrapIndex = 4;

class TQuillonLineBoxItem {
public:
  explicit TQuillonLineBoxItem(TQuillonRenderItem* box) : Box(box) {}
  virtual ~TQuillonLineBoxItem() = default;
  TQuillonLineBoxItem(const TQuillonLineBoxItem&) = delete;
  TQuillonLineBoxItem& operator=(const TQuillonLineBoxItem&) = delete;

  TQuillonRenderItem* Box = nullptr;  // not owned
  float RenderedWidth = 0;
  float ExtentTop = 0, ExtentBottom = 0;

  virtual int32_t GetType() const { return LineItemBox; }
  virtual TQuillonPosition& GetPos();
  virtual void PlaceAt(float x, float y);
  virtual float Width() const;
  virtual float Height() const;
  virtual float Top() const;
  virtual float Bottom() const;
  virtual float Right() const;
  virtual float Left() const;
  virtual void ShiftY(float dy);
  virtual float GetRenderedWidth() const { return RenderedWidth; }
  virtual void SetRenderedWidth(float w) { RenderedWidth = w; }
  virtual float GetLayoutWidth() const;

  TQuillonRenderItem* GetBox() const { return Box; }
  TQuillonElement* GetElement() const;
  void ClearExtent() { ExtentTop = ExtentBottom = 0; }
  void UpdateExtent(float top, float bottom);
  float GetExtentTop() const { return ExtentTop; }
  float GetExtentBottom() const { return ExtentBottom; }
  bool IsMarker() const { return GetType() != LineItemBox; }
};

class TQuillonLbiStart : public TQuillonLineBoxItem {
public:
  explicit TQuillonLbiStart(TQuillonRenderItem* box);
  TQuillonPosition Pos;

  int32_t GetType() const override { return LineItemStart; }
  TQuillonPosition& GetPos() override { return Pos; }
  void PlaceAt(float x, float y) override;
  float Width() const override { return Pos.Width; }
  float Height() const override { return Pos.Height; }
  float Top() const override { return Pos.Y; }
  float Bottom() const override;
  float Right() const override { return Pos.X; }
  float Left() const override;
  void ShiftY(float dy) override;
  float GetRenderedWidth() const override { return Width(); }
  float GetLayoutWidth() const override { return GetRenderedWidth(); }
};

class TQuillonLbiEnd : public TQuillonLbiStart {
public:
  explicit TQuillonLbiEnd(TQuillonRenderItem* box);
  int32_t GetType() const override { return LineItemEnd; }
  void PlaceAt(float x, float y) override;
  float Right() const override;
  float Left() const override { return Pos.X; }
};

class TQuillonLbiContinue : public TQuillonLbiStart {
public:
  explicit TQuillonLbiContinue(TQuillonRenderItem* box);
  int32_t GetType() const override { return LineItemContinue; }
  void PlaceAt(float x, float y) override;
  float Width() const override { return 0; }
  float Left() const override { return Pos.X; }
};

// The vertical-align context of the inline box being walked while a line is finished.
struct TVaContext {
  float LineHeight = 0;
  float Baseline = 0;
  TQuillonFontMetrics Fm;
  TQuillonLineBoxItem* StartItem = nullptr;
  float CalcBaseline(uint8_t va, const TQuillonFontMetrics& fm, float top, float bottom) const;
};

struct TQuillonLineExtent {
  float Top = 0, Bottom = 0, MaxHeight = 0;
  int32_t Count = 0;
  void Add(const TQuillonLineBoxItem& item);
  float Height() const { return static_cast<float>(static_cast<double>(Bottom) - Top); }
};

class TQuillonLineBox {
public:
  TQuillonLineBox(float top, float left, float right, const TQuillonCssLength& lineHeight, float lineHeightPx,
                  const TQuillonFontMetrics& fontMetrics, uint8_t textAlign, bool cellQuirks);

  float Top = 0;
  float Left = 0, Right = 0;
  float Height = 0;
  float Width = 0;
  TQuillonCssLength LineHeight;
  float LineHeightPx = 0;
  TQuillonFontMetrics FontMetrics;
  float Baseline = 0;
  uint8_t TextAlign = 0;
  float RenderedWidth = 0;
  bool CellQuirks = false;
  bool NoJustify = false;
  TQuillonLineItems Items;
  int32_t BreakStart = 0;

  void AddItem(std::unique_ptr<TQuillonLineBoxItem> item);
  bool CanHold(const TQuillonLineBoxItem& item, uint8_t whiteSpace) const;
  // Whether that much more width still fits on the line (with CanHold's half-pixel tolerance).
  bool Fits(double width) const { return static_cast<double>(Left) + Width + width <= static_cast<double>(Right) + 0.5; }
  // Whether the line holds an item that is not a marker.
  bool HasBoxItem() const { return LastBoxItem() != nullptr; }
  // Whether a word of the element added now could continue the run at the end of the line, as
  // PullBackRun asks: false where the last item it looks at is a word that the element does not
  // continue, or a wbr element.
  bool MayBeContinuedBy(const TQuillonElement* e) const;
  // Finds the unbreakable run the item continues at the end of the line. True with an empty run
  // when the run fills the line; true with the run's items (taken off the line) when they must
  // move to the next line with the item.
  bool PullBackRun(const TQuillonLineBoxItem& item, TQuillonLineItems& run);
  void RemoveItemsFrom(size_t index, TQuillonLineItems& target);
  void UpdateTopLeftRight(float top, float left, float right);
  // Narrows the line beside a float that moved its left edge; answers the items that no longer fit.
  TQuillonLineItems UpdateLeftRight(float left, float right);
  void ShiftY(float dy);
  bool IsEmpty() const;
  bool HasOnlyBreaks() const;
  bool EndsWithSpaceOrBreak() const;
  bool EndsWithBreak() const;
  TQuillonRenderItem* FirstBox() const;
  TQuillonRenderItem* LastBox() const;
  float Bottom() const { return static_cast<float>(static_cast<double>(Top) + Height); }
  float LayoutWidthSum() const;
  float GetTopMargin() const { return 0; }
  float GetBottomMargin() const { return 0; }
  // Trims, aligns and places the items, sets the height and the baseline, cuts the inline boxes'
  // fragments; answers the items that begin the next line.
  TQuillonLineItems Finish(bool lastBox, const TQuillonContainingBlock& cb);

private:
  const TQuillonLineBoxItem* LastBoxItem() const;
};

// The margin, border and padding of a box on one side.
float BoxLeftEdges(const TQuillonRenderItem& box);
float BoxRightEdges(const TQuillonRenderItem& box);
float BoxTopEdges(const TQuillonRenderItem& box);
float BoxBottomEdges(const TQuillonRenderItem& box);
