#pragma once
// Time as the workers see it. Workers poll every 500 ms (or until woken) and pause 5-60 s
// between retries; tests give them a ManualWorkerClock so those waits pass at once.
#include <atomic>
#include <cstdint>
#include <stop_token>

#include "news/worker_wake.h"

namespace harlowen {

class WorkerClock {
 public:
  virtual ~WorkerClock() = default;
  // Milliseconds on a clock that never goes back.
  virtual int64_t NowMs() = 0;
  // Waits `ms`, or less once `stop` is requested.
  virtual void SleepMs(int64_t ms, std::stop_token stop) = 0;
  // Waits `ms` for `wake` to move past `seen`; less once `stop` is requested. True when woken.
  virtual bool WaitMs(int64_t ms, std::stop_token stop, WakeSignal& wake, uint64_t seen) = 0;
};

// The steady clock; sleeps end as soon as the worker is told to end.
WorkerClock& SystemWorkerClock();

// A clock that only moves when told to or when someone sleeps: a sleep advances it by its
// length and returns after yielding the processor for a moment. A wait that is woken returns
// at once and counts as no sleep. With SetWakeOnly(true) time stands still: a wait lasts until a
// wake-up or a stop and a sleep until a stop, so a test shows that a worker was woken rather
// than that it polled.
class ManualWorkerClock : public WorkerClock {
 public:
  int64_t NowMs() override { return now_.load(); }
  void SleepMs(int64_t ms, std::stop_token stop) override;
  bool WaitMs(int64_t ms, std::stop_token stop, WakeSignal& wake, uint64_t seen) override;
  void SetWakeOnly(bool on) { wakeOnly_.store(on); }
  // Threads held now by a wait or sleep while time stands still.
  int Held() const { return held_.load(); }
  void Advance(int64_t ms) { now_.fetch_add(ms); }
  uint64_t Sleeps() const { return sleeps_.load(); }
  int64_t SleptMs() const { return slept_.load(); }

 private:
  // Time moves by `ms` at once.
  void Pass(int64_t ms, std::stop_token stop);

  std::atomic<int64_t> now_{1000000};
  std::atomic<uint64_t> sleeps_{0};
  std::atomic<int64_t> slept_{0};
  std::atomic<bool> wakeOnly_{false};
  std::atomic<int> held_{0};
};

}  // namespace harlowen
