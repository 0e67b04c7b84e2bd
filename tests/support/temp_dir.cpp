/*
 * Makes each TempDir a folder under TMPDIR, or /tmp when TMPDIR is unset or empty, named with the
 * prefix, the process id and a suffix that mkdtemp picks. The process id lets
 * RemoveEndedTestFolders tell which folders belong to ended processes. The destructor removes the
 * whole tree.
 */
#include "support/temp_dir.h"

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "support/ended_folders.h"

namespace harlowen::test {

namespace {
constexpr const char* kPrefix = "harlowen-test-";
}  // namespace

void RemoveEndedTestFolders(const std::string& base) { RemoveEndedProcessFolders(base, kPrefix); }

TempDir::TempDir() {
  const char* env = std::getenv("TMPDIR");
  const std::string base = env && *env ? env : "/tmp";
  // A function-local static, so the sweep runs once per process, at the first TempDir and before
  // its own folder exists.
  static const bool swept = (RemoveEndedTestFolders(base), true);
  (void)swept;
  std::string templ = base + "/" + kPrefix + std::to_string(::getpid()) + ".XXXXXX";
  // mkdtemp fills in the XXXXXX of `templ` in place.
  if (mkdtemp(templ.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = templ;
}

TempDir::~TempDir() { RemoveFolderTree(path_); }

void TempDir::Write(const std::string& name, const std::string& bytes) const {
  // Truncates any earlier file; write failures go unreported.
  std::ofstream out(File(name), std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string TempDir::Read(const std::string& name) const {
  std::ifstream in(File(name), std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

}  // namespace harlowen::test
