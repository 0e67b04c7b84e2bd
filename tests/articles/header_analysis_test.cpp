/*
 * Tests the header analysis that groups a newsgroup's headers into poster runs and multi-part
 * sets, and the verdicts, status codes and work hand-out built on that grouping. A fixture creates
 * one group, feeds it tab-separated overview lines through GroupAddXoverLineToGroup, and walks the
 * analysed table with HeaderTableAnalyse and NextHeader. Adding a line leaves the table unanalysed
 * until the next walk. Set, run and repost fields are checked three ways: against hand-worked
 * cases, against a plain restatement of the rules on random tables, and by comparing a
 * batch-by-batch analysis with one analysis of the whole table. Filter, duplicate and config state
 * is global, so it is reset before and after each test.
 */
#include "articles/header_analysis.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <iterator>
#include <map>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "articles/config.h"
#include "articles/dupe_database.h"
#include "articles/filter.h"
#include "articles/group_table.h"
#include "articles/intern.h"
#include "support/filter_state.h"

namespace harlowen {
namespace {

// Fixture holding one freshly created group. Tests that need several clean groups delete
// everything and reassign id_ and table_ themselves.
class HeaderAnalysisTest : public testing::Test {
 protected:
  // Empties the group table (pending overview lines are flushed first), adds the one test group
  // and puts the filter engine, config and duplicate options back to defaults. Without these
  // resets, verdicts cached by an earlier test would leak into the next one.
  void SetUp() override {
    GroupTableInit();
    GroupFlushPendingXover();
    while (GroupCount() > 0) GroupDelete(0);
    // The ASSERT aborts SetUp on a null group, so the tests can use id_ and table_ without
    // checking them.
    GroupRecord* group = GroupAdd("alt.pictures.test", "news.example", "", "");
    ASSERT_NE(group, nullptr);
    id_ = group->id;
    table_ = group->headers;
    test::ResetFilterEngine();
    ResetConfig();
    DupeSetOptions(DupeOptions{});
  }
  // Undoes the global state again so later test suites start from defaults too.
  void TearDown() override {
    while (GroupCount() > 0) GroupDelete(0);
    test::ResetFilterEngine();
    ResetConfig();
    DupeSetOptions(DupeOptions{});
  }

  // Builds an overview line with the fields number, subject, from, date, message id, empty
  // references, bytes and lines, and adds it to the group. It returns the header record that
  // GroupAddXoverLineToGroup gives back.
  HeaderRecord* Add(int64_t number, const std::string& subject, const std::string& from = "poster <p@x>",
                    int lines = 100, int64_t bytes = 10000, int second = 0) {
    char date[64];
    // The second count becomes minutes and seconds past ten o'clock. For example, second 75 gives
    // "10:01:15". Tests use it to give posts distinct or equal dates.
    std::snprintf(date, sizeof date, "Mon, 01 Jan 2024 10:%02d:%02d GMT", second / 60 % 60, second % 60);
    std::string line = std::to_string(number) + "\t" + subject + "\t" + from + "\t" + date + "\t<id>\t\t" +
                       std::to_string(bytes) + "\t" + std::to_string(lines);
    return GroupAddXoverLineToGroup(id_, line);
  }

  // Calling HeaderTableAnalyse runs the analysis if the table needs it and returns the first
  // header. The random test expects the walk to come back in strictly rising article-number order.
  std::vector<HeaderRecord*> InOrder() {
    std::vector<HeaderRecord*> out;
    for (HeaderRecord* h = HeaderTableAnalyse(table_); h != nullptr; h = NextHeader(h)) out.push_back(h);
    return out;
  }

  // Follows nextInSet from a set head, which gives the set's article numbers in part order.
  static std::vector<int64_t> SetNumbers(const HeaderRecord* head) {
    std::vector<int64_t> numbers;
    for (const HeaderRecord* h = head; h != nullptr; h = h->nextInSet) numbers.push_back(h->number);
    return numbers;
  }

