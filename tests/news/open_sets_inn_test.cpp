// Multi-part posts whose missing parts are still to come, against INN2 on 127.0.0.1, in every
// order (one post at a time, sets, a poster's runs): a set the header transfer was cut inside,
// and a post whose upload is under way, wait and arrive whole later, by the next run or by
// keep scanning's next pass, whether posts with missing pieces are skipped or not; a set that
// really lacks a part is still skipped once it has grown old or the group has moved on past it.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <ctime>
#include <map>
#include <string>
#include <vector>

#include "articles/filter.h"
#include "articles/group_table.h"
#include "articles/open_sets.h"
#include "news/decoder_test_support.h"
#include "news/download_test_support.h"
#include "news/inn_suite.h"
#include "support/cutting_relay.h"
#include "support/eventually.h"
#include "support/fake_news_server.h"
#include "support/filter_state.h"
#include "support/jpeg_maker.h"

namespace harlowen {
namespace {

using test::DownloadRun;
using test::InnSuite;

const char kKey[] = "opensetstest";
constexpr int kParts = 5;

std::string Picture(uint32_t seed) {
  return test::MakeJpeg({.width = 320, .height = 240, .quality = 90, .comments = {}, .seed = seed});
}

// The articles of a yEnc post of `data` in kParts parts; `date` is the Date header (none: the
// server dates it as it takes it).
std::vector<std::string> YencPost(const std::string& group, const std::string& name, const std::string& data,
                                  const std::string& date = "") {
  std::vector<std::string> articles;
  const size_t step = (data.size() + kParts - 1) / kParts;
  for (int part = 1; part <= kParts; ++part) {
    const size_t begin = step * static_cast<size_t>(part - 1);
    const std::string piece = data.substr(begin, step);
    std::string a = "From: poster@example.test\nNewsgroups: " + group + "\nSubject: " + name + " (" +
                    std::to_string(part) + "/" + std::to_string(kParts) + ")\n";
    if (!date.empty()) a += "Date: " + date + "\n";
    a += "\n=ybegin part=" + std::to_string(part) + " total=" + std::to_string(kParts) +
         " line=128 size=" + std::to_string(data.size()) + " name=" + name + "\n";
    a += "=ypart begin=" + std::to_string(begin + 1) + " end=" + std::to_string(begin + piece.size()) + "\n";
    for (const std::string& line : test::YencEncode(piece)) a += line + "\n";
    a += "=yend size=" + std::to_string(piece.size()) + " part=" + std::to_string(part) + "\n";
    articles.push_back(a);
  }
  return articles;
}

std::string DateText(time_t when) {
  char text[64];
  tm parts{};
  gmtime_r(&when, &parts);
  strftime(text, sizeof text, "%a, %d %b %Y %H:%M:%S +0000", &parts);
  return text;
}

int64_t StoredPointer(const std::string& group) {
  GroupHold hold;
  GroupRecord* record = GroupFindByName(group);
  return record != nullptr ? GroupStoredPlaces()[record->id].pointer : -1;
}

void ServeFrom(const std::string& group, const std::string& address) {
  GroupHold hold;
  GroupSetServer(GroupFindByName(group), address, "", "");
}

// Quits and starts again: the places are stored and read back into an empty table, and the
// group is read from `address`.
void Restart(const std::string& group, const std::string& address) {
  ASSERT_TRUE(GroupSave(kKey));
  test::ResetGroupTable();
  GroupLoad(kKey);
  ASSERT_NE(nullptr, GroupFindByName(group));
  ServeFrom(group, address);
}

// What the first run left is fetched by keep scanning's next pass of the same run (at once, not
// a minute later), or by the next run straight to the server after a restart. Answers the files
// received by both.
size_t FetchTheRest(DownloadRun& first, const std::string& group, const std::string& server, bool keepScanning,
                    size_t expected) {
  if (keepScanning) {
    first.session->header().rescanNow();
    EXPECT_TRUE(test::Eventually([&] { return first.env.status.ReceivedFiles().size() == expected; }));
    first.session.reset();
    return first.env.status.ReceivedFiles().size();
  }
  const size_t received = first.env.status.ReceivedFiles().size();
  first.session.reset();
  Restart(group, server);
  if (::testing::Test::HasFatalFailure()) return received;
  DownloadRun next;
  next.config.downloadFolder = first.folder.path() + "/";
  next.config.skipMissingPieces = first.config.skipMissingPieces;
  next.config.orderAdvanced = first.config.orderAdvanced;
  next.config.orderPrimitive = first.config.orderPrimitive;
  EXPECT_TRUE(next.Run(std::chrono::seconds(120)));
  EXPECT_EQ(0, next.MessageLogs(kLogMissingPieces) + next.MessageLogs(kLogNotTerminated));
  EXPECT_EQ("", next.session->Unfinished());
  return received + next.env.status.ReceivedFiles().size();
}

class OpenSetsInnThreads : public InnSuite {
 protected:
  static void SetUpTestSuite() { StartServer({}); }
  void SetUp() override {
    InnSuite::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    test::ResetGroupTable();
    DupeSetOptions(DupeOptions{});  // A picture fetched twice shows as a second file.
  }
  void TearDown() override {
    test::ResetGroupTable();
    test::EmptyDupeDatabase();
  }
  // A new group on the server, with the articles posted.
  std::string NewGroup(const std::string& name, const std::vector<std::string>& articles = {}) {
    const std::string group = "alt.binaries.pictures.open." + name;
    EXPECT_TRUE(inn().AddGroup(group)) << inn().Error();
    for (const std::string& a : articles) EXPECT_TRUE(inn().PostArticle(a)) << inn().Error();
    return group;
  }
};

class OpenSetOrdersInnThreads : public OpenSetsInnThreads, public testing::WithParamInterface<int> {
 protected:
  // Keep scanning or a next run, skipping posts with missing pieces or not (an option of the
  // advanced order only).
  std::vector<std::pair<bool, bool>> Variants() const {
    std::vector<std::pair<bool, bool>> variants{{false, true}, {true, true}};
    if (GetParam() == kDownloadSets) variants.insert(variants.end(), {{false, false}, {true, false}});
    return variants;
  }
};

// Three pictures of five parts; the first header transfer is cut at several points; the next
// run straight to the server, or keep scanning's next pass, brings the rest: every picture
// arrives once and whole, and no set is skipped for missing pieces nor fetched cut short.
TEST_P(OpenSetOrdersInnThreads, SetsWhereACutHeaderTransferEndsWaitForTheNextTransfer) {
  struct Cut {
    const char* where;
    int line;   // the cut is in overview line `line` + 1, `into` bytes into it
    int into;
  };
  const Cut cuts[] = {{"inside the first set", 2, 30}, {"inside the second set", 7, 60},
                      {"where the second set ends", 10, 0}, {"inside the third set", 12, 0}};
  int serial = 0;
  for (const Cut& cut : cuts) {
    for (const auto& [keepScanning, skip] : Variants()) {
      SCOPED_TRACE(std::string(cut.where) + (keepScanning ? ", keep scanning" : ", next run") +
                   (skip ? ", skipping" : ", not skipping"));
      test::ResetGroupTable();
      std::map<std::string, std::string> posted;
      std::vector<std::string> articles;
      const std::string tag = test::OrderName(GetParam()) + ".cut" + std::to_string(++serial);
      const std::string group = "alt.binaries.pictures.open." + tag;
      for (int i = 1; i <= 3; ++i) {
        const std::string name = "cut" + std::to_string(i) + ".jpg";
        posted[name] = Picture(static_cast<uint32_t>(100 * serial + i));
        for (const std::string& a : YencPost(group, name, posted[name])) articles.push_back(a);
      }
      ASSERT_EQ(group, NewGroup(tag, articles));
      const std::string overview = test::RawOverview(inn().Port(), group, 1, 3 * kParts);
      ASSERT_NE(std::string::npos, overview.find("\r\n.\r\n"));
      test::CuttingRelay relay(inn().Port(), "xover", static_cast<int64_t>(test::OverviewLineEnd(overview, cut.line)) + cut.into);
      ASSERT_TRUE(relay.Start());
      GroupAdd(group, relay.Address(), "", "");

      DownloadRun first;
      first.SetOrder(GetParam());
      first.config.continuallyScan = keepScanning;
      first.config.skipMissingPieces = skip;
      ASSERT_TRUE(first.Run(std::chrono::seconds(120)));
      EXPECT_TRUE(relay.HasCut());
      // The cut says so: the run did not fetch everything new.
      EXPECT_TRUE(first.env.HasError("doXover", -1));
      EXPECT_EQ(0, first.MessageLogs(kLogMissingPieces));
      EXPECT_EQ(0, first.MessageLogs(kLogNotTerminated));
      // (Keep scanning's own next pass may have come already: the workers' clock is a test's.)
      if (!keepScanning) {
        EXPECT_LE(first.env.status.ReceivedFiles().size(), 2u);
      }
      EXPECT_EQ(3u, FetchTheRest(first, group, inn().Address(), keepScanning, 3));
      EXPECT_TRUE(test::FilesUnder(first.folder.path()) == posted);
      EXPECT_EQ(3 * kParts, StoredPointer(group));
    }
  }
}

// Parts 1 to 4 of a post, a run, then part 5: the picture comes whole, by the next run or by
// keep scanning's next pass. Meanwhile the stored place stays before the post.
TEST_P(OpenSetOrdersInnThreads, UploadUnderWayComesWholeOnceItsLastPartIsPosted) {
  int serial = 0;
  for (const auto& [keepScanning, skip] : Variants()) {
    SCOPED_TRACE(std::string(keepScanning ? "keep scanning" : "next run") +
                 (skip ? ", skipping" : ", not skipping"));
    test::ResetGroupTable();
    const std::string tag = test::OrderName(GetParam()) + ".upload" + std::to_string(++serial);
    const std::string group = "alt.binaries.pictures.open." + tag;
    const std::string before = Picture(7), picture = Picture(8);
    std::vector<std::string> articles = YencPost(group, "before.jpg", before);
    const std::vector<std::string> upload = YencPost(group, "upload.jpg", picture);
    articles.insert(articles.end(), upload.begin(), upload.end() - 1);
    ASSERT_EQ(group, NewGroup(tag, articles));
    GroupAdd(group, inn().Address(), "", "");

    DownloadRun first;
    first.SetOrder(GetParam());
    first.config.continuallyScan = keepScanning;
    first.config.skipMissingPieces = skip;
    ASSERT_TRUE(first.Run(std::chrono::seconds(120)));
    EXPECT_EQ(0, first.MessageLogs(kLogMissingPieces) + first.MessageLogs(kLogNotTerminated));
    EXPECT_EQ(1u, first.env.status.ReceivedFiles().size());
    EXPECT_EQ(kParts, StoredPointer(group));  // after the picture before it, before the upload
    EXPECT_NE(std::string::npos, first.session->Unfinished().find("4 parts of posts still coming in"))
        << first.session->Unfinished();

    ASSERT_TRUE(inn().PostArticle(upload.back())) << inn().Error();
    EXPECT_EQ(2u, FetchTheRest(first, group, inn().Address(), keepScanning, 2));
    EXPECT_TRUE(test::FilesUnder(first.folder.path()) ==
                (std::map<std::string, std::string>{{"before.jpg", before}, {"upload.jpg", picture}}));
    EXPECT_EQ(2 * kParts, StoredPointer(group));
  }
}

// A post whose last part never came, its parts two days old: its Date says nothing of when the
// server took it, so it waits as a fresh one does; once it has waited long enough it is skipped
// for missing pieces as it always was, and the stored place moves past it.
TEST_F(OpenSetsInnThreads, IncompletePostThatStalledIsSkippedForMissingPieces) {
  const std::string date = DateText(std::time(nullptr) - 2 * 24 * 3600);
  std::vector<std::string> articles = YencPost("alt.binaries.pictures.open.old", "old.jpg", Picture(9), date);
  articles.pop_back();
  const std::string group = NewGroup("old", articles);
  GroupAdd(group, inn().Address(), "", "");
  DownloadRun run;
  ASSERT_TRUE(run.Run(std::chrono::seconds(120)));
  EXPECT_EQ(0, run.MessageLogs(kLogMissingPieces));
  EXPECT_EQ(0, StoredPointer(group));
  ASSERT_TRUE(run.RunOnceSetsStalled(std::chrono::seconds(120)));
  EXPECT_EQ(1, run.MessageLogs(kLogMissingPieces));
  EXPECT_EQ(1, run.env.status.Total(kStatSkippedMissingPieces));
  EXPECT_TRUE(test::FilesUnder(run.folder.path()).empty());
  EXPECT_EQ(kParts - 1, StoredPointer(group));
  EXPECT_EQ("", run.session->Unfinished());
}

// An upload under way whose Date misleads: written without the comma after the weekday, by a
// clock 8 hours slow, or a day ahead. Its first parts wait; its last part, posted after a
// restart, makes the picture whole.
TEST_F(OpenSetsInnThreads, UploadWithAMisleadingDateWaitsForItsLastPart) {
  const time_t now = std::time(nullptr);
  struct Case {
    const char* what;
    std::string date;
  };
  auto commaLess = [](time_t when) {
    char text[64];
    tm parts{};
    gmtime_r(&when, &parts);
    strftime(text, sizeof text, "%a %d %b %Y %H:%M:%S +0000", &parts);
    return std::string(text);
  };
  const Case cases[] = {{"comma", commaLess(now)},
                        {"slow", DateText(now - 8 * 3600)},
                        {"ahead", DateText(now + 24 * 3600)}};
  int serial = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    test::ResetGroupTable();
    const std::string tag = std::string("dated.") + c.what;
    const std::string group = "alt.binaries.pictures.open." + tag;
    const std::string picture = Picture(static_cast<uint32_t>(40 + ++serial));
    const std::vector<std::string> upload = YencPost(group, c.what + std::string(".jpg"), picture, c.date);
    ASSERT_EQ(group, NewGroup(tag, std::vector<std::string>(upload.begin(), upload.end() - 1)));
    GroupAdd(group, inn().Address(), "", "");
    DownloadRun first;
    ASSERT_TRUE(first.Run(std::chrono::seconds(120)));
    EXPECT_EQ(0, first.MessageLogs(kLogMissingPieces));
    EXPECT_TRUE(first.env.status.ReceivedFiles().empty());
    EXPECT_EQ(0, StoredPointer(group));
    ASSERT_TRUE(inn().PostArticle(upload.back())) << inn().Error();
    EXPECT_EQ(1u, FetchTheRest(first, group, inn().Address(), false, 1));
    EXPECT_TRUE(test::FilesUnder(first.folder.path()) ==
                (std::map<std::string, std::string>{{c.what + std::string(".jpg"), picture}}));
    EXPECT_EQ(kParts, StoredPointer(group));
  }
}

// An upload waited long enough to be judged, but the transfer that would have brought its last
// part is cut just before it: it waits whatever its age, and the next run fetches it whole.
TEST_F(OpenSetsInnThreads, StalledSetWhereACutTransferEndedWaitsForTheNextTransfer) {
  const std::string group = "alt.binaries.pictures.open.stalledcut";
  const std::string picture = Picture(60);
  const std::vector<std::string> post = YencPost(group, "stalled.jpg", picture);
  ASSERT_EQ(group, NewGroup("stalledcut", std::vector<std::string>(post.begin(), post.end() - 1)));
  GroupAdd(group, inn().Address(), "", "");
  DownloadRun first;
  ASSERT_TRUE(first.Run(std::chrono::seconds(120)));
  EXPECT_EQ(0, StoredPointer(group));
  ASSERT_TRUE(inn().PostArticle(post.back())) << inn().Error();
  const std::string overview = test::RawOverview(inn().Port(), group, 1, kParts);
  ASSERT_NE(std::string::npos, overview.find("\r\n.\r\n"));
  test::CuttingRelay relay(inn().Port(), "xover", static_cast<int64_t>(test::OverviewLineEnd(overview, kParts - 1)));
  ASSERT_TRUE(relay.Start());
  first.session.reset();
  Restart(group, relay.Address());
  DownloadRun cut;
  ASSERT_TRUE(cut.RunOnceSetsStalled(std::chrono::seconds(120)));
  EXPECT_TRUE(relay.HasCut());
  EXPECT_EQ(0, cut.MessageLogs(kLogMissingPieces));
  EXPECT_TRUE(cut.env.status.ReceivedFiles().empty());
  EXPECT_EQ(1u, FetchTheRest(cut, group, inn().Address(), false, 1));
  EXPECT_TRUE(test::FilesUnder(cut.folder.path()) ==
              (std::map<std::string, std::string>{{"stalled.jpg", picture}}));
  EXPECT_EQ(kParts, StoredPointer(group));
}

// A post skipped for missing pieces once it stalled, whose last parts come after all, in a later
// run: they can complete nothing, so they are judged at once (skipped, their earlier parts
// missing) instead of waiting as an upload under way, and the run leaves nothing unfinished.
TEST_F(OpenSetsInnThreads, LatePartsOfAPostJudgedAlreadyDoNotWait) {
  const std::string group = "alt.binaries.pictures.open.late";
  const std::vector<std::string> post = YencPost(group, "late.jpg", Picture(50));
  ASSERT_EQ(group, NewGroup("late", std::vector<std::string>(post.begin(), post.begin() + 3)));
  GroupAdd(group, inn().Address(), "", "");
  DownloadRun first;
  ASSERT_TRUE(first.Run(std::chrono::seconds(120)));
  ASSERT_TRUE(first.RunOnceSetsStalled(std::chrono::seconds(120)));
  EXPECT_EQ(1, first.MessageLogs(kLogMissingPieces));
  EXPECT_EQ(3, StoredPointer(group));
  const std::string folder = first.folder.path() + "/";
  first.session.reset();
  Restart(group, inn().Address());
  for (auto a = post.begin() + 3; a != post.end(); ++a) ASSERT_TRUE(inn().PostArticle(*a)) << inn().Error();
  DownloadRun next;
  next.config.downloadFolder = folder;
  ASSERT_TRUE(next.Run(std::chrono::seconds(120)));
  EXPECT_EQ("", next.session->Unfinished());
  EXPECT_EQ(std::vector<std::string>{"Rejected: Missing Pieces of Multi-Part msg"}, next.LogRowsButReceived());
  EXPECT_TRUE(test::FilesUnder(first.folder.path()).empty());
  EXPECT_EQ(kParts, StoredPointer(group));
}

// The same post fresh, but the group has moved on far past it (a scripted server: its dates
// are made today's): skipped for missing pieces. Just short of that it waits.
TEST(OpenSetsThreads, IncompletePostTheGroupHasMovedOnPastIsSkippedForMissingPieces) {
  for (int64_t after : {kOpenSetPassedBy, kOpenSetPassedBy - 1}) {
    SCOPED_TRACE(after);
    test::ResetGroupTable();
    const char kGroup[] = "alt.binaries.pictures.open.passed";
    test::FakeNewsServer server;
    std::vector<std::string> articles = YencPost(kGroup, "passed.jpg", Picture(10));
    articles.pop_back();
    for (int64_t i = 0; i < after; ++i) {
      articles.push_back("From: other@example.test\nSubject: filler " + std::to_string(i) + "\n\ntext\n");
    }
    server.Add(kGroup, articles);
    const std::string today = DateText(std::time(nullptr));
    server.onOverview = [&today](int64_t, int64_t, const std::string& lines) {
      std::string out = lines;
      const std::string fixed = "Mon, 1 Jan 2024 12:00:00 +0000";
      for (size_t at = out.find(fixed); at != std::string::npos; at = out.find(fixed, at + today.size()))
        out.replace(at, fixed.size(), today);
      return out;
    };
    ASSERT_TRUE(server.Start());
    GroupAdd(kGroup, server.Address(), "", "");
    DownloadRun run;
    FilterAdd(FilterBlackList(), "filler");  // no need to fetch them
    FilterSetStringEnables(true, false);
    ASSERT_TRUE(run.Run());
    test::ResetFilterEngine();
    const bool passed = after >= kOpenSetPassedBy;
    EXPECT_EQ(passed ? 1 : 0, run.MessageLogs(kLogMissingPieces));
    EXPECT_EQ(passed ? kParts - 1 + after : 0, StoredPointer(kGroup));
    for (int part = 1; part < kParts; ++part) EXPECT_EQ(0, server.Requests(kGroup, part));
  }
}

INSTANTIATE_TEST_SUITE_P(Orders, OpenSetOrdersInnThreads,
                         testing::Values(kDownloadSequential, kDownloadSets, kDownloadRuns),
                         [](const testing::TestParamInfo<int>& info) { return test::OrderName(info.param); });

}  // namespace
}  // namespace harlowen
