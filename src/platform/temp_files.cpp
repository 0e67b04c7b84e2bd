#include "platform/temp_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <functional>
#include <random>
#include <vector>

#include "platform/file_utils.h"

namespace harlowen {

namespace {

constexpr std::string_view kTempMark = ".tmp";
constexpr std::string_view kTakenOutMark = ".out";
static_assert(kTakenOutMark.size() == kTempMark.size());
constexpr size_t kRandomChars = 6;
// "." before the name, ".tmpXXXXXX" (or ".outXXXXXX") after it.
constexpr size_t kTempExtra = 1 + kTempMark.size() + kRandomChars;

// When this process started (before main): a temporary file last written earlier is no file of
// this run. The coarse clock is the one file times are taken from, so no later file is older.
const timespec kRunStart = [] {
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME_COARSE, &now);
  return now;
}();

std::string_view BaseName(std::string_view path) {
  size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

std::string ErrnoText(const std::string& what) { return what + ": " + std::strerror(errno); }

// The name cut before its extension so that it fits `limit` bytes.
std::string Shortened(std::string_view name, size_t limit) {
  if (name.size() <= limit) return std::string(name);
  size_t dot = name.rfind('.');
  std::string_view ext = dot == std::string_view::npos ? std::string_view() : name.substr(dot);
  if (ext.size() >= limit) return std::string(name.substr(0, limit));
  size_t keep = std::min(dot == std::string_view::npos ? name.size() : dot, limit - ext.size());
  return std::string(name.substr(0, keep)).append(ext);
}

// Only a plain file is opened: opening a fifo for reading would wait for a writer, and a
// device may answer anything. O_NONBLOCK covers one swapped in after the look.
int OpenRegular(const std::string& path, struct stat* st) {
  struct stat named;
  if (::lstat(path.c_str(), &named) != 0 || !S_ISREG(named.st_mode)) return -1;
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) return -1;
  if (::fstat(fd, st) != 0 || !S_ISREG(st->st_mode)) {
    ::close(fd);
    return -1;
  }
  return fd;
}

bool ReadFull(int fd, char* buffer, size_t size) {
  size_t done = 0;
  while (done < size) {
    ssize_t n = ::read(fd, buffer + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}


// Removes our temporary file at `path` unless a descriptor holds it locked (its writer, in this
// process or another, is still at work) or, given `before`, it was last written at or after
// that time. The name goes only while it is still the file looked at.
bool RemoveUnheldTemp(const std::string& path, const timespec* before) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) return false;
  struct stat held, named;
  auto old = [&] {
    return before == nullptr || held.st_mtim.tv_sec < before->tv_sec ||
           (held.st_mtim.tv_sec == before->tv_sec && held.st_mtim.tv_nsec < before->tv_nsec);
  };
  const bool removed = ::fstat(fd, &held) == 0 && S_ISREG(held.st_mode) && old() &&
                       ::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::lstat(path.c_str(), &named) == 0 &&
                       named.st_dev == held.st_dev && named.st_ino == held.st_ino && ::unlink(path.c_str()) == 0;
  ::close(fd);
  return removed;
}

// "." + name + mark + six letters or digits.
bool HasHiddenMark(std::string_view name, std::string_view mark) {
  if (name.size() <= kTempExtra || name[0] != '.') return false;
  std::string_view tail = name.substr(name.size() - kRandomChars - mark.size());
  if (tail.substr(0, mark.size()) != mark) return false;
  for (char c : tail.substr(mark.size())) {
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))) return false;
  }
  return true;
}

std::string RandomChars() {
  static constexpr char kChars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  thread_local std::mt19937_64 random{std::random_device{}()};
  std::string chars(kRandomChars, ' ');
  for (char& c : chars) c = kChars[random() % (sizeof kChars - 1)];
  return chars;
}

// Puts back the taken-out file at `path` unless a move holds it locked. A link cannot be locked:
// it goes back at once (a move that meanwhile finds it gone keeps its source).
bool PutBackUnheld(const std::string& path) {
  std::string_view name = BaseName(path);
  const std::string home = JoinPath(ParentFolder(path), name.substr(1, name.size() - kTempExtra));
  struct stat named;
  if (::lstat(path.c_str(), &named) != 0) return false;
  if (S_ISLNK(named.st_mode)) return !PutBack(path, home).empty();
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) return false;
  struct stat held;
  const bool back = ::fstat(fd, &held) == 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0 &&
                    ::lstat(path.c_str(), &named) == 0 && named.st_dev == held.st_dev &&
                    named.st_ino == held.st_ino && !PutBack(path, home).empty();
  ::close(fd);
  return back;
}

}  // namespace

