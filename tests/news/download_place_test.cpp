// What a group's place keeps across a stop and a restart: an article finished above a place
// held below it is not fetched again (pick and choose, a full disk), and one whose file was cut
// off by a hard stop is fetched again by the next Start of the same run.
#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "articles/group_table.h"
#include "articles/picked_list.h"
#include "news/decoder_test_support.h"
#include "news/download_test_support.h"
#include "support/eventually.h"
#include "support/fake_news_server.h"
#include "support/jpeg_maker.h"
#include "support/picked_groups.h"
#include "support/stored_values.h"
#include "support/temp_dir.h"
#include "platform/file_utils.h"
#include "platform/temp_files.h"

namespace harlowen {
namespace {

using test::DownloadRun;
using test::FakeConnection;
using test::FakeNewsServer;
using test::ResetGroupTable;

const char kGroup[] = "alt.binaries.pictures.place";
const char kKey[] = "placetest";

std::string Picture(uint32_t seed, int width = 32, int height = 24) {
  test::JpegOptions options;
  options.width = width;
  options.height = height;
  options.seed = seed;
  return test::MakeJpeg(options);
}

// A yEnc post of `data` in `parts` articles.
std::vector<std::string> YencPost(const std::string& name, const std::string& data, int parts) {
  std::vector<std::string> articles;
  const size_t step = (data.size() + static_cast<size_t>(parts) - 1) / static_cast<size_t>(parts);
  for (int part = 1; part <= parts; ++part) {
    const size_t begin = step * static_cast<size_t>(part - 1);
    const std::string piece = data.substr(begin, step);
    std::string a = "From: place@example.test\nNewsgroups: " + std::string(kGroup) + "\nSubject: " + name;
    if (parts > 1) a += " (" + std::to_string(part) + "/" + std::to_string(parts) + ")";
    a += "\n\n=ybegin";
    if (parts > 1) a += " part=" + std::to_string(part);
    a += " line=128 size=" + std::to_string(data.size()) + " name=" + name + "\n";
    for (const std::string& line : test::YencEncode(piece)) a += line + "\n";
    a += "=yend size=" + std::to_string(piece.size()) + "\n";
    articles.push_back(a);
  }
  return articles;
}

// Quits and starts again: the group's place is stored and read back into an empty table.
void Restart() {
  ASSERT_TRUE(GroupSave(kKey));
  ResetGroupTable();
  GroupLoad(kKey);
  ASSERT_EQ(1, GroupCount());
}

class DownloadPlaceThreads : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetGroupTable();
    test::ClearPickedList();
    DupeSetOptions(DupeOptions{});  // No duplicate check stops a second download.
  }
  void TearDown() override {
    test::ClearPickedList();
    ResetGroupTable();
  }
};

// Pick only B of A and B; after a restart in streaming order only A comes, though A held the
// place below B all along.
TEST_F(DownloadPlaceThreads, PickedPostIsNotFetchedAgainAfterARestart) {
  FakeNewsServer server;
  const std::string a = Picture(1), b = Picture(2);
  server.Add(kGroup, YencPost("a.jpg", a, 1));
  server.Add(kGroup, YencPost("b.jpg", b, 1));
  ASSERT_TRUE(server.Start());
  GroupAdd(kGroup, server.Address(), "", "");
  {
    DownloadRun run;
    run.config.threadCount = 1;
    run.config.pickMode = true;
    ConfigRecord headersOnly = run.config;
    headersOnly.threadCount = 5;  // Every connection free for the header worker.
    ConfigPublish(headersOnly);
    THeaderDownloader(run.env.Services()).downloadAll();
    HeaderRecord* picked = test::FindHeader(kGroup, 2);
    ASSERT_NE(nullptr, picked);
    ASSERT_TRUE(PickInsertAfter(PickSentinel(), picked, 0));
    ASSERT_TRUE(run.Run());
    EXPECT_TRUE(test::FilesUnder(run.folder.path())["b.jpg"] == b);
    run.session.reset();
    test::ClearPickedList();
  }
  ASSERT_NO_FATAL_FAILURE(Restart());
  DownloadRun run;  // Streaming, into a folder without B (the user moved it away).
  run.config.threadCount = 1;
  ASSERT_TRUE(run.Run());
  auto files = test::FilesUnder(run.folder.path());
  ASSERT_EQ(1u, files.size());
  EXPECT_TRUE(files["a.jpg"] == a);
  EXPECT_EQ(1, server.Requests(kGroup, 1));
  EXPECT_EQ(1, server.Requests(kGroup, 2));
  // Both finished: the place passes them and nothing is left to keep.
  run.session.reset();
  EXPECT_EQ((GroupPlace{2, ""}), GroupStoredPlaces().begin()->second);
}

