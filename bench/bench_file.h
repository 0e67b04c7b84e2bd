#pragma once
// A file of bytes made once for the benchmarks, in /tmp, removed at exit.
#include <stdlib.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <utility>

class BenchFile {
 public:
  // `suffix` names the format for the loaders that choose by extension (".bmp"; "" for JPEG).
  BenchFile(std::string bytes, const std::string& suffix) : bytes_(std::move(bytes)) {
    std::string templ = "/tmp/harlowen-bench-XXXXXX" + suffix;
    int fd = mkstemps(templ.data(), static_cast<int>(suffix.size()));
    path_ = templ;
    if (fd < 0 || write(fd, bytes_.data(), bytes_.size()) != static_cast<ssize_t>(bytes_.size()))
      std::abort();
    close(fd);
  }
  ~BenchFile() { unlink(path_.c_str()); }
  BenchFile(const BenchFile&) = delete;
  BenchFile& operator=(const BenchFile&) = delete;
  const std::string& path() const { return path_; }
  const std::string& bytes() const { return bytes_; }

 private:
  std::string bytes_;
  std::string path_;
};
