// The form controls' way to their container, kept apart from the canvas headers, which declare
// the container's handle types differently.
#include "Quillon.Container.h"
#include "Quillon.ElInput.h"

TQuillonCanvas* GetControlCanvas(const TQuillonElement* element)
{
  if (auto* container = dynamic_cast<TQuillonCanvasContainer*>(element->GetContainer()))
    return container->GetCanvas();
  return nullptr;
}

bool GetControlCaretVisible(const TQuillonElement* element)
{
  auto* container = dynamic_cast<TQuillonCanvasContainer*>(element->GetContainer());
  return container && container->GetCaretVisible();
}

void TransformControlText(const TQuillonElement* element, std::string& text, uint8_t transform)
{
  if (TQuillonContainer* container = element->GetContainer())
    container->TransformText(text, transform);
}
