#include "platform/settings_store.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>
#include <functional>
#include <optional>

#include "platform/atomic_file.h"
#include "platform/ini_codec.h"
#include "support/eventually.h"
#include "support/peak_memory.h"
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

// What stands at `path`, to compare before and after: a link's target, "folder", or the bytes.
std::string Snapshot(const std::string& path) {
  std::string text;
  if (std::filesystem::is_symlink(path)) return "link to " + std::filesystem::read_symlink(path).string();
  if (std::filesystem::is_directory(path)) return std::string("folder");
  ReadWholeFile(path, text);
  return text;
}

class SettingsStoreThreads : public SettingsStoreTest {};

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

// A registry that cannot be read is never read as empty and saved over: the server, the
// password and the groups it holds would be gone.
TEST_F(SettingsStoreTest, UnreadableRegistryIsRefusedAndLeftAsItIs) {
  struct Case {
    const char* what;
    std::function<void(const std::string& path)> damage;
    const char* reason;
  };
  const Case cases[] = {
      // Reading /proc/self/mem at its start fails with EIO, as a failing disk does.
      {"unreadable", [](const std::string& path) { ASSERT_EQ(0, symlink("/proc/self/mem", path.c_str())); },
       "(Input/output error)"},
      {"a folder", [](const std::string& path) { ASSERT_EQ(0, mkdir(path.c_str(), 0700)); }, "(Is a directory)"},
      {"garbage", [](const std::string& path) { WriteFileAtomic(path, std::string("\xff\xd8\xff\xe0\0\x10JFIF\n", 11)); },
       "(it holds a NUL byte)"},
      {"not INI", [](const std::string& path) { WriteFileAtomic(path, "[harlowen]\nserver=news\nthis is no value\n"); },
       "(line 3 is not name=value)"},
      {"a line past any value",
       [](const std::string& path) { test::WriteFileWithLongLine(path, "[harlowen]\nserver=news\n", 20 << 20, "a=1\n"); },
       "(line 3 is longer than 16777216 bytes)"},
  };
  const std::string path = dir_.File("Kovrane/registry.ini");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove_all(dir_.File("Kovrane"));
    std::filesystem::create_directory(dir_.File("Kovrane"));
    c.damage(path);
    auto snapshot = [&] { return Snapshot(path); };
    const std::string before = snapshot();
    SettingsStoreReload();
    EXPECT_EQ(SettingsStoreReadError(), path + " could not be read " + c.reason + "; it is left as it is");
    ProfileKey key;
    ProfileOpen(nullptr, "harlowen", key, true);
    EXPECT_EQ(ProfileReadString(key, "server", "default"), "default");
    ProfileWriteString(key, "server", "another");
    EXPECT_FALSE(ProfileClose(key));
    EXPECT_FALSE(SettingsStoreFlush());
    EXPECT_EQ(SettingsStoreLastError(), SettingsStoreReadError());
    EXPECT_EQ(snapshot(), before);
  }
}

