// The group-list download: LIST from INN2 into newsrc.lst, and the faults of a scripted server.
#include "news/newsrc.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "news/download_test_support.h"
#include "news/inn_suite.h"
#include "news/test_worker.h"
#include "support/fake_nntp_server.h"
#include "support/peak_memory.h"

namespace harlowen {
namespace {

using test::FakeConnection;
using test::FakeNntpServer;
using test::InnSuite;
using test::RecordingGroupListView;
using test::ScriptedNntp;
using test::TempDir;
using test::WorkerEnv;

// Walks the in-memory group list between NewsRcLock and NewsRcUnlock; a set makes each comparison
// ignore order and fold repeated names into one.
std::set<std::string> ListNames() {
  std::set<std::string> names;
  NewsRcLock();
  for (StringNodeHeader* n = NewsRcList()->GetFirst(); n != nullptr; n = n->next) names.insert(n->text);
  NewsRcUnlock();
  return names;
}

// Splits file text at each '\n'; "a\nb\n" gives {a, b}, because the final newline moves start to
// the end of the text and adds no empty name.
std::set<std::string> FileNames(const std::string& text) {
  std::set<std::string> names;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    names.insert(text.substr(start, end - start));
    start = end + 1;
  }
  return names;
}

// Besides the two groups made here, INN lists its own control, control.cancel and junk, so the
// expected list has five names.
class NewsRcInn : public InnSuite {
 protected:
  static void SetUpTestSuite() { StartServer({"alt.pictures.one", "alt.pictures.two"}); }
  WorkerEnv env;
  TempDir start;
  RecordingGroupListView view;
};

// One download must fill both the in-memory list and newsrc.lst, end with the status field hidden,
// and leave the socket closed.
TEST_F(NewsRcInn, ListFromTheServerBecomesNewsrcLst) {
  NewsRcInit(start.path());
  TNewsRc w(env.Services());
  view.Attach(w);
  w.StartDownload(inn().Address(), "", "");
  w.DownloadGroupList();
  const std::set<std::string> expected = {"control", "control.cancel", "junk", "alt.pictures.one",
                                          "alt.pictures.two"};
  EXPECT_EQ(expected, ListNames());
  EXPECT_EQ(expected, FileNames(start.Read("newsrc.lst")));
  EXPECT_EQ("<hidden>", view.status.Last());
  EXPECT_TRUE(view.status.Contains("Successful completion"));
  EXPECT_TRUE(env.debugLog.Contains(kGroupListWorker, "Send: LIST"));
  EXPECT_TRUE(env.debugLog.Contains(kGroupListWorker, "Successful completion"));
  EXPECT_FALSE(w.socket().IsOpen());

  // Read back at the next start-up.
  NewsRcInit(start.path());
  EXPECT_EQ(expected, ListNames());
}

class NewsRcFakeThreads : public ::testing::Test {
 protected:
  WorkerEnv env;
  TempDir start;
  RecordingGroupListView view;
};

// CR LF and bare LF both end a line, the blank line adds nothing, and the blanks inside a name are
// kept.
TEST_F(NewsRcFakeThreads, ReadsWindowsLineEndsAndNamesWithBlanksWhole) {
  start.Write("newsrc.lst", "alt.one\r\nalt two with blanks\r\n\r\nalt.three\n");
  NewsRcInit(start.path());
  EXPECT_EQ((std::set<std::string>{"alt.one", "alt two with blanks", "alt.three"}), ListNames());
}

// A line longer than any name is left out and counted, without being read into memory.
TEST_F(NewsRcFakeThreads, AnOverLongLineIsLeftOutWithoutBeingHeld) {
  // A name of exactly kMaxNameLength is kept, while one of kMaxNameLength + 1 and the 256 MiB line
  // are dropped, which makes the skipped count 2.
  test::WriteFileWithLongLine(start.File("newsrc.lst"), "alt.one\r\n" + std::string(kMaxNameLength, 'x') + "\nhead",
                              uint64_t{256} << 20, "alt.two\n" + std::string(kMaxNameLength + 1, 'y') + "\nalt.three");
  int64_t skipped = -1;
  // If the long line were read into memory, the peak would grow by about 256 MiB, far above the 32
  // MiB limit checked below.
  const int64_t growth = test::PeakMemoryGrowth([&] { skipped = NewsRcInit(start.path()); });
  EXPECT_EQ(skipped, 2);
  EXPECT_EQ((std::set<std::string>{"alt.one", std::string(kMaxNameLength, 'x'), "alt.two", "alt.three"}), ListNames());
  // A negative growth means the peak could not be measured, so only the memory check is skipped.
  if (growth < 0) GTEST_SKIP() << "the peak memory cannot be read here";
  EXPECT_LT(growth, int64_t{32} << 20);
}

TEST_F(NewsRcFakeThreads, LinesNamesStatusAndLogin) {
  // The list holds a repeated alt.one, a line without fields and a name with a leading blank; only
  // alt.one and the 250 g.* groups remain, which makes 251.
  std::string list = "215 list follows\r\nalt.one 10 1 y\r\nnoblank\r\n leading.blank 1 1 y\r\nalt.one 10 1 y\r\n";
  for (int i = 1; i <= 250; ++i) list += "g." + std::to_string(i) + " 1 1 y\r\n";
  // kMaxNameLength + 1 characters is one more than the longest name kept.
  list += std::string(kMaxNameLength + 1, 'n') + " 1 1 y\r\n";  // no group's name: not kept
  FakeNntpServer server(ScriptedNntp("200 ready\r\n", {{"mode reader", "200 ok\r\n"},
                                                       {"AUTHINFO USER", "381 more\r\n"},
                                                       {"AUTHINFO PASS", "281 ok\r\n"},
                                                       {"LIST", list + ".\r\n"}}));
  ASSERT_TRUE(server.Start());
  NewsRcInit(start.path());
  // Setting forceAuth makes the login with AUTHINFO USER and PASS part of the download.
  view.forceAuth = true;
  TNewsRc w(env.Services());
  view.Attach(w);
  w.StartDownload(server.Address(), "user", "secret");
  w.DownloadGroupList();
  EXPECT_TRUE(w.forceLogin());
  std::set<std::string> names = ListNames();
  EXPECT_EQ(251u, names.size());
  EXPECT_EQ(1u, names.count("alt.one"));
  EXPECT_EQ(0u, names.count("noblank"));
  EXPECT_EQ(0u, names.count(""));
  EXPECT_EQ(names, FileNames(start.Read("newsrc.lst")));
  std::vector<std::string> counts;
  for (const auto& t : view.status.Texts())
    if (t.find("groups received") != std::string::npos) counts.push_back(t);
  // With 251 names the count reaches 100 and 200 but never 300, so exactly two of these status
  // texts appear.
  EXPECT_EQ((std::vector<std::string>{"100 groups received", "200 groups received"}), counts);
  auto commands = server.Commands();
  EXPECT_NE(commands.end(), std::find(commands.begin(), commands.end(), "AUTHINFO USER user"));
  // No group is selected on this connection.
  for (const auto& c : commands) EXPECT_NE(0u, c.rfind("group", 0)) << c;
}

// The server closes the connection in the middle of a line, before the terminating ".", and
// neither the file nor the list may take any of the partial names.
TEST_F(NewsRcFakeThreads, ListCutOffKeepsTheOldFileAndList) {
  start.Write("newsrc.lst", "old.one\nold.two\n");
  NewsRcInit(start.path());
  FakeNntpServer server([](FakeConnection& c) {
    c.Send("200 ready\r\n");
    while (auto cmd = c.ReadLine()) {
      if (*cmd == "LIST") {
        c.Send("215 list follows\r\nnew.one 1 1 y\r\nnew.two 1 1 y\r\nnew.th");
        c.Close();
        return;
      }
      c.Send("200 ok\r\n");
    }
  });
  ASSERT_TRUE(server.Start());
  TNewsRc w(env.Services());
  view.Attach(w);
  w.StartDownload(server.Address(), "", "");
  w.DownloadGroupList();
  EXPECT_EQ("Unsuccessful completion", view.status.Last());
  EXPECT_EQ("old.one\nold.two\n", start.Read("newsrc.lst"));
  EXPECT_EQ((std::set<std::string>{"old.one", "old.two"}), ListNames());
}

// Writing into a folder that does not exist fails, yet the in-memory list is replaced and the
// status still says success; the failure appears only in the log.
TEST_F(NewsRcFakeThreads, FailedWriteIsLogged) {
  FakeNntpServer server(ScriptedNntp("200 ready\r\n", {{"LIST", "215 list\r\nalt.new 1 1 y\r\n.\r\n"}}));
  ASSERT_TRUE(server.Start());
  NewsRcInit(start.File("no such folder"));
  TNewsRc w(env.Services());
  view.Attach(w);
  w.StartDownload(server.Address(), "", "");
  w.DownloadGroupList();
  EXPECT_EQ((std::set<std::string>{"alt.new"}), ListNames());
  EXPECT_TRUE(view.status.Contains("Successful completion"));
  bool logged = false;
  for (const auto& line : env.debugLog.Lines(kGroupListWorker)) logged |= line.rfind("Unable to write", 0) == 0;
  EXPECT_TRUE(logged);
}

// On the thread, StartDownload only hands over a request, so the test waits until the download
// count moves and no start is pending; a refused connection still counts as a download.
TEST_F(NewsRcFakeThreads, ThreadRunsARequestAndCountsEvenAFailure) {
  start.Write("newsrc.lst", "old.one\n");
  NewsRcInit(start.path());
  TNewsRc w(env.Services());
  view.Attach(w);
  w.Start();
  const int32_t before = NewsRcDownloadCount();
  w.StartDownload("127.0.0.1:1", "", "");  // Nothing listens there.
  while (NewsRcDownloadCount() == before || w.StartPending()) std::this_thread::yield();
  EXPECT_EQ("Failed to initialize connection... Cannot connect to 127.0.0.1:1: Connection refused", view.status.Last());
  EXPECT_EQ((std::set<std::string>{"old.one"}), ListNames());
  EXPECT_EQ("old.one\n", start.Read("newsrc.lst"));
}

}  // namespace
}  // namespace harlowen
