#include <QApplication>
#include <QStyleFactory>

#include <gtest/gtest.h>

// main() of the widget tests: one QApplication, offscreen unless told otherwise, with a fixed
// style so that what the tests measure does not follow the desktop's theme.
int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
  }
  QApplication app(argc, argv);
  QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
