// The headless download driver killed (SIGKILL) at several moments of a real INN2 download on
// 127.0.0.1, cut off by the server going away, or met by a download folder it cannot write,
// then run again in the same folder: every picture is there once, byte-identical, under its
// own name and recorded once; no "(1)" copy, no temporary file, and a third run has nothing
// to fetch.
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <linux/capability.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "news/download_test_support.h"
#include "news/inn_suite.h"
#include "support/cutting_relay.h"
#include "support/jpeg_maker.h"
#include "support/temp_dir.h"
#include "support/uuenview_posts.h"

namespace harlowen {
namespace {

using test::FilesUnder;
using test::InnSuite;

const char kGroup[] = "alt.binaries.pictures.kill";
// Folder mode 2 (the stored default) files the group's pictures here.
const char kGroupFolder[] = "kill/";

struct Posted {
  std::string name;
  std::string data;
};

std::vector<Posted>& PostedFiles() {
  static std::vector<Posted> files;
  return files;
}

struct DriverResult {
  bool killed = false;
  int exitCode = -1;
  std::vector<std::string> lines;
  std::string errors;
};

struct DriverHooks {
  // Kills the driver (SIGKILL) once this says so of a line it printed.
  std::function<bool(const std::string&)> killWhen;
  // Sees every line it printed, with its process id, before killWhen.
  std::function<void(const std::string&, pid_t)> onLine;
  // Run as root, the driver loses the capabilities that pass over file permissions, so a
  // folder's mode binds it as it binds a user.
  bool obeyPermissions = false;
  // Files it writes may not grow past this many bytes (0: no limit); a write past it fails
  // (EFBIG) as on a full disk.
  int64_t fileSizeLimit = 0;
};

// Runs the driver in `cwd` with `hooks`.
DriverResult RunDriver(const std::string& cwd, const std::vector<std::string>& args, const DriverHooks& hooks = {}) {
  const auto& killWhen = hooks.killWhen;
  DriverResult result;
  std::vector<std::string> argv{HARLOWEN_DOWNLOAD_DRIVER};
  argv.insert(argv.end(), args.begin(), args.end());
  std::vector<char*> cargv;
  for (auto& a : argv) cargv.push_back(a.data());
  cargv.push_back(nullptr);
  const std::string errPath = cwd + "/driver.err";
  int out[2];
  if (pipe2(out, O_CLOEXEC) != 0) return result;
  pid_t pid = fork();
  if (pid == 0) {
    if (hooks.obeyPermissions && geteuid() == 0) {
      for (int cap : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH, CAP_FOWNER})
        if (prctl(PR_CAPBSET_DROP, cap, 0, 0, 0) != 0) _exit(126);
    }
    if (hooks.fileSizeLimit > 0) {
      signal(SIGXFSZ, SIG_IGN);  // kept across exec: the write fails instead
      rlimit limit{static_cast<rlim_t>(hooks.fileSizeLimit), static_cast<rlim_t>(hooks.fileSizeLimit)};
      if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(126);
    }
    int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (chdir(cwd.c_str()) != 0 || err < 0 || dup2(out[1], 1) < 0 || dup2(err, 2) < 0) _exit(127);
    execv(cargv[0], cargv.data());
    _exit(127);
  }
  close(out[1]);
  if (pid < 0) {
    close(out[0]);
    return result;
  }
  FILE* in = fdopen(out[0], "r");
  char buffer[4096];
  while (in != nullptr && fgets(buffer, sizeof buffer, in) != nullptr) {
    std::string line(buffer);
    if (!line.empty() && line.back() == '\n') line.pop_back();
    result.lines.push_back(line);
    if (hooks.onLine) hooks.onLine(line, pid);
    if (!result.killed && killWhen && killWhen(line)) {
      kill(pid, SIGKILL);
      result.killed = true;
    }
  }
  if (in != nullptr) fclose(in);
  int status = 0;
  waitpid(pid, &status, 0);
  if (WIFEXITED(status)) result.exitCode = WEXITSTATUS(status);
  result.errors = test::ReadAll(errPath);
  unlink(errPath.c_str());
  return result;
}

// Kills at the first line that starts with `prefix` once `files` files were received.
std::function<bool(const std::string&)> AtLine(std::string prefix, int files) {
  return [prefix, files, received = 0](const std::string& line) mutable {
    if (line.rfind("received ", 0) == 0) ++received;
    return received >= files && line.rfind(prefix, 0) == 0;
  };
}

class DownloadKillInnThreads : public InnSuite {
 protected:
  static void SetUpTestSuite() {
    if (!StartServerForUuenview({kGroup})) return;
    PostedFiles().clear();
    struct Item {
      const char* name;
      char encoding;
      int lines;
    } items[] = {
        {"k_y1.jpg", 'y', 0},   {"k_ym1.jpg", 'y', 200}, {"k_uu.jpg", 'u', 0},   {"k_y2.jpg", 'y', 0},
        {"k_bm.jpg", 'b', 200}, {"k_y3.jpg", 'y', 0},    {"k_uum.jpg", 'u', 200}, {"k_ym2.jpg", 'y', 200},
        {"k_y4.jpg", 'y', 0},   {"k_xx.jpg", 'x', 0},
    };
    uint32_t seed = 7000;
    for (const auto& item : items) {
      test::JpegOptions options;
      options.width = 480;
      options.height = 360;
      options.quality = 95;
      options.seed = ++seed;
      test::UuenviewPost post;
      post.fileName = item.name;
      post.data = test::MakeJpeg(options);
      post.encoding = item.encoding;
      post.linesPerPart = item.lines;
      post.subject = std::string("kill test ") + item.name;
      post.group = kGroup;
      std::string error;
      auto articles = test::UuenviewArticles(post, &error);
      if (articles.empty()) ADD_FAILURE() << item.name << ": " << error;
      for (const auto& a : articles) {
        if (!Server()->PostArticle(a)) ADD_FAILURE() << Server()->Error();
      }
      PostedFiles().push_back({item.name, post.data});
    }
  }

