// How a tag element paints its own decorations: background layers, borders and outline around
// its box (or around each line fragment of an inline box, with the text decorations), the list
// marker of a list item, and which background the root and the body paint.
#include <charconv>

#include "Quillon.Background.h"
#include "Quillon.Container.h"
#include "Quillon.HtmlTag.h"

namespace {

constexpr uint8_t ListStyleNone = 0;
// Marker types from this value up take the text path of DrawListMarker, a formatted index with a
// period; lower ones are passed to the container to draw.
constexpr uint8_t FirstNumberedListStyle = 4;
constexpr uint8_t ListStyleOutside = 1;
// These are bits, so one TextDecorationLine can ask for several lines at once: a value of 3 draws
// both underline and overline.
constexpr uint32_t DecorationUnderline = 1, DecorationOverline = 2, DecorationLineThrough = 4;

TQuillonPosition Moved(TQuillonPosition p, float dx, float dy)
{
  p.X += dx;
  p.Y += dy;
  return p;
}

// The comparisons are strict, so boxes that merely touch do not overlap: one spanning 0 to 10 and
// one starting at 10 count as apart.
bool Overlaps(const TQuillonPosition& a, const TQuillonPosition& b)
{
  return a.X < b.Right() && b.X < a.Right() && a.Y < b.Bottom() && b.Y < a.Bottom();
}

// Reads a decimal integer that must fill the whole text; "+7" gives 7, while empty text, "7px" or
// a value too large for 32 bits gives 0. The plus is stripped by hand because from_chars does not
// accept one.
int32_t AttributeInteger(const std::string& text)
{
  std::string_view t = text;
  if (!t.empty() && t.front() == '+')
    t.remove_prefix(1);
  int32_t v = 0;
  auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
  return ec == std::errc() && end == t.data() + t.size() && !t.empty() ? v : 0;
}

// Rounds the layer's boxes to pixels, as every layer is painted.
void RoundPaint(TQuillonBackgroundLayerPaint& paint)
{
  paint.Box.RoundToPixels();
  paint.ClipBox.RoundToPixels();
  paint.OriginBox.RoundToPixels();
}

}  // namespace

// Paints the background first, then the marker of a list item over it. An item with neither a
// marker type nor a marker image stops after the background.
void TQuillonHtmlTag::Draw(void* hdc, float x, float y, const TQuillonPosition* clip, TQuillonRenderBox* box)
{
  if (!box)
    return;
  const TQuillonPosition content = Moved(box->Pos, x, y);
  DrawBackground(hdc, x, y, clip, box);
  if (Css->Display != DisplayListItem || (Css->ListStyleType == ListStyleNone && Css->ListStyleImage.empty()))
    return;
  TQuillonContainer* container = GetContainer();
  if (!container)
    return;
  const bool clipped = Css->Overflow != 0;
  if (clipped) {
    TQuillonPosition border = content;
    border.Inflate(box->Paddings);
    border.Inflate(box->Borders);
    // Percentage radii refer to the border box, so they are resolved against it and then reduced
    // by borders and paddings to fit the content box used as the clip.
    TQuillonBorderRadiuses radii = Css->Borders.Radius.CalcPercents(border.Width, border.Height);
    radii.SubtractMargins(box->Borders);
    radii.SubtractMargins(box->Paddings);
    container->PushClip(content, radii);
  }
  // DrawListMarker has several early returns, so push and pop both stay in this method, where they
  // pair up whichever way it returns.
  DrawListMarker(hdc, content, box);
  if (clipped)
    container->PopClip();
}

void TQuillonHtmlTag::DrawBackground(void* hdc, float x, float y, const TQuillonPosition* clip, TQuillonRenderBox* box)
{
  // The two helpers use the container without testing it again, so this check has to come first.
  if (!box || !GetContainer())
    return;
  // Table rows share the inline path and are painted box by box from what GetBoxes returns.
  if (Css->Display == DisplayInline || Css->Display == DisplayTableRow)
    DrawInlineBackground(hdc, x, y, clip, box);
  else
    DrawBlockBackground(hdc, x, y, clip, box);
}

