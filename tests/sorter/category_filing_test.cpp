/*
 * Tests CatMoveCopyFile, which files a picture into a category's folder by copying or moving it.
 * It answers 0 on success or a negative code on refusal, and asks a ConfirmOverwrite callback
 * before replacing a file that is already there. The category and checksum tables are global, so
 * the fixture resets them around each test. The race tests use the transfer hook, which runs when
 * a copy is complete but not yet given its name, to change files at that moment. They run each
 * case on the same file system and, where one is found, on another.
 */
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <utility>
#include <string>
#include <vector>

#include "platform/file_utils.h"
#include "platform/temp_files.h"
#include "sorter/category_table.h"
#include "sorter/crc_table.h"
#include "support/file_races.h"
#include "support/other_file_system.h"
#include "support/temp_dir.h"

namespace harlowen {
namespace {

// Answers the overwrite question and keeps what was asked; `meanwhile` runs before the answer.
struct Answer {
  // ok is the answer given to every question, asked records each question as "caption|text", and
  // meanwhile is an action run just before an answer.
  bool ok = true;
  std::vector<std::string> asked;
  std::function<void()> meanwhile;
  ConfirmOverwrite Confirm() {
    // The function keeps a pointer to this Answer, so the Answer must outlive every call to it.
    return [this](const std::string& caption, const std::string& text) {
      asked.push_back(caption + "|" + text);
      // The function is taken out of meanwhile before it is called, so it runs for the first
      // question only.
      if (meanwhile) std::exchange(meanwhile, nullptr)();
      return ok;
    };
  }
};

using test::Arrive;
using test::ReadFile;

// Our temporary files in the folder.
std::vector<std::string> Temporaries(const std::string& folder) {
  // A folder that cannot be opened gives an empty list.
  std::vector<std::string> names;
  if (DIR* dir = ::opendir(folder.c_str())) {
    while (dirent* e = ::readdir(dir))
      if (IsTempFileName(e->d_name)) names.push_back(e->d_name);
    ::closedir(dir);
  }
  return names;
}

// Runs `hook` once when a copy is complete and not yet named.
class TransferHook {
 public:
  explicit TransferHook(std::function<void(const std::string&)> hook) {
    // The hook is process-wide; it calls `hook` only the first time and records that it ran. The
    // destructor removes it, so later filings in the same test run without it.
    SetTransferHookForTests([this, hook](const std::string& temp) {
      if (!ran_) hook(temp);
      ran_ = true;
    });
  }
  ~TransferHook() { SetTransferHookForTests(nullptr); }
  bool ran() const { return ran_; }

