/*
 * Runs the all-category scan on its own thread: a request releases a semaphore, the thread wakes,
 * scans each slot in order and posts show, progress and hide to the window through the shared
 * link. The flags live in a shared State, so posted work can still check them after the object is
 * gone.
 */
#include "sorter/all_scan.h"

#include <utility>

#include "platform/ui_bridge.h"
#include "sorter/category_table.h"
#include "sorter/dupe_lookup.h"

namespace harlowen {

TThreadAllScan::Source TThreadAllScan::CategoryTable() {
  return {[] {
            CatLockHold lock;
            return static_cast<int64_t>(CatCount());
          },
          [](int64_t slot, const std::atomic<bool>& stop) { CatScanFolder(static_cast<int>(slot), &stop); },
          &CatIndexedFiles, &CatResetIndexedFiles};
}

TThreadAllScan::TThreadAllScan(UiBridge& bridge, std::shared_ptr<AllScanLink> link, bool createSuspended,
                               Source source)
    : bridge_(bridge), link_(std::move(link)), source_(std::move(source)) {
  if (!createSuspended) Start();
}

TThreadAllScan::~TThreadAllScan() {
  Terminate();
  Join();
}

void TThreadAllScan::Start() {
  // A thread already started, or one terminated before it started, is never started, so a joined
  // thread is not restarted either.
  if (thread_.joinable() || state_->terminated.load()) return;
  thread_ = std::thread([this] { Execute(); });
}

bool TThreadAllScan::RequestScan() {
  if (busy_.load() || state_->terminated.load()) return false;
  if (!pending_.exchange(true)) requests_.release();
  return true;
}

void TThreadAllScan::Terminate() {
  if (state_->terminated.exchange(true)) return;
  // The release wakes a thread waiting in acquire, so it sees terminated and returns.
  requests_.release();
}

void TThreadAllScan::Join() {
  if (thread_.joinable()) thread_.join();
}

void TThreadAllScan::Execute() {
  for (;;) {
    requests_.acquire();
    if (state_->terminated.load()) return;
    // Busy before the request is taken, so that a request in between is dropped, not queued.
    busy_.store(true);
    pending_.store(false);
    ScanAll();
    busy_.store(false);
  }
}

void TThreadAllScan::ScanAll() {
  if (source_.resetIndexedFiles) source_.resetIndexedFiles();
  currentIndex_.store(0);
  PostProgress(0);
  bridge_.Post([link = link_] {
    if (AllScanView* view = link->View()) view->ShowScan();
  });
  // A Cancel left over from an earlier scan never cancels this one.
  state_->cancel.store(false);
  link_->TakeCancelRequest();
  // slotCount is called on every pass, so a table that shrinks or grows mid-scan moves where the
  // loop ends.
  for (int64_t index = 0; index < source_.slotCount(); ++index) {
    if (link_->TakeCancelRequest()) state_->cancel.store(true);
    if (state_->cancel.load() || state_->terminated.load()) break;
    currentIndex_.store(index);
    // terminated is passed as stop, so Terminate cuts the folder short, while a cancel waits for
    // the folder's end.
    source_.scanFolder(index, state_->terminated);
    PostProgress(index);
  }
  bridge_.Post([link = link_] {
    if (AllScanView* view = link->View()) view->HideScan();
  });
}

void TThreadAllScan::PostProgress(int64_t index) {
  const int64_t files = source_.indexedFiles ? source_.indexedFiles() : 0;
  bridge_.Post([state = state_, link = link_, index, files] {
    // A post that runs after Terminate skips the view, even when one is still attached.
    if (state->terminated.load()) return;
    if (AllScanView* view = link->View()) view->ShowProgress(index, files);
  });
}

}  // namespace harlowen
