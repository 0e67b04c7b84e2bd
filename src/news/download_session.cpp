#include "news/download_session.h"

#include <algorithm>
#include <map>
#include <optional>
#include <thread>

#include "articles/group_table.h"
#include "articles/header_record.h"
#include "articles/open_sets.h"
#include "articles/work_handout.h"
#include "news/connection_hand_over.h"
#include "news/download_fault.h"
#include "news/posts_left.h"
#include "news/waiting_parts.h"

namespace harlowen {

bool AnyBlockInWork(std::span<TMsgDownloader* const> workers) {
  return std::any_of(workers.begin(), workers.end(), [](const TMsgDownloader* w) { return w != nullptr && w->inWork(); });
}

bool PrepareDownloadStart(const std::function<bool()>& blockInWork) {
  GroupClearAllScanned();
  ClearDownloadFault();
  // What a stop or a failure left unfinished is fetched by this Start (a block in work keeps
  // its articles, and refuses the rewind: the posts stay said to be left).
  const uint64_t leftMark = PostsLeftMark();
  if (!GroupRewindToStoredPlace(blockInWork)) return false;
  ClearPostsLeftAt(leftMark);
  return true;
}

TDownloadSession::TDownloadSession(const WorkerServices& services) {
  header_ = std::make_unique<THeaderDownloader>(services);
  header_->stopped = true;
  header_->workerNumber = 0;
  for (int n = 1; n <= kMessageWorkers; ++n) {
    auto& worker = workers_[static_cast<size_t>(n - 1)];
    worker = std::make_unique<TMsgDownloader>(services);
    worker->stopped = true;
    worker->workerNumber = n;
  }
  header_->setBlockInWork([this] { return BlockInWork(); });
}

bool TDownloadSession::BlockInWork() const {
  std::array<TMsgDownloader*, kMessageWorkers> workers{};
  for (size_t i = 0; i < workers.size(); ++i) workers[i] = workers_[i].get();
  return AnyBlockInWork(workers);
}

TDownloadSession::~TDownloadSession() { Terminate(); }

void TDownloadSession::Start() {
  PrepareDownloadStart([this] { return BlockInWork(); });
  header_->paused = false;
  header_->stopped = false;
  header_->rescanNow();
  // A pass under way now may have seen the groups still scanned: the next one serves Start.
  rescanAtStart_ = header_->rescansAsked.load();
  for (auto& worker : workers_) {
    worker->paused = false;
    worker->stopped = false;
  }
  // The threads run from the first Start on (Start of a running thread does nothing).
  header_->Start();
  for (auto& worker : workers_) worker->Start();
  header_->wakeWorkers();
}

void TDownloadSession::Stop() {
  header_->stopRequested = true;
  for (auto& worker : workers_) worker->stopRequested = true;
  header_->wakeWorkers();
}

void TDownloadSession::SetPaused(bool on) {
  header_->paused = on;
  for (auto& worker : workers_) worker->paused = on;
  header_->wakeWorkers();
}

bool TDownloadSession::WaitUntilDone(std::chrono::milliseconds bound) {
  const auto deadline = std::chrono::steady_clock::now() + bound;
  auto waitFor = [&](auto done) {
    while (!done()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
  };
  if (!waitFor([&] { return header_->rescansServed.load() >= rescanAtStart_; })) return false;
  int running = std::min(header_->threadCount(), kMessageWorkers);
  // A file finished after its worker last looked may have let work go (a set that waited for
  // its copies): done is a round in which every worker was idle from the start, looked once
  // more and took nothing.
  for (;;) {
    bool busy = false;
    int64_t taken = 0;
    std::array<int64_t, kMessageWorkers> polls{};
    for (int i = 0; i < running; ++i) {
      const TMsgDownloader& w = *workers_[static_cast<size_t>(i)];
      busy = busy || w.inWork();
      taken += w.blocksTaken.load();
      polls[static_cast<size_t>(i)] = w.emptyPolls.load();
    }
    // Each must look once more from here on: at once, not at the end of its wait.
    header_->wakeWorkers();
    for (int i = 0; i < running; ++i) {
      TMsgDownloader& w = *workers_[static_cast<size_t>(i)];
      int64_t before = polls[static_cast<size_t>(i)];
      // A worker stopped (by a download folder that cannot be written) takes nothing more.
      if (!waitFor([&] { return (w.emptyPolls.load() > before || w.stopped.load()) && !w.inWork(); }))
        return false;
    }
    for (int i = 0; i < running; ++i) taken -= workers_[static_cast<size_t>(i)]->blocksTaken.load();
    if (!busy && taken == 0) return true;
  }
}

std::string TDownloadSession::Unfinished() const {
  if (std::optional<DownloadFault> fault = CurrentDownloadFault()) return DownloadFaultText(*fault);
  const std::map<int32_t, int64_t> stored = GroupStoredPointers();
  std::string left;
  GroupHold hold;
  for (int i = 0; i < GroupCount(); ++i) {
    GroupRecord* record = GroupAtIndex(i);
    if (record == nullptr || record->enable == 0) continue;
    int64_t pending = 0;
    const int64_t waiting = GroupWaitingParts(*record);
    if (record->headers != nullptr) {
      for (HeaderRecord* h = record->headers->FirstHeader(); h != nullptr; h = NextHeader(h)) {
        pending += !HeaderIsWaiting(h) && (h->stateFlags & kHeaderProcessed) == 0;
      }
    }
    auto it = stored.find(record->id);
    const bool held = it != stored.end() && GroupHasHolds(record->id);
    if (pending == 0 && !held && waiting == 0) continue;
    if (!left.empty()) left += "; ";
    left += std::string(record->name != nullptr ? record->name : "") + ": ";
    if (pending > 0 || held) {
      left += held ? "articles after " + std::to_string(it->second) + " are left for the next run"
                   : std::to_string(pending) + " articles were not fetched";
      if (waiting > 0) left += ", and ";
    }
    // Parts of posts still coming in (or cut off by the header transfer) are fetched whole later.
    left += WaitingPartsText(waiting);
  }
  return left;
}

int64_t TDownloadSession::FirstBlockMs() const {
  int64_t first = -1;
  for (const auto& worker : workers_) {
    int64_t at = worker->firstBlockMs.load();
    if (at >= 0 && (first < 0 || at < first)) first = at;
  }
  return first;
}

void TDownloadSession::Terminate() {
  if (header_) header_->Terminate();
  for (auto& worker : workers_) {
    if (worker) worker->Terminate();
  }
}

}  // namespace harlowen
