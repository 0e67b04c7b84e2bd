#pragma once
// What a run leaves for the next one after a kill at any moment: the group pointers and
// dup.lst are saved together, often, by a thread of their own; and the next start removes the
// temporary files a cut-short run left behind.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include "articles/group_table.h"

namespace harlowen {

// Told each step of a save ("begin", "dup.lst", "pointers"), for a driver that shows them.
using RunStateTrace = std::function<void(std::string_view step)>;

// Saves dup.lst (unless `withDupes` is false), then the group places (pointers and articles
// finished above them) as they stood before it, so that a stored place never passes an article
// whose record is not in the stored dup.lst: the article is fetched again rather than lost. Each file is replaced atomically.
// False with `error` set when either could not be written.
bool SaveRunState(bool withDupes, std::string* error = nullptr, const RunStateTrace& trace = {});

// Start-up, once dup.lst and the groups are loaded: the places read are those the stored
// dup.lst covers. `dupesKept` false (dup.lst is never written this run) lets every later save
// store the places as they stand.
void RunStateNoteLoaded(bool dupesKept);

// Saves dup.lst; the places taken just before it may be stored from then on.
bool SaveDupeList(std::string* error = nullptr);

// Saves the group table (names, order, switches, places) for a window or the shut-down. While
// dup.lst lacks records added since it was last saved, each group keeps the place that save
// covered, so a kill never leaves a stored place ahead of the records of the articles it
// passed.
bool SaveGroupsBehindDupes(std::string_view keyName);

// Saves the run state every `interval` in which something changed (a dup.lst record, a
// pointer, what the open sets keep), off the download threads; never sooner than ten times the
// last save took.
class TRunStateSaver {
 public:
  TRunStateSaver(std::chrono::milliseconds interval, bool withDupes, RunStateTrace trace = {});
  ~TRunStateSaver();  // Stop()
  TRunStateSaver(const TRunStateSaver&) = delete;
  TRunStateSaver& operator=(const TRunStateSaver&) = delete;

  void Start();
  // Asks the thread to end; does not wait.
  void RequestStop();
  // Ends the thread (bounded by the save under way). The last save is the caller's.
  void Stop();
  // Saves that failed, and the last reason.
  int64_t Failures(std::string* lastError = nullptr);

 private:
  bool SaveIfChanged(std::string* error);
  void Run();

  const std::chrono::milliseconds interval_;
  const bool withDupes_;
  const RunStateTrace trace_;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool quit_ = false;
  std::thread thread_;
  // What the last successful save held.
  uint32_t savedDupes_ = 0;
  std::map<int32_t, GroupPlace> savedPlaces_;
  uint64_t savedOpenSets_ = 0;
  bool savedOnce_ = false;
  int64_t failures_ = 0;
  std::string lastError_;
};

// Start-up: removes our temporary files left by a cut-short run: unfinished downloads in the
// download folder and the group folders in it, and interrupted saves of dup.lst, newsrc.lst,
// crc.lst and the settings store. Answers how many went.
int64_t RemoveStaleRunFiles(const std::string& downloadFolder);

}  // namespace harlowen
