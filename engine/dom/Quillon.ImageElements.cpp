/*
 * Elements that show a picture, or alternative text while the picture has no size. Attributes
 * become the source, the alt text and ordinary declarations; computing the styles then asks the
 * container to load the source and starts its animation if it has one. Layout asks for a content
 * size and painting draws into the resulting box, and both use the same wrapping routine for alt
 * text. The video element reuses all of this with its poster as a fallback source.
 */
#include "Quillon.ImageElements.h"

#include "Quillon.Background.h"
#include "Quillon.Container.h"
#include "Quillon.Document.h"
#include "Quillon.ElementClasses.h"
#include "Quillon.StringId.h"

// Declared by hand to match the definition in Quillon.ImageAnimation.cpp, so a change to its
// parameters has to be made in both places.
void ReadImageAnimation(const TQuillonAnimationCursorBase* animation, uint64_t& frame, double& time);

namespace {

// Changes ASCII letters only, whatever the locale; other bytes pass through unchanged.
std::string Lowered(std::string s)
{
  for (char& c : s)
    if (c >= 'A' && c <= 'Z')
      c = static_cast<char>(c + 32);
  return s;
}

bool IsAuto(const TQuillonCssLength& length) { return length.IsPredefined(); }

}  // namespace

TQuillonElImage::TQuillonElImage(TQuillonDocument* document) : TQuillonHtmlTag(document)
{
  GetCssForWrite().Display = DisplayInlineBlock;
}

// The container was given this element when the animation started, so the animation has to end
// before the element does.
TQuillonElImage::~TQuillonElImage() { StopAnimation(); }

void TQuillonElImage::ParseOwnAttributes()
{
  Source = GetAttr("src", "");
  AltText = GetAttr("alt", "");
  if (HasAttr("width"))
    AddLengthAttribute(qsid_width, GetAttr("width", ""));
  if (HasAttr("height"))
    AddLengthAttribute(qsid_height, GetAttr("height", ""));
  if (HasAttr("hspace")) {
    AddPixelAttribute(qsid_margin_left, GetAttr("hspace", ""));
    AddPixelAttribute(qsid_margin_right, GetAttr("hspace", ""));
  }
  if (HasAttr("vspace")) {
    AddPixelAttribute(qsid_margin_top, GetAttr("vspace", ""));
    AddPixelAttribute(qsid_margin_bottom, GetAttr("vspace", ""));
  }
  if (HasAttr("align")) {
    const std::string align = Lowered(GetAttr("align", ""));
    // Goes through DeclaredForWrite because the declared style may be shared with other elements.
    const auto add = [this](int id, std::string_view value) {
      DeclaredForWrite().AddPropertyText(id, value, std::string(), false);
    };
    // Only left and right float the picture; the other known values set its vertical alignment,
    // and an unknown value adds nothing.
    if (align == "left" || align == "right")
      add(qsid_float, align);
    else if (align == "top")
      add(qsid_vertical_align, "top");
    else if (align == "texttop")
      add(qsid_vertical_align, "text-top");
    else if (align == "middle" || align == "absmiddle" || align == "center")
      add(qsid_vertical_align, "middle");
    else if (align == "bottom" || align == "absbottom")
      add(qsid_vertical_align, "bottom");
    else if (align == "baseline")
      add(qsid_vertical_align, "baseline");
  }
}

void TQuillonElImage::ComputeStyles(bool recursive)
{
  TQuillonHtmlTag::ComputeStyles(recursive);
  if (Source.empty()) {
    StopAnimation();
    return;
  }
  if (TQuillonContainer* container = GetContainer()) {
    container->LoadImage(Source, "");
    UpdateAnimation();
  }
}

// Clears the handle and its source together, so a second call does nothing and UpdateAnimation can
// start afresh.
void TQuillonElImage::StopAnimation()
{
  if (!Animation)
    return;
  if (TQuillonContainer* container = GetContainer())
    container->StopAnimation(Animation);
  Animation = nullptr;
  AnimatedSource.clear();
}

