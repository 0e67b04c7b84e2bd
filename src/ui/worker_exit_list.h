#pragma once
// The exit list: workers whose window has gone while their thread still runs (a post still
// being sent, a reader or a search told to end but not yet out of a network call). Their window
// sets their `quit` before handing them over, so nothing of the window is reached again. Ended
// workers are joined as new ones arrive; the program's shut-down tells the rest to end and joins
// them within its bound, before anything is saved. Window thread only.
#include <chrono>
#include <memory>
#include <vector>

#include "news/worker.h"

namespace harlowen {

class QtUiBridge;

class TWorkerExitList {
 public:
  TWorkerExitList() = default;
  ~TWorkerExitList();  // Tells the workers left to end and joins them (use JoinAll first).
  TWorkerExitList(const TWorkerExitList&) = delete;
  TWorkerExitList& operator=(const TWorkerExitList&) = delete;

  // Takes a worker whose thread may still run; `keep` holds what the thread may still point
  // at (its log sink, its window target) and goes after the worker has been joined.
  void Adopt(std::unique_ptr<TWorker> worker, std::shared_ptr<void> keep = {});
  // Joins the workers whose thread has ended; answers how many are left.
  size_t Reap();
  size_t Count() const { return entries_.size(); }
  // Shut-down: every worker is told to end and joined within `bound`, while `bridge` (when
  // given) serves the calls they may be waiting in. False when some are still running.
  bool JoinAll(QtUiBridge* bridge, std::chrono::milliseconds bound);

 private:
  struct Entry {
    std::shared_ptr<void> keep;       // Released after the worker below.
    std::unique_ptr<TWorker> worker;
  };
  std::vector<Entry> entries_;
};

// A worker's window is going: its `quit` is set (nothing reaches the window from now on) and,
// with `end`, the thread is told to end. A thread that has ended is joined and the worker
// destroyed here; one still running goes to `exitList` (with `keep`).
void ReleaseWorker(std::unique_ptr<TWorker> worker, bool end, TWorkerExitList& exitList,
                   std::shared_ptr<void> keep = {});

}  // namespace harlowen
