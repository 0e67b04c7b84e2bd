#include "articles/open_sets.h"

#include <algorithm>
#include <atomic>
#include <map>
#include <vector>

#include "articles/header_analysis.h"

namespace harlowen {

namespace {

// Group id -> the headers made to wait since its last transfer ended; one taken back since
// (by the hand-out, or a pointer set by hand) has another queued word now.
std::map<int32_t, std::vector<HeaderRecord*>>& Waiting() {
  static auto* waiting = new std::map<int32_t, std::vector<HeaderRecord*>>;
  return *waiting;
}

// Some group has an entry above: asked without the lock by every hand-out in the other orders.
std::atomic<bool> anyWaiting{false};

}  // namespace

void GroupNoteOverviewEnd(int32_t id, bool complete, int64_t last) {
  GroupHold hold;
  GroupRecord* record = GroupFindById(id);
  if (record == nullptr) return;
  // The lines come in article order: a cut transfer brought everything up to its last line.
  const int64_t through = complete ? last : std::min(last, record->highestSeen);
  record->overviewThrough = std::max(record->overviewThrough, through);
  record->overviewCut = !complete;
  GroupStopWaiting(id);
}

bool SetMayStillGrow(const GroupRecord& record, const HeaderRecord* head, int64_t now) {
  if (!HeaderIsIncomplete(head)) return false;
  // Parts posted again: what they lack is in the post they repeat, not still to come.
  if (head->repost > 0) return false;
  int64_t newest = 0;
  int64_t newestDate = -1;
  for (const HeaderRecord* h = head; h != nullptr; h = h->nextInSet) {
    newest = std::max(newest, h->number);
    if (h->date >= 0) newestDate = std::max<int64_t>(newestDate, h->date);
  }
  const bool passed = record.overviewThrough - newest >= kOpenSetPassedBy;
  // Its other parts may lie past the cut, whatever its age: the next transfer tells.
  if (record.overviewCut) return !passed;
  if (passed) return false;
  // Without a date its age is unknown: judged as it stands.
  return newestDate >= 0 && now - newestDate < kOpenSetAgeSeconds;
}

void SetWait(HeaderRecord* head) {
  GroupHold hold;
  for (HeaderRecord* h = head; h != nullptr; h = h->nextInSet) {
    if (h->queued != 0) continue;
    HeaderSetQueued(h, kQueuedWaiting);
    Waiting()[h->groupId].push_back(h);
    anyWaiting.store(true);
  }
}

void SetStopWaiting(HeaderRecord* head) {
  GroupHold hold;
  for (HeaderRecord* h = head; h != nullptr; h = h->nextInSet) {
    if (HeaderIsWaiting(h)) HeaderSetQueued(h, 0);
  }
}

void GroupStopWaiting(int32_t id) {
  GroupHold hold;
  auto found = Waiting().find(id);
  if (found == Waiting().end()) return;
  for (HeaderRecord* h : found->second) {
    if (HeaderIsWaiting(h)) HeaderSetQueued(h, 0);
  }
  Waiting().erase(found);
  anyWaiting.store(!Waiting().empty());
}

void GroupsStopWaiting() {
  if (!anyWaiting.load()) return;
  GroupHold hold;
  while (!Waiting().empty()) GroupStopWaiting(Waiting().begin()->first);
}

}  // namespace harlowen
