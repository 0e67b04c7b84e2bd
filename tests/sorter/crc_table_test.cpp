/*
 * Tests the process-wide checksum cache, which maps a path to a size, a checksum and a valid flag.
 * The tests cover loading and saving its text list, answering checksum requests from the cache or
 * from the file, keeping a list it could not read or only partly read, and two threads asking for
 * one file at once. A record is five space-separated fields: a first number that is written back
 * as 0, the size, the checksum, a 0/1 valid flag, and the path up to the line end. Each fixture
 * test empties the table before and after it runs, because the table is shared by every test in
 * the process.
 */
#include "sorter/crc_table.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "articles/checksum.h"
#include "platform/atomic_file.h"
#include "support/peak_memory.h"
#include "support/temp_dir.h"

namespace harlowen {
namespace {

class CrcTableTest : public ::testing::Test {
 protected:
  // The table outlives each test, so entries left by an earlier test are cleared before this one
  // reads the count.
  void SetUp() override {
    CrcTableInit();
    CrcTableClear();
  }
  void TearDown() override { CrcTableClear(); }

  // A missing entry fails the test without stopping it, shows the path, and returns a
  // default-constructed entry.
  CrcEntry Entry(const std::string& path) {
    CrcEntry e;
    EXPECT_TRUE(CrcTableLookup(path, &e)) << path;
    return e;
  }

