#pragma once
// A thread of its own that runs jobs one by one in the order they were handed over. A message
// worker hands it each finished file (made durable, named, recorded, its article let go) and
// takes its next article meanwhile.
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace harlowen {

class TFileFinisher {
 public:
  TFileFinisher() = default;
  // Runs every job handed over, then ends the thread.
  ~TFileFinisher();
  TFileFinisher(const TFileFinisher&) = delete;
  TFileFinisher& operator=(const TFileFinisher&) = delete;

  // Queues `job`; the thread starts with the first one.
  void Post(std::function<void()> job);
  // Waits until every job handed over before has run.
  void Drain();
  // Waits until fewer than `jobs` are outstanding.
  void WaitBelow(int jobs);
  // Jobs handed over and not yet run to their end (any thread).
  int Outstanding() const;

 private:
  void Run();

  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable idle_;
  std::deque<std::function<void()>> jobs_;
  int outstanding_ = 0;
  bool ending_ = false;
  std::thread thread_;
};

}  // namespace harlowen
