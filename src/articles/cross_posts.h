#pragma once
// Articles posted to several of the groups in the table: one article (one Message-ID) with a
// number in each group. The overview's Xref field tells which they are; only those are kept
// here: each copy (group id, number) with a 64-bit digest of its Message-ID, 16 bytes a copy.
// A message worker fetches one copy and passes over the others once a file of it was received;
// while one worker has a copy in its block (or a file of it still unfinished), another waits
// for it rather than fetch it too, and is woken when it is let go.
//
// Thread-safe; its lock is an inner lock (taken under the group table's, never around it).
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace harlowen {

// One "group:number" of an Xref field.
struct XrefCopy {
  std::string_view group;
  int64_t number = 0;
};

// The Message-ID of an overview line and the copies its Xref field names ("Xref: host a:1
// b:2", the field name being optional), in order; `restPos` is the offset after the lines
// field (XoverFields). False unless the Xref names two copies or more.
bool OverviewCrossPost(std::string_view line, size_t restPos, std::string_view* messageId,
                       std::vector<XrefCopy>* copies);
// The same in two steps: the copies (false unless two or more), then the Message-ID.
bool OverviewCrossPost(std::string_view line, size_t restPos, std::vector<XrefCopy>* copies);
std::string_view OverviewMessageId(std::string_view line);

// Article `number` of group `groupId` is a copy of the article `messageId`.
void CrossPostNote(int32_t groupId, int64_t number, std::string_view messageId);
// The same article was received in an earlier run through group `group` (dup.lst says so):
// its copies are passed over.
void CrossPostNoteReceivedIn(std::string_view messageId, std::string_view group);
// The article has copies in other groups (noted or still to come).
bool CrossPostIsCopy(int32_t groupId, int64_t number);

using CrossPostCopy = std::pair<int32_t, int64_t>;  // group id, article number

// Claims the articles of a block for `worker`, all or none: false, and none claimed, while
// another worker holds a claim on a copy of one of them; `wake` is then called (under the
// ledger's lock, so it must take no other lock but its own) the next time any claim is let go.
bool CrossPostClaim(const std::vector<CrossPostCopy>& articles, const void* worker,
                    const std::function<void()>& wake = {});
// One of the articles is held by a file of the worker's own not yet settled.
bool CrossPostHeldByOwnFile(const std::vector<CrossPostCopy>& articles, const void* worker);
// The worker no longer waits for a claim (its wake is dropped).
void CrossPostStopWaiting(const void* worker);
// A copy of the article was received in another group: its id (-1 when only its name is
// known, from dup.lst) and its name (empty when only the id is known).
bool CrossPostFetchedElsewhere(int32_t groupId, int64_t number, int32_t* fetchedIn, std::string* fetchedInName);
// The article's data went into a file not yet finished: the worker's claim on it lasts until
// that file is settled (CrossPostFileSettled), past the end of the article and of its block.
void CrossPostHoldForFile(int32_t groupId, int64_t number, const void* worker);
// A file the articles went into is finished with; `received`: it was received, so their other
// copies need not be fetched. Lets go of the claims no other file or article holds.
void CrossPostFileSettled(const std::vector<CrossPostCopy>& articles, const void* worker, bool received);
// The worker is done with the article (a file of it may still hold it). True when a claim was
// let go (others may wait for it).
bool CrossPostRelease(int32_t groupId, int64_t number, const void* worker);
// The same for the articles of a block; true when a claim was let go.
bool CrossPostReleaseClaims(const std::vector<CrossPostCopy>& articles, const void* worker);
// The group is gone: its copies are forgotten, and the claims made through them let go.
void CrossPostForgetGroup(int32_t groupId);

}  // namespace harlowen
