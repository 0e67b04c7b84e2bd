#pragma once
// Window sides of the download workers that record what they are shown, and a clean group
// table for each test.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <csignal>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <chrono>
#include <ctime>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "articles/dupe_database.h"
#include "articles/filter.h"
#include "articles/group_table.h"
#include "articles/open_sets.h"
#include "articles/work_handout.h"
#include "news/connection_hand_over.h"
#include "news/download_fault.h"
#include "news/download_session.h"
#include "news/free_list.h"
#include "news/header_downloader.h"
#include "news/newsrc.h"
#include "news/posts_left.h"
#include "news/status_reports.h"
#include "news/test_worker.h"
#include "support/engine_state.h"
#include "support/filter_state.h"
#include "support/temp_dir.h"

namespace harlowen::test {

// Texts shown in order; safe to read while a worker runs.
class TextRecorder {
 public:
  void Add(const std::string& text) {
    std::lock_guard hold(mutex_);
    texts_.push_back(text);
  }
  std::vector<std::string> Texts() const {
    std::lock_guard hold(mutex_);
    return texts_;
  }
  bool Contains(const std::string& text) const {
    std::lock_guard hold(mutex_);
    return std::find(texts_.begin(), texts_.end(), text) != texts_.end();
  }
  int Count(const std::string& text) const {
    std::lock_guard hold(mutex_);
    return static_cast<int>(std::count(texts_.begin(), texts_.end(), text));
  }
  std::string Last() const {
    std::lock_guard hold(mutex_);
    return texts_.empty() ? std::string() : texts_.back();
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> texts_;
};

// A label and a notice of the main window (the header worker's).
class RecordingHeaderView : public LabelControl, public RefusedConnectionNotice {
 public:
  void SetCaption(std::string_view text) override { status.Add(std::string(text)); }
  void ShowRefused(std::string_view reply) override { refused.Add(std::string(reply)); }
  void Attach(THeaderDownloader& worker) {
    worker.setStatusLabel(this);
    worker.setRefusedNotice(this);
  }
  TextRecorder status;
  TextRecorder refused;
};

// The group-list dialog: its label and the two questions the worker asks it.
class RecordingGroupListView : public LabelControl, public GroupListDialog {
 public:
  void SetCaption(std::string_view text) override { status.Add(std::string(text)); }
  void HideGroupListDialog() override { status.Add("<hidden>"); }
  bool ForceAuthChecked() override { return forceAuth; }
  void Attach(TNewsRc& worker) {
    worker.setStatusLabel(this);
    worker.setDialog(this);
  }
  TextRecorder status;
  bool forceAuth = false;
};

// An empty group table, no connection request, no stopped download and no posts left from
// another test.
inline void ResetGroupTable() {
  EmptyGroupTable();
  HandOver().Reset();
  ClearDownloadFault();
  ClearPostsLeft();
}

// A test's start as a fresh program's against a server's posts: no group, no record, and the
// files received recorded.
inline void ResetForDownloads() {
  ResetGroupTable();
  EmptyDupeDatabase();
  DupeSetOptions(DupeOptions{.enabled = true});
}

// The panel of one message worker, as the main window shows it.
class RecordingPanel : public WorkerPanel {
 public:
  void SetUrlText(std::string_view text) override { urls.Add(std::string(text)); }
  void SetContentText(std::string_view text) override { contents.Add(std::string(text)); }
  void SetPreviewVisible(bool visible) override { previews.Add(visible ? "shown" : "hidden"); }
  void SetViewerDisabledVisible(bool visible) override { disabled.Add(visible ? "shown" : "hidden"); }
  void SetProgress(int percent) override { progress.Add(std::to_string(percent)); }
  void RepaintPreview() override { ++repaints; }
  TextRecorder urls, contents, previews, disabled, progress;
  std::atomic<int> repaints{0};
};

// The name an order has in the settings window, for the names of parameterized tests.
inline std::string OrderName(int order) {
  return order == kDownloadSets ? "advanced" : order == kDownloadRuns ? "primitive" : "sequential";
}

// One download without windows: the workers of a TDownloadSession reporting to a recording
// window side, into a temporary download folder, with the settings in `config`.
class DownloadRun {
 public:
  DownloadRun() {
    FilterInit();
    DupeInit();
    ResetFilterEngine();
    CreateDecoderFreeList();
    config.threadCount = 4;
    config.orderAdvanced = true;  // One block per multi-part set.
    config.skipMissingPieces = true;
    config.deleteNotTerminated = true;
    config.deleteFailedPart = true;
    config.disableViewers = true;
  }
  ~DownloadRun() {
    session.reset();
    if (clockAhead_ != 0) SetOpenSetClockForTests({});
    // A failed run says why in the log: the workers' errors and the end of the debug log.
    if (::testing::Test::HasFailure()) {
      for (const auto& e : env.status.Errors())
        std::cerr << "worker " << e.thread << " error " << e.code << " (" << e.phase << "): " << e.message << "\n";
      auto lines = env.debugLog.AllLines();
      const size_t shown = std::min<size_t>(lines.size(), 60);
      std::cerr << "last " << shown << " of " << lines.size() << " debug log lines:\n";
      for (size_t i = lines.size() - shown; i < lines.size(); ++i) std::cerr << "  " << lines[i] << "\n";
    }
  }

