// The header worker against INN2 and, for progress, refusals and its polling loop, a scripted
// server.
#include "news/header_downloader.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <thread>
#include <vector>

#include "articles/header_analysis.h"
#include "news/download_test_support.h"
#include "news/inn_suite.h"
#include "news/waiting_parts.h"
#include "news/test_worker.h"
#include "support/fake_nntp_server.h"
#include "support/refused_port.h"

namespace harlowen {
namespace {

using test::FakeConnection;
using test::FakeNntpServer;
using test::HeaderCountOf;
using test::InnSuite;
using test::RecordingHeaderView;
using test::ResetGroupTable;
using test::ScriptedNntp;
using test::WorkerEnv;

// Looks for the line in debug log 0 of the environment.
bool LogHas(const WorkerEnv& env, const std::string& line) { return env.debugLog.Contains(0, line); }

class HeaderInn : public InnSuite {
 protected:
  static void SetUpTestSuite() {
    StartServer({"test.alpha", "test.beta", "test.quiet"});
    if (!Server()) return;
    for (int i = 1; i <= 3; ++i)
      if (!Server()->Post("test.alpha", "alpha " + std::to_string(i), "a@example.test", {"a"}))
        ADD_FAILURE() << Server()->Error();
    if (!Server()->Post("test.beta", "beta 1", "b@example.test", {"b"})) ADD_FAILURE() << Server()->Error();
  }
  void SetUp() override {
    InnSuite::SetUp();
    ResetGroupTable();
    // Five connections is taken as room for every worker, so the header pass never waits for a
    // hand-over.
    WorkerEnv::SetConfig(false, 5);  // No message worker to hand a connection over.
  }
  void TearDown() override { ResetGroupTable(); }
  WorkerEnv env;
  RecordingHeaderView view;
};

// Only alpha and quiet are enabled, so downloadAll reports 2 groups. Alpha gets all three headers,
// disabled beta is never selected, and quiet is selected but fetches nothing.
TEST_F(HeaderInn, OnePassFetchesEveryEnabledGroupOnce) {
  const int32_t alpha = GroupAdd("test.alpha", inn().Address(), "", "")->id;
  GroupRecord* beta = GroupAdd("test.beta", inn().Address(), "", "");
  beta->enable = 0;
  const int32_t betaId = beta->id;
  const int32_t quiet = GroupAdd("test.quiet", inn().Address(), "", "")->id;

  THeaderDownloader h(env.Services());
  view.Attach(h);
  EXPECT_EQ(2, h.downloadAll());
  EXPECT_EQ(3, HeaderCountOf(alpha));
  EXPECT_EQ(0, HeaderCountOf(betaId));
  EXPECT_EQ(0, HeaderCountOf(quiet));
  EXPECT_TRUE(view.status.Contains("Loading XOver Headers: test.alpha (1-3)"));
  EXPECT_TRUE(view.status.Contains("Successful completion of test.alpha"));
  // A group with nothing new is selected, not asked for overview lines, and still completes.
  EXPECT_TRUE(LogHas(env, "Send: group test.quiet"));
  EXPECT_TRUE(view.status.Contains("Successful completion of test.quiet"));
  EXPECT_FALSE(LogHas(env, "Send: group test.beta"));
  // One connection for the whole pass, closed at its end.
  int opens = 0;
  // Counts the debug lines that begin "Opening connection"; one pass over two groups must open
  // exactly one.
  for (const auto& line : env.debugLog.Lines(0)) opens += line.rfind("Opening connection", 0) == 0;
  EXPECT_EQ(1, opens);
  EXPECT_FALSE(h.socket().IsOpen());
  EXPECT_TRUE(env.status.Errors().empty());

  // Everything is marked scanned: the next pass has nothing to do.
  EXPECT_EQ(0, h.downloadAll());

  // A rescan with one new article fetches just that one.
  ASSERT_TRUE(inn().Post("test.alpha", "alpha 4", "a@example.test", {"a"}));
  // Clearing the scanned marks makes both enabled groups count again. Alpha already holds 1 to 3,
  // so only article 4 is asked for.
  GroupClearAllScanned();
  EXPECT_EQ(2, h.downloadAll());
  EXPECT_EQ(4, HeaderCountOf(alpha));
  EXPECT_TRUE(view.status.Contains("Loading XOver Headers: test.alpha (4-4)"));
}

// The status line between passes, as the loop shows it.
class ShownHeader : public THeaderDownloader {
 public:
  using THeaderDownloader::THeaderDownloader;
  using THeaderDownloader::showState;
};

// Each case fails at a different step: a wrong password (481), a missing group (411), a refused
// port, and a host name that cannot be looked up. Each is checked against its status line, error
// phase and code.
TEST_F(HeaderInn, AFailedPassSaysWhatFailedAndWhereInsteadOfIdle) {
  const int authPort = inn().StartAuthReader("alice", "s3cret");
  ASSERT_NE(0, authPort) << inn().Error();
  const std::string auth = "127.0.0.1:" + std::to_string(authPort);
  const test::RefusedPort closed;
  ASSERT_NE(0, closed.Port());
  const std::string refused = closed.Address();
  struct Case {
    std::string server, group, user, password;
    std::string shown;  // the status line after the pass
    const char* phase;
    int code;
  } cases[] = {
      {auth, "test.alpha", "alice", "wrong", "Login refused by " + auth + " for user alice: 481", "authentication",
       481},
      {inn().Address(), "test.nowhere", "", "", "No group test.nowhere on " + inn().Address() + ": 411",
       "groupSelect", 411},
      {refused, "test.alpha", "", "", "Cannot connect to " + refused + ": Connection refused", "doConnect",
       kSocketFailConnect},
      {"no-such-host.invalid", "test.alpha", "", "", "Unknown server no-such-host.invalid: ", "prepareConnect",
       kSocketFailHostLookup},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.server + " " + c.group);
    ResetGroupTable();
    WorkerEnv e;
    WorkerEnv::SetConfig(false, 5);  // No message worker to hand a connection over.
    RecordingHeaderView v;
    GroupAdd(c.group.c_str(), c.server.c_str(), c.user.c_str(), c.password.c_str());
    ShownHeader h(e.Services());
    v.Attach(h);
    EXPECT_EQ(1, h.downloadAll());
    // The state is set back to idle so that showState has to choose between "(idle)" and the text
    // of the last failure.
    h.state = kStateIdle;
    h.showState();
    const std::string line = h.statusText();
    EXPECT_NE(line.find(c.shown), std::string::npos) << line;
    // The line that showState builds is also the last text the attached view received.
    EXPECT_EQ(v.status.Texts().back(), line);
    EXPECT_TRUE(e.HasError(c.phase, c.code)) << line;
    // A pass that goes through shows the state again.
    ResetGroupTable();
    GroupAdd("test.alpha", inn().Address().c_str(), "", "");
    // A successful pass against the live server clears the failure, and the idle text comes back.
    EXPECT_EQ(1, h.downloadAll());
    h.showState();
    EXPECT_EQ(h.statusText(), "(idle)");
  }
}

// A server that stays down meets every pass with the same words: one Error Log row until a
// connection opens again, while the failures are still counted.
TEST_F(HeaderInn, ARepeatedFailureIsOneErrorRowUntilAConnectionOpens) {
  const test::RefusedPort closed;
  ASSERT_NE(0, closed.Port());
  auto rows = [&] {
    int n = 0;
    // Counts only the Error Log rows whose phase is doConnect.
    for (const auto& e : env.status.Errors()) n += e.phase == "doConnect";
    return n;
  };
  ShownHeader h(env.Services());
  view.Attach(h);
  GroupAdd("test.alpha", closed.Address().c_str(), "", "");
  for (int i = 0; i < 3; ++i) {
    GroupClearAllScanned();
    EXPECT_EQ(1, h.downloadAll());
  }
  // Three refusals in a row give one row, but all three are added to the failure total.
  EXPECT_EQ(1, rows());
  EXPECT_EQ(3, env.status.Total(kStatConnectionFailures));
  // After another failure (there, past an open connection) it is said again.
  ResetGroupTable();
  // This group is missing on a live server, so a connection opens before the pass fails. That open
  // makes the next refusal log a new row, which brings the count to 2.
  GroupAdd("test.nowhere", inn().Address().c_str(), "", "");
  EXPECT_EQ(1, h.downloadAll());
  ResetGroupTable();
  GroupAdd("test.alpha", closed.Address().c_str(), "", "");
  EXPECT_EQ(1, h.downloadAll());
  EXPECT_EQ(2, rows());
  // So does a failure after the server came back.
  ResetGroupTable();
  GroupAdd("test.alpha", inn().Address().c_str(), "", "");
  // After this successful pass the first of the two refusals logs row 3 and the second repeats it.
  // The total is 3 + 1 + 2 = 6; the missing group is not a connection failure.
  EXPECT_EQ(1, h.downloadAll());
  for (int i = 0; i < 2; ++i) {
    ResetGroupTable();
    GroupAdd("test.alpha", closed.Address().c_str(), "", "");
    EXPECT_EQ(1, h.downloadAll());
  }
  EXPECT_EQ(3, rows());
  EXPECT_EQ(6, env.status.Total(kStatConnectionFailures));
}

// A host with no port is shown with :119, and the surrounding spaces are trimmed. A typed port is
// kept as it is.
TEST(HeaderAddress, APlainHostNamesTheDefaultPort) {
  WorkerEnv e;
  ShownHeader h(e.Services());
  const std::pair<const char*, const char*> cases[] = {
      {"127.0.0.1", "127.0.0.1:119"}, {"news.example:1190", "news.example:1190"}, {" news.example ", "news.example:119"}};
  for (const auto& [typed, shown] : cases) {
    WorkerGroup g;
    g.server = typed;
    int fds[2];
    // The socketpair gives a connected descriptor to adopt without any server; the test closes the
    // other end itself.
    ASSERT_EQ(0, socketpair(AF_UNIX, SOCK_STREAM, 0, fds));
    h.adoptConnection(fds[0], g);
    EXPECT_EQ(h.serverAddress(), shown) << typed;
    h.closeConnection();
    close(fds[1]);
  }
}

// An overview line of article n for the group table.
std::string OverviewLine(int n) {
  // The fields are in XOVER order, tab-separated: number, subject, sender, date, message-id, empty
  // references, bytes and lines.
  return std::to_string(n) + "\tpicture " + std::to_string(n) + "\tp@example.test\t" +
         "Mon, 1 Jan 2024 00:00:00 +0000\t<" + std::to_string(n) + "@x>\t\t1000\t10";
}

// Gives each test an empty group table and five connections, for runs against scripted fake
// servers.
class HeaderFakeThreads : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetGroupTable();
    WorkerEnv::SetConfig(false, 5);
  }
  void TearDown() override { ResetGroupTable(); }
  WorkerEnv env;
  RecordingHeaderView view;
};

