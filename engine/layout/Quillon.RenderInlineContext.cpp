#include "Quillon.RenderInlineContext.h"

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

#include "Quillon.CssProperties.h"
#include "Quillon.Document.h"
#include "Quillon.Element.h"
#include "Quillon.FormattingContext.h"

namespace {

constexpr uint8_t ListStyleInside = 0;
constexpr uint8_t OverflowWrapAnywhere = 2;
constexpr uint8_t VerticalAlignMiddleIndex = 5;
constexpr uint8_t VerticalAlignBottomIndex = 6;

bool IsEnteredInline(const TQuillonElement* e) { return e->Css->Display == DisplayInline && !e->IsFloating(); }

bool IsLineItemBox(const TQuillonElement* e)
{
  const uint8_t d = e->Css->Display;
  return d == DisplayInlineBlock || d == DisplayInlineTable || d == DisplayInlineText || d == DisplayInlineFlex ||
         d == DisplayInlineGrid || e->IsFloating();
}

// Gives the item's box the bytes [from, to) of its word and measures them.
void MeasurePiece(TQuillonLineBoxItem& item, uint32_t from, uint32_t to)
{
  TQuillonRenderItem* box = item.Box;
  box->TextStart = from;
  box->TextLength = to - from;
  TQuillonSizeF size;
  box->Element->GetPieceSize(size, from, to - from);
  box->Pos.Width = size.Width;
  box->Pos.Height = size.Height;
  item.SetRenderedWidth(size.Width);
}

// The end of the longest run of whole grapheme clusters from byte `from` on (not past `to`) that
// the line still holds, at least `least` clusters; `extra` is what the box adds to its text.
uint32_t FittingEnd(const TQuillonLineBox& line, TQuillonElement* e, const std::vector<uint32_t>& breaks, uint32_t from,
                    uint32_t to, size_t least, double extra)
{
  const auto first = std::upper_bound(breaks.begin(), breaks.end(), from);
  const auto last = std::upper_bound(first, breaks.end(), to);
  const size_t count = static_cast<size_t>(last - first);
  const auto fits = [&](size_t k) {
    TQuillonSizeF size;
    e->GetPieceSize(size, from, first[k - 1] - from);
    return line.Fits(size.Width + extra);
  };
  // Most often all of it fits: a word that opens a line.
  if (count == 0 || fits(count))
    return count == 0 ? from : first[count - 1];
  // The clusters that fit are found from the piece's start, doubling, then halving: a search
  // that costs what the line holds, not the rest of a long word.
  size_t lo = 0, hi = count - 1;
  for (size_t k = 1; k < count; k *= 2) {
    if (!fits(k)) {
      hi = k - 1;
      break;
    }
    lo = k;
  }
  while (lo < hi) {
    const size_t mid = (lo + hi + 1) / 2;
    if (fits(mid))
      lo = mid;
    else
      hi = mid - 1;
  }
  const size_t k = std::min(std::max(lo, least), count);
  return k == 0 ? from : first[k - 1];
}

}  // namespace

TQuillonRenderInlineContext::TQuillonRenderInlineContext(TQuillonElement* element) : TQuillonRenderBlock(element)
{
  ContainingBlock.Init();
}

TQuillonRenderInlineContext::~TQuillonRenderInlineContext() = default;

std::unique_ptr<TQuillonRenderItem> TQuillonRenderInlineContext::CloneEmpty() const
{
  return std::make_unique<TQuillonRenderInlineContext>(Element);
}

float TQuillonRenderInlineContext::LayoutContent(float, float, uint8_t, const TQuillonContainingBlock& cb,
                                                 TQuillonFormattingContext* context)
{
  LineBoxes.clear();
  if (HasWordPieces) {
    JoinWords(this);
    HasWordPieces = false;
  }
  Pieces.clear();
  MaxLineWidth = 0;
  CellQuirks = false;
  if (Element) {
    const TQuillonElement* parent = Element->Parent;
    const bool cell = Element->Css->Display == DisplayTableCell || (parent && parent->Css->Display == DisplayTableCell);
    CellQuirks = cell && Element->Document && Element->Document->QuirksMode != 0;
  }
  const uint8_t ws = Element ? Element->Css->WhiteSpace : 0;
  CollapseSpaces = ws == WhiteSpaceNormalIndex || ws == WhiteSpaceNowrapIndex || ws == WhiteSpacePreLineIndex;
  LastWasSpace = CollapseSpaces;
  ContainingBlock = cb;
  Context = context;
  WalkInlineContent(this);
  FinishLastBox(true, ContainingBlock);  // the carried items are freed with the list
  PutPiecesInPlace();
  if (!LineBoxes.empty())
    Pos.Height = LineBoxes.back()->Bottom();
  return MaxLineWidth;
}

