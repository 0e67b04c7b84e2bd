#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/file_utils.h"
#include "sorter/category_table.h"
#include "sorter/crc_table.h"
#include "support/temp_dir.h"

namespace harlowen {
namespace {

// Answers the overwrite question and keeps what was asked.
struct Answer {
  bool ok = true;
  std::vector<std::string> asked;
  ConfirmOverwrite Confirm() {
    return [this](const std::string& caption, const std::string& text) {
      asked.push_back(caption + "|" + text);
      return ok;
    };
  }
};

class CategoryFilingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    CatInit();
    CatReset();
    CrcTableInit();
    ::mkdir(dir_.File("pics").c_str(), 0755);
    ::mkdir(dir_.File("cats").c_str(), 0755);
    dir_.Write("pics/a.jpg", "picture bytes");
  }
  void TearDown() override {
    CatReset();
    CrcTableClear();
  }
  std::string Source() const { return dir_.File("pics/a.jpg"); }
  bool Exists(const std::string& name) const { return FileExists(dir_.File(name)); }

  test::TempDir dir_;
  ViewerOptions options_;
  Answer answer_;
};

TEST_F(CategoryFilingTest, MoveAndCopyIntoAFolderMadeOnTheWay) {
  const int cat = CatAdd("b", "c", dir_.File("cats/new/"), 0, 0);
  EXPECT_EQ(CatMoveCopyFile(cat, Source(), false, options_, answer_.Confirm()), 0);
  EXPECT_EQ(dir_.Read("cats/new/a.jpg"), "picture bytes");
  EXPECT_EQ(dir_.Read("pics/a.jpg"), "picture bytes");
  ::unlink(dir_.File("cats/new/a.jpg").c_str());
  EXPECT_EQ(CatMoveCopyFile(cat, Source(), true, options_, answer_.Confirm()), 0);
  EXPECT_EQ(dir_.Read("cats/new/a.jpg"), "picture bytes");
  EXPECT_FALSE(Exists("pics/a.jpg"));
  EXPECT_TRUE(answer_.asked.empty());
}

TEST_F(CategoryFilingTest, ABackslashIsPartOfTheNameFiled) {
  dir_.Write("pics/x\\y.jpg", "backslash");
  const int cat = CatAdd("b", "c", dir_.File("cats/"), 0, 0);
  EXPECT_EQ(CatMoveCopyFile(cat, dir_.File("pics/x\\y.jpg"), true, options_, answer_.Confirm()), 0);
  EXPECT_EQ(dir_.Read("cats/x\\y.jpg"), "backslash");
  EXPECT_FALSE(Exists("cats/y.jpg"));
  EXPECT_FALSE(Exists("pics/x\\y.jpg"));
}

TEST_F(CategoryFilingTest, RefusalsLeaveEveryFileAsItWas) {
  dir_.Write("cats/a.jpg", "older picture");
  const int cat = CatAdd("b", "c", dir_.File("cats/"), 0, 0);
  const int gone = CatAdd("b", "gone", dir_.File("cats/"), 0, 0);
  const int missing = CatAdd("b", "missing", dir_.File("nowhere/deeper"), 0, 0);
  const int relative = CatAdd("b", "relative", "rel/dir/", 0, 0);
  const int windows = CatAdd("b", "windows", "C:\\pics\\", 0, 0);
  CatRemoveAt(gone);
  ViewerOptions noCreate;
  noCreate.dircreate = 0;
  answer_.ok = false;
  struct Case {
    int slot;
    bool move;
    const ViewerOptions& options;
    int result;
  } cases[] = {
      {cat, true, options_, -2},      {cat, false, options_, -2},      {gone, true, options_, -1},
      {77, false, options_, -1},      {-1, false, options_, -1},       {missing, true, noCreate, -5},
      {relative, false, options_, -5}, {windows, true, options_, -5},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CatMoveCopyFile(c.slot, Source(), c.move, c.options, answer_.Confirm()), c.result) << c.slot;
  }
  EXPECT_EQ(answer_.asked, std::vector<std::string>(2, "Confirm|File '" + dir_.File("cats/a.jpg") +
                                                           "' already exists. Do you wish to overwrite it?"));
  EXPECT_EQ(dir_.Read("pics/a.jpg"), "picture bytes");
  EXPECT_EQ(dir_.Read("cats/a.jpg"), "older picture");
  EXPECT_FALSE(Exists("nowhere"));
  EXPECT_FALSE(FileExists("rel"));
  // No question at all means no overwrite.
  EXPECT_EQ(CatMoveCopyFile(cat, Source(), true, options_, {}), -2);
}

