#include "news/run_state.h"

#include <algorithm>

#include "articles/config.h"
#include "articles/dupe_database.h"
#include "articles/group_table.h"
#include "platform/settings_store.h"
#include "platform/temp_files.h"

namespace harlowen {

bool SaveRunState(bool withDupes, std::string* error, const RunStateTrace& trace) {
  if (trace) trace("begin");
  // Taken first: a pointer moves (and an article counts as finished) only after its article's
  // record went into the database.
  const std::map<int32_t, GroupPlace> places = GroupStoredPlaces();
  // Every file those pointers passed was synced, bytes and name, when it was named.
  std::string why;
  if (withDupes && !DupeSave(&why)) {
    if (error != nullptr) *error = "dup.lst could not be written: " + why;
    return false;
  }
  if (trace) trace("dup.lst");
  if (!GroupSave(RegKeyName(), &places)) {
    if (error != nullptr) *error = "the settings could not be written: " + SettingsStoreLastError();
    return false;
  }
  if (trace) trace("pointers");
  return true;
}

TRunStateSaver::TRunStateSaver(std::chrono::milliseconds interval, bool withDupes, RunStateTrace trace)
    : interval_(interval), withDupes_(withDupes), trace_(std::move(trace)) {}

TRunStateSaver::~TRunStateSaver() { Stop(); }

void TRunStateSaver::Start() {
  std::lock_guard hold(mutex_);
  if (thread_.joinable()) return;
  quit_ = false;
  thread_ = std::thread([this] { Run(); });
}

void TRunStateSaver::RequestStop() {
  {
    std::lock_guard hold(mutex_);
    quit_ = true;
  }
  wake_.notify_all();
}

void TRunStateSaver::Stop() {
  RequestStop();
  if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) thread_.join();
}

int64_t TRunStateSaver::Failures(std::string* lastError) {
  std::lock_guard hold(mutex_);
  if (lastError != nullptr) *lastError = lastError_;
  return failures_;
}

bool TRunStateSaver::SaveIfChanged(std::string* error) {
  const uint32_t dupes = DupeChangeCount();
  std::map<int32_t, GroupPlace> places = GroupStoredPlaces();
  if (savedOnce_ && dupes == savedDupes_ && places == savedPlaces_) return true;
  if (!SaveRunState(withDupes_, error, trace_)) return false;
  // What was seen before the save is now on disk at least.
  savedDupes_ = dupes;
  savedPlaces_ = std::move(places);
  savedOnce_ = true;
  return true;
}

void TRunStateSaver::Run() {
  std::unique_lock lock(mutex_);
  std::chrono::steady_clock::duration wait = interval_;
  while (!quit_) {
    wake_.wait_for(lock, wait, [this] { return quit_; });
    if (quit_) break;
    lock.unlock();
    std::string why;
    const auto begin = std::chrono::steady_clock::now();
    bool ok = SaveIfChanged(&why);
    // A large dup.lst holds the database's lock while it is written: the workers wait for it at
    // most a tenth of the time.
    wait = std::max<std::chrono::steady_clock::duration>(interval_, 10 * (std::chrono::steady_clock::now() - begin));
    lock.lock();
    if (!ok) {
      ++failures_;
      lastError_ = why;
    }
  }
}

int64_t RemoveStaleRunFiles(const std::string& downloadFolder) {
  // Folder modes 1 and 2 put files one folder down.
  int64_t removed = downloadFolder.empty() ? 0 : RemoveTempFiles(downloadFolder, 1);
  removed += RemoveTempFilesOf(DupeListPath());
  removed += RemoveTempFilesOf(SettingsStorePath());
  return removed;
}

}  // namespace harlowen
