/*
 * Connects the element units to the places where the document code looks for them: the maker
 * table, the generated element factory and the list number formatter. RegisterElementUnits fills
 * them and UnregisterElementUnits empties them again, so both act on state shared by the whole
 * program and not on one document.
 */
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

// The form controls of the button, text, bar and range units.
void RegisterFormControls()
{
  using C = TQuillonElementClass;
  // Each maker here is an instance of MakeElementOf, which ignores the text argument and
  // constructs the control from the document alone.
  SetElementMaker(C::ecButton, MakeElementOf<TQuillonElButton>);
  SetElementMaker(C::ecInputButton, MakeElementOf<TQuillonElInputButton>);
  SetElementMaker(C::ecCheckbox, MakeElementOf<TQuillonElCheckbox>);
  SetElementMaker(C::ecRadio, MakeElementOf<TQuillonElRadio>);
  SetElementMaker(C::ecLabel, MakeElementOf<TQuillonElLabel>);
  SetElementMaker(C::ecTextInput, MakeElementOf<TQuillonElTextInput>);
  SetElementMaker(C::ecTextArea, MakeElementOf<TQuillonElTextArea>);
  SetElementMaker(C::ecProgress, MakeElementOf<TQuillonElProgress>);
  SetElementMaker(C::ecMeter, MakeElementOf<TQuillonElMeter>);
  SetElementMaker(C::ecRange, MakeElementOf<TQuillonElRange>);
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
  // Runs over every class value instead of naming the registered ones, so a newly registered class
  // needs no line here.
  for (size_t i = 0; i < static_cast<size_t>(TQuillonElementClass::ecCount); ++i)
    SetElementMaker(static_cast<TQuillonElementClass>(i), nullptr);
}
