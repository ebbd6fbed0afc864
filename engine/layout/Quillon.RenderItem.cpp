#include "Quillon.RenderItem.h"

#include <algorithm>
#include <atomic>
#include <cmath>

#include "Quillon.CssProperties.h"
#include "Quillon.Document.h"
#include "Quillon.Element.h"
#include "Quillon.FormattingContext.h"
#include "Quillon.ScrollView.h"

namespace {

constexpr uint8_t OverflowHidden = 1;
constexpr uint8_t OverflowScroll = 2;
constexpr uint8_t OverflowAuto = 3;
constexpr uint8_t VisibilityVisible = 0;
constexpr uint8_t TextAlignWebkitCenter = 4;
constexpr uint8_t TextAlignWebkitLeft = 5;
constexpr uint8_t TextAlignWebkitRight = 6;
constexpr uint8_t FloatNone = 0;

bool IsFlexDisplay(uint8_t d) { return d == DisplayFlex || d == DisplayInlineFlex; }
bool IsGridDisplay(uint8_t d) { return d == DisplayGrid || d == DisplayInlineGrid; }

// A box that lays its content out in a formatting context of its own by its display (flow-root,
// flex, grid) keeps its children's margins inside.
bool KeepsChildMargins(uint8_t d) { return d == DisplayFlowRoot || IsFlexDisplay(d) || IsGridDisplay(d); }

// Whether width, min-width or max-width is fit-content, min-content or max-content.
bool HasIntrinsicKeywordWidth(const TQuillonRenderItem& box)
{
  if (!box.Element || !box.Element->Css)
    return false;
  const TQuillonCssProperties& css = box.Css();
  for (const TQuillonCssLength* l : {&css.Width, &css.MinWidth, &css.MaxWidth})
    if (IsContentKeyword(*l))
      return true;
  return false;
}

std::atomic<uint64_t> layoutPasses{0};
thread_local uint64_t currentLayoutPass = 0;
thread_local uint32_t renderDepth = 0;
thread_local uint64_t renderBoxChanges = 0;  // boxes made and freed on the thread
thread_local uint64_t looseBoxChanges = 0;   // those of them of no document
std::atomic<uint64_t> boxBorderChanges{0};    // boxes' borders given other widths, on any thread
// The pass whose answers of ReadsAutoHeight the boxes of the document being laid out keep
// (TQuillonRenderBox::KeepTreeFacts); 0: each pass works them out afresh.
thread_local uint64_t keptAutoHeightPass = 0;
thread_local uint64_t autoHeightWalks = 0;
thread_local uint64_t layoutsBegun = 0;
thread_local uint64_t settleWalks = 0;

// Counts the Render calls in progress on the thread; the outermost one begins a new pass.
struct TRenderDepth {
  TRenderDepth()
  {
    if (renderDepth++ == 0)
      currentLayoutPass = layoutPasses.fetch_add(1, std::memory_order_relaxed) + 1;
  }
  ~TRenderDepth() { --renderDepth; }
  TRenderDepth(const TRenderDepth&) = delete;
  TRenderDepth& operator=(const TRenderDepth&) = delete;
};

}  // namespace

TQuillonLayoutPassHold::TQuillonLayoutPassHold(uint64_t resumed)
{
  began_ = renderDepth == 0;
  if (renderDepth++ == 0)
    currentLayoutPass = resumed != 0 ? resumed : layoutPasses.fetch_add(1, std::memory_order_relaxed) + 1;
}

void TQuillonRenderItem::ReleaseHeldPass()
{
  if (HeldPass == 0)
    return;
  HeldPass = 0;
  SettleLayouts();
  DropMemo();
}

void TQuillonRenderItem::MarkMemoBelow()
{
  for (TQuillonRenderBox* box = this; box != nullptr; box = box->Parent)
    box->MemoBelow = true;
}

void TQuillonRenderItem::DropMemo()
{
  Memo.reset();
  MemoBelow = false;
}

uint64_t TQuillonRenderItem::LatestLayoutPass() const { return currentLayoutPass; }

uint64_t TQuillonRenderItem::BoxesMadeAndFreed() const
{
  // Both counts only grow: their sum moves whenever either does.
  const TQuillonDocument* doc = Element ? Element->Document : nullptr;
  return looseBoxChanges + (doc ? doc->BoxChanges : 0);
}

uint64_t TQuillonRenderItem::AutoHeightWalks() { return autoHeightWalks; }

uint64_t TQuillonRenderItem::SettleWalks() { return settleWalks; }

uint64_t TQuillonRenderItem::LayoutsBegun() { return layoutsBegun; }

bool TQuillonRenderItem::KeepTreeFacts(const std::vector<TQuillonRenderBox*>& appended, uint64_t pass)
{
  keptAutoHeightPass = 0;
  if (pass == 0)
    return false;
  // Nothing new (a row taken out only): the answers of the kept pass hold, at worst telling of a
  // height read or a scroll view that is no longer there, which costs a walk and changes nothing.
  // Whether a box reads the height around it is its own style or any box's under it: the new
  // boxes work it out, and each box above them adds theirs to its own, as long as it still
  // holds the answer of the kept pass. (Nothing else changed, so no answer can turn false.)
  keptAutoHeightPass = pass;
  for (TQuillonRenderBox* box : appended) {
    TQuillonRenderItem* item = AsItem(box);
    if (item == nullptr) {
      keptAutoHeightPass = 0;
      return false;
    }
    item->ReadsAutoHeight();
    bool reads = item->AutoHeightRead, readsValue = item->AutoHeightValueRead, scrolls = item->ScrollsBelow;
    for (TQuillonRenderItem* above = AsItem(item->Parent); above != nullptr; above = AsItem(above->Parent)) {
      if (above->AutoHeightPass != pass) {
        keptAutoHeightPass = 0;
        return false;
      }
      const bool block = dynamic_cast<const TQuillonRenderBlock*>(above) != nullptr;
      const bool outOfFlowBlock = block && above->Element && above->Element->Css &&
                                  (above->Css().Position == PositionAbsolute || above->Css().Position == PositionFixed);
      const bool nowReads = above->AutoHeightRead || reads;
      const bool nowValue = above->AutoHeightValueRead || (!outOfFlowBlock && readsValue);
      const bool nowScrolls = above->ScrollsBelow || scrolls;
      if (nowReads == above->AutoHeightRead && nowValue == above->AutoHeightValueRead &&
          nowScrolls == above->ScrollsBelow)
        break;
      above->AutoHeightRead = reads = nowReads;
      above->AutoHeightValueRead = readsValue = nowValue;
      above->ScrollsBelow = scrolls = nowScrolls;
    }
  }
  return true;
}

TQuillonLayoutPassHold::~TQuillonLayoutPassHold() { --renderDepth; }

namespace {

float Sum(std::initializer_list<float> values)
{
  double s = 0;
  for (float v : values)
    s += v;
  return static_cast<float>(s);
}

}  // namespace

