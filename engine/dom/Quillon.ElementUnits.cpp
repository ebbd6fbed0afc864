#include "Quillon.ElementUnits.h"

#include "Quillon.Element.h"
#include "Quillon.ElementClasses.h"
#include "Quillon.ElInput.h"
#include "Quillon.GeneratedContent.h"
#include "Quillon.HtmlTag.h"
#include "Quillon.ListNumbers.h"
#include "Quillon.StructureElements.h"
#include "Quillon.TableElements.h"
#include "Quillon.ImageElements.h"
#include "Quillon.SvgElement.h"
#include "Quillon.TextElements.h"

void RegisterElementUnits()
{
  RegisterListNumbers();
  RegisterTextElements();
  RegisterGeneratedContent();
  RegisterStructureElements();
  RegisterTableElements();
  RegisterImageElements();
  RegisterSvgElements();
  RegisterFormControls();
}

void UnregisterElementUnits()
{
  SetListNumberFormatter(nullptr);
  SetGeneratedElementFactory(nullptr);
  for (size_t i = 0; i < static_cast<size_t>(TQuillonElementClass::ecCount); ++i)
    SetElementMaker(static_cast<TQuillonElementClass>(i), nullptr);
}