// A profile file (a .cat) is read as far as it can be; what could not be read would be lost by
// a save, so every save into it fails with the reason and the file stays as it is.
TEST_F(SettingsStoreTest, AProfileFileNotReadWholeIsNeverSavedOver) {
  struct Case {
    const char* what;
    std::function<void(const std::string& path)> damage;
    bool readable;
    const char* reason;
  };
  const Case cases[] = {
      {"unreadable", [](const std::string& path) { ASSERT_EQ(0, symlink("/proc/self/mem", path.c_str())); }, false,
       "(Input/output error)"},
      {"a folder", [](const std::string& path) { ASSERT_EQ(0, mkdir(path.c_str(), 0700)); }, false,
       "(Is a directory)"},
      // Fails to open, as a file without read permission does for anyone but root.
      {"a link to itself", [](const std::string& path) { ASSERT_EQ(0, symlink(path.c_str(), path.c_str())); }, false,
       "(Too many levels of symbolic links)"},
      {"random bytes", [](const std::string& path) { WriteFileAtomic(path, std::string("[glimmerd]\nkept=1\n\xff\0\x01\n", 22)); },
       true, "(it holds a NUL byte)"},
      {"not INI", [](const std::string& path) { WriteFileAtomic(path, "[glimmerd]\nkept=1\nthis is no value\n"); }, true,
       "(line 3 is not name=value)"},
      {"a line past any value",
       [](const std::string& path) { test::WriteFileWithLongLine(path, "[glimmerd]\nkept=1\n", 20 << 20, "after=2\n"); },
       true, "(line 3 is longer than 16777216 bytes)"},
  };
  const std::string path = dir_.File("glimrd.cat");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove_all(path);
    c.damage(path);
    auto snapshot = [&] { return Snapshot(path); };
    const std::string before = snapshot();
    SettingsStoreReload();
    const std::string expected = path + " could not be read " + c.reason + "; it is left as it is";
    bool readable = !c.readable;
    EXPECT_EQ(ProfileFileReadError(path, &readable), expected);
    EXPECT_EQ(readable, c.readable);
    ProfileKey key;
    ProfileOpen(path.c_str(), "glimmerd", key, false);
    EXPECT_EQ(ProfileReadString(key, "kept", "none"), c.readable ? "1" : "none");
    if (std::string_view(c.what) == "a line past any value") {
      EXPECT_EQ(ProfileReadString(key, "after", ""), "2");
    }
    ProfileClose(key);
    // Every save is refused, alone or in a batch, whether it changes anything or not.
    for (const bool batched : {false, true}) {
      for (const bool same : {false, true}) {
        SCOPED_TRACE(std::string(batched ? "in a batch, " : "alone, ") + (same ? "unchanged" : "changed"));
        std::optional<SettingsBatch> batch;
        if (batched) batch.emplace();
        ProfileOpen(path.c_str(), "glimmerd", key, false);
        ProfileWriteString(key, "kept", same ? ProfileReadString(key, "kept", "none") : "another");
        bool saved = ProfileClose(key);
        if (batch) saved = batch->Finish() && saved;
        EXPECT_FALSE(saved);
        EXPECT_EQ(SettingsStoreLastError(), expected);
      }
    }
    EXPECT_EQ(snapshot(), before);
  }
  // A missing file is no fault: it is made by the first save.
  std::filesystem::remove_all(path);
  bool readable = false;
  EXPECT_EQ(ProfileFileReadError(path, &readable), "");
  EXPECT_TRUE(readable);
}

// The over-long line is passed over, not read into memory, to find that the file is refused.
TEST_F(SettingsStoreTest, AnOverLongLineIsRefusedWithoutBeingHeld) {
  std::filesystem::create_directory(dir_.File("Kovrane"));
  test::WriteFileWithLongLine(dir_.File("Kovrane/registry.ini"), "[harlowen]\nserver=news\n", uint64_t{256} << 20,
                              "[other]\na=1\n");
  std::string error;
  const int64_t growth = test::PeakMemoryGrowth([&] {
    SettingsStoreReload();
    error = SettingsStoreReadError();
  });
  EXPECT_NE(error.find("(line 3 is longer than"), std::string::npos) << error;
  if (growth < 0) GTEST_SKIP() << "the peak memory cannot be read here";
  // Holding the line would cost more than half of it; under ThreadSanitizer the shadow of the
  // bounded reads alone takes 161 MiB, and holding the line would still cost all of it and more.
  EXPECT_LT(growth, test::kThreadSanitizer ? int64_t{256} << 20 : int64_t{128} << 20);
}

// No value is written that would make the next read refuse the registry or pass over a line of
// a profile file; what is there stays.
TEST_F(SettingsStoreTest, ALineTheReaderWouldRefuseIsNeverWritten) {
  const std::string cat = dir_.File("glimrd.cat");
  const struct {
    const char* file;  // null: the registry
    std::string huge;
  } cases[] = {
      // Escaped, each backslash takes two bytes.
      {nullptr, std::string(9 << 20, '\\')},
      {cat.c_str(), std::string(17 << 20, 'x')},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file == nullptr ? "registry" : c.file);
    const std::string path = c.file == nullptr ? dir_.File("Kovrane/registry.ini") : c.file;
    ProfileKey key;
    ProfileOpen(c.file, "harlowen", key, c.file == nullptr);
    ProfileWriteString(key, "server", "news");
    ASSERT_TRUE(ProfileClose(key));
    const std::string before = dir_.Read(path.substr(dir_.path().size() + 1));
    ProfileOpen(c.file, "harlowen", key, c.file == nullptr);
    ProfileWriteString(key, "huge", c.huge);
    EXPECT_FALSE(ProfileClose(key));
    EXPECT_EQ(SettingsStoreLastError().substr(0, 300),
              path + ": the value huge of [harlowen] was not stored: its line would be longer than 16777216 bytes");
    const std::string after = dir_.Read(path.substr(dir_.path().size() + 1));
    EXPECT_TRUE(after == before) << "the file was rewritten, " << after.size() << " bytes";
    // The refusal is said once: the value is not held, and the saves after it, of this file
    // or another, go through.
    {
      SettingsBatch later;
      ProfileOpen(c.file, "harlowen", key, c.file == nullptr);
      EXPECT_EQ(ProfileReadString(key, "huge", "none"), "none");
      ProfileWriteString(key, "server", "other");
      ProfileClose(key);
      ProfileOpen(cat.c_str(), "glimmerd", key, false);
      ProfileWriteString(key, "kept", "1");
      ProfileClose(key);
      EXPECT_TRUE(later.Finish()) << SettingsStoreLastError().substr(0, 200);
    }
    const IniDocument saved = IniDocument::Parse(dir_.Read(path.substr(dir_.path().size() + 1)), c.file == nullptr);
    EXPECT_EQ(saved.Get("harlowen", "server"), "other");
  }
}

