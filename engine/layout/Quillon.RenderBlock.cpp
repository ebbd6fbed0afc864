#include <algorithm>
#include <charconv>

#include "Quillon.Container.h"
#include "Quillon.CssProperties.h"
#include "Quillon.Document.h"
#include "Quillon.Element.h"
#include "Quillon.FormattingContext.h"
#include "Quillon.HtmlTag.h"
#include "Quillon.RenderInlineContext.h"
#include "Quillon.RenderItem.h"

namespace {

constexpr uint8_t ListStyleSquare = 3;

int32_t ReadStart(const TQuillonElement* list)
{
  const std::string text = list->GetAttr("start", "");
  int32_t value = 1;
  const char* end = text.data() + text.size();
  const auto [p, ec] = std::from_chars(text.data(), end, value);
  return ec == std::errc() && p == end && !text.empty() ? value : 1;
}

// Sets list_index on the items of the list the element opens, when it is the list's first item.
void NumberListItems(TQuillonElement* item)
{
  TQuillonElement* list = item->Parent;
  if (!list)
    return;
  const auto& children = list->Children;
  auto first = std::find_if(children.begin(), children.end(),
                            [](const TQuillonElement* e) { return e->Css->Display == DisplayListItem; });
  if (first == children.end() || *first != item)
    return;
  int64_t counter = ReadStart(list);
  for (auto it = first; it != children.end(); ++it) {
    if ((*it)->Css->Display != DisplayListItem)
      continue;
    if ((*it)->Css->ListStyleType > ListStyleSquare)
      (*it)->SetAttr("list_index", std::to_string(counter));
    ++counter;
  }
}

bool IsInlineBoxWithChildren(const TQuillonRenderBox* box)
{
  return box->GetDisplay() == DisplayInline && !box->Children.empty() && dynamic_cast<const TQuillonRenderItem*>(box);
}

}  // namespace

TQuillonRenderItem::TSplit TQuillonRenderItem::SplitInline()
{
  TSplit result;
  for (size_t i = 0; i < Children.size(); ++i) {
    TQuillonRenderBox* child = Children[i].get();
    const TQuillonElement* e = child->Element;
    const bool splitsHere = e && e->IsBlockLevel() && !e->IsFloating() && e->Css->Position != PositionAbsolute &&
                            e->Css->Position != PositionFixed;
    TSplit inner;
    if (!splitsHere && IsInlineBoxWithChildren(child))
      inner = static_cast<TQuillonRenderItem*>(child)->SplitInline();
    if (!splitsHere && !inner.Block)
      continue;
    result.Left = CloneEmpty();
    result.Right = CloneEmpty();
    std::vector<std::unique_ptr<TQuillonRenderBox>> taken = std::move(Children);
    Children.clear();
    for (size_t j = 0; j < i; ++j)
      result.Left->AddChild(std::move(taken[j]));
    if (splitsHere) {
      result.Block = std::move(taken[i]);
      result.Block->Parent = nullptr;
    } else {
      result.Block = std::move(inner.Block);
      result.Left->AddChild(std::move(inner.Left));
      result.Right->AddChild(std::move(inner.Right));
      // taken[i], the emptied inline box, is freed with the list.
    }
    for (size_t j = i + 1; j < taken.size(); ++j)
      result.Right->AddChild(std::move(taken[j]));
    return result;
  }
  return result;
}

namespace {

// The content width fit-content fits: what the containing block leaves the box, or the width
// imposed on it (in its box-sizing), which is final.
float RoomLeft(const TQuillonRenderItem& box, const TQuillonContainingBlock& cb)
{
  if (cb.SizeMode & SizeModeWidthImposed)
    return SumLengths({cb.Width.Value, box.Css().BoxSizing == BoxSizingBorderBox
                                           ? -static_cast<double>(box.HorizontalPaddingsAndBorders())
                                           : 0.0});
  return SumLengths({cb.Width.Value, -static_cast<double>(box.HorizontalEdges())});
}

}  // namespace

