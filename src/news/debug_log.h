#pragma once
// The protocol log of the workers ("Send: %s", "Recv: %s", ...): one list of lines per worker.
// The debug window implements it for workers 0-4 and the group-list worker (100); a window
// that shows one worker's log itself (reader, poster) gives that worker its own DebugLog.
#include <atomic>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace harlowen {

inline constexpr int kGroupListWorker = 100;

class DebugLog {
 public:
  virtual ~DebugLog() = default;
  // Any thread, cheap: whether lines of this worker are kept now. Workers ask before they
  // format a line, so a switched-off log costs nothing.
  virtual bool Enabled(int workerNumber) const = 0;
  // Window thread.
  virtual void AddLine(int workerNumber, const std::string& line) = 0;
};

// Keeps every line. Its switch stands for "enabledebug"; the group-list worker always logs,
// as the debug window's switch does not govern it.
class RecordingDebugLog : public DebugLog {
 public:
  explicit RecordingDebugLog(bool enabled = true) : enabled_(enabled) {}
  void SetEnabled(bool on) { enabled_.store(on); }
  bool Enabled(int workerNumber) const override;
  void AddLine(int workerNumber, const std::string& line) override;
  std::vector<std::string> Lines(int workerNumber) const;
  // Every line of every worker, in arrival order.
  std::vector<std::string> AllLines() const;
  bool Contains(int workerNumber, const std::string& text) const;
  void Clear();

 private:
  std::atomic<bool> enabled_;
  mutable std::mutex mutex_;
  std::map<int, std::vector<std::string>> lines_;
  std::vector<std::string> all_;
};

}  // namespace harlowen
