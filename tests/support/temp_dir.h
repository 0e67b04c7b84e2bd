#pragma once
// A temporary folder removed with everything in it when the test ends.
#include <string>

namespace harlowen::test {

// Removes the folders TempDir made under `base` for processes that have ended: a test stopped by
// a sanitizer or a signal leaves its own. The first TempDir of each process does so under TMPDIR.
void RemoveEndedTestFolders(const std::string& base);

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  // path() + "/" + name
  std::string File(const std::string& name) const { return path_ + "/" + name; }
  void Write(const std::string& name, const std::string& bytes) const;
  std::string Read(const std::string& name) const;

 private:
  std::string path_;
};

}  // namespace harlowen::test