TQuillonRenderItem::TQuillonRenderItem(TQuillonElement* element) : TQuillonRenderBox(element)
{
  ++renderBoxChanges;
  // The document's count, read from here on without the element (which may go before the box).
  BoxCount = element && element->Document ? &element->Document->BoxChanges : &looseBoxChanges;
  ++*BoxCount;
  if (!element || !element->Css)
    return;
  const TQuillonCssProperties& css = *element->Css;
  Margins = {LengthToPixels(css.Margins.Left), LengthToPixels(css.Margins.Right), LengthToPixels(css.Margins.Top),
             LengthToPixels(css.Margins.Bottom)};
  if (IsTableInternal())
    Margins.Clear();
  Paddings = {LengthToPixels(css.Paddings.Left), LengthToPixels(css.Paddings.Right), LengthToPixels(css.Paddings.Top),
              LengthToPixels(css.Paddings.Bottom)};
  Borders = {LengthToPixels(css.Borders.Left.Width), LengthToPixels(css.Borders.Right.Width),
             LengthToPixels(css.Borders.Top.Width), LengthToPixels(css.Borders.Bottom.Width)};
}

TQuillonRenderItem::~TQuillonRenderItem()
{
  if (!FreedApart) {
    ++renderBoxChanges;
    ++*BoxCount;
  }
  // The box leaves the list that holds it, and the boxes its own list holds (its descendants,
  // freed after it) no longer name it.
  if (PositionedHolder && PositionedHolder->PositionedBoxes) {
    auto& list = *PositionedHolder->PositionedBoxes;
    list.erase(std::remove(list.begin(), list.end(), this), list.end());
  }
  ClearPositionedBoxes();
}

const TQuillonCssProperties& TQuillonRenderItem::Css() const { return *Element->Css; }

bool TQuillonRenderItem::IsTableInternal() const
{
  const uint8_t d = GetDisplay();
  return d >= DisplayTableCell && d <= DisplayTableRowGroup;
}

float TQuillonRenderItem::LengthToPixels(const TQuillonCssLength& length) const
{
  if (!Element || !Element->Document)
    return length.IsPredefined() ? 0 : ClampLengthValue(length.CalcPercent(0));
  return Element->Document->CssLengthToPixels(length, Element->Css->FontMetrics, 0);
}

void TQuillonRenderItem::ComputeBoxSpacing(float w)
{
  if (!Element)
    return;
  const TQuillonCssProperties& css = Css();
  Paddings.Left = css.Paddings.Left.CalcPercent(w);
  Paddings.Right = css.Paddings.Right.CalcPercent(w);
  TQuillonMargins borders = Borders;
  borders.Left = css.Borders.Left.Width.CalcPercent(w);
  borders.Right = css.Borders.Right.Width.CalcPercent(w);
  SetBoxBorders(Borders, borders);
  if (IsTableInternal()) {
    Margins.Clear();
  } else {
    Margins.Left = css.Margins.Left.CalcPercent(w);
    Margins.Right = css.Margins.Right.CalcPercent(w);
    Margins.Top = css.Margins.Top.CalcPercent(w);
    Margins.Bottom = css.Margins.Bottom.CalcPercent(w);
  }
  Paddings.Top = css.Paddings.Top.CalcPercent(w);
  Paddings.Bottom = css.Paddings.Bottom.CalcPercent(w);
}

float TQuillonRenderItem::ComputeAutoMargins(float w)
{
  if (!Element)
    return 0;
  const TQuillonCssProperties& css = Css();
  const uint8_t d = css.Display;
  const bool applies = d == DisplayBlock || d == DisplayTable || IsFlexDisplay(d) || IsGridDisplay(d) ||
                       d == DisplayFlowRoot;
  if (!applies || css.Position == PositionAbsolute || css.Float != FloatNone)
    return 0;
  const uint8_t a = Element->Parent && Element->Parent->Css ? Element->Parent->Css->TextAlign : 0;
  const double bw = static_cast<double>(Pos.Width) + Borders.Left + Borders.Right + Paddings.Left + Paddings.Right;
  const bool leftAuto = IsAutoLength(css.Margins.Left), rightAuto = IsAutoLength(css.Margins.Right);
  if ((leftAuto && rightAuto) || a == TextAlignWebkitCenter || a == TextAlignWebkitLeft || a == TextAlignWebkitRight) {
    if (a == TextAlignWebkitLeft || a == TextAlignWebkitRight) {
      const float f = w < bw ? 0 : static_cast<float>(w - bw);
      Margins.Left = a == TextAlignWebkitRight ? f : 0;
      Margins.Right = a == TextAlignWebkitRight ? 0 : f;
    } else if (w >= bw) {
      Margins.Left = static_cast<float>((w - bw) * 0.5);
      Margins.Right = static_cast<float>(w - bw - Margins.Left);
    } else {
      Margins.Left = Margins.Right = 0;
    }
    return Margins.Left;
  }
  if (leftAuto) {
    Margins.Left = static_cast<float>(std::max(0.0, w - (Margins.Right + bw)));
    return Margins.Left;
  }
  if (rightAuto)
    Margins.Right = static_cast<float>(std::max(0.0, w - (Margins.Left + bw)));
  return 0;
}

void TQuillonRenderItem::GetRelativeOffset(const TQuillonContainingBlock& cb, float& dx, float& dy) const
{
  dx = dy = 0;
  if (!Element || Css().Position != PositionRelative)
    return;
  const TQuillonCssOffsets& o = Css().Offsets;
  if (!o.Left.IsPredefined())
    dx = o.Left.CalcPercent(cb.Width.Value);
  else if (!o.Right.IsPredefined())
    dx = -o.Right.CalcPercent(cb.Width.Value);
  if (!o.Top.IsPredefined())
    dy = o.Top.CalcPercent(cb.Height.Value);
  else if (!o.Bottom.IsPredefined())
    dy = -o.Bottom.CalcPercent(cb.Height.Value);
}

void TQuillonRenderItem::ApplyRelativeOffset(const TQuillonContainingBlock& cb)
{
  if (RelativeApplied || !Element || Css().Position != PositionRelative)
    return;
  float dx = 0, dy = 0;
  GetRelativeOffset(cb, dx, dy);
  Pos.X = Sum({Pos.X, dx});
  Pos.Y = Sum({Pos.Y, dy});
  RelativeApplied = true;
}

bool TQuillonRenderItem::CanCollapseTopMargin() const
{
  // A box that lays its content out in a formatting context of its own (a flex or grid item, a
  // table cell, an inline-block) keeps its children's margins inside.
  if (!Element || !Parent || Borders.Top != 0 || Paddings.Top != 0 || Margins.Top < 0 ||
      Element->EstablishesFormattingContext())
    return false;
  const TQuillonCssProperties& css = Css();
  if (!Element->IsInFlow() || css.Float != FloatNone)
    return false;
  const uint8_t pd = Parent->GetDisplay();
  if (IsFlexDisplay(pd) || IsGridDisplay(pd))
    return false;
  if (KeepsChildMargins(css.Display))
    return false;
  return css.Overflow != OverflowHidden && css.Overflow != OverflowScroll && css.Overflow != OverflowAuto;
}

