#pragma once
// Articles posted to several of the groups in the table: one article (one Message-ID) with a
// number in each group. The overview's Xref field tells which they are; only those are kept
// here, by Message-ID. A message worker fetches one copy and passes over the others once it
// is fetched; while one worker has a copy in its block, another waits for it rather than
// fetch it too.
//
// Thread-safe; its lock is an inner lock (taken under the group table's, never around it).
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace harlowen {

// The Message-ID of an overview line and the groups its Xref field names ("Xref: host a:1
// b:2", the field name being optional), in order; `restPos` is the offset after the lines
// field (XoverFields). False unless the Xref names two groups or more.
bool OverviewCrossPost(std::string_view line, size_t restPos, std::string_view* messageId,
                       std::vector<std::string_view>* groups);

// Article `number` of group `groupId` is a copy of the article `messageId`.
void CrossPostNote(int32_t groupId, int64_t number, std::string_view messageId);
// The article has copies in other groups (noted or still to come).
bool CrossPostIsCopy(int32_t groupId, int64_t number);

// Claims the articles of a block (group id, number) for `worker`, all or none: false, and
// none claimed, while another worker holds a claim on a copy of one of them.
bool CrossPostClaim(const std::vector<std::pair<int32_t, int64_t>>& articles, const void* worker);
// A copy of the article was fetched in another group (`fetchedIn`).
bool CrossPostFetchedElsewhere(int32_t groupId, int64_t number, int32_t* fetchedIn);
// The worker is done with the article; `fetched`: it went into a file, so the other copies
// need not be fetched. True when the worker held a claim on it (others may wait for it).
bool CrossPostRelease(int32_t groupId, int64_t number, const void* worker, bool fetched);
// Lets go of the claims the worker still holds on these articles; true when there was one.
bool CrossPostReleaseClaims(const std::vector<std::pair<int32_t, int64_t>>& articles, const void* worker);
// The group is gone: its copies are forgotten.
void CrossPostForgetGroup(int32_t groupId);

}  // namespace harlowen
