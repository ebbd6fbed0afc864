// Clip paths and masks: plain geometric clips in the element's own user space, or one image
// placed as a mask layer.
#include "Quillon.SvgRenderer.h"

// Turns clip-path and mask references into drawing operations and resolves pattern elements into
// records. Clips and outline masks send their children through EmitClipGeometry into one path and
// then call ClipToPath; FGeometryEmitted is shared state that has to be cleared before such a pass
// and read after it. A mask holding an image goes to PushMaskImage instead. GetPatternInfo follows
// a pattern's href chain, merges the attributes through ApplyPatternElement and keeps the result
// in FPatterns, so later lookups of the same id skip the walk. Every lookup goes through FIds, and
// a reference that isn't found there leaves the drawing unchanged.
void TQuillonSvgRendererBase::ApplyClipPath(const TDOMElement* node)
{
  if (!FIds)
    return;
  const std::string id = ExtractUrlId(GetAttr(node, "clip-path"));
  if (id.empty())
    return;
  const auto it = FIds->find(id);
  if (it == FIds->end())
    return;
  FGeometryEmitted = false;
  // All children go into one path before the single clip at the end. Clipping once per child would
  // intersect the shapes instead of joining them.
  for (const TDOMNode* c = it->second->FirstChild; c != nullptr; c = c->NextSibling) {
    if (c->NodeType != TDOMNode::ElementNode)
      continue;
    const auto* child = static_cast<const TDOMElement*>(c);
    TQuillonMatrix m = TQuillonMatrix::Identity();
    GetElementTransform(child, m);
    EmitClipGeometry(child, m);
  }
  // A clip path whose children give no outline clips everything away. The canvas pushes no clip
  // for a missing path, so an outline without area stands for the empty one.
  if (!FGeometryEmitted) {
    MoveTo(0, 0);
    LineTo(0, 0);
    ClosePath();
  }
  ClipToPath(false);
}

// Sets pushed only after PushMaskImage has been called, which tells the caller whether a
// PopMaskImage is owed. A mask made of outlines becomes an ordinary clip and leaves pushed false.
// The attribute is read first, and the style property only when the attribute is empty.
void TQuillonSvgRendererBase::ApplyMask(const TDOMElement* node, bool& pushed)
{
  pushed = false;
  if (!FIds)
    return;
  std::string ref = GetAttr(node, "mask");
  if (ref.empty())
    ref = GetStyleProperty(GetElementStyleText(node), "mask");
  const std::string id = ExtractUrlId(ref);
  if (id.empty())
    return;
  const auto it = FIds->find(id);
  if (it == FIds->end() || it->second->TagName != "mask")
    return;
  const TDOMElement* mask = it->second;
  const TDOMElement* image = nullptr;
  // Stops at the first image, which may be a direct child or the direct target of a use. Images
  // nested deeper, for instance inside a g, are not looked for here.
  for (const TDOMNode* c = mask->FirstChild; c != nullptr && image == nullptr; c = c->NextSibling) {
    if (c->NodeType != TDOMNode::ElementNode)
      continue;
    const auto* child = static_cast<const TDOMElement*>(c);
    if (child->TagName == "image") {
      image = child;
    } else if (child->TagName == "use") {
      const std::string href = GetHref(child);
      if (href.size() > 1 && href[0] == '#') {
        const auto target = FIds->find(href.substr(1));
        if (target != FIds->end() && target->second->TagName == "image")
          image = target->second;
      }
    }
  }
  // An image with a reference decides the mask alone. The outline pass below is reached only when
  // there is no image or its href is empty.
  if (image != nullptr) {
    const std::string href = GetHref(image);
    if (!href.empty()) {
      const float x = ParseLengthPct(GetAttr(image, "x", "0"), FViewportWidth);
      const float y = ParseLengthPct(GetAttr(image, "y", "0"), FViewportHeight);
      const float w = ParseLengthPct(GetAttr(image, "width", "0"), FViewportWidth);
      const float h = ParseLengthPct(GetAttr(image, "height", "0"), FViewportHeight);
      if (w > 0 && h > 0) {
        PushMaskImage(href, x, y, w, h);
        pushed = true;
      }
      return;
    }
  }
  FGeometryEmitted = false;
  for (const TDOMNode* c = mask->FirstChild; c != nullptr; c = c->NextSibling) {
    if (c->NodeType != TDOMNode::ElementNode)
      continue;
    const auto* child = static_cast<const TDOMElement*>(c);
    TQuillonMatrix m = TQuillonMatrix::Identity();
    GetElementTransform(child, m);
    EmitClipGeometry(child, m);
  }
  if (FGeometryEmitted)
    ClipToPath(true);
}

bool TQuillonSvgRendererBase::IsPatternRef(const std::string& id) const
{
  if (!FIds || id.empty())
    return false;
  const auto it = FIds->find(id);
  return it != FIds->end() && it->second->TagName == "pattern";
}

