#pragma once
// A window's end of WindowTarget. The window keeps it in a std::shared_ptr and hands copies to its
// threads; each message becomes a WindowMessageEvent (type QEvent::User + message) posted to the
// window, whose event() handles it. A deleted window, or one that called Close(), gets nothing.
#include <QEvent>
#include <QPointer>

#include <atomic>
#include <cstdint>
#include <memory>

#include "platform/window_target.h"

namespace harlowen {

class QtUiBridge;

class WindowMessageEvent : public QEvent {
 public:
  WindowMessageEvent(uint32_t message, int64_t wParam, int64_t lParam)
      : QEvent(static_cast<QEvent::Type>(QEvent::User + static_cast<int>(message))),
        message_(message), wParam_(wParam), lParam_(lParam) {}
  uint32_t Message() const { return message_; }
  int64_t WParam() const { return wParam_; }
  int64_t LParam() const { return lParam_; }
  static QEvent::Type TypeOf(uint32_t message) { return static_cast<QEvent::Type>(QEvent::User + static_cast<int>(message)); }

 private:
  uint32_t message_;
  int64_t wParam_;
  int64_t lParam_;
};

class QtWindowTarget : public WindowTarget, public std::enable_shared_from_this<QtWindowTarget> {
 public:
  // Window thread. Messages from other threads travel through `bridge`, which must outlive the
  // target's threads.
  static std::shared_ptr<QtWindowTarget> Create(QObject* window, QtUiBridge& bridge);
  // Any thread: posts the event when the window is still there and not closed.
  void OnWindowMessage(uint32_t message, int64_t wParam, int64_t lParam) override;
  // The window has closed: nothing more is posted to it.
  void Close() { closed_.store(true); }
  bool Closed() const { return closed_.load(); }

 private:
  QtWindowTarget(QObject* window, QtUiBridge& bridge);
  void Deliver(uint32_t message, int64_t wParam, int64_t lParam);
  QPointer<QObject> window_;  // Read on the window thread only.
  QtUiBridge& bridge_;
  std::atomic<bool> closed_{false};
};

}  // namespace harlowen
