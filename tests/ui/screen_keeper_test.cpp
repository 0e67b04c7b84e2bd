#include "ui/screen_keeper.h"

#include <QApplication>
#include <QDialog>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <QWindow>

#include <memory>

#include "qtsupport/qt_test_support.h"
#include "ui/window_helpers.h"

namespace harlowen {
namespace {

TEST(KeepOnScreenTest, MovesAFrameOntoTheAreaAsLittleAsItTakes) {
  const QRect area(0, 30, 1280, 970);  // a panel above
  struct Case {
    const char* what;
    QRect frame;
    QPoint expected;
  } cases[] = {
      {"inside stays", {100, 100, 640, 520}, {100, 100}},
      {"below the bottom is lifted", {960, 495, 300, 520}, {960, 480}},
      {"beyond the right is moved left", {1000, 100, 640, 520}, {640, 100}},
      {"above the top (under the panel) comes down", {100, 0, 640, 520}, {100, 30}},
      {"left of the screen comes right", {-50, 100, 640, 520}, {0, 100}},
      {"on no screen at all", {5000, -4000, 640, 520}, {640, 30}},
      {"taller than the area keeps its title bar on it", {100, 200, 640, 2000}, {100, 30}},
      {"wider than the area keeps its left edge on it", {300, 100, 3000, 500}, {0, 100}},
  };
  for (const auto& c : cases) {
    const QRect placed = KeepOnScreenRect(c.frame, area);
    EXPECT_EQ(placed.topLeft(), c.expected) << c.what;
    EXPECT_EQ(placed.size(), c.frame.size()) << c.what;
  }
  const QRect second(1280, 0, 1024, 768);
  EXPECT_EQ(KeepOnScreenRect({2200, 700, 400, 300}, second).topLeft(), QPoint(1904, 468)) << "a second screen's own edges";
}

TEST(KeepOnScreenTest, ShrinksOnlyWhatIsLargerThanTheAreaNeverBelowTheMinimum) {
  const QRect area(0, 0, 1000, 700);
  const QMargins frame(2, 24, 2, 2);
  struct Case {
    const char* what;
    QSize client, minimum, expected;
  } cases[] = {
      {"fits", {800, 600}, {100, 100}, {800, 600}},
      {"too tall with its title bar", {800, 690}, {100, 100}, {800, 674}},
      {"too wide", {1200, 600}, {100, 100}, {996, 600}},
      {"the minimum wins", {1200, 900}, {1100, 100}, {1100, 674}},
  };
  for (const auto& c : cases) EXPECT_EQ(FitOnScreenSize(c.client, c.minimum, frame, area), c.expected) << c.what;
}

class ScreenKeeperTest : public test::WindowTest {};

TEST_F(ScreenKeeperTest, AWindowShownBeyondTheScreenIsBroughtOntoIt) {
  QObject owner;
  KeepWindowsOnScreen(&owner);
  const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
  QWidget placed;
  placed.resize(area.width() / 2, area.height() / 2);
  placed.move(area.right() - 10, area.bottom() - 10);
  QWidget large;
  large.setMinimumSize(50, 50);
  large.resize(area.width() * 2, area.height() * 2);
  for (QWidget* w : {&placed, &large}) {
    w->show();
    test::SpinEvents();
    EXPECT_TRUE(area.contains(w->frameGeometry())) << w->x() << "," << w->y() << " " << w->width() << "x" << w->height();
  }
}

// A window whose owner places it (the notification area's icon, a window embedded in another, a
// pop-up) stays where it was put, shown there or moved there while shown; the program's own
// windows beside it are still brought onto the screen.
TEST_F(ScreenKeeperTest, LeavesAWindowItsOwnerPlacesWhereItWasPut) {
  QObject owner;
  KeepWindowsOnScreen(&owner);
  const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
  // Beyond the right edge: where a tray's slot far right puts its icon, in global terms.
  const QPoint beyond(area.right() - 10, area.top() + 1);
  QWindow host;  // Stands in for another program's window holding ours.
  host.setGeometry(area.left() + 10, area.top() + 10, 100, 100);
  host.create();
  struct Case {
    const char* what;
    std::unique_ptr<QWidget> window;
    bool embed = false;
  } cases[] = {
      {"the notification area's icon (framed by no window manager)",
       std::make_unique<QWidget>(nullptr, Qt::Window | Qt::FramelessWindowHint | Qt::BypassWindowManagerHint)},
      // Frameless: the offscreen platform itself puts a framed window's frame where it was asked.
      {"a window embedded in another", std::make_unique<QWidget>(nullptr, Qt::Window | Qt::FramelessWindowHint), true},
      {"a pop-up", std::make_unique<QWidget>(nullptr, Qt::Popup | Qt::FramelessWindowHint)},
  };
  for (auto& c : cases) {
    c.window->resize(22, 28);
    if (c.embed) {
      c.window->createWinId();
      c.window->windowHandle()->setParent(&host);
    }
    c.window->move(beyond);
    c.window->show();
    test::SpinEvents();
    EXPECT_EQ(c.window->pos(), beyond) << c.what << ", shown, now at " << c.window->x() << "," << c.window->y();
    c.window->move(beyond + QPoint(1000, 0));
    test::SpinEvents();
    EXPECT_EQ(c.window->pos(), beyond + QPoint(1000, 0))
        << c.what << ", moved while shown, now at " << c.window->x() << "," << c.window->y();
  }
  QWidget ours;
  QDialog dialog(&ours);
  for (QWidget* w : {&ours, static_cast<QWidget*>(&dialog)}) {
    w->resize(200, 150);
    w->move(beyond);
    w->show();
    test::SpinEvents();
    EXPECT_TRUE(area.contains(w->frameGeometry())) << w->metaObject()->className() << " " << w->x() << "," << w->y();
  }
}

// Stands in for a window manager: once `box` has been reported somewhere, reports it at
// `placed`. Installed after the screen keeper, it sees each report first.
class ReportAfter : public QObject {
 public:
  ReportAfter(QWidget& box, QPoint placed) : box_(box), placed_(placed) { qApp->installEventFilter(this); }
  ~ReportAfter() override { qApp->removeEventFilter(this); }
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == &box_ && event->type() == QEvent::Move && event->spontaneous() && !sent_) {
      sent_ = true;
      box_.windowHandle()->setPosition(placed_);
    }
    return false;
  }