float TQuillonRenderBlock::ContentKeywordLimit(const TQuillonCssLength& length, float available, float room,
                                              const TQuillonContainingBlock& cb)
{
  TQuillonRenderBlock& box = *this;
  if (!IsContentKeyword(length))
    return -1;
  if (box.Css().Width.IsPredefined())
    return box.KeywordWidth(length, available, cb);
  auto measure = [&](float w, uint32_t mode) {
    TQuillonContainingBlock inner = box.ComputeContainingBlock(cb.NewWidth(box.HorizontalEdges(), mode));
    inner.Width = inner.RenderWidth = MakeTypedSize(w, TypedSizeAuto);
    inner.MinWidth = MakeTypedSize(0, TypedSizeNone);
    inner.MaxWidth = MakeTypedSize(0, TypedSizeNone);
    TQuillonFormattingContext own;
    const float height = box.Pos.Height;
    const float content = box.LayoutContent(0, 0, 0, inner, &own);
    box.Pos.Height = height;
    box.ForgetContentLayout();
    return content;
  };
  const float least = measure(0, SizeModeMeasuring);
  if (length.GetPredef() == IntrinsicKeywordMinContent)
    return least;
  const float most = std::max(least, measure(MaxContentWidth, SizeModeMeasuring | SizeModeIntrinsic));
  if (length.GetPredef() == IntrinsicKeywordMaxContent)
    return most;
  // fit-content fits the room, whatever the box's own width.
  return std::min(most, std::max(least, room));
}

float TQuillonRenderBlock::DoRender(float x, float y, const TQuillonContainingBlock& cb,
                                    TQuillonFormattingContext* context, uint8_t flags)
{
  const TQuillonCssProperties& css = Css();
  const bool measuring = (cb.SizeMode & SizeModeMeasuring) != 0;
  const TQuillonContainingBlock inner = ComputeContainingBlock(cb);
  if (!measuring)
    return Finish(x, y, LayoutAtFinalWidth(x, y, flags, cb, inner, context), inner, measuring, context);
  float r = LayoutContent(x, y, flags, inner, context);
  if (css.Display == DisplayListItem && Pos.Height == 0)
    Pos.Height = css.LineHeightPx;

  if (inner.Width.Kind == 0)
    Pos.Width = r = inner.Width.Value;
  else
    Pos.Width = r;
  bool clamped = false;
  // Content keywords as limits of a box of a width of its own bound the width from what the
  // content needs (a box of another width answers its measures from its intrinsic widths).
  if (!css.Width.IsPredefined() && flags == 0) {
    if (const float k = ContentKeywordLimit(css.MaxWidth, Pos.Width, RoomLeft(*this, cb), cb); k >= 0 && k < Pos.Width) {
      Pos.Width = r = k;
      clamped = true;
    }
    if (const float k = ContentKeywordLimit(css.MinWidth, Pos.Width, RoomLeft(*this, cb), cb); k >= 0 && k > Pos.Width) {
      Pos.Width = r = k;
      clamped = true;
    }
  }
  if (inner.MaxWidth.Kind != TypedSizeNone) {
    if (inner.MaxWidth.Value < Pos.Width) {
      Pos.Width = inner.MaxWidth.Value;
      clamped = true;
    }
    if (css.MaxWidth.GetUnits() != TQuillonCssUnits::cssUnitsPercentage && r > inner.MaxWidth.Value)
      r = inner.MaxWidth.Value;
  }
  if (inner.MinWidth.Kind != TypedSizeNone) {
    if (inner.MinWidth.Value > Pos.Width) {
      Pos.Width = inner.MinWidth.Value;
      clamped = true;
    }
    if (css.MinWidth.GetUnits() != TQuillonCssUnits::cssUnitsPercentage && r < inner.MinWidth.Value)
      r = inner.MinWidth.Value;
  } else if (Pos.Width < 0) {
    Pos.Width = 0;
  }

  // One more layout at the clamped width. The containing block's width keeps its border-box
  // part, so that the content is laid out at Pos.Width exactly.
  if (clamped && flags == 0 && Parent) {
    if (Element->EstablishesFormattingContext())
      context->ClearFloatsFrom(-1);
    else
      context->RemoveFloatsWhere([this](const TQuillonFloatedBox& fb) {  // the floats of its descendants
        for (const TQuillonRenderBox* p = fb.RenderBox ? fb.RenderBox->Parent : nullptr; p; p = p->Parent)
          if (p == this)
            return true;
        return false;
      });
    const float w = SumLengths({Pos.Width, inner.Width.Value, -static_cast<double>(inner.RenderWidth.Value)});
    LayoutContent(x, y, 1, inner.NewWidth(w, 0), context);
  }
  return Finish(x, y, r, inner, measuring, context);
}

