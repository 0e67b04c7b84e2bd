#pragma once
// How a worker thread tells a window that its job has ended: the window's private message
// (1126 for the reader, the poster and the search). The window implements WindowTarget; the
// worker delivers through its UiBridge, so the handler always runs on the window thread, and
// checks there whether the window has closed meanwhile (the worker's `quit`): a closed window
// is skipped, also when the message was queued before it closed. In Qt the handler posts a
// QEvent of type QEvent::User + message to a QPointer-guarded object.
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

namespace harlowen {

// The end of a reader, poster or search job (WM_USER + 102 of the old design).
inline constexpr uint32_t kWorkerDoneMessage = 1126;

class WindowTarget {
 public:
  virtual ~WindowTarget() = default;
  // Window thread.
  virtual void OnWindowMessage(uint32_t message, int64_t wParam, int64_t lParam) = 0;
};

// Keeps every message it gets, for tests. `onMessage`, when set, runs inside the handler (on
// the window thread), after the message is recorded.
class RecordingWindowTarget : public WindowTarget {
 public:
  struct Message {
    uint32_t message;
    int64_t wParam;
    int64_t lParam;
  };
  void OnWindowMessage(uint32_t message, int64_t wParam, int64_t lParam) override;
  std::vector<Message> Messages() const;
  size_t Count(uint32_t message) const;
  // Waits until `count` messages numbered `message` have arrived or `timeoutMs` has passed.
  bool WaitFor(uint32_t message, size_t count, int timeoutMs = 60000) const;

  std::function<void(uint32_t)> onMessage;

 private:
  size_t CountLocked(uint32_t message) const;
  mutable std::mutex mutex_;
  mutable std::condition_variable arrived_;
  std::vector<Message> messages_;
};

}  // namespace harlowen
