#pragma once
// The picked list: the posts the user chose in pick-and-choose mode, in the user's order, a
// doubly linked list behind a sentinel record whose links the list keeps beside the records;
// a header is on it exactly when its user flag kHeaderUserPicked is set. The download threads
// take their jobs from it in that order; the selection is saved to and loaded from .hdr files.
//
// Locking: the group table's mutex first, then the list's. Every change of the links holds
// both, so holding the group mutex alone is enough to walk the list. PickFirst, PickNext and
// PickPrev take no lock: call them holding the group mutex. PickCount needs none.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "articles/header_record.h"

namespace harlowen {

// Flags of the list operations.
enum PickFlags : int {
  kPickLocked = 1,     // the caller holds both locks (PickLock)
  kPickKeepState = 2,  // a header (re)inserted keeps its download state
};

// Start-up; safe to call again (the list stays as it is).
void PickInit();
// The group mutex, then the list's; for callers that pass kPickLocked.
void PickLock();
void PickUnlock();

// The record before the first picked header: insert after it to put a header first.
HeaderRecord* PickSentinel();
// The last picked header; the sentinel while the list is empty.
HeaderRecord* PickTail();

// Takes a header off the list; nothing when it is not on it.
void PickRemove(HeaderRecord* header, int flags);
// Links `header` after `after` (a picked header or the sentinel). A header that was on the
// list moves and keeps its state; a newly picked one is made pending with its user reject and
// override marks cleared, unless kPickKeepState. One already received (or with a download
// thread) stays so: picking it does not fetch it again. False, and nothing changes, when
// `after` is `header` itself or is not on the list.
bool PickInsertAfter(HeaderRecord* after, HeaderRecord* header, int flags);
// Links `headers` one after another behind `after`, in their order (each as PickInsertAfter);
// one that stays off the list does not move the place the next goes.
void PickInsertRunAfter(HeaderRecord* after, const std::vector<HeaderRecord*>& headers, int flags);

// The next job for a download thread: the first picked header whose queued word is 0, with
// the pending members of its multi-part set from the set head, queued and chained through
// workChain. Answers the first header of that chain; null when every picked header is queued.
HeaderRecord* PickNextJob();

HeaderRecord* PickFirst();
HeaderRecord* PickNext(void* context, HeaderRecord* header);
// The header before `header` on the list (the sentinel before the first); null off the list.
HeaderRecord* PickPrev(HeaderRecord* header);
int64_t PickCount();

// Byte totals of the picked headers.
enum PickTotal : int {
  kPickTotalAll = 0,
  kPickTotalProcessed = 1,
  kPickTotalDownloaded = 2,
  kPickTotalFailed = 3,
  kPickTotalAborted = 4,
  kPickTotalRemaining = 5,  // neither downloaded, failed nor aborted
};
using PickTotals = std::array<double, 6>;
void PickStatistics(PickTotals& totals);

// Writes every picked header as a line of a .hdr file, in list order; false when the file
// could not be written (the old one stays).
bool PickSave(const std::string& path);
// Reads a .hdr file and puts its headers, in file order, before those already picked, keeping
// the state each line records; lines of unknown groups and broken lines are skipped. Answers
// the number of headers read, -1 when the file could not be read.
int64_t PickLoad(const std::string& path);
// Makes every header of a picked set that was only partly downloaded pending again.
void PickRequeuePartial();

}  // namespace harlowen
