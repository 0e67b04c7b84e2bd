// The download engine against a scripted server that breaks on cue: connections cut in the
// middle of an article, logins demanded, refusals, missing articles, a full disk, Skip, two
// workers after one name, and the connection count while headers are fetched.
#include <signal.h>
#include <sys/resource.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "articles/dupe_database.h"
#include "articles/group_table.h"
#include "news/decoder_test_support.h"
#include "news/download_test_support.h"
#include "platform/temp_files.h"
#include "support/fake_news_server.h"
#include "support/uuenview_posts.h"

namespace harlowen {
namespace {

namespace fs = std::filesystem;
using test::DownloadRun;
using test::FakeConnection;
using test::FakeNewsServer;
using test::ResetGroupTable;
using test::UuenviewPost;

const char kGroup[] = "alt.binaries.test";

// The articles uuenview makes of `data` named `name`.
std::vector<std::string> Encode(const std::string& name, const std::string& data, char encoding, int lines,
                                const std::string& subject) {
  UuenviewPost post;
  post.fileName = name;
  post.data = data;
  post.encoding = encoding;
  post.linesPerPart = lines;
  post.subject = subject;
  post.group = kGroup;
  std::string error;
  auto articles = test::UuenviewArticles(post, &error);
  EXPECT_FALSE(articles.empty()) << error;
  return articles;
}

// Serves the first half of article `number`, then stalls until the client goes.
FakeNewsServer::ArticleHook HalfThenStall(int64_t number, std::atomic<bool>& halfSent) {
  return [number, &halfSent](FakeConnection& conn, const std::string&, int64_t n, int, const std::string& wire) {
    if (n != number) return false;
    conn.Send(wire.substr(0, wire.size() / 2));
    halfSent = true;
    conn.WaitForClose();
    return true;
  };
}

// Waits until the stalled article's file is being written.
void WaitUntilWriting(TMsgDownloader& worker, const std::atomic<bool>& halfSent, const std::string& want) {
  std::string name;
  while (!halfSent || name.empty() || (!want.empty() && name != want)) {
    worker.currentFile(nullptr, &name);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

class DownloadFaultThreads : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!test::HaveUuenview()) GTEST_SKIP() << "uuenview is not installed";
    ResetGroupTable();
    DupeSetOptions(DupeOptions{});
  }
  void TearDown() override { ResetGroupTable(); }
  static void AddGroup(const FakeNewsServer& server, const std::string& user = "", const std::string& password = "") {
    GroupAdd(kGroup, server.Address(), user, password);
  }
  static uint8_t StateOf(int64_t number) { return test::HeaderState(kGroup, number); }
};

// Where in an article's reply the connection is cut.
enum class Cut { kStatusLine, kHeaders, kMiddle, kBeforeEnd };

size_t CutOffset(const std::string& wire, Cut cut) {
  switch (cut) {
    case Cut::kStatusLine:
      return 5;
    case Cut::kHeaders:
      return wire.find("\r\n") + 20;
    case Cut::kMiddle:
      return wire.size() / 2;
    case Cut::kBeforeEnd:
      return wire.size() - 3;  // Everything but the final ".".
  }
  return 0;
}

TEST_F(DownloadFaultThreads, ConnectionCutMidArticleGivesOneIdenticalFileAfterTheRetry) {
  struct Case {
    char encoding;
    int lines;
    int64_t cutArticle;
    Cut cut;
  } cases[] = {
      {'y', 0, 1, Cut::kStatusLine}, {'y', 0, 1, Cut::kMiddle},      {'y', 0, 1, Cut::kBeforeEnd},
      {'y', 200, 1, Cut::kHeaders},  {'y', 200, 2, Cut::kMiddle},    {'y', 200, 3, Cut::kBeforeEnd},
      {'u', 200, 1, Cut::kMiddle},   {'u', 200, 2, Cut::kBeforeEnd}, {'u', 200, 3, Cut::kMiddle},
      {'u', 200, 3, Cut::kBeforeEnd}, {'b', 200, 2, Cut::kMiddle},   {'x', 0, 1, Cut::kBeforeEnd},
  };
  const std::string data = test::RandomBytes(60000, 7);
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(1, c.encoding) + " lines " + std::to_string(c.lines) + " cut article " +
                 std::to_string(c.cutArticle) + " at " + std::to_string(static_cast<int>(c.cut)));
    ResetGroupTable();
    FakeNewsServer server;
    auto articles = Encode("cut.bin", data, c.encoding, c.lines, "cut test");
    ASSERT_GE(static_cast<int64_t>(articles.size()), c.cutArticle);
    server.Add(kGroup, articles);
    server.onArticle = [&c](FakeConnection& conn, const std::string&, int64_t number, int attempt,
                            const std::string& wire) {
      if (number != c.cutArticle || attempt != 1) return false;
      conn.Send(wire.substr(0, CutOffset(wire, c.cut)));
      conn.Close();
      return true;
    };
    ASSERT_TRUE(server.Start());
    AddGroup(server);
    DownloadRun run;
    run.config.threadCount = 1;
    ASSERT_TRUE(run.Run());
    auto files = test::FilesUnder(run.folder.path());
    ASSERT_EQ(1u, files.size());
    EXPECT_TRUE(files["cut.bin"] == data);
    EXPECT_EQ(1u, run.env.status.ReceivedFiles().size());
    EXPECT_EQ(static_cast<int>(articles.size()), run.MessageLogs(1));
    EXPECT_EQ(1, run.env.status.Total(kStatTryAgain));
    EXPECT_EQ(2, server.Requests(kGroup, c.cutArticle));
    EXPECT_EQ(0, run.MessageLogs(4));
  }
}