  test::TempDir dir_;
};

TEST_F(CrcTableTest, LinesLoadAndSaveBackSortedByPath) {
  // A path of over 5000 characters must come back unchanged through both load and save.
  const std::string longPath = "/p/" + std::string(5000, 'x') + ".jpg";
  // Six of these twelve lines load: the path with a space, the CRLF line, the Windows path, the
  // long path with a size above 32 bits, the line whose first number is 9, and the last line with
  // no line end. The other six are rejected: valid flag 2, no path, a size that is not a number, a
  // size that overflows 64 bits, the empty line and the garbage line.
  dir_.Write("crc.lst",
             "0 1234 48879 1 /p/a b.jpg\n"
             "0 2000 7 0 /p/0.jpg\r\n"               // a CR before the LF
             "0 1234 48879 1 C:\\pics\\a.jpg\r\n"    // as Windows writes it
             "0 5000000000 65535 1 " + longPath + "\n"
             "9 12 13 1 /p/first-number-ignored\n"
             "0 12 13 2 /p/valid-is-not-0-or-1\n"
             "0 12 13 1\n"                           // no path
             "0 x 13 1 /p/not-a-number\n"
             "0 99999999999999999999 1 1 /p/too-big\n"
             "\n"
             "garbage\n"
             "0 1 2 1 /p/no-line-end");
  ASSERT_TRUE(CrcTableLoad(dir_.File("crc.lst")));
  EXPECT_EQ(CrcTableEntryCount(), 6u);
  CrcEntry e = Entry("/p/a b.jpg");
  EXPECT_EQ(e.size, 1234);
  EXPECT_EQ(e.checksum, 48879u);
  EXPECT_TRUE(e.valid);
  EXPECT_FALSE(Entry("/p/0.jpg").valid);
  EXPECT_EQ(Entry("C:\\pics\\a.jpg").checksum, 48879u);
  // 5000000000 does not fit in 32 bits, so sizes are held as 64-bit values.
  EXPECT_EQ(Entry(longPath).size, 5000000000);
  EXPECT_EQ(Entry("/p/first-number-ignored").size, 12);

  // Saved lines are sorted by the bytes of the path, end with a bare LF and start with 0.
  // "/p/0.jpg" sorts before "/p/a b.jpg", which sorts before "/p/first…", "/p/no…" and "/p/xxx…",
  // and every "/p/" path sorts before "C:\", because '/' is 0x2F and 'C' is 0x43.
  ASSERT_TRUE(CrcTableSave(dir_.File("saved.lst")));
  EXPECT_EQ(dir_.Read("saved.lst"),
            "0 2000 7 0 /p/0.jpg\n"
            "0 1234 48879 1 /p/a b.jpg\n"
            "0 12 13 1 /p/first-number-ignored\n"
            "0 1 2 1 /p/no-line-end\n"
            "0 5000000000 65535 1 " + longPath + "\n"
            "0 1234 48879 1 C:\\pics\\a.jpg\n");
  // Reloading the saved list and saving it again must give the same bytes, so the written form is
  // stable.
  CrcTableClear();
  ASSERT_TRUE(CrcTableLoad(dir_.File("saved.lst")));
  ASSERT_TRUE(CrcTableSave(dir_.File("again.lst")));
  EXPECT_EQ(dir_.Read("again.lst"), dir_.Read("saved.lst"));
  EXPECT_FALSE(CrcTableLoad(dir_.File("missing.lst")));
}

TEST_F(CrcTableTest, AskingComputesCachesAndRecomputesForANewSize) {
  const std::string path = dir_.File("a.jpg");
  dir_.Write("a.jpg", std::string(1235, 'q'));
  const uint32_t real = CrcFile(path);
  // The listed size 1234 and checksum 48879 differ from the real file, which has 1235 bytes, so
  // the test can tell a cached answer from a computed one.
  dir_.Write("crc.lst", "0 1234 48879 1 " + path + "\n");
  ASSERT_TRUE(CrcTableLoad(dir_.File("crc.lst")));

  uint32_t crc = 0;
  int64_t size = 1234;
  // When the caller's size equals the cached size, the cached checksum is returned even though it
  // does not match the file.
  ASSERT_TRUE(CrcTableGetCrc(path, &crc, &size));
  EXPECT_EQ(crc, 48879u);  // trusted while the size matches
  // A different size makes the cached checksum stale: the file is read again and the entry takes
  // the new size, 1235.
  size = 1235;
  ASSERT_TRUE(CrcTableGetCrc(path, &crc, &size));
  EXPECT_EQ(crc, real);
  EXPECT_EQ(Entry(path).size, 1235);
  // A size of -1 means the caller does not know it, and the call writes back the size it used,
  // 1235, together with the checksum.
  size = -1;
  ASSERT_TRUE(CrcTableGetCrc(path, &crc, &size));
  EXPECT_EQ(size, 1235);
  EXPECT_EQ(crc, real);

  // Forgetting the path removes its only entry, and forgetting a path that is not in the table
  // changes nothing.
  CrcTableForget(path);
  CrcTableForget("");
  EXPECT_EQ(CrcTableEntryCount(), 0u);
}

TEST_F(CrcTableTest, AFileThatCannotBeReadAnswersZeroAndGetsNoEntry) {
  uint32_t crc = 1;
  int64_t size = -1;
  // A failed read returns false and sets the checksum to 0, overwriting the caller's 1.
  EXPECT_FALSE(CrcTableGetCrc(dir_.File("missing.jpg"), &crc, &size));
  EXPECT_EQ(crc, 0u);
  size = 1234;  // asked with a size: still nothing is cached
  EXPECT_FALSE(CrcTableGetCrc(dir_.File("missing.jpg"), &crc, &size));
  size = -1;  // a folder is not a file
  EXPECT_FALSE(CrcTableGetCrc(dir_.path(), &crc, &size));
  EXPECT_EQ(CrcTableEntryCount(), 0u);

  // Saved later under that name and size, the picture gets its real checksum.
  dir_.Write("missing.jpg", std::string(1234, 'z'));
  // Because the earlier failures cached nothing, the new file is read and gets its real checksum.
  size = 1234;
  ASSERT_TRUE(CrcTableGetCrc(dir_.File("missing.jpg"), &crc, &size));
  EXPECT_EQ(crc, CrcFile(dir_.File("missing.jpg")));
}

TEST_F(CrcTableTest, PathsWithLineEndsAreNotWrittenAndAFailedSaveKeepsTheOldFile) {
  dir_.Write("x\ny.jpg", "abc");
  dir_.Write("ok.jpg", "abc");
  uint32_t crc = 0;
  int64_t size = -1;
  // The checksum of a path with a newline is still computed and returned, but the later save
  // leaves it out, since a newline inside the path would split the record.
  ASSERT_TRUE(CrcTableGetCrc(dir_.File("x\ny.jpg"), &crc, &size));
  size = -1;
  ASSERT_TRUE(CrcTableGetCrc(dir_.File("ok.jpg"), &crc, &size));
  ASSERT_TRUE(CrcTableSave(dir_.File("crc.lst")));
  const std::string old = dir_.Read("crc.lst");
  // Both files hold "abc", so crc is the checksum of ok.jpg, and only that record is written.
  EXPECT_EQ(old, "0 3 " + std::to_string(crc) + " 1 " + dir_.File("ok.jpg") + "\n");

  std::string many;
  // The 2000 records come to well over the 1024-byte file-size limit set below, so the save must
  // fail partway.
  for (int i = 0; i < 2000; ++i) many += "0 1 2 1 /p/" + std::to_string(i) + "\n";
  dir_.Write("big.lst", many);
  ASSERT_TRUE(CrcTableLoad(dir_.File("big.lst")));  // far more than the file-size limit below

  rlimit saved{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
  // Writing past RLIMIT_FSIZE raises SIGXFSZ, whose default action ends the process. Ignoring the
  // signal turns the excess write into an error that the save can report.
  auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
  rlimit small = saved;
  small.rlim_cur = 1024;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  std::string error;
  const bool saved_ok = CrcTableSave(dir_.File("crc.lst"), &error);
  // The limit and the handler are restored before any assertion, so a failing expectation cannot
  // leave them in place for later tests.
  setrlimit(RLIMIT_FSIZE, &saved);
  std::signal(SIGXFSZ, oldHandler);
  EXPECT_FALSE(saved_ok);
  EXPECT_FALSE(error.empty());
  // The failed save must leave the earlier crc.lst byte for byte as it was.
  EXPECT_EQ(dir_.Read("crc.lst"), old);
}

// crc.lst that could not be read is never saved over; one whose load passed over lines (the
// over-long one without holding it) is kept as it was before the first save replaces it.
TEST_F(CrcTableTest, AFileNotReadWholeIsNeverLost) {
  const std::string record = "0 1 2 1 /p/a.jpg\n";
  // The first three kinds cannot be read, so loading fails and a save is refused with the errno
  // text. The last three load their first record although the rest of the file is damaged.
  const struct {
    const char* what;
    std::function<void(const std::string&)> make;
    const char* unreadable;  // why a save is refused; null: it loads
  } cases[] = {
      {"a folder", [](const std::string& path) { ASSERT_EQ(0, mkdir(path.c_str(), 0700)); }, "Is a directory"},
      {"unreadable", [](const std::string& path) { ASSERT_EQ(0, symlink("/proc/self/mem", path.c_str())); },
       "Input/output error"},
      {"a link to itself", [](const std::string& path) { ASSERT_EQ(0, symlink(path.c_str(), path.c_str())); },
       "Too many levels of symbolic links"},
      {"random bytes",
       [&](const std::string& path) { WriteFileAtomic(path, record + std::string("\xff\0\x13 go//0/\n", 10)); },
       nullptr},
      {"cut short", [&](const std::string& path) { WriteFileAtomic(path, record + "0 12 "); }, nullptr},
      {"an over-long line",
       [&](const std::string& path) { test::WriteFileWithLongLine(path, record, uint64_t{256} << 20, "\n"); }, nullptr},
  };
  const std::string path = dir_.File("crc.lst");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case starts without the previous case's list or its .damaged copy.
    std::filesystem::remove_all(path);
    std::filesystem::remove_all(path + ".damaged");
    c.make(path);
    CrcTableClear();
    bool loaded = false;
    // Loading a list with a 256 MiB line must add less than 128 MiB to peak memory, so the loader
    // cannot hold the whole line. A negative measurement skips the check.
    const int64_t growth = test::PeakMemoryGrowth([&] { loaded = CrcTableLoad(path); });
    if (growth >= 0) {
      EXPECT_LT(growth, int64_t{128} << 20);
    }
    // The inode and size are taken before the save, so the test can later check that the old file
    // itself was moved to .damaged rather than copied.
    struct stat old {};
    stat(path.c_str(), &old);
    // Only a small regular file is read whole for comparison, which keeps the 256 MiB case, the
    // folder and the links out of the string.
    const bool small = std::filesystem::is_regular_file(std::filesystem::symlink_status(path)) && old.st_size < 4096;
    const std::string before = small ? dir_.Read("crc.lst") : std::string();
    std::string error;
    // For an unreadable list, the save is refused with the path and the errno text, and the folder
    // or link is left in place.
    if (c.unreadable != nullptr) {
      EXPECT_FALSE(loaded);
      EXPECT_FALSE(CrcTableSave(path, &error));
      EXPECT_EQ(error, path + " could not be read (" + c.unreadable + "); it is left as it is");
      EXPECT_EQ(std::filesystem::is_symlink(path) || std::filesystem::is_directory(path), true);
      continue;
    }
    ASSERT_TRUE(loaded);
    EXPECT_EQ(Entry("/p/a.jpg").checksum, 2u);
    // The first save after a partial load moves the old file to crc.lst.damaged, with the same
    // inode and size, and writes only the record it holds.
    ASSERT_TRUE(CrcTableSave(path, &error)) << error;
    EXPECT_EQ(dir_.Read("crc.lst"), record);
    struct stat kept {};
    ASSERT_EQ(0, stat((path + ".damaged").c_str(), &kept));
    EXPECT_EQ(kept.st_ino, old.st_ino);
    EXPECT_EQ(kept.st_size, old.st_size);
    if (small) {
      EXPECT_EQ(dir_.Read("crc.lst.damaged"), before);
    }
    // Kept once: the next save replaces only what it wrote itself.
    ASSERT_TRUE(CrcTableSave(path, &error)) << error;
    EXPECT_FALSE(std::filesystem::exists(path + "(1).damaged"));
  }
}

TEST(CrcTableThreads, TwoThreadsAskingForOneFileGetOneChecksum) {
  CrcTableInit();
  CrcTableClear();
  test::TempDir dir;
  std::string bytes;
  // The 300000 bytes are built deterministically, so CrcFile gives the one expected checksum for
  // every round.
  for (int i = 0; i < 300000; ++i) bytes += static_cast<char>(i * 7 + i / 256);
  dir.Write("big.jpg", bytes);
  const std::string path = dir.File("big.jpg");
  const uint32_t real = CrcFile(path);
  // Twenty rounds give the two threads many chances to interleave their asks and forgets.
  for (int round = 0; round < 20; ++round) {
    CrcTableForget(path);
    uint32_t got[2] = {1, 1};
    std::vector<std::thread> threads;
    for (int t = 0; t < 2; ++t) {
      // Each thread asks with an unknown size, forgets the entry, then asks again with the exact
      // size, while the other thread may be doing any of these steps.
      threads.emplace_back([&, t] {
        int64_t size = -1;
        EXPECT_TRUE(CrcTableGetCrc(path, &got[t], &size));
        // The other thread forgets and asks again meanwhile.
        CrcTableForget(path);
        size = static_cast<int64_t>(bytes.size());
        EXPECT_TRUE(CrcTableGetCrc(path, &got[t], &size));
      });
    }
    for (auto& t : threads) t.join();
    // Whatever the interleaving, both threads must see the real checksum, and exactly one valid
    // entry must remain.
    EXPECT_EQ(got[0], real);
    EXPECT_EQ(got[1], real);
    CrcEntry e;
    ASSERT_TRUE(CrcTableLookup(path, &e));
    EXPECT_EQ(e.checksum, real);
    EXPECT_TRUE(e.valid);
    EXPECT_EQ(CrcTableEntryCount(), 1u);
  }
  CrcTableClear();
}

}  // namespace
}  // namespace harlowen
