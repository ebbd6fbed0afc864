// Clip paths and masks: plain geometric clips in the element's own user space, or one image
// placed as a mask layer.
#include "Quillon.SvgRenderer.h"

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
  for (const TDOMNode* c = it->second->FirstChild; c != nullptr; c = c->NextSibling) {
    if (c->NodeType != TDOMNode::ElementNode)
      continue;
    const auto* child = static_cast<const TDOMElement*>(c);
    TQuillonMatrix m = TQuillonMatrix::Identity();
    GetElementTransform(child, m);
    EmitClipGeometry(child, m);
  }
  ClipToPath(false);
}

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
