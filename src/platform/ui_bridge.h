#pragma once
// How worker threads reach the windows. Call() runs a function on the window thread and waits
// for it; Post() queues it and returns at once (anything it uses must be copied into it).
// Never call the bridge while holding a data lock: the window thread may be waiting for it.
#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>

namespace harlowen {

class UiBridge {
 public:
  virtual ~UiBridge() = default;
  virtual void Call(const std::function<void()>& fn) = 0;
  virtual void Post(std::function<void()> fn) = 0;
};

// For engine tests: calls run at once on the calling thread, one at a time (as on a single
// window thread); posts are queued until Drain(), or run at once with `runPostsAtOnce`.
class RecordingUiBridge : public UiBridge {
 public:
  explicit RecordingUiBridge(bool runPostsAtOnce = true) : runPostsAtOnce_(runPostsAtOnce) {}
  void Call(const std::function<void()>& fn) override;
  void Post(std::function<void()> fn) override;
  // Runs the queued posts in order; answers how many ran.
  size_t Drain();
  uint64_t Calls() const { return calls_.load(); }
  uint64_t Posts() const { return posts_.load(); }

 private:
  const bool runPostsAtOnce_;
  std::recursive_mutex windowThread_;  // Stands for the one window thread.
  std::mutex queueMutex_;
  std::deque<std::function<void()>> queue_;
  std::atomic<uint64_t> calls_{0};
  std::atomic<uint64_t> posts_{0};
};

}  // namespace harlowen
