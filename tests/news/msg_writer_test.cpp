// The posting thread: against a private INN2 server on 127.0.0.1, and against a scripted one
// for a refusal.
#include "news/msg_writer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "news/inn_suite.h"
#include "news/msg_reader.h"
#include "news/test_worker.h"
#include "news/window_controls.h"
#include "platform/window_target.h"
#include "support/fake_nntp_server.h"
#include "support/refused_port.h"

namespace harlowen {
namespace {

using test::FakeNntpServer;
using test::InnSuite;
using test::WorkerEnv;

TPostMsg Message(const std::string& from, const std::string& subject, const std::string& groups,
                 const std::vector<std::string>& body) {
  TPostMsg post;
  post.SetFrom(from);
  post.SetSubject(subject);
  post.SetNewsgroups(groups);
  for (const auto& line : body) post.AddLine(line);
  return post;
}

// The window side of one post: its status list and its handle; the reply as the handler of
// the window's message read it.
struct PostWindow {
  explicit PostWindow(WorkerEnv& env) : writer(env.Services()) {
    writer.setLogSink(&memo);
    writer.SetNotifyWindow(&window, kWorkerDoneMessage);
    window.onMessage = [this](uint32_t) {
      code = writer.lastPostReplyCode;
      text = writer.lastPostReplyText;
    };
  }
  void Post(TPostMsg post) {
    writer.AddMessage(std::move(post));
    writer.Start();
    EXPECT_TRUE(test::WaitUntilEnded(writer));
  }
  // The lines of the article as they went out.
  std::vector<std::string> Sent() const {
    std::vector<std::string> sent;
    for (const auto& line : memo.Lines(0))
      if (line.rfind("Send: ", 0) == 0) sent.push_back(line.substr(6));
    return sent;
  }
  test::HookedDebugLog memo;
  RecordingWindowTarget window;
  TMsgWriter writer;
  int code = 0;
  std::string text;
};

TEST(MsgWriterThreads, FailuresStillTellTheWindow) {
  WorkerEnv env;
  // No group: no server to post to.
  test::SetGroupTable({});
  PostWindow none(env);
  none.Post(Message("me@example.test", "s", "test.post", {"x"}));
  EXPECT_EQ(1u, none.window.Count(kWorkerDoneMessage));
  EXPECT_EQ(kPostNotAnswered, none.code);
  EXPECT_NE(std::string::npos, none.text.find("No newsgroup")) << none.text;

  // Nothing listens on the first group's server.
  const test::RefusedPort refusing;
  ASSERT_NE(0, refusing.Port());
  const std::string closed = refusing.Address();
  test::SetGroupTable({{"test.post", closed}});
  PostWindow refused(env);
  refused.Post(Message("me@example.test", "s", "test.post", {"x"}));
  EXPECT_EQ(1u, refused.window.Count(kWorkerDoneMessage));
  EXPECT_EQ(kPostNotAnswered, refused.code);
  EXPECT_EQ("Unable to connect to " + closed, refused.text);
  EXPECT_EQ(1, env.status.Total(kStatConnectionFailures));

  // The server will not have us: its words reach the window.
  FakeNntpServer busy(test::ScriptedNntp("502 too many connections from your host\r\n", {}));
  ASSERT_TRUE(busy.Start());
  test::SetGroupTable({{"test.post", busy.Address()}});
  PostWindow busyWindow(env);
  busyWindow.Post(Message("me@example.test", "s", "test.post", {"x"}));
  EXPECT_EQ(1u, busyWindow.window.Count(kWorkerDoneMessage));
  EXPECT_EQ(kPostNotAnswered, busyWindow.code);
  EXPECT_EQ("Unable to connect to " + busy.Address() + ": 502 too many connections from your host", busyWindow.text);

  // A thread given nothing to post does nothing.
  PostWindow idle(env);
  idle.writer.Start();
  EXPECT_TRUE(test::WaitUntilEnded(idle.writer));
  EXPECT_TRUE(idle.window.Messages().empty());
}

class MsgWriterInnThreads : public InnSuite {
 protected:
  static void SetUpTestSuite() { StartServer({"test.first", "test.post", "test.readback", "test.mime"}); }
  WorkerEnv env;
};

TEST_F(MsgWriterInnThreads, PostArrivesAsWrittenAndReadsBackIdentical) {
  auto ids = test::SetGroupTable({{"test.readback", inn().Address()}});
  const std::vector<std::string> body = {".", "..x", std::string(900, 'w'), "", "  indented", "last"};
  PostWindow w(env);
  w.Post(Message("Poster <poster@example.test>", "dots and long lines", "test.readback", body));
  ASSERT_EQ(1u, w.window.Count(kWorkerDoneMessage));
  EXPECT_EQ(240, w.code) << w.text;
  EXPECT_EQ(0u, w.text.rfind("240 ", 0)) << w.text;

  TMsgReader reader(env.Services());
  RecordingText text;
  reader.SetBodyTargets(nullptr, &text);
  reader.SetArticle(ids[0], 1);
  reader.fetchArticle();
  EXPECT_EQ("Poster <poster@example.test>", reader.From());
  EXPECT_EQ("dots and long lines", reader.Subject());
  EXPECT_EQ("test.readback", reader.Newsgroups());
  std::string expected;
  for (const auto& line : body) expected += line + "\r\n";
  EXPECT_EQ(expected, text.Text());

  // An empty From or Subject is left out of the article. INN requires both, so the window
  // hears of the refusal in the server's own words.
  struct Case {
    const char* from;
    const char* subject;
    const char* missing;
  } cases[] = {{"", "no sender", "From"}, {"Poster <poster@example.test>", "", "Subject"}};
  for (const auto& c : cases) {
    PostWindow partial(env);
    partial.Post(Message(c.from, c.subject, "test.post", {"body"}));
    ASSERT_EQ(1u, partial.window.Count(kWorkerDoneMessage));
    EXPECT_EQ(441, partial.code) << partial.text;
    EXPECT_NE(std::string::npos, partial.text.find(c.missing)) << partial.text;
    std::vector<std::string> sent = partial.Sent();
    ASSERT_FALSE(sent.empty());
    for (const auto& line : sent) EXPECT_NE(0u, line.rfind(std::string(c.missing) + ":", 0)) << line;
    EXPECT_NE(sent.end(), std::find(sent.begin(), sent.end(), "Newsgroups: test.post"));
  }
}

// The article's header lines as the server hands them back, without their line ends.
std::vector<std::string> HeaderLinesOf(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    const size_t end = text.find("\r\n", start);
    lines.push_back(text.substr(start, end - start));
    start = end == std::string::npos ? text.size() : end + 2;
  }
  return lines;
}

TEST_F(MsgWriterInnThreads, NonAsciiTextGoesOutAsMime) {
  auto ids = test::SetGroupTable({{"test.mime", inn().Address()}});
  struct Case {
    std::string from;
    std::string subject;
    std::vector<std::string> body;
    std::vector<std::string> headers;  // expected among the header lines read back
    bool mime;                         // a charset declared
  } cases[] = {
      {"J\xc3\xb6rg M\xc3\xbcller <jm@example.test>",
       "Re: Gr\xc3\xbc\xc3\x9f" "e aus K\xc3\xb6ln",
       {"Gr\xc3\xbc\xc3\x9f" "e,", ".\xc3\xa9t\xc3\xa9", "", "\xe6\x97\xa5\xe6\x9c\xac  \t end"},
       {"From: =?UTF-8?Q?J=C3=B6rg_M=C3=BCller?= <jm@example.test>",
        "Subject: Re: =?UTF-8?Q?Gr=C3=BC=C3=9Fe_aus_K=C3=B6ln?=", "MIME-Version: 1.0",
        "Content-Type: text/plain; charset=UTF-8", "Content-Transfer-Encoding: 8bit"},
       true},
      // Only the subject: its encoded-words carry their charset; the body needs none.
      {"Poster <poster@example.test>", "caf\xc3\xa9", {"plain"}, {"Subject: =?UTF-8?Q?caf=C3=A9?="}, false},
      // A long subject is folded between encoded-words.
      {"Poster <poster@example.test>",
       "Re: Gr\xc3\xbc\xc3\x9f" "e aus K\xc3\xb6ln, M\xc3\xbc" "nchen und \xc3\x9c" "berlingen am Bodensee (1/12)",
       {"plain"},
       {"Subject: Re: =?UTF-8?Q?Gr=C3=BC=C3=9Fe_aus_K=C3=B6ln=2C_M=C3=BCnchen_und_?=",
        " =?UTF-8?Q?=C3=9Cberlingen?= am Bodensee (1/12)"},
       false},
      // ASCII as before.
      {"Poster <poster@example.test>", "ascii", {"plain"}, {"Subject: ascii"}, false},
  };
  int64_t number = 0;
  for (const auto& c : cases) {
    PostWindow w(env);
    w.Post(Message(c.from, c.subject, "test.mime", c.body));
    ASSERT_EQ(240, w.code) << w.text;

    TMsgReader reader(env.Services());
    RecordingText headers;
    RecordingText text;
    reader.SetHeaderTargets(nullptr, &headers);
    reader.SetBodyTargets(nullptr, &text);
    reader.SetArticle(ids[0], ++number);
    reader.fetchArticle();
    const std::vector<std::string> lines = HeaderLinesOf(headers.Text());
    for (const auto& want : c.headers)
      EXPECT_NE(lines.end(), std::find(lines.begin(), lines.end(), want)) << want << "\n" << headers.Text();
    const bool declared =
        std::any_of(lines.begin(), lines.end(), [](const std::string& l) { return l.rfind("MIME-Version:", 0) == 0; });
    EXPECT_EQ(c.mime, declared) << headers.Text();
    std::string expected;
    for (const auto& line : c.body) expected += line + "\r\n";
    EXPECT_EQ(expected, text.Text());
  }
}

TEST_F(MsgWriterInnThreads, FirstGroupServerRuleAndClosedWindow) {
  // The message is for a group whose record names another server: the first group's is used.
  FakeNntpServer other(test::ScriptedNntp("200 other server\r\n", {}));
  ASSERT_TRUE(other.Start());
  test::SetGroupTable({{"test.first", inn().Address()}, {"test.post", other.Address()}});
  PostWindow w(env);
  w.Post(Message("Poster <poster@example.test>", "first group rule", "test.post", {"body"}));
  EXPECT_EQ(240, w.code) << w.text;
  EXPECT_EQ(0, other.Accepted());

  // The window closes while the article goes out: the post is made, the window hears nothing.
  PostWindow closed(env);
  closed.memo.onLine = [&](const std::string& line) {
    if (line == "Send: post") closed.writer.quit = true;
  };
  closed.Post(Message("Poster <poster@example.test>", "window closed", "test.post", {"body"}));
  EXPECT_TRUE(closed.window.Messages().empty());
  EXPECT_EQ(240, closed.writer.lastPostReplyCode) << closed.writer.lastPostReplyText;
}

}  // namespace
}  // namespace harlowen
