#include "news/worker_wake.h"

namespace harlowen {

void WakeSignal::Notify() {
  {
    // Under the lock, so a waiter between its test and its wait cannot miss it.
    std::lock_guard hold(mutex_);
    generation_.fetch_add(1, std::memory_order_acq_rel);
  }
  cv_.notify_all();
}

bool WakeSignal::WaitFor(uint64_t seen, std::stop_token stop, std::optional<std::chrono::milliseconds> timeout) {
  auto moved = [&] { return Generation() != seen; };
  std::unique_lock lock(mutex_);
  if (timeout) {
    cv_.wait_for(lock, stop, *timeout, moved);
  } else {
    cv_.wait(lock, stop, moved);
  }
  return moved();
}

WakeSignal& WorkerWake() {
  // Never destroyed: a library may call exit() (the X server going away does) while workers
  // still wait on it, and destroying a condition with waiters blocks for ever.
  static WakeSignal& signal = *new WakeSignal;
  return signal;
}

}  // namespace harlowen
