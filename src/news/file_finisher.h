#pragma once
// A thread of its own that runs jobs one by one in the order they were handed over. A message
// worker hands it each finished file (made durable, named, recorded, its article let go) and
// takes its next article meanwhile. A job may come with a first step (a file's bytes made
// durable) that a second thread runs ahead, in the same order, while the job before is still at
// work: a file's wait for the disk overlaps the naming and recording of the one before.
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
  // Queues `job` to run once `prepare` has run and every job handed over before has run.
  void Post(std::function<void()> prepare, std::function<void()> job);
  // Waits until every job handed over before has run.
  void Drain();
  // Waits until fewer than `jobs` are outstanding.
  void WaitBelow(int jobs);
  // Jobs handed over and not yet run to their end (any thread).
  int Outstanding() const;

 private:
  struct Entry {
    std::function<void()> prepare;
    std::function<void()> job;
  };
  void Run();
  void Prepare();

  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable idle_;
  std::condition_variable prepareWake_;
  std::deque<Entry> jobs_;
  size_t prepared_ = 0;  // Entries at the front of jobs_ whose first step has run.
  int outstanding_ = 0;
  bool ending_ = false;
  std::thread thread_;
  std::thread prepareThread_;
};

}  // namespace harlowen