std::string TakeOut(const std::string& path) {
  const std::string folder = ParentFolder(path);
  const std::string stem = "." + Shortened(BaseName(path), NAME_MAX - kTempExtra) + std::string(kTakenOutMark);
  for (int round = 0; round < 100; ++round) {
    const std::string out = JoinPath(folder, stem + RandomChars());
    if (RenameWithFlags(path, out, RENAME_NOREPLACE)) return out;
    if (errno == EEXIST) continue;
    if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) return "";
    // A file system without the flag. A hard link (RenameNoReplace's way) would leave `path` to
    // be unlinked by name, the very step this avoids; a fresh random name that is free now is
    // taken meanwhile only by someone who guesses it.
    struct stat st;
    if (::lstat(out.c_str(), &st) == 0) continue;
    if (errno != ENOENT) return "";
    return ::rename(path.c_str(), out.c_str()) == 0 ? out : "";
  }
  errno = EEXIST;
  return "";
}

std::string PutBack(const std::string& takenOut, const std::string& path) {
  if (RenameToFreeName(takenOut, path)) return path;
  if (errno != EEXIST) return "";
  const std::string folder = ParentFolder(path);
  // Room for "(N)" in a name as long as a name may be.
  const std::string name = Shortened(BaseName(path), NAME_MAX - 21);
  for (long n = 1; n < LONG_MAX; ++n) {
    const std::string numbered = JoinPath(folder, NumberedFileName(name, n));
    if (RenameToFreeName(takenOut, numbered)) return numbered;
    if (errno != EEXIST) return "";
  }
  return "";
}

// fsync of one file or folder; errno says why on failure.
bool SyncPath(const std::string& path, int flags) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | flags);
  if (fd < 0) return false;
  bool ok = ::fsync(fd) == 0;
  const int why = errno;
  ::close(fd);
  errno = why;
  return ok;
}

namespace {

std::function<int(const std::string&, std::string_view)>& CreateHook() {
  static std::function<int(const std::string&, std::string_view)> hook;
  return hook;
}

}  // namespace

void SetTempCreateHookForTests(std::function<int(const std::string& folder, std::string_view name)> hook) {
  CreateHook() = std::move(hook);
}

TempFile CreateTempBeside(const std::string& folder, std::string_view name, unsigned mode) {
  TempFile temp;
  std::string templ = JoinPath(folder, "." + Shortened(name, NAME_MAX - kTempExtra) + std::string(kTempMark) + "XXXXXX");
  const int refused = CreateHook() ? CreateHook()(folder, name) : 0;
  if (refused != 0) errno = refused;
  temp.fd = refused != 0 ? -1 : ::mkostemp(templ.data(), O_CLOEXEC);
  if (temp.fd < 0) {
    temp.errorNumber = errno;
    // The hidden name means nothing to a person; the folder and the reason do.
    temp.error = ErrnoText("create a file in " + folder);
    return temp;
  }
  // Advisory only: tells a clean-up in another process that the file is in use.
  ::flock(temp.fd, LOCK_EX | LOCK_NB);
  if (::fchmod(temp.fd, mode & 0777) != 0) {
    temp.errorNumber = errno;
    temp.error = ErrnoText("chmod " + templ);
    ::close(temp.fd);
    ::unlink(templ.c_str());
    temp.fd = -1;
    return temp;
  }
  temp.path = templ;
  temp.name = std::string(BaseName(templ));
  return temp;
}

bool IsTempFileName(std::string_view name) { return HasHiddenMark(name, kTempMark); }

bool IsTakenOutName(std::string_view name) { return HasHiddenMark(name, kTakenOutMark); }

std::string_view TempTargetName(std::string_view name) {
  return IsTempFileName(name) ? name.substr(1, name.size() - kTempExtra) : name;
}