  std::vector<std::string> Args(std::vector<std::string> extra = {}) {
    std::vector<std::string> args{"--server", inn().Address(), "--group", kGroup,       "--dir",
                                  "pictures",  "--connections", "3"};
    args.insert(args.end(), extra.begin(), extra.end());
    return args;
  }

  // Every picture once, byte-identical, under its own name; nothing else in the folder, and no
  // temporary file beside dup.lst or the settings.
  void ExpectEachPictureOnce(const test::TempDir& work) {
    auto files = FilesUnder(work.File("pictures"));
    for (const auto& posted : PostedFiles()) {
      auto it = files.find(kGroupFolder + posted.name);
      if (it == files.end()) {
        ADD_FAILURE() << posted.name << " is missing";
        continue;
      }
      EXPECT_TRUE(it->second == posted.data) << posted.name << " differs";
      files.erase(it);
    }
    for (const auto& [name, data] : files) ADD_FAILURE() << "left over: " << name << " (" << data.size() << " bytes)";
    for (const auto& [name, data] : FilesUnder(work.path()))
      EXPECT_EQ(std::string::npos, name.find(".tmp")) << "left over: " << name;
    const std::string list = "\n" + work.Read("dup.lst");
    for (const auto& posted : PostedFiles()) {
      const std::string start = "\n" + posted.name + "/";
      size_t at = list.find(start);
      EXPECT_NE(std::string::npos, at) << posted.name << " is not in dup.lst";
      if (at != std::string::npos) {
        EXPECT_EQ(std::string::npos, list.find(start, at + 1)) << posted.name << " twice";
      }
    }
  }
};

TEST_F(DownloadKillInnThreads, RerunAfterAKillEndsWithEachPictureOnce) {
  struct Moment {
    const char* what;
    std::vector<std::string> options;
    std::function<bool(const std::string&)> killWhen;
  } moments[] = {
      {"after the first received file", {}, AtLine("received ", 1)},
      {"after the fourth received file", {}, AtLine("received ", 4)},
      // The saver waits after each step, so the kill comes before the next one.
      {"between the two files of a save",
       {"--save-every", "20", "--trace-saves", "--save-pause", "300"},
       AtLine("save dup.lst", 2)},
      {"as a save begins", {"--save-every", "20", "--trace-saves", "--save-pause", "300"}, AtLine("save begin", 1)},
  };
  for (const auto& moment : moments) {
    SCOPED_TRACE(moment.what);
    test::TempDir work;
    DriverHooks hooks;
    hooks.killWhen = moment.killWhen;
    DriverResult cut = RunDriver(work.path(), Args(moment.options), hooks);
    std::string printed;
    for (const auto& line : cut.lines) printed += line + "\n";
    ASSERT_TRUE(cut.killed) << "the run ended before the moment came:\n" << printed << cut.errors;

    DriverResult rerun = RunDriver(work.path(), Args());
    ASSERT_EQ(0, rerun.exitCode) << rerun.errors;
    ExpectEachPictureOnce(work);

    // The pointers went to the store with the files: nothing is left to fetch.
    DriverResult again = RunDriver(work.path(), Args());
    ASSERT_EQ(0, again.exitCode) << again.errors;
    ASSERT_FALSE(again.lines.empty());
    EXPECT_EQ(0u, again.lines.back().rfind("downloaded 0 files", 0)) << again.lines.back();
    ExpectEachPictureOnce(work);
  }
}

// Lines of `result` that begin with `prefix`.
std::vector<std::string> LinesStarting(const DriverResult& result, const std::string& prefix) {
  std::vector<std::string> found;
  for (const auto& line : result.lines)
    if (line.rfind(prefix, 0) == 0) found.push_back(line);
  return found;
}

std::string Printed(const DriverResult& result) {
  std::string text;
  for (const auto& line : result.lines) text += line + "\n";
  return text + result.errors;
}

// A header transfer cut inside a multi-part post: the run says both that the headers were not
// all fetched and that the post's first parts wait, and the next run fetches everything.
TEST_F(DownloadKillInnThreads, AHeaderTransferCutInsideAPostIsSaidAsSuch) {
  const std::string overview = test::RawOverview(inn().Port(), kGroup, 1, 1000);
  ASSERT_FALSE(overview.empty());
  // The first post is k_y1.jpg, one part; the second, k_ym1.jpg, comes in several.
  test::CuttingRelay relay(inn().Port(), "xover", static_cast<int64_t>(test::OverviewLineEnd(overview, 2)) + 10);
  ASSERT_TRUE(relay.Start());
  test::TempDir work;
  DriverResult cut = RunDriver(work.path(), {"--server", relay.Address(), "--group", kGroup, "--dir", "pictures"});
  EXPECT_TRUE(relay.HasCut());
  EXPECT_EQ(1, cut.exitCode) << Printed(cut);
  EXPECT_NE(std::string::npos, cut.errors.find("not everything new was fetched: the headers were not all fetched; "))
      << cut.errors;
  EXPECT_NE(std::string::npos, cut.errors.find("still coming in wait")) << cut.errors;

  DriverResult rerun = RunDriver(work.path(), Args());
  ASSERT_EQ(0, rerun.exitCode) << Printed(rerun);
  ExpectEachPictureOnce(work);
}

TEST_F(DownloadKillInnThreads, ServerGoneMidRunLeavesTheRestForTheNextRun) {
  test::TempDir work;
  bool halted = false;
  // Whatever happens, the server is back for the tests after this one.
  struct Back {
    test::InnServer& inn;
    ~Back() { inn.Resume(); }
  } back{inn()};
  DriverHooks hooks;
  hooks.onLine = [&](const std::string& line, pid_t pid) {
    if (halted || line.rfind("received ", 0) != 0) return;
    // Frozen while the server goes, so that it cannot finish meanwhile.
    kill(pid, SIGSTOP);
    inn().Halt();
    kill(pid, SIGCONT);
    halted = true;
  };
  DriverResult cut = RunDriver(work.path(), Args(), hooks);
  ASSERT_TRUE(halted) << Printed(cut);
  // A file is reported once it is durable, while the workers go on fetching: on a loaded
  // machine every article may already be in when the first report comes, and the run then
  // rightly ends whole.
  if (LinesStarting(cut, "received ").size() < PostedFiles().size()) {
    // Not everything new came in: the exit code says so.
    EXPECT_EQ(1, cut.exitCode) << Printed(cut);
    EXPECT_NE(std::string::npos, cut.errors.find("not everything new was fetched")) << cut.errors;
  } else {
    EXPECT_EQ(0, cut.exitCode) << Printed(cut);
  }
  ASSERT_TRUE(inn().Resume()) << inn().Error();

  DriverResult rerun = RunDriver(work.path(), Args());
  ASSERT_EQ(0, rerun.exitCode) << Printed(rerun);
  ExpectEachPictureOnce(work);
  DriverResult again = RunDriver(work.path(), Args());
  ASSERT_EQ(0, again.exitCode) << Printed(again);
  EXPECT_EQ(0u, again.lines.back().rfind("downloaded 0 files", 0)) << again.lines.back();
}

TEST_F(DownloadKillInnThreads, UnwritableFolderStopsOnceThenAWritableOneGetsEverything) {
  enum class Block { kReadOnly, kPlainFile, kFull };
  struct Case {
    const char* what;
    const char* reason;
    Block block;
  } cases[] = {
      {"a read-only download folder", "cannot be written (Permission denied)", Block::kReadOnly},
      {"a download folder that is a plain file", "cannot be used (Not a directory)", Block::kPlainFile},
      // Every picture is larger: the first write past the limit fails as on a full disk.
      {"files that cannot grow (a full disk)", "cannot be written (File too large)", Block::kFull},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    test::TempDir work;
    const std::string pictures = work.File("pictures");
    if (c.block == Block::kPlainFile) {
      work.Write("pictures", "not a folder");
    } else {
      ASSERT_EQ(0, mkdir(pictures.c_str(), c.block == Block::kReadOnly ? 0555 : 0755));
    }
    DriverHooks hooks;
    hooks.obeyPermissions = true;
    hooks.fileSizeLimit = c.block == Block::kFull ? 20000 : 0;
    DriverResult refused = RunDriver(work.path(), Args(), hooks);
    EXPECT_EQ(1, refused.exitCode) << Printed(refused);
    // One message names the folder and the reason; no file, no record.
    auto errors = LinesStarting(refused, "error ");
    ASSERT_EQ(1u, errors.size()) << Printed(refused);
    EXPECT_NE(std::string::npos, errors[0].find("the download folder pictures/" + std::string(kGroupFolder) + " " +
                                                c.reason))
        << errors[0];
    EXPECT_TRUE(LinesStarting(refused, "received ").empty()) << Printed(refused);
    // No row per post; a picture cut short is named, deleted, in a row of its own.
    auto logs = LinesStarting(refused, "log ");
    if (c.block == Block::kFull) {
      EXPECT_FALSE(logs.empty()) << Printed(refused);
    } else {
      EXPECT_TRUE(logs.empty()) << Printed(refused);
    }
    for (const auto& log : logs) {
      const size_t deleted = log.find(": Deleted ");
      EXPECT_NE(std::string::npos, deleted) << log;
      EXPECT_NE(std::string::npos, log.find(": not properly terminated", deleted)) << log;
    }
    if (c.block != Block::kPlainFile) {
      EXPECT_TRUE(FilesUnder(pictures).empty());
    }
    const std::string list = work.Read("dup.lst");
    for (const auto& posted : PostedFiles())
      EXPECT_EQ(std::string::npos, list.find(posted.name)) << posted.name << " was recorded";

    if (c.block == Block::kPlainFile) {
      ASSERT_EQ(0, unlink(pictures.c_str()));
      ASSERT_EQ(0, mkdir(pictures.c_str(), 0755));
    }
    ASSERT_EQ(0, chmod(pictures.c_str(), 0755));
    hooks.fileSizeLimit = 0;
    DriverResult rerun = RunDriver(work.path(), Args(), hooks);
    ASSERT_EQ(0, rerun.exitCode) << Printed(rerun);
    ExpectEachPictureOnce(work);
  }
}

}  // namespace
}  // namespace harlowen
