// The tests' own temporary folders: what a stopped test program left is removed by the next.
#include "support/temp_dir.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>

namespace harlowen {
namespace {

namespace fs = std::filesystem;

TEST(TempDir, FoldersOfEndedProcessesAreRemovedAndNoOthers) {
  test::TempDir base;
  const pid_t ended = ::fork();
  ASSERT_GE(ended, 0);
  if (ended == 0) ::_exit(0);
  int status = 0;
  ASSERT_EQ(::waitpid(ended, &status, 0), ended);

  const std::string left = base.File("harlowen-test-" + std::to_string(ended) + ".Ab12Cd");
  fs::create_directories(left + "/locked/inner");
  ::chmod((left + "/locked").c_str(), 0500);  // as a test of read-only folders leaves it
  const std::string kept[] = {
      base.File("harlowen-test-" + std::to_string(::getpid()) + ".Ef34Gh"),  // still running
      base.File("harlowen-test-Ij56Kl"),                                      // no process named
      base.File("harlowen-otherfs-" + std::to_string(ended) + ".Mn78Op"),      // not ours
  };
  for (const std::string& folder : kept) fs::create_directory(folder);

  test::RemoveEndedTestFolders(base.path());
  EXPECT_FALSE(fs::exists(left));
  for (const std::string& folder : kept) EXPECT_TRUE(fs::is_directory(folder)) << folder;
}

TEST(TempDir, NamedByItsProcess) {
  test::TempDir dir;
  const std::string name = fs::path(dir.path()).filename().string();
  EXPECT_EQ(name.rfind("harlowen-test-" + std::to_string(::getpid()) + ".", 0), 0u) << name;
}

}  // namespace
}  // namespace harlowen
