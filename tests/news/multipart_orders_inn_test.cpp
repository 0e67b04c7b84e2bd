// Multi-part posts in every download order, against INN2 on 127.0.0.1 with articles encoded by
// uuenview: in each of yEnc, UU, XX and base64 (MIME message/partial) a group holds a post
// whose last part never came, one whose middle part never came and four whole pictures, three
// parts each, two of them under subjects with a size or a year after the part counter
// ("(1/3) (90 KB)", "(1/3) (2024)"). With one connection or four, sequential, advanced or
// primitive, the whole pictures arrive byte-identical and each is received once; the broken
// posts wait for their missing parts, and once they have waited long enough they are skipped
// for them, leaving no file and no "received" row.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <tuple>
#include <vector>

#include "articles/dupe_database.h"
#include "articles/work_handout.h"
#include "news/download_test_support.h"
#include "news/encoding_table_inn.h"
#include "news/inn_suite.h"
#include "news/status_reports.h"
#include "support/engine_state.h"
#include "support/jpeg_maker.h"
#include "support/uuenview_posts.h"

namespace harlowen {
namespace {

using test::DownloadRun;
using test::InnSuite;

struct Whole {
  std::string name;
  std::string data;
};

std::vector<Whole>& WholePictures(char encoding) {
  static std::vector<Whole> pictures[sizeof test::kPostEncodings];
  for (size_t i = 0; i < sizeof test::kPostEncodings; ++i) {
    if (test::kPostEncodings[i] == encoding) return pictures[i];
  }
  return pictures[0];
}

// The article with its Subject header replaced.
std::string WithSubject(const std::string& article, const std::string& subject) {
  size_t from = article.rfind("Subject:", 0) == 0 ? 0 : article.find("\nSubject:");
  if (from == std::string::npos) return article;
  if (from != 0) ++from;
  return article.substr(0, from) + "Subject: " + subject + article.substr(article.find('\n', from));
}

// The subject a poster put after the part counter: a size, or a year.
std::string TextAfterCounter(const std::string& stem, const std::string& fileName, size_t part) {
  const std::string counter = "(" + std::to_string(part) + "/3)";
  if (stem == "sized") return "\"" + fileName + "\" yEnc " + counter + " (90 KB)";
  return fileName + " " + counter + " (2024)";
}

class MultiPartOrdersInnThreads : public test::EncodingTableInnSuite<MultiPartOrdersInnThreads> {
 public:
  static std::string GroupOf(char encoding) { return std::string("alt.binaries.pictures.parts.") + encoding; }

 protected:
  static void SetUpTestSuite() {
    std::vector<std::string> groups;
    for (char e : test::kPostEncodings) groups.push_back(GroupOf(e));
    if (!StartServerForUuenview(groups)) return;
    uint32_t seed = 700;
    for (char encoding : test::kPostEncodings) {
      WholePictures(encoding).clear();
      // The broken posts first (one without its last part, one without its middle part): the
      // whole ones come after them in every order.
      for (const std::string stem : {"cut", "gap", "first", "second", "sized", "dated"}) {
        test::UuenviewPost post;
        post.fileName = stem + "_" + encoding + ".jpg";
        post.data = test::MakeJpeg({.width = 480, .height = 360, .quality = 92, .comments = {}, .seed = ++seed});
        post.encoding = encoding;
        const int perLine = test::UuenviewBytesPerLine(encoding);
        const int lines = static_cast<int>((post.data.size() + perLine - 1) / perLine);
        post.linesPerPart = std::max(200, (lines + 2) / 3 + 4);  // room for a begin and an end line
        post.subject = "parts " + stem;
        post.group = GroupOf(encoding);
        std::string error;
        std::vector<std::string> articles = test::UuenviewArticles(post, &error);
        if (articles.size() != 3) {
          ADD_FAILURE() << post.fileName << " is in " << articles.size() << " parts, not 3: " << error;
          continue;
        }
        if (stem == "cut") {
          articles.pop_back();
        } else if (stem == "gap") {
          articles.erase(articles.begin() + 1);
        } else {
          if (stem == "sized" || stem == "dated") {
            for (size_t i = 0; i < articles.size(); ++i)
              articles[i] = WithSubject(articles[i], TextAfterCounter(stem, post.fileName, i + 1));
          }
          WholePictures(encoding).push_back({post.fileName, post.data});
        }
        PostArticles(articles);
      }
    }
  }
};

TEST_P(MultiPartOrdersInnThreads, WholePicturesArriveOnceAndBrokenPostsLeaveNothing) {
  const auto [encoding, order, connections] = GetParam();
  DownloadRun run;
  run.config.threadCount = connections;
  run.SetOrder(order);
  ASSERT_TRUE(run.Run(std::chrono::seconds(60)));
  // Posted just now, the broken posts may still be uploading: 2 + 2 parts wait.
  EXPECT_NE(std::string::npos, run.session->Unfinished().find("4 parts of posts still coming in"))
      << run.session->Unfinished();
  const std::string waiting = "Waiting: parts of the post still coming in";
  EXPECT_EQ(std::vector<std::string>(2, waiting), run.LogRowsButReceived());
  ASSERT_TRUE(run.RunOnceSetsStalled(std::chrono::seconds(60)));
  EXPECT_EQ("", run.session->Unfinished());
  std::vector<std::string> rows = run.LogRowsButReceived();
  std::sort(rows.begin(), rows.end());
  // Skipped outright in the advanced order; elsewhere fetched, and their files deleted unfinished.
  const std::string e(1, encoding);
  const std::vector<std::string> judged =
      order == kDownloadSets ? std::vector<std::string>(2, "Rejected: Missing Pieces of Multi-Part msg")
                             : std::vector<std::string>{"Deleted cut_" + e + ".jpg: not properly terminated",
                                                        "Deleted gap_" + e + ".jpg: not properly terminated"};
  std::vector<std::string> said = judged;
  said.insert(said.end(), 2, waiting);  // what the first run said of them stays in the log
  EXPECT_EQ(said, rows);

  auto files = test::FilesUnder(run.folder.path());
  for (const Whole& whole : WholePictures(encoding)) {
    ASSERT_EQ(1u, files.count(whole.name)) << whole.name;
    EXPECT_TRUE(files[whole.name] == whole.data)
        << whole.name << ": " << files[whole.name].size() << " of " << whole.data.size() << " bytes";
  }
  EXPECT_EQ(WholePictures(encoding).size(), files.size());
  std::vector<std::string> received;
  for (const auto& r : run.env.status.ReceivedFiles()) received.push_back(r.fileName);
  std::sort(received.begin(), received.end());
  std::vector<std::string> wanted;
  for (const Whole& whole : WholePictures(encoding)) wanted.push_back(whole.name);
  std::sort(wanted.begin(), wanted.end());
  EXPECT_EQ(wanted, received);
}

INSTANTIATE_TEST_SUITE_P(Table, MultiPartOrdersInnThreads,
                         test::EveryEncodingOrderAndConnections(), test::EncodingCaseName);

}  // namespace
}  // namespace harlowen