  // Group id used by Add. Tests that recreate groups overwrite it.
  int32_t id_ = 0;
  // Header table of the current group. InOrder analyses it.
  THeaderStringManager* table_ = nullptr;
};

// Parts 4, 1 and 2 of a four-part set arrive before part 3. The head is the lowest part present,
// and the sums cover every member. Adding part 3 later must reopen the analysis and complete the
// set.
TEST_F(HeaderAnalysisTest, IncompleteSetBecomesCompleteWithItsMissingPart) {
  HeaderRecord* p4 = Add(10, "Beach (4/4)");
  HeaderRecord* p1 = Add(11, "Beach (1/4)");
  // Lower-case "beach" still joins the set, so base names are matched without regard to case.
  HeaderRecord* p2 = Add(12, "beach (2/4)");
  InOrder();
  EXPECT_EQ(p1->setHead, p1);
  EXPECT_EQ(p4->setHead, p1);
  // highestPart counts contiguous parts from 1. With 1, 2 and 4 present it stops at 2, because 3
  // is missing.
  EXPECT_EQ(p1->highestPart, 2);
  EXPECT_TRUE(HeaderIsIncomplete(p1));
  EXPECT_EQ(SetNumbers(p1), (std::vector<int64_t>{11, 12, 10}));
  // Three parts of 100 lines and 10000 bytes each give 300 and 30000. The sums are kept on the
  // head only, which is why p2 reads 0.
  EXPECT_EQ(p1->setLines, 300);
  EXPECT_EQ(p1->setBytes, 30000);
  EXPECT_EQ(p2->setLines, 0);
  std::string text;
  // With true on a head, the text is the set's verdict ("incomplete") or its total. With false it
  // is the header's own "part/total".
  HeaderPartText(p1, true, text);
  EXPECT_EQ(text, "incomplete");
  HeaderPartText(p4, false, text);
  EXPECT_EQ(text, "4/4");

  HeaderRecord* p3 = Add(13, "Beach (3/4)");
  // The new header leaves the table marked unanalysed, so the next InOrder re-runs the analysis.
  EXPECT_FALSE(table_->Analysed());
  std::vector<HeaderRecord*> order = InOrder();
  ASSERT_EQ(order.size(), 4u);
  // The walk stays in article order (10 first), even though the set itself runs 11, 12, 13, 10 in
  // part order.
  EXPECT_EQ(order.front()->number, 10);
  EXPECT_EQ(p1->highestPart, 4);
  EXPECT_FALSE(HeaderIsIncomplete(p1));
  EXPECT_EQ(SetNumbers(p1), (std::vector<int64_t>{11, 12, 13, 10}));
  EXPECT_EQ(p3->setHead, p1);
  HeaderPartText(p1, true, text);
  EXPECT_EQ(text, "4");
  HeaderRecord* single = Add(14, "No marker here");
  InOrder();
  HeaderPartText(single, true, text);
  // A subject with no part marker gets empty part text.
  EXPECT_EQ(text, "");
}

// Three uploads of the same two-part name by one poster: the n-th post of each part gets repost
// n-1. The third upload has only part 1 and stays an incomplete set of its own.
TEST_F(HeaderAnalysisTest, RepostsFormTheirOwnSets) {
  HeaderRecord* a1 = Add(1, "Lake (1/2)");
  HeaderRecord* a2 = Add(2, "Lake (2/2)");
  HeaderRecord* b1 = Add(3, "Lake (1/2)");
  HeaderRecord* b2 = Add(4, "Lake (2/2)");
  HeaderRecord* c1 = Add(5, "Lake (1/2)");
  InOrder();
  EXPECT_EQ(a1->repost, 0);
  EXPECT_EQ(b1->repost, 1);
  EXPECT_EQ(c1->repost, 2);
  EXPECT_EQ(b2->repost, 1);
  EXPECT_EQ(SetNumbers(a1), (std::vector<int64_t>{1, 2}));
  EXPECT_EQ(SetNumbers(b1), (std::vector<int64_t>{3, 4}));
  EXPECT_EQ(SetNumbers(c1), (std::vector<int64_t>{5}));
  EXPECT_EQ(a2->setHead, a1);
  EXPECT_TRUE(HeaderIsIncomplete(c1));
  // Analysed again with nothing new: nothing moves.
  table_->SetAnalysed(false);
  ASSERT_EQ(InOrder().size(), 5u);
  EXPECT_EQ(SetNumbers(b1), (std::vector<int64_t>{3, 4}));
  EXPECT_EQ(c1->repost, 2);
}

// Posts of one name (part marker "(m/3)") in article order, as (poster, part); the sets the
// analysis makes of them, each as its article numbers in part order, whether the headers came
// in one batch or one at a time.
TEST_F(HeaderAnalysisTest, PostsOfOneNameMakeTheSetsTheirUploadsWere) {
  // One post: its poster and its part number out of 3.
  struct Post {
    const char* from;
    int part;
  };
  // A named scenario, its posts, and the expected sets as 1-based post positions.
  struct Case {
    const char* what;
    std::vector<Post> posts;
    std::vector<std::vector<int64_t>> sets;
  };
  // "parts posted out of order" shows how posts map to sets. Posts 1, 2 and 3 carry parts 3, 1 and
  // 2, so the single set in part order is posts 2, 3, 1.
  const Case cases[] = {
      {"two posters' parts interleaved",
       {{"B", 1}, {"A", 1}, {"A", 2}, {"B", 2}, {"A", 3}, {"B", 3}},
       {{1, 4, 6}, {2, 3, 5}}},
      {"another poster's lone part joins nothing",
       {{"A", 1}, {"A", 3}, {"B", 2}},
       {{1, 2}, {3}}},
      {"an upload cut short, then a whole one",
       {{"A", 1}, {"A", 2}, {"A", 1}, {"A", 2}, {"A", 3}},
       {{1, 2}, {3, 4, 5}}},
      {"an upload cut short, then a whole one, then the cut one's part 2",
       {{"A", 1}, {"A", 3}, {"A", 1}, {"A", 2}, {"A", 3}, {"A", 2}},
       {{1, 6, 2}, {3, 4, 5}}},
      {"a missing part posted later",
       {{"A", 1}, {"A", 3}, {"A", 2}},
       {{1, 3, 2}}},
      {"parts posted out of order",
       {{"A", 3}, {"A", 1}, {"A", 2}},
       {{2, 3, 1}}},
      {"two whole uploads interleaved",
       {{"A", 1}, {"A", 1}, {"A", 2}, {"A", 2}, {"A", 3}, {"A", 3}},
       {{1, 3, 5}, {2, 4, 6}}},
      {"one part posted again",
       {{"A", 1}, {"A", 2}, {"A", 3}, {"A", 2}},
       {{1, 2, 3}, {4}}},
      {"a part posted again at once, as a posting tool retries",
       {{"A", 1}, {"A", 2}, {"A", 2}, {"A", 3}},
       {{1, 2, 4}, {3}}},
      {"a retried part, then the upload cut short, then a whole one",
       {{"A", 1}, {"A", 2}, {"A", 2}, {"A", 1}, {"A", 2}, {"A", 3}},
       {{1, 2}, {3}, {4, 5, 6}}},
  };
  // Each case runs twice: once analysed after all posts and once after every post. Incremental
  // analysis must reach the same sets.
  for (bool oneAtATime : {false, true}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.what) + (oneAtATime ? ", one at a time" : ""));
      while (GroupCount() > 0) GroupDelete(0);
      GroupRecord* group = GroupAdd("alt.uploads", "h", "", "");
      id_ = group->id;
      table_ = group->headers;
      // Older headers first: an analysis of new headers only needs a few old ones.
      for (int i = 0; i < 8; ++i) Add(100 + i, "filler " + std::to_string(i), "F");
      InOrder();
      std::vector<HeaderRecord*> posts;
      for (size_t i = 0; i < c.posts.size(); ++i) {
        // Article numbers are 201 and up, and the i-th post is dated i seconds later, so article
        // order and date order agree.
        posts.push_back(Add(static_cast<int64_t>(i + 1) + 200, "dsc0001.jpg (" + std::to_string(c.posts[i].part) + "/3)",
                            c.posts[i].from, 100, 10000, static_cast<int>(i)));
        if (oneAtATime) InOrder();
      }
      InOrder();
      std::vector<std::vector<int64_t>> sets;
      for (HeaderRecord* h : posts) {
        // Only heads are read, so each set is collected once.
        if (h->setHead != h) continue;
        std::vector<int64_t> numbers;
        for (int64_t n : SetNumbers(h)) numbers.push_back(n - 200);
        sets.push_back(numbers);
      }
      // Sorting makes the comparison independent of which head happens to come first.
      std::sort(sets.begin(), sets.end());
      EXPECT_EQ(sets, c.sets);
    }
  }
}