 private:
  bool ran_ = false;
};

class CategoryFilingTest : public ::testing::Test {
 protected:
  // The source picture is always "pics/a.jpg" holding "picture bytes". Tests that change it write
  // it again before each case.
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
  // Default options; the first test shows they let a missing category folder be made on the way,
  // which noCreate turns off.
  ViewerOptions options_;
  Answer answer_;
};

TEST_F(CategoryFilingTest, MoveAndCopyIntoAFolderMadeOnTheWay) {
  const int cat = CatAdd("b", "c", dir_.File("cats/new/"), 0, 0);
  EXPECT_EQ(CatMoveCopyFile(cat, Source(), false, options_, answer_.Confirm()), 0);
  EXPECT_EQ(dir_.Read("cats/new/a.jpg"), "picture bytes");
  EXPECT_EQ(dir_.Read("pics/a.jpg"), "picture bytes");
  ::unlink(dir_.File("cats/new/a.jpg").c_str());
  // The copy was removed first, so the move finds nothing in the way and asks no question.
  EXPECT_EQ(CatMoveCopyFile(cat, Source(), true, options_, answer_.Confirm()), 0);
  EXPECT_EQ(dir_.Read("cats/new/a.jpg"), "picture bytes");
  EXPECT_FALSE(Exists("pics/a.jpg"));
  EXPECT_TRUE(answer_.asked.empty());
}

TEST_F(CategoryFilingTest, ABackslashIsPartOfTheNameFiled) {
  dir_.Write("pics/x\\y.jpg", "backslash");
  const int cat = CatAdd("b", "c", dir_.File("cats/"), 0, 0);
  EXPECT_EQ(CatMoveCopyFile(cat, dir_.File("pics/x\\y.jpg"), true, options_, answer_.Confirm()), 0);
  // The backslash stays part of the file name and is not read as a folder separator, so the file
  // is not filed as "y.jpg".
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
  // A removed slot answers -1, like the out-of-range slots 77 and -1.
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
  // The cases file the picture into its own folder, into the same folder through a link without a
  // trailing slash, and into a folder where a directory already holds the name.
  ASSERT_EQ(::symlink(dir_.File("pics").c_str(), dir_.File("linked").c_str()), 0);
  ::mkdir(dir_.File("cats/a.jpg").c_str(), 0755);
  const int own = CatAdd("b", "own", dir_.File("pics/"), 0, 0);
  const int link = CatAdd("b", "link", dir_.File("linked"), 0, 0);
  const int folder = CatAdd("b", "folder", dir_.File("cats"), 0, 0);
  for (int slot : {own, link, folder}) {
    // As the table expects, each of these cases answers -3 for a move and -4 for a copy, without a
    // question.
    EXPECT_EQ(CatMoveCopyFile(slot, Source(), true, options_, answer_.Confirm()), -3) << slot;
    EXPECT_EQ(CatMoveCopyFile(slot, Source(), false, options_, answer_.Confirm()), -4) << slot;
  }
  EXPECT_TRUE(answer_.asked.empty());
  EXPECT_EQ(dir_.Read("pics/a.jpg"), "picture bytes");
  EXPECT_TRUE(IsDirectory(dir_.File("cats/a.jpg")));
  // A source that is not there, with the reason.
  std::string why;
  // The optional last argument receives the reason: the path followed by the system's error text.
  EXPECT_EQ(CatMoveCopyFile(own, dir_.File("pics/none.jpg"), false, options_, answer_.Confirm(), &why), -4);
  EXPECT_EQ(why, dir_.File("pics/none.jpg") + ": No such file or directory");
}

TEST_F(CategoryFilingTest, AConfirmedOverwriteReplacesTheOldFileAndForgetsBothChecksums) {
  dir_.Write("cats/a.jpg", "older picture");
  const int cat = CatAdd("b", "c", dir_.File("cats"), 0, 0);
  uint32_t crc = 0;
  int64_t size = -1;
  // These lookups put both files into the checksum table. The count of 0 after filing then shows
  // that the filing dropped both entries.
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
  // Each part is at most 120 bytes, but the whole path of 302 bytes plus the temporary folder
  // passes 300 bytes once "/a.jpg" is added.
  const std::string longFolder = dir_.File(std::string(120, 'd') + "/" + std::string(120, 'e') + "/" +
                                           std::string(60, 'f'));
  const int cat = CatAdd("b", "c", dir_.File("cat"), 0, 0);
  const int deep = CatAdd("b", "deep", longFolder, 0, 0);
  EXPECT_EQ(CatMoveCopyFile(cat, Source(), false, plain, answer_.Confirm()), 0);
  EXPECT_EQ(dir_.Read("cat/a.jpg"), "picture bytes");
  // Even without addbackslash the folder and the name are joined with a slash; "cata.jpg" would be
  // a plain string join.
  EXPECT_FALSE(Exists("cata.jpg"));
  ASSERT_GT((longFolder + "/a.jpg").size(), 300u);
  EXPECT_EQ(CatMoveCopyFile(deep, Source(), true, plain, answer_.Confirm()), 0);
  EXPECT_TRUE(FileExists(longFolder + "/a.jpg"));
}

TEST_F(CategoryFilingTest, AMoveToAnotherFileSystemCopiesThenRemovesTheSource) {
  test::OtherFileSystemDir other(dir_.path());
  if (other.path().empty()) GTEST_SKIP() << other.why();
  const int cat = CatAdd("b", "other", other.path(), 0, 0);
  EXPECT_EQ(CatMoveCopyFile(cat, Source(), true, options_, answer_.Confirm()), 0);
  EXPECT_FALSE(Exists("pics/a.jpg"));
  // And over an existing file there, once confirmed.
  dir_.Write("pics/a.jpg", "second picture");
  // The second move finds the first picture in the way; the default answer confirms, so exactly
  // one question is asked and the file is replaced.
  EXPECT_EQ(CatMoveCopyFile(cat, Source(), true, options_, answer_.Confirm()), 0);
  EXPECT_FALSE(Exists("pics/a.jpg"));
  EXPECT_EQ(ReadFile(other.File("a.jpg")), "second picture");
  EXPECT_EQ(answer_.asked.size(), 1u);
  // The copy across file systems goes through a temporary file; none may remain after success.
  EXPECT_TRUE(Temporaries(other.path()).empty());
}

// Where a category folder is: beside the pictures, or on another file system.
struct Place {
  const char* name;
  bool otherFileSystem;
};
constexpr Place kPlaces[] = {{"same file system", false}, {"another file system", true}};

class CategoryFilingRaceTest : public CategoryFilingTest {
 protected:
  // The category's folder on the place's file system; "" (and a skip) when there is none.
  std::string FolderFor(const Place& place) {
    if (!place.otherFileSystem) return dir_.File("cats");
    if (other_.path().empty()) return "";
    return other_.path();
  }
  // The base fixture's dir_ is built before this member, so its path is ready here.
  test::OtherFileSystemDir other_{dir_.path()};
};

TEST_F(CategoryFilingRaceTest, AFileArrivingDuringTheCopyIsReplacedOnlyWhenConfirmed) {
  struct Case {
    const char* what;
    bool move;
    bool hasQuestion;
    bool answer;
    int result;
    const char* destination;  // what the category holds after
    bool sourceStays;
  } cases[] = {
      {"copy, no", false, true, false, -2, "arrived", true},
      {"copy, yes", false, true, true, 0, "picture bytes", true},
      {"copy, nobody to ask", false, false, true, -2, "arrived", true},
      {"move, no", true, true, false, -2, "arrived", true},
      {"move, yes", true, true, true, 0, "picture bytes", false},
  };
  for (const Place& place : kPlaces) {
    const std::string folder = FolderFor(place);
    if (folder.empty()) continue;
    // Each place gets its own category; the cases reuse it, resetting the source and clearing the
    // destination before each one.
    const int cat = CatAdd("b", place.name, folder, 0, 0);
    for (const Case& c : cases) {
      // A move within one file system is one rename: nothing can arrive during it.
      if (c.move && !place.otherFileSystem) continue;
      SCOPED_TRACE(std::string(place.name) + ": " + c.what);
      dir_.Write("pics/a.jpg", "picture bytes");
      ::unlink((folder + "/a.jpg").c_str());
      Answer answer;
      answer.ok = c.answer;
      // The file arrives at the target name after the copy is complete but before it is named. The
      // filing must notice this and ask again, rather than overwrite it.
      TransferHook hook([&](const std::string&) { Arrive(folder + "/a.jpg", "arrived"); });
      // An empty ConfirmOverwrite stands for nobody to ask, which refuses with -2 just as a no
      // does.
      EXPECT_EQ(CatMoveCopyFile(cat, Source(), c.move, options_, c.hasQuestion ? answer.Confirm() : ConfirmOverwrite()),
                c.result);
      EXPECT_TRUE(hook.ran());
      EXPECT_EQ(ReadFile(folder + "/a.jpg"), c.destination);
      EXPECT_EQ(Exists("pics/a.jpg"), c.sourceStays);
      EXPECT_EQ(answer.asked.size(), c.hasQuestion ? 1u : 0u);
      EXPECT_TRUE(Temporaries(folder).empty());
    }
  }
  // The same-file-system cases have already run; the skip only marks that the other place was
  // missing.
  if (other_.path().empty()) GTEST_SKIP() << other_.why();
}

TEST_F(CategoryFilingRaceTest, OnlyTheFileConfirmedIsReplaced) {
  // After the first question another picture takes the name; the second question is about it.
  struct Case {
    const char* what;
    bool move;
    bool secondAnswer;
    int result;
    const char* destination;
    bool sourceStays;
  } cases[] = {
      {"copy, no", false, false, -2, "newer picture", true},
      {"copy, yes", false, true, 0, "picture bytes", true},
      {"move, no", true, false, -2, "newer picture", true},
      {"move, yes", true, true, 0, "picture bytes", false},
  };
  for (const Place& place : kPlaces) {
    const std::string folder = FolderFor(place);
    if (folder.empty()) continue;
    const int cat = CatAdd("b", place.name, folder, 0, 0);
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(place.name) + ": " + c.what);
      dir_.Write("pics/a.jpg", "picture bytes");
      Arrive(folder + "/a.jpg", "older picture");
      int asked = 0;
      const ConfirmOverwrite confirm = [&](const std::string&, const std::string&) {
        // The first question is answered yes, but meanwhile a newer file takes the name. The
        // filing must ask a second time, and only the second answer decides.
        if (++asked == 1) {
          Arrive(folder + "/a.jpg", "newer picture");
          return true;
        }
        return c.secondAnswer;
      };
      EXPECT_EQ(CatMoveCopyFile(cat, Source(), c.move, options_, confirm), c.result);
      EXPECT_EQ(asked, 2);
      EXPECT_EQ(ReadFile(folder + "/a.jpg"), c.destination);
      EXPECT_EQ(Exists("pics/a.jpg"), c.sourceStays);
      EXPECT_TRUE(Temporaries(folder).empty());
    }
    // The confirmed file rewritten in place (same inode, other size) is no longer the one confirmed.
    dir_.Write("pics/a.jpg", "picture bytes");
    Arrive(folder + "/a.jpg", "older picture");
    int asked = 0;
    const ConfirmOverwrite confirm = [&](const std::string&, const std::string&) {
      if (++asked == 1) {
        // Appending keeps the same inode but changes the size, and that is still enough to ask
        // again; the second question is answered no, so the grown file stays.
        FILE* f = std::fopen((folder + "/a.jpg").c_str(), "ab");
        std::fputs(" grown", f);
        std::fclose(f);
        return true;
      }
      return false;
    };
    EXPECT_EQ(CatMoveCopyFile(cat, Source(), false, options_, confirm), -2) << place.name;
    EXPECT_EQ(asked, 2) << place.name;
    EXPECT_EQ(ReadFile(folder + "/a.jpg"), "older picture grown") << place.name;
  }
  if (other_.path().empty()) GTEST_SKIP() << other_.why();
}

