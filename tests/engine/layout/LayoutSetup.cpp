// Every layout test runs with the layout engine's boxes installed, as the program does at start-up.
#include <gtest/gtest.h>

#include "Quillon.RenderItem.h"

namespace {

class LayoutBoxesEnvironment : public ::testing::Environment {
public:
  void SetUp() override { RegisterLayoutBoxes(); }
  void TearDown() override { SetRenderBoxFactory(nullptr); }
};

const auto* const environment = ::testing::AddGlobalTestEnvironment(new LayoutBoxesEnvironment);

}  // namespace
