// download: the download engine without windows. It fetches the headers of the named groups,
// downloads everything new with the configured number of connections, prints each received
// file and each error row as a line, the transfer from the first article on and the share of
// it the message workers spent off the CPU ("workers idle: P%"), and ends with one summary line:
//   downloaded N files, B bytes in S s, R MB/s
//
//   download --server HOST:PORT [--ssl] [--user U --pass P] --group NAME [--group NAME...]
//            --dir FOLDER [--connections 1-5] [--mode streaming|advanced|primitive] [--no-preview]
//            [--save-every MS] [--trace-saves [--save-pause MS]]
//
// As in the program, the settings (registry.ini), the group pointers and dup.lst live in the
// current folder; the options given here override the stored settings for this run. The group
// pointers and dup.lst are saved together every 2 s (--save-every) while files come in, so a
// run killed at any moment loses nothing; --trace-saves prints "save begin", "save dup.lst" and
// "save pointers" as a save goes, and --save-pause waits that long after each of them.
//
// Exit code: 0 when everything new came in (or is gone from the server, or was refused, or came
// in as damaged as it was posted: not counted as received); 1 when
// something is left for the next run (an article not received, a header pass that failed, a
// post still coming in, a download folder that cannot be written), no connection to the server
// ever succeeded, the run did not end, or the group pointers, the settings or dup.lst could not
// be saved; 2 for a wrong command line.
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

#include "articles/config.h"
#include "articles/group_table.h"
#include "articles/string_helpers.h"
#include "news/download_session.h"
#include "news/engine.h"
#include "news/run_state.h"
#include "news/status_reports.h"
#include "news/worker_clock.h"
#include "platform/file_utils.h"
#include "platform/settings_store.h"

namespace harlowen {
namespace {

struct Options {
  std::string server;
  bool ssl = false;
  std::string user, password;
  std::vector<std::string> groups;
  std::string folder;
  int connections = 0;  // 0: the stored setting
  int order = -1;       // -1: the stored setting
  bool noPreview = false;
  int saveEveryMs = 2000;
  bool traceSaves = false;
  int savePauseMs = 0;
};

int Usage(const char* why) {
  std::fprintf(stderr,
               "download: %s\n"
               "usage: download --server HOST:PORT [--ssl] [--user U --pass P] --group NAME [--group NAME...]\n"
               "                --dir FOLDER [--connections 1-5] [--mode streaming|advanced|primitive]"
               " [--no-preview]\n"
               "                [--save-every MS] [--trace-saves [--save-pause MS]]\n",
               why);
  return 2;
}

bool ParseOptions(int argc, char** argv, Options& o, std::string& why) {
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    auto value = [&](std::string& out) {
      if (i + 1 >= argc) {
        why = arg + " needs a value";
        return false;
      }
      out = argv[++i];
      return true;
    };
    std::string v;
    if (arg == "--server") {
      if (!value(o.server)) return false;
    } else if (arg == "--ssl") {
      o.ssl = true;
    } else if (arg == "--user") {
      if (!value(o.user)) return false;
    } else if (arg == "--pass") {
      if (!value(o.password)) return false;
    } else if (arg == "--group") {
      if (!value(v)) return false;
      o.groups.push_back(v);
    } else if (arg == "--dir") {
      if (!value(o.folder)) return false;
    } else if (arg == "--connections") {
      if (!value(v)) return false;
      o.connections = std::atoi(v.c_str());
      if (o.connections < 1 || o.connections > 5) {
        why = "--connections takes 1 to 5";
        return false;
      }
    } else if (arg == "--mode") {
      if (!value(v)) return false;
      if (v == "streaming") {
        o.order = 0;
      } else if (v == "advanced") {
        o.order = 1;
      } else if (v == "primitive") {
        o.order = 2;
      } else {
        why = "--mode takes streaming, advanced or primitive";
        return false;
      }
    } else if (arg == "--no-preview") {
      o.noPreview = true;
    } else if (arg == "--save-every" || arg == "--save-pause") {
      if (!value(v)) return false;
      int ms = std::atoi(v.c_str());
      if (ms < (arg == "--save-every" ? 1 : 0) || ms > 600000) {
        why = arg + " takes milliseconds up to 600000";
        return false;
      }
      (arg == "--save-every" ? o.saveEveryMs : o.savePauseMs) = ms;
    } else if (arg == "--trace-saves") {
      o.traceSaves = true;
    } else {
      why = "unknown option " + arg;
      return false;
    }
  }
  if (o.server.empty()) why = "--server is missing";
  if (o.groups.empty()) why = "--group is missing";
  if (o.folder.empty()) why = "--dir is missing";
  return why.empty();
}

// Prints received files and error rows as they come; counts the files and their bytes.
class PrintingStatus : public StatusReports {
 public:
  void AddError(int thread, int code, const std::string& phase, const std::string& message) override {
    std::lock_guard hold(mutex_);
    if (thread == 0) {
      ++headerErrors_;
      std::printf("error header %s %d %s\n", phase.c_str(), code, message.c_str());
    } else {
      std::printf("error worker%d %s %d %s\n", thread, phase.c_str(), code, message.c_str());
    }
    std::fflush(stdout);
  }
  // Every row but the plain "received" ones: they say why an article gave no file.
  void AddMessageLog(const ReportedHeader& header, int code, const std::string& fileName) override {
    if (code == kLogReceived) return;
    std::lock_guard hold(mutex_);
    std::printf("log %s: %s\n", header.subject.c_str(), MessageLogStatusText(header, code, fileName).c_str());
    std::fflush(stdout);
  }
  void AddReceivedFile(const std::string& folder, const std::string& fileName, const ReportedHeader&) override {
    int64_t size = FileSizeByFind(JoinPath(folder, fileName));
    std::lock_guard hold(mutex_);
    ++files_;
    bytes_ += size;
    std::printf("received %s %lld\n", JoinPath(folder, fileName).c_str(), static_cast<long long>(size));
    std::fflush(stdout);
  }
  void AddStatistic(int code, int64_t amount) override {
    if (code == kStatConnectionFailures) failedConnects_ += amount;
    if (code == kStatConnectionsOpened) openedConnects_ += amount;
  }
  int64_t files() const { return files_; }
  int64_t failedConnects() const { return failedConnects_; }
  int64_t openedConnects() const { return openedConnects_; }
  int64_t bytes() const { return bytes_; }
  int64_t headerErrors() const { return headerErrors_; }

