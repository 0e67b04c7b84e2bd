/*
 * Sends window messages from any thread as events posted to the window. Off the window thread, the
 * message travels on the bridge in a closure that keeps the target alive. Only the window thread
 * checks the closed flag and the window pointer before posting.
 */
#include "ui/qt_window_target.h"

#include <QCoreApplication>

#include "ui/qt_ui_bridge.h"

namespace harlowen {

QtWindowTarget::QtWindowTarget(QObject* window, QtUiBridge& bridge) : window_(window), bridge_(bridge) {}

std::shared_ptr<QtWindowTarget> QtWindowTarget::Create(QObject* window, QtUiBridge& bridge) {
  return std::shared_ptr<QtWindowTarget>(new QtWindowTarget(window, bridge));
}

void QtWindowTarget::OnWindowMessage(uint32_t message, int64_t wParam, int64_t lParam) {
  if (closed_.load()) return;
  if (bridge_.OnWindowThread()) {
    Deliver(message, wParam, lParam);
    return;
  }
  // The window may be deleted meanwhile; only the window thread may look at window_.
  bridge_.Post([self = shared_from_this(), message, wParam, lParam] { self->Deliver(message, wParam, lParam); });
}

void QtWindowTarget::Deliver(uint32_t message, int64_t wParam, int64_t lParam) {
  // Checked again here, since Close() or the window's deletion may have come while the message was
  // queued.
  if (closed_.load() || !window_) return;
  QCoreApplication::postEvent(window_.data(), new WindowMessageEvent(message, wParam, lParam));
}

}  // namespace harlowen