// Searches depth first and follows use references, which can form cycles or fan out. The depth
// limit of 10 ends a cycle, and the budget of 10000 visited nodes, refilled by the outermost call,
// bounds the total work when many references branch at each level. Callers therefore have to start
// with depth 0.
const TDOMElement* TQuillonSvgRendererBase::FindFirstImage(const TDOMElement* node, int32_t depth)
{
  if (node == nullptr || depth >= 10)
    return nullptr;
  if (depth == 0)
    FImageSearchBudget = 10000;
  if (FImageSearchBudget <= 0)
    return nullptr;
  --FImageSearchBudget;
  if (node->TagName == "image")
    return node;
  if (node->TagName == "use") {
    const std::string href = GetHref(node);
    if (href.size() > 1 && href[0] == '#' && FIds) {
      const auto it = FIds->find(href.substr(1));
      if (it != FIds->end())
        return FindFirstImage(it->second, depth + 1);
    }
    return nullptr;
  }
  for (const TDOMNode* c = node->FirstChild; c != nullptr; c = c->NextSibling) {
    if (c->NodeType != TDOMNode::ElementNode)
      continue;
    if (const TDOMElement* found = FindFirstImage(static_cast<const TDOMElement*>(c), depth + 1))
      return found;
  }
  return nullptr;
}

namespace {

bool PatternValid(const TQuillonSvgPatternInfo& info)
{
  return info.TileWidth > 0 && info.TileHeight > 0 && (info.HasContent || !info.ImageHref.empty());
}

bool SameAscii(std::string_view a, std::string_view b)
{
  if (a.size() != b.size())
    return false;
  for (size_t i = 0; i < a.size(); ++i) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i]))
      return false;
  }
  return true;
}

}  // namespace

// Overlays one pattern element on info: an attribute that is absent leaves the value already
// there. That is what makes inheritance work when GetPatternInfo applies the farthest element
// first.
void TQuillonSvgRendererBase::ApplyPatternElement(const TDOMElement* element, TQuillonSvgPatternInfo& info)
{
  if (std::string v = GetAttr(element, "x"); !v.empty())
    info.TileX = ParseLength(v);
  if (std::string v = GetAttr(element, "y"); !v.empty())
    info.TileY = ParseLength(v);
  if (std::string v = GetAttr(element, "width"); !v.empty())
    info.TileWidth = ParseLength(v);
  if (std::string v = GetAttr(element, "height"); !v.empty())
    info.TileHeight = ParseLength(v);
  if (std::string v = GetAttr(element, "viewBox"); !v.empty()) {
    ParseFourNumbers(v, info.ViewBoxX, info.ViewBoxY, info.ViewBoxWidth, info.ViewBoxHeight);
    info.HasViewBox = info.ViewBoxWidth > 0 && info.ViewBoxHeight > 0;
  }
  if (std::string v = GetAttr(element, "patternUnits"); !v.empty())
    info.UserSpaceUnits = SameAscii(v, "userSpaceOnUse");
  if (std::string v = GetAttr(element, "patternContentUnits"); !v.empty())
    info.ContentBoundingBox = SameAscii(v, "objectBoundingBox");
  if (std::string v = GetAttr(element, "patternTransform"); !v.empty()) {
    info.HasTransform = true;
    ParseTransformList(info.PatternTransform, v);
  }
  // One child element is enough to make this pattern the content source, replacing an inherited
  // one as a whole. Text and other node kinds don't count.
  for (const TDOMNode* c = element->FirstChild; c != nullptr; c = c->NextSibling)
    if (c->NodeType == TDOMNode::ElementNode) {
      info.ContentElement = element;
      info.HasContent = true;
      break;
    }
  // The image fields are replaced together, so the reference and its rectangle belong to the same
  // image element.
  if (const TDOMElement* image = FindFirstImage(element, 0)) {
    info.ImageHref = GetHref(image);
    info.ImageX = ParseLengthPct(GetAttr(image, "x", "0"), FViewportWidth);
    info.ImageY = ParseLengthPct(GetAttr(image, "y", "0"), FViewportHeight);
    info.ImageWidth = ParseLengthPct(GetAttr(image, "width", "0"), FViewportWidth);
    info.ImageHeight = ParseLengthPct(GetAttr(image, "height", "0"), FViewportHeight);
  }
}

// Returns false for an unknown id and for a pattern without a positive tile size or anything to
// paint. Invalid results are cached too, so a broken pattern isn't resolved again at each use.
bool TQuillonSvgRendererBase::GetPatternInfo(const std::string& id, TQuillonSvgPatternInfo& info)
{
  info.Clear();
  if (FPatterns) {
    if (const auto it = FPatterns->find(id); it != FPatterns->end()) {
      info = it->second;
      return PatternValid(info);
    }
  }
  if (!IsPatternRef(id))
    return false;
  std::vector<const TDOMElement*> chain{FIds->at(id)};
  // The chain holds at most 10 patterns, the requested one included, which also ends a reference
  // cycle.
  while (chain.size() < 10) {
    const std::string href = GetHref(chain.back());
    if (href.size() < 2 || href[0] != '#')
      break;
    const auto it = FIds->find(href.substr(1));
    if (it == FIds->end() || it->second->TagName != "pattern")
      break;
    chain.push_back(it->second);
  }
  // Goes from the farthest pattern to the requested one, so that nearer attributes win. If the
  // requested pattern has width 20 and refers to one with width 10 and height 30, the tile becomes
  // 20 by 30.
  for (auto it = chain.rbegin(); it != chain.rend(); ++it)
    ApplyPatternElement(*it, info);
  if (!FPatterns)
    FPatterns = std::make_unique<std::unordered_map<std::string, TQuillonSvgPatternInfo>>();
  (*FPatterns)[id] = info;
  return PatternValid(info);
}
