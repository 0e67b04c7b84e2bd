#pragma once
// The download workers of the main window without the window: the header worker and the four
// message workers, created stopped, started together as the Start button does, and waited for
// until the headers of the enabled groups are in and nothing is left to fetch. The headless
// download driver and the end-to-end tests run the engine through it.
#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>

#include "news/header_downloader.h"
#include "news/msg_downloader.h"

namespace harlowen {

// A message worker has a block in work, or files of one not yet named (null ones are skipped):
// the articles it holds must not be made pending again.
bool AnyBlockInWork(std::span<TMsgDownloader* const> workers);

// What Start does before the workers go, in the program as in the session: every enabled group
// is scanned again, a stopped download is cleared, and what a stop or a failure left is made
// pending again (GroupRewindToStoredPlace), unless `blockInWork` answers true; only then are
// the posts left no longer said to be left. False when the rewind was refused.
bool PrepareDownloadStart(const std::function<bool()>& blockInWork);

class TDownloadSession {
 public:
  static constexpr int kMessageWorkers = 4;

  // The workers are made stopped; their threads run from the first Start. Panels and labels
  // are given to them before that.
  explicit TDownloadSession(const WorkerServices& services);
  ~TDownloadSession();
  TDownloadSession(const TDownloadSession&) = delete;
  TDownloadSession& operator=(const TDownloadSession&) = delete;

  THeaderDownloader& header() { return *header_; }
  // n = 1 to 4.
  TMsgDownloader& messageWorker(int n) { return *workers_[static_cast<size_t>(n - 1)]; }

  // Start: every enabled group is scanned again and every worker may work.
  void Start();
  // AnyBlockInWork of its message workers.
  bool BlockInWork() const;
  // Stop: a graceful stop request to every worker.
  void Stop();
  // Pause (on) or resume (off) every worker.
  void SetPaused(bool on);
  // Waits until the header pass that Start asked for has ended and every message worker that
  // may run has since found nothing to hand out. False when `bound` passed first.
  bool WaitUntilDone(std::chrono::milliseconds bound);
  // After WaitUntilDone: empty when everything the headers offered was fetched (or is gone from
  // the server, or was refused by the filters); else what is left for the next run, parts of
  // posts still coming in among it.
  std::string Unfinished() const;
  // When (on the workers' clock) the first block of any message worker began; -1 before.
  int64_t FirstBlockMs() const;
  // Stops every worker and waits for them to end.
  void Terminate();

 private:
  std::unique_ptr<THeaderDownloader> header_;
  std::array<std::unique_ptr<TMsgDownloader>, kMessageWorkers> workers_;
  int64_t rescanAtStart_ = 0;
};

}  // namespace harlowen
