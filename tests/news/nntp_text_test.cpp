/*
 * Unit tests for the NNTP text helpers, each fed a table or a few literal inputs and checked for
 * exact results. The helpers parse reply codes and GROUP replies, choose the article range an
 * XOVER asks for, undo dot-stuffing and reject unsafe command lines. They also build a posted
 * article and parse XPAT hits and commands.
 */
#include "news/nntp_text.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>

namespace harlowen {
namespace {

// Cases at the largest article number check that adding one to high or to the pointer does not
// wrap.
constexpr int64_t kMax = std::numeric_limits<int64_t>::max();

// Only digits at the very start count as a code; text first, a sign, an empty line or ten digits
// all give 0.
TEST(NntpText, ReplyCodes) {
  struct Case {
    const char* line;
    int code;
  } cases[] = {
      {"211 3 1 3 alt.test", 211}, {"200 hello", 200}, {"480", 480}, {"", 0},
      {"hello 200", 0},            {"-1 fake", 0},     {"+1", 0},    {"1234567890 overflow", 0},
  };
  for (const auto& c : cases) EXPECT_EQ(c.code, ParseReplyCode(c.line)) << c.line;
}

TEST(NntpText, GroupReply) {
  int64_t count = -1, low = -1, high = -1;
  ASSERT_TRUE(ParseGroupReply("211 3 1 3 alt.test", &count, &low, &high));
  EXPECT_EQ(3, count);
  EXPECT_EQ(1, low);
  EXPECT_EQ(3, high);
  // Here high is below low, and the reply must still be accepted rather than read as malformed.
  ASSERT_TRUE(ParseGroupReply("211 0 1 0", &count, &low, &high));  // An empty INN2 group.
  EXPECT_EQ(1, low);
  EXPECT_EQ(0, high);
  ASSERT_TRUE(ParseGroupReply("211 2 9223372036854775806 9223372036854775807 g", &count, &low, &high));
  EXPECT_EQ(kMax, high);

  // The bad replies cover too few fields, a non-number, a negative low, int64 max plus one, a
  // trailing letter, code 212 and a four-digit code.
  for (const char* bad : {"211", "211 1 2", "211 x 1 2 g", "211 1 -1 2 g", "211 1 1 9223372036854775808 g",
                          "211 1 1 2x g", "212 1 1 2 g", "2111 1 2 g"}) {
    EXPECT_FALSE(ParseGroupReply(bad, &count, &low, &high)) << bad;
  }
}

// Example: low 300, high 400, pointer 10 gives pointer 299 and first 300. A pointer of 500 against
// high 50 resets to 0 and starts at low. The 32000 limit on high 100000 starts at 68000.
TEST(NntpText, XoverRange) {
  struct Case {
    const char* what;
    XoverRangeInput in;
    int64_t first, last, pointer;
  } cases[] = {
      {"new articles after the pointer", {100, 200, 150, 0, false, false, 0}, 151, 200, 150},
      {"nothing new", {100, 200, 200, 0, false, false, 0}, 201, 200, 200},
      {"pointer above high + 1: server renumbered, restart at low", {1, 50, 500, 0, false, false, 0}, 1, 50, 0},
      {"pointer at high + 1 is kept", {1, 50, 51, 0, false, false, 0}, 52, 50, 51},
      {"pointer below low: expired articles skipped", {300, 400, 10, 0, false, false, 0}, 300, 400, 299},
      {"all headers from low", {100, 200, 150, 0, true, false, 0}, 100, 200, 150},
      {"header limit: the last 32000 of 100000",
       {1, 100000, 0, 0, false, true, 32000}, 100000 - 32000, 100000, 0},
      {"headers held already are not asked again", {100, 200, 120, 180, false, false, 0}, 181, 200, 120},
      {"empty group 211 0 1 0", {1, 0, 0, 0, false, false, 0}, 1, 0, 0},
      {"64-bit numbers", {5000000000, 5000000100, 5000000050, 0, false, false, 0}, 5000000051, 5000000100,
       5000000050},
      {"no overflow at the top", {kMax - 1, kMax, kMax, kMax, false, false, 0}, kMax, kMax, kMax},
  };
  for (const auto& c : cases) {
    XoverRange r = ComputeXoverRange(c.in);
    EXPECT_EQ(c.first, r.first) << c.what;
    EXPECT_EQ(c.last, r.last) << c.what;
    EXPECT_EQ(c.pointer, r.pointer) << c.what;
  }
}

// A dot is dropped only where a line starts with two; a single leading dot or dots later in the
// line stay.
TEST(NntpText, Unstuffing) {
  EXPECT_EQ(".", UnstuffLine(".."));
  EXPECT_EQ(".x", UnstuffLine("..x"));
  EXPECT_EQ(".x", UnstuffLine(".x"));  // Not stuffed: delivered as it is.
  EXPECT_EQ("x..", UnstuffLine("x.."));
  EXPECT_EQ("", UnstuffLine(""));
}

// The length limit is inclusive, and CR, LF or NUL anywhere reject the command, since each could
// end it early or start another.
TEST(NntpText, CommandChecks) {
  EXPECT_EQ("", CommandProblem("group alt.test"));
  EXPECT_EQ("", CommandProblem(std::string(kMaxCommandLength, 'a')));
  EXPECT_NE("", CommandProblem(std::string(kMaxCommandLength + 1, 'a')));
  EXPECT_NE("", CommandProblem("group a\r\nPOST"));
  EXPECT_NE("", CommandProblem("group a\nx"));
  EXPECT_NE("", CommandProblem(std::string("group a\0b", 9)));
}

TEST(NntpText, ArticleFormat) {
  TPostMsg post;
  post.SetFrom("me@example.test");
  // Each of CR and LF becomes a blank, so the header stays one line: "two\r\nlines" turns into
  // "two  lines".
  post.SetSubject("two\r\nlines");
  post.AddLine(".");
  post.AddLine("..x");
  post.AddLine("plain");
  post.AddLine("");
  post.AddLine("a\r\n.\nb");  // Line breaks inside a body line make separate, stuffed lines.
  EXPECT_EQ(
      "From: me@example.test\r\n"
      "Subject: two  lines\r\n"
      "\r\n"
      "..\r\n"
      "...x\r\n"
      "plain\r\n"
      "\r\n"
      "a\r\n"
      "..\r\n"
      "b\r\n"
      ".\r\n",
      FormatArticle(post));

  TPostMsg empty;  // No header set: only the separator and the end.
  EXPECT_EQ("\r\n.\r\n", FormatArticle(empty));
}

// A leading number that cannot be read, such as " 7" or int64 max plus one, still counts as a hit
// with number 0. The text starts after the first blank; a tab does not count as one, so without a
// blank there is no hit.
TEST(NntpText, XpatHits) {
  struct Case {
    const char* line;
    bool hit;
    int64_t number;
    const char* text;
  } cases[] = {
      {"12 a subject with blanks", true, 12, "a subject with blanks"},
      {"7 ", true, 7, ""},
      {" 7 leading blank", true, 0, "7 leading blank"},
      {"9223372036854775807 max", true, 9223372036854775807, "max"},
      {"9223372036854775808 over", true, 0, "over"},
      {"12abc text", true, 12, "text"},
      {"12\ttab only", true, 12, "only"},
      {"12\tno-blank", false, 0, ""},
      {"", false, 0, ""},
  };
  for (const auto& c : cases) {
    int64_t number = -1;
    std::string_view text;
    EXPECT_EQ(c.hit, ParseXpatHit(c.line, &number, &text)) << c.line;
    if (!c.hit) continue;
    EXPECT_EQ(c.number, number) << c.line;
    EXPECT_EQ(c.text, text) << c.line;
  }
  EXPECT_EQ("xpat Subject 1-9 *[cC]at*", XpatCommand("Subject", 1, 9, "*[cC]at*"));
}

}  // namespace
}  // namespace harlowen
