// The main of every window test program: a QApplication on Qt's offscreen platform, in the C.UTF-8
// locale and UTC, so tests see the same text and times everywhere.
#include <QApplication>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <ctime>

#if defined(__SANITIZE_THREAD__)
// ThreadSanitizer suppressions for the window tests. Qt is not instrumented, so it cannot see
// Qt's own locks; our code hands data between threads with std primitives only and needs none
// today. A line added here may name only a Qt library ("race:libQt6Core.so"), with a comment
// saying which report it silences and why that report lies wholly inside Qt.
//
// called_from_lib:libQt6Core.so, called_from_lib:libQt6Gui.so -- Qt 6.4 paints widgets (grab(),
// expose) in slices on its global thread pool. The window thread makes each slice's task (Gui),
// the pool queues it (Core) and a pool thread runs and deletes it, all handed over through Qt's
// futex locks, which TSan cannot see: the allocations, copies and deletes of those two libraries
// (interceptors called from them) show as races between the window thread and pool threads.
// This treats them like the rest of Qt, uninstrumented; races in our own code are still reported.
extern "C" const char* __tsan_default_suppressions() {
  return "called_from_lib:libQt6Core.so\n"
         "called_from_lib:libQt6Gui.so\n";
}
#endif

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
