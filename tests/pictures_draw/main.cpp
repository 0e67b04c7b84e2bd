// The drawing tests paint with Qt: one QGuiApplication on the offscreen platform.
#include <gmock/gmock.h>

#include <QGuiApplication>

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  qputenv("QT_NO_GLIB", "1");  // Qt's own event dispatcher: glib's allocator is not instrumented
  QGuiApplication app(argc, argv);
  ::testing::InitGoogleMock(&argc, argv);
  return RUN_ALL_TESTS();
}
