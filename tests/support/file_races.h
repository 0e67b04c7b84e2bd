#pragma once
// Files that other programs put in place while ours works on them, and file systems that lack
// what ours relies on.
#include <string>

namespace harlowen::test {

// Writes a new file object at `path` (another inode than what was there), renamed over whatever
// is there, as a program that saves or moves a picture there does.
void Arrive(const std::string& path, const std::string& bytes);
// The bytes of the file at `path`, or "(none)" when it cannot be read.
std::string ReadFile(const std::string& path);

// Renames as where the file system has no renameat2 flags (and no hard links) until the end of
// the scope (SetRenameLimitsForTests).
class RenameLimits {
 public:
  RenameLimits(bool noFlags, bool noLinks);
  ~RenameLimits();
  RenameLimits(const RenameLimits&) = delete;
  RenameLimits& operator=(const RenameLimits&) = delete;
};

}  // namespace harlowen::test
