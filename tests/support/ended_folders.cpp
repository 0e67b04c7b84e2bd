/*
 * Clears up folders that runs which ended early left behind. RemoveEndedProcessFolders scans
 * `base` for names of the form prefix, a process number, then a dot. It leaves a folder alone when
 * that process still exists or when the folder is not a directory owned by this user. Otherwise it
 * hands the folder to RemoveFolderTree, which first makes every directory in the tree writable so
 * that remove_all can delete what is inside.
 */
#include "support/ended_folders.h"

#include <dirent.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace harlowen::test {

void RemoveFolderTree(const std::string& path) {
  std::error_code ec;
  // Tests may leave read-only folders behind; make them writable so removal works.
  for (auto it = std::filesystem::recursive_directory_iterator(path, ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    // Symlinked directories are skipped, so the permissions of folders outside the tree are never
    // changed.
    if (it->is_directory(ec) && !it->is_symlink(ec))
      std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                   std::filesystem::perm_options::add, ec);
  }
  std::filesystem::remove_all(path, ec);
}

void RemoveEndedProcessFolders(const std::string& base, const std::string& prefix) {
  DIR* dir = ::opendir(base.c_str());
  if (dir == nullptr) return;
  while (const dirent* e = ::readdir(dir)) {
    const std::string name = e->d_name;
    if (name.compare(0, prefix.size(), prefix) != 0) continue;
    char* end = nullptr;
    const long pid = std::strtol(name.c_str() + prefix.size(), &end, 10);
    // Example with prefix "t_": "t_1234.ab" gives 1234 and is kept; "t_.x" (no digits) and "t_12x"
    // (no dot after the number) are skipped.
    if (pid <= 0 || end == name.c_str() + prefix.size() || *end != '.') continue;
    // Signal 0 only checks that the process exists. Only ESRCH means it is gone; EPERM means it
    // exists under another user.
    if (::kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH) continue;
    const std::string path = base + "/" + name;
    struct stat st;
    // lstat does not follow a symlink, so a link named like a folder is never removed through.
    if (::lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) continue;
    RemoveFolderTree(path);
  }
  ::closedir(dir);
}

}  // namespace harlowen::test
