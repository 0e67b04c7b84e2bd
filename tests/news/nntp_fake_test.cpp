// The command layer against a scripted server: the faults a real one will not make on cue.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "news/nntp_text.h"
#include "news/test_worker.h"
#include "support/fake_nntp_server.h"

namespace harlowen {
namespace {

using test::FakeConnection;
using test::FakeNntpServer;
using test::FakeRule;
using test::Group;
using test::ScriptedNntp;
using test::TestWorker;
using test::WorkerEnv;

// Drives the worker's connect, login, article, overview, pattern, list and post commands against
// FakeNntpServer handlers that answer from scripted rules or hand-written lambdas. Refusals, 480
// login demands, cut-off and stalled replies, dot-stuffed and over-long lines and reconnect
// decisions therefore come exactly when a test wants them. Each test starts a server, points a
// TestWorker at it through Group(address, group[, user, password]) and ensureConnected. It then
// checks the worker's fields, the status rows, counters and debug log of its WorkerEnv, and what
// the server received through Commands() and Accepted(). kGreeting, kModeReader and kGroup are the
// defaults most servers here share; kGroup reports articles 1 to 3.
const char kGreeting[] = "200 fake server ready\r\n";
const FakeRule kModeReader{"mode reader", "200 reader mode\r\n"};
const FakeRule kGroup{"group", "211 3 1 3 alt.test\r\n"};

// True once any received command, on any connection the server accepted, begins with prefix;
// rfind(prefix, 0) == 0 only looks at position 0, so it is a case-sensitive prefix test.
bool Sent(const FakeNntpServer& server, const std::string& prefix) {
  for (const auto& c : server.Commands()) {
    if (c.rfind(prefix, 0) == 0) return true;
  }
  return false;
}

// Counts received commands beginning with prefix, so a command repeated after a login counts 2.
// Commands() is stored into a local by value first so both iterators come from the same vector.
int CountSent(const FakeNntpServer& server, const std::string& prefix) {
  auto commands = server.Commands();
  return static_cast<int>(
      std::count_if(commands.begin(), commands.end(), [&](const std::string& c) { return c.rfind(prefix, 0) == 0; }));
}

// An article whose every body line names it, so a reply can never be mistaken for another's.
std::string Article(const std::string& number, int lines) {
  std::string a = "220 " + number + " <a" + number + "@test> article\r\nSubject: article " + number + "\r\n\r\n";
  for (int i = 0; i < lines; ++i) a += "article " + number + " line " + std::to_string(i) + "\r\n";
  // The lone dot line ends the multi-line reply.
  return a + ".\r\n";
}

// Serves "article N" with Article(N, lines) on every connection.
FakeNntpServer::Handler ArticleServer(int lines) {
  // Each connection runs this loop until ReadLine yields nothing; substr(8) drops "article " so
  // the number is echoed back whatever its size, and any command but article and group gets 200.
  return [lines](FakeConnection& c) {
    c.Send(kGreeting);
    while (auto cmd = c.ReadLine()) {
      if (cmd->rfind("article ", 0) == 0) {
        c.Send(Article(cmd->substr(8), lines));
      } else if (cmd->rfind("group", 0) == 0) {
        c.Send(kGroup.reply);
      } else {
        c.Send("200 ok\r\n");
      }
    }
  };
}

class NntpFakeThreads : public ::testing::Test {
 protected:
  // A fresh environment per test, whose status rows, counters and debug log the checks read.
  WorkerEnv env;
};

TEST_F(NntpFakeThreads, RefusedGreeting) {
  // The greeting itself is a 502 refusal and no rules follow it.
  FakeNntpServer server(ScriptedNntp("502 no permission\r\n", {}));
  ASSERT_TRUE(server.Start());
  TestWorker w(env.Services());
  // Set high so the change is visible: after one refusal the test expects 1000.
  w.retriesLeft = 2000;
  // The refusal fails ensureConnected in the connectMessage phase, counts as a refused connection,
  // asks for a retry and closes the socket.
  EXPECT_FALSE(w.ensureConnected(Group(server.Address(), "alt.test"), 0));
  EXPECT_TRUE(env.HasError("connectMessage", 502));
  EXPECT_EQ(1, env.status.Total(kStatConnectionsRefused));
  EXPECT_EQ(0, env.status.Total(kStatConnectionsOpened));  // Refused is no connection made.
  EXPECT_TRUE(w.retryWanted);
  EXPECT_EQ(1000, w.retriesLeft);
  EXPECT_EQ(1, w.refusals);
  EXPECT_FALSE(w.socket().IsOpen());
  EXPECT_TRUE(server.Commands().empty());  // Nothing more was said to it.
}

TEST_F(NntpFakeThreads, ModeReaderSyntaxErrorIsHarmless) {
  // mode reader answers 500; the worker must only note it in the debug log and still select the
  // group, so groupHigh reads 3 from kGroup and no error row appears.
  FakeNntpServer server(ScriptedNntp(kGreeting, {{"mode reader", "500 What?\r\n"}, kGroup}));
  ASSERT_TRUE(server.Start());
  TestWorker w(env.Services());
  ASSERT_TRUE(w.ensureConnected(Group(server.Address(), "alt.test"), 0));
  EXPECT_TRUE(env.debugLog.Contains(0, "Note: Syntax error while sending \"mode reader\""));
  EXPECT_TRUE(env.debugLog.Contains(0, "Note: This error can usually be ignored"));
  EXPECT_EQ(3, w.groupHigh);
  EXPECT_TRUE(env.status.Errors().empty());
}

TEST_F(NntpFakeThreads, GroupReplies) {
  // Cases in order: a stray 200 line before the 211 is skipped; numbers above 32 bits are kept
  // whole; a non-numeric count, a reply without low and high, and a number that overflows 64 bits
  // each fail; 411 fails.
  struct Case {
    const char* reply;
    bool ok;
    int64_t low, high;
  } cases[] = {
      {"200 late greeting\r\n211 5 10 14 alt.test\r\n", true, 10, 14},
      {"211 2 5000000000 5000000001 alt.test\r\n", true, 5000000000, 5000000001},
      {"211 x 1 3 alt.test\r\n", false, 0, 0},
      {"211 3 1\r\n", false, 0, 0},
      {"211 3 1 99999999999999999999 alt.test\r\n", false, 0, 0},
      {"411 no such group\r\n", false, 0, 0},
  };
  for (const auto& c : cases) {
    // A new server and environment per case, so each case's error rows stand alone.
    FakeNntpServer server(ScriptedNntp(kGreeting, {kModeReader, {"group", c.reply}}));
    ASSERT_TRUE(server.Start());
    WorkerEnv e;
    TestWorker w(e.Services());
    EXPECT_EQ(c.ok, w.ensureConnected(Group(server.Address(), "alt.test"), 0)) << c.reply;
    EXPECT_EQ(c.ok, w.connected) << c.reply;
    if (c.ok) {
      EXPECT_EQ(c.low, w.groupLow);
      EXPECT_EQ(c.high, w.groupHigh);
      EXPECT_TRUE(e.status.Errors().empty());
    } else {
      auto errors = e.status.Errors();
      ASSERT_EQ(1u, errors.size()) << c.reply;
      EXPECT_EQ("groupSelect", errors[0].phase);
      // The server's words, and for a missing group which group on which server.
      const std::string reply = std::string(c.reply).substr(0, std::string(c.reply).size() - 2);
      EXPECT_NE(errors[0].message.find(reply), std::string::npos) << errors[0].message;
      if (errors[0].code == 411) {
        // For 411 the whole message is fixed: group, server address, then the reply.
        EXPECT_EQ("No group alt.test on " + server.Address() + ": " + reply, errors[0].message);
      }
    }
  }
}

TEST_F(NntpFakeThreads, Login) {
  // Last case: a 200 reply to the user name is neither 281 nor 381, so it is an authentication
  // error carrying code 200.
  struct Case {
    const char* userReply;
    const char* passReply;  // Null: no PASS expected.
    bool loggedIn;
    int errorCode;          // 0: no error row.
    bool refused;           // 502: the connection is dropped.
  } cases[] = {
      {"381 password please\r\n", "281 welcome\r\n", true, 0, false},
      {"281 welcome without a password\r\n", nullptr, true, 0, false},
      {"381 password please\r\n", "481 wrong\r\n", false, 481, false},
      {"381 password please\r\n", "482 out of sequence\r\n", false, 482, false},
      {"481 no such user\r\n", nullptr, false, 481, false},
      {"502 go away\r\n", nullptr, false, 502, true},
      {"381 password please\r\n", "502 go away\r\n", false, 502, true},
      {"200 what?\r\n", nullptr, false, 200, false},
  };
  for (const auto& c : cases) {
    std::vector<FakeRule> rules = {kModeReader, kGroup, {"authinfo user", c.userReply}};
    // Only cases that expect a password get a PASS rule.
    if (c.passReply) rules.push_back({"authinfo pass", c.passReply});
    FakeNntpServer server(ScriptedNntp(kGreeting, rules));
    ASSERT_TRUE(server.Start());
    WorkerEnv e;
    TestWorker w(e.Services());
    // Logs in right after connecting instead of waiting for a 480; kNeverSelectGroup keeps GROUP
    // out of the exchange.
    w.authOnConnect = true;
    w.ensureConnected(Group(server.Address(), "alt.test", "alice", "pw"), kNeverSelectGroup);
    EXPECT_EQ(c.loggedIn, w.loggedIn) << c.userReply;
    // PASS goes out exactly when the user reply was 381; the raw command carries the password
    // unmasked.
    EXPECT_EQ(c.passReply != nullptr, Sent(server, "AUTHINFO PASS pw")) << c.userReply;
    if (c.errorCode) {
      EXPECT_TRUE(e.HasError("authentication", c.errorCode)) << c.userReply;
    } else {
      EXPECT_TRUE(e.status.Errors().empty()) << c.userReply;
    }
    EXPECT_EQ(c.refused ? 1 : 0, e.status.Total(kStatConnectionsRefused)) << c.userReply;
    // Only the 502 cases close the socket; 481, 482 and 200 leave it open.
    EXPECT_EQ(c.refused, !w.socket().IsOpen()) << c.userReply;
  }
}

// A server that wants a login for the commands starting with `wanted` only, and answers them
// with 480 again after the login when `nagAfterLogin` is set.
FakeNntpServer::Handler LoginOn(const std::string& wanted, bool nagAfterLogin) {
  // State is per connection: loggedIn starts false on each accepted connection.
  return [wanted, nagAfterLogin](FakeConnection& c) {
    c.Send(kGreeting);
    bool loggedIn = false;
    while (auto cmd = c.ReadLine()) {
      // Case-sensitive prefix test: the worker sends AUTHINFO and LIST in capitals and the other
      // commands in lower case.
      auto is = [&cmd](const char* prefix) { return cmd->rfind(prefix, 0) == 0; };
      if (is("AUTHINFO USER")) {
        c.Send("381 more\r\n");
      } else if (is("AUTHINFO PASS")) {
        loggedIn = true;
        c.Send("281 ok\r\n");
      } else if (is(wanted.c_str()) && (!loggedIn || nagAfterLogin)) {
        c.Send("480 authentication required\r\n");
      } else if (is("article")) {
        c.Send(Article("7", 2));
      } else if (is("xover")) {
        // One overview line, fields separated by tabs, then the dot line.
        c.Send("224 overview\r\n1\tsubject\tfrom\tdate\t<id>\t\t10\t2\r\n.\r\n");
      } else if (is("xpat")) {
        c.Send("221 matches\r\n1 subject\r\n.\r\n");
      } else if (is("LIST")) {
        c.Send("215 groups\r\nalt.test 3 1 y\r\n.\r\n");
      } else if (is("post")) {
        c.Send("340 send it\r\n");
        // Reads the posted article up to its dot line; a connection that ends first ends the
        // handler.
        if (!c.ReadUntil(".")) return;
        c.Send("240 article posted\r\n");
      } else if (is("group")) {
        c.Send(kGroup.reply);
      } else {
        c.Send("200 ok\r\n");
      }
    }
  };
}

TEST_F(NntpFakeThreads, LoginAskedForAnyCommandRepeatsItOnce) {
  // Captured by reference by the post case's lambda; it outlives the whole loop.
  TPostMsg post;
  post.SetNewsgroups("alt.test");
  post.AddLine("hello");
  // `run` connects (mode reader and group go out there) and sends the command; `received`
  // counts what its reply delivered.
  struct Command {
    // The command prefix the server demands a login for, also counted among received commands;
    // phase is where the 480 is reported when the login does not help.
    const char* sent;
    const char* phase;
    std::function<bool(TestWorker&, const WorkerGroup&)> run;
    std::function<size_t(TestWorker&)> received;
  } commands[] = {
      {"mode reader", "sendModeReader",
       [](TestWorker& w, const WorkerGroup& g) { return w.ensureConnected(g, kNeverSelectGroup); },
       [](TestWorker& w) { return static_cast<size_t>(w.connected); }},
      {"group", "groupSelect", [](TestWorker& w, const WorkerGroup& g) { return w.ensureConnected(g, 0); },
       [](TestWorker& w) { return static_cast<size_t>(w.groupHigh == 3); }},
      {"LIST", "downloadNewsrc",
       [](TestWorker& w, const WorkerGroup& g) { return w.ensureConnected(g, kNeverSelectGroup) && w.downloadNewsrc(); },
       [](TestWorker& w) { return w.list.size(); }},
      {"post", "PostMessage",
       [&post](TestWorker& w, const WorkerGroup& g) {
         return w.ensureConnected(g, kNeverSelectGroup) && w.PostMessage(post);
       },
       [](TestWorker& w) { return static_cast<size_t>(w.lastPostReplyCode == 240); }},
      {"article 7", "getMessage",
       [](TestWorker& w, const WorkerGroup& g) { return w.ensureConnected(g, 0) && w.getMessage(7); },
       [](TestWorker& w) { return w.body.size() / 2; }},
      {"xover", "doXover", [](TestWorker& w, const WorkerGroup& g) { return w.ensureConnected(g, 0) && w.doXover(); },
       [](TestWorker& w) { return w.xover.size(); }},
      {"xpat Subject 1-3 *", "doXpat",
       [](TestWorker& w, const WorkerGroup& g) { return w.ensureConnected(g, 0) && w.doXpat("Subject", "*"); },
       [](TestWorker& w) { return w.xpat.size(); }},
  };
  for (const auto& cmd : commands) {
    // nag false: the login clears the 480 and the repeat succeeds; nag true: the repeat gets 480
    // again and the worker gives up instead of logging in a second time.
    for (bool nag : {false, true}) {
      SCOPED_TRACE(std::string(cmd.sent) + (nag ? " nagging" : ""));
      FakeNntpServer server(LoginOn(cmd.sent, nag));
      ASSERT_TRUE(server.Start());
      WorkerEnv e;
      TestWorker w(e.Services());
      // run succeeds exactly when the server stops asking for a login.
      EXPECT_EQ(!nag, cmd.run(w, Group(server.Address(), "alt.test", "alice", "pw")));
      EXPECT_EQ(2, CountSent(server, cmd.sent));  // Once, and once more after the login.
      EXPECT_EQ(1, CountSent(server, "AUTHINFO USER alice"));
      EXPECT_EQ(nag, e.HasError(cmd.phase, 480));
      // received yields 1 for a delivered reply; the article case halves body.size() because the
      // served article has two body lines.
      EXPECT_EQ(nag ? 0u : 1u, cmd.received(w));
      // A command still refused after the login leaves the worker disconnected.
      EXPECT_EQ(!nag, w.connected);
    }
  }

  // Without a user name there is nothing to log in with: the 480 is an error.
  FakeNntpServer server(LoginOn("article", false));
  ASSERT_TRUE(server.Start());
  TestWorker w(env.Services());
  // No user name is given, so the 480 to article cannot be answered with a login.
  ASSERT_TRUE(w.ensureConnected(Group(server.Address(), "alt.test"), 0));
  EXPECT_FALSE(w.getMessage(7));
  EXPECT_TRUE(env.HasError("getMessage", 480));
  // With no login to try, the article command is not repeated.
  EXPECT_EQ(1, CountSent(server, "article 7"));
}

// A well-formed refusal of one article leaves the connection in order: servers ban clients
// that reconnect for every missing article.
TEST_F(NntpFakeThreads, MissingArticlesKeepTheConnection) {
  // Both refusal codes are checked; std::stoi reads the leading code, 423 or 430, from the reply.
  for (const char* reply : {"423 no such article number\r\n", "430 no such article\r\n"}) {
    FakeNntpServer server(ScriptedNntp(kGreeting, {kModeReader, kGroup, {"article", reply}}));
    ASSERT_TRUE(server.Start());
    WorkerEnv e;
    TestWorker w(e.Services());
    ASSERT_TRUE(w.ensureConnected(Group(server.Address(), "alt.test"), 0));
    EXPECT_FALSE(w.getMessage(5000000000));  // 64-bit article numbers go out whole.
    EXPECT_TRUE(Sent(server, "article 5000000000"));
    EXPECT_TRUE(e.HasError("getMessage", std::stoi(reply)));
    // The refusal is flagged on the worker while the connection stays up.
    EXPECT_TRUE(w.articleRefused);
    EXPECT_TRUE(w.connected);
    // The same connection serves the next article, so Accepted() stays 1.
    ASSERT_TRUE(w.ensureConnected(Group(server.Address(), "alt.test"), 0));
    EXPECT_FALSE(w.getMessage(5000000001));
    EXPECT_EQ(1, server.Accepted());
  }
}

TEST_F(NntpFakeThreads, CutMidArticle) {
  FakeNntpServer server([](FakeConnection& c) {
    c.Send(kGreeting);
    while (auto cmd = c.ReadLine()) {
      if (cmd->rfind("article", 0) == 0) {
        // Only the first connection, Index() 0, is cut; the retry over the second gets the whole
        // three-line article.
        if (c.Index() == 0) {
          c.Send("220 5 <x@y> article\r\nSubject: cut\r\n\r\nline one\r\nline tw");
          return;  // The connection ends in the middle of a line.
        }
        c.Send(Article("5", 3));
      } else {
        c.Send(cmd->rfind("group", 0) == 0 ? kGroup.reply : "200 ok\r\n");
      }
    }
  });
  ASSERT_TRUE(server.Start());
  TestWorker w(env.Services());
  w.retriesLeft = 1000;
  ASSERT_TRUE(w.ensureConnected(Group(server.Address(), "alt.test"), 0));
  EXPECT_FALSE(w.getMessage(5));
  // The unfinished "line tw" is not delivered; only the complete line is.
  EXPECT_EQ(std::vector<std::string>{"line one"}, w.body);
  EXPECT_EQ(1, w.messageFails);
  EXPECT_EQ(0, w.messageEnds);
  EXPECT_TRUE(env.debugLog.Contains(0, "Failure while receiving message"));
  EXPECT_TRUE(w.retryWanted);
  // A failed read takes retriesLeft from 1000 to the 5 the test expects.
  EXPECT_EQ(5, w.retriesLeft);
  EXPECT_FALSE(w.connected);
  EXPECT_TRUE(env.status.Errors().empty());  // A failed read is no error row.

  // The retry comes over a new connection.
  w.body.clear();
  ASSERT_TRUE(w.ensureConnected(Group(server.Address(), "alt.test"), 0));
  // Reconnecting clears the retry request.
  EXPECT_FALSE(w.retryWanted);
  ASSERT_TRUE(w.getMessage(5));
  EXPECT_EQ(2, server.Accepted());
  EXPECT_EQ(3u, w.body.size());
}

// A worker that stops (as the window thread would) in the middle of an article.
class StoppingWorker : public TestWorker {
 public:
  using TestWorker::TestWorker;
  void onBodyLine(std::string_view line) override {
    TestWorker::onBodyLine(line);
    // Stops once, after the second body line; stoppedOnce keeps a later article on this worker
    // from being stopped too.
    if (body.size() == 2 && !stoppedOnce) stopped = stoppedOnce = true;
  }
  bool stoppedOnce = false;
};

TEST_F(NntpFakeThreads, AbandonedReplyIsNeverReadAsTheNextAnswer) {
  // Fifty body lines per article, so an abandoned reply leaves many lines unread on the socket.
  FakeNntpServer server(ArticleServer(50));
  ASSERT_TRUE(server.Start());

  // Stopped in the middle of an article.
  StoppingWorker w(env.Services());
  ASSERT_TRUE(w.ensureConnected(Group(server.Address(), "alt.test"), 0));
  EXPECT_FALSE(w.getMessage(1));
  EXPECT_EQ(2u, w.body.size());
  // A stop counts as neither an end nor a failure of the message.
  EXPECT_EQ(0, w.messageEnds + w.messageFails);
  // Abandoning the reply drops the connection, with the rest of article 1 still unread on it.
  EXPECT_FALSE(w.connected);
  // Cleared by hand before the next command.
  w.stopped = false;
  w.body.clear();
  ASSERT_TRUE(w.ensureConnected(Group(server.Address(), "alt.test"), 0));
  ASSERT_TRUE(w.getMessage(2));
  ASSERT_EQ(50u, w.body.size());
  // Every line must belong to article 2; a leftover line of article 1 would begin "article 1 ".
  for (const auto& line : w.body) EXPECT_EQ(0u, line.rfind("article 2 ", 0)) << line;

  // Timed out in the middle of an article.
  FakeNntpServer stalling([](FakeConnection& c) {
    c.Send(kGreeting);
    while (auto cmd = c.ReadLine()) {
      if (cmd->rfind("article 1", 0) == 0) {
        // Status, blank line and one body line, then the handler waits for the next command
        // without ending the reply.
        c.Send("220 1 <a1@test> article\r\n\r\narticle 1 line 0\r\n");  // And then nothing.
      } else if (cmd->rfind("article", 0) == 0) {
        c.Send(Article(cmd->substr(8), 3));
      } else {
        c.Send(cmd->rfind("group", 0) == 0 ? kGroup.reply : "200 ok\r\n");
      }
    }
  });
  ASSERT_TRUE(stalling.Start());
  TestWorker t(env.Services());
  // A short read timeout so the stall ends the wait quickly.
  t.socket().SetTimeoutMs(200);
  ASSERT_TRUE(t.ensureConnected(Group(stalling.Address(), "alt.test"), 0));
  EXPECT_FALSE(t.getMessage(1));
  EXPECT_TRUE(env.debugLog.Contains(0, "Timeout"));
  EXPECT_FALSE(t.connected);
  t.body.clear();
  ASSERT_TRUE(t.ensureConnected(Group(stalling.Address(), "alt.test"), 0));
  ASSERT_TRUE(t.getMessage(2));
  // Only article 2's three lines, none of article 1's.
  EXPECT_EQ((std::vector<std::string>{"article 2 line 0", "article 2 line 1", "article 2 line 2"}), t.body);
}

TEST_F(NntpFakeThreads, DotsAndLongLinesOnReceive) {
  const std::string longLine = std::string(16383, 'a') + ".";  // Its second piece reads ".".
  FakeNntpServer server(ScriptedNntp(
      kGreeting, {kModeReader,
                  kGroup,
                  {"article", "220 1 <a@b> article\r\nSubject: dots\r\n\r\n..\r\n..x\r\n.x\r\n...\r\n" + longLine +
                                  "\r\nafter\r\n.\r\n"},
                  {"xover", "224 overview\r\n" + std::string(20000, 'o') + "\r\n1\tshort\r\n.\r\n"}}));
  ASSERT_TRUE(server.Start());
  TestWorker w(env.Services());
  ASSERT_TRUE(w.ensureConnected(Group(server.Address(), "alt.test"), 0));
  ASSERT_TRUE(w.getMessage(1));
  // One leading dot is removed from stuffed lines: ".." gives ".", "..x" gives ".x", "..." gives
  // "..", and ".x" arrives as ".x". The long line comes out as two entries, 16383 a's and ".", and
  // that lone dot is kept as data, so "after" still arrives and the article ends once.
  EXPECT_EQ((std::vector<std::string>{".", ".x", ".x", "..", std::string(16383, 'a'), ".", "after"}), w.body);
  EXPECT_EQ(1, w.messageEnds);
  // An overview line too long to be one is dropped whole.
  ASSERT_TRUE(w.doXover());
  // The 20000-character line is dropped entirely; the short line after it is kept.
  EXPECT_EQ(std::vector<std::string>{"1\tshort"}, w.xover);
}

TEST_F(NntpFakeThreads, CommandsAreNeverCut) {
  FakeNntpServer server(ScriptedNntp(kGreeting, {kModeReader, kGroup}));
  ASSERT_TRUE(server.Start());
  // A 600-character name, and one with CR LF followed by another command, must both be refused
  // before anything is sent.
  for (const std::string& name : {std::string(600, 'g'), std::string("alt.test\r\nPOST")}) {
    WorkerEnv e;
    TestWorker w(e.Services());
    EXPECT_FALSE(w.ensureConnected(Group(server.Address(), name), 0));
    // Refused in the sendCommand phase with code 0.
    EXPECT_TRUE(e.HasError("sendCommand", 0));
  }
  // Neither the over-long GROUP nor the injected POST reached the server.
  EXPECT_EQ(0, CountSent(server, "group"));
  EXPECT_EQ(0, CountSent(server, "POST"));
  // The longest command that fits goes out whole.
  WorkerEnv e;
  TestWorker w(e.Services());
  // kMaxCommandLength less the six characters of "group " in front of the name; the test expects
  // this command to go out unshortened.
  const std::string longest(kMaxCommandLength - 6, 'g');
  ASSERT_TRUE(w.ensureConnected(Group(server.Address(), longest), 0));
  EXPECT_TRUE(Sent(server, "group " + longest));
}

TEST_F(NntpFakeThreads, ReconnectRules) {
  FakeNntpServer server(ScriptedNntp(kGreeting, {kModeReader, kGroup}));
  ASSERT_TRUE(server.Start());
  const std::string byAddress = server.Address();
  // The same server named two ways; the worker compares the text, so these count as different
  // servers.
  const std::string byName = "localhost:" + std::to_string(server.Port());
  TestWorker w(env.Services());

  ASSERT_TRUE(w.ensureConnected(Group(byAddress, "alt.a", "u", "p"), 0));
  EXPECT_EQ(1, CountSent(server, "group alt.a"));
  // Same server and group: reused, no GROUP.
  ASSERT_TRUE(w.ensureConnected(Group(byAddress, "alt.a", "u", "p"), 0));
  EXPECT_EQ(1, CountSent(server, "group alt.a"));
  // Flag "always": GROUP again. Flag "never": not even for another group.
  ASSERT_TRUE(w.ensureConnected(Group(byAddress, "alt.a", "u", "p"), kAlwaysSelectGroup));
  EXPECT_EQ(2, CountSent(server, "group alt.a"));
  ASSERT_TRUE(w.ensureConnected(Group(byAddress, "alt.b", "u", "p"), kNeverSelectGroup));
  EXPECT_EQ(0, CountSent(server, "group alt.b"));
  // Another group: GROUP, same connection.
  ASSERT_TRUE(w.ensureConnected(Group(byAddress, "alt.c", "u", "p"), 0));
  EXPECT_EQ(1, CountSent(server, "group alt.c"));
  // Every step above ran over one connection.
  EXPECT_EQ(1, server.Accepted());

  // Another user, password or server text: a new connection each.
  ASSERT_TRUE(w.ensureConnected(Group(byAddress, "alt.c", "v", "p"), 0));
  EXPECT_EQ(2, server.Accepted());
  ASSERT_TRUE(w.ensureConnected(Group(byAddress, "alt.c", "v", "q"), 0));
  EXPECT_EQ(3, server.Accepted());
  ASSERT_TRUE(w.ensureConnected(Group(byName, "alt.c", "v", "q"), 0));
  EXPECT_EQ(4, server.Accepted());
  EXPECT_EQ(4, CountSent(server, "group alt.c"));  // A new connection always selects the group.

  // Only the TLS switch changed: a new connection (a plain server fails the handshake).
  WorkerEnv::SetConfig(true, 4);
  EXPECT_FALSE(w.ensureConnected(Group(byName, "alt.c", "v", "q"), 0));
  EXPECT_EQ(5, server.Accepted());
  EXPECT_TRUE(env.HasError("doConnect", kSocketFailSslConnect));
  // TLS back off for the rest of the test.
  WorkerEnv::SetConfig(false, 4);

  // A connection the server has closed is noticed before it is used.
  FakeNntpServer closing([](FakeConnection& c) {
    c.Send(kGreeting);
    while (auto cmd = c.ReadLine()) {
      c.Send(cmd->rfind("group", 0) == 0 ? kGroup.reply : "200 ok\r\n");
      // Hangs up after sending the reply, so the worker gets its GROUP answer before the first
      // connection closes; later connections stay open.
      if (cmd->rfind("group", 0) == 0 && c.Index() == 0) return;  // Hangs up after GROUP.
    }
  });
  ASSERT_TRUE(closing.Start());
  TestWorker v(env.Services());
  ASSERT_TRUE(v.ensureConnected(Group(closing.Address(), "alt.a"), 0));
  while (closing.Open() != 0) std::this_thread::yield();
  // The loop above waits until the server side of the first connection is closed, so this call
  // must notice it and open a second.
  ASSERT_TRUE(v.ensureConnected(Group(closing.Address(), "alt.a"), 0));
  EXPECT_TRUE(env.debugLog.Contains(0, "Closed or errored socket detected"));
  EXPECT_EQ(2, closing.Accepted());
}

TEST_F(NntpFakeThreads, PostReplies) {
  FakeNntpServer server([](FakeConnection& c) {
    c.Send(kGreeting);
    bool loggedIn = false;
    while (auto cmd = c.ReadLine()) {
      // Exact match on lower-case "post".
      if (*cmd == "post") {
        // The first post gets 480, which makes the worker log in with u and p and post again.
        if (!loggedIn) {
          c.Send("480 login first\r\n");
          continue;
        }
        c.Send("340 send it\r\n");
        auto article = c.ReadUntil(".");
        if (!article) return;
        // ReadUntil gives the article's lines; a body line "refuse me" selects the 441 reply with
        // a 2000-character text.
        bool bad = std::find(article->begin(), article->end(), "refuse me") != article->end();
        c.Send(bad ? "441 posting failed: " + std::string(2000, 'r') + "\r\n" : "240 article posted\r\n");
      } else if (cmd->rfind("AUTHINFO USER", 0) == 0) {
        c.Send("381 more\r\n");
      } else if (cmd->rfind("AUTHINFO PASS", 0) == 0) {
        loggedIn = true;
        c.Send("281 ok\r\n");
      } else {
        c.Send("200 ok\r\n");
      }
    }
  });
  ASSERT_TRUE(server.Start());
  TestWorker w(env.Services());
  ASSERT_TRUE(w.ensureConnected(Group(server.Address(), "alt.test", "u", "p"), kNeverSelectGroup));
  TPostMsg post;
  post.SetNewsgroups("alt.test");
  post.AddLine("hello");
  ASSERT_TRUE(w.PostMessage(post));
  EXPECT_EQ(240, w.lastPostReplyCode);
  EXPECT_EQ("240 article posted", w.lastPostReplyText);
  // Sent twice: before and after the login.
  EXPECT_EQ(2, CountSent(server, "post"));
  EXPECT_FALSE(Sent(server, "From:"));  // No sender set: no From line.

  TPostMsg refused;
  refused.AddLine("refuse me");
  EXPECT_FALSE(w.PostMessage(refused));
  EXPECT_EQ(441, w.lastPostReplyCode);
  // Of the long 441 reply the worker keeps 1023 characters.
  EXPECT_EQ(1023u, w.lastPostReplyText.size());
  EXPECT_TRUE(env.HasError("PostMessage", 441));

  // Without a connection nothing is sent.
  TestWorker idle(env.Services());
  // A worker that never connected fails the post.
  EXPECT_FALSE(idle.PostMessage(post));
}

}  // namespace
}  // namespace harlowen
