#pragma once
// The Qt form of UiBridge. Posts and calls share one FIFO under a std::mutex; a queued, argument-
// free invocation wakes the window thread, which drains the queue in batches bounded in time so
// that a flood of posts never starves input or painting. All data crosses threads through std
// primitives only (Qt's own locks are invisible to ThreadSanitizer).
#include <QObject>
#include <QPointer>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/ui_bridge.h"

namespace harlowen {

class QtUiBridge : public QObject, public UiBridge {
  Q_OBJECT

 public:
  // Made on the window thread, which it then serves.
  explicit QtUiBridge(QObject* parent = nullptr);
  ~QtUiBridge() override;

  // On the window thread runs at once; elsewhere waits until the window thread has run it, or
  // until ShutDown() drops it unrun.
  void Call(const std::function<void()>& fn) override;
  // Returns at once; dropped after ShutDown().
  void Post(std::function<void()> fn) override;
  // Posts `fn` to run only while `window` still exists. Threads pass a QPointer the window made
  // (copying one is safe on any thread); it is tested on the window thread.
  void Guard(QPointer<QObject> window, std::function<void()> fn);

  // Drops what is queued, releases every waiting Call unrun, and refuses all later work.
  void ShutDown();
  bool IsShutDown() const;

  // Window thread: runs queued work while waiting up to `bound` for `predicate` (for example
  // "the worker has ended"), so a worker blocked in Call() cannot deadlock its join. Answers the
  // predicate's last value.
  bool WaitDraining(const std::function<bool()>& predicate, std::chrono::milliseconds bound);

  bool OnWindowThread() const { return std::this_thread::get_id() == windowThread_; }
  // Longest time one drain batch may run before yielding to the event loop.
  void SetBatchBudget(std::chrono::milliseconds budget);
  size_t Pending() const;

 private:
  struct CallState {
    bool done = false;
  };
  struct Item {
    std::function<void()> fn;
    std::shared_ptr<CallState> call;  // Set for a Call.
  };

  Q_INVOKABLE void DrainBatch();
  // Runs queued items until empty or `deadline`; answers whether any are left.
  bool RunQueued(std::chrono::steady_clock::time_point deadline);
  void WakeLocked();
  static void RunSafely(const std::function<void()>& fn);

  const std::thread::id windowThread_;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<Item> queue_;
  bool wakePending_ = false;
  bool shutDown_ = false;
  std::chrono::milliseconds budget_{20};
};

}  // namespace harlowen
