#pragma once
// The download workers of the main window without the window: the header worker and the four
// message workers, created stopped, started together as the Start button does, and waited for
// until the headers of the enabled groups are in and nothing is left to fetch. The headless
// download driver and the end-to-end tests run the engine through it.
#include <array>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "news/header_downloader.h"
#include "news/msg_downloader.h"

namespace harlowen {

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