void TQuillonRenderInlineContext::WalkInlineContent(TQuillonRenderBox* box)
{
  for (size_t i = 0; i < box->Children.size(); ++i) {
    auto* child = dynamic_cast<TQuillonRenderItem*>(box->Children[i].get());
    // The pieces cut off a word are laid out with the word.
    if (!child || !child->Element || child->TextStart != 0)
      continue;
    // Words cut meanwhile append their pieces (PutPiecesInPlace), so the boxes before the end
    // keep their indexes.
    if (IsEnteredInline(child->Element)) {
      AddWalkedBox(child, TWalkKind::Start);
      WalkInlineContent(child);
      AddWalkedBox(child, TWalkKind::End);
    } else if (IsLineItemBox(child->Element)) {
      AddWalkedBox(child, TWalkKind::Box);
    }
  }
}

void TQuillonRenderInlineContext::PutPiecesInPlace()
{
  if (Pieces.empty())
    return;
  // Each parent once, with the pieces put after each box in the order they were made.
  std::unordered_map<const TQuillonRenderBox*, std::vector<const TQuillonRenderBox*>> after;
  std::unordered_set<const TQuillonRenderBox*> pieces;
  std::vector<TQuillonRenderBox*> parents;
  std::unordered_set<const TQuillonRenderBox*> seen;
  for (const TPlacedPiece& p : Pieces) {
    after[p.After].push_back(p.Piece);
    pieces.insert(p.Piece);
    if (seen.insert(p.Parent).second)
      parents.push_back(p.Parent);
  }
  const std::vector<TPlacedPiece> placed = std::move(Pieces);
  Pieces.clear();
  for (TQuillonRenderBox* parent : parents) {
    auto& children = parent->Children;
    parent->ChildListSteps += children.size();
    std::unordered_map<const TQuillonRenderBox*, std::unique_ptr<TQuillonRenderBox>> made;
    std::vector<std::unique_ptr<TQuillonRenderBox>> others;
    others.reserve(children.size());
    for (auto& child : children) {
      if (pieces.count(child.get()))
        made.emplace(child.get(), std::move(child));
      else
        others.push_back(std::move(child));
    }
    children.clear();
    // A piece put after a box goes right after it, before the pieces put there earlier: the order
    // of putting each one in place at once. (A piece taken out again is in no list any more.)
    std::vector<const TQuillonRenderBox*> stack;
    auto follow = [&](const TQuillonRenderBox* box) {
      stack.clear();
      if (auto a = after.find(box); a != after.end())
        stack.insert(stack.end(), a->second.begin(), a->second.end());
      while (!stack.empty()) {
        const TQuillonRenderBox* next = stack.back();
        stack.pop_back();
        auto m = made.find(next);
        if (m == made.end())
          continue;
        children.push_back(std::move(m->second));
        made.erase(m);
        if (auto a = after.find(next); a != after.end())
          stack.insert(stack.end(), a->second.begin(), a->second.end());
      }
    };
    for (auto& child : others) {
      const TQuillonRenderBox* box = child.get();
      children.push_back(std::move(child));
      follow(box);
    }
    // Pieces whose box was taken out stay at the end, in the order they were made.
    for (const TPlacedPiece& p : placed)
      if (auto m = made.find(p.Piece); p.Parent == parent && m != made.end()) {
        children.push_back(std::move(m->second));
        made.erase(m);
      }
  }
}

