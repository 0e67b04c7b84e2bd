#include "ui/worker_exit_list.h"

#include <algorithm>

#include "ui/qt_ui_bridge.h"

namespace harlowen {
namespace {

// Joins a thread that has ended; false while it runs. An ended Execute leaves the state at
// kStateTerminated, so asking to end it then changes nothing.
bool Joined(TWorker& worker) {
  if (worker.state.load() != kStateTerminated) return false;
  return worker.Terminate(std::chrono::milliseconds(0));
}

}  // namespace

TWorkerExitList::~TWorkerExitList() { JoinAll(nullptr, std::chrono::seconds(10)); }

void TWorkerExitList::Adopt(std::unique_ptr<TWorker> worker, std::shared_ptr<void> keep) {
  if (!worker) return;
  Reap();
  entries_.push_back(Entry{std::move(keep), std::move(worker)});
}

size_t TWorkerExitList::Reap() {
  std::erase_if(entries_, [](Entry& e) { return Joined(*e.worker); });
  return entries_.size();
}

bool TWorkerExitList::JoinAll(QtUiBridge* bridge, std::chrono::milliseconds bound) {
  for (Entry& e : entries_) {
    e.worker->quit = true;
    e.worker->stopped = true;
    e.worker->Terminate(std::chrono::milliseconds(0));  // asks; the join follows
  }
  auto allEnded = [this] {
    std::erase_if(entries_, [](Entry& e) { return e.worker->Terminate(std::chrono::milliseconds(0)); });
    return entries_.empty();
  };
  if (bridge != nullptr && !bridge->IsShutDown()) return bridge->WaitDraining(allEnded, bound);
  const auto until = std::chrono::steady_clock::now() + bound;
  while (!allEnded()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

void ReleaseWorker(std::unique_ptr<TWorker> worker, bool end, TWorkerExitList& exitList,
                   std::shared_ptr<void> keep) {
  if (!worker) return;
  worker->quit = true;
  if (end) {
    worker->stopped = true;
    worker->Terminate(std::chrono::milliseconds(0));
  }
  if (Joined(*worker)) return;
  // Not joined here: the thread may be waiting for this very thread in a bridge call.
  exitList.Adopt(std::move(worker), std::move(keep));
}

}  // namespace harlowen
