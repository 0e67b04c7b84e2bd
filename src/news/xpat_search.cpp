/*
 * Runs pattern searches for the search window on a worker thread. StartSearch, on the window
 * thread, records the pattern, header and a request count under runMutex_; each turn of Execute
 * reads that state under the same lock, copies what a new search needs into the run fields, and
 * runs SearchAll outside the lock so the window is never held up by a search. SearchAll walks the
 * enabled groups through SearchGroup, gathering failures that onFailure records. Captions, list
 * rows and the refused-connection notice all reach the window through callOnWindow; ShowCaption
 * skips a caption equal to the last one.
 */
#include "news/xpat_search.h"

#include <cstdarg>
#include <cstdio>
#include <limits>
#include <vector>

#include "articles/config.h"
#include "articles/group_table.h"
#include "news/nntp_text.h"
#include "news/status_reports.h"
#include "news/window_controls.h"
#include "platform/window_target.h"

namespace harlowen {

TXPat::TXPat(const WorkerServices& services) : TGroupScanWorker(services) {}

TXPat::~TXPat() { Terminate(); }

void TXPat::StartSearch(std::string_view pattern, std::string_view headerName) {
  std::lock_guard lock(runMutex_);
  pattern_.assign(pattern);
  headerName_.assign(headerName);
  // Execute takes every request counted so far in one go, so Searches made before the worker looks
  // run once, with the latest pattern: requested_ 3 and taken_ 1 give one search, and taken_
  // becomes 3.
  ++requested_;
  paused = false;
  stopped = false;
  wakeWorkers();
}

void TXPat::StopSearch() {
  stopped = true;
  hardStop();
}

void TXPat::Execute() {
  enum class Cycle { kStopped, kPaused, kSearch, kIdle };
  while (!Terminated()) {
    // Taken before the request state is read, so a StartSearch landing after that read still ends
    // the wait at the bottom of the loop.
    uint64_t mark = wakeMark();
    Cycle cycle = Cycle::kIdle;
    bool announce = false;
    {
      std::lock_guard lock(runMutex_);
      // A stop outranks a pause, and a pause outranks a waiting search.
      if (stopped.load()) {
        cycle = Cycle::kStopped;
        // A Search overtaken by a Stop before it began still gets its answer.
        announce = taken_ < requested_;
        // A stop drops every request still waiting, not just one.
        taken_ = requested_;
      } else if (paused.load()) {
        cycle = Cycle::kPaused;
      } else if (taken_ < requested_) {
        cycle = Cycle::kSearch;
        taken_ = requested_;
        runPattern_ = pattern_;
        runHeader_ = headerName_;
      }
    }
    switch (cycle) {
      case Cycle::kStopped:
        state = kStateStopped;
        // A Search cancelled by the stop also drops what the previous search left on the label, so
        // the stopped state shows.
        if (announce) restingCaption_.clear();
        break;
      case Cycle::kPaused:
        state = kStatePaused;
        break;
      case Cycle::kSearch:
        state = kStateWorking;
        setStatus(kStatThroughputBase + workerNumber, 0);
        restingCaption_.clear();
        // Runs without runMutex_, so StartSearch and StopSearch are never blocked by a search in
        // progress.
        SearchAll();
        // Its rate shows in the header download's place: zeroed after a search only, as an
        // idle search window must not keep wiping the header download's figure.
        setStatus(kStatThroughputBase + workerNumber, 0);
        announce = true;
        state = kStateIdle;
        break;
      case Cycle::kIdle:
        state = kStateIdle;
        break;
    }
    // Sent after each search and after a stop that cancelled a waiting Search, so each Search is
    // answered once.
    if (announce) notifyWindow(window_, kWorkerDoneMessage, false);
    checkStopRequest();
    showState();
    if (!waitForWake(500, mark)) break;
  }
}

void TXPat::SearchAll() {
  // Refused once here, before any connection, rather than by every group's XPAT.
  constexpr int64_t kWidest = std::numeric_limits<int64_t>::max();
  // With both ends at the largest int64 the command is as long as any group's range could make it,
  // so this one check covers every group.
  std::string problem = CommandProblem(XpatCommand(runHeader_, kWidest, kWidest, runPattern_));
  if (!problem.empty()) {
    log("Search not sent: %s", problem.c_str());
    reportError(kCommandRefused, "doXpat", "Search not sent: %s", problem.c_str());
    restingCaption_ = "Search not sent: " + problem;
    return;
  }
  const uint64_t rowsBefore = rowsAdded_;
  int searched = 0;
  int failed = 0;
  std::string why;
  for (groupIndex = 0; groupIndex < GroupCount(); ++groupIndex) {
    if (GroupIsEnabled(groupIndex) && !stopped.load() && !Terminated()) {
      // Cleared for each group so that only a failure reported by onFailure during this group
      // counts against it.
      failure_.clear();
      SearchGroup(groupIndex);
      ++searched;
      if (!failure_.empty()) {
        ++failed;
        why = failure_;
      }
    }
    // Called for disabled groups too, so a stop request is still checked while the rest of the
    // table is skipped.
    checkStopRequest();
  }
  closeConnection();
  releaseConnectionRequest();
  // Said until the next search: "(idle)" would pass for a search that found nothing.
  if (failed == 0) return;
  // Only the last group's reason is kept: 1 failure among 3 groups searched gives "Search failed
  // in 1 of 3 groups: " and that reason.
  restingCaption_ = failed == searched ? "Search failed: " + why
                                       : "Search failed in " + std::to_string(failed) + " of " +
                                             std::to_string(searched) + " groups: " + why;
  // Added only when earlier searches put rows on the list and this one added none.
  if (rowsBefore > 0 && rowsAdded_ == rowsBefore) restingCaption_ += " (the rows listed are from earlier searches)";
}

void TXPat::SearchGroup(int index) {
  if (stopped.load() || Terminated()) return;
  WorkerGroup group;
  if (!WorkerGroupAtIndex(index, &group)) return;
  if (!ensureConnected(group, kAlwaysSelectGroup)) return;
  setStatusText("Performing Pattern Search");
  doXpat(runHeader_, runPattern_);
  if (connected) {
    setStatusText("Successful completion of %s", group.name.c_str());
  } else {
    // Lost during XPAT: closed so the next group connects again.
    closeConnection();
  }
}

void TXPat::onXpatLine(std::string_view line) {
  std::string_view text;
  // Lines that do not parse are dropped; hitNumber and hitText then keep the previous hit.
  if (!ParseXpatHit(line, &hitNumber, &text)) return;
  hitText.assign(text);
  if (results_ == nullptr) return;
  const std::vector<std::string> row = {group().name, std::to_string(hitNumber), hitText};
  ListViewControl* results = results_;
  callOnWindow([&] { results->AddRow(row); });
  ++rowsAdded_;
}

void TXPat::setStatusText(const char* format, ...) {
  char text[1028];
  va_list args;
  va_start(args, format);
  // vsnprintf truncates a longer caption to fit the buffer.
  vsnprintf(text, sizeof text, format, args);
  va_end(args);
  ShowCaption(text);
}

void TXPat::ShowCaption(std::string text) {
  // The same caption again would only cost the window thread a call.
  if (label_ == nullptr || text == statusText_) return;
  statusText_ = std::move(text);
  LabelControl* label = label_;
  const std::string& caption = statusText_;
  callOnWindow([&] { label->SetCaption(caption); });
}

// A caption left by the last search takes the place of the state's own text until the next search
// clears it.
void TXPat::showState() { ShowCaption(restingCaption_.empty() ? std::string(stateText()) : restingCaption_); }

void TXPat::onConnecting() { setStatusText("Connecting to %s", group().server.c_str()); }

void TXPat::onConnected() { setStatusText("Connected to %s", group().server.c_str()); }

void TXPat::onSelectingGroup() { setStatusText("Selecting group %s", group().name.c_str()); }

void TXPat::onFailure(const std::string& text) {
  // Kept for SearchAll, which counts the group as failed.
  failure_ = text;
  setStatusText("%s", text.c_str());
}

void TXPat::onConnectionRefused() {
  // Without a notice set by the window, a refusal only reaches the caption through onFailure, if
  // that is called.
  if (refusedNotice_ == nullptr) return;
  RefusedConnectionNotice* notice = refusedNotice_;
  const std::string& reply = replyLine();
  callOnWindow([&] { notice->ShowRefused(reply); });
}

}  // namespace harlowen
