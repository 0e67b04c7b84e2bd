// The article reader thread against a private INN2 server on 127.0.0.1.
#include "news/msg_reader.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "articles/header_record.h"
#include "news/inn_suite.h"
#include "news/test_worker.h"
#include "news/window_controls.h"
#include "platform/window_target.h"

namespace harlowen {
namespace {

using test::InnSuite;
using test::WorkerEnv;

const std::vector<std::string>& MixedBody() {
  static const std::vector<std::string> body = {
      ".", "..x", "", "  indented", "tab\there", ".x", std::string(2048, 'a'), std::string(2049, 'b'), "", "last"};
  return body;
}

std::vector<std::string> Repeated(size_t count, const std::string& line) {
  return std::vector<std::string>(count, line);
}

// Each line followed by CR LF: the text a text target ends up with.
std::string AsText(const std::vector<std::string>& lines) {
  std::string text;
  for (const auto& line : lines) text += line + "\r\n";
  return text;
}

// The window side of one reader: its two text fields, its log, its handle.
struct ReaderWindow {
  explicit ReaderWindow(WorkerEnv& env) : reader(env.Services()) {
    reader.SetHeaderTargets(nullptr, &headers);
    reader.SetBodyTargets(nullptr, &body);
    reader.setLogSink(&memo);
    reader.SetNotifyWindow(&window, kWorkerDoneMessage);
  }
  // Fetches the article on the reader's own thread and waits for the thread to end.
  void Read(int32_t groupId, int64_t number) {
    reader.SetArticle(groupId, number);
    reader.Start();
    EXPECT_TRUE(test::WaitUntilEnded(reader));
  }
  RecordingText headers;
  RecordingText body;
  test::HookedDebugLog memo;
  RecordingWindowTarget window;
  TMsgReader reader;
};

class MsgReaderThreads : public InnSuite {
 protected:
  enum Article { kMixed = 1, kEmptyLines, kFortyKb, kLarge, kShouting, kFolded };
  static void SetUpTestSuite() {
    StartServer({"test.read"});
    if (!Server()) return;
    auto post = [](const std::string& subject, const std::vector<std::string>& body) {
      if (!Server()->Post("test.read", subject, "Reader Test <reader@example.test>", body))
        ADD_FAILURE() << Server()->Error();
    };
    post("dots, blanks and long lines", MixedBody());
    post("twenty thousand empty lines", Repeated(20000, ""));
    post("forty thousand bytes", Repeated(400, std::string(98, 'f')));
    post("a large article", Repeated(3000, std::string(100, 'L')));
    if (!Server()->PostArticle("FROM: Upper Case <upper@example.test>\nNEWSGROUPS: test.read\n"
                               "SUBJECT: shouted header names\n\nbody\n"))
      ADD_FAILURE() << Server()->Error();
    if (!Server()->PostArticle("From: =?UTF-8?Q?J=C3=B6rg?=\n =?UTF-8?Q?_M=C3=BCller?= <jm@example.test>\n"
                               "Newsgroups: test.read\nSubject: =?UTF-8?Q?Gr=C3=BC=C3=9Fe?=\n"
                               "\t=?UTF-8?Q?_aus_K=C3=B6ln?= (1/2)\nX-Folded: a\n b\n\nbody\n"))
      ADD_FAILURE() << Server()->Error();
  }
  void SetUp() override {
    InnSuite::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    auto ids = test::SetGroupTable({{"test.read", inn().Address()}});
    ASSERT_EQ(1u, ids.size());
    groupId = ids[0];
  }
  WorkerEnv env;
  int32_t groupId = -1;
};

TEST_F(MsgReaderThreads, HeaderValuesAndBodyExactly) {
  ReaderWindow w(env);
  w.Read(groupId, kMixed);
  EXPECT_EQ("Reader Test <reader@example.test>", w.reader.From());
  EXPECT_EQ("dots, blanks and long lines", w.reader.Subject());
  EXPECT_EQ("test.read", w.reader.Newsgroups());
  const std::string headers = w.headers.Text();
  EXPECT_NE(std::string::npos, headers.find("Subject: dots, blanks and long lines\r\n")) << headers;
  for (const auto& piece : w.headers.Appends()) EXPECT_EQ("\r\n", piece.substr(piece.size() - 2)) << piece;

  // The body arrives in one block, every line as sent but the one of 2049 characters.
  std::vector<std::string> shown = MixedBody();
  shown.erase(shown.begin() + 7);
  EXPECT_EQ(std::vector<std::string>{AsText(shown)}, w.body.Appends());
  std::vector<std::string> longLines;
  for (const auto& line : w.memo.Lines(0))
    if (line == "Long line; ignored") longLines.push_back(line);
  EXPECT_EQ(1u, longLines.size());

  ASSERT_EQ(1u, w.window.Messages().size());
  EXPECT_EQ(kWorkerDoneMessage, w.window.Messages()[0].message);
  EXPECT_EQ(0, w.window.Messages()[0].wParam);
  EXPECT_EQ(0, w.window.Messages()[0].lParam);
  EXPECT_TRUE(env.status.Errors().empty());

  // Header names in capitals still give their values.
  ReaderWindow upper(env);
  upper.Read(groupId, kShouting);
  EXPECT_EQ("Upper Case <upper@example.test>", upper.reader.From());
  EXPECT_EQ("shouted header names", upper.reader.Subject());
  EXPECT_EQ("test.read", upper.reader.Newsgroups());

  // Folded values come whole, as a reply quotes them.
  ReaderWindow folded(env);
  folded.Read(groupId, kFolded);
  EXPECT_EQ("=?UTF-8?Q?J=C3=B6rg?= =?UTF-8?Q?_M=C3=BCller?= <jm@example.test>", folded.reader.From());
  EXPECT_EQ("=?UTF-8?Q?Gr=C3=BC=C3=9Fe?=\t=?UTF-8?Q?_aus_K=C3=B6ln?= (1/2)", folded.reader.Subject());
  EXPECT_EQ("test.read", folded.reader.Newsgroups());

  // With list targets every line is its own call, headers and body alike.
  ReaderWindow lists(env);
  RecordingLineList headerList, bodyList;
  lists.reader.SetHeaderTargets(&headerList, nullptr);
  lists.reader.SetBodyTargets(&bodyList, &lists.body);
  lists.Read(groupId, kMixed);
  EXPECT_EQ(shown, bodyList.Lines());
  EXPECT_EQ(AsText(shown), lists.body.Text());
  EXPECT_EQ(shown.size(), lists.body.Appends().size());
  bool subject = false;
  for (const auto& line : headerList.Lines()) subject = subject || line == "Subject: dots, blanks and long lines";
  EXPECT_TRUE(subject);
}

TEST_F(MsgReaderThreads, LongBodiesArriveInBlocks) {
  // 20,000 empty lines are 40,000 bytes with their line ends: two blocks, nothing lost.
  ReaderWindow empty(env);
  empty.Read(groupId, kEmptyLines);
  EXPECT_EQ(std::string(40000, ' ').size(), empty.body.Text().size());
  EXPECT_EQ(AsText(Repeated(20000, "")), empty.body.Text());
  EXPECT_EQ(2u, empty.body.Appends().size());
  EXPECT_EQ(1u, empty.window.Count(kWorkerDoneMessage));

  // 400 lines of 100 bytes: the first block goes once it holds more than 28672 bytes.
  ReaderWindow forty(env);
  forty.Read(groupId, kFortyKb);
  const std::string line(98, 'f');
  ASSERT_EQ(2u, forty.body.Appends().size());
  EXPECT_EQ(AsText(Repeated(287, line)), forty.body.Appends()[0]);
  EXPECT_EQ(AsText(Repeated(113, line)), forty.body.Appends()[1]);
  for (const auto& block : forty.body.Appends()) EXPECT_LE(block.size(), TMsgReader::kFlushAt + 2 + 100);
}

TEST_F(MsgReaderThreads, StopOrCloseMidArticle) {
  // Stop from the window while the first block is shown: the text so far stays, no message.
  ReaderWindow stopped(env);
  stopped.body.onAppend = [&](std::string_view) {
    stopped.reader.stopped = true;
    stopped.reader.hardStop();
  };
  stopped.Read(groupId, kLarge);
  ASSERT_EQ(1u, stopped.body.Appends().size());
  EXPECT_EQ(0u, stopped.body.Text().find(AsText(Repeated(200, std::string(100, 'L')))));
  EXPECT_EQ(0u, stopped.window.Messages().size());
  EXPECT_EQ("a large article", stopped.reader.Subject());
  EXPECT_TRUE(env.status.Errors().empty());  // A stop on purpose is no error.

  // The window closes while the first block is shown: no later call reaches it.
  ReaderWindow closed(env);
  size_t logLinesAtClose = 0;
  closed.body.onAppend = [&](std::string_view) {
    closed.reader.quit = true;
    logLinesAtClose = closed.memo.Lines(0).size();
  };
  closed.Read(groupId, kLarge);
  EXPECT_EQ(1u, closed.body.Appends().size());
  EXPECT_EQ(0u, closed.window.Messages().size());
  EXPECT_EQ(logLinesAtClose, closed.memo.Lines(0).size());  // The article ended; the log heard nothing of it.
}

TEST(MsgReader, NothingToFetch) {
  WorkerEnv env;
  auto ids = test::SetGroupTable({{"test.gone", "127.0.0.1:1"}});
  ASSERT_EQ(1u, ids.size());
  GroupDelete(0);
  struct Case {
    bool withHeader;
    int32_t groupId;
  } cases[] = {{false, 0}, {true, ids[0]}};
  for (const auto& c : cases) {
    ReaderWindow w(env);
    HeaderRecord header{};
    header.groupId = c.groupId;
    header.number = 1;
    w.reader.SetHeader(c.withHeader ? &header : nullptr);
    w.reader.fetchArticle();
    EXPECT_TRUE(w.window.Messages().empty());
    EXPECT_TRUE(w.headers.Appends().empty());
    EXPECT_TRUE(w.memo.AllLines().empty());  // Not even a connection attempt.
  }
}

}  // namespace
}  // namespace harlowen
