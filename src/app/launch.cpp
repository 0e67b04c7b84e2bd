/*
 * Runs the steps before Qt and the engine start: --help and --version print and return 0, a
 * missing display returns 1 with a one-line hint, and --workspace is taken out of argv before the
 * move into the workspace folder. An argument counts as an option only where OptionPlaces marks
 * it, so the value after -regkey is never read as one. UsageText builds the help from the engine's
 * option table followed by this file's own.
 */
#include "app/launch.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <span>
#include <vector>

#include "articles/config.h"
#include "harlowen_version.h"
#include "platform/ascii.h"
#include "platform/file_utils.h"

namespace harlowen {

namespace {

constexpr std::string_view kWorkspace = "--workspace";
constexpr CommandLineOptionHelp kLaunchOptions[] = {
    {kWorkspace, "", "start in ~/Harlowen (made when missing), or stay where Harlowen's files are"},
    {"--help", "", "print this text and end"},
    {"--version", "", "print the version and end"},
};
constexpr const char* kHeadless = "QT_QPA_PLATFORM=offscreen harlowen -autostart";

bool Set(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr && value[0] != '\0';
}

// Whether Qt can start (without one it aborts): a platform named (QT_QPA_PLATFORM or -platform)
// or a display to reach.
bool HaveDisplay(const std::vector<std::string>& args) {
  if (Set("QT_QPA_PLATFORM") || Set("DISPLAY") || Set("WAYLAND_DISPLAY")) return true;
  return std::find(args.begin(), args.end(), "-platform") != args.end();
}

// Which of `args` stand as options: the one after "-regkey" is its key name, whatever it says.
std::vector<bool> OptionPlaces(const std::vector<std::string>& args) {
  std::vector<bool> option(args.size(), true);
  for (size_t i = 0; i < args.size(); ++i) {
    // The option name is compared without case and the value's place is skipped, so "-regkey
    // --help" gives {true, false} and prints no help; a -regkey with nothing after it stays an
    // option.
    if (EqualsNoCase(args[i], kOptionRegKey) && i + 1 < args.size()) option[++i] = false;
  }
  return option;
}

}  // namespace

std::string UsageText(const std::string& manual) {
  std::string synopsis = "Usage: harlowen";
  std::string lines;
  auto add = [&](const CommandLineOptionHelp& o, bool inSynopsis) {
    const std::string named = std::string(o.name) + (o.argument.empty() ? "" : " " + std::string(o.argument));
    if (inSynopsis) synopsis += " [" + named + "]";
    // Pads to column 14: "--version" (9 characters) gets 5 spaces; names of 14 characters or more
    // get one.
    lines += "  " + named + std::string(named.size() < 14 ? 14 - named.size() : 1, ' ') + std::string(o.help) + "\n";
  };
  for (const auto& o : kCommandLineOptions) add(o, true);
  add(kLaunchOptions[0], true);
  // --help and --version stay out of the synopsis, whose second line already names them.
  for (const auto& o : std::span(kLaunchOptions).subspan(1)) add(o, false);
  std::string text = synopsis + "\n       harlowen --help | --version\n\n" + lines +
                     "\nWithout a display, run it on Qt's offscreen platform:\n  " + kHeadless + "\n";
  if (!manual.empty()) text += "\nThe manual: " + manual + "\n";
  return text;
}

std::string WorkspaceFolder(const std::string& current, const std::string& home) {
  if (home.empty()) return current;
  for (const char* file : {"dup.lst", "newsrc.lst", "crc.lst"}) {
    if (FileExists(JoinPath(current, file))) return current;
  }
  return JoinPath(home, "Harlowen");
}

std::optional<int> LaunchStep(int& argc, char** argv) {
  // argv[0] is left out, so args[i] is argv[i + 1].
  const std::vector<std::string> args(argv + 1, argv + argc);
  const std::vector<bool> isOption = OptionPlaces(args);
  auto given = [&](std::string_view option) {
    for (size_t i = 0; i < args.size(); ++i) {
      if (isOption[i] && args[i] == option) return true;
    }
    return false;
  };
  if (given("--help")) {
    std::fputs(UsageText(FindDocumentation("harlowen", "")).c_str(), stdout);
    return 0;
  }
  if (given("--version")) {
    std::printf("harlowen %s\n", HARLOWEN_VERSION);
    return 0;
  }
  // Checked after --help and --version, so those answer without a display.
  if (!HaveDisplay(args)) {
    std::fprintf(stderr, "harlowen: no display to show windows on (DISPLAY and WAYLAND_DISPLAY are not set); "
                         "to run without one: %s\n", kHeadless);
    return 1;
  }
  if (given(kWorkspace)) {
    int kept = 1;
    for (size_t i = 0; i < args.size(); ++i) {
      // kept starts at 1 to keep argv[0]; "harlowen --workspace -autostart" becomes argc 2, argv
      // {harlowen, -autostart}.
      if (!isOption[i] || args[i] != kWorkspace) argv[kept++] = argv[i + 1];
    }
    argc = kept;
    // Keeps the null after the last argument that argv has on entry.
    argv[argc] = nullptr;
    const char* home = std::getenv("HOME");
    const std::string folder = WorkspaceFolder(CurrentFolder("."), home != nullptr ? home : "");
    // A workspace that cannot be made leaves the program where it was started.
    if ((::mkdir(folder.c_str(), 0755) != 0 && errno != EEXIST) || ::chdir(folder.c_str()) != 0) {
      // errno here is that of whichever call failed, mkdir or chdir.
      std::fprintf(stderr, "harlowen: cannot use %s (%s); the files stay in the current folder\n", folder.c_str(),
                   std::strerror(errno));
    }
  }
  return std::nullopt;
}

}  // namespace harlowen