bool TQuillonRenderItem::CanCollapseBottomMargin() const
{
  if (!Element || !Parent || Borders.Bottom != 0 || Paddings.Bottom != 0 || Margins.Bottom < 0 ||
      Element->EstablishesFormattingContext())
    return false;
  const TQuillonCssProperties& css = Css();
  if (!Element->IsInFlow() || css.Float != FloatNone || KeepsChildMargins(css.Display))
    return false;
  return css.Overflow != OverflowHidden && css.Overflow != OverflowScroll && css.Overflow != OverflowAuto;
}

bool TQuillonRenderItem::IsFlexItem() const { return Parent && IsFlexDisplay(Parent->GetDisplay()); }

bool TQuillonRenderItem::IsGridItem() const { return Parent && IsGridDisplay(Parent->GetDisplay()); }

bool TQuillonRenderItem::IsVisible() const
{
  if (Skip || !Element || GetDisplay() == DisplayNone)
    return false;
  const TQuillonElement* judged = Element->IsText() && Element->Parent ? Element->Parent : Element;
  return judged->Css->Visibility == VisibilityVisible;
}

bool TQuillonRenderItem::IsPointClipped(float x, float y) const
{
  if (!Element)
    return false;
  const TQuillonCssProperties& css = Css();
  if (css.Display == DisplayInline || (css.Overflow == OverflowVisible && css.OverflowX == OverflowVisible))
    return false;
  TQuillonPosition r = Pos;
  r.Inflate(Paddings);
  if (css.Overflow != OverflowVisible)
    return !r.IsPointInside(x, y);
  return x < r.X || x >= r.Right();
}

void TQuillonRenderItem::ResolveLength(const TQuillonCssLength& length, float base, TQuillonTypedSize& size) const
{
  if (length.IsPredefined())
    return;
  if (length.GetUnits() == TQuillonCssUnits::cssUnitsCalc) {
    size = MakeTypedSize(length.CalcPercent(base), length.HasPercentPart() ? 1 : 0);
  } else if (length.GetUnits() == TQuillonCssUnits::cssUnitsPercentage) {
    size = MakeTypedSize(length.CalcPercent(base), 1);
  } else {
    size = MakeTypedSize(LengthToPixels(length), 0);
  }
}

TQuillonContainingBlock TQuillonRenderItem::ComputeContainingBlock(const TQuillonContainingBlock& cb) const
{
  TQuillonContainingBlock r;
  r.Init();
  r.ContextIndex = cb.ContextIndex + 1;
  r.SizeMode = cb.SizeMode & (SizeModeMeasuring | SizeModeIntrinsic | SizeModeMeasuredWidth);
  if (!Element)
    return r;
  const TQuillonCssProperties& css = Css();
  r.Width.Value = static_cast<float>(static_cast<double>(cb.Width.Value) - HorizontalEdges());
  if (css.Position != PositionAbsolute && css.Position != PositionFixed)
    r.Height.Value = static_cast<float>(static_cast<double>(cb.Height.Value) - VerticalEdges());
  if (css.Display == DisplayTableCell) {
    if (!css.Height.IsPredefined() && css.Height.GetUnits() != TQuillonCssUnits::cssUnitsPercentage) {
      ResolveLength(css.Height, cb.Height.Value, r.Height);
      if (r.Height.Kind != TypedSizeAuto && css.BoxSizing != BoxSizingBorderBox && Element->Document &&
          Element->Document->QuirksMode != 0)
        r.Height.Value = static_cast<float>(static_cast<double>(r.Height.Value) - VerticalEdges());
    }
  } else {
    const TQuillonElement* parent = Element->Parent;
    const bool flexItem = IsFlexItem() && parent && parent->Css && !css.FlexBasis.IsPredefined() &&
                          css.FlexBasis.GetValue() >= 0;
    const bool rowFlex = flexItem && (parent->Css->FlexDirection == FlexDirectionRow ||
                                      parent->Css->FlexDirection == FlexDirectionRowReverse);
    if (cb.SizeMode & SizeModeWidthImposed)
      r.Width = MakeTypedSize(cb.Width.Value, 0);
    else if (rowFlex && !(cb.SizeMode & SizeModeMeasuring))
      r.Width = MakeTypedSize(0, TypedSizeAuto);
    else if (!(css.Width.HasPercentPart() && (cb.SizeMode & SizeModeMeasuredWidth)))
      ResolveLength(css.Width, cb.Width.Value, r.Width);
    // Inside a box of a set width percentages resolve again.
    if (r.Width.Kind == 0 && !(cb.SizeMode & SizeModeWidthImposed))
      r.SizeMode &= ~SizeModeMeasuredWidth;
    if (cb.SizeMode & SizeModeHeightImposed)
      r.Height = MakeTypedSize(cb.Height.Value, 0);
    else if (flexItem && !rowFlex)
      r.Height = MakeTypedSize(0, TypedSizeAuto);
    else if (!(css.Height.HasPercentPart() && cb.Height.Kind == TypedSizeAuto))
      ResolveLength(css.Height, cb.Height.Value, r.Height);
    if (css.AspectRatio > 0 && r.Height.Kind == TypedSizeAuto && r.Width.Kind != TypedSizeAuto && r.Width.Value > 0)
      r.Height = MakeTypedSize(ClampLengthValue(static_cast<double>(r.Width.Value) / css.AspectRatio), 0);
    if (css.Display == DisplayTable || Element->IsRoot()) {
      // The width and height a table's style gives it hold its edges. One imposed on it (by a
      // flex or grid line, or the positioned pass) is its content box's, as for any box, or its
      // border box's when it sizes that.
      const bool table = css.Display == DisplayTable;
      const bool imposedWidth = table && (cb.SizeMode & SizeModeWidthImposed);
      const bool imposedHeight = table && (cb.SizeMode & SizeModeHeightImposed);
      if (r.Width.Kind != TypedSizeAuto && !imposedWidth)
        r.Width.Value = static_cast<float>(static_cast<double>(r.Width.Value) - HorizontalEdges());
      if (r.Height.Kind != TypedSizeAuto && !imposedHeight)
        r.Height.Value = static_cast<float>(static_cast<double>(r.Height.Value) - VerticalEdges());
      else if (r.Height.Kind != TypedSizeAuto && css.BoxSizing == BoxSizingBorderBox)
        r.Height.Value = static_cast<float>(static_cast<double>(r.Height.Value) - VerticalPaddingsAndBorders());
    }
  }
  r.RenderWidth = r.Width;
  if (!(cb.SizeMode & SizeModeWidthImposed)) {
    const bool measured = (cb.SizeMode & SizeModeMeasuredWidth) != 0;
    if (!(measured && css.MinWidth.HasPercentPart()))
      ResolveLength(css.MinWidth, cb.Width.Value, r.MinWidth);
    if (!(measured && css.MaxWidth.HasPercentPart()))
      ResolveLength(css.MaxWidth, cb.Width.Value, r.MaxWidth);
  }
  if (!(cb.SizeMode & SizeModeHeightImposed)) {
    if (!(css.MinHeight.HasPercentPart() && cb.Height.Kind == TypedSizeAuto))
      ResolveLength(css.MinHeight, cb.Height.Value, r.MinHeight);
    if (!(css.MaxHeight.HasPercentPart() && cb.Height.Kind == TypedSizeAuto))
      ResolveLength(css.MaxHeight, cb.Height.Value, r.MaxHeight);
  }
  if (css.BoxSizing == BoxSizingBorderBox) {
    const double h = HorizontalPaddingsAndBorders(), v = VerticalPaddingsAndBorders();
    if (r.Width.Kind != TypedSizeAuto)
      r.RenderWidth.Value = static_cast<float>(r.Width.Value - h);
    if (r.MinWidth.Kind != TypedSizeNone)
      r.MinWidth.Value = static_cast<float>(r.MinWidth.Value - h);
    if (r.MaxWidth.Kind != TypedSizeNone)
      r.MaxWidth.Value = static_cast<float>(r.MaxWidth.Value - h);
    if (r.MinHeight.Kind != TypedSizeNone)
      r.MinHeight.Value = static_cast<float>(r.MinHeight.Value - v);
    if (r.MaxHeight.Kind != TypedSizeNone)
      r.MaxHeight.Value = static_cast<float>(r.MaxHeight.Value - v);
  }
  return r;
}

