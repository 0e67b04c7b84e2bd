#include "ui/screen_keeper.h"

#include <QApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <QVariant>
#include <QWindow>
#include <QWidget>

#include <algorithm>

namespace harlowen {
namespace {

// Set while a shown window waits for the window manager's frame.
constexpr char kFramePending[] = "harlowenFramePending";
// On a shown window's QWindow until its first expose: the widget to check then.
constexpr char kExposePending[] = "harlowenExposePending";
// Where the program put a shown window (the corner of its client area), while its frame is
// pending; none when the window manager places it.
constexpr char kAskedPlace[] = "harlowenAskedPlace";

QMargins FrameMargins(const QWidget& window) {
  const QRect frame = window.frameGeometry();
  const QRect client = window.geometry();
  return {client.left() - frame.left(), client.top() - frame.top(), frame.right() - client.right(),
          frame.bottom() - client.bottom()};
}

// Before a window is framed its own margins read as none; another framed window's are the best
// guess of what the window manager will add.
QMargins ExpectedFrameMargins(const QWidget& window) {
  const QMargins own = FrameMargins(window);
  if (!own.isNull()) return own;
  for (const QWidget* other : QApplication::topLevelWidgets()) {
    if (other == &window || !other->isVisible() || !other->isWindow()) continue;
    const QMargins margins = FrameMargins(*other);
    if (!margins.isNull()) return margins;
  }
  return own;
}

// Only the program's own top-level windows. One the window manager does not frame (the
// notification area's icon, which the tray puts in its slot) or one embedded in another window is
// placed by whoever holds it, and its position is not a place on the screen.
bool Watched(const QWidget& window) {
  if (window.windowFlags() & Qt::BypassWindowManagerHint) return false;
  if (const QWindow* handle = window.windowHandle(); handle != nullptr && handle->parent() != nullptr) return false;
  switch (window.windowType()) {
    case Qt::Window:
    case Qt::Dialog:
    case Qt::Sheet:
    case Qt::Tool:
      return true;
    default:
      return false;
  }
}

const QScreen* ScreenFor(const QWidget& window, const QRect& frame) {
  if (const QScreen* screen = QGuiApplication::screenAt(frame.center())) return screen;
  if (const QScreen* screen = window.screen()) return screen;
  return QGuiApplication::primaryScreen();
}

// Checks the window at `corner` (the corner of its client area), where it is by default.
void Keep(QWidget* window, bool place, const QVariant& corner = {}) {
  if (window == nullptr || !window->isWindow() || !Watched(*window)) return;
  if (window->windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen | Qt::WindowMinimized)) return;
  const QMargins margins = ExpectedFrameMargins(*window);
  const QRect client(corner.isValid() ? corner.toPoint() : window->geometry().topLeft(), window->size());
  const QRect frame = client.marginsAdded(margins);
  const QScreen* screen = ScreenFor(*window, frame);
  if (screen == nullptr) return;
  const QRect area = screen->availableGeometry();
  const QSize fitted = FitOnScreenSize(window->size(), window->minimumSize(), margins, area);
  if (fitted != window->size()) window->resize(fitted);
  if (!place) return;
  const QRect placed = KeepOnScreenRect(QRect(frame.topLeft(), fitted.grownBy(margins)), area);
  if (placed.topLeft() == frame.topLeft()) return;
  // move() places the frame's corner once the frame is known; before, the corner of what Qt
  // takes for the frame, the client area: that goes inside the frame expected.
  const bool framed = !FrameMargins(*window).isNull();
  window->move(placed.topLeft() + (framed ? QPoint() : QPoint(margins.left(), margins.top())));
}

class ScreenKeeper : public QObject {
 public:
  explicit ScreenKeeper(QObject* owner) : QObject(owner) { setObjectName("ScreenKeeper"); }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    const QEvent::Type type = event->type();
    if (type == QEvent::Expose) {
      // The first expose of a shown window comes once the window manager has framed it: its
      // frame is known now, and a window mapped where it was asked (so never moved) is checked.
      auto* handle = qobject_cast<QWindow*>(watched);
      if (handle == nullptr || !handle->isExposed()) return false;
      const QVariant waiting = handle->property(kExposePending);
      if (!waiting.isValid()) return false;
      handle->setProperty(kExposePending, QVariant());
      if (auto* window = qobject_cast<QWidget*>(waiting.value<QObject*>()); window != nullptr && window->isVisible()) {
        Keep(window, true, window->property(kAskedPlace));
      }
      return false;
    }
    if (type != QEvent::Show && type != QEvent::Move && type != QEvent::Resize) return false;
    if (!watched->isWidgetType()) return false;
    auto* window = static_cast<QWidget*>(watched);
    if (!window->isWindow()) return false;
    if (type == QEvent::Show) {
      // Only the size now: its place is checked once its frame is known (at the first expose).
      // A window moved again before the window manager maps it may be placed by the window
      // manager's own rule instead of where it was asked.
      window->setProperty(kFramePending, true);
      window->setProperty(kAskedPlace, window->testAttribute(Qt::WA_Moved) ? QVariant(window->geometry().topLeft()) : QVariant());
      if (QWindow* handle = window->windowHandle()) handle->setProperty(kExposePending, QVariant::fromValue<QObject*>(window));
      Keep(window, false);
    } else if (window->isVisible() && window->property(kFramePending).toBool()) {
      // While the window manager frames and maps a window, it may report it at places it only
      // passes through (the screen's corner, even at the first expose): a move made from one
      // lands after the window manager's own placement and pins the window there. So a window
      // the program put somewhere (a dialog centres itself as it is shown) is checked where it
      // was put, and what is reported about it is left alone; one the window manager places is
      // checked once it is mapped.
      if (type == QEvent::Move && !event->spontaneous()) window->setProperty(kAskedPlace, window->geometry().topLeft());
      const QVariant asked = window->property(kAskedPlace);
      const QWindow* handle = window->windowHandle();
      if ((asked.isValid() && event->spontaneous()) || handle == nullptr || !handle->isExposed()) return false;
      const bool framed = !FrameMargins(*window).isNull();
      if (!asked.isValid() && framed) window->setProperty(kFramePending, false);
      // The program moved or resized a window that is mapped: the person may have moved it since it
      // was put, so it is checked where it is now.
      Keep(window, true, framed ? QVariant() : asked);
    }
    return false;
  }
};

}  // namespace

QRect KeepOnScreenRect(const QRect& frame, const QRect& area) {
  QRect placed = frame;
  if (placed.right() > area.right()) placed.moveRight(area.right());
  if (placed.bottom() > area.bottom()) placed.moveBottom(area.bottom());
  if (placed.left() < area.left()) placed.moveLeft(area.left());
  if (placed.top() < area.top()) placed.moveTop(area.top());
  return placed;
}

QSize FitOnScreenSize(const QSize& client, const QSize& minimum, const QMargins& frame, const QRect& area) {
  const int width = area.width() - frame.left() - frame.right();
  const int height = area.height() - frame.top() - frame.bottom();
  return {client.width() > width ? std::max(width, minimum.width()) : client.width(),
          client.height() > height ? std::max(height, minimum.height()) : client.height()};
}

void KeepWindowsOnScreen(QObject* owner) {
  QCoreApplication* app = QCoreApplication::instance();
  if (app == nullptr || owner == nullptr) return;
  static QPointer<ScreenKeeper> installed;
  if (installed) return;
  installed = new ScreenKeeper(owner);
  app->installEventFilter(installed);
}

}  // namespace harlowen
