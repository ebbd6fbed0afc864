// Loading: size rules, the current colour and the animation hookup.
#include <cmath>

#include "Base.SysUtils.h"
#include "Quillon.SvgRenderer.h"

namespace {

// Loads a document, settles its size and keeps the root style and the animations up to date
// afterwards. LoadFromString clears the old content, parses the text, indexes the elements,
// prepares the animations and then styles the root. FRootState is derived from FDefaultState
// through ApplyStyle, so a change of the current colour or an animation on the root has to compute
// it again. SetAnimationTime only records the time and marks it dirty; UpdateAnimations does the
// work and has to follow before the new values show. The table below gives GetBaseValue the
// inheritance flag and default of each property it knows.
constexpr TQuillonSvgPropertyDefault kPropertyDefaults[] = {
    {"fill", true, "black"},          {"stroke", true, "none"},        {"color", true, ""},
    {"fill-opacity", true, "1"},      {"stroke-opacity", true, "1"},   {"stroke-width", true, "1"},
    {"stroke-dashoffset", true, "0"}, {"stroke-miterlimit", true, "4"}, {"font-size", true, "16"},
    {"visibility", true, "visible"},  {"opacity", false, "1"},         {"stop-opacity", false, "1"},
    {"stop-color", false, "black"},   {"flood-opacity", false, "1"},   {"flood-color", false, "black"},
    {"display", false, "inline"},
};

}  // namespace

// ---- drawing operations: the base draws nothing ----

void TQuillonSvgRendererBase::MoveTo(float, float) {}
void TQuillonSvgRendererBase::LineTo(float, float) {}
void TQuillonSvgRendererBase::CubicTo(float, float, float, float, float, float) {}
void TQuillonSvgRendererBase::ClosePath() {}
void TQuillonSvgRendererBase::SaveState() {}
void TQuillonSvgRendererBase::RestoreState() {}
void TQuillonSvgRendererBase::ConcatTransform(const TQuillonMatrix&) {}
void TQuillonSvgRendererBase::PaintPath(const TQuillonSvgState&) {}
void TQuillonSvgRendererBase::PushOpacity(float) {}
// Falls back to the plain group, so a subclass that overrides only PushOpacity still gets its
// opacity; the bounds are dropped.
void TQuillonSvgRendererBase::PushOpacityWithin(float opacity, const TQuillonPosition&) { PushOpacity(opacity); }
void TQuillonSvgRendererBase::PopOpacity() {}
void TQuillonSvgRendererBase::ClipToPath(bool) {}
void TQuillonSvgRendererBase::PushMaskImage(const std::string&, float, float, float, float) {}
void TQuillonSvgRendererBase::PopMaskImage() {}
void TQuillonSvgRendererBase::DrawTextRun(const std::string&, float, float, const TQuillonSvgState&) {}
void TQuillonSvgRendererBase::DrawTextRunAt(const std::string& text, float x, float y, const TQuillonSvgState& state)
{
  DrawTextRun(text, x, y, state);
}
float TQuillonSvgRendererBase::MeasureText(const std::string&, const TQuillonSvgState&) { return 0; }
void TQuillonSvgRendererBase::DrawImage(const std::string&, float, float, float, float) {}
void TQuillonSvgRendererBase::ReleaseImages() {}

TQuillonSvgRendererBase::~TQuillonSvgRendererBase()
{
  // Clear is virtual, but a subclass is gone by now: only the base's own part runs here.
  TQuillonSvgRendererBase::Clear();
}

void TQuillonSvgRendererBase::Clear()
{
  // This is a virtual call: on a live subclass it reaches the override, but from the base
  // destructor it reaches the empty body above. A subclass that holds images has to release them
  // in its own destructor.
  ReleaseImages();
  // The tables go before the document because they hold plain pointers to its elements, such as
  // the targets in FIds and the content element of a pattern.
  FGradients.reset();
  FPatterns.reset();
  FIds.reset();
  FCssRules.reset();
  FAnimations.reset();
  FAnimatesPaintServers = false;
  FAnimationTime = 0;
  FRoot = nullptr;
  FDocument.reset();
}

