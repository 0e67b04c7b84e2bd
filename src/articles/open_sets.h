#pragma once
// Multi-part sets whose missing parts may still come: a poster still uploading, or a set the
// header transfer was cut inside. In every order but the picked one a set is fetched in one
// block: fetched before its parts are in, its file can never be finished (and with "skip posts
// with missing pieces" on it is rejected outright), so the parts that come later arrive alone
// and the picture is lost. Such a set waits instead (left out of its poster's run in the
// primitive order): its parts stay unprocessed, which keeps the group's stored place before
// them, and it is judged again after each header transfer of its group. It is handed out as
// it stands (skipped, or fetched) once the group has moved on past it (kOpenSetPassedBy
// articles seen after its newest part) or it has grown old (its newest part dated
// kOpenSetAgeSeconds before now); while the last transfer of the group was cut, sets near its
// end wait whatever their age.
//
// A waiting header has the queued word kQueuedWaiting: every walk for pending headers passes
// it, and no piece of work takes it. Everything here runs under the group lock.
#include <cstdint>

#include "articles/group_table.h"
#include "articles/header_record.h"

namespace harlowen {

inline constexpr int64_t kOpenSetPassedBy = 1000;
inline constexpr int64_t kOpenSetAgeSeconds = 6 * 3600;

// A header transfer of group `id` ended: `complete` when it reached `last`, the end of the
// range asked for (or there was nothing new up to it); else the overview is known only as far
// as its lines came. Every waiting set of the group is pending again, to be judged anew.
void GroupNoteOverviewEnd(int32_t id, bool complete, int64_t last);

// The set of `head` lacks parts that may still come (see above); `now` in seconds since 1970.
bool SetMayStillGrow(const GroupRecord& record, const HeaderRecord* head, int64_t now);

// The pending members of the set of `head` wait.
void SetWait(HeaderRecord* head);
// The waiting members of the set of `head` are pending again: a set is handed out whole.
void SetStopWaiting(HeaderRecord* head);
// Every waiting set of group `id` is pending again.
void GroupStopWaiting(int32_t id);
// Every waiting set of every group is pending again (sets do not wait in the picked order).
void GroupsStopWaiting();

inline bool HeaderIsWaiting(const HeaderRecord* header) { return header->queued == kQueuedWaiting; }

}  // namespace harlowen