void TQuillonHtmlTag::DrawBlockBackground(void* hdc, float x, float y, const TQuillonPosition* clip,
                                          TQuillonRenderBox* box)
{
  TQuillonContainer* container = GetContainer();
  TQuillonPosition content = Moved(box->Pos, x, y);
  TQuillonPosition border = content;
  border.Inflate(box->Paddings);
  border.Inflate(box->Borders);
  const bool root = IsRoot();
  // The outline paints outside the border box.
  TQuillonPosition inked = border;
  if (Css->OutlineStyle > BorderStyleHidden && Css->OutlineWidth > 0) {
    const float w = Css->OutlineWidth + 1;  // and its snapping to pixels
    inked.Inflate(TQuillonMargins{w, w, w, w});
  }
  // The root is exempt because its background is stretched over the clip below, even where its own
  // box lies outside it.
  if (clip && !TQuillonPosition::Intersects(inked, *clip) && !root)
    return;
  // A table's captions lie outside its background and borders.
  const float sx = box->GetTopCaptionsHeight(), sy = box->GetBottomCaptionsHeight();
  // Only the area between the captions is painted: with a height of 200, a top caption of 20 and a
  // bottom one of 10, painting starts 20 lower and is 170 high. The visibility test above still
  // uses the full box.
  content.Y += sx;
  content.Height -= sx + sy;
  border.Y += sx;
  border.Height -= sx + sy;

  // Layers run from the last index down to 0, so layer 0 ends up on top.
  if (const TQuillonBackground* bg = GetBackground(false))
    for (int index = bg->GetLayerCount() - 1; index >= 0; --index) {
      TQuillonBackgroundLayerPaint paint;
      if (!bg->GetLayerPaint(index, content, this, box->Paddings, box->Borders, paint, clip))
        continue;
      if (root && clip) {
        // The root's background covers the whole visible area.
        paint.Box = *clip;
        paint.ClipBox = *clip;
      }
      RoundPaint(paint);
      // Rounding can push the origin box past the clip box's edge. If it is small enough to fit,
      // it is shifted back: with a clip ending at 100, an origin box 20 wide at 81 moves to 80.
      // The same is done vertically.
      if (paint.OriginBox.Width <= paint.ClipBox.Width && paint.OriginBox.Right() > paint.ClipBox.Right())
        paint.OriginBox.X = paint.ClipBox.Right() - paint.OriginBox.Width;
      if (paint.OriginBox.Height <= paint.ClipBox.Height && paint.OriginBox.Bottom() > paint.ClipBox.Bottom())
        paint.OriginBox.Y = paint.ClipBox.Bottom() - paint.OriginBox.Height;
      bg->DrawLayer(hdc, index, paint, container, Css->Color);
    }

  const TQuillonBorderRadiuses radii = Css->Borders.Radius.CalcPercents(border.Width, border.Height);
  if (Css->Borders.IsVisible()) {
    TQuillonBorders borders;
    borders.FromCssBorders(Css->Borders);
    borders.Radius = radii;
    TQuillonPosition rect = border;
    rect.RoundToPixels();
    container->DrawBorders(hdc, borders, rect, root);
  }

  const float w = Css->OutlineWidth;
  if (Css->OutlineStyle > BorderStyleHidden && w > 0) {
    TQuillonBorders outline;
    outline.Init(w, Css->OutlineStyle, Css->OutlineColor);
    // The outline surrounds the border box by its own width: with w of 3, a box at 10 that is 100
    // wide gives a rectangle at 7 that is 106 wide.
    TQuillonPosition rect = TQuillonPosition::Create(border.X - w, border.Y - w, border.Width + 2 * w,
                                                     border.Height + 2 * w);
    rect.RoundToPixels();
    // Rounded corners grow by the outline width to follow the border's curve; square corners stay
    // square.
    if (radii.IsNonZero()) {
      TQuillonBorderRadiuses grown = radii;
      grown.AddMargins(TQuillonMargins{w, w, w, w});
      outline.Radius = grown;
    }
    container->DrawBorders(hdc, outline, rect, false);
  }
}