float TQuillonRenderBlock::LayoutAtFinalWidth(float x, float y, uint8_t flags, const TQuillonContainingBlock& cb,
                                              const TQuillonContainingBlock& inner, TQuillonFormattingContext* context)
{
  // Laid out for good, the box's width follows from its containing block and its style alone:
  // a width of fit-content, min-content or max-content and those keywords in min-width and
  // max-width take the box's intrinsic widths, measured once a pass, so the content is laid out
  // once, at the final width. (Laid out at the room and again at the clamped width, each level
  // of nested boxes would double the layouts of the levels inside.)
  const TQuillonCssProperties& css = Css();
  float width = inner.RenderWidth.Value;
  // A table cell's width is its column's: a content keyword sizes it as auto does.
  const bool cell = css.Display == DisplayTableCell;
  const float own = inner.Width.Kind == 0 || cell ? -1 : KeywordWidth(css.Width, width, cb);
  bool clamped = false;
  if (own >= 0) {
    clamped = own != width;
    width = own;
  }
  const float most = ContentKeywordLimit(css.MaxWidth, width, RoomLeft(*this, cb), cb);
  if (most >= 0 ? most < width : inner.MaxWidth.Kind != TypedSizeNone && inner.MaxWidth.Value < width) {
    width = most >= 0 ? most : inner.MaxWidth.Value;
    clamped = true;
  }
  const float least = ContentKeywordLimit(css.MinWidth, width, RoomLeft(*this, cb), cb);
  if (least >= 0 ? least > width : inner.MinWidth.Kind != TypedSizeNone && inner.MinWidth.Value > width) {
    width = least >= 0 ? least : inner.MinWidth.Value;
    clamped = true;
  }
  // The containing block's width keeps its border-box part, so that the content is laid out at
  // the width exactly.
  const float content = LayoutContent(
      x, y, flags,
      clamped ? inner.NewWidth(SumLengths({width, inner.Width.Value, -static_cast<double>(inner.RenderWidth.Value)}), 0)
              : inner,
      context);
  if (css.Display == DisplayListItem && Pos.Height == 0)
    Pos.Height = css.LineHeightPx;
  Pos.Width = width;
  // The width the content needs: the box's own width when it has one, else the content's.
  float r = inner.Width.Kind == 0 ? inner.RenderWidth.Value : own >= 0 ? own : content;
  if (inner.MaxWidth.Kind != TypedSizeNone && css.MaxWidth.GetUnits() != TQuillonCssUnits::cssUnitsPercentage &&
      r > inner.MaxWidth.Value)
    r = inner.MaxWidth.Value;
  if (inner.MinWidth.Kind != TypedSizeNone) {
    if (css.MinWidth.GetUnits() != TQuillonCssUnits::cssUnitsPercentage && r < inner.MinWidth.Value)
      r = inner.MinWidth.Value;
  } else if (Pos.Width < 0) {
    Pos.Width = 0;
  }
  return r;
}

