/*
 * Checks TReStringManager, a list of wildcard entries whose Match returns 1 when any entry occurs
 * somewhere in the text and 0 otherwise. A table of single cases pins down the entry syntax.
 * Further tests show that Add, Remove and RemoveAll take effect at the next Match and that the
 * text stops at its first NUL. Answers must stay equal to a reference matcher, or to a plain
 * substring search, while SetStateLimit and SetMemoryLimit force the cached states to be rebuilt
 * or flushed. The states, builds and flushes counters read through Stats() show that this
 * happened.
 */
#include "articles/pattern_automaton.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "support/wildcard_reference.h"

namespace harlowen {
namespace {

// One row: the entries added to a fresh list, the text given to Match, and whether Match must
// return 1.
struct Case {
  std::vector<std::string> entries;
  std::string text;
  bool matches;
};

// The rows fix the rules. An entry matches anywhere in the text and ignores ASCII case. '*' spans
// any run, including none, and '?' takes exactly one character. A backslash makes the next
// character literal, and a trailing one stands for itself. '[', ']' and '.' are plain characters.
// Empty entries never match, and a list matches when any one entry does. A carriage return in the
// text is passed over, so "ab" finds "a\rb" while "a?b" does not.
TEST(PatternAutomaton, EntrySyntaxTable) {
  const Case cases[] = {
      {{}, "", false},
      {{}, "anything", false},
      {{""}, "", false},
      {{"", ""}, "text", false},
      {{"*"}, "", true},
      {{"*"}, "whatever", true},
      {{"cat"}, "Concatenate", true},
      {{"CAT"}, "concatenate", true},
      {{"cat"}, "ca", false},
      {{"c?t"}, "CUT", true},
      {{"c?t"}, "ct", false},
      {{"a\\*b"}, "xa*by", true},
      {{"a\\*b"}, "aXb", false},
      {{"a*b"}, "aXYZb", true},
      {{"x\\"}, "ax\\b", true},
      {{"x\\"}, "ax", false},
      {{"\\\\"}, "a\\b", true},
      {{"[abc]"}, "x[abc]y", true},
      {{"[abc]"}, "a", false},
      {{"."}, "a.b", true},
      {{"."}, "ab", false},
      {{"ab"}, "a\rb", true},
      {{"a?b"}, "a\rb", false},
      {{"a?"}, "a", false},
      {{"?"}, "", false},
      {{"?"}, "x", true},
      {{"**"}, "", true},
      {{"*cat*"}, "bobcat", true},
      {{"\xe9"}, "caf\xe9", true},
      {{"\xe9"}, "CAF\xc9", false},  // case folding is ASCII only
      {{"nope", "", "dog"}, "hotdog", true},
      {{"nope", "dog"}, "hot do g", false},
  };
  // Each row gets a new list, so entries from earlier rows cannot change its answer.
  for (const Case& c : cases) {
    TReStringManager list;
    for (const std::string& entry : c.entries) list.Add(entry);
    EXPECT_EQ(list.Match(c.text), c.matches ? 1 : 0) << "entries[0]=" << (c.entries.empty() ? "" : c.entries[0])
                                                     << " text=" << c.text;
  }
}

TEST(PatternAutomaton, ChangesTakeEffectAtTheNextMatch) {
  TReStringManager list;
  list.Add("red");
  EXPECT_EQ(list.Match("a red car"), 1);
  EXPECT_EQ(list.Match("a blue car"), 0);
  list.Add("blue");
  EXPECT_EQ(list.Match("a blue car"), 1);
  // After the Remove, the earlier hit on "red" must be gone at once, while "blue" still matches.
  list.Remove("red", true);
  EXPECT_EQ(list.Match("a red car"), 0);
  EXPECT_EQ(list.Match("a blue car"), 1);
  list.RemoveAll();
  EXPECT_EQ(list.Match("a blue car"), 0);
}

TEST(PatternAutomaton, TextEndsAtItsFirstNul) {
  TReStringManager list;
  list.Add("tail");
  // The NUL ends the first text after "head", so "tail" is never reached; in the second text the
  // NUL comes after "tail" and the match stands.
  EXPECT_EQ(list.Match(std::string_view("head\0tail", 9)), 0);
  EXPECT_EQ(list.Match(std::string_view("headtail\0", 9)), 1);
}

// Random patterns and texts from a small alphabet (so that they overlap), against the
// reference, with a cache small enough to be rebuilt and emptied again and again.
TEST(PatternAutomaton, AgreesWithReferenceThroughRebuilds) {
  std::mt19937 rng(4242);
  // The alphabet holds every special character of the entry syntax, carriage return included, so
  // escapes, wildcards and passed-over characters mix with letters of both cases.
  const std::string alphabet = "abAB*?\\\r.x";
  auto pick = [&](size_t n) { return static_cast<size_t>(rng() % n); };
  for (int round = 0; round < 40; ++round) {
    TReStringManager list;
    // Odd rounds cap the states at 8, and every fourth round also caps memory, so those rounds run
    // with a cache that fills almost at once.
    if (round % 2 == 1) list.SetStateLimit(8);
    if (round % 4 == 3) list.SetMemoryLimit(6000);
    std::vector<std::string> patterns;
    // Rounds 0 to 19 use 1 to 4 patterns and the rest use 1 to 60, so later lists combine many
    // entries into one automaton.
    size_t count = 1 + pick(round < 20 ? 4 : 60);
    for (size_t i = 0; i < count; ++i) {
      std::string p;
      size_t length = pick(6);
      for (size_t k = 0; k < length; ++k) p += alphabet[pick(alphabet.size())];
      patterns.push_back(p);
      list.Add(p);
    }
    for (int t = 0; t < 300; ++t) {
      std::string text;
      size_t length = pick(24);
      for (size_t k = 0; k < length; ++k) text += "abABx.*\r?"[pick(9)];
      ASSERT_EQ(list.Match(text) == 1, test::ReferenceListMatches(patterns, text))
          << "round " << round << " text " << text;
    }
  }
}

// Literal entries (no letters to fold, no wildcards), so a plain substring search is the
// reference and thousands of texts stay cheap to check.
TEST(PatternAutomaton, RebuildsPastTheStateLimitAndStaysCorrect) {
  TReStringManager list;
  std::vector<std::string> patterns;
  std::mt19937 rng(7);
  // 1500 random ten-letter entries over a, b and c share many prefixes but differ widely, so the
  // states keep growing as new texts reach new combinations.
  for (int i = 0; i < 1500; ++i) {
    std::string p;
    for (int k = 0; k < 10; ++k) p += "abc"[rng() % 3];
    patterns.push_back(p);
    list.Add(p);
  }
  int64_t maxStates = 0;
  int matches = 0;
  for (int t = 0; t < 2500; ++t) {
    std::string text;
    for (int k = 0; k < 24; ++k) text += "abc"[rng() % 3];
    bool expected = false;
    for (const std::string& p : patterns) expected = expected || text.find(p) != std::string::npos;
    ASSERT_EQ(list.Match(text) == 1, expected) << text;
    matches += expected ? 1 : 0;
    // The state count is read after every Match, so the largest size the cache ever had is kept.
    maxStates = std::max(maxStates, list.Stats().states);
  }
  EXPECT_GT(matches, 0);
  EXPECT_GT(list.Stats().builds, 1);  // more than 4096 states were made along the way
  // However often it rebuilt, the number of states seen after a match never passed 2 * 4096.
  EXPECT_LE(maxStates, 2 * 4096);
}

// With room for only 2 states, one 2000-character text needs more states than the cache holds, so
// Match must flush while it runs and still answer. The text has a to h in order but no "zz" until
// it is appended.
TEST(PatternAutomaton, OneLongTextOutgrowingTheCacheStillAnswers) {
  TReStringManager list;
  list.SetStateLimit(2);
  list.Add("a*b*c*d*e*f*g*h*zz");
  std::string text;
  for (int i = 0; i < 2000; ++i) text += "abcdefgh"[i % 8];
  EXPECT_EQ(list.Match(text), 0);
  EXPECT_EQ(list.Match(text + "zz"), 1);
  EXPECT_GT(list.Stats().flushes, 0);
}

}  // namespace
}  // namespace harlowen
