#pragma once
// Parts of multi-part posts still coming in, which wait for the rest of their set
// (articles/open_sets.h): what the header line, the debug window and the headless driver say
// in place of "(idle)", which would promise that everything new was fetched.
#include <cstdint>
#include <string>
#include <vector>

#include "articles/group_table.h"

namespace harlowen {

// The waiting parts of one group; the caller holds the group lock.
int64_t GroupWaitingParts(const GroupRecord& record);
// Over every enabled group; takes the group lock.
int64_t WaitingParts();
// The head of each waiting set of the enabled groups, once; the caller holds the group lock.
std::vector<const HeaderRecord*> WaitingSets();
// "1 part of a post still coming in waits for the next run", "N parts of posts still coming in
// wait for the next run"; empty for none.
std::string WaitingPartsText(int64_t parts);

}  // namespace harlowen
