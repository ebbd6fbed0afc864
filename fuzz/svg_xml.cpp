// SVG text comes from documents and data URIs: the DOCTYPE entity pass, the reader, data URI
// decoding and SVG sniffing must end on every input with a well-linked tree; loading the text as
// a document and walking it (styles, uses, animations) must end as well.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "Quillon.DataUri.h"
#include "Quillon.SimpleXml.h"
#include "Quillon.SvgRenderer.h"

namespace {

void Check(bool ok)
{
  if (!ok)
    std::abort();
}

void Walk(const TDOMNode* node, int depth)
{
  Check(depth <= 258);
  const TDOMNode* previous = nullptr;
  for (const TDOMNode* c = node->FirstChild; c != nullptr; c = c->NextSibling) {
    Check(c->ParentNode == node && c->PreviousSibling == previous);
    if (c->NodeType == TDOMNode::ElementNode) {
      const auto* e = static_cast<const TDOMElement*>(c);
      // A name such as "a:" loses everything to its prefix: an element without a name is allowed.
      Check(e->AttrNames.size() == e->AttrValues.size());
      Walk(c, depth + 1);
    } else {
      Check(c->FirstChild == nullptr);
    }
    previous = c;
  }
  Check(node->LastChild == previous);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  if (size > 1 << 20)
    return 0;
  std::string text(reinterpret_cast<const char*>(data), size);
  LooksLikeSvg(text);
  std::unique_ptr<TMemoryStream> stream;
  if (DecodeDataUri(text, stream))
    Check(stream->Size() > 0 && stream->Position() == 0);
  TQuillonSvgRendererBase renderer;
  float w = 0, h = 0;
  if (renderer.LoadFromString(text, w, h)) {
    Check(w > 0 && h > 0);
    renderer.SetAnimationTime(1.3);
    renderer.RenderDocument();
    if (auto timeline = renderer.CreateAnimationTimeline())
      Check(timeline->NextChangeTime(2) >= 2);
  }
  ExpandAndRemoveDoctype(text);
  auto doc = ParseXmlDocument(std::move(text));
  if (doc)
    Walk(doc->DocumentElement, 0);
  return 0;
}
