#pragma once
// A worker that records what its hooks see, and the recording services it reports to.
#include <chrono>
#include <functional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "articles/config.h"
#include "articles/group_table.h"
#include "news/debug_log.h"
#include "news/status_reports.h"
#include "news/worker.h"
#include "news/worker_clock.h"
#include "platform/settings_store.h"
#include "platform/ui_bridge.h"
#include "support/engine_state.h"
#include "support/eventually.h"
#include "support/temp_dir.h"

namespace harlowen::test {

// The window side of a worker: recording bridge, status reports and debug log, a private
// settings store, and the configuration reset to plain connections.
struct WorkerEnv {
  RecordingUiBridge bridge;
  RecordingStatusReports status;
  RecordingDebugLog debugLog;
  ManualWorkerClock clock;
  TempDir settings;

  WorkerEnv() {
    SettingsStoreSetPath(settings.File("registry.ini"));
    SettingsStoreReload();
    SetConfig(false, 4);
  }
  ~WorkerEnv() { SettingsStoreSetPath(""); }

  WorkerServices Services(bool manualClock = true) {
    WorkerServices s;
    s.bridge = &bridge;
    s.status = &status;
    s.debugLog = &debugLog;
    s.clock = manualClock ? &clock : nullptr;
    return s;
  }

  static void SetConfig(bool useSsl, int threads) {
    ConfigRecord c;
    c.useSsl = useSsl;
    c.threadCount = threads;
    ConfigPublish(c);
  }

  bool HasError(const std::string& phase, int code) const {
    for (const auto& e : status.Errors()) {
      if (e.phase == phase && e.code == code) return true;
    }
    return false;
  }
};

class TestWorker : public TWorker {
 public:
  explicit TestWorker(const WorkerServices& services) : TWorker(services) {}
  ~TestWorker() override { Terminate(); }
  using TWorker::callOnWindow;
  using TWorker::notifyWindow;

  std::vector<std::string> headers, body, xover, list, xpat;
  int messageStarts = 0, messageEnds = 0, messageFails = 0, xoverFlushes = 0, refusals = 0;
  bool authOnConnect = false;
  bool getAll = false;
  std::string failure;  // the last onFailure text

  void onHeaderLine(std::string_view line) override { headers.emplace_back(line); }
  void onBodyLine(std::string_view line) override { body.emplace_back(line); }
  void onXoverLine(std::string_view line) override { xover.emplace_back(line); }
  void onListLine(std::string_view line) override { list.emplace_back(line); }
  void onXpatLine(std::string_view line) override { xpat.emplace_back(line); }
  void onMessageStart() override { ++messageStarts; }
  void onMessageEnd() override { ++messageEnds; }
  void onMessageFailed() override { ++messageFails; }
  void onXoverFlush() override { ++xoverFlushes; }
  void onConnectionRefused() override { ++refusals; }
  void onFailure(const std::string& text) override { failure = text; }
  bool authenticateOnConnect() override { return authOnConnect; }
  bool getAllHeaders() override { return getAll; }
};

inline WorkerGroup Group(const std::string& server, const std::string& name, const std::string& user = "",
                         const std::string& password = "") {
  WorkerGroup g;  // Not in the group table: the copy keeps its own numbers.
  g.server = server;
  g.name = name;
  g.user = user;
  g.password = password;
  return g;
}

// Empties the group table and adds these groups (name, server, enabled) in order; answers
// their ids.
struct TableGroup {
  std::string name;
  std::string server;
  bool enabled = true;
};
inline std::vector<int32_t> SetGroupTable(const std::vector<TableGroup>& groups) {
  EmptyGroupTable();
  std::vector<int32_t> ids;
  for (const auto& g : groups) {
    GroupRecord* r = GroupAdd(g.name, g.server, "", "");
    if (r == nullptr) return {};
    r->enable = g.enabled ? 1 : 0;
    ids.push_back(r->id);
  }
  return ids;
}

// Waits until a started worker's Execute has returned (it is then joined); false when it had
// not ended after `bound`.
inline bool WaitUntilEnded(TWorker& worker, std::chrono::milliseconds bound = std::chrono::seconds(60)) {
  auto until = std::chrono::steady_clock::now() + bound;
  while (worker.state.load() != kStateTerminated) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return worker.Terminate();
}

// A log a window keeps itself, that lets a test act when a line arrives (on the window
// thread, as the window would).
class HookedDebugLog : public RecordingDebugLog {
 public:
  void AddLine(int workerNumber, const std::string& line) override {
    RecordingDebugLog::AddLine(workerNumber, line);
    if (onLine) onLine(line);
  }
  std::function<void(const std::string&)> onLine;
};

}  // namespace harlowen::test