// A stored pointer that cannot be read: the group is fetched from its start, and the place
// that fetch reached is stored, so the next run fetches nothing again.
TEST_F(DownloadPlaceThreads, GroupWhosePointerCouldNotBeReadIsFetchedFromItsStartOnce) {
  FakeNewsServer server;
  const std::string a = Picture(3), b = Picture(4);
  server.Add(kGroup, YencPost("a.jpg", a, 1));
  server.Add(kGroup, YencPost("b.jpg", b, 1));
  ASSERT_TRUE(server.Start());
  GroupAdd(kGroup, server.Address(), "", "");
  ASSERT_TRUE(GroupSave(kKey));
  const std::string groupKey = std::string(kKey) + "\\group0";
  ASSERT_TRUE(test::StoreValue(groupKey, "pointer", "10^23"));
  ResetGroupTable();
  GroupLoad(kKey);
  ASSERT_EQ(1u, GroupUnreadablePointers().size());
  {
    DownloadRun run;
    run.config.threadCount = 1;
    ASSERT_TRUE(run.Run());
    auto files = test::FilesUnder(run.folder.path());
    EXPECT_TRUE(files["a.jpg"] == a);
    EXPECT_TRUE(files["b.jpg"] == b);
  }
  ASSERT_NO_FATAL_FAILURE(Restart());
  EXPECT_TRUE(GroupUnreadablePointers().empty());
  EXPECT_EQ(test::StoredValue(groupKey, "pointer"), "2");
  DownloadRun again;
  again.config.threadCount = 1;
  ASSERT_TRUE(again.Run());
  EXPECT_TRUE(test::FilesUnder(again.folder.path()).empty());
  EXPECT_EQ(1, server.Requests(kGroup, 1));
  EXPECT_EQ(1, server.Requests(kGroup, 2));
}

// A run into a folder that fills up, then a run into one with room: every picture comes once,
// whichever articles the workers had finished when the first run stopped.
TEST_F(DownloadPlaceThreads, FullDiskRerunFetchesNoPictureTwice) {
  constexpr int kPosts = 6;
  std::vector<std::string> pictures;
  // The first is larger than the "disk"; the rest fit.
  pictures.push_back(test::RandomBytes(60000, 40));
  for (int i = 1; i < kPosts; ++i) pictures.push_back(Picture(static_cast<uint32_t>(40 + i)));
  for (int loop = 0; loop < 20; ++loop) {
    SCOPED_TRACE("loop " + std::to_string(loop));
    ResetGroupTable();
    FakeNewsServer server;
    for (int i = 0; i < kPosts; ++i) server.Add(kGroup, YencPost("p" + std::to_string(i) + ".jpg", pictures[i], 1));
    ASSERT_TRUE(server.Start());
    GroupAdd(kGroup, server.Address(), "", "");
    std::map<std::string, int> received;
    {
      DownloadRun full;
      full.config.threadCount = 4;
      bool done = false;
      {
        test::FileSizeLimit disk(20000);
        done = full.Run();
        full.session.reset();
      }
      ASSERT_TRUE(done);
      ASSERT_FALSE(full.env.status.Errors().empty());  // The folder filled up.
      for (const auto& r : full.env.status.ReceivedFiles()) ++received[r.fileName];
    }
    ASSERT_NO_FATAL_FAILURE(Restart());
    DownloadRun room;
    room.config.threadCount = 4;
    ASSERT_TRUE(room.Run());
    for (const auto& r : room.env.status.ReceivedFiles()) ++received[r.fileName];
    for (int i = 0; i < kPosts; ++i) {
      const std::string name = "p" + std::to_string(i) + ".jpg";
      EXPECT_EQ(1, received[name]) << name;
    }
    EXPECT_EQ(static_cast<size_t>(kPosts), received.size());
  }
}

