// The XPAT search thread: against a private INN2 server on 127.0.0.1, and against scripted
// servers for the hand-over, refusals and hit lines INN will not send.
#include "news/xpat_search.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "articles/group_table.h"
#include "news/connection_hand_over.h"
#include "news/inn_suite.h"
#include "news/test_worker.h"
#include "news/window_controls.h"
#include "platform/window_target.h"
#include "support/fake_nntp_server.h"

namespace harlowen {
namespace {

using test::Eventually;
using test::FakeNntpServer;
using test::FakeRule;
using test::InnSuite;
using test::WorkerEnv;
using Rows = std::vector<std::vector<std::string>>;


// The window side of one search: its label, its results and its handle.
struct SearchWindow {
  explicit SearchWindow(WorkerEnv& env, bool start = true) : xpat(env.Services()) {
    xpat.SetStatusLabel(&label);
    xpat.SetResultsList(&results);
    xpat.SetWindow(&window);
    xpat.stopped = true;
    if (start) xpat.Start();
  }
  // Runs one search and waits for the window's message (`done` messages in all).
  bool Search(const std::string& pattern, const std::string& header, size_t done) {
    xpat.StartSearch(pattern, header);
    return window.WaitFor(kWorkerDoneMessage, done);
  }
  // Lets the thread go round its loop `cycles` more times.
  void Cycles(WorkerEnv& env, uint64_t cycles) {
    uint64_t until = env.clock.Sleeps() + cycles;
    ASSERT_TRUE(Eventually([&] { return env.clock.Sleeps() >= until; }));
  }
  RecordingLabel label;
  RecordingListView results;
  RecordingWindowTarget window;
  TXPat xpat;
};

bool Has(const std::vector<std::string>& texts, const std::string& text) {
  return std::find(texts.begin(), texts.end(), text) != texts.end();
}

class XPatInnThreads : public InnSuite {
 protected:
  static void SetUpTestSuite() {
    StartServer({"test.cats", "test.dogs", "test.off", "test.none"});
    if (!Server()) return;
    const std::vector<std::pair<std::string, std::string>> posts = {
        {"test.cats", "black cat"},   {"test.cats", "a dog"},    {"test.cats", "White CAT, grey cat"},
        {"test.dogs", "cat and dog"}, {"test.dogs", "dog only"}, {"test.off", "a disabled cat"}};
    for (const auto& [group, subject] : posts) {
      if (!Server()->Post(group, subject, "Searcher <search@example.test>", {"body"}))
        ADD_FAILURE() << Server()->Error();
    }
  }
  void SetUp() override {
    InnSuite::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    HandOver().Reset();
    WorkerEnv::SetConfig(false, 5);
    ASSERT_EQ(4u, test::SetGroupTable({{"test.cats", inn().Address()},
                                       {"test.dogs", inn().Address()},
                                       {"test.off", inn().Address(), false},
                                       {"test.none", inn().Address()}})
                      .size());
  }
  WorkerEnv env;
};

TEST_F(XPatInnThreads, EachHitOnceSkippingDisabledGroups) {
  // The header worker's request for a connection and its scanned marks are not the search's.
  HandOver().AddRequest();
  GroupSetScanned(0, 1);
  SearchWindow w(env);
  ASSERT_TRUE(w.Search("*cat*", "Subject", 1));
  const Rows cats = {
      {"test.cats", "1", "black cat"}, {"test.cats", "3", "White CAT, grey cat"}, {"test.dogs", "1", "cat and dog"}};
  EXPECT_EQ(cats, w.results.Rows());
  const size_t statistics = env.status.Statistics().size();
  w.Cycles(env, 20);  // A search is one pass: nothing is added again.
  EXPECT_EQ(cats, w.results.Rows());
  EXPECT_EQ(statistics, env.status.Statistics().size());  // An idle search reports no rate.
  EXPECT_EQ(1u, w.window.Count(kWorkerDoneMessage));
  EXPECT_EQ(1, HandOver().HeaderWantsConnection());
  EXPECT_TRUE(GroupGetScanned(0));
  EXPECT_FALSE(GroupGetScanned(1));
  EXPECT_EQ("(idle)", w.label.Caption());
  auto captions = w.label.History();
  for (const char* text : {"Connecting to ", "Connected to "})
    EXPECT_TRUE(Has(captions, text + inn().Address())) << text;
  for (const char* text : {"Selecting group test.cats", "Performing Pattern Search",
                           "Successful completion of test.dogs", "Successful completion of test.none"})
    EXPECT_TRUE(Has(captions, text)) << text;
  EXPECT_FALSE(Has(captions, "Selecting group test.off"));
  EXPECT_TRUE(env.status.Errors().empty());

  // The next search appends; a search of From in the case-blind form the window builds.
  ASSERT_TRUE(w.Search("*[sS][eE][aA][rR][cC][hH][eE][rR]*", "From", 2));
  EXPECT_EQ(cats.size() + 5, w.results.Rows().size());
  EXPECT_EQ((std::vector<std::string>{"test.dogs", "2", "Searcher <search@example.test>"}), w.results.Rows().back());
  HandOver().Reset();
}

TEST_F(XPatInnThreads, StopAndClosedWindow) {
  // Stop at the first hit: the pass ends there and the window is told once.
  SearchWindow w(env);
  w.results.onRow = [&](const std::vector<std::string>&) { w.xpat.StopSearch(); };
  ASSERT_TRUE(w.Search("*cat*", "Subject", 1));
  EXPECT_EQ(1u, w.results.Rows().size());
  w.Cycles(env, 10);
  EXPECT_EQ(1u, w.window.Count(kWorkerDoneMessage));
  EXPECT_EQ("(stopped)", w.label.Caption());
  EXPECT_TRUE(env.status.Errors().empty());

  // The window closes at the first hit of the next search: nothing more reaches it.
  size_t captions = 0;
  w.results.onRow = [&](const std::vector<std::string>&) {
    w.xpat.quit = true;
    captions = w.label.History().size();
  };
  w.xpat.StartSearch("*cat*", "Subject");
  w.Cycles(env, 30);
  EXPECT_EQ(2u, w.results.Rows().size());
  EXPECT_EQ(1u, w.window.Count(kWorkerDoneMessage));
  EXPECT_EQ(captions, w.label.History().size());
  EXPECT_EQ(kStateIdle, w.xpat.state.load());  // The search itself went on to its end.
}

// A scripted server with one group and the given XPAT reply.
FakeNntpServer::Handler OneGroup(const std::string& xpatReply) {
  return test::ScriptedNntp(
      "200 scripted\r\n",
      {{"mode reader", "200 reader\r\n"}, {"group", "211 3 1 3 alt.scripted\r\n"}, {"xpat", xpatReply}});
}

TEST(XPatThreads, WaitsForItsConnectionAndTakesHitLinesApart) {
  WorkerEnv env;  // One connection: message worker 1 must give its own up first.
  WorkerEnv::SetConfig(false, 1);
  HandOver().Reset();
  FakeNntpServer server(
      OneGroup("221 hits follow\r\n1 a hit\r\nno-blank-here\r\n2  two blanks \r\n"
               "x9 no number\r\n99999999999999999999 too big\r\n.\r\n"));
  ASSERT_TRUE(server.Start());
  test::SetGroupTable({{"alt.scripted", server.Address()}});
  SearchWindow w(env);
  w.xpat.StartSearch("*", "Subject");
  ASSERT_TRUE(Eventually([&] { return w.xpat.state.load() == kStateWaitingForConnection; }));
  EXPECT_EQ(0, server.Accepted());
  bool headersWaiting = false;
  int gaveUp = 0;
  EXPECT_FALSE(HandOver().ThreadMayRun(1, 1, &headersWaiting, [&] { ++gaveUp; }));
  EXPECT_EQ(1, gaveUp);
  ASSERT_TRUE(w.window.WaitFor(kWorkerDoneMessage, 1));
  const Rows hits = {{"alt.scripted", "1", "a hit"},
                     {"alt.scripted", "2", " two blanks "},
                     {"alt.scripted", "0", "no number"},
                     {"alt.scripted", "0", "too big"}};
  EXPECT_EQ(hits, w.results.Rows());
  EXPECT_EQ(0, w.xpat.hitNumber);
  EXPECT_EQ("too big", w.xpat.hitText);
  EXPECT_EQ(1, server.MaxOpen());
  EXPECT_EQ(0, HandOver().HeaderWantsConnection());  // Its own request is withdrawn.
  EXPECT_TRUE(HandOver().ThreadMayRun(1, 1, &headersWaiting, {}));
  HandOver().Reset();
}

TEST(XPatThreads, RefusalsAndPatternsTooLong) {
  WorkerEnv env;
  WorkerEnv::SetConfig(false, 5);
  HandOver().Reset();
  FakeNntpServer server(OneGroup("221 hits follow\r\n.\r\n"));
  ASSERT_TRUE(server.Start());
  test::SetGroupTable({{"alt.scripted", server.Address()}});

  // A pattern that cannot fit a command line: refused once, before any connection.
  SearchWindow w(env);
  ASSERT_TRUE(w.Search("*" + std::string(480, 'a') + "*", "Subject", 1));
  EXPECT_EQ(0, server.Accepted());
  EXPECT_TRUE(env.HasError("doXpat", kCommandRefused));
  EXPECT_EQ(1u, env.status.Errors().size());
  EXPECT_TRUE(w.results.Rows().empty());
  // A pattern with a line break in it would be a second command.
  ASSERT_TRUE(w.Search("*a\r\nPOST*", "Subject", 2));
  EXPECT_EQ(0, server.Accepted());
  EXPECT_EQ(2u, env.status.Errors().size());
  // The longest that fits whatever the article numbers goes out.
  ASSERT_TRUE(w.Search(std::string(510 - 53, 'b'), "Subject", 3));
  EXPECT_EQ(1, server.Accepted());
  EXPECT_EQ(2u, env.status.Errors().size());

  // The server refuses: the refused-connection notice shows its words.
  struct Notice : RefusedConnectionNotice {
    void ShowRefused(std::string_view reply) override { replies.emplace_back(reply); }
    std::vector<std::string> replies;
  } notice;
  FakeNntpServer busy(test::ScriptedNntp("502 no searching today\r\n", {}));
  ASSERT_TRUE(busy.Start());
  test::SetGroupTable({{"alt.one", busy.Address()}, {"alt.two", busy.Address()}});
  SearchWindow refused(env);
  refused.xpat.SetRefusedNotice(&notice);
  ASSERT_TRUE(refused.Search("*", "Subject", 1));
  EXPECT_EQ((std::vector<std::string>{"502 no searching today", "502 no searching today"}), notice.replies);
  EXPECT_TRUE(env.HasError("connectMessage", 502));
  EXPECT_EQ(2, env.status.Total(kStatConnectionsRefused));
}

TEST(XPatThreads, StopBeforeTheSearchBeganStillAnswers) {
  WorkerEnv env;
  test::SetGroupTable({});
  SearchWindow w(env, false);
  w.xpat.StartSearch("*", "Subject");
  w.xpat.StopSearch();  // Before the thread's next cycle took the search.
  w.xpat.Start();
  ASSERT_TRUE(w.window.WaitFor(kWorkerDoneMessage, 1));
  w.Cycles(env, 5);
  EXPECT_EQ(1u, w.window.Count(kWorkerDoneMessage));
  EXPECT_EQ("(stopped)", w.label.Caption());
}

}  // namespace
}  // namespace harlowen
