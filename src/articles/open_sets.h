#pragma once
// Multi-part sets whose missing parts may still come: a poster still uploading, or a set the
// header transfer was cut inside. In every order but the picked one a set is fetched in one
// block: fetched before its parts are in, its file can never be finished (and with "skip posts
// with missing pieces" on it is rejected outright), so the parts that come later arrive alone
// and the picture is lost. Such a set waits instead (left out of its poster's run in the
// primitive order): its parts stay unprocessed, which keeps the group's stored place before
// them, and it is judged again after each header transfer of its group. It is handed out as
// it stands (skipped, or fetched) once the group has moved on past it (kOpenSetPassedBy
// articles seen after its newest part) or it has stalled: its newest part was first seen by
// this program kOpenSetAgeSeconds ago. Its Date plays no part: a poster's clock may be hours
// off, and some Dates cannot be read. While the last transfer of the group was cut, sets near
// its end wait whatever their age.
//
// When this program first saw each article is kept per group as a few marks ("the overview was
// read through article N at time T"), stored with the group's place, so a restart or a kill
// does not start the clock again. A set judged while incomplete is remembered too (a bounded
// list, also stored): a part of it that comes later can complete nothing, so it does not wait.
// (A post made again, with parts the judged one had, is another post and may wait.)
//
// A waiting header has the queued word kQueuedWaiting: every walk for pending headers passes
// it, and no piece of work takes it. Everything here runs under the group lock.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "articles/group_table.h"
#include "articles/header_record.h"

namespace harlowen {

inline constexpr int64_t kOpenSetPassedBy = 1000;
inline constexpr int64_t kOpenSetAgeSeconds = 6 * 3600;
// Articles read within this time of a group's newest mark join it (so a set may be judged up to
// this much early), which keeps the marks few.
inline constexpr int64_t kOpenSetMarkSeconds = 600;
inline constexpr size_t kOpenSetMarksMax = 64;
// Sets judged while incomplete that a group remembers, the oldest forgotten first.
inline constexpr size_t kOpenSetJudgedMax = 128;

// The clock open sets are judged on (seconds since 1970).
int64_t OpenSetClock();
// Tests move the clock; an empty function gives the real one back.
void SetOpenSetClockForTests(std::function<int64_t()> clock);

// A header transfer of group `id` ended: `complete` when it reached `last`, the end of the
// range asked for (or there was nothing new up to it); else the overview is known only as far
// as its lines came. Every waiting set of the group is pending again, to be judged anew.
void GroupNoteOverviewEnd(int32_t id, bool complete, int64_t last);

// The set of `head` lacks parts that may still come (see above); `now` in seconds since 1970.
// An incomplete set judged as it stands is remembered (see above).
bool SetMayStillGrow(const GroupRecord& record, const HeaderRecord* head, int64_t now);

// The pending members of the set of `head` wait.
void SetWait(HeaderRecord* head);
// The waiting members of the set of `head` are pending again: a set is handed out whole.
void SetStopWaiting(HeaderRecord* head);
// Every waiting set of group `id` is pending again.
void GroupStopWaiting(int32_t id);
// Every waiting set of every group is pending again (sets do not wait in the picked order).
void GroupsStopWaiting();
// The group left the table: its waiting sets are pending again and what was kept of it goes.
void GroupForgetOpenSets(int32_t id);
// The server renumbered the group: what was seen is about other articles now, so its marks go
// and its articles are first seen anew.
void GroupForgetSeen(int32_t id);

// The stored texts of group `id`: "seen" marks ("N@T,N@T") and "judged" sets ("k:lowest-highest",
// the set's key in hex and the parts it had, by commas).
struct OpenSetsStored {
  std::string seen;
  std::string judged;
  bool operator==(const OpenSetsStored&) const = default;
};
OpenSetsStored GroupOpenSetsStored(int32_t id);
// Takes what was stored; a text that cannot be read is left out (the sets wait longer).
void GroupLoadOpenSets(int32_t id, std::string_view seen, std::string_view judged);
// Raised whenever what GroupOpenSetsStored answers may have changed.
uint64_t OpenSetsStoredVersion();

// Headers the waiting lists of every group hold (tests, benchmarks).
size_t OpenSetsWaitingEntries();

inline bool HeaderIsWaiting(const HeaderRecord* header) { return header->queued == kQueuedWaiting; }

}  // namespace harlowen