uint64_t CurrentLayoutPass() { return currentLayoutPass; }

uint64_t RenderBoxChanges() { return renderBoxChanges; }

uint64_t BoxBorderChanges() { return boxBorderChanges.load(std::memory_order_acquire); }

void SetBoxBorders(TQuillonMargins& borders, const TQuillonMargins& value)
{
  if (!(borders.Left == value.Left && borders.Right == value.Right && borders.Top == value.Top &&
        borders.Bottom == value.Bottom))
    boxBorderChanges.fetch_add(1, std::memory_order_acq_rel);
  borders = value;
}

namespace {
thread_local bool layoutMemo = true;
}

void SetLayoutMemo(bool on) { layoutMemo = on; }

bool LayoutMemoOn() { return layoutMemo; }

namespace {

// Layouts a box keeps in its memo within one pass; beyond them the least recently used gives way.
constexpr size_t LayoutsPerBox = 64;

bool SameSize(const TQuillonTypedSize& a, const TQuillonTypedSize& b) { return a.Value == b.Value && a.Kind == b.Kind; }

bool SameMargins(const TQuillonMargins& a, const TQuillonMargins& b)
{
  return a.Left == b.Left && a.Right == b.Right && a.Top == b.Top && a.Bottom == b.Bottom;
}

bool SameBlock(const TQuillonContainingBlock& a, const TQuillonContainingBlock& b, bool readsHeight,
               bool readsAutoValue)
{
  // Where nothing in the subtree reads the height around it (no percentage of a height or of
  // a vertical offset) and none is imposed, the heights of the block tell no layouts apart;
  // two heights of kind auto differ only where the value of such a height reaches the layout.
  // Nor does the nesting level (ContextIndex): the box lays its content out in a formatting
  // context of its own, whose floats are told apart only by their levels' differences.
  const bool imposed = ((a.SizeMode | b.SizeMode) & SizeModeHeightImposed) != 0;
  const bool heights = readsHeight || imposed;
  const bool bothAuto = !imposed && a.Height.Kind == TypedSizeAuto && b.Height.Kind == TypedSizeAuto;
  const bool sameHeight = bothAuto && !readsAutoValue ? true : SameSize(a.Height, b.Height);
  const bool sameHeights = !heights || (sameHeight && SameSize(a.MinHeight, b.MinHeight) &&
                                        SameSize(a.MaxHeight, b.MaxHeight));
  return SameSize(a.Width, b.Width) && SameSize(a.RenderWidth, b.RenderWidth) && SameSize(a.MinWidth, b.MinWidth) &&
         SameSize(a.MaxWidth, b.MaxWidth) && sameHeights &&
         a.SizeMode == b.SizeMode && a.SpacingBasis == b.SpacingBasis;
}

}  // namespace

bool TQuillonRenderItem::KeepsSpacing(const TQuillonContainingBlock& cb)
{
  return !(cb.SizeMode & SizeModeMeasuring) && cb.SpacingBasis < 0 &&
         (cb.SizeMode & (SizeModeWidthImposed | SizeModeHeightImposed)) != 0;
}

void TQuillonRenderItem::ResolveSpacing(const TQuillonContainingBlock& cb)
{
  if (cb.SizeMode & SizeModeMeasuring)
    ComputeBoxSpacing(0);
  else if (cb.SpacingBasis >= 0)
    ComputeBoxSpacing(cb.SpacingBasis);
  else if (!KeepsSpacing(cb))
    ComputeBoxSpacing(cb.Width.Value);
}

void TQuillonRenderItem::BeginLayout(float x, float y, const TQuillonContainingBlock& cb)
{
  ++Layouts;
  ++layoutsBegun;
  ResolveSpacing(cb);
  Pos = TQuillonPosition::Create(x, y, 0, 0);
  RelativeApplied = false;
  Pos.X = Corner(false, x, 1, 0);
  Pos.Y = Corner(true, y, 1, 0);
}

float TQuillonRenderItem::Render(float x, float y, const TQuillonContainingBlock& cb,
                                 TQuillonFormattingContext* context, uint8_t flags)
{
  const TRenderDepth depth;
  if (!context || LaysOutOwnContext()) {
    const float result = RenderOwnContext(x, y, cb, flags);
    if (renderDepth == 1) {
      if (!Parent && Element && Element->Document) {
        // The root of a document: its positioned pass (CollectPositionedBoxes, then
        // LayoutPositionedBoxes) goes on with this pass, and what it kept stays until then.
        SettleLayouts(false);
        HeldPass = currentLayoutPass;
      } else {
        // The pass ends: what it kept is settled and given back.
        SettleLayouts();
        DropMemo();
      }
    }
    return result;
  }
  if (renderDepth == 1) {
    const float result = RenderInContext(x, y, cb, context, flags);
    SettleLayouts();
    return result;
  }
  return RenderInContext(x, y, cb, context, flags);
}

bool TQuillonRenderItem::LaysOutOwnContext() const
{
  // A table takes nothing from the floats around it into its layout: its cells and its caption
  // lay their content out in contexts of their own, and the table is placed beside the floats as
  // a whole. So it is laid out as such a box, and its layouts are kept like theirs.
  if (!Element)
    return false;
  const uint8_t d = Element->Css->Display;
  return d == DisplayTable || d == DisplayInlineTable || Element->EstablishesFormattingContext();
}

