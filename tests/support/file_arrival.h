#pragma once
// Files that other programs put in place while ours works on them.
#include <string>

namespace harlowen::test {

// Writes a new file object at `path` (another inode than what was there), renamed over whatever
// is there, as a program that saves or moves a picture there does.
void Arrive(const std::string& path, const std::string& bytes);
// The bytes of the file at `path`, or "(none)" when it cannot be read.
std::string ReadFile(const std::string& path);

}  // namespace harlowen::test
