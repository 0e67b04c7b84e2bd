#include "articles/open_sets.h"

#include <gtest/gtest.h>

#include <ctime>
#include <string>
#include <vector>

#include "articles/header_analysis.h"
#include "articles/work_handout.h"
#include "support/picked_groups.h"

namespace harlowen {
namespace {

using test::PickedGroupsTest;
using Numbers = std::vector<int64_t>;

class OpenSetsTest : public PickedGroupsTest {
 protected:
  // Parts of "Lake (m/3)" as articles 10, 11, ..., dated `date`.
  void AddParts(const std::vector<int>& parts, int64_t date) {
    int64_t number = 10;
    for (int part : parts) {
      HeaderRecord* h = Add(number++, "Lake (" + std::to_string(part) + "/3)");
      h->date = static_cast<int32_t>(date);
    }
  }
  HeaderRecord* Head() { return GroupFirstHeader(group_)->setHead; }
  // The head of "Lake", wherever it stands.
  HeaderRecord* Lake() {
    HeaderRecord* h = GroupFirstHeader(group_);
    while (h != nullptr && h->number != 10) h = NextHeader(h);
    return h != nullptr ? static_cast<HeaderRecord*>(h->setHead) : nullptr;
  }
};

TEST_F(OpenSetsTest, SetMayStillGrowUntilPassedOrOldButPastACutWhateverItsAge) {
  constexpr int64_t kNow = 1800000000;
  struct Case {
    const char* what;
    std::vector<int> parts;
    int64_t seenAfter;  // articles seen after its newest part
    int64_t age;        // seconds; -1: no date
    bool cut;
    bool grows;
  };
  const Case cases[] = {
      {"complete", {1, 2, 3}, 0, 0, false, false},
      {"newest of the group", {1, 2}, 0, 0, false, true},
      {"a gap, newest", {1, 3}, 0, 0, false, true},
      {"not quite passed", {1, 2}, kOpenSetPassedBy - 1, 0, false, true},
      {"passed", {1, 2}, kOpenSetPassedBy, 0, false, false},
      {"not quite old", {1, 2}, 0, kOpenSetAgeSeconds - 1, false, true},
      {"old", {1, 2}, 0, kOpenSetAgeSeconds, false, false},
      {"dated in the future", {1, 2}, 0, -3600, false, true},
      {"no date", {1, 2}, 0, -1, false, false},
      {"old, where a cut ended", {1, 2}, 5, 10 * kOpenSetAgeSeconds, true, true},
      {"no date, where a cut ended", {1, 2}, 0, -1, true, true},
      {"passed before a cut", {1, 2}, kOpenSetPassedBy, 0, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetUp();
    AddParts(c.parts, c.age == -1 ? -1 : kNow - c.age);
    const int64_t newest = 10 + static_cast<int64_t>(c.parts.size()) - 1;
    GroupNoteOverviewEnd(group_->id, !c.cut, newest + c.seenAfter);
    if (c.cut) group_->overviewThrough = newest + c.seenAfter;  // as far as its lines came
    GroupHold hold;
    EXPECT_EQ(c.grows, SetMayStillGrow(*group_, Head(), kNow));
  }
}

// An upload under way, in every order: the set waits (shown pending, the pointer held before
// it) while the posts around it are handed out, one at a time, or as the poster's run without
// it; its last part makes it whole, handed out in one piece.
TEST_F(OpenSetsTest, SetStillComingInWaitsInEveryOrderAndIsHandedOutWholeWhenItsLastPartComes) {
  struct Case {
    int mode;
    std::vector<Numbers> pieces;  // handed out while it waits
  };
  const Case cases[] = {
      {kDownloadSequential, {{9}, {12}}},
      {kDownloadSets, {{9}, {12}}},
      {kDownloadRuns, {{9, 12}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    SetUp();
    const int64_t now = std::time(nullptr);
    // One poster: the set stands in the middle of the run.
    Add(9, "Before")->date = static_cast<int32_t>(now - 60);
    AddParts({1, 2}, now - 30);
    Add(12, "Other")->date = static_cast<int32_t>(now);
    GroupNoteOverviewEnd(group_->id, true, 12);
    std::vector<Numbers> pieces;
    while (HeaderRecord* piece = GroupNextToDownload(c.mode)) {
      pieces.push_back(Chain(piece));
      HeaderChainMarkProcessed(piece, false);
      for (HeaderRecord* h = piece; h != nullptr; h = h->workChain) ASSERT_TRUE(GroupMarkDone(group_->id, h->number));
    }
    EXPECT_EQ(pieces, c.pieces);
    {
      GroupHold hold;
      EXPECT_TRUE(HeaderIsWaiting(Lake()));
      HeaderUpdateFilterFlags(Lake());  // as the headers window does before it shows one
      EXPECT_EQ(HeaderStatusCode(Lake()), kStatusPending);
      EXPECT_EQ(GroupStoredPlaces()[group_->id], (GroupPlace{9, "12"}));
    }
    Add(13, "Lake (3/3)")->date = static_cast<int32_t>(now);
    EXPECT_EQ(Chain(GroupNextToDownload(c.mode)), (Numbers{10, 11, 13}));
  }
}

TEST_F(OpenSetsTest, WaitingSetIsJudgedAgainAfterEachTransferByAPointerSetByHandOrInThePickedOrder) {
  struct Case {
    const char* what;
    int64_t through;    // where the next transfer ends; 0: the pointer is set to 11 by hand
    int mode;           // of the next hand-out
    Numbers afterward;  // what it hands out
    bool waits;         // the set, afterward
  };
  const Case cases[] = {
      {"nothing new", 11, kDownloadSets, {}, true},
      {"the group moved on", 11 + kOpenSetPassedBy, kDownloadSets, {10, 11}, false},
      {"the group moved on, one at a time", 11 + kOpenSetPassedBy, kDownloadSequential, {10, 11}, false},
      {"the group moved on, by runs", 11 + kOpenSetPassedBy, kDownloadRuns, {10, 11}, false},
      {"pointer set past it", 0, kDownloadSets, {}, false},
      {"one at a time", -1, kDownloadSequential, {}, true},
      {"by runs", -1, kDownloadRuns, {}, true},
      {"picked", -1, kDownloadPicked, {}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetUp();
    AddParts({1, 2}, std::time(nullptr));
    GroupNoteOverviewEnd(group_->id, true, 11);
    EXPECT_EQ(GroupNextToDownload(kDownloadSets), nullptr);
    if (c.through > 0) {
      GroupNoteOverviewEnd(group_->id, true, c.through);
    } else if (c.through == 0) {
      GroupSetPointer(group_, 11);
      EXPECT_EQ(group_->pointer, 11);
      GroupHold hold;
      EXPECT_EQ(HeaderStatusCode(Head()), kStatusProcessed);
    }
    EXPECT_EQ(Chain(GroupNextToDownload(c.mode)), c.afterward);
    GroupHold hold;
    EXPECT_EQ(c.waits, HeaderIsWaiting(Head()));
  }
}

}  // namespace
}  // namespace harlowen
