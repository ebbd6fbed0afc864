/*
 * Lays out a flex container in two stages. Before layout, the fixup pass wraps loose text and
 * inline-level children in anonymous blocks, so that one box stands for one item. LayoutContent
 * then finds the main size, has BuildLines pack the items into lines, sizes each line, hands the
 * leftover cross space to the lines and arranges the items in them. Out-of-flow children are
 * rendered after that. The lines are kept in Lines, from which the baselines are later read, so
 * those reflect the latest layout.
 */
#include "Quillon.RenderFlex.h"

#include <algorithm>

#include "Quillon.CssProperties.h"
#include "Quillon.Document.h"
#include "Quillon.Element.h"
#include "Quillon.FormattingContext.h"
#include "Quillon.HtmlTag.h"

namespace {

// Only these two values are tested for; any other FlexWrap value wraps in the normal direction.
constexpr uint8_t FlexWrapNowrap = 0, FlexWrapWrapReverse = 2;
// Compared directly with the number in css.AlignContent, so the order of the names matters: they
// count up from 0.
enum : uint8_t {
  ContentFlexStart, ContentStart, ContentFlexEnd, ContentEnd, ContentCenter, ContentSpaceBetween, ContentSpaceAround,
  ContentStretch, ContentSpaceEvenly
};

bool IsOutOfFlow(const TQuillonRenderBox& b)
{
  return b.Element && (b.Element->Css->Position == PositionAbsolute || b.Element->Css->Position == PositionFixed);
}

// A new anonymous block element under parent, registered with the document.
TQuillonElement* AnonymousBlock(TQuillonElement* parent)
{
  if (!parent || !parent->Document)
    return nullptr;
  // The document takes over the tag; callers get a pointer that does not own it.
  std::unique_ptr<TQuillonHtmlTag> tag = TQuillonHtmlTag::CreateAnonymous(parent, "display: block");
  tag->IsAnonymous = true;
  return parent->Document->AddElement(std::move(tag));
}

// Fixes a box up; answers the box that takes its place (the old one freed).
std::unique_ptr<TQuillonRenderBox> Fixed(std::unique_ptr<TQuillonRenderBox> box)
{
  // Null or the box itself means that it stays. Any other pointer is taken into ownership here, so
  // nothing else may still own it.
  TQuillonRenderBox* replacement = box->FixupBoxes();
  if (replacement && replacement != box.get())
    return std::unique_ptr<TQuillonRenderBox>(replacement);  // the old box is freed here
  return box;
}

// ClampToHeightLimits: the maximum first, then the minimum wins.
float ClampToHeightLimits(float h, const TQuillonContainingBlock& cb)
{
  // With a maximum of 100 and a minimum of 150, a height of 200 becomes 100 and then 150.
  if (cb.MaxHeight.Kind != TypedSizeNone && h > cb.MaxHeight.Value)
    h = cb.MaxHeight.Value;
  if (cb.MinHeight.Kind != TypedSizeNone && h < cb.MinHeight.Value)
    h = cb.MinHeight.Value;
  return h;
}

}  // namespace