TEST_F(CategoryFilingTest, TheSameFileOrAFolderInTheWayFailsWithoutAQuestion) {
  ASSERT_EQ(::symlink(dir_.File("pics").c_str(), dir_.File("linked").c_str()), 0);
  ::mkdir(dir_.File("cats/a.jpg").c_str(), 0755);
  const int own = CatAdd("b", "own", dir_.File("pics/"), 0, 0);
  const int link = CatAdd("b", "link", dir_.File("linked"), 0, 0);
  const int folder = CatAdd("b", "folder", dir_.File("cats"), 0, 0);
  for (int slot : {own, link, folder}) {
    EXPECT_EQ(CatMoveCopyFile(slot, Source(), true, options_, answer_.Confirm()), -3) << slot;
    EXPECT_EQ(CatMoveCopyFile(slot, Source(), false, options_, answer_.Confirm()), -4) << slot;
  }
  EXPECT_TRUE(answer_.asked.empty());
  EXPECT_EQ(dir_.Read("pics/a.jpg"), "picture bytes");
  EXPECT_TRUE(IsDirectory(dir_.File("cats/a.jpg")));
  // A source that is not there.
  EXPECT_EQ(CatMoveCopyFile(own, dir_.File("pics/none.jpg"), false, options_, answer_.Confirm()), -4);
}

TEST_F(CategoryFilingTest, AConfirmedOverwriteReplacesTheOldFileAndForgetsBothChecksums) {
  dir_.Write("cats/a.jpg", "older picture");
  const int cat = CatAdd("b", "c", dir_.File("cats"), 0, 0);
  uint32_t crc = 0;
  int64_t size = -1;
  ASSERT_TRUE(CrcTableGetCrc(dir_.File("cats/a.jpg"), &crc, &size));
  size = -1;
  ASSERT_TRUE(CrcTableGetCrc(Source(), &crc, &size));
  EXPECT_EQ(CatMoveCopyFile(cat, Source(), false, options_, answer_.Confirm()), 0);
  EXPECT_EQ(dir_.Read("cats/a.jpg"), "picture bytes");
  EXPECT_EQ(CrcTableEntryCount(), 0u);
  dir_.Write("cats/a.jpg", "older picture");
  EXPECT_EQ(CatMoveCopyFile(cat, Source(), true, options_, answer_.Confirm()), 0);
  EXPECT_EQ(dir_.Read("cats/a.jpg"), "picture bytes");
  EXPECT_FALSE(Exists("pics/a.jpg"));
  EXPECT_EQ(answer_.asked.size(), 2u);
}

TEST_F(CategoryFilingTest, PathAndNameAreJoinedAsFolderAndFileWithoutAddBackslash) {
  ViewerOptions plain;
  plain.addbackslash = 0;
  const std::string longFolder = dir_.File(std::string(120, 'd') + "/" + std::string(120, 'e') + "/" +
                                           std::string(60, 'f'));
  const int cat = CatAdd("b", "c", dir_.File("cat"), 0, 0);
  const int deep = CatAdd("b", "deep", longFolder, 0, 0);
  EXPECT_EQ(CatMoveCopyFile(cat, Source(), false, plain, answer_.Confirm()), 0);
  EXPECT_EQ(dir_.Read("cat/a.jpg"), "picture bytes");
  EXPECT_FALSE(Exists("cata.jpg"));
  ASSERT_GT((longFolder + "/a.jpg").size(), 300u);
  EXPECT_EQ(CatMoveCopyFile(deep, Source(), true, plain, answer_.Confirm()), 0);
  EXPECT_TRUE(FileExists(longFolder + "/a.jpg"));
}

TEST_F(CategoryFilingTest, AMoveToAnotherFileSystemCopiesThenRemovesTheSource) {
  struct stat here {}, shm {};
  if (::stat(dir_.path().c_str(), &here) != 0 || ::stat("/dev/shm", &shm) != 0 || here.st_dev == shm.st_dev) {
    GTEST_SKIP() << "/dev/shm is not another file system here";
  }
  char templ[] = "/dev/shm/harlowen-filing-XXXXXX";
  ASSERT_NE(::mkdtemp(templ), nullptr);
  const std::string shmFolder = templ;
  const int cat = CatAdd("b", "shm", shmFolder, 0, 0);
  EXPECT_EQ(CatMoveCopyFile(cat, Source(), true, options_, answer_.Confirm()), 0);
  EXPECT_FALSE(Exists("pics/a.jpg"));
  // And over an existing file there, once confirmed.
  dir_.Write("pics/a.jpg", "second picture");
  EXPECT_EQ(CatMoveCopyFile(cat, Source(), true, options_, answer_.Confirm()), 0);
  EXPECT_FALSE(Exists("pics/a.jpg"));
  std::string text;
  FILE* f = std::fopen((shmFolder + "/a.jpg").c_str(), "rb");
  ASSERT_NE(f, nullptr);
  char buffer[64] = {};
  text.assign(buffer, std::fread(buffer, 1, sizeof buffer, f));
  std::fclose(f);
  EXPECT_EQ(text, "second picture");
  EXPECT_EQ(answer_.asked.size(), 1u);
  ::unlink((shmFolder + "/a.jpg").c_str());
  ::rmdir(shmFolder.c_str());
}

}  // namespace
}  // namespace harlowen
