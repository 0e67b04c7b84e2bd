#include "news/status_reports.h"

#include <gtest/gtest.h>

#include <string>

#include "articles/header_record.h"
#include "news/test_worker.h"

namespace harlowen {
namespace {

TEST(StatusReports, MessageLogTextsAndIcons) {
  ReportedHeader white;
  white.filterFlags = kFilterPassesWhite;
  auto with = [&](uint8_t user, uint8_t filter, uint8_t extra, int files) {
    ReportedHeader h = white;
    h.userFlags = user;
    h.filterFlags = filter;
    h.extraFlags = extra;
    h.filesReceived = files;
    return h;
  };
  const uint8_t w = kFilterPassesWhite;
  struct Case {
    ReportedHeader header;
    int code;
    const char* text;
  } cases[] = {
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
      {white, 16, ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.text, MessageLogStatusText(c.header, c.code, "a.jpg")) << "code " << c.code << " " << c.text;
  }
  struct Icon {
    int code;
    int icon;
  } icons[] = {{kLogRejected, 1}, {kLogReceived, 2}, {kLogDupFilename, 0}, {kLogMissingPieces, -1},
               {kLogJpegExploit, 0}, {kLogKeptNotTerminated, 0}, {kLogNotCreated, 0}, {16, -1}};
  for (const auto& i : icons) EXPECT_EQ(i.icon, MessageLogIcon(i.code)) << i.code;
  // A name with a percent sign is shown as it is.
  EXPECT_EQ("Deleted 100%s.jpg: Dup Contents", MessageLogStatusText(white, kLogDupContents, "100%s.jpg"));
}

// The window thread runs a report after the worker has moved on: the row shows the header as it
// was when the worker reported.
TEST(StatusReports, RowsCarryTheHeaderAsReported) {
  THeaderStringManager table;
  HeaderRecord* header = HeaderAddXoverLine(&table, "7\tfirst subject\tme\t\t<a@b>\t\t100\t2");
  ASSERT_NE(nullptr, header);
  header->groupId = 3;
  header->filesReceived = 1;

  test::WorkerEnv env;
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
  ASSERT_EQ(2u, queued.Drain());

  auto logs = env.status.MessageLogs();
  ASSERT_EQ(1u, logs.size());
  EXPECT_EQ(header, logs[0].header.identity);
  EXPECT_EQ("first subject", logs[0].header.subject);
  EXPECT_EQ(3, logs[0].header.groupId);
  EXPECT_EQ("Received (1 File)", MessageLogStatusText(logs[0].header, logs[0].code, logs[0].fileName));
  auto files = env.status.ReceivedFiles();
  ASSERT_EQ(1u, files.size());
  EXPECT_EQ("first subject", files[0].header.subject);
  EXPECT_EQ(1, files[0].header.filesReceived);

  EXPECT_EQ(nullptr, CopyHeaderForReport(nullptr).identity);
}

}  // namespace
}  // namespace harlowen