// Rebuilds the child list in its old order. Neighbouring text boxes share one anonymous block, any
// other inline-level box in the flow gets a block of its own, and the rest go in unwrapped.
void FixupContainerItems(TQuillonRenderBlock& container)
{
  std::vector<std::unique_ptr<TQuillonRenderBox>> items;
  std::vector<std::unique_ptr<TQuillonRenderBox>> run;
  auto flush = [&]() {
    // Spaces at the end of a run are dropped. A run of nothing but spaces vanishes, so white space
    // between two items does not become an item.
    while (!run.empty() && run.back()->Element && run.back()->Element->IsSpace())
      run.pop_back();
    if (run.empty())
      return;
    auto block = std::make_unique<TQuillonRenderBlock>(AnonymousBlock(container.Element));
    for (auto& b : run)
      block->AddChild(std::move(b));
    run.clear();
    // The block joins the container's list only at the end, so its parent is set by hand before it
    // is fixed up.
    block->Parent = &container;
    items.push_back(Fixed(std::move(block)));
  };
  // The children leave the container first, because the finished items are added back to the same
  // list.
  std::vector<std::unique_ptr<TQuillonRenderBox>> children = std::move(container.Children);
  container.Children.clear();
  for (auto& child : children) {
    const TQuillonElement* e = child->Element;
    if (child->GetDisplay() == DisplayInlineText) {
      // Only a space that would open a run is dropped; one between two words stays.
      if (run.empty() && e && e->IsCollapsibleSpace())
        continue;  // freed with the list
      run.push_back(std::move(child));
      continue;
    }
    // Ends the text run before this child, so that the text keeps its place ahead of it. An
    // out-of-flow child splits a run too.
    flush();
    if (e && !e->IsBlockLevel() && !IsOutOfFlow(*child)) {
      auto block = std::make_unique<TQuillonRenderBlock>(AnonymousBlock(child->Element));
      child->Parent = block.get();
      block->AddChild(Fixed(std::move(child)));
      block->Parent = &container;
      items.push_back(Fixed(std::move(block)));
    } else {
      child->Parent = &container;
      items.push_back(Fixed(std::move(child)));
    }
  }
  flush();
  for (auto& item : items)
    container.AddChild(std::move(item));
  if (container.Element)
    container.Element->AddRenderItem(&container);
}

TQuillonRenderFlex::~TQuillonRenderFlex() = default;

std::unique_ptr<TQuillonRenderItem> TQuillonRenderFlex::CloneEmpty() const
{
  return std::make_unique<TQuillonRenderFlex>(Element);
}

TQuillonRenderBox* TQuillonRenderFlex::FixupBoxes()
{
  // Only the children are rebuilt. Answering this box itself tells the caller that it keeps its
  // place.
  FixupContainerItems(*this);
  return this;
}