void TQuillonRenderInlineContext::JoinWords(TQuillonRenderBox* box)
{
  auto& children = box->Children;
  children.erase(std::remove_if(children.begin(), children.end(),
                                [](const std::unique_ptr<TQuillonRenderBox>& child) { return child->TextStart != 0; }),
                 children.end());
  for (auto& child : children) {
    child->TextLength = 0;
    if (child->Element && IsEnteredInline(child->Element))
      JoinWords(child.get());
  }
}

std::unique_ptr<TQuillonLineBoxItem> TQuillonRenderInlineContext::NewWordPiece(const TQuillonLineBoxItem& item,
                                                                              uint32_t from, uint32_t to)
{
  TQuillonRenderItem* word = item.Box;
  TQuillonRenderBox* parent = word->Parent;
  std::unique_ptr<TQuillonRenderBox> created = word->Element->CreateRenderItem(parent);
  auto* piece = dynamic_cast<TQuillonRenderItem*>(created.get());
  if (!piece || !parent)
    return nullptr;
  piece->Margins = word->Margins;
  piece->Paddings = word->Paddings;
  SetBoxBorders(piece->Borders, word->Borders);
  Pieces.push_back({parent, piece, word});
  parent->AddChild(std::move(created));
  HasWordPieces = true;
  auto result = std::make_unique<TQuillonLineBoxItem>(piece);
  MeasurePiece(*result, from, to);
  return result;
}

void TQuillonRenderInlineContext::AddWordPiece(std::unique_ptr<TQuillonLineBoxItem> item,
                                               const std::vector<uint32_t>& breaks, const TQuillonContainingBlock& cb,
                                               TQuillonFormattingContext* context, bool forceNewLine,
                                               TQuillonLineContext& lc)
{
  TQuillonRenderItem* box = item->Box;
  TQuillonElement* e = box->Element;
  const uint32_t from = box->TextStart;
  const uint32_t to = box->TextLength != 0 ? from + box->TextLength : breaks.back();
  // The word's box is given a piece of the word below (the whole word, when it fits): the next
  // layout begins from the whole word again, whatever this one left, so that a layout gives the
  // same lines whichever layouts ran before it.
  HasWordPieces = true;
  const uint32_t firstEnd = *std::upper_bound(breaks.begin(), breaks.end(), from);
  const double extra = static_cast<double>(item->Width()) - box->Pos.Width;
  const uint8_t ws = Element ? Element->Css->WhiteSpace : 0;
  // Puts the item, cut after `end`, on the line, and the rest of the word after it.
  const auto place = [&](TQuillonLineBox& line, uint32_t end) {
    MeasurePiece(*item, from, end);
    std::unique_ptr<TQuillonLineBoxItem> rest = end < to ? NewWordPiece(*item, end, to) : nullptr;
    if (end < to && !rest)
      MeasurePiece(*item, from, to);  // no box for the rest: the word stays whole
    line.AddItem(std::move(item));
    if (rest)
      AddItem(std::move(rest), cb, context, false);
  };

  bool needLine = true;
  if (!forceNewLine && !LineBoxes.empty()) {
    TQuillonLineBox& line = *LineBoxes.back();
    if (line.CanHold(*item, ws)) {
      if (line.HasBoxItem() || line.Fits(item->Width())) {
        line.AddItem(std::move(item));
        return;
      }
      // A line without words holds the word's first cluster however wide, and what fits after it.
      place(line, FittingEnd(line, e, breaks, from, to, 1, extra));
      return;
    }
    // Where the line holds the word's first cluster, it holds as much of the word as fits; but
    // a word that the line's last word does not continue would only move on from there, so it
    // opens the next line at once.
    const bool continues = line.MayBeContinuedBy(e);
    MeasurePiece(*item, from, firstEnd);
    if (continues && line.CanHold(*item, ws)) {
      place(line, FittingEnd(line, e, breaks, from, to, 1, extra));
      return;
    }
    // Not even that: the word moves on as a word without such breaks does, cluster by cluster.
    TQuillonLineItems run;
    if (continues && line.PullBackRun(*item, run)) {
      if (!run.empty()) {
        // The piece of the word that the line held joins the rest again before it moves on.
        TQuillonRenderItem* held = run.back()->Box;
        if (held->Element == e && held->TextLength != 0 && held->TextStart + held->TextLength == from &&
            from != 0) {
          MeasurePiece(*run.back(), held->TextStart, to);
          for (size_t i = Pieces.size(); i-- > 0;)
            if (Pieces[i].Piece == box) {
              Pieces.erase(Pieces.begin() + static_cast<std::ptrdiff_t>(i));
              break;
            }
          box->Parent->TakeChild(box);
          item.reset();
        } else {
          MeasurePiece(*item, from, to);
        }
        bool first = true;
        for (auto& moved : run) {
          AddItem(std::move(moved), cb, context, first);
          first = false;
        }
        if (item)
          AddItem(std::move(item), cb, context, false);
        return;
      }
      const float renderWidth = cb.RenderWidth.Value;
      const TQuillonRenderItem* last = line.LastBox();
      if (last && last->Element == e && last->TextLength != 0) {
        needLine = true;  // the word's piece before fills the line
      } else if (cb.SizeMode & SizeModeMeasuring) {
        needLine = false;
      } else {
        if (static_cast<double>(line.Width) + item->Width() <= renderWidth) {
          const float w = SumLengths({line.Width, item->Width()});
          const float y = context->FindFitY(line.Top, w, renderWidth);
          if (y > line.Top) {
            float left = 0, right = 0;
            context->GetLineLimits(y, renderWidth, left, right);
            line.UpdateTopLeftRight(y, SumLengths({left, line.Left, -static_cast<double>(lc.Left)}), right);
            needLine = false;
          }
        }
        if (last && last->Element && last->Element->IsUnbreakablyContinuedBy(e))
          needLine = false;
      }
      if (!needLine) {
        place(line, firstEnd);
        return;
      }
    }
  }
  // A new line, opened for the word's first cluster, and as much more of the word as fits on it.
  MeasurePiece(*item, from, firstEnd);
  NewLine(*item, lc, cb, context);
  TQuillonLineBox& line = *LineBoxes.back();
  place(line, FittingEnd(line, e, breaks, from, to, 1, extra));
}

