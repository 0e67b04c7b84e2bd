// The whole road against INN2 on 127.0.0.1: pictures posted by uuenview (UU, XX, base64 in
// MIME and yEnc, single and multi-part, in two groups) come back byte-identical through the
// header worker, the four message workers and the output files.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "articles/dupe_database.h"
#include "news/download_test_support.h"
#include "news/inn_suite.h"
#include "pictures/jpeg_comments.h"
#include "support/engine_state.h"
#include "support/jpeg_maker.h"
#include "support/uuenview_posts.h"

namespace harlowen {
namespace {

namespace fs = std::filesystem;
using test::DownloadRun;
using test::FilesUnder;
using test::InnSuite;
using test::ResetGroupTable;
using test::UuenviewPost;

const char kGroupOne[] = "alt.binaries.pictures.one";
const char kGroupTwo[] = "alt.pictures.two";

struct Posted {
  std::string group;
  std::string name;
  std::string data;
};

std::vector<Posted>& PostedFiles() {
  static std::vector<Posted> files;
  return files;
}

std::string Picture(uint32_t seed) {
  test::JpegOptions options;
  options.width = 480;
  options.height = 360;
  options.quality = 95;
  options.seed = seed;
  return test::MakeJpeg(options);
}

class DownloadInnThreads : public InnSuite {
 protected:
  static void SetUpTestSuite() {
    if (!StartServerForUuenview({kGroupOne, kGroupTwo})) return;
    PostedFiles().clear();
    uint32_t seed = 100;
    struct Item {
      const char* group;
      const char* name;
      char encoding;
      int lines;
      const char* subject;
    } items[] = {
        {kGroupOne, "one_uu.jpg", 'u', 0, "uu single"},     {kGroupOne, "one_uum.jpg", 'u', 200, "uu multi"},
        {kGroupOne, "one_y.jpg", 'y', 0, "yenc single"},    {kGroupOne, "one_ym.jpg", 'y', 200, "yenc multi"},
        {kGroupTwo, "two_xx.jpg", 'x', 0, "xx single"},     {kGroupTwo, "two_xxm.jpg", 'x', 200, "xx multi"},
        {kGroupTwo, "two_b.jpg", 'b', 0, "mime single"},    {kGroupTwo, "two_bm.jpg", 'b', 200, "mime multi"},
        {kGroupTwo, "two_ym.jpg", 'y', 200, "yenc multi two"},
    };
    for (const auto& item : items) {
      UuenviewPost post;
      post.fileName = item.name;
      post.data = Picture(++seed);
      post.encoding = item.encoding;
      post.linesPerPart = item.lines;
      post.subject = item.subject;
      post.group = item.group;
      std::string error;
      auto articles = test::UuenviewArticles(post, &error);
      if (articles.empty()) ADD_FAILURE() << item.name << ": " << error;
      if (item.lines > 0 && articles.size() < 2) ADD_FAILURE() << item.name << " is not multi-part";
      for (const auto& a : articles) {
        if (!Server()->PostArticle(a)) ADD_FAILURE() << Server()->Error();
      }
      PostedFiles().push_back({item.group, item.name, post.data});
    }
  }
  void SetUp() override {
    InnSuite::SetUp();
    if (IsSkipped()) return;
    ResetGroupTable();
    GroupAdd(kGroupOne, inn().Address(), "", "");
    GroupAdd(kGroupTwo, inn().Address(), "", "");
  }
  void TearDown() override {
    ResetGroupTable();
    test::EmptyDupeDatabase();
  }
};

TEST_F(DownloadInnThreads, OneFolderByteIdenticalOnceWithDuplicateContentsDeleted) {
  DupeOptions dupes;
  dupes.enabled = true;
  dupes.byContents = true;
  DupeSetOptions(dupes);
  DownloadRun run;
  ASSERT_TRUE(run.Run());

  auto files = FilesUnder(run.folder.path());
  ASSERT_EQ(PostedFiles().size(), files.size());
  for (const auto& posted : PostedFiles()) {
    ASSERT_EQ(1u, files.count(posted.name)) << posted.name;
    EXPECT_TRUE(files[posted.name] == posted.data) << posted.name << " differs";
    EXPECT_TRUE(DupeFindByContents(run.folder.path(), posted.name).has_value()) << posted.name;
  }
  EXPECT_EQ(PostedFiles().size(), run.ReceivedNames().size());
  EXPECT_TRUE(run.env.status.Errors().empty()) << run.env.status.Errors().front().message;
  // dup.lst holds a record of every file: name, folder, subject, poster, group, ...
  test::TempDir saved;
  ASSERT_TRUE(DupeDatabase().Save(saved.File("dup.lst")));
  const std::string list = "\n" + saved.Read("dup.lst");
  for (const auto& posted : PostedFiles()) {
    size_t at = list.find("\n" + posted.name + "/");
    ASSERT_NE(std::string::npos, at) << posted.name;
    std::string record = list.substr(at + 1, list.find('\n', at + 1) - at - 1);
    EXPECT_NE(std::string::npos, record.find("/poster@example.test/" + posted.group + "/")) << record;
  }
  // Every article came in once, and none was rejected or cut off.
  EXPECT_EQ(0, run.MessageLogs(0) + run.MessageLogs(4) + run.MessageLogs(5));
  EXPECT_GE(run.MessageLogs(1), static_cast<int>(PostedFiles().size()));

  // Nothing new: a second Start fetches nothing.
  const size_t rowsBefore = run.env.status.MessageLogs().size();
  ASSERT_TRUE(run.Run());
  EXPECT_EQ(rowsBefore, run.env.status.MessageLogs().size());
  EXPECT_EQ(PostedFiles().size(), FilesUnder(run.folder.path()).size());

  // The same picture under another name: downloaded, found by its contents, deleted.
  UuenviewPost copy;
  copy.fileName = "copy.jpg";
  copy.data = PostedFiles().front().data;
  copy.encoding = 'y';
  copy.subject = "a copy";
  copy.group = kGroupOne;
  for (const auto& a : test::UuenviewArticles(copy)) ASSERT_TRUE(inn().PostArticle(a)) << inn().Error();
  ASSERT_TRUE(run.Run());
  EXPECT_FALSE(fs::exists(run.folder.File("copy.jpg")));
  bool deletedRow = false;
  for (const auto& m : run.env.status.MessageLogs()) deletedRow |= m.code == 3 && m.fileName == "copy.jpg";
  EXPECT_TRUE(deletedRow);
  EXPECT_EQ(PostedFiles().size(), FilesUnder(run.folder.path()).size());
}

TEST_F(DownloadInnThreads, PerGroupFoldersWithCommentBlocks) {
  DupeSetOptions(DupeOptions{});  // Nothing recorded, nothing checked.
  DownloadRun run;
  run.config.classify = 2;
  run.config.autoCommentEnable = true;
  run.config.autoCommentSubject = true;
  run.config.autoCommentFrom = true;
  run.config.autoCommentNewsgroup = true;
  run.config.autoCommentNumber = true;
  run.config.threadCount = 2;
  run.config.disableViewers = false;  // The previews decode as the pictures arrive.
  ASSERT_TRUE(run.Run());

  auto files = FilesUnder(run.folder.path());
  for (const auto& posted : PostedFiles()) {
    const std::string folder = posted.group == kGroupOne ? "one" : "pictures.two";
    const std::string path = folder + "/" + posted.name;
    ASSERT_EQ(1u, files.count(path)) << path;
    // The picture is the posted one, with the program's comment block added.
    test::DecodedJpeg got = test::DecodeJpegReference(files[path]);
    test::DecodedJpeg want = test::DecodeJpegReference(posted.data);
    EXPECT_TRUE(got.bgr == want.bgr && got.width == want.width) << path;
    TJpegComments comments;
    ASSERT_EQ(1, comments.Load(run.folder.File(path))) << path;
    TNameValueList list;
    int created = 0;
    comments.GetNameValues(list, created);
    auto value = [&](const char* name) {
      TNameValue* v = comments.FindName(list, name);
      return v != nullptr ? v->value : std::string("(missing)");
    };
    EXPECT_EQ(posted.group, value("Newsgroup")) << path;
    EXPECT_EQ("poster@example.test", value("From")) << path;
    EXPECT_NE(std::string::npos, value("Subject").find(posted.name)) << path << ": " << value("Subject");
    EXPECT_NE("(missing)", value("Number")) << path;
  }
  EXPECT_TRUE(run.env.status.Errors().empty()) << run.env.status.Errors().front().message;
}

// A whole run whose workers' waits never time out: it finishes only if every step wakes the
// worker that waits for it (Start, the hand-over both ways, headers handed out, the end of the
// pass), for each way the connections can be shared.
TEST_F(DownloadInnThreads, WholeRunMovesOnWakeUpsAlone) {
  DupeSetOptions(DupeOptions{});
  for (int connections : {1, 2, 5}) {
    SCOPED_TRACE(std::to_string(connections) + " connections");
    ResetGroupTable();
    GroupAdd(kGroupOne, inn().Address(), "", "");
    GroupAdd(kGroupTwo, inn().Address(), "", "");
    DownloadRun run;
    run.env.clock.SetWakeOnly(true);
    run.config.threadCount = connections;
    ASSERT_TRUE(run.Run(std::chrono::seconds(60)));
    // (An earlier test of the suite may have posted a copy as well.)
    auto files = FilesUnder(run.folder.path());
    for (const auto& posted : PostedFiles()) EXPECT_TRUE(files[posted.name] == posted.data) << posted.name;
    if (connections == 1) {
      // One worker asks for every article: the next part of a set went out before the reply to
      // the one in hand was read.
      auto lines = run.env.debugLog.AllLines();
      auto asks = [](const std::string& line) { return line.rfind("Send: article ", 0) == 0; };
      EXPECT_NE(lines.end(), std::adjacent_find(lines.begin(), lines.end(), [&](const auto& a, const auto& b) {
                  return asks(a) && asks(b);
                }));
    }
  }
}

}  // namespace
}  // namespace harlowen