// Empty text returns before Clear and keeps the document loaded earlier, whereas text that fails
// to parse leaves the renderer empty. Width and height are 0 after either failure and positive
// after success.
bool TQuillonSvgRendererBase::LoadFromString(std::string text, float& width, float& height)
{
  width = height = 0;
  if (text.empty())
    return false;
  Clear();
  ExpandAndRemoveDoctype(text);
  std::unique_ptr<TXMLDocument> doc = ParseXmlDocument(std::move(text));
  if (!doc)
    return false;
  const TDOMElement* root = doc->DocumentElement;
  ParseFourNumbers(root->GetAttribute("viewBox"), FViewBoxX, FViewBoxY, FViewBoxWidth, FViewBoxHeight);
  // A percentage counts as no size, since there is no outer box here to measure it against. The
  // result 0 sends it through the fallbacks below.
  auto size = [this](const std::string& attr) {
    const std::string t = Trim(attr);
    return t.empty() || t.back() == '%' ? 0.0f : ParseLength(t);
  };
  float w = size(root->GetAttribute("width"));
  float h = size(root->GetAttribute("height"));
  // Has to be read before the fallbacks fill in w and h, because it records whether the document
  // itself gave both sizes.
  FHasIntrinsicSize = w > 0 && h > 0;
  FOverflowVisible = LowerCase(Trim(root->GetAttribute("overflow"))) != "hidden";
  const bool viewBoxSize = FViewBoxWidth > 0 && FViewBoxHeight > 0;
  // A single given side is completed from the viewBox ratio: with a viewBox of 200 by 100 and
  // height 50, the width becomes 200 * 50 / 100 = 100. Without a usable viewBox, the checks
  // further down copy the known side, and with nothing known the size is 300 by 150.
  if (w <= 0 && h > 0 && viewBoxSize)
    w = static_cast<float>(static_cast<double>(FViewBoxWidth) * h / FViewBoxHeight);
  if (h <= 0 && w > 0 && viewBoxSize)
    h = static_cast<float>(static_cast<double>(FViewBoxHeight) * w / FViewBoxWidth);
  if (w <= 0 && FViewBoxWidth > 0)
    w = FViewBoxWidth;
  if (h <= 0 && FViewBoxHeight > 0)
    h = FViewBoxHeight;
  if (w <= 0 && h > 0)
    w = h;
  if (h <= 0 && w > 0)
    h = w;
  if (w <= 0)
    w = 300;
  if (h <= 0)
    h = 150;
  // A missing viewBox side takes the final size, so after a load both sides are positive and
  // GetAspectRatio can divide.
  if (FViewBoxWidth <= 0)
    FViewBoxWidth = w;
  if (FViewBoxHeight <= 0)
    FViewBoxHeight = h;

  FRootState = TQuillonSvgState{};
  FLanguage = "en";
  FDocument = std::move(doc);
  FRoot = FDocument->DocumentElement;
  // The order matters: PrepareAnimations looks up its targets in FIds, and ApplyStyle on the root
  // comes after both.
  IndexDocument(FRoot);
  PrepareAnimations();
  // Overwrites the default colour, so SetCurrentColor has to be called after loading to have an
  // effect.
  FDefaultState = FRootState;
  TQuillonSvgState rootState;
  ApplyStyle(rootState, FRoot, FDefaultState);
  FRootState = rootState;
  width = w;
  height = h;
  return true;
}

// The count is in bytes. They are copied because LoadFromString modifies and consumes its text, so
// the caller's buffer stays untouched.
bool TQuillonSvgRendererBase::LoadFromBuffer(const void* data, int64_t count, float& width, float& height)
{
  width = height = 0;
  if (data == nullptr || count <= 0)
    return false;
  return LoadFromString(std::string(static_cast<const char*>(data), static_cast<size_t>(count)), width, height);
}

float TQuillonSvgRendererBase::GetAspectRatio() const
{
  return FViewBoxHeight <= 0 ? 0.0f : FViewBoxWidth / FViewBoxHeight;
}

void TQuillonSvgRendererBase::SetCurrentColor(const TQuillonWebColor& color)
{
  if (TQuillonWebColor::Equals(color, FDefaultState.Color))
    return;
  FDefaultState.Color = color;
  if (FRoot != nullptr) {
    TQuillonSvgState rootState;
    ApplyStyle(rootState, FRoot, FDefaultState);
    FRootState = rootState;
  }
}

void TQuillonSvgRendererBase::SetAnimationTime(double seconds)
{
  // NaN has to be replaced because it compares unequal to everything, itself included, and would
  // mark the animations dirty on each call.
  if (std::isnan(seconds) || seconds < 0)
    seconds = 0;
  if (seconds > 10000000.0)
    seconds = 10000000.0;
  if (seconds != FAnimationTime) {
    FAnimationTime = seconds;
    FAnimationDirty = true;
  }
}

std::unique_ptr<TQuillonSvgAnimTimeline> TQuillonSvgRendererBase::CreateAnimationTimeline() const
{
  return FAnimations ? FAnimations->CreateTimeline() : nullptr;
}

