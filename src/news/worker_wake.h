#pragma once
// The one wake-up the polling workers share. A worker notes the signal's generation before it
// looks for work and then waits on it: whatever it waits for (headers handed out, a connection
// given back, Start, Stop, Skip, Pause) notifies, and the wait ends at once, even when the
// notice came between the look and the wait. The wait keeps its longest time (500 ms), so a
// change that nobody announces is still seen.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <stop_token>

namespace harlowen {

class WakeSignal {
 public:
  uint64_t Generation() const { return generation_.load(std::memory_order_acquire); }
  // Any thread: wakes every waiter.
  void Notify();
  // Until the generation has moved past `seen`, `stop` is requested or `timeout` has passed
  // (none: no time limit). True when woken by a notice.
  bool WaitFor(uint64_t seen, std::stop_token stop, std::optional<std::chrono::milliseconds> timeout);

 private:
  std::mutex mutex_;
  std::condition_variable_any cv_;
  std::atomic<uint64_t> generation_{0};
};

// The process's one instance, shared by every worker that is given none of its own.
WakeSignal& WorkerWake();

}  // namespace harlowen
