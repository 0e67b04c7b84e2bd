/*
 * Tests the engine's start-up and shut-down end to end, in a temporary working folder with its own
 * settings file. EngineStartUp reads the settings, groups, newsrc.lst and dup.lst, removes temp
 * files left by cut-short saves, and reports counts and warnings. EngineShutDown first stops
 * registered threads within a bound, then writes settings, groups and dup.lst, and lists each
 * failure. The group table and dupe database are process-wide, so the fixture empties them around
 * each case. Later cases cover the periodic state saver, damaged stored files, the picture pool
 * threads and the ordering rules of HeadlessUiBridge.
 */
#include "news/engine.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <future>
#include <latch>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "articles/config.h"
#include "articles/dupe_database.h"
#include "articles/filter.h"
#include "articles/group_table.h"
#include "articles/intern.h"
#include "news/newsrc.h"
#include "pictures/picture_loader.h"
#include "pictures/picture_pool.h"
#include "platform/atomic_file.h"
#include "platform/file_utils.h"
#include "platform/settings_store.h"
#include "platform/ui_bridge.h"
#include "support/engine_state.h"
#include "support/eventually.h"
#include "support/picked_groups.h"
#include "support/stored_values.h"
#include "support/temp_dir.h"

namespace harlowen {
namespace {

// Writes each name/value pair as a string under the settings key; a failed close fails the test,
// so start-up never reads a half-written store.
void WriteValues(const std::string& key, const std::vector<std::pair<std::string, std::string>>& values) {
  ProfileKey k;
  ProfileOpen(nullptr, key, k, true);
  for (const auto& [name, text] : values) ProfileWriteString(k, name, text);
  ASSERT_TRUE(ProfileClose(k));
}

// Matches on a part of any text rather than the whole, because failure and warning texts carry
// full paths.
bool Has(const std::vector<std::string>& texts, const std::string& part) {
  for (const auto& t : texts) {
    if (t.find(part) != std::string::npos) return true;
  }
  return false;
}

// A thread as a window program has them: it runs until told to stop, or, stubborn, until the
// test releases it.
struct Runner {
  // Set by the engine's stop callback; the release flag is set only by the destructor.
  std::atomic<bool> quit{false};
  std::atomic<bool> release{false};
  std::promise<void> ended;
  std::shared_future<void> done = ended.get_future().share();
  std::thread thread;
  // The flag that ends the loop depends on obeys: an obeying runner ends on quit, a stubborn one
  // only on release, so it outlives any shut-down bound.
  explicit Runner(bool obeys) {
    thread = std::thread([this, obeys] {
      while (!(obeys ? quit.load() : release.load())) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      ended.set_value();
    });
  }
  // The wait callback holds its own copy of the shared future and reports whether the thread ended
  // before the deadline.
  EngineThread Registration(const std::string& name) {
    return {name, [this] { quit = true; },
            [f = done](std::chrono::steady_clock::time_point deadline) {
              return f.wait_until(deadline) == std::future_status::ready;
            }};
  }
  // Setting release first lets even a stubborn thread leave its loop; without it join would never
  // return.
  ~Runner() {
    release = true;
    thread.join();
  }
};

// Only the file name tells records apart; every other interned field is "x".
DupeRecord Record(const char* name) {
  DupeRecord r{};
  r.fileName = InternString(name);
  r.folder = r.subject = r.poster = r.group = InternString("x");
  return r;
}

class EngineTest : public ::testing::Test {
 protected:
  // The engine resolves dup.lst, newsrc.lst and the download folder against the working folder, so
  // each case runs inside its own temp folder, and the old folder is saved to be restored.
  void SetUp() override {
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    oldCwd_ = cwd;
    ASSERT_EQ(chdir(dir_.path().c_str()), 0);
    SettingsStoreSetPath(dir_.File("registry.ini"));
    SettingsStoreReload();
    // An earlier case's groups and records would be loaded and saved again; a program starts
    // with none.
    test::ClearGroupsAndPicks();
    test::EmptyDupeDatabase();
  }
  // Global state is emptied and the settings path cleared before the working folder is restored,
  // so no later case loads or saves this case's data.
  void TearDown() override {
    test::EmptyGroupTable();
    test::EmptyDupeDatabase();
    SettingsStoreSetPath("");
    ASSERT_EQ(chdir(oldCwd_.c_str()), 0);
  }
  test::TempDir dir_;
  std::string oldCwd_;
};

TEST_F(EngineTest, StartUpLoadsAndAppliesShutDownStopsThreadsAndSaves) {
  WriteValues("other", {{"servername", "news.example:119"}, {"username", "me"}, {"numthreads", "3"},
                        {"minlines", "10"}, {"eminlines", "1"}, {"numgroups", "1"}});
  WriteValues("other\\group0", {{"name", "alt.binaries.a"}, {"enable", "1"}, {"pointer", "42"}, {"host", "stale"}});
  WriteValues("other\\blacklist", {{"count", "1"}, {"string0", "cat"}});
  // Two records in the slash-separated dup.lst line format, differing in name, subject and the
  // last hex digit.
  dir_.Write("dup.lst", "a.jpg/d/Sub/P/g/10/2048/5/0123456789ABCDEF0123456789ABCDEF/1700000000/\n"
                        "b.jpg/d/Other/P/g/10/2048/5/0123456789ABCDEF0123456789ABCDEE/1700000000/\n");
  dir_.Write("newsrc.lst", "alt.a\nalt.b\n");
  // Left by a run that was cut short: an unfinished download, interrupted saves. A user's file
  // that only looks alike stays, and so does a save another copy of the program is writing.
  ASSERT_EQ(mkdir(dir_.File("download").c_str(), 0700), 0);
  // Five names follow the form of an interrupted save (a leading dot and a .tmp suffix) and are
  // removed. download/pic.jpg.tmpAb12Z9 has no leading dot, so it is treated as a user's file and
  // kept.
  for (const char* name : {"download/.pic.jpg.tmpAb12Z9", ".dup.lst.tmpQwErTy", ".registry.ini.tmp000000",
                           ".newsrc.lst.tmpZz09Yx", ".crc.lst.tmp1a2B3c", "download/pic.jpg.tmpAb12Z9",
                           ".crc.lst.tmpHeLd00"})
    dir_.Write(name, "half");
  // An exclusive lock held through start-up makes this temp file count as a save in progress in
  // another copy of the program, so it is kept.
  const int held = open(dir_.File(".crc.lst.tmpHeLd00").c_str(), O_RDWR | O_CLOEXEC);
  ASSERT_GE(held, 0);
  ASSERT_EQ(flock(held, LOCK_EX | LOCK_NB), 0);

  EngineStartResult r = EngineStartUp({"-regkey", "other", "-AUTOSTART"});
  close(held);
  ASSERT_TRUE(r.ok) << r.error;
  // Five of the seven written files: the two kept ones are checked just below.
  EXPECT_EQ(r.staleFilesRemoved, 5);
  EXPECT_EQ(dir_.Read("download/pic.jpg.tmpAb12Z9"), "half");
  EXPECT_EQ(dir_.Read(".crc.lst.tmpHeLd00"), "half");
  for (const char* name : {".newsrc.lst.tmpZz09Yx", ".crc.lst.tmp1a2B3c"}) EXPECT_FALSE(FileExists(dir_.File(name))) << name;
  EXPECT_TRUE(r.warnings.empty());
  EXPECT_EQ(r.startFolder, dir_.path() + "/");
  EXPECT_EQ(RegKeyName(), "other");
  EXPECT_TRUE(AutostartRequested());
  EXPECT_EQ(r.groupsLoaded, 1);
  EXPECT_EQ(r.dupeRecordsLoaded, 2);
  EXPECT_EQ(DupeListPath(), dir_.File("dup.lst"));
  EXPECT_EQ(NewsRcCount(), 2);
  EXPECT_EQ(r.settings.serverName, "news.example:119");
  EXPECT_EQ(r.settings.config.downloadFolder, dir_.path() + "/download/");
  // numthreads 3 from the store reaches the live config snapshot, not only the returned settings.
  EXPECT_EQ(ConfigSnapshot()->threadCount, 3);  // applied
  // minlines is 10, so an article of 5 lines is below the limit.
  EXPECT_TRUE(FilterBelowMinLines(5));
  EXPECT_TRUE(FilterContains(FilterBlackList(), "cat"));
  GroupRecord group;
  ASSERT_TRUE(GroupCopyAtIndex(group, 0));
  // The stored host "stale" is replaced by the server name from the settings, while the stored
  // pointer 42 is kept.
  EXPECT_STREQ(group.host, "news.example:119");
  EXPECT_EQ(group.pointer, 42);
  EXPECT_EQ(EngineStartSummary(r), "Loaded 1 group, server news.example:119, download folder " + dir_.path() +
                                       "/download/, 2 dup.lst records (settings key \"other\" in " +
                                       dir_.File("registry.ini") + ")");

  // Shut-down: the threads end first (one that ignores its stop is reported), then everything
  // is written.
  Runner obeying(true), stubborn(false);
  EngineRegisterThread(obeying.Registration("header worker"));
  EngineRegisterThread(stubborn.Registration("worker 3"));
  // Registered and at once unregistered: its stop callback fails the test if shut-down still calls
  // it, and it has no wait callback.
  const int64_t gone = EngineRegisterThread({"unregistered", [] { FAIL() << "stopped"; }, nullptr});
  EngineUnregisterThread(gone);
  EngineSettings changed = r.settings;
  changed.config.threadCount = 5;
  FilterAdd(FilterBlackList(), "dog");
  DupeInsert(Record("c.jpg"));
  EngineShutDownOptions options;
  // The bound is named in the failure text, as in "did not stop within 300 ms".
  options.threadBound = std::chrono::milliseconds(300);
  // The settings written at shut-down are these changed ones, so numthreads is stored as 5.
  options.settings = &changed;
  EngineShutDownResult down = EngineShutDown(options);
  // Both threads were asked to stop; only the stubborn one missed the bound, giving one failure.
  EXPECT_TRUE(obeying.quit && stubborn.quit);
  EXPECT_FALSE(down.ok);
  ASSERT_EQ(down.failures.size(), 1u);
  EXPECT_EQ(down.failures[0], "worker 3 did not stop within 300 ms");

  SettingsStoreReload();
  EXPECT_EQ(test::StoredValue("other", "numthreads"), "5");
  // sslverify was never in the store, yet it is written with the value the engine holds.
  EXPECT_EQ(test::StoredValue("other", "sslverify"), "1");
  // The blacklist has "cat" from the store and "dog" added at run time.
  EXPECT_EQ(test::StoredValue("other\\blacklist", "count"), "2");
  EXPECT_EQ(test::StoredValue("other\\group0", "host"), "news.example:119");
  TDupeDatabase saved;
  ASSERT_TRUE(saved.Load(dir_.File("dup.lst")));
  // The two loaded records plus c.jpg.
  EXPECT_EQ(saved.Count(), 3);

  // Nothing can be written now: each failure is reported, none stops the others.
  ASSERT_EQ(unlink(dir_.File("dup.lst").c_str()), 0);
  ASSERT_EQ(mkdir(dir_.File("dup.lst").c_str(), 0700), 0);
  dir_.Write("dup.lst/keep", "a folder in the way");
  DupeInsert(Record("d.jpg"));
  dir_.Write("plain", "");
  // "plain" is a regular file, so no settings file can be created beneath it.
  SettingsStoreSetPath(dir_.File("plain/registry.ini"));
  // With every write failing, each failure is still listed and none prevents the others from being
  // tried.
  down = EngineShutDown(options);
  EXPECT_FALSE(down.ok);
  EXPECT_TRUE(Has(down.failures, "dup.lst could not be written")) << ::testing::PrintToString(down.failures);
  EXPECT_TRUE(Has(down.failures, "the settings could not be saved")) << ::testing::PrintToString(down.failures);
  EXPECT_TRUE(Has(down.failures, "the groups could not be saved")) << ::testing::PrintToString(down.failures);
}

// Its own suite name over the same fixture, for the cases that run the background saver.
class EngineSaverThreads : public EngineTest {};

// Twice in one process, as the program's own tests start it: each run saves with a saver of its
// own, the second as the first.
TEST_F(EngineSaverThreads, PointersAndDupListAreSavedTogetherWhileTheWorkersRun) {
  int32_t index = 0;
  // The second run must load the first run's group, so groupsLoaded equals index: 0, then 1.
  for (const std::string run : {"first", "second"}) {
    SCOPED_TRACE(run);
    // What a new run starts with; the first run's groups and records come back from the disk.
    test::ClearGroupsAndPicks();
    test::EmptyDupeDatabase();
    EngineStartResult r = EngineStartUp({"-regkey", "fourth"});
    ASSERT_TRUE(r.ok) << r.error;
    ASSERT_EQ(r.groupsLoaded, index);
    GroupRecord* group = GroupAdd("alt.binaries." + run, "", "", "");
    ASSERT_NE(group, nullptr);
    // The pointer is written directly, so the table lock is held around it.
    GroupLock();
    group->pointer = 7;
    const int32_t id = group->id;
    GroupUnlock();
    // While article 5 is held, the stored pointer is 4, one below the held article, instead of the
    // in-memory 7.
    GroupHoldPointer(id, 5);  // A file begun at article 5 is not finished.
    DupeInsert(Record((run + ".jpg").c_str()));
    // Saves every 10 ms while the workers run, with no shut-down needed.
    EngineStartStateSaver(std::chrono::milliseconds(10));
    // Both reach the disk without a shut-down.
    std::string list, store;
    test::Eventually([&] {
      ReadWholeFile(dir_.File("dup.lst"), list);
      ReadWholeFile(dir_.File("registry.ini"), store);
      // Polls until both files show this run's record and the held-back pointer, or fails after 10
      // seconds.
      return list.find(run + ".jpg/") != std::string::npos && store.find("pointer=4") != std::string::npos;
    }, std::chrono::seconds(10));
    EXPECT_NE(list.find(run + ".jpg/"), std::string::npos) << list;
    EXPECT_NE(store.find("pointer=4"), std::string::npos) << store;

    // Once the hold is released, shut-down stores the real pointer 7.
    GroupReleasePointer(id, 5);
    EngineShutDownResult down = EngineShutDown();
    EXPECT_TRUE(down.ok) << ::testing::PrintToString(down.failures);
    SettingsStoreReload();
    // Each run adds a group, so this run's group is stored under group0 and then group1.
    EXPECT_EQ(test::StoredValue("fourth\\group" + std::to_string(index), "pointer"), "7");
    ++index;
  }
}

// dup.lst cannot be written at the end, the settings can: the group keeps the place the stored
// dup.lst covers, so no article it passes lacks its record there.
TEST_F(EngineTest, ShutDownStoresNoPlaceAheadOfAnUnwrittenDupList) {
  WriteValues("fifth", {{"numgroups", "1"}});
  WriteValues("fifth\\group0", {{"name", "alt.binaries.a"}, {"pointer", "42"}});
  dir_.Write("dup.lst", "");
  EngineStartResult r = EngineStartUp({"-regkey", "fifth"});
  ASSERT_TRUE(r.ok) << r.error;
  DupeInsert(Record("a.jpg"));
  {
    // The hold scope guards the direct pointer write, raising it from the stored 42 to 50.
    GroupHold hold;
    GroupAtIndex(0)->pointer = 50;
  }
  // The new a.jpg record cannot reach dup.lst, so storing pointer 50 would pass an article whose
  // record is lost.
  ASSERT_EQ(unlink(dir_.File("dup.lst").c_str()), 0);
  ASSERT_EQ(mkdir(dir_.File("dup.lst").c_str(), 0700), 0);
  dir_.Write("dup.lst/keep", "a folder in the way");
  EngineShutDownResult down = EngineShutDown();
  // Only dup.lst fails; the settings save succeeds, yet the pointer stays at 42.
  EXPECT_EQ(down.failures.size(), 1u) << ::testing::PrintToString(down.failures);
  SettingsStoreReload();
  EXPECT_EQ(test::StoredValue("fifth\\group0", "pointer"), "42");
}

// A folder named dup.lst cannot be read, so start-up warns and shut-down must not overwrite it
// even with a new record pending.
TEST_F(EngineTest, AnUnreadableDupListIsNeverReplaced) {
  ASSERT_EQ(mkdir(dir_.File("dup.lst").c_str(), 0700), 0);
  EngineStartResult r = EngineStartUp({"-regkey", "third"});
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_TRUE(Has(r.warnings, "dup.lst could not be read (Is a directory); it is left as it is"))
      << ::testing::PrintToString(r.warnings);
  DupeInsert(Record("new.jpg"));
  EngineShutDownResult down = EngineShutDown();
  EXPECT_FALSE(down.ok);
  EXPECT_TRUE(Has(down.failures, "dup.lst was not saved")) << ::testing::PrintToString(down.failures);
  struct stat st {};
  ASSERT_EQ(stat(dir_.File("dup.lst").c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
}

// Stored files a person may have damaged: each fault is said once at start-up, what could not
// be read is left as it was, what is kept only in part is named, and the rest loads.
TEST_F(EngineTest, DamagedStoredFilesAreReportedAndKept) {
  // Finished articles far past what is stored of them: only the lowest that fit are kept.
  std::string done;
  // A comma-separated list of even numbers from 100, built until it is more than 1000 bytes past
  // the stored limit.
  for (int64_t n = 100; done.size() <= kMaxStoredValue + 1000; n += 2) done += std::to_string(n) + ",";
  done.pop_back();
  // The kept part ends at the last comma at or before the limit, so no number is cut in half.
  const size_t doneKept = done.rfind(',', kMaxStoredValue);
  // A 100000-byte user name, cut to its first 32767 bytes per the expected warning.
  WriteValues("damaged", {{"numgroups", "2"}, {"username", std::string(100000, 'u')}});
  // An unreadable pointer is warned about and stays stored as "10^23".
  WriteValues("damaged\\group0", {{"name", "alt.lost"}, {"pointer", "10^23"}});
  WriteValues("damaged\\group1", {{"name", "alt.kept"}, {"pointer", "42"}, {"done", done}});
  // Two good records, one line of non-record bytes and an unterminated "go": two lines are not
  // records.
  const std::string list = "a.jpg/d/Sub/P/g/10/2048/5/0123456789ABCDEF0123456789ABCDEF/1700000000/\n"
                           "\x8f\x01garbage\n"
                           "b.jpg/d/Other/P/g/10/2048/5/0123456789ABCDEF0123456789ABCDEE/1700000000/\n"
                           "go";
  dir_.Write("dup.lst", list);
  // An existing dup.lst.damaged is kept, so the damaged copy takes the next free name,
  // dup.lst(1).damaged.
  dir_.Write("dup.lst.damaged", "an earlier copy");
  // One newsrc line one byte past the longest name is left out; the other two load.
  dir_.Write("newsrc.lst", "alt.a\n" + std::string(kMaxNameLength + 1, 'n') + "\nalt.b\n");
  // The first run ends before dup.lst is replaced, as a kill would end it: the next finds the
  // same damage and keeps no second copy.
  for (const bool replaced : {false, true}) {
    SCOPED_TRACE(replaced ? "the run that replaces dup.lst" : "the run that ends before");
    test::ClearGroupsAndPicks();
    test::EmptyDupeDatabase();
    EngineStartResult r = EngineStartUp({"-regkey", "damaged"});
    ASSERT_TRUE(r.ok) << r.error;
    std::vector<std::string> warnings = {
        NewsRcPath() + ": 1 line is longer than 1023 bytes and no group's name; left out",
        "the article pointer stored for alt.lost (\"10^23\") could not be read; it is left as it is until a "
        "pointer is set",
        SettingsStorePath() + ": the value username of [damaged] is 100000 bytes long; only its first 32767 bytes "
                              "are kept",
        SettingsStorePath() + ": the value done of [damaged\\group1] is " + std::to_string(done.size()) +
            " bytes long; only its first " + std::to_string(doneKept) + " bytes are kept",
        DupeListPath() + ": 2 lines are not records and were left out; the file as it was is kept as "
                         "dup.lst(1).damaged"};
    // The groups were saved at the first shut-down, with what was kept of "done".
    if (replaced) warnings.erase(warnings.begin() + 3);
    EXPECT_EQ(r.warnings, warnings);
    EXPECT_EQ(r.dupeRecordsLoaded, 2);
    EXPECT_EQ(dir_.Read("dup.lst(1).damaged"), list);
    if (replaced) DupeInsert(Record("new.jpg"));
    EXPECT_TRUE(EngineShutDown().ok);
    EXPECT_EQ(dir_.Read("dup.lst") == list, !replaced);
    SettingsStoreReload();
    const std::string stored = test::StoredValue("damaged\\group1", "done");
    // Compared with == so a mismatch prints only the size, not the long strings.
    EXPECT_TRUE(stored == done.substr(0, doneKept)) << stored.size() << " bytes stored";
  }
  EXPECT_EQ(dir_.Read("dup.lst.damaged"), "an earlier copy");
  EXPECT_FALSE(FileExists(dir_.File("dup.lst(2).damaged")));
  SettingsStoreReload();
  EXPECT_EQ(test::StoredValue("damaged\\group0", "pointer"), "10^23");
  EXPECT_EQ(test::StoredValue("damaged\\group1", "pointer"), "42");
}

// After shut-down the picture pool refuses new requests with kPoolNotStarted.
TEST_F(EngineTest, ShutDownEndsThePictureThreads) {
  EngineStartResult r = EngineStartUp({"-regkey", "pictures"});
  ASSERT_TRUE(r.ok) << r.error;
  RecordingUiBridge bridge;
  JpegPoolInitModule(&bridge);
  PictureRecord record;
  EXPECT_EQ(LoadPictureInBackground(dir_.File("none.jpg"), 0, 0, record, 0, "wrenk"), 119);
  EXPECT_TRUE(EngineShutDown().ok);
  TJpegSlot* slot = nullptr;
  // Anything the refused request writes to stderr is captured and dropped.
  testing::internal::CaptureStderr();
  EXPECT_EQ(JpegPoolRequest(JpegPoolId::kA, dir_.File("none.jpg"), 1, 1, 0, "", 0, 0, {}, &slot), kPoolNotStarted);
  testing::internal::GetCapturedStderr();
}

TEST(HeadlessUiBridgeThreads, PostsRunInOrderOnTheirOwnThreadCallsAtOnce) {
  HeadlessUiBridge bridge;
  const auto caller = std::this_thread::get_id();
  std::atomic<bool> calledHere{false};
  // Call runs its task on the calling thread before returning.
  bridge.Call([&] { calledHere = std::this_thread::get_id() == caller; });
  EXPECT_TRUE(calledHere);

  // Four threads post 500 each: every post runs, each thread's in its order, all on one thread
  // that is not a caller's.
  std::vector<int> last(4, -1);
  // last is touched only from the single run thread, so it needs no lock; runners is still guarded
  // because the test cannot yet assume that.
  std::atomic<bool> inOrder{true};
  std::mutex idsMutex;
  std::set<std::thread::id> runners;
  std::vector<std::thread> posters;
  for (int t = 0; t < 4; ++t) {
    posters.emplace_back([&, t] {
      for (int i = 0; i < 500; ++i) {
        bridge.Post([&, t, i] {
          if (last[static_cast<size_t>(t)] != i - 1) inOrder = false;
          last[static_cast<size_t>(t)] = i;
          std::lock_guard hold(idsMutex);
          runners.insert(std::this_thread::get_id());
        });
      }
    });
  }
  for (auto& p : posters) p.join();
  // A post may reach the bridge again; its call runs at once.
  std::promise<void> nested;
  // A Call made from inside a post runs at once instead of waiting for the post that is running
  // it.
  bridge.Post([&] { bridge.Call([&] { nested.set_value(); }); });
  nested.get_future().wait();
  EXPECT_TRUE(inOrder);
  EXPECT_EQ(last, std::vector<int>(4, 499));
  EXPECT_EQ(runners.size(), 1u);
  EXPECT_EQ(runners.count(caller), 0u);
  // Shut-down runs what is queued, so the count is final: 4 × 500 posts, plus the nested one, plus
  // the Call, gives 2001.
  bridge.ShutDown(true);
  EXPECT_EQ(bridge.Posts(), 2001u);
}

// A Call from another thread waits until a running post ends: the 20 ms sleep lets the caller
// reach Call while the post is blocked, and the call then sees inPost already false.
TEST(HeadlessUiBridgeThreads, CallsWaitForARunningPost) {
  HeadlessUiBridge bridge;
  std::latch gate(1);
  std::atomic<bool> inPost{false}, callSawPost{false};
  bridge.Post([&] {
    inPost = true;
    gate.wait();
    inPost = false;
  });
  while (!inPost) std::this_thread::yield();
  std::thread caller([&] { bridge.Call([&] { callSawPost = inPost.load(); }); });
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  gate.count_down();
  caller.join();
  EXPECT_FALSE(callSawPost);
}

// Drain blocks until the gated first post and all 200 later posts have run; a separate thread
// opens the gate after 20 ms.
TEST(HeadlessUiBridgeThreads, DrainWaitsForEveryEarlierPost) {
  HeadlessUiBridge bridge;
  std::latch gate(1);
  std::atomic<int> ran{0};
  bridge.Post([&] {
    gate.wait();
    ++ran;
  });
  std::thread posters([&] {
    for (int i = 0; i < 200; ++i) bridge.Post([&] { ++ran; });
  });
  posters.join();
  std::thread opener([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    gate.count_down();
  });
  bridge.Drain();
  EXPECT_EQ(201, ran.load());
  opener.join();
  bridge.Drain();  // nothing queued: returns at once
}

// With runQueued the five queued posts run after the blocked one (6 in all); without it they are
// dropped (1). Posts made once ShuttingDown is true are dropped, and a second ShutDown changes
// nothing.
TEST(HeadlessUiBridgeThreads, ShutDownRunsOrDropsTheQueue) {
  for (bool runQueued : {true, false}) {
    HeadlessUiBridge bridge;
    std::latch gate(1);
    std::atomic<int> ran{0};
    std::atomic<bool> started{false};
    bridge.Post([&] {
      started = true;
      gate.wait();
      ++ran;
    });
    while (!started) std::this_thread::yield();
    for (int i = 0; i < 5; ++i) bridge.Post([&] { ++ran; });
    std::thread stopper([&] { bridge.ShutDown(runQueued); });
    while (!bridge.ShuttingDown()) std::this_thread::yield();
    bridge.Post([&] { ran += 100; });  // too late: dropped
    gate.count_down();
    stopper.join();
    EXPECT_EQ(ran, runQueued ? 6 : 1) << runQueued;
    bridge.Post([&] { ran += 100; });
    bridge.ShutDown(true);  // again: nothing left to do
    EXPECT_EQ(ran, runQueued ? 6 : 1) << runQueued;
  }
}

}  // namespace
}  // namespace harlowen