float TQuillonRenderItem::RenderInContext(float x, float y, const TQuillonContainingBlock& cb,
                                          TQuillonFormattingContext* context, uint8_t flags)
{
  InvalidatePaintGeometry();
  if (!MeasuringOwn && flags == 0 && (cb.SizeMode & SizeModeMeasuring) && !(cb.SizeMode & SizeModeWidthImposed) &&
      HasIntrinsicKeywordWidth(*this))
    return RenderMeasured(x, y, cb);  // its width is its intrinsic widths', measured once a pass
  BeginLayout(x, y, cb);
  const float ox = Pos.X, oy = Pos.Y;
  context->PushOffset(ox, oy);
  struct Pop {
    TQuillonFormattingContext* c;
    float x, y;
    ~Pop() { c->PopOffset(x, y); }
  } pop{context, ox, oy};
  return DoRender(x, y, cb, context, flags);
}

TQuillonRenderItem::TLayoutMemo* TQuillonRenderItem::PassMemo() const
{
  return Memo && Memo->Pass == currentLayoutPass ? Memo.get() : nullptr;
}

float TQuillonRenderItem::RenderOwnContext(float x, float y, const TQuillonContainingBlock& cb, uint8_t flags,
                                           bool again)
{
  InvalidatePaintGeometry();
  if (!Memo)
    Memo = std::make_unique<TLayoutMemo>();
  if (!MemoBelow || (Parent != nullptr && !Parent->MemoBelow))
    MarkMemoBelow();
  TLayoutMemo& memo = *Memo;
  if (memo.Pass != currentLayoutPass) {
    memo = TLayoutMemo{};
    memo.Pass = currentLayoutPass;
  }
  if (!again && !MeasuringOwn && flags == 0 && (cb.SizeMode & SizeModeMeasuring))
    return RenderMeasured(x, y, cb);
  // The height around the box is read only by percentages of heights and vertical offsets in
  // the subtree, or where it is imposed; elsewhere any height is the same.
  const bool heightValue = ReadsAutoHeight();
  const bool autoValue = ReadsAutoHeightValue();
  const bool keeps = KeepsSpacing(cb);
  auto sameLayout = [&](const TLayoutEntry& e, const TQuillonMargins& margins, const TQuillonMargins& paddings,
                        const TQuillonMargins& borders) {
    return e.Flags == flags && SameBlock(e.Cb, cb, heightValue, autoValue) &&
           (!keeps || (SameMargins(e.KeptMargins, margins) && SameMargins(e.KeptPaddings, paddings) &&
                       SameMargins(e.KeptBorders, borders)));
  };
  for (size_t i = 0; i < memo.Entries.size() && !again && layoutMemo; ++i) {
    TLayoutEntry& e = memo.Entries[i];
    if (!sameLayout(e, Margins, Paddings, Borders))
      continue;
    Margins = e.Margins;
    Paddings = e.Paddings;
    SetBoxBorders(Borders, e.Borders);
    Pos = e.Pos;
    Pos.X = Corner(false, x, e.Corner, e.Pos.X);
    Pos.Y = Corner(true, y, e.Corner, e.Pos.Y);
    WidthHint = e.WidthHint;
    RelativeApplied = e.RelativeApplied;
    e.Used = ++memo.Clock;
    memo.Current = static_cast<int32_t>(i);
    return e.Result;
  }

  // Laid out: the prologue every layout begins with, then the box's own layout.
  TLayoutEntry e;
  if (keeps) {
    e.KeptMargins = Margins;
    e.KeptPaddings = Paddings;
    e.KeptBorders = Borders;
  }
  BeginLayout(x, y, cb);
  float result = 0;
  {
    TQuillonFormattingContext own;  // freed on every way out
    result = DoRender(x, y, cb, &own, flags);
  }

  e.Cb = cb;
  e.Flags = flags;
  e.Result = result;
  e.Pos = Pos;
  e.Margins = Margins;
  e.Paddings = Paddings;
  e.Borders = Borders;
  // The corner of the content box at another corner of the margin box: the edges added the way
  // the layout added them, or else the offset itself.
  e.Corner = 0;
  for (uint8_t corner : {1, 2})
    if (Corner(false, x, corner, 0) == Pos.X && Corner(true, y, corner, 0) == Pos.Y) {
      e.Corner = corner;
      break;
    }
  if (e.Corner == 0) {
    e.Pos.X = static_cast<float>(static_cast<double>(Pos.X) - x);
    e.Pos.Y = static_cast<float>(static_cast<double>(Pos.Y) - y);
  }
  e.WidthHint = WidthHint;
  e.RelativeApplied = RelativeApplied;
  e.FirstBaseline = GetFirstBaseline();
  e.LastBaseline = GetLastBaseline();
  e.Used = ++memo.Clock;
  size_t slot = memo.Entries.size();
  for (size_t i = 0; i < memo.Entries.size(); ++i)
    if (sameLayout(memo.Entries[i], e.KeptMargins, e.KeptPaddings, e.KeptBorders))
      slot = i;  // laid out again for its own constraint (RerunLatestLayout)
  if (slot == memo.Entries.size() && memo.Entries.size() >= LayoutsPerBox) {
    slot = 0;
    for (size_t i = 1; i < memo.Entries.size(); ++i)
      if (memo.Entries[i].Used < memo.Entries[slot].Used)
        slot = i;
  }
  if (slot == memo.Entries.size())
    memo.Entries.push_back(e);
  else
    memo.Entries[slot] = e;
  memo.Current = memo.Content = static_cast<int32_t>(slot);
  memo.Aligned = false;
  return result;
}

namespace {

bool ScrollsOwnContent(const TQuillonCssProperties& css)
{
  return css.Overflow == OverflowScroll || css.Overflow == OverflowAuto || css.OverflowX == OverflowScroll ||
         css.OverflowX == OverflowAuto;
}

}  // namespace

bool TQuillonRenderItem::ReadsAutoHeight()
{
  if (AutoHeightPass == currentLayoutPass || (keptAutoHeightPass != 0 && AutoHeightPass == keptAutoHeightPass))
    return AutoHeightRead;
  ++autoHeightWalks;
  bool reads = false, readsValue = false, scrolls = false;
  bool outOfFlowBlock = false;
  if (Element && Element->Css) {
    const TQuillonCssProperties& css = Css();
    // A percentage flex basis reads a height only in a column container, which takes the
    // content's height for it when its own is auto.
    const bool offsets = css.Offsets.Top.HasPercentPart() || css.Offsets.Bottom.HasPercentPart();
    const bool heights = css.Height.HasPercentPart() || css.MinHeight.HasPercentPart() || css.MaxHeight.HasPercentPart();
    reads = heights || offsets;
    // A block container takes its height and height limits from the block it hands its content
    // (ComputeContainingBlock), which leaves their percentages of an auto height out; flex and
    // grid items resolve theirs where they are laid out.
    const bool block = dynamic_cast<const TQuillonRenderBlock*>(this) != nullptr;
    outOfFlowBlock = block && (css.Position == PositionAbsolute || css.Position == PositionFixed);
    readsValue = offsets || (heights && !(block && !IsFlexItem() && !IsGridItem()));
    scrolls = ScrollsOwnContent(css);
  }
  for (auto& child : Children)
    if (auto* item = dynamic_cast<TQuillonRenderItem*>(child.get())) {
      const bool childReads = item->ReadsAutoHeight();  // every child answers for the pass
      reads = childReads || reads;
      readsValue = (!outOfFlowBlock && item->AutoHeightValueRead) || readsValue;
      scrolls = scrolls || item->ScrollsBelow;
    } else {
      scrolls = true;  // not known
    }
  AutoHeightPass = keptAutoHeightPass != 0 ? keptAutoHeightPass : currentLayoutPass;
  AutoHeightRead = reads;
  AutoHeightValueRead = readsValue;
  ScrollsBelow = scrolls;
  return reads;
}