void TQuillonRenderInlineContext::AddWalkedBox(TQuillonRenderItem* box, TWalkKind kind)
{
  switch (kind) {
  case TWalkKind::Start:
    box->ClearBoxes();
    AddItem(std::make_unique<TQuillonLbiStart>(box), ContainingBlock, Context, false);
    return;
  case TWalkKind::End: AddItem(std::make_unique<TQuillonLbiEnd>(box), ContainingBlock, Context, false); return;
  case TWalkKind::Box:
    if (CollapseSpaces) {
      const TQuillonElement* e = box->Element;
      if (e->IsCollapsibleSpace() && LastWasSpace) {
        box->Skip = true;
        return;
      }
      if (e->IsCollapsibleSpace())
        LastWasSpace = true;
      else
        LastWasSpace = e->IsBreak();
    }
    AddItem(std::make_unique<TQuillonLineBoxItem>(box), ContainingBlock, Context, false);
    return;
  }
}

void TQuillonRenderInlineContext::AddItem(std::unique_ptr<TQuillonLineBoxItem> item,
                                          const TQuillonContainingBlock& cb, TQuillonFormattingContext* context,
                                          bool forceNewLine)
{
  TQuillonRenderItem* box = item->Box;
  TQuillonElement* e = box->Element;
  const TQuillonCssProperties& css = *e->Css;
  if (css.Display == DisplayNone)
    return;
  const float renderWidth = cb.RenderWidth.Value;
  TQuillonLineBox* line = LineBoxes.empty() ? nullptr : LineBoxes.back().get();
  if (e->IsFloating()) {
    float y = 0;
    if (line)
      y = line->EndsWithBreak() ? line->Bottom() : line->Top;
    MaxLineWidth = std::max(MaxLineWidth, PlaceFloat(box, y, cb, context));
    return;
  }

  TQuillonLineContext lc;
  lc.Top = line ? line->Top : 0;
  lc.Left = 0;
  lc.Right = renderWidth;
  lc.FixTop();
  context->GetLineLimits(lc.Top, renderWidth, lc.Left, lc.Right);

  if (item->GetType() == LineItemBox) {
    if (e->IsAtomicInline()) {
      // A box of auto width is laid out once, as wide as its content fits in the line's width:
      // never below its min-content width, so a word wider than the room widens it. Its
      // percentage edges resolve against the line's width, not against its own.
      const bool shrinks = IsAutoLength(css.Width) && !e->IsReplaced();
      float w = 0;
      if (shrinks) {
        const float fit = box->FitContentWidth(renderWidth, cb, context);
        const float sizing = css.BoxSizing == BoxSizingBorderBox ? box->HorizontalPaddingsAndBorders() : 0.0f;
        w = box->Render(lc.Left, lc.Top,
                        cb.NewWidth(SumLengths({fit, -static_cast<double>(box->HorizontalEdges()), sizing}),
                                    SizeModeWidthImposed),
                        context, 0);
      } else {
        w = box->Render(lc.Left, lc.Top, cb.NewWidth(lc.Right, 0), context, 0);
      }
      if (!shrinks && w != box->MarginBox().Width && IsAutoLength(css.Width))
        w = box->Render(lc.Left, lc.Top, cb.NewWidth(w, 0), context, 0);
      item->SetRenderedWidth(w);
    } else if (css.Display == DisplayInlineText) {
      TQuillonSizeF size;
      if (box->TextLength != 0)
        e->GetPieceSize(size, box->TextStart, box->TextLength);
      else
        e->GetContentSize(size, lc.Right);
      box->Pos.Width = size.Width;
      box->Pos.Height = size.Height;
      item->SetRenderedWidth(size.Width);
      // A word a line may break inside: while its box's min-content width is measured, one
      // that fits no line counts as its widest grapheme cluster where it may break anywhere (as
      // a line that narrow would hold it), and whole where only its overflow breaks it.
      if (const std::vector<uint32_t>* breaks = e->InsideWordBreaks()) {
        const bool measuring = (cb.SizeMode & SizeModeMeasuring) != 0;
        if (!measuring) {
          AddWordPiece(std::move(item), *breaks, cb, context, forceNewLine, lc);
          return;
        }
        if (css.OverflowWrap == OverflowWrapAnywhere) {
          const double room = lc.Width();
          if (box->TextLength == 0 && size.Width > room + 0.5 && room < e->WidestClusterWidth()) {
            box->Pos.Width = e->WidestClusterWidth();
            item->SetRenderedWidth(box->Pos.Width);
          } else {
            AddWordPiece(std::move(item), *breaks, cb, context, forceNewLine, lc);
            return;
          }
        }
      }
    }
  }

  bool needLine = true;
  if (!forceNewLine && line) {
    if (line->CanHold(*item, Element ? Element->Css->WhiteSpace : 0)) {
      needLine = false;
    } else {
      TQuillonLineItems run;
      if (line->PullBackRun(*item, run)) {
        if (!run.empty()) {
          bool first = true;
          for (auto& moved : run) {
            AddItem(std::move(moved), cb, context, first);
            first = false;
          }
          AddItem(std::move(item), cb, context, false);
          return;
        }
        const TQuillonRenderItem* last = line->LastBox();
        if (cb.SizeMode & SizeModeMeasuring) {
          needLine = false;
        } else {
          if (static_cast<double>(line->Width) + item->Width() <= renderWidth) {
            const float w = SumLengths({line->Width, item->Width()});
            const float y = context->FindFitY(line->Top, w, renderWidth);
            if (y > line->Top) {
              float left = 0, right = 0;
              context->GetLineLimits(y, renderWidth, left, right);
              line->UpdateTopLeftRight(y, SumLengths({left, line->Left, -static_cast<double>(lc.Left)}), right);
              needLine = false;
            }
          }
          // A word that fills its line is not broken where an element lies inside it (or where
          // one text ends and the next begins): the rest of it stays on the line, overflowing it.
          if (last && last->Element && last->Element->IsUnbreakablyContinuedBy(e))
            needLine = false;
        }
      }
    }
    if (!needLine && e->EstablishesFormattingContext() &&
        item->GetRenderedWidth() > static_cast<double>(line->Right) - line->Left)
      needLine = true;
  }
  if (needLine)
    NewLine(*item, lc, cb, context);
  LineBoxes.back()->AddItem(std::move(item));
}