// A base name read before the analysis (HeaderParsePartMarker) and the same name read by it
// make one set, in a first analysis and in an analysis of new headers only.
TEST_F(HeaderAnalysisTest, BaseNamesReadBeforeTheAnalysisJoinItsSets) {
  HeaderRecord* p1 = Add(1, "Garden (1/3)");
  HeaderRecord* p2 = Add(2, "garden (2/3)");
  // Reads p2's part marker (and base name) before any analysis, so the analysis must reuse that
  // base name rather than make a second one.
  HeaderParsePartMarker(p2);
  InOrder();
  EXPECT_EQ(SetNumbers(p1), (std::vector<int64_t>{1, 2}));
  // The pointers are compared, not the text: both headers must share one stored base name.
  EXPECT_EQ(p1->baseName, p2->baseName);
  HeaderRecord* p3 = Add(3, "GARDEN (3/3)");
  HeaderParsePartMarker(p3);
  InOrder();
  EXPECT_EQ(p3->setHead, p1);
  EXPECT_EQ(SetNumbers(p1), (std::vector<int64_t>{1, 2, 3}));
  // The base name stays "garden" even though p3's subject is in capitals.
  EXPECT_STREQ(p3->baseName, "garden");
  EXPECT_EQ(p1->highestPart, 3);
}

// Runs link each poster's headers in date order. Subject and then article number break ties.
TEST_F(HeaderAnalysisTest, InterleavedPostersGiveTwoRunsInDateOrder) {
  Add(1, "a", "Zed", 1, 1, 50);
  Add(2, "b", "Amy", 1, 1, 40);
  Add(3, "c", "Zed", 1, 1, 10);
  Add(4, "d", "Amy", 1, 1, 20);
  Add(5, "e", "Zed", 1, 1, 30);
  Add(6, "f", "Amy", 1, 1, 20);  // same second as 4: the subject decides
  std::map<std::string, std::vector<int64_t>> runs;
  for (HeaderRecord* h : InOrder()) {
    if (h->runFirst != h) continue;
    for (HeaderRecord* r = h; r != nullptr; r = r->runNext) {
      EXPECT_EQ(r->runFirst, h);
      runs[std::string(h->from)].push_back(r->number);
    }
  }
  EXPECT_EQ(runs.size(), 2u);
  // Zed's dates are 50, 10 and 30 seconds, so the run is 3, 5, 1. Amy's are 40, 20 and 20, and
  // subject "d" sorts before "f", giving 4, 6, 2.
  EXPECT_EQ(runs["Zed"], (std::vector<int64_t>{3, 5, 1}));
  EXPECT_EQ(runs["Amy"], (std::vector<int64_t>{4, 6, 2}));
}

// With no part marker, every post is a one-header set. One poster and one name put all 70000 in a
// single block, so reposts count 0 to 69999 by article order. The test also checks that a large
// block finishes.
TEST_F(HeaderAnalysisTest, SeventyThousandPostsWithoutMarkerAreSeventyThousandSets) {
  for (int i = 1; i <= 70000; ++i) Add(i, "Untitled picture", "same poster");
  int64_t heads = 0;
  int32_t maxRepost = 0;
  for (HeaderRecord* h : InOrder()) {
    heads += h->setHead == h ? 1 : 0;
    EXPECT_EQ(h->nextInSet, nullptr);
    maxRepost = std::max(maxRepost, h->repost);
  }
  EXPECT_EQ(heads, 70000);
  EXPECT_EQ(maxRepost, 69999);
}

