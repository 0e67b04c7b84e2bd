/*
 * Tests the hidden temporary files written beside their targets: how they are named, created,
 * published and swept. Names of the form ".<target>.tmp" plus six letters or digits are
 * temporaries, and ".<target>.out" plus six marks a file that TakeOut moved out of the way.
 * CreateTempBeside makes a temporary that PublishFile renames to the first free name, pic.jpg then
 * pic(1).jpg and so on, or drops when that name already holds the same bytes. RemoveTempFiles,
 * RemoveStaleTempFiles and RemoveTempFilesOf remove leftovers but spare files still held open,
 * folders, links and names that are not ours, and every sweep puts taken-out files back.
 */
#include "platform/temp_files.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <thread>

#include "platform/atomic_file.h"
#include "support/file_races.h"
#include "support/temp_dir.h"

namespace harlowen {
namespace {

namespace fs = std::filesystem;

// fs::relative resolves links, so a link in the folder is listed under its target's name, and in a
// set a link and its target collapse into one entry; folders are listed too.
std::set<std::string> Names(const std::string& folder) {
  std::set<std::string> names;
  for (const auto& entry : fs::recursive_directory_iterator(folder))
    names.insert(fs::relative(entry.path(), folder).string());
  return names;
}

TEST(TempFiles, OnlyOurNamesAreTemporary) {
  struct Case {
    const char* name;
    bool ours;
  } cases[] = {
      {".pic.jpg.tmpAb12Z9", true},
      {".dup.lst.tmp000000", true},
      {"..pic.jpg.tmpAb12Z9.tmpqwerty", true},  // A comment block saved into a temporary file.
      {"pic.jpg.tmpAb12Z9", false},             // A name a post can give: no leading ".".
      {".pic.jpg.tmpAb12Z", false},
      {".pic.jpg.tmpAb-2Z9", false},
      {".pic.jpg.TMPAb12Z9", false},
      {".tmpAb12Z9", false},
      {".pic.jpg", false},
      {"pic(1).jpg", false},
  };
  for (const auto& c : cases) EXPECT_EQ(c.ours, IsTempFileName(c.name)) << c.name;
  // A move's source taken out of the way is never a temporary file (nothing removes it).
  for (const char* name : {".pic.jpg.outAb12Z9", ".dup.lst.out000000"}) {
    EXPECT_TRUE(IsTakenOutName(name)) << name;
    EXPECT_FALSE(IsTempFileName(name)) << name;
  }
  // No name in the table is a taken-out name, so the two kinds of name never overlap.
  for (const auto& c : cases) EXPECT_FALSE(IsTakenOutName(c.name)) << c.name;
  // For our names, the leading "." and the ".tmp" plus six suffix are stripped; any other name
  // comes back unchanged.
  EXPECT_EQ("pic.jpg", TempTargetName(".pic.jpg.tmpAb12Z9"));
  EXPECT_EQ("pic.jpg.tmpAb12Z9", TempTargetName("pic.jpg.tmpAb12Z9"));
}

TEST(TempFiles, CreatedBesideTheirNameAndShortenedKeepingTheExtension) {
  test::TempDir dir;
  // The second name is 255 characters long; with the leading "." and the ten of ".tmp" plus six it
  // would be 266, so its target part must be shortened.
  for (const std::string& name : {std::string("pic.jpg"), std::string(250, 'n') + ".jpeg"}) {
    TempFile temp = CreateTempBeside(dir.path(), name);
    ASSERT_GE(temp.fd, 0) << temp.error;
    close(temp.fd);
    EXPECT_TRUE(IsTempFileName(temp.name)) << temp.name;
    EXPECT_EQ(dir.File(temp.name), temp.path);
    std::string target(TempTargetName(temp.name));
    EXPECT_LE(temp.name.size(), 255u);
    if (name.size() < 100) {
      EXPECT_EQ(name, target);
    } else {
      EXPECT_EQ(".jpeg", fs::path(target).extension().string());
      // Dropping the 5 characters of ".jpeg" leaves the stem, which must be a prefix of the
      // original name.
      EXPECT_EQ(0u, name.rfind(target.substr(0, target.size() - 5), 0));
    }
    struct stat st;
    ASSERT_EQ(0, stat(temp.path.c_str(), &st));
    EXPECT_EQ(0644u, st.st_mode & 0777u);
  }
  // A folder that does not exist is not created: the result has a negative descriptor and a
  // message.
  TempFile missing = CreateTempBeside(dir.File("no/such"), "x.jpg");
  EXPECT_LT(missing.fd, 0);
  EXPECT_FALSE(missing.error.empty());
}

TEST(TempFiles, PublishTakesTheFirstFreeNameOrTheSameFileAlreadyThere) {
  struct Case {
    const char* what;
    std::vector<std::pair<std::string, std::string>> before;  // name, contents
    std::string want;
    bool existed;
  } cases[] = {
      {"free", {}, "pic.jpg", false},
      {"taken by another picture", {{"pic.jpg", "other"}}, "pic(1).jpg", false},
      {"the same picture already there", {{"pic.jpg", "other"}, {"pic(1).jpg", "new bytes"}}, "pic(1).jpg", true},
      {"same size, other bytes", {{"pic.jpg", "new bytez"}}, "pic(1).jpg", false},
      {"a longer file", {{"pic.jpg", "new bytes and more"}}, "pic(1).jpg", false},
      // Another program's placeholder while it writes the file elsewhere.
      {"an empty file", {{"pic.jpg", ""}}, "pic(1).jpg", false},
  };
  // Each case gets a fresh folder. The search stops at the first name that is free or holds
  // exactly the new bytes, so in the third case pic.jpg is passed over and pic(1).jpg is reused;
  // matching size alone, a longer file or an empty file never count as the same.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    test::TempDir dir;
    for (const auto& [name, data] : c.before) dir.Write(name, data);
    TempFile temp = CreateTempBeside(dir.path(), "pic.jpg");
    ASSERT_GE(temp.fd, 0);
    // All cases compare against exactly these nine bytes.
    ASSERT_EQ(9, write(temp.fd, "new bytes", 9));
    close(temp.fd);
    PublishedFile published = PublishFile(dir.path(), temp.name, "pic.jpg");
    ASSERT_TRUE(published.ok) << published.error;
    EXPECT_EQ(c.want, published.name);
    EXPECT_EQ(c.existed, published.existed);
    EXPECT_EQ("new bytes", dir.Read(c.want));
    // The temporary name is gone whether it was renamed or dropped for an identical file.
    EXPECT_FALSE(fs::exists(temp.path));
    for (const auto& [name, data] : c.before) {
      if (name != c.want) {
        EXPECT_EQ(data, dir.Read(name)) << name << " was changed";
      }
    }
  }
}

TEST(TempFiles, PublishNeverTakesALinkForTheSameFile) {
  test::TempDir dir;
  dir.Write("elsewhere", "new bytes");
  // The link points to a file with the very same bytes, yet it must not be taken as the same
  // picture.
  ASSERT_EQ(0, symlink(dir.File("elsewhere").c_str(), dir.File("pic.jpg").c_str()));
  TempFile temp = CreateTempBeside(dir.path(), "pic.jpg");
  ASSERT_EQ(9, write(temp.fd, "new bytes", 9));
  close(temp.fd);
  PublishedFile published = PublishFile(dir.path(), temp.name, "pic.jpg");
  ASSERT_TRUE(published.ok);
  EXPECT_EQ("pic(1).jpg", published.name);
  EXPECT_TRUE(fs::is_symlink(dir.File("pic.jpg")));

  // Publishing a temporary that does not exist fails with a message instead of succeeding.
  PublishedFile gone = PublishFile(dir.path(), ".gone.jpg.tmpAAAAAA", "gone.jpg");
  EXPECT_FALSE(gone.ok);
  EXPECT_FALSE(gone.error.empty());
}

// Whatever holds the name stays as it was, is never opened for reading (a fifo would wait for
// a writer for ever) and never followed; the new file takes the next free name.
TEST(TempFiles, PublishLeavesWhatElseHoldsTheNameAlone) {
  struct Case {
    const char* what;
    std::function<void(const test::TempDir& dir, const test::TempDir& outside)> make;
  } cases[] = {
      {"a folder", [](auto& dir, auto&) { fs::create_directory(dir.File("pic.jpg")); }},
      {"a link to a file outside",
       [](auto& dir, auto& outside) {
         outside.Write("theirs.jpg", "new bytes");
         fs::create_symlink(outside.File("theirs.jpg"), dir.File("pic.jpg"));
       }},
      {"a dangling link",
       [](auto& dir, auto& outside) { fs::create_symlink(outside.File("none"), dir.File("pic.jpg")); }},
      {"a fifo", [](auto& dir, auto&) { ASSERT_EQ(0, mkfifo(dir.File("pic.jpg").c_str(), 0644)); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    test::TempDir dir, outside;
    c.make(dir, outside);
    // symlink_status does not follow links, so a dangling link reads as a symlink and the fifo as
    // a fifo.
    const auto before = fs::symlink_status(dir.File("pic.jpg")).type();
    TempFile temp = CreateTempBeside(dir.path(), "pic.jpg");
    ASSERT_GE(temp.fd, 0);
    ASSERT_EQ(9, write(temp.fd, "new bytes", 9));
    close(temp.fd);
    // Stands in for a writer: it gets in only while something has the fifo open for reading.
    std::atomic<bool> done{false}, readerSeen{false};
    // On Linux, a non-blocking write-only open of a fifo fails while no reader has it open, so a
    // success here proves that PublishFile opened it for reading. For the other cases the loop
    // condition is false at once.
    std::thread writer([&] {
      while (before == fs::file_type::fifo && !done.load()) {
        int fd = open(dir.File("pic.jpg").c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd >= 0) {
          readerSeen.store(true);
          close(fd);
        }
        std::this_thread::yield();
      }
    });
    PublishedFile published = PublishFile(dir.path(), temp.name, "pic.jpg");
    // done is set only after the call returns, so the writer polls for the whole of the publish.
    done.store(true);
    writer.join();
    EXPECT_FALSE(readerSeen.load()) << "the fifo was opened for reading";
    ASSERT_TRUE(published.ok) << published.error;
    EXPECT_EQ("pic(1).jpg", published.name);
    EXPECT_FALSE(published.existed);
    EXPECT_EQ("new bytes", dir.Read("pic(1).jpg"));
    EXPECT_EQ(before, fs::symlink_status(dir.File("pic.jpg")).type());
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir.path())) names.insert(entry.path().filename());
    // Exactly two entries means no temporary was left behind.
    EXPECT_EQ((std::set<std::string>{"pic.jpg", "pic(1).jpg"}), names);
    const bool linked = std::string_view(c.what) == "a link to a file outside";
    // Outside the folder only the link's own target may exist; the dangling link's target is never
    // created.
    EXPECT_EQ(linked ? std::set<std::string>{"theirs.jpg"} : std::set<std::string>{}, Names(outside.path()));
    if (linked) {
      EXPECT_EQ("new bytes", outside.Read("theirs.jpg"));
    }
  }
}

TEST(TempFiles, StaleOnesGoOnlyWhereTheyAreOurs) {
  test::TempDir dir;
  fs::create_directories(dir.File("group/deeper"));
  for (const char* name : {".a.jpg.tmpAAAAAA", "group/.b.jpg.tmpBBBBBB", "group/deeper/.c.jpg.tmpCCCCCC",
                           "keep.jpg", "user.tmpABCDEF", ".hidden", "group/d.jpg", ".dup.lst.tmpDDDDDD"})
    dir.Write(name, "x");
  fs::create_directory(dir.File(".dir.tmpEEEEEE"));  // A folder is never removed.
  // Being written (another copy of the program downloading into the same folder): kept.
  TempFile writing = CreateTempBeside(dir.File("group"), "e.jpg");
  ASSERT_GE(writing.fd, 0) << writing.error;
  // A depth of 1 reaches the folder and its direct subfolders, so the three removed are
  // .a.jpg.tmp, group/.b.jpg.tmp and .dup.lst.tmp, while group/deeper/.c.jpg.tmp stays, along with
  // user.tmpABCDEF (no leading "."), the folder and the one still open.
  EXPECT_EQ(3, RemoveTempFiles(dir.path(), 1));
  EXPECT_EQ((std::set<std::string>{"keep.jpg", "user.tmpABCDEF", ".hidden", "group", "group/d.jpg", "group/deeper",
                                   "group/deeper/.c.jpg.tmpCCCCCC", ".dir.tmpEEEEEE", "group/" + writing.name}),
            Names(dir.path()));
  ::close(writing.fd);
  // With its descriptor closed, the formerly open temporary is the one removed.
  EXPECT_EQ(1, RemoveTempFiles(dir.path(), 1));

  dir.Write("dup.lst", "records");
  dir.Write(".dup.lst.tmp123456", "half");
  dir.Write(".dup.lst.old.tmp123456", "not a save of dup.lst");
  TempFile saving = CreateTempBeside(dir.path(), "dup.lst");
  ASSERT_GE(saving.fd, 0) << saving.error;
  // Only the one stale temporary of dup.lst itself goes; .dup.lst.old.tmp123456 belongs to the
  // target dup.lst.old, and the open save is spared.
  EXPECT_EQ(1, RemoveTempFilesOf(dir.File("dup.lst")));
  EXPECT_TRUE(fs::exists(dir.File(".dup.lst.old.tmp123456")));
  EXPECT_TRUE(fs::exists(saving.path)) << "a save under way is left to finish";
  EXPECT_EQ("records", dir.Read("dup.lst"));
  ::close(saving.fd);
  // Closing the save's descriptor makes it removable on the next call.
  EXPECT_EQ(1, RemoveTempFilesOf(dir.File("dup.lst")));
}

TEST(TempFiles, AFolderSweptInARunLosesOnlyStaleUnlockedTemporaries) {
  test::TempDir dir;
  // A held one: a copy still being written by another process keeps it open (and locked).
  TempFile held = CreateTempBeside(dir.path(), "held.jpg");
  ASSERT_GE(held.fd, 0) << held.error;
  const std::string heldName = held.name;
  fs::create_directory(dir.File(".dir.jpg.tmpEEEEEE"));
  for (const char* name : {".old.jpg.tmpAAAAAA", ".young.jpg.tmpBBBBBB", "user.jpg.tmpCCCCCC", "keep.jpg"})
    dir.Write(name, "x");
  ASSERT_EQ(::symlink(dir.File("keep.jpg").c_str(), dir.File(".link.jpg.tmpDDDDDD").c_str()), 0);
  // Last written in an earlier run: all but the young one.
  const timespec earlier[2] = {{1000000000, 0}, {1000000000, 0}};
  for (const std::string& name : {std::string(".old.jpg.tmpAAAAAA"), std::string("user.jpg.tmpCCCCCC"), heldName,
                                  std::string(".dir.jpg.tmpEEEEEE"), std::string("keep.jpg")})
    ASSERT_EQ(::utimensat(AT_FDCWD, dir.File(name).c_str(), earlier, 0), 0) << name;
  // AT_SYMLINK_NOFOLLOW ages the link itself, so only its being a link keeps it.
  ASSERT_EQ(::utimensat(AT_FDCWD, dir.File(".link.jpg.tmpDDDDDD").c_str(), earlier, AT_SYMLINK_NOFOLLOW), 0);
  // The one removed is .old.jpg.tmpAAAAAA: the young one is recent, user.jpg.tmpCCCCCC has no
  // leading ".", and the held one is still open.
  EXPECT_EQ(1, RemoveStaleTempFiles(dir.path()));
  // (Names lists the link as its target.)
  EXPECT_EQ((std::set<std::string>{heldName, ".dir.jpg.tmpEEEEEE", ".young.jpg.tmpBBBBBB", "user.jpg.tmpCCCCCC",
                                   "keep.jpg"}),
            Names(dir.path()));
  EXPECT_TRUE(fs::is_symlink(dir.File(".link.jpg.tmpDDDDDD")));
  // Once its writer is gone, the held one is stale too.
  ::close(held.fd);
  EXPECT_EQ(1, RemoveStaleTempFiles(dir.path()));
  EXPECT_FALSE(fs::exists(dir.File(heldName)));
}

TEST(TempFiles, TakenOutFilesArePutBackByEverySweepAndNeverRemoved) {
  // A name too long for the mark beside it comes back shortened, keeping its extension.
  const std::string longName = std::string(251, 'n') + ".jpg";
  // 244 characters: with the leading "." and the ten of ".out" plus six, the taken-out name is
  // exactly 255.
  const std::string shortened = std::string(240, 'n') + ".jpg";
  struct Sweep {
    const char* what;
    std::function<int64_t(const std::string&)> run;
  } sweeps[] = {
      {"start-up", [](const std::string& folder) { return RemoveTempFiles(folder, 1); }},
      {"first transfer in a run", [](const std::string& folder) { return RemoveStaleTempFiles(folder); }},
  };
  for (const bool limited : {false, true}) {
    // Where renames cannot refuse to replace and there are no hard links, they still go back.
    test::RenameLimits renames(limited, limited);
    for (const Sweep& sweep : sweeps) {
      SCOPED_TRACE(std::string(sweep.what) + (limited ? ", without rename flags nor hard links" : ""));
      test::TempDir dir;
      for (const char* name : {"a.jpg", "b.jpg", "c.jpg", "target.jpg"}) dir.Write(name, name);
      dir.Write(longName, "long");
      ASSERT_EQ(::symlink(dir.File("target.jpg").c_str(), dir.File("d.jpg").c_str()), 0);
      std::map<std::string, std::string> out;  // name -> where it was taken out to
      for (const std::string& name : {std::string("a.jpg"), std::string("b.jpg"), std::string("c.jpg"),
                                      std::string("d.jpg"), longName}) {
        // TakeOut returns the new path, or an empty string on failure with errno set.
        out[name] = TakeOut(dir.File(name));
        ASSERT_FALSE(out[name].empty()) << name << ": " << std::strerror(errno);
        EXPECT_TRUE(IsTakenOutName(fs::path(out[name]).filename().string())) << out[name];
        // symlink_status makes the moved link d.jpg count as gone too, not its target.
        EXPECT_FALSE(fs::exists(fs::symlink_status(dir.File(name)))) << name;
      }
      // Older than the run, as a picture is: still never removed.
      const timespec earlier[2] = {{1000000000, 0}, {1000000000, 0}};
      ASSERT_EQ(::utimensat(AT_FDCWD, out["a.jpg"].c_str(), earlier, 0), 0);
      // Since b.jpg is taken again, the old b.jpg comes back as b(1).jpg.
      dir.Write("b.jpg", "newer b");  // Its name was taken meanwhile.
      const int held = ::open(out["c.jpg"].c_str(), O_RDONLY);  // A move still at work holds it.
      ASSERT_GE(held, 0);
      // A lock held on c.jpg's taken-out file makes the sweeps leave it where it is until it is
      // released.
      ASSERT_EQ(::flock(held, LOCK_EX | LOCK_NB), 0);
      // A sweep returns 0 here because putting a file back is not counted as a removal.
      EXPECT_EQ(sweep.run(dir.path()), 0);
      // (Names lists the link d.jpg as its target.)
      EXPECT_EQ(Names(dir.path()), (std::set<std::string>{"a.jpg", "b.jpg", "b(1).jpg", "target.jpg", shortened,
                                                          fs::path(out["c.jpg"]).filename().string()}));
      EXPECT_EQ(dir.Read("a.jpg"), "a.jpg");
      EXPECT_EQ(dir.Read("b.jpg"), "newer b");
      EXPECT_EQ(dir.Read("b(1).jpg"), "b.jpg");
      EXPECT_TRUE(fs::is_symlink(dir.File("d.jpg")));
      EXPECT_EQ(dir.Read(shortened), "long");
      ::close(held);
      // With the lock released, this sweep puts c.jpg back.
      EXPECT_EQ(sweep.run(dir.path()), 0);
      EXPECT_EQ(dir.Read("c.jpg"), "c.jpg");
    }
  }
  // errno is cleared so that the ENOENT checked below can only come from TakeOut.
  errno = 0;
  EXPECT_EQ(TakeOut("/nonexistent-folder/x.jpg"), "");
  EXPECT_EQ(errno, ENOENT);
}

TEST(TempFiles, AtomicReplacementWritesAHiddenTemporaryFile) {
  test::TempDir dir;
  AtomicFileWriter writer;
  ASSERT_TRUE(writer.Open(dir.File("dup.lst")));
  ASSERT_TRUE(writer.Write("one"));
  std::set<std::string> during = Names(dir.path());
  // While the writer is open, only the temporary exists; nothing stands at dup.lst yet.
  ASSERT_EQ(1u, during.size());
  EXPECT_TRUE(IsTempFileName(*during.begin())) << *during.begin();
  EXPECT_EQ("dup.lst", TempTargetName(*during.begin()));
  ASSERT_TRUE(writer.Commit());
  // Commit moves the temporary onto dup.lst, so afterwards only that name remains.
  EXPECT_EQ(std::set<std::string>{"dup.lst"}, Names(dir.path()));
}

}  // namespace
}  // namespace harlowen
