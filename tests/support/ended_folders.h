#pragma once
// Folders "<prefix><pid>.XXXXXX" a test or fuzz program makes for itself under a temporary folder.
// A run that a sanitizer or a signal ends leaves its own: the next run removes them. The fuzz
// targets and the benchmarks build this too (no GoogleTest here).
#include <string>

namespace harlowen::test {

// Removes `path` with everything in it, read-only folders included.
void RemoveFolderTree(const std::string& path);

// Removes the folders of ours under `base` named "<prefix><pid>." and more whose process has ended.
void RemoveEndedProcessFolders(const std::string& base, const std::string& prefix);

}  // namespace harlowen::test