// The analysis against a plain rendering of its rules: sorts with comparators written out,
// every field checked for every header of random tables (the last with thousands of posters
// and sets).
TEST_F(HeaderAnalysisTest, AgreesWithPlainRulesOnRandomTables) {
  // Table size, number of distinct posters and number of distinct set names for one random round.
  struct Round {
    int headers;
    uint32_t posters;
    uint32_t sets;
  };
  // Six small rounds crowd many posts into few blocks. The large round spreads them over thousands
  // of posters and names. The fixed seed makes every round repeatable.
  const Round rounds[] = {{400, 4, 6}, {400, 4, 6}, {400, 4, 6},       {400, 4, 6},
                          {400, 4, 6}, {400, 4, 6}, {6000, 2500, 1500}};
  std::mt19937 rng(99);
  for (int round = 0; round < static_cast<int>(std::size(rounds)); ++round) {
    const Round& r = rounds[round];
    while (GroupCount() > 0) GroupDelete(0);
    GroupRecord* group = GroupAdd("alt.random." + std::to_string(round), "h", "", "");
    id_ = group->id;
    table_ = group->headers;
    for (int i = 0; i < r.headers; ++i) {
      // Part is drawn from 0 to total. That range includes part 0, which the analysis must handle
      // as well.
      int total = 1 + static_cast<int>(rng() % 4);
      int part = static_cast<int>(rng() % (total + 1));
      // About one subject in five has no marker and is one of three plain names.
      std::string subject = rng() % 5 == 0 ? "plain " + std::to_string(rng() % 3)
                                           : "set" + std::to_string(rng() % r.sets) + " (" + std::to_string(part) +
                                                 "/" + std::to_string(total) + ")";
      // Article numbers are drawn from 1 to 100000, so repeats can happen. The strict ordering
      // check below then requires that one number yields one header.
      Add(1 + static_cast<int64_t>(rng() % 100000), subject, "poster" + std::to_string(rng() % r.posters),
          static_cast<int>(rng() % 50), static_cast<int64_t>(rng() % 5000), static_cast<int>(rng() % 5));
    }
    std::vector<HeaderRecord*> order = InOrder();
    for (size_t i = 1; i < order.size(); ++i) ASSERT_LT(order[i - 1]->number, order[i]->number);

    std::vector<HeaderRecord*> v = order;
    // Runs.
    std::sort(v.begin(), v.end(), [](const HeaderRecord* a, const HeaderRecord* b) {
      // Runs are ordered by poster, then date, then subject text, then article number. Each
      // header's runNext must be the next header of the same poster, and runFirst the first one.
      int c = std::strcmp(a->from, b->from);
      if (c != 0) return c < 0;
      if (a->date != b->date) return a->date < b->date;
      c = HeaderSubjectString(a).compare(HeaderSubjectString(b));
      return c != 0 ? c < 0 : a->number < b->number;
    });
    for (size_t i = 0; i < v.size(); ++i) {
      // The last header of a poster's stretch ends its run with a null runNext.
      bool last = i + 1 == v.size() || std::strcmp(v[i]->from, v[i + 1]->from) != 0;
      ASSERT_EQ(v[i]->runNext, last ? nullptr : v[i + 1]);
      // Walks back to the start of this poster's stretch to find the expected runFirst.
      size_t first = i;
      while (first > 0 && std::strcmp(v[first - 1]->from, v[i]->from) == 0) --first;
      ASSERT_EQ(v[i]->runFirst, v[first]);
    }
    // Reposts: within one poster's posts of one (base name, total), by article number. Where
    // every part came equally often, the n-th post of a part has n; else each post joins the
    // latest set lacking its part, or starts one; a set begun by a later part than the block's
    // first (parts posted again) takes no more, unless it is the block's first set.
    std::map<std::tuple<std::string, int, std::string>, std::vector<HeaderRecord*>> blocks;
    // Blocks are keyed by base name, total and poster. The posts in each block keep article order
    // because order is already sorted.
    for (HeaderRecord* h : order) blocks[{std::string(h->baseName), h->total, std::string(h->from)}].push_back(h);  // article order
    std::map<const HeaderRecord*, int> repost;
    for (auto& [key, posts] : blocks) {
      std::map<int, int> count;
      // The first guess, used for balanced blocks, is that the n-th post of a part gets repost
      // n-1.
      for (HeaderRecord* h : posts) repost[h] = count[h->part]++;
      bool balanced = true;
      // Balanced means every part present was posted the same number of times as the first part.
      for (auto& [part, n] : count) balanced = balanced && n == count.begin()->second;
      if (balanced) {
        // The sets in part order: each part's post later than the same set's post of the part before.
        std::map<std::pair<int, int>, int64_t> numberOf;  // (repost, part)
        // Because the map is keyed by (repost, part), it iterates each guessed set in part order.
        for (HeaderRecord* h : posts) numberOf[{repost[h], h->part}] = h->number;
        for (auto it = numberOf.begin(); it != numberOf.end(); ++it) {
          auto next = std::next(it);
          // A later part posted before an earlier part of the same guessed set breaks the balance.
          // For posts of parts 3, 1 and 2, part 3's number 1 is lower than part 2's number 3.
          if (next != numberOf.end() && next->first.first == it->first.first && next->second < it->second) {
            balanced = false;
          }
        }
      }
      // The n-th-post guess stands for blocks with one distinct part, for balanced blocks, and for
      // blocks over 512 posts. Only the rest are regrouped below.
      if (count.size() <= 1 || balanced || posts.size() > 512) continue;
      std::vector<std::set<int>> sets;
      std::vector<bool> upload;
      // The lowest part number in the block. A set begun by it counts as an upload.
      const int firstPart = count.begin()->first;
      for (HeaderRecord* h : posts) {
        // From the newest set backwards, skip sets that already have this part, and skip non-first
        // sets that were not begun by firstPart. Example with parts 1,2,2,1,2,3: set 0 takes 1 and
        // 2. The second 2 starts set 1 as a non-upload. The second 1 skips set 1 and set 0 and
        // starts set 2, which takes the last 2 and 3. Result: {1,2},{3},{4,5,6}.
        int s = static_cast<int>(sets.size()) - 1;
        while (s >= 0 && (sets[static_cast<size_t>(s)].count(h->part) != 0 || (s > 0 && !upload[static_cast<size_t>(s)]))) --s;
        if (s < 0) {
          s = static_cast<int>(sets.size());
          sets.emplace_back();
          // A set opened by a part other than firstPart is marked as no upload, so later posts
          // pass it by unless it is set 0.
          upload.push_back(h->part == firstPart);
        }
        sets[static_cast<size_t>(s)].insert(h->part);
        repost[h] = s;
      }
    }
    // The article number is streamed with the failure so a mismatch names its header.
    for (HeaderRecord* h : order) ASSERT_EQ(h->repost, repost[h]) << h->number;
    // Sets: one per (block, repost), in part order, then article order.
    std::map<std::tuple<std::string, int, std::string, int>, std::vector<HeaderRecord*>> sets;
    // Expected sets are keyed by block and repost, with members in article order.
    for (HeaderRecord* h : order) sets[{std::string(h->baseName), h->total, std::string(h->from), repost[h]}].push_back(h);
    for (auto& [key, members] : sets) {
      // The sort is stable, so members with equal parts keep article order. That is the order
      // nextInSet must follow.
      std::stable_sort(members.begin(), members.end(),
                       [](const HeaderRecord* a, const HeaderRecord* b) { return a->part < b->part; });
      const HeaderRecord* head = members.front();
      int highest = 0;
      int64_t lines = 0;
      int64_t bytes = 0;
      for (size_t i = 0; i < members.size(); ++i) {
        ASSERT_EQ(members[i]->setHead, head);
        ASSERT_EQ(members[i]->nextInSet, i + 1 < members.size() ? members[i + 1] : nullptr);
        // Counts contiguous parts from 1 the same way highestPart does. Parts 1, 2 and 4 give 2,
        // and a set without part 1 gives 0.
        if (members[i]->part == highest + 1) highest = members[i]->part;
        lines += members[i]->lines;
        bytes += members[i]->bytes;
      }
      ASSERT_EQ(head->highestPart, highest);
      ASSERT_EQ(head->setLines, lines);
      ASSERT_EQ(head->setBytes, bytes);
    }
  }
}

