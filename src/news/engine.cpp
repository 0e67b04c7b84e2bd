#include "news/engine.h"

#include <unistd.h>

#include <atomic>
#include <csignal>
#include <map>
#include <memory>
#include <mutex>

#include "articles/dupe_database.h"
#include "articles/filter.h"
#include "articles/group_table.h"
#include "articles/header_record.h"
#include "articles/intern.h"
#include "articles/picked_list.h"
#include "articles/string_helpers.h"
#include "news/free_list.h"
#include "news/newsrc.h"
#include "pictures/jpeg_stream.h"
#include "pictures/picture_loader.h"
#include "pictures/picture_pool.h"
#include "platform/file_utils.h"
#include "platform/settings_store.h"
#include "platform/start_lock.h"
#include "platform/temp_files.h"

namespace harlowen {

namespace {

struct Registry {
  std::mutex mutex;
  int64_t nextId = 1;
  std::map<int64_t, EngineThread> threads;
};

Registry& Threads() {
  static Registry registry;
  return registry;
}

// What start-up loaded: only that is written back, so a program that failed half-way never
// replaces the stored groups or lists with empty ones.
std::atomic<bool> gGroupsLoaded{false};
std::atomic<bool> gFilterListsLoaded{false};
// dup.lst that could not be read is never replaced; one nothing was added to is not rewritten.
std::atomic<bool> gDupeLoaded{false};
std::atomic<uint32_t> gDupeChangeAtStart{0};

// The saver of the running engine. The shut-down ends it and lets it go, so that an engine
// started again in this process saves with a saver of its own.
struct SaverSlot {
  std::mutex mutex;
  std::unique_ptr<TRunStateSaver> saver;
};

SaverSlot& StateSaver() {
  static SaverSlot slot;
  return slot;
}

}  // namespace

EngineStartResult EngineStartUp(const std::vector<std::string>& args) {
  EngineStartResult result;
  std::string cwd = CurrentFolder();
  if (cwd.empty()) {
    result.error = "cannot read the current folder";
    return result;
  }
  result.startFolder = AddBackslash(cwd);

  ResetConfig();
  result.commandLine = ParseCommandLine(args);
  SetRegKeyName(result.commandLine.regKey);
  SetAutostart(result.commandLine.autostart);
  // Before anything is read: a second copy on the same files would save over the first's.
  std::string lockError;
  switch (HoldStartLock(result.startFolder, result.commandLine.regKey, &lockError)) {
    case StartLock::kHeld:
      break;
    case StartLock::kTakenByAnother:
      result.error = "Harlowen is already running in " + result.startFolder + " with the settings \"" +
                     result.commandLine.regKey +
                     "\". Only one copy may use them at a time: close the other one first, or start this "
                     "one in another folder or with -regkey and another name.";
      return result;
    case StartLock::kUnavailable:
      result.warnings.push_back("cannot lock " + lockError + "; a second copy started here would not be refused");
      break;
  }
  // A store that cannot be read is refused whole: run on defaults, the next save would replace it.
  result.error = SettingsStoreReadError();
  if (!result.error.empty()) return result;
  DjprivCreateMutex();
  CreateDecoderFreeList();
  std::signal(SIGPIPE, SIG_IGN);  // A dropped connection is an error code, not a signal.
  GlobstrInit();
  FilterInit();
  GroupTableInit();
  PickInit();
  HeaderInit();
  DupeInit();
  DupeSetStartFolder(result.startFolder);
  if (int64_t longNames = NewsRcInit(result.startFolder); longNames > 0) {
    result.warnings.push_back(NewsRcPath() + ": " + std::to_string(longNames) +
                              (longNames == 1 ? " line is" : " lines are") + " longer than " +
                              std::to_string(kMaxNameLength) + " bytes and no group's name; left out");
  }

  // Only the cuts of this start-up's reads are said.
  SettingsStoreTakeCutValues();
  // Reading seeds every missing key with its default: written once, when all are read.
  SettingsBatch seeding;
  result.settings = EngineSettingsLoad(result.startFolder);
  bool seeded = FilterListsLoad();
  gFilterListsLoaded = true;
  GroupLoad(RegKeyName());
  gGroupsLoaded = true;
  // Read all the same when false: only seeding the empty keys failed.
  seeded = seeding.Finish() && seeded;
  if (!seeded) result.warnings.push_back("the settings could not be written: " + SettingsStoreLastError());
  result.groupsLoaded = GroupCount();
  for (const std::string& name : GroupUnreadablePlaces())
    result.warnings.push_back("the finished articles stored for " + name + " could not be read; they are left as they are");
  for (const auto& [name, text] : GroupUnreadablePointers()) {
    result.warnings.push_back("the article pointer stored for " + name + " (\"" + CutOnCharBoundary(text, 40) +
                              "\") could not be read; it is left as it is until a pointer is set");
  }
  for (const CutValue& cut : SettingsStoreTakeCutValues()) {
    result.warnings.push_back(SettingsStorePath() + ": the value " + cut.name + " of [" + cut.section + "] is " +
                              std::to_string(cut.length) + " bytes long; only its first " + std::to_string(cut.kept) +
                              " bytes are kept");
  }
  std::string dupeError;
  int64_t notRecords = 0;
  gDupeLoaded = DupeLoad(&dupeError, &notRecords);
  if (!gDupeLoaded) {
    result.warnings.push_back(DupeListPath() + " could not be read (" + dupeError + "); it is left as it is");
  } else if (notRecords > 0) {
    // Kept now, so the warning names the copy made (a copy an earlier run made is used again).
    std::string kept;
    std::string keepError;
    std::string text = DupeListPath() + ": " + std::to_string(notRecords) +
                       (notRecords == 1 ? " line is not a record and was" : " lines are not records and were") +
                       " left out";
    if (!DupeKeepDamaged(&kept, &keepError)) {
      text += "; " + keepError + ", and dup.lst is not saved until it can be kept";
    } else if (!kept.empty()) {
      text += "; the file as it was is kept as " + kept.substr(kept.rfind('/') + 1);
    }
    result.warnings.push_back(text);
  }
  result.dupeRecordsLoaded = DupeDatabase().Count();
  EngineSettingsApply(result.settings);
  result.staleFilesRemoved = RemoveStaleRunFiles(result.settings.config.downloadFolder);
  gDupeChangeAtStart = DupeChangeCount();
  RunStateNoteLoaded(gDupeLoaded);
  result.ok = true;
  return result;
}

std::string EngineStartSummary(const EngineStartResult& r) {
  std::string text = "Loaded " + std::to_string(r.groupsLoaded) + (r.groupsLoaded == 1 ? " group" : " groups");
  text += ", server " + (r.settings.serverName.empty() ? std::string("(none set)") : r.settings.serverName);
  text += ", download folder " + r.settings.config.downloadFolder;
  text += ", " + std::to_string(r.dupeRecordsLoaded) + " dup.lst records";
  text += " (settings key \"" + RegKeyName() + "\" in " + SettingsStorePath() + ")";
  return text;
}

void EngineStartStateSaver(std::chrono::milliseconds interval, RunStateTrace trace) {
  SaverSlot& slot = StateSaver();
  std::lock_guard hold(slot.mutex);
  if (slot.saver) return;
  slot.saver = std::make_unique<TRunStateSaver>(interval, gDupeLoaded.load(), std::move(trace));
  slot.saver->Start();
  TRunStateSaver* started = slot.saver.get();
  EngineRegisterThread({"the saver of the group pointers and dup.lst",
                        [started] {
                          SaverSlot& slot = StateSaver();
                          std::lock_guard hold(slot.mutex);
                          if (slot.saver.get() == started) started->RequestStop();
                        },
                        [started](std::chrono::steady_clock::time_point) {
                          std::unique_ptr<TRunStateSaver> ended;
                          {
                            SaverSlot& slot = StateSaver();
                            std::lock_guard hold(slot.mutex);
                            if (slot.saver.get() == started) ended = std::move(slot.saver);
                          }
                          if (ended) ended->Stop();  // bounded by the save under way
                          return true;
                        }});
}

bool EngineSaveRunState(std::string* error, const RunStateTrace& trace) {
  return SaveRunState(gDupeLoaded.load(), error, trace);
}

int64_t EngineRegisterThread(EngineThread thread) {
  Registry& r = Threads();
  std::lock_guard hold(r.mutex);
  const int64_t id = r.nextId++;
  r.threads.emplace(id, std::move(thread));
  return id;
}

void EngineUnregisterThread(int64_t id) {
  Registry& r = Threads();
  std::lock_guard hold(r.mutex);
  r.threads.erase(id);
}

EngineShutDownResult EngineShutDown(const EngineShutDownOptions& options) {
  EngineShutDownResult result;
  auto fail = [&result](std::string text) {
    result.ok = false;
    result.failures.push_back(std::move(text));
  };

  std::map<int64_t, EngineThread> threads;
  {
    Registry& r = Threads();
    std::lock_guard hold(r.mutex);
    threads.swap(r.threads);
  }
  // Every thread is asked first, so they wind down together within the one bound.
  for (auto& [id, thread] : threads) {
    if (thread.stop) thread.stop();
  }
  const auto deadline = std::chrono::steady_clock::now() + options.threadBound;
  for (auto& [id, thread] : threads) {
    if (thread.join && !thread.join(deadline)) {
      fail(thread.name + " did not stop within " + std::to_string(options.threadBound.count()) + " ms");
    }
  }
  // The picture pools' and the background loader's threads; a decode in flight ends first.
  JpegPoolShutdown();
  PictureLoaderShutdown();

  std::string error;
  // The files dup.lst and the pointers record reached the disk when they were named.
  if (!gDupeLoaded) {
    fail(DupeListPath() + " was not saved: it could not be read at start-up");
  } else if (DupeChangeCount() != gDupeChangeAtStart && !SaveDupeList(&error)) {
    fail(DupeListPath() + " could not be written: " + error);
  }
  // Were dup.lst not written, no stored place passes an article whose record it lacks.
  if (gGroupsLoaded && !SaveGroupsBehindDupes(RegKeyName()))
    fail("the groups could not be saved: " + SettingsStoreLastError());
  error.clear();
  if (options.settings != nullptr && !EngineSettingsSave(*options.settings, &error)) {
    fail("the settings could not be saved: " + error);
  }
  error.clear();
  if (options.saveFilterLists && gFilterListsLoaded && !FilterListsSave(&error)) {
    fail("the filter lists could not be saved: " + error);
  }
  if (!SettingsStoreFlush()) fail("the settings could not be saved: " + SettingsStoreLastError());
  return result;
}

HeadlessUiBridge::HeadlessUiBridge() : thread_([this] { Loop(); }) {}

HeadlessUiBridge::~HeadlessUiBridge() { ShutDown(true); }

void HeadlessUiBridge::Call(const std::function<void()>& fn) {
  std::lock_guard hold(windowThread_);
  fn();
}

void HeadlessUiBridge::Post(std::function<void()> fn) {
  {
    std::lock_guard hold(queueMutex_);
    if (stopping_) return;
    queue_.push_back(std::move(fn));
    ++queued_;
  }
  queueChanged_.notify_one();
}

void HeadlessUiBridge::Loop() {
  for (;;) {
    std::function<void()> fn;
    {
      std::unique_lock hold(queueMutex_);
      queueChanged_.wait(hold, [this] { return stopping_ || !queue_.empty(); });
      if (queue_.empty() || (stopping_ && !runQueued_)) return;
      fn = std::move(queue_.front());
      queue_.pop_front();
    }
    {
      std::lock_guard window(windowThread_);
      fn();
    }
    {
      std::lock_guard hold(queueMutex_);
      ++ran_;
    }
    postRan_.notify_all();
  }
}

void HeadlessUiBridge::Drain() {
  std::unique_lock hold(queueMutex_);
  const uint64_t target = queued_;
  postRan_.wait(hold, [&] { return ran_ >= target || stopping_; });
}

void HeadlessUiBridge::ShutDown(bool runQueued) {
  {
    std::lock_guard hold(queueMutex_);
    if (!stopping_) {
      stopping_ = true;
      runQueued_ = runQueued;
    }
  }
  queueChanged_.notify_one();
  postRan_.notify_all();
  if (thread_.joinable()) thread_.join();
  std::lock_guard hold(queueMutex_);
  queue_.clear();
}

bool HeadlessUiBridge::ShuttingDown() const {
  std::lock_guard hold(queueMutex_);
  return stopping_;
}

uint64_t HeadlessUiBridge::Posts() const {
  std::lock_guard hold(queueMutex_);
  return ran_;
}

}  // namespace harlowen
