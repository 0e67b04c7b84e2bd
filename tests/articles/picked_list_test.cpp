/*
 * Tests the picked list, an ordered list of HeaderRecord entries that starts at PickSentinel(). It
 * is built with PickInsertAfter and PickInsertRunAfter, walked with PickFirst, PickNext and
 * PickPrev, shrunk by PickRemove, and drained by PickNextJob. PickNextJob hands out the next
 * header, or a whole multi-part set linked through workChain, to be fetched. A first pick resets
 * queued, the state flags and userFlags unless kPickKeepState is given. PickStatistics sums sizes
 * by outcome, PickRequeuePartial makes sets received only in part pending again, and a last test
 * has four download threads drain the list while another thread picks.
 */
#include "articles/picked_list.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "articles/header_analysis.h"
#include "articles/work_handout.h"
#include "support/picked_groups.h"

namespace harlowen {
namespace {

using test::PickedGroupsTest;
using Numbers = std::vector<int64_t>;

// Fixture over PickedGroupsTest, whose Add makes headers and whose Picked and Chain give the
// numbers along the list and along a workChain.
class PickedListTest : public PickedGroupsTest {
 protected:
  // Picks the headers in order at the end of the list.
  void PickAll(const std::vector<HeaderRecord*>& headers) {
    // Walk to the current last entry first, starting at the sentinel, so that on an empty list the
    // headers go right behind it.
    HeaderRecord* after = PickSentinel();
    for (HeaderRecord* h = PickFirst(); h != nullptr; h = PickNext(nullptr, h)) after = h;
    for (HeaderRecord* h : headers) {
      // An ASSERT in a void helper only leaves the helper; the failure is still recorded for the
      // test.
      ASSERT_TRUE(PickInsertAfter(after, h, 0));
      after = h;
    }
  }
};

// A header cannot go after itself, and a position that is not itself on the list is refused. In
// both cases PickInsertAfter returns false and neither the count nor the order changes.
TEST_F(PickedListTest, InsertAfterItselfOrAfterAnUnpickedHeaderChangesNothing) {
  HeaderRecord* a = Add(1, "a");
  HeaderRecord* b = Add(2, "b");
  HeaderRecord* c = Add(3, "c");
  EXPECT_FALSE(PickInsertAfter(a, a, 0));
  EXPECT_FALSE(PickInsertAfter(b, a, 0));  // b was never picked
  EXPECT_EQ(PickCount(), 0);
  EXPECT_EQ(PickPrev(a), nullptr);
  PickAll({a, b});
  EXPECT_FALSE(PickInsertAfter(b, b, 0));
  // c was never picked, so it is no place to insert after, even though a is free to move.
  EXPECT_FALSE(PickInsertAfter(c, a, 0));
  EXPECT_FALSE(PickInsertAfter(PickSentinel(), PickSentinel(), 0));
  EXPECT_EQ(Picked(), (Numbers{1, 2}));
  EXPECT_EQ(PickCount(), 2);
  PickRemove(c, 0);  // not on the list: nothing
  EXPECT_EQ(PickCount(), 2);
}

// PickInsertRunAfter places the run in the order given. Headers already picked leave their old
// places first, so in the third call 3 and 4 move out and 2 and 1 close up ahead of them:
// [3,4,2,1] becomes [2,1,3,4].
TEST_F(PickedListTest, ARunGoesInItsOrderBehindTheGivenHeader) {
  HeaderRecord* a = Add(1, "a");
  HeaderRecord* b = Add(2, "b");
  HeaderRecord* c = Add(3, "c");
  HeaderRecord* d = Add(4, "d");
  PickInsertRunAfter(PickSentinel(), {c, a}, 0);
  EXPECT_EQ(Picked(), (Numbers{3, 1}));
  PickInsertRunAfter(c, {d, b}, 0);  // new ones in the middle
  EXPECT_EQ(Picked(), (Numbers{3, 4, 2, 1}));
  PickInsertRunAfter(PickTail(), {c, d}, 0);  // picked ones move to the end
  EXPECT_EQ(Picked(), (Numbers{2, 1, 3, 4}));
  // A null position places nothing and leaves the list as it was.
  PickInsertRunAfter(nullptr, {a}, 0);
  EXPECT_EQ(Picked(), (Numbers{2, 1, 3, 4}));
}

// Moving a header already on the list keeps queued, the processed and downloaded flags and the
// override flag. A header picked for the first time has queued set to 0 and its processed,
// downloaded, abort and failed flags cleared, and userFlags becomes just kHeaderUserPicked.
TEST_F(PickedListTest, MovingKeepsTheStateAndANewPickClearsIt) {
  HeaderRecord* a = Add(1, "a");
  HeaderRecord* b = Add(2, "b");
  PickAll({a, b});
  HeaderSetQueued(a, 1);
  HeaderSetProcessed(a, true);
  HeaderSetDownloaded(a, true);
  HeaderSetOverride(a, true);
  ASSERT_TRUE(PickInsertAfter(b, a, 0));
  EXPECT_EQ(Picked(), (Numbers{2, 1}));
  EXPECT_EQ(a->queued, 1);
  EXPECT_EQ(a->stateFlags & (kHeaderProcessed | kHeaderDownloaded), kHeaderProcessed | kHeaderDownloaded);
  EXPECT_NE(a->userFlags & kHeaderUserOverride, 0);

  HeaderRecord* c = Add(3, "c");
  HeaderSetQueued(c, 1);
  HeaderSetProcessed(c, true);
  HeaderSetDownloaded(c, true);
  HeaderSetAbort(c, true);
  c->stateFlags |= kHeaderFailed;
  HeaderSetUserReject(c, true);
  HeaderSetOverride(c, true);
  ASSERT_TRUE(PickInsertAfter(PickSentinel(), c, 0));
  EXPECT_EQ(Picked(), (Numbers{3, 2, 1}));
  EXPECT_EQ(c->queued, 0);
  EXPECT_EQ(c->stateFlags & (kHeaderProcessed | kHeaderDownloaded | kHeaderMultiAbort | kHeaderFailed), 0);
  EXPECT_EQ(c->userFlags, kHeaderUserPicked);

  // The same with the state kept on request.
  HeaderRecord* d = Add(4, "d");
  HeaderSetQueued(d, 1);
  HeaderSetUserReject(d, true);
  // With kPickKeepState even a first pick keeps queued and the reject flag, and only
  // kHeaderUserPicked is added.
  ASSERT_TRUE(PickInsertAfter(a, d, kPickKeepState));
  EXPECT_EQ(d->queued, 1);
  EXPECT_EQ(d->userFlags, kHeaderUserPicked | kHeaderUserReject);
  EXPECT_EQ(PickCount(), 4);
}

// Removing the tail moves the tail back to the entry before it and clears the removed header's
// picked flag and its link back. Once every entry is gone the tail is the sentinel again.
TEST_F(PickedListTest, RemovingTheTailAndTheLastHeader) {
  HeaderRecord* a = Add(1, "a");
  HeaderRecord* b = Add(2, "b");
  PickAll({a, b});
  EXPECT_EQ(PickTail(), b);
  PickRemove(b, 0);
  EXPECT_EQ(PickTail(), a);
  EXPECT_EQ(PickCount(), 1);
  EXPECT_EQ(b->userFlags & kHeaderUserPicked, 0);
  EXPECT_EQ(PickPrev(b), nullptr);
  // The tail is a again: a new header goes after it.
  HeaderRecord* c = Add(3, "c");
  PickAll({c});
  EXPECT_EQ(Picked(), (Numbers{1, 3}));
  PickRemove(a, 0);
  PickRemove(c, 0);
  EXPECT_EQ(PickCount(), 0);
  EXPECT_EQ(PickFirst(), nullptr);
  // Asked twice, an empty list must keep answering null rather than wrap round to the sentinel.
  EXPECT_EQ(PickFirst(), nullptr);
  EXPECT_EQ(PickTail(), PickSentinel());
  PickAll({b});  // the sentinel is the tail
  EXPECT_EQ(Picked(), Numbers{2});
}

// HeaderTableAnalyse ties the "Trip (n/3)" subjects into one set. Jobs follow the list order:
// other, then part 2, then single. Picking part 2 hands out the set from part 1, with parts 2 and
// 3 behind it on workChain.
TEST_F(PickedListTest, NextJobFollowsTheListAndTakesWholeSetsFromTheirHead) {
  HeaderRecord* single = Add(1, "Single");
  HeaderRecord* p1 = Add(2, "Trip (1/3)");
  HeaderRecord* p2 = Add(3, "Trip (2/3)");
  HeaderRecord* p3 = Add(4, "Trip (3/3)");
  HeaderRecord* other = Add(5, "Other");
  HeaderTableAnalyse(group_->headers);
  PickAll({other, p2, single});
  EXPECT_EQ(PickNextJob(), other);
  EXPECT_EQ(other->workChain, nullptr);
  // Part 2 was picked: the job is the whole set from part 1, none left queued behind it.
  HeaderRecord* set = PickNextJob();
  EXPECT_EQ(set, p1);
  EXPECT_EQ(Chain(set), (Numbers{2, 3, 4}));
  // Part 3 is marked queued as part of the handed-out set, so it is not handed out again on its
  // own.
  EXPECT_EQ(p3->queued, 1);
  EXPECT_EQ(PickNextJob(), single);
  EXPECT_EQ(PickNextJob(), nullptr);

  // Picked later, a part already with a thread is not handed out again.
  PickAll({p3});
  EXPECT_EQ(p3->queued, 1);
  HeaderRecord* fresh = Add(6, "Trip (1/2)");
  // The new "(1/2)" header has to be analysed before the pick so that it forms its own set.
  HeaderTableAnalyse(group_->headers);
  ASSERT_TRUE(PickInsertAfter(PickSentinel(), fresh, 0));
  EXPECT_EQ(PickNextJob(), fresh);
  EXPECT_EQ(PickNextJob(), nullptr);
}

// A pick fetches what was never received; a post received (this run, or known from an
// earlier one) or one a thread is fetching right now is not fetched a second time.
TEST_F(PickedListTest, ANewPickFetchesOnlyWhatWasNotReceived) {
  // what names the row; queued and state are set on the header before the pick; fetched tells
  // whether PickNextJob must return it.
  struct Case {
    const char* what;
    uint8_t queued;
    uint8_t state;
    bool fetched;
  } cases[] = {
      {"pending", 0, 0, true},
      {"received", 1, kHeaderProcessed | kHeaderDownloaded, false},
      {"with a thread", 1, 0, false},
      {"taken, no file known", 1, kHeaderProcessed, true},
      {"failed", 1, kHeaderProcessed | kHeaderDownloaded | kHeaderFailed, true},
      {"aborted", 1, kHeaderProcessed | kHeaderDownloaded | kHeaderMultiAbort, true},
  };
  int64_t number = 0;
  for (const Case& c : cases) {
    // Each row starts from an empty picked list, so only h can be handed out.
    test::ClearPickedList();
    HeaderRecord* h = Add(++number, c.what);
    h->queued = c.queued;
    h->stateFlags = c.state;
    // The reject flag is set before every pick to show that any pick clears it, fetched or not.
    HeaderSetUserReject(h, true);
    PickAll({h});
    EXPECT_EQ(h->userFlags, kHeaderUserPicked) << c.what;
    EXPECT_EQ(PickNextJob() == h, c.fetched) << c.what;
    // A header that is not fetched again keeps its state flags as they were.
    if (!c.fetched) {
      EXPECT_EQ(h->stateFlags, c.state) << c.what;
    }
  }

  // A set received only in part is fetched whole again: its part alone gives no file.
  test::ClearPickedList();
  HeaderRecord* p1 = Add(11, "Pair (1/2)");
  HeaderRecord* p2 = Add(12, "Pair (2/2)");
  HeaderTableAnalyse(group_->headers);
  for (HeaderRecord* h : {p1, p2}) HeaderUpdateFilterFlags(h);
  p1->queued = 1;
  p1->stateFlags = kHeaderProcessed | kHeaderDownloaded;
  PickAll({p1});
  EXPECT_EQ(Chain(PickNextJob()), (Numbers{11, 12}));
}

// HeaderUnqueue clears queued by hand, so a is handed out again on the next call, while the
// removed c is never handed out.
TEST_F(PickedListTest, NextJobSeesHeadersMadePendingAgainAndRemovedHeaders) {
  HeaderRecord* a = Add(1, "a");
  HeaderRecord* b = Add(2, "b");
  HeaderRecord* c = Add(3, "c");
  PickAll({a, b, c});
  EXPECT_EQ(PickNextJob(), a);
  EXPECT_EQ(PickNextJob(), b);
  HeaderUnqueue(a);  // retry by hand
  EXPECT_EQ(PickNextJob(), a);
  PickRemove(c, 0);
  EXPECT_EQ(PickNextJob(), nullptr);
}

// Header i has size 1000 << i, that is 1000, 2000, 4000 and 8000, so every sum shows which headers
// went into it.
TEST_F(PickedListTest, StatisticsAddEachHeaderToOneOutcome) {
  struct Case {
    uint8_t state;
    int outcome;
  };
  const Case cases[] = {
      {kHeaderDownloaded | kHeaderProcessed, kPickTotalDownloaded},
      {kHeaderMultiAbort | kHeaderFailed | kHeaderDownloaded, kPickTotalAborted},
      {kHeaderFailed | kHeaderDownloaded | kHeaderProcessed, kPickTotalFailed},
      {0, kPickTotalRemaining},
  };
  std::vector<HeaderRecord*> headers;
  for (int i = 0; i < 4; ++i) headers.push_back(Add(i + 1, "h", "p", 1000 << i));
  PickAll({headers[0]});
  headers[0]->stateFlags = cases[0].state;
  PickTotals totals;
  // The second call below reuses totals and still expects exact sums, so PickStatistics must set
  // every slot rather than add to it.
  PickStatistics(totals);
  EXPECT_EQ(totals, (PickTotals{1000, 1000, 1000, 0, 0, 0}));
  PickAll({headers[1], headers[2], headers[3]});
  for (HeaderRecord* h = PickFirst(); h != nullptr; h = PickNext(nullptr, h)) {
    // Header numbers start at 1, so number - 1 picks the header's row in cases.
    h->stateFlags = cases[h->number - 1].state;
  }
  PickStatistics(totals);
  // The first slot is all four sizes, 15000. The second is 5000, from the first and third headers.
  // Each header's size is then added to the slot of its outcome.
  PickTotals expected{15000, 1000 + 4000, 0, 0, 0, 0};
  for (int i = 0; i < 4; ++i) expected[static_cast<size_t>(cases[i].outcome)] += 1000 << i;
  EXPECT_EQ(totals, expected);
}

// Every part is processed and queued, and only p2 lacks the downloaded flag. So the Trip set,
// picked through p1, goes back to pending in both parts with p1's downloaded flag cleared, while
// the fully downloaded Whole set stays queued.
TEST_F(PickedListTest, RequeuePartialMakesPartlyDownloadedSetsPending) {
  HeaderRecord* p1 = Add(1, "Trip (1/2)");
  HeaderRecord* p2 = Add(2, "Trip (2/2)");
  HeaderRecord* whole1 = Add(3, "Whole (1/2)");
  HeaderRecord* whole2 = Add(4, "Whole (2/2)");
  HeaderTableAnalyse(group_->headers);
  PickAll({p1, whole1});
  for (HeaderRecord* h : {p1, p2, whole1, whole2}) {
    HeaderUpdateFilterFlags(h);
    HeaderSetQueued(h, 1);
    HeaderSetProcessed(h, true);
    HeaderSetDownloaded(h, h != p2);
  }
  PickRequeuePartial();
  EXPECT_EQ(p1->queued, 0);
  EXPECT_EQ(p2->queued, 0);
  EXPECT_EQ(p1->stateFlags & kHeaderDownloaded, 0);
  EXPECT_EQ(whole1->queued, 1);
  EXPECT_EQ(whole2->queued, 1);
}

class PickedListThreads : public PickedGroupsTest {};

// The window thread picks headers while four download threads drain the list: every picked
// header is handed out exactly once.
TEST_F(PickedListThreads, FourThreadsDrainWhileTheWindowPicks) {
  constexpr int kPosts = 2000;
  std::vector<HeaderRecord*> all;
  for (int i = 1; i <= kPosts; ++i) all.push_back(Add(i, "Post " + std::to_string(i)));
  HeaderTableAnalyse(group_->headers);
  std::atomic<bool> picking{true};
  std::mutex seenMutex;
  std::map<HeaderRecord*, int> seen;
  std::vector<std::thread> threads;
  threads.emplace_back([&] {
    // Alternately at the front and at the back, as a user would.
    HeaderRecord* last = PickSentinel();
    for (size_t i = 0; i < all.size(); ++i) {
      if (i % 2 == 0) {
        PickInsertAfter(PickSentinel(), all[i], 0);
        // last tracks the back of the list: the first header put at the front is also the back,
        // and every odd header goes after the latest back.
        if (last == PickSentinel()) last = all[i];
      } else {
        PickInsertAfter(last, all[i], 0);
        last = all[i];
      }
    }
    picking = false;
  });
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      for (;;) {
        // done is read before asking for work, so a thread stops only on a null answer that came
        // after picking had ended. Reading it afterwards could miss headers placed between the
        // two.
        bool done = !picking;
        HeaderRecord* first = GroupNextToDownload(kDownloadPicked);
        if (first == nullptr) {
          if (done) break;
          std::this_thread::yield();
          continue;
        }
        std::lock_guard<std::mutex> lock(seenMutex);
        // Every header on the handed-out chain is counted, so the parts of a set count as handed
        // out too.
        for (HeaderRecord* h = first; h != nullptr; h = h->workChain) ++seen[h];
      }
    });
  }
  for (std::thread& t : threads) t.join();
  // Handing out does not take headers off the list, so all kPosts are still on it.
  EXPECT_EQ(PickCount(), kPosts);
  ASSERT_EQ(seen.size(), all.size());
  for (const auto& [h, times] : seen) EXPECT_EQ(times, 1) << h->number;
}

}  // namespace
}  // namespace harlowen
