#include "ui/qt_ui_bridge.h"

#include <cstdio>
#include <exception>

namespace harlowen {

QtUiBridge::QtUiBridge(QObject* parent) : QObject(parent), windowThread_(std::this_thread::get_id()) {}

QtUiBridge::~QtUiBridge() { ShutDown(); }

void QtUiBridge::RunSafely(const std::function<void()>& fn) {
  try {
    fn();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "harlowen: a window task failed: %s\n", e.what());
  } catch (...) {
    std::fprintf(stderr, "harlowen: a window task failed\n");
  }
}

void QtUiBridge::WakeLocked() {
  if (wakePending_) return;
  wakePending_ = true;
  // By name and without arguments: everything the window thread needs is in the queue, handed
  // over under mutex_.
  QMetaObject::invokeMethod(this, "DrainBatch", Qt::QueuedConnection);
}

void QtUiBridge::Call(const std::function<void()>& fn) {
  if (OnWindowThread()) {
    if (!IsShutDown()) RunSafely(fn);
    return;
  }
  auto state = std::make_shared<CallState>();
  std::unique_lock lock(mutex_);
  if (shutDown_) return;
  // The caller waits, so the function can be borrowed by reference.
  queue_.push_back({[&fn] { fn(); }, state});
  WakeLocked();
  changed_.notify_all();
  changed_.wait(lock, [&] { return state->done; });
}

void QtUiBridge::Post(std::function<void()> fn) {
  std::lock_guard lock(mutex_);
  if (shutDown_) return;
  queue_.push_back({std::move(fn), nullptr});
  WakeLocked();
  changed_.notify_all();
}

void QtUiBridge::Guard(QPointer<QObject> window, std::function<void()> fn) {
  Post([window = std::move(window), fn = std::move(fn)] {
    if (window) fn();
  });
}

void QtUiBridge::ShutDown() {
  std::deque<Item> dropped;
  {
    std::lock_guard lock(mutex_);
    shutDown_ = true;
    dropped.swap(queue_);
    for (auto& item : dropped) {
      if (item.call) item.call->done = true;
    }
  }
  changed_.notify_all();
  // `dropped` (and whatever its functions captured) is destroyed here, outside the lock.
}

bool QtUiBridge::IsShutDown() const {
  std::lock_guard lock(mutex_);
  return shutDown_;
}

size_t QtUiBridge::Pending() const {
  std::lock_guard lock(mutex_);
  return queue_.size();
}

void QtUiBridge::SetBatchBudget(std::chrono::milliseconds budget) {
  std::lock_guard lock(mutex_);
  budget_ = budget;
}

bool QtUiBridge::RunQueued(std::chrono::steady_clock::time_point deadline) {
  for (;;) {
    Item item;
    {
      std::lock_guard lock(mutex_);
      if (queue_.empty()) return false;
      item = std::move(queue_.front());
      queue_.pop_front();
    }
    RunSafely(item.fn);
    if (item.call) {
      {
        std::lock_guard lock(mutex_);
        item.call->done = true;
      }
      changed_.notify_all();
    }
    item = {};  // Captures die on the window thread, before the next item runs.
    if (std::chrono::steady_clock::now() >= deadline) {
      std::lock_guard lock(mutex_);
      return !queue_.empty();
    }
  }
}

void QtUiBridge::DrainBatch() {
  std::chrono::milliseconds budget;
  {
    std::lock_guard lock(mutex_);
    wakePending_ = false;
    budget = budget_;
  }
  if (RunQueued(std::chrono::steady_clock::now() + budget)) {
    // More is waiting: let input and painting in first, then go on.
    std::lock_guard lock(mutex_);
    if (!shutDown_) WakeLocked();
  }
}

bool QtUiBridge::WaitDraining(const std::function<bool()>& predicate, std::chrono::milliseconds bound) {
  const auto end = std::chrono::steady_clock::now() + bound;
  for (;;) {
    RunQueued(std::chrono::steady_clock::time_point::max());
    if (predicate()) return true;
    std::unique_lock lock(mutex_);
    if (std::chrono::steady_clock::now() >= end) break;
    // Wake for new work, or look at the predicate again soon (it may change without a post).
    changed_.wait_until(lock, std::min(end, std::chrono::steady_clock::now() + std::chrono::milliseconds(5)),
                        [&] { return !queue_.empty(); });
  }
  return predicate();
}

}  // namespace harlowen
