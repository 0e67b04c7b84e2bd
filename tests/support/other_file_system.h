#pragma once
// A temporary folder on another file system than the test's TempDir: under /dev/shm when that is
// another device, else on a tmpfs mounted for it (root only). Removed with what it holds.
#include <string>

namespace harlowen::test {

class OtherFileSystemDir {
 public:
  // `near`: a folder on the file system to differ from.
  explicit OtherFileSystemDir(const std::string& near);
  ~OtherFileSystemDir();
  OtherFileSystemDir(const OtherFileSystemDir&) = delete;
  OtherFileSystemDir& operator=(const OtherFileSystemDir&) = delete;
  // Empty when there is none; `why` then says why (for GTEST_SKIP).
  const std::string& path() const { return path_; }
  const std::string& why() const { return why_; }
  std::string File(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
  std::string why_;
  bool mounted_ = false;
};

}  // namespace harlowen::test
