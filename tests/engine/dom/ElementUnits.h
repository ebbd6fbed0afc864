// Installs the engine's own element units (text, generated content, list numbering, structure
// and table classes) for the life of the object, on top of the DOM tests' stand-in classes, and
// removes them again so that other tests see the plain classes.
#pragma once

#include "ElementMakers.h"
#include "Quillon.ElementUnits.h"

namespace domtest {

struct ElementUnits {
  TestElementClasses Basic;
  ElementUnits() { RegisterElementUnits(); }
  ~ElementUnits() { UnregisterElementUnits(); }
  ElementUnits(const ElementUnits&) = delete;
  ElementUnits& operator=(const ElementUnits&) = delete;
};

}  // namespace domtest
