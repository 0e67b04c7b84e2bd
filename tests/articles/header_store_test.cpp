/*
 * Tests the tab-separated header line format. HeaderStoreWrite turns a record into one line
 * holding a group name, article number, subject, poster, local date text, message-id and
 * references placeholders, bytes, lines and a packed flag word. HeaderStoreRead and
 * HeaderStoreParseLine turn such lines back into records of the named group. The fixture pins TZ
 * to a zone with summer time in SetUp and restores the caller's TZ in TearDown, because date text
 * is local. The PickSaveLoad tests write the picked list with PickSave to a .hdr file in a
 * temporary directory and reload it line by line with PickLoad.
 */
#include "articles/header_store.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "articles/header_analysis.h"
#include "articles/picked_list.h"
#include "platform/atomic_file.h"
#include "support/peak_memory.h"
#include "support/picked_groups.h"
#include "support/temp_dir.h"

namespace harlowen {
namespace {

using test::PickedGroupsTest;
using Numbers = std::vector<int64_t>;

// Local time is part of the format: each test runs in a zone with summer time.
class HeaderStoreTest : public PickedGroupsTest {
 protected:
  // Records whether TZ was set and its value before overriding it, so TearDown can restore exactly
  // what the caller had, including the case where TZ was absent.
  void SetUp() override {
    PickedGroupsTest::SetUp();
    const char* tz = std::getenv("TZ");
    hadTz_ = tz != nullptr;
    if (hadTz_) oldTz_ = tz;
    // This POSIX TZ rule is one hour ahead of UTC in winter and two in summer, so the same clock
    // text maps to different offsets by season.
    SetZone("CET-1CEST,M3.5.0,M10.5.0/3");
  }
  void TearDown() override {
    if (hadTz_) {
      setenv("TZ", oldTz_.c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    // tzset must follow the change so that the C library's local-time conversions see the restored
    // zone before the next test.
    tzset();
    PickedGroupsTest::TearDown();
  }
  static void SetZone(const char* zone) {
    setenv("TZ", zone, 1);
    tzset();
  }
  // The group again under the same name with an empty header table.
  GroupRecord* FreshGroup() {
    while (GroupCount() > 0) GroupDelete(0);
    // The picked list is cleared along with the groups so that no picked entry still refers to a
    // header of the deleted group.
    test::ClearPickedList();
    group_ = AddGroup("alt.pictures.test");
    return group_;
  }
  HeaderRecord* Parse(const std::string& line) { return HeaderStoreParseLine(line); }

  bool hadTz_ = false;
  std::string oldTz_;
};

TEST_F(HeaderStoreTest, LineLayout) {
  // UTC0 makes the expected date text independent of the zone SetUp chose.
  SetZone("UTC0");
  HeaderRecord* h = Add(5, "Beach (1/2)", "Jane <j@x>", 12345);
  HeaderSetDownloaded(h, true);
  HeaderSetProcessed(h, true);
  HeaderSetQueued(h, 1);
  std::string out;
  ASSERT_TRUE(HeaderStoreWrite(out, h));
  EXPECT_EQ(out, "alt.pictures.test\t5\tBeach (1/2)\tJane <j@x>\tMon Jan  1 10:00:00 2024\tNULL-msgid\t"
                 "NULL-references\t12345\t20\t224\n");
  h->groupId = 999;
  // A record whose group id names no group cannot be written, since the group name is the line's
  // first field.
  EXPECT_FALSE(HeaderStoreWrite(out, h));
  // A date of -1 still renders, as one second before the epoch in UTC.
  EXPECT_EQ(HeaderStoreDateText(-1), "Wed Dec 31 23:59:59 1969");
}

TEST_F(HeaderStoreTest, RoundTripKeepsFieldsDatesAndFlags) {
  struct Case {
    const char* date;  // as an overview line gives it
    int flags;
  };
  const Case cases[] = {
      {"Mon, 01 Jan 2024 10:00:00 GMT", 0},
      {"Sun, 16 Jul 2023 23:30:00 GMT", kFileOverride | kFileDownloaded | kFileProcessed | kFileQueued},  // summer
      {"Sat, 09 Mar 1985 01:02:03 GMT", kFileUserReject | kFileFailed | kFileMultiAbort},
      {"Tue, 19 Jan 2038 03:14:07 GMT", kFileProcessed},
      {"not a date", kFileFailed | kFileProcessed | kFileQueued},
  };
  std::string file;
  std::vector<HeaderRecord> before;
  for (size_t i = 0; i < std::size(cases); ++i) {
    std::string line = std::to_string(100 + i) + "\tPost " + std::to_string(i) + " (1/3)\tposter " +
                       std::to_string(i) + "\t" + cases[i].date + "\t<m@x>\t<r@x>\t" + std::to_string(1000 * i) +
                       "\t" + std::to_string(10 + i);
    HeaderRecord* h = GroupAddXoverLineToGroup(group_->id, line);
    ASSERT_NE(h, nullptr);
    // Flags are applied after parsing, so every combination in the table passes through the packed
    // word on both write and read.
    HeaderUnpackFileFlags(h, cases[i].flags);
    ASSERT_TRUE(HeaderStoreWrite(file, h));
    before.push_back(*h);
  }
  // An unreadable Date gives -1, and that value must also survive the round trip.
  EXPECT_EQ(before[4].date, -1);

  // Recreating the group drops the original records, so every record checked below is rebuilt from
  // the written text alone.
  FreshGroup();
  std::string_view input = file;
  for (const HeaderRecord& old : before) {
    ASSERT_FALSE(input.empty());
    // Each call consumes one line from the front of input.
    HeaderRecord* h = HeaderStoreRead(input);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(h->groupId, group_->id);
    EXPECT_EQ(h->number, old.number);
    EXPECT_EQ(HeaderSubjectString(h), HeaderSubjectString(&old));
    EXPECT_STREQ(h->from, old.from);
    // The 2038 case is 2147483647, the largest 32-bit time. The July case is read back across a
    // summer-time offset.
    EXPECT_EQ(h->date, old.date) << h->number;
    EXPECT_EQ(h->bytes, old.bytes);
    EXPECT_EQ(h->lines, old.lines);
    EXPECT_EQ(HeaderPackFileFlags(h), HeaderPackFileFlags(&old)) << h->number;
  }
  EXPECT_TRUE(input.empty());
  EXPECT_EQ(GroupHeaderCount(group_), 5);
}

TEST_F(HeaderStoreTest, FlagWordsOnReading) {
  struct Case {
    int word;
    uint8_t user;
    uint8_t state;
    int queued;
  };
  const uint8_t kAll = kHeaderProcessed | kHeaderDownloaded | kHeaderMultiAbort | kHeaderFailed;
  const Case cases[] = {
      {255, kHeaderUserOverride | kHeaderUserReject, kAll, 1},
      {1, 0, 0, 0},  // the picked mark is the picked list's own
      {kFileQueued | kFileProcessed, 0, kHeaderProcessed, 1},
      {kFileQueued, 0, 0, 0},  // was with a download thread when saved: fetch it
      {kFileDownloaded | kFileUserReject, kHeaderUserReject, kHeaderDownloaded, 0},
  };
  for (const Case& c : cases) {
    HeaderRecord* h = Parse("alt.pictures.test\t7\tSubject\tFrom\tbogus date\tNULL-msgid\tNULL-references\t1\t2\t" +
                            std::to_string(c.word));
    ASSERT_NE(h, nullptr) << c.word;
    EXPECT_EQ(h->userFlags, c.user) << c.word;
    EXPECT_EQ(h->stateFlags & kAll, c.state) << c.word;
    EXPECT_EQ(h->queued, c.queued) << c.word;
    // The queued bit survives reading only together with processed. A word of kFileQueued alone
    // yields queued 0, so the expected repacked word drops that bit, and the picked bit is left
    // out on both sides.
    EXPECT_EQ(HeaderPackFileFlags(h) & ~kFilePicked, c.word & ~kFilePicked & (c.queued ? 255 : ~kFileQueued));
  }
}

TEST_F(HeaderStoreTest, BrokenLinesAddNothing) {
  const char* const lines[] = {
      "",
      "no tab at all",
      "alt.unknown.group\t1\tS\tF\tbogus date\tm\tr\t1\t2\t0",
      "alt.pictures.test\t0\tS\tF\tbogus date\tm\tr\t1\t2\t0",
      "alt.pictures.test\tabc\tS\tF\tbogus date\tm\tr\t1\t2\t0",
      "alt.pictures.test\t1",
      "alt.pictures.test\t1\tS\tF\tbogus date\tm\tr\t1\t2",
      "alt.pictures.test\t1\tS\tF\tbogus date\tm\tr\t1\t2\t",
      "alt.pictures.test\t1\tS\tF\tbogus date\tm\tr\t1\t2\t256",
      "alt.pictures.test\t1\tS\tF\tbogus date\tm\tr\t1\t2\t-1",
      "alt.pictures.test\t1\tS\tF\tbogus date\tm\tr\t1\t2\t7x",
      "ALT.PICTURES.TEST\t1\tS\tF\tbogus date\tm\tr\t1\t2\t0",
  };
  // Refused, in order: empty, no tabs, an unknown group, article 0, a non-numeric number, too few
  // fields, a missing or empty flag word, the flag words 256 and -1 that fall outside a byte,
  // trailing junk, and a group name that differs only in case.
  for (const char* line : lines) EXPECT_EQ(Parse(line), nullptr) << line;
  EXPECT_EQ(GroupHeaderCount(group_), 0);
}

TEST_F(HeaderStoreTest, MessageIdAndReferencesAreIgnored) {
  // Fields six and seven are skipped whatever they hold; bytes and lines still come from fields
  // eight and nine.
  HeaderRecord* h = Parse("alt.pictures.test\t9\tS\tF\tbogus date\t<real@id>\t<a> <b> <c>\t1\t2\t0");
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(h->bytes, 1);
  EXPECT_EQ(h->lines, 2);
}

TEST_F(HeaderStoreTest, CrLfLinesAndAnOverlongLine) {
  std::string longSubject(5000, 's');
  std::string file =
      "alt.pictures.test\t1\tFirst\tF\tMon Jan  1 10:00:00 2024\tNULL-msgid\tNULL-references\t1\t2\t64\r\n"
      "alt.pictures.test\t2\t" + longSubject + "\t\tF\tbogus date\tm\tr\t1\t2\t0\r\n"
      "alt.pictures.test\t3\tThird\tF\tbogus date\tNULL-msgid\tNULL-references\t1\t2\t0";
  // Also a line just at the limit and one just past it.
  std::string atLimit = "alt.pictures.test\t4\t";
  std::string tail = "\tF\tbogus date\tm\tr\t1\t2\t0";
  atLimit += std::string(kHeaderStoreLineMax - atLimit.size() - tail.size(), 'a') + tail;
  ASSERT_EQ(atLimit.size(), kHeaderStoreLineMax);
  std::string pastLimit = atLimit;
  // Index 18 is the article number's digit. Replacing it with two characters makes the copy one
  // byte longer than the limit.
  pastLimit.replace(18, 1, "5a");
  file += "\n" + atLimit + "\r\n" + pastLimit + "\n";

  std::string_view input = file;
  Numbers read;
  while (!input.empty()) {
    // The loop ends only because every call shortens input, including calls that return nothing
    // for a refused line.
    if (HeaderRecord* h = HeaderStoreRead(input)) read.push_back(h->number);
  }
  // The 5000-byte line and the copy past the limit are dropped. CRLF endings, bare LF endings and
  // a last line without any ending are all accepted.
  EXPECT_EQ(read, (Numbers{1, 3, 4}));
  EXPECT_EQ(GroupHeaderCount(group_), 3);
  HeaderRecord* first = group_->headers->FirstHeader();
  for (; first != nullptr && first->number != 1; first = NextHeader(first)) {
  }
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->stateFlags & kHeaderProcessed, kHeaderProcessed);
  EXPECT_EQ(first->date, HeaderStoreParseDate("Mon Jan  1 10:00:00 2024"));
  // 1704099600 is 2024-01-01 09:00 UTC: the 10:00 text is local winter time, one hour ahead.
  EXPECT_EQ(first->date, 1704099600);  // 09:00 UTC in winter
}

TEST_F(HeaderStoreTest, DateTexts) {
  // 1689543000 is 21:30 UTC, shown as 23:30 local time in summer.
  EXPECT_EQ(HeaderStoreParseDate("Sun Jul 16 23:30:00 2023"), 1689543000);  // summer: UTC + 2
  EXPECT_EQ(HeaderStoreDateText(1689543000), "Sun Jul 16 23:30:00 2023");
  const char* const refused[] = {"", "bogus date", "Sun, 16 Jul 2023 23:30:00", "Xyz Jul 16 23:30:00 2023",
                                 "Sun Jul 31 23:30:00 2023x", "Sun Feb 30 10:00:00 2023", "Sun Jul 16 24:00:00 2023",
                                 "Sun Jul 16 23:30 2023", "Sun Jul 16 23:30:00 2039", "Sun Jul 16 23:30:00 2023 x"};
  // Refused: the comma form, missing seconds, an unknown weekday, trailing text, an impossible day
  // or hour, and a year past 2038.
  for (const char* text : refused) EXPECT_FALSE(HeaderStoreParseDate(text).has_value()) << text;
}

// A header a download thread holds right now keeps its state when a list naming it is loaded.
TEST_F(HeaderStoreTest, HeaderInFlightKeepsItsState) {
  HeaderRecord* h = Add(3, "Busy");
  HeaderSetQueued(h, 1);
  // Parsing a line for a header that already exists returns the same record. The word still sets
  // the user override, but queued stays 1 instead of being taken from the word.
  EXPECT_EQ(Parse("alt.pictures.test\t3\tBusy\tF\tbogus date\tm\tr\t1\t2\t2"), h);
  EXPECT_EQ(h->queued, 1);
  EXPECT_NE(h->userFlags & kHeaderUserOverride, 0);
}

class PickSaveLoadTest : public HeaderStoreTest {
 protected:
  test::TempDir dir_;
};

TEST_F(PickSaveLoadTest, LoadedHeadersGoFirstInFileOrder) {
  std::vector<HeaderRecord*> h;
  for (int n = 1; n <= 5; ++n) h.push_back(Add(n, "Post " + std::to_string(n)));
  // Each insert goes after the current first entry, or after the sentinel when the list is empty.
  // So 3 goes first, 1 after 3 gives 3 1, and 5 after 3 gives 3 5 1.
  for (HeaderRecord* x : {h[2], h[0], h[4]}) PickInsertAfter(PickFirst() ? PickFirst() : PickSentinel(), x, 0);
  // The list is now 3, 5, 1 (each after the first).
  ASSERT_EQ(Picked(), (Numbers{3, 5, 1}));
  HeaderSetDownloaded(h[4], true);
  std::string path = dir_.path() + "/selected.hdr";
  ASSERT_TRUE(PickSave(path));

  test::ClearPickedList();
  PickInsertAfter(PickSentinel(), h[1], 0);
  PickInsertAfter(h[1], h[3], 0);
  // PickLoad returns how many headers it placed. The three from the file go before the two already
  // picked, in the file's order.
  EXPECT_EQ(PickLoad(path), 3);
  EXPECT_EQ(Picked(), (Numbers{3, 5, 1, 2, 4}));
  EXPECT_EQ(PickCount(), 5);
  // Loading keeps the downloaded state and also marks the header as filter-tested.
  EXPECT_NE(h[4]->stateFlags & kHeaderDownloaded, 0);
  EXPECT_NE(h[4]->testedFlags & kHeaderFilterTested, 0);
  // A missing file gives -1, not 0.
  EXPECT_EQ(PickLoad(dir_.path() + "/missing.hdr"), -1);
}

// A .hdr file is read by lines: an over-long one is passed over without being held, and a file
// that cannot be read loads nothing.
TEST_F(PickSaveLoadTest, DamagedFilesLoadWhatTheyHoldAndUnreadableOnesNothing) {
  HeaderRecord* one = Add(1, "One");
  HeaderRecord* two = Add(2, "Two");
  PickInsertAfter(PickSentinel(), one, 0);
  PickInsertAfter(one, two, 0);
  const std::string saved = dir_.path() + "/saved.hdr";
  ASSERT_TRUE(PickSave(saved));
  std::string text;
  ASSERT_TRUE(ReadWholeFile(saved, text));
  // This is the offset just past the first newline, where the second saved line starts.
  const size_t second = text.find('\n') + 1;
  const std::string path = dir_.path() + "/long.hdr";
  // A 256 MiB line is put between the two saved lines.
  test::WriteFileWithLongLine(path, text.substr(0, second), uint64_t{256} << 20, "\n" + text.substr(second));
  test::ClearPickedList();
  int64_t loaded = 0;
  const int64_t growth = test::PeakMemoryGrowth([&] { loaded = PickLoad(path); });
  EXPECT_EQ(loaded, 2);
  EXPECT_EQ(Picked(), (Numbers{1, 2}));
  if (growth >= 0) {
    // Peak growth must stay under half the long line's size, so the loader cannot have held that
    // line whole. The check runs only when a non-negative figure is reported.
    EXPECT_LT(growth, int64_t{128} << 20);
  }

  test::ClearPickedList();
  // Neither a directory nor /proc/self/mem can be read as a line file. Each must return -1 and
  // leave the picked list empty.
  const std::string unreadable[] = {dir_.path(), "/proc/self/mem"};
  for (const std::string& bad : unreadable) {
    SCOPED_TRACE(bad);
    EXPECT_EQ(PickLoad(bad), -1);
    EXPECT_EQ(PickCount(), 0);
  }
}

TEST_F(PickSaveLoadTest, PartlyDownloadedSetsArePendingAgainAfterLoading) {
  HeaderRecord* p1 = Add(1, "Trip (1/2)");
  HeaderRecord* p2 = Add(2, "Trip (2/2)");
  // Analysis joins the two parts into one set, so the picked list and the next job treat them as a
  // chain.
  HeaderTableAnalyse(group_->headers);
  PickInsertAfter(PickSentinel(), p1, 0);
  PickInsertAfter(p1, p2, 0);
  for (HeaderRecord* p : {p1, p2}) {
    HeaderSetQueued(p, 1);
    HeaderSetProcessed(p, true);
  }
  HeaderSetDownloaded(p1, true);
  std::string path = dir_.path() + "/trip.hdr";
  ASSERT_TRUE(PickSave(path));
  std::string text;
  ASSERT_TRUE(ReadWholeFile(path, text));
  // The file holds one line per part.
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 2);

  FreshGroup();
  EXPECT_EQ(PickLoad(path), 2);
  EXPECT_EQ(Picked(), (Numbers{1, 2}));
  HeaderRecord* head = PickFirst();
  // After reloading, the set's head is its first part and is neither queued nor downloaded,
  // although part 1 was saved downloaded and both parts queued and processed.
  EXPECT_EQ(head->setHead, head);
  EXPECT_EQ(head->queued, 0);
  EXPECT_EQ(head->stateFlags & kHeaderDownloaded, 0);
  // The whole set is handed out again as one job.
  EXPECT_EQ(Chain(PickNextJob()), (Numbers{1, 2}));
}

}  // namespace
}  // namespace harlowen
