#pragma once
// Starting and stopping the engine: what every program (with windows or without) does before
// its first worker runs and after its last one ended. Windows are not created here; a window
// program calls EngineStartUp, then makes its windows, and ends with EngineShutDown.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "articles/config.h"
#include "news/engine_settings.h"
#include "news/run_state.h"
#include "platform/ui_bridge.h"

namespace harlowen {

struct EngineStartResult {
  bool ok = false;
  std::string startFolder;          // the current folder at start-up, ending in "/"
  CommandLineOptions commandLine;   // key name and autostart (warnings included)
  EngineSettings settings;          // as loaded and applied
  int64_t groupsLoaded = 0;
  int64_t dupeRecordsLoaded = 0;
  // Temporary files a cut-short run left (unfinished downloads in the download folder,
  // interrupted saves), removed.
  int64_t staleFilesRemoved = 0;
  // What could not be read (a dup.lst that would not load, ...): the engine still runs.
  std::vector<std::string> warnings;
  std::string error;  // why start-up failed (ok false)
};

// Start-up in the program's order: start folder, ResetConfig, ParseCommandLine(args),
// DjprivCreateMutex, CreateDecoderFreeList, SIGPIPE ignored, GlobstrInit, FilterInit,
// GroupTableInit, PickInit, HeaderInit, DupeInit, NewsRcInit(startFolder); then the settings,
// the filter lists, the groups and dup.lst are loaded, the settings applied and the temporary
// files of a cut-short run removed (RemoveStaleRunFiles; a caller that then points the download
// folder elsewhere calls it for that folder too). `args` are the
// arguments after the program name. The settings store's path is the caller's to set before
// (SettingsStoreSetPath), as is any override of the loaded settings after (EngineSettingsApply
// again). Call once per process.
EngineStartResult EngineStartUp(const std::vector<std::string>& args);

// Saves the group pointers and dup.lst together while the workers run, every `interval` in
// which something changed, on a thread of its own that EngineShutDown ends before its own saves
// (registered like the caller's threads). A dup.lst that could not be read at start-up is left
// alone. After EngineStartUp; a second call before the shut-down does nothing, one after it
// starts a new saver.
void EngineStartStateSaver(std::chrono::milliseconds interval = std::chrono::seconds(2), RunStateTrace trace = {});

// Saves the group pointers and dup.lst now, as that thread does. False with `error` set when
// either could not be written.
bool EngineSaveRunState(std::string* error = nullptr, const RunStateTrace& trace = {});

// One line saying what start-up loaded: groups, server, download folder and where the settings
// live.
std::string EngineStartSummary(const EngineStartResult& result);

// A thread the caller started (a worker, a session, a loader). `stop` asks it to end and must
// not block; `join` waits for it until `deadline` and answers whether it ended.
struct EngineThread {
  std::string name;
  std::function<void()> stop;
  std::function<bool(std::chrono::steady_clock::time_point deadline)> join;
};
// Registers a thread for EngineShutDown; answers an id for EngineUnregisterThread.
int64_t EngineRegisterThread(EngineThread thread);
// For a thread its owner stopped and joined already.
void EngineUnregisterThread(int64_t id);

struct EngineShutDownOptions {
  std::chrono::milliseconds threadBound = std::chrono::seconds(10);  // for all threads together
  // The settings to store; null leaves the stored settings as they are (a run whose options
  // overrode them).
  const EngineSettings* settings = nullptr;
  bool saveFilterLists = true;
};

struct EngineShutDownResult {
  bool ok = true;
  // One text per failure: a thread that did not end in time, dup.lst, the groups, the settings.
  std::vector<std::string> failures;
};

// Stops every registered thread (all asked first, then joined within the bound), the picture
// pools and the background loader, then saves dup.lst (when anything changed since start-up),
// the group table, the settings and the filter lists, and flushes the store. A thread that did
// not end is reported and the saves still run. What EngineStartUp could not read (dup.lst) is
// never written over. After EngineStartUp only.
EngineShutDownResult EngineShutDown(const EngineShutDownOptions& options = {});

// A UiBridge for programs without windows. Posts run in order on a thread of the bridge's own;
// calls run at once on the caller's thread. Calls and posts never run at the same time (one
// recursive lock stands for the window thread), so a post may call the bridge itself.
class HeadlessUiBridge : public UiBridge {
 public:
  HeadlessUiBridge();
  ~HeadlessUiBridge() override;  // ShutDown(true)
  HeadlessUiBridge(const HeadlessUiBridge&) = delete;
  HeadlessUiBridge& operator=(const HeadlessUiBridge&) = delete;

  void Call(const std::function<void()>& fn) override;
  // After ShutDown a post is dropped.
  void Post(std::function<void()> fn) override;
  // Runs (`runQueued`) or drops what is queued, then ends the post thread and joins it. Posts
  // made meanwhile are dropped. Never from inside a post.
  void ShutDown(bool runQueued);
  // Waits until every post made before the call has run (or the bridge shuts down). A program
  // whose report sinks outlive its workers drains before it stops them: a worker told to end
  // drops the reports it queued that have not run yet.
  void Drain();
  bool ShuttingDown() const;
  uint64_t Posts() const;  // ran so far

 private:
  void Loop();
  std::recursive_mutex windowThread_;
  mutable std::mutex queueMutex_;
  std::condition_variable queueChanged_;
  std::condition_variable postRan_;
  std::deque<std::function<void()>> queue_;
  bool stopping_ = false;
  bool runQueued_ = true;
  uint64_t ran_ = 0;
  uint64_t queued_ = 0;  // posts accepted, run or still waiting
  std::thread thread_;
};

}  // namespace harlowen
