/*
 * Counts the parts for which HeaderIsWaiting holds across the groups' header lists, and collects
 * the distinct set heads those parts belong to. Only groups with a nonzero enable and a header
 * table take part.
 */
#include "news/waiting_parts.h"

#include <unordered_set>

#include "articles/header_store.h"
#include "articles/open_sets.h"

namespace harlowen {

int64_t GroupWaitingParts(const GroupRecord& record) {
  int64_t waiting = 0;
  if (record.headers == nullptr) return 0;
  // HeaderIsWaiting's result is added as a number, so each waiting header adds one.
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

std::vector<const HeaderRecord*> WaitingSets() {
  std::vector<const HeaderRecord*> sets;
  std::unordered_set<const HeaderRecord*> seen;
  for (int i = 0; i < GroupCount(); ++i) {
    const GroupRecord* record = GroupAtIndex(i);
    if (record == nullptr || record->enable == 0 || record->headers == nullptr) continue;
    for (HeaderRecord* h = record->headers->FirstHeader(); h != nullptr; h = NextHeader(h)) {
      if (!HeaderIsWaiting(h)) continue;
      // A part without a setHead is its own head. The seen set keeps a head that is reached from
      // several parts to a single entry, in first-seen order.
      const HeaderRecord* head = static_cast<HeaderRecord*>(h->setHead);
      if (head == nullptr) head = h;
      if (seen.insert(head).second) sets.push_back(head);
    }
  }
  return sets;
}

std::string WaitingPartsText(int64_t parts) {
  // Zero or a negative count gives an empty string.
  if (parts <= 0) return {};
  if (parts == 1) return "1 part of a post still coming in waits for the next run";
  return std::to_string(parts) + " parts of posts still coming in wait for the next run";
}

}  // namespace harlowen
