#include <QCoreApplication>

#include <gtest/gtest.h>

// One Qt application object for the tests that use sockets or timers.
int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