  // The download order of `config`: kDownloadSequential, kDownloadSets or kDownloadRuns.
  void SetOrder(int order) {
    config.orderAdvanced = order == kDownloadSets;
    config.orderPrimitive = order == kDownloadRuns;
  }
  // Publishes `config` (download folder: the temporary one, unless set) and presses Start.
  void Begin() {
    if (config.downloadFolder.empty()) config.downloadFolder = folder.path() + "/";
    ConfigPublish(config);
    if (!session) session = std::make_unique<TDownloadSession>(env.Services());
    session->Start();
  }
  // Begin, then wait until nothing is left to fetch.
  bool Run(std::chrono::milliseconds bound = std::chrono::seconds(120)) {
    Begin();
    return session->WaitUntilDone(bound);
  }
  // Runs again as if a set's time to wait for its missing parts had passed since this run's
  // clock last moved (the clock stays moved until the run ends): every set still waiting is
  // judged as it stands.
  bool RunOnceSetsStalled(std::chrono::milliseconds bound = std::chrono::seconds(120)) {
    MoveClockPastStall();
    return Run(bound);
  }
  // Moves the clock sets are judged on as far as RunOnceSetsStalled does.
  void MoveClockPastStall() {
    clockAhead_ += kOpenSetAgeSeconds;
    SetOpenSetClockForTests([ahead = clockAhead_] { return std::time(nullptr) + ahead; });
  }
  // Run, then RunOnceSetsStalled: every post is fetched or judged, a set lacking parts too.
  bool RunAndJudgeStalledSets(std::chrono::milliseconds bound = std::chrono::seconds(120)) {
    return Run(bound) && RunOnceSetsStalled(bound);
  }
  bool Logged(const std::string& line) const {
    auto lines = env.debugLog.AllLines();
    return std::find(lines.begin(), lines.end(), line) != lines.end();
  }
  std::vector<std::string> ReceivedNames() const {
    std::vector<std::string> names;
    for (const auto& r : env.status.ReceivedFiles()) names.push_back(r.folder + r.fileName);
    return names;
  }
  int MessageLogs(int code) const {
    int n = 0;
    for (const auto& m : env.status.MessageLogs()) n += m.code == code;
    return n;
  }

  // The Message Log's rows but those of files received, as the status window words them.
  std::vector<std::string> LogRowsButReceived() const {
    std::vector<std::string> rows;
    for (const auto& m : env.status.MessageLogs()) {
      if (m.code != kLogReceived) rows.push_back(MessageLogStatusText(m.header, m.code, m.fileName));
    }
    return rows;
  }

  WorkerEnv env;
  TempDir folder;
  ConfigRecord config;
  std::unique_ptr<TDownloadSession> session;

 private:
  int64_t clockAhead_ = 0;
};

// A "full disk" for the scope: files of this process may not grow past `bytes`, and a write
// past it fails (EFBIG) instead of killing the process.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGXFSZ, &ignore, &oldAction_);
    getrlimit(RLIMIT_FSIZE, &oldLimit_);
    rlimit small = oldLimit_;
    small.rlim_cur = bytes;
    setrlimit(RLIMIT_FSIZE, &small);
  }
  ~FileSizeLimit() {
    setrlimit(RLIMIT_FSIZE, &oldLimit_);
    sigaction(SIGXFSZ, &oldAction_, nullptr);
  }
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;

 private:
  struct sigaction oldAction_ {};
  rlimit oldLimit_{};
};

inline std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Every file in the folder tree, by its path below the folder.
inline std::map<std::string, std::string> FilesUnder(const std::string& folder) {
  std::map<std::string, std::string> files;
  std::error_code ec;
  for (auto it = std::filesystem::recursive_directory_iterator(folder, ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    if (it->is_regular_file()) files[std::filesystem::relative(it->path(), folder).string()] = ReadAll(it->path());
  }
  return files;
}

// The header of article `number` in the group, and its state bits (read under the lock).
inline HeaderRecord* FindHeader(const std::string& group, int64_t number) {
  GroupLock();
  HeaderRecord* found = nullptr;
  if (GroupRecord* r = GroupFindByName(group)) {
    for (HeaderRecord* h = r->headers->FirstHeader(); h != nullptr; h = NextHeader(h))
      if (h->number == number) found = h;
  }
  GroupUnlock();
  return found;
}
inline uint8_t HeaderState(const std::string& group, int64_t number) {
  HeaderRecord* h = FindHeader(group, number);
  GroupLock();
  uint8_t flags = h != nullptr ? h->stateFlags : 0;
  GroupUnlock();
  return flags;
}

inline int64_t HeaderCountOf(int32_t id) {
  GroupRecord* record = GroupLockById(id);
  if (record == nullptr) return -1;
  int64_t n = GroupHeaderCount(record);
  GroupUnlock();
  return n;
}

}  // namespace harlowen::test
