/*
 * Tests the filter engine's process-wide state: line and byte limits, the change counter, the
 * subject black list, the file-name white and black lists, and concurrent use under the filter's
 * lock. The engine is shared, so the fixture resets it before and after each test, and the
 * threaded test resets it itself around its run.
 */
#include "articles/filter.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "support/filter_state.h"

namespace harlowen {
namespace {

class FilterTest : public testing::Test {
 protected:
  // Resetting on both sides means a test that fails midway cannot leave its lists or limits behind
  // for the next one.
  void SetUp() override { test::ResetFilterEngine(); }
  void TearDown() override { test::ResetFilterEngine(); }
};

// Each row gives lines and bytes the same on-flag, minimum and maximum, and expects the four
// checks on count to agree, so both kinds of limit follow one rule.
TEST_F(FilterTest, LimitsTable) {
  struct Row {
    bool on;
    int64_t minimum;
    int64_t maximum;
    int64_t count;
    bool below;
    bool above;
  };
  // A minimum is met at equality (minimum 100, count 100 is not below), and a maximum is too (1000
  // with 1000 is not above). The last row needs limits and counts held beyond 32 bits.
  const Row rows[] = {
      {true, 100, 0, 0, false, false},     // a count of 0 never fails
      {true, 100, 0, 99, true, false},
      {true, 100, 0, 100, false, false},
      {true, 0, 0, 5, false, false},       // minimum 0 and maximum 0: no limits
      {true, 0, 1000, 1000, false, false},
      {true, 0, 1000, 1001, false, true},
      {true, 0, -3, 1001, false, false},   // a maximum below 1 is no maximum
      {false, 100, 10, 50, false, false},  // switched off
      {true, 5'000'000'000, 0, 4'999'999'999, true, false},
  };
  for (const Row& r : rows) {
    FilterSetLineLimits(r.on, r.minimum, r.on, r.maximum);
    FilterSetByteLimits(r.on, r.minimum, r.on, r.maximum);
    EXPECT_EQ(FilterBelowMinLines(r.count), r.below) << r.minimum << " " << r.count;
    EXPECT_EQ(FilterAboveMaxLines(r.count), r.above) << r.maximum << " " << r.count;
    EXPECT_EQ(FilterBelowMinBytes(r.count), r.below) << r.minimum << " " << r.count;
    EXPECT_EQ(FilterAboveMaxBytes(r.count), r.above) << r.maximum << " " << r.count;
  }
}

// Any change to a list, a limit or an enable flag must move FilterChangeCount, even one that
// leaves the contents as they were, such as adding cat a second time or a touch. Only a difference
// is checked, not a step of one.
TEST_F(FilterTest, EveryChangeMovesTheCounter) {
  TReStringManager* black = FilterBlackList();
  const std::vector<std::pair<const char*, std::function<void()>>> changes = {
      {"add", [&] { FilterAdd(black, "cat"); }},
      {"add again", [&] { FilterAdd(black, "cat"); }},
      {"delete", [&] { FilterDelete(black, "cat"); }},
      {"clear", [&] { FilterClear(black); }},
      {"touch", [] { FilterTouch(); }},
      {"lines", [] { FilterSetLineLimits(true, 1, false, 0); }},
      {"bytes", [] { FilterSetByteLimits(false, 0, true, 9); }},
      {"files", [] { FilterSetFileEnables(true, false); }},
      {"strings off", [] { FilterSetStringEnables(false, false); }},
      {"strings on", [] { FilterSetStringEnables(true, false); }},
  };
  for (const auto& [name, change] : changes) {
    uint32_t before = FilterChangeCount();
    change();
    EXPECT_NE(FilterChangeCount(), before) << name;
  }
}

// Matching ignores case and finds the entry inside a longer text ("cat" in "Big Cats").
// FilterContains instead compares a stored entry exactly and with case. A null list or a null text
// never matches.
TEST_F(FilterTest, ListsMatchContainAndForget) {
  TReStringManager* black = FilterBlackList();
  FilterAdd(black, "cat");
  EXPECT_TRUE(FilterMatch(black, "Big Cats"));
  EXPECT_FALSE(FilterMatch(black, "Big Dogs"));
  // The cast makes the null a const char*, so the text-pointer form of FilterMatch is the one
  // tested.
  EXPECT_FALSE(FilterMatch(black, static_cast<const char*>(nullptr)));
  EXPECT_FALSE(FilterMatch(nullptr, "Big Cats"));
  EXPECT_TRUE(FilterContains(black, "cat"));
  EXPECT_FALSE(FilterContains(black, "Cat"));
  FilterDelete(black, "cat");
  EXPECT_FALSE(FilterMatch(black, "Big Cats"));
  FilterAdd(black, "dog");
  FilterClear(black);
  EXPECT_EQ(black->Count(), 0);
  EXPECT_FALSE(FilterMatch(black, "hotdog"));
}

// File-name patterns are wildcards, match without regard to case and must cover the whole name:
// *.jpg passes photo.JPG, and bad* blocks BADphoto.jpg but not notbad.jpg.
TEST_F(FilterTest, FileNameLists) {
  // Switched on but empty: every name passes white.
  FilterSetFileEnables(true, true);
  EXPECT_TRUE(FilterPassWhiteFile("anything.bin"));
  EXPECT_TRUE(FilterPassBlackFile("anything.bin"));

  FilterAdd(FilterWhiteFileList(), "*.jpg");
  FilterAdd(FilterBlackFileList(), "bad*");
  struct Row {
    const char* name;
    bool white;
    bool black;
  };
  const Row rows[] = {
      {"photo.JPG", true, true},
      {"photo.gif", false, true},
      {"BADphoto.jpg", true, false},
      {"notbad.jpg", true, true},  // the whole name must match, not a part of it
  };
  for (const Row& r : rows) {
    EXPECT_EQ(FilterPassWhiteFile(r.name), r.white) << r.name;
    EXPECT_EQ(FilterPassBlackFile(r.name), r.black) << r.name;
  }
  FilterSetFileEnables(false, false);
  EXPECT_TRUE(FilterPassWhiteFile("photo.gif"));
  EXPECT_TRUE(FilterPassBlackFile("BADphoto.jpg"));
}

// Matching builds automaton states, so readers change the lists too: all of it must be
// serialised by the filter's lock.
TEST(FilterThreads, MatchWhileTheWindowEditsTheList) {
  test::ResetFilterEngine();
  TReStringManager* black = FilterBlackList();
  FilterAdd(black, "spam");
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    // Each subject is unique and ends in spam, so every match must succeed while the writer adds
    // and deletes other words.
    threads.emplace_back([t] {
      for (int i = 0; i < 2000; ++i) {
        std::string subject = "subject " + std::to_string(t * 100000 + i) + " spam";
        if (!FilterMatch(FilterBlackList(), subject)) ADD_FAILURE() << subject;
        FilterPassBlackFile("x" + std::to_string(i) + ".jpg");
      }
    });
  }
  threads.emplace_back([black] {
    for (int i = 0; i < 300; ++i) {
      // The writer holds FilterLock across the add and the walk over the list's nodes, so e->next
      // is not followed while another thread edits the list.
      FilterLock();
      FilterAdd(black, "word" + std::to_string(i));
      for (StringNodeHeader* e = black->GetFirst(); e != nullptr; e = e->next) {
        (void)FilterContains(black, e->text);
      }
      FilterUnlock();
      // Every third word is deleted outside the explicit lock, through FilterDelete alone, so the
      // list both grows and shrinks during the run.
      if (i % 3 == 0) FilterDelete(black, "word" + std::to_string(i));
    }
  });
  for (std::thread& t : threads) t.join();
  test::ResetFilterEngine();
}

}  // namespace
}  // namespace harlowen
