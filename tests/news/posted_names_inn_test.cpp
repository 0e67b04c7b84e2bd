// Names a post gives its file, against INN2 on 127.0.0.1 with articles encoded by uuenview:
// names that lead out of the download folder, that hold no file part, that the folder's file
// system refuses, or that a person's own file, folder, link or fifo already has. Nothing
// outside the folder is written, nothing of the person's is changed or followed, a post whose
// name must be mended gets a usable one, and no post holds the group's place: a second Start
// fetches nothing again.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>

#include <filesystem>
#include <fstream>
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
#include "platform/file_utils.h"
#include "platform/temp_files.h"
#include "support/engine_state.h"
#include "support/temp_dir.h"
#include "support/uuenview_posts.h"

namespace harlowen {
namespace {

namespace fs = std::filesystem;
using test::DownloadRun;
using test::InnSuite;

const char kGroup[] = "alt.binaries.pictures.names";
const char kEncodings[] = {'u', 'y', 'b'};  // UU, yEnc, base64 in MIME

// "%" stands for the encoding's letter; in `saved`, "#" for the article's number. An empty
// `saved` is a post that gives no file; a null one is not posted.
struct NameRow {
  const char* posted;
  const char* savedUu;
  const char* savedYenc;
  const char* savedMime;
};
const NameRow kHostile[] = {
    {"", "", "", "u#.jpg"},
    {"dir%/", "", "", "u#.jpg"},
    {".", "", "", "u#.jpg"},
    {"..", "", "", "u#.jpg"},
    {"...", "", "", "u#.jpg"},
    {"   ", "", "", "u#.jpg"},
    {".hidden%.jpg", "_hidden%.jpg", "_hidden%.jpg", "_hidden%.jpg"},
    // A server refuses control bytes in a header, so no MIME part is named with them.
    {"bell\x07%.jpg", "%.jpg", "%.jpg", nullptr},
    {"tab\tvt\v%x.jpg", "%x.jpg", "%x.jpg", nullptr},
    {"../up%.jpg", "up%.jpg", "up%.jpg", "up%.jpg"},
    {"../../../../../../../tmp/deep%.jpg", "deep%.jpg", "deep%.jpg", "deep%.jpg"},
    {"/etc/harlowen-abs%.jpg", "harlowen-abs%.jpg", "harlowen-abs%.jpg", "harlowen-abs%.jpg"},
    {"a/../../mid%.jpg", "mid%.jpg", "mid%.jpg", "mid%.jpg"},
    {"..\\..\\win%.jpg", "win%.jpg", "win%.jpg", "win%.jpg"},
    {"dir/..", "", "", "u#.jpg"},
    // Names the folder's file system refuses (below) are saved under plainer ones.
    {"what?%.jpg", "what_%.jpg", "what_%.jpg", "what_%.jpg"},
    {"a:b*c<%>|.jpg", "a_b_c_%__.jpg", "a_b_c_%__.jpg", "a_b_c_%__.jpg"},
    {"long%-" "01234567890123456789012345678901234567890123456789"
     "01234567890123456789012345678901234567890123456789.jpg",
     "long%-" "012345678901234567890123456789012345678901234567890123.jpg",
     "long%-" "012345678901234567890123456789012345678901234567890123.jpg",
     "long%-" "012345678901234567890123456789012345678901234567890123.jpg"},
};

// The download folder on a file system that refuses what FAT refuses in a name, and names
// over 100 bytes.
class StrictFileSystem {
 public:
  StrictFileSystem() {
    SetTempCreateHookForTests([](const std::string&, std::string_view name) {
      if (name.size() > 100) return ENAMETOOLONG;
      return name.find_first_of(":*?\"<>|") != std::string_view::npos ? EINVAL : 0;
    });
  }
  ~StrictFileSystem() { SetTempCreateHookForTests(nullptr); }
  StrictFileSystem(const StrictFileSystem&) = delete;
  StrictFileSystem& operator=(const StrictFileSystem&) = delete;
};

// What the person has in the download folder under the name a post gives.
enum class Taken { kPicture, kEmpty, kSamePicture, kFolder, kLinkOutside, kDanglingLink, kFifo };
struct TakenRow {
  const char* name;
  Taken what;
};
const TakenRow kTaken[] = {
    {"mine%.jpg", Taken::kPicture},     {"empty%.jpg", Taken::kEmpty},
    {"same%.jpg", Taken::kSamePicture}, {"folder%.jpg", Taken::kFolder},
    {"link%.jpg", Taken::kLinkOutside}, {"dangling%.jpg", Taken::kDanglingLink},
    {"fifo%.jpg", Taken::kFifo},
};

std::string Fill(std::string text, char encoding, int64_t number) {
  for (size_t at; (at = text.find('%')) != std::string::npos;) text.replace(at, 1, 1, encoding);
  for (size_t at; (at = text.find('#')) != std::string::npos;) text.replace(at, 1, std::to_string(number));
  return text;
}

struct Article {
  int64_t number;
  std::string data;
  std::string saved;  // empty: no file
  const TakenRow* taken = nullptr;
  char encoding = 0;
};

std::vector<Article>& Articles() {
  static std::vector<Article> articles;
  return articles;
}

// uuenview's article for "pic.jpg", then named `posted` where the encoded file is named (the
// begin or =ybegin line, the MIME part's name) under a subject that names no file.
std::string PostNamed(const std::string& posted, char encoding, const std::string& data, std::string* error) {
  test::UuenviewPost post;
  post.fileName = "pic.jpg";
  post.data = data;
  post.encoding = encoding;
  post.group = kGroup;
  std::vector<std::string> articles = test::UuenviewArticles(post, error);
  if (articles.size() != 1) return "";
  std::string article;
  std::string_view rest = articles[0];
  bool body = false;
  while (!rest.empty()) {
    size_t end = rest.find('\n');
    std::string line(rest.substr(0, end == std::string_view::npos ? rest.size() : end));
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    if (!body && line.rfind("Subject:", 0) == 0) line = "Subject: a post";
    if (line.empty()) body = true;
    bool names = body ? line.rfind("begin ", 0) == 0 || line.rfind("=ybegin ", 0) == 0
                      : encoding == 'b' && line.rfind("Content-Type:", 0) == 0;
    if (names && line.find("pic.jpg") != std::string::npos) line.replace(line.find("pic.jpg"), 7, posted);
    article += line + "\n";
  }
  return article;
}

class PostedNamesInnThreads : public InnSuite {
 protected:
  static void SetUpTestSuite() {
    if (!StartServerForUuenview({kGroup})) return;
    Articles().clear();
    int64_t number = 0;
    uint32_t seed = 700;
    auto post = [&](const std::string& posted, char encoding, Article a) {
      std::string error;
      a.data = test::RandomBytes(3000, ++seed);
      a.encoding = encoding;
      std::string article = PostNamed(posted, encoding, a.data, &error);
      if (article.empty() || !Server()->PostArticle(article)) {
        ADD_FAILURE() << "cannot post " << posted << ": " << error << Server()->Error();
        return;
      }
      a.number = ++number;
      a.saved = Fill(a.saved, encoding, a.number);
      Articles().push_back(a);
    };
    for (const NameRow& row : kHostile) {
      for (char e : kEncodings) {
        const char* saved = e == 'u' ? row.savedUu : e == 'y' ? row.savedYenc : row.savedMime;
        if (saved != nullptr) post(Fill(row.posted, e, 0), e, Article{0, "", saved, nullptr, e});
      }
    }
    for (const TakenRow& row : kTaken) {
      for (char e : {'u', 'y'}) post(Fill(row.name, e, 0), e, Article{0, "", row.name, &row, e});
    }
  }
  void SetUp() override {
    InnSuite::SetUp();
    if (IsSkipped()) return;
    test::ResetGroupTable();
    DupeSetOptions(DupeOptions{});  // Every post is fetched, whatever ran before.
    GroupAdd(kGroup, inn().Address(), "", "");
  }
  void TearDown() override {
    test::ResetGroupTable();
    test::EmptyDupeDatabase();
  }
};

// A plain file's contents as the post that carried them ("article N"), else their first bytes.
std::string Contents(const std::string& bytes) {
  for (const Article& a : Articles()) {
    if (a.data == bytes) return "article " + std::to_string(a.number);
  }
  return bytes.substr(0, 40);
}

// Every entry below `folder`, links not followed: path -> what it is.
std::map<std::string, std::string> Entries(const std::string& folder) {
  std::map<std::string, std::string> entries;
  for (auto it = fs::recursive_directory_iterator(folder); it != fs::recursive_directory_iterator(); ++it) {
    const std::string path = it->path().lexically_relative(folder).string();
    const fs::file_status st = it->symlink_status();
    if (fs::is_symlink(st)) {
      entries[path] = "link to " + fs::read_symlink(it->path()).string();
    } else if (fs::is_regular_file(st)) {
      entries[path] = "file " + Contents(test::ReadAll(it->path()));
    } else if (fs::is_directory(st)) {
      entries[path] = "folder";
    } else {
      entries[path] = "other";
    }
  }
  return entries;
}

TEST_F(PostedNamesInnThreads, NamesStayInTheFolderTakeNothingOfThePersonsAndReleaseThePlace) {
  test::TempDir top;
  const std::string folder = top.File("pictures");
  const std::string outside = top.File("outside");
  fs::create_directories(folder);
  fs::create_directories(outside);
  // The person's things under the names the posts give.
  std::map<std::string, std::string> expected;  // what the download folder must hold afterwards
  for (const Article& a : Articles()) {
    if (a.taken == nullptr) continue;
    const std::string name = a.saved;
    const std::string path = folder + "/" + name;
    switch (a.taken->what) {
      case Taken::kPicture:
        { std::ofstream(path, std::ios::binary) << "the person's own picture"; }
        expected[name] = "file the person's own picture";  // first bytes, no post's
        break;
      case Taken::kEmpty:  // perhaps another program's, while it writes the file elsewhere
        { std::ofstream(path, std::ios::binary); }
        expected[name] = "file ";
        break;
      case Taken::kSamePicture:
        { std::ofstream(path, std::ios::binary) << a.data; }
        break;
      case Taken::kFolder:
        fs::create_directory(path);
        { std::ofstream(path + "/inside.jpg", std::ios::binary) << "inside"; }
        expected[name] = "folder";
        expected[name + "/inside.jpg"] = "file inside";
        break;
      case Taken::kLinkOutside:
        { std::ofstream(outside + "/" + name, std::ios::binary) << a.data; }
        fs::create_symlink(outside + "/" + name, path);
        expected[name] = "link to " + outside + "/" + name;
        break;
      case Taken::kDanglingLink:
        fs::create_symlink(outside + "/none-" + name, path);
        expected[name] = "link to " + outside + "/none-" + name;
        break;
      case Taken::kFifo:
        ASSERT_EQ(0, ::mkfifo(path.c_str(), 0644));
        expected[name] = "other";
        break;
    }
  }
  const std::map<std::string, std::string> outsideBefore = Entries(outside);

  StrictFileSystem strict;
  DownloadRun run;
  run.config.downloadFolder = folder + "/";
  ASSERT_TRUE(run.Run());

  for (const Article& a : Articles()) {
    const std::string article = "file article " + std::to_string(a.number);
    if (a.taken == nullptr) {
      if (!a.saved.empty()) expected[a.saved] = article;
    } else if (a.taken->what == Taken::kSamePicture) {
      expected[a.saved] = article;  // already there: kept, nothing beside it
    } else {
      expected[NumberedFileName(a.saved, 1)] = article;
    }
  }
  EXPECT_EQ(expected, Entries(folder));
  EXPECT_EQ(outsideBefore, Entries(outside));
  EXPECT_EQ((std::set<std::string>{"outside", "pictures"}),
            [&] {
              std::set<std::string> names;
              for (const auto& entry : fs::directory_iterator(top.path())) names.insert(entry.path().filename());
              return names;
            }());
  for (const Article& a : Articles()) {
    EXPECT_FALSE(fs::exists(Fill("/etc/harlowen-abs%.jpg", a.encoding, 0)));
    EXPECT_FALSE(fs::exists(Fill("/tmp/deep%.jpg", a.encoding, 0)));
  }
  // Each post that gave no file said so once.
  int noFile = 0;
  for (const Article& a : Articles()) noFile += a.saved.empty();
  EXPECT_EQ(noFile, run.MessageLogs(kLogNoFileName));
  EXPECT_EQ(0, run.MessageLogs(kLogNotCreated));

  // The place passed every post: pressing Start again fetches none of them.
  const int32_t id = [] {
    GroupHold hold;
    return GroupFindByName(kGroup)->id;
  }();
  EXPECT_FALSE(GroupHasHolds(id));
  const auto errors = run.env.status.Errors().size();
  const auto logs = run.env.status.MessageLogs().size();
  ASSERT_TRUE(run.Run());
  EXPECT_EQ(errors, run.env.status.Errors().size());
  EXPECT_EQ(logs, run.env.status.MessageLogs().size());
  EXPECT_EQ(expected, Entries(folder));
  run.session.reset();
  EXPECT_EQ((GroupPlace{static_cast<int64_t>(Articles().size()), ""}), GroupStoredPlaces().at(id));
}

}  // namespace
}  // namespace harlowen
