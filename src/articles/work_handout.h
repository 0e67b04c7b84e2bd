#pragma once
// The download threads' work: the next piece of work (one header, a multi-part set, a run of
// posts by one poster, or the next job of the picked list) and the report of what became of
// it, which also moves each group's pointer (the last article taken).
//
// A piece of work is a chain of headers linked through their workChain field, ending with
// null. It is built under the group lock from headers whose queued word was 0 and marked
// queued at once, so it belongs to the one thread that took it: no other piece ever holds one
// of its headers or rewrites its links, until a header is made pending again by hand.
#include <cstdint>
#include <functional>

#include "articles/group_table.h"
#include "articles/header_record.h"

namespace harlowen {

// The download order (ConfigDownloadMode).
enum DownloadMode : int {
  kDownloadSequential = 0,  // one post at a time: a multi-part post's set, in part order
  kDownloadSets = 1,        // the same; the download may skip a set with parts missing
  kDownloadRuns = 2,        // the same-poster run of the next pending header, each set's parts together
  kDownloadPicked = 3,      // the next job of the picked list
};

// The first header of the next piece of work, or null when there is nothing to do (or `mode`
// is none of the above). Modes 0-2 take the first pending header of the enabled groups in list
// order; a set or run is handed out from its first member, without the members already queued.
// Every mode hands out a multi-part set's parts in one piece (a file's parts must reach the
// thread that writes it, in order).
// The header handed out first has fresh filter, duplicate and rejected verdicts.
HeaderRecord* GroupNextToDownload(int mode);

// Marks one header processed and moves its group's pointer to the end of the leading run of
// processed headers: a header processed after a gap moves it only once the gap is processed,
// and a held article (a file not finished) stops it below.
// A null header is ignored.
void HeaderMarkProcessed(HeaderRecord* header);
// For each header along the work chain from `first`: processed, and the abort bit set to
// `abort`.
void HeaderChainMarkProcessed(HeaderRecord* first, bool abort);

// Sets the group's pointer and re-marks its headers: above it a queued header is made pending
// again (unless a download thread holds it right now: queued and not yet processed, or in a
// file not finished, begun at it or at an earlier part of its set); at or below it a pending
// header is marked queued and processed. A pointer below the lowest article held makes the
// header thread fetch the group again.
// Forgets what the group finished above its old pointer.
void GroupSetPointer(GroupRecord* record, int64_t pointer);

// Start after a stop: every group's pointer goes back to the place that may be stored now, and
// the articles above it not finished (cut short, failed, files lost) are pending again, so the
// same session fetches them, but for those in a file a thread still holds. Article holds are
// let go: pending articles keep the pointer below them themselves. Not while a download thread
// works: nothing is done (false) when `blockInWork` answers true, asked in the same hold of the
// group lock as the rewind, so no thread takes a piece and finishes part of it between the
// answer and the rewind.
bool GroupRewindToStoredPlace(const std::function<bool()>& blockInWork = {});

// Builds one piece of work: the members along `link` from `first` whose queued word is 0, in
// that order, each queued and chained through workChain. `found` (pending) must be among them,
// else it alone is the piece. A null `link` makes `first` alone the piece. Answers the first
// header of the piece. The caller holds the group lock.
HeaderRecord* HeaderQueueChain(HeaderRecord* first, HeaderLink HeaderRecord::*link, HeaderRecord* found);

}  // namespace harlowen
