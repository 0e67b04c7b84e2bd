#pragma once
// What the program does before its engine and windows: answers --help and --version, ends with
// one line when there is no display to show windows on, and moves into its workspace folder
// when asked to (the desktop entry and scripts/run ask).
#include <optional>
#include <string>

namespace harlowen {

// The usage: the options the program takes, and the manual's path when one was found.
std::string UsageText(const std::string& manual);

// The folder --workspace starts in: `current` when it already holds the program's files
// (dup.lst, newsrc.lst or crc.lst), else `home`/Harlowen; `current` when there is no home.
std::string WorkspaceFolder(const std::string& current, const std::string& home);

// The steps before start-up, on the arguments after the program name. Answers the exit code
// when the program ends here; otherwise takes its own options out of argv (and argc), so
// neither Qt nor the engine sees them.
std::optional<int> LaunchStep(int& argc, char** argv);

}  // namespace harlowen
