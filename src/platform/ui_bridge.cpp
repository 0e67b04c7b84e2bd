/*
 * Test bridge: a recursive mutex serialises all Call and Post bodies as one window thread would,
 * so a nested Call cannot deadlock; posts run at once or wait in a deque for Drain.
 */
#include "platform/ui_bridge.h"

namespace harlowen {

void RecordingUiBridge::Call(const std::function<void()>& fn) {
  calls_.fetch_add(1);
  std::lock_guard lock(windowThread_);
  fn();
}

void RecordingUiBridge::Post(std::function<void()> fn) {
  posts_.fetch_add(1);
  if (runPostsAtOnce_) {
    std::lock_guard lock(windowThread_);
    fn();
    return;
  }
  std::lock_guard lock(queueMutex_);
  queue_.push_back(std::move(fn));
}

size_t RecordingUiBridge::Drain() {
  size_t ran = 0;
  for (;;) {
    std::function<void()> fn;
    {
      std::lock_guard lock(queueMutex_);
      if (queue_.empty()) return ran;
      fn = std::move(queue_.front());
      queue_.pop_front();
    }
    // The queue lock is already released here, so a post may queue further posts, and this loop
    // runs those too.
    std::lock_guard lock(windowThread_);
    fn();
    ++ran;
  }
}

}  // namespace harlowen