std::vector<std::unique_ptr<TQuillonFlexLine>> TQuillonRenderFlex::BuildLines(const TQuillonContainingBlock& cb,
                                                                               TQuillonFormattingContext* context,
                                                                               bool isRow, float m, bool singleLine)
{
  const TQuillonCssProperties& css = Css();
  const bool reverseMain = css.FlexDirection == FlexDirectionRowReverse || css.FlexDirection == FlexDirectionColumnReverse;
  const bool reverseCross = css.FlexWrap == FlexWrapWrapReverse;
  const float gap = GapValue(isRow ? css.ColumnGap : css.RowGap);
  std::vector<std::unique_ptr<TQuillonFlexItem>> items;
  int32_t source = 0;
  for (auto& child : Children) {
    auto* box = dynamic_cast<TQuillonRenderItem*>(child.get());
    // These boxes get no item, so they add no gap and take no SourceIndex.
    if (!box || !box->Element || IsOutOfFlow(*box) || box->GetDisplay() == DisplayNone)
      continue;
    std::unique_ptr<TQuillonFlexItem> item;
    if (isRow)
      item = std::make_unique<TQuillonFlexItemRow>(box);
    else
      item = std::make_unique<TQuillonFlexItemColumn>(box);
    item->Init(cb, context, css.AlignItems);
    item->SourceIndex = source++;
    items.push_back(std::move(item));
  }
  // With no items the test never runs, so front() is not reached on an empty list.
  const bool sameOrder = std::all_of(items.begin(), items.end(), [&](const auto& i) { return i->Order == items.front()->Order; });
  if (!sameOrder)
    std::stable_sort(items.begin(), items.end(), [](const auto& a, const auto& b) {
      // Equal orders keep document order: boxes with orders 1, 0, 1 come out as second, first,
      // third.
      return a->Order != b->Order ? a->Order < b->Order : a->SourceIndex < b->SourceIndex;
    });

  std::vector<std::unique_ptr<TQuillonFlexLine>> lines;
  auto line = std::make_unique<TQuillonFlexLine>(reverseMain, reverseCross);
  line->Gap = gap;
  for (auto& item : items) {
    // A break ends the line even in a container that does not wrap, so singleLine does not
    // guarantee one line. The break is no item itself, and leading or repeated breaks leave no
    // empty lines.
    if (item->Box->Element->IsBreak()) {
      if (!line->Items.empty()) {
        lines.push_back(std::move(line));
        line = std::make_unique<TQuillonFlexLine>(reverseMain, reverseCross);
        line->Gap = gap;
      }
      continue;
    }
    // The first item is accepted however large it is. The 0.01 absorbs rounding: with m 300, a
    // line of 200 and a gap of 10, an item of 90 stays and one of 91 wraps.
    if (!line->Items.empty() && !singleLine &&
        static_cast<double>(m) + 0.01 < static_cast<double>(line->MainSize) + gap + item->MainSize) {
      lines.push_back(std::move(line));
      line = std::make_unique<TQuillonFlexLine>(reverseMain, reverseCross);
      line->Gap = gap;
    }
    if (!line->Items.empty()) {
      line->BaseSize = SumLengths({line->BaseSize, gap});
      line->HintSize = SumLengths({line->HintSize, gap});
      line->Contribution = SumLengths({line->Contribution, gap});
      line->MainSize = SumLengths({line->MainSize, gap});
    }
    line->BaseSize = SumLengths({line->BaseSize, item->BaseSize});
    line->HintSize = SumLengths({line->HintSize, item->HintSize});
    line->Contribution = SumLengths({line->Contribution, item->Contribution});
    line->MainSize = SumLengths({line->MainSize, item->MainSize});
    line->AutoMarginsAtStart += item->AutoMarginMainStart.IsDefault() ? 0 : 1;
    line->AutoMarginsAtEnd += item->AutoMarginMainEnd.IsDefault() ? 0 : 1;
    line->Items.push_back(std::move(item));
  }
  // Each line returned holds at least one item; without items the list is empty.
  if (!line->Items.empty())
    lines.push_back(std::move(line));
  return lines;
}

