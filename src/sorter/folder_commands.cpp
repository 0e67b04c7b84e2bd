/*
 * Creates and deletes folders for the folder commands, answering a FolderResult and handing the
 * failing errno back through `error`. A deleted link is unlinked as itself; a real folder is
 * refused when it resolves to root, the home folder or one of its ancestors, and is otherwise
 * removed with rmdir.
 */
#include "sorter/folder_commands.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>

#include "platform/file_utils.h"

namespace harlowen {

namespace {

std::string RealPath(const std::string& path) {
  char buffer[PATH_MAX];
  // A path that cannot be resolved, for example a missing one, is compared as given.
  if (::realpath(path.c_str(), buffer) == nullptr) return path;
  return buffer;
}

std::string WithoutTrailingSlash(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

}  // namespace

FolderResult CreateFolderIn(const std::string& parent, const std::string& name, int* error) {
  const std::string path = JoinPath(parent, name);
  if (::mkdir(path.c_str(), 0777) == 0) return FolderResult::kDone;
  // Saved first, before anything else can change errno.
  const int saved = errno;
  if (error != nullptr) *error = saved;
  return saved == EEXIST ? FolderResult::kExists : FolderResult::kFailed;
}

bool FolderIsProtected(const std::string& folder) {
  struct stat st;
  // A link is removed as a link: whatever it names stays, so it is never refused for that.
  if (::lstat(folder.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) return false;
  const std::string real = WithoutTrailingSlash(RealPath(folder));
  if (real.empty() || real == "/") return true;
  const char* home = std::getenv("HOME");
  // Without an absolute HOME, only root is protected.
  if (home == nullptr || home[0] != '/') return false;
  const std::string realHome = WithoutTrailingSlash(RealPath(home));
  // The appended slash stops "/ho" from matching "/home/u"; "/home" against home "/home/u" is
  // protected.
  return realHome == real || realHome.rfind(real + "/", 0) == 0;
}

FolderResult DeleteFolderEntry(const std::string& folder, int* error) {
  struct stat st;
  if (::lstat(folder.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
    if (::unlink(folder.c_str()) == 0) return FolderResult::kDone;
  } else {
    if (FolderIsProtected(folder)) return FolderResult::kRefused;
    if (::rmdir(folder.c_str()) == 0) return FolderResult::kDone;
  }
  const int saved = errno;
  if (error != nullptr) *error = saved;
  // A non-empty folder may fail with either ENOTEMPTY or EEXIST, so both map to kNotEmpty.
  return saved == ENOTEMPTY || saved == EEXIST ? FolderResult::kNotEmpty : FolderResult::kFailed;
}

std::string ClimbToExistingFolder(std::string folder) {
  folder = WithoutTrailingSlash(folder);
  while (!IsDirectory(folder)) {
    const std::string parent = ParentFolder(folder);
    // When ParentFolder gives nothing shorter, or ".", there is nothing left to climb, and root is
    // answered.
    if (parent.size() >= folder.size() || parent == ".") return "/";
    folder = parent;
  }
  return folder;
}

}  // namespace harlowen
