/*
 * Tests the file helpers: path joining and ~ expansion, copies and moves that do not replace an
 * existing file, name reservation, keeping a damaged file, folder clearing, the trash on the home
 * and on another file system, folder creation, line reading, free space, and finding and opening
 * the manual. Several tests change process-wide state (HOME, XDG_DATA_HOME, PATH, the current
 * folder). They put it back before returning, because every test runs in the same process.
 * test::TempDir gives each test a private folder with File, Write and Read helpers. The disk-full
 * case runs in a forked child, so its file size limit never reaches the runner.
 */
#include "platform/file_utils.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <fstream>
#include <set>
#include <thread>
#include <utility>
#include <vector>

#include "platform/temp_files.h"
#include "support/eventually.h"
#include "support/temp_dir.h"

namespace harlowen {
namespace {

namespace fs = std::filesystem;

// An empty folder yields the name alone. Otherwise exactly one slash joins the parts, whether the
// folder ends with one, the name starts with one, or neither does.
TEST(FileUtils, JoinPath) {
  EXPECT_EQ(JoinPath("", "name"), "name");
  EXPECT_EQ(JoinPath("/a/", "b"), "/a/b");
  EXPECT_EQ(JoinPath("/a", "/b"), "/a/b");
  EXPECT_EQ(JoinPath("/a", "b"), "/a/b");
}

// Only a "~" that is the whole entry or is followed by "/" is replaced. "~name" and a tilde later
// in the path stay as typed. A trailing slash on HOME is not doubled, and a HOME of "/" gives
// "/x", not "//x".
TEST(FileUtils, ExpandHomeFolderTakesOnlyALeadingTilde) {
  const char* old = std::getenv("HOME");
  // The value is copied because setenv may overwrite the storage the getenv pointer refers to.
  const std::string saved = old != nullptr ? old : "";
  const struct {
    const char* home;
    const char* typed;
    const char* expanded;
  } cases[] = {
      {"/home/ann", "~/Pictures/Beaches", "/home/ann/Pictures/Beaches"},
      {"/home/ann/", "~/Pictures", "/home/ann/Pictures"},
      {"/home/ann", "~", "/home/ann"},
      {"/home/ann", "~ann/x", "~ann/x"},
      {"/home/ann", "/srv/~/x", "/srv/~/x"},
      {"/home/ann", "Pictures/~", "Pictures/~"},
      {"/home/ann", "", ""},
      {"/", "~/x", "/x"},
  };
  for (const auto& c : cases) {
    ::setenv("HOME", c.home, 1);
    EXPECT_EQ(ExpandHomeFolder(c.typed), c.expanded) << c.home << " " << c.typed;
  }
  // Without a usable $HOME the user's entry answers: still an absolute folder.
  ::setenv("HOME", "relative", 1);
  EXPECT_EQ(ExpandHomeFolder("~/x").front(), '/');
  // HOME is unset again if it was unset before, so later tests see the environment they started
  // with.
  if (old != nullptr) {
    ::setenv("HOME", saved.c_str(), 1);
  } else {
    ::unsetenv("HOME");
  }
}

TEST(FileUtils, CopyAndMove) {
  test::TempDir dir;
  // 8192 bytes, so the copy is checked on more than a few bytes.
  dir.Write("src", std::string(8192, 's'));
  ASSERT_TRUE(FileCopy(dir.File("dst"), dir.File("src")));
  EXPECT_EQ(dir.Read("dst"), std::string(8192, 's'));
  std::string error;
  // A copy onto its own name fails and fills the error, rather than truncating the source.
  EXPECT_FALSE(FileCopy(dir.File("src"), dir.File("src"), &error));  // Onto itself.
  EXPECT_FALSE(error.empty());
  // A move onto its own name fails as well. The read that follows shows the bytes are still there.
  EXPECT_FALSE(FileMove(dir.File("src"), dir.File("src")));
  EXPECT_EQ(dir.Read("src"), std::string(8192, 's'));
  EXPECT_FALSE(FileMove(dir.File("dst"), dir.File("src")));  // Never replaces.
  EXPECT_TRUE(FileExists(dir.File("src")));
  ASSERT_TRUE(FileMove(dir.File("moved"), dir.File("src")));
  EXPECT_FALSE(FileExists(dir.File("src")));
  EXPECT_EQ(dir.Read("moved"), std::string(8192, 's'));
  EXPECT_FALSE(FileCopy(dir.File("moved"), dir.File("dst"), &error));  // Never replaces either.
  // The message names the destination that is in the way.
  EXPECT_EQ(error, dir.File("moved") + " already exists");
  EXPECT_EQ(dir.Read("moved"), std::string(8192, 's'));
  // A missing source fails and leaves no empty destination behind.
  EXPECT_FALSE(FileCopy(dir.File("x"), dir.File("missing")));
  EXPECT_FALSE(FileExists(dir.File("x")));
  // A pipe under a picture's name is no file to copy (and opening it must not wait for a writer).
  ASSERT_EQ(::mkfifo(dir.File("pipe.jpg").c_str(), 0644), 0);
  // Refused as "not a regular file". The call returning at all shows it did not block waiting for
  // a writer on the pipe.
  EXPECT_FALSE(FileCopy(dir.File("x"), dir.File("pipe.jpg"), &error));
  EXPECT_EQ(error, "not a regular file: " + dir.File("pipe.jpg"));
  EXPECT_FALSE(FileExists(dir.File("x")));
}

TEST(FileUtils, FailingCopyKeepsSourceAndDestination) {
  test::TempDir dir;
  dir.Write("big", std::string(200000, 'b'));
  dir.Write("dst", "old contents");
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  // The fork keeps the file size limit and the ignored signal inside the child, away from the test
  // runner.
  if (pid == 0) {  // A disk that fills up after 100,000 bytes.
    // Ignoring SIGXFSZ makes a write past the limit fail with an error instead of killing the
    // child, so TransferFile sees the failure.
    signal(SIGXFSZ, SIG_IGN);
    struct rlimit limit = {100000, 100000};
    setrlimit(RLIMIT_FSIZE, &limit);
    const MayReplace yes = [](const std::string&) { return true; };
    // The MayReplace callback always allows replacing, so only the failed write can stop this
    // copy. 200,000 bytes cannot fit under the 100,000-byte limit.
    bool copied = TransferFile(dir.File("dst"), dir.File("big"), false, yes) != TransferResult::kFailed;
    // A rename writes no data, so the size limit does not touch it. This shows the limit blocks
    // data, not every operation.
    bool moved = FileMove(dir.File("dst2"), dir.File("big"));  // Same file system: a rename.
    // The exit code carries both results to the parent. _exit skips the test framework's teardown
    // in the child.
    _exit(!copied && moved ? 0 : 1);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  // dst keeps its old bytes after the failed copy, so the copy did not write straight into the
  // destination.
  EXPECT_EQ(dir.Read("dst"), "old contents");
  EXPECT_EQ(dir.Read("dst2"), std::string(200000, 'b'));
  for (const auto& e : fs::directory_iterator(dir.path()))  // No temporary file is left behind.
    EXPECT_FALSE(IsTempFileName(e.path().filename().string())) << e.path();
}

TEST(FileUtils, MoveAcrossFileSystems) {
  // /dev/shm must be writable and on a device other than the temporary folder, or the move would
  // only be a rename.
  if (access("/dev/shm", W_OK) != 0) GTEST_SKIP() << "no /dev/shm";
  test::TempDir here;
  struct stat a, b;
  ASSERT_EQ(0, stat(here.path().c_str(), &a));
  ASSERT_EQ(0, stat("/dev/shm", &b));
  if (a.st_dev == b.st_dev) GTEST_SKIP() << "/dev/shm is on the same file system";
  std::string other = "/dev/shm/harlowen-move-" + std::to_string(getpid());
  here.Write("pic.jpg", std::string(70000, 'p'));
  // Across devices a rename cannot work, so the 70,000 bytes must be copied and the source
  // removed. The next check shows the source is gone.
  ASSERT_TRUE(FileMove(other, here.File("pic.jpg")));
  EXPECT_FALSE(FileExists(here.File("pic.jpg")));
  std::string back;
  // Moving back the other way checks that the bytes survive both directions.
  ASSERT_TRUE(FileMove(here.File("back.jpg"), other));
  EXPECT_EQ(here.Read("back.jpg"), std::string(70000, 'p'));
  EXPECT_FALSE(FileExists(other));
}

TEST(FileUtils, UniqueFileName) {
  test::TempDir dir;
  dir.Write("pic.jpg", "");
  dir.Write("pic(1).jpg", "");
  // pic.jpg and pic(1).jpg are taken, so the number goes before the extension and the first free
  // one is 2.
  ReservedFile r = UniqueFileName(dir.path(), "pic.jpg", true);
  EXPECT_EQ(r.status, ReservedFile::kFree);
  EXPECT_EQ(r.name, "pic(2).jpg");
  // Reserving creates the file on disk, so a second caller cannot be handed the same name.
  EXPECT_TRUE(FileExists(dir.File("pic(2).jpg")));  // Reserved on disk.
  dir.Write("readme", "");
  // A name with no extension gets the number at its end.
  EXPECT_EQ(UniqueFileName(dir.path(), "readme", true).name, "readme(1)");
  // With false a taken name is reported as kTaken rather than given a number.
  EXPECT_EQ(UniqueFileName(dir.path(), "readme", false).status, ReservedFile::kTaken);
  // If the name were treated as a pattern, "p?c.jpg" would match pxc.jpg and wrongly mark it
  // taken.
  dir.Write("p?c.jpg", "");  // A wildcard character is just a character.
  EXPECT_EQ(UniqueFileName(dir.path(), "pxc.jpg", false).status, ReservedFile::kFree);
  // A folder that does not exist is kError, not kFree.
  EXPECT_EQ(UniqueFileName(dir.File("no/such/folder"), "a.jpg", true).status, ReservedFile::kError);
}

// A damaged file is kept once, under the name that says where: a copy an earlier call made (a
// run killed before the file was replaced) is found again, an unrelated one is left alone.
TEST(FileUtils, KeepDamagedFileKeepsOneCopyAndNamesIt) {
  const std::string damaged = "bad\nbytes";
  const struct {
    const char* what;
    std::vector<std::pair<std::string, std::string>> before;  // name, bytes ("=": a second name)
    const char* keptAs;
    size_t copies;  // "list*.damaged" files after
  } cases[] = {
      {"none yet", {}, "list.damaged", 1},
      {"an older copy of other bytes", {{"list.damaged", "older"}}, "list(1).damaged", 2},
      {"a copy of these bytes", {{"list.damaged", damaged}}, "list.damaged", 1},
      {"a second name for the file", {{"list.damaged", "="}}, "list.damaged", 1},
      {"an older copy, then one of these bytes", {{"list.damaged", "older"}, {"list(1).damaged", damaged}},
       "list(1).damaged", 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    test::TempDir dir;
    dir.Write("list", damaged);
    // A "=" entry becomes a hard link to list, so that name and the damaged file are the same
    // file.
    for (const auto& [name, bytes] : c.before) {
      if (bytes == "=") {
        ASSERT_EQ(0, link(dir.File("list").c_str(), dir.File(name).c_str()));
      } else {
        dir.Write(name, bytes);
      }
    }
    // The second call must give the same name as the first and add no new copy. This is the rerun
    // after a killed run.
    for (int call = 0; call < 2; ++call) {
      std::string keptAs;
      std::string error;
      ASSERT_TRUE(KeepDamagedFile(dir.File("list"), &error, &keptAs)) << error;
      EXPECT_EQ(keptAs, dir.File(c.keptAs));
      EXPECT_EQ(dir.Read(c.keptAs), damaged);
    }
    size_t copies = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
      // Counts every name ending in ".damaged". A hard link counts once, since it is one name in
      // the folder.
      copies += entry.path().filename().string().ends_with(".damaged") ? 1 : 0;
    }
    EXPECT_EQ(copies, c.copies);
    // Earlier copies must keep their own bytes. The one named as kept already held the damaged
    // bytes.
    for (const auto& [name, bytes] : c.before) {
      if (bytes != "=") {
        EXPECT_EQ(dir.Read(name), name == c.keptAs ? damaged : bytes);
      }
    }
  }
}

TEST(FileUtilsThreads, TwoThreadsNeverShareAName) {
  test::TempDir dir;
  // Fifty rounds of eight threads reserving "same.jpg" at once give a race many chances to hand
  // out one name twice.
  for (int round = 0; round < 50; ++round) {
    std::string names[8];
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
      threads.emplace_back([&, t] { names[t] = UniqueFileName(dir.path(), "same.jpg", true).name; });
    for (auto& th : threads) th.join();
    std::set<std::string> distinct(std::begin(names), std::end(names));
    // Eight distinct names means no two threads got the same reservation.
    EXPECT_EQ(distinct.size(), 8u);
    // Clearing the folder between rounds makes each round race for same.jpg and its first numbered
    // names again.
    NukeFolder(dir.path(), false, false);
  }
}

TEST(FileUtils, NukeFolderLeavesLinkTargets) {
  test::TempDir dir;
  fs::create_directories(dir.File("victim/sub"));
  fs::create_directories(dir.File("keep"));
  dir.Write("keep/precious.jpg", "precious");
  dir.Write("victim/a.jpg", "a");
  dir.Write("victim/sub/b.jpg", "b");
  // One link to a folder and one link to a file, both pointing at keep. Clearing victim must
  // remove the links, not what they point to.
  fs::create_symlink(dir.File("keep"), dir.File("victim/linkdir"));
  fs::create_symlink(dir.File("keep/precious.jpg"), dir.File("victim/sub/linkfile"));
  // Without recursion only the files at the top of victim go; sub and its file stay.
  EXPECT_TRUE(NukeFolder(dir.File("victim"), false, false));
  EXPECT_FALSE(FileExists(dir.File("victim/a.jpg")));
  EXPECT_TRUE(FileExists(dir.File("victim/sub/b.jpg")));  // Sub-folders only with recurse.
  EXPECT_TRUE(NukeFolder(dir.File("victim"), true, false));
  // With recursion victim is emptied, but victim itself remains.
  EXPECT_TRUE(fs::is_empty(dir.File("victim")));
  // The file that both links led to is still intact.
  EXPECT_EQ(dir.Read("keep/precious.jpg"), "precious");
}

TEST(FileUtils, RecycleWritesTrashInfo) {
  test::TempDir dir;
  const char* old = std::getenv("XDG_DATA_HOME");
  std::string saved = old ? old : "";
  // Pointing XDG_DATA_HOME into the temporary folder puts the home trash at data/Trash, so the
  // user's own trash is never touched.
  setenv("XDG_DATA_HOME", dir.File("data").c_str(), 1);
  dir.Write("old pic%.jpg", "x");
  dir.Write("second", "y");
  std::string error;
  ASSERT_TRUE(RecycleFile(dir.File("old pic%.jpg"), &error)) << error;
  EXPECT_FALSE(FileExists(dir.File("old pic%.jpg")));
  EXPECT_EQ(dir.Read("data/Trash/files/old pic%.jpg"), "x");
  std::string info = dir.Read("data/Trash/info/old pic%.jpg.trashinfo");
  // The info file starts with the "[Trash Info]" header and a Path line.
  EXPECT_EQ(info.rfind("[Trash Info]\nPath=", 0), 0u) << info;
  // The path in the info file is percent-encoded: the space becomes %20 and the percent sign %25.
  EXPECT_NE(info.find("old%20pic%25.jpg\nDeletionDate="), std::string::npos) << info;
  dir.Write("old pic%.jpg", "z");  // The same name again gets a name of its own.
  ASSERT_TRUE(RecycleFile(dir.File("old pic%.jpg")));
  // The second file with the same name is stored under another name, so the first trashed copy
  // keeps its bytes.
  EXPECT_EQ(dir.Read("data/Trash/files/old pic%.jpg"), "x");
  EXPECT_FALSE(RecycleFile(dir.File("never existed"), &error));
  if (old) setenv("XDG_DATA_HOME", saved.c_str(), 1); else unsetenv("XDG_DATA_HOME");
}

// Each file goes to the trash at the top of its own file system (a tmpfs here): the user's folder
// in a shared .Trash only when that is a real folder with the sticky bit, else .Trash-UID, which
// is refused, the file left where it is, when it is a link or not the user's own folder.
TEST(FileUtils, RecycleOnAnotherFileSystem) {
  test::TempDir dir;
  const std::string top = dir.File("mnt");
  fs::create_directory(top);
  // A tmpfs mount gives a separate file system with its own top folder. Mounting needs root, so
  // without root the test is skipped.
  if (::mount("tmpfs", top.c_str(), "tmpfs", 0, "size=4m") != 0) {
    GTEST_SKIP() << "mounting a tmpfs needs root: " << std::strerror(errno);
  }
  // The destructor detaches the mount even when an ASSERT returns from the test early.
  struct Unmount {
    std::string path;
    ~Unmount() { ::umount2(path.c_str(), MNT_DETACH); }
  } unmount{top};
  const char* old = std::getenv("XDG_DATA_HOME");
  const std::string saved = old ? old : "";
  setenv("XDG_DATA_HOME", dir.File("data").c_str(), 1);

  const std::string uid = std::to_string(::getuid());
  // A uid other than the caller's, used only to give folders a different owner. chown to another
  // user needs the root privilege the mount already needed.
  const uid_t other = ::getuid() + 4242;
  auto folder = [](const std::string& path, fs::perms mode) {
    fs::create_directory(path);
    fs::permissions(path, mode);
  };
  // Full permissions plus the sticky bit, which a shared .Trash must have to be used.
  const auto sticky = fs::perms::all | fs::perms::sticky_bit;
  struct Case {
    std::string what;
    std::function<void(const std::string&)> prepare;
    std::string trash;   // where the file goes, from the top; "" when it stays
    std::string untouched;  // a folder that must stay empty
  };
  const Case cases[] = {
      {"a shared .Trash with the sticky bit", [&](const std::string& t) { folder(t + "/.Trash", sticky); },
       ".Trash/" + uid, ""},
      {"a shared .Trash without the sticky bit", [&](const std::string& t) { folder(t + "/.Trash", fs::perms::all); },
       ".Trash-" + uid, ".Trash"},
      {"a shared .Trash that links to a sticky folder",
       [&](const std::string& t) {
         folder(t + "/elsewhere", sticky);
         fs::create_directory_symlink(t + "/elsewhere", t + "/.Trash");
       },
       ".Trash-" + uid, "elsewhere"},
      {"the user's folder in the shared .Trash is another's",
       [&](const std::string& t) {
         folder(t + "/.Trash", sticky);
         folder(t + "/.Trash/" + uid, fs::perms::owner_all);
         ASSERT_EQ(0, ::chown((t + "/.Trash/" + uid).c_str(), other, other));
       },
       ".Trash-" + uid, ".Trash/" + uid},
      {"no trash folder yet", [](const std::string&) {}, ".Trash-" + uid, ""},
      {".Trash-UID belongs to another user",
       [&](const std::string& t) {
         folder(t + "/.Trash-" + uid, fs::perms::all);
         ASSERT_EQ(0, ::chown((t + "/.Trash-" + uid).c_str(), other, other));
       },
       "", ".Trash-" + uid},
      {".Trash-UID links to the user's folder",
       [&](const std::string& t) {
         folder(t + "/real", fs::perms::owner_all);
         fs::create_directory_symlink(t + "/real", t + "/.Trash-" + uid);
       },
       "", "real"},
      {".Trash-UID is a file", [&](const std::string& t) { std::ofstream(t + "/.Trash-" + uid) << "f"; }, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case starts from an empty top folder, so no folder or file left by the case before can
    // decide the outcome.
    for (const auto& entry : fs::directory_iterator(top)) fs::remove_all(entry.path());
    c.prepare(top);
    fs::create_directory(top + "/pics");
    const std::string picture = top + "/pics/a pic.jpg";
    // Created after prepare, so the picture is always in pics and never inside a trash folder.
    std::ofstream(picture) << "x";
    std::string error;
    if (c.trash.empty()) {
      EXPECT_FALSE(RecycleFile(picture, &error));
      // A refusal names .Trash-UID in its message, and the picture must stay where it was.
      EXPECT_NE(error.find(".Trash-" + uid), std::string::npos) << error;
      EXPECT_TRUE(fs::is_regular_file(picture));
    } else {
      ASSERT_TRUE(RecycleFile(picture, &error)) << error;
      EXPECT_FALSE(fs::exists(picture));
      // The file and its trashinfo both land under the folder the case expects, counted from the
      // top of the tmpfs.
      EXPECT_TRUE(fs::is_regular_file(top + "/" + c.trash + "/files/a pic.jpg"));
      EXPECT_TRUE(fs::is_regular_file(top + "/" + c.trash + "/info/a pic.jpg.trashinfo"));
    }
    if (!c.untouched.empty()) {
      // The folder that must be ignored, or a link's target, is still empty, so nothing was
      // written through it.
      EXPECT_TRUE(fs::is_empty(top + "/" + c.untouched));
    }
    // No case falls back to the home trash for a file on another file system.
    EXPECT_FALSE(fs::exists(dir.File("data/Trash/files/a pic.jpg")));
  }
  if (old) setenv("XDG_DATA_HOME", saved.c_str(), 1); else unsetenv("XDG_DATA_HOME");
}

TEST(FileUtils, DirectoriesLinesAndSpace) {
  test::TempDir dir;
  std::string path = dir.File("dl/a/b/");
  // Without the create flag the missing parents are not made, so the call fails.
  EXPECT_FALSE(CreateDirectoryPath(path, false));
  EXPECT_TRUE(CreateDirectoryPath(path, true));
  EXPECT_TRUE(IsDirectory(dir.File("dl/a/b")));
  // Calling again on a folder that already exists still succeeds.
  EXPECT_TRUE(CreateDirectoryPath(path, true));  // Already there: success.
  EXPECT_TRUE(CreateDirectoryPath(dir.File("x/y"), true));
  EXPECT_FALSE(IsDirectory(dir.File("x/y")));  // No trailing "/": the last part is a file name.

  // What stands in the way is said, not "exists".
  dir.Write("file", "x");
  ASSERT_EQ(0, symlink(dir.File("gone").c_str(), dir.File("dangling").c_str()));
  ASSERT_EQ(0, symlink("loop", dir.File("loop").c_str()));
  const std::pair<const char*, int> blocked[] = {
      {"file/", ENOTDIR}, {"file/below/", ENOTDIR}, {"dangling/", ENOENT}, {"loop/a/", ELOOP}};
  for (const auto& [below, error] : blocked) {
    // errno is cleared first, so a value left by an earlier call cannot make the check pass.
    errno = 0;
    EXPECT_FALSE(CreateDirectoryPath(dir.File(below), true)) << below;
    // errno gives the cause: ENOTDIR for a file in the path, ENOENT for a dangling link, ELOOP for
    // a link to itself.
    EXPECT_EQ(error, errno) << below << ": " << std::strerror(errno);
  }

  // The content mixes a CR LF ending, an LF ending, a lone CR inside a line, and a last line with
  // no ending.
  dir.Write("lines", "one\r\ntwo\nthree\rx\nlast");
  FILE* f = fopen(dir.File("lines").c_str(), "rb");
  std::string line;
  std::vector<std::string> got;
  while (ReadLine(f, line)) got.push_back(line);
  fclose(f);
  // CR LF and LF both end a line and the CR is dropped. A lone CR stays part of the text, and the
  // last line is returned without an ending.
  EXPECT_EQ(got, (std::vector<std::string>{"one", "two", "three\rx", "last"}));

  uint64_t free = 0;
  // Free space is reported even for a path that does not exist yet.
  EXPECT_TRUE(DiskFreeBytes(dir.File("not/yet/made"), free));
  EXPECT_GT(free, 0u);
  // The size is 21 bytes: 5 + 4 + 8 for the three ended lines plus 4 for "last". A missing file
  // gives 0, not an error.
  EXPECT_EQ(FileSizeByFind(dir.File("lines")), 21);
  EXPECT_EQ(FileSizeByFind(dir.File("none")), 0);
}

#ifdef HARLOWEN_MANUAL_FOLDER
// The build puts the manual beside the program; a window's page opens at its own section.
TEST(FileUtils, ManualBesideTheProgramOpensAtAWindowsSection) {
  // HARLOWEN_MANUAL_FOLDER is set by the build and names the folder the manual is put in.
  const std::string folder = HARLOWEN_MANUAL_FOLDER;
  std::vector<std::string> opened;
  // The opener is replaced by a recorder, so no viewer starts. It returns true as a successful
  // opener would.
  auto open = [&](const std::string& target) {
    opened.push_back(target);
    return true;
  };
  std::vector<std::string> errors;
  auto error = [&](const std::string& message) { errors.push_back(message); };
  ASSERT_TRUE(ViewDocumentation("harlowen", folder, false, error, open));
  ASSERT_TRUE(ViewDocumentation("harlowen#config", folder, false, error, open));
  EXPECT_EQ(opened, (std::vector<std::string>{folder + "/harlowen.html",
                                              "file://" + folder + "/harlowen.html#config"}));
  EXPECT_TRUE(errors.empty());

  std::ifstream in(folder + "/harlowen.html");
  const std::string html((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // Each section a window links to must exist as an id in the page, or that window would open at
  // the top of the manual.
  for (const char* id : {"first-start", "main-window", "config", "newsgroups", "filter", "status",
                         "duplicates", "debug", "headers", "reader", "post", "xpat", "files",
                         "status-rows", "nothing-downloads"}) {
    EXPECT_NE(html.find(std::string("id=\"") + id + "\""), std::string::npos) << id;
  }
  // Every page has the stylesheet it links beside it.
  EXPECT_TRUE(std::filesystem::is_regular_file(folder + "/manual.css"));
  for (const char* page : {"harlowen.html", "harlowen_tutorial.html", "glimmerd.html", "glimmerd_tutorial.html"}) {
    std::ifstream file(folder + "/" + page);
    const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find("<link rel=\"stylesheet\" href=\"manual.css\">"), std::string::npos) << page;
  }
}
#endif

// Installed, the program sits in PREFIX/bin and its manuals in PREFIX/share/doc/harlowen.
TEST(FileUtils, DocumentationInTheInstalledDocFolder) {
  test::TempDir prefix;
  fs::create_directories(prefix.File("bin"));
  fs::create_directories(prefix.File("share/doc/harlowen"));
  prefix.Write("share/doc/harlowen/installed-manual.html", "<html></html>");
  // The first folder does not exist, so only the doc folder under the prefix, found from the bin
  // folder, can answer.
  EXPECT_EQ(FindDocumentation("installed-manual", "/nonexistent", prefix.File("bin")),
            prefix.File("share/doc/harlowen/installed-manual.html"));
  fs::remove(prefix.File("share/doc/harlowen/installed-manual.html"));
  // Once the page is removed the search finds nothing and returns an empty string.
  EXPECT_EQ(FindDocumentation("installed-manual", "/nonexistent", prefix.File("bin")), "");
}

// Found in the current folder, the manual is still named by its absolute path.
TEST(FileUtils, DocumentationInTheCurrentFolderHasAnAbsolutePath) {
  test::TempDir dir;
  dir.Write("current-manual.html", "<html></html>");
  // The current folder is saved so the chdir below can be undone before anything else is checked.
  const std::string before = CurrentFolder("");
  ASSERT_FALSE(before.empty());
  ASSERT_EQ(0, ::chdir(dir.path().c_str()));
  const std::string found = FindDocumentation("current-manual", "");
  // The test changes back before comparing, so a failed expectation does not leave later tests in
  // the temporary folder.
  ASSERT_EQ(0, ::chdir(before.c_str()));
  // Compared with the resolved absolute folder, so a relative or unresolved path would not match.
  EXPECT_EQ(found, fs::canonical(dir.path()).string() + "/current-manual.html");
}

TEST(FileUtils, DocumentationPageInAnAddress) {
  test::TempDir dir;
  dir.Write("my doc.html", "<html></html>");
  std::vector<std::string> opened;
  EXPECT_TRUE(ViewDocumentation("my doc#a", dir.path(), true, {}, [&](const std::string& target) {
    opened.push_back(target);
    return true;
  }));
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_EQ(opened[0].substr(0, 7), "file://");
  // The space in the page name is percent-encoded as %20 and the section is kept after the name.
  EXPECT_NE(opened[0].find("/my%20doc.html#a"), std::string::npos) << opened[0];
  // A page that is not there makes the call fail, even though this opener would report success.
  EXPECT_FALSE(ViewDocumentation("none#a", dir.path(), true, {}, [](const std::string&) { return true; }));
}

// What the desktop's opener answers: a handler found (xdg-open ends well or keeps running it),
// or none (xdg-open ends with a failure at once, or is not installed), which the caller says.
TEST(FileUtils, OpenUrlTellsWhenNothingCouldOpenTheTarget) {
  test::TempDir dir;
  const char* old = std::getenv("PATH");
  const std::string saved = old != nullptr ? old : "";
  struct Case {
    const char* what;
    const char* script;  // the body of a fake xdg-open; "" when there is none
    bool opened;
  };
  const Case cases[] = {
      {"a handler took it", "exit 0", true},
      {"no program for it", "echo 'xdg-open: no method available' >&2; exit 3", false},
      {"the handler runs in xdg-open (until released)",
       // Bounded, so a fake outliving its test cannot hold the runner's output open.
       "i=0; while [ $i -lt 200 ] && [ ! -e \"$(dirname \"$0\")/release\" ]; do sleep 0.05; i=$((i+1)); done; exit 3",
       true},
      {"no xdg-open at all", "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case has its own bin folder, named by its index. A fake still running from an earlier
    // case then cannot write into this case's folder.
    const std::string bin = dir.File(std::string("bin-") + std::to_string(&c - cases));
    fs::create_directory(bin);
    if (c.script[0] != '\0') {
      const std::string opener = bin + "/xdg-open";
      // Every fake first writes the argument it got to "asked", next to itself, and then runs the
      // case's script.
      std::ofstream(opener) << "#!/bin/sh\necho \"$1\" > \"$(dirname \"$0\")/asked\"\n" << c.script << "\n";
      // Owner permissions include execute, so the shell can run the fake.
      fs::permissions(opener, fs::perms::owner_all);
    }
    // Without a fake the folder is the whole path: the machine's own xdg-open must not run.
    ::setenv("PATH", (c.script[0] != '\0' ? bin + ":/usr/bin:/bin" : bin).c_str(), 1);
    EXPECT_EQ(OpenUrl("/some where/doc.html"), c.opened);
    ::setenv("PATH", saved.c_str(), 1);
    if (c.script[0] != '\0') {
      // The fake may still be running when OpenUrl returns, so its note is waited for rather than
      // read at once.
      EXPECT_TRUE(test::Eventually([&] { return fs::exists(bin + "/asked"); }));
      std::ifstream asked(bin + "/asked");
      std::string line;
      std::getline(asked, line);
      EXPECT_EQ(line, "/some where/doc.html");
    }
    // Written for every case; it lets the looping fake end well before its limit of 200 × 0.05 s =
    // 10 s.
    std::ofstream(bin + "/release") << "";
  }
}

}  // namespace
}  // namespace harlowen