TEST_F(HeaderFakeThreads, ProgressEveryHundredLines) {
  FakeNntpServer server([](FakeConnection& c) {
    c.Send("200 ready\r\n");
    while (auto cmd = c.ReadLine()) {
      if (cmd->rfind("group", 0) == 0) {
        // The reply reports 250 articles numbered 1 to 250, which the single XOVER reply then
        // lists.
        c.Send("211 250 1 250 alt.test\r\n");
      } else if (cmd->rfind("xover", 0) == 0) {
        std::string reply = "224 overview follows\r\n";
        for (int n = 1; n <= 250; ++n) reply += OverviewLine(n) + "\r\n";
        c.Send(reply + ".\r\n");
      } else {
        c.Send("200 ok\r\n");
      }
    }
  });
  ASSERT_TRUE(server.Start());
  const int32_t id = GroupAdd("alt.test", server.Address(), "", "")->id;
  THeaderDownloader h(env.Services());
  view.Attach(h);
  EXPECT_EQ(1, h.downloadAll());
  EXPECT_EQ(250, HeaderCountOf(id));
  std::vector<std::string> progress;
  for (const auto& text : view.status.Texts())
    if (text.find("headers downloaded") != std::string::npos) progress.push_back(text);
  // Progress is shown at each full hundred; 250 lines reach 100 and 200 but not 300, and the final
  // 250 is not shown as progress.
  EXPECT_EQ((std::vector<std::string>{"100 headers downloaded", "200 headers downloaded"}), progress);
}

