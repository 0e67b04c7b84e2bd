// The download engine against a scripted server that breaks on cue: connections cut in the
// middle of an article, logins demanded, refusals, missing articles, a server gone in the middle
// of a run, a full disk, Skip, two workers after one name, and the connection count while
// headers are fetched.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "articles/dupe_database.h"
#include "articles/group_table.h"
#include "news/decoder.h"
#include "news/decoder_test_support.h"
#include "news/download_test_support.h"
#include "platform/file_utils.h"
#include "platform/temp_files.h"
#include "support/eventually.h"
#include "support/fake_news_server.h"
#include "support/refused_port.h"
#include "support/temp_dir.h"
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
  // The run's session, made now so that `line` (made before the run, so that it outlives its
  // workers) records the status line below the panels (the header worker's) from the Start on.
  static void WatchStatusLine(DownloadRun& run, test::RecordingHeaderView& line) {
    run.session = std::make_unique<TDownloadSession>(run.env.Services());
    line.Attach(run.session->header());
  }
  // Turns the duplicate database on; answers the records it holds now.
  static int64_t RecordInDupeDatabase(bool byContents = false) {
    DupeOptions dupes;
    dupes.enabled = true;
    dupes.byContents = byContents;
    DupeSetOptions(dupes);
    return DupeDatabase().Count();
  }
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
    // A later part is asked for ahead: its cut may show before its reply is read, and the
    // connection is then dropped and the part asked for again at once, without the pause.
    if (c.cutArticle == 1) {
      EXPECT_EQ(1, run.env.status.Total(kStatTryAgain));
    } else {
      EXPECT_GE(1, run.env.status.Total(kStatTryAgain));
    }
    EXPECT_EQ(2, server.Requests(kGroup, c.cutArticle));
    EXPECT_EQ(0, run.MessageLogs(4));
    if (c.cutArticle == 1 && (c.cut == Cut::kMiddle || c.cut == Cut::kBeforeEnd)) {
      EXPECT_TRUE(run.Logged("Removed the partial file " + run.folder.path() + "/cut.bin before the retry"));
    }
  }
}