// Stop, Stop in the middle of a multi-part post: the partial file goes with a row naming it,
// and Start in the same run fetches the post again, whole.
TEST_F(DownloadPlaceThreads, HardStopInAMultiPartPostThenStartFetchesItAgain) {
  FakeNewsServer server;
  const std::string data = Picture(7, 320, 240);
  const std::vector<std::string> articles = YencPost("many.jpg", data, 6);
  ASSERT_GT(data.size(), 6000u);
  server.Add(kGroup, articles);
  std::atomic<bool> halfSent{false}, askedAhead{false};
  // The first time part 3 is asked for, half of it, then nothing until the client goes. Part 4
  // is asked for before that reply is read: two commands are in flight at the stop.
  server.onArticle = [&halfSent, &askedAhead](FakeConnection& c, const std::string&, int64_t number, int attempt,
                                              const std::string& wire) {
    if (number != 3 || attempt != 1) return false;
    askedAhead = c.ReadLine() == std::optional<std::string>("article 4");
    c.Send(wire.substr(0, wire.size() / 2));
    halfSent = true;
    c.WaitForClose();
    return true;
  };
  ASSERT_TRUE(server.Start());
  GroupAdd(kGroup, server.Address(), "", "");
  DownloadRun run;
  run.config.threadCount = 1;
  run.Begin();
  TMsgDownloader& worker = run.session->messageWorker(1);
  ASSERT_TRUE(test::Eventually([&] { return halfSent.load(); }));
  worker.stopped = true;
  worker.hardStop();
  ASSERT_TRUE(test::Eventually([&] { return !worker.inBlock.load(); }));
  EXPECT_TRUE(askedAhead.load());
  EXPECT_TRUE(test::FilesUnder(run.folder.path()).empty());
  bool named = false;
  for (const auto& m : run.env.status.MessageLogs()) named |= m.code == kLogNotTerminated && m.fileName == "many.jpg";
  EXPECT_TRUE(named);
  GroupLock();
  EXPECT_EQ(0, GroupFindByName(kGroup)->pointer);  // in memory too, the place stays below the post
  GroupUnlock();

  run.session->Start();
  ASSERT_TRUE(run.session->WaitUntilDone(std::chrono::seconds(60)));
  auto files = test::FilesUnder(run.folder.path());
  ASSERT_EQ(1u, files.size());
  EXPECT_TRUE(files["many.jpg"] == data);
  EXPECT_EQ(2, server.Requests(kGroup, 1));
  EXPECT_EQ(2, server.Requests(kGroup, 3));
}

// One post at a time, a stop between two parts of a post (paused after part 1, then stopped)
// leaves its file unfinished: the worker lets it go, and Start fetches the post again from its
// first part, and it comes whole.
TEST_F(DownloadPlaceThreads, StopBetweenThePartsOfAPostInArticleOrderThenStartBringsItWhole) {
  FakeNewsServer server;
  const std::string data = Picture(9, 320, 240);
  server.Add(kGroup, YencPost("seq.jpg", data, 4));
  std::atomic<TMsgDownloader*> worker{nullptr};
  std::atomic<bool> asked{false};
  server.onArticle = [&](FakeConnection&, const std::string&, int64_t number, int attempt, const std::string&) {
    if (number == 2 && attempt == 1) {
      worker.load()->paused = true;  // the block waits once part 1 is in
      asked = true;
    }
    return false;
  };
  ASSERT_TRUE(server.Start());
  GroupAdd(kGroup, server.Address(), "", "");
  DownloadRun run;
  run.config.threadCount = 1;
  run.config.orderAdvanced = false;
  run.session = std::make_unique<TDownloadSession>(run.env.Services());
  worker = &run.session->messageWorker(1);
  run.Begin();
  ASSERT_TRUE(test::Eventually([&] { return asked.load() && worker.load()->state.load() == kStatePaused; }));
  // Stop, as the main window does it.
  worker.load()->paused = false;
  worker.load()->stopped = true;
  worker.load()->wakeWorkers();
  ASSERT_TRUE(test::Eventually([&] { return worker.load()->state.load() == kStateStopped; }));
  ASSERT_EQ(0u, test::FilesUnder(run.folder.path()).count("seq.jpg"));

  run.session->Start();
  ASSERT_TRUE(run.session->WaitUntilDone(std::chrono::seconds(60)));
  auto files = test::FilesUnder(run.folder.path());
  ASSERT_EQ(1u, files.size());
  EXPECT_TRUE(files["seq.jpg"] == data) << files["seq.jpg"].size() << " of " << data.size();
}

