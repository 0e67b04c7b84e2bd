/*
 * Makes a lock-free copy of a header record for reports, and maps each message-log code to its
 * row's icon and status text; RecordingStatusReports keeps every report in four vectors under one
 * mutex. A worker copies its header with CopyHeaderForReport and passes the copy to AddMessageLog
 * or AddReceivedFile. The window later reads only that copy through MessageLogStatusText and
 * MessageLogIcon. The recorder's getters return copies, so a test can read them while reports
 * still arrive.
 */
#include "news/status_reports.h"

#include "articles/group_table.h"
#include "articles/header_record.h"

namespace harlowen {

// The null check comes before the GroupHold, so a null header returns a default copy without
// taking the lock. Every field is read while the hold lasts, so the copy never mixes two states of
// a record that a worker is changing. crossPostedIn is left empty here.
ReportedHeader CopyHeaderForReport(const HeaderRecord* header) {
  ReportedHeader copy;
  if (header == nullptr) return copy;
  GroupHold hold;
  copy.identity = header;
  copy.subject = HeaderSubjectString(header);
  copy.userFlags = header->userFlags;
  copy.stateFlags = header->stateFlags;
  copy.filterFlags = header->filterFlags;
  copy.extraFlags = header->extraFlags;
  copy.filesReceived = header->filesReceived;
  copy.groupId = header->groupId;
  return copy;
}

namespace {

// The reasons are checked in a fixed order and the first that holds wins, so a header both
// rejected by the user and black-listed reads "Rejected by User". A header with no filter flags
// lacks kFilterPassesWhite and reads "No white filter match". "Unknown" comes only when the white
// flag is set and no other reason applies.
std::string RejectionText(const ReportedHeader& h) {
  if (h.userFlags & kHeaderUserReject) return "Rejected by User";
  if (h.filterFlags & kFilterSubjectBlack) return "Rejected: BlackList Subject";
  if (h.filterFlags & kFilterFromBlack) return "Rejected: BlackList From";
  if (h.filterFlags & kFilterAboveMaxLines) return "Rejected: Above Max Lines";
  if (h.filterFlags & kFilterBelowMinLines) return "Rejected: Below Min Lines";
  if (!(h.filterFlags & kFilterPassesWhite)) return "Rejected: No white filter match";
  if (h.extraFlags & kHeaderDupSubject) return "Rejected: Duplicate Subject";
  return "Unknown";
}

}  // namespace

// Codes without a case of their own fall to the range test: 2 to 17 show 0, and anything outside,
// such as 23 or a negative code, shows -1. Missing pieces (5) lies inside that range, but its own
// case catches it first, so it shows no icon.
int MessageLogIcon(int code) {
  switch (code) {
    case kLogRejected:
      return 1;
    case kLogReceived:
      return 2;
    case kLogMissingPieces:
    case kLogDuplicatePart:
    case kLogCrossPosted:
    case kLogWaiting:
      return -1;
    case kLogPartLost:
    case kLogKeptPartLost:
      return 0;
    default:
      return code >= kLogDupFilename && code <= kLogKeptFailedCheck ? 0 : -1;
  }
}

// fileName is used only by the codes that name a file; kLogCrossPosted reads header.crossPostedIn
// instead, and a code with no case yields an empty string.
std::string MessageLogStatusText(const ReportedHeader& header, int code, const std::string& fileName) {
  switch (code) {
    case kLogRejected:
      return RejectionText(header);
    case kLogReceived:
      // A continuation is tested before the file count, so it reads as a continuation even when it
      // received files; otherwise 0 gives "Empty", 1 gives the singular, and 3 gives "Received (3
      // Files)".
      if (header.extraFlags & kHeaderContinuation) return "Received (Continuation)";
      if (header.filesReceived == 0) return "Received (Empty)";
      if (header.filesReceived == 1) return "Received (1 File)";
      return "Received (" + std::to_string(header.filesReceived) + " Files)";
    case kLogDupFilename:
      return "Aborted " + fileName + ": Dup Filename";
    case kLogDupContents:
      return "Deleted " + fileName + ": Dup Contents";
    case kLogNotTerminated:
      return "Deleted " + fileName + ": not properly terminated";
    case kLogMissingPieces:
      return "Rejected: Missing Pieces of Multi-Part msg";
    case kLogNotWhiteFilename:
      return "Aborted " + fileName + ": Did not match white filenames";
    case kLogBlackFilename:
      return "Aborted " + fileName + ": Matched black filename";
    case kLogJpegExploit:
      return "Deleted " + fileName + ": jpeg virus detected";
    case kLogKeptNotTerminated:
      return "Kept " + fileName + ": not properly terminated";
    case kLogDecodeAborted:
      return "Deleted " + fileName + ": decode aborted";
    case kLogKeptDecodeAborted:
      return "Kept " + fileName + ": decode aborted";
    case kLogEarlierPartsMissing:
      return "Skipped " + fileName + ": earlier parts missing";
    case kLogNoFileName:
      return "Skipped: no file name in the post";
    case kLogEmptyFile:
      return "Deleted " + fileName + ": empty file";
    case kLogNotCreated:
      return "Skipped " + fileName + ": file could not be created";
    case kLogFailedCheck:
      return "Deleted " + fileName + ": failed its yEnc check";
    case kLogKeptFailedCheck:
      return "Kept " + fileName + ": failed its yEnc check";
    case kLogDuplicatePart:
      return "Skipped: Duplicate Part of Multi-Part msg";
    case kLogCrossPosted:
      return "Skipped: cross-post fetched in " + header.crossPostedIn;
    case kLogPartLost:
      return "Deleted " + fileName + ": a part brought no data";
    case kLogKeptPartLost:
      return "Kept " + fileName + ": a part brought no data";
    case kLogWaiting:
      return "Waiting: parts of the post still coming in";
    default:
      return {};
  }
}

// Each Add appends under the mutex in arrival order and merges nothing, so two reports with the
// same content make two entries.
void RecordingStatusReports::AddError(int thread, int code, const std::string& phase, const std::string& message) {
  std::lock_guard lock(mutex_);
  errors_.push_back({thread, code, phase, message});
}

void RecordingStatusReports::AddMessageLog(const ReportedHeader& header, int code, const std::string& fileName) {
  std::lock_guard lock(mutex_);
  messageLogs_.push_back({header, code, fileName});
}

void RecordingStatusReports::AddReceivedFile(const std::string& folder, const std::string& fileName,
                                             const ReportedHeader& header) {
  std::lock_guard lock(mutex_);
  receivedFiles_.push_back({folder, fileName, header});
}

void RecordingStatusReports::AddStatistic(int code, int64_t amount) {
  std::lock_guard lock(mutex_);
  statistics_.push_back({code, amount});
}

// The vector is returned by value under the lock, so the caller's copy stays fixed while workers
// keep adding.
std::vector<RecordingStatusReports::Error> RecordingStatusReports::Errors() const {
  std::lock_guard lock(mutex_);
  return errors_;
}

std::vector<RecordingStatusReports::MessageLog> RecordingStatusReports::MessageLogs() const {
  std::lock_guard lock(mutex_);
  return messageLogs_;
}

std::vector<RecordingStatusReports::ReceivedFile> RecordingStatusReports::ReceivedFiles() const {
  std::lock_guard lock(mutex_);
  return receivedFiles_;
}

std::vector<RecordingStatusReports::Statistic> RecordingStatusReports::Statistics() const {
  std::lock_guard lock(mutex_);
  return statistics_;
}

// Every entry with the code is summed: AddStatistic(6, 100) then AddStatistic(6, 50) give Total(6)
// == 150, and a code never reported gives 0.
int64_t RecordingStatusReports::Total(int code) const {
  std::lock_guard lock(mutex_);
  int64_t sum = 0;
  for (const auto& s : statistics_) {
    if (s.code == code) sum += s.amount;
  }
  return sum;
}

// All four lists are emptied under one lock, so no getter sees some of them cleared and others
// not.
void RecordingStatusReports::Clear() {
  std::lock_guard lock(mutex_);
  errors_.clear();
  messageLogs_.clear();
  receivedFiles_.clear();
  statistics_.clear();
}

}  // namespace harlowen
