#pragma once
// Fixture of the picked-list, hand-out and header-store tests: an empty group table, an empty
// picked list, filters, duplicates and settings reset, and short ways to add headers.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "articles/group_table.h"
#include "articles/header_record.h"

namespace harlowen::test {

// Takes every header off the picked list.
void ClearPickedList();
// An empty group table (nothing pending) and an empty picked list.
void ClearGroupsAndPicks();

class PickedGroupsTest : public testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Adds a group (enabled) and answers it.
  GroupRecord* AddGroup(const std::string& name);
  // One overview line into `group` (the first group when null); `second` offsets the date.
  HeaderRecord* Add(int64_t number, const std::string& subject, const std::string& from = "poster <p@x>",
                    int64_t bytes = 10000, int second = 0, GroupRecord* group = nullptr);
  // The group's articles (the first group's when null) were first seen long enough ago for any
  // set of them still incomplete to be judged as it stands (open_sets.h).
  static void SeenLongAgo(GroupRecord* group);
  void SeenLongAgo() { SeenLongAgo(group_); }
  // The article numbers along the work chain from `first`.
  static std::vector<int64_t> Chain(const HeaderRecord* first);
  // The article numbers of the picked list in order.
  static std::vector<int64_t> Picked();

  GroupRecord* group_ = nullptr;
};

}  // namespace harlowen::test
