/*
 * Checks the Message Log's status text and icon for each log code, the manual's status table
 * against those texts, and that report rows keep a copy of the header. A single case table feeds
 * both the text test and the manual test: the manual test builds every text the log can show and
 * accepts a manual entry only if it matches one. The last test queues a worker's reports on a
 * bridge that holds them, changes the header, and only then runs the reports.
 */
#include "news/status_reports.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "articles/header_record.h"
#include "news/test_worker.h"

namespace harlowen {
namespace {

// One row of the table: the header to report, the log code, and the text expected for the file
// name "a.jpg".
struct StatusCase {
  ReportedHeader header;
  int code;
  const char* text;  // For the file "a.jpg".
};

// The last row expects code 23 to give an empty text. The icon list below expects -1 for that
// code.
std::vector<StatusCase> StatusCases() {
  ReportedHeader white;
  white.filterFlags = kFilterPassesWhite;
  // Sets all three flag bytes and the file count on a copy of a header that passes the white
  // filter. The filter argument replaces the whole byte, so a row must pass w again to keep the
  // white pass; the row with 0 there fails the white filter.
  auto with = [&](uint8_t user, uint8_t filter, uint8_t extra, int files) {
    ReportedHeader h = white;
    h.userFlags = user;
    h.filterFlags = filter;
    h.extraFlags = extra;
    h.filesReceived = files;
    return h;
  };
  const uint8_t w = kFilterPassesWhite;
  // The group is a field of its own: the row's file name is no group's.
  ReportedHeader fetchedIn = white;
  fetchedIn.crossPostedIn = "alt.pictures";
  // Each rejection row also sets a reason from a later row, so the text shows which reason comes
  // first. For example, subject and From both blacklisted gives "BlackList Subject", and a user
  // reject beats a blacklisted subject.
  return {
      // The first rejection reason that holds decides; the byte limits have no text of their own.
      {with(0, w | kFilterAboveMaxBytes, 0, 0), kLogRejected, "Unknown"},
      {with(0, w | kFilterBelowMinBytes, 0, 0), kLogRejected, "Unknown"},
      {with(kHeaderUserReject, w | kFilterSubjectBlack, 0, 0), kLogRejected, "Rejected by User"},
      {with(0, w | kFilterSubjectBlack | kFilterFromBlack, 0, 0), kLogRejected, "Rejected: BlackList Subject"},
      {with(0, w | kFilterFromBlack | kFilterAboveMaxLines, 0, 0), kLogRejected, "Rejected: BlackList From"},
      {with(0, w | kFilterAboveMaxLines | kFilterBelowMinLines, 0, 0), kLogRejected, "Rejected: Above Max Lines"},
      {with(0, w | kFilterBelowMinLines, kHeaderDupSubject, 0), kLogRejected, "Rejected: Below Min Lines"},
      {with(0, 0, kHeaderDupSubject, 0), kLogRejected, "Rejected: No white filter match"},
      {with(0, w, kHeaderDupSubject, 0), kLogRejected, "Rejected: Duplicate Subject"},
      {with(0, w, kHeaderContinuation, 3), kLogReceived, "Received (Continuation)"},
      {with(0, w, 0, 0), kLogReceived, "Received (Empty)"},
      {with(0, w, 0, 1), kLogReceived, "Received (1 File)"},
      {with(0, w, 0, 12), kLogReceived, "Received (12 Files)"},
      {white, kLogDupFilename, "Aborted a.jpg: Dup Filename"},
      {white, kLogDupContents, "Deleted a.jpg: Dup Contents"},
      {white, kLogNotTerminated, "Deleted a.jpg: not properly terminated"},
      {white, kLogMissingPieces, "Rejected: Missing Pieces of Multi-Part msg"},
      {white, kLogNotWhiteFilename, "Aborted a.jpg: Did not match white filenames"},
      {white, kLogBlackFilename, "Aborted a.jpg: Matched black filename"},
      {white, kLogJpegExploit, "Deleted a.jpg: jpeg virus detected"},
      {white, kLogKeptNotTerminated, "Kept a.jpg: not properly terminated"},
      {white, kLogDecodeAborted, "Deleted a.jpg: decode aborted"},
      {white, kLogKeptDecodeAborted, "Kept a.jpg: decode aborted"},
      {white, kLogEarlierPartsMissing, "Skipped a.jpg: earlier parts missing"},
      {white, kLogNoFileName, "Skipped: no file name in the post"},
      {white, kLogEmptyFile, "Deleted a.jpg: empty file"},
      {white, kLogNotCreated, "Skipped a.jpg: file could not be created"},
      {white, kLogFailedCheck, "Deleted a.jpg: failed its yEnc check"},
      {white, kLogKeptFailedCheck, "Kept a.jpg: failed its yEnc check"},
      {white, kLogDuplicatePart, "Skipped: Duplicate Part of Multi-Part msg"},
      {fetchedIn, kLogCrossPosted, "Skipped: cross-post fetched in alt.pictures"},
      {white, kLogPartLost, "Deleted a.jpg: a part brought no data"},
      {white, kLogKeptPartLost, "Kept a.jpg: a part brought no data"},
      {white, kLogWaiting, "Waiting: parts of the post still coming in"},
      {white, 23, ""},
  };
}

// Compares every case's text, then the icon each code maps to.
TEST(StatusReports, MessageLogTextsAndIcons) {
  for (const auto& c : StatusCases()) {
    EXPECT_EQ(c.text, MessageLogStatusText(c.header, c.code, "a.jpg")) << "code " << c.code << " " << c.text;
  }
  struct Icon {
    int code;
    int icon;
  } icons[] = {{kLogRejected, 1}, {kLogReceived, 2}, {kLogDupFilename, 0}, {kLogMissingPieces, -1},
               {kLogJpegExploit, 0}, {kLogKeptNotTerminated, 0}, {kLogNotCreated, 0}, {kLogFailedCheck, 0},
               {kLogKeptFailedCheck, 0}, {kLogDuplicatePart, -1}, {kLogCrossPosted, -1}, {kLogPartLost, 0},
               {kLogKeptPartLost, 0}, {kLogWaiting, -1}, {23, -1}};
  for (const auto& i : icons) EXPECT_EQ(i.icon, MessageLogIcon(i.code)) << i.code;
  // A name with a percent sign is shown as it is.
  EXPECT_EQ("Deleted 100%s.jpg: Dup Contents", MessageLogStatusText({}, kLogDupContents, "100%s.jpg"));
}

// Each status the manual explains is one the Message Log shows, as it shows it. A cell lists
// several, split by ", " or " / " (the later ones may leave out what they share with the first).
TEST(StatusReports, TheManualExplainsTheStatusesAsShown) {
  // If the manual cannot be read, the string is empty and the heading check below fails the test.
  std::ifstream in(std::string(HARLOWEN_SOURCE_DIR) + "/docs/harlowen.html");
  const std::string manual((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const size_t from = manual.find("<h3>Message Log statuses</h3>");
  ASSERT_NE(from, std::string::npos);
  // The table runs from the heading up to the first "</table>" after it.
  const std::string table = manual.substr(from, manual.find("</table>", from) - from);
  std::vector<std::string> shown;
  for (const auto& c : StatusCases()) shown.push_back(MessageLogStatusText(c.header, c.code, "a.jpg"));
  // Accepts an exact match, or the tail after ": " of a shown text. This way "Dup Filename" in a
  // cell matches "Aborted a.jpg: Dup Filename". The size check keeps something in front of the ":
  // ".
  auto isShown = [&](const std::string& text) {
    return std::any_of(shown.begin(), shown.end(), [&](const std::string& s) {
      return s == text || (s.size() > text.size() + 2 && s.ends_with(": " + text));
    });
  };
  int rows = 0;
  for (size_t at = table.find("<tr><td>"); at != std::string::npos; at = table.find("<tr><td>", at)) {
    // Skips the 8 characters of "<tr><td>" so that only the row's first cell is read.
    at += 8;
    std::string cell = table.substr(at, table.find("</td>", at) - at);
    // Puts in the values the cases use: the file name, the group of the cross-post row, and the 12
    // of "Received (12 Files)".
    for (const auto& [marked, plain] : {std::pair{"<i>file</i>", "a.jpg"}, std::pair{"<i>group</i>", "alt.pictures"},
                                         std::pair{"<i>n</i>", "12"}}) {
      for (size_t i; (i = cell.find(marked)) != std::string::npos;) cell.replace(i, std::strlen(marked), plain);
    }
    // Turns a wrapped cell into one line with single spaces so it can match a status text.
    std::replace(cell.begin(), cell.end(), '\n', ' ');
    for (size_t i; (i = cell.find("  ")) != std::string::npos;) cell.erase(i, 1);
    ++rows;
    size_t start = 0;
    for (;;) {
      // Splits at whichever separator comes first. For example, in "Received (1 File), Received
      // (12 Files)" the comma is at 17, so the text is "Received (1 File)" and the next start is
      // 19.
      const size_t comma = cell.find(", ", start), slash = cell.find(" / ", start);
      const size_t end = std::min(comma, slash);
      const std::string text = cell.substr(start, end - start);
      EXPECT_TRUE(isShown(text)) << "the manual explains \"" << text << "\", which the Message Log never shows";
      if (end == std::string::npos) break;
      start = end + (end == comma ? 2 : 3);
    }
  }
  // A table that was found but parsed into few rows would pass the checks above vacuously.
  EXPECT_GT(rows, 10);
}

// The window thread runs a report after the worker has moved on: the row shows the header as it
// was when the worker reported.
TEST(StatusReports, RowsCarryTheHeaderAsReported) {
  // Later the same message id answers this same record, so changing it after the report tests the
  // copy.
  THeaderStringManager table;
  HeaderRecord* header = HeaderAddXoverLine(&table, "7\tfirst subject\tme\t\t<a@b>\t\t100\t2");
  ASSERT_NE(nullptr, header);
  header->groupId = 3;
  header->filesReceived = 1;

  test::WorkerEnv env;
  // Built with false, the bridge holds the posted reports until Drain runs them, as a window
  // thread would run them later.
  RecordingUiBridge queued(false);
  WorkerServices services = env.Services();
  services.bridge = &queued;
  test::TestWorker worker(services);
  worker.addMessageLog(header, kLogReceived, "");
  worker.addReceivedFile("/d/", "a.jpg", header);
  HeaderRecord* other = HeaderAddXoverLine(&table, "7\tsecond subject\tme\t\t<a@b>\t\t100\t2");
  ASSERT_EQ(header, other);
  header->filesReceived = 2;
  header->extraFlags |= kHeaderContinuation;
  // Runs the two reports, the log row and the received file, only after the header has moved on to
  // 2 files and a continuation.
  ASSERT_EQ(2u, queued.Drain());

  auto logs = env.status.MessageLogs();
  ASSERT_EQ(1u, logs.size());
  EXPECT_EQ(header, logs[0].header.identity);
  EXPECT_EQ("first subject", logs[0].header.subject);
  EXPECT_EQ(3, logs[0].header.groupId);
  // From the copied header the text is "1 File", not the continuation text the live header would
  // now give.
  EXPECT_EQ("Received (1 File)", MessageLogStatusText(logs[0].header, logs[0].code, logs[0].fileName));
  auto files = env.status.ReceivedFiles();
  ASSERT_EQ(1u, files.size());
  EXPECT_EQ("first subject", files[0].header.subject);
  EXPECT_EQ(1, files[0].header.filesReceived);

  // Copying a null header gives a report header with no identity.
  EXPECT_EQ(nullptr, CopyHeaderForReport(nullptr).identity);
}

}  // namespace
}  // namespace harlowen
