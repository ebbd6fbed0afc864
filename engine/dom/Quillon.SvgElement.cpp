/*
 * Turns an inline svg subtree back into markup, loads it as a picture and paints that picture in
 * the element's box. Measuring and drawing both go through EnsureRenderer, which does the loading
 * once, on whichever call comes first. The size found by the load becomes the content size, and
 * each Draw passes the current color and animation time to the renderer before painting. The
 * animation cursor belongs to the container and is stopped in the destructor.
 */
#include "Quillon.SvgElement.h"

#include "Quillon.Container.h"
#include "Quillon.Document.h"
#include "Quillon.ElementClasses.h"
#include "Quillon.StringId.h"
#include "Quillon.Style.h"

void ReadImageAnimation(const TQuillonAnimationCursorBase* animation, uint64_t& frame, double& time);

namespace {

void AppendAttribute(std::string& markup, std::string_view name, std::string_view value)
{
  markup += ' ';
  markup += name;
  markup += "=\"";
  // EscapeXml clears its result, so it needs a string of its own; writing straight into markup
  // would wipe what is already there.
  std::string escaped;
  EscapeXml(escaped, value);
  markup += escaped;
  markup += '"';
}

}  // namespace

// The result is emptied before the text is read, so text must not point into result. Single quotes
// pass unchanged, which is enough because attributes are written in double quotes.
void EscapeXml(std::string& result, std::string_view text)
{
  result.clear();
  result.reserve(text.size());
  for (char c : text) {
    switch (c) {
    case '"':
      result += "&quot;";
      break;
    case '&':
      result += "&amp;";
      break;
    case '<':
      result += "&lt;";
      break;
    case '>':
      result += "&gt;";
      break;
    default:
      result += c;
    }
  }
}

TQuillonElSvg::TQuillonElSvg(TQuillonDocument* document) : TQuillonHtmlTag(document)
{
  GetCssForWrite().Display = DisplayInlineBlock;
}

TQuillonElSvg::~TQuillonElSvg()
{
  // StartTimedAnimation was given this element, so the animation has to end before the element is
  // gone.
  if (Animation)
    if (TQuillonContainer* container = GetContainer())
      container->StopAnimation(Animation);
  Animation = nullptr;
  Renderer.reset();
}

void TQuillonElSvg::SerializeChildren(const TQuillonElement* node, std::string& markup)
{
  for (const TQuillonElement* child : node->Children)
    SerializeNode(child, markup);
}

void TQuillonElSvg::SerializeNode(const TQuillonElement* node, std::string& markup)
{
  const auto* tag = dynamic_cast<const TQuillonHtmlTag*>(node);
  // Nodes that are not tags contribute only their text, escaped: "a<b" becomes "a&lt;b".
  if (!tag) {
    std::string text, escaped;
    node->GetText(text);
    EscapeXml(escaped, text);
    markup += escaped;
    return;
  }
  const std::string name = tag->GetTagName();
  // A tag without a name is left out together with its children.
  if (name.empty())
    return;
  markup += '<';
  markup += name;
  // The renderer sees only this markup and none of the page's custom properties, so var()
  // references are resolved here.
  for (const auto& [attribute, value] : tag->Attributes)
    AppendAttribute(markup, attribute, ResolveVarReferences(value, tag));
  static constexpr std::pair<int, std::string_view> fromStyle[] = {
      {qsid_fill, "fill"},
      {qsid_stroke, "stroke"},
      {qsid_stroke_width, "stroke-width"},
      {qsid_fill_opacity, "fill-opacity"},
      {qsid_stroke_opacity, "stroke-opacity"},
      {qsid_fill_rule, "fill-rule"}};
  // Paint properties set by page styles would be lost in plain markup, so they are written out as
  // attributes.
  if (tag->Declared)
    for (const auto& [id, property] : fromStyle) {
      // An attribute already written above must not appear twice, as XML forbids duplicates.
      if (tag->HasAttr(property))
        continue;
      const TQuillonPropertyValue& v = tag->Declared->GetProperty(id);
      if (v.Kind == TQuillonValueKind::vkString)
        AppendAttribute(markup, property, v.StringValue);
    }
  if (tag->Children.empty()) {
    markup += "/>";
    return;
  }
  markup += '>';
  SerializeChildren(tag, markup);
  markup += "</";
  markup += name;
  markup += '>';
}

void TQuillonElSvg::EnsureRenderer()
{
  if (Tried)
    return;
  // Set before the checks, so a missing canvas or a failed load is not tried again on every
  // measure and draw.
  Tried = true;
  auto* container = dynamic_cast<TQuillonCanvasContainer*>(GetContainer());
  if (!container || !container->GetCanvas())
    return;
  std::string markup;
  SerializeNode(this, markup);
  if (markup.empty())
    return;
  // An XML parser recognizes SVG elements only by their namespace, which inline HTML usually
  // omits. The first branch handles a tag with attributes, the second a bare "<svg>" or "<svg/>",
  // where the insertion goes right after the four characters of "<svg".
  if (markup.find("xmlns") == std::string::npos) {
    const size_t at = markup.find("<svg ");
    if (at != std::string::npos)
      markup.replace(at, 5, "<svg xmlns=\"http://www.w3.org/2000/svg\" ");
    else if (markup.rfind("<svg", 0) == 0)
      markup.insert(4, " xmlns=\"http://www.w3.org/2000/svg\"");
  }
  Renderer = LoadInlineSvgPicture(container->GetCanvas(), markup, IntrinsicWidth, IntrinsicHeight);
  if (!Renderer) {
    // The load received both fields by reference, so they are reset in case it wrote to them.
    IntrinsicWidth = IntrinsicHeight = 0;
    return;
  }
  if (Renderer->HasAnimations())
    Animation = container->StartTimedAnimation(this, Renderer->CreateAnimationTimeline());
}

void TQuillonElSvg::GetContentSize(TQuillonSizeF& size, float /*availableWidth*/)
{
  EnsureRenderer();
  size.Width = IntrinsicWidth;
  size.Height = IntrinsicHeight;
}

void TQuillonElSvg::Draw(void* hdc, float x, float y, const TQuillonPosition* clip, TQuillonRenderBox* box)
{
  // The base drawing comes first so that the picture lies on top of it.
  TQuillonHtmlTag::Draw(hdc, x, y, clip, box);
  EnsureRenderer();
  if (!Renderer || !box)
    return;
  TQuillonPosition rect = box->Pos;
  rect.X += x;
  rect.Y += y;
  // Rounded before the clip test, so the test and the painting use the same rectangle.
  rect.RoundToPixels();
  if (clip && !TQuillonPosition::Intersects(rect, *clip))
    return;
  if (rect.Width <= 0 || rect.Height <= 0)
    return;
  // Passed on every draw because the computed color can change after the picture was loaded.
  Renderer->SetCurrentColor(Css->Color);
  if (Animation) {
    uint64_t frame = 0;
    double time = 0;
    ReadImageAnimation(Animation, frame, time);
    Renderer->SetAnimationTime(time);
  }
  Renderer->Draw(rect.X, rect.Y, rect.Width, rect.Height);
}

std::unique_ptr<TQuillonRenderBox> TQuillonElSvg::CreateRenderItem(TQuillonRenderBox* parentBox)
{
  std::unique_ptr<TQuillonRenderBox> box = CreateRenderBox(TQuillonRenderBoxClass::rbImage, this);
  if (box)
    box->Parent = parentBox;
  return box;
}

void RegisterSvgElements() { SetElementMaker(TQuillonElementClass::ecSvg, MakeElementOf<TQuillonElSvg>); }