 private:
  QWidget& box_;
  const QPoint placed_;
  bool sent_ = false;
};

// While the window manager frames and maps a window it may report it at places it only passes
// through, such as the screen's corner with the frame partly off the screen, before (or even
// after the first expose) the place it was put. A move made from such a report lands after the
// window manager's placement and pins the box to the corner: a box the program put over its
// window stays there, and one put partly off the screen is still brought onto it.
TEST_F(ScreenKeeperTest, ABoxStaysWhereItWasPutWhateverIsReportedWhileItIsMapped) {
  QObject owner;
  KeepWindowsOnScreen(&owner);
  const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
  QWidget window;
  window.resize(600, 400);
  window.move(area.left() + 300, area.top() + 200);
  window.show();
  ASSERT_TRUE(test::SpinUntil([&] { return window.windowHandle()->isExposed(); }));
  const struct {
    const char* what;
    bool overTheWindow;  // else put partly beyond the screen's right edge
  } cases[] = {{"centred over its window", true}, {"put partly off the screen", false}};
  for (const auto& c : cases) {
    QDialog box(&window);
    box.resize(200, 80);
    if (c.overTheWindow) {
      CenterForm(&window, &box);
    } else {
      box.move(area.right() - 50, area.top() + 100);
    }
    box.show();
    const QRect put = box.geometry();
    // The window manager's own placement (a pixel off where the box was put) is already on its
    // way when its report of the corner arrives.
    const QPoint placed = put.topLeft() + QPoint(1, 0);
    ReportAfter wm(box, placed);
    box.windowHandle()->setPosition(area.topLeft() - QPoint(10, 10));
    ASSERT_TRUE(test::SpinUntil([&] { return box.windowHandle()->isExposed(); })) << c.what;
    test::SpinEvents();
    EXPECT_TRUE(area.contains(box.frameGeometry())) << c.what;
    if (c.overTheWindow) {
      EXPECT_EQ(box.geometry().topLeft(), placed) << c.what;
      EXPECT_TRUE(window.frameGeometry().contains(box.frameGeometry())) << c.what;
    }
  }
}

// Once mapped, a window the program put somewhere may be moved by the person; when the program
// then changes it, it is checked where it is now, not where it was first put.
TEST_F(ScreenKeeperTest, AWindowMovedAfterItWasMappedIsCheckedWhereItIs) {
  QObject owner;
  KeepWindowsOnScreen(&owner);
  const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
  const struct {
    const char* what;
    QPoint movedTo;  // by the window system, after the window was mapped
    bool staysPut;   // made 500 wide there; else brought left to the screen's right edge
  } cases[] = {
      {"moved left, then widened", {area.left() + 50, area.top() + 100}, true},
      {"moved right, then widened beyond the edge", {area.right() - 350, area.top() + 100}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    QWidget window;
    window.resize(300, 200);
    window.move(area.right() - 400, area.top() + 100);
    window.show();
    ASSERT_TRUE(test::SpinUntil([&] { return window.windowHandle()->isExposed(); }));
    test::SpinEvents();
    window.windowHandle()->setPosition(c.movedTo);
    ASSERT_TRUE(test::SpinUntil([&] { return window.geometry().topLeft() == c.movedTo; }));
    window.resize(500, 200);
    test::SpinEvents();
    EXPECT_TRUE(area.contains(window.frameGeometry())) << window.x() << "," << window.y();
    if (c.staysPut) {
      EXPECT_EQ(window.geometry().topLeft(), c.movedTo);
    } else {
      EXPECT_EQ(window.frameGeometry().right(), area.right());
      EXPECT_EQ(window.geometry().top(), c.movedTo.y());
    }
  }
}

}  // namespace
}  // namespace harlowen