TEST_F(CategoryFilingRaceTest, AMoveToAnotherFileSystemKeepsASourceReplacedDuringTheCopy) {
  if (other_.path().empty()) GTEST_SKIP() << other_.why();
  const int cat = CatAdd("b", "other", other_.path(), 0, 0);
  struct Case {
    const char* what;
    std::function<void()> meanwhile;
    const char* source;
  } cases[] = {
      {"a new picture renamed onto the source", [&] { Arrive(Source(), "new picture"); }, "new picture"},
      {"the source written to in place",
       [&] {
         // Here the source keeps its inode but gets more bytes during the copy.
         FILE* f = std::fopen(Source().c_str(), "ab");
         std::fputs(" and more", f);
         std::fclose(f);
       },
       "picture bytes and more"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    dir_.Write("pics/a.jpg", "picture bytes");
    ::unlink(other_.File("a.jpg").c_str());
    TransferHook hook([&](const std::string&) { c.meanwhile(); });
    // The move copies the bytes it read and then, seeing that the source changed, keeps the source
    // rather than removing it. kCatCopiedOriginalKept reports this without a question.
    EXPECT_EQ(CatMoveCopyFile(cat, Source(), true, options_, answer_.Confirm()), kCatCopiedOriginalKept);
    EXPECT_EQ(ReadFile(Source()), c.source);
    EXPECT_EQ(ReadFile(other_.File("a.jpg")), "picture bytes");
  }
  EXPECT_TRUE(answer_.asked.empty());
}

TEST_F(CategoryFilingRaceTest, NamesUpToTheLimitAreFiled) {
  for (const Place& place : kPlaces) {
    const std::string folder = FolderFor(place);
    if (folder.empty()) continue;
    const int cat = CatAdd("b", place.name, folder, 0, 0);
    for (size_t length : {245u, 250u, 255u}) {
      for (bool move : {false, true}) {
        SCOPED_TRACE(std::string(place.name) + ", " + std::to_string(length) + (move ? " bytes, move" : " bytes, copy"));
        // The name is exactly `length` bytes: for 255, 251 'n's plus ".jpg". 255 bytes is the
        // usual longest file name on Linux file systems.
        const std::string name = std::string(length - 4, 'n') + ".jpg";
        const std::string bytes = "picture " + std::to_string(length);
        dir_.Write("pics/" + name, bytes);
        ::unlink((folder + "/" + name).c_str());
        EXPECT_EQ(CatMoveCopyFile(cat, dir_.File("pics/" + name), move, options_, answer_.Confirm()), 0);
        EXPECT_EQ(ReadFile(folder + "/" + name), bytes);
        EXPECT_EQ(Exists("pics/" + name), !move);
        EXPECT_TRUE(Temporaries(folder).empty());
      }
    }
  }
  EXPECT_TRUE(answer_.asked.empty());
  if (other_.path().empty()) GTEST_SKIP() << other_.why();
}

TEST_F(CategoryFilingRaceTest, ACopyKilledMidwayLeavesAHiddenFileThatTheNextRunSweepsAway) {
  for (const Place& place : kPlaces) {
    const std::string folder = FolderFor(place);
    if (folder.empty()) continue;
    SCOPED_TRACE(place.name);
    const int cat = CatAdd("b", place.name, folder, 0, 0);
    // The filing runs in a child process so that killing it mid-copy leaves the parent and its
    // files intact.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      // The child kills itself the moment the copy is complete and not yet named; _exit is a
      // fallback that skips the exit handlers and destructors copied by fork.
      SetTransferHookForTests([](const std::string&) { ::kill(::getpid(), SIGKILL); });
      CatMoveCopyFile(cat, Source(), false, options_, {});
      ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(ReadFile(Source()), "picture bytes");
    EXPECT_FALSE(FileExists(folder + "/a.jpg"));
    const std::vector<std::string> left = Temporaries(folder);
    ASSERT_EQ(left.size(), 1u);
    // The hidden file left behind carries the target name "a.jpg" within it.
    EXPECT_EQ(TempTargetName(left[0]), "a.jpg");
    // What the kill left is from an earlier run by the time the program runs again.
    const timespec earlier[2] = {{1000000000, 0}, {1000000000, 0}};
    // Back-dating both file times makes the leftover look old; the next filing into the folder is
    // expected to sweep it away.
    ASSERT_EQ(::utimensat(AT_FDCWD, (folder + "/" + left[0]).c_str(), earlier, 0), 0);
    dir_.Write("pics/b.jpg", "another picture");
    EXPECT_EQ(CatMoveCopyFile(cat, dir_.File("pics/b.jpg"), false, options_, {}), 0);
    EXPECT_TRUE(Temporaries(folder).empty());
    EXPECT_EQ(ReadFile(folder + "/b.jpg"), "another picture");
  }
  if (other_.path().empty()) GTEST_SKIP() << other_.why();
}

}  // namespace
}  // namespace harlowen
