// The main of every window test program: a QApplication on Qt's offscreen platform, in the C.UTF-8
// locale and UTC, so tests see the same text and times everywhere.
#include <QApplication>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <ctime>

int main(int argc, char** argv) {
  ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
  // Qt's own event dispatcher, not glib's: glib's allocator is not instrumented, and ThreadSanitizer
  // reports its per-thread magazines as races between the window thread and Qt's pool threads.
  ::setenv("QT_NO_GLIB", "1", 1);
  ::setenv("LC_ALL", "C.UTF-8", 1);
  ::setenv("TZ", "UTC", 1);
  ::tzset();
  std::setlocale(LC_ALL, "C.UTF-8");
  QApplication app(argc, argv);
  ::testing::InitGoogleMock(&argc, argv);
  return RUN_ALL_TESTS();
}
