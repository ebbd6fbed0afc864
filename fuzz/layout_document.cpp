// A page and a style sheet from the input through styles, layout, the positioned pass, painting
// into the test container and hit tests over the view. Every box's geometry must stay finite.
//
// Input: one flag byte (bit 0: use the container; the rest set the layout width), then the HTML,
// then after the first NUL byte the style sheet, given to the page as its user sheet.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "Quillon.Document.h"
#include "Quillon.ElementUnits.h"
#include "Quillon.RenderItem.h"
#include "TestContainer.h"

namespace {

bool Finite(const TQuillonPosition& r)
{
  return std::isfinite(r.X) && std::isfinite(r.Y) && std::isfinite(r.Width) && std::isfinite(r.Height);
}

void CheckGeometry(const TQuillonRenderBox* box)
{
  if (!Finite(box->Pos))
    std::abort();
  for (float v : {box->Margins.Left, box->Margins.Right, box->Margins.Top, box->Margins.Bottom, box->Paddings.Left,
                  box->Paddings.Top, box->Borders.Left, box->Borders.Top})
    if (!std::isfinite(v))
      std::abort();
  std::vector<TQuillonPosition> fragments;
  box->GetBoxes(fragments);
  for (const auto& f : fragments)
    if (!Finite(f))
      std::abort();
  for (const auto& child : box->Children) {
    if (child->Parent != box)
      std::abort();
    CheckGeometry(child.get());
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
  if (size == 0)
    return 0;
  static const bool registered = [] {
    RegisterElementUnits();
    RegisterLayoutBoxes();
    return true;
  }();
  (void)registered;
  const uint8_t flags = data[0];
  const std::string input(reinterpret_cast<const char*>(data + 1), size - 1);
  const size_t nul = input.find('\0');
  const std::string html = input.substr(0, nul);
  const std::string css = nul == std::string::npos ? std::string() : input.substr(nul + 1);

  wltest::TestContainer container;
  auto doc = TQuillonDocument::CreateFromString(html, (flags & 1) ? &container : nullptr, "", css);
  const float width = 100.0f + static_cast<float>(flags >> 1) * 6.0f;
  doc->Render(width);
  auto* root = static_cast<TQuillonRenderItem*>(doc->GetRootRenderItem());
  if (!root)
    return 0;
  CheckGeometry(root);
  const TQuillonPosition clip = TQuillonPosition::Create(0, 0, 800, 600);
  doc->Draw(nullptr, 0, 0, &clip);
  for (float y = 0; y < 600; y += 40)
    for (float x = 0; x < 800; x += 40)
      root->ElementAtPoint(x, y, x, y);
  root->TextElementAtPoint(10, 10);
  root->NearestTextElement(10, 10);
  doc->InvalidateLayout();
  doc->Render(width / 2);
  CheckGeometry(doc->GetRootRenderItem());
  return 0;
}
