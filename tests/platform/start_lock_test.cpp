/*
 * Tests HoldStartLock against a lock file that another copy of the program holds through flock()
 * on its own descriptor. The first test walks folder and key cases while that copy holds the lock,
 * then closes its descriptor and checks that the lock passes to this process and refuses the next
 * copy. The second test checks that StartLockPath gives distinct keys, including path-like and
 * very long ones, distinct hidden names inside the folder. The third test checks that a missing
 * folder yields kUnavailable, with the path in the error.
 */
#include "platform/start_lock.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <set>
#include <string>

#include "support/temp_dir.h"

namespace harlowen {
namespace {

namespace fs = std::filesystem;

// The lock as another process would take it: flock() on a descriptor of its own.
struct OtherCopy {
  // O_CREAT lets this copy be the first to make the lock file, as a copy started before this
  // process would be.
  explicit OtherCopy(const std::string& path) : fd(open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600)) {}
  ~OtherCopy() { Kill(); }
  // LOCK_NB makes a held lock return false at once with errno EWOULDBLOCK instead of blocking the
  // test.
  bool Lock() const { return fd >= 0 && flock(fd, LOCK_EX | LOCK_NB) == 0; }
  // What a killed process leaves: its descriptors closed by the system.
  void Kill() {
    if (fd >= 0) close(fd);
    fd = -1;
  }
  int fd;
};

TEST(StartLock, RefusesTheSameFolderAndKeyOnlyUntilTheHolderIsGone) {
  test::TempDir a, b;
  OtherCopy other(StartLockPath(a.path(), "harlowen"));
  ASSERT_TRUE(other.Lock());

  struct Case {
    const test::TempDir& folder;
    const char* key;
    StartLock expected;
  };
  const Case cases[] = {
      {a, "harlowen", StartLock::kTakenByAnother},
      {a, "HarLowen", StartLock::kTakenByAnother},  // settings keys compare without case
      {a, "pictures", StartLock::kHeld},
      {b, "harlowen", StartLock::kHeld},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.key) + " in " + c.folder.path());
    EXPECT_EQ(HoldStartLock(c.folder.path(), c.key), c.expected);
  }

  other.Kill();
  EXPECT_EQ(HoldStartLock(a.path(), "harlowen"), StartLock::kHeld);
  EXPECT_EQ(HoldStartLock(a.path(), "harlowen"), StartLock::kHeld) << "this process asking again";
  // Now held here: the next copy is the one refused.
  OtherCopy next(StartLockPath(a.path(), "harlowen"));
  EXPECT_FALSE(next.Lock());
  // errno is read straight after the failed flock(), before any other call can change it.
  EXPECT_EQ(errno, EWOULDBLOCK);
}

TEST(StartLock, EveryKeyNamesOneFileInTheFolder) {
  test::TempDir dir;
  // The last two keys are both 1027 bytes long and differ only in their final character, so names
  // shortened to fit 255 bytes must still keep them apart.
  const std::string keys[] = {"harlowen", "..", "a\\b", "sp ace", "%41", std::string(1027, 'k'),
                              std::string(1026, 'k') + "x"};
  std::set<std::string> names;
  for (const std::string& key : keys) {
    SCOPED_TRACE(key.substr(0, 40));
    const fs::path path = StartLockPath(dir.path(), key);
    EXPECT_EQ(path.parent_path(), fs::path(dir.path()));
    EXPECT_LE(path.filename().string().size(), 255u);
    EXPECT_EQ(path.filename().string()[0], '.') << "hidden";
    EXPECT_EQ(HoldStartLock(dir.path(), key), StartLock::kHeld);
    names.insert(path.filename().string());
  }
  EXPECT_EQ(names.size(), std::size(keys)) << "no two keys share a lock";
}

TEST(StartLock, AFolderThatIsNotThereIsSaidNotRefused) {
  test::TempDir dir;
  std::string error;
  EXPECT_EQ(HoldStartLock(dir.File("gone"), "harlowen", &error), StartLock::kUnavailable);
  EXPECT_NE(error.find(dir.File("gone")), std::string::npos) << error;
}

}  // namespace
}  // namespace harlowen