float TQuillonRenderBlock::Finish(float x, float y, float r, const TQuillonContainingBlock& inner, bool measuring,
                                  TQuillonFormattingContext* context)
{
  const TQuillonCssProperties& css = Css();
  const double vpb = css.BoxSizing == BoxSizingBorderBox ? VerticalPaddingsAndBorders() : 0.0;
  if (inner.Height.Kind == TypedSizeAuto || measuring) {
    if (Element->EstablishesFormattingContext())
      Pos.Height = std::max(Pos.Height, context->GetClearBottom(0));
  } else if (css.Display == DisplayTableCell) {
    Pos.Height = std::max(Pos.Height, SumLengths({inner.Height.Value, -vpb}));
  } else if (!(inner.Height.Kind == 1 && inner.Height.Value <= 0)) {
    Pos.Height = SumLengths({inner.Height.Value, -vpb});
  }
  if (measuring && inner.Height.Kind != TypedSizeAuto)
    Pos.Height = inner.Height.Value;
  if (Pos.Height < 0)
    Pos.Height = 0;
  if (css.AspectRatio > 0 && css.Height.IsPredefined() && Pos.Width > 0)
    Pos.Height = ClampLengthValue(static_cast<double>(Pos.Width) / css.AspectRatio);
  if (inner.MaxHeight.Kind != TypedSizeNone && inner.MaxHeight.Value < Pos.Height)
    Pos.Height = inner.MaxHeight.Value;
  if (inner.MinHeight.Kind != TypedSizeNone && inner.MinHeight.Value > Pos.Height)
    Pos.Height = inner.MinHeight.Value;
  Pos.X = SumLengths({x, Margins.Left, Paddings.Left, Borders.Left});
  Pos.Y = SumLengths({y, Margins.Top, Paddings.Top, Borders.Top});
  if (css.Display == DisplayListItem && !css.ListStyleImage.empty() && Element->Document &&
      Element->Document->Container) {
    TQuillonSizeF size;
    Element->Document->Container->GetImageSize(css.ListStyleImage, css.ListStyleImageBaseUrl, size);
    if (size.Height > Pos.Height)
      Pos.Height = size.Height;
  }
  return SumLengths({HorizontalEdges(), r});
}

TQuillonRenderBox* TQuillonRenderBlock::FixupBoxes()
{
  if (Element && Element->Css->Display == DisplayListItem)
    NumberListItems(Element);

  // Blocks inside inline boxes: the inline box is split around each of them.
  for (size_t i = 0; i < Children.size(); ++i) {
    if (!IsInlineBoxWithChildren(Children[i].get()))
      continue;
    auto* item = static_cast<TQuillonRenderItem*>(Children[i].get());
    TSplit split = item->SplitInline();
    if (!split.Block)
      continue;
    std::unique_ptr<TQuillonRenderBox> old = TakeChild(item);
    InsertChild(i, std::move(split.Right));
    InsertChild(i, std::move(split.Block));
    InsertChild(i, std::move(split.Left));
    --i;  // the left part is examined again (it holds no block); the right part follows
  }

  bool hasBlock = false;
  for (const auto& child : Children) {
    const TQuillonElement* e = child->Element;
    if (e && !e->IsFloating() && e->IsBlockLevel())
      hasBlock = true;
  }

  std::unique_ptr<TQuillonRenderBlock> box;
  if (hasBlock)
    box = std::make_unique<TQuillonRenderBlockContext>(Element);
  else
    box = std::make_unique<TQuillonRenderInlineContext>(Element);
  box->Parent = Parent;
  std::vector<std::unique_ptr<TQuillonRenderBox>> children = std::move(Children);
  Children.clear();
  if (hasBlock) {
    std::vector<std::unique_ptr<TQuillonRenderBox>> run;
    bool runHasContent = false;
    auto closeRun = [&]() {
      if (runHasContent) {
        TQuillonElement* anonymous = nullptr;
        if (Element && Element->Document) {
          std::unique_ptr<TQuillonHtmlTag> tag = TQuillonHtmlTag::CreateAnonymous(Element, "display: block");
          tag->IsAnonymous = true;
          anonymous = Element->Document->AddElement(std::move(tag));
        }
        auto wrapper = std::make_unique<TQuillonRenderBlock>(anonymous);
        for (auto& b : run)
          wrapper->AddChild(std::move(b));
        box->AddChild(std::move(wrapper));
      }
      run.clear();
      runHasContent = false;
    };
    for (auto& child : children) {
      const TQuillonElement* e = child->Element;
      const bool inlineLevel = e && e->IsInlineLevel() && !e->IsFloating() && e->IsInFlow();
      if (inlineLevel) {
        if (!e->IsCollapsibleSpace())
          runHasContent = true;
        run.push_back(std::move(child));
      } else {
        closeRun();
        box->AddChild(std::move(child));
      }
    }
    closeRun();
  } else {
    for (auto& child : children)
      box->AddChild(std::move(child));
  }
  TQuillonRenderBox* result = box.release();
  result->TQuillonRenderBox::FixupBoxes();  // registers with the element and fixes the children up
  return result;
}
