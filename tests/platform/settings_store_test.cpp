#include "platform/settings_store.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <thread>

#include "platform/atomic_file.h"
#include "platform/ini_codec.h"
#include "support/temp_dir.h"

namespace harlowen {
namespace {

class SettingsStoreTest : public ::testing::Test {
 protected:
  void SetUp() override { SettingsStoreSetPath(dir_.File("Kovrane/registry.ini")); }
  void TearDown() override { SettingsStoreSetPath(""); }
  std::string FileText() { return dir_.Read("Kovrane/registry.ini"); }
  test::TempDir dir_;
};

TEST_F(SettingsStoreTest, CreatedKeySeedsDefaultsExistingKeyDoesNot) {
  ProfileKey key;
  ProfileOpen(nullptr, "harlowen", key, true);
  EXPECT_TRUE(key.created);
  EXPECT_EQ(ProfileReadInt(key, "numthreads", 2), 2);
  EXPECT_EQ(ProfileReadString(key, "download", "/home/u/dl"), "/home/u/dl");
  ASSERT_TRUE(ProfileClose(key));

  SettingsStoreReload();  // As on the next start.
  ProfileOpen(nullptr, "HARLOWEN", key, true);  // Key names compare without case.
  EXPECT_FALSE(key.created);
  EXPECT_EQ(ProfileReadInt(key, "NumThreads", 4), 2);  // A new default changes nothing stored.
  EXPECT_EQ(ProfileReadInt(key, "missing", 7), 7);
  EXPECT_EQ(ProfileReadString(key, "missing text", "dflt"), "dflt");
  ProfileClose(key);
  std::string text = FileText();
  EXPECT_NE(text.find("numthreads=2"), std::string::npos);
  EXPECT_EQ(text.find("missing"), std::string::npos);  // Nothing stored for missing values.
}

TEST_F(SettingsStoreTest, ValuesRoundTripAndFileIsPrivate) {
  ProfileKey key;
  ProfileOpen(nullptr, "harlowen\\group3", key, true);
  std::string odd = std::string("line1\r\nline2\\x=y;z", 18) + std::string(1, '\0') + "\xff end";
  ProfileWriteString(key, "password", odd);
  ProfileWriteInt(key, "pointer", 9876543210123LL);
  ProfileWriteInt(key, "negative", -5);
  ASSERT_TRUE(ProfileClose(key));
  struct stat st;
  ASSERT_EQ(0, stat(dir_.File("Kovrane/registry.ini").c_str(), &st));
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  SettingsStoreReload();
  ProfileOpen(nullptr, "harlowen\\GROUP3", key, true);
  EXPECT_EQ(ProfileReadString(key, "password", ""), odd);
  EXPECT_EQ(ProfileReadInt(key, "pointer", 0), 9876543210123LL);
  EXPECT_EQ(ProfileReadInt(key, "negative", 0), -5);
  EXPECT_EQ(ProfileReadString(key, "password", "", 6), "line1");  // Cut to the buffer, no overflow.
  ProfileClose(key);
}

TEST_F(SettingsStoreTest, FailedSaveKeepsOldFile) {
  ProfileKey key;
  ProfileOpen(nullptr, "harlowen", key, true);
  ProfileWriteInt(key, "a", 1);
  ASSERT_TRUE(ProfileClose(key));
  std::string before = FileText();
  // A full disk, as far as this process can tell: files may not grow past 64 bytes.
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    signal(SIGXFSZ, SIG_IGN);
    struct rlimit limit = {64, 64};
    setrlimit(RLIMIT_FSIZE, &limit);
    ProfileKey k;
    ProfileOpen(nullptr, "harlowen", k, true);
    ProfileWriteString(k, "big", std::string(4096, 'x'));
    bool saved = ProfileClose(k);
    _exit(!saved && !SettingsStoreLastError().empty() ? 0 : 1);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the failed save was not reported";
  EXPECT_EQ(FileText(), before);
}

TEST_F(SettingsStoreTest, ProcessKilledDuringSaveLeavesAWholeFile) {
  for (int round = 0; round < 5; ++round) {
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      for (int i = 0;; ++i) {
        ProfileKey key;
        ProfileOpen(nullptr, "harlowen", key, true);
        for (int v = 0; v < 200; ++v) ProfileWriteString(key, "v" + std::to_string(v), std::string(300, 'a' + i % 26));
        ProfileWriteInt(key, "zlast", i);
        ProfileClose(key);
      }
    }
    usleep(20000 + round * 15000);
    kill(pid, SIGKILL);
    int status;
    waitpid(pid, &status, 0);
    std::string text = FileText();
    if (text.empty()) continue;  // Killed before the first save finished.
    IniDocument doc = IniDocument::Parse(text, true);
    ASSERT_TRUE(doc.Get("harlowen", "zlast").has_value()) << "torn file in round " << round;
    auto v0 = doc.Get("harlowen", "v0");
    auto v199 = doc.Get("harlowen", "v199");
    ASSERT_TRUE(v0 && v199);
    EXPECT_EQ(*v0, *v199);
  }
}

TEST_F(SettingsStoreTest, ProfileFilesReadWindowsText) {
  dir_.Write("glimrd.cat",
             "[glimmerd]\r\ncatcount=2\r\n\r\n[glimmerd\\cat0]\r\nbank = 1\r\npath=C:\\pics\\cats\r\n");
  std::string file = dir_.File("glimrd.cat");
  ProfileKey key;
  ProfileOpen(file.c_str(), "glimmerd", key, false);
  EXPECT_EQ(ProfileReadInt(key, "catcount", 0), 2);
  EXPECT_EQ(ProfileReadInt(key, "absent", 5), 5);
  ProfileClose(key);
  ProfileOpen(file.c_str(), "glimmerd\\cat0", key, false);
  EXPECT_EQ(ProfileReadInt(key, "BANK", 0), 1);
  EXPECT_EQ(ProfileReadString(key, "path", ""), "C:\\pics\\cats");
  ProfileWriteString(key, "shortcut", "F2");
  ASSERT_TRUE(ProfileClose(key));
  EXPECT_NE(dir_.Read("glimrd.cat").find("shortcut=F2"), std::string::npos);
  EXPECT_EQ(access(dir_.File("Kovrane/registry.ini").c_str(), F_OK), -1);  // Registry untouched.
}

TEST_F(SettingsStoreTest, ABatchWritesEachChangedFileOnceWhenTheOutermostEnds) {
  const std::string cat = dir_.File("a.cat");
  {
    SettingsBatch outer;
    {
      SettingsBatch inner;
      for (int i = 0; i < 50; ++i) {
        ProfileKey key;
        ProfileOpen(nullptr, "harlowen\\viewer\\cat" + std::to_string(i), key, true);
        ProfileWriteInt(key, "shortcut", i);
        EXPECT_TRUE(ProfileClose(key));
        ProfileOpen(cat.c_str(), "glimmerd\\cat" + std::to_string(i), key, false);
        ProfileWriteInt(key, "shortcut", i);
        EXPECT_TRUE(ProfileClose(key));
      }
      EXPECT_TRUE(inner.Finish());
    }
    EXPECT_EQ(access(dir_.File("Kovrane/registry.ini").c_str(), F_OK), -1);
    EXPECT_EQ(access(cat.c_str(), F_OK), -1);
    // Another thread is not held back.
    std::thread([] {
      ProfileKey key;
      ProfileOpen(nullptr, "other", key, true);
      ProfileWriteInt(key, "x", 1);
      EXPECT_TRUE(ProfileClose(key));
    }).join();
    EXPECT_EQ(access(dir_.File("Kovrane/registry.ini").c_str(), F_OK), 0);
    EXPECT_TRUE(outer.Finish());
  }
  IniDocument reg = IniDocument::Parse(FileText(), true);
  IniDocument file = IniDocument::Parse(dir_.Read("a.cat"), false);
  EXPECT_EQ(reg.Get("harlowen\\viewer\\cat49", "shortcut"), "49");
  EXPECT_EQ(file.Get("glimmerd\\cat49", "shortcut"), "49");
  EXPECT_EQ(file.Get("glimmerd\\cat0", "shortcut"), "0");
}

}  // namespace
}  // namespace harlowen
