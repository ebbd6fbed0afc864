/*
 * Turns path, paint, text and image requests into canvas calls while keeping a copy of the current
 * path and its bounds. Segments go to the canvas at once and are also recorded, because painting
 * uses up the canvas path and a second paint needs it replayed. PaintPath chooses the fill and
 * stroke, then clears the line style, dashes and record so that nothing reaches the next shape.
 * The font and the images are cached as canvas handles, so the canvas must outlive the renderer.
 * Draw fits the view box into the target rectangle and renders the document between a save and a
 * restore.
 */
#include "Quillon.SvgRenderer.Canvas.h"

#include <algorithm>
#include <cmath>
#include <climits>
#include <cstdio>
#include <sstream>

#include "Quillon.DataUri.h"
#include "Quillon.FontDescription.h"

namespace {

uint8_t ScaledAlpha(uint8_t alpha, float factor)
{
  double v = std::nearbyint(double(alpha) * double(factor));  // ties to even
  // The negated test sends NaN to 0 as well, which the cast below could not handle.
  if (!(v >= 0))
    v = 0;
  return static_cast<uint8_t>(std::min(v, 255.0));
}

TQuillonWebColor WithOpacity(const TQuillonWebColor& c, float opacity)
{
  return TQuillonWebColor::CreateWithAlpha(c, ScaledAlpha(c.A, opacity));
}

uint8_t FillRule(bool evenOdd) { return evenOdd ? 1 : 0; }

// Number of UTF-8 characters (lead bytes).
size_t Utf8Length(const std::string& s)
{
  size_t n = 0;
  // Continuation bytes have the form 10xxxxxx and are not counted, so the two bytes C3 A9 count as
  // one character.
  for (unsigned char c : s)
    if ((c & 0xC0) != 0x80)
      ++n;
  return n;
}

}  // namespace

TQuillonSvgCanvasRenderer::TQuillonSvgCanvasRenderer(TQuillonCanvas* canvas) : FCanvas(canvas) {}

TQuillonSvgCanvasRenderer::~TQuillonSvgCanvasRenderer()
{
  // The font is released through the canvas that made it, as the images are in ReleaseImages.
  if (FFont != 0 && FCanvas != nullptr)
    FCanvas->DeleteFont(FFont);
  ReleaseImages();
}

void TQuillonSvgCanvasRenderer::ExtendBounds(float x, float y)
{
  // A NaN stored as the first point would never leave the bounds, since every comparison with it
  // is false.
  if (std::isnan(x) || std::isnan(y))
    return;
  // The first point starts the box. Growing it from the zeros of ResetPath would stretch every
  // shape's bounds to the origin.
  if (!FHasPathBounds) {
    FPathMinX = FPathMaxX = x;
    FPathMinY = FPathMaxY = y;
    FHasPathBounds = true;
    return;
  }
  FPathMinX = std::min(FPathMinX, x);
  FPathMaxX = std::max(FPathMaxX, x);
  FPathMinY = std::min(FPathMinY, y);
  FPathMaxY = std::max(FPathMaxY, y);
}

void TQuillonSvgCanvasRenderer::ResetPath()
{
  FPath.clear();
  FHasPathBounds = false;
  FPathMinX = FPathMinY = FPathMaxX = FPathMaxY = 0;
}

// Sends the recorded segments straight to the canvas. Going through this class's own MoveTo and
// LineTo would append to FPath while it is being walked.
void TQuillonSvgCanvasRenderer::ReplayPath()
{
  for (const TPathEntry& e : FPath) {
    switch (e.Op) {
    case TPathOp::poMoveTo: FCanvas->MoveTo(e.V[0], e.V[1]); break;
    case TPathOp::poLineTo: FCanvas->LineTo(e.V[0], e.V[1]); break;
    case TPathOp::poCurveTo: FCanvas->CubicTo(e.V[0], e.V[1], e.V[2], e.V[3], e.V[4], e.V[5]); break;
    case TPathOp::poClosePath: FCanvas->ClosePath(); break;
    }
  }
}

void TQuillonSvgCanvasRenderer::MoveTo(float x, float y)
{
  FCanvas->MoveTo(x, y);
  ExtendBounds(x, y);
  FPath.push_back({TPathOp::poMoveTo, {x, y, 0, 0, 0, 0}});
}