// The first group's server refuses at the greeting. Its text goes to the view's refused list and
// is logged as connectMessage 502, and the pass still finishes alt.b, so both groups are counted.
TEST_F(HeaderFakeThreads, RefusedGreetingShowsTheNoticeAndTheNextGroupGoesOn) {
  FakeNntpServer refusing(ScriptedNntp("502 you are not welcome here\r\n", {}));
  FakeNntpServer serving(ScriptedNntp("200 ready\r\n", {{"group", "211 0 1 0 b\r\n"}}));
  ASSERT_TRUE(refusing.Start());
  ASSERT_TRUE(serving.Start());
  GroupAdd("alt.a", refusing.Address(), "", "");
  GroupAdd("alt.b", serving.Address(), "", "");
  THeaderDownloader h(env.Services());
  view.Attach(h);
  EXPECT_EQ(2, h.downloadAll());
  EXPECT_EQ((std::vector<std::string>{"502 you are not welcome here"}), view.refused.Texts());
  EXPECT_TRUE(env.HasError("connectMessage", 502));
  EXPECT_FALSE(view.status.Contains("Successful completion of alt.a"));
  EXPECT_TRUE(view.status.Contains("Successful completion of alt.b"));
}

// A server whose groups have nothing new; counts the GROUP commands, so each scan shows.
class QuietServer {
 public:
  // Every GROUP reply reports zero articles, so a scan never issues XOVER and only the GROUP
  // commands show that a scan ran.
  QuietServer() : server(ScriptedNntp("200 ready\r\n", {{"group", "211 0 1 0 g\r\n"}})) {}
  int Scans() const {
    int n = 0;
    for (const auto& c : server.Commands()) n += c.rfind("group", 0) == 0;
    return n;
  }
  FakeNntpServer server;
};