// Returns the width the contents need: the summed contributions of a row that does not wrap, the
// longest line of one that wraps, or the cross sizes with their gaps for a column.
float TQuillonRenderFlex::LayoutContent(float x, float y, uint8_t, const TQuillonContainingBlock& outer,
                                        TQuillonFormattingContext* context)
{
  // The items are laid out in the content box: with border-box sizing the width the block holds
  // is the border box's.
  TQuillonContainingBlock cb = outer;
  cb.Width.Value = outer.RenderWidth.Value;
  const TQuillonCssProperties& css = Css();
  const bool isRow = css.FlexDirection != FlexDirectionColumn && css.FlexDirection != FlexDirectionColumnReverse;
  const bool reverse = css.FlexDirection == FlexDirectionRowReverse || css.FlexDirection == FlexDirectionColumnReverse;
  const bool wrapReverse = css.FlexWrap == FlexWrapWrapReverse;
  bool singleLine = css.FlexWrap == FlexWrapNowrap;
  // What a border-box height holds beyond the content; it is taken off wherever cb.Height is used
  // below.
  const double e = css.BoxSizing == BoxSizingBorderBox ? static_cast<double>(VerticalPaddingsAndBorders()) : 0.0;

  float m = 0;
  bool autoHeight = false;
  if (isRow) {
    m = cb.RenderWidth.Value;
  } else if (cb.Height.Kind == TypedSizeAuto) {
    autoHeight = true;
    // Without a height or a maximum there is nothing to wrap against. The real main size is taken
    // from the longest line once the lines are built.
    if (singleLine || cb.MaxHeight.Kind == TypedSizeNone) {
      m = 0;
      singleLine = true;  // such a column container never wraps
    } else {
      m = ClampToHeightLimits(cb.MaxHeight.Value, cb);
    }
  } else {
    m = ClampToHeightLimits(SumLengths({cb.Height.Value, -e}), cb);
  }

  Lines = BuildLines(cb, context, isRow, m, singleLine);
  if (autoHeight) {
    float longest = 0;
    for (const auto& line : Lines)
      longest = std::max(longest, line->MainSize);
    m = ClampToHeightLimits(longest, cb);
  }

  WidthHint = 0;
  double width = 0, crossSum = 0;
  float longestLine = 0;
  for (auto& line : Lines) {
    if (isRow) {
      // The lines of a wrapping container lie one below the other: the longest sets the width.
      if (singleLine)
        width += line->Contribution;
      else
        width = std::max(width, static_cast<double>(line->Contribution));
      if (singleLine) {
        WidthHint = std::max(WidthHint, line->HintSize);  // the line's gaps are in it already
      } else {
        // Items of a wrapping row can each stand on a line of their own, so the largest MinSize is
        // hint enough.
        float largest = 0;
        for (const auto& item : line->Items)
          largest = std::max(largest, item->MinSize);
        WidthHint = std::max(WidthHint, largest);
      }
    }
    const bool skip = autoHeight && m == line->MainSize;
    // Must come before the sums below: BuildLines leaves CrossSize unset, and the items are
    // reversed only once sized.
    line->SizeItems(m, skip, isRow, singleLine, cb, context);
    crossSum += line->CrossSize;
    longestLine = std::max(longestLine, line->MainSize);
    if (reverse)
      std::reverse(line->Items.begin(), line->Items.end());
  }
  if (m == 0)
    m = longestLine;
  const float g = GapValue(isRow ? css.RowGap : css.ColumnGap);
  const size_t n = Lines.size();
  // Gaps lie between lines only: three lines of 40 with a gap of 10 take 140.
  if (n > 1)
    crossSum += static_cast<double>(n - 1) * g;
  const float c = static_cast<float>(crossSum);

  // The cross space left over; it is negative when the lines overflow.
  float f = 0;
  if (!isRow && singleLine && n == 1 && !(cb.SizeMode & SizeModeMeasuring)) {
    // One line in a container whose width is its own is as wide as the container, whatever its
    // items need; what they need is still the width reported.
    Lines.front()->CrossSize = cb.RenderWidth.Value;
  } else if (!isRow) {
    f = SumLengths({cb.RenderWidth.Value, -static_cast<double>(c)});
  } else if (cb.Height.Kind == TypedSizeAuto) {
    // With automatic height only a minimum leaves space: lines of 80 under a minimum of 100 give
    // 20.
    f = cb.MinHeight.Kind != TypedSizeNone && c < cb.MinHeight.Value ? SumLengths({cb.MinHeight.Value, -static_cast<double>(c)})
                                                                     : 0.0f;
  } else {
    f = SumLengths({ClampToHeightLimits(SumLengths({cb.Height.Value, -e}), cb), -static_cast<double>(c)});
  }

  uint8_t a = css.AlignContent;
  if (singleLine && n == 1)
    a = ContentStretch;
  // Space cannot be spread between the lines when there is one line or an overflow. Space-between
  // then packs at the start, while the other two centre, so an overflow of 20 starts at -10.
  if (a == ContentSpaceBetween && (n == 1 || f < 0))
    a = ContentFlexStart;
  if ((a == ContentSpaceAround || a == ContentSpaceEvenly) && (n == 1 || f < 0))
    a = ContentCenter;
  if (a == ContentStretch && f > 0 && n > 0) {
    const float share = static_cast<float>(static_cast<double>(f) / n);
    for (auto& line : Lines)
      line->CrossSize = SumLengths({line->CrossSize, share});
    // The lines have taken the space up, so the stretch case below must not shift them by it
    // again.
    f = 0;
  }
  // From here on the front line is the last one built, and Baseline reads that one.
  if (wrapReverse)
    std::reverse(Lines.begin(), Lines.end());

  // For three lines and 60 left over, space-between puts 30 after each line, space-around 10
  // before and after each, and space-evenly 15 before each, which leaves 15 at the end.
  float start = 0, before = 0, after = 0;
  switch (a) {
  case ContentFlexStart: start = wrapReverse ? f : 0; break;
  case ContentFlexEnd: start = wrapReverse ? 0 : f; break;
  case ContentStart: start = 0; break;  // the top (or left) whatever the wrap direction, as end is its bottom
  case ContentEnd: start = f; break;
  case ContentCenter: start = f * 0.5f; break;
  case ContentSpaceBetween:
    if (n > 1)
      after = static_cast<float>(static_cast<double>(f) / static_cast<double>(n - 1));
    break;
  case ContentSpaceAround:
    if (n > 0)
      before = after = static_cast<float>(static_cast<double>(f) / static_cast<double>(2 * n));
    break;
  case ContentSpaceEvenly: before = static_cast<float>(static_cast<double>(f) / static_cast<double>(n + 1)); break;
  default: start = wrapReverse ? f : 0; break;  // stretch
  }
  float p = start;
  for (size_t i = 0; i < n; ++i) {
    p = SumLengths({p, before});
    // The container's own gap comes on top of the shared space. Three lines of 40 with a gap of 10
    // and 15 before each start at 15, 80 and 145.
    if (i > 0 && g > 0)
      p = SumLengths({p, g});
    Lines[i]->CrossStart = p;
    p = SumLengths({p, Lines[i]->CrossSize, after});
  }

  uint32_t j = css.JustifyContent;
  // Left and right do not lie along a column's main axis, so both act as start.
  if (!isRow && (j == JustifyLeft || j == JustifyRight))
    j = JustifyStart;
  for (auto& line : Lines)
    Pos.Height = std::max(Pos.Height, line->ArrangeItems(m, j, isRow, cb, context));

  // Rendered against outer, since cb had its width replaced for the items.
  for (auto& child : Children)
    if (auto* box = dynamic_cast<TQuillonRenderItem*>(child.get()); box && IsOutOfFlow(*box))
      box->Render(0, 0, outer, context, 0);

  Pos.X = SumLengths({x, Margins.Left, Paddings.Left, Borders.Left});
  Pos.Y = SumLengths({y, Margins.Top, Paddings.Top, Borders.Top});
  return isRow ? static_cast<float>(width) : c;
}