void TQuillonSvgCanvasRenderer::LineTo(float x, float y)
{
  FCanvas->LineTo(x, y);
  ExtendBounds(x, y);
  FPath.push_back({TPathOp::poLineTo, {x, y, 0, 0, 0, 0}});
}

void TQuillonSvgCanvasRenderer::CubicTo(float x1, float y1, float x2, float y2, float x, float y)
{
  FCanvas->CubicTo(x1, y1, x2, y2, x, y);
  // Control points count towards the bounds. A curve stays inside the hull of its four points, so
  // the box can be too large but not too small: from (0,0) to (10,0) with both controls at y 8,
  // the box is 8 high while the curve reaches 6.
  ExtendBounds(x1, y1);
  ExtendBounds(x2, y2);
  ExtendBounds(x, y);
  FPath.push_back({TPathOp::poCurveTo, {x1, y1, x2, y2, x, y}});
}

void TQuillonSvgCanvasRenderer::ClosePath()
{
  FCanvas->ClosePath();
  // Closing adds no point, so the bounds stay as they are.
  FPath.push_back({TPathOp::poClosePath, {0, 0, 0, 0, 0, 0}});
}

void TQuillonSvgCanvasRenderer::SaveState() { FCanvas->Save(); }
void TQuillonSvgCanvasRenderer::RestoreState() { FCanvas->Restore(); }

void TQuillonSvgCanvasRenderer::ConcatTransform(const TQuillonMatrix& m)
{
  FCanvas->ConcatTransform(m.A, m.B, m.C, m.D, m.E, m.F);
}

// For use after a fill, which has consumed the canvas path. Without a stroke it returns before the
// replay, as a replayed path that nobody paints would be left on the canvas.
void TQuillonSvgCanvasRenderer::StrokeByState(const TQuillonSvgState& state, const TQuillonWebColor& strokeColor,
                                              bool strokeByRef)
{
  if (!state.HasStroke)
    return;
  ReplayPath();
  if (strokeByRef)
    StrokePathWithGradient(state);
  else
    FCanvas->StrokePath(strokeColor, state.StrokeWidth);
}

// Paints the current path once and leaves no path behind. Every branch below ends in a call that
// paints, clips with or discards the canvas path, and a second paint is preceded by ReplayPath.
void TQuillonSvgCanvasRenderer::PaintPath(const TQuillonSvgState& state)
{
  if (state.HasStroke) {
    FCanvas->SetLineStyle(static_cast<uint8_t>(state.LineCap), static_cast<uint8_t>(state.LineJoin));
    if (!state.DashArray.empty())
      FCanvas->SetDashes(state.DashArray, state.DashOffset);
  }
  bool skipFill = false, blended = false;
  // If the canvas cannot start the blend mode, the fill is left out and not painted unblended; the
  // stroke is still drawn.
  if (state.BlendMode != TQuillonSvgBlendMode::sbmNormal) {
    if (FCanvas->BeginBlend(static_cast<uint8_t>(state.BlendMode)))
      blended = true;
    else
      skipFill = true;
  }
  const TQuillonWebColor fill = WithOpacity(state.FillColor, state.FillOpacity);
  const TQuillonWebColor stroke = WithOpacity(state.StrokeColor, state.StrokeOpacity);
  // A paint reference takes precedence over the plain fill colour.
  const bool fillByRef = !state.FillRef.empty() && !skipFill;
  const bool strokeByRef = state.HasStroke && !state.StrokeRef.empty();
  const uint8_t rule = FillRule(state.EvenOdd);

  if (fillByRef) {
    if (IsPatternRef(state.FillRef))
      FillPathWithPattern(state, state.EvenOdd);
    else
      FillPathWithGradient(state, state.EvenOdd);
    StrokeByState(state, stroke, strokeByRef);
  } else if (state.HasFill && !skipFill) {
    if (state.HasStroke && !strokeByRef) {
      if (state.StrokeFirst) {
        FCanvas->StrokePath(stroke, state.StrokeWidth);
        // The stroke has used up the path, so it is rebuilt for the fill that goes on top.
        ReplayPath();
        FCanvas->FillPath(fill, rule);
      } else {
        FCanvas->FillAndStrokePath(fill, stroke, state.StrokeWidth, rule);
      }
    } else {
      FCanvas->FillPath(fill, rule);
      if (strokeByRef) {
        ReplayPath();
        StrokePathWithGradient(state);
      }
    }
  } else if (strokeByRef) {
    // No fill was painted, so the path is still on the canvas and needs no replay.
    StrokePathWithGradient(state);
  } else if (state.HasStroke) {
    FCanvas->StrokePath(stroke, state.StrokeWidth);
  } else {
    FCanvas->DiscardPath();
  }
  // Ended only if it was begun, and after the stroke, so fill and stroke are both part of the
  // blend.
  if (blended)
    FCanvas->EndBlend();
  FCanvas->SetLineStyle(0, 0);
  FCanvas->ClearDashes();
  ResetPath();
}

