/*
 * Checks close-request records. ParseCloseRecord takes one record at a time from a byte stream and
 * reports how many bytes it used. It asks for more when a record is cut short and refuses a header
 * whose size is over the limit. CloseRequestText gives a record's text in lower case, stopped at
 * the first NUL, and CloseRequestMatches looks for that text inside a path without regard to case.
 */
#include "sorter/close_request.h"

#include <gtest/gtest.h>

namespace harlowen {
namespace {

TEST(CloseRequest, RecordsAreTakenOneAtATimeAndOversizedOnesRefused) {
  const std::string two = MakeCloseRecord(1, std::string("/PICS/A\0junk", 12)) + MakeCloseRecord(2, "x");
  CloseRecord record;
  size_t consumed = 0;
  ASSERT_EQ(ParseCloseRecord(two, record, consumed), CloseRecordStatus::kRecord);
  // The first record uses 20 bytes. The second is parsed from what follows, and consumed is
  // overwritten with that record's own length.
  EXPECT_EQ(consumed, 20u);
  EXPECT_EQ(CloseRequestText(record), "/pics/a");
  ASSERT_EQ(ParseCloseRecord(std::string_view(two).substr(consumed), record, consumed), CloseRecordStatus::kRecord);
  EXPECT_EQ(record.dwData, 2u);
  EXPECT_EQ(CloseRequestText(record), "");

  // Cut short anywhere: more is needed, nothing taken.
  for (size_t cut = 0; cut < 20; ++cut)
    EXPECT_EQ(ParseCloseRecord(std::string_view(two).substr(0, cut), record, consumed), CloseRecordStatus::kNeedMore)
        << cut;
  // A header claiming more than a record may hold is refused at once, before its bytes come.
  const std::string big = MakeCloseRecord(1, std::string(5000, 'a')).substr(0, 8);
  EXPECT_EQ(ParseCloseRecord(big, record, consumed), CloseRecordStatus::kBad);
  const std::string huge("\x01\0\0\0\xff\xff\xff\xff", 8);
  EXPECT_EQ(ParseCloseRecord(huge, record, consumed), CloseRecordStatus::kBad);
  // A 1024-byte text is still accepted as a whole record.
  const std::string largest = MakeCloseRecord(1, std::string(1024, 'a'));
  EXPECT_EQ(ParseCloseRecord(largest, record, consumed), CloseRecordStatus::kRecord);
}

TEST(CloseRequest, MatchesAPathThatContainsTheTextWithoutCase) {
  struct Case {
    const char* text;
    const char* path;
    bool match;
  } cases[] = {
      {"/pics/a", "/pics/abc.jpg", true},  {"/pics/a", "/PIX/a.jpg", false}, {"/pics/a", "/home/u/PICS/Abc.jpg", true},
      {"", "/pics/abc.jpg", false},        {"/pics/a", "", false},           {"abc.jpg", "/x/ABC.JPG", true},
  };
  // An empty text matches no path, and an empty path is never matched.
  for (const Case& c : cases) EXPECT_EQ(CloseRequestMatches(c.text, c.path), c.match) << c.text << " " << c.path;
}

}  // namespace
}  // namespace harlowen