float TQuillonRenderInlineContext::FirstLineIndent(const TQuillonContainingBlock& cb) const
{
  if (!Element)
    return 0;
  const TQuillonCssProperties& css = *Element->Css;
  double indent = 0;
  // list-style is inherited, but only a list item carries a marker: the item itself, or the
  // anonymous block that holds its first line when the item also holds blocks.
  const bool carriesMarker =
      css.Display == DisplayListItem || (Element->IsAnonymous && Parent && Parent->GetDisplay() == DisplayListItem &&
                                         !Parent->Children.empty() && Parent->Children.front().get() == this);
  if (carriesMarker && css.ListStyleType != ListStyleNone && css.ListStylePosition == ListStyleInside)
    indent += css.GetFontSize();
  if (!css.TextIndent.IsPredefined() && css.TextIndent.GetValue() != 0) {
    // While the box's own width is measured a percentage of it counts as nothing.
    const bool measured = (cb.SizeMode & SizeModeMeasuredWidth) != 0;
    const float w = measured ? 0.0f : cb.Width.Value;
    indent += Element->Document ? Element->Document->CssLengthToPixels(css.TextIndent, css.FontMetrics, w)
                                : css.TextIndent.CalcPercent(w);
  }
  return static_cast<float>(indent);
}

float TQuillonRenderInlineContext::NewLine(const TQuillonLineBoxItem& item, TQuillonLineContext& lc,
                                           const TQuillonContainingBlock& cb, TQuillonFormattingContext* context)
{
  TQuillonElement* e = item.GetElement();
  const bool hadLines = !LineBoxes.empty();
  if (hadLines && e->IsBreak() && e->Css->Clear != 0)
    LineBoxes.back()->NoJustify = true;
  TQuillonLineItems carried = FinishLastBox(false, cb);
  float top = LineBoxes.empty() ? 0 : LineBoxes.back()->Bottom();
  top = context->ClearY(static_cast<TQuillonElementClear>(e->Css->Clear),
                        static_cast<TQuillonElementFloat>(e->Css->Float), top);
  const float renderWidth = cb.RenderWidth.Value;
  lc.Top = top;
  lc.Left = 0;
  lc.Right = renderWidth;
  lc.FixTop();
  context->GetLineLimits(lc.Top, renderWidth, lc.Left, lc.Right);
  if (e->IsInlineLevel() || e->EstablishesFormattingContext()) {
    // Beside floats the line takes what is wider than its room by less than half a pixel, as a
    // line holds its later items (a cell's width is whole pixels, its content's may not be).
    const float need = std::max(item.Box->MarginBox().Width, item.GetRenderedWidth());
    if (static_cast<double>(lc.Width()) + 0.5 < need) {
      lc.Top = context->FindFitY(lc.Top, need, renderWidth);
      context->GetLineLimits(lc.Top, renderWidth, lc.Left, lc.Right);
      // A box that needs more than the whole width is not squeezed below what it needs.
      if (e->EstablishesFormattingContext() && need <= renderWidth)
        item.Box->Render(lc.Left, lc.Top, cb.NewWidth(lc.Width(), 0), context, 0);
    }
  }
  const float indent = LineBoxes.empty() ? FirstLineIndent(cb) : 0;
  const TQuillonCssProperties& own = *Element->Css;
  LineBoxes.push_back(std::make_unique<TQuillonLineBox>(lc.Top, SumLengths({lc.Left, indent}), lc.Right, own.LineHeight,
                                                        own.LineHeightPx, own.FontMetrics, own.TextAlign,
                                                        CellQuirks));
  for (auto& c : carried)
    LineBoxes.back()->AddItem(std::move(c));
  return lc.Top;
}

