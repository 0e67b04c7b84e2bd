/*
 * Makes one folder per process, fuzz_<name>.<pid>.XXXXXX under TMPDIR or /tmp, on the first call;
 * a function-local static Folder removes its tree at exit.
 */
#include "temp_folder.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "support/ended_folders.h"

namespace harlowen::fuzz {

namespace {

struct Folder {
  std::string path;
  ~Folder() { test::RemoveFolderTree(path); }
};

}  // namespace

const std::string& TempFolder(const char* name) {
  // Only the first call's name counts: later calls return the same path whatever name they pass.
  static const Folder folder = [name] {
    const char* env = std::getenv("TMPDIR");
    const std::string base = env != nullptr && *env != '\0' ? env : "/tmp";
    const std::string prefix = std::string("fuzz_") + name + ".";
    test::RemoveEndedProcessFolders(base, prefix);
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
