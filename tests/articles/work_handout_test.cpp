#include "articles/work_handout.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "articles/filter.h"
#include "articles/header_analysis.h"
#include "articles/picked_list.h"
#include "support/eventually.h"
#include "support/picked_groups.h"

namespace harlowen {
namespace {

using test::PickedGroupsTest;
using Numbers = std::vector<int64_t>;

class WorkHandoutTest : public PickedGroupsTest {};

TEST_F(WorkHandoutTest, NothingToDoWithoutAnEnabledGroupOrAPendingHeader) {
  for (int mode = 0; mode <= 3; ++mode) EXPECT_EQ(GroupNextToDownload(mode), nullptr) << mode;
  Add(1, "One");
  group_->enable = 0;
  for (int mode = 0; mode <= 2; ++mode) EXPECT_EQ(GroupNextToDownload(mode), nullptr) << mode;
  group_->enable = 1;
  EXPECT_EQ(GroupNextToDownload(4), nullptr);
  EXPECT_EQ(GroupNextToDownload(-1), nullptr);
  EXPECT_EQ(Chain(GroupNextToDownload(kDownloadSequential)), Numbers{1});
  for (int mode = 0; mode <= 2; ++mode) EXPECT_EQ(GroupNextToDownload(mode), nullptr) << mode;
}

// One post at a time: a multi-part post is its set, whose parts a file needs together and in
// order.
TEST_F(WorkHandoutTest, SequentialHandsOutOnePostAtATimeInGroupAndArticleOrder) {
  GroupRecord* second = AddGroup("alt.pictures.second");
  Add(7, "Seven", "a", 100, 0, second);
  Add(4, "Three (1/2)");
  Add(2, "Two");
  Add(3, "Three (2/2)");
  HeaderRecord* stale = Add(5, "Five");
  stale->workChain = stale;  // left from an earlier piece of work
  std::vector<Numbers> order;
  while (HeaderRecord* h = GroupNextToDownload(kDownloadSequential)) {
    for (HeaderRecord* m = h; m != nullptr; m = m->workChain) EXPECT_EQ(m->queued, 1);
    order.push_back(Chain(h));
  }
  EXPECT_EQ(order, (std::vector<Numbers>{{2}, {4, 3}, {5}, {7}}));
}

TEST_F(WorkHandoutTest, SetsComeWholeFromTheHeadInPartOrderWithTheHeadsVerdictFresh) {
  Add(10, "Beach (2/3)");
  HeaderRecord* head = Add(11, "Beach (1/3)");
  Add(12, "Beach (3/3)");
  Add(13, "Other");
  FilterAdd(FilterBlackList(), "beach");
  FilterSetStringEnables(true, false);
  // Article order finds part 2 first; the piece still starts at part 1.
  HeaderRecord* first = GroupNextToDownload(kDownloadSets);
  EXPECT_EQ(first, head);
  EXPECT_EQ(Chain(first), (Numbers{11, 10, 12}));
  for (HeaderRecord* h = first; h != nullptr; h = h->workChain) EXPECT_EQ(h->queued, 1);
  EXPECT_NE(head->stateFlags & kHeaderRejected, 0);
  EXPECT_EQ(Chain(GroupNextToDownload(kDownloadSets)), Numbers{13});
  EXPECT_EQ(GroupNextToDownload(kDownloadSets), nullptr);
}

// A part that arrives while its set is with a download thread makes a piece of its own: the
// first thread's chain stays as it was and no part is handed out twice.
TEST_F(WorkHandoutTest, PartArrivingWhileItsSetIsInFlightIsHandedOutAlone) {
  Add(10, "Lake (1/3)");
  Add(11, "Lake (2/3)");
  SeenLongAgo();
  HeaderRecord* first = GroupNextToDownload(kDownloadSets);
  ASSERT_EQ(Chain(first), (Numbers{10, 11}));
  HeaderMarkProcessed(first);
  Add(12, "Lake (3/3)");
  HeaderRecord* late = GroupNextToDownload(kDownloadSets);
  EXPECT_EQ(Chain(late), Numbers{12});
  EXPECT_EQ(Chain(first), (Numbers{10, 11}));
  EXPECT_EQ(late->setHead, first);
}

// While the group's overview comes in, a set whose last part is not in yet waits (left out of
// its poster's run too); once the part is in, or the overview has ended, it is handed out.
TEST_F(WorkHandoutTest, SetWaitsForItsLastPartWhileTheOverviewIsOpen) {
  for (int mode : {kDownloadSequential, kDownloadSets, kDownloadRuns}) {
    SCOPED_TRACE(mode);
    SetUp();
    GroupSetOverviewOpen(group_->id, true);
    Add(10, "Lake (1/3)");
    Add(11, "Other");
    EXPECT_EQ(Chain(GroupNextToDownload(mode)), Numbers{11});
    EXPECT_EQ(GroupNextToDownload(mode), nullptr);
    Add(12, "Lake (2/3)");
    EXPECT_EQ(GroupNextToDownload(mode), nullptr);
    Add(13, "Lake (3/3)");
    EXPECT_EQ(Chain(GroupNextToDownload(mode)), (Numbers{10, 12, 13}));
    Add(20, "Sea (1/2)");
    GroupSetOverviewOpen(group_->id, false);
    SeenLongAgo();
    // The overview has ended without part 2, long ago: the set is handed out as it is.
    EXPECT_EQ(Chain(GroupNextToDownload(mode)), Numbers{20});
  }
}

TEST_F(WorkHandoutTest, RunsComeWholeFromTheRunFirstInDateOrder) {
  Add(1, "A later", "anne", 100, 30);
  Add(2, "B", "bob", 100, 0);
  Add(3, "A earlier", "anne", 100, 10);
  HeaderRecord* first = GroupNextToDownload(kDownloadRuns);
  EXPECT_EQ(Chain(first), (Numbers{3, 1}));
  EXPECT_EQ(Chain(GroupNextToDownload(kDownloadRuns)), Numbers{2});
  EXPECT_EQ(GroupNextToDownload(kDownloadRuns), nullptr);
}

// Two files posted at once, their parts interleaved (and one part out of order): in the run,
// each set's parts come together, in part order, where its first member stood; another
// poster's part of the same subject stays in that poster's run.
TEST_F(WorkHandoutTest, RunsKeepEachSetsPartsTogetherInPartOrder) {
  Add(1, "Single", "anne", 100, 0);
  Add(2, "Pond (1/3)", "anne", 100, 10);
  Add(3, "Lake (1/2)", "anne", 100, 10);
  Add(4, "Pond (3/3)", "anne", 100, 20);
  Add(5, "Lake (2/2)", "anne", 100, 20);
  Add(6, "Pond (2/3)", "anne", 100, 30);
  Add(7, "Lake (3/2)", "bob", 100, 0);
  Add(8, "Last", "anne", 100, 40);
  SeenLongAgo();  // bob's lone part is a set of its own that can no longer grow
  EXPECT_EQ(Chain(GroupNextToDownload(kDownloadRuns)), (Numbers{1, 3, 5, 2, 6, 4, 8}));
  EXPECT_EQ(Chain(GroupNextToDownload(kDownloadRuns)), Numbers{7});
  EXPECT_EQ(GroupNextToDownload(kDownloadRuns), nullptr);
}

TEST_F(WorkHandoutTest, PickedModeTakesTheNextJobOfThePickedList) {
  HeaderRecord* a = Add(1, "One");
  HeaderRecord* b = Add(2, "Two");
  HeaderTableAnalyse(group_->headers);
  ASSERT_TRUE(PickInsertAfter(PickSentinel(), b, 0));
  ASSERT_TRUE(PickInsertAfter(b, a, 0));
  EXPECT_EQ(GroupNextToDownload(kDownloadPicked), b);
  EXPECT_EQ(GroupNextToDownload(kDownloadPicked), a);
  EXPECT_EQ(GroupNextToDownload(kDownloadPicked), nullptr);
}

TEST_F(WorkHandoutTest, PointerStaysBehindAGapUntilItIsProcessed) {
  HeaderRecord* h101 = Add(101, "a");
  HeaderRecord* h102 = Add(102, "b");
  HeaderRecord* h103 = Add(103, "c");
  HeaderMarkProcessed(nullptr);
  HeaderMarkProcessed(h101);
  EXPECT_EQ(group_->pointer, 101);
  HeaderMarkProcessed(h103);
  EXPECT_EQ(group_->pointer, 101);
  HeaderMarkProcessed(h102);
  EXPECT_EQ(group_->pointer, 103);
  EXPECT_NE(h102->stateFlags & kHeaderProcessed, 0);
}

TEST_F(WorkHandoutTest, ChainMarkProcessedSetsAbortOnEveryMember) {
  Add(1, "Set (1/3)");
  Add(2, "Set (2/3)");
  Add(3, "Set (3/3)");
  HeaderRecord* first = GroupNextToDownload(kDownloadSets);
  HeaderChainMarkProcessed(first, true);
  for (HeaderRecord* h = first; h != nullptr; h = h->workChain) {
    EXPECT_EQ(h->stateFlags & (kHeaderProcessed | kHeaderMultiAbort), kHeaderProcessed | kHeaderMultiAbort);
  }
  EXPECT_EQ(group_->pointer, 3);
  HeaderChainMarkProcessed(first, false);
  EXPECT_EQ(first->stateFlags & kHeaderMultiAbort, 0);
  HeaderChainMarkProcessed(nullptr, true);
}

TEST_F(WorkHandoutTest, SetPointerRemarksTheGroupsHeaders) {
  for (int n = 1; n <= 4; ++n) Add(n, "Post " + std::to_string(n));
  HeaderTableAnalyse(group_->headers);
  GroupSetPointer(group_, 2);
  EXPECT_EQ(group_->pointer, 2);
  Numbers next;
  while (HeaderRecord* h = GroupNextToDownload(kDownloadSequential)) next.push_back(h->number);
  EXPECT_EQ(next, (Numbers{3, 4}));
  HeaderRecord* inFlight = GroupFindByName("alt.pictures.test")->headers->FirstHeader();
  HeaderMarkProcessed(NextHeader(NextHeader(inFlight)));  // 3 done, 4 still with its thread

  GroupSetPointer(group_, 0);
  next.clear();
  while (HeaderRecord* h = GroupNextToDownload(kDownloadSequential)) next.push_back(h->number);
  EXPECT_EQ(next, (Numbers{1, 2, 3}));
}

// Start after a stop: the pointer goes back to the held place and what was not finished above
// it is handed out again; what was finished is not, unless the pointer is set by hand.
TEST_F(WorkHandoutTest, StartHandsOutAgainWhatWasNotFinished) {
  for (int n = 1; n <= 5; ++n) Add(n, "Post " + std::to_string(n));
  HeaderTableAnalyse(group_->headers);
  std::vector<HeaderRecord*> taken;
  while (HeaderRecord* h = GroupNextToDownload(kDownloadSequential)) taken.push_back(h);
  ASSERT_EQ(5u, taken.size());
  // 1 and 3 finished; 2 cut off by a hard stop (held); 4 failed for good (done with); 5 still
  // with its thread.
  for (int i : {0, 1, 2, 3}) HeaderMarkProcessed(taken[static_cast<size_t>(i)]);
  for (int64_t n : {1, 3, 4}) ASSERT_TRUE(GroupMarkDone(group_->id, n));
  GroupHoldArticle(group_->id, 2);
  EXPECT_EQ(4, group_->pointer);
  GroupRewindToStoredPlace();
  EXPECT_EQ(1, group_->pointer);
  Numbers next;
  while (HeaderRecord* h = GroupNextToDownload(kDownloadSequential)) next.push_back(h->number);
  EXPECT_EQ(next, (Numbers{2}));
  EXPECT_EQ(1, GroupStoredPointers()[group_->id]);  // 2 keeps it below by being pending

  HeaderMarkProcessed(taken[4]);
  GroupSetPointer(group_, 0);  // by hand: everything again
  next.clear();
  while (HeaderRecord* h = GroupNextToDownload(kDownloadSequential)) next.push_back(h->number);
  EXPECT_EQ(next, (Numbers{1, 3, 4, 5}));
}

// A thread holds a file begun at part 1 of a set, parts 1 and 2 in it (processed, not done), and
// waits for part 3 between its pieces: a rewind (Start, or keep scanning's fetch of the posts
// left) or a pointer set by hand leaves them with it; once the file is let go and its first
// article held, they are handed out again.
TEST_F(WorkHandoutTest, PartsInAFileAThreadHoldsAreNotHandedOutAgain) {
  Add(1, "Set (1/3)");
  Add(2, "Set (2/3)");
  SeenLongAgo();
  HeaderTableAnalyse(group_->headers);
  const int32_t id = group_->id;
  HeaderRecord* first = GroupNextToDownload(kDownloadSequential);
  ASSERT_EQ(Chain(first), (Numbers{1, 2}));
  GroupHoldPointer(id, 1);
  HeaderChainMarkProcessed(first, false);
  EXPECT_TRUE(GroupRewindToStoredPlace([] { return false; }));
  EXPECT_EQ(nullptr, GroupNextToDownload(kDownloadSequential));
  GroupSetPointer(group_, 0);
  EXPECT_EQ(nullptr, GroupNextToDownload(kDownloadSequential));

  GroupHoldArticle(id, 1);
  GroupReleasePointer(id, 1);
  EXPECT_TRUE(GroupRewindToStoredPlace([] { return false; }));
  EXPECT_EQ(Chain(GroupNextToDownload(kDownloadSequential)), (Numbers{1, 2}));
}

// A big set cut short at Start, but for a file a thread holds from its second-last part: the
// rewind makes the parts before that one pending and leaves the rest with the thread, asking
// after each part's hold once, not once for every part before it.
TEST_F(WorkHandoutTest, RewindAsksAboutEachPartOfABigSetOnce) {
  constexpr int kParts = 3000;
  for (int n = 1; n <= kParts; ++n) Add(n, "Big (" + std::to_string(n) + "/" + std::to_string(kParts) + ")");
  HeaderTableAnalyse(group_->headers);
  const int32_t id = group_->id;
  HeaderRecord* first = GroupNextToDownload(kDownloadSets);
  ASSERT_EQ(Chain(first).size(), static_cast<size_t>(kParts));
  GroupHoldPointer(id, kParts - 1);
  GroupHoldArticle(id, 1);
  HeaderChainMarkProcessed(first, false);

  const int64_t before = GroupFileHeldLookups();
  EXPECT_TRUE(GroupRewindToStoredPlace([] { return false; }));
  EXPECT_LE(GroupFileHeldLookups() - before, kParts);
  EXPECT_EQ(0, group_->pointer);
  Numbers again = Chain(GroupNextToDownload(kDownloadSets));
  ASSERT_EQ(again.size(), static_cast<size_t>(kParts - 2));
  EXPECT_EQ(again.front(), 1);
  EXPECT_EQ(again.back(), kParts - 2);
  EXPECT_EQ(nullptr, GroupNextToDownload(kDownloadSets));
  GroupReleasePointer(id, kParts - 1);
}

// Start asks whether a block is in work, and a thread takes a set and finishes its first part
// (whose file, not finished, holds the pointer) before the rewind could run: the part must not
// be handed out again. The question and the rewind are one step under the group lock, so the
// thread takes the set only after the rewind.
class WorkHandoutStartThreads : public WorkHandoutTest {};

TEST_F(WorkHandoutStartThreads, APieceTakenWhileStartAsksIsNotHandedOutAgain) {
  Add(1, "Set (1/2)");
  Add(2, "Set (2/2)");
  HeaderTableAnalyse(group_->headers);
  const int32_t id = group_->id;
  std::atomic<bool> inBlock{false}, partDone{false};
  std::thread worker;
  EXPECT_TRUE(GroupRewindToStoredPlace([&] {
    const bool answer = inBlock.load();
    worker = std::thread([&] {
      HeaderRecord* first = GroupNextToDownload(kDownloadSets);
      inBlock = true;
      GroupHoldPointer(id, 1);
      HeaderMarkProcessed(first);
      partDone = true;
    });
    // Long enough for the thread to get there, were it let through.
    test::Eventually([&] { return partDone.load(); }, std::chrono::milliseconds(300));
    return answer;
  }));
  worker.join();
  EXPECT_EQ(nullptr, GroupNextToDownload(kDownloadSets));
  GroupReleasePointer(id, 1);
}

// Four download threads drain the same groups in one mode while the pointer moves: every
// header is handed out exactly once, and each piece is whole and in order.
class WorkHandoutThreads : public PickedGroupsTest, public testing::WithParamInterface<int> {};

TEST_P(WorkHandoutThreads, FourThreadsNeverGetTheSameHeader) {
  const int mode = GetParam();
  GroupRecord* second = AddGroup("alt.pictures.second");
  constexpr int kPosts = 1500;
  std::vector<HeaderRecord*> all;
  for (int i = 1; i <= kPosts; ++i) {
    std::string subject = "Set " + std::to_string(i / 3) + " (" + std::to_string(i % 3 + 1) + "/3)";
    all.push_back(Add(i, subject, "poster" + std::to_string(i / 3 % 11), 1000, i % 60, i / 3 % 2 == 0 ? group_ : second));
  }
  SeenLongAgo(group_);
  SeenLongAgo(second);
  HeaderTableAnalyse(group_->headers);
  HeaderTableAnalyse(second->headers);
  if (mode == kDownloadPicked) {
    // Picked in reverse article order, so jobs start in the middle of sets.
    HeaderRecord* after = PickSentinel();
    for (auto it = all.rbegin(); it != all.rend(); ++it) {
      ASSERT_TRUE(PickInsertAfter(after, *it, 0));
      after = *it;
    }
  }
  std::mutex seenMutex;
  std::map<HeaderRecord*, int> seen;
  std::atomic<int> pieces{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      while (HeaderRecord* first = GroupNextToDownload(mode)) {
        ++pieces;
        std::vector<HeaderRecord*> piece;
        for (HeaderRecord* h = first; h != nullptr;) {
          piece.push_back(h);
          HeaderRecord* next = h->workChain;
          HeaderMarkProcessed(h);
          h = next;
        }
        std::lock_guard<std::mutex> lock(seenMutex);
        for (HeaderRecord* h : piece) ++seen[h];
      }
    });
  }
  for (std::thread& t : threads) t.join();
  ASSERT_EQ(seen.size(), all.size());
  for (const auto& [h, times] : seen) EXPECT_EQ(times, 1) << h->number;
  for (HeaderRecord* h : all) EXPECT_NE(h->stateFlags & kHeaderProcessed, 0);
  EXPECT_EQ(group_->pointer, kPosts);
  EXPECT_EQ(second->pointer, kPosts - 1);
  if (mode != kDownloadRuns) {
    EXPECT_EQ(pieces.load(), kPosts / 3 + 1);
  }
}