void TQuillonSvgCanvasRenderer::PushOpacity(float opacity) { FCanvas->PushOpacity(opacity); }
void TQuillonSvgCanvasRenderer::PushOpacityWithin(float opacity, const TQuillonPosition& bounds)
{
  FCanvas->PushOpacityWithin(opacity, bounds.X, bounds.Y, bounds.Width, bounds.Height);
}
void TQuillonSvgCanvasRenderer::PopOpacity() { FCanvas->PopLayer(); }

// The path becomes a clip and its record is dropped. Nothing here pops the clip, so it has to be
// bracketed by a saved and restored state.
void TQuillonSvgCanvasRenderer::ClipToPath(bool evenOdd)
{
  FCanvas->PushPathClip(FillRule(evenOdd));
  ResetPath();
}

void TQuillonSvgCanvasRenderer::PushMaskImage(const std::string& href, float x, float y, float w, float h)
{
  const TQuillonImageHandle image = GetImage(href);
  if (static_cast<size_t>(FMaskCount) >= FMaskStack.size())
    FMaskStack.resize(FMaskStack.size() + 8);
  // Records whether a clip was really pushed. An image that fails to load pushes none, yet
  // PopMaskImage can still be called once for each push and stay in step.
  FMaskStack[FMaskCount++] = image != 0;
  if (image != 0)
    FCanvas->PushClip(image, x, y, w, h);
}

void TQuillonSvgCanvasRenderer::PopMaskImage()
{
  if (FMaskCount <= 0)
    return;
  --FMaskCount;
  if (FMaskStack[FMaskCount])
    FCanvas->PopClip();
}

void TQuillonSvgCanvasRenderer::EnsureFont(const TQuillonSvgState& state)
{
  if (FFont != 0 && FFontFamily == state.FontFamily && std::fabs(FFontSize - state.FontSize) <= 0.01f &&
      FFontWeight == state.FontWeight && FFontItalic == state.Italic)
    return;
  if (FFont != 0)
    FCanvas->DeleteFont(FFont);
  TQuillonFontDescription d;
  d.Init();
  d.Family = state.FontFamily;
  d.Size = state.FontSize;
  d.Weight = state.FontWeight;
  d.Style = state.Italic ? 1 : 0;
  FFont = FCanvas->CreateFont(d, FFontMetrics);
  FFontFamily = state.FontFamily;
  FFontSize = state.FontSize;
  FFontWeight = state.FontWeight;
  FFontItalic = state.Italic;
}

float TQuillonSvgCanvasRenderer::MeasureText(const std::string& text, const TQuillonSvgState& state)
{
  EnsureFont(state);
  if (FFont == 0)
    return 0;
  float w = FCanvas->TextWidth(text, FFont);
  const size_t n = Utf8Length(text);
  // Spacing goes between characters, not after the last: three characters with a spacing of 2 add
  // 4.
  if (state.LetterSpacing != 0 && n >= 2)
    w += float(n - 1) * state.LetterSpacing;
  return w;
}