void TQuillonElImage::UpdateAnimation()
{
  if (Source.empty()) {
    StopAnimation();
    return;
  }
  // Styles are recomputed often; without this test each pass would restart a running animation
  // from its beginning.
  if (Animation && AnimatedSource == Source)
    return;
  StopAnimation();
  TQuillonContainer* container = GetContainer();
  if (!container)
    return;
  if (TQuillonAnimatedImage* image = container->GetAnimatedImage(Source, ""))
    Animation = container->StartAnimation(this, image);
  else if (TQuillonSvgAnimTimeline* timeline = container->GetSvgAnimationTimeline(Source, ""))
    Animation = container->StartTimedAnimation(this, timeline);
  // The source is remembered only once an animation has started, so a picture that had none yet is
  // tried again on the next call.
  if (Animation)
    AnimatedSource = Source;
}

// Fills lines greedily, breaking at spaces. With characters 10 wide and a maximum of 80, "red fox
// runs" measures 120: "red fox" fits at 70, "runs" moves to the next line, and lineCount is 2.
// Runs of spaces collapse when the text is wrapped.
void TQuillonElImage::WrapAltText(std::string& text, TQuillonContainer& container, float maximum,
                                  int32_t& lineCount) const
{
  text.clear();
  lineCount = 1;
  if (container.TextWidth(AltText, Css->Font) <= maximum) {
    text = AltText;
    return;
  }
  std::string line;
  size_t start = 0;
  // The last word sets end to the text's size, so start moves one past it and the loop ends.
  while (start <= AltText.size()) {
    size_t end = AltText.find(' ', start);
    if (end == std::string::npos)
      end = AltText.size();
    const std::string word = AltText.substr(start, end - start);
    start = end + 1;
    if (word.empty())
      continue;
    const std::string candidate = line.empty() ? word : line + " " + word;
    // A word wider than the maximum still gets a line of its own; the empty test keeps a blank
    // line from being put before it.
    if (!line.empty() && container.TextWidth(candidate, Css->Font) > maximum) {
      text += line;
      text += '\n';
      ++lineCount;
      line = word;
    } else {
      line = candidate;
    }
  }
  text += line;
}

void TQuillonElImage::GetContentSize(TQuillonSizeF& size, float availableWidth)
{
  size = TQuillonSizeF{};
  TQuillonContainer* container = GetContainer();
  if (!container)
    return;
  container->GetImageSize(Source, "", size);
  if (size.Width != 0 || size.Height != 0)
    return;
  if (AltText.empty() || !Css->Font)
    return;
  size.Width = container->TextWidth(AltText, Css->Font);
  size.Height = Css->FontMetrics.Height;
  if (!Document)
    return;
  const TQuillonCssProperties& c = *Css;
  const bool widthAuto = IsAuto(c.Width), heightAuto = IsAuto(c.Height);
  // With just one side specified, that side replaces the text's measure and the other stays as
  // measured for a single line.
  if (!widthAuto && heightAuto) {
    const float w = Document->CssLengthToPixels(c.Width, c.FontMetrics, availableWidth);
    if (w > 0)
      size.Width = w;
  } else if (!heightAuto && widthAuto && c.Height.GetUnits() != TQuillonCssUnits::cssUnitsPercentage) {
    // Percentage heights are excluded above, since no height is available here to resolve them
    // against.
    const float h = Document->CssLengthToPixels(c.Height, c.FontMetrics, 0);
    if (h > 0)
      size.Height = h;
  } else if (widthAuto && heightAuto && !IsAuto(c.MaxWidth)) {
    // Only a limit narrower than the text wraps it: text 120 wide under a limit of 80 that breaks
    // into two lines of height 20 gives 80 by 40.
    const float m = Document->CssLengthToPixels(c.MaxWidth, c.FontMetrics, availableWidth);
    if (m > 0 && m < size.Width) {
      std::string wrapped;
      int32_t lines = 1;
      WrapAltText(wrapped, *container, m, lines);
      size.Width = m;
      size.Height = static_cast<float>(lines) * c.FontMetrics.Height;
    }
  }
}

