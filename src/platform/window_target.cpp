/*
 * Test window target: the handler appends each message under a mutex and wakes all waiters. Counts
 * and waits read the same list under that lock, and WaitFor answers false when the count is not
 * reached in time.
 */
#include "platform/window_target.h"

#include <chrono>

namespace harlowen {

void RecordingWindowTarget::OnWindowMessage(uint32_t message, int64_t wParam, int64_t lParam) {
  {
    std::lock_guard lock(mutex_);
    messages_.push_back({message, wParam, lParam});
  }
  // onMessage runs after the lock is released, so it may call Count or Messages without
  // deadlocking.
  arrived_.notify_all();
  if (onMessage) onMessage(message);
}

std::vector<RecordingWindowTarget::Message> RecordingWindowTarget::Messages() const {
  std::lock_guard lock(mutex_);
  return messages_;
}

size_t RecordingWindowTarget::CountLocked(uint32_t message) const {
  size_t n = 0;
  for (const auto& m : messages_) n += m.message == message ? 1 : 0;
  return n;
}

size_t RecordingWindowTarget::Count(uint32_t message) const {
  std::lock_guard lock(mutex_);
  return CountLocked(message);
}

bool RecordingWindowTarget::WaitFor(uint32_t message, size_t count, int timeoutMs) const {
  std::unique_lock lock(mutex_);
  return arrived_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return CountLocked(message) >= count; });
}

}  // namespace harlowen
