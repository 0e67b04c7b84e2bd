/*
 * Tests the process-wide newsgroup table: adding, moving, sorting and deleting records with ids
 * and list indexes kept consistent, and saving to and loading from the settings store. It also
 * covers held-back pointers, finished-article ranges stored per group, and the queue that turns
 * overview lines into header records. The fixture empties the table and points the store at a
 * temporary file before each test, then empties it and unsets the path afterwards. Records are
 * read under GroupLock/GroupUnlock, inside a GroupHold scope, or through copying calls. Thread
 * tests check that intake, readers and saves share the lock without losing headers.
 */
#include "articles/group_table.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "articles/header_record.h"
#include "articles/intern.h"
#include "articles/work_handout.h"
#include "platform/settings_store.h"
#include "support/eventually.h"
#include "support/stored_values.h"
#include "support/temp_dir.h"

namespace harlowen {
namespace {

class GroupTableTest : public testing::Test {
 protected:
  // The pending overview queue is flushed before the deletes, so nothing queued by an earlier test
  // is left for this test's flush. Groups are deleted at index 0 until none remain, because each
  // delete moves the rest down one place.
  void SetUp() override {
    GroupTableInit();
    GroupFlushPendingXover();
    while (GroupCount() > 0) GroupDelete(0);
    SettingsStoreSetPath(dir_.File("registry.ini"));
  }
  void TearDown() override {
    while (GroupCount() > 0) GroupDelete(0);
    SettingsStoreSetPath("");
  }

  // name -> (id, header table), and every list index equal to its position.
  using Identity = std::map<std::string, std::pair<int32_t, THeaderStringManager*>>;
  // Snapshot holds the lock across the walk and checks on the way that each record's listIndex
  // equals its position. Comparing two snapshots then shows that moves and sorts keep each name's
  // id and header table.
  static Identity Snapshot() {
    Identity out;
    GroupLock();
    for (int i = 0; i < GroupCount(); ++i) {
      GroupRecord* record = GroupAtIndex(i);
      EXPECT_EQ(record->listIndex, i);
      out[record->name] = {record->id, record->headers};
    }
    GroupUnlock();
    return out;
  }
  // GroupCopyAtIndex fills copy and returns false past the last index, which ends the loop; Names
  // takes no lock of its own around it.
  static std::vector<std::string> Names() {
    std::vector<std::string> names;
    GroupRecord copy;
    for (int i = 0; GroupCopyAtIndex(copy, i); ++i) names.push_back(copy.name);
    return names;
  }

  // Returns 0 when no header has the number, which reads the same as a header with no flags set;
  // GroupHold guards the walk for its scope.
  static uint8_t HeaderStateOf(int32_t id, int64_t number) {
    GroupHold hold;
    for (HeaderRecord* h = GroupFindById(id)->headers->FirstHeader(); h != nullptr; h = NextHeader(h))
      if (h->number == number) return h->stateFlags;
    return 0;
  }