// While the last part of a post comes, another program puts a link in place of its temporary
// file, or removes it: the file cannot be given its name, and after a restart every part is
// fetched again, so the post comes whole.
TEST_F(DownloadPlaceThreads, FileThatCouldNotBeNamedIsFetchedWholeAfterARestart) {
  for (bool link : {true, false}) {
    SCOPED_TRACE(link ? "a link in its place" : "removed");
    ResetGroupTable();
    FakeNewsServer server;
    const std::string data = Picture(8, 160, 120);
    server.Add(kGroup, YencPost("lost.jpg", data, 4));
    test::TempDir elsewhere;
    elsewhere.Write("other", data);  // as long as the post says, so the file looks complete
    std::string folder;
    std::atomic<bool> swapped{false};
    std::atomic<DownloadRun*> taking{nullptr};
    // Half of part 4; then its file (open again to take the part) is swapped; then the rest.
    server.onArticle = [&](FakeConnection& c, const std::string&, int64_t number, int attempt,
                           const std::string& wire) {
      if (number != 4 || attempt != 1) return false;
      c.Send(wire.substr(0, wire.size() / 2));
      // Part 4 is asked for while part 3 is still being taken.
      test::Eventually([&] {
        DownloadRun* run = taking.load();
        return run != nullptr && run->Logged("multipart yenc: continue (part=4) lost.jpg");
      });
      test::Eventually([&] {
        std::error_code error;
        for (const auto& fd : std::filesystem::directory_iterator("/proc/self/fd", error)) {
          const std::string target = std::filesystem::read_symlink(fd.path(), error).string();
          if (target.rfind(folder + "/.", 0) == 0 && ::unlink(target.c_str()) == 0) {
            swapped = !link || ::symlink((elsewhere.path() + "/other").c_str(), target.c_str()) == 0;
            return true;
          }
        }
        return false;
      });
      c.Send(wire.substr(wire.size() / 2));
      return true;
    };
    ASSERT_TRUE(server.Start());
    GroupAdd(kGroup, server.Address(), "", "");
    {
      DownloadRun run;
      run.config.threadCount = 1;
      folder = std::filesystem::canonical(run.folder.path()).string();
      taking = &run;
      const bool done = run.Run();
      taking = nullptr;
      ASSERT_TRUE(done);
      run.session.reset();
      ASSERT_TRUE(swapped.load());
      EXPECT_EQ(0u, test::FilesUnder(run.folder.path()).count("lost.jpg"));
      EXPECT_FALSE(run.env.status.Errors().empty());  // the name could not be given
      EXPECT_EQ(3, run.MessageLogs(kLogReceived));  // parts 1-3 came; the last gave nothing
    }
    ASSERT_NO_FATAL_FAILURE(Restart());
    DownloadRun run;
    run.config.threadCount = 1;
    ASSERT_TRUE(run.Run());
    auto files = test::FilesUnder(run.folder.path());
    ASSERT_EQ(1u, files.size());
    EXPECT_TRUE(files["lost.jpg"] == data);
    for (int64_t part = 1; part <= 4; ++part) EXPECT_EQ(2, server.Requests(kGroup, part)) << part;
  }
}

// Creating a temporary file fails, for the scope, with `error` where `refused` says so.
class CreateRefusal {
 public:
  CreateRefusal(int error, std::function<bool(std::string_view name)> refused) {
    SetTempCreateHookForTests(
        [error, refused = std::move(refused)](const std::string&, std::string_view name) { return refused(name) ? error : 0; });
  }
  ~CreateRefusal() { SetTempCreateHookForTests(nullptr); }
  CreateRefusal(const CreateRefusal&) = delete;
  CreateRefusal& operator=(const CreateRefusal&) = delete;
};

