/*
 * Helpers for window tests: SpinUntil and SpinEvents drive Qt's event loop from the test thread,
 * and WindowTest gives each test a settings store and a working folder of its own. TearDown closes
 * leftover windows and returns to the earlier folder before those folders are removed.
 * BlockSettingsStore needs SetUp first; it points the store below a plain file, so that path
 * cannot be created.
 */
#include "qtsupport/qt_test_support.h"

#include <QApplication>
#include <QThread>
#include <QWidget>

#include <unistd.h>

#include "platform/atomic_file.h"
#include "platform/file_utils.h"
#include "platform/settings_store.h"

namespace harlowen::test {

bool SpinUntil(const std::function<bool()>& predicate, std::chrono::milliseconds bound) {
  const auto end = std::chrono::steady_clock::now() + bound;
  for (;;) {
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    if (predicate()) return true;
    // Once the deadline passes, the predicate gets one last check, so a condition met during the
    // final sleep still counts.
    if (std::chrono::steady_clock::now() >= end) return predicate();
    QThread::msleep(1);
  }
}

void SpinEvents() {
  // Objects queued with deleteLater are deleted here, before other posted events and the event
  // loop run.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  QCoreApplication::sendPostedEvents();
  QCoreApplication::processEvents();
}

void WindowTest::SetUp() {
  settings_ = std::make_unique<TempDir>();
  start_ = std::make_unique<TempDir>();
  SettingsStoreSetPath(SettingsPath());
  SettingsStoreReload();
  previousFolder_ = CurrentFolder();
  ASSERT_EQ(::chdir(start_->path().c_str()), 0);
}

void WindowTest::BlockSettingsStore() {
  const std::string blocker = StartFolder() + "/settings-blocker";
  ASSERT_TRUE(WriteFileAtomic(blocker, "not a folder"));
  SettingsStoreSetPath(blocker + "/registry.ini");
}

void WindowTest::TearDown() {
  // Windows a test left open go before their folders do.
  for (QWidget* w : QApplication::topLevelWidgets()) {
    if (w->isVisible()) w->close();
  }
  SpinEvents();
  // Going back to the folder saved in SetUp comes before the start folder is removed below.
  if (!previousFolder_.empty()) (void)::chdir(previousFolder_.c_str());
  SettingsStoreReload();
  SettingsStoreSetPath("");
  start_.reset();
  settings_.reset();
}

}  // namespace harlowen::test