bool TQuillonRenderItem::AnswersForTheTree() const
{
  return AutoHeightPass != 0 &&
         (AutoHeightPass == currentLayoutPass || (keptAutoHeightPass != 0 && AutoHeightPass == keptAutoHeightPass));
}

bool TQuillonRenderItem::ReadsAutoHeightValue()
{
  ReadsAutoHeight();
  return AutoHeightValueRead;
}

namespace {

// A box's own geometry, put back when the keeper goes: the layouts run meanwhile measure the box
// or lay its content out again, and leave the box as the caller had it.
class TKeptGeometry {
public:
  explicit TKeptGeometry(TQuillonRenderItem& box)
      : box_(box), pos_(box.Pos), margins_(box.Margins), paddings_(box.Paddings), borders_(box.Borders),
        widthHint_(box.WidthHint), relative_(box.RelativeApplied)
  {
  }
  ~TKeptGeometry()
  {
    box_.Pos = pos_;
    box_.Margins = margins_;
    box_.Paddings = paddings_;
    SetBoxBorders(box_.Borders, borders_);
    box_.WidthHint = widthHint_;
    box_.RelativeApplied = relative_;
  }
  TKeptGeometry(const TKeptGeometry&) = delete;
  TKeptGeometry& operator=(const TKeptGeometry&) = delete;

private:
  TQuillonRenderItem& box_;
  const TQuillonPosition pos_;
  const TQuillonMargins margins_, paddings_, borders_;
  const float widthHint_;
  const bool relative_;
};

}  // namespace

void TQuillonRenderItem::RerunLatestLayout()
{
  TLayoutMemo* memo = PassMemo();
  if (!memo || memo->Current < 0)
    return;
  const TLayoutEntry& latest = memo->Entries[static_cast<size_t>(memo->Current)];
  const TQuillonContainingBlock cb = latest.Cb;
  const uint8_t flags = latest.Flags;
  const TKeptGeometry kept(*this);
  if (KeepsSpacing(cb)) {
    // The layout begins from the spacing it began from then, not from what it left.
    Margins = latest.KeptMargins;
    Paddings = latest.KeptPaddings;
    SetBoxBorders(Borders, latest.KeptBorders);
  }
  const TRenderDepth depth;
  RenderOwnContext(0, 0, cb, flags, true);
}

void TQuillonRenderItem::SettleLayouts(bool release)
{
  // Only subtrees that hold a memo have anything to settle or free.
  for (auto& child : Children) {
    if (!child->MemoBelow)
      continue;
    auto* item = dynamic_cast<TQuillonRenderItem*>(child.get());
    if (!item)
      continue;
    ++settleWalks;
    if (const TLayoutMemo* memo = item->PassMemo(); memo && memo->Current >= 0 && memo->Content != memo->Current)
      item->RerunLatestLayout();
    item->SettleLayouts(release);
    if (release)
      item->DropMemo();
  }
}

const TQuillonRenderItem::TIntrinsicWidths& TQuillonRenderItem::IntrinsicWidths(const TQuillonContainingBlock& cb,
                                                                            TQuillonFormattingContext*)
{
  if (IntrinsicPass == currentLayoutPass && IntrinsicPass != 0 && layoutMemo)
    return Intrinsic;
  // The two layouts leave the box's own geometry as the caller had it: measuring is not laying
  // out.
  const TKeptGeometry kept(*this);
  const TRenderDepth depth;
  // Both layouts are of the box's own, in a formatting context of its own and in a containing
  // block of nothing but their widths: the room around it never reaches its content, so every
  // box is measured at the same two constraints at any depth of nesting. The edges resolve
  // percentages against nothing there.
  ComputeBoxSpacing(0);
  auto own = [&](float w, uint32_t mode) {
    TQuillonContainingBlock c;
    c.Init();
    c.Width = c.RenderWidth = MakeTypedSize(w, 0);
    c.ContextIndex = cb.ContextIndex;
    c.SizeMode = mode | SizeModeMeasuredWidth;
    return c;
  };
  const TQuillonContainingBlock least = own(HorizontalEdges(), SizeModeMeasuring);
  TIntrinsicWidths r;
  r.Edges = HorizontalEdges();
  const bool measuring = MeasuringOwn;
  MeasuringOwn = true;
  r.Min = SumLengths({Render(0, 0, least, nullptr, 0), -static_cast<double>(HorizontalEdges())});
  r.MinLayoutWidth = GetLayoutWidth();
  r.MinHeight = Pos.Height;
  const TQuillonContainingBlock most = own(MaxContentWidth, SizeModeMeasuring | SizeModeIntrinsic);
  r.Max = std::max(r.Min, SumLengths({Render(0, 0, most, nullptr, 0), -static_cast<double>(HorizontalEdges())}));
  r.MaxHeight = Pos.Height;
  MeasuringOwn = measuring;
  // A box laid out in the formatting context around it has no layout of its own to show: the
  // layouts of its measures leave it none, and its baselines are its latest layout's.
  if (Parent && Element && !LaysOutOwnContext())
    if (TLayoutMemo* memo = PassMemo())
      memo->Current = memo->Content = -1;
  IntrinsicPass = currentLayoutPass;
  Intrinsic = r;
  return Intrinsic;
}

float TQuillonRenderItem::RenderMeasured(float x, float y, const TQuillonContainingBlock& cb)
{
  const TIntrinsicWidths in = IntrinsicWidths(cb, nullptr);
  ComputeBoxSpacing(0);
  Pos = TQuillonPosition::Create(x, y, 0, 0);
  RelativeApplied = false;
  Pos.X = Corner(false, x, 1, 0);
  Pos.Y = Corner(true, y, 1, 0);
  const float edges = HorizontalEdges();
  float content = 0;
  if (cb.SizeMode & SizeModeWidthImposed)
    content = cb.Width.Value;  // a measuring layout answers an imposed width as it is
  else
    content = std::min(in.Max, std::max(in.Min, SumLengths({cb.Width.Value, -static_cast<double>(edges)})));
  if (!(cb.SizeMode & SizeModeWidthImposed) && Element && Element->Css) {
    // A width of min-content or max-content is that width in any room; min-width and max-width
    // of those keywords bound it.
    const TQuillonCssProperties& css = Css();
    // A table cell's width is its column's: a content keyword sizes it as auto does.
    if (const float k = css.Display == DisplayTableCell ? -1 : KeywordWidth(css.Width, content, cb); k >= 0)
      content = k;
    if (const float k = KeywordWidth(css.MaxWidth, content, cb); k >= 0)
      content = std::min(content, k);
    if (const float k = KeywordWidth(css.MinWidth, content, cb); k >= 0)
      content = std::max(content, k);
  }
  Pos.Width = content;
  Pos.Height = content >= in.Max ? in.MaxHeight : in.MinHeight;
  WidthHint = content <= in.Min ? in.MinLayoutWidth : 0;
  if (WidthHint == Pos.Width)
    WidthHint = 0;
  return SumLengths({content, edges});
}