// Draws one line of text with its left end at x. The dominant baseline first turns y into the
// alphabetic baseline that the drawing calls expect, and the decorations are then placed from that
// same y.
void TQuillonSvgCanvasRenderer::DrawTextRun(const std::string& text, float x, float y, const TQuillonSvgState& state)
{
  EnsureFont(state);
  if (FFont == 0)
    return;
  const TQuillonFontMetrics& m = FFontMetrics;
  // Y grows downward, so adding to it lowers the text. Adding the full ascent puts the top of the
  // text at the given y; subtracting the descent puts its bottom there.
  switch (state.DominantBaseline) {
  case TQuillonSvgDominantBaseline::sdbHanging: y += m.Ascent * 0.8f; break;
  case TQuillonSvgDominantBaseline::sdbMiddle: y += m.XHeight * 0.5f; break;
  case TQuillonSvgDominantBaseline::sdbCentral: y += m.Ascent - m.Height * 0.5f; break;
  case TQuillonSvgDominantBaseline::sdbMathematical: y += m.Ascent * 0.5f; break;
  case TQuillonSvgDominantBaseline::sdbIdeographic:
  case TQuillonSvgDominantBaseline::sdbTextAfterEdge: y -= m.Descent; break;
  case TQuillonSvgDominantBaseline::sdbTextBeforeEdge: y += m.Ascent; break;
  case TQuillonSvgDominantBaseline::sdbAuto: break;
  }
  const bool fillOn = state.HasFill;
  const bool strokeOn = state.HasStroke && state.StrokeWidth > 0;
  if (!fillOn && !strokeOn)
    return;
  TQuillonWebColor fill = state.FillColor;
  // Text is not painted with a gradient: it takes the colour of the first stop. A fully
  // transparent result, also given for a reference that is no usable gradient, keeps the plain
  // fill colour.
  if (!state.FillRef.empty()) {
    const TQuillonWebColor first = GetGradientFirstColor(state.FillRef);
    if (first.A != 0)
      fill = first;
  }
  fill = WithOpacity(fill, state.FillOpacity);
  const TQuillonWebColor stroke = WithOpacity(state.StrokeColor, state.StrokeOpacity);
  auto piece = [&](std::string_view s, float px) {
    auto doFill = [&] { FCanvas->DrawTextAtBaseline(s, FFont, FFontMetrics, fill, px, y); };
    auto doStroke = [&] { FCanvas->StrokeText(s, FFont, FFontMetrics, stroke, state.StrokeWidth, px, y); };
    if (fillOn && strokeOn) {
      if (state.StrokeFirst) {
        doStroke();
        doFill();
      } else {
        doFill();
        doStroke();
      }
    } else if (fillOn) {
      doFill();
    } else {
      doStroke();
    }
  };
  float width = 0;
  // Without letter spacing the text is drawn in one call; otherwise each character is placed
  // separately.
  if (state.LetterSpacing == 0) {
    piece(text, x);
    width = FCanvas->TextWidth(text, FFont);
  } else {
    float advance = 0;
    size_t i = 0;
    while (i < text.size()) {
      // Continuation bytes are gathered with their lead byte so that a character is not split
      // between two draws.
      size_t j = i + 1;
      while (j < text.size() && (static_cast<unsigned char>(text[j]) & 0xC0) == 0x80)
        ++j;
      const std::string_view ch(text.data() + i, j - i);
      piece(ch, x + advance);
      advance += FCanvas->TextWidth(ch, FFont) + state.LetterSpacing;
      i = j;
    }
    // Removes the spacing added after the last character, so the decoration ends with the text.
    // Widths 5 and 7 with a spacing of 2 give an advance of 16 and a width of 14.
    width = advance > 0 ? advance - state.LetterSpacing : 0;
  }
  if (state.TextDecoration != 0) {
    // Decorations follow the fill colour, or the stroke colour when the text is only outlined.
    const TQuillonWebColor c = fillOn ? fill : stroke;
    // Thickness and underline position follow the font size: at size 20 the line is 1 thick and
    // lies 3 below the baseline.
    const float t = state.FontSize * 0.05f;
    if (state.TextDecoration & tdUnderline) {
      const float ly = y + state.FontSize * 0.15f;
      FCanvas->DrawLine(x, ly, x + width, ly, c, t, 0);
    }
    if (state.TextDecoration & tdOverline)
      FCanvas->DrawLine(x, y - m.Ascent, x + width, y - m.Ascent, c, t, 0);
    if (state.TextDecoration & tdLineThrough) {
      const float ly = y - m.XHeight * 0.5f;
      FCanvas->DrawLine(x, ly, x + width, ly, c, t, 0);
    }
  }
}

// Long data URIs are replaced by a short key of their length and two different hashes, so the map
// does not hold the whole text. A URI of 5000 characters becomes "data:5000:" and 16 hex digits.
// Paths and short URIs are their own key.
std::string TQuillonSvgCanvasRenderer::ImageCacheKey(const std::string& href)
{
  if (href.size() <= 256 || href.compare(0, 5, "data:") != 0)
    return href;
  uint32_t fnv = 2166136261u, djb = 5381u;
  for (unsigned char c : href) {
    fnv = (fnv ^ c) * 16777619u;
    djb = djb * 33u + c;
  }
  char buf[40];
  std::snprintf(buf, sizeof buf, ":%08X%08X", fnv, djb);
  return "data:" + std::to_string(href.size()) + buf;
}

