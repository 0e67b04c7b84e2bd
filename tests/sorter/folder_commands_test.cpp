/*
 * Tests folder commands: creating a folder inside a parent, deleting an empty folder or a symlink
 * without touching what the link names, refusing root, HOME and HOME's ancestors however they are
 * spelled, and climbing from a path to its nearest existing folder. Failures return a FolderResult
 * and set the error argument to the errno value.
 */
#include "sorter/folder_commands.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "platform/file_utils.h"
#include "support/temp_dir.h"

namespace harlowen {
namespace {

TEST(FolderCommands, CreatesAndNamesWhyNot) {
  test::TempDir dir;
  int error = 0;
  EXPECT_EQ(CreateFolderIn(dir.path(), "new", &error), FolderResult::kDone);
  EXPECT_TRUE(IsDirectory(dir.File("new")));
  EXPECT_EQ(CreateFolderIn(dir.path(), "new", &error), FolderResult::kExists);
  // Creating inside a missing parent fails and sets the error to ENOENT.
  EXPECT_EQ(CreateFolderIn(dir.File("missing"), "new", &error), FolderResult::kFailed);
  EXPECT_EQ(error, ENOENT);
}

TEST(FolderCommands, DeletesEmptyFoldersAndLinksButNeverWhatALinkNames) {
  test::TempDir dir;
  ASSERT_EQ(::mkdir(dir.File("empty").c_str(), 0755), 0);
  ASSERT_EQ(::mkdir(dir.File("full").c_str(), 0755), 0);
  dir.Write("full/a.jpg", "a");
  ASSERT_EQ(::symlink(dir.File("full").c_str(), dir.File("link").c_str()), 0);
  int error = 0;
  EXPECT_EQ(DeleteFolderEntry(dir.File("empty"), &error), FolderResult::kDone);
  EXPECT_FALSE(IsDirectory(dir.File("empty")));
  EXPECT_EQ(DeleteFolderEntry(dir.File("full"), &error), FolderResult::kNotEmpty);
  // Deleting a link to a non-empty folder removes only the link, and the target's files stay.
  EXPECT_EQ(DeleteFolderEntry(dir.File("link"), &error), FolderResult::kDone);
  EXPECT_FALSE(PathExists(dir.File("link")));
  EXPECT_EQ(dir.Read("full/a.jpg"), "a");
  EXPECT_EQ(DeleteFolderEntry(dir.File("none"), &error), FolderResult::kFailed);
  EXPECT_EQ(error, ENOENT);
}

TEST(FolderCommands, RootHomeAndItsAncestorsAreProtectedByAnyName) {
  test::TempDir dir;
  const std::string home = dir.File("users/me");
  ASSERT_TRUE(CreateDirectoryPath(home + "/pics/", true));
  ASSERT_EQ(::symlink(dir.File("users").c_str(), dir.File("alias").c_str()), 0);
  // HOME is pointed into the temporary folder for this test and restored or unset at the end.
  const char* old = std::getenv("HOME");
  const std::string saved = old != nullptr ? old : "";
  setenv("HOME", home.c_str(), 1);
  struct Case {
    std::string path;
    bool refused;
  } cases[] = {
      {"/", true},          {"//", true},          {home, true},          {home + "/", true},
      {dir.File("users"), true}, {dir.path(), true}, {dir.File("alias/me"), true}, {home + "/pics", false},
      {dir.File("alias"), false},  // the link itself may go; its target stays
  };
  for (const Case& c : cases) EXPECT_EQ(FolderIsProtected(c.path), c.refused) << c.path;
  int error = 0;
  EXPECT_EQ(DeleteFolderEntry(home, &error), FolderResult::kRefused);
  EXPECT_TRUE(IsDirectory(home));
  if (old != nullptr) setenv("HOME", saved.c_str(), 1);
  else unsetenv("HOME");
}

TEST(FolderCommands, ClimbsToTheNearestExistingFolder) {
  test::TempDir dir;
  EXPECT_EQ(ClimbToExistingFolder(dir.File("a/b/c")), dir.path());
  EXPECT_EQ(ClimbToExistingFolder(dir.path() + "/"), dir.path());
  // When no part of the path exists, the climb ends at "/".
  EXPECT_EQ(ClimbToExistingFolder("/no/such/folder"), "/");
}

}  // namespace
}  // namespace harlowen
