#include "platform/start_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>

#include "platform/ascii.h"
#include "platform/file_utils.h"

namespace harlowen {

namespace {

// Locks this process holds, by path. flock() refuses a second open of the same file even within
// one process, so a second start-up in it must find the first's descriptor here.
struct HeldLocks {
  std::mutex mutex;
  std::map<std::string, int> fds;
};

HeldLocks& Held() {
  static HeldLocks* held = new HeldLocks;  // never destroyed: the locks last until the process ends
  return *held;
}

// Still the file at `path` (a test's folder may have been removed and made again).
bool SameFile(int fd, const std::string& path) {
  struct stat a {}, b {};
  return fstat(fd, &a) == 0 && lstat(path.c_str(), &b) == 0 && a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

}  // namespace

std::string StartLockPath(const std::string& folder, const std::string& key) {
  std::string name;
  for (char c : key) {
    const char lower = ToLowerAscii(c);
    if ((lower >= 'a' && lower <= 'z') || (lower >= '0' && lower <= '9') || lower == '_' || lower == '-' ||
        (lower == '.' && !name.empty())) {
      name.push_back(lower);
    } else {
      char hex[4];
      std::snprintf(hex, sizeof hex, "%%%02X", static_cast<unsigned char>(c));
      name += hex;
    }
  }
  // A file name holds 255 bytes: a long key keeps its start and a hash of the whole.
  if (name.size() > 200) {
    uint64_t hash = 1469598103934665603ull;
    for (char c : name) hash = (hash ^ static_cast<unsigned char>(c)) * 1099511628211ull;
    char tail[24];
    std::snprintf(tail, sizeof tail, "-%016llx", static_cast<unsigned long long>(hash));
    name = name.substr(0, 180) + tail;
  }
  return JoinPath(folder, ".harlowen-" + name + ".lock");
}

StartLock HoldStartLock(const std::string& folder, const std::string& key, std::string* error) {
  const std::string path = StartLockPath(folder, key);
  HeldLocks& held = Held();
  std::lock_guard hold(held.mutex);
  if (auto it = held.fds.find(path); it != held.fds.end()) {
    if (SameFile(it->second, path)) return StartLock::kHeld;
    close(it->second);
    held.fds.erase(it);
  }
  // Close-on-exec: a program started from this one must not keep the lock after it ends.
  int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0 && (errno == EACCES || errno == EROFS)) fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) {
    if (error != nullptr) *error = path + ": " + std::strerror(errno);
    return StartLock::kUnavailable;
  }
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    const int why = errno;
    close(fd);
    if (why == EWOULDBLOCK) return StartLock::kTakenByAnother;
    if (error != nullptr) *error = path + ": " + std::strerror(why);
    return StartLock::kUnavailable;
  }
  held.fds[path] = fd;
  return StartLock::kHeld;
}

}  // namespace harlowen