void TQuillonElImage::Draw(void* hdc, float x, float y, const TQuillonPosition* clip, TQuillonRenderBox* box)
{
  TQuillonHtmlTag::Draw(hdc, x, y, clip, box);
  if (!box)
    return;
  TQuillonPosition rect = box->Pos;
  rect.X += x;
  rect.Y += y;
  rect.RoundToPixels();
  if (clip && !TQuillonPosition::Intersects(rect, *clip))
    return;
  TQuillonContainer* container = GetContainer();
  if (rect.Width <= 0 || rect.Height <= 0 || !container)
    return;
  TQuillonSizeF size;
  container->GetImageSize(Source, "", size);
  if (size.Width > 0 || size.Height > 0) {
    // Percentage radii refer to the border box, so the content box is widened first: 100 with
    // padding 5 and border 1 on each side gives 112.
    TQuillonPosition borderBox = rect;
    borderBox.Inflate(box->Paddings);
    borderBox.Inflate(box->Borders);
    TQuillonBackgroundLayerPaint layer;
    layer.Init();
    // One tile over the content box: the picture stays inside padding and border.
    layer.Box = rect;
    layer.ClipBox = rect;
    layer.OriginBox = rect;
    layer.Repeat = 3;  // no-repeat
    layer.Radii = Css->Borders.Radius.CalcPercents(borderBox.Width, borderBox.Height);
    // Both stay 0 when no animation is running, which paints a still picture.
    uint64_t frame = 0;
    double time = 0;
    ReadImageAnimation(Animation, frame, time);
    container->DrawImage(hdc, layer, Source, "", frame, time);
    return;
  }
  if (AltText.empty() || !Css->Font)
    return;
  TQuillonBorderRadiuses none;
  ClearBorderRadiuses(none);
  // Must be paired with the PopClip below, so no return may come in between.
  container->PushClip(rect, none);
  std::string wrapped;
  int32_t lines = 1;
  // The extra pixel keeps text that just fits its box on one line when layout loses a fraction of
  // its width.
  WrapAltText(wrapped, *container, box->Pos.Width + 1, lines);
  float lineY = rect.Y;
  size_t start = 0;
  while (start <= wrapped.size()) {
    size_t end = wrapped.find('\n', start);
    if (end == std::string::npos)
      end = wrapped.size();
    TQuillonPosition lineRect = TQuillonPosition::Create(rect.X, lineY, rect.Width, Css->FontMetrics.Height);
    container->DrawText(hdc, wrapped.substr(start, end - start), Css->Font, Css->Color, lineRect);
    lineY += Css->FontMetrics.Height;
    start = end + 1;
  }
  container->PopClip();
}

std::unique_ptr<TQuillonRenderBox> TQuillonElImage::CreateRenderItem(TQuillonRenderBox* parentBox)
{
  std::unique_ptr<TQuillonRenderBox> box = CreateRenderBox(TQuillonRenderBoxClass::rbImage, this);
  if (box)
    box->Parent = parentBox;
  return box;
}

std::string TQuillonElImage::GetDebugName() const { return "img src=\"" + Source + "\""; }

void TQuillonElVideo::ParseOwnAttributes()
{
  // Has to run first, because it assigns Source; the poster is used only if src is missing or
  // empty.
  TQuillonElImage::ParseOwnAttributes();
  if (Source.empty())
    Source = GetAttr("poster", "");
}

std::string TQuillonElVideo::GetDebugName() const
{
  std::string s = GetTagName();
  if (!Source.empty())
    s += " poster=\"" + Source + "\"";
  return s;
}

void RegisterImageElements()
{
  SetElementMaker(TQuillonElementClass::ecImage, MakeElementOf<TQuillonElImage>);
  SetElementMaker(TQuillonElementClass::ecVideo, MakeElementOf<TQuillonElVideo>);
}
