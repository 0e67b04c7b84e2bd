#include "articles/work_handout.h"

#include <algorithm>
#include <ctime>
#include <map>
#include <unordered_map>

#include "articles/header_analysis.h"
#include "articles/open_sets.h"
#include "articles/picked_list.h"

namespace harlowen {
namespace {

// Queues `member` and puts it last in the piece from `head` to `tail`.
void AppendToPiece(HeaderRecord* member, HeaderRecord*& head, HeaderRecord*& tail) {
  HeaderSetQueued(member, 1);
  member->workChain = nullptr;
  if (tail != nullptr) {
    tail->workChain = member;
  } else {
    head = member;
  }
  tail = member;
}

}  // namespace

HeaderRecord* HeaderQueueChain(HeaderRecord* first, HeaderLink HeaderRecord::*link, HeaderRecord* found) {
  if (first == nullptr || link == nullptr) {
    first = found;
    link = nullptr;
  } else {
    // Links are those of the last analysis; a header that arrived since belongs to no set yet.
    HeaderRecord* member = first;
    while (member != nullptr && member != found) member = member->*link;
    if (member == nullptr) {
      first = found;
      link = nullptr;
    }
  }
  HeaderRecord* head = nullptr;
  HeaderRecord* tail = nullptr;
  for (HeaderRecord* member = first; member != nullptr; member = link != nullptr ? static_cast<HeaderRecord*>(member->*link) : nullptr) {
    // A queued member is done or belongs to another thread's piece; its chain is not ours.
    if (member->queued != 0) continue;
    AppendToPiece(member, head, tail);
  }
  return head;
}

namespace {

// While its group's overview is still coming in, a header of a multi-part set whose later
// parts are not in yet: handed out now, the set would end incomplete.
bool WaitsForLaterParts(const GroupRecord& record, const HeaderRecord* header) {
  if (!record.overviewOpen) return false;
  const HeaderRecord* head = header->setHead != nullptr ? header->setHead : header;
  return HeaderIsIncomplete(head);
}

// A set is fetched in one block, so one whose missing parts may still come is marked waiting
// (fetched now, its file could never be finished and its later parts would come alone). One
// that no longer waits has its waiting members made pending again, so it is handed out whole.
// Answers whether the set waits.
bool MarkWaitingIfOpenSet(const GroupRecord& record, HeaderRecord* header, int64_t now) {
  HeaderRecord* head = header->setHead != nullptr ? header->setHead : header;
  SetStopWaiting(head);
  if (!SetMayStillGrow(record, head, now)) return false;
  SetWait(head);
  return true;
}

// Keeps the header out of this hand-out when its set's later parts are still coming in, or
// when its set waits as an open set (marked so here). Answers whether it was kept out.
bool KeepOutOfHandOut(const GroupRecord& record, HeaderRecord* header, int64_t now) {
  return WaitsForLaterParts(record, header) || MarkWaitingIfOpenSet(record, header, now);
}

// A run made into a piece: its members in run order, but each multi-part set's parts together
// at its first member's place and in part order, so a file begun in one part is continued by
// the next. Members queued already (done, another thread's, or waiting) are left out, and so
// is a set that waits for parts still to come.
HeaderRecord* QueueRun(const GroupRecord& record, HeaderRecord* first, HeaderRecord* found, int64_t now) {
  HeaderRecord* member = first;
  while (member != nullptr && member != found) member = member->runNext;
  if (member == nullptr) return HeaderQueueChain(nullptr, nullptr, found);
  HeaderRecord* head = nullptr;
  HeaderRecord* tail = nullptr;
  for (member = first; member != nullptr; member = member->runNext) {
    if (member->queued != 0 || KeepOutOfHandOut(record, member, now)) continue;
    HeaderRecord* setHead = member->setHead;
    if (setHead == nullptr || setHead->nextInSet == nullptr) {
      AppendToPiece(member, head, tail);
      continue;
    }
    // The set's parts by this poster; another poster's are another run's.
    for (HeaderRecord* part = setHead; part != nullptr; part = part->nextInSet) {
      if (part->queued == 0 && part->runFirst == member->runFirst) AppendToPiece(part, head, tail);
    }
  }
  return head;
}

}  // namespace

HeaderRecord* GroupNextToDownload(int mode) {
  if (mode == kDownloadPicked) {
    // Nothing judges a waiting set in this order: a picked one would never be taken.
    GroupsStopWaiting();
    return PickNextJob();
  }
  if (mode < kDownloadSequential || mode > kDownloadRuns) return nullptr;
  const int64_t now = OpenSetClock();
  GroupHold hold;
  for (int index = 0;; ++index) {
    GroupRecord* record = GroupAtIndex(index);
    if (record == nullptr) return nullptr;
    if (record->enable == 0) continue;
    HeaderRecord* const refreshed = HeaderNextPending(record->headers);
    HeaderRecord* pending = refreshed;
    while (pending != nullptr && (pending->queued != 0 || KeepOutOfHandOut(*record, pending, now)))
      pending = NextHeader(pending);
    if (pending == nullptr) continue;
    HeaderRecord* first;
    if (mode == kDownloadRuns) {
      first = QueueRun(*record, pending->runFirst, pending, now);
    } else {
      // One post at a time is its whole set: the parts of a file come to the thread that
      // writes it, one after the other.
      first = HeaderQueueChain(pending->setHead, &HeaderRecord::nextInSet, pending);
    }
    // The thread decides on the first header's rejected bit, so it must be current.
    if (first != refreshed) {
      HeaderUpdateDupFlag(first);
      HeaderUpdateFilterFlags(first);
      HeaderUpdateRejectFlag(first);
    }
    return first;
  }
}

void HeaderMarkProcessed(HeaderRecord* header) {
  if (header == nullptr) return;
  GroupHold hold;
  HeaderSetProcessed(header, true);
  GroupRecord* record = GroupFindById(header->groupId);
  if (record == nullptr) return;
  if (HeaderRecord* last = HeaderLastProcessed(record->headers)) GroupMovePointer(record, last->number);
}

void HeaderChainMarkProcessed(HeaderRecord* first, bool abort) {
  GroupHold hold;
  for (HeaderRecord* header = first; header != nullptr; header = header->workChain) {
    HeaderMarkProcessed(header);
    HeaderSetAbort(header, abort);
  }
}

namespace {

// Which headers are in a file not finished: one begun at the header, or at an earlier part of
// its set; the thread writing it holds the header, whose data went or goes into that file.
// Each set is walked once, the first time one of its parts is asked about.
class UnfinishedFiles {
 public:
  explicit UnfinishedFiles(int32_t groupId) : groupId_(groupId) {}