// Paints each fragment of the box as a slice of its own: background, borders, then text
// decorations. First and last are taken from the index in the full list, so fragments skipped by
// the clip do not change which edges the others get.
void TQuillonHtmlTag::DrawInlineBackground(void* hdc, float x, float y, const TQuillonPosition* clip,
                                           TQuillonRenderBox* box)
{
  TQuillonContainer* container = GetContainer();
  const TQuillonBackground* bg = GetBackground(false);
  std::vector<TQuillonPosition> fragments;
  box->GetBoxes(fragments);
  bool hasContent = false;
  // Decorations need at least one direct child that is neither replaced nor whitespace; an inline
  // box holding just an image gets none.
  for (const TQuillonElement* child : Children)
    if (!child->IsReplaced() && !child->IsSpace())
      hasContent = true;

  for (size_t i = 0; i < fragments.size(); ++i) {
    const bool first = i == 0, last = i + 1 == fragments.size();
    TQuillonPosition f = Moved(fragments[i], x, y);
    f.Deflate(box->Margins);
    if (clip && !TQuillonPosition::Intersects(f, *clip))
      continue;
    TQuillonPosition content = f;
    content.Deflate(box->Borders);
    content.Deflate(box->Paddings);
    // The decorations are sliced: the start edge belongs to the first fragment, the end edge to
    // the last; every other corner is square.
    TQuillonBorderRadiuses radii = Css->Borders.Radius.CalcPercents(f.Width, f.Height);
    if (!first)
      radii.TopLeftX = radii.TopLeftY = radii.BottomLeftX = radii.BottomLeftY = 0;
    if (!last)
      radii.TopRightX = radii.TopRightY = radii.BottomRightX = radii.BottomRightY = 0;

    if (bg)
      for (int index = bg->GetLayerCount() - 1; index >= 0; --index) {
        TQuillonBackgroundLayerPaint paint;
        if (!bg->GetLayerPaint(index, content, this, box->Paddings, box->Borders, paint, nullptr))
          continue;
        // The sliced radii replace the layer's own, so the background is cut to the same corners
        // as the borders.
        paint.Radii = radii;
        RoundPaint(paint);
        bg->DrawLayer(hdc, index, paint, container, Css->Color);
      }

    // Built anew for each fragment, because clearing a side must not carry over to the next one.
    TQuillonBorders borders;
    borders.FromCssBorders(Css->Borders);
    if (!first)
      borders.Left.Clear();
    if (!last)
      borders.Right.Clear();
    borders.Radius = radii;
    if (borders.IsVisible()) {
      TQuillonPosition rect = f;
      rect.RoundToPixels();
      container->DrawBorders(hdc, borders, rect, false);
    }

    if (!hasContent || Css->TextDecorationLine == 0)
      continue;
    const TQuillonWebColor color = Css->TextDecorationColor.IsCurrentColor ? Css->Color : Css->TextDecorationColor;
    const TQuillonFontMetrics& fm = Css->FontMetrics;
    // Draws the requested lines from x1 to x2, and nothing for an empty or reversed span. With
    // content at 100, an ascent of 12 and an x-height of 8, the underline lies at 114 and the
    // line-through at 108.
    auto drawSpan = [&](float x1, float x2) {
      if (!(x1 < x2))
        return;
      const uint32_t lines = Css->TextDecorationLine;
      if (lines & DecorationUnderline)
        container->DrawLine(hdc, x1, content.Y + fm.Ascent + 2, x2, content.Y + fm.Ascent + 2, color, 1.0f,
                            Css->TextDecorationStyle);
      if (lines & DecorationOverline)
        container->DrawLine(hdc, x1, content.Y, x2, content.Y, color, 1.0f, Css->TextDecorationStyle);
      if (lines & DecorationLineThrough) {
        const float ly = content.Y + fm.Ascent - fm.XHeight / 2;
        container->DrawLine(hdc, x1, ly, x2, ly, color, 1.0f, Css->TextDecorationStyle);
      }
    };
    // Replaced children interrupt the decoration; inline children are looked into.
    float current = content.X;
    // Walks the child boxes with current holding where the next span starts, shared by all
    // recursion levels. Child positions are relative to their parent, so the offsets add up on the
    // way down. For content from 0 to 100 with an image from 40 to 60 followed by text, the spans
    // are 0 to 40 and 60 to 100.
    auto walk = [&](auto&& self, const TQuillonRenderBox* parent, float ox, float oy) -> void {
      for (size_t k = 0; k < parent->Children.size(); ++k) {
        const TQuillonRenderBox* child = parent->Children[k].get();
        const TQuillonPosition r = Moved(child->Pos, ox, oy);
        // The overlap test keeps out children that lie on other fragments' lines.
        if (!Overlaps(r, content) || !child->Element)
          continue;
        if (!child->Element->IsReplaced()) {
          if (child->Element->Css->Display == DisplayInline)
            self(self, child, r.X, r.Y);
          continue;
        }
        drawSpan(current, r.X);
        current = r.Right();
        // If the next sibling on this line starts further right, the gap after the replaced child
        // stays undecorated too. After a parent's last child, current jumps to the right edge,
        // which leaves the closing span empty.
        if (k + 1 < parent->Children.size()) {
          const TQuillonPosition next = Moved(parent->Children[k + 1]->Pos, ox, oy);
          if (Overlaps(next, content) && next.X > r.Right())
            current = next.X;
        } else {
          current = content.Right();
        }
      }
    };
    walk(walk, box, x + box->Pos.X, y + box->Pos.Y);
    drawSpan(current, content.Right());
  }
}