// A post whose file could not be created for a reason of its own, not the folder's (the
// process had no descriptor left for it, its name was too long for the file system), gives
// nothing but does not stop the download, and its place is kept: once the cause has passed, a
// restart fetches it.
TEST_F(DownloadPlaceThreads, PostWhoseFileCouldNotBeCreatedIsFetchedAfterARestart) {
  for (int error : {EMFILE, ENAMETOOLONG}) {
    SCOPED_TRACE(std::strerror(error));
    ResetGroupTable();
    FakeNewsServer server;
    const std::string a = Picture(11), b = Picture(12), c = Picture(13);
    server.Add(kGroup, YencPost("a.jpg", a, 1));
    server.Add(kGroup, YencPost("b.jpg", b, 1));
    server.Add(kGroup, YencPost("c.jpg", c, 1));
    ASSERT_TRUE(server.Start());
    GroupAdd(kGroup, server.Address(), "", "");
    {
      CreateRefusal refusal(error, [](std::string_view name) { return name != "b.jpg"; });
      DownloadRun run;
      run.config.threadCount = 1;
      ASSERT_TRUE(run.Run());
      EXPECT_EQ(2, run.MessageLogs(kLogNotCreated));
      EXPECT_FALSE(DownloadFaultRaised());
      auto files = test::FilesUnder(run.folder.path());
      ASSERT_EQ(1u, files.size());
      EXPECT_TRUE(files["b.jpg"] == b);
    }
    ASSERT_NO_FATAL_FAILURE(Restart());
    DownloadRun run;
    run.config.threadCount = 1;
    ASSERT_TRUE(run.Run());
    auto files = test::FilesUnder(run.folder.path());
    ASSERT_EQ(2u, files.size());
    EXPECT_TRUE(files["a.jpg"] == a);
    EXPECT_TRUE(files["c.jpg"] == c);
    EXPECT_EQ(1, server.Requests(kGroup, 2));
  }
}

// Runs `hook` at each step of every finished file while it lives (made before the run,
// so that it goes after the workers).
class FinishHook {
 public:
  explicit FinishHook(std::function<void(TMsgDownloader::FinishStep, const std::string&)> hook) {
    TMsgDownloader::SetFinishHookForTests(std::move(hook));
  }
  ~FinishHook() { TMsgDownloader::SetFinishHookForTests(nullptr); }
  FinishHook(const FinishHook&) = delete;
  FinishHook& operator=(const FinishHook&) = delete;
};