// The next part of a set is asked for before the reply in hand is read: the server holds both
// commands when it cuts the first reply, or when it refuses the second article. Replies are
// matched to their articles in order; after the cut nothing half-read counts.
TEST_F(DownloadFaultThreads, TwoCommandsInFlightCutOrRefusedInOrder) {
  const std::string data = test::RandomBytes(60000, 12);
  for (bool cut : {true, false}) {
    SCOPED_TRACE(cut ? "cut in the first reply" : "second article gone");
    ResetGroupTable();
    FakeNewsServer server;
    auto articles = Encode("ahead.bin", data, 'y', 200, "ahead");
    ASSERT_EQ(3u, articles.size());
    server.Add(kGroup, articles);
    std::mutex mutex;
    std::string second;
    server.onArticle = [&, cut](FakeConnection& conn, const std::string&, int64_t number, int attempt,
                                const std::string& wire) {
      if (number != 1 || attempt != 1) return false;
      std::optional<std::string> next = conn.ReadLine();
      {
        std::lock_guard hold(mutex);
        second = next.value_or("");
      }
      if (cut) {
        conn.Send(wire.substr(0, wire.size() / 2));
        conn.Close();
      } else {
        conn.Send(wire + "430 no such article\r\n");
      }
      return true;
    };
    ASSERT_TRUE(server.Start());
    AddGroup(server);
    DownloadRun run;
    run.config.threadCount = 1;
    run.config.deleteFailedPart = false;
    ASSERT_TRUE(run.Run());
    {
      std::lock_guard hold(mutex);
      EXPECT_EQ("article 2", second);
    }
    const int parts = static_cast<int>(articles.size());
    auto files = test::FilesUnder(run.folder.path());
    if (cut) {
      ASSERT_EQ(1u, files.size());
      EXPECT_TRUE(files["ahead.bin"] == data);
      EXPECT_EQ(1, run.env.status.Total(kStatTryAgain));
      EXPECT_EQ(2, server.Requests(kGroup, 1));
      EXPECT_EQ(parts, run.MessageLogs(kLogReceived));
      EXPECT_NE(0, StateOf(2) & kHeaderDownloaded);
    } else {
      // Part 2 is gone; part 1 and part 3 came whole, each matched to its own reply.
      EXPECT_TRUE(files.empty());
      EXPECT_EQ(1, run.MessageLogs(kLogReceived));
      EXPECT_TRUE(run.Logged("multipart yenc: part out of sequence cur=3, last=-1"));
      EXPECT_EQ(1, run.MessageLogs(kLogNotTerminated));
      EXPECT_EQ(0, run.env.status.Total(kStatTryAgain));
      EXPECT_NE(0, StateOf(2) & kHeaderFailed);
      EXPECT_EQ(0, StateOf(2) & kHeaderDownloaded);
      EXPECT_NE(0, StateOf(3) & kHeaderDownloaded);
      bool reported = false;
      for (const auto& e : run.env.status.Errors()) reported |= e.code == 430 && e.phase == "getMessage";
      EXPECT_TRUE(reported);
    }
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
  const int64_t records = RecordInDupeDatabase();
  DownloadRun run;
  run.config.threadCount = 1;
  run.Begin();
  while (run.env.status.Total(kStatConnectionsRefused) < 5) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  // Time stands still on the workers' clock, every worker is held (worker 1 in a retry pause):
  // the Stop itself must end the pause.
  run.env.clock.SetWakeOnly(true);
  ASSERT_TRUE(test::Eventually([&] { return run.env.clock.Held() == TDownloadSession::kMessageWorkers + 1; }));
  run.session->Stop();
  TMsgDownloader& worker = run.session->messageWorker(1);
  ASSERT_TRUE(test::Eventually([&] { return !worker.inBlock.load() && worker.state.load() == kStateStopped; }));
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
    // The next part may have been asked for ahead; it is never taken, nor any part after it.
    EXPECT_EQ(0, server.Requests(kGroup, 4));
    EXPECT_EQ(0, StateOf(3) & kHeaderDownloaded);
    EXPECT_EQ(1, run.env.status.Total(kStatAbortedFailedPieces));
    EXPECT_EQ(1, run.MessageLogs(4));  // The first part's file: deleted, not terminated.
    bool reported = false;
    for (const auto& e : run.env.status.Errors()) reported |= e.code == 430 && e.phase == "getMessage";
    EXPECT_TRUE(reported);
    EXPECT_NE(0, StateOf(2) & kHeaderFailed);
    EXPECT_NE(0, StateOf(3) & kHeaderMultiAbort);
  }
}

// Only an article the server says is gone lets the stored pointer pass it; one refused for a
// reason that may pass keeps it below, for the next run.
TEST_F(DownloadFaultThreads, OnlyAGoneArticleLetsTheStoredPointerPass) {
  struct Case {
    const char* reply;
    int64_t stored;
  } cases[] = {
      {"430 no such article", 3},
      {"423 no article with that number", 3},
      {"436 try again later", 1},
      {"403 internal fault", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reply);
    ResetGroupTable();
    FakeNewsServer server;
    for (int i = 1; i <= 3; ++i)
      server.Add(kGroup, Encode("p" + std::to_string(i) + ".bin", test::RandomBytes(3000, 20 + i), 'y', 0,
                                "post " + std::to_string(i)));
    const std::string reply = std::string(c.reply) + "\r\n";
    server.onArticle = [reply](FakeConnection& conn, const std::string&, int64_t number, int, const std::string&) {
      if (number != 2) return false;
      conn.Send(reply);
      return true;
    };
    ASSERT_TRUE(server.Start());
    AddGroup(server);
    DownloadRun run;
    run.config.threadCount = 1;
    ASSERT_TRUE(run.Run());
    auto files = test::FilesUnder(run.folder.path());
    EXPECT_EQ(1u, files.count("p1.bin"));
    EXPECT_EQ(1u, files.count("p3.bin"));
    EXPECT_NE(0, StateOf(2) & kHeaderFailed);
    GroupLock();
    const int32_t id = GroupFindByName(kGroup)->id;
    GroupUnlock();
    EXPECT_EQ(c.stored, GroupStoredPointers()[id]);
    EXPECT_EQ(c.stored != 3, !run.session->Unfinished().empty());
  }
}

