// Every box class of the layout engine: the base and the block, inline, image and input boxes
// (Quillon.RenderItemBase.h), the table boxes with their grid, and the flex and grid containers;
// and the factory that makes them for the document.
#pragma once

#include <memory>

#include "Quillon.RenderItemBase.h"
#include "Quillon.RenderFlex.h"
#include "Quillon.RenderGrid.h"
#include "Quillon.RenderTable.h"

// The box of the class for the element.
std::unique_ptr<TQuillonRenderBox> CreateLayoutBox(TQuillonRenderBoxClass boxClass, TQuillonElement* element);
// Installs the layout engine's boxes as the document's box factory; called once at start-up.
void RegisterLayoutBoxes();

