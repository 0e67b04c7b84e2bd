#include "news/file_finisher.h"

#include <utility>

namespace harlowen {

TFileFinisher::~TFileFinisher() {
  {
    std::lock_guard hold(mutex_);
    ending_ = true;
  }
  wake_.notify_all();
  if (thread_.joinable()) thread_.join();
}

void TFileFinisher::Post(std::function<void()> job) {
  {
    std::lock_guard hold(mutex_);
    jobs_.push_back(std::move(job));
    ++outstanding_;
    if (!thread_.joinable()) thread_ = std::thread([this] { Run(); });
  }
  wake_.notify_one();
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
    wake_.wait(hold, [this] { return ending_ || !jobs_.empty(); });
    // What was handed over is finished even when the owner is going: a file left unnamed
    // would be fetched again, one named and unrecorded would be kept twice.
    if (jobs_.empty()) return;
    std::function<void()> job = std::move(jobs_.front());
    jobs_.pop_front();
    hold.unlock();
    job();
    hold.lock();
    --outstanding_;
    idle_.notify_all();
  }
}

}  // namespace harlowen
