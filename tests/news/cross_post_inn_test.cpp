// Articles cross-posted to two followed groups, against INN2 on 127.0.0.1 with articles encoded
// by uuenview: a set whose middle part went to one group only, a group deleted while a copy of
// it is in work, and a second group followed after the first one's copy was received.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <ctime>
#include <map>
#include <mutex>
#include <string>
#include <tuple>
#include <vector>

#include "articles/dupe_database.h"
#include "articles/group_table.h"
#include "articles/work_handout.h"
#include "news/decoder_test_support.h"
#include "news/download_test_support.h"
#include "news/inn_suite.h"
#include "news/msg_downloader.h"
#include "news/status_reports.h"
#include "support/engine_state.h"
#include "support/eventually.h"
#include "support/uuenview_posts.h"

namespace harlowen {
namespace {

using test::DownloadRun;

const char kGapA[] = "alt.binaries.pictures.gap.a";
const char kGapB[] = "alt.binaries.pictures.gap.b";
const char kGoneA[] = "alt.binaries.pictures.gone.a";
const char kGoneB[] = "alt.binaries.pictures.gone.b";
const char kLaterA[] = "alt.binaries.pictures.later.a";
const char kLaterB[] = "alt.binaries.pictures.later.b";

// The bytes posted, by file name.
std::map<std::string, std::string>& Posted() {
  static std::map<std::string, std::string> posted;
  return posted;
}

// A day ago: no set of it is still waiting for parts.
std::string DayOldDate() {
  std::time_t then = std::time(nullptr) - 24 * 3600;
  std::tm tm{};
  gmtime_r(&then, &tm);
  char text[64];
  std::strftime(text, sizeof text, "%a, %d %b %Y %H:%M:%S +0000", &tm);
  return text;
}

class CrossPostCopiesInnThreads : public test::InnSuite {
 protected:
  static void SetUpTestSuite() {
    if (!StartServerForUuenview({kGapA, kGapB, kGoneA, kGoneB, kLaterA, kLaterB})) return;
    Posted().clear();
    uint32_t seed = 4100;
    auto post = [&](const std::string& groups, const std::string& name, size_t bytes, int linesPerPart,
                    const std::string& onlySecond) {
      test::UuenviewPost p;
      p.fileName = name;
      p.data = test::RandomBytes(bytes, ++seed);
      p.encoding = 'y';
      p.linesPerPart = linesPerPart;
      p.subject = name;
      p.group = groups;
      std::string error;
      std::vector<std::string> articles = test::UuenviewArticles(p, &error);
      if (articles.empty()) ADD_FAILURE() << name << ": " << error;
      for (size_t i = 0; i < articles.size(); ++i) {
        std::string& a = articles[i];
        a = "Date: " + DayOldDate() + "\n" + a;
        // The middle part went to the second group only.
        const std::string both = "Newsgroups: " + groups + "\n";
        if (!onlySecond.empty() && i == 1 && a.find(both) != std::string::npos)
          a.replace(a.find(both), both.size(), "Newsgroups: " + onlySecond + "\n");
      }
      if (!onlySecond.empty() && articles.size() != 3) ADD_FAILURE() << name << ": " << articles.size() << " parts";
      PostArticles(articles);
      Posted()[name] = p.data;
    };
    post(std::string(kGapA) + "," + kGapB, "gap.jpg", 60000, 200, kGapB);
    post(std::string(kGoneA) + "," + kGoneB, "gone.jpg", 5000, 0, "");
    post(std::string(kLaterA) + "," + kLaterB, "later.jpg", 5000, 0, "");
  }
  void SetUp() override {
    InnSuite::SetUp();
    if (IsSkipped()) return;
    test::ResetForDownloads();
  }
  void TearDown() override {
    TMsgDownloader::SetFinishHookForTests(nullptr);
    test::ResetGroupTable();
    test::EmptyDupeDatabase();
  }
  static int32_t IdOf(const std::string& name) {
    GroupHold hold;
    const GroupRecord* record = GroupFindByName(name);
    return record != nullptr ? record->id : -1;
  }
};

class CrossPostGapInnThreads : public CrossPostCopiesInnThreads, public testing::WithParamInterface<std::tuple<int, int>> {};

// Parts 1 and 3 in both groups, part 2 in the second only: the first group's copies give no
// picture, and must not keep the second group's from giving it.
TEST_P(CrossPostGapInnThreads, APartMissingInOneGroupComesFromTheOther) {
  const auto [order, threads] = GetParam();
  GroupAdd(kGapA, inn().Address(), "", "");
  GroupAdd(kGapB, inn().Address(), "", "");
  DownloadRun run;
  run.SetOrder(order);
  run.config.threadCount = threads;
  ASSERT_TRUE(run.Run(std::chrono::seconds(60)));
  // The first group's copies, which lack the part it never had, do not wait for it: their post
  // came whole through the second.
  EXPECT_EQ("", run.session->Unfinished());
  auto files = test::FilesUnder(run.folder.path());
  ASSERT_EQ(1u, files.size());
  EXPECT_TRUE(files.begin()->second == Posted()["gap.jpg"]) << files.begin()->first;
  ASSERT_EQ(1u, run.env.status.ReceivedFiles().size());
  EXPECT_EQ("gap.jpg", run.env.status.ReceivedFiles()[0].fileName);
  EXPECT_EQ(IdOf(kGapB), run.env.status.ReceivedFiles()[0].header.groupId);
}

INSTANTIATE_TEST_SUITE_P(OrdersAndConnections, CrossPostGapInnThreads,
                         testing::Combine(testing::Values(kDownloadSequential, kDownloadSets, kDownloadRuns),
                                          testing::Values(1, 4)));

// A group is deleted while its copy's file is being finished (the claim on the article held):
// the claim goes with the group, and the worker with the other group's copy fetches it instead
// of waiting for ever.
TEST_F(CrossPostCopiesInnThreads, ADeletedGroupLetsGoOfItsClaim) {
  GroupAdd(kGoneA, inn().Address(), "", "");
  GroupAdd(kGoneB, inn().Address(), "", "");
  std::mutex mutex;
  std::condition_variable cv;
  bool held = false, letGo = false;
  TMsgDownloader::SetFinishHookForTests([&](TMsgDownloader::FinishStep step, const std::string&) {
    if (step != TMsgDownloader::FinishStep::kTaken) return;
    std::unique_lock lock(mutex);
    if (held) return;  // only the first file waits
    held = true;
    cv.notify_all();
    cv.wait(lock, [&] { return letGo; });
  });
  DownloadRun run;
  run.config.threadCount = 4;
  run.Begin();
  {
    std::unique_lock lock(mutex);
    ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(60), [&] { return held; }));
  }
  // The group whose copy's file waits (each group's one article is its number 1) goes.
  const bool firstHeld = GroupFileHeldAt(IdOf(kGoneA), 1);
  ASSERT_TRUE(firstHeld || GroupFileHeldAt(IdOf(kGoneB), 1));
  GroupDelete(firstHeld ? 0 : 1);
  {
    std::lock_guard lock(mutex);
    letGo = true;
  }
  cv.notify_all();
  ASSERT_TRUE(run.session->WaitUntilDone(std::chrono::seconds(30)));
  // The other copy was fetched too: whichever was named second found the same bytes there.
  EXPECT_EQ(1u, run.env.status.ReceivedFiles().size());
  EXPECT_EQ(0, run.MessageLogs(kLogCrossPosted));
  int decoded = 0;
  for (const std::string& line : run.env.debugLog.AllLines()) decoded += line.rfind("Decoding file ", 0) == 0;
  EXPECT_EQ(2, decoded);
  auto files = test::FilesUnder(run.folder.path());
  ASSERT_EQ(1u, files.size());
  EXPECT_TRUE(files.begin()->second == Posted()["gone.jpg"]);
}

// Received through the first group; the second, followed later, passes its copy over: dup.lst
// records the first group's copy by its number there.
TEST_F(CrossPostCopiesInnThreads, ACopyReceivedInAnEarlierRunIsNotFetchedAgain) {
  GroupAdd(kLaterA, inn().Address(), "", "");
  DownloadRun run;
  ASSERT_TRUE(run.Run(std::chrono::seconds(60)));
  ASSERT_EQ(1u, run.env.status.ReceivedFiles().size());
  GroupAdd(kLaterB, inn().Address(), "", "");
  ASSERT_TRUE(run.Run(std::chrono::seconds(60)));
  EXPECT_EQ(1u, run.env.status.ReceivedFiles().size());
  EXPECT_EQ(1u, test::FilesUnder(run.folder.path()).size());
  std::vector<std::string> passed;
  for (const auto& m : run.env.status.MessageLogs()) {
    if (m.code == kLogCrossPosted) passed.push_back(MessageLogStatusText(m.header, m.code, m.fileName));
  }
  EXPECT_EQ(std::vector<std::string>{std::string("Skipped: cross-post fetched in ") + kLaterA}, passed);
}

}  // namespace
}  // namespace harlowen
