#include "temp_folder.h"

#include <dirent.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace harlowen::fuzz {

namespace {

struct Folder {
  std::string path;
  ~Folder() {
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
  }
};

// Folders "<prefix><pid>.XXXXXX" of ours whose process is gone (a crash ends a run without
// its exit handlers).
void RemoveLeftFolders(const std::string& base, const std::string& prefix) {
  DIR* dir = ::opendir(base.c_str());
  if (dir == nullptr) return;
  while (const dirent* e = ::readdir(dir)) {
    const std::string name = e->d_name;
    if (name.compare(0, prefix.size(), prefix) != 0) continue;
    char* end = nullptr;
    const long pid = std::strtol(name.c_str() + prefix.size(), &end, 10);
    if (pid <= 0 || end == name.c_str() + prefix.size() || *end != '.') continue;
    if (::kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH) continue;
    const std::string path = base + "/" + name;
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) continue;
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
  }
  ::closedir(dir);
}

}  // namespace

const std::string& TempFolder(const char* name) {
  static const Folder folder = [name] {
    const char* env = std::getenv("TMPDIR");
    const std::string base = env != nullptr && *env != '\0' ? env : "/tmp";
    const std::string prefix = std::string("fuzz_") + name + ".";
    RemoveLeftFolders(base, prefix);
    std::string pattern = base + "/" + prefix + std::to_string(::getpid()) + ".XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) {
      std::perror(pattern.c_str());
      std::abort();
    }
    return Folder{pattern};
  }();
  return folder.path;
}

}  // namespace harlowen::fuzz
