#include "news/run_state.h"

#include <algorithm>
#include <mutex>

#include "articles/config.h"
#include "articles/dupe_database.h"
#include "articles/group_table.h"
#include "articles/open_sets.h"
#include "news/newsrc.h"
#include "platform/file_utils.h"
#include "platform/settings_store.h"
#include "platform/temp_files.h"

namespace harlowen {

namespace {

// What the stored dup.lst covers: every change of the database up to `count`, and so the
// records of every article `places` passed.
struct StoredDupes {
  std::mutex mutex;
  bool known = false;
  uint32_t count = 0;
  std::map<int32_t, GroupPlace> places;
};

StoredDupes& Stored() {
  static StoredDupes* stored = new StoredDupes;  // never destroyed: savers may run at exit
  return *stored;
}

void NoteStored(StoredDupes& stored, uint32_t count, std::map<int32_t, GroupPlace> places) {
  stored.known = true;
  stored.count = count;
  stored.places = std::move(places);
}

}  // namespace

void RunStateNoteLoaded(bool dupesKept) {
  StoredDupes& stored = Stored();
  std::map<int32_t, GroupPlace> places = GroupStoredPlaces();
  const uint32_t count = DupeChangeCount();
  std::lock_guard hold(stored.mutex);
  NoteStored(stored, count, std::move(places));
  stored.known = dupesKept;
}

bool SaveDupeList(std::string* error) {
  std::map<int32_t, GroupPlace> places = GroupStoredPlaces();
  // Read after the places and before the save: the file holds at least the changes counted.
  const uint32_t count = DupeChangeCount();
  if (!DupeSave(error)) return false;
  StoredDupes& stored = Stored();
  std::lock_guard hold(stored.mutex);
  NoteStored(stored, count, std::move(places));
  return true;
}

bool SaveGroupsBehindDupes(std::string_view keyName) {
  StoredDupes& stored = Stored();
  // Held while writing, so that a save of the saver thread and this one never cross.
  std::lock_guard hold(stored.mutex);
  std::map<int32_t, GroupPlace> places = GroupStoredPlaces();
  if (stored.known && DupeChangeCount() == stored.count) {
    stored.places = places;  // nothing new since dup.lst was saved: it covers them
  } else if (stored.known) {
    for (auto& [id, place] : places) {
      GroupPlace bound;
      auto covered = stored.places.find(id);
      if (covered != stored.places.end()) {
        bound = covered->second;
      } else {
        // A group added since: no article below the first one it saw was fetched.
        GroupRecord record;
        if (!GroupCopyById(record, id) || record.lowestSeen == 0) continue;
        bound.pointer = std::min(place.pointer, record.lowestSeen - 1);
      }
      // A place that passes only what the covered one passes may stand (a pointer set back).
      if (place.pointer > bound.pointer || !place.done.empty()) place = bound;
    }
  }
  return GroupSave(keyName, &places);
}

bool SaveRunState(bool withDupes, std::string* error, const RunStateTrace& trace) {
  if (trace) trace("begin");
  // Taken first: a pointer moves (and an article counts as finished) only after its article's
  // record went into the database.
  const std::map<int32_t, GroupPlace> places = GroupStoredPlaces();
  const uint32_t count = DupeChangeCount();
  // Every file those pointers passed was synced, bytes and name, when it was named.
  std::string why;
  if (withDupes && !DupeSave(&why)) {
    if (error != nullptr) *error = "dup.lst could not be written: " + why;
    return false;
  }
  if (trace) trace("dup.lst");
  {
    StoredDupes& stored = Stored();
    std::lock_guard hold(stored.mutex);
    if (withDupes) NoteStored(stored, count, places);
    if (!GroupSave(RegKeyName(), &places)) {
      if (error != nullptr) *error = "the settings could not be written: " + SettingsStoreLastError();
      return false;
    }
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
  // When each article was first seen, and the sets judged: a kill must not start the clock of
  // a waiting set again, nor make a judged set's late part wait.
  const uint64_t openSets = OpenSetsStoredVersion();
  if (savedOnce_ && dupes == savedDupes_ && places == savedPlaces_ && openSets == savedOpenSets_) return true;
  if (!SaveRunState(withDupes_, error, trace_)) return false;
  // What was seen before the save is now on disk at least.
  savedDupes_ = dupes;
  savedPlaces_ = std::move(places);
  savedOpenSets_ = openSets;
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
  // The saves kept in the start folder, the viewer's checksum cache among them (no viewer is
  // open yet); one another copy of the program is writing holds its lock and stays.
  const std::string dupes = DupeListPath();
  removed += RemoveTempFilesOf(dupes);
  removed += RemoveTempFilesOf(NewsRcPath());
  removed += RemoveTempFilesOf(JoinPath(ParentFolder(dupes), "crc.lst"));
  removed += RemoveTempFilesOf(SettingsStorePath());
  return removed;
}

}  // namespace harlowen