// Headers analysed batch by batch as they arrive (out of order, some lines sent again with
// another subject) end up exactly as one analysis of the whole table leaves them.
TEST_F(HeaderAnalysisTest, BatchByBatchEqualsOneAnalysisOfTheWhole) {
  // One random arrival scenario, driven by its seed.
  struct Case {
    uint32_t seed;
    int headers;
    int maxBatch;
    int numberRange;  // article numbers drawn from 1..numberRange
  };
  // Small number ranges force many repeated numbers. Small batch sizes force many incremental
  // analyses.
  const Case cases[] = {{1, 500, 8, 600}, {2, 800, 30, 100000}, {3, 300, 3, 320}, {4, 1200, 60, 5000}};
  for (const Case& c : cases) {
    SCOPED_TRACE("seed " + std::to_string(c.seed));
    std::mt19937 rng(c.seed);
    auto pick = [&rng](int n) { return static_cast<int>(rng() % static_cast<uint32_t>(n)); };
    auto randomLine = [&](int64_t number) {
      int total = 1 + pick(5);
      // Parts up to total+1 are possible, so some markers exceed their own total.
      int part = pick(total + 2);  // now and then beyond the total
      std::string subject;
      switch (pick(4)) {
        case 0: subject = "plain " + std::to_string(pick(3)); break;
        // Square brackets and a capitalised name are a second marker style. They must still group
        // consistently between the two runs.
        case 1: subject = "Set" + std::to_string(pick(8)) + " [" + std::to_string(part) + "/" + std::to_string(total) + "]"; break;
        default: subject = "set" + std::to_string(pick(8)) + " (" + std::to_string(part) + "/" + std::to_string(total) + ")";
      }
      char date[64];
      std::snprintf(date, sizeof date, "Mon, 01 Jan 2024 10:00:%02d GMT", pick(4));
      return std::to_string(number) + "\t" + subject + "\tposter" + std::to_string(pick(5)) + "\t" + date +
             "\t<id>\t\t" + std::to_string(pick(5000)) + "\t" + std::to_string(pick(50));
    };
    // Arrival order: mostly rising numbers, with older ones and repeated numbers mixed in.
    std::vector<std::string> lines;
    std::map<int64_t, std::string> last;
    int64_t rising = c.numberRange / 3;
    for (int i = 0; i < c.headers; ++i) {
      // One line in three takes any number in range; the rest climb by 1 to 3 from a third of the
      // range. This mixes late and repeated numbers into a mostly rising stream.
      int64_t number = pick(3) == 0 ? 1 + pick(c.numberRange) : std::min<int64_t>(rising += 1 + pick(3), c.numberRange);
      lines.push_back(randomLine(number));
      // Only the last line sent per number is kept for the whole-table group. The comparison
      // therefore expects a resent number to end up as its latest line.
      last[number] = lines.back();
    }

    while (GroupCount() > 0) GroupDelete(0);
    GroupRecord* stepwise = GroupAdd("alt.stepwise", "h", "", "");
    GroupRecord* whole = GroupAdd("alt.whole", "h", "", "");
    int alone = 0;  // analyses that kept the index, so took only the new headers
    for (size_t i = 0; i < lines.size();) {
      // Each batch holds 1 to maxBatch lines.
      size_t end = std::min(lines.size(), i + 1 + static_cast<size_t>(pick(c.maxBatch)));
      for (; i < end; ++i) GroupAddXoverLineToGroup(stepwise->id, lines[i]);
      // The index pointer is recorded before the walk, so the test can tell afterwards whether the
      // analysis rebuilt it.
      const HeaderAnalysisIndex* before = stepwise->headers->AnalysisIndex().get();
      GroupHold hold;
      GroupFirstHeader(stepwise);
      // An unchanged, non-null index pointer is how an incremental analysis is detected. The
      // EXPECT below requires at least one, so the incremental path is really exercised.
      alone += before != nullptr && stepwise->headers->AnalysisIndex().get() == before ? 1 : 0;
    }
    EXPECT_GT(alone, 0);
    // The whole group gets each number once, in rising order, and is analysed in a single pass.
    for (const auto& [number, line] : last) GroupAddXoverLineToGroup(whole->id, line);

    GroupHold hold;
    // Links are compared by article number, because the two groups hold different records. A null
    // link maps to 0.
    auto number = [](const HeaderRecord* h) { return h == nullptr ? int64_t{0} : h->number; };
    std::vector<HeaderRecord*> a;
    std::vector<HeaderRecord*> b;
    for (HeaderRecord* h = GroupFirstHeader(stepwise); h != nullptr; h = NextHeader(h)) a.push_back(h);
    for (HeaderRecord* h = GroupFirstHeader(whole); h != nullptr; h = NextHeader(h)) b.push_back(h);
    // Equal sizes, and a size equal to the distinct numbers, mean resent lines replaced earlier
    // ones rather than adding headers.
    ASSERT_EQ(a.size(), b.size());
    ASSERT_EQ(a.size(), last.size());
    for (size_t i = 0; i < a.size(); ++i) {
      SCOPED_TRACE("article " + std::to_string(b[i]->number));
      ASSERT_EQ(a[i]->number, b[i]->number);
      EXPECT_STREQ(a[i]->baseName, b[i]->baseName);
      EXPECT_EQ(number(a[i]->runFirst), number(b[i]->runFirst));
      EXPECT_EQ(number(a[i]->runNext), number(b[i]->runNext));
      EXPECT_EQ(a[i]->repost, b[i]->repost);
      EXPECT_EQ(number(a[i]->setHead), number(b[i]->setHead));
      EXPECT_EQ(number(a[i]->nextInSet), number(b[i]->nextInSet));
      EXPECT_EQ(a[i]->highestPart, b[i]->highestPart);
      EXPECT_EQ(a[i]->setLines, b[i]->setLines);
      EXPECT_EQ(a[i]->setBytes, b[i]->setBytes);
    }
  }
}

// Checks each status code's name and class, the refusal of unknown codes, and the order in which
// HeaderStatusCode picks a rule.
TEST_F(HeaderAnalysisTest, StatusCodesNamesAndClasses) {
  struct Row {
    int code;
    const char* name;
    int statusClass;
  };
  const Row rows[] = {
      {6, "OverRide", 2},       {8, "UserReject", 0},   {12, "BlackSubj", 0},  {16, "BlackFrom", 0},
      {20, "NoWhite", 0},       {24, "DupSubj", 0},     {28, "< Min Line", 0}, {32, "> Max Line", 0},
      {36, "< Min Byte", 0},    {40, "> Max Byte", 0},  {44, "Multi-Abort", 0}, {50, "Downloaded", 2},
      {54, "Processed", 2},     {58, "Queued", 2},      {61, "Pending", 1},    {64, "Failed", 0},
      {70, "D/L Parts", 2},
  };
  for (const Row& r : rows) {
    std::string name;
    ASSERT_TRUE(HeaderStatusName(r.code, name)) << r.code;
    EXPECT_EQ(name, r.name);
    // The low two bits of a code give its class. The checks below tie class 0 to
    // kStatusClassRejected (BlackFrom, 16) and class 2 to kStatusClassAccepted (Downloaded, 50).
    EXPECT_EQ(r.code & 3, r.statusClass) << r.name;
  }
  std::string untouched = "keep";
  // Unknown codes return false and leave the output string as it was.
  EXPECT_FALSE(HeaderStatusName(0, untouched));
  EXPECT_FALSE(HeaderStatusName(74, untouched));
  EXPECT_FALSE(HeaderStatusName(-4, untouched));
  EXPECT_EQ(untouched, "keep");

  // The first rule that applies wins.
  HeaderRecord h{};
  // Starting with only the white-list pass set, each step adds a flag that ranks higher than the
  // last.
  h.filterFlags = kFilterPassesWhite;
  EXPECT_EQ(HeaderStatusCode(&h), kStatusPending);
  h.queued = 1;
  EXPECT_EQ(HeaderStatusCode(&h), kStatusQueued);
  h.stateFlags = kHeaderProcessed | kHeaderDownloaded;
  EXPECT_EQ(HeaderStatusCode(&h), kStatusDownloaded);
  h.stateFlags |= kHeaderFailed;
  EXPECT_EQ(HeaderStatusCode(&h), kStatusFailed);
  h.extraFlags = kHeaderDupSubject;
  EXPECT_EQ(HeaderStatusCode(&h), kStatusFailed);  // downloaded: the duplicate is itself
  h.stateFlags = 0;
  // With the state cleared, the duplicate-subject flag decides.
  EXPECT_EQ(HeaderStatusCode(&h), kStatusDupSubject);
  h.filterFlags = 0;
  // Losing the white-list pass outranks the duplicate flag that is still set.
  EXPECT_EQ(HeaderStatusCode(&h), kStatusNoWhite);
  h.filterFlags = kFilterFromBlack | kFilterPassesWhite;
  std::string text;
  // The From black-list verdict also outranks the duplicate flag.
  EXPECT_EQ(HeaderStatusText(&h, text), kStatusClassRejected);
  EXPECT_EQ(text, "BlackFrom");
}