bool SameFileContents(const std::string& a, const std::string& b) {
  struct stat sa, sb;
  int fa = OpenRegular(a, &sa);
  if (fa < 0) return false;
  int fb = OpenRegular(b, &sb);
  if (fb < 0) {
    ::close(fa);
    return false;
  }
  bool same = sa.st_size == sb.st_size;
  std::vector<char> ba(1 << 16), bb(1 << 16);
  for (off_t left = sa.st_size; same && left > 0;) {
    size_t n = static_cast<size_t>(std::min<off_t>(left, static_cast<off_t>(ba.size())));
    same = ReadFull(fa, ba.data(), n) && ReadFull(fb, bb.data(), n) && std::memcmp(ba.data(), bb.data(), n) == 0;
    left -= static_cast<off_t>(n);
  }
  ::close(fa);
  ::close(fb);
  return same;
}

PublishedFile PublishFile(const std::string& folder, const std::string& tempName, const std::string& name,
                          bool synced) {
  PublishedFile result;
  const std::string temp = JoinPath(folder, tempName);
  // The bytes reach the disk before the name does, and the name before anything records it.
  if (!synced && !SyncPath(temp, O_NOFOLLOW)) {
    result.error = ErrnoText("sync " + temp);
    return result;
  }
  auto named = [&](const std::string& candidate) {
    result.name = candidate;
    result.ok = SyncPath(folder, O_DIRECTORY);
    if (!result.ok) result.error = ErrnoText("sync the folder " + folder);
    return result;
  };
  std::string candidate = name;
  for (long n = 1;; ++n) {
    const std::string path = JoinPath(folder, candidate);
    if (RenameNoReplace(temp, path)) return named(candidate);
    if (errno != EEXIST) {
      result.error = ErrnoText("rename " + temp + " to " + path);
      return result;
    }
    if (SameFileContents(path, temp)) {
      ::unlink(temp.c_str());
      result.ok = true;
      result.existed = true;
      result.name = candidate;
      return result;
    }
    // Not even an empty file is replaced: another program may hold the name with it while it
    // writes the file elsewhere (a browser's placeholder), and ours are on the disk before
    // they are named, so it is never one of ours.
    if (n == LONG_MAX) break;
    candidate = NumberedFileName(name, n);
  }
  result.error = "no free name for " + name;
  return result;
}

int64_t RemoveTempFiles(const std::string& folder, int depth) {
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) return 0;
  int64_t removed = 0;
  std::vector<std::string> subFolders;
  while (dirent* entry = ::readdir(dir)) {
    std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    const std::string path = JoinPath(folder, name);
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0) continue;
    if (S_ISREG(st.st_mode) && IsTempFileName(name)) {
      if (RemoveUnheldTemp(path, nullptr)) ++removed;
    } else if (IsTakenOutName(name)) {
      PutBackUnheld(path);
    } else if (S_ISDIR(st.st_mode) && depth > 0) {
      subFolders.push_back(path);
    }
  }
  ::closedir(dir);
  for (const std::string& sub : subFolders) removed += RemoveTempFiles(sub, depth - 1);
  return removed;
}

int64_t RemoveTempFilesOf(const std::string& path) {
  const std::string folder = ParentFolder(path);
  std::string_view base = BaseName(path);
  const std::string prefix = "." + Shortened(base, NAME_MAX - kTempExtra) + std::string(kTempMark);
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) return 0;
  int64_t removed = 0;
  while (dirent* entry = ::readdir(dir)) {
    std::string_view name = entry->d_name;
    if (!IsTempFileName(name) || name.size() != prefix.size() + kRandomChars || name.substr(0, prefix.size()) != prefix)
      continue;
    if (entry->d_type != DT_REG && entry->d_type != DT_UNKNOWN) continue;
    if (RemoveUnheldTemp(JoinPath(folder, name), nullptr)) ++removed;
  }
  ::closedir(dir);
  return removed;
}

int64_t RemoveStaleTempFiles(const std::string& folder) {
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) return 0;
  int64_t removed = 0;
  while (dirent* entry = ::readdir(dir)) {
    if (IsTempFileName(entry->d_name) && RemoveUnheldTemp(JoinPath(folder, entry->d_name), &kRunStart)) ++removed;
    if (IsTakenOutName(entry->d_name)) PutBackUnheld(JoinPath(folder, entry->d_name));
  }
  ::closedir(dir);
  return removed;
}

}  // namespace harlowen
