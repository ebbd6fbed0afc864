#include "Quillon.ElementUnits.h"

#include <memory>
#include <string_view>

#include "Quillon.Element.h"
#include "Quillon.ElementClasses.h"
#include "Quillon.ElInput.h"
#include "Quillon.ElProgress.h"
#include "Quillon.ElRange.h"
#include "Quillon.ElTextInput.h"
#include "Quillon.GeneratedContent.h"
#include "Quillon.HtmlTag.h"
#include "Quillon.ListNumbers.h"
#include "Quillon.StructureElements.h"
#include "Quillon.TableElements.h"
#include "Quillon.ImageElements.h"
#include "Quillon.SvgElement.h"
#include "Quillon.TextElements.h"

namespace {

template <typename T>
std::unique_ptr<TQuillonElement> Make(TQuillonDocument* document, std::string_view)
{
  return std::make_unique<T>(document);
}

// The form controls of the button, text, bar and range units.
void RegisterFormControls()
{
  using C = TQuillonElementClass;
  SetElementMaker(C::ecButton, Make<TQuillonElButton>);
  SetElementMaker(C::ecInputButton, Make<TQuillonElInputButton>);
  SetElementMaker(C::ecCheckbox, Make<TQuillonElCheckbox>);
  SetElementMaker(C::ecRadio, Make<TQuillonElRadio>);
  SetElementMaker(C::ecLabel, Make<TQuillonElLabel>);
  SetElementMaker(C::ecTextInput, Make<TQuillonElTextInput>);
  SetElementMaker(C::ecTextArea, Make<TQuillonElTextArea>);
  SetElementMaker(C::ecProgress, Make<TQuillonElProgress>);
  SetElementMaker(C::ecMeter, Make<TQuillonElMeter>);
  SetElementMaker(C::ecRange, Make<TQuillonElRange>);
}

}  // namespace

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
