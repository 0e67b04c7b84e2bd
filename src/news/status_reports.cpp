#include "news/status_reports.h"

namespace harlowen {

void RecordingStatusReports::AddError(int thread, int code, const std::string& phase, const std::string& message) {
  std::lock_guard lock(mutex_);
  errors_.push_back({thread, code, phase, message});
}

void RecordingStatusReports::AddMessageLog(const HeaderRecord* header, int code, const std::string& fileName) {
  std::lock_guard lock(mutex_);
  messageLogs_.push_back({header, code, fileName});
}

void RecordingStatusReports::AddReceivedFile(const std::string& folder, const std::string& fileName,
                                             const HeaderRecord* header) {
  std::lock_guard lock(mutex_);
  receivedFiles_.push_back({folder, fileName, header});
}

void RecordingStatusReports::AddStatistic(int code, int64_t amount) {
  std::lock_guard lock(mutex_);
  statistics_.push_back({code, amount});
}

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

int64_t RecordingStatusReports::Total(int code) const {
  std::lock_guard lock(mutex_);
  int64_t sum = 0;
  for (const auto& s : statistics_) {
    if (s.code == code) sum += s.amount;
  }
  return sum;
}

void RecordingStatusReports::Clear() {
  std::lock_guard lock(mutex_);
  errors_.clear();
  messageLogs_.clear();
  receivedFiles_.clear();
  statistics_.clear();
}

}  // namespace harlowen
