#pragma once
// What the download threads tell the status window: error rows, one message-log row per
// processed header, one row per received file, and counters. The window implements this
// interface; a worker reaches it only through its UiBridge, so every call runs on the window
// thread. RecordingStatusReports keeps every call for tests.
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace harlowen {

struct HeaderRecord;  // One overview line of a group; owned by that group's header table.

// Codes of AddMessageLog.
enum MessageLogCode : int {
  kLogRejected = 0,
  kLogReceived = 1,
  kLogDupFilename = 2,
  kLogDupContents = 3,
  kLogNotTerminated = 4,
  kLogMissingPieces = 5,
  kLogNotWhiteFilename = 6,
  kLogBlackFilename = 7,
  kLogJpegExploit = 8,
  // Why an article gave no received file, where none of the above says it.
  kLogKeptNotTerminated = 9,
  kLogDecodeAborted = 10,
  kLogKeptDecodeAborted = 11,
  kLogEarlierPartsMissing = 12,
  kLogNoFileName = 13,
  kLogEmptyFile = 14,
  kLogNotCreated = 15,
  kLogFailedCheck = 16,      // the file's own check sums: deleted
  kLogKeptFailedCheck = 17,  // ... kept
  kLogDuplicatePart = 18,    // a set made only of parts posted again
  kLogCrossPosted = 19,      // ReportedHeader::crossPostedIn: the group the article was fetched in
  kLogPartLost = 20,         // a part of the file brought no data: deleted
  kLogKeptPartLost = 21,     // ... kept
  kLogWaiting = 22,          // a set whose other parts are still coming in
};

// What a report says about its header, copied under the group lock when the worker reports, so
// the window thread never reads a record a worker may be writing.
struct ReportedHeader {
  const HeaderRecord* identity = nullptr;  // the row's identity only; never dereferenced off the lock
  std::string subject;
  uint8_t userFlags = 0, stateFlags = 0, filterFlags = 0, extraFlags = 0;
  int filesReceived = 0;
  int32_t groupId = 0;
  std::string crossPostedIn;  // kLogCrossPosted: the group its copy was received in
};

// Takes the group lock; an empty copy for null.
ReportedHeader CopyHeaderForReport(const HeaderRecord* header);

// The Message Log's status text of a row.
std::string MessageLogStatusText(const ReportedHeader& header, int code, const std::string& fileName);
// The row's icon: 0 aborted or deleted (and kept unfinished), 1 rejected, 2 received; -1 none.
int MessageLogIcon(int code);

// Codes of AddStatistic; the amount is added to the counter (100 + thread: that thread's KB/s).
enum StatisticCode : int {
  kStatConnectionFailures = 1,
  kStatSkippedMissingPieces = 2,
  kStatAbortedFailedPieces = 3,
  kStatAbortedNotTerminated = 4,
  kStatConnectionsRefused = 5,
  kStatBytesDownloaded = 6,
  kStatFilesDownloaded = 7,
  kStatTryAgain = 8,
  kStatBlackFileAborts = 9,
  kStatWhiteFileAborts = 10,
  kStatJpegExploits = 11,
  kStatConnectionsOpened = 12,  // A server greeted us; no window shows it (other codes are ignored).
  kStatThroughputBase = 100,  // 100 header thread, 101-104 message threads.
};

class StatusReports {
 public:
  virtual ~StatusReports() = default;
  // thread 0 is the header thread ("Header DL"), others message threads ("Msg DL #n").
  virtual void AddError(int thread, int code, const std::string& phase, const std::string& message) = 0;
  virtual void AddMessageLog(const ReportedHeader& header, int code, const std::string& fileName) = 0;
  virtual void AddReceivedFile(const std::string& folder, const std::string& fileName,
                               const ReportedHeader& header) = 0;
  virtual void AddStatistic(int code, int64_t amount) = 0;
};

class RecordingStatusReports : public StatusReports {
 public:
  struct Error {
    int thread;
    int code;
    std::string phase;
    std::string message;
  };
  struct MessageLog {
    ReportedHeader header;
    int code;
    std::string fileName;
  };
  struct ReceivedFile {
    std::string folder;
    std::string fileName;
    ReportedHeader header;
  };
  struct Statistic {
    int code;
    int64_t amount;
  };

  void AddError(int thread, int code, const std::string& phase, const std::string& message) override;
  void AddMessageLog(const ReportedHeader& header, int code, const std::string& fileName) override;
  void AddReceivedFile(const std::string& folder, const std::string& fileName, const ReportedHeader& header) override;
  void AddStatistic(int code, int64_t amount) override;

  // Copies, safe to take while workers report.
  std::vector<Error> Errors() const;
  std::vector<MessageLog> MessageLogs() const;
  std::vector<ReceivedFile> ReceivedFiles() const;
  std::vector<Statistic> Statistics() const;
  // Sum of the amounts reported under `code`.
  int64_t Total(int code) const;
  void Clear();

 private:
  mutable std::mutex mutex_;
  std::vector<Error> errors_;
  std::vector<MessageLog> messageLogs_;
  std::vector<ReceivedFile> receivedFiles_;
  std::vector<Statistic> statistics_;
};

}  // namespace harlowen
