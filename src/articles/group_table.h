#pragma once
// The group table: the newsgroups the user follows, in list order, each with its server
// settings, its article-number bookkeeping and its own table of header records. The header
// download feeds overview lines into a shared queue that becomes headers here; the message
// downloads take their work from it; the newsgroup window edits it.
//
// Locking: one recursive mutex guards the table, every group's header table and the queue.
// It is the outer lock of the article data: holding it, code may take the duplicate
// database's, the filter's, the picked list's or the string table's lock, never the other
// way round. Functions named ...Lock... answer a record with the mutex still held (or release
// it and answer null); the caller then calls GroupUnlock. GroupAtIndex, GroupFindByName and
// GroupFindById do not lock: the caller holds the mutex. Never call the UI bridge while
// holding it.
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "articles/header_record.h"

namespace harlowen {

inline constexpr int kMaxGroups = 1024;

struct GroupRecord {
  const char* name = nullptr;      // interned; unique in the table
  const char* host = nullptr;      // interned
  const char* user = nullptr;      // interned
  const char* password = nullptr;  // interned; stored as plain text
  int64_t serverLow = 0;           // lowest article number of the last GROUP reply
  int64_t serverHigh = 0;          // highest article number of the last GROUP reply
  int64_t pointer = 0;             // last article taken; the next overview request starts after it
  int64_t lowestSeen = 0;          // lowest article number added since start-up (0: none yet)
  int64_t highestSeen = 0;         // highest article number added since start-up
  int32_t enable = 0;              // 1: takes part in downloads
  int32_t scanned = 0;             // 1: scanned by the header thread in the current pass
  int32_t listIndex = 0;           // position in the table
  int32_t id = 0;                  // unique, never reused within a process
  THeaderStringManager* headers = nullptr;  // lives until the process ends
  int64_t changeCounter = 0;
  uint32_t checksum = 0;           // 16-bit table checksum of the record's fields
  // The group's overview is coming in (batch by batch): a multi-part set whose last part has
  // not arrived yet is not handed out.
  bool overviewOpen = false;
  // How far the group's overview has been read, and whether the last transfer was cut before
  // the end of its range (open_sets.h).
  int64_t overviewThrough = 0;
  bool overviewCut = false;
};

// Start-up: creates the overview-line queue. Safe to call again.
void GroupTableInit();
void GroupLock();
void GroupUnlock();

// Holds the group table's mutex for a scope.
struct GroupHold {
  GroupHold() { GroupLock(); }
  ~GroupHold() { GroupUnlock(); }
  GroupHold(const GroupHold&) = delete;
  GroupHold& operator=(const GroupHold&) = delete;
};

// Appends a group (texts interned, enable 1, a new header table, a new id). Null when the
// name is already in the table or the table holds kMaxGroups records.
GroupRecord* GroupAdd(std::string_view name, std::string_view host, std::string_view user,
                      std::string_view password);
GroupRecord* GroupAddNoLock(std::string_view name, std::string_view host, std::string_view user,
                            std::string_view password);
void GroupSetServer(GroupRecord* record, std::string_view host, std::string_view user, std::string_view password);

// The names in a text a person typed or picked: split at white space, "," and ";", empty
// pieces dropped, in order.
std::vector<std::string> SplitGroupNames(std::string_view text);
// Why `name` cannot be a newsgroup name (it would not reach the server whole, or could not
// name its download folder); empty when it can.
std::string GroupNameProblem(std::string_view name);

int GroupCount();
// Id of the first record; 0 for an empty table.
int32_t GroupFirstId();
GroupRecord* GroupAtIndex(int index);
GroupRecord* GroupFindByName(std::string_view name);  // case-sensitive
GroupRecord* GroupFindById(int32_t id);
GroupRecord* GroupLockAtIndex(int index);
GroupRecord* GroupLockByName(std::string_view name);
GroupRecord* GroupLockById(int32_t id);
// -1 when there is no record at `index`.
int32_t GroupIdAtIndex(int index);
bool GroupNameById(int32_t id, std::string& name);
bool GroupCopyAtIndex(GroupRecord& copy, int index);
bool GroupCopyById(GroupRecord& copy, int32_t id);
bool GroupIsEnabled(int index);
bool GroupGetScanned(int index);
void GroupSetScanned(int index, int value);
// Start of a header pass.
void GroupClearAllScanned();

// Moves, sorting and deleting keep each record's id and header table; list indexes follow
// the positions. A deleted record's header table stays (its headers may be on the picked list).
void GroupDelete(int index);
void GroupMoveUp(int index);
void GroupMoveToTop(int index);
void GroupMoveToBottom(int index);
// By name without case (ASCII).
void GroupSortByName();

// Raised by one whenever the record's checksum differs from the one stored at the last call.
int64_t GroupChangeCounter(GroupRecord* record);

void GroupSetHeaderGroupId(GroupRecord* record, HeaderRecord* header);
// Takes note of a header of the group: one at or below the pointer was taken in an earlier
// run and is marked queued and processed; lowest and highest seen follow it.
void GroupNoteHeader(GroupRecord* record, HeaderRecord* header);

// Queues one overview line for group `id` (a line queued twice before the flush is added once,
// for the later id) and flushes when the queue holds more than `limit` lines. The header
// download passes max(500, a fifth of the lines received so far) and flushes once more at the
// end of each transfer.
void GroupQueueXoverLine(int32_t id, std::string_view line, int64_t limit);
// Turns every queued line into a header of its group and empties the queue.
void GroupFlushPendingXover();
// The overview of group `id` begins (true) or has ended (false); see GroupRecord::overviewOpen.
void GroupSetOverviewOpen(int32_t id, bool open);
// Parses one line into group `id`'s header table. A line of 4095 characters or more has its
// subject shortened to fit (dropped when that is not enough); lines of unknown groups are
// dropped (null).
HeaderRecord* GroupAddXoverLineToGroup(int32_t id, std::string_view line);

// The first header of the group in article order, analysing its table when it changed.
HeaderRecord* GroupFirstHeader(GroupRecord* record);
HeaderRecord* GroupNextHeader(void* context, HeaderRecord* header);
int64_t GroupHeaderCount(GroupRecord* record);

// What is stored of a group's place: the pointer, and the articles finished above it (the
// text of ArticleRanges: "5-9,12").
struct GroupPlace {
  int64_t pointer = 0;
  std::string done;
  bool operator==(const GroupPlace&) const = default;
};

// Persistence under `keyName` (the program's registry key name): "numgroups" in the key and
// "name", "enable", "pointer", "done", "host", "user", "pw" in "<keyName>\group<n>". A "done"
// that cannot be read is refused (nothing counts as finished) and written back as it stood
// until the group's pointer moves on or is set: what is finished is known again then.
// GroupSave answers false when the store could not be written.
void GroupLoad(std::string_view keyName);
// Names of the groups whose stored "done" could not be read at the last GroupLoad and is still
// written back as it stood.
std::vector<std::string> GroupUnreadablePlaces();
// Name and stored text of each group whose "pointer" could not be read at the last GroupLoad
// (not a number from 0). Such a group starts from 0 in memory, and its stored text is written
// back as it stood until a pointer is set by hand or a download moves the pointer on.
std::vector<std::pair<std::string, std::string>> GroupUnreadablePointers();
// The places written are those of GroupStoredPlaces(), or `places` (group id -> place, taken
// earlier) for the groups it names.
bool GroupSave(std::string_view keyName, const std::map<int32_t, GroupPlace>* places = nullptr);

// A file begun at an article and not finished yet holds the pointer of its group (in memory
// and stored) below that article, so that a run cut short fetches the article again. Every hold
// is released once.
void GroupHoldPointer(int32_t groupId, int64_t number);
void GroupReleasePointer(int32_t groupId, int64_t number);
// A file begun at the article is not finished yet (it holds the pointer).
bool GroupFileHeldAt(int32_t groupId, int64_t number);
// How many times this process asked GroupFileHeldAt (what a rewind costs, for tests).
int64_t GroupFileHeldLookups();
// An article not fetched (or whose file was lost) holds the stored pointer below it until the
// next Start makes it pending again (GroupRewindToStoredPlace), or for the rest of the run.
void GroupHoldArticle(int32_t groupId, int64_t number);
// Lets go of every hold of GroupHoldArticle.
void GroupReleaseArticleHolds();
// The group's pointer moves to `last` (the end of its leading run of processed articles), but
// never past a held article; letting go of a hold moves it on again.
void GroupMovePointer(GroupRecord* record, int64_t last);
// Some article of the group is held.
bool GroupHasHolds(int32_t groupId);
// The article was finished (received, or done with for good): a restart does not fetch it
// again, though the stored pointer stays below it. Refused (false) while the article is held.
bool GroupMarkDone(int32_t groupId, int64_t number);
bool GroupIsDone(int32_t groupId, int64_t number);
// Forgets what the group finished above its pointer (a pointer set by hand, a renumbered
// server).
void GroupForgetDone(int32_t groupId);
// A pointer set by hand replaces a stored pointer that could not be read.
void GroupForgetUnreadablePointer(int32_t groupId);
// Group id -> the place that may be stored now: the pointer, or below the oldest held article,
// moved up over the finished articles right after it; finished articles at or below it are
// forgotten.
std::map<int32_t, GroupPlace> GroupStoredPlaces();
// The pointers of GroupStoredPlaces().
std::map<int32_t, int64_t> GroupStoredPointers();

// Writes "G%d: <stats>" per group, then "XOVER: <stats>" and "GLOBS: <stats>"; false when the
// file could not be written.
bool GroupStatsDump(const std::string& fileName);

}  // namespace harlowen
