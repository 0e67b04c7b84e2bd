// Posts that are not simply one picture once, against INN2 on 127.0.0.1 with articles encoded
// by uuenview: a yEnc file with one byte damaged (its check values the original's), a set with
// a part posted twice, and articles cross-posted to several of the groups. A damaged file is
// never received nor recorded, so its repost comes; every other picture comes whole, once.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "articles/dupe_database.h"
#include "articles/group_table.h"
#include "news/decoder_test_support.h"
#include "news/download_test_support.h"
#include "news/inn_suite.h"
#include "news/status_reports.h"
#include "articles/string_helpers.h"
#include "platform/file_utils.h"
#include "support/engine_state.h"
#include "support/uuenview_posts.h"

namespace harlowen {
namespace {

using test::DownloadRun;
using test::InnSuite;

const char kDamaged[] = "alt.binaries.pictures.damaged";
const char kRepeats[] = "alt.binaries.pictures.repeats";
const std::vector<std::string> kCross = {"alt.binaries.pictures.cross.a", "alt.binaries.pictures.cross.b",
                                         "alt.binaries.pictures.cross.c"};

// One byte of the first part's data changed (the =yend values stay the original's): a data
// line a few lines in, one character that escapes nothing and is not escaped.
std::string DamageOneByte(std::string article) {
  size_t at = article.find("\n=ybegin ");
  for (int line = 0; line < 4 && at != std::string::npos; ++line) at = article.find('\n', at + 1);
  if (at == std::string::npos) return "";
  for (size_t i = at + 10; i < at + 100; ++i) {
    if (article[i] != '=' && article[i - 1] != '=' && article[i] != '\n') {
      article[i] = article[i] == 'A' ? 'B' : 'A';
      return article;
    }
  }
  return "";
}

struct Posted {
  std::string name;
  std::string data;
};

// The pictures posted in each group, by name.
std::map<std::string, std::map<std::string, std::string>>& Pictures() {
  static std::map<std::string, std::map<std::string, std::string>> pictures;
  return pictures;
}

class PostIntegrityInnThreads : public InnSuite {
 protected:
  static void SetUpTestSuite() {
    std::vector<std::string> groups = {kDamaged, kRepeats};
    groups.insert(groups.end(), kCross.begin(), kCross.end());
    if (!StartServerForUuenview(groups)) return;
    Pictures().clear();
    uint32_t seed = 900;
    // `edit` changes the articles before they are posted.
    // A repost (same name, size and group) carries the same bytes.
    auto post = [&](const std::string& group, const std::string& subject, const std::string& name, char encoding,
                    size_t bytes, int linesPerPart, const std::function<void(std::vector<std::string>&)>& edit) {
      test::UuenviewPost p;
      p.fileName = name;
      auto& earlier = Pictures()[group.substr(0, group.find(','))];
      p.data = earlier.count(name) != 0 && earlier[name].size() == bytes ? earlier[name] : test::RandomBytes(bytes, ++seed);
      p.encoding = encoding;
      p.linesPerPart = linesPerPart;
      p.subject = subject;
      p.group = group;
      std::string error;
      std::vector<std::string> articles = test::UuenviewArticles(p, &error);
      if (articles.empty()) ADD_FAILURE() << name << ": " << error;
      if (edit) edit(articles);
      for (const std::string& a : articles) {
        if (a.empty() || !Server()->PostArticle(a)) ADD_FAILURE() << name << ": " << Server()->Error();
      }
      Pictures()[group.substr(0, group.find(','))][name] = p.data;
    };
    auto three = [](std::vector<std::string>& articles) {
      if (articles.size() != 3) ADD_FAILURE() << articles.size() << " parts, not 3";
    };
    // Damaged, then posted again whole.
    post(kDamaged, "broken", "onebad.jpg", 'y', 20000, 0, [](auto& a) { a[0] = DamageOneByte(a[0]); });
    post(kDamaged, "damaged set", "twobad.jpg", 'y', 60000, 200, [&](auto& a) {
      three(a);
      if (a.size() > 1) a[1] = DamageOneByte(a[1]);
    });
    post(kDamaged, "repost", "onebad.jpg", 'y', 20000, 0, nullptr);
    post(kDamaged, "repost set", "twobad.jpg", 'y', 60000, 200, three);
    // Part 2 posted twice.
    for (char e : {'y', 'u'}) {
      post(kRepeats, std::string("repeat ") + e, std::string("repeat-") + e + ".jpg", e, e == 'y' ? 60000 : 22000,
           200, [&](auto& a) {
             three(a);
             if (a.size() > 1) a.push_back(a[1]);
           });
    }
    // Cross-posted to the three groups, alone and as a set, among posts of one group each.
    const std::string all = kCross[0] + "," + kCross[1] + "," + kCross[2];
    post(kCross[0], "own a", "a1.jpg", 'y', 5000, 0, nullptr);
    post(all, "everywhere", "cross.jpg", 'y', 5000, 0, nullptr);
    post(kCross[1], "own b", "b1.jpg", 'y', 5000, 0, nullptr);
    post(all, "everywhere set", "crossset.jpg", 'y', 60000, 200, three);
    post(kCross[2], "own c", "c1.jpg", 'y', 5000, 0, nullptr);
    post(kCross[0], "own a again", "a2.jpg", 'y', 5000, 0, nullptr);
  }
  void SetUp() override {
    InnSuite::SetUp();
    if (IsSkipped()) return;
    test::ResetForDownloads();
  }
  void TearDown() override {
    test::ResetGroupTable();
    test::EmptyDupeDatabase();
  }
  // The files dup.lst would record, by name.
  static std::multiset<std::string> RecordedFiles() {
    std::multiset<std::string> names;
    TDupeDatabase& db = DupeDatabase();
    db.Lock();
    for (DupeRecordNode* n = db.First(); n != nullptr; n = NextRecord(n)) {
      if (n->record.fileSize >= 0) names.insert(n->record.fileName);
    }
    db.Unlock();
    return names;
  }
  // The Message Log's texts for the posts whose subject holds `subject`, sorted.
  static std::vector<std::string> Statuses(const DownloadRun& run, const std::string& subject) {
    std::vector<std::string> texts;
    for (const auto& m : run.env.status.MessageLogs()) {
      if (m.header.subject.find(subject) != std::string::npos) texts.push_back(MessageLogStatusText(m.header, m.code, m.fileName));
    }
    std::sort(texts.begin(), texts.end());
    return texts;
  }
};

// Single and part 2 of 3; with the setting for failed parts on the file goes, off it stays under
// its name; either way the repost is fetched and is the one received and recorded.
TEST_F(PostIntegrityInnThreads, ADamagedFileIsNeitherReceivedNorRecordedAndItsRepostComes) {
  const auto& posted = Pictures()[kDamaged];
  for (bool remove : {true, false}) {
    SCOPED_TRACE(remove ? "deleted" : "kept");
    test::ResetForDownloads();
    GroupAdd(kDamaged, inn().Address(), "", "");
    DownloadRun run;
    run.config.threadCount = 1;  // The damaged file takes its name first.
    run.config.deleteFailedPart = remove;
    ASSERT_TRUE(run.Run(std::chrono::seconds(60)));
    auto files = test::FilesUnder(run.folder.path());
    const std::string repostOne = remove ? "onebad.jpg" : "onebad(1).jpg";
    const std::string repostSet = remove ? "twobad.jpg" : "twobad(1).jpg";
    EXPECT_EQ(remove ? 2u : 4u, files.size());
    EXPECT_TRUE(files[repostOne] == posted.at("onebad.jpg"));
    EXPECT_TRUE(files[repostSet] == posted.at("twobad.jpg"));
    if (!remove) {
      // Kept as it came: one byte differs.
      for (const char* name : {"onebad.jpg", "twobad.jpg"}) {
        ASSERT_EQ(files[name].size(), posted.at(name).size()) << name;
        size_t differ = 0;
        for (size_t i = 0; i < files[name].size(); ++i) differ += files[name][i] != posted.at(name)[i];
        EXPECT_EQ(1u, differ) << name;
      }
    }
    std::vector<std::string> received;
    for (const auto& r : run.env.status.ReceivedFiles()) received.push_back(r.fileName);
    EXPECT_EQ((std::vector<std::string>{repostOne, repostSet}), received);
    EXPECT_EQ((std::multiset<std::string>{repostOne, repostSet}), RecordedFiles());
    const std::string says = remove ? "Deleted " : "Kept ";
    EXPECT_EQ((std::vector<std::string>{says + "onebad.jpg: failed its yEnc check"}), Statuses(run, "broken ("));
    std::vector<std::string> set = {"Received (1 File)", "Received (Continuation)",
                                    says + "twobad.jpg: failed its yEnc check"};
    std::sort(set.begin(), set.end());
    EXPECT_EQ(set, Statuses(run, "damaged set"));
    int checkErrors = 0;
    for (const auto& e : run.env.status.Errors()) checkErrors += e.message.rfind("yEnc check failed for ", 0) == 0;
    EXPECT_GE(checkErrors, 2);
  }
}

// A part posted twice: the set comes whole, and the second copy is said to be one; later parts
// of yEnc and UU sets are logged alike.
TEST_F(PostIntegrityInnThreads, APartPostedTwiceIsPassedOverAndLaterPartsAreContinuations) {
  GroupAdd(kRepeats, inn().Address(), "", "");
  DownloadRun run;
  ASSERT_TRUE(run.Run(std::chrono::seconds(60)));
  auto files = test::FilesUnder(run.folder.path());
  EXPECT_EQ(2u, files.size());
  for (const auto& [name, data] : Pictures()[kRepeats]) EXPECT_TRUE(files[name] == data) << name;
  EXPECT_EQ(0, run.MessageLogs(kLogMissingPieces));
  for (char e : {'y', 'u'}) {
    SCOPED_TRACE(e);
    EXPECT_EQ((std::vector<std::string>{"Received (1 File)", "Received (Continuation)", "Received (Continuation)",
                                        "Skipped: Duplicate Part of Multi-Part msg"}),
              Statuses(run, std::string("repeat ") + e));  // in sorted order
  }
}

class CrossPostInnThreads : public PostIntegrityInnThreads, public testing::WithParamInterface<int> {};

// One connection and four: each cross-posted article is fetched in one group, received and
// recorded once, and every group's place passes it; a second run fetches nothing.
TEST_P(CrossPostInnThreads, ACrossPostedArticleIsFetchedOnce) {
  for (const std::string& group : kCross) GroupAdd(group, inn().Address(), "", "");
  DownloadRun run;
  run.config.threadCount = GetParam();
  ASSERT_TRUE(run.Run(std::chrono::seconds(60)));
  std::map<std::string, std::string> expected;
  for (const std::string& group : kCross) {
    for (const auto& [name, data] : Pictures()[group]) expected[name] = data;
  }
  std::map<std::string, std::string> files;
  for (const auto& [path, data] : test::FilesUnder(run.folder.path())) files[std::string(FileNamePart(path))] = data;
  EXPECT_TRUE(expected == files) << files.size() << " files";
  std::multiset<std::string> received;
  for (const auto& r : run.env.status.ReceivedFiles()) received.insert(r.fileName);
  std::multiset<std::string> names;
  for (const auto& [name, data] : expected) names.insert(name);
  EXPECT_EQ(names, received);
  EXPECT_EQ(names, RecordedFiles());
  // The single article in two groups, the set's three in two.
  EXPECT_EQ(2 + 2 * 3, run.MessageLogs(kLogCrossPosted));

  std::map<int32_t, GroupPlace> places = GroupStoredPlaces();
  for (const std::string& group : kCross) {
    GroupLock();
    const GroupRecord* record = GroupFindByName(group);
    const int32_t id = record->id;
    const int64_t last = record->highestSeen;
    GroupUnlock();
    EXPECT_EQ(last, places.at(id).pointer) << group;
  }
  const size_t logs = run.env.status.MessageLogs().size();
  ASSERT_TRUE(run.Run(std::chrono::seconds(60)));
  EXPECT_EQ(logs, run.env.status.MessageLogs().size());
  EXPECT_EQ(names.size(), run.env.status.ReceivedFiles().size());
}

INSTANTIATE_TEST_SUITE_P(Connections, CrossPostInnThreads, testing::Values(1, 4));

}  // namespace
}  // namespace harlowen
