#include "news/header_downloader.h"

#include <cstdarg>
#include <optional>

#include "articles/config.h"
#include "articles/group_table.h"
#include "articles/open_sets.h"
#include "articles/work_handout.h"
#include "news/download_fault.h"
#include "news/posts_left.h"
#include "news/status_reports.h"
#include "news/waiting_parts.h"
#include "news/worker_clock.h"

namespace harlowen {

THeaderDownloader::THeaderDownloader(const WorkerServices& services) : TGroupScanWorker(services) {}

THeaderDownloader::~THeaderDownloader() { Terminate(); }

void THeaderDownloader::setStatusText(const char* format, ...) {
  va_list args;
  va_start(args, format);
  formatCaption(label_, statusText_, format, args);
  va_end(args);
}

void THeaderDownloader::showState() {
  const int now = state.load();
  const bool resting = now == kStateIdle || now == kStateStopped;
  // A stopped download outweighs a failed pass: nothing is fetched until it is seen to.
  if (std::optional<DownloadFault> fault = CurrentDownloadFault(); fault && resting) {
    setStatusText("%s", DownloadFaultText(*fault).c_str());
  } else if (std::optional<std::string> left = PostsLeftText(); left && resting) {
    // Posts the message workers could not fetch: "(idle)" would say everything new was.
    setStatusText("%s", left->c_str());
  } else if (!failure_.empty() && resting) {
    setStatusText("%s", failure_.c_str());
  } else if (const int64_t waiting = now == kStateIdle ? waitingParts() : 0; waiting > 0) {
    // "(idle)" would say that everything new was fetched.
    setStatusText("%s", WaitingPartsText(waiting).c_str());
  } else {
    setStatusText("%s", stateText());
  }
}

int64_t THeaderDownloader::waitingParts() {
  const int64_t mark = HeaderChangeCounter();
  const int64_t nowMs = clock().NowMs();
  if (mark == waitingMark_ || (waitingCountedMs_ >= 0 && nowMs - waitingCountedMs_ < kWaitingRecountMs)) {
    return waitingParts_;
  }
  waitingMark_ = mark;
  waitingCountedMs_ = nowMs;
  const int64_t parts = WaitingParts();
  if (parts > 0 && parts != waitingParts_) {
    log("%s", WaitingPartsText(parts).c_str());
    // The Message Log names each set once, however often it waits again.
    GroupHold hold;
    for (const HeaderRecord* head : WaitingSets()) {
      if (waitingSetsSaid_.insert(head).second) addMessageLog(head, kLogWaiting, "");
    }
  }
  waitingParts_ = parts;
  return parts;
}

void THeaderDownloader::onFailure(const std::string& text) {
  passFailure_ = text;
  setStatusText("%s", text.c_str());
}

void THeaderDownloader::Execute() {
  while (!Terminated()) {
    uint64_t mark = wakeMark();
    // Read before the rescan below: a call counted here has set the counter it tests.
    int64_t asked = rescansAsked.load();
    if (idleCounter.load() >= kForceRescan || (continualScan() && clock().NowMs() - lastScanMs_ >= kRescanMs)) {
      idleCounter.store(0);
      lastScanMs_ = clock().NowMs();
      GroupClearAllScanned();
    }
    setStatus(kStatThroughputBase + workerNumber, 0);
    if (stopped.load()) {
      state.store(kStateStopped);
    } else if (paused.load()) {
      state.store(kStatePaused);
    } else {
      state.store(kStateWorking);
      const uint64_t leftMark = PostsLeftMark();
      int scanned = downloadAll();
      if (scanned > 0) {
        idleCounter.store(0);
        lastScanMs_ = clock().NowMs();
      }
      // A rescan of its own that reached the server again, with no message worker failing
      // meanwhile: what they could not fetch is fetched now, as Start would.
      if (scanned > 0 && passFailure_.empty() && continualScan() && PostsLeft()) fetchLeftAt_ = leftMark;
      fetchPostsLeft();
      state.store(kStateIdle);
      releaseConnectionRequest();
      passesEnded.fetch_add(1);
      rescansServed.store(asked);
    }
    bool wasStopped = stopped.load();
    checkStopRequest();
    showState();
    // A stop that came during this cycle shows at the next one, at once.
    if (!wasStopped && stopped.load()) continue;
    bool woken = false;
    if (!waitForWake(kCycleMs, mark, &woken)) break;
    // The rescan comes by the clock: wake-ups neither bring it forward nor put it off.
    if (continualScan() && !woken) idleCounter.fetch_add(1);
  }
}

int THeaderDownloader::downloadAll() {
  int scanned = 0;
  passFailure_.clear();
  while (downloadNext()) ++scanned;
  closeConnection();
  if (scanned > 0) {
    scanningPasses.fetch_add(1);
    failure_ = passFailure_;
  }
  return scanned;
}

bool THeaderDownloader::downloadNext() {
  for (groupIndex = 0; groupIndex < GroupCount(); ++groupIndex) {
    // Tested and marked under one hold of the lock: the window may reorder the table meanwhile.
    bool take = false;
    if (GroupRecord* record = GroupLockAtIndex(groupIndex)) {
      if (record->enable != 0 && record->scanned == 0) {
        record->scanned = 1;
        take = true;
      }
      GroupUnlock();
    }
    if (take) {
      downloadGroup();
      return true;
    }
    checkStopRequest();
  }
  return false;
}

void THeaderDownloader::downloadGroup() {
  // A stop leaves the rest of the pass marked scanned; they are fetched after the next rescan.
  if (stopped.load()) return;
  WorkerGroup group;
  if (!WorkerGroupAtIndex(groupIndex, &group)) return;
  if (!ensureConnected(group, kAlwaysSelectGroup)) {
    // What came since the last transfer is not known.
    GroupNoteOverviewEnd(group.id, false, 0);
    return;
  }
  bool complete = true;
  if (rangeLast >= rangeFirst && rangeFirst != 0) {
    setStatusText("Loading XOver Headers: %s (%lld-%lld)", group.name.c_str(), static_cast<long long>(rangeFirst),
                  static_cast<long long>(rangeLast));
    // A transfer cut is noted by doXover itself; one refused before it began is noted here.
    complete = doXover();
    if (!complete) GroupNoteOverviewEnd(group.id, false, 0);
  } else {
    GroupNoteOverviewEnd(group.id, true, rangeLast);
  }
  // A transfer that was broken off or stopped is no completion, even if the socket survived.
  if (complete && connected) {
    setStatusText("Successful completion of %s", group.name.c_str());
  } else {
    closeConnection();
  }
}

void THeaderDownloader::onXoverFlush() {
  TGroupScanWorker::onXoverFlush();
  // The group's headers are in the table: idle message workers take them at once.
  wakeWorkers();
}

void THeaderDownloader::onXoverProgress() {
  if (overviewLineCount > 0 && overviewLineCount % 100 == 0)
    setStatusText("%lld headers downloaded", static_cast<long long>(overviewLineCount));
}

void THeaderDownloader::onConnecting() { setStatusText("Connecting to %s", group().server.c_str()); }
void THeaderDownloader::onConnected() { setStatusText("Connected to %s", group().server.c_str()); }
void THeaderDownloader::onSelectingGroup() { setStatusText("Selecting group %s", group().name.c_str()); }

void THeaderDownloader::fetchPostsLeft() {
  if (!fetchLeftAt_) return;
  // A message worker failed again since (or Start has seen to them): wait for the next rescan.
  if (!blockInWork_ || PostsLeftMark() != *fetchLeftAt_ || !PostsLeft() || DownloadFaultRaised()) {
    fetchLeftAt_.reset();
    return;
  }
  // Not while a block is in work: asked again at the next cycle.
  if (!GroupRewindToStoredPlace(blockInWork_)) return;
  ClearPostsLeftAt(*fetchLeftAt_);
  fetchLeftAt_.reset();
  log("The server answers again: fetching the posts left");
  wakeWorkers();
}

bool THeaderDownloader::continualScan() { return ConfigSnapshot()->continuallyScan; }

void THeaderDownloader::onConnectionRefused() {
  if (refusedNotice_ == nullptr) return;
  RefusedConnectionNotice* notice = refusedNotice_;
  postToWindow([notice, reply = replyLine()] { notice->ShowRefused(reply); }, false);
}

}  // namespace harlowen
