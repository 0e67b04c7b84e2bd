#pragma once
// The scan of all category folders: a thread that, on request, rebuilds the indexes of every
// category one folder after the other, and the window that shows how far it got. The thread
// reaches the window only through UiBridge::Post; the window may be gone by then, so each post
// goes through the link both share and does nothing once the window has detached.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <semaphore>
#include <thread>

namespace harlowen {

class UiBridge;

// The scan window as the thread sees it. Every call runs on the window thread.
class AllScanView {
 public:
  virtual ~AllScanView() = default;
  virtual void ShowScan() = 0;
  virtual void HideScan() = 0;
  // `currentIndex`: the slot of the category scanned last; `indexedFiles`: files entered since
  // the scan began.
  virtual void ShowProgress(int64_t currentIndex, int64_t indexedFiles) = 0;
};

// What the scan window and its thread share.
class AllScanLink {
 public:
  // Window thread: the window attaches when built and detaches before it goes.
  void Attach(AllScanView* view) { view_ = view; }
  void Detach() { view_ = nullptr; }
  AllScanView* View() const { return view_; }
  // The window's Cancel (any thread). The thread takes it between folders, so it acts after
  // the folder in hand, however late the window thread runs the posted progress.
  void RequestCancel() { cancelRequested_.store(true); }
  bool TakeCancelRequest() { return cancelRequested_.exchange(false); }

 private:
  AllScanView* view_ = nullptr;  // Window thread only.
  std::atomic<bool> cancelRequested_{false};
};

class TThreadAllScan {
 public:
  // Where the folders come from: the category table's slot count (read afresh before each
  // folder) and the full scan of one slot, which stops early when `stop` is set.
  struct Source {
    std::function<int64_t()> slotCount;
    std::function<void(int64_t slot, const std::atomic<bool>& stop)> scanFolder;
    // The indexed-files counter shown as progress, and its reset at the start of a scan.
    std::function<int64_t()> indexedFiles;
    std::function<void()> resetIndexedFiles;
  };
  // The category table's own source.
  static Source CategoryTable();

  // `bridge` and `link` must outlive the thread (the link is shared with the posts still queued).
  TThreadAllScan(UiBridge& bridge, std::shared_ptr<AllScanLink> link, bool createSuspended = false,
                 Source source = CategoryTable());
  // Terminate() and Join().
  ~TThreadAllScan();
  TThreadAllScan(const TThreadAllScan&) = delete;
  TThreadAllScan& operator=(const TThreadAllScan&) = delete;

  // Starts a thread made suspended; nothing when it runs already.
  void Start();
  // Asks for one full scan unless one runs (then the request is dropped: answers false).
  // Requests made while the thread has not yet woken count as one.
  bool RequestScan();
  // Ends the thread after the file in hand; it wakes from its wait for this.
  void Terminate();
  // Waits for the thread to end (Terminate first).
  void Join();

  bool Busy() const { return busy_.load(); }
  bool Cancelled() const { return state_->cancel.load(); }
  bool Terminated() const { return state_->terminated.load(); }
  int64_t CurrentIndex() const { return currentIndex_.load(); }

 private:
  // Shared with the posted window work, which may run after the thread object is gone.
  struct State {
    std::atomic<bool> terminated{false};
    std::atomic<bool> cancel{false};
  };

  void Execute();
  void ScanAll();
  void PostProgress(int64_t index);

  UiBridge& bridge_;
  const std::shared_ptr<AllScanLink> link_;
  const std::shared_ptr<State> state_ = std::make_shared<State>();
  const Source source_;
  std::counting_semaphore<1024> requests_{0};
  std::atomic<bool> busy_{false};
  std::atomic<bool> pending_{false};
  std::atomic<int64_t> currentIndex_{0};
  std::thread thread_;
};

}  // namespace harlowen
