// A page and a style sheet from the input through the whole document: load (with the test
// container or without one), a hover and the state restyle, a change of an element's content,
// a full restyle, layout and painting over boxes that lay nothing out.
//
// Input: one flag byte (bit 0: use the container; the rest pick the hovered and the changed
// element), then the HTML, then after the first NUL byte the style sheet, which the page gets
// both as a style element and as the user sheet.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "Quillon.Document.h"
#include "Quillon.ElementClasses.h"
#include "Quillon.HtmlTag.h"
#include "TestContainer.h"

namespace {

class FuzzStyle : public TQuillonHtmlTag {
public:
  using TQuillonHtmlTag::TQuillonHtmlTag;
  void ParseOwnAttributes() override
  {
    std::string text;
    GetTextContent(text);
    Document->AddCssText(text, "", GetAttr("media", ""));
  }
};

std::unique_ptr<TQuillonElement> MakeStyle(TQuillonDocument* doc, std::string_view)
{
  return std::make_unique<FuzzStyle>(doc);
}

// Paints its subtree by calling the elements, as the layout engine's boxes do.
class FuzzBox : public TQuillonRenderBox {
public:
  using TQuillonRenderBox::TQuillonRenderBox;
  void DrawStacked(void* hdc, float x, float y, const TQuillonPosition* clip, bool) override
  {
    for (auto& child : Children) {
      child->Element->Draw(hdc, x, y, clip, child.get());
      child->DrawStacked(hdc, x, y, clip, true);
    }
  }
  void GetBoxes(std::vector<TQuillonPosition>& boxes) const override
  {
    boxes.push_back(TQuillonPosition::Create(0, 0, 10, 10));
    boxes.push_back(TQuillonPosition::Create(0, 10, 10, 10));
  }
};

std::unique_ptr<TQuillonRenderBox> MakeBox(TQuillonRenderBoxClass, TQuillonElement* element)
{
  auto box = std::make_unique<FuzzBox>(element);
  box->Pos = TQuillonPosition::Create(1, 1, 20, 20);
  return box;
}

// The element at a position of the document's list, or null. The elements of anonymous boxes
// belong to the layout and are never handed out to change.
TQuillonElement* Pick(TQuillonDocument& doc, size_t n)
{
  if (doc.ElementCount() == 0)
    return nullptr;
  TQuillonElement* e = doc.Elements()[n % doc.ElementCount()].get();
  return e->IsAnonymous ? nullptr : e;
}

// Every element is reachable from the root, and its parent lists it.
void CheckTree(const TQuillonDocument& doc)
{
  for (const auto& e : doc.Elements()) {
    if (e->IsAnonymous)
      continue;
    if (e->Parent && std::find(e->Parent->Children.begin(), e->Parent->Children.end(), e.get()) ==
                         e->Parent->Children.end())
      std::abort();
    for (const TQuillonElement* c : e->Children)
      if (c->Parent != e.get())
        std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  if (size == 0)
    return 0;
  SetElementMaker(TQuillonElementClass::ecStyle, MakeStyle);
  SetRenderBoxFactory(MakeBox);
  const uint8_t flags = data[0];
  const std::string input(reinterpret_cast<const char*>(data + 1), size - 1);
  const size_t nul = input.find('\0');
  const std::string html = input.substr(0, nul);
  const std::string css = nul == std::string::npos ? std::string() : input.substr(nul + 1);

  wltest::TestContainer container;
  auto doc = TQuillonDocument::CreateFromString(html + "<style>" + css + "</style>", (flags & 1) ? &container : nullptr,
                                                "", css);
  CheckTree(*doc);
  if (TQuillonElement* hovered = Pick(*doc, flags >> 1)) {
    hovered->OnMouseOver();
    doc->HoverElement = hovered;
    if (doc->RootElement)
      doc->RootElement->UpdateStateStyles();
    hovered->OnLButtonDown();
    if (doc->RootElement)
      doc->RootElement->UpdateStateStyles();
  }
  if (TQuillonElement* changed = Pick(*doc, (flags >> 4) * 7 + html.size()))
    doc->SetInnerHtml(changed, html.substr(html.size() / 2));
  CheckTree(*doc);
  doc->Restyle();
  doc->InvalidateLayout();
  doc->Render(800);
  const TQuillonPosition clip = TQuillonPosition::Create(0, 0, 800, 600);
  doc->Draw(nullptr, 0, 0, &clip);
  if (TQuillonElement* removed = Pick(*doc, flags))
    doc->RemoveElement(removed);
  CheckTree(*doc);
  return 0;
}