// An override hides a black-list hit only until the header is queued. Once the override is
// cleared, the reject flag comes back.
TEST_F(HeaderAnalysisTest, OverrideBeatsTheBlackListUntilQueued) {
  FilterAdd(FilterBlackList(), "cat");
  FilterSetStringEnables(true, false);
  HeaderRecord* h = Add(1, "Big Cats");
  InOrder();
  // The override is set before the verdicts are refreshed, so the reject update sees it.
  HeaderSetOverride(h, true);
  HeaderUpdateFilterFlags(h);
  HeaderUpdateDupFlag(h);
  HeaderUpdateRejectFlag(h);
  EXPECT_NE(h->filterFlags & kFilterSubjectBlack, 0);
  EXPECT_EQ(h->stateFlags & kHeaderRejected, 0);
  EXPECT_EQ(HeaderStatusCode(h), kStatusOverride);
  // Once queued, the status shows the black-list reason even though the override is still on.
  HeaderSetQueued(h, 1);
  EXPECT_EQ(HeaderStatusCode(h), kStatusBlackSubject);
  HeaderSetOverride(h, false);
  HeaderUpdateRejectFlag(h);
  EXPECT_NE(h->stateFlags & kHeaderRejected, 0);
}

// A set's status is built from its parts: all downloaded, some downloaded, or an aborted part.
TEST_F(HeaderAnalysisTest, SetStatusCombinesItsParts) {
  HeaderRecord* p1 = Add(1, "Tree (1/3)");
  HeaderRecord* p2 = Add(2, "Tree (2/3)");
  HeaderRecord* p3 = Add(3, "Tree (3/3)");
  InOrder();
  for (HeaderRecord* h : {p1, p2, p3}) {
    HeaderUpdateFilterFlags(h);
    HeaderSetDownloaded(h, true);
  }
  std::string text;
  EXPECT_EQ(HeaderSetStatusText(p1, text), kStatusClassAccepted);
  EXPECT_EQ(text, "Downloaded");
  HeaderSetDownloaded(p3, false);
  // With p3 no longer downloaded, the set shows D/L Parts.
  EXPECT_EQ(HeaderSetStatusCode(p1), kStatusPartsDownloaded);
  HeaderSetAbort(p2, true);
  // An aborted part turns the set into Multi-Abort, while p1's own status is unchanged.
  EXPECT_EQ(HeaderSetStatusCode(p1), kStatusMultiAbort);
  EXPECT_EQ(HeaderStatusCode(p1), kStatusDownloaded);
}

// What a header list shows: fresh verdicts, and a set whose file dup.lst knows (its first part
// received in an earlier run) received in the parts that went into that file, not in one a
// thread still holds, and in none of a set with a failed part.
TEST_F(HeaderAnalysisTest, RefreshForListBringsVerdictsAndReceivedPartsUpToDate) {
  HeaderRecord* p1 = Add(1, "Tree (1/3)");
  HeaderRecord* p2 = Add(2, "Tree (2/3)");
  HeaderRecord* p3 = Add(3, "Tree (3/3)");
  HeaderRecord* q1 = Add(4, "Bush (1/2)");
  HeaderRecord* q2 = Add(5, "Bush (2/2)");
  InOrder();
  // Every part is queued. Those not marked processed stand for parts a download thread still
  // holds.
  for (HeaderRecord* h : {p1, p2, p3, q1, q2}) HeaderSetQueued(h, 1);
  for (HeaderRecord* h : {p1, p2, q1, q2}) HeaderSetProcessed(h, true);
  HeaderSetDownloaded(p1, true);
  HeaderSetDownloaded(q1, true);
  q2->stateFlags |= kHeaderFailed;
  FilterAdd(FilterBlackList(), "tree");
  FilterSetStringEnables(true, false);

  // Refreshing p2 brings its filter verdict up to date against the newly added "tree". It also
  // marks it downloaded, because p1 is downloaded and p2 is processed.
  HeaderRefreshForList(p2);
  EXPECT_NE(p2->stateFlags & kHeaderRejected, 0);
  EXPECT_NE(p2->filterFlags & kFilterSubjectBlack, 0);
  EXPECT_NE(p2->stateFlags & kHeaderDownloaded, 0);
  // p3 was never processed, so it does not count as received.
  EXPECT_EQ(p3->stateFlags & kHeaderDownloaded, 0);  // with a thread: not processed
  HeaderRefreshForList(q1);
  EXPECT_EQ(q1->stateFlags & kHeaderRejected, 0);
  // q2 has failed, so it is not marked received even though q1 is downloaded.
  EXPECT_EQ(q2->stateFlags & kHeaderDownloaded, 0);
}

// The white list can match the group name, the subject or the poster. Pick mode switches off
// white-list rejection.
TEST_F(HeaderAnalysisTest, WhiteListRulesAndPickMode) {
  FilterAdd(FilterWhiteList(), "pictures.test");
  FilterSetStringEnables(false, true);
  HeaderRecord* byGroup = Add(1, "anything", "anyone");
  InOrder();
  HeaderUpdateFilterFlags(byGroup);
  // The group name "alt.pictures.test" contains the entry, so the header passes without its own
  // text matching.
  EXPECT_NE(byGroup->filterFlags & kFilterGroupWhite, 0);
  EXPECT_NE(byGroup->filterFlags & kFilterPassesWhite, 0);

  FilterClear(FilterWhiteList());
  FilterAdd(FilterWhiteList(), "wanted");
  HeaderRecord* subject = Add(2, "Wanted things", "anyone");
  HeaderRecord* from = Add(3, "other", "wanted poster");
  HeaderRecord* none = Add(4, "other", "anyone");
  InOrder();
  for (HeaderRecord* h : {byGroup, subject, from, none}) {
    HeaderUpdateFilterFlags(h);
    HeaderUpdateRejectFlag(h);
  }
  EXPECT_EQ(byGroup->filterFlags & kFilterGroupWhite, 0);
  // "Wanted things" matches "wanted" regardless of case.
  EXPECT_NE(subject->stateFlags & kHeaderSubjectWhite, 0);
  EXPECT_NE(from->stateFlags & kHeaderFromWhite, 0);
  EXPECT_NE(from->filterFlags & kFilterPassesWhite, 0);
  EXPECT_EQ(none->filterFlags & kFilterPassesWhite, 0);
  // A header matching nothing on an enabled, non-empty white list is rejected with NoWhite.
  EXPECT_NE(none->stateFlags & kHeaderRejected, 0);
  EXPECT_EQ(HeaderStatusCode(none), kStatusNoWhite);

  // In pick and choose mode the white list never rejects, and its old verdicts go.
  ConfigRecord config;
  config.pickMode = true;
  ConfigPublish(config);
  // FilterTouch makes cached verdicts stale, so the updates below apply pick mode.
  FilterTouch();
  for (HeaderRecord* h : {subject, none}) {
    HeaderUpdateFilterFlags(h);
    HeaderUpdateRejectFlag(h);
    EXPECT_NE(h->filterFlags & kFilterPassesWhite, 0);
    EXPECT_EQ(h->stateFlags & (kHeaderSubjectWhite | kHeaderRejected), 0);
  }
  ResetConfig();
  // Switched off, or on but empty: everyone passes.
  FilterSetStringEnables(false, false);
  // With the white list disabled, the header passes again.
  HeaderUpdateFilterFlags(none);
  EXPECT_NE(none->filterFlags & kFilterPassesWhite, 0);
  FilterSetStringEnables(false, true);
  FilterClear(FilterWhiteList());
  HeaderUpdateFilterFlags(none);
  EXPECT_NE(none->filterFlags & kFilterPassesWhite, 0);
}

