// What a group's place keeps across a stop and a restart: an article finished above a place
// held below it is not fetched again (pick and choose, a full disk), and one whose file was cut
// off by a hard stop is fetched again by the next Start of the same run.
#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "articles/group_table.h"
#include "articles/picked_list.h"
#include "news/decoder_test_support.h"
#include "news/download_test_support.h"
#include "support/eventually.h"
#include "support/fake_news_server.h"
#include "support/jpeg_maker.h"
#include "support/picked_groups.h"
#include "support/temp_dir.h"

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
  std::atomic<bool> halfSent{false};
  // The first time part 3 is asked for, half of it, then nothing until the client goes.
  server.onArticle = [&halfSent](FakeConnection& c, const std::string&, int64_t number, int attempt,
                                 const std::string& wire) {
    if (number != 3 || attempt != 1) return false;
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

// Article by article, a stop between two parts of a post leaves its file waiting for the rest;
// Start fetches the post again from its first part, and it comes whole.
TEST_F(DownloadPlaceThreads, StopBetweenThePartsOfAPostInArticleOrderThenStartBringsItWhole) {
  FakeNewsServer server;
  const std::string data = Picture(9, 320, 240);
  server.Add(kGroup, YencPost("seq.jpg", data, 4));
  std::atomic<TMsgDownloader*> worker{nullptr};
  std::atomic<bool> asked{false};
  server.onArticle = [&](FakeConnection&, const std::string&, int64_t number, int attempt, const std::string&) {
    if (number == 2 && attempt == 1) {
      worker.load()->stopRequested = true;  // carried out once the article is done with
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
  ASSERT_TRUE(test::Eventually([&] { return asked.load() && worker.load()->stopped.load(); }));
  ASSERT_EQ(0, server.Requests(kGroup, 3));

  run.session->Start();
  ASSERT_TRUE(run.session->WaitUntilDone(std::chrono::seconds(60)));
  auto files = test::FilesUnder(run.folder.path());
  ASSERT_EQ(1u, files.size());
  EXPECT_TRUE(files["seq.jpg"] == data) << files["seq.jpg"].size() << " of " << data.size();
}

// While the last part of a post comes, another program puts a link in place of its temporary
// file: the file cannot be given its name, and after a restart every part is fetched again, so
// the post comes whole.
TEST_F(DownloadPlaceThreads, FileThatCouldNotBeNamedIsFetchedWholeAfterARestart) {
  FakeNewsServer server;
  const std::string data = Picture(8, 160, 120);
  server.Add(kGroup, YencPost("lost.jpg", data, 4));
  test::TempDir elsewhere;
  elsewhere.Write("other", data);  // as long as the post says, so the file looks complete
  std::string folder;
  std::atomic<bool> swapped{false};
  // Half of part 4; then its file (open again to take the part) is swapped; then the rest.
  server.onArticle = [&](FakeConnection& c, const std::string&, int64_t number, int attempt, const std::string& wire) {
    if (number != 4 || attempt != 1) return false;
    c.Send(wire.substr(0, wire.size() / 2));
    test::Eventually([&] {
      std::error_code error;
      for (const auto& fd : std::filesystem::directory_iterator("/proc/self/fd", error)) {
        const std::string target = std::filesystem::read_symlink(fd.path(), error).string();
        if (target.rfind(folder + "/.", 0) == 0 && ::unlink(target.c_str()) == 0) {
          swapped = ::symlink((elsewhere.path() + "/other").c_str(), target.c_str()) == 0;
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
    ASSERT_TRUE(run.Run());
    run.session.reset();
    ASSERT_TRUE(swapped.load());
    EXPECT_EQ(0u, test::FilesUnder(run.folder.path()).count("lost.jpg"));
    EXPECT_FALSE(run.env.status.Errors().empty());  // the name could not be given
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

}  // namespace
}  // namespace harlowen
