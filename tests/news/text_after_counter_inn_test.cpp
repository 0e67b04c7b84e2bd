// Posters put a size or a year after the part counter ("(1/3) (90 KB)", "(1/3) (2024)"):
// against INN2 on 127.0.0.1, yEnc and UU posts of three parts under such subjects (made by
// uuenview, their subjects then rewritten) arrive whole in every download order, with one
// connection or four.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <tuple>
#include <vector>

#include "articles/dupe_database.h"
#include "articles/work_handout.h"
#include "news/download_test_support.h"
#include "news/inn_suite.h"
#include "news/status_reports.h"
#include "support/engine_state.h"
#include "support/jpeg_maker.h"
#include "support/uuenview_posts.h"

namespace harlowen {
namespace {

using test::DownloadRun;
using test::InnSuite;

// Only the first encoding gets index 0 in WholePictures; every other character maps to index 1.
const char kEncodings[] = {'y', 'u'};

std::string GroupOf(char encoding) { return std::string("alt.binaries.pictures.trailing.") + encoding; }

// A picture that must arrive: its file name and its bytes.
struct Whole {
  std::string name;
  std::string data;
};

// Filled once by SetUpTestSuite and read by every test case of that encoding.
std::vector<Whole>& WholePictures(char encoding) {
  static std::vector<Whole> pictures[sizeof kEncodings];
  return pictures[encoding == kEncodings[0] ? 0 : 1];
}

// The article with its Subject header replaced.
std::string WithSubject(const std::string& article, const std::string& subject) {
  // The Subject header is either the article's first line or follows a newline; with no Subject
  // header the article is returned unchanged.
  const size_t start = article.rfind("Subject:", 0) == 0 ? 0 : article.find("\nSubject:");
  if (start == std::string::npos) return article;
  const size_t from = start == 0 ? 0 : start + 1;
  const size_t end = article.find('\n', from);
  // Keeps the newline that ended the old Subject line, so the headers and body that follow stay as
  // they were.
  return article.substr(0, from) + "Subject: " + subject + article.substr(end);
}

// encoding, download order, connections
using Case = std::tuple<char, int, int>;

class TextAfterCounterInnThreads : public InnSuite, public testing::WithParamInterface<Case> {
 protected:
  // Makes two three-part pictures per encoding, rewrites their subjects, and records them as
  // expected. Without a server nothing is posted.
  static void SetUpTestSuite() {
    std::vector<std::string> groups;
    for (char e : kEncodings) groups.push_back(GroupOf(e));
    if (!StartServerForUuenview(groups)) return;
    uint32_t seed = 900;
    for (char encoding : kEncodings) {
      WholePictures(encoding).clear();
      for (const char* stem : {"sized", "dated"}) {
        test::UuenviewPost post;
        post.fileName = std::string(stem) + "_" + encoding + ".jpg";
        post.data = test::MakeJpeg({.width = 480, .height = 360, .quality = 92, .comments = {}, .seed = ++seed});
        post.encoding = encoding;
        // Lines are rounded up, and a part holds at least 200 lines. For 90000 bytes of UU: 2000
        // lines, (2000+2)/3+4 = 671 per part, so there are three parts.
        const int perLine = encoding == 'y' ? 128 : 45;
        const int lines = static_cast<int>((post.data.size() + perLine - 1) / perLine);
        post.linesPerPart = std::max(200, (lines + 2) / 3 + 4);
        post.group = GroupOf(encoding);
        std::string error;
        std::vector<std::string> articles = test::UuenviewArticles(post, &error);
        if (articles.size() != 3) {
          ADD_FAILURE() << post.fileName << " is in " << articles.size() << " parts, not 3: " << error;
          continue;
        }
        for (size_t i = 0; i < articles.size(); ++i) {
          // Both stems are used with both encodings. "sized" gets a quoted name, "yEnc", the
          // counter and "(90 KB)"; "dated" gets the bare name, the counter and "(2024)".
          const std::string counter = "(" + std::to_string(i + 1) + "/3)";
          const std::string subject = std::string(stem) == "sized"
                                          ? "\"" + post.fileName + "\" yEnc " + counter + " (90 KB)"
                                          : post.fileName + " " + counter + " (2024)";
          articles[i] = WithSubject(articles[i], subject);
        }
        // Recorded only when uuenview made three parts, so a failed post expects nothing.
        WholePictures(encoding).push_back({post.fileName, post.data});
        PostArticles(articles);
      }
    }
  }
  // Each case starts from an empty group table holding only its own encoding's group. The dupe
  // options are reset to their defaults.
  void SetUp() override {
    InnSuite::SetUp();
    if (IsSkipped()) return;
    test::ResetGroupTable();
    DupeSetOptions(DupeOptions{});
    GroupAdd(GroupOf(std::get<0>(GetParam())), inn().Address(), "", "");
  }
  // Emptying the dupe database lets the next case download the same posts again.
  void TearDown() override {
    test::ResetGroupTable();
    test::EmptyDupeDatabase();
  }
};

TEST_P(TextAfterCounterInnThreads, PicturesArriveWhole) {
  const auto [encoding, order, connections] = GetParam();
  DownloadRun run;
  run.config.threadCount = connections;
  run.SetOrder(order);
  ASSERT_TRUE(run.Run(std::chrono::seconds(60)));

  auto files = test::FilesUnder(run.folder.path());
  std::vector<std::string> wanted;
  for (const Whole& whole : WholePictures(encoding)) {
    wanted.push_back(whole.name);
    ASSERT_EQ(1u, files.count(whole.name)) << whole.name;
    EXPECT_TRUE(files[whole.name] == whole.data)
        << whole.name << ": " << files[whole.name].size() << " of " << whole.data.size() << " bytes";
  }
  EXPECT_EQ(wanted.size(), files.size());
  std::vector<std::string> received;
  for (const auto& r : run.env.status.ReceivedFiles()) received.push_back(r.fileName);
  std::sort(received.begin(), received.end());
  std::sort(wanted.begin(), wanted.end());
  EXPECT_EQ(wanted, received);
}

// Gives names such as "y_" followed by the order name and "_4".
std::string CaseName(const testing::TestParamInfo<Case>& info) {
  return std::string(1, std::get<0>(info.param)) + "_" + test::OrderName(std::get<1>(info.param)) + "_" +
         std::to_string(std::get<2>(info.param));
}

// Two encodings, three orders and one or four connections give 12 cases.
INSTANTIATE_TEST_SUITE_P(Table, TextAfterCounterInnThreads,
                         testing::Combine(testing::ValuesIn(kEncodings),
                                          testing::Values(kDownloadSequential, kDownloadSets, kDownloadRuns),
                                          testing::Values(1, 4)),
                         CaseName);

}  // namespace
}  // namespace harlowen