TQuillonLineItems TQuillonRenderInlineContext::FinishLastBox(bool lastBox, const TQuillonContainingBlock& cb)
{
  if (LineBoxes.empty())
    return {};
  TQuillonLineBox& line = *LineBoxes.back();
  TQuillonLineItems carried = line.Finish(lastBox, cb);
  if (lastBox && line.IsEmpty() && !line.HasOnlyBreaks()) {
    LineBoxes.pop_back();
    return carried;
  }
  // The width the line needs: its content after the floats on its left (which its left edge
  // counts) and, when it fits beside them, before the floats on its right, so that a box that
  // shrinks to its content keeps a float and the text beside it on one line.
  double need = static_cast<double>(line.Left) + line.RenderedWidth;
  const double right = line.Right;
  if (right < cb.RenderWidth.Value && need <= right + 0.5)
    need += cb.RenderWidth.Value - right;
  MaxLineWidth = std::max(MaxLineWidth, SumLengths({need}));
  return carried;
}

void TQuillonRenderInlineContext::OnFloatPlaced(TQuillonElementFloat side, const TQuillonContainingBlock& cb,
                                                TQuillonFormattingContext* context)
{
  if (LineBoxes.empty())
    return;
  TQuillonLineBox* line = LineBoxes.back().get();
  const float renderWidth = cb.RenderWidth.Value;
  float left = 0, right = renderWidth;
  context->GetLineLimits(line->Top, renderWidth, left, right);
  const float indent = LineBoxes.size() == 1 ? FirstLineIndent(cb) : 0;
  if (!(static_cast<double>(line->Left) - indent < left || right < line->Right))
    return;
  if (left <= line->Left && static_cast<double>(line->Left) + line->LayoutWidthSum() <= right) {
    // The line still holds its items, but the words that follow must stop at the float.
    line->Right = std::min(line->Right, right);
    return;
  }
  const TQuillonRenderItem* first = line->FirstBox();
  const uint8_t clear = first && first->Element ? first->Element->Css->Clear : 0;
  const auto c = static_cast<TQuillonElementClear>(clear);
  if (c == TQuillonElementClear::ecBoth || (c == TQuillonElementClear::ecLeft && side == TQuillonElementFloat::efLeft) ||
      (c == TQuillonElementClear::ecRight && side == TQuillonElementFloat::efRight)) {
    context->GetLineLimits(line->Top, renderWidth, left, right);
    left = SumLengths({left, indent});
    TQuillonLineItems moved = line->UpdateLeftRight(left, right);
    for (auto& item : moved)
      AddItem(std::move(item), cb, context, false);
    return;
  }
  TQuillonLineItems moved;
  line->RemoveItemsFrom(0, moved);
  line->Width = 0;
  LineBoxes.pop_back();
  for (auto& item : moved)
    AddItem(std::move(item), cb, context, false);
}