// With continual scanning off, the worker scans once after rescanNow and then stays idle. With it
// on, the fake clock's 400 sleeps pass the rescan interval, so at least one more scan follows.
TEST_F(HeaderFakeThreads, ScansOnceAfterStartUnlessScanningContinually) {
  for (bool continual : {false, true}) {
    SCOPED_TRACE(continual ? "continual" : "once");
    ResetGroupTable();
    QuietServer quiet;
    ASSERT_TRUE(quiet.server.Start());
    GroupAdd("alt.quiet", quiet.server.Address(), "", "");
    WorkerEnv e;
    ConfigRecord config;
    config.threadCount = 5;
    config.continuallyScan = continual;
    ConfigPublish(config);
    THeaderDownloader h(e.Services());
    view.Attach(h);
    // stopped is held true while the thread starts and cleared before the rescan is asked for.
    h.stopped = true;
    h.Start();
    h.stopped = false;
    h.rescanNow();
    // Far more than the minute before a rescan (half a second a sleep).
    while (e.clock.Sleeps() < 400) std::this_thread::yield();
    h.Terminate();
    if (continual) {
      EXPECT_GE(quiet.Scans(), 2);
    } else {
      EXPECT_EQ(1, quiet.Scans());
    }
    // At least one pass ran in either mode.
    EXPECT_GE(h.scanningPasses.load(), 1);
  }
}

