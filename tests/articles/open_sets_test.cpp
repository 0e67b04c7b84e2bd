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

// Whether a set may still grow is judged on when this program first saw its newest part, never
// on its Date: a poster's clock hours slow or fast, or a Date that cannot be read, changes
// nothing.
TEST_F(OpenSetsTest, SetMayStillGrowUntilPassedOrSeenLongAgoWhateverItsDate) {
  constexpr int64_t kNow = 1800000000;
  struct Case {
    const char* what;
    std::vector<int> parts;
    int64_t seenAfter;  // articles seen after its newest part
    int64_t seenAgo;    // seconds since the transfer that brought it ended
    int64_t dateAge;    // seconds; -1: no date
    bool grows;
  };
  const Case cases[] = {
      {"complete", {1, 2, 3}, 0, 0, 0, false},
      {"newest of the group", {1, 2}, 0, 0, 0, true},
      {"a gap, newest", {1, 3}, 0, 0, 0, true},
      {"not quite passed", {1, 2}, kOpenSetPassedBy - 1, 0, 0, true},
      {"passed", {1, 2}, kOpenSetPassedBy, 0, 0, false},
      {"not quite stalled", {1, 2}, 0, kOpenSetAgeSeconds - 1, 0, true},
      {"stalled", {1, 2}, 0, kOpenSetAgeSeconds, 0, false},
      {"a poster's clock 8 hours slow", {1, 2}, 0, 0, 8 * 3600, true},
      {"dated two days ago", {1, 2}, 0, 60, 2 * 24 * 3600, true},
      {"no date", {1, 2}, 0, 0, -1, true},
      {"dated in the future, stalled", {1, 2}, 0, kOpenSetAgeSeconds, -3600 * 24, false},
      {"no date, stalled", {1, 2}, 0, kOpenSetAgeSeconds, -1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetUp();
    AddParts(c.parts, c.dateAge == -1 ? -1 : kNow - c.dateAge);
    const int64_t newest = 10 + static_cast<int64_t>(c.parts.size()) - 1;
    SetOpenSetClockForTests([&] { return kNow - c.seenAgo; });
    GroupNoteOverviewEnd(group_->id, true, newest + c.seenAfter);
    GroupHold hold;
    EXPECT_EQ(c.grows, SetMayStillGrow(*group_, Head(), kNow));
  }
}

// Under one name, a later upload (from part 1 on) may still be coming in as the first did;
// parts posted again (a retry, a repost of a damaged part) lack only what the post they repeat
// has, and are judged at once.
TEST_F(OpenSetsTest, ALaterUploadOfTheNameWaitsAndPartsPostedAgainDoNot) {
  constexpr int64_t kNow = 1800000000;
  struct Case {
    const char* what;
    std::vector<int> parts;
    bool grows;  // the second set
  };
  const Case cases[] = {
      {"a whole upload, then another without its last part yet", {1, 2, 3, 1, 2}, true},
      {"an upload cut short, then another without its last part yet", {1, 2, 1, 2}, true},
      {"a part posted again", {1, 2, 3, 2}, false},
      {"a part retried at once", {1, 2, 2, 3}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SetUp();
    AddParts(c.parts, kNow);
    SetOpenSetClockForTests([&] { return kNow; });
    GroupNoteOverviewEnd(group_->id, true, 10 + static_cast<int64_t>(c.parts.size()) - 1);
    HeaderTableAnalyse(group_->headers);
    const HeaderRecord* second = nullptr;
    for (HeaderRecord* h = GroupFirstHeader(group_); h != nullptr; h = NextHeader(h)) {
      if (h->repost == 1) second = static_cast<HeaderRecord*>(h->setHead);
    }
    ASSERT_NE(nullptr, second);
    GroupHold hold;
    EXPECT_EQ(c.grows, SetMayStillGrow(*group_, second, kNow));
  }
}

// The clock of a waiting set is kept with the group's place: a restart does not start it
// again. A set judged as it stands is remembered there too, so its part that comes in a later
// run is judged at once instead of waiting; the post made again afterwards still waits.
TEST_F(OpenSetsTest, FirstSeenAndJudgedSetsOutliveARestart) {
  constexpr int64_t kSeen = 1800000000;
  const std::string name = group_->name;
  auto at = [](int64_t time) { SetOpenSetClockForTests([time] { return time; }); };
  auto restart = [&] {
    ASSERT_TRUE(GroupSave("opensetsrestart"));
    GroupDelete(0);
    GroupLoad("opensetsrestart");
    group_ = GroupLockByName(name);
    ASSERT_NE(group_, nullptr);
    GroupUnlock();
  };
  at(kSeen);
  AddParts({1, 2}, kSeen);
  GroupNoteOverviewEnd(group_->id, true, 11);
  EXPECT_EQ(GroupNextToDownload(kDownloadSets), nullptr);
  restart();
  // The next run's transfer brings the parts again, just short of six hours later.
  AddParts({1, 2}, kSeen);
  at(kSeen + kOpenSetAgeSeconds - 1);
  GroupNoteOverviewEnd(group_->id, true, 11);
  EXPECT_EQ(GroupNextToDownload(kDownloadSets), nullptr);
  at(kSeen + kOpenSetAgeSeconds);
  GroupNoteOverviewEnd(group_->id, true, 11);
  HeaderRecord* judged = GroupNextToDownload(kDownloadSets);
  EXPECT_EQ(Chain(judged), (Numbers{10, 11}));
  HeaderChainMarkProcessed(judged, false);
  EXPECT_EQ(group_->pointer, 11);
  restart();
  // Part 3 comes at last: the rest of its set was judged, so it is too.
  Add(12, "Lake (3/3)")->date = static_cast<int32_t>(kSeen);
  at(kSeen + kOpenSetAgeSeconds + 60);
  GroupNoteOverviewEnd(group_->id, true, 12);
  HeaderRecord* late = GroupNextToDownload(kDownloadSets);
  EXPECT_EQ(Chain(late), (Numbers{12}));
  HeaderChainMarkProcessed(late, false);
  restart();
  // The post made again, later: a post of its own, coming in.
  Add(13, "Lake (1/3)")->date = static_cast<int32_t>(kSeen);
  GroupNoteOverviewEnd(group_->id, true, 13);
  EXPECT_EQ(GroupNextToDownload(kDownloadSets), nullptr);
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

// Each release of waiting sets costs what it releases: another table's walk for pending headers
// stays where it stood, and the waiting lists hold each waiting header once and nothing of a
// group deleted.
TEST_F(OpenSetsTest, ReleasingWaitingSetsTouchesOnlyTheirTableAndTheListsStayBounded) {
  GroupRecord* other = AddGroup("alt.pictures.other");
  Add(1, "Done", "poster <p@x>", 10000, 0, other);
  SeenLongAgo(other);
  EXPECT_EQ(Chain(GroupNextToDownload(kDownloadSets)), (Numbers{1}));
  const int64_t now = OpenSetClock();
  for (int part = 1; part <= 5; ++part) {
    // Each transfer brings one more part of a post of 9; the set is judged anew after each.
    HeaderRecord* h = Add(9 + part, "Big (" + std::to_string(part) + "/9)");
    h->date = static_cast<int32_t>(now);
    const uint64_t epoch = HeaderCursorEpoch();
    GroupNoteOverviewEnd(group_->id, true, 9 + part);
    EXPECT_EQ(GroupNextToDownload(kDownloadSets), nullptr);
    EXPECT_EQ(epoch, HeaderCursorEpoch()) << "every table's walk starts again";
    EXPECT_EQ(static_cast<size_t>(part), OpenSetsWaitingEntries());
  }
  GroupDelete(group_->listIndex);
  EXPECT_EQ(0u, OpenSetsWaitingEntries());
  EXPECT_EQ(GroupNextToDownload(kDownloadSets), nullptr);
}

}  // namespace
}  // namespace harlowen
