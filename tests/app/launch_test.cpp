// The steps before start-up, on the real program: --help, --version and a start with no display
// end at once without a display; --workspace chooses where the program's files go.
#include "app/launch.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "harlowen_version.h"
#include "support/eventually.h"
#include "support/temp_dir.h"

namespace harlowen {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::string Contents(const std::string& path) {
  std::ifstream in(path);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(Launch, WorkspaceFolder) {
  test::TempDir dir;
  struct Case {
    const char* what;
    const char* file;  // put in the current folder first
    const char* home;
    bool stays;
  };
  const Case cases[] = {
      {"an empty folder", nullptr, "/h", false},
      {"a folder with other files", "notes.txt", "/h", false},
      {"dup.lst", "dup.lst", "/h", true},
      {"newsrc.lst", "newsrc.lst", "/h", true},
      {"crc.lst", "crc.lst", "/h", true},
      {"no home", nullptr, "", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string current = dir.File(c.what);
    fs::create_directory(current);
    if (c.file != nullptr) std::ofstream(current + "/" + c.file) << "x";
    EXPECT_EQ(WorkspaceFolder(current, c.home), c.stays ? current : std::string(c.home) + "/Harlowen");
  }
}

#ifdef HARLOWEN_PROGRAM
struct ProgramRun {
  pid_t pid = -1;
  std::string out, err;
  int Wait() {
    int status = 0;
    if (!test::Eventually([&] { return waitpid(pid, &status, WNOHANG) == pid; }, 60s)) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      return -1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
};

// The real program in `folder` with `env` set (an empty value unsets) and no display.
ProgramRun Start(const std::string& folder, const std::vector<const char*>& args, const std::map<std::string, std::string>& env) {
  ProgramRun run;
  run.out = folder + "/../stdout.txt";
  run.err = folder + "/../stderr.txt";
  run.pid = fork();
  if (run.pid == 0) {
    if (chdir(folder.c_str()) != 0) _exit(120);
    const int out = open(run.out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int err = open(run.err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (out < 0 || err < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0) _exit(122);
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) unsetenv(name);
    for (const auto& [name, value] : env) setenv(name.c_str(), value.c_str(), 1);
    std::vector<const char*> argv{HARLOWEN_PROGRAM};
    argv.insert(argv.end(), args.begin(), args.end());
    argv.push_back(nullptr);
    execv(HARLOWEN_PROGRAM, const_cast<char* const*>(argv.data()));
    _exit(121);
  }
  return run;
}

// Nothing here needs a display, and nothing is written: the program ends before its engine.
TEST(Launch, RealProgramAnswersWithoutADisplay) {
  test::TempDir dir;
  const std::string start = dir.File("start");
  fs::create_directories(start);
  const std::map<std::string, std::string> env{{"HOME", dir.File("home")}, {"XDG_CONFIG_HOME", dir.File("config")}};
  struct Case {
    std::vector<const char*> args;
    int code;
    std::vector<std::string> out;  // each found on stdout
    std::string err;               // all of stderr
  };
  const Case cases[] = {
      {{"--help"}, 0, {"Usage: harlowen [-autostart] [-regkey KEY] [-h] [--workspace]\n", "\n  -h ", "--version",
                       "QT_QPA_PLATFORM=offscreen harlowen -autostart\n"}, ""},
      {{"-autostart", "--version"}, 0, {"harlowen " HARLOWEN_VERSION "\n"}, ""},
      {{}, 1, {}, "harlowen: no display to show windows on (DISPLAY and WAYLAND_DISPLAY are not set); "
                  "to run without one: QT_QPA_PLATFORM=offscreen harlowen -autostart\n"},
      {{"-autostart", "--workspace"}, 1, {}, "harlowen: no display"},
      // The argument after -regkey is the key name, whatever it says.
      {{"-regkey", "--help"}, 1, {}, "harlowen: no display"},
      {{"-REGKEY", "--version", "-autostart"}, 1, {}, "harlowen: no display"},
      {{"-regkey", "-regkey", "--version"}, 0, {"harlowen " HARLOWEN_VERSION "\n"}, ""},
  };
  for (const Case& c : cases) {
    std::string trace = "arguments:";
    for (const char* arg : c.args) trace += std::string(" ") + arg;
    SCOPED_TRACE(trace);
    ProgramRun run = Start(start, c.args, env);
    EXPECT_EQ(run.Wait(), c.code);
    const std::string out = Contents(run.out);
    for (const auto& text : c.out) EXPECT_NE(out.find(text), std::string::npos) << out;
    if (c.out.empty()) {
      EXPECT_EQ(out, "");
    }
    EXPECT_EQ(Contents(run.err).substr(0, c.err.empty() ? std::string::npos : c.err.size()), c.err);
  }
  EXPECT_TRUE(fs::is_empty(start));
  EXPECT_FALSE(fs::exists(dir.File("home")));
  EXPECT_FALSE(fs::exists(dir.File("config")));
}

// --workspace keeps the files in ~/Harlowen, made when missing, unless the start folder already
// holds them; the option itself reaches neither Qt nor the engine.
TEST(Launch, RealProgramKeepsItsFilesInItsWorkspace) {
  struct Case {
    const char* what;
    bool startHoldsFiles;
    std::vector<const char*> args;
    bool staysInStart;
  };
  const Case cases[] = {
      {"a fresh start folder", false, {"-autostart", "--workspace"}, false},
      {"a start folder with newsrc.lst", true, {"-autostart", "--workspace"}, true},
      {"--workspace as -regkey's key name", false, {"-autostart", "-regkey", "--workspace"}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    test::TempDir dir;
    const std::string start = dir.File("start");
    fs::create_directories(start);
    fs::create_directories(dir.File("home"));
    if (c.startHoldsFiles) std::ofstream(start + "/newsrc.lst") << "";
    const std::string files = c.staysInStart ? start : dir.File("home/Harlowen");
    ProgramRun run = Start(start, c.args,
                    {{"HOME", dir.File("home")}, {"XDG_CONFIG_HOME", dir.File("config")}, {"QT_QPA_PLATFORM", "offscreen"}});
    // The download saves dup.lst soon after it starts, and SIGTERM then ends it as Quit does.
    ASSERT_TRUE(test::Eventually([&] { return fs::exists(files + "/dup.lst"); }, 60s)) << Contents(run.err);
    kill(run.pid, SIGTERM);
    EXPECT_EQ(run.Wait(), 0) << Contents(run.err);
    EXPECT_EQ(fs::exists(start + "/dup.lst"), c.staysInStart);
    EXPECT_EQ(fs::exists(dir.File("home/Harlowen")), !c.staysInStart);
    EXPECT_EQ(Contents(run.err).find("--workspace"), std::string::npos);
  }
}
#endif

}  // namespace
}  // namespace harlowen