// Returns a handle owned by the cache, so callers must not free it. Zero means there is no image.
TQuillonImageHandle TQuillonSvgCanvasRenderer::GetImage(const std::string& href)
{
  if (FCanvas == nullptr)
    return 0;
  const std::string key = ImageCacheKey(href);
  if (!FImages)
    FImages = std::make_unique<std::unordered_map<std::string, TQuillonImageHandle>>();
  // A stored 0 is a hit too: it marks a data URI that has already failed.
  if (const auto it = FImages->find(key); it != FImages->end())
    return it->second;
  TQuillonImageHandle image = 0;
  if (href.compare(0, 5, "data:") != 0) {
    image = FCanvas->LoadImageFromPath(href);
    if (image == 0)
      return 0;  // not cached: tried again next time
  } else {
    (*FImages)[key] = 0;
    std::unique_ptr<TMemoryStream> stream;
    if (!DecodeDataUri(href, stream))
      return 0;
    const TBytes& data = stream->Bytes();
    // The bytes belong to the stream, which stays alive until the image has been loaded.
    const auto* bytes = reinterpret_cast<const char*>(data.data());
    const int64_t size = static_cast<int64_t>(data.size());
    if (LooksLikeSvgData(bytes, size)) {
      // The canvas takes a 32-bit size, so a longer buffer is cut to the largest value instead of
      // wrapping to a negative one.
      image = FCanvas->LoadSvgImage(bytes, static_cast<int32_t>(std::min<int64_t>(size, INT32_MAX)));
    } else {
      std::istringstream in(std::string(bytes, static_cast<size_t>(size)));
      image = FCanvas->LoadImageFromStream(in);
    }
  }
  if (image != 0)
    (*FImages)[key] = image;
  return image;
}

void TQuillonSvgCanvasRenderer::DrawImage(const std::string& href, float x, float y, float w, float h)
{
  const TQuillonImageHandle image = GetImage(href);
  if (image != 0)
    FCanvas->DrawImage(image, x, y, w, h);
}

// Frees each loaded handle and skips the zeros kept for failed data URIs. Dropping the map
// afterwards means that no freed handle can be found again; the next GetImage starts a new one.
void TQuillonSvgCanvasRenderer::ReleaseImages()
{
  if (!FImages)
    return;
  if (FCanvas != nullptr)
    for (const auto& [key, image] : *FImages)
      if (image != 0)
        FCanvas->FreeImage(image);
  FImages.reset();
}

// The recorded path goes too, so bounds from the old document cannot affect the next one.
void TQuillonSvgCanvasRenderer::Clear()
{
  TQuillonSvgRendererBase::Clear();
  ResetPath();
}

// Draws the document in the rectangle x, y, w, h. Without a usable view box it is only moved to x,
// y and not scaled, and w and h have no effect.
void TQuillonSvgCanvasRenderer::Draw(float x, float y, float w, float h)
{
  FCanvas->Save();
  FCanvas->ConcatTransform(1, 0, 0, 1, x, y);
  if (FViewBoxWidth > 0.01f && FViewBoxHeight > 0.01f) {
    // The smaller ratio keeps the proportions and the spare room is split evenly. A view box of
    // 100 by 50 in 200 by 200 gives s 2, ox 0 and oy 50.
    const float s = std::min(w / FViewBoxWidth, h / FViewBoxHeight);
    const float ox = (w - FViewBoxWidth * s) / 2;
    const float oy = (h - FViewBoxHeight * s) / 2;
    if (std::fabs(ox) > 0.01f || std::fabs(oy) > 0.01f)
      FCanvas->ConcatTransform(1, 0, 0, 1, ox, oy);
    FCanvas->ConcatTransform(s, 0, 0, s, 0, 0);
    // The clip starts at 0,0 because the view box origin is only shifted below. Set after that
    // shift, it would have to start at FViewBoxX, FViewBoxY.
    if (!FOverflowVisible)
      FCanvas->PushClipRect(TQuillonPosition::Create(0, 0, FViewBoxWidth, FViewBoxHeight), TQuillonBorderRadiuses{});
  }
  if (std::fabs(FViewBoxX) > 0.01f || std::fabs(FViewBoxY) > 0.01f)
    FCanvas->ConcatTransform(1, 0, 0, 1, -FViewBoxX, -FViewBoxY);
  RenderDocument();
  FCanvas->Restore();
}