  test::TempDir dir_;
};

// Blanks, tabs, line ends, commas and semicolons all separate names. Runs of them give no empty
// names, and bytes above 127 stay part of a name.
TEST(GroupNames, SplitAtBlanksCommasAndSemicolons) {
  EXPECT_EQ(SplitGroupNames(" a.b\tc.d,e.f;;g.h \r\n, "), (std::vector<std::string>{"a.b", "c.d", "e.f", "g.h"}));
  EXPECT_EQ(SplitGroupNames(" ,; "), std::vector<std::string>{});
  EXPECT_EQ(SplitGroupNames("alt.bin\xc3\xa4r"), std::vector<std::string>{"alt.bin\xc3\xa4r"});
}

// An empty result means the name is acceptable. The length limit is 504 characters, control
// characters include DEL, and an empty part between dots is refused at the start, at the end or in
// the middle.
TEST(GroupNames, ANameThatCannotBeAGroupSaysWhy) {
  const std::pair<std::string, std::string> cases[] = {
      {"alt.binaries.pictures", ""},
      {"comp.lang.c++", ""},
      {"alt.fan_club-2.d", ""},
      {"de.alt.b\xc3\xa4r", ""},  // UTF-8 names are allowed
      {std::string(504, 'a'), ""},
      {std::string(505, 'a'), "it is longer than 504 characters"},
      {"", "it is empty"},
      {"alt.pics\x01", "it holds a control character"},
      {"alt.pics\x7f", "it holds a control character"},
      {"alt/pics", "it holds \"/\""},
      {"alt\\pics", "it holds \"\\\""},
      {"alt.*", "it holds \"*\""},
      {"alt.pics?", "it holds \"?\""},
      {"alt.[ab]", "it holds \"[\""},
      {"!alt.pics", "it holds \"!\""},
      {".alt.pics", "it has an empty part between dots"},
      {"alt.pics.", "it has an empty part between dots"},
      {"alt..pics", "it has an empty part between dots"},
      {"..", "it has an empty part between dots"},
  };
  // substr keeps the failure message short for the 504- and 505-character names.
  for (const auto& [name, problem] : cases) EXPECT_EQ(GroupNameProblem(name), problem) << name.substr(0, 40);
}

// Adding a name already present (gamma with another server) returns null and adds nothing. Moves
// at or past the ends change nothing: up from 0, to top from 0, to bottom from the last index, and
// up from 5 with only five groups.
TEST_F(GroupTableTest, AddMoveSortDeleteKeepIdsAndIndexes) {
  for (const char* name : {"beta", "Alpha", "gamma", "DELTA", "epsilon"}) ASSERT_NE(GroupAdd(name, "h", "u", "p"), nullptr);
  EXPECT_EQ(GroupAdd("gamma", "other", "", ""), nullptr);
  EXPECT_EQ(GroupCount(), 5);
  Identity identity = Snapshot();

  // GroupMoveToTop(3) takes DELTA from index 3 to index 0 and moves beta, Alpha and gamma down by
  // one. An unchanged Snapshot shows that ids and header tables travel with their names.
  GroupMoveToTop(3);
  EXPECT_EQ(Names(), (std::vector<std::string>{"DELTA", "beta", "Alpha", "gamma", "epsilon"}));
  EXPECT_EQ(Snapshot(), identity);
  GroupMoveUp(0);
  GroupMoveToTop(0);
  GroupMoveToBottom(4);
  GroupMoveUp(5);
  EXPECT_EQ(Names(), (std::vector<std::string>{"DELTA", "beta", "Alpha", "gamma", "epsilon"}));
  GroupMoveUp(2);
  EXPECT_EQ(Names(), (std::vector<std::string>{"DELTA", "Alpha", "beta", "gamma", "epsilon"}));
  GroupMoveToBottom(0);
  EXPECT_EQ(Names(), (std::vector<std::string>{"Alpha", "beta", "gamma", "epsilon", "DELTA"}));
  // Sorting ignores case, putting DELTA between beta and epsilon.
  GroupSortByName();
  EXPECT_EQ(Names(), (std::vector<std::string>{"Alpha", "beta", "DELTA", "epsilon", "gamma"}));
  EXPECT_EQ(Snapshot(), identity);

  int32_t deletedId = GroupIdAtIndex(1);
  GroupDelete(1);
  // A delete at index 17, past the end, changes nothing.
  GroupDelete(17);
  identity.erase("beta");
  EXPECT_EQ(Snapshot(), identity);
  GroupLock();
  EXPECT_EQ(GroupFindById(deletedId), nullptr);
  GroupUnlock();
  GroupRecord* again = GroupAdd("beta", "", "", "");
  ASSERT_NE(again, nullptr);
  // gamma was added after beta, so its id is above beta's old one; an id above gamma's shows the
  // re-added beta did not get its old id back.
  EXPECT_GT(again->id, identity["gamma"].first);  // ids are never reused

  // GroupFirstId gives the id at index 0, and GroupIdAtIndex returns -1 outside 0 to count-1; the
  // count is five again after the re-add.
  EXPECT_EQ(GroupFirstId(), identity["Alpha"].first);
  EXPECT_EQ(GroupIdAtIndex(-1), -1);
  EXPECT_EQ(GroupIdAtIndex(5), -1);
  std::string name;
  EXPECT_TRUE(GroupNameById(identity["DELTA"].first, name));
  EXPECT_EQ(name, "DELTA");
  EXPECT_FALSE(GroupNameById(deletedId, name));
}

// A locked lookup that finds its record returns with the table still locked, for the caller to
// unlock. One that finds nothing releases the lock before it returns null.
TEST_F(GroupTableTest, LockedLookupsKeepTheLockOnlyWhenFound) {
  GroupAdd("one", "", "", "");
  GroupRecord* found = GroupLockByName("one");
  ASSERT_NE(found, nullptr);
  GroupUnlock();
  EXPECT_EQ(GroupLockByName("ONE"), nullptr);  // case-sensitive
  EXPECT_EQ(GroupLockById(-7), nullptr);
  EXPECT_EQ(GroupLockAtIndex(3), nullptr);
  // Another thread must get the mutex: the failed lookups released it.
  std::thread other([] {
    GroupLock();
    GroupUnlock();
  });
  other.join();
}

// Adding stops at kMaxGroups: the next add returns null and the count stays at the cap.
TEST_F(GroupTableTest, RefusesMoreThanTheTableHolds) {
  for (int i = 0; i < kMaxGroups; ++i) ASSERT_NE(GroupAdd("g" + std::to_string(i), "", "", ""), nullptr);
  EXPECT_EQ(GroupAdd("one.too.many", "", "", ""), nullptr);
  EXPECT_EQ(GroupCount(), kMaxGroups);
}

// A pointer above 32 bits and a cleared enable flag must survive the round trip. Emptying the
// table and reloading the store makes the load start from the stored text alone.
TEST_F(GroupTableTest, SaveAndLoadThroughTheSettingsStore) {
  GroupRecord* a = GroupAdd("alt.binaries.a", "news.example.com", "me", "secret");
  a->pointer = 9000000000;
  a->enable = 0;
  GroupAdd("alt.binaries.b", "news2.example.com:563", "", "");
  ASSERT_TRUE(GroupSave("testkey"));
  while (GroupCount() > 0) GroupDelete(0);
  SettingsStoreReload();

  GroupLoad("testkey");
  ASSERT_EQ(GroupCount(), 2);
  GroupRecord copy;
  ASSERT_TRUE(GroupCopyAtIndex(copy, 0));
  EXPECT_STREQ(copy.name, "alt.binaries.a");
  EXPECT_STREQ(copy.host, "news.example.com");
  EXPECT_STREQ(copy.user, "me");
  EXPECT_STREQ(copy.password, "secret");
  EXPECT_EQ(copy.pointer, 9000000000);
  EXPECT_EQ(copy.enable, 0);
  ASSERT_TRUE(GroupCopyAtIndex(copy, 1));
  EXPECT_STREQ(copy.host, "news2.example.com:563");
  // The second group's enable was never touched, so it loads as 1, and every loaded group gets a
  // header table of its own.
  EXPECT_EQ(copy.enable, 1);
  EXPECT_NE(copy.headers, nullptr);
}

// GroupHoldPointer keeps a group's stored pointer one below the lowest held article at or under
// the table's pointer; a release lets it rise again. Holds are counted, so an article held twice
// needs two releases. Traced for a at 100: holding 90 gives 89, holding 70 gives 69, and releasing
// 70 twice brings it back to 89. Holding 1 for b gives 0.
TEST_F(GroupTableTest, StoredPointerStaysBelowArticlesWhoseFilesAreNotFinished) {
  GroupRecord* a = GroupAdd("alt.binaries.a", "", "", "");
  GroupRecord* b = GroupAdd("alt.binaries.b", "", "", "");
  a->pointer = 100;
  b->pointer = 50;
  const int32_t ia = a->id, ib = b->id;
  struct Step {
    const char* what;
    bool hold;  // else release
    int32_t group;
    int64_t number;
    int64_t wantA, wantB;
  } steps[] = {
      {"a file begun at 90", true, ia, 90, 89, 50},
      {"an older one at 70", true, ia, 70, 69, 50},
      {"one above the pointer changes nothing", true, ib, 60, 69, 50},
      {"the same article twice", true, ia, 70, 69, 50},
      {"one of the two at 70 finished", false, ia, 70, 69, 50},
      {"the other too", false, ia, 70, 89, 50},
      {"a release never held", false, ia, 5, 89, 50},
      {"the first article of the group", true, ib, 1, 89, 0},
      {"all finished", false, ia, 90, 100, 0},
      {"and the first article's file too", false, ib, 1, 100, 50},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.what);
    if (step.hold) {
      GroupHoldPointer(step.group, step.number);
    } else {
      GroupReleasePointer(step.group, step.number);
    }
    // GroupStoredPointers returns, per group id, the pointer a save would write; the records' own
    // pointers stay 100 and 50 throughout.
    auto pointers = GroupStoredPointers();
    EXPECT_EQ(step.wantA, pointers[ia]);
    EXPECT_EQ(step.wantB, pointers[ib]);
  }
  // Releases the hold on 60 for b from the third step, so only the hold on 30 is left when the
  // saves below run.
  GroupReleasePointer(ib, 60);
  EXPECT_EQ(100, a->pointer);  // The table's own pointer is left alone.

