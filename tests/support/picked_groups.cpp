/*
 * Shared fixture for tests of picked articles and groups, which live in process-wide tables. SetUp
 * and TearDown reset groups, the pick list, filter engine, config, dupe options and the open-set
 * clock, so each test starts clean. Add feeds overview lines into a group, and Chain and Picked
 * read back article numbers for comparison.
 */
#include "support/picked_groups.h"

#include <cstdio>

#include "articles/config.h"
#include "articles/dupe_database.h"
#include "articles/open_sets.h"
#include "articles/picked_list.h"
#include "support/engine_state.h"
#include "support/filter_state.h"

namespace harlowen::test {

void ClearPickedList() {
  // PickInit runs first so that PickFirst walks a list that has been initialised. Each pass
  // removes the current head until none is left.
  PickInit();
  while (HeaderRecord* h = PickFirst()) PickRemove(h, 0);
}

void ClearGroupsAndPicks() {
  EmptyGroupTable();
  ClearPickedList();
}

void PickedGroupsTest::SetUp() {
  ClearGroupsAndPicks();
  ResetFilterEngine();
  ResetConfig();
  DupeSetOptions(DupeOptions{});
  group_ = AddGroup("alt.pictures.test");
}

void PickedGroupsTest::TearDown() {
  // An empty function puts back the real clock, in case a test replaced it.
  SetOpenSetClockForTests({});
  ClearPickedList();
  while (GroupCount() > 0) GroupDelete(0);
  ResetFilterEngine();
  ResetConfig();
  DupeSetOptions(DupeOptions{});
}

GroupRecord* PickedGroupsTest::AddGroup(const std::string& name) {
  GroupRecord* group = GroupAdd(name, "news.example", "", "");
  EXPECT_NE(group, nullptr);
  return group;
}

HeaderRecord* PickedGroupsTest::Add(int64_t number, const std::string& subject, const std::string& from,
                                    int64_t bytes, int second, GroupRecord* group) {
  if (group == nullptr) group = group_;
  char date[64];
  std::snprintf(date, sizeof date, "Mon, 01 Jan 2024 10:%02d:%02d GMT", second / 60 % 60, second % 60);
  // Tab-separated overview fields: number, subject, from, date, the message id "<id>", empty
  // references, bytes and 20 lines. For second=125 the date reads 10:02:05.
  std::string line = std::to_string(number) + "\t" + subject + "\t" + from + "\t" + date + "\t<id>\t\t" +
                     std::to_string(bytes) + "\t20";
  HeaderRecord* header = GroupAddXoverLineToGroup(group->id, line);
  EXPECT_NE(header, nullptr) << line;
  return header;
}

void PickedGroupsTest::SeenLongAgo(GroupRecord* group) {
  const int64_t now = OpenSetClock();
  // The clock is moved back by kOpenSetAgeSeconds only while the group's overview end is noted, so
  // the note carries that old time. Real time is restored straight after.
  SetOpenSetClockForTests([now] { return now - kOpenSetAgeSeconds; });
  GroupNoteOverviewEnd(group->id, true, group->highestSeen);
  SetOpenSetClockForTests({});
}

std::vector<int64_t> PickedGroupsTest::Chain(const HeaderRecord* first) {
  std::vector<int64_t> numbers;
  // Follows workChain from `first` and lists the article numbers in link order.
  for (const HeaderRecord* h = first; h != nullptr; h = h->workChain) numbers.push_back(h->number);
  return numbers;
}

std::vector<int64_t> PickedGroupsTest::Picked() {
  std::vector<int64_t> numbers;
  // Lists the numbers in pick-list order as PickFirst and PickNext give them.
  for (HeaderRecord* h = PickFirst(); h != nullptr; h = PickNext(nullptr, h)) numbers.push_back(h->number);
  return numbers;
}

}  // namespace harlowen::test
