#pragma once
// THeaderDownloader: the one worker (number 0) that fetches the overview lines of every enabled
// group into the group table, one connection per pass, borrowing a message worker's connection
// when all the configured ones are in use. It polls every 500 ms, or at once when woken
// (worker_wake.h), and wakes the message workers as each group's headers arrive. Start
// (rescanNow) makes the next cycle scan every enabled group again, and with continual scanning
// on the groups are scanned again about a minute after a pass that found nothing left to scan.
#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <unordered_set>

#include "news/window_controls.h"
#include "news/worker.h"

namespace harlowen {

class THeaderDownloader : public TGroupScanWorker {
 public:
  // The worker looks every this often, or at once when woken.
  static constexpr int kCycleMs = 500;
  // With continual scanning, every group is scanned again this long (on the workers' clock)
  // after the end of a pass that scanned one: a minute, however often the worker is woken.
  static constexpr int64_t kRescanMs = 60000;
  static constexpr int kForceRescan = 999;
  static constexpr int64_t kWaitingRecountMs = 2000;

  explicit THeaderDownloader(const WorkerServices& services);
  ~THeaderDownloader() override;

  // The main window's status label and refused-connection notice; set before Start.
  void setStatusLabel(LabelControl* label) { label_ = label; }
  void setRefusedNotice(RefusedConnectionNotice* notice) { refusedNotice_ = notice; }
  // Answers whether a message worker has a block in work (asked under the group lock). Without
  // it, posts the message workers could not fetch wait for Start.
  void setBlockInWork(std::function<bool()> inWork) { blockInWork_ = std::move(inWork); }
  // Formats the status text and shows it in the label (queued to the window thread).
  void setStatusText(const char* format, ...) __attribute__((format(printf, 2, 3)));
  const std::string& statusText() const { return statusText_; }

  // One pass over the group table; answers the number of groups scanned.
  int downloadAll();
  // Scans the next enabled group not yet scanned in this pass; false when none is left.
  bool downloadNext();
  void downloadGroup();

  // Window thread: rescan every group at the next cycle.
  void rescanNow() override {
    idleCounter.store(kForceRescan);
    rescansAsked.fetch_add(1);
    wakeWorkers();
  }

  // Cycles since the last pass that scanned a group (counted with continual scanning on).
  std::atomic<int> idleCounter{0};
  // Passes that scanned at least one group, and every pass ended (its connection request
  // withdrawn): a driver without windows waits on these for the headers.
  std::atomic<int64_t> scanningPasses{0};
  std::atomic<int64_t> passesEnded{0};
  // rescanNow() calls so far, and how many of them a pass that ended has served (the pass
  // began after the call and saw every group unscanned).
  std::atomic<int64_t> rescansAsked{0};
  std::atomic<int64_t> rescansServed{0};

  void onXoverFlush() override;
  void onXoverProgress() override;
  void onConnecting() override;
  void onConnected() override;
  void onSelectingGroup() override;
  void onConnectionRefused() override;
  // Shown at once, and kept in the status line between passes (in place of "(idle)") until a
  // pass that scans a group goes through without one. A download stopped for its folder
  // (download_fault.h) is shown there in its place until the next Start.
  void onFailure(const std::string& text) override;
  virtual bool continualScan();

 protected:
  void Execute() override;
  void showState() override;

 private:
  LabelControl* label_ = nullptr;
  RefusedConnectionNotice* refusedNotice_ = nullptr;
  // Header thread: with continual scanning, after a pass that reached the server, the posts the
  // message workers could not fetch (posts_left.h) are made pending again, once no block is
  // in work.
  void fetchPostsLeft();
  // Header thread: the parts of posts still coming in that wait (waiting_parts.h), counted
  // again after headers changed, at most every kWaitingRecountMs (a walk of every header);
  // the debug window hears of each new count, the Message Log of each set that waits.
  int64_t waitingParts();

  std::string statusText_;
  std::string passFailure_;  // the last failure of the pass in hand
  std::string failure_;      // the last failure of the last pass that scanned a group
  std::function<bool()> blockInWork_;
  std::optional<uint64_t> fetchLeftAt_;  // the posts-left mark taken before that pass
  int64_t lastScanMs_ = 0;               // when the last pass that scanned a group ended
  int64_t waitingMark_ = -1;             // the header change counter at the last count
  int64_t waitingCountedMs_ = -1;
  int64_t waitingParts_ = 0;
  std::unordered_set<const HeaderRecord*> waitingSetsSaid_;  // identities only
};

}  // namespace harlowen
