// Posts that share a file name, and a part that lost its data, against INN2 on 127.0.0.1 with
// articles encoded by uuenview, in yEnc, UU, XX and base64 (MIME message/partial), in every
// download order with one connection or four:
// - two posters each post another picture as dsc0001.jpg in three parts at the same time, their
//   parts interleaved: both arrive, each byte-identical to its poster's;
// - one poster posts the first two parts of a picture, then all three of another under the
//   same name: the whole one arrives, and no file mixes the two;
// - a three-part post whose middle part is one blank line: no file is received from it, and the
//   Message Log says why.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <map>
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

std::string GroupName(char encoding) { return std::string("alt.binaries.pictures.names.") + encoding; }

// What each group should give: the pictures that must arrive whole, and the data of every
// picture posted (a file that arrives must be one of them).
struct Expected {
  std::vector<std::string> whole;   // data of the pictures that must arrive
  std::vector<std::string> posted;  // data of every picture posted
};

Expected& ExpectedFor(char encoding) {
  static std::map<char, Expected> expected;
  return expected[encoding];
}

// The articles of a three-part post of `data` as `name` by `from`; empty (and a failure) when
// uuenview does not make three.
std::vector<std::string> ThreeParts(char encoding, const std::string& name, const std::string& data,
                                    const std::string& from, const std::string& subject) {
  test::UuenviewPost post;
  post.fileName = name;
  post.data = data;
  post.encoding = encoding;
  const int perLine = test::UuenviewBytesPerLine(encoding);
  const int lines = static_cast<int>((data.size() + perLine - 1) / perLine);
  post.linesPerPart = std::max(200, (lines + 2) / 3 + 4);
  post.subject = subject;
  post.from = from;
  post.group = GroupName(encoding);
  std::string error;
  std::vector<std::string> articles = test::UuenviewArticles(post, &error);
  if (articles.size() != 3) {
    ADD_FAILURE() << name << " is in " << articles.size() << " parts, not 3: " << error;
    return {};
  }
  return articles;
}

// The article with a Date header `days` days old: a post that lacks a part is then judged at
// once, not waited for.
std::string DatedBack(const std::string& article, int days) {
  const time_t when = std::time(nullptr) - days * 86400;
  char text[64];
  tm parts{};
  gmtime_r(&when, &parts);
  strftime(text, sizeof text, "%a, %d %b %Y %H:%M:%S +0000", &parts);
  return "Date: " + std::string(text) + "\n" + article;
}

// The article with its body one blank line.
std::string BodyBlank(const std::string& article) {
  const size_t end = article.find("\n\n");
  return article.substr(0, end + 2) + "\n";
}

std::string Picture(uint32_t seed) {
  return test::MakeJpeg({.width = 480, .height = 360, .quality = 92, .comments = {}, .seed = seed});
}

class SameNamePostsInnThreads : public test::EncodingTableInnSuite<SameNamePostsInnThreads> {
 public:
  static std::string GroupOf(char encoding) { return GroupName(encoding); }

 protected:
  static void SetUpTestSuite() {
    std::vector<std::string> groups;
    for (char e : test::kPostEncodings) groups.push_back(GroupName(e));
    if (!StartServerForUuenview(groups)) return;
    uint32_t seed = 900;
    for (char encoding : test::kPostEncodings) {
      Expected& expected = ExpectedFor(encoding);
      expected = {};
      // Two posters, one name, parts interleaved: B1 A1 A2 B2 A3 B3.
      const std::string a = Picture(++seed);
      const std::string b = Picture(++seed);
      std::vector<std::string> fromA = ThreeParts(encoding, "dsc0001.jpg", a, "Amy <amy@example.test>", "camera");
      std::vector<std::string> fromB = ThreeParts(encoding, "dsc0001.jpg", b, "Bob <bob@example.test>", "camera");
      if (fromA.empty() || fromB.empty()) continue;
      PostArticles({fromB[0], fromA[0], fromA[1], fromB[1], fromA[2], fromB[2]});
      // One poster: the first two parts of one picture, then all three of another.
      const std::string cut = Picture(++seed);
      const std::string whole = Picture(++seed);
      std::vector<std::string> first = ThreeParts(encoding, "dsc0002.jpg", cut, "Cid <cid@example.test>", "camera");
      std::vector<std::string> second = ThreeParts(encoding, "dsc0002.jpg", whole, "Cid <cid@example.test>", "camera");
      if (first.empty() || second.empty()) continue;
      PostArticles({DatedBack(first[0], 2), DatedBack(first[1], 2)});
      PostArticles({DatedBack(second[0], 2), DatedBack(second[1], 2), DatedBack(second[2], 2)});
      // A post whose middle part brought no data.
      const std::string blank = Picture(++seed);
      std::vector<std::string> gap = ThreeParts(encoding, "blank.jpg", blank, "Dee <dee@example.test>", "lost");
      if (gap.empty()) continue;
      PostArticles({gap[0], BodyBlank(gap[1]), gap[2]});
      expected.whole = {a, b, whole};
      expected.posted = {a, b, cut, whole, blank};
    }
  }
};

TEST_P(SameNamePostsInnThreads, EachFileIsOnePostersOnePicture) {
  const auto [encoding, order, connections] = GetParam();
  const Expected& expected = ExpectedFor(encoding);
  ASSERT_EQ(3u, expected.whole.size());
  DownloadRun run;
  run.config.threadCount = connections;
  run.SetOrder(order);
  ASSERT_TRUE(run.Run(std::chrono::seconds(60)));

  const auto files = test::FilesUnder(run.folder.path());
  // Every picture that must arrive is there, once.
  for (size_t i = 0; i < expected.whole.size(); ++i) {
    const auto count = std::count_if(files.begin(), files.end(), [&](const auto& f) { return f.second == expected.whole[i]; });
    EXPECT_EQ(1, count) << "picture " << i << " of the whole ones";
  }
  // Nothing else: no file made of two pictures, none from the post that lost a part.
  std::vector<std::string> names;
  for (const auto& [name, data] : files) {
    names.push_back(name);
    EXPECT_NE(expected.posted.end(), std::find(expected.posted.begin(), expected.posted.end(), data))
        << name << " (" << data.size() << " bytes) is none of the pictures posted";
    EXPECT_EQ(std::string::npos, name.find("blank")) << name;
  }
  EXPECT_EQ(expected.whole.size(), files.size());
  // Received: exactly the files there.
  std::vector<std::string> received;
  for (const auto& r : run.env.status.ReceivedFiles()) received.push_back(r.fileName);
  std::sort(received.begin(), received.end());
  EXPECT_EQ(names, received);
  // The post that lost a part says so, where the encoding cannot tell by its part numbers.
  if (encoding != 'y') {
    EXPECT_EQ(1, run.MessageLogs(kLogPartLost));
  }
}

INSTANTIATE_TEST_SUITE_P(Table, SameNamePostsInnThreads,
                         test::EveryEncodingOrderAndConnections(), test::EncodingCaseName);

}  // namespace
}  // namespace harlowen