 private:
  std::mutex mutex_;
  std::atomic<int64_t> files_{0};
  std::atomic<int64_t> bytes_{0};
  std::atomic<int64_t> failedConnects_{0};
  std::atomic<int64_t> openedConnects_{0};
  std::atomic<int64_t> headerErrors_{0};
};

int Run(int argc, char** argv) {
  Options o;
  std::string why;
  if (!ParseOptions(argc, argv, o, why)) return Usage(why.c_str());

  char cwd[4096];
  if (getcwd(cwd, sizeof cwd) == nullptr) return Usage("cannot read the current folder");
  SettingsStoreSetPath(JoinPath(cwd, "registry.ini"));
  EngineStartResult start = EngineStartUp({});
  for (const auto& warning : start.warnings) std::fprintf(stderr, "download: %s\n", warning.c_str());
  if (!start.ok) {
    std::fprintf(stderr, "download: %s\n", start.error.c_str());
    return 1;
  }

  // The options override the stored settings for this run only.
  EngineSettings settings = start.settings;
  settings.serverName = o.server;
  settings.userName = o.user;
  settings.password = o.password;
  ConfigRecord& config = settings.config;
  config.downloadFolder = o.folder;
  AddBackslash(config.downloadFolder);
  config.continuallyScan = false;  // One pass: the run ends when everything new is in.
  config.pickMode = false;
  if (o.connections > 0) config.threadCount = o.connections;
  if (o.order >= 0) {
    config.orderAdvanced = o.order == 1;
    config.orderPrimitive = o.order == 2;
  }
  if (o.ssl) config.useSsl = true;
  if (o.noPreview) config.disableViewers = true;
  EngineSettingsApply(settings);
  // Start-up cleared the stored download folder; this run writes to its own.
  RemoveStaleRunFiles(config.downloadFolder);

  // The named groups are the ones enabled for this run.
  GroupLock();
  for (int i = 0; i < GroupCount(); ++i) GroupAtIndex(i)->enable = 0;
  for (const auto& name : o.groups) {
    GroupRecord* record = GroupFindByName(name);
    if (record == nullptr) record = GroupAddNoLock(name, o.server, o.user, o.password);
    if (record == nullptr) {
      GroupUnlock();
      return Usage(("cannot add the group " + name).c_str());
    }
    record->enable = 1;
  }
  GroupUnlock();

  HeadlessUiBridge bridge;
  PrintingStatus status;
  WorkerServices services;
  services.bridge = &bridge;
  services.status = &status;
  int rc = 0;
  double seconds = 0, transferSeconds = 0;
  TDownloadSession session(services);
  EngineRegisterThread({"the download workers", [&session] { session.Stop(); },
                        [&session](std::chrono::steady_clock::time_point) {
                          session.Terminate();  // bounded per worker
                          return true;
                        }});
  RunStateTrace trace;
  if (o.traceSaves) {
    trace = [pause = o.savePauseMs](std::string_view step) {
      std::printf("save %.*s\n", static_cast<int>(step.size()), step.data());
      std::fflush(stdout);
      if (pause > 0) std::this_thread::sleep_for(std::chrono::milliseconds(pause));
    };
  }
  EngineStartStateSaver(std::chrono::milliseconds(o.saveEveryMs), trace);
  WorkerClock& clock = SystemWorkerClock();
  const int64_t begin = clock.NowMs();
  session.Start();
  if (!session.WaitUntilDone(std::chrono::hours(24 * 365))) rc = 1;
  const int64_t end = clock.NowMs();
  seconds = static_cast<double>(end - begin) / 1000.0;
  if (session.FirstBlockMs() >= 0) transferSeconds = static_cast<double>(end - session.FirstBlockMs()) / 1000.0;
  // Traced, the end of the run is saved traced too, so each traced step comes at least once
  // after the last file.
  if (o.traceSaves) {
    std::string error;
    if (!EngineSaveRunState(&error, trace)) std::fprintf(stderr, "download: %s\n", error.c_str());
  }

  // Reports the workers queued are counted before the workers are told to end, which drops
  // whatever has not run yet.
  bridge.Drain();
  if (rc == 0) {
    std::string left = session.Unfinished();
    // A cut header transfer is said even when the posts it cut into are said to wait.
    if (status.headerErrors() > 0) left = "the headers were not all fetched" + (left.empty() ? "" : "; " + left);
    if (!left.empty()) {
      std::fprintf(stderr, "download: not everything new was fetched: %s\n", left.c_str());
      rc = 1;
    }
  }
  EngineShutDownResult down = EngineShutDown();
  bridge.ShutDown(true);  // Every report printed before the summary.
  for (const auto& failure : down.failures) std::fprintf(stderr, "download: %s\n", failure.c_str());
  if (!down.ok) rc = 1;
  if (status.failedConnects() > 0)
    std::fprintf(stderr, "download: %lld connection attempts to %s failed\n",
                 static_cast<long long>(status.failedConnects()), o.server.c_str());
  if (status.openedConnects() == 0) {
    std::fprintf(stderr, "download: no connection to %s succeeded\n", o.server.c_str());
    rc = 1;
  }
  // The time from the first article on is the transfer itself, without the header pass and
  // the connection hand-over before it.
  if (transferSeconds > 0) {
    std::printf("transfer from the first article: %.3f s, %.2f MB/s\n", transferSeconds,
                static_cast<double>(status.bytes()) / transferSeconds / 1e6);
    // The share of the transfer the message workers that took work spent off the CPU: waiting
    // for the server or for the disk.
    double cpu = 0;
    int busy = 0;
    for (int n = 1; n <= TDownloadSession::kMessageWorkers; ++n) {
      TMsgDownloader& worker = session.messageWorker(n);
      if (worker.firstBlockMs.load() < 0) continue;
      cpu += static_cast<double>(worker.cpuNs.load()) / 1e9;
      ++busy;
    }
    if (busy > 0) std::printf("workers idle: %.1f%%\n", 100.0 * (1.0 - cpu / (busy * transferSeconds)));
  }
  double rate = seconds > 0 ? static_cast<double>(status.bytes()) / seconds / 1e6 : 0.0;
  std::printf("downloaded %lld files, %lld bytes in %.3f s, %.2f MB/s\n", static_cast<long long>(status.files()),
              static_cast<long long>(status.bytes()), seconds, rate);
  return rc;
}

}  // namespace
}  // namespace harlowen

int main(int argc, char** argv) { return harlowen::Run(argc, argv); }
