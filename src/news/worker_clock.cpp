#include "news/worker_clock.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace harlowen {
namespace {

class SteadyClock : public WorkerClock {
 public:
  int64_t NowMs() override {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
  }
  void SleepMs(int64_t ms, std::stop_token stop) override {
    if (ms <= 0) return;
    // Each sleeper has its own lock and condition: the stop token's callback wakes it.
    std::mutex mutex;
    std::condition_variable_any wake;
    std::unique_lock lock(mutex);
    wake.wait_for(lock, stop, std::chrono::milliseconds(ms), [] { return false; });
  }
  bool WaitMs(int64_t ms, std::stop_token stop, WakeSignal& wake, uint64_t seen) override {
    return wake.WaitFor(seen, stop, std::chrono::milliseconds(ms < 0 ? 0 : ms));
  }
};

}  // namespace

WorkerClock& SystemWorkerClock() {
  static SteadyClock clock;
  return clock;
}

void ManualWorkerClock::SleepMs(int64_t ms, std::stop_token stop) {
  if (wakeOnly_.load()) {
    // Time stands still: only the end of the thread ends the sleep.
    std::mutex mutex;
    std::condition_variable_any never;
    std::unique_lock lock(mutex);
    held_.fetch_add(1);
    never.wait(lock, stop, [] { return false; });
    held_.fetch_sub(1);
    return;
  }
  Pass(ms, stop);
}

void ManualWorkerClock::Pass(int64_t ms, std::stop_token stop) {
  if (ms < 0) ms = 0;
  sleeps_.fetch_add(1);
  slept_.fetch_add(ms);
  now_.fetch_add(ms);
  // Let other threads run, as a real sleep would, without making the test wait.
  if (!stop.stop_requested()) std::this_thread::sleep_for(std::chrono::microseconds(200));
}

bool ManualWorkerClock::WaitMs(int64_t ms, std::stop_token stop, WakeSignal& wake, uint64_t seen) {
  if (wake.Generation() != seen) return true;
  // Read once: a wait that saw time moving must not turn into a sleep that only a stop ends,
  // when time is stopped just after; it would miss the wake-up it waits for.
  if (wakeOnly_.load()) {
    held_.fetch_add(1);
    bool woken = wake.WaitFor(seen, stop, std::nullopt);
    held_.fetch_sub(1);
    return woken;
  }
  Pass(ms, stop);
  return wake.Generation() != seen;
}

}  // namespace harlowen