float TQuillonRenderItem::FitContentWidth(float room, const TQuillonContainingBlock& cb,
                                          TQuillonFormattingContext* context)
{
  const TIntrinsicWidths& in = IntrinsicWidths(cb, context);
  ResolveSpacing(cb);  // the edges as a layout in cb resolves them
  const float edges = HorizontalEdges();
  const float content = std::min(in.Max, std::max(in.Min, SumLengths({room, -static_cast<double>(edges)})));
  return SumLengths({content, edges});
}

float TQuillonRenderItem::KeywordWidth(const TQuillonCssLength& length, float available,
                                       const TQuillonContainingBlock& cb)
{
  if (!IsContentKeyword(length))
    return -1;
  const TIntrinsicWidths& in = IntrinsicWidths(cb, nullptr);
  if (length.GetPredef() == IntrinsicKeywordMinContent)
    return in.Min;
  if (length.GetPredef() == IntrinsicKeywordMaxContent)
    return in.Max;
  return std::min(in.Max, std::max(in.Min, available));
}

float TQuillonRenderItem::Corner(bool vertical, float at, uint8_t corner, float offset) const
{
  const float margin = vertical ? Margins.Top : Margins.Left;
  const float padding = vertical ? Paddings.Top : Paddings.Left;
  const float border = vertical ? Borders.Top : Borders.Left;
  if (corner == 1)
    return Sum({at, Sum({margin, padding, border})});
  if (corner == 2)
    return SumLengths({at, margin, padding, border});
  return SumLengths({at, offset});
}

const TQuillonRenderItem::TLayoutEntry* TQuillonRenderItem::SettledLayout() const
{
  // The baselines were read when the latest layout ended, from the content it left or (another
  // layout left the content) that is laid out again when the pass ends; content aligned since
  // answers itself.
  const TLayoutMemo* memo = PassMemo();
  if (!memo || memo->Current < 0 || (memo->Content == memo->Current && memo->Aligned))
    return nullptr;
  return &memo->Entries[static_cast<size_t>(memo->Current)];
}

float TQuillonRenderItem::LayoutFirstBaseline() const
{
  if (const TLayoutEntry* e = SettledLayout())
    return SumLengths({e->FirstBaseline, Margins.Top, -static_cast<double>(e->Margins.Top)});
  return GetFirstBaseline();
}

float TQuillonRenderItem::LayoutLastBaseline() const
{
  if (const TLayoutEntry* e = SettledLayout())
    return SumLengths({e->LastBaseline, Margins.Top, -static_cast<double>(e->Margins.Top)});
  return GetLastBaseline();
}

void TQuillonRenderItem::ForgetContentLayout()
{
  if (TLayoutMemo* memo = PassMemo())
    memo->Content = -1;
}

void TQuillonRenderItem::AlignContent(bool measuring)
{
  TLayoutMemo* memo = PassMemo();
  if (!memo || memo->Current < 0) {
    AfterLayout();
    return;
  }
  const bool own = memo->Content == memo->Current;
  if (own && memo->Aligned && memo->AlignedHeight == Pos.Height)
    return;
  if (!own || memo->Aligned) {
    if (measuring)
      return;
    RerunLatestLayout();
  }
  AfterLayout();
  memo->Aligned = true;
  memo->AlignedHeight = Pos.Height;
}

float TQuillonRenderItem::DoRender(float, float, const TQuillonContainingBlock&, TQuillonFormattingContext*, uint8_t)
{
  return 0;
}

void TQuillonRenderItem::ShiftY(float dy) { Pos.Y = Sum({Pos.Y, dy}); }

void TQuillonRenderInline::ShiftY(float dy)
{
  if (GetDisplay() == DisplayInlineText)
    TQuillonRenderItem::ShiftY(dy);
  for (auto& b : Fragments)
    b.Y = Sum({b.Y, dy});
}

bool TQuillonRenderItem::GetTransformMatrix(float ox, float oy, TQuillonMatrix& m) const
{
  if (!Element || Css().Transform.empty())
    return false;
  const TQuillonCssProperties& css = Css();
  const float bw = Sum({Pos.Width, HorizontalPaddingsAndBorders()});
  const float bh = Sum({Pos.Height, VerticalPaddingsAndBorders()});
  const TQuillonFontMetrics& fm = css.FontMetrics;
  auto toPx = [&](const TQuillonCssLength& l, float base) {
    return Element->Document ? Element->Document->CssLengthToPixels(l, fm, base) : l.CalcPercent(base);
  };
  const float cx = Sum({Pos.X, ox, -Paddings.Left, -Borders.Left, toPx(css.TransformOriginX, bw)});
  const float cy = Sum({Pos.Y, oy, -Paddings.Top, -Borders.Top, toPx(css.TransformOriginY, bh)});
  TQuillonMatrix r = TQuillonMatrix::Identity();
  for (const auto& op : css.Transform) {
    TQuillonMatrix o;
    switch (op.Kind) {
    case TransformTranslate: o = TQuillonMatrix::Translate(toPx(op.TranslateX, bw), toPx(op.TranslateY, bh)); break;
    case TransformScale: o = TQuillonMatrix::Scale(op.Values[0], op.Values[1]); break;
    case TransformRotate: o = TQuillonMatrix::Rotate(op.Values[0]); break;
    case TransformSkew: o = TQuillonMatrix::Skew(op.Values[0], op.Values[1]); break;
    default: o = {op.Values[0], op.Values[1], op.Values[2], op.Values[3], op.Values[4], op.Values[5]}; break;
    }
    r = TQuillonMatrix::Multiply(r, o);
  }
  m = TQuillonMatrix::Multiply(TQuillonMatrix::Multiply(TQuillonMatrix::Translate(cx, cy), r),
                               TQuillonMatrix::Translate(-cx, -cy));
  return true;
}

bool TQuillonRenderItem::IsDegenerateMatrix(const TQuillonMatrix& m)
{
  for (float v : {m.A, m.B, m.C, m.D, m.E, m.F})
    if (std::isnan(v) || std::fabs(v) > 10000000.0f)
      return true;
  const double a = m.A, b = m.B, c = m.C, d = m.D;
  return std::fabs(a * d - b * c) <= 1e-9 * (a * a + b * b + c * c + d * d);
}

bool TQuillonRenderItem::HasDegenerateTransform() const
{
  TQuillonMatrix m;
  return GetTransformMatrix(0, 0, m) && IsDegenerateMatrix(m);
}