// Holds the finishing thread where it waits until opened.
class Gate {
 public:
  void Wait() {
    std::unique_lock hold(mutex_);
    reached_ = true;
    changed_.notify_all();
    changed_.wait(hold, [this] { return open_; });
  }
  bool Reached() {
    std::lock_guard hold(mutex_);
    return reached_;
  }
  void Open() {
    std::lock_guard hold(mutex_);
    open_ = true;
    changed_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool reached_ = false;
  bool open_ = false;
};

// Opens the gate at the end of the scope, before the run (made earlier) joins its workers.
struct GateOpener {
  std::shared_ptr<Gate> gate;
  ~GateOpener() { gate->Open(); }
};

int32_t GroupId() {
  GroupHold hold;
  return GroupFindByName(kGroup)->id;
}

// dup.lst holds a record of `name` in `folder` (a folder of one run alone).
bool Recorded(const std::string& folder, const std::string& name) {
  const std::string path = JoinPath(folder, name);
  DupeLock();
  bool found = false;
  for (DupeRecordNode* n = DupeDatabase().First(); n != nullptr && !found; n = NextRecord(n)) {
    const DupeRecord& r = n->record;
    found = r.folder != nullptr && r.fileName != nullptr && JoinPath(r.folder, r.fileName) == path;
  }
  DupeUnlock();
  return found;
}

class DownloadFinishThreads : public DownloadPlaceThreads {
 protected:
  void SetUp() override {
    DownloadPlaceThreads::SetUp();
    DupeOptions dupes;
    dupes.enabled = true;
    DupeSetOptions(dupes);
  }
  void TearDown() override {
    DupeSetOptions(DupeOptions{});
    DownloadPlaceThreads::TearDown();
  }
};

// Seen at each step of a finished file, as a save at that moment would store it: its bytes and
// name come first, then its record, and only then may the group's place pass its articles or
// count them done.
TEST_F(DownloadFinishThreads, FileIsNamedThenRecordedThenLetGo) {
  FakeNewsServer server;
  struct Post {
    std::string name, data;
    int64_t first, last;
  };
  std::vector<Post> posts;
  for (int i = 0; i < 3; ++i) {
    Post p{"file" + std::to_string(i) + ".jpg", Picture(30 + static_cast<uint32_t>(i), 160, 120), 3 * i + 1, 3 * i + 3};
    server.Add(kGroup, YencPost(p.name, p.data, 3));
    posts.push_back(p);
  }
  ASSERT_TRUE(server.Start());
  GroupAdd(kGroup, server.Address(), "", "");
  const int32_t group = GroupId();
  struct Seen {
    TMsgDownloader::FinishStep step;
    bool named, recorded, passed;
  };
  std::mutex mutex;
  std::map<std::string, std::vector<Seen>> seen;
  std::string folder;
  FinishHook hook([&](TMsgDownloader::FinishStep step, const std::string& name) {
    const Post* post = nullptr;
    for (const Post& p : posts) post = p.name == name ? &p : post;
    ASSERT_NE(nullptr, post) << name;
    Seen s{step, false, false, false};
    s.named = test::ReadAll(JoinPath(folder, name)) == post->data;
    s.recorded = Recorded(folder, name);
    s.passed = GroupStoredPlaces()[group].pointer >= post->first;
    for (int64_t n = post->first; n <= post->last; ++n) s.passed = s.passed || GroupIsDone(group, n);
    std::lock_guard hold(mutex);
    seen[name].push_back(s);
  });
  DownloadRun run;
  run.config.threadCount = 2;
  folder = run.folder.path();
  ASSERT_TRUE(run.Run());
  run.session.reset();
  using Step = TMsgDownloader::FinishStep;
  for (const Post& p : posts) {
    SCOPED_TRACE(p.name);
    const std::vector<Seen>& steps = seen[p.name];
    ASSERT_EQ(4u, steps.size());
    const Seen want[] = {{Step::kTaken, false, false, false},
                         {Step::kNamed, true, false, false},
                         {Step::kRecorded, true, true, false}};
    for (size_t i = 0; i < std::size(want); ++i) {
      EXPECT_EQ(want[i].step, steps[i].step) << i;
      EXPECT_EQ(want[i].named, steps[i].named) << i;
      EXPECT_EQ(want[i].recorded, steps[i].recorded) << i;
      EXPECT_EQ(want[i].passed, steps[i].passed) << i;
    }
    EXPECT_EQ(Step::kLetGo, steps[3].step);
  }
  EXPECT_EQ(9, GroupStoredPlaces()[group].pointer);
  EXPECT_EQ(3u, test::FilesUnder(folder).size());
}

// A Stop, and the end of the program, wait for a file being finished: once through, it has
// its name and its record, and the group's place has passed it.
TEST_F(DownloadFinishThreads, StopAndShutDownWaitForAFileBeingFinished) {
  for (bool shutDown : {false, true}) {
    SCOPED_TRACE(shutDown ? "shut down" : "stop");
    ResetGroupTable();
    FakeNewsServer server;
    const std::string data = Picture(40, 160, 120);
    server.Add(kGroup, YencPost("held.jpg", data, 2));
    ASSERT_TRUE(server.Start());
    GroupAdd(kGroup, server.Address(), "", "");
    const int32_t group = GroupId();
    auto gate = std::make_shared<Gate>();
    FinishHook hook([gate](TMsgDownloader::FinishStep step, const std::string&) {
      if (step == TMsgDownloader::FinishStep::kNamed) gate->Wait();
    });
    DownloadRun run;
    run.config.threadCount = 1;
    GateOpener opener{gate};
    run.Begin();
    ASSERT_TRUE(test::Eventually([&] { return gate->Reached(); }));
    TMsgDownloader& worker = run.session->messageWorker(1);
    EXPECT_GT(worker.finishesOutstanding(), 0);
    if (shutDown) {
      // Its thread does not end while its file is being finished.
      EXPECT_FALSE(worker.Terminate(std::chrono::milliseconds(50)));
    } else {
      run.session->Stop();
      EXPECT_FALSE(run.session->WaitUntilDone(std::chrono::milliseconds(50)));
    }
    EXPECT_FALSE(Recorded(run.folder.path(), "held.jpg"));
    EXPECT_EQ(0, GroupStoredPlaces()[group].pointer);
    gate->Open();
    if (shutDown) {
      run.session->Terminate();
    } else {
      ASSERT_TRUE(run.session->WaitUntilDone(std::chrono::seconds(60)));
    }
    auto files = test::FilesUnder(run.folder.path());
    ASSERT_EQ(1u, files.size());  // no temporary file left
    EXPECT_TRUE(files["held.jpg"] == data);
    EXPECT_TRUE(Recorded(run.folder.path(), "held.jpg"));
    EXPECT_EQ(2, GroupStoredPlaces()[group].pointer);
  }
}

// The temporary file of a file taken up to be named, or its whole folder, is removed: an error
// row says so, nothing records it or says it was received, the group's place stays below it,
// and a restart fetches it whole. The file after it (written meanwhile, so lost with the
// folder or not) is either counted in every way or in none, and then fetched again.
TEST_F(DownloadFinishThreads, FileLostBeforeItIsNamedIsNotCountedAndIsFetchedAgain) {
  for (bool wholeFolder : {false, true}) {
    SCOPED_TRACE(wholeFolder ? "its folder" : "its temporary file");
    ResetGroupTable();
    FakeNewsServer server;
    const std::string gone = Picture(50, 160, 120), kept = Picture(51);
    server.Add(kGroup, YencPost("gone.jpg", gone, 2));
    server.Add(kGroup, YencPost("kept.jpg", kept, 1));
    ASSERT_TRUE(server.Start());
    GroupAdd(kGroup, server.Address(), "", "");
    const int32_t group = GroupId();
    test::TempDir top;
    const std::string folder = top.path() + "/files";
    FinishHook hook([&](TMsgDownloader::FinishStep step, const std::string& name) {
      if (step != TMsgDownloader::FinishStep::kTaken || name != "gone.jpg") return;
      if (wholeFolder) {
        // The worker may be making a file in it meanwhile.
        std::error_code error;
        do {
          std::filesystem::remove_all(folder, error);
        } while (error);
        return;
      }
      for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        if (entry.path().filename().string().rfind(".gone.jpg", 0) == 0) std::filesystem::remove(entry.path());
      }
    });
    bool keptCame = false;
    {
      DownloadRun run;
      run.config.threadCount = 1;
      run.config.downloadFolder = folder + "/";
      ASSERT_TRUE(run.Run());
      run.session.reset();
      const std::vector<std::string> received = run.ReceivedNames();
      keptCame = received == std::vector<std::string>{folder + "/kept.jpg"};
      EXPECT_TRUE(keptCame || received.empty());
      EXPECT_EQ(keptCame ? 2 : 1, run.MessageLogs(kLogReceived));  // the first part of gone.jpg
      bool said = false;
      for (const auto& e : run.env.status.Errors()) said |= e.message.find("gone.jpg") != std::string::npos;
      EXPECT_TRUE(said);
      EXPECT_FALSE(Recorded(folder, "gone.jpg"));
      EXPECT_EQ(keptCame, Recorded(folder, "kept.jpg"));
      EXPECT_EQ(0, GroupStoredPlaces()[group].pointer);
      EXPECT_FALSE(GroupIsDone(group, 2));
      EXPECT_EQ(keptCame, GroupIsDone(group, 3));
    }
    if (!wholeFolder) {
      EXPECT_TRUE(keptCame);
    }
    ASSERT_NO_FATAL_FAILURE(Restart());
    {
      FinishHook none(nullptr);
      DownloadRun run;
      run.config.threadCount = 1;
      run.config.downloadFolder = folder + "/";
      ASSERT_TRUE(run.Run());
    }
    auto files = test::FilesUnder(folder);
    ASSERT_EQ(2u, files.size());
    EXPECT_TRUE(files["gone.jpg"] == gone);
    EXPECT_TRUE(files["kept.jpg"] == kept);
    EXPECT_EQ(2, server.Requests(kGroup, 1));
    EXPECT_EQ(2, server.Requests(kGroup, 2));
    EXPECT_EQ(keptCame ? 1 : 2, server.Requests(kGroup, 3));
  }
}

}  // namespace
}  // namespace harlowen