// The server gone in the middle of a run (the connection cut, every new one refused): the posts
// left are said below the panels and in the idle panels in place of "(idle)", which would say
// that everything new was fetched. Once the server is back, Start fetches them; scanning
// continually, so does the next scan that reaches it.
TEST_F(DownloadFaultThreads, ServerGoneMidRunSaysWhatIsLeftAndFetchesItOnceBack) {
  constexpr int kPosts = 6;
  for (bool keepScanning : {false, true}) {
    SCOPED_TRACE(keepScanning ? "keep scanning" : "scan once");
    ResetGroupTable();
    FakeNewsServer server;
    std::map<std::string, std::string> posted;
    for (int i = 1; i <= kPosts; ++i) {
      const std::string name = "gone" + std::to_string(i) + ".bin";
      posted[name] = test::RandomBytes(4000, 40 + static_cast<uint32_t>(i));
      server.Add(kGroup, Encode(name, posted[name], 'y', 0, "gone " + std::to_string(i)));
    }
    const test::RefusedPort refused;
    ASSERT_NE(0, refused.Port());
    auto serveFrom = [](const std::string& address) {
      GroupHold hold;
      GroupSetServer(GroupFindByName(kGroup), address, "", "");
    };
    std::atomic<bool> gone{false};
    server.onArticle = [&](FakeConnection& conn, const std::string&, int64_t number, int, const std::string&) {
      if (number != 3 || gone.exchange(true)) return false;
      serveFrom(refused.Address());
      conn.Close();
      return true;
    };
    ASSERT_TRUE(server.Start());
    AddGroup(server);
    test::RecordingHeaderView line;  // outlive the run's workers
    test::RecordingPanel panel;
    DownloadRun run;
    run.config.threadCount = 1;
    run.config.continuallyScan = keepScanning;
    WatchStatusLine(run, line);
    run.session->messageWorker(1).setPanel(&panel);
    ASSERT_TRUE(run.Run());

    const std::string failure = "Cannot connect to " + refused.Address() + ": Connection refused";
    EXPECT_TRUE(test::Eventually([&] { return line.status.Last() == failure + "\n" + kPostsLeftAdvice; }))
        << line.status.Last();
    EXPECT_TRUE(test::Eventually([&] { return panel.urls.Last() == kPostsLeftAdvice; })) << panel.urls.Last();
    EXPECT_EQ(failure, panel.contents.Last());
    EXPECT_LT(run.env.status.ReceivedFiles().size(), static_cast<size_t>(kPosts));
    EXPECT_EQ(0, server.Requests(kGroup, 4));

    serveFrom(server.Address());
    THeaderDownloader& header = run.session->header();
    if (!keepScanning) {
      // Left for Start: two rescans' worth of cycles go by without a request.
      const int64_t cycles = header.passesEnded.load();
      ASSERT_TRUE(test::Eventually(
          [&] { return header.passesEnded.load() > cycles + 2 * THeaderDownloader::kRescanCycles; }));
      EXPECT_EQ(0, server.Requests(kGroup, 4));
      EXPECT_EQ(failure + "\n" + kPostsLeftAdvice, line.status.Last());
      run.session->Start();
      ASSERT_TRUE(run.session->WaitUntilDone(std::chrono::seconds(60)));
    }
    EXPECT_TRUE(test::Eventually([&] { return run.env.status.ReceivedFiles().size() == kPosts; }))
        << run.env.status.ReceivedFiles().size();
    EXPECT_TRUE(test::Eventually([&] { return line.status.Last() == "(idle)"; })) << line.status.Last();
    EXPECT_TRUE(test::Eventually([&] { return panel.urls.Last() == "(idle)"; })) << panel.urls.Last();
    EXPECT_FALSE(PostsLeft());
    EXPECT_TRUE(test::FilesUnder(run.folder.path()) == posted);
    for (int i = 4; i <= kPosts; ++i) EXPECT_EQ(1, server.Requests(kGroup, i)) << i;
  }
}