  bool Holds(HeaderRecord* header) {
    HeaderRecord* head = header->setHead != nullptr ? header->setHead : header;
    if (head == header && header->nextInSet == nullptr) return GroupFileHeldAt(groupId_, header->number);
    auto [set, fresh] = anyHeld_.try_emplace(head, false);
    if (fresh) {
      bool held = false;
      for (HeaderRecord* part = head; part != nullptr; part = part->nextInSet) {
        held = held || GroupFileHeldAt(groupId_, part->number);
        heldFrom_.emplace(part, held);
      }
      set->second = held;
    }
    if (!set->second) return false;
    // A header that arrived after its set's last analysis is in no set's walk.
    auto part = heldFrom_.find(header);
    return part == heldFrom_.end() || part->second;
  }

 private:
  int32_t groupId_;
  std::unordered_map<const HeaderRecord*, bool> anyHeld_;   // per set head
  std::unordered_map<const HeaderRecord*, bool> heldFrom_;  // per part: at or after a held one
};

// Sets the pointer and re-marks the headers (see GroupSetPointer); a header finished above the
// pointer stays done with.
void Repoint(GroupRecord* record, int64_t pointer) {
  record->pointer = pointer;
  if (record->headers == nullptr) return;
  UnfinishedFiles unfinished(record->id);
  for (HeaderRecord* header = record->headers->FirstHeader(); header != nullptr; header = NextHeader(header)) {
    bool processed = (header->stateFlags & kHeaderProcessed) != 0;
    if (header->number > pointer) {
      // One still with a download thread, or in a file one holds, stays its own; making it
      // pending would hand it out twice.
      if (header->queued != 0 && processed && !GroupIsDone(record->id, header->number) &&
          !unfinished.Holds(header))
        HeaderUnqueue(header);
    } else if (header->queued == 0) {
      HeaderSetQueued(header, 1);
      HeaderSetProcessed(header, true);
    }
  }
}

}  // namespace

void GroupSetPointer(GroupRecord* record, int64_t pointer) {
  if (record == nullptr) return;
  GroupHold hold;
  GroupStopWaiting(record->id);
  GroupForgetDone(record->id);
  GroupForgetUnreadablePointer(record->id);
  if (pointer < record->lowestSeen) {
    record->highestSeen = 0;
    record->scanned = 0;
  }
  Repoint(record, pointer);
}

bool GroupRewindToStoredPlace(const std::function<bool()>& blockInWork) {
  GroupHold hold;
  if (blockInWork && blockInWork()) return false;
  const std::map<int32_t, GroupPlace> places = GroupStoredPlaces();
  GroupReleaseArticleHolds();
  for (int index = 0; GroupRecord* record = GroupAtIndex(index); ++index) {
    auto place = places.find(record->id);
    if (place != places.end()) Repoint(record, std::min(record->pointer, place->second.pointer));
  }
  return true;
}

}  // namespace harlowen
