/*
 * Keeps each protocol line twice under one mutex: in its worker's own list and in a single list in
 * arrival order. Readers get copies, so a caller never holds the lock, and the group-list worker
 * is kept even while the switch is off.
 */
#include "news/debug_log.h"

namespace harlowen {

bool RecordingDebugLog::Enabled(int workerNumber) const {
  return workerNumber == kGroupListWorker || enabled_.load();
}

void RecordingDebugLog::AddLine(int workerNumber, const std::string& line) {
  std::lock_guard lock(mutex_);
  // operator[] makes a worker's list when its first line arrives.
  lines_[workerNumber].push_back(line);
  all_.push_back(line);
}

std::vector<std::string> RecordingDebugLog::Lines(int workerNumber) const {
  std::lock_guard lock(mutex_);
  auto it = lines_.find(workerNumber);
  // A worker that never logged gives an empty list.
  return it == lines_.end() ? std::vector<std::string>{} : it->second;
}

std::vector<std::string> RecordingDebugLog::AllLines() const {
  std::lock_guard lock(mutex_);
  return all_;
}

bool RecordingDebugLog::Contains(int workerNumber, const std::string& text) const {
  std::lock_guard lock(mutex_);
  auto it = lines_.find(workerNumber);
  if (it == lines_.end()) return false;
  for (const auto& line : it->second) {
    if (line.find(text) != std::string::npos) return true;
  }
  return false;
}

void RecordingDebugLog::Clear() {
  std::lock_guard lock(mutex_);
  lines_.clear();
  all_.clear();
}

}  // namespace harlowen