// A set head is tested with its set's sums, and other parts with their own values.
TEST_F(HeaderAnalysisTest, BlackListAndLimitsUseTheSetSums) {
  std::vector<HeaderRecord*> parts;
  for (int i = 1; i <= 10; ++i) parts.push_back(Add(i, "Mountain (" + std::to_string(i) + "/10)", "p", 50, 1000));
  InOrder();
  FilterSetLineLimits(true, 400, false, 0);
  FilterSetByteLimits(false, 0, true, 9000);
  HeaderUpdateFilterFlags(parts[0]);
  // Ten parts of 50 lines and 1000 bytes give the head 500 lines, which passes the 400 minimum,
  // and 10000 bytes, which exceeds the 9000 maximum.
  EXPECT_EQ(parts[0]->filterFlags & kFilterBelowMinLines, 0);  // tested with 500 lines
  EXPECT_NE(parts[0]->filterFlags & kFilterAboveMaxBytes, 0);  // and 10000 bytes
  HeaderUpdateFilterFlags(parts[1]);
  EXPECT_NE(parts[1]->filterFlags & kFilterBelowMinLines, 0);  // a part alone: 50 lines

  FilterAdd(FilterBlackList(), "mountain");
  FilterSetStringEnables(true, false);
  HeaderUpdateFilterFlags(parts[0]);
  EXPECT_NE(parts[0]->filterFlags & kFilterSubjectBlack, 0);
  FilterSetStringEnables(false, false);
  HeaderUpdateFilterFlags(parts[0]);
  EXPECT_EQ(parts[0]->filterFlags & (kFilterSubjectBlack | kFilterFromBlack), 0);
}

// Verdicts are cached per header and recomputed only when the filter or duplicate change counters
// move.
TEST_F(HeaderAnalysisTest, VerdictsAreCachedAgainstTheCounters) {
  FilterAdd(FilterBlackList(), "spam");
  FilterSetStringEnables(true, false);
  HeaderRecord* h = Add(1, "spam offer");
  InOrder();
  // A fresh header is tested even when its zero generation equals the counter.
  h->filterGeneration = FilterChangeCount();
  // testedFlags of 0 marks the header as never tested, so the matching generation does not skip
  // the test.
  ASSERT_EQ(h->testedFlags, 0);
  HeaderUpdateFilterFlags(h);
  EXPECT_NE(h->filterFlags & kFilterSubjectBlack, 0);

  // changeStamp moves only when the header is actually retested, which makes it a probe for the
  // cache.
  uint8_t stamp = h->changeStamp;
  HeaderUpdateFilterFlags(h);  // nothing changed: not touched
  EXPECT_EQ(h->changeStamp, stamp);
  FilterTouch();
  HeaderUpdateFilterFlags(h);  // tested again once
  EXPECT_NE(h->changeStamp, stamp);
  stamp = h->changeStamp;
  HeaderUpdateFilterFlags(h);
  EXPECT_EQ(h->changeStamp, stamp);

  // Duplicates by subject: only while the check is on, and refreshed when the database moves.
  HeaderRecord* dup = Add(2, "verdict cache unique subject");
  InOrder();
  dup->dupGeneration = DupeChangeCount();
  // Records the header's subject and poster in the duplicate database, so a subject check would
  // find it.
  DupeInsert(DupeRecord{InternString("Null"), InternString("Null"), InternString(HeaderSubjectString(dup)), dup->from, InternString("g"),
                        100, -1, 2, 0, "", false});
  HeaderUpdateDupFlag(dup);
  EXPECT_EQ(dup->extraFlags & kHeaderDupSubject, 0);
  // Turning on the subject check makes the next update flag the header. No new insert is needed.
  DupeSetOptions(DupeOptions{.bySubject = true});
  HeaderUpdateDupFlag(dup);
  EXPECT_NE(dup->extraFlags & kHeaderDupSubject, 0);
  HeaderUpdateFilterFlags(dup);
  HeaderUpdateRejectFlag(dup);
  EXPECT_EQ(HeaderStatusCode(dup), kStatusDupSubject);
}

// HeaderNextPending returns the earliest unqueued header. It must see headers that become unqueued
// again and lines that arrive with lower numbers. Calls are made under GroupLock, as the thread
// test does.
TEST_F(HeaderAnalysisTest, NextPendingResumesAndNoticesRequeues) {
  std::vector<HeaderRecord*> headers;
  for (int i = 1; i <= 5; ++i) headers.push_back(Add(i * 10, "post " + std::to_string(i)));
  // The lock is held for the whole sequence, the way the download threads call these functions.
  GroupLock();
  HeaderRecord* h = HeaderNextPending(table_);
  ASSERT_EQ(h, headers[0]);
  EXPECT_EQ(HeaderNextPending(table_), headers[0]);  // not queued yet: still the one
  HeaderSetQueued(headers[0], 1);
  HeaderSetQueued(headers[1], 1);
  EXPECT_EQ(HeaderNextPending(table_), headers[2]);
  HeaderUnqueue(headers[0]);
  // After the unqueue, the earlier header 10 is returned again, ahead of header 30.
  EXPECT_EQ(HeaderNextPending(table_), headers[0]);
  for (HeaderRecord* x : headers) HeaderSetQueued(x, 1);
  EXPECT_EQ(HeaderNextPending(table_), nullptr);
  EXPECT_EQ(HeaderNextPending(table_), nullptr);
  HeaderSetQueued(headers[3], 0);
  EXPECT_EQ(HeaderNextPending(table_), headers[3]);
  HeaderSetQueued(headers[3], 1);
  // Article 5 sorts before all others and is still found after the table was exhausted.
  HeaderRecord* early = Add(5, "arrived late");
  EXPECT_EQ(HeaderNextPending(table_), early);
  GroupUnlock();
}