// Stores the attribute texts unparsed. An href replaces the parent as target and is kept as an id
// until PrepareAnimations, since the element it names may come later in the document; an href that
// isn't a local reference drops the animation.
void TQuillonSvgRendererBase::BuildAnimation(const TDOMElement* element, const TDOMElement* parent,
                                             TQuillonSvgAnimKind kind)
{
  const TDOMElement* target = parent;
  std::string targetId;
  const std::string href = GetAttr(element, "href");
  if (!href.empty()) {
    if (href[0] != '#')
      return;
    target = nullptr;
    targetId = href.substr(1);
  }
  TQuillonSvgAnimSource s;
  s.Kind = kind;
  s.AttributeName = GetAttr(element, "attributeName");
  s.AnimType = GetAttr(element, "type");
  s.Values = GetAttr(element, "values");
  s.From = GetAttr(element, "from");
  s.To = GetAttr(element, "to");
  s.By = GetAttr(element, "by");
  s.Dur = GetAttr(element, "dur");
  s.Begin = GetAttr(element, "begin");
  s.End = GetAttr(element, "end");
  s.RepeatCount = GetAttr(element, "repeatCount");
  s.RepeatDur = GetAttr(element, "repeatDur");
  s.Fill = GetAttr(element, "fill");
  s.CalcMode = GetAttr(element, "calcMode");
  s.KeyTimes = GetAttr(element, "keyTimes");
  s.KeySplines = GetAttr(element, "keySplines");
  s.Additive = GetAttr(element, "additive");
  s.Accumulate = GetAttr(element, "accumulate");
  if (!FAnimations)
    FAnimations = std::make_unique<TQuillonSvgAnimationSet>();
  FAnimations->Add(target, targetId, s);
}

void TQuillonSvgRendererBase::PrepareAnimations()
{
  if (!FAnimations)
    return;
  for (const auto& a : FAnimations->Animations) {
    if (a->Target == nullptr && !a->TargetId.empty() && FIds) {
      const auto it = FIds->find(a->TargetId);
      if (it != FIds->end())
        a->Target = it->second;
    }
  }
  FAnimations->Prepare([this](std::string_view text, TQuillonWebColor& c) { return ParseColor(text, c); },
                       [this](std::string& text, const TDOMElement* e, const std::string& name) {
                         GetBaseValue(text, e, name);
                       });
  // Without any usable group the whole set is dropped, so later calls need only a null check.
  if (FAnimations->NodeGroups.empty()) {
    FAnimations.reset();
    return;
  }
  for (const auto& [element, groups] : FAnimations->NodeGroups) {
    const std::string& tag = element->TagName;
    if (tag == "stop" || tag == "lineargradient" || tag == "radialgradient" || tag == "pattern")
      FAnimatesPaintServers = true;
  }
  // Forces the first UpdateAnimations to run. The time is already 0 after Clear, so
  // SetAnimationTime(0) alone would see no change.
  FAnimationDirty = true;
}

// Finds the value a property has without animation: style before attribute on each element, then
// the ancestors if the table marks the property as inherited, then the default. A name outside the
// table is looked up on the element alone and gives empty text if absent.
void TQuillonSvgRendererBase::GetBaseValue(std::string& text, const TDOMElement* element, const std::string& name)
{
  text.clear();
  const TQuillonSvgPropertyDefault* entry = nullptr;
  for (const auto& d : kPropertyDefaults)
    if (SameText(d.Name, name))
      entry = &d;
  const TDOMElement* node = element;
  while (node != nullptr) {
    std::string v = GetStyleProperty(GetElementStyleText(node), name);
    if (v.empty())
      v = GetAttr(node, name);
    if (!v.empty() && !SameText(v, "inherit")) {
      text = std::move(v);
      return;
    }
    if (entry == nullptr || !entry->Inherited || node->ParentNode == nullptr ||
        node->ParentNode->NodeType != TDOMNode::ElementNode)
      break;
    node = static_cast<const TDOMElement*>(node->ParentNode);
  }
  if (entry == nullptr)
    return;
  // The table has no default text for color because its fallback is the current colour, which is
  // known only at run time.
  if (entry->Name == "color") {
    const TQuillonWebColor c = FDefaultState.Color;
    text = "rgb(" + std::to_string(c.R) + "," + std::to_string(c.G) + "," + std::to_string(c.B) + ")";
  } else {
    text = std::string(entry->Default);
  }
}

void TQuillonSvgRendererBase::UpdateAnimations()
{
  if (!FAnimations || !FAnimationDirty)
    return;
  FAnimationDirty = false;
  FAnimations->SetTime(FAnimationTime);
  if (FAnimatesPaintServers) {
    // Parsed again, with the animated values, at their next use.
    FGradients.reset();
    FPatterns.reset();
  }
  // FRootState is kept between frames, so it has to be rebuilt when the root element itself is
  // animated.
  if (FRoot != nullptr && FAnimations->IsAnimated(FRoot)) {
    TQuillonSvgState rootState;
    ApplyStyle(rootState, FRoot, FDefaultState);
    FRootState = rootState;
  }
}
