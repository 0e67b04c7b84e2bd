#include "news/waiting_parts.h"

#include "articles/header_store.h"
#include "articles/open_sets.h"

namespace harlowen {

int64_t GroupWaitingParts(const GroupRecord& record) {
  int64_t waiting = 0;
  if (record.headers == nullptr) return 0;
  for (HeaderRecord* h = record.headers->FirstHeader(); h != nullptr; h = NextHeader(h)) waiting += HeaderIsWaiting(h);
  return waiting;
}

int64_t WaitingParts() {
  GroupHold hold;
  int64_t waiting = 0;
  for (int i = 0; i < GroupCount(); ++i) {
    const GroupRecord* record = GroupAtIndex(i);
    if (record != nullptr && record->enable != 0) waiting += GroupWaitingParts(*record);
  }
  return waiting;
}

std::string WaitingPartsText(int64_t parts) {
  if (parts <= 0) return {};
  if (parts == 1) return "1 part of a post still coming in waits for the next run";
  return std::to_string(parts) + " parts of posts still coming in wait for the next run";
}

}  // namespace harlowen
