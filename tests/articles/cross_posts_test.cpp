#include "articles/cross_posts.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "articles/group_table.h"
#include "support/engine_state.h"

namespace harlowen {
namespace {

TEST(CrossPosts, TheXrefFieldNamesTheGroups) {
  struct Case {
    const char* rest;  // the fields after the lines field
    const char* messageId;
    std::vector<std::string> groups;  // empty: not a cross-post
  };
  const Case cases[] = {
      {"\tXref: news.test alt.a:1 alt.b:7 alt.c:3", "<a@b>", {"alt.a", "alt.b", "alt.c"}},
      {"\txref:  news.test   alt.a:1\talt.b:2", "<a@b>", {"alt.a"}},  // the field ends at the tab
      {"\tXref: news.test alt.a:1", "<a@b>", {}},
      {"\tX-Other: 1\tXref: h a:1 b:2", "<a@b>", {"a", "b"}},
      {"\tXref: h a:1 b:x :4 c: d:2", "<a@b>", {"a", "d"}},  // not group:number
      {"\tXref:", "<a@b>", {}},
      {"", "<a@b>", {}},
      {"\tnews.test a:1 b:2", "<a@b>", {}},  // no field name: not taken
  };
  for (const Case& c : cases) {
    const std::string head = "5\ts\tf\td\t<a@b>\t\t10\t1";
    const std::string line = head + c.rest;
    std::string_view id;
    std::vector<XrefCopy> copies;
    const bool cross = OverviewCrossPost(line, head.size(), &id, &copies);
    EXPECT_EQ(c.groups.size() >= 2, cross) << c.rest;
    if (!cross) continue;
    EXPECT_EQ(c.messageId, id);
    std::vector<std::string> groups;
    for (const XrefCopy& copy : copies) groups.emplace_back(copy.group);
    EXPECT_EQ(c.groups, groups) << c.rest;
  }
  std::string_view id;
  std::vector<XrefCopy> copies;
  ASSERT_TRUE(OverviewCrossPost("5\ts\tf\td\t<a@b>\t\t10\t1\tXref: h a:12 b:9000000000", 16, &id, &copies));
  EXPECT_EQ(12, copies[0].number);
  EXPECT_EQ(9000000000, copies[1].number);
  EXPECT_FALSE(OverviewCrossPost("5\ts\tf\td\t\t\t10\t1\tXref: h a:1 b:2", 14, &id, &copies)) << "no Message-ID";
}

// Overview lines come in for three groups of the table, one of them cross-posted to two of
// them and a group the table does not have.
TEST(CrossPosts, CopiesAreClaimedAllOrNoneAndOneFetchedPassesTheOthers) {
  test::EmptyGroupTable();
  const int32_t a = GroupAdd("alt.a", "h", "", "")->id;
  const int32_t b = GroupAdd("alt.b", "h", "", "")->id;
  const int32_t c = GroupAdd("alt.c", "h", "", "")->id;
  auto line = [](int64_t n, const std::string& id, const std::string& xref) {
    return std::to_string(n) + "\ts\tf\td\t" + id + "\t\t10\t1\tXref: h " + xref;
  };
  GroupAddXoverLineToGroup(a, line(1, "<x@y>", "alt.a:1 alt.b:4 other:9"));
  GroupAddXoverLineToGroup(a, line(2, "<z@y>", "alt.a:2 other:3"));  // one known group only
  GroupAddXoverLineToGroup(c, line(8, "<w@y>", "alt.c:8"));
  EXPECT_TRUE(CrossPostIsCopy(a, 1));  // its copy in alt.b is yet to come
  EXPECT_FALSE(CrossPostIsCopy(a, 2));
  EXPECT_FALSE(CrossPostIsCopy(c, 8));
  GroupQueueXoverLine(b, line(4, "<x@y>", "alt.a:1 alt.b:4 other:9"), 1000);
  GroupFlushPendingXover();
  EXPECT_TRUE(CrossPostIsCopy(b, 4));

  int one = 0, two = 0;
  int32_t in = -1;
  std::string name;
  ASSERT_TRUE(CrossPostClaim({{a, 1}, {a, 2}}, &one));
  // Another worker's block holds the other copy: nothing of it is claimed.
  EXPECT_FALSE(CrossPostClaim({{c, 8}, {b, 4}}, &two));
  EXPECT_TRUE(CrossPostClaim({{c, 8}}, &two));
  EXPECT_FALSE(CrossPostFetchedElsewhere(b, 4, &in, &name));
  CrossPostHoldForFile(a, 1, &one);
  CrossPostFileSettled({{a, 1}}, &one, true);
  EXPECT_TRUE(CrossPostRelease(a, 1, &one));
  EXPECT_FALSE(CrossPostReleaseClaims({{a, 1}, {a, 2}}, &one));
  ASSERT_TRUE(CrossPostClaim({{b, 4}}, &two));
  EXPECT_TRUE(CrossPostFetchedElsewhere(b, 4, &in, &name));
  EXPECT_EQ(a, in);
  EXPECT_EQ("", name);
  EXPECT_FALSE(CrossPostFetchedElsewhere(a, 1, &in, &name));  // fetched again (a rewind): not passed over
  EXPECT_TRUE(CrossPostReleaseClaims({{b, 4}}, &two));

  // A file of the copy that was not received leaves the others to be fetched.
  ASSERT_TRUE(CrossPostClaim({{a, 1}}, &one));
  CrossPostHoldForFile(a, 1, &one);
  CrossPostFileSettled({{a, 1}}, &one, false);
  EXPECT_FALSE(CrossPostFetchedElsewhere(b, 4, &in, &name));
  EXPECT_TRUE(CrossPostRelease(a, 1, &one));
  // A group that goes takes its copies with it.
  test::EmptyGroupTable();
  EXPECT_FALSE(CrossPostIsCopy(a, 1));
  EXPECT_FALSE(CrossPostIsCopy(b, 4));
  EXPECT_FALSE(CrossPostFetchedElsewhere(b, 4, &in, &name));
}

// A file begun at a copy keeps the claim past the end of its article and of its block: a
// worker with another copy waits, and is woken, until the file is received or given up.
TEST(CrossPosts, AFileOfACopyHoldsItsClaimUntilItIsSettled) {
  test::EmptyGroupTable();
  const int32_t a = GroupAdd("alt.a", "h", "", "")->id;
  const int32_t b = GroupAdd("alt.b", "h", "", "")->id;
  for (int32_t group : {a, b}) {
    const int64_t n = group == a ? 3 : 7;
    GroupAddXoverLineToGroup(group, std::to_string(n) + "\ts\tf\td\t<p@q>\t\t10\t1\tXref: h alt.a:3 alt.b:7");
  }
  int one = 0, two = 0, wakes = 0;
  int32_t in = -1;
  std::string name;
  for (bool received : {false, true}) {
    SCOPED_TRACE(received);
    ASSERT_TRUE(CrossPostClaim({{a, 3}}, &one));
    CrossPostHoldForFile(a, 3, &one);
    EXPECT_FALSE(CrossPostRelease(a, 3, &one)) << "the file still holds it";
    EXPECT_FALSE(CrossPostReleaseClaims({{a, 3}}, &one));
    EXPECT_FALSE(CrossPostClaim({{b, 7}}, &two, [&] { ++wakes; }));
    EXPECT_EQ(0, wakes);
    CrossPostFileSettled({{a, 3}}, &one, received);
    EXPECT_EQ(1, wakes);
    ASSERT_TRUE(CrossPostClaim({{b, 7}}, &two));
    EXPECT_EQ(received, CrossPostFetchedElsewhere(b, 7, &in, &name));
    CrossPostReleaseClaims({{b, 7}}, &two);
    wakes = 0;
  }
  test::EmptyGroupTable();
}

// A group deleted while a worker holds a claim through its copy: the claim goes with it, and
// a worker waiting with another copy is woken.
TEST(CrossPosts, ADeletedGroupLetsGoOfItsClaims) {
  test::EmptyGroupTable();
  GroupAdd("alt.a", "h", "", "");
  const int32_t b = GroupAdd("alt.b", "h", "", "")->id;
  const int32_t a = GroupIdAtIndex(0);
  GroupAddXoverLineToGroup(a, "3\ts\tf\td\t<p@q>\t\t10\t1\tXref: h alt.a:3 alt.b:7");
  GroupAddXoverLineToGroup(b, "7\ts\tf\td\t<p@q>\t\t10\t1\tXref: h alt.a:3 alt.b:7");
  int one = 0, two = 0, wakes = 0;
  for (bool inFile : {false, true}) {
    SCOPED_TRACE(inFile);
    ASSERT_TRUE(CrossPostClaim({{a, 3}}, &one));
    if (inFile) CrossPostHoldForFile(a, 3, &one);
    ASSERT_FALSE(CrossPostClaim({{b, 7}}, &two, [&] { ++wakes; }));
    CrossPostForgetGroup(a);
    EXPECT_EQ(1, wakes);
    EXPECT_TRUE(CrossPostClaim({{b, 7}}, &two));
    // What the first worker then does with its copy changes nothing.
    CrossPostFileSettled({{a, 3}}, &one, true);
    CrossPostRelease(a, 3, &one);
    CrossPostReleaseClaims({{b, 7}}, &two);
    GroupAddXoverLineToGroup(a, "3\ts\tf\td\t<p@q>\t\t10\t1\tXref: h alt.a:3 alt.b:7");
    wakes = 0;
  }
  test::EmptyGroupTable();
}

}  // namespace
}  // namespace harlowen
