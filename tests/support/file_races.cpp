/*
 * Test helpers that put a new file object in place by writing a sibling temporary and renaming it
 * over the target, read a file whole, and switch the file utilities' rename limits on for one
 * scope.
 */
#include "support/file_races.h"

#include <gtest/gtest.h>

#include <cstdio>

#include "platform/file_utils.h"

namespace harlowen::test {

void Arrive(const std::string& path, const std::string& bytes) {
  // Beside the target, so the rename stays in one folder and replaces the target in one step; an
  // older ".arriving" file is truncated.
  const std::string fresh = path + ".arriving";
  FILE* f = std::fopen(fresh.c_str(), "wb");
  ASSERT_NE(f, nullptr) << fresh;
  std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
  ASSERT_EQ(std::rename(fresh.c_str(), path.c_str()), 0) << path;
}

std::string ReadFile(const std::string& path) {
  std::string text;
  FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) return "(none)";
  char buffer[4096];
  for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, f)) > 0;) text.append(buffer, n);
  std::fclose(f);
  return text;
}

RenameLimits::RenameLimits(bool noFlags, bool noLinks) { SetRenameLimitsForTests(noFlags, noLinks); }

// Switches both limits off on leaving, whatever they were before the constructor ran.
RenameLimits::~RenameLimits() { SetRenameLimitsForTests(false, false); }

}  // namespace harlowen::test