// HeaderLastProcessed returns the last header of the unbroken processed stretch from the first
// article, or null when the first is not processed.
TEST_F(HeaderAnalysisTest, LastProcessedFollowsTheLeadingRun) {
  HeaderRecord* a = Add(101, "a");
  HeaderRecord* b = Add(102, "b");
  HeaderRecord* c = Add(103, "c");
  GroupLock();
  EXPECT_EQ(HeaderLastProcessed(table_), nullptr);
  HeaderSetProcessed(a, true);
  HeaderSetProcessed(c, true);
  // b is unprocessed, so the stretch ends at a and c does not count.
  EXPECT_EQ(HeaderLastProcessed(table_), a);
  HeaderSetProcessed(b, true);
  EXPECT_EQ(HeaderLastProcessed(table_), c);
  HeaderSetProcessed(b, false);
  EXPECT_EQ(HeaderLastProcessed(table_), a);
  HeaderUnqueue(a);
  // After HeaderUnqueue, a no longer counts as processed, so there is no leading stretch.
  EXPECT_EQ(HeaderLastProcessed(table_), nullptr);
  GroupUnlock();
}

// Text search covers subject and poster without regard to case. Age is measured in days from the
// header's date.
TEST_F(HeaderAnalysisTest, TextSearchAgeAndCompare) {
  HeaderRecord* h = Add(1, "Summer HOLIDAY pictures", "Jane Roe");
  EXPECT_TRUE(HeaderMatchesText(h, "holiday"));
  EXPECT_TRUE(HeaderMatchesText(h, "JANE"));
  EXPECT_FALSE(HeaderMatchesText(h, "winter"));
  // A 5000-character search text is expected not to match.
  EXPECT_FALSE(HeaderMatchesText(h, std::string(5000, 'x')));
  // Adding 86400*3/2 = 129600 seconds gives 1.5 days.
  EXPECT_DOUBLE_EQ(HeaderAgeDays(h, h->date + 86400 * 3 / 2), 1.5);

  HeaderRecord* other = Add(2, "Summer HOLIDAY pictures", "Jane Roe");
  other->date = h->date;
  for (int order = 0; order <= 5; ++order) {
    // h has article 1 and other has article 2, so h sorts first for every order from 0 to 5.
    EXPECT_TRUE(HeaderCompare(h, other, order)) << order;  // equal keys: the article number decides
    EXPECT_FALSE(HeaderCompare(other, h, order)) << order;
  }
  // For order 6 the test expects false even though h has the lower number.
  EXPECT_FALSE(HeaderCompare(h, other, 6));
}

// Download threads take work under the group lock (which takes the filter and duplicate locks
// inside) while the header intake adds lines and the window changes the filter and records
// posts: every header is handed out once, and the locks are always taken in one order.
TEST(HeaderAnalysisThreads, HandOutWhileHeadersArriveAndFiltersChange) {
  // Not a fixture test, so it sets up and removes its own group and global state.
  GroupTableInit();
  while (GroupCount() > 0) GroupDelete(0);
  test::ResetFilterEngine();
  GroupRecord* group = GroupAdd("alt.threads.test", "h", "", "");
  int32_t id = group->id;
  THeaderStringManager* table = group->headers;
  // Lines use 50 names, parts 1 to 3 and 7 posters, so sets form while the hand-out runs.
  constexpr int kLines = 3000;
  std::atomic<int> handed{0};
  std::atomic<bool> intakeDone{false};
  std::vector<std::thread> threads;
  threads.emplace_back([&] {
    for (int i = 1; i <= kLines; ++i) {
      GroupAddXoverLineToGroup(id, std::to_string(i) + "\tPost " + std::to_string(i % 50) + " (" +
                                       std::to_string(i % 3 + 1) + "/3)\tposter" + std::to_string(i % 7) +
                                       "\tMon, 01 Jan 2024 10:00:00 GMT\t<id>\t\t1000\t20");
    }
    intakeDone = true;
  });
  threads.emplace_back([&] {
    // Until intake ends, it keeps changing the black list and its enable, inserting duplicate
    // records and toggling the subject check. This forces the verdict caches to go stale
    // repeatedly.
    for (int i = 0; !intakeDone; ++i) {
      FilterAdd(FilterBlackList(), "word" + std::to_string(i % 20));
      FilterSetStringEnables(i % 2 == 0, false);
      // This local record only produces a subject string the way a header stores it, for the
      // duplicate record. It is never added to the group.
      HeaderRecord h{};
      HeaderSetSubject(&h, "Post " + std::to_string(i % 50) + " (1/3)");
      h.from = InternString("poster1");
      h.groupId = id;
      // The insert goes through DupeDatabase() directly while the hand-out threads hold the group
      // lock.
      DupeDatabase().Insert(DupeRecord{NullText, NullText, InternString(HeaderSubjectString(&h)), h.from, NullText, 20, -1, 1, 0, "", false});
      DupeSetOptions(DupeOptions{.bySubject = i % 3 == 0});
      std::this_thread::yield();
    }
  });
  for (int t = 0; t < 3; ++t) {
    threads.emplace_back([&] {
      for (;;) {
        // done is read before taking the lock. A null result then proves that every line was
        // already added when the thread looked. Reading it after could end the thread while lines
        // still await hand-out.
        bool done = intakeDone;
        GroupLock();
        HeaderRecord* h = HeaderNextPending(table);
        // The header is queued in the same locked section that found it, so no other thread can be
        // handed it.
        if (h != nullptr) HeaderSetQueued(h, 1);
        GroupUnlock();
        if (h != nullptr) {
          ++handed;
        } else if (done) {
          break;
        } else {
          std::this_thread::yield();
        }
      }
    });
  }
  for (std::thread& t : threads) t.join();
  // Each of the 3000 lines is handed out exactly once: none is lost and none is given twice.
  EXPECT_EQ(handed.load(), kLines);
  GroupDelete(0);
  test::ResetFilterEngine();
  DupeSetOptions(DupeOptions{});
}

}  // namespace
}  // namespace harlowen