// A registry value read cut to its caller's buffer is noted once, for the warning at start-up.
TEST_F(SettingsStoreTest, RegistryValuesReadCutAreNotedOnce) {
  SettingsStoreTakeCutValues();
  const std::string cat = dir_.File("a.cat");
  for (const char* file : {static_cast<const char*>(nullptr), cat.c_str()}) {
    ProfileKey key;
    ProfileOpen(file, "harlowen", key, file == nullptr);
    ProfileWriteString(key, "long", std::string(300, 'x'));
    ProfileWriteString(key, "short", "abc");
    ASSERT_TRUE(ProfileClose(key));
    ProfileOpen(file, "harlowen", key, file == nullptr);
    EXPECT_EQ(ProfileReadString(key, "long", "", 256), std::string(255, 'x'));
    EXPECT_EQ(ProfileReadString(key, "LONG", "", 100), std::string(99, 'x'));
    EXPECT_EQ(ProfileReadString(key, "short", "", 4), "abc");
    EXPECT_EQ(ProfileReadString(key, "long", ""), std::string(300, 'x'));
    ProfileClose(key);
  }
  SettingsStoreNoteCut("harlowen\\group0", "done", 9 << 20, 4 << 20);
  EXPECT_EQ(SettingsStoreTakeCutValues(),
            (std::vector<CutValue>{{"harlowen", "long", 300, 255}, {"harlowen\\group0", "done", 9 << 20, 4 << 20}}));
  EXPECT_TRUE(SettingsStoreTakeCutValues().empty());
}