TEST_F(DownloadFaultThreads, LoginWhenTheServerAsksForIt) {
  FakeNewsServer server;
  const std::string data = test::RandomBytes(20000, 8);
  server.Add(kGroup, Encode("login.bin", data, 'y', 0, "login"));
  server.user = "reader";
  server.password = "secret";
  ASSERT_TRUE(server.Start());
  AddGroup(server, "reader", "secret");
  DownloadRun run;
  ASSERT_TRUE(run.Run());
  EXPECT_TRUE(test::FilesUnder(run.folder.path())["login.bin"] == data);
  auto commands = server.Commands();
  EXPECT_NE(commands.end(), std::find(commands.begin(), commands.end(), "AUTHINFO USER reader"));
  EXPECT_TRUE(run.env.status.Errors().empty());
}

TEST_F(DownloadFaultThreads, RefusedGreetingIsReportedAndNeverCountsAsReceived) {
  // The header worker's connection is served; the message worker's first three are refused.
  FakeNewsServer server;
  const std::string data = test::RandomBytes(20000, 9);
  server.Add(kGroup, Encode("refused.bin", data, 'y', 0, "refused"));
  server.greeting = [](int index) {
    return index >= 1 && index <= 3 ? std::string("502 too many connections") : std::string("200 welcome");
  };
  ASSERT_TRUE(server.Start());
  AddGroup(server);
  DownloadRun run;
  run.config.threadCount = 1;
  ASSERT_TRUE(run.Run());
  EXPECT_TRUE(test::FilesUnder(run.folder.path())["refused.bin"] == data);
  int refusals = 0;
  for (const auto& e : run.env.status.Errors()) refusals += e.code == 502 && e.phase == "connectMessage";
  EXPECT_EQ(3, refusals);
  EXPECT_EQ(3, run.env.status.Total(kStatConnectionsRefused));
  EXPECT_EQ(1, run.MessageLogs(1));
  EXPECT_EQ(1u, run.env.status.ReceivedFiles().size());
}

TEST_F(DownloadFaultThreads, AlwaysRefusedThenStoppedLeavesTheArticleFailed) {
  FakeNewsServer server;
  server.Add(kGroup, Encode("never.bin", test::RandomBytes(5000, 10), 'y', 0, "never"));
  server.greeting = [](int index) { return index == 0 ? std::string("200 welcome") : std::string("502 go away"); };
  ASSERT_TRUE(server.Start());
  AddGroup(server);
  DupeOptions dupes;
  dupes.enabled = true;
  DupeSetOptions(dupes);
  const int64_t records = DupeDatabase().Count();
  DownloadRun run;
  run.config.threadCount = 1;
  run.Begin();
  while (run.env.status.Total(kStatConnectionsRefused) < 5) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  run.session->Stop();
  TMsgDownloader& worker = run.session->messageWorker(1);
  while (worker.inBlock.load() || worker.state.load() != kStateStopped)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_EQ(0, run.MessageLogs(1));
  EXPECT_TRUE(run.env.status.ReceivedFiles().empty());
  EXPECT_NE(0, StateOf(1) & kHeaderFailed);
  EXPECT_EQ(0, StateOf(1) & kHeaderDownloaded);
  EXPECT_EQ(records, DupeDatabase().Count());  // Not recorded as a post without a file either.
}

