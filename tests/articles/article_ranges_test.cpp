/*
 * Checks ArticleRanges, a set of article numbers kept as ascending runs that never touch. Add
 * merges neighbouring numbers into runs, and RunEndAfter reports how far a run goes on past a
 * number. DropThrough forgets every number up to a bound. ToText and Parse must agree on one exact
 * text form, and a failed Parse leaves its target untouched.
 */
#include "articles/article_ranges.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>

namespace harlowen {
namespace {

TEST(ArticleRanges, AddJoinsNeighboursAndDropThroughForgetsBelow) {
  ArticleRanges r;
  // Neither 0 nor -3 appears in the text, and 6 arriving after 5 and 7 closes the gap into 5-7.
  for (int64_t n : {5, 7, 6, 9, 12, 11, 10, 1, 0, -3}) r.Add(n);
  EXPECT_EQ("1,5-7,9-12", r.ToText());
  EXPECT_TRUE(r.Contains(6));
  EXPECT_FALSE(r.Contains(8));
  // RunEndAfter(n) returns the end of the run holding n+1, or n itself when n+1 is absent.
  EXPECT_EQ(7, r.RunEndAfter(4));   // 5-7 begins right after 4
  EXPECT_EQ(3, r.RunEndAfter(3));   // 4 is not in
  EXPECT_EQ(12, r.RunEndAfter(9));  // 10 lies inside 9-12
  EXPECT_EQ(12, r.RunEndAfter(8));
  EXPECT_EQ(7, r.RunEndAfter(7));   // 8 is not in
  // Dropping through 10 cuts 9-12 down to 11-12 and removes the lower ranges whole.
  r.DropThrough(10);
  EXPECT_EQ("11-12", r.ToText());
  r.DropThrough(12);
  EXPECT_TRUE(r.Empty());
  r.Add(INT64_MAX);
  r.Add(INT64_MAX - 1);
  EXPECT_EQ(std::to_string(INT64_MAX - 1) + "-" + std::to_string(INT64_MAX), r.ToText());
  // At the top value there is no next number, so the result is the value itself.
  EXPECT_EQ(INT64_MAX, r.RunEndAfter(INT64_MAX));
}

TEST(ArticleRanges, ParseTakesOnlyWhatToTextWrites) {
  struct Case {
    const char* text;
    bool ok;
  } cases[] = {
      {"", true},
      {"3", true},
      {"1-4,6,9-10", true},
      {"9223372036854775806-9223372036854775807", true},
      {"0", false},
      {"-4", false},
      {"04", false},
      {"4-4", false},
      {"5-3", false},
      {"1-4,5", false},        // touching: would have been one range
      {"6,2", false},          // not ascending
      {"1-4,3-8", false},      // overlapping
      {"1,", false},
      {",1", false},
      {"1 ,2", false},
      {"1-", false},
      {"9223372036854775808", false},
      {"9223372036854775807,1", false},
      {"abc", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    ArticleRanges r;
    // The 77 already present shows that a good parse replaces the contents and a bad one leaves
    // them.
    r.Add(77);
    EXPECT_EQ(c.ok, ArticleRanges::Parse(c.text, r));
    if (c.ok) {
      EXPECT_EQ(c.text, r.ToText());
    } else {
      EXPECT_EQ("77", r.ToText());  // left alone
    }
  }
}

// Stored with a bound: the lowest ranges that fit, whole; the rest are only fetched again.
TEST(ArticleRanges, TextWithinABoundKeepsTheLowestWholeRanges) {
  ArticleRanges r;
  for (int64_t n : {1, 5, 6, 7, 9, 10, 11, 12}) r.Add(n);
  // The bound counts characters: "1" is 1, "1,5-7" is 5 and "1,5-7,9-12" is 10, so a bound of 9
  // still stops after 5-7.
  const std::pair<size_t, const char*> cases[] = {{0, ""}, {1, "1"}, {4, "1"}, {6, "1,5-7"}, {9, "1,5-7"},
                                                  {10, "1,5-7,9-12"}, {100, "1,5-7,9-12"}};
  for (const auto& [bound, text] : cases) EXPECT_EQ(r.ToText(bound), text) << bound;
}

}  // namespace
}  // namespace harlowen
