#include <QObject>

#include <atomic>
#include <thread>
#include <vector>

#include "qtsupport/qt_test_support.h"
#include "ui/qt_ui_bridge.h"
#include "ui/qt_window_target.h"

namespace harlowen {
namespace {

using test::SpinUntil;

TEST(QtUiBridgeTest, CallOnTheWindowThreadRunsAtOnce) {
  QtUiBridge bridge;
  bool ran = false;
  bridge.Call([&] { ran = true; });
  EXPECT_TRUE(ran);
}

}  // namespace
}  // namespace harlowen
