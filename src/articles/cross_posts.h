#pragma once
// Articles posted to several of the groups in the table: one article (one Message-ID) with a
// number in each group. The overview's Xref field tells which they are; only those are kept
// here, by Message-ID. A message worker fetches one copy and passes over the others once it
// is fetched; while one worker fetches a copy, another waits for it rather than fetch it too.
//
// Thread-safe; its lock is an inner lock (taken under the group table's, never around it).
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace harlowen {

// The Message-ID of an overview line and the groups its Xref field names ("Xref: host a:1
// b:2", the field name being optional), in order; `restPos` is the offset after the lines
// field (XoverFields). False unless the Xref names two groups or more.
bool OverviewCrossPost(std::string_view line, size_t restPos, std::string_view* messageId,
                       std::vector<std::string_view>* groups);

// Article `number` of group `groupId` is a copy of the article `messageId`.
void CrossPostNote(int32_t groupId, int64_t number, std::string_view messageId);
// The article has copies in other groups.
bool CrossPostIsCopy(int32_t groupId, int64_t number);

enum class CrossPostTurn {
  kFetch,    // not a copy of another, or no other copy is fetched: fetch it (claimed by `worker`)
  kWait,     // another worker fetches a copy now: ask again later
  kFetched,  // a copy was fetched in another group (`fetchedIn`)
};
CrossPostTurn CrossPostClaim(int32_t groupId, int64_t number, const void* worker, int32_t* fetchedIn);
// The worker is done with the copy it claimed; `fetched`: it went into a file, so the other
// copies need not be fetched. True when the worker held a claim (others may wait for it).
bool CrossPostRelease(int32_t groupId, int64_t number, const void* worker, bool fetched);
// The group is gone: its copies are forgotten.
void CrossPostForgetGroup(int32_t groupId);

}  // namespace harlowen