void TQuillonRenderItem::ToLocalPoint(float& x, float& y) const
{
  TQuillonMatrix m, inv;
  if (!GetTransformMatrix(0, 0, m))
    return;
  if (!TQuillonMatrix::Invert(m, inv)) {
    x = y = -1e20f;
    return;
  }
  float x2 = 0, y2 = 0;
  TQuillonMatrix::Apply(inv, x, y, x2, y2);
  x = x2;
  y = y2;
}

void TQuillonRenderItem::CalcContentSize(TQuillonSizeF& size, float x, float y)
{
  InvalidatePaintGeometry();
  if (!Element)
    return;
  const TQuillonCssProperties& css = Css();
  if (css.Display == DisplayInline || css.Display == DisplayTableRow) {
    std::vector<TQuillonPosition> boxes;
    GetBoxes(boxes);
    for (const auto& b : boxes) {
      size.Width = std::max(size.Width, Sum({x, b.Right()}));
      size.Height = std::max(size.Height, Sum({y, b.Bottom()}));
    }
    return;
  }
  if (Skip || css.Display == DisplayNone)
    return;
  if (css.Position != PositionFixed) {
    // Margins count where the box lies directly in what scrolls (the root in the document, a
    // child in a scrolling box); deeper down only the border box reaches out, so a box that
    // overflows its parent adds no margin below it.
    bool margins = Parent == nullptr;
    if (const auto* parent = dynamic_cast<const TQuillonRenderItem*>(Parent); parent && parent->Element) {
      const TQuillonCssProperties& p = parent->Css();
      margins = p.Overflow == OverflowScroll || p.Overflow == OverflowAuto || p.OverflowX == OverflowScroll ||
                p.OverflowX == OverflowAuto;
    }
    const TQuillonPosition mb = margins ? MarginBox() : BorderBox();
    size.Width = std::max(size.Width, Sum({x, mb.Right()}));
    size.Height = std::max(size.Height, Sum({y, mb.Bottom()}));
  }
  const bool scrolls = css.Overflow == OverflowScroll || css.Overflow == OverflowAuto ||
                       css.OverflowX == OverflowScroll || css.OverflowX == OverflowAuto;
  // A fixed box's content lies in the view's coordinates: it sets up its scroll views but does not
  // enlarge the document either.
  if (scrolls) {
    // The children's extent from the content box's origin is what the box scrolls over; a
    // scroll position survives a relayout as far as the new range allows.
    TQuillonSizeF inner;
    for (auto& child : Children)
      child->CalcContentSize(inner, 0, 0);
    if (auto* view = dynamic_cast<TQuillonLayoutScrollView*>(ScrollView.get()))
      view->Update(Pos, inner);
    else
      ScrollView = std::make_unique<TQuillonLayoutScrollView>(Pos, inner);
    return;
  }
  if (css.Overflow != OverflowVisible || css.Display == DisplayTable || css.Position == PositionFixed) {
    // The children set up their own scroll views but do not enlarge the outer size: a subtree
    // without a box whose overflow scrolls has nothing to do here.
    TQuillonSizeF inner;
    for (auto& child : Children) {
      const auto* item = dynamic_cast<const TQuillonRenderItem*>(child.get());
      if (item != nullptr && item->AnswersForTheTree() && !item->ScrollsBelow)
        continue;
      child->CalcContentSize(inner, 0, 0);
    }
    return;
  }
  const float cx = Sum({x, Pos.X}), cy = Sum({y, Pos.Y});
  for (auto& child : Children)
    child->CalcContentSize(size, cx, cy);
}

float TQuillonRenderItem::HorizontalEdges() const
{
  return Sum({Margins.Left, Borders.Left, Paddings.Left, Margins.Right, Borders.Right, Paddings.Right});
}

float TQuillonRenderItem::VerticalEdges() const
{
  return Sum({Margins.Top, Borders.Top, Paddings.Top, Margins.Bottom, Borders.Bottom, Paddings.Bottom});
}

float TQuillonRenderItem::HorizontalPaddingsAndBorders() const
{
  return Sum({Borders.Left, Paddings.Left, Borders.Right, Paddings.Right});
}

float TQuillonRenderItem::VerticalPaddingsAndBorders() const
{
  return Sum({Borders.Top, Paddings.Top, Borders.Bottom, Paddings.Bottom});
}

TQuillonPosition TQuillonRenderItem::BorderBox() const
{
  return TQuillonPosition::Create(Sum({Pos.X, -Paddings.Left, -Borders.Left}), Sum({Pos.Y, -Paddings.Top, -Borders.Top}),
                                  Sum({Pos.Width, HorizontalPaddingsAndBorders()}),
                                  Sum({Pos.Height, VerticalPaddingsAndBorders()}));
}

TQuillonPosition TQuillonRenderItem::MarginBox() const
{
  return TQuillonPosition::Create(Sum({Pos.X, -Paddings.Left, -Borders.Left, -Margins.Left}),
                                  Sum({Pos.Y, -Paddings.Top, -Borders.Top, -Margins.Top}),
                                  Sum({Pos.Width, HorizontalEdges()}), Sum({Pos.Height, VerticalEdges()}));
}

// Box classes and the factory.

#define QUILLON_CLONE(Name)                                                   \
  std::unique_ptr<TQuillonRenderItem> Name::CloneEmpty() const                \
  {                                                                           \
    return std::make_unique<Name>(Element);                                   \
  }

QUILLON_CLONE(TQuillonRenderBlock)
QUILLON_CLONE(TQuillonRenderInline)
QUILLON_CLONE(TQuillonRenderImage)
QUILLON_CLONE(TQuillonRenderInput)
QUILLON_CLONE(TQuillonRenderBlockContext)

#undef QUILLON_CLONE

std::unique_ptr<TQuillonRenderBox> CreateLayoutBox(TQuillonRenderBoxClass boxClass, TQuillonElement* element)
{
  switch (boxClass) {
  case TQuillonRenderBoxClass::rbBlock: return std::make_unique<TQuillonRenderBlock>(element);
  case TQuillonRenderBoxClass::rbInline: return std::make_unique<TQuillonRenderInline>(element);
  case TQuillonRenderBoxClass::rbTable: return std::make_unique<TQuillonRenderTable>(element);
  case TQuillonRenderBoxClass::rbTablePart: return std::make_unique<TQuillonRenderTablePart>(element);
  case TQuillonRenderBoxClass::rbTableRow: return std::make_unique<TQuillonRenderTableRow>(element);
  case TQuillonRenderBoxClass::rbFlex: return std::make_unique<TQuillonRenderFlex>(element);
  case TQuillonRenderBoxClass::rbGrid: return std::make_unique<TQuillonRenderGrid>(element);
  case TQuillonRenderBoxClass::rbImage: return std::make_unique<TQuillonRenderImage>(element);
  case TQuillonRenderBoxClass::rbInput: return std::make_unique<TQuillonRenderInput>(element);
  }
  return nullptr;
}

void RegisterLayoutBoxes() { SetRenderBoxFactory(CreateLayoutBox); }
