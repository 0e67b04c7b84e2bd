#include "news/file_finisher.h"

#include <utility>

namespace harlowen {

TFileFinisher::~TFileFinisher() {
  {
    std::lock_guard hold(mutex_);
    ending_ = true;
  }
  wake_.notify_all();
  prepareWake_.notify_all();
  if (prepareThread_.joinable()) prepareThread_.join();
  if (thread_.joinable()) thread_.join();
}

void TFileFinisher::Post(std::function<void()> job) { Post(nullptr, std::move(job)); }

void TFileFinisher::Post(std::function<void()> prepare, std::function<void()> job) {
  {
    std::lock_guard hold(mutex_);
    jobs_.push_back(Entry{std::move(prepare), std::move(job)});
    ++outstanding_;
    if (!thread_.joinable()) {
      thread_ = std::thread([this] { Run(); });
      prepareThread_ = std::thread([this] { Prepare(); });
    }
  }
  prepareWake_.notify_one();
}

void TFileFinisher::Prepare() {
  std::unique_lock hold(mutex_);
  for (;;) {
    prepareWake_.wait(hold, [this] { return ending_ || prepared_ < jobs_.size(); });
    if (prepared_ >= jobs_.size()) return;
    // The entry stays in place: only prepared ones leave the front, and a deque keeps its
    // elements where they are when others come and go at its ends.
    Entry& entry = jobs_[prepared_];
    if (entry.prepare) {
      hold.unlock();
      entry.prepare();
      hold.lock();
    }
    ++prepared_;
    wake_.notify_one();
  }
}

void TFileFinisher::Drain() { WaitBelow(1); }

void TFileFinisher::WaitBelow(int jobs) {
  std::unique_lock hold(mutex_);
  idle_.wait(hold, [this, jobs] { return outstanding_ < jobs; });
}

int TFileFinisher::Outstanding() const {
  std::lock_guard hold(mutex_);
  return outstanding_;
}

void TFileFinisher::Run() {
  std::unique_lock hold(mutex_);
  for (;;) {
    wake_.wait(hold, [this] { return (ending_ && jobs_.empty()) || prepared_ > 0; });
    // What was handed over is finished even when the owner is going: a file left unnamed
    // would be fetched again, one named and unrecorded would be kept twice.
    if (jobs_.empty()) return;
    std::function<void()> job = std::move(jobs_.front().job);
    jobs_.pop_front();
    --prepared_;
    hold.unlock();
    job();
    hold.lock();
    --outstanding_;
    idle_.notify_all();
  }
}

}  // namespace harlowen