TEST_F(DownloadFaultThreads, MissingPartAbortsTheSetAndLeavesNoFile) {
  for (char encoding : {'u', 'y'}) {
    SCOPED_TRACE(std::string(1, encoding));
    ResetGroupTable();
    FakeNewsServer server;
    auto articles = Encode("gap.bin", test::RandomBytes(60000, 11), encoding, 200, "gap");
    ASSERT_GE(articles.size(), 3u);
    server.Add(kGroup, articles);
    server.onArticle = [](FakeConnection& conn, const std::string&, int64_t number, int, const std::string&) {
      if (number != 2) return false;
      conn.Send("430 no such article\r\n");
      return true;
    };
    ASSERT_TRUE(server.Start());
    AddGroup(server);
    DownloadRun run;
    ASSERT_TRUE(run.Run());
    EXPECT_TRUE(test::FilesUnder(run.folder.path()).empty());
    EXPECT_TRUE(run.env.status.ReceivedFiles().empty());
    EXPECT_EQ(0, server.Requests(kGroup, 3));
    EXPECT_EQ(1, run.env.status.Total(kStatAbortedFailedPieces));
    EXPECT_EQ(1, run.MessageLogs(4));  // The first part's file: deleted, not terminated.
    bool reported = false;
    for (const auto& e : run.env.status.Errors()) reported |= e.code == 430 && e.phase == "getMessage";
    EXPECT_TRUE(reported);
    EXPECT_NE(0, StateOf(2) & kHeaderFailed);
    EXPECT_NE(0, StateOf(3) & kHeaderMultiAbort);
  }
}

TEST_F(DownloadFaultThreads, FullDiskIsAnErrorAndNoRecordedFile) {
  for (bool deleteNotTerminated : {true, false}) {
    SCOPED_TRACE(deleteNotTerminated ? "delete" : "keep");
    ResetGroupTable();
    FakeNewsServer server;
    const std::string data = test::RandomBytes(60000, 12);
    server.Add(kGroup, Encode("full.bin", data, 'y', 0, "full disk"));
    ASSERT_TRUE(server.Start());
    AddGroup(server);
    DupeOptions dupes;
    dupes.enabled = true;
    dupes.byContents = true;
    DupeSetOptions(dupes);
    const int64_t records = DupeDatabase().Count();
    DownloadRun run;
    run.config.deleteNotTerminated = deleteNotTerminated;
    run.config.threadCount = 1;
    // Files may not grow past 20000 bytes; the write fails (EFBIG) instead of killing us.
    struct sigaction ignore {};
    struct sigaction old {};
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGXFSZ, &ignore, &old);
    rlimit limit{};
    getrlimit(RLIMIT_FSIZE, &limit);
    rlimit small = limit;
    small.rlim_cur = 20000;
    setrlimit(RLIMIT_FSIZE, &small);
    bool done = run.Run();
    setrlimit(RLIMIT_FSIZE, &limit);
    sigaction(SIGXFSZ, &old, nullptr);
    ASSERT_TRUE(done);

    bool reported = false;
    for (const auto& e : run.env.status.Errors()) reported |= e.phase == "write";
    EXPECT_TRUE(reported);
    EXPECT_TRUE(run.env.status.ReceivedFiles().empty());
    EXPECT_EQ(0, run.MessageLogs(1));
    EXPECT_EQ(records, DupeDatabase().Count());
    auto files = test::FilesUnder(run.folder.path());
    if (deleteNotTerminated) {
      EXPECT_TRUE(files.empty());
    } else {
      ASSERT_EQ(1u, files.size());  // Kept as it is, not recorded.
      EXPECT_LT(files["full.bin"].size(), data.size());
    }
  }
}