// A full disk stops the download: one error row, no file (even where files not terminated are
// kept), no record, no row per post, and the stored pointer below the first article.
TEST_F(DownloadFaultThreads, FullDiskStopsTheDownloadAndHoldsThePointer) {
  for (bool deleteNotTerminated : {true, false}) {
    SCOPED_TRACE(deleteNotTerminated ? "delete" : "keep");
    ResetGroupTable();
    FakeNewsServer server;
    const std::string data = test::RandomBytes(60000, 12);
    server.Add(kGroup, Encode("full.bin", data, 'y', 0, "full disk"));
    server.Add(kGroup, Encode("next.bin", test::RandomBytes(60000, 15), 'y', 0, "after it"));
    ASSERT_TRUE(server.Start());
    AddGroup(server);
    const int64_t records = RecordInDupeDatabase(true);
    test::RecordingHeaderView line;  // outlives the run's workers
    DownloadRun run;
    run.config.deleteNotTerminated = deleteNotTerminated;
    run.config.threadCount = 1;
    WatchStatusLine(run, line);
    bool done = false;
    {
      test::FileSizeLimit full(20000);
      done = run.Run();
    }
    ASSERT_TRUE(done);

    auto errors = run.env.status.Errors();
    ASSERT_EQ(1u, errors.size());
    EXPECT_EQ("write", errors[0].phase);
    const std::string stopped =
        "Downloading stopped: the download folder " + run.folder.path() + "/ cannot be written (File too large)";
    EXPECT_EQ(stopped, errors[0].message);
    // Said below the panels too, where a failed connection is said.
    EXPECT_TRUE(test::Eventually([&] { return line.status.Last() == stopped; })) << line.status.Last();
    EXPECT_TRUE(run.env.status.ReceivedFiles().empty());
    // The file cut short is named, and said to be deleted.
    auto logs = run.env.status.MessageLogs();
    ASSERT_EQ(1u, logs.size());
    EXPECT_EQ(kLogNotTerminated, logs[0].code);
    EXPECT_EQ("full.bin", logs[0].fileName);
    EXPECT_EQ(records, DupeDatabase().Count());
    EXPECT_TRUE(test::FilesUnder(run.folder.path()).empty());
    EXPECT_EQ(0, server.Requests(kGroup, 2));  // Stopped: the next post is left alone.
    EXPECT_TRUE(run.session->messageWorker(1).stopped.load());
    GroupLock();
    const int32_t id = GroupFindByName(kGroup)->id;
    GroupUnlock();
    EXPECT_EQ(0, GroupStoredPointers()[id]);
    EXPECT_FALSE(run.session->Unfinished().empty());
  }
}

