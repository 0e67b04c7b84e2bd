/*
 * Makes a scratch folder whose st_dev differs from a given folder's, so tests can cross file
 * systems. The constructor tries a folder in /dev/shm first. Otherwise it mounts a small tmpfs on
 * a new folder next to `near`. The destructor undoes whichever path was taken.
 */
#include "support/other_file_system.h"

#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>

namespace harlowen::test {

namespace {

// False when either stat fails, so a missing path never counts as another device.
bool OnAnotherDevice(const std::string& a, const std::string& b) {
  struct stat sa, sb;
  return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && sa.st_dev != sb.st_dev;
}

std::string MakeFolder(const std::string& base) {
  std::string templ = base + "/harlowen-otherfs-XXXXXX";
  return ::mkdtemp(templ.data()) != nullptr ? templ : std::string();
}

}  // namespace

OtherFileSystemDir::OtherFileSystemDir(const std::string& near) {
  if (::access("/dev/shm", W_OK) == 0 && OnAnotherDevice(near, "/dev/shm")) {
    path_ = MakeFolder("/dev/shm");
    if (path_.empty()) why_ = std::string("cannot make a folder in /dev/shm: ") + std::strerror(errno);
    return;
  }
  std::string folder = MakeFolder(near);
  if (folder.empty()) {
    why_ = std::string("cannot make a folder: ") + std::strerror(errno);
    return;
  }
  // The tmpfs is capped at 8 MiB and readable only by its owner. On failure the empty folder is
  // removed again so nothing is left behind.
  if (::mount("tmpfs", folder.c_str(), "tmpfs", 0, "size=8m,mode=0700") != 0) {
    why_ = std::string("/dev/shm is on the test folder's file system and a tmpfs cannot be mounted: ") +
           std::strerror(errno);
    ::rmdir(folder.c_str());
    return;
  }
  path_ = folder;
  mounted_ = true;
}

OtherFileSystemDir::~OtherFileSystemDir() {
  if (path_.empty()) return;
  std::error_code ec;
  // A detached unmount discards the tmpfs contents even while files are open. The rmdir in
  // remove_all then finds the mount point empty.
  if (mounted_) {
    ::umount2(path_.c_str(), MNT_DETACH);
  } else {
    // The /dev/shm folder is not ours to unmount, so its entries are deleted one by one.
    for (const auto& entry : std::filesystem::directory_iterator(path_, ec))
      std::filesystem::remove_all(entry.path(), ec);
  }
  std::filesystem::remove_all(path_, ec);
}

}  // namespace harlowen::test