INSTANTIATE_TEST_SUITE_P(Modes, WorkHandoutThreads, testing::Values(0, 1, 2, 3));

// The overview comes in by batches that end inside sets, while two download threads take sets
// as fast as they can: every set is handed out once, whole.
class OverviewHandoutThreads : public PickedGroupsTest {};

TEST_F(OverviewHandoutThreads, BatchesEndingInsideSetsNeverHandOutPartOfASet) {
  constexpr int kSets = 400;
  constexpr int kBatch = 7;  // Lines per batch: not a multiple of a set's three.
  GroupSetOverviewOpen(group_->id, true);
  std::atomic<bool> overviewEnded{false};
  std::mutex piecesMutex;
  std::vector<Numbers> pieces;
  std::vector<std::thread> takers;
  for (int t = 0; t < 2; ++t) {
    takers.emplace_back([&] {
      for (;;) {
        const bool ended = overviewEnded.load();
        HeaderRecord* first = GroupNextToDownload(kDownloadSets);
        if (first == nullptr) {
          if (ended) return;
          std::this_thread::yield();
          continue;
        }
        Numbers piece = Chain(first);
        for (HeaderRecord* h = first; h != nullptr;) {
          HeaderRecord* next = h->workChain;
          HeaderMarkProcessed(h);
          h = next;
        }
        std::lock_guard hold(piecesMutex);
        pieces.push_back(piece);
      }
    });
  }
  int64_t number = 0;
  for (int set = 0; set < kSets; ++set) {
    for (int part = 1; part <= 3; ++part) {
      Add(++number, "Set " + std::to_string(set) + " (" + std::to_string(part) + "/3)");
      if (number % kBatch == 0) std::this_thread::yield();  // A batch is in: the takers may look.
    }
  }
  GroupSetOverviewOpen(group_->id, false);
  overviewEnded = true;
  for (std::thread& t : takers) t.join();
  ASSERT_EQ(pieces.size(), static_cast<size_t>(kSets));
  for (const Numbers& piece : pieces) {
    ASSERT_EQ(piece.size(), 3u) << testing::PrintToString(piece);
    EXPECT_EQ(piece[1], piece[0] + 1);
    EXPECT_EQ(piece[2], piece[0] + 2);
  }
}

}  // namespace
}  // namespace harlowen
