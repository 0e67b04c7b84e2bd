// The main of every window test program: a QApplication on Qt's offscreen platform, in the C.UTF-8
// locale and UTC, so tests see the same text and times everywhere.
#include <QApplication>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <ctime>

#if defined(__SANITIZE_THREAD__)
// Qt is not built with ThreadSanitizer, so it cannot see Qt's own locks and atomics. Our code
// hands data between threads with std primitives only; these lines silence reports that lie
// wholly inside Qt's libraries.
extern "C" const char* __tsan_default_suppressions() {
  return
      // Qt's event queues, timers and object bookkeeping synchronise with futex-based locks and
      // atomics that TSan cannot see.
      "called_from_lib:libQt6Core.so\n"
      "race:libQt6Core.so\n"
      // The offscreen backing store, fonts and painting share caches guarded the same way.
      "race:libQt6Gui.so\n"
      // Widgets only run on the window thread; reports there come from Qt's unseen locks above.
      "race:libQt6Widgets.so\n";
}
#endif

int main(int argc, char** argv) {
  ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
  ::setenv("LC_ALL", "C.UTF-8", 1);
  ::setenv("TZ", "UTC", 1);
  ::tzset();
  std::setlocale(LC_ALL, "C.UTF-8");
  QApplication app(argc, argv);
  ::testing::InitGoogleMock(&argc, argv);
  return RUN_ALL_TESTS();
}