  // A save writes the held-back pointer, or the one taken before it when given.
  GroupHoldPointer(ia, 30);
  // The hold at 30 makes the saved pointer 29. The second save passes a map of earlier places, and
  // its pointer of 12 replaces a's. b, not in the map, still gets its own 50.
  ASSERT_TRUE(GroupSave("holdkey"));
  ProfileKey key;
  // Store keys are named by list index, so holdkey\group0 is a and holdkey\group1 is b.
  ProfileOpen(nullptr, "holdkey\\group0", key, true);
  EXPECT_EQ(29, ProfileReadInt(key, "pointer", -1));
  ProfileClose(key);
  std::map<int32_t, GroupPlace> earlier{{ia, GroupPlace{12, ""}}};
  ASSERT_TRUE(GroupSave("holdkey", &earlier));
  ProfileOpen(nullptr, "holdkey\\group0", key, true);
  EXPECT_EQ(12, ProfileReadInt(key, "pointer", -1));
  ProfileClose(key);
  ProfileOpen(nullptr, "holdkey\\group1", key, true);
  EXPECT_EQ(50, ProfileReadInt(key, "pointer", -1));
  ProfileClose(key);
  GroupReleasePointer(ia, 30);
}

// What was finished above a held place is stored with it, and taken as finished when the
// headers come again after a restart; as the place moves up, what falls below it goes.
TEST_F(GroupTableTest, FinishedArticlesAboveAHeldPlaceAreStoredAsRanges) {
  GroupRecord* record = GroupAdd("alt.place", "", "", "");
  const int32_t id = record->id;
  record->pointer = 4;  // 5 is not processed yet
  // 5 is held as a pointer hold and 8 as an article hold. A held article's file is not finished,
  // so GroupMarkDone refuses both and returns false.
  GroupHoldPointer(id, 5);
  GroupHoldArticle(id, 8);
  for (int64_t n : {6, 7, 9, 12}) EXPECT_TRUE(GroupMarkDone(id, n)) << n;
  EXPECT_FALSE(GroupMarkDone(id, 5));  // held: its file is not finished
  EXPECT_FALSE(GroupMarkDone(id, 8));
  // The stored place is pointer 4 plus the finished articles above it as a range list: 6 and 7
  // join into 6-7, while 9 and 12 stand alone.
  EXPECT_EQ((GroupPlace{4, "6-7,9,12"}), GroupStoredPlaces()[id]);
  ASSERT_TRUE(GroupSave("placekey"));

  // The file of 5 is finished, 8 comes with the next Start: the place moves up over 5-7.
  GroupReleasePointer(id, 5);
  // With 5 done, 5 to 7 run on from 4, so the pointer rises to 7 and 6-7 leaves the list. Marking
  // 8 later closes the gap to 9, leaving pointer 9 and only 12.
  EXPECT_TRUE(GroupMarkDone(id, 5));
  EXPECT_EQ((GroupPlace{7, "9,12"}), GroupStoredPlaces()[id]);
  // Drops every article hold at once, 8's included, which is why marking 8 now succeeds.
  GroupReleaseArticleHolds();
  EXPECT_TRUE(GroupMarkDone(id, 8));
  EXPECT_EQ((GroupPlace{9, "12"}), GroupStoredPlaces()[id]);

  // A restart from the save: 6, 7 and 9 count as taken, 5 and 8 come again.
  while (GroupCount() > 0) GroupDelete(0);
  SettingsStoreReload();
  // The load reads the save made before 5 was released: pointer 4 with 6-7,9,12 done.
  GroupLoad("placekey");
  ASSERT_EQ(1, GroupCount());
  GroupRecord copy;
  ASSERT_TRUE(GroupCopyAtIndex(copy, 0));
  EXPECT_EQ(4, copy.pointer);
  EXPECT_TRUE(GroupUnreadablePlaces().empty());
  for (int n = 5; n <= 10; ++n) GroupQueueXoverLine(copy.id, std::to_string(n) + "\tSubject " + std::to_string(n) + "\tFrom", 500);
  GroupFlushPendingXover();
  GroupLock();
  for (HeaderRecord* h = GroupFindById(copy.id)->headers->FirstHeader(); h != nullptr; h = NextHeader(h)) {
    const bool taken = h->number == 6 || h->number == 7 || h->number == 9;
    EXPECT_EQ(taken, (h->stateFlags & kHeaderProcessed) != 0) << h->number;
  }
  GroupUnlock();
}

// A stored "done" that cannot be read counts nothing as finished and is stored back as it stood
// (and warned about at each start) until the group's place is known again: its pointer moved
// on by a download or a hold let go, or set by hand.
TEST_F(GroupTableTest, UnreadableFinishedArticlesAreLeftUntilThePlaceIsKnown) {
  // Finds a header by number under a GroupHold and returns null when none has it.
  auto header = [](int32_t id, int64_t number) {
    GroupHold hold;
    for (HeaderRecord* h = GroupFindById(id)->headers->FirstHeader(); h != nullptr; h = NextHeader(h))
      if (h->number == number) return h;
    return static_cast<HeaderRecord*>(nullptr);
  };
  // Each case loads pointer 3 with the unreadable done text 5-x, does one thing to the group and
  // checks what the save writes. The text stays 5-x while the pointer stays at 3. Once a download,
  // a released hold or a hand-set value moves the pointer, done is written from what is known. For
  // example, marking 4 processed and 6 done gives pointer 4 and done "6".
  const struct {
    const char* what;
    std::function<void(int32_t id)> act;
    std::string done;  // stored after
    int64_t pointer;   // stored after
  } cases[] = {
      {"an article finished above the pointer", [](int32_t id) { EXPECT_TRUE(GroupMarkDone(id, 6)); }, "5-x", 3},
      {"the pointer held where it was",
       [&](int32_t id) {
         GroupHoldPointer(id, 4);
         HeaderMarkProcessed(header(id, 4));
       },
       "5-x", 3},
      {"a download moved the pointer on",
       [&](int32_t id) {
         HeaderMarkProcessed(header(id, 4));
         EXPECT_TRUE(GroupMarkDone(id, 6));
       },
       "6", 4},
      {"a hold let go moved the pointer on",
       [&](int32_t id) {
         GroupHoldPointer(id, 4);
         HeaderMarkProcessed(header(id, 4));
         GroupReleasePointer(id, 4);
       },
       "", 4},
      {"the pointer set by hand",
       [](int32_t id) {
         GroupHold hold;
         GroupSetPointer(GroupFindById(id), 10);
       },
       "", 10},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    while (GroupCount() > 0) GroupDelete(0);
    // test::StoreValue writes raw texts straight into the store, so a done that GroupSave would
    // never write can be set up.
    ASSERT_TRUE(test::StoreValue("badplace", "numgroups", "1"));
    ASSERT_TRUE(test::StoreValue("badplace\\group0", "name", "alt.bad"));
    ASSERT_TRUE(test::StoreValue("badplace\\group0", "pointer", "3"));
    ASSERT_TRUE(test::StoreValue("badplace\\group0", "done", "5-x"));
    GroupLoad("badplace");
    ASSERT_EQ(std::vector<std::string>{"alt.bad"}, GroupUnreadablePlaces());
    GroupRecord copy;
    ASSERT_TRUE(GroupCopyAtIndex(copy, 0));
    for (int n = 4; n <= 6; ++n) GroupQueueXoverLine(copy.id, std::to_string(n) + "\tSubject\tFrom", 500);
    GroupFlushPendingXover();
    EXPECT_EQ(0, HeaderStateOf(copy.id, 5) & kHeaderProcessed);  // nothing counts as finished
    c.act(copy.id);
    ASSERT_TRUE(GroupSave("badplace"));
    EXPECT_EQ(test::StoredValue("badplace\\group0", "done"), c.done);
    EXPECT_EQ(test::StoredValue("badplace\\group0", "pointer"), std::to_string(c.pointer));
    // The next start warns only while the text is still there.
    while (GroupCount() > 0) GroupDelete(0);
    GroupLoad("badplace");
    // GroupLoad fills the warning list, so it is non-empty exactly when the stored done is still
    // 5-x.
    EXPECT_EQ(GroupUnreadablePlaces().empty(), c.done != "5-x");
  }
}

// A pointer that cannot be read is reported and stored back as it stood, never silently
// replaced; one set by hand takes its place.
TEST_F(GroupTableTest, UnreadablePointersAreReportedAndLeft) {
  struct Case {
    std::string stored;
    int64_t read;  // -1: cannot be read
  };
  // A pointer is read only when it is one whole non-negative decimal number that fits in 64 bits.
  // Blanks around it and a leading + are allowed. A minus sign, an exponent, an empty text, an
  // overflow or two numbers leave it unreadable.
  const std::vector<Case> cases = {
      {"abc", -1}, {"-5", -1}, {"10^23", -1}, {"1e3", -1}, {"", -1}, {"99999999999999999999", -1}, {"12 13", -1},
      {"42", 42}, {" 42 ", 42}, {"+42", 42}, {"0", 0}, {"4000000000", 4000000000},
  };
  ProfileKey key;
  ProfileOpen(nullptr, "pointers", key, true);
  ProfileWriteInt(key, "numgroups", static_cast<int64_t>(cases.size()));
  ProfileClose(key);
  std::vector<std::pair<std::string, std::string>> unreadable;
  for (size_t i = 0; i < cases.size(); ++i) {
    const std::string name = "alt.g" + std::to_string(i);
    ProfileOpen(nullptr, "pointers\\group" + std::to_string(i), key, true);
    ProfileWriteString(key, "name", name);
    ProfileWriteString(key, "pointer", cases[i].stored);
    ProfileClose(key);
    if (cases[i].read < 0) unreadable.emplace_back(name, cases[i].stored);
  }
  GroupLoad("pointers");
  // GroupUnreadablePointers lists the name and stored text of each pointer that could not be read,
  // in group order. Unreadable done texts are a separate list and stay empty here.
  EXPECT_EQ(GroupUnreadablePointers(), unreadable);
  EXPECT_TRUE(GroupUnreadablePlaces().empty());
  for (size_t i = 0; i < cases.size(); ++i) {
    GroupRecord copy;
    ASSERT_TRUE(GroupCopyAtIndex(copy, static_cast<int>(i)));
    // An unreadable pointer loads as 0 in the record, while its stored text is kept for the save.
    EXPECT_EQ(copy.pointer, std::max<int64_t>(cases[i].read, 0)) << cases[i].stored;
  }
  // A download that moves a pointer read from nothing makes it known again: it is stored from
  // then on. The others are stored as they stood.
  {
    GroupHold hold;
    // Group 0, stored as abc, is moved to 500 through GroupMovePointer, so the save writes 500 and
    // the group leaves the unreadable list.
    GroupMovePointer(GroupAtIndex(0), 500);
  }
  ASSERT_TRUE(GroupSave("pointers"));
  for (size_t i = 0; i < cases.size(); ++i) {
    const std::string want = i == 0 ? "500" : cases[i].read < 0 ? cases[i].stored : std::to_string(cases[i].read);
    EXPECT_EQ(test::StoredValue("pointers\\group" + std::to_string(i), "pointer"), want) << cases[i].stored;
  }
  EXPECT_EQ(GroupUnreadablePointers().size(), unreadable.size() - 1);
  // Setting group 1's pointer by hand also makes it known: the save writes 77 and the list shrinks
  // by one more.
  GroupSetPointer(GroupAtIndex(1), 77);
  ASSERT_TRUE(GroupSave("pointers"));
  EXPECT_EQ(test::StoredValue("pointers\\group1", "pointer"), "77");
  EXPECT_EQ(GroupUnreadablePointers().size(), unreadable.size() - 2);
}

TEST_F(GroupTableTest, LoadCapsCountsAndTexts) {
  ProfileKey key;
  ProfileOpen(nullptr, "capkey", key, true);
  // Keys are written up to group1029, so a cap on keys read, not the stored count of 5000, decides
  // where loading stops.
  ProfileWriteInt(key, "numgroups", 5000);
  ProfileClose(key);
  for (int i = 0; i < 1030; ++i) {
    if (i == 2) continue;  // a hole in the numbering
    ProfileKey sub;
    ProfileOpen(nullptr, "capkey\\group" + std::to_string(i), sub, true);
    ProfileWriteString(sub, "name", i == 0 ? std::string(300, 'n') : i == 1 ? "" : "g" + std::to_string(i));
    // The configured login, copied to every group, is kept whole.
    if (i == 0) ProfileWriteString(sub, "user", std::string(kMaxSettingText, 'u'));
    // Group 3's pointer of -5 cannot be read, so it loads as 0.
    ProfileWriteInt(sub, "pointer", i == 3 ? -5 : i);
    ProfileClose(sub);
  }
  // Clears any cut values recorded by earlier writes, so the later call returns only what this
  // load cut.
  SettingsStoreTakeCutValues();
  GroupLoad("capkey");
  // 1024 keys read; the hole and the empty name add nothing.
  EXPECT_EQ(GroupCount(), 1022);
  GroupRecord copy;
  ASSERT_TRUE(GroupCopyAtIndex(copy, 0));
  // The 300-character name is cut to 255 and reported as one CutValue: key, field, length stored
  // and length kept.
  EXPECT_EQ(std::string(copy.name), std::string(255, 'n'));
  EXPECT_EQ(std::string(copy.user), std::string(kMaxSettingText, 'u'));
  EXPECT_EQ(SettingsStoreTakeCutValues(), (std::vector<CutValue>{{"capkey\\group0", "name", 300, 255}}));
  ASSERT_TRUE(GroupCopyAtIndex(copy, 1));
  // Index 1 holds g3: group0 is kept, group1 has an empty name and group2 does not exist, so
  // neither takes a place.
  EXPECT_STREQ(copy.name, "g3");
  EXPECT_EQ(copy.pointer, 0);
  // The flush writes the store to the file, so the raw text can be searched for a section the
  // missing key might have left.
  ASSERT_TRUE(SettingsStoreFlush());
  std::string stored = dir_.Read("registry.ini");
  EXPECT_EQ(stored.find("[capkey\\group2]"), std::string::npos);  // no empty key left behind
}

TEST_F(GroupTableTest, HeadersAtOrBelowThePointerCountAsTaken) {
  GroupRecord* record = GroupAdd("alt.test", "", "", "");
  record->pointer = 100;
  int32_t id = record->id;
  // The numbers arrive out of order. With pointer 100, 99 and 100 come in queued and processed as
  // already taken, while 101 is left open. lowestSeen and highestSeen still become 99 and 101.
  for (int number : {101, 99, 100}) GroupQueueXoverLine(id, std::to_string(number) + "\tSubject\tFrom", 500);
  GroupFlushPendingXover();
  GroupLock();
  record = GroupFindById(id);
  ASSERT_EQ(GroupHeaderCount(record), 3);
  for (HeaderRecord* h = record->headers->FirstHeader(); h != nullptr; h = GroupNextHeader(nullptr, h)) {
    bool taken = h->number <= 100;
    EXPECT_EQ(h->queued, taken ? 1 : 0) << h->number;
    EXPECT_EQ((h->stateFlags & kHeaderProcessed) != 0, taken) << h->number;
    EXPECT_EQ(h->groupId, id);
  }
  EXPECT_EQ(record->lowestSeen, 99);
  EXPECT_EQ(record->highestSeen, 101);
  GroupUnlock();
}

// An overview line too long for a header loses the middle of its subject, keeping its start
// and its end (part marker, extension), line by line and in a batch alike; one whose subject
// cannot make it fit is dropped.
TEST_F(GroupTableTest, LongOverviewLinesKeepTheEndsOfTheirSubjects) {
  GroupRecord* record = GroupAdd("alt.long", "", "", "");
  const int32_t id = record->id;
  // A two-byte UTF-8 character sits just before the ending, and the kept end must still hold it
  // whole.
  const std::string subject = "Start " + std::string(5000, 'x') + "\xC3\xA9 name.jpg (1/2)";
  const std::string line = "\t" + subject + "\tposter <p@x>\tdate\t<id@x>\t\t100\t10";
  HeaderRecord* single = GroupAddXoverLineToGroup(id, "1" + line);
  GroupQueueXoverLine(id, "2" + line, 500);
  GroupQueueXoverLine(id, "3\tshort\t" + std::string(5000, 'f') + "\tdate\t<f@x>\t\t100\t10", 500);
  GroupFlushPendingXover();
  GroupHold hold;
  ASSERT_EQ(2, GroupHeaderCount(GroupFindById(id)));
  ASSERT_NE(nullptr, single);
  for (HeaderRecord* h = GroupFindById(id)->headers->FirstHeader(); h != nullptr; h = NextHeader(h)) {
    const std::string kept = HeaderSubjectString(h);
    // Each kept subject must be under 4095 bytes and still start and end as the original did.
    EXPECT_LT(kept.size(), 4095u);
    EXPECT_EQ(0u, kept.rfind("Start xxx", 0));
    EXPECT_TRUE(kept.ends_with("\xC3\xA9 name.jpg (1/2)")) << kept.substr(kept.size() - 40);
  }
}

TEST_F(GroupTableTest, QueueTakesARepeatedLineOnceAndFlushesPastTheLimit) {
  int32_t a = GroupAdd("a", "", "", "")->id;
  int32_t b = GroupAdd("b", "", "", "")->id;
  // The same text queued for groups a and b is taken once, for b, and a gets no header. The
  // 4100-character line for b is dropped, so b ends with one header.
  GroupQueueXoverLine(a, "1\tSame line\tFrom", 500);
  GroupQueueXoverLine(b, "1\tSame line\tFrom", 500);
  GroupQueueXoverLine(b, std::string("2\t") + std::string(4100, 'x'), 500);  // too long: dropped
  GroupFlushPendingXover();
  GroupLock();
  EXPECT_EQ(GroupHeaderCount(GroupFindById(a)), 0);
  EXPECT_EQ(GroupHeaderCount(GroupFindById(b)), 1);
  GroupUnlock();

  // Two lines for one article number in one batch: the later one wins.
  GroupQueueXoverLine(b, "5\tFirst\tFrom", 500);
  GroupQueueXoverLine(b, "5\tSecond\tFrom", 500);
  GroupFlushPendingXover();
  GroupLock();
  EXPECT_EQ(HeaderSubjectString(GroupFindById(b)->headers->AddHeader(5)), "Second");
  GroupUnlock();

  // With a limit of 2, two queued lines stay unflushed; the third takes the queue past the limit
  // and flushes all three at once.
  GroupQueueXoverLine(a, "10\tS\tF", 2);
  GroupQueueXoverLine(a, "11\tS\tF", 2);
  GroupLock();
  EXPECT_EQ(GroupHeaderCount(GroupFindById(a)), 0);
  GroupUnlock();
  GroupQueueXoverLine(a, "12\tS\tF", 2);  // a third line is more than the limit
  GroupLock();
  EXPECT_EQ(GroupHeaderCount(GroupFindById(a)), 3);
  GroupUnlock();
}

// Long runs of lines: the flush comes at the very line that takes the queue past its limit,
// repeats count once wherever they fall, and a line longer than any batch keeps its place.
TEST_F(GroupTableTest, LongRunsFlushAtTheLimitInArrivalOrder) {
  int32_t id = GroupAdd("runs", "", "", "")->id;
  auto count = [id] {
    GroupHold hold;
    return GroupHeaderCount(GroupFindById(id));
  };
  auto line = [](int n) { return std::to_string(n) + "	Subject " + std::to_string(n) + "	From"; };
  constexpr int kLimit = 700;
  // Every third step queues the previous line again. These repeats do not count towards the limit,
  // so 700 distinct lines stay queued, and the 701st flushes all of them.
  for (int n = 1; n <= kLimit; ++n) {
    GroupQueueXoverLine(id, line(n), kLimit);
    if (n % 3 == 0) GroupQueueXoverLine(id, line(n - 1), kLimit);  // already queued
  }
  EXPECT_EQ(count(), 0);
  GroupQueueXoverLine(id, line(kLimit + 1), kLimit);
  EXPECT_EQ(count(), kLimit + 1);

  const std::string huge = "\tLong " + std::string(70000, 'x') + " end.jpg\tFrom";
  // 900 is queued short then huge, and 901 huge then short. After the flush, 900 has the long
  // subject and 901 the short one: a line longer than any batch still applies in arrival order,
  // the later line winning.
  GroupQueueXoverLine(id, "900\tShort\tFrom", kLimit);
  GroupQueueXoverLine(id, "900" + huge, kLimit);
  GroupQueueXoverLine(id, "901" + huge, kLimit);
  GroupQueueXoverLine(id, "901\tShort\tFrom", kLimit);
  GroupFlushPendingXover();
  GroupHold hold;
  THeaderStringManager* headers = GroupFindById(id)->headers;
  EXPECT_EQ(HeaderSubjectString(headers->AddHeader(900)).substr(0, 5), "Long ");
  EXPECT_EQ(HeaderSubjectString(headers->AddHeader(901)), "Short");
  EXPECT_EQ(GroupHeaderCount(GroupFindById(id)), kLimit + 3);
}

// The flush takes the queue by batches; the headers come out as the lines one by one make
// them: per group, across batch ends, with repeated numbers, a refused line and a group
// deleted before the flush.
TEST_F(GroupTableTest, BatchedFlushMatchesLineByLine) {
  int32_t a = GroupAdd("batch.a", "", "", "")->id;
  int32_t b = GroupAdd("batch.b", "", "", "")->id;
  int32_t gone = GroupAdd("batch.gone", "", "", "")->id;
  // reference builds the expected headers by giving each line the queue accepts straight to
  // HeaderAddXoverLine on a separate table per group; the flushed tables must come out equal.
  std::map<int32_t, THeaderStringManager> reference;
  std::set<std::pair<int32_t, std::string>> queued;
  auto queue = [&](int32_t id, const std::string& line) {
    GroupQueueXoverLine(id, line, 100000);
    // The queue takes a line it already holds once.
    if (queued.insert({id, line}).second && id != gone) HeaderAddXoverLine(&reference[id], line);
  };
  for (int i = 0; i < 700; ++i) {
    int32_t id = i < 300 || i % 3 != 0 ? a : b;  // a long run of one group, then both mixed
    // 7 and 500 share no factor, so the first 500 lines get distinct numbers. From i = 500
    // onwards, each number repeats that of i - 500 with a different text.
    int64_t number = 1 + (i * 7) % 500;          // repeats, some across batch ends
    queue(id, std::to_string(number) + "\tSubject " + std::to_string(i % 41) + " (1/2)\tPoster " +
                  std::to_string(i % 5) + "\t" + std::to_string(1 + i / 4 % 3) + " Dec 2026 14:45:39 GMT\t<m>\t\t" +
                  std::to_string(1000 + i) +
                  "\t" + std::to_string(i));
  }
  // Number 0 goes to both the queue and the reference, so the flush and HeaderAddXoverLine must
  // agree on refusing it.
  queue(a, "0\trefused");
  queue(gone, "3\tfor a group deleted before the flush");
  GroupLock();
  // The group is deleted while its line is still queued; the flush must skip that line, and the
  // reference never held it.
  GroupDelete(GroupFindById(gone)->listIndex);
  GroupUnlock();
  GroupFlushPendingXover();

  GroupLock();
  for (auto& [id, expected] : reference) {
    GroupRecord* record = GroupFindById(id);
    ASSERT_EQ(GroupHeaderCount(record), expected.Count());
    int64_t lowest = INT64_MAX, highest = 0;
    for (HeaderRecord* want = expected.FirstHeader(); want != nullptr; want = NextHeader(want)) {
      HeaderRecord* got = record->headers->AddHeader(want->number);
      EXPECT_EQ(got->number, want->number);
      EXPECT_EQ(HeaderSubjectString(got), HeaderSubjectString(want));
      EXPECT_TRUE(HeaderSameSubject(got, want));
      EXPECT_EQ(got->from, want->from);
      EXPECT_EQ(got->date, want->date);
      EXPECT_EQ(got->bytes, want->bytes);
      EXPECT_EQ(got->lines, want->lines);
      EXPECT_EQ(got->groupId, id);
      lowest = std::min(lowest, want->number);
      highest = std::max(highest, want->number);
    }
    EXPECT_EQ(record->lowestSeen, lowest);
    EXPECT_EQ(record->highestSeen, highest);
  }
  GroupUnlock();
}

TEST_F(GroupTableTest, ChangeCounterMovesOnlyWithTheRecord) {
  GroupRecord* record = GroupAdd("c", "h", "u", "p");
  // Reading the counter twice with no change gives the same value, and a field change moves it
  // once. Setting the server to the same texts does not move it, and the record's checksum stays
  // within 16 bits.
  int64_t first = GroupChangeCounter(record);
  EXPECT_EQ(GroupChangeCounter(record), first);
  record->pointer = 5;
  EXPECT_EQ(GroupChangeCounter(record), first + 1);
  EXPECT_EQ(GroupChangeCounter(record), first + 1);
  GroupSetServer(record, "h", "u", "p");  // the same texts: no change
  EXPECT_EQ(GroupChangeCounter(record), first + 1);
  GroupSetServer(record, "h2", "u", "p");
  EXPECT_EQ(GroupChangeCounter(record), first + 2);
  EXPECT_LE(record->checksum, 0xFFFFu);
}

TEST_F(GroupTableTest, ScannedFlags) {
  GroupAdd("s1", "", "", "");
  GroupAdd("s2", "", "", "");
  // GroupSetScanned takes an index and a value; index 9, past the end, reads as not scanned, and a
  // new group starts enabled.
  GroupSetScanned(1, 1);
  EXPECT_TRUE(GroupGetScanned(1));
  EXPECT_FALSE(GroupGetScanned(0));
  EXPECT_FALSE(GroupGetScanned(9));
  EXPECT_TRUE(GroupIsEnabled(0));
  GroupClearAllScanned();
  EXPECT_FALSE(GroupGetScanned(1));
}

TEST_F(GroupTableTest, StatsDump) {
  GroupAdd("dump", "", "", "");
  ASSERT_TRUE(GroupStatsDump(dir_.File("stats_groups.txt")));
  std::string text = dir_.Read("stats_groups.txt");
  // The dump starts with one line per group, here G0 with every counter at 0, then a blank line
  // and the XOVER line, and holds a GLOBS line further on.
  EXPECT_EQ(text.rfind("G0: T=0 DM=0 DA=0 BA=0 BF=0 ES=0 BLA=0\n\nXOVER: T=0 ", 0), 0u) << text;
  EXPECT_NE(text.find("\nGLOBS: T="), std::string::npos);
}

TEST(GroupTableThreads, IntakeWhileOthersRead) {
  GroupTableInit();
  // This test has no fixture and does not empty the table, so the group is found by its id
  // throughout.
  int32_t id = GroupAdd("alt.threads." + std::to_string(::getpid()), "", "", "")->id;
  std::thread intake([id] {
    for (int i = 1; i <= 20000; ++i) {
      // The limit passed grows with i, from 500 to 4000, so flushes happen at varying queue sizes
      // while the readers run.
      GroupQueueXoverLine(id, std::to_string(i) + "\tSubject " + std::to_string(i % 50) + " (1/2)\tposter" +
                                  std::to_string(i % 7) + "\t6 Dec 2026 14:45:39 GMT\t<m>\t\t1000\t10",
                          std::max<int64_t>(500, i / 5));
    }
    GroupFlushPendingXover();
  });
  std::vector<std::thread> readers;
  for (int t = 0; t < 3; ++t) {
    readers.emplace_back([id] {
      for (int k = 0; k < 200; ++k) {
        // Each reader walks the header list under the lock and compares the length of the walk
        // with GroupHeaderCount, so a flush seen half done would show as a mismatch.
        if (GroupRecord* record = GroupLockById(id)) {
          int64_t walked = 0;
          for (HeaderRecord* h = record->headers->FirstHeader(); h != nullptr; h = NextHeader(h)) ++walked;
          EXPECT_EQ(walked, GroupHeaderCount(record));
          GroupUnlock();
        }
        GroupRecord copy;
        GroupCopyById(copy, id);
        if (GroupRecord* record = GroupLockById(id)) {
          GroupChangeCounter(record);
          GroupUnlock();
        }
      }
    });
  }
  intake.join();
  for (std::thread& reader : readers) reader.join();
  GroupLock();
  // After the last flush, each of the 20000 distinct numbers is a header.
  EXPECT_EQ(GroupHeaderCount(GroupFindById(id)), 20000);
  GroupUnlock();
}

// Every worker takes the table's lock for each article it fetches: a save waiting for a slow
// disk must not hold it meanwhile. What is written is the table as it stood when the save began.
TEST(GroupTableThreads, SaveWritesTheStoreWithoutHoldingTheTable) {
  test::TempDir dir;
  GroupTableInit();
  SettingsStoreSetPath(dir.File("registry.ini"));
  const std::string name = "alt.slow.disk." + std::to_string(::getpid());
  GroupRecord* record = GroupAdd(name, "news.example.com", "", "");
  ASSERT_NE(record, nullptr);
  const int32_t id = record->id;
  GroupLock();
  record->pointer = 41;
  const std::string key = "slowdisk\\group" + std::to_string(record->listIndex);
  GroupUnlock();

  std::atomic<bool> writing{false};
  std::atomic<bool> lockedMeanwhile{false};
  std::atomic<bool> sawLockTaken{false};
  // The hook runs when the store is written. Its first call waits until the main thread has locked
  // the table and set lockedMeanwhile, so a save holding the lock across the write would leave
  // sawLockTaken false.
  SetSettingsWriteHookForTests([&](const std::string&) {
    if (writing.exchange(true)) return;
    // Bounded only so that a save that does hold the lock ends the test instead of hanging it.
    sawLockTaken = test::Eventually([&] { return lockedMeanwhile.load(); }, std::chrono::seconds(20));
  });
  std::atomic<bool> saved{false};
  std::thread saver([&] { saved = GroupSave("slowdisk"); });
  // Waits until the save is inside the write before trying to lock the table.
  EXPECT_TRUE(test::Eventually([&] { return writing.load(); }));
  if (GroupRecord* locked = GroupLockById(id)) {
    locked->pointer = 99;  // after the save began: for the next save
    GroupUnlock();
  }
  lockedMeanwhile = true;
  saver.join();
  SetSettingsWriteHookForTests(nullptr);

  EXPECT_TRUE(sawLockTaken.load());
  EXPECT_TRUE(saved.load());
  // The file holds 41, the pointer when the save began, not the 99 set during the write.
  EXPECT_EQ("41", test::StoredFileValue(dir.File("registry.ini"), key, "pointer"));
  EXPECT_EQ(name, test::StoredFileValue(dir.File("registry.ini"), key, "name"));
  GroupLock();
  const int index = GroupFindById(id)->listIndex;
  GroupUnlock();
  GroupDelete(index);
  SettingsStoreSetPath("");
}

}  // namespace
}  // namespace harlowen