// With forRoot set, gives just the element's own background, or null when it is transparent. Root
// and body query each other in that form, which keeps the calls from recursing endlessly.
const TQuillonBackground* TQuillonHtmlTag::GetBackground(bool forRoot) const
{
  const TQuillonBackground* bg = Css->Background.get();
  const bool transparent = !bg || bg->IsTransparent();
  if (forRoot)
    return transparent ? nullptr : bg;
  // A transparent root borrows the background of its first body child; any other transparent
  // element paints none.
  if (transparent) {
    if (IsRoot())
      for (const TQuillonElement* child : Children)
        if (child->IsBody())
          return child->GetBackground(true);
    return nullptr;
  }
  // The root paints the body's background when its own is transparent.
  if (IsBody() && Parent && !Parent->GetBackground(true))
    return nullptr;
  return bg;
}

void TQuillonHtmlTag::GetListMarkerText(std::string& text, int32_t index) const
{
  text = FormatListNumberText(index, Css->ListStyleType);
}

void TQuillonHtmlTag::DrawListMarker(void* hdc, const TQuillonPosition& content, TQuillonRenderBox* box)
{
  TQuillonContainer* container = GetContainer();
  if (!container || !box)
    return;
  TQuillonListMarker marker;
  TQuillonSizeF imageSize;
  marker.Image = Css->ListStyleImage;
  if (!marker.Image.empty()) {
    marker.BaseUrl = Css->ListStyleImageBaseUrl;
    container->GetImageSize(marker.Image, marker.BaseUrl, imageSize);
  }
  const float fs = Css->FontSize.GetValue();
  const TQuillonFontMetrics& fm = Css->FontMetrics;
  marker.Pos.X = content.X;
  // Without an image the marker is a third of the font size wide; numbered types replace the
  // height with the font's.
  marker.Pos.Width = fs / 3;
  marker.Color = Css->Color;
  marker.MarkerType = Css->ListStyleType;
  marker.Font = Css->Font;
  const bool numbered = marker.MarkerType >= FirstNumberedListStyle;
  if (numbered) {
    // Margin, border and padding are subtracted to make the baseline relative to the content top,
    // so the number sits on the baseline of the item's first line.
    const float baseline = content.Y + box->GetFirstBaseline() - box->Margins.Top - box->Borders.Top -
                           box->Paddings.Top;
    marker.Pos.Y = baseline - fm.Ascent;
    marker.Pos.Height = fm.Height;
    marker.Index = AttributeInteger(GetAttr("list_index", "0"));
  } else {
    marker.Pos.Height = fs / 3;
    // Centres the marker in the first line: a line height of 20 and a font size of 12 give a
    // marker 4 high, 8 below the content top.
    marker.Pos.Y = content.Y + Css->LineHeightPx / 2 - marker.Pos.Height / 2;
    marker.Index = -1;
  }
  if (imageSize.Width != 0 && imageSize.Height != 0) {
    // An image that would reach below the content is moved up until its bottom edge meets the
    // content's.
    if (marker.Pos.Y + imageSize.Height > content.Bottom())
      marker.Pos.Y = content.Bottom() - imageSize.Height;
    // A wider image grows to the left and keeps its right edge: going from 4 to 16 wide moves X
    // back by 12.
    if (marker.Pos.Width < imageSize.Width)
      marker.Pos.X -= imageSize.Width - marker.Pos.Width;
    marker.Pos.Width = imageSize.Width;
    marker.Pos.Height = imageSize.Height;
  }
  if (Css->ListStylePosition == ListStyleOutside) {
    // An outside number gets a box one space wide that ends one space before the content. With
    // content at 100 and a space of 4, it runs from 92 to 96.
    if (numbered) {
      if (marker.Font) {
        const float w = container->TextWidth(" ", marker.Font);
        marker.Pos.X = content.X - 2 * w;
        marker.Pos.Width = w;
      } else {
        marker.Pos.Width = 0;
      }
    } else {
      marker.Pos.X -= fs;
    }
  }
  if (!numbered) {
    container->DrawListMarker(hdc, marker);
    return;
  }
  std::string text;
  GetListMarkerText(text, marker.Index);
  // A type that formats to no text falls back to the container's own marker drawing.
  if (text.empty()) {
    container->DrawListMarker(hdc, marker);
    return;
  }
  if (!marker.Font)
    return;
  text += ".";
  const float w = container->TextWidth(text, marker.Font);
  TQuillonPosition rect = marker.Pos;
  // The text is aligned to the marker's right edge and extends left as needed, so the periods of
  // "9." and "10." line up. In the example above, text 20 wide runs from 76 to 96.
  rect.X = marker.Pos.Right() - w;
  rect.Width = w;
  rect.RoundToPixels();
  container->DrawText(hdc, text, marker.Font, marker.Color, rect);
}
