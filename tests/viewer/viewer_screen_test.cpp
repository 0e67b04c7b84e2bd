// Glimmerd's windows open on the screen whatever place was stored for them.
#include <QGuiApplication>
#include <QScreen>

#include <memory>
#include <string>

#include "support/stored_values.h"
#include "ui/screen_keeper.h"
#include "viewer_test_support.h"

namespace harlowen {
namespace {

class ViewerScreenTest : public test::ViewerTest {};

TEST_F(ViewerScreenTest, StoredPlacesBeyondTheScreenOpenOnIt) {
  QObject keeperOwner;
  KeepWindowsOnScreen(&keeperOwner);
  const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
  struct Case {
    const char* what;
    uint32_t mode;
    int top, left, width, height;
  } cases[] = {
      {"the sorter near the bottom right", kViewerModeSorter, area.bottom() - 60, area.right() - 60, 700, 500},
      {"the sorter above and left of the screen, too large", kViewerModeSorter, -400, -300, 5000, 4000},
      {"the full-size picture window", kViewerModeFullChild, area.bottom() - 10, area.right() - 300, 400, 300},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string key = "placed" + std::to_string(&c - cases);
    ASSERT_TRUE(test::StoreValue(key, "viewertop", std::to_string(c.top)));
    ASSERT_TRUE(test::StoreValue(key, "viewerleft", std::to_string(c.left)));
    ASSERT_TRUE(test::StoreValue(key, "viewerwidth", std::to_string(c.width)));
    ASSERT_TRUE(test::StoreValue(key, "viewerheight", std::to_string(c.height)));
    std::unique_ptr<TFormViewer> viewer(NewViewer(c.mode, key));
    viewer->show();
    test::SpinEvents();
    const QRect frame = viewer->frameGeometry();
    // The title bar is on the screen, and so is the whole window unless its minimum size is
    // larger than the screen (the viewer's is wider than the test platform's 800 pixels).
    EXPECT_TRUE(area.contains(frame.topLeft())) << frame.x() << "," << frame.y();
    EXPECT_TRUE(frame.right() <= area.right() || viewer->width() == viewer->minimumWidth()) << frame.width();
    EXPECT_TRUE(frame.bottom() <= area.bottom() || viewer->height() == viewer->minimumHeight()) << frame.height();
  }
}

}  // namespace
}  // namespace harlowen
