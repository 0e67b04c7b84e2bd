// A multi-part yEnc post whose last part never came, followed by a whole one, against INN2 on
// 127.0.0.1: in every download order the whole one comes byte-identical; the broken one waits
// for its last part, then, once it has waited long enough, is skipped for it and leaves no file.
#include <gtest/gtest.h>

#include <string>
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

const char kGroup[] = "alt.binaries.pictures.incomplete";

std::string& WholeData() {
  static std::string data;
  return data;
}

class IncompletePostInnThreads : public InnSuite, public testing::WithParamInterface<int> {
 protected:
  static void SetUpTestSuite() {
    if (!StartServerForUuenview({kGroup})) return;
    uint32_t seed = 300;
    for (const char* name : {"broken.jpg", "whole.jpg"}) {
      test::UuenviewPost post;
      post.fileName = name;
      post.data = test::MakeJpeg({.width = 800, .height = 600, .quality = 95, .comments = {}, .seed = ++seed});
      post.linesPerPart = 200;
      post.subject = "set";
      post.group = kGroup;
      std::string error;
      std::vector<std::string> articles = test::UuenviewArticles(post, &error);
      if (articles.size() < 3) ADD_FAILURE() << name << " is not in three parts or more: " << error;
      if (post.fileName == "broken.jpg") {
        articles.pop_back();
      } else {
        WholeData() = post.data;
      }
      PostArticles(articles);
    }
  }
  void SetUp() override {
    InnSuite::SetUp();
    if (IsSkipped()) return;
    test::ResetGroupTable();
    DupeSetOptions(DupeOptions{});  // No duplicate check stops a second run of the suite.
    GroupAdd(kGroup, inn().Address(), "", "");
  }
  void TearDown() override {
    test::ResetGroupTable();
    test::EmptyDupeDatabase();
  }
};

// The whole post's first part arrives while the broken one still waits for its last part.
TEST_P(IncompletePostInnThreads, TheNextPostComesWholeAfterOneThatMissesItsLastPart) {
  DownloadRun run;
  run.config.threadCount = 1;
  run.SetOrder(GetParam());
  ASSERT_TRUE(run.Run(std::chrono::seconds(60)));
  auto files = test::FilesUnder(run.folder.path());
  EXPECT_EQ(1u, files.size());
  EXPECT_TRUE(files["whole.jpg"] == WholeData()) << files["whole.jpg"].size() << " of " << WholeData().size();
  EXPECT_NE(std::string::npos, run.session->Unfinished().find("parts of posts still coming in"))
      << run.session->Unfinished();

  const std::string waiting = "Waiting: parts of the post still coming in";
  EXPECT_EQ(std::vector<std::string>{waiting}, run.LogRowsButReceived());

  ASSERT_TRUE(run.RunOnceSetsStalled(std::chrono::seconds(60)));
  // Skipped outright in the advanced order; elsewhere fetched, and its file deleted unfinished.
  const std::string judged = GetParam() == kDownloadSets ? "Rejected: Missing Pieces of Multi-Part msg"
                                                         : "Deleted broken.jpg: not properly terminated";
  EXPECT_EQ((std::vector<std::string>{waiting, judged}), run.LogRowsButReceived());
  EXPECT_EQ("", run.session->Unfinished());
  EXPECT_EQ(files, test::FilesUnder(run.folder.path()));
}

INSTANTIATE_TEST_SUITE_P(Orders, IncompletePostInnThreads,
                         testing::Values(kDownloadSequential, kDownloadSets, kDownloadRuns));

}  // namespace
}  // namespace harlowen
