// Test main of the tree control: widgets need a QApplication (offscreen in the test runs).
#include <QApplication>

#include "TestSupport.h"

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return wltest::RunAllTests();
}