void TQuillonRenderInlineContext::AfterLayout()
{
  if (LineBoxes.empty() || !Element)
    return;
  const double bottom = LineBoxes.back()->Bottom();
  if (!(bottom < Pos.Height))
    return;
  double shift = 0;
  if (Css().VerticalAlign == VerticalAlignMiddleIndex)
    shift = (Pos.Height - bottom) * 0.5;
  else if (Css().VerticalAlign == VerticalAlignBottomIndex)
    shift = Pos.Height - bottom;
  if (shift == 0)
    return;
  for (auto& line : LineBoxes)
    line->ShiftY(static_cast<float>(shift));
  ShiftInlineBoxes(this, static_cast<float>(shift));
}

void TQuillonRenderInlineContext::ShiftInlineBoxes(TQuillonRenderBox* box, float dy)
{
  for (auto& child : box->Children) {
    if (child->GetDisplay() != DisplayInline)
      continue;
    if (auto* item = dynamic_cast<TQuillonRenderItem*>(child.get()))
      item->ShiftY(dy);
    ShiftInlineBoxes(child.get(), dy);
  }
}

float TQuillonRenderInlineContext::GetFirstBaseline() const
{
  if (LineBoxes.empty())
    return SumLengths({MarginBox().Height, -static_cast<double>(Margins.Bottom)});
  const TQuillonLineBox& line = *LineBoxes.front();
  return SumLengths({Margins.Top, Borders.Top, Paddings.Top, line.Bottom(), -static_cast<double>(line.Baseline)});
}

float TQuillonRenderInlineContext::GetLastBaseline() const
{
  if (LineBoxes.empty())
    return MarginBox().Height;
  const TQuillonLineBox& line = *LineBoxes.back();
  return SumLengths({Margins.Top, Borders.Top, Paddings.Top, line.Bottom(), -static_cast<double>(line.Baseline)});
}