TEST_F(DownloadFaultThreads, SkipDuringAReadAbandonsTheArticleWithoutARetry) {
  FakeNewsServer server;
  const std::string other = test::RandomBytes(20000, 14);
  server.Add(kGroup, Encode("skipped.bin", test::RandomBytes(60000, 13), 'y', 0, "to be skipped"));
  server.Add(kGroup, Encode("other.bin", other, 'y', 0, "another post"));
  std::atomic<bool> halfSent{false};
  server.onArticle = HalfThenStall(1, halfSent);
  ASSERT_TRUE(server.Start());
  AddGroup(server);
  DownloadRun run;
  run.config.threadCount = 1;
  run.Begin();
  TMsgDownloader& worker = run.session->messageWorker(1);
  // Skip once the file is being written.
  WaitUntilWriting(worker, halfSent, "");
  worker.requestSkip();
  ASSERT_TRUE(run.session->WaitUntilDone(std::chrono::seconds(60)));
  EXPECT_EQ(1, server.Requests(kGroup, 1));
  EXPECT_EQ(0, run.env.status.Total(kStatTryAgain));
  auto files = test::FilesUnder(run.folder.path());
  EXPECT_EQ(0u, files.count("skipped.bin"));
  EXPECT_TRUE(files["other.bin"] == other);
  ASSERT_EQ(1u, run.env.status.ReceivedFiles().size());
  EXPECT_EQ("other.bin", run.env.status.ReceivedFiles()[0].fileName);
  EXPECT_NE(0, StateOf(1) & kHeaderDownloaded);  // Given up on purpose: done with.
  EXPECT_EQ(0, StateOf(1) & kHeaderFailed);
}

TEST_F(DownloadFaultThreads, EndOfTheProgramDuringAnArticleKeepsItForTheNextRun) {
  FakeNewsServer server;
  const std::string done = test::RandomBytes(20000, 15);
  server.Add(kGroup, Encode("done.bin", done, 'y', 0, "a whole post"));
  server.Add(kGroup, Encode("cut.bin", test::RandomBytes(60000, 16), 'y', 0, "cut short"));
  std::atomic<bool> halfSent{false};
  server.onArticle = HalfThenStall(2, halfSent);
  ASSERT_TRUE(server.Start());
  AddGroup(server);
  DownloadRun run;
  run.config.threadCount = 1;
  run.Begin();
  WaitUntilWriting(run.session->messageWorker(1), halfSent, "cut.bin");
  run.session->Terminate();

  // Neither deleted as not terminated nor reported: waiting under its temporary name, with the
  // stored pointer below it.
  auto files = test::FilesUnder(run.folder.path());
  EXPECT_TRUE(files["done.bin"] == done);
  EXPECT_EQ(0u, files.count("cut.bin"));
  ASSERT_EQ(2u, files.size());
  auto waiting = std::find_if(files.begin(), files.end(), [](const auto& f) { return IsTempFileName(f.first); });
  ASSERT_NE(files.end(), waiting);
  EXPECT_EQ("cut.bin", TempTargetName(waiting->first));
  EXPECT_EQ(0, run.MessageLogs(kLogNotTerminated));
  EXPECT_TRUE(run.env.status.Errors().empty()) << run.env.status.Errors().front().message;
  GroupLock();
  const int32_t id = GroupFindByName(kGroup)->id;
  GroupUnlock();
  EXPECT_EQ(1, GroupStoredPointers()[id]);
}

TEST_F(DownloadFaultThreads, TwoWorkersRacingForOneNameGetTwoFiles) {
  FakeNewsServer server;
  const std::string first = test::RandomBytes(30000, 15), second = test::RandomBytes(30000, 16);
  server.Add(kGroup, Encode("same.bin", first, 'y', 0, "first of two"));
  server.Add(kGroup, Encode("same.bin", second, 'y', 0, "second of two"));
  // Neither article goes out before both were asked for, so the two files start together.
  std::mutex mutex;
  std::condition_variable cv;
  int asked = 0;
  server.onArticle = [&](FakeConnection& conn, const std::string&, int64_t, int, const std::string& wire) {
    std::unique_lock lock(mutex);
    ++asked;
    cv.notify_all();
    cv.wait_for(lock, std::chrono::seconds(10), [&] { return asked >= 2; });
    lock.unlock();
    conn.Send(wire);
    return true;
  };
  ASSERT_TRUE(server.Start());
  AddGroup(server);
  DownloadRun run;
  run.config.threadCount = 2;
  ASSERT_TRUE(run.Run());
  auto files = test::FilesUnder(run.folder.path());
  ASSERT_EQ(2u, files.size());
  ASSERT_EQ(1u, files.count("same.bin"));
  ASSERT_EQ(1u, files.count("same(1).bin"));
  EXPECT_EQ((std::set<std::string>{first, second}), (std::set<std::string>{files["same.bin"], files["same(1).bin"]}));
  EXPECT_EQ(2u, run.env.status.ReceivedFiles().size());
}