// Reading is linear in the file's lines; names still compare without case and the last of
// equal names wins, as before.
TEST_F(SettingsStoreTest, LargeRegistryReadsWithRepeatedNamesMerged) {
  std::string text = "[harlowen]\n";
  for (int i = 0; i < 100000; ++i) text += "key" + std::to_string(i) + "=" + std::to_string(i) + "\n";
  text += "[HARLOWEN]\nKEY7=seven\n[other]\na=1\n";
  std::string fault;
  IniDocument doc = IniDocument::Parse(text, true, &fault);
  EXPECT_EQ(fault, "");
  ASSERT_EQ(doc.Sections().size(), 2u);
  EXPECT_EQ(doc.Sections()[0].values.size(), 100000u);
  EXPECT_EQ(doc.Get("harlowen", "key7"), "seven");
  EXPECT_EQ(doc.Get("harlowen", "key99999"), "99999");
  EXPECT_EQ(doc.Get("Other", "A"), "1");
  EXPECT_EQ(IniDocument::Parse(doc.Serialize(true), true, &fault).Serialize(true), doc.Serialize(true));
  EXPECT_EQ(fault, "");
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

// The file is written outside the store's lock: while one thread waits for a slow disk, others
// read and change values, and what they change meanwhile reaches the file with the next save.
TEST_F(SettingsStoreThreads, ValuesAreReadAndChangedWhileTheFileIsWritten) {
  std::atomic<bool> writing{false};
  std::atomic<bool> readMeanwhile{false};
  std::atomic<bool> sawRead{false};
  SetSettingsWriteHookForTests([&](const std::string&) {
    if (writing.exchange(true)) return;
    // Bounded only so that a write that does hold the lock ends the test instead of hanging it.
    sawRead = test::Eventually([&] { return readMeanwhile.load(); }, std::chrono::seconds(20));
  });
  bool saved = false;
  std::thread saver([&] {
    ProfileKey key;
    ProfileOpen(nullptr, "harlowen", key, true);
    ProfileWriteInt(key, "first", 1);
    saved = ProfileClose(key);
  });
  ASSERT_TRUE(test::Eventually([&] { return writing.load(); }));
  {
    // A key only read is closed without waiting for the write.
    ProfileKey key;
    ProfileOpen(nullptr, "harlowen", key, true);
    EXPECT_EQ(ProfileReadInt(key, "first", 0), 1);
    EXPECT_TRUE(ProfileClose(key));
    SettingsBatch later;
    ProfileOpen(nullptr, "harlowen", key, true);
    ProfileWriteInt(key, "second", 2);
    EXPECT_TRUE(ProfileClose(key));
    readMeanwhile = true;
    saver.join();
    SetSettingsWriteHookForTests(nullptr);
    EXPECT_TRUE(saved);
    EXPECT_TRUE(sawRead.load());
    IniDocument written = IniDocument::Parse(FileText(), true);
    EXPECT_EQ(written.Get("harlowen", "first"), "1");
    EXPECT_EQ(written.Get("harlowen", "second"), std::nullopt);  // changed after the copy was taken
    EXPECT_TRUE(later.Finish());
  }
  IniDocument written = IniDocument::Parse(FileText(), true);
  EXPECT_EQ(written.Get("harlowen", "first"), "1");
  EXPECT_EQ(written.Get("harlowen", "second"), "2");
}

// A value another thread's write took along is on the disk when its own close returns.
TEST_F(SettingsStoreThreads, ACloseReturnsOnlyOnceItsValueIsWritten) {
  ProfileKey mine;
  ProfileOpen(nullptr, "harlowen", mine, true);
  ProfileWriteInt(mine, "mine", 5);
  std::atomic<bool> closing{false};
  std::atomic<bool> closed{false};
  SetSettingsWriteHookForTests([&](const std::string&) {
    if (!closing.exchange(true)) {
      // Holds the write that took "mine" along for as long as a close that does not wait
      // needs to return (bounded: a close that waits never does).
      test::Eventually([&] { return closed.load(); }, std::chrono::seconds(2));
    }
  });
  std::thread other([] {
    ProfileKey key;
    ProfileOpen(nullptr, "other", key, true);
    ProfileWriteInt(key, "x", 1);
    EXPECT_TRUE(ProfileClose(key));
  });
  ASSERT_TRUE(test::Eventually([&] { return closing.load(); }));
  EXPECT_TRUE(ProfileClose(mine));
  closed = true;
  EXPECT_EQ(IniDocument::Parse(FileText(), true).Get("harlowen", "mine"), "5");
  other.join();
  SetSettingsWriteHookForTests(nullptr);
}

// A write that failed leaves its change to the next save, for the registry and a profile file.
TEST_F(SettingsStoreTest, AChangeAFailedWriteHeldIsWrittenByTheNextSave) {
  const std::string folder = dir_.File("Kovrane");
  const std::string cat = folder + "/a.cat";
  ProfileKey key;
  ProfileOpen(nullptr, "harlowen", key, true);
  ASSERT_TRUE(ProfileClose(key));
  // Read while its folder is whole: a file that could not be read would take no save at all.
  ProfileKey catKey;
  ProfileOpen(cat.c_str(), "glimmerd", catKey, false);
  // The folder is taken away and a plain file put in its place: no write can succeed.
  ASSERT_EQ(::rename(folder.c_str(), dir_.File("away").c_str()), 0);
  { std::ofstream(folder) << "in the way"; }
  ProfileOpen(nullptr, "harlowen", key, true);
  ProfileWriteInt(key, "kept", 7);
  EXPECT_FALSE(ProfileClose(key));
  ProfileWriteInt(catKey, "kept", 8);
  EXPECT_FALSE(ProfileClose(catKey));
  ASSERT_EQ(::unlink(folder.c_str()), 0);
  ASSERT_EQ(::rename(dir_.File("away").c_str(), folder.c_str()), 0);
  {
    SettingsBatch retry;
    EXPECT_TRUE(retry.Finish());
  }
  EXPECT_EQ(IniDocument::Parse(FileText(), true).Get("harlowen", "kept"), "7");
  EXPECT_EQ(IniDocument::Parse(dir_.Read("Kovrane/a.cat"), false).Get("glimmerd", "kept"), "8");
}

}  // namespace
}  // namespace harlowen