// Parts of posts still coming in are said where "(idle)" would be, in the words of the driver
// without windows; the debug window hears of each new count, the Message Log of each set once.
TEST_F(HeaderFakeThreads, WaitingPartsAreSaidInPlaceOfIdle) {
  // The server address is never contacted here; the group exists only to hold three of four parts
  // of one post.
  GroupRecord* g = GroupAdd("alt.lake", "127.0.0.1:1", "", "");
  std::vector<HeaderRecord*> parts;
  for (int n = 1; n <= 3; ++n) {
    parts.push_back(GroupAddXoverLineToGroup(
        g->id, std::to_string(n) + "\tLake (" + std::to_string(n) + "/4)\tp@example.test\tMon, 1 Jan 2024 00:00:00 "
               "+0000\t<" + std::to_string(n) + "@x>\t\t1000\t10"));
  }
  {
    GroupHold hold;
    // Analysis runs inside a GroupHold scope, as the queue flag changes below do.
    HeaderTableAnalyse(g->headers);
  }
  ShownHeader h(env.Services());
  view.Attach(h);
  // Marks the first `waiting` parts as kQueuedWaiting and clears the rest. It then advances the
  // clock by the recount interval, so showState counts again, and returns the status line.
  auto shown = [&](int waiting) {
    {
      GroupHold hold;
      for (int i = 0; i < 3; ++i) HeaderSetQueued(parts[static_cast<size_t>(i)], i < waiting ? kQueuedWaiting : 0);
    }
    env.clock.Advance(THeaderDownloader::kWaitingRecountMs);
    h.showState();
    return h.statusText();
  };
  h.state = kStateIdle;
  EXPECT_EQ("(idle)", shown(0));
  const std::string two = "2 parts of posts still coming in wait for the next run";
  // With two parts waiting, the plural text replaces "(idle)" and also reaches the view and the
  // debug log.
  EXPECT_EQ(two, shown(2));
  EXPECT_EQ(two, view.status.Last());
  EXPECT_TRUE(LogHas(env, two));
  EXPECT_EQ("1 part of a post still coming in waits for the next run", shown(1));
  EXPECT_EQ(two, shown(2));
  const auto rows = env.status.MessageLogs();
  // The changes 0, 2, 1 and 2 still produce one Message Log row, for the set's first part.
  ASSERT_EQ(1u, rows.size()) << "one row for the set, however often its count changes";
  EXPECT_EQ("Lake (1/4)", rows[0].header.subject);
  EXPECT_EQ(kLogWaiting, rows[0].code);
  EXPECT_EQ(WaitingPartsText(1), "1 part of a post still coming in waits for the next run");
  h.state = kStateStopped;
  // A stopped state is shown even while parts wait.
  EXPECT_EQ("(stopped)", shown(2));
  h.state = kStateIdle;
  g->enable = 0;
  // Parts of a disabled group are not counted, so the line is idle again.
  EXPECT_EQ("(idle)", shown(2));
}

// With no enabled group, the loop runs no pass, shows "(idle)" and writes nothing to debug log 0.
TEST_F(HeaderFakeThreads, NoEnabledGroupIdles) {
  GroupRecord* g = GroupAdd("alt.off", "127.0.0.1:1", "", "");
  g->enable = 0;
  THeaderDownloader h(env.Services());
  view.Attach(h);
  h.Start();
  h.rescanNow();
  while (env.clock.Sleeps() < 5) std::this_thread::yield();
  h.Terminate();
  EXPECT_EQ(0, h.scanningPasses.load());
  EXPECT_EQ("(idle)", view.status.Last());
  EXPECT_EQ(0, static_cast<int>(env.debugLog.Lines(0).size()));
}

}  // namespace
}  // namespace harlowen
