// Every layout test runs with the engine's element units and the layout engine's boxes installed,
// as the program does at start-up.
#include <gtest/gtest.h>

#include "Quillon.ElementUnits.h"
#include "Quillon.RenderItem.h"

namespace {

class LayoutBoxesEnvironment : public ::testing::Environment {
public:
  void SetUp() override
  {
    RegisterElementUnits();
    RegisterLayoutBoxes();
  }
  void TearDown() override
  {
    SetRenderBoxFactory(nullptr);
    UnregisterElementUnits();
  }
};

const auto* const environment = ::testing::AddGlobalTestEnvironment(new LayoutBoxesEnvironment);

}  // namespace