// A download folder that is no folder to write in stops the download as a read-only one does:
// once, at the first post, with one error row naming the folder and the reason, shown below
// the panels as well; no row per post, and the stored pointer below the first article.
TEST_F(DownloadFaultThreads, UnusableFolderStopsTheDownloadOnceAndSaysWhy) {
  struct Case {
    const char* what;
    std::function<std::string(const test::TempDir& top)> make;  // answers the download folder
    int classify;
    std::string shown;  // the folder named, below the download folder
    const char* reason;
  } cases[] = {
      {"a plain file",
       [](const test::TempDir& top) {
         top.Write("pictures", "not a folder");
         return top.File("pictures") + "/";
       },
       0, "", "Not a directory"},
      {"a file where the group's folder goes",
       [](const test::TempDir& top) {
         top.Write("test", "not a folder");
         return top.path() + "/";
       },
       2, "test/", "Not a directory"},
      {"a link to nothing",
       [](const test::TempDir& top) {
         EXPECT_EQ(0, ::symlink(top.File("gone").c_str(), top.File("pictures").c_str()));
         return top.File("pictures") + "/";
       },
       0, "", "No such file or directory"},
      {"a link to itself",
       [](const test::TempDir& top) {
         EXPECT_EQ(0, ::symlink("pictures", top.File("pictures").c_str()));
         return top.File("pictures") + "/";
       },
       0, "", "Too many levels of symbolic links"},
      {"a path that leaves no room for a name",
       [](const test::TempDir& top) {
         const std::string deep = top.File(std::string(TDecoder::kMaxPathLength - 8 - top.path().size(), 'd'));
         EXPECT_EQ(0, ::mkdir(deep.c_str(), 0755));
         return deep + "/";
       },
       0, "", "File name too long"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ResetGroupTable();
    FakeNewsServer server;
    server.Add(kGroup, Encode("first.bin", test::RandomBytes(20000, 17), 'y', 0, "first post"));
    server.Add(kGroup, Encode("second.bin", test::RandomBytes(20000, 18), 'y', 0, "second post"));
    ASSERT_TRUE(server.Start());
    AddGroup(server);
    test::TempDir top;
    test::RecordingHeaderView line;  // outlives the run's workers
    DownloadRun run;
    run.config.threadCount = 1;
    run.config.classify = c.classify;
    run.config.downloadFolder = c.make(top);
    WatchStatusLine(run, line);
    ASSERT_TRUE(run.Run());

    const std::string stopped = "Downloading stopped: the download folder " + run.config.downloadFolder + c.shown +
                                " cannot be used (" + c.reason + ")";
    auto errors = run.env.status.Errors();
    ASSERT_EQ(1u, errors.size());
    EXPECT_EQ("write", errors[0].phase);
    EXPECT_EQ(stopped, errors[0].message);
    EXPECT_TRUE(test::Eventually([&] { return line.status.Last() == stopped; })) << line.status.Last();
    EXPECT_TRUE(run.env.status.MessageLogs().empty());
    EXPECT_TRUE(run.env.status.ReceivedFiles().empty());
    EXPECT_EQ(0, server.Requests(kGroup, 2));
    EXPECT_TRUE(run.session->messageWorker(1).stopped.load());
    GroupLock();
    const int32_t id = GroupFindByName(kGroup)->id;
    GroupUnlock();
    EXPECT_EQ(0, GroupStoredPointers()[id]);
  }
}

// A download stopped by a folder that takes no files goes on at the next Start in the folder
// configured by then: the one left is not asked about again, and the stop is no longer shown.
TEST_F(DownloadFaultThreads, StartAfterTheFolderWasChangedWritesIntoTheNewOne) {
  enum class Block { kFull, kReadOnly, kPlainFile };
  struct Case {
    const char* what;
    Block block;
    int classify;
    const char* sub;  // the group's folder, when groups get folders
    const char* reason;
    int64_t free = 0;  // kFull: the free space the disk check finds
  } cases[] = {
      // Room left, only less than the download keeps free: not "No space left on device".
      {"a nearly full disk", Block::kFull, 0, "", "has too little free space (212 KB free, less than 256 KB)", 217088},
      {"a nearly full disk, a folder per group", Block::kFull, 2, "test/",
       "has too little free space (1000 bytes free, less than 256 KB)", 1000},
      {"a read-only file system", Block::kReadOnly, 0, "", "cannot be written (Read-only file system)"},
      {"a plain file in the folder's place", Block::kPlainFile, 2, "test/", "cannot be used (Not a directory)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ResetGroupTable();
    FakeNewsServer server;
    const std::string before = test::RandomBytes(20000, 21);
    const std::string after = test::RandomBytes(20000, 22);
    server.Add(kGroup, Encode("before.bin", before, 'y', 0, "before the change"));
    ASSERT_TRUE(server.Start());
    AddGroup(server);
    test::TempDir top;
    const std::string left = top.File("left") + "/";
    const std::string taken = top.File("taken") + "/";
    ASSERT_EQ(0, ::mkdir(left.c_str(), 0755));
    // Set before the workers start and let go after they end; turned on between the runs.
    std::atomic<bool> blocked{false};
    auto inLeft = [&](const std::string& path) { return blocked.load() && path.rfind(left, 0) == 0; };
    SetDiskFreeHookForTests([&](const std::string& path) -> int64_t {
      return c.block == Block::kFull && inLeft(path) ? c.free : -1;
    });
    SetTempCreateHookForTests([&](const std::string& folder, std::string_view) {
      return c.block == Block::kReadOnly && inLeft(folder) ? EROFS : 0;
    });
    struct Unhook {
      ~Unhook() {
        SetDiskFreeHookForTests(nullptr);
        SetTempCreateHookForTests(nullptr);
      }
    } unhook;
    {
      test::RecordingHeaderView line;  // outlives the run's workers
      DownloadRun run;
      run.config.threadCount = 1;
      run.config.classify = c.classify;
      run.config.downloadFolder = left;
      WatchStatusLine(run, line);
      ASSERT_TRUE(run.Run());
      ASSERT_EQ(1u, test::FilesUnder(left).size());
      // Idle workers look at the disk too: it fills while the download is stopped.
      run.session->Stop();
      ASSERT_TRUE(test::Eventually([&] { return run.session->messageWorker(1).stopped.load(); }));

      blocked = true;
      if (c.block == Block::kPlainFile) {
        fs::rename(left, top.File("moved"));
        top.Write("left", "not a folder");
      }
      server.Add(kGroup, Encode("after.bin", after, 'y', 0, "after the change"));
      ASSERT_TRUE(run.Run());
      const std::string stopped = "Downloading stopped: the download folder " + left + c.sub + " " + c.reason;
      auto errors = run.env.status.Errors();
      ASSERT_EQ(1u, errors.size());
      EXPECT_EQ(stopped, errors[0].message);
      EXPECT_TRUE(test::Eventually([&] { return line.status.Last() == stopped; })) << line.status.Last();

      run.config.downloadFolder = taken;
      ASSERT_TRUE(run.Run());
      EXPECT_EQ(1u, run.env.status.Errors().size()) << run.env.status.Errors().back().message;
      EXPECT_FALSE(run.session->messageWorker(1).stopped.load());
      auto files = test::FilesUnder(taken);
      ASSERT_EQ(1u, files.size());
      EXPECT_TRUE(files[std::string(c.sub) + "after.bin"] == after);
      EXPECT_EQ(1, server.Requests(kGroup, 1));
      EXPECT_TRUE(test::Eventually([&] { return line.status.Last() != stopped; })) << line.status.Last();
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
    // Header passes, each waited for, once the message workers hold their connections (kept
    // open between articles, so each pass must borrow one).
    THeaderDownloader& header = run.session->header();
    ASSERT_TRUE(test::Eventually([&] { return server.Requests(kGroup, 1) > 0; }));
    for (int pass = 0; pass < 4; ++pass) {
      GroupClearAllScanned();
      header.rescanNow();
      const int64_t asked = header.rescansAsked.load();
      ASSERT_TRUE(test::Eventually([&] { return header.rescansServed.load() >= asked; }));
    }
    ASSERT_TRUE(run.session->WaitUntilDone(std::chrono::seconds(60)));
    EXPECT_EQ(12u, test::FilesUnder(run.folder.path()).size());
    EXPECT_LE(server.MaxOpen(), allowed);
    EXPECT_GE(header.scanningPasses.load(), 4);
  }
}

// The first group's headers are handed out as soon as its overview is in: a message worker
// fetches its article while the header pass still waits for the second group. Time stands still
// on the workers' clock, so only the wake-up at the hand-out can start that worker.
TEST_F(DownloadFaultThreads, DownloadsBeginWhileTheHeaderPassGoesOn) {
  using Rule = test::FakeRule;
  test::FakeNntpServer server(test::ScriptedNntp(
      "200 ready\r\n",
      {{"group alt.second", "", Rule::After::kStall},
       {"group alt.first", "211 1 1 1 alt.first\r\n"},
       {"xover", "224 overview\r\n1\tnote\tposter@example.test\tdate\t<1@x>\t\t60\t1\r\n.\r\n"},
       {"article 1", "220 1 <1@x> article\r\nSubject: note\r\n\r\nplain text\r\n.\r\n"}}));
  ASSERT_TRUE(server.Start());
  GroupAdd("alt.first", server.Address(), "", "");
  GroupAdd("alt.second", server.Address(), "", "");
  DownloadRun run;
  run.env.clock.SetWakeOnly(true);
  run.config.threadCount = 5;
  run.Begin();
  ASSERT_TRUE(test::Eventually([&] { return run.MessageLogs(1) == 1; }));
  EXPECT_EQ(kStateWorking, run.session->header().state.load());  // Still in the second group.
  EXPECT_EQ(0, run.session->header().passesEnded.load());
  run.session->Terminate();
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

// A MIME multipart article with one base64 part (LF line ends).
std::string MultipartBase64(const std::string& name, const std::string& data, const std::string& subject) {
  std::string a = "From: poster@example.test\nNewsgroups: " + std::string(kGroup) + "\nSubject: " + subject +
                  "\nMIME-Version: 1.0\nContent-Type: multipart/mixed; boundary=\"=B=\"\n\nA picture.\n\n--=B=\n"
                  "Content-Type: application/octet-stream\nContent-Transfer-Encoding: base64\n"
                  "Content-Disposition: attachment; filename=\"" + name + "\"\n\n";
  const std::string encoded = test::Base64Encode(data);
  for (size_t i = 0; i < encoded.size(); i += 76) a += encoded.substr(i, 76) + "\n";
  return a + "\n--=B=--\n";
}

// Cut-off posts: the end mark and the lines before it never came. Never received nor
// recorded; one row names the file and says whether it was deleted or kept.
TEST_F(DownloadFaultThreads, CutOffFilesAreNotTerminated) {
  struct Case {
    char encoding;
    const char* endMark;  // the article is cut ten lines before its last occurrence
    bool keepMark;        // the end mark itself still comes (a yEnc file that says it is short)
  } cases[] = {
      {'u', "\nend\n", false},
      {'b', "\n--=B=--", false},  // a base64 part without its closing boundary
      {'y', "\n=yend", false},
      {'y', "\n=yend", true},
  };
  const std::string data = test::RandomBytes(20000, 40);
  for (const Case& c : cases) {
    for (bool remove : {true, false}) {
      SCOPED_TRACE(std::string(1, c.encoding) + (c.keepMark ? " with its end mark" : "") + (remove ? " deleted" : " kept"));
      ResetGroupTable();
      auto articles = c.encoding == 'b' ? std::vector<std::string>{MultipartBase64("cut.bin", data, "cut off")}
                                        : Encode("cut.bin", data, c.encoding, 0, "cut off");
      ASSERT_EQ(1u, articles.size());
      std::string& a = articles[0];
      size_t end = a.rfind(c.endMark);
      ASSERT_NE(std::string::npos, end);
      size_t cut = end;
      for (int i = 0; i < 10; ++i) cut = a.rfind('\n', cut - 1);
      a.erase(cut + 1, c.keepMark ? end - cut : std::string::npos);
      FakeNewsServer server;
      server.Add(kGroup, articles);
      ASSERT_TRUE(server.Start());
      AddGroup(server);
      const int64_t records = RecordInDupeDatabase();
      DownloadRun run;
      run.config.deleteNotTerminated = remove;
      ASSERT_TRUE(run.Run());
      auto files = test::FilesUnder(run.folder.path());
      EXPECT_TRUE(run.env.status.ReceivedFiles().empty());
      EXPECT_EQ(records, DupeDatabase().Count());
      auto logs = run.env.status.MessageLogs();
      ASSERT_EQ(1u, logs.size());
      EXPECT_EQ("cut.bin", logs[0].fileName);
      if (remove) {
        EXPECT_TRUE(files.empty());
        EXPECT_EQ(kLogNotTerminated, logs[0].code);
        EXPECT_EQ(1, run.env.status.Total(kStatAbortedNotTerminated));
      } else {
        ASSERT_EQ(1u, files.count("cut.bin"));
        EXPECT_LT(files["cut.bin"].size(), data.size());
        EXPECT_EQ(kLogKeptNotTerminated, logs[0].code);
      }
    }
  }
}

// An article that never ends: its file stops at the size the post declared (yEnc size=), or at
// a generous multiple of the overview's byte count; the article fails, without a retry.
TEST_F(DownloadFaultThreads, EndlessArticleStopsAtItsDeclaredSize) {
  struct Case {
    const char* name;
    std::string start;  // the body's first line
    std::string line;   // then this line, over and over
    int64_t bound;      // the kept file is never larger
  } cases[] = {
      {"yEnc size=", "=ybegin line=128 size=69084 name=endless.bin", test::YencEncode(test::RandomBytes(96, 1))[0],
       69084 + 2048},
      {"UU", "begin 644 endless.bin", test::UuEncodeLine(test::RandomBytes(45, 2)), 0},
      {"yEnc without size=", "=ybegin line=128 name=endless.bin", test::YencEncode(test::RandomBytes(96, 3))[0], 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ResetGroupTable();
    FakeNewsServer server;
    // What the overview announces: a small post of about 5 KB.
    server.Add(kGroup, Encode("endless.bin", test::RandomBytes(3000, 41), 'y', 0, "endless"));
    std::atomic<int64_t> sent{0};
    server.onArticle = [&c, &sent](FakeConnection& conn, const std::string&, int64_t, int, const std::string& wire) {
      std::string head = wire.substr(0, wire.find("\r\n\r\n") + 4) + c.start + "\r\n";
      if (!conn.Send(head)) return true;
      std::string chunk;
      while (chunk.size() < 65536) chunk += c.line + "\r\n";
      // Bounded, so a client that never stops fails the test instead of filling the disk.
      while (sent.load() < (int64_t{256} << 20) && conn.Send(chunk)) sent += static_cast<int64_t>(chunk.size());
      conn.WaitForClose();
      return true;
    };
    ASSERT_TRUE(server.Start());
    AddGroup(server);
    DownloadRun run;
    run.config.deleteNotTerminated = false;
    run.config.threadCount = 1;
    ASSERT_TRUE(run.Run());
    EXPECT_LT(sent.load(), int64_t{64} << 20);
    EXPECT_EQ(1, server.Requests(kGroup, 1));
    EXPECT_EQ(0, run.env.status.Total(kStatTryAgain));
    EXPECT_TRUE(run.env.status.ReceivedFiles().empty());
    EXPECT_NE(0, StateOf(1) & kHeaderFailed);
    bool reported = false;
    for (const auto& e : run.env.status.Errors()) reported |= e.message.find("goes on past") != std::string::npos;
    EXPECT_TRUE(reported);
    EXPECT_EQ(1, run.MessageLogs(kLogKeptNotTerminated));
    auto files = test::FilesUnder(run.folder.path());
    ASSERT_EQ(1u, files.count("endless.bin"));
    // Without a declared size: four times the overview's byte count and a mebibyte at most.
    const int64_t bound = c.bound > 0 ? c.bound : 4 * 6000 + (int64_t{1} << 20);
    EXPECT_LE(static_cast<int64_t>(files["endless.bin"].size()), bound);
  }
}

// XOVER 1-1 answered with lines the request did not ask for: they are ignored, so the group's
// pointer never moves past articles that were not offered.
TEST_F(DownloadFaultThreads, OverviewLinesOutsideTheRequestedRangeAreIgnored) {
  FakeNewsServer server;
  const std::string data = test::RandomBytes(3000, 42);
  server.Add(kGroup, Encode("one.bin", data, 'y', 0, "one"));
  server.onOverview = [](int64_t, int64_t, const std::string& lines) {
    std::string extra;
    for (const char* number : {"3", "9223372036854775807", "0", "x"})
      extra += std::string(number) + "\tstray\tsomeone\tMon, 1 Jan 2024 12:00:00 +0000\t<s@x>\t\t100\t2\r\n";
    return lines + extra;
  };
  ASSERT_TRUE(server.Start());
  AddGroup(server);
  DownloadRun run;
  ASSERT_TRUE(run.Run());
  EXPECT_TRUE(test::FilesUnder(run.folder.path())["one.bin"] == data);
  EXPECT_EQ(nullptr, test::FindHeader(kGroup, 3));
  EXPECT_EQ(nullptr, test::FindHeader(kGroup, INT64_MAX));
  GroupRecord* record = GroupLockByName(kGroup);
  ASSERT_NE(nullptr, record);
  const int64_t pointer = record->pointer;
  GroupUnlock();
  EXPECT_EQ(1, pointer);
}

// Missing articles are answered on the connection they were asked on: one connection for the
// message worker, however many are missing.
TEST_F(DownloadFaultThreads, RefusedArticlesKeepTheConnection) {
  FakeNewsServer server;
  for (int i = 0; i < 12; ++i)
    server.Add(kGroup, Encode("gone" + std::to_string(i) + ".bin", test::RandomBytes(2000, 50u + static_cast<uint32_t>(i)),
                              'y', 0, "gone " + std::to_string(i)));
  server.onArticle = [](FakeConnection& conn, const std::string&, int64_t number, int, const std::string&) {
    conn.Send(number % 2 == 0 ? "430 no such article\r\n" : "423 no article with that number\r\n");
    return true;
  };
  ASSERT_TRUE(server.Start());
  AddGroup(server);
  DownloadRun run;
  run.config.threadCount = 1;
  ASSERT_TRUE(run.Run());
  EXPECT_LE(server.Accepted(), 3);  // the header worker's and the message worker's
  int refusals = 0;
  for (const auto& e : run.env.status.Errors()) refusals += (e.code == 430 || e.code == 423) && e.phase == "getMessage";
  EXPECT_EQ(12, refusals);
  for (int64_t n = 1; n <= 12; ++n) EXPECT_NE(0, StateOf(n) & kHeaderFailed) << n;
  EXPECT_TRUE(run.env.status.ReceivedFiles().empty());
}

}  // namespace
}  // namespace harlowen