// Measured from the top margin edge. A row asks its front line for the wanted baseline, then for
// the other one; Kind 0 means that the line has none. Failing that, or in a column, the front
// line's first item answers.
float TQuillonRenderFlex::Baseline(bool last) const
{
  const float top = SumLengths({Margins.Top, Paddings.Top, Borders.Top});
  const bool isRow = Css().FlexDirection != FlexDirectionColumn && Css().FlexDirection != FlexDirectionColumnReverse;
  if (isRow && !Lines.empty()) {
    const TQuillonFlexLine& line = *Lines.front();
    const TQuillonBaseline& first = last ? line.LastBaseline : line.FirstBaseline;
    const TQuillonBaseline& second = last ? line.FirstBaseline : line.LastBaseline;
    if (first.Kind != 0)
      return SumLengths({top, line.CrossStart, first.OffsetFromTop(line.CrossSize)});
    if (second.Kind != 0)
      return SumLengths({top, line.CrossStart, second.OffsetFromTop(line.CrossSize)});
  }
  if (!Lines.empty() && !Lines.front()->Items.empty()) {
    const TQuillonRenderItem* box = Lines.front()->Items.front()->Box;
    return SumLengths({top, last ? box->LayoutLastBaseline() : box->LayoutFirstBaseline()});
  }
  // Without any items the baseline falls below the content, at its height plus the vertical edges.
  return SumLengths({Pos.Height, VerticalEdges()});
}

float TQuillonRenderFlex::GetFirstBaseline() const { return Baseline(false); }

float TQuillonRenderFlex::GetLastBaseline() const { return Baseline(true); }