TEST_F(DownloadFaultThreads, ConnectionCountNeverExceedsTheSettingWhileHeadersAreFetched) {
  for (int allowed : {1, 2, 3}) {
    SCOPED_TRACE(allowed);
    ResetGroupTable();
    FakeNewsServer server;
    for (int i = 0; i < 12; ++i)
      server.Add(kGroup, Encode("p" + std::to_string(i) + ".bin", test::RandomBytes(3000, 20u + static_cast<uint32_t>(i)),
                                'y', 0, "post " + std::to_string(i)));
    server.onArticle = [](FakeConnection& conn, const std::string&, int64_t, int, const std::string& wire) {
      std::this_thread::sleep_for(std::chrono::milliseconds(15));
      conn.Send(wire);
      return true;
    };
    ASSERT_TRUE(server.Start());
    AddGroup(server);
    DownloadRun run;
    run.config.threadCount = allowed;
    run.Begin();
    // Header passes while the message workers hold their connections.
    for (int pass = 0; pass < 4; ++pass) {
      std::this_thread::sleep_for(std::chrono::milliseconds(25));
      GroupClearAllScanned();
      run.session->header().rescanNow();
    }
    ASSERT_TRUE(run.session->WaitUntilDone(std::chrono::seconds(60)));
    EXPECT_EQ(12u, test::FilesUnder(run.folder.path()).size());
    EXPECT_LE(server.MaxOpen(), allowed);
    EXPECT_GE(run.session->header().scanningPasses.load(), 2);
  }
}

TEST_F(DownloadFaultThreads, ExploitInAMultiPartYencFileDeletesItAndForgetsTheFile) {
  // A JPEG start, then a comment marker whose length is 0, in the first of three parts.
  std::string data = "\xFF\xD8" + test::RandomBytes(10000, 30);
  for (size_t i = 0; i + 1 < data.size(); ++i)
    if (data[i] == '\xFF' && data[i + 1] == '\xFE') data[i + 1] = 'x';
  data += std::string("\xFF\xFE\x00\x00", 4) + test::RandomBytes(60000, 31);
  FakeNewsServer server;
  auto articles = Encode("bad.jpg", data, 'y', 200, "bad picture");
  ASSERT_GE(articles.size(), 3u);
  server.Add(kGroup, articles);
  ASSERT_TRUE(server.Start());
  AddGroup(server);
  DownloadRun run;
  ASSERT_TRUE(run.Run());
  EXPECT_TRUE(test::FilesUnder(run.folder.path()).empty());
  EXPECT_EQ(1, run.MessageLogs(8));
  EXPECT_EQ(1, run.env.status.Total(kStatJpegExploits));
  EXPECT_TRUE(run.env.status.ReceivedFiles().empty());
  EXPECT_TRUE(run.Logged("multipart yenc: part out of sequence cur=2, last=-1"));
}

TEST_F(DownloadFaultThreads, ShortSinglePartYencIsNotTerminated) {
  auto articles = Encode("short.bin", test::RandomBytes(20000, 40), 'y', 0, "short");
  ASSERT_EQ(1u, articles.size());
  // Drop the last ten data lines before "=yend".
  std::string& a = articles[0];
  size_t end = a.rfind("=yend");
  size_t cut = end;
  for (int i = 0; i < 10; ++i) cut = a.rfind('\n', cut - 2) + 1;
  a.erase(cut, end - cut);
  FakeNewsServer server;
  server.Add(kGroup, articles);
  ASSERT_TRUE(server.Start());
  AddGroup(server);
  DownloadRun run;
  ASSERT_TRUE(run.Run());
  EXPECT_TRUE(test::FilesUnder(run.folder.path()).empty());
  EXPECT_EQ(1, run.MessageLogs(4));
  EXPECT_TRUE(run.env.status.ReceivedFiles().empty());
}

}  // namespace
}  // namespace harlowen
